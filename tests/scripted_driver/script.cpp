#include "script.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "record_format.h"

namespace scripted {
namespace {

// A read position in one script line.
struct Cursor {
    const std::string& line;
    size_t pos = 0;

    void skip_blanks() {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    }
    bool at_end() {
        skip_blanks();
        return pos == line.size();
    }
    // The next blank-delimited word; empty at the end of the line.
    std::string word() {
        skip_blanks();
        size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        return line.substr(start, pos - start);
    }
    // Everything after the blanks up to the end of the line.
    std::string rest() {
        skip_blanks();
        std::string r = line.substr(pos);
        pos = line.size();
        return r;
    }
    // A double-quoted text at the current position, unescaped. Returns false when there
    // is none or it is not closed.
    bool quoted(std::string& out) {
        skip_blanks();
        if (pos == line.size() || line[pos] != '"') return false;
        size_t start = ++pos;
        while (pos < line.size() && line[pos] != '"') pos += (line[pos] == '\\') ? 2 : 1;
        if (pos >= line.size()) return false;
        out = unescape_text(line.substr(start, pos - start));
        ++pos;
        return true;
    }
};

// A whole word as a whole number. Returns false when it is not one.
bool to_number(const std::string& word, long& number) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    number = std::strtol(word.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// "<state> <native> [<message>]"; the message is the rest of the line, unescaped.
bool parse_diag(Cursor& c, DiagRecord& diag, std::string& error) {
    diag.sql_state = c.word();
    if (diag.sql_state.size() != 5) {
        error = "expected a five-character SQL state";
        return false;
    }
    if (!to_number(c.word(), diag.native_error)) {
        error = "expected a native error code";
        return false;
    }
    diag.message = unescape_text(c.rest());
    return true;
}

// "times N" if it is next. Returns false when "times" is not followed by a count of 1 or more.
bool parse_times(Cursor& c, long& uses, std::string& error) {
    size_t before = c.pos;
    if (c.word() != "times") {
        c.pos = before;
        return true;
    }
    if (!to_number(c.word(), uses) || uses < 1) {
        error = "expected a count of 1 or more after 'times'";
        return false;
    }
    return true;
}

// Values of "rows": words, "quoted texts", \N for NULL, | between rows.
bool parse_rows(Cursor& c, std::vector<Row>& rows, std::string& error) {
    rows.assign(1, Row{});
    while (!c.at_end()) {
        std::string text;
        if (c.line[c.pos] == '"') {
            if (!c.quoted(text)) {
                error = "unclosed quoted value";
                return false;
            }
            rows.back().push_back(text);
            continue;
        }
        std::string w = c.word();
        if (w == "|") {
            rows.emplace_back();
        } else if (w == "\\N") {
            rows.back().push_back(std::nullopt);
        } else {
            rows.back().push_back(w);
        }
    }
    for (const Row& row : rows) {
        if (row.empty()) {
            error = "a row without values";
            return false;
        }
    }
    return true;
}

bool parse_action(Cursor& c, Action& action, std::string& error) {
    std::string kind = c.word();
    bool ok = true;
    if (kind == "rows") {
        action.outcome = Outcome::ROWS;
        ok = parse_rows(c, action.rows, error);
    } else if (kind == "ok" || kind == "no-row") {
        action.outcome = Outcome::OK;
    } else if (kind == "no-data") {
        action.outcome = Outcome::NO_DATA;
    } else if (kind == "info") {
        action.outcome = Outcome::INFO;
        ok = parse_diag(c, action.diag, error);
    } else if (kind == "error") {
        action.outcome = Outcome::ERROR;
        ok = parse_diag(c, action.diag, error);
    } else if (kind == "error-nodiag") {
        action.outcome = Outcome::ERROR_NO_DIAG;
    } else if (kind == "fetch-error") {
        action.outcome = Outcome::FETCH_ERROR;
        ok = parse_diag(c, action.diag, error);
    } else {
        error = "unknown action '" + kind + "'";
        return false;
    }
    if (ok && !c.at_end()) {
        error = "unexpected text after the action";
        return false;
    }
    return ok;
}

// when "<pattern>" [times N] : <action>
bool parse_when(Cursor& c, Script& script, std::string& error) {
    Rule rule;
    if (!c.quoted(rule.pattern)) {
        error = "expected a quoted statement text after 'when'";
        return false;
    }
    if (!parse_times(c, rule.uses_left, error)) return false;
    if (c.word() != ":") {
        error = "expected ' : ' before the action";
        return false;
    }
    if (!parse_action(c, rule.action, error)) return false;
    script.rules.push_back(rule);
    return true;
}

// connect ok | connect info [<state> <native> <message>] | connect error <state> <native> <message>
bool parse_connect(Cursor& c, Script& script, std::string& error) {
    std::string kind = c.word();
    if (kind == "ok") {
        script.connect = ConnectOutcome::OK;
    } else if (kind == "info") {
        script.connect = ConnectOutcome::INFO;
        script.connect_diag = {"01000", 0, "connected with information"};
        if (!c.at_end()) return parse_diag(c, script.connect_diag, error);
    } else if (kind == "error") {
        script.connect = ConnectOutcome::ERROR;
        return parse_diag(c, script.connect_diag, error);
    } else {
        error = "expected 'ok', 'info' or 'error' after 'connect'";
        return false;
    }
    if (!c.at_end()) {
        error = "unexpected text after 'connect " + kind + "'";
        return false;
    }
    return true;
}

// alloc-fail [after K] [times N]
bool parse_alloc_fail(Cursor& c, Script& script, std::string& error) {
    script.alloc_fail_left = -1;
    size_t before = c.pos;
    if (c.word() == "after") {
        if (!to_number(c.word(), script.alloc_skip) || script.alloc_skip < 0) {
            error = "expected a count of 0 or more after 'after'";
            return false;
        }
    } else {
        c.pos = before;
    }
    if (!parse_times(c, script.alloc_fail_left, error)) return false;
    if (!c.at_end()) {
        error = "unexpected text after 'alloc-fail'";
        return false;
    }
    return true;
}

}  // namespace

bool parse_script(const std::string& text, Script& script, std::string& error) {
    std::istringstream in(text);
    std::string line;
    bool seen_connect = false;
    bool seen_alloc_fail = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Cursor c{line};
        if (c.at_end() || line[c.pos] == '#') continue;
        std::string keyword = c.word();
        std::string fault;
        bool ok = false;
        if (keyword == "when") {
            ok = parse_when(c, script, fault);
        } else if (keyword == "connect") {
            if (seen_connect) fault = "a second 'connect' line";
            else ok = parse_connect(c, script, fault);
            seen_connect = true;
        } else if (keyword == "alloc-fail") {
            if (seen_alloc_fail) fault = "a second 'alloc-fail' line";
            else ok = parse_alloc_fail(c, script, fault);
            seen_alloc_fail = true;
        } else {
            fault = "unknown keyword '" + keyword + "'";
        }
        if (!ok) {
            error = "script line " + std::to_string(number) + ": " + fault;
            return false;
        }
    }
    return true;
}

bool load_script(const char* path, Script& script, std::string& error) {
    if (path == nullptr) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_script(text.str(), script, error);
}

Action next_action(Script& script, const std::string& statement_text) {
    for (Rule& rule : script.rules) {
        if (rule.uses_left == 0 || statement_text.find(rule.pattern) == std::string::npos) continue;
        if (rule.uses_left > 0) --rule.uses_left;
        return rule.action;
    }
    return Action{};
}

bool next_allocation_fails(Script& script) {
    if (script.alloc_skip > 0) {
        --script.alloc_skip;
        return false;
    }
    if (script.alloc_fail_left == 0) return false;
    if (script.alloc_fail_left > 0) --script.alloc_fail_left;
    return true;
}

}  // namespace scripted

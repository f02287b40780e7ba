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

// "times N" if it is next, and with total_allowed "times N total". Returns false when
// "times" is not followed by a count of 1 or more.
bool parse_limit(Cursor& c, Limit& limit, bool total_allowed, std::string& error) {
    size_t before = c.pos;
    if (c.word() != "times") {
        c.pos = before;
        return true;
    }
    if (!to_number(c.word(), limit.times) || limit.times < 1) {
        error = "expected a count of 1 or more after 'times'";
        return false;
    }
    before = c.pos;
    if (total_allowed && c.word() == "total") {
        limit.total = true;
    } else {
        c.pos = before;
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

// The action after " : ". A commit or rollback (for_transaction) takes only ok, error,
// error-nodiag and lose.
bool parse_action(Cursor& c, Action& action, bool for_transaction, std::string& error) {
    std::string kind = c.word();
    bool ok = true;
    if (kind == "ok") {
        action.outcome = Outcome::OK;
    } else if (kind == "error") {
        action.outcome = Outcome::ERROR;
        ok = parse_diag(c, action.diag, error);
    } else if (kind == "error-nodiag") {
        action.outcome = Outcome::ERROR_NO_DIAG;
    } else if (kind == "lose") {
        action.outcome = Outcome::LOSE;
        ok = parse_diag(c, action.diag, error);
    } else if (for_transaction) {
        error = "unknown action '" + kind + "' for a commit or rollback";
        return false;
    } else if (kind == "rows") {
        action.outcome = Outcome::ROWS;
        ok = parse_rows(c, action.rows, error);
    } else if (kind == "no-row") {
        action.outcome = Outcome::OK;
    } else if (kind == "no-data") {
        action.outcome = Outcome::NO_DATA;
    } else if (kind == "info") {
        action.outcome = Outcome::INFO;
        ok = parse_diag(c, action.diag, error);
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

// " : <action>" at the end of a rule line.
bool parse_rule_action(Cursor& c, Action& action, bool for_transaction, std::string& error) {
    if (c.word() != ":") {
        error = "expected ' : ' before the action";
        return false;
    }
    return parse_action(c, action, for_transaction, error);
}

// when "<pattern>" [times N [total]] : <action>
bool parse_when(Cursor& c, int line, Script& script, std::string& error) {
    Rule rule;
    rule.limit.line = line;
    if (!c.quoted(rule.pattern)) {
        error = "expected a quoted statement text after 'when'";
        return false;
    }
    if (!parse_limit(c, rule.limit, true, error)) return false;
    if (!parse_rule_action(c, rule.action, false, error)) return false;
    script.rules.push_back(rule);
    return true;
}

// commit [times N [total]] : <action>, and the same for rollback
bool parse_end(Cursor& c, int line, std::vector<Rule>& rules, std::string& error) {
    Rule rule;
    rule.limit.line = line;
    if (!parse_limit(c, rule.limit, true, error)) return false;
    if (!parse_rule_action(c, rule.action, true, error)) return false;
    rules.push_back(rule);
    return true;
}

// Takes a trailing "times N" off text. Returns false when the word before the last is
// "times" and the last is not a count of 1 or more.
bool take_trailing_times(std::string& text, Limit& limit, std::string& error) {
    size_t end = text.find_last_not_of(" \t");
    if (end == std::string::npos) return true;
    size_t count_start = text.find_last_of(" \t", end);
    if (count_start == std::string::npos) return true;
    size_t times_end = text.find_last_not_of(" \t", count_start);
    if (times_end == std::string::npos) return true;
    size_t times_start = text.find_last_of(" \t", times_end);
    times_start = times_start == std::string::npos ? 0 : times_start + 1;
    if (text.compare(times_start, times_end + 1 - times_start, "times") != 0) return true;
    std::string count = text.substr(count_start + 1, end - count_start);
    if (!to_number(count, limit.times) || limit.times < 1) {
        error = "expected a count of 1 or more after 'times'";
        return false;
    }
    size_t kept = times_start == 0 ? std::string::npos : text.find_last_not_of(" \t", times_start - 1);
    text.erase(kept == std::string::npos ? 0 : kept + 1);
    return true;
}

// connect ok | connect info [<state> <native> <message>] | connect error <state> <native> <message>,
// each optionally followed by "times N" (counted for the whole process)
bool parse_connect(Cursor& line_cursor, int line, Script& script, std::string& error) {
    std::string body = line_cursor.rest();
    script.connect_limit.total = true;
    script.connect_limit.line = line;
    if (!take_trailing_times(body, script.connect_limit, error)) return false;
    Cursor c{body};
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
    Limit limit;
    if (!parse_limit(c, limit, false, error)) return false;
    if (limit.times > 0) script.alloc_fail_left = limit.times;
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
            ok = parse_when(c, number, script, fault);
        } else if (keyword == "commit") {
            ok = parse_end(c, number, script.commit_rules, fault);
        } else if (keyword == "rollback") {
            ok = parse_end(c, number, script.rollback_rules, fault);
        } else if (keyword == "connect") {
            if (seen_connect) fault = "a second 'connect' line";
            else ok = parse_connect(c, number, script, fault);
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

bool load_script(const char* path, UseRegistry& registry, Script& script, std::string& error) {
    if (path == nullptr) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    {
        // A changed text starts its counts over, even when it turns out malformed.
        std::lock_guard<std::mutex> guard(registry.lock);
        auto& [counted_text, uses] = registry.files[path];
        if (uses == nullptr || counted_text != text) {
            counted_text = text;
            uses = std::make_shared<ProcessUses>();
        }
        script.process_uses = uses;
    }
    return parse_script(text, script, error);
}

namespace {

// Counts one use of a limited line. Returns false, counting nothing, when it is used up.
bool take_use(Script& script, Limit& limit) {
    if (limit.times == 0) return true;
    if (!limit.total) {
        if (limit.used >= limit.times) return false;
        ++limit.used;
        return true;
    }
    std::lock_guard<std::mutex> guard(script.process_uses->lock);
    long& used = script.process_uses->by_line[limit.line];
    if (used >= limit.times) return false;
    ++used;
    return true;
}

}  // namespace

ConnectOutcome next_connect(Script& script) {
    return take_use(script, script.connect_limit) ? script.connect : ConnectOutcome::OK;
}

Action next_action(Script& script, const std::string& statement_text) {
    for (Rule& rule : script.rules) {
        if (statement_text.find(rule.pattern) == std::string::npos) continue;
        if (take_use(script, rule.limit)) return rule.action;
    }
    return Action{};
}

Action next_end_action(Script& script, bool commit) {
    for (Rule& rule : commit ? script.commit_rules : script.rollback_rules) {
        if (take_use(script, rule.limit)) return rule.action;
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

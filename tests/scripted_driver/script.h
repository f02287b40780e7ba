// The scripted driver's script: the rules that decide what each connection attempt,
// statement allocation, statement, commit and rollback gets, read from a text file when a
// connection is made. One Script lives as long as its connection; its rules are used up as
// they match. Uses counted for the whole process ("times N total", the connect line) live in
// a UseRegistry that the driver keeps from its loading to the end of the process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scripted {

// One diagnostic record as the driver reports it.
struct DiagRecord {
    std::string sql_state;   // five characters
    long native_error = 0;
    std::string message;
};

using Value = std::optional<std::string>;   // std::nullopt is SQL NULL
using Row = std::vector<Value>;

enum class Outcome {
    OK,             // ran; a query has a result set without rows
    ROWS,           // ran; a result set with the scripted rows
    NO_DATA,        // execution returns SQL_NO_DATA (a write that matched nothing)
    INFO,           // execution returns SQL_SUCCESS_WITH_INFO with one record; a query has no row
    ERROR,          // the call returns SQL_ERROR with one record
    ERROR_NO_DIAG,  // the call returns SQL_ERROR and leaves no record
    FETCH_ERROR,    // execution runs; every fetch returns SQL_ERROR with one record
    LOSE,           // the call returns SQL_ERROR with one record, and the connection is lost
};

// What one statement, commit or rollback gets.
struct Action {
    Outcome outcome = Outcome::OK;
    std::vector<Row> rows;   // ROWS only, at least one
    DiagRecord diag;         // INFO, ERROR, FETCH_ERROR and LOSE
};

// How often a line of the script applies.
struct Limit {
    long times = 0;       // uses it has; 0 without limit
    bool total = false;   // the uses are counted for the whole process, not per connection
    int line = 0;         // line number in the script file, which keys the count of the process
    long used = 0;        // uses on this connection (when not total)
};

// Uses counted for the whole process for one text of one script file, by line number.
// Shared by every connection that read that text.
struct ProcessUses {
    std::mutex lock;              // connections may be used from several threads
    std::map<int, long> by_line;
};

// The process-wide uses of every script file read, by path, with the text they were
// counted for: a file whose text changed gets fresh counts.
struct UseRegistry {
    std::mutex lock;
    std::map<std::string, std::pair<std::string, std::shared_ptr<ProcessUses>>> files;
};

// A "when", "commit" or "rollback" line of the script.
struct Rule {
    std::string pattern;   // "when": matched as a substring of the statement text
    Limit limit;
    Action action;
};

enum class ConnectOutcome { OK, INFO, ERROR };

struct Script {
    ConnectOutcome connect = ConnectOutcome::OK;
    DiagRecord connect_diag;    // INFO and ERROR
    Limit connect_limit;        // always counted for the whole process
    long alloc_skip = 0;        // statement allocations that still succeed before failing ones
    long alloc_fail_left = 0;   // statement allocations that fail after those; -1 all of them
    std::vector<Rule> rules;    // "when" lines, in script order
    std::vector<Rule> commit_rules;     // in script order
    std::vector<Rule> rollback_rules;   // in script order
    std::shared_ptr<ProcessUses> process_uses = std::make_shared<ProcessUses>();   // never null
};

// Parses a whole script text into script (which starts empty). Returns true; on a
// malformed line returns false with error naming the line number and the fault.
bool parse_script(const std::string& text, Script& script, std::string& error);

// Reads and parses the script file at path, and attaches the process-wide uses that the
// registry holds for that path and text (fresh ones when the text is new or changed). A null
// path or a file that cannot be opened gives the empty script. Returns what parse_script
// returns.
bool load_script(const char* path, UseRegistry& registry, Script& script, std::string& error);

// The outcome of a connection attempt: the connect line's, counting one use of it, or OK
// once the line is used up. Returns the outcome; its record is script.connect_diag.
ConnectOutcome next_connect(Script& script);

// Picks the action for a statement text: the first rule with uses left whose pattern
// occurs in it, counting one use; without such a rule, OK. Returns the action.
Action next_action(Script& script, const std::string& statement_text);

// Picks the action for a commit (commit true) or rollback: the first such line with uses
// left, counting one use; without one, OK. Returns the action.
Action next_end_action(Script& script, bool commit);

// Counts one statement allocation. Returns true when the script makes it fail.
bool next_allocation_fails(Script& script);

}  // namespace scripted

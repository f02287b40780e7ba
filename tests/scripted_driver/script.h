// The scripted driver's script: the rules that decide what each connection attempt,
// statement allocation and statement gets, read from a text file when a connection is
// made. One Script lives as long as its connection; its rules are used up as they match.
#pragma once

#include <optional>
#include <string>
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
    ERROR,          // execution returns SQL_ERROR with one record
    ERROR_NO_DIAG,  // execution returns SQL_ERROR and leaves no record
    FETCH_ERROR,    // execution runs; every fetch returns SQL_ERROR with one record
};

// What one statement gets.
struct Action {
    Outcome outcome = Outcome::OK;
    std::vector<Row> rows;   // ROWS only, at least one
    DiagRecord diag;         // INFO, ERROR and FETCH_ERROR
};

// A "when" line of the script.
struct Rule {
    std::string pattern;   // matched as a substring of the statement text
    long uses_left = -1;   // statements it still applies to; -1 without limit
    Action action;
};

enum class ConnectOutcome { OK, INFO, ERROR };

struct Script {
    ConnectOutcome connect = ConnectOutcome::OK;
    DiagRecord connect_diag;    // INFO and ERROR
    long alloc_skip = 0;        // statement allocations that still succeed before failing ones
    long alloc_fail_left = 0;   // statement allocations that fail after those; -1 all of them
    std::vector<Rule> rules;    // in script order
};

// Parses a whole script text into script (which starts empty). Returns true; on a
// malformed line returns false with error naming the line number and the fault.
bool parse_script(const std::string& text, Script& script, std::string& error);

// Reads and parses the script file at path. A null path or a file that cannot be opened
// gives the empty script. Returns what parse_script returns.
bool load_script(const char* path, Script& script, std::string& error);

// Picks the action for a statement text: the first rule with uses left whose pattern
// occurs in it, counting one use; without such a rule, OK. Returns the action.
Action next_action(Script& script, const std::string& statement_text);

// Counts one statement allocation. Returns true when the script makes it fail.
bool next_allocation_fails(Script& script);

}  // namespace scripted

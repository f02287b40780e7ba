// The tests' control of the scripted ODBC driver (tests/scripted_driver): a fresh script and
// record file pair per test, builders for script lines, and reading back what the driver
// received. A ScriptedDriver lives for one test; its files go with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The data source of the test bed's ODBC configuration that the scripted driver serves.
inline constexpr const char* kScriptedDsn = "quillrun_scripted";

// One value of a scripted row; std::nullopt is SQL NULL.
using ScriptValue = std::optional<std::string>;
inline const ScriptValue kScriptedNull = std::nullopt;

// A connection attempt as the driver recorded it.
struct ConnectRecord {
    std::string data_source;
    std::string user;
};

struct ScriptedDriver {
    std::string directory;     // <tmp>/quillrun-script-XXXXXX
    std::string script_path;   // directory/script, empty until a line is added
    std::string log_path;      // directory/record, written by the driver

    // Creates the directory and points QUILLRUN_SCRIPT_FILE and QUILLRUN_SCRIPT_LOG at its
    // files, for this process and every child started after it.
    ScriptedDriver();
    // Unsets both variables and removes the directory.
    ~ScriptedDriver();
    ScriptedDriver(const ScriptedDriver&) = delete;
    ScriptedDriver& operator=(const ScriptedDriver&) = delete;

    // Appends one script line (built below). The driver reads the script when a connection
    // is made, so lines added after it apply from the next connection on.
    void add(const std::string& line) const;

    // The statement texts received, in order, exactly as sent.
    std::vector<std::string> statements() const;
    // The connection attempts, in order.
    std::vector<ConnectRecord> connections() const;
    // Every record, in call order, one entry each: "connect <data source> <user>",
    // "autocommit on", "autocommit off", "exec <statement text>", "commit", "rollback",
    // "disconnect". Texts are as sent, not escaped.
    std::vector<std::string> transcript() const;
};

// Builders of script lines and actions; each returns the text for ScriptedDriver::add or
// for the action of when(), quoted and escaped as the script format needs. For example
//   driver.add(script::when("FROM KPS301ASW", script::rows({{"4711", "KPS01", kScriptedNull}})));
namespace script {

// Script lines. A statement rule applies to every statement text containing pattern, or,
// with times > 0, to the first times of them only; the first rule that still applies wins.
// Uses are counted per connection, or with total for the whole process (across
// reconnections); total needs times > 0.
std::string when(const std::string& pattern, const std::string& action, long times = 0, bool total = false);
// What SQLEndTran gets for a commit or a rollback, counted as for when(). Actions: ok(),
// error(), error_without_diag(), lose(). Without such a line it succeeds.
std::string commit(const std::string& action, long times = 0, bool total = false);
std::string rollback(const std::string& action, long times = 0, bool total = false);
std::string connect_info();
// With times > 0 only the first times connection attempts of the process fail. The message
// must not end in "times <word>": the driver would read that as the count.
std::string connect_error(const std::string& sql_state, long native_error, const std::string& message,
                          long times = 0);
// The statement allocations after the first `after` fail; times > 0 limits how many.
std::string alloc_fail(long times = 0, long after = 0);

// Actions for when(), and ok(), error(), error_without_diag() and lose() for commit() and
// rollback().
std::string ok();                                                    // succeeds
std::string rows(const std::vector<std::vector<ScriptValue>>& result);   // a result set
std::string no_row();                                                // ran; a query finds nothing
std::string no_data();         // execution returns SQL_NO_DATA, as for a write that matched nothing
std::string error(const std::string& sql_state, long native_error, const std::string& message);
std::string error_without_diag();   // SQL_ERROR without a diagnostic record
std::string fetch_error(const std::string& sql_state, long native_error, const std::string& message);
std::string info(const std::string& sql_state, long native_error, const std::string& message);
// The call fails with this record and the connection is lost: later statements on it fail
// with the record again, a new statement handle with 08003, a commit or rollback with 08S01.
std::string lose(const std::string& sql_state, long native_error, const std::string& message);

}  // namespace script

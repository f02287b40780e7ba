// The statement pattern that every database operation follows: format one text, allocate
// a statement handle, execute directly, fetch at most one row, free the handle on every
// path. Nothing outlives a call except Connection::sql_text and Connection::diag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"

// Longest statement text that is sent; a longer one fails with -1.
constexpr size_t kMaxStatementLength = 1023;

enum class ColumnType { SHORT, LONG, TEXT };

// One bound result column: its C type and, for text, its room including the terminator.
struct ColumnSpec {
    ColumnType type;
    size_t room;
};

// A delivered column value. A NULL column leaves the caller's preset value in place, so
// is_null tells the caller to keep what it had.
struct ColumnValue {
    bool is_null = false;
    long number = 0;
    std::string text;   // cut to room - 1 and always terminated
};

struct QueryOptions {
    bool careful_fetch = false;   // a fetch other than 0, 1, 100 yields its native code
};

struct WriteOptions {
    bool fail_without_native = false;  // a failed execution with native code 0 yields -1
    bool echo_failed_text = false;     // print "SQL: <text>" on a failed execution
};

// What a statement did. The code is the number the logs show for it: 0 for ROW and DONE, 100
// for NO_ROW, and for FAILED the native error code of the first diagnostic record of the
// failed execution, or -1 when there was no handle, the text was too long, a column could not
// be bound or the fetch failed (with careful_fetch: their native code when there is one), or
// nothing was sent because conn.fault is set.
enum class DbStatus {
    ROW,      // a query delivered its row
    NO_ROW,   // a query found no row
    DONE,     // a statement that changes data ran (also when it matched no row)
    FAILED,   // see code
};

struct DbResult {
    DbStatus status = DbStatus::DONE;
    int code = 0;   // as the logs print it ("SQLCode: %d"); see above

    // True for ROW and DONE.
    bool ok() const { return status == DbStatus::ROW || status == DbStatus::DONE; }
    bool operator==(const DbResult& other) const { return status == other.status && code == other.code; }
    bool operator!=(const DbResult& other) const { return !(*this == other); }
};

// The results as the operations build them. db_failure takes the code the logs are to show:
// the native error code, or -1 when there is none or nothing was sent.
inline DbResult db_done() { return DbResult{DbStatus::DONE, 0}; }
inline DbResult db_no_row() { return DbResult{DbStatus::NO_ROW, Connection::not_found_code}; }
inline DbResult db_failure(int code) { return DbResult{DbStatus::FAILED, code}; }

// A failure that loses the connection or the transaction sets conn.fault (see fault_of):
// from then on nothing is sent until the caller has reconnected or rolled back and cleared it.

// Runs a query and fetches once. On ROW, row holds one value per column; otherwise row is
// left empty. Two failed executions read as what their native code means: without a code it
// cannot be told from success and is delivered as ROW in which every column is NULL, so each
// caller keeps the values it preset; Oracle's 100 ("no data found") is NO_ROW.
DbResult execute_query(Connection& conn, const std::string& text, const std::vector<ColumnSpec>& columns,
                       std::vector<ColumnValue>& row, QueryOptions options = {});

// Runs a query of one count (SELECT COUNT(*) ...) through execute_query: on ROW, count is the
// number delivered (0 for NULL); otherwise count is left as it was.
DbResult execute_count(Connection& conn, const std::string& text, long& count);

// Runs a statement that changes data: DONE or FAILED. An UPDATE or DELETE that matches no row
// is DONE; so is a failed execution without a native code, unless fail_without_native is set.
DbResult execute_write(Connection& conn, const std::string& text, WriteOptions options = {});

// A write that exists in two forms, one setting an optional column. While use_column is on
// the first form runs (failure without native code counting as -1); when it fails with
// conn.invalid_column_code, use_column goes off for good and the second form runs at once.
// The form texts are built only when they run.
DbResult execute_fallback_pair(Connection& conn, bool& use_column, const std::function<std::string()>& with_column,
                               const std::function<std::string()>& without_column);

// Picks the statement text of the connection's dialect. Used as a macro so that the
// compiler still sees the literal formats and checks their arguments.
#define DIALECT_TEXT(conn, oracle, mssql, mysql)                         \
    ((conn).system == DbSystem::ORACLE  ? (oracle)                      \
     : (conn).system == DbSystem::MSSQL ? (mssql)                       \
                                        : (mysql))

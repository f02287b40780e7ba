// The statement pattern that every database operation follows: format one text, allocate
// a statement handle, execute directly, fetch at most one row, free the handle on every
// path. Nothing outlives a call except Connection::sql_text and Connection::diag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"

// Longest statement text that is sent; a longer one is refused with -1.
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

// Result codes of every operation: 0 ran (a query: a row arrived); 100 a query found no
// row; -1 no handle, text too long, a column that could not be bound or a failed fetch (with
// careful_fetch: their native code when there is one), or not sent because conn.fault is set;
// otherwise the native error code of the first diagnostic record of the failed execution.
// A failure that loses the connection or the transaction sets conn.fault (see fault_of):
// from then on nothing is sent until the caller has reconnected or rolled back and cleared it.

// Runs a query and fetches once. On 0, row holds one value per column; otherwise row is
// left empty.
int execute_query(Connection& conn, const std::string& text, const std::vector<ColumnSpec>& columns,
                  std::vector<ColumnValue>& row, QueryOptions options = {});

// Runs a statement that changes data. An UPDATE or DELETE that matches no row yields 0.
int execute_write(Connection& conn, const std::string& text, WriteOptions options = {});

// A write that exists in two forms, one setting an optional column. While use_column is on
// the first form runs (failure without native code counting as -1); when its result is
// conn.invalid_column_code, use_column goes off for good and the second form runs at once.
// The form texts are built only when they run.
int execute_fallback_pair(Connection& conn, bool& use_column, const std::function<std::string()>& with_column,
                          const std::function<std::string()>& without_column);

// Picks the statement text of the connection's dialect. Used as a macro so that the
// compiler still sees the literal formats and checks their arguments.
#define DIALECT_TEXT(conn, oracle, mssql, mysql)                         \
    ((conn).system == DbSystem::ORACLE  ? (oracle)                      \
     : (conn).system == DbSystem::MSSQL ? (mssql)                       \
                                        : (mysql))

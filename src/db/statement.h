// The statement pattern that every database operation follows: assemble one text
// (db/statement_text.h), allocate a statement handle, execute directly, fetch at most one row
// and read the columns the caller asks for into receiving areas on the stack, free the handle on
// every path. Nothing outlives a call except Connection::sql_text (and the connection's pending fault
// after a failure that lost the connection or its transaction). Each call's result carries its
// own outcome: status, the code the logs show, and for a failure its fault and diagnostic.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "db/connection.h"

// Longest statement text that is sent; a longer one fails with -1.
constexpr size_t kMaxStatementLength = 1023;

enum class ColumnType { SHORT, LONG, TEXT };

// One result column read: its C type and, for text, its room including the terminator.
struct ColumnShape {
    ColumnType type;
    size_t room;
    bool operator==(const ColumnShape& other) const { return type == other.type && room == other.room; }
};

// The columns a query reads, first to last: a view of the caller's shapes (the braced list of
// the call, or a vector), which outlive the call. A query reads only the columns its caller
// needs; the statement may select more.
struct ColumnShapes {
    const ColumnShape* shapes = nullptr;
    size_t count = 0;

// The view is made for the call it is passed to: the braced list lives as long as that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
    ColumnShapes(std::initializer_list<ColumnShape> list) : shapes(list.begin()), count(list.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    ColumnShapes(const std::vector<ColumnShape>& list) : shapes(list.data()), count(list.size()) {}
    size_t size() const { return count; }
    const ColumnShape& operator[](size_t i) const { return shapes[i]; }
    const ColumnShape* begin() const { return shapes; }
    const ColumnShape* end() const { return shapes + count; }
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
    // A failed execution without a native code (no diagnostic record, or one with code 0) cannot
    // be told from success by the handlers' lookups, which have always read it as a row in which
    // every column is NULL (ROW), so that the caller keeps the values it preset. Only the lookups
    // that keep that reading ask for it; for every other query such a failure is FAILED with -1.
    bool null_row_without_code = false;
};

// The options of the handlers' lookups: a failure without a native code reads as a row of NULLs.
inline constexpr QueryOptions kLookup{false, true};

struct WriteOptions {
    bool fail_without_native = false;  // a failed execution with native code 0 yields -1
    bool echo_failed_text = false;     // print "SQL: <text>" on a failed execution
};

// What a statement did. The code is the number the logs show for it: 0 for ROW and DONE, 100
// for NO_ROW, and for FAILED the native error code of the first diagnostic record of the
// failed execution, or -1 when there was none, there was no handle, the text was too long, a
// column could not be read or the fetch failed (with careful_fetch: their native code when there
// is one), or nothing was sent because the connection has a pending fault.
enum class DbStatus {
    ROW,      // a query delivered its row
    NO_ROW,   // a query found no row
    DONE,     // a statement that changes data ran (also when it matched no row)
    FAILED,   // see code
};

struct DbResult {
    DbStatus status = DbStatus::DONE;
    int code = 0;   // as the logs print it ("SQLCode: %d"); see above
    // Of a failure: whether it lost the connection or the transaction (also when nothing was sent
    // because such a fault was pending), and the driver's first diagnostic record (empty when there
    // was none, or nothing was sent). NONE and empty for ROW, NO_ROW and DONE, but for the row of
    // NULLs that null_row_without_code delivers, which keeps the diagnostic of its failure.
    Fault fault = Fault::NONE;
    SqlDiag diag;

    DbResult() = default;
    DbResult(DbStatus status_, int code_, Fault fault_ = Fault::NONE, SqlDiag diag_ = {})
        : status(status_), code(code_), fault(fault_), diag(std::move(diag_)) {}

    // True for ROW and DONE.
    bool ok() const { return status == DbStatus::ROW || status == DbStatus::DONE; }
    bool operator==(const DbResult& other) const { return status == other.status && code == other.code; }
    bool operator!=(const DbResult& other) const { return !(*this == other); }
};

// The results as the operations build them. db_failure takes the code the logs are to show:
// the native error code, or -1 when there is none or nothing was sent.
inline DbResult db_done() { return DbResult{DbStatus::DONE, 0}; }
inline DbResult db_no_row() { return DbResult{DbStatus::NO_ROW, Connection::not_found_code}; }
inline DbResult db_failure(int code, Fault fault = Fault::NONE, SqlDiag diag = {}) {
    return DbResult{DbStatus::FAILED, code, fault, std::move(diag)};
}

// A failure that loses the connection or the transaction is also recorded as the connection's
// pending fault (see fault_of): from then on nothing is sent until it has been dealt with.

// Runs a query and fetches once. On ROW, row holds one value per column; otherwise row is
// left empty. Oracle's failure with native code 100 ("no data found") is NO_ROW; a failure
// without a native code is FAILED with -1, or with options.null_row_without_code a ROW in
// which every column is NULL.
DbResult execute_query(Connection& conn, const std::string& text, ColumnShapes columns, std::vector<ColumnValue>& row,
                       QueryOptions options = {});

// The same, telling in answered whether the result is the database's answer to the text as it
// stands: ROW with the row it delivered, or NO_ROW. False for every failure, and for the row of
// NULLs that null_row_without_code makes of one.
DbResult execute_query(Connection& conn, const std::string& text, ColumnShapes columns, std::vector<ColumnValue>& row,
                       QueryOptions options, bool& answered);

// Runs a query of one count (SELECT COUNT(*) ...) through execute_query: ROW only when a number
// was delivered, which count then holds; a NULL count is FAILED with -1; otherwise count is left
// as it was.
DbResult execute_count(Connection& conn, const std::string& text, long& count);

// Runs a statement that changes data: DONE or FAILED. An UPDATE or DELETE that matches no row
// is DONE; so is a failed execution without a native code, unless fail_without_native is set.
DbResult execute_write(Connection& conn, const std::string& text, WriteOptions options = {});

// What builds a statement text when it is to run: a reference to the caller's callable (a
// lambda returning the text), which outlives the call it is passed to. Nothing is allocated.
class TextBuilder {
public:
    // Made implicitly from the caller's lambda.
    template <typename Build>
    TextBuilder(const Build& build)
        : callable_(&build), call_([](const void* callable) { return (*static_cast<const Build*>(callable))(); }) {}
    std::string operator()() const { return call_(callable_); }

private:
    const void* callable_;
    std::string (*call_)(const void*);
};

// A write that exists in two forms, one setting an optional column. While use_column is on
// the first form runs (failure without native code counting as -1); when it fails with
// conn.invalid_column_code, use_column goes off for good and the second form runs at once.
// The form texts are built only when they run.
DbResult execute_fallback_pair(Connection& conn, bool& use_column, TextBuilder with_column,
                               TextBuilder without_column);

// Picks the statement text of the connection's dialect. Used as a macro so that only the text
// of that dialect is assembled.
#define DIALECT_TEXT(conn, oracle, mssql, mysql)                         \
    ((conn).system == DbSystem::ORACLE  ? (oracle)                      \
     : (conn).system == DbSystem::MSSQL ? (mssql)                       \
                                        : (mysql))

#include "db/statement.h"

#include <cstring>
#include <optional>

#include "db/odbc_call.h"
#include "base/format.h"

namespace {

// Receiving area of one bound column. Text columns get exactly their room; the indicator
// tells a NULL apart so that the caller's preset value can stay.
struct BoundColumn {
    SQLSMALLINT small = 0;
    SQLINTEGER integer = 0;
    std::vector<char> text;
    SQLLEN indicator = 0;
};

// Formats the statement into the connection's text area. Returns the failure that keeps it from
// being sent (too long; or the connection or its transaction was lost by an earlier statement,
// and until that has been dealt with, anything sent would land outside the transaction it
// belongs to), or nothing when it may be sent.
std::optional<DbResult> take_text(Connection& conn, const std::string& text) {
    conn.sql_text = text;
    if (pending_fault(conn).fault != Fault::NONE) return db_failure(-1, pending_fault(conn).fault);
    if (text.size() > kMaxStatementLength) return db_failure(-1);
    return std::nullopt;
}

// The failure of a call that went wrong after the text was sent: the native code of its
// diagnostic, or -1 without one.
DbResult failure_of(SqlDiag diag, Fault fault) {
    const int native = static_cast<int>(diag.native_error);
    return db_failure(native != 0 ? native : -1, fault, std::move(diag));
}

// A statement handle for the current text, or the failure that left it without one.
std::optional<DbResult> allocate(Connection& conn, StatementHandle& stmt) {
    SqlDiag diag;
    Fault fault = Fault::NONE;
    if (allocate_statement(conn, stmt, diag, fault)) return std::nullopt;
    return db_failure(-1, fault, std::move(diag));
}

// Executes the current text. True when it ran; otherwise false, with the driver's record in diag
// and what the failure lost in fault.
bool execute(Connection& conn, StatementHandle& stmt, SqlDiag& diag, Fault& fault) {
    return odbc_checked(conn, SQLExecDirect(stmt.handle, reinterpret_cast<SQLCHAR*>(&conn.sql_text[0]), SQL_NTS),
                        SQL_HANDLE_STMT, stmt.handle, diag, fault) != SQL_ERROR;
}

// Binds one receiving area of bound per column. Returns SQL_SUCCESS, or SQL_ERROR at the
// first column the driver refuses, with its diagnostic in diag.
SQLRETURN bind_columns(Connection& conn, StatementHandle& stmt, const std::vector<ColumnSpec>& columns,
                       std::vector<BoundColumn>& bound, SqlDiag& diag, Fault& fault) {
    for (size_t i = 0; i < columns.size(); ++i) {
        SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        BoundColumn& b = bound[i];
        SQLRETURN rc = SQL_SUCCESS;
        switch (columns[i].type) {
            case ColumnType::SHORT:
                rc = SQLBindCol(stmt.handle, number, SQL_C_SHORT, &b.small, sizeof b.small, &b.indicator);
                break;
            case ColumnType::LONG:
                rc = SQLBindCol(stmt.handle, number, SQL_C_LONG, &b.integer, sizeof b.integer, &b.indicator);
                break;
            case ColumnType::TEXT:
                b.text.assign(columns[i].room, 0);
                rc = SQLBindCol(stmt.handle, number, SQL_C_CHAR, b.text.data(), static_cast<SQLLEN>(b.text.size()),
                                &b.indicator);
                break;
        }
        if (odbc_checked(conn, rc, SQL_HANDLE_STMT, stmt.handle, diag, fault) == SQL_ERROR) return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// The values of the fetched row, from the bound receiving areas.
void deliver_row(const std::vector<ColumnSpec>& columns, std::vector<BoundColumn>& bound,
                 std::vector<ColumnValue>& row) {
    row.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        BoundColumn& b = bound[i];
        ColumnValue& v = row[i];
        v.is_null = (b.indicator == SQL_NULL_DATA);
        if (v.is_null) continue;
        switch (columns[i].type) {
            case ColumnType::SHORT: v.number = b.small; break;
            case ColumnType::LONG: v.number = b.integer; break;
            case ColumnType::TEXT:
                // Some drivers fill the whole room of a cut value without a terminator.
                if (!b.text.empty()) b.text.back() = 0;
                v.text = b.text.data();
                break;
        }
    }
}

// What a fetch that delivered no row means: none was there (SQL_NO_DATA), or the fetch or the
// binding of a column failed. A column that cannot be bound fails the query as a failed fetch
// does, since its value would never arrive. A careful fetch names the driver's code (never 0:
// without one it is -1); otherwise the failure carries the ODBC return code.
DbResult fetch_failure(SQLRETURN rc, SqlDiag diag, Fault fault, QueryOptions options) {
    if (rc == SQL_NO_DATA) return db_no_row();
    if (!options.careful_fetch) return db_failure(rc, fault, std::move(diag));
    if (diag.native_error == Connection::not_found_code) return db_no_row();
    return failure_of(std::move(diag), fault);
}

}  // namespace

DbResult execute_query(Connection& conn, const std::string& text, const std::vector<ColumnSpec>& columns,
                       std::vector<ColumnValue>& row, QueryOptions options) {
    row.clear();
    if (std::optional<DbResult> refused = take_text(conn, text)) return *refused;
    StatementHandle stmt;
    if (std::optional<DbResult> refused = allocate(conn, stmt)) return *refused;
    SqlDiag diag;
    Fault fault = Fault::NONE;
    if (!execute(conn, stmt, diag, fault)) {
        if (diag.native_error == 0 && options.null_row_without_code && fault == Fault::NONE) {
            row.assign(columns.size(), ColumnValue{true, 0, {}});
            return DbResult{DbStatus::ROW, 0, Fault::NONE, std::move(diag)};
        }
        // Oracle's driver may report "no data found" as a failure with native code 100.
        if (diag.native_error == Connection::not_found_code) return db_no_row();
        return failure_of(std::move(diag), fault);
    }

    std::vector<BoundColumn> bound(columns.size());
    SQLRETURN rc = bind_columns(conn, stmt, columns, bound, diag, fault);
    if (rc != SQL_ERROR) rc = odbc_checked(conn, SQLFetch(stmt.handle), SQL_HANDLE_STMT, stmt.handle, diag, fault);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return fetch_failure(rc, std::move(diag), fault, options);
    deliver_row(columns, bound, row);
    return DbResult{DbStatus::ROW, 0};
}

namespace {

// One write. execution_failed tells a failed execution apart from a statement that could
// not be sent at all (too long, no handle), which both fail with -1.
DbResult write_once(Connection& conn, const std::string& text, WriteOptions options, bool& execution_failed) {
    execution_failed = false;
    if (std::optional<DbResult> refused = take_text(conn, text)) return *refused;
    StatementHandle stmt;
    if (std::optional<DbResult> refused = allocate(conn, stmt)) return *refused;
    SqlDiag diag;
    Fault fault = Fault::NONE;
    if (execute(conn, stmt, diag, fault)) return db_done();
    execution_failed = true;
    if (options.echo_failed_text) console_write(format("SQL: %s\n", conn.sql_text.c_str()));
    // Without a native code the failure cannot be told from success, as the drivers report it,
    // unless the operation asks otherwise; a failure that lost the connection or the transaction
    // is a failure all the same.
    if (diag.native_error == 0 && !options.fail_without_native && fault == Fault::NONE) return db_done();
    return failure_of(std::move(diag), fault);
}

}  // namespace

DbResult execute_count(Connection& conn, const std::string& text, long& count) {
    std::vector<ColumnValue> row;
    const DbResult result = execute_query(conn, text, {{ColumnType::LONG, 4}}, row);
    if (!result.ok()) return result;
    if (row[0].is_null) return db_failure(-1);
    count = row[0].number;
    return result;
}

DbResult execute_write(Connection& conn, const std::string& text, WriteOptions options) {
    bool execution_failed = false;
    return write_once(conn, text, options, execution_failed);
}

DbResult execute_fallback_pair(Connection& conn, bool& use_column, const std::function<std::string()>& with_column,
                               const std::function<std::string()>& without_column) {
    if (use_column) {
        WriteOptions first;
        first.fail_without_native = true;
        bool execution_failed = false;
        const DbResult result = write_once(conn, with_column(), first, execution_failed);
        // Only a failed execution can tell of a missing column; a statement that could not be
        // sent is the operation's failure, whatever the dialect's code for an unknown column, and
        // so is one that lost the connection or the transaction (under MYSQL it, too, may come
        // without a native code): the column is there for all anyone knows.
        if (!execution_failed || result.fault != Fault::NONE || result.code != conn.invalid_column_code)
            return result;
        use_column = false;
    }
    return execute_write(conn, without_column());
}

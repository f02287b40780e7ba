#include "db/statement.h"

#include <cstring>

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

// Formats the statement into the connection's text area. False when it is not to be sent: too
// long, or the connection or its transaction was lost by an earlier statement (until the run
// has dealt with that, anything sent would land outside the transaction it belongs to).
bool take_text(Connection& conn, const std::string& text) {
    conn.sql_text = text;
    return text.size() <= kMaxStatementLength && conn.fault == Fault::NONE;
}

// Executes the current text. Returns 0 when it ran, otherwise the native error code of the
// first diagnostic record (0 when the driver gave none).
int execute(Connection& conn, StatementHandle& stmt, bool& failed) {
    SQLRETURN rc = odbc_checked(
        conn, SQLExecDirect(stmt.handle, reinterpret_cast<SQLCHAR*>(&conn.sql_text[0]), SQL_NTS), SQL_HANDLE_STMT,
        stmt.handle);
    failed = (rc == SQL_ERROR);
    return failed ? static_cast<int>(conn.diag.native_error) : 0;
}

// Binds one receiving area of bound per column. Returns SQL_SUCCESS, or SQL_ERROR at the
// first column the driver refuses, with its diagnostic in conn.diag.
SQLRETURN bind_columns(Connection& conn, StatementHandle& stmt, const std::vector<ColumnSpec>& columns,
                       std::vector<BoundColumn>& bound) {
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
        if (odbc_checked(conn, rc, SQL_HANDLE_STMT, stmt.handle) == SQL_ERROR) return SQL_ERROR;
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
DbResult fetch_failure(const Connection& conn, SQLRETURN rc, QueryOptions options) {
    if (rc == SQL_NO_DATA) return db_no_row();
    if (!options.careful_fetch) return db_failure(rc);
    const int native = static_cast<int>(conn.diag.native_error);
    if (native == Connection::not_found_code) return db_no_row();
    return db_failure(native != 0 ? native : -1);
}

}  // namespace

DbResult execute_query(Connection& conn, const std::string& text, const std::vector<ColumnSpec>& columns,
                       std::vector<ColumnValue>& row, QueryOptions options) {
    row.clear();
    if (!take_text(conn, text)) return db_failure(-1);
    StatementHandle stmt;
    if (!allocate_statement(conn, stmt)) return db_failure(-1);
    bool failed = false;
    const int native = execute(conn, stmt, failed);
    if (failed) {
        // A failure without a native code cannot be told from success: deliver a row in which
        // every column is NULL, so each caller keeps the values it preset.
        if (native == 0) {
            row.assign(columns.size(), ColumnValue{true, 0, {}});
            return DbResult{DbStatus::ROW, 0};
        }
        // Oracle's driver may report "no data found" as a failure with native code 100.
        if (native == Connection::not_found_code) return db_no_row();
        return db_failure(native);
    }

    std::vector<BoundColumn> bound(columns.size());
    SQLRETURN rc = bind_columns(conn, stmt, columns, bound);
    if (rc != SQL_ERROR) rc = odbc_checked(conn, SQLFetch(stmt.handle), SQL_HANDLE_STMT, stmt.handle);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return fetch_failure(conn, rc, options);
    deliver_row(columns, bound, row);
    return DbResult{DbStatus::ROW, 0};
}

namespace {

// One write. execution_failed tells a failed execution apart from a statement that could
// not be sent at all (too long, no handle), which both fail with -1.
DbResult write_once(Connection& conn, const std::string& text, WriteOptions options, bool& execution_failed) {
    execution_failed = false;
    if (!take_text(conn, text)) return db_failure(-1);
    StatementHandle stmt;
    if (!allocate_statement(conn, stmt)) return db_failure(-1);
    const int native = execute(conn, stmt, execution_failed);
    if (!execution_failed) return db_done();
    if (options.echo_failed_text) console_write(format("SQL: %s\n", conn.sql_text.c_str()));
    if (native != 0) return db_failure(native);
    return options.fail_without_native ? db_failure(-1) : db_done();
}

}  // namespace

DbResult execute_count(Connection& conn, const std::string& text, long& count) {
    std::vector<ColumnValue> row;
    const DbResult result = execute_query(conn, text, {{ColumnType::LONG, 4}}, row);
    if (result.ok()) count = row[0].is_null ? 0 : row[0].number;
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
        // sent is the operation's failure, whatever the dialect's code for an unknown column.
        if (!execution_failed || result.code != conn.invalid_column_code) return result;
        use_column = false;
    }
    return execute_write(conn, without_column());
}

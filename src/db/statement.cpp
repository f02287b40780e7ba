#include "db/statement.h"

#include <cstring>
#include <optional>

#include "db/odbc_call.h"
#include "base/format.h"

namespace {

// Receiving area of one column read. The indicator tells a NULL apart so that the caller's
// preset value can stay; a text column gets exactly its room in the query's text area.
struct ReceivedColumn {
    SQLSMALLINT small = 0;
    SQLINTEGER integer = 0;
    char* text = nullptr;
    SQLLEN indicator = 0;
};

// The receiving areas of one query: on the stack for the few short columns the lookups read,
// on the heap only for more or longer ones.
struct ReceivingArea {
    static constexpr size_t kStackColumns = 8;
    static constexpr size_t kStackText = 512;
    ReceivedColumn stack_columns[kStackColumns];
    char stack_text[kStackText];
    std::vector<ReceivedColumn> heap_columns;
    std::vector<char> heap_text;
    ReceivedColumn* columns = stack_columns;

    explicit ReceivingArea(ColumnShapes shapes) {
        size_t text_room = 0;
        for (const ColumnShape& shape : shapes)
            if (shape.type == ColumnType::TEXT) text_room += shape.room;
        if (shapes.size() > kStackColumns) {
            heap_columns.resize(shapes.size());
            columns = heap_columns.data();
        }
        char* text = stack_text;
        if (text_room > kStackText) {
            heap_text.resize(text_room);
            text = heap_text.data();
        }
        std::memset(text, 0, text_room);
        for (size_t i = 0; i < shapes.size(); ++i) {
            if (shapes[i].type != ColumnType::TEXT) continue;
            columns[i].text = text;
            text += shapes[i].room;
        }
    }
    ReceivingArea(const ReceivingArea&) = delete;
    ReceivingArea& operator=(const ReceivingArea&) = delete;
};

// Puts the statement into the connection's text area. Returns the failure that keeps it from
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

// Reads the columns of the fetched row, first to last, each into its receiving area of area
// (SQLGetData: the driver converts each value once, where binding would first set up a
// descriptor record per column). Returns SQL_SUCCESS, or SQL_ERROR at the first column the
// driver refuses, with its diagnostic in diag. A column beyond those the statement delivers is
// refused here, as binding it would be (07009), before the driver is asked for it: some drivers
// do not check the number they are given.
SQLRETURN read_columns(Connection& conn, StatementHandle& stmt, ColumnShapes columns, ReceivingArea& area,
                       SqlDiag& diag, Fault& fault) {
    if (columns.size() == 0) return SQL_SUCCESS;
    SQLSMALLINT delivered = 0;
    if (odbc_checked(conn, SQLNumResultCols(stmt.handle, &delivered), SQL_HANDLE_STMT, stmt.handle, diag, fault) ==
        SQL_ERROR)
        return SQL_ERROR;
    if (static_cast<size_t>(delivered) < columns.size()) {
        diag = SqlDiag{"07009",
                       format("Invalid descriptor index: the statement delivers %d columns, not %zu", delivered,
                              columns.size()),
                       0};
        return SQL_ERROR;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        ReceivedColumn& c = area.columns[i];
        SQLRETURN rc = SQL_SUCCESS;
        switch (columns[i].type) {
            case ColumnType::SHORT:
                rc = SQLGetData(stmt.handle, number, SQL_C_SHORT, &c.small, sizeof c.small, &c.indicator);
                break;
            case ColumnType::LONG:
                rc = SQLGetData(stmt.handle, number, SQL_C_LONG, &c.integer, sizeof c.integer, &c.indicator);
                break;
            case ColumnType::TEXT:
                rc = SQLGetData(stmt.handle, number, SQL_C_CHAR, c.text, static_cast<SQLLEN>(columns[i].room),
                                &c.indicator);
                break;
        }
        if (odbc_checked(conn, rc, SQL_HANDLE_STMT, stmt.handle, diag, fault) == SQL_ERROR) return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// The values of the fetched row, from the receiving areas.
void deliver_row(ColumnShapes columns, const ReceivingArea& area, std::vector<ColumnValue>& row) {
    row.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const ReceivedColumn& b = area.columns[i];
        ColumnValue& v = row[i];
        v.is_null = (b.indicator == SQL_NULL_DATA);
        if (v.is_null) continue;
        switch (columns[i].type) {
            case ColumnType::SHORT: v.number = b.small; break;
            case ColumnType::LONG: v.number = b.integer; break;
            case ColumnType::TEXT:
                // Some drivers fill the whole room of a cut value without a terminator.
                if (columns[i].room == 0) {
                    v.text.clear();
                    break;
                }
                b.text[columns[i].room - 1] = 0;
                v.text.assign(b.text);
                break;
        }
    }
}

// What a fetch that delivered no row means: none was there (SQL_NO_DATA), or the fetch or the
// reading of a column failed. A column that cannot be read fails the query as a failed fetch
// does, since its value never arrives. A careful fetch names the driver's code (never 0:
// without one it is -1); otherwise the failure carries the ODBC return code.
DbResult fetch_failure(SQLRETURN rc, SqlDiag diag, Fault fault, QueryOptions options) {
    if (rc == SQL_NO_DATA) return db_no_row();
    if (!options.careful_fetch) return db_failure(rc, fault, std::move(diag));
    if (diag.native_error == Connection::not_found_code) return db_no_row();
    return failure_of(std::move(diag), fault);
}

}  // namespace

DbResult execute_query(Connection& conn, const std::string& text, ColumnShapes columns, std::vector<ColumnValue>& row,
                       QueryOptions options) {
    bool answered = false;
    return execute_query(conn, text, columns, row, options, answered);
}

DbResult execute_query(Connection& conn, const std::string& text, ColumnShapes columns, std::vector<ColumnValue>& row,
                       QueryOptions options, bool& answered) {
    answered = false;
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
        if (diag.native_error == Connection::not_found_code) {
            answered = true;
            return db_no_row();
        }
        return failure_of(std::move(diag), fault);
    }

    SQLRETURN rc = odbc_checked(conn, SQLFetch(stmt.handle), SQL_HANDLE_STMT, stmt.handle, diag, fault);
    ReceivingArea area(columns);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) rc = read_columns(conn, stmt, columns, area, diag, fault);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        DbResult result = fetch_failure(rc, std::move(diag), fault, options);
        answered = result.status == DbStatus::NO_ROW;
        return result;
    }
    deliver_row(columns, area, row);
    answered = true;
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

DbResult execute_fallback_pair(Connection& conn, bool& use_column, TextBuilder with_column,
                               TextBuilder without_column) {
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

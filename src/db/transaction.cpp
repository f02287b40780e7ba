#include "db/transaction.h"

#include "db/odbc_call.h"
#include "db/statement.h"

namespace {

int result_of(const Connection& conn, SQLRETURN rc) {
    if (rc != SQL_ERROR) return 0;
    return conn.diag.native_error != 0 ? static_cast<int>(conn.diag.native_error) : -1;
}

int end_transaction(Connection& conn, SQLSMALLINT completion) {
    if (conn.dbc == SQL_NULL_HDBC) return -1;
    return result_of(conn, odbc_checked(conn, SQLEndTran(SQL_HANDLE_DBC, conn.dbc, completion), SQL_HANDLE_DBC,
                                        conn.dbc));
}

}  // namespace

int begin_transactions(Connection& conn) {
    if (conn.dbc == SQL_NULL_HDBC) return -1;
    return result_of(conn, odbc_checked(conn,
                                        SQLSetConnectAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT,
                                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                                          SQL_IS_UINTEGER),
                                        SQL_HANDLE_DBC, conn.dbc));
}

int commit_transaction(Connection& conn) { return end_transaction(conn, SQL_COMMIT); }

int rollback_transaction(Connection& conn) { return end_transaction(conn, SQL_ROLLBACK); }

int set_booking_savepoint(Connection& conn) {
    WriteOptions options;
    options.fail_without_native = true;
    return execute_write(conn, DIALECT_TEXT(conn, "SAVEPOINT booking", "SAVE TRANSACTION booking", "SAVEPOINT booking"),
                         options);
}

int rollback_to_booking_savepoint(Connection& conn) {
    WriteOptions options;
    options.fail_without_native = true;
    return execute_write(conn,
                         DIALECT_TEXT(conn, "ROLLBACK TO SAVEPOINT booking", "ROLLBACK TRANSACTION booking",
                                      "ROLLBACK TO SAVEPOINT booking"),
                         options);
}

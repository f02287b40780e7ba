#include "db/transaction.h"

#include "db/odbc_call.h"
#include "db/statement.h"

namespace {

// DONE unless the call failed; then its native code, or -1 without one.
DbResult result_of(const Connection& conn, SQLRETURN rc) {
    if (rc != SQL_ERROR) return db_done();
    return db_failure(conn.diag.native_error != 0 ? static_cast<int>(conn.diag.native_error) : -1);
}

DbResult end_transaction(Connection& conn, SQLSMALLINT completion) {
    if (conn.dbc == SQL_NULL_HDBC) return db_failure(-1);
    return result_of(conn, odbc_checked(conn, SQLEndTran(SQL_HANDLE_DBC, conn.dbc, completion), SQL_HANDLE_DBC,
                                        conn.dbc));
}

}  // namespace

DbResult begin_transactions(Connection& conn) {
    if (conn.dbc == SQL_NULL_HDBC) return db_failure(-1);
    return result_of(conn, odbc_checked(conn,
                                        SQLSetConnectAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT,
                                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                                          SQL_IS_UINTEGER),
                                        SQL_HANDLE_DBC, conn.dbc));
}

DbResult commit_transaction(Connection& conn) { return end_transaction(conn, SQL_COMMIT); }

DbResult rollback_transaction(Connection& conn) { return end_transaction(conn, SQL_ROLLBACK); }

DbResult set_booking_savepoint(Connection& conn) {
    WriteOptions options;
    options.fail_without_native = true;
    return execute_write(conn, DIALECT_TEXT(conn, "SAVEPOINT booking", "SAVE TRANSACTION booking", "SAVEPOINT booking"),
                         options);
}

DbResult rollback_to_booking_savepoint(Connection& conn) {
    WriteOptions options;
    options.fail_without_native = true;
    return execute_write(conn,
                         DIALECT_TEXT(conn, "ROLLBACK TO SAVEPOINT booking", "ROLLBACK TRANSACTION booking",
                                      "ROLLBACK TO SAVEPOINT booking"),
                         options);
}

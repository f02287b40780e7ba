#include "db/transaction.h"

#include "db/odbc_call.h"
#include "db/statement.h"

namespace {

// DONE unless the call failed; then its native code, or -1 without one, with its diagnostic and
// fault.
DbResult result_of(SQLRETURN rc, SqlDiag diag, Fault fault) {
    if (rc != SQL_ERROR) return db_done();
    const int native = static_cast<int>(diag.native_error);
    return db_failure(native != 0 ? native : -1, fault, std::move(diag));
}

DbResult end_transaction(Connection& conn, SQLSMALLINT completion) {
    if (conn.dbc == SQL_NULL_HDBC) return db_failure(-1);
    SqlDiag diag;
    Fault fault = Fault::NONE;
    const SQLRETURN rc = odbc_checked(conn, SQLEndTran(SQL_HANDLE_DBC, conn.dbc, completion), SQL_HANDLE_DBC,
                                      conn.dbc, diag, fault);
    return result_of(rc, std::move(diag), fault);
}

}  // namespace

DbResult begin_transactions(Connection& conn) {
    if (conn.dbc == SQL_NULL_HDBC) return db_failure(-1);
    SqlDiag diag;
    Fault fault = Fault::NONE;
    const SQLRETURN rc = odbc_checked(conn,
                                      SQLSetConnectAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT,
                                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                                        SQL_IS_UINTEGER),
                                      SQL_HANDLE_DBC, conn.dbc, diag, fault);
    return result_of(rc, std::move(diag), fault);
}

DbResult commit_transaction(Connection& conn) {
    // A commit sent after the transaction was lost would commit nothing of it.
    if (pending_fault(conn).fault != Fault::NONE) return db_failure(-1, pending_fault(conn).fault);
    return end_transaction(conn, SQL_COMMIT);
}

DbResult rollback_transaction(Connection& conn) {
    DbResult result = end_transaction(conn, SQL_ROLLBACK);
    // The transaction the database took back is now taken back here too: the connection is
    // usable again. A lost connection stays pending until it is made again.
    if (result.ok() && pending_fault(conn).fault == Fault::TRANSACTION_ROLLED_BACK) conn.pending = ConnectionFault{};
    return result;
}

void abandon_transaction(Connection& conn, const DbResult& cause) {
    if (pending_fault(conn).fault == Fault::NONE)
        conn.pending = ConnectionFault{Fault::TRANSACTION_ROLLED_BACK, cause.diag};
}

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

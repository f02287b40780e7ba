#include "db/odbc_call.h"

SQLRETURN odbc_checked(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag) {
    if (rc == SQL_ERROR && handle != SQL_NULL_HANDLE) fetch_diagnostics(handle_type, handle, diag);
    return rc;
}

SQLRETURN odbc_checked(Connection& conn, SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag,
                       Fault& fault) {
    if (rc != SQL_ERROR) return rc;
    odbc_checked(rc, handle_type, handle, diag);
    fault = note_failure(conn, diag);
    return rc;
}

StatementHandle::~StatementHandle() {
    // A handle that will not let go is nothing the statement's caller can act on: its
    // diagnostic is read apart from the connection's.
    SqlDiag release_diag;
    if (handle != SQL_NULL_HSTMT)
        odbc_checked(SQLFreeHandle(SQL_HANDLE_STMT, handle), SQL_HANDLE_STMT, handle, release_diag);
}

bool allocate_statement(Connection& conn, StatementHandle& stmt, SqlDiag& diag, Fault& fault) {
    if (conn.dbc == SQL_NULL_HDBC) return false;
    SQLRETURN rc = odbc_checked(conn, SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &stmt.handle), SQL_HANDLE_DBC,
                                conn.dbc, diag, fault);
    if (rc == SQL_ERROR) {
        stmt.handle = SQL_NULL_HSTMT;
        return false;
    }
    return true;
}

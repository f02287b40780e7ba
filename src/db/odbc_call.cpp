#include "db/odbc_call.h"

SQLRETURN odbc_checked(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag) {
    if (rc == SQL_ERROR && handle != SQL_NULL_HANDLE) fetch_diagnostics(handle_type, handle, diag);
    return rc;
}

StatementHandle::~StatementHandle() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
}

bool allocate_statement(Connection& conn, StatementHandle& stmt) {
    if (conn.dbc == SQL_NULL_HDBC) return false;
    SQLRETURN rc = odbc_checked(SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &stmt.handle), SQL_HANDLE_DBC, conn.dbc,
                                conn.diag);
    if (rc == SQL_ERROR) {
        stmt.handle = SQL_NULL_HSTMT;
        return false;
    }
    return true;
}

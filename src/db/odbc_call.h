// The one layer through which every ODBC call of quillrun and quillrun-config goes: it runs
// the call and, whenever the call failed, reads the first diagnostic record into a SqlDiag
// (the connection's; a scratch one where handles are let go), so a failure is never left
// without its driver message. Holds no state of its own.
#pragma once

#include "db/connection.h"
#include "db/odbc.h"

// Clears diag, then reads the first diagnostic record of handle into it. Returns what
// SQLGetDiagRec returned.
SQLRETURN fetch_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag);

// Returns rc unchanged; when rc is SQL_ERROR, first reads the diagnostics of handle into diag
// (nothing to read when handle is SQL_NULL_HANDLE, as after a failed environment allocation).
SQLRETURN odbc_checked(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag);

// odbc_checked for a call on conn's connection or one of its statements: a failure whose
// diagnostic tells of a lost connection or transaction is also recorded in conn.fault.
SQLRETURN odbc_checked(Connection& conn, SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle);

// A statement handle that is freed when it goes out of scope, on every path.
struct StatementHandle {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    StatementHandle() = default;
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    ~StatementHandle();
};

// Allocates a statement handle on the connection. Returns false when none can be had (a lost
// connection is then recorded in conn.fault).
bool allocate_statement(Connection& conn, StatementHandle& stmt);

// The one layer through which every ODBC call of quillrun and quillrun-config goes: it runs
// the call and, whenever the call failed, reads the first diagnostic record into the caller's
// SqlDiag (a scratch one where handles are let go), so a failure is never left without its
// driver message. Holds no state of its own.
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
// diagnostic tells of a lost connection or transaction is also recorded as conn's pending fault,
// and its fault is put into fault (Fault::NONE for an ordinary failure or none).
SQLRETURN odbc_checked(Connection& conn, SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag,
                       Fault& fault);

// A statement handle that is freed when it goes out of scope, on every path.
struct StatementHandle {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    StatementHandle() = default;
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    ~StatementHandle();
};

// Allocates a statement handle on the connection. Returns false when none can be had, with the
// driver's record in diag and its fault in fault (a lost connection is also recorded as pending).
bool allocate_statement(Connection& conn, StatementHandle& stmt, SqlDiag& diag, Fault& fault);

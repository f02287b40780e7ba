// The statements of quillrun-config check, each through the statement layer, and how a check
// line quotes a failed one's diagnostic. Nothing outlives a call.
#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"
#include "tools/check_report.h"

// What one statement of the check gave.
struct CheckAnswer {
    DbResult result;   // ROW (row filled), NO_ROW, or FAILED with -1
    SqlDiag diag;      // the failure's diagnostic; empty when it did not fail or the driver gave none

    bool failed() const { return !result.ok() && result.status != DbStatus::NO_ROW; }
};

// Runs one query of the check. ROW when a row arrived (in row), NO_ROW when none did, and FAILED
// with -1 when it failed, with the cause in diag; a failure that lost the connection also sets
// report.connection_lost and reports it, and after that nothing is sent (FAILED at once).
CheckAnswer check_query(Connection& conn, CheckReport& report, const std::string& text,
                        const std::vector<ColumnShape>& columns, std::vector<ColumnValue>& row);

// The diagnostic as a check line quotes it: "[state] native message", or "the driver gave no
// diagnostic" when it is empty.
std::string diagnostic_text(const SqlDiag& diag);

// The names of a column list as the statements write it ("A, B, C").
std::vector<std::string> column_names(const std::string& list);

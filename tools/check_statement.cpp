#include "tools/check_statement.h"

#include "base/format.h"

namespace {

// The diagnostic and fault of the statement that gave result.
struct StatementFailure {
    SqlDiag diag;
    Fault fault = Fault::NONE;
};

// The connection holds the diagnostic of its last failed call and the fault of the first one
// that lost it; check_query clears the diagnostic before each statement, so what is read here
// is that statement's own.
StatementFailure failure_of(const Connection& conn, const DbResult& result) {
    return StatementFailure{conn.diag, conn.fault};
}

}  // namespace

std::vector<std::string> column_names(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::string diagnostic_text(const SqlDiag& diag) {
    if (diag.sql_state.empty() && diag.message.empty()) return "the driver gave no diagnostic";
    return format("[%s] %ld %s", diag.sql_state.c_str(), diag.native_error, diag.message.c_str());
}

SqlDiag connect_failure_diag(const Connection& conn) { return conn.diag; }

CheckAnswer check_query(Connection& conn, CheckReport& report, const std::string& text,
                        const std::vector<ColumnSpec>& columns, std::vector<ColumnValue>& row) {
    if (report.connection_lost) return CheckAnswer{db_failure(-1), SqlDiag{}};
    conn.diag = SqlDiag{};
    const DbResult result = execute_query(conn, text, columns, row);
    const StatementFailure failure = failure_of(conn, result);
    // A failed execution without a native code reads as ROW with an all-NULL row: its diagnostic
    // tells it apart from a row of NULLs, and a query without bound columns (WHERE 1=0) never
    // delivers a row. A failure with no diagnostic at all reads as a row of NULLs.
    const bool failed_without_code = result.ok() && (!failure.diag.sql_state.empty() ||
                                                     !failure.diag.message.empty() || row.empty());
    if (failure.fault != Fault::NONE) {
        report.connection_lost = true;
        report_problem(report, format("the connection was lost during the check: %s. Mend: see that the server "
                                      "runs and can be reached, then check again",
                                      diagnostic_text(failure.diag).c_str()));
        return CheckAnswer{db_failure(-1), failure.diag};
    }
    if (result.status == DbStatus::NO_ROW) return CheckAnswer{result, SqlDiag{}};
    if (result.ok() && !failed_without_code) return CheckAnswer{result, SqlDiag{}};
    return CheckAnswer{db_failure(-1), failure.diag};
}

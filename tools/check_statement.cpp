/*
 * Runs the check's queries through execute_query: a fault marks the report's connection as lost
 * and reports it, after which every later query fails at once without being sent; any other
 * failure becomes FAILED with its diagnostic. column_names splits the column lists the privilege
 * checks pass on.
 */
#include "tools/check_statement.h"

#include "base/format.h"

std::vector<std::string> column_names(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    // The <= takes the piece after the last comma too; pieces empty after trimming are dropped, so
    // "" or "A, , B" give no empty name. Only leading spaces are trimmed: "A ,B" gives "A " and
    // "B".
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

CheckAnswer check_query(Connection& conn, CheckReport& report, const std::string& text,
                        const std::vector<ColumnShape>& columns, std::vector<ColumnValue>& row) {
    // Failing at once here keeps a lost connection from being reported again by every later query;
    // the diagnostic is empty.
    if (report.connection_lost) return CheckAnswer{db_failure(-1), SqlDiag{}};
    const DbResult result = execute_query(conn, text, columns, row);
    if (result.fault != Fault::NONE) {
        report.connection_lost = true;
        report_problem(report, format("the connection was lost during the check: %s. Mend: see that the server "
                                      "runs and can be reached, then check again",
                                      diagnostic_text(result.diag).c_str()));
        return CheckAnswer{db_failure(-1), result.diag};
    }
    // NO_ROW passes through with no diagnostic, so failed() is false for it; any other status that
    // is not ok is folded into db_failure(-1).
    if (result.status == DbStatus::NO_ROW || result.ok()) return CheckAnswer{result, SqlDiag{}};
    return CheckAnswer{db_failure(-1), result.diag};
}

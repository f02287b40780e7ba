#include "tools/check_command.h"

#include <cstdio>

#include "base/format.h"
#include "base/platform.h"
#include "base/wipe.h"
#include "config/config_file.h"
#include "db/connection.h"
#include "tools/check_installation.h"
#include "tools/check_report.h"
#include "tools/check_statement.h"
#include "tools/check_workdir.h"
#include "tools/config_records.h"
#include "tools/data_source_hint.h"
#include "tools/exit_status.h"

namespace {

// The rights of a file open to others as the platform states them: POSIX its mode in octal
// ("mode 0644"), Windows the others its access list lets in ("rights BUILTIN\Users: lesen").
std::string rights_text(const std::string& rights) {
    const bool octal = !rights.empty() && rights.find_first_not_of("01234567") == std::string::npos;
    return (octal ? "mode " : "rights ") + rights;
}

}  // namespace

int command_check(const std::string& file_name, const std::string& workdir) {
    if (!can_open(file_name)) return kExitFailure;
    std::string password = read_config_value("", "PASS", 0, file_name);
    const std::string dialect = shown_value(read_config_value("", "DB_SYSTEM", 0, file_name), password);
    const std::string data_source = shown_value(read_config_value("", "DATABASE", 0, file_name), password);
    const std::string schema = shown_value(read_config_value("", "SCHEMA", 0, file_name), password);
    wipe(password);

    Connection conn;   // disconnected when the check returns, on every path
    std::fflush(stdout);
    SqlDiag failure;   // the driver's diagnostic of a connection that could not be made
    const int result = open_database(conn, file_name, failure);
    std::fflush(stdout);
    std::printf("Dialect:        %s\n", shown(dialect).c_str());
    std::printf("Data source:    %s\n", shown(data_source).c_str());
    std::printf("Initial schema: %s\n", shown(schema == "*******" ? schema : conn.configured_schema).c_str());
    CheckReport report;
    if (result != 0) {
        std::printf("Result:         not connected\n");
        if (!failure.sql_state.empty() || !failure.message.empty()) {
            std::printf("Driver:         %s\n", diagnostic_text(failure).c_str());
        }
        // The driver manager did not find the data source: name where it looked.
        if (failure.sql_state == "IM002") {
            const char* label = "Hint:           ";
            for (const std::string& line : data_source_hint_here(data_source)) {
                std::printf("%s%s\n", label, line.c_str());
                label = "                ";
            }
        }
    } else {
        std::printf("Result:         connected\n");
    }

    // The file holds the password in a form the program itself can read back, so its
    // permissions are what protects it. A warning: some installations let the scheduler's
    // group read it on purpose, and a run does not depend on it.
    std::string rights;
    if (config_file_open_to_others(file_name, rights)) {
        report_warning(report, format("%s can be read or written by others than its owner (%s): whoever can read it "
                                     "and run quillrun can read the password. Mend: %s",
                                     file_name.c_str(), rights_text(rights).c_str(),
                                     owner_only_command(file_name).c_str()));
    } else {
        report_ok(report, format("%s is open to its owner alone", file_name.c_str()));
    }
    if (!workdir.empty()) check_transfer_log_directory(report, workdir);
    if (result != 0) return kExitFailure;

    check_installation(conn, report);
    std::printf("Checked:        %d problem(s), %d warning(s)\n", report.problems, report.warnings);
    return report.problems > 0 ? kExitProblems : kExitOk;
}

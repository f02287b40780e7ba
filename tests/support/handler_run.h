// Transfer runs for the booking handlers' tests: lines from the fields that matter, badge holders
// in MariaDB, program runs against MariaDB or the scripted driver, the log after its banner.
// Holds no state; every run has its own Sandbox.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"
#include "support/scripted_driver.h"

// A field number and its value.
using FieldValues = std::vector<std::pair<int, std::string>>;

// One source-file line of 17 fields, all empty but the ones given (a later value of the same
// field replaces an earlier one), ended by a line feed.
std::string booking_line(const FieldValues& values);

// values followed by overrides, so that a test states a base line once and each case its changes.
FieldValues with(FieldValues values, const FieldValues& overrides);

// Adds client (licence 1, client_number) with schema and a badge valid from 2000-01-01 without
// end to KORPUSDB. Returns true on success; failures are also non-fatal test failures.
bool add_badge_holder(const std::string& badge, const std::string& personnel_number, const std::string& schema,
                      int client_number);

// An installation of one client on the test bed's server: KORPUSDB and MANDANT1 empty but for the
// holder of badge 4711 (person 0815, time recording on), function code 001 (type 1, cost-centre
// rule 1) and reader 1 of terminal T01 in control area ZK001. Failures are fatal test failures.
void lay_out_one_client();

// An installation of three clients on the test bed's server: KORPUSDB with badge 4711 of person
// 0815 in MANDANT1 (client 1), badge 4712 of person 0816 in MANDANT2 (client 2), both schemas
// empty, and badge 4713 of person 0817 in MANDANT3 (client 3), a schema that was never created,
// so that every write to it fails. Failures are fatal test failures.
void lay_out_three_clients();

// Writes the configuration (MYSQL, data source quillrun_mysql, schema MANDANT1) and the source
// file with lines, then runs the program, with "/D" when verbose. extra_env as Sandbox::run.
// Returns what the program returned.
ProgramResult run_mysql_transfer(const Sandbox& box, const std::string& lines, bool verbose = false,
                                 const std::map<std::string, std::string>& extra_env = {});

// Writes the configuration (dialect, the scripted driver's data source, schema MANDANT1) and
// the source file with lines, then runs the program. The driver's script is the caller's.
// Returns what the program returned.
ProgramResult run_scripted_transfer(const Sandbox& box, const std::string& dialect, const std::string& lines);

// The statement texts the driver received, less those that other units send around the
// handlers: badge resolution, module version, job flag and the count of the last row written
// that goes before each commit.
std::vector<std::string> handler_statements(const ScriptedDriver& driver);

// What each dialect's driver reports for a row that would repeat a unique key.
struct DuplicateKey {
    const char* dialect;
    const char* sql_state;
    long native;
};
inline constexpr DuplicateKey kDuplicateKeys[] = {{"ORACLE", "23000", 1}, {"MSSQL", "23000", 2627}, {"MYSQL", "23000", 1062}};

// The log text after the start banner line of the first run; the whole log when it has none.
std::string log_after_banner(const std::string& log);

// The run summary as the log shows it, counts in the order of the summary.
std::string summary_text(int time_bookings, int access_bookings, int cost_centre_bookings, int request_bookings,
                         int events);

// The tests' access to the private MariaDB server of the test bed (scripts/testbed.sh): runs SQL
// text through the server's own client, resets the system schema and lays out client schemas
// from the DDL under sql/mysql. Holds no state; every call starts one client process.
#pragma once

#include <string>
#include <vector>

// The data source and SQL user through which the program reaches the test bed's server.
inline constexpr const char* kTestbedDsn = "quillrun_mysql";
inline constexpr const char* kTestbedUser = "quillrun";
inline constexpr const char* kTestbedPassword = "quillrun-test";

// The text in which a NULL column arrives in a result row. The client's batch mode cannot tell
// it from the text 'NULL'; a test that must, selects `col IS NULL` or COALESCE(col, '<null>').
inline constexpr const char* kSqlNull = "NULL";

using SqlRows = std::vector<std::vector<std::string>>;

// Runs SQL text (any number of statements, each ended by ';') as the server's root user, in
// latin1, so Windows-1252 bytes pass unchanged both ways. Returns true when every statement
// succeeded. On true, *rows (when given) receives the rows of all result sets in order, each a
// vector of column texts: tabs, line feeds, backslashes and NUL bytes arrive as themselves,
// NULL as kSqlNull. On false, *error (when given) receives the client's error output and
// *rows holds whatever was read.
bool run_sql(const std::string& sql, SqlRows* rows = nullptr, std::string* error = nullptr);

// run_sql on the server of another test bed started with scripts/testbed.sh, whose directory
// (with its tmp/ subdirectory for the SQL text) is testbed_dir. Same result convention.
bool run_sql_in(const std::string& testbed_dir, const std::string& sql, SqlRows* rows = nullptr,
                std::string* error = nullptr);

// run_sql for tests: returns the rows; a failing statement is reported as a non-fatal test
// failure that shows the SQL and the client's error, and the rows read so far are returned.
SqlRows query(const std::string& sql);

// text with the version tags that MariaDB Connector/ODBC puts in front of each server message
// ("[ma-3.1.15][10.11.6-MariaDB-...]") replaced by "[MariaDB]", so that a test can compare
// whole log lines that quote a diagnostic, whatever the versions installed.
std::string without_version_tags(const std::string& text);

// Text of a file of the source tree, named relative to its top (e.g. "sql/mysql/client.sql");
// empty, with a non-fatal test failure, when it cannot be read.
std::string read_source_file(const std::string& relative_path);

// The tables of a client schema from sql/mysql/client.sql, named schema (dropped and created
// again); without_zpk adds the change that leaves out BchZpk. Empty, with a non-fatal test
// failure, when the DDL cannot be read.
std::string client_schema_ddl(const std::string& schema, bool without_zpk = false);

// Drops and recreates the tables of the system schema KORPUSDB, empty. Returns true on success;
// failures are also reported as non-fatal test failures.
bool reset_korpusdb();

// Creates the client schema (or drops and recreates its tables), empty; without_zpk leaves out
// the booking table's column BchZpk, as in older installations. Returns true on success;
// failures are also reported as non-fatal test failures.
bool create_client_schema(const std::string& schema, bool without_zpk = false);

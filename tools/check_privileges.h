// The privilege checks of quillrun-config check: whether the login may write every table a run
// writes, as the run's statements write it, read from the dialect's own catalogue of privileges
// (MYSQL information_schema, MSSQL HAS_PERMS_BY_NAME, ORACLE the session's privileges and
// the table privileges of the user, its enabled roles and PUBLIC). A PrivilegeSession is read
// once per check and holds what every table's check shares; the lines go to the report.
#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "tools/check_report.h"

// One kind of write a run makes into a table.
struct TableWrite {
    const char* privilege;       // "INSERT", "UPDATE" or "DELETE"
    const char* columns;         // the columns the statement writes ("A, B"); empty for DELETE
    const char* optional;        // further columns it writes when the table has the optional column
                                 // BchZpk (the statements' form with it); empty for none
    const char* writers;         // who writes it, for the problem line: "as <writers>"
};

// A table a run writes, with its writes.
struct WrittenTable {
    const char* table;   // as the statements spell it, without its schema (KORPUSDB or a client's)
    std::vector<TableWrite> writes;
};

// The writes into table (without its schema, letter case ignored); nullptr for a table the run
// only reads.
const WrittenTable* writes_into(const std::string& table);

// What a run needs on table (without its schema): "SELECT" for a table it only reads, else
// "SELECT, INSERT, ...".
std::string privileges_needed(const std::string& table);

// What the catalogue tells once per check.
struct PrivilegeSession {
    std::string grantee;          // the login as a GRANT names it: 'user'@'host' (MYSQL), [user]
                                  // (MSSQL), USER (ORACLE); the configured LOGIN when not readable
    // MYSQL only:
    bool roles_known = false;     // the enabled roles could be read (or the server has none)
    std::string enabled_roles;    // the roles a session of the login has, "a, b"; empty for none
    bool others_visible = false;  // information_schema shows grants of others than the login, so
                                  // those of its roles too (a login that may read the mysql schema)
};

// Reads the session's grantee and, for MYSQL, its roles; reports roles that are granted to the
// login but not enabled when it connects (information). Never fails: what cannot be read stays
// at its default, and the table checks say so.
PrivilegeSession read_privilege_session(Connection& conn, CheckReport& report);

// Checks every write into schema.table (both as the statements spell them): one ok line for
// the privileges held, one PROBLEM per missing one with the GRANT that mends it, one WARNING
// per one the catalogue cannot tell. has_optional: the table has the optional column BchZpk.
// Nothing for a table the run only reads.
void check_table_privileges(Connection& conn, CheckReport& report, const PrivilegeSession& session,
                            const std::string& schema, const std::string& table, bool has_optional);

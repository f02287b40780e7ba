#include "tools/check_privileges.h"

#include <strings.h>

#include <cctype>

#include "base/format.h"
#include "db/statement.h"
#include "tools/check_statement.h"

namespace {

// The writes of the program's statements, table by table (the first three in KORPUSDB, the
// others in every client schema). A change to a statement's table or columns belongs here too.
const std::vector<WrittenTable> kWrittenTables = {
    // src/bookings/access_booking.cpp, insert_access_booking.
    {"Kps402Zpk",
     {{"INSERT", "ZpkTrm, ZpkLes, ZpkDtm, ZpkUhr, ZpkAsw, ZpkZus, ZpkFcd, ZpkMld, ZpkDat, ZpkLfd, ZpkZko", "",
       "access bookings do"}}},
    // src/bookings/event_protocol.cpp, the event insert.
    {"O2009BUCHPROT",
     {{"INSERT", "BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRDTE, BPRFCD, BPRERG, BPRVAR", "", "events do"}}},
    // src/run/dispatcher.cpp, set_request_job_flag.
    {"KPS500JOB", {{"UPDATE", "JOBPRM", "", "a run does to start the request processing"}}},
    // src/bookings/time_booking_record.cpp, insert_time_booking (also for cost-centre changes);
    // src/bookings/day_message.cpp, cancel_time_booking and delete_time_booking.
    {"KPS321BCH",
     {{"INSERT", "BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst", "BchZpk",
       "time bookings and cost-centre changes do (a run stops with 94 at the first one)"},
      {"UPDATE", "BchFkt", "BchDat, BchZpk", "day messages do when they cancel a booking"},
      {"DELETE", "", "", "day messages do when they remove a booking"}}},
    // day_message.cpp, update_day_record.
    {"Kps327Tag", {{"UPDATE", "TagTgb", "", "day messages do to the day record"}}},
    // src/bookings/request_booking.cpp, insert_request.
    {"KPS382BVF",
     {{"INSERT", "BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1, BvfGen, BvfKey, BvfDat, BvfErf, BvfBem", "", "requests do"}}},
};

// What the catalogue says of one privilege on one table.
struct Verdict {
    enum class Kind { HELD, MISSING, UNKNOWN } kind = Kind::UNKNOWN;
    std::string detail;   // MISSING: the columns that lack it when only some do, else empty;
                          // UNKNOWN: why the catalogue cannot tell
};

Verdict held() { return Verdict{Verdict::Kind::HELD, ""}; }
Verdict missing(const std::string& columns = "") { return Verdict{Verdict::Kind::MISSING, columns}; }
Verdict unknown(const std::string& why) { return Verdict{Verdict::Kind::UNKNOWN, why}; }

// Why a catalogue query gave nothing to go by.
std::string unanswered(const CheckAnswer& answer, const char* catalogue) {
    if (answer.failed()) return format("%s could not be read: %s", catalogue, diagnostic_text(answer.diag).c_str());
    return format("%s gave no answer", catalogue);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// ---- MYSQL ---------------------------------------------------------------------------------

// INSERT and UPDATE from the privileges information_schema.COLUMNS lists for each column: the
// server's own reckoning for the session, which takes in global, schema, table and column
// grants and those of the enabled roles (the default role and the roles granted to it), as
// a run's session has them. columns: the columns the statement writes.
Verdict mysql_column_privilege(Connection& conn, CheckReport& report, const std::string& schema,
                               const std::string& table, const char* privilege, const std::string& columns) {
    std::string names;
    for (const std::string& name : column_names(columns))
        names += format("%s'%s'", names.empty() ? "" : ", ", sql_quote(conn, name).c_str());
    const std::string p = lower(privilege);
    std::vector<ColumnValue> row;
    const CheckAnswer answer = check_query(
        conn, report,
        format("SELECT COUNT(*), SUM(FIND_IN_SET('%s', PRIVILEGES) = 0), GROUP_CONCAT(CASE WHEN "
               "FIND_IN_SET('%s', PRIVILEGES) = 0 THEN COLUMN_NAME END ORDER BY ORDINAL_POSITION SEPARATOR ', ') "
               "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '%s' AND TABLE_NAME = '%s' AND COLUMN_NAME "
               "IN (%s)",
               p.c_str(), p.c_str(), sql_quote(conn, schema).c_str(), sql_quote(conn, table).c_str(), names.c_str()),
        {{ColumnType::LONG, 4}, {ColumnType::LONG, 4}, {ColumnType::TEXT, 512}}, row);
    if (answer.result.status != DbStatus::ROW) return unknown(unanswered(answer, "information_schema.COLUMNS"));
    if (row[0].is_null || row[0].number == 0)
        return unknown("information_schema.COLUMNS shows none of the columns it writes to the login");
    if (row[1].is_null || row[1].number == 0) return held();
    if (row[1].number == row[0].number) return missing();
    return missing(row[2].is_null ? std::string() : row[2].text);
}

// The grantees whose grants count for the session: the login and its enabled roles. Grantees
// read 'user'@'host', and 'role'@'' (MariaDB) or 'role'@'%' (MySQL).
std::string mysql_grantees(const Connection& conn, const PrivilegeSession& session) {
    return format("(GRANTEE = '%s'%s)", sql_quote(conn, session.grantee).c_str(),
                  session.enabled_roles.empty()
                      ? ""
                      : " OR SUBSTRING_INDEX(GRANTEE, '@', 1) IN (SELECT CONCAT('''', ROLE_NAME, '''') FROM "
                        "information_schema.ENABLED_ROLES)");
}

// DELETE, which has no column privilege, from the grants information_schema shows: global
// (USER_PRIVILEGES), schema (SCHEMA_PRIVILEGES, whose names may be LIKE patterns) and table
// (TABLE_PRIVILEGES), of the login and of its enabled roles. A login that may not read the
// mysql schema is shown its own grants alone: then a privilege the login lacks may still come
// with a role, and the catalogue cannot tell. Grants to PUBLIC are not looked for.
Verdict mysql_table_privilege(Connection& conn, CheckReport& report, const PrivilegeSession& session,
                              const std::string& schema, const std::string& table, const char* privilege) {
    if (session.grantee.empty() || session.grantee[0] != '\'')
        return unknown("the login's account (CURRENT_USER()) could not be read");
    const std::string grantees = mysql_grantees(conn, session);
    const std::string s = sql_quote(conn, schema), t = sql_quote(conn, table);
    std::vector<ColumnValue> row;
    const CheckAnswer answer = check_query(
        conn, report,
        format("SELECT COUNT(*) FROM (SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES UNION "
               "ALL SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES WHERE '%s' LIKE "
               "TABLE_SCHEMA UNION ALL SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.TABLE_PRIVILEGES WHERE "
               "TABLE_SCHEMA = '%s' AND TABLE_NAME = '%s') g WHERE PRIVILEGE_TYPE = '%s' AND %s",
               s.c_str(), s.c_str(), t.c_str(), privilege, grantees.c_str()),
        {{ColumnType::LONG, 4}}, row);
    if (answer.result.status != DbStatus::ROW || row[0].is_null)
        return unknown(unanswered(answer, "information_schema's grants"));
    if (row[0].number > 0) return held();
    if (!session.roles_known) return unknown("the login's enabled roles could not be read");
    if (!session.enabled_roles.empty() && !session.others_visible)
        return unknown(format("the grants of its role(s) %s are shown only to a login that may read the mysql schema",
                              session.enabled_roles.c_str()));
    return missing();
}

// Reads the account, the enabled roles and whether grants of others are shown.
void read_mysql_session(Connection& conn, CheckReport& report, PrivilegeSession& session) {
    std::vector<ColumnValue> row;
    CheckAnswer answer = check_query(conn, report, "SELECT CURRENT_USER()", {{ColumnType::TEXT, 400}}, row);
    if (answer.result.status == DbStatus::ROW && !row[0].is_null) {
        const size_t at = row[0].text.rfind('@');
        const std::string user = row[0].text.substr(0, at);
        const std::string host = at == std::string::npos ? std::string("%") : row[0].text.substr(at + 1);
        session.grantee = format("'%s'@'%s'", user.c_str(), host.c_str());
    }
    answer = check_query(conn, report,
                         "SELECT GROUP_CONCAT(ROLE_NAME ORDER BY ROLE_NAME SEPARATOR ', ') FROM "
                         "information_schema.ENABLED_ROLES WHERE ROLE_NAME IS NOT NULL",
                         {{ColumnType::TEXT, 512}}, row);
    if (answer.result.status == DbStatus::ROW) {
        session.roles_known = true;
        session.enabled_roles = row[0].is_null ? std::string() : row[0].text;
    } else if (answer.diag.native_error == 1109) {
        session.roles_known = true;   // no such table: a server without roles
    }
    if (!session.grantee.empty()) {
        answer = check_query(conn, report,
                             format("SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE GRANTEE <> '%s'",
                                    sql_quote(conn, session.grantee).c_str()),
                             {{ColumnType::LONG, 4}}, row);
        session.others_visible = answer.result.status == DbStatus::ROW && !row[0].is_null && row[0].number > 0;
    }
    if (!session.enabled_roles.empty())
        report_info(report, format("the login's session has the role(s) %s: their privileges count for a run",
                                   session.enabled_roles.c_str()));
    if (!session.roles_known) return;
    answer = check_query(conn, report,
                         "SELECT GROUP_CONCAT(DISTINCT ROLE_NAME ORDER BY ROLE_NAME SEPARATOR ', ') FROM "
                         "information_schema.APPLICABLE_ROLES WHERE ROLE_NAME NOT IN (SELECT ROLE_NAME FROM "
                         "information_schema.ENABLED_ROLES WHERE ROLE_NAME IS NOT NULL)",
                         {{ColumnType::TEXT, 512}}, row);
    if (answer.result.status == DbStatus::ROW && !row[0].is_null && !row[0].text.empty())
        report_info(report, format("the login holds the role(s) %s, which are not enabled when it connects (neither "
                                   "its default role nor granted to that): their privileges do not count for a run. "
                                   "Should a run need them: SET DEFAULT ROLE <role> FOR %s",
                                   row[0].text.c_str(), session.grantee.c_str()));
}

// ---- MSSQL ---------------------------------------------------------------------------------

// HAS_PERMS_BY_NAME: the server's reckoning for the session's user on the object, with its
// roles, schema and database grants and DENYs. NULL when the object is not found under the name.
Verdict mssql_privilege(Connection& conn, CheckReport& report, const std::string& schema, const std::string& table,
                        const char* privilege) {
    std::vector<ColumnValue> row;
    const CheckAnswer answer =
        check_query(conn, report,
                    format("SELECT HAS_PERMS_BY_NAME('%s.%s', 'OBJECT', '%s')", sql_quote(conn, schema).c_str(),
                           sql_quote(conn, table).c_str(), privilege),
                    {{ColumnType::LONG, 4}}, row);
    if (answer.result.status != DbStatus::ROW) return unknown(unanswered(answer, "HAS_PERMS_BY_NAME"));
    if (row[0].is_null)
        return unknown("HAS_PERMS_BY_NAME gave no answer (NULL: the table is not found under this name)");
    return row[0].number == 1 ? held() : missing();
}

// ---- ORACLE --------------------------------------------------------------------------------

// The session's system privilege (INSERT ANY TABLE ...), the table privilege granted to the
// user, to one of its enabled roles (SESSION_ROLES, nested roles included) or to PUBLIC, and
// the owner's own right. Unquoted names are stored in upper case.
Verdict oracle_privilege(Connection& conn, CheckReport& report, const std::string& schema, const std::string& table,
                         const char* privilege) {
    const std::string owner = sql_quote(conn, upper(schema)), name = sql_quote(conn, upper(table));
    const char* o = owner.c_str();
    const char* t = name.c_str();
    std::vector<ColumnValue> row;
    const CheckAnswer answer = check_query(
        conn, report,
        format("SELECT (SELECT COUNT(*) FROM SESSION_PRIVS WHERE PRIVILEGE = '%s ANY TABLE') + (SELECT COUNT(*) FROM "
               "USER_TAB_PRIVS WHERE GRANTEE = USER AND OWNER = '%s' AND TABLE_NAME = '%s' AND PRIVILEGE = '%s') + "
               "(SELECT COUNT(*) FROM ROLE_TAB_PRIVS WHERE ROLE IN (SELECT ROLE FROM SESSION_ROLES) AND OWNER = '%s' "
               "AND TABLE_NAME = '%s' AND PRIVILEGE = '%s' AND COLUMN_NAME IS NULL) + (SELECT COUNT(*) FROM "
               "ALL_TAB_PRIVS WHERE GRANTEE = 'PUBLIC' AND TABLE_SCHEMA = '%s' AND TABLE_NAME = '%s' AND PRIVILEGE = "
               "'%s') + (CASE WHEN USER = '%s' THEN 1 ELSE 0 END) FROM DUAL",
               privilege, o, t, privilege, o, t, privilege, o, t, privilege, o),
        {{ColumnType::LONG, 4}}, row);
    if (answer.result.status != DbStatus::ROW || row[0].is_null)
        return unknown(unanswered(answer, "the privilege views (SESSION_PRIVS, USER_TAB_PRIVS, ROLE_TAB_PRIVS)"));
    return row[0].number > 0 ? held() : missing();
}

// ---- shared --------------------------------------------------------------------------------

Verdict privilege_verdict(Connection& conn, CheckReport& report, const PrivilegeSession& session,
                          const std::string& schema, const std::string& table, const TableWrite& write,
                          bool has_optional) {
    switch (conn.system) {
        case DbSystem::MYSQL:
            if (*write.columns == '\0')
                return mysql_table_privilege(conn, report, session, schema, table, write.privilege);
            return mysql_column_privilege(
                conn, report, schema, table, write.privilege,
                has_optional && *write.optional != '\0' ? format("%s, %s", write.columns, write.optional)
                                                        : std::string(write.columns));
        case DbSystem::MSSQL:
            return mssql_privilege(conn, report, schema, table, write.privilege);
        case DbSystem::ORACLE:
            return oracle_privilege(conn, report, schema, table, write.privilege);
        case DbSystem::NONE:
            break;
    }
    return unknown("no dialect");
}

}  // namespace

const WrittenTable* writes_into(const std::string& table) {
    for (const WrittenTable& written : kWrittenTables)
        if (strcasecmp(written.table, table.c_str()) == 0) return &written;
    return nullptr;
}

std::string privileges_needed(const std::string& table) {
    std::string needed = "SELECT";
    if (const WrittenTable* written = writes_into(table))
        for (const TableWrite& write : written->writes) needed += format(", %s", write.privilege);
    return needed;
}

PrivilegeSession read_privilege_session(Connection& conn, CheckReport& report) {
    PrivilegeSession session;
    std::vector<ColumnValue> row;
    if (conn.system == DbSystem::MYSQL) {
        read_mysql_session(conn, report, session);
    } else if (conn.system == DbSystem::MSSQL) {
        if (check_query(conn, report, "SELECT USER_NAME()", {{ColumnType::TEXT, 129}}, row).result.status ==
                DbStatus::ROW &&
            !row[0].is_null)
            session.grantee = format("[%s]", row[0].text.c_str());
    } else if (conn.system == DbSystem::ORACLE) {
        if (check_query(conn, report, "SELECT USER FROM DUAL", {{ColumnType::TEXT, 129}}, row).result.status ==
                DbStatus::ROW &&
            !row[0].is_null)
            session.grantee = row[0].text;
    }
    if (session.grantee.empty()) session.grantee = conn.values.user;
    return session;
}

void check_table_privileges(Connection& conn, CheckReport& report, const PrivilegeSession& session,
                            const std::string& schema, const std::string& table, bool has_optional) {
    const WrittenTable* written = writes_into(table);
    if (written == nullptr) return;
    const std::string qualified = format("%s.%s", schema.c_str(), table.c_str());
    std::string granted;
    for (const TableWrite& write : written->writes) {
        const Verdict verdict = privilege_verdict(conn, report, session, schema, table, write, has_optional);
        if (report.connection_lost) return;
        const std::string grant =
            format("GRANT %s ON %s TO %s", write.privilege, qualified.c_str(), session.grantee.c_str());
        switch (verdict.kind) {
            case Verdict::Kind::HELD:
                granted += format("%s%s", granted.empty() ? "" : ", ", write.privilege);
                break;
            case Verdict::Kind::MISSING:
                report_problem(report, format("%s: the login may not %s%s%s there, as %s. Mend: %s", qualified.c_str(),
                                              write.privilege, verdict.detail.empty() ? "" : " its columns ",
                                              verdict.detail.c_str(), write.writers, grant.c_str()));
                break;
            case Verdict::Kind::UNKNOWN:
                report_warning(report, format("%s: whether the login may %s there, as %s, cannot be told: %s. See "
                                              "that it may, else: %s",
                                              qualified.c_str(), write.privilege, write.writers,
                                              verdict.detail.c_str(), grant.c_str()));
                break;
        }
    }
    if (!granted.empty()) report_ok(report, format("%s: the login may %s", qualified.c_str(), granted.c_str()));
}

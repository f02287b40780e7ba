// The privilege checks of quillrun-config check: on the test bed's server as a login of the
// test's own with the grants of each case (global, schema with a pattern, table, column, a
// default role and a role that is not enabled), and through the scripted driver for ORACLE and
// MSSQL, and for a MYSQL catalogue that cannot be read.
#include "tools/check_privileges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/connection.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"
#include "tools/check_installation.h"
#include "tools/check_report.h"

namespace {

// The account, in user@host form, that each test creates, grants to and connects as. Every Mend
// GRANT that a problem line proposes must end in exactly this text, which is what lets the first
// test run those GRANTs unchanged.
constexpr const char* kAccount = "'qr_check'@'127.0.0.1'";

// Keeps, in report order, each line whose first prefix.size() characters equal prefix. A line
// shorter than the prefix can never match.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// Puts a newline after every line. It is used only as a failure message, so a failed expectation
// prints the whole report.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Every write a run makes, as "<table>: the login may not <privilege> there", in the order
// check reports them: KORPUSDB, then the clients MANDANT1 and MANDANT2.
std::vector<std::string> every_write_missing() {
    // Three KORPUSDB writes plus five per client make 13 lines. That is the exact count a login
    // with no usable write grant must produce.
    std::vector<std::string> writes = {"KorpusDb.Kps402Zpk: the login may not INSERT there",
                                       "KORPUSDB.O2009BUCHPROT: the login may not INSERT there",
                                       "KORPUSDB.KPS500JOB: the login may not UPDATE there"};
    // The client is the outer loop and the write the inner one, so all MANDANT1 lines come before
    // the MANDANT2 lines. Tests compare against this list index by index, so the order is itself
    // checked.
    for (const char* schema : {"MANDANT1", "MANDANT2"})
        for (const char* write :
             {".KPS321BCH: the login may not INSERT there", ".KPS321BCH: the login may not UPDATE there",
              ".KPS321BCH: the login may not DELETE there", ".Kps327Tag: the login may not UPDATE there",
              ".KPS382BVF: the login may not INSERT there"})
            writes.push_back(schema + std::string(write));
    return writes;
}

// KORPUSDB and two clients listed in KPS112MND, MANDANT2 without the optional BchZpk, and a
// login qr_check that each test gives its grants.
class PrivilegeCheckTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body when the bed cannot be built, so no check
    // runs against a half-laid schema.
    void SetUp() override {
        ASSERT_TRUE(reset_korpusdb());
        ASSERT_TRUE(create_client_schema("MANDANT1"));
        ASSERT_TRUE(create_client_schema("MANDANT2", true));
        // Both rows are needed because the tests expect lines for both MANDANT1 and MANDANT2.
        query("INSERT INTO KORPUSDB.KPS112MND (MndLiz, MndNum, MndSch) VALUES (1, 1, 'MANDANT1'), (1, 2, 'MANDANT2');");
    }

    // The login anew, with nothing but the grants of sql.
    void create_login(const std::string& sql) {
        // The user and both roles are dropped before the user is created again, so no grant or
        // role from an earlier case in the same test carries over. The role cases use CREATE ROLE
        // without IF NOT EXISTS, which would fail if qr_booking or qr_cleanup still existed. sql
        // follows CREATE USER in the same script, so its grants name the new account.
        query(std::string("DROP USER IF EXISTS ") + kAccount +
              "; DROP ROLE IF EXISTS qr_booking; DROP ROLE IF EXISTS qr_cleanup; CREATE USER " + kAccount +
              " IDENTIFIED BY 'qr-check-pw'; " + sql);
    }

    // The installation checks as the login makes them.
    CheckReport check() {
        Connection conn;
        CheckReport report;
        report.out = nullptr;
        // EXPECT rather than ASSERT: a fatal gtest assertion cannot be used in a function that
        // returns a value. A failed connect is therefore recorded, and check_installation is still
        // called.
        EXPECT_EQ(connect_database(conn, "qr_check", "qr-check-pw", kTestbedDsn, "MYSQL"), 0);
        conn.configured_schema = "MANDANT1";
        check_installation(conn, report);
        return report;
    }
};

TEST_F(PrivilegeCheckTest, ASelectOnlyLoginLacksEveryWriteAndTheGrantsNamedMendIt) {
    create_login(std::string("GRANT SELECT ON KORPUSDB.* TO ") + kAccount + "; GRANT SELECT ON MANDANT1.* TO " +
                 kAccount + "; GRANT SELECT ON MANDANT2.* TO " + kAccount + ";");
    CheckReport report = check();
    // All four line kinds share a nine-character prefix width: "PROBLEM  ", "WARNING  ", "info
    // " and "ok       ". Picking by prefix therefore needs the exact spacing.
    const std::vector<std::string> problems = lines_starting(report.lines, "PROBLEM  ");
    const std::vector<std::string> expected = every_write_missing();
    // ASSERT is used because the loop below indexes expected by position in problems. Any count
    // other than 13 ends the test here and prints the report.
    ASSERT_EQ(problems.size(), expected.size()) << joined(report.lines);
    EXPECT_EQ(report.warnings, 0) << joined(report.lines);
    std::string grants;
    for (size_t i = 0; i < problems.size(); ++i) {
        // rfind from position 0 can only match at the start, so this is a starts-with test of the
        // full expected text.
        EXPECT_EQ(problems[i].rfind("PROBLEM  " + expected[i], 0), 0u) << problems[i];
        const size_t mend = problems[i].find("Mend: GRANT ");
        ASSERT_NE(mend, std::string::npos) << problems[i];
        // The line's last characters must be the account, so the GRANT after "Mend: " runs to the
        // end of the line and nothing follows its TO clause.
        EXPECT_EQ(problems[i].substr(problems[i].size() - std::string(kAccount).size()), kAccount) << problems[i];
        // mend + 6 skips the six characters of "Mend: " and keeps everything from GRANT to the end
        // of the line. Each statement gets ";\n", so all 13 run as one script.
        grants += problems[i].substr(mend + 6) + ";\n";
    }

    // The GRANT of each line, run as it stands, leaves nothing to report.
    query(grants);
    // check() builds a new connection after the GRANTs, so this second check reads the privileges
    // as they now stand.
    report = check();
    EXPECT_EQ(report.problems, 0) << joined(report.lines);
    EXPECT_EQ(report.warnings, 0) << joined(report.lines);
    // Three separate grants per client table must come back as a single ok line naming INSERT,
    // UPDATE and DELETE in that order.
    for (const char* schema : {"MANDANT1", "MANDANT2"})
        EXPECT_NE(std::find(report.lines.begin(), report.lines.end(),
                            std::string("ok       ") + schema + ".KPS321BCH: the login may INSERT, UPDATE, DELETE"),
                  report.lines.end())
            << joined(report.lines);
}

// All five cases run in one test on one login name. create_login rebuilds the login for each case,
// so each case sees only its own grants.
TEST_F(PrivilegeCheckTest, EveryRouteOfAGrantCountsAsARunMeetsIt) {
    // Every grant string ends in " TO <account>;", so the grants can be concatenated into one
    // script without separators.
    const std::string to = std::string(" TO ") + kAccount + ";";
    struct Case {
        const char* route;
        std::string grants;
        std::vector<std::string> problems;   // the start of each problem line, after "PROBLEM  "
        std::vector<std::string> warnings;   // a text each warning line contains, in order
        const char* info;                    // a text an info line contains; nullptr for none
    };
    // An empty problems or warnings list means none may appear. In the column case only two
    // problems remain: INSERT on O2009BUCHPROT still lacks BPRERG, and MANDANT1's KPS321BCH lacks
    // BchDat and BchZpk for UPDATE, while MANDANT2 passes with BchFkt alone. The case with a role
    // that is not enabled reuses every_write_missing, so a role holding ALL still leaves all 13
    // writes missing.
    const Case cases[] = {
        {"global", "GRANT SELECT, INSERT, UPDATE, DELETE ON *.*" + to, {}, {}, nullptr},
        {"schema, MANDANT_ a pattern matching both clients",
         "GRANT SELECT, INSERT, UPDATE ON KORPUSDB.*" + to +
             "GRANT SELECT, INSERT, UPDATE, DELETE ON `MANDANT_`.*" + to,
         {},
         {},
         nullptr},
        {"table and column: UPDATE of BchFkt alone suffices only without BchZpk",
         "GRANT SELECT ON KORPUSDB.*" + to + "GRANT INSERT ON KORPUSDB.Kps402Zpk" + to +
             "GRANT INSERT (BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRDTE, BPRFCD, BPRVAR) ON KORPUSDB.O2009BUCHPROT" + to +
             "GRANT UPDATE (JOBPRM) ON KORPUSDB.KPS500JOB" + to + "GRANT SELECT, INSERT, DELETE ON MANDANT1.*" + to +
             "GRANT SELECT, INSERT, DELETE ON MANDANT2.*" + to + "GRANT UPDATE (TagTgb) ON MANDANT1.Kps327Tag" + to +
             "GRANT UPDATE (TagTgb) ON MANDANT2.Kps327Tag" + to + "GRANT UPDATE (BchFkt) ON MANDANT1.KPS321BCH" + to +
             "GRANT UPDATE (BchFkt) ON MANDANT2.KPS321BCH" + to,
         {"KORPUSDB.O2009BUCHPROT: the login may not INSERT its columns BPRERG there",
          "MANDANT1.KPS321BCH: the login may not UPDATE its columns BchDat, BchZpk there"},
         {},
         nullptr},
        // The default role grants the writes, a role granted to it DELETE, which information_schema
        // does not show this login: a warning, never ok.
        {"default role and a role granted to it",
         "GRANT SELECT ON KORPUSDB.*" + to + "GRANT SELECT ON MANDANT1.*" + to + "GRANT SELECT ON MANDANT2.*" + to +
             "CREATE ROLE qr_booking; CREATE ROLE qr_cleanup; GRANT INSERT, UPDATE ON KORPUSDB.* TO qr_booking; "
             "GRANT INSERT, UPDATE ON MANDANT1.* TO qr_booking; GRANT INSERT, UPDATE ON MANDANT2.* TO qr_booking; "
             "GRANT DELETE ON MANDANT1.KPS321BCH TO qr_cleanup; GRANT DELETE ON MANDANT2.KPS321BCH TO qr_cleanup; "
             "GRANT qr_cleanup TO qr_booking; GRANT qr_booking" +
             to + "SET DEFAULT ROLE qr_booking FOR " + kAccount + ";",
         {},
         {"MANDANT1.KPS321BCH: whether the login may DELETE there",
          "MANDANT2.KPS321BCH: whether the login may DELETE there"},
         "the login's session has the role(s) qr_booking, qr_cleanup"},
        // A role that is not the default one is not enabled when a run connects.
        {"a role that is not enabled",
         "GRANT SELECT ON KORPUSDB.*" + to + "GRANT SELECT ON MANDANT1.*" + to + "GRANT SELECT ON MANDANT2.*" + to +
             "CREATE ROLE qr_booking; GRANT ALL ON *.* TO qr_booking; GRANT qr_booking" + to,
         every_write_missing(),
         {},
         "the login holds the role(s) qr_booking, which are not enabled when it connects"},
    };
    for (const Case& c : cases) {
        // All cases share this loop, so the route names the case in any failure message.
        SCOPED_TRACE(c.route);
        create_login(c.grants);
        const CheckReport report = check();
        const std::vector<std::string> problems = lines_starting(report.lines, "PROBLEM  ");
        const std::vector<std::string> warnings = lines_starting(report.lines, "WARNING  ");
        // This ASSERT guards the indexing of c.problems[i]. A count mismatch ends the whole test,
        // so the later cases are not run.
        ASSERT_EQ(problems.size(), c.problems.size()) << joined(report.lines);
        for (size_t i = 0; i < problems.size(); ++i)
            EXPECT_EQ(problems[i].rfind("PROBLEM  " + c.problems[i], 0), 0u) << problems[i];
        ASSERT_EQ(warnings.size(), c.warnings.size()) << joined(report.lines);
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].rfind("WARNING  " + c.warnings[i], 0), 0u) << warnings[i];
            // Besides its start, each warning must carry the reason it cannot be settled. In the
            // fourth case this is the DELETE held only through qr_cleanup.
            EXPECT_NE(warnings[i].find("shown only to a login that may read the mysql schema"), std::string::npos)
                << warnings[i];
        }
        // All info lines are joined and searched together, so the text may sit on any of them. A
        // nullptr skips this check; it does not require that no such text appears.
        if (c.info != nullptr) {
            EXPECT_NE(joined(lines_starting(report.lines, "info     ")).find(c.info), std::string::npos)
                << joined(report.lines);
        }
    }
}

// ORACLE and MSSQL through the scripted driver, and MYSQL whose catalogue will not answer: the
// statements sent, and the answers as scripted turned into ok, PROBLEM with the dialect's GRANT,
// or WARNING where the catalogue cannot tell.
TEST(ScriptedPrivilegeCheckTest, EachDialectAsksItsOwnCatalogue) {
    struct Case {
        const char* dialect;
        std::vector<std::string> script;
        std::string statement;               // one statement the check must send, exactly
        std::vector<std::string> lines;      // every line for MANDANT1.KPS321BCH, in order
    };
    // Answers are keyed by a piece of the statement's text. For ORACLE, INSERT ANY TABLE counts 1
    // (ok), UPDATE counts 0 (PROBLEM, with the GRANT naming BATCH from SELECT USER), and the
    // DELETE query fails (WARNING quoting state, code and message). The first MSSQL case gets NULL
    // for DELETE and brackets the grantee as [batch_user]. The second scripts no USER_NAME()
    // answer, so its GRANT names the connect login batch without brackets.
    const Case cases[] = {
        {"ORACLE",
         {script::when("SELECT USER FROM DUAL", script::rows({{"BATCH"}})),
          script::when("PRIVILEGE = 'INSERT ANY TABLE'", script::rows({{"1"}})),
          script::when("PRIVILEGE = 'UPDATE ANY TABLE'", script::rows({{"0"}})),
          script::when("PRIVILEGE = 'DELETE ANY TABLE'",
                       script::error("42000", 942, "ORA-00942: table or view does not exist"))},
         "SELECT (SELECT COUNT(*) FROM SESSION_PRIVS WHERE PRIVILEGE = 'DELETE ANY TABLE') + (SELECT COUNT(*) FROM "
         "USER_TAB_PRIVS WHERE GRANTEE = USER AND OWNER = 'MANDANT1' AND TABLE_NAME = 'KPS321BCH' AND PRIVILEGE = "
         "'DELETE') + (SELECT COUNT(*) FROM ROLE_TAB_PRIVS WHERE ROLE IN (SELECT ROLE FROM SESSION_ROLES) AND OWNER = "
         "'MANDANT1' AND TABLE_NAME = 'KPS321BCH' AND PRIVILEGE = 'DELETE' AND COLUMN_NAME IS NULL) + (SELECT "
         "COUNT(*) FROM ALL_TAB_PRIVS WHERE GRANTEE = 'PUBLIC' AND TABLE_SCHEMA = 'MANDANT1' AND TABLE_NAME = "
         "'KPS321BCH' AND PRIVILEGE = 'DELETE') + (CASE WHEN USER = 'MANDANT1' THEN 1 ELSE 0 END) FROM DUAL",
         {"PROBLEM  MANDANT1.KPS321BCH: the login may not UPDATE there, as day messages do when they cancel a booking. "
          "Mend: GRANT UPDATE ON MANDANT1.KPS321BCH TO BATCH",
          "WARNING  MANDANT1.KPS321BCH: whether the login may DELETE there, as day messages do when they remove a "
          "booking, cannot be told: the privilege views (SESSION_PRIVS, USER_TAB_PRIVS, ROLE_TAB_PRIVS) could not be "
          "read: [42000] 942 ORA-00942: table or view does not exist. See that it may, else: GRANT DELETE ON "
          "MANDANT1.KPS321BCH TO BATCH",
          "ok       MANDANT1.KPS321BCH: the login may INSERT"}},
        {"MSSQL",
         {script::when("SELECT USER_NAME()", script::rows({{"batch_user"}})),
          script::when("'INSERT')", script::rows({{"1"}})), script::when("'UPDATE')", script::rows({{"1"}})),
          script::when("'DELETE')", script::rows({{kScriptedNull}}))},
         "SELECT HAS_PERMS_BY_NAME('MANDANT1.KPS321BCH', 'OBJECT', 'DELETE')",
         {"WARNING  MANDANT1.KPS321BCH: whether the login may DELETE there, as day messages do when they remove a "
          "booking, cannot be told: HAS_PERMS_BY_NAME gave no answer (NULL: the table is not found under this name). "
          "See that it may, else: GRANT DELETE ON MANDANT1.KPS321BCH TO [batch_user]",
          "ok       MANDANT1.KPS321BCH: the login may INSERT, UPDATE"}},
        {"MSSQL",
         {script::when("'INSERT')", script::rows({{"0"}})), script::when("'UPDATE')", script::rows({{"1"}})),
          script::when("'DELETE')", script::rows({{"1"}}))},
         "SELECT USER_NAME()",
         {"PROBLEM  MANDANT1.KPS321BCH: the login may not INSERT there, as time bookings and cost-centre changes do "
          "(a run stops with 94 at the first one). Mend: GRANT INSERT ON MANDANT1.KPS321BCH TO batch",
          "ok       MANDANT1.KPS321BCH: the login may UPDATE, DELETE"}},
        // information_schema refused, the account unknown: nothing is taken as held.
        {"MYSQL",
         {script::when("information_schema", script::error("42000", 1142, "SELECT command denied")),
          script::when("CURRENT_USER()", script::error("42000", 1227, "Access denied"))},
         "SELECT COUNT(*), SUM(FIND_IN_SET('insert', PRIVILEGES) = 0), GROUP_CONCAT(CASE WHEN FIND_IN_SET('insert', "
         "PRIVILEGES) = 0 THEN COLUMN_NAME END ORDER BY ORDINAL_POSITION SEPARATOR ', ') FROM "
         "information_schema.COLUMNS WHERE TABLE_SCHEMA = 'MANDANT1' AND TABLE_NAME = 'KPS321BCH' AND COLUMN_NAME IN "
         "('BchPnr', 'BchVon', 'BchUhr', 'BchFkt', 'BchFcd', 'BchTxt', 'BchSta', 'BchDat', 'BchErf', 'BchTrm', "
         "'BchKst', 'BchZpk')",
         {"WARNING  MANDANT1.KPS321BCH: whether the login may INSERT there, as time bookings and cost-centre changes "
          "do (a run stops with 94 at the first one), cannot be told: information_schema.COLUMNS could not be read: "
          "[42000] 1142 SELECT command denied. See that it may, else: GRANT INSERT ON MANDANT1.KPS321BCH TO batch",
          "WARNING  MANDANT1.KPS321BCH: whether the login may UPDATE there, as day messages do when they cancel a "
          "booking, cannot be told: information_schema.COLUMNS could not be read: [42000] 1142 SELECT command "
          "denied. See that it may, else: GRANT UPDATE ON MANDANT1.KPS321BCH TO batch",
          "WARNING  MANDANT1.KPS321BCH: whether the login may DELETE there, as day messages do when they remove a "
          "booking, cannot be told: the login's account (CURRENT_USER()) could not be read. See that it may, else: "
          "GRANT DELETE ON MANDANT1.KPS321BCH TO batch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.statement);
        // A fresh driver per case keeps each case's scripted answers and recorded statements out
        // of the next case.
        ScriptedDriver driver;
        for (const std::string& line : c.script) driver.add(line);
        Connection conn;
        ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, c.dialect), 0);
        CheckReport report;
        report.out = nullptr;
        // The session is read once, before the table check that receives it. Because report.lines
        // is compared whole below, reading the session must add no line for these scripts.
        const PrivilegeSession session = read_privilege_session(conn, report);
        check_table_privileges(conn, report, session, "MANDANT1", "KPS321BCH", true);
        // The list is compared whole. For the one table, problems and warnings come first, then a
        // single ok line for all writes held; the MYSQL case has no ok line because nothing is
        // held.
        EXPECT_EQ(report.lines, c.lines);
        const std::vector<std::string> sent = driver.statements();
        // The statement must appear among those sent, character for character, not merely as part
        // of one.
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.statement), sent.end()) << joined(sent);
    }
}

}  // namespace

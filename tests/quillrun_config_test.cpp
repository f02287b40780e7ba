// The companion tool run as a child process against a database: `check` on the test bed's
// server and through the scripted driver, and a damaged file whose password no command shows
// (the tool's work on files alone is in unit/quillrun_config_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "support/config_tool.h"
#include "support/mariadb.h"
#include "support/own_server.h"
#include "support/program.h"
#include "support/scripted_driver.h"

namespace {

// `check` connects exactly as the program does: with the test bed's values it connects; with
// a wrong password it shows the driver's diagnostic; the password never appears.
TEST_F(QuillrunConfigTest, CheckConnectsToTheRealServerAndNeverShowsThePassword) {
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    set("LOGIN", "quillrun\n");
    set("PASS", "quillrun-test\n");
    set("DB_SYSTEM", "MYSQL\n");
    set("DATABASE", "quillrun_mysql\n");
    set("SCHEMA", "MANDANT1\n");
    ToolResult r = run({"check", config_});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Dialect:        MYSQL\nData source:    quillrun_mysql\nInitial schema: MANDANT1\n"
                          "Result:         connected\n",
                          0),
              0u)
        << r.out;

    set("PASS", "wrong-Secret-99\n");
    r = run({"check", config_});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE((r.out + r.err).find("1045"), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("wrong-Secret-99"), std::string::npos);
    EXPECT_EQ((r.out + r.err).find("quillrun-test"), std::string::npos);
}

// A PASS record numbered 0 in front of the tool's records answers every lookup: neither show
// nor check prints the password in any field.
TEST_F(QuillrunConfigTest, ADamagedFileNeverShowsThePassword) {
    set("PASS", "Sup3rSecret\n");
    set("DB_SYSTEM", "MYSQL\n");
    const std::string tool_records = read_file(config_);
    const std::string pass_record = tool_records.substr(0, tool_records.find("\n", tool_records.find("PASS")) + 1);
    std::string front = pass_record;
    front.replace(front.find("\n") + 1, 1, "0");  // the record's number becomes 0
    std::ofstream(config_, std::ios::binary | std::ios::trunc) << front + tool_records;
    for (const char* command : {"show", "check"}) {
        const ToolResult r = run({command, config_});
        EXPECT_EQ((r.out + r.err).find("Sup3rSecret"), std::string::npos) << command << "\n" << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("Sup3rSecre"), std::string::npos) << command;
    }
}

}  // namespace

namespace {

// Lines of the check's output that begin with prefix ("PROBLEM  ", "info     ", ...).
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// The tables of a client schema as the check names them; each must be looked at in every schema.
const char* const kClientTables[] = {"Kps310Bsv", "Kps131Fcd", "Kps131FcdUeb", "Kps311Zuo", "Kps329Ztg",
                                     "Kps140Azv", "KPS321BCH", "Kps327Tag", "KPS382BVF"};

class QuillrunConfigCheckTest : public QuillrunConfigTest {
protected:
    void write_values(const std::string& dialect, const std::string& data_source) {
        set("LOGIN", dialect == "MYSQL" ? std::string(kTestbedUser) + "\n" : "batch\n");
        set("PASS", dialect == "MYSQL" ? std::string(kTestbedPassword) + "\n" : "pw\n");
        set("DB_SYSTEM", dialect + "\n");
        set("DATABASE", data_source + "\n");
        set("SCHEMA", "MANDANT1\n");
    }

    // KORPUSDB and two clients listed in KPS112MND: MANDANT1 (the configured one) and MANDANT2,
    // whose booking table lacks the optional BchZpk.
    void lay_out_healthy_installation() {
        ASSERT_TRUE(reset_korpusdb());
        ASSERT_TRUE(create_client_schema("MANDANT1"));
        ASSERT_TRUE(create_client_schema("MANDANT2", true));
        query("INSERT INTO KORPUSDB.KPS112MND (MndLiz, MndNum, MndSch) VALUES (1, 1, 'MANDANT1'), (1, 2, 'MANDANT2');");
    }
};

// A healthy installation: every check ok, the listed client schema checked as well as the
// configured one, BchZpk reported either way as information; a configuration file that others
// may read is a warning that leaves the exit status alone.
TEST_F(QuillrunConfigCheckTest, AHealthyInstallationPassesEveryCheck) {
    lay_out_healthy_installation();
    write_values("MYSQL", kTestbedDsn);

    ToolResult r = run({"check", config_});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(lines_starting(r.out, "PROBLEM").empty()) << r.out;
    EXPECT_TRUE(lines_starting(r.out, "WARNING").empty()) << r.out;
    EXPECT_NE(r.out.find("ok       the server runs with lower_case_table_names=1"), std::string::npos) << r.out;
    for (const char* schema : {"MANDANT1", "MANDANT2"})
        for (const char* table : kClientTables)
            EXPECT_NE(r.out.find(std::string("ok       ") + schema + "." + table + ": "), std::string::npos)
                << schema << "." << table << "\n" << r.out;
    EXPECT_NE(r.out.find("ok       KorpusDb.Kps402Zpk: "), std::string::npos) << r.out;
    EXPECT_EQ(lines_starting(r.out, "info"),
              (std::vector<std::string>{
                  "info     MANDANT1.KPS321BCH has the optional column BchZpk: bookings record their local time of "
                  "writing",
                  "info     MANDANT2.KPS321BCH has no column BchZpk (optional): bookings are written without it"}));
    EXPECT_NE(r.out.find("Checked:        0 problem(s), 0 warning(s)\n"), std::string::npos) << r.out;

    for (mode_t mode : {0640, 0604, 0620}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(config_.c_str(), mode), 0);
        r = run({"check", config_});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        const std::vector<std::string> warnings = lines_starting(r.out, "WARNING");
        ASSERT_EQ(warnings.size(), 1u) << r.out;
        EXPECT_NE(warnings[0].find("can be read or written by others than its owner"), std::string::npos);
        EXPECT_NE(warnings[0].find("chmod 600 " + config_), std::string::npos);
    }
}

// Each broken installation gives exactly one problem line, naming the table (and the missing
// columns), and exit status 3.
TEST_F(QuillrunConfigCheckTest, AMissingTableOrColumnIsAProblem) {
    write_values("MYSQL", kTestbedDsn);
    struct Case {
        const char* damage;
        const char* problem;   // the start of the problem line
        const char* mend;      // the end of the problem line
    };
    const Case cases[] = {
        {"DROP TABLE MANDANT2.Kps131FcdUeb;", "PROBLEM  MANDANT2.Kps131FcdUeb cannot be read: [42S02] 1146 ",
         "or grant the login SELECT on it"},
        // A table the run writes needs more than SELECT.
        {"DROP TABLE KORPUSDB.KPS500JOB;", "PROBLEM  KORPUSDB.KPS500JOB cannot be read: [42S02] 1146 ",
         "or grant the login SELECT, UPDATE on it (what a run does there)"},
        {"ALTER TABLE KORPUSDB.Kps402Zpk DROP COLUMN ZpkZko;",
         "PROBLEM  KorpusDb.Kps402Zpk: column(s) ZpkZko missing or not readable: [42S22] 1054 ",
         "or grant the login SELECT on them"},
        {"ALTER TABLE MANDANT1.Kps321Bch DROP COLUMN BchKst, DROP COLUMN BchErf;",
         "PROBLEM  MANDANT1.KPS321BCH: column(s) BchErf, BchKst missing or not readable: [42S22] 1054 ",
         "or grant the login SELECT on them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        lay_out_healthy_installation();
        query(c.damage);
        const ToolResult r = run({"check", config_});
        EXPECT_EQ(r.exit_code, 3) << r.out;
        const std::vector<std::string> problems = lines_starting(r.out, "PROBLEM");
        ASSERT_EQ(problems.size(), 1u) << r.out;
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
        EXPECT_NE(problems[0].find("Mend: "), std::string::npos) << problems[0];
        EXPECT_EQ(problems[0].substr(problems[0].size() - std::strlen(c.mend)), c.mend) << problems[0];
        EXPECT_NE(r.out.find("Checked:        1 problem(s)"), std::string::npos) << r.out;
    }
}

// A server that tells table names apart by letter case makes every run stop with 94: check
// says so, on a private server started with lower_case_table_names=0.
TEST_F(QuillrunConfigCheckTest, AServerWithCaseSensitiveTableNamesIsAProblem) {
    OwnServer server("lcn0-testbed", 0);
    ASSERT_TRUE(server.start());
    server.lay_out({"MANDANT1"});
    write_values("MYSQL", kTestbedDsn);

    const ToolResult r = run({"check", config_}, "", server.odbc_environment());
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("PROBLEM  the server runs with lower_case_table_names=0: the statements spell the same "
                         "table in different letter cases"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Mend: run the server with lower_case_table_names=1"), std::string::npos) << r.out;
}

// Through the scripted driver: SQL Server's collation decides by the comparison's answer; a
// missing table is reported with the dialect's own error; Oracle has no letter-case check, and
// the client schemas listed in KPS112MND are checked too.
TEST_F(QuillrunConfigCheckTest, OtherDialectsThroughTheScriptedDriver) {
    struct Case {
        const char* dialect;
        std::vector<std::string> script;
        int exit_code;
        std::vector<std::string> problems;   // the start of each problem line
    };
    const Case cases[] = {
        {"MSSQL", {script::when("DATABASEPROPERTYEX", script::rows({{"1", "Latin1_General_CI_AS"}}))}, 0, {}},
        {"MSSQL",
         {script::when("DATABASEPROPERTYEX", script::rows({{"0", "Latin1_General_CS_AS"}}))},
         3,
         {"PROBLEM  the database's collation Latin1_General_CS_AS is case-sensitive"}},
        {"MSSQL",
         {script::when("DATABASEPROPERTYEX", script::rows({{"1", "Latin1_General_CI_AS"}})),
          script::when("FROM MANDANT1.Kps311Zuo", script::error("42S02", 208, "Invalid object name 'MANDANT1.Kps311Zuo'."))},
         3,
         {"PROBLEM  MANDANT1.Kps311Zuo cannot be read: [42S02] 208 Invalid object name 'MANDANT1.Kps311Zuo'."}},
        {"ORACLE",
         {script::when("FROM KORPUSDB.KPS110LIZ", script::error("42S02", 942, "ORA-00942: table or view does not exist")),
          script::when("SELECT BchZpk", script::error("42S22", 904, "ORA-00904: \"BCHZPK\": invalid identifier"))},
         3,
         {"PROBLEM  KORPUSDB.KPS110LIZ cannot be read: [42S02] 942 ORA-00942: table or view does not exist"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + (c.script.empty() ? "" : c.script.back()));
        ScriptedDriver driver;
        // KPS112MND lists MANDANT2 besides the configured MANDANT1.
        driver.add(script::when("SELECT MIN(MndSch) FROM KORPUSDB.KPS112MND WHERE", script::rows({{kScriptedNull}})));
        driver.add(script::when("SELECT MIN(MndSch) FROM KORPUSDB.KPS112MND", script::rows({{"MANDANT2"}})));
        for (const std::string& line : c.script) driver.add(line);
        write_values(c.dialect, kScriptedDsn);
        ASSERT_EQ(chmod(config_.c_str(), 0600), 0);

        const ToolResult r = run({"check", config_});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        const std::vector<std::string> problems = lines_starting(r.out, "PROBLEM");
        ASSERT_EQ(problems.size(), c.problems.size()) << r.out;
        for (size_t i = 0; i < problems.size(); ++i) EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << problems[i];

        const std::vector<std::string> sent = driver.statements();
        auto was_sent = [&](const std::string& text) { return std::find(sent.begin(), sent.end(), text) != sent.end(); };
        EXPECT_TRUE(was_sent("SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchTxt, BchSta, BchDat, BchErf, BchTrm, "
                             "BchKst FROM MANDANT2.KPS321BCH WHERE 1=0"));
        EXPECT_TRUE(was_sent("SELECT MIN(MndSch) FROM KORPUSDB.KPS112MND WHERE MndSch > 'MANDANT2'"));
        const bool letter_case_asked = std::any_of(sent.begin(), sent.end(), [](const std::string& text) {
            return text.find("DATABASEPROPERTYEX") != std::string::npos || text.find("@@") != std::string::npos;
        });
        EXPECT_EQ(letter_case_asked, std::string(c.dialect) == "MSSQL");
        if (std::string(c.dialect) == "ORACLE") {
            EXPECT_NE(r.out.find("info     MANDANT1.KPS321BCH has no column BchZpk (optional)"), std::string::npos)
                << r.out;
        }
    }
}

}  // namespace

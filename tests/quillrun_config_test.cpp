// The companion tool run as a child process: what `set` writes must be what the program's
// own lookup reads back; `show` never reveals the password; refused values change nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "support/mariadb.h"
#include "support/own_server.h"
#include "support/scripted_driver.h"

namespace {

struct ToolResult {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class QuillrunConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "quillrun_config_tool_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        config_ = dir_ + "/quillrun.cfg";
    }
    void TearDown() override {
        for (const char* name : {"/quillrun.cfg", "/stdin", "/stdout", "/stderr"}) std::remove((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }

    // Runs the tool with args; input is its standard input (a file, so not a terminal); env is
    // added to its environment.
    ToolResult run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::map<std::string, std::string>& env = {}) {
        const std::string in_path = dir_ + "/stdin", out_path = dir_ + "/stdout", err_path = dir_ + "/stderr";
        std::ofstream(in_path, std::ios::binary | std::ios::trunc) << input;
        ToolResult result;
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(in_path.c_str(), O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            std::string tool = QUILLRUN_CONFIG_TOOL;
            argv.push_back(tool.data());
            std::vector<std::string> copies = args;
            for (std::string& arg : copies) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        result.out = slurp(out_path);
        result.err = slurp(err_path);
        return result;
    }

    // Sets key to the line given on standard input and expects success.
    void set(const std::string& key, const std::string& line) {
        const ToolResult r = run({"set", config_, key}, line);
        ASSERT_EQ(r.exit_code, 0) << key << ": " << r.err;
    }

    std::string lookup(const std::string& key) { return read_config_value("", key, 0, config_); }

    std::string dir_;
    std::string config_;
};

TEST_F(QuillrunConfigTest, SetWritesWhatTheProgramReadsBack) {
    set("SCHEMA", "PZE_01\n");
    set("PASS", "p;ss w\xF6rd 23 chars long\r\n");   // exactly 23 characters, CR LF removed
    set("DB_SYSTEM", "MSSQL");                        // no line end at all
    set("LOGIN", "zeit_user\n");
    set("DATABASE", "QR_DSN\nsecond line is ignored\n");

    EXPECT_EQ(lookup("LOGIN"), "zeit_user");
    EXPECT_EQ(lookup("PASS"), "p;ss w\xF6rd 23 chars long");
    EXPECT_EQ(lookup("DB_SYSTEM"), "MSSQL");
    EXPECT_EQ(lookup("DATABASE"), "QR_DSN");
    EXPECT_EQ(lookup("SCHEMA"), "PZE_01.");  // the program drops the last character

    // Records in a fixed order, each under a non-empty section, numbered from 1.
    std::istringstream lines(slurp(config_));
    const char* const keys[] = {"LOGIN", "PASS", "DB_SYSTEM", "DATABASE", "SCHEMA"};
    std::string header, entry;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(std::getline(lines, header) && std::getline(lines, entry));
        EXPECT_EQ(header, ";QUILLRUN;");
        const std::string prefix = std::to_string(i + 1) + ";" + keys[i] + ";";
        EXPECT_EQ(entry.compare(0, prefix.size(), prefix), 0) << entry;
        EXPECT_EQ(entry.find_first_not_of("0123456789ABCDEF", prefix.size()), std::string::npos) << entry;
    }
    EXPECT_FALSE(std::getline(lines, header));

    struct stat info {};
    ASSERT_EQ(stat(config_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(QuillrunConfigTest, SettingAKeyAgainReplacesItsRecordAndKeepsOthers) {
    // A hand-written file: an unknown key, and two LOGIN records in the program's format.
    std::ofstream(config_) << ";QUILLRUN;\n4;LOGIN;" << "0011223344556677" << "\n"
                           << ";OWN;\n8;CUSTOM;ABCDEF\n"
                           << ";QUILLRUN;\n9;LOGIN;" << "8899AABBCCDDEEFF" << "\n";
    ASSERT_EQ(chmod(config_.c_str(), 0644), 0);
    set("PASS", "one\n");
    set("LOGIN", "first\n");
    set("LOGIN", "second\n");

    const std::string content = slurp(config_);
    size_t login_records = 0;
    for (size_t at = content.find(";LOGIN;"); at != std::string::npos; at = content.find(";LOGIN;", at + 1))
        ++login_records;
    EXPECT_EQ(login_records, 1u) << content;
    EXPECT_EQ(lookup("LOGIN"), "second");
    EXPECT_EQ(lookup("PASS"), "one");
    // Known keys first and renumbered; the unknown record kept as it stood, after them.
    EXPECT_EQ(content.compare(0, 19, ";QUILLRUN;\n1;LOGIN;"), 0) << content;
    EXPECT_NE(content.find("\n;QUILLRUN;\n2;PASS;"), std::string::npos) << content;
    EXPECT_NE(content.find(";OWN;\n8;CUSTOM;ABCDEF\n"), std::string::npos) << content;
    EXPECT_GT(content.find(";OWN;"), content.find(";PASS;"));
    // A file others could read is rewritten for its owner alone, as a new file is.
    struct stat info {};
    ASSERT_EQ(stat(config_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(QuillrunConfigTest, RefusedValuesLeaveTheFileAlone) {
    set("LOGIN", "keep\n");
    const std::string before = slurp(config_);
    struct Case {
        const char* key;
        std::string input;
        int exit_code;
    };
    const Case cases[] = {
        {"USER", "x\n", 2},
        {"login", "x\n", 2},
        {"DB_SYSTEM", "mysql\n", 1},
        {"DB_SYSTEM", "POSTGRES\n", 1},
        {"LOGIN", std::string(24, 'u') + "\n", 1},
        {"PASS", std::string(24, 'p') + "\n", 1},
        {"DATABASE", "\n", 1},
        {"SCHEMA", std::string(21, 'S') + "\n", 1},
        {"SCHEMA", "PZE.\n", 1},
        {"SCHEMA", "1PZE\n", 1},
        {"LOGIN", "", 1},  // no line at all on standard input
        {"LOGIN", std::string("nul\0byte\n", 9), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.input);
        const ToolResult r = run({"set", config_, c.key}, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(slurp(config_), before);
    }
}

TEST_F(QuillrunConfigTest, ShowMasksThePasswordAndShowsTheSchemaInUse) {
    set("LOGIN", "zeit_user\n");
    set("PASS", "Sup3rSecret\n");
    set("DB_SYSTEM", "ORACLE\n");
    set("DATABASE", "QR_DSN\n");
    set("SCHEMA", "PZE\n");

    const ToolResult r = run({"show", config_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("Sup3rSecret"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS       ********\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LOGIN      zeit_user\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DB_SYSTEM  ORACLE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DATABASE   QR_DSN\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SCHEMA     PZE\n"), std::string::npos) << r.out;
}

TEST_F(QuillrunConfigTest, UsageErrors) {
    const std::vector<std::vector<std::string>> calls = {
        {}, {"set", config_}, {"show"}, {"check", config_, "extra"}, {"encrypt", config_},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
        const ToolResult r = run(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
    const ToolResult help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("followed by one '.'"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("permissions are the real protection"), std::string::npos) << help.out;

    const ToolResult version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("quillrun-config ") + QUILLRUN_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const ToolResult missing = run({"show", dir_ + "/absent.cfg"});
    EXPECT_EQ(missing.exit_code, 1);
}

}  // namespace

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
    const std::string tool_records = slurp(config_);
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
    };
    const Case cases[] = {
        {"DROP TABLE MANDANT2.Kps131FcdUeb;", "PROBLEM  MANDANT2.Kps131FcdUeb cannot be read: [42S02] 1146 "},
        {"DROP TABLE KORPUSDB.KPS500JOB;", "PROBLEM  KORPUSDB.KPS500JOB cannot be read: [42S02] 1146 "},
        {"ALTER TABLE KORPUSDB.Kps402Zpk DROP COLUMN ZpkZko;",
         "PROBLEM  KorpusDb.Kps402Zpk: column(s) ZpkZko missing or not readable: [42S22] 1054 "},
        {"ALTER TABLE MANDANT1.Kps321Bch DROP COLUMN BchKst, DROP COLUMN BchErf;",
         "PROBLEM  MANDANT1.KPS321BCH: column(s) BchErf, BchKst missing or not readable: [42S22] 1054 "},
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

// The companion tool run as a child process on files alone, no database: what `set` writes must
// be what the program's own lookup reads back; `show` never reveals the password; refused
// values change nothing; usage, --help and --version.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "support/config_tool.h"
#include "support/process.h"
#include "support/program.h"

namespace {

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
    std::istringstream lines(read_file(config_));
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

    std::string rights;
    EXPECT_FALSE(file_open_to_others(config_, rights)) << "its owner's alone, not " << rights;
}

TEST_F(QuillrunConfigTest, SettingAKeyAgainReplacesItsRecordAndKeepsOthers) {
    // A hand-written file: an unknown key, and two LOGIN records in the program's format.
    std::ofstream(config_, std::ios::binary) << ";QUILLRUN;\n4;LOGIN;" << "0011223344556677" << "\n"
                           << ";OWN;\n8;CUSTOM;ABCDEF\n"
                           << ";QUILLRUN;\n9;LOGIN;" << "8899AABBCCDDEEFF" << "\n";
    ASSERT_TRUE(open_file_to_everyone(config_, false));
    std::string rights;
    ASSERT_TRUE(file_open_to_others(config_, rights));
    set("PASS", "one\n");
    set("LOGIN", "first\n");
    set("LOGIN", "second\n");

    const std::string content = read_file(config_);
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
    EXPECT_FALSE(file_open_to_others(config_, rights)) << rights;
}

TEST_F(QuillrunConfigTest, RefusedValuesLeaveTheFileAlone) {
    set("LOGIN", "keep\n");
    const std::string before = read_file(config_);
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
        EXPECT_EQ(read_file(config_), before);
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
    EXPECT_NE(help.out.find("Without --workdir no directory is checked."), std::string::npos) << help.out;

    const ToolResult version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("quillrun-config ") + QUILLRUN_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const ToolResult missing = run({"show", dir_ + "/absent.cfg"});
    EXPECT_EQ(missing.exit_code, 1);
}

// The working directory is looked at only when --workdir names it, and also when the
// connection fails.
TEST_F(QuillrunConfigTest, TheWorkingDirectoryIsCheckedOnlyWhenGiven) {
    set("DB_SYSTEM", "MYSQL\n");
    set("DATABASE", "nosuchdsn\n");
    const std::map<std::string, std::string> env = {{"ODBCSYSINI", dir_}, {"ODBCINI", dir_ + "/odbc.ini"}};
    ToolResult r = run({"check", config_}, "", env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("transfer-log directory"), std::string::npos) << r.out;

    r = run({"check", "--workdir", dir_, config_}, "", env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("\nPROBLEM  the transfer-log directory "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" of a run started in " + dir_ + " does not exist"), std::string::npos) << r.out;
}

}  // namespace

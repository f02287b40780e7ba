// The program's outer frame as the calling script sees it, for runs that end before a
// database is reached: the command line, --help and --version, unusable source and target
// files (a directory among them), and connection values refused before any driver is loaded.
// The program runs as a child process in a sandbox.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/platform.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/program.h"

namespace {

TEST(ProgramEntry, TooFewArgumentsPrintParameterfehlerAndExit255) {
    // Only --help or --version alone is an option; anything else short of three names is not.
    const std::vector<std::vector<std::string>> calls = {
        {}, {"a.cfg"}, {"a.cfg", "in.txt"}, {"--help", "in.txt"}, {"--version", "in.txt"},
        {"-h"}, {"--HELP"}, {"-V"}, {"--version="}, {"help"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0] + " ... " + std::to_string(args.size()));
        Sandbox box;
        ProgramResult r = box.run(args);
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(r.console, "Parameterfehler");
        EXPECT_EQ(box.log(), "");
        EXPECT_FALSE(file_exists(box.path("in.txt")));
    }
}

TEST(ProgramEntry, HelpAndVersionPrintOnStandardOutputAndExit0) {
    Sandbox box;
    ProgramResult help = box.run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.console.rfind("usage: quillrun CONFIG SOURCE TARGET [/D]\n", 0), 0u) << help.console;
    // Every exit code a calling script can meet, and where the log goes.
    for (const char* code : {"\n  0 ", "\n  91 ", "\n  92 ", "\n  93 ", "\n  94 ", "\n  95 ", "\n  96 ", "\n  255 "})
        EXPECT_NE(help.console.find(code), std::string::npos) << code;
    // The log's path as the system spells it.
    EXPECT_NE(help.console.find(" " + installation_paths().transfer_log + ", "), std::string::npos);
    EXPECT_EQ(help.console.find("Parameterfehler\n"), std::string::npos);

    ProgramResult version = box.run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.console, std::string("quillrun ") + QUILLRUN_VERSION + "\n");
    // The project version of the build: major.minor.patch.
    const std::string number = QUILLRUN_VERSION;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;

    EXPECT_EQ(box.log(), "");
}

TEST(ProgramEntry, FileFailuresGiveTheirCodesWithoutTouchingTheLog) {
    struct Case {
        const char* name;
        bool source_exists;
        const char* target;
        const char* flag;
        int exit_code;
        const char* console;
    };
    const Case cases[] = {
        {"missing source, quiet", false, "out.txt", "", 91, ""},
        {"missing source, /d", false, "out.txt", "/d", 91, "Quelldatei auf Server nicht gefunden\n"},
        {"target not creatable", true, "no/such/dir/out.txt", "/D", 92, "Zieldatei kann nicht erzeugt werden\n"},
        {"both unusable", false, "no/such/dir/out.txt", "/D", 92,
         "Quelldatei auf Server nicht gefunden\nZieldatei kann nicht erzeugt werden\n"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        if (c.source_exists) box.write_file("in.txt", "");
        std::vector<std::string> args = {"missing.cfg", "in.txt", c.target};
        if (*c.flag) args.push_back(c.flag);
        ProgramResult r = box.run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(r.console, c.console) << c.name;
        EXPECT_EQ(box.log(), "") << c.name;
        if (std::string(c.target) == "out.txt") {
            EXPECT_TRUE(file_exists(box.path("out.txt"))) << c.name << ": the target is created all the same";
            EXPECT_EQ(box.read("out.txt"), "") << c.name;
        }
    }
}

TEST(ProgramEntry, ConnectionFailuresExit93WithTheirTexts) {
    struct Case {
        const char* name;
        const char* dialect;
        const char* schema;
        const char* console;
    };
    const Case cases[] = {
        {"dialect in lower case", "mysql", "MANDANT1",
         "DBSystem: mysql\nDatenbankverbindung fehlgeschlagen, Fehler: -1\nUser: demo\nPwd:  ******* \n"
         "Database: nowhere\nSchema: MANDANT1 \nDbSystem: mysql \n"},
        {"schema that is no plain name", "MYSQL", "MAN'D",
         "Datenbankverbindung fehlgeschlagen, Fehler: -1\nUser: demo\nPwd:  ******* \n"
         "Database: nowhere\nSchema: MAN'D \nDbSystem: MYSQL \n"},
        {"schema longer than 20 characters", "MYSQL", "ABCDEFGHIJKLMNOPQRSTU",
         "Datenbankverbindung fehlgeschlagen, Fehler: -1\nUser: demo\nPwd:  ******* \n"
         "Database: nowhere\nSchema: ABCDEFGHIJKLMNOPQRSTU. \nDbSystem: MYSQL \n"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write_config("q.cfg", "demo", "s3cret-Pa55", c.dialect, "nowhere", c.schema);
        box.write_file("in.txt", "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n");
        ProgramResult r = box.run({"q.cfg", "in.txt", "out.txt"});
        EXPECT_EQ(r.exit_code, 93) << c.name;
        EXPECT_EQ(r.console, c.console) << c.name;
        EXPECT_EQ(r.console.find("s3cret"), std::string::npos) << c.name;
        EXPECT_EQ(box.log(), "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n") << c.name;
        EXPECT_EQ(box.read("out.txt"), "") << c.name;
    }
}

TEST(ProgramEntry, MissingConfigurationLeavesEveryValueEmpty) {
    Sandbox box;
    box.write_file("in.txt", "");
    ProgramResult r = box.run({"missing.cfg", "in.txt", "out.txt"});
    EXPECT_EQ(r.exit_code, 93);
    EXPECT_EQ(r.console,
              "Konfigurationsdatei missing.cfg: nicht gefunden\n"
              "DBSystem: \nDatenbankverbindung fehlgeschlagen, Fehler: -1\nUser: \nPwd:  ******* \nDatabase: \n"
              "Schema:  \nDbSystem:  \n");
}

TEST(Fault, TargetPathThatNamesADirectoryEndsWith92) {
    Sandbox box;
    box.write_file("source.txt", booking_line({{0, "4711"}, {2, "20240115"}, {3, "070000"}, {5, "T01"}, {6, "1"},
                                               {7, "001"}, {10, "1"}, {15, "40p"}}));
    ASSERT_TRUE(make_directories(box.path("target.txt")));
    ProgramResult r = box.run({"missing.cfg", "source.txt", "target.txt", "/D"});
    EXPECT_EQ(r.exit_code, 92);
    EXPECT_EQ(r.console, "Zieldatei kann nicht erzeugt werden\n");
    EXPECT_EQ(box.log(), "");
}

// A directory opens for reading on this platform, but no line can be read from it: it is a
// source that cannot be opened, not an empty one that went through.
TEST(Fault, SourcePathThatNamesADirectoryEndsWith91) {
    Sandbox box;
    ASSERT_TRUE(make_directories(box.path("source")));
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    ProgramResult r = box.run({"quillrun.cfg", "source", "target.txt", "/D"});
    EXPECT_EQ(r.exit_code, 91);
    EXPECT_EQ(r.console, "Quelldatei auf Server nicht gefunden\n");
    EXPECT_EQ(box.log(), "");
    EXPECT_TRUE(file_exists(box.path("target.txt")));
}

}  // namespace

// The program's outer frame as the calling script sees it: exit codes, console bytes, the
// transfer log and the target file, for runs that fail before the first booking.
#include <gtest/gtest.h>

#include "support/program.h"

namespace {

TEST(ProgramEntry, TooFewArgumentsPrintParameterfehlerAndExit255) {
    Sandbox box;
    ProgramResult r = box.run({"a.cfg", "in.txt"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.console, "Parameterfehler");
    EXPECT_EQ(box.log(), "");
    EXPECT_FALSE(file_exists(box.path("in.txt")));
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
              "DBSystem: \nDatenbankverbindung fehlgeschlagen, Fehler: -1\nUser: \nPwd:  ******* \nDatabase: \n"
              "Schema:  \nDbSystem:  \n");
}

}  // namespace

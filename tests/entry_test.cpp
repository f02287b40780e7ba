// The program's outer frame as the calling script sees it: exit codes, console bytes, the
// transfer log and the target file, for runs that fail before the first booking.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/program.h"
#include "support/scripted_driver.h"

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
    for (const char* code : {"\n  0 ", "\n  91 ", "\n  92 ", "\n  93 ", "\n  94 ", "\n  95 ", "\n  255 "})
        EXPECT_NE(help.console.find(code), std::string::npos) << code;
    EXPECT_NE(help.console.find("../../Parvelion_php/log/QuillrunLog.txt"), std::string::npos);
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

// The password is only as safe as the configuration file's permissions: a file that others may
// read or write gets one log line per run, connected or not, and the exit code is that of the run.
TEST(ProgramEntry, ConfigurationOpenToOthersIsLoggedOncePerRun) {
    const std::string warning =
        "Konfigurationsdatei q.cfg ist f\xFC" "r andere als ihren Eigent\xFC" "mer les- oder schreibbar (Rechte "
        "0644)! Das Passwort sch\xFC" "tzen nur die Dateirechte: chmod 600 q.cfg\n";
    struct Case {
        const char* name;
        const char* dialect;
        mode_t mode;
        int exit_code;
        std::string log_after_first_line;  // the banner or the connection failure
    };
    const std::string summary =
        "\n\xFC" "bergeben:\n   Zeitbuchungen         : 0\n   Zutrittsbuchungen:    : 0\n"
        "   Kostenstellenbuchungen: 0\n   Antragsbuchungen      : 0\n   Ereignisse:           : 0\n\n";
    const Case cases[] = {
        {"connected, 0644", "ORACLE", 0644, 0, warning + summary},
        {"connected, 0600", "ORACLE", 0600, 0, summary},
        {"connection failed, 0644", "mysql", 0644, 93, warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDriver driver;
        Sandbox box;
        box.write_config("q.cfg", "batch", "pw", c.dialect, kScriptedDsn, "MANDANT1");
        ASSERT_EQ(chmod(box.path("q.cfg").c_str(), c.mode), 0);
        box.write_file("in.txt", "a,b,c\n");
        ProgramResult r = box.run({"q.cfg", "in.txt", "out.txt"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.console.find("Konfigurationsdatei"), std::string::npos) << r.console;
        const std::string log = box.log();
        const size_t first_line_end = log.find('\n', 2);
        ASSERT_NE(first_line_end, std::string::npos) << log;
        EXPECT_EQ(log.substr(first_line_end + 1), c.log_after_first_line);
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

}  // namespace

#include "support/scripted_driver.h"

namespace {

const char* const kSummaryOfNothing =
    "\n\xFC" "bergeben:\n   Zeitbuchungen         : 0\n   Zutrittsbuchungen:    : 0\n"
    "   Kostenstellenbuchungen: 0\n   Antragsbuchungen      : 0\n   Ereignisse:           : 0\n\n";

struct ConnectedRunTest : ::testing::Test {
    Sandbox box;
    ScriptedDriver driver;
    ProgramResult run(const std::string& source, std::vector<std::string> extra_args = {},
                      const char* dialect = "ORACLE") {
        box.write_config("q.cfg", "batch", "pw", dialect, kScriptedDsn, "MANDANT1");
        box.write_file("in.txt", source);
        std::vector<std::string> args = {"q.cfg", "in.txt", "out.txt"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return box.run(args);
    }
};

TEST_F(ConnectedRunTest, EmptySourceLogsBannerAndSummaryOfZeros) {
    ProgramResult r = run("", {"/D"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "0 Buchungen uebergeben\n");
    // The banner: two line feeds, a blank, 30 '>', a blank, then "Übergabe am dd.mm.yyyy hh:mm:ss".
    const std::string head = "\n\n " + std::string(30, '>') + " \xDC" "bergabe am ";
    const std::string shape = "99.99.9999 99:99:99\n";
    std::string log = box.log();
    ASSERT_GE(log.size(), head.size() + shape.size());
    EXPECT_EQ(log.substr(0, head.size()), head);
    std::string stamp = log.substr(head.size(), shape.size());
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '9')
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
        else
            EXPECT_EQ(stamp[i], shape[i]) << stamp;
    }
    EXPECT_EQ(log.substr(head.size() + shape.size()), kSummaryOfNothing);
    EXPECT_EQ(box.read("out.txt"), "");
}

TEST_F(ConnectedRunTest, ModuleVersionIsAskedOnceInTheDialectsText) {
    const std::pair<const char*, const char*> cases[] = {
        {"ORACLE", "SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTR(LIZPRD, 1, 8) = '4718-205' "},
        {"MSSQL", "SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTRING(LIZPRD, 1, 8) = '4718-205' "},
    };
    for (auto [dialect, text] : cases) {
        ScriptedDriver fresh;
        Sandbox other;
        other.write_config("q.cfg", "batch", "pw", dialect, kScriptedDsn, "MANDANT1");
        other.write_file("in.txt", "a,b,c\n");
        EXPECT_EQ(other.run({"q.cfg", "in.txt", "out.txt"}).exit_code, 0);
        EXPECT_EQ(fresh.statements(), std::vector<std::string>{text}) << dialect;
    }
}

TEST_F(ConnectedRunTest, VerboseOnlyWithSlashDAsFourthArgument) {
    const std::string source = "1,2,3,4,5,6,7\n,,,,,,,,,,,,,,,99p,\n";
    const std::string short_line = "FEHLERHAFTER BUCHUNGSSATZ !!\n";
    struct Case {
        std::vector<std::string> extra;
        bool verbose;
    };
    const Case cases[] = {
        {{"/D"}, true}, {{"/d"}, true}, {{"/DX"}, false}, {{"-D"}, false}, {{"x", "/D"}, false}, {{}, false}};
    for (const Case& c : cases) {
        Sandbox fresh;
        fresh.write_config("q.cfg", "batch", "pw", "ORACLE", kScriptedDsn, "MANDANT1");
        fresh.write_file("in.txt", source);
        std::vector<std::string> args = {"q.cfg", "in.txt", "out.txt"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProgramResult r = fresh.run(args);
        EXPECT_EQ(r.exit_code, 0);
        std::string expected = c.verbose ? "1,2,3,4,5,6,7\n" + short_line + ",,,,,,,,,,,,,,,99p,\n" +
                                               "0 Buchungen uebergeben\n"
                                         : short_line;
        EXPECT_EQ(r.console, expected) << (c.extra.empty() ? "" : c.extra.back());
    }
}

TEST_F(ConnectedRunTest, LongPhysicalLinesAreRefusedWholeAndShownWithD) {
    // 600 characters of one line: refused as one, with its number and first 40 characters;
    // the next line is read as usual.
    const std::string first(498, 'a');
    const std::string rest(102, 'b');
    ProgramResult r = run(first + rest + "\nshort\n", {"/D"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "Zeile 1 zu lang (600 Zeichen, max. 498 Zeichen), nicht gebucht: " + std::string(40, 'a') +
                             "\nshort\nFEHLERHAFTER BUCHUNGSSATZ !!\n0 Buchungen uebergeben\n");
}

}  // namespace

namespace {

// Regression: a target file on a full disk lost its entries while the run reported nothing.
TEST_F(ConnectedRunTest, TargetFileThatCannotBeWrittenIsLogged) {
    driver.add(script::when("KPS301ASW", script::rows({{"4711", "MANDANT1", "Berger, Anna"}})));
    driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
    driver.add(script::when("Kps131Fcd", script::rows({{"1", "0", "0"}})));
    box.write_config("q.cfg", "batch", "pw", "ORACLE", kScriptedDsn, "MANDANT1");
    box.write_file("in.txt", "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n");
    ProgramResult r = box.run({"q.cfg", "in.txt", "/dev/full"});
    EXPECT_EQ(r.exit_code, 0);
    std::string log = box.log();
    EXPECT_NE(log.find("   Zeitbuchungen         : 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Zieldatei /dev/full konnte nicht vollst\xE4" "ndig geschrieben werden!\n"), std::string::npos)
        << log;
}

}  // namespace

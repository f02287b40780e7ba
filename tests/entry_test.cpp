// The program's outer frame as the calling script sees it, for runs that reach a driver: the
// configuration's permissions, the banner and summary of a run, /D, long lines and a target
// file that cannot be written (the runs that end before a driver is loaded are in
// unit/entry_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "support/program.h"
#include "support/scripted_driver.h"

namespace {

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

// Regression: a target file on a full disk lost its entries while the run reported nothing, and
// then ended with 0. Now the group whose entries cannot reach the disk is not committed: the run
// stops with 94, and its rerun cuts TARGET back to what the journal recorded and goes on.
TEST_F(ConnectedRunTest, TargetFileThatCannotBeWrittenStopsTheRunBeforeTheCommit) {
    driver.add(script::when("KPS301ASW", script::rows({{"4711", "MANDANT1", "Berger, Anna"}})));
    driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
    driver.add(script::when("Kps131Fcd", script::rows({{"1", "0", "0"}})));
    driver.add(script::when("SELECT COUNT(*)", script::rows({{"1"}})));
    box.write_config("q.cfg", "batch", "pw", "ORACLE", kScriptedDsn, "MANDANT1");
    box.write_file("in.txt", "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n");
    ProgramResult r = box.run({"q.cfg", "in.txt", "/dev/full"});
    EXPECT_EQ(r.exit_code, 94);
    std::string log = box.log();
    EXPECT_NE(log.find("Zieldatei /dev/full kann nicht geschrieben werden: "), std::string::npos) << log;
    EXPECT_NE(log.find("Die Zeilen 1 bis 1 sind nicht festgeschrieben.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Zeitbuchungen"), std::string::npos) << "no summary: the run did not go through";
    const std::vector<std::string> t = driver.transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(), "commit"), 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "rollback"), 1);
}

}  // namespace

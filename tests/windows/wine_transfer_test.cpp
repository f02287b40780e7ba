// The Windows build end to end, driven from this machine: quillrun.exe and quillrun-config.exe
// run under Wine (scripts/wine.sh) against the test bed's MariaDB server, beside the Linux build
// on the same files and the same installation. What a calling script and an operator see must be
// the same: rows, log, target file and console (text mode's CR LF read as LF, and every line of
// them ended by CR LF), exit codes with their one line on standard error, a killed run resumed
// from its journal, the request script through the command interpreter, a journal others may
// write refused, and the configuration written by the Windows tool.
//
// The Windows build tree is QUILLRUN_WINDOWS_BUILD (scripts/build-windows.sh OUTDIR); without
// its quillrun.exe every test is skipped. Its Wine prefix OUTDIR/wine is started once for the
// test program and stopped at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/process.h"
#include "support/program.h"
#include "support/today.h"

namespace {

std::string windows_build() {
    const char* dir = std::getenv("QUILLRUN_WINDOWS_BUILD");
    return dir != nullptr && *dir != '\0' ? dir : QUILLRUN_WINDOWS_BUILD;
}
std::string windows_program(const char* name) { return windows_build() + "/bin/" + name; }
std::string wine_prefix() { return windows_build() + "/wine"; }
const std::string kWineScript = std::string(QUILLRUN_SOURCE_DIR) + "/scripts/wine.sh";

// The Wine prefix, started once before the tests and stopped after them.
class WinePrefix : public ::testing::Environment {
public:
    void SetUp() override {
        if (!file_exists(windows_program("quillrun.exe"))) return;
        started_ = std::system((shell_quote(kWineScript) + " start " + shell_quote(wine_prefix()) + " >/dev/null")
                                   .c_str()) == 0;
    }
    void TearDown() override {
        if (started_) (void)!std::system((shell_quote(kWineScript) + " stop " + shell_quote(wine_prefix()) + " >/dev/null").c_str());
    }

private:
    bool started_ = false;
};
const auto* const kWinePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// A sandbox whose runs start the Windows build's program under Wine.
void use_windows_build(Sandbox& box, const char* program = "quillrun.exe") {
    box.command = {kWineScript, "run", wine_prefix(), windows_program(program)};
}

// Bytes the Windows build wrote in text mode: every line ends in CR LF (none in LF alone, and
// the last line too, when ends_in_line_end); LF text comes back.
std::string windows_text(const std::string& bytes, const std::string& what, bool ends_in_line_end = true) {
    std::string text;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\n') {
            EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << what << ": LF without CR at byte " << at;
            if (!text.empty() && text.back() == '\r') text.pop_back();
        }
        text += bytes[at];
    }
    if (ends_in_line_end && !bytes.empty()) {
        EXPECT_EQ(bytes.back(), '\n') << what << ": the last line has no end";
    }
    return text;
}

// The log without the dated banner lines, which tell when each run began.
std::string without_banners(const std::string& log) {
    std::string text;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, end - start);
        text += line.find(" >>>>>>>>>>>>>>>>>>>>>>>>>>>>>> \xDC" "bergabe am ") == 0 ? "<banner>\n" : line;
        start = end;
    }
    return text;
}

// Every row of every table of KORPUSDB and MANDANT1, sorted, a table's name before each. Left
// out are the keys the server numbers itself (AUTO_INCREMENT: a transaction taken back, as by
// a killed run, uses up numbers too) and masked the values that hold the time of writing
// (today's date), as two runs write at different times.
std::vector<std::string> database_dump() {
    std::vector<std::string> dump;
    const SqlRows tables = query(
        "SELECT CONCAT(table_schema, '.', table_name), GROUP_CONCAT(column_name ORDER BY ordinal_position) FROM "
        "information_schema.columns WHERE table_schema IN ('KORPUSDB', 'MANDANT1') AND extra NOT LIKE "
        "'%auto_increment%' GROUP BY table_schema, table_name ORDER BY 1;");
    const std::string today = today_digits();
    const std::string today_dashed = today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6, 2);
    for (const auto& table : tables) {
        for (auto row : query("SELECT " + table.at(1) + " FROM " + table.at(0) + ";")) {
            std::string text = table.at(0) + ":";
            for (const std::string& value : row)
                text += "|" + (value.rfind(today, 0) == 0 || value.rfind(today_dashed, 0) == 0 ? "<now>" : value);
            dump.push_back(text);
        }
    }
    std::sort(dump.begin(), dump.end());
    return dump;
}

// The personnel number of badge 4711 in the installation below: Windows-1252 letters, which the
// log, the console and the target file show as they were read from the database.
const std::string kLettersNumber = "\xC4\xDF" "15";

// The rows only in got and only in expected, for a failure message.
std::string row_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    std::vector<std::string> extra, missing;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::string text = "rows doubled or not expected:\n";
    for (const std::string& row : extra) text += "  " + row + "\n";
    text += "rows lost:\n";
    for (const std::string& row : missing) text += "  " + row + "\n";
    return text;
}

// The installation of one client with Windows-1252 letters in what is read from it: the
// person's number (shown in log, console and target file) and name, the client's name, the
// function code's text and the control area (written into the access bookings).
void lay_out_client_with_letters() {
    lay_out_one_client();
    query("UPDATE KORPUSDB.KPS112MND SET MndNam = 'Gro\xDF" "handel M\xFCnchen';"
          "UPDATE KORPUSDB.KPS301ASW SET AswNam = 'J\xFCrgen \xD6" "ztr\xE4" "k', AswPnr = '" + kLettersNumber +
          "';"
          "UPDATE MANDANT1.Kps310Bsv SET BsvPnr = '" + kLettersNumber + "';"
          "UPDATE MANDANT1.Kps131Fcd SET FcdTxt = 'Arbeitsbeginn B\xFCro';"
          "UPDATE KORPUSDB.Kps401Zls SET ZlsZko = 'Z\xC4' '01';");
}

// A stand-in for the request script's php in BIN that succeeds: a shell script for the Linux
// build (on PATH), a batch file for the Windows build's command interpreter (on WINEPATH).
// Returns the environment to run with.
std::map<std::string, std::string> succeeding_php(const Sandbox& box, bool windows) {
    const std::string bin = box.root + "/bin";
    EXPECT_TRUE(make_directories(bin));
    if (windows) {
        std::ofstream(bin + "/php.bat") << "@exit /b 0\r\n";
        return {{"WINEPATH", "Z:" + bin}};
    }
    std::ofstream(bin + "/php") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(bin + "/php", std::filesystem::perms::owner_all);
    return {{"PATH", bin + ":" + std::getenv("PATH")}};
}

// A source of every kind of line the terminals write, over two days, and lines the reader
// refuses, with LF, CR LF and CR line ends and a Ctrl-Z byte inside a line.
std::string mixed_source() {
    const FieldValues time = {{0, "4711"}, {2, "20240115"}, {3, "070000"}, {5, "T01"}, {6, "1"},
                              {7, "001"},  {10, "1"},       {15, "40p"}};
    std::string lines;
    lines += booking_line(time);
    lines += booking_line(with(time, {{3, "120000"}}));
    const std::string crlf = booking_line(with(time, {{2, "20240116"}, {3, "073000"}}));
    lines += crlf.substr(0, crlf.size() - 1) + "\r\n";
    const std::string cr = booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {6, "1"},
                                         {11, "1"}, {15, "40p"}});
    lines += cr.substr(0, cr.size() - 1) + "\r";
    lines += booking_line({{0, "4711"}, {2, "20240115"}, {3, "071000"}, {5, "T01"}, {6, "1"}, {7, "001"},
                           {12, "205"}, {15, "dta"}});
    lines += booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {7, "U01"}, {12, "100"},
                           {15, "dta"}, {16, "20240812-20240816"}});
    lines += booking_line(with(time, {{0, "9999"}}));                           // nobody holds the badge
    lines += booking_line(with(time, {{3, "0860"}}));                           // no time of day
    lines += "4711,,20240115,\x1A" "080000,,T01\n";                              // too few fields, Ctrl-Z
    lines += std::string(499, 'x') + "\n";                                      // too long
    lines += std::string("4711,\0,20240115\n", 16);                             // a NUL byte
    lines += booking_line(with(time, {{2, "20240117"}, {3, "080000"}, {10, "2"}}));
    lines += booking_line(time);                                                // booked already
    return lines;
}

// What one run left: exit code, console, log, target file and the database.
struct Outcome {
    int exit_code = -1;
    std::string console, errors, log, target;
    std::vector<std::string> rows;
};

// The transfer of lines by the Linux build or the Windows build, on a freshly laid out
// installation, with /D. The Windows build's text files must have CR LF line ends throughout.
Outcome transfer(bool windows, const std::string& lines) {
    lay_out_client_with_letters();
    Sandbox box;
    if (windows) use_windows_build(box);
    const ProgramResult r = run_mysql_transfer(box, lines, true, succeeding_php(box, windows));
    Outcome outcome;
    outcome.exit_code = r.exit_code;
    outcome.console = r.console;
    outcome.errors = r.errors;
    outcome.log = read_file(box.log_dir + "/QuillrunLog.txt");
    outcome.target = read_file(box.path("target.txt"));
    if (windows) {
        outcome.console = windows_text(outcome.console, "console", false);
        outcome.log = windows_text(outcome.log, "log");
        outcome.target = windows_text(outcome.target, "target file");
    }
    outcome.log = without_banners(outcome.log);
    outcome.rows = database_dump();
    return outcome;
}

class WindowsBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!file_exists(windows_program("quillrun.exe")))
            GTEST_SKIP() << "no Windows build in " << windows_build() << " (scripts/build-windows.sh)";
    }
};

TEST_F(WindowsBuild, TransferIsTheLinuxBuildsTransfer) {
    const std::string lines = mixed_source();
    const Outcome linux_run = transfer(false, lines);
    const Outcome windows_run = transfer(true, lines);
    ASSERT_EQ(linux_run.exit_code, 0) << linux_run.console;
    EXPECT_EQ(windows_run.exit_code, linux_run.exit_code);
    EXPECT_EQ(windows_run.console, linux_run.console);
    EXPECT_EQ(windows_run.errors, linux_run.errors);
    EXPECT_EQ(windows_run.log, linux_run.log);
    EXPECT_EQ(windows_run.target, linux_run.target);
    EXPECT_EQ(windows_run.rows, linux_run.rows) << row_difference(windows_run.rows, linux_run.rows);
    // What the comparison covers: letters read from the database reached the log and the
    // console; every kind of row was written.
    EXPECT_NE(linux_run.log.find("\n\xFC" "bergeben:\n"), std::string::npos) << linux_run.log;
    EXPECT_NE(linux_run.log.find("MANDANT1, " + kLettersNumber + ", 20240115, 070000, 001, Zeitbuchung existiert"),
              std::string::npos)
        << linux_run.log;
    EXPECT_NE(linux_run.console.find("Pnr: " + kLettersNumber + ","), std::string::npos) << linux_run.console;
    EXPECT_NE(linux_run.target.find("," + kLettersNumber + "    ,15.01.2024\n"), std::string::npos)
        << linux_run.target;
    for (const char* table : {"korpusdb.kps402zpk:", "korpusdb.o2009buchprot:", "mandant1.kps321bch:",
                              "mandant1.kps382bvf:"})
        EXPECT_TRUE(std::any_of(linux_run.rows.begin(), linux_run.rows.end(),
                                [&](const std::string& row) { return row.rfind(table, 0) == 0; }))
            << table;
}

// Each way a run ends early: its exit code, its console, and one line on standard error.
TEST_F(WindowsBuild, ExitCodesAndTheirOneLineOnStandardError) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool source;
        int exit_code;
        const char* console;
    };
    const Case cases[] = {
        {"too few names", {"quillrun.cfg", "source.txt"}, true, 255, "Parameterfehler"},
        {"no source", {"quillrun.cfg", "absent.txt", "target.txt", "/D"}, false, 91,
         "Quelldatei auf Server nicht gefunden\n"},
        {"no target", {"quillrun.cfg", "source.txt", "no\\such\\dir\\target.txt", "/D"}, true, 92,
         "Zieldatei kann nicht erzeugt werden\n"},
        {"no configuration", {"absent.cfg", "source.txt", "target.txt"}, true, 93, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        use_windows_build(box);
        if (c.source) box.write_file("source.txt", booking_line({{0, "4711"}, {2, "20240115"}, {3, "070000"}}));
        const ProgramResult r = box.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        const std::string console = windows_text(r.console, "console", c.exit_code != 255);
        if (c.console != nullptr) {
            EXPECT_EQ(console, c.console);
        }
        const std::string errors = windows_text(r.errors, "standard error");
        EXPECT_EQ(errors.rfind("quillrun: ", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

// Waits until pred holds, at most 60 s. Returns whether it held.
bool wait_for(const std::function<bool()>& pred) {
    for (int i = 0; i < 600; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<std::string> journals_in(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        if (entry.path().extension() == ".journal") found.push_back(entry.path().string());
    return found;
}

// Time bookings of persons 1..count on one day, one a line, with a holder for each.
std::string many_lines(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i)
        lines += booking_line({{0, std::to_string(10000 + i % 50)}, {2, "20240115"},
                               {3, format("%02d%02d00", 6 + i / 60 % 12, i % 60)}, {5, "T01"}, {6, "1"},
                               {7, "001"}, {10, "1"}, {15, "40p"}});
    return lines;
}

void add_many_holders() {
    std::string sql;
    for (int i = 0; i < 50; ++i)
        sql += format("INSERT INTO KORPUSDB.KPS301ASW (AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd) VALUES "
                      "('%d', '%d', 'Holder', '2000-01-01', NULL, 1, 1);"
                      "INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('%d', '2000-01-01', "
                      "NULL, 1);",
                      10000 + i, 20000 + i, 20000 + i);
    query(sql);
}

// A run killed while it transfers leaves its journal; a second run meanwhile is refused with
// 95; the journal, once everybody may write it, is refused with 96; the rerun then goes on where
// the first stopped, and the file ends booked once, as one uninterrupted run of the Linux build
// books it.
TEST_F(WindowsBuild, KilledRunResumesFromItsJournal) {
    const std::string lines = many_lines(2000);
    lay_out_client_with_letters();
    add_many_holders();
    Sandbox clean;
    ASSERT_EQ(run_mysql_transfer(clean, lines).exit_code, 0);
    const std::vector<std::string> clean_rows = database_dump();
    const std::string clean_target = clean.read("target.txt");

    lay_out_client_with_letters();
    add_many_holders();
    Sandbox box;
    use_windows_build(box);
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    StartedProgram first = box.start({"quillrun.cfg", "source.txt", "target.txt"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for([&] { return !journals_in(box.log_dir).empty(); })) << "no journal was written";

    const ProgramResult second = box.run({"quillrun.cfg", "source.txt", "target.txt"});
    EXPECT_EQ(second.exit_code, 95) << second.console;
    EXPECT_EQ(windows_text(second.console, "console"),
              "Quelldatei source.txt wird bereits von einem anderen Lauf \xFC" "bertragen.\n");
    EXPECT_EQ(windows_text(second.errors, "standard error"),
              "quillrun: Quelldatei source.txt wird bereits von einem anderen Lauf \xFC" "bertragen.\n");

    kill_child(first.child);
    const ProgramResult killed = box.finish(first);
    EXPECT_EQ(killed.exit_code, 137);
    const std::vector<std::string> journals = journals_in(box.log_dir);
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = journals[0];

    ASSERT_TRUE(open_file_to_everyone(journal, true));   // seen under Wine as Everyone: write
    const ProgramResult refused = box.run({"quillrun.cfg", "source.txt", "target.txt"});
    EXPECT_EQ(refused.exit_code, 96);
    EXPECT_NE(windows_text(refused.console, "console").find("ist nicht zu verwenden (nicht vertrauensw\xFC" "rdig: "
                                                            "writable by Everyone)"),
              std::string::npos)
        << refused.console;
    EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << refused.errors;

    ASSERT_TRUE(open_file_to_everyone(journal, false));
    const ProgramResult resumed = box.run({"quillrun.cfg", "source.txt", "target.txt"});
    EXPECT_EQ(resumed.exit_code, 0) << resumed.console << resumed.errors;
    const std::string log = windows_text(read_file(box.log_dir + "/QuillrunLog.txt"), "log");
    EXPECT_NE(log.find(" fortgesetzt (Journal "), std::string::npos) << log;
    const std::vector<std::string> rows = database_dump();
    EXPECT_EQ(rows, clean_rows) << row_difference(rows, clean_rows);
    EXPECT_EQ(windows_text(read_file(box.path("target.txt")), "target file"), clean_target);
    EXPECT_TRUE(journals_in(box.log_dir).empty());
}

// The request script starts through the command interpreter: a php.bat found on the Windows
// PATH (WINEPATH) stands in for php and records its arguments and working directory.
TEST_F(WindowsBuild, RequestScriptRunsThroughTheCommandInterpreter) {
    lay_out_client_with_letters();
    Sandbox box;
    use_windows_build(box);
    ASSERT_TRUE(make_directories(box.root + "/bin"));
    std::ofstream(box.root + "/bin/php.bat")
        << "@echo off\r\necho %CD% %*> \"Z:" << box.root << "/php-calls.txt\"\r\nexit /b 3\r\n";
    const std::string request = booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {7, "U01"},
                                              {12, "100"}, {15, "dta"}, {16, "20240812-20240816"}});
    const ProgramResult r = run_mysql_transfer(box, request, false, {{"WINEPATH", "Z:" + box.root + "/bin"}});
    EXPECT_EQ(r.exit_code, 0) << r.console << r.errors;
    std::string workdir = "Z:" + box.workdir;
    std::replace(workdir.begin(), workdir.end(), '/', '\\');
    EXPECT_EQ(read_file(box.root + "/php-calls.txt"),
              workdir + " ..\\..\\parvelion_php\\map\\Urlaubsantrag\\terminalantrag.php MANDANT1\r\n");
}

// The Windows tool writes the configuration for its owner alone; the Windows and the Linux
// program read the same values from it, and the run reaches the server with them.
TEST_F(WindowsBuild, ConfigurationWrittenByTheWindowsTool) {
    lay_out_client_with_letters();
    Sandbox box;
    use_windows_build(box, "quillrun-config.exe");
    const std::pair<const char*, std::string> values[] = {{"LOGIN", kTestbedUser},   {"PASS", kTestbedPassword},
                                                          {"DB_SYSTEM", "MYSQL"},   {"DATABASE", kTestbedDsn},
                                                          {"SCHEMA", "MANDANT1"}};
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        box.write_file("value.txt", value + "\r\n");
        ChildLaunch launch;
        launch.program = box.command[0];
        launch.args = {box.command[1], box.command[2], box.command[3], "set", "quillrun.cfg", key};
        launch.workdir = box.workdir;
        launch.stdin_path = box.path("value.txt");
        launch.stdout_path = box.path("out.txt");
        Child tool = start_child(launch);
        ASSERT_EQ(wait_child(tool), 0) << read_file(box.path("out.txt"));
    }
    const ProgramResult show = box.run({"show", "quillrun.cfg"});
    EXPECT_EQ(windows_text(show.console, "the tool's output"),
              std::string("LOGIN      ") + kTestbedUser + "\nPASS       ********\nDB_SYSTEM  MYSQL\nDATABASE   " +
                  kTestbedDsn + "\nSCHEMA     MANDANT1\n");
    const ProgramResult check = box.run({"check", "quillrun.cfg", "--workdir", "."});
    const std::string out = windows_text(check.console, "the tool's output");
    EXPECT_NE(out.find("Result:         connected\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ok       quillrun.cfg is open to its owner alone\n"), std::string::npos) << out;
    EXPECT_NE(out.find("can write the log and a journal there\n"), std::string::npos) << out;

    Sandbox linux_box;
    const std::string config = read_file(box.path("quillrun.cfg"));
    linux_box.write_file("quillrun.cfg", config);
    for (Sandbox* runner : {&box, &linux_box}) {
        if (runner == &box) use_windows_build(box);
        runner->write_file("source.txt", booking_line({{0, "4711"}, {2, "20240115"}, {3, "070000"}, {5, "T01"},
                                                       {6, "1"}, {7, "001"}, {10, "1"}, {15, "40p"}}));
        const ProgramResult r = runner->run({"quillrun.cfg", "source.txt", "target.txt"});
        EXPECT_EQ(r.exit_code, 0) << r.console << r.errors;
    }
    // The run writes the booking once: the second run's is refused as a duplicate.
    EXPECT_EQ(query("SELECT COUNT(*) FROM MANDANT1.Kps321Bch;"), (SqlRows{{"1"}}));
    EXPECT_EQ(windows_text(read_file(box.log_dir + "/QuillrunLog.txt"), "log").find("Konfigurationsdatei"),
              std::string::npos)
        << "no warning about the file's rights";

    // Once everybody may read it, the run's log names who and the icacls calls that mend it.
    ASSERT_TRUE(open_file_to_everyone(box.path("quillrun.cfg"), false));
    EXPECT_EQ(box.run({"quillrun.cfg", "source.txt", "target.txt"}).exit_code, 0);
    const std::string log = windows_text(read_file(box.log_dir + "/QuillrunLog.txt"), "log");
    const std::string warning = "Konfigurationsdatei quillrun.cfg ist f\xFCr andere als ihren Eigent\xFCmer les- oder "
                                "schreibbar (Rechte Everyone: lesen)! Das Passwort sch\xFCtzen nur die Dateirechte: "
                                "icacls \"quillrun.cfg\" /inheritance:r /grant:r \"";
    const size_t at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(":F\" && icacls \"quillrun.cfg\" /remove:g \"Everyone\"\n", at), std::string::npos) << log;
}

}  // namespace

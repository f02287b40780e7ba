// Hostile input and values the database refuses, end to end: each row of the table is one
// input as a new user would try it, with valid bookings around it where a source file is
// involved, and states what is booked, what is logged and what the console shows. Runs
// against the test bed's MariaDB, and through the scripted driver for Oracle and SQL Server
// (configuration files that yield no value: unit/hostile_input_test.cpp).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/blowfish.h"
#include "config/config_file.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"

namespace {

// A booking of badge 4711 with a time part and an access part at hhmmss on 2024-01-15.
std::string booking(const std::string& time, const std::string& line_end = "\n") {
    // Builds one record of badge 4711 with both a time part and an access part; booking("090000")
    // gives "4711,,20240115,090000,,T01,1,001,,,1,1,,,,40p," followed by the line end, and an
    // empty line_end lets records be chained into one line.
    return "4711,,20240115," + time + ",,T01,1,001,,,1,1,,,,40p," + line_end;
}
// What such a booking writes: its time row and its access row.
std::vector<std::string> booked(const std::string& time) {
    // Uses the hhmm prefix for the time row and the full hhmmss for the access row, matching the
    // formats of rows_written; booked("090000") gives {"bch 0900", "zpk 4711 090000"}.
    return {"bch " + time.substr(0, 4), "zpk 4711 " + time};
}

// Pairs what the program returned with what it left behind, so each table row can check both.
struct Outcome {
    ProgramResult result;
    std::vector<std::string> booked;   // MariaDB: rows written; scripted: tables inserted into
};

// The time rows of person 0815 (hhmm) and all access and event rows, in the order written.
std::vector<std::string> rows_written() {
    // Reads the test bed's shared database after a run, so it sees every row the run committed,
    // whatever the console reported.
    std::vector<std::string> rows;
    for (const auto& row : query("SELECT DATE_FORMAT(BchUhr, '%H%i') FROM MANDANT1.Kps321Bch ORDER BY BchNum;"))
        rows.push_back("bch " + row[0]);
    for (const auto& row : query("SELECT ZpkAsw, DATE_FORMAT(ZpkUhr, '%H%i%s') FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;"))
        rows.push_back("zpk " + row[0] + " " + row[1]);
    for (const auto& row : query("SELECT BPRAWV, BPRFCD FROM KORPUSDB.O2009BUCHPROT ORDER BY BPRNUM;"))
        rows.push_back("bpr " + row[0] + " " + row[1]);
    // Sorting makes the comparison ignore the order across and within tables, which is why every
    // expected list is passed through sorted().
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Queries the rows only after the transfer has returned, so they are what that run left.
Outcome mysql_run(const Sandbox& box, const std::string& lines, bool verbose = false) {
    Outcome o;
    o.result = run_mysql_transfer(box, lines, verbose);
    o.booked = rows_written();
    return o;
}

// Runs args with the configuration file name given; nothing can be booked. A file the row
// wrote (its path is absolute) gets the companion tool's mode 0600, so that the log shows
// only what its content causes.
Outcome config_run(const Sandbox& box, const std::string& config) {
    // Only an absolute path came from write_file; relative names such as missing.cfg or dir.cfg
    // are left untouched.
    if (config[0] == '/') chmod(config.c_str(), 0600);
    box.write_file("source.txt", booking("090000"));
    Outcome o;
    // The source always holds one valid booking, so an empty booked list shows that the run
    // stopped before booking.
    o.result = box.run({config, "source.txt", "target.txt"});
    o.booked = rows_written();
    return o;
}

// The tables that the handlers of a scripted run inserted into, in order.
std::vector<std::string> inserts(const ScriptedDriver& driver) {
    // Collects the table names of every attempted insert, failed ones included.
    std::vector<std::string> tables;
    for (const std::string& text : handler_statements(driver)) {
        if (text.compare(0, 12, "INSERT INTO ") != 0) continue;
        // Cuts the name at the first space or parenthesis after the prefix; "INSERT INTO
        // MANDANT1.KPS321BCH (..." yields "MANDANT1.KPS321BCH", and a text with neither character
        // yields the rest of the text.
        tables.push_back(text.substr(12, text.find_first_of(" (", 12) - 12));
    }
    return tables;
}

// The configuration of the test bed with records put in front of the companion tool's records.
std::string config_with_front(const Sandbox& box, const std::string& front) {
    // Writes a valid configuration first, then rewrites the same file with the extra records
    // prepended, so the hostile records are read before the valid ones.
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    return box.write_file("quillrun.cfg", front + box.read("quillrun.cfg"));
}

const std::string kPassword = kTestbedPassword;
// The password encrypted with the configuration key, as a PASS record holds it; the loop checks
// that the clear kPassword never reaches the console.
const std::string kSecret = encrypt_config_value(kPassword, kConfigKeyText);

// Expected refusal for an overlong line, quoting its length and its first 40 characters; the 1 MB
// row passes 2 because that line follows one control booking.
std::string refused_length(long number, const std::string& line) {
    return "Zeile " + std::to_string(number) + " zu lang (" + std::to_string(line.size()) +
           " Zeichen, max. 498 Zeichen), nicht gebucht: " + line.substr(0, 40);
}

struct Row {
    const char* input;
    // Each row sets up its own input inside the fresh sandbox and returns the outcome to compare.
    std::function<Outcome(const Sandbox&)> run;
    int exit_code;
    std::vector<std::string> booked;
    std::string log;       // after the start banner (the whole log of a run without one)
    // Rows whose console output is not pinned leave this empty.
    std::string console = "";  // the whole console output; not compared when empty
};

TEST(HostileInput, NeverInventsLosesOrBlocksBookings) {
    const std::string kMark = "\xEF\xBB\xBF";
    std::string megabyte;
    while (megabyte.size() < 1024 * 1024) megabyte += booking("120000", "");
    // Expected rows of the 060000 and 180000 control bookings that surround several hostile
    // inputs.
    std::vector<std::string> ten_booked, both_controls = booked("060000");
    for (const std::string& r : booked("180000")) both_controls.push_back(r);
    std::string ten_lines;
    for (int i = 0; i < 10; ++i) {
        // Gives distinct times 081000 to 081900 for i = 0 to 9, so each of the ten CR-separated
        // lines leaves its own rows.
        const std::string time = "08" + std::to_string(10 + i) + "00";
        ten_lines += booking(time, "\r");
        for (const std::string& r : booked(time)) ten_booked.push_back(r);
    }
    // Takes its argument by value and returns it sorted, to match the sorted order of
    // rows_written.
    auto sorted = [](std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::string controls_before = booking("060000"), controls_after = booking("180000");

    const std::vector<Row> rows = {
        {"UTF-8 byte-order mark before the first line",
         [&](const Sandbox& box) { return mysql_run(box, kMark + booking("090000") + controls_after); }, 0,
         sorted({"bch 0900", "zpk 4711 090000", "bch 1800", "zpk 4711 180000"}), summary_text(2, 2, 0, 0, 0)},
        {"CR-only line ends (10 lines)", [&](const Sandbox& box) { return mysql_run(box, ten_lines); }, 0,
         sorted(ten_booked), summary_text(10, 10, 0, 0, 0)},
        {"one 1 MB line made of valid records without line ends",
         [&](const Sandbox& box) { return mysql_run(box, controls_before + megabyte + "\n" + controls_after); }, 0,
         sorted(both_controls), refused_length(2, megabyte) + "\n" + summary_text(2, 2, 0, 0, 0)},
        {"a line beginning with a NUL byte",
         [&](const Sandbox& box) {
             // A one-character string is needed because a "\0" literal would add nothing when
             // concatenated.
             return mysql_run(box, controls_before + std::string(1, '\0') + booking("090000") + controls_after);
         },
         0, sorted(both_controls),
         "Zeile 2 enth\xE4lt ein NUL-Byte, nicht gebucht: <NUL>4711,,20240115,090000,,T01,1,001,,,1,1,\n" +
             summary_text(2, 2, 0, 0, 0)},
        {"SOURCE a FIFO without writer",
         [&](const Sandbox& box) {
             // A FIFO with no writer would make a blocking open wait forever, so this row finishes
             // only if the run refuses the source without waiting.
             EXPECT_EQ(mkfifo(box.path("fifo").c_str(), 0600), 0);
             box.write_config("quillrun.cfg", kTestbedUser, kPassword, "MYSQL", kTestbedDsn, "MANDANT1");
             // The run is expected to end with 91 and the not-found message, booking nothing.
             return Outcome{box.run({"quillrun.cfg", "fifo", "target.txt", "/D"}), rows_written()};
         },
         91, {}, "", "Quelldatei auf Server nicht gefunden\n"},
        {"SOURCE /dev/zero",
         [&](const Sandbox& box) {
             box.write_config("quillrun.cfg", kTestbedUser, kPassword, "MYSQL", kTestbedDsn, "MANDANT1");
             // An absolute path to an endless device; the run must refuse it rather than read from
             // it.
             return Outcome{box.run({"quillrun.cfg", "/dev/zero", "target.txt", "/D"}), rows_written()};
         },
         91, {}, "", "Quelldatei auf Server nicht gefunden\n"},
        {"SOURCE a socket",
         [&](const Sandbox& box) {
             // A bound Unix socket file gives the source path a socket to find.
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = box.path("socket");
             // Copies at most one byte less than sun_path holds, and the zeroed address keeps the
             // path terminated.
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
             box.write_config("quillrun.cfg", kTestbedUser, kPassword, "MYSQL", kTestbedDsn, "MANDANT1");
             Outcome o{box.run({"quillrun.cfg", "socket", "target.txt"}), rows_written()};
             // The socket stays bound for the whole run and is closed only afterwards.
             close(fd);
             return o;
         },
         91, {}, "", ""},
        {"a PASS record whose header has no ';', before the file's records",
         [&](const Sandbox& box) {
             // The malformed PASS record must not stop the valid records behind it from
             // connecting, so the booking still goes through.
             config_with_front(box, "no section\n7;PASS;" + kSecret + "\n");
             box.write_file("source.txt", booking("090000"));
             return Outcome{box.run({"quillrun.cfg", "source.txt", "target.txt"}), rows_written()};
         },
         0, sorted(booked("090000")), summary_text(1, 1, 0, 0, 0), ""},
        {"a PASS record whose number is not numeric, before the file's records",
         [&](const Sandbox& box) {
             // The header is valid here and only the record number is bad; the run must still book
             // normally.
             config_with_front(box, ";QUILLRUN;\nx7;PASS;" + kSecret + "\n");
             box.write_file("source.txt", booking("090000"));
             return Outcome{box.run({"quillrun.cfg", "source.txt", "target.txt"}), rows_written()};
         },
         0, sorted(booked("090000")), summary_text(1, 1, 0, 0, 0), ""},
        {"a PASS record numbered 0 answers every lookup: the password is never shown",
         [&](const Sandbox& box) {
             config_with_front(box, ";QUILLRUN;\n0;PASS;" + kSecret + "\n");
             box.write_file("source.txt", booking("090000"));
             // The /D flag makes the run print its connection values, so the expected console
             // checks that all of them are masked.
             return Outcome{box.run({"quillrun.cfg", "source.txt", "target.txt", "/D"}), rows_written()};
         },
         93, {}, "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n",
         // The start ends at the schema, which is no schema name, before the dialect is looked at.
         "Datenbankverbindung fehlgeschlagen, Fehler: -1\nUser: *******\nPwd:  ******* \n"
         "Database: *******\nSchema: ******* \nDbSystem: ******* \n"},
        {"CONFIG empty",
         [&](const Sandbox& box) { return config_run(box, box.write_file("empty.cfg", "")); }, 93, {},
         "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n", ""},
        {"CONFIG missing", [&](const Sandbox& box) { return config_run(box, "missing.cfg"); }, 93, {},
         "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n",
         config_failure("Konfigurationsdatei missing.cfg: nicht gefunden")},
        {"CONFIG binary",
         [&](const Sandbox& box) {
             // The explicit length keeps the bytes after the embedded NUL bytes, which a plain C
             // string would cut off.
             return config_run(box, box.write_file("binary.cfg", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR;;\xFF", 20)));
         },
         93, {}, "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n", ""},
        {"CONFIG a directory",
         [&](const Sandbox& box) {
             // A directory under the configuration name must produce its own message, not a read
             // failure.
             EXPECT_EQ(mkdir(box.path("dir.cfg").c_str(), 0700), 0);
             return config_run(box, "dir.cfg");
         },
         93, {}, "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n",
         config_failure("Konfigurationsdatei dir.cfg: ist ein Verzeichnis")},
        {"a time booking with a value wider than the installation's column, between two bookings",
         [&](const Sandbox& box) {
             // Narrows the terminal column to 3 characters, so the 5-character terminal T0123 in
             // the next record is too long for it.
             query("ALTER TABLE MANDANT1.Kps321Bch MODIFY BchTrm VARCHAR(3);");
             const std::string wide = "4711,,20240115,090000,,T0123,1,001,,,1,,,,,40p,\n";
             // The database refuses only the middle line; both control bookings must still be
             // written.
             Outcome first = mysql_run(box, controls_before + wide + controls_after);
             // A rerun refuses the line again and is not stopped by it either.
             Sandbox again;
             // A second run in a new sandbox gets the same refused line alone and must still end
             // with exit code 0.
             EXPECT_EQ(run_mysql_transfer(again, wide).exit_code, 0);
             return first;
         },
         0, sorted(both_controls),
         "MANDANT1, 0815, 20240115, 090000, 001, Zeitbuchung abgewiesen, die Datenbank nimmt die Werte nicht an! "
         "SQLCode: 1406, SQLState: 22001, [MariaDB]Data too long for column 'BchTrm' at row 1\n" +
             summary_text(2, 2, 0, 0, 0)},
        {"SQL Server: a time booking on a date before 1753-01-01, then one the server refuses (242)",
         [&](const Sandbox& box) {
             ScriptedDriver driver;
             // Only the holder, employment and code 001 are answered, and the time-row insert is
             // scripted to fail with native code 242.
             driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
             driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
             driver.add(script::when("FcdNum = '001'", script::rows({{"1", "1", "0"}})));
             driver.add(script::when("INSERT INTO MANDANT1.KPS321BCH",
                                     script::error("22007", 242, "The conversion of a varchar data type to a "
                                                   "datetime data type resulted in an out-of-range value."), 1));
             // Field 11 is empty, so this line has no access part, and its date is refused in the
             // log before any insert.
             const std::string time_only = "4711,,17000115,090000,,T01,1,001,,,1,,,,,40p,\n";
             Outcome o{run_scripted_transfer(box, "MSSQL", time_only + booking("090000") + booking("100000")), {}};
             // The expected list holds two time-row inserts, because the refused insert of the
             // 090000 booking counts as sent.
             o.booked = inserts(driver);
             return o;
         },
         0,
         {"MANDANT1.KPS321BCH", "KorpusDb.Kps402Zpk", "MANDANT1.KPS321BCH", "KorpusDb.Kps402Zpk"},
         "4711, 17000115, 090000, Buchungsdatum ungueltig (JJJJMMTT erwartet) :\n"
         "MANDANT1, 0815, 20240115, 090000, 001, Zeitbuchung abgewiesen, die Datenbank nimmt die Werte nicht an! "
         "SQLCode: 242, SQLState: 22007, The conversion of a varchar data type to a datetime data type resulted in "
         "an out-of-range value.\n"
         "T01, 1, 4711, 20240115, 090000, 100, Kontrollbereich konnte nicht ermittelt werden! SQLCode: 100\n"
         "T01, 1, 4711, 20240115, 100000, 100, Kontrollbereich konnte nicht ermittelt werden! SQLCode: 100\n" +
             summary_text(1, 2, 0, 0, 0)},
        {"ORACLE: an access booking and an event whose time field has more than 6 digits",
         [&](const Sandbox& box) {
             ScriptedDriver driver;
             // Only the reader lookup is answered, so the valid access-only first line is the one
             // insert expected.
             driver.add(script::when("Kps401Zls", script::rows({{"ZK001"}})));
             Outcome o{run_scripted_transfer(box, "ORACLE",
                                             "4711,,20240115,080000,,T01,1,001,,,,1,,,,40p,\n"
                                             "4711,,20240115,0800001,,T01,1,001,,,,1,,,,40p,\n"
                                             "4711,,20240115,0800001,,T01,1,E01,,,,,205,,,dta,\n"),
                       {}};
             o.booked = inserts(driver);
             return o;
         },
         0, {"KorpusDb.Kps402Zpk"},
         "T01, 1, 4711, 20240115, 0800001, 0, Buchungszeit ungueltig (HHMMSS erwartet)!\n"
         "T01, 1, 4711, 20240115, 0800001, E01, 205, Ereigniszeit ungueltig (HHMMSS erwartet)!\n"
         "T01, 1, 4711, 20240115, 0800001, 0, Buchungszeit ungueltig (HHMMSS erwartet)!\n" +
             summary_text(0, 1, 0, 0, 0)},
        {"an event whose badge or function code is longer than 20",
         [&](const Sandbox& box) {
             // The first event is valid; the 21-character badge and the 21-character function code
             // are one past the 20-character limit; the long-code line still writes its access
             // row.
             return mysql_run(box, "4711,,20240115,090000,,T01,1,E01,,,,,205,,,dta,\n" +
                                       std::string(21, '4') + ",,20240115,091000,,T01,1,E01,,,,,205,,,dta,\n"
                                       "4711,,20240115,092000,,T01,1," + std::string(21, 'E') + ",,,,,205,,,dta,\n");
         },
         0, sorted({"bpr 4711 E01", "zpk 4711 090000", "zpk 4711 092000"}),
         "T01, 1, " + std::string(21, '4') + ", 20240115, 091000, E01, 205, Ausweisnummer zu lang (max. 20 Zeichen)!\n"
         "T01, 1, " + std::string(21, '4') + ", 20240115, 091000, 0, Ausweisnummer zu lang (max. 20 Zeichen)!\n"
         "T01, 1, 4711, 20240115, 092000, " + std::string(21, 'E') +
             ", 205, Meldungsart zu lang (max. 20 Zeichen)!\n" + summary_text(0, 2, 0, 0, 1)},
    };

    for (const Row& row : rows) {
        // Labels every failure in the loop with the row's input text.
        SCOPED_TRACE(row.input);
        // Each row starts from a freshly laid-out client and a new sandbox, so no row sees
        // another's bookings or files.
        lay_out_one_client();
        Sandbox box;
        const Outcome o = row.run(box);
        EXPECT_EQ(o.result.exit_code, row.exit_code) << o.result.console;
        EXPECT_EQ(o.booked, row.booked);
        // Version tags are stripped and only the text after the start banner is compared, so the
        // expectations do not depend on the build.
        EXPECT_EQ(without_version_tags(log_after_banner(box.log())), row.log);
        if (!row.console.empty()) {
            EXPECT_EQ(o.result.console, row.console);
        }
        // This check runs for every row, including those whose console is not otherwise compared.
        EXPECT_EQ(o.result.console.find(kPassword), std::string::npos);
    }
}

}  // namespace

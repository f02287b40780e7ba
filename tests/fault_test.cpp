// Faults around a transfer run, end to end: a database that cannot be reached, a server that
// dies in the middle of a run (on a private server of these tests, in <build>/fault-testbed, so
// that the shared test bed stays untouched), a log directory, source or target path that cannot
// be used, a request-processing script that is missing or fails or would see a '$' expanded, a
// first insert that fails without a native code, and a console whose reader has gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "run/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"

namespace {

const std::string kTestbedScript = std::string(QUILLRUN_SOURCE_DIR) + "/scripts/testbed.sh";

std::string today_digits() {
    std::time_t now = std::time(nullptr);
    char digits[12];
    std::strftime(digits, sizeof digits, "%Y%m%d", std::localtime(&now));
    return digits;
}

// A time booking of code 001 (time part only) by badge, and an access booking by badge 4711,
// both at terminal T01, reader 1, on 2024-01-15 at time (hhmmss).
std::string time_line(const std::string& badge, const std::string& time) {
    return booking_line({{0, badge}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {7, "001"}, {10, "1"},
                         {15, "40p"}});
}
std::string access_line(const std::string& time) {
    return booking_line({{0, "4711"}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {11, "1"}, {15, "40p"}});
}

// A MariaDB server of these tests alone, started from its own directory with scripts/testbed.sh
// and stopped (whoever started it) when the object goes, also when a test fails on the way.
// The data directory stays between runs, so only the first start creates it.
struct OwnServer {
    const std::string dir = std::string(QUILLRUN_BINARY_DIR) + "/fault-testbed";

    OwnServer() { stop(); }   // a server left by an earlier run that crashed
    ~OwnServer() { stop(); }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    // Starts the server, or starts it again after it was killed. True when it answers.
    bool start() const {
        return std::system((kTestbedScript + " start " + shell_quote(dir) + " >/dev/null").c_str()) == 0;
    }
    void stop() const {
        (void)!std::system((kTestbedScript + " stop " + shell_quote(dir) + " --force >/dev/null").c_str());
    }

    // Kills the server process at once (SIGKILL, as a crash would end it) and waits until it is
    // gone. True when it was running and is gone now.
    bool kill_now() const {
        std::ifstream pid_file(dir + "/mysqld.pid");
        long pid = 0;
        if (!(pid_file >> pid) || pid <= 0) return false;
        if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
        for (int i = 0; i < 400; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string pid_text, name, state;
            if (!(stat >> pid_text >> name >> state) || state == "Z") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The ODBC configuration that its start wrote: data source quillrun_mysql on its port.
    std::map<std::string, std::string> odbc_environment() const {
        return {{"ODBCSYSINI", dir + "/odbc"}, {"ODBCINI", dir + "/odbc/odbc.ini"}};
    }

    // Runs SQL text as the server's root and returns the rows; a failure is a non-fatal test
    // failure.
    SqlRows sql(const std::string& text) const {
        SqlRows rows;
        std::string error;
        if (!run_sql_in(dir, text, &rows, &error))
            ADD_FAILURE() << "SQL failed on the own server: " << text << "\n" << error;
        return rows;
    }

    // KORPUSDB empty and the client schemas given, empty, from the tables under sql/mysql.
    void lay_out(const std::vector<std::string>& schemas) const {
        std::string text = read_source_file("sql/mysql/korpusdb.sql");
        for (const std::string& schema : schemas) text += client_schema_ddl(schema);
        sql(text);
    }

    // Waits until a statement whose text begins with statement_head sleeps on the server (for a
    // trigger, the trigger's own statement).
    bool wait_for_sleeping(const std::string& statement_head) const {
        for (int i = 0; i < 600; ++i) {
            SqlRows rows = sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND "
                               "INFO LIKE '" + statement_head + "%';");
            if (rows == SqlRows{{"1"}}) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// Clients MANDANT1 (badge 4711, person 0815) and MANDANT2 (badge 4712, person 0816), both with
// time recording on and function code 001; KORPUSDB with the control area of terminal T01.
void seed_two_clients(const OwnServer& server) {
    server.lay_out({"MANDANT1", "MANDANT2"});
    std::string text;
    for (int n : {1, 2}) {
        text += format("INSERT INTO MANDANT%d.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('081%d', "
                       "'2000-01-01', NULL, 1);"
                       "INSERT INTO MANDANT%d.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft) VALUES "
                       "('001', 'Kommen', 1, 0, 0);"
                       "INSERT INTO KORPUSDB.KPS112MND (MndLiz, MndNum, MndSch, MndNam) VALUES (1, %d, 'MANDANT%d', "
                       "'Mandant');"
                       "INSERT INTO KORPUSDB.KPS301ASW (AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd) VALUES "
                       "('471%d', '081%d', 'Holder', '2000-01-01', NULL, 1, %d);",
                       n, n + 4, n, n, n, n, n + 4, n);
    }
    text += "INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK001');";
    server.sql(text);
}

// Booking rows of both clients and the access protocol, in the order written.
SqlRows rows_on(const OwnServer& server) {
    return server.sql(
        "SELECT BchPnr, TIME(BchUhr) FROM MANDANT1.Kps321Bch UNION ALL "
        "SELECT BchPnr, TIME(BchUhr) FROM MANDANT2.Kps321Bch ORDER BY 2;"
        "SELECT ZpkAsw, TIME(ZpkUhr) FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;");
}

// Runs the transfer of lines against the own server on a thread of its own, waits until a
// statement that begins with statement_head sleeps on the server, then kills the server.
ProgramResult run_and_kill(const OwnServer& server, const Sandbox& box, const std::string& lines,
                           const std::string& statement_head) {
    ProgramResult result;
    std::thread runner([&] { result = run_mysql_transfer(box, lines, false, server.odbc_environment()); });
    EXPECT_TRUE(server.wait_for_sleeping(statement_head)) << "no statement slept: " << statement_head;
    EXPECT_TRUE(server.kill_now());
    runner.join();
    return result;
}

// The bookings of these lines are written while MANDANT2's booking table makes every insert
// sleep; the server is killed during the insert of 0816's booking at 09:00. That write is the
// statement that fails: the run ends with 94, the rows before stay. After a restart, a rerun of
// the file writes the rest and refuses the time booking written before as a duplicate; the
// access booking before the end has no such check and is written a second time.
TEST(Fault, ServerKilledDuringATimeBookingWriteEndsTheRunWith94AndARerunWritesTheRest) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    seed_two_clients(server);
    server.sql("CREATE TRIGGER MANDANT2.Kps321BchSlow BEFORE INSERT ON MANDANT2.Kps321Bch FOR EACH ROW "
               "SET @insert_sleeps = SLEEP(120);");
    const std::string lines = time_line("4711", "070000") + access_line("070500") + time_line("4712", "090000") +
                              time_line("4711", "100000") + access_line("100500");

    Sandbox first;
    ProgramResult r = run_and_kill(server, first, lines, "SET @insert_sleeps");
    EXPECT_EQ(r.exit_code, 94);
    EXPECT_EQ(log_after_banner(first.log()),
              "MANDANT2, 0816, 20240115, 090000, 001, Zeitbuchung konnte nicht geschrieben werden! SQLCode: 2013\n"
              "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n\n");
    EXPECT_EQ(first.read("target.txt"), "MANDANT1            ,0815    ,15.01.2024\n");

    ASSERT_TRUE(server.start());
    EXPECT_EQ(rows_on(server), (SqlRows{{"0815", "07:00:00"}, {"4711", "07:05:00"}}));
    server.sql("DROP TRIGGER MANDANT2.Kps321BchSlow;");

    Sandbox rerun;
    r = run_mysql_transfer(rerun, lines, false, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(log_after_banner(rerun.log()),
              "MANDANT1, 0815, 20240115, 070000, 001, Zeitbuchung existiert bereits! \n" +
                  summary_text(2, 2, 0, 0, 0));
    EXPECT_EQ(rows_on(server), (SqlRows{{"0815", "07:00:00"},
                                        {"0816", "09:00:00"},
                                        {"0815", "10:00:00"},
                                        {"4711", "07:05:00"},
                                        {"4711", "07:05:00"},
                                        {"4711", "10:05:00"}}));
}

// The server is killed while it reads the employment record of 0816 (MANDANT2's records sleep).
// The lookup in flight fails; after it the driver hands out no statement handle on the lost
// connection, so every later statement gives -1 without being sent. No write of a time booking
// is tried after that, so nothing ends the run: the lookups of that booking fail one after
// another and its duplicate check drops it, the access booking after it fails in both of its
// statements, the last booking's badge is not resolved, and the run ends with 0 and its summary.
// After a restart a rerun writes what was lost.
TEST(Fault, ServerKilledDuringALookupLosesTheRestOfTheRunWithoutEndingIt) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    seed_two_clients(server);
    server.sql("RENAME TABLE MANDANT2.Kps310Bsv TO MANDANT2.Kps310BsvRows;"
               "CREATE VIEW MANDANT2.Kps310Bsv AS SELECT * FROM MANDANT2.Kps310BsvRows WHERE SLEEP(120) = 0;");
    const std::string lines =
        time_line("4711", "070000") + time_line("4712", "090000") + access_line("090500") + time_line("4711", "100000");

    Sandbox first;
    ProgramResult r = run_and_kill(server, first, lines, "SELECT COALESCE(BsvHrx, 0) FROM   MANDANT2.Kps310Bsv");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console,
              "- G\xFC" "ltige Kst-Zuordnung konnte nicht eingelesen werden. Pnr: 0815, Datum: 20240115, SQL-CODE: 100\n"
              "- G\xFC" "ltige Kst-Zuordnung konnte nicht eingelesen werden. Pnr: 0816, Datum: 20240115, SQL-CODE: -1\n");
    EXPECT_EQ(log_after_banner(first.log()),
              format("Fehler beim Lesen des BSV-Satzes zur Person 0816. Datum: %s.\n\n", today_digits().c_str()) +
                  "MANDANT2, 0816, 20240115, Buchungstyp zur Buchungsart 001 nicht gefunden :\n"
                  "MANDANT2, 0816, 20240115, 090000, 001, Fehler bei Pruefung, ob Buchung bereits vorhanden! "
                  "SQLCode: -1\n"
                  "T01, 1, 4711, 20240115, 090500, 100, Kontrollbereich konnte nicht ermittelt werden! SQLCode: -1\n"
                  "T01, 1, 4711, 20240115, 090500, 100, Zutrittsbuchung konnte nicht geschrieben werden! "
                  "SQLCode: -1\n"
                  "4711, 20240115, Schema/Personalnr. nicht gefunden :\n" +
                  summary_text(1, 0, 0, 0, 0));

    ASSERT_TRUE(server.start());
    EXPECT_EQ(rows_on(server), (SqlRows{{"0815", "07:00:00"}}));
    server.sql("DROP VIEW MANDANT2.Kps310Bsv; RENAME TABLE MANDANT2.Kps310BsvRows TO MANDANT2.Kps310Bsv;");

    Sandbox rerun;
    r = run_mysql_transfer(rerun, lines, false, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(log_after_banner(rerun.log()),
              "MANDANT1, 0815, 20240115, 070000, 001, Zeitbuchung existiert bereits! \n" +
                  summary_text(2, 1, 0, 0, 0));
    EXPECT_EQ(rows_on(server),
              (SqlRows{{"0815", "07:00:00"}, {"0816", "09:00:00"}, {"0815", "10:00:00"}, {"4711", "09:05:00"}}));
}

// A loopback port on which nothing listens (one just given up by this process).
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

TEST(Fault, DatabaseThatCannotBeReachedEndsWith93AndTheDriversError) {
    struct Case {
        const char* name;
        const char* data_source;
        const char* password;
        const char* error_head;   // how the driver's line begins: code and state
    };
    const Case cases[] = {
        {"server down: nothing listens on the port", "quillrun_closed", kTestbedPassword, "SQLCode: 2002 sqlState: HY000"},
        {"server refuses the password", kTestbedDsn, "wrong", "SQLCode: 1045 sqlState: 28000"},
        {"data source not defined", "quillrun_nowhere", kTestbedPassword, "SQLCode: 0 sqlState: IM002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // The test bed's data sources and one more on a closed port.
        const std::string odbc_ini = box.root + "/odbc.ini";
        std::ofstream(odbc_ini) << read_file(std::string(QUILLRUN_TESTBED_DIR) + "/odbc/odbc.ini")
                                << "\n[quillrun_closed]\nDriver = MariaDB\nSERVER = 127.0.0.1\nPORT = "
                                << closed_port() << "\nCHARSET = latin1\n";
        box.write_config("quillrun.cfg", kTestbedUser, c.password, "MYSQL", c.data_source, "MANDANT1");
        box.write_file("source.txt", time_line("4711", "070000"));
        ProgramResult r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, {{"ODBCINI", odbc_ini}});
        EXPECT_EQ(r.exit_code, 93);
        const std::string head = std::string("Connect Error: ") + c.error_head + " Msg: ";
        const std::string block = format("Datenbankverbindung fehlgeschlagen, Fehler: -1\nUser: quillrun\n"
                                         "Pwd:  ******* \nDatabase: %s\nSchema: MANDANT1 \nDbSystem: MYSQL \n",
                                         c.data_source);
        EXPECT_EQ(r.console.compare(0, head.size(), head), 0) << r.console;
        size_t line_end = r.console.find('\n');
        ASSERT_NE(line_end, std::string::npos) << r.console;
        EXPECT_GT(line_end, head.size()) << "the driver's message follows: " << r.console;
        EXPECT_EQ(r.console.substr(line_end + 1), block);
        EXPECT_EQ(r.console.find(c.password), std::string::npos) << "the password is never shown";
        EXPECT_EQ(box.log(), "\n\nDatenbankverbindung fehlgeschlagen, Fehler: -1\n");
        EXPECT_EQ(box.read("target.txt"), "");
    }
}

// Runs that cannot write their log go through with the exit code they would have had.
TEST(Fault, LogThatCannotBeWrittenLeavesTheExitCodeAsItIs) {
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    ASSERT_TRUE(create_client_schema("MANDANT2", true));
    ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
    ASSERT_TRUE(add_badge_holder("4712", "0816", "MANDANT2", 2));
    query("INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0815', '2000-01-01', NULL, 1);"
          "INSERT INTO MANDANT2.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0816', '2000-01-01', NULL, 1);");

    struct LogState {
        const char* name;
        const char* shell;   // run in the sandbox root to spoil the log directory
    };
    std::vector<LogState> states = {
        {"log directory missing", "rmdir Parvelion_php/log"},
        {"a file where the log directory belongs", "rmdir Parvelion_php/log && echo keep > Parvelion_php/log"},
        {"a directory where the log file belongs", "mkdir Parvelion_php/log/QuillrunLog.txt"},
    };
    // Permissions stop only a user who is not root.
    if (::geteuid() != 0) states.push_back({"log directory not writable", "chmod 555 Parvelion_php/log"});

    struct Outcome {
        const char* name;
        const char* data_source;
        std::string lines;
        int exit_code;
    };
    const Outcome outcomes[] = {
        {"went through", kTestbedDsn, time_line("4711", "070000"), 0},
        {"connection failed", "quillrun_nowhere", time_line("4711", "070000"), 93},
        // MANDANT2's booking table has no BchZpk: under MYSQL the write fails with 1054.
        {"time booking not written", kTestbedDsn, time_line("4711", "070000") + time_line("4712", "080000"), 94},
    };
    for (const LogState& state : states) {
        for (const Outcome& outcome : outcomes) {
            SCOPED_TRACE(std::string(state.name) + ", " + outcome.name);
            query("DELETE FROM MANDANT1.Kps321Bch;");
            Sandbox box;
            ASSERT_EQ(std::system(("cd " + shell_quote(box.root) + " && " + state.shell).c_str()), 0);
            box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", outcome.data_source, "MANDANT1");
            box.write_file("source.txt", outcome.lines);
            ProgramResult r = box.run({"quillrun.cfg", "source.txt", "target.txt"});
            EXPECT_EQ(r.exit_code, outcome.exit_code);
            EXPECT_EQ(box.log(), "");
            EXPECT_EQ(query("SELECT COUNT(*) FROM MANDANT1.Kps321Bch;"),
                      (SqlRows{{outcome.exit_code == 93 ? "0" : "1"}}));
            if (std::string(state.name) == "a file where the log directory belongs") {
                EXPECT_EQ(read_file(box.root + "/Parvelion_php/log"), "keep\n");
            }
        }
    }
}

TEST(Fault, TargetPathThatNamesADirectoryEndsWith92) {
    Sandbox box;
    box.write_file("source.txt", time_line("4711", "070000"));
    ASSERT_EQ(::mkdir(box.path("target.txt").c_str(), 0755), 0);
    ProgramResult r = box.run({"missing.cfg", "source.txt", "target.txt", "/D"});
    EXPECT_EQ(r.exit_code, 92);
    EXPECT_EQ(r.console, "Zieldatei kann nicht erzeugt werden\n");
    EXPECT_EQ(box.log(), "");
}

// With a module older than 05.90, or none recorded, the requests of a run are handed to php;
// when php is missing or the script fails, one log line says so and the run still ends with 0.
TEST(Fault, RequestScriptThatIsMissingOrFailsIsLoggedAndTheRunEndsWith0) {
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
    const std::string request = booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {7, "U01"},
                                              {12, "100"}, {15, "dta"}, {16, "20240812-20240816"}});
    struct Case {
        const char* name;
        const char* version;   // nullptr: no product row
        bool php;              // a php on PATH that exits with 1; otherwise none on PATH
    };
    const Case cases[] = {
        {"no version row, php fails", nullptr, true},
        {"no version row, no php", nullptr, false},
        {"version 05.89, php fails", "05.89", true},
        {"version 05.89, no php", "05.89", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        query("DELETE FROM KORPUSDB.KPS110LIZ; DELETE FROM MANDANT1.KPS382BVF;");
        if (c.version)
            query(std::string("INSERT INTO KORPUSDB.KPS110LIZ (LIZPRD, LIZVER) VALUES ('4718-205-01', '") + c.version +
                  "');");
        Sandbox box;
        const std::string bin = box.root + "/bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
        if (c.php) {
            std::ofstream(bin + "/php") << "#!/bin/sh\necho called >> '" << box.root << "/php-called'\nexit 1\n";
            ASSERT_EQ(::chmod((bin + "/php").c_str(), 0755), 0);
        }
        ProgramResult r = run_mysql_transfer(box, request, false, {{"PATH", bin}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(query("SELECT COUNT(*) FROM MANDANT1.KPS382BVF;"), (SqlRows{{"1"}}));
        EXPECT_EQ(log_after_banner(box.log()),
                  summary_text(0, 0, 0, 1, 0) +
                      "\nFehler bei system Aufruf: php ../../Parvelion_php/map/Urlaubsantrag/terminalantrag.php "
                      "MANDANT1\n");
        EXPECT_EQ(read_file(box.root + "/php-called"), c.php ? "called\n" : "");
    }
}

// Under ORACLE and MSSQL a first insert that fails without a native code gives -1, which is not
// the dialect's code for an unknown column: no fallback, the write failed and the run ends.
TEST(Fault, InsertFailingWithoutNativeCodeUnderOracleAndMssqlEndsTheRunWithCodeMinus1) {
    for (const char* dialect : {"ORACLE", "MSSQL"}) {
        for (const std::string& failure : {script::error_without_diag(), script::error("HY000", 0, "no code")}) {
            SCOPED_TRACE(std::string(dialect) + " " + failure);
            ScriptedDriver driver;
            driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
            driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
            driver.add(script::when("FcdTyp", script::rows({{"1", "0", "0"}})));
            driver.add(script::when("BchZpk)", failure));
            Sandbox box;
            ProgramResult r =
                run_scripted_transfer(box, dialect, time_line("4711", "070000") + time_line("4711", "080000"));
            EXPECT_EQ(r.exit_code, 94);
            EXPECT_EQ(log_after_banner(box.log()),
                      "MANDANT1, 0815, 20240115, 070000, 001, Zeitbuchung konnte nicht geschrieben werden! "
                      "SQLCode: -1\nDie Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! "
                      "Fehlercode: 94!\n\n");
            std::vector<std::string> inserts;
            for (const std::string& text : driver.statements())
                if (text.rfind("INSERT", 0) == 0) inserts.push_back(text);
            ASSERT_EQ(inserts.size(), 1u) << "no second form";
            EXPECT_NE(inserts[0].find("BchKst, BchZpk)"), std::string::npos) << inserts[0];
        }
    }
}

// A directory opens for reading on this platform, but no line can be read from it: it is a
// source that cannot be opened, not an empty one that went through.
TEST(Fault, SourcePathThatNamesADirectoryEndsWith91) {
    Sandbox box;
    ASSERT_EQ(::mkdir(box.path("source").c_str(), 0755), 0);
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    ProgramResult r = box.run({"quillrun.cfg", "source", "target.txt", "/D"});
    EXPECT_EQ(r.exit_code, 91);
    EXPECT_EQ(r.console, "Quelldatei auf Server nicht gefunden\n");
    EXPECT_EQ(box.log(), "");
    EXPECT_TRUE(file_exists(box.path("target.txt")));
}

// Schema names may hold '$'; the command interpreter that runs the request script must not
// expand it, so the script receives the names as written.
TEST(Fault, SchemaNameWithADollarSignReachesTheRequestScriptUnexpanded) {
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    ASSERT_TRUE(create_client_schema("ZEIT$PLAN"));
    ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
    ASSERT_TRUE(add_badge_holder("4790", "0890", "ZEIT$PLAN", 9));
    auto request = [](const char* badge) {
        return booking_line({{0, badge}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {7, "U01"}, {12, "100"},
                             {15, "dta"}, {16, "20240812-20240816"}});
    };
    Sandbox box;
    const std::string bin = box.root + "/bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    std::ofstream(bin + "/php") << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << box.root << "/php-args'\n";
    ASSERT_EQ(::chmod((bin + "/php").c_str(), 0755), 0);
    ProgramResult r = run_mysql_transfer(box, request("4711") + request("4790"), false,
                                         {{"PATH", bin + ":" + std::getenv("PATH")}, {"PLAN", "expanded"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(query("SELECT BvfPnr FROM ZEIT$PLAN.KPS382BVF;"), (SqlRows{{"0890"}}));
    EXPECT_EQ(read_file(box.root + "/php-args"), "MANDANT1#ZEIT$PLAN\n");
    EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 0, 0, 2, 0));
}

// Runs quillrun with args in the sandbox with a standard output whose reader is gone, and
// SIGPIPE as the system sets it by default. Returns the exit code, 128 + the signal's number
// when a signal ended it.
int run_without_console_reader(const Sandbox& box, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::close(fds[0]);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[1]);
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(box.workdir.c_str()) != 0) ::_exit(127);
        std::string program = QUILLRUN_PROGRAM;
        std::vector<std::string> copies = args;
        std::vector<char*> argv = {program.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The console is a channel for people; when whoever read it has gone (a calling script whose
// pipe reader quit), the transfer goes on to its end. (The MariaDB driver ignores SIGPIPE
// itself, so the scripted driver shows it.)
TEST(Fault, ConsoleWhoseReaderHasGoneDoesNotEndTheRun) {
    ScriptedDriver driver;
    driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
    driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
    driver.add(script::when("FcdTyp", script::rows({{"1", "0", "0"}})));
    Sandbox box;
    box.write_config("quillrun.cfg", "scott", "tiger", "ORACLE", kScriptedDsn, "MANDANT1");
    std::string lines;
    // Each booking prints a console line of its cost-centre assignment: far more than a buffer.
    for (int i = 0; i < 300; ++i) lines += time_line("4711", "070000");
    box.write_file("source.txt", lines);
    EXPECT_EQ(run_without_console_reader(box, {"quillrun.cfg", "source.txt", "target.txt", "/D"}), 0);
    EXPECT_EQ(log_after_banner(box.log()), summary_text(300, 0, 0, 0, 0));
}

}  // namespace

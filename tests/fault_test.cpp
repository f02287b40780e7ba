// Faults around a transfer run, end to end: a database that cannot be reached, a server that
// dies in the middle of a run (on a private server of these tests, in <build>/fault-testbed, so
// that the shared test bed stays untouched), a log directory that cannot be used, a
// request-processing script that is missing or fails or would see a '$' expanded, a first
// insert that fails without a native code, and a console whose reader has gone (a source or
// target path that names a directory: unit/entry_test.cpp).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "base/format.h"
#include "run/journal.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/own_server.h"

namespace {

// A time booking of code 001 (time part only) by badge, and an access booking by badge 4711,
// both at terminal T01, reader 1, on 2024-01-15 at time (hhmmss).
std::string time_line(const std::string& badge, const std::string& time) {
    return booking_line({{0, badge}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {7, "001"}, {10, "1"},
                         {15, "40p"}});
}
std::string access_line(const std::string& time) {
    return booking_line({{0, "4711"}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {11, "1"}, {15, "40p"}});
}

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

// Every row a run writes, without generated ids, the access sequence and the times of writing,
// table by table in a fixed order: two runs that wrote the same rows give the same value.
SqlRows written_rows(const OwnServer& server) {
    std::string text;
    for (const char* schema : {"MANDANT1", "MANDANT2"}) {
        text += format("SELECT 'Bch', BchPnr, BchVon, BchUhr, BchFkt, BchFcd, COALESCE(BchTrm, '-'), "
                       "COALESCE(BchKst, '-') FROM %s.Kps321Bch ORDER BY 2, 3, 4, 5, 6, 7, 8;"
                       "SELECT 'Tag', TagPnr, TagTag, COALESCE(TagTgb, '-') FROM %s.Kps327Tag ORDER BY 2, 3, 4;"
                       "SELECT 'Bvf', BvfPnr, BvfVon, BvfBis, BvfFc1, BvfDat FROM %s.KPS382BVF ORDER BY 2, 3, 4, 5, 6;",
                       schema, schema, schema);
    }
    text += "SELECT 'Zpk', ZpkTrm, ZpkLes, ZpkUhr, ZpkAsw, ZpkZus, COALESCE(ZpkZko, '-') FROM KORPUSDB.Kps402Zpk "
            "ORDER BY 2, 3, 4, 5, 6, 7;"
            "SELECT 'Bpr', BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRERG FROM KORPUSDB.O2009BUCHPROT ORDER BY 2, 3, 4, 5, 6;";
    return server.sql(text);
}

// A day message U (priority 10) of 0815 on 2024-01-15 goes to the next day with a target working
// time, 2024-01-16, whose day record holds K (priority 20) and which has a booking of type 1 at
// 00:00: U replaces K, the booking is cancelled (type 45), the day record gets U.
void seed_day_message(const OwnServer& server) {
    server.sql("INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu) VALUES "
               "('U', 'Urlaub', 10, 0, 1, 10, 0), ('K', 'Krank', 11, 0, 1, 20, 0);"
               "INSERT INTO MANDANT1.Kps140Azv (AzvNum, AzvTxt, AzvSol) VALUES (1, 'Voll', 8);"
               "INSERT INTO MANDANT1.Kps329Ztg (ZtgPnr, ZtgVon, ZtgAzt) VALUES ('0815', '2024-01-16', 1);"
               "INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb) VALUES ('0815', '2024-01-16', 'K');"
               "INSERT INTO MANDANT1.Kps321Bch (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchSta, BchErf) VALUES "
               "('0815', '2024-01-16', '2024-01-16 00:00:00', 1, 'K', 1, 'SEED');");
}
std::string day_message_line() {
    return booking_line({{0, "4711"}, {2, "20240115"}, {3, "120000"}, {5, "T01"}, {6, "1"}, {7, "U"}, {10, "1"},
                         {15, "40p"}});
}

// count access bookings at times 06:00:00, 06:00:01, ...: enough lines for a group to be
// committed before the lines after them.
std::string access_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += booking_line({{0, "4711"}, {2, "20240115"}, {3, format("06%02d%02d", i / 60, i % 60)}, {5, "T01"},
                               {6, "1"}, {11, "1"}, {15, "40p"}});
    return lines;
}

// A trigger on the booking table of schema that makes the insert of a row that meets condition
// (on NEW) sleep once: the first such insert takes the marker, which lives in a table that no
// rollback restores, so the insert of the same row after a fault goes through at once.
void make_insert_sleep_once(const OwnServer& server, const std::string& schema, const std::string& condition,
                            int seconds) {
    server.sql(format("DROP TABLE IF EXISTS KORPUSDB.FaultMarker;"
                      "CREATE TABLE KORPUSDB.FaultMarker (Name VARCHAR(20) PRIMARY KEY) ENGINE=MyISAM;"
                      "INSERT INTO KORPUSDB.FaultMarker VALUES ('sleep');\n"
                      "DELIMITER $$\n"
                      "CREATE TRIGGER %s.Kps321BchSleepOnce BEFORE INSERT ON %s.Kps321Bch FOR EACH ROW "
                      "IF %s AND (SELECT COUNT(*) FROM KORPUSDB.FaultMarker) > 0 THEN "
                      "DELETE FROM KORPUSDB.FaultMarker; SET @insert_sleeps = SLEEP(%d); END IF$$\n"
                      "DELIMITER ;\n",
                      schema.c_str(), schema.c_str(), condition.c_str(), seconds));
}

// What a clean run of lines leaves: the rows and the target file.
struct CleanRun {
    SqlRows rows;
    std::string target;
};
CleanRun clean_run(const OwnServer& server, const std::string& lines, void (*seed_more)(const OwnServer&)) {
    seed_two_clients(server);
    if (seed_more) seed_more(server);
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, false, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0) << "the clean run: " << r.console;
    return CleanRun{written_rows(server), box.read("target.txt")};
}

// Makes the insert of a row that meets condition in schema sleep once (seconds), starts the
// transfer of lines in box against the own server and waits until that insert sleeps. The
// program's pid is -1 when it did not get there (a test failure is recorded).
StartedProgram start_until_insert_sleeps(const OwnServer& server, const Sandbox& box, const std::string& lines,
                                         const std::string& schema, const std::string& condition,
                                         int seconds = 120) {
    make_insert_sleep_once(server, schema, condition, seconds);
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    StartedProgram started = box.start({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
    if (!server.wait_for_sleeping("SET @insert_sleeps", started.pid)) {
        ADD_FAILURE() << "the insert did not sleep: " << condition;
        box.finish(started);
        started.pid = -1;
    }
    return started;
}
const char* const kRowOf0816 = "NEW.BchPnr = '0816'";

// Ends the server's side of a client that was killed: its statement and transaction.
void end_orphaned_sessions(const OwnServer& server) {
    for (const std::vector<std::string>& row :
         server.sql("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'quillrun';"))
        server.sql("KILL " + row.at(0) + ";");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The server is killed while an insert of line 3 sleeps and started again at once: the run
// notices the lost connection, connects again and books the open group once more. Nothing is
// lost or doubled, also not the access booking that the group wrote before the loss.
TEST(Fault, ServerKilledDuringAWriteAndStartedAgainIsRecoveredWithinTheRun) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = time_line("4711", "070000") + access_line("070500") + time_line("4712", "090000") +
                              time_line("4711", "100000") + access_line("100500");
    const CleanRun clean = clean_run(server, lines, nullptr);

    seed_two_clients(server);
    Sandbox box;
    StartedProgram run = start_until_insert_sleeps(server, box, lines, "MANDANT2", kRowOf0816);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(server.kill_now());
    ASSERT_TRUE(server.start());
    ProgramResult r = box.finish(run);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    const std::string log = log_after_banner(box.log());
    EXPECT_TRUE(contains(log, "Verbindung zur Datenbank verloren (Zeile 3): SQLState 08S01, Fehler 2013: ")) << log;
    EXPECT_TRUE(contains(log, "Verbindung zur Datenbank wiederhergestellt.\nZeilen 1 bis 3 werden erneut \xFC"
                              "bertragen.\n"))
        << log;
    EXPECT_TRUE(contains(log, summary_text(3, 2, 0, 0, 0))) << log;
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
}

// The server dies and stays down: after trying to connect again for its time the run ends with
// 94; the first group (lines 1 to 100) is committed and recorded in the journal. Once the server
// is back, the rerun goes on at line 101 and nothing is written twice.
TEST(Fault, ServerThatStaysDownEndsTheRunWith94AndTheRerunGoesOnFromTheJournal) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = access_lines(120) + time_line("4712", "090000") + time_line("4711", "100000");
    const CleanRun clean = clean_run(server, lines, nullptr);

    seed_two_clients(server);
    Sandbox box;
    StartedProgram run = start_until_insert_sleeps(server, box, lines, "MANDANT2", kRowOf0816);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(server.kill_now());
    ProgramResult r = box.finish(run);
    EXPECT_EQ(r.exit_code, 94);
    const std::string log = log_after_banner(box.log());
    EXPECT_TRUE(contains(log, "Verbindung zur Datenbank verloren (Zeile 121): SQLState 08S01, Fehler 2013: ")) << log;
    EXPECT_TRUE(contains(log, "Verbindung zur Datenbank nicht wiederherzustellen (")) << log;
    EXPECT_TRUE(contains(log, "), \xDC" "bergabe bei Zeile 121 beendet.\n"
                              "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n"))
        << log;
    EXPECT_EQ(box.read("target.txt"), "") << "the group that was lost wrote no entry";

    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.sql("SELECT COUNT(*) FROM KORPUSDB.Kps402Zpk;"), (SqlRows{{"100"}}));
    const std::string before = box.log();
    r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0) << r.console;
    const std::string rerun_log = box.log().substr(before.size());
    EXPECT_TRUE(contains(rerun_log, "\xDC" "bergabe wird bei Zeile 101 fortgesetzt (Journal " + box.log_dir +
                                        "/Quillrun-source.txt-"))
        << rerun_log;
    EXPECT_TRUE(contains(rerun_log, summary_text(2, 20, 0, 0, 0))) << rerun_log;
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
    EXPECT_EQ(std::system(("ls " + shell_quote(box.log_dir) + " | grep -q journal").c_str()) == 0, false)
        << "a run that reached the end removes its journal";
}

// quillrun is killed (SIGKILL) while line 121 sleeps in its insert, after the group of lines 1
// to 100 was committed. The server takes back what the dead client left open; the rerun goes on
// at line 101 from the journal, and the tables are those of one clean run.
TEST(Fault, ProgramKilledIsResumedByTheRerunWithNothingLostOrDoubled) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = access_lines(120) + time_line("4712", "090000") + time_line("4711", "100000");
    const CleanRun clean = clean_run(server, lines, nullptr);

    seed_two_clients(server);
    Sandbox box;
    StartedProgram run = start_until_insert_sleeps(server, box, lines, "MANDANT2", kRowOf0816);
    ASSERT_GT(run.pid, 0);
    ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    EXPECT_EQ(box.finish(run).exit_code, 128 + SIGKILL);
    end_orphaned_sessions(server);

    ProgramResult r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(contains(box.log(), "\xDC" "bergabe wird bei Zeile 101 fortgesetzt")) << box.log();
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
}

// quillrun is killed after a day message has cancelled the booking it replaces and entered
// itself into the day record, while its own row is being written. Nothing of the line was
// committed, so the rerun books the day message as the first run would have.
TEST(Fault, ProgramKilledBetweenADayMessagesUpdateAndItsInsertLosesNothing) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = time_line("4711", "070000") + day_message_line() + access_line("130000");
    const CleanRun clean = clean_run(server, lines, seed_day_message);
    EXPECT_NE(std::find(clean.rows.begin(), clean.rows.end(),
                        std::vector<std::string>{"Tag", "0815", "2024-01-16", "U"}),
              clean.rows.end())
        << "the clean run entered the day message";

    seed_two_clients(server);
    seed_day_message(server);
    Sandbox box;
    StartedProgram run = start_until_insert_sleeps(server, box, lines, "MANDANT1", "NEW.BchFcd = 'U'");
    ASSERT_GT(run.pid, 0);
    ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    box.finish(run);
    end_orphaned_sessions(server);

    ProgramResult r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(contains(box.log(), summary_text(2, 1, 0, 0, 0))) << "nothing was committed: the rerun books every line";
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
}

// The run is stopped (SIGSTOP) while one statement of line 3 runs; that statement completes
// while the run waits, the server is restarted, and the run goes on (SIGCONT): its next
// statement finds the connection gone. It connects again and books the group once more.
TEST(Fault, ServerRestartedWhileTheRunWaitsBetweenTwoStatementsIsRecovered) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = time_line("4711", "070000") + access_line("070500") + time_line("4712", "090000") +
                              time_line("4711", "100000");
    const CleanRun clean = clean_run(server, lines, nullptr);

    seed_two_clients(server);
    Sandbox box;
    StartedProgram run = start_until_insert_sleeps(server, box, lines, "MANDANT2", kRowOf0816, 2);
    ASSERT_GT(run.pid, 0);
    ASSERT_EQ(::kill(run.pid, SIGSTOP), 0);
    // The insert finishes on the server; its answer waits in the socket of the stopped run.
    for (int i = 0; i < 100 && !server.sql("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'quillrun' "
                                           "AND COMMAND <> 'Sleep';").empty();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    ASSERT_TRUE(server.start());
    ASSERT_EQ(::kill(run.pid, SIGCONT), 0);
    ProgramResult r = box.finish(run);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    const std::string log = log_after_banner(box.log());
    EXPECT_TRUE(contains(log, "Verbindung zur Datenbank verloren (Zeile ")) << log;
    EXPECT_TRUE(contains(log, "Verbindung zur Datenbank wiederhergestellt.\n")) << log;
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
}

// While one run transfers a file, a second run on the same file ends at once with 95 and one
// line, and touches nothing: not the tables, not its target file.
TEST(Fault, SecondRunOnTheSameFileEndsWith95AndTouchesNothing) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = time_line("4711", "070000") + time_line("4712", "090000") + access_line("090500");
    const CleanRun clean = clean_run(server, lines, nullptr);

    seed_two_clients(server);
    Sandbox box;
    StartedProgram first = start_until_insert_sleeps(server, box, lines, "MANDANT2", kRowOf0816, 3);
    ASSERT_GT(first.pid, 0);
    ProgramResult second = box.run({"quillrun.cfg", "source.txt", "other-target.txt", "/D"}, server.odbc_environment());
    EXPECT_EQ(second.exit_code, 95);
    EXPECT_EQ(second.console, "Quelldatei source.txt wird bereits von einem anderen Lauf \xFC" "bertragen.\n");
    EXPECT_FALSE(file_exists(box.path("other-target.txt")));
    ProgramResult r = box.finish(first);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(contains(box.log(), "Quelldatei source.txt wird bereits von einem anderen Lauf \xFC" "bertragen.\n"))
        << box.log();
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
}

// A lock that cannot be taken for another reason than a second run (here: the system has no locks
// to give) is no lock: the run ends with 91 and a line naming the error, before it touches the
// target file or the database.
TEST(Fault, LockThatCannotBeTakenEndsTheRunWith91AndTouchesNothing) {
    Sandbox box;
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", "quillrun_nowhere", "MANDANT1");
    box.write_file("source.txt", time_line("4711", "070000"));
    const char* asan = std::getenv("ASAN_OPTIONS");
    ProgramResult r = box.run(
        {"quillrun.cfg", "source.txt", "target.txt"},
        {{"LD_PRELOAD", QUILLRUN_FLOCK_FAILS},
         // The sanitizer's runtime would otherwise insist on coming first among the libraries.
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    EXPECT_EQ(r.exit_code, 91) << r.console;
    EXPECT_EQ(box.log(), "Quelldatei source.txt kann nicht gesperrt werden: No locks available\n");
    EXPECT_FALSE(file_exists(box.path("target.txt")));
}

// Every write outside the database is checked. TARGET on a file system that fills up (a file
// system of one page, 4 KiB: the first group's entries fit, the second group's do not) stops the
// run with 94 before that group's commit; a journal that cannot be written stops it before its
// first commit. The rerun, once the cause is gone, ends with every table and TARGET equal to one
// clean run: TARGET is cut back to what the journal recorded, and nothing is booked twice.
TEST(Fault, WritesOutsideTheDatabaseThatFailStopTheRunAndTheRerunEndsEqualToACleanRun) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    // 90 days of two persons, one target entry each (41 bytes): 60 of them in the first group with
    // 40 access bookings (2,460 bytes), 100 in the second (4,100 bytes more), 20 in the third.
    std::string lines;
    for (int day = 0; day < 90; ++day) {
        const int month = day < 31 ? 1 : day < 60 ? 2 : 3;
        const int of_month = day < 31 ? day + 1 : day < 60 ? day - 30 : day - 59;
        for (const char* badge : {"4711", "4712"}) {
            lines += booking_line({{0, badge}, {2, format("2024%02d%02d", month, of_month)}, {3, "070000"}, {5, "T01"},
                                   {6, "1"}, {7, "001"}, {10, "1"}, {15, "40p"}});
        }
        if (day == 29) lines += access_lines(40);
    }
    const CleanRun clean = clean_run(server, lines, nullptr);
    ASSERT_EQ(clean.target.size(), 180u * 41u);

    if (::geteuid() == 0) {
        SCOPED_TRACE("TARGET fills up");
        seed_two_clients(server);
        Sandbox box;
        const std::string small = box.root + "/small";
        ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
        ASSERT_EQ(std::system(("mount -t tmpfs -o size=4k quillrun-small " + shell_quote(small)).c_str()), 0);
        struct Unmount {
            std::string dir;
            ~Unmount() { (void)!std::system(("umount " + shell_quote(dir)).c_str()); }
        } unmount{small};
        const std::string target = small + "/target.txt";
        box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
        box.write_file("source.txt", lines);
        const std::map<std::string, std::string> env = server.odbc_environment();
        ProgramResult r = box.run({"quillrun.cfg", "source.txt", target}, env);
        EXPECT_EQ(r.exit_code, 94) << r.console;
        const std::string log = box.log();
        EXPECT_TRUE(contains(log, "Zieldatei " + target + " kann nicht geschrieben werden: ")) << log;
        EXPECT_TRUE(contains(log, "Die Zeilen 101 bis 200 sind nicht festgeschrieben.\n")) << log;
        EXPECT_EQ(server.sql("SELECT COUNT(*) FROM MANDANT1.Kps321Bch;"), (SqlRows{{"30"}}));
        EXPECT_EQ(read_file(target).substr(0, 2460), clean.target.substr(0, 2460));

        // Room again: the rerun cuts TARGET back to the first group's entries and goes on.
        ASSERT_EQ(std::system(("mount -o remount,size=1m " + shell_quote(small)).c_str()), 0);
        r = box.run({"quillrun.cfg", "source.txt", target}, env);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_TRUE(contains(box.log(), "\xDC" "bergabe wird bei Zeile 101 fortgesetzt")) << box.log();
        EXPECT_EQ(written_rows(server), clean.rows);
        EXPECT_EQ(read_file(target), clean.target);
    } else {
        std::printf("fault-test: SKIPPED: TARGET on a file system that fills up needs root to mount one\n");
    }
    {
        SCOPED_TRACE("the journal cannot be written");
        seed_two_clients(server);
        Sandbox box;
        box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
        box.write_file("source.txt", lines);
        // A directory where the journal's temporary file belongs: the journal cannot be replaced.
        char resolved[4096];
        const std::string journal = journal_path_for(::realpath(box.log_dir.c_str(), resolved) ? resolved : "",
                                                     box.path("source.txt"));
        ASSERT_EQ(::mkdir((journal + ".tmp").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((journal + ".tmp/x").c_str(), 0700), 0);
        ProgramResult r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
        EXPECT_EQ(r.exit_code, 94) << r.console;
        EXPECT_TRUE(contains(box.log(), "Journal " + journal + " kann nicht geschrieben werden: ")) << box.log();
        EXPECT_EQ(server.sql("SELECT COUNT(*) FROM MANDANT1.Kps321Bch;"), (SqlRows{{"0"}}))
            << "nothing is committed without its journal";
        EXPECT_EQ(box.read("target.txt"), "");

        ASSERT_EQ(std::system(("rm -rf " + shell_quote(journal + ".tmp")).c_str()), 0);
        r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(written_rows(server), clean.rows);
        EXPECT_EQ(box.read("target.txt"), clean.target);
    }
}

// A time booking whose row cannot be written ends the run with 94: the lines before it are
// committed and recorded, nothing of the failing line remains (not the cancellation and the day
// record its day message made), and the rerun, once the fault is mended, goes on at that line.
TEST(Fault, TimeBookingThatCannotBeWrittenKeepsTheLinesBeforeAndTakesBackItsOwn) {
    OwnServer server;
    ASSERT_TRUE(server.start());
    const std::string lines = time_line("4711", "070000") + access_line("070500") + day_message_line() +
                              access_line("130000");
    const CleanRun clean = clean_run(server, lines, seed_day_message);

    seed_two_clients(server);
    seed_day_message(server);
    server.sql("DELIMITER $$\n"
               "CREATE TRIGGER MANDANT1.Kps321BchRefuse BEFORE INSERT ON MANDANT1.Kps321Bch FOR EACH ROW "
               "IF NEW.BchFcd = 'U' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused', MYSQL_ERRNO = 1644; "
               "END IF$$\n"
               "DELIMITER ;\n");
    Sandbox box;
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    ProgramResult r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 94);
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT1, 0815, 20240115, 120000, U, Zeitbuchung konnte nicht geschrieben werden! SQLCode: 1644\n"
              "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n\n");
    EXPECT_EQ(server.sql("SELECT TagTgb FROM MANDANT1.Kps327Tag; SELECT BchFkt FROM MANDANT1.Kps321Bch WHERE "
                         "BchFcd = 'K'; SELECT COUNT(*) FROM KORPUSDB.Kps402Zpk; SELECT COUNT(*) FROM "
                         "MANDANT1.Kps321Bch WHERE BchFcd = '001';"),
              (SqlRows{{"K"}, {"1"}, {"1"}, {"1"}}))
        << "lines 1 and 2 committed, nothing of line 3";

    server.sql("DROP TRIGGER MANDANT1.Kps321BchRefuse;");
    const std::string before = box.log();
    r = box.run({"quillrun.cfg", "source.txt", "target.txt"}, server.odbc_environment());
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(contains(box.log().substr(before.size()), "\xDC" "bergabe wird bei Zeile 3 fortgesetzt")) << box.log();
    EXPECT_EQ(written_rows(server), clean.rows);
    EXPECT_EQ(box.read("target.txt"), clean.target);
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
        exec_program(QUILLRUN_PROGRAM, args);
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

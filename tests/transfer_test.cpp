// The transfer in transactions, through the scripted driver in every dialect: a connection lost
// in a statement or in the commit, a transaction the server takes back, and the fallback pair
// inside a transaction; then the journal on the test bed's server: one that is damaged or does
// not match the file, a commit left in doubt, and the rows counted to settle it. (The faults on
// a server of their own, with kills and restarts, are in fault_test.)
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <functional>

#include "bookings/written_row.h"
#include "base/format.h"
#include "run/journal.h"
#include "base/sha256.h"
#include "support/db_result.h"
#include "support/handler_run.h"
#include "support/mariadb.h"

namespace {

// A time booking of code 001 by badge 4711 and an access booking at reader 1 of T01, on
// 2024-01-15 at time (hhmmss).
std::string time_line(const std::string& time) {
    return booking_line({{0, "4711"}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {7, "001"}, {10, "1"},
                         {15, "40p"}});
}
std::string access_line(const std::string& time) {
    return booking_line({{0, "4711"}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {11, "1"}, {15, "40p"}});
}
const std::string kLines = time_line("070000") + access_line("070500") + time_line("080000");

// What each dialect's driver delivers for a dropped connection and for a deadlock.
struct DialectFaults {
    const char* dialect;
    const char* lost_state;
    long lost_native;
    const char* lost_message;
    const char* deadlock_state;
    long deadlock_native;
    const char* deadlock_message;
};
const DialectFaults kFaults[] = {
    {"ORACLE", "HY000", 3113, "ORA-03113: end-of-file on communication channel", "61000", 60,
     "ORA-00060: deadlock detected while waiting for resource"},
    {"MSSQL", "08S01", 10054, "TCP Provider: An existing connection was forcibly closed by the remote host.",
     "40001", 1205, "Transaction was deadlocked on lock resources with another process"},
    {"MYSQL", "08S01", 2013, "Lost connection to server during query", "40001", 1213,
     "Deadlock found when trying to get lock; try restarting transaction"},
};

// The person behind badge 4711 and the lookups the lines need; rules given first take precedence.
void script_installation(const ScriptedDriver& driver, const std::vector<std::string>& first_rules) {
    for (const std::string& rule : first_rules) driver.add(rule);
    driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
    driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
    driver.add(script::when("FcdTyp", script::rows({{"1", "0", "0"}})));
    driver.add(script::when("Kps401Zls", script::rows({{"ZK001"}})));
    driver.add(script::when("SELECT COUNT(*)", script::rows({{"1"}})));
}

std::vector<std::string> entries_starting_with(const std::vector<std::string>& transcript, const std::string& head) {
    std::vector<std::string> found;
    for (const std::string& entry : transcript)
        if (entry.rfind(head, 0) == 0) found.push_back(entry);
    return found;
}

// The transcript of a run's database work: a run ends by closing its connection, which must be
// the transcript's last entry and is taken off it.
std::vector<std::string> before_closing(std::vector<std::string> transcript) {
    EXPECT_FALSE(transcript.empty());
    if (transcript.empty()) return transcript;
    EXPECT_EQ(transcript.back(), "disconnect") << "the run closes its connection at its end";
    transcript.pop_back();
    return transcript;
}

long count_of(const std::vector<std::string>& transcript, const std::string& entry) {
    return std::count(transcript.begin(), transcript.end(), entry);
}

std::string diagnostic(const char* state, long native, const char* message) {
    return format("SQLState %s, Fehler %ld: %s", state, native, message);
}

// A connection lost in a lookup or in a write: the run connects again, turns autocommit off
// again, books the open group once more from its first line with the state it had there (the
// access sequence starts at 001 again, the target file gets its entry once) and commits once.
TEST(TransferDialects, LostConnectionIsMadeAgainAndTheGroupBookedOnceMore) {
    struct Where {
        const char* pattern;   // the statement in which the connection is lost
        long line;             // the line it belongs to
    };
    const Where places[] = {{"INSERT INTO KorpusDb.Kps402Zpk", 2}, {"SELECT BchPnr FROM MANDANT1.Kps321Bch", 1},
                            {"'08:00'", 3}};
    for (const DialectFaults& d : kFaults) {
        for (const Where& where : places) {
            SCOPED_TRACE(std::string(d.dialect) + " " + where.pattern);
            ScriptedDriver driver;
            script_installation(driver, {script::when(where.pattern,
                                                      script::lose(d.lost_state, d.lost_native, d.lost_message), 1,
                                                      true)});
            Sandbox box;
            ProgramResult r = run_scripted_transfer(box, d.dialect, kLines);
            EXPECT_EQ(r.exit_code, 0) << r.console;
            EXPECT_EQ(log_after_banner(box.log()),
                      format("Verbindung zur Datenbank verloren (Zeile %ld): %s\n", where.line,
                             diagnostic(d.lost_state, d.lost_native, d.lost_message).c_str()) +
                          "Verbindung zur Datenbank wiederhergestellt.\n"
                          "Zeilen 1 bis " + std::to_string(where.line) + " werden erneut \xFC" "bertragen.\n" +
                          summary_text(2, 1, 0, 0, 0));
            EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,15.01.2024\n");

            const std::vector<std::string> t = before_closing(driver.transcript());
            EXPECT_EQ(entries_starting_with(t, "connect").size(), 2u);
            EXPECT_EQ(count_of(t, "disconnect"), 1);
            EXPECT_EQ(count_of(t, "autocommit off"), 2) << "the new connection runs in transactions too";
            EXPECT_EQ(count_of(t, "commit"), 1);
            EXPECT_EQ(count_of(t, "rollback"), 0);
            // After the new connection: every line once, from the first, then one commit.
            auto reconnected = std::find(t.begin(), t.end(), "disconnect");
            std::vector<std::string> after(reconnected, t.end());
            std::vector<std::string> inserts = entries_starting_with(after, "exec INSERT");
            ASSERT_EQ(inserts.size(), 3u);
            EXPECT_NE(inserts[0].find("07:00:00"), std::string::npos) << inserts[0];
            EXPECT_NE(inserts[1].find("'001'"), std::string::npos) << "sequence restored: " << inserts[1];
            EXPECT_NE(inserts[2].find("08:00:00"), std::string::npos) << inserts[2];
            EXPECT_EQ(after.back(), "commit");
        }
    }
}

// A deadlock takes the transaction back: the run rolls back and books the group again; when
// the deadlock comes back every time, the run stops with 94 after a few attempts.
TEST(TransferDialects, TransactionTakenBackByTheServerIsBookedAgain) {
    for (const DialectFaults& d : kFaults) {
        const std::string deadlock = script::error(d.deadlock_state, d.deadlock_native, d.deadlock_message);
        const std::string rolled_back =
            format("Transaktion von der Datenbank zur\xFC" "ckgesetzt (Zeile 2): %s\n",
                   diagnostic(d.deadlock_state, d.deadlock_native, d.deadlock_message).c_str());
        const std::string again = "Zeilen 1 bis 2 werden erneut \xFC" "bertragen.\n";
        {
            SCOPED_TRACE(std::string(d.dialect) + " once");
            ScriptedDriver driver;
            script_installation(driver, {script::when("INSERT INTO KorpusDb.Kps402Zpk", deadlock, 1, true)});
            Sandbox box;
            ProgramResult r = run_scripted_transfer(box, d.dialect, kLines);
            EXPECT_EQ(r.exit_code, 0) << r.console;
            EXPECT_EQ(log_after_banner(box.log()), rolled_back + again + summary_text(2, 1, 0, 0, 0));
            const std::vector<std::string> t = before_closing(driver.transcript());
            EXPECT_EQ(count_of(t, "rollback"), 1);
            EXPECT_EQ(count_of(t, "commit"), 1);
            EXPECT_EQ(entries_starting_with(t, "connect").size(), 1u) << "the connection stands";
        }
        {
            SCOPED_TRACE(std::string(d.dialect) + " always");
            ScriptedDriver driver;
            script_installation(driver, {script::when("INSERT INTO KorpusDb.Kps402Zpk", deadlock)});
            Sandbox box;
            ProgramResult r = run_scripted_transfer(box, d.dialect, kLines);
            EXPECT_EQ(r.exit_code, 94);
            std::string expected;
            for (int i = 0; i < 4; ++i) expected += rolled_back + again;
            expected += rolled_back +
                        "Zeile 2 konnte nach 4 Versuchen nicht \xFC" "bertragen werden.\n"
                        "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n\n";
            EXPECT_EQ(log_after_banner(box.log()), expected);
            EXPECT_EQ(count_of(before_closing(driver.transcript()), "commit"), 0);
            EXPECT_EQ(box.read("target.txt"), "") << "nothing of the group was committed";
        }
    }
}

// A connection lost in the commit leaves its outcome unknown. After connecting again the run
// counts the rows like the last one the group wrote: as many as the transaction held before the
// commit means it took effect; fewer means it did not, and the group is booked again.
TEST(TransferDialects, CommitWhoseConnectionIsLostIsSettledByCountingTheLastRowWritten) {
    const char* const count_texts[] = {
        "SELECT COUNT(*) FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND TO_CHAR(BchVon, 'yyyymmdd') = "
        "'20240115'    AND TO_CHAR(BchUhr, 'HH24:Mi')  = '08:00'    AND BchFkt = 1 ",
        "SELECT COUNT(*) FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND convert(char(8), BchVon, 112) = "
        "'20240115'    AND convert(char(5), BchUhr, 108) = '08:00'    AND BchFkt = 1 ",
        "SELECT COUNT(*) FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND date_format(BchVon, '%Y%m%d') = "
        "'20240115'    AND date_format(BchUhr, '%H:%i')   = '08:00'    AND BchFkt = 1 ",
    };
    for (size_t i = 0; i < 3; ++i) {
        const DialectFaults& d = kFaults[i];
        for (bool took_effect : {true, false}) {
            SCOPED_TRACE(std::string(d.dialect) + (took_effect ? " took effect" : " did not"));
            ScriptedDriver driver;
            script_installation(
                driver, {script::commit(script::lose(d.lost_state, d.lost_native, d.lost_message), 1, true),
                         script::when("SELECT COUNT(*)", script::rows({{"2"}}), 1, true),
                         script::when("SELECT COUNT(*)", script::rows({{took_effect ? "2" : "1"}}), 1, true)});
            Sandbox box;
            ProgramResult r = run_scripted_transfer(box, d.dialect, kLines);
            EXPECT_EQ(r.exit_code, 0) << r.console;
            std::string expected = format("Verbindung zur Datenbank beim Festschreiben der Zeilen 1 bis 3 verloren: %s\n",
                                          diagnostic(d.lost_state, d.lost_native, d.lost_message).c_str()) +
                                   "Verbindung zur Datenbank wiederhergestellt.\n";
            expected += took_effect ? "Die Zeilen 1 bis 3 sind festgeschrieben.\n"
                                    : "Die Zeilen 1 bis 3 sind nicht festgeschrieben.\n"
                                      "Zeilen 1 bis 3 werden erneut \xFC" "bertragen.\n";
            EXPECT_EQ(log_after_banner(box.log()), expected + summary_text(2, 1, 0, 0, 0));
            EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,15.01.2024\n")
                << "the entry of a group booked again is written once";
            const std::vector<std::string> t = before_closing(driver.transcript());
            std::vector<std::string> counts = entries_starting_with(t, "exec SELECT COUNT(*)");
            ASSERT_GE(counts.size(), 2u);
            EXPECT_EQ(counts[0], std::string("exec ") + count_texts[i]);
            EXPECT_EQ(counts[1], counts[0]) << "the same row is counted after connecting again";
            EXPECT_EQ(entries_starting_with(t, "exec INSERT").size(), took_effect ? 3u : 6u);
            EXPECT_EQ(count_of(t, "commit"), took_effect ? 1 : 2);
        }
    }
}

// The count that settles a commit of unknown outcome tells only when it delivers a number. A count
// that fails, even without a native code (which a lookup would read as a row of NULLs), tells
// nothing: the run stops with 94 and leaves the commit in doubt in the journal for the next run,
// instead of taking the commit for lost and booking the group a second time.
TEST(TransferDialects, CommitWhoseCountFailsIsLeftInDoubtNotBookedAgain) {
    const DialectFaults& d = kFaults[2];
    for (const std::string& failure : {script::error_without_diag(), script::error("HY000", 0, "no code")}) {
        SCOPED_TRACE(failure);
        ScriptedDriver driver;
        script_installation(driver, {script::commit(script::lose(d.lost_state, d.lost_native, d.lost_message), 1, true),
                                     script::when("SELECT COUNT(*)", script::rows({{"2"}}), 1, true),
                                     script::when("SELECT COUNT(*)", failure, 1, true)});
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, d.dialect, kLines);
        EXPECT_EQ(r.exit_code, 94) << r.console;
        const std::string log = log_after_banner(box.log());
        EXPECT_NE(log.find("Ob die Zeilen 1 bis 3 festgeschrieben wurden, ist nicht festzustellen: "), std::string::npos)
            << log;
        EXPECT_EQ(log.find("erneut"), std::string::npos) << "the group is not booked again";
        const std::vector<std::string> t = before_closing(driver.transcript());
        EXPECT_EQ(entries_starting_with(t, "exec INSERT").size(), 3u);
        EXPECT_EQ(count_of(t, "commit"), 1);
        Journal journal;
        std::string reason;
        ASSERT_EQ(read_journal(journal_path_for(box.log_dir, box.path("source.txt")), journal,
                               reason),
                  JournalRead::OK)
            << reason;
        ASSERT_TRUE(journal.in_doubt.has_value());
        EXPECT_EQ(journal.in_doubt->line_number, 4);
    }
}

// A client schema without BchZpk: the first form of the insert fails with the dialect's code for
// an unknown column (MYSQL: a failure without native code), the second runs at once in the same
// transaction, which is not taken back.
TEST(TransferDialects, FallbackPairRunsInsideOneTransaction) {
    const std::pair<const char*, std::string> cases[] = {
        {"ORACLE", script::error("42S22", 904, "ORA-00904: \"BCHZPK\": invalid identifier")},
        {"MSSQL", script::error("42S22", 207, "Invalid column name 'BchZpk'.")},
        {"MYSQL", script::error_without_diag()},
    };
    for (const auto& [dialect, failure] : cases) {
        SCOPED_TRACE(dialect);
        ScriptedDriver driver;
        script_installation(driver, {script::when("BchKst, BchZpk)", failure)});
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, dialect, kLines);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(log_after_banner(box.log()), summary_text(2, 1, 0, 0, 0));
        const std::vector<std::string> t = before_closing(driver.transcript());
        std::vector<std::string> inserts = entries_starting_with(t, "exec INSERT INTO MANDANT1.KPS321BCH");
        ASSERT_EQ(inserts.size(), 3u);
        EXPECT_NE(inserts[0].find("BchZpk"), std::string::npos);
        EXPECT_EQ(inserts[1].find("BchZpk"), std::string::npos);
        EXPECT_EQ(inserts[2].find("BchZpk"), std::string::npos);
        EXPECT_EQ(count_of(t, "rollback"), 0);
        EXPECT_EQ(count_of(t, "commit"), 1);
        EXPECT_EQ(t.back(), "commit");
    }
}

}  // namespace

// ---- The journal, on the test bed's server ----------------------------------------------

namespace {

std::string real_path(const std::string& path) {
    char resolved[4096];
    return ::realpath(path.c_str(), resolved) ? resolved : path;
}

// An environment whose PATH starts with a php that notes in box.root/php-called that it ran.
std::map<std::string, std::string> stand_in_php_env(const Sandbox& box) {
    const std::string bin = box.root + "/bin";
    ::mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/php") << "#!/bin/sh\ntouch " << shell_quote(box.root + "/php-called") << "\n";
    ::chmod((bin + "/php").c_str(), 0755);
    return {{"PATH", bin + ":/usr/bin:/bin"}};
}

// The journal a run in box keeps for its source.txt.
std::string journal_of(const Sandbox& box) {
    return journal_path_for(real_path(box.log_dir), real_path(box.path("source.txt")));
}

// A point after the first `lines` lines of text (each ending in a line feed).
TransferPoint point_after(const std::string& text, int lines) {
    TransferPoint p;
    size_t offset = 0;
    for (int i = 0; i < lines; ++i) offset = text.find('\n', offset) + 1;
    p.line_number = lines + 1;
    p.offset = offset;
    p.prefix_sha256 = sha256_hex_of(text.substr(0, offset));
    return p;
}

SqlRows booked_times() {
    return query("SELECT TIME(BchUhr) FROM MANDANT1.Kps321Bch ORDER BY 1;"
                 "SELECT TIME(ZpkUhr) FROM KORPUSDB.Kps402Zpk ORDER BY 1;");
}

}  // namespace

// A journal that was written for other bytes than the file now holds (a file replaced since) is
// removed with one log line, and the run books the file from its first line.
TEST(TransferJournal, JournalOfAnotherContentIsDiscardedAndTheFileBookedFromItsStart) {
    lay_out_one_client();
    Sandbox box;
    box.write_file("source.txt", kLines);
    const std::string journal_path = journal_of(box);
    Journal journal;
    journal.source_path = real_path(box.path("source.txt"));
    journal.target_path = real_path(box.path("target.txt"));
    journal.committed = point_after("other bytes\n" + kLines, 1);
    std::string error;
    ASSERT_TRUE(write_journal(journal_path, journal, error)) << error;
    ProgramResult r = run_mysql_transfer(box, kLines);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    const std::string log = log_after_banner(box.log());
    const std::string head = "Journal " + journal_path + " wird verworfen (passt nicht zur Quelldatei";
    EXPECT_EQ(log.compare(0, head.size(), head), 0) << log;
    EXPECT_NE(log.find("); die \xDC" "bergabe beginnt bei Zeile 1.\n"), std::string::npos) << log;
    EXPECT_EQ(booked_times(), (SqlRows{{"07:00:00"}, {"08:00:00"}, {"07:05:00"}}));
    EXPECT_FALSE(file_exists(journal_path));
}

// A journal is input: whoever can write the log directory could have put it there. One that is
// damaged, holds a value the run could not have written (shell text where schema names belong,
// numbers beyond the file), names another source, or that others than the run's user could have
// written, stops the run before it does anything: exit 96, one console and log line naming the
// journal, the reason and the way out; no row, no request script, TARGET untouched, and the
// journal left for its owner to look at.
TEST(TransferJournal, JournalThatCannotBeTrustedStopsTheRunBeforeItDoesAnything) {
    struct Case {
        const char* name;
        std::function<void(Journal&)> forge;   // applied to a valid journal at line 2
        mode_t mode;
        bool other_owner;
        std::string text;                      // the file's bytes instead, when not empty
        const char* reason;
    };
    const Case cases[] = {
        {"damaged", {}, 0600, false, "quillrun-journal 1\nsource_path=/x\n", "besch\xE4" "digt: "},
        {"shell text in the request keys and a right checksum",
         [](Journal& j) { j.committed.request_keys = "MANDANT1;touch FORGED;echo "; }, 0600, false, "",
         "besch\xE4" "digt: committed.request_keys is not a list of schema names"},
        {"more lines than the bytes before them", [](Journal& j) { j.committed.line_number = 1000000; }, 0600, false,
         "", "besch\xE4" "digt: committed.line_number beyond"},
        {"another source file", [](Journal& j) { j.source_path = "/elsewhere/source.txt"; }, 0600, false, "",
         "geh\xF6rt zu /elsewhere/source.txt"},
        {"writable by others", {}, 0666, false, "", "nicht vertrauensw\xFC" "rdig: writable by others"},
        {"owned by another user", {}, 0600, true, "", "nicht vertrauensw\xFC" "rdig: owned by user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && ::geteuid() != 0) continue;   // only root can give a file away
        lay_out_one_client();
        Sandbox box;
        box.write_file("source.txt", kLines);
        box.write_file("target.txt", "kept\n");
        const std::string journal_path = journal_of(box);
        std::string text = c.text;
        if (text.empty()) {
            Journal journal;
            journal.source_path = real_path(box.path("source.txt"));
            journal.target_path = real_path(box.path("target.txt"));
            journal.committed = point_after(kLines, 1);
            journal.committed.request_keys = "MANDANT1";
            if (c.forge) c.forge(journal);
            text = journal_text(journal);   // signed as the program signs it
        }
        std::ofstream(journal_path) << text;
        ASSERT_EQ(::chmod(journal_path.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(::chown(journal_path.c_str(), 65534, 65534), 0);
        }

        ProgramResult r = run_mysql_transfer(box, kLines, false, stand_in_php_env(box));
        EXPECT_EQ(r.exit_code, 96) << r.console;
        const std::string line = "Journal " + journal_path + " ist nicht zu verwenden (" + c.reason;
        EXPECT_EQ(r.console.compare(0, line.size(), line), 0) << r.console;
        EXPECT_NE(r.console.find("das Journal entfernen.\n"), std::string::npos) << r.console;
        const std::string log = box.log();
        EXPECT_EQ(log.compare(0, line.size(), line), 0) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(booked_times(), SqlRows{});
        EXPECT_EQ(box.read("target.txt"), "kept\n");
        EXPECT_TRUE(file_exists(journal_path));
        EXPECT_FALSE(file_exists(box.path("FORGED")));
        EXPECT_FALSE(file_exists(box.root + "/php-called")) << "no request script";
    }
}

// A run killed between recording a commit in the journal and learning its outcome leaves the
// commit in doubt. The next run counts the rows like the last one the group wrote: the commit
// took effect, so it goes on after the group; or it did not, so it books the group again.
TEST(TransferJournal, CommitInDoubtIsSettledByCountingTheRowBeforeTheRunGoesOn) {
    for (bool took_effect : {true, false}) {
        SCOPED_TRACE(took_effect ? "took effect" : "did not");
        lay_out_one_client();
        Sandbox box;
        if (took_effect) {
            // What the group of lines 1 and 2 wrote before the run was killed.
            Sandbox before;
            ASSERT_EQ(run_mysql_transfer(before, time_line("070000") + access_line("070500")).exit_code, 0);
            box.write_file("target.txt", before.read("target.txt"));
        }
        box.write_file("source.txt", kLines);
        Journal journal;
        journal.source_path = real_path(box.path("source.txt"));
        journal.target_path = real_path(box.path("target.txt"));
        journal.committed = point_after(kLines, 0);
        journal.in_doubt = point_after(kLines, 2);
        journal.in_doubt->target_length = 41;   // the entry of line 1
        journal.in_doubt->access_sequence = 1;
        journal.in_doubt->last_target_badge = "4711";
        journal.in_doubt->last_target_date = "20240115";
        journal.probe = CommitProbe{"access", {"20240115070500", "1", "001"}, 1};
        std::string error;
        ASSERT_TRUE(write_journal(journal_of(box), journal, error)) << error;

        ProgramResult r = run_mysql_transfer(box, kLines);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(log_after_banner(box.log()),
                  std::string(took_effect ? "Die Zeilen 1 bis 2 sind festgeschrieben.\n"
                                          : "Die Zeilen 1 bis 2 sind nicht festgeschrieben.\n") +
                      "\xDC" "bergabe wird bei Zeile " + (took_effect ? "3" : "1") + " fortgesetzt (Journal " +
                      journal_of(box) + ").\n" + summary_text(took_effect ? 1 : 2, took_effect ? 0 : 1, 0, 0, 0));
        EXPECT_EQ(booked_times(), (SqlRows{{"07:00:00"}, {"08:00:00"}, {"07:05:00"}}));
        EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,15.01.2024\n");
    }
}

// The count of a written row of every kind, as the rows that a transfer wrote on the server
// are found again.
TEST(TransferJournal, RowsOfEveryKindAreCountedAgainOnTheServer) {
    lay_out_one_client();
    Sandbox box;
    const std::string event = booking_line({{0, "4711"}, {2, "20240115"}, {3, "071000"}, {5, "T01"}, {6, "1"},
                                            {7, "001"}, {12, "205"}, {15, "dta"}});
    const std::string request = booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {7, "U01"},
                                              {12, "100"}, {15, "dta"}, {16, "20240812-20240816"}});
    ASSERT_EQ(run_mysql_transfer(box, kLines + event + request).exit_code, 0);
    Connection conn;
    ASSERT_EQ(connect_database(conn, kTestbedUser, kTestbedPassword, kTestbedDsn, "MYSQL"), 0);
    const WrittenRow rows[] = {
        {"booking", {"MANDANT1", "0815", "20240115", "0800", "1"}},
        {"access", {"20240115071000", "1", "002"}},
        {"event", {"2024-01-15 07:10:00", "1", "205"}},
        {"request", {"MANDANT1", "0815", "20240115093005"}},
    };
    for (const WrittenRow& row : rows) {
        long count = -1;
        const DbResult counted = count_written_rows(conn, row, count);
        EXPECT_EQ(counted, kRow) << row.kind << ": " << counted.diag.message;
        EXPECT_EQ(count, 1) << row.kind;
    }
    long count = -1;
    EXPECT_EQ(count_written_rows(conn, WrittenRow{"booking", {"MANDANT1; DROP", "0815", "20240115", "0800", "1"}}, count),
              failed(-1))
        << "a key value read back from a damaged file is not sent";
    release_connection(conn);
}

// The transfer in transactions, through the scripted driver in every dialect: a connection lost
// in a statement or in the commit, a transaction the server takes back, and the fallback pair
// inside a transaction. (The same faults on a real server, and the journal, are in fault_test.)
#include <gtest/gtest.h>

#include <algorithm>

#include "run/format.h"
#include "support/handler_run.h"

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

            const std::vector<std::string> t = driver.transcript();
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
            const std::vector<std::string> t = driver.transcript();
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
            EXPECT_EQ(count_of(driver.transcript(), "commit"), 0);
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
            const std::vector<std::string> t = driver.transcript();
            std::vector<std::string> counts = entries_starting_with(t, "exec SELECT COUNT(*)");
            ASSERT_GE(counts.size(), 2u);
            EXPECT_EQ(counts[0], std::string("exec ") + count_texts[i]);
            EXPECT_EQ(counts[1], counts[0]) << "the same row is counted after connecting again";
            EXPECT_EQ(entries_starting_with(t, "exec INSERT").size(), took_effect ? 3u : 6u);
            EXPECT_EQ(count_of(t, "commit"), took_effect ? 1 : 2);
        }
    }
}

// A client schema without BchZpk: the first form of the insert fails with the dialect's code for
// an unknown column, the second runs at once in the same transaction, which is not taken back.
TEST(TransferDialects, FallbackPairRunsInsideOneTransaction) {
    const std::pair<const char*, std::string> cases[] = {
        {"ORACLE", script::error("42S22", 904, "ORA-00904: \"BCHZPK\": invalid identifier")},
        {"MSSQL", script::error("42S22", 207, "Invalid column name 'BchZpk'.")},
    };
    for (const auto& [dialect, failure] : cases) {
        SCOPED_TRACE(dialect);
        ScriptedDriver driver;
        script_installation(driver, {script::when("BchKst, BchZpk)", failure)});
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, dialect, kLines);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(log_after_banner(box.log()), summary_text(2, 1, 0, 0, 0));
        const std::vector<std::string> t = driver.transcript();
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

// The day-message priority against the test bed's MariaDB: whether a new day message replaces
// the one entered for the person and day, what the replacement does to the bookings of that
// moment, and the entry of the new code into the day record; the reports of failed deletions
// and cancellations through the scripted driver, and a next day that is no date.
#include "bookings/day_message.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "support/db_result.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/program.h"
#include "support/scripted_driver.h"

namespace {

// Day message of person 0815 for Thursday 2024-01-18, already moved there.
TimeBookingRecord day_message(const std::string& code) {
    TimeBookingRecord r;
    r.schema = "MANDANT1";
    r.personnel_number = "0815";
    r.date = "20240118";
    r.time = "0000";
    r.function_type = 10;
    r.function_code = code;
    r.terminal = "T01";
    return r;
}

// The bookings of the test: person, time, function type, code, and whether BchZpk is still the
// one it was written with.
const char* const kBookingRows =
    "SELECT BchPnr, BchUhr, BchFkt, BchFcd, BchZpk = '19990101000000' FROM MANDANT1.Kps321Bch ORDER BY BchNum;";

std::string refused(const char* code) {
    return format("Pnr: 0815 Datum: 20240118 Fcd: %s! Die Tagesmeldung wird nicht eingepflegt, da bereits eine "
                  "Tagesmeldung mit hoeherer Prioritaet existiert!\n\n",
                  code);
}

class DayMessage : public ::testing::Test {
protected:
    Connection conn;
    Sandbox box;
    ::Run run;

    void SetUp() override {
        ASSERT_TRUE(create_client_schema("MANDANT1"));
        query("INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTyp, FcdTft, FcdPri, FcdGpu) VALUES "
              "('P01', 10, 1, 1, 0), ('P10', 10, 1, 10, 0), ('P20', 10, 1, 20, 0), ('G20', 10, 1, 20, 1), "
              "('NG', 10, 1, 20, NULL), ('P99', 10, 1, 99, 0), ('N0', 10, 1, NULL, 0), ('N1', 10, 1, NULL, 1);");
        run.log.path = box.log_dir + "/QuillrunLog.txt";
        ASSERT_EQ(connect_database(conn, kTestbedUser, kTestbedPassword, kTestbedDsn, "MYSQL"), 0);
    }
    void TearDown() override { release_connection(conn); }
};

TEST_F(DayMessage, TheHigherPriorityReplacesAndCancelsTheBookingOfThatMoment) {
    const SqlRows untouched = {{"0815", "2024-01-18 00:00:00", "1", "K", "1"},
                               {"0815", "2024-01-18 07:30:00", "1", "K", "1"},
                               {"0815", "2024-01-18 00:00:00", "2", "G", "1"},
                               {"0815", "2024-01-19 00:00:00", "1", "K", "1"},
                               {"0816", "2024-01-18 00:00:00", "1", "K", "1"}};
    SqlRows replaced = untouched;
    replaced[0] = {"0815", "2024-01-18 00:00:00", "45", "K", "0"};
    struct Case {
        const char* entered;   // TagTgb; nullptr: no day record
        const char* code;      // the new day message
        bool writes_row;
        bool refused;          // the refusal is logged
    };
    const Case cases[] = {
        {"P10", "P20", false, true},  // a lower priority
        {"P20", "P10", true, false},  // a higher one
        {"G20", "P20", true, false},  // equal: the entered code allows it
        {"P20", "G20", false, true},  // equal: the entered code does not; the new one's flag is no matter
        {"NG", "P20", false, true},   // a NULL flag does not allow it
        {"N1", "N0", true, false},    // two NULL priorities are equal
        {"N0", "P99", false, true},   // NULL is 99
        {"N0", "P20", true, false},
        {"P01", "XX", true, false},   // a code that is not defined has priority 0
        {nullptr, "P99", true, false},
        {"YY", "P99", true, false},   // the entered code is not defined
        {"", "P99", true, false},     // no code entered (NULL)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format("entered %s, new %s", c.entered ? c.entered : "(no day record)", c.code));
        query("DELETE FROM MANDANT1.Kps321Bch; DELETE FROM MANDANT1.Kps327Tag;"
              "INSERT INTO MANDANT1.Kps321Bch (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchZpk) VALUES "
              "('0815', '2024-01-18', '2024-01-18 00:00:00', 1, 'K', '19990101000000'),"
              "('0815', '2024-01-18', '2024-01-18 07:30:00', 1, 'K', '19990101000000'),"
              "('0815', '2024-01-18', '2024-01-18 00:00:00', 2, 'G', '19990101000000'),"
              "('0815', '2024-01-19', '2024-01-19 00:00:00', 1, 'K', '19990101000000'),"
              "('0816', '2024-01-18', '2024-01-18 00:00:00', 1, 'K', '19990101000000');");
        if (c.entered)
            query(format("INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb) VALUES ('0815', '2024-01-18', %s);",
                         *c.entered ? format("'%s'", c.entered).c_str() : "NULL"));
        std::remove(run.log.path.c_str());

        EXPECT_EQ(apply_day_message(run, conn, day_message(c.code)), c.writes_row);
        EXPECT_EQ(box.log(), c.refused ? refused(c.code) : "");
        EXPECT_EQ(query(kBookingRows), c.writes_row && c.entered && *c.entered && std::string(c.entered) != "YY"
                                           ? replaced
                                           : untouched);
    }
}

TEST_F(DayMessage, ACancelledBookingOfThatMomentIsDeletedFirst) {
    query("INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb) VALUES ('0815', '2024-01-18', 'P20');"
          "INSERT INTO MANDANT1.Kps321Bch (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchZpk) VALUES "
          "('0815', '2024-01-18', '2024-01-18 00:00:00', 45, 'OLD', '19990101000000'),"
          "('0815', '2024-01-18', '2024-01-18 00:00:00', 1, 'K', '19990101000000'),"
          "('0815', '2024-01-18', '2024-01-18 00:01:00', 45, 'OLD', '19990101000000');");
    EXPECT_TRUE(apply_day_message(run, conn, day_message("P10")));
    EXPECT_EQ(box.log(), "Pnr: 0815 Datum: 20240118 Fcd: P10 Fkt: 45! Die Tagesmeldung wurde geloescht! RC: 0\n\n");
    EXPECT_EQ(query("SELECT BchUhr, BchFkt, BchFcd, BchZpk REGEXP '^[0-9]{14}$' AND BchZpk <> '19990101000000', "
                    "ABS(TIMESTAMPDIFF(SECOND, BchDat, NOW())) < 600 FROM MANDANT1.Kps321Bch ORDER BY BchNum;"),
              (SqlRows{{"2024-01-18 00:00:00", "45", "K", "1", "1"}, {"2024-01-18 00:01:00", "45", "OLD", "0", kSqlNull}}));
    // A second replacement finds that booking cancelled and deletes it; with no booking of type 1
    // left the cancellation still succeeds.
    std::remove(run.log.path.c_str());
    EXPECT_TRUE(apply_day_message(run, conn, day_message("P01")));
    EXPECT_EQ(box.log(), "Pnr: 0815 Datum: 20240118 Fcd: P01 Fkt: 45! Die Tagesmeldung wurde geloescht! RC: 0\n\n");
    EXPECT_EQ(query("SELECT BchUhr, BchFkt FROM MANDANT1.Kps321Bch ORDER BY BchNum;"),
              (SqlRows{{"2024-01-18 00:01:00", "45"}}));
}

TEST_F(DayMessage, UpdateDayRecordEntersTheCodeForThatPersonAndDayOnly) {
    query("INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb) VALUES "
          "('0815', '2024-01-18', 'P20'), ('0815', '2024-01-19', 'P20'), ('0816', '2024-01-18', NULL);");
    EXPECT_EQ(update_day_record(conn, "MANDANT1", "0815", "20240118", "P10"), kDone);
    EXPECT_EQ(update_day_record(conn, "MANDANT1", "0815", "20240120", "P10"), kDone)
        << "no day record: nothing to change";
    EXPECT_EQ(query("SELECT TagPnr, TagTag, COALESCE(TagTgb, '<null>') FROM MANDANT1.Kps327Tag ORDER BY 1, 2;"),
              (SqlRows{{"0815", "2024-01-18", "P10"}, {"0815", "2024-01-19", "P20"}, {"0816", "2024-01-18", "<null>"}}));
}

// Failed deletions and cancellations, which the test bed's server does not produce on demand.
TEST(DayMessageFailures, AreLoggedWithTheirCodes) {
    struct Case {
        std::string delete_action, cancel_action;
        bool writes_row;
        const char* log;
    };
    const Case cases[] = {
        // A failed deletion is reported; the cancellation goes on.
        {script::error("42000", 1031, "ORA-01031: insufficient privileges"), "ok", true,
         "Pnr: 0815 Datum: 20240118 Fcd: P10 Fkt: 45! Fehler beim Loeschen der Tagesmeldung! RC: 1031\n\n"},
        // A failed cancellation without native code counts as -1 and is no fallback.
        {"ok", script::error("HY000", 0, "no code"), false,
         "Pnr: 0815 Datum: 20240118 Fcd: P10 Fkt: 45! Die Tagesmeldung wurde geloescht! RC: 0\n\n"
         "Pnr: 0815 Datum: 20240118 Fcd: P10 Fkt: 1! Fehler beim Stornieren der Tagesmeldung! RC: -1\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        ScriptedDriver driver;
        driver.add(script::when("COALESCE(FcdGpu, 0)   FROM", script::rows({{"10", "0"}})));
        driver.add(script::when("Kps327Tag, ", script::rows({{"20", "0"}})));
        driver.add(script::when("SELECT BchPnr", script::rows({{"0815"}})));
        driver.add(script::when("DELETE", c.delete_action));
        driver.add(script::when("UPDATE", c.cancel_action));
        Connection conn;
        ASSERT_EQ(connect_database(conn, "scott", "tiger", kScriptedDsn, "ORACLE"), 0);
        Sandbox box;
        ::Run run;
        run.log.path = box.log_dir + "/QuillrunLog.txt";
        EXPECT_EQ(apply_day_message(run, conn, day_message("P10")), c.writes_row);
        EXPECT_EQ(box.log(), c.log);
        EXPECT_TRUE(run.forms.use_zpk_column_for_cancel);
        release_connection(conn);
    }
}

// True when a statement text holds part.
bool sent(const std::vector<std::string>& statements, const std::string& part) {
    for (const std::string& text : statements)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

// A day message is moved to the next day with a target working time that the database
// names. A value there that is no date yyyymmdd (a short text, another format) made the
// booking's timestamp be cut from a text too short for it, and the program ended with an
// uncaught exception. Such a day now drops the booking like no day found. Found by
// fuzz_dispatcher; the input is fuzz/corpus/dispatcher/crash_day_message_next_day_not_a_date.
TEST(DayMessageNextDayNotADate, DropsTheBookingInsteadOfEndingTheProgram) {
    struct Case {
        const char* day;   // the next day with a target working time, as the database gives it
        bool written;
    };
    const Case cases[] = {
        {"20240116", true}, {"06.00", false}, {"2024011", false}, {"2024-01-16", false}, {"20240230", false}};
    for (const Case& c : cases) {
        ScriptedDriver driver;
        driver.add(script::when("KPS110LIZ", script::rows({{"06.00"}})));
        driver.add(script::when("KPS301ASW", script::rows({{"00004711", "MANDANT1", "Meier, Anna"}})));
        driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
        driver.add(script::when("Kps327Tag", script::no_row()));
        driver.add(script::when("Kps131Fcd", script::rows({{"1", "0", "1"}})));  // a day message
        driver.add(script::when("Kps311Zuo", script::rows({{"2", "4711"}})));
        driver.add(script::when("Kps329Ztg", script::rows({{c.day}})));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(
            box, "ORACLE",
            booking_line({{0, "1001"}, {2, "20240115"}, {3, "073000"}, {5, "T01"}, {6, "1"}, {7, "K01"}, {10, "1"},
                          {15, "40p"}}));
        EXPECT_EQ(r.exit_code, 0) << c.day;
        const std::vector<std::string> statements = driver.statements();
        EXPECT_EQ(sent(statements, "INSERT INTO MANDANT1.KPS321BCH"), c.written) << c.day;
        if (c.written) {
            EXPECT_TRUE(sent(statements, "'2024-01-16 00:00:00'")) << "the row goes to the day found";
        } else {
            EXPECT_FALSE(sent(statements, "Kps321Bch")) << c.day << ": nothing after the day was looked up";
            EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 0, 0, 0, 0)) << c.day;
        }
    }
}

}  // namespace

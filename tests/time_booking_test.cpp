// The time booking as a transfer run writes it into the client's booking table of the test
// bed's MariaDB: the row and its columns, duplicates, persons not activated for time recording,
// translated and unknown function codes, the choice of the cost centre, day messages, the
// target file, refused lines and values, and the write failure that ends the run.
#include "bookings/time_booking.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/today.h"

namespace {

// Badge 4711 books code 001 at terminal T01 on 2024-01-15 07:30:12: a "40p" line with its time part.
std::string time_line(const FieldValues& values) {
    // Each pair in values puts its text into the field of that index instead of the default, as
    // the tests use it: {3, "0800"} moves the booking to 08:00, {0, "4712"} switches the badge,
    // and an empty text such as {10, ""} blanks the field.
    return booking_line(
        with({{0, "4711"}, {2, "20240115"}, {3, "073012"}, {5, "T01"}, {7, "001"}, {10, "1"}, {15, "40p"}}, values));
}

// The function codes, translations, working-time models and open employment records (time
// recording on) of a client of these tests.
void seed_client(const std::string& schema, const std::vector<std::string>& personnel_numbers) {
    // s points into schema, which outlives every format call here; the schema name goes unquoted
    // into each statement, so it has to be a plain identifier.
    const char* s = schema.c_str();
    // The codes give the tests their cases. 001 is type 1 with rule 1, 002 is type 2 with rule 2,
    // 003 has rule NULL, 025 is type 25, and U is type 10 with rule 0 and FcdTft 1. K is defined
    // and translated to 009, L translates to the five-character L1234, and ZZ has a translation
    // but no row of its own. Model 1 has 0 target hours and model 2 has 8.
    std::string sql = format(
        "INSERT INTO %s.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu) VALUES"
        " ('001', 'Kommen', 1, 1, 0, NULL, NULL), ('002', 'Gehen', 2, 2, 0, NULL, NULL),"
        " ('003', 'Dienstgang', 1, NULL, NULL, NULL, NULL), ('025', 'Kostenstelle', 25, 1, 0, NULL, NULL),"
        " ('K', 'Kommen alt', 1, 1, 0, NULL, NULL), ('009', 'Tagesmeldung', 9, 2, 1, 50, 0),"
        " ('L', 'Lang', 1, 1, 0, NULL, NULL), ('U', 'Urlaub', 10, 0, 1, 20, 1);"
        "INSERT INTO %s.Kps131FcdUeb (FcdOld, FcdNew) VALUES ('K', '009'), ('L', 'L1234'), ('ZZ', '001');"
        "INSERT INTO %s.Kps140Azv (AzvNum, AzvTxt, AzvSol) VALUES (1, 'frei', 0), (2, 'Normal', 8);",
        s, s, s);
    // Each person number gets one open-ended record from 2000-01-01 with BsvHrx 1. An empty list
    // seeds none, so persons of that client have no current record.
    for (const std::string& pnr : personnel_numbers)
        sql += format("INSERT INTO %s.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('%s', '2000-01-01', NULL, 1);",
                      s, pnr.c_str());
    // All statements go to the server in one query call, so this relies on query running several
    // statements separated by semicolons.
    query(sql);
}

// Date, time, function type, code and cost centre (<null> for NULL) of every booking row.
SqlRows bookings(const std::string& schema) {
    // COALESCE turns a NULL cost centre into the text <null> so it compares with the expected
    // strings. The tests expect BchNum order to follow the order the rows were written, with rows
    // inserted before the run first.
    return query(format("SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, COALESCE(BchKst, '<null>') FROM "
                        "%s.KPS321BCH ORDER BY BchNum;",
                        schema.c_str()));
}

// The console line of a cost-centre assignment read, and of one not found.
std::string assignment_read(const char* pnr, const char* date, int relation, const char* cost_centre) {
    // The relation is printed as a number. An assignment whose relation and cost centre are NULL
    // shows as relation 0 with an empty cost centre, as WritesTheChosenCostCentre expects.
    return format("- Kst-Zuordnung eingelesen. Pnr: %s, Dat: %s, Kst-Beziehung: %d, Kst: %s\n", pnr, date, relation,
                  cost_centre);
}
std::string no_assignment(const char* pnr, const char* date) {
    // Every person without an assignment in these tests, such as 0816, gets this line, always with
    // SQL-CODE 100.
    return format("- G\xFC" "ltige Kst-Zuordnung konnte nicht eingelesen werden. Pnr: %s, Datum: %s, SQL-CODE: 100\n",
                  pnr, date);
}

// Client MANDANT1 with badge 4711 of person 0815 (cost-centre relation 2, assignment KST-A) and
// badge 4712 of person 0816 (no assignment).
class TimeBooking : public ::testing::Test {
protected:
    // SetUp delegates to lay_out so that a test can build the same layout again, as the day-bound
    // test does on a repeated pass.
    void SetUp() override { lay_out(); }
    void lay_out() {
        // reset_korpusdb comes first so that no test sees rows left by another. A failed ASSERT
        // returns only from lay_out, and the fatal failure it records makes gtest skip the test
        // body.
        ASSERT_TRUE(reset_korpusdb());
        ASSERT_TRUE(create_client_schema("MANDANT1"));
        ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
        ASSERT_TRUE(add_badge_holder("4712", "0816", "MANDANT1", 1));
        seed_client("MANDANT1", {"0815", "0816"});
        // Only 0815 gets an assignment, so 0815's bookings print the assignment-read line and
        // 0816's print the not-found line.
        query("INSERT INTO MANDANT1.Kps311Zuo (ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst) VALUES "
              "('0815', '2000-01-01', NULL, 2, 'KST-A');");
    }
};

// Runs the same two lines with and without /D. Only the console may differ; rows, target file and
// log must match in both passes.
TEST_F(TimeBooking, WritesTheRowTheTargetEntryAndTheConsoleLines) {
    const std::string first = time_line({{8, "KST-L"}});
    const std::string second = time_line({{0, "4712"}, {3, "1600"}, {5, "T02"}, {7, "002"}});
    const std::string target =
        "MANDANT1            ,0815    ,15.01.2024\n"
        "MANDANT1            ,0816    ,15.01.2024\n";
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "with /D" : "without /D");
        // Both passes share the database but not the sandbox, so the booking table is emptied
        // here. Otherwise the second pass would find the first pass's rows and refuse its lines as
        // existing bookings.
        query("DELETE FROM MANDANT1.Kps321Bch;");
        Sandbox box;
        ProgramResult r = run_mysql_transfer(box, first + second, verbose);
        EXPECT_EQ(r.exit_code, 0);
        // With /D each input line is echoed before its messages, and the count of bookings passed
        // ends the output. Without it only the assignment lines remain.
        EXPECT_EQ(r.console, verbose ? first + assignment_read("0815", "20240115", 2, "KST-A") + second +
                                           no_assignment("0816", "20240115") + "2 Buchungen uebergeben\n"
                                     : assignment_read("0815", "20240115", 2, "KST-A") +
                                           no_assignment("0816", "20240115"));
        // Seconds are cut, so 07:30:12 becomes 07:30:00 and 1600 becomes 16:00:00. BchTxt stays
        // NULL. Code 001 with rule 1 takes the line's KST-L, and 002 with rule 2 and no assignment
        // leaves NULL. BchZpk must be 14 digits, and both BchZpk and BchDat must lie within 600
        // seconds of the server's clock.
        EXPECT_EQ(query("SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchTxt IS NULL, BchSta, BchErf, BchTrm, "
                        "COALESCE(BchKst, '<null>'), BchZpk REGEXP '^[0-9]{14}$', "
                        "ABS(TIMESTAMPDIFF(SECOND, STR_TO_DATE(BchZpk, '%Y%m%d%H%i%s'), NOW())) < 600, "
                        "ABS(TIMESTAMPDIFF(SECOND, BchDat, NOW())) < 600 FROM MANDANT1.KPS321BCH ORDER BY BchNum;"),
                  (SqlRows{{"0815", "2024-01-15", "2024-01-15 07:30:00", "1", "001", "1", "1", "VOLDRAK", "T01",
                            "KST-L", "1", "1", "1"},
                           {"0816", "2024-01-15", "2024-01-15 16:00:00", "2", "002", "1", "1", "VOLDRAK", "T02",
                            "<null>", "1", "1", "1"}}));
        // There is one entry per person and day: the schema padded to 20 characters, the person
        // number padded to 8, and the date as dd.mm.yyyy.
        EXPECT_EQ(box.read("target.txt"), target);
        EXPECT_EQ(log_after_banner(box.log()), summary_text(2, 0, 0, 0, 0));
    }
}

// A "dta" line with result 100 is a time booking, also without a badge; a "40p" line with an
// access part gives its access booking whatever became of the time booking, unless its code is
// "???".
TEST_F(TimeBooking, DispatcherRoutesTimeBookingsAndTheirAccessParts) {
    // Reader 1 of terminal T01 belongs to zone ZK001, so the access parts of lines with field 6
    // set to 1 have a zone to book into.
    query("INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK001');");
    std::string lines = time_line({{15, "dta"}, {10, ""}, {12, "100"}, {6, "1"}}) +
                        time_line({{15, "dta"}, {10, ""}, {12, "100"}, {6, "1"}, {0, ""}}) +
                        time_line({{11, "1"}, {6, "1"}}) +   // the same minute: refused
                        time_line({{7, "???"}, {3, "0900"}, {11, "1"}, {6, "1"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(bookings("MANDANT1"), (SqlRows{{"0815", "2024-01-15", "2024-01-15 07:30:00", "1", "001", "<null>"}}));
    // The access row keeps the seconds, 07:30:12, which the time booking drops.
    EXPECT_EQ(query("SELECT ZpkAsw, ZpkUhr FROM KORPUSDB.Kps402Zpk;"), (SqlRows{{"4711", "2024-01-15 07:30:12"}}));
    EXPECT_EQ(log_after_banner(box.log()),
              ", 20240115, Schema/Personalnr. nicht gefunden :\n"
              "MANDANT1, 0815, 20240115, 073012, 001, Zeitbuchung existiert bereits! \n" +
                  summary_text(1, 1, 0, 0, 0));
}

TEST_F(TimeBooking, RefusesABookingOfTheSameMinuteAndFunctionType) {
    // A booking already in the table with seconds of its own.
    query("INSERT INTO MANDANT1.Kps321Bch (BchPnr, BchVon, BchUhr, BchFkt, BchFcd) VALUES "
          "('0815', '2024-01-16', '2024-01-16 07:30:45', 1, 'XYZ');");
    // A line is refused when a row of the same person, day, minute and function type exists,
    // whatever that row's seconds or code. The pre-inserted row at 07:30:45 therefore blocks 07:30
    // on the 16th.
    std::string lines = time_line({}) +                                 // written with seconds 00
                        time_line({{3, "0730"}}) +                      // same minute
                        time_line({{3, "073059"}, {7, "003"}}) +        // other code, same type 1
                        time_line({{7, "002"}}) +                       // type 2: written
                        time_line({{3, "0731"}}) +                      // next minute: written
                        time_line({{2, "20240116"}, {3, "0730"}});      // the row with seconds 45
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    // The pre-inserted row comes first. 002's row gets KST-A because rule 2 falls back to the
    // assignment when the line's cost centre is empty.
    EXPECT_EQ(bookings("MANDANT1"),
              (SqlRows{{"0815", "2024-01-16", "2024-01-16 07:30:45", "1", "XYZ", "<null>"},
                       {"0815", "2024-01-15", "2024-01-15 07:30:00", "1", "001", "<null>"},
                       {"0815", "2024-01-15", "2024-01-15 07:30:00", "2", "002", "KST-A"},
                       {"0815", "2024-01-15", "2024-01-15 07:31:00", "1", "001", "<null>"}}));
    // The log repeats the time as the line gave it (0730, 073059), not the minute it was compared
    // by.
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT1, 0815, 20240115, 0730, 001, Zeitbuchung existiert bereits! \n"
              "MANDANT1, 0815, 20240115, 073059, 003, Zeitbuchung existiert bereits! \n"
              "MANDANT1, 0815, 20240116, 0730, 001, Zeitbuchung existiert bereits! \n" +
                  summary_text(3, 0, 0, 0, 0));
    // Three written bookings of one person and day give one target entry, and the refused line of
    // the 16th adds none.
    EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,15.01.2024\n");
}

TEST_F(TimeBooking, RefusesPersonsNotActivatedForTimeRecordingToday) {
    // The program reads today's date for the employment records and names it in the log.
    ProgramResult r;
    std::string log, target;
    SqlRows first_client, second_client;
    // on_one_day passes again as true when it runs the block once more, and that pass first
    // rebuilds the fixture's layout. The captured results are those of the last pass, and the
    // returned date is the one the log names as today.
    const std::string today = on_one_day([&](bool again) {
        if (again) lay_out();
        ASSERT_TRUE(add_badge_holder("4720", "0820", "MANDANT1", 1));
        ASSERT_TRUE(add_badge_holder("4721", "0821", "MANDANT1", 1));
        ASSERT_TRUE(add_badge_holder("4722", "0822", "MANDANT1", 1));
        ASSERT_TRUE(add_badge_holder("4723", "0823", "MANDANT1", 1));
        // A client whose employment records cannot be read: the booking goes on.
        ASSERT_TRUE(create_client_schema("MANDANT2"));
        ASSERT_TRUE(add_badge_holder("4725", "0825", "MANDANT2", 2));
        seed_client("MANDANT2", {});
        // MANDANT2 loses its employment table, so reading 0825's record fails, yet the expected
        // results show its booking written. 0820 has BsvHrx 0, 0821's record ended yesterday, 0822
        // has NULL, and 0823 has no record at all.
        query("DROP TABLE MANDANT2.Kps310Bsv;"
              "INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES "
              "('0820', '2000-01-01', NULL, 0),"
              // Employed when the booking was made, but no longer today.
              "('0821', '2000-01-01', CURDATE() - INTERVAL 1 DAY, 1),"
              "('0822', '2000-01-01', NULL, NULL);"
              // A booking that exists is reported as such, before the person's flag.
              "INSERT INTO MANDANT1.Kps321Bch (BchPnr, BchVon, BchUhr, BchFkt, BchFcd) VALUES "
              "('0820', '2024-01-15', '2024-01-15 08:00:00', 1, '001');");
        // 4720 is refused at 07:30 and hits the existing row at 08:00. 4721, 4722 and 4723 are
        // refused, 4723 with code 025 and the line's KST-L. 4725 is written to MANDANT2.
        std::string lines = time_line({{0, "4720"}}) + time_line({{0, "4720"}, {3, "0800"}}) +
                            time_line({{0, "4721"}}) + time_line({{0, "4722"}}) +
                            time_line({{0, "4723"}, {5, "T09"}, {7, "025"}, {8, "KST-L"}}) + time_line({{0, "4725"}});
        Sandbox box;
        r = run_mysql_transfer(box, lines);
        log = log_after_banner(box.log());
        target = box.read("target.txt");
        first_client = bookings("MANDANT1");
        second_client = bookings("MANDANT2");
    });
    EXPECT_EQ(r.exit_code, 0);
    // The refusal lists schema, person, date, time, code, function type, the line's cost centre
    // and the terminal. With field 8 empty, the cost-centre slot stays blank between two commas.
    auto refusal = [](const char* pnr) {
        return format("MANDANT1, %s, 20240115, 073012, 001, 1, , T01, Person %s ist nicht (mehr) f\xFC"
                      "r die Zeiterfassung aktiviert!\n",
                      pnr, pnr);
    };
    // 0821 and 0823 have no current record today, so each gets the not-found line before its
    // refusal. 0822 has a record whose flag is NULL and gets only the refusal. Only 0825's booking
    // counts as written.
    EXPECT_EQ(log,
              refusal("0820") + "MANDANT1, 0820, 20240115, 0800, 001, Zeitbuchung existiert bereits! \n" +
                  format("Aktuellen BSV-Satz zur Person 0821 nicht gefunden. Datum: %s.\n\n", today.c_str()) +
                  refusal("0821") + refusal("0822") +
                  format("Aktuellen BSV-Satz zur Person 0823 nicht gefunden. Datum: %s.\n\n", today.c_str()) +
                  "MANDANT1, 0823, 20240115, 073012, 025, 25, KST-L, T09, Person 0823 ist nicht (mehr) f\xFC"
                  "r die Zeiterfassung aktiviert!\n" +
                  format("Fehler beim Lesen des BSV-Satzes zur Person 0825. Datum: %s.\n\n", today.c_str()) +
                  summary_text(1, 0, 0, 0, 0));
    EXPECT_EQ(first_client, (SqlRows{{"0820", "2024-01-15", "2024-01-15 08:00:00", "1", "001", "<null>"}}));
    EXPECT_EQ(second_client, (SqlRows{{"0825", "2024-01-15", "2024-01-15 07:30:00", "1", "001", "<null>"}}));
    // Only the one written booking, that of MANDANT2, reaches the target file.
    EXPECT_EQ(target, "MANDANT2            ,0825    ,15.01.2024\n");
}

TEST_F(TimeBooking, TranslatedAndUnknownFunctionCodes) {
    std::string lines =
        // K is written as 009, but with type, cost-centre rule (1: the line's, empty) and
        // day-message flag (none) of K itself.
        time_line({{7, "K"}}) +
        // ZZ is not defined: logged, written with type 0 and without its translation; the
        // assignment's cost centre as relation 2 with rule 0 gives it.
        time_line({{7, "ZZ"}, {3, "0800"}, {8, "KST-L"}}) +
        // Without an assignment, no cost centre.
        time_line({{0, "4712"}, {7, "ZZ"}, {8, "KST-L"}});
    Sandbox box;
    // true turns on the echo, so the per-line console messages can be compared in order below.
    ProgramResult r = run_mysql_transfer(box, lines, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(bookings("MANDANT1"), (SqlRows{{"0815", "2024-01-15", "2024-01-15 07:30:00", "1", "009", "<null>"},
                                             {"0815", "2024-01-15", "2024-01-15 08:00:00", "0", "ZZ", "KST-A"},
                                             {"0816", "2024-01-15", "2024-01-15 07:30:00", "0", "ZZ", "<null>"}}));
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT1, 0815, 20240115, Buchungstyp zur Buchungsart ZZ nicht gefunden :\n"
              "MANDANT1, 0816, 20240115, Buchungstyp zur Buchungsart ZZ nicht gefunden :\n" +
                  summary_text(3, 0, 0, 0, 0));
    // The console block for an undefined code names the time as the line gave it.
    auto not_found = [](const char* pnr, const char* time) {
        return format("Buchungstyp zur Buchungsart ZZ nicht gefunden :\n   Schema   : MANDANT1\n   PersNr   : %s\n"
                      "   Datum    : 20240115\n   Uhrzeit  : %s\n   Terminal : T01\n\n",
                      pnr, time);
    };
    // These are the three lines built above, rebuilt with the same values so their echoes can go
    // into the expected console text.
    const std::vector<std::string> line = {time_line({{7, "K"}}), time_line({{7, "ZZ"}, {3, "0800"}, {8, "KST-L"}}),
                                           time_line({{0, "4712"}, {7, "ZZ"}, {8, "KST-L"}})};
    // Each echo is followed by that line's messages in processing order: the unknown code first,
    // then the assignment lookup. K is defined, so it gets no unknown-code message.
    EXPECT_EQ(r.console, line[0] + assignment_read("0815", "20240115", 2, "KST-A") + line[1] +
                             not_found("0815", "0800") + assignment_read("0815", "20240115", 2, "KST-A") + line[2] +
                             not_found("0816", "073012") + no_assignment("0816", "20240115") +
                             "3 Buchungen uebergeben\n");
}

TEST_F(TimeBooking, WritesTheChosenCostCentre) {
    // Person 0816 has an assignment whose relation and cost centre are NULL.
    query("INSERT INTO MANDANT1.Kps311Zuo (ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst) VALUES "
          "('0816', '2000-01-01', NULL, NULL, NULL);");
    // Rule 1 with an empty field gives NULL. Rule 2 falls back to KST-A when the field is empty
    // and keeps the line's KST-L when it is given. Rule NULL ignores KST-L and takes KST-A, and
    // type 25 with an empty field gives NULL. Distinct minutes keep the 0815 lines from refusing
    // each other.
    std::string lines = time_line({{3, "0700"}, {7, "001"}, {8, ""}}) +       // rule 1, line empty
                        time_line({{3, "0701"}, {7, "002"}, {8, ""}}) +       // rule 2, line empty
                        time_line({{3, "0702"}, {7, "002"}, {8, "KST-L"}}) +  // rule 2
                        time_line({{3, "0703"}, {7, "003"}, {8, "KST-L"}}) +  // rule NULL
                        time_line({{3, "0704"}, {7, "025"}, {8, ""}}) +       // type 25, line empty
                        time_line({{0, "4712"}, {7, "003"}, {8, "KST-L"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(query("SELECT BchPnr, TIME(BchUhr), BchFcd, COALESCE(BchKst, '<null>') FROM MANDANT1.Kps321Bch "
                    "ORDER BY BchNum;"),
              (SqlRows{{"0815", "07:00:00", "001", "<null>"},
                       {"0815", "07:01:00", "002", "KST-A"},
                       {"0815", "07:02:00", "002", "KST-L"},
                       {"0815", "07:03:00", "003", "KST-A"},
                       {"0815", "07:04:00", "025", "<null>"},
                       {"0816", "07:30:00", "003", "<null>"}}));
    std::string assignment = assignment_read("0815", "20240115", 2, "KST-A");
    // The assignment is read for every 0815 line, even where rule 1 or type 25 leaves it unused.
    // 0816's NULL assignment is read, printed as relation 0 with an empty cost centre, and yields
    // no cost centre.
    EXPECT_EQ(r.console, assignment + assignment + assignment + assignment + assignment +
                             assignment_read("0816", "20240115", 0, ""));
}

TEST_F(TimeBooking, TargetFileNamesEachPersonAndDayOnceUntilAnotherComesBetween) {
    // A second client with a shorter schema name shows the padding of the target entry.
    ASSERT_TRUE(create_client_schema("ABC"));
    ASSERT_TRUE(add_badge_holder("4713", "0817", "ABC", 2));
    seed_client("ABC", {"0817"});
    // An entry is written only when person or day differs from the last entry written. A refused
    // line neither writes nor replaces that remembered pair, so the 12:00 line after it adds
    // nothing.
    std::string lines = time_line({{3, "0700"}}) + time_line({{3, "0800"}, {7, "002"}}) +
                        time_line({{3, "0900"}, {7, "003"}}) +  // three bookings: one entry
                        time_line({{0, "4713"}}) +              // another person
                        time_line({{3, "1000"}}) +              // the first again: a second entry
                        time_line({{0, "4711   "}, {3, "1100"}}) +  // the badge trimmed: the same
                        time_line({{0, "4712"}, {7, "0011"}}) +     // refused: no entry, nothing remembered
                        time_line({{3, "1200"}}) +
                        time_line({{2, "20240116"}});           // the next day
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    // ABC is padded by 17 spaces to 20 characters and 0817 by 4 to 8, the same widths that
    // MANDANT1 and 0815 reach with 12 and 4 spaces.
    EXPECT_EQ(box.read("target.txt"),
              "MANDANT1            ,0815    ,15.01.2024\n"
              "ABC" + std::string(17, ' ') + ",0817" + std::string(4, ' ') + ",15.01.2024\n" +
              "MANDANT1            ,0815    ,15.01.2024\n"
              "MANDANT1            ,0815    ,16.01.2024\n");
    // Only the refused line is logged, and the other eight lines count as written.
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT1, 0816, 20240115, 073012, 0011, Meldungsart zu lang (max. 3 Zeichen)!\n" +
                  summary_text(8, 0, 0, 0, 0));
}

TEST_F(TimeBooking, FailedWriteEndsTheRunWith94) {
    // Under MYSQL a booking table without BchZpk fails with a native code, which is no
    // fallback: the run ends.
    ASSERT_TRUE(create_client_schema("MANDANT2", true));
    ASSERT_TRUE(add_badge_holder("4730", "0830", "MANDANT2", 2));
    seed_client("MANDANT2", {"0830"});
    const std::string first = time_line({});
    const std::string failing = time_line({{0, "4730"}});
    Sandbox box;
    // The first line is written to MANDANT1 and the second fails. The third is never reached: it
    // gets no echo and no 09:00 row.
    ProgramResult r = run_mysql_transfer(box, first + failing + time_line({{3, "0900"}}), true);
    EXPECT_EQ(r.exit_code, 94);
    // The failure block names each value the insert would have written. The cost centre is empty
    // because 0830 has no assignment.
    EXPECT_EQ(r.console, first + assignment_read("0815", "20240115", 2, "KST-A") + failing +
                             no_assignment("0830", "20240115") +
                             "Zeitbuchung konnte nicht geschrieben werden! SQLCode: 1054\n"
                             "   Schema       : MANDANT2\n   PersNr       : 0830\n   Datum        : 20240115\n"
                             "   Uhrzeit      : 073012\n   Meldungsart  : 001\n   Funktionstyp : 1\n"
                             "   Kostenstelle : \n   Terminal     : T01\n\n");
    // The abort line ends the log, and no summary follows it as after a normal run.
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT2, 0830, 20240115, 073012, 001, Zeitbuchung konnte nicht geschrieben werden! SQLCode: 1054\n"
              "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n\n");
    // The 07:30 row written before the failure is still in MANDANT1 after the abort, and its
    // target entry remains.
    EXPECT_EQ(bookings("MANDANT1"), (SqlRows{{"0815", "2024-01-15", "2024-01-15 07:30:00", "1", "001", "<null>"}}));
    EXPECT_EQ(bookings("MANDANT2"), SqlRows{});
    EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,15.01.2024\n");
}

TEST_F(TimeBooking, DayMessageIsBookedOnTheNextDayWithATargetTime) {
    // Badge 4720 belongs to a person who gets a day record below but is not activated.
    ASSERT_TRUE(add_badge_holder("4720", "0820", "MANDANT1", 1));
    // Monday 15th to Thursday 18th: the 16th and 17th are free. Person 0820 is not activated.
    query("INSERT INTO MANDANT1.Kps329Ztg (ZtgPnr, ZtgVon, ZtgAzt) VALUES "
          "('0815', '2024-01-15', 2), ('0815', '2024-01-16', 1), ('0815', '2024-01-17', 1), "
          "('0815', '2024-01-18', 2), ('0815', '2024-01-19', 2), ('0820', '2024-01-16', 2);"
          "INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb) VALUES "
          "('0815', '2024-01-18', NULL), ('0815', '2024-01-19', NULL), ('0820', '2024-01-16', NULL);"
          "INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0820', '2000-01-01', NULL, 0);");
    // U's booking moves from Monday the 15th past the 16th and 17th, whose model 1 has 0 target
    // hours. It lands on the 18th at 00:00, and that day's TagTgb becomes U.
    std::string lines = time_line({{3, "1030"}, {7, "U"}}) +
                        // Replaces the first (U may replace itself), then finds it written.
                        time_line({{3, "1100"}, {7, "U"}}) +
                        // No later day with a target time: dropped without a word.
                        time_line({{0, "4712"}, {7, "U"}}) +
                        // Not activated: the day record stays as it was.
                        time_line({{0, "4720"}, {7, "U"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    // Type 10 with KST-A: U's rule 0 takes the assignment's cost centre even though the line gives
    // none.
    EXPECT_EQ(bookings("MANDANT1"), (SqlRows{{"0815", "2024-01-18", "2024-01-18 00:00:00", "10", "U", "KST-A"}}));
    // The 19th keeps NULL because only the first day with target hours is used, and 0820's record
    // of the 16th is untouched.
    EXPECT_EQ(query("SELECT TagPnr, TagTag, COALESCE(TagTgb, '<null>') FROM MANDANT1.Kps327Tag ORDER BY 1, 2;"),
              (SqlRows{{"0815", "2024-01-18", "U"}, {"0815", "2024-01-19", "<null>"}, {"0820", "2024-01-16", "<null>"}}));
    // The target entry names the day booked, the 18th, not the day of the line.
    EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,18.01.2024\n");
    // The dropped 0816 line leaves no log line, and the summary counts the one written row.
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT1, 0815, 20240115, 1100, U, Zeitbuchung existiert bereits! \n"
              "MANDANT1, 0820, 20240115, 073012, U, 10, , T01, Person 0820 ist nicht (mehr) f\xFC"
              "r die Zeiterfassung aktiviert!\n" +
                  summary_text(1, 0, 0, 0, 0));
}

TEST_F(TimeBooking, RefusesDatesAndTimesThatAreNoneBeforeLookingAnythingUp) {
    const char* const bad_date = "Buchungsdatum ungueltig (JJJJMMTT erwartet) :";
    const char* const bad_time = "Buchungszeit ungueltig (HHMM erwartet) :";
    struct Case {
        FieldValues values;
        const char* message;   // nullptr: written
    };
    // The date cases are 30 February, 29 February in 2023 and 1900 (1900 is a century year, not a
    // leap year), month 13, day 00, year 0000, seven and nine digits, a letter O among the digits,
    // and an empty field. The time cases are 24:00, minute 60, three digits, a colon and an empty
    // field. 2000-02-29 is valid as a year divisible by 400.
    const Case cases[] = {
        {{{2, "20240230"}}, bad_date},
        {{{2, "20230229"}}, bad_date},
        {{{2, "19000229"}}, bad_date},
        {{{2, "20241301"}}, bad_date},
        {{{2, "20240100"}}, bad_date},
        {{{2, "00000101"}}, bad_date},
        {{{2, "2024011"}}, bad_date},
        {{{2, "202401150"}}, bad_date},
        {{{2, "2024O115"}}, bad_date},
        {{{2, ""}}, bad_date},
        {{{0, "9999"}, {2, "20240132"}}, bad_date},  // the badge is not even looked up
        {{{3, "2400"}}, bad_time},
        {{{3, "0760"}}, bad_time},
        {{{3, "073"}}, bad_time},
        {{{3, "7:30"}}, bad_time},
        {{{3, ""}}, bad_time},
        {{{2, "20240229"}, {3, "2359"}}, nullptr},
        {{{2, "20000229"}, {3, "000059"}}, nullptr},
    };
    std::string lines, console, log;
    for (const Case& c : cases) {
        std::string line = time_line(c.values);
        // The line is split back into fields to read badge, date, time and terminal as the program
        // sees them, short or empty values included.
        FieldList f = *split_booking_line(line);
        lines += line;
        console += line;
        // A refused line gets a log line and a console block, and a written one gets only the
        // assignment read for its own date.
        if (c.message) {
            log += format("%s, %s, %s, %s\n", f.field(Field::BADGE).c_str(), f.field(Field::DATE).c_str(),
                          f.field(Field::TIME).c_str(), c.message);
            console += format("%s\n  Ausweis   : %s\n   Datum    : %s\n   Uhrzeit  : %s\n   Terminal : %s\n\n",
                              c.message, f.field(Field::BADGE).c_str(), f.field(Field::DATE).c_str(),
                              f.field(Field::TIME).c_str(), f.field(Field::TERMINAL).c_str());
        } else {
            console += assignment_read("0815", f.field(Field::DATE).c_str(), 2, "KST-A");
        }
    }
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, true);
    EXPECT_EQ(r.exit_code, 0);
    // Only the last two cases are written.
    EXPECT_EQ(r.console, console + "2 Buchungen uebergeben\n");
    EXPECT_EQ(log_after_banner(box.log()), log + summary_text(2, 0, 0, 0, 0));
    // The line names the booking by badge, date and time, the bad value included.
    EXPECT_NE(box.log().find("\n4711, 20240115, 0760, Buchungszeit ungueltig (HHMM erwartet) :\n"), std::string::npos);
    EXPECT_NE(box.log().find("\n4711, 20240230, 073012, Buchungsdatum ungueltig (JJJJMMTT erwartet) :\n"),
              std::string::npos);
    // The time's own seconds are dropped, so 000059 becomes 00:00:00.
    EXPECT_EQ(query("SELECT BchUhr FROM MANDANT1.Kps321Bch ORDER BY BchNum;"),
              (SqlRows{{"2024-02-29 23:59:00"}, {"2000-02-29 00:00:00"}}));
}

TEST_F(TimeBooking, RefusesValuesLongerThanTheirRoom) {
    // Each value is one character past its limit: 53 for a 52-character terminal and 31 for a
    // 30-character cost centre.
    const std::string terminal_53(53, 'T'), cost_centre_31(31, 'K');
    struct Case {
        FieldValues values;
        const char* code;      // as the refusal shows it
        const char* message;
        bool after_assignment;  // refused once the cost centre has been chosen
    };
    // The code's length is checked after translation, so the one-character L is refused as L1234.
    // The code and terminal refusals come before the assignment is read. The cost centre's refusal
    // comes after, since the value is known only once chosen.
    const Case cases[] = {
        {{{7, "0011"}}, "0011", "Meldungsart zu lang (max. 3 Zeichen)!", false},
        {{{7, "L"}}, "L1234", "Meldungsart zu lang (max. 3 Zeichen)!", false},  // its translation
        {{{5, terminal_53}}, "001", "Terminal zu lang (max. 52 Zeichen)!", false},
        {{{8, cost_centre_31}}, "001", "Kostenstelle zu lang (max. 30 Zeichen)!", true},
    };
    std::string lines, console, log;
    for (const Case& c : cases) {
        std::string line = time_line(c.values);
        FieldList f = *split_booking_line(line);
        lines += line;
        console += line;
        if (c.after_assignment) console += assignment_read("0815", "20240115", 2, "KST-A");
        // Every refusal here names MANDANT1 and 0815, since the badge resolves before any length
        // check.
        log += format("MANDANT1, 0815, 20240115, 073012, %s, %s\n", c.code, c.message);
        console += format("%s\n   Schema   : MANDANT1\n   PersNr   : 0815\n   Datum    : 20240115\n"
                          "   Uhrzeit  : 073012\n   Terminal : %s\n\n",
                          c.message, f.field(Field::TERMINAL).c_str());
    }
    // Values that fill their rooms are written; a long cost centre of the line that the rule
    // does not choose is no matter.
    const std::string fitting = time_line({{5, std::string(52, 'T')}, {8, std::string(30, 'K')}, {3, "0800"}}) +
                                time_line({{7, "003"}, {8, cost_centre_31}, {3, "0900"}});
    lines += fitting;
    // The expected console interleaves each fitting line's echo with its assignment read, then
    // ends with the count of two bookings.
    console += fitting.substr(0, fitting.find('\n') + 1) + assignment_read("0815", "20240115", 2, "KST-A") +
               fitting.substr(fitting.find('\n') + 1) + assignment_read("0815", "20240115", 2, "KST-A") +
               "2 Buchungen uebergeben\n";
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, console);
    EXPECT_EQ(log_after_banner(box.log()), log + summary_text(2, 0, 0, 0, 0));
    // The thirty K's are written because code 001 takes the line's cost centre. 003 takes KST-A,
    // and its 31-character field is never checked.
    EXPECT_EQ(query("SELECT BchFcd, BchKst, BchTrm FROM MANDANT1.Kps321Bch ORDER BY BchNum;"),
              (SqlRows{{"001", std::string(30, 'K'), std::string(52, 'T')}, {"003", "KST-A", "T01"}}));
}

TEST_F(TimeBooking, QuotesAndBackslashesReachTheDatabaseByteForByte) {
    // A badge number with a backslash and a quote; a client whose schema is no plain name.
    query("INSERT INTO KORPUSDB.KPS301ASW (AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd) VALUES "
          "('47\\\\1''2', '0816', 'Holder', '2000-01-01', NULL, 1, 1);");
    // No schema named MAN-DANT1 is created here. The test expects badge 4740 to be logged as not
    // found while the run goes on.
    ASSERT_TRUE(add_badge_holder("4740", "0840", "MAN-DANT1", 4));
    // Both values carry a single quote and a backslash, and the terminal ends in a byte above
    // 0x7F. The query below must return them unchanged.
    const std::string terminal = "O'Neil\\T\xDC", cost_centre = "K'1\\2";
    // The first line is written for 0815 with both odd values. The second resolves the odd badge
    // to 0816, and its undefined code gives type 0 and no cost centre. 47'11 matches no badge, and
    // 4740 finds no schema.
    std::string lines = time_line({{5, terminal}, {8, cost_centre}}) +
                        time_line({{0, "47\\1'2"}, {7, "a'\\"}}) +
                        time_line({{0, "47'11"}}) + time_line({{0, "4740"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(query("SELECT BchPnr, BchFcd, BchFkt, COALESCE(BchKst, '<null>'), BchTrm FROM MANDANT1.Kps321Bch "
                    "ORDER BY BchNum;"),
              (SqlRows{{"0815", "001", "1", cost_centre, terminal}, {"0816", "a'\\", "0", "<null>", "T01"}}));
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT1, 0816, 20240115, Buchungstyp zur Buchungsart a'\\ nicht gefunden :\n"
              "47'11, 20240115, Schema/Personalnr. nicht gefunden :\n"
              "4740, 20240115, Schema/Personalnr. nicht gefunden :\n" +
                  summary_text(2, 0, 0, 0, 0));
}

TEST_F(TimeBooking, ResolvesTheBadgeValidOnTheBookingDateAndFollowsItsSchema) {
    ASSERT_TRUE(create_client_schema("MANDANT2"));
    seed_client("MANDANT2", {"0855"});
    // 0851 to 0854 need employment records in MANDANT1, and 0855 gets its record from seed_client
    // in MANDANT2. Client number 5 maps to schema MANDANT2, so badge 5005 is booked there.
    query("INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES "
          "('0851', '2000-01-01', NULL, 1), ('0852', '2000-01-01', NULL, 1), ('0853', '2000-01-01', NULL, 1),"
          "('0854', '2000-01-01', NULL, 1);"
          "INSERT INTO KORPUSDB.KPS112MND (MndLiz, MndNum, MndSch, MndNam) VALUES (1, 5, 'MANDANT2', 'Zwei');"
          "INSERT INTO KORPUSDB.KPS301ASW (AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd) VALUES "
          "('5001', '0851', 'Ab', '2024-01-15', NULL, 1, 1),"
          "('5002', '0852', 'Bis', NULL, '2024-01-15', 1, 1),"
          "('5003', '0853', 'Nie', NULL, NULL, 1, 1),"
          "('5004', '0854', 'Von bis', '2024-01-10', '2024-01-15', 1, 1),"
          "('5005', '0855', 'Zwei', '2000-01-01', NULL, 1, 5);");
    struct Case {
        const char* badge;
        const char* date;
        const char* schema;   // nullptr: not found
    };
    // Validity bounds are inclusive: 5001 from the 15th, 5002 until the 15th, 5004 from the 10th
    // to the 15th. 5003 has neither bound and is not found.
    const Case cases[] = {
        {"5001", "20240115", "MANDANT1"}, {"5001", "20240114", nullptr},    {"5002", "20240115", "MANDANT1"},
        {"5002", "20240116", nullptr},    {"5003", "20240115", nullptr},    {"5004", "20240109", nullptr},
        {"5004", "20240110", "MANDANT1"}, {"5005", "20240115", "MANDANT2"}, {"5004", "20240115", "MANDANT1"},
        {"5004", "20240116", nullptr},    {"5005", "20240116", "MANDANT2"},
    };
    std::string lines, log, unresolved_block;
    SqlRows rows1, rows2;
    for (const Case& c : cases) {
        lines += time_line({{0, c.badge}, {2, c.date}});
        if (!c.schema) {
            log += format("%s, %s, Schema/Personalnr. nicht gefunden :\n", c.badge, c.date);
            continue;
        }
        // 20240115 becomes 2024-01-15, the form in which the date columns come back.
        std::string day = std::string(c.date).substr(0, 4) + "-" + std::string(c.date).substr(4, 2) + "-" +
                          std::string(c.date).substr(6, 2);
        // The fourth badge digit picks the person, so 5001 gives 0851 and 5005 gives 0855.
        std::string pnr = std::string("085") + c.badge[3];
        (std::string(c.schema) == "MANDANT1" ? rows1 : rows2)
            .push_back({pnr, day, day + " 07:30:00", "1", "001", "<null>"});
    }
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(bookings("MANDANT1"), rows1);
    EXPECT_EQ(bookings("MANDANT2"), rows2);
    // Every case that is found is one written booking, six across both schemas here.
    EXPECT_EQ(log_after_banner(box.log()), log + summary_text(static_cast<int>(rows1.size() + rows2.size()), 0, 0, 0, 0));
    // The console block of a badge that is not found starts with the badge. The streamed console
    // prints the whole output when the search fails.
    EXPECT_NE(r.console.find("Schema/Personalnr. nicht gefunden :\n  Ausweis   : 5003\n   Datum    : 20240115\n"
                             "   Uhrzeit  : 073012\n   Terminal : T01\n\n"),
              std::string::npos)
        << r.console;
}

}  // namespace

// The access booking as a transfer run writes it into the access protocol of the test bed's
// MariaDB: authorization codes by record type, control areas, the run's sequence numbers,
// failed inserts and refused lines.
#include "bookings/access_booking.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"

namespace {

// The seventh column is 1 only when both ZpkFcd and ZpkMld are NULL, and the last is 1 when ZpkDat
// lies within the past hour. The test compares rows by index with its cases, so it relies on
// ZpkNum following the order of the lines.
const char* const kAccessRows =
    "SELECT ZpkTrm, ZpkLes, ZpkDtm, ZpkUhr, ZpkAsw, ZpkZus, ZpkFcd IS NULL AND ZpkMld IS NULL, ZpkLfd, ZpkZko, "
    "ZpkDat > NOW() - INTERVAL 1 HOUR FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;";

// A constraint with which the test bed's server refuses every access row of badge 9999.
const char* const kRefuseBadge9999 =
    "ALTER TABLE KORPUSDB.Kps402Zpk ADD CONSTRAINT refuse_9999 CHECK (ZpkAsw <> '9999');";

// An access line at terminal T01 on 2024-01-15 09:30:05 by badge 4711, with the fields given.
std::string access_line(const std::string& type, const FieldValues& values) {
    // Defaults are field 0 badge, 2 date, 3 time, 5 terminal, 6 reader and 15 record type. Entries
    // in values override them: cases set field 0 to "" or "9999" and field 6 to "9".
    return booking_line(with({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {6, "1"}, {15, type}}, values));
}

class AccessBooking : public ::testing::Test {
protected:
    // Each test starts from a reset database. T01 reader 1 maps to control area ZK001, and time
    // code 1234 maps to authorization 77. A "62p" line with field 13 "12" and field 12 "34" looks
    // up '1234' and gets 77, as kAuthorizationQuery shows.
    void SetUp() override {
        ASSERT_TRUE(reset_korpusdb());
        ASSERT_TRUE(create_client_schema("MANDANT1"));
        query(
            "INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK001');"
            "INSERT INTO KORPUSDB.Kps405Zzs (ZzsTcd, ZzsNum) VALUES ('1234', 77);");
    }
};

TEST_F(AccessBooking, WritesOneProtocolRowPerLineWithItsAuthorizationAndControlArea) {
    struct Case {
        const char* name;
        std::string line;
        const char* authorization;
        const char* badge;
        const char* reader;
        const char* control_area;
    };
    // The expected authorization depends on the record type and its field. For "40p", upper-case U
    // gives 201 but lower-case u gives 200. A "62p" code missing from Kps405Zzs writes 0 without a
    // log line. Reader 9 has no Kps401Zls row, so its row gets an empty control area and the log
    // gets a note with SQLCode 100.
    const Case cases[] = {
        {"40p access result 1A", access_line("40p", {{11, "1A"}}), "100", "4711", "1", "ZK001"},
        {"40p U", access_line("40p", {{11, "U"}}), "201", "4711", "1", "ZK001"},
        {"40p lower-case u", access_line("40p", {{11, "u"}}), "200", "4711", "1", "ZK001"},
        {"40p B", access_line("40p", {{11, "B"}}), "202", "4711", "1", "ZK001"},
        {"40p Z", access_line("40p", {{11, "Z"}}), "202", "4711", "1", "ZK001"},
        {"40p S", access_line("40p", {{11, "S"}}), "203", "4711", "1", "ZK001"},
        {"40p 9", access_line("40p", {{11, "9"}}), "204", "4711", "1", "ZK001"},
        {"62p code 12 34 found", access_line("62p", {{13, "12"}, {12, "34"}}), "77", "4711", "1", "ZK001"},
        {"62p code not found: 0, nothing logged", access_line("62p", {{13, "56"}, {12, "78"}}), "0", "4711", "1",
         "ZK001"},
        {"dta without badge, result 017", access_line("dta", {{0, ""}, {12, "017"}}), "17", "", "1", "ZK001"},
        {"dta 024 with a result that is no number", access_line("dta", {{7, "024"}, {12, "A5"}}), "0", "4711", "1",
         "ZK001"},
        {"reader without control area", access_line("40p", {{11, "1"}, {6, "9"}}), "100", "4711", "9", ""},
    };
    std::string lines;
    for (const Case& c : cases) lines += c.line;
    // A date that is no calendar date is refused before anything is sent, and a row the database
    // refuses (here a constraint against badge 9999) fails the insert; each uses up its number.
    lines += access_line("40p", {{11, "1"}, {2, "20241301"}});
    // The twelve cases use 001 to 012, and the invalid date uses 013. This line, refused by the
    // constraint, uses 014, which appears in the printed statement.
    lines += access_line("40p", {{11, "1"}, {0, "9999"}});
    // This last valid line therefore gets 015, checked below.
    lines += access_line("40p", {{11, "1"}});

    // The constraint is added after SetUp, so only this test's server refuses badge 9999.
    query(kRefuseBadge9999);
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    // The failed insert's full statement is printed on the console even though this run is started
    // without the flag passed in the next test.
    EXPECT_EQ(r.console,
              "SQL: INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,     "
              "ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',           date_format('20240115', "
              "'%Y%m%d'),           date_format('20240115093005', '%Y%m%d%H%i%s'),          '9999', '100',          "
              "NULL, NULL,          CURRENT_TIMESTAMP, '014', 'ZK001' )\n");

    SqlRows rows = query(kAccessRows);
    // 12 case rows plus the final line. The refused date and the refused insert leave no row.
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The expected sequence is the 1-based index zero-padded to three digits, so i = 11 gives
        // "012".
        std::string sequence = format("%03d", static_cast<int>(i + 1));
        EXPECT_EQ(rows[i], (std::vector<std::string>{"T01", c.reader, "2024-01-15", "2024-01-15 09:30:05", c.badge,
                                                     c.authorization, "1", sequence, c.control_area, "1"}))
            << c.name;
    }
    // Column 7 is ZpkLfd. It is "015" because the two refused lines used 013 and 014.
    EXPECT_EQ(rows.back()[7], "015");

    // The failed insert is reported with its own text whatever the database's reason.
    EXPECT_EQ(without_version_tags(log_after_banner(box.log())),
              "T01, 9, 4711, 20240115, 093005, 100, Kontrollbereich konnte nicht ermittelt werden! SQLCode: 100\n"
              "T01, 1, 4711, 20241301, 093005, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!\n"
              "T01, 1, 9999, 20240115, 093005, 100, Zutrittsbuchung konnte nicht geschrieben werden! SQLCode: 4025\n" +
                  summary_text(0, 13, 0, 0, 0));
}

// With the last argument true, the failure is followed by a block of its fields on the console. It
// ends with a blank line and shows authorization 77 from the "62p" code 12 34.
TEST_F(AccessBooking, FailedInsertShowsItsBlockWithD) {
    query(kRefuseBadge9999);
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, access_line("62p", {{13, "12"}, {12, "34"}, {0, "9999"}}), true);
    EXPECT_NE(r.console.find("Zutrittsbuchung konnte nicht geschrieben werden! SQLCode: 4025\n"
                             "   Terminal     : T01\n   Leser        : 1\n   AusweisNr    : 9999\n"
                             "   Datum        : 20240115\n   Uhrzeit      : 093005\n   Berechtigung : 77\n\n"),
              std::string::npos)
        << r.console;
}

// The counter wraps after 999. Row 998 gets 999, then rows 999 and 1000 get 001 and 002, and no
// row is refused on the way.
TEST_F(AccessBooking, SequenceNumberRunsTo999AndStartsAgainAt001) {
    std::string lines;
    for (int i = 0; i < 1001; ++i) lines += access_line("40p", {{11, "1"}});
    Sandbox box;
    EXPECT_EQ(run_mysql_transfer(box, lines).exit_code, 0);
    SqlRows rows = query("SELECT ZpkLfd FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;");
    ASSERT_EQ(rows.size(), 1001u);
    EXPECT_EQ(rows[0][0], "001");
    EXPECT_EQ(rows[998][0], "999");
    EXPECT_EQ(rows[999][0], "001");
    EXPECT_EQ(rows[1000][0], "002");
    EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 1001, 0, 0, 0));
}

// Each of the nine refused lines is logged with authorization 0 and still takes a number. So the
// one valid line is written with 010 and is the only row.
TEST_F(AccessBooking, RefusesLinesThatDoNotFitAndUsesUpTheirNumbers) {
    struct Case {
        std::string line;
        const char* log;
    };
    // The limits are checked at the length shown. A 21-character badge and an 11-character date
    // are "too long". A 7-character date, a letter O in the date, and times of 4, 7 or 12
    // characters are "invalid". An eight-digit 17521231 is still refused. In the "62p" case, 12
    // plus 12 characters exceed the 23 allowed for a time code.
    const Case cases[] = {
        {access_line("40p", {{11, "1"}, {0, "123456789012345678901"}}),
         "T01, 1, 123456789012345678901, 20240115, 093005, 0, Ausweisnummer zu lang (max. 20 Zeichen)!"},
        {access_line("40p", {{11, "1"}, {2, "20240115123"}}),
         "T01, 1, 4711, 20240115123, 093005, 0, Buchungsdatum zu lang (max. 10 Zeichen)!"},
        {access_line("40p", {{11, "1"}, {2, "2024011"}}),
         "T01, 1, 4711, 2024011, 093005, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
        {access_line("40p", {{11, "1"}, {2, "2024O115"}}),
         "T01, 1, 4711, 2024O115, 093005, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
        {access_line("40p", {{11, "1"}, {3, "0930"}}),
         "T01, 1, 4711, 20240115, 0930, 0, Buchungszeit ungueltig (HHMMSS erwartet)!"},
        {access_line("40p", {{11, "1"}, {3, "093005123456"}}),
         "T01, 1, 4711, 20240115, 093005123456, 0, Buchungszeit ungueltig (HHMMSS erwartet)!"},
        {access_line("40p", {{11, "1"}, {3, "0930051"}}),
         "T01, 1, 4711, 20240115, 0930051, 0, Buchungszeit ungueltig (HHMMSS erwartet)!"},
        {access_line("40p", {{11, "1"}, {2, "17521231"}}),
         "T01, 1, 4711, 17521231, 093005, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
        {access_line("62p", {{13, "123456789012"}, {12, "123456789012"}}),
         "T01, 1, 4711, 20240115, 093005, 0, Zutrittszeitcode zu lang (max. 23 Zeichen)!"},
    };
    std::string lines, log;
    for (const Case& c : cases) {
        lines += c.line;
        log += std::string(c.log) + "\n";
    }
    lines += access_line("40p", {{11, "1"}});
    Sandbox box;
    EXPECT_EQ(run_mysql_transfer(box, lines).exit_code, 0);
    EXPECT_EQ(query("SELECT ZpkLfd FROM KORPUSDB.Kps402Zpk;"), (SqlRows{{"010"}}));
    EXPECT_EQ(log_after_banner(box.log()), log + summary_text(0, 1, 0, 0, 0));
}

// A "40p" line with a time part and an access part gives a time booking and then its access
// booking; with function code "???" it gives neither.
TEST_F(AccessBooking, FollowsTheTimeBookingOfA40pLineWithAnAccessPart) {
    // Badge 4711 belongs to personnel number 0815 in MANDANT1. The Bsv row and function code K01
    // let the time booking go through.
    ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
    query("INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0815', '2000-01-01', NULL, 1);"
          "INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTyp, FcdKsb, FcdTft) VALUES ('K01', 1, 0, 0);");
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, access_line("40p", {{7, "K01"}, {10, "1"}, {11, "U"}}) +
                                                  access_line("40p", {{7, "???"}, {10, "1"}, {11, "U"}}));
    EXPECT_EQ(r.exit_code, 0);
    // The booking time is 09:30:00 although the line says 093005, so the seconds are not carried
    // into BchUhr.
    EXPECT_EQ(query("SELECT BchPnr, BchUhr, BchFcd FROM MANDANT1.KPS321BCH;"),
              (SqlRows{{"0815", "2024-01-15 09:30:00", "K01"}}));
    EXPECT_EQ(query("SELECT ZpkAsw, ZpkZus, ZpkLfd FROM KORPUSDB.Kps402Zpk;"), (SqlRows{{"4711", "201", "001"}}));
}

// The exact text, spacing included, that the handler sends to find the control area of T01 reader
// 1.
const char* const kControlAreaQuery =
    "SELECT  ZlsZko   FROM  KORPUSDB.Kps401Zls  WHERE  ZlsTrm = 'T01'  AND    ZlsLes = 1 ";
const char* const kAuthorizationQuery =
    "SELECT  DISTINCT ZzsNum   FROM  Korpusdb.Kps405Zzs  WHERE  ZzsTcd = '1234'";

// Every dialect's statement texts for a "40p" and a "62p" line, through the scripted driver.
TEST(AccessBookingDialects, SendTheStatementTextsOfTheDialect) {
    struct Case {
        const char* dialect;
        std::vector<std::string> statements;
    };
    // The order is the same in each dialect. A "40p" line sends the control-area query, then its
    // insert. A "62p" line sends the authorization query first, then the control-area query, then
    // its insert. Only the date and current-time expressions differ between dialects.
    const Case cases[] = {
        {"ORACLE",
         {kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',"
          "           to_date('20240115', 'yyyymmdd'),           to_date('20240115093005',"
          " 'yyyymmddhh24miss'),          '4711', '100',          NULL, NULL,          SYSDATE, '001', 'ZK001'"
          " )",
          kAuthorizationQuery, kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',"
          "           to_date('20240115', 'yyyymmdd'),           to_date('20240115093005',"
          " 'yyyymmddhh24miss'),          '4711', '77',          NULL, NULL,          SYSDATE, '002', 'ZK001' )"}},
        {"MSSQL",
         {kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',"
          "           convert(DATETIME, '20240115', 112),           convert(DATETIME, '2024-01-15 09:30:05',"
          " 120),          '4711', '100',          NULL, NULL,          CURRENT_TIMESTAMP, '001', 'ZK001' )",
          kAuthorizationQuery, kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',"
          "           convert(DATETIME, '20240115', 112),           convert(DATETIME, '2024-01-15 09:30:05',"
          " 120),          '4711', '77',          NULL, NULL,          CURRENT_TIMESTAMP, '002', 'ZK001' )"}},
        {"MYSQL",
         {kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',"
          "           date_format('20240115', '%Y%m%d'),           date_format('20240115093005',"
          " '%Y%m%d%H%i%s'),          '4711', '100',          NULL, NULL,          CURRENT_TIMESTAMP, '001',"
          " 'ZK001' )",
          kAuthorizationQuery, kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '1',"
          "           date_format('20240115', '%Y%m%d'),           date_format('20240115093005',"
          " '%Y%m%d%H%i%s'),          '4711', '77',          NULL, NULL,          CURRENT_TIMESTAMP, '002',"
          " 'ZK001' )"}},
    };
    // Each dialect gets its own driver and sandbox, so statements and logs of one dialect never
    // mix with another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        ScriptedDriver driver;
        // Statements mentioning Kps405Zzs are answered with 77, and those mentioning Kps401Zls
        // with ZK001, whatever the dialect.
        driver.add(script::when("Kps405Zzs", script::rows({{"77"}})));
        driver.add(script::when("Kps401Zls", script::rows({{"ZK001"}})));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(
            box, c.dialect, access_line("40p", {{11, "1"}}) + access_line("62p", {{13, "12"}, {12, "34"}}));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        // This compares the full ordered list of statements the handler sent.
        EXPECT_EQ(handler_statements(driver), c.statements);
        EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 2, 0, 0, 0));
    }
}

// A row the database refuses as a duplicate is reported with the access booking's own failure
// text in every dialect, whatever the state and code: only the code changes.
TEST(AccessBookingDialects, ADuplicateRowIsReportedWithTheBookingsOwnText) {
    // Each entry gives a dialect's duplicate-key SQL state and native code. The log prints only
    // the native code after "SQLCode:", with the same text for every dialect.
    for (const DuplicateKey& d : kDuplicateKeys) {
        SCOPED_TRACE(d.dialect);
        ScriptedDriver driver;
        driver.add(script::when("Kps401Zls", script::rows({{"ZK001"}})));
        driver.add(script::when("INSERT INTO KorpusDb.Kps402Zpk", script::error(d.sql_state, d.native, "duplicate key")));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, d.dialect, access_line("40p", {{11, "1"}}));
        // A duplicate does not stop the run: the exit code is 0, and the summary counts no written
        // row.
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(log_after_banner(box.log()),
                  format("T01, 1, 4711, 20240115, 093005, 100, Zutrittsbuchung konnte nicht geschrieben werden! "
                         "SQLCode: %ld\n",
                         d.native) +
                      summary_text(0, 0, 0, 0, 0));
    }
}

}  // namespace

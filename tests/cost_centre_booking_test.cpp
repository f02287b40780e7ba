// The cost-centre change as a transfer run writes it into the client's booking table of the
// test bed's MariaDB: function type 25, the line's own code and cost centre, the target-file
// entries it shares with the time booking, failed writes and refused lines.
#include "bookings/cost_centre_booking.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"

namespace {

// Reads the written rows in BchNum order. BchTxt IS NULL yields 1 for a null text, and COALESCE
// shows a null cost centre as <null>. Only the length of BchZpk is read, since its value is the
// time of writing, and the rows expect 14.
const char* const kBookingRows =
    "SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchTxt IS NULL, BchSta, BchErf, BchTrm, "
    "COALESCE(BchKst, '<null>'), LENGTH(BchZpk) FROM %s.KPS321BCH ORDER BY BchNum;";

std::string booking_rows(const std::string& schema) {
    std::string text = kBookingRows;
    // Only the first %s is replaced; the query has just one.
    return text.replace(text.find("%s"), 2, schema);
}

// Badge 4711 changes to cost centre 4711 with code K01 at terminal T01 on 2024-03-05 08:15.
std::string change_line(const FieldValues& values) {
    // Values a test passes stand over these defaults at the same index, so each test names only
    // the fields it changes.
    return booking_line(
        with({{0, "4711"}, {2, "20240305"}, {3, "081500"}, {5, "T01"}, {7, "K01"}, {8, "4711"}, {15, "50p"}}, values));
}

class CostCentreChange : public ::testing::Test {
protected:
    void SetUp() override { lay_out_three_clients(); }
};

TEST_F(CostCentreChange, WritesFunctionType25CountsAndEntersTheTargetFile) {
    std::string lines = change_line({}) + change_line({{8, ""}}) +  // same badge and day: no second entry
                        change_line({{0, "4712"}}) +                // another client
                        change_line({{0, "4713"}}) +                // write fails
                        change_line({{0, "4712"}, {7, "ZZZ"}}) +    // still the last entry: none
                        change_line({{0, "9999"}}) +                // badge unknown
                        change_line({{7, "K1"}});                   // after another badge: entry again
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "");

    // The second line's empty cost centre is stored as NULL, shown here as <null>, and the row is
    // still written.
    EXPECT_EQ(
        query(booking_rows("MANDANT1")),
        (SqlRows{{"0815", "2024-03-05", "2024-03-05 08:15:00", "25", "K01", "1", "1", "VOLDRAK", "T01", "4711", "14"},
                 {"0815", "2024-03-05", "2024-03-05 08:15:00", "25", "K01", "1", "1", "VOLDRAK", "T01", "<null>", "14"},
                 {"0815", "2024-03-05", "2024-03-05 08:15:00", "25", "K1", "1", "1", "VOLDRAK", "T01", "4711", "14"}}));
    // A function code that the client does not define is written all the same.
    EXPECT_EQ(
        query(booking_rows("MANDANT2")),
        (SqlRows{
            {"0816", "2024-03-05", "2024-03-05 08:15:00", "25", "K01", "1", "1", "VOLDRAK", "T01", "4711", "14"},
            {"0816", "2024-03-05", "2024-03-05 08:15:00", "25", "ZZZ", "1", "1", "VOLDRAK", "T01", "4711", "14"}}));
    EXPECT_EQ(box.read("target.txt"),
              "MANDANT1            ,0815    ,05.03.2024\n"
              "MANDANT2            ,0816    ,05.03.2024\n"
              "MANDANT1            ,0815    ,05.03.2024\n");
    // Two log lines follow the banner: the failed write, with the driver's native code, and the
    // unknown badge. The 5 in the summary matches the five rows the two tables gain.
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT3, 0817, 20240305, 081500, K01, Kostenstellenwechsel-Buchung konnte nicht geschrieben werden! "
              "SQLCode: 1146\n"
              "9999, 20240305, Schema/Personalnr. nicht gefunden :\n" +
                  summary_text(0, 0, 5, 0, 0));
}

TEST_F(CostCentreChange, RefusesDatesTimesAndValuesThatDoNotFit) {
    // Each value is one character past its limit: 31 for the cost centre's 30 and 53 for the
    // terminal's 52.
    const std::string cost_centre_31(31, 'K'), terminal_53(53, 'T');
    struct Case {
        std::string line;
        std::string log;
    };
    // Each refused line is logged with its values as given, including a bad date or time; the code
    // shows K01 except where the code itself is refused. 20240230 has the right length but no such
    // day, 2024030 and 081 are too short, and 2415 has an hour past 23.
    const Case cases[] = {
        {change_line({{2, "20240230"}}),
         "MANDANT1, 0815, 20240230, 081500, K01, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
        {change_line({{2, "2024030"}}),
         "MANDANT1, 0815, 2024030, 081500, K01, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
        {change_line({{3, "2415"}}), "MANDANT1, 0815, 20240305, 2415, K01, Buchungszeit ungueltig (HHMM erwartet)!"},
        {change_line({{3, "081"}}), "MANDANT1, 0815, 20240305, 081, K01, Buchungszeit ungueltig (HHMM erwartet)!"},
        {change_line({{7, "K012"}}), "MANDANT1, 0815, 20240305, 081500, K012, Meldungsart zu lang (max. 3 Zeichen)!"},
        {change_line({{8, cost_centre_31}}),
         "MANDANT1, 0815, 20240305, 081500, K01, Kostenstelle zu lang (max. 30 Zeichen)!"},
        {change_line({{5, terminal_53}}), "MANDANT1, 0815, 20240305, 081500, K01, Terminal zu lang (max. 52 Zeichen)!"},
    };
    std::string lines, log;
    for (const Case& c : cases) {
        lines += c.line;
        log += c.log + "\n";
    }
    // Values that fill their rooms exactly are written.
    lines += change_line({{8, std::string(30, 'K')}, {5, std::string(52, 'T')}, {3, "2359"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);
    // Only the last line is written: 2359 becomes 23:59:00, and the 30- and 52-character values
    // arrive whole.
    EXPECT_EQ(query("SELECT BchUhr, BchKst, BchTrm FROM MANDANT1.KPS321BCH;"),
              (SqlRows{{"2024-03-05 23:59:00", std::string(30, 'K'), std::string(52, 'T')}}));
    EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,05.03.2024\n");
    // The log holds one line per refused case in input order, then a summary counting the one row
    // written.
    EXPECT_EQ(log_after_banner(box.log()), log + summary_text(0, 0, 1, 0, 0));
}

TEST_F(CostCentreChange, ShowsTheDetailBlockOfAFailureWithD) {
    Sandbox box;
    // The third argument true is what makes the console show a detail block for each failure. The
    // failed write's block shows its empty cost centre as nothing after the colon, and function
    // type 25 appears in both blocks.
    ProgramResult r = run_mysql_transfer(box, change_line({{0, "4713"}, {8, ""}}) + change_line({{7, "K012"}}), true);
    EXPECT_NE(r.console.find("Kostenstellenwechsel-Buchung konnte nicht geschrieben werden! SQLCode: 1146\n"
                             "   Schema       : MANDANT3\n   PersNr       : 0817\n   Datum        : 20240305\n"
                             "   Uhrzeit      : 081500\n   Meldungsart  : K01\n   Funktionstyp : 25\n"
                             "   Kostenstelle : \n   Terminal     : T01\n\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(
        r.console.find("Meldungsart zu lang (max. 3 Zeichen)!\n   Schema       : MANDANT1\n   PersNr       : 0815\n"
                       "   Datum        : 20240305\n   Uhrzeit      : 081500\n   Meldungsart  : K012\n"
                       "   Funktionstyp : 25\n   Kostenstelle : 4711\n   Terminal     : T01\n\n"),
        std::string::npos)
        << r.console;
}

// The text with the fourteen digits of its last value, the local time of writing, replaced by <zpk>.
std::string masked_zpk(std::string text) {
    // The text ends in '<14 digits>').
    if (text.size() < 17 || text.compare(text.size() - 2, 2, "')") != 0) return text;
    // The 14 digits start 16 characters from the end, before the closing quote and parenthesis.
    // For a text of length 100 they fill positions 84 to 97.
    const size_t digits = text.size() - 16;
    // The first non-digit from there must be the quote at size - 2, which proves all 14 characters
    // are digits. Otherwise the text is returned unmasked and the comparison fails visibly.
    if (text.find_first_not_of("0123456789", digits) != text.size() - 2) return text;
    return text.replace(digits, 14, "<zpk>");
}

// Every dialect's booking text with the line's values, through the scripted driver.
TEST(CostCentreChangeDialects, SendTheBookingTextOfTheDialect) {
    struct Case {
        const char* dialect;
        std::string statement;
    };
    // The dialects differ in how date and time are converted and in the write-time function. All
    // three wrap the cost centre in NULLIF so an empty one is stored as NULL, and spacing is
    // compared exactly.
    const Case cases[] = {
        {"ORACLE",
         "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt,"
         " BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('0815',to_date('20240305', 'yyyymmdd'),"
         "          to_date('2024-03-05 08:15:00','yyyy-mm-dd HH24:Mi:ss'), 25,'K01', NULL,          1,"
         " systimestamp, 'VOLDRAK','T01', NULLIF('4711', ''), '<zpk>')"},
        {"MSSQL",
         "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt,"
         " BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('0815',convert(DATETIME,'20240305',112),"
         "          convert(DATETIME,'2024-03-05 08:15:00',120), 25,'K01', NULL, 1,"
         "          CURRENT_TIMESTAMP, 'VOLDRAK','T01', NULLIF('4711', ''), '<zpk>')"},
        {"MYSQL",
         "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt,"
         " BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('0815',date_format('20240305', '%Y%m%d'),"
         "          date_format('2024-03-05 08:15:00', '%Y-%m-%d %H:%i:%s'), 25,'K01',          NULL, 1,"
         " CURRENT_TIMESTAMP, 'VOLDRAK','T01', NULLIF('4711', ''), '<zpk>')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        ScriptedDriver driver;
        // The badge lookup answers with one row, so the badge maps to 0815 in MANDANT1.
        driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, c.dialect, change_line({}));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        std::vector<std::string> statements = handler_statements(driver);
        // Exactly one statement may count as the handler's, and its masked text must match whole.
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_EQ(masked_zpk(statements[0]), c.statement);
        EXPECT_EQ(box.read("target.txt"), "MANDANT1            ,0815    ,05.03.2024\n");
    }
}

// A row the database refuses as a duplicate is reported with the cost-centre change's own failure
// text in every dialect, whatever the state and code: only the code changes.
TEST(CostCentreChangeDialects, ADuplicateRowIsReportedWithTheBookingsOwnText) {
    // kDuplicateKeys gives each dialect's state and native code for a duplicate row. Only that
    // code changes in the log from one dialect to the next.
    for (const DuplicateKey& d : kDuplicateKeys) {
        SCOPED_TRACE(d.dialect);
        ScriptedDriver driver;
        driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
        driver.add(script::when("INSERT INTO MANDANT1.KPS321BCH", script::error(d.sql_state, d.native, "duplicate key")));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, d.dialect, change_line({}));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(log_after_banner(box.log()),
                  format("MANDANT1, 0815, 20240305, 081500, K01, Kostenstellenwechsel-Buchung konnte nicht "
                         "geschrieben werden! SQLCode: %ld\n",
                         d.native) +
                      summary_text(0, 0, 0, 0, 0));
        // The target entry follows only a successful write, so a refused insert leaves the file
        // empty and the summary counts no row.
        EXPECT_EQ(box.read("target.txt"), "") << "nothing written, nothing entered";
    }
}

}  // namespace

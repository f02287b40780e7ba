// The request booking as a transfer run writes it into the client's request table of the test
// bed's MariaDB, the schemas it collects for the request processing, and how that processing
// starts: a stand-in php first on PATH records its call, the job table shows the flag.
#include "bookings/request_booking.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"

namespace {

const char* const kScript = "../../Parvelion_php/map/Urlaubsantrag/terminalantrag.php";

// The ten request columns in BvfNum order, so an expected SqlRows lists a schema's requests in
// that order.
std::string request_rows(const std::string& schema) {
    return "SELECT BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1, BvfGen, BvfKey, BvfDat, BvfErf, BvfBem FROM " + schema +
           ".KPS382BVF ORDER BY BvfNum;";
}

// A request of type U01 by badge 4711 at terminal T01 on 2024-01-15 09:30:05 for 12 to 16 August.
std::string request_line(const FieldValues& values) {
    // Field values given by the test replace the defaults at the same index, for example {{0,
    // "4713"}} changes only the badge. Field 16 holds the request days as from-to, optionally
    // followed by "-HHMM" and a trailing '#'.
    return booking_line(with({{0, "4711"},
                              {2, "20240115"},
                              {3, "093005"},
                              {5, "T01"},
                              {7, "U01"},
                              {12, "100"},
                              {15, "dta"},
                              {16, "20240812-20240816"}},
                             values));
}

// Puts a php first on PATH that appends its working directory and arguments, one a line, to
// php-calls.txt in the sandbox root and exits with status. Returns the environment to run with.
std::map<std::string, std::string> stand_in_php(const Sandbox& box, int status) {
    std::string bin = box.root + "/bin";
    EXPECT_EQ(std::system(("mkdir -p " + shell_quote(bin)).c_str()), 0);
    std::ofstream(bin + "/php") << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> "
                                << shell_quote(box.root + "/php-calls.txt") << "\nexit " << status << "\n";
    EXPECT_EQ(std::system(("chmod +x " + shell_quote(bin + "/php")).c_str()), 0);
    // Putting bin first makes this php the one the program finds. The rest of the caller's PATH
    // stays behind it.
    return {{"PATH", bin + ":" + std::getenv("PATH")}};
}

// The tests expect empty text when php never ran.
std::string php_calls(const Sandbox& box) { return read_file(box.root + "/php-calls.txt"); }

class RequestBooking : public ::testing::Test {
protected:
    // Every test starts from the same three clients. Badge 4711 leads to MANDANT1 with personnel
    // 0815 and 4712 to MANDANT2 with 0816. Badge 4713 leads to MANDANT3 with 0817, whose request
    // table the insert cannot reach (SQLCode 1146 below).
    void SetUp() override { lay_out_three_clients(); }
};

TEST_F(RequestBooking, WritesRequestsAndHandsTheirSchemasToTheScript) {
    // The lines exercise the day-field forms. "-0730" gives BvfUh1 07:30, a trailing '#' gives
    // BvfBem "#", and '#' may also separate the two days. Badge 9999 belongs to nobody. The
    // failing 4713 comes first, so the schema list must still begin with MANDANT1.
    std::string lines = request_line({{0, "4713"}}) +  // fails: not collected
                        request_line({}) +             // first written: MANDANT1
                        request_line({{16, "20240812-20240812-0730"}}) +
                        request_line({{0, "4712"}, {16, "20240812-20240812-0730#"}}) +
                        request_line({{16, "20240812#20240812#"}}) + request_line({{16, "20240812#20240812"}}) +
                        request_line({{0, "4712"}}) +  // MANDANT2 is named once
                        request_line({{0, "9999"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, false, stand_in_php(box, 0));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "");

    // A request without a time stores midnight on 1900-01-01 in BvfUh1. BvfDat joins the booking
    // date 20240115 with the time 093005.
    const std::vector<std::string> whole_days = {"0815",
                                                 "2024-08-12",
                                                 "2024-08-16",
                                                 "1900-01-01 00:00:00",
                                                 "U01",
                                                 "99",
                                                 "99999999999999",
                                                 "2024-01-15 09:30:05",
                                                 "VOLDRAK",
                                                 ""};
    EXPECT_EQ(query(request_rows("MANDANT1")),
              (SqlRows{whole_days,
                       {"0815", "2024-08-12", "2024-08-12", "1900-01-01 07:30:00", "U01", "99", "99999999999999",
                        "2024-01-15 09:30:05", "VOLDRAK", ""},
                       {"0815", "2024-08-12", "2024-08-12", "1900-01-01 00:00:00", "U01", "99", "99999999999999",
                        "2024-01-15 09:30:05", "VOLDRAK", "#"},
                       {"0815", "2024-08-12", "2024-08-12", "1900-01-01 00:00:00", "U01", "99", "99999999999999",
                        "2024-01-15 09:30:05", "VOLDRAK", ""}}));
    EXPECT_EQ(query(request_rows("MANDANT2")),
              (SqlRows{{"0816", "2024-08-12", "2024-08-12", "1900-01-01 07:30:00", "U01", "99", "99999999999999",
                        "2024-01-15 09:30:05", "VOLDRAK", "#"},
                       {"0816", "2024-08-12", "2024-08-16", "1900-01-01 00:00:00", "U01", "99", "99999999999999",
                        "2024-01-15 09:30:05", "VOLDRAK", ""}}));
    // Both failures are logged and the run still ends with status 0. Six requests count as
    // written, four in MANDANT1 and two in MANDANT2.
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT3, 0817, 4713, 20240115, 093005, U01, T01, Antrag-Buchung konnte nicht geschrieben werden! "
              "SQLCode: 1146\n"
              "9999, 20240115, Schema/Personalnr. nicht gefunden :\n" +
                  summary_text(0, 0, 0, 6, 0));
    // php runs once, after all lines. Its only argument after the script is every written schema
    // joined by '#', each named once, in the order first written.
    EXPECT_EQ(php_calls(box), box.workdir + "\n" + kScript + "\nMANDANT1#MANDANT2\n");
    // Request bookings add nothing to the target file.
    EXPECT_EQ(box.read("target.txt"), "");
}

TEST_F(RequestBooking, RefusesRequestsThatDoNotFitAndStartsNothingWithoutAWrittenOne) {
    struct Case {
        std::string line;
        const char* log;
    };
    // Each case breaks a single rule. A day such as 20240230 or 17521231 is refused like a
    // non-digit, and a seven-digit time is refused just like a five-digit one.
    const Case cases[] = {
        {request_line({{16, "20240812-2024081"}}),
         "MANDANT1, 0815, 4711, 20240115, 093005, U01, T01, Antragsdaten zu kurz (mind. 17 Zeichen)!"},
        {request_line({{16, "20240812-20240230"}}),
         "MANDANT1, 0815, 4711, 20240115, 093005, U01, T01, Antragstage ungueltig (JJJJMMTT erwartet)!"},
        {request_line({{16, "2024081x-20240816-0730"}}),
         "MANDANT1, 0815, 4711, 20240115, 093005, U01, T01, Antragstage ungueltig (JJJJMMTT erwartet)!"},
        {request_line({{7, "U012"}}),
         "MANDANT1, 0815, 4711, 20240115, 093005, U012, T01, Antragsart zu lang (max. 3 Zeichen)!"},
        {request_line({{2, "2024011"}}),
         "MANDANT1, 0815, 4711, 2024011, 093005, U01, T01, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
        {request_line({{3, "09300"}}),
         "MANDANT1, 0815, 4711, 20240115, 09300, U01, T01, Buchungszeit ungueltig (HHMMSS erwartet)!"},
        // A longer time is refused, never cut: Oracle would be sent all of it.
        {request_line({{3, "0930051"}}),
         "MANDANT1, 0815, 4711, 20240115, 0930051, U01, T01, Buchungszeit ungueltig (HHMMSS erwartet)!"},
        {request_line({{16, "17521231-20240816"}}),
         "MANDANT1, 0815, 4711, 20240115, 093005, U01, T01, Antragstage ungueltig (JJJJMMTT erwartet)!"},
    };
    // All cases go through a single run, so the log must hold one refusal line per case in the
    // cases' order.
    std::string lines, log;
    for (const Case& c : cases) {
        lines += c.line;
        log += std::string(c.log) + "\n";
    }
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, true, stand_in_php(box, 0));
    EXPECT_EQ(r.exit_code, 0);
    // No refused request reaches the table, and with none written php is never started.
    EXPECT_EQ(query(request_rows("MANDANT1")), SqlRows{});
    EXPECT_EQ(log_after_banner(box.log()), log + summary_text(0, 0, 0, 0, 0));
    EXPECT_EQ(php_calls(box), "");
    // Only the refusal of the too-long request type is checked on the console, as a block naming
    // each field.
    EXPECT_NE(
        r.console.find("Antragsart zu lang (max. 3 Zeichen)!\n   Schema       : MANDANT1\n   PersNr       : 0815\n"
                       "   Ausweisnr.   : 4711\n   Datum        : 20240115\n   Uhrzeit      : 093005\n"
                       "   Antragsart   : U012\n   Terminal     : T01\n\n"),
        std::string::npos)
        << r.console;
}

TEST_F(RequestBooking, ModuleVersionChoosesBetweenScriptAndJobFlag) {
    struct Case {
        const char* version;  // nullptr: no product row
        int php_status;
        bool script;
        const char* log_tail;
    };
    // A version before 05.90, or no product row at all, starts the script. From 05.90 on, the
    // program sets JOBPRM of the MAP VERARBEITUNG job to 1 instead. A php exit status of 3 only
    // adds the failed command line to the log.
    const Case cases[] = {
        {nullptr, 0, true, ""},
        {"05.89", 0, true, ""},
        {"05.89", 3, true,
         "\nFehler bei system Aufruf: php ../../Parvelion_php/map/Urlaubsantrag/terminalantrag.php MANDANT1\n"},
        {"05.90", 0, false, ""},
        {"06.00", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "no version");
        // The cases share one database, so the licence and job tables are refilled each time. This
        // keeps one case's flag from reaching the next.
        query(
            "DELETE FROM KORPUSDB.KPS110LIZ; DELETE FROM KORPUSDB.KPS500JOB;"
            "INSERT INTO KORPUSDB.KPS500JOB (JOBDA1, JOBKE2, JOBPRM) VALUES ('20010101120000', 'MAP VERARBEITUNG', "
            "'0'),"
            " ('20010101120000', 'ANDERER JOB', '0');");
        if (c.version)
            query(std::string("INSERT INTO KORPUSDB.KPS110LIZ (LIZPRD, LIZVER) VALUES ('4718-205-01', '") + c.version +
                  "');");
        Sandbox box;
        ProgramResult r = run_mysql_transfer(box, request_line({}), false, stand_in_php(box, c.php_status));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(php_calls(box), c.script ? box.workdir + "\n" + kScript + "\nMANDANT1\n" : "");
        // Only the MAP VERARBEITUNG row may change; ANDERER JOB keeps 0 in every case.
        EXPECT_EQ(query("SELECT JOBKE2, JOBPRM FROM KORPUSDB.KPS500JOB ORDER BY JOBNUM;"),
                  (SqlRows{{"MAP VERARBEITUNG", c.script ? "0" : "1"}, {"ANDERER JOB", "0"}}));
        // A failing script does not undo the write: the request still counts as written.
        EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 0, 0, 1, 0) + c.log_tail);
    }
}

// The arithmetic is 4 × 20 + 15 = 95 characters plus four '#' separators, which makes 99.
// MANDANT_C would add '#' and 9 more characters, giving 109, so it is left out.
TEST_F(RequestBooking, LeavesOutASchemaThatNoLongerFitsIn99Characters) {
    // Four schemas of 20 characters and one of 15 fill exactly 99 characters with their '#'.
    const std::vector<std::string> schemas = {"MANDANT_LANGNAME_A01", "MANDANT_LANGNAME_A02", "MANDANT_LANGNAME_A03",
                                              "MANDANT_LANGNAME_A04", "MANDANT_KURZ_15",      "MANDANT_C"};
    std::string lines;
    for (size_t i = 0; i < schemas.size(); ++i) {
        ASSERT_TRUE(create_client_schema(schemas[i]));
        std::string badge = std::to_string(5001 + i);
        // Badges run 5001 to 5006 and personnel numbers 901 to 906, so the sixth request appears
        // in the log as 906, 5006.
        ASSERT_TRUE(add_badge_holder(badge, std::to_string(901 + i), schemas[i], static_cast<int>(11 + i)));
        lines += request_line({{0, badge}});
    }
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines, false, stand_in_php(box, 0));
    EXPECT_EQ(r.exit_code, 0);
    // The left-out schema still gets its request row; only the hand-over to php is skipped and
    // logged.
    EXPECT_EQ(query("SELECT COUNT(*) FROM MANDANT_C.KPS382BVF;"), (SqlRows{{"1"}}));
    EXPECT_EQ(log_after_banner(box.log()),
              "MANDANT_C, 906, 5006, 20240115, 093005, U01, T01, Schema MANDANT_C nicht an die Antragsverarbeitung "
              "\xFC"
              "bergeben (max. 99 Zeichen)!\n" +
                  summary_text(0, 0, 0, 6, 0));
    EXPECT_EQ(php_calls(box),
              box.workdir + "\n" + kScript +
                  "\nMANDANT_LANGNAME_A01#MANDANT_LANGNAME_A02#MANDANT_LANGNAME_A03#MANDANT_LANGNAME_A04"
                  "#MANDANT_KURZ_15\n");
}

// Every dialect's request text, through the scripted driver; version 05.90 sets the job flag.
TEST(RequestBookingDialects, SendTheRequestTextOfTheDialect) {
    struct Case {
        const char* dialect;
        std::string statement;
    };
    // Each dialect spells the dates its own way. MySQL gets the time prefixed with 1900-01-01,
    // while Oracle and SQL Server receive the bare time.
    const Case cases[] = {
        {"ORACLE",
         "INSERT INTO MANDANT1.KPS382BVF         (BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1,          BvfGen,"
         " BvfKey, BvfDat, BvfErf, BvfBem)  VALUES ('0815',to_date('20240812', 'yyyymmdd'),"
         "          to_date('20240812', 'yyyymmdd'),          to_date('07:30:00', 'hh24:mi:ss'), 'U01', 99,"
         " '99999999999999',          to_date('20240115093005', 'yyyymmddhh24miss'),          'VOLDRAK', '#')"},
        {"MSSQL",
         "INSERT INTO MANDANT1.KPS382BVF         (BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1,          BvfGen,"
         " BvfKey, BvfDat, BvfErf, BvfBem)  VALUES ('0815',convert(DATETIME,'20240812',112),"
         "          convert(DATETIME,'20240812',112),          convert(DATETIME,'07:30:00',108), 'U01', 99,"
         " '99999999999999',          convert(DATETIME,'2024-01-15 09:30:05',120),          'VOLDRAK', '#')"},
        {"MYSQL",
         "INSERT INTO MANDANT1.KPS382BVF         (BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1,          BvfGen,"
         " BvfKey, BvfDat, BvfErf, BvfBem)  VALUES ('0815',date_format('20240812', '%Y%m%d'),"
         "          date_format('20240812', '%Y%m%d'),          date_format('1900-01-01 07:30:00', '%Y-%m-%d"
         " %H:%i:%s'),          'U01', 99, '99999999999999',          date_format('2024-01-15 09:30:05',"
         " '%Y-%m-%d %H:%i:%s'),          'VOLDRAK', '#')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        ScriptedDriver driver;
        // This row answers the badge lookup with personnel number, schema and holder name.
        driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
        // Version 05.90 sends the run down the job-flag path, so no php is started by this test.
        driver.add(script::when("KPS110LIZ", script::rows({{"05.90"}})));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, c.dialect, request_line({{16, "20240812-20240812-0730#"}}));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        // Exactly one statement is expected, the insert, with the dialect's spacing kept character
        // for character.
        EXPECT_EQ(handler_statements(driver), std::vector<std::string>{c.statement});
        EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 0, 0, 1, 0));
    }
}

// A row the database refuses as a duplicate is reported with the request's own failure text in
// every dialect, whatever the state and code: only the code changes.
TEST(RequestBookingDialects, ADuplicateRowIsReportedWithTheRequestsOwnText) {
    // Each entry pairs a dialect with the state and native code its driver reports for a duplicate
    // key.
    for (const DuplicateKey& d : kDuplicateKeys) {
        SCOPED_TRACE(d.dialect);
        ScriptedDriver driver;
        driver.add(script::when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
        driver.add(script::when("INSERT INTO MANDANT1.KPS382BVF", script::error(d.sql_state, d.native, "duplicate key")));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, d.dialect, request_line({}));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        // The native code is printed with %ld. Besides the dialect, it is the only part of the log
        // that changes, and nothing counts as written.
        EXPECT_EQ(log_after_banner(box.log()),
                  format("MANDANT1, 0815, 4711, 20240115, 093005, U01, T01, Antrag-Buchung konnte nicht geschrieben "
                         "werden! SQLCode: %ld\n",
                         d.native) +
                      summary_text(0, 0, 0, 0, 0));
    }
}

}  // namespace

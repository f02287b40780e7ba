// The event protocol as a transfer run writes it into the booking protocol of the test bed's
// MariaDB, each event followed by its access booking (the shapes of its date and time are
// tested with the other date and time texts in unit/date_time_text_test.cpp).
#include "bookings/event_protocol.h"

#include <gtest/gtest.h>

#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"

namespace {

// An event at terminal T01, reader 3, by badge 4711 on 2024-01-15 09:30:05, function K01, result 205.
std::string event_line(const FieldValues& values) {
    return booking_line(
        with({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {6, "3"}, {7, "K01"}, {12, "205"}, {15, "dta"}},
             values));
}

TEST(EventProtocol, WritesEachEventThenItsAccessBookingAndCountsOnlyWrittenEvents) {
    ASSERT_TRUE(reset_korpusdb());
    query("INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 3, 'ZK3');"
          // rows of badge 9999 are refused by the database
          "ALTER TABLE KORPUSDB.O2009BUCHPROT ADD CONSTRAINT refuse_9999 CHECK (BPRAWV <> '9999');"
          "ALTER TABLE KORPUSDB.Kps402Zpk ADD CONSTRAINT refuse_9999 CHECK (ZpkAsw <> '9999');");
    std::string lines = event_line({}) + event_line({{12, "X7"}, {6, " -2"}}) +
                        // no calendar date: refused by both before the database
                        event_line({{2, "20241301"}}) +
                        // refused before the database: the access booking judges the line itself
                        event_line({{2, "2024011"}}) + event_line({{3, "09300"}}) +
                        // a longer time is refused by both, never cut
                        event_line({{3, "0930051"}, {0, "0815"}}) +
                        // badge and function code wider than their columns: refused before
                        // the database; the access booking judges the badge itself
                        event_line({{0, std::string(21, '4')}}) + event_line({{7, std::string(21, 'K')}}) +
                        // refused by the database: the event's refusal quotes it, the access
                        // booking's failure keeps its own text
                        event_line({{0, "9999"}});
    Sandbox box;
    ProgramResult r = run_mysql_transfer(box, lines);
    EXPECT_EQ(r.exit_code, 0);

    EXPECT_EQ(query("SELECT BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRDTE, BPRFCD, BPRERG, BPRVAR "
                    "FROM KORPUSDB.O2009BUCHPROT ORDER BY BPRNUM;"),
              (SqlRows{{"T01", "3", "4711", "2024-01-15 09:30:05", "2024-01-15 09:30:05", "K01", "205", ""},
                       {"T01", "-2", "4711", "2024-01-15 09:30:05", "2024-01-15 09:30:05", "K01", "0", ""}}));
    EXPECT_EQ(query("SELECT ZpkLes, ZpkAsw, ZpkZus, ZpkLfd, ZpkZko FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;"),
              (SqlRows{{"3", "4711", "205", "001", "ZK3"}, {"-2", "4711", "0", "002", ""}, {"3", "4711", "205", "008", "ZK3"}}));
    EXPECT_EQ(without_version_tags(log_after_banner(box.log())),
              "T01, -2, 4711, 20240115, 093005, 0, Kontrollbereich konnte nicht ermittelt werden! SQLCode: 100\n"
              "T01, 3, 4711, 20241301, 093005, K01, 205, Ereignisdatum ungueltig (JJJJMMTT erwartet)!\n"
              "T01, 3, 4711, 20241301, 093005, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!\n"
              "T01, 3, 4711, 2024011, 093005, K01, 205, Ereignisdatum ungueltig (JJJJMMTT erwartet)!\n"
              "T01, 3, 4711, 2024011, 093005, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!\n"
              "T01, 3, 4711, 20240115, 09300, K01, 205, Ereigniszeit ungueltig (HHMMSS erwartet)!\n"
              "T01, 3, 4711, 20240115, 09300, 0, Buchungszeit ungueltig (HHMMSS erwartet)!\n"
              "T01, 3, 0815, 20240115, 0930051, K01, 205, Ereigniszeit ungueltig (HHMMSS erwartet)!\n"
              "T01, 3, 0815, 20240115, 0930051, 0, Buchungszeit ungueltig (HHMMSS erwartet)!\n"
              "T01, 3, 444444444444444444444, 20240115, 093005, K01, 205, Ausweisnummer zu lang (max. 20 Zeichen)!\n"
              "T01, 3, 444444444444444444444, 20240115, 093005, 0, Ausweisnummer zu lang (max. 20 Zeichen)!\n"
              "T01, 3, 4711, 20240115, 093005, KKKKKKKKKKKKKKKKKKKKK, 205, Meldungsart zu lang (max. 20 Zeichen)!\n"
              "T01, 3, 9999, 20240115, 093005, K01, 205, Ereignis abgewiesen, die Datenbank nimmt die Werte nicht an! "
              "SQLCode: 4025, SQLState: 23000, [MariaDB]CONSTRAINT `refuse_9999` failed for `korpusdb`.`o2009buchprot`\n"
              "T01, 3, 9999, 20240115, 093005, 205, Zutrittsbuchung konnte nicht geschrieben werden! SQLCode: 4025\n" +
                  summary_text(0, 3, 0, 0, 2));
}

const char* const kControlAreaQuery =
    "SELECT  ZlsZko   FROM  KORPUSDB.Kps401Zls  WHERE  ZlsTrm = 'T01'  AND    ZlsLes = 3 ";

// Every dialect's event text, followed by the line's access booking, through the scripted driver.
TEST(EventProtocolDialects, SendTheStatementTextsOfTheDialect) {
    struct Case {
        const char* dialect;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"ORACLE",
         {"INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE, BPRFCD,"
          "     BPRERG, BPRVAR)  VALUES ('T01', 3, '4711',           to_date('2024-01-15 09:30:05',"
          " 'yyyy-mm-dd HH24:mi:ss'),           to_date('2024-01-15 09:30:05', 'yyyy-mm-dd HH24:mi:ss'),"
          "           'K01', 205, '' )",
          kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '3',"
          "           to_date('20240115', 'yyyymmdd'),           to_date('20240115093005',"
          " 'yyyymmddhh24miss'),          '4711', '205',          NULL, NULL,          SYSDATE, '001', 'ZK001'"
          " )"}},
        {"MSSQL",
         {"INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE, BPRFCD,"
          "     BPRERG, BPRVAR)  VALUES ('T01', 3, '4711',           convert(DATETIME, '2024-01-15 09:30:05',"
          " 120),           convert(DATETIME, '2024-01-15 09:30:05', 120),           'K01', 205, '' )",
          kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '3',"
          "           convert(DATETIME, '20240115', 112),           convert(DATETIME, '2024-01-15 09:30:05',"
          " 120),          '4711', '205',          NULL, NULL,          CURRENT_TIMESTAMP, '001', 'ZK001' )"}},
        {"MYSQL",
         {"INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE, BPRFCD,"
          "     BPRERG, BPRVAR)  VALUES ('T01', 3, '4711',           date_format('2024-01-15 09:30:05',"
          " '%Y-%m-%d %H:%i:%s'),           date_format('2024-01-15 09:30:05', '%Y-%m-%d %H:%i:%s'),"
          "           'K01', 205, '' )",
          kControlAreaQuery,
          "INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,"
          "     ZpkFcd, ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('T01', '3',"
          "           date_format('20240115', '%Y%m%d'),           date_format('20240115093005',"
          " '%Y%m%d%H%i%s'),          '4711', '205',          NULL, NULL,          CURRENT_TIMESTAMP, '001',"
          " 'ZK001' )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        ScriptedDriver driver;
        driver.add(script::when("Kps401Zls", script::rows({{"ZK001"}})));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(box, c.dialect, event_line({}));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_EQ(handler_statements(driver), c.statements);
        EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 1, 0, 0, 1));
    }
}

}  // namespace

// The statement texts that a time booking and a day message send in each dialect, through the
// scripted driver, and the fallbacks of the booking insert and of the cancellation for client
// schemas whose booking table lacks BchZpk.
#include <gtest/gtest.h>

#include <regex>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/scripted_driver.h"
#include "support/today.h"

namespace {

// Badge 4711 books code 001 at terminal T01 on 2024-01-15 07:30:12.
const std::string kBookingLine =
    booking_line({{0, "4711"}, {2, "20240115"}, {3, "073012"}, {5, "T01"}, {7, "001"}, {10, "1"}, {15, "40p"}});
// The same badge sends day message U at 10:30.
const std::string kDayMessageLine =
    booking_line({{0, "4711"}, {2, "20240115"}, {3, "1030"}, {5, "T01"}, {7, "U"}, {10, "1"}, {15, "40p"}});

// The texts a dialect sends, with <today> for the run's date and <zpk> for the local time of
// writing.
struct DialectTexts {
    const char* dialect;
    std::vector<std::string> booking;       // kBookingLine
    std::vector<std::string> day_message;   // kDayMessageLine
    std::string day_insert_without_zpk;
    std::string cancel_without_zpk;
};

const DialectTexts kDialects[] = {
    {"ORACLE",
     // a time booking
     {"SELECT COALESCE(BsvHrx, 0) FROM   MANDANT1.Kps310Bsv WHERE  BsvPnr = '0815' AND    BsvGvo "
      "<= to_date('<today>', 'yyyymmdd') AND   (BsvGbi >= to_date('<today>', 'yyyymmdd')  OR    "
      "BsvGbi IS NULL) ",
      "SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  "
      "FcdNum = '001'",
      "SELECT  FcdNew   FROM  MANDANT1.Kps131FcdUeb  WHERE  FcdOld = '001'",
      "SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   MANDANT1.Kps311Zuo  WHERE  ZuoPnr "
      "= '0815'    AND ( to_char(ZUOGVO,'yyyymmdd') <= '20240115'      AND "
      "(to_char(ZUOGBI,'yyyymmdd') >= '20240115'           OR ZuoGbi is null))",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND TO_CHAR(BchVon, "
      "'yyyymmdd') = '20240115'    AND TO_CHAR(BchUhr, 'HH24:Mi')  = '07:30'    AND BchFkt = 1 ",
      "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
      "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('0815',to_date('20240115', "
      "'yyyymmdd'),          to_date('2024-01-15 07:30:00','yyyy-mm-dd HH24:Mi:ss'), 1,'B01', "
      "NULL,          1, systimestamp, 'VOLDRAK','T01', NULLIF('KST-A', ''), '<zpk>')"},
     // a day message that replaces the one entered (the time-recording flag and the
     // cost-centre assignment of the person and day were read for the booking before it)
     {"SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  "
      "FcdNum = 'U'",
      "SELECT  FcdNew   FROM  MANDANT1.Kps131FcdUeb  WHERE  FcdOld = 'U'",
      "SELECT to_char(Min(ZtgVon), 'yyyymmdd')  FROM MANDANT1.Kps329Ztg, MANDANT1.Kps140Azv  WHERE "
      "ZtgPnr = '0815'  AND ZtgVon > to_date('20240115', 'yyyymmdd')  AND ZtgAzt = AzvNum  AND "
      "AzvSol > 0 ",
      "SAVEPOINT booking",
      "SELECT  COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  FcdNum "
      "= 'U'",
      "SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   MANDANT1.Kps327Tag, "
      "MANDANT1.Kps131Fcd WHERE  TagPnr = '0815' AND    TagTag = to_date('20240118', 'yyyymmdd') "
      "AND    TagTgb = FcdNum ",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND TO_CHAR(BchVon, "
      "'yyyymmdd') = '20240118'    AND TO_CHAR(BchUhr, 'HH24:Mi')  = '00:00'    AND BchFkt = 45 ",
      " DELETE FROM  MANDANT1.Kps321Bch  WHERE BchPnr = '0815'  AND   to_char(BchVon, 'yyyymmdd') "
      "= '20240118'  AND   to_char(BchUhr, 'HH24:Mi')  = '00:00'  AND   BchFkt = 45 ",
      " UPDATE MANDANT1.Kps321Bch  SET   BchFkt = 45,        BchDat = systimestamp,        BchZpk "
      "= '<zpk>'  WHERE BchPnr = '0815'  AND   to_char(BchVon, 'yyyymmdd') = '20240118'  AND   "
      "to_char(BchUhr, 'HH24:Mi')  = '00:00'  AND   BchFkt = 1 ",
      " UPDATE MANDANT1.Kps327Tag  SET TagTgb = 'U'  WHERE TagPnr = '0815'  AND TagTag = "
      "to_date('20240118', 'yyyymmdd') ",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND TO_CHAR(BchVon, "
      "'yyyymmdd') = '20240118'    AND TO_CHAR(BchUhr, 'HH24:Mi')  = '00:00'    AND BchFkt = 10 ",
      "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
      "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('0815',to_date('20240118', "
      "'yyyymmdd'),          to_date('2024-01-18 00:00:00','yyyy-mm-dd HH24:Mi:ss'), 10,'U', NULL, "
      "         1, systimestamp, 'VOLDRAK','T01', NULLIF('', ''), '<zpk>')"},
     // the day message's insert and cancellation without BchZpk
     "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
     "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst)  VALUES ('0815',to_date('20240118', "
     "'yyyymmdd'),          to_date('2024-01-18 00:00:00','yyyy-mm-dd HH24:Mi:ss'), 10,'U', NULL, "
     "         1, systimestamp, 'VOLDRAK','T01', NULLIF('', ''))",
     " UPDATE MANDANT1.Kps321Bch  SET   BchFkt = 45  WHERE BchPnr = '0815'  AND   to_char(BchVon, "
     "'yyyymmdd') = '20240118'  AND   to_char(BchUhr, 'HH24:Mi')  = '00:00'  AND   BchFkt = 1 "},
    {"MSSQL",
     // a time booking
     {"SELECT COALESCE(BsvHrx, 0) FROM   MANDANT1.Kps310Bsv WHERE  BsvPnr = '0815' AND    BsvGvo "
      "<= convert(DATETIME, '<today>', 112) AND   (BsvGbi >= convert(DATETIME, '<today>', 112)  OR "
      "   BsvGbi IS NULL) ",
      "SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  "
      "FcdNum = '001'",
      "SELECT  FcdNew   FROM  MANDANT1.Kps131FcdUeb  WHERE  FcdOld = '001'",
      "SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   MANDANT1.Kps311Zuo  WHERE  ZuoPnr "
      "= '0815'    AND ( convert(char(8), ZUOGVO, 112) <= '20240115'      AND (convert(char(8), "
      "ZUOGBI, 112) >= '20240115'           OR ZuoGbi is null))",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND convert(char(8), "
      "BchVon, 112) = '20240115'    AND convert(char(5), BchUhr, 108) = '07:30'    AND BchFkt = 1 ",
      "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
      "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES "
      "('0815',convert(DATETIME,'20240115',112),          convert(DATETIME,'2024-01-15 "
      "07:30:00',120), 1,'B01', NULL, 1,          CURRENT_TIMESTAMP, 'VOLDRAK','T01', "
      "NULLIF('KST-A', ''), '<zpk>')"},
     // a day message that replaces the one entered (the time-recording flag and the
     // cost-centre assignment of the person and day were read for the booking before it)
     {"SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  "
      "FcdNum = 'U'",
      "SELECT  FcdNew   FROM  MANDANT1.Kps131FcdUeb  WHERE  FcdOld = 'U'",
      "SELECT convert(char(8), Min(ZtgVon), 112)  FROM MANDANT1.Kps329Ztg, MANDANT1.Kps140Azv  "
      "WHERE ZtgPnr = '0815'  AND ZtgVon > convert(DATETIME, '20240115', 112)  AND ZtgAzt = AzvNum "
      " AND AzvSol > 0 ",
      "SAVE TRANSACTION booking",
      "SELECT  COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  FcdNum "
      "= 'U'",
      "SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   MANDANT1.Kps327Tag, "
      "MANDANT1.Kps131Fcd WHERE  TagPnr = '0815' AND    TagTag = convert(DATETIME, '20240118', "
      "112) AND    TagTgb = FcdNum ",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND convert(char(8), "
      "BchVon, 112) = '20240118'    AND convert(char(5), BchUhr, 108) = '00:00'    AND BchFkt = 45 ",
      " DELETE FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'  AND   convert(char(8), BchVon, 112) "
      "= '20240118'  AND   convert(char(5), BchUhr, 108) = '00:00'  AND   BchFkt = 45 ",
      " UPDATE MANDANT1.Kps321Bch  SET   BchFkt = 45,        BchDat = CURRENT_TIMESTAMP,        "
      "BchZpk = '<zpk>'  WHERE BchPnr = '0815'  AND   convert(char(8), BchVon, 112) = '20240118'  "
      "AND   convert(char(5), BchUhr, 108) = '00:00'  AND   BchFkt = 1 ",
      " UPDATE MANDANT1.Kps327Tag  SET TagTgb = 'U'  WHERE TagPnr = '0815'  AND TagTag = "
      "convert(DATETIME, '20240118', 112)",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND convert(char(8), "
      "BchVon, 112) = '20240118'    AND convert(char(5), BchUhr, 108) = '00:00'    AND BchFkt = 10 ",
      "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
      "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES "
      "('0815',convert(DATETIME,'20240118',112),          convert(DATETIME,'2024-01-18 "
      "00:00:00',120), 10,'U', NULL, 1,          CURRENT_TIMESTAMP, 'VOLDRAK','T01', NULLIF('', "
      "''), '<zpk>')"},
     // the day message's insert and cancellation without BchZpk
     "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
     "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst)  VALUES "
     "('0815',convert(DATETIME,'20240118',112),          convert(DATETIME,'2024-01-18 "
     "00:00:00',120), 10,'U', NULL, 1,          CURRENT_TIMESTAMP, 'VOLDRAK','T01', NULLIF('', "
     "''))",
     " UPDATE MANDANT1.Kps321Bch  SET   BchFkt = 45  WHERE BchPnr = '0815'  AND   "
     "convert(char(8), BchVon, 112) = '20240118'  AND   convert(char(5), BchUhr, 108) = '00:00'  "
     "AND   BchFkt = 1 "},
    {"MYSQL",
     // a time booking
     {"SELECT COALESCE(BsvHrx, 0) FROM   MANDANT1.Kps310Bsv WHERE  BsvPnr = '0815' AND    BsvGvo "
      "<= date_format('<today>', '%Y%m%d') AND   (BsvGbi >= date_format('<today>', '%Y%m%d') OR    "
      "BsvGbi IS NULL) ",
      "SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  "
      "FcdNum = '001'",
      "SELECT  FcdNew   FROM  MANDANT1.Kps131FcdUeb  WHERE  FcdOld = '001'",
      "SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   MANDANT1.Kps311Zuo  WHERE  ZuoPnr "
      "= '0815'    AND ( date_format(ZUOGVO, '%Y%m%d') <= '20240115'      AND (date_format(ZUOGBI, "
      "'%Y%m%d') >= '20240115'           OR ZuoGbi is null))",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND date_format(BchVon, "
      "'%Y%m%d') = '20240115'    AND date_format(BchUhr, '%H:%i')   = '07:30'    AND BchFkt = 1 ",
      "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
      "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES "
      "('0815',date_format('20240115', '%Y%m%d'),          date_format('2024-01-15 07:30:00', "
      "'%Y-%m-%d %H:%i:%s'), 1,'B01',          NULL, 1, CURRENT_TIMESTAMP, 'VOLDRAK','T01', "
      "NULLIF('KST-A', ''), '<zpk>')"},
     // a day message that replaces the one entered (the time-recording flag and the
     // cost-centre assignment of the person and day were read for the booking before it)
     {"SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  "
      "FcdNum = 'U'",
      "SELECT  FcdNew   FROM  MANDANT1.Kps131FcdUeb  WHERE  FcdOld = 'U'",
      "SELECT date_format(Min(ZtgVon), '%Y%m%d')  FROM MANDANT1.Kps329Ztg, MANDANT1.Kps140Azv  "
      "WHERE ZtgPnr = '0815'  AND ZtgVon > date_format('20240115', '%Y%m%d')  AND ZtgAzt = AzvNum  "
      "AND AzvSol > 0 ",
      "SAVEPOINT booking",
      "SELECT  COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0)   FROM  MANDANT1.Kps131Fcd  WHERE  FcdNum "
      "= 'U'",
      "SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   MANDANT1.Kps327Tag, "
      "MANDANT1.Kps131Fcd WHERE  TagPnr = '0815' AND    TagTag = date_format('20240118', '%Y%m%d') "
      "AND    TagTgb = FcdNum ",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND date_format(BchVon, "
      "'%Y%m%d') = '20240118'    AND date_format(BchUhr, '%H:%i')   = '00:00'    AND BchFkt = 45 ",
      " DELETE FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'  AND date_format(BchVon, '%Y%m%d') = "
      "'20240118'  AND date_format(BchUhr, '%H:%i')   = '00:00'  AND   BchFkt = 45 ",
      " UPDATE MANDANT1.Kps321Bch  SET   BchFkt = 45,        BchDat = CURRENT_TIMESTAMP,        "
      "BchZpk = '<zpk>'  WHERE BchPnr = '0815'  AND date_format(BchVon, '%Y%m%d') = '20240118'  "
      "AND date_format(BchUhr, '%H:%i')   = '00:00'  AND   BchFkt = 1 ",
      " UPDATE MANDANT1.Kps327Tag  SET TagTgb = 'U'  WHERE TagPnr = '0815'  AND TagTag = "
      "date_format('20240118', '%Y%m%d')",
      "SELECT BchPnr FROM MANDANT1.Kps321Bch  WHERE BchPnr = '0815'    AND date_format(BchVon, "
      "'%Y%m%d') = '20240118'    AND date_format(BchUhr, '%H:%i')   = '00:00'    AND BchFkt = 10 ",
      "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
      "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES "
      "('0815',date_format('20240118', '%Y%m%d'),          date_format('2024-01-18 00:00:00', "
      "'%Y-%m-%d %H:%i:%s'), 10,'U',          NULL, 1, CURRENT_TIMESTAMP, 'VOLDRAK','T01', "
      "NULLIF('', ''), '<zpk>')"},
     // the day message's insert and cancellation without BchZpk
     "INSERT INTO MANDANT1.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         "
     "BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst)  VALUES ('0815',date_format('20240118', "
     "'%Y%m%d'),          date_format('2024-01-18 00:00:00', '%Y-%m-%d %H:%i:%s'), 10,'U',        "
     "  NULL, 1, CURRENT_TIMESTAMP, 'VOLDRAK','T01', NULLIF('', ''))",
     " UPDATE MANDANT1.Kps321Bch  SET   BchFkt = 45  WHERE BchPnr = '0815'  AND "
     "date_format(BchVon, '%Y%m%d') = '20240118'  AND date_format(BchUhr, '%H:%i')   = '00:00'  "
     "AND   BchFkt = 1 "},
};

// The statement with its quoted 14-digit local time replaced by <zpk>; the digits must name
// today, the date yyyymmdd on which the program ran.
std::string masked(const std::string& statement, const std::string& today) {
    static const std::regex zpk("'([0-9]{14})'");
    std::smatch found;
    if (std::regex_search(statement, found, zpk)) {
        EXPECT_EQ(found[1].str().substr(0, 8), today) << statement;
    }
    return std::regex_replace(statement, zpk, "'<zpk>'");
}

std::vector<std::string> with_today(std::vector<std::string> texts, const std::string& today) {
    for (std::string& text : texts)
        for (size_t at = text.find("<today>"); at != std::string::npos; at = text.find("<today>"))
            text.replace(at, 7, today);
    return texts;
}

// The statements that begin with prefix.
std::vector<std::string> starting_with(const std::vector<std::string>& statements, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& s : statements)
        if (s.compare(0, prefix.size(), prefix) == 0) found.push_back(s);
    return found;
}

struct ScriptedRun {
    ProgramResult result;
    std::vector<std::string> statements;   // of the handlers, masked
    std::string log;                       // after the banner
    std::string target;
    std::string today;                     // the date on which the program ran, yyyymmdd
};

// Runs lines in dialect against a client in which person 0815 of MANDANT1 is activated, with
// cost-centre assignment KST-A (relation 2). Code 001: type 1, rule 2, translated to B01. Code U:
// a day message of type 10, rule 1, priority 10, whose next day with a target time is the 18th,
// where a message of priority 20 is entered; cancelled_booking says whether a cancelled booking
// exists there at 00:00. The rules given come first.
ScriptedRun run_booking(const char* dialect, const std::string& lines, bool cancelled_booking,
                        const std::vector<std::string>& rules = {}) {
    using namespace script;
    ScriptedRun run;
    run.today = on_one_day([&](bool) {
        ScriptedDriver driver;
        for (const std::string& rule : rules) driver.add(rule);
        driver.add(when("KPS301ASW", script::rows({{"0815", "MANDANT1", "Holder"}})));
        driver.add(when("Kps310Bsv", script::rows({{"1"}})));
        driver.add(when("COALESCE(FcdGpu, 0)   FROM", script::rows({{"10", "0"}})));
        driver.add(when("Kps327Tag, ", script::rows({{"20", "0"}})));
        driver.add(when("FcdNum = '001'", script::rows({{"1", "2", "0"}})));
        driver.add(when("FcdNum = 'U'", script::rows({{"10", "1", "1"}})));
        driver.add(when("FcdOld = '001'", script::rows({{"B01"}})));
        driver.add(when("Kps311Zuo", script::rows({{"2", "KST-A"}})));
        driver.add(when("Kps329Ztg", script::rows({{"20240118"}})));
        if (cancelled_booking) driver.add(when("BchFkt = 45 ", script::rows({{"0815"}})));
        Sandbox box;
        run.result = run_scripted_transfer(box, dialect, lines);
        run.statements = handler_statements(driver);
        run.log = log_after_banner(box.log());
        run.target = box.read("target.txt");
    });
    for (std::string& text : run.statements) text = masked(text, run.today);
    return run;
}

const char* const kInsert = "INSERT INTO MANDANT1.KPS321BCH";
const char* const kCancel = " UPDATE MANDANT1.Kps321Bch";

TEST(TimeBookingDialects, SendTheTextsOfTheDialect) {
    for (const DialectTexts& d : kDialects) {
        SCOPED_TRACE(d.dialect);
        ScriptedRun run = run_booking(d.dialect, kBookingLine + kDayMessageLine, true);
        EXPECT_EQ(run.result.exit_code, 0) << run.result.console;
        std::vector<std::string> expected = with_today(d.booking, run.today),
                                 day = with_today(d.day_message, run.today);
        expected.insert(expected.end(), day.begin(), day.end());
        EXPECT_EQ(run.statements, expected);
        EXPECT_EQ(run.log, "Pnr: 0815 Datum: 20240118 Fcd: U Fkt: 45! Die Tagesmeldung wurde geloescht! RC: 0\n\n" +
                               summary_text(2, 0, 0, 0, 0));
        // The day message has the badge and line date of the booking before it: no second entry.
        EXPECT_EQ(run.target, "MANDANT1            ,0815    ,15.01.2024\n");
    }
}

// Two day messages in a client whose booking table may lack BchZpk: the insert and the
// cancellation each fall back once, on their own, when the first form fails with the dialect's
// code for an unknown column (MYSQL: a failure without native code). Z stands for the form with
// BchZpk, N for the one without.
TEST(TimeBookingDialects, InsertAndCancellationFallBackOnTheirOwn) {
    struct Case {
        const char* dialect;
        const char* failing;   // the text the failure is scripted for
        std::string failure;
        const char* inserts;
        const char* cancels;
        std::string log;
        int exit_code;
    };
    const std::string written_twice = summary_text(2, 0, 0, 0, 0);
    const std::string cancel_failed = "Pnr: 0815 Datum: 20240118 Fcd: U Fkt: 1! Fehler beim Stornieren der "
                                      "Tagesmeldung! RC: 207\n\n";
    const Case cases[] = {
        {"ORACLE", "BchZpk)", script::error("42S22", 904, "ORA-00904: invalid identifier"), "ZNN", "ZZ",
         written_twice, 0},
        {"MSSQL", "BchZpk)", script::error("42S22", 207, "Invalid column name 'BchZpk'."), "ZNN", "ZZ",
         written_twice, 0},
        {"MYSQL", "BchZpk)", script::error_without_diag(), "ZNN", "ZZ", written_twice, 0},
        {"MYSQL", "BchZpk)", script::error("HY000", 0, "no code"), "ZNN", "ZZ", written_twice, 0},
        // A native code is no fallback under MYSQL: the write failed and the run ends.
        {"MYSQL", "BchZpk)", script::error("42S22", 1054, "Unknown column 'BchZpk'"), "Z", "Z",
         "MANDANT1, 0815, 20240115, 1030, U, Zeitbuchung konnte nicht geschrieben werden! SQLCode: 1054\n"
         "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n\n",
         94},
        {"ORACLE", "BchZpk = '", script::error("42S22", 904, "ORA-00904: invalid identifier"), "ZZ", "ZNN",
         written_twice, 0},
        {"MSSQL", "BchZpk = '", script::error("42S22", 207, "Invalid column name 'BchZpk'."), "ZZ", "ZNN",
         written_twice, 0},
        {"MYSQL", "BchZpk = '", script::error_without_diag(), "ZZ", "ZNN", written_twice, 0},
        // Another dialect's code is a failure of the cancellation: the day message is not written.
        {"ORACLE", "BchZpk = '", script::error("42S22", 207, "not Oracle's"), "", "ZZ",
         cancel_failed + cancel_failed + summary_text(0, 0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.failing + " " + c.failure);
        const DialectTexts* texts = nullptr;
        for (const DialectTexts& d : kDialects)
            if (std::string(d.dialect) == c.dialect) texts = &d;
        ASSERT_NE(texts, nullptr);
        std::vector<std::string> inserts, cancels;
        for (const char* k = c.inserts; *k; ++k)
            inserts.push_back(*k == 'Z' ? starting_with(texts->day_message, kInsert).at(0)
                                        : texts->day_insert_without_zpk);
        for (const char* k = c.cancels; *k; ++k)
            cancels.push_back(*k == 'Z' ? starting_with(texts->day_message, kCancel).at(0)
                                        : texts->cancel_without_zpk);

        ScriptedRun run = run_booking(c.dialect, kDayMessageLine + kDayMessageLine, false,
                                      {script::when(c.failing, c.failure)});
        EXPECT_EQ(run.result.exit_code, c.exit_code) << run.result.console;
        EXPECT_EQ(starting_with(run.statements, kInsert), inserts);
        EXPECT_EQ(starting_with(run.statements, kCancel), cancels);
        EXPECT_EQ(run.log, c.log);
    }
}

// Lookups that fail are reported and the booking goes on; a failed duplicate check drops it.
TEST(TimeBookingDialects, FailedLookupsAreReported) {
    using namespace script;
    ScriptedRun run =
        run_booking("ORACLE", kBookingLine + booking_line({{0, "4711"}, {2, "20240115"}, {3, "0800"}, {5, "T01"},
                                                           {7, "001"}, {10, "1"}, {15, "40p"}}),
                    false,
                    {when("Kps310Bsv", error("HY000", 1722, "ORA-01722: invalid number"), 1),
                     when("FcdTyp", fetch_error("HY000", 1002, "ORA-01002: fetch out of sequence"), 1),
                     when("Kps311Zuo", error("42S02", 942, "ORA-00942: table or view does not exist"), 1),
                     when("SELECT BchPnr", no_row(), 1),
                     when("SELECT BchPnr", error("42S02", 942, "ORA-00942: table or view does not exist"))});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.log,
              format("Fehler beim Lesen des BSV-Satzes zur Person 0815. Datum: %s.\n\n", run.today.c_str()) +
                  "MANDANT1, 0815, 20240115, Buchungstyp zur Buchungsart 001 nicht gefunden :\n"
                  "MANDANT1, 0815, 20240115, 0800, B01, Fehler bei Pruefung, ob Buchung bereits vorhanden! "
                  "SQLCode: 942\n" +
                  summary_text(1, 0, 0, 0, 0));
    EXPECT_EQ(run.result.console,
              "- G\xFC" "ltige Kst-Zuordnung konnte nicht eingelesen werden. Pnr: 0815, Datum: 20240115, SQL-CODE: "
              "942\n- Kst-Zuordnung eingelesen. Pnr: 0815, Dat: 20240115, Kst-Beziehung: 2, Kst: KST-A\n");
    // Without the code's definition there is no translation and no cost centre; the flag of
    // the unreadable employment record stays on.
    std::vector<std::string> inserts = starting_with(run.statements, kInsert);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_NE(inserts[0].find(", 0,'001', NULL,"), std::string::npos) << inserts[0];
    EXPECT_NE(inserts[0].find("NULLIF('', '')"), std::string::npos) << inserts[0];
    EXPECT_EQ(starting_with(run.statements, "SELECT  FcdNew").size(), 1u);
}

// Under MYSQL the code of an unknown column is -1, which is also the result of a statement
// handle that cannot be had. A first form that could not even be sent is the failure of the
// write or cancellation, not a sign of a missing BchZpk: nothing falls back. Disabled while the
// fallback pair still takes such a failure for the missing column.
TEST(TimeBookingDialects, MysqlHandleFailureIsNoMissingZpkColumn) {
    struct Case {
        std::string lines;
        long allocations_before;   // of the run, up to the first form
        int exit_code;
        std::string log;
    };
    const Case cases[] = {
        {kBookingLine + kBookingLine, 7, 94,
         "MANDANT1, 0815, 20240115, 073012, B01, Zeitbuchung konnte nicht geschrieben werden! SQLCode: -1\n"
         "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: 94!\n\n"},
        {kDayMessageLine, 11, 0,
         "Pnr: 0815 Datum: 20240118 Fcd: U Fkt: 1! Fehler beim Stornieren der Tagesmeldung! RC: -1\n\n" +
             summary_text(0, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        ScriptedRun run = run_booking("MYSQL", c.lines, false, {script::alloc_fail(1, c.allocations_before)});
        EXPECT_EQ(run.result.exit_code, c.exit_code) << run.result.console;
        EXPECT_EQ(run.log, c.log);
        EXPECT_EQ(starting_with(run.statements, kInsert), std::vector<std::string>{});
    }
}

// The insert of the first of two bookings fails. A value the database refuses (its driver's
// diagnostic for a data exception or an integrity constraint) refuses that line and the run
// goes on with the next; any other failure may be cured before a rerun and stops the run. (A
// lost connection is neither: the run connects again, see transfer_test.)
TEST(TimeBookingDialects, ValuesTheDatabaseRefusesRefuseTheLineOtherFailuresStopTheRun) {
    struct Case {
        const char* dialect;
        const char* state;
        long native;
        const char* message;
        bool refused;   // false: the run stops with 94
    };
    const Case cases[] = {
        {"MSSQL", "22007", 242, "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value.", true},
        {"MSSQL", "23000", 2627, "Violation of PRIMARY KEY constraint 'PK_Kps321Bch'.", true},
        {"MSSQL", "23000", 515, "Cannot insert the value NULL into column 'BchTrm'.", true},
        {"MSSQL", "22001", 8152, "String or binary data would be truncated.", true},
        {"MSSQL", "42S02", 208, "Invalid object name 'MANDANT1.KPS321BCH'.", false},
        {"ORACLE", "HY000", 1830, "ORA-01830: date format picture ends before converting entire input string", true},
        {"ORACLE", "HY000", 1847, "ORA-01847: day of month must be between 1 and last day of month", true},
        {"ORACLE", "HY000", 12899, "ORA-12899: value too large for column \"MANDANT1\".\"KPS321BCH\".\"BCHTRM\"", true},
        {"ORACLE", "23000", 1400, "ORA-01400: cannot insert NULL into (\"MANDANT1\".\"KPS321BCH\".\"BCHPNR\")", true},
        {"ORACLE", "HY000", 1400, "ORA-01400: cannot insert NULL", true},
        {"ORACLE", "42S02", 942, "ORA-00942: table or view does not exist", false},
        {"ORACLE", "42000", 1031, "ORA-01031: insufficient privileges", false},
        {"MYSQL", "22007", 1292, "Incorrect datetime value: '2024-01-15 07:30:00'", true},
        {"MYSQL", "22001", 1406, "Data too long for column 'BchTrm' at row 1", true},
        {"MYSQL", "HY000", 1366, "Incorrect integer value: 'x' for column 'BchFkt' at row 1", true},
        {"MYSQL", "42S02", 1146, "Table 'MANDANT1.KPS321BCH' doesn't exist", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.state + " " + std::to_string(c.native));
        ScriptedRun run = run_booking(c.dialect, kBookingLine + kBookingLine, false,
                                      {script::when(kInsert, script::error(c.state, c.native, c.message), 1)});
        const std::string row = "MANDANT1, 0815, 20240115, 073012, B01, ";
        if (c.refused) {
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.log, row + "Zeitbuchung abgewiesen, die Datenbank nimmt die Werte nicht an! SQLCode: " +
                                   std::to_string(c.native) + ", SQLState: " + c.state + ", " + c.message + "\n" +
                                   summary_text(1, 0, 0, 0, 0));
            EXPECT_EQ(starting_with(run.statements, kInsert).size(), 2u);
        } else {
            EXPECT_EQ(run.result.exit_code, 94);
            EXPECT_EQ(run.log, row + "Zeitbuchung konnte nicht geschrieben werden! SQLCode: " + std::to_string(c.native) +
                                   "\nDie Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: "
                                   "94!\n\n");
            EXPECT_EQ(starting_with(run.statements, kInsert).size(), 1u);
        }
    }
}

// A day message writes its cancellations behind a savepoint. When its own row is refused for
// its values, the line is refused and those writes are taken back to the savepoint, and the
// run goes on; when the savepoint cannot be set, the run stops before the day is touched.
TEST(TimeBookingDialects, DayMessageWritesAreTakenBackWhenItsRowFails) {
    struct Case {
        const char* dialect;
        const char* savepoint;
        const char* rollback;
        const char* state;   // of a value the database refuses in the row
        long native;
    };
    const Case cases[] = {
        {"ORACLE", "SAVEPOINT booking", "ROLLBACK TO SAVEPOINT booking", "HY000", 12899},
        {"MSSQL", "SAVE TRANSACTION booking", "ROLLBACK TRANSACTION booking", "22001", 8152},
        {"MYSQL", "SAVEPOINT booking", "ROLLBACK TO SAVEPOINT booking", "22001", 1406},
    };
    const std::string row = "MANDANT1, 0815, 20240115, 1030, U, ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        ScriptedRun refused = run_booking(c.dialect, kDayMessageLine, false,
                                          {script::when(kInsert, script::error(c.state, c.native, "refused"))});
        EXPECT_EQ(refused.result.exit_code, 0) << refused.result.console;
        EXPECT_EQ(refused.log, row + "Zeitbuchung abgewiesen, die Datenbank nimmt die Werte nicht an! SQLCode: " +
                                   std::to_string(c.native) + ", SQLState: " + c.state + ", refused\n" +
                                   summary_text(0, 0, 0, 0, 0));
        const std::vector<std::string>& sent = refused.statements;
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(starting_with(sent, kCancel).size(), 1u);
        EXPECT_EQ(sent[sent.size() - 2].rfind(kInsert, 0), 0u) << sent[sent.size() - 2];
        EXPECT_EQ(sent.back(), c.rollback);

        ScriptedRun stopped = run_booking(c.dialect, kDayMessageLine, false,
                                          {script::when(c.savepoint, script::error("HY000", 4711, "no savepoint"))});
        EXPECT_EQ(stopped.result.exit_code, 94) << stopped.result.console;
        EXPECT_EQ(stopped.log, row + "Zeitbuchung konnte nicht geschrieben werden! SQLCode: 4711\n"
                                     "Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: "
                                     "94!\n\n");
        ASSERT_FALSE(stopped.statements.empty());
        EXPECT_EQ(stopped.statements.back(), c.savepoint);
    }
}

}  // namespace

#include "bookings/time_booking_record.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "bookings/recorded_by.h"
#include "db/lookup_cache.h"
#include "db/statement.h"
#include "db/statement_text.h"
#include "base/format.h"
#include "base/platform.h"

std::string time_as_hh_mm(const std::string& time) { return time.substr(0, 2) + ":" + time.substr(2, 2); }

std::string local_timestamp_digits() {
    // local_time reads the time zone once per process (localtime_r); localtime would look at
    // the zone file again for every booking.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    local_time(now, local);
    // The digits as strftime's "%Y%m%d%H%M%S" gives them, put down directly.
    char digits[32];
    char* end = std::to_chars(digits, digits + 16, local.tm_year + 1900).ptr;
    for (int part : {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec}) {
        *end++ = static_cast<char>('0' + part / 10);
        *end++ = static_cast<char>('0' + part % 10);
    }
    return std::string(digits, end);
}

DbResult read_time_recording_flag(Connection& conn, LookupCache& lookups, const std::string& schema,
                                  const std::string& personnel_number, const std::string& date, int& flag) {
    const SqlName s = sql_name(schema);
    const SqlValue pnr = sql_value(personnel_number), d = sql_value(date);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT COALESCE(BsvHrx, 0) FROM   ", s, ".Kps310Bsv WHERE  BsvPnr = '", pnr,
                       "' AND    BsvGvo <= to_date('", d, "', 'yyyymmdd') AND   (BsvGbi >= to_date('", d,
                       "', 'yyyymmdd')  OR    BsvGbi IS NULL) "),
        statement_text(conn, "SELECT COALESCE(BsvHrx, 0) FROM   ", s, ".Kps310Bsv WHERE  BsvPnr = '", pnr,
                       "' AND    BsvGvo <= convert(DATETIME, '", d, "', 112) AND   (BsvGbi >= convert(DATETIME, '", d,
                       "', 112)  OR    BsvGbi IS NULL) "),
        statement_text(conn, "SELECT COALESCE(BsvHrx, 0) FROM   ", s, ".Kps310Bsv WHERE  BsvPnr = '", pnr,
                       "' AND    BsvGvo <= date_format('", d, "', '%Y%m%d') AND   (BsvGbi >= date_format('", d,
                       "', '%Y%m%d') OR    BsvGbi IS NULL) "));
    std::vector<ColumnValue> row;
    DbResult result = execute_lookup(conn, lookups, text, {{ColumnType::SHORT, 2}}, row);
    if (result.ok()) flag = row[0].is_null ? 0 : static_cast<int>(row[0].number);
    return result;
}

DbResult lookup_function_code(Connection& conn, LookupCache& lookups, const std::string& schema,
                              const std::string& function_code, std::string& function_type_text, int& cost_centre_rule,
                              int& day_message_flag) {
    const SqlName s = sql_name(schema);
    const SqlValue code = sql_value(function_code);
    std::string text = statement_text(conn, "SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  ", s,
                                      ".Kps131Fcd  WHERE  FcdNum = '", code, "'");
    std::vector<ColumnValue> row;
    DbResult result = execute_lookup(conn, lookups, text,
                                     {{ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}}, row);
    if (!result.ok()) return result;
    // The receiving slots start at 0, so a NULL reads as 0.
    function_type_text = std::to_string(row[0].is_null ? 0 : static_cast<int>(row[0].number));
    cost_centre_rule = row[1].is_null ? 0 : static_cast<int>(row[1].number);
    day_message_flag = row[2].is_null ? 0 : static_cast<int>(row[2].number);
    return result;
}

DbResult translate_function_code(Connection& conn, LookupCache& lookups, const std::string& schema,
                                 const std::string& function_code, std::string& replacement) {
    const SqlName s = sql_name(schema);
    const SqlValue code = sql_value(function_code);
    std::string text =
        statement_text(conn, "SELECT  FcdNew   FROM  ", s, ".Kps131FcdUeb  WHERE  FcdOld = '", code, "'");
    std::vector<ColumnValue> row;
    DbResult result = execute_lookup(conn, lookups, text, {{ColumnType::TEXT, 21}}, row);
    if (result.ok()) replacement = row[0].is_null ? std::string() : row[0].text;
    return result;
}

DbResult read_cost_centre_assignment(Connection& conn, LookupCache& lookups, const std::string& schema,
                                     const std::string& personnel_number, const std::string& date, int& relation,
                                     std::string& cost_centre) {
    const SqlName s = sql_name(schema);
    const SqlValue pnr = sql_value(personnel_number), d = sql_value(date);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   ", s, ".Kps311Zuo  WHERE"
                       "  ZuoPnr = '", pnr, "'    AND ( to_char(ZUOGVO,'yyyymmdd') <= '", d, "'      AND"
                       " (to_char(ZUOGBI,'yyyymmdd') >= '", d, "'           OR ZuoGbi is null))"),
        statement_text(conn, "SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   ", s, ".Kps311Zuo  WHERE"
                       "  ZuoPnr = '", pnr, "'    AND ( convert(char(8), ZUOGVO, 112) <= '", d,
                       "'      AND (convert(char(8), ZUOGBI, 112) >= '", d, "'           OR ZuoGbi is null))"),
        statement_text(conn, "SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   ", s, ".Kps311Zuo  WHERE"
                       "  ZuoPnr = '", pnr, "'    AND ( date_format(ZUOGVO, '%Y%m%d') <= '", d,
                       "'      AND (date_format(ZUOGBI, '%Y%m%d') >= '", d, "'           OR ZuoGbi is null))"));
    std::vector<ColumnValue> row;
    DbResult result = execute_lookup(conn, lookups, text, {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 31}}, row);
    if (!result.ok()) return result;
    if (!row[0].is_null) relation = static_cast<int>(row[0].number);
    if (!row[1].is_null) cost_centre = row[1].text;
    return result;
}

DbResult next_target_day(Connection& conn, LookupCache& lookups, const std::string& schema,
                         const std::string& personnel_number, const std::string& date, std::string& day) {
    const SqlName s = sql_name(schema);
    const SqlValue pnr = sql_value(personnel_number), d = sql_value(date);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT to_char(Min(ZtgVon), 'yyyymmdd')  FROM ", s, ".Kps329Ztg, ", s,
                       ".Kps140Azv  WHERE ZtgPnr = '", pnr, "'  AND ZtgVon > to_date('", d, "', 'yyyymmdd')  AND"
                       " ZtgAzt = AzvNum  AND AzvSol > 0 "),
        statement_text(conn, "SELECT convert(char(8), Min(ZtgVon), 112)  FROM ", s, ".Kps329Ztg, ", s,
                       ".Kps140Azv  WHERE ZtgPnr = '", pnr, "'  AND ZtgVon > convert(DATETIME, '", d,
                       "', 112)  AND ZtgAzt = AzvNum  AND AzvSol > 0 "),
        statement_text(conn, "SELECT date_format(Min(ZtgVon), '%Y%m%d')  FROM ", s, ".Kps329Ztg, ", s,
                       ".Kps140Azv  WHERE ZtgPnr = '", pnr, "'  AND ZtgVon > date_format('", d,
                       "', '%Y%m%d')  AND ZtgAzt = AzvNum  AND AzvSol > 0 "));
    std::vector<ColumnValue> row;
    DbResult result = execute_lookup(conn, lookups, text, {{ColumnType::TEXT, 9}}, row);
    if (!result.ok()) return result;
    // The minimum of no rows is one row holding NULL: no later day with a target time.
    if (row[0].is_null || row[0].text.empty()) return db_no_row();
    day = row[0].text;
    return result;
}

DbResult time_booking_exists(Connection& conn, const TimeBookingRecord& record) {
    const SqlName s = sql_name(record.schema);
    const std::string hh_mm = time_as_hh_mm(record.time);
    const SqlValue pnr = sql_value(record.personnel_number), d = sql_value(record.date), hhmm = sql_value(hh_mm);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT BchPnr FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr, "'    AND"
                       " TO_CHAR(BchVon, 'yyyymmdd') = '", d, "'    AND TO_CHAR(BchUhr, 'HH24:Mi')  = '", hhmm,
                       "'    AND BchFkt = ", record.function_type, " "),
        statement_text(conn, "SELECT BchPnr FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr, "'    AND"
                       " convert(char(8), BchVon, 112) = '", d, "'    AND convert(char(5), BchUhr, 108) = '", hhmm,
                       "'    AND BchFkt = ", record.function_type, " "),
        statement_text(conn, "SELECT BchPnr FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr, "'    AND"
                       " date_format(BchVon, '%Y%m%d') = '", d, "'    AND date_format(BchUhr, '%H:%i')   = '", hhmm,
                       "'    AND BchFkt = ", record.function_type, " "));
    // Only whether a row is there counts: no column is read.
    std::vector<ColumnValue> row;
    return execute_query(conn, text, {}, row, kLookup);
}

DbResult count_time_bookings(Connection& conn, const std::string& schema, const std::string& personnel_number,
                             const std::string& date, const std::string& hh_mm, long function_type, long& count) {
    const SqlValue pnr = sql_value(personnel_number), d = sql_value(date), hhmm = sql_value(hh_mm);
    const SqlName s = sql_name(schema);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT COUNT(*) FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr, "'    AND"
                       " TO_CHAR(BchVon, 'yyyymmdd') = '", d, "'    AND TO_CHAR(BchUhr, 'HH24:Mi')  = '", hhmm,
                       "'    AND BchFkt = ", function_type, " "),
        statement_text(conn, "SELECT COUNT(*) FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr, "'    AND"
                       " convert(char(8), BchVon, 112) = '", d, "'    AND convert(char(5), BchUhr, 108) = '", hhmm,
                       "'    AND BchFkt = ", function_type, " "),
        statement_text(conn, "SELECT COUNT(*) FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr, "'    AND"
                       " date_format(BchVon, '%Y%m%d') = '", d, "'    AND date_format(BchUhr, '%H:%i')   = '", hhmm,
                       "'    AND BchFkt = ", function_type, " "));
    return execute_count(conn, text, count);
}

void note_written_booking(LastWritten& written, const TimeBookingRecord& record) {
    written.kind = WrittenKind::BOOKING;
    written.schema = record.schema;
    written.personnel_number = record.personnel_number;
    written.date = record.date;
    written.time = record.time;
    written.number = record.function_type;
}

DbResult insert_time_booking(Run& run, Connection& conn, const TimeBookingRecord& record) {
    const SqlName s = sql_name(record.schema);
    const std::string& dt = record.date;
    const std::string& tm = record.time;
    // yyyy-mm-dd hh:mm:00
    std::string date_time;
    date_time.reserve(19);
    date_time.append(dt, 0, 4).append(1, '-').append(dt, 4, 2).append(1, '-').append(dt, 6, 2);
    date_time.append(1, ' ').append(tm, 0, 2).append(1, ':').append(tm, 2, 2).append(":00");
    const SqlValue pnr = sql_value(record.personnel_number), d = sql_value(dt), when = sql_value(date_time),
                   fcd = sql_value(record.function_code), trm = sql_value(record.terminal),
                   kst = sql_value(record.cost_centre);
    auto with_zpk = [&]() {
        const std::string written_at = local_timestamp_digits();
        const SqlValue zpk = sql_value(written_at);
        return DIALECT_TEXT(
            conn,
            statement_text(conn, "INSERT INTO ", s, ".KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,"
                           "         BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('", pnr,
                           "',to_date('", d, "', 'yyyymmdd'),          to_date('", when, "','yyyy-mm-dd"
                           " HH24:Mi:ss'), ", record.function_type, ",'", fcd, "', NULL,          1, systimestamp, '",
                           kRecordedBy, "','", trm, "', NULLIF('", kst, "', ''), '", zpk, "')"),
            statement_text(conn, "INSERT INTO ", s, ".KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,"
                           "         BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('", pnr,
                           "',convert(DATETIME,'", d, "',112),          convert(DATETIME,'", when, "',120), ",
                           record.function_type, ",'", fcd, "', NULL, 1,          CURRENT_TIMESTAMP, '", kRecordedBy,
                           "','", trm, "', NULLIF('", kst, "', ''), '", zpk, "')"),
            statement_text(conn, "INSERT INTO ", s, ".KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,"
                           "         BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('", pnr,
                           "',date_format('", d, "', '%Y%m%d'),          date_format('", when, "', '%Y-%m-%d"
                           " %H:%i:%s'), ", record.function_type, ",'", fcd, "',          NULL, 1,"
                           " CURRENT_TIMESTAMP, '", kRecordedBy, "','", trm, "', NULLIF('", kst, "', ''), '", zpk,
                           "')"));
    };
    auto without_zpk = [&]() {
        return DIALECT_TEXT(
            conn,
            statement_text(conn, "INSERT INTO ", s, ".KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,"
                           "         BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst)  VALUES ('", pnr, "',to_date('",
                           d, "', 'yyyymmdd'),          to_date('", when, "','yyyy-mm-dd HH24:Mi:ss'), ",
                           record.function_type, ",'", fcd, "', NULL,          1, systimestamp, '", kRecordedBy,
                           "','", trm, "', NULLIF('", kst, "', ''))"),
            statement_text(conn, "INSERT INTO ", s, ".KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,"
                           "         BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst)  VALUES ('", pnr,
                           "',convert(DATETIME,'", d, "',112),          convert(DATETIME,'", when, "',120), ",
                           record.function_type, ",'", fcd, "', NULL, 1,          CURRENT_TIMESTAMP, '", kRecordedBy,
                           "','", trm, "', NULLIF('", kst, "', ''))"),
            statement_text(conn, "INSERT INTO ", s, ".KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,"
                           "         BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst)  VALUES ('", pnr,
                           "',date_format('", d, "', '%Y%m%d'),          date_format('", when, "', '%Y-%m-%d"
                           " %H:%i:%s'), ", record.function_type, ",'", fcd, "',          NULL, 1,"
                           " CURRENT_TIMESTAMP, '", kRecordedBy, "','", trm, "', NULLIF('", kst, "', ''))"));
    };
    return execute_fallback_pair(conn, run.forms.use_zpk_column, with_zpk, without_zpk);
}

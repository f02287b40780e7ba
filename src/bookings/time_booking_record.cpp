/*
 * Builds and runs the SQL a time booking needs: the employment flag, the function code's data and
 * its translation, the cost-centre assignment, the next target day, the check for and count of
 * existing bookings, and the insert of the row. Each statement is built three times through
 * DIALECT_TEXT, one text per SQL dialect the connection may speak, and every value supplied by the
 * caller goes through sql_quote first. Lookups fetch a single row through execute_query and copy
 * its values into the caller's outputs only after the query succeeds. time_booking_exists and
 * count_time_bookings share one row filter, and written_booking yields the key that the recount
 * later passes back to count_time_bookings.
 */
#include "bookings/time_booking_record.h"

#include <ctime>
#include <vector>

#include "bookings/recorded_by.h"
#include "db/statement.h"
#include "base/format.h"
#include "base/platform.h"

// Takes the first four characters of an hhmm time, so "0745" becomes "07:45", the form the
// statements compare BchUhr against; longer input is cut after its fourth character.
std::string time_as_hh_mm(const std::string& time) { return time.substr(0, 2) + ":" + time.substr(2, 2); }

std::string local_timestamp_digits() {
    // local_time reads the time zone once per process (localtime_r); localtime would look at
    // the zone file again for every booking.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    local_time(now, local);
    // Fourteen digits plus the terminating zero fit in sixteen bytes; strftime writes the zero
    // itself.
    char digits[16];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    return digits;
}

DbResult read_time_recording_flag(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                  const std::string& date, int& flag) {
    const char* s = schema.c_str();
    std::string pnr = sql_quote(conn, personnel_number), d = sql_quote(conn, date);
    // The employment record counts as valid when it starts on or before the date and either ends
    // on or after it or has no end date. The three texts differ only in how the yyyymmdd parameter
    // becomes a date: to_date, convert with style 112, or date_format, whose percent signs are
    // doubled so that format leaves them in the text.
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COALESCE(BsvHrx, 0) FROM   %s.Kps310Bsv WHERE  BsvPnr = '%s' AND    BsvGvo <= to_date('%s', "
               "'yyyymmdd') AND   (BsvGbi >= to_date('%s', 'yyyymmdd')  OR    BsvGbi IS NULL) ",
               s, pnr.c_str(), d.c_str(), d.c_str()),
        format("SELECT COALESCE(BsvHrx, 0) FROM   %s.Kps310Bsv WHERE  BsvPnr = '%s' AND    BsvGvo <= "
               "convert(DATETIME, '%s', 112) AND   (BsvGbi >= convert(DATETIME, '%s', 112)  OR    BsvGbi IS NULL) ",
               s, pnr.c_str(), d.c_str(), d.c_str()),
        format("SELECT COALESCE(BsvHrx, 0) FROM   %s.Kps310Bsv WHERE  BsvPnr = '%s' AND    BsvGvo <= "
               "date_format('%s', '%%Y%%m%%d') AND   (BsvGbi >= date_format('%s', '%%Y%%m%%d') OR    BsvGbi IS NULL) ",
               s, pnr.c_str(), d.c_str(), d.c_str()));
    std::vector<ColumnValue> row;
    // A single SHORT column; flag is untouched when the query fails or finds no employment record
    // valid on the date.
    DbResult result = execute_query(conn, text, {{ColumnType::SHORT, 2}}, row, kLookup);
    if (result.ok()) flag = row[0].is_null ? 0 : static_cast<int>(row[0].number);
    return result;
}

DbResult lookup_function_code(Connection& conn, const std::string& schema, const std::string& function_code,
                              std::string& function_type_text, int& cost_centre_rule, int& day_message_flag) {
    const char* s = schema.c_str();
    std::string code = sql_quote(conn, function_code);
    // One row per function code: FcdTyp becomes the function type, FcdKsb the cost-centre rule and
    // FcdTft the day-message flag, in that column order.
    std::string text = format(
        "SELECT  FcdTyp, COALESCE(FcdKsb, 0), COALESCE(FcdTft, 0)   FROM  %s.Kps131Fcd  WHERE  FcdNum = '%s'",
        s, code.c_str());
    std::vector<ColumnValue> row;
    DbResult result =
        execute_query(conn, text, {{ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}}, row, kLookup);
    // Returning before the assignments leaves all three outputs as the caller set them when the
    // code is unknown or the query fails.
    if (!result.ok()) return result;
    // The receiving slots start at 0, so a NULL reads as 0.
    function_type_text = format("%d", row[0].is_null ? 0 : static_cast<int>(row[0].number));
    cost_centre_rule = row[1].is_null ? 0 : static_cast<int>(row[1].number);
    day_message_flag = row[2].is_null ? 0 : static_cast<int>(row[2].number);
    return result;
}

DbResult translate_function_code(Connection& conn, const std::string& schema, const std::string& function_code,
                                 std::string& replacement) {
    const char* s = schema.c_str();
    std::string code = sql_quote(conn, function_code);
    std::string text =
        format("SELECT  FcdNew   FROM  %s.Kps131FcdUeb  WHERE  FcdOld = '%s'", s, code.c_str());
    std::vector<ColumnValue> row;
    // The column width of 21 is one more than the 20 characters the header allows for a
    // replacement code.
    DbResult result = execute_query(conn, text, {{ColumnType::TEXT, 21}}, row, kLookup);
    // A NULL FcdNew yields an empty replacement rather than keeping the caller's previous value.
    if (result.ok()) replacement = row[0].is_null ? std::string() : row[0].text;
    return result;
}

DbResult read_cost_centre_assignment(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                     const std::string& date, int& relation, std::string& cost_centre) {
    const char* s = schema.c_str();
    std::string pnr = sql_quote(conn, personnel_number), d = sql_quote(conn, date);
    // Unlike the flag query, this one turns the stored dates into yyyymmdd text and compares
    // strings. That works because the fixed-width fields with the year first sort in the same
    // order as the dates. An assignment without an end date stays valid for every later day.
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   %s.Kps311Zuo  WHERE  ZuoPnr = '%s'    AND ( "
               "to_char(ZUOGVO,'yyyymmdd') <= '%s'      AND (to_char(ZUOGBI,'yyyymmdd') >= '%s'           OR ZuoGbi "
               "is null))",
               s, pnr.c_str(), d.c_str(), d.c_str()),
        format("SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   %s.Kps311Zuo  WHERE  ZuoPnr = '%s'    AND ( "
               "convert(char(8), ZUOGVO, 112) <= '%s'      AND (convert(char(8), ZUOGBI, 112) >= '%s'           OR "
               "ZuoGbi is null))",
               s, pnr.c_str(), d.c_str(), d.c_str()),
        format("SELECT COALESCE(ZuoKsb, 0), COALESCE(ZuoKst, '')   FROM   %s.Kps311Zuo  WHERE  ZuoPnr = '%s'    AND ( "
               "date_format(ZUOGVO, '%%Y%%m%%d') <= '%s'      AND (date_format(ZUOGBI, '%%Y%%m%%d') >= '%s'           "
               "OR ZuoGbi is null))",
               s, pnr.c_str(), d.c_str(), d.c_str()));
    std::vector<ColumnValue> row;
    // Width 31 is one more than kRecordCostCentreLength (30).
    DbResult result = execute_query(conn, text, {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 31}}, row, kLookup);
    if (!result.ok()) return result;
    // The NULL checks only matter if a driver reports NULL despite the COALESCE. In that case the
    // caller's relation and cost centre are kept.
    if (!row[0].is_null) relation = static_cast<int>(row[0].number);
    if (!row[1].is_null) cost_centre = row[1].text;
    return result;
}

DbResult next_target_day(Connection& conn, const std::string& schema, const std::string& personnel_number,
                         const std::string& date, std::string& day) {
    const char* s = schema.c_str();
    std::string pnr = sql_quote(conn, personnel_number), d = sql_quote(conn, date);
    // Joins the person's day plans (Kps329Ztg) to their working-time models (Kps140Azv) and keeps
    // only plans whose AzvSol is above zero, starting strictly after the date. Min then picks the
    // earliest of those days, returned as yyyymmdd text.
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT to_char(Min(ZtgVon), 'yyyymmdd')  FROM %s.Kps329Ztg, %s.Kps140Azv  WHERE ZtgPnr = '%s'  AND "
               "ZtgVon > to_date('%s', 'yyyymmdd')  AND ZtgAzt = AzvNum  AND AzvSol > 0 ",
               s, s, pnr.c_str(), d.c_str()),
        format("SELECT convert(char(8), Min(ZtgVon), 112)  FROM %s.Kps329Ztg, %s.Kps140Azv  WHERE ZtgPnr = '%s'  AND "
               "ZtgVon > convert(DATETIME, '%s', 112)  AND ZtgAzt = AzvNum  AND AzvSol > 0 ",
               s, s, pnr.c_str(), d.c_str()),
        format("SELECT date_format(Min(ZtgVon), '%%Y%%m%%d')  FROM %s.Kps329Ztg, %s.Kps140Azv  WHERE ZtgPnr = '%s'  AND "
               "ZtgVon > date_format('%s', '%%Y%%m%%d')  AND ZtgAzt = AzvNum  AND AzvSol > 0 ",
               s, s, pnr.c_str(), d.c_str()));
    std::vector<ColumnValue> row;
    DbResult result = execute_query(conn, text, {{ColumnType::TEXT, 9}}, row, kLookup);
    if (!result.ok()) return result;
    // The minimum of no rows is one row holding NULL: no later day with a target time.
    if (row[0].is_null || row[0].text.empty()) return db_no_row();
    day = row[0].text;
    return result;
}

DbResult time_booking_exists(Connection& conn, const TimeBookingRecord& record) {
    const char* s = record.schema.c_str();
    // The record's hhmm time is compared as hh:mm against BchUhr formatted to the minute, so
    // bookings that differ only in seconds still match.
    std::string pnr = sql_quote(conn, record.personnel_number), d = sql_quote(conn, record.date),
                hhmm = sql_quote(conn, time_as_hh_mm(record.time));
    // The selected BchPnr value is never used. The caller needs only whether a row came back (ROW)
    // or not (NO_ROW).
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT BchPnr FROM %s.Kps321Bch  WHERE BchPnr = '%s'    AND TO_CHAR(BchVon, 'yyyymmdd') = '%s'    AND "
               "TO_CHAR(BchUhr, 'HH24:Mi')  = '%s'    AND BchFkt = %ld ",
               s, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type),
        format("SELECT BchPnr FROM %s.Kps321Bch  WHERE BchPnr = '%s'    AND convert(char(8), BchVon, 112) = '%s'    "
               "AND convert(char(5), BchUhr, 108) = '%s'    AND BchFkt = %ld ",
               s, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type),
        format("SELECT BchPnr FROM %s.Kps321Bch  WHERE BchPnr = '%s'    AND date_format(BchVon, '%%Y%%m%%d') = '%s'    "
               "AND date_format(BchUhr, '%%H:%%i')   = '%s'    AND BchFkt = %ld ",
               s, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type));
    std::vector<ColumnValue> row;
    return execute_query(conn, text, {{ColumnType::TEXT, 51}}, row, kLookup);
}

DbResult count_time_bookings(Connection& conn, const std::string& schema, const std::string& personnel_number,
                             const std::string& date, const std::string& hh_mm, long function_type, long& count) {
    std::string pnr = sql_quote(conn, personnel_number), d = sql_quote(conn, date), hhmm = sql_quote(conn, hh_mm);
    const char* s = schema.c_str();
    // Uses exactly the same filter as time_booking_exists. If the two drift apart, a recount after
    // an uncertain commit would no longer find the row that was written.
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COUNT(*) FROM %s.Kps321Bch  WHERE BchPnr = '%s'    AND TO_CHAR(BchVon, 'yyyymmdd') = '%s'    "
               "AND TO_CHAR(BchUhr, 'HH24:Mi')  = '%s'    AND BchFkt = %ld ",
               s, pnr.c_str(), d.c_str(), hhmm.c_str(), function_type),
        format("SELECT COUNT(*) FROM %s.Kps321Bch  WHERE BchPnr = '%s'    AND convert(char(8), BchVon, 112) = '%s'    "
               "AND convert(char(5), BchUhr, 108) = '%s'    AND BchFkt = %ld ",
               s, pnr.c_str(), d.c_str(), hhmm.c_str(), function_type),
        format("SELECT COUNT(*) FROM %s.Kps321Bch  WHERE BchPnr = '%s'    AND date_format(BchVon, '%%Y%%m%%d') = '%s'    "
               "AND date_format(BchUhr, '%%H:%%i')   = '%s'    AND BchFkt = %ld ",
               s, pnr.c_str(), d.c_str(), hhmm.c_str(), function_type));
    // Unlike the lookups, this returns the COUNT through execute_count, so a day with no matching
    // bookings yields 0 rather than NO_ROW.
    return execute_count(conn, text, count);
}

WrittenRow written_booking(const TimeBookingRecord& record) {
    // The key order must stay schema, personnel number, date, hhmm time, function type.
    // count_written_rows reads the values back by these positions, and is_countable expects the
    // time as exactly four digits.
    return WrittenRow{"booking",
                      {record.schema, record.personnel_number, record.date, record.time,
                       format("%ld", record.function_type)}};
}

DbResult insert_time_booking(Run& run, Connection& conn, const TimeBookingRecord& record) {
    const char* s = record.schema.c_str();
    const std::string& dt = record.date;
    const std::string& tm = record.time;
    // Builds yyyy-mm-dd hh:mm:00 from the yyyymmdd date and hhmm time. For example, a time of
    // "0745" gives "...07:45:00". The seconds are always zero, matching the minute-level
    // comparison used by the existence check and the count.
    std::string date_time = format("%s-%s-%s %s:%s:00", dt.substr(0, 4).c_str(), dt.substr(4, 2).c_str(),
                                   dt.substr(6, 2).c_str(), tm.substr(0, 2).c_str(), tm.substr(2, 2).c_str());
    std::string pnr = sql_quote(conn, record.personnel_number), d = sql_quote(conn, dt),
                when = sql_quote(conn, date_time), fcd = sql_quote(conn, record.function_code),
                trm = sql_quote(conn, record.terminal), kst = sql_quote(conn, record.cost_centre);
    // The lambdas capture by reference and build their text only when called, so the BchZpk
    // timestamp is taken only if the form with that column is actually tried.
    auto with_zpk = [&]() {
        std::string zpk = local_timestamp_digits();
        // Besides the record's values, the insert sets BchTxt to NULL, BchSta to 1, BchDat to the
        // server's current time and BchErf to kRecordedBy. NULLIF turns an empty cost centre into
        // NULL.
        return DIALECT_TEXT(
            conn,
            format("INSERT INTO %s.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt, BchSta, "
                   "BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('%s',to_date('%s', 'yyyymmdd'),          "
                   "to_date('%s','yyyy-mm-dd HH24:Mi:ss'), %ld,'%s', NULL,          1, systimestamp, '%s','%s', "
                   "NULLIF('%s', ''), '%s')",
                   s, pnr.c_str(), d.c_str(), when.c_str(), record.function_type, fcd.c_str(), kRecordedBy,
                   trm.c_str(), kst.c_str(), zpk.c_str()),
            format("INSERT INTO %s.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt, BchSta, "
                   "BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('%s',convert(DATETIME,'%s',112),          "
                   "convert(DATETIME,'%s',120), %ld,'%s', NULL, 1,          CURRENT_TIMESTAMP, '%s','%s', "
                   "NULLIF('%s', ''), '%s')",
                   s, pnr.c_str(), d.c_str(), when.c_str(), record.function_type, fcd.c_str(), kRecordedBy,
                   trm.c_str(), kst.c_str(), zpk.c_str()),
            format("INSERT INTO %s.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt, BchSta, "
                   "BchDat, BchErf, BchTrm, BchKst, BchZpk)  VALUES ('%s',date_format('%s', '%%Y%%m%%d'),          "
                   "date_format('%s', '%%Y-%%m-%%d %%H:%%i:%%s'), %ld,'%s',          NULL, 1, CURRENT_TIMESTAMP, "
                   "'%s','%s', NULLIF('%s', ''), '%s')",
                   s, pnr.c_str(), d.c_str(), when.c_str(), record.function_type, fcd.c_str(), kRecordedBy,
                   trm.c_str(), kst.c_str(), zpk.c_str()));
    };
    // The same insert without BchZpk, for schemas whose booking table lacks that column.
    auto without_zpk = [&]() {
        return DIALECT_TEXT(
            conn,
            format("INSERT INTO %s.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt, BchSta, "
                   "BchDat, BchErf, BchTrm, BchKst)  VALUES ('%s',to_date('%s', 'yyyymmdd'),          "
                   "to_date('%s','yyyy-mm-dd HH24:Mi:ss'), %ld,'%s', NULL,          1, systimestamp, '%s','%s', "
                   "NULLIF('%s', ''))",
                   s, pnr.c_str(), d.c_str(), when.c_str(), record.function_type, fcd.c_str(), kRecordedBy,
                   trm.c_str(), kst.c_str()),
            format("INSERT INTO %s.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt, BchSta, "
                   "BchDat, BchErf, BchTrm, BchKst)  VALUES ('%s',convert(DATETIME,'%s',112),          "
                   "convert(DATETIME,'%s',120), %ld,'%s', NULL, 1,          CURRENT_TIMESTAMP, '%s','%s', "
                   "NULLIF('%s', ''))",
                   s, pnr.c_str(), d.c_str(), when.c_str(), record.function_type, fcd.c_str(), kRecordedBy,
                   trm.c_str(), kst.c_str()),
            format("INSERT INTO %s.KPS321BCH         (BchPnr, BchVon, BchUhr, BchFkt,BchFcd,         BchTxt, BchSta, "
                   "BchDat, BchErf, BchTrm, BchKst)  VALUES ('%s',date_format('%s', '%%Y%%m%%d'),          "
                   "date_format('%s', '%%Y-%%m-%%d %%H:%%i:%%s'), %ld,'%s',          NULL, 1, CURRENT_TIMESTAMP, "
                   "'%s','%s', NULLIF('%s', ''))",
                   s, pnr.c_str(), d.c_str(), when.c_str(), record.function_type, fcd.c_str(), kRecordedBy,
                   trm.c_str(), kst.c_str()));
    };
    // Whether the form with BchZpk is tried first depends on run.forms.use_zpk_column. That flag
    // lives in the run, so the fallback choice carries over to later bookings.
    return execute_fallback_pair(conn, run.forms.use_zpk_column, with_zpk, without_zpk);
}

#include "bookings/day_message.h"

#include <vector>

#include "db/lookup_cache.h"
#include "db/statement.h"
#include "db/statement_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// The priority and equal-priority flag of a priority read's row.
DbResult take_priority(const DbResult& result, const std::vector<ColumnValue>& row, int& priority, int& equal_flag) {
    if (!result.ok()) return result;
    if (!row[0].is_null) priority = static_cast<int>(row[0].number);
    if (!row[1].is_null) equal_flag = static_cast<int>(row[1].number);
    return result;
}

}  // namespace

DbResult read_message_priority(Connection& conn, LookupCache& lookups, const std::string& schema,
                               const std::string& function_code, int& priority, int& equal_flag) {
    const SqlName s = sql_name(schema);
    const SqlValue code = sql_value(function_code);
    const std::string text = statement_text(conn, "SELECT  COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0)   FROM  ", s,
                                            ".Kps131Fcd  WHERE  FcdNum = '", code, "'");
    std::vector<ColumnValue> row;
    const DbResult result =
        execute_lookup(conn, lookups, text, {{ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}}, row);
    return take_priority(result, row, priority, equal_flag);
}

DbResult read_day_message_priority(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                   const std::string& date, int& priority, int& equal_flag) {
    const SqlName s = sql_name(schema);
    const SqlValue pnr = sql_value(personnel_number), d = sql_value(date);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   ", s, ".Kps327Tag, ", s,
                       ".Kps131Fcd WHERE  TagPnr = '", pnr, "' AND    TagTag = to_date('", d, "', 'yyyymmdd') AND"
                       "    TagTgb = FcdNum "),
        statement_text(conn, "SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   ", s, ".Kps327Tag, ", s,
                       ".Kps131Fcd WHERE  TagPnr = '", pnr, "' AND    TagTag = convert(DATETIME, '", d,
                       "', 112) AND    TagTgb = FcdNum "),
        statement_text(conn, "SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   ", s, ".Kps327Tag, ", s,
                       ".Kps131Fcd WHERE  TagPnr = '", pnr, "' AND    TagTag = date_format('", d,
                       "', '%Y%m%d') AND    TagTgb = FcdNum "));
    // The day record is written by the run (update_day_record): never answered from the lookups.
    std::vector<ColumnValue> row;
    const DbResult result =
        execute_query(conn, text, {{ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}}, row, kLookup);
    return take_priority(result, row, priority, equal_flag);
}

DbResult update_day_record(Connection& conn, const std::string& schema, const std::string& personnel_number,
                           const std::string& date, const std::string& function_code) {
    const SqlName s = sql_name(schema);
    const SqlValue code = sql_value(function_code), pnr = sql_value(personnel_number), d = sql_value(date);
    return execute_write(
        conn, DIALECT_TEXT(conn,
                           statement_text(conn, " UPDATE ", s, ".Kps327Tag  SET TagTgb = '", code,
                                          "'  WHERE TagPnr = '", pnr, "'  AND TagTag = to_date('", d,
                                          "', 'yyyymmdd') "),
                           statement_text(conn, " UPDATE ", s, ".Kps327Tag  SET TagTgb = '", code,
                                          "'  WHERE TagPnr = '", pnr, "'  AND TagTag = convert(DATETIME, '", d,
                                          "', 112)"),
                           statement_text(conn, " UPDATE ", s, ".Kps327Tag  SET TagTgb = '", code,
                                          "'  WHERE TagPnr = '", pnr, "'  AND TagTag = date_format('", d,
                                          "', '%Y%m%d')")));
}

DbResult delete_time_booking(Connection& conn, const TimeBookingRecord& record) {
    const SqlName s = sql_name(record.schema);
    const std::string hh_mm = time_as_hh_mm(record.time);
    const SqlValue pnr = sql_value(record.personnel_number), d = sql_value(record.date), hhmm = sql_value(hh_mm);
    return execute_write(
        conn, DIALECT_TEXT(conn,
                           statement_text(conn, " DELETE FROM  ", s, ".Kps321Bch  WHERE BchPnr = '", pnr,
                                          "'  AND   to_char(BchVon, 'yyyymmdd') = '", d, "'  AND   to_char(BchUhr,"
                                          " 'HH24:Mi')  = '", hhmm, "'  AND   BchFkt = ", record.function_type, " "),
                           statement_text(conn, " DELETE FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr,
                                          "'  AND   convert(char(8), BchVon, 112) = '", d, "'  AND"
                                          "   convert(char(5), BchUhr, 108) = '", hhmm, "'  AND   BchFkt = ",
                                          record.function_type, " "),
                           statement_text(conn, " DELETE FROM ", s, ".Kps321Bch  WHERE BchPnr = '", pnr,
                                          "'  AND date_format(BchVon, '%Y%m%d') = '", d, "'  AND date_format(BchUhr,"
                                          " '%H:%i')   = '", hhmm, "'  AND   BchFkt = ", record.function_type, " ")));
}

DbResult cancel_time_booking(Run& run, Connection& conn, const TimeBookingRecord& record, long new_function_type) {
    const SqlName s = sql_name(record.schema);
    const std::string hh_mm = time_as_hh_mm(record.time);
    const SqlValue pnr = sql_value(record.personnel_number), d = sql_value(record.date), hhmm = sql_value(hh_mm);
    auto with_zpk = [&]() {
        const std::string written_at = local_timestamp_digits();
        const SqlValue zpk = sql_value(written_at);
        return DIALECT_TEXT(
            conn,
            statement_text(conn, " UPDATE ", s, ".Kps321Bch  SET   BchFkt = ", new_function_type,
                           ",        BchDat = systimestamp,        BchZpk = '", zpk, "'  WHERE BchPnr = '", pnr,
                           "'  AND   to_char(BchVon, 'yyyymmdd') = '", d, "'  AND   to_char(BchUhr, 'HH24:Mi')  = '",
                           hhmm, "'  AND   BchFkt = ", record.function_type, " "),
            statement_text(conn, " UPDATE ", s, ".Kps321Bch  SET   BchFkt = ", new_function_type,
                           ",        BchDat = CURRENT_TIMESTAMP,        BchZpk = '", zpk, "'  WHERE BchPnr = '", pnr,
                           "'  AND   convert(char(8), BchVon, 112) = '", d, "'  AND   convert(char(5), BchUhr, 108)"
                           " = '", hhmm, "'  AND   BchFkt = ", record.function_type, " "),
            statement_text(conn, " UPDATE ", s, ".Kps321Bch  SET   BchFkt = ", new_function_type,
                           ",        BchDat = CURRENT_TIMESTAMP,        BchZpk = '", zpk, "'  WHERE BchPnr = '", pnr,
                           "'  AND date_format(BchVon, '%Y%m%d') = '", d, "'  AND date_format(BchUhr, '%H:%i')   = '",
                           hhmm, "'  AND   BchFkt = ", record.function_type, " "));
    };
    auto without_zpk = [&]() {
        return DIALECT_TEXT(
            conn,
            statement_text(conn, " UPDATE ", s, ".Kps321Bch  SET   BchFkt = ", new_function_type,
                           "  WHERE BchPnr = '", pnr, "'  AND   to_char(BchVon, 'yyyymmdd') = '", d,
                           "'  AND   to_char(BchUhr, 'HH24:Mi')  = '", hhmm, "'  AND   BchFkt = ",
                           record.function_type, " "),
            statement_text(conn, " UPDATE ", s, ".Kps321Bch  SET   BchFkt = ", new_function_type,
                           "  WHERE BchPnr = '", pnr, "'  AND   convert(char(8), BchVon, 112) = '", d,
                           "'  AND   convert(char(5), BchUhr, 108) = '", hhmm, "'  AND   BchFkt = ",
                           record.function_type, " "),
            statement_text(conn, " UPDATE ", s, ".Kps321Bch  SET   BchFkt = ", new_function_type,
                           "  WHERE BchPnr = '", pnr, "'  AND date_format(BchVon, '%Y%m%d') = '", d,
                           "'  AND date_format(BchUhr, '%H:%i')   = '", hhmm, "'  AND   BchFkt = ",
                           record.function_type, " "));
    };
    return execute_fallback_pair(conn, run.forms.use_zpk_column_for_cancel, with_zpk, without_zpk);
}

bool apply_day_message(Run& run, Connection& conn, const TimeBookingRecord& record) {
    int new_priority = 0, existing_priority = 0, equal_flag = 0;
    read_message_priority(conn, run.lookups, record.schema, record.function_code, new_priority, equal_flag);
    const DbResult entered = read_day_message_priority(conn, record.schema, record.personnel_number, record.date,
                                                       existing_priority, equal_flag);
    if (!entered.ok()) return true;  // no day message entered that could be replaced

    bool replace = new_priority < existing_priority || (new_priority == existing_priority && equal_flag != 0);
    const char* pnr = record.personnel_number.c_str();
    const char* date = record.date.c_str();
    const char* code = record.function_code.c_str();
    if (!replace) {
        transfer_log_write(run.log, format("Pnr: %s Datum: %s Fcd: %s! %s\n", pnr, date, code,
                                       "Die Tagesmeldung wird nicht eingepflegt, da bereits eine Tagesmeldung mit "
                                       "hoeherer Prioritaet existiert!"));
        return false;
    }

    TimeBookingRecord copy = record;
    copy.function_type = kCancelledFunctionType;
    if (time_booking_exists(conn, copy).ok()) {
        const DbResult deleted = delete_time_booking(conn, copy);
        const char* message =
            deleted.ok() ? "Die Tagesmeldung wurde geloescht!" : "Fehler beim Loeschen der Tagesmeldung!";
        transfer_log_write(run.log, format("Pnr: %s Datum: %s Fcd: %s Fkt: %ld! %s RC: %ld\n", pnr, date, code,
                                       kCancelledFunctionType, message, static_cast<long>(deleted.code)));
    }
    copy.function_type = kCancelledByDayMessageType;
    const DbResult cancelled = cancel_time_booking(run, conn, copy, kCancelledFunctionType);
    if (cancelled.ok()) return true;
    transfer_log_write(run.log, format("Pnr: %s Datum: %s Fcd: %s Fkt: %ld! %s RC: %ld\n", pnr, date, code,
                                   kCancelledByDayMessageType, "Fehler beim Stornieren der Tagesmeldung!",
                                   static_cast<long>(cancelled.code)));
    return false;
}

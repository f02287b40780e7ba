/*
 * Decides whether a day message, a function code for a person's whole day, replaces the one
 * already entered in the day record, and runs the statements that carry the decision out.
 * apply_day_message compares the priority of the new code with that of the entered code. On
 * replacement it deletes bookings already of type kCancelledFunctionType at that minute, then
 * turns bookings of type kCancelledByDayMessageType into kCancelledFunctionType. Values are quoted
 * with sql_quote, but the schema is placed unquoted as the table qualifier, so it must be the
 * plain name that resolve_booking_badge lets through. Statements that convert dates come in three
 * dialect forms chosen by DIALECT_TEXT.
 */
#include "bookings/day_message.h"

#include <vector>

#include "db/statement.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// Shared by both priority reads: two SHORT columns, priority first, then the flag. Any result but
// ROW returns at once and leaves both outputs as they were.
DbResult read_priority_row(Connection& conn, const std::string& text, int& priority, int& equal_flag) {
    std::vector<ColumnValue> row;
    DbResult result = execute_query(conn, text, {{ColumnType::SHORT, 2}, {ColumnType::SHORT, 2}}, row, kLookup);
    if (!result.ok()) return result;
    if (!row[0].is_null) priority = static_cast<int>(row[0].number);
    if (!row[1].is_null) equal_flag = static_cast<int>(row[1].number);
    return result;
}

}  // namespace

// Only one text is needed here, because the statement converts no date.
DbResult read_message_priority(Connection& conn, const std::string& schema, const std::string& function_code,
                               int& priority, int& equal_flag) {
    const char* s = schema.c_str();
    std::string code = sql_quote(conn, function_code);
    return read_priority_row(
        conn,
        format("SELECT  COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0)   FROM  %s.Kps131Fcd  WHERE  FcdNum = '%s'",
               s, code.c_str()),
        priority, equal_flag);
}

DbResult read_day_message_priority(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                   const std::string& date, int& priority, int& equal_flag) {
    const char* s = schema.c_str();
    std::string pnr = sql_quote(conn, personnel_number), d = sql_quote(conn, date);
    // The day record is matched by person and by TagTag equal to date converted from yyyymmdd. It
    // is joined to Kps131Fcd on the entered code TagTgb, so there is no row when the person has no
    // day record for date or the entered code has no Fcd row.
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   %s.Kps327Tag, %s.Kps131Fcd WHERE  TagPnr = '%s' "
               "AND    TagTag = to_date('%s', 'yyyymmdd') AND    TagTgb = FcdNum ",
               s, s, pnr.c_str(), d.c_str()),
        format("SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   %s.Kps327Tag, %s.Kps131Fcd WHERE  TagPnr = '%s' "
               "AND    TagTag = convert(DATETIME, '%s', 112) AND    TagTgb = FcdNum ",
               s, s, pnr.c_str(), d.c_str()),
        format("SELECT COALESCE(FcdPri, 99), COALESCE(FcdGpu, 0) FROM   %s.Kps327Tag, %s.Kps131Fcd WHERE  TagPnr = '%s' "
               "AND    TagTag = date_format('%s', '%%Y%%m%%d') AND    TagTgb = FcdNum ",
               s, s, pnr.c_str(), d.c_str()));
    return read_priority_row(conn, text, priority, equal_flag);
}

DbResult update_day_record(Connection& conn, const std::string& schema, const std::string& personnel_number,
                           const std::string& date, const std::string& function_code) {
    // The schema is placed as is, while code, personnel number and date are quoted.
    const char* s = schema.c_str();
    std::string code = sql_quote(conn, function_code), pnr = sql_quote(conn, personnel_number),
                d = sql_quote(conn, date);
    return execute_write(
        conn, DIALECT_TEXT(conn,
                           format(" UPDATE %s.Kps327Tag  SET TagTgb = '%s'  WHERE TagPnr = '%s'  AND TagTag = "
                                  "to_date('%s', 'yyyymmdd') ",
                                  s, code.c_str(), pnr.c_str(), d.c_str()),
                           format(" UPDATE %s.Kps327Tag  SET TagTgb = '%s'  WHERE TagPnr = '%s'  AND TagTag = "
                                  "convert(DATETIME, '%s', 112)",
                                  s, code.c_str(), pnr.c_str(), d.c_str()),
                           format(" UPDATE %s.Kps327Tag  SET TagTgb = '%s'  WHERE TagPnr = '%s'  AND TagTag = "
                                  "date_format('%s', '%%Y%%m%%d')",
                                  s, code.c_str(), pnr.c_str(), d.c_str())));
}

// Matches by the booking date as yyyymmdd text, by the booking time as HH:MM text, and by function
// type. Every booking at that minute with that type is removed, not only one. time_as_hh_mm must
// therefore yield HH:MM, for example "00:00" for the time "0000" of a day message.
DbResult delete_time_booking(Connection& conn, const TimeBookingRecord& record) {
    const char* s = record.schema.c_str();
    std::string pnr = sql_quote(conn, record.personnel_number), d = sql_quote(conn, record.date),
                hhmm = sql_quote(conn, time_as_hh_mm(record.time));
    return execute_write(
        conn, DIALECT_TEXT(conn,
                           format(" DELETE FROM  %s.Kps321Bch  WHERE BchPnr = '%s'  AND   to_char(BchVon, 'yyyymmdd') "
                                  "= '%s'  AND   to_char(BchUhr, 'HH24:Mi')  = '%s'  AND   BchFkt = %ld ",
                                  s, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type),
                           format(" DELETE FROM %s.Kps321Bch  WHERE BchPnr = '%s'  AND   convert(char(8), BchVon, 112) "
                                  "= '%s'  AND   convert(char(5), BchUhr, 108) = '%s'  AND   BchFkt = %ld ",
                                  s, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type),
                           format(" DELETE FROM %s.Kps321Bch  WHERE BchPnr = '%s'  AND date_format(BchVon, "
                                  "'%%Y%%m%%d') = '%s'  AND date_format(BchUhr, '%%H:%%i')   = '%s'  AND   BchFkt = "
                                  "%ld ",
                                  s, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type)));
}

DbResult cancel_time_booking(Run& run, Connection& conn, const TimeBookingRecord& record, long new_function_type) {
    const char* s = record.schema.c_str();
    std::string pnr = sql_quote(conn, record.personnel_number), d = sql_quote(conn, record.date),
                hhmm = sql_quote(conn, time_as_hh_mm(record.time));
    // The texts are built inside lambdas, so local_timestamp_digits is read only when the stamping
    // form is actually tried.
    auto with_zpk = [&]() {
        std::string zpk = local_timestamp_digits();
        return DIALECT_TEXT(
            conn,
            format(" UPDATE %s.Kps321Bch  SET   BchFkt = %ld,        BchDat = systimestamp,        BchZpk = '%s'  "
                   "WHERE BchPnr = '%s'  AND   to_char(BchVon, 'yyyymmdd') = '%s'  AND   to_char(BchUhr, 'HH24:Mi')  = "
                   "'%s'  AND   BchFkt = %ld ",
                   s, new_function_type, zpk.c_str(), pnr.c_str(), d.c_str(), hhmm.c_str(),
                   record.function_type),
            format(" UPDATE %s.Kps321Bch  SET   BchFkt = %ld,        BchDat = CURRENT_TIMESTAMP,        BchZpk = '%s'  "
                   "WHERE BchPnr = '%s'  AND   convert(char(8), BchVon, 112) = '%s'  AND   convert(char(5), BchUhr, "
                   "108) = '%s'  AND   BchFkt = %ld ",
                   s, new_function_type, zpk.c_str(), pnr.c_str(), d.c_str(), hhmm.c_str(),
                   record.function_type),
            format(" UPDATE %s.Kps321Bch  SET   BchFkt = %ld,        BchDat = CURRENT_TIMESTAMP,        BchZpk = '%s'  "
                   "WHERE BchPnr = '%s'  AND date_format(BchVon, '%%Y%%m%%d') = '%s'  AND date_format(BchUhr, "
                   "'%%H:%%i')   = '%s'  AND   BchFkt = %ld ",
                   s, new_function_type, zpk.c_str(), pnr.c_str(), d.c_str(), hhmm.c_str(),
                   record.function_type));
    };
    auto without_zpk = [&]() {
        return DIALECT_TEXT(
            conn,
            format(" UPDATE %s.Kps321Bch  SET   BchFkt = %ld  WHERE BchPnr = '%s'  AND   to_char(BchVon, 'yyyymmdd') = "
                   "'%s'  AND   to_char(BchUhr, 'HH24:Mi')  = '%s'  AND   BchFkt = %ld ",
                   s, new_function_type, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type),
            format(" UPDATE %s.Kps321Bch  SET   BchFkt = %ld  WHERE BchPnr = '%s'  AND   convert(char(8), BchVon, 112) "
                   "= '%s'  AND   convert(char(5), BchUhr, 108) = '%s'  AND   BchFkt = %ld ",
                   s, new_function_type, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type),
            format(" UPDATE %s.Kps321Bch  SET   BchFkt = %ld  WHERE BchPnr = '%s'  AND date_format(BchVon, "
                   "'%%Y%%m%%d') = '%s'  AND date_format(BchUhr, '%%H:%%i')   = '%s'  AND   BchFkt = %ld ",
                   s, new_function_type, pnr.c_str(), d.c_str(), hhmm.c_str(), record.function_type));
    };
    // The flag lives in run.forms, so once it is switched off the plain form is used for every
    // later cancellation in the run.
    return execute_fallback_pair(conn, run.forms.use_zpk_column_for_cancel, with_zpk, without_zpk);
}

bool apply_day_message(Run& run, Connection& conn, const TimeBookingRecord& record) {
    int new_priority = 0, existing_priority = 0, equal_flag = 0;
    // equal_flag is written by both reads. When the second read returns ROW, the flag that decides
    // is therefore the one of the code already entered.
    read_message_priority(conn, record.schema, record.function_code, new_priority, equal_flag);
    const DbResult entered = read_day_message_priority(conn, record.schema, record.personnel_number, record.date,
                                                       existing_priority, equal_flag);
    // NO_ROW and FAILED both end here with true, so the booking is written without any
    // cancellation.
    if (!entered.ok()) return true;  // no day message entered that could be replaced

    // A lower number ranks higher. New 10 against entered 20 replaces. New 20 against entered 20
    // replaces only with a non-zero flag. New 30 against entered 20 is refused.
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

    // A copy is used, so the caller's record keeps its function type while this one is switched
    // twice.
    TimeBookingRecord copy = record;
    copy.function_type = kCancelledFunctionType;
    if (time_booking_exists(conn, copy).ok()) {
        // Whether the deletion succeeds is only logged, with its result code as RC, and does not
        // stop the cancellation that follows.
        const DbResult deleted = delete_time_booking(conn, copy);
        const char* message =
            deleted.ok() ? "Die Tagesmeldung wurde geloescht!" : "Fehler beim Loeschen der Tagesmeldung!";
        transfer_log_write(run.log, format("Pnr: %s Datum: %s Fcd: %s Fkt: %ld! %s RC: %ld\n", pnr, date, code,
                                       kCancelledFunctionType, message, static_cast<long>(deleted.code)));
    }
    copy.function_type = kCancelledByDayMessageType;
    // Bookings of type kCancelledByDayMessageType at that minute become kCancelledFunctionType.
    // Only success lets the caller write the day message, and a failure is logged with its code
    // before false is returned.
    const DbResult cancelled = cancel_time_booking(run, conn, copy, kCancelledFunctionType);
    if (cancelled.ok()) return true;
    transfer_log_write(run.log, format("Pnr: %s Datum: %s Fcd: %s Fkt: %ld! %s RC: %ld\n", pnr, date, code,
                                   kCancelledByDayMessageType, "Fehler beim Stornieren der Tagesmeldung!",
                                   static_cast<long>(cancelled.code)));
    return false;
}

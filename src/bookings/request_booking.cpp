/*
 * Turns a request line into one row of the client schema's KPS382BVF. book_request resolves the
 * badge to a person, cuts the days, the time of day and a '#' mark out of REQUEST_DATA, checks the
 * record with refusal_of and writes it with insert_request. After a successful write it adds the
 * schema to run.progress.request_keys and records schema, personnel number and booking time in
 * run.last_written, which are the values count_requests looks up. is_valid_request_keys checks a
 * keys text of the same '#'-joined form.
 */
#include "bookings/request_booking.h"

#include "bookings/badge_resolution.h"
#include "bookings/event_protocol.h"
#include "bookings/recorded_by.h"
#include "bookings/time_booking.h"
#include "bookings/time_booking_record.h"
#include "db/statement.h"
#include "base/date_time_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

const char* const kRequestKey = "99999999999999";
constexpr long kRequestGenValue = 99;

// Why the request cannot be written as it stands, or nullptr when it can.
const char* refusal_of(const FieldList& fields, const RequestRecord& record) {
    // This check comes first because book_request leaves both days empty for shorter data, and the
    // later day check would otherwise report the wrong reason.
    if (fields.field(Field::REQUEST_DATA).size() < kRequestDaysLength)
        return "Antragsdaten zu kurz (mind. 17 Zeichen)!";
    if (!is_calendar_date(record.first_day) || !is_calendar_date(record.last_day))
        return "Antragstage ungueltig (JJJJMMTT erwartet)!";
    if (record.request_type.size() > kRequestTypeLength) return "Antragsart zu lang (max. 3 Zeichen)!";
    if (!is_booking_date(fields.field(Field::DATE))) return "Buchungsdatum ungueltig (JJJJMMTT erwartet)!";
    if (!is_booking_time(fields.field(Field::TIME))) return "Buchungszeit ungueltig (HHMMSS erwartet)!";
    // An empty time of day, which comes from data shorter than 22 characters, passes, and
    // insert_request then writes 00:00:00.
    if (!record.time_of_day.empty() && !begins_with_hhmm(record.time_of_day))
        return "Antragsuhrzeit ungueltig (HHMM erwartet)!";
    if (record.booked_at.size() > kRequestBookedAtLength) return "Datum und Uhrzeit zu lang (max. 67 Zeichen)!";
    return nullptr;
}

// A single log line serves both refusals and a schema left out of request_keys: the person's
// schema and number, then the line's badge, date, time, request type and terminal, then the
// message.
void log_line(const Run& run, const FieldList& fields, const TimeBookingRecord& person, const RequestRecord& record,
              const std::string& message) {
    transfer_log_write(
        run.log,
        format("%s, %s, %s, %s, %s, %s, %s, %s", person.schema.c_str(), person.personnel_number.c_str(),
               fields.field(Field::BADGE).c_str(), fields.field(Field::DATE).c_str(), fields.field(Field::TIME).c_str(),
               record.request_type.c_str(), fields.field(Field::TERMINAL).c_str(), message.c_str()));
}

void report_failure(const Run& run, const FieldList& fields, const TimeBookingRecord& person,
                    const RequestRecord& record, const std::string& message) {
    log_line(run, fields, person, record, message);
    if (run.options.verbose)
        console_write(format(
            "%s\n   Schema       : %s\n   PersNr       : %s\n   Ausweisnr.   : %s\n   Datum        : "
            "%s\n   Uhrzeit      : %s\n   Antragsart   : %s\n   Terminal     : %s\n\n",
            message.c_str(), person.schema.c_str(), person.personnel_number.c_str(), fields.field(Field::BADGE).c_str(),
            fields.field(Field::DATE).c_str(), fields.field(Field::TIME).c_str(), record.request_type.c_str(),
            fields.field(Field::TERMINAL).c_str()));
}

// True when keys, a list of schemas joined by '#', already names schema.
bool names_schema(const std::string& keys, const std::string& schema) {
    // Each segment ends at the next '#' or at the end of the text, and a trailing '#' adds one
    // empty segment. For keys A#B and schema B, A is compared and then B, which matches. Schema
    // A#B never matches, because no single segment contains a '#'.
    size_t start = 0;
    while (start <= keys.size()) {
        size_t end = keys.find('#', start);
        if (end == std::string::npos) end = keys.size();
        if (keys.compare(start, end - start, schema) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Notes the schema of a written request for the request processing.
void collect_schema(Run& run, const FieldList& fields, const TimeBookingRecord& person, const RequestRecord& record) {
    // The first request written in the run, also when the run resumed a file whose earlier
    // part wrote requests: those are in request_keys already.
    if (run.progress.request_keys.empty()) {
        // The first schema stands alone, with no leading '#'.
        run.progress.request_keys = person.schema;
        return;
    }
    if (names_schema(run.progress.request_keys, person.schema)) return;
    std::string longer = run.progress.request_keys + "#" + person.schema;
    // The joined text must fit kRequestKeysRoom less its terminator, the same limit that
    // is_valid_request_keys uses. A schema that would not fit is logged and left out, request_keys
    // keeps its earlier value, and a later, shorter schema may still fit.
    if (longer.size() > kRequestKeysRoom - 1) {
        log_line(run, fields, person, record,
                 format("Schema %s nicht an die Antragsverarbeitung \xFC" "bergeben (max. 99 Zeichen)!",
                        person.schema.c_str()));
        return;
    }
    run.progress.request_keys = longer;
}

}  // namespace

void book_request(Run& run, Connection& conn, const FieldList& fields) {
    TimeBookingRecord person;
    // The person filled in here supplies the schema and personnel number for the record, the log
    // lines and the write, so nothing is cut before this succeeds.
    if (!resolve_booking_badge(run, conn, fields, person)) return;

    const std::string& data = fields.field(Field::REQUEST_DATA);
    RequestRecord record;
    record.personnel_number = person.personnel_number;
    record.request_type = fields.field(Field::FUNCTION_CODE);
    // Shorter data leaves both days empty, and refusal_of refuses it on length before any day is
    // checked.
    if (data.size() >= kRequestDaysLength) {
        record.first_day = data.substr(0, 8);
        record.last_day = data.substr(9, 8);
    }
    // With 18 to 21 characters the time of day stays empty, and the request is written for the
    // whole day.
    if (data.size() >= 22) record.time_of_day = data.substr(18, 4);
    // Any '#' in data of 18 or more characters marks the request, including one in the position
    // between the two days.
    if (data.size() >= 18 && data.find('#') != std::string::npos) record.remark = "#";
    record.request_key = kRequestKey;
    record.gen_value = kRequestGenValue;
    record.booked_at = fields.field(Field::DATE) + fields.field(Field::TIME);

    if (const char* refusal = refusal_of(fields, record)) {
        report_failure(run, fields, person, record, refusal);
        return;
    }

    // book_request returns nothing, so the caller cannot tell a failed write from a written one.
    // Only the log and the request_bookings counter show the difference.
    const DbResult written = insert_request(conn, person.schema, record);
    if (!written.ok()) {
        report_failure(run, fields, person, record, write_failed_message("Antrag-Buchung", written.code));
        return;
    }
    // The schema is collected only after a successful write, so request_keys names only schemas
    // that received a row.
    collect_schema(run, fields, person, record);
    ++run.progress.counters.request_bookings;
    run.last_written = WrittenRow{"request", {person.schema, record.personnel_number, record.booked_at}};
}

bool is_valid_request_keys(const std::string& keys) {
    if (keys.size() > kRequestKeysRoom - 1) return false;
    if (keys.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t end = keys.find('#', start);
        // Every '#'-separated segment must pass is_valid_schema_name, so a leading, trailing or
        // doubled '#' yields an empty segment that must pass as well.
        if (!is_valid_schema_name(keys.substr(start, end == std::string::npos ? std::string::npos : end - start)))
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

DbResult count_requests(Connection& conn, const std::string& schema, const std::string& personnel_number,
                        const std::string& booked_at, long& count) {
    std::string pnr = sql_quote(conn, personnel_number);
    // Oracle matches the fourteen digits with the yyyymmddhh24miss pattern, and the other dialects
    // get the dashed form, exactly as insert_request wrote the value.
    std::string booked =
        sql_quote(conn, conn.system == DbSystem::ORACLE ? booked_at : timestamp_with_dashes(booked_at));
    const char* s = schema.c_str();
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COUNT(*) FROM %s.KPS382BVF WHERE BvfPnr = '%s' AND BvfDat = to_date('%s', "
               "'yyyymmddhh24miss')",
               s, pnr.c_str(), booked.c_str()),
        format("SELECT COUNT(*) FROM %s.KPS382BVF WHERE BvfPnr = '%s' AND BvfDat = convert(DATETIME,'%s',120)", s,
               pnr.c_str(), booked.c_str()),
        format("SELECT COUNT(*) FROM %s.KPS382BVF WHERE BvfPnr = '%s' AND BvfDat = date_format('%s', '%%Y-%%m-%%d "
               "%%H:%%i:%%s')",
               s, pnr.c_str(), booked.c_str()));
    return execute_count(conn, text, count);
}

DbResult insert_request(Connection& conn, const std::string& client_schema, const RequestRecord& record) {
    if (conn.system == DbSystem::NONE) return db_failure(-1);
    std::string time_of_day = "00:00:00";
    // Only a four-character hhmm is converted, so 0730 becomes 07:30:00; every other length, empty
    // included, keeps midnight.
    if (record.time_of_day.size() == 4)
        time_of_day = record.time_of_day.substr(0, 2) + ":" + record.time_of_day.substr(2, 2) + ":00";
    // Oracle reads the booking time as fourteen digits, the others as yyyy-mm-dd hh:mm:ss.
    std::string booked =
        sql_quote(conn, conn.system == DbSystem::ORACLE ? record.booked_at : timestamp_with_dashes(record.booked_at));
    const char* schema = client_schema.c_str();
    std::string pnr = sql_quote(conn, record.personnel_number), von = sql_quote(conn, record.first_day),
                bis = sql_quote(conn, record.last_day), uhr = sql_quote(conn, time_of_day),
                fc1 = sql_quote(conn, record.request_type), key = sql_quote(conn, record.request_key),
                bem = sql_quote(conn, record.remark);
    // The schema goes in unquoted as the table qualifier, and kRecordedBy goes in as a '%s'
    // argument. The date_format form puts the time of day after a fixed 1900-01-01 date so that
    // the full-timestamp pattern can read it.
    std::string text = DIALECT_TEXT(
        conn,
        format("INSERT INTO %s.KPS382BVF         (BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1,          BvfGen, BvfKey, "
               "BvfDat, BvfErf, BvfBem)  VALUES ('%s',to_date('%s', 'yyyymmdd'),          to_date('%s', 'yyyymmdd'),  "
               "        to_date('%s', 'hh24:mi:ss'), '%s', %ld, '%s',          to_date('%s', 'yyyymmddhh24miss'),     "
               "     '%s', '%s')",
               schema, pnr.c_str(), von.c_str(), bis.c_str(), uhr.c_str(), fc1.c_str(), record.gen_value, key.c_str(),
               booked.c_str(), kRecordedBy, bem.c_str()),
        format("INSERT INTO %s.KPS382BVF         (BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1,          BvfGen, BvfKey, "
               "BvfDat, BvfErf, BvfBem)  VALUES ('%s',convert(DATETIME,'%s',112),          "
               "convert(DATETIME,'%s',112),          convert(DATETIME,'%s',108), '%s', %ld, '%s',          "
               "convert(DATETIME,'%s',120),          '%s', '%s')",
               schema, pnr.c_str(), von.c_str(), bis.c_str(), uhr.c_str(), fc1.c_str(), record.gen_value, key.c_str(),
               booked.c_str(), kRecordedBy, bem.c_str()),
        format("INSERT INTO %s.KPS382BVF         (BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1,          BvfGen, BvfKey, "
               "BvfDat, BvfErf, BvfBem)  VALUES ('%s',date_format('%s', '%%Y%%m%%d'),          date_format('%s', "
               "'%%Y%%m%%d'),          date_format('1900-01-01 %s', '%%Y-%%m-%%d %%H:%%i:%%s'),          '%s', %ld, "
               "'%s',          date_format('%s', '%%Y-%%m-%%d %%H:%%i:%%s'),          '%s', '%s')",
               schema, pnr.c_str(), von.c_str(), bis.c_str(), uhr.c_str(), fc1.c_str(), record.gen_value, key.c_str(),
               booked.c_str(), kRecordedBy, bem.c_str()));
    return execute_write(conn, text);
}

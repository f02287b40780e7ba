/*
 * Classifies each booking line by its record type and a few fixed field values, then hands it to
 * the booking handlers. apply_booking_line is the per-line entry: refused lines go to
 * report_refused_line, and accepted lines are split, have their badge trimmed, and pass through
 * classify_record to dispatch_record. Only a time booking's STOP_RUN travels back to the caller;
 * the outcomes of the other handlers are not looked at. read_module_version and
 * set_request_job_flag stand apart from the lines, and each sends one statement.
 */
#include "run/dispatcher.h"

#include "bookings/access_booking.h"
#include "bookings/cost_centre_booking.h"
#include "bookings/event_protocol.h"
#include "bookings/request_booking.h"
#include "bookings/time_booking.h"
#include "db/statement.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// Hands one classified record to its handlers. STOP_RUN only when its time booking must end
// the run.
LineOutcome dispatch_record(Run& run, Connection& conn, const FieldList& fields, RecordKind kind) {
    // Every path but a stopping time booking ends in GO_ON.
    switch (kind) {
        case RecordKind::TIME_BOOKING:
            // No booking of any kind for the code "???".
            if (fields.field(Field::FUNCTION_CODE) == "???") return LineOutcome::GO_ON;
            // Returning here skips the 40p access part, so a stopping line gets no access booking.
            if (book_time(run, conn, fields) == LineOutcome::STOP_RUN) return LineOutcome::STOP_RUN;
            // A "40p" line with an access part also gives an access booking.
            if (fields.field(Field::RECORD_TYPE) == "40p" && !fields.field(Field::ACCESS_RESULT).empty())
                book_access(run, conn, fields);
            break;
        case RecordKind::ACCESS_BOOKING: book_access(run, conn, fields); break;
        case RecordKind::COST_CENTRE_CHANGE: book_cost_centre_change(run, conn, fields); break;
        case RecordKind::REQUEST: book_request(run, conn, fields); break;
        case RecordKind::EVENT:
            // A failed entry is not reported; only the count shows it. The access booking
            // follows whatever became of the entry.
            if (write_event_protocol(run, conn, fields.field(Field::TERMINAL),
                                     field_to_int(fields.field(Field::READER)), fields.field(Field::BADGE),
                                     fields.field(Field::DATE), fields.field(Field::TIME),
                                     fields.field(Field::FUNCTION_CODE), field_to_int(fields.field(Field::RESULT)), ""))
                ++run.progress.counters.events;
            book_access(run, conn, fields);
            break;
        case RecordKind::PASSED_OVER:
            break;
    }
    return LineOutcome::GO_ON;
}

}  // namespace

// Order matters: a dta line with result 100, no request data and code 010 is a TIME_BOOKING even
// with an empty badge. With code 024, the same line falls through to ACCESS_BOOKING.
RecordKind classify_record(const FieldList& f) {
    const std::string& type = f.field(Field::RECORD_TYPE);
    const bool dta = (type == "dta");
    if ((type == "40p" && !f.field(Field::TIME_PART).empty()) ||
        (dta && f.field(Field::RESULT) == "100" && f.field(Field::REQUEST_DATA).empty() &&
         f.field(Field::FUNCTION_CODE) != "024"))
        return RecordKind::TIME_BOOKING;
    // A 40p line with both parts was taken as a time booking above; dispatch_record adds its
    // access booking.
    if ((type == "40p" && !f.field(Field::ACCESS_RESULT).empty()) || type == "62p" ||
        (dta && f.field(Field::BADGE).empty()) || (dta && f.field(Field::FUNCTION_CODE) == "024"))
        return RecordKind::ACCESS_BOOKING;
    if (type == "50p") return RecordKind::COST_CENTRE_CHANGE;
    // Only dta lines with a badge and a code other than 024 get this far.
    if (dta && f.field(Field::RESULT) == "100" && !f.field(Field::REQUEST_DATA).empty()) return RecordKind::REQUEST;
    // Every remaining dta line, such as one with a result other than 100, is an event.
    if (dta) return RecordKind::EVENT;
    return RecordKind::PASSED_OVER;
}

DbResult read_module_version(Connection& conn, const std::string& product_code, std::string& version) {
    // A connection whose system is NONE sends nothing.
    if (conn.system == DbSystem::NONE) return db_failure(-1);
    std::string code = sql_quote(conn, product_code);
    std::string text = DIALECT_TEXT(
        conn, format("SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTR(LIZPRD, 1, 8) = '%s' ", code.c_str()),
        format("SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTRING(LIZPRD, 1, 8) = '%s' ", code.c_str()),
        format("SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTR(LIZPRD, 1, 8) = '%s' ", code.c_str()));
    std::vector<ColumnValue> row;
    QueryOptions careful = kLookup;
    careful.careful_fetch = true;
    // Room 6 holds at most 5 characters plus the terminator.
    DbResult result = execute_query(conn, text, {{ColumnType::TEXT, 6}}, row, careful);
    // A failure without a native code arrives as a NULL row under kLookup, and so does max over no
    // matching rows; both leave version empty.
    if (result.ok()) version = row[0].is_null ? std::string() : row[0].text;
    return result;
}

DbResult set_request_job_flag(Connection& conn) {
    WriteOptions options;
    // Without this option, a failed execution with native code 0 would count as DONE.
    options.fail_without_native = true;
    // A flag that is already '1' matches no row and still gives DONE.
    return execute_write(conn,
                         format("UPDATE KORPUSDB.KPS500JOB SET    JOBPRM = '1' WHERE  JOBDA1 = '20010101120000' AND    "
                                "JOBKE2 = 'MAP VERARBEITUNG' AND   (JOBPRM = '0' OR JOBPRM IS NULL) "),
                         options);
}

LineOutcome apply_booking_line(Run& run, Connection& conn, const SourceLine& line) {
    if (line.status != LineStatus::LINE) {
        report_refused_line(run, line);
        return LineOutcome::GO_ON;
    }
    if (run.options.verbose) console_write(line.text);
    std::optional<FieldList> fields = split_booking_line(line.text);
    // A line that cannot be split is skipped without a message.
    if (!fields) return LineOutcome::GO_ON;
    if (fields->count() <= 7) {
        console_write("FEHLERHAFTER BUCHUNGSSATZ !!\n");
        return LineOutcome::GO_ON;
    }
    // The badge is trimmed before classify_record tests it for being empty.
    trim_trailing_blanks(fields->items[static_cast<size_t>(Field::BADGE)]);
    return dispatch_record(run, conn, *fields, classify_record(*fields));
}

void report_refused_line(const Run& run, const SourceLine& line) {
    // The log is text: a NUL byte of the line is shown as <NUL>.
    std::string shown;
    // Each NUL becomes the text <NUL>, so the %s below is not cut off at the first NUL.
    for (char c : line.text) {
        if (c == '\0')
            shown += "<NUL>";
        else
            shown += c;
    }
    // Only TOO_LONG gets the length message; any other refused status is reported as holding a NUL
    // byte.
    std::string message =
        line.status == LineStatus::TOO_LONG
            ? format("Zeile %ld zu lang (%llu Zeichen, max. %zu Zeichen), nicht gebucht: %s", line.number,
                     static_cast<unsigned long long>(line.length), kMaxLineContent, shown.c_str())
            : format("Zeile %ld enth\xE4lt ein NUL-Byte, nicht gebucht: %s", line.number, shown.c_str());
    transfer_log_write(run.log, message);
    if (run.options.verbose) console_write(message + "\n");
}

/*
 * Books a cost-centre change line. It resolves the badge, fills a time booking record of type
 * kCostCentreChangeFunctionType from the line's fields, and checks it with refusal_of. It then
 * writes the record with insert_time_booking, counts it, keeps it as run.last_written and enters
 * it in the target file. A refusal or a failed write goes to report_booking_failure and ends the
 * call.
 */
#include "bookings/cost_centre_booking.h"

#include <string>

#include "bookings/badge_resolution.h"
#include "bookings/target_file.h"
#include "bookings/time_booking.h"
#include "bookings/time_booking_record.h"
#include "base/date_time_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// Why the record cannot be written as it stands, or nullptr when it can.
const char* refusal_of(const FieldList& fields, const TimeBookingRecord& record) {
    // The checks run in this order and the first failing one wins. A line with a bad date and an
    // overlong cost centre reports only the date.
    if (!is_calendar_date(record.date)) return "Buchungsdatum ungueltig (JJJJMMTT erwartet)!";
    // The whole TIME field is checked, not the four characters kept at 177.
    if (!begins_with_hhmm(fields.field(Field::TIME))) return "Buchungszeit ungueltig (HHMM erwartet)!";
    if (record.function_code.size() > kRecordFunctionCodeLength) return "Meldungsart zu lang (max. 3 Zeichen)!";
    if (record.cost_centre.size() > kRecordCostCentreLength) return "Kostenstelle zu lang (max. 30 Zeichen)!";
    if (record.terminal.size() > kRecordTerminalLength) return "Terminal zu lang (max. 52 Zeichen)!";
    return nullptr;
}

}  // namespace

void book_cost_centre_change(Run& run, Connection& conn, const FieldList& fields) {
    TimeBookingRecord record;
    if (!resolve_booking_badge(run, conn, fields, record)) return;

    record.date = fields.field(Field::DATE);
    // Only hh and mm are kept; a TIME of "123045" becomes "1230".
    record.time = fields.field(Field::TIME).substr(0, 4);
    record.function_type = kCostCentreChangeFunctionType;
    record.function_code = fields.field(Field::FUNCTION_CODE);
    record.cost_centre = fields.field(Field::COST_CENTRE);
    record.terminal = fields.field(Field::TERMINAL);

    if (const char* refusal = refusal_of(fields, record)) {
        report_booking_failure(run, fields, record, refusal);
        return;
    }

    const DbResult written = insert_time_booking(run, conn, record);
    if (!written.ok()) {
        report_booking_failure(run, fields, record, write_failed_message("Kostenstellenwechsel-Buchung", written.code));
        return;
    }
    // Counting, last_written and the target entry happen only after a successful write, so a
    // failed line leaves no trace in any of them.
    ++run.progress.counters.cost_centre_bookings;
    run.last_written = written_booking(record);
    write_target_entry(run, fields, record);
}

#include "bookings/cost_centre_booking.h"

#include <string>

#include "bookings/badge_resolution.h"
#include "bookings/target_file.h"
#include "bookings/time_booking.h"
#include "bookings/time_booking_record.h"
#include "run/format.h"
#include "run/transfer_log.h"

namespace {

// Why the record cannot be written as it stands, or nullptr when it can.
const char* refusal_of(const FieldList& fields, const TimeBookingRecord& record) {
    if (!is_calendar_date(record.date)) return "Buchungsdatum ungueltig (JJJJMMTT erwartet)!";
    if (!begins_with_hhmm(fields.field(3))) return "Buchungszeit ungueltig (HHMM erwartet)!";
    if (record.function_code.size() > kRecordFunctionCodeLength) return "Meldungsart zu lang (max. 3 Zeichen)!";
    if (record.cost_centre.size() > kRecordCostCentreLength) return "Kostenstelle zu lang (max. 30 Zeichen)!";
    if (record.terminal.size() > kRecordTerminalLength) return "Terminal zu lang (max. 52 Zeichen)!";
    return nullptr;
}

void report_failure(const Run& run, const FieldList& fields, const TimeBookingRecord& record,
                    const std::string& message) {
    transfer_log_write(run, format("%s, %s, %s, %s, %s, %s", record.schema.c_str(), record.personnel_number.c_str(),
                                   fields.field(2).c_str(), fields.field(3).c_str(), record.function_code.c_str(),
                                   message.c_str()));
    if (run.verbose)
        console_write(format("%s\n   Schema       : %s\n   PersNr       : %s\n   Datum        : %s\n   Uhrzeit      : "
                             "%s\n   Meldungsart  : %s\n   Funktionstyp : %ld\n   Kostenstelle : %s\n   Terminal     : "
                             "%s\n\n",
                             message.c_str(), record.schema.c_str(), record.personnel_number.c_str(),
                             fields.field(2).c_str(), fields.field(3).c_str(), record.function_code.c_str(),
                             record.function_type, record.cost_centre.c_str(), record.terminal.c_str()));
}

}  // namespace

int book_cost_centre_change(Run& run, Connection& conn, const FieldList& fields) {
    TimeBookingRecord record;
    if (!resolve_booking_badge(run, conn, fields, record)) return -1;

    record.date = fields.field(2);
    record.time = fields.field(3).substr(0, 4);
    record.function_type = kCostCentreChangeFunctionType;
    record.function_code = fields.field(7);
    record.cost_centre = fields.field(8);
    record.terminal = fields.field(5);

    if (const char* refusal = refusal_of(fields, record)) {
        run.last_result = -1;
        report_failure(run, fields, record, refusal);
        return 0;
    }

    run.last_result = insert_time_booking(run, conn, record);
    if (run.last_result != 0) {
        report_failure(run, fields, record,
                       format("Kostenstellenwechsel-Buchung konnte nicht geschrieben werden! SQLCode: %ld",
                              static_cast<long>(run.last_result)));
        return 0;
    }
    ++run.counters.cost_centre_bookings;
    write_target_entry(run, fields, record);
    return 0;
}

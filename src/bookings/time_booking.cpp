#include "bookings/time_booking.h"

#include "bookings/badge_resolution.h"
#include "bookings/day_message.h"
#include "bookings/event_protocol.h"
#include "bookings/target_file.h"
#include "db/transaction.h"
#include "base/date_time_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// Refusal of a line whose date or time cannot be booked: badge, date and time as the line
// holds them (nothing has been looked up yet, so no schema or personnel number), then the
// message, so that the booking of the day and its bad value can be told.
void refuse_line(Run& run, const FieldList& f, const char* message) {
    transfer_log_write(run.log, format("%s, %s, %s, %s", f.field(Field::BADGE).c_str(), f.field(Field::DATE).c_str(),
                                   f.field(Field::TIME).c_str(), message));
    if (run.options.verbose)
        console_write(format("%s\n  Ausweis   : %s\n   Datum    : %s\n   Uhrzeit  : %s\n   Terminal : %s\n\n", message,
                             f.field(Field::BADGE).c_str(), f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(),
                             f.field(Field::TERMINAL).c_str()));
}

// With /D, the detail block of a booking of a resolved person that is refused or only partly
// understood: the message, then schema, personnel number, date, time and terminal.
void show_booking_detail(const Run& run, const FieldList& f, const TimeBookingRecord& r, const std::string& message) {
    if (run.options.verbose)
        console_write(format("%s\n   Schema   : %s\n   PersNr   : %s\n   Datum    : %s\n   Uhrzeit  : %s\n   Terminal : "
                             "%s\n\n",
                             message.c_str(), r.schema.c_str(), r.personnel_number.c_str(),
                             f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(),
                             f.field(Field::TERMINAL).c_str()));
}

// Refusal of a booking of a resolved person: one log line with its values and the message,
// with /D the detail block.
void refuse_booking(Run& run, const FieldList& f, const TimeBookingRecord& r, const std::string& function_code,
                    const std::string& message) {
    transfer_log_write(run.log, format("%s, %s, %s, %s, %s, %s", r.schema.c_str(), r.personnel_number.c_str(),
                                   f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), function_code.c_str(),
                                   message.c_str()));
    show_booking_detail(run, f, r, message);
}

std::string too_long_message(const char* what, size_t limit) {
    return format("%s zu lang (max. %zu Zeichen)!", what, limit);
}

// Takes back the writes a day message made before its row failed. Should even that fail, the
// whole transaction is marked lost, so that nothing of the line can be committed.
void take_back_day_message(Connection& conn) {
    const DbResult taken_back = rollback_to_booking_savepoint(conn);
    if (!taken_back.ok()) abandon_transaction(conn, taken_back);
}

}  // namespace

void report_booking_failure(const Run& run, const FieldList& f, const TimeBookingRecord& r,
                            const std::string& message) {
    transfer_log_write(run.log, format("%s, %s, %s, %s, %s, %s", r.schema.c_str(), r.personnel_number.c_str(),
                                   f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), r.function_code.c_str(),
                                   message.c_str()));
    if (run.options.verbose)
        console_write(format("%s\n   Schema       : %s\n   PersNr       : %s\n   Datum        : %s\n   Uhrzeit      "
                             ": %s\n   Meldungsart  : %s\n   Funktionstyp : %ld\n   Kostenstelle : %s\n   "
                             "Terminal     : %s\n\n",
                             message.c_str(), r.schema.c_str(), r.personnel_number.c_str(),
                             f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), r.function_code.c_str(),
                             r.function_type, r.cost_centre.c_str(), r.terminal.c_str()));
}

std::string choose_cost_centre(int relation, int rule, const std::string& assignment_cost_centre,
                               const std::string& line_cost_centre, const std::string& function_type_text) {
    std::string chosen;
    if (relation == 1) {
        chosen = assignment_cost_centre;
    } else if (relation == 2) {
        if (rule == 1)
            chosen = line_cost_centre;
        else if (rule == 2)
            chosen = line_cost_centre.empty() ? assignment_cost_centre : line_cost_centre;
        else
            chosen = assignment_cost_centre;
    }
    // A cost-centre change function always books the cost centre of the line.
    if (function_type_text == "25") chosen = line_cost_centre;
    return chosen;
}

namespace {

// A time booking on its way from the line to its row: the record being filled and what the
// lookups decided about it. Lives for one call of book_time.
struct PendingBooking {
    TimeBookingRecord record;
    std::string function_type_text;   // function type of the code as the table holds it; empty: none
    int cost_centre_rule = 0;         // of the function code: which cost centre the booking carries
    int day_message_flag = 0;         // of the function code: not 0 for a day message
    int time_recording_flag = 1;      // of the person's employment record today; 0: not recorded
    bool savepoint_set = false;       // the writes of a day message can be taken back
};

// A date or time that cannot be booked would make the write fail and end every run that meets
// this line again. True when both can be booked; otherwise the line is refused before
// anything is looked up.
bool date_and_time_are_bookable(Run& run, const FieldList& f) {
    if (!is_calendar_date(f.field(Field::DATE))) {
        refuse_line(run, f, "Buchungsdatum ungueltig (JJJJMMTT erwartet) :");
        return false;
    }
    if (!begins_with_hhmm(f.field(Field::TIME))) {
        refuse_line(run, f, "Buchungszeit ungueltig (HHMM erwartet) :");
        return false;
    }
    return true;
}

// True when the line's function code and terminal fit the row; otherwise the booking of the
// resolved person is refused.
bool code_and_terminal_fit(Run& run, const FieldList& f, const TimeBookingRecord& record) {
    const std::string& code = f.field(Field::FUNCTION_CODE);
    if (code.size() > kRecordFunctionCodeLength) {
        refuse_booking(run, f, record, code, too_long_message("Meldungsart", kRecordFunctionCodeLength));
        return false;
    }
    if (f.field(Field::TERMINAL).size() > kRecordTerminalLength) {
        refuse_booking(run, f, record, code, too_long_message("Terminal", kRecordTerminalLength));
        return false;
    }
    return true;
}

// Decides whether the person's time is recorded, from the employment record valid today. A
// missing record means not recorded; a failed read is logged and leaves the time recorded.
void decide_time_recording(Run& run, Connection& conn, PendingBooking& b) {
    const std::string today = local_timestamp_digits().substr(0, 8);
    const std::string& person = b.record.personnel_number;
    const DbResult result = read_time_recording_flag(conn, b.record.schema, person, today, b.time_recording_flag);
    if (result.status == DbStatus::NO_ROW) {
        transfer_log_write(run.log, format("Aktuellen BSV-Satz zur Person %s nicht gefunden. Datum: %s.\n",
                                       person.c_str(), today.c_str()));
        b.time_recording_flag = 0;
    } else if (!result.ok()) {
        transfer_log_write(run.log, format("Fehler beim Lesen des BSV-Satzes zur Person %s. Datum: %s.\n",
                                       person.c_str(), today.c_str()));
    }
}

// Decides the function code the row carries and reads its type, cost-centre rule and
// day-message flag. An unknown code is reported and booked as it stands; a known one is
// replaced by its translation, if it has one. False when the translation is too long: the
// booking is refused.
bool decide_function_code(Run& run, Connection& conn, const FieldList& f, PendingBooking& b) {
    const std::string& code = f.field(Field::FUNCTION_CODE);
    b.record.function_code = code;
    const std::string& schema = b.record.schema;
    if (!lookup_function_code(conn, schema, code, b.function_type_text, b.cost_centre_rule, b.day_message_flag).ok()) {
        std::string message = format("Buchungstyp zur Buchungsart %s nicht gefunden :", code.c_str());
        transfer_log_write(run.log, format("%s, %s, %s, %s", b.record.schema.c_str(), b.record.personnel_number.c_str(),
                                       f.field(Field::DATE).c_str(), message.c_str()));
        show_booking_detail(run, f, b.record, message);
    }
    if (b.function_type_text.empty()) return true;
    std::string replacement;
    if (!translate_function_code(conn, schema, code, replacement).ok()) return true;
    if (replacement.size() > kRecordFunctionCodeLength) {
        refuse_booking(run, f, b.record, replacement, too_long_message("Meldungsart", kRecordFunctionCodeLength));
        return false;
    }
    b.record.function_code = replacement;
    return true;
}

// Decides the cost centre the row carries, from the person's assignment on the booking date
// (its reading is shown on the console) and the function code's rule. False when it is too
// long for the row: the booking is refused.
bool decide_cost_centre(Run& run, Connection& conn, const FieldList& f, PendingBooking& b) {
    const std::string& person = b.record.personnel_number;
    const std::string& date = f.field(Field::DATE);
    int relation = 0;
    std::string assignment_cost_centre;
    const DbResult result = read_cost_centre_assignment(conn, b.record.schema, person, date, relation,
                                                            assignment_cost_centre);
    if (!result.ok())
        console_write(format("- G\xFC" "ltige Kst-Zuordnung konnte nicht eingelesen werden. Pnr: %s, Datum: %s, "
                             "SQL-CODE: %d\n",
                             person.c_str(), date.c_str(), result.code));
    else
        console_write(format("- Kst-Zuordnung eingelesen. Pnr: %s, Dat: %s, Kst-Beziehung: %d, Kst: %s\n",
                             person.c_str(), date.c_str(), relation, assignment_cost_centre.c_str()));

    b.record.cost_centre = choose_cost_centre(relation, b.cost_centre_rule, assignment_cost_centre,
                                              f.field(Field::COST_CENTRE), b.function_type_text);
    if (b.record.cost_centre.size() > kRecordCostCentreLength) {
        refuse_booking(run, f, b.record, b.record.function_code,
                       too_long_message("Kostenstelle", kRecordCostCentreLength));
        return false;
    }
    return true;
}

// What becomes of a booking once its day message has been dealt with.
enum class DayMessageOutcome { WRITE_ROW, DROPPED, STOP_RUN };

// A day message is booked at 00:00 of the person's next day with a target working time. It
// may cancel and delete bookings and enter itself into the day record before its own row is
// written; a savepoint set first lets those writes be taken back should that row fail, so
// that a rerun finds the day as it was. Decides whether the row is written, the booking is
// dropped (no such day, or apply_day_message holds it back), or the run must stop.
DayMessageOutcome enter_day_message(Run& run, Connection& conn, const FieldList& f, PendingBooking& b) {
    TimeBookingRecord& record = b.record;
    std::string day;
    if (!next_target_day(conn, record.schema, record.personnel_number, record.date, day).ok())
        return DayMessageOutcome::DROPPED;
    // A value that is no date yyyymmdd cannot carry the row: dropped as when no day was found.
    if (!is_calendar_date(day)) return DayMessageOutcome::DROPPED;
    record.date = day;
    record.time = "0000";
    const DbResult savepoint = set_booking_savepoint(conn);
    if (!savepoint.ok()) {
        report_booking_failure(run, f, record,
                               format("Zeitbuchung konnte nicht geschrieben werden! SQLCode: %ld",
                                      static_cast<long>(savepoint.code)));
        return DayMessageOutcome::STOP_RUN;
    }
    b.savepoint_set = true;
    if (!apply_day_message(run, conn, record)) return DayMessageOutcome::DROPPED;
    // A failed entry into the day record does not hold the row back.
    if (b.time_recording_flag != 0)
        update_day_record(conn, record.schema, record.personnel_number, record.date, record.function_code);
    return DayMessageOutcome::WRITE_ROW;
}

// Decides whether the row may be written: it must not be there yet (a failed check holds it
// back too), and the person's time must be recorded. Logs why not.
bool row_may_be_written(Run& run, Connection& conn, const FieldList& f, const PendingBooking& b) {
    const TimeBookingRecord& record = b.record;
    const DbResult result = time_booking_exists(conn, record);
    if (result.status != DbStatus::NO_ROW) {
        std::string message = result.ok() ? std::string("Zeitbuchung existiert bereits! ")
                                          : format("Fehler bei Pruefung, ob Buchung bereits vorhanden! SQLCode: %ld",
                                                   static_cast<long>(result.code));
        transfer_log_write(run.log, format("%s, %s, %s, %s, %s, %s", record.schema.c_str(), record.personnel_number.c_str(),
                                       f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(),
                                       record.function_code.c_str(), message.c_str()));
        return false;
    }
    if (b.time_recording_flag == 0) {
        std::string message = format("Person %s ist nicht (mehr) f\xFC" "r die Zeiterfassung aktiviert!",
                                     record.personnel_number.c_str());
        transfer_log_write(run.log, format("%s, %s, %s, %s, %s, %ld, %s, %s, %s", record.schema.c_str(),
                                       record.personnel_number.c_str(), f.field(Field::DATE).c_str(),
                                       f.field(Field::TIME).c_str(), record.function_code.c_str(),
                                       record.function_type, record.cost_centre.c_str(), record.terminal.c_str(),
                                       message.c_str()));
        return false;
    }
    return true;
}

// Writes the row. A value the database refuses would stop every rerun at this line, so the
// line is refused instead (GO_ON); any other failure may be cured before a rerun, so the run
// stops (STOP_RUN). On either failure a day message's writes are taken back.
LineOutcome write_booking_row(Run& run, Connection& conn, const FieldList& f, const PendingBooking& b) {
    const TimeBookingRecord& record = b.record;
    const DbResult result = insert_time_booking(run, conn, record);
    if (!result.ok()) {
        const SqlDiag& failure = result.diag;
        if (b.savepoint_set) take_back_day_message(conn);
        report_booking_failure(run, f, record, write_failure_message(failure, conn.system, "Zeitbuchung", result.code));
        // Values the database refuses can never be written: the line is refused and the run goes
        // on. Any other failure may be cured by a rerun, which goes on at this line.
        return is_data_exception(failure, conn.system) ? LineOutcome::GO_ON : LineOutcome::STOP_RUN;
    }
    ++run.progress.counters.time_bookings;
    run.last_written = written_booking(record);
    write_target_entry(run, f, record);
    return LineOutcome::GO_ON;
}

}  // namespace

LineOutcome book_time(Run& run, Connection& conn, const FieldList& f) {
    if (!date_and_time_are_bookable(run, f)) return LineOutcome::GO_ON;
    PendingBooking b;
    if (!resolve_booking_badge(run, conn, f, b.record)) return LineOutcome::GO_ON;
    if (!code_and_terminal_fit(run, f, b.record)) return LineOutcome::GO_ON;
    decide_time_recording(run, conn, b);
    if (!decide_function_code(run, conn, f, b)) return LineOutcome::GO_ON;
    if (!decide_cost_centre(run, conn, f, b)) return LineOutcome::GO_ON;

    TimeBookingRecord& record = b.record;
    record.date = f.field(Field::DATE);
    record.time = f.field(Field::TIME).substr(0, 4);
    record.terminal = f.field(Field::TERMINAL);
    record.function_type = b.function_type_text.empty() ? 0 : std::strtol(b.function_type_text.c_str(), nullptr, 10);

    if (b.day_message_flag != 0) {
        DayMessageOutcome outcome = enter_day_message(run, conn, f, b);
        if (outcome == DayMessageOutcome::STOP_RUN) return LineOutcome::STOP_RUN;
        if (outcome == DayMessageOutcome::DROPPED) return LineOutcome::GO_ON;
    }
    if (!row_may_be_written(run, conn, f, b)) return LineOutcome::GO_ON;
    return write_booking_row(run, conn, f, b);
}

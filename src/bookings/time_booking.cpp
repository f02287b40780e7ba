#include "bookings/time_booking.h"

#include "bookings/badge_resolution.h"
#include "bookings/day_message.h"
#include "bookings/event_protocol.h"
#include "bookings/target_file.h"
#include "db/transaction.h"
#include "base/date_time_text.h"
#include "base/exit_codes.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// Refusal of a line whose date or time cannot be booked: badge, date and time as the line
// holds them (nothing has been looked up yet, so no schema or personnel number), then the
// message, so that the booking of the day and its bad value can be told.
void refuse_line(Run& run, const FieldList& f, const char* message) {
    transfer_log_write(run, format("%s, %s, %s, %s", f.field(Field::BADGE).c_str(), f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(),
                                   message));
    if (run.verbose)
        console_write(format("%s\n  Ausweis   : %s\n   Datum    : %s\n   Uhrzeit  : %s\n   Terminal : %s\n\n", message,
                             f.field(Field::BADGE).c_str(), f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), f.field(Field::TERMINAL).c_str()));
}

// With /D, the detail block of a booking of a resolved person that is refused or only partly
// understood: the message, then schema, personnel number, date, time and terminal.
void show_booking_detail(const Run& run, const FieldList& f, const TimeBookingRecord& r, const std::string& message) {
    if (run.verbose)
        console_write(format("%s\n   Schema   : %s\n   PersNr   : %s\n   Datum    : %s\n   Uhrzeit  : %s\n   Terminal : "
                             "%s\n\n",
                             message.c_str(), r.schema.c_str(), r.personnel_number.c_str(), f.field(Field::DATE).c_str(),
                             f.field(Field::TIME).c_str(), f.field(Field::TERMINAL).c_str()));
}

// Refusal of a booking of a resolved person: one log line with its values and the message,
// with /D the detail block.
void refuse_booking(Run& run, const FieldList& f, const TimeBookingRecord& r, const std::string& function_code,
                    const std::string& message) {
    transfer_log_write(run, format("%s, %s, %s, %s, %s, %s", r.schema.c_str(), r.personnel_number.c_str(),
                                   f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), function_code.c_str(), message.c_str()));
    show_booking_detail(run, f, r, message);
}

std::string too_long_message(const char* what, size_t limit) {
    return format("%s zu lang (max. %zu Zeichen)!", what, limit);
}

// Takes back the writes a day message made before its row failed. Should even that fail, the
// whole transaction is marked lost, so that nothing of the line can be committed.
void take_back_day_message(Connection& conn) {
    if (rollback_to_booking_savepoint(conn) != 0 && conn.fault == Fault::NONE) {
        conn.fault = Fault::TRANSACTION_ROLLED_BACK;
        conn.fault_diag = conn.diag;
    }
}

}  // namespace

void report_booking_failure(const Run& run, const FieldList& f, const TimeBookingRecord& r,
                            const std::string& message) {
    transfer_log_write(run, format("%s, %s, %s, %s, %s, %s", r.schema.c_str(), r.personnel_number.c_str(),
                                   f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), r.function_code.c_str(), message.c_str()));
    if (run.verbose)
        console_write(format("%s\n   Schema       : %s\n   PersNr       : %s\n   Datum        : %s\n   Uhrzeit      "
                             ": %s\n   Meldungsart  : %s\n   Funktionstyp : %ld\n   Kostenstelle : %s\n   "
                             "Terminal     : %s\n\n",
                             message.c_str(), r.schema.c_str(), r.personnel_number.c_str(), f.field(Field::DATE).c_str(),
                             f.field(Field::TIME).c_str(), r.function_code.c_str(), r.function_type, r.cost_centre.c_str(),
                             r.terminal.c_str()));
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

int book_time(Run& run, Connection& conn, const FieldList& f) {
    // A date or time that cannot be booked would make the write fail and end every run
    // that meets this line again; refuse it before anything is looked up.
    if (!is_calendar_date(f.field(Field::DATE))) {
        refuse_line(run, f, "Buchungsdatum ungueltig (JJJJMMTT erwartet) :");
        return 0;
    }
    if (!begins_with_hhmm(f.field(Field::TIME))) {
        refuse_line(run, f, "Buchungszeit ungueltig (HHMM erwartet) :");
        return 0;
    }

    TimeBookingRecord record;
    bool savepoint_set = false;   // the writes of a day message can be taken back
    int cost_centre_relation = 0, cost_centre_rule = 0, day_message_flag = 0, time_recording_flag = 1;
    std::string function_type_text;
    if (!resolve_booking_badge(run, conn, f, record)) return 0;

    if (f.field(Field::FUNCTION_CODE).size() > kRecordFunctionCodeLength) {
        refuse_booking(run, f, record, f.field(Field::FUNCTION_CODE), too_long_message("Meldungsart", kRecordFunctionCodeLength));
        return 0;
    }
    if (f.field(Field::TERMINAL).size() > kRecordTerminalLength) {
        refuse_booking(run, f, record, f.field(Field::FUNCTION_CODE), too_long_message("Terminal", kRecordTerminalLength));
        return 0;
    }

    const std::string today = local_timestamp_digits().substr(0, 8);
    run.last_result = read_time_recording_flag(conn, record.personnel_number, today, time_recording_flag);
    if (run.last_result == conn.not_found_code) {
        transfer_log_write(run, format("Aktuellen BSV-Satz zur Person %s nicht gefunden. Datum: %s.\n",
                                       record.personnel_number.c_str(), today.c_str()));
        time_recording_flag = 0;
    } else if (run.last_result != 0) {
        transfer_log_write(run, format("Fehler beim Lesen des BSV-Satzes zur Person %s. Datum: %s.\n",
                                       record.personnel_number.c_str(), today.c_str()));
    }

    record.function_code = f.field(Field::FUNCTION_CODE);
    run.last_result = lookup_function_code(conn, f.field(Field::FUNCTION_CODE), function_type_text, cost_centre_rule, day_message_flag);
    if (run.last_result != 0) {
        std::string message = format("Buchungstyp zur Buchungsart %s nicht gefunden :", f.field(Field::FUNCTION_CODE).c_str());
        transfer_log_write(run, format("%s, %s, %s, %s", record.schema.c_str(), record.personnel_number.c_str(),
                                       f.field(Field::DATE).c_str(), message.c_str()));
        show_booking_detail(run, f, record, message);
    }

    if (!function_type_text.empty()) {
        std::string replacement;
        if (translate_function_code(conn, f.field(Field::FUNCTION_CODE), replacement) == 0) {
            if (replacement.size() > kRecordFunctionCodeLength) {
                refuse_booking(run, f, record, replacement,
                               too_long_message("Meldungsart", kRecordFunctionCodeLength));
                return 0;
            }
            record.function_code = replacement;
        }
    }

    run.last_result = 0;
    std::string assignment_cost_centre;
    run.last_result = read_cost_centre_assignment(conn, record.personnel_number, f.field(Field::DATE), cost_centre_relation,
                                                  assignment_cost_centre);
    if (run.last_result != 0)
        console_write(format("- G\xFC" "ltige Kst-Zuordnung konnte nicht eingelesen werden. Pnr: %s, Datum: %s, "
                             "SQL-CODE: %d\n",
                             record.personnel_number.c_str(), f.field(Field::DATE).c_str(), run.last_result));
    else
        console_write(format("- Kst-Zuordnung eingelesen. Pnr: %s, Dat: %s, Kst-Beziehung: %d, Kst: %s\n",
                             record.personnel_number.c_str(), f.field(Field::DATE).c_str(), cost_centre_relation,
                             assignment_cost_centre.c_str()));

    record.cost_centre = choose_cost_centre(cost_centre_relation, cost_centre_rule, assignment_cost_centre,
                                            f.field(Field::COST_CENTRE), function_type_text);
    if (record.cost_centre.size() > kRecordCostCentreLength) {
        refuse_booking(run, f, record, record.function_code,
                       too_long_message("Kostenstelle", kRecordCostCentreLength));
        return 0;
    }
    record.date = f.field(Field::DATE);
    record.time = f.field(Field::TIME).substr(0, 4);
    record.terminal = f.field(Field::TERMINAL);
    record.function_type = function_type_text.empty() ? 0 : std::strtol(function_type_text.c_str(), nullptr, 10);

    if (day_message_flag != 0) {
        std::string day;
        run.last_result = next_target_day(conn, record.personnel_number, record.date, day);
        if (run.last_result != 0) return 0;
        // The row is written for that day at 00:00: a value that is no date yyyymmdd cannot
        // be, so the booking is dropped as when no day was found.
        if (!is_calendar_date(day)) return 0;
        record.date = day;
        record.time = "0000";
        // The day message may cancel and delete bookings and enter itself into the day record
        // before its own row is written; if that row then cannot be written, those writes are
        // taken back with it, so that a rerun finds the day as it was.
        run.last_result = set_booking_savepoint(conn);
        if (run.last_result != 0) {
            report_booking_failure(run, f, record,
                                   format("Zeitbuchung konnte nicht geschrieben werden! SQLCode: %ld",
                                          static_cast<long>(run.last_result)));
            return kRunAbortWriteFailed;
        }
        savepoint_set = true;
        if (apply_day_message(run, conn, record) == 0) return 0;
        if (time_recording_flag != 0)
            run.last_result = update_day_record(conn, record.personnel_number, record.date, record.function_code);
    }

    run.last_result = time_booking_exists(conn, record);
    if (run.last_result != conn.not_found_code) {
        std::string message = run.last_result == 0
                                  ? std::string("Zeitbuchung existiert bereits! ")
                                  : format("Fehler bei Pruefung, ob Buchung bereits vorhanden! SQLCode: %ld",
                                           static_cast<long>(run.last_result));
        transfer_log_write(run, format("%s, %s, %s, %s, %s, %s", record.schema.c_str(), record.personnel_number.c_str(),
                                       f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(), record.function_code.c_str(),
                                       message.c_str()));
        return 0;
    }

    if (time_recording_flag == 0) {
        std::string message = format("Person %s ist nicht (mehr) f\xFC" "r die Zeiterfassung aktiviert!",
                                     record.personnel_number.c_str());
        transfer_log_write(run, format("%s, %s, %s, %s, %s, %ld, %s, %s, %s", record.schema.c_str(),
                                       record.personnel_number.c_str(), f.field(Field::DATE).c_str(), f.field(Field::TIME).c_str(),
                                       record.function_code.c_str(), record.function_type, record.cost_centre.c_str(),
                                       record.terminal.c_str(), message.c_str()));
        return 0;
    }

    conn.diag = SqlDiag{};  // so that a failure's diagnostic is this write's own
    run.last_result = insert_time_booking(run, conn, record);
    if (run.last_result != 0) {
        const SqlDiag failure = conn.diag;
        if (savepoint_set) take_back_day_message(conn);
        // A value the database refuses would stop every rerun at this line: the line is
        // refused instead. Any other failure may be cured before a rerun, so the run stops.
        if (is_data_exception(failure, conn.system)) {
            report_booking_failure(run, f, record,
                                   format("Zeitbuchung abgewiesen, die Datenbank nimmt die Werte nicht an! %s",
                                          refusal_detail(failure).c_str()));
            return 0;
        }
        report_booking_failure(run, f, record,
                               format("Zeitbuchung konnte nicht geschrieben werden! SQLCode: %ld",
                                      static_cast<long>(run.last_result)));
        return kRunAbortWriteFailed;
    }
    ++run.progress.counters.time_bookings;
    run.last_written = written_booking(record);
    write_target_entry(run, f, record);
    return 0;
}

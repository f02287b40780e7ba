#include "run/dispatcher.h"

#include <cstdlib>

#include "bookings/access_booking.h"
#include "bookings/cost_centre_booking.h"
#include "bookings/event_protocol.h"
#include "bookings/request_booking.h"
#include "bookings/time_booking.h"
#include "db/statement.h"
#include "run/format.h"
#include "run/transfer_log.h"

namespace {

// Product code of the request-processing module whose version decides how requests start.
const char* const kRequestModuleProduct = "4718-205";

// From this version on, requests are started through the job table instead of the script.
const char* const kJobFlagVersion = "05.90";

// Hands one classified record to its handlers. Returns non-zero only for a run abort.
int dispatch_record(Run& run, Connection& conn, const FieldList& fields, RecordKind kind) {
    switch (kind) {
        case RecordKind::TIME_BOOKING: {
            if (fields.field(7) == "???") return 0;  // no booking of any kind for it
            int result = book_time(run, conn, fields);
            if (result != 0) {
                transfer_log_write(run, format("Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! "
                                               "Fehlercode: %ld!\n",
                                               static_cast<long>(result)));
                return result;
            }
            // A "40p" line with an access part also gives an access booking.
            if (fields.field(15) == "40p" && !fields.field(11).empty()) book_access(run, conn, fields);
            return 0;
        }
        case RecordKind::ACCESS_BOOKING:
            book_access(run, conn, fields);
            return 0;
        case RecordKind::COST_CENTRE_CHANGE:
            book_cost_centre_change(run, conn, fields);
            return 0;
        case RecordKind::REQUEST:
            book_request(run, conn, fields);
            return 0;
        case RecordKind::EVENT:
            // A failed entry is not reported; only the count shows it. The access booking
            // follows whatever became of the entry.
            run.last_result = write_event_protocol(run, conn, fields.field(5), field_to_int(fields.field(6)),
                                                   fields.field(0), fields.field(2), fields.field(3), fields.field(7),
                                                   field_to_int(fields.field(12)), "");
            if (run.last_result == 0) ++run.counters.events;
            book_access(run, conn, fields);
            return 0;
        case RecordKind::PASSED_OVER:
            return 0;
    }
    return 0;
}

}  // namespace

RecordKind classify_record(const FieldList& f) {
    const std::string& type = f.field(15);
    const bool dta = (type == "dta");
    if ((type == "40p" && !f.field(10).empty()) ||
        (dta && f.field(12) == "100" && f.field(16).empty() && f.field(7) != "024"))
        return RecordKind::TIME_BOOKING;
    if ((type == "40p" && !f.field(11).empty()) || type == "62p" || (dta && f.field(0).empty()) ||
        (dta && f.field(7) == "024"))
        return RecordKind::ACCESS_BOOKING;
    if (type == "50p") return RecordKind::COST_CENTRE_CHANGE;
    if (dta && f.field(12) == "100" && !f.field(16).empty()) return RecordKind::REQUEST;
    if (dta) return RecordKind::EVENT;
    return RecordKind::PASSED_OVER;
}

int read_module_version(Connection& conn, const std::string& product_code, std::string& version) {
    if (conn.system == DbSystem::NONE) return -1;
    std::string code = sql_quote(conn, product_code);
    std::string text = DIALECT_TEXT(
        conn, format("SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTR(LIZPRD, 1, 8) = '%s' ", code.c_str()),
        format("SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTRING(LIZPRD, 1, 8) = '%s' ", code.c_str()),
        format("SELECT max(LIZVER) FROM   KORPUSDB.KPS110LIZ WHERE  SUBSTR(LIZPRD, 1, 8) = '%s' ", code.c_str()));
    std::vector<ColumnValue> row;
    QueryOptions careful;
    careful.careful_fetch = true;
    int result = execute_query(conn, text, {{ColumnType::TEXT, 6}}, row, careful);
    if (result == 0) version = row[0].is_null ? std::string() : row[0].text;
    return result;
}

int set_request_job_flag(Connection& conn) {
    WriteOptions options;
    options.fail_without_native = true;
    return execute_write(conn,
                         format("UPDATE KORPUSDB.KPS500JOB SET    JOBPRM = '1' WHERE  JOBDA1 = '20010101120000' AND    "
                                "JOBKE2 = 'MAP VERARBEITUNG' AND   (JOBPRM = '0' OR JOBPRM IS NULL) "),
                         options);
}

void start_request_processing(Run& run, Connection& conn, const std::string& module_version) {
    if (module_version < kJobFlagVersion) {
        // Schema names may hold '$', which the command interpreter would expand: each one is
        // escaped, so the script receives the names as written.
        std::string command = run.request_command_prefix;
        for (char c : run.request_keys) {
            if (c == '$') command += '\\';
            command += c;
        }
        std::fflush(stdout);
        int status = std::system(command.c_str());
        if (status != 0) transfer_log_write(run, format("\nFehler bei system Aufruf: %s", command.c_str()));
        return;
    }
    run.last_result = set_request_job_flag(conn);
    if (run.last_result != 0)
        transfer_log_write(run, format("Der Aufruf der Antragsverarbeitung ist fehlgeschlagen! Fehlercode: %ld!\n",
                                       static_cast<long>(run.last_result)));
}

void report_refused_line(const Run& run, const SourceLine& line) {
    // The log is text: a NUL byte of the line is shown as <NUL>.
    std::string shown;
    for (char c : line.text) {
        if (c == '\0')
            shown += "<NUL>";
        else
            shown += c;
    }
    std::string message =
        line.status == LineStatus::TOO_LONG
            ? format("Zeile %ld zu lang (%llu Zeichen, max. %zu Zeichen), nicht gebucht: %s", line.number,
                     static_cast<unsigned long long>(line.length), kMaxLineContent, shown.c_str())
            : format("Zeile %ld enth\xE4lt ein NUL-Byte, nicht gebucht: %s", line.number, shown.c_str());
    transfer_log_write(run, message);
    if (run.verbose) console_write(message + "\n");
}

int process_booking_file(Run& run, Connection& conn, std::FILE* source) {
    run.counters = RunCounters{};
    std::string module_version;
    read_module_version(conn, kRequestModuleProduct, module_version);
    run.request_keys.clear();
    run.last_target_badge.clear();
    run.last_target_date.clear();

    LineReader reader;
    reader.file = source;
    SourceLine source_line;
    while (read_source_line(reader, source_line) != LineStatus::END) {
        if (source_line.status != LineStatus::LINE) {
            report_refused_line(run, source_line);
            continue;
        }
        const std::string& line = source_line.text;
        if (run.verbose) console_write(line);
        std::optional<FieldList> fields = split_booking_line(line);
        if (!fields) continue;
        if (fields->count() <= 7) {
            console_write("FEHLERHAFTER BUCHUNGSSATZ !!\n");
            continue;
        }
        trim_trailing_blanks(fields->items[0]);
        int abort_code = dispatch_record(run, conn, *fields, classify_record(*fields));
        if (abort_code != 0) return abort_code;
    }

    const RunCounters& c = run.counters;
    if (run.verbose)
        console_write(format("%d Buchungen uebergeben\n",
                             c.time_bookings + c.access_bookings + c.cost_centre_bookings + c.request_bookings +
                                 c.events));
    transfer_log_write(run, format("\n\xFC" "bergeben:\n   Zeitbuchungen         : %d\n   Zutrittsbuchungen:    : %d\n"
                                   "   Kostenstellenbuchungen: %d\n   Antragsbuchungen      : %d\n"
                                   "   Ereignisse:           : %d\n",
                                   c.time_bookings, c.access_bookings, c.cost_centre_bookings, c.request_bookings,
                                   c.events));
    if (!run.request_keys.empty()) start_request_processing(run, conn, module_version);
    return 0;
}

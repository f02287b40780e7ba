/*
 * Books one access line. book_access advances the run's access sequence and checks the line's
 * lengths and formats. It derives an authorization code from the record type, looks up the control
 * area and inserts the row; on success it counts the row and keeps its keys. Failures go to the
 * transfer log and, in verbose runs, to the console, and a refused line inserts no row. The
 * lookup, count and insert helpers build one SQL text per database dialect and run it on the
 * caller's connection.
 */
#include "bookings/access_booking.h"

#include <vector>

#include "bookings/event_protocol.h"
#include "db/statement.h"
#include "base/date_time_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

namespace {

// The sequence runs 1..999 and starts again at 1.
constexpr int kLastAccessSequence = 999;

// Authorization code of a "40p" line from the first character of its access result.
long authorization_of_access_result(const std::string& access_result) {
    // An empty result maps to '\0' and so to the default 200. Only the first character counts, so
    // "U7" gives 201.
    switch (access_result.empty() ? '\0' : access_result[0]) {
        case '1': return 100;
        case 'U': return 201;
        case 'B':
        case 'Z': return 202;
        case 'S': return 203;
        case '9': return 204;
        default: return 200;
    }
}

// Why the line cannot be booked as it stands, or nullptr when it can.
const char* refusal_of(const FieldList& fields, const AccessBookingRecord& record) {
    // The checks run in this order and the first failing one gives the message, so a line whose
    // terminal is too long and whose date is invalid reports only the terminal.
    if (record.terminal.size() > kAccessTerminalLength) return "Terminal zu lang (max. 255 Zeichen)!";
    if (record.badge.size() > kAccessBadgeLength) return "Ausweisnummer zu lang (max. 20 Zeichen)!";
    if (record.date.size() > kAccessDateLength) return "Buchungsdatum zu lang (max. 10 Zeichen)!";
    if (!is_booking_date(record.date)) return "Buchungsdatum ungueltig (JJJJMMTT erwartet)!";
    if (!is_booking_time(fields.field(Field::TIME))) return "Buchungszeit ungueltig (HHMMSS erwartet)!";
    if (record.timestamp.size() > kAccessTimestampLength) return "Datum und Uhrzeit zu lang (max. 19 Zeichen)!";
    // Only 62p lines carry an access time code. Head and tail are joined for the lookup, so it is
    // their combined length that is limited.
    if (fields.field(Field::RECORD_TYPE) == "62p" &&
        fields.field(Field::ACCESS_CODE_HEAD).size() + fields.field(Field::ACCESS_CODE_TAIL).size() >
            kAccessTimeCodeLength)
        return "Zutrittszeitcode zu lang (max. 23 Zeichen)!";
    return nullptr;
}

void log_failure(const Run& run, const FieldList& fields, const AccessBookingRecord& record,
                 const std::string& message) {
    // For a refused line the authorization logged is still the record's initial value, because it
    // is derived only after the checks pass.
    transfer_log_write(
        run.log, format("%s, %ld, %s, %s, %s, %ld, %s", record.terminal.c_str(), record.reader, record.badge.c_str(),
                    record.date.c_str(), fields.field(Field::TIME).c_str(), record.authorization, message.c_str()));
}

void show_failure(const Run& run, const FieldList& fields, const AccessBookingRecord& record,
                  const std::string& message) {
    // The console block is shown only when /D was given.
    if (!run.options.verbose) return;
    console_write(
        format("%s\n   Terminal     : %s\n   Leser        : %ld\n   AusweisNr    : %s\n   Datum        : "
               "%s\n   Uhrzeit      : %s\n   Berechtigung : %ld\n\n",
               message.c_str(), record.terminal.c_str(), record.reader, record.badge.c_str(), record.date.c_str(),
               fields.field(Field::TIME).c_str(), record.authorization));
}

}  // namespace

void book_access(Run& run, Connection& conn, const FieldList& fields) {
    // Every call uses up a number, whether or not its row is written.
    run.progress.access_sequence = (run.progress.access_sequence >= kLastAccessSequence) ? 1 : run.progress.access_sequence + 1;

    AccessBookingRecord record;
    record.terminal = fields.field(Field::TERMINAL);
    record.badge = fields.field(Field::BADGE);
    record.date = fields.field(Field::DATE);
    // DATE followed by TIME, fourteen characters once both pass the JJJJMMTT and HHMMSS checks.
    record.timestamp = fields.field(Field::DATE) + fields.field(Field::TIME);
    record.reader = field_to_int(fields.field(Field::READER));

    if (const char* refusal = refusal_of(fields, record)) {
        log_failure(run, fields, record, refusal);
        show_failure(run, fields, record, refusal);
        return;
    }

    const std::string& type = fields.field(Field::RECORD_TYPE);
    // Any other record type keeps the record's initial authorization. So does a 62p line whose
    // lookup fails or finds a null number.
    if (type == "40p") {
        record.authorization = authorization_of_access_result(fields.field(Field::ACCESS_RESULT));
    } else if (type == "62p") {
        long number = 0;
        if (lookup_authorization_number(conn, fields.field(Field::ACCESS_CODE_HEAD),
                                        fields.field(Field::ACCESS_CODE_TAIL), number)
                .ok())
            record.authorization = number;
    } else if (type == "dta") {
        record.authorization = field_to_int(fields.field(Field::RESULT));
    }
    // Three digits with leading zeros, so 7 becomes "007".
    record.sequence_number = format("%03d", run.progress.access_sequence);

    // A failed lookup is only logged; the row is still inserted, with control_area left as it was.
    const DbResult control_area = lookup_control_area(conn, record);
    if (!control_area.ok())
        log_failure(run, fields, record,
                    format("Kontrollbereich konnte nicht ermittelt werden! SQLCode: %ld",
                           static_cast<long>(control_area.code)));

    const DbResult written = insert_access_booking(conn, record);
    if (!written.ok()) {
        const std::string message = write_failed_message("Zutrittsbuchung", written.code);
        log_failure(run, fields, record, message);
        show_failure(run, fields, record, message);
    } else {
        ++run.progress.counters.access_bookings;
        // These are the timestamp, the reader as text and the sequence number, the same three
        // values that count_access_bookings matches on.
        run.last_written =
            WrittenRow{"access", {record.timestamp, format("%ld", record.reader), record.sequence_number}};
    }
}

DbResult lookup_control_area(Connection& conn, AccessBookingRecord& record) {
    std::string trm = sql_quote(conn, record.terminal);
    std::string text = format("SELECT  ZlsZko   FROM  KORPUSDB.Kps401Zls  WHERE  ZlsTrm = '%s'  AND    ZlsLes = %ld ",
                              trm.c_str(), record.reader);
    std::vector<ColumnValue> row;
    DbResult result = execute_query(conn, text, {{ColumnType::TEXT, kAccessControlAreaLength + 1}}, row, kLookup);
    // A null area is stored as an empty string. On failure the record's area is not touched.
    if (result.ok()) record.control_area = row[0].is_null ? std::string() : row[0].text;
    return result;
}

DbResult lookup_authorization_number(Connection& conn, const std::string& code_head, const std::string& code_tail,
                                     long& number) {
    // Head and tail are joined before quoting, matching the single code column they are compared
    // with.
    std::string code = sql_quote(conn, code_head + code_tail);
    std::string text =
        format("SELECT  DISTINCT ZzsNum   FROM  Korpusdb.Kps405Zzs  WHERE  ZzsTcd = '%s'", code.c_str());
    std::vector<ColumnValue> row;
    DbResult result = execute_query(conn, text, {{ColumnType::LONG, 4}}, row, kLookup);
    // number changes only on success with a non-null value; otherwise the caller's value stays.
    if (result.ok() && !row[0].is_null) number = row[0].number;
    return result;
}

DbResult count_access_bookings(Connection& conn, const std::string& timestamp, long reader,
                               const std::string& sequence_number, long& count) {
    // SQL Server gets the dashed form and the other dialects get the fourteen digits, the same
    // forms insert_access_booking writes.
    std::string when = sql_quote(conn, conn.system == DbSystem::MSSQL ? timestamp_with_dashes(timestamp) : timestamp);
    std::string lfd = sql_quote(conn, sequence_number);
    // Because format is printf-like, each %% in the third text reaches the database as a single %,
    // which is what the date pattern needs.
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COUNT(*) FROM KorpusDb.Kps402Zpk WHERE ZpkUhr = to_date('%s', 'yyyymmddhh24miss') AND "
               "ZpkLes = '%ld' AND ZpkLfd = '%s'",
               when.c_str(), reader, lfd.c_str()),
        format("SELECT COUNT(*) FROM KorpusDb.Kps402Zpk WHERE ZpkUhr = convert(DATETIME, '%s', 120) AND "
               "ZpkLes = '%ld' AND ZpkLfd = '%s'",
               when.c_str(), reader, lfd.c_str()),
        format("SELECT COUNT(*) FROM KorpusDb.Kps402Zpk WHERE ZpkUhr = date_format('%s', '%%Y%%m%%d%%H%%i%%s') AND "
               "ZpkLes = '%ld' AND ZpkLfd = '%s'",
               when.c_str(), reader, lfd.c_str()));
    return execute_count(conn, text, count);
}

DbResult insert_access_booking(Connection& conn, const AccessBookingRecord& record) {
    // Without a database system, the call fails with code -1 before any SQL is built.
    if (conn.system == DbSystem::NONE) return db_failure(-1);
    // SQL Server reads the booking time as yyyy-mm-dd hh:mm:ss, the others as fourteen digits.
    std::string when = sql_quote(
        conn, conn.system == DbSystem::MSSQL ? timestamp_with_dashes(record.timestamp) : record.timestamp);
    // Every text value goes through sql_quote before it is placed between quotes; reader and
    // authorization go in as numbers through %ld.
    std::string trm = sql_quote(conn, record.terminal), d = sql_quote(conn, record.date),
                asw = sql_quote(conn, record.badge), lfd = sql_quote(conn, record.sequence_number),
                zko = sql_quote(conn, record.control_area);
    // Each dialect also stamps the write time with its own current-time function, and ZpkFcd and
    // ZpkMld are always written as NULL.
    std::string text = DIALECT_TEXT(
        conn,
        format("INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,     ZpkFcd, "
               "ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('%s', '%ld',           to_date('%s', 'yyyymmdd'),    "
               "       to_date('%s', 'yyyymmddhh24miss'),          '%s', '%ld',          NULL, NULL,          SYSDATE, "
               "'%s', '%s' )",
               trm.c_str(), record.reader, d.c_str(), when.c_str(), asw.c_str(), record.authorization, lfd.c_str(),
               zko.c_str()),
        format("INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,     ZpkFcd, "
               "ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('%s', '%ld',           convert(DATETIME, '%s', 112), "
               "          convert(DATETIME, '%s', 120),          '%s', '%ld',          NULL, NULL,          "
               "CURRENT_TIMESTAMP, '%s', '%s' )",
               trm.c_str(), record.reader, d.c_str(), when.c_str(), asw.c_str(), record.authorization, lfd.c_str(),
               zko.c_str()),
        format("INSERT INTO KorpusDb.Kps402Zpk    (ZpkTrm, ZpkLes,     ZpkDtm, ZpkUhr,     ZpkAsw, ZpkZus,     ZpkFcd, "
               "ZpkMld,     ZpkDat, ZpkLfd,     ZpkZko)  VALUES ('%s', '%ld',           date_format('%s', "
               "'%%Y%%m%%d'),           date_format('%s', '%%Y%%m%%d%%H%%i%%s'),          '%s', '%ld',          NULL, "
               "NULL,          CURRENT_TIMESTAMP, '%s', '%s' )",
               trm.c_str(), record.reader, d.c_str(), when.c_str(), asw.c_str(), record.authorization, lfd.c_str(),
               zko.c_str()));
    WriteOptions echo;
    echo.echo_failed_text = true;
    return execute_write(conn, text, echo);
}

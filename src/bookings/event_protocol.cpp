/*
 * Writes terminal events into KORPUSDB.O2009BUCHPROT and counts them again. write_event_protocol
 * checks the event's values, builds one INSERT in the connection's dialect, runs it and, once it
 * succeeds, records the timestamp, reader and result in run.last_written. count_event_entries
 * queries those same three columns, so a row recorded there can be counted after a commit whose
 * outcome is unknown.
 */
#include "bookings/event_protocol.h"

#include <vector>

#include "base/date_time_text.h"
#include "db/statement.h"
#include "base/format.h"
#include "base/transfer_log.h"

bool write_event_protocol(Run& run, Connection& conn, const std::string& terminal, long reader,
                         const std::string& badge, const std::string& date, const std::string& time,
                         const std::string& function_code, long result, const std::string& variant) {
    // Every refusal, whether from the checks below or from the database, becomes one transfer-log
    // line: the event's eight values in order, then the message.
    auto log_refusal = [&](const std::string& message) {
        transfer_log_write(run.log, format("%s, %ld, %s, %s, %s, %s, %ld, %s", terminal.c_str(), reader, badge.c_str(),
                                       date.c_str(), time.c_str(), function_code.c_str(), result, message.c_str()));
    };
    // The checks run in this order and only the first failing one is logged; a bad date together
    // with a 25-character badge logs the date message alone.
    const char* refusal = nullptr;
    if (!is_booking_date(date))
        refusal = "Ereignisdatum ungueltig (JJJJMMTT erwartet)!";
    else if (!is_booking_time(time))
        refusal = "Ereigniszeit ungueltig (HHMMSS erwartet)!";
    else if (badge.size() > kEventBadgeLength)
        refusal = "Ausweisnummer zu lang (max. 20 Zeichen)!";
    else if (function_code.size() > kEventFunctionCodeLength)
        refusal = "Meldungsart zu lang (max. 20 Zeichen)!";
    if (refusal) {
        log_refusal(refusal);
        return false;
    }
    // This comes after the value checks, so a bad event is still logged when the connection has no
    // dialect; with no dialect a good event returns false without a log line.
    if (conn.system == DbSystem::NONE) return false;

    // Both date columns get the line's own date and time; the row has no processing time.
    std::string when = sql_quote(conn, timestamp_with_dashes(date + time.substr(0, 6)));
    // Each text value goes through sql_quote before format puts it between quotes, while reader
    // and result are numbers and go in through %ld.
    std::string trm = sql_quote(conn, terminal), asw = sql_quote(conn, badge), fcd = sql_quote(conn, function_code),
                var = sql_quote(conn, variant);
    // DIALECT_TEXT picks one of three texts by the connection's dialect, and each writes the same
    // eight columns with the same timestamp twice. Each doubled %% leaves format as a single %,
    // which the date_format pattern needs.
    std::string text = DIALECT_TEXT(
        conn,
        format("INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE, BPRFCD,     BPRERG, "
               "BPRVAR)  VALUES ('%s', %ld, '%s',           to_date('%s', 'yyyy-mm-dd HH24:mi:ss'),           "
               "to_date('%s', 'yyyy-mm-dd HH24:mi:ss'),           '%s', %ld, '%s' )",
               trm.c_str(), reader, asw.c_str(), when.c_str(), when.c_str(), fcd.c_str(), result, var.c_str()),
        format("INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE, BPRFCD,     BPRERG, "
               "BPRVAR)  VALUES ('%s', %ld, '%s',           convert(DATETIME, '%s', 120),           "
               "convert(DATETIME, '%s', 120),           '%s', %ld, '%s' )",
               trm.c_str(), reader, asw.c_str(), when.c_str(), when.c_str(), fcd.c_str(), result, var.c_str()),
        format("INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE, BPRFCD,     BPRERG, "
               "BPRVAR)  VALUES ('%s', %ld, '%s',           date_format('%s', '%%Y-%%m-%%d %%H:%%i:%%s'),           "
               "date_format('%s', '%%Y-%%m-%%d %%H:%%i:%%s'),           '%s', %ld, '%s' )",
               trm.c_str(), reader, asw.c_str(), when.c_str(), when.c_str(), fcd.c_str(), result, var.c_str()));
    const DbResult written = execute_write(conn, text);
    if (written.ok())
        run.last_written = WrittenRow{
            "event", {timestamp_with_dashes(date + time.substr(0, 6)), format("%ld", reader), format("%ld", result)}};
    // Only a failure that the database blames on the values is logged here, and the caller learns
    // of every failure only from the false return.
    if (!written.ok() && is_data_exception(written.diag, conn.system)) {
        const std::string message = write_failure_message(written.diag, conn.system, "Ereignis", written.code);
        log_refusal(message);
        if (run.options.verbose)
            console_write(format("%s\n   Terminal     : %s\n   Leser        : %ld\n   AusweisNr    : %s\n   Datum        : "
                                 "%s\n   Uhrzeit      : %s\n   Meldungsart  : %s\n   Ergebnis     : %ld\n\n",
                                 message.c_str(), terminal.c_str(), reader, badge.c_str(), date.c_str(), time.c_str(),
                                 function_code.c_str(), result));
    }
    return written.ok();
}

// Only BPRDAT, BPRZLS and BPRERG are compared, not BPRDTE or the text columns, so events of one
// reader with the same second and result are counted together.
DbResult count_event_entries(Connection& conn, const std::string& event_time, long reader, long result, long& count) {
    std::string when = sql_quote(conn, event_time);
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT WHERE BPRDAT = to_date('%s', 'yyyy-mm-dd HH24:mi:ss') AND "
               "BPRZLS = %ld AND BPRERG = %ld",
               when.c_str(), reader, result),
        format("SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT WHERE BPRDAT = convert(DATETIME, '%s', 120) AND "
               "BPRZLS = %ld AND BPRERG = %ld",
               when.c_str(), reader, result),
        format("SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT WHERE BPRDAT = date_format('%s', '%%Y-%%m-%%d "
               "%%H:%%i:%%s') AND BPRZLS = %ld AND BPRERG = %ld",
               when.c_str(), reader, result));
    return execute_count(conn, text, count);
}

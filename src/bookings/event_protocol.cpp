#include "bookings/event_protocol.h"

#include <vector>

#include "base/date_time_text.h"
#include "db/statement.h"
#include "db/statement_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

bool write_event_protocol(Run& run, Connection& conn, const std::string& terminal, long reader,
                         const std::string& badge, const std::string& date, const std::string& time,
                         const std::string& function_code, long result, const std::string& variant) {
    auto log_refusal = [&](const std::string& message) {
        transfer_log_write(run.log, format("%s, %ld, %s, %s, %s, %s, %ld, %s", terminal.c_str(), reader, badge.c_str(),
                                       date.c_str(), time.c_str(), function_code.c_str(), result, message.c_str()));
    };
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
    if (conn.system == DbSystem::NONE) return false;

    // Both date columns get the line's own date and time; the row has no processing time.
    const std::string moment = timestamp_with_dashes(date + time.substr(0, 6));
    const SqlValue when = sql_value(moment);
    const SqlValue trm = sql_value(terminal), asw = sql_value(badge), fcd = sql_value(function_code),
                   var = sql_value(variant);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE,"
                       " BPRFCD,     BPRERG, BPRVAR)  VALUES ('", trm, "', ", reader, ", '", asw,
                       "',           to_date('", when, "', 'yyyy-mm-dd HH24:mi:ss'),           to_date('", when,
                       "', 'yyyy-mm-dd HH24:mi:ss'),           '", fcd, "', ", result, ", '", var, "' )"),
        statement_text(conn, "INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE,"
                       " BPRFCD,     BPRERG, BPRVAR)  VALUES ('", trm, "', ", reader, ", '", asw,
                       "',           convert(DATETIME, '", when, "', 120),           convert(DATETIME, '", when,
                       "', 120),           '", fcd, "', ", result, ", '", var, "' )"),
        statement_text(conn, "INSERT INTO KORPUSDB.O2009BUCHPROT    (BPRTRM, BPRZLS, BPRAWV,     BPRDAT, BPRDTE,"
                       " BPRFCD,     BPRERG, BPRVAR)  VALUES ('", trm, "', ", reader, ", '", asw,
                       "',           date_format('", when, "', '%Y-%m-%d %H:%i:%s'),           date_format('", when,
                       "', '%Y-%m-%d %H:%i:%s'),           '", fcd, "', ", result, ", '", var, "' )"));
    const DbResult written = execute_write(conn, text);
    if (written.ok()) {
        LastWritten& w = run.last_written;
        w.kind = WrittenKind::EVENT;
        w.moment = moment;
        w.number = reader;
        w.result = result;
    }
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

DbResult count_event_entries(Connection& conn, const std::string& event_time, long reader, long result, long& count) {
    const SqlValue when = sql_value(event_time);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT WHERE BPRDAT = to_date('", when,
                       "', 'yyyy-mm-dd HH24:mi:ss') AND BPRZLS = ", reader, " AND BPRERG = ", result),
        statement_text(conn, "SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT WHERE BPRDAT = convert(DATETIME, '", when,
                       "', 120) AND BPRZLS = ", reader, " AND BPRERG = ", result),
        statement_text(conn, "SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT WHERE BPRDAT = date_format('", when,
                       "', '%Y-%m-%d %H:%i:%s') AND BPRZLS = ", reader, " AND BPRERG = ", result));
    return execute_count(conn, text, count);
}

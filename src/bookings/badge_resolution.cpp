#include "bookings/badge_resolution.h"

#include <vector>

#include "db/lookup_cache.h"
#include "db/statement.h"
#include "db/statement_text.h"
#include "base/format.h"
#include "base/transfer_log.h"

DbResult resolve_badge(Connection& conn, LookupCache& lookups, const std::string& badge, const std::string& date,
                       TimeBookingRecord& record) {
    if (conn.system == DbSystem::NONE) return db_failure(-1);
    const SqlValue b = sql_value(badge), d = sql_value(date);
    std::string text = DIALECT_TEXT(
        conn,
        statement_text(conn, "SELECT  DISTINCT AswPnr, MndSch, AswNam   FROM  KORPUSDB.KPS301ASW, KORPUSDB.KPS112MND"
                       "  WHERE  AswNum = '", b, "'    AND  AswLiz = MndLiz    AND  AswMnd = MndNum    AND ("
                       " (to_char(ASWGVO,'yyyymmdd') <= '", d, "' AND AswGbi IS NULL)       OR"
                       " (to_char(ASWGBI,'yyyymmdd') >= '", d, "' AND AswGvo IS NULL)       OR"
                       " (to_char(ASWGVO,'yyyymmdd') <= '", d, "' AND           to_char(ASWGBI,'yyyymmdd') >= '", d,
                       "'))"),
        statement_text(conn, "SELECT  DISTINCT AswPnr, MndSch, AswNam   FROM  KORPUSDB.KPS301ASW, KORPUSDB.KPS112MND"
                       "  WHERE  AswNum = '", b, "'    AND  AswLiz = MndLiz    AND  AswMnd = MndNum    AND ("
                       " (convert(char(8), AswGvo, 112) <= '", d, "' AND AswGbi IS NULL)       OR (convert(char(8),"
                       " AswGbi, 112) >= '", d, "' AND AswGvo IS NULL)       OR (convert(char(8), AswGvo, 112) <= '",
                       d, "' AND           convert(char(8), AswGbi, 112) >= '", d, "'))"),
        statement_text(conn, "SELECT  DISTINCT AswPnr, MndSch, AswNam   FROM  KORPUSDB.KPS301ASW, KORPUSDB.KPS112MND"
                       "  WHERE  AswNum = '", b, "'    AND  AswLiz = MndLiz    AND  AswMnd = MndNum    AND ("
                       " (date_format(AswGvo, '%Y%m%d') <= '", d, "' AND AswGbi IS NULL)       OR"
                       " (date_format(AswGbi, '%Y%m%d') >= '", d, "' AND AswGvo IS NULL)       OR"
                       " (date_format(AswGvo, '%Y%m%d') <= '", d, "' AND           date_format(AswGbi, '%Y%m%d') >="
                       " '", d, "'))"));
    // The holder's name (AswNam) is selected as ever but needed by no booking: it is not read.
    std::vector<ColumnValue> row;
    DbResult result = execute_lookup(conn, lookups, text, {{ColumnType::TEXT, 9}, {ColumnType::TEXT, 21}}, row);
    if (!result.ok()) return result;
    // A NULL column leaves that field of the caller's record as it was.
    if (!row[0].is_null) record.personnel_number = row[0].text;
    if (!row[1].is_null) record.schema = row[1].text;
    return result;
}

bool resolve_booking_badge(Run& run, Connection& conn, const FieldList& fields, TimeBookingRecord& record) {
    record = TimeBookingRecord{};
    const DbResult result =
        resolve_badge(conn, run.lookups, fields.field(Field::BADGE), fields.field(Field::DATE), record);
    // A schema that is no plain name is never placed into a statement: the badge counts as
    // unresolved.
    bool resolved = (result.ok() && is_valid_schema_name(record.schema));
    if (!resolved) {
        const char* message = "Schema/Personalnr. nicht gefunden :";
        transfer_log_write(
            run.log, format("%s, %s, %s", fields.field(Field::BADGE).c_str(), fields.field(Field::DATE).c_str(), message));
        if (run.options.verbose)
            console_write(format("%s\n  Ausweis   : %s\n   Datum    : %s\n   Uhrzeit  : %s\n   Terminal : %s\n\n",
                                 message, fields.field(Field::BADGE).c_str(), fields.field(Field::DATE).c_str(),
                                 fields.field(Field::TIME).c_str(), fields.field(Field::TERMINAL).c_str()));
        return false;
    }
    return true;
}

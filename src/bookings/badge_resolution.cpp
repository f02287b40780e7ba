/*
 * Finds, for a badge number and a booking date, the person who held the badge that day (personnel
 * number, client schema, name), and wraps that lookup in the check every booking handler runs
 * first. resolve_badge builds one query text per SQL dialect, fetches one row through
 * execute_query and copies only non-NULL columns. resolve_booking_badge clears the caller's
 * record, calls resolve_badge, then rejects a schema that is_valid_schema_name refuses; every
 * failure writes one log line, and a console block with verbose.
 */
#include "bookings/badge_resolution.h"

#include <vector>

#include "db/statement.h"
#include "base/format.h"
#include "base/transfer_log.h"

// A badge row qualifies when its from-date AswGvo is on or before date and AswGbi is NULL, or its
// until-date AswGbi is on or after date and AswGvo is NULL, or date lies between both. A row with
// both NULL matches no branch. The dates are compared as yyyymmdd text, which orders like the
// dates themselves because the width is fixed.
DbResult resolve_badge(Connection& conn, const std::string& badge, const std::string& date, TimeBookingRecord& record,
                       std::string& name) {
    // With no known dialect, -1 is returned before any text is built.
    if (conn.system == DbSystem::NONE) return db_failure(-1);
    // Both values are quoted once and then placed into the text, the date four times.
    std::string b = sql_quote(conn, badge), d = sql_quote(conn, date);
    std::string text = DIALECT_TEXT(
        conn,
        format("SELECT  DISTINCT AswPnr, MndSch, AswNam   FROM  KORPUSDB.KPS301ASW, KORPUSDB.KPS112MND  WHERE  AswNum "
               "= '%s'    AND  AswLiz = MndLiz    AND  AswMnd = MndNum    AND ( (to_char(ASWGVO,'yyyymmdd') <= '%s' AND "
               "AswGbi IS NULL)       OR (to_char(ASWGBI,'yyyymmdd') >= '%s' AND AswGvo IS NULL)       OR "
               "(to_char(ASWGVO,'yyyymmdd') <= '%s' AND           to_char(ASWGBI,'yyyymmdd') >= '%s'))",
               b.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str()),
        format("SELECT  DISTINCT AswPnr, MndSch, AswNam   FROM  KORPUSDB.KPS301ASW, KORPUSDB.KPS112MND  WHERE  AswNum "
               "= '%s'    AND  AswLiz = MndLiz    AND  AswMnd = MndNum    AND ( (convert(char(8), AswGvo, 112) <= '%s' "
               "AND AswGbi IS NULL)       OR (convert(char(8), AswGbi, 112) >= '%s' AND AswGvo IS NULL)       OR "
               "(convert(char(8), AswGvo, 112) <= '%s' AND           convert(char(8), AswGbi, 112) >= '%s'))",
               b.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str()),
        format("SELECT  DISTINCT AswPnr, MndSch, AswNam   FROM  KORPUSDB.KPS301ASW, KORPUSDB.KPS112MND  WHERE  AswNum "
               "= '%s'    AND  AswLiz = MndLiz    AND  AswMnd = MndNum    AND ( (date_format(AswGvo, '%%Y%%m%%d') <= "
               "'%s' AND AswGbi IS NULL)       OR (date_format(AswGbi, '%%Y%%m%%d') >= '%s' AND AswGvo IS NULL)       "
               "OR (date_format(AswGvo, '%%Y%%m%%d') <= '%s' AND           date_format(AswGbi, '%%Y%%m%%d') >= '%s'))",
               b.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str()));
    std::vector<ColumnValue> row;
    // The three columns are read as text in the order of the SELECT list: AswPnr, MndSch, AswNam.
    DbResult result =
        execute_query(conn, text, {{ColumnType::TEXT, 9}, {ColumnType::TEXT, 21}, {ColumnType::TEXT, 51}}, row, kLookup);
    // Any result but ROW is passed on untouched, so record and name keep what the caller passed
    // in.
    if (!result.ok()) return result;
    // A NULL column leaves that field of the caller's record as it was.
    if (!row[0].is_null) record.personnel_number = row[0].text;
    if (!row[1].is_null) record.schema = row[1].text;
    if (!row[2].is_null) name = row[2].text;
    return result;
}

bool resolve_booking_badge(Run& run, Connection& conn, const FieldList& fields, TimeBookingRecord& record) {
    // Cleared first, so nothing from an earlier line survives into this booking, and a NULL column
    // leaves the default value.
    record = TimeBookingRecord{};
    std::string name;   // the badge holder's name: read with the badge, not needed by any booking
    const DbResult result = resolve_badge(conn, fields.field(Field::BADGE), fields.field(Field::DATE), record, name);
    // A schema that is no plain name is never placed into a statement: the badge counts as
    // unresolved.
    bool resolved = (result.ok() && is_valid_schema_name(record.schema));
    // A failed lookup and a rejected schema give the same report: the log line holds badge, date
    // and message, and the console block also shows time and terminal.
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

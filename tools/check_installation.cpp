#include "tools/check_installation.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "db/statement.h"
#include "tools/check_privileges.h"
#include "tools/check_statement.h"

namespace {

// Which schema a checked table lives in.
enum class SchemaKind {
    SYSTEM,   // KORPUSDB, named in the table entry itself
    CLIENT,   // every client schema: the configured one and those KORPUSDB.KPS112MND lists
};

// One table that the program's statements read or write, with every column they name there.
// Names are spelt as in the statements; where these spell one table in two letter cases, the
// spelling of the write is used (the letter-case setting is checked on its own).
struct CheckedTable {
    SchemaKind kind;
    const char* table;     // SYSTEM: schema and table ("KORPUSDB.KPS301ASW"); CLIENT: the table alone
    const char* columns;   // the column list of the probing SELECT
};

const CheckedTable kCheckedTables[] = {
    // src/bookings/badge_resolution.cpp, resolve_badge: the badge and its client.
    {SchemaKind::SYSTEM, "KORPUSDB.KPS301ASW", "AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd"},
    {SchemaKind::SYSTEM, "KORPUSDB.KPS112MND", "MndLiz, MndNum, MndSch"},
    // src/bookings/access_booking.cpp: lookup_control_area, lookup_authorization_number,
    // count_access_bookings and insert_access_booking.
    {SchemaKind::SYSTEM, "KORPUSDB.Kps401Zls", "ZlsTrm, ZlsLes, ZlsZko"},
    {SchemaKind::SYSTEM, "Korpusdb.Kps405Zzs", "ZzsTcd, ZzsNum"},
    {SchemaKind::SYSTEM, "KorpusDb.Kps402Zpk",
     "ZpkTrm, ZpkLes, ZpkDtm, ZpkUhr, ZpkAsw, ZpkZus, ZpkFcd, ZpkMld, ZpkDat, ZpkLfd, ZpkZko"},
    // src/bookings/event_protocol.cpp: the event insert and count_event_entries.
    {SchemaKind::SYSTEM, "KORPUSDB.O2009BUCHPROT", "BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRDTE, BPRFCD, BPRERG, BPRVAR"},
    // src/run/dispatcher.cpp: read_module_version and set_request_job_flag.
    {SchemaKind::SYSTEM, "KORPUSDB.KPS110LIZ", "LIZPRD, LIZVER"},
    {SchemaKind::SYSTEM, "KORPUSDB.KPS500JOB", "JOBDA1, JOBKE2, JOBPRM"},
    // src/bookings/time_booking_record.cpp, read_time_recording_flag.
    {SchemaKind::CLIENT, "Kps310Bsv", "BsvPnr, BsvGvo, BsvGbi, BsvHrx"},
    // time_booking_record.cpp, lookup_function_code; src/bookings/day_message.cpp,
    // read_message_priority and read_day_message_priority.
    {SchemaKind::CLIENT, "Kps131Fcd", "FcdNum, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu"},
    // time_booking_record.cpp, translate_function_code.
    {SchemaKind::CLIENT, "Kps131FcdUeb", "FcdOld, FcdNew"},
    // time_booking_record.cpp, read_cost_centre_assignment.
    {SchemaKind::CLIENT, "Kps311Zuo", "ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst"},
    // time_booking_record.cpp, next_target_day.
    {SchemaKind::CLIENT, "Kps329Ztg", "ZtgPnr, ZtgVon, ZtgAzt"},
    {SchemaKind::CLIENT, "Kps140Azv", "AzvNum, AzvSol"},
    // time_booking_record.cpp: insert_time_booking (KPS321BCH), time_booking_exists and
    // count_time_bookings; day_message.cpp: delete_time_booking and cancel_time_booking
    // (Kps321Bch). BchZpk is looked at on its own (kOptionalColumn).
    {SchemaKind::CLIENT, "KPS321BCH", "BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchTxt, BchSta, BchDat, BchErf, BchTrm, BchKst"},
    // day_message.cpp: read_day_message_priority and update_day_record.
    {SchemaKind::CLIENT, "Kps327Tag", "TagPnr, TagTag, TagTgb"},
    // src/bookings/request_booking.cpp: count_requests and insert_request.
    {SchemaKind::CLIENT, "KPS382BVF", "BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1, BvfGen, BvfKey, BvfDat, BvfErf, BvfBem"},
};

// The column that the booking insert and the cancellation write when it is there and leave out
// when it is not (execute_fallback_pair): its absence is no problem.
const char* const kOptionalTable = "KPS321BCH";
const char* const kOptionalColumn = "BchZpk";

// Most client schemas listed; a list that does not end by then is cut there.
constexpr size_t kMaxListedSchemas = 1000;

// MYSQL: the server must find tables whatever the letter case of their names, since the
// statements spell one table in several ways (KPS321BCH and Kps321Bch, KORPUSDB and KorpusDb).
void check_mysql_letter_case(Connection& conn, CheckReport& report) {
    std::vector<ColumnValue> row;
    const CheckAnswer answer =
        check_query(conn, report, format("SELECT @@lower_case_table_names"), {{ColumnType::TEXT, 16}}, row);
    if (!answer.result.ok()) {
        if (!report.connection_lost)
            report_problem(report, format("the server setting lower_case_table_names could not be read: %s",
                                          answer.result.status == DbStatus::NO_ROW
                                              ? "no row"
                                              : diagnostic_text(answer.diag).c_str()));
        return;
    }
    if (row[0].text == "1") {
        report_ok(report, "the server runs with lower_case_table_names=1: table names are found in any letter case");
        return;
    }
    report_problem(report, format("the server runs with lower_case_table_names=%s: the statements spell the same table "
                                 "in different letter cases (KPS321BCH and Kps321Bch), so the booking insert fails "
                                 "and every run stops with 94. Mend: run the server with lower_case_table_names=1 "
                                 "(chosen when its data directory is created: dump the databases, create the data "
                                 "directory again with the setting, load the dump)",
                                 row[0].text.c_str()));
}

// MSSQL: the database must compare names and texts without regard to letter case. The check
// compares two literals rather than looking for "_CI_" in the collation's name: literals,
// table names and column names of the database all compare under its default collation, and
// the comparison itself is what the statements meet (a binary collation has no "_CS_" in its
// name, for one). The collation's name is read along to name it in the problem.
void check_mssql_letter_case(Connection& conn, CheckReport& report) {
    std::vector<ColumnValue> row;
    const CheckAnswer answer =
        check_query(conn, report,
                    format("SELECT CASE WHEN 'a' = 'A' THEN 1 ELSE 0 END, "
                           "CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), 'Collation'))"),
                    {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 129}}, row);
    if (!answer.result.ok() || row[0].is_null) {
        if (!report.connection_lost)
            report_problem(report, format("the database's collation could not be read: %s",
                                          answer.result.status != DbStatus::FAILED
                                              ? "no answer"
                                              : diagnostic_text(answer.diag).c_str()));
        return;
    }
    const std::string collation = row[1].is_null ? std::string("(unknown)") : row[1].text;
    if (row[0].number == 1) {
        report_ok(report, format("the database's collation %s is case-insensitive: names are found in any letter case",
                         collation.c_str()));
        return;
    }
    report_problem(report, format("the database's collation %s is case-sensitive: the statements spell the same table "
                                 "and column in different letter cases (KPS321BCH and Kps321Bch, ZUOGVO and ZuoGvo), "
                                 "so the booking insert fails and every run stops with 94. Mend: give the database a "
                                 "case-insensitive collation (ALTER DATABASE ... COLLATE Latin1_General_CI_AS)",
                                 collation.c_str()));
}

// The table's name without its schema ("KORPUSDB.KPS500JOB" -> "KPS500JOB").
std::string bare_name(const std::string& table) {
    const size_t dot = table.find('.');
    return dot == std::string::npos ? table : table.substr(dot + 1);
}

// Where an installer finds a table's definition, for the mend of a missing one.
std::string table_source(const Connection& conn, SchemaKind kind) {
    const char* dialect = conn.system == DbSystem::ORACLE ? "oracle" : conn.system == DbSystem::MSSQL ? "mssql" : "mysql";
    return format("sql/%s/%s (installed under share/quillrun/sql/)", dialect,
                  kind == SchemaKind::SYSTEM ? "korpusdb.sql" : "client.sql");
}

// One table: a SELECT of its columns that finds no row. When that fails, a SELECT of a
// constant tells a missing or unreadable table from missing columns, and each column alone
// names the missing ones. qualified is schema.table as placed into the statements. Returns
// true when the table exists and can be read (all its columns or not).
bool check_table(Connection& conn, CheckReport& report, const CheckedTable& table, const std::string& qualified) {
    std::vector<ColumnValue> row;
    const std::string all_columns = format("SELECT %s FROM %s WHERE 1=0", table.columns, qualified.c_str());
    const CheckAnswer whole = check_query(conn, report, all_columns, {}, row);
    if (whole.result.status == DbStatus::NO_ROW) {
        report_ok(report, format("%s: table and its %zu columns readable", qualified.c_str(),
                                 column_names(table.columns).size()));
        return true;
    }
    if (report.connection_lost) return false;
    const CheckAnswer bare =
        check_query(conn, report, format("SELECT 1 FROM %s WHERE 1=0", qualified.c_str()), {}, row);
    if (bare.result.status != DbStatus::NO_ROW) {
        if (report.connection_lost) return false;
        const std::string needed = privileges_needed(bare_name(table.table));
        report_problem(report, format("%s cannot be read: %s. Mend: create the table as in %s, or grant the login "
                                      "%s on it%s",
                                      qualified.c_str(), diagnostic_text(bare.diag).c_str(),
                                      table_source(conn, table.kind).c_str(), needed.c_str(),
                                      needed == "SELECT" ? "" : " (what a run does there)"));
        return false;
    }
    std::string missing;
    std::string first_failure;
    for (const std::string& column : column_names(table.columns)) {
        const CheckAnswer alone = check_query(
            conn, report, format("SELECT %s FROM %s WHERE 1=0", column.c_str(), qualified.c_str()), {}, row);
        if (alone.result.status == DbStatus::NO_ROW) continue;
        if (report.connection_lost) return false;
        if (first_failure.empty()) first_failure = diagnostic_text(alone.diag);
        missing += (missing.empty() ? "" : ", ") + column;
    }
    if (missing.empty()) {
        // Each column reads alone but not all together: report what the whole SELECT said.
        report_problem(report, format("%s: its columns %s cannot be read together: %s", qualified.c_str(),
                                      table.columns, diagnostic_text(whole.diag).c_str()));
        return true;
    }
    report_problem(report, format("%s: column(s) %s missing or not readable: %s. Mend: add them as in %s, or grant the "
                                  "login SELECT on them",
                                  qualified.c_str(), missing.c_str(), first_failure.c_str(),
                                  table_source(conn, table.kind).c_str()));
    return true;
}

// The client schemas to check: the configured one, then those the installation lists in
// KORPUSDB.KPS112MND.MndSch, the column from which the badge lookup takes a person's schema.
// The statement layer delivers one row per query, so the list is walked with MIN: each query
// asks for the least name after the one before. A listed name that is no schema name quillrun
// accepts is reported as a problem (badges of that client are never resolved) and not used.
std::vector<std::string> client_schemas(Connection& conn, CheckReport& report, const std::string& configured) {
    std::vector<std::string> schemas;
    if (!configured.empty()) schemas.push_back(configured);
    std::vector<std::string> listed;
    std::string previous;
    bool complete = false;
    while (listed.size() < kMaxListedSchemas) {
        std::vector<ColumnValue> row;
        // Oracle reads '' as NULL, so the first query has no condition at all.
        const std::string text =
            listed.empty() ? format("SELECT MIN(MndSch) FROM KORPUSDB.KPS112MND")
                           : format("SELECT MIN(MndSch) FROM KORPUSDB.KPS112MND WHERE MndSch > '%s'",
                                    sql_quote(conn, previous).c_str());
        const CheckAnswer answer = check_query(conn, report, text, {{ColumnType::TEXT, 129}}, row);
        if (answer.result.status == DbStatus::NO_ROW || (answer.result.ok() && row[0].is_null)) {
            complete = true;
            break;
        }
        if (!answer.result.ok()) {
            if (!report.connection_lost)
                report_problem(report, format("the client schemas could not be listed from KORPUSDB.KPS112MND: %s. "
                                              "Only the configured schema is checked",
                                              diagnostic_text(answer.diag).c_str()));
            break;
        }
        // A driver that answers the same name again would never end the walk.
        if (std::find(listed.begin(), listed.end(), row[0].text) != listed.end()) {
            complete = true;
            break;
        }
        listed.push_back(row[0].text);
        previous = row[0].text;
    }
    if (!complete && listed.size() >= kMaxListedSchemas)
        report_info(report, format("KORPUSDB.KPS112MND lists more than %zu client schemas; the first %zu are checked",
                           kMaxListedSchemas, kMaxListedSchemas));
    for (const std::string& name : listed) {
        if (!is_valid_schema_name(name)) {
            report_problem(report, format("KORPUSDB.KPS112MND lists the client schema '%s', which is not a schema name "
                                         "(a letter followed by letters, digits, '_', '$' or '#', at most %zu "
                                         "characters): badges of that client are never resolved. Mend: correct MndSch",
                                         name.c_str(), kMaxSchemaLength));
            continue;
        }
        bool known = false;
        for (const std::string& schema : schemas) known = known || strcasecmp(schema.c_str(), name.c_str()) == 0;
        if (!known) schemas.push_back(name);
    }
    return schemas;
}

}  // namespace

void check_installation(Connection& conn, CheckReport& report) {
    if (conn.system == DbSystem::MYSQL) check_mysql_letter_case(conn, report);
    if (conn.system == DbSystem::MSSQL) check_mssql_letter_case(conn, report);

    const PrivilegeSession session = read_privilege_session(conn, report);

    for (const CheckedTable& table : kCheckedTables) {
        if (table.kind != SchemaKind::SYSTEM || !check_table(conn, report, table, table.table)) continue;
        const std::string spelt = table.table;
        check_table_privileges(conn, report, session, spelt.substr(0, spelt.find('.')), bare_name(spelt), false);
    }
    const std::vector<std::string> schemas = client_schemas(conn, report, conn.configured_schema);
    if (schemas.empty())
        report_problem(report, "no client schema to check: SCHEMA is empty and KORPUSDB.KPS112MND lists none. "
                              "Mend: set SCHEMA with quillrun-config set FILE SCHEMA");
    for (const std::string& schema : schemas) {
        // The schema is a plain name (checked when read), placed bare as the handlers place it.
        for (const CheckedTable& table : kCheckedTables) {
            if (table.kind != SchemaKind::CLIENT) continue;
            const std::string qualified = format("%s.%s", schema.c_str(), table.table);
            if (!check_table(conn, report, table, qualified)) continue;
            bool has_optional = false;
            if (std::strcmp(table.table, kOptionalTable) == 0) {
                std::vector<ColumnValue> row;
                has_optional = check_query(conn, report,
                                           format("SELECT %s FROM %s WHERE 1=0", kOptionalColumn, qualified.c_str()),
                                           {}, row)
                                   .result.status == DbStatus::NO_ROW;
                if (has_optional)
                    report_info(report, format("%s has the optional column %s: bookings record their local time of "
                                               "writing",
                                               qualified.c_str(), kOptionalColumn));
                else if (!report.connection_lost)
                    report_info(report, format("%s has no column %s (optional): bookings are written without it",
                                               qualified.c_str(), kOptionalColumn));
            }
            check_table_privileges(conn, report, session, schema, table.table, has_optional);
        }
    }
}

// The one database connection of a run: ODBC handles, dialect, the dialect's result
// codes, the schema the configuration names and the failure that lost the connection or its
// transaction, if one did. A Connection owns its handles: it is neither copied nor moved, a lost
// connection is made again in the same one, and when it goes out of scope it disconnects, frees
// its handles and wipes the password it kept. The diagnostic of a failed statement travels in
// the statement's result (db/statement.h), not in the connection.
#pragma once

#include <string>

enum class DbSystem { NONE, ORACLE, MSSQL, MYSQL };

// The first diagnostic record of a failed ODBC call; all empty / 0 when there is none.
struct SqlDiag {
    std::string sql_state;
    std::string message;   // cut to 999 bytes
    long native_error = 0;
};

// What a failed call did beyond failing itself.
enum class Fault {
    NONE,                     // an ordinary failure: the connection and its transaction stand
    CONNECTION_LOST,          // the connection is gone, and the open transaction with it
    TRANSACTION_ROLLED_BACK,  // deadlock or lock-wait timeout: the open transaction is (to be) taken back
};

// The values a connection was made with, kept so that a lost connection can be made again.
struct ConnectionValues {
    std::string user;
    std::string password;     // wiped when the connection is released or destroyed
    std::string data_source;
    std::string db_system;
};

// True when diag tells of a value the database refuses (SQLSTATE class 22, data exception,
// or 23, integrity constraint): the line that carried the value can never be written, so it
// is refused and the run goes on. Drivers that report some of these errors under another
// state (the general HY000, or 01000) are also recognised by the dialect's native codes: the
// Oracle driver for its date-conversion errors (ORA-01800 to 01899), ORA-01400, 01401, 01407,
// 01438, 01722, 12899 and the constraint errors ORA-00001 and 02290 to 02299; MariaDB for 1048,
// 1062, 1264, 1265, 1292, 1366, 1406 and 1411; SQL Server for 241, 242, 245, 515, 547, 2601,
// 2627, 2628, 8115, 8152.
bool is_data_exception(const SqlDiag& diag, DbSystem system);

// The diagnostic as a refused line shows it: "SQLCode: <native>, SQLState: <state>, <message>".
std::string refusal_detail(const SqlDiag& diag);

// A failure that lost the connection or its transaction: which, and the driver's record of it.
struct ConnectionFault {
    Fault fault = Fault::NONE;
    SqlDiag diag;
};

struct Connection {
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();   // release_connection

    // The driver manager's environment and connection handles (SQLHENV, SQLHDBC: void* in every
    // ODBC header), null while there is none. Kept as void* so that the layers above db/ do not
    // see the ODBC headers, which on Windows bring all of <windows.h> with them.
    void* env = nullptr;
    void* dbc = nullptr;
    std::string dialect_name;            // DB_SYSTEM as configured, shown in messages
    DbSystem system = DbSystem::NONE;
    static constexpr int not_found_code = 100;  // code of a query that delivered no row
    int invalid_column_code = 0;         // 904 ORACLE, 207 MSSQL, -1 MYSQL
    std::string configured_schema;       // SCHEMA less its last character; no booking statement reads
                                         // it: each is given the schema of the badge's client
    std::string sql_text;                // the text of the last statement formatted
    ConnectionValues values;             // as last connected with
    // Kept by the db layer alone: goes up whenever a connection is made (again) and whenever the
    // open transaction is taken back, so that what was read before (LookupCache) can tell that
    // it was read in an earlier connection or transaction.
    long generation = 0;
    // Kept by the db layer alone: the first failure that lost the connection or the open
    // transaction since that was last dealt with. While it is set, no statement is sent: anything
    // sent would land outside the transaction it belongs to. Read it with pending_fault; only what
    // deals with it clears it (reconnect_database; rollback_transaction once the transaction is
    // taken back).
    ConnectionFault pending;
};

// The failure that lost conn's connection or transaction and has not been dealt with yet;
// Fault::NONE when there is none.
inline const ConnectionFault& pending_fault(const Connection& conn) { return conn.pending; }

// The log message of a row that could not be written, what naming its kind ("Zeitbuchung"):
// "<what> abgewiesen, die Datenbank nimmt die Werte nicht an! <refusal_detail>" when diag is a
// data exception (is_data_exception), else "<what> konnte nicht geschrieben werden! SQLCode:
// <code>". For the kinds whose failed write has always been reported with the second text alone
// (access booking, cost-centre change, request) the handlers use write_failed_message.
std::string write_failure_message(const SqlDiag& diag, DbSystem system, const char* what, int code);

// "<what> konnte nicht geschrieben werden! SQLCode: <code>", whatever the failure was.
std::string write_failed_message(const char* what, int code);

// The dialects a connection may speak: the DB_SYSTEM value that names each, and the native code
// with which it fails a statement that names an unknown column (a missing optional column).
struct Dialect {
    const char* name;          // as DB_SYSTEM gives it, upper case
    DbSystem system;
    int invalid_column_code;
};
inline constexpr Dialect kDialects[] = {
    {"ORACLE", DbSystem::ORACLE, 904},
    {"MSSQL", DbSystem::MSSQL, 207},
    {"MYSQL", DbSystem::MYSQL, -1},
};

// The dialect that db_system names exactly, or nullptr.
const Dialect* find_dialect(const std::string& db_system);

// Gives conn the dialect's values (system, invalid_column_code, dialect_name); connects nothing.
void use_dialect(Connection& conn, const Dialect& dialect);

// Connection values longest accepted, in characters.
constexpr size_t kMaxLoginLength = 23;
constexpr size_t kMaxSchemaValueLength = 21;
constexpr size_t kMaxSchemaLength = 20;

// Reads LOGIN, PASS, DB_SYSTEM, DATABASE and SCHEMA from config_file, sets the configured
// schema (SCHEMA without its last character) and connects. Returns 0 when the
// connection stands; otherwise prints the failure block and returns -1. When the file yields
// none of the five values, the block is preceded by one line naming the file and why. No
// value that holds the password is ever printed.
int open_database(Connection& conn, const std::string& config_file);
// The same, with the driver's diagnostic of a failed connection in diag (empty otherwise).
int open_database(Connection& conn, const std::string& config_file, SqlDiag& diag);
// The same, with one line (German, no password in it) of why no connection was made in cause:
// the configuration file that yields nothing, the driver's refusal, a SCHEMA or DB_SYSTEM that
// is none; empty on success.
int open_database(Connection& conn, const std::string& config_file, SqlDiag& diag, std::string& cause);

// Selects the dialect from db_system, replaces an earlier connection and connects.
// Returns 0 on success (success with information included), -1 on any failure, after
// printing "DBSystem: ..." or "Connect Error: ..." where that applies.
int connect_database(Connection& conn, const std::string& user, const std::string& password,
                     const std::string& data_source, const std::string& db_system);
// The same, with the driver's diagnostic of a failed connection in diag (empty otherwise).
int connect_database(Connection& conn, const std::string& user, const std::string& password,
                     const std::string& data_source, const std::string& db_system, SqlDiag& diag);

// Connects again with conn.values after the connection was lost: releases the old handles,
// sets the login time-out (seconds) and connects, printing nothing. Returns true on success (the
// pending fault is cleared); false otherwise, with the driver's diagnostic in diag.
bool reconnect_database(Connection& conn, long login_timeout_seconds, SqlDiag& diag);

// value as it may be shown: the mask "*******" when it holds password (not empty), else value.
std::string shown_value(const std::string& value, const std::string& password);

// text with every occurrence of password (not empty) replaced by the mask "*******".
std::string without_password(const std::string& text, const std::string& password);

// Disconnects, frees the handles and wipes the kept password; a released Connection holds
// no handle and may connect again. The destructor calls it; tests that connect more than once
// with one Connection call it themselves. No result: nothing can be done about a handle that
// will not let go.
void release_connection(Connection& conn);

// Whether a failed call with diag lost the connection or the transaction, by the SQL state
// (class 08 and 40003: connection; class 40: transaction) and the dialect's native codes of a
// dropped connection (MYSQL 2006, 2013, 2055; ORACLE 28, 3113, 3114, 3135, 12537, 12570,
// 12571; MSSQL 233, 10053, 10054) and of a deadlock or lock-wait time-out (MYSQL 1213, 1205; MSSQL 1205; ORACLE 60).
// Fault::NONE for every other failure.
Fault fault_of(DbSystem system, const SqlDiag& diag);

// Records the fault of a failure with diag as conn's pending fault, unless one is pending
// already. Returns the fault of this failure (Fault::NONE for an ordinary one).
Fault note_failure(Connection& conn, const SqlDiag& diag);

// True when name may be placed into a statement or a command: a letter followed by
// letters, digits, '_', '$' or '#', at most 20 characters.
bool is_valid_schema_name(const std::string& name);

// The value escaped for a quoted literal of the connection's dialect: single quotes
// doubled, and under MYSQL backslashes doubled as well. Ordinary values stay unchanged.
std::string sql_quote(const Connection& conn, const std::string& value);

// The same, written to at, which has room for twice the value's length (every character may be
// doubled); returns the position after it. The statement texts are assembled so
// (db/statement_text.h).
char* write_sql_quoted(const Connection& conn, char* at, const std::string& value);

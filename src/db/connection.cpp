#include "db/connection.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "config/config_file.h"
#include "db/odbc_call.h"
#include "base/format.h"
#include "base/wipe.h"

// Connection holds its handles as void*, what the ODBC headers make of them.
static_assert(std::is_same<SQLHENV, void*>::value && std::is_same<SQLHDBC, void*>::value,
              "ODBC handles are void*");

namespace {

// The mask shown in place of the password, and of any value that holds it.
const char* const kPasswordMask = "*******";

}  // namespace

std::string shown_value(const std::string& value, const std::string& password) {
    if (!password.empty() && value.find(password) != std::string::npos) return kPasswordMask;
    return value;
}

std::string without_password(const std::string& text, const std::string& password) {
    if (password.empty()) return text;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, from)) {
        out.append(text, from, at - from);
        out += kPasswordMask;
        from = at + password.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

bool is_data_exception(const SqlDiag& diag, DbSystem system) {
    if (diag.sql_state.size() == 5 && diag.sql_state[0] == '2' && (diag.sql_state[1] == '2' || diag.sql_state[1] == '3'))
        return true;
    const long code = diag.native_error;
    switch (system) {
        case DbSystem::ORACLE:
            return (code >= 1800 && code <= 1899) || code == 1400 || code == 1401 || code == 1407 || code == 1438 ||
                   code == 1722 || code == 12899 || code == 1 || (code >= 2290 && code <= 2299);
        case DbSystem::MYSQL:
            return code == 1048 || code == 1062 || code == 1264 || code == 1265 || code == 1292 || code == 1366 ||
                   code == 1406 || code == 1411;
        case DbSystem::MSSQL:
            return code == 241 || code == 242 || code == 245 || code == 515 || code == 547 || code == 2601 ||
                   code == 2627 || code == 2628 || code == 8115 || code == 8152;
        case DbSystem::NONE:
            return false;
    }
    return false;
}

std::string refusal_detail(const SqlDiag& diag) {
    return format("SQLCode: %ld, SQLState: %s, %s", diag.native_error, diag.sql_state.c_str(), diag.message.c_str());
}

std::string write_failure_message(const SqlDiag& diag, DbSystem system, const char* what, int code) {
    if (is_data_exception(diag, system))
        return format("%s abgewiesen, die Datenbank nimmt die Werte nicht an! %s", what, refusal_detail(diag).c_str());
    return write_failed_message(what, code);
}

std::string write_failed_message(const char* what, int code) {
    return format("%s konnte nicht geschrieben werden! SQLCode: %ld", what, static_cast<long>(code));
}

namespace {

// Closes and frees the handles, leaving the values for a reconnect. The diagnostics of these
// calls are read and dropped: a handle that will not let go is nothing a caller can act on.
void release_handles(Connection& conn) {
    SqlDiag release_diag;
    if (conn.dbc != SQL_NULL_HDBC) {
        odbc_checked(SQLDisconnect(conn.dbc), SQL_HANDLE_DBC, conn.dbc, release_diag);
        odbc_checked(SQLFreeHandle(SQL_HANDLE_DBC, conn.dbc), SQL_HANDLE_DBC, conn.dbc, release_diag);
        conn.dbc = SQL_NULL_HDBC;
    }
    if (conn.env != SQL_NULL_HENV) {
        odbc_checked(SQLFreeHandle(SQL_HANDLE_ENV, conn.env), SQL_HANDLE_ENV, conn.env, release_diag);
        conn.env = SQL_NULL_HENV;
    }
}

// Allocates the handles and connects with conn.values. login_timeout_seconds > 0 bounds how long
// the driver may try. Returns the SQLConnect result, or SQL_ERROR when a handle could not be had;
// on SQL_ERROR after SQLConnect, diag holds the driver's record. Any result but success (with or
// without information) is a failure: a driver manager that cannot be loaded (Windows' ODBC32 on a
// host without one) answers the environment allocation with SQL_INVALID_HANDLE, not SQL_ERROR.
SQLRETURN connect_with_values(Connection& conn, long login_timeout_seconds, SqlDiag& diag) {
    release_handles(conn);
    ++conn.generation;
    diag = SqlDiag{};
    // A failed environment allocation has no handle to read a diagnostic from.
    if (!SQL_SUCCEEDED(odbc_checked(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &conn.env), SQL_HANDLE_ENV,
                                    SQL_NULL_HANDLE, diag))) {
        conn.env = SQL_NULL_HENV;
        return SQL_ERROR;
    }
    odbc_checked(SQLSetEnvAttr(conn.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                               SQL_IS_INTEGER),
                 SQL_HANDLE_ENV, conn.env, diag);
    if (!SQL_SUCCEEDED(
            odbc_checked(SQLAllocHandle(SQL_HANDLE_DBC, conn.env, &conn.dbc), SQL_HANDLE_ENV, conn.env, diag))) {
        conn.dbc = SQL_NULL_HDBC;
        return SQL_ERROR;
    }
    if (login_timeout_seconds > 0)
        odbc_checked(SQLSetConnectAttr(conn.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds)),
                                       SQL_IS_UINTEGER),
                     SQL_HANDLE_DBC, conn.dbc, diag);
    // The driver manager takes non-const buffers; hand it copies so the kept values stay.
    std::string dsn = conn.values.data_source, uid = conn.values.user, pwd = conn.values.password;
    // A failed connect is no lost connection: it is reported as such, not recorded as a pending fault.
    SQLRETURN rc = odbc_checked(SQLConnect(conn.dbc, reinterpret_cast<SQLCHAR*>(&dsn[0]), SQL_NTS,
                                           reinterpret_cast<SQLCHAR*>(&uid[0]), SQL_NTS,
                                           reinterpret_cast<SQLCHAR*>(&pwd[0]), SQL_NTS),
                                SQL_HANDLE_DBC, conn.dbc, diag);
    wipe(pwd);
    if (!SQL_SUCCEEDED(rc)) {
        // A driver's message may quote the user name, which a damaged file can make the password.
        diag.message = without_password(diag.message, conn.values.password);
        return SQL_ERROR;
    }
    return rc;
}

bool one_of(long code, std::initializer_list<long> codes) {
    for (long c : codes)
        if (code == c) return true;
    return false;
}

}  // namespace

void release_connection(Connection& conn) {
    release_handles(conn);
    wipe(conn.values.password);
}

Connection::~Connection() { release_connection(*this); }

bool reconnect_database(Connection& conn, long login_timeout_seconds, SqlDiag& diag) {
    if (connect_with_values(conn, login_timeout_seconds, diag) == SQL_ERROR) return false;
    conn.pending = ConnectionFault{};
    return true;
}

Fault fault_of(DbSystem system, const SqlDiag& diag) {
    const std::string& state = diag.sql_state;
    const long native = diag.native_error;
    if (state.compare(0, 2, "08") == 0 || state == "40003") return Fault::CONNECTION_LOST;
    switch (system) {
        case DbSystem::MYSQL:
            if (one_of(native, {2006, 2013, 2055})) return Fault::CONNECTION_LOST;
            if (one_of(native, {1213, 1205})) return Fault::TRANSACTION_ROLLED_BACK;
            break;
        case DbSystem::ORACLE:
            if (one_of(native, {28, 3113, 3114, 3135, 12537, 12570, 12571})) return Fault::CONNECTION_LOST;
            if (native == 60) return Fault::TRANSACTION_ROLLED_BACK;
            break;
        case DbSystem::MSSQL:
            if (one_of(native, {233, 10053, 10054})) return Fault::CONNECTION_LOST;
            if (native == 1205) return Fault::TRANSACTION_ROLLED_BACK;
            break;
        case DbSystem::NONE:
            break;
    }
    if (state.compare(0, 2, "40") == 0) return Fault::TRANSACTION_ROLLED_BACK;
    return Fault::NONE;
}

Fault note_failure(Connection& conn, const SqlDiag& diag) {
    const Fault fault = fault_of(conn.system, diag);
    if (fault != Fault::NONE && conn.pending.fault == Fault::NONE) conn.pending = ConnectionFault{fault, diag};
    return fault;
}

SQLRETURN fetch_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, SqlDiag& diag) {
    diag = SqlDiag{};
    SQLCHAR state[256] = {0};
    SQLCHAR message[1000] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, 1, state, &native, message, sizeof message, &length);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        state[sizeof state - 1] = 0;
        message[sizeof message - 1] = 0;
        diag.sql_state = reinterpret_cast<const char*>(state);
        diag.message = reinterpret_cast<const char*>(message);
        diag.native_error = native;
    }
    return rc;
}

bool is_valid_schema_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxSchemaLength) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '_' || c == '$' || c == '#')) return false;
    }
    return true;
}

std::string sql_quote(const Connection& conn, const std::string& value) {
    std::string out(2 * value.size(), '\0');
    out.resize(static_cast<size_t>(write_sql_quoted(conn, &out[0], value) - out.data()));
    return out;
}

namespace {

// True when text holds a single quote or a backslash; eight bytes at a time.
bool holds_quote_or_backslash(const char* text, size_t size) {
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const uint64_t quotes = ones * static_cast<unsigned char>('\''), backslashes = ones * static_cast<unsigned char>('\\');
    for (; size >= 8; text += 8, size -= 8) {
        uint64_t word;
        std::memcpy(&word, text, 8);
        // A byte of the word equal to the character leaves a zero byte in word ^ character.
        const uint64_t q = word ^ quotes, b = word ^ backslashes;
        if ((((q - ones) & ~q) | ((b - ones) & ~b)) & highs) return true;
    }
    for (; size > 0; ++text, --size)
        if (*text == '\'' || *text == '\\') return true;
    return false;
}

}  // namespace

char* write_sql_quoted(const Connection& conn, char* at, const std::string& value) {
    // Most values hold neither a quote nor a backslash: they go in whole.
    const char* p = value.data();
    const char* const end = p + value.size();
    if (!holds_quote_or_backslash(p, value.size())) {
        std::memcpy(at, p, value.size());
        return at + value.size();
    }
    const bool double_backslash = conn.system == DbSystem::MYSQL;
    for (; p != end; ++p) {
        *at++ = *p;
        if (*p == '\'' || (*p == '\\' && double_backslash)) *at++ = *p;
    }
    return at;
}

const Dialect* find_dialect(const std::string& db_system) {
    for (const Dialect& dialect : kDialects)
        if (db_system == dialect.name) return &dialect;
    return nullptr;
}

void use_dialect(Connection& conn, const Dialect& dialect) {
    conn.system = dialect.system;
    conn.invalid_column_code = dialect.invalid_column_code;
    conn.dialect_name = dialect.name;
}

int connect_database(Connection& conn, const std::string& user, const std::string& password,
                     const std::string& data_source, const std::string& db_system) {
    SqlDiag diag;
    return connect_database(conn, user, password, data_source, db_system, diag);
}

int connect_database(Connection& conn, const std::string& user, const std::string& password,
                     const std::string& data_source, const std::string& db_system, SqlDiag& diag) {
    diag = SqlDiag{};
    const Dialect* dialect = find_dialect(db_system);
    if (!dialect) {
        console_write(format("DBSystem: %s\n", shown_value(db_system, password).c_str()));
        return -1;
    }
    use_dialect(conn, *dialect);

    conn.values = ConnectionValues{user, password, data_source, db_system};
    conn.pending = ConnectionFault{};
    if (connect_with_values(conn, 0, diag) != SQL_ERROR) return 0;
    if (conn.dbc == SQL_NULL_HDBC) return -1;   // no handle: nothing to report
    console_write(format("Connect Error: SQLCode: %ld sqlState: %s Msg: %s\n", diag.native_error,
                         diag.sql_state.c_str(), diag.message.c_str()));
    return -1;
}

int open_database(Connection& conn, const std::string& config_file) {
    SqlDiag diag;
    return open_database(conn, config_file, diag);
}

int open_database(Connection& conn, const std::string& config_file, SqlDiag& diag) {
    std::string cause;
    return open_database(conn, config_file, diag, cause);
}

int open_database(Connection& conn, const std::string& config_file, SqlDiag& diag, std::string& cause) {
    diag = SqlDiag{};
    cause.clear();
    std::string user = read_config_value("", "LOGIN", 0, config_file);
    std::string password = read_config_value("", "PASS", 0, config_file);
    std::string dialect = read_config_value("", "DB_SYSTEM", 0, config_file);
    std::string data_source = read_config_value("", "DATABASE", 0, config_file);
    std::string schema_value = read_config_value("", "SCHEMA", 0, config_file);

    // A file that yields nothing is named, with the reason, before any other failure text.
    if (user.empty() && password.empty() && dialect.empty() && data_source.empty() && schema_value.empty()) {
        std::string problem = config_file_problem(config_file);
        if (problem.empty()) problem = "enth\xE4lt keinen lesbaren Wert";
        cause = format("Konfigurationsdatei %s: %s", config_file.c_str(), problem.c_str());
        console_write(cause + "\n");
    }

    conn.configured_schema.clear();
    int result;
    if (schema_value.size() > kMaxSchemaValueLength) {
        // Too long to be a schema name: refuse the start rather than cut the name.
        conn.configured_schema = schema_value;
        result = -1;
    } else {
        if (!schema_value.empty()) conn.configured_schema = schema_value.substr(0, schema_value.size() - 1);
        if (!conn.configured_schema.empty() && !is_valid_schema_name(conn.configured_schema))
            result = -1;
        else
            result = connect_database(conn, user, password, data_source, dialect, diag);
    }
    if (result == 0) {
        wipe(password);
        return 0;
    }
    // A damaged file can answer any lookup with the password's record: no value that holds
    // the password is shown.
    const std::string shown_schema =
        shown_value(schema_value, password) == schema_value ? conn.configured_schema : kPasswordMask;
    if (!cause.empty()) {
        // the configuration file named above
    } else if (!diag.sql_state.empty() || !diag.message.empty()) {
        cause = format("Connect Error: SQLCode: %ld sqlState: %s Msg: %s", diag.native_error, diag.sql_state.c_str(),
                       diag.message.c_str());
    } else if (schema_value.size() > kMaxSchemaValueLength ||
               (!conn.configured_schema.empty() && !is_valid_schema_name(conn.configured_schema))) {
        cause = format("SCHEMA %s ist kein Schemaname", shown_schema.c_str());
    } else if (!find_dialect(dialect)) {
        cause = format("DB_SYSTEM %s ist keiner von ORACLE, MSSQL, MYSQL", shown_value(dialect, password).c_str());
    } else {
        cause = "keine ODBC-Umgebung zu erhalten";
    }
    console_write(format("Datenbankverbindung fehlgeschlagen, Fehler: %d\nUser: %s\nPwd:  ******* \nDatabase: %s\n"
                         "Schema: %s \nDbSystem: %s \n",
                         result, shown_value(user, password).c_str(), shown_value(data_source, password).c_str(),
                         shown_schema.c_str(), shown_value(dialect, password).c_str()));
    wipe(password);
    return result;
}

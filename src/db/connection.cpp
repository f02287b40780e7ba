#include "db/connection.h"

#include <cctype>
#include <cstring>

#include "config/config_file.h"
#include "db/odbc_call.h"
#include "run/format.h"

namespace {

// Overwrites a secret in place before its memory is given back.
void wipe(std::string& secret) {
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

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

void release_connection(Connection& conn) {
    if (conn.dbc != SQL_NULL_HDBC) {
        SQLDisconnect(conn.dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, conn.dbc);
        conn.dbc = SQL_NULL_HDBC;
    }
    if (conn.env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, conn.env);
        conn.env = SQL_NULL_HENV;
    }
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
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
        out += c;
        if (c == '\'' || (c == '\\' && conn.system == DbSystem::MYSQL)) out += c;
    }
    return out;
}

int set_current_schema(Connection& conn, const std::string& schema) {
    conn.current_schema = schema.substr(0, kMaxSchemaLength);
    return 0;
}

int connect_database(Connection& conn, const std::string& user, const std::string& password,
                     const std::string& data_source, const std::string& db_system) {
    if (db_system == "ORACLE") {
        conn.system = DbSystem::ORACLE;
        conn.invalid_column_code = 904;
    } else if (db_system == "MSSQL") {
        conn.system = DbSystem::MSSQL;
        conn.invalid_column_code = 207;
    } else if (db_system == "MYSQL") {
        conn.system = DbSystem::MYSQL;
        conn.invalid_column_code = -1;
    } else {
        console_write(format("DBSystem: %s\n", shown_value(db_system, password).c_str()));
        return -1;
    }
    conn.not_found_code = 100;
    conn.dialect_name = db_system;

    release_connection(conn);
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &conn.env) == SQL_ERROR) {
        conn.env = SQL_NULL_HENV;
        return -1;
    }
    odbc_checked(SQLSetEnvAttr(conn.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                               SQL_IS_INTEGER),
                 SQL_HANDLE_ENV, conn.env, conn.diag);
    if (odbc_checked(SQLAllocHandle(SQL_HANDLE_DBC, conn.env, &conn.dbc), SQL_HANDLE_ENV, conn.env, conn.diag) ==
        SQL_ERROR) {
        conn.dbc = SQL_NULL_HDBC;
        return -1;
    }
    // The driver manager takes non-const buffers; hand it copies so the caller's texts stay.
    std::string dsn = data_source, uid = user, pwd = password;
    SQLRETURN rc = SQLConnect(conn.dbc, reinterpret_cast<SQLCHAR*>(&dsn[0]), SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(&uid[0]), SQL_NTS, reinterpret_cast<SQLCHAR*>(&pwd[0]),
                              SQL_NTS);
    wipe(pwd);
    if (rc != SQL_ERROR) return 0;
    fetch_diagnostics(SQL_HANDLE_DBC, conn.dbc, conn.diag);
    // A driver's message may quote the user name, which a damaged file can make the password.
    conn.diag.message = without_password(conn.diag.message, password);
    console_write(format("Connect Error: SQLCode: %ld sqlState: %s Msg: %s\n", conn.diag.native_error,
                         conn.diag.sql_state.c_str(), conn.diag.message.c_str()));
    return -1;
}

int open_database(Connection& conn, const std::string& config_file) {
    std::string user = read_config_value("", "LOGIN", 0, config_file);
    std::string password = read_config_value("", "PASS", 0, config_file);
    std::string dialect = read_config_value("", "DB_SYSTEM", 0, config_file);
    std::string data_source = read_config_value("", "DATABASE", 0, config_file);
    std::string schema_value = read_config_value("", "SCHEMA", 0, config_file);

    // A file that yields nothing is named, with the reason, before any other failure text.
    if (user.empty() && password.empty() && dialect.empty() && data_source.empty() && schema_value.empty()) {
        std::string problem = config_file_problem(config_file);
        if (problem.empty()) problem = "enth\xE4lt keinen lesbaren Wert";
        console_write(format("Konfigurationsdatei %s: %s\n", config_file.c_str(), problem.c_str()));
    }

    conn.current_schema.clear();
    int result;
    if (schema_value.size() > kMaxSchemaValueLength) {
        // Too long to be a schema name: refuse the start rather than cut the name.
        conn.current_schema = schema_value;
        result = -1;
    } else {
        if (!schema_value.empty()) conn.current_schema = schema_value.substr(0, schema_value.size() - 1);
        if (!conn.current_schema.empty() && !is_valid_schema_name(conn.current_schema))
            result = -1;
        else
            result = connect_database(conn, user, password, data_source, dialect);
    }
    if (result == 0) {
        wipe(password);
        return 0;
    }
    // A damaged file can answer any lookup with the password's record: no value that holds
    // the password is shown.
    const std::string shown_schema =
        shown_value(schema_value, password) == schema_value ? conn.current_schema : kPasswordMask;
    console_write(format("Datenbankverbindung fehlgeschlagen, Fehler: %d\nUser: %s\nPwd:  ******* \nDatabase: %s\n"
                         "Schema: %s \nDbSystem: %s \n",
                         result, shown_value(user, password).c_str(), shown_value(data_source, password).c_str(),
                         shown_schema.c_str(), shown_value(dialect, password).c_str()));
    wipe(password);
    return result;
}

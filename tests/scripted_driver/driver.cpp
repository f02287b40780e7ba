// The ODBC entry points of the scripted driver, loaded by the driver manager in place of a
// database client. Each handle is a plain struct owned by the driver from its allocation
// to its release; a connection holds the script read when it connected and owns the
// statements allocated on it until it disconnects. The one state beyond the handles is the
// count of script lines used in the whole process, kept until the process ends.
// The entry points never call each other: inside a process that links the driver manager
// their names resolve to the manager's functions, not to these.
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "record_format.h"
#include "script.h"

using scripted::Action;
using scripted::DiagRecord;
using scripted::Outcome;

namespace {

// Marks a live handle of each kind, so a stray pointer is refused instead of followed.
enum class Kind : unsigned { ENV = 0x51454e56, DBC = 0x51444243, STMT = 0x51535453 };

struct Dbc;
struct Stmt;

struct Env {
    Kind kind = Kind::ENV;
    std::vector<DiagRecord> diags;
    SQLINTEGER odbc_version = SQL_OV_ODBC3;
    std::vector<Dbc*> connections;   // allocated on it, for a commit or rollback of them all
};

// A connection is lost when a scripted "lose" hits it: it stays open for the driver manager,
// but nothing reaches the server any more until it is disconnected.
enum class Link { CLOSED, LIVE, LOST };

struct Dbc {
    Kind kind = Kind::DBC;
    std::vector<DiagRecord> diags;
    Env* env = nullptr;
    Link link = Link::CLOSED;
    bool autocommit = true;          // SQL_ATTR_AUTOCOMMIT; kept across reconnections
    DiagRecord loss;                 // LOST: the record of the call that lost the connection
    std::string data_source;
    std::string log_path;            // where records go while open; empty records nothing
    scripted::Script script;
    std::vector<Stmt*> statements;   // allocated and not freed; SQLDisconnect frees them
};

// One column bound with SQLBindCol.
struct Binding {
    SQLSMALLINT c_type;
    SQLPOINTER target;
    SQLLEN room;          // buffer length in bytes, used for text
    SQLLEN* indicator;    // may be null
};

struct Stmt {
    Kind kind = Kind::STMT;
    std::vector<DiagRecord> diags;
    Dbc* dbc = nullptr;
    std::map<SQLUSMALLINT, Binding> bindings;
    bool has_result = false;   // a cursor is open on the scripted rows
    bool on_row = false;       // the last fetch delivered a row (action.rows[next_row - 1])
    Action action;             // of the last execution
    size_t next_row = 0;       // index into action.rows of the next fetch
    SQLLEN row_count = 0;
};

Env* as_env(SQLHANDLE h) {
    auto* e = static_cast<Env*>(h);
    return (e != nullptr && e->kind == Kind::ENV) ? e : nullptr;
}
Dbc* as_dbc(SQLHANDLE h) {
    auto* d = static_cast<Dbc*>(h);
    return (d != nullptr && d->kind == Kind::DBC) ? d : nullptr;
}
Stmt* as_stmt(SQLHANDLE h) {
    auto* s = static_cast<Stmt*>(h);
    return (s != nullptr && s->kind == Kind::STMT) ? s : nullptr;
}

// Each release frees a handle and unmarks it first, so a second release is refused.
// Returns SQL_SUCCESS, or SQL_INVALID_HANDLE for a null one.
SQLRETURN release_stmt(Stmt* s) {
    if (s == nullptr) return SQL_INVALID_HANDLE;
    std::vector<Stmt*>& owned = s->dbc->statements;
    owned.erase(std::remove(owned.begin(), owned.end(), s), owned.end());
    s->kind = Kind{};
    delete s;
    return SQL_SUCCESS;
}

// Frees the statements left on a connection, as a disconnection does: the driver manager
// forgets its statement handles then without freeing them in the driver.
void release_statements(Dbc& d) {
    while (!d.statements.empty()) release_stmt(d.statements.back());
}

SQLRETURN release_dbc(Dbc* d) {
    if (d == nullptr) return SQL_INVALID_HANDLE;
    release_statements(*d);
    if (d->env != nullptr) {
        std::vector<Dbc*>& owned = d->env->connections;
        owned.erase(std::remove(owned.begin(), owned.end(), d), owned.end());
    }
    d->kind = Kind{};
    delete d;
    return SQL_SUCCESS;
}

SQLRETURN release_env(Env* e) {
    if (e == nullptr) return SQL_INVALID_HANDLE;
    for (Dbc* d : e->connections) d->env = nullptr;
    e->kind = Kind{};
    delete e;
    return SQL_SUCCESS;
}

// The uses of script lines counted for the whole process ("times N total", the connect
// line). The library is linked with -z nodelete, so the counts outlive the driver manager
// unloading it when the last connection of the process goes.
scripted::UseRegistry& process_uses() {
    static scripted::UseRegistry registry;
    return registry;
}

// The diagnostic records of a handle of the given type; null for an invalid handle.
std::vector<DiagRecord>* diags_of(SQLSMALLINT type, SQLHANDLE h) {
    switch (type) {
        case SQL_HANDLE_ENV: return as_env(h) ? &as_env(h)->diags : nullptr;
        case SQL_HANDLE_DBC: return as_dbc(h) ? &as_dbc(h)->diags : nullptr;
        case SQL_HANDLE_STMT: return as_stmt(h) ? &as_stmt(h)->diags : nullptr;
        default: return nullptr;
    }
}

// Replaces the handle's records by one and returns rc, for one-line error returns.
SQLRETURN fail(std::vector<DiagRecord>& diags, const char* state, const char* message, SQLRETURN rc = SQL_ERROR) {
    diags.assign(1, DiagRecord{state, 0, message});
    return rc;
}

// A text argument given with its length or as SQL_NTS.
std::string text_arg(const SQLCHAR* text, SQLINTEGER length) {
    if (text == nullptr) return {};
    const char* chars = reinterpret_cast<const char*>(text);
    return length == SQL_NTS ? std::string(chars) : std::string(chars, static_cast<size_t>(std::max(length, 0)));
}

// Copies text into a caller's buffer of room bytes, cut and terminated, and reports the
// full length. Returns true when it was cut.
bool copy_out(const std::string& text, SQLCHAR* buffer, SQLLEN room, SQLLEN* length) {
    if (length != nullptr) *length = static_cast<SQLLEN>(text.size());
    if (buffer == nullptr || room <= 0) return !text.empty();
    size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n < text.size();
}

// The record file for a call on the connection: the one named when it connected while it
// is open, otherwise the one named now (attributes set before connecting arrive then).
std::string record_path(const Dbc& d) {
    if (d.link != Link::CLOSED) return d.log_path;
    const char* path = std::getenv("QUILLRUN_SCRIPT_LOG");
    return path != nullptr ? path : "";
}

// Marks the connection lost; later calls on it fail as after a dropped server connection.
void lose_connection(Dbc& d, const DiagRecord& loss) {
    d.link = Link::LOST;
    d.loss = loss;
}

// Appends one record line to the log with a single write, so that a record is complete
// on disk as soon as the call returns, and records of several processes do not mix.
void append_record(const std::string& log_path, const std::string& line) {
    if (log_path.empty()) return;
    int fd = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string record = line + "\n";
    ssize_t written = write(fd, record.data(), record.size());
    (void)written;
    close(fd);
}

// A SELECT, after leading blanks, in any letter case.
bool is_query(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text.size() - start < 6) return false;
    return strncasecmp(text.c_str() + start, "SELECT", 6) == 0;
}

void close_cursor(Stmt& s) {
    s.has_result = false;
    s.on_row = false;
    s.action = Action{};
    s.next_row = 0;
}

// Writes one value into a bound column. Returns true when a text was cut to its room.
bool deliver(const scripted::Value& value, const Binding& b) {
    if (!value) {
        if (b.indicator != nullptr) *b.indicator = SQL_NULL_DATA;
        return false;
    }
    switch (b.c_type) {
        case SQL_C_CHAR:
            return copy_out(*value, static_cast<SQLCHAR*>(b.target), b.room, b.indicator);
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            *static_cast<SQLSMALLINT*>(b.target) = static_cast<SQLSMALLINT>(std::strtol(value->c_str(), nullptr, 10));
            if (b.indicator != nullptr) *b.indicator = sizeof(SQLSMALLINT);
            return false;
        default:   // SQL_C_LONG, SQL_C_SLONG
            *static_cast<SQLINTEGER*>(b.target) = static_cast<SQLINTEGER>(std::strtol(value->c_str(), nullptr, 10));
            if (b.indicator != nullptr) *b.indicator = sizeof(SQLINTEGER);
            return false;
    }
}

}  // namespace

// ---- handles ----------------------------------------------------------------------------

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    if (output == nullptr) return SQL_ERROR;
    *output = SQL_NULL_HANDLE;
    switch (type) {
        case SQL_HANDLE_ENV:
            *output = new Env;
            return SQL_SUCCESS;
        case SQL_HANDLE_DBC: {
            Env* e = as_env(input);
            if (e == nullptr) return SQL_INVALID_HANDLE;
            auto* d = new Dbc;
            d->env = e;
            e->connections.push_back(d);
            *output = d;
            return SQL_SUCCESS;
        }
        case SQL_HANDLE_STMT: {
            Dbc* d = as_dbc(input);
            if (d == nullptr) return SQL_INVALID_HANDLE;
            d->diags.clear();
            if (d->link == Link::CLOSED) return fail(d->diags, "08003", "Connection not open");
            if (d->link == Link::LOST) return fail(d->diags, "08003", "Scripted connection not open");
            if (scripted::next_allocation_fails(d->script)) return fail(d->diags, "HY001", "Scripted allocation failure");
            auto* s = new Stmt;
            s->dbc = d;
            d->statements.push_back(s);
            *output = s;
            return SQL_SUCCESS;
        }
        default:
            return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
        case SQL_HANDLE_ENV: return release_env(as_env(handle));
        case SQL_HANDLE_DBC: return release_dbc(as_dbc(handle));
        case SQL_HANDLE_STMT: return release_stmt(as_stmt(handle));
        default: return SQL_ERROR;
    }
}

// ---- environment and connection -----------------------------------------------------------

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    Env* e = as_env(env);
    if (e == nullptr) return SQL_INVALID_HANDLE;
    e->diags.clear();
    if (attribute == SQL_ATTR_ODBC_VERSION) e->odbc_version = static_cast<SQLINTEGER>(reinterpret_cast<SQLLEN>(value));
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                SQLINTEGER* length) {
    Env* e = as_env(env);
    if (e == nullptr) return SQL_INVALID_HANDLE;
    e->diags.clear();
    SQLINTEGER result = 0;
    if (attribute == SQL_ATTR_ODBC_VERSION) result = e->odbc_version;
    else if (attribute == SQL_ATTR_OUTPUT_NTS) result = SQL_TRUE;
    if (value != nullptr) *static_cast<SQLINTEGER*>(value) = result;
    if (length != nullptr) *length = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
}

// Records the attempt (data source and user, never the password), reads the script and
// answers as its connect line says. A connection made after a lost one is live.
SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* data_source, SQLSMALLINT data_source_length, SQLCHAR* user,
                             SQLSMALLINT user_length, SQLCHAR* password, SQLSMALLINT password_length) {
    Dbc* d = as_dbc(dbc);
    if (d == nullptr) return SQL_INVALID_HANDLE;
    d->diags.clear();
    if (d->link != Link::CLOSED) return fail(d->diags, "08002", "Connection name in use");
    d->data_source = text_arg(data_source, data_source_length);
    const char* log_path = std::getenv("QUILLRUN_SCRIPT_LOG");
    d->log_path = log_path != nullptr ? log_path : "";
    append_record(d->log_path, "connect\t" + scripted::escape_text(d->data_source) + "\t" +
                                   scripted::escape_text(text_arg(user, user_length)));

    d->script = scripted::Script{};
    std::string error;
    if (!scripted::load_script(std::getenv("QUILLRUN_SCRIPT_FILE"), process_uses(), d->script, error)) {
        d->diags.assign(1, DiagRecord{"HY000", 0, "Scripted driver: " + error});
        return SQL_ERROR;
    }
    switch (scripted::next_connect(d->script)) {
        case scripted::ConnectOutcome::ERROR:
            d->diags.assign(1, d->script.connect_diag);
            return SQL_ERROR;
        case scripted::ConnectOutcome::INFO:
            d->diags.assign(1, d->script.connect_diag);
            d->link = Link::LIVE;
            return SQL_SUCCESS_WITH_INFO;
        case scripted::ConnectOutcome::OK:
            break;
    }
    d->link = Link::LIVE;
    return SQL_SUCCESS;
}

// Records the call and closes the connection, lost or not, with the statements left on it.
SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    Dbc* d = as_dbc(dbc);
    if (d == nullptr) return SQL_INVALID_HANDLE;
    d->diags.clear();
    append_record(record_path(*d), "disconnect");
    if (d->link == Link::CLOSED) return fail(d->diags, "08003", "Connection not open");
    release_statements(*d);
    d->link = Link::CLOSED;
    return SQL_SUCCESS;
}

// Records SQL_ATTR_AUTOCOMMIT, the only attribute kept; others are accepted and ignored.
// On a lost connection a change of autocommit cannot reach the server and fails.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    Dbc* d = as_dbc(dbc);
    if (d == nullptr) return SQL_INVALID_HANDLE;
    d->diags.clear();
    if (attribute != SQL_ATTR_AUTOCOMMIT) return SQL_SUCCESS;
    auto mode = static_cast<SQLULEN>(reinterpret_cast<SQLLEN>(value));
    if (mode != SQL_AUTOCOMMIT_ON && mode != SQL_AUTOCOMMIT_OFF) {
        return fail(d->diags, "HY024", "Invalid attribute value");
    }
    append_record(record_path(*d), mode == SQL_AUTOCOMMIT_ON ? "autocommit\ton" : "autocommit\toff");
    if (d->link == Link::LOST) {
        d->diags.assign(1, DiagRecord{"08S01", 2006, "Scripted server has gone away"});
        return SQL_ERROR;
    }
    d->autocommit = mode == SQL_AUTOCOMMIT_ON;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                    SQLINTEGER* length) {
    Dbc* d = as_dbc(dbc);
    if (d == nullptr) return SQL_INVALID_HANDLE;
    d->diags.clear();
    SQLUINTEGER result = 0;
    if (attribute == SQL_ATTR_AUTOCOMMIT) result = d->autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    else if (attribute == SQL_ATTR_CONNECTION_DEAD) result = d->link == Link::LIVE ? SQL_CD_FALSE : SQL_CD_TRUE;
    if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = result;
    if (length != nullptr) *length = sizeof(SQLUINTEGER);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT info_type, SQLPOINTER value, SQLSMALLINT buffer_length,
                             SQLSMALLINT* length) {
    Dbc* d = as_dbc(dbc);
    if (d == nullptr) return SQL_INVALID_HANDLE;
    d->diags.clear();
    std::string text;
    switch (info_type) {
        case SQL_CURSOR_COMMIT_BEHAVIOR:     // asked by the driver manager on SQLEndTran
        case SQL_CURSOR_ROLLBACK_BEHAVIOR:
            if (value != nullptr) *static_cast<SQLUSMALLINT*>(value) = SQL_CB_PRESERVE;
            if (length != nullptr) *length = sizeof(SQLUSMALLINT);
            return SQL_SUCCESS;
        case SQL_DRIVER_ODBC_VER: text = "03.00"; break;
        case SQL_DRIVER_NAME: text = "libquillrun_scripted_driver.so"; break;
        case SQL_DRIVER_VER:
        case SQL_DBMS_VER: text = "01.00.0000"; break;
        case SQL_DBMS_NAME: text = "Quillrun scripted"; break;
        case SQL_DATA_SOURCE_NAME: text = d->data_source; break;
        default: return fail(d->diags, "HY096", "Information type out of range");
    }
    SQLLEN full = 0;
    bool cut = copy_out(text, static_cast<SQLCHAR*>(value), buffer_length, &full);
    if (length != nullptr) *length = static_cast<SQLSMALLINT>(full);
    return cut ? fail(d->diags, "01004", "String data, right truncated", SQL_SUCCESS_WITH_INFO) : SQL_SUCCESS;
}

namespace {

// A commit (commit true) or rollback of one connection: recorded, then answered as the
// script says, or with the loss of the server on a lost connection. Records go on the
// connection. Returns what SQLEndTran returns for it.
SQLRETURN end_transaction(Dbc& d, bool commit) {
    d.diags.clear();
    append_record(record_path(d), commit ? "commit" : "rollback");
    switch (d.link) {
        case Link::CLOSED: return fail(d.diags, "08003", "Connection not open");
        case Link::LOST:
            d.diags.assign(1, DiagRecord{"08S01", 2006, "Scripted server has gone away"});
            return SQL_ERROR;
        case Link::LIVE: break;
    }
    Action action = scripted::next_end_action(d.script, commit);
    switch (action.outcome) {
        case Outcome::LOSE:
            lose_connection(d, action.diag);
            d.diags.assign(1, action.diag);
            return SQL_ERROR;
        case Outcome::ERROR:
            d.diags.assign(1, action.diag);
            return SQL_ERROR;
        case Outcome::ERROR_NO_DIAG: return SQL_ERROR;
        default: return SQL_SUCCESS;
    }
}

}  // namespace

// The driver manager turns a commit or rollback of an environment into one call per
// connection; given an environment, the driver does the same over the connections on it.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    std::vector<DiagRecord>* diags = diags_of(type, handle);
    if (diags == nullptr || type == SQL_HANDLE_STMT) return SQL_INVALID_HANDLE;
    diags->clear();
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
        return fail(*diags, "HY012", "Invalid transaction operation code");
    }
    if (type == SQL_HANDLE_DBC) return end_transaction(*as_dbc(handle), completion == SQL_COMMIT);
    SQLRETURN result = SQL_SUCCESS;
    for (Dbc* d : as_env(handle)->connections) {
        if (d->link != Link::CLOSED && end_transaction(*d, completion == SQL_COMMIT) != SQL_SUCCESS) result = SQL_ERROR;
    }
    return result;
}

// ---- statements ---------------------------------------------------------------------------

// The driver manager asks for the four descriptor handles after every allocation; the
// driver has no descriptors, and the manager does without them.
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                 SQLINTEGER* length) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    return fail(s->diags, "HY092", "Invalid attribute identifier");
}

// Records the text, then answers with the action of the first matching rule. On a lost
// connection the text reaches no rule and fails with the record of the loss.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER text_length) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    close_cursor(*s);
    std::string statement = text_arg(text, text_length);
    Dbc& d = *s->dbc;
    append_record(d.log_path, "exec\t" + scripted::escape_text(statement));
    s->row_count = 0;
    if (d.link == Link::LOST) {
        s->diags.assign(1, d.loss);
        return SQL_ERROR;
    }

    s->action = scripted::next_action(d.script, statement);
    switch (s->action.outcome) {
        case Outcome::LOSE:
            lose_connection(d, s->action.diag);
            s->diags.assign(1, s->action.diag);
            return SQL_ERROR;
        case Outcome::ERROR:
            s->diags.assign(1, s->action.diag);
            return SQL_ERROR;
        case Outcome::ERROR_NO_DIAG:
            return SQL_ERROR;
        case Outcome::NO_DATA:
            return SQL_NO_DATA;
        case Outcome::ROWS:
        case Outcome::FETCH_ERROR:
            s->has_result = true;
            s->row_count = static_cast<SQLLEN>(s->action.rows.size());
            return SQL_SUCCESS;
        case Outcome::OK:
        case Outcome::INFO:
            s->has_result = is_query(statement);
            s->row_count = s->has_result ? 0 : 1;
            if (s->action.outcome == Outcome::OK) return SQL_SUCCESS;
            s->diags.assign(1, s->action.diag);
            return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    // A result set without rows still has a column, so that the driver manager lets the
    // program fetch from it.
    size_t columns = 0;
    if (s->has_result) {
        columns = 1;
        for (const scripted::Row& row : s->action.rows) columns = std::max(columns, row.size());
    }
    if (count != nullptr) *count = static_cast<SQLSMALLINT>(columns);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (count != nullptr) *count = s->row_count;
    return SQL_SUCCESS;
}

namespace {

// The types a column is delivered as, bound or read with SQLGetData: text, short and long.
bool is_delivered_type(SQLSMALLINT c_type) {
    switch (c_type) {
        case SQL_C_CHAR:
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_LONG:
        case SQL_C_SLONG:
            return true;
        default:
            return false;
    }
}

}  // namespace

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN room,
                             SQLLEN* indicator) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (column == 0) return fail(s->diags, "07009", "Invalid descriptor index");
    if (target == nullptr) {
        s->bindings.erase(column);
        return SQL_SUCCESS;
    }
    if (!is_delivered_type(c_type)) return fail(s->diags, "HY003", "Program type out of range");
    s->bindings[column] = Binding{c_type, target, room, indicator};
    return SQL_SUCCESS;
}

// Delivers the next scripted row into the bound columns.
SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (!s->has_result) return fail(s->diags, "24000", "Invalid cursor state");
    if (s->action.outcome == Outcome::FETCH_ERROR) {
        s->diags.assign(1, s->action.diag);
        return SQL_ERROR;
    }
    s->on_row = false;
    if (s->next_row >= s->action.rows.size()) return SQL_NO_DATA;
    const scripted::Row& row = s->action.rows[s->next_row++];
    s->on_row = true;
    bool cut = false;
    for (const auto& [column, binding] : s->bindings) {
        scripted::Value value = column <= row.size() ? row[column - 1] : std::nullopt;
        cut = deliver(value, binding) || cut;
    }
    return cut ? fail(s->diags, "01004", "String data, right truncated", SQL_SUCCESS_WITH_INFO) : SQL_SUCCESS;
}

// Reads one column of the row fetched last, as a column bound with SQLBindCol receives it; a
// column beyond the row's reads as NULL.
SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN room,
                             SQLLEN* indicator) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (!s->on_row) return fail(s->diags, "24000", "Invalid cursor state");
    if (column == 0) return fail(s->diags, "07009", "Invalid descriptor index");
    if (!is_delivered_type(c_type)) return fail(s->diags, "HY003", "Program type out of range");
    const scripted::Row& row = s->action.rows[s->next_row - 1];
    const scripted::Value value = column <= row.size() ? row[column - 1] : std::nullopt;
    return deliver(value, Binding{c_type, target, room, indicator})
               ? fail(s->diags, "01004", "String data, right truncated", SQL_SUCCESS_WITH_INFO)
               : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    switch (option) {
        case SQL_CLOSE: close_cursor(*s); return SQL_SUCCESS;
        case SQL_UNBIND: s->bindings.clear(); return SQL_SUCCESS;
        case SQL_RESET_PARAMS: return SQL_SUCCESS;
        case SQL_DROP: release_stmt(s); return SQL_SUCCESS;
        default: return fail(s->diags, "HY092", "Invalid attribute identifier");
    }
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    Stmt* s = as_stmt(stmt);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    close_cursor(*s);
    return SQL_SUCCESS;
}

// ---- diagnostics ----------------------------------------------------------------------------

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sql_state,
                                SQLINTEGER* native_error, SQLCHAR* message, SQLSMALLINT buffer_length,
                                SQLSMALLINT* text_length) {
    std::vector<DiagRecord>* diags = diags_of(type, handle);
    if (diags == nullptr) return SQL_INVALID_HANDLE;
    if (record < 1 || buffer_length < 0) return SQL_ERROR;
    if (static_cast<size_t>(record) > diags->size()) return SQL_NO_DATA;
    const DiagRecord& r = (*diags)[static_cast<size_t>(record - 1)];
    if (sql_state != nullptr) copy_out(r.sql_state, sql_state, 6, nullptr);
    if (native_error != nullptr) *native_error = static_cast<SQLINTEGER>(r.native_error);
    SQLLEN full = 0;
    bool cut = copy_out(r.message, message, buffer_length, &full);
    if (text_length != nullptr) *text_length = static_cast<SQLSMALLINT>(full);
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The driver manager reads the records through SQLGetDiagRec, but believes a driver without
// this function has no diagnostics at all.
SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT* length) {
    std::vector<DiagRecord>* diags = diags_of(type, handle);
    if (diags == nullptr) return SQL_INVALID_HANDLE;
    if (field == SQL_DIAG_NUMBER) {
        if (value != nullptr) *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(diags->size());
        return SQL_SUCCESS;
    }
    if (record < 1) return SQL_ERROR;
    if (static_cast<size_t>(record) > diags->size()) return SQL_NO_DATA;
    const DiagRecord& r = (*diags)[static_cast<size_t>(record - 1)];
    std::string text;
    switch (field) {
        case SQL_DIAG_NATIVE:
            if (value != nullptr) *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(r.native_error);
            return SQL_SUCCESS;
        case SQL_DIAG_SQLSTATE: text = r.sql_state; break;
        case SQL_DIAG_MESSAGE_TEXT: text = r.message; break;
        default: return SQL_ERROR;
    }
    SQLLEN full = 0;
    bool cut = copy_out(text, static_cast<SQLCHAR*>(value), buffer_length, &full);
    if (length != nullptr) *length = static_cast<SQLSMALLINT>(full);
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

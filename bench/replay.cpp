// The floor of the benchmark: plays back a statement capture (bench/capture.cpp) through the
// same driver manager, driver and data source as quillrun, with the least client work that
// the same statements allow: per statement allocate a handle, SQLExecDirect, one SQLFetch
// where quillrun fetched, free the handle; autocommit switched and transactions ended where
// quillrun did it, so the floor commits as often as the program. Nothing is formatted, bound,
// logged or looked at except the return codes, which are compared with the captured ones so
// that a replay against a database in another state than the captured run's is noticed.
//
//   replay CAPTURE DSN USER PASSWORD [--dry] [--bind] [--reuse-handle] [--skip FILE]
//                                    [--savepoint-every R] [--commit-every K] [--autocommit]
//     --dry              read and parse the capture only (no connection): the cost of reading it
//     --bind             bind the result columns as quillrun bound them (by default the fetch
//                        delivers nothing, as the minimal loop needs no values)
//     --reuse-handle     one statement handle for the whole run, closed after each statement
//     --skip FILE        leave out the statements whose numbers (1 for the first statement of
//                        the capture, one number a line, ascending) FILE lists, with their
//                        bindings and fetches: what the run costs without them
//     --savepoint-every R  while autocommit is off, send `SAVEPOINT line` before every R-th
//                        statement (R may have a fraction: 5.2 sends 10 savepoints in 52
//                        statements), as a savepoint before every booking line would
//     --commit-every K   autocommit off right after connecting and a commit after every K-th
//                        statement and at the end, instead of the captured autocommit switches
//                        and transaction ends (which are then not replayed): groups of another size
//     --autocommit       autocommit stays on: every statement is its own transaction, committed by
//                        the server without a COMMIT of its own, as quillrun sent its statements
//                        before it booked lines in groups; the captured autocommit switches and
//                        transaction ends are not replayed (--commit-every 1 is not the same: it
//                        sends a COMMIT after every statement, one more round trip each)
//
// Prints one summary line on standard error. Exit code 0 when every return code matched (the
// statements and transaction ends added by --savepoint-every and --commit-every must succeed),
// 2 when some differed, 1 when the capture or FILE cannot be read or the connection fails.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Counts {
    long statements = 0;   // in the capture
    long fetches = 0;      // in the capture
    long skipped = 0;      // statements left out (--skip)
    long commits = 0;      // transaction ends sent with SQL_COMMIT
    long rollbacks = 0;    // transaction ends sent with SQL_ROLLBACK
    long savepoints = 0;   // statements added by --savepoint-every
    long mismatches = 0;
};

struct Options {
    bool dry = false;
    bool bind = false;
    bool reuse = false;
    const char* skip_file = nullptr;
    double savepoint_every = 0;   // 0: no savepoints added
    long commit_every = 0;        // 0: transactions end where the capture says
    bool autocommit = false;      // autocommit throughout, captured switches and ends ignored
};

// Reports a return code that differs from the expected one; only the first few in full.
void mismatch(Counts& counts, const char* what, int expected, int now, const std::string& text) {
    if (++counts.mismatches <= 5)
        std::fprintf(stderr, "replay: %s returned %d, captured %d: %.200s\n", what, now, expected, text.c_str());
}

bool connect(SQLHENV& env, SQLHDBC& dbc, const char* dsn, const char* user, const char* password) {
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) == SQL_ERROR) return false;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) == SQL_ERROR) return false;
    std::string d = dsn, u = user, p = password;
    SQLRETURN rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(&d[0]), SQL_NTS, reinterpret_cast<SQLCHAR*>(&u[0]),
                              SQL_NTS, reinterpret_cast<SQLCHAR*>(&p[0]), SQL_NTS);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return true;
    SQLCHAR state[8] = {0}, message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "replay: connect failed: %s %ld %s\n", state, static_cast<long>(native), message);
    return false;
}

// Reads the statement numbers of a --skip file. Returns false when it cannot be read or a line
// is no number greater than the one before.
bool read_skip_list(const char* path, std::vector<long>& numbers) {
    std::FILE* in = std::fopen(path, "r");
    if (!in) return false;
    long number = 0;
    bool ok = true;
    while (ok && std::fscanf(in, "%ld", &number) == 1) {
        ok = number > 0 && (numbers.empty() || number > numbers.back());
        numbers.push_back(number);
    }
    ok = ok && std::feof(in);
    std::fclose(in);
    return ok;
}

// Sends one statement on its own handle, as every captured statement is sent. Returns its code.
SQLRETURN execute_alone(SQLHDBC dbc, const char* text) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_ERROR) return SQL_ERROR;
    std::string copy = text;
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(&copy[0]), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: replay CAPTURE DSN USER PASSWORD [--dry] [--bind] [--reuse-handle] [--skip FILE] "
                             "[--savepoint-every R] [--commit-every K] [--autocommit]\n");
        return 1;
    }
    Options options;
    for (int i = 5; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--dry") == 0) options.dry = true;
        else if (std::strcmp(argv[i], "--bind") == 0) options.bind = true;
        else if (std::strcmp(argv[i], "--reuse-handle") == 0) options.reuse = true;
        else if (std::strcmp(argv[i], "--skip") == 0 && has_value) options.skip_file = argv[++i];
        else if (std::strcmp(argv[i], "--savepoint-every") == 0 && has_value) options.savepoint_every = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--commit-every") == 0 && has_value) options.commit_every = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--autocommit") == 0) options.autocommit = true;
        else {
            std::fprintf(stderr, "replay: unknown option or missing value: %s\n", argv[i]);
            return 1;
        }
    }
    if (options.savepoint_every < 0 || options.commit_every < 0) {
        std::fprintf(stderr, "replay: --savepoint-every and --commit-every take positive numbers\n");
        return 1;
    }
    if (options.autocommit && (options.commit_every > 0 || options.savepoint_every > 0)) {
        std::fprintf(stderr, "replay: --autocommit goes with neither --commit-every nor --savepoint-every\n");
        return 1;
    }
    std::vector<long> skip;
    if (options.skip_file && !read_skip_list(options.skip_file, skip)) {
        std::fprintf(stderr, "replay: cannot read the statement numbers of %s\n", options.skip_file);
        return 1;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "replay: cannot open %s\n", argv[1]);
        return 1;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!options.dry && !connect(env, dbc, argv[2], argv[3], argv[4])) return 1;

    Counts counts;
    bool autocommit = true;     // as the connection stands now
    bool skipping = false;      // the last E record is left out, with its B and F records
    size_t next_skip = 0;       // index of the next number of skip
    double savepoint_due = 0;   // statements sent in transactions since the last added savepoint
    long since_commit = 0;      // statements sent since the last commit added by --commit-every
    if (!options.dry && options.commit_every > 0) {
        SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                         SQL_IS_UINTEGER);
        if (rc != SQL_SUCCESS) mismatch(counts, "autocommit off", SQL_SUCCESS, rc, "");
        autocommit = false;
    }

    std::string text;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Receiving areas for bound columns: quillrun binds at most a few columns of at most 51 bytes.
    constexpr int kMaxColumns = 16;
    constexpr long kColumnRoom = 256;
    static char columns[kMaxColumns][kColumnRoom];
    static SQLLEN indicators[kMaxColumns];
    char header[64];
    while (std::fgets(header, sizeof header, in)) {
        char* end = nullptr;
        int captured = static_cast<int>(std::strtol(header + 2, &end, 10));
        if (header[0] == 'E') {
            size_t length = std::strtoul(end, nullptr, 10);
            text.resize(length);
            if (std::fread(&text[0], 1, length, in) != length || std::fgetc(in) != '\n') {
                std::fprintf(stderr, "replay: capture ends inside a statement\n");
                return 1;
            }
            ++counts.statements;
            skipping = next_skip < skip.size() && skip[next_skip] == counts.statements;
            if (skipping) {
                ++next_skip;
                ++counts.skipped;
            }
            if (options.dry || skipping) continue;
            if (stmt != SQL_NULL_HSTMT) {
                if (options.reuse) {
                    SQLFreeStmt(stmt, SQL_CLOSE);
                } else {
                    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                    stmt = SQL_NULL_HSTMT;
                }
            }
            if (options.savepoint_every > 0 && !autocommit) {
                savepoint_due += 1;
                while (savepoint_due >= options.savepoint_every) {
                    savepoint_due -= options.savepoint_every;
                    ++counts.savepoints;
                    SQLRETURN rc = execute_alone(dbc, "SAVEPOINT line");
                    if (rc != SQL_SUCCESS) mismatch(counts, "added savepoint", SQL_SUCCESS, rc, "SAVEPOINT line");
                }
            }
            if (stmt == SQL_NULL_HSTMT && SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_ERROR) {
                std::fprintf(stderr, "replay: no statement handle\n");
                return 1;
            }
            // Terminated text, as quillrun passes it.
            SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS);
            if (rc != captured) mismatch(counts, "execution", captured, rc, text);
            if (options.commit_every > 0 && ++since_commit >= options.commit_every) {
                // The statement's fetch, if any, comes first: a commit may close its cursor.
                since_commit = -1;
            }
        } else if (header[0] == 'B') {
            if (options.dry || skipping || !options.bind) continue;
            unsigned long column = static_cast<unsigned long>(captured);
            long c_type = std::strtol(end, &end, 10);
            long room = std::strtol(end, nullptr, 10);
            if (column < 1 || column > kMaxColumns || room > kColumnRoom) {
                std::fprintf(stderr, "replay: bound column out of range: %.40s\n", header);
                return 1;
            }
            SQLBindCol(stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLSMALLINT>(c_type), columns[column - 1],
                       room, &indicators[column - 1]);
        } else if (header[0] == 'F') {
            ++counts.fetches;
            if (options.dry || skipping) continue;
            SQLRETURN rc = SQLFetch(stmt);
            if (rc != captured) mismatch(counts, "fetch", captured, rc, text);
        } else if (header[0] == 'A') {
            unsigned long value = std::strtoul(end, nullptr, 10);
            if (options.dry || options.commit_every > 0 || options.autocommit) continue;
            SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value),
                                             SQL_IS_UINTEGER);
            if (rc != captured) mismatch(counts, "autocommit switch", captured, rc, "");
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) autocommit = value != SQL_AUTOCOMMIT_OFF;
        } else if (header[0] == 'T') {
            long handle_type = std::strtol(end, &end, 10);
            long completion = std::strtol(end, nullptr, 10);
            if (options.dry || options.commit_every > 0 || options.autocommit) continue;
            SQLRETURN rc = SQLEndTran(static_cast<SQLSMALLINT>(handle_type),
                                      handle_type == SQL_HANDLE_ENV ? SQLHANDLE(env) : SQLHANDLE(dbc),
                                      static_cast<SQLSMALLINT>(completion));
            ++(completion == SQL_COMMIT ? counts.commits : counts.rollbacks);
            if (rc != captured) mismatch(counts, completion == SQL_COMMIT ? "commit" : "rollback", captured, rc, "");
        } else {
            std::fprintf(stderr, "replay: unknown record: %.40s\n", header);
            return 1;
        }
        // A commit of --commit-every is due once the statement that made it due is done with,
        // that is when the next record is not one of its bindings or fetches.
        if (since_commit < 0) {
            int next = std::fgetc(in);
            if (next != EOF) std::ungetc(next, in);
            if (next != 'B' && next != 'F') {
                since_commit = 0;
                ++counts.commits;
                SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
                if (rc != SQL_SUCCESS) mismatch(counts, "added commit", SQL_SUCCESS, rc, "");
            }
        }
    }
    if (!options.dry && options.commit_every > 0 && since_commit > 0) {
        ++counts.commits;
        SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
        if (rc != SQL_SUCCESS) mismatch(counts, "added commit", SQL_SUCCESS, rc, "");
    }
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    std::fprintf(stderr,
                 "replay: %ld statements, %ld fetches, %ld left out, %ld savepoints added, %ld commits, %ld rollbacks; "
                 "%ld return codes differ from the capture\n",
                 counts.statements, counts.fetches, counts.skipped, counts.savepoints, counts.commits,
                 counts.rollbacks, counts.mismatches);
    // The connection ends with the process (quillrun disconnects at its end: one call that this
    // floor leaves out).
    return counts.mismatches == 0 ? 0 : 2;
}

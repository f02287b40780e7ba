// The floor of the benchmark: plays back a statement capture (bench/capture.cpp) through the
// same driver manager, driver and data source as quillrun, with the least client work that
// the same statements allow: per statement allocate a handle, SQLExecDirect, one SQLFetch
// where quillrun fetched, free the handle. Nothing is formatted, bound, logged or looked at
// except the return codes, which are compared with the captured ones so that a replay against
// a database in another state than the captured run's is noticed.
//
//   replay CAPTURE DSN USER PASSWORD [--dry] [--bind] [--reuse-handle]
//     --dry           read and parse the capture only (no connection): the cost of reading it
//     --bind          bind the result columns as quillrun bound them (by default the fetch
//                     delivers nothing, as the minimal loop needs no values)
//     --reuse-handle  one statement handle for the whole run, closed after each statement
//
// Prints one summary line on standard error. Exit code 0 when every return code matched,
// 2 when some differed, 1 when the capture cannot be read or the connection fails.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Counts {
    long statements = 0;
    long fetches = 0;
    long mismatches = 0;
};

// Reports a return code that differs from the capture; only the first few in full.
void mismatch(Counts& counts, const char* what, int captured, int now, const std::string& text) {
    if (++counts.mismatches <= 5)
        std::fprintf(stderr, "replay: %s returned %d, captured %d: %.200s\n", what, now, captured, text.c_str());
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: replay CAPTURE DSN USER PASSWORD [--dry] [--bind] [--reuse-handle]\n");
        return 1;
    }
    bool dry = false, bind = false, reuse = false;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dry") == 0) dry = true;
        else if (std::strcmp(argv[i], "--bind") == 0) bind = true;
        else if (std::strcmp(argv[i], "--reuse-handle") == 0) reuse = true;
        else {
            std::fprintf(stderr, "replay: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "replay: cannot open %s\n", argv[1]);
        return 1;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!dry && !connect(env, dbc, argv[2], argv[3], argv[4])) return 1;

    Counts counts;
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
            if (dry) continue;
            if (stmt != SQL_NULL_HSTMT) {
                if (reuse) {
                    SQLFreeStmt(stmt, SQL_CLOSE);
                } else {
                    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                    stmt = SQL_NULL_HSTMT;
                }
            }
            if (stmt == SQL_NULL_HSTMT && SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_ERROR) {
                std::fprintf(stderr, "replay: no statement handle\n");
                return 1;
            }
            // Terminated text, as quillrun passes it.
            SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS);
            if (rc != captured) mismatch(counts, "execution", captured, rc, text);
        } else if (header[0] == 'B') {
            if (dry || !bind) continue;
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
            if (dry) continue;
            SQLRETURN rc = SQLFetch(stmt);
            if (rc != captured) mismatch(counts, "fetch", captured, rc, text);
        } else {
            std::fprintf(stderr, "replay: unknown record: %.40s\n", header);
            return 1;
        }
    }
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    std::fprintf(stderr, "replay: %ld statements, %ld fetches, %ld return codes differ from the capture\n",
                 counts.statements, counts.fetches, counts.mismatches);
    // Like quillrun, the connection ends with the process.
    return counts.mismatches == 0 ? 0 : 2;
}

// Statement capture for the benchmark: a library preloaded into quillrun (LD_PRELOAD) that
// passes every SQLExecDirect, SQLBindCol and SQLFetch, every switch of autocommit and every
// SQLEndTran on to the driver manager and appends what was called, and what it returned, to the
// file named by BENCH_CAPTURE_FILE. The file lives as long as the process; bench/replay.cpp
// plays it back, committing where the program committed.
//
// Format, one record per call, in call order:
//   E <return code> <length>\n<exactly length bytes of statement text>\n
//   B <column> <C type> <buffer length>\n   (a column bound on the statement of the last E record)
//   F <return code>\n                       (a fetch on the statement of the last E record)
//   A <return code> <value>\n               (SQL_ATTR_AUTOCOMMIT set on the connection: 0 off, 1 on)
//   T <return code> <handle type> <completion>\n   (SQLEndTran: completion 0 commit, 1 rollback)
// The text is counted, not delimited, so a statement may hold any byte, line feeds included.
// Other connection attributes (the login time-out of a reconnect) are passed on unrecorded.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ExecDirectFn = SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
using FetchFn = SQLRETURN (*)(SQLHSTMT);
using BindColFn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
using SetConnectAttrFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using EndTranFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);

std::FILE* capture_file() {
    static std::FILE* file = [] {
        const char* path = std::getenv("BENCH_CAPTURE_FILE");
        std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
        if (path && !f) std::fprintf(stderr, "capture: cannot open %s\n", path);
        return f;
    }();
    return file;
}

template <typename Fn>
Fn next_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "capture: %s not found in the driver manager\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

extern "C" SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
    static const ExecDirectFn real = next_symbol<ExecDirectFn>("SQLExecDirect");
    SQLRETURN rc = real(statement, text, length);
    if (std::FILE* f = capture_file()) {
        size_t size = (length == SQL_NTS) ? std::strlen(reinterpret_cast<const char*>(text))
                                          : static_cast<size_t>(length);
        std::fprintf(f, "E %d %zu\n", static_cast<int>(rc), size);
        std::fwrite(text, 1, size, f);
        std::fputc('\n', f);
    }
    return rc;
}

extern "C" SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER buffer,
                                SQLLEN buffer_length, SQLLEN* indicator) {
    static const BindColFn real = next_symbol<BindColFn>("SQLBindCol");
    SQLRETURN rc = real(statement, column, c_type, buffer, buffer_length, indicator);
    if (std::FILE* f = capture_file())
        std::fprintf(f, "B %u %d %ld\n", static_cast<unsigned>(column), static_cast<int>(c_type),
                     static_cast<long>(buffer_length));
    return rc;
}

extern "C" SQLRETURN SQLFetch(SQLHSTMT statement) {
    static const FetchFn real = next_symbol<FetchFn>("SQLFetch");
    SQLRETURN rc = real(statement);
    if (std::FILE* f = capture_file()) std::fprintf(f, "F %d\n", static_cast<int>(rc));
    return rc;
}

extern "C" SQLRETURN SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER length) {
    static const SetConnectAttrFn real = next_symbol<SetConnectAttrFn>("SQLSetConnectAttr");
    SQLRETURN rc = real(connection, attribute, value, length);
    if (attribute == SQL_ATTR_AUTOCOMMIT)
        if (std::FILE* f = capture_file())
            std::fprintf(f, "A %d %lu\n", static_cast<int>(rc),
                         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)));
    return rc;
}

extern "C" SQLRETURN SQLEndTran(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion) {
    static const EndTranFn real = next_symbol<EndTranFn>("SQLEndTran");
    SQLRETURN rc = real(handle_type, handle, completion);
    if (std::FILE* f = capture_file())
        std::fprintf(f, "T %d %d %d\n", static_cast<int>(rc), static_cast<int>(handle_type),
                     static_cast<int>(completion));
    return rc;
}

// The process may end without closing the file itself; the C library flushes it at exit.

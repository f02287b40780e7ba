// Fuzz target: booking lines through process_booking_file and every handler, against the
// scripted ODBC driver loaded by the real unixODBC driver manager. The first bytes of an
// input choose the dialect and a script of answers (rows, no row, errors, native codes);
// the rest is the source file. The sandbox directory, the ODBC configuration and the
// connection handles live for the whole process; the script is rewritten for every input,
// and the driver connects again to read it, since it reads its script when it connects.
//
// Two checks watch what leaves the program: every statement text must keep its quoted
// literals closed under the dialect's escaping (a field or database value can never end a
// literal early), and the request-processing script must be started as php with the script
// and valid schema names joined by '#'. Both are seen by defining SQLExecDirect, posix_spawnp
// and waitpid in this program, in front of the driver manager's and the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"
#include "run/dispatcher.h"
#include "base/exit_codes.h"
#include "bookings/run.h"
#include "run/transfer.h"
#include "base/transfer_log.h"
#include "scripted_driver/record_format.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz_dispatcher: %s\n%s\n", what, detail.c_str());
    std::abort();
}

using DriverConnect = SQLRETURN (*)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
using DriverDisconnect = SQLRETURN (*)(SQLHDBC);

// Where the run works: <sandbox>/terminal/import, two levels below the installation
// directory whose Parvelion_php/log takes the transfer log.
struct Sandbox {
    DriverConnect driver_connect = nullptr;        // the scripted driver's own entry points
    DriverDisconnect driver_disconnect = nullptr;
    std::string root;
    std::string work_dir;
    std::string script_path;
    int home_dir = -1;        // the directory the fuzzer started in, restored after each run
    std::FILE* target = nullptr;
};

const Sandbox& sandbox() {
    static const Sandbox box = [] {
        Sandbox b;
        char pattern[] = "/tmp/quillrun-fuzz-dispatcher-XXXXXX";
        if (mkdtemp(pattern) == nullptr) fail("cannot create the sandbox");
        b.root = pattern;
        static const std::string root = b.root;  // outlives the handler below
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(root, ignored); });
        for (const char* dir : {"/Parvelion_php", "/Parvelion_php/log", "/terminal", "/terminal/import", "/odbc"})
            if (mkdir((b.root + dir).c_str(), 0700) != 0) fail("cannot create", b.root + dir);
        b.work_dir = b.root + "/terminal/import";
        b.script_path = b.root + "/script";

        const std::string odbc = b.root + "/odbc";
        std::FILE* f = std::fopen((odbc + "/odbcinst.ini").c_str(), "w");
        if (f == nullptr) fail("cannot write odbcinst.ini");
        std::fprintf(f, "[QuillrunScripted]\nDriver=%s\n", QUILLRUN_SCRIPTED_DRIVER);
        std::fclose(f);
        f = std::fopen((odbc + "/odbc.ini").c_str(), "w");
        if (f == nullptr) fail("cannot write odbc.ini");
        std::fprintf(f, "[quillrun_fuzz]\nDriver=QuillrunScripted\n");
        std::fclose(f);
        setenv("ODBCSYSINI", odbc.c_str(), 1);
        setenv("ODBCINI", (odbc + "/odbc.ini").c_str(), 1);
        setenv("QUILLRUN_SCRIPT_FILE", b.script_path.c_str(), 1);
        unsetenv("QUILLRUN_SCRIPT_LOG");  // recording every statement would only cost time

        // Held open for the whole process, so the driver manager's unload at a disconnect
        // does not unmap the driver; its own connect entry points serve the quick reconnect.
        void* driver = dlopen(QUILLRUN_SCRIPTED_DRIVER, RTLD_NOW);
        if (driver == nullptr) fail("cannot load the scripted driver", dlerror());
        b.driver_connect = reinterpret_cast<DriverConnect>(dlsym(driver, "SQLConnect"));
        b.driver_disconnect = reinterpret_cast<DriverDisconnect>(dlsym(driver, "SQLDisconnect"));
        if (b.driver_connect == nullptr || b.driver_disconnect == nullptr) fail("the driver lacks SQLConnect");

        b.home_dir = open(".", O_RDONLY | O_DIRECTORY);
        b.target = std::fopen("/dev/null", "w");
        if (b.home_dir < 0 || b.target == nullptr) fail("cannot open the working files");
        return b;
    }();
    return box;
}

// What the current input runs under; read by the two checks below.
DbSystem active_system = DbSystem::NONE;
int system_status = 0;           // exit status the request-processing script reports
std::string request_script;      // the script's path, as the run passes it to php
// The process id the stand-in for posix_spawnp hands out; no real process has it.
constexpr pid_t kScriptPid = 0x7ffffff0;

// The statement's quoted literals, read the way the dialect reads them: a doubled quote
// stays inside; under MYSQL a backslash takes the next character along. True when the
// text ends outside every literal.
bool literals_closed(const char* text, DbSystem system) {
    bool inside = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!inside) {
            inside = (*p == '\'');
            continue;
        }
        if (system == DbSystem::MYSQL && *p == '\\') {
            if (p[1] == '\0') return false;
            ++p;
        } else if (*p == '\'') {
            if (p[1] == '\'') {
                ++p;
            } else {
                inside = false;
            }
        }
    }
    return !inside;
}

bool is_request_keys(const std::string& keys) {
    if (keys.empty() || keys.size() >= kRequestKeysRoom) return false;
    size_t start = 0;
    for (;;) {
        const size_t hash = keys.find('#', start);
        if (!is_valid_schema_name(keys.substr(start, hash == std::string::npos ? std::string::npos : hash - start)))
            return false;
        if (hash == std::string::npos) return true;
        start = hash + 1;
    }
}

// Statement rules: the pattern picks which statements an answer goes to. The empty
// pattern matches every statement, so a row of them answers statements in order.
const char* const kPatterns[] = {
    "",          "",          "",          "SELECT",    "INSERT",    "UPDATE",    "DELETE",    "KPS110LIZ",
    "KPS301ASW", "KPS112MND", "KPS500JOB", "Kps401Zls", "Kps402Zpk", "KPS321BCH", "KPS382BVF", "Kps131Fcd",
    "Kps140Azv", "Kps310Bsv", "Kps311Zuo", "Kps321Bch", "Kps327Tag", "Kps329Ztg", "Kps405Zzs", "BchZpk",
    "FcdPri",    "TagTgb",    "ZzsNum",    "MANDANT",   "FcdUeb",    "BUCHPROT"};
const char* const kValues[] = {
    "0",        "1",        "2",        "25",       "99",       "100",      "-1",      "32767",
    "32768",    "2147483648", "MANDANT1", "MANDANT2", "KPS01",  "00004711", "1001",    "20240115",
    "20240229", "05.89",    "05.90",    "06.00",    "4711",     "Meier, Anna", "",     "a'b",
    "x\\",      "ZKO1",     "0800",     "1 1",      "M1'; --",  "MANDANT1#X", ("\xDC" "bergabe")};
// Data exceptions (22xxx) and the native codes of values a database refuses come last, so that
// earlier inputs keep their meaning.
const char* const kStates[] = {"HY000", "42S22", "23000", "01004", "08S01", "24000", "42000", "S0002",
                               "22007", "22001"};
const long kNatives[] = {0, 1, -1, 100, 904, 207, 1062, 2627, 1, -803, 3113, 2601, 1146, 942,
                         242, 1292, 1406, 12899, 1830};

std::string value_text(FuzzedDataProvider& in) {
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    if (choice < 24) return "\\N";
    std::string value;
    if (choice < 200) {
        value = kValues[choice % (sizeof kValues / sizeof kValues[0])];
    } else {
        value = in.ConsumeRandomLengthString(60);
        value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    }
    return "\"" + scripted::escape_text(value, true) + "\"";
}

std::string diag_text(FuzzedDataProvider& in) {
    const long native = in.ConsumeBool() ? kNatives[in.ConsumeIntegralInRange<size_t>(0, 18)]
                                         : static_cast<long>(in.ConsumeIntegral<int32_t>());
    return std::string(kStates[in.ConsumeIntegralInRange<size_t>(0, 9)]) + " " + std::to_string(native) +
           " fuzz message";
}

std::string action_text(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: case 1: case 2: case 3: {
            std::string action = "rows";
            const int rows = in.ConsumeIntegralInRange<int>(1, 2);
            for (int r = 0; r < rows; ++r) {
                if (r > 0) action += " |";
                const int values = in.ConsumeIntegralInRange<int>(1, 4);
                for (int v = 0; v < values; ++v) action += " " + value_text(in);
            }
            return action;
        }
        case 4: return "no-row";
        case 5: return "no-data";
        case 6: return "info " + diag_text(in);
        case 7: return "error " + diag_text(in);
        case 8: return "error-nodiag";
        default: return "fetch-error " + diag_text(in);
    }
}

void write_script(const std::string& script) {
    std::FILE* f = std::fopen(sandbox().script_path.c_str(), "w");
    if (f == nullptr) fail("cannot write the script");
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
}

}  // namespace

// The driver manager's SQLExecDirect, behind the statement check.
extern "C" SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    using ExecDirect = SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
    static const ExecDirect next = reinterpret_cast<ExecDirect>(dlsym(RTLD_NEXT, "SQLExecDirect"));
    if (next == nullptr) fail("no SQLExecDirect behind this one");
    const char* sql = reinterpret_cast<const char*>(text);
    if (length != SQL_NTS) fail("statement text not terminated");
    if (std::strlen(sql) > kMaxStatementLength) fail("statement longer than its room was sent", sql);
    if (!literals_closed(sql, active_system)) fail("a value ends its quoted literal early", sql);
    return next(stmt, text, length);
}

// Stand in for starting the request-processing script and waiting for it: the call is checked
// and reported as run with the status the input chose; nothing is started.
extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t*,
                            const posix_spawnattr_t*, char* const argv[], char* const[]) {
    std::string call = file;
    for (char* const* a = argv; *a != nullptr; ++a) call += std::string(" [") + *a + "]";
    if (std::strcmp(file, "php") != 0 || argv[0] == nullptr || argv[1] == nullptr || argv[2] == nullptr ||
        argv[3] != nullptr || std::strcmp(argv[0], "php") != 0 || request_script != argv[1] ||
        !is_request_keys(argv[2]))
        fail("request script is not started as php with the script and schema names", call);
    *pid = kScriptPid;
    return 0;
}

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    if (pid == kScriptPid) {
        if (status != nullptr) *status = system_status;
        return pid;
    }
    using WaitPid = pid_t (*)(pid_t, int*, int);
    static const WaitPid next = reinterpret_cast<WaitPid>(dlsym(RTLD_NEXT, "waitpid"));
    return next(pid, status, options);
}

// Input, read from its end backwards: the dialect byte; the option byte (bit 0 "/D", bit 1 the
// request command fails, bit 7 statement allocations fail); the schema byte (bit 0 configured
// schema MANDANT1 or none, which no booking statement reads, bits 1 to 5 the connect); the rule
// count and the rules. What is left at the front is the source file (value texts drawn from the
// input are taken from its front too).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Sandbox& box = sandbox();
    FuzzedDataProvider in(data, size);
    // The program's own table of dialects, so that a dialect added there is fuzzed too.
    constexpr size_t kDialectCount = sizeof kDialects / sizeof kDialects[0];
    const Dialect& chosen = kDialects[in.ConsumeIntegral<uint8_t>() % kDialectCount];
    const char* dialect = chosen.name;
    const uint8_t options = in.ConsumeIntegral<uint8_t>();
    const uint8_t schema_choice = in.ConsumeIntegral<uint8_t>();

    std::string script;
    // Bits 1 to 5 of the schema byte: 31 scripts a failing connect, 30 one with a note, 29
    // only asks for a connection through the driver manager (see below).
    const int connect_choice = (schema_choice >> 1) & 0x1F;
    const bool connect_fails = connect_choice == 31;
    if (connect_fails) script += "connect error 08001 12541 fuzz: no listener\n";
    if (connect_choice == 30) script += "connect info 01000 0 fuzz: connected with a note\n";
    if ((options & 0x80) != 0) {
        script += "alloc-fail after " + std::to_string(in.ConsumeIntegralInRange<int>(0, 12));
        const int times = in.ConsumeIntegralInRange<int>(0, 3);
        if (times > 0) script += " times " + std::to_string(times);
        script += "\n";
    }
    const int rules = in.ConsumeIntegralInRange<int>(0, 16);
    for (int r = 0; r < rules; ++r) {
        const char* pattern = kPatterns[in.ConsumeIntegralInRange<size_t>(0, sizeof kPatterns / sizeof kPatterns[0] - 1)];
        const int times = in.ConsumeIntegralInRange<int>(0, 3);
        script += std::string("when \"") + pattern + "\"";
        if (times > 0 || pattern[0] == '\0') script += " times " + std::to_string(times > 0 ? times : 1);
        script += " : " + action_text(in) + "\n";
    }
    write_script(script);
    // QUILLRUN_FUZZ_SHOW=1 prints the script of each input, for looking into a crash.
    static const bool show = std::getenv("QUILLRUN_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "--- %s, schema '%s', options %#x\n%s", dialect,
                           (schema_choice & 1) != 0 ? "MANDANT1" : "", options, script.c_str());
    const std::string lines = in.ConsumeRemainingBytesAsString();

    // A connection through the driver manager costs milliseconds, most of them in the
    // manager's driver set-up. So the manager's connection stays, and only the driver beneath
    // it disconnects and connects again, which makes it read the new script; the dialect's
    // values are set from the dialect table as connect_database sets them. The manager connects anew for the first
    // input, after a failed connect, and for the inputs that choose it (three in 32).
    static Connection conn;
    static SQLHDBC driver_dbc = SQL_NULL_HDBC;
    const bool through_manager = driver_dbc == SQL_NULL_HDBC || connect_choice >= 29;
    if (through_manager) {
        driver_dbc = SQL_NULL_HDBC;
        const int connected = connect_database(conn, "fuzz", "secret", "quillrun_fuzz", dialect);
        if (connected != 0) {
            if (!connect_fails) fail("the scripted connection failed", script);
            return 0;
        }
        if (connect_fails) fail("a connect scripted to fail succeeded", script);
        if (SQLGetInfo(conn.dbc, SQL_DRIVER_HDBC, &driver_dbc, sizeof driver_dbc, nullptr) != SQL_SUCCESS)
            fail("the driver manager does not name its driver's connection");
    } else {
        box.driver_disconnect(driver_dbc);
        char dsn[] = "quillrun_fuzz", user[] = "fuzz", password[] = "secret";
        if (box.driver_connect(driver_dbc, reinterpret_cast<SQLCHAR*>(dsn), SQL_NTS, reinterpret_cast<SQLCHAR*>(user),
                               SQL_NTS, reinterpret_cast<SQLCHAR*>(password), SQL_NTS) != SQL_SUCCESS)
            fail("the scripted driver refused the script", script);
        use_dialect(conn, chosen);
    }
    if (conn.system != chosen.system || conn.invalid_column_code != chosen.invalid_column_code)
        fail("connect_database did not take the dialect's values", dialect);
    conn.configured_schema = (schema_choice & 1) != 0 ? "MANDANT1" : "";
    conn.sql_text.clear();
    conn.pending = ConnectionFault{};
    active_system = conn.system;

    Run run;
    set_fixed_paths(run.options, run.log);
    run.options.verbose = (options & 0x01) != 0;
    request_script = run.options.request_script;
    system_status = (options & 0x02) != 0 ? 256 : 0;

    if (lines.empty()) return 0;
    std::FILE* source = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
    if (source == nullptr) fail("cannot open the source text");
    if (chdir(box.work_dir.c_str()) != 0) fail("cannot enter the sandbox");
    // No journal (this transfer is given none) and no waiting: a run that loses its
    // connection or transaction connects again or rolls back at once.
    Transfer transfer;
    transfer.reader.file = source;
    sha256_init(transfer.hash);
    transfer.times = RecoveryTimes{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                   std::chrono::milliseconds(0), 1, std::chrono::milliseconds(0)};
    const SQLHDBC manager_dbc = conn.dbc;
    run.target.file = box.target;   // the sandbox's file, lent for the run and taken back
    const RunEnd end = process_booking_file(run, conn, transfer);
    run.target.file = nullptr;
    // A run that connected again left the driver's connection of before behind.
    if (conn.dbc != manager_dbc) driver_dbc = SQL_NULL_HDBC;
    if (fchdir(box.home_dir) != 0) fail("cannot leave the sandbox");
    std::fclose(source);

    // A connected run ends with 0 or with the stop's 94, never as a failed connection.
    const int result = exit_code_for(end);
    if (result != kExitOk && result != kRunAbortWriteFailed)
        fail("the run ended with an unknown code", std::to_string(result));
    return 0;
}

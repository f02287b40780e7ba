// quillrun-config: writes, shows and checks the encrypted configuration file of quillrun.
// The program only reads that file; this tool is the one that encrypts its values. All
// state lives for one command.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/blowfish.h"
#include "config/config_file.h"
#include "db/connection.h"
#include "db/statement.h"
#include "base/format.h"
#include "base/wipe.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitProblems = 3;   // check: connected, but the installation lacks something

// The keys the program looks up, in the order the tool writes them.
const char* const kKnownKeys[] = {"LOGIN", "PASS", "DB_SYSTEM", "DATABASE", "SCHEMA"};

// Section of every record the tool writes. Any non-empty section does: the program looks
// up with the empty section, so a record with an empty one would answer every lookup.
const char* const kSection = "QUILLRUN";

// Room of the program's line reads, line feed included.
constexpr size_t kHeaderRoom = 199;
constexpr size_t kEntryRoom = 399;

const char* const kUsage =
    "usage: quillrun-config set FILE KEY      (value from standard input or a prompt)\n"
    "       quillrun-config show FILE\n"
    "       quillrun-config check FILE\n"
    "       quillrun-config --help | --version\n";

const char* const kHelp =
    "quillrun-config - maintain the encrypted configuration file of quillrun\n"
    "\n"
    "usage: quillrun-config set FILE KEY\n"
    "       quillrun-config show FILE\n"
    "       quillrun-config check FILE\n"
    "       quillrun-config --help | --version\n"
    "\n"
    "quillrun reads its database connection from the configuration file named as its first\n"
    "argument. Every value there is stored encrypted, as upper-case hexadecimal text; quillrun\n"
    "only decrypts. This tool writes the values, shows them, and tries the connection.\n"
    "\n"
    "The encryption does not keep the password secret: its key is built into quillrun and\n"
    "this tool, so anyone who can read the file and run either program can read the\n"
    "password. The file's permissions are the real protection: keep it owned by the account\n"
    "that runs quillrun and readable by nobody else, mode 0600 (as set writes it).\n"
    "\n"
    "Keys:\n"
    "  LOGIN      user name for the connection            (at most 23 characters)\n"
    "  PASS       password for the connection             (at most 23 characters)\n"
    "  DB_SYSTEM  SQL dialect: ORACLE, MSSQL or MYSQL     (exactly as written, upper case)\n"
    "  DATABASE   ODBC data source name                   (1 to 23 characters)\n"
    "  SCHEMA     schema of the system tables and initial client schema: a letter followed\n"
    "             by letters, digits, '_', '$' or '#', at most 20 characters\n"
    "\n"
    "set FILE KEY\n"
    "  Stores the value of KEY in FILE, creating the file if it does not exist. The value is\n"
    "  read from standard input (the first line, without its line end) when standard input\n"
    "  is not a terminal, otherwise from a prompt that does not echo and asks twice. The\n"
    "  value is never taken from the command line, so a password stays out of the shell's\n"
    "  history and the process list, e.g.\n"
    "      printf '%s\\n' \"$DB_PASSWORD\" | quillrun-config set /etc/quillrun.cfg PASS\n"
    "  quillrun drops the last character of the stored SCHEMA value, so the tool stores the\n"
    "  schema name followed by one '.': give the name alone.\n"
    "  The file is rewritten as a whole: a temporary file in the same directory, mode 0600,\n"
    "  renamed over FILE. Each known key gets one record; setting a key again replaces its\n"
    "  record. The records are numbered from 1 in the order LOGIN, PASS, DB_SYSTEM,\n"
    "  DATABASE, SCHEMA, each under the header line \";QUILLRUN;\". Records with other keys\n"
    "  are kept unchanged after them.\n"
    "\n"
    "show FILE\n"
    "  Looks up the five keys exactly as quillrun does and prints the decrypted values: PASS\n"
    "  masked, SCHEMA as quillrun will use it (without its last character).\n"
    "\n"
    "check FILE\n"
    "  Connects with the values of FILE exactly as quillrun does, and reports the dialect,\n"
    "  the data source, the initial schema and the outcome; on failure quillrun's own\n"
    "  failure report and the driver's diagnostic. The password is never printed.\n"
    "  Then it checks the installation, one line per check: 'ok', 'PROBLEM' with how to\n"
    "  mend it, 'WARNING', or 'info':\n"
    "  - FILE may be read or written by its owner alone (a warning otherwise: whoever can\n"
    "    read it and run quillrun can read the password);\n"
    "  - MYSQL: the server runs with lower_case_table_names=1; MSSQL: the database's\n"
    "    collation is case-insensitive. The statements spell the same table and column in\n"
    "    different letter cases (KPS321BCH and Kps321Bch), so otherwise every run stops\n"
    "    with 94;\n"
    "  - every table and column the statements read or write exists and can be read, in\n"
    "    KORPUSDB and in every client schema: the configured one and those listed in\n"
    "    KORPUSDB.KPS112MND (MndSch), as badges resolve to them;\n"
    "  - whether the booking table has the optional column BchZpk (information only).\n"
    "\n"
    "File format: records of two lines, a header line whose section stands between its first\n"
    "two ';', and an entry line NUMBER;KEY;HEXVALUE. Example:\n"
    "    ;QUILLRUN;\n"
    "    1;LOGIN;<hex>\n"
    "    ;QUILLRUN;\n"
    "    2;PASS;<hex>\n"
    "quillrun takes, for each key, the first record whose key matches, or whose section is\n"
    "empty, or whose number reads as 0; keep hand-written records to non-empty sections and\n"
    "numbers from 1.\n"
    "\n"
    "Exit status: 0 success, 1 failure (invalid value, file or connection error), 2 usage error,\n"
    "3 check connected but found a problem (warnings and information do not count).\n";

bool is_known_key(const std::string& key) {
    for (const char* known : kKnownKeys) {
        if (key == known) return true;
    }
    return false;
}

// ---- reading the value -------------------------------------------------------------------

struct termios saved_terminal;  // terminal settings to restore after a prompt
volatile sig_atomic_t terminal_changed = 0;

void restore_terminal_and_die(int signal_number) {
    if (terminal_changed) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Reads one line from standard input into line, without its line end. Returns false when
// standard input ends before anything was read.
bool read_stdin_line(std::string& line) {
    line.clear();
    int ch;
    bool any = false;
    while ((ch = std::getchar()) != EOF) {
        any = true;
        if (ch == '\n') break;
        line.push_back(static_cast<char>(ch));
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return any;
}

// Prompts on standard error and reads a line from the terminal without echo. Returns false
// when the terminal cannot be switched or the input ends.
bool prompt_hidden(const std::string& prompt, std::string& line) {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return false;
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_die;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {}, old_term {}, old_hup {};
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    sigaction(SIGHUP, &action, &old_hup);

    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    bool ok = false;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) {
        terminal_changed = 1;
        ok = read_stdin_line(line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        terminal_changed = 0;
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    return ok;
}

// The value to store for key: from standard input when it is not a terminal, otherwise
// from a hidden prompt entered twice. Returns false after printing why there is none.
bool read_value(const std::string& key, std::string& value) {
    if (!isatty(STDIN_FILENO)) {
        if (!read_stdin_line(value)) {
            std::fprintf(stderr, "quillrun-config: no value on standard input\n");
            return false;
        }
        return true;
    }
    std::string again;
    if (!prompt_hidden("Value for " + key + ": ", value) || !prompt_hidden("Repeat value: ", again)) {
        std::fprintf(stderr, "quillrun-config: no value entered\n");
        wipe(value);
        return false;
    }
    const bool same = value == again;
    wipe(again);
    if (!same) {
        std::fprintf(stderr, "quillrun-config: the two entries differ; nothing changed\n");
        wipe(value);
        return false;
    }
    return true;
}

// Checks value against what the program accepts for key and turns it into the text to
// store. Returns false after printing why the value is refused.
bool value_to_store(const std::string& key, const std::string& value, std::string& stored) {
    if (value.find('\0') != std::string::npos) {
        std::fprintf(stderr, "quillrun-config: %s: the value contains a zero byte\n", key.c_str());
        return false;
    }
    if (key == "DB_SYSTEM") {
        if (!find_dialect(value)) {
            std::fprintf(stderr, "quillrun-config: DB_SYSTEM must be ORACLE, MSSQL or MYSQL (upper case), not '%s'\n",
                         value.c_str());
            return false;
        }
    } else if (key == "SCHEMA") {
        if (!is_valid_schema_name(value)) {
            std::fprintf(stderr,
                         "quillrun-config: SCHEMA must be a letter followed by letters, digits, '_', '$' or '#', "
                         "at most %zu characters, not '%s'\n",
                         kMaxSchemaLength, value.c_str());
            return false;
        }
        stored = value + ".";
        return true;
    } else {
        if (value.size() > kMaxLoginLength) {
            std::fprintf(stderr, "quillrun-config: %s: the value has %zu characters, at most %zu are allowed\n",
                         key.c_str(), value.size(), kMaxLoginLength);
            return false;
        }
        if (key == "DATABASE" && value.empty()) {
            std::fprintf(stderr, "quillrun-config: DATABASE must name an ODBC data source\n");
            return false;
        }
    }
    stored = value;
    return true;
}

// ---- the file ----------------------------------------------------------------------------

// One record of an existing file, as its lines stand.
struct FileRecord {
    std::string header;        // header line, line end included
    std::string entry;         // entry line, line end included; empty for an odd last line
    std::string key;           // the entry's key when it has a well-formed one
    std::string value_hex;     // the entry's value, without its line end
};

// A line without its line end ("\n" or "\r\n").
std::string without_line_end(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Splits the content into lines, line ends kept.
std::vector<std::string> split_lines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Reads the existing file (none is an empty file) into records paired as the program pairs
// them. Returns false after printing why the file cannot be edited safely.
bool load_records(const std::string& file_name, std::vector<FileRecord>& records) {
    records.clear();
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT) return true;
        std::fprintf(stderr, "quillrun-config: cannot read %s: %s\n", file_name.c_str(), std::strerror(errno));
        return false;
    }
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "quillrun-config: cannot read %s\n", file_name.c_str());
        return false;
    }

    const std::vector<std::string> lines = split_lines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The program reads a line in pieces of its room; a longer line would shift the
        // pairing of every line after it, and the file would not mean what it shows.
        const size_t room = i % 2 == 0 ? kHeaderRoom : kEntryRoom;
        const std::string text = without_line_end(lines[i]);
        const size_t length = text.size() + (lines[i].back() == '\n' ? 1 : 0);
        if (length > room) {
            std::fprintf(stderr,
                         "quillrun-config: %s: line %zu is longer than quillrun reads a %s line (%zu characters "
                         "with its line feed); correct the file by hand first\n",
                         file_name.c_str(), i + 1, i % 2 == 0 ? "header" : "entry", room);
            return false;
        }
    }
    for (size_t i = 0; i < lines.size(); i += 2) {
        FileRecord record;
        record.header = lines[i];
        if (i + 1 < lines.size()) {
            record.entry = lines[i + 1];
            const std::string text = without_line_end(record.entry);
            const size_t first = text.find(';');
            const size_t second = first == std::string::npos ? first : text.find(';', first + 1);
            if (first != std::string::npos && first > 0 && second != std::string::npos && second > first + 1) {
                record.key = text.substr(first + 1, second - first - 1);
                record.value_hex = text.substr(second + 1);
            }
        }
        records.push_back(record);
    }
    return true;
}

// True when the program's lookups (empty section, number 0) take this record whatever
// its key: its section is empty or its number field reads as 0.
bool answers_every_lookup(const FileRecord& record) {
    if (record.entry.empty()) return false;
    std::string header = record.header;
    if (header.size() >= 2 && header.compare(header.size() - 2, 2, "\r\n") == 0) header.erase(header.size() - 2, 1);
    const int first = find_nth_char(header, ';', 1);
    const int second = find_nth_char(header, ';', 2);
    std::string section;
    copy_substring(header, first + 1, second - first - 1, section);
    const std::string entry = without_line_end(record.entry);
    const size_t semicolon = entry.find(';');
    const long long number = std::strtoll(entry.substr(0, semicolon).c_str(), nullptr, 10);
    return section.empty() || number == 0;
}

// Writes content to file_name through a temporary file in the same directory, mode 0600,
// renamed over it. Returns false after printing why.
bool write_atomically(const std::string& file_name, const std::string& content) {
    std::string temp = file_name + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        std::fprintf(stderr, "quillrun-config: cannot create a temporary file beside %s: %s\n", file_name.c_str(),
                     std::strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    size_t written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    const int saved_errno = errno;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), file_name.c_str()) == 0) return true;
    std::fprintf(stderr, "quillrun-config: cannot write %s: %s\n", file_name.c_str(),
                 std::strerror(ok ? errno : saved_errno));
    unlink(temp.c_str());
    return false;
}

// ---- commands ----------------------------------------------------------------------------

int command_set(const std::string& file_name, const std::string& key) {
    if (!is_known_key(key)) {
        std::fprintf(stderr, "quillrun-config: unknown key '%s'; the keys are LOGIN, PASS, DB_SYSTEM, DATABASE, SCHEMA\n",
                     key.c_str());
        return kExitUsage;
    }
    std::vector<FileRecord> records;
    if (!load_records(file_name, records)) return kExitFailure;

    std::string value;
    if (!read_value(key, value)) return kExitFailure;
    std::string stored;
    const bool accepted = value_to_store(key, value, stored);
    wipe(value);
    if (!accepted) return kExitFailure;
    std::string new_hex = encrypt_config_value(stored, kConfigKeyText);
    wipe(stored);

    // The known keys first, one record each, then every other record as it stood.
    std::string content;
    int number = 1;
    for (const char* known : kKnownKeys) {
        std::string hex;
        bool present = false;
        if (key == known) {
            hex = new_hex;
            present = true;
        } else {
            for (const FileRecord& record : records) {
                if (record.key == known) {
                    hex = record.value_hex;
                    present = true;
                    break;
                }
            }
        }
        if (!present) continue;
        content += ";" + std::string(kSection) + ";\n" + std::to_string(number++) + ";" + known + ";" + hex + "\n";
    }
    for (const FileRecord& record : records) {
        if (is_known_key(record.key)) continue;
        if (answers_every_lookup(record)) {
            const size_t line = 1 + static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
            std::fprintf(stderr,
                         "quillrun-config: warning: the record at line %zu has an empty section or the number 0; "
                         "quillrun takes it for every key not stored before it\n",
                         line);
        }
        content += record.header + record.entry;
    }
    wipe(new_hex);

    const bool ok = write_atomically(file_name, content);
    wipe(content);
    if (!ok) return kExitFailure;
    std::printf("%s stored in %s\n", key.c_str(), file_name.c_str());
    return kExitOk;
}

bool can_open(const std::string& file_name) {
    std::FILE* file = std::fopen(file_name.c_str(), "r");
    if (file == nullptr) {
        std::fprintf(stderr, "quillrun-config: cannot open %s: %s\n", file_name.c_str(), std::strerror(errno));
        return false;
    }
    std::fclose(file);
    return true;
}

// The SCHEMA value as the program uses it: without its last character.
std::string schema_in_use(const std::string& stored) {
    return stored.empty() ? stored : stored.substr(0, stored.size() - 1);
}

std::string shown(const std::string& value) { return value.empty() ? "(empty)" : value; }

int command_show(const std::string& file_name) {
    if (!can_open(file_name)) return kExitFailure;
    // A damaged file can answer other lookups with the password's record: a value that holds
    // the password is masked like the password itself.
    std::string password = read_config_value("", "PASS", 0, file_name);
    for (const char* key : kKnownKeys) {
        std::string value = read_config_value("", key, 0, file_name);
        std::string text;
        std::string note;
        if (std::strcmp(key, "PASS") == 0) {
            text = value.empty() ? "(empty)" : "********";
        } else if (shown_value(value, password) != value) {
            text = "********";
        } else if (std::strcmp(key, "SCHEMA") == 0) {
            text = shown(schema_in_use(value));
            if (!value.empty() && value.back() != '.') note = "stored without the trailing '.'; its last character is dropped";
        } else {
            text = shown(value);
            if (std::strcmp(key, "DB_SYSTEM") == 0 && !find_dialect(value))
                note = "not ORACLE, MSSQL or MYSQL: quillrun refuses it";
        }
        std::printf("%-10s %s%s%s\n", key, text.c_str(), note.empty() ? "" : "   <- ", note.c_str());
        wipe(value);
    }
    wipe(password);
    return kExitOk;
}

// ---- the preflight of check ------------------------------------------------------------------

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

// The outcome of the checks, for the closing line and the exit status.
struct CheckTally {
    int problems = 0;
    int warnings = 0;
    bool connection_lost = false;   // a check lost the connection: no statement is sent after it
    SqlDiag last_diag;              // the diagnostic of the last failed check query
};

void report_ok(const std::string& what) { std::printf("ok       %s\n", what.c_str()); }
void report_info(const std::string& what) { std::printf("info     %s\n", what.c_str()); }
void report_warning(CheckTally& tally, const std::string& what) {
    ++tally.warnings;
    std::printf("WARNING  %s\n", what.c_str());
}
void report_problem(CheckTally& tally, const std::string& what) {
    ++tally.problems;
    std::printf("PROBLEM  %s\n", what.c_str());
}

// A driver's diagnostic as a check line quotes it.
std::string diagnostic_text(const SqlDiag& diag) {
    if (diag.sql_state.empty() && diag.message.empty()) return "the driver gave no diagnostic";
    return format("[%s] %ld %s", diag.sql_state.c_str(), diag.native_error, diag.message.c_str());
}

// The diagnostic of the last failed check query.
std::string diagnostic_text(const CheckTally& tally) { return diagnostic_text(tally.last_diag); }

// Runs one query of the check. ROW when a row arrived (in row), NO_ROW when none did, and FAILED
// with -1 when it failed, with the cause in tally.last_diag; a failure that lost the connection
// also sets tally.connection_lost and reports it.
DbResult check_query(Connection& conn, CheckTally& tally, const std::string& text,
                     const std::vector<ColumnSpec>& columns, std::vector<ColumnValue>& row) {
    if (tally.connection_lost) return db_failure(-1);
    const DbResult result = execute_query(conn, text, columns, row);
    tally.last_diag = result.diag;
    if (result.fault != Fault::NONE) {
        tally.connection_lost = true;
        report_problem(tally, format("the connection was lost during the check: %s. Mend: see that the server "
                                     "runs and can be reached, then check again",
                                     diagnostic_text(tally).c_str()));
        return db_failure(-1);
    }
    if (result.status == DbStatus::NO_ROW || result.ok()) return result;
    return db_failure(-1);
}

// MYSQL: the server must find tables whatever the letter case of their names, since the
// statements spell one table in several ways (KPS321BCH and Kps321Bch, KORPUSDB and KorpusDb).
void check_mysql_letter_case(Connection& conn, CheckTally& tally) {
    std::vector<ColumnValue> row;
    const DbResult result =
        check_query(conn, tally, format("SELECT @@lower_case_table_names"), {{ColumnType::TEXT, 16}}, row);
    if (!result.ok()) {
        if (!tally.connection_lost)
            report_problem(tally, format("the server setting lower_case_table_names could not be read: %s",
                                         result.status == DbStatus::NO_ROW ? "no row" : diagnostic_text(tally).c_str()));
        return;
    }
    if (row[0].text == "1") {
        report_ok("the server runs with lower_case_table_names=1: table names are found in any letter case");
        return;
    }
    report_problem(tally, format("the server runs with lower_case_table_names=%s: the statements spell the same table "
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
void check_mssql_letter_case(Connection& conn, CheckTally& tally) {
    std::vector<ColumnValue> row;
    const DbResult result =
        check_query(conn, tally,
                    format("SELECT CASE WHEN 'a' = 'A' THEN 1 ELSE 0 END, "
                           "CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), 'Collation'))"),
                    {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 129}}, row);
    if (!result.ok() || row[0].is_null) {
        if (!tally.connection_lost)
            report_problem(tally, format("the database's collation could not be read: %s",
                                         result.status != DbStatus::FAILED ? "no answer"
                                                                           : diagnostic_text(tally).c_str()));
        return;
    }
    const std::string collation = row[1].is_null ? std::string("(unknown)") : row[1].text;
    if (row[0].number == 1) {
        report_ok(format("the database's collation %s is case-insensitive: names are found in any letter case",
                         collation.c_str()));
        return;
    }
    report_problem(tally, format("the database's collation %s is case-sensitive: the statements spell the same table "
                                 "and column in different letter cases (KPS321BCH and Kps321Bch, ZUOGVO and ZuoGvo), "
                                 "so the booking insert fails and every run stops with 94. Mend: give the database a "
                                 "case-insensitive collation (ALTER DATABASE ... COLLATE Latin1_General_CI_AS)",
                                 collation.c_str()));
}

// Where an installer finds a table's definition, for the mend of a missing one.
std::string table_source(const Connection& conn, SchemaKind kind) {
    const char* dialect = conn.system == DbSystem::ORACLE ? "oracle" : conn.system == DbSystem::MSSQL ? "mssql" : "mysql";
    return format("sql/%s/%s (installed under share/quillrun/sql/)", dialect,
                  kind == SchemaKind::SYSTEM ? "korpusdb.sql" : "client.sql");
}

// Splits a column list ("A, B, C") into its names.
std::vector<std::string> column_names(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

// One table: a SELECT of its columns that finds no row. When that fails, a SELECT of a
// constant tells a missing or unreadable table from missing columns, and each column alone
// names the missing ones. qualified is schema.table as placed into the statements. Returns
// true when the table exists and can be read (all its columns or not).
bool check_table(Connection& conn, CheckTally& tally, const CheckedTable& table, const std::string& qualified) {
    std::vector<ColumnValue> row;
    const std::string all_columns = format("SELECT %s FROM %s WHERE 1=0", table.columns, qualified.c_str());
    if (check_query(conn, tally, all_columns, {}, row).status == DbStatus::NO_ROW) {
        report_ok(format("%s: table and its %zu columns readable", qualified.c_str(),
                         column_names(table.columns).size()));
        return true;
    }
    if (tally.connection_lost) return false;
    const std::string whole_failure = diagnostic_text(tally);
    if (check_query(conn, tally, format("SELECT 1 FROM %s WHERE 1=0", qualified.c_str()), {}, row).status !=
        DbStatus::NO_ROW) {
        if (tally.connection_lost) return false;
        report_problem(tally, format("%s cannot be read: %s. Mend: create the table as in %s, or grant the login "
                                     "SELECT on it",
                                     qualified.c_str(), diagnostic_text(tally).c_str(),
                                     table_source(conn, table.kind).c_str()));
        return false;
    }
    std::string missing;
    std::string first_failure;
    for (const std::string& column : column_names(table.columns)) {
        if (check_query(conn, tally, format("SELECT %s FROM %s WHERE 1=0", column.c_str(), qualified.c_str()), {},
                        row)
                .status == DbStatus::NO_ROW)
            continue;
        if (tally.connection_lost) return false;
        if (first_failure.empty()) first_failure = diagnostic_text(tally);
        missing += (missing.empty() ? "" : ", ") + column;
    }
    if (missing.empty()) {
        // Each column reads alone but not all together: report what the whole SELECT said.
        report_problem(tally, format("%s: its columns %s cannot be read together: %s", qualified.c_str(), table.columns,
                                     whole_failure.c_str()));
        return true;
    }
    report_problem(tally, format("%s: column(s) %s missing or not readable: %s. Mend: add them as in %s, or grant the "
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
std::vector<std::string> client_schemas(Connection& conn, CheckTally& tally, const std::string& configured) {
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
        const DbResult result = check_query(conn, tally, text, {{ColumnType::TEXT, 129}}, row);
        if (result.status == DbStatus::NO_ROW || (result.ok() && row[0].is_null)) {
            complete = true;
            break;
        }
        if (!result.ok()) {
            if (!tally.connection_lost)
                report_problem(tally, format("the client schemas could not be listed from KORPUSDB.KPS112MND: %s. "
                                             "Only the configured schema is checked",
                                             diagnostic_text(tally).c_str()));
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
        report_info(format("KORPUSDB.KPS112MND lists more than %zu client schemas; the first %zu are checked",
                           kMaxListedSchemas, kMaxListedSchemas));
    for (const std::string& name : listed) {
        if (!is_valid_schema_name(name)) {
            report_problem(tally, format("KORPUSDB.KPS112MND lists the client schema '%s', which is not a schema name "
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

// The checks after the connection stands, in the order they are printed; each adds to tally.
void check_installation(Connection& conn, CheckTally& tally) {
    if (conn.system == DbSystem::MYSQL) check_mysql_letter_case(conn, tally);
    if (conn.system == DbSystem::MSSQL) check_mssql_letter_case(conn, tally);

    for (const CheckedTable& table : kCheckedTables) {
        if (table.kind == SchemaKind::SYSTEM) check_table(conn, tally, table, table.table);
    }
    const std::vector<std::string> schemas = client_schemas(conn, tally, conn.configured_schema);
    if (schemas.empty())
        report_problem(tally, "no client schema to check: SCHEMA is empty and KORPUSDB.KPS112MND lists none. "
                              "Mend: set SCHEMA with quillrun-config set FILE SCHEMA");
    for (const std::string& schema : schemas) {
        // The schema is a plain name (checked when read), placed bare as the handlers place it.
        for (const CheckedTable& table : kCheckedTables) {
            if (table.kind != SchemaKind::CLIENT) continue;
            const std::string qualified = format("%s.%s", schema.c_str(), table.table);
            const bool readable = check_table(conn, tally, table, qualified);
            if (std::strcmp(table.table, kOptionalTable) != 0 || !readable) continue;
            std::vector<ColumnValue> row;
            if (check_query(conn, tally, format("SELECT %s FROM %s WHERE 1=0", kOptionalColumn, qualified.c_str()), {},
                            row)
                    .status == DbStatus::NO_ROW)
                report_info(format("%s has the optional column %s: bookings record their local time of writing",
                                   qualified.c_str(), kOptionalColumn));
            else if (!tally.connection_lost)
                report_info(format("%s has no column %s (optional): bookings are written without it",
                                   qualified.c_str(), kOptionalColumn));
        }
    }
}

int command_check(const std::string& file_name) {
    if (!can_open(file_name)) return kExitFailure;
    std::string password = read_config_value("", "PASS", 0, file_name);
    const std::string dialect = shown_value(read_config_value("", "DB_SYSTEM", 0, file_name), password);
    const std::string data_source = shown_value(read_config_value("", "DATABASE", 0, file_name), password);
    const std::string schema = shown_value(read_config_value("", "SCHEMA", 0, file_name), password);
    wipe(password);

    Connection conn;   // disconnected when the check returns, on every path
    std::fflush(stdout);
    SqlDiag connect_diag;
    const int result = open_database(conn, file_name, connect_diag);
    std::fflush(stdout);
    std::printf("Dialect:        %s\n", shown(dialect).c_str());
    std::printf("Data source:    %s\n", shown(data_source).c_str());
    std::printf("Initial schema: %s\n", shown(schema == "*******" ? schema : conn.configured_schema).c_str());
    CheckTally tally;
    if (result != 0) {
        std::printf("Result:         not connected\n");
        if (!connect_diag.sql_state.empty() || !connect_diag.message.empty()) {
            std::printf("Driver:         %s\n", diagnostic_text(connect_diag).c_str());
        }
    } else {
        std::printf("Result:         connected\n");
    }

    // The file holds the password in a form the program itself can read back, so its
    // permissions are what protects it. A warning: some installations let the scheduler's
    // group read it on purpose, and a run does not depend on it.
    unsigned mode = 0;
    if (config_file_open_to_others(file_name, mode)) {
        report_warning(tally, format("%s can be read or written by others than its owner (mode %04o): whoever can "
                                     "read it and run quillrun can read the password. Mend: chmod 600 %s",
                                     file_name.c_str(), mode, file_name.c_str()));
    } else {
        report_ok(format("%s is open to its owner alone", file_name.c_str()));
    }
    if (result != 0) return kExitFailure;

    check_installation(conn, tally);
    std::printf("Checked:        %d problem(s), %d warning(s)\n", tally.problems, tally.warnings);
    return tally.problems > 0 ? kExitProblems : kExitOk;
}

int usage_error(const char* why) {
    std::fprintf(stderr, "quillrun-config: %s\n%sTry 'quillrun-config --help'.\n", why, kUsage);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage_error("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("quillrun-config %s\n", QUILLRUN_VERSION);
        return kExitOk;
    }
    if (command == "set") {
        if (argc != 4) return usage_error("set takes FILE and KEY");
        return command_set(argv[2], argv[3]);
    }
    if (command == "show") {
        if (argc != 3) return usage_error("show takes FILE");
        return command_show(argv[2]);
    }
    if (command == "check") {
        if (argc != 3) return usage_error("check takes FILE");
        return command_check(argv[2]);
    }
    return usage_error(("unknown command '" + command + "'").c_str());
}

#include "run/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "db/connection.h"
#include "db/transaction.h"
#include "run/transfer.h"
#include "base/exit_codes.h"
#include "base/format.h"
#include "base/platform.h"
#include "base/transfer_log.h"

namespace {

std::string& to_upper_in_place(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The source file, closed when it goes out of scope; its lock goes with the close.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using SourceFile = std::unique_ptr<std::FILE, CloseFile>;

// Tells the calling script on standard error why the run ends with a code other than 0: one line.
// Standard output keeps exactly what the run prints there.
void say_why(const std::string& cause) { error_write("quillrun: " + cause + "\n"); }

// The directory of the transfer log, where the journal of each source file lives.
std::string log_directory(const Run& run) { return directory_of(run.log.path); }

// The dated line with which every connected run begins in the transfer log.
std::string start_banner() {
    std::tm now{};
    local_time(std::time(nullptr), now);
    char banner[200];
    std::strftime(banner, sizeof banner,
                  "\n\n >>>>>>>>>>>>>>>>>>>>>>>>>>>>>> \xDC" "bergabe am %d.%m.%Y %H:%M:%S", &now);
    return banner;
}

// What `quillrun --help` prints: the command line, the exit codes and where the log goes (the
// log's path is put in between, spelled as the system spells it).
const char* const kHelpBeforeLogPath =
    "usage: quillrun CONFIG SOURCE TARGET [/D]\n"
    "       quillrun --help | --version\n"
    "\n"
    "Carries the booking lines of time-recording and access-control terminals into the\n"
    "database of the personnel time-management system, through ODBC.\n"
    "\n"
    "Arguments:\n"
    "  CONFIG   encrypted configuration file with the connection values, written by\n"
    "           quillrun-config; keep it readable and writable by its owner alone\n"
    "  SOURCE   the booking lines, one comma-separated line per booking\n"
    "  TARGET   created (or emptied) at the start; one line per person and day booked\n"
    "  /D       optional, any letter case: echo every line read and a detail block for\n"
    "           every failure on the console\n"
    "\n"
    "Exit status:\n"
    "  0    the run went through to its end\n"
    "  91   SOURCE cannot be opened or is no regular file\n"
    "  92   TARGET cannot be created\n"
    "  93   the database connection failed (also: CONFIG cannot be read, a SCHEMA value\n"
    "       that is not a plain schema name)\n"
    "  94   the run stopped at a line (a time booking could not be written, the connection\n"
    "       stayed lost, TARGET or the journal could not be written); the lines before it\n"
    "       are committed: run the same file again\n"
    "  95   another run is transferring the same SOURCE now; nothing was touched\n"
    "  96   the journal of SOURCE cannot be used (damaged, not the run's own file): nothing\n"
    "       was done; look at it, remove it to book the file from its first line\n"
    "  255  fewer than three file names (prints \"Parameterfehler\")\n"
    "\n"
    "Log: every run appends to ";
const char* const kHelpAfterLogPath =
    ", relative to the\n"
    "working directory (start quillrun two levels below the installation directory), in\n"
    "Windows-1252; past 10 MiB it becomes QuillrunLog.bak. Without that directory the run\n"
    "goes on without a log. The journals of unfinished transfers lie beside it.\n"
    "\n"
    "See quillrun(1) and quillrun-config(1).\n";

// Logs, once per run, that the configuration file can be read or written by others than its
// owner: the password in it is only as safe as the file's permissions.
void warn_if_config_open_to_others(const Run& run, const std::string& config_file_name) {
    std::string rights;
    if (!config_file_open_to_others(config_file_name, rights)) return;
    transfer_log_write(run.log, format("Konfigurationsdatei %s ist f\xFC" "r andere als ihren Eigent\xFC" "mer les- oder "
                                   "schreibbar (Rechte %s)! Das Passwort sch\xFC" "tzen nur die Dateirechte: %s",
                                   config_file_name.c_str(), rights.c_str(),
                                   owner_only_command(config_file_name).c_str()));
}

// The calls that are answered without a transfer: --help and --version as the sole argument,
// and every other call with fewer than three names (a parameter error). True when argv is one
// of them, with the exit code set.
bool answered_without_transfer(int argc, char** argv, int& exit_code) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        console_write(std::string(kHelpBeforeLogPath) + installation_paths().transfer_log + kHelpAfterLogPath);
        exit_code = kExitOk;
        return true;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        console_write(format("quillrun %s\n", QUILLRUN_VERSION));
        exit_code = kExitOk;
        return true;
    }
    if (argc < 4) {
        console_write("Parameterfehler");
        say_why("Parameterfehler: quillrun CONFIG SOURCE TARGET [/D] erwartet (quillrun --help)");
        exit_code = kExitParameterError;
        return true;
    }
    return false;
}

// Connects, switches to transactions and carries the source file into the database. Returns
// how the run ended; when it did not go through, cause says why in one line.
RunEnd transfer_through_database(Run& run, const std::string& config_file_name, Transfer& transfer, bool resuming,
                                 std::string& cause) {
    Connection conn;
    SqlDiag diag;
    const int connection_result = open_database(conn, config_file_name, diag, cause);
    if (connection_result != 0) {
        cause = "Datenbankverbindung fehlgeschlagen: " + cause;
        transfer_log_write(run.log, format("\n\nDatenbankverbindung fehlgeschlagen, Fehler: %d", connection_result));
        warn_if_config_open_to_others(run, config_file_name);
        return RunEnd::CONNECTION_FAILED;
    }
    transfer_log_write(run.log, start_banner());
    warn_if_config_open_to_others(run, config_file_name);
    const DbResult began = begin_transactions(conn);
    if (!began.ok()) {
        cause = format("Transaktionen werden von der Datenbank nicht unterst\xFC" "tzt: SQLState %s, Fehler %ld: %s",
                       began.diag.sql_state.c_str(), began.diag.native_error, began.diag.message.c_str());
        transfer_log_write(run.log, cause);
        return RunEnd::STOPPED;
    }
    RunEnd end = RunEnd::STOPPED;
    if (resume_transfer(run, conn, transfer, resuming)) end = process_booking_file(run, conn, transfer);
    if (end == RunEnd::STOPPED)
        cause = format("\xDC" "bergabe bei Zeile %ld abgebrochen: %s", transfer.committed.line_number,
                       transfer.stop_cause.c_str());
    return end;
}

// Closes the target file. The calling script acts on it: entries lost on a full or failing
// disk must at least show in the log.
void close_and_check_target(Run& run, const std::string& target_file_name) {
    if (!close_target_file(run.target))
        transfer_log_write(run.log, format("Zieldatei %s konnte nicht vollst\xE4" "ndig geschrieben werden!",
                                       target_file_name.c_str()));
}

}  // namespace

int run_program(int argc, char** argv) {
    Run run;
    return run_program(run, argc, argv);
}

int run_program(Run& run, int argc, char** argv) {
    int exit_code = kExitOk;
    if (answered_without_transfer(argc, argv, exit_code)) return exit_code;
    if (argc > 4) {
        std::string option = argv[4];
        run.options.verbose = (to_upper_in_place(option) == "/D");
    }
    set_fixed_paths(run.options, run.log);
    const std::string config_file_name = argv[1];
    const std::string source_file_name = argv[2];
    const std::string target_file_name = argv[3];

    // Only a regular file is a source: a directory yields no line, a FIFO without a writer or a
    // device would block or never end, so each counts as a source that cannot be opened. The
    // open itself does not wait for a FIFO's writer.
    const OpenedFile opened = open_regular_file(source_file_name);
    const SourceFile source_file(opened.file);
    std::vector<std::string> causes;   // why the run ends before its transfer, for standard error
    if (!source_file) {
        exit_code = kExitSourceMissing;
        if (run.options.verbose) console_write("Quelldatei auf Server nicht gefunden\n");
        causes.push_back(format("Quelldatei %s kann nicht ge\xF6" "ffnet werden: %s", source_file_name.c_str(),
                                opened.cause.c_str()));
    } else {
        // The lock keeps a second run from transferring the same file at the same time. It lasts
        // as long as the process (a killed run gives it up with its end).
        std::string lock_cause;
        switch (lock_file(source_file.get(), lock_cause)) {
            case LockOutcome::TAKEN:
                break;
            case LockOutcome::HELD_ELSEWHERE: {
                // Another run transfers this file now: this one touches nothing, not even the target.
                const std::string message = format("Quelldatei %s wird bereits von einem anderen Lauf \xFC" "bertragen.",
                                                   source_file_name.c_str());
                console_write(message + "\n");
                append_to_transfer_log(run.log, message);
                say_why(message);
                return kExitSourceBusy;
            }
            case LockOutcome::FAILED: {
                // Without the lock a second run could book the same lines: nothing is touched.
                const std::string message = format("Quelldatei %s kann nicht gesperrt werden: %s",
                                                   source_file_name.c_str(), lock_cause.c_str());
                append_to_transfer_log(run.log, message);
                say_why(message);
                return kExitSourceMissing;
            }
        }
    }
    Transfer transfer;
    const Prepared prepared = source_file ? prepare_transfer(transfer, source_file.get(), source_file_name,
                                                             target_file_name, log_directory(run))
                                          : Prepared::FROM_LINE_1;
    if (prepared == Prepared::REFUSED || prepared == Prepared::STOPPED) {
        // Nothing is done at all, not even to the target file: the journal's owner decides.
        if (prepared == Prepared::REFUSED) console_write(transfer.refusal + "\n");
        append_to_transfer_log(run.log, transfer.refusal);
        say_why(transfer.refusal);
        return prepared == Prepared::REFUSED ? kExitJournalRefused : kRunAbortWriteFailed;
    }
    const bool resuming = prepared == Prepared::RESUMING;
    // A resumed transfer adds to the target file of the run it goes on from.
    if (!open_target_file(run.target, target_file_name, resuming)) {
        exit_code = kExitTargetNotCreated;
        if (run.options.verbose) console_write("Zieldatei kann nicht erzeugt werden\n");
        causes.push_back(format("Zieldatei %s kann nicht erzeugt werden: %s", target_file_name.c_str(),
                                std::strerror(errno)));
    }
    if (source_file && run.target.file) {
        std::string cause;
        const RunEnd end = transfer_through_database(run, config_file_name, transfer, resuming, cause);
        exit_code = exit_code_for(end);
        // The target file is complete before the source's lock goes with its close: a run
        // waiting for the file must not empty a target that still takes this run's last entries.
        close_and_check_target(run, target_file_name);
        if (end != RunEnd::WENT_THROUGH) causes.push_back(cause);
    }
    for (const std::string& cause : causes) say_why(cause);
    // The source file, and with it the lock, goes at the end of the scope, after the target.
    return exit_code;
}

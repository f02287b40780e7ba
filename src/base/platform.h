// Everything that differs between the operating systems quillrun runs on, POSIX (Linux) and
// Windows: opening, locking, flushing, cutting and replacing files; whether a file's owner and
// rights can be trusted; paths; local time; starting a program; the terminal and the console;
// the fixed paths of an installation. No other file of src/ calls the operating system or
// includes its headers. platform_posix.cpp and platform_windows.cpp implement this header; the
// build compiles the one for its target.
//
// The unit keeps no state between calls, except that a hidden read from the terminal holds the
// terminal's settings while it waits, to give them back should the process be interrupted.
//
// Failures travel as values: an OsResult, or an enum where the caller acts on more than two
// outcomes. A cause is the system's own short text (strerror, FormatMessage), for the log or
// the console, never for deciding anything.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The outcome of an operation that can fail.
struct OsResult {
    bool ok = true;
    std::string cause;   // when !ok: what failed, e.g. "cannot create X.tmp: No space left on device"

    static OsResult failure(std::string why) { return OsResult{false, std::move(why)}; }
};

// ---- Opening and locking -------------------------------------------------------------------

// Why a file could not be opened as a regular file for reading.
enum class OpenFailure {
    NONE,
    NOT_FOUND,       // no file of that name (or a directory on its way missing)
    NO_PERMISSION,   // the process may not read it
    IS_DIRECTORY,
    NOT_REGULAR,     // a FIFO, a device, a socket: opened, found to be no regular file, closed
    OTHER,           // any other failure of the system; the cause tells which
};

struct OpenedFile {
    std::FILE* file = nullptr;   // the caller's to close with fclose; null on failure
    OpenFailure failure = OpenFailure::NONE;
    std::string cause;           // on failure: the system's text (NOT_REGULAR: "not a regular file")
    uint64_t size = 0;           // the file's size in bytes when it was opened
};

// Opens name for reading in binary mode (bytes as they are on disk, no line-end translation),
// but only when it is a regular file: a directory, a FIFO, a device or a socket is refused, and
// opening a FIFO does not wait for its writer. The file is not inherited by child processes.
// Other processes may go on reading, writing, renaming and removing it.
OpenedFile open_regular_file(const std::string& name);

enum class LockOutcome {
    TAKEN,           // this process holds the lock now
    HELD_ELSEWHERE,  // another process (or another open of the file) holds it
    FAILED,          // the lock could not be tried; cause says why
};

// Takes an exclusive lock on file without waiting. The lock lasts until file is closed or the
// process ends, however it ends (a killed process gives it up). It keeps out a second lock on
// the same file and nothing else: reading and writing the file stay open to everyone. (POSIX:
// flock; Windows: a lock on one byte far beyond any file's end, which LockFileEx lets nobody
// else lock, while the file's real bytes stay free.)
LockOutcome lock_file(std::FILE* file, std::string& cause);

// ---- Reading, flushing, cutting and positioning open files ---------------------------------

// The next byte of file as an unsigned char, or EOF, without taking the stream's lock: for a
// file that one thread reads byte by byte (getc_unlocked; Windows: _getc_nolock).
int read_byte(std::FILE* file);

// Writes what the stdio buffer of file holds and has the system put the file's data on disk
// (fflush and fsync; Windows: FlushFileBuffers).
OsResult flush_to_disk(std::FILE* file);

// Cuts file (open for writing) to length bytes on disk and positions it at its new end. The
// stdio buffer is written out first. On Windows a file open in text mode is cut at length bytes
// on disk, which its line ends (CRLF) make longer than the bytes handed to fwrite.
OsResult cut_file(std::FILE* file, uint64_t length);

// Positions file at byte offset from its start (also beyond 2 GiB).
OsResult seek_file(std::FILE* file, uint64_t offset);

// The size of the open file on disk. Bytes still in its stdio buffer are not counted: flush
// first where they must be.
OsResult file_size(std::FILE* file, uint64_t& size);

// ---- Small files replaced as a whole -------------------------------------------------------

// Path of the temporary file through which replace_file_durably writes path: path + ".tmp".
std::string temporary_path_for(const std::string& path);

// Replaces the file at path durably and atomically with content: the temporary file beside it
// (any one left by a killed write is removed first) is created readable and writable by its
// owner only (POSIX mode 0600; Windows an access list that lets in the owner, SYSTEM and the
// Administrators and nobody else, inherited from nowhere), written, flushed to disk, and renamed
// over path; on POSIX the directory is flushed too, so that the rename survives a crash. On
// failure the temporary file is removed and the old file at path, if any, is left as it was,
// with one exception: when only the final flush of the directory fails, the new content is in
// place but not known to survive a crash. The cause names the step and the file.
OsResult replace_file_durably(const std::string& path, const std::string& content);

// A small file of the run's own that is updated in place at fixed offsets (the journal's two
// slots), open for reading and writing for as long as the StateFile lives: closed when it goes
// out of scope. Not copied; moved only by its owner's construction.
struct StateFile {
    std::intptr_t handle = -1;   // the system's descriptor or handle; -1: not open
    StateFile() = default;
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;
    ~StateFile();
};

// Opens the existing file at path for updating in place, only when it may be trusted as this
// run's own state (file_trusted_as_own, judged on the file opened; a symbolic link is not
// followed). !ok with the cause (also the distrust) otherwise, file left closed. An open file is
// closed first.
OsResult open_state_file(const std::string& path, StateFile& file);

// Writes bytes at offset of the open state file and puts them on disk (fdatasync; Windows:
// FlushFileBuffers) before it returns. The file's size must already cover them, so that no
// other metadata needs writing: then a crash leaves every byte outside [offset, offset + size)
// as it was, whatever it did to those.
OsResult write_in_place(StateFile& file, uint64_t offset, const std::string& bytes);

// Closes the state file (nothing happens when it is not open).
void close_state_file(StateFile& file);

enum class Removal {
    REMOVED,   // the file was there and is gone, durably
    ABSENT,    // there was no file
    FAILED,    // it could not be removed; cause says why
};

// Removes the file at path and makes the removal durable (POSIX: flushes the directory; a
// failure of that flush still counts as REMOVED, since the file is gone either way).
Removal remove_file_durably(const std::string& path, std::string& cause);

// ---- Trust in files ------------------------------------------------------------------------

// Whether the file at path may be trusted as this run's own state (a journal): a regular file
// (a symbolic link is not followed and not trusted), owned by the user the process runs as,
// and writable by nobody else. POSIX: st_uid == geteuid() and no group or other write bit.
// Windows: its owner is the process token's user (or the token's default owner, the
// Administrators of an elevated process), and no entry of its access list lets anyone write to
// it but the owner, SYSTEM and the Administrators. !ok with the reason when not (also when the
// file cannot be examined).
OsResult file_trusted_as_own(const std::string& path);

// Opens path for reading like open_regular_file, except that a symbolic link is not followed but
// refused (NOT_REGULAR, "a symbolic link"), and judges the file it opened by the rule of
// file_trusted_as_own: trust holds the verdict on that very file, so that no other file can be
// put in its place between the judgement and the read. trust is only meaningful when the file
// opened.
OpenedFile open_own_state_file(const std::string& path, OsResult& trust);

// Whether the file at path (a symbolic link followed) can be read or written by others than its
// owner, for the warning about the configuration file, whose password only its rights protect.
// True with rights set to a text of its rights: POSIX the permission bits in octal as "%04o"
// ("0644"); Windows the others its access list lets in and how (e.g. "BUILTIN\Users: lesen").
// False, rights empty, when only the owner (and on Windows SYSTEM and the Administrators) may
// read and write it, when it is no regular file, or when it cannot be examined.
bool file_open_to_others(const std::string& path, std::string& rights);

// The owner of the file or directory at path and its rights in short, for a message that says
// why it cannot be written: POSIX "owner NAME, mode 0755"; Windows "owner DOMAIN\name", with
// ", read-only" when its read-only attribute is set. Empty when it cannot be examined.
std::string owner_and_rights(const std::string& path);

// ---- The account and the commands that mend rights -----------------------------------------

// The name of the account the process runs as: POSIX the user's name (its number when it has
// none); Windows "DOMAIN\name" (the SID's text when it has none).
std::string current_user_name();

// The number of this process, as text (for names of files that no other process picks).
std::string current_process_id();

// Whether the process may write files whatever their rights say, so that finding a directory
// writable tells nothing about another account: POSIX root; Windows a token that is elevated.
// who names such an account for a message ("root", "an elevated administrator").
bool runs_with_full_rights(std::string& who);

// The command, for the system's own shell, that an operator types to mend rights, for the
// messages of the program and the companion tool. Paths that need it are quoted.
// Makes the file at path its owner's alone: POSIX "chmod 600 PATH"; Windows an icacls call
// that removes the inherited entries, grants the account that runs it full control and removes
// every other account the file's access list lets in now.
std::string owner_only_command(const std::string& path);
// Creates the directory dir (and those above it) for user: POSIX "mkdir -p DIR && chown USER
// DIR"; Windows "mkdir DIR" followed by the icacls calls of give_to_command.
std::string create_directory_for_command(const std::string& dir, const std::string& user);
// Gives the file or directory at path to user, who may then write it: POSIX "chown USER PATH";
// Windows "icacls PATH /setowner USER && icacls PATH /grant USER:..." (modify, for a directory
// inherited by what is created in it).
std::string give_to_command(const std::string& path, const std::string& user, bool directory);
// Runs command as account: POSIX "runuser -u ACCOUNT -- COMMAND"; Windows
// "runas /user:ACCOUNT \"COMMAND\"".
std::string run_as_command(const std::string& account, const std::string& command);

// ---- Paths ---------------------------------------------------------------------------------

// The separator the system writes between directories: '/' on POSIX, '\\' on Windows (where
// '/' is accepted too, and every function below takes both).
char directory_separator();

// Whether path is absolute: it begins with '/' on POSIX; on Windows with a drive and a
// separator ("C:\...") or two separators (a network path "\\server\share\...").
bool is_absolute_path(const std::string& path);

// The directory part of path, before its last separator: "." for a bare name, the root itself
// for a name in the root ("/" on POSIX, "C:\" on Windows).
std::string directory_of(const std::string& path);

// The part of path after its last separator (the whole path when it has none).
std::string base_name(const std::string& path);

// The absolute path of name: with symbolic links and "." and ".." resolved when it exists,
// otherwise name joined to the working directory (an absolute name as it is). When even the
// working directory cannot be found, name itself.
std::string absolute_path(const std::string& name);

// Whether path names a directory (a symbolic link to one counts).
bool is_directory(const std::string& path);

// What is at path, a symbolic link followed, as a check that names the fault tells it apart.
enum class PathKind {
    DIRECTORY,
    OTHER,         // there, but no directory
    MISSING,       // nothing there, or a directory on the way missing or no directory
    UNREACHABLE,   // cannot be examined (a directory on the way the process may not pass); cause says why
};
PathKind path_kind(const std::string& path, std::string& cause);

// Whether this process can create and remove a file in the directory dir, found out by doing it
// with a file of a name of its own. !ok with the cause when not.
OsResult can_create_files_in(const std::string& dir);

// ---- Time ----------------------------------------------------------------------------------

// The local time of when into local (localtime_r / localtime_s, safe with threads). False when
// the system cannot convert it; local is then all zero.
bool local_time(std::time_t when, std::tm& local);

// ---- Programs, terminal, console -----------------------------------------------------------

struct ProgramRun {
    bool started = false;   // false: the program could not be started; cause says why
    int exit_code = 0;      // when started: its exit status (POSIX: 128 + the signal that
                            // ended it, as a shell reports it, with cause naming the signal)
    std::string cause;
};

// Runs program with arguments in the working directory of this process, with its standard
// streams, and waits for it to end. Standard output is flushed first, so that what the program
// writes follows what this process wrote. POSIX: program is looked up on PATH like a shell does
// and started directly with the arguments as they are, no shell in between (";", "$", blanks
// reach it unchanged). Windows: the command interpreter runs the command text "program
// argument ...", joined by blanks, so the caller must pass only arguments that need no quoting
// there (the request script's path and its schema list: letters, digits, '_', '$', '#', '\\', '.');
// a program it cannot find is started all the same, and ends with the interpreter's 9009.
ProgramRun run_and_wait(const std::string& program, const std::vector<std::string>& arguments);

// Whether standard input is a terminal (a console on Windows).
bool stdin_is_terminal();

// Writes prompt to standard error and reads one line from the terminal on standard input
// without showing what is typed; the line end typed is shown, and is not part of line. The
// terminal's settings are given back afterwards, also when the process is interrupted while it
// waits (Ctrl+C, a termination signal). False when standard input is no terminal, its echo
// cannot be switched off, or the input ends before anything was typed.
bool read_line_without_echo(const std::string& prompt, std::string& line);

// Prepares the console at the program's start. POSIX: writes to a console or pipe whose reader
// has gone fail instead of ending the process (SIGPIPE ignored). Windows: when standard output
// is a console, its output code page becomes Windows-1252, the code page of the messages.
void prepare_console();

// ---- Fixed paths of an installation --------------------------------------------------------

// Where an installation keeps what the program finds by fixed paths, relative to the working
// directory in which it is started (two levels below the installation directory), spelled the
// way the system spells paths.
struct InstallationPaths {
    std::string transfer_log;          // ../../Parvelion_php/log/QuillrunLog.txt
    std::string transfer_log_backup;   // the same with .bak
    std::string request_script;        // ../../Parvelion_php/map/Urlaubsantrag/terminalantrag.php
};

InstallationPaths installation_paths();

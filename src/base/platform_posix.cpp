// The platform unit on POSIX systems (Linux): file descriptors under the stdio streams, flock,
// fsync of files and directories, the permission bits, posix_spawnp and termios.
#include "base/platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/format.h"

// Handed to posix_spawnp in run_and_wait, so the child starts with this process's environment.
extern char** environ;

namespace {

// The system's text for an errno, used where the caller adds the step and the file itself.
std::string system_text(int error) { return std::strerror(error); }

// Builds a cause such as "cannot create X.tmp: No space left on device": the step, the file, then
// the system's text for error.
OsResult failed_step(const char* step, const std::string& file, int error) {
    return OsResult::failure(format("cannot %s %s: %s", step, file.c_str(), std::strerror(error)));
}

// Makes the entries of dir (a rename, a removal) durable. Returns 0 or the errno.
int sync_directory(const std::string& dir) {
    // O_DIRECTORY makes the open fail when dir is no directory; a read-only descriptor is all
    // fsync needs.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is read before close, which could otherwise overwrite it.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Writes all of bytes to fd. Returns 0 or the errno.
int write_all(int fd, const std::string& bytes) {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from at with what is left;
        // EINTR retries, and any other failure returns at once with part of bytes perhaps written.
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Guards the casts to the signed off_t: a larger value would turn negative there (with a 64-bit
// off_t, 2^63 is refused).
bool fits_off_t(uint64_t value) {
    return value <= static_cast<uint64_t>(std::numeric_limits<off_t>::max());
}

// The terminal's settings while read_line_without_echo has echo switched off: the one piece of
// state of this unit, kept where a signal handler can reach it to give the settings back.
struct termios saved_terminal;
// Set to 1 only between switching echo off and giving the settings back, so the handler restores
// only settings that were really changed; volatile sig_atomic_t lets the handler read what the
// main flow wrote.
volatile sig_atomic_t terminal_changed = 0;

// Gives the terminal back, then puts the signal's default action back and raises the signal again,
// so the process still ends the way that signal ends it.
void restore_terminal_and_die(int signal_number) {
    if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

// ---- Opening and locking -------------------------------------------------------------------

namespace {

// Opens name for reading with the extra open flags (O_NOFOLLOW, say), only when it is a regular
// file; status receives what fstat said of the file opened.
OpenedFile open_regular(const std::string& name, int extra_flags, struct stat& status) {
    // fail fills in the failure and its cause and returns the result with file left null.
    OpenedFile opened;
    auto fail = [&](OpenFailure failure, std::string cause) {
        opened.failure = failure;
        opened.cause = std::move(cause);
        return opened;
    };
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; O_CLOEXEC keeps the descriptor
    // from child processes.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags);
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW refuses a symbolic link with ELOOP.
        if (error == ELOOP && (extra_flags & O_NOFOLLOW) != 0) return fail(OpenFailure::NOT_REGULAR, "a symbolic link");
        // ENOENT also covers a missing directory on the way; every errno besides ENOENT and EACCES
        // becomes OTHER, with the system's text telling which.
        const OpenFailure failure = error == ENOENT  ? OpenFailure::NOT_FOUND
                                    : error == EACCES ? OpenFailure::NO_PERMISSION
                                                      : OpenFailure::OTHER;
        return fail(failure, system_text(error));
    }
    // The judgement is made on the descriptor already open, so it concerns the very file that will
    // be read, whatever happens to the name meanwhile.
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(OpenFailure::OTHER, system_text(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        // A directory keeps the system's own wording for EISDIR as its cause.
        if (S_ISDIR(status.st_mode)) return fail(OpenFailure::IS_DIRECTORY, system_text(EISDIR));
        return fail(OpenFailure::NOT_REGULAR, "not a regular file");
    }
    // On success the stream owns fd and fclose closes it; on failure fd is still this function's
    // to close.
    opened.file = ::fdopen(fd, "rb");
    if (opened.file == nullptr) {
        const int error = errno;
        ::close(fd);
        return fail(OpenFailure::OTHER, system_text(error));
    }
    // The size fstat saw at opening; later growth of the file is not reflected.
    opened.size = static_cast<uint64_t>(status.st_size);
    return opened;
}

}  // namespace

OpenedFile open_regular_file(const std::string& name) {
    struct stat status;
    // The status is needed only by open_own_state_file, so it is dropped here.
    return open_regular(name, 0, status);
}

LockOutcome lock_file(std::FILE* file, std::string& cause) {
    // LOCK_NB tries once without waiting; EWOULDBLOCK means the lock is held through another open
    // of the file.
    if (::flock(::fileno(file), LOCK_EX | LOCK_NB) == 0) return LockOutcome::TAKEN;
    if (errno == EWOULDBLOCK) return LockOutcome::HELD_ELSEWHERE;
    // errno still holds flock's failure here, nothing having run in between.
    cause = system_text(errno);
    return LockOutcome::FAILED;
}

// ---- Reading, flushing, cutting and positioning open files ---------------------------------

int read_byte(std::FILE* file) { return getc_unlocked(file); }

OsResult flush_to_disk(std::FILE* file) {
    // fflush first moves the stdio buffer into the kernel, so fsync puts those bytes on disk too.
    if (std::fflush(file) != 0) return OsResult::failure(format("fflush: %s", std::strerror(errno)));
    if (::fsync(::fileno(file)) != 0) return OsResult::failure(format("fsync: %s", std::strerror(errno)));
    return {};
}

OsResult cut_file(std::FILE* file, uint64_t length) {
    // Without this flush, bytes still buffered would be written after the cut, beyond the new
    // length.
    if (std::fflush(file) != 0) return OsResult::failure(format("fflush: %s", std::strerror(errno)));
    // A length beyond off_t is refused with the system's text for EFBIG before any change is made.
    if (!fits_off_t(length)) return OsResult::failure(system_text(EFBIG));
    if (::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0)
        return OsResult::failure(format("ftruncate: %s", std::strerror(errno)));
    // Positions the stream at the new end, so the next write continues there rather than at the
    // old position.
    if (::fseeko(file, 0, SEEK_END) != 0) return OsResult::failure(format("fseeko: %s", std::strerror(errno)));
    return {};
}

OsResult seek_file(std::FILE* file, uint64_t offset) {
    // An offset beyond off_t is refused with the system's text for EOVERFLOW.
    if (!fits_off_t(offset)) return OsResult::failure(system_text(EOVERFLOW));
    if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return OsResult::failure(format("fseeko: %s", std::strerror(errno)));
    return {};
}

OsResult file_size(std::FILE* file, uint64_t& size) {
    struct stat status;
    // fstat reports what the kernel holds, so bytes still in the stdio buffer are not counted.
    if (::fstat(::fileno(file), &status) != 0) return OsResult::failure(format("fstat: %s", std::strerror(errno)));
    size = static_cast<uint64_t>(status.st_size);
    return {};
}

// ---- Small files replaced as a whole -------------------------------------------------------

std::string temporary_path_for(const std::string& path) { return path + ".tmp"; }

// Every step's failure names the temporary file except the last one, which names path.
OsResult replace_file_durably(const std::string& path, const std::string& content) {
    const std::string temporary = temporary_path_for(path);
    // A temporary file left by a killed write goes first, so that the one written now is new:
    // created by this process, with its owner-only mode.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return failed_step("remove the old", temporary, errno);
    // O_EXCL with O_NOFOLLOW fails if anything, a symbolic link included, has appeared at that
    // name since the unlink; the umask can only take bits away from 0600.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failed_step("create", temporary, errno);
    // step stays null while all goes well; the first failing step and its errno are kept, and a
    // later close failure does not overwrite them.
    const char* step = nullptr;
    int error = write_all(fd, content);
    if (error != 0) {
        step = "write";
    } else if (::fsync(fd) != 0) {
        step = "fsync";
        error = errno;
    }
    // close runs whatever happened before, so the descriptor is never left open.
    if (::close(fd) != 0 && step == nullptr) {
        step = "close";
        error = errno;
    }
    // The temporary file lies beside path in the same directory, so the rename swaps the content
    // in one step; the rename happens only after a successful write, fsync and close.
    if (step == nullptr && ::rename(temporary.c_str(), path.c_str()) != 0) {
        step = "rename over the old file";
        error = errno;
    }
    // Any failure up to the rename leaves path untouched, so removing the temporary file is the
    // whole clean-up.
    if (step != nullptr) {
        ::unlink(temporary.c_str());
        return failed_step(step, temporary, error);
    }
    // Only reached after the rename: on failure here the new content is already at path.
    if (const int failure = sync_directory(directory_of(path)))
        return failed_step("fsync the directory of", path, failure);
    return {};
}

Removal remove_file_durably(const std::string& path, std::string& cause) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return Removal::ABSENT;
        cause = format("cannot remove %s: %s", path.c_str(), std::strerror(errno));
        return Removal::FAILED;
    }
    (void)sync_directory(directory_of(path));
    return Removal::REMOVED;
}

// ---- Trust in files ------------------------------------------------------------------------

namespace {

// The rule of file_trusted_as_own on a file's status (of the file itself, not of a link to it).
OsResult judge_own_state(const struct stat& status) {
    // Only lstat can report a link here; a descriptor opened with O_NOFOLLOW never refers to one.
    if (S_ISLNK(status.st_mode)) return OsResult::failure("a symbolic link");
    if (!S_ISREG(status.st_mode)) return OsResult::failure("not a regular file");
    const uid_t user = ::geteuid();
    if (status.st_uid != user)
        return OsResult::failure(format("owned by user %lu, not by user %lu who runs the transfer",
                                        static_cast<unsigned long>(status.st_uid), static_cast<unsigned long>(user)));
    // For example mode 0664 is refused as group-writable and shown as "0664"; 0644 passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return OsResult::failure(
            format("writable by others than its owner (mode %04o)", static_cast<unsigned>(status.st_mode) & 07777u));
    return {};
}

}  // namespace

// Closing through close_state_file means a file already closed by hand is not closed twice.
StateFile::~StateFile() { close_state_file(*this); }

void close_state_file(StateFile& file) {
    if (file.handle >= 0) ::close(static_cast<int>(file.handle));
    // Reset to -1 so that a second close or the destructor does nothing.
    file.handle = -1;
}

OsResult open_state_file(const std::string& path, StateFile& file) {
    close_state_file(file);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP; O_NONBLOCK keeps a FIFO from blocking the
    // open, after which the judgement refuses it as not regular.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) return OsResult::failure(format("%s: a symbolic link", path.c_str()));
    if (fd < 0) return failed_step("open", path, errno);
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return failed_step("examine", path, error);
    }
    const OsResult trusted = judge_own_state(status);
    if (!trusted.ok) {
        ::close(fd);
        return OsResult::failure(format("%s: %s", path.c_str(), trusted.cause.c_str()));
    }
    // The handle is stored only after the judgement has passed, so a refused file never stays
    // open.
    file.handle = fd;
    return {};
}

OsResult write_in_place(StateFile& file, uint64_t offset, const std::string& bytes) {
    const int fd = static_cast<int>(file.handle);
    if (fd < 0) return OsResult::failure("the state file is not open");
    const char* at = bytes.data();
    size_t left = bytes.size();
    // pwrite leaves the descriptor's offset alone, so the position is carried here and advanced
    // with each partial write.
    off_t position = static_cast<off_t>(offset);
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, at, left, position);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as EIO rather than retried, so the loop cannot spin
        // forever.
        if (n <= 0) return OsResult::failure(format("write: %s", std::strerror(n < 0 ? errno : EIO)));
        at += n;
        left -= static_cast<size_t>(n);
        position += n;
    }
    // fdatasync puts the data on disk and leaves metadata unflushed unless it is needed, such as a
    // changed size.
    if (::fdatasync(fd) != 0) return OsResult::failure(format("fdatasync: %s", std::strerror(errno)));
    return {};
}

OsResult file_trusted_as_own(const std::string& path) {
    struct stat status;
    // lstat judges a symbolic link itself, which judge_own_state then refuses, instead of the file
    // it points to.
    if (::lstat(path.c_str(), &status) != 0)
        return OsResult::failure(format("cannot examine it: %s", std::strerror(errno)));
    return judge_own_state(status);
}

OpenedFile open_own_state_file(const std::string& path, OsResult& trust) {
    struct stat status;
    OpenedFile opened = open_regular(path, O_NOFOLLOW, status);
    // trust is judged on the fstat of the opened descriptor, the same file the caller will read.
    trust = opened.file != nullptr ? judge_own_state(status) : OsResult::failure("not opened");
    return opened;
}

bool file_open_to_others(const std::string& path, std::string& rights) {
    rights.clear();
    struct stat status;
    // stat follows a link; a missing file or a file that is not regular yields false with rights
    // left empty.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const unsigned bits = static_cast<unsigned>(status.st_mode) & 07777u;
    // Execute bits do not count: 0640 gives true with "0640", while 0700 or 0711 gives false.
    if ((bits & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0) return false;
    rights = format("%04o", bits);
    return true;
}

namespace {

// The name of the user with number uid, or the number when the user has none.
std::string user_name(uid_t uid) {
    // getpwuid's entry may be overwritten by the next call, so its name is copied into the result
    // at once.
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return format("%lu", static_cast<unsigned long>(uid));
}

}  // namespace

std::string owner_and_rights(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return "";
    return format("owner %s, mode %04o", user_name(status.st_uid).c_str(),
                  static_cast<unsigned>(status.st_mode) & 07777u);
}

// ---- The account and the commands that mend rights -----------------------------------------

std::string current_user_name() { return user_name(::geteuid()); }

// The decimal process number, e.g. "4711", also used in the probe name of can_create_files_in.
std::string current_process_id() { return std::to_string(static_cast<long>(::getpid())); }

bool runs_with_full_rights(std::string& who) {
    // who is filled in even when the answer is false.
    who = "root";
    return ::geteuid() == 0;
}

std::string owner_only_command(const std::string& path) { return "chmod 600 " + path; }

// With &&, the chown runs only when mkdir has succeeded.
std::string create_directory_for_command(const std::string& dir, const std::string& user) {
    return "mkdir -p " + dir + " && chown " + user + " " + dir;
}

std::string give_to_command(const std::string& path, const std::string& user, bool directory) {
    return "chown " + user + " " + path;
}

std::string run_as_command(const std::string& account, const std::string& command) {
    return "runuser -u " + account + " -- " + command;
}

// ---- Paths ---------------------------------------------------------------------------------

char directory_separator() { return '/'; }

// An empty path counts as relative.
bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string directory_of(const std::string& path) {
    // Examples: "a/b/c" gives "a/b", "/c" gives "/", "c" gives ".", and "a/" gives "a".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    // "a/b" gives "b"; a path ending in '/' gives the empty text.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute_path(const std::string& name) {
    // realpath with a null buffer allocates its result, freed after copying; it fails when name
    // does not exist, and the fallback then joins without resolving "." or "..".
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    if (is_absolute_path(name)) return name;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return name;
    std::string path = std::string(cwd) + "/" + name;
    std::free(cwd);
    return path;
}

bool is_directory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

PathKind path_kind(const std::string& path, std::string& cause) {
    struct stat status;
    // stat follows a symbolic link, so a link to a directory counts as DIRECTORY.
    if (::stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? PathKind::DIRECTORY : PathKind::OTHER;
    const int error = errno;
    cause = system_text(error);
    // ENOTDIR (a part of the path is no directory) counts as MISSING; EACCES and other errors
    // count as UNREACHABLE.
    return error == ENOENT || error == ENOTDIR ? PathKind::MISSING : PathKind::UNREACHABLE;
}

OsResult can_create_files_in(const std::string& dir) {
    // The process number in the name keeps two processes from probing with the same file; O_EXCL
    // refuses one already there.
    const std::string probe = dir + "/.quillrun-probe-" + std::to_string(static_cast<long>(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failed_step("create", probe, errno);
    ::close(fd);
    if (::unlink(probe.c_str()) != 0) return failed_step("remove", probe, errno);
    return {};
}

// ---- Time ----------------------------------------------------------------------------------

bool local_time(std::time_t when, std::tm& local) {
    // localtime_r returns null when it cannot convert; local is then zeroed, as the header
    // promises.
    if (::localtime_r(&when, &local) != nullptr) return true;
    local = std::tm{};
    return false;
}

// ---- Programs, terminal, console -----------------------------------------------------------

ProgramRun run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    std::vector<char*> argv;
    // The argument list points into program and arguments, which outlive the spawn; posix_spawnp
    // wants char*, so const is cast away.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The program gets the signals' defaults, not the SIGPIPE this process ignores.
    posix_spawnattr_t attributes;
    // An ignored SIGPIPE would be inherited across exec; POSIX_SPAWN_SETSIGDEF puts it back to its
    // default in the child.
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // Flushed first, so that what this process wrote appears before the program's output.
    std::fflush(stdout);
    pid_t child = 0;
    // posix_spawnp searches PATH and returns its error number itself rather than setting errno.
    const int error = ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        run.cause = format("cannot start %s: %s", program.c_str(), std::strerror(error));
        return run;
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure is reported with started
    // still false.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            run.cause = format("cannot wait for %s: %s", program.c_str(), std::strerror(errno));
            return run;
        }
    }
    run.started = true;
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // For example a child killed by SIGKILL (9) reports 137, as a shell would.
        run.exit_code = 128 + WTERMSIG(status);
        run.cause = format("%s ended by signal %d (%s)", program.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
    }
    return run;
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool read_line_without_echo(const std::string& prompt, std::string& line) {
    line.clear();
    // The settings are saved before the handlers go in, so a handler can only ever restore
    // settings read here.
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return false;
    struct sigaction action {};
    // The same handler covers SIGINT, SIGTERM and SIGHUP; the previous actions are kept and
    // restored after reading.
    action.sa_handler = restore_terminal_and_die;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {}, old_term {}, old_hup {};
    ::sigaction(SIGINT, &action, &old_int);
    ::sigaction(SIGTERM, &action, &old_term);
    ::sigaction(SIGHUP, &action, &old_hup);

    struct termios quiet = saved_terminal;
    // Echo goes off, but ECHONL still shows the typed line end, so the cursor moves on after
    // Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    bool any = false;
    // TCSAFLUSH drops input typed before the prompt; if echo cannot be switched off, nothing is
    // read and the result is false.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) {
        terminal_changed = 1;
        int c;
        // any turns true with the first character, so a bare Enter returns true with an empty
        // line, while end of input at once returns false.
        while ((c = std::getchar()) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        // Cleared only after the settings are back, so a signal in between still restores them.
        terminal_changed = 0;
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    ::sigaction(SIGHUP, &old_hup, nullptr);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Carriage returns at the end of line have been removed above, so a line typed with CRLF gives
    // the same text as one typed with LF.
    return any;
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE and the process goes on.
void prepare_console() { ::signal(SIGPIPE, SIG_IGN); }

// ---- Fixed paths of an installation --------------------------------------------------------

InstallationPaths installation_paths() {
    // The paths are relative to the working directory, two levels below the installation; the
    // backup replaces ".txt" with ".bak".
    return {"../../Parvelion_php/log/QuillrunLog.txt", "../../Parvelion_php/log/QuillrunLog.bak",
            "../../Parvelion_php/map/Urlaubsantrag/terminalantrag.php"};
}

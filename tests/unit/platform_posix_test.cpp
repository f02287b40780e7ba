// The platform unit on POSIX: what its callers rely on and their own tests do not show: the
// three outcomes of the lock, the owner-only durable replace, the trust in a file of the run's
// own state, programs started without a shell, cutting and positioning open files, and paths.
#include "base/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "support/program.h"

namespace {

// Returns the permission, set-id and sticky bits (mask 07777) of the path itself rather than of a
// link's target, since lstat is used; a path that cannot be stat'ed gives 0.
mode_t mode_of(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Lets unique_ptr close each FILE the platform functions hand back when the File is reset or
// leaves scope; a null pointer is skipped, so a failed open can be wrapped as well.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each case pairs a path with the one failure open_regular_file must report, and the loop also
// checks that a file comes back exactly when the failure is NONE and a cause exactly when it is
// not.
TEST(Platform, OpensOnlyRegularFilesWithoutWaitingAndNotForChildren) {
    Sandbox box;
    const std::string file = box.write_file("bookings.txt", "1,2,3\r\n");
    const std::string fifo = box.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        std::string name;
        OpenFailure failure;
    } cases[] = {
        {file, OpenFailure::NONE},
        {box.path("absent.txt"), OpenFailure::NOT_FOUND},
        {box.root, OpenFailure::IS_DIRECTORY},
        {fifo, OpenFailure::NOT_REGULAR},   // no writer: would block a plain open
        {"/dev/null", OpenFailure::NOT_REGULAR},
        {file + "/below", OpenFailure::OTHER},   // ENOTDIR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedFile opened = open_regular_file(c.name);
        // Wrapping every result, null or not, closes the opened file even when a later EXPECT in
        // the iteration fails.
        File owned(opened.file);
        EXPECT_EQ(opened.failure, c.failure);
        EXPECT_EQ(opened.file != nullptr, c.failure == OpenFailure::NONE);
        EXPECT_EQ(opened.cause.empty(), c.failure == OpenFailure::NONE) << opened.cause;
    }

    OpenedFile opened = open_regular_file(file);
    File owned(opened.file);
    ASSERT_TRUE(owned);
    // Seven bytes: "1,2,3" is five, plus CR and LF; the CR is counted, so no newline translation
    // happens on POSIX.
    EXPECT_EQ(opened.size, 7u);
    // With FD_CLOEXEC set, the descriptor is closed in any program started later by exec.
    EXPECT_NE(::fcntl(::fileno(owned.get()), F_GETFD) & FD_CLOEXEC, 0) << "a child process must not inherit it";
    // The buffer is one byte longer than the content and zeroed, so asking for 8 shows no eighth
    // byte arrives and the trailing zero ends the string.
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, owned.get()), 7u);
    EXPECT_EQ(std::string(bytes), "1,2,3\r\n") << "bytes as they are on disk";

    // Root passes permission checks, so mode 0200 (write only) would not stop it; the
    // NO_PERMISSION case runs only for other users.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
        EXPECT_EQ(open_regular_file(file).failure, OpenFailure::NO_PERMISSION);
    }
}

// The lock belongs to the open file: a second open, as a second run makes it, finds it held
// until the first is closed; the file stays readable all the while. A process that is killed
// gives its lock up with its end.
TEST(Platform, LockIsTakenOnceAndGoesWithTheCloseOrTheProcess) {
    Sandbox box;
    const std::string file = box.write_file("bookings.txt", "line\n");
    std::string cause;
    // Two separate opens give two open file descriptions, as two runs would have; the lock is
    // judged per description, not per process.
    File first(open_regular_file(file).file);
    File second(open_regular_file(file).file);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(lock_file(first.get(), cause), LockOutcome::TAKEN) << cause;
    // The second attempt is answered at once with HELD_ELSEWHERE instead of waiting for the first
    // holder.
    EXPECT_EQ(lock_file(second.get(), cause), LockOutcome::HELD_ELSEWHERE);
    EXPECT_EQ(read_file(file), "line\n");
    // Closing the first handle releases its lock, so the very handle that was refused now takes
    // it.
    first.reset();
    EXPECT_EQ(lock_file(second.get(), cause), LockOutcome::TAKEN) << cause;
    second.reset();

    // The pipe makes the parent wait until the child has tried the lock; without it the parent
    // could test before the child holds anything.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child locks through its own open, reports 'y' or 'n', then pauses holding the lock until
    // killed; _exit keeps it from running gtest's and other exit handlers copied from the parent.
    if (holder == 0) {
        std::string child_cause;
        std::FILE* own = open_regular_file(file).file;
        const char taken = own && lock_file(own, child_cause) == LockOutcome::TAKEN ? 'y' : 'n';
        if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y');
    File third(open_regular_file(file).file);
    EXPECT_EQ(lock_file(third.get(), cause), LockOutcome::HELD_ELSEWHERE);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // SIGKILL gives the child no chance to unlock, and after waitpid has reaped it the same third
    // handle now gets TAKEN.
    EXPECT_EQ(lock_file(third.get(), cause), LockOutcome::TAKEN) << cause;
}

// The new file is its owner's alone, whatever the umask, the old file's mode or a temporary
// file left behind (even a symbolic link there, which is removed, never written through).
TEST(Platform, DurableReplaceWritesAnOwnerOnlyFileThroughANewTemporaryFile) {
    Sandbox box;
    const std::string path = box.path("state.journal");
    const std::string temporary = temporary_path_for(path);
    EXPECT_EQ(temporary, path + ".tmp");

    // With umask 0 a create that relied on the umask could leave the file writable by all; 0600
    // afterwards shows the replace sets the mode itself. The umask is restored at once.
    const mode_t old_umask = ::umask(0);
    OsResult result = replace_file_durably(path, "first\n");
    ::umask(old_umask);
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(mode_of(path), 0600u);

    // Widening the old file to 0644 shows the replacement does not take over the old file's mode.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string victim = box.write_file("victim.txt", "keep");
    // A symbolic link sits at the temporary path; victim still reading "keep" shows it was removed
    // and not written through.
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    // The explicit length 9 keeps the embedded NUL and the 0xFF byte, which the content must carry
    // unchanged.
    result = replace_file_durably(path, std::string("second\0\xFF\n", 9));
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(read_file(path), std::string("second\0\xFF\n", 9));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_FALSE(file_exists(temporary));

    // A failed replace names its step and file and leaves the old content.
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    // A directory in the temporary's place makes the write fail before the target is touched, so
    // the old nine bytes remain and the cause names the temporary.
    result = replace_file_durably(path, "third\n");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.cause.find(temporary), std::string::npos) << result.cause;
    EXPECT_EQ(read_file(path), std::string("second\0\xFF\n", 9));
    ASSERT_EQ(::rmdir(temporary.c_str()), 0);

    std::string cause;
    // Removal has three outcomes: REMOVED for a file, ABSENT for one already gone, and FAILED for
    // a directory, whose cause names the path.
    EXPECT_EQ(remove_file_durably(path, cause), Removal::REMOVED);
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(remove_file_durably(path, cause), Removal::ABSENT);
    EXPECT_EQ(remove_file_durably(box.root, cause), Removal::FAILED);
    EXPECT_NE(cause.find(box.root), std::string::npos) << cause;
}

TEST(Platform, OnlyAnOwnRegularFileNobodyElseMayWriteIsTrusted) {
    Sandbox box;
    const std::string file = box.write_file("state.journal", "x");
    const std::string link = box.path("link.journal");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const struct {
        std::string path;
        mode_t mode;
        bool trusted;
    } cases[] = {
        {file, 0600, true},  {file, 0644, true},   {file, 0400, true},
        {file, 0620, false}, {file, 0602, false},  {file, 0666, false},
        {link, 0600, false},   // a symbolic link, even to a trusted file
        {box.root, 0700, false},
        {box.path("absent"), 0, false},
    };
    for (const auto& c : cases) {
        // to_string prints the mode in decimal, so 0600 appears in the trace as 384.
        SCOPED_TRACE(c.path + " " + std::to_string(c.mode));
        if (c.mode != 0) {
            // chmod follows symbolic links, so the link case sets its target to 0600; the target
            // is then trusted while the link still is not. Mode 0 skips chmod for the absent path.
            ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        }
        const OsResult trusted = file_trusted_as_own(c.path);
        EXPECT_EQ(trusted.ok, c.trusted);
        EXPECT_EQ(trusted.cause.empty(), c.trusted) << trusted.cause;
    }
    // Only root can hand the file to another uid; mode 0600 leaves the owner as the only reason
    // for refusal, and the cause names that uid.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        const OsResult trusted = file_trusted_as_own(file);
        EXPECT_FALSE(trusted.ok);
        EXPECT_NE(trusted.cause.find("65534"), std::string::npos) << trusted.cause;
    }

    // Unlike trust, which 0644 passes, any access for others counts here: 0640 is reported with
    // rights as four octal digits, and 0600 gives false with rights emptied.
    std::string rights;
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    EXPECT_TRUE(file_open_to_others(file, rights));
    EXPECT_EQ(rights, "0640");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_FALSE(file_open_to_others(file, rights));
    EXPECT_EQ(rights, "");
}

// A stand-in program first on PATH that appends its working directory and each argument,
// followed by '|', on a line of its own to calls.txt, and exits with STAND_IN_STATUS (0 unset).
struct StandIn {
    Sandbox box;
    // Captured before the constructor body prepends bin, so the destructor restores the PATH as it
    // was; an unset PATH is kept as empty.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    StandIn() {
        const std::string bin = box.root + "/bin";
        EXPECT_EQ(::mkdir(bin.c_str(), 0755), 0);
        // The script appends pwd, then each argument followed by '|' on a line of its own; the
        // quoted calls.txt path survives spaces in the sandbox root.
        std::ofstream(bin + "/stand-in") << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s|\\n' \"$a\"; done; } >> "
                                         << shell_quote(box.root + "/calls.txt") << "\nexit ${STAND_IN_STATUS:-0}\n";
        EXPECT_EQ(::chmod((bin + "/stand-in").c_str(), 0755), 0);
        ::setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    }
    ~StandIn() { ::setenv("PATH", saved_path.c_str(), 1); }
    std::string calls() const { return read_file(box.root + "/calls.txt"); }
};

TEST(Platform, ProgramGetsItsArgumentsUnchangedWithoutAShell) {
    StandIn stand_in;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);

    ::setenv("STAND_IN_STATUS", "7", 1);
    // Shell metacharacters, an empty argument and one with a space would be expanded, split or
    // dropped by a shell; seeing each echoed exactly shows none was used. Exit 7 shows the
    // environment reaches the child and the status comes back.
    ProgramRun run = run_and_wait("stand-in", {"../../x/terminalantrag.php", "MANDANT1#ZEIT$PLAN;rm -f *", "",
                                               "two words", "`id` $(id) \\ ' \""});
    ::unsetenv("STAND_IN_STATUS");
    EXPECT_TRUE(run.started) << run.cause;
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(stand_in.calls(), std::string(cwd) + "\n../../x/terminalantrag.php|\nMANDANT1#ZEIT$PLAN;rm -f *|\n|\n"
                                                   "two words|\n`id` $(id) \\ ' \"|\n");

    run = run_and_wait("no-such-program-here", {});
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.cause.find("no-such-program-here"), std::string::npos) << run.cause;

    // A program ended by a signal counts as the shell counts it.
    run = run_and_wait("sh", {"-c", "kill -TERM $$"});
    EXPECT_TRUE(run.started);
    // 128 plus the signal number, 143 where SIGTERM is 15; the cause is still set although the
    // program started.
    EXPECT_EQ(run.exit_code, 128 + SIGTERM);
    EXPECT_FALSE(run.cause.empty());
}

TEST(Platform, CutsPositionsAndMeasuresOpenFiles) {
    Sandbox box;
    const std::string path = box.path("target.txt");
    File target(std::fopen(path.c_str(), "w"));
    ASSERT_TRUE(target);
    std::fputs("MANDANT1,0815,15.01.2024\nMANDANT1,0816,15.01.2024\n", target.get());
    // Flushed first so the buffered bytes count: two lines of 24 characters plus LF give 50.
    ASSERT_TRUE(flush_to_disk(target.get()).ok);
    uint64_t size = 0;
    ASSERT_TRUE(file_size(target.get(), size).ok);
    EXPECT_EQ(size, 50u);

    // Cut to 25 keeps the first line, and the next fputs lands at the new end, so the stream's
    // position must follow the cut.
    ASSERT_TRUE(cut_file(target.get(), 25).ok);
    std::fputs("MANDANT2,0001,16.01.2024\n", target.get());
    ASSERT_TRUE(flush_to_disk(target.get()).ok);
    EXPECT_EQ(read_file(path), "MANDANT1,0815,15.01.2024\nMANDANT2,0001,16.01.2024\n");

    // Offsets beyond 4 GiB (a sparse file) are reached exactly.
    const uint64_t far = (5ull << 30) + 3;
    // far is 5368709123 (5 GiB plus 3); cutting to far + 1 extends the file with zero bytes, past
    // any 32-bit offset.
    ASSERT_TRUE(cut_file(target.get(), far + 1).ok);
    // Reopened for reading through open_regular_file so size and seek are checked on a fresh
    // handle; reset closes the writing one.
    target.reset(open_regular_file(path).file);
    ASSERT_TRUE(target);
    ASSERT_TRUE(file_size(target.get(), size).ok);
    EXPECT_EQ(size, far + 1);
    ASSERT_TRUE(seek_file(target.get(), far).ok);
    EXPECT_EQ(static_cast<uint64_t>(::ftello(target.get())), far);
    // The byte at far is a zero from the extension and the last one, so the next read gives EOF.
    EXPECT_EQ(std::fgetc(target.get()), 0);
    EXPECT_EQ(std::fgetc(target.get()), EOF);
    target.reset();
    std::remove(path.c_str());
}

// A bare name or empty path has directory "."; a root-level file has "/"; a trailing slash gives
// the directory without it and an empty base.
TEST(Platform, PathsAndDirectories) {
    const struct {
        const char* path;
        bool absolute;
        const char* directory;
        const char* base;
    } cases[] = {
        {"/data/in/buchungen.txt", true, "/data/in", "buchungen.txt"},
        {"../../Parvelion_php/log/QuillrunLog.txt", false, "../../Parvelion_php/log", "QuillrunLog.txt"},
        {"buchungen.txt", false, ".", "buchungen.txt"},
        {"/buchungen.txt", true, "/", "buchungen.txt"},
        {"/in/dir/", true, "/in/dir", ""},
        {"", false, ".", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_absolute_path(c.path), c.absolute);
        EXPECT_EQ(directory_of(c.path), c.directory);
        EXPECT_EQ(base_name(c.path), c.base);
    }
    EXPECT_EQ(directory_separator(), '/');

    Sandbox box;
    const std::string file = box.write_file("a.txt", "");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Both spellings must come out the same, with "." and ".." taken out.
    EXPECT_EQ(absolute_path(box.root + "/run/here/../here/./a.txt"), absolute_path(file));
    EXPECT_TRUE(is_absolute_path(absolute_path(file)));
    // A relative name that does not exist still resolves, prefixed with the current directory; a
    // missing absolute path is returned unchanged.
    EXPECT_EQ(absolute_path("no-such-file.txt"), std::string(cwd) + "/no-such-file.txt");
    EXPECT_EQ(absolute_path("/no/such/file"), "/no/such/file");

    EXPECT_TRUE(is_directory(box.log_dir));
    EXPECT_FALSE(is_directory(file));
    EXPECT_FALSE(is_directory(box.path("absent")));

    OsResult can = can_create_files_in(box.log_dir);
    EXPECT_TRUE(can.ok) << can.cause;
    // The shell test succeeds only if ls -A lists nothing, i.e. the probe removed whatever it
    // created.
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + shell_quote(box.log_dir) + ")\"").c_str()), 0)
        << "the probe leaves nothing behind";
    can = can_create_files_in(box.path("absent"));
    EXPECT_FALSE(can.ok);
    EXPECT_NE(can.cause.find("absent"), std::string::npos) << can.cause;
}

}  // namespace

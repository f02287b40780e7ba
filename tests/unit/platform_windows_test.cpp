// The platform unit on Windows: what its callers rely on there: lengths and cuts of a file
// written in text mode counted in bytes on disk, a source read in binary past a Ctrl-Z byte, the
// lock that keeps out a second lock and no reader, files of the run's own that are their
// owner's alone and trusted only so, and the system's paths.
#include "base/platform.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/run_state.h"
#include "support/process.h"
#include "support/program.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// TARGET is written in text mode: each LF becomes CR LF on disk, and the length the journal
// records and cuts back to is the one on disk.
TEST(PlatformWindows, LengthsAndCutsOfATextModeFileAreBytesOnDisk) {
    Sandbox box;
    TargetFile target;
    ASSERT_TRUE(open_target_file(target, box.path("target.txt"), false));
    std::fputs("MANDANT1,0815\n", target.file);
    ASSERT_TRUE(flush_to_disk(target.file).ok);
    uint64_t size = 0;
    ASSERT_TRUE(file_size(target.file, size).ok);
    EXPECT_EQ(size, 15u);
    std::fputs("MANDANT1,0816\n", target.file);
    ASSERT_TRUE(flush_to_disk(target.file).ok);
    ASSERT_TRUE(file_size(target.file, size).ok);
    EXPECT_EQ(size, 30u);
    // Taken back to the first entry, then written on at the new end.
    ASSERT_TRUE(cut_file(target.file, 15).ok);
    std::fputs("MANDANT2,0817\n", target.file);
    EXPECT_TRUE(close_target_file(target));
    EXPECT_EQ(read_file(box.path("target.txt")), "MANDANT1,0815\r\nMANDANT2,0817\r\n");

    // Opened again for appending, as a resumed run does.
    ASSERT_TRUE(open_target_file(target, box.path("target.txt"), true));
    ASSERT_TRUE(file_size(target.file, size).ok);
    EXPECT_EQ(size, 30u);
    std::fputs("MANDANT3,0818\n", target.file);
    EXPECT_TRUE(close_target_file(target));
    EXPECT_EQ(read_file(box.path("target.txt")), "MANDANT1,0815\r\nMANDANT2,0817\r\nMANDANT3,0818\r\n");
}

// SOURCE is read in binary: CR stays, and Ctrl-Z (the old end-of-text mark) is a byte like any.
TEST(PlatformWindows, ASourceIsReadInBinaryPastCtrlZ) {
    Sandbox box;
    const std::string bytes = std::string("a\r\nb\x1A" "c\rd\n", 9);
    OpenedFile opened = open_regular_file(box.write_file("source.txt", bytes));
    File owned(opened.file);
    ASSERT_NE(opened.file, nullptr) << opened.cause;
    EXPECT_EQ(opened.size, bytes.size());
    std::string read;
    for (int c; (c = read_byte(opened.file)) != EOF;) read += static_cast<char>(c);
    EXPECT_EQ(read, bytes);
}

TEST(PlatformWindows, LockKeepsOutASecondLockAndNoReader) {
    Sandbox box;
    const std::string source = box.write_file("source.txt", "4711,,20240115\r\n");
    OpenedFile first = open_regular_file(source);
    File first_owned(first.file);
    OpenedFile second = open_regular_file(source);
    File second_owned(second.file);
    ASSERT_NE(first.file, nullptr);
    ASSERT_NE(second.file, nullptr);
    std::string cause;
    EXPECT_EQ(lock_file(first.file, cause), LockOutcome::TAKEN) << cause;
    EXPECT_EQ(lock_file(second.file, cause), LockOutcome::HELD_ELSEWHERE) << cause;
    // The locked file is read and written as before.
    EXPECT_EQ(read_byte(second.file), '4');
    EXPECT_EQ(read_file(source), "4711,,20240115\r\n");
    box.write_file("source.txt", "4712\r\n");
    first_owned.reset();
    EXPECT_EQ(lock_file(second.file, cause), LockOutcome::TAKEN) << "the lock goes with the close";
}

// A journal or configuration file written by the run is its owner's alone; one that everybody
// may write is no longer trusted, and the next write makes it the owner's alone again.
TEST(PlatformWindows, DurableReplaceWritesAFileForItsOwnerAlone) {
    Sandbox box;
    const std::string path = box.path("state.journal");
    ASSERT_TRUE(replace_file_durably(path, "one\n").ok);
    std::string rights;
    EXPECT_FALSE(file_open_to_others(path, rights)) << rights;
    EXPECT_TRUE(file_trusted_as_own(path).ok) << file_trusted_as_own(path).cause;
    EXPECT_EQ(read_file(path), "one\n") << "written in binary";

    ASSERT_TRUE(open_file_to_everyone(path, true));
    EXPECT_TRUE(file_open_to_others(path, rights));
    EXPECT_NE(rights.find("schreiben"), std::string::npos) << rights;
    const OsResult trust = file_trusted_as_own(path);
    EXPECT_FALSE(trust.ok);
    EXPECT_NE(trust.cause.find("writable by"), std::string::npos) << trust.cause;
    // The command that mends it names the file and takes the others' entries away.
    EXPECT_EQ(owner_only_command(path).rfind("icacls \"" + path + "\" /inheritance:r /grant:r \"", 0), 0u)
        << owner_only_command(path);

    ASSERT_TRUE(replace_file_durably(path, "two\n").ok);
    EXPECT_TRUE(file_trusted_as_own(path).ok);
    EXPECT_FALSE(file_open_to_others(path, rights)) << rights;
    EXPECT_FALSE(file_exists(temporary_path_for(path)));
}

TEST(PlatformWindows, PathsAsWindowsSpellsThem) {
    EXPECT_EQ(directory_separator(), '\\');
    const struct {
        const char* path;
        bool absolute;
        const char* directory;
        const char* base;
    } cases[] = {
        {"C:\\quillrun\\log\\QuillrunLog.txt", true, "C:\\quillrun\\log", "QuillrunLog.txt"},
        {"C:/quillrun/source.txt", true, "C:/quillrun", "source.txt"},
        {"C:\\source.txt", true, "C:\\", "source.txt"},
        {"\\\\server\\share\\source.txt", true, "\\\\server\\share", "source.txt"},
        {"..\\..\\Parvelion_php\\log", false, "..\\..\\Parvelion_php", "log"},
        {"C:source.txt", false, ".", "C:source.txt"},
        {"source.txt", false, ".", "source.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_absolute_path(c.path), c.absolute);
        EXPECT_EQ(directory_of(c.path), c.directory);
        EXPECT_EQ(base_name(c.path), c.base);
    }
    const InstallationPaths paths = installation_paths();
    EXPECT_EQ(paths.transfer_log, "..\\..\\Parvelion_php\\log\\QuillrunLog.txt");
    EXPECT_EQ(paths.request_script, "..\\..\\parvelion_php\\map\\Urlaubsantrag\\terminalantrag.php");
}

}  // namespace

// Trust in a journal by its POSIX mode bits and owner, and a symbolic link in its place.
#include "run/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/platform.h"
#include "base/sha256.h"
#include "support/program.h"

namespace {

// A journal of some content, written as the run's own: this user's alone.
struct JournalTrustPosix : ::testing::Test {
    Sandbox box;
    std::string path;
    Journal journal;
    void SetUp() override {
        path = journal_path_for(box.log_dir, "/data/in/buchungen.txt");
        journal.source_path = "/data/in/buchungen.txt";
        journal.target_path = "/data/out/personen.txt";
        journal.committed.line_number = 101;
        journal.committed.offset = 4711;
        journal.committed.prefix_sha256 = sha256_hex_of("the first 4711 bytes");
    }
    void write_raw(const std::string& file, const std::string& bytes) {
        const OsResult written = replace_file_durably(file, bytes);
        ASSERT_TRUE(written.ok) << written.cause;
    }
    std::string journal_text_of() { return journal_text(journal); }
};

// A journal is trusted only as the run's own file: a regular file (a symbolic link is not
// followed), owned by the user the run runs as, writable by nobody else. Whatever else is in its
// place is not read at all, however right its checksum.
TEST_F(JournalTrustPosix, JournalThatOthersCouldHaveWrittenIsNotTrusted) {
    const std::string text = journal_text_of();
    write_raw(box.root + "/real.journal", text);
    ASSERT_EQ(::symlink((box.root + "/real.journal").c_str(), path.c_str()), 0);
    Journal read;
    std::string reason;
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::UNTRUSTED);
    EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
    ASSERT_EQ(::unlink(path.c_str()), 0);

    for (mode_t mode : {0620, 0602, 0666}) {
        write_raw(path, text);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        reason.clear();
        EXPECT_EQ(read_journal(path, read, reason), JournalRead::UNTRUSTED) << std::oct << mode;
        EXPECT_NE(reason.find("writable by others"), std::string::npos) << reason;
    }
    // Readable by others does no harm: nothing secret is in it.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;

    if (::geteuid() == 0) {   // only root can give a file away
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        reason.clear();
        EXPECT_EQ(read_journal(path, read, reason), JournalRead::UNTRUSTED);
        EXPECT_NE(reason.find("owned by user 65534"), std::string::npos) << reason;
    }
}

}  // namespace

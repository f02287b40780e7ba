#include "base/transfer_log.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "support/program.h"
#include "support/process.h"

namespace {

struct TransferLogTest : ::testing::Test {
    Sandbox box;
    TransferLog log;
    void SetUp() override {
        log.path = box.log_dir + directory_separator() + "QuillrunLog.txt";
        log.backup_path = box.log_dir + directory_separator() + "QuillrunLog.bak";
    }
};

TEST_F(TransferLogTest, AppendsEachLineWithALineFeed) {
    transfer_log_write(log, "erste");
    transfer_log_write(log, "zweite 100%s");
    EXPECT_EQ(box.log(), "erste\nzweite 100%s\n");
}

TEST_F(TransferLogTest, RotatesOnlyPastTenMebibytes) {
    // Fill the log to 100 bytes short of the limit, then add lines that end exactly at it and
    // one line end past it. The limit counts the bytes on disk, line ends as text mode writes
    // them (CR LF on Windows).
    const long limit = kTransferLogLimit;
    const long line_end = static_cast<long>(std::string(text_line_end()).size());
    transfer_log_write(log, "old backup line");
    std::string filler(static_cast<size_t>(limit - 100 - line_end), 'x');
    // Move the first line away as an earlier backup generation.
    std::rename(log.path.c_str(), log.backup_path.c_str());

    transfer_log_write(log, filler);                                              // limit - 100 bytes
    transfer_log_write(log, std::string(static_cast<size_t>(100 - line_end), 'a'));   // exactly the limit
    EXPECT_EQ(static_cast<long>(read_file(log.path).size()), limit) << "no rotation at the limit";
    EXPECT_EQ(box.backup_log(), "old backup line\n");

    transfer_log_write(log, "");                       // one line end past it: rotates
    EXPECT_EQ(box.log(), "") << "a new, empty log follows the rotation";
    ASSERT_TRUE(file_exists(log.path));
    std::string backup = read_file(log.backup_path);
    EXPECT_EQ(static_cast<long>(backup.size()), limit + line_end);
    EXPECT_EQ(backup.substr(backup.size() - 2 * line_end), std::string(text_line_end()) + text_line_end());
    EXPECT_EQ(backup.find("old backup line"), std::string::npos) << "the earlier backup is gone";

    transfer_log_write(log, "next");
    EXPECT_EQ(box.log(), "next\n");
}

TEST_F(TransferLogTest, AMissingLogDirectoryLosesTheLineSilently) {
    log.path = box.root + directory_separator() + "nowhere" + directory_separator() + "QuillrunLog.txt";
    transfer_log_write(log, "lost");
    EXPECT_FALSE(file_exists(log.path));
}

}  // namespace

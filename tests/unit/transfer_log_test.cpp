#include "base/transfer_log.h"

#include <gtest/gtest.h>

#include "support/program.h"

namespace {

struct TransferLogTest : ::testing::Test {
    Sandbox box;
    TransferLog log;
    void SetUp() override {
        log.path = box.log_dir + "/QuillrunLog.txt";
        log.backup_path = box.log_dir + "/QuillrunLog.bak";
    }
};

TEST_F(TransferLogTest, AppendsEachLineWithALineFeed) {
    transfer_log_write(log, "erste");
    transfer_log_write(log, "zweite 100%s");
    EXPECT_EQ(box.log(), "erste\nzweite 100%s\n");
}

TEST_F(TransferLogTest, RotatesOnlyPastTenMebibytes) {
    // Fill the log to one line short of the limit, then add lines that end exactly at it and
    // one byte past it.
    const long limit = kTransferLogLimit;
    transfer_log_write(log, "old backup line");
    std::string filler(static_cast<size_t>(limit - 100 - 1), 'x');
    // Move the first line away as an earlier backup generation.
    std::rename(log.path.c_str(), log.backup_path.c_str());

    transfer_log_write(log, filler);                   // limit - 100 bytes
    transfer_log_write(log, std::string(99, 'a'));     // exactly the limit: no rotation
    EXPECT_EQ(static_cast<long>(box.log().size()), limit);
    EXPECT_EQ(box.backup_log(), "old backup line\n");

    transfer_log_write(log, "");                       // one byte past: rotates
    EXPECT_EQ(box.log(), "") << "a new, empty log follows the rotation";
    ASSERT_TRUE(file_exists(box.log_dir + "/QuillrunLog.txt"));
    std::string backup = box.backup_log();
    EXPECT_EQ(static_cast<long>(backup.size()), limit + 1);
    EXPECT_EQ(backup.back(), '\n');
    EXPECT_EQ(backup.find("old backup line"), std::string::npos) << "the earlier backup is gone";

    transfer_log_write(log, "next");
    EXPECT_EQ(box.log(), "next\n");
}

TEST_F(TransferLogTest, AMissingLogDirectoryLosesTheLineSilently) {
    log.path = box.root + "/nowhere/QuillrunLog.txt";
    transfer_log_write(log, "lost");
    EXPECT_FALSE(file_exists(log.path));
}

}  // namespace

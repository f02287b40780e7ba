// The target file on a full disk, which POSIX offers as the device /dev/full.
#include "base/run_state.h"

#include <gtest/gtest.h>

namespace {

TEST(TargetFile, ReportsTheEntriesAFullDiskLost) {
    TargetFile target;
    // The entry is taken into the buffer and lost when it is written out.
    ASSERT_TRUE(open_target_file(target, "/dev/full", false));
    std::fputs("lost\n", target.file);
    EXPECT_FALSE(close_target_file(target));
    EXPECT_EQ(target.file, nullptr);
}

}  // namespace

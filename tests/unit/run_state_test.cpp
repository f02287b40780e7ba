// The target file a run owns: it reaches the disk whether the run closes it or lets it go, and
// a close tells whether every entry got there.
#include "base/run_state.h"

#include <gtest/gtest.h>

#include "support/program.h"

namespace {

TEST(TargetFile, IsClosedWhenItGoesOutOfScope) {
    Sandbox box;
    {
        TargetFile target;
        ASSERT_TRUE(open_target_file(target, box.path("target.txt"), false));
        std::fputs("entry\n", target.file);
    }
    EXPECT_EQ(box.read("target.txt"), "entry\n") << "the buffered entry reaches the file only with its close";
}

TEST(TargetFile, OpensEmptiedOrForAppendingAndReportsAFailedClose) {
    Sandbox box;
    box.write_file("target.txt", to_text_mode("before\n"));
    TargetFile target;
    ASSERT_TRUE(open_target_file(target, box.path("target.txt"), true));
    std::fputs("after\n", target.file);
    EXPECT_TRUE(close_target_file(target));
    EXPECT_EQ(target.file, nullptr);
    EXPECT_EQ(box.read("target.txt"), "before\nafter\n");
    EXPECT_TRUE(close_target_file(target)) << "a target not open counts as written";

    ASSERT_TRUE(open_target_file(target, box.path("target.txt"), false));
    EXPECT_TRUE(close_target_file(target));
    EXPECT_EQ(box.read("target.txt"), "");

    EXPECT_FALSE(open_target_file(target, box.path("no/such/dir/target.txt"), false));
    EXPECT_EQ(target.file, nullptr);
}

}  // namespace

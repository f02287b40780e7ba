// Clearing of secrets: the bytes themselves are overwritten, not only given back.
#include "base/wipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Wipe, OverwritesTheBytesInPlace) {
    // Short enough to sit in the string's own storage, which stays readable after the wipe.
    std::string secret = "Geheim1";
    const char* bytes = secret.data();
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0\0\0", 7), 0);

    unsigned char schedule[16];
    std::memset(schedule, 0xA5, sizeof schedule);
    wipe(schedule + 4, 8);
    for (size_t i = 0; i < sizeof schedule; ++i)
        EXPECT_EQ(schedule[i], i >= 4 && i < 12 ? 0 : 0xA5) << "byte " << i;

    std::string nothing;
    wipe(nothing);
    EXPECT_TRUE(nothing.empty());
}

}  // namespace

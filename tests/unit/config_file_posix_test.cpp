// Whether the configuration file is open to others than its owner, read from its POSIX mode
// bits, also through a symbolic link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/blowfish.h"
#include "config/config_file.h"
#include "support/program.h"

namespace {

TEST(ConfigFilePermissions, OpenToOthersWhenGroupOrOthersMayReadOrWrite) {
    Sandbox box;
    const std::string dir = box.root;
    const std::string path =
        box.write_file("quillrun.cfg", ";QUILLRUN;\n1;LOGIN;" + encrypt_config_value("scott", kConfigKeyText) + "\n");
    struct Case {
        mode_t mode;
        bool open;
    };
    const Case cases[] = {
        {0600, false}, {0400, false}, {0700, false}, {0711, false}, {04600, false},
        {0640, true},  {0620, true},  {0604, true},  {0602, true},  {0644, true}, {0666, true}, {0060, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        unsigned permissions = 12345;
        EXPECT_EQ(config_file_open_to_others(path, permissions), c.open);
        EXPECT_EQ(permissions, c.open ? static_cast<unsigned>(c.mode) : 0u);
    }
    // Through a symbolic link the file it names counts, not the link's own mode 0777.
    const std::string link = dir + "/link.cfg";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    unsigned permissions = 12345;
    EXPECT_FALSE(config_file_open_to_others(link, permissions));
    std::remove(link.c_str());
    EXPECT_FALSE(config_file_open_to_others(dir + "/absent.cfg", permissions));
    EXPECT_EQ(permissions, 0u);
    EXPECT_FALSE(config_file_open_to_others(dir, permissions));  // a directory, mode 0700 or not
}

}  // namespace

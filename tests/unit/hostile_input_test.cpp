// Hostile input that never reaches a database: configuration files that yield no value, named
// on the console with their cause. The program runs as a child process in a sandbox.
#include <gtest/gtest.h>

#include <string>

#include "support/program.h"

namespace {

// What the console tells of a configuration file that yields no value: one line naming the file
// and why, before the failure text; the exit code stays 93. (One its owner may not read:
// hostile_input_posix_test.)
TEST(HostileInput, AnUnreadableConfigurationIsNamedWithItsCause) {
    struct Case {
        const char* name;
        std::string bytes;   // written as the file unless it is "<dir>" or "<none>"
        const char* cause;
    };
    const Case cases[] = {
        {"missing.cfg", "<none>", "nicht gefunden"},
        {"empty.cfg", "", "ist leer"},
        {"binary.cfg", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR;;\xFF", 20), "enth\xE4lt keinen lesbaren Wert"},
        {"dir.cfg", "<dir>", "ist ein Verzeichnis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.bytes == "<dir>")
            ASSERT_TRUE(make_directories(box.path(c.name)));
        else if (c.bytes != "<none>")
            box.write_file(c.name, c.bytes);
        box.write_file("source.txt", "");
        ProgramResult r = box.run({c.name, "source.txt", "target.txt"});
        EXPECT_EQ(r.exit_code, 93);
        EXPECT_EQ(r.console, config_failure(std::string("Konfigurationsdatei ") + c.name + ": " + c.cause));
    }
}

}  // namespace

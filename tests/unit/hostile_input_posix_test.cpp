// A configuration file whose mode lets nobody read it: named with its cause, exit code 93.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/program.h"

namespace {

TEST(HostileInput, AConfigurationNobodyMayReadIsNamedWithItsCause) {
    Sandbox box;
    box.write_file("unreadable.cfg", ";QUILLRUN;\n1;LOGIN;00\n");
    ASSERT_EQ(chmod(box.path("unreadable.cfg").c_str(), 0), 0);
    box.write_file("source.txt", "");
    ProgramResult r = box.run({"unreadable.cfg", "source.txt", "target.txt"});
    EXPECT_EQ(r.exit_code, 93);
    // Root reads it all the same, and finds no value in it.
    EXPECT_EQ(r.console, config_failure(std::string("Konfigurationsdatei unreadable.cfg: ") +
                                        (geteuid() == 0 ? "enth\xE4lt keinen lesbaren Wert" : "keine Leseberechtigung")));
}

}  // namespace

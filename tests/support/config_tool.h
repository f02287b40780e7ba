// The companion tool quillrun-config run as a child process on a configuration file in a
// directory of its own, for the tests of the tool. A fixture lives for one test; its directory
// and files go with it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct ToolResult {
    int exit_code = -1;   // -1: the tool could not be started or waited for
    std::string out;      // standard output
    std::string err;      // standard error
};

class QuillrunConfigTest : public ::testing::Test {
protected:
    // Creates the directory; the configuration file config_ does not exist yet.
    void SetUp() override;
    // Removes the configuration file, the tool's captured streams and the directory.
    void TearDown() override;

    // Runs the tool with args; input is its standard input (a file, so not a terminal); env is
    // added to its environment. Returns its exit code and both streams.
    ToolResult run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::map<std::string, std::string>& env = {});

    // Sets key to the line given on standard input; a failure is a fatal test failure.
    void set(const std::string& key, const std::string& line);

    // The value of key as the program's own lookup reads it from config_.
    std::string lookup(const std::string& key);

    std::string dir_;      // <temporary directory>/quillrun_config_tool_XXXXXX
    std::string config_;   // dir_/quillrun.cfg
};

/*
 * Each test gets a fresh temporary directory for the configuration file and the tool's captured
 * streams. run feeds the input to the tool through a file, waits for it, then reads both outputs
 * back. set drives the tool's set command through run, and lookup reads the value back with the
 * program's own reader.
 */
#include "support/config_tool.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/config_file.h"
#include "support/process.h"
#include "support/program.h"

void QuillrunConfigTest::SetUp() {
    dir_ = make_temporary_directory("quillrun_config_tool_");
    ASSERT_FALSE(dir_.empty());
    config_ = dir_ + "/quillrun.cfg";
}

void QuillrunConfigTest::TearDown() {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

ToolResult QuillrunConfigTest::run(const std::vector<std::string>& args, const std::string& input,
                                   const std::map<std::string, std::string>& env) {
    ChildLaunch launch;
    launch.program = QUILLRUN_CONFIG_TOOL;
    launch.args = args;
    launch.env = env;
    launch.stdin_path = dir_ + "/stdin";
    launch.stdout_path = dir_ + "/stdout";
    launch.stderr_path = dir_ + "/stderr";
    // Truncating rewrites the input file on every run, so an earlier run's input never reaches a
    // later one.
    std::ofstream(launch.stdin_path, std::ios::binary | std::ios::trunc) << input;
    Child child = start_child(launch);
    ToolResult result;
    // The output files are read only after the child has been waited for.
    result.exit_code = wait_child(child);
    result.out = from_text_mode(read_file(launch.stdout_path), "the tool's standard output");
    result.err = from_text_mode(read_file(launch.stderr_path), "the tool's standard error");
    return result;
}

void QuillrunConfigTest::set(const std::string& key, const std::string& line) {
    const ToolResult r = run({"set", config_, key}, line);
    ASSERT_EQ(r.exit_code, 0) << key << ": " << r.err;
}

std::string QuillrunConfigTest::lookup(const std::string& key) { return read_config_value("", key, 0, config_); }

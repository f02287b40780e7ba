#include "support/config_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "config/config_file.h"
#include "support/program.h"

void QuillrunConfigTest::SetUp() {
    std::string pattern = ::testing::TempDir() + "quillrun_config_tool_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    config_ = dir_ + "/quillrun.cfg";
}

void QuillrunConfigTest::TearDown() {
    for (const char* name : {"/quillrun.cfg", "/stdin", "/stdout", "/stderr"}) std::remove((dir_ + name).c_str());
    rmdir(dir_.c_str());
}

ToolResult QuillrunConfigTest::run(const std::vector<std::string>& args, const std::string& input,
                                   const std::map<std::string, std::string>& env) {
    const std::string in_path = dir_ + "/stdin", out_path = dir_ + "/stdout", err_path = dir_ + "/stderr";
    std::ofstream(in_path, std::ios::binary | std::ios::trunc) << input;
    ToolResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_program(QUILLRUN_CONFIG_TOOL, args);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

void QuillrunConfigTest::set(const std::string& key, const std::string& line) {
    const ToolResult r = run({"set", config_, key}, line);
    ASSERT_EQ(r.exit_code, 0) << key << ": " << r.err;
}

std::string QuillrunConfigTest::lookup(const std::string& key) { return read_config_value("", key, 0, config_); }

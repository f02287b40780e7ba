#include "support/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/platform.h"
#include "bookings/run.h"
#include "config/blowfish.h"
#include "config/config_file.h"
#include "run/entry.h"

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string config_failure(const std::string& first_line) {
    return first_line + "\nDBSystem: \nDatenbankverbindung fehlgeschlagen, Fehler: -1\nUser: \nPwd:  ******* \n"
                        "Database: \nSchema:  \nDbSystem:  \n";
}

void exec_program(const std::string& program, const std::vector<std::string>& args) {
    std::string path = program;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

Sandbox::Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillrun-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    root = ::mkdtemp(buf.data());
    workdir = root + "/run/here";
    log_dir = root + "/Parvelion_php/log";
    if (std::system(("mkdir -p " + shell_quote(workdir) + " " + shell_quote(log_dir)).c_str()) != 0) root.clear();
}

Sandbox::~Sandbox() {
    if (!root.empty() && std::getenv("QUILLRUN_KEEP_SANDBOX") == nullptr)
        (void)!std::system(("rm -rf " + shell_quote(root)).c_str());
}

std::string Sandbox::path(const std::string& name) const { return workdir + "/" + name; }

std::string Sandbox::write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    return path(name);
}

std::string Sandbox::write_config(const std::string& name, const std::string& login, const std::string& password,
                                  const std::string& db_system, const std::string& data_source,
                                  const std::string& schema) const {
    const std::pair<const char*, std::string> values[] = {
        {"LOGIN", login}, {"PASS", password}, {"DB_SYSTEM", db_system}, {"DATABASE", data_source},
        {"SCHEMA", schema + "."}};
    std::string text;
    int number = 1;
    for (const auto& [key, value] : values) {
        text += ";QUILLRUN;\n" + std::to_string(number++) + ";" + key + ";" +
                encrypt_config_value(value, kConfigKeyText) + "\n";
    }
    const std::string written = write_file(name, text);
    ::chmod(written.c_str(), 0600);
    return written;
}

std::string Sandbox::log() const { return read_file(log_dir + "/QuillrunLog.txt"); }
std::string Sandbox::backup_log() const { return read_file(log_dir + "/QuillrunLog.bak"); }
std::string Sandbox::read(const std::string& name) const { return read_file(path(name)); }

StartedProgram Sandbox::start(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& extra_env) const {
    StartedProgram started;
    std::string pattern = root + "/console-XXXXXX";
    int out = ::mkstemp(pattern.data());
    if (out < 0) return started;
    started.console_path = pattern;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::close(out);
        if (::chdir(workdir.c_str()) != 0) ::_exit(127);
        for (const auto& [k, v] : extra_env) ::setenv(k.c_str(), v.c_str(), 1);
        exec_program(QUILLRUN_PROGRAM, args);
    }
    ::close(out);
    started.pid = pid;
    return started;
}

ProgramResult Sandbox::finish(const StartedProgram& started) const {
    ProgramResult result;
    if (started.pid <= 0) return result;
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.console = read_file(started.console_path);
    ::unlink(started.console_path.c_str());
    return result;
}

ProgramResult Sandbox::run_here(const std::vector<std::string>& args,
                                const std::function<void(Run&)>& prepare) const {
    StartedProgram started;
    std::string pattern = root + "/console-XXXXXX";
    int out = ::mkstemp(pattern.data());
    if (out < 0) return ProgramResult{};
    started.console_path = pattern;
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::close(out);
        if (::chdir(workdir.c_str()) != 0) ::_exit(127);
        prepare_console();
        std::string program = QUILLRUN_PROGRAM;
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        Run run;
        prepare(run);
        const int code = run_program(run, static_cast<int>(args.size() + 1), argv.data());
        std::fflush(stdout);
        ::_exit(code & 0xFF);
    }
    ::close(out);
    started.pid = pid;
    return finish(started);
}

ProgramResult Sandbox::run(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra_env) const {
    return finish(start(args, extra_env));
}

/*
 * Starts a child with fork and execv, setting its standard streams, working directory and
 * environment in the forked copy, so this process itself is never changed. A failure in the child
 * after the fork ends it with code 127, which wait_child returns.
 */
#include "support/process.h"

#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// In the forked child: puts the file at path (opened with flags) in place of descriptor target.
void redirect(const std::string& path, int flags, int target) {
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), flags, 0600);
    // _exit keeps the forked copy from flushing inherited stdio buffers or running exit handlers;
    // mode 0600 applies only to a file that is created.
    if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(127);
    ::close(fd);
}

}  // namespace

void exec_program(const std::string& program, const std::vector<std::string>& args) {
    std::string path = program;
    // execv takes writable char* entries, so the strings are copied; argv[0] is the program path.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

Child start_child(const ChildLaunch& launch) {
    Child child;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Streams are opened before chdir, so relative stream paths are resolved against this
        // process's directory.
        redirect(launch.stdin_path, O_RDONLY, 0);
        redirect(launch.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
        redirect(launch.stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
        if (!launch.workdir.empty() && ::chdir(launch.workdir.c_str()) != 0) ::_exit(127);
        for (const auto& [name, value] : launch.env) ::setenv(name.c_str(), value.c_str(), 1);
        exec_program(launch.program, launch.args);
    }
    if (pid > 0) child.id = child.pid = pid;
    return child;
}

int wait_child(Child& child) {
    if (child.id <= 0) return -1;
    int status = 0;
    const pid_t pid = static_cast<pid_t>(child.id);
    // id is cleared before the wait, so a second call returns -1; a child ended by SIGKILL (9)
    // gives 137.
    child.id = -1;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void kill_child(const Child& child) {
    if (child.id > 0) ::kill(static_cast<pid_t>(child.id), SIGKILL);
}

void set_environment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }

std::string make_temporary_directory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

bool open_file_to_everyone(const std::string& path, bool write) {
    return ::chmod(path.c_str(), write ? 0666 : 0644) == 0;
}

const char* text_line_end() { return "\n"; }

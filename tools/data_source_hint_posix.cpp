// Where unixODBC looked for a data source: `odbcinst -j`, run as a child whose output is read
// through a pipe, else unixODBC's defaults.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/data_source_hint.h"

namespace {

// Runs program (looked up on PATH) with args, its standard input and error on /dev/null, and
// collects its standard output in output. Returns true when it ran and exited with 0.
bool program_output(const std::string& program, const std::vector<std::string>& args, std::string& output) {
    output.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(fds[1], STDOUT_FILENO) < 0 ||
            dup2(null, STDERR_FILENO) < 0)
            _exit(127);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::vector<std::string> data_source_hint_here(const std::string& data_source) {
    const char* odbcini = std::getenv("ODBCINI");
    const char* odbcsysini = std::getenv("ODBCSYSINI");
    std::string output;
    const OdbcFiles files = program_output("odbcinst", {"-j"}, output)
                                ? parse_odbcinst_output(output)
                                : default_odbc_files(odbcsysini, odbcini, std::getenv("HOME"));
    return data_source_hint(data_source, files, odbcini, odbcsysini);
}

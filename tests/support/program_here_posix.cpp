// Sandbox::run_here: the program's frame run in a forked child of the test process, so that a
// test can set up the run's state before the frame starts. POSIX test builds only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/platform.h"
#include "bookings/run.h"
#include "run/entry.h"
#include "support/program.h"

// Works like start plus finish, but the child is a fork of this test process running run_program
// directly; its files are named console-here-N and errors-here-N.
ProgramResult Sandbox::run_here(const std::vector<std::string>& args,
                                const std::function<void(Run&)>& prepare) const {
    StartedProgram started;
    const std::string number = std::to_string(++consoles_);
    started.console_path = root + "/console-here-" + number;
    started.errors_path = root + "/errors-here-" + number;
    // The descriptors opened here are close-on-exec, but the copies that dup2 makes in the child
    // do not carry the flag.
    const int out = ::open(started.console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(started.errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0) {
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
        return ProgramResult{};
    }
    // Flushing before the fork keeps buffered test output from being written a second time by the
    // child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        // A child that cannot enter the working directory exits with 127.
        if (::chdir(workdir.c_str()) != 0) ::_exit(127);
        prepare_console();
        std::string program = QUILLRUN_PROGRAM;
        // argv needs writable char pointers, so the arguments are copied; argc counts the program
        // name plus args.
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        Run run;
        prepare(run);
        const int code = run_program(run, static_cast<int>(args.size() + 1), argv.data());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code & 0xFF);
    }
    ::close(out);
    ::close(err);
    // A failed fork returns the empty result; both descriptors are already closed by then.
    if (pid < 0) return ProgramResult{};
    // Filling in child lets finish wait for the fork as it would for a started program.
    started.child.id = pid;
    started.child.pid = pid;
    started.pid = pid;
    return finish(started);
}

// The working-directory check of quillrun-config check --workdir: the transfer-log directory of a
// run started in the sandbox's working directory, checked with the rights of a user who is not
// root (nobody, in a child, when the tests run as root), as the account that runs quillrun
// would check it. What it tries leaves nothing behind.
#include "tools/check_workdir.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

constexpr uid_t kNobody = 65534;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The name of the user the check runs as.
std::string unprivileged_user() {
    const passwd* entry = getpwuid(geteuid() == 0 ? kNobody : geteuid());
    return entry != nullptr ? entry->pw_name : std::string();
}

// The check as unprivileged_user: in a child that becomes nobody when the tests run as root,
// else in this process. The lines come back through a pipe and are counted again.
CheckReport check_unprivileged(const std::string& workdir) {
    CheckReport report;
    report.out = nullptr;
    if (geteuid() != 0) {
        check_transfer_log_directory(report, workdir);
        return report;
    }
    int fds[2];
    if (pipe(fds) != 0) return report;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        CheckReport child;
        child.out = fdopen(fds[1], "w");
        check_transfer_log_directory(child, workdir);
        std::fclose(child.out);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        report.lines.push_back(text.substr(start, end - start));
        if (report.lines.back().rfind("PROBLEM", 0) == 0) ++report.problems;
        if (report.lines.back().rfind("WARNING", 0) == 0) ++report.warnings;
    }
    return report;
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
}

TEST(CheckWorkdirTest, EachFaultOfTheTransferLogDirectoryIsOneProblemWithItsMend) {
    const std::string user = unprivileged_user();
    ASSERT_FALSE(user.empty());
    struct Case {
        const char* fault;
        std::function<void(const Sandbox&)> lay_out;   // from a log directory open to everybody
        std::string workdir_below_root;                // the working directory, below the sandbox's root
        std::string problem;                           // the start of the one problem line; "" for none
        std::string mend;                              // what its mend must say
    };
    const Case cases[] = {
        {"none", [](const Sandbox&) {}, "/run/here", "", ""},
        {"missing", [](const Sandbox& s) { rmdir(s.log_dir.c_str()); }, "/run/here",
         "PROBLEM  the transfer-log directory <log> of a run started in <workdir> does not exist: such a run writes "
         "no log and no journal",
         "Mend: mkdir -p <log> && chown <user> <log> (the account that runs quillrun must own it"},
        {"a file in its place",
         [](const Sandbox& s) {
             rmdir(s.log_dir.c_str());
             std::ofstream(s.log_dir) << "x";
         },
         "/run/here", "PROBLEM  the transfer-log directory <log> of a run started in <workdir> is no directory",
         "owned by <user>"},
        {"created by root for root alone", [](const Sandbox& s) { chmod(s.log_dir.c_str(), 0555); }, "/run/here",
         "PROBLEM  the transfer-log directory <log> cannot be written by <user>", "Mend: chown <user> <log> ("},
        {"a log nobody may append to",
         [](const Sandbox& s) {
             std::ofstream(s.log_dir + "/QuillrunLog.txt") << "older runs\n";
             chmod((s.log_dir + "/QuillrunLog.txt").c_str(), 0444);
         },
         "/run/here", "PROBLEM  the transfer log <log>/QuillrunLog.txt cannot be appended to by <user>",
         "Mend: chown <user> <log>/QuillrunLog.txt"},
        {"no working directory", [](const Sandbox&) {}, "/run/gone",
         "PROBLEM  the working directory <workdir> cannot be used: No such file or directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Sandbox sandbox;
        ASSERT_FALSE(sandbox.root.empty());
        ASSERT_EQ(chmod(sandbox.root.c_str(), 0755), 0);
        ASSERT_EQ(chmod(sandbox.log_dir.c_str(), 0777), 0);
        c.lay_out(sandbox);
        const std::string workdir = sandbox.root + c.workdir_below_root;
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(sandbox.root.c_str(), resolved), nullptr);
        auto filled = [&](std::string text) {
            for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                     {"<log>", std::string(resolved) + "/Parvelion_php/log"}, {"<workdir>", workdir}, {"<user>", user}})
                for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
            return text;
        };

        const CheckReport report = check_unprivileged(workdir);
        std::vector<std::string> problems;
        for (const std::string& line : report.lines)
            if (line.rfind("PROBLEM", 0) == 0) problems.push_back(line);
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << joined(report.lines);
            EXPECT_EQ(joined(report.lines), filled("ok       the transfer-log directory <log> of a run started in "
                                                   "<workdir>: <user> can write the log and a journal there\n"));
            EXPECT_TRUE(entries_of(sandbox.log_dir).empty()) << "the tried journal is left behind";
        } else {
            ASSERT_EQ(problems.size(), 1u) << joined(report.lines);
            EXPECT_EQ(problems[0].rfind(filled(c.problem), 0), 0u) << problems[0];
            EXPECT_NE(problems[0].find(filled(c.mend)), std::string::npos) << problems[0];
        }
        chmod(sandbox.log_dir.c_str(), 0755);   // so that a test run by a user can remove the sandbox
    }
}

// Root may write anywhere, so its check proves nothing about the account that runs quillrun.
TEST(CheckWorkdirTest, RootIsWarnedThatItsCheckSaysNothingOfTheAccountThatRunsQuillrun) {
    if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
    Sandbox sandbox;
    CheckReport report;
    report.out = nullptr;
    check_transfer_log_directory(report, sandbox.workdir);
    EXPECT_EQ(report.warnings, 1) << joined(report.lines);
    EXPECT_EQ(report.lines.front().rfind("WARNING  the working directory is checked as root", 0), 0u)
        << joined(report.lines);
    const std::string command = "runuser -u ACCOUNT -- quillrun-config check FILE --workdir " + sandbox.workdir;
    EXPECT_NE(report.lines.front().find(command), std::string::npos);
}

}  // namespace

// The working-directory check of quillrun-config check --workdir on Windows: the transfer-log
// folder of a run started in the sandbox's working folder, named as Windows spells it, each
// fault with the commands of the command interpreter that mend it. (What an account without
// the right to write finds needs a second account, which the tests do not have.)
#include "tools/check_workdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "support/program.h"

namespace {

TEST(CheckWorkdirWindows, EachFaultOfTheTransferLogFolderIsOneProblemWithItsMend) {
    const std::string user = current_user_name();
    struct Case {
        const char* fault;
        std::function<void(const Sandbox&)> lay_out;
        const char* workdir_below_root;
        std::string problem;   // the start of the one problem line; "" for none
        std::string mend;      // what its mend must say
    };
    const Case cases[] = {
        {"none", [](const Sandbox&) {}, "\\run\\here", "", ""},
        {"missing", [](const Sandbox& s) { std::filesystem::remove(s.log_dir); }, "\\run\\here",
         "PROBLEM  the transfer-log directory <log> of a run started in <workdir> does not exist",
         "Mend: mkdir \"<log>\" && icacls \"<log>\" /setowner \"<user>\" && icacls \"<log>\" /grant "
         "\"<user>:(OI)(CI)M\" (the account that runs quillrun must own it"},
        {"a file in its place",
         [](const Sandbox& s) {
             std::filesystem::remove(s.log_dir);
             std::ofstream(s.log_dir) << "x";
         },
         "\\run\\here", "PROBLEM  the transfer-log directory <log> of a run started in <workdir> is no directory",
         "owned by <user>"},
        {"no working folder", [](const Sandbox&) {}, "\\run\\gone",
         "PROBLEM  the working directory <workdir> cannot be used: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Sandbox sandbox;
        ASSERT_FALSE(sandbox.root.empty());
        c.lay_out(sandbox);
        const std::string workdir = sandbox.root + c.workdir_below_root;
        auto filled = [&](std::string text) {
            for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                     {"<log>", absolute_path(sandbox.root) + "\\Parvelion_php\\log"}, {"<workdir>", workdir},
                     {"<user>", user}})
                for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
            return text;
        };
        CheckReport report;
        report.out = nullptr;
        check_transfer_log_directory(report, workdir);
        std::vector<std::string> problems;
        std::string all;
        for (const std::string& line : report.lines) {
            all += line + "\n";
            if (line.rfind("PROBLEM", 0) == 0) problems.push_back(line);
        }
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << all;
            EXPECT_EQ(report.lines.back(), filled("ok       the transfer-log directory <log> of a run started in "
                                                  "<workdir>: <user> can write the log and a journal there"));
            EXPECT_TRUE(std::filesystem::is_empty(sandbox.log_dir)) << "the tried journal is left behind";
        } else {
            ASSERT_EQ(problems.size(), 1u) << all;
            EXPECT_EQ(problems[0].rfind(filled(c.problem), 0), 0u) << problems[0];
            EXPECT_NE(problems[0].find(filled(c.mend)), std::string::npos) << problems[0];
        }
    }
}

}  // namespace

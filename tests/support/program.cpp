/*
 * Helpers for tests that run the program in a throwaway directory tree and compare what it wrote.
 * Sandbox builds the tree once, and an empty root marks a tree that could not be made. start turns
 * command plus the test's arguments into a ChildLaunch whose standard output and standard error go
 * to numbered files under root. finish waits for that child, reads both files back with text-mode
 * line ends turned into LF, and deletes them. run is start followed at once by finish, and the
 * free functions handle quoting, whole-file reads and line-end conversion.
 */
#include "support/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/platform.h"
#include "config/blowfish.h"
#include "config/config_file.h"

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot appear inside single quotes, so each one closes the quoted text,
        // adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string config_failure(const std::string& first_line) {
    return first_line + "\nDBSystem: \nDatenbankverbindung fehlgeschlagen, Fehler: -1\nUser: \nPwd:  ******* \n"
                        "Database: \nSchema:  \nDbSystem:  \n";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields "", the same as an empty file.
    if (!in) return "";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing; an error
    // leaves a status that is not known, which exists reports as false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string from_text_mode(const std::string& bytes, const std::string& what) {
    const std::string line_end = text_line_end();
    // Where the line end is already LF, the bytes come back unchanged and no line end is checked.
    if (line_end == "\n") return bytes;
    std::string text;
    for (size_t at = 0; at < bytes.size(); ++at) {
        // With CR LF as the line end, "a\r\nb" matches at byte 1, appends one LF and skips to byte
        // 3, giving "a\nb"; a bare LF is kept but reported as a failure.
        if (bytes.compare(at, line_end.size(), line_end) == 0) {
            text += '\n';
            // One less than the line end's length, because the loop's ++at steps over its last
            // byte.
            at += line_end.size() - 1;
        } else {
            if (bytes[at] == '\n') ADD_FAILURE() << what << ": a line ends in LF alone at byte " << at;
            text += bytes[at];
        }
    }
    return text;
}

std::string to_text_mode(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        // The inverse of from_text_mode: each LF becomes the system's line end and every other
        // byte is copied.
        if (c == '\n') bytes += text_line_end();
        else bytes += c;
    }
    return bytes;
}

bool make_directories(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    // Success is judged by is_directory, so a directory that already exists counts as made even
    // though create_directories then creates nothing.
    return is_directory(path);
}

namespace {

// Joins path and the names below it with the system's separator.
std::string joined(std::string path, std::initializer_list<const char*> names) {
    // Each name gets its own separator, so joined("r", {"a", "b"}) is "r/a/b" on POSIX.
    for (const char* name : names) path += directory_separator() + std::string(name);
    return path;
}

}  // namespace

Sandbox::Sandbox() {
    root = make_temporary_directory("quillrun-");
    workdir = joined(root, {"run", "here"});
    log_dir = joined(root, {"Parvelion_php", "log"});
    // Any failed step clears root, which tells the destructor there is nothing to remove.
    if (root.empty() || !make_directories(workdir) || !make_directories(log_dir)) root.clear();
}

Sandbox::~Sandbox() {
    // With QUILLRUN_KEEP_SANDBOX set to any value, the tree is left in place after the test.
    if (!root.empty() && std::getenv("QUILLRUN_KEEP_SANDBOX") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
}

std::string Sandbox::path(const std::string& name) const { return workdir + directory_separator() + name; }

std::string Sandbox::write_file(const std::string& name, const std::string& bytes) const {
    // trunc replaces any earlier content; a failed write is not reported here.
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    return path(name);
}

std::string Sandbox::write_config(const std::string& name, const std::string& login, const std::string& password,
                                  const std::string& db_system, const std::string& data_source,
                                  const std::string& schema) const {
    // The five values are written in this fixed order and numbered 1 to 5; the schema gets a
    // trailing "." appended.
    const std::pair<const char*, std::string> values[] = {
        {"LOGIN", login}, {"PASS", password}, {"DB_SYSTEM", db_system}, {"DATABASE", data_source},
        {"SCHEMA", schema + "."}};
    std::string text;
    int number = 1;
    for (const auto& [key, value] : values) {
        // Each value takes two lines, ";QUILLRUN;" and then "number;key;encrypted value", for
        // example "1;LOGIN;" followed by the encrypted login.
        text += ";QUILLRUN;\n" + std::to_string(number++) + ";" + key + ";" +
                encrypt_config_value(value, kConfigKeyText) + "\n";
    }
    // A failed write is a non-fatal test failure, and the path is returned all the same.
    const OsResult written = replace_file_durably(path(name), text);
    EXPECT_TRUE(written.ok) << written.cause;
    return path(name);
}

std::string Sandbox::log() const {
    return from_text_mode(read_file(joined(log_dir, {"QuillrunLog.txt"})), "the transfer log");
}
std::string Sandbox::backup_log() const {
    return from_text_mode(read_file(joined(log_dir, {"QuillrunLog.bak"})), "the transfer log's backup");
}
std::string Sandbox::read(const std::string& name) const { return from_text_mode(read_file(path(name)), name); }

StartedProgram Sandbox::start(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& extra_env) const {
    StartedProgram started;
    // consoles_ is mutable so that const calls still give each start its own console-N and
    // errors-N pair; run_here draws from the same counter.
    const std::string number = std::to_string(++consoles_);
    started.console_path = joined(root, {("console-" + number).c_str()});
    started.errors_path = joined(root, {("errors-" + number).c_str()});
    ChildLaunch launch;
    // The first element of command is what gets launched, and the rest of command goes before the
    // test's arguments; an empty command makes at() throw.
    launch.program = command.at(0);
    launch.args.assign(command.begin() + 1, command.end());
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.workdir = workdir;
    launch.env = extra_env;
    launch.stdout_path = started.console_path;
    launch.stderr_path = started.errors_path;
    started.child = start_child(launch);
    started.pid = static_cast<int>(started.child.pid);
    return started;
}

ProgramResult Sandbox::finish(const StartedProgram& started) const {
    ProgramResult result;
    // A negative child id marks a launch that failed: the default result (exit code 0, empty
    // output) is returned and no file is read or removed.
    if (started.child.id < 0) return result;
    Child child = started.child;
    result.exit_code = wait_child(child);
    result.console = from_text_mode(read_file(started.console_path), "the console");
    result.errors = from_text_mode(read_file(started.errors_path), "standard error");
    // The output files are deleted only after both have been read into the result.
    std::remove(started.console_path.c_str());
    std::remove(started.errors_path.c_str());
    return result;
}

ProgramResult Sandbox::run(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra_env) const {
    return finish(start(args, extra_env));
}

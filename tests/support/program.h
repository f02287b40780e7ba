// Runs the quillrun program as a child process inside a sandbox directory tree that has
// the transfer-log directory where the program expects it, and reads back what it wrote.
// A sandbox lives for one test and is removed with it.
#pragma once

#include <map>
#include <functional>
#include <string>
#include <vector>

struct Run;

struct ProgramResult {
    int exit_code = 0;     // as the shell sees it (0..255)
    std::string console;   // standard output, bytes as written (text mode's line ends as LF)
    std::string errors;    // standard error, the same way
};

#include "support/process.h"

// A program started in a sandbox and not waited for yet.
struct StartedProgram {
    int pid = -1;                // the system's process number; -1: it could not be started
    Child child;                 // what finish waits for
    std::string console_path;   // its standard output goes here
    std::string errors_path;    // and its standard error here
};

// Paths are joined with the system's separator ('/' on POSIX, '\\' on Windows), as the program
// itself spells the paths it names. What the program wrote in text mode (console, log, target
// file) is read back with its line ends turned into LF (see from_text_mode), so that a test's
// expectations hold on every system.
struct Sandbox {
    std::string root;      // <tmp>/quillrun-XXXXXX
    std::string workdir;   // root/run/here: the working directory of the program
    std::string log_dir;   // root/Parvelion_php/log
    // What run and start call: the program, or a launcher and its arguments before it (the
    // Windows build's tests put `scripts/wine.sh run PREFIX quillrun.exe` here).
    std::vector<std::string> command = {QUILLRUN_PROGRAM};

    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Path of a file in the working directory.
    std::string path(const std::string& name) const;
    // Writes bytes to a file in the working directory and returns its path.
    std::string write_file(const std::string& name, const std::string& bytes) const;
    // Writes a configuration file with the five connection values, encrypted and for its owner
    // alone as the companion tool writes them; schema is the name the program shall use.
    std::string write_config(const std::string& name, const std::string& login, const std::string& password,
                             const std::string& db_system, const std::string& data_source,
                             const std::string& schema) const;
    std::string log() const;          // the transfer log, or "" when there is none
    std::string backup_log() const;
    std::string read(const std::string& name) const;  // a text file of the working directory

    // Runs quillrun with args in the working directory. extra_env is added to the
    // environment; a PATH entry there replaces the inherited one.
    ProgramResult run(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extra_env = {}) const;
    // The same in two steps, so that a test can act on the program while it runs (signal it by
    // its pid): start returns at once, finish waits for the end and reads the console.
    StartedProgram start(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra_env = {}) const;
    ProgramResult finish(const StartedProgram& started) const;
    // Runs the program's frame (run_program) with args in the working directory like run, but in
    // a child of this test process instead of the program's binary, from a Run that prepare has
    // set up first: for what no command line reaches, such as the lookups' cache switched off.
    // POSIX test builds only (it forks): defined in program_here_posix.cpp.
    ProgramResult run_here(const std::vector<std::string>& args, const std::function<void(Run&)>& prepare) const;

private:
    mutable int consoles_ = 0;   // console files handed out by start, for their names
};

// Text in single quotes for the command interpreter; any byte may be in it.
std::string shell_quote(const std::string& text);

// The console text of a start whose configuration file yields no value: first_line (the file
// named with its cause), then the failure text with every value empty.
std::string config_failure(const std::string& first_line);

// POSIX, in a forked child: replaces the process with program, given args after its own path.
// Never returns; the child exits with 127 when program cannot be started.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args);

// Reads a whole file, bytes as they are; "" when it cannot be opened.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Text that a program wrote in text mode, with the system's text line ends (CR LF on Windows)
// turned into LF; a line end of another kind there is a test failure naming what. On POSIX the
// bytes as they are.
std::string from_text_mode(const std::string& bytes, const std::string& what);

// LF text as text mode writes it on this system (each LF a CR LF on Windows).
std::string to_text_mode(const std::string& text);

// Creates the directory path and those above it; true when it is there.
bool make_directories(const std::string& path);

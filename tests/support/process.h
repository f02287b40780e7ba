// What the tests ask of the operating system beyond the platform unit: child processes started
// with their arguments, working directory, environment and standard streams, waited for or
// killed; the tests' own environment; temporary directories; and the line end of text mode.
// process_posix.cpp and process_windows.cpp implement it; the build takes the one of its system.
// Holds no state: a Child is its caller's until it is waited for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// How a child is started. An empty path leaves that stream as this process has it.
struct ChildLaunch {
    std::string program;                       // path of the program (POSIX: no PATH lookup)
    std::vector<std::string> args;             // after the program's own name
    std::string workdir;                       // empty: this process's
    std::map<std::string, std::string> env;    // added to this process's environment (replacing)
    std::string stdin_path, stdout_path, stderr_path;   // stdout and stderr are created or emptied
};

// A started child: POSIX its pid, Windows its process handle. id < 0: it could not be started.
struct Child {
    intptr_t id = -1;
    long pid = -1;   // the system's process number
};

Child start_child(const ChildLaunch& launch);

// Waits for the child's end. Its exit code as a shell sees it (0..255; POSIX 128 + the signal
// that ended it); -1 when it could not be started or waited for.
int wait_child(Child& child);

// Ends the child at once, as a kill that no program can catch (SIGKILL, TerminateProcess).
void kill_child(const Child& child);

// Sets or removes a variable of this process's environment, which children inherit.
void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Creates a new directory below the system's directory for temporary files (TMPDIR, or the
// user's temporary folder), its name beginning with prefix. Empty when it cannot.
std::string make_temporary_directory(const std::string& prefix);

// Lets everybody read the file at path, and write it too when write, by the system's own means:
// POSIX its mode (0644, 0666); Windows an access list of its owner and Everyone. False when the
// rights cannot be set.
bool open_file_to_everyone(const std::string& path, bool write);

// The line end that text mode writes on this system: "\n" on POSIX, "\r\n" on Windows.
const char* text_line_end();

// The command line of quillrun-config: what it asks for, and the texts of --help and of a
// usage error. Holds no state.
#pragma once

#include <string>
#include <vector>

enum class ToolCommand { HELP, VERSION, SET, SHOW, CHECK, USAGE_ERROR };

struct CommandLine {
    ToolCommand command = ToolCommand::USAGE_ERROR;
    std::string file;      // SET, SHOW, CHECK: the configuration file
    std::string key;       // SET: the key to store
    std::string workdir;   // CHECK: the working directory given with --workdir; empty without
    std::string error;     // USAGE_ERROR: what is wrong, for usage_error
};

// Reads the arguments after the program's name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// Prints why, the usage and a pointer to --help on standard error. Returns the exit status of
// a usage error, 2.
int usage_error(const std::string& why);

// The text of --help.
extern const char* const kHelp;

// What quillrun-config asks of the operating system beyond the standard library: a line read
// from the terminal without echo and the configuration file replaced as a whole, both through
// the platform unit (base/platform.h), which keeps the one state there is: the terminal's
// settings while a prompt waits, given back should the tool be interrupted.
#pragma once

#include <string>

// Reads one line from standard input into line, without its line end. Returns false when
// standard input ends before anything was read.
bool read_stdin_line(std::string& line);

// True when standard input is a terminal (a console on Windows): a prompt can ask for the value.
bool standard_input_is_terminal();

// Prompts on standard error and reads a line from the terminal without echo. Returns false
// when the terminal cannot be switched or the input ends.
bool prompt_hidden(const std::string& prompt, std::string& line);

// Replaces file_name with content durably and as a whole, through a temporary file beside it
// that is its owner's alone (POSIX mode 0600; Windows an access list of the owner, SYSTEM and
// the Administrators), renamed over it. Returns false after printing why.
bool write_atomically(const std::string& file_name, const std::string& content);

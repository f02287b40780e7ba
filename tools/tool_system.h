// What quillrun-config asks of the operating system beyond the standard library: a line read
// from the terminal without echo, the configuration file replaced as a whole, and the output
// of a helper program. Each lives in one function here so that another platform's version can
// take its place. Nothing here keeps state beyond a call, except that a prompt restores the
// terminal should a signal end the tool while it waits.
#pragma once

#include <string>
#include <vector>

// Reads one line from standard input into line, without its line end. Returns false when
// standard input ends before anything was read.
bool read_stdin_line(std::string& line);

// True when standard input is a terminal (a prompt can ask for the value).
bool standard_input_is_terminal();

// Prompts on standard error and reads a line from the terminal without echo. Returns false
// when the terminal cannot be switched or the input ends.
bool prompt_hidden(const std::string& prompt, std::string& line);

// Writes content to file_name through a temporary file in the same directory, mode 0600,
// renamed over it. Returns false after printing why.
bool write_atomically(const std::string& file_name, const std::string& content);

// Runs program (looked up on PATH) with args, its standard input and error on /dev/null, and
// collects its standard output in output. Returns true when it ran and exited with 0.
bool program_output(const std::string& program, const std::vector<std::string>& args, std::string& output);

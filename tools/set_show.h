// The commands set and show of quillrun-config: each reads or rewrites the configuration file
// for one call and keeps nothing after it. Both return the tool's exit status (exit_status.h).
#pragma once

#include <string>

// Stores the value of key, read from standard input or a hidden prompt, in file_name, creating
// the file when it does not exist. 0 stored, 1 refused value or file failure, 2 unknown key.
int command_set(const std::string& file_name, const std::string& key);

// Prints the five values as the program reads them, the password masked. 0, or 1 when the file
// cannot be opened.
int command_show(const std::string& file_name);

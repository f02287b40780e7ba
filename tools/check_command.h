// The command check of quillrun-config: connects with the values of a configuration file as
// the program does and checks the installation. State lives for one call.
#pragma once

#include <string>

// Prints the connection's values and outcome, then one line per check and a closing line;
// workdir, when not empty, also has the transfer-log directory of a run started there checked.
// Returns 0 when all is well, 1 when the file cannot be opened or the connection fails, 3
// when connected but a check found a problem (exit_status.h).
int command_check(const std::string& file_name, const std::string& workdir);

// The transfer log: every diagnostic of every run is appended to one text file at a fixed
// path relative to the working directory, which rotates into a single backup generation
// once it grows past 10 MiB. The file is opened and closed for every line.
#pragma once

#include <string>

#include "base/run_state.h"

// Size above which the log is moved to the backup and started anew.
constexpr long kTransferLogLimit = 10L * 1024 * 1024;

// Sets the fixed log and backup paths (and the request-processing command) of a run.
void set_fixed_paths(RunOptions& options);

// Appends text and a line feed to the log, rotating it when it now exceeds the limit.
// A log that cannot be opened loses the line silently; nothing is reported. While the run
// holds back the output of an open transaction (run.output.held), the line waits there instead and
// reaches the log through append_to_transfer_log when the transaction commits.
void transfer_log_write(const Run& run, const std::string& text);

// Appends text and a line feed to the log now, whatever is held back.
void append_to_transfer_log(const Run& run, const std::string& text);

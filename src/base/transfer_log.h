// The transfer log: every diagnostic of every run is appended to one text file at a fixed
// path relative to the working directory, which rotates into a single backup generation
// once it grows past 10 MiB. The file is opened and closed for every line.
#pragma once

#include <string>

#include "base/run_state.h"

// Size above which the log is moved to the backup and started anew, in bytes on disk (a line
// end written in text mode counts as the bytes it takes there).
constexpr long kTransferLogLimit = 10L * 1024 * 1024;

// Where a run's log lines go: the log file and its backup, and while a transaction is open the
// output held back for its commit.
struct TransferLog {
    std::string path;
    std::string backup_path;
    HeldOutput* held = nullptr;   // while set, log lines (and target entries) wait here
};

// Sets the fixed paths of an installation: the log and its backup, and the request script.
void set_fixed_paths(RunOptions& options, TransferLog& log);

// Appends text and a line feed to the log, rotating it when it now exceeds the limit.
// A log that cannot be opened loses the line silently; nothing is reported. While the run
// holds back the output of an open transaction (log.held), the line waits there instead and
// reaches the log through append_to_transfer_log when the transaction commits.
void transfer_log_write(const TransferLog& log, const std::string& text);

// Appends text and a line feed to the log now, whatever is held back.
void append_to_transfer_log(const TransferLog& log, const std::string& text);

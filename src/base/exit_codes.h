// The exit codes with which a transfer tells its calling script how it went. Every result
// that leaves the program passes through here.
#pragma once

constexpr int kExitParameterError = -1;      // fewer than three file names (the shell sees 255)
constexpr int kExitSourceMissing = 91;       // source file cannot be opened
constexpr int kExitTargetNotCreated = 92;    // target file cannot be created
constexpr int kExitConnectionFailed = 93;    // database connection failed
constexpr int kExitSourceBusy = 95;          // another run is transferring the same source file
constexpr int kExitOk = 0;                   // the run went through to its end
constexpr int kRunAbortWriteFailed = 94;     // a time booking could not be written, or the connection
                                             // stayed lost: the rows before that line are committed

// The exit code of a run whose files were open, from the results of the connection and
// of the transfer: 93 when the connection failed, else the transfer's result (0 or the
// code of the run abort).
inline int exit_code_for_run(int connection_result, int transfer_result) {
    return connection_result != 0 ? kExitConnectionFailed : transfer_result;
}

// The exit codes with which a transfer tells its calling script how it went. Every result
// that leaves the program passes through here.
#pragma once

constexpr int kExitParameterError = -1;      // fewer than three file names (the shell sees 255)
constexpr int kExitSourceMissing = 91;       // source file cannot be opened
constexpr int kExitTargetNotCreated = 92;    // target file cannot be created
constexpr int kExitConnectionFailed = 93;    // database connection failed
constexpr int kExitSourceBusy = 95;          // another run is transferring the same source file
constexpr int kExitJournalRefused = 96;      // the journal of the source file cannot be used
                                             // (damaged, untrusted, an invalid value): nothing done
constexpr int kExitOk = 0;                   // the run went through to its end
constexpr int kRunAbortWriteFailed = 94;     // a time booking could not be written, or the connection
                                             // stayed lost: the rows before that line are committed

// How a run whose files were open ended.
enum class RunEnd {
    WENT_THROUGH,        // every line booked or passed over, the request processing started
    STOPPED,             // stopped at a line, or the connection stayed lost: a rerun goes on there
    CONNECTION_FAILED,   // no database connection to begin with
};

// The exit code that tells the calling script how the run ended.
inline int exit_code_for(RunEnd end) {
    switch (end) {
        case RunEnd::WENT_THROUGH: return kExitOk;
        case RunEnd::STOPPED: return kRunAbortWriteFailed;
        case RunEnd::CONNECTION_FAILED: return kExitConnectionFailed;
    }
    return kRunAbortWriteFailed;
}

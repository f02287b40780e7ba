// The transfer of one source file: lines are read, booked and committed in groups, one
// transaction per group; a lost connection or transaction is recovered by connecting again and
// booking the group once more; after every commit the position is recorded in the transfer
// journal, from which a later run goes on after a stop or a kill. A Transfer lives for one run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "run/journal.h"
#include "run/line_reader.h"
#include "run/run_state.h"
#include "run/sha256.h"

// A group is committed after this many lines, or once this much time has passed since its first
// line, whichever comes first. A line never spans two groups.
constexpr size_t kGroupLines = 100;
constexpr std::chrono::milliseconds kGroupTime{1000};

// How often a group is booked again after its transaction was taken back by the server (a
// deadlock or lock-wait time-out) or its commit failed, before the run stops.
constexpr int kGroupAttempts = 4;

// How long the run tries to connect again after the connection was lost, in all, and how long a
// single attempt may take.
constexpr std::chrono::seconds kReconnectTime{30};
constexpr long kLoginTimeoutSeconds = 5;

// Where the transfer stands in the source file and what it has recorded.
struct Transfer {
    LineReader reader;             // the source file and the position reached
    Sha256 hash;                   // of the source bytes consumed so far
    std::string source_path;       // absolute path of the source file
    std::string target_path;       // absolute path of the target file
    std::string journal_path;      // empty: no transfer-log directory, so no journal
    TransferPoint committed;       // what the database holds for certain
    std::optional<TransferPoint> in_doubt;   // read from the journal: a commit of unknown outcome
    Sha256 in_doubt_hash;                    // with in_doubt: of the source bytes before it
    std::optional<CommitProbe> probe;        // with in_doubt: how to tell its outcome
    bool same_target = false;        // the journal was written for this target file
    std::string discarded;           // why the journal found is not used; empty: it is, or none
    bool journal_failed = false;     // a journal write failed (reported once)
};

// Prepares the transfer of the already opened source file: finds the journal of the source in
// the log directory (none without the directory), checks it against the file (damaged or not
// matching: discarded, with a note for the log) and positions the reader and the hash at the
// first line not yet committed, or at the start. Returns true when the run goes on from a
// journal; the target file must then be opened for appending instead of being emptied.
bool prepare_transfer(Transfer& transfer, std::FILE* source, const std::string& source_name,
                      const std::string& target_name, const std::string& log_dir);

// After the connection stands: removes a journal that is not used, with a log line saying why;
// when the run resumes, settles a commit of unknown outcome recorded in the journal (counting the
// rows of its probe), cuts the target file back to the length recorded for the position reached
// (when the journal was written for this target file), puts the journal's progress into run and
// logs one line saying where the run goes on (with /D also on the console). Returns 0, or 94
// when the outcome of the recorded commit cannot be told (logged; nothing was changed).
int resume_transfer(Run& run, Connection& conn, Transfer& transfer, bool resuming);

// Runs the transfer from where transfer stands. Returns 0 when the source file was booked to its
// end (request processing included), otherwise the code of the run abort: the result of the time
// booking that ended the run, or 94 when the connection stayed lost or a group could not be
// committed (each logged with its line number and diagnostic).
int process_booking_file(Run& run, Connection& conn, Transfer& transfer);

// The transfer of one source file: lines are read, booked and committed in groups, one
// transaction per group; a lost connection or transaction is recovered by connecting again and
// booking the group once more. Before every commit the transfer journal records the position
// reached and the commit as in doubt, so that a later run goes on at the right line after a stop
// or a kill at any instant. A Transfer lives for one run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "base/exit_codes.h"
#include "run/journal.h"
#include "base/line_reader.h"
#include "bookings/run.h"
#include "base/sha256.h"

// A group is committed after this many lines, or once this much time has passed since its first
// line, whichever comes first. A line never spans two groups.
constexpr size_t kGroupLines = 100;
constexpr std::chrono::milliseconds kGroupTime{1000};

// How often a group is booked again after its connection or transaction was lost or its commit
// failed, before the run stops.
constexpr int kGroupAttempts = 4;

// How long the run waits and tries when the database fails it. The program keeps the defaults;
// a test harness that provokes faults by the thousand sets them to nothing.
struct RecoveryTimes {
    std::chrono::milliseconds reconnect{30000};        // trying to connect again, in all
    std::chrono::milliseconds first_wait{250};         // before the second attempt, doubling up to
    std::chrono::milliseconds longest_wait{8000};      // this between two attempts
    long login_timeout_seconds = 5;                    // one attempt
    std::chrono::milliseconds pause_per_attempt{100};  // before a group is booked for the n-th time: n times this
};

// Where the transfer stands in the source file and what it has recorded.
struct Transfer {
    LineReader reader;             // the source file and the position reached
    Sha256 hash;                   // of the source bytes consumed so far
    std::string source_path;       // absolute path of the source file
    std::string target_path;       // absolute path of the target file
    std::string journal_path;      // empty: no transfer-log directory, so no journal
    JournalWriter journal_writer;  // the journal as this run records it
    TransferPoint committed;       // what the database holds for certain
    std::optional<TransferPoint> in_doubt;   // read from the journal: a commit of unknown outcome
    Sha256 in_doubt_hash;                    // with in_doubt: of the source bytes before it
    std::optional<CommitProbe> probe;        // with in_doubt: how to tell its outcome
    bool same_target = false;        // the journal was written for this target file
    std::string discarded;           // why the journal found belongs to another content of the
                                     // file and is removed; empty: it is used, or there is none
    std::string refusal;             // why the run does not begin (Prepared::REFUSED, STOPPED)
    std::string stop_cause;          // why the run stopped, as the log says it (RunEnd::STOPPED)
    RecoveryTimes times;
};

// How a transfer begins, as prepare_transfer finds it.
enum class Prepared {
    FROM_LINE_1,   // no journal, or one of another content of the file (to be discarded)
    RESUMING,      // from the journal: the target file is appended to, not emptied
    REFUSED,       // the journal cannot be used (damaged, untrusted, an invalid value): the run
                   // does nothing at all, not even to the target file (refusal says why)
    STOPPED,       // the source file cannot be positioned (refusal says why): nothing is done
};

// Prepares the transfer of the already opened source file: finds the journal of the source in
// the log directory (none without the directory) and checks it: it must be trusted (a regular
// file of the user the run runs as, writable by nobody else) and valid (journal_valid, and it
// names this source file); one that belongs to another content of the file (the bytes before
// its point differ, or the file is shorter) is to be discarded with a note for the log. Then
// positions the reader and the hash at the first line not yet committed, or at the start.
Prepared prepare_transfer(Transfer& transfer, std::FILE* source, const std::string& source_name,
                          const std::string& target_name, const std::string& log_dir);

// After the connection stands: removes a journal that is not used, with a log line saying why;
// when the run resumes, settles a commit of unknown outcome recorded in the journal (counting the
// rows of its probe), cuts the target file back to the length recorded for the position reached
// (when the journal was written for this target file), puts the journal's progress into run and
// logs one line saying where the run goes on (with /D also on the console). True when the run
// goes on; false when the outcome of the recorded commit cannot be told or the target file cannot
// be cut back (logged, with transfer.stop_cause; nothing was changed), so that the run stops.
bool resume_transfer(Run& run, Connection& conn, Transfer& transfer, bool resuming);

// Runs the transfer from where transfer stands. WENT_THROUGH when the source file was booked to
// its end (request processing included); STOPPED when a time booking ended the run, the
// connection stayed lost, a group could not be committed, or TARGET or the journal could not be
// written (each logged with its line number and diagnostic; transfer.stop_cause holds the line
// that says why).
RunEnd process_booking_file(Run& run, Connection& conn, Transfer& transfer);

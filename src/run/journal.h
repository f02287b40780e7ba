// The transfer journal: one small file per source file in the transfer-log directory that
// records how far a transfer of that file got, so that a rerun after a stop or a kill goes on
// at the first line not yet committed. This unit owns the file's name, its form and its durable
// writes, read and removal; apart from the JournalWriter of a run (the open file and the number
// of its last record) it keeps no state. A Journal is a plain value that lives as long as its
// owner keeps it.
//
// The file holds two slots of kJournalSlotSize bytes. Each record goes into the slot the one
// before it did not use, written in place and put on disk before the run goes on, so that a kill
// at any instant leaves the record before it whole; a reader takes the intact record with the
// higher sequence number. The run's first record creates the file whole (the record in the first
// slot, the second slot empty) through a durable replace. One in-place write and one data flush
// per commit, instead of a new file, its flush, a rename and a flush of the directory.
//
// A record is text, ended in its slot by a NUL byte: the version line "quillrun-journal 2", then
// one "key=value" per line (sequence, source_path, target_path, committed.<field> for each
// TransferPoint field, the same with in_doubt. when there is one, probe.kind, probe.count and one
// probe.value per value in order when there is a probe), and last "checksum=<hex SHA-256 of every
// byte before that line>". Each line ends with a line feed. Values are written with backslash as
// "\\" and every byte below 0x20 and 0x7F as "\xHH", so any byte can be held and no value spans
// lines. A reader takes the keys in any order but refuses unknown, repeated and missing ones. A
// file of the first version ("quillrun-journal 1", one record, no sequence, no slots), left by an
// earlier release, is read as one record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

// Bytes of each of the journal file's two slots; a record must be shorter.
constexpr size_t kJournalSlotSize = 65536;

// The state of a transfer at a line boundary: everything a later run needs to go on there.
struct TransferPoint {
    long line_number = 1;          // number of the first line not yet committed (1-based)
    uint64_t offset = 0;           // byte offset of that line in the source file
    std::string prefix_sha256;     // hex SHA-256 of the source bytes before offset
    uint64_t target_length = 0;    // bytes of the target file written by then
    std::string request_keys;      // schemas of the requests written, joined by '#'
    std::string last_target_badge; // badge and date of the last target-file entry
    std::string last_target_date;
    int access_sequence = 0;       // last access sequence number used
};

// How to tell afterwards whether a commit whose outcome is unknown took effect: one row the
// group wrote, named by a kind and its key values, and how many rows with those values the
// transaction saw just before the commit.
struct CommitProbe {
    std::string kind;                  // a kind of written row, or kUncountedProbe
    std::vector<std::string> values;
    long count = 0;
};

// The kind of probe of a group whose last row could not be counted before its commit: should the
// commit's outcome be unknown, it cannot be told.
constexpr const char* kUncountedProbe = "uncounted";

struct Journal {
    std::string source_path;               // absolute path of the source file
    std::string target_path;               // absolute path of the target file
    TransferPoint committed;               // known to be in the database
    std::optional<TransferPoint> in_doubt; // a commit sent whose outcome is not known yet
    std::optional<CommitProbe> probe;      // only with in_doubt; absent: the group wrote no row
};

// What a journal must satisfy to be written and what a read checks after the checksum (a journal
// is input: whoever can write the log directory could have written it):
//   source_path and target_path absolute (is_absolute_path: on POSIX they begin with '/');
//   in every TransferPoint: line_number >= 1 and no more lines before it than bytes (offset),
//     offset and target_length within a signed 64-bit file offset, prefix_sha256 64 lower-case
//     hex digits, request_keys empty or schema names joined by '#' within their room
//     (is_valid_request_keys), last_target_badge and last_target_date no longer than a field
//     (249 characters), access_sequence 0..999;
//   in_doubt, when present, not before committed (line_number, offset, target_length each >=);
//   probe only together with in_doubt: a row of a known kind whose values fit it
//     (is_countable), or kUncountedProbe without values; count >= 0.
// Returns true when journal satisfies all of it; otherwise false with the first violation
// named in reason.
bool journal_valid(const Journal& journal, std::string& reason);

// Path of the journal of a source file in log_dir: "<log_dir>/Quillrun-<name>-<hash>.journal"
// where <name> is the source's base name with every byte outside [A-Za-z0-9._-] replaced by
// '_' and cut to 40 bytes, and <hash> the first 16 hex digits of SHA-256 of source_path.
// An empty log_dir gives the bare file name; a log_dir ending in '/' gets no second one.
std::string journal_path_for(const std::string& log_dir, const std::string& source_path);

// Path of the temporary file a write of the journal at path goes through: path + ".tmp".
std::string journal_temporary_path(const std::string& path);

// The complete text of a record of journal with its sequence number, checksum line included.
// Does not check the journal.
std::string journal_text(const Journal& journal, uint64_t sequence = 1);

// Parses a complete record as journal_text writes it. Returns true and fills journal when
// the version, the checksum, every key and every value are right and journal_valid holds;
// otherwise false with a short technical reason (English), journal left unchanged.
bool parse_journal_text(const std::string& text, Journal& journal, std::string& reason);

// Writes a new journal file at path whose one record is journal, durably and atomically
// (replace_file_durably): a temporary file next to path, readable and writable by its owner
// only, written, flushed and fsync'ed, renamed over path, then the directory fsync'ed. Returns
// true on success; on failure false, with the cause in error and the old journal (if any) left
// intact. A journal that fails journal_valid, or whose record does not fit its slot, is not
// written. Only a failure of the final directory fsync leaves the new journal in place
// (renamed, but not known to survive a crash).
bool write_journal(const std::string& path, const Journal& journal, std::string& error);

// Where one run records its journal: the file, kept open (and judged the run's own when it was
// opened) from the run's first record on, and the sequence number of the last record. Lives as
// long as the run's transfer; closed when it goes out of scope.
struct JournalWriter {
    StateFile file;
    uint64_t sequence = 0;   // of the last record written; 0: none yet in this run
};

// Records journal at path: the run's first record creates the file (write_journal) and opens it
// for the records after it; every later record goes into the slot the one before it did not use,
// in place, on disk before this returns. True on success; false with the cause in error, the
// record before it left intact.
bool record_in_journal(JournalWriter& writer, const std::string& path, const Journal& journal, std::string& error);

enum class JournalRead { ABSENT, OK, DAMAGED, UNTRUSTED };

// ABSENT when there is no file; UNTRUSTED (with a short technical reason, English) when it is
// no regular file (a symbolic link is not followed), is owned by another user than the one the
// run runs as, or may be written by others (open_own_state_file): then nothing of it is read;
// DAMAGED (with a reason) when it cannot be read or parsed, its checksum does not match, or a
// value is invalid (journal_valid); OK fills journal with the newest intact record (a record cut
// off or mixed by a crash is passed over for the one before it; an intact one with an invalid
// value makes the journal DAMAGED). A temporary file left by a killed write is not looked at.
JournalRead read_journal(const std::string& path, Journal& journal, std::string& reason);

// Removes the journal (and a temporary file left by a killed write). True when none is left.
bool remove_journal(const std::string& path);

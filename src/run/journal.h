// The transfer journal: one small file per source file in the transfer-log directory that
// records how far a transfer of that file got, so that a rerun after a stop or a kill goes on
// at the first line not yet committed. This unit owns the file's name, its text form and its
// durable write, read and removal; it keeps no state between calls. A Journal is a plain value
// that lives as long as its owner keeps it.
//
// The file is text: the version line "quillrun-journal 1", then one "key=value" per line
// (source_path, target_path, committed.<field> for each TransferPoint field, the same with
// in_doubt. when there is one, probe.kind, probe.count and one probe.value per value in order
// when there is a probe), and last "checksum=<hex SHA-256 of every byte before that line>".
// Each line ends with a line feed. Values are written with backslash as "\\" and every byte
// below 0x20 and 0x7F as "\xHH", so any byte can be held and no value spans lines. A reader
// takes the keys in any order but refuses unknown, repeated and missing ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What a journal must satisfy to be written and what a read checks after the checksum:
//   source_path and target_path absolute (is_absolute_path: on POSIX they begin with '/');
//   in every TransferPoint: line_number >= 1, prefix_sha256 64 lower-case hex digits,
//     access_sequence 0..999;
//   in_doubt, when present, not before committed (line_number, offset, target_length each >=);
//   probe only together with in_doubt, with a non-empty kind and count >= 0.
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

// The complete file text of journal, checksum line included. Does not check the journal.
std::string journal_text(const Journal& journal);

// Parses a complete file text as journal_text writes it. Returns true and fills journal when
// the version, the checksum, every key and every value are right and journal_valid holds;
// otherwise false with a short technical reason (English), journal left unchanged.
bool parse_journal_text(const std::string& text, Journal& journal, std::string& reason);

// Writes journal durably and atomically (replace_file_durably): a temporary file next to path,
// readable and writable by its owner only, written, flushed and fsync'ed, renamed over path,
// then the directory fsync'ed. Returns true on success; on failure
// false, with the cause in error and the old journal (if any) left intact. A journal that
// fails journal_valid is not written. Only a failure of the final directory fsync leaves the
// new journal in place (renamed, but not known to survive a crash).
bool write_journal(const std::string& path, const Journal& journal, std::string& error);

enum class JournalRead { ABSENT, OK, DAMAGED };

// ABSENT when there is no file; DAMAGED (with a short German-free technical reason) when it
// cannot be read or parsed, its checksum does not match, or a value is out of range; OK fills
// journal. A temporary file left by a killed write is not looked at.
JournalRead read_journal(const std::string& path, Journal& journal, std::string& reason);

// Removes the journal (and a temporary file left by a killed write). True when none is left.
bool remove_journal(const std::string& path);

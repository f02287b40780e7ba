// The state of one transfer run: command-line switches, the target file, the transfer-log
// paths, the progress through the source file and the values shared between handlers. One Run
// lives from the start of main to the end of the process.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct RunCounters {
    int time_bookings = 0;
    int access_bookings = 0;
    int cost_centre_bookings = 0;
    int request_bookings = 0;
    int events = 0;
};

// Room of the request-keys text, terminator included.
constexpr size_t kRequestKeysRoom = 100;

// What the lines booked so far have left for the lines after them. A group of lines that is
// done again after its transaction was lost starts from a copy taken at its first line, and
// a run that resumes a file finds it (less the counters) in the transfer journal.
struct RunProgress {
    RunCounters counters;                 // rows written in this process
    std::string request_keys;             // schemas of written requests, joined by '#'
    std::string last_target_badge;        // the line's BADGE and DATE at the last target entry
    std::string last_target_date;
    int access_sequence = 0;              // 1..999 then 1 again
};

// Log lines and target-file entries of the lines of an open transaction, held back until it is
// committed, so that a group booked again after a lost connection shows in them once.
struct HeldOutput {
    std::vector<std::string> log_lines;
    std::string target_text;
};

// A row that a handler wrote, named by its kind ("booking", "access", "event", "request") and
// the values that pick it out of its table, so that it can be counted again after a commit
// whose outcome is not known (bookings/written_row.h).
struct WrittenRow {
    std::string kind;
    std::vector<std::string> key;
};

struct Run {
    bool verbose = false;                 // "/D" given: echo lines and detail blocks
    std::FILE* target_file = nullptr;     // persons and days booked, one line each
    std::string transfer_log_path;
    std::string transfer_log_backup_path;
    std::string request_command_prefix;   // "php <script> " before the request keys
    RunProgress progress;
    HeldOutput* held = nullptr;           // while set, log lines and target entries wait here
    std::optional<WrittenRow> last_written;  // the last row a handler wrote since the frame looked
    bool use_zpk_column = true;           // booking insert still tries the BchZpk form
    bool use_zpk_column_for_cancel = true;  // cancellation still tries the BchZpk form
};

// The parts of a transfer run's state that know nothing of bookings or of the database: the
// options fixed at the start (RunOptions), the target file it owns (TargetFile), the progress
// that the journal saves (RunProgress) and the output of an open transaction that waits for its
// commit (HeldOutput). The run's whole state, with what the handlers keep between lines, is Run
// (bookings/run.h); each part lives as long as the Run that holds it.
#pragma once

#include <cstdio>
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

// What the command line and the installation fix for the whole run.
struct RunOptions {
    bool verbose = false;                 // "/D" given: echo lines and detail blocks
    std::string request_script;           // path of the request-processing script
};

// The target file (persons and days booked, one line each), owned: it is closed when the
// TargetFile goes out of scope, unless close_target_file closed it before.
struct TargetFile {
    std::FILE* file = nullptr;            // nullptr: not open
    TargetFile() = default;
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    ~TargetFile();
};

// Opens path for the target, emptying it, or for appending to it. False when it cannot be
// opened (target.file then stays nullptr).
bool open_target_file(TargetFile& target, const std::string& path, bool append);

// Closes the target. True when everything written reached the file: no write failed and the
// close itself went through. A target that is not open counts as written.
bool close_target_file(TargetFile& target);

// The state of one transfer run: command-line switches, the target file, the transfer-log
// paths, counters and the values shared between handlers. One Run lives from the start of
// main to the end of the process.
#pragma once

#include <cstdio>
#include <string>

struct RunCounters {
    int time_bookings = 0;
    int access_bookings = 0;
    int cost_centre_bookings = 0;
    int request_bookings = 0;
    int events = 0;
};

// Room of the request-keys text, terminator included.
constexpr size_t kRequestKeysRoom = 100;

struct Run {
    bool verbose = false;                 // "/D" given: echo lines and detail blocks
    std::FILE* target_file = nullptr;     // persons and days booked, one line each
    std::string transfer_log_path;
    std::string transfer_log_backup_path;
    std::string request_command_prefix;   // "php <script> " before the request keys
    int last_result = 0;                  // result of the most recent stored operation
    RunCounters counters;
    std::string request_keys;             // schemas of written requests, joined by '#'
    std::string last_target_badge;        // badge and field 2 of the last target-file entry
    std::string last_target_date;
    int access_sequence = 0;              // 1..999 then 1 again; never reset in a process
    bool use_zpk_column = true;           // booking insert still tries the BchZpk form
    bool use_zpk_column_for_cancel = true;  // cancellation still tries the BchZpk form
    std::string name_buffer;              // badge holder's name of the last resolution
};

// The lines of quillrun-config check and their tally. One CheckReport lives for one check:
// every check adds its lines to it, and the closing line and the exit status are taken from it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CheckReport {
    int problems = 0;
    int warnings = 0;
    bool connection_lost = false;   // a check lost the connection: no statement is sent after it
    std::FILE* out = stdout;        // where each line is printed as it is reported; nullptr: nowhere
    std::vector<std::string> lines; // every line reported, in order, without its line end
};

// One line each: "ok       ...", "info     ...", "WARNING  ...", "PROBLEM  ...". A warning and a
// problem are counted; only problems change the exit status.
void report_ok(CheckReport& report, const std::string& what);
void report_info(CheckReport& report, const std::string& what);
void report_warning(CheckReport& report, const std::string& what);
void report_problem(CheckReport& report, const std::string& what);

/*
 * Each report function adds one labelled line: every label is nine characters wide so the texts
 * line up, the line is printed to out when out is set and is always kept in lines; warning and
 * problem first raise their count.
 */
#include "tools/check_report.h"

#include <utility>

namespace {

void add_line(CheckReport& report, const char* label, const std::string& what) {
    std::string line = label + what;
    // A report with out set to nullptr still collects every line in lines.
    if (report.out != nullptr) std::fprintf(report.out, "%s\n", line.c_str());
    report.lines.push_back(std::move(line));
}

}  // namespace

void report_ok(CheckReport& report, const std::string& what) { add_line(report, "ok       ", what); }
void report_info(CheckReport& report, const std::string& what) { add_line(report, "info     ", what); }
void report_warning(CheckReport& report, const std::string& what) {
    ++report.warnings;
    add_line(report, "WARNING  ", what);
}
void report_problem(CheckReport& report, const std::string& what) {
    ++report.problems;
    add_line(report, "PROBLEM  ", what);
}

// One booking line: its classification by fixed field values and its hand-over to the handlers,
// plus the two statements of the run's frame (module version, request job flag). Holds no state.
#pragma once

#include <cstdio>
#include <string>

#include "db/connection.h"
#include "base/line_reader.h"
#include "base/line_splitter.h"
#include "base/run_state.h"

enum class RecordKind {
    TIME_BOOKING,        // rule 1: a time-recording record (followed by its access part for "40p")
    ACCESS_BOOKING,      // rule 2
    COST_CENTRE_CHANGE,  // rule 3
    REQUEST,             // rule 4
    EVENT,               // rule 5: an event entry, then its access booking
    PASSED_OVER,         // rule 6
};

// Which handler a record of 8 or more fields goes to; missing fields read as empty.
RecordKind classify_record(const FieldList& fields);

// Reports a line that the reader refused (too long, or holding a NUL byte): one log line with
// its line number and its first characters, with /D the same on the console. Nothing of the
// line is booked.
void report_refused_line(const Run& run, const SourceLine& line);

// Books one line read from the source file: reports a line the reader refused; otherwise echoes
// it with /D, splits it, refuses a line of 7 or fewer fields on the console, and hands the rest
// to its handlers. Returns 0, or the
// non-zero result of a time booking that must end the run (nothing of the line is then left in
// the open transaction; the caller logs the abort).
int apply_booking_line(Run& run, Connection& conn, const SourceLine& line);

// Reads the installed version of product_code into version (at most 5 characters; the
// empty text when no product row matches). Returns 0 when a row was fetched, 100 when
// none, -1 or the native error code on failure; version changes only on 0.
int read_module_version(Connection& conn, const std::string& product_code, std::string& version);

// Sets the start flag of the request-processing job. Returns 0 unless the statement fails;
// then the native error code, or -1 when there is none or no handle could be allocated.
int set_request_job_flag(Connection& conn);


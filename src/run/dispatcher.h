// One booking line: its classification by fixed field values and its hand-over to the handlers,
// plus the two statements of the run's frame (module version, request job flag). Holds no state.
#pragma once

#include <cstdio>
#include <string>

#include "bookings/time_booking.h"
#include "db/connection.h"
#include "db/statement.h"
#include "base/line_reader.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// What a booking line is, by its record type (field 15: 40p, 62p, 50p or dta, in lower case)
// and a few other fields. The kinds are tried in the order listed; the first that fits wins.
enum class RecordKind {
    TIME_BOOKING,        // a 40p line with a time-recording part (field 10 not empty), or a dta
                         // line with result 100 (field 12), no request data (field 16 empty) and
                         // a function code other than 024; a 40p line's access part follows it
    ACCESS_BOOKING,      // a 40p line with an access result (field 11 not empty), any 62p line,
                         // a dta line without badge (field 0 empty), or a dta line with code 024
    COST_CENTRE_CHANGE,  // any 50p line
    REQUEST,             // a dta line with result 100 and request data (field 16 not empty)
    EVENT,               // any other dta line: an event entry, then its access booking
    PASSED_OVER,         // everything else: another record type, or a 40p line with neither part
};

// Which handler a record of 8 or more fields goes to, by the order of RecordKind; missing
// fields read as empty.
RecordKind classify_record(const FieldList& fields);

// Reports a line that the reader refused (too long, or holding a NUL byte): one log line with
// its line number and its first characters, with /D the same on the console. Nothing of the
// line is booked.
void report_refused_line(const Run& run, const SourceLine& line);

// Books one line read from the source file: reports a line the reader refused; otherwise echoes
// it with /D, splits it, refuses a line of 7 or fewer fields on the console, and hands the rest
// to its handlers. STOP_RUN when its time booking must end the run (nothing of the line is then
// left in the open transaction; the caller logs the abort), else GO_ON.
LineOutcome apply_booking_line(Run& run, Connection& conn, const SourceLine& line);

// Reads the installed version of product_code into version (at most 5 characters; the
// empty text when no product row matches). ROW when a row was fetched, NO_ROW when none,
// FAILED with -1 or the native error code; version changes only on ROW.
DbResult read_module_version(Connection& conn, const std::string& product_code, std::string& version);

// Sets the start flag of the request-processing job. DONE unless the statement fails; then
// FAILED with the native error code, or -1 when there is none or no handle could be allocated.
DbResult set_request_job_flag(Connection& conn);


// The access booking: one row of the access protocol KORPUSDB.Kps402Zpk per badge presented
// at a reader, with its authorization code, the run's sequence number and the reader's
// control area. Not tied to a person; nothing survives a call but RunProgress::access_sequence.
#pragma once

#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// Longest values an access booking holds, in characters; a longer value refuses the booking.
constexpr size_t kAccessTerminalLength = 255;
constexpr size_t kAccessDateLength = 10;
constexpr size_t kAccessTimestampLength = 19;
constexpr size_t kAccessBadgeLength = 20;
constexpr size_t kAccessTimeCodeLength = 23;   // ACCESS_CODE_HEAD followed by ACCESS_CODE_TAIL ("62p")
constexpr size_t kAccessControlAreaLength = 5;

struct AccessBookingRecord {
    std::string terminal;          // the line's TERMINAL
    long reader = 0;               // READER as a number
    std::string date;              // yyyymmdd
    std::string timestamp;         // DATE followed by TIME: yyyymmddhhmmss
    std::string badge;             // BADGE as the terminal sent it
    long authorization = 0;        // access result code written to ZpkZus
    std::string sequence_number;   // the run's access sequence, three digits
    std::string control_area;      // ZlsZko of the terminal's reader; empty when unknown
};

// Books the access part of the line. Advances run.progress.access_sequence first on every call
// (1..999, then 1 again). A value that does not fit its room, a date that is not eight
// digits or a time that does not begin with six digits refuses the booking with one log line.
// Failures are reported to the log (and console with /D).
void book_access(Run& run, Connection& conn, const FieldList& fields);

// Control area of the record's terminal and reader. ROW when a row was fetched (control_area
// then holds its first 5 characters, empty for NULL), NO_ROW when none, FAILED with -1 when no
// statement could be run or the fetch failed, else with the native error code. The record is
// unchanged on every result but ROW.
DbResult lookup_control_area(Connection& conn, AccessBookingRecord& record);

// Number of the access time code code_head followed by code_tail. ROW when a row was fetched
// (number set; a NULL leaves it), otherwise as lookup_control_area with number unchanged.
DbResult lookup_authorization_number(Connection& conn, const std::string& code_head, const std::string& code_tail,
                                     long& number);

// Number of access bookings at the reader at the moment of timestamp (yyyymmddhhmmss) with the
// sequence number, into count. ROW, or as lookup_control_area otherwise.
DbResult count_access_bookings(Connection& conn, const std::string& timestamp, long reader,
                               const std::string& sequence_number, long& count);

// Writes the record. DONE, or FAILED with -1 when the dialect is none of the three or no
// statement could be run, else with the native error code; a failed execution prints
// "SQL: <statement>" whatever the /D switch says.
DbResult insert_access_booking(Connection& conn, const AccessBookingRecord& record);

// Resolution of a badge number and booking date to the person who held the badge that day
// and the client schema of the person's data, and the contract every resolving handler
// follows. Nothing survives a call.
#pragma once

#include <string>

#include "bookings/time_booking_record.h"
#include "db/connection.h"
#include "db/statement.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// Looks the badge up in KORPUSDB. ROW when a row was fetched (schema and personnel number
// copied into record, the name into name), NO_ROW when no badge row qualifies, FAILED with -1
// when no statement could be run or the fetch failed, else with the native error code. Outputs
// are unchanged on every result but ROW.
DbResult resolve_badge(Connection& conn, const std::string& badge, const std::string& date, TimeBookingRecord& record,
                       std::string& name);

// The callers' contract: clears record, resolves the line's BADGE and DATE, and on failure (a
// schema that is not a valid name included) reports the unresolved badge to the log (and
// console with /D). Returns true when the booking may go on: record.schema then holds the
// client schema, a plain name, that the booking's statements address.
bool resolve_booking_badge(Run& run, Connection& conn, const FieldList& fields, TimeBookingRecord& record);

// The cost-centre change: a person switches at a terminal the cost centre that following work
// is booked to; written as a booking of function type 25 into the client's booking table,
// counted and entered in the target file. Keeps no state of its own between lines.
#pragma once

#include "db/connection.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// Function type of a cost-centre change booking.
constexpr long kCostCentreChangeFunctionType = 25;

// Books the line. A date that is no calendar date, a time that does not begin with hhmm or a
// value longer than its room refuses the booking with one log line (and console block with
// /D). A refused booking and a failed write are reported, neither counted nor entered in the
// target file.
void book_cost_centre_change(Run& run, Connection& conn, const FieldList& fields);

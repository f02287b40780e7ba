// The time-booking handler: turns one time-recording line into one row of the client's
// booking table, with its lookups, refusals, day messages and target-file entry. Keeps no
// state of its own between lines.
#pragma once

#include <string>

#include "bookings/time_booking_record.h"
#include "db/connection.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// What a booking line leaves the run to do: go on with the next line, or stop at this one
// (nothing of the line is then left in the open transaction).
enum class LineOutcome { GO_ON, STOP_RUN };

// Books the line. STOP_RUN when the row could not be written for a reason a rerun can cure,
// otherwise GO_ON, whatever else became of the booking.
LineOutcome book_time(Run& run, Connection& conn, const FieldList& fields);

// The cost centre a booking carries, from the assignment's relation and cost centre, the
// function code's rule, the line's COST_CENTRE and the function-type text.
std::string choose_cost_centre(int relation, int rule, const std::string& assignment_cost_centre,
                               const std::string& line_cost_centre, const std::string& function_type_text);

// Reports a booking row that was not written: one log line of its values and the message,
// with /D the detail block. Shared by the time booking and the cost-centre change.
void report_booking_failure(const Run& run, const FieldList& fields, const TimeBookingRecord& record,
                            const std::string& message);

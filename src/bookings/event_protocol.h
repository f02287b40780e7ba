// The booking protocol of terminal events: one row of KORPUSDB.O2009BUCHPROT per event,
// not tied to a person. Nothing survives a call.
#pragma once

#include <string>

#include "base/date_time_text.h"
#include "db/connection.h"
#include "db/statement.h"
#include "bookings/run.h"

// Longest badge and function code of an event, in characters (the columns' width).
constexpr size_t kEventBadgeLength = 20;
constexpr size_t kEventFunctionCodeLength = 20;

// Writes one event. The date must pass is_booking_date, the time is_booking_time, badge and
// function code must fit their columns; otherwise the event is refused with one
// transfer-log line and nothing is run. A write that the database refuses for its values
// (is_data_exception) is reported the same way, with the diagnostic, and with /D a detail
// block. True when the row was written; false when the event was refused, the dialect is none
// of the three, no statement could be run or the write failed. Writes no message of its own
// for any other failed write.
bool write_event_protocol(Run& run, Connection& conn, const std::string& terminal, long reader,
                          const std::string& badge, const std::string& date, const std::string& time,
                          const std::string& function_code, long result, const std::string& variant);

// Number of events of the reader with the result at event_time (yyyy-mm-dd hh:mm:ss), into
// count. ROW, or the query's result.
DbResult count_event_entries(Connection& conn, const std::string& event_time, long reader, long result, long& count);

// Day messages: whether a new day message may replace the one already entered for the
// person and day, the cancellation of the bookings it replaces, and the entry of the new
// code into the day record. Nothing survives a call but StatementForms::use_zpk_column_for_cancel.
#pragma once

#include <string>

#include "bookings/time_booking_record.h"
#include "db/connection.h"
#include "db/statement.h"
#include "bookings/run.h"

// Function type of a cancelled booking, and of the bookings a day message cancels.
constexpr long kCancelledFunctionType = 45;
constexpr long kCancelledByDayMessageType = 1;

// Decides about the day message in record (date already moved, time "0000"). True when the
// booking is to be written, false when not (refusal or failed cancellation, both logged).
bool apply_day_message(Run& run, Connection& conn, const TimeBookingRecord& record);

// Statement operations; results as for every statement (db/statement.h): ROW, NO_ROW or DONE,
// or FAILED with -1 or the native error code. Outputs change only on ROW.

// Enters function_code as the day message of the person's day record for date.
DbResult update_day_record(Connection& conn, const std::string& schema, const std::string& personnel_number,
                           const std::string& date, const std::string& function_code);

// Priority (FcdPri, NULL 99) and equal-priority flag (FcdGpu, NULL 0) of a function code.
DbResult read_message_priority(Connection& conn, const std::string& schema, const std::string& function_code,
                               int& priority, int& equal_flag);

// The same of the code entered in the person's day record for date.
DbResult read_day_message_priority(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                   const std::string& date, int& priority, int& equal_flag);

// Deletes the person's bookings at the record's day and minute of the record's function type.
DbResult delete_time_booking(Connection& conn, const TimeBookingRecord& record);

// Sets those bookings to new_function_type; while run.forms.use_zpk_column_for_cancel is on, the
// form that also stamps BchDat and BchZpk runs first, falling back for good without them.
DbResult cancel_time_booking(Run& run, Connection& conn, const TimeBookingRecord& record, long new_function_type);

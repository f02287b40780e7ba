// One row of a client's booking table (KPS321BCH) being prepared, and the statements that
// read what a time booking needs and write the row. A record lives for one booking; the
// statements keep nothing between calls but StatementForms::use_zpk_column.
#pragma once

#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "bookings/run.h"

// Longest values a record holds, in characters.
constexpr size_t kRecordFunctionCodeLength = 3;
constexpr size_t kRecordCostCentreLength = 30;
constexpr size_t kRecordTerminalLength = 52;

struct TimeBookingRecord {
    std::string schema;            // client schema of the person
    std::string personnel_number;
    std::string date;              // yyyymmdd
    std::string time;              // hhmm
    long function_type = 0;
    std::string function_code;     // as booked, or its translation
    std::string cost_centre;       // empty: written as NULL
    std::string terminal;
};

// Every operation returns ROW (a row fetched) or DONE (the write done), NO_ROW when a query
// found no row, FAILED with -1 when no statement could be run or the fetch failed, otherwise
// with the native error code of the failed execution. Outputs change only on ROW.

// Time-recording flag of the person's employment record valid on date (NULL reads as 0).
DbResult read_time_recording_flag(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                  const std::string& date, int& flag);

// Function type (as decimal text), cost-centre rule and day-message flag of a function code.
DbResult lookup_function_code(Connection& conn, const std::string& schema, const std::string& function_code,
                              std::string& function_type_text, int& cost_centre_rule, int& day_message_flag);

// The code to be written instead of function_code (up to 20 characters).
DbResult translate_function_code(Connection& conn, const std::string& schema, const std::string& function_code,
                                 std::string& replacement);

// Cost-centre relation and cost centre of the person's assignment valid on date.
DbResult read_cost_centre_assignment(Connection& conn, const std::string& schema, const std::string& personnel_number,
                                     const std::string& date, int& relation, std::string& cost_centre);

// Earliest day after date on which the person's day plan has a target working time.
// NO_ROW when there is none.
DbResult next_target_day(Connection& conn, const std::string& schema, const std::string& personnel_number,
                         const std::string& date, std::string& day);

// ROW when the person has a booking on the record's day, at its minute, of its function type;
// NO_ROW when not.
DbResult time_booking_exists(Connection& conn, const TimeBookingRecord& record);

// Number of the person's bookings in schema on date (yyyymmdd) at the minute hh_mm of
// function_type, into count (0 when no row qualifies).
DbResult count_time_bookings(Connection& conn, const std::string& schema, const std::string& personnel_number,
                             const std::string& date, const std::string& hh_mm, long function_type, long& count);

// The row a written record stands for, for counting it again (kind "booking": schema, personnel
// number, date, time hhmm, function type).
WrittenRow written_booking(const TimeBookingRecord& record);

// Writes the record; while run.forms.use_zpk_column is on, first with the BchZpk column, falling
// back for good to the form without it when the column turns out to be missing.
DbResult insert_time_booking(Run& run, Connection& conn, const TimeBookingRecord& record);

// The record's time as hh:mm, as the statements compare it.
std::string time_as_hh_mm(const std::string& time);

// Local time now as fourteen digits yyyymmddhhmmss.
std::string local_timestamp_digits();

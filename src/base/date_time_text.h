// The shapes of the dates and times that the terminals' lines carry, as text: the checks every
// handler makes before a value goes into a statement. Pure functions; nothing is kept.
#pragma once

#include <cstddef>
#include <string>

// Earliest date that is stored, yyyymmdd: no terminal writes an older one, and SQL Server's
// DATETIME cannot hold it.
extern const char* const kEarliestBookingDate;

// True when text has at least count characters and the first count are the digits 0 to 9.
bool all_digits(const std::string& text, size_t count);

// True when text is a booking date yyyymmdd as the terminals send it: a calendar date, not
// before kEarliestBookingDate (the same as is_calendar_date). Every dialect's conversion then
// takes it alike; without the check one database would refuse what another stores as NULL.
bool is_booking_date(const std::string& text);

// True when text is a booking time hhmmss as the terminals send it: exactly six digits, a time of
// day (hours below 24, minutes and seconds below 60).
bool is_booking_time(const std::string& text);

// True when text is a real calendar date yyyymmdd, not before kEarliestBookingDate.
bool is_calendar_date(const std::string& text);

// True when text begins with a valid time of day hhmm.
bool begins_with_hhmm(const std::string& text);

// Characters 1 to 14 of digits (yyyymmddhhmmss) as "yyyy-mm-dd hh:mm:ss". Positions past the
// end of digits give nothing, so a short text gives a short result.
std::string timestamp_with_dashes(const std::string& digits);

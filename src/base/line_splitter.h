// Cuts one booking line into its comma-separated, optionally quoted fields. A FieldList
// is owned by the dispatcher for one line and released when the line has been dealt with.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Longest field kept; a longer field is cut to this many characters.
constexpr size_t kMaxFieldLength = 249;

// The positions of a booking line's fields, counted from 0, named by what the terminals
// write there. Positions 1, 4, 9 and 14 carry nothing that is booked. Position 12 means one
// thing in "dta" records and another in "62p" records, so it has a name for each.
enum class Field : int {
    BADGE = 0,              // badge number
    DATE = 2,               // booking date, yyyymmdd
    TIME = 3,               // booking time, hhmmss (a time booking reads hhmm of it)
    TERMINAL = 5,
    READER = 6,             // reader number
    FUNCTION_CODE = 7,      // three characters; "???" in a time booking: nothing is booked
    COST_CENTRE = 8,
    TIME_PART = 10,         // "40p": time-recording part, not empty in a time booking
    ACCESS_RESULT = 11,     // "40p": access result, not empty in an access booking
    RESULT = 12,            // "dta": 100 for time bookings and requests, else the result number
    ACCESS_CODE_TAIL = 12,  // "62p": second part of the access time code
    ACCESS_CODE_HEAD = 13,  // "62p": first part of the access time code
    RECORD_TYPE = 15,       // "40p", "62p", "50p" or "dta"
    REQUEST_DATA = 16,      // "dta": request data, not empty in a request
};

struct FieldList {
    std::vector<std::string> items;
    int count() const { return static_cast<int>(items.size()); }
    // The field at position f, or the empty text when the line has fewer fields.
    const std::string& field(Field f) const {
        static const std::string empty;
        const size_t i = static_cast<size_t>(f);
        return i < items.size() ? items[i] : empty;
    }
};

// Splits line (which ends at its terminator, a line feed or a carriage return). Returns
// no list when the line yields no field (an empty line, or one of blanks only).
std::optional<FieldList> split_booking_line(const std::string& line);

// Appends a copy of text as the last field, creating the list first. Returns 1.
int append_field(std::optional<FieldList>& list, const std::string& text);

// Cuts trailing spaces, tabs and line feeds (not carriage returns) off text, in place.
std::string& trim_trailing_blanks(std::string& text);

// Reads a field as a decimal number the way the terminals' numbers are read: leading
// white space and a sign are accepted, reading stops at the first other character, no
// digits give 0. Values beyond the 32-bit range are held at its ends.
int field_to_int(const std::string& text);

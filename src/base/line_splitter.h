// Cuts one booking line into its comma-separated, optionally quoted fields. A FieldList
// is owned by the dispatcher for one line and released when the line has been dealt with.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Longest field kept; a longer field is cut to this many characters.
constexpr size_t kMaxFieldLength = 249;

struct FieldList {
    std::vector<std::string> items;
    int count() const { return static_cast<int>(items.size()); }
    // Field i, or the empty text when the line has fewer fields.
    const std::string& field(int i) const;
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

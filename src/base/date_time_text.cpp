/*
 * Checks the text shapes of booking dates and times and turns a digit string into a dashed
 * timestamp. The date and time checks first demand an exact length of digits only, so the
 * std::stoi calls after them always see digit text.
 */
#include "base/date_time_text.h"

namespace {

// Up to n characters of text from pos; nothing when pos lies past its end.
std::string piece(const std::string& text, size_t pos, size_t n) {
    return pos < text.size() ? text.substr(pos, n) : std::string();
}

}  // namespace

const char* const kEarliestBookingDate = "17530101";

bool all_digits(const std::string& text, size_t count) {
    if (text.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool is_booking_date(const std::string& text) { return is_calendar_date(text); }

bool is_booking_time(const std::string& text) {
    // Comparing the last two characters with "60" as text keeps the seconds at "00" to "59":
    // "235959" passes, "235960" fails.
    return text.size() == 6 && all_digits(text, 6) && begins_with_hhmm(text) && text.compare(4, 2, "60") < 0;
}

bool is_calendar_date(const std::string& text) {
    if (text.size() != 8 || !all_digits(text, 8)) return false;
    int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(4, 2)), day = std::stoi(text.substr(6, 2));
    // Comparing as text works because both sides are eight digits, so "17521231" sorts below
    // "17530101" and is refused.
    if (text < kEarliestBookingDate || year < 1 || month < 1 || month > 12 || day < 1) return false;
    static const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: year 1900 is not a leap year, so its February 29 is refused; year 2000 is.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = days_in_month[month - 1] + ((month == 2 && leap) ? 1 : 0);
    return day <= last;
}

bool begins_with_hhmm(const std::string& text) {
    if (!all_digits(text, 4)) return false;
    int hours = std::stoi(text.substr(0, 2)), minutes = std::stoi(text.substr(2, 2));
    return hours <= 23 && minutes <= 59;
}

std::string timestamp_with_dashes(const std::string& digits) {
    // A short input gives a short result: "12345" becomes "1234-5- : :".
    return piece(digits, 0, 4) + "-" + piece(digits, 4, 2) + "-" + piece(digits, 6, 2) + " " + piece(digits, 8, 2) +
           ":" + piece(digits, 10, 2) + ":" + piece(digits, 12, 2);
}

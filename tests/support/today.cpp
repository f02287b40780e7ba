/*
 * Reads the local date as yyyymmdd, and reruns a test's attempt once when the date changes during
 * it, returning the kept attempt's date.
 */
#include "support/today.h"

#include <ctime>

#include "base/platform.h"

std::string today_digits() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    local_time(now, local);
    char digits[12];
    // The 12-byte buffer holds the eight digits and the terminating zero.
    std::strftime(digits, sizeof digits, "%Y%m%d", &local);
    return digits;
}

std::string on_one_day(const std::function<void(bool again)>& attempt) {
    const std::string before = today_digits();
    attempt(false);
    const std::string after = today_digits();
    if (after != before) attempt(true);
    return after;
}

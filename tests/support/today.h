// Today's date for the tests whose expectations hold the date on which the program ran, and a
// guard that keeps such a test true when it runs across midnight. Holds no state.
#pragma once

#include <functional>
#include <string>

// Today's local date, yyyymmdd.
std::string today_digits();

// Calls attempt(false), and when the local date has changed by the time it returns (it ran
// across midnight, so the program it started may have read either day), calls attempt(true)
// once more. attempt starts the program and gathers what the test compares afterwards; with
// true it first clears what the first call left behind. Returns the date on which the kept
// call began, so the date the program read as today.
std::string on_one_day(const std::function<void(bool again)>& attempt);

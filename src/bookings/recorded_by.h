// The user name the program enters as the one who recorded each row it creates (BchErf of the
// booking table, BvfErf of the request table), so that the personnel time-management system
// tells terminal bookings from rows entered by hand. A constant; nothing is kept.
#pragma once

// Passed into the statement texts as a '%s' argument, never spelled out in them.
inline constexpr char kRecordedBy[] = "VOLDRAK";

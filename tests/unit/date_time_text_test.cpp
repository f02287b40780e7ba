// The shapes of booking dates and times as text, and the timestamp built from fourteen digits.
#include "base/date_time_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTimeText, TimestampWithDashesTakesFourteenDigitsAndBookingShapesAreExact) {
    EXPECT_EQ(timestamp_with_dashes("20240115093005"), "2024-01-15 09:30:05");
    EXPECT_EQ(timestamp_with_dashes("2024011509300599"), "2024-01-15 09:30:05");
    EXPECT_EQ(timestamp_with_dashes("202401"), "2024-01- ::");
    EXPECT_TRUE(is_booking_date("20240115"));
    EXPECT_FALSE(is_booking_date("2024011"));
    EXPECT_FALSE(is_booking_date("202401150"));
    EXPECT_FALSE(is_booking_date("2024-115"));
    // The earliest date that every dialect stores, and the day before it.
    EXPECT_TRUE(is_booking_date("17530101"));
    EXPECT_FALSE(is_booking_date("17521231"));
    EXPECT_FALSE(is_booking_date("00010101"));
    EXPECT_TRUE(is_booking_time("093005"));
    EXPECT_FALSE(is_booking_time("0930051"));  // never cut to six digits
    EXPECT_FALSE(is_booking_time("09300"));
    EXPECT_FALSE(is_booking_time("09:30:05"));
    // Access bookings, events and requests take the calendar and the time of day as strictly as
    // the time booking: every dialect would treat such a value differently.
    for (const char* date : {"20240231", "20241301", "20240100"}) EXPECT_FALSE(is_booking_date(date)) << date;
    for (const char* time : {"246000", "256199", "235960", "235099"}) EXPECT_FALSE(is_booking_time(time)) << time;
    EXPECT_TRUE(is_booking_time("235959"));
    EXPECT_TRUE(is_booking_time("000000"));
}

// The time booking's stricter checks: a real calendar date (leap years by the Gregorian rule,
// nothing before 1753) and a time that begins with a time of day.
TEST(DateTimeText, CalendarDatesAndTimesOfDay) {
    const struct {
        const char* text;
        bool date;
        bool hhmm;
    } cases[] = {
        {"20240229", true, true},    // leap year
        {"20230229", false, true},   {"19000229", false, true},   // not divisible by 400
        {"20000229", true, true},    {"20240431", false, true},   {"20241231", true, true},
        {"20241301", false, true},   {"20240100", false, true},   {"17530101", true, true},
        {"17521231", false, true},   {"2024011", false, true},    {"202401150", false, true},
        {"0000", false, true},       {"2359", false, true},       {"235959", false, true},
        {"2400", false, false},      {"0960", false, false},      {"073", false, false},
        {"07:30", false, false},     {"", false, false},          {"-7301", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_calendar_date(c.text), c.date) << c.text;
        EXPECT_EQ(begins_with_hhmm(c.text), c.hhmm) << c.text;
    }
}

}  // namespace

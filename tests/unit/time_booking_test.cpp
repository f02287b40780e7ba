// The time booking's choice of the cost centre, from the person's assignment, the function
// code's rule and the line's own cost centre, and the local time it stamps its rows with. No
// database.
#include "bookings/time_booking.h"

#include <gtest/gtest.h>

#include <ctime>

#include "base/platform.h"
#include "bookings/time_booking_record.h"

namespace {

TEST(TimeBookingCostCentre, ChoiceFollowsRelationAndRuleAndType25TakesTheLinesAlways) {
    struct Case {
        int relation, rule;
        const char *assignment, *line, *type, *chosen;
    };
    const Case cases[] = {
        {1, 1, "A", "L", "1", "A"},  {1, 2, "A", "", "1", "A"},   {1, 0, "", "L", "1", ""},
        {2, 1, "A", "L", "1", "L"},  {2, 1, "A", "", "1", ""},    {2, 2, "A", "L", "1", "L"},
        {2, 2, "A", "", "1", "A"},   {2, 0, "A", "L", "1", "A"},  {2, 3, "A", "L", "1", "A"},
        {0, 1, "A", "L", "1", ""},   {3, 2, "A", "L", "1", ""},   {-1, 1, "A", "L", "", ""},
        {1, 1, "A", "", "25", ""},   {2, 2, "A", "", "25", ""},   {0, 0, "", "L", "25", "L"},
        {1, 1, "A", "L", "250", "A"}, {2, 2, "A", "", "0", "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_cost_centre(c.relation, c.rule, c.assignment, c.line, c.type), c.chosen)
            << "relation " << c.relation << " rule " << c.rule << " assignment '" << c.assignment << "' line '"
            << c.line << "' type " << c.type;
}

// The stamp of a row's writing is the local time as strftime gives it with "%Y%m%d%H%M%S".
TEST(LocalTimestampDigits, AreTheLocalTimeInFourteenDigits) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string digits = local_timestamp_digits();
        if (std::time(nullptr) != before) continue;   // a second began in between
        std::tm local{};
        ASSERT_TRUE(local_time(before, local));
        char expected[32];
        ASSERT_GT(std::strftime(expected, sizeof expected, "%Y%m%d%H%M%S", &local), 0u);
        EXPECT_EQ(digits, expected);
        return;
    }
    ADD_FAILURE() << "no two readings of the time fell into one second";
}

}  // namespace

// The time booking's choice of the cost centre, from the person's assignment, the function
// code's rule and the line's own cost centre. No database.
#include "bookings/time_booking.h"

#include <gtest/gtest.h>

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

}  // namespace

/*
 * Checks how classify_record sorts a split line into a record kind, using lines that differ from a
 * neutral filler only in the fields a case names. The case names read field 15 as the record type,
 * field 10 as a time part, field 11 as an access part, field 12 as a code and field 16 as request
 * data. Fields 7 and 0 are further values that can change the outcome. A line with too few fields
 * is checked on its own.
 */
#include "run/dispatcher.h"

#include <gtest/gtest.h>

namespace {

// A 17-field line with the given values; every other field is filled with "x" so that
// only the named fields decide.
FieldList line(std::initializer_list<std::pair<int, std::string>> values) {
    FieldList f;
    f.items.assign(17, "x");
    // Fields 10, 11 and 16 start empty rather than "x", so a line has no time part, access part or
    // request data unless a case gives one; an "x" there would count as present.
    f.items[10] = f.items[11] = f.items[16] = "";
    // Named values overwrite the filler, and indices must stay below 17, the line's length.
    for (const auto& [i, v] : values) f.items[static_cast<size_t>(i)] = v;
    return f;
}

TEST(ClassifyRecord, TakesTheFirstKindThatFits) {
    using K = RecordKind;
    struct Case {
        const char* name;
        FieldList fields;
        RecordKind kind;
    };
    const Case cases[] = {
        {"40p with time part", line({{15, "40p"}, {10, "1"}}), K::TIME_BOOKING},
        {"40p with both parts", line({{15, "40p"}, {10, "1"}, {11, "1"}}), K::TIME_BOOKING},
        {"40p with access part only", line({{15, "40p"}, {11, "U"}}), K::ACCESS_BOOKING},
        {"40p with neither part", line({{15, "40p"}}), K::PASSED_OVER},
        {"dta 100 without request data", line({{15, "dta"}, {12, "100"}, {7, "001"}}), K::TIME_BOOKING},
        {"dta 100 with empty badge is still a time booking", line({{15, "dta"}, {12, "100"}, {0, ""}}),
         K::TIME_BOOKING},
        {"dta 100 with 024 is an access booking", line({{15, "dta"}, {12, "100"}, {7, "024"}}), K::ACCESS_BOOKING},
        {"dta with empty badge", line({{15, "dta"}, {12, "205"}, {0, ""}}), K::ACCESS_BOOKING},
        {"dta request with empty badge is access", line({{15, "dta"}, {12, "100"}, {16, "d"}, {0, ""}}),
         K::ACCESS_BOOKING},
        {"62p", line({{15, "62p"}}), K::ACCESS_BOOKING},
        {"50p", line({{15, "50p"}}), K::COST_CENTRE_CHANGE},
        {"dta request", line({{15, "dta"}, {12, "100"}, {16, "20240812-20240816"}}), K::REQUEST},
        {"dta event", line({{15, "dta"}, {12, "205"}}), K::EVENT},
        {"record type in upper case", line({{15, "DTA"}, {12, "205"}}), K::PASSED_OVER},
        {"unknown record type", line({{15, "99p"}, {10, "1"}}), K::PASSED_OVER},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_record(c.fields), c.kind) << c.name;
}

// Eight items leave fields 8 to 16 absent, so the record type in field 15 reads as empty and no
// kind fits.
TEST(ClassifyRecord, MissingFieldsOfShortLinesReadAsEmpty) {
    FieldList eight;
    eight.items.assign(8, "x");
    EXPECT_EQ(classify_record(eight), RecordKind::PASSED_OVER);
}

}  // namespace

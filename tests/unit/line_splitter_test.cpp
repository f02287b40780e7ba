/*
 * Tests split_booking_line, which cuts comma-separated booking lines into fields: quoting, blanks
 * around fields, trailing commas, line ends and the 249-character cap. It also covers the no-list
 * result for empty or blank lines and field access by Field, including past the last field.
 * trim_trailing_blanks and field_to_int are covered by tables of inputs and results.
 */
#include "base/line_splitter.h"

#include <gtest/gtest.h>

namespace {

// Maps the no-list result to a one-item marker, so a missing list shows up as a distinct mismatch
// in EXPECT_EQ.
std::vector<std::string> split(const std::string& line) {
    auto list = split_booking_line(line);
    return list ? list->items : std::vector<std::string>{"<no list>"};
}

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> fields;
};

TEST(SplitBookingLine, CutsFieldsAsTheTerminalsWriteThem) {
    // A trailing comma adds one empty field, but none after a quoted field or after a field that
    // is already empty. Leading spaces are dropped but a tab is kept, and CR ends the line.
    const SplitCase cases[] = {
        {"trailing comma gives one empty field", "a,b,\n", {"a", "b", ""}},
        {"two commas give one empty field", "a,,\n", {"a", ""}},
        {"lone comma", ",\n", {""}},
        {"no empty field after a quoted field", "a,\"b\",\n", {"a", "b"}},
        {"text behind a closing quote starts a field", "\"a\"x\n", {"a", "x"}},
        {"blank between quote and comma adds an empty field", "\"abc\" ,x\n", {"abc", "", "x"}},
        {"quoted comma and doubled quote", "x,\"a,b\",\"c\"\"d\"\n", {"x", "a,b", "c\"d"}},
        {"leading blanks dropped, trailing kept", " 12  ,5\n", {"12  ", "5"}},
        {"tab before a field stays", "\t1,2\n", {"\t1", "2"}},
        {"unclosed quote runs to the line end", "a,\"b,c\n", {"a", "b,c"}},
        {"carriage return ends the line", "a,b\r\n", {"a", "b"}},
        {"double quote inside an unquoted field", "a\"b,c\n", {"a\"b", "c"}},
        {"blanks after a trailing comma", "a, \n", {"a", ""}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(split(c.line), c.fields) << c.name;
}

TEST(SplitBookingLine, EmptyAndBlankLinesYieldNoList) {
    EXPECT_FALSE(split_booking_line(""));
    EXPECT_FALSE(split_booking_line("\n"));
    EXPECT_FALSE(split_booking_line("    \n"));
    EXPECT_FALSE(split_booking_line("\r\n"));
}

TEST(SplitBookingLine, SeventeenFieldsWithEmptyLastField) {
    // Counting commas gives 17 fields, with "40p" in the next-to-last one and an empty one last.
    const std::string line = "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\r\n";
    auto list = split_booking_line(line);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 17);
    EXPECT_EQ(list->field(Field::RECORD_TYPE), "40p");
    EXPECT_EQ(list->field(Field::REQUEST_DATA), "");
    // Field 17 lies past the 17 fields (0 to 16), so reading it returns an empty string instead of
    // failing.
    EXPECT_EQ(list->field(static_cast<Field>(17)), "") << "a missing field reads as empty";
}

TEST(SplitBookingLine, LongFieldsAreCutTo249Characters) {
    const std::string exact(249, 'x'), longer(300, 'y');
    EXPECT_EQ(split(exact + ",b\n"), (std::vector<std::string>{exact, "b"}));
    // Unquoted and quoted fields alike keep only their first 249 characters.
    EXPECT_EQ(split(longer + ",b\n"), (std::vector<std::string>{std::string(249, 'y'), "b"}));
    EXPECT_EQ(split("\"" + longer + "\",b\n"), (std::vector<std::string>{std::string(249, 'y'), "b"}));
}

TEST(TrimTrailingBlanks, CutsSpacesTabsAndLineFeedsButNotCarriageReturns) {
    const std::pair<std::string, std::string> cases[] = {
        {"12  ", "12"}, {"12\t \n", "12"}, {"   ", ""}, {"", ""}, {"12\r", "12\r"}, {" 1 2 ", " 1 2"}};
    for (auto [in, out] : cases) EXPECT_EQ(trim_trailing_blanks(in), out);
}

TEST(FieldToInt, ReadsSignAndDigitsUpToTheFirstOtherCharacter) {
    // Leading blanks are skipped, and a non-digit first character gives 0. Values out of range
    // clamp to the int limits. The minimum is written as -2147483647 - 1 because 2147483648 does
    // not fit in an int literal.
    const std::pair<const char*, int> cases[] = {{"017", 17},   {"  -5x", -5},  {"+3", 3},  {"A12", 0},
                                                 {"", 0},       {"205", 205},   {"99999999999", 2147483647},
                                                 {"-99999999999", -2147483647 - 1}};
    for (auto [in, out] : cases) EXPECT_EQ(field_to_int(in), out) << in;
}

}  // namespace

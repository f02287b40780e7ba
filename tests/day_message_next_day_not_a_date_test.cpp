// A day message is moved to the next day with a target working time that the database
// names. A value there that is no date yyyymmdd (a short text, another format) made the
// booking's timestamp be cut from a text too short for it, and the program ended with an
// uncaught exception. Such a day now drops the booking like no day found. Found by
// fuzz_dispatcher; the input is fuzz/corpus/dispatcher/crash_day_message_next_day_not_a_date.
#include <gtest/gtest.h>

#include "support/handler_run.h"

namespace {

bool sent(const std::vector<std::string>& statements, const std::string& part) {
    for (const std::string& text : statements)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

TEST(DayMessageNextDayNotADate, DropsTheBookingInsteadOfEndingTheProgram) {
    struct Case {
        const char* day;   // the next day with a target working time, as the database gives it
        bool written;
    };
    const Case cases[] = {
        {"20240116", true}, {"06.00", false}, {"2024011", false}, {"2024-01-16", false}, {"20240230", false}};
    for (const Case& c : cases) {
        ScriptedDriver driver;
        driver.add(script::when("KPS110LIZ", script::rows({{"06.00"}})));
        driver.add(script::when("KPS301ASW", script::rows({{"00004711", "MANDANT1", "Meier, Anna"}})));
        driver.add(script::when("Kps310Bsv", script::rows({{"1"}})));
        driver.add(script::when("Kps327Tag", script::no_row()));
        driver.add(script::when("Kps131Fcd", script::rows({{"1", "0", "1"}})));  // a day message
        driver.add(script::when("Kps311Zuo", script::rows({{"2", "4711"}})));
        driver.add(script::when("Kps329Ztg", script::rows({{c.day}})));
        Sandbox box;
        ProgramResult r = run_scripted_transfer(
            box, "ORACLE",
            booking_line({{0, "1001"}, {2, "20240115"}, {3, "073000"}, {5, "T01"}, {6, "1"}, {7, "K01"}, {10, "1"},
                          {15, "40p"}}));
        EXPECT_EQ(r.exit_code, 0) << c.day;
        const std::vector<std::string> statements = driver.statements();
        EXPECT_EQ(sent(statements, "INSERT INTO MANDANT1.KPS321BCH"), c.written) << c.day;
        if (c.written) {
            EXPECT_TRUE(sent(statements, "'2024-01-16 00:00:00'")) << "the row goes to the day found";
        } else {
            EXPECT_FALSE(sent(statements, "Kps321Bch")) << c.day << ": nothing after the day was looked up";
            EXPECT_EQ(log_after_banner(box.log()), summary_text(0, 0, 0, 0, 0)) << c.day;
        }
    }
}

}  // namespace

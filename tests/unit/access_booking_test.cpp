// The access booking's refusals that come before any statement: a handler called with a
// connection that was never made, so no driver is loaded.
#include "bookings/access_booking.h"

#include <gtest/gtest.h>

#include "support/handler_run.h"

namespace {

// A terminal name longer than a booking line's field can carry only reaches the handler from
// inside the program; it is refused before any statement is run.
TEST(AccessBookingRoom, RefusesATerminalOver255Characters) {
    Sandbox box;
    ::Run run;
    run.log.path = box.log_dir + "/QuillrunLog.txt";
    run.options.verbose = true;
    Connection conn;
    FieldList fields = *split_booking_line(
        booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {6, "2"}, {11, "1"}, {15, "40p"}}));
    fields.items[5] = std::string(256, 'T');
    testing::internal::CaptureStdout();
    book_access(run, conn, fields);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(box.log(),
              std::string(256, 'T') + ", 2, 4711, 20240115, 093005, 0, Terminal zu lang (max. 255 Zeichen)!\n");
    EXPECT_EQ(console, "Terminal zu lang (max. 255 Zeichen)!\n   Terminal     : " + std::string(256, 'T') +
                           "\n   Leser        : 2\n   AusweisNr    : 4711\n   Datum        : 20240115\n"
                           "   Uhrzeit      : 093005\n   Berechtigung : 0\n\n");
    EXPECT_EQ(run.progress.access_sequence, 1);
    EXPECT_EQ(run.progress.counters.access_bookings, 0);
}

}  // namespace

/*
 * Turns the record of the last row a handler wrote into a kind plus a list of key texts, checks
 * that such a list has the shape its kind needs, and passes it to the matching count query.
 * written_row_of builds the list in memory, while is_countable guards lists read back from a file
 * before any value goes into a statement. count_written_rows runs is_countable first, so its
 * per-kind branches can index the key and convert numbers without checking again.
 */
#include "bookings/written_row.h"

#include <cstdlib>

#include "base/date_time_text.h"
#include "base/format.h"
#include "bookings/access_booking.h"
#include "bookings/event_protocol.h"
#include "bookings/request_booking.h"
#include "bookings/time_booking_record.h"

namespace {

// A non-empty run of digits.
bool is_digits(const std::string& text) { return !text.empty() && all_digits(text, text.size()); }

// A decimal number with an optional sign, as the handlers format their numbers.
bool as_number(const std::string& text, long& number) {
    // Without this check an empty text would pass: strtol then stops at the first character, which
    // is already the terminating zero.
    if (text.empty()) return false;
    char* end = nullptr;
    number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be consumed, so "-3" is accepted while "12a" and " 7 " are rejected.
    return end && *end == '\0';
}

std::string decimal(long number) { return format("%ld", number); }

}  // namespace

WrittenRow written_row_of(const LastWritten& w) {
    switch (w.kind) {
        case WrittenKind::BOOKING:
            // The key order here must match written_booking and the index positions used by
            // count_written_rows.
            return WrittenRow{"booking", {w.schema, w.personnel_number, w.date, w.time, decimal(w.number)}};
        case WrittenKind::ACCESS:
            return WrittenRow{"access", {w.moment, decimal(w.number), w.sequence_number}};
        case WrittenKind::EVENT:
            return WrittenRow{"event", {w.moment, decimal(w.number), decimal(w.result)}};
        case WrittenKind::REQUEST:
            return WrittenRow{"request", {w.schema, w.personnel_number, w.moment}};
        case WrittenKind::NONE:
            break;
    }
    // NONE and any kind not listed above fall through to a default-constructed row.
    return WrittenRow{};
}

bool is_countable(const WrittenRow& row) {
    const std::vector<std::string>& k = row.key;
    long number = 0, other = 0;
    // The personnel number (k[1]) gets no shape check here and goes to the query quoted. The time
    // must be exactly four digits, because time_as_hh_mm splits it at fixed positions.
    if (row.kind == "booking")
        return k.size() == 5 && is_valid_schema_name(k[0]) && is_digits(k[2]) && k[3].size() == 4 &&
               is_digits(k[3]) && as_number(k[4], number);
    if (row.kind == "access") return k.size() == 3 && is_digits(k[0]) && as_number(k[1], number);
    if (row.kind == "event") return k.size() == 3 && as_number(k[1], number) && as_number(k[2], other);
    if (row.kind == "request") return k.size() == 3 && is_valid_schema_name(k[0]) && is_digits(k[2]);
    return false;
}

DbResult count_written_rows(Connection& conn, const WrittenRow& row, long& count) {
    // Refuses before any SQL is built, so key values from a damaged file never reach a statement.
    if (!is_countable(row)) return db_failure(-1);
    const std::vector<std::string>& k = row.key;
    long number = 0, other = 0;
    if (row.kind == "booking") {
        // The conversion results are ignored because is_countable has already proven each of these
        // values to be a number.
        as_number(k[4], number);
        return count_time_bookings(conn, k[0], k[1], k[2], time_as_hh_mm(k[3]), number, count);
    }
    if (row.kind == "access") {
        as_number(k[1], number);
        return count_access_bookings(conn, k[0], number, k[2], count);
    }
    if (row.kind == "event") {
        as_number(k[1], number);
        as_number(k[2], other);
        return count_event_entries(conn, k[0], number, other, count);
    }
    // is_countable admits no kind other than the four tested, so only a request key can reach this
    // line.
    return count_requests(conn, k[0], k[1], k[2], count);
}

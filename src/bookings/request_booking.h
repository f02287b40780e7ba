// The request booking: a request (a leave request, say) entered at a terminal, written as one
// row of the client's request table KPS382BVF, its schema collected in RunProgress::request_keys for
// the request processing that starts after the run. Keeps no state of its own between lines.
#pragma once

#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// Longest values a request holds, in characters; a longer value refuses the request.
constexpr size_t kRequestTypeLength = 3;
constexpr size_t kRequestBookedAtLength = 67;
// Shortest request data: first day, a separator, last day.
constexpr size_t kRequestDaysLength = 17;

struct RequestRecord {
    std::string personnel_number;
    std::string request_type;   // the line's FUNCTION_CODE
    std::string first_day;      // yyyymmdd, positions 1 to 8 of the request data
    std::string last_day;       // yyyymmdd, positions 10 to 17
    std::string time_of_day;    // hhmm from positions 19 to 22, or empty for the whole day
    std::string request_key;    // always "99999999999999"
    long gen_value = 0;         // always 99
    std::string booked_at;      // DATE followed by TIME: yyyymmddhhmmss
    std::string remark;         // "#" for a marked request, otherwise empty
};

// Books the request of the line into the schema of the badge holder and adds the schema to
// run.progress.request_keys (the first written request's schema, then every further schema once,
// joined by '#', as long as the text stays within 99 characters; a schema left out is
// logged). Request data shorter than 17 characters, days that are no calendar dates, a date
// that is not eight digits, a time that does not begin with six digits or a value longer
// than its room refuse the request with one log line (and console block with /D). A refused
// request and a failed write are reported, neither counted nor collected.
void book_request(Run& run, Connection& conn, const FieldList& fields);

// Number of the person's requests in schema booked at booked_at (yyyymmddhhmmss), into count.
// ROW, or the query's result.
DbResult count_requests(Connection& conn, const std::string& schema, const std::string& personnel_number,
                        const std::string& booked_at, long& count);

// Writes the record into the KPS382BVF of client_schema. DONE when the row was written; FAILED
// with -1 when the dialect is none of the three or no statement could be run, else with the
// native error code of the failed execution.
// True when keys is what the request processing may receive: empty, or schema names
// (is_valid_schema_name) joined by '#', within the room of the request keys (kRequestKeysRoom
// less its terminator).
bool is_valid_request_keys(const std::string& keys);

DbResult insert_request(Connection& conn, const std::string& client_schema, const RequestRecord& record);

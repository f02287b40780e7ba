// Counting again a row that a handler wrote: after a commit whose outcome is unknown (the
// connection broke during it, or the process was killed around it), the number of rows like
// the last one the transaction wrote tells whether the transaction took effect. Holds no state.
#pragma once

#include "db/connection.h"
#include "db/statement.h"
#include "bookings/run.h"

// The kind and key values of the row last written, to be counted: "booking" (schema, personnel
// number, date, time hhmm, function type), "access" (yyyymmddhhmmss, reader, sequence number),
// "event" (yyyy-mm-dd hh:mm:ss, reader, result) or "request" (schema, personnel number, date
// and time as booked). written.kind must not be NONE.
WrittenRow written_row_of(const LastWritten& written);

// True when row is of a known kind ("booking", "access", "event", "request") with as many key
// values as that kind has, each of the shape the handler writes (a schema name, digits, a
// number): what a row read back from a file must be before its values go into a statement.
bool is_countable(const WrittenRow& row);

// Counts the rows of row's table that carry row's key values into count. ROW on success;
// FAILED with -1 when row is not is_countable (a row read back from a damaged file), without
// sending anything; otherwise the query's result.
DbResult count_written_rows(Connection& conn, const WrittenRow& row, long& count);

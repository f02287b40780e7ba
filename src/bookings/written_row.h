// Counting again a row that a handler wrote: after a commit whose outcome is unknown (the
// connection broke during it, or the process was killed around it), the number of rows like
// the last one the transaction wrote tells whether the transaction took effect. Holds no state.
#pragma once

#include "db/connection.h"
#include "db/statement.h"
#include "bookings/run.h"

// Counts the rows of row's table that carry row's key values into count. ROW on success;
// FAILED with -1 when the kind is unknown or a key value is not what the handler writes (a row
// read back from a damaged file), without sending anything; otherwise the query's result.
DbResult count_written_rows(Connection& conn, const WrittenRow& row, long& count);

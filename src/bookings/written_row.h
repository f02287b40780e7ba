// Counting again a row that a handler wrote: after a commit whose outcome is unknown (the
// connection broke during it, or the process was killed around it), the number of rows like
// the last one the transaction wrote tells whether the transaction took effect. Holds no state.
#pragma once

#include "db/connection.h"
#include "base/run_state.h"

// Counts the rows of row's table that carry row's key values into count. Returns 0 on success;
// -1 when the kind is unknown or a key value is not what the handler writes (a row read back
// from a damaged file), without sending anything; otherwise the result of the failed query.
int count_written_rows(Connection& conn, const WrittenRow& row, long& count);

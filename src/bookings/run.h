// The whole state of one transfer run, in parts by how long each lives: the options fixed at the
// start, the transfer log it writes, the target file it owns, the progress that the journal
// saves (base/run_state.h), what the statements have learnt of the database for the lines after
// them (StatementForms), the answers of the lookups of master data (LookupCache,
// db/lookup_cache.h), and the last row the open group wrote (for the count that settles a
// commit of unknown outcome). One Run lives from the start of the transfer to its end; a line's
// scratch values are locals of its handler.
#pragma once

#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/transfer_log.h"
#include "db/lookup_cache.h"

// A row that a handler wrote, named by its kind ("booking", "access", "event", "request") and
// the values that pick it out of its table, so that it can be counted again after a commit
// whose outcome is not known (bookings/written_row.h).
struct WrittenRow {
    std::string kind;
    std::vector<std::string> key;
};

enum class WrittenKind { NONE, BOOKING, ACCESS, EVENT, REQUEST };

// The last row the open group wrote, in the values its handler had at hand. Its key (a
// WrittenRow, written_row_of in bookings/written_row.h) is built only when the group is
// committed; the handlers just overwrite these values, which keep their room from row to row.
struct LastWritten {
    WrittenKind kind = WrittenKind::NONE;   // NONE: the group has written no row yet
    std::string schema;             // BOOKING, REQUEST: the person's client schema
    std::string personnel_number;   // BOOKING, REQUEST
    std::string date;               // BOOKING: yyyymmdd
    std::string time;               // BOOKING: hhmm
    std::string moment;             // ACCESS: yyyymmddhhmmss; EVENT: yyyy-mm-dd hh:mm:ss;
                                    // REQUEST: the line's date and time as booked
    std::string sequence_number;    // ACCESS
    long number = 0;                // BOOKING: function type; ACCESS, EVENT: reader
    long result = 0;                // EVENT
};

// Which form of a statement with an optional column the database takes. A form found missing
// is not tried again for the rest of the run (a group booked again included).
struct StatementForms {
    bool use_zpk_column = true;              // booking insert still tries the BchZpk form
    bool use_zpk_column_for_cancel = true;   // cancellation still tries the BchZpk form
};

struct Run {
    RunOptions options;
    TransferLog log;                         // while log.held is set, log lines and target entries
                                             // wait there for the group's commit
    TargetFile target;
    RunProgress progress;
    StatementForms forms;
    LookupCache lookups;                     // answers of the lookups of master data
    LastWritten last_written;                // the last row the open group wrote
};

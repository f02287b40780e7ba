// The whole state of one transfer run, in parts by how long each lives: the options fixed at the
// start, the transfer log it writes, the target file it owns, the progress that the journal
// saves (base/run_state.h), what the statements have learnt of the database for the lines after
// them (StatementForms), and the last row a handler wrote (for the count that settles a commit
// of unknown outcome). One Run lives from the start of the transfer to its end; a line's scratch
// values are locals of its handler.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/transfer_log.h"

// A row that a handler wrote, named by its kind ("booking", "access", "event", "request") and
// the values that pick it out of its table, so that it can be counted again after a commit
// whose outcome is not known (bookings/written_row.h).
struct WrittenRow {
    std::string kind;
    std::vector<std::string> key;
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
    std::optional<WrittenRow> last_written;  // the last row a handler wrote since the frame looked
};

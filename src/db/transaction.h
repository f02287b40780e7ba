// Transactions on the one connection: the switch from the driver's autocommit to transactions
// that the run ends itself, commit and rollback, and a savepoint that takes back the writes of
// a single booking. Holds no state of its own; a failure that loses the connection or the
// transaction is recorded as the connection's pending fault like that of any statement.
#pragma once

#include "db/connection.h"
#include "db/statement.h"

// Result convention of every operation here: DONE, or FAILED with the native error code of
// the first diagnostic record, or -1 when there is none (or no statement could be sent).

// Turns autocommit off: from now on every statement belongs to a transaction that only
// commit_transaction makes lasting.
DbResult begin_transactions(Connection& conn);

// Commits the open transaction. A failure that loses the connection (the result's fault tells)
// leaves the outcome unknown: the commit may or may not have taken effect. Nothing is sent while
// a fault is pending: the transaction it lost cannot be committed.
DbResult commit_transaction(Connection& conn);

// Takes back the open transaction. Runs also while a fault is pending; when it goes through, a
// pending loss of the transaction is dealt with and cleared (a lost connection stays pending).
DbResult rollback_transaction(Connection& conn);

// Marks the open transaction as lost because of cause (its diagnostic is kept), unless a fault is
// pending already: for writes of a line that could not be taken back, so that nothing of the
// transaction can be committed.
void abandon_transaction(Connection& conn, const DbResult& cause);

// Marks the present point of the open transaction under the name `booking`, and takes the
// transaction back to that point, keeping what came before it. The texts are the dialect's own.
DbResult set_booking_savepoint(Connection& conn);
DbResult rollback_to_booking_savepoint(Connection& conn);

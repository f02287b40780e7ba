// The target file's entries: one line per person and day that received a time booking or a
// cost-centre change, suppressed while the same badge and day follow each other.
#pragma once

#include "bookings/time_booking_record.h"
#include "base/line_splitter.h"
#include "bookings/run.h"

// Writes "schema,personnel number,dd.mm.yyyy" for the record unless the line's BADGE and
// DATE equal the last entry's badge and date; then remembers them.
void write_target_entry(Run& run, const FieldList& fields, const TimeBookingRecord& record);

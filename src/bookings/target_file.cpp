/*
 * Appends one schema, personnel number and day entry per booked person and day, either to the
 * target file or to the held text while a group waits for its commit.
 */
#include "bookings/target_file.h"

#include "base/format.h"

void write_target_entry(Run& run, const FieldList& fields, const TimeBookingRecord& record) {
    if (fields.field(Field::BADGE) == run.progress.last_target_badge &&
        fields.field(Field::DATE) == run.progress.last_target_date)
        return;
    const std::string& d = record.date;
    // record.date may differ from the line's DATE, as it does for a day message, yet the repeat
    // check above compares the line's DATE.
    std::string shown = d.substr(6, 2) + "." + d.substr(4, 2) + "." + d.substr(0, 4);
    std::string line = format("%-20s,%-8s,%10s\n", record.schema.c_str(), record.personnel_number.c_str(), shown.c_str());
    if (run.log.held)
        run.log.held->target_text += line;
    else
        std::fwrite(line.data(), 1, line.size(), run.target.file);
    run.progress.last_target_badge = fields.field(Field::BADGE);
    run.progress.last_target_date = fields.field(Field::DATE);
}

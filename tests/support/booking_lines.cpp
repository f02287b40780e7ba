// The pure helpers of handler_run.h, apart from its runs against a database, so that tests
// that only build lines and read logs need no test bed (the unit tests, also on Windows).
#include "base/format.h"
#include "support/handler_run.h"

std::string booking_line(const FieldValues& values) {
    std::vector<std::string> fields(17);
    for (const auto& [i, v] : values) fields.at(static_cast<size_t>(i)) = v;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    return line + "\n";
}

FieldValues with(FieldValues values, const FieldValues& overrides) {
    values.insert(values.end(), overrides.begin(), overrides.end());
    return values;
}

std::string log_after_banner(const std::string& log) {
    size_t banner = log.find(
        " >>>>>>>>>>>>>>>>>>>>>>>>>>>>>> \xDC"
        "bergabe am ");
    if (banner == std::string::npos) return log;
    size_t end = log.find('\n', banner);
    return end == std::string::npos ? std::string() : log.substr(end + 1);
}

std::string summary_text(int time_bookings, int access_bookings, int cost_centre_bookings, int request_bookings,
                         int events) {
    return format(
        "\n\xFC"
        "bergeben:\n   Zeitbuchungen         : %d\n   Zutrittsbuchungen:    : %d\n"
        "   Kostenstellenbuchungen: %d\n   Antragsbuchungen      : %d\n   Ereignisse:           : %d\n\n",
        time_bookings, access_bookings, cost_centre_bookings, request_bookings, events);
}

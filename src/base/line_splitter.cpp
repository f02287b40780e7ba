#include "base/line_splitter.h"

#include <algorithm>

namespace {

bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Fields of a line as the terminals write it, the room the list takes at once.
constexpr size_t kUsualFieldCount = 17;

// Adds c to the field being collected unless the field is full; the rest is cut off.
void collect(std::string& field, char c) {
    if (field.size() < kMaxFieldLength) field += c;
}

}  // namespace

int append_field(std::optional<FieldList>& list, const std::string& text) {
    if (!list) list.emplace();
    list->items.push_back(text);
    return 1;
}

std::optional<FieldList> split_booking_line(const std::string& line) {
    std::optional<FieldList> list;
    const char* p = line.c_str();   // ends at the terminator at the latest
    char marker = 0;                // last character taken inside a field
    std::string field;              // a quoted field being collected
    for (;;) {
        // Field start: drop leading blanks (spaces only).
        while (*p == ' ') ++p;
        char c = *p;
        if (is_line_end(c)) {
            if (marker == ',') append_field(list, std::string());
            return list;
        }
        if (!list) {
            list.emplace();
            list->items.reserve(kUsualFieldCount);
        }
        if (c == ',') {
            list->items.emplace_back();
            marker = 0;
            ++p;
            continue;
        }
        if (c != '"') {
            // An unquoted field runs to the next comma or the line end and is taken as it stands.
            const char* start = p;
            while (*p != ',' && !is_line_end(*p)) ++p;
            list->items.emplace_back(start, std::min(static_cast<size_t>(p - start), kMaxFieldLength));
            marker = *p;
            if (*p == ',') ++p;
            continue;
        }
        // Inside a quoted field.
        ++p;
        field.clear();
        for (;;) {
            c = *p;
            marker = c;
            if (is_line_end(c)) {
                list->items.push_back(field);
                break;  // the next field start sees the line end
            }
            ++p;
            if (c != '"') {
                collect(field, c);
                continue;
            }
            // A closing double quote: look at what follows it.
            if (*p == '"') {
                collect(field, '"');
                ++p;
                continue;
            }
            list->items.push_back(field);
            if (*p == ',') ++p;
            break;
        }
    }
}

std::string& trim_trailing_blanks(std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) --end;
    text.resize(end);
    return text;
}

int field_to_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = (text[i++] == '-');
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

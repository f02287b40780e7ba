#include "base/line_splitter.h"

namespace {

bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Adds c to the field being collected unless the field is full; the rest is cut off.
void collect(std::string& field, char c) {
    if (field.size() < kMaxFieldLength) field += c;
}

}  // namespace

const std::string& FieldList::field(Field f) const {
    static const std::string empty;
    const size_t i = static_cast<size_t>(f);
    return i < items.size() ? items[i] : empty;
}

int append_field(std::optional<FieldList>& list, const std::string& text) {
    if (!list) list.emplace();
    list->items.push_back(text);
    return 1;
}

std::optional<FieldList> split_booking_line(const std::string& line) {
    std::optional<FieldList> list;
    const char* p = line.c_str();   // ends at the terminator at the latest
    char marker = 0;                // last character taken inside a field
    std::string field;
    for (;;) {
        // Field start: drop leading blanks (spaces only).
        field.clear();
        while (*p == ' ') ++p;
        char c = *p;
        if (is_line_end(c)) {
            if (marker == ',') append_field(list, field);
            return list;
        }
        if (c == ',') {
            append_field(list, field);
            marker = 0;
            ++p;
            continue;
        }
        char closing = ',';
        if (c == '"') {
            closing = '"';
            ++p;
        }
        // Inside a field.
        for (;;) {
            c = *p;
            marker = c;
            if (is_line_end(c)) {
                append_field(list, field);
                break;  // the next field start sees the line end
            }
            ++p;
            if (c != closing) {
                collect(field, c);
                continue;
            }
            if (closing == ',') {
                append_field(list, field);
                break;
            }
            // A closing double quote: look at what follows it.
            if (*p == '"') {
                collect(field, '"');
                ++p;
                continue;
            }
            append_field(list, field);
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

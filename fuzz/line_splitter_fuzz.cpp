// Fuzz target: the input read as a source file by the line reader, checked against the bytes
// it consumed; then the input as one booking line through the splitter, the badge trim, the
// classification and the number reading of every field, each checked against a plain second
// reading of the line format and of the classification rules. Keeps no state between inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/dispatcher.h"
#include "base/line_reader.h"
#include "base/line_splitter.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_line_splitter: %s\n", what);
    std::abort();
}

// The line format read a second way, by index over the line cut at its first line end:
// fields are comma-separated, leading blanks dropped, optionally enclosed in double quotes
// (two quotes inside stand for one), cut to kMaxFieldLength characters; a comma that closes
// an unquoted field directly before the line end leaves one empty field behind it.
std::vector<std::string> reference_split(const std::string& line, bool& has_list) {
    std::string s = line.substr(0, line.find_first_of(std::string("\0\n\r", 3)));
    std::vector<std::string> fields;
    size_t i = 0;
    bool after_unquoted_comma = false;
    for (;;) {
        std::string field;
        auto add = [&field](char c) {
            if (field.size() < kMaxFieldLength) field += c;
        };
        while (i < s.size() && s[i] == ' ') ++i;
        if (i == s.size()) {
            if (after_unquoted_comma) fields.push_back(field);
            has_list = !fields.empty();
            return fields;
        }
        if (s[i] == ',') {
            fields.push_back(field);
            after_unquoted_comma = false;
            ++i;
            continue;
        }
        const bool quoted = (s[i] == '"');
        if (quoted) ++i;
        after_unquoted_comma = false;
        for (;;) {
            if (i == s.size()) {
                fields.push_back(field);
                break;
            }
            const char c = s[i++];
            if (!quoted) {
                if (c == ',') {
                    fields.push_back(field);
                    after_unquoted_comma = true;
                    break;
                }
                add(c);
                continue;
            }
            if (c != '"') {
                add(c);
                continue;
            }
            if (i < s.size() && s[i] == '"') {
                add('"');
                ++i;
                continue;
            }
            fields.push_back(field);
            if (i < s.size() && s[i] == ',') ++i;
            break;
        }
    }
}

// The kinds of a booking line as RecordKind describes them, tried in its order.
RecordKind reference_classify(const FieldList& f) {
    auto is = [&f](Field i, const char* text) { return f.field(i) == text; };
    auto empty = [&f](Field i) { return f.field(i).empty(); };
    const Field type = Field::RECORD_TYPE;
    if ((is(type, "40p") && !empty(Field::TIME_PART)) ||
        (is(type, "dta") && is(Field::RESULT, "100") && empty(Field::REQUEST_DATA) && !is(Field::FUNCTION_CODE, "024")))
        return RecordKind::TIME_BOOKING;
    if ((is(type, "40p") && !empty(Field::ACCESS_RESULT)) || is(type, "62p") ||
        (is(type, "dta") && empty(Field::BADGE)) || (is(type, "dta") && is(Field::FUNCTION_CODE, "024")))
        return RecordKind::ACCESS_BOOKING;
    if (is(type, "50p")) return RecordKind::COST_CENTRE_CHANGE;
    if (is(type, "dta") && is(Field::RESULT, "100") && !empty(Field::REQUEST_DATA)) return RecordKind::REQUEST;
    if (is(type, "dta")) return RecordKind::EVENT;
    return RecordKind::PASSED_OVER;
}

// A decimal number as the C library reads it, held at the ends of the 32-bit range.
int reference_int(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483648LL) return -2147483647 - 1;
    return static_cast<int>(value);
}

void collect(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

// The reader over the input as a file: every byte is consumed once and in order, a byte-order
// mark is skipped only at the start, LF, CRLF and CR end lines, and each status says what the
// line holds.
void check_reader(const std::string& input) {
    if (input.empty()) return;  // fmemopen wants at least one byte
    std::FILE* file = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    if (file == nullptr) fail("cannot open the input as a file");
    std::string consumed;
    LineReader reader;
    reader.file = file;
    reader.consumed = collect;
    reader.consumed_context = &consumed;
    SourceLine line;
    const bool marked = input.compare(0, 3, "\xEF\xBB\xBF") == 0;
    for (long expected_number = 1;; ++expected_number) {
        const size_t before = consumed.size();
        const LineStatus status = read_source_line(reader, line);
        const std::string bytes = consumed.substr(before);
        if (consumed != input.substr(0, consumed.size())) fail("consumed bytes differ from the file");
        if (reader.offset != consumed.size()) fail("offset differs from the bytes consumed");
        if (status != line.status) fail("status returned differs from the line's");
        if (status == LineStatus::END) {
            if (consumed.size() != input.size()) fail("end before the end of the file");
            if (bytes != (before == 0 && marked && input.size() == 3 ? input : std::string())) fail("end consumed bytes");
            break;
        }
        if (line.number != expected_number || reader.line_number != expected_number) fail("line numbers skip");
        std::string body = bytes;
        if (before == 0 && marked) body.erase(0, 3);
        std::string end;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r') && end.size() < 2) {
            end.insert(end.begin(), body.back());
            body.pop_back();
        }
        if (body.find_first_of("\r\n") != std::string::npos) fail("a line end inside a line");
        if (!(end.empty() || end == "\n" || end == "\r" || end == "\r\n")) fail("a line end of two lines");
        if (end.empty() && consumed.size() != input.size()) fail("a line without end before the end of the file");
        if (end == "\r" && consumed.size() < input.size() && input[consumed.size()] == '\n') fail("CR LF split");
        if (line.length != body.size()) fail("length differs from the line");
        const bool nul = body.find('\0') != std::string::npos;
        const LineStatus expected = body.size() > kMaxLineContent ? LineStatus::TOO_LONG
                                    : nul                          ? LineStatus::HAS_NUL
                                                                   : LineStatus::LINE;
        if (status != expected) fail("status does not fit the line");
        if (status == LineStatus::LINE ? line.text != body + end
                                       : line.text != body.substr(0, kRefusedLineShown))
            fail("text differs from the line");
    }
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    check_reader(line);
    std::optional<FieldList> list = split_booking_line(line);

    bool has_list = false;
    const std::vector<std::string> expected = reference_split(line, has_list);
    if (has_list != list.has_value()) fail("list / no list differs from the line format");
    if (!list) return 0;
    if (list->items != expected) fail("fields differ from the line format");

    // Whatever follows the first line end is never looked at.
    std::optional<FieldList> with_tail = split_booking_line(line + "\n\"x,y\",z");
    if (!with_tail || with_tail->items != list->items) fail("text behind the line end changed the fields");

    for (const std::string& field : list->items) {
        if (field.size() > kMaxFieldLength) fail("field longer than its room");
        if (field.find_first_of(std::string("\0\n\r", 3)) != std::string::npos) fail("line end inside a field");
        std::string trimmed = field;
        trim_trailing_blanks(trimmed);
        if (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\n'))
            fail("trim left a trailing blank");
        if (field.compare(0, trimmed.size(), trimmed) != 0) fail("trim changed more than the end");
        if (field_to_int(field) != reference_int(field)) fail("field_to_int differs from strtoll");
    }

    // The dispatcher trims the badge field, then classifies lines of more than seven fields.
    if (list->count() > 7) {
        trim_trailing_blanks(list->items[static_cast<size_t>(Field::BADGE)]);
        if (classify_record(*list) != reference_classify(*list)) fail("classification differs from the rules");
    }
    return 0;
}

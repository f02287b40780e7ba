#include "base/line_reader.h"

#include "base/platform.h"

namespace {

// Bytes collected before they are handed to LineReader::consumed.
constexpr size_t kConsumedPiece = 4096;

// The bytes of one read on their way out: raw (cut at kRawKept) and, when the reader has a
// consumer, the pieces handed to it.
struct Consumption {
    LineReader& reader;
    SourceLine& line;
    std::string piece;

    void take(char c) {
        ++reader.offset;
        if (line.raw.size() < kRawKept) line.raw.push_back(c);
        if (reader.consumed == nullptr) return;
        piece.push_back(c);
        if (piece.size() == kConsumedPiece) flush();
    }
    void flush() {
        if (reader.consumed != nullptr && !piece.empty()) reader.consumed(reader.consumed_context, piece.data(), piece.size());
        piece.clear();
    }
};

// The bytes read at the very start of the file while looking for a byte-order mark that
// turned out to be content: handed out again before the file's next byte.
struct LeadBytes {
    unsigned char bytes[3] = {};
    size_t count = 0;
    size_t next = 0;

    int get(std::FILE* file) {
        if (next < count) return bytes[next++];
        return read_byte(file);
    }
};

// At offset 0, reads up to three bytes: a whole UTF-8 byte-order mark is consumed (it counts
// in the offset and raw, not in the line); anything else comes back as lead bytes.
LeadBytes skip_byte_order_mark(LineReader& reader, Consumption& consumption) {
    LeadBytes lead;
    if (reader.offset != 0) return lead;
    static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
    while (lead.count < 3) {
        const int c = read_byte(reader.file);
        if (c == EOF) break;
        lead.bytes[lead.count++] = static_cast<unsigned char>(c);
        if (c != kMark[lead.count - 1]) break;
    }
    if (lead.count == 3 && lead.bytes[2] == kMark[2]) {
        for (unsigned char c : lead.bytes) consumption.take(static_cast<char>(c));
        lead.count = 0;
    }
    return lead;
}

// Sets the status of a line read whole: TOO_LONG, HAS_NUL or LINE; a refused line keeps only
// its first characters, without its line end, for the log.
void classify_line(SourceLine& line, bool has_nul) {
    if (line.length > kMaxLineContent)
        line.status = LineStatus::TOO_LONG;
    else if (has_nul)
        line.status = LineStatus::HAS_NUL;
    else
        line.status = LineStatus::LINE;
    if (line.status != LineStatus::LINE) {
        while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r')) line.text.pop_back();
        if (line.text.size() > kRefusedLineShown) line.text.resize(kRefusedLineShown);
    }
}

}  // namespace

LineStatus read_source_line(LineReader& reader, SourceLine& line) {
    line.status = LineStatus::END;
    line.text.clear();
    line.raw.clear();
    line.number = 0;
    line.length = 0;
    Consumption consumption{reader, line, {}};
    LeadBytes lead = skip_byte_order_mark(reader, consumption);

    bool any = false, has_nul = false;
    for (;;) {
        const int c = lead.get(reader.file);
        if (c == EOF) break;
        any = true;
        consumption.take(static_cast<char>(c));
        if (c == '\n') {
            line.text.push_back('\n');
            break;
        }
        if (c == '\r') {
            line.text.push_back('\r');
            const int after = lead.get(reader.file);
            if (after == '\n') {
                consumption.take('\n');
                line.text.push_back('\n');
            } else if (after != EOF) {
                // A CR among the lead bytes is always the last of them (the search for the
                // mark stops at the first byte that differs), so this byte came from the file.
                ungetc(after, reader.file);
            }
            break;
        }
        ++line.length;
        if (c == '\0') has_nul = true;
        if (line.length <= kMaxLineContent) line.text.push_back(static_cast<char>(c));
    }
    consumption.flush();
    if (!any) return line.status;

    line.number = ++reader.line_number;
    classify_line(line, has_nul);
    return line.status;
}

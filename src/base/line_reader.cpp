#include "base/line_reader.h"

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

}  // namespace

LineStatus read_source_line(LineReader& reader, SourceLine& line) {
    line.status = LineStatus::END;
    line.text.clear();
    line.raw.clear();
    line.number = 0;
    line.length = 0;
    Consumption consumption{reader, line, {}};

    // Bytes read while looking for a byte-order mark that turned out to be content.
    unsigned char lead[3];
    size_t lead_count = 0, lead_next = 0;
    if (reader.offset == 0) {
        static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
        while (lead_count < 3) {
            const int c = getc_unlocked(reader.file);
            if (c == EOF) break;
            lead[lead_count++] = static_cast<unsigned char>(c);
            if (c != kMark[lead_count - 1]) break;
        }
        if (lead_count == 3 && lead[2] == kMark[2]) {
            for (unsigned char c : lead) consumption.take(static_cast<char>(c));
            lead_count = 0;
        }
    }
    auto next = [&]() -> int {
        if (lead_next < lead_count) return lead[lead_next++];
        return getc_unlocked(reader.file);
    };

    bool any = false, has_nul = false;
    for (;;) {
        const int c = next();
        if (c == EOF) break;
        any = true;
        consumption.take(static_cast<char>(c));
        if (c == '\n') {
            line.text.push_back('\n');
            break;
        }
        if (c == '\r') {
            line.text.push_back('\r');
            const int after = next();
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
    if (line.length > kMaxLineContent)
        line.status = LineStatus::TOO_LONG;
    else if (has_nul)
        line.status = LineStatus::HAS_NUL;
    else
        line.status = LineStatus::LINE;
    if (line.status != LineStatus::LINE) {
        // The line end stays out of what the log shows.
        while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r')) line.text.pop_back();
        if (line.text.size() > kRefusedLineShown) line.text.resize(kRefusedLineShown);
    }
    return line.status;
}

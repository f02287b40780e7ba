#include "base/line_reader.h"

#include <algorithm>
#include <cstring>

#include "base/platform.h"

namespace {

const char kByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};

// Reads the next block of the file into the buffer, once everything in it is consumed. False at
// the end of the file; a read error ends the reading the same way.
bool refill(LineReader& reader) {
    if (reader.buffer.size() != kSourceReadBlock) reader.buffer.resize(kSourceReadBlock);
    reader.next = 0;
    reader.end = std::fread(&reader.buffer[0], 1, kSourceReadBlock, reader.file);
    return reader.end > 0;
}

// The bytes of the buffer from `from` up to reader.next are consumed: they count in the offset
// and are handed to the consumer.
void consume(LineReader& reader, size_t from) {
    const size_t count = reader.next - from;
    if (count == 0) return;
    reader.offset += count;
    if (reader.consumed != nullptr) reader.consumed(reader.consumed_context, reader.buffer.data() + from, count);
}

// Content bytes of the line (no line end among them): counted, searched for a NUL byte and
// kept in text up to kMaxLineContent.
void take_content(SourceLine& line, const char* bytes, size_t count, bool& has_nul) {
    if (count == 0) return;
    line.length += count;
    if (!has_nul && std::memchr(bytes, '\0', count) != nullptr) has_nul = true;
    if (line.text.size() < kMaxLineContent)
        line.text.append(bytes, std::min(count, kMaxLineContent - line.text.size()));
}

// At offset 0, consumes a whole UTF-8 byte-order mark (it counts in the offset, not in the
// line); anything else stays for the line.
void skip_byte_order_mark(LineReader& reader) {
    if (reader.offset != 0) return;
    if (reader.next == reader.end && !refill(reader)) return;
    // A block holds the whole file up to its size, so fewer than three bytes are all there is.
    if (reader.end - reader.next < sizeof kByteOrderMark ||
        std::memcmp(reader.buffer.data() + reader.next, kByteOrderMark, sizeof kByteOrderMark) != 0)
        return;
    const size_t from = reader.next;
    reader.next += sizeof kByteOrderMark;
    consume(reader, from);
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
    line.number = 0;
    line.length = 0;
    skip_byte_order_mark(reader);

    bool any = false, has_nul = false;
    for (;;) {
        if (reader.next == reader.end && !refill(reader)) break;
        any = true;
        const char* block = reader.buffer.data();
        const size_t from = reader.next;
        size_t at = from;
        while (at < reader.end && block[at] != '\n' && block[at] != '\r') ++at;
        take_content(line, block + from, at - from, has_nul);
        reader.next = at;
        if (at == reader.end) {   // the line goes on in the next block
            consume(reader, from);
            continue;
        }
        const char ending = block[at];
        line.text.push_back(ending);
        ++reader.next;
        if (ending == '\r') {
            if (reader.next == reader.end) {
                // The block ends with the CR: an LF that follows it begins the next block.
                consume(reader, from);
                if (refill(reader) && reader.buffer[0] == '\n') {
                    line.text.push_back('\n');
                    reader.next = 1;
                    consume(reader, 0);
                }
                break;
            }
            if (block[reader.next] == '\n') {
                line.text.push_back('\n');
                ++reader.next;
            }
        }
        consume(reader, from);
        break;
    }
    if (!any) return line.status;

    line.number = ++reader.line_number;
    classify_line(line, has_nul);
    return line.status;
}

OsResult position_reader(LineReader& reader, uint64_t offset, long lines_before) {
    const OsResult positioned = seek_file(reader.file, offset);
    if (!positioned.ok) return positioned;
    reader.next = 0;
    reader.end = 0;
    reader.offset = offset;
    reader.line_number = lines_before;
    return positioned;
}

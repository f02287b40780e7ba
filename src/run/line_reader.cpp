/*
 * Reads the next source line with fgets, then advances the reader's byte offset by the bytes ftell
 * shows were consumed and its line count by one.
 */
#include "run/line_reader.h"

namespace {

constexpr int kReadRoom = 498;

}  // namespace

LineStatus read_source_line(LineReader& reader, SourceLine& line) {
    line = SourceLine{};
    char buffer[kReadRoom + 2];
    if (!std::fgets(buffer, kReadRoom + 1, reader.file)) return line.status = LineStatus::END;
    long position = std::ftell(reader.file);
    // The bytes consumed are the distance from the recorded offset to ftell's position after the
    // read; a failed ftell, which returns a negative value, counts as zero bytes.
    size_t consumed = position >= 0 ? static_cast<size_t>(static_cast<uint64_t>(position) - reader.offset) : 0;
    line.raw.assign(buffer, consumed);
    line.text = buffer;
    reader.offset += consumed;
    line.number = ++reader.line_number;
    return line.status = LineStatus::LINE;
}

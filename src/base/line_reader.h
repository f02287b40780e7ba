// Reads the source file line by line as the terminals wrote it: a UTF-8 byte-order mark at
// the very start of the file is skipped; LF, CRLF and a lone CR each end a line; a line too
// long for the read room, or one holding a NUL byte, is consumed whole and handed back as a
// refusal, never in pieces. The file is read in blocks of kSourceReadBlock bytes into the
// reader's buffer, and lines are cut out of the block. The caller owns the LineReader (one per
// open source file, alive while the file is read, its buffer with it) and the SourceLine, which
// each read overwrites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/platform.h"

// Longest line content (line end not counted) that is booked; a longer line is refused whole.
constexpr size_t kMaxLineContent = 498;

// Characters of a refused line that SourceLine::text keeps for the log.
constexpr size_t kRefusedLineShown = 40;

// Bytes read from the source file at a time.
constexpr size_t kSourceReadBlock = 64 * 1024;

struct LineReader {
    // The file, positioned at offset when the reader is set up (or by position_reader); from
    // then on only the reader reads it, ahead of offset by what its buffer holds.
    std::FILE* file = nullptr;
    uint64_t offset = 0;      // bytes consumed from the start of the file (a skipped
                              // byte-order mark included); a reader may start at a line start
    long line_number = 0;     // physical lines consumed so far
    // Optional: handed every byte consumed (line ends and a skipped byte-order mark included), in
    // order and in pieces straight from the buffer, before the read returns: the record of the
    // bytes as they are in the file, from which the journal's hash is taken. Called with the
    // bytes of every read that consumed any.
    void (*consumed)(void* context, const char* bytes, size_t count) = nullptr;
    void* consumed_context = nullptr;  // handed to consumed unchanged
    std::string buffer;       // the block read last (kSourceReadBlock bytes of room once used)
    size_t next = 0;          // its first byte not consumed yet
    size_t end = 0;           // how many of its bytes came from the file
};

enum class LineStatus { LINE, END, TOO_LONG, HAS_NUL };

struct SourceLine {
    LineStatus status = LineStatus::END;
    std::string text;   // LINE: the line as read, its line end (LF, CRLF or CR) included, no
                        // byte-order mark; TOO_LONG / HAS_NUL: its first characters, for the log
    long number = 0;    // physical line number of this line, from 1
    uint64_t length = 0;  // characters of the line without its line end
};

// Reads the next physical line. Returns the status (END at end of file or on a read error).
// TOO_LONG: the content is longer than kMaxLineContent (whatever else it holds); HAS_NUL: it
// holds a NUL byte. Both are consumed up to and including their line end; text then holds the
// first kRefusedLineShown characters of the content. A file whose last line has no line end
// yields that line all the same. The memory held never grows with the length of a line.
LineStatus read_source_line(LineReader& reader, SourceLine& line);

// Positions reader at offset in its file, the start of line lines_before + 1, dropping what it
// had read ahead. On failure (the file cannot be positioned there) the reader stands where it
// stood, and the result names the cause.
OsResult position_reader(LineReader& reader, uint64_t offset, long lines_before);

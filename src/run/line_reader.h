// Reads the source file line by line as the terminals wrote it, keeping count of the bytes and
// lines consumed so that a transfer can record where it stands and a later run can go on there.
// A LineReader lives for one run and reads one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct LineReader {
    std::FILE* file = nullptr;
    uint64_t offset = 0;      // bytes consumed from the start of the file; a reader may start at
                              // any line start
    long line_number = 0;     // lines consumed so far
};

enum class LineStatus { LINE, END, TOO_LONG, HAS_NUL };

struct SourceLine {
    LineStatus status = LineStatus::END;
    std::string text;   // LINE: the line as read, its line end included; otherwise its first characters
    std::string raw;    // every byte consumed by this read
    long number = 0;    // line number of this line, from 1
};

// Reads the next line: at most 498 characters, up to and including the line feed. Returns the
// status (END at the end of the file or on a read error).
LineStatus read_source_line(LineReader& reader, SourceLine& line);

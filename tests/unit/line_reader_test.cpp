// The line reader over source files of every shape the terminals and hostile hands produce:
// byte-order mark, the three line ends, lines at and beyond the read room, NUL bytes, and a
// reader that starts in the middle of a file.
#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A file of bytes, read in binary as the run reads its source; closed and removed with the object.
struct MemoryFile {
    std::string bytes;
    std::string path;
    std::FILE* file = nullptr;
    // Writes the content in binary and reopens it for binary reading, so CR and LF bytes reach the
    // reader untranslated; if the reopen fails, file stays null.
    explicit MemoryFile(std::string content) : bytes(std::move(content)) {
        // The counter is shared by every MemoryFile in the process, so files open at the same time
        // get distinct paths.
        static int files = 0;
        path = ::testing::TempDir() + "quillrun-line-reader-" + std::to_string(++files);
        if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        file = std::fopen(path.c_str(), "rb");
    }
    // Closes before removing, since some platforms refuse to remove a file that is still open.
    ~MemoryFile() {
        if (file) std::fclose(file);
        std::remove(path.c_str());
    }
};

// One read as the test expects it.
struct Read {
    LineStatus status;
    std::string text;
    uint64_t length;
};

// Callback handed to the reader: it appends every byte passed on to the std::string behind
// context, so read_all can compare those bytes with the file.
void collect(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

// Reads the whole file; checks numbering, offset and the consumed bytes against the file.
std::vector<Read> read_all(const std::string& content) {
    MemoryFile memory(content);
    LineReader reader;
    reader.file = memory.file;
    std::string consumed;
    reader.consumed = collect;
    reader.consumed_context = &consumed;
    std::vector<Read> reads;
    SourceLine line;
    // Each status other than END counts as a numbered line, refused ones included, so numbers run
    // 1, 2, 3 with no gap.
    for (;;) {
        const LineStatus status = read_source_line(reader, line);
        if (status == LineStatus::END) break;
        EXPECT_EQ(line.number, static_cast<long>(reads.size()) + 1);
        reads.push_back({status, line.text, line.length});
    }
    // The reader must pass on every byte: a skipped leading mark and the unshown tail of a refused
    // line still reach the callback.
    EXPECT_EQ(consumed, content);
    EXPECT_EQ(reader.offset, content.size());
    EXPECT_EQ(reader.line_number, static_cast<long>(reads.size()));
    return reads;
}

// The UTF-8 byte-order mark, skipped only when it is the first three bytes a reader starting at
// offset 0 sees.
const std::string kMark = "\xEF\xBB\xBF";

TEST(LineReader, SplitsLinesAsTheTerminalsWriteThem) {
    // The cases show 498 content bytes as the longest accepted line and 499 as refused, and the
    // line end does not count toward that limit.
    const std::string l498(498, 'a'), l499(499, 'b');
    struct Case {
        const char* name;
        std::string content;
        std::vector<Read> reads;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"LF, CRLF and a last line without end", "a\nb\r\nc", {{LineStatus::LINE, "a\n", 1}, {LineStatus::LINE, "b\r\n", 1}, {LineStatus::LINE, "c", 1}}},
        {"CR alone ends a line", "a\rb\rc\r", {{LineStatus::LINE, "a\r", 1}, {LineStatus::LINE, "b\r", 1}, {LineStatus::LINE, "c\r", 1}}},
        {"LF CR is two line ends, CR CR LF an empty line between", "a\n\rb\r\r\nc",
         {{LineStatus::LINE, "a\n", 1}, {LineStatus::LINE, "\r", 0}, {LineStatus::LINE, "b\r", 1},
          {LineStatus::LINE, "\r\n", 0}, {LineStatus::LINE, "c", 1}}},
        {"byte-order mark at the start is skipped", kMark + "a\n" + kMark + "b\n",
         {{LineStatus::LINE, "a\n", 1}, {LineStatus::LINE, kMark + "b\n", 4}}},
        {"a file of nothing but the mark", kMark, {}},
        {"two bytes of a mark are content", "\xEF\xBB" "a\n", {{LineStatus::LINE, "\xEF\xBB" "a\n", 3}}},
        {"a mark followed directly by CR", kMark + "\ra", {{LineStatus::LINE, "\r", 0}, {LineStatus::LINE, "a", 1}}},
        {"a first byte that begins a mark, then CR", "\xEF\ra", {{LineStatus::LINE, "\xEF\r", 1}, {LineStatus::LINE, "a", 1}}},
        {"498 characters are a line, with either line end", l498 + "\n" + l498 + "\r\n" + l498,
         {{LineStatus::LINE, l498 + "\n", 498}, {LineStatus::LINE, l498 + "\r\n", 498}, {LineStatus::LINE, l498, 498}}},
        {"499 characters are refused whole, the next line read as usual", l499 + "\r\nz\n",
         {{LineStatus::TOO_LONG, std::string(40, 'b'), 499}, {LineStatus::LINE, "z\n", 1}}},
        {"an over-long last line without end", "x\n" + l499, {{LineStatus::LINE, "x\n", 1}, {LineStatus::TOO_LONG, std::string(40, 'b'), 499}}},
        {"a NUL byte refuses the line, shown up to 40 characters", std::string("ab\0cd\n", 6) + "e\n",
         {{LineStatus::HAS_NUL, std::string("ab\0cd", 5), 5}, {LineStatus::LINE, "e\n", 1}}},
        {"a NUL byte alone", std::string("\0", 1), {{LineStatus::HAS_NUL, std::string("\0", 1), 1}}},
        {"an over-long line with a NUL byte is too long", std::string(1, '\0') + l499 + "\n",
         {{LineStatus::TOO_LONG, std::string(1, '\0') + std::string(39, 'b'), 500}}},
    };
    // SCOPED_TRACE names the failing case. ASSERT_EQ on the count leaves the whole test on a
    // mismatch, so the index loop never reads past either vector.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Read> reads = read_all(c.content);
        ASSERT_EQ(reads.size(), c.reads.size());
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].status, c.reads[i].status) << i;
            EXPECT_EQ(reads[i].text, c.reads[i].text) << i;
            EXPECT_EQ(reads[i].length, c.reads[i].length) << i;
        }
    }
}

// Covers the refused-line path for a line far longer than any buffer. No consumed callback is set
// in this test.
TEST(LineReader, ConsumesALongLineWholeWithoutHoldingIt) {
    // One megabyte of booking text without a line end, then a line.
    std::string content;
    while (content.size() < 1024 * 1024) content += "4711,,20240115,080000,,T01,1,001,,,1,1,,,,40p,";
    // The six bytes "\nnext\n" follow. The refused length is therefore size - 6, and the offset
    // after the refusal is size - 5, just past the first LF.
    content += "\nnext\n";
    MemoryFile memory(content);
    LineReader reader;
    reader.file = memory.file;
    SourceLine line;
    ASSERT_EQ(read_source_line(reader, line), LineStatus::TOO_LONG);
    EXPECT_EQ(line.length, content.size() - 6);
    EXPECT_EQ(line.text, content.substr(0, kRefusedLineShown));
    // Bounds what text and buffer hold together, which shows the reader consumes the megabyte
    // without growing either to the line's size.
    EXPECT_LE(line.text.capacity() + reader.buffer.capacity(), 2 * kMaxLineContent + kSourceReadBlock + 64);
    EXPECT_EQ(reader.offset, content.size() - 5);
    ASSERT_EQ(read_source_line(reader, line), LineStatus::LINE);
    EXPECT_EQ(line.text, "next\n");
    // The refused line took number 1, so the next line is 2.
    EXPECT_EQ(line.number, 2);
}

// Lines of 'f' that fill exactly count bytes (count >= 2), each ended by LF: the bytes before what
// a case puts at the end of a read block.
std::string filler(size_t count) {
    // Trace for count 100: one 50-byte line (49 'f' and LF) leaves 50 bytes, which is not over 60.
    // The last line then takes 49 'f' and LF, for exactly 100 bytes.
    std::string lines;
    while (count - lines.size() > 60) lines += std::string(49, 'f') + "\n";
    lines += std::string(count - lines.size() - 1, 'f') + "\n";
    return lines;
}

// Line ends, lines and a byte-order mark where one read block ends and the next begins.
TEST(LineReader, ReadsLinesWholeAcrossTheEndOfAReadBlock) {
    // Each case places at_end right after `before` bytes. With block - 3, the third byte of at_end
    // is the block's last byte.
    const size_t block = kSourceReadBlock;
    const std::string l300(300, 'c');
    struct Case {
        const char* name;
        size_t before;          // bytes of filler lines; what follows them comes next
        std::string at_end;     // bytes from there on
        std::vector<Read> last; // the reads of at_end
    };
    const std::vector<Case> cases = {
        {"CRLF with the CR as the block's last byte", block - 3, "ab\r\nz\n",
         {{LineStatus::LINE, "ab\r\n", 2}, {LineStatus::LINE, "z\n", 1}}},
        {"a lone CR as the block's last byte", block - 3, "ab\rz\n",
         {{LineStatus::LINE, "ab\r", 2}, {LineStatus::LINE, "z\n", 1}}},
        {"a lone CR as the file's last byte, at the block's end", block - 3, "ab\r", {{LineStatus::LINE, "ab\r", 2}}},
        {"LF as the block's last byte", block - 3, "ab\nz", {{LineStatus::LINE, "ab\n", 2}, {LineStatus::LINE, "z", 1}}},
        {"a line over the block's end", block - 100, l300 + "\r\n", {{LineStatus::LINE, l300 + "\r\n", 300}}},
        {"an over-long line over two ends", block - 10, std::string(block + 20, 'L') + "\nz\n",
         {{LineStatus::TOO_LONG, std::string(40, 'L'), block + 20}, {LineStatus::LINE, "z\n", 1}}},
        {"a NUL byte after the block's end", block - 3, std::string("ab\0c\n", 5),
         {{LineStatus::HAS_NUL, std::string("ab\0c", 4), 4}}},
        {"a mark in the second block is content", block - 3, "ab\n" + kMark + "z\n",
         {{LineStatus::LINE, "ab\n", 2}, {LineStatus::LINE, kMark + "z\n", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = filler(c.before);
        const size_t head_lines = static_cast<size_t>(std::count(head.begin(), head.end(), '\n'));
        // substr(3) drops three 'f' from the first filler line and the mark takes their place. The
        // file still starts with a mark, at_end still begins at byte `before`, and the count of LF
        // bytes in head is unchanged.
        const std::vector<Read> reads = read_all(kMark + head.substr(3) + c.at_end);
        ASSERT_EQ(reads.size(), head_lines + c.last.size());
        for (size_t i = 0; i < c.last.size(); ++i) {
            const Read& read = reads[head_lines + i];
            EXPECT_EQ(read.status, c.last[i].status) << i;
            EXPECT_EQ(read.text, c.last[i].text) << i;
            EXPECT_EQ(read.length, c.last[i].length) << i;
        }
    }
}

// A reader put back to a line start by position_reader reads on from there, whatever it had read
// ahead; back at the start, it skips the mark again.
TEST(LineReader, PositionedReaderReadsOnFromTheLineStart) {
    const std::string content = kMark + "a\nb\r\nc\n";
    MemoryFile memory(content);
    LineReader reader;
    reader.file = memory.file;
    std::string consumed;
    reader.consumed = collect;
    reader.consumed_context = &consumed;
    SourceLine line;
    ASSERT_EQ(read_source_line(reader, line), LineStatus::LINE);
    ASSERT_EQ(read_source_line(reader, line), LineStatus::LINE);
    // The reader has already read past "b\r\n", so this checks that data read ahead is dropped and
    // reading resumes at offset 5.
    ASSERT_TRUE(position_reader(reader, 5, 1).ok);
    consumed.clear();
    ASSERT_EQ(read_source_line(reader, line), LineStatus::LINE);
    EXPECT_EQ(line.text, "b\r\n");
    EXPECT_EQ(line.number, 2);
    EXPECT_EQ(consumed, "b\r\n");
    // At offset 0 the mark is skipped again but still passed to the callback, and the offset ends
    // at 5: three mark bytes plus "a\n".
    ASSERT_TRUE(position_reader(reader, 0, 0).ok);
    consumed.clear();
    ASSERT_EQ(read_source_line(reader, line), LineStatus::LINE);
    EXPECT_EQ(line.text, "a\n");
    EXPECT_EQ(consumed, kMark + "a\n");
    EXPECT_EQ(reader.offset, 5u);
}

TEST(LineReader, AReaderStartedInsideTheFileTakesAMarkThereAsContent) {
    const std::string content = "a\n" + kMark + "b\n";
    MemoryFile memory(content);
    // The file position and reader.offset are set together to byte 2, the start of the second
    // line. The reader does not seek for itself here.
    ASSERT_EQ(std::fseek(memory.file, 2, SEEK_SET), 0);
    LineReader reader;
    reader.file = memory.file;
    // Because the offset is not 0, the mark at this position is read as content, which gives a
    // line length of 4.
    reader.offset = 2;
    reader.line_number = 1;
    std::string consumed;
    reader.consumed = collect;
    reader.consumed_context = &consumed;
    SourceLine line;
    ASSERT_EQ(read_source_line(reader, line), LineStatus::LINE);
    EXPECT_EQ(line.text, kMark + "b\n");
    EXPECT_EQ(consumed, kMark + "b\n");
    // The number continues from line_number, so 1 + 1 gives 2.
    EXPECT_EQ(line.number, 2);
    EXPECT_EQ(reader.offset, content.size());
    // The final END read passes no further bytes to the callback.
    EXPECT_EQ(read_source_line(reader, line), LineStatus::END);
    EXPECT_EQ(consumed, kMark + "b\n");
}

}  // namespace

/*
 * Exercises the journal that records how far a transfer got: its text form with a closing checksum
 * line, its file of two fixed-size slots, the checks that keep out-of-range or foreign values, and
 * the file name derived from the source path. Helpers build a full journal whose values carry
 * hostile bytes and extreme numbers, and compare what is read back field by field. write_journal
 * puts a single record into the first slot, while record_in_journal with a JournalWriter fills the
 * slots in turn. read_journal returns the newest intact slot or reports the file absent, untrusted
 * or damaged. Each test runs in its own sandbox, with the journal under the sandbox's log
 * directory.
 */
#include "run/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>

#include "base/platform.h"
#include "base/sha256.h"
#include "support/process.h"
#include "support/program.h"

namespace {

// Every byte a value must survive: the escape character itself, text that looks like an
// escape, line ends, NUL, DEL, the separator, a format directive, Windows-1252 umlauts.
const std::string kHostile = std::string("a\\b\\x41\n\r\t", 10) + std::string(1, '\0') +
                             "\x7F=c\xFC\xE4%s%n\x01\x1F checksum=0";

// The largest offset a journal may name: the largest signed 64-bit file offset.
constexpr uint64_t kLargestOffset = 0x7fffffffffffffffULL;

// Builds a point from its line, offset and a tag, so a call with larger numbers gives a point
// lying wholly after an earlier one, its target length growing with the offset. For point(41,
// 4000, "committed") the target length is 2000 and the request keys end in "X_41"; the remainder
// by 1000 keeps that suffix to at most three digits even for LONG_MAX.
TransferPoint point(long line, uint64_t offset, const std::string& tag) {
    TransferPoint p;
    p.line_number = line;
    p.offset = offset;
    p.prefix_sha256 = sha256_hex_of(tag);
    p.target_length = offset / 2;
    p.request_keys = "MANDANT1#M$2#X_" + std::to_string(line % 1000);
    // The badge and the date carry the hostile bytes, so escaping and unescaping are exercised in
    // each point built here.
    p.last_target_badge = tag + kHostile + "badge";
    p.last_target_date = kHostile + "20240131";
    // 999 is the largest access sequence accepted; 1000 is refused further down.
    p.access_sequence = 999;
    return p;
}

// The number one past the largest long (64 bits on Linux, 32 on Windows).
const std::string kBeyondLong = std::to_string(static_cast<unsigned long long>(LONG_MAX) + 1);

// An absolute path on this system below the root: "/data/..." on POSIX, "C:\\data/..." on Windows.
std::string root_path(const std::string& below) { return (is_absolute_path("/x") ? "/" : "C:\\") + below; }

Journal full_journal() {
    Journal j;
    // root_path makes both paths absolute, since a relative source path is refused; the hostile
    // bytes sit in a directory name.
    j.source_path = root_path("data/in/" + kHostile + "/buchungen.txt");
    j.target_path = root_path("data/out/" + kHostile);
    j.committed = point(41, 4000, "committed");
    j.in_doubt = point(LONG_MAX, kLargestOffset, "in doubt");
    // A personnel number is the one key value of any shape: it holds the hostile bytes.
    j.probe = CommitProbe{"booking", {"MANDANT1", kHostile, "20240131", "0800", "-1"}, LONG_MAX};
    return j;
}

// Compares each field of two points, so a value lost or altered in the text form is reported under
// its own name.
void expect_same_point(const TransferPoint& a, const TransferPoint& b) {
    EXPECT_EQ(a.line_number, b.line_number);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.prefix_sha256, b.prefix_sha256);
    EXPECT_EQ(a.target_length, b.target_length);
    EXPECT_EQ(a.request_keys, b.request_keys);
    EXPECT_EQ(a.last_target_badge, b.last_target_badge);
    EXPECT_EQ(a.last_target_date, b.last_target_date);
    EXPECT_EQ(a.access_sequence, b.access_sequence);
}

void expect_same(const Journal& a, const Journal& b) {
    EXPECT_EQ(a.source_path, b.source_path);
    EXPECT_EQ(a.target_path, b.target_path);
    expect_same_point(a.committed, b.committed);
    // ASSERT on the presence of each optional part returns from the helper before a missing one is
    // dereferenced.
    ASSERT_EQ(a.in_doubt.has_value(), b.in_doubt.has_value());
    if (a.in_doubt) expect_same_point(*a.in_doubt, *b.in_doubt);
    ASSERT_EQ(a.probe.has_value(), b.probe.has_value());
    if (a.probe) {
        EXPECT_EQ(a.probe->kind, b.probe->kind);
        EXPECT_EQ(a.probe->values, b.probe->values);
        EXPECT_EQ(a.probe->count, b.probe->count);
    }
}

// A file text with the given lines and a correct checksum, so only what the lines say is judged.
std::string signed_text(const std::string& lines) {
    // The checksum covers exactly the lines before it, so the parser's checksum test passes and a
    // case is refused only for what its lines say.
    return lines + "checksum=" + sha256_hex_of(lines) + "\n";
}

// The lines of journal's text without the checksum line.
std::string body_of(const Journal& journal) {
    std::string text = journal_text(journal);
    // rfind, not find: kHostile itself contains the text "checksum=0", which must not be taken for
    // the final line.
    return text.substr(0, text.rfind("checksum="));
}

// text without the line that begins with key.
std::string without_line(std::string text, const std::string& key) {
    // Searching with a newline in front matches key only at the start of a line; the first line,
    // the version line, cannot be removed this way.
    size_t at = text.find("\n" + key);
    EXPECT_NE(at, std::string::npos) << key;
    // Erases from the start of the line through its own newline: the count is the distance from
    // the newline before the line to the newline after it.
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced; the expectation flags a case whose text lacks what it
    // meant to change.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Gives each test a fresh sandbox and the journal path for a fixed source file inside that
// sandbox's log directory.
struct JournalFileTest : ::testing::Test {
    Sandbox box;
    std::string path;
    void SetUp() override { path = journal_path_for(box.log_dir, "/data/in/buchungen.txt"); }
    // Writes bytes to file as the run's own journal would be: this user's alone.
    void write_raw(const std::string& file, const std::string& bytes) {
        // Bypasses write_journal, so a test can plant texts that write_journal would refuse or lay
        // out otherwise; the ASSERT leaves only this helper, not the test.
        const OsResult written = replace_file_durably(file, bytes);
        ASSERT_TRUE(written.ok) << written.cause;
    }
};

// Each journal shape is written, checked byte by byte on disk, and read back unchanged.
TEST_F(JournalFileTest, RoundTripsWithAndWithoutInDoubtAndProbe) {
    Journal without_doubt = full_journal();
    // The probe goes too, since a probe without an in-doubt point is refused.
    without_doubt.in_doubt.reset();
    without_doubt.probe.reset();
    Journal doubt_without_probe = full_journal();
    doubt_without_probe.probe.reset();
    Journal probe_without_values = full_journal();   // a group whose last row could not be counted
    // An uncounted probe carries no values and a count of 0; the same kind with values is refused
    // further down.
    probe_without_values.probe = CommitProbe{kUncountedProbe, {}, 0};
    // A default point stands for the start of a file, so its prefix digest is that of the empty
    // text, the bytes before offset 0.
    Journal fresh;  // the start of a file: line 1, offset 0
    fresh.source_path = root_path("a");
    fresh.target_path = root_path("b");
    fresh.committed.prefix_sha256 = sha256_hex_of("");
    const std::pair<const char*, Journal> cases[] = {
        {"full", full_journal()},
        {"without in_doubt", without_doubt},
        {"in_doubt without probe", doubt_without_probe},
        {"probe without values", probe_without_values},
        {"fresh", fresh},
    };
    for (const auto& [name, journal] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(write_journal(path, journal, error)) << error;
        // A successful write leaves no temporary file behind.
        EXPECT_FALSE(file_exists(journal_temporary_path(path)));

        const std::string image = read_file(path);
        // The file holds exactly two slots of kJournalSlotSize bytes, whatever the record's
        // length.
        ASSERT_EQ(image.size(), 2 * kJournalSlotSize) << "two slots";
        // The record text ends at the first NUL; a first write goes into the first slot as
        // sequence 1, and the rest of the file stays zero.
        const std::string text = image.substr(0, image.find('\0'));
        EXPECT_EQ(text, journal_text(journal, 1));
        EXPECT_EQ(image.find_first_not_of('\0', text.size()), std::string::npos) << "the second slot is empty";
        EXPECT_EQ(text.rfind("quillrun-journal 2\nsequence=1\n", 0), 0u);
        // Only line ends may appear as control bytes, so kHostile's newline, carriage return, tab,
        // NUL, DEL, 0x01 and 0x1F must all have been escaped.
        for (char c : text) {
            unsigned char u = static_cast<unsigned char>(c);
            ASSERT_TRUE(c == '\n' || (u >= 0x20 && u != 0x7F)) << "raw control byte " << int(u);
        }
        size_t values = journal.probe ? journal.probe->values.size() : 0;
        // Expected lines: version, sequence, two paths, eight fields of the committed point, eight
        // of an in-doubt point, probe kind and count, one per probe value, and the checksum. The
        // full journal has 1+1+2+8+8+2+5+1 = 28 and the fresh one 1+1+2+8+1 = 13; an escaped value
        // adds no newline of its own.
        size_t expected_lines = 1 + 1 + 2 + 8 + (journal.in_doubt ? 8 : 0) + (journal.probe ? 2 : 0) + values + 1;
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), expected_lines)
            << "one line per value";

        Journal read;
        std::string reason;
        ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
        expect_same(read, journal);
    }
}

// The checksum line must make any cut, and any single changed bit, of a record text fail to parse.
TEST_F(JournalFileTest, EveryTruncationAndEveryFlippedByteIsDamaged) {
    const std::string text = journal_text(full_journal());
    Journal read;
    std::string reason;
    // parse_journal_text takes the text alone, without slots or NUL padding.
    ASSERT_TRUE(parse_journal_text(text, read, reason)) << "the intact text reads: " << reason;
    // Each shorter prefix, down to the empty text, is refused; a cut at a line end loses or
    // shortens the checksum line.
    for (size_t length = 0; length < text.size(); ++length) {
        ASSERT_FALSE(parse_journal_text(text.substr(0, length), read, reason)) << "cut to " << length;
    }
    for (size_t at = 0; at < text.size(); ++at) {
        std::string flipped = text;
        // XOR with 0x01 changes one bit of each byte in turn, in keys, values, the digest and the
        // checksum itself.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        ASSERT_FALSE(parse_journal_text(flipped, read, reason)) << "byte " << at << " flipped";
    }
    // The same through files, with the reasons a reader gets.
    const std::pair<std::string, const char*> files[] = {
        {text.substr(0, text.size() / 2), "truncated"},
        {replaced(text, "committed.offset=4000", "committed.offset=4001"), "checksum mismatch"},
        {text.substr(0, text.rfind("checksum=")) + "checksum=" + sha256_hex_of("other") + "\n",
         "checksum mismatch"},
        {"", "empty file"},
    };
    // The same damage through read_journal, which must name the reason: a checksum left from
    // before an edit and a wrong checksum over an intact body both give a mismatch.
    for (const auto& [bytes, expected_reason] : files) {
        write_raw(path, bytes);
        reason.clear();
        EXPECT_EQ(read_journal(path, read, reason), JournalRead::DAMAGED) << expected_reason;
        EXPECT_NE(reason.find(expected_reason), std::string::npos) << reason;
    }
}

// A signed text with one flaw in its content, and the part of the reason that must name the flaw.
struct BadText {
    const char* name;
    const char* reason;  // part of the reason the reader must give
    std::string lines;
};

TEST(JournalText, SignedTextsWithBadContentAreDamaged) {
    Journal base = full_journal();
    // Plain probe values let "probe.value=v" match only the second value line; the count stays
    // LONG_MAX.
    base.probe->values = {"MANDANT1", "v", "20240131", "0800", "1"};
    const std::string body = body_of(base);
    // The committed offset line as point(41, 4000, ...) writes it.
    const std::string offset = "committed.offset=4000\n";
    const std::string value = "probe.value=v";
    const std::string kind = "probe.kind=";
    // Each text is signed before parsing, so only its content can be refused. A first-version
    // record may carry no sequence line and a second-version one needs it; 18446744073709551616 is
    // 2^64, one beyond any unsigned 64-bit value.
    const BadText cases[] = {
        {"unknown key", "unknown key committed.extra", body + "committed.extra=1\n"},
        {"key without group", "unknown key in_doubt", body + "in_doubt=1\n"},
        {"repeated key", "repeated key committed.offset", body + offset},
        {"missing key", "missing key committed.offset", without_line(body, "committed.offset=")},
        {"missing key of in_doubt", "missing key in_doubt.last_target_date",
         without_line(body, "in_doubt.last_target_date=")},
        {"missing probe count", "missing key probe.count", without_line(body, "probe.count=")},
        {"probe value without probe", "missing key probe.kind",
         without_line(without_line(body, "probe.kind="), "probe.count=")},
        {"probe count without kind", "missing key probe.kind", without_line(body, "probe.kind=")},
        {"line without '='", "line without '='", body + "committed.offset\n"},
        {"empty line", "line without '='", body + "\n"},
        {"other version", "not a journal of version 1 or 2", replaced(body, "quillrun-journal 2", "quillrun-journal 3")},
        {"no version line", "not a journal of version 1 or 2", body.substr(body.find('\n') + 1)},
        {"version line not first", "not a journal of version 1 or 2",
         body.substr(body.find('\n') + 1) + "quillrun-journal 2\n"},
        {"record without its sequence", "missing key sequence", without_line(body, "sequence=")},
        {"sequence in a record of the first version", "unknown key sequence",
         replaced(body, "quillrun-journal 2", "quillrun-journal 1")},
        {"negative number", "committed.offset is not a number", replaced(body, offset, "committed.offset=-1\n")},
        {"sign", "committed.offset is not a number", replaced(body, offset, "committed.offset=+1\n")},
        {"blank in number", "committed.offset is not a number", replaced(body, offset, "committed.offset= 1\n")},
        {"empty number", "committed.offset is not a number", replaced(body, offset, "committed.offset=\n")},
        {"trailing text", "committed.offset is not a number", replaced(body, offset, "committed.offset=12x\n")},
        {"beyond 64 bits", "committed.offset is not a number",
         replaced(body, offset, "committed.offset=18446744073709551616\n")},
        {"line number beyond long", "committed.line_number is not a number",
         replaced(body, "committed.line_number=41", "committed.line_number=" + kBeyondLong)},
        {"access sequence 1000", "committed.access_sequence outside",
         replaced(body, "committed.access_sequence=999", "committed.access_sequence=1000")},
        {"count beyond long", "probe.count is not a number",
         replaced(body, "probe.count=" + std::to_string(LONG_MAX), "probe.count=" + kBeyondLong)},
        {"upper-case digest", "committed.prefix_sha256 is not 64 lower-case hex digits",
         replaced(body, "committed.prefix_sha256=" + base.committed.prefix_sha256,
                  "committed.prefix_sha256=" + std::string(64, 'A'))},
        {"unknown escape", "bad escape in value of probe.value", replaced(body, value, "probe.value=\\q")},
        {"short hex escape", "bad escape", replaced(body, value, "probe.value=\\x4")},
        {"hex escape with a non-digit", "bad escape", replaced(body, value, "probe.value=\\x4g")},
        {"backslash at the end", "bad escape", replaced(body, value, "probe.value=v\\")},
        {"raw carriage return", "raw control byte", replaced(body, value, "probe.value=v\r")},
        {"raw DEL", "raw control byte", replaced(body, value, "probe.value=v\x7F")},
    };
    // read starts with a marker value; a refused text must leave it as it was, so nothing is
    // filled in partly.
    for (const BadText& c : cases) {
        Journal read;
        read.source_path = "untouched";
        std::string reason;
        EXPECT_FALSE(parse_journal_text(signed_text(c.lines), read, reason)) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(read.source_path, "untouched") << c.name << ": a refused text leaves the journal as it was";
    }
    // The unchanged body parses.
    Journal read;
    std::string reason;
    // The unchanged body parses, so each case above fails for its one edit alone.
    EXPECT_TRUE(parse_journal_text(signed_text(body), read, reason)) << reason;
    // A record of the first version, as an earlier release wrote it, has no sequence.
    EXPECT_TRUE(parse_journal_text(
        signed_text(replaced(without_line(body, "sequence="), "quillrun-journal 2", "quillrun-journal 1")), read,
        reason))
        << reason;
    // Keys may come in another order.
    std::string reordered = without_line(body, "committed.offset=");
    // The offset line moves from the committed group to just before the probe kind, and is still
    // read as 4000.
    reordered = replaced(reordered, kind, offset + kind);
    EXPECT_TRUE(parse_journal_text(signed_text(reordered), read, reason)) << reason;
    EXPECT_EQ(read.committed.offset, 4000u);
    // A reason never carries the raw bytes of a hostile key.
    EXPECT_FALSE(parse_journal_text(signed_text(body + "k\x1B[2J" + std::string(100, 'k') + "=1\n"), read, reason));
    EXPECT_EQ(reason.find('\x1B'), std::string::npos) << reason;
    EXPECT_LT(reason.size(), 80u) << reason;
}

// Each spoiled journal must be refused by all three gates: the validity check, write_journal, and
// the parser given the journal's own correctly signed text. An old journal written first must
// survive every refused write.
TEST_F(JournalFileTest, OutOfRangeValuesAreNeitherWrittenNorRead) {
    const std::pair<const char*, std::function<void(Journal&)>> cases[] = {
        {"relative source path", [](Journal& j) { j.source_path = "buchungen.txt"; }},
        {"empty target path", [](Journal& j) { j.target_path = ""; }},
        {"line number 0", [](Journal& j) { j.committed.line_number = 0; }},
        {"negative line number", [](Journal& j) { j.in_doubt->line_number = -5; }},
        {"empty prefix digest", [](Journal& j) { j.committed.prefix_sha256 = ""; }},
        {"upper-case prefix digest", [](Journal& j) { j.committed.prefix_sha256 = std::string(64, 'A'); }},
        {"short prefix digest", [](Journal& j) { j.in_doubt->prefix_sha256.pop_back(); }},
        {"access sequence 1000", [](Journal& j) { j.committed.access_sequence = 1000; }},
        {"negative access sequence", [](Journal& j) { j.committed.access_sequence = -1; }},
        {"in_doubt at an earlier line", [](Journal& j) { j.in_doubt->line_number = 40; }},
        {"in_doubt at an earlier offset", [](Journal& j) { j.in_doubt->offset = 3999; }},
        {"in_doubt with a shorter target", [](Journal& j) { j.in_doubt->target_length = 0; }},
        {"probe without in_doubt", [](Journal& j) { j.in_doubt.reset(); }},
        {"probe without kind", [](Journal& j) { j.probe->kind.clear(); }},
        {"negative probe count", [](Journal& j) { j.probe->count = -1; }},
        // What a journal carries into the request processing and into statements: only what the
        // run itself could have written.
        {"shell text in the request keys", [](Journal& j) { j.committed.request_keys = "MANDANT1;touch FILE;echo "; }},
        {"request keys of another journal in doubt", [](Journal& j) { j.in_doubt->request_keys = "M1 M2"; }},
        {"an empty schema in the request keys", [](Journal& j) { j.committed.request_keys = "MANDANT1##M2"; }},
        {"request keys beyond their room", [](Journal& j) { j.committed.request_keys = "M" + std::string(99, 'x'); }},
        {"more lines than bytes", [](Journal& j) { j.committed.line_number = 4002; }},
        {"offset beyond any file", [](Journal& j) { j.in_doubt->offset = kLargestOffset + 1; }},
        {"target beyond any file", [](Journal& j) { j.in_doubt->target_length = kLargestOffset + 1; }},
        {"badge longer than a field", [](Journal& j) { j.committed.last_target_badge = std::string(250, 'b'); }},
        {"probe of an unknown kind", [](Journal& j) { j.probe->kind = "time_booking"; }},
        {"probe with a statement for a schema", [](Journal& j) { j.probe->values[0] = "MANDANT1; DROP"; }},
        {"probe with too few values", [](Journal& j) { j.probe->values.pop_back(); }},
        {"uncounted probe with values", [](Journal& j) { j.probe->kind = kUncountedProbe; }},
    };
    std::string error;
    const Journal old = full_journal();
    ASSERT_TRUE(write_journal(path, old, error)) << error;
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        Journal journal = full_journal();
        spoil(journal);
        std::string reason;
        EXPECT_FALSE(journal_valid(journal, reason));
        error.clear();
        EXPECT_FALSE(write_journal(path, journal, error));
        EXPECT_FALSE(error.empty());
        Journal read;
        // journal_text still renders the spoiled journal with a fitting checksum; the parser
        // refuses it for its content.
        EXPECT_FALSE(parse_journal_text(journal_text(journal), read, reason));
    }
    Journal read;
    std::string reason;
    // The first write's journal is still read back, so none of the refused writes touched the
    // file.
    ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << "the old journal is left as it was";
    expect_same(read, old);
}

// A missing journal is merely absent; a directory or an oversized file in its place is refused
// with a reason.
TEST_F(JournalFileTest, MissingFileIsAbsentAndOtherThingsAreRefused) {
    Journal read;
    std::string reason;
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::ABSENT);

    // A temporary file left by a killed first write does not count as a journal.
    write_raw(journal_temporary_path(path), journal_text(full_journal()));
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::ABSENT);

    // A directory at the journal path is untrusted, not absent.
    ASSERT_TRUE(make_directories(path));
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::UNTRUSTED);
    EXPECT_FALSE(reason.empty());
    // The directory goes so the next write can create a file there.
    ASSERT_TRUE(std::filesystem::remove(path));

    // Two MiB of filler exceeds the largest journal read_journal accepts, and the reason says so.
    write_raw(path, std::string(2 * 1024 * 1024, 'x'));
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::DAMAGED);
    EXPECT_NE(reason.find("too large"), std::string::npos) << reason;
}

// A journal that others may write is not trusted, however right its checksum; one they may
// only read is (nothing secret is in it). Symbolic links and other owners: journal_posix_test.
TEST_F(JournalFileTest, JournalThatEverybodyMayWriteIsNotTrusted) {
    write_raw(path, journal_text(full_journal()));
    Journal read;
    std::string reason;
    // With true the file becomes writable by everyone, with false only readable; only the first
    // makes it untrusted.
    ASSERT_TRUE(open_file_to_everyone(path, true));
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::UNTRUSTED);
    EXPECT_NE(reason.find("writable by"), std::string::npos) << reason;
    ASSERT_TRUE(open_file_to_everyone(path, false));
    reason.clear();
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
}

// A failed write must name its cause and leave the journal at the path as it was.
TEST_F(JournalFileTest, FailedWritesReportTheCauseAndKeepTheOldJournal) {
    std::string error;
    // The directory does not exist, and the error must contain the full path.
    const std::string nowhere = box.root + directory_separator() + "no" + directory_separator() + "x.journal";
    EXPECT_FALSE(write_journal(nowhere, full_journal(), error));
    EXPECT_NE(error.find(nowhere), std::string::npos) << error;

    // The old journal lacks the in-doubt point and the probe, so comparing what is read tells old
    // from new.
    Journal old = full_journal();
    old.in_doubt.reset();
    old.probe.reset();
    ASSERT_TRUE(write_journal(path, old, error)) << error;
    Journal newer = full_journal();

    // The temporary file cannot be created (a directory is in its place).
    ASSERT_TRUE(make_directories(journal_temporary_path(path)));
    error.clear();
    EXPECT_FALSE(write_journal(path, newer, error));
    EXPECT_FALSE(error.empty());
    Journal read;
    std::string reason;
    // The failed write left the old journal readable and whole.
    ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
    expect_same(read, old);
    // Removing the blocking directory lets later writes create their temporary file.
    ASSERT_TRUE(std::filesystem::remove(journal_temporary_path(path)));

    // The rename cannot replace what is at the path (a directory); the temporary file goes.
    const std::string blocked = box.log_dir + directory_separator() + "blocked.journal";
    // blocked becomes a directory holding a subdirectory, so the rename onto it fails.
    ASSERT_TRUE(make_directories(blocked + directory_separator() + "x"));
    error.clear();
    EXPECT_FALSE(write_journal(blocked, newer, error));
    // The error names the failing rename, and no temporary file is left beside the blocked path.
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_FALSE(file_exists(journal_temporary_path(blocked)));

    // A later write replaces the old journal whole.
    ASSERT_TRUE(write_journal(path, newer, error)) << error;
    ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
    expect_same(read, newer);
}

// remove_journal deletes the journal and any temporary file beside it, and reports success once
// nothing is left, even when nothing was there.
TEST_F(JournalFileTest, RemoveTakesTheJournalAndAStaleTemporaryFile) {
    std::string error;
    ASSERT_TRUE(write_journal(path, full_journal(), error)) << error;
    write_raw(journal_temporary_path(path), "half a jour");
    EXPECT_TRUE(remove_journal(path));
    EXPECT_FALSE(file_exists(path));
    EXPECT_FALSE(file_exists(journal_temporary_path(path)));
    EXPECT_TRUE(remove_journal(path)) << "nothing left is success";

    write_raw(journal_temporary_path(path), "half a jour");
    EXPECT_TRUE(remove_journal(path)) << "only a temporary file";
    EXPECT_FALSE(file_exists(journal_temporary_path(path)));

    // Something that cannot be removed is left: false.
    ASSERT_TRUE(make_directories(path));
    // A directory at the path is not removed, so remove_journal returns false; the test removes it
    // itself.
    EXPECT_FALSE(remove_journal(path));
    ASSERT_TRUE(std::filesystem::remove(path));
}

// A run's records go into the two slots in turn, in place; a reader takes the newest intact one.
// A record cut off or mixed by a crash in its slot leaves the one before it, in the other slot,
// to be read: the file as it stood before that write. A record that is intact but says what no
// run writes is no accident of a crash: the journal is damaged.
TEST_F(JournalFileTest, RecordsAlternateBetweenTwoSlotsAndATornOneLeavesTheOneBefore) {
    // One writer keeps the journal file open across three records, which go into the first, second
    // and again the first slot.
    JournalWriter writer;
    std::vector<Journal> records;
    for (long line : {101, 201, 301}) {
        Journal j = full_journal();
        j.committed = point(line, 4000 * line, "committed");
        j.in_doubt = point(line + 100, 4000 * line + 4000, "in doubt");
        std::string error;
        ASSERT_TRUE(record_in_journal(writer, path, j, error)) << error;
        records.push_back(j);
    }
    // The run is over: its file is closed (on Windows no file open elsewhere may be replaced).
    close_state_file(writer.file);
    const std::string image = read_file(path);
    ASSERT_EQ(image.size(), 2 * kJournalSlotSize);
    Journal read;
    std::string reason;
    ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
    // The third record, the newer of the two in the slots, is read.
    expect_same(read, records[2]);

    // The third record is in the first slot: a crash while writing it leaves the second.
    std::string torn = image;
    // One bit flipped at byte 100 of the first slot breaks the third record's checksum, so the
    // second record, in the other slot, is read.
    torn[100] = static_cast<char>(torn[100] ^ 0x01);
    write_raw(path, torn);
    ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
    expect_same(read, records[1]);
    // The new record's first half over the old one.
    const size_t half = (image.find('\0', kJournalSlotSize) - kJournalSlotSize) / 2;
    torn.replace(0, half, image.substr(kJournalSlotSize, half));
    write_raw(path, torn);
    ASSERT_EQ(read_journal(path, read, reason), JournalRead::OK) << reason;
    expect_same(read, records[1]);

    // Breaking the second slot as well leaves no intact record, and the file is damaged.
    torn[kJournalSlotSize + 100] = static_cast<char>(torn[kJournalSlotSize + 100] ^ 0x01);
    write_raw(path, torn);
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::DAMAGED) << "no slot is intact";

    // A forged record with a correct checksum and sequence 7, newer than either slot, but with
    // request keys no run writes. Being intact yet invalid, it makes the reader report damage
    // naming request_keys rather than fall back to the other slot.
    Journal forged = records[2];
    forged.committed.request_keys = "MANDANT1;touch FORGED";
    std::string forged_image = image;
    // The NUL ends the forged text inside the slot; old bytes after it are not part of the record.
    const std::string forged_record = journal_text(forged, 7) + '\0';
    forged_image.replace(0, forged_record.size(), forged_record);
    write_raw(path, forged_image);
    EXPECT_EQ(read_journal(path, read, reason), JournalRead::DAMAGED);
    EXPECT_NE(reason.find("request_keys"), std::string::npos) << reason;
}

// The name joins the log directory, "Quillrun-", the cleaned base name of the source, the first 16
// hex digits of the SHA-256 of the whole source path, and ".journal". The digest keeps sources
// with the same base name apart.
TEST(JournalPath, NamesFollowTheSourcePath) {
    const std::string source = "/data/in/buchungen.txt";
    const std::string separator(1, directory_separator());
    const std::string name = journal_path_for("/var/log/q", source);
    EXPECT_EQ(name, "/var/log/q" + separator + "Quillrun-buchungen.txt-" + sha256_hex_of(source).substr(0, 16) +
                        ".journal");
    EXPECT_EQ(journal_path_for("/var/log/q", source), name);
    // A trailing separator on the directory is not doubled.
    EXPECT_EQ(journal_path_for("/var/log/q" + separator, source), name);
    EXPECT_NE(journal_path_for("/var/log/q", "/data/other/buchungen.txt"), name) << "same base name, other file";
    EXPECT_NE(journal_path_for("/var/log/q", "/data/in/buchungen.txt2"), name);

    // Base names as cleaned: each byte shown here other than letters, digits, '-' and '.' becomes
    // one '_', and only the last path component counts. A trailing slash leaves the name empty.
    // The name is cut to 40 characters, so 38 b's, the two bytes of a UTF-8 letter and "cdef" give
    // 38 b's and two underscores.
    const std::pair<std::string, std::string> names[] = {
        {"/in/Buchungen \xE4 $(rm -rf)\n;*.txt", "Buchungen_____rm_-rf____.txt"},
        {"/in/../..", ".."},
        {"/in/dir/", ""},
        {"relative", "relative"},
        {"/in/" + std::string(45, 'b') + "/x", "x"},
        {"/in/" + std::string(38, 'b') + "\xC3\xBC" + "cdef", std::string(38, 'b') + "__"},
    };
    for (const auto& [source_path, sanitised] : names) {
        EXPECT_EQ(journal_path_for("L", source_path),
                  "L" + separator + "Quillrun-" + sanitised + "-" + sha256_hex_of(source_path).substr(0, 16) + ".journal")
            << source_path;
    }
    // With an empty log directory the name stands alone, with no separator before it.
    EXPECT_EQ(journal_path_for("", "/in/a"), "Quillrun-a-" + sha256_hex_of("/in/a").substr(0, 16) + ".journal");
}

}  // namespace

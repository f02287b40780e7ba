#include "run/journal.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/format.h"
#include "bookings/request_booking.h"
#include "bookings/written_row.h"
#include "base/platform.h"
#include "base/sha256.h"

namespace {

constexpr const char* kVersionLine = "quillrun-journal 2";
// A record of the first version has no sequence number: a journal left by an earlier release.
constexpr const char* kFirstVersionLine = "quillrun-journal 1";
constexpr const char* kSequenceKey = "sequence";
constexpr const char* kChecksumKey = "checksum=";
// The access sequence runs 1..999 (0 before the first access booking of a process).
constexpr int kLargestAccessSequence = 999;
// Longest base-name part of a journal's file name, in bytes.
constexpr size_t kJournalNameLength = 40;
// Largest offset or length of a file that a journal may name (the largest signed 64-bit offset).
constexpr uint64_t kLargestFileOffset = 0x7fffffffffffffffULL;
// A field of a booking line holds at most this many characters.
constexpr size_t kLargestFieldLength = 249;
// A journal is a few hundred bytes; anything far beyond that is not one.
constexpr uint64_t kLargestJournal = 1024 * 1024;

// ---- Values in the text ------------------------------------------------------------------

void append_escaped(std::string& out, const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes append_escaped. Returns null, or what is wrong with text: a raw control byte or an
// escape append_escaped never writes.
const char* unescape(const std::string& text, std::string& value) {
    value.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7F) return "raw control byte";
        if (text[i] != '\\') {
            value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            value += '\\';
            i += 1;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                   hex_digit(text[i + 3]) >= 0) {
            value += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            return "bad escape";
        }
    }
    return nullptr;
}

// A key as it may appear in a reason: escaped and cut, so a damaged file cannot put
// control bytes or a page of text into a message.
std::string shown_key(const std::string& key) {
    std::string out;
    append_escaped(out, key.substr(0, 40));
    if (key.size() > 40) out += "...";
    return out;
}

// Reads an unsigned decimal number: digits only, no sign, no blanks, no overflow.
bool parse_unsigned(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool is_lower_hex(const std::string& text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// ---- Text form ---------------------------------------------------------------------------

void append_line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += '=';
    append_escaped(out, value);
    out += '\n';
}

void append_point(std::string& out, const std::string& group, const TransferPoint& point) {
    auto line = [&](const char* field, const std::string& value) {
        append_line(out, (group + "." + field).c_str(), value);
    };
    line("line_number", format("%ld", point.line_number));
    line("offset", format("%" PRIu64, point.offset));
    line("prefix_sha256", point.prefix_sha256);
    line("target_length", format("%" PRIu64, point.target_length));
    line("request_keys", point.request_keys);
    line("last_target_badge", point.last_target_badge);
    line("last_target_date", point.last_target_date);
    line("access_sequence", format("%d", point.access_sequence));
}

// The key=value lines of a file body, taken apart. probe.value may repeat; it is kept in
// order in probe_values.
struct ParsedLines {
    std::map<std::string, std::string> values;
    std::vector<std::string> probe_values;
    bool first_version = false;   // a record without a sequence number
};

// Takes the value of key out of lines. Returns false (with reason) when it is not there.
bool take(ParsedLines& lines, const std::string& key, std::string& value, std::string& reason) {
    auto it = lines.values.find(key);
    if (it == lines.values.end()) {
        reason = format("missing key %s", key.c_str());
        return false;
    }
    value = std::move(it->second);
    lines.values.erase(it);
    return true;
}

bool take_number(ParsedLines& lines, const std::string& key, uint64_t largest, uint64_t& number,
                 std::string& reason) {
    std::string text;
    if (!take(lines, key, text, reason)) return false;
    if (!parse_unsigned(text, number) || number > largest) {
        reason = format("value of %s is not a number in range", key.c_str());
        return false;
    }
    return true;
}

bool take_point(ParsedLines& lines, const std::string& group, TransferPoint& point, std::string& reason) {
    uint64_t number = 0;
    if (!take_number(lines, group + ".line_number", LONG_MAX, number, reason)) return false;
    point.line_number = static_cast<long>(number);
    if (!take_number(lines, group + ".offset", UINT64_MAX, point.offset, reason)) return false;
    if (!take(lines, group + ".prefix_sha256", point.prefix_sha256, reason)) return false;
    if (!take_number(lines, group + ".target_length", UINT64_MAX, point.target_length, reason)) return false;
    if (!take(lines, group + ".request_keys", point.request_keys, reason)) return false;
    if (!take(lines, group + ".last_target_badge", point.last_target_badge, reason)) return false;
    if (!take(lines, group + ".last_target_date", point.last_target_date, reason)) return false;
    if (!take_number(lines, group + ".access_sequence", INT_MAX, number, reason)) return false;
    point.access_sequence = static_cast<int>(number);
    return true;
}

bool has_group(const ParsedLines& lines, const std::string& group) {
    auto it = lines.values.lower_bound(group + ".");
    return it != lines.values.end() && it->first.compare(0, group.size() + 1, group + ".") == 0;
}

bool point_valid(const TransferPoint& point, const char* group, std::string& reason) {
    if (point.line_number < 1) {
        reason = format("%s.line_number below 1", group);
        return false;
    }
    // Every line before the point took at least its line end: more lines than bytes is no file.
    if (static_cast<uint64_t>(point.line_number - 1) > point.offset) {
        reason = format("%s.line_number beyond what %s.offset can hold", group, group);
        return false;
    }
    if (point.offset > kLargestFileOffset || point.target_length > kLargestFileOffset) {
        reason = format("%s.offset or %s.target_length beyond any file", group, group);
        return false;
    }
    // The keys reach the request processing (on some systems through the command interpreter):
    // nothing but schema names joined by '#'.
    if (!is_valid_request_keys(point.request_keys)) {
        reason = format("%s.request_keys is not a list of schema names", group);
        return false;
    }
    if (point.last_target_badge.size() > kLargestFieldLength || point.last_target_date.size() > kLargestFieldLength) {
        reason = format("%s.last_target_badge or %s.last_target_date longer than a field", group, group);
        return false;
    }
    if (!is_lower_hex(point.prefix_sha256, 64)) {
        reason = format("%s.prefix_sha256 is not 64 lower-case hex digits", group);
        return false;
    }
    if (point.access_sequence < 0 || point.access_sequence > kLargestAccessSequence) {
        reason = format("%s.access_sequence outside 0..%d", group, kLargestAccessSequence);
        return false;
    }
    return true;
}

}  // namespace

bool journal_valid(const Journal& journal, std::string& reason) {
    if (!is_absolute_path(journal.source_path)) {
        reason = "source_path is not absolute";
        return false;
    }
    if (!is_absolute_path(journal.target_path)) {
        reason = "target_path is not absolute";
        return false;
    }
    if (!point_valid(journal.committed, "committed", reason)) return false;
    if (journal.in_doubt) {
        const TransferPoint& doubt = *journal.in_doubt;
        if (!point_valid(doubt, "in_doubt", reason)) return false;
        if (doubt.line_number < journal.committed.line_number || doubt.offset < journal.committed.offset ||
            doubt.target_length < journal.committed.target_length) {
            reason = "in_doubt lies before committed";
            return false;
        }
    }
    if (journal.probe) {
        if (!journal.in_doubt) {
            reason = "probe without in_doubt";
            return false;
        }
        const CommitProbe& probe = *journal.probe;
        const bool uncounted = probe.kind == kUncountedProbe && probe.values.empty();
        if (!uncounted && !is_countable(WrittenRow{probe.kind, probe.values})) {
            reason = "probe is no row of a known kind with fitting values";
            return false;
        }
        if (journal.probe->count < 0) {
            reason = "probe.count below 0";
            return false;
        }
    }
    return true;
}

std::string journal_path_for(const std::string& log_dir, const std::string& source_path) {
    std::string name = base_name(source_path);
    if (name.size() > kJournalNameLength) name.resize(kJournalNameLength);
    for (char& c : name) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (!kept) c = '_';
    }
    std::string file = "Quillrun-" + name + "-" + sha256_hex_of(source_path).substr(0, 16) + ".journal";
    if (log_dir.empty()) return file;
    return log_dir.back() == directory_separator() ? log_dir + file : log_dir + directory_separator() + file;
}

std::string journal_temporary_path(const std::string& path) { return temporary_path_for(path); }

std::string journal_text(const Journal& journal, uint64_t sequence) {
    std::string out = kVersionLine;
    out += '\n';
    append_line(out, kSequenceKey, format("%" PRIu64, sequence));
    append_line(out, "source_path", journal.source_path);
    append_line(out, "target_path", journal.target_path);
    append_point(out, "committed", journal.committed);
    if (journal.in_doubt) append_point(out, "in_doubt", *journal.in_doubt);
    if (journal.probe) {
        append_line(out, "probe.kind", journal.probe->kind);
        append_line(out, "probe.count", format("%ld", journal.probe->count));
        for (const std::string& value : journal.probe->values) append_line(out, "probe.value", value);
    }
    const std::string checksum = sha256_hex_of(out);
    out += kChecksumKey;
    out += checksum;
    out += '\n';
    return out;
}

namespace {

// Checks the last line's checksum over every byte before it. True when it matches; sets
// body_end to where the checksum line begins. False with reason otherwise.
bool checksum_matches(const std::string& text, size_t& body_end, std::string& reason) {
    if (text.empty()) {
        reason = "empty file";
        return false;
    }
    if (text.back() != '\n') {
        reason = "truncated: no line feed at the end";
        return false;
    }
    size_t last_start = text.rfind('\n', text.size() - 2);
    last_start = last_start == std::string::npos ? 0 : last_start + 1;
    std::string last_line = text.substr(last_start, text.size() - 1 - last_start);
    const size_t key_length = std::strlen(kChecksumKey);
    if (last_line.compare(0, key_length, kChecksumKey) != 0 || !is_lower_hex(last_line.substr(key_length), 64)) {
        reason = "no checksum line at the end";
        return false;
    }
    if (last_line.substr(key_length) != sha256_hex_of(text.substr(0, last_start))) {
        reason = "checksum mismatch";
        return false;
    }
    body_end = last_start;
    return true;
}

// Reads the version line and the key=value lines of text before body_end into lines. True
// when every line is well formed and no key but probe.value repeats; false with reason.
bool read_key_lines(const std::string& text, size_t body_end, ParsedLines& lines, std::string& reason) {
    bool version_seen = false;
    size_t start = 0;
    while (start < body_end) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!version_seen) {
            if (line != kVersionLine && line != kFirstVersionLine) break;
            version_seen = true;
            lines.first_version = line == kFirstVersionLine;
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            reason = "line without '='";
            return false;
        }
        std::string key = line.substr(0, equals);
        std::string value;
        if (const char* fault = unescape(line.substr(equals + 1), value)) {
            reason = format("%s in value of %s", fault, shown_key(key).c_str());
            return false;
        }
        if (key == "probe.value") {
            lines.probe_values.push_back(std::move(value));
        } else if (!lines.values.emplace(key, std::move(value)).second) {
            reason = format("repeated key %s", shown_key(key).c_str());
            return false;
        }
    }
    if (!version_seen) {
        reason = "not a journal of version 1 or 2";
        return false;
    }
    return true;
}

// Takes every known key out of lines into read. True when each required key was there and no
// unknown key is left; false with reason.
bool journal_from_keys(ParsedLines& lines, Journal& read, uint64_t& sequence, std::string& reason) {
    sequence = 0;
    if (!lines.first_version && !take_number(lines, kSequenceKey, UINT64_MAX, sequence, reason)) return false;
    if (!take(lines, "source_path", read.source_path, reason) ||
        !take(lines, "target_path", read.target_path, reason) ||
        !take_point(lines, "committed", read.committed, reason)) {
        return false;
    }
    if (has_group(lines, "in_doubt")) {
        read.in_doubt.emplace();
        if (!take_point(lines, "in_doubt", *read.in_doubt, reason)) return false;
    }
    if (has_group(lines, "probe") || !lines.probe_values.empty()) {
        read.probe.emplace();
        uint64_t count = 0;
        if (!take(lines, "probe.kind", read.probe->kind, reason) ||
            !take_number(lines, "probe.count", LONG_MAX, count, reason)) {
            return false;
        }
        read.probe->count = static_cast<long>(count);
        read.probe->values = std::move(lines.probe_values);
    }
    if (!lines.values.empty()) {
        reason = format("unknown key %s", shown_key(lines.values.begin()->first).c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace {

// How a record read from a slot turned out.
enum class Record {
    INTACT,    // its checksum matches and every value is valid
    TORN,      // no checksum line at its end, or one that does not match: cut off or mixed by a
               // write that a crash interrupted
    INVALID,   // its checksum matches, but what it says is no journal (a value out of range...)
};

// Parses one record (a complete text as journal_text writes it).
Record parse_record(const std::string& text, Journal& journal, uint64_t& sequence, std::string& reason) {
    size_t body_end = 0;
    ParsedLines lines;
    Journal read;
    if (!checksum_matches(text, body_end, reason)) return Record::TORN;
    if (!read_key_lines(text, body_end, lines, reason) || !journal_from_keys(lines, read, sequence, reason) ||
        !journal_valid(read, reason)) {
        return Record::INVALID;
    }
    journal = std::move(read);
    return Record::INTACT;
}

// The image of a journal file with record in its first slot and the second slot empty.
std::string file_image(const std::string& record) {
    std::string image = record;
    image.resize(2 * kJournalSlotSize, '\0');
    return image;
}

}  // namespace

bool parse_journal_text(const std::string& text, Journal& journal, std::string& reason) {
    uint64_t sequence = 0;
    return parse_record(text, journal, sequence, reason) == Record::INTACT;
}

bool write_journal(const std::string& path, const Journal& journal, std::string& error) {
    if (!journal_valid(journal, error)) {
        error = "journal not written: " + error;
        return false;
    }
    const std::string record = journal_text(journal, 1);
    if (record.size() >= kJournalSlotSize) {
        error = "journal not written: larger than its slot";
        return false;
    }
    const OsResult written = replace_file_durably(path, file_image(record));
    if (!written.ok) error = written.cause;
    return written.ok;
}

bool record_in_journal(JournalWriter& writer, const std::string& path, const Journal& journal, std::string& error) {
    if (writer.sequence == 0) {
        // The run's first record: the file is created whole, then kept open for the records after.
        if (!write_journal(path, journal, error)) return false;
        const OsResult opened = open_state_file(path, writer.file);
        if (!opened.ok) {
            error = opened.cause;
            return false;
        }
        writer.sequence = 1;
        return true;
    }
    if (!journal_valid(journal, error)) {
        error = "journal not written: " + error;
        return false;
    }
    const uint64_t sequence = writer.sequence + 1;
    // The record's end is marked by a NUL byte: what an earlier, longer record left behind it in
    // the slot is not read.
    const std::string record = journal_text(journal, sequence) + '\0';
    if (record.size() > kJournalSlotSize) {
        error = "journal not written: larger than its slot";
        return false;
    }
    const OsResult written = write_in_place(writer.file, ((sequence - 1) % 2) * kJournalSlotSize, record);
    if (!written.ok) {
        error = format("cannot write %s: %s", path.c_str(), written.cause.c_str());
        return false;
    }
    writer.sequence = sequence;
    return true;
}

namespace {

// The newest intact record of a journal file's bytes: each of its two slots holds a record up to
// the first NUL byte (a file of the first version, without slots, is one record). A torn record
// is passed over, since the other slot holds the one before it; a record that is intact but says
// what no run writes makes the whole journal DAMAGED, and so does a file without an intact one.
JournalRead read_records(const std::string& bytes, Journal& journal, std::string& reason) {
    std::optional<Journal> newest;
    uint64_t newest_sequence = 0;
    std::string torn_reason;
    for (size_t start = 0; start < bytes.size() && start < 2 * kJournalSlotSize; start += kJournalSlotSize) {
        const bool slotted = bytes.size() <= 2 * kJournalSlotSize;
        const size_t room = slotted ? std::min(kJournalSlotSize, bytes.size() - start) : bytes.size();
        const size_t nul = bytes.find('\0', start);
        const size_t end = std::min(start + room, nul == std::string::npos ? bytes.size() : nul);
        if (end == start) {
            if (!slotted) break;
            continue;   // an empty slot
        }
        Journal read;
        uint64_t sequence = 0;
        std::string why;
        switch (parse_record(bytes.substr(start, end - start), read, sequence, why)) {
            case Record::INVALID:
                reason = why;
                return JournalRead::DAMAGED;
            case Record::TORN:
                torn_reason = why;
                break;
            case Record::INTACT:
                if (!newest || sequence > newest_sequence) {
                    newest = std::move(read);
                    newest_sequence = sequence;
                }
                break;
        }
        if (!slotted) break;
    }
    if (!newest) {
        reason = torn_reason.empty() ? "empty file" : torn_reason;
        return JournalRead::DAMAGED;
    }
    journal = std::move(*newest);
    return JournalRead::OK;
}

}  // namespace

JournalRead read_journal(const std::string& path, Journal& journal, std::string& reason) {
    OsResult trust;
    const OpenedFile opened = open_own_state_file(path, trust);
    switch (opened.failure) {
        case OpenFailure::NONE: break;
        case OpenFailure::NOT_FOUND: return JournalRead::ABSENT;
        case OpenFailure::IS_DIRECTORY: reason = "a directory"; return JournalRead::UNTRUSTED;
        case OpenFailure::NOT_REGULAR: reason = opened.cause; return JournalRead::UNTRUSTED;
        case OpenFailure::NO_PERMISSION:
        case OpenFailure::OTHER: reason = format("cannot open: %s", opened.cause.c_str()); return JournalRead::DAMAGED;
    }
    std::FILE* file = opened.file;
    // What others could have written is not read at all.
    if (!trust.ok) {
        std::fclose(file);
        reason = trust.cause;
        return JournalRead::UNTRUSTED;
    }
    if (opened.size > kLargestJournal) {
        std::fclose(file);
        reason = "too large for a journal";
        return JournalRead::DAMAGED;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, n);
        if (text.size() > kLargestJournal) {
            std::fclose(file);
            reason = "too large for a journal";
            return JournalRead::DAMAGED;
        }
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file)) {
        reason = format("cannot read: %s", std::strerror(errno));
        std::fclose(file);
        return JournalRead::DAMAGED;
    }
    std::fclose(file);
    return read_records(text, journal, reason);
}

bool remove_journal(const std::string& path) {
    // Each removal is made durable, so a crash cannot bring back a journal of a finished transfer.
    bool none_left = true;
    for (const std::string& name : {path, journal_temporary_path(path)}) {
        std::string cause;
        if (remove_file_durably(name, cause) == Removal::FAILED) none_left = false;
    }
    return none_left;
}

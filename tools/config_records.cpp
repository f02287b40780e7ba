/*
 * Reads and checks the configuration file the way quillrun-config edits it. load_records splits
 * the raw bytes into lines and refuses the file if any line is longer than quillrun's read room.
 * It then pairs the lines into header and entry records and parses each entry's key and
 * hexadecimal value. value_to_store checks a value against its key before it is written, and
 * schema_in_use removes the '.' that it appends to SCHEMA. answers_every_lookup finds records that
 * would answer every key's lookup; shown and can_open serve the tool's printed output.
 */
#include "tools/config_records.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_file.h"
#include "db/connection.h"

namespace {

// A line without its line end ("\n" or "\r\n").
std::string without_line_end(const std::string& line) {
    // Strips at most one '\n' and then one '\r', so "a\r\n" and "a\n" both give "a", and a bare
    // "a\r" also loses its '\r'.
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Splits the content into lines, line ends kept.
std::vector<std::string> split_lines(const std::string& content) {
    // Every piece but possibly the last ends in '\n', and empty content gives no lines, so no
    // element is ever empty; "h\ne" gives "h\n" and "e".
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

// An exact, case-sensitive match against the five keys, so "login" is not known.
bool is_known_key(const std::string& key) {
    for (const char* known : kKnownKeys) {
        if (key == known) return true;
    }
    return false;
}

bool value_to_store(const std::string& key, const std::string& value, std::string& stored) {
    // A zero byte is refused for every key, before any key-specific check.
    if (value.find('\0') != std::string::npos) {
        std::fprintf(stderr, "quillrun-config: %s: the value contains a zero byte\n", key.c_str());
        return false;
    }
    if (key == "DB_SYSTEM") {
        if (!find_dialect(value)) {
            std::fprintf(stderr, "quillrun-config: DB_SYSTEM must be ORACLE, MSSQL or MYSQL (upper case), not '%s'\n",
                         value.c_str());
            return false;
        }
    } else if (key == "SCHEMA") {
        if (!is_valid_schema_name(value)) {
            std::fprintf(stderr,
                         "quillrun-config: SCHEMA must be a letter followed by letters, digits, '_', '$' or '#', "
                         "at most %zu characters, not '%s'\n",
                         kMaxSchemaLength, value.c_str());
            return false;
        }
        // The '.' is appended because quillrun drops the stored value's last character: "KPS" is
        // stored as "KPS." and schema_in_use reads it back as "KPS".
        stored = value + ".";
        return true;
    } else {
        // LOGIN, PASS, DATABASE and any other key share the kMaxLoginLength limit. Only DATABASE
        // must also be non-empty, so an empty LOGIN or PASS is stored.
        if (value.size() > kMaxLoginLength) {
            std::fprintf(stderr, "quillrun-config: %s: the value has %zu characters, at most %zu are allowed\n",
                         key.c_str(), value.size(), kMaxLoginLength);
            return false;
        }
        if (key == "DATABASE" && value.empty()) {
            std::fprintf(stderr, "quillrun-config: DATABASE must name an ODBC data source\n");
            return false;
        }
    }
    stored = value;
    return true;
}

bool load_records(const std::string& file_name, std::vector<FileRecord>& records) {
    records.clear();
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) {
        // A missing file counts as an empty one, so set can create it: records stays empty and the
        // call succeeds.
        if (errno == ENOENT) return true;
        std::fprintf(stderr, "quillrun-config: cannot read %s: %s\n", file_name.c_str(), std::strerror(errno));
        return false;
    }
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    // Checked after the loop because fread returning 0 means either end of file or an error, and
    // only ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "quillrun-config: cannot read %s\n", file_name.c_str());
        return false;
    }

    const std::vector<std::string> lines = split_lines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The program reads a line in pieces of its room; a longer line would shift the
        // pairing of every line after it, and the file would not mean what it shows.
        const size_t room = i % 2 == 0 ? kHeaderRoom : kEntryRoom;
        const std::string text = without_line_end(lines[i]);
        // The length is the text plus one for a line feed; a '\r' before the line feed is not
        // counted. With kHeaderRoom 199, a header of 198 characters plus '\n' passes and one of
        // 199 is refused, and the whole file is refused before any record is built.
        const size_t length = text.size() + (lines[i].back() == '\n' ? 1 : 0);
        if (length > room) {
            std::fprintf(stderr,
                         "quillrun-config: %s: line %zu is longer than quillrun reads a %s line (%zu characters "
                         "with its line feed); correct the file by hand first\n",
                         file_name.c_str(), i + 1, i % 2 == 0 ? "header" : "entry", room);
            return false;
        }
    }
    // Lines pair by position: a header at each even index and its entry after it. An odd last line
    // becomes a record with an empty entry and no key.
    for (size_t i = 0; i < lines.size(); i += 2) {
        FileRecord record;
        record.header = lines[i];
        if (i + 1 < lines.size()) {
            record.entry = lines[i + 1];
            const std::string text = without_line_end(record.entry);
            const size_t first = text.find(';');
            const size_t second = first == std::string::npos ? first : text.find(';', first + 1);
            // A key is taken only when the number before the first ';' and the key between the
            // first two ';' are both non-empty. "2;PASS;ABCD" gives key "PASS" and value_hex
            // "ABCD"; ";PASS;AB" or "2;;AB" leave both empty. value_hex keeps any further ';'.
            if (first != std::string::npos && first > 0 && second != std::string::npos && second > first + 1) {
                record.key = text.substr(first + 1, second - first - 1);
                record.value_hex = text.substr(second + 1);
            }
        }
        records.push_back(record);
    }
    return true;
}

bool answers_every_lookup(const FileRecord& record) {
    // A header without an entry answers no lookup.
    if (record.entry.empty()) return false;
    std::string header = record.header;
    // Removes only the '\r' of a trailing "\r\n", so the header ends in '\n' as a bare-'\n' line
    // would.
    if (header.size() >= 2 && header.compare(header.size() - 2, 2, "\r\n") == 0) header.erase(header.size() - 2, 1);
    const int first = find_nth_char(header, ';', 1);
    const int second = find_nth_char(header, ';', 2);
    std::string section;
    copy_substring(header, first + 1, second - first - 1, section);
    const std::string entry = without_line_end(record.entry);
    const size_t semicolon = entry.find(';');
    // strtoll reads the leading digits of the number field and gives 0 when there are none. So
    // "0;LOGIN;..", "x;LOGIN;.." and ";LOGIN;.." all count as number 0, and an entry without any
    // ';' is read whole.
    const long long number = std::strtoll(entry.substr(0, semicolon).c_str(), nullptr, 10);
    return section.empty() || number == 0;
}

// The file is opened and closed at once only to learn whether it can be read, printing the reason
// when it cannot.
bool can_open(const std::string& file_name) {
    std::FILE* file = std::fopen(file_name.c_str(), "r");
    if (file == nullptr) {
        std::fprintf(stderr, "quillrun-config: cannot open %s: %s\n", file_name.c_str(), std::strerror(errno));
        return false;
    }
    std::fclose(file);
    return true;
}

std::string schema_in_use(const std::string& stored) {
    // An empty value stays empty; otherwise one character is dropped, so "KPS." becomes "KPS".
    return stored.empty() ? stored : stored.substr(0, stored.size() - 1);
}

std::string shown(const std::string& value) { return value.empty() ? "(empty)" : value; }

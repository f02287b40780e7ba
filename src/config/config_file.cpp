// Lookup of one value in the encrypted configuration file: records of a header line and
// an entry line "number;key;value", paired by position. Each lookup opens, scans and
// closes the file; nothing outlives the call but the returned text.
#include "config/config_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/blowfish.h"
#include "base/platform.h"

const char* const kConfigKeyText = "VOLDRAK";

namespace {

// Room of a line read, in characters, line feed included.
constexpr size_t kHeaderRoom = 199;
constexpr size_t kEntryRoom = 399;

// Longest number field, key and value an entry line may carry.
constexpr size_t kMaxNumberLength = 11;
constexpr size_t kMaxKeyLength = 200;
constexpr size_t kMaxValueLength = 200;

// Reads one line of at most room characters, the line feed included, into line. A carriage
// return directly in front of a line feed does not belong to the line and takes no room.
// A longer line is cut there; its remainder is what the next read gets. Returns false when
// nothing could be read (end of file or read error).
bool read_line(std::FILE* file, size_t room, std::string& line) {
    line.clear();
    while (line.size() < room) {
        int ch = std::fgetc(file);
        if (ch == EOF) break;
        if (ch == '\r') {
            const int next = std::fgetc(file);
            if (next == '\n') {
                ch = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        line.push_back(static_cast<char>(ch));
        if (ch == '\n') break;
    }
    return !line.empty();
}

// The number field as a decimal integer: leading white space and a sign are accepted, the
// conversion stops at the first non-digit, no leading digits give 0. The number field is
// at most 11 characters long, so the result always fits.
long long number_of(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

// A number field as the format has it: optional leading blanks or tabs, an optional sign,
// then decimal digits and nothing else.
bool is_number_field(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The split fields of one record.
struct ConfigRecord {
    std::string section;
    std::string key;
    std::string value;
    long long number = 0;
    bool well_formed = false;  // false: outside the entry format, the record never matches
};

ConfigRecord split_record(const std::string& header, const std::string& entry) {
    ConfigRecord record;

    // A header needs its two ';' around the section: with fewer its section would be empty,
    // and an empty section matches every lookup of the program.
    if (std::count(header.begin(), header.end(), ';') < 2) return record;
    const int header_first = find_nth_char(header, ';', 1);
    const int header_second = find_nth_char(header, ';', 2);
    copy_substring(header, header_first + 1, header_second - header_first - 1, record.section);

    const int first = find_nth_char(entry, ';', 1);
    if (first <= 0) return record;  // no ';' at all, or an empty number field
    if (static_cast<size_t>(first) > kMaxNumberLength) return record;
    const int second = find_nth_char(entry, ';', 2);

    std::string number_text;
    copy_substring(entry, 0, first, number_text);
    // A number that is none would read as 0 and match every lookup of the program.
    if (!is_number_field(number_text)) return record;
    record.number = number_of(number_text);

    copy_substring(entry, first + 1, second - first - 1, record.key);

    const int line_feed = find_nth_char(entry, '\n', 1);
    copy_substring(entry, second + 1, line_feed - second - 1, record.value);

    record.well_formed = record.key.size() <= kMaxKeyLength && record.value.size() <= kMaxValueLength;
    return record;
}

}  // namespace

int find_nth_char(const std::string& text, char ch, int n) {
    int found = -1;
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ch) continue;
        found = static_cast<int>(i);
        if (++seen == n) break;
    }
    return found;
}

void copy_substring(const std::string& text, int start, int count, std::string& dest) {
    if (count < 0) return;
    if (start < 0 || static_cast<size_t>(start) > text.size()) {
        dest.clear();
        return;
    }
    if (count == 0) {
        dest = text.substr(static_cast<size_t>(start));
    } else {
        dest = text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
    }
}

std::string read_config_value(const std::string& section, const std::string& key, int32_t number,
                              const std::string& file_name) {
    std::string value;
    // Only a regular file is read, and a FIFO is not waited on.
    std::FILE* file = open_regular_file(file_name).file;
    if (file == nullptr) return value;

    std::string header;
    std::string entry;
    for (;;) {
        read_line(file, kHeaderRoom, header);
        if (!read_line(file, kEntryRoom, entry)) break;

        const ConfigRecord record = split_record(header, entry);
        if (!record.well_formed) continue;
        if (record.section == section || record.key == key || record.number == number) {
            decrypt_config_value(record.value, value, kConfigKeyText);
            break;
        }
    }
    std::fclose(file);
    return value;
}

std::string config_file_problem(const std::string& file_name) {
    const OpenedFile opened = open_regular_file(file_name);
    switch (opened.failure) {
        case OpenFailure::NONE: break;
        case OpenFailure::NOT_REGULAR: return "ist keine regul\xE4re Datei";
        case OpenFailure::NOT_FOUND: return "nicht gefunden";
        case OpenFailure::NO_PERMISSION: return "keine Leseberechtigung";
        case OpenFailure::IS_DIRECTORY: return "ist ein Verzeichnis";
        case OpenFailure::OTHER: return "kann nicht ge\xF6" "ffnet werden: " + opened.cause;
    }
    std::fclose(opened.file);
    if (opened.size == 0) return "ist leer";
    return "";
}

bool config_file_open_to_others(const std::string& file_name, std::string& rights) {
    return file_open_to_others(file_name, rights);
}

bool config_file_open_to_others(const std::string& file_name, unsigned& permissions) {
    std::string rights;
    permissions = 0;
    if (!config_file_open_to_others(file_name, rights)) return false;
    permissions = static_cast<unsigned>(std::strtoul(rights.c_str(), nullptr, 8));
    return true;
}

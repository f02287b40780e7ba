// The configuration file as quillrun-config edits it: its records as their lines stand, the
// keys the program looks up, what the program accepts for each value, and how a value is
// shown. Holds no state; what a call reads lives in the caller's variables.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The keys the program looks up, in the order the tool writes them.
inline constexpr const char* kKnownKeys[] = {"LOGIN", "PASS", "DB_SYSTEM", "DATABASE", "SCHEMA"};

// Section of every record the tool writes. Any non-empty section does: the program looks
// up with the empty section, so a record with an empty one would answer every lookup.
inline constexpr const char* kSection = "QUILLRUN";

// Room of the program's line reads, line feed included.
constexpr size_t kHeaderRoom = 199;
constexpr size_t kEntryRoom = 399;

bool is_known_key(const std::string& key);

// One record of an existing file, as its lines stand.
struct FileRecord {
    std::string header;        // header line, line end included
    std::string entry;         // entry line, line end included; empty for an odd last line
    std::string key;           // the entry's key when it has a well-formed one
    std::string value_hex;     // the entry's value, without its line end
};

// Reads the existing file (none is an empty file) into records paired as the program pairs
// them. Returns false after printing why the file cannot be edited safely.
bool load_records(const std::string& file_name, std::vector<FileRecord>& records);

// True when the program's lookups (empty section, number 0) take this record whatever
// its key: its section is empty or its number field reads as 0.
bool answers_every_lookup(const FileRecord& record);

// Checks value against what the program accepts for key and turns it into the text to
// store. Returns false after printing why the value is refused.
bool value_to_store(const std::string& key, const std::string& value, std::string& stored);

// True when file_name can be opened for reading; otherwise false after printing why.
bool can_open(const std::string& file_name);

// The SCHEMA value as the program uses it: without its last character.
std::string schema_in_use(const std::string& stored);

// A value as the tool prints it: "(empty)" for the empty one.
std::string shown(const std::string& value);

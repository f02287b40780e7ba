// Looks up one value of the encrypted configuration file. Nothing is cached: every
// lookup opens, scans and closes the file, and its outcome is the returned plain text.
#pragma once

#include <cstdint>
#include <string>

// The key text with which every configuration value is encrypted.
extern const char* const kConfigKeyText;

// Scans file_name record by record (a header line, then an entry line "number;key;value",
// paired by position; a line longer than its room of 199 / 399 characters, line feed
// included, is read on as the next line) and returns the decrypted value of the first
// record whose section equals `section`, OR whose key equals `key`, OR whose number equals
// `number`. Returns the empty text when the file cannot be opened or no record matches.
// Records outside the format never match: a header line with fewer than two ';', an entry
// line that begins with ';' or has none, a number field that is not a decimal integer
// (blanks, an optional sign, digits) or is over 11 characters, a key or value over 200
// characters. Only a regular file is read; anything else (a FIFO, a device) yields nothing.
std::string read_config_value(const std::string& section, const std::string& key, int32_t number,
                              const std::string& file_name);

// 0-based position of the n-th occurrence of ch in text; the last occurrence when there
// are fewer than n (but at least one); -1 when text is empty or lacks ch.
int find_nth_char(const std::string& text, char ch, int n);

// Copies count characters of text from start into dest. A count of 0 takes the rest of
// text from start; a negative count copies nothing and leaves dest as it was.
void copy_substring(const std::string& text, int start, int count, std::string& dest);

// Why file_name cannot yield any value, as the German text that follows the file name in the
// console line: "nicht gefunden", "keine Leseberechtigung", "ist ein Verzeichnis", "ist keine
// regul\xE4re Datei", "ist leer" or "kann nicht ge\xF6ffnet werden: <system text>". The empty
// text when the file opens as a regular file with content.
std::string config_file_problem(const std::string& file_name);

// The configuration's encryption keeps no secret from anyone who can read the file and run
// the program (the key is built in): its permissions are what protects the password.
// True when file_name (the file itself, a symbolic link followed) can be read or written by
// others than its owner: on POSIX its group or others (any of the permission bits 0066 set),
// on Windows anyone its access list lets in but the owner, SYSTEM and the Administrators;
// rights then holds a text of its rights for the warning (POSIX: the permission bits as
// "0644"). False when only the owner may read and write it, when it is no regular file (a
// directory holds no password) or when it cannot be examined, rights then empty.
bool config_file_open_to_others(const std::string& file_name, std::string& rights);

// The same with the permission bits as a number (mode & 07777; 0 where the rights are no
// permission bits, as on Windows), for the companion tool until it takes the text.
bool config_file_open_to_others(const std::string& file_name, unsigned& permissions);

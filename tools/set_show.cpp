/*
 * Carries out the set and show commands. Set loads the file's records, reads one value, turns it
 * into the text to store, encrypts it and rewrites the whole file. The known keys come first,
 * renumbered, and all other records follow as they were. Show reads each known key through the
 * program's own lookup and prints it, masking the password. Each string that held the value, its
 * stored or encrypted form or the new file content is wiped right after its last use.
 */
#include "tools/set_show.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/wipe.h"
#include "config/blowfish.h"
#include "config/config_file.h"
#include "db/connection.h"
#include "tools/config_records.h"
#include "tools/exit_status.h"
#include "tools/tool_system.h"

namespace {

// The value to store for key: from standard input when it is not a terminal, otherwise
// from a hidden prompt entered twice. Returns false after printing why there is none.
bool read_value(const std::string& key, std::string& value) {
    // Input that is not a terminal gives one line and no confirmation, so a piped value is never
    // asked for twice.
    if (!standard_input_is_terminal()) {
        if (!read_stdin_line(value)) {
            std::fprintf(stderr, "quillrun-config: no value on standard input\n");
            return false;
        }
        return true;
    }
    std::string again;
    if (!prompt_hidden("Value for " + key + ": ", value) || !prompt_hidden("Repeat value: ", again)) {
        std::fprintf(stderr, "quillrun-config: no value entered\n");
        // The first prompt may have succeeded before the second failed, so value can hold text
        // here.
        wipe(value);
        return false;
    }
    // The comparison is kept in same so that again can be wiped before either return.
    const bool same = value == again;
    wipe(again);
    if (!same) {
        std::fprintf(stderr, "quillrun-config: the two entries differ; nothing changed\n");
        wipe(value);
        return false;
    }
    return true;
}

}  // namespace

int command_set(const std::string& file_name, const std::string& key) {
    if (!is_known_key(key)) {
        std::fprintf(stderr, "quillrun-config: unknown key '%s'; the keys are LOGIN, PASS, DB_SYSTEM, DATABASE, SCHEMA\n",
                     key.c_str());
        return kExitUsage;
    }
    std::vector<FileRecord> records;
    // The file is loaded before any value is read, so a file that cannot be loaded fails without
    // prompting.
    if (!load_records(file_name, records)) return kExitFailure;

    std::string value;
    if (!read_value(key, value)) return kExitFailure;
    std::string stored;
    const bool accepted = value_to_store(key, value, stored);
    // The plain value is wiped whether or not value_to_store accepted it.
    wipe(value);
    if (!accepted) return kExitFailure;
    std::string new_hex = encrypt_config_value(stored, kConfigKeyText);
    wipe(stored);

    // The known keys first, one record each, then every other record as it stood.
    std::string content;
    // Records are renumbered from 1 in kKnownKeys order. If two known keys are present and a third
    // is set, they get 1, 2 and 3 whatever numbers they had.
    int number = 1;
    for (const char* known : kKnownKeys) {
        std::string hex;
        bool present = false;
        if (key == known) {
            hex = new_hex;
            present = true;
        } else {
            for (const FileRecord& record : records) {
                if (record.key == known) {
                    hex = record.value_hex;
                    present = true;
                    break;
                }
            }
        }
        // An absent key writes no record and takes no number.
        if (!present) continue;
        content += ";" + std::string(kSection) + ";\n" + std::to_string(number++) + ";" + known + ";" + hex + "\n";
    }
    for (const FileRecord& record : records) {
        if (is_known_key(record.key)) continue;
        if (answers_every_lookup(record)) {
            const size_t line = 1 + static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
            std::fprintf(stderr,
                         "quillrun-config: warning: the record at line %zu has an empty section or the number 0; "
                         "quillrun takes it for every key not stored before it\n",
                         line);
        }
        // Other records are copied as they stood, with their header and entry.
        content += record.header + record.entry;
    }
    wipe(new_hex);

    const bool ok = write_atomically(file_name, content);
    // The content is wiped whether or not the write succeeded.
    wipe(content);
    if (!ok) return kExitFailure;
    std::printf("%s stored in %s\n", key.c_str(), file_name.c_str());
    return kExitOk;
}

int command_show(const std::string& file_name) {
    // A file that cannot be opened ends with status 1 instead of a list of empty values.
    if (!can_open(file_name)) return kExitFailure;
    // A damaged file can answer other lookups with the password's record: a value that holds
    // the password is masked like the password itself.
    std::string password = read_config_value("", "PASS", 0, file_name);
    for (const char* key : kKnownKeys) {
        std::string value = read_config_value("", key, 0, file_name);
        std::string text;
        std::string note;
        if (std::strcmp(key, "PASS") == 0) {
            // An unset password prints as (empty), and a set one prints as the same mask whatever
            // its length.
            text = value.empty() ? "(empty)" : "********";
        } else if (shown_value(value, password) != value) {
            text = "********";
        } else if (std::strcmp(key, "SCHEMA") == 0) {
            text = shown(schema_in_use(value));
            if (!value.empty() && value.back() != '.') note = "stored without the trailing '.'; its last character is dropped";
        } else {
            text = shown(value);
            if (std::strcmp(key, "DB_SYSTEM") == 0 && !find_dialect(value))
                note = "not ORACLE, MSSQL or MYSQL: quillrun refuses it";
        }
        // The key is padded to 10 columns. The arrow and the note appear only when there is a
        // note.
        std::printf("%-10s %s%s%s\n", key, text.c_str(), note.empty() ? "" : "   <- ", note.c_str());
        wipe(value);
    }
    wipe(password);
    return kExitOk;
}

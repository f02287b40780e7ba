/*
 * Writes script lines for the scripted ODBC driver and reads back the record file it keeps. The
 * constructor makes a fresh temporary directory and exports both file paths through the
 * environment, so that programs started later find them. add appends lines to the script, and
 * statements, connections and transcript each parse the record file into tab-separated, unescaped
 * fields. The script builders compose lines from keywords, quoted patterns, diagnostics and use
 * limits.
 */
#include "support/scripted_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "scripted_driver/record_format.h"

namespace {

std::string quoted(const std::string& text) {
    return "\"" + scripted::escape_text(text, true) + "\"";
}

// Gives "<state> <native error> <message>"; only the message is escaped, and the state and number
// are written as given.
std::string diag(const std::string& sql_state, long native_error, const std::string& message) {
    return sql_state + " " + std::to_string(native_error) + " " + scripted::escape_text(message);
}

// The driver's record lines "<kind>[\t<field>]...", each as its kind followed by its
// fields unescaped.
std::vector<std::vector<std::string>> read_records(const std::string& log_path) {
    std::vector<std::vector<std::string>> records;
    std::ifstream in(log_path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        // A line is split at every tab before its fields are unescaped; "exec\tSELECT 1" gives
        // {"exec", "SELECT 1"}, and an empty line gives one empty field.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        for (std::string& f : fields) f = scripted::unescape_text(f);
        records.push_back(fields);
    }
    // A missing record file gives no records.
    return records;
}

// The fields of the records of one kind, in order.
std::vector<std::vector<std::string>> read_records(const std::string& log_path, const std::string& kind) {
    std::vector<std::vector<std::string>> records;
    for (std::vector<std::string>& fields : read_records(log_path)) {
        // front() always exists, because each record has at least one field.
        if (fields.front() != kind) continue;
        fields.erase(fields.begin());
        records.push_back(fields);
    }
    return records;
}

// " times N [total]" for a line limited to N uses; nothing without a limit.
std::string limit(long times, bool total) {
    // A total limit without a count is reported as a test failure, and the line then carries no
    // limit.
    if (total && times <= 0) ADD_FAILURE() << "a count for the whole process needs times > 0";
    if (times <= 0) return "";
    // limit(3, true) gives " times 3 total".
    return " times " + std::to_string(times) + (total ? " total" : "");
}

}  // namespace

ScriptedDriver::ScriptedDriver() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillrun-script-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure the paths stay empty and neither variable
    // is set.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a directory for the driver script";
        return;
    }
    directory = pattern;
    script_path = directory + "/script";
    log_path = directory + "/record";
    // The value overwrites any earlier one, and the variables reach children started after this
    // point.
    setenv("QUILLRUN_SCRIPT_FILE", script_path.c_str(), 1);
    setenv("QUILLRUN_SCRIPT_LOG", log_path.c_str(), 1);
}

ScriptedDriver::~ScriptedDriver() {
    unsetenv("QUILLRUN_SCRIPT_FILE");
    unsetenv("QUILLRUN_SCRIPT_LOG");
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
}

void ScriptedDriver::add(const std::string& line) const {
    // Append mode creates the script on the first add; each line ends in LF.
    std::ofstream out(script_path, std::ios::binary | std::ios::app);
    out << line << '\n';
    if (!out) ADD_FAILURE() << "cannot write the driver script " << script_path;
}

std::vector<std::string> ScriptedDriver::statements() const {
    std::vector<std::string> texts;
    // at(0) throws on an exec record without a statement text.
    for (const auto& fields : read_records(log_path, "exec")) texts.push_back(fields.at(0));
    return texts;
}

std::vector<ConnectRecord> ScriptedDriver::connections() const {
    std::vector<ConnectRecord> attempts;
    for (const auto& fields : read_records(log_path, "connect")) {
        // A connect record without a user field gets "" as the user.
        attempts.push_back({fields.at(0), fields.size() > 1 ? fields[1] : ""});
    }
    return attempts;
}

std::vector<std::string> ScriptedDriver::transcript() const {
    std::vector<std::string> entries;
    for (const auto& fields : read_records(log_path)) {
        std::string entry = fields.front();
        // Fields are joined with single spaces, so a space inside a field looks the same as a
        // separator.
        for (size_t i = 1; i < fields.size(); ++i) entry += " " + fields[i];
        entries.push_back(entry);
    }
    return entries;
}

namespace script {

std::string when(const std::string& pattern, const std::string& action, long times, bool total) {
    // when(p, "ok", 2) gives when, then p in escaped double quotes, then " times 2 : ok".
    return "when " + quoted(pattern) + limit(times, total) + " : " + action;
}

std::string commit(const std::string& action, long times, bool total) {
    return "commit" + limit(times, total) + " : " + action;
}

std::string rollback(const std::string& action, long times, bool total) {
    return "rollback" + limit(times, total) + " : " + action;
}

std::string connect_info() {
    return "connect info";
}

std::string connect_error(const std::string& sql_state, long native_error, const std::string& message, long times) {
    // The connect count always applies to the whole process, so limit gets total false and adds no
    // "total".
    return "connect error " + diag(sql_state, native_error, message) + limit(times, false);
}

std::string alloc_fail(long times, long after) {
    std::string line = "alloc-fail";
    // Each clause appears only when positive: alloc_fail(2, 1) gives "alloc-fail after 1 times 2".
    if (after > 0) line += " after " + std::to_string(after);
    if (times > 0) line += " times " + std::to_string(times);
    return line;
}

std::string rows(const std::vector<std::vector<ScriptValue>>& result) {
    std::string action = "rows";
    for (size_t r = 0; r < result.size(); ++r) {
        if (r > 0) action += " |";
        // Rows are separated by " |" and NULL is written \N, so {{a, null}, {b}} gives rows, then
        // "a", \N, |, "b", with a and b quoted and escaped; no rows gives "rows" alone.
        for (const ScriptValue& value : result[r]) action += value ? " " + quoted(*value) : " \\N";
    }
    return action;
}

std::string ok() {
    return "ok";
}

std::string no_row() {
    return "no-row";
}

std::string no_data() {
    return "no-data";
}

std::string error(const std::string& sql_state, long native_error, const std::string& message) {
    return "error " + diag(sql_state, native_error, message);
}

std::string error_without_diag() {
    return "error-nodiag";
}

std::string fetch_error(const std::string& sql_state, long native_error, const std::string& message) {
    return "fetch-error " + diag(sql_state, native_error, message);
}

std::string info(const std::string& sql_state, long native_error, const std::string& message) {
    return "info " + diag(sql_state, native_error, message);
}

std::string lose(const std::string& sql_state, long native_error, const std::string& message) {
    return "lose " + diag(sql_state, native_error, message);
}

}  // namespace script

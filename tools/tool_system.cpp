/*
 * Connects the tool's line reading, prompts and file writes to the platform unit. It adds only
 * line-end trimming and an error message when a write fails.
 */
#include "tools/tool_system.h"

#include <cstdio>

#include "base/platform.h"

bool read_stdin_line(std::string& line) {
    line.clear();
    int ch;
    bool any = false;
    while ((ch = std::getchar()) != EOF) {
        // This marks that a character was read. A lone newline returns true with an empty line;
        // end of input with nothing read returns false.
        any = true;
        if (ch == '\n') break;
        line.push_back(static_cast<char>(ch));
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return any;
}

bool standard_input_is_terminal() { return stdin_is_terminal(); }

bool prompt_hidden(const std::string& prompt, std::string& line) { return read_line_without_echo(prompt, line); }

bool write_atomically(const std::string& file_name, const std::string& content) {
    const OsResult written = replace_file_durably(file_name, content);
    if (written.ok) return true;
    std::fprintf(stderr, "quillrun-config: cannot write %s: %s\n", file_name.c_str(), written.cause.c_str());
    return false;
}

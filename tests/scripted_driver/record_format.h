// Escaping shared by the scripted driver and the test helper that writes its scripts and
// reads its records. Pure text functions without state; each call stands on its own.
#pragma once

#include <string>

namespace scripted {

// The text with backslash, line feed, carriage return and tab written as \\, \n, \r and
// \t, so that it fits on one line and never contains a tab; with quote set, a double
// quote is written as \" as well (for quoted script values). Returns the escaped text.
inline std::string escape_text(const std::string& text, bool quote = false) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"':
                if (quote) out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

// Reverses escape_text: \\, \n, \r, \t and \" become their characters; a backslash before
// any other character, or at the end, stays as it is. Returns the plain text.
inline std::string unescape_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[i + 1];
        switch (next) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '"': out += '"'; break;
            default: out += c; continue;   // keep the backslash, read next on its own
        }
        ++i;
    }
    return out;
}

}  // namespace scripted

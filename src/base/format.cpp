/*
 * Formats printf-style into a std::string, trying a 512-byte stack buffer first.
 */
#include "base/format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // A second formatting pass needs its own argument list, because the first pass used up args.
    va_copy(copy, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string out;
    // On an encoding error the result is empty.
    if (needed < 0) {
        va_end(copy);
        return out;
    }
    // needed leaves out the NUL, so a 512-character result takes the heap path.
    if (static_cast<size_t>(needed) < sizeof small) {
        out.assign(small, static_cast<size_t>(needed));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, copy);
        out.assign(big.data(), static_cast<size_t>(needed));
    }
    va_end(copy);
    return out;
}

void console_write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void error_write(const std::string& text) {
    // Standard output may hold the run's own lines not yet written: they come first.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

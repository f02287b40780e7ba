// The one printf-style formatter of the program: every statement text, log line and
// console message is built here. The compiler checks each call's arguments against its
// format, and the build refuses non-literal formats, so a field value is never a format.
#pragma once

#include <string>

#include "platform_printf.h"   // from src/base/posix/ or src/base/windows/, as the build chooses

// Formats like printf into a new string of whatever length the result needs.
std::string format(const char* fmt, ...) QUILLRUN_PRINTF(1, 2);

// Writes text to standard output as it stands (no format is applied to it).
void console_write(const std::string& text);

// Writes text to standard error as it stands, after whatever standard output holds.
void error_write(const std::string& text);

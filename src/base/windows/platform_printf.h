// How the compiler is told that a function takes a printf format, on Windows. The build
// defines __USE_MINGW_ANSI_STDIO=1, so the printf family is MinGW's C99 one (the one of the
// system's C runtime knows neither %zu nor %lld everywhere); gnu_printf has the compiler check
// formats against that one instead of the system's. The build puts this file's directory on the
// include path of Windows builds; src/base/posix/ holds the POSIX counterpart. Only
// base/format.h includes it.
#pragma once

// Marks a function whose argument format_index is a printf format checked against the
// arguments from first_argument on.
#define QUILLRUN_PRINTF(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))

// How the compiler is told that a function takes a printf format, on POSIX systems: the C
// library's printf. The build puts this file's directory on the include path of POSIX builds;
// src/base/windows/ holds the Windows counterpart. Only base/format.h includes it.
#pragma once

// Marks a function whose argument format_index is a printf format checked against the
// arguments from first_argument on.
#define QUILLRUN_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))

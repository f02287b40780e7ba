// What the system's ODBC headers need included before them, on Windows: <sql.h> builds on the
// types of <windows.h>. The build puts this file's directory on the include path of Windows
// builds; src/base/posix/ holds the POSIX counterpart. Only db/odbc.h includes it.
//
// Every file that sees the ODBC types sees <windows.h> too, so it comes in its lean form and
// without its min and max macros, which would break std::min and std::max.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

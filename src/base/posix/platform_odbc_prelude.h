// What the system's ODBC headers need included before them, on POSIX systems: nothing, since
// unixODBC's <sql.h> brings its own types. The build puts this file's directory on the include
// path of POSIX builds; src/base/windows/ holds the Windows counterpart. Only db/odbc.h
// includes it.
#pragma once

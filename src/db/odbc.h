// The ODBC headers of the driver manager, included the way the system needs them: every file
// of src/ that uses ODBC's types or calls includes this header, never <sql.h> itself. What
// must come first on a system (<windows.h> on Windows) is the platform's
// platform_odbc_prelude.h, from src/base/posix/ or src/base/windows/ as the build chooses.
#pragma once

#include "platform_odbc_prelude.h"

#include <sql.h>
#include <sqlext.h>

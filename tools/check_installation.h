// The installation checks of quillrun-config check, made once the connection stands: the
// letter-case setting of the server or database, and every table and column the program's
// statements read or write, in KORPUSDB and in every client schema. Holds no state; the lines
// go to the report.
#pragma once

#include "db/connection.h"
#include "tools/check_report.h"

// The checks in the order they are printed; each adds to report.
void check_installation(Connection& conn, CheckReport& report);

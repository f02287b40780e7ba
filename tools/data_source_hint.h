// The hint under a connection that failed because the driver manager did not find the data
// source (SQL state IM002): the files in which it looked, as `odbcinst -j` reports them (or
// unixODBC's defaults when odbcinst is not installed), and the environment variables that move
// them. Holds no state.
#pragma once

#include <string>
#include <vector>

// The files of the driver manager's configuration; an empty one is not known.
struct OdbcFiles {
    std::string drivers;          // odbcinst.ini
    std::string system_sources;   // the system's odbc.ini
    std::string user_sources;     // the user's odbc.ini
    bool from_odbcinst = false;   // read from `odbcinst -j`, not the defaults
};

// The files named by the output of `odbcinst -j` ("DRIVERS............: /etc/odbcinst.ini",
// "SYSTEM DATA SOURCES: ...", "USER DATA SOURCES..: ..."); from_odbcinst is set.
OdbcFiles parse_odbcinst_output(const std::string& output);

// unixODBC's defaults as Debian builds it: the system files in ODBCSYSINI, else /etc; the
// user's file ODBCINI, else ~/.odbc.ini. Each variable may be nullptr (not set).
OdbcFiles default_odbc_files(const char* odbcsysini, const char* odbcini, const char* home);

// The lines of the hint, without their label: where data_source was looked for and its driver
// would be; and, when ODBCINI or ODBCSYSINI is set (not nullptr), a second line naming them.
std::vector<std::string> data_source_hint(const std::string& data_source, const OdbcFiles& files,
                                          const char* odbcini, const char* odbcsysini);

// data_source_hint for this process: runs `odbcinst -j` when it is found on PATH, else takes
// the defaults, and reads the environment.
std::vector<std::string> data_source_hint_here(const std::string& data_source);

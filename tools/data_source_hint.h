// The hint under a connection that failed because the driver manager did not find the data
// source (SQL state IM002). POSIX (unixODBC): the files in which it looked, as `odbcinst -j`
// reports them (or unixODBC's defaults when odbcinst is not installed), and the environment
// variables that move them. Windows: the lists of the ODBC Data Source Administrator in the
// registry, and whether the name is a data source of its 32-bit side, which a 64-bit program
// does not see. The texts are built here; data_source_hint_here, which reads what this machine
// has, comes from data_source_hint_posix.cpp or data_source_hint_windows.cpp, as the build
// chooses. Holds no state.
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

// Where the Windows driver manager keeps data sources, and in which of them a name was found.
struct RegisteredSources {
    std::string user_driver;     // the driver of a user data source of that name; empty: none
    std::string system_driver;   // the same among the system data sources (64-bit)
    std::string driver_32bit;    // the same among the 32-bit system data sources
};

// The lines of the hint on Windows, without their label: where the 64-bit ODBC Data Source
// Administrator keeps data_source and whether it is there; a name that only the 32-bit side
// has gets a line saying so, since quillrun, a 64-bit program, does not see those.
std::vector<std::string> registry_data_source_hint(const std::string& data_source, const RegisteredSources& found);

// The hint for this process: POSIX runs `odbcinst -j` when it is found on PATH, else takes the
// defaults, and reads the environment; Windows reads the registry.
std::vector<std::string> data_source_hint_here(const std::string& data_source);

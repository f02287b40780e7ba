// The hint under a connection whose data source the driver manager did not find: the files as
// `odbcinst -j` names them or unixODBC's defaults, and the variables that move them; on Windows
// the data-source lists of the ODBC Data Source Administrator.
#include "tools/data_source_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DataSourceHintTest, NamesTheFilesOdbcinstReportsAndTheVariablesSet) {
    // The output is given as odbcinst -j prints it, with dotted labels and a version line and a
    // SQLULEN line besides; only the three ini paths and the file data sources appear in the
    // parsed result.
    const OdbcFiles files = parse_odbcinst_output(
        "unixODBC 2.3.11\n"
        "DRIVERS............: /etc/odbcinst.ini\n"
        "SYSTEM DATA SOURCES: /etc/odbc.ini\n"
        "FILE DATA SOURCES..: /etc/ODBCDataSources\n"
        "USER DATA SOURCES..: /home/personnel/.odbc.ini\n"
        "SQLULEN Size.......: 8\n");
    // With neither ODBCINI nor ODBCSYSINI passed, the hint is one line: the user file first, then
    // the system file, then the drivers file, credited to odbcinst's report.
    EXPECT_EQ(data_source_hint("personnel", files, nullptr, nullptr),
              (std::vector<std::string>{"data source 'personnel' looked for in /home/personnel/.odbc.ini and "
                                        "/etc/odbc.ini, its driver in /etc/odbcinst.ini (as odbcinst -j reports)"}));
    // Passing ODBCINI adds a second line saying it is set in this environment, which a run started
    // by the scheduler need not share.
    EXPECT_EQ(data_source_hint("personnel", files, "/opt/odbc.ini", nullptr).at(1),
              "ODBCINI=/opt/odbc.ini is set here; a run that the scheduler starts has the variables of its own "
              "environment");
    // With both variables the second line names them joined by "and"; only its start is compared.
    EXPECT_EQ(data_source_hint("personnel", files, "/opt/odbc.ini", "/opt").at(1).rfind(
                  "ODBCINI=/opt/odbc.ini and ODBCSYSINI=/opt are set here", 0),
              0u);
}

// default_odbc_files derives the paths from ODBCSYSINI, ODBCINI and HOME. With none but
// HOME=/home/personnel, the user file is /home/personnel/.odbc.ini and the system files sit in
// /etc. With ODBCSYSINI=/srv/odbc and ODBCINI=/srv/odbc/odbc.ini, user and system file coincide,
// so that one path is named once. Without HOME only /etc/odbc.ini remains.
TEST(DataSourceHintTest, WithoutOdbcinstTheDefaultsAsTheVariablesMoveThem) {
    struct Case {
        const char* odbcsysini;
        const char* odbcini;
        const char* home;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, nullptr, "/home/personnel",
         "data source 'personnel' looked for in /home/personnel/.odbc.ini and /etc/odbc.ini, its driver in "
         "/etc/odbcinst.ini (unixODBC's defaults; odbcinst not found)"},
        // The same file as the user's and the system's is named once.
        {"/srv/odbc", "/srv/odbc/odbc.ini", nullptr,
         "data source 'personnel' looked for in /srv/odbc/odbc.ini, its driver in /srv/odbc/odbcinst.ini "
         "(unixODBC's defaults; odbcinst not found)"},
        {nullptr, nullptr, nullptr,
         "data source 'personnel' looked for in /etc/odbc.ini, its driver in /etc/odbcinst.ini (unixODBC's "
         "defaults; odbcinst not found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const OdbcFiles files = default_odbc_files(c.odbcsysini, c.odbcini, c.home);
        EXPECT_EQ(data_source_hint("personnel", files, c.odbcini, c.odbcsysini).at(0), c.line);
    }
}

// Windows: the lists of the 64-bit ODBC Data Source Administrator, and a name that only its
// 32-bit side knows, which a 64-bit program never sees.
TEST(DataSourceHintTest, OnWindowsTheAdministratorsListsAndA32BitSource) {
    // The three fields of RegisteredSources are read here as the driver of a user data source, of
    // a system data source and of a 32-bit data source, an empty string meaning the name is not
    // registered there.
    struct Case {
        RegisteredSources found;
        std::string first_line_end;
        bool names_32bit;
    };
    const Case cases[] = {
        {{}, "Administrator: not there", false},
        {{"", "", "MariaDB ODBC 3.1 Driver"}, "Administrator: not there", true},
        {{"MariaDB ODBC 3.1 Driver", "", ""},
         "Administrator: found as a user data source of driver 'MariaDB ODBC 3.1 Driver'; is the driver installed "
         "(64-bit) and are its settings right?",
         false},
        {{"", "SQL Server", "SQL Server"},
         "Administrator: found as a system data source of driver 'SQL Server'; is the driver installed (64-bit) and "
         "are its settings right?",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line_end);
        const std::vector<std::string> lines = registry_data_source_hint("personnel", c.found);
        // Two lines when no 32-bit driver is named, three when one is, the 32-bit line standing
        // between the first line and the last.
        ASSERT_EQ(lines.size(), c.names_32bit ? 3u : 2u);
        EXPECT_EQ(lines[0].rfind("data source 'personnel' looked for among the user data sources "
                                 "(HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI) and the system data sources "
                                 "(HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI) of the 64-bit ODBC Data Source ",
                                 0),
                  0u)
            << lines[0];
        // Only the tail of the first line varies: "Administrator: not there" when neither 64-bit
        // list has the name, else which list and driver found it.
        EXPECT_EQ(lines[0].substr(lines[0].size() - c.first_line_end.size()), c.first_line_end);
        if (c.names_32bit) {
            EXPECT_EQ(lines[1].rfind("'personnel' is a data source of the 32-bit ODBC Data Source Administrator "
                                     "(driver '" + c.found.driver_32bit + "'), which quillrun, a 64-bit program, "
                                     "does not see",
                                     0),
                      0u)
                << lines[1];
        }
        // In every case the last line is the reminder that a user data source is seen only by its
        // user.
        EXPECT_EQ(lines.back().rfind("a user data source is seen only by its user", 0), 0u) << lines.back();
    }
}

}  // namespace

// The hint under a connection whose data source the driver manager did not find: the files as
// `odbcinst -j` names them or unixODBC's defaults, and the variables that move them.
#include "tools/data_source_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DataSourceHintTest, NamesTheFilesOdbcinstReportsAndTheVariablesSet) {
    const OdbcFiles files = parse_odbcinst_output(
        "unixODBC 2.3.11\n"
        "DRIVERS............: /etc/odbcinst.ini\n"
        "SYSTEM DATA SOURCES: /etc/odbc.ini\n"
        "FILE DATA SOURCES..: /etc/ODBCDataSources\n"
        "USER DATA SOURCES..: /home/personnel/.odbc.ini\n"
        "SQLULEN Size.......: 8\n");
    EXPECT_EQ(data_source_hint("personnel", files, nullptr, nullptr),
              (std::vector<std::string>{"data source 'personnel' looked for in /home/personnel/.odbc.ini and "
                                        "/etc/odbc.ini, its driver in /etc/odbcinst.ini (as odbcinst -j reports)"}));
    EXPECT_EQ(data_source_hint("personnel", files, "/opt/odbc.ini", nullptr).at(1),
              "ODBCINI=/opt/odbc.ini is set here; a run that the scheduler starts has the variables of its own "
              "environment");
    EXPECT_EQ(data_source_hint("personnel", files, "/opt/odbc.ini", "/opt").at(1).rfind(
                  "ODBCINI=/opt/odbc.ini and ODBCSYSINI=/opt are set here", 0),
              0u);
}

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

}  // namespace

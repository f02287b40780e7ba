// The companion tool's hint where unixODBC looked for a data source it did not find.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/config_tool.h"

namespace {

// A data source the driver manager does not find (IM002): check names the files it looked in,
// as odbcinst -j reports them or, without odbcinst, unixODBC's defaults, and the variables set.
TEST_F(QuillrunConfigTest, AnUnknownDataSourceNamesWhereTheDriverManagerLooked) {
    set("LOGIN", "batch\n");
    set("DB_SYSTEM", "MYSQL\n");
    set("DATABASE", "nosuchdsn\n");
    const std::string sources = dir_ + "/odbc.ini";
    for (const char* path : {"", "/nonexistent"}) {
        SCOPED_TRACE(path);
        std::map<std::string, std::string> env = {{"ODBCSYSINI", dir_}, {"ODBCINI", sources}};
        if (*path != '\0') env["PATH"] = path;
        const ToolResult r = run({"check", config_}, "", env);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::string hint =
            "\nHint:           data source 'nosuchdsn' looked for in " + sources + ", its driver in " + dir_ +
            "/odbcinst.ini (" + (*path == '\0' ? "as odbcinst -j reports" : "unixODBC's defaults; odbcinst not found") +
            ")\n                ODBCINI=" + sources + " and ODBCSYSINI=" + dir_ + " are set here";
        EXPECT_NE(r.out.find("\nDriver:         [IM002] 0 " ), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(hint), std::string::npos) << r.out;
    }
}

}  // namespace

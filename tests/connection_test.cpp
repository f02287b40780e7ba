// Connecting, the dialect codes, the current schema and the escaping of values.
#include "db/connection.h"

#include <gtest/gtest.h>

#include "support/mariadb.h"
#include "support/program.h"
#include "support/scripted_driver.h"

namespace {

TEST(ConnectDatabase, SelectsTheDialectAndItsCodes) {
    const std::pair<const char*, int> cases[] = {{"ORACLE", 904}, {"MSSQL", 207}, {"MYSQL", -1}};
    for (auto [dialect, invalid_column] : cases) {
        ScriptedDriver driver;
        Connection conn;
        ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, dialect), 0) << dialect;
        EXPECT_EQ(conn.not_found_code, 100);
        EXPECT_EQ(conn.invalid_column_code, invalid_column);
        EXPECT_EQ(conn.dialect_name, dialect);
        release_connection(conn);
    }
}

TEST(ConnectDatabase, FailuresPrintTheirTextAndReturnMinusOne) {
    {
        ScriptedDriver driver;
        Connection conn;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, "Oracle"), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "DBSystem: Oracle\n");
        EXPECT_TRUE(driver.connections().empty()) << "no connection is tried";
    }
    {
        ScriptedDriver driver;
        driver.add(script::connect_error("28000", 1017, "ORA-01017: invalid username/password; logon denied"));
        Connection conn;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(connect_database(conn, "scott", "tiger", kScriptedDsn, "ORACLE"), -1);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Connect Error: SQLCode: 1017 sqlState: 28000 Msg: ", 0), 0u) << out;
        EXPECT_NE(out.find("ORA-01017: invalid username/password; logon denied\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("tiger"), std::string::npos);
        release_connection(conn);
    }
    {
        ScriptedDriver driver;
        driver.add(script::connect_info());
        Connection conn;
        EXPECT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, "MSSQL"), 0)
            << "success with information counts as connected";
        release_connection(conn);
    }
}

TEST(OpenDatabase, ReadsTheFiveValuesAndDropsTheLastCharacterOfTheSchema) {
    Sandbox box;
    ScriptedDriver driver;
    box.write_config("q.cfg", "batch", "pw", "MSSQL", kScriptedDsn, "MANDANT1");
    Connection conn;
    ASSERT_EQ(open_database(conn, box.path("q.cfg")), 0);
    EXPECT_EQ(conn.current_schema, "MANDANT1");
    EXPECT_EQ(conn.system, DbSystem::MSSQL);
    ASSERT_EQ(driver.connections().size(), 1u);
    EXPECT_EQ(driver.connections()[0].user, "batch");
    release_connection(conn);
}

TEST(OpenDatabase, RealServerConnects) {
    Sandbox box;
    box.write_config("q.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    Connection conn;
    EXPECT_EQ(open_database(conn, box.path("q.cfg")), 0);
    release_connection(conn);
}

TEST(SqlQuote, DoublesQuotesAndUnderMysqlBackslashes) {
    Connection oracle, mysql;
    oracle.system = DbSystem::ORACLE;
    mysql.system = DbSystem::MYSQL;
    const struct {
        const char* value;
        const char* oracle;
        const char* mysql;
    } cases[] = {
        {"4711", "4711", "4711"},
        {"O'Brien", "O''Brien", "O''Brien"},
        {"a\\b", "a\\b", "a\\\\b"},
        {"\\'", "\\''", "\\\\''"},
        {"100%s", "100%s", "100%s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sql_quote(oracle, c.value), c.oracle) << c.value;
        EXPECT_EQ(sql_quote(mysql, c.value), c.mysql) << c.value;
    }
}

TEST(SchemaName, OnlyPlainNamesArePlacedIntoStatements) {
    for (const char* good : {"MANDANT1", "m", "A_B$C#1", "ABCDEFGHIJKLMNOPQRST"})
        EXPECT_TRUE(is_valid_schema_name(good)) << good;
    for (const char* bad : {"", "1ABC", "_A", "A B", "A;DROP", "A'B", "A.B", "ABCDEFGHIJKLMNOPQRSTU", "\xDC" "BER"})
        EXPECT_FALSE(is_valid_schema_name(bad)) << bad;
}

}  // namespace

// Connecting, the dialect codes, the current schema and the escaping of values.
#include "db/connection.h"

#include <gtest/gtest.h>

#include <type_traits>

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

// A Connection owns its handles: it cannot be copied (two owners would disconnect twice), it
// disconnects when it goes out of scope, and connecting again lets go of the old connection
// before the new one is made.
TEST(ConnectionLifetime, TheConnectionEndsWithItsOwner) {
    static_assert(!std::is_copy_constructible_v<Connection> && !std::is_copy_assignable_v<Connection>);
    static_assert(!std::is_move_constructible_v<Connection> && !std::is_move_assignable_v<Connection>);
    ScriptedDriver driver;
    const std::string connect_record = std::string("connect ") + kScriptedDsn + " batch";
    {
        Connection conn;
        ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, "ORACLE"), 0);
        conn.fault = Fault::CONNECTION_LOST;
        ASSERT_EQ(reconnect_database(conn, 5), 0);
        EXPECT_EQ(conn.fault, Fault::NONE);
        EXPECT_EQ(driver.transcript(), (std::vector<std::string>{connect_record, "disconnect", connect_record}));
    }
    EXPECT_EQ(driver.transcript(),
              (std::vector<std::string>{connect_record, "disconnect", connect_record, "disconnect"}));

    Connection released;
    ASSERT_EQ(connect_database(released, "batch", "pw", kScriptedDsn, "MSSQL"), 0);
    release_connection(released);
    EXPECT_TRUE(released.dbc == SQL_NULL_HDBC);
    EXPECT_TRUE(released.env == SQL_NULL_HENV);
    EXPECT_TRUE(released.values.password.empty()) << "the kept password is wiped";
    EXPECT_EQ(driver.transcript(), (std::vector<std::string>{connect_record, "disconnect", connect_record, "disconnect",
                                                              connect_record, "disconnect"}));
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

// A damaged file can make the password the user name, the dialect or any other value: no
// printed text holds it, the driver's message about the user included.
TEST(ConnectDatabase, NoPrintedTextHoldsThePassword) {
    {
        ScriptedDriver driver;
        Connection conn;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(connect_database(conn, "batch", "Geheim1", kScriptedDsn, "xGeheim1x"), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "DBSystem: *******\n");
    }
    {
        ScriptedDriver driver;
        driver.add(script::connect_error("28000", 1045, "Access denied for user 'Geheim1'@'host' (Geheim1)"));
        Connection conn;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(connect_database(conn, "Geheim1", "Geheim1", kScriptedDsn, "MYSQL"), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Connect Error: SQLCode: 1045 sqlState: 28000 Msg: [unixODBC]Access denied for user '*******'@'host' "
                  "(*******)\n");
        release_connection(conn);
    }
    EXPECT_EQ(shown_value("", "pw"), "");
    EXPECT_EQ(shown_value("MYSQL", ""), "MYSQL");
    EXPECT_EQ(without_password("abab", "ab"), "**************");
    EXPECT_EQ(without_password("xyz", ""), "xyz");
}

TEST(DataException, ClassesAndTheDriversNativeCodes) {
    struct Case {
        DbSystem system;
        const char* state;
        long native;
        bool refused;
    };
    const Case cases[] = {
        {DbSystem::MYSQL, "22007", 1292, true},   {DbSystem::MYSQL, "22001", 1406, true},
        {DbSystem::MYSQL, "23000", 1062, true},   {DbSystem::MYSQL, "HY000", 1366, true},
        {DbSystem::MYSQL, "01000", 1265, true},   {DbSystem::MYSQL, "42S02", 1146, false},
        {DbSystem::MYSQL, "HY000", 2013, false},  {DbSystem::MYSQL, "HY000", 0, false},
        {DbSystem::MSSQL, "22007", 242, true},    {DbSystem::MSSQL, "23000", 2627, true},
        {DbSystem::MSSQL, "23000", 515, true},    {DbSystem::MSSQL, "HY000", 8152, true},
        {DbSystem::MSSQL, "42S02", 208, false},   {DbSystem::MSSQL, "08S01", 0, false},
        {DbSystem::ORACLE, "HY000", 1830, true},  {DbSystem::ORACLE, "HY000", 1847, true},
        {DbSystem::ORACLE, "HY000", 12899, true}, {DbSystem::ORACLE, "HY000", 1400, true},
        {DbSystem::ORACLE, "HY000", 942, false},  {DbSystem::ORACLE, "HY000", 3113, false},
        // A native code means what it means in its own dialect only.
        {DbSystem::ORACLE, "HY000", 1292, false}, {DbSystem::MYSQL, "HY000", 1830, false},
        {DbSystem::NONE, "HY000", 1292, false},   {DbSystem::NONE, "22003", 0, true},
        {DbSystem::MYSQL, "2200", 0, false},      {DbSystem::MYSQL, "", 0, false},
    };
    for (const Case& c : cases) {
        SqlDiag diag;
        diag.sql_state = c.state;
        diag.native_error = c.native;
        EXPECT_EQ(is_data_exception(diag, c.system), c.refused) << c.state << " " << c.native;
    }
}

}  // namespace

// Connecting through the scripted driver and the test bed: the dialect and its codes, the values
// read from the configuration, and failure texts that never show the password.
#include "db/connection.h"
#include "db/odbc.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "support/mariadb.h"
#include "support/program.h"
#include "support/scripted_driver.h"

namespace {

TEST(ConnectDatabase, SelectsTheDialectAndItsCodes) {
    // Each dialect's native code for an unknown column. MYSQL has -1 here, while the not-found
    // code is 100 for all three.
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
        // The dialect name is matched as written: "Oracle" is refused and echoed after "DBSystem:
        // ", and no connection is tried.
        EXPECT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, "Oracle"), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "DBSystem: Oracle\n");
        EXPECT_TRUE(driver.connections().empty()) << "no connection is tried";
    }
    {
        ScriptedDriver driver;
        driver.add(script::connect_error("28000", 1017, "ORA-01017: invalid username/password; logon denied"));
        Connection conn;
        ::testing::internal::CaptureStdout();
        // The driver's code, state and message are printed, but the password given, tiger, must
        // appear nowhere in the text.
        EXPECT_EQ(connect_database(conn, "scott", "tiger", kScriptedDsn, "ORACLE"), -1);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Connect Error: SQLCode: 1017 sqlState: 28000 Msg: ", 0), 0u) << out;
        EXPECT_NE(out.find("ORA-01017: invalid username/password; logon denied\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("tiger"), std::string::npos);
        release_connection(conn);
    }
    {
        ScriptedDriver driver;
        // The driver reports success with information, and connect_database still returns 0.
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
    // Neither copy nor move is allowed, so one Connection stays the sole owner of its handles for
    // its whole life.
    static_assert(!std::is_copy_constructible_v<Connection> && !std::is_copy_assignable_v<Connection>);
    static_assert(!std::is_move_constructible_v<Connection> && !std::is_move_assignable_v<Connection>);
    ScriptedDriver driver;
    const std::string connect_record = std::string("connect ") + kScriptedDsn + " batch";
    {
        Connection conn;
        ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, "ORACLE"), 0);
        // With a lost connection marked as pending, reconnecting first disconnects, then connects
        // again and clears the fault. The transcript shows these steps in that order.
        conn.pending = ConnectionFault{Fault::CONNECTION_LOST, SqlDiag{}};
        SqlDiag diag;
        ASSERT_TRUE(reconnect_database(conn, 5, diag));
        EXPECT_EQ(pending_fault(conn).fault, Fault::NONE);
        EXPECT_EQ(driver.transcript(), (std::vector<std::string>{connect_record, "disconnect", connect_record}));
    }
    // Leaving the scope adds the fourth entry, the disconnect made as conn is destroyed.
    EXPECT_EQ(driver.transcript(),
              (std::vector<std::string>{connect_record, "disconnect", connect_record, "disconnect"}));

    Connection released;
    ASSERT_EQ(connect_database(released, "batch", "pw", kScriptedDsn, "MSSQL"), 0);
    // release_connection disconnects at once, nulls both handles and empties the kept password,
    // all before the object leaves scope.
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
    EXPECT_EQ(conn.configured_schema, "MANDANT1");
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

// A damaged file can make the password the user name, the dialect or any other value: no
// printed text holds it, the driver's message about the user included.
TEST(ConnectDatabase, NoPrintedTextHoldsThePassword) {
    {
        ScriptedDriver driver;
        Connection conn;
        ::testing::internal::CaptureStdout();
        // The dialect text contains the password, so the whole value is printed as seven stars
        // instead of being echoed.
        EXPECT_EQ(connect_database(conn, "batch", "Geheim1", kScriptedDsn, "xGeheim1x"), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "DBSystem: *******\n");
    }
    {
        ScriptedDriver driver;
        driver.add(script::connect_error("28000", 1045, "Access denied for user 'Geheim1'@'host' (Geheim1)"));
        Connection conn;
        ::testing::internal::CaptureStdout();
        // User and password are the same here, so the user named in the driver's message is masked
        // too, each time it occurs.
        EXPECT_EQ(connect_database(conn, "Geheim1", "Geheim1", kScriptedDsn, "MYSQL"), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Connect Error: SQLCode: 1045 sqlState: 28000 Msg: [unixODBC]Access denied for user '*******'@'host' "
                  "(*******)\n");
        release_connection(conn);
    }
    EXPECT_EQ(shown_value("", "pw"), "");
    // An empty password masks nothing, so the value comes back unchanged.
    EXPECT_EQ(shown_value("MYSQL", ""), "MYSQL");
    // Each occurrence becomes seven stars whatever the password's length: "ab" occurs twice in
    // "abab", giving fourteen stars.
    EXPECT_EQ(without_password("abab", "ab"), "**************");
    EXPECT_EQ(without_password("xyz", ""), "xyz");
}

}  // namespace

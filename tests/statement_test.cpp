// The statement pattern through the real driver manager: result codes, the columns read, the
// variants and the fallback pair. Most cases run on the scripted driver (ORACLE), the
// driver quirks on the real MariaDB driver. A query failing without a diagnostic, and the
// lookups that read its row.
#include "db/statement.h"

#include <gtest/gtest.h>

#include "bookings/badge_resolution.h"
#include "run/dispatcher.h"
#include "support/db_result.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"

namespace {

struct ScriptedStatementTest : ::testing::Test {
    ScriptedDriver driver;
    Connection conn;

    void connect(const char* dialect = "ORACLE") {
        ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, dialect), 0);
    }
    void TearDown() override { release_connection(conn); }
};

TEST_F(ScriptedStatementTest, QueryDeliversTheFirstRowCutToItsRoom) {
    driver.add(script::when("FROM T", script::rows({{"12", "abcdefghij", kScriptedNull, "70000"},
                                                    {"13", "second", "x", "1"}})));
    connect();
    std::vector<ColumnValue> row;
    DbResult result = execute_query(conn, "SELECT a, b, c, d FROM T",
                                    {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 6}, {ColumnType::TEXT, 9},
                                     {ColumnType::LONG, 4}},
                                    row);
    ASSERT_EQ(result, kRow);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0].number, 12);
    EXPECT_EQ(row[1].text, "abcde") << "a text arrives cut to its room less one";
    EXPECT_TRUE(row[2].is_null);
    EXPECT_EQ(row[3].number, 70000);
    EXPECT_EQ(conn.sql_text, "SELECT a, b, c, d FROM T");
}

TEST_F(ScriptedStatementTest, ResultCodesOfQueriesAndWrites) {
    driver.add(script::when("FROM EMPTY", script::no_row()));
    driver.add(script::when("FROM BROKEN", script::fetch_error("HY000", 1002, "ORA-01002: fetch out of sequence")));
    driver.add(script::when("FROM MISSING", script::error("42S02", 942, "ORA-00942: table or view does not exist")));
    driver.add(script::when("INSERT DUP", script::error("23000", 2627, "duplicate key")));
    driver.add(script::when("INSERT ZERO", script::error("HY000", 0, "no code")));
    driver.add(script::when("INSERT NODIAG", script::error_without_diag()));
    driver.add(script::when("UPDATE NOTHING", script::no_data()));
    connect();

    std::vector<ColumnValue> row;
    const std::vector<ColumnShape> one_text = {{ColumnType::TEXT, 9}};
    EXPECT_EQ(execute_query(conn, "SELECT x FROM EMPTY", one_text, row), kNoRow);
    EXPECT_TRUE(row.empty());
    EXPECT_EQ(execute_query(conn, "SELECT x FROM BROKEN", one_text, row), failed(-1));
    QueryOptions careful;
    careful.careful_fetch = true;
    EXPECT_EQ(execute_query(conn, "SELECT x FROM BROKEN", one_text, row, careful), failed(1002));
    const DbResult missing = execute_query(conn, "SELECT x FROM MISSING", one_text, row);
    EXPECT_EQ(missing, failed(942));
    EXPECT_EQ(missing.diag.sql_state, "42S02");
    EXPECT_EQ(missing.diag.message, "ORA-00942: table or view does not exist");

    WriteOptions strict;
    strict.fail_without_native = true;
    EXPECT_EQ(execute_write(conn, "INSERT DUP"), failed(2627));
    EXPECT_EQ(execute_write(conn, "INSERT ZERO"), kDone) << "the plain pattern cannot tell it from success";
    EXPECT_EQ(execute_write(conn, "INSERT NODIAG"), kDone);
    EXPECT_EQ(execute_write(conn, "INSERT ZERO", strict), failed(-1));
    EXPECT_EQ(execute_write(conn, "INSERT NODIAG", strict), failed(-1));
    EXPECT_EQ(execute_write(conn, "UPDATE NOTHING"), kDone);
}

TEST_F(ScriptedStatementTest, NothingIsSentWithoutAHandleOrWhenTheTextIsTooLong) {
    driver.add(script::alloc_fail(1));
    connect();
    std::vector<ColumnValue> row;
    EXPECT_EQ(execute_query(conn, "SELECT 1 FROM DUAL", {{ColumnType::SHORT, 2}}, row), failed(-1));
    EXPECT_EQ(execute_write(conn, "UPDATE T SET A = 1"), kDone) << "only one allocation was scripted to fail";

    const std::string longest = "UPDATE T SET A = '" + std::string(kMaxStatementLength - 19, 'x') + "'";
    ASSERT_EQ(longest.size(), kMaxStatementLength);
    EXPECT_EQ(execute_write(conn, longest), kDone);
    EXPECT_EQ(execute_write(conn, longest + " "), failed(-1));
    EXPECT_EQ(driver.statements(), (std::vector<std::string>{"UPDATE T SET A = 1", longest}));
}

TEST_F(ScriptedStatementTest, EchoOfTheFailedText) {
    driver.add(script::when("INSERT", script::error("23000", 1, "unique constraint")));
    connect();
    WriteOptions echo;
    echo.echo_failed_text = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(execute_write(conn, "INSERT INTO T VALUES (1)", echo), failed(1));
    EXPECT_EQ(execute_write(conn, "UPDATE T SET A = 1", echo), kDone);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SQL: INSERT INTO T VALUES (1)\n");
}

// The pair of forms of a write, with and without an optional column, per dialect.
TEST_F(ScriptedStatementTest, FallbackPairSwitchesOffOnceForTheMissingColumn) {
    struct Case {
        const char* dialect;
        std::string answer;   // the first form's failure
        bool falls_back;
        DbResult result;
    };
    const Case cases[] = {
        {"ORACLE", script::error("42S22", 904, "ORA-00904: invalid identifier"), true, kDone},
        {"MSSQL", script::error("42S22", 207, "Invalid column name 'BchZpk'"), true, kDone},
        {"MYSQL", script::error_without_diag(), true, kDone},
        {"MYSQL", script::error("42S22", 1054, "Unknown column 'BchZpk'"), false, failed(1054)},
        {"ORACLE", script::error("23000", 1, "unique constraint"), false, failed(1)},
    };
    for (const Case& c : cases) {
        ScriptedDriver fresh;
        fresh.add(script::when("WITH COLUMN", c.answer));
        Connection dialect_conn;
        ASSERT_EQ(connect_database(dialect_conn, "batch", "pw", kScriptedDsn, c.dialect), 0);
        bool use_column = true;
        auto with = [] { return std::string("INSERT WITH COLUMN"); };
        auto without = [] { return std::string("INSERT WITHOUT"); };
        EXPECT_EQ(execute_fallback_pair(dialect_conn, use_column, with, without), c.result) << c.dialect;
        EXPECT_EQ(use_column, !c.falls_back) << c.dialect;
        execute_fallback_pair(dialect_conn, use_column, with, without);
        std::vector<std::string> expected = c.falls_back
            ? std::vector<std::string>{"INSERT WITH COLUMN", "INSERT WITHOUT", "INSERT WITHOUT"}
            : std::vector<std::string>{"INSERT WITH COLUMN", "INSERT WITH COLUMN"};
        EXPECT_EQ(fresh.statements(), expected) << c.dialect << " " << c.answer;
        release_connection(dialect_conn);
    }
}

// Under MYSQL a missing column shows as a failure without a native code, and so may a lost
// connection (08S01 with code 0). The lost connection must not switch the column off: every later
// booking of the run would then be written without it.
TEST_F(ScriptedStatementTest, FallbackPairKeepsTheColumnWhenTheConnectionIsLost) {
    ScriptedDriver fresh;
    fresh.add(script::when("WITH COLUMN", script::lose("08S01", 0, "link down")));
    Connection dialect_conn;
    ASSERT_EQ(connect_database(dialect_conn, "batch", "pw", kScriptedDsn, "MYSQL"), 0);
    bool use_column = true;
    const DbResult lost = execute_fallback_pair(
        dialect_conn, use_column, [] { return std::string("INSERT WITH COLUMN"); },
        [] { return std::string("INSERT WITHOUT"); });
    EXPECT_EQ(lost, failed(-1));
    EXPECT_EQ(lost.fault, Fault::CONNECTION_LOST);
    EXPECT_TRUE(use_column);
    EXPECT_EQ(fresh.statements(), std::vector<std::string>{"INSERT WITH COLUMN"});
    release_connection(dialect_conn);
}

// The MariaDB driver fills the whole room of a cut text without a terminator, and delivers
// the minimum of no rows as one row holding NULL.
TEST(MariadbStatement, DriverQuirksAreAbsorbed) {
    Connection conn;
    ASSERT_EQ(connect_database(conn, kTestbedUser, kTestbedPassword, kTestbedDsn, "MYSQL"), 0);
    std::vector<ColumnValue> row;
    ASSERT_EQ(execute_query(conn, "SELECT 'abcdefghij', 'abc'", {{ColumnType::TEXT, 6}, {ColumnType::TEXT, 6}}, row),
              kRow);
    EXPECT_EQ(row[0].text, "abcde");
    EXPECT_EQ(row[1].text, "abc");
    ASSERT_EQ(execute_query(conn, "SELECT MIN(1) FROM DUAL WHERE 1 = 0", {{ColumnType::TEXT, 9}}, row), kRow);
    EXPECT_TRUE(row[0].is_null);
    EXPECT_EQ(execute_query(conn, "SELECT 1 FROM DUAL WHERE 1 = 0", {{ColumnType::SHORT, 2}}, row), kNoRow);
    EXPECT_EQ(execute_write(conn, "UPDATE KORPUSDB.KPS500JOB SET JOBPRM = '0' WHERE 1 = 0"), kDone);
    EXPECT_EQ(execute_write(conn, "SELECT * FROM KORPUSDB.NO_SUCH_TABLE"), failed(1146));
    release_connection(conn);
}

// A query whose execution fails without a diagnostic record, or with native code 0, reads as
// result 0 like a delivered row for the handlers' lookups, which ask for it (kLookup): every
// caller then reads the row's columns, so the row must be there, holding NULL in each column,
// and the callers keep the values they preset. Found by fuzz_dispatcher (the module-version
// query read past an empty row); the input is
// fuzz/corpus/dispatcher/crash_query_failure_without_diagnostic. Every other query (the counts
// that settle a commit of unknown outcome among them) takes such a failure for what it is, and
// so does a lookup whose failure lost the connection.
struct QueryFailureWithoutDiagnostic : ::testing::Test {
    ScriptedDriver driver;
    Connection conn;

    void connect(const char* dialect) {
        ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, dialect), 0);
    }
    void TearDown() override { release_connection(conn); }
};

TEST_F(QueryFailureWithoutDiagnostic, DeliversOneNullColumnPerBoundColumn) {
    driver.add(script::when("FROM NODIAG", script::error_without_diag()));
    driver.add(script::when("FROM ZERO", script::error("HY000", 0, "no code")));
    connect("MSSQL");
    const std::vector<ColumnShape> columns = {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 9}, {ColumnType::LONG, 4}};
    for (const char* text : {"SELECT a, b, c FROM NODIAG", "SELECT a, b, c FROM ZERO"}) {
        std::vector<ColumnValue> row;
        ASSERT_EQ(execute_query(conn, text, columns, row, kLookup), kRow) << text;
        ASSERT_EQ(row.size(), columns.size()) << text;
        for (const ColumnValue& value : row) EXPECT_TRUE(value.is_null) << text;
        EXPECT_EQ(execute_query(conn, text, columns, row), failed(-1)) << text << ": not a lookup";
        EXPECT_TRUE(row.empty()) << text;
    }
    long count = 7;
    EXPECT_EQ(execute_count(conn, "SELECT COUNT(*) FROM ZERO", count), failed(-1));
    EXPECT_EQ(count, 7) << "a failed count delivers no number";
}

TEST_F(QueryFailureWithoutDiagnostic, ALostConnectionIsAFailureEvenForALookup) {
    driver.add(script::when("FROM GONE", script::lose("08S01", 0, "link down")));
    connect("MYSQL");
    std::vector<ColumnValue> row;
    const DbResult lost = execute_query(conn, "SELECT a FROM GONE", {{ColumnType::SHORT, 2}}, row, kLookup);
    EXPECT_EQ(lost, failed(-1));
    EXPECT_EQ(lost.fault, Fault::CONNECTION_LOST);
    EXPECT_EQ(lost.diag.sql_state, "08S01");
    EXPECT_EQ(pending_fault(conn).fault, Fault::CONNECTION_LOST);
    const DbResult refused = execute_write(conn, "INSERT ANYTHING");
    EXPECT_EQ(refused, failed(-1)) << "nothing is sent while the loss is pending";
    EXPECT_EQ(refused.fault, Fault::CONNECTION_LOST);
}

TEST_F(QueryFailureWithoutDiagnostic, LookupsKeepTheirPresetValues) {
    driver.add(script::when("KPS110LIZ", script::error_without_diag()));
    driver.add(script::when("KPS301ASW", script::error("HY000", 0, "no code")));
    connect("ORACLE");

    std::string version = "05.89";
    EXPECT_EQ(read_module_version(conn, "4718-205", version), kRow);
    EXPECT_EQ(version, "") << "a NULL version is the empty text";

    TimeBookingRecord record;
    record.personnel_number = "00004711";
    record.schema = "MANDANT1";
    LookupCache lookups;
    EXPECT_EQ(resolve_badge(conn, lookups, "1001", "20240115", record), kRow);
    EXPECT_EQ(record.personnel_number, "00004711");
    EXPECT_EQ(record.schema, "MANDANT1");
}

// A column beyond those the query selects fails the query with 07009, rather than delivering a
// row whose value never arrived; the driver is not asked for it (MariaDB's driver reads such a
// column out of bounds).
TEST(MariadbStatement, ColumnBeyondTheSelectedOnesFailsTheQuery) {
    Connection conn;
    ASSERT_EQ(connect_database(conn, kTestbedUser, kTestbedPassword, kTestbedDsn, "MYSQL"), 0);
    std::vector<ColumnValue> row;
    const std::vector<ColumnShape> two = {{ColumnType::LONG, 4}, {ColumnType::LONG, 4}};
    const DbResult unbound = execute_query(conn, "SELECT 7 FROM DUAL", two, row);
    EXPECT_EQ(unbound, failed(-1));
    EXPECT_TRUE(row.empty());
    EXPECT_EQ(unbound.diag.sql_state, "07009") << unbound.diag.message;
    EXPECT_EQ(unbound.fault, Fault::NONE) << "the connection stands";
    EXPECT_EQ(pending_fault(conn).fault, Fault::NONE);
    QueryOptions careful;
    careful.careful_fetch = true;
    EXPECT_EQ(execute_query(conn, "SELECT 7 FROM DUAL", two, row, careful), failed(-1))
        << "no native code: still a failure";
    EXPECT_EQ(execute_query(conn, "SELECT 7, 8 FROM DUAL", two, row), kRow);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[1].number, 8);
}

}  // namespace

// A query whose execution fails without a diagnostic record, or with native code 0, reads as
// result 0 like a delivered row. Every caller then reads the row's columns, so the row must
// be there, holding NULL in each column, and the callers keep the values they preset. Found
// by fuzz_dispatcher (the module-version query read past an empty row); the input is
// fuzz/corpus/dispatcher/crash_query_failure_without_diagnostic.
#include <gtest/gtest.h>

#include "bookings/badge_resolution.h"
#include "db/statement.h"
#include "run/dispatcher.h"
#include "support/scripted_driver.h"

namespace {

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
    const std::vector<ColumnSpec> columns = {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 9}, {ColumnType::LONG, 4}};
    for (const char* text : {"SELECT a, b, c FROM NODIAG", "SELECT a, b, c FROM ZERO"}) {
        std::vector<ColumnValue> row;
        ASSERT_EQ(execute_query(conn, text, columns, row), 0) << text;
        ASSERT_EQ(row.size(), columns.size()) << text;
        for (const ColumnValue& value : row) EXPECT_TRUE(value.is_null) << text;
    }
}

TEST_F(QueryFailureWithoutDiagnostic, LookupsKeepTheirPresetValues) {
    driver.add(script::when("KPS110LIZ", script::error_without_diag()));
    driver.add(script::when("KPS301ASW", script::error("HY000", 0, "no code")));
    connect("ORACLE");

    std::string version = "05.89";
    EXPECT_EQ(read_module_version(conn, "4718-205", version), 0);
    EXPECT_EQ(version, "") << "a NULL version is the empty text";

    TimeBookingRecord record;
    record.personnel_number = "00004711";
    record.schema = "MANDANT1";
    std::string name = "Meier";
    EXPECT_EQ(resolve_badge(conn, "1001", "20240115", record, name), 0);
    EXPECT_EQ(record.personnel_number, "00004711");
    EXPECT_EQ(record.schema, "MANDANT1");
    EXPECT_EQ(name, "Meier");
}

}  // namespace

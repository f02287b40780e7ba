// The connection's pure rules: the escaping of values, the schema names that are placed into
// statements, and which diagnostics are values the database refuses. No driver is loaded.
#include "db/connection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

// Values are looked through eight bytes at a time for a character to double: one at every place
// of values of every length up to three words, among bytes of every kind (Windows-1252 letters,
// NUL), is doubled, and none other.
TEST(SqlQuote, FindsTheCharacterToDoubleWhereverItIs) {
    Connection oracle, mysql;
    oracle.system = DbSystem::ORACLE;
    mysql.system = DbSystem::MYSQL;
    for (size_t length = 1; length <= 24; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i) plain += static_cast<char>("a\xFC\xDF&\0\x7F\x80\xFF"[i % 8]);
        EXPECT_EQ(sql_quote(mysql, plain), plain) << length;
        for (size_t at = 0; at < length; ++at) {
            for (char doubled : {'\'', '\\'}) {
                std::string value = plain;
                value[at] = doubled;
                std::string expected = value;
                expected.insert(at, 1, doubled);
                EXPECT_EQ(sql_quote(mysql, value), expected) << length << " " << at;
                EXPECT_EQ(sql_quote(oracle, value), doubled == '\'' ? expected : value) << length << " " << at;
            }
        }
    }
}

TEST(SchemaName, OnlyPlainNamesArePlacedIntoStatements) {
    for (const char* good : {"MANDANT1", "m", "A_B$C#1", "ABCDEFGHIJKLMNOPQRST"})
        EXPECT_TRUE(is_valid_schema_name(good)) << good;
    for (const char* bad : {"", "1ABC", "_A", "A B", "A;DROP", "A'B", "A.B", "ABCDEFGHIJKLMNOPQRSTU", "\xDC" "BER"})
        EXPECT_FALSE(is_valid_schema_name(bad)) << bad;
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

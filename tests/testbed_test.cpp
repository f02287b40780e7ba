// The test bed itself: the private server answers through the helper, the DDL lays out the
// tables under the names the statements use, and the program's road to the server, ODBC through
// the driver manager and the data source quillrun_mysql, carries Windows-1252 bytes unchanged.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "support/mariadb.h"

namespace {

SQLCHAR* sql_text(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// The first diagnostic record of a handle, for failure messages.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(message);
}

TEST(Testbed, ServerAnswersAndResultRowsArriveUnchanged) {
    EXPECT_EQ(query("SELECT 1 + 1;"), (SqlRows{{"2"}}));
    // Tabs, line feeds, backslashes and Windows-1252 letters inside a column, an empty text, a
    // NULL, and a statement without a result between two with one.
    SqlRows rows = query(
        "SELECT CONCAT('a', CHAR(9), 'b'), CONCAT('c', CHAR(10), 'd'), 'e\\\\f', '', NULL, "
        "_latin1 X'DC42455247414245';"
        "DO 0;"
        "SELECT 'second';");
    EXPECT_EQ(rows, (SqlRows{{"a\tb", "c\nd", "e\\f", "", kSqlNull, "\xDC" "BERGABE"}, {"second"}}));

    std::string error;
    EXPECT_FALSE(run_sql("SELECT * FROM no_such_schema.no_such_table;", nullptr, &error));
    EXPECT_NE(error.find("no_such_schema"), std::string::npos) << error;
}

TEST(Testbed, TablesAnswerToEveryLetterCaseOfTheirNames) {
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    EXPECT_EQ(query("INSERT INTO KorpusDb.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK01');"
                    "SELECT ZlsZko FROM KORPUSDB.KPS401ZLS;"
                    "SELECT COUNT(*) FROM korpusdb.kps401zls;"
                    "SELECT COUNT(*) FROM Mandant1.KPS321BCH;"
                    "SELECT COUNT(*) FROM MANDANT1.Kps321Bch;"),
              (SqlRows{{"ZK01"}, {"1"}, {"0"}, {"0"}}));
}

TEST(Testbed, ClientSchemaWithAndWithoutZpkColumn) {
    const char* zpk_columns =
        "SELECT COUNT(*) FROM information_schema.columns "
        "WHERE table_schema = 'mandant1' AND table_name = 'kps321bch' AND column_name = 'BchZpk';";
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    EXPECT_EQ(query(zpk_columns), (SqlRows{{"1"}}));
    ASSERT_TRUE(create_client_schema("MANDANT1", true));
    EXPECT_EQ(query(zpk_columns), (SqlRows{{"0"}}));
    // Recreating the schema brings the column back.
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    EXPECT_EQ(query(zpk_columns), (SqlRows{{"1"}}));
}

TEST(Testbed, OdbcDataSourceReachesTheServerWithWindows1252Bytes) {
    ASSERT_TRUE(reset_korpusdb());
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    SQLRETURN rc = SQLConnect(dbc, sql_text(kTestbedDsn), SQL_NTS, sql_text(kTestbedUser), SQL_NTS,
                              sql_text(kTestbedPassword), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_DBC, dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));

    // Written through ODBC, read back through the client: the bytes are the same.
    rc = SQLExecDirect(stmt,
                       sql_text("INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) "
                                "VALUES ('Pf\xF6rtner', 3, 'ZK\xC4')"),
                       SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(query("SELECT HEX(ZlsTrm), HEX(ZlsZko) FROM KORPUSDB.Kps401Zls;"),
              (SqlRows{{"5066F672746E6572", "5A4BC4"}}));

    // Written through the client, read back through ODBC.
    query("INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T02', 1, _latin1 X'DC31');");
    SQLFreeStmt(stmt, SQL_CLOSE);
    rc = SQLExecDirect(stmt, sql_text("SELECT ZlsZko FROM KorpusDb.Kps401Zls WHERE ZlsTrm = 'T02'"), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_STMT, stmt);
    char area[6] = {0};
    SQLLEN length = 0;
    SQLBindCol(stmt, 1, SQL_C_CHAR, area, sizeof area, &length);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diagnostics(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(std::string(area), "\xDC" "1");

    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

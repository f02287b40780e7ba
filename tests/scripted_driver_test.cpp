// The scripted driver as the program meets it: loaded by the real unixODBC driver manager
// from an odbcinst.ini entry, every call made through the manager.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/scripted_driver.h"

namespace {

// The first diagnostic record of a handle, as SQLGetDiagRec gives it.
struct Diag {
    SQLRETURN rc = SQL_ERROR;   // of SQLGetDiagRec: SQL_NO_DATA when there is no record
    std::string sql_state;
    SQLINTEGER native_error = 0;
    std::string message;
};

SQLCHAR* sql_text(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

Diag first_diag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1000] = {};
    Diag d;
    SQLSMALLINT length = 0;
    d.rc = SQLGetDiagRec(type, handle, 1, state, &d.native_error, message, sizeof message, &length);
    d.sql_state = reinterpret_cast<char*>(state);
    d.message = reinterpret_cast<char*>(message);
    return d;
}

// A driver script, an ODBC configuration naming the scripted driver, and one environment
// and connection handle through the driver manager. The ODBC variables are put back after
// the test, so the test bed's configuration holds for the tests that follow.
class ScriptedDriverTest : public ::testing::Test {
protected:
    ScriptedDriver driver;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    std::vector<SQLHSTMT> statements;

    void SetUp() override {
        save("ODBCSYSINI", saved_sysini);
        save("ODBCINI", saved_ini);
        std::ofstream(driver.directory + "/odbcinst.ini")
            << "[QuillrunScripted]\nDriver=" << QUILLRUN_SCRIPTED_DRIVER << "\n";
        std::ofstream(driver.directory + "/odbc.ini") << "[" << kScriptedDsn << "]\nDriver=QuillrunScripted\n";
        setenv("ODBCSYSINI", driver.directory.c_str(), 1);
        setenv("ODBCINI", (driver.directory + "/odbc.ini").c_str(), 1);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }

    void TearDown() override {
        for (SQLHSTMT s : statements) SQLFreeHandle(SQL_HANDLE_STMT, s);
        if (dbc != SQL_NULL_HDBC) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
        restore("ODBCSYSINI", saved_sysini);
        restore("ODBCINI", saved_ini);
    }

    SQLRETURN connect(const char* user = "hr_batch", const char* password = "s3cret-pw") {
        return SQLConnect(dbc, sql_text(kScriptedDsn), SQL_NTS, sql_text(user), SQL_NTS, sql_text(password), SQL_NTS);
    }

    // Allocates a statement handle (freed after the test) and executes text on it.
    // Returns what SQLExecDirect returned; stmt receives the handle.
    SQLRETURN exec(const std::string& text, SQLHSTMT& stmt) {
        stmt = SQL_NULL_HSTMT;
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        if (rc != SQL_SUCCESS) {
            ADD_FAILURE() << "SQLAllocHandle(STMT) returned " << rc;
            return rc;
        }
        statements.push_back(stmt);
        return SQLExecDirect(stmt, sql_text(text.c_str()), SQL_NTS);
    }
    SQLRETURN exec(const std::string& text) {
        SQLHSTMT stmt;
        return exec(text, stmt);
    }

private:
    std::optional<std::string> saved_sysini, saved_ini;

    static void save(const char* name, std::optional<std::string>& value) {
        const char* v = getenv(name);
        if (v != nullptr) value = v;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
};

TEST_F(ScriptedDriverTest, RecordsConnectionAndStatementsInOrderExactlyAsSent) {
    ASSERT_EQ(connect(), SQL_SUCCESS);
    const std::vector<std::string> sent = {
        "SELECT AswPnr FROM KPS301ASW WHERE AswAsn = '0815'",
        "UPDATE Kps327Tag\n  SET TagPri = 3\tWHERE x = 'a\\b'",
        "INSERT INTO KPS321BCH VALUES ('\xDC" "bergabe', '08:00:00')",
    };
    for (const std::string& text : sent) exec(text);

    EXPECT_EQ(driver.statements(), sent);
    std::vector<ConnectRecord> attempts = driver.connections();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].data_source, kScriptedDsn);
    EXPECT_EQ(attempts[0].user, "hr_batch");
    std::ifstream record(driver.log_path);
    std::string all((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("s3cret-pw"), std::string::npos);
}

// Bound columns: a NULL leaves the buffer as it was, a text longer than its room is cut and
// the fetch says so, a column beyond the row behaves like NULL, numbers are converted.
TEST_F(ScriptedDriverTest, DeliversRowsWithNullAndCutTextThenNoData) {
    driver.add(script::when("FROM KPS301ASW", script::rows({{"4711", kScriptedNull, "Meier, Anna Maria"},
                                                            {"0815", "-5", "a\"|b"}})));
    ASSERT_EQ(connect(), SQL_SUCCESS);
    SQLHSTMT stmt;
    ASSERT_EQ(exec("SELECT AswPnr, FcdTyp, AswNam FROM KPS301ASW", stmt), SQL_SUCCESS);
    SQLCHAR badge[9] = {};
    SQLSMALLINT type = 77;
    SQLCHAR name[6] = {};
    SQLINTEGER beyond = 42;
    SQLLEN badge_ind = 0, type_ind = 0, name_ind = 0, beyond_ind = 0;
    SQLBindCol(stmt, 1, SQL_C_CHAR, badge, sizeof badge, &badge_ind);
    SQLBindCol(stmt, 2, SQL_C_SHORT, &type, sizeof type, &type_ind);
    SQLBindCol(stmt, 3, SQL_C_CHAR, name, sizeof name, &name_ind);
    SQLBindCol(stmt, 4, SQL_C_LONG, &beyond, sizeof beyond, &beyond_ind);

    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(badge), "4711");
    EXPECT_EQ(type, 77);
    EXPECT_EQ(type_ind, SQL_NULL_DATA);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "Meier");
    EXPECT_EQ(name_ind, 17);
    EXPECT_EQ(beyond, 42);
    EXPECT_EQ(beyond_ind, SQL_NULL_DATA);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sql_state, "01004");

    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(badge), "0815");
    EXPECT_EQ(type, -5);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "a\"|b");

    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

// Without a rule a query finds nothing and a write succeeds; the scripted no-row and
// no-data outcomes are told apart by where SQL_NO_DATA appears.
TEST_F(ScriptedDriverTest, QueriesWithoutRowsAndWritesThatMatchNothing) {
    driver.add(script::when("KPS110LIZ", script::no_row()));
    driver.add(script::when("DELETE FROM Kps321Bch", script::no_data()));
    ASSERT_EQ(connect(), SQL_SUCCESS);
    for (const char* query : {"\n  select FcdTyp FROM Kps131Fcd", "SELECT max(LIZVER) FROM KPS110LIZ"}) {
        SQLHSTMT stmt;
        ASSERT_EQ(exec(query, stmt), SQL_SUCCESS) << query;
        SQLCHAR value[6] = "keep";
        SQLLEN ind = 0;
        SQLBindCol(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << query;
        EXPECT_STREQ(reinterpret_cast<char*>(value), "keep");
    }
    EXPECT_EQ(exec("UPDATE Kps327Tag SET TagPri = 1"), SQL_SUCCESS);
    EXPECT_EQ(exec("DELETE FROM Kps321Bch WHERE BchPnr = '1'"), SQL_NO_DATA);
}

TEST_F(ScriptedDriverTest, FailuresCarryTheirDiagnosticsOrNone) {
    struct Case {
        const char* statement;
        std::string action;
        SQLRETURN exec_rc;
        SQLRETURN fetch_rc;   // only when the execution ran
        SQLRETURN diag_rc;    // of SQLGetDiagRec after the failing call
        const char* sql_state;   // checked when there is a record
        SQLINTEGER native_error;
        const char* message;
    };
    const Case cases[] = {
        {"INSERT INTO Kps402Zpk VALUES (1)", script::error("23000", 2627, "Violation of PRIMARY KEY 'PK_Zpk'"),
         SQL_ERROR, 0, SQL_SUCCESS, "23000", 2627, "Violation of PRIMARY KEY 'PK_Zpk'"},
        {"UPDATE KPS500JOB SET JobFlg = 1", script::error("HY000", 0, "general error"), SQL_ERROR, 0, SQL_SUCCESS,
         "HY000", 0, "general error"},
        {"INSERT INTO KPS382BVF VALUES (2)", script::error_without_diag(), SQL_ERROR, 0, SQL_NO_DATA, nullptr, 0, ""},
        {"SELECT FcdNew FROM Kps131FcdUeb", script::fetch_error("HY008", 1013, "ORA-01013: user requested cancel"),
         SQL_SUCCESS, SQL_ERROR, SQL_SUCCESS, "HY008", 1013, "ORA-01013: user requested cancel"},
    };
    for (const Case& c : cases) driver.add(script::when(c.statement, c.action));
    ASSERT_EQ(connect(), SQL_SUCCESS);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        SQLHSTMT stmt;
        ASSERT_EQ(exec(c.statement, stmt), c.exec_rc);
        if (c.exec_rc != SQL_ERROR) {
            SQLCHAR value[21];
            SQLLEN ind;
            SQLBindCol(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind);
            ASSERT_EQ(SQLFetch(stmt), c.fetch_rc);
        }
        Diag d = first_diag(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(d.rc, c.diag_rc);
        if (d.rc == SQL_SUCCESS) {
            EXPECT_EQ(d.sql_state, c.sql_state);
        }
        EXPECT_EQ(d.native_error, c.native_error);
        EXPECT_EQ(d.message, c.message);
    }
}

// A column that does not exist in the client schema: the first attempt fails, the same
// statement text succeeds afterwards.
TEST_F(ScriptedDriverTest, RuleWithTimesAppliesOnlyToItsFirstMatches) {
    driver.add(script::when("BchZpk", script::error("42S22", 904, "ORA-00904: \"BCHZPK\": invalid identifier"), 1));
    driver.add("when \"KPS321BCH\" times 1 : error 23000 1 ORA-00001: unique constraint");
    ASSERT_EQ(connect(), SQL_SUCCESS);
    const std::string insert = "INSERT INTO KPS321BCH (BchPnr, BchZpk) VALUES ('4711', 'T1')";

    SQLHSTMT first;
    ASSERT_EQ(exec(insert, first), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, first).native_error, 904);
    SQLHSTMT second;
    ASSERT_EQ(exec(insert, second), SQL_ERROR);   // the used-up rule gives way to the next
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, second).native_error, 1);
    EXPECT_EQ(exec(insert), SQL_SUCCESS);
    EXPECT_EQ(driver.statements().size(), 3u);
}

TEST_F(ScriptedDriverTest, ConnectErrorIsReportedOnTheConnection) {
    driver.add(script::connect_error("28000", 1017, "ORA-01017: invalid username/password; logon denied"));
    ASSERT_EQ(connect("scott"), SQL_ERROR);
    Diag d = first_diag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.sql_state, "28000");
    EXPECT_EQ(d.native_error, 1017);
    // The driver manager puts its own name before connection messages.
    EXPECT_EQ(d.message, "[unixODBC]ORA-01017: invalid username/password; logon denied");
    ASSERT_EQ(driver.connections().size(), 1u);
    EXPECT_EQ(driver.connections()[0].user, "scott");
}

TEST_F(ScriptedDriverTest, ConnectWithInformationIsConnected) {
    driver.add(script::connect_info());
    ASSERT_EQ(connect(), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(exec("UPDATE KPS500JOB SET JobFlg = 0"), SQL_SUCCESS);
}

TEST_F(ScriptedDriverTest, AllocationFailureHitsOnlyTheScriptedAllocations) {
    driver.add(script::alloc_fail(1, 1));
    ASSERT_EQ(connect(), SQL_SUCCESS);
    std::vector<SQLRETURN> results;
    for (int i = 0; i < 3; ++i) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        results.push_back(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
        if (results.back() == SQL_ERROR) {
            EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sql_state, "HY001");
        } else {
            statements.push_back(stmt);
        }
    }
    EXPECT_EQ(results, (std::vector<SQLRETURN>{SQL_SUCCESS, SQL_ERROR, SQL_SUCCESS}));
}

// A script fault must not pass for an empty script: the connection fails and names the line.
TEST_F(ScriptedDriverTest, MalformedScriptFailsTheConnection) {
    const char* faults[] = {
        "when KPS321BCH : ok",
        "when \"KPS321BCH\" times 0 : ok",
        "when \"KPS321BCH\" ok",
        "when \"KPS321BCH\" : error 904 invalid identifier",
        "when \"KPS321BCH\" : rows",
        "when \"KPS321BCH\" : rows 1 | | 2",
        "when \"KPS321BCH\" : rows \"open",
        "when \"KPS321BCH\" : no-row please",
        "when \"KPS321BCH\" : crash",
        "connect maybe",
        "alloc-fail times x",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        std::ofstream(driver.script_path) << "# comment\n\n" << fault << "\n";
        ASSERT_EQ(connect(), SQL_ERROR);
        Diag d = first_diag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(d.sql_state, "HY000");
        EXPECT_NE(d.message.find("script line 3"), std::string::npos) << d.message;
    }
}

}  // namespace

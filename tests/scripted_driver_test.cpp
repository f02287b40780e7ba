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

    // Closes the connection as a program does after losing it: SQLDisconnect and
    // SQLFreeHandle, then a new environment and connection handle (not yet connected).
    // The statement handles go with the disconnection.
    void renew_handles() {
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        statements.clear();
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        dbc = SQL_NULL_HDBC;
        env = SQL_NULL_HENV;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }

    SQLRETURN end_transaction(SQLSMALLINT completion) {
        return SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
    }

    SQLRETURN set_autocommit(SQLULEN mode) {
        return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), SQL_IS_UINTEGER);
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

// Columns read with SQLGetData arrive as bound ones do, each read saying whether it was cut;
// only the row fetched last can be read.
TEST_F(ScriptedDriverTest, ReadsColumnsOfTheFetchedRowWithGetData) {
    driver.add(script::when("FROM KPS301ASW", script::rows({{"4711", kScriptedNull, "Meier, Anna Maria"}})));
    ASSERT_EQ(connect(), SQL_SUCCESS);
    SQLHSTMT stmt;
    ASSERT_EQ(exec("SELECT AswPnr, FcdTyp, AswNam FROM KPS301ASW", stmt), SQL_SUCCESS);
    SQLCHAR badge[9] = {};
    SQLSMALLINT type = 77;
    SQLCHAR name[6] = {};
    SQLINTEGER beyond = 42;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, badge, sizeof badge, &ind), SQL_ERROR) << "before the fetch";
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sql_state, "24000");

    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, badge, sizeof badge, &ind), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(badge), "4711");
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SHORT, &type, sizeof type, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sql_state, "01004");
    EXPECT_STREQ(reinterpret_cast<char*>(name), "Meier");
    EXPECT_EQ(ind, 17);
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_LONG, &beyond, sizeof beyond, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);

    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, badge, sizeof badge, &ind), SQL_ERROR) << "after the last row";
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
        "alloc-fail times 2 total",
        "when \"KPS321BCH\" total : ok",
        "when \"KPS321BCH\" times 2 totally : ok",
        "when \"KPS321BCH\" : lose 08S01",
        "commit ok",
        "commit total : ok",
        "commit : rows 1",
        "rollback : no-data",
        "commit times 1 : info 01000 0 committed",
        "rollback : lose 2013 lost",
        "connect error 08001 2003 down times 0",
        "connect ok times x",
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


// The transaction calls are recorded in the order made, around the statements; attributes
// other than autocommit are not. The driver manager hands attributes set before connecting
// to the driver just before it connects, and turns a commit of the environment into one of
// each connection.
TEST_F(ScriptedDriverTest, RecordsAutocommitCommitRollbackAndDisconnectInCallOrder) {
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), SQL_IS_UINTEGER);
    ASSERT_EQ(set_autocommit(SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(connect(), SQL_SUCCESS);
    SQLUINTEGER mode = SQL_AUTOCOMMIT_ON;
    SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &mode, sizeof mode, nullptr);
    EXPECT_EQ(mode, SQL_AUTOCOMMIT_OFF);
    exec("INSERT INTO KPS321BCH VALUES (1)");
    EXPECT_EQ(end_transaction(SQL_COMMIT), SQL_SUCCESS);
    exec("INSERT INTO KPS321BCH VALUES (2)");
    EXPECT_EQ(end_transaction(SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), SQL_IS_UINTEGER);
    EXPECT_EQ(set_autocommit(SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    for (SQLHSTMT s : statements) SQLFreeHandle(SQL_HANDLE_STMT, s);
    statements.clear();
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    EXPECT_EQ(driver.transcript(), (std::vector<std::string>{
                                       "autocommit off",
                                       std::string("connect ") + kScriptedDsn + " hr_batch",
                                       "exec INSERT INTO KPS321BCH VALUES (1)",
                                       "commit",
                                       "exec INSERT INTO KPS321BCH VALUES (2)",
                                       "rollback",
                                       "commit",
                                       "autocommit on",
                                       "disconnect",
                                   }));
    EXPECT_EQ(driver.statements().size(), 2u);
    EXPECT_EQ(driver.connections().size(), 1u);
}

// Commit and rollback lines are used up like statement rules; a failed commit leaves its
// record on the connection and the connection usable, and is recorded like any other.
TEST_F(ScriptedDriverTest, ScriptedCommitsAndRollbacks) {
    driver.add(script::commit(script::error("40001", 1213, "Deadlock found when trying to get lock"), 1));
    driver.add(script::commit(script::error_without_diag(), 1));
    driver.add(script::rollback(script::ok(), 1));
    driver.add(script::rollback(script::error("HY000", 0, "rollback refused")));
    ASSERT_EQ(connect(), SQL_SUCCESS);

    ASSERT_EQ(end_transaction(SQL_COMMIT), SQL_ERROR);
    Diag d = first_diag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.sql_state, "40001");
    EXPECT_EQ(d.native_error, 1213);
    EXPECT_EQ(d.message, "Deadlock found when trying to get lock");
    ASSERT_EQ(end_transaction(SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
    EXPECT_EQ(end_transaction(SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(end_transaction(SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(end_transaction(SQL_ROLLBACK), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sql_state, "HY000");
    EXPECT_EQ(end_transaction(SQL_ROLLBACK), SQL_ERROR);
    EXPECT_EQ(exec("UPDATE Kps327Tag SET TagPri = 1"), SQL_SUCCESS);

    std::vector<std::string> transcript = driver.transcript();
    transcript.erase(transcript.begin());   // the connection
    EXPECT_EQ(transcript, (std::vector<std::string>{"commit", "commit", "commit", "rollback", "rollback", "rollback",
                                                    "exec UPDATE Kps327Tag SET TagPri = 1"}));
}

// After a loss, in a statement or in a commit, the connection answers as a client library
// does after the server went away, until it is disconnected; the next connection is live.
TEST_F(ScriptedDriverTest, LostConnectionFailsEveryCallUntilReconnected) {
    struct Case {
        const char* name;
        std::string script_line;
        bool lost_in_commit;   // otherwise in the statement below
    };
    const std::string insert = "INSERT INTO KPS321BCH VALUES (1)";
    const Case cases[] = {
        {"statement", script::when("KPS321BCH", script::lose("08S01", 2013, "Lost connection to server during query")),
         false},
        {"commit", script::commit(script::lose("08S01", 2013, "Lost connection to server during query")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(driver.script_path) << c.script_line << "\n";
        ASSERT_EQ(connect(), SQL_SUCCESS);
        SQLHSTMT earlier;
        ASSERT_EQ(exec("SELECT AswPnr FROM KPS301ASW", earlier), SQL_SUCCESS);
        SQLSMALLINT lost_on_type = SQL_HANDLE_DBC;
        SQLHANDLE lost_on = dbc;
        if (c.lost_in_commit) {
            ASSERT_EQ(exec(insert), SQL_SUCCESS);
            ASSERT_EQ(end_transaction(SQL_COMMIT), SQL_ERROR);
        } else {
            SQLHSTMT stmt;
            ASSERT_EQ(exec(insert, stmt), SQL_ERROR);
            lost_on_type = SQL_HANDLE_STMT;
            lost_on = stmt;
        }
        Diag loss = first_diag(lost_on_type, lost_on);
        EXPECT_EQ(loss.sql_state, "08S01");
        EXPECT_EQ(loss.native_error, 2013);
        EXPECT_EQ(loss.message, "Lost connection to server during query");

        // A statement handle from before the loss repeats it.
        ASSERT_EQ(SQLExecDirect(earlier, sql_text("SELECT 1 FROM DUAL"), SQL_NTS), SQL_ERROR);
        Diag again = first_diag(SQL_HANDLE_STMT, earlier);
        EXPECT_EQ(again.sql_state, "08S01");
        EXPECT_EQ(again.native_error, 2013);
        SQLHSTMT refused = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &refused), SQL_ERROR);
        Diag not_open = first_diag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(not_open.sql_state, "08003");
        EXPECT_EQ(not_open.native_error, 0);
        EXPECT_EQ(not_open.message, "Scripted connection not open");
        ASSERT_EQ(end_transaction(SQL_ROLLBACK), SQL_ERROR);
        Diag gone = first_diag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(gone.sql_state, "08S01");
        EXPECT_EQ(gone.native_error, 2006);
        EXPECT_EQ(gone.message, "Scripted server has gone away");
        ASSERT_EQ(set_autocommit(SQL_AUTOCOMMIT_ON), SQL_ERROR);
        EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).native_error, 2006);
        SQLUINTEGER dead = SQL_CD_FALSE;
        SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr);
        EXPECT_EQ(dead, SQL_CD_TRUE);

        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        statements.clear();   // released with the disconnection
        ASSERT_EQ(connect(), SQL_SUCCESS);
        EXPECT_EQ(exec("SELECT AswPnr FROM KPS301ASW"), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        statements.clear();
    }
    const std::string connect_record = std::string("connect ") + kScriptedDsn + " hr_batch";
    EXPECT_EQ(driver.transcript(), (std::vector<std::string>{
                                       // the statement case
                                       connect_record, "exec SELECT AswPnr FROM KPS301ASW", "exec " + insert,
                                       "exec SELECT 1 FROM DUAL", "rollback", "autocommit on", "disconnect",
                                       connect_record, "exec SELECT AswPnr FROM KPS301ASW", "disconnect",
                                       // the commit case
                                       connect_record, "exec SELECT AswPnr FROM KPS301ASW", "exec " + insert,
                                       "commit", "exec SELECT 1 FROM DUAL", "rollback", "autocommit on",
                                       "disconnect", connect_record, "exec SELECT AswPnr FROM KPS301ASW",
                                       "disconnect",
                                   }));
}

// "times N total" counts across the connections of the process, per-connection counts
// start over with each connection, and a changed script starts the process counts over.
// Calls on a lost connection use up nothing.
TEST_F(ScriptedDriverTest, TotalCountsCarryOverReconnectionsUntilTheScriptChanges) {
    const std::string insert = "INSERT INTO KPS321BCH VALUES (1)";
    driver.add(script::when("KPS321BCH", script::lose("08S01", 2013, "Lost connection"), 1, true));
    driver.add(script::when("KPS321BCH", script::error("23000", 1062, "Duplicate entry"), 1));
    driver.add(script::commit(script::error("40001", 1213, "Deadlock"), 2, true));
    auto native_of_exec = [&](const std::string& text) {
        SQLHSTMT stmt;
        SQLRETURN rc = exec(text, stmt);
        return rc == SQL_SUCCESS ? 0 : first_diag(SQL_HANDLE_STMT, stmt).native_error;
    };
    auto native_of_commit = [&]() {
        return end_transaction(SQL_COMMIT) == SQL_SUCCESS ? 0 : first_diag(SQL_HANDLE_DBC, dbc).native_error;
    };

    ASSERT_EQ(connect(), SQL_SUCCESS);
    EXPECT_EQ(native_of_exec(insert), 2013);
    EXPECT_EQ(native_of_commit(), 2006);   // lost: the commit line is not used
    renew_handles();
    ASSERT_EQ(connect(), SQL_SUCCESS);
    EXPECT_EQ(native_of_exec(insert), 1062);
    EXPECT_EQ(native_of_exec(insert), 0);
    EXPECT_EQ(native_of_commit(), 1213);
    renew_handles();
    ASSERT_EQ(connect(), SQL_SUCCESS);
    EXPECT_EQ(native_of_exec(insert), 1062);
    EXPECT_EQ(native_of_commit(), 1213);
    EXPECT_EQ(native_of_commit(), 0);
    renew_handles();

    driver.add("# changed");
    ASSERT_EQ(connect(), SQL_SUCCESS);
    EXPECT_EQ(native_of_exec(insert), 2013);
}

// The connect line's count is always the process's: a reconnection that fails twice, then
// connects, and stays connected on later attempts.
TEST_F(ScriptedDriverTest, ConnectErrorWithTimesFailsOnlyTheFirstAttemptsOfTheProcess) {
    driver.add(script::connect_error("08001", 2003, "Can't connect to server on 'db' (111)", 2));
    std::vector<SQLRETURN> results;
    for (int attempt = 0; attempt < 3; ++attempt) {
        results.push_back(connect());
        if (results.back() == SQL_ERROR) {
            Diag d = first_diag(SQL_HANDLE_DBC, dbc);
            EXPECT_EQ(d.native_error, 2003);
            EXPECT_EQ(d.message, "[unixODBC]Can't connect to server on 'db' (111)");
        }
    }
    renew_handles();
    results.push_back(connect());
    EXPECT_EQ(results, (std::vector<SQLRETURN>{SQL_ERROR, SQL_ERROR, SQL_SUCCESS, SQL_SUCCESS}));
    EXPECT_EQ(driver.connections().size(), 4u);
}

}  // namespace

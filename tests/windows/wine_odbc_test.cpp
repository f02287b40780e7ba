// The Windows build's road to the test bed under Wine: Wine's ODBC32.DLL, the machine's unixODBC
// driver manager, the data source quillrun_mysql and MariaDB Connector/ODBC. What the program
// relies on must arrive as on Linux: transactions under its own control, the SQLSTATE and native
// code of a failure, and Windows-1252 letters as the same single bytes both ways.
#include <windows.h>  // before the ODBC headers, which use its types

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mariadb.h"

namespace {

SQLCHAR* sql_text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// The first diagnostic record of a handle; empty state when there is none.
struct Diag {
    std::string state;
    long native = 0;
    std::string message;
};

Diag first_diag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    Diag diag;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
        diag.state = reinterpret_cast<char*>(state);
        diag.native = native;
        diag.message = reinterpret_cast<char*>(message);
    }
    return diag;
}

std::string shown(const Diag& diag) {
    return diag.state + " " + std::to_string(diag.native) + " " + diag.message;
}

// One connection, its environment and one statement handle, released with the object. Whether
// the handles could be had is checked with SQL_SUCCEEDED: when Wine cannot load unixODBC, the
// environment's allocation fails with a code that is not SQL_ERROR.
struct Odbc {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN connected = SQL_ERROR;  // SQLConnect's or SQLDriverConnect's result

    Odbc() {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
            env = SQL_NULL_HENV;
            return;
        }
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) dbc = SQL_NULL_HDBC;
    }
    ~Odbc() {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (SQL_SUCCEEDED(connected)) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Odbc(const Odbc&) = delete;
    Odbc& operator=(const Odbc&) = delete;

    // Connects as the program does (SQLConnect with data source, user and password).
    bool connect(const std::string& dsn, const std::string& password) {
        if (dbc == SQL_NULL_HDBC) return false;
        connected = SQLConnect(dbc, sql_text(dsn), SQL_NTS, sql_text(kTestbedUser), SQL_NTS, sql_text(password),
                               SQL_NTS);
        return SQL_SUCCEEDED(connected) && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    // Connects with a connection string, whose attributes override those of the data source.
    bool connect_with(const std::string& connection_string) {
        if (dbc == SQL_NULL_HDBC) return false;
        connected = SQLDriverConnect(dbc, nullptr, sql_text(connection_string), SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT);
        return SQL_SUCCEEDED(connected) && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }

    // Runs a statement and drops whatever result it has. A failure's diagnostic is the
    // statement's first record.
    SQLRETURN execute(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, sql_text(sql), SQL_NTS);
    }

    // The first column of every row of a query, fetched into a bound SQL_C_CHAR buffer as the
    // program fetches its text columns; a failure is a test failure.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        SQLRETURN rc = execute(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << shown(first_diag(SQL_HANDLE_STMT, stmt));
        if (!SQL_SUCCEEDED(rc)) return values;
        char area[256];
        SQLLEN length = 0;
        SQLBindCol(stmt, 1, SQL_C_CHAR, area, sizeof area, &length);
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt)))
            values.push_back(length == SQL_NULL_DATA ? "<null>" : std::string(area, static_cast<size_t>(length)));
        EXPECT_EQ(rc, SQL_NO_DATA) << sql << ": " << shown(first_diag(SQL_HANDLE_STMT, stmt));
        SQLFreeStmt(stmt, SQL_UNBIND);
        return values;
    }
};

// A connection to the test bed's data source, and a fresh table wine_probe.t (v VARCHAR(40)).
class WineOdbc : public ::testing::Test {
protected:
    Odbc odbc;
    void SetUp() override {
        ASSERT_TRUE(odbc.connect(kTestbedDsn, kTestbedPassword)) << shown(first_diag(SQL_HANDLE_DBC, odbc.dbc));
        for (const char* ddl : {"CREATE DATABASE IF NOT EXISTS wine_probe", "DROP TABLE IF EXISTS wine_probe.t",
                                "CREATE TABLE wine_probe.t (v VARCHAR(40)) ENGINE=InnoDB"})
            ASSERT_TRUE(SQL_SUCCEEDED(odbc.execute(ddl))) << ddl << ": "
                                                           << shown(first_diag(SQL_HANDLE_STMT, odbc.stmt));
    }
};

TEST_F(WineOdbc, RollbackAndCommitWithAutocommitOff) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER)));
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.execute("INSERT INTO wine_probe.t VALUES ('taken back')")));
    EXPECT_EQ(odbc.column("SELECT v FROM wine_probe.t"), std::vector<std::string>{"taken back"});
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK)));
    EXPECT_EQ(odbc.column("SELECT v FROM wine_probe.t"), std::vector<std::string>{});

    ASSERT_TRUE(SQL_SUCCEEDED(odbc.execute("INSERT INTO wine_probe.t VALUES ('kept')")));
    // Not committed yet: another connection does not see the row.
    Odbc other;
    ASSERT_TRUE(other.connect(kTestbedDsn, kTestbedPassword));
    EXPECT_EQ(other.column("SELECT v FROM wine_probe.t"), std::vector<std::string>{});
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT)));
    EXPECT_EQ(other.column("SELECT v FROM wine_probe.t"), std::vector<std::string>{"kept"});
}

// The failures the program tells apart by SQLSTATE and native code arrive with both.
TEST(WineOdbcDiagnostics, StateAndNativeCodeOfAFailure) {
    struct Case {
        const char* what;
        std::string dsn;
        std::string password;
        const char* statement;  // nullptr: the connect itself fails
        const char* state;
        long native;  // 0: the driver manager's own diagnostic has none to compare
    };
    const Case cases[] = {
        {"missing table", kTestbedDsn, kTestbedPassword, "SELECT * FROM wine_probe.no_such_table", "42S02", 1146},
        {"wrong password", kTestbedDsn, "not-the-password", nullptr, "28000", 1045},
        {"unknown data source", "quillrun_no_such_source", kTestbedPassword, nullptr, "IM002", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Odbc odbc;
        Diag diag;
        if (c.statement == nullptr) {
            ASSERT_FALSE(odbc.connect(c.dsn, c.password));
            diag = first_diag(SQL_HANDLE_DBC, odbc.dbc);
        } else {
            ASSERT_TRUE(odbc.connect(c.dsn, c.password)) << shown(first_diag(SQL_HANDLE_DBC, odbc.dbc));
            EXPECT_EQ(odbc.execute(c.statement), SQL_ERROR);
            diag = first_diag(SQL_HANDLE_STMT, odbc.stmt);
        }
        EXPECT_EQ(diag.state, c.state) << shown(diag);
        if (c.native != 0) {
            EXPECT_EQ(diag.native, c.native) << shown(diag);
        }
    }
}

// Windows-1252 letters written in a statement's text are stored as latin1 (one byte each, as the
// server's HEX shows) and come back as the same single bytes, because the test bed's data
// source says CHARSET=latin1. Without that attribute the driver talks utf8mb4 and the same row
// reads back as UTF-8, two bytes per letter: this is what a data source without CHARSET does to
// the program, on Windows as on Linux.
TEST_F(WineOdbc, Windows1252LettersTravelAsSingleBytes) {
    const std::string letters = "\xDC\xFC\xC4\xE4\xD6\xF6\xDF\x80";  // Ü ü Ä ä Ö ö ß and the euro sign
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.execute("INSERT INTO wine_probe.t VALUES ('" + letters + "')")))
        << shown(first_diag(SQL_HANDLE_STMT, odbc.stmt));
    EXPECT_EQ(odbc.column("SELECT HEX(v) FROM wine_probe.t"), std::vector<std::string>{"DCFCC4E4D6F6DF80"});
    EXPECT_EQ(odbc.column("SELECT v FROM wine_probe.t"), std::vector<std::string>{letters});

    struct Case {
        const char* attributes;  // appended to the connection string of the data source
        const char* character_set;
        std::string value;
    };
    const Case cases[] = {
        {"", "latin1", letters},
        {"CHARSET=;", "utf8mb4", "\xC3\x9C\xC3\xBC\xC3\x84\xC3\xA4\xC3\x96\xC3\xB6\xC3\x9F\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("connection string attributes: ") + c.attributes);
        Odbc reader;
        ASSERT_TRUE(reader.connect_with(std::string("DSN=") + kTestbedDsn + ";UID=" + kTestbedUser +
                                        ";PWD=" + kTestbedPassword + ";" + c.attributes))
            << shown(first_diag(SQL_HANDLE_DBC, reader.dbc));
        EXPECT_EQ(reader.column("SELECT @@character_set_results"), std::vector<std::string>{c.character_set});
        EXPECT_EQ(reader.column("SELECT v FROM wine_probe.t"), std::vector<std::string>{c.value});
    }
}

}  // namespace

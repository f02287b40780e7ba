// The lookups of master data answered from the run's cache, through the real driver manager:
// on the scripted driver, which answers are kept and which never are, and when everything is
// read anew; then one file transferred with and without the cache in every dialect on the
// scripted driver and under MYSQL on the test bed's server, which must leave the same console,
// log, target file and rows, the cache only leaving out repeats of lookups.
#include "db/lookup_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/format.h"
#include "bookings/run.h"
#include "db/transaction.h"
#include "support/db_result.h"
#include "support/handler_run.h"
#include "support/mariadb.h"
#include "support/scripted_driver.h"
#include "support/today.h"

namespace {

struct CachedLookup : ::testing::Test {
    ScriptedDriver driver;
    Connection conn;
    LookupCache cache;
    std::vector<ColumnValue> row;

    void connect(const char* dialect) { ASSERT_EQ(connect_database(conn, "batch", "pw", kScriptedDsn, dialect), 0); }
    DbResult lookup(const std::string& text) {
        return execute_lookup(conn, cache, text, {{ColumnType::SHORT, 2}, {ColumnType::TEXT, 9}}, row);
    }
    void TearDown() override { release_connection(conn); }
};

// A row and no row are answers, also Oracle's "no data found" as a failure with code 100; a
// failure is none, nor the row of NULLs a lookup makes of a failure without a native code.
TEST_F(CachedLookup, AnswersAreKeptFailuresNever) {
    driver.add(script::when("FROM ROWS", script::rows({{"7", "seven"}})));
    driver.add(script::when("FROM NONE", script::no_row()));
    driver.add(script::when("FROM ORA", script::error("HY000", 100, "ORA-01403: no data found")));
    driver.add(script::when("FROM BROKEN", script::error("42S02", 942, "ORA-00942: table or view does not exist")));
    driver.add(script::when("FROM NODIAG", script::error_without_diag()));
    driver.add(script::when("FROM FETCH", script::fetch_error("HY000", 1722, "ORA-01722: invalid number")));
    connect("ORACLE");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(lookup("SELECT a, b FROM ROWS"), kRow);
        EXPECT_EQ(row.at(0).number, 7);
        EXPECT_EQ(row.at(1).text, "seven");
        EXPECT_EQ(lookup("SELECT a, b FROM NONE"), kNoRow);
        EXPECT_TRUE(row.empty());
        EXPECT_EQ(lookup("SELECT a, b FROM ORA"), kNoRow);
        EXPECT_EQ(lookup("SELECT a, b FROM BROKEN"), failed(942));
        ASSERT_EQ(lookup("SELECT a, b FROM NODIAG"), kRow);
        EXPECT_TRUE(row.at(0).is_null && row.at(1).is_null);
        EXPECT_EQ(lookup("SELECT a, b FROM FETCH"), failed(-1));
    }
    EXPECT_EQ(driver.statements(),
              (std::vector<std::string>{"SELECT a, b FROM ROWS", "SELECT a, b FROM NONE", "SELECT a, b FROM ORA",
                                        "SELECT a, b FROM BROKEN", "SELECT a, b FROM NODIAG", "SELECT a, b FROM FETCH",
                                        "SELECT a, b FROM BROKEN", "SELECT a, b FROM NODIAG",
                                        "SELECT a, b FROM FETCH"}));
}

// Taken back, a transaction leaves nothing kept; while a lost connection is pending the lookup
// fails as every statement does, and after it is made again everything is read anew.
TEST_F(CachedLookup, ATakenBackTransactionOrANewConnectionReadsEverythingAnew) {
    driver.add(script::when("FROM GONE", script::lose("08S01", 2013, "Lost connection to server during query"), 1,
                            true));
    driver.add(script::when("FROM ROWS", script::rows({{"7", "seven"}})));
    connect("MYSQL");
    EXPECT_EQ(lookup("SELECT a, b FROM ROWS"), kRow);
    EXPECT_EQ(lookup("SELECT a, b FROM ROWS"), kRow);
    EXPECT_EQ(rollback_transaction(conn), kDone);
    EXPECT_EQ(lookup("SELECT a, b FROM ROWS"), kRow);
    const DbResult lost = lookup("SELECT a, b FROM GONE");
    EXPECT_EQ(lost.fault, Fault::CONNECTION_LOST);
    const DbResult pending = lookup("SELECT a, b FROM ROWS");
    EXPECT_EQ(pending, failed(-1));
    EXPECT_EQ(pending.fault, Fault::CONNECTION_LOST);
    SqlDiag diag;
    ASSERT_TRUE(reconnect_database(conn, 5, diag)) << diag.message;
    EXPECT_EQ(lookup("SELECT a, b FROM ROWS"), kRow);
    EXPECT_EQ(row.at(1).text, "seven");
    EXPECT_EQ(driver.statements(), (std::vector<std::string>{"SELECT a, b FROM ROWS", "SELECT a, b FROM ROWS",
                                                             "SELECT a, b FROM GONE", "SELECT a, b FROM ROWS"}));
}

// ---- One file with and without the cache ------------------------------------------------------

// A 40p time booking by badge at time (hhmmss) on 2024-01-15 of code at terminal T01, reader 1,
// with the fields given.
std::string time_line(const std::string& badge, const std::string& time, const std::string& code,
                      const FieldValues& values = {}) {
    return booking_line(with({{0, badge}, {2, "20240115"}, {3, time}, {5, "T01"}, {6, "1"}, {7, code}, {10, "1"},
                              {15, "40p"}},
                             values));
}

// Lines that repeat every lookup of master data, with answers, no rows and failures: time bookings
// of one person (with an access part), of an unknown badge and of one whose client has no
// tables; access bookings at a known and an unknown reader and with a time code; two day
// messages; a cost-centre change, a request and an event.
std::string repeating_lines() {
    std::string lines;
    for (const char* time : {"070000", "120000", "160000"}) lines += time_line("4711", time, "001", {{11, "1"}});
    lines += time_line("4711", "080000", "XYZ") + time_line("4711", "090000", "XYZ");
    lines += time_line("9999", "070000", "001") + time_line("9999", "071000", "001");
    lines += time_line("4713", "070000", "001") + time_line("4713", "071000", "001");
    for (const char* reader : {"1", "2", "1", "2"})
        lines += booking_line({{0, "4711"}, {2, "20240115"}, {3, "093005"}, {5, "T01"}, {6, reader}, {11, "1"},
                               {15, "40p"}});
    for (int i = 0; i < 2; ++i)
        lines += booking_line({{0, "4711"}, {2, "20240115"}, {3, "093006"}, {5, "T01"}, {6, "1"}, {12, "34"},
                               {13, "12"}, {15, "62p"}});
    lines += time_line("4711", "100000", "U") + time_line("4711", "100000", "U", {{2, "20240116"}});
    lines += time_line("4711", "110000", "001", {{8, "KST-9"}, {15, "50p"}});
    lines += booking_line({{0, "4711"}, {2, "20240115"}, {3, "093007"}, {5, "T01"}, {7, "U01"}, {12, "100"},
                           {15, "dta"}, {16, "20240812-20240816"}});
    lines += booking_line(
        {{0, "4711"}, {2, "20240115"}, {3, "093008"}, {5, "T01"}, {6, "1"}, {7, "K01"}, {12, "205"}, {15, "dta"}});
    return lines;
}

// What a run left that a second run of the same file must leave too.
struct Outcome {
    ProgramResult result;
    std::string log;
    std::string target;
    std::vector<std::string> statements;   // scripted: every text sent
    SqlRows rows;                          // MYSQL: every row written
};

void expect_same_outcome(const Outcome& without, const Outcome& with_cache) {
    EXPECT_EQ(with_cache.result.exit_code, without.result.exit_code);
    EXPECT_EQ(with_cache.result.console, without.result.console);
    EXPECT_EQ(with_cache.log, without.log);
    EXPECT_EQ(with_cache.target, without.target);
    EXPECT_EQ(with_cache.rows, without.rows);
}

// The texts sent with the cache are those sent without it, less repeats: each text left out is
// a lookup in a table the run never writes whose text was sent before. The counts before the
// commits are left aside: where a group ends depends also on the time its lines take.
void expect_only_repeats_left_out(std::vector<std::string> without, std::vector<std::string> with_cache) {
    for (std::vector<std::string>* texts : {&without, &with_cache})
        texts->erase(std::remove_if(texts->begin(), texts->end(),
                                    [](const std::string& text) { return text.rfind("SELECT COUNT(*)", 0) == 0; }),
                     texts->end());
    const char* const master_data[] = {"KPS301ASW", "Kps310Bsv", "Kps131Fcd ", "Kps131FcdUeb", "Kps311Zuo",
                                       "Kps329Ztg", "Kps401Zls", "Kps405Zzs"};
    std::set<std::string> sent;
    size_t next = 0;
    for (const std::string& text : without) {
        if (next < with_cache.size() && with_cache[next] == text) {
            sent.insert(text);
            ++next;
            continue;
        }
        const bool master = std::any_of(std::begin(master_data), std::end(master_data),
                                        [&](const char* table) { return text.find(table) != std::string::npos; });
        EXPECT_TRUE(master && text.rfind("SELECT", 0) == 0 && text.find("Kps327Tag") == std::string::npos)
            << "left out, but no lookup of master data: " << text;
        EXPECT_EQ(sent.count(text), 1u) << "left out before it was sent once: " << text;
    }
    EXPECT_EQ(next, with_cache.size()) << "sent with the cache only: " << with_cache.at(next);
    EXPECT_LT(with_cache.size(), without.size());
}

void switch_cache_off(Run& run) { run.lookups.enabled = false; }
void leave_run_as_it_is(Run&) {}

// The answers of the scripted installation: the holder of badge 4711, a badge whose client
// schema has no tables (every statement on it fails), no holder of 9999, codes 001 and U with a
// translation of 001, the cost-centre assignment, the next working day, reader 1 of T01, the time
// code 1234. The first insert of an access booking loses the connection once, so that its group
// is booked again on a new connection.
void script_installation(const ScriptedDriver& driver) {
    using namespace script;
    driver.add(when("INSERT INTO KorpusDb.Kps402Zpk", lose("08S01", 2013, "Lost connection to server during query"),
                    1, true));
    driver.add(when("AswNum = '4711'", rows({{"0815", "MANDANT1", "Holder"}})));
    driver.add(when("AswNum = '4713'", rows({{"0817", "MANDANT3", "Holder"}})));
    driver.add(when("KPS301ASW", no_row()));
    driver.add(when("MANDANT3.", error("42S02", 942, "ORA-00942: table or view does not exist")));
    driver.add(when("Kps310Bsv", rows({{"1"}})));
    driver.add(when("COALESCE(FcdGpu, 0)   FROM", rows({{"10", "0"}})));
    driver.add(when("Kps327Tag, ", rows({{"20", "0"}})));
    driver.add(when("FcdNum = '001'", rows({{"1", "2", "0"}})));
    driver.add(when("FcdNum = 'U'", rows({{"10", "1", "1"}})));
    driver.add(when("FcdNum = 'XYZ'", no_row()));
    driver.add(when("FcdOld = '001'", rows({{"B01"}})));
    driver.add(when("Kps311Zuo", rows({{"2", "KST-A"}})));
    driver.add(when("Kps329Ztg", rows({{"20240118"}})));
    driver.add(when("ZlsLes = 1 ", rows({{"ZK001"}})));
    driver.add(when("Kps405Zzs", rows({{"77"}})));
    driver.add(when("KPS110LIZ", rows({{"06.00"}})));
    driver.add(when("SELECT COUNT(*)", rows({{"1"}})));
}

Outcome scripted_outcome(const char* dialect, void (*prepare)(Run&)) {
    ScriptedDriver driver;
    script_installation(driver);
    Sandbox box;
    Outcome outcome;
    outcome.result = run_scripted_transfer(box, dialect, repeating_lines(), true, prepare);
    outcome.log = log_after_banner(box.log());
    outcome.target = box.read("target.txt");
    outcome.statements = driver.statements();
    return outcome;
}

TEST(LookupCacheRun, ScriptedDialectsRunAlikeWithAndWithoutTheCache) {
    for (const char* dialect : {"ORACLE", "MSSQL", "MYSQL"}) {
        SCOPED_TRACE(dialect);
        Outcome without, with_cache;
        on_one_day([&](bool) {
            without = scripted_outcome(dialect, switch_cache_off);
            with_cache = scripted_outcome(dialect, leave_run_as_it_is);
        });
        EXPECT_EQ(without.result.exit_code, 0) << without.result.console;
        EXPECT_NE(without.log.find("Verbindung zur Datenbank wiederhergestellt."), std::string::npos) << without.log;
        expect_same_outcome(without, with_cache);
        expect_only_repeats_left_out(without.statements, with_cache.statements);
    }
}

// The installation of the scripted one on the test bed's server, MANDANT3 without tables.
void lay_out_installation() {
    lay_out_three_clients();
    query("INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0815', '2000-01-01', NULL, 1);"
          "INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu) VALUES "
          "('001', 'Kommen', 1, 2, 0, NULL, NULL), ('U', 'Urlaub', 10, 1, 1, 10, 1), ('K', 'Krank', 11, 0, 1, 20, 0);"
          "INSERT INTO MANDANT1.Kps131FcdUeb (FcdOld, FcdNew) VALUES ('001', 'B01');"
          "INSERT INTO MANDANT1.Kps311Zuo (ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst) VALUES "
          "('0815', '2000-01-01', NULL, 2, 'KST-A');"
          "INSERT INTO MANDANT1.Kps140Azv (AzvNum, AzvTxt, AzvSol) VALUES (1, 'Voll', 8);"
          "INSERT INTO MANDANT1.Kps329Ztg (ZtgPnr, ZtgVon, ZtgAzt) VALUES ('0815', '2024-01-16', 1), "
          "('0815', '2024-01-18', 1);"
          "INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb) VALUES ('0815', '2024-01-16', 'K'), "
          "('0815', '2024-01-18', NULL);"
          "INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK001');"
          "INSERT INTO KORPUSDB.Kps405Zzs (ZzsTcd, ZzsNum) VALUES ('1234', 77);"
          "INSERT INTO KORPUSDB.KPS110LIZ (LIZPRD, LIZVER) VALUES ('4718-205-01', '06.00');");
}

SqlRows written_rows() {
    return query(
        "SELECT 'Bch', BchPnr, BchVon, BchUhr, BchFkt, BchFcd, COALESCE(BchTrm, '-'), COALESCE(BchKst, '-') "
        "FROM MANDANT1.Kps321Bch ORDER BY 2, 3, 4, 5, 6, 7, 8;"
        "SELECT 'Tag', TagPnr, TagTag, COALESCE(TagTgb, '-') FROM MANDANT1.Kps327Tag ORDER BY 2, 3, 4;"
        "SELECT 'Bvf', BvfPnr, BvfVon, BvfBis, BvfFc1, BvfDat FROM MANDANT1.KPS382BVF ORDER BY 2, 3, 4, 5, 6;"
        "SELECT 'Zpk', ZpkTrm, ZpkLes, ZpkUhr, ZpkAsw, ZpkZus, ZpkLfd, COALESCE(ZpkZko, '-') "
        "FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;"
        "SELECT 'Bpr', BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRERG FROM KORPUSDB.O2009BUCHPROT ORDER BY 2, 3, 4, 5, 6;"
        "SELECT 'Job', JOBPRM FROM KORPUSDB.KPS500JOB;");
}

Outcome mysql_outcome(void (*prepare)(Run&)) {
    lay_out_installation();
    Sandbox box;
    Outcome outcome;
    outcome.result = run_mysql_transfer(box, repeating_lines(), true, prepare);
    outcome.log = without_version_tags(log_after_banner(box.log()));
    outcome.target = box.read("target.txt");
    outcome.rows = written_rows();
    return outcome;
}

TEST(LookupCacheRun, MysqlRunsAlikeWithAndWithoutTheCache) {
    Outcome without, with_cache;
    on_one_day([&](bool) {
        without = mysql_outcome(switch_cache_off);
        with_cache = mysql_outcome(leave_run_as_it_is);
    });
    EXPECT_EQ(without.result.exit_code, 0) << without.result.console;
    EXPECT_GT(without.rows.size(), 10u);
    expect_same_outcome(without, with_cache);
}

}  // namespace

/*
 * Lays out the booking handlers' test data in the test bed's MariaDB through run_sql and query. It
 * then runs the program in a Sandbox after writing quillrun.cfg and source.txt there. A test calls
 * a lay_out function first, since reset_korpusdb starts KORPUSDB afresh. Every run passes the same
 * three file names, so the target is always target.txt in the box.
 */
#include "support/handler_run.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "support/mariadb.h"

bool add_badge_holder(const std::string& badge, const std::string& personnel_number, const std::string& schema,
                      int client_number) {
    std::string error;
    // Both statements go in one text, so ok is true only when both succeeded. REPLACE lets the
    // client row be written again without a duplicate-key error, while the holder row is a plain
    // INSERT.
    bool ok = run_sql(format("REPLACE INTO KORPUSDB.KPS112MND (MndLiz, MndNum, MndSch, MndNam) VALUES (1, %d, '%s', "
                             "'Mandant');"
                             "INSERT INTO KORPUSDB.KPS301ASW (AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd) "
                             "VALUES ('%s', '%s', 'Holder', '2000-01-01', NULL, 1, %d);",
                             client_number, schema.c_str(), badge.c_str(), personnel_number.c_str(), client_number),
                      nullptr, &error);
    // A failure is recorded with the client's error output but does not stop the test; callers
    // wrap the call in ASSERT_TRUE.
    EXPECT_TRUE(ok) << error;
    return ok;
}

void lay_out_one_client() {
    // ASSERT_TRUE in a void function returns only from this function, leaving the caller to check
    // for a fatal failure.
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
    query("INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0815', '2000-01-01', NULL, 1);"
          "INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft) VALUES ('001', 'Kommen', 1, 1, 0);"
          "INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK001');");
}

void lay_out_three_clients() {
    ASSERT_TRUE(reset_korpusdb());
    ASSERT_TRUE(create_client_schema("MANDANT1"));
    ASSERT_TRUE(create_client_schema("MANDANT2"));
    ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
    ASSERT_TRUE(add_badge_holder("4712", "0816", "MANDANT2", 2));
    // add_badge_holder writes only to KORPUSDB, so this call succeeds although schema MANDANT3 is
    // never created.
    ASSERT_TRUE(add_badge_holder("4713", "0817", "MANDANT3", 3));
}

ProgramResult run_mysql_transfer(const Sandbox& box, const std::string& lines, bool verbose,
                                 const std::map<std::string, std::string>& extra_env) {
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    std::vector<std::string> args = {"quillrun.cfg", "source.txt", "target.txt"};
    if (verbose) args.push_back("/D");
    return box.run(args, extra_env);
}

ProgramResult run_scripted_transfer(const Sandbox& box, const std::string& dialect, const std::string& lines) {
    box.write_config("quillrun.cfg", "scott", "tiger", dialect, kScriptedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    return box.run({"quillrun.cfg", "source.txt", "target.txt"});
}

// Same files and arguments as the overload above, but the program goes through Sandbox::run_here
// with prepare instead of Sandbox::run with extra environment.
ProgramResult run_mysql_transfer(const Sandbox& box, const std::string& lines, bool verbose,
                                 const std::function<void(Run&)>& prepare) {
    box.write_config("quillrun.cfg", kTestbedUser, kTestbedPassword, "MYSQL", kTestbedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    std::vector<std::string> args = {"quillrun.cfg", "source.txt", "target.txt"};
    if (verbose) args.push_back("/D");
    return box.run_here(args, prepare);
}

ProgramResult run_scripted_transfer(const Sandbox& box, const std::string& dialect, const std::string& lines,
                                    bool verbose, const std::function<void(Run&)>& prepare) {
    box.write_config("quillrun.cfg", "scott", "tiger", dialect, kScriptedDsn, "MANDANT1");
    box.write_file("source.txt", lines);
    std::vector<std::string> args = {"quillrun.cfg", "source.txt", "target.txt"};
    if (verbose) args.push_back("/D");
    return box.run_here(args, prepare);
}

std::vector<std::string> handler_statements(const ScriptedDriver& driver) {
    std::vector<std::string> texts;
    for (const std::string& text : driver.statements()) {
        // rfind from position 0 matches only at the front: "SELECT COUNT(*) FROM T" is dropped,
        // while "SELECT A, COUNT(*) FROM T" is kept. The three table names match anywhere in the
        // text, case-sensitively, and kept texts stay in the driver's order.
        if (text.find("KPS301ASW") == std::string::npos && text.find("KPS110LIZ") == std::string::npos &&
            text.find("KPS500JOB") == std::string::npos && text.rfind("SELECT COUNT(*)", 0) != 0)
            texts.push_back(text);
    }
    return texts;
}


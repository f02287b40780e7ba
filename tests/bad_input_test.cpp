// Hostile and damaged booking lines in a transfer run against the test bed's MariaDB: quotes,
// backslashes, printf directives, NUL bytes, bytes from 0x80 up, odd line ends, over-long lines
// and fields, too few fields, dates and times that are none, and bookings at every position of
// a read boundary. Each case sits between two control bookings that must come through as usual;
// the rows, the log after the banner, the summary and the console are compared whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "support/handler_run.h"
#include "support/mariadb.h"

namespace {

// Text standing for SQL NULL in row texts: unhex() turns the helper's NULL marker into it, and
// bch() uses it as the default cost centre. It cannot clash with a stored value, since every real
// value comes back through HEX().
const char* const kNull = "<null>";

// Texts that a statement must carry through unharmed.
const std::string kOddTerminal = "O'Ne\\il %s%n%x%1$s ? {fn NOW()} --";
// The control area stored in SetUp for terminal kOddTerminal, reader 1. A time booking at that
// terminal expects it as the zpk area, so the lookup must use the odd terminal text exactly as
// written.
const std::string kOddArea = "Z'\\%";
// Booked as the terminal of an access-only line. The case expects this text stored unchanged in
// the zpk row, and later cases still read Kps402Zpk.
const std::string kInjection = "x'); DROP TABLE KORPUSDB.Kps402Zpk; -- \\'";

// Bytes first to first + count - 1.
std::string bytes_from(int first, int count) {
    // Each byte is first + i cast to char. For example, bytes_from(0x80, 52) gives bytes 0x80
    // through 0xB3, and bytes_from(0xE0, 20) gives 0xE0 through 0xF3.
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(first + i);
    return text;
}

// Turns each byte into two upper-case hex digits, high nibble first. A quote (0x27) becomes "27".
// This is the form that literal() sends to the server.
std::string hex(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte is read as unsigned char so that bytes from 0x80 up give nibbles 8 to 15. A
    // negative char would index outside digits.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses the server's HEX(): the pair "34" gives byte 0x34, so "34373131" gives "4711". A NULL
// cell becomes kNull, while an empty string stays empty, so NULL and '' stay apart.
std::string unhex(const std::string& text) {
    if (text == kSqlNull) return kNull;
    std::string out;
    // The loop needs two digits per step. A trailing odd digit, which HEX() never yields, would be
    // passed over.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// A string literal of the server's client that stands for exactly these bytes.
std::string literal(const std::string& text) { return "_latin1 X'" + hex(text) + "'"; }

// Every row of the tables a transfer writes, tagged with its table and its values joined by
// '|', each value read through HEX() so that every byte arrives as stored.
std::vector<std::string> written_rows() {
    // One query runs four SELECTs, one per table, each tagged in its first column. Numeric columns
    // go through CONCAT because HEX() of a number gives the number in base 16 rather than its
    // digits. DATE_FORMAT fixes the time text. Ordering by the number column gives rows in the
    // order they were written.
    SqlRows rows = query(
        "SELECT 'bch', HEX(BchPnr), HEX(DATE_FORMAT(BchUhr, '%Y%m%d %H%i')), HEX(CONCAT(BchFkt)), HEX(BchFcd), "
        "HEX(BchTrm), HEX(BchKst) FROM MANDANT1.Kps321Bch ORDER BY BchNum;"
        "SELECT 'zpk', HEX(ZpkAsw), HEX(CONCAT(ZpkLes)), HEX(DATE_FORMAT(ZpkUhr, '%Y%m%d%H%i%s')), "
        "HEX(CONCAT(ZpkZus)), HEX(ZpkTrm), HEX(ZpkZko) FROM KORPUSDB.Kps402Zpk ORDER BY ZpkNum;"
        "SELECT 'bpr', HEX(BPRTRM), HEX(CONCAT(BPRZLS)), HEX(BPRAWV), HEX(DATE_FORMAT(BPRDAT, '%Y%m%d%H%i%s')), "
        "HEX(BPRFCD), HEX(CONCAT(BPRERG)) FROM KORPUSDB.O2009BUCHPROT ORDER BY BPRNUM;"
        "SELECT 'bvf', HEX(BvfPnr), HEX(DATE_FORMAT(BvfVon, '%Y%m%d')), HEX(DATE_FORMAT(BvfBis, '%Y%m%d')), "
        "HEX(DATE_FORMAT(BvfUh1, '%H%i')), HEX(BvfFc1), HEX(BvfBem) FROM MANDANT1.KPS382BVF ORDER BY BvfNum;");
    // Rows with no cells or an empty first cell are passed over. Only tagged rows of the four
    // SELECTs reach the result.
    std::vector<std::string> texts;
    for (const std::vector<std::string>& row : rows) {
        if (row.empty() || row[0].empty()) continue;
        std::string text = row[0];
        // Every value after the tag is unhexed and appended after a '|'. A time booking without a
        // cost centre therefore ends in "|<null>".
        for (size_t i = 1; i < row.size(); ++i) text += "|" + unhex(row[i]);
        texts.push_back(text);
    }
    return texts;
}

// Expected rows, in the shape written_rows() reads them. Person 0815 throughout.
std::string bch(const std::string& day_and_minute, int type, const std::string& code, const std::string& terminal,
                const std::string& cost_centre = kNull) {
    // Example: bch("20240115 0900", 1, "001", "T01") gives "bch|0815|20240115
    // 0900|1|001|T01|<null>", matching the column order of the bch SELECT.
    return "bch|0815|" + day_and_minute + "|" + std::to_string(type) + "|" + code + "|" + terminal + "|" + cost_centre;
}
// Field order follows the zpk SELECT: badge, reader, 14-digit time, ZpkZus, terminal, area. An
// access row with no area found expects "" here, not kNull.
std::string zpk(const std::string& badge, const std::string& reader, const std::string& time14,
                const std::string& authorization, const std::string& terminal, const std::string& area) {
    return "zpk|" + badge + "|" + reader + "|" + time14 + "|" + authorization + "|" + terminal + "|" + area;
}
// Order follows the bpr SELECT: terminal, reader, badge, time, function code, result.
std::string bpr(const std::string& terminal, const std::string& reader, const std::string& badge,
                const std::string& time14, const std::string& code, const std::string& result) {
    return "bpr|" + terminal + "|" + reader + "|" + badge + "|" + time14 + "|" + code + "|" + result;
}
// Order follows the bvf SELECT, with days as yyyymmdd and the time of day as hhmm.
std::string bvf(const std::string& first, const std::string& last, const std::string& time_of_day,
                const std::string& type, const std::string& remark) {
    return "bvf|0815|" + first + "|" + last + "|" + time_of_day + "|" + type + "|" + remark;
}

// The time booking and the access row of a time_access line at 09:00 with nothing odd in it.
const std::string kBooked = bch("20240115 0900", 1, "001", "T01");
// ZK001 is the area SetUp gives terminal T01, reader 1. The value 100 is what a plain time_access
// line stores in ZpkZus.
const std::string kAccessed = zpk("4711", "1", "20240115090000", "100", "T01", "ZK001");

// The log line of an access booking whose reader has no control area.
std::string no_area(const std::string& terminal, const std::string& reader, const std::string& badge,
                    const std::string& date, const std::string& time, const std::string& authorization) {
    // Expected log text when no area row matches terminal and reader. The six values are joined by
    // ", " in this order, with the authorization last.
    return terminal + ", " + reader + ", " + badge + ", " + date + ", " + time + ", " + authorization +
           ", Kontrollbereich konnte nicht ermittelt werden! SQLCode: 100";
}
// Expected log line when the badge leads to no person. The date defaults to the one every line
// builder uses.
std::string unresolved(const std::string& badge, const std::string& date = "20240115") {
    return badge + ", " + date + ", Schema/Personalnr. nicht gefunden :";
}

// Lines of each kind, by badge 4711 at terminal T01, reader 1, on 2024-01-15 09:00:00.
std::string time_access(const FieldValues& values) {
    // The defaults are passed to with() together with the case's values, and booking_line() builds
    // the line from the result. Fields 10 and 11 are both set here. Cases override single fields
    // by number, for example {5, kOddTerminal}.
    return booking_line(with({{0, "4711"}, {2, "20240115"}, {3, "090000"}, {5, "T01"}, {6, "1"}, {7, "001"},
                              {10, "1"}, {11, "1"}, {15, "40p"}},
                             values));
}
// Clears field 10. The cases expect such a line to write only the access row: written {0, 1}, with
// no bch row.
std::string access_only(const FieldValues& values) { return time_access(with({{10, ""}}, values)); }
// Function code E01 and field 12 of 205. The expected rows show 205 both as the bpr result and as
// ZpkZus of the access row the event also writes.
std::string event_line(const FieldValues& values) {
    return booking_line(with(
        {{0, "4711"}, {2, "20240115"}, {3, "090000"}, {5, "T01"}, {6, "1"}, {7, "E01"}, {12, "205"}, {15, "dta"}},
        values));
}
// Field 16 carries the day range. With no time of day in it, the expected bvf row has 0000 and an
// empty remark.
std::string request_line(const FieldValues& values) {
    return booking_line(with({{0, "4711"}, {2, "20240115"}, {3, "090000"}, {5, "T01"}, {7, "U01"}, {12, "100"},
                              {15, "dta"}, {16, "20240812-20240816"}},
                             values));
}
// Field 8 is the new cost centre. The expected bch row is type 25, with the code from field 7 and
// the cost centre from field 8.
std::string change_line(const FieldValues& values) {
    return booking_line(
        with({{0, "4711"}, {2, "20240115"}, {3, "090000"}, {5, "T01"}, {7, "K01"}, {8, "4711"}, {15, "50p"}},
             values));
}
// The cases show field 13 followed by field 12 as the access time code: {13, "1'"} and {12, "\\2"}
// find SetUp's code 1'\2, which gives ZpkZus 77.
std::string time_code_line(const FieldValues& values) {
    return booking_line(with(
        {{0, "4711"}, {2, "20240115"}, {3, "090000"}, {5, "T01"}, {6, "1"}, {12, "34"}, {13, "12"}, {15, "62p"}},
        values));
}

// line without its last `cut` characters before the line feed, or without the line feed.
std::string cut_end(const std::string& line, size_t cut) { return line.substr(0, line.size() - 1 - cut) + "\n"; }
// Drops the last character, which every line builder here makes a line feed.
std::string without_lf(const std::string& line) { return line.substr(0, line.size() - 1); }

// A time_access line padded in field 1 (never read) to exactly `length` characters before its
// line feed.
std::string line_of_length(size_t length, size_t cut = 0) {
    // base is the length before the line feed with field 1 empty; field 1 is then padded by length
    // - base 'p's. For example, with a base of 45, length 497 adds 452 'p's. length must be at
    // least base, and both lines use the same cut so the padding is not lost.
    const size_t base = cut_end(time_access({}), cut).size() - 1;
    return cut_end(time_access({{1, std::string(length - base, 'p')}}), cut);
}

// The log line of a physical line refused for its length, and of one refused for a NUL byte.
std::string too_long(long number, const std::string& line) {
    // The length in the message counts up to the first CR or LF, so a 10,001-byte line with LF
    // reports 10,000. Only the first 40 characters are shown.
    const std::string content = line.substr(0, line.find_first_of("\r\n"));
    return "Zeile " + std::to_string(number) + " zu lang (" + std::to_string(content.size()) +
           " Zeichen, max. 498 Zeichen), nicht gebucht: " + content.substr(0, 40);
}
// The caller passes the shown text, with each NUL written as <NUL> and cut where the program stops
// showing it.
std::string has_nul(long number, const std::string& shown) {
    return "Zeile " + std::to_string(number) + " enth\xE4lt ein NUL-Byte, nicht gebucht: " + shown;
}

// The order matches the first five arguments of summary_text(). A case's {1, 1} therefore sets
// time and access, and {0, 0, 1} sets cost_centre.
struct Counts {
    int time = 0, access = 0, cost_centre = 0, requests = 0, events = 0;
};

struct Case {
    // Shown through SCOPED_TRACE, so a failure names the case.
    const char* name;
    std::string lines;               // put between the two control lines
    Counts written;                  // bookings these lines add to the summary
    std::vector<std::string> log;    // log lines they give, in order
    std::vector<std::string> rows;   // rows they write, tagged by table (written_rows)
    int short_lines = 0;             // console lines "FEHLERHAFTER BUCHUNGSSATZ !!"
    int failed_access_inserts = 0;   // console lines "SQL: ..." of an access insert the database refused
    bool whole_file = false;         // the lines are the whole file, without control lines
};

// Control lines before and after every case: a time booking with its access part each.
const std::string kBefore = time_access({{3, "060000"}});
// The 18:00 control line after the case must still be booked, which shows that a damaged line did
// not swallow the next one.
const std::string kAfter = time_access({{3, "180000"}});

// Counts matches that do not overlap, resuming after each one: "aaaa" holds "aa" twice.
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Client MANDANT1 with person 0815 (badge 4711, time recording on, cost-centre relation 2), the
// function codes 001 and one spelled with a quote, a backslash and a percent sign, control areas
// and an access time code, some of them spelled oddly too; request processing by the job flag.
class BadInput : public ::testing::Test {
protected:
    // Each ASSERT stops the test if the database cannot be prepared. The cases need the function
    // codes, areas and time code set up here.
    void SetUp() override {
        ASSERT_TRUE(reset_korpusdb());
        ASSERT_TRUE(create_client_schema("MANDANT1"));
        ASSERT_TRUE(add_badge_holder("4711", "0815", "MANDANT1", 1));
        // The odd texts are sent as hex literals so that their bytes reach the tables as written,
        // without relying on quoting. The code '\% is type 3, which is the type its time booking
        // expects. The time code 1'\2 maps to 77.
        query("INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES ('0815', '2000-01-01', NULL, 1);"
              "INSERT INTO MANDANT1.Kps311Zuo (ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst) VALUES "
              "('0815', '2000-01-01', NULL, 2, 'KST-A');"
              "INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft) VALUES "
              "('001', 'Kommen', 1, 1, 0), (" + literal("'\\%") + ", 'Sonder', 3, 1, 0);"
              "INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES ('T01', 1, 'ZK001'), (" +
              literal(kOddTerminal) + ", 1, " + literal(kOddArea) + ");"
              "INSERT INTO KORPUSDB.Kps405Zzs (ZzsTcd, ZzsNum) VALUES (" + literal("1'\\2") + ", 77);"
              "INSERT INTO KORPUSDB.KPS110LIZ (LIZPRD, LIZVER) VALUES ('4718-205-01', '05.90');");
    }
};

TEST_F(BadInput, NoLineBreaksAStatementOrTouchesAnotherLine) {
    // The ranges are 0x80–0xB3, 0xB4–0xD1, 0xE0–0xF3 and all of 0x80–0xFF, so every byte from 0x80
    // up is used at least once.
    const std::string high52 = bytes_from(0x80, 52), high30 = bytes_from(0xB4, 30), high20 = bytes_from(0xE0, 20),
                      all_high = bytes_from(0x80, 128);
    // 249 is the length the cases expect an over-long field to be cut to: a 250-character terminal
    // or badge shows up as 249.
    const std::string t249(249, 'T'), b249(249, '4'), quotes249(249, '\'');
    const std::string long_prefix = "4711,,20240115,090000,,", long_suffix = ",1,001,,,1,1,,,,40p,";
    // The 'T' run fills the terminal so that the line is 10,000 characters before its line feed.
    // The assert below checks that total.
    const std::string long_terminal_line =
        long_prefix + std::string(10000 - long_prefix.size() - long_suffix.size(), 'T') + long_suffix + "\n";
    ASSERT_EQ(long_terminal_line.size(), 10001u);
    // The length form of the constructor keeps the NUL, which a plain char pointer would end the
    // string at: one NUL, "garbage", three commas and a line feed make 12 bytes.
    const std::string booked_with_nul = without_lf(time_access({})) + std::string("\0garbage,,,\n", 12);

    // Cases use positional aggregate init: name, lines, counts, log, rows, then short_lines,
    // failed_access_inserts and whole_file. {..., {}, {}, {}, 1} thus expects one console line for
    // a short record, and whole-file cases end 0, 0, true.
    const std::vector<Case> cases = {
        // Values that statements must quote.
        {"terminal with quote, backslash, printf directives and ODBC escapes; its control area found by it",
         time_access({{5, kOddTerminal}}), {1, 1}, {},
         {bch("20240115 0900", 1, "001", kOddTerminal), zpk("4711", "1", "20240115090000", "100", kOddTerminal, kOddArea)}},
        {"terminal ending in a backslash", time_access({{5, "T01\\"}}), {1, 1},
         {no_area("T01\\", "1", "4711", "20240115", "090000", "100")},
         {bch("20240115 0900", 1, "001", "T01\\"), zpk("4711", "1", "20240115090000", "100", "T01\\", "")}},
        {"SQL text as terminal of an access line", access_only({{5, kInjection}}), {0, 1},
         {no_area(kInjection, "1", "4711", "20240115", "090000", "100")},
         {zpk("4711", "1", "20240115090000", "100", kInjection, "")}},
        {"cost centre with quote, backslash and printf directives", time_access({{8, "K'\\%s%n"}}), {1, 1}, {},
         {bch("20240115 0900", 1, "001", "T01", "K'\\%s%n"), kAccessed}},
        {"function code with quote, backslash and percent sign, found in the code table", time_access({{7, "'\\%"}}),
         {1, 1}, {}, {bch("20240115 0900", 3, "'\\%", "T01"), kAccessed}},
        {"badge with quote, backslash and directive: not resolved, kept by the access row",
         time_access({{0, "4'\\%s"}}), {0, 1}, {unresolved("4'\\%s")},
         {zpk("4'\\%s", "1", "20240115090000", "100", "T01", "ZK001")}},
        {"event with quotes and directives in terminal, badge and function code",
         event_line({{0, "4'\\"}, {5, "T'\\%n"}, {7, "%s'"}}), {0, 1, 0, 0, 1},
         {no_area("T'\\%n", "1", "4'\\", "20240115", "090000", "205")},
         {bpr("T'\\%n", "1", "4'\\", "20240115090000", "%s'", "205"),
          zpk("4'\\", "1", "20240115090000", "205", "T'\\%n", "")}},
        {"request type with quote, backslash and percent sign", request_line({{7, "'\\%"}}), {0, 0, 0, 1, 0}, {},
         {bvf("20240812", "20240816", "0000", "'\\%", "")}},
        {"cost-centre change with quotes in code, cost centre and terminal",
         change_line({{5, "T'\\"}, {7, "K'\\"}, {8, "C'\\%s"}}), {0, 0, 1}, {},
         {bch("20240115 0900", 25, "K'\\", "T'\\", "C'\\%s")}},
        {"access time code with quote and backslash, found by it", time_code_line({{13, "1'"}, {12, "\\2"}}),
         {0, 1}, {}, {zpk("4711", "1", "20240115090000", "77", "T01", "ZK001")}},
        {"quoted terminal with a comma and doubled double quotes", time_access({{5, "\"T,\"\"1\"\"'\""}}), {1, 1},
         {no_area("T,\"1\"'", "1", "4711", "20240115", "090000", "100")},
         {bch("20240115 0900", 1, "001", "T,\"1\"'"), zpk("4711", "1", "20240115090000", "100", "T,\"1\"'", "")}},
        {"249 quotes as terminal of an access line: doubled in both statements, stored whole",
         access_only({{5, quotes249}}), {0, 1}, {no_area(quotes249, "1", "4711", "20240115", "090000", "100")},
         {zpk("4711", "1", "20240115090000", "100", quotes249, "")}},
        {"badge with trailing blanks and a tab: trimmed", time_access({{0, "4711 \t "}}), {1, 1}, {},
         {kBooked, kAccessed}},
        {"reader and result beyond 32 bits are held at the ends of the range",
         event_line({{6, "99999999999"}, {12, "-99999999999"}}), {0, 1, 0, 0, 1},
         {no_area("T01", "2147483647", "4711", "20240115", "090000", "-2147483648")},
         {bpr("T01", "2147483647", "4711", "20240115090000", "E01", "-2147483648"),
          zpk("4711", "2147483647", "20240115090000", "-2147483648", "T01", "")}},

        // Bytes from 0x80 up.
        {"bytes 0x80 to 0xFF in terminal, cost centre and badge",
         time_access({{5, high52}, {8, high30}}) + access_only({{0, high20}, {3, "090100"}, {5, all_high}}), {1, 2},
         {no_area(high52, "1", "4711", "20240115", "090000", "100"),
          no_area(all_high, "1", high20, "20240115", "090100", "100")},
         {bch("20240115 0900", 1, "001", high52, high30), zpk("4711", "1", "20240115090000", "100", high52, ""),
          zpk(high20, "1", "20240115090100", "100", all_high, "")}},

        // NUL bytes and line ends: a line holding a NUL byte is refused whole, with its number.
        {"NUL byte inside field 5", time_access({{5, std::string("T0\0X", 4)}}), {},
         {has_nul(2, std::string("4711,,20240115,090000,,T0<NUL>X,1,001,,,1,1,"))}, {}},
        {"NUL byte after the last field", booked_with_nul, {}, {has_nul(2, "4711,,20240115,090000,,T01,1,001,,,1,1,,")},
         {}},
        {"NUL byte first", std::string(1, '\0') + time_access({}), {},
         {has_nul(2, "<NUL>4711,,20240115,090000,,T01,1,001,,,1,1,")}, {}},
        {"CR LF line end", without_lf(time_access({})) + "\r\n", {1, 1}, {}, {kBooked, kAccessed}},
        {"lone CR ends a line like LF", without_lf(time_access({})) + "\r" + time_access({{3, "091000"}}), {2, 2}, {},
         {kBooked, kAccessed, bch("20240115 0910", 1, "001", "T01"),
          zpk("4711", "1", "20240115091000", "100", "T01", "ZK001")}},
        {"CR first: an empty line, then the booking", "\r" + time_access({}), {1, 1}, {}, {kBooked, kAccessed}},
        {"LF CR: an empty line between the two", without_lf(time_access({})) + "\n\r" + time_access({{3, "091000"}}),
         {2, 2}, {},
         {kBooked, kAccessed, bch("20240115 0910", 1, "001", "T01"),
          zpk("4711", "1", "20240115091000", "100", "T01", "ZK001")}},
        {"blank lines, and a line of a blank and a tab", "\n   \n \t\n", {}, {}, {}, 1},
        {"a line of printf directives", "%s%n%x%1$s%p%99999999s\n", {}, {}, {}, 1},

        // Field counts and quotes.
        {"7 fields", "4711,,20240115,090000,,T01,1\n", {}, {}, {}, 1},
        {"8 fields: the missing ones read as empty, passed over", "4711,,20240115,090000,,T01,1,001\n", {}, {}, {}},
        {"16 fields, the record type last: booked", cut_end(time_access({}), 1), {1, 1}, {}, {kBooked, kAccessed}},
        {"unclosed double quote runs to the line end", time_access({{5, "\"T01"}}), {}, {}, {}, 1},

        // Over-long fields and lines.
        {"terminal of 250 characters: cut to 249, too long for the time booking, stored so by the access row",
         time_access({{5, std::string(250, 'T')}}), {0, 1},
         {"MANDANT1, 0815, 20240115, 090000, 001, Terminal zu lang (max. 52 Zeichen)!",
          no_area(t249, "1", "4711", "20240115", "090000", "100")},
         {zpk("4711", "1", "20240115090000", "100", t249, "")}},
        {"badge of 250 characters: not resolved, too long for the access row", time_access({{0, std::string(250, '4')}}),
         {}, {unresolved(b249), "T01, 1, " + b249 + ", 20240115, 090000, 0, Ausweisnummer zu lang (max. 20 Zeichen)!"},
         {}},
        {"cost centre of 300 characters: refused, the access part booked", time_access({{8, std::string(300, 'K')}}),
         {0, 1}, {"MANDANT1, 0815, 20240115, 090000, 001, Kostenstelle zu lang (max. 30 Zeichen)!"}, {kAccessed}},
        // Physical lines longer than 498 characters are refused whole: no piece of them is booked.
        {"10,000 characters, a long terminal", long_terminal_line, {}, {too_long(2, long_terminal_line)}, {}},
        {"9,960 characters without a line end, then a booking on the same line",
         std::string(9960, 'x') + time_access({}), {}, {too_long(2, std::string(9960, 'x') + time_access({}))}, {}},
        {"a booking that begins at character 496 of a line", std::string(495, 'x') + time_access({}), {},
         {too_long(2, std::string(495, 'x') + time_access({}))}, {}},

        // Physical lines of 497, 498 and 499 characters plus the line end.
        {"line of 497 characters", line_of_length(497), {1, 1}, {}, {kBooked, kAccessed}},
        {"line of 498 characters", line_of_length(498), {1, 1}, {}, {kBooked, kAccessed}},
        {"line of 498 characters and CR LF", without_lf(line_of_length(498)) + "\r\n", {1, 1}, {},
         {kBooked, kAccessed}},
        {"line of 499 characters", line_of_length(499), {}, {too_long(2, line_of_length(499))}, {}},
        {"line of 499 characters and CR LF", without_lf(line_of_length(499)) + "\r\n", {},
         {too_long(2, line_of_length(499))}, {}},

        // Dates and times that are none.
        {"date and time with quotes in time lines: both parts refused",
         time_access({{2, "2024'115"}}) + time_access({{3, "09'000"}}), {},
         {"4711, 2024'115, 090000, Buchungsdatum ungueltig (JJJJMMTT erwartet) :",
          "T01, 1, 4711, 2024'115, 090000, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!",
          "4711, 20240115, 09'000, Buchungszeit ungueltig (HHMM erwartet) :",
          "T01, 1, 4711, 20240115, 09'000, 0, Buchungszeit ungueltig (HHMMSS erwartet)!"},
         {}},
        {"a day that is none: the time booking and the access booking refuse it",
         time_access({{2, "20240230"}}), {},
         {"4711, 20240230, 090000, Buchungsdatum ungueltig (JJJJMMTT erwartet) :",
          "T01, 1, 4711, 20240230, 090000, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
         {}},
        {"a time of day that is none: the time booking and the access booking refuse it",
         time_access({{3, "246000"}}), {},
         {"4711, 20240115, 246000, Buchungszeit ungueltig (HHMM erwartet) :",
          "T01, 1, 4711, 20240115, 246000, 0, Buchungszeit ungueltig (HHMMSS erwartet)!"},
         {}},
        {"an event on a day that is none: the event and the access booking refuse it",
         event_line({{2, "20240231"}}), {},
         {"T01, 1, 4711, 20240231, 090000, E01, 205, Ereignisdatum ungueltig (JJJJMMTT erwartet)!",
          "T01, 1, 4711, 20240231, 090000, 0, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"},
         {}},
        {"event at a time with a quote", event_line({{3, "09'000"}}), {},
         {"T01, 1, 4711, 20240115, 09'000, E01, 205, Ereigniszeit ungueltig (HHMMSS erwartet)!",
          "T01, 1, 4711, 20240115, 09'000, 0, Buchungszeit ungueltig (HHMMSS erwartet)!"},
         {}},
        {"request days with a quote", request_line({{16, "2024'812-20240816"}}), {},
         {"MANDANT1, 0815, 4711, 20240115, 090000, U01, T01, Antragstage ungueltig (JJJJMMTT erwartet)!"}, {}},
        {"requests with a time of day that is none, or at a time that is none: refused",
         request_line({{16, "20240812-20240816-9'9x"}}) + request_line({{16, "20240812-20240816-2599"}}) +
             request_line({{3, "256199"}}),
         {},
         {"MANDANT1, 0815, 4711, 20240115, 090000, U01, T01, Antragsuhrzeit ungueltig (HHMM erwartet)!",
          "MANDANT1, 0815, 4711, 20240115, 090000, U01, T01, Antragsuhrzeit ungueltig (HHMM erwartet)!",
          "MANDANT1, 0815, 4711, 20240115, 256199, U01, T01, Buchungszeit ungueltig (HHMMSS erwartet)!"},
         {}},
        {"event with a badge of 21 characters: the event and the access booking refuse the badge",
         event_line({{0, std::string(21, '4')}}), {},
         {"T01, 1, " + std::string(21, '4') + ", 20240115, 090000, E01, 205, Ausweisnummer zu lang (max. 20 Zeichen)!",
          "T01, 1, " + std::string(21, '4') + ", 20240115, 090000, 0, Ausweisnummer zu lang (max. 20 Zeichen)!"}, {}},
        {"cost-centre change on a date with a quote", change_line({{2, "2024011'"}}), {},
         {"MANDANT1, 0815, 2024011', 090000, K01, Buchungsdatum ungueltig (JJJJMMTT erwartet)!"}, {}},

        // Whole files.
        {"empty file", "", {}, {}, {}, 0, 0, true},
        {"file of blanks and line feeds", "  \n\n \n", {}, {}, {}, 0, 0, true},
        {"last line without a line feed: booked", without_lf(time_access({})), {1, 1}, {}, {kBooked, kAccessed}, 0, 0,
         true},
    };

    // Every case runs against the SetUp data. The four written tables are emptied first, so rows
    // from one case never show in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        query("DELETE FROM MANDANT1.Kps321Bch; DELETE FROM MANDANT1.KPS382BVF; DELETE FROM KORPUSDB.Kps402Zpk;"
              "DELETE FROM KORPUSDB.O2009BUCHPROT;");
        Sandbox box;
        // A whole-file case is the file by itself. Any other case is wrapped in the two control
        // lines.
        ProgramResult r = run_mysql_transfer(box, c.whole_file ? c.lines : kBefore + c.lines + kAfter, true);
        EXPECT_EQ(r.exit_code, 0);
        // The console is printed with the failure, and it must not contain the text 1064 anywhere.
        EXPECT_EQ(r.console.find("1064"), std::string::npos) << r.console;
        // Counted with the trailing newline, so the text must be a whole console line.
        EXPECT_EQ(occurrences(r.console, "FEHLERHAFTER BUCHUNGSSATZ !!\n"), c.short_lines);
        EXPECT_EQ(occurrences(r.console, "SQL: INSERT"), c.failed_access_inserts);

        // Each control line adds one time booking and one access booking to the summary, and none
        // for whole-file cases.
        const int controls = c.whole_file ? 0 : 2;
        std::string log;
        for (const std::string& line : c.log) log += line + "\n";
        log += summary_text(c.written.time + controls, c.written.access + controls, c.written.cost_centre,
                            c.written.requests, c.written.events);
        // The log is compared whole from after the banner, with version tags removed. The case's
        // lines come first, in order, then the summary.
        EXPECT_EQ(without_version_tags(log_after_banner(box.log())), log);

        // Tables follow the order of written_rows(): bch, zpk, bpr, bvf. Within bch and zpk, the
        // case's rows sit between the 06:00 and 18:00 control rows.
        std::vector<std::string> rows;
        for (const std::string table : {"bch|", "zpk|", "bpr|", "bvf|"}) {
            const bool control_table = !c.whole_file && (table == "bch|" || table == "zpk|");
            if (control_table)
                rows.push_back(table == "bch|" ? bch("20240115 0600", 1, "001", "T01")
                                               : zpk("4711", "1", "20240115060000", "100", "T01", "ZK001"));
            // A row is picked by its four-character tag and keeps its place in the case's list.
            for (const std::string& row : c.rows)
                if (row.compare(0, 4, table) == 0) rows.push_back(row);
            if (control_table)
                rows.push_back(table == "bch|" ? bch("20240115 1800", 1, "001", "T01")
                                               : zpk("4711", "1", "20240115180000", "100", "T01", "ZK001"));
        }
        // Row order and every byte must match, including NULL shown as <null> and bytes from 0x80
        // up.
        EXPECT_EQ(written_rows(), rows);
    }
}

}  // namespace

// Configuration file lookup: positional record pairing, field extraction, the
// section-or-key-or-number match, and records outside the entry format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/blowfish.h"
#include "config/config_file.h"
#include "support/process.h"

namespace {

// The hexadecimal text under which plain is stored.
std::string enc(const std::string& plain) {
    return encrypt_config_value(plain, kConfigKeyText);
}

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temporary_directory("quillrun_config_file_");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Writes content as the configuration file, byte for byte, and returns its path.
    const std::string& write(const std::string& content) {
        path_ = dir_ + "/quillrun.cfg";
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << content;
        return path_;
    }
    // The lookup open_database makes: empty section, number 0.
    std::string lookup(const std::string& key) { return read_config_value("", key, 0, path_); }

    std::string dir_;
    std::string path_;
};

TEST_F(ConfigFileTest, EachKeyIsFoundWhereverItStands) {
    write(";QUILLRUN;\n1;SCHEMA;" + enc("PZE.") + "\n" +
          ";QUILLRUN;\n2;DATABASE;" + enc("QR_DSN") + "\n" +
          "any text;QUILLRUN;more\n3;LOGIN;" + enc("scott") + "\n" +
          ";QUILLRUN;\n4;PASS;" + enc("tiger;12345678") + "\n" +
          ";QUILLRUN;\n5;DB_SYSTEM;" + enc("MYSQL") + "\n");
    EXPECT_EQ(lookup("LOGIN"), "scott");
    EXPECT_EQ(lookup("PASS"), "tiger;12345678");
    EXPECT_EQ(lookup("DB_SYSTEM"), "MYSQL");
    EXPECT_EQ(lookup("DATABASE"), "QR_DSN");
    EXPECT_EQ(lookup("SCHEMA"), "PZE.");
    EXPECT_EQ(lookup("NOT_THERE"), "");
}

TEST_F(ConfigFileTest, MatchingAndExtractionCases) {
    const std::string login = ";S;\n9;LOGIN;" + enc("right") + "\n";  // the record a lookup should reach
    struct Case {
        const char* what;
        std::string content;
        std::string expected;  // result of the LOGIN lookup with empty section and number 0
    };
    const std::vector<Case> cases = {
        {"first of two records with the same key wins",
         ";S;\n1;LOGIN;" + enc("first") + "\n" + login, "first"},
        {"number 0 matches whatever its key",
         ";S;\n0;OTHER;" + enc("zero") + "\n" + login, "zero"},
        // Records that would match every lookup through a number read as 0 or an empty
        // section, were they taken as records: malformed, they match nothing.
        {"a number field without leading digits matches nothing",
         ";S;\nx7;OTHER;" + enc("nodigits") + "\n" + login, "right"},
        {"a number field with text after its digits matches nothing",
         ";S;\n0x;OTHER;" + enc("trailing") + "\n" + login, "right"},
        {"a number field of a sign alone matches nothing",
         ";S;\n-;OTHER;" + enc("sign") + "\n" + login, "right"},
        {"a number field with leading blanks and a sign is a number",
         ";S;\n  -0;OTHER;" + enc("signed") + "\n" + login, "signed"},
        {"a header without ';' matches nothing",
         "no delimiters\n1;OTHER;" + enc("nosection") + "\n" + login, "right"},
        {"a header with one ';' matches nothing",
         "only;one\n1;OTHER;" + enc("onesemi") + "\n" + login, "right"},
        {"adjacent ';' in the header give a section, not the empty one",
         "a;;b\n1;OTHER;" + enc("adjacent") + "\n" + login, "right"},
        {"adjacent ';' in the entry line give a key that never equals a plain key",
         ";S;\n1;;LOGIN;" + enc("adjacent") + "\n" + login, "right"},
        {"a value that is only a line feed matches and is empty",
         ";S;\n1;LOGIN;\n" + login, ""},
        {"an entry line with one ';' has the empty key and the rest as value",
         ";S;\n0;" + enc("onefield") + "\n" + login, "onefield"},
        {"the key is compared exactly: lower case",
         ";S;\n1;login;" + enc("lower") + "\n" + login, "right"},
        {"the key is compared exactly: trailing blank",
         ";S;\n1;LOGIN ;" + enc("blank") + "\n" + login, "right"},
        {"a carriage return before the line feed does not belong to the line",
         ";S;\r\n1;LOGIN;" + enc("crlf") + "\r\n" + login, "crlf"},
        {"a ';' inside the value belongs to it (and spoils the hexadecimal text)",
         ";S;\n1;LOGIN;" + enc("semi") + ";X\n" + login, ""},
        {"the last record without a final line feed has the empty value",
         ";S;\n1;LOGIN;" + enc("unterminated"), ""},
        {"an odd last line without its partner matches nothing",
         login.substr(0, 4) + "1;OTHER;" + enc("other") + "\n;S;\n", ""},
        {"a header of 198 characters fits its line",
         ";S;" + std::string(195, 'h') + "\n1;LOGIN;" + enc("fits") + "\nh;S;\n", "fits"},
        // One character more: the header's remainder is read as the entry line, and every
        // record after it is paired one line later.
        {"a longer header shifts the pairing of what follows",
         ";S;" + std::string(196, 'h') + "\n1;LOGIN;" + enc("fits") + "\nh;S;\n", ""},
        {"a hexadecimal value not a multiple of 16 long is empty",
         ";S;\n1;LOGIN;" + enc("short").substr(1) + "\n" + login, ""},
        {"an empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.content);
        EXPECT_EQ(lookup("LOGIN"), c.expected);
    }
}

TEST_F(ConfigFileTest, MalformedEntryLinesNeverMatch) {
    // Each malformed record would match the lookup by its key or its number, were it
    // taken as a record; the lookup goes on to the next one.
    const std::string after = ";S;\n9;LOGIN;" + enc("next") + "\n";
    const std::string hex = enc("bad");
    struct Case {
        const char* what;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {"entry line begins with ';'", ";LOGIN;" + hex},
        {"entry line without any ';'", "0" + hex},
        {"number field of 12 characters", "000000000000;LOGIN;" + hex},
        {"key of 201 characters", "0;" + std::string(201, 'K') + ";" + hex},
        {"value of 201 characters", "0;LOGIN;" + std::string(201, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(";S;\n" + c.entry + "\n" + after);
        EXPECT_EQ(lookup("LOGIN"), "next");
    }

    // At their limits the fields still count.
    write(";S;\n-0000000007;LOGIN;" + enc("eleven") + "\n" + after);
    EXPECT_EQ(read_config_value("none", "none", -7, path_), "eleven");
    write(";S;\n1;" + std::string(200, 'K') + ";" + enc(std::string(96, 'v')) + "\n" + after);
    EXPECT_EQ(read_config_value("none", std::string(200, 'K'), -1, path_), std::string(96, 'v'));
    // A value of 200 characters is taken; not being whole blocks, it decrypts to nothing.
    write(";S;\n0;LOGIN;" + std::string(200, '0') + "\n" + after);
    EXPECT_EQ(lookup("LOGIN"), "");
}

TEST_F(ConfigFileTest, SectionAndNumberSelectRecordsToo) {
    write("x;ALPHA;y\n1;K1;" + enc("alpha") + "\n" +
          ";BETA;\n 2;K2;" + enc("beta") + "\n" +
          ";GAMMA;\n+3;K3;" + enc("gamma") + "\n");
    EXPECT_EQ(read_config_value("BETA", "none", -1, path_), "beta");
    EXPECT_EQ(read_config_value("none", "none", 2, path_), "beta");
    EXPECT_EQ(read_config_value("none", "none", 3, path_), "gamma");
    EXPECT_EQ(read_config_value("none", "K3", -1, path_), "gamma");
    EXPECT_EQ(read_config_value("ALPHA", "K3", 3, path_), "alpha");
    EXPECT_EQ(read_config_value("none", "none", 4, path_), "");
}

TEST_F(ConfigFileTest, MissingFileGivesEmptyValues) {
    EXPECT_EQ(read_config_value("", "LOGIN", 0, dir_ + "/absent.cfg"), "");
}

TEST(FindNthChar, Positions) {
    struct Case {
        const char* text;
        int n;
        int expected;
    };
    const Case cases[] = {
        {"a;b;c", 1, 1}, {"a;b;c", 2, 3}, {"a;b;c", 3, 3},  // fewer than n: the last one
        {";", 2, 0},     {"abc", 1, -1},  {"", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(find_nth_char(c.text, ';', c.n), c.expected);
    }
}

TEST(CopySubstring, CountsZeroAndNegative) {
    struct Case {
        int start;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {2, 3, "cde"},
        {2, 0, "cdef\n"},  // count 0: the rest of the text
        {4, 9, "ef\n"},
        {2, -1, "kept"},   // negative: dest keeps what it held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::string dest = "kept";
        copy_substring("abcdef\n", c.start, c.count, dest);
        EXPECT_EQ(dest, c.expected);
    }
}

}  // namespace

// Block cipher and value decryption: published vectors, byte order of the halves,
// hexadecimal conversion and the clearing of the key schedule.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "config/blowfish.h"
#include "config/config_file.h"

namespace {

// Reads the eight bytes of a 16-digit hexadecimal text as two big-endian halves, the way
// the cipher's published vectors are written.
void big_endian_halves(const char* hex, uint32_t& left, uint32_t& right) {
    unsigned char bytes[8];
    hex_to_bytes(hex, 16, bytes);
    left = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    right = static_cast<uint32_t>(bytes[4]) << 24 | static_cast<uint32_t>(bytes[5]) << 16 |
            static_cast<uint32_t>(bytes[6]) << 8 | bytes[7];
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

const Vector kPublishedVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
};

TEST(BlowfishBlock, PublishedVectorsEncryptAndDecrypt) {
    for (const Vector& v : kPublishedVectors) {
        SCOPED_TRACE(v.key);
        unsigned char key[8];
        hex_to_bytes(v.key, 16, key);
        BlowfishKeySchedule schedule;
        blowfish_key_setup(schedule, key, sizeof key);

        uint32_t left = 0, right = 0, want_left = 0, want_right = 0;
        big_endian_halves(v.plain, left, right);
        big_endian_halves(v.cipher, want_left, want_right);
        blowfish_encrypt_block(schedule, left, right);
        EXPECT_EQ(left, want_left);
        EXPECT_EQ(right, want_right);

        blowfish_decrypt_block(schedule, left, right);
        uint32_t plain_left = 0, plain_right = 0;
        big_endian_halves(v.plain, plain_left, plain_right);
        EXPECT_EQ(left, plain_left);
        EXPECT_EQ(right, plain_right);
    }
}

// Values read each half little-endian: a published vector with the bytes of each half
// reversed is a value that decrypts to the plain bytes reversed the same way, and back.
TEST(BlowfishValue, HalvesAreReadLittleEndian) {
    struct Case {
        std::string key;
        const char* value_hex;  // the vector's cipher, each half's bytes reversed
        std::string plain;      // the vector's plain, each half's bytes reversed
    };
    const Case cases[] = {
        {std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8), "80C3F96196B08122", std::string(8, '\x11')},
        {std::string("\xFE\xDC\xBA\x98\x76\x54\x32\x10", 8), "0FABCE0A8DA2A0C6",
         std::string("\x67\x45\x23\x01\xEF\xCD\xAB\x89", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value_hex);
        std::string out;
        decrypt_config_value(c.value_hex, out, c.key);
        EXPECT_EQ(out, c.plain);
        EXPECT_EQ(encrypt_config_value(c.plain, c.key), c.value_hex);
    }
}

TEST(BlowfishKeySetup, KeyBytesAreTakenCyclically) {
    // A key of seven bytes repeated is the same key as the seven bytes alone, since the
    // set-up takes the bytes cyclically and P needs 72 of them.
    const std::string seven = kConfigKeyText;
    const std::string repeated = seven + seven + seven;
    BlowfishKeySchedule a, b;
    blowfish_key_setup(a, reinterpret_cast<const unsigned char*>(seven.data()), seven.size());
    blowfish_key_setup(b, reinterpret_cast<const unsigned char*>(repeated.data()), repeated.size());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    const std::string eight = seven + "X";
    blowfish_key_setup(b, reinterpret_cast<const unsigned char*>(eight.data()), eight.size());
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(HexToBytes, DigitsAndOtherCharacters) {
    struct Case {
        const char* hex;
        size_t count;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"00FF7A", 6, {0x00, 0xFF, 0x7A}},
        {"ABCDEF", 5, {0xAB, 0xCD}},           // an odd count converts count / 2 pairs
        {"af", 2, {static_cast<unsigned char>((16 * 49 + 54) & 0xFF)}},  // lower case: code - 48
        {"G0", 2, {static_cast<unsigned char>((16 * 23) & 0xFF)}},
        {" 0", 2, {static_cast<unsigned char>((16 * -16) & 0xFF)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::vector<unsigned char> out(c.bytes.size(), 0xEE);
        hex_to_bytes(c.hex, c.count, out.data());
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(ConfigValue, RoundTripsThroughTheProgramKey) {
    const std::string plains[] = {
        "", "a", "scott", "ORACLE", "exactly8", "sixteen chars!!!", "seventeen chars!!",
        "p;w\"d with \xE4 and blanks  ", std::string(100, 'x'),
    };
    for (const std::string& plain : plains) {
        SCOPED_TRACE(plain);
        const std::string hex = encrypt_config_value(plain, kConfigKeyText);
        EXPECT_EQ(hex.size(), (plain.size() + 7) / 8 * 16);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string out = "stale";
        EXPECT_EQ(decrypt_config_value(hex, out, kConfigKeyText), 1);
        EXPECT_EQ(out, plain);
    }
}

TEST(ConfigValue, EightByteValueNeedsNoPaddingBlock) {
    const std::string hex = encrypt_config_value("12345678", kConfigKeyText);
    ASSERT_EQ(hex.size(), 16u);
    std::string out;
    decrypt_config_value(hex, out, kConfigKeyText);
    EXPECT_EQ(out, "12345678");
}

TEST(ConfigValue, BlocksAreIndependent) {
    // ECB: the same ciphertext block decrypts to the same bytes wherever it stands.
    const std::string block = encrypt_config_value("ABCDEFGH", kConfigKeyText);
    const std::string tail = encrypt_config_value("xyz", kConfigKeyText);
    std::string out;
    decrypt_config_value(block + block + tail, out, kConfigKeyText);
    EXPECT_EQ(out, "ABCDEFGHABCDEFGHxyz");
}

TEST(ConfigValue, MalformedTextsGiveNoPlainValue) {
    const std::string good = encrypt_config_value("geheim", kConfigKeyText);
    std::string lower = good;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NE(lower, good) << "the ciphertext happens to have no letter digit";

    struct Case {
        std::string hex;
        const char* why;
    };
    const Case cases[] = {
        {good.substr(0, 15), "one digit short of a block"},
        {good + "0", "one digit over a block"},
        {"\n", "a value that is only a line feed"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out = "stale";
        EXPECT_EQ(decrypt_config_value(c.hex, out, kConfigKeyText), 1);
        EXPECT_EQ(out, "");
    }

    std::string out;
    decrypt_config_value(lower, out, kConfigKeyText);
    EXPECT_NE(out, "geheim");
}

TEST(ConfigValue, ScheduleIsZeroAfterEachValue) {
    std::string out;
    decrypt_config_value(encrypt_config_value("secret", kConfigKeyText), out, kConfigKeyText);
    ASSERT_EQ(out, "secret");
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&config_key_schedule);
    EXPECT_EQ(sizeof config_key_schedule, 4168u);
    for (size_t i = 0; i < sizeof config_key_schedule; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

}  // namespace

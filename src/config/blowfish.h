// The block cipher that protects configuration values: key schedule, block transforms
// and the decryption of one hexadecimal value. A schedule lives only through one value
// and is cleared to zero bytes afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BlowfishKeySchedule {
    uint32_t p[18];         // P-array: one subkey per round, two for the final whitening
    uint32_t s[4][256];     // S-boxes S0..S3 of the round function
};

// The schedule decrypt_config_value builds for each value; all zero bytes between values.
extern BlowfishKeySchedule config_key_schedule;

// Builds the schedule from the standard initial tables and key_bytes (taken cyclically,
// an empty key leaves the P-array as the tables give it). No result.
void blowfish_key_setup(BlowfishKeySchedule& schedule, const unsigned char* key_bytes, size_t key_length);

// Transform one 64-bit block given as its two halves, in place. No result.
void blowfish_encrypt_block(const BlowfishKeySchedule& schedule, uint32_t& left, uint32_t& right);
void blowfish_decrypt_block(const BlowfishKeySchedule& schedule, uint32_t& left, uint32_t& right);

// Converts count / 2 pairs of hexadecimal characters into count / 2 bytes. "A".."F" give
// 10..15, every other character its code minus 48; nothing is refused. No result.
void hex_to_bytes(const char* hex, size_t count, unsigned char* out);

// Decrypts hex_text (ECB, halves read little-endian) with key_text into output, which ends
// at the first zero byte of the plain bytes. A text whose length is not a multiple of 16
// is invalid and yields the empty text. Always returns 1.
int decrypt_config_value(const std::string& hex_text, std::string& output, const std::string& key_text);

// The inverse, for the companion tool: plain text padded with zero bytes to whole blocks,
// encrypted and written as upper-case hexadecimal. An empty plain text gives "".
std::string encrypt_config_value(const std::string& plain, const std::string& key_text);

// Block cipher for configuration values: 16 rounds on 64-bit blocks, ECB over the blocks
// of one value. The key schedule exists only while one value is transformed.
#include "config/blowfish.h"

#include <cstring>

#include "base/wipe.h"
#include "config/blowfish_tables.h"

// Shared schedule filled by decrypt_config_value for each value and wiped right after;
// encrypt_config_value uses its own local schedule instead.
BlowfishKeySchedule config_key_schedule;

namespace {

uint32_t round_function(const BlowfishKeySchedule& schedule, uint32_t x) {
    // Splits x into four bytes, most significant first, and each byte selects one entry of its
    // S-box: a in s[0] through d in s[3].
    const uint32_t a = (x >> 24) & 0xFF;
    const uint32_t b = (x >> 16) & 0xFF;
    const uint32_t c = (x >> 8) & 0xFF;
    const uint32_t d = x & 0xFF;
    return ((schedule.s[0][a] + schedule.s[1][b]) ^ schedule.s[2][c]) + schedule.s[3][d];
}

// The two halves of a block: bytes 0..3 and 4..7, each with its first byte least significant.
void load_block(const unsigned char* block, uint32_t& left, uint32_t& right) {
    // Little-endian halves: bytes 01 02 03 04 load as 0x04030201. store_block writes them back in
    // the same order, so the two functions undo each other.
    left = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
           static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
    right = static_cast<uint32_t>(block[4]) | static_cast<uint32_t>(block[5]) << 8 |
            static_cast<uint32_t>(block[6]) << 16 | static_cast<uint32_t>(block[7]) << 24;
}

void store_block(uint32_t left, uint32_t right, unsigned char* block) {
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<unsigned char>(left >> (8 * i));
        block[4 + i] = static_cast<unsigned char>(right >> (8 * i));
    }
}

}  // namespace

void blowfish_key_setup(BlowfishKeySchedule& schedule, const unsigned char* key_bytes, size_t key_length) {
    // Every setup starts from the fixed initial tables, so the result depends only on the key
    // bytes.
    std::memcpy(schedule.p, kBlowfishInitialP, sizeof schedule.p);
    std::memcpy(schedule.s, kBlowfishInitialS, sizeof schedule.s);

    // An empty key skips the mixing step, leaving P as the initial table, and also avoids taking
    // the modulus by zero.
    if (key_length > 0) {
        size_t k = 0;
        for (int j = 0; j < 18; ++j) {
            uint32_t word = 0;
            for (int n = 0; n < 4; ++n) {
                // Key bytes go in first-byte-most-significant, four per P entry, and the key wraps
                // around cyclically. With a 5-byte key, P[0] takes bytes 0–3 and P[1] takes byte 4
                // followed by bytes 0–2.
                word = (word << 8) | key_bytes[k];
                k = (k + 1) % key_length;
            }
            schedule.p[j] ^= word;
        }
    }

    uint32_t left = 0;
    uint32_t right = 0;
    // Repeatedly encrypts the all-zero block, chaining each output into the next round. Every
    // result replaces the next two P entries, then all S entries: 9 plus 512 encryptions in total.
    // Each one already uses the entries replaced before it, so this order must be kept.
    for (int j = 0; j < 18; j += 2) {
        blowfish_encrypt_block(schedule, left, right);
        schedule.p[j] = left;
        schedule.p[j + 1] = right;
    }
    for (int box = 0; box < 4; ++box) {
        for (int j = 0; j < 256; j += 2) {
            blowfish_encrypt_block(schedule, left, right);
            schedule.s[box][j] = left;
            schedule.s[box][j + 1] = right;
        }
    }
}

namespace {

// The sixteen rounds and the final whitening of one block. Decryption is encryption with the
// P-array taken from its other end.
template <bool kDecrypt>
void feistel_network(const BlowfishKeySchedule& schedule, uint32_t& left, uint32_t& right) {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= schedule.p[kDecrypt ? 17 - i : i];
        r ^= round_function(schedule, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    // Undoes the swap made by the last round before the final whitening with P[16] and P[17].
    const uint32_t t = l;
    l = r;
    r = t;
    // For decryption, i runs P[17] down to P[2] during the rounds and the whitening uses P[1] and
    // P[0]. This is the reverse of the encryption order.
    r ^= schedule.p[kDecrypt ? 1 : 16];
    l ^= schedule.p[kDecrypt ? 0 : 17];
    left = l;
    right = r;
}

}  // namespace

void blowfish_encrypt_block(const BlowfishKeySchedule& schedule, uint32_t& left, uint32_t& right) {
    feistel_network<false>(schedule, left, right);
}

void blowfish_decrypt_block(const BlowfishKeySchedule& schedule, uint32_t& left, uint32_t& right) {
    feistel_network<true>(schedule, left, right);
}

void hex_to_bytes(const char* hex, size_t count, unsigned char* out) {
    // Maps 'A'–'F' to 10–15. Every other character is taken as its code minus 48, which maps
    // '0'–'9' to 0–9.
    auto digit = [](char ch) -> int {
        const int code = static_cast<unsigned char>(ch);
        if (code >= 'A' && code <= 'F') return code - 'A' + 10;
        return code - 48;
    };
    // Reads count hex digits and writes count/2 bytes. Each pair forms one byte with the first
    // digit as the high nibble.
    for (size_t i = 0; i < count / 2; ++i) {
        const int value = 16 * digit(hex[2 * i]) + digit(hex[2 * i + 1]);
        out[i] = static_cast<unsigned char>(value & 0xFF);
    }
}

int decrypt_config_value(const std::string& hex_text, std::string& output, const std::string& key_text) {
    output.clear();
    // The input must be whole blocks: 16 hex digits for each 8-byte block.
    if (hex_text.size() % 16 != 0) return 1;

    blowfish_key_setup(config_key_schedule, reinterpret_cast<const unsigned char*>(key_text.data()),
                       key_text.size());
    // Holds one byte for every two hex digits. Block p (counted in digits) lands at byte offset
    // p/2.
    std::string plain(hex_text.size() / 2, '\0');
    for (size_t p = 0; p < hex_text.size(); p += 16) {
        unsigned char block[8];
        hex_to_bytes(hex_text.data() + p, 16, block);
        uint32_t left = 0;
        uint32_t right = 0;
        load_block(block, left, right);
        blowfish_decrypt_block(config_key_schedule, left, right);
        store_block(left, right, block);
        std::memcpy(&plain[p / 2], block, 8);
    }
    // The schedule derived from the key is erased as soon as the last block is decrypted.
    wipe(&config_key_schedule, sizeof config_key_schedule);

    // The plain value ends at its first zero byte; the zeros that fill its last block
    // are not part of it.
    output.assign(plain.c_str());
    wipe(plain);
    return 1;
}

std::string encrypt_config_value(const std::string& plain, const std::string& key_text) {
    static const char kDigits[] = "0123456789ABCDEF";
    BlowfishKeySchedule schedule;
    blowfish_key_setup(schedule, reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size());

    // Rounds up to whole blocks, so 13 bytes need 2 blocks and 32 hex digits. An empty value gives
    // no blocks and an empty text.
    const size_t blocks = (plain.size() + 7) / 8;
    std::string hex;
    hex.reserve(blocks * 16);
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // The last block takes only the bytes that remain; the rest of it keeps its zero fill,
        // which decryption then drops at the first zero byte.
        const size_t take = plain.size() - 8 * b < 8 ? plain.size() - 8 * b : 8;
        std::memcpy(block, plain.data() + 8 * b, take);
        uint32_t left = 0;
        uint32_t right = 0;
        load_block(block, left, right);
        blowfish_encrypt_block(schedule, left, right);
        store_block(left, right, block);
        for (unsigned char byte : block) {
            // Writes each byte as two uppercase hex digits, high nibble first, which is the form
            // hex_to_bytes reads back.
            hex.push_back(kDigits[byte >> 4]);
            hex.push_back(kDigits[byte & 0x0F]);
        }
    }
    wipe(&schedule, sizeof schedule);
    return hex;
}

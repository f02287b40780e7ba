// Fuzz target: decryption of arbitrary value texts, the hexadecimal conversion, and the round
// trip of the companion tool's encryption through the program's decryption. The one
// process-wide key schedule must hold zero bytes only between two values.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/blowfish.h"
#include "config/config_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_decryption: %s\n", what);
    std::abort();
}

void expect_cleared_schedule() {
    static const BlowfishKeySchedule kZero{};
    if (std::memcmp(&config_key_schedule, &kZero, sizeof kZero) != 0) fail("key schedule not cleared after a value");
}

bool is_upper_hex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

// Input: one selector byte, then the text. Selector bit 0 picks the key: the program's own
// key text, or a key taken from the input (length from the next byte, at most 56 bytes, as
// the cipher allows), the rest being the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string key = kConfigKeyText;
    if ((selector & 1) != 0 && !rest.empty()) {
        const size_t key_length = std::min<size_t>(static_cast<uint8_t>(rest[0]) % 57, rest.size() - 1);
        key = rest.substr(1, key_length);
        rest.erase(0, 1 + key_length);
    }

    // An arbitrary text as a stored value: never more than half its length, never a zero byte.
    std::string plain = "left over";
    if (decrypt_config_value(rest, plain, key) != 1) fail("decrypt_config_value returned other than 1");
    expect_cleared_schedule();
    if (plain.size() > rest.size() / 2) fail("plain text longer than the blocks decrypted");
    if (plain.find('\0') != std::string::npos) fail("plain text holds a zero byte");
    if (rest.size() % 16 != 0 && !plain.empty()) fail("a value of partial blocks gave a plain text");

    // Every character converts, whatever it is; an odd count leaves the last character unread.
    std::vector<unsigned char> bytes(rest.size() / 2 + 1, 0xA5);
    hex_to_bytes(rest.data(), rest.size(), bytes.data());
    if (bytes.back() != 0xA5) fail("hex_to_bytes wrote past count / 2 bytes");
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        auto digit = [](unsigned char c) { return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : c - 48; };
        const unsigned char u0 = static_cast<unsigned char>(rest[2 * i]);
        const unsigned char u1 = static_cast<unsigned char>(rest[2 * i + 1]);
        if (bytes[i] != static_cast<unsigned char>((16 * digit(u0) + digit(u1)) & 0xFF))
            fail("hex_to_bytes gave another byte");
    }

    // The tool's encryption of the text comes back up to its first zero byte.
    const std::string hex = encrypt_config_value(rest, key);
    if (hex.size() != (rest.size() + 7) / 8 * 16) fail("encrypted value is not whole blocks of the text");
    if (!is_upper_hex(hex)) fail("encrypted value is not upper-case hexadecimal");
    std::string back;
    decrypt_config_value(hex, back, key);
    expect_cleared_schedule();
    if (back != std::string(rest.c_str())) fail("decrypt(encrypt(text)) differs from the text");

    // Upper-case hexadecimal in, the same bytes out of the conversion.
    std::vector<unsigned char> raw(hex.size() / 2);
    hex_to_bytes(hex.data(), hex.size(), raw.data());
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < raw.size(); ++i)
        if (kDigits[raw[i] >> 4] != hex[2 * i] || kDigits[raw[i] & 0x0F] != hex[2 * i + 1])
            fail("hex_to_bytes does not invert the tool's digits");
    return 0;
}

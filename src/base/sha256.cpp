/*
 * Computes SHA-256 as its standard describes. sha256_update gathers input into 64-byte blocks and
 * folds each full block into the chaining value with compress. sha256_hex pads a copy of the
 * state, compresses the last block or two, and writes the resulting chaining value as hex. All
 * state lives in the caller's Sha256, so several digests can run side by side.
 */
#include "base/sha256.h"

#include <cstring>

namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Every call here passes n between 2 and 25, so neither shift reaches 32 and both stay defined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the chaining value.
void compress(uint32_t state[8], const unsigned char* block) {
    uint32_t w[64];
    // The block's 64 bytes become 16 words, most significant byte first.
    for (int i = 0; i < 16; ++i) {
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    // Each later schedule word mixes four earlier ones, which extends the 16 input words to 64.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], hh = state[7];
    // All sums wrap modulo 2^32, as unsigned arithmetic does in C++, which the algorithm relies
    // on.
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t choice = (e & f) ^ (~e & g);
        uint32_t t1 = hh + s1 + choice + kRoundConstants[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + majority;
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the round result to the old value, rather than replacing it, is what chains one block
    // to the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += hh;
}

}  // namespace

void sha256_init(Sha256& h) { h = Sha256{}; }

void sha256_update(Sha256& h, const void* data, size_t size) {
    // Returning before data is touched is what lets a null pointer come with size 0.
    if (size == 0) return;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    h.total += size;
    // A partly filled block is topped up first. For example, with 60 bytes pending and 10 fed, 4
    // complete and compress the block, and the other 6 start a new one.
    if (h.block_used > 0) {
        size_t take = sizeof h.block - h.block_used;
        if (take > size) take = size;
        std::memcpy(h.block + h.block_used, in, take);
        h.block_used += take;
        in += take;
        size -= take;
        // Here size is already 0, so the input was too short to fill the block.
        if (h.block_used < sizeof h.block) return;
        compress(h.state, h.block);
        h.block_used = 0;
    }
    // Whole blocks straight from the input, without copying them.
    while (size >= sizeof h.block) {
        compress(h.state, in);
        in += sizeof h.block;
        size -= sizeof h.block;
    }
    if (size > 0) {
        std::memcpy(h.block, in, size);
        h.block_used = size;
    }
}

std::string sha256_hex(const Sha256& h) {
    // Pad a copy, so the caller's state goes on as it was.
    Sha256 end = h;
    const uint64_t bit_length = end.total * 8;
    // block_used is at most 63 before this, so the 0x80 marker always fits in the block.
    end.block[end.block_used++] = 0x80;
    // The 8-byte length needs bytes 56..63. With 60 bytes pending, the marker makes 61, so this
    // block is zero-filled and compressed, and the length goes in a fresh one. With 55 pending,
    // the marker makes 56 and one block suffices.
    if (end.block_used > 56) {
        std::memset(end.block + end.block_used, 0, sizeof end.block - end.block_used);
        compress(end.state, end.block);
        end.block_used = 0;
    }
    std::memset(end.block + end.block_used, 0, 56 - end.block_used);
    // The bit count is stored most significant byte first.
    for (int i = 0; i < 8; ++i) end.block[56 + i] = static_cast<unsigned char>(bit_length >> (56 - 8 * i));
    compress(end.state, end.block);

    static const char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 8; ++i) {
        // Each state word gives 8 hex digits, highest nibble first.
        for (int j = 0; j < 8; ++j) out[8 * i + j] = kHex[(end.state[i] >> (28 - 4 * j)) & 0xF];
    }
    return out;
}

std::string sha256_hex_of(const std::string& bytes) {
    // Default construction already gives the empty digest, so sha256_init is not needed.
    Sha256 h;
    sha256_update(h, bytes.data(), bytes.size());
    return sha256_hex(h);
}

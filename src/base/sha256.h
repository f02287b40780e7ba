// SHA-256 of a byte stream fed in pieces. A Sha256 holds the whole state of one digest and
// nothing else: it lives as long as its owner keeps it, needs no release, and a copy is an
// independent snapshot that can be finished or fed further on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A default-constructed Sha256 is the digest of no bytes, as after sha256_init.
struct Sha256 {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,   // chaining value after
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};  // the last whole block
    unsigned char block[64] = {};   // bytes of the block not yet complete
    size_t block_used = 0;          // how many bytes of block are filled (0..63)
    uint64_t total = 0;             // bytes fed so far
};

// Starts (or restarts) a digest of no bytes.
void sha256_init(Sha256& h);

// Feeds size bytes at data (data may be null when size is 0).
void sha256_update(Sha256& h, const void* data, size_t size);

// Returns the digest of the bytes fed so far as 64 lower-case hex digits. h is not changed
// and can be fed further.
std::string sha256_hex(const Sha256& h);

// Returns the digest of bytes as 64 lower-case hex digits.
std::string sha256_hex_of(const std::string& bytes);

#include "base/sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUILLRUN_SHA256_X86 1
#endif

namespace {

alignas(16) constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The four bytes at p as a big-endian word (the compiler makes one load and a byte swap of it).
inline uint32_t load_big_endian(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint32_t sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline uint32_t sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// Always inlined, so that the working values stay in registers.
#define QUILLRUN_SHA256_INLINE inline __attribute__((always_inline))

// One round. Instead of moving the eight working values along after every round, the caller
// names them in rotated order, so that each round only changes d and h.
QUILLRUN_SHA256_INLINE void round_step(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                                       uint32_t g, uint32_t& h, uint32_t k_plus_w) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + k_plus_w;
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

// Eight rounds with the round constants k[0..7] and the message words w[0..7].
QUILLRUN_SHA256_INLINE void eight_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                                         uint32_t& f, uint32_t& g, uint32_t& h, const uint32_t* k,
                                         const uint32_t* w) {
    round_step(a, b, c, d, e, f, g, h, k[0] + w[0]);
    round_step(h, a, b, c, d, e, f, g, k[1] + w[1]);
    round_step(g, h, a, b, c, d, e, f, k[2] + w[2]);
    round_step(f, g, h, a, b, c, d, e, k[3] + w[3]);
    round_step(e, f, g, h, a, b, c, d, k[4] + w[4]);
    round_step(d, e, f, g, h, a, b, c, k[5] + w[5]);
    round_step(c, d, e, f, g, h, a, b, k[6] + w[6]);
    round_step(b, c, d, e, f, g, h, a, k[7] + w[7]);
}

// The next sixteen message words, in place of the last sixteen.
QUILLRUN_SHA256_INLINE void extend_message(uint32_t w[16]) {
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) w[j] += sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + sigma0(w[(j + 1) & 15]);
}

#undef QUILLRUN_SHA256_INLINE

void blocks_portable(uint32_t state[8], const unsigned char* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int j = 0; j < 16; ++j) w[j] = load_big_endian(data + 4 * j);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; i += 16) {
            if (i > 0) extend_message(w);
            eight_rounds(a, b, c, d, e, f, g, h, kRoundConstants + i, w);
            eight_rounds(a, b, c, d, e, f, g, h, kRoundConstants + i + 8, w + 8);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef QUILLRUN_SHA256_X86

// The x86 SHA extensions: two rounds per instruction, the message schedule in four registers of
// four words each. The chaining value is held as ABEF and CDGH, as the instructions want it.
__attribute__((target("sha,ssse3,sse4.1"))) void blocks_x86_sha(uint32_t state[8], const unsigned char* data,
                                                                size_t blocks) {
    const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i m[4];
#pragma GCC unroll 16
        for (int q = 0; q < 16; ++q) {   // rounds 4q .. 4q+3
            if (q < 4) {
                m[q] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * q)), byte_order);
            }
            __m128i k_plus_w =
                _mm_add_epi32(m[q & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * q)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k_plus_w);
            if (q >= 3 && q <= 14) {
                // The message words of the next four rounds.
                const __m128i next = _mm_add_epi32(m[(q + 1) & 3], _mm_alignr_epi8(m[q & 3], m[(q + 3) & 3], 4));
                m[(q + 1) & 3] = _mm_sha256msg2_epu32(next, m[q & 3]);
            }
            k_plus_w = _mm_shuffle_epi32(k_plus_w, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, k_plus_w);
            if (q >= 1 && q <= 12) m[(q + 3) & 3] = _mm_sha256msg1_epu32(m[(q + 3) & 3], m[q & 3]);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// Whether the processor has the SHA extensions and the SSSE3 and SSE4.1 instructions the engine
// also uses.
bool processor_has_sha_extensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0, sse41 = (ecx & (1u << 19)) != 0;
    if (!ssse3 || !sse41) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 29)) != 0;
}

#endif

// The engine sha256_update uses. The processor is asked once per process: its answer does not
// change while the process runs.
Sha256Engine chosen_engine() {
#ifdef QUILLRUN_SHA256_X86
    static const Sha256Engine engine =
        processor_has_sha_extensions() ? Sha256Engine::X86_SHA : Sha256Engine::PORTABLE;
    return engine;
#else
    return Sha256Engine::PORTABLE;
#endif
}

void compress(uint32_t state[8], const unsigned char* data, size_t blocks) {
    sha256_blocks(chosen_engine(), state, data, blocks);
}

}  // namespace

bool sha256_engine_available(Sha256Engine engine) {
    return engine == Sha256Engine::PORTABLE || chosen_engine() == Sha256Engine::X86_SHA;
}

void sha256_blocks(Sha256Engine engine, uint32_t state[8], const unsigned char* data, size_t blocks) {
#ifdef QUILLRUN_SHA256_X86
    if (engine == Sha256Engine::X86_SHA) {
        blocks_x86_sha(state, data, blocks);
        return;
    }
#else
    (void)engine;
#endif
    blocks_portable(state, data, blocks);
}

void sha256_init(Sha256& h) { h = Sha256{}; }

void sha256_update(Sha256& h, const void* data, size_t size) {
    if (size == 0) return;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    h.total += size;
    if (h.block_used > 0) {
        size_t take = sizeof h.block - h.block_used;
        if (take > size) take = size;
        std::memcpy(h.block + h.block_used, in, take);
        h.block_used += take;
        in += take;
        size -= take;
        if (h.block_used < sizeof h.block) return;
        compress(h.state, h.block, 1);
        h.block_used = 0;
    }
    // Whole blocks straight from the input, without copying them.
    if (size >= sizeof h.block) {
        const size_t blocks = size / sizeof h.block;
        compress(h.state, in, blocks);
        in += blocks * sizeof h.block;
        size -= blocks * sizeof h.block;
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
    end.block[end.block_used++] = 0x80;
    if (end.block_used > 56) {
        std::memset(end.block + end.block_used, 0, sizeof end.block - end.block_used);
        compress(end.state, end.block, 1);
        end.block_used = 0;
    }
    std::memset(end.block + end.block_used, 0, 56 - end.block_used);
    for (int i = 0; i < 8; ++i) end.block[56 + i] = static_cast<unsigned char>(bit_length >> (56 - 8 * i));
    compress(end.state, end.block, 1);

    static const char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) out[8 * i + j] = kHex[(end.state[i] >> (28 - 4 * j)) & 0xF];
    }
    return out;
}

std::string sha256_hex_of(const std::string& bytes) {
    Sha256 h;
    sha256_update(h, bytes.data(), bytes.size());
    return sha256_hex(h);
}

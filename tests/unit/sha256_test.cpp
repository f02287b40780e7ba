/*
 * Checks the SHA-256 routines against known digests, and checks that feeding a message in any
 * split gives the same digest as hashing it whole. Each test calls sha256_init first, then
 * sha256_update any number of times, then sha256_hex. The digest may be read partway through and
 * the updates then continued. A Sha256 can be copied to keep a snapshot of the state at that
 * point. digest_in_pieces turns a list of cut offsets into one update per piece.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One message and its expected digest as lowercase hex.
struct Vector {
    std::string input;
    const char* digest;
};

// The published SHA-256 test messages, and runs of 'a' whose lengths put the padding on
// either side of a block boundary (the length field fits into the last block up to 55 bytes).
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
};

// Cuts must be ascending and at most input.size(); e.g. 10 bytes with cuts {3, 7} give updates of
// 3, 4 and 3 bytes, and a repeated cut gives a zero-length update.
std::string digest_in_pieces(const std::string& input, const std::vector<size_t>& cuts) {
    Sha256 h;
    sha256_init(h);
    size_t from = 0;
    for (size_t cut : cuts) {
        sha256_update(h, input.data() + from, cut - from);
        from = cut;
    }
    // The tail after the last cut, which is zero bytes when that cut equals the size.
    sha256_update(h, input.data() + from, input.size() - from);
    return sha256_hex(h);
}

TEST(Sha256, PublishedVectorsAndPaddingBoundaries) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(sha256_hex_of(v.input), v.digest) << "length " << v.input.size();
    }
}

TEST(Sha256, OneMillionTimesA) {
    // Fed in pieces of 1000 bytes, as a large file is fed, and once whole.
    const std::string thousand(1000, 'a');
    Sha256 h;
    sha256_init(h);
    // 1000 is 15 blocks of 64 plus 40, so block boundaries fall inside updates rather than between
    // them.
    for (int i = 0; i < 1000; ++i) sha256_update(h, thousand.data(), thousand.size());
    const char* expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(sha256_hex(h), expected);
    EXPECT_EQ(sha256_hex_of(std::string(1000000, 'a')), expected);
}

TEST(Sha256, EverySplitGivesTheSameDigest) {
    // Bytes of every value, 200 of them: three blocks and a part.
    std::string input;
    // 37 is odd, so the 200 bytes are all different.
    for (int i = 0; i < 200; ++i) input += static_cast<char>((i * 37 + 11) & 0xFF);
    const std::string whole = sha256_hex_of(input);

    // Cuts at 0 and at the size give an empty first or last piece.
    for (size_t a = 0; a <= input.size(); ++a) {
        ASSERT_EQ(digest_in_pieces(input, {a}), whole) << "cut at " << a;
        for (size_t b = a; b <= input.size(); b += 7) {
            ASSERT_EQ(digest_in_pieces(input, {a, b}), whole) << "cuts at " << a << " and " << b;
        }
    }
    std::vector<size_t> every_byte;
    // 199 cuts give 200 one-byte updates.
    for (size_t i = 1; i < input.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(digest_in_pieces(input, every_byte), whole);

    for (const Vector& v : kVectors) {
        // E.g. the 55-byte run is cut at 27.
        EXPECT_EQ(digest_in_pieces(v.input, {v.input.size() / 2}), v.digest) << "length " << v.input.size();
    }
}

TEST(Sha256, ReadingTheDigestLeavesTheStateUsableAndCopiesAreSnapshots) {
    const std::string input = kVectors[3].input;  // 112 bytes
    Sha256 h;
    sha256_init(h);
    sha256_update(h, input.data(), 60);
    // From here on, the copy and h are hashed separately.
    Sha256 snapshot = h;
    // Reading the digest must not finish off the state, because the next update continues it.
    EXPECT_EQ(sha256_hex(h), sha256_hex_of(input.substr(0, 60)));

    sha256_update(h, input.data() + 60, input.size() - 60);
    EXPECT_EQ(sha256_hex(h), kVectors[3].digest);
    EXPECT_EQ(sha256_hex(snapshot), sha256_hex_of(input.substr(0, 60))) << "the copy did not move on";

    sha256_update(snapshot, "x", 1);
    EXPECT_EQ(sha256_hex(snapshot), sha256_hex_of(input.substr(0, 60) + "x"));

    sha256_init(h);
    // A null pointer with zero length adds nothing.
    sha256_update(h, nullptr, 0);
    EXPECT_EQ(sha256_hex(h), kVectors[0].digest) << "init starts over";
}

}  // namespace

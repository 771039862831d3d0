// LZ4 blocks: round trips through our compressor, and malformed blocks that must be refused.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/core/lz4.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(const Bytes& in) {
    Bytes out(lz4_bound(in.size()));
    size_t n = lz4_encode(in.data(), in.size(), out.data(), out.size());
    EXPECT_GT(n, 0u) << "encoder refused " << in.size() << " bytes";
    out.resize(n);
    return out;
}

// Decodes into exactly cap bytes of output; -1 when the block is refused.
long decode(const Bytes& block, size_t cap, Bytes* out = nullptr) {
    Bytes dst(cap);
    size_t n = 0;
    if (!lz4_decode(block.data(), block.size(), dst.data(), dst.size(), &n)) return -1;
    if (out) *out = Bytes(dst.begin(), dst.begin() + (long)n);
    return (long)n;
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    Bytes b(n);
    for (auto& x : b) x = (uint8_t)r();
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(lz4, round_trips) {
    Bytes mixed = random_bytes(5000, 1);
    Bytes rep = text(std::string(3000, 'x'));
    mixed.insert(mixed.end(), rep.begin(), rep.end());   // a long match after a long literal run
    Bytes tail = random_bytes(300, 2);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    std::string words;
    for (int i = 0; i < 2000; i++) words += "segment " + std::to_string(i % 37) + " ";
    const struct {
        Bytes in;
        bool shrinks;   // to less than half
    } cases[] = {
        {{}, false},
        {{7}, false},
        {text("twelve bytes"), false},
        {text("thirteen byte"), false},
        {Bytes(100000, 0), true},
        {random_bytes(70000, 3), false},                  // incompressible: one literal run
        {text(std::string(1000, 'a') + "b"), true},       // overlapping match (offset 1)
        {text([] { std::string s; for (int i = 0; i < 500; i++) s += "ab"; return s; }()), true},
        {text(words), true},
        {mixed, false},
    };
    for (const auto& [in, shrinks] : cases) {
        SCOPED_TRACE(in.size());
        Bytes block = compress(in), back;
        ASSERT_EQ(decode(block, in.size(), &back), (long)in.size());
        EXPECT_EQ(back, in);
        if (shrinks) {
            EXPECT_LT(block.size(), in.size() / 2);
        }
        // The format's end rule: the block ends with the input's last five bytes as literals.
        size_t k = std::min<size_t>(5, in.size());
        EXPECT_TRUE(std::equal(in.end() - (long)k, in.end(), block.end() - (long)k));
    }
}

TEST(lz4, encoder_reports_a_short_output_buffer) {
    Bytes in = random_bytes(1000, 4), out(500);
    EXPECT_EQ(lz4_encode(in.data(), in.size(), out.data(), out.size()), 0u);
}

TEST(lz4, malformed_blocks_are_refused) {
    struct Case {
        const char* what;
        Bytes block;
        size_t cap;
    } cases[] = {
        {"literal run past the input", {0x30, 'a', 'b'}, 16},
        {"literal run past the output", {0x40, 'a', 'b', 'c', 'd'}, 3},
        {"literal length cut", {0xF0}, 64},
        {"literal length cut in its 255 steps", {0xF0, 255, 255}, 4096},
        {"offset cut", {0x10, 'a', 0x01}, 16},
        {"offset 0", {0x10, 'a', 0x00, 0x00, 0x10, 'b'}, 16},
        {"offset before the output", {0x20, 'a', 'b', 0x03, 0x00, 0x10, 'c'}, 16},
        {"match past the output", {0x1F, 'a', 0x01, 0x00, 0x10, 0x10, 'z'}, 16},
        {"match length cut", {0x1F, 'a', 0x01, 0x00}, 64},
        {"block ending with a match", {0x10, 'a', 0x01, 0x00}, 64},
        {"lengths that would overflow", [] { Bytes b = {0xF0}; b.insert(b.end(), 100000, 255); return b; }(), 1u << 20},
    };
    for (const Case& k : cases) EXPECT_EQ(decode(k.block, k.cap), -1) << k.what;
    // The smallest well-formed neighbours decode.
    EXPECT_EQ(decode({0x10, 'a', 0x01, 0x00, 0x10, 'b'}, 16), 6);
    EXPECT_EQ(decode({0x00}, 0), 0);
    EXPECT_EQ(decode({}, 0), 0);
}

// Cut or damaged real blocks never decode to the original, and never reach outside the buffers.
TEST(lz4, damaged_blocks_stay_in_bounds) {
    std::string s;
    for (int i = 0; i < 300; i++) s += "abc" + std::to_string(i * 7 % 13);
    Bytes in = text(s), block = compress(in);
    for (size_t cut = 0; cut < block.size(); cut++) {
        Bytes part(block.begin(), block.begin() + (long)cut), out;
        long n = decode(part, in.size(), &out);
        EXPECT_TRUE(n < 0 || out != in) << "cut at " << cut;
    }
    std::mt19937 r(5);
    for (int i = 0; i < 2000; i++) {
        Bytes bad = block;
        bad[r() % bad.size()] ^= (uint8_t)(1 + r() % 255);
        decode(bad, in.size());
    }
}

}  // namespace

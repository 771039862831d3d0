// LZ4 blocks: blocks liblz4 made decoded by ours and ours by liblz4's, round trips through our
// compressor, buffers that end at a guard page, and malformed blocks that must be refused.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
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

// n bytes that end where an inaccessible page begins: a read or write past them faults.
class Guarded {
  public:
    explicit Guarded(size_t n) : n_(n) {
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_ = (n + page - 1) / page * page + page;
        base_ = (uint8_t*)mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED) throw std::runtime_error("mmap");
        mprotect(base_ + size_ - page, page, PROT_NONE);
    }
    ~Guarded() { munmap(base_, size_); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    uint8_t* data() const { return base_ + size_ - (size_t)sysconf(_SC_PAGESIZE) - n_; }
    size_t size() const { return n_; }

  private:
    size_t n_, size_;
    uint8_t* base_;
};

// Inputs of the shapes the decoder has separate paths for: every match offset from 1 to 20, long
// and short literal runs, matches of 4 to several thousand bytes, incompressible data, text.
std::vector<std::pair<std::string, Bytes>> shapes() {
    std::vector<std::pair<std::string, Bytes>> out;
    std::mt19937 r(11);
    for (int period = 1; period <= 20; period++) {
        Bytes b;
        for (int rep = 0; rep < 40; rep++) {
            Bytes unit = random_bytes((size_t)period, (uint32_t)(period * 100 + rep % 3));
            const size_t times = 1 + r() % 200;
            for (size_t t = 0; t < times; t++) b.insert(b.end(), unit.begin(), unit.end());
            Bytes noise = random_bytes(r() % 40, (uint32_t)rep);
            b.insert(b.end(), noise.begin(), noise.end());
        }
        out.push_back({"period " + std::to_string(period), b});
    }
    std::string words;
    for (int i = 0; i < 20000; i++) words += "item" + std::to_string(r() % 500) + (r() % 7 ? " " : ".\n");
    out.push_back({"words", text(words)});
    out.push_back({"random", random_bytes(200000, 12)});
    out.push_back({"zeros", Bytes(300000, 0)});
    Bytes mixed;
    for (int i = 0; i < 300; i++) {
        Bytes lit = random_bytes(r() % 600, (uint32_t)i);
        mixed.insert(mixed.end(), lit.begin(), lit.end());
        if (mixed.size() > 64) {
            const size_t back = 1 + r() % std::min<size_t>(mixed.size(), 65535), len = 4 + r() % 700;
            for (size_t k = 0; k < len; k++) mixed.push_back(mixed[mixed.size() - back]);
        }
    }
    out.push_back({"mixed", mixed});
    out.push_back({"short", text("0123456789abcdef0123456789abcdef")});
    return out;
}

// liblz4's blocks of in: its fast, default and high-compression encoders.
std::vector<std::pair<std::string, Bytes>> liblz4_blocks(const Bytes& in) {
    std::vector<std::pair<std::string, Bytes>> out;
    const int bound = LZ4_compressBound((int)in.size());
    for (int kind = 0; kind < 3; kind++) {
        Bytes b((size_t)bound);
        const char* s = (const char*)in.data();
        char* d = (char*)b.data();
        const int n = kind == 0   ? LZ4_compress_fast(s, d, (int)in.size(), bound, 8)
                      : kind == 1 ? LZ4_compress_default(s, d, (int)in.size(), bound)
                                  : LZ4_compress_HC(s, d, (int)in.size(), bound, LZ4HC_CLEVEL_MAX);
        EXPECT_GT(n, 0);
        b.resize((size_t)n);
        out.push_back({kind == 0 ? "fast" : kind == 1 ? "default" : "hc", b});
    }
    return out;
}

// Blocks liblz4 made decode to their input, with the input and the output each ending at a guard
// page, and refuse an output one byte short.
TEST(lz4, blocks_liblz4_made_decode_to_their_input) {
    for (const auto& [name, in] : shapes())
        for (const auto& [kind, block] : liblz4_blocks(in)) {
            SCOPED_TRACE(name + ", " + kind);
            Guarded src(block.size()), dst(in.size());
            memcpy(src.data(), block.data(), block.size());
            size_t n = 0;
            ASSERT_EQ(lz4_decode(src.data(), src.size(), dst.data(), dst.size(), &n), 1);
            ASSERT_EQ(n, in.size());
            EXPECT_EQ(memcmp(dst.data(), in.data(), n), 0);
            Guarded shorter(in.size() - 1);
            EXPECT_EQ(lz4_decode(src.data(), src.size(), shorter.data(), shorter.size(), &n), 0);
        }
}

// One sequence written by hand: lit literal bytes, then a match of len bytes from off back (none
// when len is 0).
void put_sequence(Bytes* block, const uint8_t* lit, size_t nlit, size_t off, size_t len) {
    auto put_more = [&](size_t n) {
        for (; n >= 255; n -= 255) block->push_back(255);
        block->push_back((uint8_t)n);
    };
    const size_t m = len ? len - 4 : 0;
    block->push_back((uint8_t)((nlit < 15 ? nlit : 15) << 4 | (m < 15 ? m : 15)));
    if (nlit >= 15) put_more(nlit - 15);
    block->insert(block->end(), lit, lit + nlit);
    if (!len) return;
    block->push_back((uint8_t)off);
    block->push_back((uint8_t)(off >> 8));
    if (m >= 15) put_more(m - 15);
}

// A match of every short offset ending at every distance from the end of an output that ends at a
// guard page: the copies that write past a match's end are taken only where there is room for them.
TEST(lz4, matches_near_the_end_of_the_output) {
    std::mt19937 r(21);
    for (size_t off = 1; off <= 40; off++)
        for (size_t len : {4, 7, 18, 19, 33, 64, 100})
            for (size_t tail = 0; tail <= 40; tail++) {
                Bytes head = random_bytes(off, (uint32_t)r()), rest = random_bytes(tail, (uint32_t)r());
                Bytes plain = head;
                for (size_t i = 0; i < len; i++) plain.push_back(plain[plain.size() - off]);
                plain.insert(plain.end(), rest.begin(), rest.end());
                Bytes block;
                put_sequence(&block, head.data(), head.size(), off, len);
                put_sequence(&block, rest.data(), rest.size(), 0, 0);
                SCOPED_TRACE("offset " + std::to_string(off) + ", length " + std::to_string(len) + ", then " +
                             std::to_string(tail) + " literals");
                Guarded src(block.size()), dst(plain.size());
                memcpy(src.data(), block.data(), block.size());
                size_t n = 0;
                ASSERT_EQ(lz4_decode(src.data(), src.size(), dst.data(), dst.size(), &n), 1);
                ASSERT_EQ(n, plain.size());
                ASSERT_EQ(memcmp(dst.data(), plain.data(), n), 0);
            }
}

// Our compressor's blocks decode with liblz4's decoder.
TEST(lz4, liblz4_decodes_our_blocks) {
    for (const auto& [name, in] : shapes()) {
        SCOPED_TRACE(name);
        Bytes block(lz4_bound(in.size()));
        const size_t n = lz4_encode(in.data(), in.size(), block.data(), block.size());
        ASSERT_GT(n, 0u);
        Bytes back(in.size());
        EXPECT_EQ(LZ4_decompress_safe((const char*)block.data(), (char*)back.data(), (int)n, (int)back.size()),
                  (int)in.size());
        EXPECT_EQ(back, in);
    }
}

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
    for (const Case& k : cases) {
        EXPECT_EQ(decode(k.block, k.cap), -1) << k.what;
        // And at the edge of the address space's accessible pages.
        Guarded src(k.block.size()), dst(k.cap);
        memcpy(src.data(), k.block.data(), k.block.size());
        size_t n = 0;
        EXPECT_EQ(lz4_decode(src.data(), src.size(), dst.data(), dst.size(), &n), 0) << k.what;
    }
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
    Guarded src(block.size()), dst(in.size());
    for (int i = 0; i < 2000; i++) {
        Bytes bad = block;
        bad[r() % bad.size()] ^= (uint8_t)(1 + r() % 255);
        memcpy(src.data(), bad.data(), bad.size());
        size_t n = 0;
        lz4_decode(src.data(), src.size(), dst.data(), dst.size(), &n);   // a stray access faults
    }
}

}  // namespace

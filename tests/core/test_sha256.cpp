// SHA-256: the standard test vectors on both block functions, streaming in pieces, padding edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/sha256.h"

namespace {

struct Vector {
    std::string msg;
    // EXPECT_EQ compares this with a std::string, so the text is compared and not the pointer.
    const char* hex;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
};
// One million bytes are exactly 15625 blocks of 64, so the padding falls into a block of its own.
const char kMillionA[] = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

std::string hex(const uint8_t d[32]) {
    char h[65];
    sha256_hex(d, h);
    return h;
}

std::string one_shot(const std::string& m) {
    uint8_t d[32];
    sha256(m.data(), m.size(), d);
    return hex(d);
}

std::string streamed(const std::string& m, size_t piece) {
    Sha256 s;
    sha256_init(&s);
    // The last piece is cut to what is left. An empty message makes no update call, so init
    // followed directly by final must give the digest of nothing.
    for (size_t at = 0; at < m.size(); at += piece) sha256_update(&s, m.data() + at, std::min(piece, m.size() - at));
    uint8_t d[32];
    sha256_final(&s, d);
    return hex(d);
}

// The SHA-extension data flow with its instructions computed in C, over the message padded here.
std::string ext_model(const std::string& m) {
    std::vector<uint8_t> p(m.begin(), m.end());
    // The 0x80 byte always goes in, then zeros up to 56 modulo 64, which leaves 8 bytes for the
    // bit length, highest byte first. 55 bytes still fit one block; 56 become 57 with the 0x80, so
    // the zeros run to 120 and a second block is needed.
    p.push_back(0x80);
    while (p.size() % 64 != 56) p.push_back(0);
    uint64_t bits = (uint64_t)m.size() * 8;
    for (int i = 7; i >= 0; i--) p.push_back((uint8_t)(bits >> (8 * i)));
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha256_ext_model(h, p.data(), p.size() / 64);
    uint8_t d[32];
    // State words leave with the highest byte first: byte 5 is word 1 shifted right by 16.
    for (int i = 0; i < 32; i++) d[i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
    return hex(d);
}

class sha256_variants : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() == 1 && !sha256_ext_available()) GTEST_SKIP() << "no SHA extensions on this processor";
        ASSERT_EQ(sha256_use(GetParam()), GetParam());
    }
    // Runs after a skipped case too, and puts back the variant that the processor supports for the
    // tests that follow.
    void TearDown() override { sha256_use(sha256_ext_available()); }
};

TEST_P(sha256_variants, standard_vectors) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(one_shot(v.msg), v.hex) << v.msg;
        // One byte at a time, then one below, exactly at and one above the block size.
        for (size_t piece : {1, 63, 64, 65}) EXPECT_EQ(streamed(v.msg, piece), v.hex) << v.msg << " in pieces of " << piece;
    }
    EXPECT_EQ(streamed(std::string(1000000, 'a'), 1000), kMillionA);
    EXPECT_EQ(one_shot(std::string(1000000, 'a')), kMillionA);
}

INSTANTIATE_TEST_SUITE_P(sha256, sha256_variants, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "sha_extensions" : "portable"; });

TEST(sha256, extension_data_flow_matches_the_vectors) {
    for (const Vector& v : kVectors) EXPECT_EQ(ext_model(v.msg), v.hex) << v.msg;
    EXPECT_EQ(ext_model(std::string(1000000, 'a')), kMillionA);
}

// Every length around the one- and two-block padding edges, against the independent padding above.
TEST(sha256, padding_edges_agree_with_the_extension_model) {
    std::string m;
    for (int n = 0; n <= 200; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(one_shot(m), ext_model(m));
        EXPECT_EQ(streamed(m, 7), ext_model(m));
        // The byte is added after the checks, so round n hashes n bytes. The multiplier is odd, so
        // neighbouring bytes differ and a misplaced one changes the digest.
        m.push_back((char)(n * 131 + 7));
    }
}

TEST(sha256, variant_follows_the_processor) {
    sha256_use(sha256_ext_available());
    EXPECT_EQ(sha256_variant(), sha256_ext_available());
    uint8_t a[32], b[32];
    sha256("abc", 3, a);
    rt_sha256("abc", 3, b);
    EXPECT_EQ(0, memcmp(a, b, 32));
}

}  // namespace

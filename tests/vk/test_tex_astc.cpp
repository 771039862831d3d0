// ASTC decoding on the CPU: hand-made void-extent and error blocks, blocks of every kind against an
// independent decoder (libastcenc) for all 14 footprints in both colour spaces, image clipping,
// the worker pool against the single-threaded decode, and the unquantisation tables.
#include <astcenc.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/vk/tex_astc.h"

namespace {

const int kDims[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                          {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

struct Block {
    uint8_t b[16];
};

Block block_of(uint64_t lo, uint64_t hi) {
    Block k;
    memcpy(k.b, &lo, 8);
    memcpy(k.b + 8, &hi, 8);
    return k;
}

// A void-extent block: mode bits 0x1fc, reserved bits set, the given extent bits and colour.
Block void_extent(uint16_t r, uint16_t g, uint16_t b, uint16_t a, uint64_t first = 0xfffffffffffffdfcull) {
    return block_of(first, (uint64_t)r | (uint64_t)g << 16 | (uint64_t)b << 32 | (uint64_t)a << 48);
}

std::vector<uint32_t> decode(const Block& k, int bw, int bh, int srgb, int* ok) {
    std::vector<uint32_t> out(bw * bh, 0x5a5a5a5a);
    *ok = astc_decode_block(k.b, bw, bh, srgb, (uint8_t*)out.data());
    return out;
}

constexpr uint32_t kMagenta = 0xffff00ffu;

// The reference decoder. Its floating-point output is the 16-bit interpolation C as a half float
// of C / 65536 with the mantissa truncated (C = 0xffff gives 1.0), which clears at most the low 5
// bits of C: the 8-bit result the runtime produces, the high byte of C, is exact from it. Error
// texels come out as NaN.
struct Reference {
    astcenc_context* ctx[2] = {};
    int bw, bh;
    Reference(int w, int h) : bw(w), bh(h) {
        for (int srgb = 0; srgb < 2; srgb++) {
            astcenc_config cfg;
            EXPECT_EQ(astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, w, h, 1, ASTCENC_PRE_FASTEST,
                                          ASTCENC_FLG_DECOMPRESS_ONLY, &cfg),
                      ASTCENC_SUCCESS);
            EXPECT_EQ(astcenc_context_alloc(&cfg, 1, &ctx[srgb]), ASTCENC_SUCCESS);
        }
    }
    ~Reference() {
        for (auto* c : ctx) astcenc_context_free(c);
    }
    std::vector<uint32_t> decode(const Block& k, int srgb) {
        std::vector<float> f(bw * bh * 4);
        void* slices[1] = {f.data()};
        astcenc_image img = {(unsigned)bw, (unsigned)bh, 1, ASTCENC_TYPE_F32, slices};
        const astcenc_swizzle swz = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        EXPECT_EQ(astcenc_decompress_image(ctx[srgb], k.b, 16, &img, &swz, 0), ASTCENC_SUCCESS);
        astcenc_decompress_reset(ctx[srgb]);
        std::vector<uint32_t> out(bw * bh);
        for (int i = 0; i < bw * bh; i++) {
            if (std::isnan(f[4 * i])) {   // the reference's error texel: the LDR error colour
                out[i] = kMagenta;
                continue;
            }
            uint32_t t = 0;
            for (int c = 0; c < 4; c++) {
                long v = (long)(f[4 * i + c] * 65536.0f);
                v = v < 0 ? 0 : v > 65535 ? 65535 : v;
                t |= (uint32_t)(v >> 8) << (8 * c);
            }
            out[i] = t;
        }
        return out;
    }
    astcenc_block_info info(const Block& k) {
        astcenc_block_info bi;
        EXPECT_EQ(astcenc_get_block_info(ctx[0], k.b, &bi), ASTCENC_SUCCESS);
        return bi;
    }
};

// Valid blocks of many kinds: the reference encoder's output for images with edges, gradients
// and noise, in one to four partitions.
std::vector<Block> encoded_blocks(int bw, int bh, uint32_t seed) {
    const int w = bw * 12, h = bh * 8;
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &img[4 * (y * w + x)];
            const int bx = x / bw, kind = (bx + y / bh) % 4;
            const uint32_t r = rng();
            switch (kind) {
            case 0: for (int c = 0; c < 4; c++) p[c] = (uint8_t)(r >> (8 * c)); break;           // noise
            case 1: for (int c = 0; c < 4; c++) p[c] = (uint8_t)(x * 7 + y * (c + 3) * 5); break;  // gradient
            case 2: for (int c = 0; c < 4; c++) p[c] = ((x + y) % bw < bw / 2) ? 200 - 40 * c : 30 + 50 * c; break;
            default: for (int c = 0; c < 4; c++) p[c] = (uint8_t)((x * x + y * 3) * (c + 1)); break;
            }
            if (bx % 3 == 2) p[3] = 255;   // opaque blocks pick the RGB modes
        }
    astcenc_config cfg;
    EXPECT_EQ(astcenc_config_init(ASTCENC_PRF_LDR, bw, bh, 1, ASTCENC_PRE_FAST, 0, &cfg), ASTCENC_SUCCESS);
    astcenc_context* ctx = nullptr;
    EXPECT_EQ(astcenc_context_alloc(&cfg, 1, &ctx), ASTCENC_SUCCESS);
    void* slices[1] = {img.data()};
    astcenc_image in = {(unsigned)w, (unsigned)h, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swz = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::vector<Block> out(12 * 8);
    EXPECT_EQ(astcenc_compress_image(ctx, &in, &swz, (uint8_t*)out.data(), out.size() * 16, 0), ASTCENC_SUCCESS);
    astcenc_context_free(ctx);
    return out;
}

std::string hex(uint32_t v) {
    char s[16];
    snprintf(s, sizeof s, "%08x", v);
    return s;
}

std::string hex(const Block& k) {
    std::string s;
    for (uint8_t b : k.b) {
        char t[4];
        snprintf(t, sizeof t, "%02x", b);
        s += t;
    }
    return s;
}

}  // namespace

TEST(vk_tex_astc, void_extent_blocks) {
    const struct {
        const char* what;
        Block k;
        int ok;
        uint32_t want;   // every texel, bytes R G B A from the low end
    } rows[] = {
        {"LDR constant colour", void_extent(0x1234, 0x5678, 0x9abc, 0xffff), 1, 0xff9a5612u},
        {"HDR bit set", void_extent(0x1234, 0x5678, 0x9abc, 0xffff, 0xfffffffffffffffcull), 0, kMagenta},
        {"reserved bit 10 clear", void_extent(1, 2, 3, 4, 0xfffffffffffff9fcull), 0, kMagenta},
        {"reserved bit 11 clear", void_extent(1, 2, 3, 4, 0xfffffffffffff5fcull), 0, kMagenta},
        // s from 1 to 2, t from 3 to 4: a proper extent
        {"LDR extent",
         void_extent(0xff00, 0x8000, 0x0100, 0xffff, 0xdfcull | 1ull << 12 | 2ull << 25 | 3ull << 38 | 4ull << 51), 1,
         0xff0180ffu},
        {"extent low above high", void_extent(0, 0, 0, 0, 0xdfcull | 2ull << 12 | 1ull << 25 | 3ull << 38 | 4ull << 51),
         0, kMagenta},
        {"extent low equal to high",
         void_extent(0, 0, 0, 0, 0xdfcull | 1ull << 12 | 2ull << 25 | 4ull << 38 | 4ull << 51), 0, kMagenta},
    };
    for (const auto& r : rows)
        for (const auto& d : kDims)
            for (int srgb = 0; srgb < 2; srgb++) {
                int ok;
                std::vector<uint32_t> t = decode(r.k, d[0], d[1], srgb, &ok);
                EXPECT_EQ(ok, r.ok) << r.what << " " << d[0] << "x" << d[1];
                for (uint32_t v : t) ASSERT_EQ(hex(v), hex(r.want)) << r.what << " " << d[0] << "x" << d[1];
            }
}

TEST(vk_tex_astc, error_blocks_and_sizes_out_of_range) {
    // Block mode 0x000 is reserved; 0x5f0 (bits 9-10 = B, bits 7-8 = 3, bits 5-6 = 3) is reserved;
    // mode 0x010 with bit 4 and bits 7-8 = 0 gives a 12-wide weight grid, wider than a 10x10 block.
    const struct {
        const char* what;
        uint64_t lo;
        int bw, bh;
    } rows[] = {
        {"reserved mode 0", 0x0, 8, 8},
        {"reserved mode", 0x1e0 | 0x10 | 0x4, 8, 8},
        {"weight grid wider than the block", 0x10 | 0x4, 10, 10},
    };
    for (const auto& r : rows) {
        int ok;
        std::vector<uint32_t> t = decode(block_of(r.lo, 0), r.bw, r.bh, 0, &ok);
        EXPECT_EQ(ok, 0) << r.what;
        for (uint32_t v : t) ASSERT_EQ(v, kMagenta) << r.what;
    }
    // The wide grid fits a 12x12 block.
    Reference ref(12, 12);
    EXPECT_FALSE(ref.info(block_of(0x10 | 0x4 | (8ull << 13), 0)).is_error_block);
    // Sizes outside 4 to 12 decode nothing.
    uint8_t out[13 * 13 * 4];
    memset(out, 0x33, sizeof out);
    const Block k = void_extent(0x1234, 0x5678, 0x9abc, 0xffff);
    EXPECT_EQ(astc_decode_block(k.b, 3, 4, 0, out), 0);
    EXPECT_EQ(astc_decode_block(k.b, 4, 13, 0, out), 0);
    for (uint8_t b : out) ASSERT_EQ(b, 0x33);
    std::vector<uint8_t> img(16 * 16 * 4, 0x33);
    astc_decode_ldr(k.b, 3, 3, 3, 3, 0, img.data());
    astc_decode_ldr_mt(k.b, 3, 3, 13, 13, 0, img.data());
    for (uint8_t b : img) ASSERT_EQ(b, 0x33);
}

// Random bytes (mostly error blocks, some valid ones of every layout) and encoder output (valid
// blocks in one to four partitions, single and dual plane) decode exactly as the reference does.
TEST(vk_tex_astc, blocks_equal_the_reference_decoder) {
    std::mt19937_64 rng(0x2545f4914f6cdd1dull);
    int valid = 0, errors = 0, partitions[5] = {}, dual = 0, hdr_endpoints = 0;
    for (const auto& d : kDims) {
        const int bw = d[0], bh = d[1];
        Reference ref(bw, bh);
        std::vector<Block> blocks = encoded_blocks(bw, bh, (uint32_t)(bw * 16 + bh));
        for (int i = 0; i < 3000; i++) blocks.push_back(block_of(rng(), rng()));
        // Blocks with a valid mode and partition field but random endpoints: HDR endpoint modes
        // in some partitions of otherwise normal blocks.
        for (int i = 0; i < 600; i++) {
            Block k = blocks[i % 96];
            uint64_t lo;
            memcpy(&lo, k.b, 8);
            lo ^= (rng() & 0xf) << 13;   // the CEM of one-partition blocks, the index of others
            lo ^= (rng() & 0x3f) << 23;  // the CEM field of multi-partition blocks
            memcpy(k.b, &lo, 8);
            blocks.push_back(k);
        }
        for (const Block& k : blocks) {
            const astcenc_block_info bi = ref.info(k);
            for (int srgb = 0; srgb < 2; srgb++) {
                int ok;
                std::vector<uint32_t> got = decode(k, bw, bh, srgb, &ok);
                std::vector<uint32_t> want = ref.decode(k, srgb);
                // An HDR void extent (mode bits 0x1fc with bit 9) is no error block to the
                // reference, but one in LDR decoding.
                const uint32_t low = k.b[0] | k.b[1] << 8;
                const bool hdr_void = (low & 0x1ff) == 0x1fc && (low & 0x200);
                EXPECT_EQ(ok, bi.is_error_block || hdr_void ? 0 : 1)
                    << bw << "x" << bh << " " << hex(k);
                for (int t = 0; t < bw * bh; t++)
                    if (got[t] != want[t]) {
                        ADD_FAILURE() << bw << "x" << bh << (srgb ? " sRGB" : " linear") << " texel " << t << " got "
                                      << hex(got[t]) << " want " << hex(want[t]) << " block " << hex(k);
                        return;
                    }
            }
            if (bi.is_error_block) {
                errors++;
            } else if (!bi.is_constant_block) {
                valid++;
                partitions[bi.partition_count]++;
                dual += bi.is_dual_plane_block;
                for (unsigned p = 0; p < bi.partition_count; p++) {
                    const unsigned m = bi.color_endpoint_modes[p];
                    if (m == 2 || m == 3 || m == 7 || m == 11 || m == 14 || m == 15) {
                        hdr_endpoints++;
                        break;
                    }
                }
            }
        }
    }
    // The blocks covered what the decoder distinguishes.
    EXPECT_GT(errors, 1000);
    for (int p = 1; p <= 4; p++) EXPECT_GT(partitions[p], 10) << p << " partitions";
    EXPECT_GT(dual, 10);
    EXPECT_GT(hdr_endpoints, 10);
    EXPECT_GT(valid, 1000);
}

TEST(vk_tex_astc, images_are_clipped_at_their_edges) {
    // 10x10 in 4x4 blocks: 3x3 blocks, the last column and row cut to 2 texels.
    std::mt19937_64 rng(7);
    std::vector<Block> blocks;
    for (int i = 0; i < 9; i++)
        blocks.push_back(void_extent((uint16_t)(i * 0x1100), (uint16_t)(0x2200 + i * 0x100), 0x3300, 0xff00));
    std::vector<uint32_t> out(10 * 10 + 16, 0x77777777);
    astc_decode_ldr((const uint8_t*)blocks.data(), 10, 10, 4, 4, 0, (uint8_t*)out.data());
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            const int i = (y / 4) * 3 + x / 4;
            const uint32_t want = (uint32_t)(i * 0x11) | (uint32_t)(0x22 + i) << 8 | 0x33u << 16 | 0xffu << 24;
            ASSERT_EQ(hex(out[y * 10 + x]), hex(want)) << x << "," << y;
        }
    for (int i = 100; i < 116; i++) EXPECT_EQ(out[i], 0x77777777u);
    // One block wide: rows of whole blocks go straight to the output, the cut last row is copied.
    Reference ref(6, 5);
    std::vector<Block> col = encoded_blocks(6, 5, 3);
    std::vector<uint32_t> img(6 * 12 + 6, 0x77777777);
    astc_decode_ldr((const uint8_t*)col.data(), 6, 12, 6, 5, 1, (uint8_t*)img.data());
    for (int j = 0; j < 3; j++) {
        std::vector<uint32_t> want = ref.decode(col[j], 1);
        for (int r = 0; r < 5 && j * 5 + r < 12; r++)
            for (int x = 0; x < 6; x++) ASSERT_EQ(img[(j * 5 + r) * 6 + x], want[r * 6 + x]) << j << " " << r;
    }
    for (int i = 72; i < 78; i++) EXPECT_EQ(img[i], 0x77777777u);
}

TEST(vk_tex_astc, worker_pool_decodes_what_one_thread_does) {
    std::mt19937_64 rng(11);
    const struct {
        uint32_t w, h;
        int bw, bh;
    } rows[] = {{1021, 517, 4, 4}, {1021, 517, 12, 12}, {100, 100, 8, 8}, {4096, 4, 4, 4}, {37, 2000, 5, 5}};
    for (const auto& r : rows) {
        const uint64_t n = (uint64_t)((r.w + r.bw - 1) / r.bw) * ((r.h + r.bh - 1) / r.bh);
        std::vector<Block> blocks;
        std::vector<Block> valid = encoded_blocks(r.bw, r.bh, 5);
        for (uint64_t i = 0; i < n; i++) blocks.push_back(i % 3 ? valid[i % valid.size()] : block_of(rng(), rng()));
        for (int srgb = 0; srgb < 2; srgb++) {
            std::vector<uint8_t> a(r.w * r.h * 4 + 64, 0x11), b(r.w * r.h * 4 + 64, 0x22);
            astc_decode_ldr((const uint8_t*)blocks.data(), r.w, r.h, r.bw, r.bh, srgb, a.data());
            astc_decode_ldr_mt((const uint8_t*)blocks.data(), r.w, r.h, r.bw, r.bh, srgb, b.data());
            ASSERT_EQ(0, memcmp(a.data(), b.data(), r.w * r.h * 4)) << r.w << "x" << r.h << " " << r.bw << "x" << r.bh;
            for (int i = 0; i < 64; i++) ASSERT_EQ(b[r.w * r.h * 4 + i], 0x22);
        }
    }
}

TEST(vk_tex_astc, unquantisation_tables) {
    uint8_t t[ASTC_TABLE_BYTES];
    astc_fill_tables(t);
    auto u32 = [&](int at) {
        uint32_t v;
        memcpy(&v, t + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 112u);
    EXPECT_EQ(u32(48), 256u);
    // Weight levels in sequence order: 2 values, 12 values (level 7), 32 values (level 11).
    const uint8_t w2[] = {0, 64};
    const uint8_t w12[] = {0, 64, 17, 47, 5, 59, 23, 41, 11, 53, 28, 36};
    const uint8_t w5[] = {0, 16, 32, 48, 64};
    EXPECT_EQ(0, memcmp(t + u32(0), w2, 2));
    EXPECT_EQ(0, memcmp(t + u32(4 * 3), w5, 5));
    EXPECT_EQ(0, memcmp(t + u32(4 * 7), w12, 12));
    EXPECT_EQ(u32(4 * 11), 112u + 110u);
    for (int v = 0; v < 32; v++) EXPECT_EQ(t[u32(44) + v], (v << 1 | v >> 4) + ((v << 1 | v >> 4) > 32)) << v;
    // Colour levels: 6 values (level 4) and 192 values (level 19, the last table).
    const uint8_t c6[] = {0, 255, 51, 204, 102, 153};
    EXPECT_EQ(0, memcmp(t + u32(48), c6, 6));
    EXPECT_EQ(u32(48 + 4 * 15) + 192, ASTC_TABLE_BYTES);
    // Level 16 (96 values, trit and 5 bits): trit 1, bits 0 gives 11 >> 2.
    EXPECT_EQ(t[u32(48 + 4 * 12) + 32], 2);
}

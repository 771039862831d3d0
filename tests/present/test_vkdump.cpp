// The frame dump's image read-back: each format of the table decoded from hand-made texels, the
// display mappings (floats and their tone-mapped twin, integers over their largest value, depth
// stretched between its extremes, NaN counted and shown as 0), the distinct-value counts, volume
// slices side by side in PNGs decoded with zlib, the reasons an image is not read back, and a
// render target read back from the validated device.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/nvn/gfx.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/present/vk_dump.h"
#include "runtime/vk/gfx_shader.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// PNG stores its lengths, sizes and checksums with the high byte first. The first byte is widened
// before the shift, because a byte of 0x80 or more shifted by 24 would overflow a signed int; the
// other shifts stay within one.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// An 8-bit RGBA PNG with unfiltered rows, inflated with zlib.
struct Png {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // Empty means the image was read. Callers check it before they use w, h or rgba, which may be
    // partly filled after a failure.
    std::string error;
    // No bounds are checked: x must be below w and y below h.
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// Walks the chunks, joins their IDAT data, inflates it in one go and drops the filter byte in
// front of each row. Each failure uses a comma expression to set the error and return the image in
// one statement.
Png read_png(const std::string& path) {
    Png png;
    const std::string file = read_file(path);
    const uint8_t* p = (const uint8_t*)file.data();
    if (file.size() < 8 || memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return png.error = "no PNG at " + path, png;
    std::string idat;
    // Chunks begin after the 8-byte signature. Each takes 12 bytes besides its data: a length, a
    // type and a CRC of 4 bytes each. The loop needs those 12 to be present before it reads the
    // length.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t len = be32(p + at);
        // Checked before the CRC is computed, which would otherwise read past the end of the file
        // for a length that is too large.
        if (at + 12 + len > file.size()) return png.error = "chunk past the end", png;
        const std::string type((const char*)p + at + 4, 4);
        // The CRC covers the type and the data but not the length, hence the start at +4 and the
        // size 4 + len.
        if ((uint32_t)crc32(0, p + at + 4, 4 + len) != be32(p + at + 8 + len)) return png.error = "bad CRC", png;
        if (type == "IHDR") {
            png.w = be32(p + at + 8);
            png.h = be32(p + at + 12);
            // The IHDR data begins at +8 with width and height; the bit depth and colour type
            // follow at +16 and +17. Depth 8 with type 6 is RGBA of one byte per channel, the only
            // layout the code below can unpack.
            if (p[at + 16] != 8 || p[at + 17] != 6) return png.error = "not 8-bit RGBA", png;
        } else if (type == "IDAT") {
            // The compressed stream may be split over several IDAT chunks and can be inflated only
            // when joined in order.
            idat.append((const char*)p + at + 8, len);
        }
        at += 12 + len;
    }
    // One filter byte and then four bytes per pixel: an image of 8x4 has rows of 33 bytes and 132
    // bytes in all.
    const size_t row = 1 + (size_t)png.w * 4;
    std::vector<uint8_t> raw(row * png.h);
    uLongf n = raw.size();
    // n goes in as the room available and comes out as the size produced. Requiring them to be
    // equal catches streams that are too short; streams that are too long fail in uncompress
    // itself.
    if (uncompress(raw.data(), &n, (const Bytef*)idat.data(), idat.size()) != Z_OK || n != raw.size())
        return png.error = "rows do not inflate", png;
    for (uint32_t y = 0; y < png.h; y++) {
        // Filter 0 means the bytes are stored as they are. Other filters would need the
        // neighbouring pixels to undo, which this reader does not do.
        if (raw[y * row] != 0) return png.error = "filtered row", png;
        png.rgba.insert(png.rgba.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    }
    return png;
}

// Writes the low size bytes of each word, lowest first, as the texels lie in memory: 0xF800 with
// size 2 becomes 00 F8. Higher bytes are dropped.
std::vector<uint8_t> bytes_of(std::initializer_list<uint32_t> words, int size) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < size; i++) out.push_back((uint8_t)(w >> (8 * i)));
    return out;
}

const float inf = std::numeric_limits<float>::infinity();

// vk is the numeric VkFormat. want holds red, green, blue and alpha in that order, whatever the
// order in memory; channels the format lacks are 0, and a missing alpha is 1.
struct DecodeCase {
    int vk;
    std::vector<uint8_t> texel;
    float want[4];
};

// Each case is one texel, worked out by hand from the format's bit layout.
const DecodeCase decode_cases[] = {
    {9, {0x80}, {128 / 255.f, 0, 0, 1}},
    {15, {0xFF}, {1, 0, 0, 1}},
    {10, {0x80}, {-1, 0, 0, 1}},                     // -128 / 127, held at -1
    {13, {200}, {200, 0, 0, 1}},
    {14, {0xFE}, {-2, 0, 0, 1}},
    {16, {0, 51}, {0, 0.2f, 0, 1}},
    {17, {0x7F, 0xC1}, {1, -63 / 127.f, 0, 1}},
    {20, {7, 9}, {7, 9, 0, 1}},
    {21, {0xFF, 5}, {-1, 5, 0, 1}},
    {37, {255, 0, 51, 102}, {1, 0, 0.2f, 0.4f}},
    {38, {0x81, 0, 0x7F, 0x40}, {-1, 0, 1, 64 / 127.f}},
    {41, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {42, {0x80, 0x7F, 0, 0xFF}, {-128, 127, 0, -1}},
    {43, {0, 255, 0, 255}, {0, 1, 0, 1}},
    {44, {10, 20, 30, 40}, {30 / 255.f, 20 / 255.f, 10 / 255.f, 40 / 255.f}},
    {50, {255, 0, 0, 0}, {0, 0, 1, 0}},
    {64, bytes_of({1023u | 512u << 10 | 3u << 30}, 4), {1, 512 / 1023.f, 0, 1}},
    {58, bytes_of({1023u | 512u << 10 | 1u << 30}, 4), {0, 512 / 1023.f, 1, 1 / 3.f}},
    {4, bytes_of({0xF800}, 2), {1, 0, 0, 1}},
    {4, bytes_of({0x07E0 | 0x0010}, 2), {0, 1, 16 / 31.f, 1}},
    {70, bytes_of({0x8000}, 2), {32768 / 65535.f, 0, 0, 1}},
    {71, bytes_of({0x8001}, 2), {-1, 0, 0, 1}},
    {74, bytes_of({60000}, 2), {60000, 0, 0, 1}},
    {75, bytes_of({0xFFFF}, 2), {-1, 0, 0, 1}},
    {76, bytes_of({0x3C00}, 2), {1, 0, 0, 1}},
    {76, bytes_of({0xC000}, 2), {-2, 0, 0, 1}},
    {76, bytes_of({0x0001}, 2), {5.9604645e-8f, 0, 0, 1}},   // the smallest subnormal half, 2^-24
    {76, bytes_of({0xFC00}, 2), {-inf, 0, 0, 1}},
    {77, bytes_of({0xFFFF, 0}, 2), {1, 0, 0, 1}},
    {78, bytes_of({0x7FFF, 0xC000}, 2), {1, -16384 / 32767.f, 0, 1}},
    {81, bytes_of({3, 65535}, 2), {3, 65535, 0, 1}},
    {82, bytes_of({0x8000, 2}, 2), {-32768, 2, 0, 1}},
    {83, bytes_of({0x3800, 0x4400}, 2), {0.5f, 4, 0, 1}},
    {91, bytes_of({0, 0xFFFF, 0, 0xFFFF}, 2), {0, 1, 0, 1}},
    {92, bytes_of({0x8000, 0, 0x7FFF, 0}, 2), {-1, 0, 1, 0}},
    {95, bytes_of({1, 2, 3, 4}, 2), {1, 2, 3, 4}},
    {96, bytes_of({0xFFFE, 0, 0, 1}, 2), {-2, 0, 0, 1}},
    {97, bytes_of({0x4200, 0x3C00, 0, 0x3C00}, 2), {3, 1, 0, 1}},
    {98, bytes_of({4000000000u}, 4), {4e9f, 0, 0, 1}},
    {99, bytes_of({0xFFFFFFFEu}, 4), {-2, 0, 0, 1}},
    {100, bytes_of({0x3FC00000u}, 4), {1.5f, 0, 0, 1}},
    {101, bytes_of({5, 6}, 4), {5, 6, 0, 1}},
    {102, bytes_of({0x80000000u, 1}, 4), {-2147483648.f, 1, 0, 1}},
    {103, bytes_of({0x40000000u, 0xBF800000u}, 4), {2, -1, 0, 1}},
    {107, bytes_of({1, 2, 3, 4}, 4), {1, 2, 3, 4}},
    {108, bytes_of({0xFFFFFFFFu, 0, 7, 0}, 4), {-1, 0, 7, 0}},
    {109, bytes_of({0x3F800000u, 0x40400000u, 0x7F800000u, 0}, 4), {1, 3, inf, 0}},
    // 1.0 (exponent 15), 2.0 (exponent 16), 0.5 (exponent 14, the 5-bit mantissa field at bit 22).
    {122, bytes_of({15u << 6 | (16u << 6) << 11 | (14u << 5) << 22}, 4), {1, 2, 0.5f, 1}},
    // A subnormal red (mantissa 32 of 64, exponent 0: 2^-15) and a green of 1.5 (mantissa 32, exponent 15).
    {122, bytes_of({32u | (15u << 6 | 32u) << 11}, 4), {3.0517578e-5f, 1.5f, 0, 1}},
    // Shared exponent 16: 256 x 2^-8 = 1, 128 x 2^-8 = 0.5, 0.
    {123, bytes_of({256u | 128u << 9 | 16u << 27}, 4), {1, 0.5f, 0, 1}},
    {124, bytes_of({0xFFFF}, 2), {1, 0, 0, 1}},
    {128, bytes_of({0}, 2), {0, 0, 0, 1}},
    {125, bytes_of({0x00800000u}, 4), {8388608 / 16777215.f, 0, 0, 1}},
    {129, bytes_of({0xAB000000u | 0xFFFFFF}, 4), {1, 0, 0, 1}},   // the stencil byte is left out
    {126, bytes_of({0x3E800000u}, 4), {0.25f, 0, 0, 1}},
    {130, bytes_of({0x3F400000u}, 4), {0.75f, 0, 0, 1}},
};

// Checks the table in both directions: each case must find its row, and each row found must have a
// case. A new format needs a case here and a new row count at the end.
TEST(vkdump_decode, every_format_of_the_table_decodes_its_texel) {
    std::vector<int> seen;
    for (const DecodeCase& c : decode_cases) {
        const VkDumpFmt* f = vk_dump_fmt(c.vk);
        ASSERT_NE(f, nullptr) << c.vk;
        // A texel of the wrong size would make the decoder read past the vector, so this stops the
        // test before the decode.
        ASSERT_EQ(c.texel.size(), f->bytes) << f->name;
        float out[4];
        VkDumpStats st;
        vk_dump_decode(f, c.texel.data(), 1, out, &st);
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(out[k], c.want[k]) << f->name << " channel " << k;
        EXPECT_EQ(st.nan, 0u) << f->name;
        seen.push_back(c.vk);
    }
    // Every row of the table has a case.
    int rows = 0;
    // Format numbers from 0 to 199 are probed, so a table row with a higher number would be missed
    // here.
    for (int vk = 0; vk < 200; vk++)
        if (vk_dump_fmt(vk)) {
            rows++;
            EXPECT_NE(std::find(seen.begin(), seen.end(), vk), seen.end()) << "no case for format " << vk;
        }
    EXPECT_EQ(rows, 51);
}

TEST(vkdump_decode, names_and_unknown_formats) {
    char buf[24];
    EXPECT_STREQ(vk_dump_fmt_name(97, buf, sizeof buf), "rgba16f");
    // A format outside the table gets a name made of "vk" and its number, and vk_dump_fmt returns
    // null for it.
    EXPECT_STREQ(vk_dump_fmt_name(131, buf, sizeof buf), "vk131");
    EXPECT_EQ(vk_dump_fmt(131), nullptr);
}

// Values lie as four floats per texel, so v[0] is the first texel's red and v[5] the second's
// green, the two NaNs. With its NaN left out, red has -1 as its only value, and minimum and
// maximum are both -1. If the zero written for the NaN took part, the maximum would be 0.
TEST(vkdump_decode, nan_texels_are_counted_and_become_zero_outside_the_extremes) {
    const VkDumpFmt* f = vk_dump_fmt(109);
    const std::vector<uint8_t> t = bytes_of({0x7FC00000u, 0x40000000u, 0, 0x3F800000u,   // NaN, 2, 0, 1
                                             0xBF800000u, 0x7FC00000u, 0x7F800000u, 0x3F800000u},   // -1, NaN, inf, 1
                                            4);
    float v[8];
    VkDumpStats st;
    vk_dump_decode(f, t.data(), 2, v, &st);
    EXPECT_EQ(st.nan, 2u);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[5], 0.0f);
    EXPECT_EQ(st.min[0], -1.0f);
    EXPECT_EQ(st.max[0], -1.0f) << "the NaN is not among the values";
    EXPECT_EQ(st.min[1], 2.0f);
    EXPECT_EQ(st.max[2], inf) << "an infinity is a value, not a NaN";
    uint8_t rgba[8], tm[8];
    // A result of 2 means that the tone-mapped image was filled as well. Infinity is still among
    // the values here, and must not disturb the zeros shown for the NaNs.
    ASSERT_EQ(vk_dump_display(f, v, 2, &st, rgba, tm), 2);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[5], 0);
}

// Only red is compared; the other channels are there to complete the texel. An empty tm also tells
// the test to expect a return of 1 instead of 2.
struct DisplayCase {
    const char* what;
    int vk;
    std::vector<uint8_t> texels;
    std::vector<uint8_t> first;   // red of each texel in the first image
    std::vector<uint8_t> tm;      // red in the tone-mapped image; empty: there is none
};

const DisplayCase display_cases[] = {
    // 3.0: clamped to 255; tone-mapped 3/4 x 255 + 0.5 = 191.75, truncated to 191.
    {"rgba16f", 97, bytes_of({0x4200, 0, 0, 0x3C00, 0x3800, 0, 0, 0x3C00, 0xBC00, 0, 0, 0}, 2), {255, 128, 0}, {191, 85, 0}},
    // Infinities: the brightest in both images, the darkest below zero.
    {"r16f", 76, bytes_of({0x7C00, 0xFC00, 0x3C00}, 2), {255, 0, 255}, {255, 0, 128}},
    // Over the largest value 1000: 500 x 255 / 1000 + 0.5 = 128.
    {"r32ui", 98, bytes_of({1000, 500, 0}, 4), {255, 128, 0}, {}},
    // Over the largest absolute value 4: -4 and a clamped negative give 0, 2 gives 128.
    {"r8i", 14, {0xFC, 2, 4}, {0, 128, 255}, {}},
    {"rg8sn", 17, {0x81, 0, 0, 0, 0x7F, 0}, {0, 128, 255}, {}},
    // Depth between its own extremes 0.25 and 0.75.
    {"d32f", 126, bytes_of({0x3E800000u, 0x3F000000u, 0x3F400000u}, 4), {0, 128, 255}, {}},
    {"d24s8", 129, bytes_of({0xFF400000u, 0x00400000u, 0x00800000u}, 4), {0, 0, 255}, {}},
    // A flat depth has no span: all 0.
    {"d16", 124, bytes_of({700, 700}, 2), {0, 0}, {}},
    {"rgba8", 37, {51, 0, 0, 0, 255, 0, 0, 0}, {51, 255}, {}},
    // 0.5 and 4: tone-mapped 0.5 / 1.5 and 4 / 5.
    {"r11g11b10f", 122, bytes_of({14u << 6, 17u << 6}, 4), {128, 255}, {85, 204}},
};

// Decode and display run one after the other because the mapping needs the extremes that decoding
// gathers. For the depth texels 0.25, 0.5 and 0.75 the middle one lies halfway: 0.5 x 255 + 0.5 =
// 128.
TEST(vkdump_display, each_kind_maps_to_eight_bits_its_own_way) {
    for (const DisplayCase& c : display_cases) {
        const VkDumpFmt* f = vk_dump_fmt(c.vk);
        const uint64_t n = c.texels.size() / f->bytes;
        std::vector<float> v(n * 4);
        VkDumpStats st;
        vk_dump_decode(f, c.texels.data(), n, v.data(), &st);
        // Both buffers are passed even when no second image is expected, so the return value alone
        // tells whether tm holds anything.
        std::vector<uint8_t> rgba(n * 4), tm(n * 4);
        EXPECT_EQ(vk_dump_display(f, v.data(), n, &st, rgba.data(), tm.data()), c.tm.empty() ? 1 : 2) << c.what;
        for (uint64_t i = 0; i < n; i++) {
            EXPECT_EQ(rgba[4 * i], c.first[i]) << c.what << " texel " << i;
            // The image is opaque whatever the texel's own alpha: the rgba8 case has alpha 0 and
            // still shows 255.
            EXPECT_EQ(rgba[4 * i + 3], 255) << c.what;
            if (!c.tm.empty()) {
                EXPECT_EQ(tm[4 * i], c.tm[i]) << c.what << " texel " << i;
            }
        }
    }
}

TEST(vkdump_distinct, counts_raw_values_over_all_rows_and_the_top_quarter) {
    // 4 x 8 r8: row y holds the value y in every column but the last, which holds 100 + y.
    std::vector<uint8_t> t(32);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++) t[y * 4 + x] = (uint8_t)(x == 3 ? 100 + y : y);
    // The last two arguments are the number of slices and the rows to count in each. Eight values
    // of y and eight of 100 + y give 16.
    EXPECT_EQ(vk_dump_distinct(t.data(), 1, 4, 8, 1, 8), 16u);
    // With two rows only 0, 100, 1 and 101 are seen.
    EXPECT_EQ(vk_dump_distinct(t.data(), 1, 4, 8, 1, 2), 4u);
    // Two slices of 4 x 4 with the same first row: the first row of each adds nothing new.
    EXPECT_EQ(vk_dump_distinct(t.data(), 1, 4, 4, 2, 1), 4u);
    // 16-byte texels differing only past their eighth byte are told apart; so are 0 and all ones.
    std::vector<uint8_t> wide(48, 0);
    // Byte 12 of the second texel is the only one that differs from the first, so a comparison of
    // the leading eight bytes would find 2 values, not 3.
    wide[16 + 12] = 1;
    memset(&wide[32], 0xFF, 16);
    EXPECT_EQ(vk_dump_distinct(wide.data(), 16, 3, 1, 1, 1), 3u);
    // More texels than the smallest set: 4,096 different 32-bit values.
    std::vector<uint32_t> many(4096);
    // Multiplying by an odd number modulo 2^32 never maps two inputs to the same result, so all
    // 4,096 values differ while being spread over the whole range.
    for (uint32_t i = 0; i < 4096; i++) many[i] = i * 2654435761u;
    EXPECT_EQ(vk_dump_distinct((const uint8_t*)many.data(), 4, 64, 64, 1, 64), 4096u);
}

// ---------------------------------------------------------------------------------------------
// The dump armed on a folder of its own

class vkdump : public ::testing::Test {
  protected:
    TempDir dir;
    // Settings made through set() stay in force until TearDown, which deletes them after the dump
    // has been reset.
    std::vector<StoredSetting*> settings;

    void SetUp() override { vk_dump_test_reset(); }
    void TearDown() override {
        vk_dump_test_reset();
        // The frame counter is global and arm() changes it, so it goes back to 0 for the tests
        // that follow.
        gfx_counters.frames = 0;
        for (StoredSetting* s : settings) delete s;
    }
    void set(const char* k, const char* v) { settings.push_back(new StoredSetting(k, v)); }
    // Extra settings must be stored before this call, since vk_dump_init reads them. The counter
    // holds the frames already finished, so replaying frame 5 means a count of 4. The result of
    // the last call is not needed: it is made so that the dump takes notice of the frame.
    void arm(const char* frame, uint64_t replaying) {
        set("QUIL_DUMP", frame);
        set("QUIL_DUMP_DIR", dir.path.c_str());
        vk_dump_init();
        gfx_counters.frames = replaying - 1;
        vk_dump_active();
    }
    std::string images() { return read_file(dir.path + "/images.txt"); }
};

TEST_F(vkdump, frame_settings_arm_or_not) {
    struct Case {
        const char* value;
        int armed;
    };
    for (Case c : {Case{"0", 0}, Case{"abc", 0}, Case{"w0", 0}, Case{"120", 1}, Case{"w12.5", 1}}) {
        vk_dump_test_reset();
        // Scoped to one turn of the loop, unlike set(), so that each value is gone before the next
        // is tried.
        StoredSetting d("QUIL_DUMP", c.value), where("QUIL_DUMP_DIR", dir.path.c_str());
        vk_dump_init();
        EXPECT_EQ(vk_dump_armed, c.armed) << c.value;
    }
}

// Logging from 100 with a dump at 120 makes frames 100 to 120 active, but only 120 is the dump
// frame. Frame 99 is still too early, and presenting 120 ends it all.
TEST_F(vkdump, logged_frames_come_before_the_dumped_one) {
    set("QUIL_DUMP_LOG", "100");
    arm("120", 99);
    EXPECT_EQ(vk_dump_active(), 0);
    for (uint64_t f : {100, 119, 120}) {
        // The frame being replayed is one more than the count of finished frames.
        gfx_counters.frames = f - 1;
        EXPECT_EQ(vk_dump_active(), 1) << f;
        EXPECT_EQ(vk_dump_shared()->dump_frame_now, f == 120 ? 1 : 0) << f;
    }
    vk_dump_present(120);
    EXPECT_EQ(vk_dump_active(), 0) << "finished";
}

TEST_F(vkdump, a_volume_is_written_with_its_slices_side_by_side) {
    arm("5", 5);
    // 4 x 4 x 8 r8: slice s holds 30 s + x everywhere.
    std::vector<uint8_t> t(128);
    for (int s = 0; s < 8; s++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) t[s * 16 + y * 4 + x] = (uint8_t)(30 * s + x);
    vk_dump_finish(vk_dump_fmt(9), t.data(), 4, 4, 8, "lut7");
    const Png png = read_png(dir.path + "/lut7.png");
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.w, 32u);
    ASSERT_EQ(png.h, 4u);
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t col = 0; col < 32; col++) {
            const uint8_t* p = png.at(col, y);
            // Column 13 belongs to slice 13 / 4 = 3 and is its texel 13 % 4 = 1, so red is 30 x 3
            // + 1 = 91.
            EXPECT_EQ(p[0], 30 * (col / 4) + col % 4) << col << "," << y;
            EXPECT_EQ(p[3], 255);
        }
    // The largest texel is 213 / 255; every texel of a slice's row differs, and so do the slices.
    EXPECT_EQ(images(), "lut7 4x4x8 min 0 0 0 1 max 0.835294 0 0 1 distinct 32 top-quarter 32 nan 0\n");
}

// Red 3 is clamped to 255 in the plain image. The twin shows 3 / (1 + 3) of the range, which comes
// to 191.
TEST_F(vkdump, floats_give_a_tone_mapped_twin_and_blocks_a_raw_file) {
    arm("5", 5);
    const std::vector<uint8_t> t = bytes_of({0x4200, 0x4200, 0x4200, 0x3C00}, 2);   // 3, 3, 3, 1
    vk_dump_finish(vk_dump_fmt(97), t.data(), 1, 1, 1, "hdr");
    const Png a = read_png(dir.path + "/hdr.png"), b = read_png(dir.path + "/hdr_tm.png");
    ASSERT_EQ(a.error + b.error, "");
    EXPECT_EQ(a.at(0, 0)[0], 255);
    EXPECT_EQ(b.at(0, 0)[2], 191);
    // Compressed blocks are handed over as plain 8-byte texels, one for each block: 16 x 16 x 8 =
    // 2048 bytes in the raw file, and a picture 16 wide. The name ending in _blocks goes with the
    // extra .bin.
    std::vector<uint8_t> blocks(16 * 16 * 8, 0x5A);
    vk_dump_finish(vk_dump_fmt(101), blocks.data(), 16, 16, 1, "tex3_blocks");
    EXPECT_EQ(read_file(dir.path + "/tex3_blocks.bin").size(), 2048u);
    EXPECT_EQ(read_png(dir.path + "/tex3_blocks.png").w, 16u);
}

// The call returns its reason, or null when the image is read back. Each case has to be turned
// down before any Vulkan command is recorded, because the command buffer and the image are both
// null.
TEST_F(vkdump, images_that_are_not_read_back_say_why) {
    set("QUIL_DUMP_LOG", "3");
    set("QUIL_DUMP_ONLY", "64x32");
    arm("5", 4);   // a logged frame
    VkDumpExec ex = {};
    struct Case {
        int vk;
        VkImageAspectFlags aspect;
        uint32_t w, h;
        const char* why;
    };
    // The order of the checks shows in the second case: 512x512 is not the size asked for either,
    // yet the reason given is the large image on a logged frame. The fourth case shows that a
    // colour aspect combined with another bit is not taken as plain colour.
    const Case cases[] = {
        {131, VK_IMAGE_ASPECT_COLOR_BIT, 64, 32, "format not decoded"},
        {37, VK_IMAGE_ASPECT_COLOR_BIT, 512, 512, "logged frame, large image"},
        {129, VK_IMAGE_ASPECT_STENCIL_BIT, 64, 32, "stencil only"},
        {37, VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_PLANE_0_BIT, 64, 32, "stencil only"},
        {37, VK_IMAGE_ASPECT_COLOR_BIT, 32, 64, "not the QUIL_DUMP_ONLY size"},
    };
    for (const Case& c : cases) {
        const char* why = vk_dump_copy_region(&ex, VK_NULL_HANDLE, (VkFormat)c.vk, c.aspect, 0, 0, 0, {c.w, c.h, 1}, c.w,
                                              c.h, 1, "x");
        EXPECT_STREQ(why ? why : "(read back)", c.why) << c.vk << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(ex.recorded, 0u);
}

TEST_F(vkdump, targets_without_an_image_or_with_samples_are_left_out) {
    arm("5", 5);
    VkDumpExec ex = {};
    const VkDumpImage ms = {VK_NULL_HANDLE, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 4, 0x1000};
    const VkDumpImage vol = {VK_NULL_HANDLE, VK_FORMAT_R8G8B8A8_UNORM, 2, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 4, 1, 1, 1, 0x2000};
    // A target gives its own format, kind and size, followed by level, first layer and number of
    // layers. The one without an image has only these to print, hence 16x8 in its line.
    const VkDumpTarget none = {nullptr, 0x25, 2, 16, 8}, t_ms = {&ms, 0x25, 2, 8, 8, 0, 0, 1},
                       t_vol = {&vol, 0x25, 3, 8, 8, 0, 1, 1};
    vk_dump_target_line(&ex, &none, "t0", 3, nullptr);
    vk_dump_target_line(&ex, &t_ms, "t1", 3, nullptr);
    vk_dump_target_line(&ex, &t_vol, "t2", 3, nullptr);
    // A reason handed in by the caller wins over the one found here: the image is multisampled,
    // but the line says "pass cap".
    vk_dump_target_line(&ex, &t_ms, "td", 3, "pass cap");
    // The dump is closed by the present of its frame before the test reads the file.
    vk_dump_present(5);
    EXPECT_EQ(read_file(dir.path + "/passes.txt"),
              "  t0: nvn 0x25 target 2 16x8: not renderable, left out\n"
              "  t1: nvn 0x25 rgba8(37) 8x8 level 0 layers 0+1 samples 4 addr 0x1000 -> pass_0003_t1_8x8_37_rgba8.png"
              " skipped: multisampled\n"
              "  t2: nvn 0x25 rgba8(37) 8x8 level 0 layers 1+1 samples 1 addr 0x2000 -> pass_0003_t2_8x8_37_rgba8.png"
              " skipped: 3D slice (the volume is dumped as lut<id> where it is sampled)\n"
              "  td: nvn 0x25 rgba8(37) 8x8 level 0 layers 0+1 samples 4 addr 0x1000 -> pass_0003_td_8x8_37_rgba8.png"
              " skipped: pass cap\n");
    EXPECT_EQ(ex.recorded, 0u);
}

// The four samples per pixel keep every target from being read back, so the image handles can be
// made-up numbers. The skip reason then tells which rule applied: "multisampled" means the pass
// would have been saved, "same targets" that it was left out as a repeat.
TEST_F(vkdump, passes_are_numbered_and_repeated_targets_skipped) {
    set("QUIL_DUMP_SKIP_RUNS", "1");
    set("QUIL_DUMP_PASS", "2");
    arm("5", 5);
    const VkDumpImage a = {(VkImage)1, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 4, 0x1000};
    const VkDumpImage b = {(VkImage)2, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 4, 0x2000};
    const VkDumpTarget ta = {&a, 0x25, 2, 8, 8, 0, 0, 1}, tb = {&b, 0x25, 2, 8, 8, 0, 0, 1};
    const p_copy_b2b copy = {0x10, 0x20, 64};
    // No pass has ended yet, so this copy is placed after pass -1. Copies and clears write text
    // alone here and are given no execution record.
    vk_dump_copy(nullptr, OP_COPY_B2B, &copy);
    // Targets a, a, a (pass 2 is always saved), b; the reason of a saved multisampled target is its samples.
    const VkDumpTarget* order[] = {&ta, &ta, &ta, &tb};
    for (int i = 0; i < 4; i++) {
        VkDumpExec ex = {};
        ex.fence = 40 + i;
        ex.pass_w = ex.pass_h = 8;
        ex.pass_layers = 1;
        ex.color[0] = order[i];
        // Ending a pass takes the next number: the four turns become passes 0 to 3, and the copies
        // after them are listed under pass 3.
        vk_dump_pass_end(&ex);
    }
    p_clear_tex clear = {};
    // The first three numbers are the region's offset and the last three its size, printed as
    // (1,2,0 3x4x1).
    clear.r = {1, 2, 0, 3, 4, 1};
    clear.mask = 0xF;
    vk_dump_copy(nullptr, OP_CLEAR_TEX, &clear);
    tex_t tex = {};
    tex.d.format = 0x25;
    tex.d.width = tex.d.height = 4;
    tex.d.depth = 1;
    p_copy_t2t t2t = {};
    t2t.src = &tex;
    t2t.sr = {0, 0, 0, 4, 4, 1};
    t2t.dr = {1, 1, 0, 2, 2, 1};
    t2t.flags = 2;
    vk_dump_copy(nullptr, OP_COPY_T2T, &t2t);
    p_copy_b2t t2b = {};
    t2b.src = 0x30;
    t2b.tex = &tex;
    t2b.r = {0, 0, 0, 4, 4, 1};
    vk_dump_copy(nullptr, OP_COPY_T2B, &t2b);
    vk_dump_note("replay draw prim %d count %d", 4, 6);
    vk_dump_present(5);
    const std::string t = " t0: nvn 0x25 rgba8(37) 8x8 level 0 layers 0+1 samples 4 addr ";
    EXPECT_EQ(read_file(dir.path + "/passes.txt"),
              "copy after pass -1: buffer 0x10 -> buffer 0x20, 64 bytes\n"
              "pass 0000: render pass, draws 0, area 8x8 layers 1, fence 40, frame 5\n"
              " " + t + "0x1000 -> pass_0000_t0_8x8_37_rgba8.png skipped: multisampled\n"
              "pass 0001: render pass, draws 0, area 8x8 layers 1, fence 41, frame 5\n"
              " " + t + "0x1000 -> pass_0001_t0_8x8_37_rgba8.png skipped: same targets as the previous pass\n"
              "pass 0002: render pass, draws 0, area 8x8 layers 1, fence 42, frame 5\n"
              " " + t + "0x1000 -> pass_0002_t0_8x8_37_rgba8.png skipped: multisampled\n"
              "pass 0003: render pass, draws 0, area 8x8 layers 1, fence 43, frame 5\n"
              " " + t + "0x2000 -> pass_0003_t0_8x8_37_rgba8.png skipped: multisampled\n"
              "clear after pass 3: texture null region (1,2,0 3x4x1) mask 0xf\n"
              "copy after pass 3: texture addr 0 nvn-fmt 0x25 4x4x1 (0,0,0 4x4x1) -> texture null (1,1,0 2x2x1)"
              " flags 0x2\n"
              "copy after pass 3: texture->buffer buffer 0x30 <- texture addr 0 nvn-fmt 0x25 4x4x1 region"
              " (0,0,0 4x4x1) flags 0\n"
              "note after pass 3: replay draw prim 4 count 6\n");
}

// FNV-1a over bytes, the standard 64-bit parameters.
uint64_t fnv1a(const void* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ ((const uint8_t*)p)[i]) * 0x100000001b3ull;
    return h;
}

std::string hex16(uint64_t v) {
    // Sixteen digits and the terminating zero take 17 of the 20 bytes. Leading zeros are kept so
    // that names have a fixed length.
    char b[20];
    snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
    return b;
}

TEST_F(vkdump, a_draw_is_described_once_with_its_state_and_bindings) {
    set("QUIL_DUMP_ONLY", "1x1");   // read-backs refused: the text alone is checked
    arm("5", 5);
    // The words only need to be hashed and written to a file; they are not a module that could
    // run.
    uint32_t words[3] = {0x07230203, 0x00010000, 0xDEADBEEF};
    GfxShader fs = {};
    fs.spirv = words;
    fs.words = 3;
    const VkDumpImage tex = {(VkImage)7, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 16, 8, 1, 1, 1, 1,
                             0x2000, 2, VK_IMAGE_VIEW_TYPE_2D, 0, 1, 1, 1, 0, {0, 1, 2, 3}};
    samp_par samp = {};
    samp.minf = 5;
    samp.magf = 1;
    samp.ws = 1;
    samp.wt = 7;
    samp.lod_max = 8;
    samp.lod_bias = 0.5f;
    samp.aniso = 4;
    // One handle carries both numbers: the sampler above bit 20 and the texture below it, so this
    // prints as tex 5 and samp 3. The last four values are the slot's swizzle, printed as 2345.
    const VkDumpElement tex_el = {3u << 20 | 5, &tex, &samp, nullptr, {2, 3, 4, 5}};
    // A handle without an image behind it prints as unresolved, while the zero handle of none_el
    // prints as no handle. Both are marked as dummy.
    const VkDumpElement img_el = {9, nullptr, nullptr, nullptr, {}};
    const VkDumpElement none_el = {};
    p_bind_buf ssbo[16] = {};
    ssbo[2] = {GFX_STAGE_FS, 2, 0x1000, 0x100};
    VkDumpBinding b[5] = {};
    // The storage buffer is looked up by slot in the table of 16, of which only entry 2 is filled.
    // The 0x10 given here appears in the text as c0+0x40, four times as large.
    b[0] = {GFX_STAGE_FS, GFX_RES_SSBO, 0, 2, 0, 0x10, 0, 1, 0, 1, ssbo};
    b[1] = {GFX_STAGE_FS, GFX_RES_TEX, 0, 1, 0, 0, 3};
    b[1].count = 1;
    b[1].elems = &tex_el;
    b[2] = {GFX_STAGE_FS, GFX_RES_IMG, 0, 0, 0, 0, 3, 1};
    b[2].count = 1;
    b[2].elems = &img_el;
    // The declared kind is 3 for 2D and 4 for 3D, and adding 0x100 makes it an array, so 0x104
    // prints as 3DArray.
    b[3] = {GFX_STAGE_VS, GFX_RES_TEX, 0, 4, 0, 0, 0x104};
    b[3].count = 1;
    b[3].elems = &none_el;
    // Has no elements at all and is reported as a buffer texture, because its third field is 1
    // where the other bindings have 0.
    b[4] = {GFX_STAGE_VS, GFX_RES_TEX, 1, 2};
    VkDumpDraw d = {};
    d.pipeline = (VkPipeline)0x50;
    d.fs = &fs;
    d.prog_serial = 12;
    d.prim = 4;
    d.depth_range[1] = 1;
    d.has_vp = 1;
    d.vp0[2] = 64;
    d.vp0[3] = 32;
    d.clamp = d.depth_test = d.depth_write = 1;
    d.depth_func = 3;
    d.blend[0] = {1, 4, 5, 1, 1, 0, 1};
    d.stencil_func[0] = d.stencil_func[1] = 7;
    d.attr[0] = {0x2a, 0, 0};
    // The entries are format, stream and offset. The stride is kept per stream, so attribute 3 on
    // stream 1 prints a stride of 20. Attributes left at zero are not listed.
    d.attr[3] = {0x10, 1, 8};
    d.stride[0] = 12;
    d.stride[1] = 20;
    d.bindings = b;
    d.nbindings = 5;
    VkDumpExec ex = {};
    ex.pass_w = 64;
    ex.pass_h = 32;
    ex.pass_layers = 1;
    // Identical draws in a row fall into one group and only raise its count.
    for (int i = 0; i < 3; i++) vk_dump_draw(&ex, &d);   // one group
    // The pipeline handle stays the same, so the second group shows that fixed state outside the
    // pipeline also tells groups apart.
    d.depth_range[0] = 0.5f;                              // another
    vk_dump_draw(&ex, &d);
    vk_dump_pass_end(&ex);
    vk_dump_present(5);
    const uint64_t h = fnv1a(words, sizeof words);
    EXPECT_EQ(read_file(dir.path + "/sh_" + hex16(h) + ".spv"), std::string((const char*)words, sizeof words));
    const std::string body =
        "    blend: t0 en 1 4/5 op 1 a 1/0 op 1 t1 en 0 0/0 op 0 a 0/0 op 0 t2 en 0 0/0 op 0 a 0/0 op 0"
        " t3 en 0 0/0 op 0 a 0/0 op 0\n"
        "    stencil test 0 func front 7 back 7 zpass front 0 back 0\n"
        "    vertex input: L0 fmt 0x2a stream 0 off 0 stride 12 L3 fmt 0x10 stream 1 off 8 stride 20\n"
        "    fs ssbo at c0+0x40 written, bound: 2=0x1000+0x100\n"
        "    fs tex slot 1 decl 2D: tex 5 rgba8(37) 16x8x1 levels 1 layers 1 image 2D | samp 3: mag L min L_mipL"
        " (vk min L mip L) wrap repeat/clamp_edge/clamp aniso 4 lod 0..8 bias 0.5 | addr 0x2000 mirrored 0"
        " gpu_owned 1 bound 1 uploads 2 last-check 1 written-since 0 | swz image 0123 slot 2345\n"
        "    fs img slot 0 decl 2D store: tex 9 unresolved (dummy)\n"
        "    vs tex slot 4 decl 3DArray: no handle (dummy)\n"
        "    vs tex slot 2: buffer texture (zero view bound)\n";
    // The draw has no vertex shader, which prints as a hash of zeros.
    const std::string head = "vs 0000000000000000 fs " + hex16(h) + " prog 12 prim 4\n";
    // Both groups use texture 5, but it is offered for saving once, at the end of the pass.
    EXPECT_EQ(read_file(dir.path + "/passes.txt"),
              "pass 0000: render pass, draws 4, area 64x32 layers 1, fence 0, frame 5\n"
              "  pipe 0 (draws 3): " + head +
                  "    fixed: depth range 0..1, vp0 0,0 64x32, minus_w 0 clamp 1, depth test 1 write 1 func 3,"
                  " offset en 0 factor 0 units 0 clamp 0\n" + body +
                  "  pipe 1 (draws 1): " + head +
                  "    fixed: depth range 0.5..1, vp0 0,0 64x32, minus_w 0 clamp 1, depth test 1 write 1 func 3,"
                  " offset en 0 factor 0 units 0 clamp 0\n" + body +
                  "  2D tex 5 -> pass_0000_tex5_16x8x1_37_rgba8.png skipped: not the QUIL_DUMP_ONLY size\n");
}

// Each handle is different and so opens a group of its own. Even ones get 1 draw and odd ones 2,
// which makes 30 + 60 = 90 draws in the header even though only 48 groups are listed.
TEST_F(vkdump, a_pass_lists_48_groups_and_counts_the_rest) {
    arm("5", 5);
    VkDumpExec ex = {};
    VkDumpDraw d = {};
    for (int i = 0; i < 60; i++) {
        d.pipeline = (VkPipeline)(uintptr_t)(0x100 + i);
        for (int k = 0; k <= i % 2; k++) vk_dump_draw(&ex, &d);
    }
    vk_dump_pass_end(&ex);
    vk_dump_present(5);
    const std::vector<std::string> l = lines(read_file(dir.path + "/passes.txt"));
    int groups = 0;
    for (const std::string& s : l) groups += s.compare(0, 7, "  pipe ") == 0;
    EXPECT_EQ(groups, 48);
    // Groups 48..59 hold 1 or 2 draws in turn: 18 draws.
    EXPECT_EQ(l.back(), "  ... 18 more draws with other pipeline/texture sets");
    EXPECT_EQ(l[0].substr(0, 34), "pass 0000: render pass, draws 90, ");
}

TEST_F(vkdump, a_dispatch_lists_the_images_it_writes) {
    set("QUIL_DUMP_ONLY", "1x1");
    arm("5", 5);
    uint32_t words[2] = {0x07230203, 5};
    GfxShader cs = {};
    cs.spirv = words;
    cs.words = 2;
    const VkDumpImage vol = {(VkImage)3, VK_FORMAT_R16G16B16A16_SFLOAT, 2, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 4, 2, 1, 1};
    const VkDumpImage ms = {(VkImage)4, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 4};
    // Without a view the binding writes level 0. This one selects level 1, where the 8x8x4 volume
    // measures 4x4x2, and the file name and depth must follow the level, not the image.
    view_t level1 = {};
    level1.bits = VIEW_SET_LEVELS;
    level1.base_level = 1;
    level1.nlevels = 1;
    // The second image has four samples. Its line shows that the reason "multisampled" is given
    // ahead of the size that was asked for, while the volume is turned down for its size.
    const VkDumpElement e_vol = {1, &vol, nullptr, &level1, {}}, e_ms = {2, &ms, nullptr, nullptr, {}};
    VkDumpBinding b[2] = {};
    b[0] = {GFX_STAGE_CS, GFX_RES_IMG, 0, 1, 0, 0, 4, 1};
    b[0].count = 1;
    b[0].elems = &e_vol;
    b[1] = {GFX_STAGE_CS, GFX_RES_IMG, 0, 2, 0, 0, 3, 1};
    b[1].count = 1;
    b[1].elems = &e_ms;
    const p_dispatch disp = {4, 2, 1, 0, 0x7100};
    VkDumpExec ex = {};
    ex.fence = 9;
    vk_dump_dispatch(&ex, &cs, b, 2, 3, &disp);
    vk_dump_present(5);
    const std::string h = hex16(fnv1a(words, sizeof words));
    EXPECT_EQ(read_file(dir.path + "/passes.txt"),
              "pass 0000: dispatch 4x2x1 cs " + h + " prog 3 caller 0x7100, fence 9\n"
              "    cs img slot 1 decl 3D store: tex 1 rgba16f(97) 8x8x4 levels 2 layers 1 image 1D view-levels 1+1"
              " | addr 0 mirrored 0 gpu_owned 0 bound 0 uploads 0 last-check 0 written-since 0"
              " | swz image 0000 slot 0000\n"
              "    cs img slot 2 decl 2D store: tex 2 rgba8(37) 8x8x1 levels 1 layers 1 image 1D"
              " | addr 0 mirrored 0 gpu_owned 0 bound 0 uploads 0 last-check 0 written-since 0"
              " | swz image 0000 slot 0000\n"
              // Level 1 of the volume: 4 x 4 x 2.
              "  writes img slot 1 level 1 layer 0 depth 2 -> pass_0000_img1_4x4x3d_97_rgba16f.png"
              " skipped: not the QUIL_DUMP_ONLY size\n"
              "  writes img slot 2 level 0 layer 0 depth 1 -> pass_0000_img2_8x8_37_rgba8.png skipped: multisampled\n"
              // The volume the dispatch bound is a sampled texture of the dump frame too.
              "  3D tex 1 -> pass_0000_lut1_8x8x4_97_rgba16f.png skipped: not the QUIL_DUMP_ONLY size\n");
}

// The setting reads as address, size, first offset, record size, records per row and rows. The
// records start at bytes 4, 12, 20 and 28. For the first dword that gives 5 and 5, then 9 and 5,
// drawn as "aa" and "ba": letters are given in order of first appearance.
TEST_F(vkdump, a_watched_buffer_lists_its_changes_after_each_pass) {
    // 32 bytes at 0x1000: records of 8 bytes from offset 4, two per row, two rows.
    set("QUIL_DUMP_BUF", "0x1000:32:4:8:2:2");
    arm("5", 5);
    uint32_t d[8] = {0, 5, 7, 5, 7, 9, 7, 5};
    // There is nothing to compare with yet, so the whole buffer counts as changed.
    vk_dump_buf_compare((const uint8_t*)d, 0);
    vk_dump_buf_compare((const uint8_t*)d, 1);   // unchanged: nothing
    // The second record now differs from the first, so 0x105 appears before 9 and takes the letter
    // b, while 9 moves on to c. Only the second byte of the dword changes, hence the range
    // 0xd..0xe.
    d[3] = 0x105;                                 // byte 13
    vk_dump_buf_compare((const uint8_t*)d, 2);
    vk_dump_present(5);
    vk_dump_buf_compare((const uint8_t*)d, 3);    // closed: nothing
    EXPECT_EQ(read_file(dir.path + "/bufs.txt"),
              "after pass 0000: bytes 0..0x20 changed\n"
              "  dword 0:\n     0 aa\n     1 ba\n    a=00000005 b=00000009\n"
              // The last record's second dword lies past the end.
              "  dword 1:\n     0 aa\n     1 a \n    a=00000007\n"
              "after pass 0002: bytes 0xd..0xe changed\n"
              "  dword 0:\n     0 ab\n     1 ca\n    a=00000005 b=00000105 c=00000009\n"
              "  dword 1:\n     0 aa\n     1 a \n    a=00000007\n");
    EXPECT_EQ(read_file(dir.path + "/buf_0000.bin").size(), 32u);
    EXPECT_EQ(read_file(dir.path + "/buf_0001.bin"), "");
    EXPECT_EQ(read_file(dir.path + "/buf_0002.bin"), std::string((const char*)d, 32));
}

// The address may be decimal too. With no row layout in the setting the change is reported as a
// byte range without the lettered grid.
TEST_F(vkdump, a_watched_buffer_without_rows_lists_ranges_only) {
    set("QUIL_DUMP_BUF", "4096:8:0:8");
    arm("5", 5);
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    vk_dump_buf_compare(a, 7);
    vk_dump_present(5);
    EXPECT_EQ(read_file(dir.path + "/bufs.txt"), "after pass 0007: bytes 0..0x8 changed\n");
}

// QUIL_DUMP_TEX names textures by id or by size: the first case matches id 9, and the second
// matches 32x16 although it is an image binding and not an 8-bit format. Of the rest, the volume
// and the plain 8-bit texture are taken without being named.
TEST_F(vkdump, sampled_textures_are_offered_once_per_content_version) {
    set("QUIL_DUMP_TEX", "9,32x16");
    set("QUIL_DUMP_ONLY", "1x1");   // every read-back is refused: the lines alone are checked
    arm("5", 5);
    VkDumpExec ex = {};
    struct Case {
        VkDumpImage img;
        int id, image_binding;
    };
    const Case cases[] = {
        {{(VkImage)1, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 1, VK_IMAGE_ASPECT_COLOR_BIT, 64, 64, 1, 1, 1, 1}, 9, 0},
        {{(VkImage)2, VK_FORMAT_R16_SFLOAT, 1, VK_IMAGE_ASPECT_COLOR_BIT, 32, 16, 1, 1, 1, 1}, 4, 1},
        {{(VkImage)3, VK_FORMAT_R8G8B8A8_UNORM, 2, VK_IMAGE_ASPECT_COLOR_BIT, 4, 4, 8, 1, 1, 1}, 5, 0},
        {{(VkImage)4, VK_FORMAT_R16_SFLOAT, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 1}, 6, 0},     // not 8-bit
        {{(VkImage)5, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 1}, 7, 1},  // image binding
        {{(VkImage)6, VK_FORMAT_B8G8R8A8_SRGB, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 4}, 8, 0},  // samples
        {{(VkImage)7, VK_FORMAT_B8G8R8A8_SRGB, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1, 1, 1}, 2, 0},
    };
    for (const Case& c : cases) vk_dump_offer_texture(&c.img, c.id, c.image_binding);
    // Offered twice before a flush, it must still give one line.
    vk_dump_offer_texture(&cases[0].img, 9, 0);   // the same version again
    vk_dump_flush_luts(&ex, 1, 0);
    // Saved versions are not offered again; a new upload and a volume a dispatch wrote are.
    for (const Case& c : cases) vk_dump_offer_texture(&c.img, c.id, c.image_binding);
    VkDumpImage newer = cases[1].img;
    // A higher upload count marks new content, so the same image is accepted again.
    newer.uploads = 1;
    vk_dump_offer_texture(&newer, 4, 1);
    // The upload count of a volume does not change here, so the dump has to be told to forget the
    // saved version before it will take the image again.
    vk_dump_forget_texture(cases[2].img.image);
    vk_dump_offer_texture(&cases[2].img, 5, 0);
    vk_dump_flush_luts(&ex, 2, 0);
    // A dropped list writes nothing.
    newer.uploads = 2;
    vk_dump_offer_texture(&newer, 4, 1);
    // The last argument drops the waiting list instead of writing it, so nothing for pass 3 may
    // appear in the file.
    vk_dump_flush_luts(&ex, 3, 1);
    vk_dump_present(5);
    const char* why = " skipped: not the QUIL_DUMP_ONLY size\n";
    EXPECT_EQ(read_file(dir.path + "/passes.txt"),
              std::string("  2D tex 9 -> pass_0001_tex9_64x64x1_131_vk131_blocks.png") + why +
                  "  2D tex 4 -> pass_0001_tex4_32x16x1_76_r16f.png" + why +
                  "  3D tex 5 -> pass_0001_lut5_4x4x8_37_rgba8.png" + why +
                  "  2D tex 2 -> pass_0001_tex2_8x8x1_50_bgra8srgb.png" + why +
                  "  2D tex 4 -> pass_0002_tex4_32x16x1_76_r16f.png" + why +
                  "  3D tex 5 -> pass_0002_lut5_4x4x8_37_rgba8.png" + why);
    EXPECT_EQ(ex.recorded, 0u);
}

// ---------------------------------------------------------------------------------------------
// A read-back on the validated device

// Images are copied in the general layout the replay keeps them in: errors alone fail the test.
using vkdump_gpu = VkValidatedErrors;

TEST_F(vkdump_gpu, a_render_target_is_read_back_into_its_png_and_line) {
    TempDir dir;
    StoredSetting d("QUIL_DUMP", "5"), where("QUIL_DUMP_DIR", dir.path.c_str());
    vk_dump_test_reset();
    vk_dump_init();
    // Four finished frames make the replayed frame number 5, the one to dump.
    gfx_counters.frames = 4;
    ASSERT_EQ(vk_dump_active(), 1);
    TestImage img(8, 4, pattern(8, 4));
    ASSERT_TRUE(img.ok);
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = vk->gfx_family;
    VkCommandPool pool;
    ASSERT_EQ(vkCreateCommandPool(vk->device, &pi, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo cai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cb;
    ASSERT_EQ(vkAllocateCommandBuffers(vk->device, &cai, &cb), VK_SUCCESS);
    VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &begin);
    // Moves the image out of the transfer source layout into the general one, and makes the
    // read-back's transfer reads wait for earlier transfer work.
    rc_image_barrier(cb, img.image, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL);
    const VkDumpImage di = {img.image, VK_FORMAT_R8G8B8A8_UNORM, 1, VK_IMAGE_ASPECT_COLOR_BIT, 8, 4, 1, 1, 1, 1, 0x1234};
    const VkDumpTarget t = {&di, 0x25, 2, 8, 4, 0, 0, 1};
    // The completion value is reserved before recording, so the read-back can be tied to it
    // although it is signalled only after the submit.
    VkDumpExec ex = {cb, vk_sync_reserve(), 0};
    vk_dump_target_line(&ex, &t, "t0", 0, nullptr);
    EXPECT_EQ(ex.recorded, 3u);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    // Vulkan requires that one thread at a time uses a queue, so the lock is held over both the
    // submit and the wait.
    vk_queue_lock();
    EXPECT_EQ(vkQueueSubmit(vk->gfx_queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
    vkQueueWaitIdle(vk->gfx_queue);
    vk_queue_unlock();
    // The read-back finishes on the completion thread once the reserved value is signalled.
    EXPECT_EQ(vk_sync_submit(nullptr, 0), ex.fence);
    vk_dump_present(5);
    vk_dump_test_reset();
    // Allowed because the queue is idle: a pool must not be destroyed while one of its command
    // buffers is still pending. The buffer is freed along with it.
    vkDestroyCommandPool(vk->device, pool, nullptr);
    gfx_counters.frames = 0;
    EXPECT_EQ(read_file(dir.path + "/passes.txt"),
              "  t0: nvn 0x25 rgba8(37) 8x4 level 0 layers 0+1 samples 1 addr 0x1234 -> pass_0000_t0_8x4_37_rgba8.png\n");
    // Red x (at most 7), green y (at most 3), blue x ^ y; 32 different texels, 8 in the first row.
    EXPECT_EQ(read_file(dir.path + "/images.txt"),
              "pass_0000_t0_8x4_37_rgba8 8x4x1 min 0 0 0 1 max 0.027451 0.0117647 0.027451 1 distinct 32 "
              "top-quarter 8 nan 0\n");
    const Png png = read_png(dir.path + "/pass_0000_t0_8x4_37_rgba8.png");
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.w * png.h, 32u);
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 8; x++) {
            uint32_t px;
            // Copies all four bytes, so alpha is compared as well, and the byte pointer need not
            // be read through as a 32-bit one.
            memcpy(&px, png.at(x, y), 4);
            EXPECT_EQ(px, pattern_rgba(x, y)) << x << "," << y;
        }
}

}  // namespace

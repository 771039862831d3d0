// Block-linear conversion: whole surfaces against a reference placement written from the GOB's
// memory order, levels of real descriptions, boxes against whole-level conversions, and requests
// that do not fit the texture.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/vk/tex_deswizzle.h"
#include "tests/vk/tex_ref.h"

using texref::bl_size;
using texref::random_bytes;
using texref::ref_swizzle;

namespace {

// In bytes per block, as the offsets below count them, R8 takes 1, RGBA8 4 and RGBA32F 16 for a
// texel, while BC1 takes 8 and BC3 16 for a 4x4 block.
constexpr int32_t RGBA8 = 37, R8 = 1, RG32F = 22, RGBA32F = 46, BC1 = 66, BC3 = 72;

// Fields without a parameter stay zero through the empty initializer, the stride among them. Tests
// that need several samples or a stride set those fields on the result.
nvn_texdesc desc(int32_t target, int32_t format, uint32_t w, uint32_t h, uint32_t d = 1, uint32_t levels = 1,
                 int32_t flags = 0) {
    nvn_texdesc t = {};
    t.target = target;
    t.format = format;
    t.flags = flags;
    t.samples = 1;
    t.width = w;
    t.height = h;
    t.depth = d;
    t.levels = levels;
    return t;
}

// Size of the whole texture with its layers and levels, so a buffer of this size can be passed as
// storage for whichever level and layer a test picks.
uint64_t storage_size(const nvn_texdesc& d) {
    nvn_texlayout L;
    nvn_tex_layout(&d, &L);
    return L.size;
}

// Placement of one level in one layer. row is the bytes of texel data in a block row and pitch the
// same row padded to whole GOBs; base is the byte offset into the storage. th and td are base-2
// logarithms of the block's height and depth in GOBs, so th 4 means 16 GOBs or 128 rows.
struct Geom {
    uint64_t row, pitch, rows, slices, base;
    uint32_t th, td, bpb;
};

// True when the level can be converted. After a false result only bpb is read by the tests here,
// so do not rely on the other fields of g then.
bool geom(const nvn_texdesc& d, uint32_t level, uint32_t layer, Geom* g) {
    return nvn_deswizzle_geom(&d, level, layer, &g->row, &g->pitch, &g->rows, &g->slices, &g->base, &g->th, &g->td,
                              &g->bpb) == 0;
}

struct Surface {
    uint64_t row, rows, slices;
    uint32_t th, td;
};

// Runs one surface in both directions through tex_bl_copy, whose last argument is 0 for linear to
// block-linear and 1 for the way back. The three equal row arguments mean that the linear side has
// no gap between rows.
void check_surface(const Surface& s, uint64_t seed) {
    SCOPED_TRACE(testing::Message() << s.row << "x" << s.rows << "x" << s.slices << " th " << s.th << " td " << s.td);
    std::vector<uint8_t> lin = random_bytes(s.row * s.rows * s.slices, seed);
    const uint64_t n = bl_size(s.row, s.rows, s.slices, s.th, s.td);
    // Both buffers start from the same filler, so the comparison covers the padding too: a copy
    // that writes past the end of a row or below the last row changes an 0xee that the reference
    // left alone.
    std::vector<uint8_t> want(n, 0xee), got(n, 0xee);
    ref_swizzle(lin.data(), want.data(), s.row, s.rows, s.slices, s.th, s.td);
    tex_bl_copy(got.data(), lin.data(), s.row, s.row, s.row, s.rows, s.slices, s.th, s.td, 0);
    ASSERT_EQ(want, got);
    std::vector<uint8_t> back(lin.size(), 0);
    // The way back reads the reference's bytes and not those of the first copy, so an error made
    // alike in both directions cannot cancel itself out.
    tex_bl_copy(want.data(), back.data(), s.row, s.row, s.row, s.rows, s.slices, s.th, s.td, 1);
    ASSERT_EQ(lin, back);
}

}  // namespace

TEST(vk_tex_swizzle, surfaces_match_the_reference_and_round_trip) {
    uint64_t seed = 1;
    // The widths of 37 and 70 blocks never end on a 64-byte GOB edge, and 61 or 9 rows never fill
    // the last GOB. With th 5 a block is 256 rows high, so all three surfaces are then shorter
    // than one block.
    for (uint64_t bpb : {1, 2, 4, 8, 16})
        for (uint32_t th = 0; th <= 5; th++)
            for (Surface s :
                 {Surface{37 * bpb, 61, 1, th, 0}, Surface{bpb, 1, 1, th, 0}, Surface{70 * bpb, 9, 1, th, 0}})
                check_surface(s, seed++);
    // Five slices do not fill the last block at any of these depths of 2, 4 and 8 slices, and 92
    // bytes end inside a 16-byte run of the second GOB.
    for (uint32_t td = 1; td <= 3; td++)
        for (uint32_t th = 0; th <= 2; th++) check_surface({92, 19, 5, th, td}, seed++);
}

TEST(vk_tex_swizzle, address_rule_by_hand) {
    const struct {
        uint64_t x, y, z, pitch, rows;
        uint32_t th, td;
        uint64_t want;
    } rows[] = {
        {0, 0, 0, 64, 8, 0, 0, 0},          {15, 0, 0, 64, 8, 0, 0, 15},       {16, 0, 0, 64, 8, 0, 0, 32},
        {32, 0, 0, 64, 8, 0, 0, 256},       {48, 0, 0, 64, 8, 0, 0, 288},      {0, 1, 0, 64, 8, 0, 0, 16},
        {0, 2, 0, 64, 8, 0, 0, 64},         {63, 7, 0, 64, 8, 0, 0, 511},      {64, 0, 0, 128, 8, 0, 0, 512},
        {0, 8, 0, 128, 16, 0, 0, 1024},     {0, 8, 0, 128, 16, 1, 0, 512},     {64, 0, 0, 128, 16, 1, 0, 1024},
        {0, 16, 0, 128, 32, 1, 0, 2048},    {0, 0, 1, 64, 8, 0, 1, 512},       {0, 0, 2, 64, 8, 0, 1, 1024},
        {0, 8, 1, 64, 16, 1, 1, 1536},      {70, 9, 0, 192, 9, 1, 0, 1024 + 512 + 16 + 6},
    };
    // Take the last row: x 70 lies in GOB column 1, and with th 1 a block is two GOBs or 1024
    // bytes, so the column starts at 1024. Row 9 is in the block's lower GOB, which adds 512, and
    // the rest is x 6, y 1 within the GOB: 16 + 6.
    for (const auto& r : rows)
        EXPECT_EQ(nvn_bl_offset(r.x, r.y, r.z, r.pitch, r.rows, r.th, r.td), r.want)
            << r.x << "," << r.y << "," << r.z << " pitch " << r.pitch << " th " << r.th << " td " << r.td;
}

// Every level of a real description: the de-swizzled rows equal the storage bytes the reference
// places, and swizzling them back leaves the storage as it was.
TEST(vk_tex_swizzle, levels_of_descriptions) {
    const nvn_texdesc descs[] = {
        desc(NVN_TEXTURE_TARGET_2D, RGBA8, 200, 150, 1, 4),
        desc(NVN_TEXTURE_TARGET_2D, BC3, 160, 160, 1, 6),
        desc(NVN_TEXTURE_TARGET_3D, RG32F, 40, 24, 9, 3),
        desc(NVN_TEXTURE_TARGET_2D_ARRAY, R8, 300, 70, 3, 2),
        desc(NVN_TEXTURE_TARGET_CUBEMAP, RGBA32F, 16, 16, 1, 5),
    };
    uint64_t seed = 100;
    for (const nvn_texdesc& d : descs) {
        nvn_texlayout L;
        nvn_tex_layout(&d, &L);
        std::vector<uint8_t> storage = random_bytes(L.size, seed++);
        for (uint32_t layer = 0; layer < L.layers; layer++)
            for (uint32_t level = 0; level < d.levels; level++) {
                SCOPED_TRACE(testing::Message() << "format " << d.format << " level " << level << " layer " << layer);
                Geom g;
                ASSERT_TRUE(geom(d, level, layer, &g));
                // The 16 spare bytes per row make the pitch differ from the row size, so code that
                // confuses the two fails here.
                const uint64_t pitch = g.row + 16;
                std::vector<uint8_t> lin(pitch * g.rows * g.slices, 0x5a);
                ASSERT_EQ(nvn_deswizzle(&d, level, layer, storage.data(), lin.data(), pitch), 0);
                // The reference takes rows without gaps, so the spare bytes are dropped first.
                // Slices follow each other directly, hence one loop over rows times slices.
                std::vector<uint8_t> tight(g.row * g.rows * g.slices);
                for (uint64_t r = 0; r < g.rows * g.slices; r++)
                    memcpy(&tight[r * g.row], &lin[r * pitch], g.row);
                const uint64_t n = bl_size(g.pitch, g.rows, g.slices, g.th, g.td);
                // The reference runs over two different fillers to find out which bytes it places.
                // A placed byte is the same in both results, while padding stays 0x00 in one and
                // 0xff in the other and is skipped below, since the random storage holds arbitrary
                // values there.
                std::vector<uint8_t> a(n, 0x00), b(n, 0xff);
                ref_swizzle(tight.data(), a.data(), g.row, g.rows, g.slices, g.th, g.td);
                ref_swizzle(tight.data(), b.data(), g.row, g.rows, g.slices, g.th, g.td);
                // Must come before the loop, which indexes the storage up to base + n.
                ASSERT_LE(g.base + n, storage.size());
                for (uint64_t i = 0; i < n; i++)
                    if (a[i] == b[i]) {
                        ASSERT_EQ(a[i], storage[g.base + i]) << "byte " << i;
                    }
                // The rows written back are the ones just read, so the entire storage has to stay
                // equal, including the padding and the other levels and layers.
                std::vector<uint8_t> copy = storage;
                ASSERT_EQ(nvn_swizzle(&d, level, layer, lin.data(), pitch, storage.data()), 0);
                ASSERT_EQ(copy, storage);
            }
    }
}

TEST(vk_tex_swizzle, geometry_of_levels) {
    // RGBA8 40x128 with 8 levels: the level offsets of the layout, block heights shrinking.
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 128, 1, 8);
    // Each base is the sum of the level sizes before it. Level 0 has 160-byte rows, padded to 3
    // GOBs, and 16 GOBs of height: 3 * 16 * 512 = 24576. Level 1 has 80-byte rows, so 2 * 8 * 512
    // = 8192 more gives 32768.
    const uint64_t bases[8] = {0, 24576, 32768, 34816, 35840, 36352, 36864, 37376};
    const uint32_t ths[8] = {4, 3, 2, 1, 0, 0, 0, 0};
    for (uint32_t level = 0; level < 8; level++) {
        Geom g;
        ASSERT_TRUE(geom(d, level, 0, &g)) << level;
        EXPECT_EQ(g.base, bases[level]) << level;
        EXPECT_EQ(g.th, ths[level]) << level;
        // The shift reaches zero from level 6 on, as 40 >> 6 is 0, and a level is never narrower
        // than one texel.
        EXPECT_EQ(g.row, std::max(40u >> level, 1u) * 4) << level;
        EXPECT_EQ(g.rows, std::max(128u >> level, 1u)) << level;
        EXPECT_EQ(g.bpb, 4u);
    }
    // BC1 10x10: 3 blocks of 8 bytes across, 3 block rows.
    Geom g;
    ASSERT_TRUE(geom(desc(NVN_TEXTURE_TARGET_2D, BC1, 10, 10), 0, 0, &g));
    EXPECT_EQ(g.row, 24u);
    EXPECT_EQ(g.rows, 3u);
    // A 1D array has one row per layer; the second layer starts one aligned layer further.
    nvn_texdesc a = desc(NVN_TEXTURE_TARGET_1D_ARRAY, RGBA8, 100, 4);
    // The height of 4 in this description is its layer count, which is why layer 1 exists although
    // the depth is 1.
    ASSERT_TRUE(geom(a, 0, 1, &g));
    EXPECT_EQ(g.rows, 1u);
    nvn_texlayout L;
    nvn_tex_layout(&a, &L);
    EXPECT_EQ(g.base, L.layer_size);
    // A 3D level halves its slices.
    ASSERT_TRUE(geom(desc(NVN_TEXTURE_TARGET_3D, R8, 64, 64, 5, 3), 2, 0, &g));
    EXPECT_EQ(g.slices, 1u);
    ASSERT_TRUE(geom(desc(NVN_TEXTURE_TARGET_3D, R8, 64, 64, 5, 3), 1, 0, &g));
    EXPECT_EQ(g.slices, 2u);
}

namespace {

// One box of a level: reading it gives the matching part of the whole-level de-swizzle; writing
// random bytes into it leaves the storage as a whole-level swizzle of the changed rows would.
void check_box(const nvn_texdesc& d, uint32_t level, uint32_t layer, uint64_t x, uint64_t y, uint64_t z, uint64_t w,
               uint64_t h, uint64_t seed) {
    SCOPED_TRACE(testing::Message() << "format " << d.format << " target " << d.target << " level " << level
                                    << " layer " << layer << " box " << x << "," << y << "," << z << " " << w << "x"
                                    << h);
    Geom g = {};
    if (d.flags & NVN_TEXTURE_FLAGS_LINEAR) {   // one level of texel rows
        // The row is tight, without the stride's padding, because lin below is packed with exactly
        // this pitch. Width times bytes per block holds for formats with one texel per block.
        g.row = d.width * nvn_fmt_bpb(d.format, nullptr, nullptr);
        g.rows = d.height;
        g.slices = 1;
    } else {
        ASSERT_TRUE(geom(d, level, layer, &g));
    }
    std::vector<uint8_t> storage = random_bytes(storage_size(d), seed);
    std::vector<uint8_t> lin(g.row * g.rows * g.slices);
    ASSERT_EQ(nvn_deswizzle(&d, level, layer, storage.data(), lin.data(), g.row), 0);
    // Eight spare bytes after each box row, filled with 0xab, show whether a read writes beyond
    // the w bytes asked for.
    const uint64_t pitch = w + 8;
    std::vector<uint8_t> box(pitch * h, 0xab);
    ASSERT_EQ(nvn_texels_box(&d, level, layer, x, y, z, w, h, storage.data(), box.data(), pitch, 1), 0);
    for (uint64_t i = 0; i < h; i++) {
        // Slices are stacked without gaps, so z advances by whole slices of rows. For the BC1 box,
        // rows are 144 bytes and slices 10 rows: z 4, y 9 is row 49, and x 136 is its last block.
        const uint8_t* want = &lin[((z * g.rows) + y + i) * g.row + x];
        ASSERT_EQ(0, memcmp(&box[i * pitch], want, w)) << "row " << i;
        for (uint64_t k = w; k < pitch; k++) ASSERT_EQ(box[i * pitch + k], 0xab);
    }
    std::vector<uint8_t> src = random_bytes(pitch * h, seed + 1);
    for (uint64_t i = 0; i < h; i++) memcpy(&lin[((z * g.rows) + y + i) * g.row + x], &src[i * pitch], w);
    // The expected storage starts as a copy of the original, so padding and other levels are kept.
    // The same source bytes then go in by a whole-level swizzle here and by the box write into
    // storage, and comparing everything also catches writes outside the box.
    std::vector<uint8_t> want = storage;
    ASSERT_EQ(nvn_swizzle(&d, level, layer, lin.data(), g.row, want.data()), 0);
    ASSERT_EQ(nvn_texels_box(&d, level, layer, x, y, z, w, h, storage.data(), src.data(), pitch, 0), 0);
    ASSERT_EQ(want, storage);
}

}  // namespace

TEST(vk_tex_swizzle, boxes_match_whole_level_copies) {
    // Several boxes end exactly at the level's far corner. Level 1 of the BC3 texture has 9 by 5
    // blocks and 2 slices; the box starts at block 2, row 1, slice 1 and spans 7 blocks and 4
    // rows.
    const struct {
        nvn_texdesc d;
        uint32_t level, layer;
        uint64_t x, y, z, w, h;   // x and w in bytes, y and h in block rows
    } rows[] = {
        {desc(NVN_TEXTURE_TARGET_2D, R8, 300, 170, 1, 3), 0, 0, 5, 7, 0, 250, 100},
        {desc(NVN_TEXTURE_TARGET_2D, R8, 300, 170, 1, 3), 1, 0, 149, 84, 0, 1, 1},   // last byte, last row
        {desc(NVN_TEXTURE_TARGET_2D, RGBA32F, 300, 170, 1, 3), 0, 0, 16 * 17, 3, 0, 16 * 200, 150},
        {desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 96, 80, 3, 2), 1, 2, 4 * 3, 0, 0, 4 * 45, 40},
        {desc(NVN_TEXTURE_TARGET_3D, BC1, 72, 40, 5, 2), 0, 0, 8 * 17, 9, 4, 8, 1},     // last block of a row
        {desc(NVN_TEXTURE_TARGET_3D, BC3, 72, 40, 5, 2), 1, 0, 16 * 2, 1, 1, 16 * 7, 4},
        {desc(NVN_TEXTURE_TARGET_2D, RGBA8, 300, 170, 1, 1, NVN_TEXTURE_FLAGS_LINEAR), 0, 0, 8, 3, 0, 400, 160},
    };
    uint64_t seed = 500;
    // The step is 2 because check_box uses its seed for the storage and the next one for the box's
    // source bytes.
    for (const auto& r : rows) check_box(r.d, r.level, r.layer, r.x, r.y, r.z, r.w, r.h, seed += 2);
}

TEST(vk_tex_swizzle, zero_sized_boxes_copy_nothing) {
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 64, 64);
    std::vector<uint8_t> storage(storage_size(d), 0x11), lin(16, 0x22);
    // An empty box is a success, not a refusal. The last argument 0 selects writing into the
    // storage, so the comparison below would notice a stray copy.
    EXPECT_EQ(nvn_texels_box(&d, 0, 0, 0, 0, 0, 0, 5, storage.data(), lin.data(), 16, 0), 0);
    EXPECT_EQ(nvn_texels_box(&d, 0, 0, 0, 0, 0, 16, 0, storage.data(), lin.data(), 16, 0), 0);
    EXPECT_EQ(storage, std::vector<uint8_t>(storage.size(), 0x11));
}

TEST(vk_tex_swizzle, requests_outside_the_texture_are_refused) {
    nvn_texdesc tex2d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 30, 1, 2);
    nvn_texdesc tex3d = desc(NVN_TEXTURE_TARGET_3D, RGBA8, 16, 16, 4);
    nvn_texdesc linear = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 30, 1, 2, NVN_TEXTURE_FLAGS_LINEAR);
    nvn_texdesc linear_array = desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 40, 30, 2, 1, NVN_TEXTURE_FLAGS_LINEAR);
    nvn_texdesc ms = desc(NVN_TEXTURE_TARGET_2D_MULTISAMPLE, RGBA8, 40, 30);
    ms.samples = 4;
    nvn_texdesc ms_plain = tex2d;
    ms_plain.samples = 2;
    nvn_texdesc buffer = desc(NVN_TEXTURE_TARGET_BUFFER, RGBA8, 40, 1);
    nvn_texdesc none = desc(NVN_TEXTURE_TARGET_2D, 0, 40, 30);
    // Sizes whose storage computation overflows never reach a copy.
    nvn_texdesc huge = desc(NVN_TEXTURE_TARGET_2D, RGBA32F, 0xffffffffu, 0xffffffffu);
    std::vector<uint8_t> storage(1 << 16), lin(1 << 16);
    uint8_t* s = storage.data();
    uint8_t* l = lin.data();
    const struct {
        const char* what;
        const nvn_texdesc* d;
        uint32_t level, layer;
        // x and w are bytes. In the last row x + w wraps round to 7, which would pass a check of
        // the sum against the 160-byte row, so the bounds test has to hold without that addition.
        uint64_t x, y, z, w, h, pitch;
    } rows[] = {
        {"one byte past the row", &tex2d, 0, 0, 0, 0, 0, 161, 1, 4096},
        {"one row past the level", &tex2d, 0, 0, 0, 29, 0, 8, 2, 4096},
        {"x past the row", &tex2d, 0, 0, 160, 0, 0, 1, 1, 4096},
        {"z at the slice count", &tex3d, 0, 0, 0, 0, 4, 8, 1, 4096},
        {"a level past the count", &tex2d, 2, 0, 0, 0, 0, 4, 1, 4096},
        {"a layer past the count", &tex2d, 0, 1, 0, 0, 0, 4, 1, 4096},
        {"linear level 1", &linear, 1, 0, 0, 0, 0, 4, 1, 4096},
        {"linear layer 1", &linear, 0, 1, 0, 0, 0, 4, 1, 4096},
        {"linear 2D array", &linear_array, 0, 0, 0, 0, 0, 4, 1, 4096},
        {"linear box past the row", &linear, 0, 0, 4, 0, 0, 157, 1, 4096},
        {"multisample target", &ms, 0, 0, 0, 0, 0, 4, 1, 4096},
        {"multisampled 2D", &ms_plain, 0, 0, 0, 0, 0, 4, 1, 4096},
        {"buffer texture", &buffer, 0, 0, 0, 0, 0, 4, 1, 4096},
        {"format without a layout", &none, 0, 0, 0, 0, 0, 4, 1, 4096},
        {"overflowing size", &huge, 0, 0, 0, 0, 0, 4, 1, 4096},
        {"width overflowing x", &tex2d, 0, 0, 8, 0, 0, ~0ull, 1, 4096},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(nvn_texels_box(r.d, r.level, r.layer, r.x, r.y, r.z, r.w, r.h, s, l, r.pitch, 1), -1) << r.what;
        EXPECT_EQ(nvn_texels_box(r.d, r.level, r.layer, r.x, r.y, r.z, r.w, r.h, s, l, r.pitch, 0), -1) << r.what;
    }
    // Whole levels (the rows of width 4 refuse the whole level), and linear rows narrower than the
    // level's.
    for (const auto& r : rows) {
        // The width serves as a marker here: a new row that is refused only for its box must not
        // use width 4, or this loop would expect its valid level to be refused too.
        if (r.w != 4) continue;
        EXPECT_EQ(nvn_deswizzle(r.d, r.level, r.layer, s, l, r.pitch), -1) << r.what;
        EXPECT_EQ(nvn_swizzle(r.d, r.level, r.layer, l, r.pitch, s), -1) << r.what;
    }
    EXPECT_EQ(nvn_deswizzle(&tex2d, 0, 0, s, l, 159), -1);
    EXPECT_EQ(nvn_deswizzle(&linear, 0, 0, s, l, 159), -1);
    // A pitch equal to the 160-byte row is the smallest one accepted; 159 just above is one byte
    // short.
    EXPECT_EQ(nvn_deswizzle(&tex2d, 0, 0, s, l, 160), 0);
    // The format's bytes per block are still reported for a format-less refusal.
    Geom g;
    EXPECT_FALSE(geom(ms, 0, 0, &g));
    EXPECT_EQ(g.bpb, 4u);
}

TEST(vk_tex_swizzle, linear_textures_copy_rows_at_their_stride) {
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 10, 3, 1, 1, NVN_TEXTURE_FLAGS_LINEAR);   // stride 64
    // With stride 0 the row step follows from the width and the flags: 40 bytes of texels are
    // stored every 64 bytes here and every 128 as a render target.
    d.stride = 0;
    std::vector<uint8_t> storage = random_bytes(64 * 3, 7), lin(48 * 3, 0);
    ASSERT_EQ(nvn_deswizzle(&d, 0, 0, storage.data(), lin.data(), 48), 0);
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(0, memcmp(&lin[y * 48], &storage[y * 64], 40)) << y;
        for (int k = 40; k < 48; k++) EXPECT_EQ(lin[y * 48 + k], 0);
    }
    // The assignment replaces the earlier flag instead of adding to it, so the texture now goes by
    // this flag's stride.
    d.flags = NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET;   // stride 128
    std::vector<uint8_t> rt(128 * 3, 0x77);
    ASSERT_EQ(nvn_swizzle(&d, 0, 0, lin.data(), 48, rt.data()), 0);
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(0, memcmp(&rt[y * 128], &lin[y * 48], 40)) << y;
        EXPECT_EQ(rt[y * 128 + 40], 0x77);
    }
    // A stride that is not zero is taken as given, and 36 bytes cannot hold the 40 of a row, so
    // the copy is refused.
    d.stride = 36;   // narrower than a row
    EXPECT_EQ(nvn_deswizzle(&d, 0, 0, storage.data(), lin.data(), 48), -1);
}

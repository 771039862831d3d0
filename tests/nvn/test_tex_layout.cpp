// NVN texture storage layouts: format blocks, targets, linear and buffer textures, packaged block
// heights and pitches, the layout settings, and the fixed cases of --probe-nvn-tex.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/core/probe.h"
#include "runtime/nvn/tex_layout.h"
#include "tests/common/test_util.h"

namespace {

[[maybe_unused]] const auto* g_env = add_guest_env([] {
    for (const char* k : {"QUIL_PKG_STRIDE", "QUIL_PKG_TILE", "QUIL_PKG_TILE_MIN", "QUIL_MINIMAL_LAYOUT"}) unsetenv(k);
});

nvn_texdesc desc(int32_t target, int32_t format, uint32_t w, uint32_t h, uint32_t d = 1, uint32_t levels = 1,
                 int32_t flags = 0, int32_t samples = 1) {
    nvn_texdesc t = {};
    t.target = target;
    t.format = format;
    t.flags = flags;
    t.samples = samples;
    t.width = w;
    t.height = h;
    t.depth = d;
    t.levels = levels;
    return t;
}

nvn_texlayout layout(const nvn_texdesc& d) {
    nvn_texlayout L;
    nvn_tex_layout(&d, &L);
    return L;
}

// Sets an environment variable for one scope.
struct Setting {
    const char* name;
    Setting(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~Setting() { unsetenv(name); }
};

constexpr int32_t RGBA8 = 37, R8 = 1, RGB32F = 34, BC1 = 65, BC3 = 72;

}  // namespace

TEST(tex_layout, format_blocks) {
    const struct {
        int32_t format;
        uint32_t bpb;
        int bw, bh;
    } rows[] = {
        {0, 0, 1, 1},     {-1, 0, 1, 1},    {1, 1, 1, 1},     {9, 2, 1, 1},    {37, 4, 1, 1},   {46, 16, 1, 1},
        {49, 1, 1, 1},    {54, 8, 1, 1},    {64, 4, 1, 1},    {65, 8, 4, 4},   {67, 16, 4, 4},  {70, 8, 4, 4},
        {74, 8, 4, 4},    {75, 16, 4, 4},   {80, 16, 4, 4},   {81, 1, 1, 1},   {98, 12, 1, 1},  {120, 16, 1, 1},
        {121, 16, 4, 4},  {122, 16, 5, 4},  {128, 16, 8, 8},  {134, 16, 12, 12}, {135, 16, 4, 4}, {140, 16, 8, 5},
        {148, 16, 12, 12}, {149, 2, 1, 1},  {156, 4, 1, 1},   {157, 0, 1, 1},
    };
    for (const auto& r : rows) {
        int bw = 0, bh = 0;
        EXPECT_EQ(nvn_fmt_bpb(r.format, &bw, &bh), r.bpb) << r.format;
        EXPECT_EQ(bw, r.bw) << r.format;
        EXPECT_EQ(bh, r.bh) << r.format;
    }
    EXPECT_EQ(nvn_fmt_bpb(BC3, nullptr, nullptr), 16u);
}

TEST(tex_layout, formats_without_a_layout_and_buffer_textures) {
    for (int32_t f : {0, 157, 1000}) {
        nvn_texlayout L = layout(desc(NVN_TEXTURE_TARGET_2D, f, 64, 64));
        EXPECT_EQ(L.bpb, 0u);
        EXPECT_EQ(L.size, 0u);
        EXPECT_EQ(L.align, 512u);
    }
    const struct {
        int32_t format;
        uint64_t size;
        uint32_t align;
    } buffers[] = {{RGB32F, 100 * 12, 4}, {RGBA8, 100 * 4, 4}, {R8, 100, 1}};
    for (const auto& b : buffers) {
        nvn_texlayout L = layout(desc(NVN_TEXTURE_TARGET_BUFFER, b.format, 100, 1, 1, 5));
        EXPECT_EQ(L.size, b.size);
        EXPECT_EQ(L.align, b.align);
        nvn_texdesc d = desc(NVN_TEXTURE_TARGET_BUFFER, b.format, 100, 1, 1, 5);
        EXPECT_EQ(nvn_tex_level_offset(&d, 3), 0u);
    }
}

TEST(tex_layout, linear_textures_are_one_level_of_aligned_rows) {
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 4, 1, 1, 0x40)).size, 1024u);
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 4, 1, 1, 0x40)).align, 128u);
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 4, 4, 9, 0x10);
    EXPECT_EQ(layout(d).size, 640u);   // levels and depth do not count
    EXPECT_EQ(nvn_tex_level_offset(&d, 2), 0u);
    d.stride = 300;
    EXPECT_EQ(layout(d).size, 1200u);
    // Block-compressed rows are counted in texel rows.
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_2D, BC1, 16, 8, 1, 1, 0x10)).size, 8u * 32);
}

TEST(tex_layout, targets_layers_and_block_depths) {
    // A cubemap has six layers, each a multiple of the level-0 block.
    nvn_texlayout cube = layout(desc(NVN_TEXTURE_TARGET_CUBEMAP, RGBA8, 64, 64, 1, 7));
    EXPECT_EQ(cube.layers, 6u);
    EXPECT_EQ(cube.layer_size % (512u << cube.tileH), 0u);
    EXPECT_EQ(cube.size, cube.layer_size * 6);
    // Arrays take their layer count from depth, 1D arrays from height; 0 counts as 1.
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 16, 16, 5)).layers, 5u);
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 16, 16, 0)).layers, 1u);
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_1D_ARRAY, RGBA8, 16, 3)).layers, 3u);
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_3D, RGBA8, 16, 16, 8)).layers, 1u);
    // 3D block depth from the slice count; a 16x16x16 RGBA8 volume is exactly its bytes.
    const uint32_t depth_tiles[][2] = {{1, 0}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {11, 4}, {64, 4}};
    for (const auto& r : depth_tiles) EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_3D, RGBA8, 16, 16, r[0])).tileD, r[1]) << r[0];
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_3D, RGBA8, 16, 16, 16)).size, 16u * 16 * 16 * 4);
}

TEST(tex_layout, multisample_factors_scale_before_mip_halving) {
    const int32_t samples[][3] = {{2, 2, 1}, {4, 2, 2}, {8, 4, 2}, {3, 1, 1}};
    for (const auto& s : samples) {
        nvn_texlayout ms = layout(desc(NVN_TEXTURE_TARGET_2D_MULTISAMPLE, RGBA8, 40, 64, 1, 1, 0, s[0]));
        nvn_texlayout big = layout(desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40 * s[1], 64 * s[2]));
        EXPECT_EQ(ms.size, big.size) << s[0];
        EXPECT_EQ(ms.tileH, big.tileH) << s[0];
    }
}

TEST(tex_layout, block_heights_shrink_with_the_levels) {
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 128, 1, 8);
    const uint32_t want[8] = {4, 3, 2, 1, 0, 0, 0, 0};   // 16, 8, 4, 2 GOBs of rows, then 1
    for (uint32_t level = 0; level < 8; level++) {
        uint32_t th = 99, td = 99;
        nvn_tex_level_tiles(&d, level, &th, &td);
        EXPECT_EQ(th, want[level]) << level;
        EXPECT_EQ(td, 0u);
    }
}

TEST(tex_layout, huge_level_counts_end_in_the_closed_form) {
    // Every level of a 1x1 RGBA8 texture is one GOB.
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 1, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(layout(d).size, 512ull * 0xFFFFFFFFu);
    EXPECT_EQ(nvn_tex_level_offset(&d, 1000), 512ull * 1000);
    d.levels = 0;   // counts as one
    EXPECT_EQ(layout(d).size, 512u);
}

TEST(tex_layout, packaged_block_height_pitch_and_settings) {
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, RGBA8, 40, 128, 1, 1);
    d.pkg_block_h = 1;   // packaged byte 0: one GOB, whatever the height
    EXPECT_EQ(layout(d).tileH, 0u);
    EXPECT_EQ(nvn_tex_bl_pitch(&d, 160), 2048u);
    d.pkg_block_h = 4;
    EXPECT_EQ(nvn_tex_bl_pitch(&d, 160), 1024u);
    EXPECT_EQ(nvn_tex_bl_pitch(&d, 1025), 2048u);
    d.pkg_block_h = 0;
    EXPECT_EQ(nvn_tex_bl_pitch(&d, 160), 160u);
    d.pkg_block_h = 0x24;   // height 2^3 GOBs, depth 2^2 only for 3D
    EXPECT_EQ(layout(d).tileH, 3u);
    EXPECT_EQ(layout(d).tileD, 0u);
    d.target = NVN_TEXTURE_TARGET_3D;
    EXPECT_EQ(layout(d).tileD, 2u);
    d.target = NVN_TEXTURE_TARGET_2D;
    {
        Setting s("QUIL_PKG_STRIDE", "0x800");
        EXPECT_EQ(nvn_tex_bl_pitch(&d, 160), 0x800u);
        EXPECT_EQ(nvn_tex_bl_pitch(&d, 0x900), 0x1000u);   // below the row: the rounding rule
    }
    {
        Setting s("QUIL_PKG_TILE", "14");
        EXPECT_EQ(layout(d).tileH, (3u + 14) & 15);
        Setting m("QUIL_PKG_TILE_MIN", "41");
        EXPECT_EQ(layout(d).tileH, 3u);   // narrower than the minimum: unchanged
    }
}

TEST(tex_layout, minimal_layout_drops_the_block_height) {
    // 17 GOB rows: 16-GOB blocks would pad the layer to 32 rows.
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 40, 136, 2, 1, 0x200);
    nvn_texlayout L = layout(d);
    EXPECT_EQ(L.tileH, 0u);
    EXPECT_EQ(L.layer_size, 3u * 17 * 512);
    EXPECT_EQ(L.size, 2u * 3 * 17 * 512);
    // Where the minimal layout comes out the same, the block height stays.
    EXPECT_EQ(layout(desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 40, 128, 2, 1, 0x200)).tileH, 4u);
}

// The switch is read once per process: a child sets it before any layout.
TEST(tex_layout, minimal_layout_can_be_switched_off) {
    nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D_ARRAY, RGBA8, 40, 136, 2, 1, 0x200);
    EXPECT_EXIT(
        {
            setenv("QUIL_MINIMAL_LAYOUT", "0", 1);
            nvn_texlayout M;
            nvn_tex_layout(&d, &M);
            exit(M.tileH == 4 && M.layer_size == 3u * 2 * 8192 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(tex_layout, probe_passes_its_133_cases) {
    ::testing::internal::CaptureStdout();
    int rc = probe_nvn_tex();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "probe-nvn-tex: passed (133 cases)\n");
    EXPECT_EQ(rc, 0);
}

// Engine B's drawing on recording doubles of the sprite routines, the sprite list and the text
// drawer: the pixel rule and the seam correction, sprite records, thick lines and turned sprites
// on both scale pairs; the screen overlays and the shake; the draw builders, numbers, rectangles
// and the dialog; the interpolations and the depth sort; the text queue, layout, culling, glyph
// draws and metrics; the display state and the part routines; and broken glyph blocks and
// spacing tables refused. Expected values are worked out by hand or by the standard library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/text.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it from a
// namespace-scope initialiser puts it in place before main starts the tests.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The game-wide pair before anything but its own start-up has run.
const float g_pair_at_start[2] = {screen_scale_x, screen_scale_y};

// One recorded call. The meaning of a position in v depends on kind, because the four doubles push
// their numbers in different orders.
struct Draw {
    std::string kind;
    // For a sprite the order is mode, slot, x, y, z, w, h, left, top, source width, source height,
    // so v[2] is x, v[3] is y and v[6] is the height. For a rectangle v[0] is x and v[2] is the
    // depth.
    std::vector<float> v;   // the call's numbers in order
    uint32_t colour;
    // Address of the texture's resource, null for rectangles and lines. It serves for comparing
    // identity and holds no reference.
    const void* texture;
};
// Filled by the doubles below and emptied in SetUp. A test that draws in several steps has to
// empty it between them, or its indexes count from the first step.
std::vector<Draw> g_draws;

// The lambdas capture nothing, so they convert to plain function pointers and can reach the test
// only through the global g_draws. Integers are stored as floats, which is exact for the small
// coordinates used here.
const EngbDrawOps kOps = {
    [](const RefHandle* t, uint32_t colour, int32_t mode, int32_t slot, float x, float y, float z, float w, float h,
       float l, float tp, float sw, float sh) {
        // The arguments arrive as texture, colour, mode, slot and then geometry. Mode and slot go
        // first in v, ahead of x.
        g_draws.push_back({"sprite", {(float)mode, (float)slot, x, y, z, w, h, l, tp, sw, sh}, colour, t->obj});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t slot) {
        g_draws.push_back({"rect", {(float)x, (float)y, (float)z, (float)w, (float)h, (float)slot}, colour, nullptr});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, int32_t l, int32_t tp, int32_t sw,
       int32_t sh, uint32_t colour, int32_t offset, int32_t extra, int32_t slot, float angle) {
        // The slot sits near the end here, at v[11], just before the angle. In a sprite record it
        // is v[1].
        g_draws.push_back({"rotated",
                           {(float)x, (float)y, (float)z, (float)w, (float)h, (float)l, (float)tp, (float)sw,
                            (float)sh, (float)offset, (float)extra, (float)slot, angle},
                           colour, t->obj});
    },
    [](uint32_t colour, int32_t slot, float xa, float ya, float z, float xb, float yb) {
        // The depth stands between the two end points, so the second point is v[4] and v[5].
        g_draws.push_back({"line", {(float)slot, xa, ya, z, xb, yb}, colour, nullptr});
    },
};

// The sprite list's commands.
struct SpriteCommand {
    // l, t, r and b are the edges of the source rectangle, not a corner and a size as in the
    // sprite double's record.
    int32_t x, y, z, w, h, l, t, r, b, pass;
    const void* texture;
    // Just the first four values of the command's colour array, which are enough to check a tint.
    int32_t colour0[4];
};
// The sprite list's commands since it was last emptied.
struct QueuedSprites {
    // A view that holds no commands itself: clearing it empties Engine B's real list, and its size
    // is the list's own count.
    void clear() { engb_sprite_list_clear(); }
    size_t size() const { return (size_t)engb_sprite_list.count; }
    bool empty() const { return size() == 0; }
    // Builds a copy on each access. Binding the result to a const reference is fine, since that
    // extends the temporary's life. The index is not checked, so tests assert the size first.
    SpriteCommand operator[](size_t i) const {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        return {c.x,        c.y,        c.z,           c.w,   c.h, c.src[0], c.src[1], c.src[2], c.src[3], c.pass,
                c.texture.obj, {c.colour[0], c.colour[1], c.colour[2], c.colour[3]}};
    }
} g_sprites;

// The glyph draws.
struct Glyph {
    // What the text double was given, with the text copied into a string so that the record does
    // not depend on the caller's buffer.
    int32_t x, y, z;
    uint32_t colour;
    std::string text;
    int32_t font;
    float size;
};
std::vector<Glyph> g_glyphs;

}  // namespace

namespace {

// A glyph block: cell advance, A x B making the table (8 * (4 * A * B / 16) bytes).
std::vector<uint8_t> glyph_block(uint32_t advance, uint16_t a = 0, uint16_t b = 0) {
    // For 16 x 32 this gives 8 * (4 * 512 / 16) = 1024 bytes. The division is done before the
    // multiplication by 8, so a product 4 * A * B that is no multiple of 16 is cut.
    const size_t table = 8 * (4u * a * b / 16u);
    // The minimum of 14 makes room for the two sizes at offsets 10 and 12 even when the table is
    // empty. With the 4 spare bytes a 0 x 0 block is 18 bytes long and a 16 x 32 block 1036.
    std::vector<uint8_t> d(std::max<size_t>(14, 8 + table) + 4, 0);
    memcpy(d.data(), &advance, 4);
    memcpy(d.data() + 10, &a, 2);
    memcpy(d.data() + 12, &b, 2);
    return d;
}

// Copies the bytes into 16-byte aligned memory from the game's allocator. The block then has to be
// handed to a font or freed with gmem_free, as the broken-block test does with the one it
// replaces.
EngbBlock heap(const std::vector<uint8_t>& bytes) {
    void* p = gmem_alloc_aligned(16, bytes.size());
    memcpy(p, bytes.data(), bytes.size());
    return {p, (uint32_t)bytes.size()};
}

// Font 0: block advances 20, 30, 40; font 0 block 0 holds a palette whose style-1 row gives every
// shade s the value 16 s (red), 16 s + 1 (green), 16 s + 2 (blue). Trims: glyph 33 ('A') -3 left
// and 10 right, glyph 34 ('B') 5 left.
void install_fonts() {
    // 16 x 32 makes the 1024-byte table that has room for the palette. The other blocks can stay 0
    // x 0 because only font 0's first block carries one.
    std::vector<uint8_t> b0 = glyph_block(20, 16, 32);
    // A row is 16 shades of 4 bytes, so style 1 starts 64 bytes into the table that begins at
    // offset 8. Shade 15 lands at 8 + 64 + 60 = 132 with the values 240, 241 and 242. The fourth
    // byte stays 0.
    for (int s = 0; s < 16; s++)
        for (int k = 0; k < 3; k++) b0[8 + 64 + 4 * s + k] = (uint8_t)(16 * s + k);
    // The count takes two bytes, low byte first, followed by a signed left and right trim for each
    // glyph. Forty entries cover glyph indexes 0 to 39.
    std::vector<uint8_t> spacing(2 + 2 * 40, 0);
    spacing[0] = 40;
    // Glyph 33's pair starts at 2 + 2 * 33 = 68. The cast stores -3 as 0xFD, which the font code
    // has to read back as a signed byte.
    spacing[2 + 2 * 33] = (uint8_t)-3, spacing[3 + 2 * 33] = 10, spacing[2 + 2 * 34] = 5;
    // The position in this array decides the role: places 1 to 3 are glyph blocks 0 to 2 and place
    // 4 is the spacing table. The advances differ so that a measured width tells which block
    // answered.
    const EngbBlock f0[5] = {heap({1, 2, 3}), heap(b0), heap(glyph_block(30)), heap(glyph_block(40)), heap(spacing)};
    engb_font_install(0, f0);
    // Font 1 has neither a first file nor a spacing table. Both are given as a null pointer with
    // size 0.
    const EngbBlock f1[5] = {{nullptr, 0}, heap(glyph_block(16)), heap(glyph_block(16)), heap(glyph_block(16)),
                             {nullptr, 0}};
    engb_font_install(1, f1);
}

// Puts the global drawing state into known values before each test and takes the doubles and fonts
// out afterwards. The tests share globals, so one that changes a scale or a queue relies on this
// to keep the next one unaffected.
struct engb_drawing : ::testing::Test {
    EngineTexture seam{}, other{};
    RefHandle seam_h{}, other_h{};
    void SetUp() override {
        g_draws.clear();
        g_sprites.clear();
        g_glyphs.clear();
        // The doubles must be in place before the first draw. kOps has static storage, so the
        // pointer stays valid for the whole run.
        engb_draw_ops_set(&kOps);
        engb_draw_text_set([](int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font,
                              float size) { g_glyphs.push_back({x, y, z, colour, text, font, size}); });
        app_game_selector = {1, 1};
        // Sets Engine B's own scale pair, which also undoes the value of 2 that the pixel rule
        // test leaves in it. The game-wide pair is separate and is set by hand on the next line.
        engb_part_display_setup(1);
        screen_scale_x = 4.0f, screen_scale_y = 1080.0f / 272.0f;
        // A percentage applied to the size of queued texts. At 100 a size passes through
        // unchanged, and the queue test lowers it to 50 for a while.
        engb_text_scale = 100;
        engb_text_frame_begin();
        engb_glyph_queue_clear();
        engb_box_set.count = 0;
        gutil_task_clear_all();
        // The one reference stands for the fixture's own hold. A draw that copies and releases its
        // handle evenly leaves the count at 1.
        seam.refs = other.refs = 1;
        // The textures differ in their names alone, so a result that differs between them must
        // come from the name.
        strcpy(seam.name, p1_data().seam_texture);
        strcpy(other.name, "engb/other.tga");
        seam_h.obj = (EngineResource*)&seam;
        other_h.obj = (EngineResource*)&other;
    }
    void TearDown() override {
        // The fonts are released after each test, because the tests that need them install fresh
        // ones.
        engb_font_release_all();
        engb_draw_ops_set(nullptr);
        engb_draw_text_set(nullptr);
        app_game_selector = {3, 3};
    }
};

// ---------------------------------------------------------------------------------------------
// Scaled drawing

TEST_F(engb_drawing, the_game_wide_pair_is_in_place_before_engine_c_has_run) {
    // These values were copied during static initialisation, before main and before SetUp assigns
    // the same pair, so SetUp's assignment cannot make this pass.
    EXPECT_EQ(g_pair_at_start[0], 4.0f);
    uint32_t bits;
    // Comparing the bits makes a value one float step away fail. The pattern has an exponent of 1
    // and a fraction of about 0.985294, so it stands for 2 x 1.985294.
    memcpy(&bits, &g_pair_at_start[1], 4);
    EXPECT_EQ(bits, 0x407E1E1Eu) << "3.9705882, the float nearest 1080 / 272";
}

// Each value goes through both scale pairs, which are equal at this point. The later part then
// changes one pair to show which function reads which.
TEST_F(engb_drawing, the_pixel_rule_truncates_toward_zero_on_both_pairs) {
    const uint8_t opaque[4] = {1, 2, 3, 255};
    const int32_t opaque_i[4] = {1, 2, 3, 255};
    struct Case {
        // 163 x 3.9705882 is 647.2 and gives 647. -1 gives -3.97, cut to -3 where rounding down
        // would give -4. 272 times the stored factor lies a hair under 1080, but the float product
        // rounds to exactly 1080 before the cut.
        int32_t v;
        int32_t x, y;   // v on the horizontal and the vertical factor
    } cases[] = {{163, 652, 647}, {164, 656, 651}, {-1, -4, -3}, {1, 4, 3}, {272, 1088, 1080}, {480, 1920, 1905}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        g_draws.clear();
        // The same number is used for position and size, so one expected pair covers x, y, width
        // and height. The depth of 7 has to arrive unscaled.
        engb_draw_scaled_sprite_b(c.v, c.v, 7, c.v, c.v, opaque);
        engb_fill_rect(c.v, c.v, 7, c.v, c.v, opaque_i);
        ASSERT_EQ(g_draws.size(), 2u);
        for (const Draw& d : g_draws) {
            EXPECT_EQ(d.v, std::vector<float>({(float)c.x, (float)c.y, 7, (float)c.x, (float)c.y, 1}));
            // Red is the lowest byte and alpha the highest: 1, 2, 3, 255 packs to 0xFF030201. One
            // function takes bytes and the other 32-bit integers, and both must pack alike.
            EXPECT_EQ(d.colour, 0xFF030201u);
        }
    }
    // Saturation and NaN.
    EXPECT_EQ(gutil_trunc_int(3e9f), INT32_MAX);
    // Both values lie outside the 32-bit range, where a plain C++ cast is undefined. The function
    // gives the nearer end of the range instead.
    EXPECT_EQ(gutil_trunc_int(-3e9f), INT32_MIN);
    // Engine B's own pair moves apart from the game-wide one.
    g_draws.clear();
    // After this engb_fill_rect turns 10 into 20, while engb_draw_scaled_sprite_b still uses the
    // game-wide factor and gives 40.
    engb_screen_scale_x = 2.0f;
    engb_fill_rect(10, 0, 0, 10, 0, opaque_i);
    engb_draw_scaled_sprite_b(10, 0, 0, 10, 0, opaque);
    EXPECT_EQ(g_draws[0].v[0], 20.0f);
    EXPECT_EQ(g_draws[1].v[0], 40.0f);
    // Alpha 0 draws nothing.
    g_draws.clear();
    // The colour channels are at full strength, so alpha alone must be what stops the draw.
    const uint8_t clear[4] = {255, 255, 255, 0};
    engb_draw_scaled_sprite_b(0, 0, 0, 480, 272, clear);
    engb_draw_scaled_sprite(0, 163, 0, 10, 10, &seam_h, clear, true, 1, 0, 0, 1, 1);
    EXPECT_TRUE(g_draws.empty());
}

// The correction needs two conditions at once, the seam texture's name and uniform scaling. It is
// checked for plain sprites first and then for sprite records.
TEST_F(engb_drawing, uniform_sprites_at_647_move_to_648_only_for_the_seam_texture) {
    const uint8_t c[4] = {255, 255, 255, 255};
    struct Case {
        // The first row meets both conditions and the other two drop one each. 163 scales to
        // 647.2, so 647 is the uncorrected row.
        const RefHandle* texture;
        bool uniform;
        float y;
    } cases[] = {{&seam_h, true, 648}, {&other_h, true, 647}, {&seam_h, false, 647}};
    for (const Case& k : cases) {
        g_draws.clear();
        // A height of 10 is 39.7 on the vertical factor and is cut to 39, but 40 on the horizontal
        // one. The source rectangle is scaled and cut as well, and its fractions are there to show
        // that.
        engb_draw_scaled_sprite(10, 163, 4800, 480, 10, k.texture, c, k.uniform, 1, 10.6f, 0, 20, 2.6f);
        ASSERT_EQ(g_draws.size(), 1u);
        const std::vector<float>& v = g_draws[0].v;
        EXPECT_EQ(v[3], k.y);
        EXPECT_EQ(v[2], 40.0f);
        EXPECT_EQ(v[4], 4800.0f) << "depth is not scaled";
        EXPECT_EQ(v[6], k.uniform ? 40.0f : 39.0f) << "the height on the horizontal factor when uniform";
        EXPECT_EQ(v[7], 42.0f) << "42.4 cut";
        EXPECT_EQ(v[10], 10.0f) << "10.32 or 10.4 cut";
    }
    // An empty handle is another name.
    g_draws.clear();
    // Looking up the name has to cope with a handle that has no object. The draw still goes out,
    // without the correction.
    const RefHandle none{};
    engb_draw_scaled_sprite(0, 163, 0, 8, 8, &none, c, true, 1, 0, 0, 8, 8);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].v[3], 647.0f);

    // Engine B's sprite record, scaled in place: normal corners 10, 20, 110, 60 reach the draw as
    // 40, 79 and 400 x 159; drawing the record again scales it again.
    const int32_t block[16] = {255, 255, 255, 255};
    // After the handle and the colour block come x, y, depth, width and height, then the source
    // rectangle as left, top, right and bottom.
    BSpriteRecord r = {seam_h, block, 10, 163, 5, 20, 10, 10, 20, 110, 60};
    g_draws.clear();
    engb_draw_sprite_record(&r, 0);
    // The corners are scaled and cut before they are subtracted. The top is 20 x 3.97 = 79 and the
    // bottom 60 x 3.97 = 238, which leaves 159. Scaling the difference of 40 directly would give
    // 158.
    EXPECT_EQ(g_draws[0].v, std::vector<float>({1, 1, 40, 647, 5, 80, 39, 40, 79, 400, 159}));
    engb_draw_sprite_record(&r, 0);
    // The first draw left 40 in the record's x, and 40 x 4 is 160. A record therefore has to be
    // filled again before it is drawn a second time.
    EXPECT_EQ(g_draws[1].v[2], 160.0f);
    BSpriteRecord u = {seam_h, block, 10, 163, 5, 20, 10, 10, 20, 110, 60};
    // With uniform scaling the source corners use the horizontal factor too: 20 becomes 80, 60
    // becomes 240, and the height is 160. A fresh record is needed because r has already been
    // scaled twice.
    engb_draw_sprite_record(&u, 1);
    EXPECT_EQ(g_draws[2].v, std::vector<float>({1, 1, 40, 648, 5, 80, 40, 40, 80, 400, 160}));
    const int32_t none_alpha[16] = {255, 255, 255, 0};
    BSpriteRecord z = {seam_h, none_alpha, 10, 10, 5, 20, 10, 1, 2, 3, 4};
    // The alpha test comes before the scaling, so neither the draw count nor the record changes.
    engb_draw_sprite_record(&z, 0);
    EXPECT_EQ(g_draws.size(), 3u);
    EXPECT_EQ(z.x, 10) << "an invisible record is left as it was";
}

TEST_F(engb_drawing, thick_lines_are_drawn_three_times_and_turned_sprites_keep_their_proportions) {
    const uint8_t c[4] = {9, 8, 7, 0};   // the lines have no alpha test
    struct Case {
        // Thickness is added in pixels after scaling. A line whose x changes is repeated 0, 1 and
        // 2 pixels down, and one whose y changes 0, 1 and 2 pixels to the right. A diagonal gets
        // both sets, six lines, and a single point gets none.
        float x0, y0, x1, y1;
        std::vector<std::vector<float>> lines;   // xa, ya, xb, yb
    } cases[] = {
        {10, 20, 100, 20, {{40, 79, 400, 79}, {40, 80, 400, 80}, {40, 81, 400, 81}}},
        {50, 10, 50, 100, {{200, 39, 200, 397}, {201, 39, 201, 397}, {202, 39, 202, 397}}},
        {0, 0, 10, 10, {{0, 0, 40, 39}, {0, 1, 40, 40}, {0, 2, 40, 41}, {0, 0, 40, 39}, {1, 0, 41, 39}, {2, 0, 42, 39}}},
        {5, 5, 5, 5, {}},
    };
    for (const Case& k : cases) {
        // One entry point takes the colour as four bytes and the other as a packed word. The bytes
        // 9, 8, 7, 0 are the word 0x00070809, so both must record the same lines.
        for (int pair = 0; pair < 2; pair++) {
            g_draws.clear();
            if (pair == 0) engb_draw_scaled_line(c, 3, k.x0, k.y0, 6, k.x1, k.y1);
            else engb_draw_scaled_line_b(0x00070809u, 3, k.x0, k.y0, 6, k.x1, k.y1);
            ASSERT_EQ(g_draws.size(), k.lines.size());
            for (size_t i = 0; i < k.lines.size(); i++) {
                const std::vector<float>& l = k.lines[i];
                EXPECT_EQ(g_draws[i].v, std::vector<float>({3, l[0], l[1], 6, l[2], l[3]})) << i;
                EXPECT_EQ(g_draws[i].colour, 0x00070809u);
            }
        }
    }

    g_draws.clear();
    const uint8_t white[4] = {255, 255, 255, 255};
    // Only y uses the vertical factor: 10 becomes 39 there, while the height of 10 becomes 40. The
    // source values 1, 2, 3, 4 become 4, 8, 12, 16. The offset of 2 is scaled to 8, but the 7
    // after it passes through.
    engb_draw_scaled_sprite_d(10, 10, 300, 20, 10, &other_h, white, 2, 7, 1, 2, 3, 4, 0.5f);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].v, std::vector<float>({40, 39, 300, 80, 40, 4, 8, 12, 16, 8, 7, 1, 0.5f}));
    EXPECT_EQ(other.refs, 1) << "the draw's copy is released";
}

// ---------------------------------------------------------------------------------------------
// Screen overlays and shake

TEST_F(engb_drawing, overlays_fade_through_their_colours_and_bands_frame_the_screen) {
    // Clearing first removes overlays and fades left in the global state, so that the frames below
    // count from zero.
    engb_screen_fx_clear();
    // A fade to opaque black over 2 frames. Drawing is what moves it on: the alphas are 255 x 0 /
    // 2, 255 x 1 / 2 cut to 127, and then 255 for good.
    bscr_set_draw_colour(0, 0, 0, 255, 2);
    std::vector<uint32_t> alphas;
    for (int f = 0; f < 4; f++) {
        g_draws.clear();
        engb_screen_fx_draw();
        // Overlay B first when drawn, then the four bands.
        alphas.push_back(g_draws.size() == 5 ? g_draws[0].colour >> 24 : 0);
    }
    EXPECT_EQ(alphas, (std::vector<uint32_t>{0, 127, 255, 255}));
    // The four bands, 30 units wide around the unmoved screen, in pixels.
    const std::vector<std::vector<float>> bands = {{-120, -119, 29000, 2160, 119, 1},
                                                   {-120, 0, 29000, 120, 1080, 1},
                                                   {1920, 0, 29000, 120, 1080, 1},
                                                   {-120, 1080, 29000, 2160, 119, 1}};
    // Index 0 is the overlay in the last frame drawn, so the bands start at 1. 30 units are 120
    // pixels across but 119.1, cut to 119, down. The width is (480 + 2 x 30) x 4 = 2160.
    for (int i = 0; i < 4; i++) EXPECT_EQ(g_draws[1 + i].v, bands[i]) << i;
    EXPECT_EQ(g_draws[1].colour, 0xFF000000u);

    // Overlay A needs its switch; overlay B does not.
    engb_screen_fx_clear();
    // Zero frames set the colour at once. An alpha of 128 given here reaches the draw as 0xFF.
    bscr_overlay_a_set_colour(255, 0, 0, 128, 0);
    g_draws.clear();
    engb_screen_fx_draw();
    // Just the bands: the colour is set, but the overlay is still switched off.
    EXPECT_EQ(g_draws.size(), 4u);
    engb_overlay_a_enable(1);
    g_draws.clear();
    engb_screen_fx_draw();
    ASSERT_EQ(g_draws.size(), 5u);
    // For a rectangle v[2] is the depth. Overlay A lies at 19000, apart from the bands at 29000.
    EXPECT_EQ(g_draws[0].v[2], 19000.0f);
    EXPECT_EQ(g_draws[0].colour, 0xFF0000FFu);
}

// The shake runs as a task, so each gutil_task_run call is one frame of it. The test follows the
// offset into the sets that share it and then checks that the end resets them.
TEST_F(engb_drawing, a_shake_moves_the_parts_for_its_frames_then_sets_every_offset_back) {
    engb_screen_fx_clear();
    engb_shake_start(0, 5, 10, 3);
    ASSERT_NE(engb_screen_fx.shake_task, nullptr);
    // The task's data block is read as a BShake. The reference is good only while the task is
    // alive.
    const auto& shake = *(const BShake*)engb_screen_fx.shake_task->data;
    EXPECT_EQ(shake.spread, 8);
    int steps = 0;
    // The limit of 20 stops the test from hanging should the task fail to end itself.
    for (int f = 0; f < 20 && engb_screen_fx.shake_task; f++) {
        gutil_task_run(0, 128);
        // Counted before the check for the end, so the step on which the task frees itself is
        // included and the total comes to 10.
        steps++;
        if (!engb_screen_fx.shake_task) break;
        const int32_t d = engb_screen_fx.border_x;
        EXPECT_TRUE(d > -8 && d < 8) << d;
        if (steps % 2 == 1) {
            EXPECT_LE(d, 0) << "the odd frames' offsets are zero or negative";
        }
        // The widgets, the objects and the layers have to move by the same amount as the border,
        // or parts of the screen would drift apart during the shake.
        EXPECT_EQ(engb_widget_table.offset_x, d);
        EXPECT_EQ(engb_object_store.offset_x, d);
        EXPECT_EQ(engb_layer_set.offset_x, d);
        EXPECT_EQ(engb_screen_fx.spread_x, 8);
        // This shake was started with direction 0 and moves x alone.
        EXPECT_EQ(engb_screen_fx.border_y, 0);
    }
    EXPECT_EQ(steps, 10);
    EXPECT_EQ(engb_screen_fx.border_x, 0);
    EXPECT_EQ(engb_widget_table.offset_x, 0);
    EXPECT_EQ(engb_object_store.offset_x, 0);
    EXPECT_EQ(engb_layer_set.offset_x, 0);
    // A stop frees a running shake.
    engb_shake_start(1, 3, 100, 1);
    // The slot is remembered first because the stop clears the pointer in engb_screen_fx. A
    // function of 0 then shows that the slot itself is free again.
    TaskSlot* t = engb_screen_fx.shake_task;
    ASSERT_NE(t, nullptr);
    engb_shake_stop();
    EXPECT_EQ(engb_screen_fx.shake_task, nullptr);
    EXPECT_EQ(t->function, 0u);
}

// ---------------------------------------------------------------------------------------------
// Draw builders

TEST_F(engb_drawing, numbers_are_digit_sprites_ending_at_x_when_right_aligned) {
    const int32_t c[4] = {10, 20, 30, 40};
    struct Case {
        // Digits advance 11 units and the last one ends its step at x = 100. So 1000 starts at 100
        // - 4 x 11 = 56. A digit's cell begins at 9 times its value, and the minus sign is the
        // cell after 9, at 90. Zero still draws one digit.
        int32_t value;
        std::vector<int32_t> xs;   // minus first when negative
        std::vector<int32_t> lefts;
    } cases[] = {{-5, {78, 89}, {90, 45}}, {0, {89}, {0}}, {1000, {56, 67, 78, 89}, {9, 0, 0, 0}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        g_sprites.clear();
        engb_number_draw_right(100, 7, 300, c, k.value);
        ASSERT_EQ(g_sprites.size(), k.xs.size());
        for (size_t i = 0; i < k.xs.size(); i++) {
            const SpriteCommand& s = g_sprites[i];
            EXPECT_EQ(s.x, k.xs[i]);
            EXPECT_EQ(s.l, k.lefts[i]) << "the digit's cell of texture 0";
            EXPECT_EQ(std::vector<int32_t>({s.y, s.z, s.w, s.h, s.pass}), std::vector<int32_t>({7, 300, 9, 11, 2}));
            EXPECT_EQ(std::vector<int32_t>(s.colour0, s.colour0 + 4), std::vector<int32_t>(c, c + 4));
            EXPECT_EQ(s.texture, engb_ui_textures[0].obj);
        }
    }
    // Style 1 at 200 %: texture 1's digits, 24 x 30 advancing 28.
    g_sprites.clear();
    // 42 takes two steps of 28, so it starts at 100 - 56 = 44. Cells are 12 wide in this texture:
    // the 4 begins at 48 and is drawn 24 wide at 200 %.
    engb_number_draw_scaled(100, 0, 0, 1, c, 200, 42);
    ASSERT_EQ(g_sprites.size(), 2u);
    EXPECT_EQ(std::vector<int32_t>({g_sprites[0].x, g_sprites[1].x, g_sprites[0].w, g_sprites[0].h, g_sprites[0].l}),
              std::vector<int32_t>({44, 72, 24, 30, 48}));
}

// Independent checks of small builders. They share the sprite list, so it is emptied before each
// group that counts sprites.
TEST_F(engb_drawing, builders_give_size_steps_bounces_strips_bars_and_the_rectangle_queue) {
    struct Step {
        // Steps up add 20 % each and steps down take 10 %. From -10 on the result stays at 0,
        // where the unsigned return type would otherwise wrap to a huge size.
        int32_t step;
        uint16_t percent;
    } steps[] = {{0, 100}, {1, 120}, {2, 140}, {-1, 90}, {-3, 70}, {-4, 60}, {-10, 0}, {-11, 0}};
    for (const Step& s : steps) EXPECT_EQ(engb_text_size_percent(s.step), s.percent) << s.step;

    struct Bounce {
        // A step above 127 is a negative one: 246 is -10. 250 + 10 passes 255, wraps to 4 and is
        // set to 128 with the step reversed. 130 - 10 = 120 falls below 128 and is set to 128
        // likewise. Reaching 255 exactly reverses the step and keeps the value.
        uint8_t value, step, value_after, step_after;
    } bounces[] = {{250, 10, 128, 246}, {250, 5, 255, 251}, {200, 10, 210, 10}, {130, 246, 128, 10}};
    for (const Bounce& b : bounces) {
        uint8_t v = b.value, s = b.step;
        engb_bounce_byte(&v, &s);
        EXPECT_EQ(std::vector<int>({v, s}), std::vector<int>({b.value_after, b.step_after})) << (int)b.value;
    }

    // The strip swings between its colours: at counter 60 it shows its target, then again.
    engb_pulse_strip_draw(0, 0, 0, 100);   // its first values from the game's data
    // Written after the first draw, since that call fills these tables itself and would replace
    // the test's numbers.
    engb_pulse_counter = 60;
    // Every fourth value is an alpha. The alpha targets get 128 and the colour targets 200, so the
    // two can be told apart below.
    for (int i = 0; i < 16; i++) engb_pulse_from[i] = 0, engb_pulse_to[i] = i % 4 == 3 ? 128 : 200;
    g_sprites.clear();
    engb_pulse_strip_draw(1, 2, 3, 50);
    engb_pulse_strip_draw(1, 2, 3, 50);
    ASSERT_EQ(g_sprites.size(), 2u);
    EXPECT_EQ(std::vector<int32_t>({g_sprites[0].w, g_sprites[0].h, g_sprites[0].t, g_sprites[0].b}),
              std::vector<int32_t>({96, 16, 96, 128}));
    EXPECT_EQ(g_sprites[0].colour0[0], 200);
    // The first draw ends the swing, and its target becomes the next starting point. The second
    // draw therefore still shows 200, with alpha 128.
    EXPECT_EQ(g_sprites[1].colour0[0], 200);
    EXPECT_EQ(g_sprites[1].colour0[3], 128);
    EXPECT_EQ(engb_pulse_to[3], 255) << "the alpha target swings to 255";

    struct Bar {
        // The knob's top is 3 units inside the track and its travel is 100 - 29 = 71. A range of 0
        // keeps it at the top with no division by zero. Position 1 of 2 moves it 71 / 2, cut to
        // 35.
        int32_t position, range, knob_y;
    } bars[] = {{5, 0, 13}, {4, 4, 10 + 3 + 100 - 29}, {1, 2, 13 + 35}};
    for (const Bar& b : bars) {
        g_sprites.clear();
        engb_scrollbar_draw(20, 10, 500, 100, 1, b.position, b.range);
        ASSERT_EQ(g_sprites.size(), 2u);
        EXPECT_EQ(std::vector<int32_t>({g_sprites[0].x, g_sprites[0].y, g_sprites[0].w, g_sprites[0].h}),
                  std::vector<int32_t>({20, 10, 18, 100}));
        EXPECT_EQ(std::vector<int32_t>({g_sprites[1].x, g_sprites[1].y, g_sprites[1].z, g_sprites[1].w, g_sprites[1].h}),
                  std::vector<int32_t>({23, b.knob_y, 510, 12, 24}));
    }

    // A knob as long as the share in view, 3 units inside its track at both ends as at its sides.
    // The track drawn at the horizontal scale (4 px a unit) stands 400 px tall, 101 units on the
    // vertical scale (3.97 px a unit) on which the knob is drawn: 95 units of room. The knob's ends
    // stand 3 units tall, reading the knob picture's first and last 3 (210, 0)-(222, 24); its
    // middle reaches a unit under each.
    struct ViewBar {
        // The knob takes shown / (range + shown) of the 95 units: 4 of 8 gives 47, 12 of 16 gives
        // 71. The rest is its travel, so position 2 of 4 moves it 24 x 2 / 4 = 12, to y 25.
        // Position 9 is held to the range of 4. With range 0 it fills the room.
        int32_t position, range, shown, knob_y, knob_h;
    } views[] = {{0, 4, 4, 13, 47}, {4, 4, 4, 61, 47}, {2, 4, 12, 25, 71}, {9, 4, 12, 37, 71}, {3, 0, 5, 13, 95}};
    for (const ViewBar& b : views) {
        g_sprites.clear();
        engb_scrollbar_draw_view(20, 10, 500, 100, 1, b.position, b.range, b.shown);
        ASSERT_EQ(g_sprites.size(), 4u);
        EXPECT_EQ(std::vector<int32_t>({g_sprites[0].x, g_sprites[0].y, g_sprites[0].w, g_sprites[0].h}),
                  std::vector<int32_t>({20, 10, 18, 100}));
        const auto at = [](const SpriteCommand& k) { return std::vector<int32_t>({k.x, k.y, k.w, k.h, k.t, k.b}); };
        // The knob's lower edge, from which the foot end is measured back.
        const int32_t foot = b.knob_y + b.knob_h;
        EXPECT_EQ(at(g_sprites[2]), std::vector<int32_t>({23, b.knob_y, 12, 3, 0, 3}))
            << b.position << " of " << b.range << ", " << b.shown << " in view: its top end";
        EXPECT_EQ(at(g_sprites[3]), std::vector<int32_t>({23, foot - 3, 12, 3, 21, 24}))
            << b.position << " of " << b.range << ", " << b.shown << " in view: its foot end";
        // The middle runs from 2 units below the top to 2 units above the foot, so it overlaps
        // each 3-unit end by one unit and no gap can show between them.
        EXPECT_EQ(at(g_sprites[1]), std::vector<int32_t>({23, b.knob_y + 2, 12, b.knob_h - 4, 2, 22}))
            << b.position << " of " << b.range << ", " << b.shown << " in view: its middle";
        EXPECT_LT(g_sprites[1].z, g_sprites[2].z) << "the ends drawn over the middle";
    }

    const int32_t c[4] = {1, 2, 3, 4};
    for (int i = 0; i < 32; i++) EXPECT_EQ(engb_part_draw_rect(0, i, 2, 3, 4, 5, c, 1), 0);
    // A full queue refuses the rectangle with -1 and leaves its count and its entries as they
    // were.
    EXPECT_EQ(engb_rect_queue_push(0, 99, 2, 3, 4, 5, c, 1), -1) << "the 33rd rectangle";
    EXPECT_EQ(engb_box_set.count, 32);
    // The last one accepted has x = 31, which tells it from the 31 before it and from the refused
    // one with x = 99.
    const BBoxListEntry& e = engb_box_set.list[31];
    EXPECT_EQ(std::vector<int32_t>({e.image, e.pass, e.w, e.h, e.x, e.y, e.z, e.colour[3]}),
              std::vector<int32_t>({0, 1, 4, 5, 31, 2, 3, 4}));
}

TEST_F(engb_drawing, the_dialog_opens_asks_and_closes_with_the_chosen_answer) {
    install_fonts();
    // The dialog works in the task's own data block, so d refers into the task and must not be
    // used after the free at the end.
    TaskSlot* t = gutil_task_create(1, 1, sizeof(BConfirmDialog), engb_confirm_dialog_task);
    auto& d = *(BConfirmDialog*)t->data;
    memset(&d, 0, sizeof d);
    // The choice starts at 1 so that both the turn to 0 and the cancel's 0 are visible changes.
    d.cx = 240, d.cy = 136, d.z = 29000, d.width = 200, d.choice = 1;
    // Texts hold two bytes a character, and a plain letter is followed by a space. This one ends
    // without that last space.
    strcpy(d.text1, "S a v e ?");
    // Presses are set through the logical masks, so the test does not depend on which physical
    // button has the role. They stay set until the next call, hence the empty press after each
    // use.
    auto press = [](std::initializer_list<int> buttons) {
        gsys_pad_records[0].pressed = gsys_pad_records[0].repeat = 0;
        for (int b : buttons) gsys_pad_records[0].pressed |= gutil_pad_data().logical_masks[b];
    };
    press({});
    int frames = 0;
    while (d.state < 2 && frames < 100) gutil_task_run(0, 128), frames++;
    EXPECT_EQ(frames, 25) << "15 frames widening, 10 opening";
    // The opening frames queue boxes too. Emptying the queue leaves the box of one fully open
    // frame to look at.
    engb_box_set.count = 0;
    gutil_task_run(0, 128);
    ASSERT_EQ(engb_box_set.count, 1);
    // The box is 24 wider than the dialog's width of 200 and is centred on cx: 240 - 224 / 2 =
    // 128.
    EXPECT_EQ(std::vector<int32_t>({engb_box_set.list[0].x, engb_box_set.list[0].y, engb_box_set.list[0].w,
                                    engb_box_set.list[0].h}),
              std::vector<int32_t>({128, 99, 224, 78}));
    // Left and confirm in one frame: the choice turns, then is taken.
    press({15, 5});
    gutil_task_run(0, 128);
    EXPECT_EQ(d.state, 3);
    EXPECT_EQ(d.choice, 0);
    press({});
    frames = 0;
    while (!d.finished && frames < 100) gutil_task_run(0, 128), frames++;
    // Closing takes as long as opening. The limit of 100 in the loop stops a dialog that would not
    // finish.
    EXPECT_EQ(frames, 25);
    EXPECT_EQ(d.state, 5);

    // Cancel answers no whatever was chosen.
    memset(&d, 0, sizeof d);
    // Starting in state 2 skips the opening, so that the next frame already reads the buttons.
    d.state = 2, d.choice = 1, d.width = 100;
    press({6});
    gutil_task_run(0, 128);
    EXPECT_EQ(d.state, 3);
    EXPECT_EQ(d.choice, 0);
    press({});
    gutil_task_free(t);
}

// ---------------------------------------------------------------------------------------------
// Interpolation and sorting

TEST_F(engb_drawing, interpolations_step_over_their_frame_count) {
    struct Int {
        // 100 to 0 at 1 of 3 gives 66, because 66.67 is cut as a whole; subtracting a cut 33 would
        // give 67. A total of 0 gives the target, a step past the total runs on beyond it (4 of 2
        // gives 30), and the last case keeps INT32_MIN through a total of -1.
        int32_t a, b, t, total, want;
    } ints[] = {{0, 100, 1, 3, 33},  {100, 0, 1, 3, 66},           {0, -100, 1, 3, -33},
                {10, 20, 5, 0, 20},  {10, 20, 4, 2, 30},           {INT32_MIN, 0, 0, -1, INT32_MIN}};
    for (const Int& i : ints) EXPECT_EQ(engb_int_lerp(i.a, i.b, i.t, i.total), i.want) << i.a << " " << i.t;
    const uint8_t from[4] = {0, 0, 0, 0}, to[4] = {255, 255, 255, 255};
    uint8_t out[4];
    // 127.5 is cut to 127 on each channel, alpha included.
    engb_colour_lerp(out, from, to, 1, 2);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>({127, 127, 127, 127}));
    // Here the step and the total come first and the two ends last, the reverse of engb_int_lerp.
    // A total of 0 gives the target, and 1 of 4 towards 8 is 2.
    EXPECT_EQ(engb_float_lerp(0, 0, 1.5f, 2.5f), 2.5f);
    EXPECT_EQ(engb_float_lerp(1, 4, 0.0f, 8.0f), 2.0f);
    const uint8_t bytes[2] = {0x34, 0x12};
    // The low byte comes first, so 0x34, 0x12 reads as 0x1234.
    EXPECT_EQ(engb_read_u16le(bytes), 0x1234);
}

TEST_F(engb_drawing, the_depth_sort_orders_like_the_standard_sort_and_carries_the_items) {
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int n : {1, 2, 3, 17, 200}) {
        std::vector<EngbSortPair> pairs(n);
        std::vector<int32_t> keys(n);
        for (int i = 0; i < n; i++) {
            // Nine possible values make many duplicates, and every third key is moved down by 2^30
            // to mix in large negative ones.
            keys[i] = (int32_t)(rng() % 9) - 4 + (i % 3 == 0 ? INT32_MIN / 2 : 0);
            // The item points at the key's place in keys. That vector is already at its full size,
            // so the addresses stay valid.
            pairs[i] = {keys[i], &keys[i]};
        }
        // The upper bound is inclusive. A single element is sorted with the range 0 to 0.
        engb_sort_by_key(pairs.data(), 0, n - 1);
        // Sorts a copy, because the items still point into keys and would see moved values. Equal
        // keys may come out in either order; the check below does not depend on it.
        std::vector<int32_t> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(pairs[i].key, sorted[i]) << n << " " << i;
            EXPECT_EQ(*(const int32_t*)pairs[i].item, pairs[i].key) << "each item moves with its key";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Text

TEST_F(engb_drawing, the_text_queue_takes_300_texts_a_frame_at_the_text_scale) {
    // The header holds position, depth, packed colour and a control word. The first argument of
    // engb_control is the size in percent.
    const BTextHeader h = {1, 2, 3, 0xFF00FF00u, engb_control(150, 5, 1, 1, 2)};
    for (int i = 0; i < 300; i++) EXPECT_EQ(engb_text_queue_push("A ", &h), 1) << i;
    // A full queue returns 0 and leaves the count at 300.
    EXPECT_EQ(engb_text_queue_push("A ", &h), 0) << "the 301st text";
    EXPECT_EQ(engb_draw_state.text_count, 300);
    const BTextCommand& c = engb_draw_state.texts[0];
    EXPECT_EQ(c.control, engb_control(150, 5, 1, 1, 2));
    engb_text_frame_begin();
    engb_text_scale = 50;
    std::string long_text(70, 'x');
    engb_text_queue_push(long_text.c_str(), &h);
    // The low 16 bits of the control word hold the size. The text scale is applied as the text is
    // queued: 150 x 50 / 100 = 75.
    EXPECT_EQ(engb_draw_state.texts[0].control & 0xFFFF, 75u);
    // The explicit length is needed because a cut text fills its 64 bytes with no terminator among
    // them. The zero stands in the tail that follows.
    EXPECT_EQ(std::string(engb_draw_state.texts[0].text, 64), std::string(64, 'x')) << "cut to 64 bytes";
    EXPECT_EQ(engb_draw_state.texts[0].tail[0], 0);
    // Texts go through the builders with their own font, layer and colour.
    engb_text_frame_begin();
    engb_text_scale = 100;
    // The red value of 0x101 shows that a channel is cut to its low byte before packing. Without
    // that its upper bit would spill into green.
    const int32_t colour[4] = {0x101, 2, 3, 4};
    engb_text_draw(5, 6, 7, "A ", 3, 1, colour, 1);
    static const uint32_t kWord = 0x11223344u;
    engb_text_command_queue(5, 6, 7, "A ", 19, -1, 3, &kWord);
    engb_text_draw_plain(5, 6, 7, "A ", 2, 55, 2);
    ASSERT_EQ(engb_draw_state.text_count, 3);
    EXPECT_EQ(engb_draw_state.texts[0].control, engb_control(120, 3, 1, 1, 1));
    EXPECT_EQ(engb_draw_state.texts[0].colour, 0x04030201u);
    EXPECT_EQ(engb_draw_state.texts[1].control, engb_control(90, 3, 1, 0, 1)) << "font 0 and layer 1 always";
    EXPECT_EQ(engb_draw_state.texts[1].colour, kWord);
    EXPECT_EQ(engb_draw_state.texts[2].control, engb_control(55, 2, 0, 0, 2));
    EXPECT_EQ(engb_draw_state.texts[2].colour, 0xFFFFFFFFu);
}

// Character codes here keep the lead byte in the low half, so 0x4081 means lead 0x81 with trail
// 0x40. The index finds a glyph's place, and the width comes from its block's advance.
TEST_F(engb_drawing, glyph_metrics_follow_the_blocks_the_specials_and_the_spacing_table) {
    install_fonts();
    struct Index {
        uint8_t lead, trail;
        // A lead byte has 192 places, counted from trail 0x40, after 95 single-byte characters.
        // Lead 0xE0 follows 0x9F directly, so it starts at 31 x 192 + 95 = 6047. For 0x41 the
        // trail is ignored and the index is 0x41 - 0x20 = 33.
        int32_t index;
    } indexes[] = {{0x81, 0x40, 95}, {0xE0, 0x40, 6047}, {0x41, 0x42, 33}, {0x9F, 0xFC, 30 * 192 + 188 + 95},
                   {0x20, 0x00, 0}};
    for (const Index& i : indexes)
        EXPECT_EQ(engb_glyph_index((uint16_t)(i.lead | i.trail << 8)), i.index) << std::hex << (int)i.lead;
    struct Width {
        // The ordinary codes stand on both sides of the block borders: 0x889E is still in block 0
        // and 0x889F is in block 1, 0x9872 is in block 1 and 0x9873 in block 2. Their width is the
        // block's advance times the size in percent.
        uint16_t code, size;
        int32_t width;
    } widths[] = {
        {0x4081, 300, 25}, {0x0020, 50, 12}, {0x6E87, 200, 12}, {0x6A87, 200, 50},   // the four specials
        {0x9E88, 100, 20}, {0x9F88, 100, 30}, {0x7298, 100, 30}, {0x7398, 100, 40}, {0x40E0, 100, 40},
        {0x4241, 150, 30}, {0x4090, 50, 15},
    };
    for (const Width& w : widths) EXPECT_EQ(engb_char_width(w.code, w.size, 0), w.width) << std::hex << w.code;
    EXPECT_EQ(engb_char_trim_left(0x2041, 150, 0), -4) << "-4.5 cut toward zero";
    EXPECT_EQ(engb_char_trim_right(0x2041, 100, 0), 10);
    EXPECT_EQ(engb_char_trim_left(0x2042, 100, 0), 5);
    EXPECT_EQ(engb_char_trim_left(0x4081, 100, 0), 0) << "specials have none";
    EXPECT_EQ(engb_char_trim_left(0x2060, 100, 0), 0) << "past the table's count";
    // Width: advance less both trims, 32 units at most.
    EXPECT_EQ(engb_text_width("A B ", 100, 0), (20 + 3 - 10) + (20 - 5));
    const std::string seventy(70, 'C');
    // 70 bytes are 35 characters, of which 32 are measured. C has no trims, so each counts its
    // full advance of 20.
    EXPECT_EQ(engb_text_width(seventy.c_str(), 100, 0), 32 * 20);
    // An odd length ends with its last character: the bytes past the terminator are not read.
    static const char kOdd[8] = {'A', ' ', 'B', 0, 'C', 'C', 0, 0};
    EXPECT_EQ(engb_text_width(kOdd, 100, 0), (20 + 3 - 10) + (20 - 5));
    // Advance and trims are scaled and cut one by one: -3 x 1.2 = -3.6 becomes -3. That gives 15
    // for A and 18 for B.
    EXPECT_EQ(engb_part_text_width("A B ", 1, 0), (24 + 3 - 12) + (24 - 6)) << "step 1 is 120 %";
}

// Covers the way from a text to the screen: layout turns it into queued glyphs and culls them, and
// the draw gives them colour, position and size.
TEST_F(engb_drawing, texts_are_laid_out_culled_and_drawn_glyph_by_glyph) {
    install_fonts();
    const auto layout = [](int32_t x, int32_t y, const char* t, uint8_t fixed) {
        const BTextLayout l = {x, y, 9000, t, 100, 100, 0, 1, fixed, 0x80FF2010u};
        engb_text_layout(&engb_draw_state, &l);
    };
    struct Cull {
        // Kept positions run from -64 to 512 across and from -64 down to 304, ends included. Trims
        // count: at x 506 A lands on 509 and B on 514, so one is left. At x -68 A lands on -65 and
        // is dropped, while B at -60 stays.
        int32_t x, y;
        int glyphs;
    } culls[] = {{544, 0, 0}, {545, 0, 0}, {500, 0, 2}, {506, 0, 1}, {0, 318, 0},
                 {0, 319, 0}, {0, -64, 2}, {0, -65, 0}, {-67, 0, 2}, {-68, 0, 1}};
    for (const Cull& c : culls) {
        engb_glyph_queue_clear();
        layout(c.x, c.y, "A B ", 0);
        EXPECT_EQ(engb_draw_state.glyph_count, c.glyphs) << c.x << ", " << c.y;
    }
    engb_glyph_queue_clear();
    layout(10, 20, "A B ", 0);
    ASSERT_EQ(engb_draw_state.glyph_count, 2);
    EXPECT_EQ(engb_draw_state.glyphs[0].x, 13) << "moved left by its left trim of -3";
    // A moves the pen on by 20 + 3 - 10 = 13 to 23, and B's left trim of 5 then puts it at 18.
    EXPECT_EQ(engb_draw_state.glyphs[1].x, 13 + 20 - 10 - 5);
    engb_glyph_queue_clear();
    layout(10, 20, "A B ", 1);
    EXPECT_EQ(engb_draw_state.glyphs[1].x, 30) << "fixed pitch: no trims";
    // Pushed straight into the queue, past the layout, to pin the right and lower limits: one
    // glyph exactly on both and two that are a single unit over.
    const BGlyph edge[3] = {{512, 304, 0, 0x2041, 100, 100, 0, 0, 0, 0, 0, 0},
                            {513, 0, 0, 0x2041, 100, 100, 0, 0, 0, 0, 0, 0},
                            {0, 305, 0, 0x2041, 100, 100, 0, 0, 0, 0, 0, 0}};
    engb_glyph_queue_clear();
    for (const BGlyph& g : edge) engb_glyph_queue_push(&engb_draw_state, &g);
    EXPECT_EQ(engb_draw_state.glyph_count, 1);

    // One glyph drawn: the palette's shade by each channel's top nibble, scaled position and size.
    engb_glyph_queue_clear();
    layout(10, 20, "A ", 0);
    engb_glyph_queue_draw_all(&engb_draw_state);
    ASSERT_EQ(g_glyphs.size(), 1u);
    const Glyph& g = g_glyphs[0];
    EXPECT_EQ(g.text, "A ");
    EXPECT_EQ(g.font, 0);
    EXPECT_EQ(g.z, 9000);
    // The trimmed layout position is what gets scaled: x 10 became 13 before the factor of 4 was
    // applied.
    EXPECT_EQ(g.x, 52) << "13 x 4";
    EXPECT_EQ(g.y, 31) << "(20 + 20 - 32) x 3.97";
    EXPECT_EQ(g.size, 128.0f);
    // The text colour 0x80FF2010 has blue 0xFF, green 0x20 and red 0x10, whose top nibbles pick
    // shades 15, 2 and 1. The palette turns them into 242, 33 and 16. Alpha comes from the text,
    // not from the palette's zero byte.
    EXPECT_EQ(g.colour, 0x80U << 24 | (16 * 15 + 2) << 16 | (16 * 2 + 1) << 8 | (16 * 1 + 0)) << std::hex << g.colour;

    // Flushes: layer 1's flush draws layer 0's glyphs again; layer 2 is never drawn.
    engb_glyph_queue_clear();
    g_glyphs.clear();
    const int32_t white[4] = {255, 255, 255, 255};
    // Three texts on layers 0, 1 and 2, in that order. engb_text_draw takes no layer and puts its
    // text on layer 1.
    engb_text_draw_plain(0, 0, 1, "A ", 0, 100, 0);
    engb_text_draw(0, 40, 1, "B ", 0, 0, white, 0);
    engb_text_draw_plain(0, 80, 1, "A ", 0, 100, 2);
    engb_text_flush_layer(0);
    engb_text_flush_layer(1);
    // One glyph from the first flush and two from the second, since flushing leaves the glyph
    // queue filled. Clearing the queue between two flushes is what prevents the repeat.
    EXPECT_EQ(g_glyphs.size(), 3u);
    engb_glyph_queue_clear();
    EXPECT_EQ(engb_draw_state.glyph_count, 0);
    EXPECT_EQ(engb_draw_state.text_count, 3) << "queued texts stay until the next frame";
}

// Each case swaps one valid file of a font for a broken one, then checks the message, the empty
// place it leaves and that the remaining files still work.
TEST_F(engb_drawing, broken_glyph_blocks_and_spacing_tables_are_refused) {
    // Takes the block by value and returns the changed copy, so calls can be nested to overwrite
    // both sizes.
    auto with = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
        memcpy(b.data() + at, &v, 2);
        return b;
    };
    // Claims 40 entries but carries the two bytes of a single one.
    std::vector<uint8_t> spacing_short = {40, 0, 1, 2};
    struct Case {
        const char* name;
        int slot;   // 1..3 glyph block 0..2, 4 spacing
        int font;
        // The sizes 100 x 100 ask for a table of 20000 bytes and 4 x 4 for 32, both in an 18-byte
        // block. The palette case has its whole 32-byte table, which is still too small for font
        // 0's palette.
        std::vector<uint8_t> bytes;
        const char* log;
    } cases[] = {
        {"short header", 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}, "shorter than its header"},
        {"table past the block", 2, 0, with(with(glyph_block(20), 10, 100), 12, 100), "holds less than its table"},
        {"table past the block b", 3, 1, with(with(glyph_block(20), 10, 4), 12, 4), "holds less than its table"},
        {"no palette", 1, 0, glyph_block(20, 4, 4), "no whole text palette"},
        {"spacing count past the table", 4, 0, spacing_short, "spacing table holds fewer"},
        {"spacing without its count", 4, 1, {7}, "spacing table holds fewer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A complete valid set. The advances 10, 11 and 12 show which block a width came from: the
        // code measured below belongs to block 2, so it gives 12 unless that block was refused.
        EngbBlock files[5] = {{nullptr, 0}, heap(glyph_block(10, 16, 32)), heap(glyph_block(11)), heap(glyph_block(12)),
                              heap({1, 0, 0, 0})};
        // The valid file has to be freed before its pointer is overwritten, or its memory would be
        // lost.
        gmem_free(files[c.slot].data);
        files[c.slot] = heap(c.bytes);
        // Capturing covers the install alone, so the log holds nothing but its messages.
        testing::internal::CaptureStderr();
        engb_font_install(c.font, files);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("engb: a"), std::string::npos) << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // Files 1 to 3 map to blocks 0 to 2, hence the minus one. A refused block is stored as
        // null rather than half usable.
        if (c.slot < 4) EXPECT_EQ(engb_draw_state.blocks[c.font][c.slot - 1].data, nullptr);
        else EXPECT_EQ(engb_draw_state.spacing[c.font], nullptr);
        // The font's other files are kept and measured by.
        EXPECT_EQ(engb_char_width(0x41E0, 100, c.font), c.slot == 3 ? 0 : 12);
        // Released in each round, so that the next case installs into empty fonts.
        engb_font_release_all();
    }
}

// ---------------------------------------------------------------------------------------------
// Display state and the parts' routines

TEST_F(engb_drawing, the_display_state_scales_the_virtual_screen_and_keeps_the_setting_pair) {
    // Set to values the setup must replace, or the check could pass on what SetUp left behind.
    engb_screen_scale_x = engb_screen_scale_y = 1.0f;
    engb_part_display_setup(1);
    EXPECT_EQ((int32_t)(1920.0f / engb_screen_scale_x), 480);
    // The cast cuts, so the factor must not lie above 1080 / 272, or the quotient could drop to
    // 271. The nearest float lies just below it.
    EXPECT_EQ((int32_t)(1080.0f / engb_screen_scale_y), 272);
    int32_t a = 0, b = 0;
    engb_part_apply_setting_pair(7, -3);
    engb_part_read_setting_pair(&a, &b);
    EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({7, -3}));
}

TEST_F(engb_drawing, part_routines_draw_icons_markers_spaced_text_and_cell_lines) {
    install_fonts();
    const int32_t c[4] = {1, 2, 3, 4};
    // At size step 1 (120 %): 16 units high, 19 drawn; R and L (4 and 6), drawn 2 units higher,
    // are cut 2 units taller from above their cells, 18 high, 21 drawn, so that their discs stand
    // where the others' do (from 48).
    struct Icon {
        // The heights are cut after scaling: 16 x 1.2 = 19.2 gives 19 and 18 x 1.2 = 21.6 gives
        // 21. The taller source starts 2 units higher, at 148 instead of 150.
        int32_t style, y, h, top;
    } icons[] = {{0, 48, 19, 150}, {4, 46, 21, 148}, {6, 46, 21, 148}, {7, 48, 19, 150}};
    for (const Icon& i : icons) {
        g_sprites.clear();
        engb_part_draw_icon(i.style, 10, 50, 300, 1, c);
        ASSERT_EQ(g_sprites.size(), 1u);
        EXPECT_EQ(std::vector<int32_t>({g_sprites[0].y, g_sprites[0].w, g_sprites[0].h, g_sprites[0].pass}),
                  std::vector<int32_t>({i.y, 19, i.h, 2}))
            << i.style;
        EXPECT_EQ(g_sprites[0].l, 128 + 16 * i.style) << "the first row of icon styles, from (128, 150)";
        EXPECT_EQ(g_sprites[0].t, i.top) << i.style;
    }
    g_sprites.clear();
    engb_part_draw_icon(99, 0, 0, 0, 0, c);
    EXPECT_TRUE(g_sprites.empty()) << "a style past the table";

    engb_part_draw_marker_b(100, 50, 0, 100, c);
    engb_part_draw_marker_d(100, 50, 0, 100, c);
    ASSERT_EQ(g_sprites.size(), 2u);
    // The first marker is centred on the given point: 100 - 24 / 2 = 88 and 50 - 12 = 38. The
    // second starts a full 24 units before it and goes to another pass.
    EXPECT_EQ(std::vector<int32_t>({g_sprites[0].x, g_sprites[0].y, g_sprites[0].w, g_sprites[0].pass}),
              std::vector<int32_t>({88, 38, 24, 2}));
    EXPECT_EQ(std::vector<int32_t>({g_sprites[1].x, g_sprites[1].y, g_sprites[1].w, g_sprites[1].pass}),
              std::vector<int32_t>({76, 26, 24, 1}));

    // Pitch 20: each character centred in its cell (cell width 12 at step -4 on advance 20).
    static const uint32_t kWord = 0xFFFFFFFFu;
    engb_part_draw_spaced_text(100, 0, 0, "A B ", 0, 20, &kWord);
    ASSERT_EQ(engb_draw_state.text_count, 2);
    EXPECT_EQ(engb_draw_state.texts[0].x, 100 + 10 - 6);
    EXPECT_EQ(engb_draw_state.texts[1].x, 120 + 10 - 6);
    // Step -4 is 60 %, the size from which the centring width of 12 was taken.
    EXPECT_EQ(engb_draw_state.texts[0].control, engb_control(60, 0, 1, 0, 1));
    engb_text_frame_begin();
    engb_part_draw_spaced_text(100, 0, 0, "A B ", 0, 0, &kWord);
    EXPECT_EQ(engb_draw_state.text_count, 1) << "no pitch: one text";

    engb_text_frame_begin();
    g_sprites.clear();
    // Two letters with two special cells between them, then a newline and one more letter that
    // must not be drawn.
    const uint16_t cells[] = {0x2041, 0x0302, 0x0104, 0x2042, 10, 0x2041};
    engb_part_draw_cell_line(cells, 6, 50, 7, 8, 0, 0);
    ASSERT_EQ(engb_draw_state.text_count, 2) << "the spacing mark is skipped; the newline ends the line";
    ASSERT_EQ(g_sprites.size(), 1u);
    EXPECT_EQ(engb_draw_state.texts[0].x, 53) << "left trim -3";
    EXPECT_EQ(g_sprites[0].x, 53 + 20 - 10);
    // The icon advances 16 units from x 63, and B's left trim of 5 pulls it back to 74.
    EXPECT_EQ(engb_draw_state.texts[1].x, 63 + 16 - 5);
    engb_text_frame_begin();
    // A count of 0 reads no cell even though the array has some. In the next call a zero cell ends
    // the line before the A behind it.
    engb_part_draw_cell_line(cells, 0, 50, 7, 8, 0, 0);
    const uint16_t nothing[] = {0, 0x2041};
    engb_part_draw_cell_line(nothing, 2, 50, 7, 8, 0, 0);
    EXPECT_EQ(engb_draw_state.text_count, 0);
}

// The busy ring a load shows on its black screen reads as a ring that turns: 16 dots of marker D's
// disc on a circle 10 units round its centre (at 100 %), the brightest stepping on as frames pass.
TEST_F(engb_drawing, the_busy_ring_is_sixteen_dots_round_its_centre_that_turn) {
    const EngbRect disc = p1_data().markers[2];
    // Index of the dot with the highest alpha, the first one when several are equal. It needs a
    // list that is not empty, which the size check ensures.
    const auto brightest = [] {
        size_t best = 0;
        for (size_t i = 1; i < g_sprites.size(); i++)
            if (g_sprites[i].colour0[3] > g_sprites[best].colour0[3]) best = i;
        return best;
    };
    g_sprites.clear();
    engb_draw_ring(280, 232, 200, 100);
    ASSERT_EQ(g_sprites.size(), 16u) << "one sprite a dot";
    double sx = 0, sy = 0;
    for (size_t i = 0; i < g_sprites.size(); i++) {
        const SpriteCommand& d = g_sprites[i];
        EXPECT_EQ(std::vector<int32_t>({d.l, d.t, d.r, d.b}),
                  std::vector<int32_t>({disc.left, disc.top, disc.right, disc.bottom}))
            << "dot " << i << " is cut from the disc";
        EXPECT_EQ(d.w, d.h) << i;
        EXPECT_LE(d.w, 6) << i;
        // The dot's own centre relative to the ring's. The halves are kept in floating point,
        // because a dot's width may be odd.
        const double cx = d.x + d.w / 2.0 - 280, cy = d.y + d.h / 2.0 - 232;
        // The tolerance of 1.5 leaves room for positions and sizes cut to whole units.
        EXPECT_NEAR(std::hypot(cx, cy), 10, 1.5) << "dot " << i << " on the circle";
        sx += cx, sy += cy;
    }
    // Dots spread evenly round a circle cancel out, so their mean lies near the centre. Dots
    // bunched on one side would still pass the distance check but fail here.
    EXPECT_NEAR(sx / 16, 0, 0.5);
    EXPECT_NEAR(sy / 16, 0, 0.5);
    const size_t first = brightest();
    for (int f = 0; f < 8; f++) {
        g_sprites.clear();
        // Nothing but the draw is called between the two looks, so drawing is what turns the ring.
        // The list is emptied before each draw to keep one ring's dots in it.
        engb_draw_ring(280, 232, 200, 100);
    }
    EXPECT_NE(brightest(), first) << "the ring turns";
}

// ---------------------------------------------------------------------------------------------
// The layers' drawing passes

// The slots drawn, told apart by their x (slot i at 10 i layout units, 40 i pixels).
std::vector<int32_t> layers_drawn() {
    // Also empties g_draws, so a second call after the same pass returns an empty list.
    std::vector<int32_t> slots;
    for (const Draw& d : g_draws)
        if (d.kind == "sprite") slots.push_back((int32_t)d.v[2] / 40);
    g_draws.clear();
    return slots;
}

// Slots in pass 0 are 0, 1, 4, 5 and 8, but slot 4 has no entry, which leaves four to draw, from
// the lowest depth to the highest.
TEST_F(engb_drawing, layers_are_drawn_by_depth_in_their_pass) {
    engb_layers_release();
    struct Layer {
        uint8_t pass;
        // Index of the layer's image. A value of -1 marks a slot that draws nothing.
        int8_t entry;
        int32_t z;
    } layers[10] = {{0, 0, 30}, {0, 1, 10}, {1, 2, 5}, {2, 3, 0}, {0, -1, 20},
                    {0, 4, 10}, {255, 5, 0}, {1, 6, 1}, {0, 7, -5}, {1, 8, 9}};
    for (int i = 0; i < 10; i++) {
        BLayerSlot& s = engb_layer_set.slots[i];
        s.pass = layers[i].pass, s.entry = layers[i].entry, s.z = layers[i].z;
        // x gives each slot a place that layers_drawn can turn back into its number. The alpha is
        // set to 255 so that the layer is visible.
        s.x = 10 * i, s.colour[3] = 255;
        engb_layer_set.images[i].texture = other_h;
    }
    engb_layers_draw_pass(0);
    std::vector<int32_t> drawn = layers_drawn();
    // Slots 1 and 5 share depth 10, so their order is left open and only the count and the two
    // ends are checked.
    EXPECT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn.front(), 8);
    EXPECT_EQ(drawn.back(), 0);
    engb_layers_draw_pass(1);
    EXPECT_EQ(layers_drawn(), (std::vector<int32_t>{7, 2, 9}));
    // The two switches are tried one at a time, each with the other set to draw, and both are put
    // back because they are global. The empty check below covers both passes at once.
    engb_layer_set.hidden = 1;
    engb_layers_draw_pass(0);
    engb_layer_set.hidden = 0;
    engb_layers_enabled = 0;
    engb_layers_draw_pass(0);
    engb_layers_enabled = 1;
    EXPECT_TRUE(layers_drawn().empty());
    // Nulls the pointers directly, without a release, so that the global layer set does not keep
    // the address of a texture that ends with this test.
    for (BLayerImage& e : engb_layer_set.images) e.texture.obj = nullptr;

    // The shared offset's tween: n frames reach the target on the (n + 1)-th step; none keeps it.
    BLayerSet& s = engb_layer_set;
    // A total of 0 means no tween is running, and the step must leave the offset alone.
    s.shared_x = 7, s.shared_total = 0;
    engb_layers_step();
    EXPECT_EQ(s.shared_x, 7);
    s.shared_from_x = 0, s.shared_to_x = 100, s.shared_step = 0, s.shared_total = 2;
    std::vector<int> xs;
    for (int i = 0; i < 4; i++) engb_layers_step(), xs.push_back(s.shared_x);
    // Steps 0, 1 and 2 of 2 give 0, 50 and 100. The total is then back at 0, so the fourth call
    // keeps 100.
    EXPECT_EQ(xs, (std::vector<int>{0, 50, 100, 100}));
    EXPECT_EQ(s.shared_total, 0);
}

}  // namespace

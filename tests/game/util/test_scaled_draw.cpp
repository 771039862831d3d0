// Scaled drawing: colour conversion, float truncation, the scaled rectangle and sprite as the
// sprite routines receive them, and the game's integer interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/gfx_object.h"
#include "game/util/gutil_data.h"
#include "game/util/scaled_draw.h"

namespace {

// One recorded rectangle or sprite call. Rectangles fill only the first five values, and aggregate
// initialisation leaves the other four at zero.
struct Call {
    bool sprite;
    uint32_t colour;
    float v[9];   // x, y, z, w, h, then the source rectangle for sprites
};
std::vector<Call> g_calls;

// The corner colours are copied out of the callback's array, so they can be checked after the draw
// call has returned.
struct Quad {
    int32_t x, y, z, w, h, sx, sy, sw, sh;
    uint32_t colours[4];
};
std::vector<Quad> g_quads;
// Name the fourth callback reports for whatever resource it is asked about; null stands for a
// texture without a name.
const char* g_name = nullptr;

// The lambdas capture nothing, so they can serve as plain function pointers, and for that reason
// they record into file-level variables. The entries are matched to the operations by position.
const GutilSpriteOps kRecord = {
    [](const RefHandle*, uint32_t colour, uint32_t stage, uint32_t slot, float x, float y, float z, float w, float h,
       float sx, float sy, float sw, float sh) {
        EXPECT_EQ(stage, 1u);
        EXPECT_EQ(slot, 1u);
        g_calls.push_back({true, colour, {x, y, z, w, h, sx, sy, sw, sh}});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, uint32_t slot) {
        EXPECT_EQ(slot, 1u);
        g_calls.push_back({false, colour, {(float)x, (float)y, (float)z, (float)w, (float)h}});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, int32_t sx, int32_t sy, int32_t sw,
       int32_t sh, const uint32_t colours[4], uint32_t slot) {
        EXPECT_EQ(slot, 1u);
        EXPECT_NE(t->obj, nullptr);
        g_quads.push_back({x, y, z, w, h, sx, sy, sw, sh, {colours[0], colours[1], colours[2], colours[3]}});
    },
    [](const EngineResource*) -> const char* { return g_name; },
};

const GameData kGameData = {64ull << 20, 16ull << 20, 4096, {}, nullptr};

class scaled_draw : public ::testing::Test {
  protected:
    // The vertical scale of 3.97 leaves fractions that tell truncation from rounding: 10 x 3.97 =
    // 39.7 has to arrive as 39, not 40.
    void SetUp() override {
        g_calls.clear();
        g_quads.clear();
        g_name = nullptr;
        gutil_sprite_ops_set(&kRecord);
        game_data_install(&kGameData);
        // The scales are globals, so they are saved before being overwritten and TearDown puts
        // them back by index, x first.
        saved_ = {screen_scale_x, screen_scale_y};
        screen_scale_x = 4.0f;
        screen_scale_y = 3.97f;
    }
    void TearDown() override {
        gutil_sprite_ops_set(nullptr);
        game_data_install(nullptr);
        screen_scale_x = saved_[0];
        screen_scale_y = saved_[1];
    }
    std::vector<float> saved_;
};

TEST_F(scaled_draw, colours_and_truncation) {
    const int32_t c[4] = {128, 127, 0, 300};
    // Each channel is doubled and capped at 255, with red in the lowest byte and alpha in the
    // highest: 128 gives FF, 127 gives FE, 0 stays 00 and 300 is capped to FF.
    EXPECT_EQ(gutil_game_colour(c), 0xFF00FEFFu);
    struct Case {
        float in;
        int32_t want;
    };
    // Fractions drop toward zero, values beyond the int32 range stop at its ends and NaN gives 0.
    // A bare C++ cast is undefined for the last two kinds.
    const Case cases[] = {{-2.7f, -2}, {2.7f, 2}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {NAN, 0}, {-0.5f, 0}};
    for (const Case& k : cases) EXPECT_EQ(gutil_trunc_int(k.in), k.want) << k.in;
}

TEST_F(scaled_draw, rectangles) {
    const int32_t grey[4] = {64, 64, 64, 128}, clear[4] = {128, 128, 128, 0};
    gutil_draw_scaled_rect(10, 10, 7, 20, 20, clear);
    EXPECT_TRUE(g_calls.empty()) << "alpha 0 draws nothing";
    gutil_draw_scaled_rect(10, 10, 7, 20, 20, grey);
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_FALSE(g_calls[0].sprite);
    EXPECT_EQ(g_calls[0].colour, 0xFF808080u);
    // 10 x 4 = 40, 39.7 becomes 39, the depth 7 passes through unscaled, 20 x 4 = 80 and 79.4
    // becomes 79.
    const float want[5] = {40, 39, 7, 80, 79};
    for (int i = 0; i < 5; i++) EXPECT_EQ(g_calls[0].v[i], want[i]) << i;
}

TEST_F(scaled_draw, sprites_scale_the_record_in_place) {
    const int32_t white[4] = {128, 128, 128, 128};
    struct Case {
        uint32_t flags;
        float want[9];
    };
    // (10, 10) 20 x 20, source (1.5, 2.5)-(10.5, 20.5): 10 x 3.97 = 39.7, 20 x 3.97 = 79.4,
    // 2.5 x 3.97 = 9.925, 20.5 x 3.97 = 81.385.
    const Case cases[] = {{0, {40, 39, 5, 80, 79, 6, 9, 36, 72}}, {1, {40, 39, 5, 80, 80, 6, 10, 36, 72}}};
    for (const Case& k : cases) {
        g_calls.clear();
        // Built anew for each case, since the draw call overwrites its fields with scaled values.
        DrawRecord r = {{nullptr}, white, 10, 10, 5, 20, 20, 1.5f, 2.5f, 10.5f, 20.5f};
        gutil_draw_scaled_sprite(&r, k.flags);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_TRUE(g_calls[0].sprite);
        EXPECT_EQ(g_calls[0].colour, 0xFFFFFFFFu);
        for (int i = 0; i < 9; i++) EXPECT_EQ(g_calls[0].v[i], k.want[i]) << "flags " << k.flags << " value " << i;
        EXPECT_EQ(r.x, 40);
        EXPECT_EQ(r.h, (int32_t)k.want[4]);
        // The record keeps the scaled bottom edge, already cut to a whole number, while the
        // callback receives the height.
        EXPECT_EQ(r.src_bottom, k.flags ? 82.0f : 81.0f);
    }
    // Truncation happens on each pass, so the loss adds up: y goes 10, 39, 154, whereas 10 x 3.97
    // x 3.97 is about 157.6.
    DrawRecord r = {{nullptr}, white, 10, 10, 5, 20, 20, 0, 0, 1, 1};
    gutil_draw_scaled_sprite(&r, 0);
    gutil_draw_scaled_sprite(&r, 0);
    EXPECT_EQ(r.x, 160) << "a second call scales again";
    EXPECT_EQ(r.y, 154);   // trunc (39 x 3.97 = 154.83)
    const int32_t clear[4] = {128, 128, 128, 0};
    DrawRecord c = {{nullptr}, clear, 10, 10, 5, 20, 20, 0, 0, 1, 1};
    g_calls.clear();
    gutil_draw_scaled_sprite(&c, 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(c.x, 10) << "an invisible sprite leaves the record as it was";
}

TEST(scaled_draw_lerp, integer_interpolation) {
    struct Case {
        int32_t a, b, n, t, want;
    };
    // The results fit (a x (t - n) + b x n) / t, cut toward zero: 100 to 0 at 1/3 is 200 / 3 = 66,
    // where a + (b - a) x n / t would give 67. A t of 0 yields 0. In the INT32_MIN case the
    // product is 2147483648, too large for 32 bits, though the quotient fits.
    const Case cases[] = {{0, 100, 1, 3, 33},   {100, 0, 1, 3, 66},           {5, 9, 0, 0, 0},  {5, 9, 0, 4, 5},
                          {5, 9, 4, 4, 9},      {-10, 10, 1, 2, 0},           {-7, 0, 1, 2, -3}, {INT32_MIN, 0, 0, -1, INT32_MIN},
                          {3, 0, 0, -1, 3}};
    for (const Case& c : cases) EXPECT_EQ(gutil_lerp_int(c.a, c.b, c.n, c.t), c.want) << c.a << " " << c.b << " " << c.n << "/" << c.t;
}

// A texture resource of the engine's layout (its count at +160) with one reference.
struct FakeTexture {
    alignas(8) uint8_t bytes[360] = {};
    // Starting at one keeps the count above zero when the draw call releases its own copy.
    FakeTexture() { bytes[160] = 1; }
    // Hands out the pointer without raising the count.
    RefHandle handle() { return {(EngineResource*)bytes}; }
    int32_t refs() const { return bytes[160]; }
};

TEST_F(scaled_draw, corner_coloured_quads) {
    screen_scale_x = 2.0f;
    screen_scale_y = 1.5f;
    FakeTexture tex;
    // Corner k's red is the k-th of 0, 64, 127, 128; green 200 (255); blue 0; alpha 128 (255).
    const int32_t colours[16] = {0, 200, 0, 128, 64, 200, 0, 128, 127, 200, 0, 128, 128, 200, 0, 128};
    struct Case {
        uint32_t flags;
        const char* name;
        int32_t base_w, want_w, want_h;
    };
    // Flag 1 makes the height 40 x 2 = 80 instead of 40 x 1.5 = 60. One more row is added only
    // when the flag is set, the name matches and the quad is wide enough: base width 100 gets 81,
    // base width 79 stays at 80.
    const Case cases[] = {{0, nullptr, 100, 200, 60}, {1, nullptr, 100, 200, 80}, {0, "frame_tall", 100, 200, 60},
                          {1, "frame_tall", 100, 200, 81}, {1, "frame_tall", 79, 158, 80}, {1, "other", 100, 200, 80}};
    for (const Case& c : cases) {
        g_quads.clear();
        g_name = c.name;
        SpriteQuad q = {tex.handle(), colours, 10, 20, 55, c.base_w, 40, 1.5f, 2.5f, 11.5f, 12.25f};
        gutil_draw_sprite_quad(&q, c.flags);
        ASSERT_EQ(g_quads.size(), 1u);
        const Quad& d = g_quads[0];
        EXPECT_EQ(d.x, 20);
        EXPECT_EQ(d.y, 30);
        EXPECT_EQ(d.z, 55) << "depth is not scaled";
        EXPECT_EQ(d.w, c.want_w) << c.flags << " " << (c.name ? c.name : "-");
        EXPECT_EQ(d.h, c.want_h) << c.flags << " " << (c.name ? c.name : "-");
        // Source: 1.5 x 2 = 3, 11.5 x 2 = 23; 2.5 x 1.5 = 3.75, 12.25 x 1.5 = 18.375 (x 2 = 5, 24.5 kept).
        EXPECT_EQ(d.sx, 3);
        EXPECT_EQ(d.sw, 20);
        EXPECT_EQ(d.sy, c.flags ? 5 : 3);
        // The edges are truncated before subtracting: 18 - 3 = 15, while the untruncated
        // difference 14.625 would give 14. With the flag it is 24 - 5 = 19.
        EXPECT_EQ(d.sh, c.flags ? 19 : 15);
        const uint32_t want[4] = {0xFF00FF00u, 0xFF00FF80u, 0xFF00FFFEu, 0xFF00FFFFu};
        for (int k = 0; k < 4; k++) EXPECT_EQ(d.colours[k], want[k]) << k;
        EXPECT_EQ(q.width, c.want_w) << "the scaled values are stored back";
        EXPECT_EQ(q.src_bottom, c.flags ? 24.0f : 18.0f);
        EXPECT_EQ(tex.refs(), 1) << "the copy handed over is released";
    }
    // Twice scales twice; four clear corners draw nothing and leave the record.
    SpriteQuad q = {tex.handle(), colours, 10, 20, 55, 100, 40, 0, 0, 1, 1};
    gutil_draw_sprite_quad(&q, 0);
    gutil_draw_sprite_quad(&q, 0);
    EXPECT_EQ(q.x, 40);
    EXPECT_EQ(q.height, 90);
    const int32_t clear[16] = {128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0};
    SpriteQuad none = {tex.handle(), clear, 10, 20, 55, 100, 40, 0, 0, 1, 1};
    g_quads.clear();
    gutil_draw_sprite_quad(&none, 1);
    EXPECT_TRUE(g_quads.empty());
    EXPECT_EQ(none.x, 10);
    EXPECT_EQ(none.width, 100);
    // The table above spells this name out, so its matching cases depend on the data record
    // holding the same string.
    EXPECT_STREQ(gutil_data().quad_tall_texture, "frame_tall");
}

}  // namespace

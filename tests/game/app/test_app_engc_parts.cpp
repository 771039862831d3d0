// Engine C's parts layer on a recording table of the sprite routines, at scale factors of 1 so
// that the rectangles read in logical units: the frame box's fill and border, the two marks'
// bands on either side of their place, and nothing at all for a colour of alpha 0.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/app/engc_parts.h"
#include "game/util/scaled_draw.h"

namespace {

using Rect = std::array<int64_t, 6>;   // x, y, z, w, h, colour
std::vector<Rect> g_rects;

const GutilSpriteOps kRecord = {
    [](const RefHandle*, uint32_t, uint32_t, uint32_t, float, float, float, float, float, float, float, float,
       float) { ADD_FAILURE() << "no textured sprite expected"; },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, uint32_t) {
        g_rects.push_back({x, y, z, w, h, colour});
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, int32_t, int32_t, int32_t, int32_t,
       const uint32_t*, uint32_t) { ADD_FAILURE() << "no corner-coloured sprite expected"; },
    [](const EngineResource*) -> const char* { return nullptr; },
};

class app_engc_parts : public ::testing::Test {
  protected:
    void SetUp() override {
        g_rects.clear();
        gutil_sprite_ops_set(&kRecord);
        saved_ = {screen_scale_x, screen_scale_y};
        screen_scale_x = screen_scale_y = 1.0f;
    }
    void TearDown() override {
        gutil_sprite_ops_set(nullptr);
        screen_scale_x = saved_[0];
        screen_scale_y = saved_[1];
    }
    std::array<float, 2> saved_;
};

}  // namespace

TEST_F(app_engc_parts, FrameIsAHalfAlphaFillInsideABorderOfTheColour) {
    const uint32_t white = 0xFFFFFFFFu;
    engc_part_sprite_draw8(0, 50, 50, 4800, 380, 172, &white, 3);
    const std::vector<Rect> want = {
        {50, 50, 4800, 380, 172, 0x80000000},  {50, 50, 4800, 380, 1, 0xFFFFFFFF}, {50, 221, 4800, 380, 1, 0xFFFFFFFF},
        {50, 51, 4800, 1, 170, 0xFFFFFFFF},    {429, 51, 4800, 1, 170, 0xFFFFFFFF},
    };
    EXPECT_EQ(g_rects, want);
}

TEST_F(app_engc_parts, MarksEndAboveAndStartBelowTheirPlace) {
    const uint32_t c = 0xFF40C0FEu;   // channels 127, 96, 32, 128: bytes FE C0 40 FF
    engc_part_draw_mark_a(240, 50, 10, 100, &c, 3);
    engc_part_draw_mark_b(240, 222, 10, 100, &c, 3);
    // 30 wide at the base, a quarter of 65 high, in five bands of 3 from the tip.
    const std::vector<Rect> want = {
        {237, 34, 10, 6, 3, c},  {234, 37, 10, 12, 3, c}, {231, 40, 10, 18, 3, c},
        {228, 43, 10, 24, 3, c}, {225, 46, 10, 30, 3, c},                              // A, tip up
        {237, 234, 10, 6, 3, c}, {234, 231, 10, 12, 3, c}, {231, 228, 10, 18, 3, c},
        {228, 225, 10, 24, 3, c}, {225, 222, 10, 30, 3, c},                            // B, tip down
    };
    EXPECT_EQ(g_rects, want);
}

TEST_F(app_engc_parts, AlphaZeroDrawsNothing) {
    const uint32_t clear = 0x00FFFFFFu;
    engc_part_sprite_draw8(0, 10, 10, 1, 100, 20, &clear, 3);
    engc_part_draw_mark_a(100, 100, 1, 100, &clear, 3);
    engc_part_draw_mark_b(100, 100, 1, 100, &clear, 3);
    engc_part_draw_icon(100, 100, 1, 100, &clear, 3);
    EXPECT_TRUE(g_rects.empty());
}

// The font table: glyph look-up with its fallback, cell widths and bearings with their special
// codes, the layout of runs (bearings, fixed pitch, the cursor escape, the 500-record limit), and
// the drawing of glyphs (style palette colours, alpha, alignment, scaling) through a recording
// text drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/app/flow.h"
#include "game/foundation/heaps.h"
#include "game/util/font_table.h"
#include "game/util/scaled_draw.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnv);

struct Drawn {
    int32_t x, y, z;
    uint32_t colour;
    std::string text;
    int32_t font;
    float size;
};
std::vector<Drawn> g_drawn;

void* block(const std::vector<uint8_t>& bytes) {
    void* p = gmem_alloc(bytes.size());
    memcpy(p, bytes.data(), bytes.size());
    return p;
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

constexpr uint16_t kMapCount = 7000;
constexpr uint16_t kFallbackIndex = 187;   // 0x81 0x9C: lead 0, trail 0x9C - 64 = 92, + 95

class font_table : public ::testing::Test {
  protected:
    FontTable& t = gutil_main_font_table;
    void SetUp() override {
        g_drawn.clear();
        gutil_text_draw_set([](int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font,
                               float size) { g_drawn.push_back({x, y, z, colour, text, font, size}); });
        const uint32_t cells[3] = {24, 20, 16};
        for (int f = 0; f < 3; f++) {
            // Map: glyph = index + 1000, except index 40 ('H') which has none.
            std::vector<uint8_t> map(2 + 2 * kMapCount);
            put16(map, 0, kMapCount);
            for (uint16_t i = 0; i < kMapCount; i++) put16(map, 2 + 2 * i, i == 40 ? 0xFFFF : (uint16_t)(i + 1000));
            gutil_font_set_glyph_map(&t, f, block(map));
            std::vector<uint8_t> data(16 + 16 * 64, 0);
            data[0] = (uint8_t)cells[f];
            if (f == 0) {
                const size_t e = 16 + 64 * 3 + 4 * 8;   // style 3, level 8
                data[e] = 20;
                data[e + 1] = 64;
                data[e + 2] = 127;
            }
            gutil_font_set_data(&t, f, block(data));
            std::vector<uint8_t> bear(2 + 2 * 2000, 0);
            put16(bear, 0, 2000);
            bear[2 + 2 * 1033] = 4;                 // 'A': left 4, right -3
            bear[2 + 2 * 1033 + 1] = (uint8_t)-3;
            bear[2 + 2 * (1000 + kFallbackIndex)] = 9;
            gutil_font_set_bearings(&t, f, block(bear));
        }
        saved_[0] = screen_scale_x;
        saved_[1] = screen_scale_y;
        screen_scale_x = 4.0f;
        screen_scale_y = 3.97f;
        t.glyph_count = 0;
    }
    void TearDown() override {
        gutil_font_table_release(&t);
        gutil_text_draw_set(nullptr);
        screen_scale_x = saved_[0];
        screen_scale_y = saved_[1];
    }
    float saved_[2];
};

uint16_t code(const char* unit) { return (uint16_t)((uint8_t)unit[0] | (uint8_t)unit[1] << 8); }

TEST_F(font_table, glyph_index_and_fallback) {
    struct Case {
        const char* unit;
        uint16_t want;
    };
    const Case cases[] = {
        {"AB", 1033},            // ASCII: the second byte is ignored
        {"\x81\x40", 1095},      // the first double-byte entry
        {"\x88\x9f", 2534},      // 7 x 192 + 95 + 95
        {"\xe0\x40", 7047},      // 31 x 192 + 95
        {"H\0", 1000 + kFallbackIndex},       // no glyph in the map
        {"\xfc\xfc", 1000 + kFallbackIndex},  // past the map's end
    };
    for (const Case& c : cases) EXPECT_EQ(gutil_glyph_index(&t, code(c.unit), 0), c.want) << std::hex << code(c.unit);
}

TEST_F(font_table, cell_widths_and_bearings) {
    struct Case {
        uint16_t code, pct, font;
        int32_t width, left, right;
    };
    const Case cases[] = {
        {code("AB"), 100, 0, 24, 4, -3}, {code("AB"), 50, 0, 12, 2, -1}, {code("AB"), 150, 2, 22, 6, -4},
        {32, 200, 0, 8, 0, 0},           {28295, 50, 1, 8, 0, 0},         {0x8140, 300, 2, 16, 0, 0},
        {0x4081, 100, 0, 24, 0, 0},      {code("H\0"), 100, 1, 20, 9, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gutil_glyph_cell_width(&t, c.code, c.pct, c.font), c.width) << c.code << " " << c.pct;
        EXPECT_EQ(gutil_glyph_cell_width_b(&t, c.code, c.pct, c.font, 5, 6), c.width);
        EXPECT_EQ(gutil_glyph_left_bearing(&t, c.code, c.pct, c.font), c.left) << c.code << " " << c.pct;
        EXPECT_EQ(gutil_glyph_right_bearing(&t, c.code, c.pct, c.font), c.right) << c.code << " " << c.pct;
    }
}

TEST_F(font_table, layout_of_runs) {
    struct Case {
        const char* text;
        uint8_t fixed;
        std::vector<std::pair<uint16_t, int32_t>> want;   // code, x
    };
    const Case cases[] = {
        // 'A' (AB): 100 - 4 = 96, then + 24 + 3; 'C' (CD) has no bearings.
        {"ABCD", 0, {{code("AB"), 96}, {code("CD"), 123}}},
        {"ABCD", 1, {{code("AB"), 100}, {code("CD"), 124}}},
        // The escape moves the cursor and lays out the zero unit after it as a character.
        {">\x05", 1, {{0, 105}}},
        {"CD>\x07" "CD", 1, {{code("CD"), 100}, {code("CD"), 131}}},
    };
    for (const Case& c : cases) {
        t.glyph_count = 0;
        TextRun run = {100, 50, 7, c.text, 100, 100, 0, 3, c.fixed, 0x80402010u};
        gutil_text_layout(&t, &run);
        ASSERT_EQ((size_t)t.glyph_count, c.want.size()) << c.text;
        for (size_t k = 0; k < c.want.size(); k++) {
            EXPECT_EQ(t.glyphs[k].code, c.want[k].first) << c.text << " " << k;
            EXPECT_EQ(t.glyphs[k].x, c.want[k].second) << c.text << " " << k;
            EXPECT_EQ(t.glyphs[k].y, 50);
            EXPECT_EQ(t.glyphs[k].style, 3);
            EXPECT_EQ(t.glyphs[k].colour[0], 0x10);
            EXPECT_EQ(t.glyphs[k].colour[3], 0x80);
        }
    }
    // 501 units in one run: the last record is dropped.
    t.glyph_count = 0;
    const std::string many(2 * 501, 'C');
    TextRun run = {0, 0, 0, many.c_str(), 100, 100, 0, 0, 1, 0};
    gutil_text_layout(&t, &run);
    EXPECT_EQ(t.glyph_count, 500);
    EXPECT_EQ(t.glyphs[499].x, 499 * 24);
}

// The main game's text calls: a queued record is laid out into the main table with its two sizes
// as the size and alignment percents, and the flush draws and empties the buffer.
TEST_F(font_table, the_flow_text_calls_lay_out_and_flush_the_main_table) {
    ASSERT_EQ(gutil_font_table(), &t);
    const FontTextRecord r = {100, 50, 7, "ABCD", 150, 80, 0, 3, 0, 0x80402010u};
    gutil_font_draw_text(gutil_font_table(), &r);
    ASSERT_EQ(t.glyph_count, 2);
    // 'A' at 150 %: left bearing 4 x 150 / 100 = 6; then + 36 cell and + 4 right bearing (-3 x 1.5).
    EXPECT_EQ(t.glyphs[0].x, 94);
    EXPECT_EQ(t.glyphs[1].x, 134);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(t.glyphs[k].size_pct, 150);
        EXPECT_EQ(t.glyphs[k].align_pct, 80);
        EXPECT_EQ(t.glyphs[k].style, 3);
        EXPECT_EQ(t.glyphs[k].z, 7);
    }
    EXPECT_TRUE(g_drawn.empty());
    gutil_font_flush(gutil_font_table());
    EXPECT_EQ(t.glyph_count, 0);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].x, 376);   // 94 x 4
    EXPECT_EQ(g_drawn[1].text, "CD");   // the code "CD" converted
}

TEST_F(font_table, glyphs_draw_with_the_style_palette) {
    struct Case {
        uint8_t alpha;
        uint8_t want;
    };
    const Case alphas[] = {{0, 0}, {10, 40}, {63, 252}, {64, 255}, {128, 255}};
    for (const Case& a : alphas) {
        t.glyph_count = 0;
        g_drawn.clear();
        // Red 64 and green 70 give level 8 (128 / 16, 140 / 16), blue 0 level 0.
        GlyphRecord g = {10, 20, 9, code("AB"), 100, 50, 3, 0, {64, 70, 0, a.alpha}};
        gutil_glyph_append(&t, &g);
        GlyphRecord blank = g;
        blank.code = 28295;
        gutil_glyph_append(&t, &blank);
        gutil_glyphs_flush(&t);
        EXPECT_EQ(t.glyph_count, 0);
        ASSERT_EQ(g_drawn.size(), 1u) << "the blank code is never drawn";
        const Drawn& d = g_drawn[0];
        EXPECT_EQ(d.colour, (uint32_t)a.want << 24 | 0x00008028u) << (int)a.alpha;   // red 40, green 128, blue 0
        EXPECT_EQ(d.x, 40);
        EXPECT_EQ(d.y, 127) << "20 + 24 - 12 = 32, x 3.97";
        EXPECT_EQ(d.z, 9);
        EXPECT_EQ(d.text, "AB");
        EXPECT_EQ(d.font, 0);
        EXPECT_EQ(d.size, 96.0f);
    }
    uint8_t out[2];
    EXPECT_EQ(gutil_store_char16(out, 0x9C81), 0x9C);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(gutil_font_table_get(&t), &t);
}

TEST_F(font_table, blocks_are_owned_and_released) {
    std::vector<uint8_t> d(1100, 0);
    d[0] = 30;
    void* a = block(d);
    EXPECT_EQ(gutil_font_set_data(&t, 0, a), 0);
    EXPECT_EQ(style_palette, (const uint8_t*)a + 16);
    EXPECT_EQ(t.fonts[0].buffers[0].table, (uint8_t*)a + 8);
    EXPECT_EQ(t.fonts[0].buffers[0].body, (uint8_t*)a + 520);
    EXPECT_EQ(gutil_glyph_cell_width(&t, code("AB"), 100, 0), 30);
    gutil_font_table_release(&t);
    EXPECT_EQ(style_palette, nullptr) << "the palette went with font 0's block";
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(t.fonts[f].buffers[0].data, nullptr);
        EXPECT_EQ(t.glyph_maps[f], nullptr);
        EXPECT_EQ(t.bearings[f], nullptr);
    }
    EXPECT_EQ(gutil_glyph_cell_width(&t, 32, 100, 1), 8);
}

}  // namespace

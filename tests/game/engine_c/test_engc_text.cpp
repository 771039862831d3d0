// Engine C's interpolations, glyph tables, text drawing and measuring, framed boxes, panels,
// interface textures, markers, numbers and interface sprites, recorded at the sprite draw's end
// and at the glyph draws. Tables are built here; expected values are worked out by hand.
#include <climits>
#include <cstdio>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/lerp.h"
#include "game/engine_c/parts/text_units.h"
#include "game/foundation/handle_table.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;
using Bytes = std::vector<uint8_t>;

std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A bearing table covering glyph indices 0..n-1 (all 0), with some set.
Bytes bearings(int n, std::initializer_list<std::array<int, 3>> set) {
    Bytes b(2 + 2 * n, 0);
    for (const auto& s : set) b[2 + 2 * s[0]] = (uint8_t)(int8_t)s[1], b[3 + 2 * s[0]] = (uint8_t)(int8_t)s[2];
    return b;
}
// Colour ramps with n palettes: palette k, level j gives (16j + k, 16j + k + 1, 16j + k + 2).
Bytes ramps(int n) {
    Bytes b(16 + 64 * n, 0xEE);
    for (int k = 0; k < n; k++)
        for (int j = 0; j < 16; j++)
            for (int c = 0; c < 3; c++) b[16 + 64 * k + 4 * j + c] = (uint8_t)(16 * j + k + c);
    return b;
}

// Glyph index 33 is 'A' (bearings 2, 3), 34 'B' (-1, -1); the table stops at index 200.
void install_font0() {
    const Bytes b = bearings(200, {{33, 2, 3}, {34, -1, -1}});
    engc_set_glyph_bearings0(heap_copy(b), b.size());
    const Bytes r = ramps(3);
    engc_set_glyph_colours0(heap_copy(r), r.size());
}
void install_font1() {
    const Bytes b = bearings(200, {{33, 5, 1}});
    engc_set_glyph_bearings1(heap_copy(b), b.size());
    const Bytes r = ramps(3);
    engc_set_glyph_colours1(heap_copy(r), r.size());
}

// Zero-terminated texts of two-byte units. A one-byte character's unit takes a space as its trail,
// as the game's texts do ("S a v e "), which its metrics ignore: a 0 there would end the text.
std::string units(std::initializer_list<uint16_t> codes) {
    std::string s;
    for (uint16_t c : codes) s += (char)(c & 0xFF), s += c >> 8 ? (char)(c >> 8) : ' ';
    return s;
}

const uint8_t kWhite[4] = {255, 255, 255, 255};

class engc_text : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        install_font0();
        install_font1();
    }
    void TearDown() override {
        engc_glyph_tables_free();
        PartsTest::TearDown();
    }
};

}  // namespace

TEST(engc_text_lerp, interpolations_as_a_table) {
    const struct {
        int32_t from, to, step, total, want;
    } ints[] = {
        {10, 20, 0, 4, 10},      {10, 20, 4, 4, 20},         {10, 20, 1, 4, 12},        {20, 10, 1, 4, 17},
        {-10, 10, 1, 3, -3},     {5, 7, 3, 0, 7},            {0, 100, 15, 10, 150},     {0, 100, -5, 10, -50},
        {100000, 0, 0, 100000, 14100},   // 10^10 keeps its low 32 bits, 1,410,065,408
        {INT_MIN, 0, 0, -1, INT_MIN},    // the quotient wraps
    };
    for (const auto& c : ints)
        EXPECT_EQ(cscene_int_lerp(c.from, c.to, c.step, c.total), c.want)
            << c.from << " to " << c.to << " at " << c.step << " of " << c.total;

    uint8_t a[4] = {0, 10, 250, 100};
    const uint8_t b[4] = {200, 20, 0, 100};
    cscene_lerp_colour4(a, a, b, 15, 10);   // dst is a source: each channel read first
    EXPECT_EQ(a[0], 44);                    // 300
    EXPECT_EQ(a[1], 25);
    EXPECT_EQ(a[2], (uint8_t)-125);
    EXPECT_EQ(a[3], 100);

    EXPECT_EQ(cscene_float_lerp(0.0f, 1.0f, 1, 3), 1.0f / 3.0f);
    EXPECT_EQ(cscene_float_lerp(0.0f, 1.0f, 3, 3), 1.0f);
    EXPECT_EQ(cscene_float_lerp(2.0f, 7.5f, 9, 0), 7.5f);
    EXPECT_EQ(cscene_float_lerp(10.0f, 20.0f, 15, 10), 25.0f);
}

// A growing box's texts: clear over its first half, at their alpha by its end; each piece keeps its
// middle's share of the way from the box's middle row and stays inside the box.
TEST(engc_text_lerp, a_growing_box_fades_and_spreads_its_texts) {
    const uint8_t colour[4] = {10, 20, 30, 200};
    const struct {
        int32_t now, from, to, alpha;
    } fades[] = {
        {48, 48, 70, 0}, {59, 48, 70, 0}, {64, 48, 70, 90}, {69, 48, 70, 181}, {70, 48, 70, 200}, {80, 48, 70, 200},
        {48, 48, 48, 200},   // a box that does not grow shows its texts at once
    };
    for (const auto& c : fades) {
        uint8_t got[4] = {};
        cscene_grown_colour(got, colour, c.now, c.from, c.to);
        EXPECT_EQ(got[3], c.alpha) << c.now << " of " << c.from << " to " << c.to;
        EXPECT_EQ(got[0], 10);
        EXPECT_EQ(got[2], 30);
    }
    // Rising over the whole way: 200 x 11 / 22 = 100 halfway, 200 x 16 / 22 = 145.5 cut to 145.
    const struct {
        int32_t now, from, to, alpha;
    } rises[] = {
        {48, 48, 70, 0}, {49, 48, 70, 9}, {59, 48, 70, 100}, {64, 48, 70, 145}, {70, 48, 70, 200}, {80, 48, 70, 200},
        {4, 4, 10, 0}, {5, 4, 10, 33}, {2, 4, 10, 0}, {48, 48, 48, 200},
    };
    for (const auto& c : rises) {
        uint8_t got[4] = {};
        cscene_rising_colour(got, colour, c.now, c.from, c.to);
        EXPECT_EQ(got[3], c.alpha) << c.now << " of " << c.from << " to " << c.to;
        EXPECT_EQ(got[1], 20);
    }
    // The open box 100 tall at 100 (its middle row 150); grown to 50 at 125 its middle stays.
    const struct {
        int32_t y, h, top, full, top_now, now, want;
    } places[] = {
        {113, 20, 110, 70, 110, 70, 113},   // open: where it was laid
        {113, 20, 110, 70, 120, 70, 123},   // open and moved down 10
        {160, 20, 100, 100, 125, 50, 150},  // its middle 20 below the row, now 10
        {140, 20, 100, 100, 125, 50, 140},  // its middle on the row stays
        {100, 20, 100, 100, 125, 50, 125},  // at the top: kept inside
        {180, 20, 100, 100, 125, 50, 155},  // at the bottom: kept inside
    };
    for (const auto& c : places)
        EXPECT_EQ(cscene_grown_y(c.y, c.h, c.top, c.full, c.top_now, c.now), c.want) << c.y << " in " << c.now;
}

TEST_F(engc_text, glyph_metrics_from_the_built_tables) {
    const struct {
        uint16_t code, percent;
        int font;   // 0, 1, or 2 for font 1's digits
        int32_t left, right, advance;
    } cases[] = {
        {0x0020, 100, 0, 0, 0, 12}, {0x2000, 150, 0, 0, 0, 18}, {0x6B87, 100, 1, 0, 0, 12},
        {0x4081, 100, 0, 0, 0, 25}, {0x8140, 100, 0, 0, 0, 25}, {0x0041, 100, 0, 2, 3, 19},
        {0x0041, 0, 0, 0, 0, 0},    {0x0041, 150, 0, 3, 4, 28},   // 3.0, 4.5, 28.5
        {0x0042, 100, 0, -1, -1, 26}, {0x0042, 150, 0, -1, -1, 39},   // -1.5 truncates to -1
        {0x0041, 100, 1, 5, 1, 18}, {0x0042, 100, 1, 0, 0, 24},
        {0x9F98, 100, 0, 0, 0, 24},   // index 4606, past the table: no bearings
        {0x5082, 100, 2, 4, 4, 16}, {0x5982, 200, 2, 8, 8, 32}, {0x4F82, 200, 2, 8, 8, 32},
        {0x4F83, 100, 2, 0, 0, 24},   // not a digit: font 1's table, index 494, past it
        {0x0041, 100, 2, 5, 1, 18},
    };
    for (const auto& c : cases) {
        int32_t l = -99, r = -99, a = -99;
        if (c.font == 0) engc_part_glyph_measure0(c.code, &l, &r, &a, c.percent);
        if (c.font == 1) engc_part_glyph_measure1(c.code, &l, &r, &a, c.percent);
        if (c.font == 2) engc_part_glyph_measure1_digits(c.code, &l, &r, &a, c.percent);
        EXPECT_EQ((std::array<int32_t, 3>{l, r, a}), (std::array<int32_t, 3>{c.left, c.right, c.advance}))
            << std::hex << c.code << std::dec << " at " << c.percent << " in font " << c.font;
        if (c.font == 0) {
            EXPECT_EQ(engc_part_glyph_width0(c.code, c.percent), c.advance);
            EXPECT_EQ(engc_part_glyph_left0(c.code, c.percent), c.left);
            EXPECT_EQ(engc_part_glyph_right0(c.code, c.percent), c.right);
        }
    }
    EXPECT_EQ(engc_part_glyph_size0(100), 24);
    EXPECT_EQ(engc_part_glyph_size1(80), 19);
    EXPECT_EQ(engc_part_glyph_size_of(0x1234, 0), 0);
    for (uint16_t blank : {0x0020, 0x2000, 0x6B87, 0x6E87, 0x4081, 0x8140}) EXPECT_TRUE(engc_part_is_blank(blank));
    EXPECT_FALSE(engc_part_is_blank(0x0041));
}

TEST_F(engc_text, glyph_draws_remap_the_colour_and_place_each_font) {
    scale(4.0f, 1080.0f / 272.0f);
    const uint8_t c[4] = {0x35, 0x80, 0xFF, 0x7F};
    engc_part_glyph_draw0(0x0041, 10, 20, 5000, c, 2, 100, 3);
    engc_part_glyph_draw1(0x0041, 10, 20, 5000, c, 1, 100, 4);
    engc_part_glyph_draw0(0x0041, 10, 20, 5000, c, 7, 100, 4);   // palette 7 is past the table: no remap
    for (uint16_t blank : {0x0020, 0x2000, 0x4081, 0x6B87, 0x6E87}) engc_part_glyph_draw0(blank, 0, 0, 0, c, 0, 100, 4);
    engc_part_glyph_draw0(0x8140, 0, 0, 0, c, 0, 100, 4);   // measured as a blank, drawn as a glyph
    ASSERT_EQ(g_glyphs.size(), 4u);
    // Levels 3, 8 and 15 of palette 2: 50, 131, 244; the alpha byte stays.
    EXPECT_EQ(g_glyphs[0].colour, 50u | 131u << 8 | 244u << 16 | 0x7Fu << 24);
    EXPECT_EQ(g_glyphs[0].text, "A");
    EXPECT_EQ(g_glyphs[0].font, 0);
    EXPECT_EQ(g_glyphs[0].x, 40);
    EXPECT_EQ(g_glyphs[0].y, 91);   // (20 + 27 - 24) x 3.9705882 = 91.3
    EXPECT_EQ(g_glyphs[0].z, 5000);
    EXPECT_EQ(g_glyphs[0].size, 96.0f);
    EXPECT_EQ(g_glyphs[1].colour, 49u | 130u << 8 | 243u << 16 | 0x7Fu << 24);
    EXPECT_EQ(g_glyphs[1].font, 1);
    EXPECT_EQ(g_glyphs[1].y, 71);   // (20 - 2) x 3.9705882 = 71.5
    EXPECT_EQ(g_glyphs[2].colour, 0x35u | 0x80u << 8 | 0xFFu << 16 | 0x7Fu << 24);
    EXPECT_EQ(g_glyphs[3].text.substr(0, 1), "@");
}

TEST_F(engc_text, broken_glyph_tables_are_refused_with_a_log_line) {
    engc_glyph_tables_free();
    const struct {
        void (*set)(void*, uint64_t);
        size_t size;
        bool kept;
    } cases[] = {
        {engc_set_glyph_bearings0, 3, false},  {engc_set_glyph_bearings0, 7, false},
        {engc_set_glyph_bearings0, 4, true},   {engc_set_glyph_bearings1, 0, false},
        {engc_set_glyph_colours0, 79, false},  {engc_set_glyph_colours0, 80, true},
        {engc_set_glyph_colours1, 16, false},
    };
    const EngcGlyphTable* tables[] = {&engc_glyph_bearings0, &engc_glyph_bearings1, &engc_glyph_colours0,
                                      &engc_glyph_colours1};
    for (const auto& c : cases) {
        engc_glyph_tables_free();
        const std::string log = logged([&] { c.set(heap_copy(Bytes(c.size + 1, 0)), c.size); });
        bool kept = false;
        for (const EngcGlyphTable* t : tables) kept |= t->data != nullptr;
        EXPECT_EQ(kept, c.kept) << c.size << " bytes";
        EXPECT_EQ(log.find("is refused") != std::string::npos, !c.kept) << log;
    }
    engc_glyph_tables_free();
    int32_t l, r, a;
    engc_part_glyph_measure0(0x0041, &l, &r, &a, 100);   // no table: a plain 24-unit glyph
    EXPECT_EQ(a, 24);
    engc_part_glyph_draw0(0x0041, 0, 0, 0, kWhite, 200, 100, 4);
    ASSERT_EQ(g_glyphs.size(), 1u);
    EXPECT_EQ(g_glyphs[0].colour, 0xFFFFFFFFu);
}

TEST_F(engc_text, strings_are_laid_out_by_bearings_or_at_a_fixed_pitch) {
    const std::string aba = units({0x41, 0x42, 0x41}), a_a = units({0x41, 0x6B87, 0x41}),
                      wide = units({0x41, 0x4081, 0x41});
    // Full-width 'A' and 'B' (0x82 0x60, 0x82 0x61: past the table, no bearings).
    const std::string fw_aba = units({0x6082, 0x6182, 0x6082}), fw_a_a = units({0x6082, 0x6B87, 0x6082}),
                      fw_wide = units({0x6082, 0x4081, 0x6082});
    const struct {
        const std::string* text;
        int32_t step, fixed;
        std::vector<int32_t> xs;
    } cases[] = {
        // 'A' at 100 - 2, the pen then at 98 + 19 + 2; 'B' at 119 + 1, the pen at 145; 'A' at 145 - 2.
        {&aba, 0, 0, {98, 120, 143}},
        {&fw_aba, 0, 1, {100, 124, 148}},  // full-width characters at the whole cell
        {&fw_a_a, 0, 1, {100, 136}},       // the blank moves 12, not 24
        {&fw_wide, 0, 1, {100, 149}},      // the full-width blank moves 25
        {&a_a, 0, 0, {98, 129}},           // the pen at 119, + 12, then - 2
        // 80 %, laid in fractions of a unit and cut to whole pixels only where drawn: 'A' at 100 - 1.6,
        // the pen on by 1.6 + 15.2 to 115.2; 'B' at 115.2 + 0.8, on by 20.8 - 0.8 to 136; 'A' at 136 - 1.6.
        {&aba, -2, 0, {98, 116, 134}},
        {&aba, -10, 0, {100, 100, 100}},   // 0 %: every metric 0
    };
    for (const auto& c : cases) {
        g_glyphs.clear();
        engc_part_text_draw_mode4(100, 50, 9000, c.text->c_str(), 0, c.step, c.fixed, kWhite);
        std::vector<int32_t> xs;
        for (const Glyph& g : g_glyphs) xs.push_back(g.x);
        EXPECT_EQ(xs, c.xs) << "step " << c.step << " fixed " << c.fixed;
    }
    EXPECT_EQ(engc_part_text_width(aba.c_str(), 0, 0, 0), 19 + 26 + 19);
    EXPECT_EQ(engc_part_text_width(fw_a_a.c_str(), 0, 0, 1), 72);   // blanks count the whole glyph size
    EXPECT_EQ(engc_part_text_width(a_a.c_str(), 0, 0, 2), 19 + 12 + 19);
    EXPECT_EQ(engc_part_text_metric(aba.c_str(), 0, 0), 18 + 24 + 18);
    // At 80 % the metric is the distance the draw moves its pen, cut to whole units once: 14.4 +
    // 19.2 + 14.4 in font 1 ('A' 18 at 100 %, 'B' 24); font 0's width sums its whole-unit widths
    // (15 + 20 + 15).
    EXPECT_EQ(engc_part_text_metric(aba.c_str(), -2, 0), 48);
    EXPECT_EQ(engc_part_text_width(aba.c_str(), -2, 0, 0), 50);
    EXPECT_EQ(engc_part_text_width1_raw(fw_aba.c_str(), 100, 0, 1), 72);
    // A unit whose first byte is 0 ends the text whatever its second byte.
    const std::string stop = units({0x2000, 0x41});
    g_glyphs.clear();
    engc_part_text_draw_plain(0, 0, 0, stop.c_str(), 0, 0);
    EXPECT_EQ(engc_part_text_width(stop.c_str(), 0, 0, 0), 0);
    EXPECT_TRUE(g_glyphs.empty());
    const struct {
        int32_t step;
        uint16_t percent;
    } steps[] = {{-11, 0}, {-10, 0}, {-2, 80}, {-1, 90}, {0, 100}, {1, 120}, {2, 140}};
    for (const auto& s : steps) EXPECT_EQ(engc_part_size_percent(s.step), s.percent) << s.step;
    EXPECT_EQ(engc_part_line_size0(-2, 0), 19);
    EXPECT_EQ(engc_part_line_size1(1, 0), 28);
    EXPECT_EQ(engc_part_char_size(0x41, 0, 0), 24);
    EXPECT_EQ(engc_part_char_width1(0x4081, 0, 1), 24);
    EXPECT_EQ(engc_part_char_width1(0x41, 0, 0), 18);
    EXPECT_EQ(engc_part_char_width(0x42, 0, 0), 26);
    EXPECT_EQ(engc_part_char_left(0x41, 0, 0), 2);
    EXPECT_EQ(engc_part_char_right(0x20, 0, 0), 0);
}

// Half-width and full-width characters and spaces at a fixed pitch: a full-width character takes
// the whole cell (24 at step 0) and is drawn unshifted; a one-byte character keeps the advance of
// its bearings (24 less both), as laid out without the pitch, so that a word of one-byte letters
// reads as the font spaces it; the blanks move by their own widths. A fixed-pitch text's first
// glyph stands unshifted at x. The widths of the fixed-pitch mode follow the draws, from x, and a
// last one-byte glyph keeps half a one-byte blank (6) clear after it. Font 0: 'A' (2, 3), 'B' (-1, -1), the one-byte space (0, 15); font 1: 'A'
// (5, 1), the space (0, 15); full-width 'A' (0x82 0x60, index 319) (3, 3) in both.
TEST_F(engc_text, one_byte_letters_keep_their_advance_at_a_fixed_pitch) {
    for (auto set : {engc_set_glyph_bearings0, engc_set_glyph_bearings1}) {
        const bool f0 = set == engc_set_glyph_bearings0;
        const Bytes b = bearings(320, {{0, 0, 15}, {33, f0 ? 2 : 5, f0 ? 3 : 1}, {34, -1, -1}, {319, 3, 3}});
        set(heap_copy(b), b.size());
    }
    const uint16_t A = 0x41, B = 0x42, SP = 0x2020, FA = 0x6082;   // SP: a built-in text's space unit
    const struct {
        const char* what;
        std::string text;
        int font;
        int32_t fixed;
        std::vector<int32_t> xs;
        int32_t width;   // the fixed-pitch mode's width (mode 1)
    } cases[] = {
        // 'A' at 100, pen 121; 'B' at 122, pen 147; the space at 147, pen 156; 'A' at 154.
        {"a word, a space, a letter", units({A, B, SP, A}), 0, 1, {100, 122, 147, 154}, 2 + 19 + 26 + 9 + 19 + 6},
        {"the same by bearings", units({A, B, SP, A}), 0, 0, {98, 120, 145, 152}, 2 + 19 + 26 + 9 + 19 + 6},
        {"full-width letters", units({FA, FA, FA}), 0, 1, {100, 124, 148}, 72},
        {"full-width letters by bearings", units({FA, FA}), 0, 0, {97, 115}, 48},
        // Full-width at 100, pen 124; 'A' at 122, pen 143; the full-width blank + 25: 168.
        {"full-width, one-byte and a full-width blank", units({FA, A, 0x4081, FA}), 0, 1, {100, 122, 168}, 24 + 19 + 24 + 24},
        // Font 1: 'A' at 100, pen 123; 'A' at 118, pen 141; the space at 141, pen 150; 'A' at 145.
        {"the popups' font 1", units({A, A, SP, A}), 1, 1, {100, 118, 141, 145}, 2 + 19 + 19 + 9 + 19 + 6},
    };
    for (const auto& c : cases) {
        g_glyphs.clear();
        if (c.font == 0) engc_part_text_draw_mode4(100, 50, 9000, c.text.c_str(), 0, 0, c.fixed, kWhite);
        else engc_part_text_draw(100, 50, 9000, c.text.c_str(), 0, 0, kWhite, c.fixed);
        std::vector<int32_t> xs;
        for (const Glyph& g : g_glyphs) xs.push_back(g.x);
        EXPECT_EQ(xs, c.xs) << c.what;
        EXPECT_EQ(engc_part_text_width(c.text.c_str(), 0, 0, 1), c.width) << c.what << " (font 0)";
    }
    EXPECT_EQ(engc_part_char_width1(A, 0, 1), 5 + 18 + 6);   // font 1's 'A'
    EXPECT_EQ(engc_part_char_width1(FA, 0, 1), 24);
    EXPECT_EQ(engc_part_char_width1(0x4081, 0, 1), 24);
    // A message's codes: a script's one-byte space (0x0020) moves the pen by 12, as the message's
    // layout does: 'A' at 98, pen 119; + 12: 131; 'A' at 129.
    const uint16_t codes[] = {A, 0x0020, A, 0};
    g_glyphs.clear();
    engc_part_text_draw_codes(codes, 4, 100, 50, 9000, 0);
    std::vector<int32_t> xs;
    for (const Glyph& g : g_glyphs) xs.push_back(g.x);
    EXPECT_EQ(xs, (std::vector<int32_t>{98, 129})) << "a message's codes";
}

// The built-in texts are written as one-byte literals and compiled into units of the character and
// a space: they stay C strings for copying and formatting, and lay out as their characters do.
TEST_F(engc_text, built_in_texts_are_units_of_their_characters) {
    EXPECT_EQ(std::string("ABA"_units), "A B A ");
    EXPECT_EQ(std::string("%s wins!"_units), "%s  w i n s ! ");
    char formatted[32];
    snprintf(formatted, sizeof formatted, "%s wins!"_units, "Ab"_units);
    EXPECT_EQ(std::string(formatted), "A b   w i n s ! ");
    const std::string plain = units({0x41, 0x42, 0x41});
    for (int32_t fixed : {0, 1}) {
        std::vector<int32_t> xs[2];
        for (int k = 0; k < 2; k++) {
            g_glyphs.clear();
            engc_part_text_draw_mode4(100, 50, 9000, k ? "ABA"_units : plain.c_str(), 0, 0, fixed, kWhite);
            for (const Glyph& g : g_glyphs) xs[k].push_back(g.x);
        }
        EXPECT_EQ(xs[1], xs[0]) << "fixed " << fixed;
    }
    EXPECT_EQ(engc_part_text_width("ABA"_units, 0, 0, 0), engc_part_text_width(plain.c_str(), 0, 0, 0));
}

// A text ends at its terminator wherever it falls: when that is a unit's second byte (a one-byte
// character last), the unit is the last one measured and drawn and nothing past it is read. Each
// text is handed over in a block of exactly its bytes; in the last, another text follows.
TEST_F(engc_text, a_text_ending_inside_its_last_unit_ends_there) {
    const struct {
        const char* what;
        std::vector<char> block;
        int32_t width, metric;   // font 0 'A' 19 and 'B' 26; font 1 'A' 18 and 'B' 24
        size_t glyphs;
    } cases[] = {
        {"one one-byte character", {'A', 0}, 19, 18, 1},
        {"a unit, then one byte", {'B', ' ', 'A', 0}, 26 + 19, 24 + 18, 2},
        {"another text behind", {'A', 0, 'B', ' ', 0}, 19, 18, 1},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<char[]> text(new char[c.block.size()]);
        memcpy(text.get(), c.block.data(), c.block.size());
        EXPECT_EQ(engc_part_text_width(text.get(), 0, 0, 0), c.width) << c.what;
        EXPECT_EQ(engc_part_text_metric(text.get(), 0, 0), c.metric) << c.what;
        g_glyphs.clear();
        engc_part_text_draw_plain(0, 0, 0, text.get(), 0, 0);
        EXPECT_EQ(g_glyphs.size(), c.glyphs) << c.what;
        g_glyphs.clear();
        engc_part_text_draw(0, 0, 0, text.get(), 0, 0, kWhite, 0);
        EXPECT_EQ(g_glyphs.size(), c.glyphs) << c.what << " in font 1";
    }
}

TEST_F(engc_text, plain_tinted_white_and_default_colour_text) {
    const uint8_t tint[4] = {0x10, 0x20, 0x30, 0x40};
    const std::string a = units({0x41});
    const auto white = 0xFFFFFFFFu;
    // Palette 0 maps level 15 to (240, 241, 242).
    const uint32_t white_p0 = 240u | 241u << 8 | 242u << 16 | 0xFFu << 24;
    const uint32_t tint_p0 = 16u | 33u << 8 | 50u << 16 | 0x40u << 24;
    const uint8_t* def = p2_data().parts.colour_default;
    const uint32_t def_p0 = (uint32_t)(16 * (def[0] >> 4)) | (uint32_t)(16 * (def[1] >> 4) + 1) << 8 |
                            (uint32_t)(16 * (def[2] >> 4) + 2) << 16 | (uint32_t)def[3] << 24;
    struct Case {
        const char* what;
        std::function<void()> draw;
        int32_t x, font;
        uint32_t colour;
    };
    const Case cases[] = {
        {"plain", [&] { engc_part_text_draw_plain(10, 0, 0, a.c_str(), 0, 0); }, 8, 0, white_p0},
        {"white", [&] { engc_part_text_draw_col(10, 0, 0, a.c_str(), 0, 0, 1); }, 10, 0, white_p0},
        {"tinted", [&] { engc_part_text_draw_mode3(10, 0, 0, a.c_str(), 0, 0, 0, tint); }, 8, 0, tint_p0},
        {"percent", [&] { engc_part_text_draw_pct(10, 0, 0, a.c_str(), 0, 100, 0); }, 8, 0, white_p0},
        {"character", [&] { engc_part_char_draw_font0(10, 0, 0, 0x41, 0, 0, 0, tint); }, 8, 0, tint_p0},
        {"default", [&] { engc_part_text_draw_default(10, 0, 0, 0x41, 0, 0); }, 10, 0, def_p0},
        {"font 1", [&] { engc_part_text_draw(10, 0, 0, a.c_str(), 256, 0, tint, 0); }, 5, 1, tint_p0},
        {"font 1 character", [&] { engc_part_char_draw(10, 0, 0, 0x41, 0, 0, kWhite, 1); }, 10, 1, white_p0},
        {"digits", [&] { engc_part_text_draw_digits(10, 0, 0, units({0x5082}).c_str(), 0, 0, kWhite, 0); }, 6, 1,
         white_p0},
    };
    (void)white;
    for (const Case& c : cases) {
        g_glyphs.clear();
        c.draw();
        ASSERT_EQ(g_glyphs.size(), 1u) << c.what;
        EXPECT_EQ(g_glyphs[0].x, c.x) << c.what;
        EXPECT_EQ(g_glyphs[0].font, c.font) << c.what;
        EXPECT_EQ(g_glyphs[0].colour, c.colour) << c.what;
    }
    g_glyphs.clear();
    engc_part_char_draw_font0(0, 0, 0, 0x0020, 0, 0, 0, kWhite);
    engc_part_char_draw(0, 0, 0, 0x4081, 0, 0, kWhite, 0);
    EXPECT_TRUE(g_glyphs.empty());
}

// ---------------------------------------------------------------------------------------------
// Framed boxes and panels

namespace {

using Cell = std::array<float, 8>;   // x, y, w, h, u, v, uw, vh
std::vector<Cell> cells(const void* texture = nullptr) {
    std::vector<Cell> out;
    for (const Sprite& s : g_sprites)
        if (!texture || s.texture == texture) out.push_back({s.x, s.y, s.w, s.h, s.u, s.v, s.uw, s.vh});
    return out;
}

class engc_text_box : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        engc_part_frame_textures_construct();
        for (int k = 0; k < 6; k++) {
            const std::string name = "frame" + std::to_string(k);
            engc_part_frame_texture_load(name.c_str(), k, heap_copy({1}), 1);
        }
    }
    void TearDown() override {
        engc_part_frame_textures_release();
        PartsTest::TearDown();
    }
};

}  // namespace

TEST_F(engc_text_box, a_box_is_a_border_outside_and_tiles_inside) {
    const uint8_t c[4] = {1, 2, 3, 4};
    engc_part_draw_frame_box(1, 200, 100, 700, 100, 70, c, 99);
    const std::vector<Cell> border = {
        {168, 68, 32, 32, 0, 0, 32, 32},   {300, 68, 32, 32, 64, 0, 32, 32},   {200, 68, 100, 32, 32, 0, 32, 32},
        {168, 100, 32, 70, 0, 32, 32, 32}, {300, 100, 32, 70, 64, 32, 32, 32}, {168, 170, 32, 32, 0, 64, 32, 32},
        {300, 170, 32, 32, 64, 64, 32, 32}, {200, 170, 100, 32, 32, 64, 32, 32},
    };
    const std::vector<Cell> fill = {
        {200, 100, 64, 64, 0, 0, 64, 64},
        {264, 100, 36, 64, 0, 0, 36, 64},
        {200, 164, 64, 6, 0, 0, 64, 6},
        {264, 164, 36, 6, 0, 0, 36, 6},
    };
    EXPECT_EQ(cells(engc_frame_textures[1].obj), border);
    EXPECT_EQ(cells(engc_frame_textures[4].obj), fill);
    ASSERT_EQ(g_sprites.size(), 12u);
    for (const Sprite& s : g_sprites) EXPECT_EQ(s.colour, 0x04030201u);
    for (const Sprite& s : g_sprites) EXPECT_EQ(s.z, 700.0f);

    const struct {
        int32_t w, h;
        std::vector<Cell> fill;
    } sizes[] = {
        {128, 128, {{0, 0, 64, 64, 0, 0, 64, 64}, {64, 0, 64, 64, 0, 0, 64, 64}, {0, 64, 64, 64, 0, 0, 64, 64},
                    {64, 64, 64, 64, 0, 0, 64, 64}}},
        {40, 40, {{0, 0, 40, 40, 0, 0, 40, 40}}},
    };
    for (const auto& s : sizes) {
        g_sprites.clear();
        engc_part_draw_frame_box(0, 0, 0, 0, s.w, s.h, c, 0);
        EXPECT_EQ(cells(engc_frame_textures[3].obj), s.fill) << s.w;
        EXPECT_EQ(cells(engc_frame_textures[0].obj).size(), 8u);
    }
    g_sprites.clear();
    const uint8_t clear[4] = {255, 255, 255, 0};
    EXPECT_EQ(engc_part_sprite_draw8(0, 0, 0, 0, 100, 100, clear, 0), 0);
    EXPECT_TRUE(g_sprites.empty());
    EXPECT_EQ(engc_part_sprite_draw8(2, 10, 10, 0, 10, 10, c, 0), 0);
    EXPECT_EQ(cells(engc_frame_textures[2].obj).size(), 8u);
    EXPECT_EQ(cells(engc_frame_textures[5].obj).size(), 1u);
}

TEST_F(engc_text_box, loading_a_slot_again_hands_the_old_picture_to_the_keeper) {
    const EngineTexture* old = tex(engc_frame_textures[2]);
    const int32_t refs = old->refs;
    engc_part_frame_texture_load("frame2b", 2, heap_copy({1}), 1);
    EXPECT_STREQ(tex(engc_frame_textures[2])->name, "frame2b");
    EXPECT_EQ(old->refs, refs);   // the slot's reference went, the keeper's came
    bool kept = false;
    for (const auto& e : handle_table_instance()->entries) kept |= e.handle.obj == (const EngineResource*)old;
    EXPECT_TRUE(kept);
}

TEST_F(engc_text_box, panels_are_drawn_by_depth_and_tween_frame_by_frame) {
    const uint8_t c[4] = {9, 9, 9, 255}, clear[4] = {9, 9, 9, 0};
    engc_part_clear_a();
    const struct {
        int32_t panel, style, layer, x, z;
        const uint8_t* colour;
    } shown[] = {{0, 0, 0, 10, 5, c}, {1, 0, 0, 20, 3, c}, {2, 1, 0, 30, 5, c}, {3, 2, 2, 40, 0, c}};
    for (const auto& s : shown) {
        engc_part_panel_show(s.panel, s.style, s.layer);
        engc_part_panel_set_size(s.panel, 10, 10, 0);
        engc_part_panel_move(s.panel, s.x, 0, s.z, 0);
        engc_part_panel_set_colour(s.panel, s.colour, 0);
    }
    engc_part_panels_draw(0);
    std::vector<float> order;   // each box's top-left corner
    for (const Sprite& s : g_sprites)
        if (s.u == 0 && s.v == 0 && s.w == 32) order.push_back(s.x + 32);
    EXPECT_EQ(order, (std::vector<float>{20, 10, 30}));   // z 3, then z 5 by panel number
    g_sprites.clear();
    engc_part_panel_set_colour(1, clear, 0);
    engc_part_panel_hide(2);
    engc_part_panels_draw(0);
    EXPECT_EQ(g_sprites.size(), 9u);   // panel 0 alone: 8 border cells, one tile
    g_sprites.clear();
    engc_part_panels_draw(1);
    EXPECT_TRUE(g_sprites.empty());   // panel 3 is in layer 2

    // A colour tween from A = 0 to 255 over 2 frames: 0, 127, 255 on three steps; a move with
    // frames 0 ends a running position tween.
    engc_part_clear_a();
    engc_part_panel_set_colour(0, clear, 0);
    const uint8_t to[4] = {9, 9, 9, 255};
    engc_part_panel_set_colour(0, to, 2);
    engc_part_panel_move(0, 100, 0, 0, 4);
    std::vector<int> alphas;
    for (int f = 0; f < 3; f++) {
        engc_part_panels_draw(0);
        alphas.push_back(engc_panels[0].colour[3]);
    }
    EXPECT_EQ(alphas, (std::vector<int>{0, 127, 255}));
    EXPECT_EQ(engc_panels[0].x, 50);   // steps 0, 1, 2 of 4
    engc_part_panel_move(0, 7, 8, 9, 0);
    engc_part_panels_draw(0);
    EXPECT_EQ((std::array<int, 3>{engc_panels[0].x, engc_panels[0].y, engc_panels[0].z}),
              (std::array<int, 3>{7, 8, 9}));
    EXPECT_EQ(engc_panels[0].pos_total, 0);
    engc_part_clear_a();
}

// ---------------------------------------------------------------------------------------------
// Interface textures, markers, numbers and sprites

namespace {

class engc_text_ui : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        pictures()["ui4"] = {400, 300};
        engc_ui_construct();
        engc_ui_tex_load_once("ui0", heap_copy({1}), 1);
        for (int k = 1; k < 5; k++) {
            const std::string n = "ui" + std::to_string(k);
            engc_ui_tex_load(k, n.c_str(), heap_copy(Bytes(n.begin(), n.end())), n.size());
        }
        engc_pulse_init();
    }
    void TearDown() override {
        engc_ui_release();
        PartsTest::TearDown();
    }
    static const void* ui(int k) { return engc_ui.tex[k].obj; }
};

using Placed = std::array<float, 4>;   // x, y, w, h
std::vector<Placed> placed() {
    std::vector<Placed> out;
    for (const Sprite& s : g_sprites) out.push_back({s.x, s.y, s.w, s.h});
    return out;
}

}  // namespace

TEST_F(engc_text_ui, wait_markers_blink_between_64_and_255) {
    std::vector<int> alphas;
    for (int k = 0; k < 400; k++) engc_part_wait_marker_a(0, 0, 0, 30, 30);
    for (const Sprite& s : g_sprites) alphas.push_back((int)(s.colour >> 24));
    EXPECT_EQ(alphas[0], 255);
    EXPECT_EQ(alphas[95], 65);
    EXPECT_EQ(alphas[96], 64);
    EXPECT_EQ(alphas[97], 66);
    EXPECT_EQ(alphas[192], 255);   // a cycle of 192 calls
    for (int a : alphas) EXPECT_TRUE(a >= 64 && a <= 255);
    EXPECT_EQ(g_sprites[0].u, 64);
    g_sprites.clear();
    engc_part_blink_reset();
    engc_part_wait_marker_b(5, 6, 10000, 30, 30);
    ASSERT_EQ(g_sprites.size(), 1u);
    EXPECT_EQ(g_sprites[0].colour >> 24, 255u);
    EXPECT_EQ(g_sprites[0].u, 32);
    EXPECT_EQ(g_sprites[0].texture, ui(0));
}

TEST_F(engc_text_ui, numbers_end_at_x) {
    const auto& rects = p2_data().parts.digit_rects;
    const struct {
        int32_t value, percent;
        std::vector<Placed> at;
        std::vector<int> digits;   // 10: the minus sign
    } cases[] = {
        {7, 100, {{85, 0, 12, 18}}, {7}},
        {-42, 100, {{55, 0, 12, 18}, {70, 0, 12, 18}, {85, 0, 12, 18}}, {10, 4, 2}},
        {0, 100, {{85, 0, 12, 18}}, {0}},
        {305, 200, {{10, 0, 24, 36}, {40, 0, 24, 36}, {70, 0, 24, 36}}, {3, 0, 5}},
    };
    for (const auto& c : cases) {
        g_sprites.clear();
        engc_part_number_draw(100, 0, 0, c.value, kWhite, c.percent);
        EXPECT_EQ(placed(), c.at) << c.value;
        ASSERT_EQ(g_sprites.size(), c.digits.size());
        for (size_t i = 0; i < c.digits.size(); i++) {
            EXPECT_EQ(g_sprites[i].u, rects[c.digits[i]][0]);
            EXPECT_EQ(g_sprites[i].texture, ui(0));
        }
    }
    const struct {
        int32_t value, p;
        std::vector<Placed> at;
        std::vector<int> digits;
    } large[] = {
        {0, 100, {{82, 0, 16, 24}}, {0}},
        {-5, 100, {{64, 0, 16, 24}, {82, 0, 16, 24}}, {10, 5}},
        {10, 100, {{64, 0, 16, 24}, {82, 0, 16, 24}}, {1, 0}},
        {10, 0, {{100, 0, 0, 0}, {100, 0, 0, 0}}, {1, 0}},
    };
    for (const auto& c : large) {
        g_sprites.clear();
        engc_part_number_draw_large(100, 0, 0, 0, kWhite, c.p, c.value);
        EXPECT_EQ(placed(), c.at) << c.value;
        for (size_t i = 0; i < c.digits.size() && i < g_sprites.size(); i++) {
            const bool minus = c.digits[i] == 10;
            EXPECT_EQ(g_sprites[i].texture, ui(minus ? 0 : 1));
            EXPECT_EQ(g_sprites[i].u, minus ? rects[10][0] : 16 * c.digits[i]);
        }
    }
}

TEST_F(engc_text_ui, fixed_sprites_and_the_message_box) {
    const uint8_t c[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        std::function<void()> draw;
        int texture;
        std::vector<std::array<float, 8>> cells;   // x, y, w, h, u, v, uw, vh
    };
    const Case cases[] = {
        {"icon", [&] { engc_part_draw_icon(100, 50, 0, 200, c, 0); }, 0, {{44, 50, 56, 64, 228, 1, 28, 31}}},
        {"mirrored icon", [&] { engc_part_draw_icon_mirrored(100, 50, 0, 100, c, 0); }, 0,
         {{100, 50, 28, 32, 252, 1, -24, 31}}},
        {"mark a", [&] { engc_part_draw_mark_a(100, 50, 0, 100, c, 0); }, 0, {{84, 34, 32, 32, 193, 65, 30, 30}}},
        {"mark b", [&] { engc_part_draw_mark_b(100, 50, 0, 50, c, 0); }, 0, {{92, 42, 16, 16, 225, 65, 30, 30}}},
        {"ui d", [&] { engc_part_draw_ui_d(100, 50, 0, 100, c, 0); }, 0, {{68, 18, 32, 32, 192, 96, 32, 32}}},
        {"ui d mirrored", [&] { engc_part_draw_ui_d_mirrored(100, 50, 0, 100, c, 0); }, 0,
         {{124, 18, -32, 32, 192, 96, 32, 32}}},
        {"ends", [&] { engc_part_draw_ui_c(100, 50, 0, 60, 20, c, 0); }, 0,
         {{84, 50, 16, 20, 192, 32, 16, 32}, {160, 50, 16, 20, 224, 32, 16, 32}}},
        {"ui b", [&] { engc_part_draw_ui_b(1, 2, 0, 0, c, 150); }, 1, {{1, 2, 48, 36, 160, 68, 32, 24}}},
        {"tile32", [&] { engc_part_draw_tile32(1, 2, 0, c); }, 0, {{1, 2, 32, 32, 160, 32, 32, 32}}},
        {"strip a", [&] { engc_part_draw_strip_a(1, 2, 0, 0, 100); }, 2, {{1, 2, 32, 16, 0, 1, 32, 16}}},
        {"strip b", [&] { engc_part_draw_strip_b(1, 2, 0, 0, 50); }, 2, {{1, 2, 16, 8, 0, 16, 32, 16}}},
        {"tile35", [&] { engc_part_draw_tile35(1, 2, 0, 100); }, 1, {{1, 2, 35, 35, 128, 0, 35, 35}}},
        {"banner", [&] { engc_part_draw_banner(1, 2, 0, 50); }, 0, {{1, 2, 80, 12, 0, 232, 160, 24}}},
        {"tile64 a", [&] { engc_part_draw_tile64_a(1, 2, 0, 50, c, 0); }, 1, {{1, 2, 32, 32, 0, 128, 64, 64}}},
        {"tile64 b", [&] { engc_part_draw_tile64_b(1, 2, 0, 100, c, 0); }, 1, {{1, 2, 64, 64, 0, 192, 64, 64}}},
        {"tile64 c", [&] { engc_part_draw_tile64_c(1, 2, 0, 100, c, 0); }, 1, {{1, 2, 64, 64, 64, 192, 64, 64}}},
        {"gauge full", [&] { engc_part_draw_gauge(1, 2, 0, 200, 10, 100, c); }, 0, {{1, 2, 200, 10, 0, 208, 169, 16}}},
        {"gauge half", [&] { engc_part_draw_gauge(1, 2, 0, 200, 10, 50, c); }, 0, {{1, 2, 100, 10, 0, 208, 84, 16}}},
        {"gauge empty", [&] { engc_part_draw_gauge(1, 2, 0, 200, 10, 0, c); }, 0, {{1, 2, 0, 10, 0, 208, 0, 16}}},
        {"message box", [&] { engc_part_message_box_draw(7, 7, 3000, 7, 7, c); }, 3,
         {{0, 134, 480, 29, 0, 1, 31, 28}, {0, 163, 480, 109, 0, 29, 31, 1}}},
        {"full image", [&] { engc_part_draw_full_image(5, 6, 0, c, 0); }, 4, {{5, 6, 400, 300, 0, 0, 400, 300}}},
    };
    for (const Case& k : cases) {
        g_sprites.clear();
        k.draw();
        std::vector<std::array<float, 8>> got;
        for (const Sprite& s : g_sprites) {
            got.push_back({s.x, s.y, s.w, s.h, s.u, s.v, s.uw, s.vh});
            EXPECT_EQ(s.texture, ui(k.texture)) << k.what;
        }
        EXPECT_EQ(got, k.cells) << k.what;
    }
    // The whole image at the real pair: 400 x 300 texels are 100 x 75 units.
    scale(4.0f, 1080.0f / 272.0f);
    g_sprites.clear();
    engc_part_draw_full_image(0, 0, 0, c, 0);
    ASSERT_EQ(g_sprites.size(), 1u);
    EXPECT_EQ(g_sprites[0].w, 400.0f);
    EXPECT_EQ(g_sprites[0].h, 300.0f);   // uniform: 75 x 4
}

TEST_F(engc_text_ui, style_glyphs_overlays_and_scroll_bars) {
    P2Data d = p2_embedded_data;
    for (int s = 0; s < kP2UiStyles; s++) {
        d.parts.style_size[s][0] = 30, d.parts.style_size[s][1] = 20;
        d.parts.style_rect[s][0] = 10, d.parts.style_rect[s][1] = 20;
        d.parts.style_rect[s][2] = 40, d.parts.style_rect[s][3] = 40;
        d.parts.style_texture[s] = s % 2;
    }
    GameData g = app_test::kData;
    g.p2 = &d;
    game_data_install(&g);
    const uint8_t c[4] = {1, 2, 3, 4};
    struct Case {
        int32_t style, step;
        std::vector<std::array<float, 8>> cells;
    };
    const Case cases[] = {
        {0, 0, {{100, 50, 30, 20, 10, 20, 30, 20}}},
        {1, 0, {{100, 54, 30, 20, 10, 20, 30, 20}}},   // texture 1 moves it 4 down
        {2, 1, {{100, 50, 36, 24, 10, 20, 30, 20}}},
        {4, -10, {{100, 50, 0, 0, 10, 20, 30, 20}}},
        {10, 0, {{100, 50, 25, 16, 11, 21, 28, 18}}},      // 28 x 18 at 90 %, inset, no shift
        {9, 5, {{101, 55, 53, 34, 11, 21, 28, 18}}},       // 190 %: one unit right and down
        {12, 0, {{100, 50, 30, 20, 10, 20, 30, 20}, {113, 72, 15, 10, 96, 128, 24, 24}}},
        {16, 0, {{100, 50, 30, 20, 10, 20, 30, 20}, {126, 58, 15, 10, 120, 152, 24, 24}}},
        {11, 0, {{100, 54, 30, 20, 10, 20, 30, 20}, {113, 52, 15, 10, 120, 128, 24, 24}}},
        {15, 0, {{100, 54, 30, 20, 10, 20, 30, 20}, {100, 63, 15, 10, 96, 152, 24, 24}}},
    };
    for (const Case& k : cases) {
        g_sprites.clear();
        engc_part_draw_style_glyph(k.style, 100, 50, 0, k.step, c, 0);
        std::vector<std::array<float, 8>> got;
        for (const Sprite& s : g_sprites) {
            got.push_back({s.x, s.y, s.w, s.h, s.u, s.v, s.uw, s.vh});
            EXPECT_EQ(s.texture, ui(k.style % 2));
        }
        EXPECT_EQ(got, k.cells) << "style " << k.style << " step " << k.step;
    }
    EXPECT_EQ(engc_part_style_width(9, 0), 30);   // the queries do not inset
    EXPECT_EQ(engc_part_style_height(3, 1), 24);
    EXPECT_EQ(engc_part_style_width(17, 0), 0);

    // The knob's top: y + 6 at value 0, y + 6 + travel (208 - 24 - 2 x 6) at the maximum, as far
    // from the track's foot as from its top.
    const struct {
        bool fixed;
        int32_t p, value;
        std::array<float, 4> bar, knob;
    } bars[] = {
        {false, 100, 0, {10, 20, 24, 208}, {15, 26, 16, 24}},
        {false, 100, 50, {10, 20, 24, 208}, {15, 198, 16, 24}},
        {false, 50, 25, {10, 20, 12, 104}, {12, 66, 8, 12}},   // travel 104 - 12 - 6 = 86, x 25 / 50 = 43
        {true, 50, 25, {10, 20, 24, 104}, {15, 66, 16, 12}},
    };
    for (const auto& b : bars) {
        g_sprites.clear();
        (b.fixed ? engc_part_draw_scrollbar_fixed : engc_part_draw_scrollbar)(10, 20, 500, b.p, 0, b.value, 50);
        ASSERT_EQ(g_sprites.size(), 2u);
        EXPECT_EQ((Placed{g_sprites[0].x, g_sprites[0].y, g_sprites[0].w, g_sprites[0].h}), b.bar);
        EXPECT_EQ((Placed{g_sprites[1].x, g_sprites[1].y, g_sprites[1].w, g_sprites[1].h}), b.knob) << b.value;
        EXPECT_EQ(g_sprites[1].z, 490.0f);
        EXPECT_EQ(g_sprites[1].u, 192);
    }
    game_data_install(&app_test::kData);
}

// A scroll bar's knob stands inside its track at every value from 0 to the maximum, at the
// sizes the screens draw it (the collection at 100 %, the title's picture viewer at 125 %).
TEST_F(engc_text_ui, the_scroll_knob_stays_inside_its_track_at_every_value) {
    game_data_install(&app_test::kData);
    for (const bool fixed : {false, true})
        for (const int32_t p : {50, 100, 125})
            for (const int32_t maximum : {26, 50, 408})
                for (int32_t value = 0; value <= maximum; value++) {
                    g_sprites.clear();
                    (fixed ? engc_part_draw_scrollbar_fixed : engc_part_draw_scrollbar)(457, 5, 4780, p, 4, value, maximum);
                    ASSERT_EQ(g_sprites.size(), 2u);
                    const Sprite &bar = g_sprites[0], &knob = g_sprites[1];
                    EXPECT_TRUE(knob.y >= bar.y && knob.y + knob.h <= bar.y + bar.h && knob.x >= bar.x &&
                                knob.x + knob.w <= bar.x + bar.w)
                        << (fixed ? "fixed" : "scaled") << " at " << p << " %, value " << value << " of " << maximum
                        << ": the knob from y " << knob.y << " to " << knob.y + knob.h << ", its track from " << bar.y
                        << " to " << bar.y + bar.h;
                }
}

TEST_F(engc_text_ui, the_banner_pulses_between_64_and_255) {
    std::vector<int> alphas;
    for (int k = 0; k < 123; k++) engc_part_draw_pulse_banner(0, 0, 0, 100);
    for (const Sprite& s : g_sprites) alphas.push_back((int)(s.colour >> 24));
    EXPECT_EQ(alphas[0], 64);
    EXPECT_EQ(alphas[30], 64 + 191 * 30 / 60);
    EXPECT_EQ(alphas[60], 255);
    EXPECT_EQ(alphas[61], 255);   // back down from 255
    EXPECT_EQ(alphas[62], 251);   // (59 x 255 + 64) / 60
    EXPECT_EQ(alphas[121], 64);
    EXPECT_EQ(alphas[122], 64);
    EXPECT_EQ(placed()[0], (Placed{0, 0, 191, 31}));
}

TEST_F(engc_text_ui, a_second_load_keeps_slot_0_and_release_frees_everything) {
    const void* first = ui(0);
    engc_ui_tex_load_once("ui0b", heap_copy({1}), 1);
    EXPECT_EQ(ui(0), first);
    const EngineTexture* old = tex(engc_ui.tex[3]);
    engc_ui_tex_load(3, "ui3b", heap_copy({1}), 1);
    EXPECT_STREQ(tex(engc_ui.tex[3])->name, "ui3b");
    bool kept = false;
    for (const auto& e : handle_table_instance()->entries) kept |= e.handle.obj == (const EngineResource*)old;
    EXPECT_TRUE(kept);
    install_font0();
    engc_ui_release();
    for (int k = 0; k < 5; k++) EXPECT_EQ(ui(k), nullptr);
    EXPECT_EQ(engc_glyph_bearings0.data, nullptr);
    EXPECT_EQ(engc_glyph_colours0.data, nullptr);
}

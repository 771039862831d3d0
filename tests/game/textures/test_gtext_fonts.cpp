// Bitmap fonts on hand-built font files: the header and glyph table, the halving glyph search,
// cell placement on the page grid, refused files and streams, renderer defaults, string decoding,
// the measurement of both layouts and the layouts into the glyph queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/gfx/gfx_device.h"
#include "game/packages/pkg_fs.h"
#include "game/textures/gtex_font.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tests/game/textures/font_fixture.h"

ENGINE_TEST_ENV();

namespace {

using namespace font_fixture;

struct Font {
    GameFont f;
    explicit Font(const std::string& file) {
        gtex_font_construct(&f);
        gtex_font_load_memory(&f, file.data(), file.size());
    }
    ~Font() { gtex_font_destruct(&f); }
};

TEST(gtext_font, header_and_glyph_search) {
    const std::vector<Glyph> glyphs = {{10, 1, 3}, {0x41, 2, 4}, {0x42, 3, 5}, {0xE383BC, 4, 6}, {~0ull, 5, 7}};
    Font font(font_file(256, 128, 16, 32, glyphs, -1, 1));
    const GameFont& f = font.f;
    ASSERT_EQ(f.loaded, 1);
    EXPECT_EQ(f.glyph_count, 5);
    EXPECT_EQ(f.columns, 16u);
    EXPECT_EQ(f.rows, 4u);
    EXPECT_EQ(f.half_width_units, 8u);
    EXPECT_EQ(f.shift_jis, 1);
    EXPECT_EQ(f.pages.count, 1u);
    EXPECT_EQ(gtex_font_program_choice(&f), 0u);
    EXPECT_EQ(f.ops->cell_width(&f), 16);
    EXPECT_EQ(f.ops->cell_height(&f), 32);
    EXPECT_FALSE(f.ops->has_glyph_boxes(&f));
    for (uint32_t i = 0; i < glyphs.size(); i++) {
        EXPECT_EQ(f.ops->glyph_index(&f, glyphs[i].code), i) << glyphs[i].code;
        EXPECT_EQ(f.ops->glyph_info_for_code(&f, glyphs[i].code)->width, glyphs[i].width);
    }
    for (uint64_t absent : {0ull, 0x40ull, 0x43ull, 0xFFFFFFFFull}) EXPECT_EQ(f.ops->glyph_index(&f, absent), 0u);
}

TEST(gtext_font, glyph_cells_on_the_page_grid) {
    struct Case {
        uint16_t pw, ph, cw, ch;
        uint32_t cell, x, y, page;
    } cases[] = {
        {256, 256, 16, 16, 37, 80, 32, 0},    {256, 256, 16, 16, 300, 192, 32, 1},
        {256, 256, 16, 16, 255, 240, 240, 0}, {256, 256, 0, 16, 37, 0, 0, 0},   // no columns
        {256, 0, 16, 16, 37, 80, 32, 0},   // no rows: the row stays, times a cell height of 16
    };
    for (auto& k : cases) {
        Font font(font_file(k.pw, k.ph, k.cw, k.ch, {{0x41, k.cell, 1}}));
        ASSERT_EQ(font.f.loaded, 1);
        uint32_t x = 9, y = 9, page = 9;
        font.f.ops->glyph_location(&font.f, 0, &x, &y, &page);
        EXPECT_EQ(x, k.x) << k.cell << " " << k.cw;
        EXPECT_EQ(page, k.page) << k.cell << " " << k.cw;
        EXPECT_EQ(y, k.y) << k.cell << " " << k.ph;
    }
}

TEST(gtext_font, refused_files_leave_the_font_unloaded) {
    const std::string good = font_file(64, 64, 8, 8, {{0x41, 0, 1}, {0x42, 1, 1}});
    std::string negative = good, too_many = good, short_table = good;
    put32(negative, 16 + 8, 0xFFFFFFFF);
    put32(too_many, 16 + 8, 3);
    put32(short_table, 12, 20);
    std::string huge = good;
    put32(huge, 12, 0xFFFFFFF0);
    for (const std::string& f :
         {good.substr(0, 10), good.substr(0, 16 + 72 + 8), negative, too_many, short_table, huge}) {
        Font font(f);
        EXPECT_EQ(font.f.loaded, 0);
        EXPECT_EQ(font.f.glyph_table, nullptr);
    }
    // A font without glyphs loads, and every lookup names the empty glyph.
    Font none(font_file(64, 64, 8, 8, {}));
    ASSERT_EQ(none.f.loaded, 1);
    EXPECT_EQ(none.f.ops->glyph_index(&none.f, 0x41), 0u);
    EXPECT_EQ(none.f.ops->glyph_info(&none.f, 0)->width, 0);
    // An image in no texture format (a 16-bit TGA), and a grey one, which decodes to 32-bit texels
    // where the page takes 8-bit ones, leave an empty page; the font still loads.
    struct Page {
        std::string image;
        const char* log;
    } pages[] = {{grey_tga(2, 2, std::string(8, '\x01'), 16), "the page image is in no texture format"},
                 {grey_tga(2, 2, "\x01\x02\x03\x04"), "the page image decodes to 32-bit texels, not 8-bit ones"}};
    for (const Page& p : pages) {
        testing::internal::CaptureStderr();
        Font empty_page(font_file(64, 64, 8, 8, {{0x41, 0, 1}, {0x42, 1, 1}}, -1, 0, p.image));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(p.log), std::string::npos) << log;
        EXPECT_EQ(empty_page.f.loaded, 1);
        ASSERT_EQ(empty_page.f.pages.count, 1u);
        EXPECT_EQ(empty_page.f.pages.items[0], nullptr);
    }
}

// A stream whose data is resident: the font reads the stream's byte count of it.
TEST(gtext_font, load_from_a_stream) {
    const std::string file = font_file(64, 64, 8, 8, {{0x41, 0, 1}, {0x42, 1, 1}});
    struct Case {
        const char* what;
        bool data;
        uint32_t size;
        uint8_t loaded;
        const char* log;
    } cases[] = {
        {"whole", true, (uint32_t)file.size(), 1, nullptr},
        {"its size cuts the page header", true, 16 + 72 + 8, 0,
         "holds 96 bytes, 104 needed for its glyph table and page header"},
        {"its size cuts the header", true, 10, 0, "needed for its header"},
        {"no data and no file behind it", false, (uint32_t)file.size(), 0, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamObject s = {};
        s.state = kStreamNone;
        s.refs = 1;
        s.data = c.data ? (void*)file.data() : nullptr;
        s.size = c.size;
        memcpy(s.name, "font.bin", 9);
        StreamHandle h = {&s};
        GameFont f;
        gtex_font_construct(&f);
        testing::internal::CaptureStderr();
        gtex_font_load(&f, &h);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f.loaded, c.loaded);
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        if (c.loaded) {
            EXPECT_EQ(f.glyph_count, 2);
        }
        gtex_font_destruct(&f);
    }
}

TEST(gtext_font, renderer_defaults) {
    static GfxDevice device;
    device.display_width = 1920;
    device.display_height = 1080;
    GfxDevice* saved = gdev_device;
    gdev_device = &device;
    Font loaded(font_file(64, 64, 12, 20, {{0x41, 0, 1}}, -1, 1));
    Font unloaded("");
    static GlyphRenderer r, u;
    gtex_glyph_renderer_init(&r, &loaded.f);
    gtex_glyph_renderer_init(&u, &unloaded.f);
    gdev_device = saved;
    EXPECT_EQ(r.line_height, 21);
    EXPECT_EQ(r.size_x, 12.0f);
    EXPECT_EQ(r.size_y, 20.0f);
    EXPECT_EQ(r.base_size_y, 20.0f);
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.shift_jis, 1);
    EXPECT_EQ(r.wrap_right, 1919.0f);
    EXPECT_EQ(r.wrap_bottom, 1079.0f);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
    EXPECT_EQ(r.scale, 1.0f);
    EXPECT_EQ(r.join_dashes, 1);
    EXPECT_EQ(r.draw_layer, 1u);
    EXPECT_EQ(u.line_height, 1);
    EXPECT_EQ(u.size_x, 0.0f);
    EXPECT_EQ(u.enabled, 0);
}

TEST(gtext_decode, byte_sequences) {
    struct Case {
        const char* text;
        bool shift_jis;
        std::vector<uint64_t> codes;
        std::vector<uint8_t> single;
    } cases[] = {
        {"\x82\xA0"
         "a",
         true,
         {0x82A0, 'a'},
         {0, 1}},
        {"\x82", true, {0x82}, {0}},
        {"\xE0\x40\xA0", true, {0xE040, 0xA0}, {0, 1}},
        {"\xC3\xA9", false, {0xC3A9}, {0}},
        {"\xE3\x83\xBC"
         "b",
         false,
         {0xE383BC, 'b'},
         {0, 1}},
        {"\xF0\x9F\x98\x80", false, {0xF09F9880}, {0}},
        {"\xE3\x83", false, {0xE383}, {0}},   // cut short by the zero
        {"\xFE\xFF", false, {0xFE, 0xFF}, {0, 0}},
    };
    for (auto& k : cases) {
        const uint8_t* p = (const uint8_t*)k.text;
        std::vector<uint64_t> codes;
        std::vector<uint8_t> single;
        while (*p) {
            uint8_t s = 9;
            codes.push_back(gtex_text_next_code(&p, k.shift_jis, &s));
            single.push_back(s);
        }
        EXPECT_EQ(codes, k.codes) << k.text;
        EXPECT_EQ(single, k.single) << k.text;
    }
}

class gtext_measure : public ::testing::Test {
  protected:
    Font font{font_file(256, 256, 16, 16, {{'a', 1, 7}, {'b', 2, 3}})};
    GlyphRenderer r = {};
    void SetUp() override {
        gtex_glyph_renderer_init(&r, &font.f);
        r.size_x = 20;
    }
};

TEST_F(gtext_measure, cell_layout) {
    r.shift_jis = 1;
    const std::pair<const char*, float> cases[] = {
        {"", 0},
        {"\n\n", 0},
        {"ab", 20},
        {"\x82\xA0"
         "a",
         30},
        {"abc\na", 30},
        {"abc\n", 30},
        {"a\nabcd", 40},
    };
    for (auto [text, width] : cases) EXPECT_EQ(gtex_text_measure(&r, text), width) << text;
    r.spacing = 2;
    EXPECT_EQ(gtex_text_measure(&r, "ab"), 24);
}

TEST_F(gtext_measure, proportional_layout) {
    r.layout_mode = 1;
    r.size_x = 32;   // twice the cell width: (32 / 16) x (width + 1), then 1 and the spacing
    EXPECT_EQ(gtex_text_measure(&r, "a"), 2 * 8 + 1);
    EXPECT_EQ(gtex_text_measure(&r, "ab"), 17 + 2 * 4 + 1);
    r.spacing = 1;
    EXPECT_EQ(gtex_text_measure(&r, "ab"), 18 + 10);
}

TEST_F(gtext_measure, the_control_callback) {
    r.spacing = 1;
    r.control_callback = [](uint64_t code, float* pen, float*, float*, float*, float*, float* extra, bool may_draw) {
        EXPECT_FALSE(may_draw);
        EXPECT_EQ(*pen, 0.0f);
        if (code == 'x') {   // laid out normally, with extra advance and a pen move
            *pen = 3;
            *extra = 2;
            return 0;
        }
        return 5;
    };
    EXPECT_EQ(gtex_text_measure(&r, "abc"), 18);
    EXPECT_EQ(gtex_text_measure(&r, "x"), 10 + 1 + 5);
    EXPECT_EQ(gtex_text_measure(&r,
                                "\x0b"
                                "a"),
              12)
        << "code 11 is no escape here";
}

TEST_F(gtext_measure, the_char_map_callback) {
    r.char_map_callback = [](uint64_t code, uint8_t* single) -> uint64_t {
        if (code == 'b') *single = 0;
        return code == (uint64_t)'|' ? 10 : code;
    };
    EXPECT_EQ(gtex_text_measure(&r, "ab"), 30);
    EXPECT_EQ(gtex_text_measure(&r, "aaa|a"), 30);
}

// ---------------------------------------------------------------------------------------------
// Text layout into the glyph queue

constexpr int32_t kUnused = -77;

// A queued glyph: page, screen rectangle, texel rectangle.
struct Box {
    int32_t page;
    float x0, x1, y0, y1, tx0, tx1, ty0, ty1;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "{" << b.page << ", " << b.x0 << ".." << b.x1 << ", " << b.y0 << ".." << b.y1 << ", tex " << b.tx0
             << ".." << b.tx1 << ", " << b.ty0 << ".." << b.ty1 << "}";
}

// The same font class with a box per glyph.
bool boxes(const GameFont*) { return true; }
const GameFontOps kBoxFont = [] {
    GameFontOps o = gtex_font_class;
    o.has_glyph_boxes = boxes;
    return o;
}();

// 16 x 16 cells on a 256 x 256 page; the glyph of code 1 is glyph 0, which is never drawn.
class gtext_layout : public ::testing::Test {
  protected:
    Font font{font_file(256, 256, 16, 16,
                        {{1, 0, 4},
                         {'A', 1, 11},
                         {'B', 2, 7, 1},
                         {'C', 3, 5, 0, 3},
                         {0xE29480, 4, 12},
                         {0xE383BC, 5, 10, 0, 0, 2}})};
    GlyphRenderer r = {};
    void SetUp() override {
        ASSERT_EQ(font.f.loaded, 1);
        gtex_glyph_renderer_init(&r, &font.f);
        r.layout_mode = 1;
    }
    // What one draw queued: the queue is marked unused before it.
    std::vector<Box> draw(const char* text, float x, float y) {
        for (GlyphQuad& q : r.queue) q.page = kUnused;
        gtex_text_draw(&r, 0xFF00FF00u, text, x, y, 0.25f);
        EXPECT_EQ(r.queue_count, 0) << "the flush empties the queue";
        std::vector<Box> out;
        for (const GlyphQuad& q : r.queue) {
            if (q.page == kUnused) break;
            out.push_back({q.page, q.x0, q.x1, q.y0, q.y1, q.tex_x0, q.tex_x1, q.tex_y0, q.tex_y1});
        }
        return out;
    }
};

TEST_F(gtext_layout, proportional_lines) {
    // A: advance (11 - 0 + 1) = 12, then 1; B: left 1, width 7; C: a vertical offset of 3.
    EXPECT_EQ(draw("AB\nC", 100, 50), (std::vector<Box>{{0, 100, 112, 50, 66, 16, 28, 0, 16},
                                                        {0, 112, 120, 50, 66, 32, 40, 0, 16},
                                                        {0, 100, 106, 70, 86, 48, 54, 0, 16}}));
    EXPECT_EQ(r.pen_x, 107.0f);
    EXPECT_EQ(r.pen_y, 67.0f);
    EXPECT_EQ(r.text_height, 2 * r.line_height);
    EXPECT_EQ(r.colour, 0xFF00FF00u);
    EXPECT_EQ(r.depth, 0.25f);

    // Twice as wide, 1.5 times as high, lowered by 1.5 x a baseline shift of 2.
    r.size_x = 32;
    r.size_y = 24;
    font.f.baseline_shift = 2;
    EXPECT_EQ(draw("C", 0, 0), (std::vector<Box>{{0, 0, 12, 1.5f, 25.5f, 48, 54, 0, 16}}));
    EXPECT_EQ(r.pen_x, 13.0f);
    font.f.baseline_shift = 0;

    // Empty text: nothing queued, the pen where it was put, one line high.
    r.size_x = r.size_y = 16;
    EXPECT_TRUE(draw("", 5, 6).empty());
    EXPECT_EQ(r.pen_x, 5.0f);
    EXPECT_EQ(r.pen_y, 6.0f);
    EXPECT_EQ(r.text_height, r.line_height);
}

TEST_F(gtext_layout, cells) {
    r.layout_mode = 0;
    struct Case {
        const char* text;
        uint8_t join;
        std::vector<Box> boxes;
        float pen;
    } cases[] = {
        // Single-byte characters take half a cell and half a cell of texels; a multi-byte one a
        // whole cell; an absent glyph is not drawn but advances.
        {"AB\xE3\x83\xBC",
         1,
         {{0, 0, 8, 0, 16, 16, 24, 0, 16}, {0, 8, 16, 0, 16, 32, 40, 0, 16}, {0, 16, 32, 0, 16, 80, 96, 0, 16}},
         32},
        {"ZA", 1, {{0, 8, 16, 0, 16, 16, 24, 0, 16}}, 16},
        // The first dash code (width 10): the second dash starts 16 - (10 + 5) = 1 further left.
        {"\xE3\x83\xBC\xE3\x83\xBC", 1, {{0, 0, 16, 0, 16, 80, 96, 0, 16}, {0, 15, 31, 0, 16, 80, 96, 0, 16}}, 31},
        // The second (width 12): 16 - 12 - 2 = 2 further left.
        {"\xE2\x94\x80\xE2\x94\x80", 1, {{0, 0, 16, 0, 16, 64, 80, 0, 16}, {0, 14, 30, 0, 16, 64, 80, 0, 16}}, 30},
        {"\xE3\x83\xBC\xE3\x83\xBC", 0, {{0, 0, 16, 0, 16, 80, 96, 0, 16}, {0, 16, 32, 0, 16, 80, 96, 0, 16}}, 32},
        {"\xE3\x83\xBC\n\xE3\x83\xBC", 1, {{0, 0, 16, 0, 16, 80, 96, 0, 16}, {0, 0, 16, 17, 33, 80, 96, 0, 16}}, 16},
    };
    for (const Case& c : cases) {
        r.join_dashes = c.join;
        EXPECT_EQ(draw(c.text, 0, 0), c.boxes) << c.text;
        EXPECT_EQ(r.pen_x, c.pen) << c.text;
    }
    // Shift-JIS: 0x82 0xA0 is one multi-byte code (absent here), a whole cell.
    r.shift_jis = 1;
    EXPECT_EQ(draw("\x82\xA0"
                   "A",
                   0, 0),
              (std::vector<Box>{{0, 16, 24, 0, 16, 16, 24, 0, 16}}));
}

TEST_F(gtext_layout, glyph_boxes) {
    font.f.ops = &kBoxFont;
    font.f.ascent = 4;
    // Proportional: the record's advance (9) x 1 - 1, then 1; the box from left and width, its top
    // at the ascent.
    EXPECT_EQ(draw("B", 10, 0), (std::vector<Box>{{0, 11, 18, 4, 4, 32, 39, 0, 0}}));
    EXPECT_EQ(r.pen_x, 10.0f + 8 + 1);
    // Cells: a multi-byte glyph of width 10 aligned right (2) in its 16 pixels; a single-byte one
    // of width 11 centred in 8 (scaled by 8 / 8 half-width units).
    r.layout_mode = 0;
    EXPECT_EQ(draw("\xE3\x83\xBC"
                   "A",
                   0, 0),
              (std::vector<Box>{{0, 6, 16, 4, 4, 80, 90, 0, 0}, {0, 14.5f, 25.5f, 4, 4, 16, 27, 0, 0}}));
}

TEST_F(gtext_layout, wrapping) {
    r.wrap_right = 130;
    r.wrap_mode = 1;
    // The third A (126 + 16 > 130) starts the next line and is drawn there.
    EXPECT_EQ(draw("AAA", 100, 50), (std::vector<Box>{{0, 100, 112, 50, 66, 16, 28, 0, 16},
                                                     {0, 113, 125, 50, 66, 16, 28, 0, 16},
                                                     {0, 100, 112, 67, 83, 16, 28, 0, 16}}));
    EXPECT_EQ(r.text_height, 34);
    // Mode 2 drops it and the rest of its line; the line feed moves down once more.
    r.wrap_mode = 2;
    EXPECT_EQ(draw("AAAA\nA", 100, 50), (std::vector<Box>{{0, 100, 112, 50, 66, 16, 28, 0, 16},
                                                          {0, 113, 125, 50, 66, 16, 28, 0, 16},
                                                          {0, 100, 112, 84, 100, 16, 28, 0, 16}}));
    EXPECT_EQ(r.text_height, 51);
}

std::vector<uint64_t> g_controlled;
std::vector<bool> g_may_draw;
int32_t control(uint64_t code, float*, float*, float*, float*, float*, float* extra, bool may_draw) {
    g_controlled.push_back(code);
    g_may_draw.push_back(may_draw);
    if (code == 'B') return 7;
    if (code == 'C') *extra = 3;
    return code == 0xB05 ? 0 : -1;
}

TEST_F(gtext_layout, control_callback) {
    r.spacing = 2;
    r.control_callback = control;
    for (uint16_t hidden : {0, 1}) {
        SCOPED_TRACE(hidden);
        r.hidden = hidden;
        g_controlled.clear();
        g_may_draw.clear();
        // The escape 11 0x05 is dropped whole; B is handled (exactly 7, no spacing); C gets 3 more.
        const std::vector<Box> got = draw("\x0b\x05"
                                          "BC",
                                          0, 0);
        EXPECT_EQ(g_controlled, (std::vector<uint64_t>{0xB05, 'B', 'C'}));
        EXPECT_EQ(g_may_draw, std::vector<bool>(3, !hidden));
        const std::vector<Box> want = {{0, 7, 13, 3, 19, 48, 54, 0, 16}};
        EXPECT_EQ(got, hidden ? std::vector<Box>() : want);
        EXPECT_EQ(r.pen_x, 7.0f + 6 + 1 + 2 + 3);
        EXPECT_EQ(r.text_height, r.line_height);
    }
    // Code 11 at the end of the text: the zero is not read past.
    g_controlled.clear();
    draw("\x0b", 0, 0);
    EXPECT_EQ(g_controlled, (std::vector<uint64_t>{0xB00}));
}

TEST_F(gtext_layout, char_map_callback) {
    r.char_map_callback = [](uint64_t code, uint8_t*) -> uint64_t {
        return code == 'x' ? 10 : code == 'y' ? 'A' : code;
    };
    EXPECT_EQ(draw("yxA", 0, 0),
              (std::vector<Box>{{0, 0, 12, 0, 16, 16, 28, 0, 16}, {0, 0, 12, 17, 33, 16, 28, 0, 16}}));
}

TEST_F(gtext_layout, entry_points) {
    // Formatted: depth 1; a result past 2047 bytes is cut (2047 absent spaces of half a cell).
    r.layout_mode = 0;
    gtex_text_draw_format(&r, 0x11223344u, 3, 4, "%3000s", "");
    EXPECT_EQ(r.depth, 1.0f);
    EXPECT_EQ(r.colour, 0x11223344u);
    EXPECT_EQ(r.pen_x, 3.0f + 2047 * 8);
    EXPECT_EQ(r.pen_y, 4.0f);
    // A full queue is never written past.
    std::string many(1000, 'A');
    draw(many.c_str(), 0, 0);
    EXPECT_EQ(r.pen_x, 8000.0f);
    // A renderer that is not enabled changes nothing.
    r.enabled = 0;
    r.text_height = -5;
    gtex_text_draw(&r, 1, "AB", 9, 9, 9);
    gtex_text_draw_format(&r, 1, 9, 9, "%s", "AB");
    EXPECT_EQ(r.pen_x, 8000.0f);
    EXPECT_EQ(r.text_height, -5);
    EXPECT_EQ(r.colour, 0xFF00FF00u);
}

}  // namespace

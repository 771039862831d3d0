// Bitmap fonts on hand-built font files: the header and glyph table, the halving glyph search,
// cell placement on the page grid, refused files, renderer defaults, string decoding and the
// measurement of both layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/gfx/gfx_device.h"
#include "game/gfx/gtex_font.h"
#include "tests/game/foundation/test_engine_env.h"

// Builds font files in memory as byte strings, loads each through a small owning wrapper and
// checks what the library makes of them. The lookup cases go through the font's own table of
// operations. The measuring cases set up a renderer from a loaded font and compare text widths
// worked out by hand. Lookups are by packed byte codes rather than Unicode code points, so the
// decoding cases fix the same code form that the glyph tables hold.
ENGINE_TEST_ENV();

namespace {

// Writes the low byte first, in place, so the string must already reach past the last byte
// written.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

// One row of the glyph table to build. List rows by ascending code, because the halving search
// depends on that order and font_file writes them as given. The cell counts along a row of the
// page grid, then down, then on to the next page.
struct Glyph {
    uint64_t code;
    uint32_t cell;
    uint16_t width;
};

// A font file: the header, the glyph table (count in its header record) and a page header before
// a 2x2 grey TGA page image.
std::string font_file(uint16_t pw, uint16_t ph, uint16_t cw, uint16_t ch, const std::vector<Glyph>& glyphs,
                      int32_t count = -1, uint8_t shift_jis = 0) {
    // Record 0 is the table's own header, so glyph i starts at 24 * (i + 1); two glyphs make a
    // 72-byte table.
    std::string table(24 * (glyphs.size() + 1), '\0');
    // A negative argument means the real number of glyphs, so a test that wants a negative count
    // in the file has to patch the finished bytes at 16 + 8.
    put32(table, 8, count < 0 ? (uint32_t)glyphs.size() : (uint32_t)count);
    for (size_t i = 0; i < glyphs.size(); i++) {
        const size_t at = 24 * (i + 1);
        put32(table, at, glyphs[i].cell);
        // This field holds width + 2 while offset 18 holds the plain width, so a reader that took
        // the wrong one would give a different number.
        put16(table, at + 4, glyphs[i].width + 2);
        memcpy(&table[at + 8], &glyphs[i].code, 8);
        put16(table, at + 18, glyphs[i].width);
    }
    std::string s(16, '\0');
    put16(s, 0, pw);
    put16(s, 2, ph);
    put16(s, 4, cw);
    put16(s, 6, ch);
    put16(s, 8, 1);
    s[10] = (char)shift_jis;
    // The table's size in bytes, header record included; the page header follows directly after
    // that many bytes.
    put32(s, 12, (uint32_t)table.size());
    std::string page(16, '\0');
    put32(page, 8, 0);
    std::string tga(18, '\0');
    // Type 3 is an uncompressed greyscale image; at 8 bits a pixel, 2x2 needs just the four bytes
    // appended below.
    tga[2] = 3;
    put16(tga, 12, 2);
    put16(tga, 14, 2);
    tga[16] = 8;
    return s + table + page + tga + "\x01\x02\x03\x04";
}

// Ties a font's construct, load and destruct to one scope, whether or not the load succeeds. The
// file is often a temporary that dies with the declaration, so the loaded font must not point into
// it.
struct Font {
    GameFont f;
    explicit Font(const std::string& file) {
        gtex_font_construct(&f);
        gtex_font_load_memory(&f, file.data(), file.size());
    }
    ~Font() { gtex_font_destruct(&f); }
};

// The grid follows from the header: 256 / 16 = 16 columns and 128 / 32 = 4 rows.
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
    // A miss gives index 0, which is also the index of the first glyph, here code 10. 0xFFFFFFFF
    // must miss although ~0 is in the table, which holds only if all 64 bits are compared.
    for (uint64_t absent : {0ull, 0x40ull, 0x43ull, 0xFFFFFFFFull}) EXPECT_EQ(f.ops->glyph_index(&f, absent), 0u);
}

// With 256 / 16 = 16 columns and 16 rows a page has 256 cells. Cell 300 is cell 44 of page 1, and
// 44 = 2 * 16 + 12 gives x = 12 * 16 = 192 and y = 2 * 16 = 32.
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
        // Starting at 9, a value no case expects, shows that all three outputs are written even
        // where the answer is 0.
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
    // The glyph table starts after the 16-byte header and its count sits 8 bytes in.
    put32(negative, 16 + 8, 0xFFFFFFFF);
    // Three glyphs need 96 bytes, but the table has only 72.
    put32(too_many, 16 + 8, 3);
    // 20 bytes cannot hold even the 24-byte header record.
    put32(short_table, 12, 20);
    std::string huge = good;
    // Added to the 16-byte header this makes exactly 2^32, so a bounds check done in 32 bits would
    // wrap to 0 and accept it.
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
    // An image in no texture format leaves an empty page; the font still loads.
    std::string bad_page = good;
    // The file ends with four pixel bytes, preceded by the descriptor byte and then the depth.
    bad_page[bad_page.size() - 6] = 16;   // the TGA depth
    Font empty_page(bad_page);
    EXPECT_EQ(empty_page.f.loaded, 1);
    ASSERT_EQ(empty_page.f.pages.count, 1u);
    EXPECT_EQ(empty_page.f.pages.items[0], nullptr);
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
    // One more than the cell height of 20; the unloaded font below gives 0 + 1 = 1 by the same
    // sum.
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

// Codes are the raw bytes packed with the first one highest: C3 A9 becomes 0xC3A9, not the code
// point 0xE9. Some literals are split because a hex escape would otherwise swallow the letter
// after it.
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
        // Ends only if every call moves p forward and none steps over the closing zero, which the
        // cut-short sequences put to the test.
        while (*p) {
            uint8_t s = 9;
            codes.push_back(gtex_text_next_code(&p, k.shift_jis, &s));
            single.push_back(s);
        }
        EXPECT_EQ(codes, k.codes) << k.text;
        EXPECT_EQ(single, k.single) << k.text;
    }
}

// GoogleTest builds a new fixture for each case, so a callback, spacing or layout mode set in one
// does not reach the next. The size of 20 differs from the cell width of 16, which tells scaled
// advances from unscaled ones.
class gtext_measure : public ::testing::Test {
  protected:
    Font font{font_file(256, 256, 16, 16, {{'a', 1, 7}, {'b', 2, 3}})};
    GlyphRenderer r = {};
    void SetUp() override {
        gtex_glyph_renderer_init(&r, &font.f);
        r.size_x = 20;
    }
};

// A single-byte code advances half of size_x, 10, and a double-byte one the full 20, whether or
// not the font has a glyph for it: 'c' and 0x82A0 have none. The result is the widest line, not
// the last or the sum.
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
    // Spacing follows each code, the last included: 2 * (10 + 2) = 24.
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

// A non-zero return replaces the code's advance, and spacing is still added: "abc" gives 3 * (5 +
// 1) = 18. A return of 0 keeps the normal advance of 10 and adds the pen move and the extra, 3 +
// 2, to it.
TEST_F(gtext_measure, the_control_callback) {
    r.spacing = 1;
    r.control_callback = [](uint64_t code, float* pen, float*, float*, float*, float*, float* extra, bool may_draw) {
        EXPECT_FALSE(may_draw);
        // Holds for the later codes of "abc" too, so the pen handed in is an offset for this code
        // and not the running width.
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
        // Clearing the flag makes 'b' as wide as a double-byte code, so "ab" measures 10 + 20.
        if (code == 'b') *single = 0;
        return code == (uint64_t)'|' ? 10 : code;
    };
    EXPECT_EQ(gtex_text_measure(&r, "ab"), 30);
    // The mapped 10 acts as a line break, leaving lines of 30 and 10; without the break the width
    // would reach 50.
    EXPECT_EQ(gtex_text_measure(&r, "aaa|a"), 30);
}

}  // namespace

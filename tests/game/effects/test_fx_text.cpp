// Texts of effect nodes: character counts in both encodings, measures and glyph placements on a
// small font whose metrics are given by hand, and on the game's font as their glyph source;
// expected figures are worked out from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/effects/fx.h"
#include "game/textures/gtex_font.h"

namespace {

// Glyph g = the code for ASCII (none for a line feed), 200 for anything else.
const FxGlyphMetrics kA = {1, 7, -2}, kB = {0, 9, 0}, kC = {2, 5, 1}, kOther = {0, 11, 0};

const FxFontOps kOps = {
    [](const FxFont*, uint32_t code) -> int32_t { return code == 10 ? 0 : code < 128 ? (int32_t)code : 200; },
    [](const FxFont*, int32_t g) -> const FxGlyphMetrics* {
        return g == 'A' ? &kA : g == 'B' ? &kB : g == 'C' ? &kC : &kOther;
    },
    [](const FxFont*, int32_t g, uint32_t* u, uint32_t* v, uint32_t* page) {
        *u = (uint32_t)g * 16;
        *v = 32;
        *page = (uint32_t)g % 3;
    },
    nullptr,   // no page textures
};

struct Table {
    FxFont font = {&kOps, 256, 128, 8, 16, 0};
    FxTextTable t = {};
    std::vector<std::string> keep;
    std::vector<FxTextRecord> records;
    Table(std::vector<std::pair<uint64_t, std::vector<std::string>>> texts, bool sjis = false) {
        font.shift_jis = sjis;
        keep.reserve(5 * texts.size());
        for (auto& [id, strings] : texts) {
            FxTextRecord r = {};
            r.value = id;
            for (size_t k = 0; k < strings.size() && k < 5; k++) {
                keep.push_back(strings[k]);
                r.strings[k] = {keep.back().data(), (uint32_t)keep.back().size()};
            }
            records.push_back(r);
        }
        t.loaded = 1;
        t.records = {records.data(), records.data() + records.size(), records.data() + records.size()};
        t.line_height = 16;
        t.font = &font;
    }
};

// The quad of character index of text id at cell width 16 and line height 32 with spacing: the
// one given, or none (the quad left alone).
void expect_glyph(const FxTextTable* t, int32_t id, uint32_t index, int32_t spacing, bool placed, const FxGlyphQuad& want) {
    SCOPED_TRACE(testing::Message() << "text " << id << " index " << index);
    FxGlyphQuad q;
    memset(&q, 0x7f, sizeof q);
    const FxGlyphQuad untouched = q;
    fx_text_glyph(t, id, index, 16, 32, spacing, &q);
    if (!placed) {
        EXPECT_EQ(memcmp(&q, &untouched, sizeof q), 0);
        return;
    }
    if (memcmp(&q, &untouched, sizeof q) == 0) {
        ADD_FAILURE() << "no quad written";
        return;
    }
    EXPECT_EQ(q.page, want.page);
    EXPECT_EQ(q.left, want.left);
    EXPECT_EQ(q.right, want.right);
    EXPECT_EQ(q.top, want.top);
    EXPECT_EQ(q.tex_left, want.tex_left);
    EXPECT_EQ(q.tex_right, want.tex_right);
    EXPECT_EQ(q.tex_top, want.tex_top);
}

TEST(fx_eval_text, CharactersAreCountedInBothEncodings) {
    std::string cut(2000, 'A');
    Table utf({{1, {"AB\nC"}},
               {2, {"\xE3\x81\x82" "A"}},
               {3, {"A\xE3\x81"}},
               {4, {"\xFE\xFF"}},
               {5, {cut}},
               {6, {"AB\0CD"}},
               {(uint64_t)-1, {"minus", "one"}},
               {0xFFFFFFFFull, {"wide"}}});
    utf.keep[5].assign("AB\0CD", 5);
    utf.records[5].strings[0].length = 5;
    struct Case {
        int32_t id;
        uint32_t count;
        const char* what;
    };
    const Case cases[] = {
        {1, 3, "a line feed is no character"},
        {2, 2, "a three-byte character and one byte"},
        {3, 1, "a character cut short by the end ends the text"},
        {4, 2, "0xFE and 0xFF are one byte each"},
        {5, 1027, "an unterminated text stops at 1,027 bytes"},
        {6, 2, "the first zero ends the text"},
        {-1, 5, "ids compare as signed 64-bit numbers"},
        {7, 0, "missing"},
    };
    for (const Case& c : cases) EXPECT_EQ(fx_text_char_count(&utf.t, c.id), c.count) << c.what;
    utf.t.variant = 1;
    EXPECT_EQ(fx_text_char_count(&utf.t, -1), 3u) << "the second string";
    utf.t.loaded = 0;
    EXPECT_EQ(fx_text_char_count(&utf.t, 1), 0u) << "an unloaded table has no texts";

    Table sjis({{1, {"\x82\xA0" "A\x82"}}, {2, {"\x81\n"}}}, true);
    EXPECT_EQ(fx_text_char_count(&sjis.t, 1), 3u) << "a pair, one byte and a lone lead at the end";
    EXPECT_EQ(fx_text_char_count(&sjis.t, 2), 1u) << "a lead and a line feed: one pair";
}

TEST(fx_eval_text, MeasuresAndGlyphsFollowTheMetrics) {
    Table t({{1, {"AB\nC"}}, {2, {""}}});
    uint32_t w = 9, h = 9;
    // A 7+2+1-1, B 9+2+1-0, C 5+2+1-2, less the last spacing.
    EXPECT_EQ(fx_text_measure(&t.t, 1, 2, &w, &h), 3u);
    EXPECT_EQ(w, 25u);
    EXPECT_EQ(h, 16u) << "one line whatever the line feeds";
    EXPECT_EQ(fx_text_measure(&t.t, 2, 3, &w, &h), 0u);
    EXPECT_EQ(w, (uint32_t)-3) << "an empty text takes the spacing back";
    EXPECT_EQ(h, 16u);
    EXPECT_EQ(fx_text_measure(&t.t, 9, 3, &w, &h), 0u);
    EXPECT_EQ(w + h, 0u);

    // Cell width 16 on the font's 8: scale 2; line height 32 on its 16: scale 2; spacing 2.
    struct Case {
        uint32_t index;
        bool placed;
        FxGlyphQuad quad;
    };
    const Case cases[] = {
        {0, true, {'A' % 3, -2, 14, -4, 'A' * 16, 'A' * 16 + 8, 32}},   // left: -2 * 1
        {1, true, {'B' % 3, 16, 36, 0, 'B' * 16, 'B' * 16 + 10, 32}},   // after A: 2*8 - 2*1 + 2
        {2, false, {}},                                                // the line feed has no glyph
        {3, true, {'C' % 3, -4, 8, 34, 'C' * 16, 'C' * 16 + 6, 32}},    // the second line
        {4, false, {}},
    };
    for (const Case& c : cases) expect_glyph(&t.t, 1, c.index, 2, c.placed, c.quad);
}

// The game's font as the effects' glyph source, on a font of 8 x 16 cells, 4 columns: the space
// (the font's first glyph, no ink, advance 4) in cell 0, A (ink 6 wide, 1 in) in cell 1, B (ink
// 5 wide) in cell 2. A blank steps by the space's advance and draws its own empty cell; a code
// the font lacks has no glyph.
TEST(fx_eval_text, TheGameFontsSpaceIsABlankOfItsAdvance) {
    std::vector<GlyphInfo> table(4);   // the header record first
    table[1] = {0, 4, 1, 0, ' ', 0, 0, 0, 0};
    table[2] = {1, 8, 1, 0, 'A', 1, 6, 0, 0};
    table[3] = {2, 7, 1, 0, 'B', 0, 5, 0, 0};
    GameFont font = {};
    font.ops = &gtex_font_class;
    font.glyph_table = (uint8_t*)table.data();
    font.glyph_count = 3;
    font.page_width = 32, font.page_height = 64, font.cell_width_px = 8, font.cell_height_px = 16;
    font.columns = 4, font.rows = 4;
    font.loaded = 1;
    fx_text_font_set(&font);
    Table t({{1, {"A B"}}, {2, {"AxB"}}});
    t.t.font = fx_text_font();

    const FxFont* f = fx_text_font();
    EXPECT_GT(f->ops->glyph_of(f, ' '), 0) << "the space is a glyph";
    EXPECT_LE(f->ops->glyph_of(f, 'x'), 0) << "a code the font lacks";

    // A 6+1+1-1, the space 4+1, B 5+1+1, less the last spacing of 1.
    uint32_t w = 0, h = 0;
    EXPECT_EQ(fx_text_measure(&t.t, 1, 1, &w, &h), 3u);
    EXPECT_EQ(w, 18u);

    // Cell width 16 on the font's 8: scale 2; spacing 1. A at x 0 (left -2 for its bearing), the
    // space after A's 2*7 - 2 + 1 = 13, B after the space's 2*4 + 1.
    struct Case {
        int32_t id;
        uint32_t index;
        bool placed;
        FxGlyphQuad quad;
    };
    const Case cases[] = {
        {1, 0, true, {0, -2, 12, 0, 8, 15, 0}},
        {1, 1, true, {0, 13, 21, 0, 0, 4, 0}},   // the space's own empty cell
        {1, 2, true, {0, 22, 34, 0, 16, 22, 0}},
        {2, 1, false, {}},   // no glyph for x
    };
    for (const Case& c : cases) expect_glyph(&t.t, c.id, c.index, 1, c.placed, c.quad);
    fx_text_font_set(nullptr);
}

}  // namespace

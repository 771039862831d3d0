// Engine B's key rows: a row's shown keys laid out icon, word, icon, word, and our own rows' data.
// Texts are two-byte units: an ASCII character and a filler space.
#include "game/engine_b/key_rows.h"

#include <algorithm>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/util/scaled_draw.h"

namespace {

constexpr int32_t kStep = -2;     // the icons' and words' size step
constexpr int32_t kWordGap = 2;   // from an icon to its word
constexpr int32_t kKeyGap = 8;    // from a word to the next key
// At this size a word's capitals stand from some 9 to 19 units under the y it is drawn at (the
// application draws letters 2 units lower than their pen), their middle 14 under it; an icon
// from 2 above its y to 11 under it, its middle 4.5 under: the words are drawn 10 units higher
// than their icons, so that the two stand on one line.
constexpr int32_t kWordDy = -10;

bool shown_key(uint32_t shown, int32_t k) { return (shown >> k & 1) != 0; }

// The word drawn after key k: its own, or, for a key that shares the next word, that word when no
// later key of its group stands.
const char* word_after(const EngbKeyRow& row, uint32_t shown, int32_t k) {
    if (row.keys[k].word) return row.keys[k].word;
    for (int32_t j = k + 1; j < row.count; j++) {
        if (shown_key(shown, j)) return nullptr;
        if (row.keys[j].word) return row.keys[j].word;
    }
    return nullptr;
}

// Lays the row out from x: draws it when `draw`, and returns its width. A shown key whose bit is
// clear in `lit` stands grey at its place (its key does nothing now), and so does a word whose
// keys are all grey.
int32_t lay_out(const EngbKeyRow& row, uint32_t shown, uint32_t lit, int32_t x, int32_t y, int32_t z, bool draw,
                const int32_t* tint) {
    const uint32_t colour = engb_colour_word(tint), grey = engb_colour_word(kEngbGrey);
    int32_t pen = x, end = x;
    bool group_lit = false;   // a key of the word's group stands lit
    for (int32_t k = 0; k < row.count && k < kEngbKeyRowKeys; k++) {
        if (!shown_key(shown, k)) continue;
        const int32_t style = engb_key_icon_style(row.keys[k].button);
        if (style < 0) continue;
        const bool on = shown_key(lit, k);
        group_lit |= on;
        // An icon's cell wider than tall holds its disc in its last square, after clear units: the
        // cell starts that much before the pen, so that its disc stands where a square icon's does.
        const int32_t w = engb_part_icon_width(style, kStep);
        const int32_t clear = std::max(0, w - engb_part_icon_height(style, kStep));
        if (draw) engb_part_draw_icon(style, pen - clear, y, z, kStep, on ? tint : kEngbGrey);
        pen += w - clear;
        end = pen;
        const char* word = word_after(row, shown, k);
        if (!word) {
            pen += kWordGap;
            continue;
        }
        pen += kWordGap;
        if (draw) engb_text_command_queue(pen, y + kWordDy, z, word, 0, kStep, 0, group_lit ? &colour : &grey);
        group_lit = false;
        pen += engb_part_text_width(word, kStep, 0);
        end = pen;
        pen += kKeyGap;
    }
    return end - x;
}

}  // namespace

int32_t engb_key_icon_style(int32_t button) {
    const EngbKeyRows& d = engb_key_rows();
    return button >= 0 && button < 16 ? d.icon_styles[button] : -1;
}

int32_t engb_part_draw_key_row(const EngbKeyRow& row, uint32_t shown, int32_t x, int32_t y, int32_t z, bool right) {
    return engb_part_draw_key_row_tinted(row, shown, x, y, z, right, engb_key_rows().colour);
}

int32_t engb_part_draw_key_row_tinted(const EngbKeyRow& row, uint32_t shown, int32_t x, int32_t y, int32_t z,
                                      bool right, const int32_t* colour) {
    return engb_part_draw_key_row_lit(row, shown, shown, x, y, z, right, colour);
}

int32_t engb_part_draw_key_row_lit(const EngbKeyRow& row, uint32_t shown, uint32_t lit, int32_t x, int32_t y,
                                   int32_t z, bool right, const int32_t* colour) {
    const int32_t w = lay_out(row, shown, lit, 0, y, z, false, colour);
    if (w <= 0) return 0;
    const int32_t left = right ? x - w : x;
    // The words' letters may reach a unit past their measured width.
    const ScaledTraceBox box("key_row", left - 1, y - 5, w + 3, 21);
    lay_out(row, shown, lit, left, y, z, true, colour);
    return w;
}

uint32_t engb_key_row_bit(const EngbKeyRow& row, int32_t button) {
    uint32_t bits = 0;
    for (int32_t k = 0; k < row.count && k < kEngbKeyRowKeys; k++)
        if (row.keys[k].button == button) bits |= 1u << k;
    return bits;
}

const char* const engb_command_words[kEngbCommands] = {
    "S a v e ", "L o a d ", "D e l e t e ", "C o l l e c t i o n ", "B o a r d ",  "S k i p ",
    "A u t o ", "B a c k l o g ", "H i d e ", "C h a r t ", "J u m p   a h e a d "};

// Logical buttons: 0 ZR, 1 ZL, 2 L, 3 R, 4 X, 5 A, 6 B, 7 Plus, 8 Y, 9 and 10 the stick clicks,
// 11 Minus, 12..15 up, right, down, left (10, the left stick's click, shows the stick, which the
// story tilts for its command ring); the icon styles show them as the prompts' icons do.
const EngbKeyRows engb_key_rows_embedded = {
    {7, 5, 6, 4, 3, 0, 2, 1, 9, 8, 15, 10, 11, 14, 12, 13},
    {255, 255, 255, 255},
    {{{15, nullptr}, {13, "C h o o s e "}, {5, "S e l e c t "}, {4, "P a g e s "}}, 4},
    {{{12, nullptr}, {14, "S c r o l l "}, {6, "B a c k "}}, 3},
    {{{15, nullptr}, {13, "C h o o s e "}, {5, "S t a r t "}, {6, "B a c k "}}, 4},
    {{{5, "N e x t "}, {12, nullptr}, {14, "C h o o s e "}, {5, "T a k e "}, {7, "K e y s "}, {4, "M e n u "},
      {6, "S t o p "}},
     7},
    engb_command_words,
    "C o m m a n d s ",
    {{{12, "O l d e r "}, {14, "N e w e r "}, {6, "B a c k "}}, 3},
    {{{12, nullptr}, {14, "C h o o s e "}, {5, "S e l e c t "}, {6, "B a c k "}}, 4},
    {{{12, nullptr}, {14, "C h o o s e "}, {15, nullptr}, {13, "C h a n g e "}, {5, "O p e n "},
      {4, "D e f a u l t s "}, {11, "Q u i t "}, {6, "B a c k "}},
     8},
    {{{5, "O K "}, {4, "D e f a u l t s "}, {6, "B a c k "}}, 3},
    {{{15, nullptr}, {13, "C h o o s e "}, {5, "P l a y "}, {2, "C o l l e c t i o n "}, {7, "M u s i c "},
      {4, "M e n u "}},
     6},
    {{{5, nullptr}, {6, "C l o s e "}}, 2},
    {{{12, nullptr}, {14, nullptr}, {15, nullptr}, {13, "M o v e "}, {5, "O p e n "}, {6, "B a c k "}}, 6},
    {{{12, nullptr}, {14, "S c r o l l "}, {2, nullptr}, {3, "P a g e "}, {6, "B a c k "}}, 5},
    {{{12, nullptr}, {14, "T r a c k "}, {15, nullptr}, {13, "P a g e "}, {7, "M o d e "}, {4, "L i s t "},
      {11, "A l l "}, {2, nullptr}, {3, "S k i p "}},
     9},
    {{{12, nullptr}, {14, "C h o o s e "}, {5, "S e l e c t "}, {6, "B a c k "}}, 4},
    {{{7, nullptr}, {4, "C u r s o r "}, {2, nullptr}, {3, "P a g e "}, {12, nullptr}, {14, nullptr}, {15, nullptr},
      {13, "M o v e "}},
     8},
    {{{5, "P l a y "}, {5, "P a u s e "}, {6, "S t o p "}, {6, "L e a v e "}}, 4},
    {{{10, nullptr}, {12, nullptr}, {14, nullptr}, {15, nullptr}, {13, "M o v e "}}, 5},
};

const EngbKeyRows& engb_key_rows() {
    const EngbKeyRows* d = p1_data().key_rows;
    return d ? *d : engb_key_rows_embedded;
}

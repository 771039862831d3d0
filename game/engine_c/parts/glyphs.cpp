// Engine C's per-character layer: a two-byte character's bearings and advance at a size percent
// from its font's bearing table, and its draw through the application's text drawing with the
// colour remapped through the font's colour ramps. The tables are game files: they are checked
// when they are installed, and a glyph index or palette outside an installed table reads as no
// bearings or no remap.
#include <cstring>

#include "game/app/app.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/heaps.h"
#include "game/textures/glyph_trace.h"
#include "game/util/font_table.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

// Measures and draws single characters from two pairs of tables, bearings and colour ramps, one
// pair for each of fonts 0 and 1. The setters pass a file block through table_set, which checks it
// and takes it over; measuring then reads the bearings and drawing reads the ramps, each with its
// own bounds check, so both also work with nothing installed. Measures are in units of a 24-unit
// cell, and the conversion to screen pixels happens in draw alone.
EngcGlyphTable engc_glyph_colours0, engc_glyph_bearings0, engc_glyph_colours1, engc_glyph_bearings1;

namespace {

EngcDrawTextFn g_draw_text = app_draw_text;

// Clearing the pointer and size after the free makes a second call harmless and lets later lookups
// see an empty table instead of a dangling pointer.
void table_free(EngcGlyphTable* t) {
    if (t->data) gmem_free(t->data);
    *t = {};
}

// Takes ownership of the block: it is either kept in the table or, when refused, released with
// gmem_free, so it must come from that heap and the caller must not free it. The old table goes
// first in every case, so a null or refused block leaves the table empty rather than keeping the
// previous one.
void table_set(EngcGlyphTable* t, void* block, uint64_t size, const char* what,
               const char* (*problem)(const uint8_t*, uint64_t)) {
    table_free(t);
    if (!block) return;
    if (const char* why = problem((const uint8_t*)block, size)) {
        plt_log("engc: the %s (%llu bytes) is refused: %s", what, (unsigned long long)size, why);
        gmem_free(block);
        return;
    }
    *t = {(uint8_t*)block, size};
}

bool short_blank(uint16_t c) { return c == 0x0020 || c == 0x2000 || c == 0x6B87 || c == 0x6E87; }
bool wide_blank(uint16_t c) { return c == 0x4081 || c == 0x8140; }

// Each value is cut to whole units by itself, so scaled parts need not add up to the cell:
// bearings 3 and 3 with advance 18 at 50 per cent give 1, 1 and 9, which is 11 of 12 units.
int32_t scaled(float v, uint16_t percent) { return gutil_trunc_int(v * (float)percent / 100.0f); }

// Bearings a (left) and b (right) at 100 per cent; 0 for an index past the table.
void bearings(const EngcGlyphTable& t, uint16_t code, int32_t* a, int32_t* b) {
    const uint64_t at = kEngcBearingHeader + 2 * (uint64_t)engc_part_glyph_index_u16(code);
    *a = *b = 0;
    // Both bytes of the pair must lie inside the table. They are read as signed, so FE is -2: the
    // glyph reaches past that side of its cell and its advance grows by 2.
    if (!t.data || at + 2 > t.size) return;
    *a = (int8_t)t.data[at];
    *b = (int8_t)t.data[at + 1];
}

void measure(const EngcGlyphTable& t, uint16_t code, int32_t* left, int32_t* right, int32_t* advance,
             uint16_t percent) {
    // Blanks never reach the table; they have fixed advances of 12 and 25 units. Integer division
    // cuts the result, so the wide one at 50 per cent advances 12.
    if (short_blank(code) || wide_blank(code)) {
        *left = *right = 0;
        *advance = percent * (short_blank(code) ? 12 : 25) / 100;
        return;
    }
    int32_t a, b;
    bearings(t, code, &a, &b);
    *left = scaled((float)a, percent);
    *right = scaled((float)b, percent);
    *advance = scaled((float)(24 - a - b), percent);
}

// The top four bits of each channel pick one of 16 four-byte entries, and each channel reads its
// own byte of its entry: a first channel of A7 picks entry 10 and reads offset 40, a second
// channel of the same value reads offset 41. The fourth channel passes through unchanged, and
// without a matching palette so do the other three.
uint32_t remap(const EngcGlyphTable& t, const uint8_t* c, uint8_t palette) {
    const uint64_t at = kEngcRampHeader + kEngcPaletteBytes * palette;
    uint8_t out[4] = {c[0], c[1], c[2], c[3]};
    if (t.data && at + kEngcPaletteBytes <= t.size) {
        const uint8_t* p = t.data + at;
        out[0] = p[4 * (c[0] >> 4)];
        out[1] = p[4 * (c[1] >> 4) + 1];
        out[2] = p[4 * (c[2] >> 4) + 2];
    }
    // The first channel ends up in the lowest byte. The last one is widened to unsigned before the
    // shift because a value of 80 or more would otherwise reach the sign bit of an int.
    return out[0] | out[1] << 8 | out[2] << 16 | (uint32_t)out[3] << 24;
}

// A glyph at x units (a fraction of a unit counts: a text laid at a size other than 100 % keeps
// its letters where their bearings put them), drawn at its size, percent of 24 units.
void draw(int32_t font, const EngcGlyphTable& ramps, uint16_t code, float x, int32_t y, int32_t z,
          const uint8_t* colour, uint8_t palette, uint16_t percent) {
    // Code 0x8140 is measured as a wide blank but still goes to the text drawing; the other blanks
    // do no work unless the glyph trace is on.
    const bool blank = code != 0x8140 && engc_part_is_blank(code);
    if (blank && !glyph_trace_on()) return;
    const int32_t size = percent * 24 / 100;
    const float pixels = (float)gutil_trunc_int((float)percent * 24.0f / 100.0f * screen_scale_x);
    const uint32_t word = remap(ramps, colour, palette);
    uint8_t text[4] = {};
    gutil_store_char16(text, code);
    char converted[8] = {};
    pkg_text_convert_u16((const char*)text, sizeof converted, converted);
    const int32_t X = gutil_trunc_int(x * screen_scale_x);
    // Font 0 keeps a common bottom edge at y + 27: at 100 per cent the top is y + 3 with size 24,
    // at 50 per cent it is y + 15 with size 12. The other font hangs from a fixed top at y - 2
    // whatever its size.
    const int32_t Y = gutil_trunc_int((float)(font == 0 ? y + 27 - size : y - 2) * screen_scale_y);
    if (blank) {
        app_trace_blank(X, Y, wide_blank(code) ? "\u3000" : " ", font, pixels);
        return;
    }
    g_draw_text(X, Y, z, word, converted, font, pixels);
}

// The bearing and advance at the percent, not cut to whole units.
void measure_exact(const EngcGlyphTable& t, uint16_t code, float* left, float* advance, uint16_t percent) {
    // Uses the same rules as measure but keeps the fraction: a wide blank at 50 per cent advances
    // 12.5 here and 12 there. Text laid out with these values belongs with
    // engc_part_glyph_draw_at, which takes a fractional x.
    const float p = (float)percent / 100.0f;
    if (short_blank(code) || wide_blank(code)) {
        *left = 0;
        *advance = (short_blank(code) ? 12.0f : 25.0f) * p;
        return;
    }
    int32_t a, b;
    bearings(t, code, &a, &b);
    *left = (float)a * p;
    *advance = (float)(24 - a - b) * p;
}

}  // namespace

// A null function restores the application's own drawing. Traced blanks do not pass through this
// hook.
void engc_draw_text_set(EngcDrawTextFn fn) { g_draw_text = fn ? fn : app_draw_text; }

const char* engc_glyph_bearings_problem(const uint8_t*, uint64_t size) {
    if (size < kEngcBearingHeader + 2) return "it holds no glyph";
    // The subtraction is unsigned and would wrap for a file shorter than the header, so the size
    // check has to come first.
    if ((size - kEngcBearingHeader) % 2) return "it ends inside a glyph's bearings";
    return nullptr;
}

// One whole palette is enough to be accepted; remap checks every palette it is asked for against
// the real size.
const char* engc_glyph_colours_problem(const uint8_t*, uint64_t size) {
    if (size < kEngcRampHeader + kEngcPaletteBytes) return "it holds no whole palette";
    return nullptr;
}

void engc_set_glyph_colours0(void* block, uint64_t size) {
    table_set(&engc_glyph_colours0, block, size, "colour ramps of font 0", engc_glyph_colours_problem);
}
void engc_set_glyph_bearings0(void* block, uint64_t size) {
    table_set(&engc_glyph_bearings0, block, size, "bearing table of font 0", engc_glyph_bearings_problem);
}
void engc_set_glyph_colours1(void* block, uint64_t size) {
    table_set(&engc_glyph_colours1, block, size, "colour ramps of font 1", engc_glyph_colours_problem);
}
void engc_set_glyph_bearings1(void* block, uint64_t size) {
    table_set(&engc_glyph_bearings1, block, size, "bearing table of font 1", engc_glyph_bearings_problem);
}

void engc_glyph_tables_free() {
    table_free(&engc_glyph_colours0);
    table_free(&engc_glyph_bearings0);
    table_free(&engc_glyph_colours1);
    table_free(&engc_glyph_bearings1);
}

bool engc_part_is_blank(uint16_t code) { return short_blank(code) || wide_blank(code); }

void engc_part_glyph_measure0(uint16_t code, int32_t* left, int32_t* right, int32_t* advance, uint16_t percent) {
    measure(engc_glyph_bearings0, code, left, right, advance, percent);
}

void engc_part_glyph_measure1(uint16_t code, int32_t* left, int32_t* right, int32_t* advance, uint16_t percent) {
    measure(engc_glyph_bearings1, code, left, right, advance, percent);
}

void engc_part_glyph_measure1_digits(uint16_t code, int32_t* left, int32_t* right, int32_t* advance,
                                     uint16_t percent) {
    if (!engc_part_is_blank(code)) {
        const uint16_t d = (uint16_t)(code - 0x4F82);
        // The code keeps the character's first byte in its low half, so neighbouring digits differ
        // by 0x100; swapping the bytes of the difference gives the digit's number. For 0x5082 the
        // difference is 0x0100, swapped 1. These codes get equal widths: 4, 16 and 4 units at 100
        // per cent.
        if ((uint16_t)(d << 8 | d >> 8) <= 10) {
            *left = *right = gutil_trunc_int(24.0f * (float)percent / 600.0f);
            *advance = gutil_trunc_int(48.0f * (float)percent / 300.0f);
            return;
        }
    }
    measure(engc_glyph_bearings1, code, left, right, advance, percent);
}

int32_t engc_part_glyph_width0(uint16_t code, uint16_t percent) {
    int32_t l, r, a;
    engc_part_glyph_measure0(code, &l, &r, &a, percent);
    return a;
}

int32_t engc_part_glyph_width1(uint16_t code, uint16_t percent) {
    int32_t l, r, a;
    engc_part_glyph_measure1(code, &l, &r, &a, percent);
    return a;
}

int32_t engc_part_glyph_left0(uint16_t code, uint16_t percent) {
    int32_t l, r, a;
    engc_part_glyph_measure0(code, &l, &r, &a, percent);
    return l;
}

int32_t engc_part_glyph_right0(uint16_t code, uint16_t percent) {
    int32_t l, r, a;
    engc_part_glyph_measure0(code, &l, &r, &a, percent);
    return r;
}

// Cuts the same way as the size inside draw: 90 per cent gives 21 units.
int32_t engc_part_glyph_size0(uint16_t percent) { return percent * 24 / 100; }
int32_t engc_part_glyph_size1(uint16_t percent) { return percent * 24 / 100; }
int32_t engc_part_glyph_size_of(uint16_t, uint16_t percent) { return percent * 24 / 100; }

void engc_part_glyph_draw0(uint16_t code, int32_t x, int32_t y, int32_t z, const uint8_t* colour, uint8_t palette,
                           uint16_t percent, int32_t) {
    draw(0, engc_glyph_colours0, code, (float)x, y, z, colour, palette, percent);
}

void engc_part_glyph_draw1(uint16_t code, int32_t x, int32_t y, int32_t z, const uint8_t* colour, uint8_t palette,
                           uint16_t percent, int32_t) {
    draw(1, engc_glyph_colours1, code, (float)x, y, z, colour, palette, percent);
}

// Any font number other than 0 selects the tables of font 1.
void engc_part_glyph_measure_exact(int32_t font, uint16_t code, float* left, float* advance, uint16_t percent) {
    measure_exact(font == 0 ? engc_glyph_bearings0 : engc_glyph_bearings1, code, left, advance, percent);
}

void engc_part_glyph_draw_at(int32_t font, uint16_t code, float x, int32_t y, int32_t z, const uint8_t* colour,
                             uint8_t palette, uint16_t percent) {
    draw(font, font == 0 ? engc_glyph_colours0 : engc_glyph_colours1, code, x, y, z, colour, palette, percent);
}

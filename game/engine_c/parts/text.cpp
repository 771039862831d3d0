// Engine C's text output: strings and single characters in font 0 or font 1 at a size step or
// percent, with a colour, a palette and an optional fixed pitch, and the widths and metrics of
// texts and characters. No wrapping: a text runs to its terminating unit on one line.
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/textures/glyph_trace.h"
#include "game/util/scaled_draw.h"

namespace {

const uint8_t kWhite[4] = {255, 255, 255, 255};

typedef void (*MeasureFn)(uint16_t, int32_t*, int32_t*, int32_t*, uint16_t);

uint16_t unit(const char* text, size_t i) {
    const auto* t = (const uint8_t*)text;
    return (uint16_t)(t[2 * i] | t[2 * i + 1] << 8);
}
// The count of units: a unit whose first byte is 0 ends the text; one whose second byte is the
// terminator (a one-byte character last) is the last, and nothing past it is read.
size_t units(const char* text) {
    size_t n = 0;
    while (text[2 * n]) {
        if (!text[2 * n + 1]) return n + 1;
        n++;
    }
    return n;
}

// The fixed pitch is a whole cell for a two-byte (full-width) character; a one-byte (half-width)
// character keeps the advance of its bearings at any pitch, so that its words read as the font
// spaces them. A fixed-pitch text still starts unshifted at x.
bool one_byte(uint16_t code) { return (code & 0xFF) >= 0x20 && (code & 0xFF) <= 0x7E; }
bool at_cell(uint16_t code) { return !one_byte(code) && !engc_part_is_blank(code); }

// A letter's left bearing and advance at the percent: font -1's whole-unit measures, a font's
// own in fractions of a unit.
void measure_letter(MeasureFn measure, int32_t font, uint16_t code, uint16_t percent, float* left, float* advance) {
    if (font < 0) {
        int32_t l = 0, r = 0, a = 0;
        measure(code, &l, &r, &a, percent);
        *left = (float)l, *advance = (float)a;
    } else {
        engc_part_glyph_measure_exact(font, code, left, advance, percent);
    }
}

// The letters are laid in fractions of a unit, from the bearings at the percent as they are (a
// letter's pen cut to whole units at every step would move each letter by up to a unit and part
// letters of one word unevenly at sizes other than 100 %). Font -1: the fixed-width digits, laid
// by their whole-unit measures.
void draw_string(MeasureFn measure, int32_t font, int32_t x, int32_t y, int32_t z, const char* text, int32_t palette,
                 uint16_t percent, int32_t fixed, const uint8_t* colour, int32_t) {
    if (!text) return;
    const float size = (float)percent * 24.0f / 100.0f;
    const GlyphTraceSjis trace("string", text, glyph_trace_on() ? (int32_t)(2 * units(text)) : 0);
    float pen = (float)x;
    for (size_t i = 0, n = units(text); i < n; i++) {
        const uint16_t code = unit(text, i);
        float left = 0, advance = 0;
        measure_letter(measure, font, code, percent, &left, &advance);
        const bool cell = fixed && at_cell(code);
        if (fixed && i == 0 && one_byte(code)) pen += left;
        if (!cell) pen -= left;
        engc_part_glyph_draw_at(font < 0 ? 1 : font, code, pen, y, z, colour, (uint8_t)palette, percent);
        if (cell)
            pen += size;
        else
            pen += advance + left;
    }
}

// Mode 1 measures as the fixed pitch draws: a full-width character a whole cell, a one-byte one its
// advance, and a first one-byte glyph's left bearing (it stands unshifted at x). A text that ends in
// a one-byte glyph ends half a one-byte blank later, as clear of its box's end as a full-width
// character ends inside its cell. Font 1's metric measures the letters as draw_string lays them,
// in fractions of a unit, and cuts the sum to whole units once, so that a text centred on its
// metric stands centred; font -1 sums the whole-unit measures (font 0's widths, which the board
// game lays its rows by, keep them).
int32_t width(MeasureFn measure, int32_t font, const char* text, uint16_t percent, int32_t mode) {
    if (!text) return 0;
    float w = 0;
    for (size_t i = 0, n = units(text); i < n; i++) {
        const uint16_t code = unit(text, i);
        float left = 0, advance = 0;
        measure_letter(measure, font, code, percent, &left, &advance);
        if (mode == 1 && i == 0 && one_byte(code)) w += left;
        w += mode == 1 && !one_byte(code) ? (float)(percent * 24 / 100) : advance;
        if (mode == 1 && i + 1 == n && one_byte(code)) w += (float)(percent * 6 / 100);
    }
    return gutil_trunc_int(w);
}

}  // namespace

uint16_t engc_part_size_percent(int32_t step) {
    const int32_t p = step >= 0 ? 100 + 20 * step : 100 + 10 * step;
    return (uint16_t)(p < 0 ? 0 : p);
}

void engc_part_text_draw_font0(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour, int32_t mode) {
    draw_string(engc_part_glyph_measure0, 0, x, y, z, text, palette, engc_part_size_percent(step), fixed, colour, mode);
}

void engc_part_text_draw_mode4(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour) {
    engc_part_text_draw_font0(x, y, z, text, palette, step, fixed, colour, 4);
}

void engc_part_text_draw_mode3(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour) {
    engc_part_text_draw_font0(x, y, z, text, palette, step, fixed, colour, 3);
}

void engc_part_text_draw_col(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                             int32_t fixed) {
    engc_part_text_draw_mode4(x, y, z, text, palette, step, fixed, kWhite);
}

void engc_part_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step) {
    engc_part_text_draw_col(x, y, z, text, palette, step, 0);
}

void engc_part_text_draw_pct(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, uint16_t percent,
                             int32_t fixed) {
    draw_string(engc_part_glyph_measure0, 0, x, y, z, text, palette, percent, fixed, kWhite, 3);
}

void engc_part_char_draw_font0(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour) {
    const char text[4] = {(char)code, (char)(code >> 8), 0, 0};
    engc_part_text_draw_mode4(x, y, z, text, palette, step, fixed, colour);
}

void engc_part_text_draw_defcol(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                                int32_t fixed) {
    engc_part_char_draw_font0(x, y, z, code, palette, step, fixed, p2_data().parts.colour_default);
}

void engc_part_text_draw_default(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step) {
    engc_part_text_draw_defcol(x, y, z, code, palette, step, 1);
}

void engc_part_text_draw(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                         const uint8_t* colour, int32_t fixed) {
    draw_string(engc_part_glyph_measure1, 1, x, y, z, text, palette, engc_part_size_percent(step), fixed, colour, 4);
}

void engc_part_text_draw_digits(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                                const uint8_t* colour, int32_t fixed) {
    draw_string(engc_part_glyph_measure1_digits, -1, x, y, z, text, palette, engc_part_size_percent(step), fixed, colour,
                4);
}

void engc_part_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                         const uint8_t* colour, int32_t fixed) {
    const char text[4] = {(char)code, (char)(code >> 8), 0, 0};
    engc_part_text_draw(x, y, z, text, palette, step, colour, fixed);
}

int32_t engc_part_text_width_raw(const char* text, uint16_t percent, int32_t, int32_t mode) {
    return width(engc_part_glyph_measure0, -1, text, percent, mode);
}

float engc_part_text_width0_exact(const char* text, uint16_t percent) {
    float w = 0;
    for (size_t i = 0, n = text ? units(text) : 0; i < n; i++) {
        float left = 0, advance = 0;
        measure_letter(engc_part_glyph_measure0, 0, unit(text, i), percent, &left, &advance);
        w += advance;
    }
    return w;
}

int32_t engc_part_text_width(const char* text, int32_t step, int32_t ignored, int32_t mode) {
    return engc_part_text_width_raw(text, engc_part_size_percent(step), ignored, mode);
}

int32_t engc_part_text_width1_raw(const char* text, uint16_t percent, int32_t, int32_t mode) {
    return width(engc_part_glyph_measure1, 1, text, percent, mode);
}

int32_t engc_part_text_metric(const char* text, int32_t step, int32_t mode) {
    return engc_part_text_width1_raw(text, engc_part_size_percent(step), 0, mode);
}

int32_t engc_part_char_width(uint16_t code, int32_t step, int32_t) {
    return engc_part_glyph_width0(code, engc_part_size_percent(step));
}

int32_t engc_part_char_width1(uint16_t code, int32_t step, int32_t mode) {
    const uint16_t p = engc_part_size_percent(step);
    if (mode != 1) return engc_part_glyph_width1(code, p);
    const char text[4] = {(char)code, (char)(code >> 8), 0, 0};
    return width(engc_part_glyph_measure1, 1, text, p, 1);
}

int32_t engc_part_char_left(uint16_t code, int32_t step, int32_t) {
    return engc_part_glyph_left0(code, engc_part_size_percent(step));
}

int32_t engc_part_char_right(uint16_t code, int32_t step, int32_t) {
    return engc_part_glyph_right0(code, engc_part_size_percent(step));
}

int32_t engc_part_line_size0(int32_t step, int32_t) { return engc_part_glyph_size0(engc_part_size_percent(step)); }
int32_t engc_part_line_size1(int32_t step, int32_t) { return engc_part_glyph_size1(engc_part_size_percent(step)); }

int32_t engc_part_char_size(uint16_t code, int32_t step, int32_t ignored) {
    return engc_part_font_px(code, engc_part_size_percent(step), ignored);
}

int32_t engc_part_font_px(uint16_t code, uint16_t percent, int32_t) { return engc_part_glyph_size_of(code, percent); }

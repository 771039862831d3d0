// Engine C's text output: strings and single characters in font 0 or font 1 at a size step or
// percent, with a colour, a palette and an optional fixed pitch, and the widths and metrics of
// texts and characters. No wrapping: a text runs to its terminating unit on one line.
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/textures/glyph_trace.h"

namespace {

const uint8_t kWhite[4] = {255, 255, 255, 255};

typedef void (*MeasureFn)(uint16_t, int32_t*, int32_t*, int32_t*, uint16_t);
typedef void (*DrawFn)(uint16_t, int32_t, int32_t, int32_t, const uint8_t*, uint8_t, uint16_t, int32_t);
typedef int32_t (*WidthFn)(uint16_t, uint16_t);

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

void draw_string(MeasureFn measure, DrawFn glyph, int32_t x, int32_t y, int32_t z, const char* text, int32_t palette,
                 uint16_t percent, int32_t fixed, const uint8_t* colour, int32_t mode) {
    if (!text) return;
    const int32_t size = percent * 24 / 100;
    const GlyphTraceSjis trace("string", text, glyph_trace_on() ? (int32_t)(2 * units(text)) : 0);
    for (size_t i = 0, n = units(text); i < n; i++) {
        const uint16_t code = unit(text, i);
        int32_t left = 0, right = 0, advance = 0;
        measure(code, &left, &right, &advance, percent);
        if (!fixed) x -= left;
        glyph(code, x, y, z, colour, (uint8_t)palette, percent, mode);
        if (fixed && !engc_part_is_blank(code))
            x += size;
        else
            x += advance + left;
    }
}

int32_t width(WidthFn glyph_width, const char* text, uint16_t percent, int32_t mode) {
    if (!text) return 0;
    int32_t w = 0;
    for (size_t i = 0, n = units(text); i < n; i++)
        w += mode == 1 ? percent * 24 / 100 : glyph_width(unit(text, i), percent);
    return w;
}

}  // namespace

uint16_t engc_part_size_percent(int32_t step) {
    const int32_t p = step >= 0 ? 100 + 20 * step : 100 + 10 * step;
    return (uint16_t)(p < 0 ? 0 : p);
}

void engc_part_text_draw_font0(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour, int32_t mode) {
    draw_string(engc_part_glyph_measure0, engc_part_glyph_draw0, x, y, z, text, palette, engc_part_size_percent(step),
                fixed, colour, mode);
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
    draw_string(engc_part_glyph_measure0, engc_part_glyph_draw0, x, y, z, text, palette, percent, fixed, kWhite, 3);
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
    draw_string(engc_part_glyph_measure1, engc_part_glyph_draw1, x, y, z, text, palette, engc_part_size_percent(step),
                fixed, colour, 4);
}

void engc_part_text_draw_digits(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                                const uint8_t* colour, int32_t fixed) {
    draw_string(engc_part_glyph_measure1_digits, engc_part_glyph_draw1, x, y, z, text, palette,
                engc_part_size_percent(step), fixed, colour, 4);
}

void engc_part_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                         const uint8_t* colour, int32_t fixed) {
    const char text[4] = {(char)code, (char)(code >> 8), 0, 0};
    engc_part_text_draw(x, y, z, text, palette, step, colour, fixed);
}

int32_t engc_part_text_width_raw(const char* text, uint16_t percent, int32_t, int32_t mode) {
    return width(engc_part_glyph_width0, text, percent, mode);
}

int32_t engc_part_text_width(const char* text, int32_t step, int32_t ignored, int32_t mode) {
    return engc_part_text_width_raw(text, engc_part_size_percent(step), ignored, mode);
}

int32_t engc_part_text_width1_raw(const char* text, uint16_t percent, int32_t, int32_t mode) {
    return width(engc_part_glyph_width1, text, percent, mode);
}

int32_t engc_part_text_metric(const char* text, int32_t step, int32_t mode) {
    return engc_part_text_width1_raw(text, engc_part_size_percent(step), 0, mode);
}

int32_t engc_part_char_width(uint16_t code, int32_t step, int32_t) {
    return engc_part_glyph_width0(code, engc_part_size_percent(step));
}

int32_t engc_part_char_width1(uint16_t code, int32_t step, int32_t mode) {
    const uint16_t p = engc_part_size_percent(step);
    return mode == 1 ? engc_part_glyph_size1(p) : engc_part_glyph_width1(code, p);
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

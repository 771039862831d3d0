// The builders of text and character drawing commands and the measuring wrappers that take the
// same size steps.
#include <cstring>

#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/text_queue.h"
#include "game/util/font_table.h"

namespace {

// Each byte is 0x80, which is 128 on the 0..128 colour scale, so all four components are at full
// and the byte order makes no difference.
constexpr uint32_t kNeutral = 0x80808080u;

// The draws below all end here, with size, style, pitch, font and layer packed into one control
// word. The queue's answer is dropped: a text refused because the queue is full or the font is
// unknown is not drawn, and the caller is not told.
void push(int32_t x, int32_t y, int32_t z, const char* text, const uint8_t colour[4], uint32_t size_pct, int32_t style,
          int32_t fixed_pitch, int32_t font, int32_t layer) {
    TextDrawArgs c = {x, y, z, {colour[0], colour[1], colour[2], colour[3]},
                      text_control(size_pct, (uint32_t)style, (uint32_t)fixed_pitch, (uint32_t)font, (uint32_t)layer)};
    scr_text_queue_push(text, &c);
}

// The low byte of each of four ints.
void four_ints(const int32_t* c, uint8_t out[4]) {
    for (int k = 0; k < 4; k++) out[k] = (uint8_t)c[k];
}

// Takes the word's bytes in memory order, so on a little-endian machine the low byte is red:
// 0x80402010 gives red 0x10 and alpha 0x80.
void colour_word(const uint32_t* w, uint8_t out[4]) { memcpy(out, w, 4); }

}  // namespace

// A step up is worth 20 points and a step down 10: step 2 gives 140 and step -3 gives 70. From
// step -10 down the result is 0; without the clamp a negative percent would wrap to a huge one in
// the unsigned return type.
uint16_t mode_size_step_percent(int32_t step) {
    const int32_t p = step >= 0 ? 100 + 20 * step : 100 + 10 * step;
    return (uint16_t)(p < 0 ? 0 : p);
}

// colour must point at four ints, as null has no default here, unlike in mode_text_draw_ex. Font
// and layer are fixed at 1.
void mode_text_draw(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                    const int32_t* colour, int32_t fixed_pitch) {
    uint8_t c[4];
    four_ints(colour, c);
    push(x, y, z, text, c, mode_size_step_percent(size_step), style, fixed_pitch, 1, 1);
}

namespace {
const char kPartsGap[] = "    ";   // two blanks of the two-byte text
}  // namespace

// A null part takes no room and no gap. With parts 40 and 30 wide on either side of a null and a
// gap of 10, the second text starts at x + 50. The gap is given as a text and measured at the same
// size step as the parts, so it scales with them.
void mode_text_draw_parts_gap(int32_t x, int32_t y, int32_t z, const char* const* parts, int32_t count,
                              int32_t size_step, const int32_t* colour, const char* gap_text) {
    const int32_t gap = mode_text_width_font1(gap_text, size_step);
    for (int32_t k = 0; k < count; k++) {
        if (!parts[k]) continue;
        mode_text_draw(x, y, z, parts[k], 0, size_step, colour, 0);
        x += mode_text_width_font1(parts[k], size_step) + gap;
    }
}

void mode_text_draw_parts(int32_t x, int32_t y, int32_t z, const char* const* parts, int32_t count, int32_t size_step,
                          const int32_t* colour) {
    mode_text_draw_parts_gap(x, y, z, parts, count, size_step, colour, kPartsGap);
}

// The width of such a row without a gap after its last part: widths 40 and 30 with a gap of 10
// give 80. w is still 0 when the first part is reached, which keeps a gap from being counted
// before it.
int32_t mode_text_parts_width(const char* const* parts, int32_t count, int32_t size_step, const char* gap_text) {
    int32_t w = 0;
    for (int32_t k = 0; k < count; k++)
        if (parts[k]) w += (w ? mode_text_width_font1(gap_text, size_step) : 0) + mode_text_width_font1(parts[k], size_step);
    return w;
}

void mode_text_draw_ex(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                       const int32_t* colour, int32_t layer, int32_t font, int32_t fixed_pitch) {
    uint8_t c[4];
    // A null colour selects the program's default colour, which is also four ints.
    four_ints(colour ? colour : p0_data().colour_default, c);
    push(x, y, z, text, c, mode_size_step_percent(size_step), style, fixed_pitch, font, layer);
}

void mode_text_draw_font(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                         int32_t fixed_pitch, const uint32_t* colour, int32_t font) {
    uint8_t c[4];
    colour_word(colour, c);
    push(x, y, z, text, c, mode_size_step_percent(size_step), style, fixed_pitch, font, 1);
}

void mode_text_draw_neutral(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                            int32_t fixed_pitch) {
    mode_text_draw_font(x, y, z, text, style, size_step, fixed_pitch, &kNeutral, 0);
}

void mode_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step) {
    mode_text_draw_neutral(x, y, z, text, style, size_step, 0);
}

// The size is already a percent and skips the step conversion, so sizes between the steps are
// possible. The control word keeps its low 16 bits.
void mode_text_draw_percent(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_pct,
                            int32_t layer) {
    uint8_t c[4];
    colour_word(&kNeutral, c);
    push(x, y, z, text, c, (uint32_t)size_pct, style, 0, 0, layer);
}

// A line ends at any byte below 32 (a byte with its top bit set takes the byte after it along);
// the control bytes after it are skipped. At most 16 lines, 24 units apart.
void mode_text_draw_lines(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                          int32_t font, const int32_t* colour) {
    const auto* p = (const uint8_t*)text;
    for (int line = 0; line < 16; line++) {
        char buf[256];
        size_t n = 0;
        // A pass adds at most two bytes and starts with n at 253 or less, so n ends at 255 at most
        // and the terminator fits. A line too long for the buffer goes on as the next line, 24
        // units lower.
        while (*p >= 32 && n + 2 < sizeof buf) {
            // A lead byte directly before the terminator is copied alone, so p never steps over
            // the end of the text.
            if ((*p & 0x80) && p[1]) buf[n++] = (char)*p++;
            buf[n++] = (char)*p++;
        }
        buf[n] = 0;
        mode_text_draw_ex(x, y + 24 * line, z, buf, style, size_step, colour, 1, font, 0);
        while (*p >= 1 && *p < 32) p++;
        // A run of control bytes counts as one break, so empty lines between texts collapse, and a
        // break at the very end adds no line.
        if (!*p) return;
    }
}

void mode_char_draw_font(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t size_step,
                         int32_t fixed_pitch, const uint32_t* colour, int32_t font) {
    // The buffer starts zeroed, so the text ends right after the one stored character.
    uint8_t text[8] = {};
    gutil_store_char16(text, code);
    mode_text_draw_font(x, y, z, (const char*)text, style, size_step, fixed_pitch, colour, font);
}

void mode_char_draw_neutral(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t size_step,
                            int32_t fixed_pitch) {
    mode_char_draw_font(x, y, z, code, style, size_step, fixed_pitch, &kNeutral, 0);
}

// Unlike mode_text_draw_plain, this sets the fixed-pitch bit.
void mode_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t size_step) {
    mode_char_draw_neutral(x, y, z, code, style, size_step, 1);
}

// Converts the step exactly as the draws do, so measuring and drawing with the same step and font
// use the same size. The fixed-pitch bit has no counterpart here.
int32_t mode_text_width(const char* text, int32_t size_step, int32_t font) {
    return scr_text_width(text, mode_size_step_percent(size_step), font);
}

int32_t mode_text_width_font1(const char* text, int32_t size_step) { return mode_text_width(text, size_step, 1); }

int32_t mode_text_width_percent(const char* text, int32_t size_pct, int32_t font) {
    return scr_text_width(text, size_pct, font);
}

int32_t mode_char_width(uint16_t code, int32_t size_step, int32_t font) {
    return scr_char_cell_width(code, mode_size_step_percent(size_step), font);
}

// Takes its width from scr_char_width, where mode_char_width takes it from scr_char_cell_width;
// the two rest on different glyph metrics and are not interchangeable.
int32_t mode_char_width_alt(uint16_t code, int32_t size_step, int32_t font) {
    return scr_char_width(code, mode_size_step_percent(size_step), font);
}

// The percent form of mode_char_width_alt, not of mode_char_width.
int32_t mode_char_width_percent(uint16_t code, int32_t size_pct, int32_t font) {
    return scr_char_width(code, size_pct, font);
}

int32_t mode_char_left_bearing(uint16_t code, int32_t size_step, int32_t font) {
    return scr_char_left_bearing(code, mode_size_step_percent(size_step), font);
}

int32_t mode_char_right_bearing(uint16_t code, int32_t size_step, int32_t font) {
    return scr_char_right_bearing(code, mode_size_step_percent(size_step), font);
}

// The small routines every Engine B part draws through: text commands in packed colours, single
// characters and their metrics by size step, icons, markers, the box requests and a line of cell
// codes.
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/text.h"
#include "game/textures/glyph_trace.h"

namespace {

// Turns the parts' drawing calls into text commands, sprites and rectangle requests, with text and
// icon sizes given as steps that engb_text_size_percent changes to a percentage. Text goes through
// engb_text_command_queue, which packs style, size and pitch into one control word and pushes it
// with the text. Icons and markers are cut from the shared UI textures and drawn through a handle
// copy that is released after the draw. engb_part_draw_cell_line joins the two, moving a pen along
// the line.
constexpr int32_t kSmallStep = -4;

void corners(int32_t out[16], const int32_t* c) {
    for (int k = 0; k < 16; k++) out[k] = c[k % 4];
}

void marker(int32_t i, int32_t x, int32_t y, int32_t z, int32_t side, const int32_t* colour, int32_t pass) {
    int32_t block[16];
    corners(block, colour);
    const EngbRect& s = p1_data().markers[i];
    RefHandle copy;
    handle_copy(&copy, &engb_ui_textures[0]);
    engb_sprite_draw(&copy, block, x, y, z, side, side, s.left, s.top, s.right, s.bottom, 0, pass);
    handle_release(&copy);
}

// Null for a style outside the table; the icon's width and height then come out as 0 and nothing
// is drawn.
const EngbIconStyle* icon_style(int32_t style) {
    const P1Data& d = p1_data();
    return style >= 0 && style < d.icon_style_count ? &d.icon_styles[style] : nullptr;
}

// The low byte comes first. The casts to uint8_t keep a char of 128 or more from spreading its
// sign into the other byte.
uint16_t code_at(const char* t, size_t i) { return (uint16_t)((uint8_t)t[2 * i] | (uint8_t)t[2 * i + 1] << 8); }

}  // namespace

int32_t engb_text_command_queue(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t step,
                                int32_t pitch, const uint32_t* colour) {
    const BTextHeader h = {x, y, z, *colour,
                           engb_control(engb_text_size_percent(step), (uint32_t)style, (uint32_t)pitch, 0, 1)};
    return engb_text_queue_push(text, &h);
}

int32_t engb_part_text_command_queue(int32_t x, int32_t y, int32_t z, const char* text, int32_t style,
                                     int32_t step) {
    static const uint32_t kWhite = 0xFFFFFFFFu;
    return engb_text_command_queue(x, y, z, text, style, step, 0, &kWhite);
}

int32_t engb_text_offset_y;

void engb_part_text_draw_white(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t step) {
    engb_part_text_command_queue(x, y, z, text, style, step);
}

void engb_part_text_draw_tinted(int32_t x, int32_t y, int32_t z, const char* text, const int32_t* colour) {
    const uint32_t word = engb_colour_word(colour);
    engb_text_command_queue(x, y, z, text, 0, 0, 0, &word);
}

int32_t engb_part_draw_char(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                            int32_t pitch, const uint32_t* colour) {
    // The code is split low byte first, as code_at reads it, and the two zero bytes end the text.
    const char unit[4] = {(char)(code & 0xFF), (char)(code >> 8), 0, 0};
    return engb_text_command_queue(x, y, z, unit, style, step, pitch, colour);
}

int32_t engb_part_text_width(const char* text, int32_t step, int32_t font) {
    return engb_text_width(text, engb_text_size_percent(step), font);
}
int32_t engb_part_char_cell_width(uint16_t code, int32_t step, int32_t font) {
    return engb_char_width(code, engb_text_size_percent(step), font);
}
int32_t engb_part_char_left_bearing(uint16_t code, int32_t step, int32_t font) {
    return engb_char_trim_left(code, engb_text_size_percent(step), font);
}
int32_t engb_part_char_right_bearing(uint16_t code, int32_t step, int32_t font) {
    return engb_char_trim_right(code, engb_text_size_percent(step), font);
}

int32_t engb_part_icon_width(int32_t style, int32_t step) {
    const EngbIconStyle* s = icon_style(style);
    return s ? engb_text_size_percent(step) * s->width / 100 : 0;
}
int32_t engb_part_icon_height(int32_t style, int32_t step) {
    const EngbIconStyle* s = icon_style(style);
    return s ? engb_text_size_percent(step) * s->height / 100 : 0;
}

// engb_part_draw_icon takes this off y, so styles 4 and 6 stand 2 higher than the others.
int32_t engb_part_icon_raise(int32_t style) { return style == 4 || style == 6 ? 4 : 2; }

void engb_part_draw_icon(int32_t style, int32_t x, int32_t y, int32_t z, int32_t step, const int32_t* colour) {
    const EngbIconStyle* s = icon_style(style);
    if (!s) return;
    RefHandle h;
    handle_init_null(&h);
    gutil_handle_copy_assign(&h, &engb_ui_textures[s->texture == 0 ? 0 : 1]);
    RefHandle copy;
    handle_copy(&copy, &h);
    int32_t block[16];
    corners(block, colour);
    engb_sprite_draw(&copy, block, x, y - engb_part_icon_raise(style), z, engb_part_icon_width(style, step), engb_part_icon_height(style, step),
                     s->source.left, s->source.top, s->source.right, s->source.bottom, 0, 2);
    handle_release(&copy);
    handle_release(&h);
}

void engb_part_draw_icon_before(int32_t style, int32_t word_x, int32_t y, int32_t z, int32_t step,
                                const int32_t* colour) {
    // Leaves a gap of 2 before the word: with word_x 100 and an icon 20 wide, the icon starts at
    // 78.
    engb_part_draw_icon(style, word_x - engb_part_icon_width(style, step) - 2, y, z, step, colour);
}

void engb_part_draw_spaced_text(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t pitch,
                                const uint32_t* colour) {
    if (pitch <= 0) {
        engb_text_command_queue(x, y, z, text, style, kSmallStep, 0, colour);
        return;
    }
    // The text must be two-byte codes with no zero byte inside, because strlen stops at the first
    // one.
    const size_t n = strlen(text) / 2;
    const GlyphTraceLayout layout;
    for (size_t i = 0; i < n; i++) {
        const uint16_t code = code_at(text, i);
        const int32_t cw = engb_part_char_cell_width(code, kSmallStep, 0);
        // Each character is centred in a cell of pitch units. With pitch 15, width 10 and x 100,
        // it is drawn at 107 - 5 = 102; the second half adds 8, so x ends at 115 and an odd pitch
        // loses nothing.
        x += pitch / 2;
        engb_part_draw_char(x - cw / 2, y, z, code, style, kSmallStep, 1, colour);
        x += pitch - pitch / 2;
    }
}

void engb_part_draw_marker_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    // size is a percentage of 24 units: 100 gives a side of 24, placed 12 left of and above (x,
    // y).
    const int32_t f = size * 24 / 100;
    marker(0, x - f / 2, y - f / 2, z, f, colour, 2);
}
void engb_part_draw_marker_c(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    const int32_t f = size * 24 / 100;
    marker(1, x - f / 2, y - f / 2, z, f, colour, 2);
}
// A dot (marker D's disc) of the given side centred on (x, y).
void engb_part_draw_dot(int32_t x, int32_t y, int32_t z, int32_t side, const int32_t* colour) {
    marker(2, x - side / 2, y - side / 2, z, side, colour, 2);
}
void engb_part_draw_marker_d(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    const int32_t f = size * 24 / 100;
    // Marker D is set back by its whole side, not half, so at size 100 it runs from x - 24 up to
    // x.
    marker(2, x - f, y - f, z, f, colour, 1);
}

int32_t engb_part_draw_rect(int32_t image, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                            const int32_t* colour, int32_t pass) {
    return engb_rect_queue_push(image, x, y, z, w, h, colour, pass);
}

void engb_part_draw_cell_line(const uint16_t* cells, int32_t count, int32_t x, int32_t y, int32_t z, int32_t step,
                              int32_t origin) {
    const P1Data& d = p1_data();
    int32_t pen = x;
    const GlyphTraceLayout layout;
    for (int32_t i = 0; i < count && cells[i] != 0 && cells[i] != 10; i++) {
        const uint16_t cell = cells[i];
        const uint8_t kind = (uint8_t)cell;
        // The low byte sorts the cells: 2 and 3 take no room, and 4 is an icon whose style is the
        // high byte, so 0x0604 is style 6.
        if (kind == 2 || kind == 3) continue;
        if (kind == 4) {
            const int32_t style = cell >> 8;
            engb_part_draw_icon(style, engb_text_origin_x() + pen, y + ((origin & 1) ? engb_text_origin_y() : 0), z, step,
                                d.cell_line_colours);
            pen += engb_part_icon_width(style, step);
            continue;
        }
        // The bearings are taken off so that characters stand close: from pen 100 with left 3,
        // width 20 and right 2, the character is drawn at 97 and the pen ends at 115.
        pen -= engb_part_char_left_bearing(cell, step, 0);
        engb_part_draw_char(pen, y, z, cell, 0, step, 1, &d.cell_line_text_colour);
        pen += engb_part_char_cell_width(cell, step, 0);
        pen -= engb_part_char_right_bearing(cell, step, 0);
    }
}

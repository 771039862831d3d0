// Texts of two-byte character codes: drawn whole or one character a cell, copied from the message
// page as codes, and drawn from code strings with inline icons.
#include <cstring>

#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"

// Draws and copies text held as two-byte codes, read low byte first from strings. With a positive
// spacing each character is centred in its own cell; otherwise the whole string goes to one font
// call. Codes copied from the message page have the form the code drawer takes, which walks them
// with a moving pen and turns those of low byte 4 into icons.
void scr_text_draw_spaced(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t spacing,
                          const uint32_t* colour) {
    if (spacing <= 0) {
        mode_text_draw_font(x, y, z, text, style, 0, 0, colour, 2);
        return;
    }
    const size_t n = strlen(text) / 2;
    for (size_t k = 0; k < n; k++) {
        const uint16_t code = (uint16_t)((uint8_t)text[2 * k] | (uint8_t)text[2 * k + 1] << 8);
        const int32_t w = mode_char_width(code, -4, 0);
        // The halves add up to the full cell: 15 advances 7, draws, then advances 8.
        x += spacing / 2;
        mode_char_draw_font(x - w / 2, y, z, code, style, 0, 1, colour, 2);
        x += spacing - spacing / 2;
    }
}

// Code 10 ends the copy with no terminator written, and codes of low byte 2 or 3 take no place in
// dest, so what dest held beyond the copied codes stays.
void scr_copy_entry_codes(uint16_t* dest, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        if (i > kPageGlyphs - 1) {
            *dest++ = 0;
            continue;
        }
        const uint16_t u = mscr_page.glyphs[i].code;
        if (u == 10) return;
        if ((u & 0xFF) == 2 || (u & 0xFF) == 3) continue;
        *dest++ = u;
    }
}

void scr_code_text_draw(const uint16_t* codes, int32_t max, int32_t x, int32_t y, int32_t z, int32_t size_step,
                        bool raise_icons) {
    const P0Data& d = p0_data();
    for (int32_t i = 0; i < max; i++) {
        const uint16_t u = codes[i];
        if (u == 0 || u == 10) return;
        const uint8_t low = u & 0xFF;
        if (low == 2 || low == 3) continue;
        if (low == 4) {
            // The high byte is the icon's style: 0x0504 draws style 5.
            const int32_t style = u >> 8;
            mode_draw_frame(style, x, raise_icons ? y - 10 : y, z, size_step, d.code_icon_colour);
            x += mode_scaled_style_size(style, size_step);
            continue;
        }
        x -= mode_char_left_bearing(u, size_step, 0);
        mode_char_draw_font(x, y, z, u, 0, size_step, 1, &d.code_text_colour, 0);
        x += mode_char_width(u, size_step, 0) - mode_char_right_bearing(u, size_step, 0);
    }
}

void scr_set_message_skip(uint8_t value) { mscr_page.page_hidden = value; }

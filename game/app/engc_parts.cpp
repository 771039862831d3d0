// Engine C's parts layer over the scaled drawing and the main font table.
#include "game/app/engc_parts.h"

#include "game/util/font_table.h"
#include "game/util/scaled_draw.h"

namespace {

// A packed colour word on the game's 0..128 scale (255 becomes 128).
void channels(uint32_t word, int32_t out[4]) {
    // Rounds up, so a channel of 1 stays 1 and a faint alpha does not vanish; 128 becomes 64.
    for (int k = 0; k < 4; k++) out[k] = (int32_t)((((word >> (8 * k)) & 0xFF) + 1) / 2);
}

// Drops empty and negative sizes, which callers rely on: the sides of a frame box 2 high or less
// come out as h - 2 <= 0.
void rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t c[4]) {
    if (w > 0 && h > 0) gutil_draw_scaled_rect(x, y, z, w, h, c);
}

// A triangle of five bands, w wide at its base and h high, pointing up or down.
void arrow(int32_t cx, int32_t y, int32_t z, int32_t w, int32_t h, bool up, const uint32_t* colour) {
    int32_t c[4];
    channels(*colour, c);
    // Whole division can leave the arrow short: a height of 16 gives bands of 3, 15 in all. Below
    // 5 each band is still 1 high, so the arrow is then taller than asked.
    const int32_t band = h / 5 > 0 ? h / 5 : 1;
    for (int i = 0; i < 5; i++) {
        const int32_t bw = w * (i + 1) / 5;
        // Widths grow with i, so pointing down places the bands from the bottom up.
        const int32_t by = up ? y + band * i : y + band * (4 - i);
        rect(cx - bw / 2, by, z, bw, band, c);
    }
}

void text(int32_t x, int32_t y, int32_t z, const char* s, int32_t size_step, uint32_t word) {
    if (!s) return;
    int32_t c[4];
    channels(word, c);
    // Each step is 5 per cent: -3 gives 85, and nothing goes below 10.
    int32_t pct = 100 + 5 * size_step;
    if (pct < 10) pct = 10;
    TextRun run = {x, y, z, s, (uint16_t)pct, 0, 0, 0, 0,
                   (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | (uint32_t)c[3] << 24};
    gutil_text_layout(&gutil_main_font_table, &run);
}

}  // namespace

void engc_part_sprite_draw8(int32_t, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint32_t* colour,
                            int32_t) {
    int32_t border[4], fill[4];
    channels(*colour, border);
    fill[0] = fill[1] = fill[2] = 0;
    fill[3] = border[3] / 2;
    rect(x, y, z, w, h, fill);
    // The border follows the fill at the same depth. The sides start and end one unit inside the
    // top and bottom edges, so a translucent border does not cover its corners twice.
    rect(x, y, z, w, 1, border);
    rect(x, y + h - 1, z, w, 1, border);
    rect(x, y + 1, z, 1, h - 2, border);
    rect(x + w - 1, y + 1, z, 1, h - 2, border);
}

void engc_part_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* s, int32_t, int32_t) {
    text(x, y, z, s, 0, 0xFFFFFFFFu);
}

void engc_part_text_draw_mode3(int32_t x, int32_t y, int32_t z, const char* s, int32_t, int32_t option, int32_t,
                               const uint32_t* colour) {
    text(x, y, z, s, option, *colour);
}

void engc_part_draw_mark_a(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint32_t* colour, int32_t) {
    const int32_t w = kEngcMarkW * size_pct / 100, h = kEngcMarkH * size_pct / 100;
    // At 100 per cent the arrow is 30 wide and takes a quarter of 65, so it starts 16 above y.
    arrow(x, y - h / 4, z, w, h / 4, true, colour);
}

void engc_part_draw_mark_b(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint32_t* colour, int32_t) {
    const int32_t w = kEngcMarkW * size_pct / 100, h = kEngcMarkH * size_pct / 100;
    arrow(x, y, z, w, h / 4, false, colour);
}

void engc_part_draw_icon(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint32_t* colour, int32_t) {
    int32_t c[4];
    channels(*colour, c);
    const int32_t s = kEngcIconSize * size_pct / 100;
    // A pointer left of the place: bands narrowing to the right.
    for (int i = 0; i < 4; i++) {
        // At 100 per cent the bands are 28, 21, 14 and 7 high, start 14, 11, 7 and 4 left of x,
        // and are each centred on the same height.
        const int32_t bh = s * (4 - i) / 4;
        rect(x - s / 2 + s * i / 8, y + (s - bh) / 2, z, s / 8 > 0 ? s / 8 : 1, bh, c);
    }
}

// Engine C's parts layer in its least form: frame boxes, text lines, the two scroll marks and the
// cursor icon, placed in the main game's 480 x 272 logical units (scaled to display pixels) at a
// depth in tenths, in a packed colour word (r in the low byte, alpha in the high byte; alpha 0
// draws nothing). Frames and marks are flat rectangles of the scaled drawing; text goes into the
// main font table's queue. Frame thread only.
#pragma once

#include <cstdint>

// Mark and icon sizes in logical units at 100 per cent.
constexpr int32_t kEngcMarkW = 30, kEngcMarkH = 65, kEngcIconSize = 28;

// A frame box of a style (style 0: a dark fill with a light border); the mode is not used here.
void engc_part_sprite_draw8(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                            const uint32_t* colour, int32_t mode);
// One text line in white.
void engc_part_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* text, int32_t a, int32_t b);
// One text line in the colour; the option is a size step (0 full size, each step below 5% smaller).
void engc_part_text_draw_mode3(int32_t x, int32_t y, int32_t z, const char* text, int32_t a, int32_t option,
                               int32_t b, const uint32_t* colour);
// The up mark (A, ending at y) and the down mark (B, starting at y), centred on x, scaled by the
// size per cent.
void engc_part_draw_mark_a(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint32_t* colour, int32_t mode);
void engc_part_draw_mark_b(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint32_t* colour, int32_t mode);
// The cursor icon: a pointer in the half icon left of x, its top at y.
void engc_part_draw_icon(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint32_t* colour, int32_t mode);

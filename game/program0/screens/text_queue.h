// Program 0's text queue, its fonts and their glyph metrics. Every text of a frame is one queued
// command; the frame hook empties the queue and the late hook draws it layer by layer through the
// font table (game/util/font_table.h). Texts are two bytes a character: a first byte 32..126 and a
// filler, a Shift-JIS pair, or '>' and a skip the draw moves the pen by; a zero first byte ends.
#pragma once

#include <cstddef>
#include <cstdint>

// The control word: the size percent in bits 0-15 (already scaled by the font's percentage), the
// style in 16-19, the fixed-pitch bit 20, the font in 21-22 and the layer in 23-24; a command of
// layer 3 is queued but never drawn.
struct TextDrawArgs {
    int32_t x, y, z;     // on the 480 x 272 virtual screen; z within -1000 .. 50000
    uint8_t colour[4];   // r, g, b, a on the 0..128 scale
    uint32_t control;
};

struct TextDrawCommand {
    int32_t x, y, z;
    uint8_t colour[4];
    uint32_t control;
    char text[64];      // not terminated when the text has 64 bytes
    uint8_t guard[2];   // zero, so such a text still ends
    uint8_t spare[2];
};
static_assert(sizeof(TextDrawCommand) == 88);

constexpr int kTextQueueMax = 300;
struct TextQueue {
    int32_t count;
    TextDrawCommand commands[kTextQueueMax];
};

constexpr uint32_t text_control(uint32_t size_pct, uint32_t style, uint32_t fixed_pitch, uint32_t font,
                                uint32_t layer) {
    return (size_pct & 0xFFFF) | (style & 15) << 16 | (fixed_pitch & 1) << 20 | (font & 3) << 21 | (layer & 3) << 23;
}

// What is wrong with one of a font's three files, or null when the font table can use it: a glyph
// map {u16 count; count u16 glyphs}, face data {u32 cell size 1..1024; for font 0 the 16 styles'
// colour ramps from byte 16, 1,024 bytes}, a bearing table {u16 count; count pairs of signed
// bytes}.
const char* scr_font_map_problem(const uint8_t* p, size_t size);
const char* scr_font_face_problem(int32_t font, const uint8_t* p, size_t size);
const char* scr_font_bearings_problem(const uint8_t* p, size_t size);

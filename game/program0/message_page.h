// The script system's one message page: the glyphs laid out on it, its rubies and its colour. The
// screen toolkit reads the glyphs' codes and sets the hidden byte. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kPageGlyphs = 680, kPageRubies = 32;

// code: first byte + 256 x second byte; low bytes 2 space, 3 ruby marker, 4 icon, 10 line break,
// 0 the end of the list.
struct ModePageGlyph {
    int16_t x, y;
    uint16_t code;
    uint8_t wait;
    uint8_t style;
    int8_t size;
};
static_assert(sizeof(ModePageGlyph) == 10 && offsetof(ModePageGlyph, code) == 4);

struct ModeRuby {
    float frames_per_char;
    uint8_t started;
    uint8_t spacing;
    int16_t glyph_index;
    uint16_t frames;
    int16_t shown_bytes;
    int16_t x, y;
    int16_t base_width;
    char text[128];
};

struct ModeMessagePage {
    ModePageGlyph glyphs[kPageGlyphs];
    uint8_t page_complete;
    uint8_t page_hidden;   // non-zero: the page draw draws nothing
    uint8_t end_mark;
    int8_t line_max_size;
    int16_t margin_x, aux_x;
    int32_t glyph_count;
    uint8_t cur_style;
    int8_t cur_size;
    uint8_t ruby_count;
    ModeRuby rubies[kPageRubies];
    int16_t cursor_x, cursor_y, top_y;
    uint32_t colour, fade_from, fade_to;   // bytes r, g, b, a
    int16_t fade_step, fade_frames;
    int32_t offset_x, offset_y;
};

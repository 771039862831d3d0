// Engine B's text drawing state: two bitmap-font descriptions read from the game's files (three
// glyph blocks, an info block and a spacing table each), the queue of laid-out glyphs and the text
// queue of the frame. Texts are two-byte units (first byte | second byte << 8); the glyph shapes
// come from the application's font slots. Main thread only.
#pragma once

#include <cstdint>

#include "game/engine_b/engine_b.h"

constexpr int kEngbFonts = 2, kEngbGlyphBlocks = 3;
constexpr int kEngbGlyphs = 500, kEngbTexts = 300, kEngbTextBytes = 64;
constexpr uint16_t kEngbWideSpace = 0x4081, kEngbSpace = 0x0020, kEngbBlank = 0x6E87, kEngbQuarter = 0x6A87;

// A glyph block file: u32 cell advance at 0, u16 A at 10 and u16 B at 12, the table from 8
// (8 * (4 * A * B / 16) bytes), glyph data after it. Block 0 of font 0 is also the text palette:
// a row of 16 four-byte shades (red, green, blue) per style.
struct BGlyphBlock {
    uint8_t* data;   // the block as loaded, owned
    uint8_t* header;
    uint8_t* table;
    uint8_t* glyph_data;
    uint32_t size;
};

struct BGlyph {
    int32_t x, y, z;
    uint16_t code, size_w, size_h;
    uint8_t style, font;
    uint8_t r, g, b, a;
};

// What a caller hands to the queue. Control: bits 0-15 size percent, 16-19 style, 20 fixed
// pitch, 21-22 font, 23-24 layer.
struct BTextHeader {
    int32_t x, y, z;
    uint32_t colour;   // red in the low byte, then green, blue, alpha
    uint32_t control;
};

struct BTextCommand {
    int32_t x, y, z;
    uint32_t colour, control;
    char text[kEngbTextBytes];
    uint8_t tail[2];   // stay 0: a full text still ends
};

struct BTextLayout {
    int32_t x, y, z;
    const char* text;
    uint16_t size_w, size_h;
    uint8_t font, style, fixed;
    uint32_t colour;
};

struct BDrawState {
    BGlyphBlock blocks[kEngbFonts][kEngbGlyphBlocks];
    void* font_info[kEngbFonts];
    uint8_t* spacing[kEngbFonts];   // u16 count, then an int8 left and right trim per glyph
    BGlyph glyphs[kEngbGlyphs];
    int32_t glyph_count;
    int32_t text_count;
    BTextCommand texts[kEngbTexts];
};

constexpr uint32_t engb_control(uint32_t percent, uint32_t style, uint32_t fixed, uint32_t font, uint32_t layer) {
    return (percent & 0xFFFF) | (style & 15) << 16 | (fixed & 1) << 20 | (font & 3) << 21 | (layer & 3) << 23;
}

void engb_heap_block_free(void** slot);
// Takes the block over; false (the block freed, the glyph block left empty) when it fails its
// check, with a log line.
bool engb_glyph_block_set(BGlyphBlock* block, void* data, uint32_t size, bool palette);
void engb_glyph_block_parse(BGlyphBlock* block);
bool engb_glyph_block_check(const void* data, uint32_t size, bool palette);
bool engb_spacing_check(const void* data, uint32_t size);
void engb_draw_state_init(BDrawState* s);
void engb_glyph_queue_reset(BDrawState* s);
void engb_font_info_set(BDrawState* s, int32_t font, void* block);
void engb_font_spacing_set(BDrawState* s, int32_t font, void* table, uint32_t size);
void engb_font_blocks_set(BDrawState* s, int32_t font, const EngbBlock blocks[3]);
void engb_draw_state_release(BDrawState* s);
int32_t engb_glyph_width(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font);
int32_t engb_glyph_width_i(const BDrawState* s, int32_t code, uint16_t size, uint16_t font);
int32_t engb_glyph_trim_left(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font);
int32_t engb_glyph_trim_right(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font);
int32_t engb_glyph_index(uint16_t code);
void engb_glyph_queue_push(BDrawState* s, const BGlyph* glyph);
void engb_glyph_draw(BDrawState* s, const BGlyph* glyph);
void engb_glyph_queue_draw_all(BDrawState* s);
void engb_text_layout(BDrawState* s, const BTextLayout* layout);

// Where a glyph is drawn; tests record it (null: the application's text drawing).
typedef void (*EngbDrawTextFn)(int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font,
                               float size);
void engb_draw_text_set(EngbDrawTextFn fn);
// Where the drawer puts the baseline of a text drawn at a pixel size, below the y it is handed;
// false when it cannot tell (null: the application's fonts).
typedef bool (*EngbTextBaselineFn)(const char* text, int32_t font, float size, float* baseline);
void engb_text_baseline_set(EngbTextBaselineFn fn);
// Units a glyph at the size percent is to stand lower than its row so that its baseline meets that
// of the row's letters at line_size (0 at line_size, or when the drawer cannot tell).
int32_t engb_glyph_line_drop(uint16_t code, uint16_t size, uint16_t line_size, uint16_t font);
// The same at the engine's text scale, against the row's letters at 100.
int32_t engb_char_line_drop(uint16_t code, int32_t size, int32_t font);

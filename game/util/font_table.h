// The main game's font table: three fonts, each a data block (cell size; font 0 also the style
// palette), a code-to-glyph map and a bearing table; the metrics of a character at a size; the
// layout of a run of text into positioned glyph records; the flush that draws them one by one.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int kFontCount = 3;
constexpr int kGlyphRecords = 500;
constexpr uint16_t kCodeSpace = 32, kCodeBlank = 28295, kCodeWide = 0x8140, kCodeWideBearing = 0x4081;
constexpr uint16_t kCodeFallback = 0x9C81;

struct FontBuffer {
    uint8_t* data;   // owned, from the game heaps
    uint8_t* header;
    uint8_t* table;
    uint8_t* body;
};

struct FontRecord {
    FontBuffer buffers[3];   // the first holds the font's data block
};

struct GlyphRecord {
    int32_t x, y, z;
    uint16_t code, size_pct, align_pct;
    uint8_t style, font;
    uint8_t colour[4];   // r, g, b, a on the 0..128 scale
};

struct FontTable {
    FontRecord fonts[kFontCount];
    uint16_t* glyph_maps[kFontCount];
    uint8_t* bearings[kFontCount];
    GlyphRecord glyphs[kGlyphRecords];
    int32_t glyph_count;
};

struct TextRun {
    int32_t x, y, z;
    const char* text;
    uint16_t size_pct, align_pct;
    uint8_t font, style, fixed_pitch;
    uint32_t colour;   // r in the low byte, then g, b, a (0..128 each)
};

extern FontTable gutil_main_font_table;
extern const uint8_t* style_palette;

// The application's text drawing the flush ends in: position in display pixels, depth, packed
// colour, the converted text (UTF-8, zero-terminated), the font slot and the size in pixels.
// Tests record it.
typedef void (*AppDrawTextFn)(int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font,
                              float size);
void gutil_text_draw_set(AppDrawTextFn fn);   // null: the default, app_draw_text

int32_t gutil_font_set_data(FontTable* t, int32_t font, void* block);
void gutil_font_set_glyph_map(FontTable* t, int32_t font, void* block);
void gutil_font_set_bearings(FontTable* t, int32_t font, void* block);
void gutil_font_table_free_all(FontTable* t);
void gutil_font_table_release(FontTable* t);
void gutil_font_buffer_set(FontBuffer* b, void* block);
void gutil_font_buffer_free(FontBuffer* b);
uint16_t gutil_glyph_index(const FontTable* t, uint16_t code, int32_t font);
int32_t gutil_glyph_cell_width(const FontTable* t, uint16_t code, uint16_t size_pct, uint16_t font);
int32_t gutil_glyph_cell_width_b(const FontTable* t, uint16_t code, uint16_t size_pct, uint16_t font, int32_t, int32_t);
int32_t gutil_glyph_left_bearing(const FontTable* t, uint16_t code, uint16_t size_pct, int32_t font);
int32_t gutil_glyph_right_bearing(const FontTable* t, uint16_t code, uint16_t size_pct, int32_t font);
void gutil_text_layout(FontTable* t, const TextRun* run);
void gutil_glyph_append(FontTable* t, const GlyphRecord* g);
void gutil_glyphs_flush(FontTable* t);
void gutil_glyph_draw(FontTable* t, const GlyphRecord* g);
uint8_t gutil_store_char16(uint8_t* dest, uint16_t code);
FontTable* gutil_font_table_get(FontTable* t);

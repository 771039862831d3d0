// Bitmap fonts: the font file (a header, a glyph table sorted by code and one page image whose
// grid of cells holds the glyphs), the font object with its glyph lookups, the glyph renderer that
// carries a font's drawing state, the decoding of strings into character codes and the text
// measurement. Font files come from the game's packages: the loader is given the file's size and
// refuses a header, glyph table or page header that the file does not hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct EngineTexture;

struct GlyphInfo {
    uint32_t cell;
    uint16_t advance;
    uint8_t align;   // 0 centre, 1 left, 2 right
    uint8_t reserved;
    uint64_t code;
    int16_t left;
    uint16_t width;
    int16_t height;
    int16_t top;
};
static_assert(sizeof(GlyphInfo) == 24 && offsetof(GlyphInfo, code) == 8 && offsetof(GlyphInfo, top) == 22);

constexpr uint32_t kFontHeaderSize = 16;
constexpr uint32_t kFontPageHeaderSize = 16;

struct GameFont;
struct GameFontOps {
    void (*dtor)(GameFont* self);
    void (*destroy)(GameFont* self);
    uint32_t (*glyph_index)(const GameFont* self, uint64_t code);
    const GlyphInfo* (*glyph_info)(const GameFont* self, uint32_t glyph);
    const GlyphInfo* (*glyph_info_for_code)(const GameFont* self, uint64_t code);
    void (*glyph_location)(const GameFont* self, int32_t glyph, uint32_t* x, uint32_t* y, uint32_t* page);
    uint16_t (*cell_height)(const GameFont* self);
    uint16_t (*cell_width)(const GameFont* self);
    bool (*has_glyph_boxes)(const GameFont* self);
};

// The page textures in page order (an entry may be empty).
struct FontPages {
    EngineTexture** items;
    uint32_t count, capacity;
};

struct GlyphRenderer;
struct GameFont {
    const GameFontOps* ops;
    FontPages pages;
    uint8_t page_header[kFontPageHeaderSize];   // bytes 8..11: program_choice
    int32_t glyph_count;
    uint8_t* glyph_table;   // the whole table, header record first; owned
    uint16_t page_width, page_height, cell_width_px, cell_height_px, page_count;
    uint8_t shift_jis;
    uint32_t glyph_table_size;
    uint32_t columns, rows;
    uint8_t loaded;
    int32_t ascent;
    uint32_t half_width_units;
    int32_t reserved0;
    int32_t baseline_shift;
    int32_t reserved1;
    GlyphRenderer* renderer;
};

extern const GameFontOps gtex_font_class;

void gtex_font_construct(GameFont* font);
void gtex_font_destruct(GameFont* font);
// Fills the font from a font file of size bytes; a file that does not hold what its header
// declares leaves the font unloaded (with a log line). The page list gets the page image's
// texture (an empty entry when none can be made).
void gtex_font_load_memory(GameFont* font, const void* file, uint64_t size);
// The same from a streamed font file: waits for the stream, loads its data when it has none yet,
// and reads the stream's byte count of data.
void gtex_font_load(GameFont* font, const StreamHandle* stream);
uint32_t gtex_font_program_choice(const GameFont* font);

// One queued glyph.
struct GlyphQuad {
    int32_t page;
    float x0, x1, y0, y1;
    float tex_x0, tex_x1, tex_y0, tex_y1;
};

constexpr int kGlyphQueue = 384;

// A character taken over by the game: (code, pen x, pen y, depth, size x, size y, extra advance,
// may draw) -> a result above 0 is the character's whole advance.
typedef int32_t (*GlyphControlFn)(uint64_t code, float* pen_x, float* pen_y, float* depth, float* size_x, float* size_y,
                                  float* extra, bool may_draw);
// Rewrites a decoded code; may change the single-byte flag.
typedef uint64_t (*GlyphCharMapFn)(uint64_t code, uint8_t* single_byte);

struct RendererContext;
struct GlyphRenderer {
    GameFont* font;
    uint32_t colour;
    float pen_x, pen_y, depth, line_start_x, line_start_y, spacing;
    int16_t line_height;
    uint16_t layout_mode;   // 0: cell layout; else proportional
    float size_x, size_y;
    float base_size_x, base_size_y;
    float wrap_left, wrap_right, wrap_top, wrap_bottom;
    float scale;
    int32_t wrap_mode;
    uint16_t hidden;
    uint32_t outline_colour;
    int32_t text_height;
    uint8_t outline;
    float outline_width;
    uint8_t keep_queue;
    uint8_t join_dashes;
    GlyphControlFn control_callback;
    GlyphCharMapFn char_map_callback;
    uint8_t enabled;
    uint8_t shift_jis;
    GlyphQuad queue[kGlyphQueue];
    int32_t queue_count;
    RendererContext* context;
    uint32_t draw_layer;
};

// The wrap limits come from the graphics device's display size (0 without a device).
void gtex_glyph_renderer_init(GlyphRenderer* r, GameFont* font);

// The next character code of a zero-terminated text from p (which it advances past the code):
// Shift-JIS or UTF-8 byte sequences as one number; *single_byte set for one-byte characters.
// Never reads past the terminating zero.
uint64_t gtex_text_next_code(const uint8_t** p, bool shift_jis, uint8_t* single_byte);

// Width of the widest line of text as the renderer's layout advances over it; draws nothing.
float gtex_text_measure(GlyphRenderer* r, const char* text);

// Text drawing: the text's first character has its reference point at (x, y); the formatted form
// cuts its result at 2047 bytes and draws at depth 1.0. Both do nothing while the renderer is not
// enabled. The layouts start at the renderer's pen and end with the queue's page draws (when a pass
// is open on the renderer's context) and an empty queue.
void gtex_text_draw(GlyphRenderer* r, uint32_t colour, const char* text, float x, float y, float depth);
void gtex_text_draw_format(GlyphRenderer* r, uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void gtex_text_layout_proportional(GlyphRenderer* r, const char* text);
void gtex_text_layout_cells(GlyphRenderer* r, const char* text);
// One triangle draw of the queued glyphs of a page; a page the font does not hold is skipped.
void gtex_text_draw_page(GlyphRenderer* r, int32_t page);
// For the glyph trace: the text's first character as a blank at (x, y), with the advance the
// renderer's layout gives it.
void gtex_text_trace_blank(GlyphRenderer* r, const char* text, float x, float y);
// Drops the handle's reference (the at-exit destructor of the 2D set-up's static handles); the
// handle keeps its value.
void handle_counted_release(const CountedRef* h);

// The glyph trace: with the setting glyph_trace = FILE (QUIL_GLYPH_TRACE), every glyph the text
// drawing hands to a page draw, and every textured and flat quad the sprite drawing hands over, is
// written to FILE with its rectangle on the frame and the scopes it was laid out in; a frame's
// records end with its frame line. glyph_trace_step = N (QUIL_GLYPH_TRACE_STEP) writes every N-th
// frame only. Off, each entry point is one test of a flag.
//
// The file is text, one record a line, fields split by one space, rectangles in pixels of the frame:
//   S W H                          the frame's size (written when it changes)
//   B ID KIND X0 Y0 X1 Y1          a box a layout lays texts out in (a window, panel, row, item ...)
//   T ID SOURCE "TEXT"             a text (SOURCE: table, script, literal, string or call)
//   G LAYER LINE TEXT BOX X0 Y0 X1 Y1 IX0 IX1 PEN PENY ADV SIZE CP ALPHA [TINT]
//                                  a glyph: its quad, its ink's columns, the pen it was placed at
//                                  (across and down), its font's advance there, the cell's size,
//                                  the code point and its colour's alpha (0..255), and its tint
//                                  (0xBBGGRR, written when not white)
//   K LAYER LINE TEXT BOX PEN PENY SIZE ADV CP  a blank a layout stepped over (not drawn; SIZE 0: a
//                                  space of ADV pixels, on whichever baseline of its line lies nearest)
//   Q LAYER BOX "NAME" TX0 TY0 TX1 TY1 X0 Y0 X1 Y1 ALPHA
//                                  a textured quad: its texture's name, the texels it shows (TX0 >
//                                  TX1 or TY0 > TY1: drawn mirrored), where it lies, the highest
//                                  alpha of its corners
//   R LAYER BOX X0 Y0 X1 Y1 RGBA   a flat quad and its colour (0xAABBGGRR, the highest alpha)
//   L LAYER BOX X0 Y0 X1 Y1 RGBA   a line one pixel wide from (X0, Y0) to (X1, Y1) and its colour
//   F FRAME TICK                   the frame's end: the G, K, Q, R and L lines since the last F are on it
// LAYER is the place of the record's draw among the frame's draws as they were submitted: a later
// layer lies over an earlier one. Only what a submitted draw carries is written; a blank takes the
// layer of its line's glyphs. LINE names the layout that placed the glyph: the outermost layout
// scope open, else the outermost text, else the text drawing's own call; the glyphs of one layout
// on one baseline are one line. TEXT and BOX are 0 outside any; a TEXT is written before its first
// glyph. In "TEXT" and "NAME" a backslash, a quote and the bytes below 0x20 are written as \\, \"
// and \xNN.
#pragma once

#include <cstdint>

struct GlyphRenderer;

extern bool glyph_trace_enabled;
inline bool glyph_trace_on() { return glyph_trace_enabled; }

// Reads the settings and opens the file (once; later calls do nothing).
void glyph_trace_start();
// The frame's end, with the frame's size.
void glyph_trace_frame_end(int32_t width, int32_t height);

// Scopes of the layouts: the boxes nest, and a glyph or quad belongs to the innermost; a text or a
// layout opened inside another is part of it (a glyph belongs to the outermost). The rectangle is
// in pixels of the frame.
void glyph_trace_box_begin(const char* kind, float x, float y, float w, float h);
void glyph_trace_box_end();
void glyph_trace_text_begin(const char* source, const char* utf8);
// The same for the game's Shift-JIS text (its first count bytes at most), converted for the record.
void glyph_trace_text_begin_sjis(const char* source, const char* text, int32_t count);
void glyph_trace_text_end();
// A layout that places its glyphs one text or one call at a time (a message's characters, a line
// of cells): what it places is one layout.
void glyph_trace_layout_begin();
void glyph_trace_layout_end();

// The scopes now open, which a layout that draws its glyphs later keeps with each queued glyph and
// opens again around its draw (glyph_trace_use, then glyph_trace_unuse).
struct GlyphTraceScope {
    uint32_t text, box, layout;
};
GlyphTraceScope glyph_trace_scope();
void glyph_trace_use(const GlyphTraceScope& scope);
void glyph_trace_unuse();
// The same kept for the layout: the scopes now open for entry index of a queue (any address that
// names it), and the ones kept there (none when none were).
void glyph_trace_keep(const void* queue, int32_t index);
GlyphTraceScope glyph_trace_kept(const void* queue, int32_t index);

// RAII forms, free when the trace is off.
struct GlyphTraceBox {
    bool on;
    GlyphTraceBox(const char* kind, float x, float y, float w, float h, bool when = true)
        : on(when && glyph_trace_on()) {
        if (on) glyph_trace_box_begin(kind, x, y, w, h);
    }
    ~GlyphTraceBox() {
        if (on) glyph_trace_box_end();
    }
};
struct GlyphTraceText {
    bool on;
    GlyphTraceText(const char* source, const char* utf8) : on(glyph_trace_on()) {
        if (on) glyph_trace_text_begin(source, utf8);
    }
    ~GlyphTraceText() {
        if (on) glyph_trace_text_end();
    }
};
struct GlyphTraceSjis {
    bool on;
    GlyphTraceSjis(const char* source, const char* text, int32_t count) : on(glyph_trace_on()) {
        if (on) glyph_trace_text_begin_sjis(source, text, count);
    }
    ~GlyphTraceSjis() {
        if (on) glyph_trace_text_end();
    }
};
struct GlyphTraceLayout {
    bool on;
    GlyphTraceLayout() : on(glyph_trace_on()) {
        if (on) glyph_trace_layout_begin();
    }
    ~GlyphTraceLayout() {
        if (on) glyph_trace_layout_end();
    }
};
struct GlyphTraceUse {
    bool on;
    explicit GlyphTraceUse(const GlyphTraceScope& scope) : on(glyph_trace_on()) {
        if (on) glyph_trace_use(scope);
    }
    ~GlyphTraceUse() {
        if (on) glyph_trace_unuse();
    }
};
// A queued text command's draw: the scopes kept for entry index of the queue, and, where they hold
// no text, the command's own Shift-JIS text (count bytes at most) as a text of source "string".
struct GlyphTraceQueued {
    bool on, text;
    GlyphTraceQueued(const void* queue, int32_t index, const char* sjis, int32_t count)
        : on(glyph_trace_on()), text(false) {
        if (!on) return;
        const GlyphTraceScope kept = glyph_trace_kept(queue, index);
        glyph_trace_use(kept);
        text = !kept.text;
        if (text) glyph_trace_text_begin_sjis("string", sjis, count);
    }
    ~GlyphTraceQueued() {
        if (!on) return;
        if (text) glyph_trace_text_end();
        glyph_trace_unuse();
    }
};

// What the text drawing tells the trace (game/textures/gtex_text.cpp): a layout call's start and
// end, a glyph queued at a queue index with its ink's columns, its pen and its font's advance, the
// queue's hand-over to the page draws (drawn: a pass was open) or its reset, each page's draw (its
// vertices), and a blank.
void glyph_trace_call_begin(const GlyphRenderer* r, const char* text);
void glyph_trace_call_end(const GlyphRenderer* r);
void glyph_trace_queued(const GlyphRenderer* r, int32_t index, uint64_t code, float ink_x0, float ink_x1, float pen,
                        float advance);
void glyph_trace_flushed(const GlyphRenderer* r, bool drawn);
void glyph_trace_page_drawn(const GlyphRenderer* r, int32_t page, const void* vertices);
// A blank inside a layout call belongs to it; own_call: a call of its own (a layout that steps
// over its blanks itself).
void glyph_trace_blank(const GlyphRenderer* r, uint64_t code, float x, float y, float advance, bool own_call);

// A space a layout steps over without the text drawing (a blank of a given width in pixels), at
// x, y of the frame: a blank of size 0 on the line of the layout open.
void glyph_trace_space(float x, float y, float advance);

// What the sprite drawing tells the trace (game/render/gfx_sprites.cpp): a textured quad (the
// texture's name, at most 64 bytes, the texels it shows, its rectangle, its corners' highest alpha
// and their highest tint, 0xBBGGRR, written when not white) and a flat one (its colour with the
// corners' highest alpha), each with its vertices.
void glyph_trace_sprite(const void* vertices, const void* texture, const char* name, float tx0, float ty0, float tx1,
                        float ty1, float x0, float y0, float x1, float y1, uint32_t alpha, uint32_t tint = 0xFFFFFF);
// The file a texture was made from, where its own name does not tell (a loader that names all its
// textures alike): its quads are written under that name.
void glyph_trace_texture_file(const void* texture, const char* file);
// A texture object made anew (the texture system hands its objects out again once released): the
// file it was made from before is not the new texture's.
void glyph_trace_texture_made(const void* texture);
void glyph_trace_rect(const void* vertices, float x0, float y0, float x1, float y1, uint32_t colour);
// A line drawn from (x0, y0) to (x1, y1), one pixel wide, and its colour (0xAABBGGRR).
void glyph_trace_line(const void* vertices, float x0, float y0, float x1, float y1, uint32_t colour);
// The frame's submission: each draw's vertices in the order the draws are submitted.
void glyph_trace_submitted(const void* vertices);

// An effect's text, each of its glyphs a quad of six vertices of the text item's own: recorded when
// the item's draw entry is made, as a text of source "fx" and a layout of its own, followed when
// the draw list copies the vertices, and written with the draw that submits them. The glyphs'
// codes are text drawing codes (Shift-JIS ones when shift_jis), their rectangles in pixels; a
// blank drawn as a glyph (a space) stands at its pen for its advance; one without a glyph from the
// end of the glyph before it to the pen of the one after it.
struct GlyphTraceFxGlyph {
    uint64_t code;
    float x0, y0, x1, y1, ink_x0, ink_x1, pen, advance;
    uint32_t alpha;
    bool blank;
    uint64_t shows = 0;   // the code of the letter its quad shows when that is another's (a quad drawn again)
};
void glyph_trace_fx_text(const void* vertices, const GlyphTraceFxGlyph* glyphs, int32_t count, bool shift_jis);
void glyph_trace_fx_moved(const void* from, const void* to);
void glyph_trace_fx_drawn(const void* vertices, const void* submitted);

// The code point of a text drawing code (UTF-8 bytes read as one number, first byte highest).
uint32_t glyph_trace_code_point(uint64_t code);

// The glyph trace: with the setting glyph_trace = FILE (QUIL_GLYPH_TRACE), every glyph the text
// drawing hands to a page draw is written to FILE with its rectangle on the frame, its character,
// the advance its font gives it at its size, and the text and box it was laid out in; a frame's
// glyphs end with its frame line. glyph_trace_step = N (QUIL_GLYPH_TRACE_STEP) writes every N-th
// frame only. Off, each entry point is one test of a flag.
//
// The file is text, one record a line, fields split by one space, rectangles in pixels of the frame:
//   S W H                          the frame's size (written when it changes)
//   B ID KIND X0 Y0 X1 Y1          a box a layout lays texts out in (a window, panel, row ...)
//   T ID SOURCE "TEXT"             a text (SOURCE: table, script, literal, or call: one text draw)
//   G CALL TEXT BOX X0 Y0 X1 Y1 IX0 IX1 PEN ADV SIZE CP
//                                  a glyph: its quad, its ink's columns, the pen it was placed at,
//                                  its font's advance there, the cell's size and the code point
//   K CALL TEXT BOX X Y SIZE ADV CP  a blank a layout stepped over (not drawn)
//   P GROUP NAME X0 Y0 X1 Y1       a piece of a picture that holds words (a guide strip's piece),
//                                  drawn with the pieces of its group
//   F FRAME TICK                   the frame's end: the G and K lines since the last F are on it
// TEXT and BOX are 0 outside any; a TEXT of a line is written before its first glyph. In "TEXT"
// a backslash, a quote and the bytes below 0x20 are written as \\, \" and \xNN.
#pragma once

#include <cstdint>

struct GlyphRenderer;

extern bool glyph_trace_enabled;
inline bool glyph_trace_on() { return glyph_trace_enabled; }

// Reads the settings and opens the file (once; later calls do nothing).
void glyph_trace_start();
// The frame's end, with the frame's size.
void glyph_trace_frame_end(int32_t width, int32_t height);

// Scopes of the layouts: the boxes nest, and a glyph belongs to the innermost; a text opened inside
// another is part of it (a glyph belongs to the outermost). The rectangle is in pixels of the frame.
void glyph_trace_box_begin(const char* kind, float x, float y, float w, float h);
void glyph_trace_box_end();
void glyph_trace_text_begin(const char* source, const char* utf8);
// The same for the game's Shift-JIS text (its first count bytes at most), converted for the record.
void glyph_trace_text_begin_sjis(const char* source, const char* text, int32_t count);
void glyph_trace_text_end();

// The scopes now open as one tag, which a layout that draws its glyphs later keeps with each queued
// glyph and opens again around its draw (glyph_trace_use, then glyph_trace_unuse), and 0 for none.
uint64_t glyph_trace_tag();
void glyph_trace_use(uint64_t tag);
void glyph_trace_unuse();
// The same kept for the layout: the tag now open for entry index of a queue (any address that
// names it), and the one kept there (0 for none).
void glyph_trace_keep(const void* queue, int32_t index);
uint64_t glyph_trace_kept(const void* queue, int32_t index);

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
struct GlyphTraceUse {
    bool on;
    explicit GlyphTraceUse(uint64_t tag) : on(glyph_trace_on()) {
        if (on) glyph_trace_use(tag);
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
        const uint64_t tag = glyph_trace_kept(queue, index);
        glyph_trace_use(tag);
        text = !(tag >> 32);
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
// queue's hand-over to the page draws (drawn: a pass was open) or its reset, and a blank.
void glyph_trace_call_begin(const GlyphRenderer* r, const char* text);
void glyph_trace_call_end(const GlyphRenderer* r);
void glyph_trace_queued(const GlyphRenderer* r, int32_t index, uint64_t code, float ink_x0, float ink_x1, float pen,
                        float advance);
void glyph_trace_flushed(const GlyphRenderer* r, bool drawn);
// A blank inside a layout call belongs to it; own_call: a call of its own (a layout that steps
// over its blanks itself).
void glyph_trace_blank(const GlyphRenderer* r, uint64_t code, float x, float y, float advance, bool own_call);

// A piece of a picture that holds words, in pixels of the frame; the pieces of one group (a guide
// strip) are drawn together.
void glyph_trace_picture(uint32_t group, const char* name, float x, float y, float w, float h);

// The code point of a text drawing code (UTF-8 bytes read as one number, first byte highest).
uint32_t glyph_trace_code_point(uint64_t code);

/*
 * Lays text out into glyph records and draws them later in one pass. The set functions hand heap
 * blocks to a table, which then owns and frees them. Layout reads the text in two-byte units,
 * moves a pen by the cell widths and bearings, and appends one record per character; the flush
 * draws the records in that order and empties the list. The style palette is a pointer into font
 * 0's block, so it must change whenever that block does.
 */
#include "game/util/font_table.h"

#include <cstring>

#include "game/app/app.h"
#include "game/foundation/heaps.h"
#include "game/textures/glyph_trace.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"

FontTable gutil_main_font_table;
const uint8_t* style_palette;

namespace {

AppDrawTextFn g_draw_text = app_draw_text;

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Takes the 0..128 scale to a full byte: 64 gives 128, 127 gives 254, and 128 or more is held at
// 255.
uint8_t byte_value(uint8_t v) { return v >= 128 ? 255 : (uint8_t)(2 * v); }

// The cell size is the block's first four bytes, lowest first; a font without a block counts as 0.
uint32_t cell_size(const FontTable* t, int32_t font) {
    const uint8_t* d = t->fonts[font].buffers[0].data;
    return d ? (uint32_t)(d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24) : 0;
}

// The map index of a code.
uint16_t map_index(uint16_t code) {
    // The low byte is the character's first byte. Printable ASCII takes indices 0 to 94, whatever
    // the high byte holds.
    const uint8_t lo = (uint8_t)code, hi = (uint8_t)(code >> 8);
    if (lo >= 32 && lo <= 126) return (uint16_t)(lo - 32);
    uint8_t lead = lo;
    // Both additions wrap at 256 and close the gap between the two lead ranges: 0x81..0x9F become
    // 0..30 and 0xE0 becomes 31. Each lead has 192 entries after the 95 ASCII ones, so code 0x4081
    // (lead 0x81, trail 0x40) gives index 95.
    if (lead >= 0x81 && lead <= 0x9F) lead = (uint8_t)(lead + 127);
    else if (lead >= 0xE0) lead = (uint8_t)(lead + 63);
    const uint8_t trail = (uint8_t)(hi - 64);
    return (uint16_t)(lead * 192 + trail + 95);
}

// The map's entry for a code; 0xFFFF when it has none.
uint16_t map_entry(const FontTable* t, uint16_t code, int32_t font) {
    const uint8_t* m = (const uint8_t*)t->glyph_maps[font];
    if (!m) return 0xFFFF;
    const uint16_t i = map_index(code);
    // The map starts with its 16-bit entry count, which bounds the index; the entries follow it.
    return i < rd16(m) ? rd16(m + 2 + 2 * i) : (uint16_t)0xFFFF;
}

int32_t bearing(const FontTable* t, uint16_t code, uint16_t p, int32_t font, int side) {
    if (code == kCodeWideBearing || code == kCodeSpace || code == kCodeBlank) return 0;
    const uint16_t g = gutil_glyph_index(t, code, font);
    const uint8_t* b = t->bearings[font];
    if (!b || g >= rd16(b)) return 0;
    // After a 16-bit count the table holds a signed pair for each glyph, left then right, as a
    // size at 100 percent. The division truncates toward zero: -5 at 50 percent gives -2.
    return (int32_t)p * (int8_t)b[2 + 2 * g + side] / 100;
}

}  // namespace

void gutil_text_draw_set(AppDrawTextFn fn) { g_draw_text = fn ? fn : app_draw_text; }

// Takes ownership of the block and frees the one before. Setting the same block again must not
// free it, as the buffer goes on pointing into it.
void gutil_font_buffer_set(FontBuffer* b, void* block) {
    if (b->data && b->data != block) gmem_free(b->data);
    b->data = (uint8_t*)block;
    b->header = b->data;
    b->table = b->data ? b->data + 8 : nullptr;
    b->body = b->data ? b->data + 520 : nullptr;
}

void gutil_font_buffer_free(FontBuffer* b) {
    // The style palette lies in font 0's block: it goes with it.
    if (b->data && style_palette == (const uint8_t*)b->data + 16) style_palette = nullptr;
    if (b->data) gmem_free(b->data);
    b->data = nullptr;
}

int32_t gutil_font_set_data(FontTable* t, int32_t font, void* block) {
    gutil_font_buffer_set(&t->fonts[font].buffers[0], block);
    // Font 0's old block has just been freed, so the palette pointer has to move to the new block
    // or become null.
    if (font == 0) style_palette = block ? (const uint8_t*)block + 16 : nullptr;
    return font;
}

void gutil_font_set_glyph_map(FontTable* t, int32_t font, void* block) {
    if (t->glyph_maps[font] && t->glyph_maps[font] != block) gmem_free(t->glyph_maps[font]);
    t->glyph_maps[font] = (uint16_t*)block;
}

void gutil_font_set_bearings(FontTable* t, int32_t font, void* block) {
    if (t->bearings[font] && t->bearings[font] != block) gmem_free(t->bearings[font]);
    t->bearings[font] = (uint8_t*)block;
}

// Frees all the buffers of each font but leaves the glyph maps and bearings;
// gutil_font_table_release frees those, with only the first buffer of each font.
void gutil_font_table_free_all(FontTable* t) {
    for (FontRecord& f : t->fonts)
        for (FontBuffer& b : f.buffers) gutil_font_buffer_free(&b);
}

void gutil_font_table_release(FontTable* t) {
    for (uint16_t*& m : t->glyph_maps) {
        if (m) gmem_free(m);
        m = nullptr;
    }
    for (FontRecord& f : t->fonts) gutil_font_buffer_free(&f.buffers[0]);
    for (uint8_t*& b : t->bearings) {
        if (b) gmem_free(b);
        b = nullptr;
    }
}

// A map whose fallback has no glyph either answers 0xFFFF, which no bearing table reaches.
uint16_t gutil_glyph_index(const FontTable* t, uint16_t code, int32_t font) {
    const uint16_t g = map_entry(t, code, font);
    return g != 0xFFFF ? g : map_entry(t, kCodeFallback, font);
}

// The wide code and the spaces have fixed widths that ignore the size. Otherwise the width is a
// percentage of the cell, which is one unit narrower for font 2: a cell of 24 at 50 percent gives
// 12, but 11 in font 2.
int32_t gutil_glyph_cell_width(const FontTable* t, uint16_t code, uint16_t p, uint16_t font) {
    if (code == kCodeWide) return 16;
    if (code == kCodeSpace || code == kCodeBlank) return 8;
    const int32_t cell = (int32_t)cell_size(t, font) - (font == 2 ? 1 : 0);
    return (int32_t)p * cell / 100;
}

int32_t gutil_glyph_cell_width_b(const FontTable* t, uint16_t code, uint16_t p, uint16_t font, int32_t, int32_t) {
    return gutil_glyph_cell_width(t, code, p, font);
}

int32_t gutil_glyph_left_bearing(const FontTable* t, uint16_t code, uint16_t p, int32_t font) {
    return bearing(t, code, p, font, 0);
}

int32_t gutil_glyph_right_bearing(const FontTable* t, uint16_t code, uint16_t p, int32_t font) {
    return bearing(t, code, p, font, 1);
}

void gutil_text_layout(FontTable* t, const TextRun* run) {
    // The work buffer holds 1024 bytes and a zero unit after them, so a run cut short still ends.
    uint8_t buf[1024 + 2] = {};
    memcpy(buf, run->text, strnlen(run->text, 1024));
    int32_t x = run->x;
    for (size_t i = 0; 2 * i + 1 < sizeof buf; i++) {
        const uint8_t* u = buf + 2 * i;
        // A unit starting with 0x3E is no character: its second byte moves the pen right by
        // 0..255, and the unit after it is drawn in the same pass. That skips a unit, so the
        // buffer's end is tested again.
        if (u[0] == 0x3E) {
            x += u[1];
            i += 1;
            if (2 * i + 1 >= sizeof buf) break;
        } else if (u[0] == 0) {
            break;
        }
        const uint8_t* c8 = buf + 2 * i;
        const uint16_t c = (uint16_t)(c8[0] | c8[1] << 8);
        // The bearings close up the pen on both sides unless the pitch is fixed. With the pen at
        // 100, width 24, left 3 and right 4, the glyph stands at 97 and the next pen is 97 + 24 -
        // 4 = 117; at fixed pitch it would be 124.
        if (!run->fixed_pitch) x -= gutil_glyph_left_bearing(t, c, run->size_pct, run->font);
        GlyphRecord g = {x, run->y, run->z, c, run->size_pct, run->align_pct, run->style, run->font,
                         {(uint8_t)run->colour, (uint8_t)(run->colour >> 8), (uint8_t)(run->colour >> 16),
                          (uint8_t)(run->colour >> 24)}};
        gutil_glyph_append(t, &g);
        x += gutil_glyph_cell_width(t, c, run->size_pct, run->font);
        if (!run->fixed_pitch) x -= gutil_glyph_right_bearing(t, c, run->size_pct, run->font);
    }
}

void gutil_glyph_append(FontTable* t, const GlyphRecord* g) {
    // Glyphs past the 500th are dropped until a flush empties the list.
    if (t->glyph_count >= kGlyphRecords) return;
    // The trace is kept under the index the record is about to take, which is how the flush finds
    // it again.
    if (glyph_trace_on()) glyph_trace_keep(t, t->glyph_count);
    t->glyphs[t->glyph_count++] = *g;
}

void gutil_glyphs_flush(FontTable* t) {
    for (int32_t i = 0; i < t->glyph_count; i++) {
        const GlyphTraceUse scope(glyph_trace_kept(t, i));
        gutil_glyph_draw(t, &t->glyphs[i]);
    }
    t->glyph_count = 0;
}

void gutil_glyph_draw(FontTable* t, const GlyphRecord* g) {
    if (g->code == kCodeBlank && !glyph_trace_on()) return;
    const int32_t w = gutil_glyph_cell_width(t, g->code, 100, g->font);
    uint8_t out[4];
    for (int k = 0; k < 3; k++) {
        // The palette has 64 bytes per style: 16 levels of four bytes. Style 2 with red 64 gives
        // level 128 / 16 = 8 and reads byte 128 + 32 = 160. Without a palette the colour is black.
        const uint8_t level = byte_value(g->colour[k]) / 16;
        const uint8_t p = style_palette ? style_palette[64 * (g->style & 15) + 4 * level + k] : 0;
        out[k] = byte_value(p);
    }
    // Alpha skips the palette and is doubled twice, so 32 gives 128 and 64 or more is opaque.
    out[3] = byte_value(byte_value(g->colour[3]));
    const uint32_t colour = out[0] | (uint32_t)out[1] << 8 | (uint32_t)out[2] << 16 | (uint32_t)out[3] << 24;
    const uint32_t size = (uint32_t)g->size_pct * cell_size(t, g->font) / 100;
    // A space or blank shows nothing: it stands on the row of the letters beside it, which align
    // by the font's cell.
    const bool unseen = g->code == kCodeSpace || g->code == kCodeBlank || g->code == kCodeWide;
    const int32_t row_w = unseen ? gutil_glyph_cell_width(t, 'A', 100, g->font) : w;
    // An alignment of 100 percent leaves y alone and a smaller one moves the glyph down: a row
    // width of 24 at 50 percent adds 12.
    const int32_t y = g->y + row_w - row_w * (int32_t)g->align_pct / 100;
    uint8_t text[8] = {};
    gutil_store_char16(text, g->code);
    char converted[8] = {};
    pkg_text_convert_u16((const char*)text, sizeof converted, converted);
    if (g->code == kCodeBlank) {
        app_trace_blank(gutil_trunc_int((float)g->x * screen_scale_x), gutil_trunc_int((float)y * screen_scale_y), " ",
                        g->font, (float)gutil_trunc_int((float)size * screen_scale_x));
        return;
    }
    g_draw_text(gutil_trunc_int((float)g->x * screen_scale_x), gutil_trunc_int((float)y * screen_scale_y), g->z,
                colour, converted, g->font, (float)gutil_trunc_int((float)size * screen_scale_x));
}

uint8_t gutil_store_char16(uint8_t* dest, uint16_t code) {
    dest[0] = (uint8_t)code;
    dest[1] = (uint8_t)(code >> 8);
    return dest[1];
}

FontTable* gutil_font_table_get(FontTable* t) { return t; }

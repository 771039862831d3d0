// Engine B's text drawing back end: the font blocks, character metrics, the layout of a text into
// glyphs and the glyph draws through the application's text drawing.
#include "game/engine_b/text.h"

#include <cmath>
#include <cstring>

#include "game/app/app.h"
#include "game/foundation/heaps.h"
#include "game/util/font_table.h"
#include "game/textures/glyph_trace.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

// Turns a text into glyph records and hands these to the text drawing callback. A layout walks the
// two-byte units, moves a pen by each unit's width less its trims, and pushes one record per unit
// onto a fixed array that a later pass draws in push order. Widths come from the glyph blocks and
// trims from the spacing tables; the draw state owns both, and a setter frees what its slot holds
// before storing the new memory. Drawing leaves the queue as it is, so the reset has to run before
// the next set of glyphs.
BDrawState engb_draw_state;

namespace {

constexpr uint32_t kPaletteBytes = 16 * 64;   // 16 styles of 16 shades
constexpr int32_t kScreenW = 480, kScreenH = 272, kMargin = 64;

EngbDrawTextFn g_draw_text = app_draw_text;
EngbTextBaselineFn g_text_baseline = app_text_baseline;

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Bytes in the table that starts at offset 8. With A = 16 and B = 32 the inner division gives 128
// and the result is 1024, just enough for a whole palette. It reads up to byte 13, so the data
// must hold at least 14.
uint64_t table_length(const uint8_t* data) {
    const uint32_t a = rd16(data + 10), b = rd16(data + 12);
    return 8ull * ((4u * a * b) / 16u);   // 32-bit product, as stored files are read
}

bool special(uint16_t code) {
    return code == kEngbWideSpace || code == kEngbSpace || code == kEngbBlank || code == kEngbQuarter;
}

// The first byte picks the block, and the second decides only where a block ends inside a lead:
// 0x88 splits before 0x9F, 0x98 after 0x72. So 0x7298 is in block 1 and 0x7398 in block 2.
int block_of(uint16_t code) {
    const uint8_t lead = (uint8_t)code, trail = (uint8_t)(code >> 8);
    if (lead == 0x88) return trail < 0x9F ? 0 : 1;
    if (lead >= 0x89 && lead <= 0x97) return 1;
    if (lead == 0x98) return trail <= 0x72 ? 1 : 2;
    return lead < 0x99 ? 0 : 2;
}

// The trim is a signed percentage-scaled byte, cut toward zero: 5 at size 50 gives 250 / 100 = 2,
// and a negative one widens the glyph. A missing table or an index past its count means no trim.
// The index is never negative, so only its upper end is checked.
int32_t trim(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font, int side) {
    if (special(code) || font >= kEngbFonts) return 0;
    const uint8_t* t = s->spacing[font];
    const int32_t i = engb_glyph_index(code);
    if (!t || i >= rd16(t)) return 0;
    return (int32_t)size * (int8_t)t[2 + 2 * i + side] / 100;
}

// Null while block 0 of font 0 is empty; the glyph draw then uses the glyph's own colour.
const uint8_t* palette(const BDrawState* s) { return s->blocks[0][0].table; }

}  // namespace

void engb_draw_text_set(EngbDrawTextFn fn) { g_draw_text = fn ? fn : app_draw_text; }
void engb_text_baseline_set(EngbTextBaselineFn fn) { g_text_baseline = fn ? fn : app_text_baseline; }

// Takes the slot's address so that it ends up null and a second release does nothing.
void engb_heap_block_free(void** slot) {
    if (*slot) gmem_free(*slot);
    *slot = nullptr;
}

bool engb_glyph_block_check(const void* data, uint32_t size, bool is_palette) {
    const char* why = nullptr;
    // The length test has to come first: the table length is read from bytes 10 to 13.
    if (size < 14) why = "is shorter than its header";
    else if (8 + table_length((const uint8_t*)data) > size) why = "holds less than its table";
    else if (is_palette && table_length((const uint8_t*)data) < kPaletteBytes) why = "holds no whole text palette";
    if (why) plt_log("engb: a glyph block %s (%u bytes); it is refused\n", why, size);
    return !why;
}

// Two bytes of count and two per entry: a count of 95 needs 192 bytes. Passing this is what lets
// the trim lookup test its index against the count alone.
bool engb_spacing_check(const void* data, uint32_t size) {
    const bool ok = size >= 2 && 2 + 2 * (uint64_t)rd16((const uint8_t*)data) <= size;
    if (!ok) plt_log("engb: a spacing table holds fewer entries than its count (%u bytes); it is refused\n", size);
    return ok;
}

// The other pointers point into the data, so this must run again whenever the data pointer
// changes, also when it becomes null.
void engb_glyph_block_parse(BGlyphBlock* b) {
    b->header = b->data;
    b->table = b->data ? b->data + 8 : nullptr;
    b->glyph_data = b->data ? b->data + 8 + table_length(b->data) : nullptr;
}

// The held block is freed before the new one is looked at, so a refusal does not bring the old one
// back. Null data counts as success and empties the slot.
bool engb_glyph_block_set(BGlyphBlock* b, void* data, uint32_t size, bool is_palette) {
    engb_heap_block_free((void**)&b->data);
    const bool ok = !data || engb_glyph_block_check(data, size, is_palette);
    if (!ok) gmem_free(data);
    b->data = ok ? (uint8_t*)data : nullptr;
    b->size = ok ? size : 0;
    engb_glyph_block_parse(b);
    return ok;
}

// Frees what the glyph blocks hold, so their pointers must be null or owned on entry. Font info,
// spacing tables and queued texts are left alone.
void engb_draw_state_init(BDrawState* s) {
    for (auto& font : s->blocks)
        for (BGlyphBlock& b : font) {
            engb_heap_block_free((void**)&b.data);
            engb_glyph_block_parse(&b);
            b.size = 0;
        }
    s->glyph_count = 0;
}

void engb_glyph_queue_reset(BDrawState* s) { s->glyph_count = 0; }

// A font is installed into released slots; what a slot still holds goes first.
void engb_font_info_set(BDrawState* s, int32_t font, void* block) {
    engb_heap_block_free(&s->font_info[font]);
    s->font_info[font] = block;
}

// Ownership passes in either case: a refused table is freed here and the font goes on without
// trims.
void engb_font_spacing_set(BDrawState* s, int32_t font, void* table, uint32_t size) {
    engb_heap_block_free((void**)&s->spacing[font]);
    if (table && !engb_spacing_check(table, size)) {
        gmem_free(table);
        table = nullptr;
    }
    s->spacing[font] = (uint8_t*)table;
}

// Only the first block of font 0 must hold a whole palette. A refused block leaves its slot empty,
// and its glyphs then measure 0.
void engb_font_blocks_set(BDrawState* s, int32_t font, const EngbBlock blocks[3]) {
    for (int k = 0; k < kEngbGlyphBlocks; k++)
        engb_glyph_block_set(&s->blocks[font][k], blocks[k].data, blocks[k].size, font == 0 && k == 0);
}

void engb_draw_state_release(BDrawState* s) {
    for (int f = 0; f < kEngbFonts; f++) {
        engb_heap_block_free(&s->font_info[f]);
        engb_heap_block_free((void**)&s->spacing[f]);
        for (BGlyphBlock& b : s->blocks[f]) {
            engb_heap_block_free((void**)&b.data);
            engb_glyph_block_parse(&b);
            b.size = 0;
        }
    }
}

// Three of the blanks have a fixed width whatever the size; only the quarter one scales. Others
// scale the block's cell advance: 24 at size 150 gives 3600 / 100 = 36.
int32_t engb_glyph_width(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font) {
    switch (code) {
    case kEngbWideSpace: return 25;
    case kEngbSpace:
    case kEngbBlank: return 12;
    case kEngbQuarter: return size * 25 / 100;
    default: break;
    }
    if (font >= kEngbFonts) return 0;
    const uint8_t* d = s->blocks[font][block_of(code)].data;
    return d ? (int32_t)((uint32_t)size * rd32(d)) / 100 : 0;
}

int32_t engb_glyph_width_i(const BDrawState* s, int32_t code, uint16_t size, uint16_t font) {
    return engb_glyph_width(s, (uint16_t)code, size, font);
}

int32_t engb_glyph_trim_left(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font) {
    return trim(s, code, size, font, 0);
}
int32_t engb_glyph_trim_right(const BDrawState* s, uint16_t code, uint16_t size, uint16_t font) {
    return trim(s, code, size, font, 1);
}

// Single-byte glyphs fill entries 0 to 94, then each lead byte takes 192 entries. 'A' is 33,
// 0x4081 is 95, and lead 0x82 with trail 0x60 is 192 + 32 + 95 = 319. Lead 0xE0 becomes 31 and so
// follows 0x9F, which is 30.
int32_t engb_glyph_index(uint16_t code) {
    const uint8_t lead = (uint8_t)code, trail = (uint8_t)(code >> 8);
    if (lead >= 0x20 && lead <= 0x7E) return lead - 0x20;
    uint8_t l = lead;
    if (lead >= 0x81 && lead <= 0x9F) l = (uint8_t)(lead - 0x81);
    else if (lead >= 0xE0) l = (uint8_t)(lead - 0xC1);
    return l * 192 + (uint8_t)(trail - 0x40) + 95;
}

// A glyph is dropped without notice when the queue is full or its position lies outside -64 to 512
// across or -64 to 304 down.
void engb_glyph_queue_push(BDrawState* s, const BGlyph* g) {
    if (s->glyph_count >= kEngbGlyphs || g->x < -kMargin || g->y < -kMargin || g->x > kScreenW + 32 ||
        g->y > kScreenH + 32)
        return;
    // The trace is kept under the slot the glyph is about to take, so this goes before the count
    // moves; the draw pass looks it up by the same index.
    if (glyph_trace_on()) glyph_trace_keep(s, s->glyph_count);
    s->glyphs[s->glyph_count++] = *g;
}

void engb_glyph_draw(BDrawState* s, const BGlyph* g) {
    if (special(g->code) && !glyph_trace_on()) return;
    const int32_t w100 = engb_glyph_width(s, g->code, 100, g->font);
    const int32_t pw = g->size_w * 32 / 100, ph = g->size_h * 32 / 100;
    // With a cell advance of 24, size 100 gives a 32-unit box starting at y - 8 and size 50 a
    // 16-unit box starting at y + 8; both end at y + 24.
    const int32_t x = g->x + engb_text_origin_x(), y = g->y + engb_text_origin_y() + w100 - ph;
    uint32_t colour = (uint32_t)g->r | (uint32_t)g->g << 8 | (uint32_t)g->b << 16;
    // The upper four bits of each channel choose a shade in the style's 64-byte row, and each
    // channel takes its own byte of its shade. Style 2 with red 0x80 reads byte 128 + 32 = 160.
    // Alpha does not go through the palette.
    if (const uint8_t* p = palette(s)) {
        const uint8_t* row = p + 64 * (g->style & 15);
        colour = row[(g->r >> 4) * 4] | row[(g->g >> 4) * 4 + 1] << 8 | row[(g->b >> 4) * 4 + 2] << 16;
    }
    colour |= (uint32_t)g->a << 24;
    uint8_t unit[3] = {};
    gutil_store_char16(unit, g->code);
    char text[8];
    pkg_text_convert_u16((const char*)unit, sizeof text, text);
    const float hs = engb_screen_scale_x, vs = engb_screen_scale_y;
    if (special(g->code)) {
        // A blank stands on its line's pen row: that of a letter's cell, not of its own width.
        const int32_t row = g->y + engb_text_origin_y() + engb_glyph_width(s, 'A', 100, g->font) - ph;
        app_trace_blank(gutil_trunc_int((float)x * hs), gutil_trunc_int((float)row * vs),
                        g->code == kEngbWideSpace ? "\u3000" : " ", g->font, (float)gutil_trunc_int((float)pw * hs));
        return;
    }
    g_draw_text(gutil_trunc_int((float)x * hs), gutil_trunc_int((float)y * vs), g->z, colour, text, g->font,
                (float)gutil_trunc_int((float)pw * hs));
}

int32_t engb_glyph_line_drop(uint16_t code, uint16_t size, uint16_t line_size, uint16_t font) {
    if (size == line_size || special(code)) return 0;
    uint8_t unit[3] = {};
    gutil_store_char16(unit, code);
    char text[8];
    pkg_text_convert_u16((const char*)unit, sizeof text, text);
    // The glyph draw stands every box on one bottom row (y + w100 - ph), but the drawer hangs a
    // glyph from its box's top and puts its baseline some way down: compare the baselines drawn.
    const float hs = engb_screen_scale_x, vs = engb_screen_scale_y;
    const int32_t ph = size * 32 / 100, line_ph = line_size * 32 / 100;
    float line = 0, own = 0;
    // The scale is tested first because the result is divided by it.
    if (vs <= 0 || !g_text_baseline(text, font, (float)gutil_trunc_int((float)line_ph * hs), &line) ||
        !g_text_baseline(text, font, (float)gutil_trunc_int((float)ph * hs), &own))
        return 0;
    // For size 50 against 100 at a vertical scale of 2, with baselines of 26 and 52 pixels: ((16 -
    // 32) * 2 + 52 - 26) / 2 = -3, so the glyph is to stand 3 units higher.
    return (int32_t)lroundf(((float)(ph - line_ph) * vs + line - own) / vs);
}

void engb_glyph_queue_draw_all(BDrawState* s) {
    for (int32_t i = 0; i < s->glyph_count; i++) {
        const GlyphTraceUse scope(glyph_trace_kept(s, i));
        engb_glyph_draw(s, &s->glyphs[i]);
    }
}

void engb_text_layout(BDrawState* s, const BTextLayout* l) {
    // The zero-filled copy always ends in a zero, so a text with an odd last byte reads a zero as
    // its second half.
    char text[1024] = {};
    memcpy(text, l->text, strnlen(l->text, sizeof text - 1));
    if (l->x > kScreenW + kMargin || l->y > kScreenH + 46 || l->y < -kMargin) return;
    const auto code_at = [&](int u) { return (uint16_t)((uint8_t)text[2 * u] | (uint8_t)text[2 * u + 1] << 8); };
    const int units = (int)sizeof text / 2;
    int32_t x = l->x;
    // This pass only finds where the text ends: one that ends left of the margin queues nothing.
    for (int u = 0; u < units && text[2 * u]; u++) {
        x += engb_glyph_width(s, code_at(u), l->size_w, l->font);
        if (!l->fixed) x -= engb_glyph_trim_right(s, code_at(u), l->size_w, l->font);
    }
    if (x < -kMargin) return;
    x = l->x;
    for (int u = 0; u < units && text[2 * u]; u++) {
        const uint16_t code = code_at(u);
        // The left trim moves the pen before the glyph is placed, the width and right trim after
        // it. From pen 100, with width 24 and trims 3 and 4, the glyph stands at 97 and the next
        // pen is 117.
        if (!l->fixed) x -= engb_glyph_trim_left(s, code, l->size_w, l->font);
        const BGlyph g = {x,         l->y,     l->z,
                          code,      l->size_w, l->size_h,
                          l->style,  l->font,  (uint8_t)l->colour,
                          (uint8_t)(l->colour >> 8), (uint8_t)(l->colour >> 16), (uint8_t)(l->colour >> 24)};
        engb_glyph_queue_push(s, &g);
        x += engb_glyph_width(s, code, l->size_w, l->font);
        if (!l->fixed) x -= engb_glyph_trim_right(s, code, l->size_w, l->font);
    }
}

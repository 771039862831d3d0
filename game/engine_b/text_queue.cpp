// Engine B's text submission: the frame's text queue, its per-layer flushes and the text metrics
// at the engine's text scale.
#include <cstring>

#include "game/engine_b/text.h"
#include "game/textures/glyph_trace.h"

// Collects the frame's texts and draws them one layer at a time. A push copies the text and its
// scaled size into a fixed array; a flush lays out the commands of its layer and then draws the
// whole glyph queue. A flush removes neither texts nor glyphs, so the frame begin must empty the
// texts, and glyphs not cleared between two flushes are drawn again. The metrics apply the same
// scale as the push, so they measure a text at the size it is queued with.
int32_t engb_text_scale = 100;
int32_t engb_text_line_gap;

namespace {

int32_t scaled(int32_t size) { return size * engb_text_scale / 100; }

}  // namespace

// Returns 0 and queues nothing once the array is full.
int32_t engb_text_queue_push(const char* text, const BTextHeader* h) {
    BDrawState& s = engb_draw_state;
    if (s.text_count >= kEngbTexts) return 0;
    BTextCommand& c = s.texts[s.text_count];
    if (glyph_trace_on()) glyph_trace_keep(s.texts, s.text_count);
    c.x = h->x + engb_text_origin_x();
    c.y = h->y + engb_text_origin_y();
    c.z = h->z;
    c.colour = h->colour;
    // The scaled size replaces the low 16 bits while style, pitch, font and layer (bits 16 to 24)
    // pass unchanged: 80 percent at a scale of 150 is stored as 120.
    c.control = (uint32_t)(uint16_t)scaled((int32_t)(h->control & 0xFFFF)) | (h->control & 0x01FF0000u);
    // A text of 64 bytes or more fills the array without a terminator, and the tail bytes then end
    // it.
    for (int i = 0; i < kEngbTextBytes; i++)
        if (!(c.text[i] = text[i])) break;
    s.text_count++;
    return 1;
}

// Both trims are taken off every unit, which matches the pen's advance in proportional layout;
// fixed pitch ignores them.
int32_t engb_text_width(const char* text, int32_t size, int32_t font) {
    const auto s = (uint16_t)scaled(size);
    int32_t total = 0;
    // A unit whose second byte is the terminator is the last one: nothing past the text is read.
    for (int u = 0; u < kEngbTextBytes / 2 && text[2 * u]; u++) {
        const auto code = (uint16_t)((uint8_t)text[2 * u] | (uint8_t)text[2 * u + 1] << 8);
        total += engb_glyph_width(&engb_draw_state, code, s, (uint16_t)font) -
                 engb_glyph_trim_left(&engb_draw_state, code, s, (uint16_t)font) -
                 engb_glyph_trim_right(&engb_draw_state, code, s, (uint16_t)font);
        if (!text[2 * u + 1]) break;
    }
    return total;
}

int32_t engb_char_width(uint16_t code, int32_t size, int32_t font) {
    return engb_glyph_width(&engb_draw_state, code, (uint16_t)scaled(size), (uint16_t)font);
}
int32_t engb_char_width_i(int32_t code, int32_t size, int32_t font) {
    return engb_glyph_width_i(&engb_draw_state, code, (uint16_t)scaled(size), (uint16_t)font);
}
int32_t engb_char_trim_left(uint16_t code, int32_t size, int32_t font) {
    return engb_glyph_trim_left(&engb_draw_state, code, (uint16_t)scaled(size), (uint16_t)font);
}
int32_t engb_char_trim_right(uint16_t code, int32_t size, int32_t font) {
    return engb_glyph_trim_right(&engb_draw_state, code, (uint16_t)scaled(size), (uint16_t)font);
}

// The row's size is scaled too: at a scale of 150, size 80 is compared as 120 against 150.
int32_t engb_char_line_drop(uint16_t code, int32_t size, int32_t font) {
    return engb_glyph_line_drop(code, (uint16_t)scaled(size), (uint16_t)scaled(100), (uint16_t)font);
}

void engb_text_frame_begin() { engb_draw_state.text_count = 0; }

void engb_text_flush_layer(int32_t layer) {
    BDrawState& s = engb_draw_state;
    for (int32_t i = 0; i < s.text_count; i++) {
        const BTextCommand& c = s.texts[i];
        if ((int32_t)(c.control >> 23 & 3) != layer) continue;
        const GlyphTraceQueued scope(s.texts, i, c.text, (int32_t)sizeof c.text);
        const auto size = (uint16_t)(c.control & 0xFFFF);
        const BTextLayout l = {c.x,  c.y,  c.z, c.text, size, size, (uint8_t)(c.control >> 21 & 3),
                               (uint8_t)(c.control >> 16 & 15), (uint8_t)(c.control >> 20 & 1), c.colour};
        engb_text_layout(&s, &l);
    }
    // Drawn after the loop, so the layer's glyphs are all queued first.
    engb_glyph_queue_draw_all(&s);
}

void engb_glyph_queue_clear() { engb_glyph_queue_reset(&engb_draw_state); }

void engb_draw_init() {
    engb_draw_state_init(&engb_draw_state);
    // Pushes never write the tail, so clearing it once is enough.
    for (BTextCommand& c : engb_draw_state.texts) c.tail[0] = c.tail[1] = 0;
}

// Takes over all five blocks: font info, three glyph blocks, then the spacing table. For a font
// out of range they are freed instead, through a local copy because the array is const.
void engb_font_install(int32_t font, const EngbBlock files[5]) {
    if (font < 0 || font >= kEngbFonts) {
        for (int k = 0; k < 5; k++) {
            void* d = files[k].data;
            engb_heap_block_free(&d);
        }
        return;
    }
    engb_font_info_set(&engb_draw_state, font, files[0].data);
    engb_font_blocks_set(&engb_draw_state, font, files + 1);
    engb_font_spacing_set(&engb_draw_state, font, files[4].data, files[4].size);
}

void engb_font_release_all() { engb_draw_state_release(&engb_draw_state); }

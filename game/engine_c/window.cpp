// Engine C's message window as the script system keeps it: the text layout's page, pen and
// colours, the text overlay behind it with its fading level, the 32 caption records, the screen
// tint, and the per-frame drawing of the window with its skip, automatic-advance and busy marks
// and the end-of-page wait mark.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/lerp.h"

// Holds the state of the message window and draws it through cscr_window_draw: the overlay first,
// then text and ruby, then the mode marks. The setters that take a frame count share one pattern:
// with no frames the value applies at once, otherwise the present value becomes the start of a
// fade over that many frames. Text and overlay fades are stepped by the draw calls here, not by
// the setters. Drawing also refreshes all_shown, which cscr_text_page_done reports to the rest of
// the script system.
CTextOverlay cscr_overlay;
CCaptionRecord (&cscr_captions)[kCscrCaptions] = engc_text_labels.labels;
CColourFade& cscr_screen_tint = engc_screen_overlays.fade_b;
int16_t cscr_indicator_level, cscr_indicator_step;
uint32_t cscr_mode_mark_held;

namespace {

CTextLayout& L() { return engc_text_layout; }

void colour_step(CColourTween& t) {
    if (t.total <= 0) return;
    cscene_lerp_colour4(t.now, t.from, t.to, t.step, t.total);
    // Step equal to total is still drawn, which lands on the target: with total 2 the steps are 0,
    // 1 and 2, and then the fade ends.
    if (++t.step > t.total) t.step = t.total = 0;
}

void set_white(CColourTween& t) {
    t = {};
    memset(t.now, 255, 4);
}

}  // namespace

void cscr_text_layout_init() {
    L() = {};
    L().pen_x = 16;
}

void cscr_text_reset() {
    cscr_text_clear();
    L() = {};
    L().pen_x = 16;
    // White is neutral when cscr_text_window_draw multiplies the two colours; left at zero, either
    // one would make the result zero.
    set_white(L().colour);
    set_white(L().tint);
}

void cscr_text_clear() {
    memset(L().items, 0, sizeof L().items);
    L().left_margin = 0;
    L().count = 0;
    L().pen_x = 16;
    L().pen_y = L().line_y;
    memset(L().ruby, 0, sizeof L().ruby);
    L().ruby_next = 0;
    for (int s = 1; s <= 3; s++) engc_part_fx_sub_stop(s);
}

// Scales by 10/16 and adds 11: 142 gives 1420 / 16 = 88, then 99. The product is taken unsigned so
// that a large y wraps instead of overflowing a signed int, and the cast back keeps negative
// values negative.
int16_t cscr_line_start(int32_t y) { return (int16_t)((int32_t)((uint32_t)y * 10u) / 16 + 11); }

void cscr_text_set_top(int32_t y) { L().pen_y = L().line_y = cscr_line_start(y); }
void cscr_text_set_attr_a(int32_t v) { L().colour_index = (uint8_t)v; }
void cscr_text_set_attr_b(int32_t v) { L().size_step = (int8_t)v; }

void cscr_text_set_colour(const uint8_t colour[4], int32_t frames) {
    uint8_t c[4];
    // Script colours run from 0 to 128 and become 0 to 255: 64 gives 128, 127 gives 254, and 128
    // or more gives 255.
    for (int k = 0; k < 4; k++) c[k] = colour[k] >= 128 ? 255 : (uint8_t)(2 * colour[k]);
    CColourTween& t = L().colour;
    t.step = 0;
    if (frames <= 0) {
        memcpy(t.now, c, 4);
        t.total = 0;
        return;
    }
    memcpy(t.from, t.now, 4);
    memcpy(t.to, c, 4);
    t.total = (int16_t)frames;
}

bool cscr_text_page_done() { return L().all_shown != 0; }

void cscr_text_reveal_all() {
    for (CTextItem& it : L().items) it.delay = 0;
    for (CRubyRecord& r : L().ruby) r.shown = 128;
    // Set here as well so that cscr_text_page_done is true before the next draw.
    L().all_shown = 1;
}

void cscr_text_hold_clear() { L().state = 0; }

void cscr_text_layout_set_origin(int32_t x, int32_t y) {
    L().draw_dx = x;
    L().draw_dy = y;
}

void cscr_overlay_clear() {
    cscr_overlay = {};
    engc_part_empty_hook();
}
void cscr_overlay_reset() { cscr_overlay = {}; }

void cscr_overlay_set_pos(int32_t x, int32_t y) {
    cscr_overlay.x = x;
    cscr_overlay.y = y;
}

void cscr_overlay_set_level(int32_t level, int32_t frames) {
    CTextOverlay& o = cscr_overlay;
    o.step = 0;
    if (frames <= 0) {
        o.level = (int16_t)level;
        o.total = 0;
        return;
    }
    o.start = o.level;
    o.target = (int16_t)level;
    o.total = (int16_t)frames;
}

void cscr_overlay_draw() {
    CTextOverlay& o = cscr_overlay;
    if (o.total > 0) {
        // Counts before it interpolates, so a fade of 10 frames uses steps 1 to 10 and reaches its
        // target on the last one.
        o.step++;
        o.level = (int16_t)cscene_int_lerp(o.start, o.target, o.step, o.total);
        if (o.step >= o.total) o.step = o.total = 0;
    }
    uint8_t colour[4];
    memcpy(colour, p2_data().text.overlay_colour, 4);
    colour[3] = o.level < 128 ? (uint8_t)(2 * o.level) : 255;
    engc_part_message_box_draw(o.x, o.y, 11000, 480, 272, colour);
}

// Captions: the index is the caller's to keep in 0..31.
void cscr_caption_set_text(int32_t i, const char* text, int32_t, int32_t b, int32_t c) {
    if ((uint32_t)i >= kCscrCaptions) return;
    CCaptionRecord& r = cscr_captions[i];
    const size_t n = strnlen(text, sizeof r.text);
    memset(r.text, 0, sizeof r.text);
    // A text too long for the record is cut to leave two zero bytes at the end; one that just fits
    // with its terminator is copied whole.
    memcpy(r.text, text, n >= sizeof r.text ? sizeof r.text - 2 : n);
    r.options[0] = (uint8_t)b;   // palette; a is not kept
    r.options[1] = (uint8_t)c;   // size step
}

void cscr_caption_set_colour(int32_t i, uint32_t colour, int32_t frames) {
    if ((uint32_t)i >= kCscrCaptions) return;
    CCaptionRecord& r = cscr_captions[i];
    // The lowest byte comes first: 0x80FF4020 is stored as 0x20, 0x40, 0xFF, 0x80, without the
    // doubling that text colours get.
    const uint8_t c[4] = {(uint8_t)colour, (uint8_t)(colour >> 8), (uint8_t)(colour >> 16), (uint8_t)(colour >> 24)};
    r.colour_step = 0;
    if (frames <= 0) {
        memcpy(r.colour, c, 4);
        r.colour_total = 0;
        return;
    }
    memcpy(r.colour_from, r.colour, 4);
    memcpy(r.colour_to, c, 4);
    r.colour_total = (int16_t)frames;
}

void cscr_caption_set_position(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    if ((uint32_t)i >= kCscrCaptions) return;
    CCaptionRecord& r = cscr_captions[i];
    const int16_t p[3] = {(int16_t)x, (int16_t)y, (int16_t)z};
    r.pos_step = 0;
    if (frames <= 0) {
        memcpy(r.pos, p, sizeof p);
        r.pos_total = 0;
        return;
    }
    memcpy(r.pos_from, r.pos, sizeof p);
    memcpy(r.pos_to, p, sizeof p);
    r.pos_total = (int16_t)frames;
}

void cscr_clear_block_a() { memset(cscr_captions, 0, sizeof cscr_captions); }

void cscr_set_tint(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const int32_t v[4] = {r, g, b, a};
    uint8_t c[4];
    for (int k = 0; k < 4; k++) {
        const int32_t x = v[k] < 0 ? 0 : v[k] > 127 ? 128 : v[k];
        c[k] = x >= 128 ? 255 : (uint8_t)(2 * x);
    }
    CColourFade& t = cscr_screen_tint;
    t.step = 0;
    if (frames <= 0) {
        memcpy(t.now, c, 4);
        t.total = 0;
        return;
    }
    memcpy(t.from, t.now, 4);
    memcpy(t.to, c, 4);
    t.total = frames;
}

void cscr_text_window_draw(int32_t r) {
    // Starts at 1 and goes to both draws by address, so the page counts as finished unless one of
    // them takes it back.
    L().all_shown = 1;
    colour_step(L().colour);
    colour_step(L().tint);
    uint8_t colour[4];
    // 255 acts as one here: 128 with 255 stays 128, and 128 with 128 gives 64.
    for (int k = 0; k < 4; k++) colour[k] = (uint8_t)(L().colour.now[k] * L().tint.now[k] / 255);
    engc_part_text_draw_items(L().items, L().ruby, 10000, r, colour, L().draw_dx, L().draw_dy, &L().all_shown);
    engc_part_text_draw_ruby(L().items, L().ruby, 10000, r, colour, L().draw_dx, L().draw_dy, &L().all_shown);
}

void cscr_window_draw(int32_t v) {
    cscr_overlay_draw();
    CScriptContext& c0 = cscr_system.contexts[0];
    int32_t r = v & 1;
    // The range check keeps the table index within 0..28 and leaves r as the caller gave it for
    // modes outside 3..31.
    if (c0.mode >= 3 && c0.mode <= 31 && p2_data().text.window_plain[c0.mode - 3]) r = 2;
    cscr_text_window_draw(r);
    if (c0.flags >> 15 & 1) cscene_screen_draw(1);
    uint8_t colour[4] = {255, 255, 255, 64};
    const uint32_t shared = (engc_state_bank ? engc_state_bank->shared_flags : 0) | cscr_mode_mark_held;
    int16_t& level = cscr_indicator_level;
    int16_t& step = cscr_indicator_step;
    const bool mode_mark = shared & (kCscrSharedSkip | kCscrSharedAuto);
    if (mode_mark) {
        // The alpha swings between 64 and 255 in steps of 3. From 0 the first frame gives 3, which
        // is lifted to 64; near the top 253 + 3 is cut to 255 and the direction turns.
        level = (int16_t)(level + step);
        if (level > 255) {
            level = 255;
            step = -3;
        } else if (level <= 63) {
            level = 64;
            step = 3;
        }
        colour[3] = (uint8_t)level;
        if (shared & kCscrSharedSkip)
            engc_part_draw_tile64_a(440, 232, 6800, 60, colour, 4);
        else
            engc_part_draw_tile64_b(440, 232, 6800, 60, colour, 4);
    } else {
        level = 0;
        step = 3;
    }
    // The busy mark stands where the skip and automatic marks do: while one of them is drawn it
    // gives way, so that the two do not lie over each other.
    if (c0.flags >> 33 & 1) {
        if (!mode_mark) engc_part_draw_tile64_c(440, 232, 6800, 60, colour, 4);
        // The request lasts one frame: it is cleared even when the mark gave way, so it has to be
        // set again for each frame that wants it.
        c0.flags &= ~(1ull << 33);
    }
}

// The mark stands at the pen where the page's text ends, which is where the text is laid; the
// text is drawn further right than that, so the mark moves with it and stays clear of the last
// letter.
void cscr_draw_wait_mark(int32_t kind, int32_t x, int32_t y) {
    if ((uint32_t)kind > 3) return;
    x += kEngcTextPlacementUnits;
    switch (p2_data().text.wait_marks[kind]) {
        case 1: engc_part_wait_marker_a(x, y - 5, 10000, 30, 30); break;
        case 2: engc_part_wait_marker_b(x, y - 5, 10000, 30, 30); break;
        default: break;
    }
}

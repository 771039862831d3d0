// The script's text output into the text windows, the whole page put on screen at once, the
// key-wait markers with their pulse, the choice pointer, the list-choice window, the setters of
// the two screen overlays, the text shake and the one popup window.
#include <cstring>
#include <initializer_list>

#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"

TaskSlot* bscr_popup;
BMarkerPulse bscr_marker_a_pulse, bscr_marker_b_pulse;

namespace {

void set_fade(BColourFade& f, const uint8_t c[4], int32_t frames) {
    if (frames <= 0) {
        memcpy(f.current, c, 4);
        f.frames = f.step = 0;
        return;
    }
    memcpy(f.from, f.current, 4);
    memcpy(f.to, c, 4);
    f.step = 0;
    f.frames = frames;
}

uint8_t script_scale(int32_t v) { return (uint8_t)(v < 128 ? 2 * v : v == 128 ? 255 : v); }

void ui_sprite(const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const EngbRect& src) {
    RefHandle copy;
    handle_copy(&copy, &engb_ui_textures[0]);
    engb_sprite_draw(&copy, colours, x, y, z, w, h, src.left, src.top, src.right, src.bottom, 2, 0);
    handle_release(&copy);
}

// A sprite of UI texture 0 with one colour at its four corners.
void one_colour_sprite(const int32_t* colour, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                       const EngbRect& src) {
    int32_t colours[16];
    for (int k = 0; k < 16; k++) colours[k] = colour[k % 4];
    ui_sprite(colours, x, y, z, w, h, src);
}

// The up (0) or down (1) scroll mark centred on x: its cell's size at size per cent.
void scroll_mark(int32_t which, int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    const EngbRect& src = p1_data().scroll_mark_sources[which];
    const int32_t w = (src.right - src.left) * size / 100, h = (src.bottom - src.top) * size / 100;
    one_colour_sprite(colour, x - w / 2, y, z, w, h, src);
}

void marker(int32_t which, BMarkerPulse& pulse, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    const P1Data& d = p1_data();
    int32_t colours[16];
    memcpy(colours, d.end_marker_colours[which], sizeof colours);
    for (int k = 0; k < 4; k++) colours[4 * k + 3] = pulse.value;
    ui_sprite(colours, x, y + engb_text_offset_y, z, w, h, d.end_marker_sources[which]);
    engb_bounce_byte(&pulse.value, &pulse.step);
}

BPopupData* popup_data() { return bscr_popup ? (BPopupData*)bscr_popup->data : nullptr; }

}  // namespace

void bscr_text_put_char(BScriptContext* c, uint8_t first, uint8_t second) {
    uint32_t wait = (c->flags & bflag::kInstant) || bscr_skip_active(c) ? 0 : c->char_wait;
    int32_t count = 1;
    if (!(c->flags & bflag::kChoiceOpen) && first == 0x81 && second == 0x63) {
        second = 0x45;
        wait *= 3;
        count = 3;
    }
    if (bscr_forwarding(c)) wait = 0;
    for (int32_t k = 0; k < count; k++)
        bscr_text_sink(bscr_window(c), first, second, (uint8_t)(wait > 255 ? 255 : wait));
    c->flags |= bflag::kPageOutput;
}

void bscr_text_sink(int32_t window, uint8_t first, uint8_t second, uint8_t wait) {
    if (window == 1) {
        bscr_choice_menu_put_char(first, second, wait);
        return;
    }
    if (window == 0 && engb_part_is_set_a() && first == 0x84 && second == 0x9F) first = 0x87, second = 0x86;
    engb_part_msg_add_char(first, second, wait);
}

void bscr_choice_menu_put_char(uint8_t first, uint8_t second, uint8_t) { engb_part_choice_add_char(first, second); }

void bscr_page_finish() {
    for (BMessageCell& c : engb_text_window.cells) c.wait = 0;
    for (BRubyRecord& r : engb_text_window.rubies) r.shown = 128;
    engb_text_window.shown = 1;
}

void bscr_page_finish_if_instant(BScriptContext* c) {
    if (c->flags & bflag::kInstant) bscr_page_finish();
}

void bscr_draw_end_marker(int32_t style, int32_t x, int32_t y) {
    // The marker ends the page's text, whose letters stand on the screen itself (in no box).
    const ScaledTraceBox page("message_page", 0, 0, 480, 272);
    if (style == 1 || style == 2) bscr_draw_marker_a(x, y, 15000, 30, 30);
    else if (style == 3) bscr_draw_marker_b(x, y, 15000, 30, 30);
}

void bscr_draw_marker_a(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    marker(0, bscr_marker_a_pulse, x, y, z, w, h);
}
void bscr_draw_marker_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    marker(1, bscr_marker_b_pulse, x, y, z, w, h);
}

void bscr_draw_handle_sprite_a(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    const int32_t w = size * 21 / 100;
    one_colour_sprite(colour, x - w, y, z, w, size * 19 / 100, p1_data().pointer_source);
}

void engb_draw_handle_sprite_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    one_colour_sprite(colour, x, y, z, size * 21 / 100, size * 19 / 100, p1_data().pointer_b_source);
}

void engb_part_draw_handle_sprite_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    scroll_mark(0, x, y, z, size, colour);
}

void engb_part_draw_handle_sprite_c(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    scroll_mark(1, x, y, z, size, colour);
}

void bscr_list_draw(const int32_t* ids, int32_t count, int32_t cursor, int32_t row) {
    if (count <= 0) return;
    const int32_t* pc = p1_data().pointer_colour;
    auto text_of = [](int32_t id, char out[64]) {
        memset(out, 0, 64);
        engb_part_copy_text_by_id(id, out, 64);
    };
    int32_t width = 200;
    char text[64];
    for (int32_t i = 0; i < count; i++) {
        text_of(ids[i], text);
        const int32_t w = engb_part_text_width(text, 0, 0);
        if (w > width) width = w;
    }
    // The window reaches 4 units left of x, so that the pointer (ending at the rows' x + 8) stands
    // clear of the frame's line drawn along its left side.
    const int32_t x = 434 - width, height = count < 10 ? count * 30 + 16 : 286, left = x - 4;
    const ScaledTraceBox window("list_window", left, 30, width + 20, height);
    engb_part_draw_rect(0, left, 30, 27990, width + 20, height, pc, 1);
    const int32_t centre = left + (width + 20) / 2;
    if (count >= 10) {
        engb_part_draw_handle_sprite_b(centre, 34, 28000, 100, pc);
        engb_part_draw_handle_sprite_c(centre, 316, 28000, 100, pc);
    }
    const int32_t rows = count < 10 ? count : 9;
    const int32_t first = count < 10 ? 0 : (((cursor - row) % count) + count) % count;
    for (int32_t k = 0; k < rows; k++) {
        text_of(ids[(first + k) % count], text);
        const ScaledTraceBox entry("list_entry", x + 8, 38 + 30 * k, width, 30);
        engb_part_text_draw_white(x + 8, 38 + 30 * k, 28000, text, 0, 0);
    }
    {
        const ScaledTraceBox entry("list_entry", x + 8, 38 + 30 * row, width, 30);
        bscr_draw_handle_sprite_a(x + 8, 38 + 30 * row, 28000, 100, pc);
    }
    // The list's keys where the story names its choices' (up and down choose, confirm takes):
    // up grey on the first entry and down on the last, where a list of nine or fewer stops.
    const EngbKeyRow& keys = engb_key_rows().story;
    const uint32_t up = engb_key_row_bit(keys, 12), down = engb_key_row_bit(keys, 14), take = engb_key_row_bit(keys, 5) & ~1u;
    uint32_t lit = up | down | take;
    if (count < 10 && cursor <= 0) lit &= ~up;
    if (count < 10 && cursor >= count - 1) lit &= ~down;
    engb_part_draw_key_row_lit(keys, up | down | take, lit, 8, 242, 28300, false, engb_key_rows().colour);
}

void bscr_set_draw_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const uint8_t c[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    set_fade(engb_screen_fx.overlay_b, c, frames);
}

void bscr_overlay_a_set_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const uint8_t c[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, script_scale(a)};
    set_fade(engb_screen_fx.overlay_a, c, frames);
}

void bscr_text_shake_set(int32_t x, int32_t y) {
    engb_text_window.offset_x = x;
    engb_text_window.offset_y = y;
    bscr_choice_menu.shake_x = x;
    bscr_choice_menu.shake_y = y;
}

namespace {

constexpr int32_t kPopupPad = 16, kIconGap = 4, kAnswersApart = 24;

// The least width of a popup's lines, as measured when it opens.
int32_t popup_least_width(const char* text_a, const char* text_b) {
    int32_t width = engb_part_text_width(p1_data().popup_min_text ? p1_data().popup_min_text : "", 0, 1);
    for (const char* t : {text_a, text_b}) {
        const int32_t w = engb_part_text_width(t, 0, 1);
        if (w > width) width = w;
    }
    return width;
}

// A popup's widths: its lines' (at least `least`), each answer's (its key and word), the row of
// answers', and its box's whole, 16 units either side of the wider.
struct PopupLayout {
    int32_t count, text_w, answer_w[2], row_w, w;
};

PopupLayout popup_layout(int32_t least, const char* const (&lines)[2]) {
    const P1Data& p = p1_data();
    PopupLayout l{};
    l.count = lines[1][0] ? 2 : 1;
    l.text_w = least;
    for (int32_t i = 0; i < l.count; i++) {
        const int32_t w = engb_part_text_width(lines[i], 0, 0);
        if (w > l.text_w) l.text_w = w;
    }
    l.row_w = kAnswersApart;
    for (int k = 0; k < 2; k++) {
        const char* word = p.popup_answers[k] ? p.popup_answers[k] : "";
        l.answer_w[k] = engb_part_icon_width(p.popup_answer_icons[k], 0) + kIconGap + engb_part_text_width(word, 0, 0);
        l.row_w += l.answer_w[k];
    }
    l.w = (l.text_w > l.row_w ? l.text_w : l.row_w) + 2 * kPopupPad;
    return l;
}

}  // namespace

bool bscr_popup_open(int32_t x, int32_t y, int32_t z, const char* text_a, const char* text_b) {
    if (bscr_popup) return false;
    bscr_popup = gutil_task_create(1, 1, (int32_t)sizeof(BPopupData), p1_data().popup_task);
    if (!bscr_popup) return false;
    BPopupData* d = popup_data();
    if (!d) {
        bscr_popup_close();
        return false;
    }
    memset(d, 0, sizeof *d);
    if (text_a) strncpy(d->text_a, text_a, sizeof d->text_a - 1);
    if (text_b) strncpy(d->text_b, text_b, sizeof d->text_b - 1);
    d->x = x, d->y = y, d->z = z;
    d->eases = 1;
    d->width = (int16_t)popup_least_width(d->text_a, d->text_b);
    return true;
}

int32_t bscr_popup_width(const char* text_a, const char* text_b) {
    const char* const lines[2] = {text_a ? text_a : "", text_b ? text_b : ""};
    return popup_layout(popup_least_width(lines[0], lines[1]), lines).w;
}

// An easing popup that has shown and is not answered shrinks away on its own task, which frees
// itself; the next may open at once.
void bscr_popup_close() {
    BPopupData* d = popup_data();
    if (d && d->eases && d->shown > 0 && !d->state) d->going = d->shown;
    else gutil_task_free(bscr_popup);
    bscr_popup = nullptr;
}

int32_t bscr_popup_keys_light(int32_t whole) {
    const BPopupData* d = popup_data();
    constexpr int32_t grow = kPopupEase / 2;
    const int32_t grown = d ? (d->shown < grow ? d->shown : grow) : 0;
    return whole - (whole - whole / 2) * grown / grow;
}

int32_t bscr_popup_state() {
    const BPopupData* d = popup_data();
    return d ? d->state : 0;
}

uint8_t bscr_popup_result() {
    const BPopupData* d = popup_data();
    return d ? (uint8_t)(d->result != 0) : 0;
}

void bscr_item_popups_free() {
    const int32_t ring = p1_data().item_popup_ring;
    for (int32_t k = 0; k < ring && k < kItemPopups; k++) {
        gutil_task_free(bscr_item_popups[k].task);
        bscr_item_popups[k].task = nullptr;
    }
}

int32_t bscr_stub_zero(int32_t) { return 0; }
int32_t bscr_stub_one(int32_t, int32_t) { return 1; }

namespace {

// A box opening over `of` frames, `grown` of them gone: it grows from its middle to the whole over
// the first half, and its contents, laid out in the whole box, fade in over the second.
struct EngbGrowth {
    int32_t grown, of;
    int32_t size(int32_t whole) const { return whole * (2 * grown < of ? 2 * grown : of) / of; }
    int32_t alpha(int32_t whole) const {
        const int32_t fade = 2 * grown - of;
        return fade <= 0 ? 0 : fade >= of ? whole : whole * fade / of;
    }
};

// An open popup takes its answer: confirm the first, cancel the second.
void popup_answer(BPopupData* d) {
    if (d->state || d->going) return;
    const bool yes = gutil_pad_button_state(5) == 2;
    if (!yes && gutil_pad_button_state(6) != 2) return;
    d->result = yes ? 1 : 0;
    if (d->eases) d->going = d->shown;
    else d->state = 1;
}

}  // namespace

// The popup window: a framed box round its lines, centred on its place, and a row of its two
// answers under them, each the key that gives it and its word (confirm the first, cancel the
// second). The box is sized to the lines as they are drawn, and at least the open's width.
void bscr_popup_task(TaskSlot* self) {
    BPopupData* d = (BPopupData*)self->data;
    if (!d) return;
    // An easing popup answered fades out first; its answer reads once it has gone, and it draws
    // nothing until it is closed.
    if (d->eases && d->state) return;
    if (d->going && --d->going == 0) {
        if (self == bscr_popup) d->state = 1;
        else gutil_task_free(self);
        return;
    }
    if (!d->going && d->shown < kPopupEase) d->shown++;
    // Its box grows from a quarter of its size on its first frame to the whole on its fourth, its
    // lines and answers fading in on it over the next four; once answered or closed they fade out
    // and the box shrinks back the same way.
    const int32_t grown = d->eases ? (d->going ? d->going : d->shown) : kPopupEase;
    // A line's letters stand from the y it is drawn at to 18 under it; the key icons, 16 units high
    // from 2 above their y, are centred on the answers' words. The lines and the answers lie 100
    // over the box's depth.
    // The box stands 8 units above its lines and under its answers: one line's box with its frame
    // is 60 units tall, three rows of a 20-unit grid or a little more than two of a 22-unit list,
    // so that a box placed on such rows runs its lines between them.
    constexpr int32_t kLine = 20, kTextDy = 8, kRow = 20, kIconDy = 3;
    constexpr int32_t kAbove = 100;
    // The application draws these letters 2 units right of their pen: the lines start that far left
    // of their measure's middle, the row of answers half as far, so that their ink stands centred.
    constexpr int32_t kDrawnRight = 2;
    static const int32_t kWhite[4] = {255, 255, 255, 255};
    const P1Data& p = p1_data();
    const char* const lines[2] = {d->text_a, d->text_b};
    const PopupLayout lay = popup_layout(d->width, lines);
    const int32_t count = lay.count, text_w = lay.text_w, row_w = lay.row_w, w = lay.w;
    const int32_t* answer_w = lay.answer_w;
    const int32_t h = 2 * kTextDy + kLine * count + kRow;
    const int32_t top = d->y - h / 2;
    const EngbGrowth g = {grown, kPopupEase};
    const int32_t gw = g.size(w), gh = g.size(h);
    // The box is what its fill covers, its frame's lines included: 4 units either side, 2 above and below.
    const ScaledTraceBox box("popup", d->x - gw / 2 - 4, d->y - gh / 2 - 2, gw + 8, gh + 4);
    engb_part_draw_rect(0, d->x - gw / 2, d->y - gh / 2, d->z, gw, gh, kWhite, 1);
    const int32_t colour[4] = {255, 255, 255, g.alpha(255)};
    if (colour[3] > 0) {
        const auto text = [&](int32_t x, int32_t y, const char* t) {
            engb_part_text_draw_tinted(x, y, d->z + kAbove, t, colour);
        };
        for (int32_t i = 0; i < count; i++) text(d->x - text_w / 2 - kDrawnRight, top + kTextDy + kLine * i, lines[i]);
        const int32_t row_y = top + kTextDy + kLine * count;
        int32_t x = d->x - (row_w + kDrawnRight) / 2;
        for (int k = 0; k < 2; k++) {
            const int32_t icon = p.popup_answer_icons[k];
            engb_part_draw_icon(icon, x, row_y + kIconDy, d->z + kAbove, 0, colour);
            if (p.popup_answers[k]) text(x + engb_part_icon_width(icon, 0) + kIconGap, row_y, p.popup_answers[k]);
            x += answer_w[k] + kAnswersApart;
        }
    }
    popup_answer(d);
}

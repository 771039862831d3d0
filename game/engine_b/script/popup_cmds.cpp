// Term, item pop-up and pop-up question commands: a term written in brackets with its annotations
// (the first time with the new-term notice), a sliding pop-up naming an item the player did not
// own yet (tasks in a ring of slots), and the question handed to the pop-up wait. Also the copy of
// stored (bit-inverted) script text and two text measures.
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/handles.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"

namespace {

// The item command checks ownership, shows the name and then marks the item owned, so a later
// command for it shows nothing. Each pop-up is a task that counts its own frames, draws itself and
// frees itself at the end, while bscr_item_popups keeps a pointer to it so that a newer pop-up can
// take over the slot. The term command writes straight into the text window, and the question
// command only fills popup_text and changes the mode. Item names and questions are stored inverted
// and pass through bscr_copy_inverted before use.
struct BItemPopupData {
    int16_t row;
    char text[26];
    uint8_t zero[4];
    int32_t frame;
};
static_assert(sizeof(BItemPopupData) == 36 && offsetof(BItemPopupData, frame) == 32);

// Frames 0 to 29 slide in, 30 to 209 rest and 210 to 239 slide out; at 240 the task ends. Both
// slides must last kPopupIn frames, since lerp2 divides both by it.
constexpr int32_t kPopupIn = 30, kPopupRestEnd = 209, kPopupOutBegin = 210, kPopupEnd = 240;
constexpr int32_t kPopupMaxWidth = 191;

uint8_t* begin(BScriptContext* c, int32_t n, int32_t* r) { return bscr_scene_command(c, n, true, r); }

void lerp2(const int32_t* from, const int32_t* to, int32_t t, int32_t* out) {
    out[0] = engb_int_lerp(from[0], to[0], t, kPopupIn);
    out[1] = engb_int_lerp(from[1], to[1], t, kPopupIn);
}

// Clamped to between 1 and kItemPopups, so that slot indexes stay inside the array whatever the
// data says.
int32_t ring_length() {
    const int32_t n = p1_data().item_popup_ring;
    return n < 1 ? 1 : n > kItemPopups ? kItemPopups : n;
}

}  // namespace

// Stops at a stored zero byte, tested before inversion, and copies at most size - 2 bytes, so two
// zero bytes always fit after them: a buffer of 26 takes 24. A size under 2 leaves the buffer
// untouched.
void bscr_copy_inverted(const char* source, char* buffer, int32_t size) {
    if (size < 2) return;
    int32_t n = 0;
    for (; n < size - 2 && source[n]; n++) buffer[n] = (char)~source[n];
    buffer[n] = buffer[n + 1] = 0;
}

int32_t bscr_text_measure(const char* text, int32_t step) { return engb_part_text_width(text, step, 1); }

int32_t bscr_str_length(const char* text) { return (int32_t)strlen(text); }

void bscr_item_popup_frame_draw(int32_t x, int32_t y, int32_t z, const int32_t* colours, int32_t layer) {
    const RefHandle* ui = &engb_ui_textures[3];
    if (!ui->obj) return;
    RefHandle copy = {};
    handle_copy(&copy, ui);
    // The texture's size is divided by the screen scale to give the source rectangle, while the
    // drawn size stays 225 by 40.
    const int32_t w = (int32_t)((float)ncls_tex_width(copy.obj) / engb_screen_scale_x);
    const int32_t h = (int32_t)((float)ncls_tex_height(copy.obj) / engb_screen_scale_y);
    engb_sprite_draw(&copy, colours, x, y, z, 225, 40, 0, 0, w, h, 1, layer);
    handle_release(&copy);
}

void bscr_item_popup_task(TaskSlot* self) {
    auto* d = (BItemPopupData*)self->data;
    if (!d) return;
    const P1Data& g = p1_data();
    // The second remainder keeps the index in 0 to 2 even for a negative row: -1 gives 2.
    const int32_t t = d->frame, r = ((d->row % 3) + 3) % 3;
    int32_t frame[2], text[2];
    if (t >= kPopupEnd) {
        // The slot is cleared only if it still holds this task, so a newer pop-up's pointer is not
        // lost. d is not touched after the free.
        if (d->row >= 0 && d->row < kItemPopups && bscr_item_popups[d->row].task == self)
            bscr_item_popups[d->row].task = nullptr;
        gutil_task_free(self);
        return;
    }
    if (t < kPopupIn) {
        lerp2(g.item_popup_frame_from[r], g.item_popup_frame_rest[r], t, frame);
        lerp2(g.item_popup_text_from[r], g.item_popup_text_rest[r], t, text);
    } else if (t <= kPopupRestEnd) {
        memcpy(frame, g.item_popup_frame_rest[r], sizeof frame);
        memcpy(text, g.item_popup_text_rest[r], sizeof text);
    } else {
        // Counting from 210 makes the first frame out equal the rest position, so the pop-up
        // leaves without a jump.
        lerp2(g.item_popup_frame_rest[r], g.item_popup_frame_from[r], t - kPopupOutBegin, frame);
        lerp2(g.item_popup_text_rest[r], g.item_popup_text_from[r], t - kPopupOutBegin, text);
    }
    d->frame = t + 1;
    const ScaledTraceBox box("item_popup", frame[0], frame[1], 225, 40);
    bscr_item_popup_frame_draw(frame[0], frame[1], 13980, g.item_popup_colours, 1);
    engb_part_text_draw_white(text[0], text[1], 13991, d->text, 0, 0);
}

void bscr_item_popup_show(const char* name) {
    int32_t k = bscr_item_popup_next;
    if (k < 0 || k >= ring_length()) {
        plt_log("engb: the item pop-up ring has no slot %d; the pop-up starts at slot 0", k);
        k = 0;
    }
    BItemPopupSlot& slot = bscr_item_popups[k];
    // A pop-up still running in this slot is freed first, so a full ring replaces its oldest one.
    if (slot.task) {
        gutil_task_free(slot.task);
        slot.task = nullptr;
    }
    TaskSlot* task = gutil_task_create(1, 1, sizeof(BItemPopupData), bscr_item_popup_task);
    if (!task || !task->data) {
        if (task) gutil_task_free(task);
        return;
    }
    slot.task = task;
    auto* d = (BItemPopupData*)task->data;
    memset(d, 0, sizeof *d);
    bscr_copy_inverted(name, d->text, sizeof d->text);
    // Too wide: the last character before the end becomes an ellipsis, two bytes at a time.
    for (int32_t n = bscr_str_length(d->text); n >= 4 && bscr_text_measure(d->text, 0) >= kPopupMaxWidth;
         n = bscr_str_length(d->text)) {
        d->text[n - 4] = (char)0x81, d->text[n - 3] = (char)0x63;
        d->text[n - 2] = d->text[n - 1] = 0;
    }
    d->frame = 0;
    d->row = (int16_t)slot.id;
    k++;
    bscr_item_popup_next = k >= ring_length() ? 0 : k;
}

int32_t bscr_cmd_term(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 6, &r);
    if (!p) return r;
    const int32_t id = bscr_u16(p + 4);
    if (c->flags & bflag::kLoadForward) {
        engb_set_flag(id, 1);
        return 0;
    }
    // Must be read before the flag is set below, or no term would ever count as new.
    const bool known = engb_test_flag(id) != 0;
    engb_part_style_push(c, known ? 7 : 2, -100);
    engb_set_flag(id, 1);
    const int32_t x0 = engb_part_msg_pen_x(), y0 = engb_part_msg_pen_y();
    engb_part_term_write(c, id);
    const int32_t x1 = engb_part_msg_pen_x();
    const int32_t w = engb_part_char_cell_width(p1_data().text_reference_char, c->size_stack[c->stack_depth & 255], 0);
    // The middle of the written term: from 100 to 160 gives 130. If the pen ended left of its
    // start, as after a line break, the start is used.
    c->pos_a = (int16_t)(x1 < x0 ? x0 : (x0 + x1) / 2);
    c->pos_b = (int16_t)(y0 + w / 2);
    engb_part_style_pop(c);
    if (!known) c->mode = 29;
    return 0;
}

int32_t bscr_cmd_item_popup(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 6, &r);
    if (!p) return r;
    const int32_t id = bscr_u16(p + 4);
    if (engb_part_item_owned(id)) return 0;
    const char* name = engb_part_item_name(id);
    // Without a name the item is not marked owned either.
    if (!name) {
        plt_log("engb: script context %d: item %d has no record; no pop-up is shown", (int)(c - bscr_system.ctx), id);
        return 0;
    }
    bscr_item_popup_show(name);
    engb_part_item_set_owned(id, 1);
    return 0;
}

int32_t bscr_cmd_popup_question(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    // The text runs to its stored zero byte, inside the command.
    char text[sizeof c->popup_text] = {};
    // Bounded by both the command's length and the buffer, whose last byte stays zero, so the
    // inverting copy below always finds an end.
    for (int32_t i = 0; i < (int32_t)sizeof text - 1 && 6 + i < p[1] && p[6 + i]; i++) text[i] = (char)p[6 + i];
    c->mode = kPopupMode;
    c->sub_step = 0;
    bscr_copy_inverted(text, c->popup_text, sizeof c->popup_text);
    return 1;
}

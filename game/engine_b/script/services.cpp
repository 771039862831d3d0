// What the parts ask of and do to the contexts: queries, skip and auto mode, the player's
// confirmation and choice, the text page clear, and the history view that shows an old page again
// by re-running its byte code in context 8.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "game/util/sound_table.h"

using namespace bflag;

namespace {

// An index outside 0 to kScriptContexts - 1 gives null. The public functions below rely on this:
// they test the result, so a bad index reads as 0 or does nothing.
BScriptContext* ctx(int32_t i) { return i >= 0 && i < kScriptContexts ? &bscr_system.ctx[i] : nullptr; }
BScriptContext& viewer() { return bscr_system.ctx[kViewerContext]; }
BScriptHistory& hist() { return bscr_system.history; }

// The mask is reduced to bool here, because a flag above bit 31 would be lost if the masked 64-bit
// value were narrowed to the int32_t that the callers return.
bool flag_of(int32_t i, uint64_t bit) {
    const BScriptContext* c = ctx(i);
    return c && (c->flags & bit);
}

// True only at sub-step 1, when the page has finished replaying. During sub-steps 2 and 3 it is
// false, so older, newer and close requests are refused until the replay is done.
bool browsing(int32_t i) {
    const BScriptContext* c = ctx(i);
    return c && (c->mode == 27 || c->mode == 31) && c->sub_step == 1;
}

// Only the lowest bit of on counts: 1 and 3 set the flag, while 0 and 2 clear it.
void set_bit(BScriptContext* c, uint64_t bit, int32_t on) { c->flags = (on & 1) ? c->flags | bit : c->flags & ~bit; }

// Called after a checkpoint start. Mode 0 leaves the viewer idle, since bscr_history_replay moves
// it by hand.
void viewer_ready() {
    viewer().char_wait = 0;
    viewer().flags |= kViewer;
    viewer().mode = 0;
}

}  // namespace

// Returns the lowest index that is in mode 0 and not stopped, or -1 when there is none, so the
// result must be tested before it is used as an index.
int32_t bscr_context_find_idle() {
    for (int32_t i = 0; i < kScriptContexts; i++)
        if (bscr_system.ctx[i].mode == 0 && !bscr_system.ctx[i].stopped) return i;
    return -1;
}

// Only modes 0, 3, 7 and 9 count as not busy, and only while the text window is shown; with the
// window hidden even an idle context reports busy. A bad index reports 0.
int32_t bscr_context_is_busy(int32_t i) {
    const BScriptContext* c = ctx(i);
    if (!c) return 0;
    const uint8_t m = c->mode;
    return !((m == 0 || m == 3 || m == 7 || m == 9) && engb_text_window.shown);
}

int32_t bscr_text_shown_get() { return engb_text_window.shown; }
int32_t bscr_context_skip_on(int32_t i) { return flag_of(i, kSkip); }
int32_t bscr_context_in_state9(int32_t i) { return ctx(i) && ctx(i)->mode == 9; }
int32_t bscr_context_in_state27_31(int32_t i) { return ctx(i) && (ctx(i)->mode == 27 || ctx(i)->mode == 31); }
int32_t bscr_context_entry_get(int32_t i) { return ctx(i) ? (int32_t)ctx(i)->entry : 0; }
int32_t bscr_context_page_count_get(int32_t i) { return ctx(i) ? ctx(i)->page_count : 0; }
int32_t bscr_context_flag_8000(int32_t i) { return flag_of(i, bflag::bit(15)); }
int32_t bscr_context_flag_2000(int32_t i) { return flag_of(i, kPadOff); }
int32_t bscr_context_get_word(int32_t i, int32_t k) {
    // The unsigned cast turns a negative k into a large number, so one comparison rejects both
    // ends of the range.
    return ctx(i) && (uint32_t)k < 16 ? ctx(i)->scratch[k] : 0;
}
int32_t bscr_load_forward_get() { return (bscr_system.ctx[0].flags & kLoadForward) != 0; }
int32_t bscr_fast_forward_get() { return (bscr_system.ctx[0].flags & kFastForward) != 0; }
// The records form a ring, and head equal to tail means empty. With head 2 and tail 5 the
// difference is -3, so the count is kHistoryRecords - 3.
int32_t bscr_history_count() {
    const BScriptHistory& h = hist();
    return h.head - h.tail + (h.head < h.tail ? kHistoryRecords : 0);
}

void bscr_context_set_flag35(int32_t i) {
    if (BScriptContext* c = ctx(i)) {
        c->flags |= kAuto;
        // The idle count starts again from zero, so frames that passed before auto mode was
        // switched on do not count.
        c->idle_frames = 0;
    }
}

void bscr_context_clear_flags_31_35(int32_t i) {
    if (BScriptContext* c = ctx(i)) c->flags &= ~(kSkip | kAuto);
}

void bscr_context_request_skip(int32_t i) {
    BScriptContext* c = ctx(i);
    if (!c) return;
    const bool allowed = (c->flags & kSkipAllowed) || (engb_settings && (engb_settings->options >> 24 & 1));
    if (!allowed || (c->flags & kSkipBlocked)) gutil_se_play_05(1);
    c->flags |= kSkip;
}

void bscr_context_set_instant(int32_t i, int32_t on) {
    if (BScriptContext* c = ctx(i)) set_bit(c, kInstant, on);
}
void bscr_load_forward_set(int32_t on) { set_bit(&bscr_system.ctx[0], kLoadForward, on); }
void bscr_fast_forward_set(int32_t on) { set_bit(&bscr_system.ctx[0], kFastForward, on); }

// Acts only in modes 3 and 7 with the text window shown; a confirmation at any other time is
// dropped. Mode 1 at sub-step 0 then takes over, and clearing wait_kind ends the wait in the
// window as well.
void bscr_context_confirm(int32_t i) {
    BScriptContext* c = ctx(i);
    if (!c || (c->mode != 3 && c->mode != 7) || !engb_text_window.shown) return;
    if ((c->flags >> kMarkerShift & 7) == 3) gutil_se_play_21(1);
    c->mode = 1;
    c->sub_step = 0;
    engb_text_window.wait_kind = 0;
}

void bscr_marker_kind_clear() { engb_text_window.wait_kind = 0; }

void bscr_colour_preset_a(int32_t frames) {
    engb_part_panel_b_colour(0, p1_data().colour_a, frames);
    engb_part_panel_b_colour(4, p1_data().colour_a, frames);
}
void bscr_colour_preset_b(int32_t frames) {
    engb_part_panel_b_colour(0, p1_data().colour_b, frames);
    engb_part_panel_b_colour(4, p1_data().colour_b, frames);
}

namespace {

// Moves the selection with wrap-around and keeps the previous index in item_param. With three
// items, +1 from index 2 gives 3 and wraps to 0, and -1 from index 0 gives -1 and wraps to 2.
// Outside mode 9 nothing moves.
int32_t choice_move(int32_t i, int32_t delta) {
    BScriptContext* c = ctx(i);
    if (!c || c->mode != 9) return c ? c->item_index : 0;
    c->item_param = c->item_index;
    // With nothing selected yet, the first press in either direction lands on item 0; delta is
    // ignored.
    if (c->item_index == kNothingSelected) {
        c->item_index = 0;
        c->item_param = kNothingSelected;
        return 0;
    }
    int32_t n = c->item_index + delta;
    if (n < 0) n = c->item_count - 1;
    if (n >= c->item_count) n = 0;
    c->item_index = (int8_t)n;
    return n;
}

}  // namespace

void bscr_choice_prev(int32_t i) { choice_move(i, -1); }
void bscr_choice_next(int32_t i) { choice_move(i, 1); }

void bscr_choice_decide(int32_t i) {
    BScriptContext* c = ctx(i);
    if (!c || c->item_index == kNothingSelected) return;
    if (c->item_index < 0 || c->item_index >= kChoiceItems) return;
    const BChoiceItem& item = c->items[c->item_index];
    // A cost equal to variable 8 is still accepted. A refused item leaves the mode and the
    // selection as they are, so the player can choose again.
    if (item.disabled || engb_get_var(8) < item.cost) {
        gutil_se_play_05(1);
        return;
    }
    gutil_se_play_01(1);
    bscr_text_page_clear();
    // The chosen index is handed on through cmp_word before the context leaves the choice for mode
    // 11.
    c->cmp_word = c->item_index;
    c->mode = 11;
}

// Empties cells and rubies and puts the pen back at the top left; top_y itself is kept, as pen_y
// is taken from it.
void bscr_text_page_clear() {
    BMessageBuffer& m = engb_text_window;
    memset(m.cells, 0, sizeof m.cells);
    m.left_margin = m.aux = 0;
    m.cell_count = 0;
    m.pen_x = 16;
    m.pen_y = m.top_y;
    m.reserved = 0;
    memset(m.rubies, 0, sizeof m.rubies);
    m.ruby_count = 0;
    for (int32_t k = 1; k <= 3; k++) engb_part_panel_b_reset(k);
}

// ---------------------------------------------------------------------------------------------
// The history view

int32_t bscr_history_open(int32_t i) {
    BScriptContext* c = ctx(i);
    if (!c) return 0;
    if (bscr_history_count() <= 0) {
        gutil_se_play_05(1);
        return 0;
    }
    bscr_history_enter(c);
    return 1;
}

// The mode, its sub-steps and the cursor must be saved before they are overwritten:
// bscr_mode_history restores the mode from them, and the cursor marks where the replay of the
// current page has to stop.
void bscr_history_enter(BScriptContext* c) {
    BScriptHistory& h = hist();
    h.saved_mode[0] = c->mode, h.saved_mode[1] = c->sub_step, h.saved_mode[2] = c->sub_step_b,
    h.saved_mode[3] = c->sub_step_c;
    h.saved_cursor = bscr_context_cursor(c);
    h.view = -1;
    c->mode = 27;
    c->sub_step = c->sub_step_b = c->sub_step_c = 0;
    bscr_text_page_clear();
}

void bscr_history_show() {
    BScriptHistory& h = hist();
    // View 1 is the newest record, just before head. With head 0 and view 1 this gives -1, which
    // wraps to kHistoryRecords - 1. The mask works as a modulo only while kHistoryRecords is a
    // power of two.
    int32_t k = h.head - h.view;
    if (k < 0) k += kHistoryRecords;
    k &= kHistoryRecords - 1;
    bscr_context_reset(&viewer());
    bscr_context_start_at_checkpoint(kViewerContext, (uint32_t)h.ids[k], h.pages[k]);
    viewer_ready();
}

// Starts the viewer on the current page instead of a recorded one. Callers then set sub-step 3,
// which replays up to the saved cursor.
void bscr_history_resume_view() {
    BScriptHistory& h = hist();
    bscr_context_start_at_checkpoint(kViewerContext, (uint32_t)h.cur_entry, h.cur_page);
    viewer_ready();
    if (h.head < 0) h.head = (int16_t)(h.head + kHistoryRecords);
    bscr_system.ctx[0].mode = 31;
}

int32_t bscr_history_browsing(int32_t i) { return browsing(i) ? 1 : 0; }
int32_t bscr_history_has_older(int32_t i) { return browsing(i) && hist().view + 1 <= bscr_history_count(); }

int32_t bscr_history_older(int32_t i) {
    if (!browsing(i)) return 0;
    BScriptHistory& h = hist();
    h.view++;
    // Past the oldest record the view is put back and the window is left untouched: with 3
    // records, view 3 becomes 4 and returns to 3.
    if (bscr_history_count() < h.view) {
        h.view = (int16_t)bscr_history_count();
        return 0;
    }
    bscr_text_window_reset();
    bscr_history_show();
    ctx(i)->sub_step = 2;
    return 1;
}

int32_t bscr_history_newer(int32_t i) {
    if (!browsing(i)) return 0;
    BScriptHistory& h = hist();
    h.view--;
    bscr_text_window_reset();
    // Going newer from view 1 reaches 0, which is the current page, so this ends the browsing just
    // as bscr_history_close does.
    if (h.view <= 0) {
        bscr_history_resume_view();
        ctx(i)->sub_step = 3;
        return 1;
    }
    if (bscr_history_count() < h.view) h.view = (int16_t)bscr_history_count();
    bscr_history_show();
    ctx(i)->sub_step = 2;
    return 1;
}

int32_t bscr_history_close(int32_t i) {
    if (!browsing(i)) return 0;
    bscr_text_window_reset();
    bscr_history_resume_view();
    ctx(i)->sub_step = 3;
    return 1;
}

// Rebuilds the current page without showing an old one: entering saves the state, and going
// straight to sub-step 3 replays to the saved cursor and restores it.
void bscr_history_redisplay() {
    bscr_history_enter(&bscr_system.ctx[0]);
    bscr_text_window_reset();
    bscr_history_resume_view();
    bscr_system.ctx[0].sub_step = 3;
}

void bscr_marker_from_viewer() {
    bscr_system.ctx[0].marker_x = viewer().marker_x;
    bscr_system.ctx[0].marker_y = viewer().marker_y;
}

void bscr_viewer_stop() { viewer().mode = 0; }

// Sub-step 0 shows the newest record, 2 replays an old page, and 3 replays the current page and
// then restores the saved mode. Sub-step 1 has no case, as it waits for bscr_history_older,
// bscr_history_newer or bscr_history_close to move on.
int32_t bscr_mode_history(BScriptContext* c) {
    BScriptHistory& h = hist();
    switch (c->sub_step) {
    case 0:
        h.view = 1;
        bscr_text_window_reset();
        bscr_history_show();
        c->sub_step = 2;
        break;
    case 2:
        if (bscr_history_replay(nullptr) == 1) c->sub_step = 1;
        break;
    case 3:
        if (bscr_history_replay(h.saved_cursor) == 1) {
            BScriptContext& main = bscr_system.ctx[0];
            main.mode = h.saved_mode[0], main.sub_step = h.saved_mode[1], main.sub_step_b = h.saved_mode[2],
            main.sub_step_c = h.saved_mode[3];
            h.view = 0;
        }
        break;
    }
    return 1;
}

// Runs the viewer through a page and returns 1 when finished, or 0 after a key wait, when it must
// be called again to go on. A null stop runs to the page end.
int32_t bscr_history_replay(const uint8_t* stop) {
    BScriptContext& v = viewer();
    const BScriptCommand* table = p1_data().replay_commands;
    // Every pass consumes at least one byte, so the image bounds the loop.
    for (;;) {
        const int64_t off = bscr_image_offset(&v);
        if (off < 0) return 1;   // the page ran out with the program
        const uint8_t* at = bscr_context_cursor(&v);
        // The cursor is compared only between commands and characters, so stop has to lie on such
        // a boundary to be noticed.
        if (stop && at == stop) return 1;
        const uint8_t b = *at;
        if (b == 0xFF) {
            const uint8_t* p = bscr_command(&v);
            if (!p) return 1;
            const int32_t code = bscr_code(p);
            if (code == kCodePageEnd) return 1;
            // An entry without a handler ends the table. A code not found in it is skipped by the
            // length in its second byte.
            const BScriptCommand* e = table;
            while (e && e->handler && (int32_t)e->code != code) e++;
            if (e && e->handler) {
                // The replay shows the page at once, so no command waits for it; and the viewer
                // is moved only here: whatever mode a handler sets, it stays idle, and a handler
                // that did not consume its command is stepped over.
                const int32_t before = v.pos;
                v.flags &= ~kPageOutput;
                e->handler(&v);
                v.mode = 0;
                if (v.pos == before) v.pos += p[1];
                // The command is already consumed, so the next call continues behind it.
                if (code == kCodeWaitKey) return 0;
            } else {
                v.pos += p[1];
            }
            continue;
        }
        if (b != 0) {
            const int32_t before = v.pos;
            bscr_text_step(&v);
            if (v.pos == before) return 1;   // a character cut off by the end of the program
            continue;
        }
        v.pos++;
    }
}

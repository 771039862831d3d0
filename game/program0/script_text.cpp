// Script text output: a character to the message page, the choice window's line or nowhere, the
// per-character delay, the text log's view with its replay context, and context 0's drawing.
#include <cstring>
#include <initializer_list>

#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/script.h"
#include "game/program0/screens/effects.h"

// Routes script characters to the message page or the choice line, and shows the text log by
// replaying logged messages in context 8 while context 0 stands in the log view. Opening the view
// saves context 0's state bytes and command position in mscr_log; mscr_log_view_step then selects,
// replays and browses until mscr_log_restore puts the bytes back. A replay has to be started
// before mscr_log_replay is called, because that function carries on from wherever context 8
// stands. The mark colour and step keep the skip mark's pulse between draws.
int32_t mscr_plain_lines, mscr_plain_len;
// Appending is allowed up to a length of 1020, so a two-byte character ends at 1022 and its zero
// still fits.
char mscr_plain_text[1024];
int32_t mscr_last_message_entry;
uint8_t mscr_last_message_line;
int32_t mscr_mark_colour[4];
int32_t mscr_mark_step = 2;

namespace {

constexpr int kReplayContext = 8;

void log_effect_colour(std::initializer_list<int32_t> effects) {
    for (int32_t e : effects) scr_effect_set_colour(e, p0_data().log_effect_colour, 0);
}

// Starts context 8 at a logged message, not logged again and with no delay, idle between replays.
void replay_start(int32_t entry, int32_t line) {
    mscr_start_at_line(kReplayContext, (uint32_t)entry, line);
    ModeScriptContext* r = mscr_context(kReplayContext);
    r->char_wait = 0;
    mscr_bit_set(r, kFlagNotLogged, true);
    // mscr_log_replay tests the entry and the bytes left, not the state, so it can step a context
    // left idle here.
    r->state = 0;
}

}  // namespace

void mscr_plain_clear() {
    mscr_plain_lines = mscr_plain_len = 0;
    memset(mscr_plain_text, 0, sizeof mscr_plain_text);
}

// A skip request removes the delay only while neither kFlagNoHurry nor kFlagPauseRequest is set;
// with either one, char_wait still applies.
uint16_t mscr_char_wait_now(ModeScriptContext* ctx) {
    if (mscr_skipping()) return 0;
    if (mscr_bit(ctx, kFlagRevealed)) return 0;
    if (mscr_bit(ctx, kFlagSkipRequest) && !mscr_bit(ctx, kFlagNoHurry) && !mscr_bit(ctx, kFlagPauseRequest)) return 0;
    return ctx->char_wait;
}

void mscr_put_char(ModeScriptContext* ctx, uint8_t b1, uint8_t b2) {
    const uint8_t wait = (uint8_t)mscr_char_wait_now(ctx);
    switch (mscr_output_mode(ctx)) {
    case 0:
        if (mode_is_skipping() && b2 == 0 && (b1 == '0' || b1 == '1')) {
            // b2 is chosen first because the choice reads b1, which the next line overwrites: '0'
            // becomes 82 4F and '1' becomes 82 50.
            b2 = (uint8_t)(b1 == '0' ? 0x4F : 0x50);
            b1 = 0x82;
        }
        // Text past these limits is dropped from the plain copy but still reaches the page.
        if (mscr_plain_lines <= 2 && mscr_plain_len <= 1020) {
            mscr_plain_text[mscr_plain_len++] = (char)b1;
            if (b2) mscr_plain_text[mscr_plain_len++] = (char)b2;
            mscr_plain_text[mscr_plain_len] = 0;
        }
        mscr_page_put_char(b1, b2, wait);
        break;
    case 1: mode_choice_put_char(b1, b2, 0); break;
    default: mscr_page_put_char(b1, b2, wait); break;
    }
    mscr_bit_set(ctx, kFlagTextPending, true);
}

void mscr_reveal_on_confirm(ModeScriptContext* ctx) {
    if (!mscr_bit(ctx, kFlagNoHurry) && ctx->buttons[5]) {
        mscr_page_reveal_all();
        // The flag makes mscr_char_wait_now return 0, so characters put after the press come
        // without delay too.
        mscr_bit_set(ctx, kFlagRevealed, true);
    }
}

void mscr_open_log_view_suspended(ModeScriptContext* ctx) {
    ModeScriptContext* c = ctx ? ctx : mscr_context(0);
    if (ctx) {
        // A caller that passes its context is already suspended, so its live state is the pause
        // box's; the saved fields hold the wait beneath, which is where the log must return.
        const uint8_t saved[4] = {c->saved_state, c->saved_phase, c->saved_phase2, c->saved_phase3};
        memcpy(mscr_log.log_saved_state, saved, 4);
    } else {
        const uint8_t live[4] = {c->state, c->phase, c->phase2, c->phase3};
        memcpy(mscr_log.log_saved_state, live, 4);
    }
    mscr_log.log_stop = mscr_command_ptr(c);
    mscr_log.log_view_line = -1;
    c->state = 27;
    c->phase = c->phase2 = c->phase3 = 0;
    mscr_page_new();
}

void mscr_log_select() {
    const int32_t slot = (((mscr_log.log_tail - mscr_log.log_view_line) % kMscrLogSlots) + kMscrLogSlots) % kMscrLogSlots;
    replay_start(mscr_log.log_entries[slot], mscr_log.log_lines[slot]);
}

void mscr_log_leave() {
    // This only starts the last message; phase 3 of the log view runs it up to log_stop to rebuild
    // the page.
    replay_start(mscr_last_message_entry, mscr_last_message_line);
    if (mscr_log.log_tail < 0) mscr_log.log_tail = (int16_t)(mscr_log.log_tail + kMscrLogSlots);
    mscr_context(0)->state = 31;
}

// Returns true when the replay is over and false when it must be called again. With a stop pointer
// it runs up to that command; with null it ends before command 4.
bool mscr_log_replay(const uint8_t* stop) {
    ModeScriptContext* r = mscr_context(kReplayContext);
    const P0Data& d = p0_data();
    // The replay runs a logged message to its end within the frame; a message that never reaches
    // one stops after as many steps as the image has bytes.
    for (uint64_t steps = 0; steps <= mscr_system.program_size + 1u; steps++) {
        if (!r->entry || !mscr_bytes_left(r)) return true;
        const uint8_t* p = mscr_command_ptr(r);
        if (*p == 0x00) {
            mscr_advance(r, 1);
            continue;
        }
        if (*p != 0xFF) {
            mscr_text_step(r);
            continue;
        }
        if (stop && p == stop) return true;
        const uint8_t* c = mscr_command(r, 4);
        if (!c) return true;
        const uint32_t num = mode_read_u16le(c + 2);
        if (!stop && num == 4) return true;
        const ModeCommandRecord* h = nullptr;
        // The search doesn't break at a match, so the last record with the number wins; a command
        // without a handler is skipped.
        for (uint32_t i = 0; d.replay_table && i < d.replay_count; i++)
            if (d.replay_table[i].number == num) h = &d.replay_table[i];
        const uint32_t at = r->pos;
        if (h && h->handler) h->handler(r);
        else mscr_skip_command(r);
        // Command 204 ends this frame's share: the caller stays in its phase and calls again.
        if (num == 204) return false;
        // A handler that stayed on its command (a guard) is stepped past: the replay never waits.
        if (r->entry && r->pos == at) mscr_skip_command(r);
    }
    mscr_stop(r, "the log replay runs on without an end");
    return true;
}

// Entry and position are kept, so an unfinished replay can resume on the next call.
void mscr_log_stop_replay() { mscr_context(kReplayContext)->state = 0; }

void mscr_log_restore() {
    ModeScriptContext* c = mscr_context(0);
    c->state = mscr_log.log_saved_state[0];
    c->phase = mscr_log.log_saved_state[1];
    c->phase2 = mscr_log.log_saved_state[2];
    c->phase3 = mscr_log.log_saved_state[3];
    mscr_log.log_view_line = 0;
    mscr_context_reset(mscr_context(kReplayContext));
}

// Phases run 0, 2, 1: set up, replay, browse. A new line goes back to 2, and leaving goes to 3.
void mscr_log_view_step(ModeScriptContext* c) {
    switch (c->phase) {
    case 0:
        log_effect_colour({3, 4, 13, 14, 15});
        mscr_log.log_view_line = 1;
        mscr_page_reset();
        mscr_log_select();
        c->phase = 2;
        break;
    case 2:
        if (mscr_log_replay(nullptr)) c->phase = 1;
        mscr_log_stop_replay();
        break;
    case 1: {
        const int16_t old = mscr_log.log_view_line;
        if (c->buttons[12]) mscr_log.log_view_line++;
        if (c->buttons[14]) mscr_log.log_view_line--;
        if (mscr_log.log_view_line <= 0 || c->buttons[6]) {
            mscr_page_reset();
            mscr_log_leave();
            // The plain copy appends, so without this the last message would follow the text
            // browsed before it.
            mscr_plain_clear();
            c->phase = 3;
            break;
        }
        // At the oldest entry a further step is cut back to the old line, so nothing is replayed.
        if (mscr_log.log_view_line > mscr_log_count()) mscr_log.log_view_line = (int16_t)mscr_log_count();
        if (mscr_log.log_view_line != old) {
            log_effect_colour({13, 14, 15});
            mscr_page_reset();
            mscr_log_select();
            c->phase = 2;
        }
        break;
    }
    case 3:
        if (mscr_log_replay(mscr_log.log_stop)) {
            mscr_log_restore();
            // Phase 0 gave effects 3 and 4 the log colour; returning to state 9 with an item under
            // the cursor gives that item's effect the default colour again.
            if (c->state == 9 && c->choice_cursor >= 0 && c->choice_cursor < 16)
                scr_effect_set_colour(c->choices[c->choice_cursor].kind == 0 ? 4 : 3, p0_data().colour_default, 0);
        }
        mscr_log_stop_replay();
        break;
    default: break;
    }
}

void mscr_draw_context0() {
    ModeScriptContext* c = mscr_context(0);
    const P0Data& d = p0_data();
    // The page's draw mode by state: 1 draws and reveals, 2 draws in style 5 and holds.
    mscr_page_draw(!mscr_bit(c, 7) && c->state >= 3 && c->state <= 31 ? d.page_modes[c->state - 3] : 1);
    // Not in the frame that leaves for the map screen: from the next frame on that screen draws
    // the map whole, with its bands and pointer.
    if (mscr_bit(c, kFlagMapShown) && mode_word != 700 && !mode_map_page_fading) mode_map_draw(1);
    if (mscr_bit(c, kFlagSkipRequest)) {
        // The pulse runs between 32 and 128 in steps of 2. From 0 it jumps to 32; at 128 the next
        // sum, 130, is cut back and the step turns negative.
        int32_t v = mscr_mark_colour[0] + mscr_mark_step;
        if (v > 128) {
            v = 128;
            mscr_mark_step = -2;
        } else if (v <= 31) {
            v = 32;
            mscr_mark_step = 2;
        }
        for (int32_t& k : mscr_mark_colour) k = v;
        int32_t corners[16];
        for (int k = 0; k < 16; k++) corners[k] = mscr_mark_colour[k % 4];
        mode_draw_atlas_cell64(mscr_bit(c, kFlagPauseRequest) ? 1 : 0, 416, 208, 18000, 90, corners, 2);
    } else {
        for (int32_t& k : mscr_mark_colour) k = 0;
        mscr_mark_step = 2;
    }
    if (mscr_bit(c, kFlagBusy)) {
        int32_t corners[16];
        for (int k = 0; k < 16; k++) corners[k] = mscr_mark_colour[k % 4];
        mode_draw_atlas_cell64_c(416, 208, 18010, 90, corners, 2);
        // The flag lasts for one draw and has to be set again for the next.
        mscr_bit_set(c, kFlagBusy, false);
    }
}

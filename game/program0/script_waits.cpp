// The bodies in which a script context waits for the player: the text-end and page waits with
// their wait mark, the choice menu, the pause box, the yes/no popup and the flag-list menu.
#include <cstring>

#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/script.h"
#include "game/program0/screens/effects.h"
#include "game/program0/screens/frames.h"
#include "game/util/banks.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

// Runs one frame of the wait a script context stands in, with mscr_wait_body choosing the body.
// Each body keeps its place in the context's phase and returns false only after setting state 1,
// while true can also come from a wait that has just ended. The two confirm waits and the choice
// menu let the page complete first, and can give way to the pause box through suspend and restore.
// A context has one set of saved fields, so a second suspend before the restore would overwrite
// the first. The flag list's fade counter is shared by all contexts.
bool skip_allowed(const ModeScriptContext* c) { return mscr_bit(c, kFlagReadBefore) || mscr_skip_unread_option(); }

// kFlagNoHurry masks a request without clearing it, so the request counts again once that flag is
// gone.
bool request_pending(const ModeScriptContext* c) {
    return mscr_bit(c, kFlagSkipRequest) && !mscr_bit(c, kFlagNoHurry);
}

bool map_shown() { return mscr_bit(mscr_context(0), kFlagMapShown); }

void suspend(ModeScriptContext* c) {
    c->saved_state = c->state;
    c->saved_phase = c->phase;
    c->saved_phase2 = c->phase2;
    c->saved_phase3 = c->phase3;
    c->state = 30;
    // Zeroed phases make the pause box begin with its phase 0, which draws but reads no keys.
    c->phase = c->phase2 = c->phase3 = 0;
}

void restore(ModeScriptContext* c) {
    c->state = c->saved_state;
    c->phase = c->saved_phase;
    c->phase2 = c->saved_phase2;
    c->phase3 = c->saved_phase3;
}

// Phase 0 of the confirm waits and the choice menu: true when the page has become complete.
bool page_phase(ModeScriptContext* c) {
    // When a request is taken here the phase stays 0, and the page is looked at again on the next
    // call.
    if (mscr_take_request(c, 0)) return false;
    bool complete = false;
    // The check comes before the reveals below, so a page revealed in this step is found complete
    // on the next call at the earliest.
    if (mscr_page_is_complete()) {
        c->phase++;
        complete = true;
    }
    if (mscr_bit(c, kFlagRevealed)) mscr_page_reveal_all();
    mscr_reveal_on_confirm(c);
    return complete;
}

void end_confirm(ModeScriptContext* c) {
    // The press is used up, so a wait that follows at once can't be answered by it as well.
    c->buttons[5] = 0;
    c->state = 1;
    c->phase = 0;
    mscr_page_set_end_mark(0);
}

// The wait-mark tail: nothing while a skip request is served.
bool mark_tail(ModeScriptContext* c) {
    // The result is true whether or not a mark is drawn, which lets a wait end its step by
    // returning this call.
    if (!request_pending(c)) mscr_draw_wait_mark(mscr_field(c, 20, 3), c->window_x, c->window_y);
    return true;
}

// A skip that began at a confirm wait (the player's skip and fast run start there) runs on past
// it, as the skipping runs past the waits it meets later.
bool skipped_past(ModeScriptContext* c) {
    if (!mscr_skipping()) return false;
    // A skip can arrive while the page is still appearing, so the rest is shown before the wait
    // ends.
    mscr_page_reveal_all();
    end_confirm(c);
    return true;
}

bool text_end_wait(ModeScriptContext* c) {
    if (skipped_past(c)) return false;
    if (c->phase == 0) {
        page_phase(c);
        return true;
    }
    if (c->phase != 1) return true;
    // A skip request ends the wait as a press does, but the step returns true and draws no mark.
    if (request_pending(c)) {
        end_confirm(c);
        return mark_tail(c);
    }
    // A non-zero limit makes this a timed wait, and in phase 1 the keys below are not read. With a
    // limit of 3, three calls count up and the fourth ends the wait.
    if (c->wait_limit) {
        if (c->wait_count < c->wait_limit) {
            c->wait_count++;
            return mark_tail(c);
        }
        end_confirm(c);
        return false;
    }
    // Ending the wait takes the value 2, while mscr_reveal_on_confirm accepts any non-zero value.
    if (c->buttons[5] == 2) {
        end_confirm(c);
        return false;
    }
    // The map test reads context 0 whichever context is waiting, so the pause box stays shut for
    // all of them while the map is shown.
    if (!map_shown() && c->buttons[7]) suspend(c);
    return mark_tail(c);
}

bool page_wait(ModeScriptContext* c) {
    if (skipped_past(c)) return false;
    if (c->phase == 0) {
        // page_phase returns true only in the step that moves phase 0 to 1, so the field rises
        // once per wait. A wait skipped during phase 0 doesn't count.
        if (page_phase(c)) mscr_field_set(c, 23, 8, mscr_field(c, 23, 8) + 1);
        return true;
    }
    if (c->phase != 1) return true;
    if (request_pending(c)) {
        end_confirm(c);
        return mark_tail(c);
    }
    if (c->buttons[5] == 2) {
        // The same field picks the wait mark. The sound belongs to the player's press and isn't
        // played when a skip request ends the wait.
        if (mscr_field(c, 20, 3) == 3) gutil_se_play_21(1);
        end_confirm(c);
        return false;
    }
    if (!map_shown() && c->buttons[7]) suspend(c);
    return mark_tail(c);
}

bool choice_menu(ModeScriptContext* c) {
    if (c->phase == 0) {
        if (page_phase(c)) c->wait_count = c->wait_limit = 0;
        return true;
    }
    if (c->phase != 1) return true;
    mscr_take_request(c, 1);
    if (!map_shown() && c->buttons[7]) {
        suspend(c);
        return true;
    }
    // The cap keeps the cursor's index within the 16 items this menu handles.
    const int count = c->choice_count > 16 ? 16 : c->choice_count;
    // A cursor of -100 means that no item is marked yet, and confirming then does nothing.
    if (c->choice_cursor != -100 && c->buttons[5] && count > 0 && c->choice_cursor >= 0 && c->choice_cursor < count) {
        c->buttons[5] = 0;
        const ModeChoiceItem& item = c->choices[c->choice_cursor];
        // A locked item sounds the buzzer and falls through to the movement and drawing below, so
        // the menu stays open.
        if (item.locked) {
            gutil_se_play_05(1);
        } else {
            gutil_se_play_01(1);
            mscr_page_new();
            // Copied before mscr_context_start runs on this same context, so the result doesn't
            // depend on what the start does to the cursor.
            const int16_t taken = c->choice_cursor;
            // A target the program lacks leaves the context idle rather than running the image's
            // start as code.
            const bool started = !item.target_entry || (mscr_context_start(c, item.target_entry, 0), c->state != 0);
            // The flags numbered like the items are cleared: three choices clear flags 0, 1 and 2.
            for (int i = 0; i < c->choice_count; i++) app_set_flag(i, 0);
            c->result = taken;
            mscr_bit_set(c, kFlagChoiceOpen, false);
            c->state = started ? 1 : 0;
            c->phase = 0;
            return !started;
        }
    }
    const int8_t old = c->choice_cursor;
    if (count > 0) {
        if (c->choice_cursor == -100) {
            // The first press in either direction only places the cursor on item 0.
            if (c->buttons[12] > 0 || c->buttons[14] > 0) c->choice_cursor = 0;
        } else {
            int cur = c->choice_cursor;
            if (c->buttons[12]) cur--;
            if (c->buttons[14]) cur++;
            // The cursor wraps: among three items, back from 0 gives 2 and forward from 2 gives 0.
            if (cur < 0) cur = count - 1;
            if (cur >= count) cur = 0;
            c->choice_cursor = (int8_t)cur;
        }
    }
    if (c->choice_cursor != old) {
        gutil_se_play_10(1);
        c->wait_count = 0;
    }
    if (c->choice_cursor != -100 && c->choice_cursor >= 0 && c->choice_cursor < count) {
        const ModeChoiceItem& item = c->choices[c->choice_cursor];
        ScreenEffectRequest q{};
        // The log view uses this same pairing of kind and effect when it restores the colour, so
        // both places must change together.
        q.kind = item.kind ? 3 : 4;
        q.x = 240.0f;
        q.y = (float)(item.start_y + 16);
        q.z = 15000.0f;
        q.scale_x = q.scale_y = q.scale_z = 100.0f;
        q.rate = 50.0f;
        q.sub = 0;
        q.flag = 1;
        q.arg_b = c->wait_count;
        q.arg_c = c->wait_count + 1;
        scr_effect_update(&q);
        // The cursor marks its item: from where the item's text began to where it ended, a line high.
        const int32_t line = mode_char_width(p0_data().reference_char, 0, 0);
        const ScaledTraceBox box("choice", item.start_x, item.start_y, item.end_x - item.start_x, (float)line);
        mode_draw_line_pointer(item.start_x, item.start_y, 15000, p0_data().colour_default);
    }
    // Here wait_limit is a frame counter that runs from 0 to 120 and starts again, not a limit as
    // in text_end_wait.
    if (++c->wait_limit >= 121) c->wait_limit = 0;
    return true;
}

bool pause_box(ModeScriptContext* c) {
    // Until the page is complete the box is neither drawn nor given keys.
    if (!mscr_page_is_complete()) return true;
    mscr_bit_set(c, kFlagTextPending, false);
    const P0Data& d = p0_data();
    mode_draw_rect(0, 108, 57, 25200, 215, 150, d.colour_default, 1);
    // An option that would only sound the buzzer now stands dimmed, its icon and its word.
    const bool skip = skip_allowed(c);
    // These conditions repeat the tests made at the button presses below; if they differ, an
    // option's look no longer matches what it does.
    const bool can[4] = {mscr_log_count() >= 1, true, skip && !mscr_any_choice_open() && c->saved_state != 9,
                         skip && !mscr_bit(c, kFlagNoHurry)};
    // Only the fourth component is cut to a third, so 128 becomes 42.
    const int32_t dim[4] = {d.colour_default[0], d.colour_default[1], d.colour_default[2], d.colour_default[3] / 3};
    static const int32_t kBoxes[4][4] = {{11, 118, 62, -2}, {2, 125, 102, 0}, {3, 125, 132, 0}, {12, 118, 162, -2}};
    static const int32_t kTextY[4] = {70, 105, 135, 170};
    for (int k = 0; k < 4; k++) {
        const int32_t* colour = can[k] ? d.colour_default : dim;
        mode_draw_frame(kBoxes[k][0], kBoxes[k][1], kBoxes[k][2], 28000, kBoxes[k][3], colour);
        if (d.pause_texts[k]) mode_text_draw(158, kTextY[k], 28000, d.pause_texts[k], 0, 0, colour, 0);
    }
    if (c->phase == 0) {
        c->phase = 1;
        return true;
    }
    if (c->phase != 1) return true;
    // One option is taken per frame, in the order 6, 12, 14, 4 when several buttons are down.
    if (c->buttons[6]) {
        restore(c);
    } else if (c->buttons[12]) {
        // The log view takes over the saved fields, so leaving the log returns to the wait beneath
        // and not to this box.
        if (mscr_log_count() < 1) gutil_se_play_05(1);
        else mscr_open_log_view_suspended(c);
    } else if (c->buttons[14]) {
        if (!skip_allowed(c) || mscr_bit(c, kFlagNoHurry)) {
            gutil_se_play_05(1);
        } else {
            restore(c);
            mscr_bit_set(c, kFlagSkipRequest, true);
            // With the pause request still set, mscr_char_wait_now would go on applying the
            // character delay.
            mscr_bit_set(c, kFlagPauseRequest, false);
        }
    } else if (c->buttons[4]) {
        if (!skip_allowed(c) || mscr_any_choice_open() || c->saved_state == 9) {
            gutil_se_play_05(1);
        } else {
            restore(c);
            mscr_set_skip_flag(1);
            mode_play_set_skip_state(1);
            scr_fade_reset();
        }
    }
    return true;
}

// The flag list fades in over its first frames, as a notice does: frames it has stood.
constexpr int32_t kFlagListIn = 15;
// Reset by mscr_flag_list_open and raised by mscr_draw_flag_list up to 15. Without the reset, a
// list opened later would appear at full strength and take keys at once.
int32_t g_flag_list_in = 0;

bool popup(ModeScriptContext* c) {
    if (c->phase == 0) {
        // Ends the text inside its buffer even when it fills every byte.
        c->popup_text[sizeof c->popup_text - 1] = 0;
        // A popup that fails to open is closed and tried again on the next call, since the phase
        // stays 0.
        if (mode_popup_open(160, 112, 25200, c->popup_text, nullptr)) c->phase = 1;
        else mode_popup_close();
        return true;
    }
    if (c->phase != 1) return true;
    if (!mode_popup_state()) return true;
    // The answer is read before mode_popup_close is called below.
    c->result = mode_popup_result() ? 1 : 0;
    c->state = 1;
    c->phase = 0;
    mode_popup_close();
    return false;
}

// Offers the listed flags that are set, gathered anew on each call, so the rows follow flags that
// change meanwhile. With none set it draws nothing and takes no keys.
bool flag_list(ModeScriptContext* c) {
    uint16_t offered[256];
    int32_t n = 0;
    for (int i = 0; c->flag_list && i < c->flag_list_count; i++)
        if (const uint16_t f = mode_read_u16le(c->flag_list + 2 * i); app_test_flag(f))
            offered[n++] = f;
    // It takes its keys once it has faded in, its key row with it.
    if (n > 0 && g_flag_list_in >= kFlagListIn) {
        const int8_t old = c->flag_list_cursor;
        // cur is the place in the whole list and row the place among the six visible lines; they
        // move together.
        int cur = c->flag_list_cursor, row = c->flag_list_row;
        if (c->buttons[12]) cur--, row--;
        if (c->buttons[14]) cur++, row++;
        if (n <= 6) {
            if (cur < 0) cur = 0;
            if (row < 0) row = 0;
            if (cur >= n) cur = n - 1;
            if (row >= n) row = n - 1;
        } else {
            // In a long list the cursor wraps while the row stops at the edge: with ten entries,
            // back from cursor 0 and row 0 gives cursor 9, still on row 0.
            if (cur < 0) cur = n - 1;
            if (row < 0) row = 0;
            if (cur >= n) cur = 0;
            if (row >= 6) row = 5;
        }
        c->flag_list_cursor = (int8_t)cur;
        c->flag_list_row = (int8_t)row;
        if (c->flag_list_cursor != old) gutil_se_play_10(1);
        if (c->buttons[5]) {
            // The variable receives the flag's number, not its row. The clamping above keeps the
            // index below n.
            app_set_var(c->flag_list_var, offered[c->flag_list_cursor]);
            c->state = 1;
            gutil_se_play_01(1);
        }
    }
    // This call also advances the fade counter, so it comes before the key row, which uses the new
    // value.
    mscr_draw_flag_list(c, n, offered);
    if (n > 0 && c->state == 28) {
        const P0Data& d = p0_data();
        // A list of six or fewer stops at its ends: there it takes one arrow.
        const int arrows = n > 6 ? 8 : c->flag_list_cursor == 0 ? 9 : c->flag_list_cursor == n - 1 ? 10 : 8;
        const char* parts[2] = {d.choice_keys[arrows], d.choice_keys[4]};
        // Its keys fade in with it.
        const int32_t* dc = d.colour_default;
        const int32_t keys[4] = {dc[0], dc[1], dc[2], dc[3] * g_flag_list_in / kFlagListIn};
        // A single entry has nowhere to move, so parts + 1 leaves out the arrows.
        if (n > 1) mode_text_draw_parts(8, 254, 28000, parts, 2, -3, keys);
        else mode_text_draw_parts(8, 254, 28000, parts + 1, 1, -3, keys);
    }
    return true;
}

}  // namespace

void mscr_draw_wait_mark(uint32_t kind, int32_t x, int32_t y) {
    // Keeps the index within the four wait marks; table values other than 1 and 2 draw nothing.
    if (kind > 3) return;
    // The mark ends the page's text: it stands in the message window (frame record 0) while that shows.
    const FrameRecord& w = mode_frame_records[0];
    const ScaledTraceBox box("message_window", w.pos[0], w.pos[1], w.size[0], w.size[1],
                             w.open == 1 && w.colour[3] > 0);
    switch (p0_data().wait_marks[kind]) {
    case 1: mode_draw_wait_mark_a(x, y); break;
    case 2: mode_draw_wait_mark_b(x, y); break;
    default: break;
    }
}

void mscr_flag_list_open() { g_flag_list_in = 0; }

void mscr_draw_flag_list(ModeScriptContext* c, int32_t n, const uint16_t* offered) {
    if (n <= 0) return;
    const P0Data& d = p0_data();
    if (g_flag_list_in < kFlagListIn) g_flag_list_in++;
    const int32_t* dc = d.colour_default;
    const int32_t colour[4] = {dc[0], dc[1], dc[2], dc[3] * g_flag_list_in / kFlagListIn};
    // The fade goes in the top byte and the other three stay at 0x80: a counter of 5 gives 42, or
    // 0x2A808080, and 15 gives 0x80808080.
    const uint32_t words = (uint32_t)(128 * g_flag_list_in / kFlagListIn) << 24 | 0x808080u;
    char text[256];
    int32_t w = 0;
    for (int32_t i = 0; i < n; i++) {
        scr_text_copy_by_id(offered[i], text, sizeof text);
        const int32_t tw = mode_text_width(text, 0, 0);
        if (tw > w) w = tw;
    }
    // The widest name sets the width, and the right edge stays at 450 for any width. Three entries
    // are 96 high; six give 156, the height longer lists use.
    const int32_t left = 414 - w, h = n <= 6 ? 20 * n + 36 : 156;
    // The list is a box drawn over the screen: its rows and cursor stand in it.
    const ScaledTraceBox box("list_popup", (float)left, 29.0f, (float)(w + 36), (float)h);
    mode_draw_rect(0, left, 29, 27990, w + 36, h, colour, 1);
    if (n > 6) {
        mode_draw_atlas_icon_a(left + (w + 36) / 2, 37, 28000, 100, colour);
        mode_draw_atlas_icon_b(left + (w + 36) / 2, 176, 28000, 100, colour);
    }
    const int32_t lines = n <= 6 ? n : 6;
    int32_t first = n <= 6 ? 0 : c->flag_list_cursor - c->flag_list_row;
    // The window may span the list's end: with ten entries, cursor 0 on row 5 gives -5, which
    // becomes 5, and the rows show 5 to 9 and then 0.
    if (first < 0) first += n;
    for (int32_t k = 0; k < lines; k++) {
        scr_text_copy_by_id(offered[(first + k) % n], text, sizeof text);
        mode_text_draw_font(left + 18, 43 + 20 * k, 28000, text, 0, 0, 0, &words, 0);
    }
    mode_draw_line_pointer(left + 18, 43 + 20 * c->flag_list_row, 28000, colour);
}

bool mscr_wait_body(ModeScriptContext* ctx, uint8_t body) {
    switch (body) {
    case kBodyTextEndWait: return text_end_wait(ctx);
    case kBodyPageWait: return page_wait(ctx);
    case kBodyChoiceMenu: return choice_menu(ctx);
    case kBodyPauseBox: return pause_box(ctx);
    case kBodyPopup: return popup(ctx);
    case kBodyFlagList: return flag_list(ctx);
    // An unknown body counts as a wait that still stands.
    default: return true;
    }
}

// The wait modes: what a context that is not running waits for (frames, the text page, the
// player's key, a choice, a sound, a part, other contexts, a popup), and how it goes back to run
// mode.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

using namespace bflag;

// Switches skipping off when either input, scratch[5] or scratch[6], is set. True tells the caller
// that the input has been used up, and most callers then end their turn so that it doesn't act
// twice.
bool skip_cancel(BScriptContext* c) {
    if (!(c->flags & kSkip) || (!c->scratch[5] && !c->scratch[6])) return false;
    c->flags &= ~kSkip;
    return true;
}

bool auto_cancel(BScriptContext* c) {
    // Only scratch[6] ends auto mode; scratch[5] leaves it running.
    if (!(c->flags & kAuto) || !c->scratch[6]) return false;
    c->flags &= ~kAuto;
    return true;
}

// The second test runs only if the first changed nothing. With both modes on and scratch[6] set,
// this call ends skipping and auto mode stays on.
bool cancel_tests(BScriptContext* c) { return skip_cancel(c) || auto_cancel(c); }

void confirm_finish(BScriptContext* c) {
    // Completes the page being written when the context allows it and nothing blocks it. kInstant
    // then stays set until a key wait clears it.
    if ((c->flags & kSkipAllowed) && !(c->flags & kSkipBlocked) && c->scratch[5]) {
        bscr_page_finish();
        c->flags |= kInstant;
    }
}

void resume(BScriptContext* c) {
    c->mode = 1;
    // Sub-steps are shared by all modes, so they go back to 0 for whichever mode comes next.
    c->sub_step = c->sub_step_b = c->sub_step_c = 0;
}

void end_key_wait(BScriptContext* c) {
    c->mode = 1;
    // Only the first sub-step is reset here, and the text window is told that no wait is on.
    c->sub_step = 0;
    engb_text_window.wait_kind = 0;
}

int32_t auto_delay() {
    // Bits 2 and 3 of the options choose one of four delays: options 12 gives 12 >> 2 & 3 = 3, the
    // last entry. Without settings the first entry is used.
    const uint32_t options = engb_settings ? engb_settings->options : 0;
    return p1_data().auto_delays[options >> 2 & 3];
}

int32_t marker_style(const BScriptContext* c) { return (int32_t)(c->flags >> kMarkerShift) & 7; }

void draw_marker(BScriptContext* c) {
    // Counts the turns on which the marker is drawn; auto mode measures its delay by this count.
    c->idle_frames++;
    bscr_draw_end_marker(marker_style(c), c->marker_x, c->marker_y);
}

// Hands over to a frame wait of 60 frames, the length of the fade just started.
void wait_for_fade(BScriptContext* c) {
    // The limit must match the length given to the fade by the callers, both of which pass 60. The
    // count starts at 0, so the wait covers the whole fade.
    c->wait_limit = 60;
    c->wait_count = 0;
    c->mode = 2;
    c->sub_step = 0;
}

// The amount in variable 8, plus 100 when variable 9 is 3. With 5 in variable 8 and 3 in variable
// 9 it gives 105, and the choice modes pass on 115 at opening and 125 at payment.
int32_t money_extra() { return engb_get_var(8) + (engb_get_var(9) == 3 ? 100 : 0); }

// Null when no item is selected or the index lies outside the item array, so callers need only one
// test.
const BChoiceItem* selected(const BScriptContext* c) {
    return c->item_index >= 0 && c->item_index < kChoiceItems ? &c->items[c->item_index] : nullptr;
}

// A plain wait: done resumes run mode at once, otherwise the notice indicator is asked for.
int32_t simple_wait(BScriptContext* c, bool done) {
    if (done) {
        c->mode = 1;
        return 0;
    }
    c->flags |= kNotice;
    return 1;
}

}  // namespace

// Works in two steps: step 0 waits until the page is fully shown, step 1 waits for the input, the
// time limit or the auto delay. Fast-forward passes through without waiting.
int32_t bscr_mode_key_wait(BScriptContext* c) {
    if (bscr_forwarding(c)) {
        c->mode = 1;
        return 0;
    }
    if (c->sub_step == 0) {
        if (cancel_tests(c)) return 1;
        // The step moves on now, but the waiting proper starts with the next call, so an input
        // that completes the page doesn't also end the wait in the same turn.
        if (engb_text_window.shown) c->sub_step++;
        bscr_page_finish_if_instant(c);
        confirm_finish(c);
        return 1;
    }
    if (c->sub_step > 1) return 1;
    // The page is out, so the instant setting ends here and doesn't carry over to the text of the
    // next page.
    c->flags &= ~kInstant;
    if (bscr_skip_active(c)) {
        // Clearing the input keeps a following mode from taking it as its own. This path goes on
        // to draw the marker once more, while the two timed exits return before it.
        c->scratch[5] = 0;
        end_key_wait(c);
    } else if (c->wait_limit) {
        // A limit of 3 lets three calls count up from 0 and ends the wait on the fourth. While a
        // limit is set, the auto delay isn't looked at.
        if (c->wait_count >= c->wait_limit) {
            end_key_wait(c);
            return 0;
        }
        c->wait_count++;
    } else if ((c->flags & kAuto) && auto_delay() < c->idle_frames) {
        end_key_wait(c);
        return 0;
    }
    draw_marker(c);
    return 1;
}

int32_t bscr_mode_key_wait_counted(BScriptContext* c) {
    if (c->flags & kFastForward) {
        resume(c);
        return 0;
    }
    if (c->sub_step == 0) {
        if (engb_text_window.shown) {
            // Adds one to the count kept in the flags at kLineShift. It happens once per wait,
            // because sub_step moves on in the same turn.
            bscr_set_bits(c, kLineShift, 0xFF, (c->flags >> kLineShift) + 1);
            c->sub_step++;
        }
        bscr_page_finish_if_instant(c);
        return 1;
    }
    if (c->sub_step > 1) return 1;
    c->flags &= ~kInstant;
    if (bscr_skip_active(c)) {
        c->scratch[5] = 0;
        // No early return follows, so the marker is drawn on the ending turn as well. This wait
        // has no time limit of its own.
        end_key_wait(c);
    } else if ((c->flags & kAuto) && auto_delay() < c->idle_frames) {
        end_key_wait(c);
    }
    draw_marker(c);
    return 1;
}

// Does nothing and never leaves the mode by itself; the change back has to come from elsewhere.
int32_t bscr_mode_text_pass(BScriptContext*) { return 1; }

int32_t bscr_mode_choice_open(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    if (engb_text_window.shown) {
        // The choice takes input only after its text is fully shown.
        c->mode = 9;
        c->wait_count = c->wait_limit = 0;
        // One priced item is enough to bring up panel 4, which serves the whole choice, hence the
        // break. The loop is bounded by the array's size as well as by item_count.
        for (int32_t i = 0; i < c->item_count && i < kChoiceItems; i++) {
            if (!c->items[i].cost) continue;
            engb_part_panel_b_set2(4, 7, money_extra() + 10);
            engb_part_panel_b_set4(4, 2, 439, 16000, 0);
            engb_part_panel_b_colour(4, p1_data().colour_b, 8);
            engb_part_panel_b_set_state(4, 2);
            break;
        }
    }
    bscr_page_finish_if_instant(c);
    confirm_finish(c);
    return 1;
}

int32_t bscr_mode_choice_input(BScriptContext* c) {
    const BChoiceItem* item = selected(c);
    // item_param holds the item last marked, so the sound and the panel update happen only when
    // the selection changes, not on every frame. Nothing here ends the mode.
    if (c->item_index != kNothingSelected && c->item_index != c->item_param) {
        c->item_param = c->item_index;
        gutil_se_play_10(1);
        if (item) {
            // Style 3 is a free item, 4 one that can be paid, 6 one that can't or is disabled.
            // With 50 in variable 8, a cost of 50 gives 4 and a cost of 80 gives 6; disabled
            // overrides both.
            int32_t style = 3;
            if (item->cost) style = engb_get_var(8) < item->cost ? 6 : 4;
            if (item->disabled) style = 6;
            engb_part_panel_b_set2(0, 1, style);
            engb_part_panel_b_set4(0, 0, item->y, 14550, 0);
            engb_part_panel_b_colour(0, p1_data().colour_b, 0);
            engb_part_panel_b_show(0);
        }
        c->wait_count = 0;
    }
    if (item) {
        // The item stands from where its text began to where it ended, a line high.
        const int32_t line = engb_part_char_cell_width(p1_data().text_reference_char, 0, 0);
        const ScaledTraceBox box("choice", item->x, item->y, item->end_x - item->x, line);
        bscr_draw_handle_sprite_a(item->x, item->y, 15000, 100, p1_data().pointer_colour);
    }
    return 1;
}

int32_t bscr_mode_choice_done(BScriptContext* c) {
    engb_part_panel_b_reset(0);
    const BChoiceItem* item = selected(c);
    if (item && item->cost) {
        gutil_snd_se_play(1, 40, 128, 128, 22050);
        // The panel gets the amount before payment, so this must come before variable 8 is changed
        // below.
        engb_part_panel_b_set2(4, 7, money_extra() + 20);
        const int32_t left = engb_get_var(8) - item->cost;
        // The remainder stops at 0: 30 less a cost of 50 stores 0, not -20.
        engb_set_var(8, left < 0 ? 0 : left);
    }
    // Done for free choices too, whether or not the panel was brought up.
    engb_part_panel_b_fade_out(4, 80);
    resume(c);
    return 1;
}

int32_t bscr_mode_fade_in(BScriptContext* c) {
    if (cancel_tests(c)) return 0;
    bscr_set_draw_colour(0, 0, 0, 0, 60);
    wait_for_fade(c);
    return 1;
}

int32_t bscr_mode_wait_contexts(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    bool idle = true;
    // Counting starts at 1, so context 0 is left out and is the one that can use this wait: any
    // other context would find its own mode non-zero and wait on itself.
    for (int32_t i = 1; i < kScriptContexts; i++) idle = idle && bscr_system.ctx[i].mode == 0;
    if (idle) c->mode = 1;
    return 1;
}

// Gives up exactly one turn: the mode is already back to run, but this call still reports a wait.
int32_t bscr_mode_yield_once(BScriptContext* c) {
    c->mode = 1;
    return 1;
}

int32_t bscr_mode_text_clear(BScriptContext* c) {
    // Without a hold the page is cleared at once. With one, it stays until kHoldRelease arrives,
    // and that flag is used up so that it can't release a later hold as well.
    if (!(c->flags & kHold)) {
        bscr_text_page_clear();
        c->mode = 1;
        return 0;
    }
    if (!(c->flags & kHoldRelease)) return 1;
    c->flags &= ~kHoldRelease;
    bscr_text_page_clear();
    c->mode = 1;
    return 1;
}

int32_t bscr_mode_page_hold(BScriptContext* c) {
    if (bscr_forwarding(c)) bscr_page_finish();
    if (cancel_tests(c)) return 1;
    if (engb_text_window.shown) {
        c->mode = 1;
        // The page is complete, so its output flag is dropped together with the wait.
        c->flags &= ~kPageOutput;
        return 0;
    }
    bscr_page_finish_if_instant(c);
    // Stricter than confirm_finish: only the value 2 in scratch[5] completes the page here, where
    // any non-zero value does elsewhere.
    if ((c->flags & kSkipAllowed) && !(c->flags & kSkipBlocked) && c->scratch[5] == 2) {
        bscr_page_finish();
        c->flags |= kInstant;
    }
    return 1;
}

int32_t bscr_mode_wait_widget(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    return simple_wait(c, engb_part_widget_is_free(c->item_arg) != 0);
}

int32_t bscr_mode_wait_layers(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    bool pending = false;
    // One pending layer is enough to go on waiting; after the first is found, the remaining layers
    // aren't queried.
    for (int32_t i = 0; i < kEngbLayers; i++) pending = pending || engb_part_layer_is_pending(i);
    return simple_wait(c, !pending);
}

int32_t bscr_mode_wait_query_a(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    return simple_wait(c, engb_part_query_a(c->item_arg) != 0);
}

int32_t bscr_mode_wait_query_b(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    (void)bscr_stub_zero(c->item_arg);
    return simple_wait(c, true);
}

int32_t bscr_mode_wait_query_c(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    return simple_wait(c, engb_part_stub_true(c->item_arg) != 0);
}

int32_t bscr_mode_wait_chan_a(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    return simple_wait(c, !gutil_snd_chan_busy(1, 0));
}

int32_t bscr_mode_wait_chan_a2(BScriptContext* c) { return bscr_mode_wait_chan_a(c); }

int32_t bscr_mode_wait_chan_b(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    const int32_t idle = gutil_snd_chan_b_busy(1, 0) ? 0 : 1;
    return simple_wait(c, idle != -1);
}

int32_t bscr_mode_wait_music(BScriptContext* c) {
    if (cancel_tests(c)) return 1;
    (void)gutil_snd_bgm_ready(1);
    return simple_wait(c, true);
}

int32_t bscr_mode_wait_chan_a_playing(BScriptContext* c) {
    // The reverse of the channel waits above: it ends when the channel has started. No input cuts
    // it short and no notice is asked for.
    if (gutil_snd_chan_busy(1, 0)) c->mode = 1;
    return 1;
}

int32_t bscr_mode_wait_music_stop(BScriptContext* c) {
    if (!gutil_snd_bgm_is_playing(1)) c->mode = 1;
    return 1;
}

int32_t bscr_mode_pause_fade_in(BScriptContext* c) {
    if (c->sub_step == 0) {
        // Starting from 0, sub_step_b is raised on 31 calls; the 32nd moves to step 1 and the 33rd
        // starts the fade.
        if (c->sub_step_b <= 30) {
            c->sub_step_b++;
        } else {
            c->sub_step = 1;
            c->sub_step_b = 0;
        }
    } else if (c->sub_step == 1) {
        bscr_overlay_a_set_colour(0, 0, 0, 0, 60);
        wait_for_fade(c);
    }
    return 1;
}

int32_t bscr_mode_colour_clear(BScriptContext* c) {
    // With 0 frames the colour is cleared at once, so there is no fade to wait for.
    bscr_set_draw_colour(0, 0, 0, 0, 0);
    c->mode = 1;
    return 0;
}

int32_t bscr_mode_wait_viewer(BScriptContext* c) {
    if (!bscr_context_is_busy(kViewerContext)) {
        // The viewer's context is reset before this one resumes, so the script finds it ready for
        // another use.
        bscr_context_reset(&bscr_system.ctx[kViewerContext]);
        c->mode = 1;
    }
    return 1;
}

int32_t bscr_mode_resume(BScriptContext* c) {
    c->mode = 1;
    return 0;
}

int32_t bscr_mode_list_choice(BScriptContext* c) {
    // The listed ids whose flag is set; the list must lie inside the program.
    int32_t shown[127];
    int32_t count = 0;
    const uint8_t* list = c->choice_list;
    const uint8_t* image = bscr_system.program;
    // Each id takes two bytes, so a list of 20 must have 40 bytes left in the program. A list that
    // fails the test counts as empty: it is drawn with no entries and nothing can be chosen.
    if (list && image && list >= image && list + 2 * c->choice_count <= image + bscr_system.program_size)
        for (int32_t i = 0; i < c->choice_count && count < 127; i++) {
            const int32_t id = bscr_u16(list + 2 * i);
            // Positions count only the entries whose flag is set, so the cursor indexes shown and
            // not the script's list. The limit of 127 keeps every position within the int8_t
            // cursor.
            if (engb_test_flag(id)) shown[count++] = id;
        }
    if (count > 0) {
        const int32_t old = c->choice_cursor;
        int32_t cursor = c->choice_cursor, row = c->choice_scroll;
        // The cursor is the place in the list, the row its place on screen; both move together and
        // are then limited separately.
        if (c->scratch[12]) cursor--, row--;
        if (c->scratch[14]) cursor++, row++;
        // Up to nine entries fit on screen, and the cursor stops at either end. A longer list
        // wraps while the row stays within 0..8: with 12 entries, a step on from 11 leads to 0,
        // and the row stays at 8. Either way the cursor ends inside the list, even if that has
        // shrunk since the last turn.
        if (count <= 9) {
            cursor = cursor < 0 ? 0 : cursor >= count ? count - 1 : cursor;
            row = row < 0 ? 0 : row >= count ? count - 1 : row;
        } else {
            cursor = cursor < 0 ? count - 1 : cursor >= count ? 0 : cursor;
            row = row < 0 ? 0 : row >= 9 ? 8 : row;
        }
        c->choice_cursor = (int8_t)cursor;
        c->choice_scroll = (int8_t)row;
        if (cursor != old) gutil_se_play_10(1);
        if (c->scratch[5]) {
            // The variable receives the chosen id, not its position.
            engb_set_var(c->choice_var, shown[cursor]);
            c->mode = 1;
            gutil_se_play_01(1);
        }
    }
    bscr_list_draw(shown, count, c->choice_cursor, c->choice_scroll);
    // Inputs are cleared after use, so one press moves the cursor by one entry.
    memset(c->scratch, 0, sizeof c->scratch);
    return 1;
}

int32_t bscr_mode_text_notice(BScriptContext* c) {
    if (bscr_forwarding(c)) {
        bscr_page_finish();
        c->mode = 1;
        return 1;
    }
    // The notice waits for the complete page; the mode stays as it is until then.
    if (!engb_text_window.shown) return 0;
    c->flags &= ~kPageOutput;
    engb_part_notice_show(6, 1, c->pos_a, c->pos_b, 20000, p1_data().colour_b, 100, 56);
    gutil_snd_se_play(1, 132, 150, 150, 0);
    gutil_snd_se_play(1, 130, 150, 150, 0);
    c->mode = 1;
    return 1;
}

int32_t bscr_mode_answer_stub(BScriptContext* c) {
    bscr_set_draw_colour(0, 0, 0, 0, 0);
    // The answer goes into cmp_word, the same field that takes the popup's result.
    c->cmp_word = (int16_t)engb_part_answer_query();
    resume(c);
    return 0;
}

int32_t bscr_mode_popup(BScriptContext* c) {
    if (c->sub_step == 0) {
        // One byte longer than the field and zeroed, so the text is terminated even when it fills
        // popup_text completely.
        char text[sizeof c->popup_text + 1] = {};
        memcpy(text, c->popup_text, sizeof c->popup_text);
        // If opening fails, the remains are closed and sub_step stays 0, so the next turn tries
        // again.
        if (bscr_popup_open(240, 136, 25200, text, nullptr)) c->sub_step = 1;
        else bscr_popup_close();
    } else if (c->sub_step == 1 && bscr_popup) {
        if (bscr_popup_state()) {
            // The answer has to be read before the popup is closed; it is stored as 1 or 0.
            c->cmp_word = bscr_popup_result() ? 1 : 0;
            c->mode = 1;
            c->sub_step = 0;
            bscr_popup_close();
        }
    } else if (c->sub_step == 1) {
        c->sub_step = 0;   // the popup went away without an answer: open it again
    }
    return 1;
}

int32_t bscr_mode_scene_fade(BScriptContext* c) {
    // Two separate sequences: 1 to 3 fade out and start fast-forward, 4 and 5 fade back in.
    // Whoever sets this mode must also choose 1 or 4 as the sub-step; with 0 nothing happens and
    // the mode never ends.
    switch (c->sub_step) {
    case 1:
        (void)cancel_tests(c);
        bscr_set_draw_colour(0, 0, 0, 255, 60);
        c->wait_limit = 60;
        c->wait_count = 0;
        c->sub_step = 2;
        break;
    case 2:
        // Counts before comparing, so the step lasts exactly 60 calls, the length of the fade.
        if (++c->wait_count >= c->wait_limit) {
            bscr_text_page_clear();
            c->sub_step = 3;
            c->wait_count = c->wait_limit = 0;
        }
        break;
    case 3:
        // Fast-forward begins only after the fade-out has run and the page is cleared.
        bscr_fast_forward_set(1);
        resume(c);
        break;
    case 4:
        // Fades the same overlay back to alpha 0; unlike step 3, step 5 then returns to run mode
        // without touching fast-forward.
        bscr_set_draw_colour(0, 0, 0, 0, 60);
        c->wait_limit = 60;
        c->wait_count = 0;
        c->sub_step = 5;
        break;
    case 5:
        if (++c->wait_count >= c->wait_limit) {
            c->mode = 1;
            c->sub_step = 0;
            c->wait_count = c->wait_limit = 0;
        }
        break;
    }
    return 1;
}

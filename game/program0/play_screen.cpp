// The play screen (modes 200 and 201) with its state machine, the player's input palette and the
// eleven actions, and the shared menu word.
#include "game/program0/play_screen.h"

#include <cstdio>
#include <cstring>

#include "game/program0/map_data.h"
#include "game/program0/p0_data.h"
#include "game/program0/script.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/text_queue.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/file_calls.h"
#include "game/util/mode_frame.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

ModePlayState mode_play_state;

namespace {

int32_t g_menu_word;
constexpr int32_t kFlagsWordVar = 34;

ModePlayState& P() { return mode_play_state; }
uint32_t flags_word() { return (uint32_t)app_get_var(kFlagsWordVar); }
bool menus_allowed() { return flags_word() & 0x08; }
const uint8_t* settings() { return (const uint8_t*)app_settings_block; }
uint8_t action_of(int32_t input) { return settings() ? settings()[184 + input] : 0; }

void to_state(uint8_t s) {
    P().state = s;
    P().sub_state = 0;
}

// Takes the next mode; -1 resets the screen layer and takes the default one.
void take_next_mode() {
    int32_t m = P().next_mode;
    if (m == -1) {
        scr_reset_all();
        m = P().default_next_mode;
    }
    mode_word = m;
}

// The leave starts its own fade out: a sub-state left over from a skip would take it as done.
void leave_for(int32_t mode) {
    to_state(1);
    P().next_mode = mode;
}

// The condition of an action's kind (the skip also needs a context that may be skipped now, and
// is taken without it): mode_play_do_action acts on it, and the key row names an input by it.
bool allowed(uint8_t kind) {
    const bool menus = menus_allowed();
    switch (kind) {
    case kP0ActSave:
    case kP0ActLoad:
    case kP0ActDelete:
    case kP0ActCollection:
    case kP0ActSkip: return menus;
    case kP0ActMap: return !mode_is_skipping() && menus && (flags_word() & 0x01);
    case kP0ActSkipRequest:
    case kP0ActPauseRequest:
    case kP0ActLog: return true;
    case kP0ActHide: return !(flags_word() & 0x40);
    case kP0ActFastRun: return !mode_is_skipping() && menus;
    default: return false;
    }
}

// Whether the action of an id would act now, not only sound the buzzer: the skip needs a context
// that may be skipped, the hurry a page read before (or the setting), the log a line in it.
bool action_available(uint8_t id) {
    if (id > 10) return false;
    const uint8_t kind = p0_data().action_kinds[id];
    if (!allowed(kind)) return false;
    switch (kind) {
    case kP0ActSkip: return mscr_can_skip(0);
    case kP0ActSkipRequest: return mscr_skip_request_taken();
    case kP0ActLog: return mscr_log_count() > 0;
    default: return true;
    }
}

struct KeyRow {
    const char* first[4];
    int32_t n;
    char texts[4][64];
    int32_t m;
};
KeyRow g_last_keys;   // the row last drawn, which stands grey while its page stands on
uint32_t g_keys_page = ~0u;   // the page it stood under

void draw_key_row(const KeyRow& row, const int32_t* colour) {
    // A key row at the screen's foot.
    const ScaledTraceBox box("key_row", 0.0f, 238.0f, 480.0f, 34.0f);
    const char* second[4];
    for (int32_t k = 0; k < row.m; k++) second[k] = row.texts[k];
    mode_text_draw_parts(8, 242, 28000, row.first, row.n, -3, colour);
    mode_text_draw_parts(8, 254, 28000, second, row.m, -3, colour);
}

// The keys the player may press while the story stops for him, at the screen's foot: the confirm
// of the stop (a page's or message's end, a choice), pause, the menu and the palette on the first
// line; on the second the inputs whose actions would act now, each with the name of the action
// the settings give it.
void draw_keys() {
    const P0Data& d = p0_data();
    const ModeScriptContext* c0 = mscr_context(0);
    if (mscr_bit(c0, kFlagMapShown)) return;
    KeyRow& row = g_last_keys;
    const char** first = row.first;
    int32_t n = 0;
    if (c0->state == 3 || c0->state == 7) first[n++] = d.play_keys[0];
    else if (c0->state == 9 && c0->choice_cursor >= 0 && c0->choice_cursor < c0->choice_count) first[n++] = d.play_keys[1];
    first[n++] = d.play_keys[2];
    if (menus_allowed()) first[n++] = d.play_keys[3];
    first[n++] = d.play_keys[4];
    row.n = n;
    static const int32_t kInputs[4] = {0, 1, 6, 7};
    int32_t m = 0;
    for (int32_t k = 0; k < 4; k++) {
        const uint8_t id = action_of(kInputs[k]);
        if (!action_available(id) || !d.play_input_labels[k] || !d.action_names[id]) continue;
        snprintf(row.texts[m], sizeof row.texts[m], "%s%s", d.play_input_labels[k], d.action_names[id]);
        m++;
    }
    row.m = m;
    g_keys_page = mscr_page_number();
    draw_key_row(row, d.colour_default);
}

// A page whose last stop was passed stands on with its keys grey (they act no more): while the
// script waits out a pause under it, while the screen fades out from under it (a leave, a skip),
// and while it is held through the fade that follows its end.
void draw_held_keys() {
    const ModeScriptContext* c0 = mscr_context(0);
    if (g_last_keys.n <= 0 || (mscr_bit(c0, kFlagMapShown) && !mode_map_page_fading)) return;
    const bool fading = P().state == 1 || P().state == 4 || (P().state == 6 && P().sub_state <= 1);
    const bool standing = g_keys_page == mscr_page_number() && (c0->state == 2 || fading);
    const bool held = mscr_page_held() && g_keys_page == mscr_page_held_number();
    // Under the story's question the row stays faint (a sixth of its alpha), as keys that do not act.
    int32_t box[4];
    // (And from the frame the script comes to its question, state 33, before its box first shows,
    // the page's last keys whether or not its page has ended.)
    const bool asked = (g_keys_page == mscr_page_number() && mode_popup_box(box)) || c0->state == 33;
    if (standing || held) {
        // Held with a page fading out with its window, they go with it.
        const int32_t* g = p0_data().colour_name_grey;
        const int32_t a = standing ? 128 : mscr_page_held_alpha();
        const int32_t grey[4] = {g[0], g[1], g[2], g[3] * a / 128};
        draw_key_row(g_last_keys, grey);
    } else if (asked && mode_frame_records[0].open == 1 && mode_frame_records[0].colour[3] > 0) {
        // (The keys are the page's: gone with its window, they do not come back under the question.)
        const int32_t* c = p0_data().colour_default;
        const int32_t faint[4] = {c[0], c[1], c[2], c[3] / 6};
        draw_key_row(g_last_keys, faint);
    }
}

// The texts of the key row queued this frame (from, to; from -1 when none): taken back when the
// scripts' step then leaves the screen, whose keys would no longer act.
int32_t g_keys_from = -1, g_keys_to;

void play(const int32_t* buttons) {
    if (!mscr_context_waiting(0) && !mscr_skip_requested(0)) {
        const int32_t n = mode_play_poll_input();
        if (n >= 0) {
            mode_play_do_action(n);
            mscr_clear_buttons(0);
            return;
        }
        // The palette stands while the stick is pushed; the row names the keys otherwise, while
        // the story runs (its end leaves the screen: no row for that one frame).
        const int32_t x = gutil_pad_stick_x(), y = gutil_pad_stick_y();
        if (x > -64 && x < 64 && y > -64 && y < 64 && !mscr_context_idle(0)) {
            g_keys_from = scr_text_queue.count;
            draw_keys();
            g_keys_to = scr_text_queue.count;
        }
        if (gutil_pad_button_state_rep(4, 0) && menus_allowed()) {
            leave_for(1120);
            mode_sysmenu_set_return_mode(201);
            mscr_clear_buttons(0);
            return;
        }
    }
    if (mscr_context_idle(0)) {
        plt_log("p0: the story's entry has ended (%d messages in the text log)", (int)mscr_log_count());
        leave_for(-1);
        mscr_page_hold();   // a last page just ended stands through the leave's fade
    } else {
        mscr_set_buttons(0, buttons);
    }
}

// Sub-state 0 starts the fade to black, sub-state 1 counts its 30 frames; true once it is black.
bool faded_out() {
    if (P().sub_state == 0) {
        P().timer = 0;
        scr_fade_colour_b(0, 0, 0, 128, 30);
        mscr_page_hold();
        P().sub_state = 1;
        return false;
    }
    if (P().timer <= 29) {
        P().timer++;
        return false;
    }
    return true;
}

void leaving() {
    if (!faded_out()) return;
    to_state(2);
    take_next_mode();
    gutil_snd_group_set_byte(1, 1);
    gutil_snd_group_activate(0);
    scr_effects_activate();
    gutil_nop_c();
    scr_shake_stop();
}

void coming_back() {
    switch (P().sub_state) {
    case 0:
        app_set_word_a(1);
        P().timer = 0;
        scr_fade_colour_b(0, 0, 0, 0, 30);
        scr_effects_deactivate();
        if (gutil_snd_active_group() != 1) {
            gutil_snd_group_activate(1);
            P().sub_state = 1;
        } else {
            P().sub_state = 2;
        }
        break;
    case 1:
        gutil_snd_group_activate(1);
        gutil_snd_group_set_byte(1, 0);
        P().sub_state = 2;
        break;
    default:
        if (P().timer < 30) P().timer++;
        else to_state(0);
        break;
    }
}

void window_hidden() {
    const P0Data& d = p0_data();
    switch (P().sub_state) {
    case 0:
        mode_sprite_get_params(133, P().saved_window);
        mode_sprite_set_params(133, d.params_default, 15);
        P().timer = 0;
        P().sub_state = 1;
        break;
    case 1:
        if (P().timer < 15) P().timer++;
        else P().sub_state = 2;
        break;
    case 2: {
        mode_draw_frame(2, 416, 248, 25000, -1, d.colour_default);
        mode_text_draw(440, 249, 28000, d.hidden_text, 0, -1, d.colour_default, 0);
        const int32_t n = mode_play_poll_input();
        if ((n >= 0 && action_of(n) == 8) || gutil_pad_button_state_rep(6, 0) || gutil_pad_button_state_rep(11, 0)) {
            P().sub_state = 3;
            P().timer = 0;
            mode_sprite_set_params(133, P().saved_window, 15);
        }
        break;
    }
    default:
        if (P().timer < 15) P().timer++;
        else P().state = 0;
        break;
    }
}

void leaving_for_map() {
    if (!faded_out()) return;
    to_state(5);
    if (mode_is_skipping()) return;
    take_next_mode();
    mode_script_ctx0_set_map_bit(1);
    gutil_snd_group_activate(0);
    scr_effects_activate();
    gutil_nop_c();
    scr_shake_stop();
    gutil_snd_bgm_play(0, 6, 128, 0, -1);
}

void back_from_map() {
    mode_script_ctx0_set_map_bit(0);
    gutil_snd_group_activate(1);
    P().state = 2;
    P().sub_state = P().sub_step = P().sub_step_b = 0;
}

// The skip indicator and a step of the scripts; true when context 0 ended and the screen leaves.
bool run_ahead() {
    mode_draw_breathing_bar(288, 240, 29100, 100);
    mscr_step_all();
    if (!mscr_context_idle(0)) return false;
    leave_for(-1);
    P().sub_state = 0;
    return true;
}

void skipping() {
    switch (P().sub_state) {
    case 0:
        P().pending_mode = -1;
        P().timer = 0;
        scr_fade_colour_b(0, 0, 0, 128, 30);
        mscr_page_hold();   // the page the skip passed stands through the fade
        gutil_snd_group_set_byte(1, 1);
        P().sub_state = 1;
        break;
    case 1:
        if (P().timer <= 29) {
            P().timer++;
            break;
        }
        mscr_set_skip_flag(1);
        mscr_restore_clear();
        P().sub_state = 2;
        break;
    case 2:
        if (!run_ahead() && !mscr_get_skip_flag()) P().sub_state = 3;
        break;
    case 3: P().sub_state = 4; break;
    case 4:
        if (mscr_restore_replay()) break;
        if (P().pending_mode >= 0) {
            mode_word = P().pending_mode;
            P().state = 0;
            break;
        }
        gutil_snd_group_set_byte(1, 0);
        if (mscr_context0_in_state26()) to_state(0);
        if (scr_fade_b_busy()) {
            to_state(0);
        } else {
            scr_fade_colour_b(0, 0, 0, 0, 30);
            P().timer = 0;
            P().sub_state++;
        }
        break;
    default:
        if (P().timer < 30) P().timer++;
        else to_state(0);
        break;
    }
}

void fast_run() {
    switch (P().sub_state) {
    case 0:
        scr_fade_colour_b(0, 0, 0, 128, 0);
        mscr_restore_clear();
        mscr_set_skip_flag2(1);
        P().sub_state = 2;
        [[fallthrough]];
    case 2:
        if (!run_ahead() && !mscr_any_busy()) {
            mscr_set_skip_flag2(0);
            P().sub_state = 3;
        }
        break;
    case 1: P().sub_state = 2; break;
    case 3: P().sub_state = 4; break;
    default:
        if (mscr_restore_replay()) break;
        to_state(0);
        mode_play_set_fade_in(1);
        break;
    }
}

}  // namespace

int32_t mode_menu_word_exchange(int32_t value) {
    const int32_t old = g_menu_word;
    g_menu_word = value;
    return old;
}

void mode_play_enter() {
    mscr_set_flag8(0, 0);
    // The story's first frame sets its page up under black; it fades in from the next, the page
    // standing still.
    scr_fade_colour_b(0, 0, 0, 128, 0);
    mode_play_set_fade_in(1);
    P().fade_in_delay = 1;
    mode_menu_word_exchange(0);
    gutil_snd_group_activate(1);
    app_set_word_a(1);
    mode_word = 201;
}

void mode_windows_reset_flags() {
    scr_windows_reset();
    const int32_t latch = P().palette_latch;
    P() = {};
    P().palette_latch = latch;
    const uint32_t word = flags_word() & ~0x7Du;
    app_set_var(kFlagsWordVar, (int32_t)(word | 0x0C));
}

void mode_windows_reset_open(uint32_t entry) {
    P().script_entry = (int32_t)entry;
    P().script_pos = 0;
    scr_windows_reset();
    mscr_start(0, entry, 0);
}

void mode_set_word_d(int32_t mode) { P().default_next_mode = mode; }
void mode_set_short_a() { to_state(2); }

int32_t mode_play_set_skip_state(int32_t on) {
    P().state = on ? 6 : 0;
    P().sub_state = 0;
    return on;
}

void mode_play_set_fade_in(uint8_t on) {
    P().fade_in_pending = on;
    if (on) P().fade_in_delay = P().fade_in_delay_b = 0;
}

void mode_play_set_pending_mode(int32_t mode) { P().pending_mode = mode; }

int32_t mode_play_poll_input() {
    const int32_t x = gutil_pad_stick_x(), y = gutil_pad_stick_y();
    const int32_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    if (gutil_pad_button_state_rep(8, 0)) return 0;
    if (gutil_pad_button_state_rep(11, 0)) return 1;
    if (gutil_pad_button_state_rep(2, 0)) return 6;
    if (gutil_pad_button_state_rep(3, 0)) return 7;
    if (ax < 64 && ay < 64) {
        P().palette_latch = 0;
        return -1;
    }
    if (P().palette_latch) return -1;
    const int32_t d = ax > ay ? (x >= 0 ? 1 : 3) : (y >= 0 ? 2 : 0);
    const P0Data& data = p0_data();
    mode_draw_atlas_panel(0, 0, 29000, 480, 272, data.palette_colours, 2);
    for (int32_t e = 0; e < 4; e++) {
        const uint8_t id = action_of(2 + e);
        const char* name = id < 11 ? data.action_names[id] : nullptr;
        if (name)
            mode_text_draw_ex(200 + data.palette_offsets[e][0], 124 + data.palette_offsets[e][1], 38000, name,
                              e == d ? 4 : 0, 0, data.colour_default, 2, 1, 0);
    }
    mode_draw_frame(15, 160, 124, 38000, 0, data.colour_default);
    if (gutil_pad_button_state_rep(5, 0)) {
        P().palette_latch = 1;
        return d + 2;
    }
    return -1;
}

bool mode_play_do_action(int32_t input) {
    if (input < 0 || input > 7) return false;
    const uint8_t id = action_of(input);
    if (id > 10) return false;
    const uint8_t kind = p0_data().action_kinds[id];
    if (!allowed(kind)) return false;
    switch (kind) {
    case kP0ActSave:
    case kP0ActLoad:
    case kP0ActDelete: {
        leave_for(10);
        mode_set_word_a(201);
        if (kind == kP0ActSave) mode_save_prepare_save(201);
        else if (kind == kP0ActLoad) mode_set_word_c();
        else mode_save_prepare_delete();
        return true;
    }
    case kP0ActCollection:
        leave_for(500);
        mode_set_word_e(201);
        return true;
    case kP0ActMap:
        P().state = 4;
        P().next_mode = 700;
        mode_map_set_return_mode(201);
        mode_map_set_use_fade(1);
        mode_map_set_open_kind(0);
        return true;
    case kP0ActSkipRequest: mscr_request_skip(); return true;
    case kP0ActPauseRequest: mscr_request_pause(); return true;
    case kP0ActLog: mscr_open_log_view(); return true;
    case kP0ActHide: P().state = 3; return true;
    case kP0ActFastRun: P().state = 8; return true;
    case kP0ActSkip:
        if (mscr_can_skip(0)) {
            mscr_set_skip_flag(1);
            mode_play_set_skip_state(1);
            scr_fade_reset();
        }
        return true;
    default: return false;
    }
}

void mode_play_update() {
    if (P().fade_in_pending && P().fade_in_delay > 0) {
        P().fade_in_delay--;   // this frame runs as any other
    } else if (P().fade_in_pending) {
        P().fade_in_pending = 0;
        scr_fade_colour_b(0, 0, 0, 0, 30);
        // The page stands still while the screen fades in (as after a skip), and types on once
        // it stands.
        P().state = 6, P().sub_state = 5, P().timer = 0;
        return;
    }
    scr_fade_set_mode(1);
    // The stick is the action palette's here (mode_play_poll_input): the story's buttons are their own bits.
    int32_t buttons[16] = {};
    if (flags_word() & 0x04)
        for (int32_t n = 0; n < 16; n++) buttons[n] = gutil_pad_button_state_rep_own(n, 0);
    g_keys_from = -1;
    switch (P().state) {
    case 0: play(buttons); break;
    case 1: leaving(); break;
    case 2: coming_back(); break;
    case 3: window_hidden(); break;
    case 4: leaving_for_map(); break;
    case 5: back_from_map(); break;
    case 6: skipping(); break;
    case 8: fast_run(); break;
    default: break;
    }
    if (g_keys_from < 0) draw_held_keys();
    switch (P().state) {
    case 3: break;
    case 2:   // the page stands still while the screen fades in, and types on once it stands
    case 6:
    case 8: mscr_draw_context0(); break;
    default:
        mscr_step_all();
        if (P().state == 0 && mscr_context_idle(0)) mscr_page_hold();   // its last page stands to the leave
        mscr_draw_context0();
        break;
    }
    if (g_keys_from >= 0 && mode_word != 201 && g_keys_to <= scr_text_queue.count) {
        TextDrawCommand* q = scr_text_queue.commands;
        memmove(q + g_keys_from, q + g_keys_to, (size_t)(scr_text_queue.count - g_keys_to) * sizeof *q);
        scr_text_queue.count -= g_keys_to - g_keys_from;
    }
    // A script that leaves for the map without a fade: the map's first frame is this one.
    if (mode_word == 700 && !mode_map_state.use_fade) mode_map_open_now();
}

// The options screen's record, entry, per-frame step and input rules: the main list with its
// quit notice, the display-offset dialog and the button-value dialog, each opening with a fade in
// and closing with a fade out; a cancelled main list puts back the values of the entry.
#include "game/engine_b/options.h"

#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

// Runs the options screen as a small state machine over one shared record, engb_options. The entry
// snapshots the current settings, and the per-frame update picks a step by state and sub-state,
// then draws whichever state that step left current. A picture is requested, waited for and faded
// in before input is read, and an input step hands over to a closing step that fades out before it
// acts. Edits go straight into the live settings, so cancelling means writing a snapshot back. The
// target field, set before the main list closes, decides whether a dialog, the list again or
// another screen follows.
BOptionsScreen engb_options;

namespace {

BOptionsScreen& O = engb_options;

constexpr int32_t kFade = 30;

// True for any nonzero button state, while pressed() accepts state 2 alone.
bool active(int32_t b) { return gutil_pad_button_state(b) != 0; }
bool pressed(int32_t b) { return gutil_pad_button_state(b) == 2; }

uint32_t& flags() { return engb_settings->options; }
uint8_t* buttons() { return engb_settings->keys; }

// The first argument is a mask, not a bit index: 2 means bit 1.
void set_bit(uint32_t bit, bool on) { flags() = on ? flags() | bit : flags() & ~bit; }
int32_t level() { return engb_option_level(flags()); }
// v must be 0..3, since it is not masked and a larger value would spill into the bits above the
// field. Level 2 is stored as 2 << 2 = 8.
void set_level(int32_t v) { flags() = (flags() & ~kEngbOptionLevelMask) | (uint32_t)v << kEngbOptionLevelShift; }

// Clearing both counters makes the new state begin at step 0 of its opening.
void to(uint8_t state) {
    O.state = state;
    O.sub_state = O.step = 0;
}

// Step 2 of an opening: the fade's frames, then the input sub-state.
void fade_in_wait() {
    // Whoever sets step 2 must zero the timer first. Thirty calls then count it up to 30 and the
    // next one moves on to input.
    if (O.timer >= kFade) {
        O.sub_state++;
        O.step = 0;
    } else {
        O.timer++;
    }
}

// Step 1 of a closing: the fade out starts; true on the frame it has run its length.
bool fade_out_done() {
    if (O.step == 1) {
        bscr_set_draw_colour(0, 0, 0, 255, kFade);
        O.step = 2;
        O.timer = 0;
        return false;
    }
    // A closing has to be entered with step 1; at step 0 this would return false on every frame
    // and the closing would never end.
    if (O.step != 2) return false;
    if (O.timer < kFade) {
        O.timer++;
        return false;
    }
    return true;
}

// Call from the input sub-state: the increment turns 1 into 2, the closing, and step 1 starts its
// fade out.
void close_with(uint8_t cancelled) {
    O.cancelled = cancelled;
    O.sub_state++;
    O.step = 1;
}

// A dialog's opening once its picture is in: the offset is taken off while the dialog shows, and
// the fade in starts.
void dialog_begin() {
    // The pair must be read before zeros are applied, or the offset in effect would be lost.
    engb_part_read_setting_pair(&O.dlg_offset_x, &O.dlg_offset_y);
    engb_part_apply_setting_pair(0, 0);
    O.edit_offset_x = O.dlg_offset_x, O.edit_offset_y = O.dlg_offset_y;
    engb_part_widget_set_colour(5, engb_options_data().widget_open, 0);
    bscr_set_draw_colour(0, 0, 0, 0, kFade);
    O.timer = 0;
    O.step = 2;
}

// The steps of a dialog's opening; true on the frame its picture is in and it begins.
bool dialog_open(int32_t image) {
    if (O.step == 0) {
        engb_part_widget_set_image(5, image);
        O.step = 1;
    } else if (O.step == 1) {
        return engb_part_widget_is_free(5) != 0;
    } else {
        fade_in_wait();
    }
    return false;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads the setting and writes it back clamped to 0..10 on each call, even with no key active. At
// 10, stepping up gives 11, which is clamped to 10, yet the sound still plays. A null store skips
// the second write.
void left_right_volume(int32_t (*get)(), void (*set)(int32_t), void (*store)(int32_t)) {
    int32_t v = get();
    if (active(15)) v--;
    if (active(13)) v++;
    v = clamp(v, 0, 10);
    set(v);
    if (store) store(v);
    if (active(15) || active(13)) gutil_se_play_01(0);
}

// Writes back what the entry recorded, so it also undoes an offset confirmed in the dialog since
// then. The eight button values are not part of this snapshot; their dialog keeps its own copy.
void restore_entry_values() {
    engb_part_apply_setting_pair(O.saved_offset_x, O.saved_offset_y);
    set_bit(2, O.saved_flag1);
    gutil_snd_set_bgm_setting(O.saved_music);
    gutil_snd_set_se_setting(O.saved_effects);
    gutil_snd_store_se_setting(O.saved_effects);
    set_bit(1, O.saved_flag0);
    set_bit(kEngbOptionToggle, O.saved_toggle);
    set_level(O.saved_level);
}

}  // namespace

// Loaded game data takes precedence; the embedded set serves when the options pointer is null.
const EngbOptionsData& engb_options_data() {
    const EngbOptionsData* d = p1_data().options;
    return d ? *d : engb_options_embedded;
}

void engb_part_options_init() { O = {}; }
void engb_part_options_set_return(int32_t screen) { O.return_screen = screen; }

void engb_part_options_enter() {
    // The cursor is left out on purpose of keeping its row, and the timer because each fade sets
    // it before counting.
    O.state = O.sub_state = O.step = O.music_started = O.cancelled = 0;
    engb_screen = 601;
    engb_part_read_setting_pair(&O.saved_offset_x, &O.saved_offset_y);
    const uint32_t f = flags();
    O.saved_flag1 = (uint8_t)(f >> 1 & 1);
    O.saved_music = (uint8_t)gutil_snd_bgm_setting();
    O.saved_effects = (uint8_t)gutil_snd_se_setting();
    O.saved_flag0 = (uint8_t)(f & 1);
    O.saved_toggle = (uint8_t)(f >> 24 & 1);
    O.saved_level = (uint8_t)level();
    gutil_snd_group_activate(0);
}

void engb_part_options_update() {
    engb_set_word_b(0);
    // Rows are states and columns sub-states. Null entries, including the whole row for state 2,
    // are skipped by the check below, which also bounds both indices.
    static void (*const kSteps[4][4])() = {
        {engb_part_options_open_step, engb_part_options_input_step, engb_part_options_close_step,
         engb_part_options_quit_step},
        {engb_part_offset_open_step, engb_part_offset_input_step, engb_part_offset_close_step, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
        {engb_part_buttons_open_step, engb_part_buttons_input_step, engb_part_buttons_close_step, nullptr},
    };
    if (O.state < 4 && O.sub_state < 4 && kSteps[O.state][O.sub_state]) kSteps[O.state][O.sub_state]();
    // The frame it leaves on draws none of it: its picture is taken down then.
    if (engb_screen != 601) return;
    // The step may just have changed the state, so a dialog that finishes closing already draws
    // the main list on that frame.
    switch (O.state) {
    case 0: engb_part_options_draw(); break;
    case 1: engb_part_offset_draw(); break;
    case 3: engb_part_buttons_draw(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// The main list

void engb_part_options_open_step() {
    if (O.step == 0) {
        engb_part_widget_set_image(5, 9560);
        O.step = 1;
    } else if (O.step == 1) {
        if (!engb_part_widget_is_free(5)) return;
        engb_part_widget_set_colour(5, engb_options_data().widget_open, 0);
        // The list opens again after a dialog, and this flag keeps the music from being restarted
        // then; the entry clears it.
        if (!O.music_started) {
            gutil_snd_bgm_play(0, 1, 128, 0, -1);
            O.music_started = 1;
        }
        bscr_set_draw_colour(0, 0, 0, 0, kFade);
        engb_part_widgets_save();
        engb_part_set_flag_c(0);
        O.timer = 0;
        O.step = 2;
    } else {
        fade_in_wait();
    }
}

void engb_part_options_input_step() {
    // Comparing with the old row after wrapping means up and down together cancel out and make no
    // sound. Up from row 0 gives -1, which becomes 4.
    const int8_t old = O.cursor;
    if (active(12)) O.cursor--;
    if (active(14)) O.cursor++;
    if (O.cursor < 0) O.cursor = 4;
    if (O.cursor > 4) O.cursor = 0;
    if (O.cursor != old) gutil_se_play_10(0);

    // Cancel is tested before the other actions and returns, so no value is edited on the frame
    // that starts the closing.
    if (active(6)) {
        gutil_se_play_04(0);
        O.target = O.return_screen;
        close_with(1);
        return;
    }
    if (pressed(11)) {
        gutil_se_play_01(0);
        O.sub_state = 3;
        O.notice_shown = 0;
        return;
    }
    // Resets both volumes, the toggle and the level only. It stays on the list, and cancel can
    // still undo it.
    if (pressed(4)) {
        gutil_se_play_01(0);
        gutil_snd_set_bgm_setting(10);
        gutil_snd_set_se_setting(10);
        gutil_snd_store_se_setting(10);
        set_bit(kEngbOptionToggle, false);
        set_level(0);
        return;
    }
    const bool sideways = active(15) || active(13);
    switch (O.cursor) {
    case 0: left_right_volume(gutil_snd_bgm_setting, gutil_snd_set_bgm_setting, nullptr); break;
    case 1: left_right_volume(gutil_snd_se_setting, gutil_snd_set_se_setting, gutil_snd_store_se_setting); break;
    case 2:
        if (sideways) {
            gutil_se_play_01(0);
            flags() ^= kEngbOptionToggle;
        }
        break;
    case 3: {
        int32_t v = level();
        if (active(15)) v--;
        if (active(13)) v++;
        set_level(clamp(v, 0, 3));
        if (sideways) gutil_se_play_01(0);
        break;
    }
    case 4:
        if (pressed(5)) {
            // -2 makes the closing step go to state 3, the button values, once the fade out has
            // ended.
            O.target = -2;
            O.sub_state++;
            O.step = 1;
        }
        break;
    default: break;
    }
}

void engb_part_options_close_step() {
    if (!fade_out_done()) return;
    engb_part_widget_set_colour(5, engb_options_data().widget_close, 0);
    // The flag is cleared here because a dialog's confirm passes its current value on to
    // close_with; left at 1, it would turn that confirm into a cancel.
    if (O.cancelled) {
        O.cancelled = 0;
        restore_entry_values();
    }
    if (O.target <= 0) {
        to(O.target == -2 ? 3 : O.target == -1 ? 1 : 0);
        return;
    }
    // Reached only when leaving for another screen; it puts back the widgets saved by the list's
    // opening.
    engb_part_widgets_restore();
    engb_part_set_flag_c(1);
    engb_screen = O.target;
}

// Either button leaves for the save data screen, which comes back here.
void engb_part_options_quit_step() {
    // Stops at kEngbNoticeEase, so the notice stays fully open until a key is pressed.
    if (O.notice_shown < kEngbNoticeEase) O.notice_shown++;
    engb_part_options_quit_draw();
    if (!gutil_pad_pressed(6) && !gutil_pad_pressed(5)) return;
    gutil_snd_bgm_stop(0, false);
    gutil_se_play_01(0);
    O.target = kEngbScreenSave;
    engb_save_screen_set_return_a(600);
    engb_save_mode_write_return();
    // Set directly rather than through close_with, since the notice is sub-state 3 and an
    // increment would give 4, which has no step.
    O.sub_state = 2;
    O.step = 1;
}

// ---------------------------------------------------------------------------------------------
// The display-offset dialog

void engb_part_offset_open_step() {
    if (!dialog_open(9557)) return;
    engb_part_widget_set_size(5, 704, 512, 0);
    dialog_begin();
    // Has to follow dialog_begin, which fills the edit pair. Each offset unit moves the picture by
    // 2 around -32: an offset of 5 puts it at -22, and the limits of -12 and 12 at -56 and -8.
    engb_part_widget_move(5, 2 * O.edit_offset_x - 32, 2 * O.edit_offset_y - 32, 0);
}

void engb_part_offset_input_step() {
    int32_t x = O.edit_offset_x, y = O.edit_offset_y;
    if (active(15)) x--;
    if (active(13)) x++;
    if (active(12)) y--;
    if (active(14)) y++;
    x = clamp(x, -12, 12);
    y = clamp(y, -12, 12);
    // The picture is moved only when the clamped pair differs from the current one, so pushing
    // against a limit does nothing.
    if (x != O.edit_offset_x || y != O.edit_offset_y) engb_part_widget_move(5, 2 * x - 32, 2 * y - 32, 0);
    O.edit_offset_x = x, O.edit_offset_y = y;
    if (pressed(5)) {
        close_with(O.cancelled);
    } else if (active(6)) {
        close_with(1);
    } else if (pressed(4)) {
        O.edit_offset_x = O.edit_offset_y = 0;
        engb_part_widget_move(5, -32, -32, 0);
    }
}

void engb_part_offset_close_step() {
    if (!fade_out_done()) return;
    // Zeros have been in effect since the dialog began, so both outcomes must apply a pair: the
    // one read at opening, or the edited one.
    if (O.cancelled) engb_part_apply_setting_pair(O.dlg_offset_x, O.dlg_offset_y);
    else engb_part_apply_setting_pair(O.edit_offset_x, O.edit_offset_y);
    O.cancelled = 0;
    to(0);
}

// ---------------------------------------------------------------------------------------------
// The button-value dialog

void engb_part_buttons_open_step() {
    if (!dialog_open(9600)) return;
    dialog_begin();
    const EngbOptionsData& d = engb_options_data();
    // A stored value above 10 is replaced by its slot's default in the copy only, so a cancel
    // writes back values within 0..10.
    for (int i = 0; i < 8; i++) O.saved_buttons[i] = buttons()[i] > 10 ? d.button_defaults[i] : buttons()[i];
    O.cancelled = 0;
}

void engb_part_buttons_input_step() {
    const EngbOptionsData& d = engb_options_data();
    for (int i = 0; i < 8; i++)
        if (pressed(d.button_keys[i])) {
            gutil_se_play_01(0);
            // Steps through 0..10 and wraps, 10 going to 0. The break after it limits the change
            // to one slot per frame.
            buttons()[i] = (uint8_t)((buttons()[i] + 1) % 11);
            break;
        }
    if (pressed(5)) {
        gutil_se_play_01(0);
        close_with(O.cancelled);
    } else if (active(6)) {
        gutil_se_play_04(0);
        close_with(1);
    } else if (pressed(4)) {
        gutil_se_play_01(0);
        // The defaults go into the live values while the dialog stays open, so cancel still brings
        // back the copy taken at opening.
        memcpy(buttons(), d.button_defaults, 8);
    }
}

void engb_part_buttons_close_step() {
    if (!fade_out_done()) return;
    if (O.cancelled) memcpy(buttons(), O.saved_buttons, 8);
    O.cancelled = 0;
    to(0);
}

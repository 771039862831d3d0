// The settings screen's pages, their steps and their drawing.
#include "game/program0/settings_screen.h"

#include <cstring>

#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/gutil_data.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

// Runs the settings screen as three pages over one shared state: sound (0), buttons (1) and a
// notice (2). mode_settings_enter records the current sound levels and option, and
// mode_settings_update then steps the page and draws it once per call. Changes take effect at
// once; cancelling sets restore, and the old values come back after the fade out. Page 0 leaves by
// exit_mode: below 1 leads to the button page, anything else becomes the next mode_word.
SettingsScreenState mode_settings_state;

namespace {

SettingsScreenState& S() { return mode_settings_state; }
bool active(int32_t button) { return gutil_pad_button_state_rep(button, 0) != 0; }
const int32_t* text_colour() { return p0_data().colour_default; }

// Without a settings block, reads and writes go to a static stand-by of 256 bytes, so callers need
// no null test and the offsets used here, 183 to 191, stay inside it.
uint8_t* block() {
    static uint8_t none[256];
    return app_settings_block ? (uint8_t*)app_settings_block : none;
}
bool option_bit() { return block()[183] & 1; }
// Bit 0 holds the option and the other seven bits are kept: 0x85 switched off becomes 0x84.
void set_option_bit(bool on) { block()[183] = (uint8_t)((block()[183] & ~1) | (on ? 1 : 0)); }
uint8_t* buttons() { return block() + 184; }

void set_effects(int32_t level) {
    gutil_snd_set_se_setting(level);
    gutil_snd_store_se_setting(level);
}

// Both directions together cancel out, and the result stays within 0 to 10.
int32_t stepped(int32_t level) {
    if (active(15)) level--;
    if (active(13)) level++;
    return level < 0 ? 0 : level > 10 ? 10 : level;
}

void sound_input() {
    const int8_t old = S().cursor;
    if (active(12)) S().cursor--;
    if (active(14)) S().cursor++;
    if (S().cursor < 0) S().cursor = 3;
    if (S().cursor > 3) S().cursor = 0;
    if (S().cursor != old) gutil_se_play_10(0);
    if (active(11)) {
        S().page = 2, S().step = 0, S().sub_step = 0;
        return;
    }
    if (active(6)) {
        gutil_snd_bgm_stop(0, false);
        gutil_se_play_04(0);
        // The return mode goes into exit_mode now, but the old levels are put back in step 2 of
        // sound_page, once the fade has ended.
        S().exit_mode = S().return_mode;
        S().restore = 1;
        S().step = 2, S().sub_step = 0;
        return;
    }
    // The defaults don't end the step, so the cursor's row still handles its own keys in the same
    // frame.
    if (active(4)) {
        gutil_se_play_01(0);
        gutil_snd_set_bgm_setting(10);
        set_effects(10);
        set_option_bit(false);
    }
    const bool sideways = active(15) || active(13);
    switch (S().cursor) {
    case 0: gutil_snd_set_bgm_setting(stepped(gutil_snd_bgm_setting())); break;
    case 1:
        set_effects(stepped(gutil_snd_se_setting()));
        // Played after the level is set, so the player hears the new level. It sounds at the ends
        // of the range too.
        if (sideways) gutil_se_play_01(0);
        break;
    case 2:
        if (sideways) {
            gutil_se_play_01(0);
            set_option_bit(!option_bit());
        }
        break;
    default:
        if (active(5)) {
            gutil_se_play_01(0);
            // A value below 1 makes the fade out lead to the button page instead of leaving the
            // screen.
            S().exit_mode = -1;
            S().step = 2;
        }
        break;
    }
}

void sound_page() {
    switch (S().step) {
    case 0:
        if (S().sub_step == 0) {
            gutil_slot_setup(5, 5560);
            S().sub_step = 1;
        } else if (S().sub_step == 1) {
            if (!gutil_slot_is_ready(5)) break;
            gutil_slot_set_colour(5, gutil_data().colours_shown, 0);
            // Coming back from the button page sets music_kept, so the music isn't started again.
            // The mark is used up here and serves for one return.
            if (S().music_kept == 0) gutil_snd_bgm_play(0, 1, 128, 0, -1);
            S().music_kept = 0;
            scr_fade_colour_b(0, 0, 0, 0, 30);
            S().frames = 0;
            S().sub_step = 2;
        } else if (S().frames <= 29) {
            // Thirty calls pass here, as many as the length given to the fade, before input is
            // read.
            S().frames++;
        } else {
            S().step = 1, S().sub_step = 0;
        }
        break;
    case 1: sound_input(); break;
    case 2:
        if (!mode_fade_wait_step(&S().step, 30, 5)) break;
        if (S().restore == 1) {
            S().restore = 0;
            gutil_snd_set_bgm_setting(S().music_at_entry);
            set_effects(S().effects_at_entry);
            set_option_bit(S().option_at_entry & 1);
        }
        if (S().exit_mode < 1) {
            // The backup serves a cancel on the button page. The remainder brings any stored byte
            // into 0 to 10, so 13 is kept as 2.
            for (int32_t i = 0; i < 8; i++) S().button_backup[i] = (uint8_t)(buttons()[i] % 11);
            S().page = 1, S().step = 0, S().sub_step = 0;
        } else {
            mode_word = S().exit_mode;
        }
        break;
    default: break;
    }
}

void button_page() {
    const P0ScreensData& d = p0_screens();
    switch (S().step) {
    case 0: mode_picture_show_step(&S().step, 30, 5557, 5); break;
    case 1:
        if (gutil_pad_any_button())
            for (int32_t i = 0; i < 8; i++)
                if (gutil_pad_pressed_b(d.settings_buttons[i])) {
                    gutil_se_play_01(0);
                    // A slot's own button moves its value on by one, and 10 goes back to 0.
                    buttons()[i] = (uint8_t)((buttons()[i] + 1) % 11);
                }
        if (active(5)) {
            gutil_se_play_01(0);
            S().step = 2;
        } else if (active(6)) {
            gutil_se_play_04(0);
            // The backup is copied back after the fade out, so the old values don't flash up while
            // the page is still visible.
            S().restore = 1;
            S().step = 2;
        } else if (active(4)) {
            gutil_se_play_01(0);
            memcpy(buttons(), d.settings_defaults, 8);
        }
        break;
    case 2:
        if (!mode_fade_out_step(&S().step, 30)) break;
        if (S().restore == 1) {
            S().restore = 0;
            memcpy(buttons(), S().button_backup, 8);
        }
        S().music_kept = 1;
        S().page = 0, S().step = 0, S().sub_step = 0;
        break;
    default: break;
    }
}

// The veil under the notice: the whole page dimmed (its picture and its rows' marks alike), and
// the page's key row, which names keys the notice takes, hidden under a band that darkens from
// 16 units above it.
void notice_veil() {
    static const int32_t kVeil[4] = {0, 0, 0, 88};
    mode_draw_scaled_rect(0, 0, 28900, 480, 272, kVeil);
    for (int32_t k = 0; k < 8; k++) {
        const int32_t step[4] = {0, 0, 0, 16 * (k + 1)};
        // The first seven strips are 2 units high; the last starts at 234 and is 38 high, which
        // reaches the bottom at 272. The fourth component rises from 16 to 128.
        mode_draw_scaled_rect(0, 220 + 2 * k, 28900, 480, k < 7 ? 2 : 52 - 2 * k, step);
    }
}

void notice_page() {
    const P0ScreensData& d = p0_screens();
    const ScaledTraceBox in_box("notice", 90.0f, 110.0f, 310.0f, 70.0f);
    mode_draw_rect(0, 90, 110, 29000, 310, 70, d.colour_notice, 0);
    mode_text_draw(100, 113, 29000, d.settings_notice[0], 0, 0, d.colour_notice, 0);
    mode_text_draw(100, 135, 29000, d.settings_notice[1], 0, 0, d.colour_notice, 0);
    mode_draw_frame(0, 375, 155, 29000, 0, d.colour_notice);
    if (gutil_pad_pressed(6) || gutil_pad_pressed(5)) {
        gutil_snd_bgm_stop(0, false);
        gutil_se_play_01(0);
        // The notice has no fade of its own: it hands over to step 2 of page 0, and the value 10
        // also tells draw to keep the veil.
        S().exit_mode = 10;
        mode_save_prepare_settings();
        mode_set_word_b(600);
        S().page = 0, S().step = 2;
    }
}

void gauge(int32_t x, int32_t y, int32_t level) {
    // Nine levels give 153 units, while level 10 gives 169 rather than 170.
    const int32_t w = level == 10 ? 169 : 17 * level;
    mode_sprite_draw(&mode_ui_atlas_a, gutil_data().colours_shown, x + 140, y + 5, 28000, w, 16, 0, 208, 168, 224, 0,
                     2, 1);
}

void draw() {
    const P0ScreensData& d = p0_screens();
    // The notice's veil stays through the fade out that follows it.
    if (S().page == 2 || (S().page == 0 && S().step >= 2 && S().exit_mode == 10)) notice_veil();
    if (S().page == 1) {
        for (int32_t i = 0; i < 8; i++) {
            const uint8_t v = buttons()[i];
            // A stored byte above 10 has no text, so its slot stays blank until a press wraps it:
            // 13 becomes 14 % 11, which is 3.
            if (v <= 10)
                mode_text_draw(240 + d.settings_values[i][0], 136 + d.settings_values[i][1], 28000,
                               d.settings_value_texts[v], 0, -3, text_colour(), 0);
        }
        return;
    }
    const int32_t(*rows)[2] = d.settings_rows;
    // Row 3 has no value to show and gets just the cursor's bar.
    for (int32_t r = 0; r < 4; r++) {
        const int32_t x = rows[r][0], y = rows[r][1];
        // The row's word stands in the background picture, its letters on the middle of the
        // pointer and the gauge (y + 12).
        if (S().cursor == r) mode_draw_atlas_bar(x, y, 28000, 100, text_colour());
        if (r == 0) gauge(x, y, gutil_snd_bgm_setting());
        if (r == 1) gauge(x, y, gutil_snd_se_setting());
        if (r == 2) {
            const int32_t* colour = S().cursor == 2 ? d.colour_highlight : text_colour();
            // The option's state shows as a mark around one of two places in the row, at x + 40
            // when on and x + 172 when off.
            if (option_bit()) mode_draw_atlas_caps(x + 40, y + 32, 28001, 112, 16, colour);
            else mode_draw_atlas_caps(x + 172, y + 32, 28001, 128, 16, colour);
        }
    }
}

}  // namespace

// music_kept survives because sound_page still has to read it. The return mode is cleared, so it
// has to be set after this call.
void mode_settings_reset() {
    const int32_t kept = S().music_kept;
    memset(&S(), 0, sizeof S());
    S().music_kept = kept;
}

void mode_settings_set_return_mode(int32_t mode) { S().return_mode = mode; }
void mode_set_word_g(int32_t mode) { mode_settings_set_return_mode(mode); }

void mode_settings_enter() {
    S().page = S().step = S().sub_step = 0;
    S().restore = 0;
    mode_word = 601;
    // Taken on entry and not on returning from the button page, so a cancel on page 0 also undoes
    // sound changes made before that visit. Button values confirmed there stay.
    S().music_at_entry = (uint8_t)gutil_snd_bgm_setting();
    S().effects_at_entry = (uint8_t)gutil_snd_se_setting();
    S().option_at_entry = option_bit();
    gutil_snd_group_activate(0);
}

void mode_settings_update() {
    scr_fade_set_mode(0);
    switch (S().page) {
    case 0: sound_page(); break;
    case 1: button_page(); break;
    case 2: notice_page(); break;
    default: break;
    }
    // Drawn after the step, so the frame already shows this call's input and any change of page.
    draw();
}

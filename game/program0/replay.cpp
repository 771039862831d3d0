// The scene replay screen: the entry flags, the list's cursor and paging, its phases, and its
// drawing, laid out in pixels of the 1920 x 1080 display and converted by the screen scale.
#include "game/program0/replay.h"

#include <cmath>
#include <cstdint>

#include "game/app/sprite_draw.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/gutil_data.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

// Runs a four-phase screen on one shared state: entering resets the phase and refreshes the entry
// flags, and an update call advances the phases by one step and then draws. The draw stores the
// row and scroll it showed, and the next cursor move compares against them to decide on the sound
// and the bar. The selected entry is cursor row plus scroll, and it is still needed at the end of
// the leaving phase, so both must stay put until then.
SceneReplayState mode_replay_state;

namespace {

SceneReplayState& R() { return mode_replay_state; }
const int32_t* shown() { return gutil_data().colours_shown; }

// trunc(v / scale) in f32: NaN gives 0, values past the i32 range saturate.
int32_t conv(float v, float scale) { return gutil_trunc_int(v / scale); }
// Layout pixels to screen units: at a scale of 1.5, 1920 becomes 1280.
int32_t cx(float v) { return conv(v, screen_scale_x); }
int32_t cy(float v) { return conv(v, screen_scale_y); }

// The loaded block is not freed here; it goes on to the texture call with its size.
void load_picture(RefHandle* h, const char* name) {
    uint32_t size = 0;
    void* block = boot_load_file(name, &size);
    mode_texture_load(h, name, block, size);
}

void move_cursor() {
    const int8_t old_row = R().prev_row, old_scroll = R().prev_scroll;
    int32_t row = R().cursor_row, scroll = R().scroll;
    // Buttons 5 and 6 win over the directions: the update acts on them right after this call, so
    // the cursor must not move in the same frame.
    if (gutil_pad_button_state(6) || gutil_pad_button_state(5)) {
    } else if (gutil_pad_button_state_rep(12, 0)) {
        row--;
    } else if (gutil_pad_button_state_rep(14, 0)) {
        row++;
    } else if (gutil_pad_button_state_rep(15, 0)) {
        if (scroll != 0) scroll -= 5;
    } else if (gutil_pad_button_state_rep(13, 0)) {
        // A page step may overshoot, and the clamp below settles it: from scroll 12 it goes to 17,
        // then back to 13 with the cursor on row 4, entry 17. At scroll 13 the step does nothing
        // and the row stays.
        if (scroll <= 12) scroll += 5;
    }
    // Leaving the window by a row scrolls the list by one instead. The scroll is clamped after
    // that: down from row 4 at scroll 13 gives scroll 14, then 13 again, so nothing has changed
    // and no sound plays.
    if (row < 0) row = 0, scroll--;
    else if (row >= 5) row = 4, scroll++;
    if (scroll < 0) row = 0, scroll = 0;
    else if (scroll >= 14) row = 4, scroll = 13;
    R().cursor_row = (int8_t)row;
    R().scroll = (int8_t)scroll;
    if (row != old_row || scroll != old_scroll) {
        gutil_se_play_10(0);
        // Integer share of an 80-step track: scroll 5 gives 400 / 13 = 30, and scroll 13 gives 80,
        // which fits the int8_t.
        R().bar_position = (int8_t)(scroll * 80 / 13);
    }
}

// There is no range check: e must be 0 to 17.
bool unlocked(int32_t e) { return R().entry_flags[e] & 1; }

}  // namespace

// Rebuilds the flags and the count from scratch and returns 1 when at least one entry is unlocked.
// The old flags are copied out before the clearing, since an entry counts as new only if its bit 0
// was not set before; a second call with nothing changed therefore drops new_unlock back to 0.
int32_t mode_refresh_entry_flags() {
    uint8_t kept[18];
    for (int32_t e = 0; e < 18; e++) kept[e] = R().entry_flags[e];
    for (uint8_t& f : R().entry_flags) f = 0;
    R().unlocked_count = 0;
    R().new_unlock = 0;
    int32_t result = 0;
    const P0ScreensData& d = p0_screens();
    for (int32_t e = 0; e < 18; e++) {
        const P0ReplayEntry& r = d.replay_entries[e];
        if (!app_test_flag(r.unlock_flag)) continue;
        R().entry_flags[e] = 1;
        // Locked entries were skipped above, so bit 1 is not set here without bit 0: the values
        // are 0, 1 or 3.
        if (app_test_pair_flag(r.scene, 0)) R().entry_flags[e] |= 2;
        result = 1;
        R().unlocked_count++;
        if (!(kept[e] & 1)) R().new_unlock = 1;
    }
    return result;
}

// Reading does not clear the flag; it holds until the next refresh.
uint8_t mode_entry_flags_changed() { return R().new_unlock; }

void mode_replay_enter() {
    R().phase = R().step = 0;
    // -1 matches no valid row or scroll. The cursor and scroll themselves are not reset, so the
    // list comes back where it was left.
    R().prev_row = R().prev_scroll = -1;
    R().exit_flag = 0;
    mode_refresh_entry_flags();
    mode_word = 1201;
    mode_skip_flag = 1;
}

void mode_replay_update() {
    switch (R().phase) {
    case 0:
        if (R().step == 0) {
            mode_replay_release_pictures();
            load_picture(&mode_replay_picture_a, p0_screens().replay_files[0]);
            load_picture(&mode_replay_picture_b, p0_screens().replay_files[1]);
            R().step = 1;
        } else {
            R().phase = 1;
            R().step = 0;
        }
        break;
    case 1:
        if (R().step == 0) {
            // The call that starts the fade counts no frame; thirty more raise the counter to 30,
            // and the one after moves on.
            scr_fade_colour_b(0, 0, 0, 0, 30);
            R().frames = 0;
            R().step = 1;
        } else if (R().frames >= 30) {
            R().phase = 2;
            R().step = 0;
        } else {
            R().frames++;
        }
        break;
    case 2:
        move_cursor();
        if (gutil_pad_button_state(6)) {
            R().phase = 3;
            R().exit_flag = 1;
            gutil_se_play_04(0);
        } else if (gutil_pad_button_state(5)) {
            if (unlocked(R().cursor_row + R().scroll)) {
                gutil_se_play_02(0);
                R().phase = 3;
                R().exit_flag = 0;
            } else {
                gutil_se_play_05(0);
            }
        }
        break;
    case 3:
        if (R().step == 0) {
            scr_fade_colour_b(0, 0, 0, 128, 30);
            R().frames = 0;
            R().step = 1;
        } else if (R().step == 1) {
            if (R().frames >= 30) {
                // The pictures are released once the fade's count is over, and the mode changes on
                // the next call.
                mode_replay_release_pictures();
                R().step = 2;
            } else {
                R().frames++;
            }
        } else if (R().step == 2) {
            if (R().exit_flag) {
                mode_word = 800;
                mode_skip_flag = 0;
            } else {
                // The cursor does not move in this phase, so the sum still names the entry
                // accepted in phase 2: row 2 at scroll 6 is entry 8.
                const P0ReplayEntry& e = p0_screens().replay_entries[R().cursor_row + R().scroll];
                scr_reset_all();
                mode_select_entry_ptr(1);
                mode_windows_reset_flags();
                mode_set_word_d(1200);
                mode_windows_reset_open((uint32_t)e.scene);
                mode_word = 200;
                mode_skip_flag = 1;
            }
        }
        break;
    default: break;
    }
    mode_replay_draw();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void mode_replay_draw_cell(int32_t k, int32_t x, int32_t y, int32_t z) {
    // The four values are left, top, right and bottom in the picture; the cell keeps its own size
    // and the caller gives just the position.
    const int32_t* c = p0_screens().replay_cells[k];
    mode_sprite_draw(&mode_replay_picture_b, shown(), cx(x), cy(y), z, cx(c[2] - c[0]), cy(c[3] - c[1]), cx(c[0]),
                     cy(c[1]), cx(c[2]), cy(c[3]), 0, 0, 1);
}

void mode_replay_draw_panel(int32_t k, int32_t x, int32_t y, int32_t z) {
    // Three strips side by side, 96, 1248 and 96 wide, make 1440, so a panel at 200 ends at 1640.
    // The middle one stretches a 32-wide strip of the picture.
    const int32_t* c = p0_screens().replay_panel_cells[k];
    const int32_t h = cy(c[3] - c[1]), top = cy(c[1]), bottom = cy(c[3]);
    const RefHandle* t = &mode_replay_picture_b;
    mode_sprite_draw(t, shown(), cx(x), cy(y), z, cx(96), h, cx(c[0]), top, cx(c[0] + 96), bottom, 0, 0, 1);
    mode_sprite_draw(t, shown(), cx(x + 96), cy(y), z, cx(1248), h, cx(c[0] + 96), top, cx(c[0] + 128), bottom, 0, 0, 1);
    mode_sprite_draw(t, shown(), cx(x + 1344), cy(y), z, cx(96), h, cx(c[0] + 128), top, cx(c[0] + 240), bottom, 0, 0,
                     1);
}

namespace {

void draw_text(int32_t x, int32_t y, const char* text) {
    const uint32_t colour = p0_screens().replay_colour;
    mode_text_draw_font(cx(x), cy(y), 28000, text, 0, 0, 0, &colour, 0);
}

}  // namespace

void mode_replay_draw() {
    // With either picture missing, the previous row and scroll are not recorded either.
    if (!ncls_ptr_get(&mode_replay_picture_a) || !ncls_ptr_get(&mode_replay_picture_b)) return;
    R().prev_row = R().cursor_row;
    R().prev_scroll = R().scroll;
    const P0ScreensData& d = p0_screens();
    const int32_t W = cx(1920), H = cy(1080);
    mode_sprite_draw(&mode_replay_picture_a, shown(), 0, 0, 20000, W, H, 0, 0, W, H, 0, 0, 0);
    for (int32_t i = 0; i < 5; i++) {
        const int32_t e = R().scroll + i;
        // Guards the tables of 18; within move_cursor's limits the highest entry is 13 + 4 = 17.
        if (e > 17) break;
        mode_replay_draw_panel(i == R().cursor_row ? 0 : 1, 200, 190 + 130 * i, 25000);
        if (unlocked(e)) {
            const int8_t cat = d.replay_entries[e].category;
            draw_text(368, 202 + 130 * i, cat >= 0 && cat < 7 ? d.replay_categories[cat] : "");
            draw_text(700, 202 + 130 * i, d.replay_entries[e].title);
            // Marks an unlocked entry not viewed yet, at a depth that puts it over the panel.
            if (!(R().entry_flags[e] & 2)) mode_replay_draw_cell(0, 240, 207 + 130 * i, 25100);
        } else {
            draw_text(368, 202 + 130 * i, d.replay_locked);
        }
    }
    mode_replay_draw_cell(9, 1664, 207, 25000);
    const float k = (float)R().bar_position * 1.59f * screen_scale_y;
    mode_replay_draw_cell(10, 1676, 215 + gutil_trunc_int(k), 25000);
    mode_draw_number(444, 3, 28000, 0, shown(), 75, R().unlocked_count);
    mode_draw_number(476, 3, 28000, 0, shown(), 75, 18);
    mode_replay_draw_cell(5, 1644, 91, 25000);
    mode_replay_draw_cell(3, 480, 837, 25000);
    mode_replay_draw_cell(7, 1644, 843, 25000);
    mode_replay_draw_cell(4, 1344, 837, 25000);
    // The four cells before this are the base; those from here are laid over them while the
    // matching move is possible: a row up, a page back, a row down, a page on. The tests mirror
    // move_cursor's limits and must change with them.
    if (R().scroll != 0 || R().cursor_row != 0) mode_replay_draw_cell(6, 1644, 91, 25100);
    if (R().scroll != 0) mode_replay_draw_cell(1, 480, 831, 25100);
    if (!(R().cursor_row == 4 && R().scroll > 12)) mode_replay_draw_cell(8, 1644, 843, 25100);
    if (R().scroll <= 12) mode_replay_draw_cell(2, 1344, 831, 25100);
    if (R().phase >= 1 && R().phase <= 3) {
        // The keys along the foot, their ink 2 units clear of the screen's edge: they fade in and
        // out with the list.
        const char* parts[4];
        // Key 2 is left out on a locked entry, so n ends as 3 or 4.
        int32_t n = 0;
        for (int32_t k = 0; k < 4; k++)
            if (k != 2 || unlocked(R().cursor_row + R().scroll)) parts[n++] = d.replay_keys[k];
        mode_text_draw_parts(8, 252, 28000, parts, n, -3, p0_data().colour_default);
    }
}

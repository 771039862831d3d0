// Engine B's music room (screens 650/651): its record and sheet, which tracks the story's progress
// has unlocked (with their award flags), and the opening, leave-confirmation and leaving states.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"

BMusicRoom engb_music_room;

namespace {

BMusicRoom& R() { return engb_music_room; }

void unlock(int32_t track) {
    R().unlocked[track] = 1;
    engb_raise_flag(kMusicAwardFlag + track);
}

void unlock_range(int32_t first, int32_t last) {
    for (int32_t t = first; t <= last; t++) unlock(t);
}

// The tracks a variable's thresholds open: two at 86, one at 96 and one at 100.
void by_variable(int32_t first, int32_t v) {
    if (v >= 86) unlock_range(first, first + 1);
    if (v >= 96) unlock(first + 2);
    if (v >= 100) unlock(first + 3);
}

}  // namespace

void engb_part_music_set_return_mode(int32_t mode) { R().return_mode = mode; }

int32_t engb_part_music_unlock() {
    BMusicRoom& r = R();
    uint8_t before[kMusicTracks];
    for (int32_t i = 0; i < kMusicTracks; i++) before[i] = engb_test_flag(kMusicAwardFlag + i) ? 1 : 0;
    unlock(0);
    // Three chapters: the first flag opens the chapter's first tracks, both flags and its variable
    // the next four, and the chapter's extras entry at 100 % its last.
    for (int32_t k = 0; k < 3; k++) {
        const int32_t base = 7 * k;
        if (!engb_test_flag(2410 + k)) continue;
        if (k == 0) unlock(1);
        else unlock_range(base, base + 1);
        if (engb_test_flag(2401 + k)) by_variable(base + 2, engb_get_var(11 + k));
        if (engb_part_group_percent(2 + k) >= 100) unlock(base + 6);
    }
    if (engb_test_flag(2413)) {
        const int32_t overall = engb_part_pack_flags(engb_system_bank->pair_bits);
        unlock_range(21, 22);
        by_variable(23, engb_get_var(14));
        if (engb_part_group_percent(5) >= 100) unlock(27);
        static const struct {
            int32_t first, last, percent;
        } kOverall[] = {{28, 31, 70}, {32, 34, 75}, {35, 38, 80}, {39, 41, 85}, {42, 43, 90}, {44, 44, 95}, {45, 45, 100}};
        for (const auto& o : kOverall)
            if (overall >= o.percent) unlock_range(o.first, o.last);
    }
    return memcmp(r.unlocked, before, sizeof before) != 0 ? 1 : 0;
}

void engb_part_music_load_sheet(const char* name, void* data, uint32_t size) {
    engb_extras_take_texture(&R().sheet, name, data, size);
}

void engb_part_music_release() {
    engb_texture_let_go(&R().sheet);
    memset(&R(), 0, sizeof R());
}

void engb_part_music_enter() {
    BMusicRoom& r = R();
    r.state = r.sub_state = 0;
    r.position_ms = r.frames_played = r.timer = 0;
    r.current = -1;
    r.play_mode = r.cursor_line = r.page_start = r.play_state = 0;
    memset(r.unlocked, 0, sizeof r.unlocked);
    engb_part_music_unlock();
    r.unlocked_count = 0;
    for (uint8_t u : r.unlocked) r.unlocked_count += u & 1;
    r.fill_toggle = 1;
    memset(r.played, 0, sizeof r.played);
    memcpy(r.playlist, r.unlocked, sizeof r.playlist);
    engb_screen = 651;
    engb_extras_io().group_stop(0);
}

void engb_part_music_update() {
    switch (R().state) {
    case 0: engb_part_music_open_step(); break;
    case 1: engb_part_music_browse_step(); break;
    case 2: engb_part_music_confirm_step(); break;
    case 3: engb_part_music_leave_step(); break;
    default: break;
    }
    engb_part_music_draw();
}

void engb_part_music_open_step() {
    BMusicRoom& r = R();
    switch (r.sub_state) {
    case 0:
        engb_part_widget_set_image(5, engb_extras_data().music_picture);
        r.sub_state = 1;
        break;
    case 1:
        if (!engb_part_widget_is_free(5)) break;
        engb_part_widget_set_colour(5, engb_extras_data().music_open, 0);
        bscr_set_draw_colour(0, 0, 0, 0, 30);
        r.timer = 0;
        r.sub_state = 2;
        break;
    case 2:
        if (++r.timer > 30) r.state = 1, r.sub_state = 0;
        break;
    default:
        break;
    }
}

void engb_part_music_confirm_step() {
    BMusicRoom& r = R();
    switch (r.sub_state) {
    case 0:
        bscr_popup_close();
        r.sub_state = 1;
        break;
    case 1: {
        // The question stands over the list with its frame's left line on the parts' column, so
        // that it hides each part's words whole rather than the ends of some, and over the third
        // to fifth lines (their letters from 110.8 to 168.6), its box with its frame from 110 to
        // 170: its lines run between the lines, through none of their letters.
        const char* question = engb_text_get(150);
        const int32_t x = kMusicPartsX + 4 + bscr_popup_width(question, nullptr) / 2;
        if (bscr_popup_open(x, 140, 29000, question, nullptr)) r.sub_state = 2;
        break;
    }
    case 2:
        if (bscr_popup_state() != 0) r.sub_state = 3;
        break;
    case 3:
        r.state = bscr_popup_result() != 0 ? 3 : 1;
        r.sub_state = 0;
        bscr_popup_close();
        break;
    default:
        break;
    }
}

void engb_part_music_leave_step() {
    BMusicRoom& r = R();
    switch (r.sub_state) {
    case 0:
        bscr_set_draw_colour(0, 0, 0, 255, 30);
        r.timer = 0;
        r.sub_state = 1;
        break;
    case 1:
        if (++r.timer > 60) {
            engb_part_widget_set_colour(5, engb_extras_data().music_close, 0);
            engb_screen = r.return_mode;
        }
        break;
    default:
        break;
    }
}

// The music room: its enter, the unlock table, the intro, quit and leave phases, the player phase
// with its cursor, buttons and automatic advance, and its drawing.
#include "game/program0/music_room.h"

#include <cstdio>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/module_exit.h"
#include "game/foundation/random.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/util/scaled_draw.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/gutil_data.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"

MusicRoomState mode_music_state;

namespace {

MusicRoomState& M() { return mode_music_state; }

// The picture goes at the module's exit.
[[maybe_unused]] const bool g_exit =
    (guest_atexit([](void*) { handle_release(&mode_music_state.picture); }, nullptr, nullptr), true);

int32_t st(int32_t button) { return gutil_pad_button_state_rep(button, 0); }
int32_t sign(int32_t v) { return (v > 0) - (v < 0); }
int16_t music_id(int32_t k) { return p0_screens().music_table[k]; }
int32_t group() { return gutil_snd_active_group(); }

bool playable(int32_t k) { return k >= 0 && k < kMusicTracks && (M().unlocked[k] & 1) && (M().playlist[k] & 1); }

void start(int32_t k, bool prepare) {
    M().current = (int8_t)k;
    M().played[k] = 1;
    if (prepare) gutil_snd_bgm_prepare(group(), music_id(k), 0);
    gutil_snd_bgm_play(group(), music_id(k), 128, 0, 0);
    M().play_frames = 0;
}

void stop() {
    gutil_snd_bgm_stop(group(), false);
    M().current = -1;
    M().player = 0;
}

void move_cursor() {
    const int32_t dr = st(14) - st(12), dp = st(13) - st(15);
    int32_t row = M().cursor_row + sign(dr), page = M().page_start + 7 * sign(dp);
    if (row < 0) {
        row = 6;
        page -= 7;
        if (dr == -1 && page < 0) row = 0;
    } else if (row >= 7) {
        row = 0;
        page += 7;
        if (page >= 22 && dr == 1) row = 6;
    }
    if (page < 0) {
        if (dr == -2) row = 6, page = 21;
        else if (dp == -2) page = 21;
        else {
            page = 0;
            if (dp == -1) row = 0;
        }
    } else if (page >= 22) {
        if (dr == 2) row = 0, page = 0;
        else if (dp == 2) page = 0;
        else {
            page = 21;
            if (dp == 1) row = 6;
        }
    }
    // The last page holds tunes 22-25 only: the cursor never rests on its empty rows. Down past
    // the last tune wraps to the first (a held key stops on the last); any other way in lands on
    // the last tune.
    if (page + row >= kMusicTracks) {
        if (dr == 2 && M().page_start + M().cursor_row == kMusicTracks - 1) row = 0, page = 0;
        else row = kMusicTracks - 1 - page;
    }
    M().cursor_row = (int8_t)row;
    M().page_start = (int8_t)page;
}

bool unlocked(int32_t k) { return k >= 0 && k < kMusicTracks && (M().unlocked[k] & 1); }

// Button 5, 6, 7, 4, the skip pair, 11: the first that acts ends the chain. Returns the skip
// request: -1 none, else its direction.
int32_t buttons() {
    const int32_t skip = (st(3) == 2) - (st(2) == 2);
    const int32_t at = M().page_start + M().cursor_row;
    if (st(5)) {
        if (M().current == at) {
            const int32_t k = M().current;
            if (gutil_snd_bgm_is_playing(group())) {
                gutil_snd_bgm_stop(group(), false);
                M().player = 2;
            } else {
                gutil_snd_bgm_prepare(group(), music_id(k), (int16_t)M().play_time);
                gutil_snd_bgm_play(group(), music_id(k), 128, 0, 0);
                M().player = 1;
            }
        } else if (at < kMusicTracks && unlocked(at)) {
            memset(M().played, 0, sizeof M().played);
            start(at, true);
            M().player = 1;
        }
    } else if (st(6)) {
        if (M().player != 0) {
            stop();
        } else {
            gutil_se_play_04(0);
            M().phase = 2;
            M().step = 0;
        }
    } else if (st(7)) {
        M().play_mode = (int8_t)((M().play_mode + 1) % 4);
    } else if (st(4)) {
        if (at < kMusicTracks && unlocked(at)) M().playlist[at] = (uint8_t)(~M().playlist[at] & 1);
    } else if (skip != 0) {
        return skip == -1 ? 1 : 0;
    } else if (st(11)) {
        if (M().select_all & 1) memcpy(M().playlist, M().unlocked, sizeof M().playlist);
        else memset(M().playlist, 0, sizeof M().playlist);
        M().select_all = (uint8_t)(~M().select_all & 1);
    }
    return -1;
}

// What the player does at a tune's end or on a skip in the direction (0 forwards, else
// backwards), by the play mode: kind 0 nothing (once, at the list's end), 1 another tune, 2 the
// same tune again, 3 a stop; `wraps` when the played marks are cleared first (once and shuffle,
// with no tune left that way), so that the tune after them starts the list again.
struct Skip {
    int32_t kind;
    bool wraps;
};
Skip skip_of(int32_t direction) {
    const int32_t now = M().current;
    int32_t count = 0;
    for (int32_t k = 0; k < kMusicTracks; k++) count += playable(k);
    const Skip wrapped = {count == 0 ? 3 : count == 1 && playable(now) ? 2 : 1, true};
    switch (M().play_mode) {
    case 0: return {mode_music_next_track(direction) == -1 ? 0 : 1, false};
    case 1: return mode_music_next_track(direction) != -1 ? Skip{1, false} : wrapped;
    case 2: return {playable(now) ? 2 : 3, false};
    default:
        for (int32_t k = 0; k < kMusicTracks; k++)
            if (playable(k) && !(M().played[k] & 1)) return {1, false};
        return wrapped;
    }
}

void advance(bool skipping, int32_t direction) {
    const Skip s = skip_of(direction);
    const int32_t mode = M().play_mode;
    if (s.wraps) {
        memset(M().played, 0, sizeof M().played);
        if (mode == 1) M().current = (int8_t)(direction == 1 ? 25 : -1);
    }
    if (s.kind == 0) {
        if (!skipping) stop();
        return;
    }
    if (s.kind == 3) return stop();
    const int32_t n = mode == 2                ? M().current
                      : mode == 0 || mode == 1 ? mode_music_next_track(direction)
                                               : mode_music_shuffle_pick();
    start(n, s.wraps || mode == 2);
}

int32_t skip_kind(int32_t direction) { return skip_of(direction).kind; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The player

int32_t mode_music_next_track(int32_t direction) {
    if (direction != 0) {
        for (int32_t k = M().current - 1; k >= 0; k--)
            if (playable(k)) return k;
    } else {
        for (int32_t k = M().current + 1; k <= 24; k++)
            if (playable(k)) return k;
    }
    return -1;
}

int32_t mode_music_shuffle_pick() {
    int32_t pool[kMusicTracks], n = 0;
    for (int32_t k = 0; k < kMusicTracks; k++)
        if (playable(k) && !(M().played[k] & 1)) pool[n++] = k;
    return n == 0 ? -1 : pool[app_random_below(app_random_global, (uint32_t)n)];
}

void mode_music_player_step() {
    if (gutil_snd_bgm_is_playing(group())) {
        M().play_frames++;
        M().play_time = M().play_frames * 1000 / 60;
    }
    move_cursor();
    const int32_t skip = buttons();
    const bool ready = gutil_snd_aux_ready();
    if (M().player == 1 && (skip >= 0 || !ready)) advance(skip >= 0, skip >= 0 ? skip : 0);
}

// ---------------------------------------------------------------------------------------------
// The room

void mode_music_set_return_mode(int32_t mode) { M().return_mode = mode; }

void mode_music_load_picture(const char* name, void* data, uint32_t size) { mode_texture_load(&M().picture, name, data, size); }

void mode_release_resource_a() {
    mode_texture_give_up(&M().picture);
    memset((void*)&M(), 0, sizeof M());
}

void mode_music_unlock_refresh() {
    uint8_t* u = M().unlocked;
    u[0] = 1;
    for (int32_t g = 1; g <= 3; g++) {
        if (!app_test_flag(2310 + g)) continue;
        if (app_test_flag(2301 + g)) {
            const int32_t v = app_get_var(10 + g);
            if (v >= 86) u[4 * g - 3] = 1;
            if (v >= 96) u[4 * g - 2] = 1;
            if (v >= 100) u[4 * g - 1] = 1;
        }
        if (mode_scenario_percent_by_key(g + 1) >= 100) u[4 * g] = 1;
    }
    if (app_test_flag(2314)) {
        const int32_t v = app_get_var(14);
        if (v >= 86) u[13] = 1;
        if (v >= 96) u[14] = 1;
        if (v >= 100) u[15] = 1;
        if (mode_scenario_percent_by_key(5) >= 100) u[16] = 1;
        const int32_t s = mode_status_byte_from_list(app_banks.system);
        if (s >= 70) u[17] = u[18] = 1;
        for (int32_t k = 19; k <= 24; k++)
            if (s >= 75 + 5 * (k - 19)) u[k] = 1;
    }
}

void mode_music_enter() {
    M().phase = M().step = 0;
    M().play_time = M().play_frames = M().step_counter = 0;
    M().current = -1;
    M().play_mode = M().cursor_row = M().page_start = M().player = 0;
    memset(M().unlocked, 0, sizeof M().unlocked);
    mode_music_unlock_refresh();
    M().unlocked_count = 0;
    for (uint8_t u : M().unlocked) M().unlocked_count += u & 1;
    M().select_all = 1;
    memset(M().played, 0, sizeof M().played);
    memcpy(M().playlist, M().unlocked, sizeof M().playlist);
    mode_word = 1251;
    gutil_snd_group_stop(0);
}

namespace {

void intro() {
    if (M().step == 0) {
        gutil_slot_setup(5, 9700);
        M().step = 1;
    } else if (M().step == 1) {
        if (!gutil_slot_is_ready(5)) return;
        gutil_slot_set_colour(5, gutil_data().colours_shown, 0);
        scr_fade_colour_b(0, 0, 0, 0, 30);
        M().step_counter = 0;
        M().step = 2;
    } else if (M().step == 2 && ++M().step_counter == 31) {
        M().phase = 1;
        M().step = 0;
    }
}

void quit_question() {
    if (M().step == 0) {
        mode_popup_close();
        M().step = 1;
    }
    if (M().step == 1) {
        if (mode_popup_open(scr_virtual_width >> 1, 136, 29000, p0_screens().music_question, nullptr)) M().step = 2;
    } else if (M().step == 2) {
        if (mode_popup_state() != 0) M().step = 3;
    } else if (M().step == 3) {
        M().phase = mode_popup_result() != 0 ? 3 : 1;
        M().step = 0;
        mode_popup_close();
    }
}

void leave() {
    if (M().step == 0) {
        scr_fade_colour_b(0, 0, 0, 255, 30);
        M().step_counter = 0;
        M().step = 1;
    } else if (M().step == 1 && ++M().step_counter == 61) {
        gutil_slot_set_colour(5, gutil_data().colours_hidden, 0);
        mode_set_byte_a(1);
        mode_word = M().return_mode;
    }
}

}  // namespace

void mode_music_update() {
    switch (M().phase) {
    case 0: intro(); break;
    case 1: mode_music_player_step(); break;
    case 2: quit_question(); break;
    case 3: leave(); break;
    default: break;
    }
    mode_music_draw();
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

void cell(int32_t k, int32_t x, int32_t y, int32_t z, int32_t w = -1, int32_t h = -1) {
    const int8_t* c = p0_screens().music_cells[k];
    mode_sprite_draw(&M().picture, gutil_data().colours_shown, x, y, z, w >= 0 ? w : c[2] - c[0],
                     h >= 0 ? h : c[3] - c[1], c[0], c[1], c[2], c[3], 1, 0, 1);
}

int32_t centred(int32_t from, int32_t room, int32_t w) { return w <= room - 1 ? from + (room - w) / 2 : from; }

void plain(int32_t x, int32_t y, const char* text, int32_t size) { mode_text_draw_plain(x, y, 28000, text, 0, size); }
void text(int32_t x, int32_t y, const char* t, int32_t size, const int32_t* colour) {
    mode_text_draw(x, y, 28000, t, 0, size, colour, 0);
}

// Minutes, the separator and two-digit seconds, in full-width digits.
void time_text(char* out, size_t size, int32_t ms) {
    const int32_t minutes = ms / 60000, seconds = (ms - minutes * 60000) / 1000;
    char m[32], s[32];
    scr_format_wide_number(m, minutes, 1);
    scr_format_wide_number(s, seconds, 2);
    snprintf(out, size, "%s%s%s", m, p0_screens().music_separator, s);
}

void panel(int32_t t, bool locked) {
    const P0ScreensData& d = p0_screens();
    char b[64];
    if (M().player != 0) {
        time_text(b, sizeof b, M().play_time);
        plain(376, 148, b, -1);
    } else {
        plain(376, 148, d.music_panel_lines[25], -1);
    }
    scr_format_wide_number(b, t + 1, 1);
    plain(centred(378, 29, mode_text_width(b, -3, 0)), 56, b, -3);
    const char* label = locked ? d.music_locked : d.music_labels[t];
    text(centred(326, 134, mode_text_width(label, 0, 1)), 94, label, 0, d.music_colours[0]);
    plain(378, 116, d.music_panel_lines[locked ? 25 : t], -3);
}

}  // namespace

void mode_music_draw() {
    const P0ScreensData& d = p0_screens();
    const int32_t under = M().page_start + M().cursor_row;
    cell(4 + M().play_mode, 393, 200, 25000);
    if (M().player != 0) cell(9 + M().player, 352, 156, 25000);
    else if (under <= 24) cell(8 + (M().unlocked[under] & 1), 352, 156, 25000);
    const bool a_acts = M().current == under || unlocked(under);
    cell(gutil_snd_bgm_is_playing(gutil_snd_active_group()) && M().current == under ? 1 : 0, 340, 248, 28000);
    cell(M().player == 0 ? 2 : 3, 440, 248, 28000);
    if (M().player != 0 && M().current >= 0 && M().current < kMusicTracks) panel(M().current, false);
    else if (M().player == 0 && under <= 24) panel(under, !unlocked(under));
    // The cursor bar spans its row as a lock bar spans a locked one (from x 6, 299 wide): from x
    // 26 the chosen row started 20 units right of the rows beside it. It lies under the row's
    // check mark; a locked row under it draws no lock bar, whose stub would hide its left end.
    cell(14, 6, 63 + 22 * M().cursor_row, 24999, 299, 20);
    const int32_t rows = M().page_start >= 19 ? 25 - M().page_start : 7;
    char b[64];
    for (int32_t i = 0; i < rows; i++) {
        const int32_t t = M().page_start + i;
        if (M().playlist[t] & 1) cell(12, 9, 66 + 22 * i, 25000);
        const int32_t *number_colour = d.music_colours[0], *line_colour = d.music_colours[1];
        const char* label = d.music_labels[t];
        if (!unlocked(t)) {
            if (i != M().cursor_row) cell(13, 6, 63 + 22 * i, 25000, 299, 20);
            number_colour = d.music_colours[1];
            line_colour = d.music_colours[0];
            label = d.music_locked;
        }
        if (t == M().current) number_colour = d.music_colours[2];
        mode_draw_number_right(52, 67 + 22 * i, 28000, number_colour, t + 1, 80);
        text(centred(54, 80, mode_text_width(label, 0, 1)), 65 + 22 * i, label, 0, number_colour);
        text(134, 65 + 22 * i, d.music_lines[t], 0, line_colour);
    }
    scr_format_wide_number(b, M().unlocked_count, 1);
    text(centred(390, 36, mode_text_width(b, 2, 1)), 20, b, 2, d.music_colours[0]);
    scr_format_wide_number(b, kMusicTracks, 1);
    text(436, 20, b, 2, d.music_colours[0]);
    scr_format_wide_number(b, M().page_start / 7 + 1, 1);
    text(129, 222, b, 2, d.music_colours[1]);
    scr_format_wide_number(b, 4, 1);
    text(165, 222, b, 2, d.music_colours[1]);
    // "unmarked" speaks of a found tune only: a locked one can be in no playlist, and beside "all
    // marked" the two would contradict each other.
    if (unlocked(under) && !(M().playlist[under] & 1)) cell(12, 51, 251, 25000);
    // The foot's "all marked" tells the playlist as it stands, not what the next - will do.
    bool all_marked = true;
    for (int32_t k = 0; k < kMusicTracks; k++)
        if (unlocked(k) && !(M().playlist[k] & 1)) all_marked = false;
    if (all_marked) cell(12, 132, 251, 25000);
    if (M().phase == 1 && M().player == 1) {
        // Under the player's state, the skip keys that act, with what they do.
        const int32_t l = skip_kind(1), r = skip_kind(0);
        const char* parts[2] = {nullptr, nullptr};
        if (l != 0 && l == r) parts[0] = d.music_skip[l - 1][0];
        else {
            if (l != 0) parts[0] = d.music_skip[l - 1][1];
            if (r != 0) parts[1] = d.music_skip[r - 1][2];
        }
        if (parts[0] || parts[1]) {
            const char* const* shown = parts[0] ? parts : parts + 1;
            const int32_t n = parts[0] && parts[1] ? 2 : 1;
            const int32_t w = mode_text_parts_width(shown, n, -3, "    ");
            mode_text_draw_parts(376 - w / 2, 186, 28000, shown, n, -3, p0_data().colour_default);
        }
    }
    if (M().phase <= 2) {
        // A acts on a locked tune only when it is the one playing (it pauses it); X never. The
        // keys fade in with the room, and out and back in as the question's box opens and closes.
        const char* parts[6];
        for (int32_t k = 0; k < 6; k++) parts[k] = d.music_keys[k];
        if (!a_acts) parts[0] = nullptr;
        if (!unlocked(under)) parts[3] = nullptr;
        const int32_t* c = p0_data().colour_default;
        // Under the question they go faint (a sixth of their alpha) as its box opens, as keys
        // that do not act.
        const int32_t veil = M().phase == 2 ? mode_popup_veil() : 0;
        const int32_t colour[4] = {c[0], c[1], c[2], mode_popup_keys_alpha(c[3], veil)};
        const ScaledTraceBox row("key_row", 4.0f, 42.0f, 468.0f, 20.0f);
        mode_text_draw_parts(8, 42, 28000, parts, 6, -3, colour);
    }
}

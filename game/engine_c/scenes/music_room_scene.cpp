// The music room's frame: its drawing (the track rows of the page, the information panel, the
// play status and mode), the cursor over the three pages, and the modes that fade in, stop,
// pause, play with the end-of-track sequence and leave.
#include <cstdio>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/music_room.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

namespace {

MusicRoomState& S = cscene_music;
MusicTrackEntry* const T = cscene_music_tracks;

bool unlocked(int32_t t) { return t >= 0 && t < kMusicTracks && (T[t].unlocked & 1); }
int32_t cursor_track() { return 7 * S.page + S.row; }
int32_t elapsed() { return S.playing >= 0 ? T[S.playing].length - S.remaining : 0; }

void sound(int32_t n) { cscene_ops().sound(0, n); }

void play(int32_t t) {
    gutil_snd_bgm_play(0, (int16_t)(t + 1), 255, 0, -1);
    S.playing = (int16_t)t;
    S.remaining = T[t].length;
}

void stop() {
    gutil_snd_bgm_stop(0, false);
    S.mode = 1;
    S.sub = 0;
    S.playing = -1;
    S.remaining = 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void sprite(const RefHandle& sheet, int32_t x, int32_t y, int32_t w, int32_t h, float sx, float sy, float sw,
            float sh, int32_t flags = 1) {
    cscene_ops().sprite(x, y, 6500, w, h, &sheet, cscene_music_data().colour_a, flags, sx, sy, sw, sh);
}

void text(int32_t x, int32_t y, const char* t, int32_t step, const uint8_t* colour) {
    cscene_ops().text(x, y, 4800, t, 0, step, colour, 0);
}

int32_t width(const char* t, int32_t step) { return cscene_ops().metric(t, step, 0); }

void digits(int32_t x, int32_t y, int32_t n, int32_t step, const uint8_t* colour) {
    char b[8];
    cscene_music_format_number(b, n);
    text(x, y, b, step, colour);
}

void time_text(char* out, size_t n, int32_t frames) {
    char minutes[8], seconds[8];
    cscene_music_format_number(minutes, frames / 3600);
    cscene_music_format_two_digits(seconds, frames / 60 % 60);
    snprintf(out, n, cscene_music_data().time_format, minutes, seconds);
}

void draw_rows(const MusicRoomData& d) {
    const CSceneOps& o = cscene_ops();
    for (int32_t r = 0; r < 7; r++) {
        const int32_t t = 7 * S.page + r;
        if (t >= kMusicTracks) break;
        const int32_t y = 62 + 22 * r;
        if (unlocked(t)) {
            const uint8_t* row_colour = t == S.playing ? d.colour_b : d.colour_a;
            o.number(54, y, 4800, t + 1, d.colour_a, 80);
            text(54 + (77 - width(T[t].name, -1)) / 2, 64 + 22 * r, T[t].name, -1, row_colour);
            text(135, 67 + 22 * r, T[t].note, -3, d.colour_c);
            if (T[t].in_rotation & 1) sprite(S.parts, 9, 66 + 22 * r, 14, 14, 42, 64, 14, 14);
        } else {
            sprite(S.parts, 5, y, 301, 22, 31, 81, 8, 19);
            o.number(54, y, 4800, t + 1, d.colour_c, 80);
            text(54 + (77 - width(d.locked_name, -1)) / 2, 64 + 22 * r, d.locked_name, -1, d.colour_c);
            text(135, 67 + 22 * r, T[t].note, -3, d.colour_a);
        }
    }
}

void draw_panel(const MusicRoomData& d) {
    const int32_t s = S.playing >= 0 ? S.playing : cursor_track();
    char b[8];
    cscene_music_format_number(b, s + 1);
    text(377 + (30 - width(b, -2)) / 2, 64, b, -2, d.colour_a);
    const bool open = unlocked(s);
    const char* name = open ? T[s].name : d.locked_name;
    text(380 + (30 - width(name, 0)) / 2, 94, name, 0, d.colour_a);
    if (open) {
        char t[64];
        time_text(t, sizeof t, T[s].length);
        text(374, 126, t, -3, d.colour_c);
    } else {
        text(375, 127, d.no_time, -3, d.colour_c);
    }
}

void draw_status(const MusicRoomData& d) {
    const float icon = S.mode == 2 ? 14.0f : S.mode == 3 ? 28.0f : 0.0f;
    sprite(S.parts, 352, 156, 14, 14, icon, 64, 14, 14);
    if (S.mode == 2 || S.mode == 3) {
        char t[64];
        time_text(t, sizeof t, elapsed());
        text(371, 153, t, 0, S.mode == 2 ? d.colour_c : d.colour_a);
    } else {
        text(373, 153, d.no_time, 0, d.colour_c);
    }
    if (S.play_mode < 0 || S.play_mode > 3) {
        S.play_mode = 0;
    } else {
        static const float kModeIcons[4][2] = {{36, 42}, {68, 20}, {36, 20}, {68, 42}};
        sprite(S.parts, 393, 200, 32, 22, kModeIcons[S.play_mode][0], kModeIcons[S.play_mode][1], 32, 22);
    }
    // A and what it does to the track under the cursor: pauses the one playing, plays an open one
    // or resumes the one paused; on a locked track it does nothing and stands not.
    const int32_t c = cursor_track();
    const bool current = (S.mode == 2 || S.mode == 3) && c == S.playing;
    if (S.mode == 3 && current) sprite(S.parts, 340, 248, 69, 20, 36, 0, 69, 20);
    else if (current || unlocked(c)) sprite(S.parts, 340, 248, 36, 20, 0, 0, 36, 20);
    sprite(S.parts, 440, 248, 36, 20, 0, S.mode == 2 || S.mode == 3 ? 20.0f : 40.0f, 36, 20);
}

// Whether L (back) or R (on) has a track to play by the play mode: in order the one before or
// after (wrapping when looping), on repeat the same one again, at random any in rotation.
bool skips(bool next) {
    switch (S.play_mode) {
    case 0:
    case 1: {
        const bool wrap = S.play_mode == 1;
        return (next ? cscene_music_next_track(wrap) : cscene_music_prev_track(wrap)) >= 0;
    }
    case 2: return S.playing >= 0;
    case 3: return cscene_music_count_playable() > 0;
    default: return false;
    }
}

// The keys of the room besides A and B (their pictures stand at the bottom right): the cursor,
// the play mode, every track's mark, the mark of an open track under the cursor, and while a
// track plays or is paused the skips that have a track to play. The check marks of the two mark
// keys stand each after its own key's word, in a place the row keeps for it whether it shows or
// not: every track taken out of continuous play, the track under the cursor taken out.
void draw_keys(const MusicRoomData& d) {
    // The fades in (mode 0) and out (4, from the list's mode 1) keep the list's keys.
    const int32_t mode = S.mode == 0 || S.mode == 4 ? 1 : S.mode;
    if (mode > 3) return;
    const char* const* t = d.key_texts;
    // At the size A's and B's pictures draw their keys (-4), on their line (20 units from y 248):
    // the discs' middle on theirs, and the check marks' (14 high) too.
    constexpr int32_t kY = 251, kStep = -4, kMarkGap = 4, kMark = 14, kKeyGap = 12;
    int32_t x = 4;
    auto row = [&](const SceneKey* keys, int32_t n) {
        cscene_key_row_draw(keys, n, x, kY, 4800, d.colour_a, kStep);
        x += cscene_key_row_width(keys, n, kStep);
    };
    auto check = [&](bool shown) {
        if (shown) sprite(S.parts, x + kMarkGap, kY, kMark, kMark, 42, 64, 14, 14);
        x += kMarkGap + kMark + kKeyGap;
    };
    const SceneKey moves[4] = {{{kKeyUp, kKeyDown}, nullptr},
                               {{kKeyLeft, kKeyRight}, t[4]},
                               {{kKeyPlus, kKeyNone}, t[0]},
                               {{kKeyMinus, kKeyNone}, t[1]}};
    row(moves, 4);
    check(S.all_cleared > 0);
    const int32_t c = cursor_track();
    if (unlocked(c)) {
        const SceneKey mark = {{kKeyX, kKeyNone}, t[2]};
        row(&mark, 1);
        check(!(T[c].in_rotation & 1));
    }
    if (mode >= 2) {
        const bool back = skips(false), on = skips(true);
        const SceneKey skip = {{back ? kKeyL : kKeyR, back && on ? kKeyR : kKeyNone}, t[3]};
        if (back || on) row(&skip, 1);
    }
}

void draw() {
    const MusicRoomData& d = cscene_music_data();
    sprite(S.backdrop, 0, 0, 480, 272, 0, 0, 480, 272, 0);
    digits(S.unlocked_count < 10 ? 404 : 394, 17, S.unlocked_count, 0, d.colour_a);
    digits(436, 17, kMusicTracks, 0, d.colour_a);
    digits(133, 218, S.page + 1, 0, d.colour_a);
    digits(167, 218, 3, 0, d.colour_a);
    sprite(S.parts, 26, 63 + 22 * S.row, 280, 21, 17, 80, 8, 21);
    draw_rows(d);
    draw_panel(d);
    draw_status(d);
    draw_keys(d);
}

// ---------------------------------------------------------------------------------------------
// Input and modes

void cursor_input() {
    const int16_t row = S.row, page = S.page;
    S.row = (int16_t)(S.row - gutil_pad_pressed_or_repeat(12) + gutil_pad_pressed_or_repeat(14));
    S.page = (int16_t)(S.page - gutil_pad_pressed_or_repeat(15) + gutil_pad_pressed_or_repeat(13));
    if (S.row < 0) S.row = 6, S.page--;
    if (S.row > 6) S.row = 0, S.page++;
    if (S.page < 0) S.page = 2;
    if (S.page > 2) S.page = 0;
    if (cursor_track() >= kMusicTracks) {
        if (row == 5 && page == 2) S.row = 0, S.page = 0;
        else S.row = 5, S.page = 2;
    }
    if (S.row != row || S.page != page) sound(10);
    if (gutil_pad_pressed(7)) S.play_mode = (int16_t)(S.play_mode >= 3 ? 0 : S.play_mode + 1);
    if (gutil_pad_pressed(11)) {
        const bool clear = S.all_cleared < 1;
        S.all_cleared = clear ? 1 : 0;
        for (MusicTrackEntry* e = T; e < T + kMusicTracks; e++)
            if (e->unlocked & 1) e->in_rotation = (uint8_t)(clear ? e->in_rotation & ~1u : e->in_rotation | 1u);
    }
    if (gutil_pad_pressed(4) && unlocked(cursor_track())) T[cursor_track()].in_rotation ^= 1;
}

// Buttons 3 and 2 by the play mode; -1 nothing.
int32_t skip_choice(bool next) {
    switch (S.play_mode) {
    case 0: return next ? cscene_music_next_track(false) : cscene_music_prev_track(false);
    case 1: return next ? cscene_music_next_track(true) : cscene_music_prev_track(true);
    case 2: return S.playing;
    case 3: return cscene_music_random_track();
    default: return -1;
    }
}

// Buttons 3, 2 and 6 of modes 2 and 3, in this order: a chosen track plays and the mode stays.
void skip_or_stop() {
    for (const bool next : {true, false}) {
        if (!gutil_pad_pressed(next ? 3 : 2)) continue;
        const int32_t t = skip_choice(next);
        if (t < 0) continue;
        gutil_snd_bgm_stop(0, false);
        play(t);
        S.sub = 0;
    }
    if (gutil_pad_pressed(6)) stop();
}

void fade(uint8_t alpha, void (*done)()) {
    if (S.sub == 0) {
        cscr_set_draw_colour(0, 0, 0, alpha, 30);
        S.sub = 1;
    } else if (S.sub < 30) {
        S.sub++;
    } else {
        done();
    }
}

void end_of_track() {
    switch (S.sub) {
    case 0:
        if (gutil_snd_bgm_is_playing(0)) S.remaining--;
        if (S.remaining <= 119) {
            gutil_snd_bgm_set_volume(0, 0, 0, 120);
            S.sub = 1;
        }
        break;
    case 1:
        if (--S.remaining < 0) {
            gutil_snd_bgm_stop(0, false);
            S.sub = 2;
        }
        break;
    case 2: {
        int32_t t = -1;
        switch (S.play_mode) {
        case 0: t = cscene_music_next_track(false); break;
        case 1: t = cscene_music_next_track(true); break;
        case 2:
            gutil_snd_bgm_stop(0, false);
            t = S.playing;
            break;
        case 3:
            gutil_snd_bgm_stop(0, false);
            t = cscene_music_random_track();
            if (t >= 0) gutil_snd_bgm_stop(0, false);
            break;
        default: break;
        }
        if (t >= 0) {
            play(t);
            S.sub = 0;
        } else {
            stop();
        }
        break;
    }
    default: S.sub = 0; break;
    }
}

void modes() {
    const int32_t c = cursor_track();
    switch (S.mode) {
    case 0: fade(0, [] { S.mode = 1, S.sub = 0; }); break;
    case 1:
        if (gutil_pad_pressed(5)) {
            if (unlocked(c)) {
                gutil_snd_bgm_stop(0, false);
                play(c);
                S.mode = 3;
                S.sub = 0;
            } else {
                sound(5);
            }
        } else if (gutil_pad_pressed(6)) {
            S.mode = 4;
            S.sub = 0;
            sound(4);
        }
        break;
    case 2:
        if (gutil_pad_pressed(5)) {
            if (c == S.playing) {
                // The sound table keeps a 16-bit start: later positions resume at its last.
                const int64_t ms = (int64_t)elapsed() * 1000 / 60;
                gutil_snd_bgm_prepare(0, (int16_t)(S.playing + 1), (int16_t)(ms < 32767 ? ms : 32767));
                play(S.playing);
                S.mode = 3;
            } else if (unlocked(c)) {
                play(c);
                S.mode = 3;
                S.sub = 0;
            }
        } else {
            skip_or_stop();
        }
        break;
    case 3:
        end_of_track();
        if (gutil_pad_pressed(5)) {
            if (c == S.playing) {
                if (gutil_snd_bgm_is_playing(0)) {
                    gutil_snd_bgm_stop(0, false);
                    S.mode = 2;
                    S.sub = 0;
                }
            } else if (unlocked(c)) {
                play(c);
                S.mode = 3;
                S.sub = 0;
            } else {
                sound(5);
            }
        } else {
            skip_or_stop();
        }
        break;
    case 4: fade(255, [] { engc_request_handler(S.return_scene); }); break;
    default: break;
    }
}

}  // namespace

void cscene_music_step(int32_t step) {
    if (step == 0) {
        gutil_snd_group_activate(0);
        cscr_set_draw_colour(0, 0, 0, 255, 0);
        S.mode = 0;
        S.sub = 0;
        S.playing = -1;
        cscene_music_refresh_unlocks();   // the first track is always open
    }
    cscene_music_pulse_alpha(&S);
    draw();
    if (S.mode >= 1 && S.mode <= 3) cursor_input();
    modes();
}

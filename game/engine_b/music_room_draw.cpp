// What the music room draws every frame: the play mode and state panels, the indicators, the
// header of the current or selected track, the page of seven lines with the cursor bar and the
// playlist marks, and the counters.
#include <cstdio>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/script/script.h"

namespace {

const BMusicRoom& R() { return engb_music_room; }
const EngbExtrasData& D() { return engb_extras_data(); }

// Sheet image i at (x, y); w or h of 0 keep the rectangle's own size. The opening colour block is
// on the scripts' 0..128 scale (the widget takes it so); the sprite draw takes 0..255.
void image(int32_t i, int32_t x, int32_t y, int32_t z = 25000, int32_t w = 0, int32_t h = 0) {
    const int8_t* r = D().music_rects[i];
    int32_t colours[16];
    for (int k = 0; k < 16; k++) colours[k] = engb_part_script_colour(D().music_open[k]);
    RefHandle copy;
    handle_copy(&copy, &R().sheet);
    engb_sprite_draw_ex(&copy, colours, x, y, z, w ? w : r[2] - r[0], h ? h : r[3] - r[1], r[0], r[1], r[2], r[3], 1,
                        0, true);
    handle_release(&copy);
}

void text(int32_t x, int32_t y, const char* t, int32_t step, const int32_t* colour) {
    if (!t) return;
    const uint32_t word = engb_colour_word(colour);
    engb_text_command_queue(x, y, 28000, t, 0, step, 0, &word);
}

// A text centred on a column: x + (room - w) / 2 while it fits in room - 1, else x.
void centred(int32_t x, int32_t room, int32_t y, const char* t, int32_t step, const int32_t* colour) {
    const int32_t w = bscr_text_measure(t, step);
    text(w <= room - 1 ? x + (room - w) / 2 : x, y, t, step, colour);
}

void number_text(char (&out)[32], int32_t value, int32_t digits) {
    engb_text_fullwidth_number(out, (uint32_t)value, digits);
}

int32_t label_step(int32_t track) { return D().track_label_ids[track] == 120 ? -3 : 0; }

// The header's number, label and info lines of a track.
void header(int32_t track, bool locked) {
    char number[32];
    number_text(number, track + 1, 1);
    centred(378, 29, 59, number, -3, D().colour_a);
    const char* label = locked ? engb_text_get(121) : engb_text_get(D().track_label_ids[track]);
    centred(326, 134, 94, label, locked ? 0 : label_step(track), D().colour_a);
    text(376, 119, locked ? D().music_placeholder : D().track_info[track], -3, D().colour_b);
}

void elapsed(int32_t ms) {
    const int32_t minutes = ms / 60000, seconds = (ms - minutes * 60000) / 1000;
    char a[32], b[32], t[96];
    number_text(a, minutes, 1);
    number_text(b, seconds, 2);
    snprintf(t, sizeof t, "%s%s%s", a, D().music_separator, b);
    text(376, 153, t, -1, D().colour_a);
}

void line(int32_t k) {
    const BMusicRoom& r = R();
    const int32_t t = r.page_start + k, y = k * 22;
    const bool unlocked = r.unlocked[t] & 1;
    if (r.playlist[t] & 1) image(12, 9, y + 66);
    const char* label;
    const int32_t *first, *second;
    if (unlocked) {
        label = engb_text_get(D().track_label_ids[t] == 120 ? 151 : D().track_label_ids[t]);
        first = D().colour_a, second = D().colour_b;
    } else {
        image(13, 6, y + 63, 25000, k == r.cursor_line ? 20 : 299, 20);
        label = engb_text_get(121);
        first = D().colour_b, second = D().colour_a;
    }
    if (t == r.current) first = D().colour_highlight;
    // The number's digit pictures on the baseline of the label's letters beside them.
    engb_part_number_draw_at(52, y + 69, 28000, first, 100, 100, t + 1);
    centred(54, 77, y + 60, label, -2, first);
    text(kMusicPartsX, y + 60, engb_text_get(D().track_list_ids[t]), -2, second);
}

// The room's keys besides play and stop, as its browsing step reads them: the playlist key on an
// unlocked track, the skips while a track plays and has one to go to.
void music_keys(const BMusicRoom& r, int32_t pos, const int32_t* colour) {
    const EngbKeyRow& row = engb_key_rows().music;
    uint32_t shown = ~(engb_key_row_bit(row, 4) | engb_key_row_bit(row, 2) | engb_key_row_bit(row, 3));
    if (pos >= 0 && pos < kMusicTracks && (r.unlocked[pos] & 1)) shown |= engb_key_row_bit(row, 4);
    if (r.play_state == 1) {
        const bool in_order = r.play_mode == 0;
        if (!in_order || engb_part_music_find_next(1) >= 0) shown |= engb_key_row_bit(row, 2);
        if (!in_order || engb_part_music_find_next(0) >= 0) shown |= engb_key_row_bit(row, 3);
    }
    engb_part_draw_key_row_tinted(row, shown, 472, 228, 28300, true, colour);
}

// Play and stop as the browsing step takes them: confirm starts the track under the cursor when it
// is unlocked, or pauses and resumes the current one; cancel stops a track, else leaves the room.
void play_keys(const BMusicRoom& r, int32_t pos, bool playing, const int32_t* colour) {
    const EngbKeyRow& row = engb_key_rows().music_play;
    uint32_t shown = 0;
    if (pos == r.current) shown |= 1u << (playing ? 1 : 0);
    else if (pos >= 0 && pos < kMusicTracks && (r.unlocked[pos] & 1)) shown |= 1u;
    shown |= 1u << (r.play_state != 0 ? 2 : 3);
    engb_part_draw_key_row_tinted(row, shown, 196, 248, 28300, false, colour);
}

}  // namespace

void engb_part_music_draw() {
    const BMusicRoom& r = R();
    const int32_t pos = r.page_start + r.cursor_line;
    const bool on_track = pos >= 0 && pos < kMusicTracks;
    image(4 + (r.play_mode & 3), 393, 200);
    if (r.play_state != 0) image(9 + r.play_state, 352, 156);
    else if (on_track) image(8 + (r.unlocked[pos] & 1), 352, 156);
    const EngbExtrasIo& io = engb_extras_io();
    const bool playing = io.bgm_is_playing(io.active_group());
    image(playing && r.current == pos ? 1 : 0, 340, 248, 28000);
    image(r.play_state != 0 ? 3 : 2, 440, 248, 28000);
    if (r.play_state != 0 && r.current >= 0 && r.current < kMusicTracks) {
        elapsed(r.position_ms);
        header(r.current, false);
    } else if (on_track) {
        header(pos, !(r.unlocked[pos] & 1));
        text(376, 153, D().music_placeholder, -1, D().colour_a);
    }
    image(14, 26, r.cursor_line * 22 + 63, 25000, 279, 20);
    const int32_t lines = r.page_start > 39 ? kMusicTracks - r.page_start : kMusicLines;
    for (int32_t k = 0; k < lines; k++) line(k);
    char count[32], page[32];
    number_text(count, r.unlocked_count, 1);
    centred(390, 36, 18, count, 0, D().colour_a);
    number_text(count, kMusicTracks, 1);
    text(436, 18, count, 0, D().colour_a);
    number_text(page, r.page_start / 7 + 1, 1);
    text(133, 220, page, 0, D().colour_b);
    number_text(page, 7, 1);
    text(169, 220, page, 0, D().colour_b);
    if (on_track && !(r.playlist[pos] & 1)) image(12, 51, 251);
    if (r.fill_toggle & 1) image(12, 132, 251);
    // Its keys fade in with it (they act once it stands); its question takes them: they go faint as
    // it grows, and stand so as the room fades out after it.
    const int32_t* k = engb_key_rows().colour;
    const int32_t taken = r.state == 2 ? bscr_popup_keys_light(k[3]) : k[3] / 2;
    const int32_t* tone = r.state >= 2 ? kEngbGrey : k;
    const int32_t colour[4] = {tone[0], tone[1], tone[2], r.state >= 2 ? taken : k[3]};
    if (r.state == 1 || (r.state == 0 && r.sub_state == 2) || r.state == 2 || r.state == 3)
        music_keys(r, pos, colour), play_keys(r, pos, playing, colour);
}

// The music room's browsing: the cursor over seven-line pages of the 46 tracks, starting,
// pausing, resuming and stopping a track, the playlist, the play modes and what plays next when a
// track ends or a skip is asked.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"

namespace {

BMusicRoom& R() { return engb_music_room; }
const EngbExtrasIo& io() { return engb_extras_io(); }
int32_t button(int32_t n) { return io().button(n); }
int32_t sign(int32_t v) { return (v > 0) - (v < 0); }
int16_t music_id(int32_t track) { return engb_extras_data().track_music_ids[track]; }
int32_t group() { return io().active_group(); }

// Both the unlock and the playlist mark must have their low bit set, so a locked track is never
// picked even if it is marked.
bool playable(int32_t t) { return t >= 0 && t < kMusicTracks && (R().unlocked[t] & R().playlist[t] & 1); }

// Leaves play_state alone: advance, its caller, runs only while that is 1. The played mark keeps
// the random pick from repeating the track within a round.
void start(int32_t n, bool restart) {
    BMusicRoom& r = R();
    r.current = (int8_t)n;
    r.played[n] = 1;
    if (restart) io().bgm_prepare(group(), music_id(n), 0);
    io().bgm_play(group(), music_id(n), 128, 0);
    r.frames_played = 0;
}

// With current at -1 no cursor position equals it, so the next confirm starts a track afresh
// instead of resuming.
void stop() {
    io().bgm_stop(group());
    R().current = -1;
    R().play_state = 0;
}

// Button values of 1 and 2 both move one step, but at the ends of the list only 2 wraps round; 1
// stops there.
void move_cursor() {
    BMusicRoom& r = R();
    const int32_t h = button(14) - button(12), v = button(13) - button(15);
    int32_t line = r.cursor_line + sign(h), page = r.page_start + 7 * sign(v);
    if (line < 0) {
        line = 6, page -= 7;
        if (h == -1 && page < 0) line = 0;
    } else if (line > 6) {
        line = 0, page += 7;
        if (page > kMusicLastPage && h == 1) line = 6;
    }
    if (page < 0) {
        if (h == -2) line = 6, page = kMusicLastPage;
        else if (v == -2) page = kMusicLastPage;
        else {
            page = 0;
            if (v == -1) line = 0;
        }
    } else if (page > kMusicLastPage) {
        if (h == 2) line = 0, page = 0;
        else if (v == 2) page = 0;
        else {
            page = kMusicLastPage;
            if (v == 1) line = 6;
        }
    }
    r.cursor_line = (int8_t)line;
    r.page_start = (int8_t)page;
}

void confirm(int32_t pos) {
    BMusicRoom& r = R();
    // A pause keeps current, position_ms and frames_played, so resuming prepares the track at the
    // stored position and the count runs on from there.
    if (pos == r.current) {
        if (io().bgm_is_playing(group())) {
            io().bgm_stop(group());
            r.play_state = 2;
        } else {
            io().bgm_prepare(group(), music_id(r.current), r.position_ms);
            io().bgm_play(group(), music_id(r.current), 128, 0);
            r.play_state = 1;
        }
    } else if (pos < kMusicTracks && (r.unlocked[pos] & 1)) {
        // A track chosen by hand need not be on the playlist. Clearing the played marks begins a
        // new random round with this track already used.
        r.current = (int8_t)pos;
        memset(r.played, 0, sizeof r.played);
        r.played[pos] = 1;
        io().bgm_prepare(group(), music_id(pos), 0);
        io().bgm_play(group(), music_id(pos), 128, 0);
        r.frames_played = 0;
        r.play_state = 1;
    }
}

void advance(bool skip_request, bool backwards) {
    BMusicRoom& r = R();
    int32_t n;
    switch (r.play_mode) {
    case 0:
        n = engb_part_music_find_next(backwards);
        // At the end of the list a skip leaves the current track playing, while a track that has
        // ended stops the room's playback.
        if (n >= 0) start(n, false);
        else if (!skip_request) stop();
        break;
    case 1:
        n = engb_part_music_find_next(backwards);
        if (n >= 0) {
            start(n, false);
            break;
        }
        // Nothing is left in this direction, so current moves just outside the list and the search
        // covers all of it, the track just played included.
        memset(r.played, 0, sizeof r.played);
        r.current = (int8_t)(backwards ? kMusicTracks : -1);
        n = engb_part_music_find_next(backwards);
        if (n >= 0) start(n, true);
        else stop();
        break;
    case 2:
        // A skip in either direction also restarts the same track; one no longer on the playlist
        // stops instead.
        if (playable(r.current)) {
            io().bgm_prepare(group(), music_id(r.current), 0);
            io().bgm_play(group(), music_id(r.current), 128, 0);
            r.frames_played = 0;
        } else {
            stop();
        }
        break;
    case 3:
        n = engb_part_music_pick_random();
        if (n >= 0) {
            start(n, false);
            break;
        }
        // Every playable track has had its turn, so a new round opens. A second failure means that
        // nothing is playable.
        memset(r.played, 0, sizeof r.played);
        n = engb_part_music_pick_random();
        if (n >= 0) start(n, true);
        else stop();
        break;
    default:
        break;
    }
}

}  // namespace

// Excludes the current track itself: from -1 the forward search begins at 0, and from kMusicTracks
// the backward one at the last track. Returns -1 when none is found.
int32_t engb_part_music_find_next(int32_t backwards) {
    const int32_t from = R().current;
    if (backwards) {
        for (int32_t t = (from > kMusicTracks ? kMusicTracks : from) - 1; t >= 0; t--)
            if (playable(t)) return t;
    } else {
        for (int32_t t = (from < -1 ? -1 : from) + 1; t < kMusicTracks; t++)
            if (playable(t)) return t;
    }
    return -1;
}

int32_t engb_part_music_pick_random() {
    const BMusicRoom& r = R();
    int32_t open[kMusicTracks], n = 0;
    for (int32_t t = 0; t < kMusicTracks; t++)
        if (r.unlocked[t] & r.playlist[t] & ~r.played[t] & 1) open[n++] = t;
    // The remainder keeps the index below n, and the test for zero avoids dividing by it.
    return n ? open[engb_part_random((uint32_t)n) % (uint32_t)n] : -1;
}

void engb_part_music_browse_step() {
    BMusicRoom& r = R();
    if (io().bgm_is_playing(group())) {
        r.frames_played++;
        // Time is counted in frames at 60 a second: 90 frames give 1500 ms. The 64-bit product
        // keeps a long count from overflowing.
        r.position_ms = (int32_t)((int64_t)r.frames_played * 1000 / 60);
    }
    // The cursor moves first, so the keys below act on the line it has just reached.
    move_cursor();
    // Both skips at once cancel out to 0.
    const int32_t skip = (button(3) == 2 ? 1 : 0) - (button(2) == 2 ? 1 : 0);
    const int32_t pos = r.page_start + r.cursor_line;
    bool skip_request = false, backwards = false;
    if (button(5)) {
        confirm(pos);
    } else if (button(6)) {
        if (r.play_state != 0) {
            stop();
        } else {
            io().effect(4);
            r.state = 2;
            r.sub_state = 0;
        }
    } else if (button(7)) {
        if (++r.play_mode >= 4) r.play_mode = 0;
    } else if (button(4)) {
        // The last page has fewer than seven tracks, so pos can lie past the end of the arrays.
        if (pos < kMusicTracks && (r.unlocked[pos] & 1)) r.playlist[pos] = (uint8_t)(1 - (r.playlist[pos] & 1));
    } else if (skip) {
        skip_request = true;
        backwards = skip == -1;
    } else if (button(11)) {
        // Filling copies the unlocked marks, which keeps locked tracks off the playlist; the next
        // press empties it.
        if (r.fill_toggle & 1) memcpy(r.playlist, r.unlocked, sizeof r.playlist);
        else memset(r.playlist, 0, sizeof r.playlist);
        r.fill_toggle = (uint8_t)(1 - (r.fill_toggle & 1));
    }
    // A paused track has play_state 2, so it is never advanced, even by a skip.
    if (r.play_state == 1 && (skip_request || !io().aux_ready())) advance(skip_request, backwards);
}

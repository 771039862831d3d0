// The music room (modes 1250 and 1251): a jukebox of 25 tracks of which the unlocked ones are
// played, paused, skipped and put in a playlist that plays once, loops, repeats one track or
// shuffles; with its intro, its quit question and its leave. Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kMusicTracks = 25;

struct MusicRoomState {
    RefHandle picture;
    int32_t return_mode;
    int32_t play_time;     // milliseconds
    int32_t play_frames;
    int32_t step_counter;
    uint8_t phase;         // 0 intro, 1 player, 2 quit question, 3 leave
    uint8_t step;
    int8_t current;        // -1: none
    int8_t play_mode;      // 0 once, 1 loop all, 2 repeat one, 3 shuffle
    int8_t cursor_row;     // 0..6
    int8_t page_start;     // 0, 7, 14, 21
    int8_t player;         // 0 stopped, 1 playing, 2 paused
    uint8_t unlocked_count;
    uint8_t select_all;
    uint8_t unlocked[kMusicTracks];
    uint8_t played[kMusicTracks];
    uint8_t playlist[kMusicTracks];
};

extern MusicRoomState mode_music_state;

void mode_music_player_step();
int32_t mode_music_next_track(int32_t direction);
int32_t mode_music_shuffle_pick();
void mode_music_draw();

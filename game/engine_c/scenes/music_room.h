// The music room: the game's 20 tracks on three pages of seven rows, unlocked by flags, the
// collection's percentage and the scenarios' progress, played, paused, stopped and skipped, and
// continued from track to track in order, in a loop, on repeat or at random.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

constexpr int kMusicTracks = 20;

struct MusicRoomState {
    uint8_t mode;              // 0 fading in, 1 stopped, 2 paused, 3 playing, 4 leaving
    uint8_t sub;               // fade frames in 0 and 4; the end-of-track stage in 3
    uint8_t pulse_colour[4];
    int32_t remaining;         // frames left of the playing track
    int16_t playing;           // the track last started, -1 none
    int16_t row;               // 0..6
    int16_t page;              // 0..2
    int16_t return_scene;
    int16_t all_cleared;
    int16_t play_mode;         // 0 on in order, 1 looping, 2 repeat, 3 random
    RefHandle backdrop;
    RefHandle parts;
    int32_t unlocked_count;
};
extern MusicRoomState cscene_music;

struct MusicTrackEntry {
    char name[16];
    char note[32];
    int32_t length;        // frames
    uint8_t unlocked;      // bit 0
    uint8_t in_rotation;   // bit 0: takes part in continuous play
    uint8_t spare[2];
};
static_assert(sizeof(MusicTrackEntry) == 56);
// The live table: the built-in one until a track file is installed.
extern MusicTrackEntry cscene_music_tracks[kMusicTracks];
// The pulse step of the record's alpha.
extern int32_t cscene_music_pulse_step;

// The track file: "QTRK", the entry count (20), the entry size (56) and the offset of the first
// entry, all 32-bit little-endian; each entry is a MusicTrackEntry whose texts are bit-inverted
// and end with a zero byte inside their fields, whose length is 1 to 3,599,999 frames and whose
// last two bytes hold its music number (track + 1). A file that fails a check is refused with a
// log line and the table in place stays; the result tells which.
bool cscene_music_install_table(const void* data, uint64_t size);
// Why the file is refused, or null when it is good (nothing is installed).
const char* cscene_music_check_table(const void* data, uint64_t size);
void cscene_music_reset_table();   // back to the built-in table

// The scene's game data: the row colours A (normal), B (the playing track) and C (second text),
// the locked name's placeholder, the time placeholder and the printf pattern joining minutes and
// seconds.
struct MusicRoomData {
    uint8_t colour_a[4], colour_b[4], colour_c[4];
    const char* locked_name;
    const char* no_time;
    const char* time_format;
    // The row of its keys: the play mode, every track's mark, the track's mark, skipping, the
    // cursor's rows and pages.
    const char* key_texts[5];
};
const MusicRoomData& cscene_music_data();
void cscene_music_data_set(const MusicRoomData* data);   // null: the built-in record

void cscene_music_state_construct(MusicRoomState* s);
void cscene_music_state_destroy(MusicRoomState* s);
void cscene_music_state_init();
void cscene_music_set_return_scene(int16_t id);
// Both pictures from in-memory files (backdrop, parts sheet); each block is freed.
void cscene_music_pictures_load(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b,
                                uint64_t size_b);
void cscene_music_pictures_release();

int32_t cscene_music_refresh_unlocks();
void cscene_music_pulse_alpha(MusicRoomState* s);
void cscene_music_format_number(char* buffer, int32_t n);
void cscene_music_format_two_digits(char* buffer, int32_t n);
int32_t cscene_music_count_playable();
int32_t cscene_music_next_track(bool wrap);
int32_t cscene_music_prev_track(bool wrap);
int32_t cscene_music_random_track();

void cscene_music_step(int32_t step);

// The music room's track file: checked, and when it is accepted installed and used: every text
// measured within its field, every length turned into a time text, the track choices walked with
// the bytes after the file picking the rotation, and the scene's first frames drawn through the
// quiet scene table, which measures texts and draws nothing.
#include <cstdlib>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/music_room.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    uint8_t* in = fuzz_game::copy(data, size);
    cscene_music_reset_table();
    const bool ok = cscene_music_install_table(in, size);
    FUZZ_CHECK(ok == (cscene_music_check_table(in, size) == nullptr));
    free(in);
    if (!ok) return 0;
    for (const MusicTrackEntry& e : cscene_music_tracks) {
        FUZZ_CHECK(strnlen(e.name, sizeof e.name) < sizeof e.name);
        FUZZ_CHECK(strnlen(e.note, sizeof e.note) < sizeof e.note);
        FUZZ_CHECK(e.length >= 1);
        char b[8];
        cscene_music_format_number(b, e.length / 3600);
        FUZZ_CHECK(strlen(b) <= 6);
        cscene_music_format_two_digits(b, e.length / 60 % 60);
        FUZZ_CHECK(strlen(b) == 4);
    }
    // The bytes after the twenty entries (or none) pick the rotation and the playing track.
    const uint8_t pick = size > 16 ? data[size - 1] : 0;
    for (int t = 0; t < kMusicTracks; t++) cscene_music_tracks[t].in_rotation = (uint8_t)((pick >> (t % 8)) & 1);
    cscene_music.playing = (int16_t)(pick % 21 - 1);
    for (bool wrap : {false, true}) {
        const int32_t next = cscene_music_next_track(wrap), prev = cscene_music_prev_track(wrap);
        FUZZ_CHECK(next >= -1 && next < kMusicTracks && prev >= -1 && prev < kMusicTracks);
    }
    const int32_t r = cscene_music_random_track();
    FUZZ_CHECK(r >= -1 && r < kMusicTracks);
    cscene_ops_set(&engc_fuzz::kQuietSceneOps);
    cscene_music.row = (int16_t)(pick % 7);
    cscene_music.page = (int16_t)(pick % 3);
    for (int f = 0; f < 3; f++) cscene_music_step(f);
    cscene_ops_set(nullptr);
    return 0;
}

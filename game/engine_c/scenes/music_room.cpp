// The music room's record and track table: the checked track file, the unlock rules, the alpha
// pulse, the full-width numbers and the choice of the next, previous or a random track.
#include "game/engine_c/scenes/music_room.h"

#include "game/engine_c/parts/text_units.h"

#include <cstdio>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/foundation/module_exit.h"
#include "platform_modules/plt.h"

// Holds the music room's shared record and live track table, and answers which track may play
// next. Track data starts as a built-in set and is replaced whole by a file that passes its
// checks. Unlock bits are worked out afresh from flags, collection percentage and scenario
// progress, while the rotation bits are the marks the scene toggles. Counting the playable tracks
// refreshes the unlocks first, and the next, previous and random choices all begin with that
// count, so they judge current progress. They only return a track index or -1; the scene's frame
// code starts the music and updates the record.
MusicRoomState cscene_music;
MusicTrackEntry cscene_music_tracks[kMusicTracks];
int32_t cscene_music_pulse_step = 2;

namespace {

MusicRoomState& S = cscene_music;

// Our own table: twenty tracks of one to four minutes, all in the rotation.
void built_in_table(MusicTrackEntry* t) {
    // The clearing also leaves every unlocked bit at 0, so the tracks stay locked until the next
    // refresh of the unlocks.
    memset(t, 0, sizeof(MusicTrackEntry) * kMusicTracks);
    static const char* const kNotes[4] = {"Theme", "Town", "Night", "Farewell"};
    for (int i = 0; i < kMusicTracks; i++) {
        snprintf(t[i].name, sizeof t[i].name, "Track %d", i + 1);
        snprintf(t[i].note, sizeof t[i].note, "%s %d", kNotes[i % 4], i / 4 + 1);
        // Lengths are in frames, 3600 to the minute: i % 5 runs from 0 to 4, giving 3600 to 10800.
        t[i].length = 3600 + 1800 * (i % 5);
        t[i].in_rotation = 1;
    }
}

[[maybe_unused]] const bool g_table = (built_in_table(cscene_music_tracks), true);

const MusicRoomData kBuiltIn = {
    {255, 255, 255, 255},
    {255, 220, 96, 255},
    {200, 200, 216, 255},   // the notes and what is not open: dimmer than A, and read on the cursor bar
    "\x81\x48\x81\x48\x81\x48",   // three full-width question marks
    "\x81\x7c\x81\x7c\x81\x46\x81\x7c\x81\x7c",
    "%s\x81\x46%s",               // minutes, a full-width colon, seconds
    {"Mode"_units, "All"_units, "Mark"_units, "Skip"_units, "Choose"_units},
};
const MusicRoomData* g_data = &kBuiltIn;

// The top byte is widened to unsigned before its shift, since a value of 128 or more moved up 24
// bits would not fit a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool text_ends(const uint8_t* p, size_t n) { return memchr(p, 0, n) != nullptr; }

// Undoes the bit inversion up to the stored zero, which is itself not inverted: 0xAB becomes 0x54,
// "T". The rest of the field is zeroed. A source without a zero in its n bytes would leave dst
// unterminated, which is why the table check requires one.
void copy_text(char* dst, const uint8_t* src, size_t n) {
    size_t k = 0;
    for (; k < n && src[k]; k++) dst[k] = (char)~src[k];
    memset(dst + k, 0, n - k);
}

bool playable(int32_t t) { return (cscene_music_tracks[t].unlocked & 1) && (cscene_music_tracks[t].in_rotation & 1); }

// Steps 4 and 5 of the choice: from playing + d, wrapping when asked, back to playing at most.
int32_t walk(bool wrap, int32_t d) {
    // Besides ruling out an empty search, this call refreshes the unlocked bits that playable()
    // reads below.
    if (cscene_music_count_playable() == 0) return -1;
    // With nothing playing (-1), going on starts at track 0; going back starts at -2, which wraps
    // to 19 or, without wrapping, ends in -1.
    int32_t i = S.playing + d;
    auto in_range = [&]() {
        if (i >= 0 && i < kMusicTracks) return true;
        if (!wrap) return false;
        i = i < 0 ? kMusicTracks - 1 : 0;
        return true;
    };
    if (!in_range()) return -1;
    for (int guard = 0; guard <= kMusicTracks; guard++) {
        if (playable(i)) return i;
        i += d;
        if (!in_range()) return -1;
        // Reached only when wrapping has passed all the other tracks without a match. As the count
        // was not zero, the playing track is then the one playable track, so it is chosen again.
        if (i == S.playing) return S.playing;
    }
    return -1;
}

}  // namespace

const char* cscene_music_check_table(const void* data, uint64_t size) {
    const uint8_t* p = (const uint8_t*)data;
    if (!p || size < 16) return "too short for its head";
    if (memcmp(p, "QTRK", 4) != 0) return "no QTRK magic";
    if (le32(p + 4) != kMusicTracks) return "not 20 entries";
    if (le32(p + 8) != sizeof(MusicTrackEntry)) return "entries are not 56 bytes";
    const uint64_t at = le32(p + 12);
    // The offset is compared with the size before the subtraction, which is unsigned and would
    // otherwise wrap to a huge value. The entries take 20 * 56 = 1120 bytes, so the smallest good
    // file has 1136.
    if (at < 16 || at > size || size - at < (uint64_t)kMusicTracks * sizeof(MusicTrackEntry))
        return "its entries lie outside the file";
    for (int t = 0; t < kMusicTracks; t++) {
        const uint8_t* e = p + at + (uint64_t)t * sizeof(MusicTrackEntry);
        if (!text_ends(e, 16) || !text_ends(e + 16, 32)) return "a text does not end inside its field";
        const int32_t length = (int32_t)le32(e + 48);
        // The upper limit keeps the minutes within three digits: 3599999 / 3600 is 999, the most
        // the number formatter shows.
        if (length < 1 || length > 3599999) return "a track length is out of range";
        if ((e[54] | e[55] << 8) != t + 1) return "a track number is out of order";
    }
    return nullptr;
}

bool cscene_music_install_table(const void* data, uint64_t size) {
    // The whole file is checked before the first write, so a refusal cannot leave the table half
    // replaced.
    if (const char* why = cscene_music_check_table(data, size)) {
        plt_log("engc: the music table (%llu bytes) is refused: %s", (unsigned long long)size, why);
        return false;
    }
    const uint8_t* p = (const uint8_t*)data + le32((const uint8_t*)data + 12);
    for (int t = 0; t < kMusicTracks; t++, p += sizeof(MusicTrackEntry)) {
        MusicTrackEntry& e = cscene_music_tracks[t];
        copy_text(e.name, p, sizeof e.name);
        copy_text(e.note, p + 16, sizeof e.note);
        e.length = (int32_t)le32(p + 48);
        // This bit holds only until the next refresh, which overwrites it from the player's
        // progress.
        e.unlocked = p[52] & 1;
        e.in_rotation = p[53] & 1;
        e.spare[0] = p[54];
        e.spare[1] = p[55];
    }
    return true;
}

void cscene_music_reset_table() { built_in_table(cscene_music_tracks); }

const MusicRoomData& cscene_music_data() { return *g_data; }
// Only the pointer is kept, so the record must outlive its use. Its time_format goes straight to
// snprintf with two strings, minutes then seconds, and must take exactly those.
void cscene_music_data_set(const MusicRoomData* data) { g_data = data ? data : &kBuiltIn; }

// Leaves mode, sub and playing alone; the scene's step 0 sets them on entry.
void cscene_music_state_construct(MusicRoomState* s) {
    handle_init_null(&s->backdrop);
    handle_init_null(&s->parts);
    s->row = s->page = 0;
    s->return_scene = 0;
    const uint8_t colour[4] = {255, 255, 0, 255};
    memcpy(s->pulse_colour, colour, 4);
}

void cscene_music_state_destroy(MusicRoomState* s) {
    handle_release(&s->parts);
    handle_release(&s->backdrop);
}

void cscene_music_state_init() {
    cscene_music_state_construct(&S);
    guest_atexit([](void* s) { cscene_music_state_destroy((MusicRoomState*)s); }, &S, nullptr);
}

namespace {
[[maybe_unused]] const bool g_initialised = (cscene_music_state_init(), true);
}  // namespace

void cscene_music_set_return_scene(int16_t id) { S.return_scene = id; }

void cscene_music_pictures_load(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b,
                                uint64_t size_b) {
    engc_slot_load(&S.backdrop, name_a, a, size_a);
    engc_slot_load(&S.parts, name_b, b, size_b);
}

void cscene_music_pictures_release() {
    engc_slot_drop(&S.backdrop);
    engc_slot_drop(&S.parts);
}

int32_t cscene_music_refresh_unlocks() {
    const int32_t percent = engc_system_record
                                ? cscene_collection_percent(engc_system_record->system_flags, engc_state_bank)
                                : 0;
    auto flag = [](int32_t id) { return engc_test_flag(id); };
    auto done = [](int32_t n) { return cscene_scenario_progress(n) >= 100; };
    // The position in this list is the track index, so the order matters. At 45 percent, for
    // example, tracks 14 (from 20) and 18 (from 40) are open, while 3 (from 60) and 11 (from 80)
    // are not.
    const bool open[kMusicTracks] = {
        true,          flag(6440),    flag(6448), percent >= 60, done(2),       flag(6441),    flag(6444),
        flag(6447),    done(3),       done(5),    flag(6443),    percent >= 80, flag(6449),    flag(6445),
        percent >= 20, done(4),       flag(6446), flag(6442),    percent >= 40, flag(6448) && flag(6449),
    };
    S.unlocked_count = 0;
    for (int t = 0; t < kMusicTracks; t++) {
        cscene_music_tracks[t].unlocked = open[t] ? 1 : 0;
        S.unlocked_count += open[t];
    }
    return S.unlocked_count;
}

// The sign of the shared step is the direction of the pulse. The sum is tested as an int before it
// goes back into a byte, where it would wrap: rising from 254 gives 256, which is held at 255 and
// turns the step to -2; falling from 1 gives -1, held at 0.
void cscene_music_pulse_alpha(MusicRoomState* s) {
    const int32_t a = s->pulse_colour[3] + cscene_music_pulse_step;
    if (cscene_music_pulse_step <= 0 && a <= 0) {
        cscene_music_pulse_step = 2;
        s->pulse_colour[3] = 0;
    } else if (cscene_music_pulse_step > 0 && a > 254) {
        cscene_music_pulse_step = -2;
        s->pulse_colour[3] = 255;
    } else {
        s->pulse_colour[3] = (uint8_t)a;
    }
}

namespace {

// Writes one full-width Shift-JIS digit of two bytes, so d must be 0 to 9: 7 gives 0x82 0x56.
char* put_digit(char* p, int32_t d) {
    *p++ = (char)0x82;
    *p++ = (char)(0x4F + d);
    return p;
}

// 0..999 in full-width digits without leading zeros, the tens kept when asked.
void full_width(char* buffer, int32_t n, bool tens) {
    if (n < 0) n = 0;
    if (n > 999) n = 999;
    const int32_t h = n / 100, t = n / 10 % 10, u = n % 10;
    char* p = buffer;
    if (h) p = put_digit(p, h);
    // A hundreds digit forces the tens out as well, so that 105 keeps its middle zero; with tens
    // set, 7 comes out as 07.
    if (h || t || tens) p = put_digit(p, t);
    p = put_digit(p, u);
    *p = 0;
}

}  // namespace

void cscene_music_format_number(char* buffer, int32_t n) { full_width(buffer, n, false); }
void cscene_music_format_two_digits(char* buffer, int32_t n) { full_width(buffer, n, true); }

int32_t cscene_music_count_playable() {
    cscene_music_refresh_unlocks();
    int32_t n = 0;
    for (int t = 0; t < kMusicTracks; t++) n += playable(t);
    return n;
}

int32_t cscene_music_next_track(bool wrap) { return walk(wrap, 1); }
int32_t cscene_music_prev_track(bool wrap) { return walk(wrap, -1); }

int32_t cscene_music_random_track() {
    const int32_t n = cscene_music_count_playable();
    if (n <= 0) return -1;
    auto lowest_other = [] {
        for (int t = 0; t < kMusicTracks; t++)
            if (playable(t) && t != S.playing) return t;
        return -1;
    };
    // With one other track left there is nothing to draw by chance.
    if (n == 2 && S.playing != -1) return lowest_other();
    // A sole playable track is returned even if it is the one playing, so random play then repeats
    // it.
    if (n == 1) {
        for (int t = 0; t < kMusicTracks; t++)
            if (playable(t)) return t;
    }
    // The bound is the index of the last candidate. With five playable tracks, the playing one
    // among them, four others remain and the bound is 3; with nothing playing it is 4.
    int32_t r = cscr_random(n - 2 + (S.playing == -1 ? 1 : 0));
    for (int t = 0; t < kMusicTracks; t++) {
        if (!playable(t) || t == S.playing) continue;
        // r counts down over the candidates only: an r of 2 passes two of them and takes the
        // third.
        if (r-- == 0) return t;
    }
    return -1;
}

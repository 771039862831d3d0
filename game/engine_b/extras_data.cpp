// The game data of Engine B's extras menu, music room and replay gallery (our own values), the
// texts they ask for by id, and their pad and sound calls.
#include <cstdio>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

const EngbExtrasData engb_extras_embedded = {
    // The built-in entry: the replay gallery, over the second pair group's items.
    {"R e p l a y s ", "G a l l e r y ", 0, 3, 3, 0, 0, {0, 0}, 9, 0, kExtrasGalleryGroup, 0, 0, 0, {0, 0}},
    {0, 0, 0, 160},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255},
    {255, 240, 200, 255},
    "N e w   m u s i c   i n   t h e   m u s i c   r o o m ",
    {"A   n e w   s c e n e   c a n   b e ", "r e p l a y e d   i n   t h e   g a l l e r y "},
    18,
    9558,
    9700,
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0},
    // Sheet rectangles: indicators, play modes, lock states, play states, the playlist mark, the
    // locked-line bar and the cursor bar. The play modes' panel, 12 tall at y 200, stands level
    // with the list's last line beside it.
    {{0, 0, 16, 16},
     {16, 0, 32, 16},
     {32, 0, 48, 16},
     {48, 0, 64, 16},
     {0, 16, 40, 28},
     {40, 16, 80, 28},
     {80, 16, 120, 28},
     {0, 32, 40, 44},
     {0, 48, 24, 72},
     {24, 48, 48, 72},
     {48, 48, 72, 72},
     {72, 48, 96, 72},
     {64, 0, 72, 8},
     {0, 80, 127, 100},
     {0, 104, 127, 124}},
    {1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1,
     18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18, 1, 18},
    {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
     216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231,
     232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 120},
    {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
     316, 317, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327, 328, 329, 330, 331,
     332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345},
    {},
    "- - - ",
    ": ",
    {255, 255, 255, 255},
    {180, 200, 255, 255},
    {255, 220, 80, 255},
    // Gallery: scenes 1..16 of the side program, unlocked by flags 2300..2315.
    {{1, 0, 0, 2300, "A t   t h e   h a r b o u r "},
     {2, 1, 1, 2301, "T h e   l a n t e r n "},
     {3, 2, 2, 2302, "N i g h t   t i d e "},
     {4, 3, 3, 2303, "T h e   m a p "},
     {5, 4, 4, 2304, "T e a   a t   d a w n "},
     {6, 5, 5, 2305, "T h e   b o a r d "},
     {7, 6, 6, 2306, "O l d   n a m e s "},
     {8, 7, 7, 2307, "T h e   l e t t e r "},
     {9, 0, 8, 2308, "R a i n "},
     {10, 1, 9, 2309, "T h e   b r i d g e "},
     {11, 2, 0, 2310, "L o w   w a t e r "},
     {12, 3, 1, 2311, "T h e   b e l l "},
     {13, 4, 2, 2312, "S m o k e "},
     {14, 5, 3, 2313, "T h e   q u a y "},
     {15, 6, 4, 2314, "L a s t   l i g h t "},
     {16, 7, 5, 2315, "H o m e "}},
    {"engb/gallery_a0.tex", "engb/gallery_a1.tex", "engb/gallery_b.tex"},
    // Rectangles in sheet units: the two frames, then images 0..10.
    {{0, 0, 240, 120},
     {0, 120, 240, 240},
     {0, 0, 0, 0},
     {0, 0, 0, 0},
     {0, 0, 0, 0},
     {240, 0, 280, 40},
     {240, 40, 300, 100},
     {300, 40, 360, 100},
     {240, 100, 300, 160},
     {300, 100, 360, 160},
     {360, 0, 400, 40},
     {360, 40, 400, 80},
     {400, 0, 440, 40},
     {400, 40, 440, 80},
     {440, 0, 480, 240},
     {480, 0, 512, 64}},
    {"P r o l o g u e ", "O n e ", "T w o ", "T h r e e ", "F o u r ", "F i v e ", "S i x ",
     "E p i l o g u e "},
    "? ? ? ",
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    0xFFFFFFFFu,
};

namespace {

const EngbExtrasData* g_data = &engb_extras_embedded;

void effect(int32_t n) {
    switch (n) {
    case 1: gutil_se_play_01(0); break;
    case 2: gutil_se_play_02(0); break;
    case 4: gutil_se_play_04(0); break;
    case 5: gutil_se_play_05(0); break;
    case 10: gutil_se_play_10(0); break;
    case 30: gutil_se_play_30(0); break;
    default: break;
    }
}

const EngbExtrasIo kGameIo = {
    gutil_pad_button_state,
    effect,
    [](int32_t g, int16_t id, int16_t volume, int32_t loop) { gutil_snd_bgm_play(g, id, volume, 0, loop); },
    [](int32_t g, int16_t id, int32_t start) { gutil_snd_bgm_prepare(g, id, (int16_t)start); },
    [](int32_t g) { gutil_snd_bgm_stop(g, false); },
    gutil_snd_bgm_is_playing,
    gutil_snd_aux_ready,
    []() { return (int32_t)gutil_snd_active_group(); },
    gutil_snd_group_stop,
};
const EngbExtrasIo* g_io = &kGameIo;

// A text of ASCII characters as two-byte units into a buffer of its own.
const char* widen(char* out, size_t room, const char* ascii) {
    size_t k = 0;
    for (; *ascii && k + 3 < room; ascii++) out[k++] = *ascii, out[k++] = ' ';
    out[k] = out[k + 1] = 0;
    return out;
}

}  // namespace

const EngbExtrasData& engb_extras_data() { return *g_data; }
void engb_extras_data_set(const EngbExtrasData* data) { g_data = data ? data : &engb_extras_embedded; }
const EngbExtrasIo& engb_extras_io() { return *g_io; }
void engb_extras_io_set(const EngbExtrasIo* io) { g_io = io ? io : &kGameIo; }

// Engine B's texts by id: the music room's questions and labels, and each track's label (200 +
// track), its name, and list text (300 + track), the part of the story that opens it (as the
// extras caption their chapters; "All" the whole story's completion). A locked track's line still
// shows its list text: that names no track alone.
const char* engb_text_get(int32_t n) {
    static char labels[kMusicTracks][24], lists[kMusicTracks][40];
    static const bool built = [] {
        static const char* const kOpenedBy[] = {"Part 1", "Part 2", "Part 3", "Part 4"};
        for (int32_t i = 0; i < kMusicTracks; i++) {
            char a[12];
            snprintf(a, sizeof a, "Tune %d", i + 1);
            widen(labels[i], sizeof labels[i], a);
            widen(lists[i], sizeof lists[i], i < 28 ? kOpenedBy[i / 7] : "All");
        }
        return true;
    }();
    (void)built;
    switch (n) {
    case 120: return "T h e m e ";
    case 121: return "? ? ? ";
    case 150: return "L e a v e   t h e   r o o m ? ";
    case 151: return "T h e m e   ( m a i n ) ";
    default: break;
    }
    if (n >= 200 && n < 200 + kMusicTracks) return labels[n - 200];
    if (n >= 300 && n < 300 + kMusicTracks) return lists[n - 300];
    return "";
}

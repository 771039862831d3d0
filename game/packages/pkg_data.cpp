#include "game/packages/pkg_data.h"

#include "game/foundation/game_data.h"

namespace {

// Our own sound-bank names: every table holds its program's count of entries; the last ones name
// the ids listed in `High` (ascending), which the program plays beyond the others, ids 1 up.
template <uint32_t P, uint32_t T, uint32_t... High>
struct Names {
    static constexpr uint32_t n = kPkgSoundCounts[P][T];
    static constexpr uint32_t high[] = {0, High...};
    static constexpr uint32_t k = sizeof...(High);
    static_assert(k <= n);
    PkgSoundName entries[n];
    char text[n][16];
    Names() {
        for (uint32_t i = 0; i < n; i++) {
            const char digits[] = "0123456789";
            char* t = text[i];
            int c = 0;
            for (const char* p = T ? "se" : "bgm"; *p; p++) t[c++] = *p;
            t[c++] = (char)('0' + P);
            t[c++] = '_';
            const uint32_t v = i < n - k ? i + 1 : high[1 + i - (n - k)];
            for (uint32_t d = 1000; d; d /= 10) t[c++] = digits[(v / d) % 10];
            t[c] = 0;
            entries[i] = {(int32_t)v, 0, t};
        }
    }
};

const Names<0, 0> g_n00;
const Names<0, 1> g_n01;
const Names<1, 0> g_n10;
const Names<1, 1> g_n11;
const Names<2, 0> g_n20;
// Engine C's board game effects and its title's two logo cues.
const Names<2, 1, 414, 622, 629, 641, 642> g_n21;
// The start-up menu's music and its three interface sounds.
const Names<3, 0, 22> g_n30;
const Names<3, 1, 2, 4, 10> g_n31;

}  // namespace

const PkgData pkg_embedded_data = {
    {"rom:/", "rom:/", "save:/", "temp:/", "", "rom:/", "cache:/", "rom:/"},
    "%s",
    "%s%s",
    {1, 0x8006, 3, 1, 0x8006, 1, 1, 1},
    "pkg io %u",
    "blob cache",
    0x41484352414d454dull,   // "MEMARCHA"
    0x42484352414d454dull,   // "MEMARCHB"
    "pkg/%s.pkg",
    "loader worker",
    0x2545f4914f6cdd1dull,
    {{{g_n00.entries}, {g_n01.entries}},
     {{g_n10.entries}, {g_n11.entries}},
     {{g_n20.entries}, {g_n21.entries}},
     {{g_n30.entries}, {g_n31.entries}}},
};

const PkgData& pkg_data() {
    const PkgData* d = game_data().pkg;
    return d ? *d : pkg_embedded_data;
}

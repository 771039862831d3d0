#include "game/packages/pkg_data.h"

#include "game/foundation/game_data.h"

namespace {

// Our own sound-bank names: every table holds its program's count of entries, ids 1 up.
template <uint32_t P, uint32_t T>
struct Names {
    static constexpr uint32_t n = kPkgSoundCounts[P][T];
    PkgSoundName entries[n];
    char text[n][16];
    Names() {
        for (uint32_t i = 0; i < n; i++) {
            const char digits[] = "0123456789";
            char* t = text[i];
            int k = 0;
            for (const char* p = T ? "se" : "bgm"; *p; p++) t[k++] = *p;
            t[k++] = (char)('0' + P);
            t[k++] = '_';
            uint32_t v = i + 1, d = 1000;
            for (; d; d /= 10) t[k++] = digits[(v / d) % 10];
            t[k] = 0;
            entries[i] = {(int32_t)(i + 1), 0, t};
        }
    }
};

const Names<0, 0> g_n00;
const Names<0, 1> g_n01;
const Names<1, 0> g_n10;
const Names<1, 1> g_n11;
const Names<2, 0> g_n20;
const Names<2, 1> g_n21;
const Names<3, 0> g_n30;
const Names<3, 1> g_n31;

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

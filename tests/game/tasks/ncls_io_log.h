// A table of the task tree's draws, pad and sound calls that records the draws and sound effects
// as text lines, with the buttons pressed and held this frame.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/tasks/ncls_task.h"

namespace ncls_test {

using Log = std::vector<std::string>;
inline Log g_log;                 // draws and sounds
// Button numbers that the pad callbacks of kLogIo look up for pad 0; a number found in g_buttons
// answers 2, one found in g_held answers true. Nothing here clears them, so a test must empty
// g_buttons after a step or the next step sees the same press again.
inline std::set<int32_t> g_buttons, g_held;
inline int32_t (*g_rand)();       // the random source; null answers 0

inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
    // A line longer than 255 characters is cut here without an error, so an expected line built
    // with fmt is cut at the same place as the logged one.
    char b[256];
    va_list ap;
    va_start(ap, f);
    vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

template <class R, class... A>
R nothing(A...) {
    // R() is valid for void as well, so one template fills callbacks with and without a result;
    // the others answer false or zero.
    return R();
}

// Shared by the icon, up and down callbacks, whose arguments are alike. Of the colour only the
// fourth byte is logged, after the "a", so a test sees fades but no change of tint.
inline void log_mark(const char* which, int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* c, int32_t mode) {
    g_log.push_back(fmt("%s %d %d %d %d a %d mode %d", which, x, y, z, p, c[3], mode));
}

// The initialisers go by position, so their order must follow the members of NclsIo. Two
// neighbours of the same signature could be swapped without a compile error, and a sound or a draw
// would then land in the wrong line.
inline const NclsIo kLogIo = {
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle*, const uint8_t* c, bool u, int32_t last,
       float sx, float sy, float sw, float sh) {
        g_log.push_back(fmt("sprite %d %d %d %dx%d a %d u %d last %d src %g %g %g %g", x, y, z, w, h, c[3], u, last, sx,
                            sy, sw, sh));
    },
    [](int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* c, int32_t mode) {
        g_log.push_back(fmt("box %d %d %d %d %dx%d a %d mode %d", style, x, y, z, w, h, c[3], mode));
        return (int32_t)0;
    },
    [](int32_t x, int32_t y, int32_t z, const char* s, int32_t, int32_t, int32_t, const uint8_t* c) {
        g_log.push_back(fmt("text %d %d %d '%s' a %d", x, y, z, s, c[3]));
    },
    [](const char* s, int32_t, int32_t, int32_t) { return (int32_t)(6 * strlen(s)); },
    [](int32_t b, int32_t pad) { return pad == 0 && g_buttons.count(b) ? 2 : 0; },
    nothing<void, int32_t>,
    nothing<bool>,
    nothing<void, int32_t, int32_t>,
    nothing<void, int32_t, int32_t>,
    nothing<void>,
    nothing<bool>,
    nothing<void, int32_t>,
    nothing<bool>,
    nothing<void, int32_t, int32_t>,
    nothing<void, int32_t, int32_t>,
    nothing<void>,
    nothing<bool>,
    [](int32_t id, int32_t v) { g_log.push_back(fmt("se %d %d", id, v)); },
    [](int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* c, int32_t mode) { log_mark("icon", x, y, z, p, c, mode); },
    [](int32_t b, int32_t pad) { return pad == 0 && g_held.count(b) != 0; },
    [](int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* c, int32_t mode) { log_mark("up", x, y, z, p, c, mode); },
    [](int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* c, int32_t mode) { log_mark("down", x, y, z, p, c, mode); },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle*, const uint8_t* c, int32_t length,
       int32_t last, float sx, float sy, float sw, float sh, float angle) {
        g_log.push_back(fmt("turned %d %d %d %dx%d a %d len %d last %d src %g %g %g %g angle %.6f", x, y, z, w, h, c[3],
                            length, last, sx, sy, sw, sh, angle));
    },
    [] { return g_rand ? g_rand() : 0; },
};

}  // namespace ncls_test

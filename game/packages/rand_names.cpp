/*
 * Steps a random generator, rounds floats to integers and looks up sound names for a program. The
 * generator has one shared state, which the first call loads from pkg_data, so a value written
 * before that call is lost.
 */
#include "game/packages/rand_names.h"

#include <climits>

#include "game/foundation/app_flags.h"
#include "platform_modules/plt.h"

uint64_t gutil_rand_state;

namespace {

bool g_rand_started;

const PkgSoundName* table(int32_t program, uint32_t which, uint32_t* count) {
    if (program < 0 || program >= (int32_t)kPkgPrograms)
        plt_fatal("gutil_snd_table: no program %d (the selector holds 0 to 3)", program);
    *count = kPkgSoundCounts[program][which];
    return pkg_data().sound_tables[program][which].entries;
}

const char* name(uint32_t which, int32_t id) {
    uint32_t n;
    const PkgSoundName* t = table(app_game_selector.running, which, &n);
    for (uint32_t i = 0; i < n; i++)
        if (t[i].id == id) return t[i].name;
    return nullptr;
}

}  // namespace

uint32_t gutil_rand_mod(uint32_t n) {
    if (!g_rand_started) {
        g_rand_started = true;
        gutil_rand_state = pkg_data().random_state;
    }
    // Wraps modulo 2^64. State 1 gives 877 + 57377 = 58254, so n = 100 returns 54; n = 0 returns 0
    // but still advances the state.
    gutil_rand_state = gutil_rand_state * 877 + 57377;
    return n ? (uint32_t)(gutil_rand_state % n) : 0;
}

uint32_t gutil_rand_mod_byte(uint32_t n) { return gutil_rand_mod(n & 0xff); }

int32_t gutil_round_half_away(float x) {
    // NaN and values outside int32_t are settled first, because converting them is undefined. 2.5
    // leaves f = 0.5 and gives 3; -2.5 gives -3.
    if (x != x) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    int32_t i = (int32_t)x;
    float f = x - (float)i;
    if (f >= 0.5f && i < INT32_MAX) i++;
    if (f <= -0.5f && i > INT32_MIN) i--;
    return i;
}

const PkgSoundName* gutil_snd_table_a(int32_t program, uint32_t* count) { return table(program, 0, count); }
const PkgSoundName* gutil_snd_table_b(int32_t program, uint32_t* count) { return table(program, 1, count); }
const char* gutil_snd_name_a(int32_t id) { return name(0, id); }
const char* gutil_snd_name_b(int32_t id) { return name(1, id); }

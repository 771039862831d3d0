/*
 * Mixes a small random pool before each frame and counts play time after it. Both work on
 * app_mode_frame, whose seed moves on with each draw; the clock itself lives in the settings
 * block.
 */
#include "game/util/mode_frame.h"

#include <cmath>

#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

AppModeFrame app_mode_frame;
GameSettingsBlock* app_settings_block;

uint32_t app_random(uint32_t n) {
    uint64_t& seed = app_mode_frame.seed;
    // The product wraps at 64 bits, and the seed advances even when n is 0. From seed 1 the next
    // is 58254, so n = 10 gives 4.
    seed = seed * 877u + 57377u;
    return n ? (uint32_t)(seed % n) : 0;
}

uint32_t mode_frame_begin(uint32_t modulus) {
    AppModeFrame& f = app_mode_frame;
    f.pool_index = f.pool_index + 1 == 3 ? 0 : f.pool_index + 1;
    for (uint64_t i = 0; i < 3; i++)
        if (f.pool_index != i) f.pool[i] = app_random(0xffffffffu);
    // The sum is taken in 64 bits, so three words below 2^32 cannot overflow it.
    return modulus ? (uint32_t)((f.pool[0] + f.pool[1] + f.pool[2]) % modulus) : 0;
}

void mode_frame_end() {
    GameSettingsBlock* b = app_settings_block;
    // No clock to advance until the save data screen installs the settings block.
    if (!app_mode_frame.play_time_on || !b || b->hours > 9998) return;
    // The carries run from small to large, so one call can turn 0:59:59 and frame 59 into 1:00:00.
    // Once hours reach 9999 the clock stands still.
    if (++b->frames >= 60) {
        b->seconds++;
        b->frames = 0;
    }
    if (b->seconds >= 60) {
        b->minutes++;
        b->seconds = 0;
    }
    if (b->minutes >= 60) {
        b->hours++;
        b->minutes = 0;
    }
}

void app_set_word_a(int32_t value) { app_mode_frame.play_time_on = value; }

void app_apply_volume_levels() {
    // Call this only once the settings block is installed.
    gutil_snd_set_bgm_setting(app_settings_block->music_level);
    gutil_snd_set_se_setting(app_settings_block->effect_level);
}

int32_t app_round_to_int(float x) {
    int32_t t;
    if (std::isnan(x))
        t = 0;
    else if (x >= 2147483648.0f)
        t = INT32_MAX;
    else if (x < -2147483648.0f)
        t = INT32_MIN;
    else
        t = (int32_t)x;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    float f = x - (float)t;
    // Values past the int32 range stay at its ends rather than stepping around them.
    if (f >= 0.5f && t != INT32_MAX) t++;
    if (f <= -0.5f && t != INT32_MIN) t--;
    return t;
}

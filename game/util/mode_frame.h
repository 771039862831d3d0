// What the main game's mode machine does around every frame: the random pool before the mode's
// handler, the play-time clock after it. With the game's linear congruential generator, the
// play-time switch, the re-application of the stored volume levels and a rounding helper.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The main game's settings block, owned and saved by the save code.
struct GameSettingsBlock {
    uint8_t head[12];
    uint16_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t frames;   // 60 per second
    uint8_t body[175];
    uint8_t music_level;    // 0..10
    uint8_t effect_level;   // 0..10
    uint8_t tail[62];
};
static_assert(offsetof(GameSettingsBlock, hours) == 12 && offsetof(GameSettingsBlock, frames) == 16);
static_assert(offsetof(GameSettingsBlock, music_level) == 192 && sizeof(GameSettingsBlock) == 256);

struct AppModeFrame {
    int32_t play_time_on;   // non-zero: mode_frame_end advances the clock
    uint64_t pool_index;    // the pool word not refreshed this frame
    uint64_t pool[3];       // each below 2^32
    uint64_t seed;          // shared with the screen toolkit's random routine
};
extern AppModeFrame app_mode_frame;
extern GameSettingsBlock* app_settings_block;

uint32_t mode_frame_begin(uint32_t modulus);
void mode_frame_end();
void app_set_word_a(int32_t value);
uint32_t app_random(uint32_t n);
void app_apply_volume_levels();
int32_t app_round_to_int(float x);


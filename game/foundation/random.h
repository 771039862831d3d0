// The game's MT19937 generator, seeded with a fixed value at start-up so that every run draws the
// same sequence, and its microsecond clock.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kAppRandomSeed = 415766;
constexpr int kAppRandomWords = 624;

struct AppRandom {
    uint32_t* next;   // next state word to hand out; null before the first seeding
    uint32_t left;    // words left before the next regeneration
    uint32_t seeded;
    uint32_t state[kAppRandomWords];
};
static_assert(offsetof(AppRandom, state) == 16 && sizeof(AppRandom) == 16 + 4 * kAppRandomWords);

extern AppRandom* app_random_global;

void app_random_init(AppRandom* g, uint32_t seed);
// Seeds and regenerates; the first output of the seeding is skipped.
void app_random_seed(AppRandom* g, uint32_t seed);
uint32_t app_random_next(AppRandom* g);
// In [0, n); n = 0 stops the program.
uint32_t app_random_below(AppRandom* g, uint32_t n);
uint32_t app_rand_below(uint32_t n);
void app_random_dtor(AppRandom* g);

void app_random_twist(AppRandom* g);
uint32_t app_random_next_raw(AppRandom* g);
uint32_t app_random_temper(uint32_t y);
uint32_t app_random_twist_word(uint32_t u, uint32_t v, uint32_t m);
uint32_t app_random_mix_bits(uint32_t u, uint32_t v);
uint32_t app_random_select(uint32_t flag, uint32_t a, uint32_t b);

int64_t app_now_us();

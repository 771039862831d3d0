/*
 * Hands out 32-bit words from a block of 624: app_random_seed fills the block, app_random_twist
 * regenerates it in place once it is used up, and app_random_temper mixes a word on its way out
 * without changing the state. One static generator stands behind app_random_global and
 * app_rand_below. Draws take no lock, so threads that share a generator must take turns.
 */
#include "game/foundation/random.h"

#include "platform_modules/plt.h"

namespace {

constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908b0dfu;

struct GlobalRandom {
    AppRandom g;
    GlobalRandom() { app_random_init(&g, kAppRandomSeed); }
    ~GlobalRandom() { app_random_dtor(&g); }
};
GlobalRandom g_random;

}  // namespace

// Set before constructors run. A draw made by an earlier constructor finds a zero-filled
// generator, which seeds itself; g_random's own constructor then restarts the sequence.
AppRandom* app_random_global = &g_random.g;

uint32_t app_random_mix_bits(uint32_t u, uint32_t v) { return (u & 0x80000000u) | (v & 0x7fffffffu); }

uint32_t app_random_select(uint32_t flag, uint32_t a, uint32_t b) { return (a & (0u - (flag & 1))) | (b & ((flag & 1) - 1u)); }

uint32_t app_random_twist_word(uint32_t u, uint32_t v, uint32_t m) {
    uint32_t y = app_random_mix_bits(u, v);
    return m ^ (y >> 1) ^ app_random_select(y, kMatrix, 0);
}

uint32_t app_random_temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y ^ (y >> 18);
}

void app_random_init(AppRandom* g, uint32_t seed) {
    g->next = nullptr;
    g->left = 1;
    g->seeded = 0;
    app_random_seed(g, seed);
}

void app_random_seed(AppRandom* g, uint32_t seed) {
    g->state[0] = seed;
    for (uint32_t i = 1; i < kAppRandomWords; i++)
        g->state[i] = 1812433253u * (g->state[i - 1] ^ (g->state[i - 1] >> 30)) + i;
    // Set before the twist, which would otherwise call back here without end.
    g->seeded = 1;
    app_random_twist(g);
    // left stays at 624 with 623 words to hand out: it runs one ahead, and the draw that finds it
    // at 1 regenerates.
    g->next++;
}

void app_random_twist(AppRandom* g) {
    if (!g->seeded) app_random_seed(g, kAppRandomSeed);
    g->left = kAppRandomWords;
    g->next = g->state;
    uint32_t* s = g->state;
    int i = 0;
    for (; i < kAppRandomWords - kShift; i++) s[i] = app_random_twist_word(s[i], s[i + 1], s[i + kShift]);
    // From i = 227 on, the word 397 places ahead wraps round to s[i - 227], which the first loop
    // has already regenerated.
    for (; i < kAppRandomWords - 1; i++) s[i] = app_random_twist_word(s[i], s[i + 1], s[i + kShift - kAppRandomWords]);
    s[i] = app_random_twist_word(s[i], s[0], s[kShift - 1]);
}

uint32_t app_random_next_raw(AppRandom* g) {
    if (g->left-- == 1) app_random_twist(g);
    if (!g->next) {
        // A zero-filled generator: this draw counts against the fresh seeding.
        app_random_seed(g, kAppRandomSeed);
        g->left--;
    }
    return *g->next++;
}

uint32_t app_random_next(AppRandom* g) { return app_random_temper(app_random_next_raw(g)); }

uint32_t app_random_below(AppRandom* g, uint32_t n) {
    if (n == 0) plt_fatal("app_random_below: the range is empty (n is 0)");
    uint32_t bucket = 0xffffffffu / n;
    // The quotient can reach n, so the remainder folds it back: for n = 10 the bucket is
    // 429496729, and a draw of 4294967295 gives 10, then 0.
    return (app_random_next(g) / bucket) % n;
}

uint32_t app_rand_below(uint32_t n) { return app_random_below(app_random_global, n); }

void app_random_dtor(AppRandom*) {}

int64_t app_now_us() { return plt_tick_to_nanoseconds(plt_get_system_tick()) / 1000; }

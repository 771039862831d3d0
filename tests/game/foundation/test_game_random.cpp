// The game's random numbers: the MT19937 generator against the reference sequence (seedings, the
// skipped first output, regeneration, a zero-filled generator), draws below a bound, the linear
// congruential generator and the per-frame random pool, and the microsecond clock.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "game/foundation/random.h"
#include "game/util/mode_frame.h"
#include "platform_modules/plt.h"

namespace {

// The untempered word whose tempered output is y.
uint32_t untemper(uint32_t y) {
    // Undoes the tempering steps, last one first. A shift of 18 leaves no overlap within 32 bits,
    // so applying the step again cancels it; the masked shift by 15 cancels in the same way.
    y ^= y >> 18;
    y ^= (y << 15) & 0xefc60000u;
    uint32_t x = y;
    // The low 7 bits of y are already right, and each pass corrects 7 more, so five passes cover
    // all 32. The loop below does the same from the top, 11 bits at a time.
    for (int i = 0; i < 5; i++) x = y ^ ((x << 7) & 0x9d2c5680u);
    y = x;
    x = y;
    for (int i = 0; i < 3; i++) x = y ^ (x >> 11);
    return x;
}

TEST(game_random, the_global_generator_starts_at_the_second_output_of_its_seed) {
    // Needs a process in which nothing has drawn from app_random_global yet, as the expected
    // values are the first ones it gives.
    std::mt19937 ref(kAppRandomSeed);
    EXPECT_EQ(ref(), 465137069u);
    EXPECT_EQ(app_random_next(app_random_global), 2712995748u);
    EXPECT_EQ(ref(), 2712995748u);
    EXPECT_EQ(app_random_next(app_random_global), 3187131876u);
}

TEST(game_random, a_seeded_generator_follows_the_reference_sequence) {
    static AppRandom g;
    app_random_init(&g, 5489);
    EXPECT_EQ(app_random_next(&g), 581869302u) << "3499211612, the first output, is skipped";
    for (uint32_t seed : {5489u, kAppRandomSeed, 0u, 0xffffffffu}) {
        app_random_init(&g, seed);
        // The seeding skips state[0], so next points at state[1], while left still starts at the
        // full 624.
        EXPECT_EQ(g.left, 624u);
        EXPECT_EQ(g.next, &g.state[1]);
        EXPECT_EQ(g.seeded, 1u);
        std::mt19937 ref(seed);
        ref.discard(1);
        // 2000 draws cross three regenerations, at draws 624, 1248 and 1872.
        for (int i = 0; i < 2000; i++) ASSERT_EQ(app_random_next(&g), ref()) << seed << " draw " << i;
    }
    app_random_seed(&g, 9);
    std::mt19937 ref(9);
    ref.discard(1);
    EXPECT_EQ(app_random_next(&g), ref()) << "a reseeding starts over";
}

TEST(game_random, the_624th_draw_after_a_seeding_regenerates_first) {
    static AppRandom g;
    app_random_init(&g, 1);
    uint32_t w0 = g.state[0];
    // left falls from 624 to 1 while the state stays as seeded. The next draw rebuilds all the
    // words first and then uses state[0], which leaves next at state[1].
    for (int i = 0; i < 623; i++) app_random_next(&g);
    EXPECT_EQ(g.left, 1u);
    EXPECT_EQ(g.state[0], w0);
    std::mt19937 ref(1);
    ref.discard(624);
    EXPECT_EQ(app_random_next(&g), ref());
    EXPECT_NE(g.state[0], w0);
    EXPECT_EQ(g.next, &g.state[1]);
}

TEST(game_random, a_zero_filled_generator_seeds_itself) {
    static AppRandom z;
    z = {};
    std::mt19937 ref(kAppRandomSeed);
    ref.discard(1);
    // Nothing seeds z beforehand: the first draw finds seeded at 0 and uses kAppRandomSeed. 1300
    // draws then pass two regenerations.
    for (int i = 0; i < 1300; i++) ASSERT_EQ(app_random_next(&z), ref()) << "draw " << i;
    static AppRandom u;
    u = {};
    app_random_twist(&u);
    EXPECT_EQ(u.seeded, 1u);
}

TEST(game_random, draws_below_a_bound_fold_the_top_bucket_back) {
    static AppRandom g;
    app_random_init(&g, 77);
    std::mt19937 ref(77);
    ref.discard(1);
    for (uint32_t n : {1u, 2u, 3u, 25u, 1000u, 0x80000001u, 0xffffffffu})
        for (int i = 0; i < 200; i++) {
            // Both generators are drawn once per round and so stay in step. For a bound of
            // 0x80000001 the bucket width is 1, so the final modulo folds almost half of the
            // outputs back.
            uint32_t r = app_random_below(&g, n), want = (ref() / (0xffffffffu / n)) % n;
            ASSERT_EQ(r, want) << n;
            ASSERT_LT(r, n);
        }
    // An output of 0xffffffff: bucket 0x55555555, quotient 3, folded back to 0.
    g.state[300] = untemper(0xffffffffu);
    // Such an output is too rare to wait for, so it is planted in the state. left must be above 1,
    // or the draw would regenerate and overwrite the word.
    g.next = &g.state[300];
    g.left = 10;
    EXPECT_EQ(app_random_below(&g, 3), 0u);
    EXPECT_EXIT(app_random_below(&g, 0), ::testing::ExitedWithCode(70), "app_random_below");
    app_rand_below(5);
}

// The seed steps s -> 877 s + 57377 modulo 2^64 from 0: 57377, 50377006, 44180691639,
// 38746466624780 (worked out by hand); draws are the seed modulo the bound, pool words the seed
// modulo 0xffffffff.
TEST(game_random, the_linear_generator_and_the_frame_pool) {
    app_mode_frame = {};
    EXPECT_EQ(app_random(0xffffffffu), 57377u);
    EXPECT_EQ(app_mode_frame.seed, 57377u);
    EXPECT_EQ(app_random(0), 0u) << "a zero bound still steps the seed";
    EXPECT_EQ(app_mode_frame.seed, 50377006u);
    EXPECT_EQ(app_random(1000), 639u);
    EXPECT_EQ(app_mode_frame.seed, 44180691639u);
    // The seed must step in unsigned 64-bit arithmetic, where the overflow is simply cut off.
    app_mode_frame.seed = 11354287054991242010u;   // past 2^63: the product wraps
    EXPECT_EQ(app_random(0xffffffffu), 673124633u);
    EXPECT_EQ(app_mode_frame.seed, 14914691497870979123u);

    app_mode_frame = {};
    app_mode_frame.pool_index = 2;
    app_mode_frame.pool[0] = 11;
    // The index goes from 2 round to 0. The other two words are then redrawn in index order, 1
    // before 2, which fixes which seed each one gets. A bound of 0 returns 0.
    EXPECT_EQ(mode_frame_begin(0), 0u);
    EXPECT_EQ(app_mode_frame.pool_index, 0u);
    EXPECT_EQ(app_mode_frame.pool[0], 11u) << "the word of the new index is kept";
    EXPECT_EQ(app_mode_frame.pool[1], 57377u);
    EXPECT_EQ(app_mode_frame.pool[2], 50377006u);
    EXPECT_EQ(app_mode_frame.seed, 50377006u);
    // The index is now 1, so the word drawn for it last time stays, and words 0 and 2 take the
    // next two seeds. The result is the sum of all three modulo the bound.
    uint32_t r = mode_frame_begin(97);
    EXPECT_EQ(app_mode_frame.pool_index, 1u);
    EXPECT_EQ(app_mode_frame.pool[1], 57377u);
    EXPECT_EQ(app_mode_frame.pool[0], 1231018689u);   // 44180691639 mod 0xffffffff
    EXPECT_EQ(app_mode_frame.pool[2], 1566656585u);   // 38746466624780 mod 0xffffffff
    EXPECT_EQ(r, 63u);                                // (1231018689 + 57377 + 1566656585) mod 97
    mode_frame_begin(0);
    EXPECT_EQ(app_mode_frame.pool_index, 2u);
    mode_frame_begin(0);
    EXPECT_EQ(app_mode_frame.pool_index, 0u);
}

TEST(game_random, the_microsecond_clock_follows_the_system_tick) {
    EXPECT_EQ(plt_tick_to_nanoseconds(19200000), 1000000000);
    // 19.2 million ticks make a second, so one tick is 625/12 nanoseconds and 12 ticks are the
    // smallest count that converts without a remainder.
    EXPECT_EQ(plt_tick_to_nanoseconds(12), 625);
    int64_t a = app_now_us();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    int64_t b = app_now_us();
    // Only a lower bound is checked: a sleep may last longer than asked, but not shorter.
    EXPECT_GE(b - a, 3000);
}

}  // namespace

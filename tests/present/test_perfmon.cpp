// The machine monitor: frame rate and frame times from the presents fed to it, the half-second
// averages, the modes, the sampling thread's machine figures from the platform counters (the GPU
// vendors' libraries are not on this machine), and how a vendor device is matched by name.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/plat.h"
#include "runtime/present/perf.h"
#include "runtime/present/perfmon.h"

namespace {

constexpr uint64_t kMs = 1000000;

class perfmon : public ::testing::Test {
  protected:
    uint64_t now = 5000 * kMs;

    void SetUp() override { perfmon_mode(0); }
    void TearDown() override { perfmon_mode(0); }
    // One present `interval` ns after the last, with the given replay time and blocked buckets.
    void frame(uint64_t interval, uint64_t replay = 0, uint64_t pipe = 0, uint64_t xlate = 0, uint64_t tex = 0,
               uint64_t uploads = 0) {
        now += interval;
        uint64_t blocked[PERF_N] = {};
        blocked[PERF_PIPE] = pipe;
        blocked[PERF_XLATE] = xlate;
        blocked[PERF_TEX] = tex;
        perfmon_frame(now, interval, blocked, replay, uploads);
    }
    PerfStats snap() {
        PerfStats s;
        perfmon_snapshot_at(&s, now);
        return s;
    }
};

TEST_F(perfmon, a_steady_60_fps_over_the_last_second) {
    perfmon_mode(1);
    for (int i = 0; i < 150; i++) frame(16666667);
    // The 60 presents of the last second (the 61st lies 1,000.00002 ms back).
    const PerfStats s = snap();
    EXPECT_NEAR(s.fps, 60.0f, 0.01f);
    EXPECT_NEAR(s.frame_ms_avg, 16.667f, 0.001f);
    EXPECT_NEAR(s.frame_ms_max, 16.667f, 0.001f);
}

TEST_F(perfmon, after_a_stall_only_the_last_second_counts) {
    perfmon_mode(1);
    for (int i = 0; i < 30; i++) frame(16666667);
    frame(2000 * kMs);
    const PerfStats s = snap();
    EXPECT_FLOAT_EQ(s.fps, 0.5f);
    EXPECT_FLOAT_EQ(s.frame_ms_max, 2000.0f);
}

TEST_F(perfmon, the_frame_times_fill_from_the_back) {
    perfmon_mode(1);
    for (int i = 0; i < 10; i++) frame((10 + i) * kMs);
    PerfStats s = snap();
    for (int i = 0; i < 110; i++) ASSERT_EQ(s.frame_ms[i], 0.0f) << i;
    for (int i = 0; i < 10; i++) EXPECT_FLOAT_EQ(s.frame_ms[110 + i], 10.0f + i);
    // 130 more: the oldest are gone, the newest last.
    for (int i = 0; i < 130; i++) frame((100 + i) * kMs);
    s = snap();
    EXPECT_FLOAT_EQ(s.frame_ms[0], 110.0f);
    EXPECT_FLOAT_EQ(s.frame_ms[119], 229.0f);
    // An interval of 0 (the first present) is not a frame time.
    frame(0);
    EXPECT_FLOAT_EQ(snap().frame_ms[119], 229.0f);
}

TEST_F(perfmon, off_empties_the_ring) {
    perfmon_mode(1);
    for (int i = 0; i < 5; i++) frame(16 * kMs);
    perfmon_mode(0);
    const PerfStats s = snap();
    EXPECT_EQ(s.fps, 0.0f);
    EXPECT_EQ(s.frame_ms[119], 0.0f);
}

TEST_F(perfmon, averages_over_half_second_windows) {
    perfmon_mode(1);
    PerfStats s = snap();   // starts the window
    EXPECT_EQ(s.replay_ms, 0.0f);
    for (int i = 1; i <= 5; i++) frame(100 * kMs, 2 * kMs, 1 * kMs, kMs / 2, kMs / 4, 10 * i);
    s = snap();
    EXPECT_FLOAT_EQ(s.replay_ms, 2.0f);
    EXPECT_FLOAT_EQ(s.pipe_wait_ms, 1.0f);
    EXPECT_FLOAT_EQ(s.xlate_ms, 0.5f);
    EXPECT_FLOAT_EQ(s.tex_ms, 0.25f);
    EXPECT_FLOAT_EQ(s.tex_uploads, 10.0f);
    EXPECT_EQ(s.gpu_ms, -1.0f) << "no GPU time was measured";
    // Within the next half second the averages stand, whatever is fed.
    frame(100 * kMs, 9 * kMs);
    EXPECT_FLOAT_EQ(snap().replay_ms, 2.0f);
    // That window ends with its one frame; a window without frames keeps the last averages.
    now += 600 * kMs;
    EXPECT_FLOAT_EQ(snap().replay_ms, 9.0f);
    now += 600 * kMs;
    EXPECT_FLOAT_EQ(snap().replay_ms, 9.0f);
}

TEST_F(perfmon, the_full_mode_samples_the_machine_until_it_ends) {
    perfmon_set_gpu("lavapipe", nullptr, -1, 0);
    perfmon_mode(2);
    PerfStats s = {};
    for (int i = 0; i < 300 && !(s.ram_total_mb > 0); i++) {
        plat_sleep_ms(10);
        perfmon_snapshot(&s);
    }
    EXPECT_GT(s.ram_total_mb, 0.0f);
    EXPECT_GE(s.ram_used_mb, 0.0f);
    EXPECT_STREQ(s.gpu_name, "lavapipe");
    EXPECT_NE(s.cpu_name[0], 0);
    // No vendor library here: what only those give stays unknown; no total was reported.
    EXPECT_EQ(s.gpu_power_w, -1.0f);
    EXPECT_EQ(s.gpu_clock_mhz, -1.0f);
    EXPECT_EQ(s.vram_total_mb, -1.0f);
    perfmon_mode(1);
    for (int i = 0; i < 300 && perfmon_sampling(); i++) plat_sleep_ms(10);
    EXPECT_EQ(perfmon_sampling(), 0) << "the thread ends within its wait";
}

TEST(perfmon_match, a_device_name_within_the_gpu_name_or_around_it) {
    struct Case {
        const char* device;
        const char* gpu;
        int match;
    };
    const Case cases[] = {
        {"GeForce RTX 3070", "NVIDIA GeForce RTX 3070", 1},
        {"NVIDIA GeForce RTX 3070 Laptop GPU", "GeForce RTX 3070", 1},
        {"GeForce RTX 3080", "NVIDIA GeForce RTX 3070", 0},
        {"", "GeForce", 0},
        {"GeForce", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(perfmon_name_match(c.device, c.gpu), c.match) << c.device << " / " << c.gpu;
}

}  // namespace

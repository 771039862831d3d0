// Performance statistics: the frame-time report (long frames, the five worst, the 1 % low), the
// slow-frame threshold, the 60-frame summary lines, whose waits count, the tuning switches and
// the A/B blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"
#include "runtime/present/perfmon.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "tests/common/test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// The blocked times of every frame the machine monitor was fed.
std::vector<std::vector<uint64_t>> g_blocked;
void watch(const uint64_t* blocked_ns) { g_blocked.emplace_back(blocked_ns, blocked_ns + PERF_N); }

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kT0 = 1000 * kMs;

// Performance tracing on for the scope.
struct PerfTrace {
    uint32_t old = rt_trace.load();
    PerfTrace() { rt_trace.store(old | RT_TRACE_PERF); }
    ~PerfTrace() { rt_trace.store(old); }
};

// Presents at t0 and then after each interval; returns the last time.
uint64_t presents(uint64_t t0, const std::vector<uint64_t>& intervals, uint64_t first_frame = 1) {
    uint64_t t = t0, f = first_frame;
    perf_present_at(f++, t);
    for (uint64_t d : intervals) perf_present_at(f++, t += d);
    return t;
}

TEST(present_perf, the_report_holds_the_five_worst_frames_longest_first) {
    perf_test_reset();
    presents(kT0, {30 * kMs, 40 * kMs, 50 * kMs, 60 * kMs, 70 * kMs, 80 * kMs, 10 * kMs});
    std::string log = capture_stderr(perf_summary_flush);
    std::vector<std::string> worst;
    for (const std::string& l : lines(log))
        if (l.find("frametime:   worst frame") != std::string::npos) worst.push_back(l.substr(l.find("worst")));
    ASSERT_EQ(worst.size(), 5u) << log;
    const char* want[] = {"worst frame 7: 80.0 ms", "worst frame 6: 70.0 ms", "worst frame 5: 60.0 ms",
                          "worst frame 4: 50.0 ms", "worst frame 3: 40.0 ms"};
    for (int i = 0; i < 5; i++) EXPECT_EQ(worst[i].rfind(want[i], 0), 0u) << worst[i];
    EXPECT_NE(log.find("7 frames in"), std::string::npos) << log;
    EXPECT_NE(log.find("over 25 ms 6, 50 ms 3, 100 ms 0"), std::string::npos) << log;
    EXPECT_EQ(capture_stderr(perf_summary_flush), "") << "the period is closed";
}

TEST(present_perf, long_frames_count_strictly_above_their_bounds) {
    perf_test_reset();
    presents(kT0, {25 * kMs, 25 * kMs + 1, 50 * kMs, 50 * kMs + 1, 100 * kMs, 100 * kMs + 1});
    std::string log = capture_stderr(perf_summary_flush);
    EXPECT_NE(log.find("over 25 ms 5, 50 ms 3, 100 ms 1"), std::string::npos) << log;
}

TEST(present_perf, the_one_percent_low_comes_from_the_slowest_hundredth) {
    perf_test_reset();
    std::vector<uint64_t> d(199, 16600000);
    d[50] = d[150] = 100 * kMs;
    presents(kT0, d);
    std::string log = capture_stderr(perf_summary_flush);
    // cut = 2 frames; both lie in the bucket [100, 100.25) ms: 10^9 / 100.25 ms = 9.975 fps.
    EXPECT_NE(log.find("frametime: exit: 199 frames in"), std::string::npos) << log;
    EXPECT_NE(log.find("1% low 10.0 fps, over 25 ms 2, 50 ms 2, 100 ms 0"), std::string::npos) << log;
    // 197 x 16.6 + 200 ms = 3470.2 ms for 199 frames.
    EXPECT_NE(log.find("mean 57.3 fps"), std::string::npos) << log;

    uint32_t hist[1024] = {};
    hist[400] = 2;
    hist[66] = 198;
    EXPECT_EQ(perf_low_ns(hist, 200), 100250000u);
    EXPECT_EQ(perf_low_ns(hist, 300), 16750000u) << "cut 3 reaches into the 16.5 ms bucket";
    hist[1023] = 1;
    EXPECT_EQ(perf_low_ns(hist, 100), 256000000u) << "the last bucket holds everything from 255.75 ms";
}

TEST(present_perf, the_report_comes_every_minute) {
    perf_test_reset();
    std::string log = capture_stderr([] {
        presents(kT0, std::vector<uint64_t>(121, 500 * kMs));   // 60.5 s
    });
    EXPECT_EQ(count_of(log, "frametime: 60 s: 120 frames in 60.0 s, mean 2.0 fps"), 1) << log;
}

// The exit report counts the whole run, the minutes already reported included.
TEST(present_perf, the_exit_report_covers_the_whole_run) {
    perf_test_reset();
    std::vector<uint64_t> d(121, 500 * kMs);   // 60.5 s
    d.insert(d.end(), 10, 120 * kMs);           // 1.2 s more
    std::string log = capture_stderr([&] {
        presents(kT0, d);
        perf_summary_flush();
    });
    EXPECT_EQ(count_of(log, "frametime: 60 s: 120 frames in 60.0 s"), 1) << log;
    // 131 frames in 61.7 s: 2.12 fps; the slowest hundredth in the last bucket (256 ms and over);
    // every frame is longer than 100 ms.
    EXPECT_NE(log.find("frametime: exit: 131 frames in "), std::string::npos) << log;
    EXPECT_NE(log.find(" s, mean 2.1 fps, 1% low 3.9 fps, over 25 ms 131, 50 ms 131, 100 ms 131"), std::string::npos)
        << log;
    // The five worst of the run: frames of 500 ms, the first ones met.
    EXPECT_NE(log.find("frametime:   worst frame 2: 500.0 ms"), std::string::npos) << log;
}

TEST(present_perf, slow_frames_are_logged_from_the_threshold) {
    struct Case {
        const char* setting;
        uint64_t below, at;
    } cases[] = {{nullptr, 49 * kMs, 50 * kMs}, {"0", 49 * kMs, 50 * kMs}, {"x", 49 * kMs, 50 * kMs}, {"20", 19 * kMs, 20 * kMs}};
    PerfTrace trace;
    for (const Case& c : cases) {
        perf_test_reset();
        StoredSetting* s = c.setting ? new StoredSetting("QUIL_PERF_SLOW_MS", c.setting) : nullptr;
        std::string log = capture_stderr([&] { presents(kT0, {c.below, c.at}); });
        delete s;
        EXPECT_EQ(count_of(log, "perf: slow frame"), 1) << (c.setting ? c.setting : "(unset)") << ": " << log;
        char want[64];
        snprintf(want, sizeof want, "perf: slow frame 3: %.1f ms;", c.at / 1e6);
        EXPECT_NE(log.find(want), std::string::npos) << log;
    }
}

TEST(present_perf, the_summary_lines_come_every_sixty_frames_with_waits_and_counts) {
    perf_test_reset();
    PerfTrace trace;
    perf_set_overlay(2);   // counting on
    std::string log = capture_stderr([] {
        uint64_t t = kT0;
        perf_present_at(1, t);   // the render thread is this one from here
        for (uint64_t f = 2; f <= 60; f++) {
            if (f == 30) {
                // 100 ms of pacing and three uploads in this window.
                perf_end(PERF_PACE, kern_now_ns() - 100 * kMs);
                for (int i = 0; i < 3; i++) perf_count(PERF_CNT_TEX_UP);
            }
            perf_present_at(f, t += 10 * kMs);
        }
    });
    EXPECT_EQ(count_of(log, "perf: frame 60: interval avg"), 1) << log;
    // 59 intervals of 10 ms over a window that started at frame 1: 590 ms, 100 of them pacing.
    EXPECT_NE(log.find("perf: frame 60: interval avg 10.00 ms max 10.00 ms (100.0 fps); render thread blocked: pacing 17%"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("textures uploaded 3 re-uploaded 0"), std::string::npos) << log;
    EXPECT_NE(log.find("perf: frame 60: gpu avg n/a; fence wait per frame"), std::string::npos) << log;
    EXPECT_NE(log.find("vram n/a"), std::string::npos) << log;
    EXPECT_NE(log.find("bound: pace"), std::string::npos) << log;
    EXPECT_EQ(perf_counter(PERF_CNT_TEX_UP), 3u);
}

TEST(present_perf, only_the_render_and_replay_threads_waits_count) {
    perf_test_reset();
    perf_set_overlay(1);
    g_blocked.clear();
    perfmon_test_watch(watch);
    perf_present_at(1, kT0);   // this thread renders
    std::thread other([] { perf_end(PERF_FENCE, kern_now_ns() - 5 * kMs); });
    other.join();
    perf_end(PERF_TEX, kern_now_ns() - 7 * kMs);
    std::thread replay([] {
        perf_replay_thread();
        perf_end(PERF_XLATE, kern_now_ns() - 3 * kMs);
    });
    replay.join();
    perf_end(PERF_PIPE, 0);   // no start time: nothing
    perf_present_at(2, kT0 + 16 * kMs);
    ASSERT_EQ(g_blocked.size(), 2u);
    const std::vector<uint64_t>& b = g_blocked[1];
    EXPECT_EQ(b[PERF_FENCE], 0u) << "another thread";
    EXPECT_GE(b[PERF_TEX], 7 * kMs);
    EXPECT_GE(b[PERF_XLATE], 3 * kMs);
    EXPECT_EQ(b[PERF_PIPE], 0u);
    perf_present_at(3, kT0 + 32 * kMs);
    EXPECT_EQ(g_blocked[2][PERF_TEX], 0u) << "a frame's waits start at zero";
    EXPECT_EQ(perf_count(PERF_CNT_TEX_UP), 0) << "overlay mode 1 counts nothing";
    EXPECT_EQ(perf_counter(PERF_CNT_TEX_UP), 0u);
    perf_set_overlay(2);
    EXPECT_EQ(perf_count(PERF_CNT_TEX_UP), PERF_CNT_TEX_UP);
    EXPECT_EQ(perf_counter(PERF_CNT_TEX_UP), 1u);
    perfmon_test_watch(nullptr);
}

TEST(present_knob, tuning_switches_read_off_on_and_ab) {
    struct Case {
        const char* value;   // null: unset
        const char* def;
        int want;
    } cases[] = {{"0", "1", 0},  {"00", "0", 1},  {"ab", "0", 2}, {"abc", "0", 1}, {"1", "0", 1},
                 {"yes", "0", 1}, {"", "ab", 2},   {nullptr, "0", 0}, {nullptr, "ab", 2}, {nullptr, nullptr, 0}};
    for (const Case& c : cases) {
        StoredSetting* s = c.value ? new StoredSetting("QUIL_SPLIT_DRAWS", c.value) : nullptr;
        EXPECT_EQ(rt_knob("SPLIT_DRAWS", c.def), c.want) << (c.value ? c.value : "(unset)") << " default "
                                                         << (c.def ? c.def : "(none)");
        delete s;
    }
}

TEST(present_ab, blocks_run_a_b_b_a_over_the_world_clock) {
    perf_test_reset();
    frame_rate_test_reset();
    StoredSetting period("QUIL_AB", "10");
    EXPECT_EQ(rt_ab(), 0) << "before the first present";
    // Presents 50 ms apart: the world clock advances 50 ms each.
    std::vector<int> seen;
    uint64_t t = kT0;
    for (int i = 0; i <= 1500; i++, t += 50 * kMs) {
        frame_step_present(t, 1);
        if (frame_step_world_us() % 5000000 == 0 && frame_step_world_us() % 10000000 != 0) seen.push_back(rt_ab());
    }
    // World seconds 5, 15, 25, ..., 75.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 0, 0, 1, 1, 0}));
}

}  // namespace

// Frame pacing and the vsync thread: the frame-rate limit from its settings, the game and world
// clocks over presents at chosen times, the statistics line, the vsync grid on an injected clock
// (stalls included) and the vsync registrations.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "tests/common/test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// Feeds presents and vsync ticks chosen times and checks the limit, the clocks and the log lines
// that result, so most results do not depend on the machine's speed. The pacing state is global,
// which is why tests that need a fresh start call frame_rate_test_reset first. Presents go through
// frame_step_present, which takes a target time and an interval in vsyncs; the game clock follows
// the interval, the world clock the times. The grid tests call the tick functions directly with an
// origin or a fake clock. Only the registration tests let the real vsync thread run, and they do
// so in a child process, as its registrations last.
constexpr uint64_t kT0 = 5000000000ull;   // a target time of the first present

// ---------------------------------------------------------------------------------------------
// The limit

struct LimitCase {
    const char* fps_limit;   // null: unset
    const char* fps60;
    double refresh;
    const char* log;         // the line the limit logs
    // The period of the limit as asked for, rounded to the nearest nanosecond: 1e9 / 60 =
    // 16,666,666.7 gives 16666667, and 1e9 / 45 = 22,222,222.2 gives 22222222.
    uint64_t cap_ns;
    // The rate it counts as, never above 60 here. For 144 the period stays 6944444 while this is
    // 60, so the two are not always reciprocal.
    double limit_hz;
};

TEST(pacing_limit, settings_give_the_limit_its_period_and_its_shown_rate) {
    // What each line says is so: this build keeps the game's own pace, and shows 60 at most.
    const char* display =
        "frame rate: limit the monitor's rate, counted as 60 fps at most: this build has no frame-rate patch set\n";
    // Shared by the rows for 29, 361 and 60fps: a value out of range or with trailing text falls
    // back to 60, not to the nearest bound.
    const char* invalid = "is not 30..360 or display; 60";
    // A usable QUIL_FPS_LIMIT wins over QUIL_FPS60: 45 with 0 gives 45. Only when it is unset or
    // empty does QUIL_FPS60 choose between 30 and 60.
    const LimitCase cases[] = {
        {nullptr, nullptr, 0, "frame rate: limit 60 fps", 16666667, 60},
        {nullptr, "0", 0, "frame rate: limit 30 fps", 33333333, 30},
        {nullptr, "1", 0, "frame rate: limit 60 fps", 16666667, 60},
        {"", "0", 0, "frame rate: limit 30 fps", 33333333, 30},   // empty counts as unset
        {"30", nullptr, 0, "frame rate: limit 30 fps", 33333333, 30},
        {"45", "0", 0, "frame rate: limit 45 fps", 22222222, 45},
        {"360", nullptr, 0, "frame rate: limit 360 fps counts as 60 fps: this build has no frame-rate patch set\n",
         2777778, 60},
        {"144", nullptr, 0, "frame rate: limit 144 fps counts as 60 fps: this build has no frame-rate patch set\n",
         6944444, 60},
        {"90", nullptr, 0, "frame rate: limit 90 fps counts as 60 fps: this build has no frame-rate patch set\n",
         11111111, 60},
        {"29", nullptr, 0, invalid, 16666667, 60},
        {"361", nullptr, 0, invalid, 16666667, 60},
        {"60fps", nullptr, 0, invalid, 16666667, 60},
        {"display", nullptr, 0, display, 16666667, 60},      // the monitor's rate is not known: 60
        {"display", nullptr, 144, display, 6944444, 60},
        {"display", nullptr, 50, display, 20000000, 50},
    };
    for (const LimitCase& c : cases) {
        // Each row starts unread, otherwise the limit of the row before would still be in force.
        frame_rate_test_reset();
        gfx_window_set_refresh(c.refresh);
        EXPECT_EQ(frame_step_limit_hz(), 0.0) << "not read yet";
        // Held by pointer because the settings must outlive the if statements that make them. The
        // EXPECT checks do not leave the loop on failure, so the deletes below are always reached
        // and no row leaks into the next.
        std::vector<StoredSetting*> held;
        if (c.fps_limit) held.push_back(new StoredSetting("QUIL_FPS_LIMIT", c.fps_limit));
        if (c.fps60) held.push_back(new StoredSetting("QUIL_FPS60", c.fps60));
        std::string log = capture_stderr(frame_limit_live);
        const std::string what = std::string(c.fps_limit ? c.fps_limit : "(unset)") + " / " + (c.fps60 ? c.fps60 : "(unset)");
        EXPECT_NE(log.find(c.log), std::string::npos) << what << ": " << log;
        EXPECT_EQ(frame_step_cap_ns(), c.cap_ns) << what;
        EXPECT_EQ(frame_step_limit_hz(), c.limit_hz) << what;
        for (StoredSetting* s : held) delete s;
    }
    // Holds whatever limit was read last: no setting turns on pacing or real-time steps here.
    EXPECT_EQ(frame_rate_paced(), 0);
    EXPECT_EQ(frame_step_realtime(), 0);
}

TEST(pacing_limit, a_settings_change_is_read_at_the_next_present) {
    frame_rate_test_reset();
    std::string log = capture_stderr([] {
        frame_step_present(kT0, 1);
        frame_step_present(kT0 + 16666667, 1);   // nothing changed: nothing logged
        // Made between two presents with no call to announce it; the third present has to notice
        // by itself.
        StoredSetting s("QUIL_FPS_LIMIT", "30");
        frame_step_present(kT0 + 33333334, 1);
    });
    EXPECT_EQ(count_of(log, "frame rate: limit 60 fps"), 1) << log;
    EXPECT_EQ(count_of(log, "frame rate: limit 30 fps"), 1) << log;
}

TEST(pacing_limit, set_up_says_there_is_no_patch_table) {
    std::string log = capture_stderr(frame_step_init);
    EXPECT_NE(log.find("frame rate: no patch table, shipping 30 fps whole-vsync steps"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------------------------
// Clocks

TEST(pacing_clock, the_game_clock_counts_whole_vsyncs) {
    frame_rate_test_reset();
    // -1 means that the world clock has not started, which differs from the 0 it shows at the
    // first present.
    EXPECT_EQ(frame_step_world_us(), -1);
    uint64_t t = kT0;
    // 49,999 x 16,667 us = 833,333,333 us, which is 49,999.99998 ticks of 1/60 s and is cut to
    // 49,999. The next present reaches 833,350,000 us, exactly 50,001 ticks, so the count goes up
    // by two at once.
    for (int i = 0; i < 49999; i++, t += 16666667) frame_step_present(t, 1);
    EXPECT_EQ(frame_step_ticks(), 49999u) << "16,667 us per present";
    frame_step_present(t, 1);
    EXPECT_EQ(frame_step_ticks(), 50001u) << "50,000 x 16,667 us is 50,001 ticks";

    frame_rate_test_reset();
    // An interval of 2 adds 33,333 us, not twice 16,667. The sum of 99,999 us is 5.99994 ticks and
    // is cut to 5; twice 16,667 would give 100,002 us and 6 ticks.
    for (int i = 0; i < 3; i++) frame_step_present(kT0 + i * 33333333ull, 2);
    EXPECT_EQ(frame_step_ticks(), 5u) << "3 x 33,333 us";
    frame_rate_test_reset();
    frame_step_present(kT0, 0);
    frame_step_present(kT0 + 16666667, -3);
    EXPECT_EQ(frame_step_ticks(), 2u) << "an interval below 1 counts as 1";
}

// The presents pass interval 2 throughout, so a world clock that used the game's step would show
// 33,333 us where 16,667 is expected.
TEST(pacing_clock, the_world_clock_follows_real_time_capped_at_a_fifteenth) {
    frame_rate_test_reset();
    std::string log = capture_stderr([] { frame_step_present(kT0, 2); });
    EXPECT_EQ(frame_step_world_us(), 0) << "starts at the first present";
    EXPECT_NE(log.find("frame step: world clock starts at present 1"), std::string::npos) << log;
    frame_step_present(kT0 + 16666667, 2);
    EXPECT_EQ(frame_step_world_us(), 16667) << "the measured interval, not the game's step";
    frame_step_present(kT0 + 16666667 + 300000000, 2);
    EXPECT_EQ(frame_step_world_us(), 16667 + 66667) << "300 ms adds 1/15 s";
    // Only the 40 ms since the last present are added. The 233,333 us cut off by the cap are lost,
    // not made up later.
    frame_step_present(kT0 + 16666667 + 300000000 + 40000000, 2);
    EXPECT_EQ(frame_step_world_us(), 16667 + 66667 + 40000);
}

TEST(pacing_clock, the_statistics_line_comes_every_120_presents_with_performance_tracing) {
    frame_rate_test_reset();
    // The trace mask is global, so it is saved here and put back before the checks.
    const uint32_t old = rt_trace.load();
    auto run = [](uint64_t from) {
        // One present that starts the window, then 60 at interval 1, 40 at 2 and 20 at 3 or 4,
        // 10 ms apart.
        uint64_t t = from;
        frame_step_present(t, 1);
        // Counts 0 to 59 give interval 1, 60 to 99 give 2, and 100 to 119 alternate between 3 and
        // 4, which share the 3+ column: 60/40/20. The 120 steps of 10 ms make 1.200 s, or 100 fps.
        for (int i = 0; i < 120; i++) frame_step_present(t += 10000000, i < 60 ? 1 : i < 100 ? 2 : 3 + i % 2);
        return t;
    };
    std::string quiet = capture_stderr([&] { run(kT0); });
    EXPECT_EQ(count_of(quiet, "fps: "), 0) << quiet;
    rt_trace.store(old | RT_TRACE_PERF);
    // Starts 10 s after kT0, beyond the quiet run's end at 1.2 s, so time does not run backwards.
    // The 1.200 s in the line shows that the pause between the runs is not counted.
    std::string log = capture_stderr([&] { run(kT0 + 10000000000ull); });
    rt_trace.store(old);
    EXPECT_EQ(count_of(log, "fps: "), 1) << log;
    EXPECT_NE(log.find("fps: 120 frames in 1.200 s (100.0 fps), whole-vsync steps; interval 1/2/3+ 60/40/20"),
              std::string::npos)
        << log;
}

// ---------------------------------------------------------------------------------------------
// The vsync grid

TEST(pacing_vsync, ticks_lie_on_a_grid_that_never_drifts) {
    uint64_t origin = 1000;
    uint64_t prev = origin;
    int short_steps = 0;
    for (uint64_t n = 1; n <= 120; n++) {
        // Tick n is due at origin + n x 1e9 / 60, cut to whole nanoseconds: 16,666,666, then
        // 33,333,333, then 50,000,000. Computing from the origin instead of adding steps is what
        // prevents drift. The origin goes in by pointer because a late call may move it; a current
        // time of 0 is never late.
        uint64_t due = gfx_vsync_due(&origin, n, 0);
        uint64_t step = due - prev;
        EXPECT_TRUE(step == 16666666 || step == 16666667) << n << ": " << step;
        short_steps += step == 16666666;
        prev = due;
    }
    EXPECT_EQ(prev, 1000 + 2000000000ull) << "tick 120 is exactly two seconds on";
    EXPECT_EQ(short_steps, 40) << "one of every three steps is 16,666,666 ns";
    EXPECT_EQ(origin, 1000u) << "the grid did not move";
    gfx_vsync_test_origin(777);
    EXPECT_EQ(gfx_vsync_time_ns(60), 777 + 1000000000ull);
    EXPECT_EQ(gfx_vsync_time_ns(0), 777u);
}

// A clock that only moves when the thread waits, or when the test says so.
struct FakeClock {
    uint64_t t = 0;
    // Every time the tick code asked to wait for, so a test can tell a tick that waited from one
    // that was already due.
    std::vector<uint64_t> waits;
    // The callbacks capture nothing and reach this object through the context pointer, so the
    // object must outlive the clock it returns. Waiting jumps straight to the requested time, with
    // no real sleep.
    GfxVsyncClock clock() {
        return {[](void* c) { return ((FakeClock*)c)->t; },
                [](void* c, uint64_t to) {
                    ((FakeClock*)c)->waits.push_back(to);
                    ((FakeClock*)c)->t = to;
                },
                this};
    }
};

TEST(pacing_vsync, after_a_stall_one_tick_follows_at_once_and_the_grid_moves) {
    FakeClock fc;
    fc.t = 1000000;
    gfx_vsync_test_origin(fc.t);
    GfxVsyncClock clock = fc.clock();
    for (uint64_t n = 1; n <= 3; n++) EXPECT_EQ(gfx_vsync_tick(n, &clock), 1000000 + n * 1000000000ull / 60);
    EXPECT_EQ(gfx_vsync_ticks(), 3u);
    EXPECT_EQ(fc.waits.size(), 3u);

    // Tick 4 was due at 67,666,666 and the clock now stands at 301,000,000, about 233 ms late and
    // past the 100 ms allowed. The grid is moved so that tick 4 falls on the current time, instead
    // of a burst of overdue ticks following.
    fc.t += 250000000;   // the machine stopped for 250 ms
    const uint64_t stalled = fc.t;
    EXPECT_EQ(gfx_vsync_tick(4, &clock), stalled) << "due at once";
    EXPECT_EQ(fc.waits.size(), 3u) << "no wait for the late tick";
    EXPECT_EQ(gfx_vsync_ticks(), 4u) << "tick numbers stay consecutive";
    EXPECT_EQ(gfx_vsync_tick(5, &clock), stalled + 16666667) << "the next one 1/60 s later";
    EXPECT_EQ(gfx_vsync_time_ns(5), stalled + 16666667);

    // Exactly 100 ms late is still on the grid: the tick runs late without moving it.
    const uint64_t due6 = gfx_vsync_time_ns(6);
    fc.t = due6 + 100000000;
    // Returns the time the tick was due, not the later time at which it ran.
    EXPECT_EQ(gfx_vsync_tick(6, &clock), due6);
    EXPECT_EQ(gfx_vsync_time_ns(6), due6) << "the grid did not move";
}

TEST(pacing_vsync, counters_tick_together_and_a_fifth_is_fatal) {
    in_child([] {
        // Static, because the vsync thread keeps writing to the counters after this function has
        // returned.
        static int32_t c[4];
        for (int32_t& k : c) gfx_vsync_bind_counter(&k);
        while (__atomic_load_n(&c[3], __ATOMIC_ACQUIRE) < 10) plat_sleep_ms(1);
        // Each tick adds 1 to every counter, the first registered first.
        int32_t seen[4];
        // Read in the reverse of the order in which they are raised. A tick arriving between two
        // reads can then only make the earlier registered counter larger, which is what the next
        // check relies on.
        for (int k = 3; k >= 0; k--) seen[k] = __atomic_load_n(&c[k], __ATOMIC_ACQUIRE);
        for (int k = 0; k < 3; k++) EXPECT_GE(seen[k], seen[k + 1]);
        EXPECT_LE(seen[0] - seen[3], 1);
        EXPECT_GE(gfx_vsync_ticks(), (uint64_t)seen[0]);
    });
    EXPECT_FATAL(
        {
            static int32_t c[5];
            for (int32_t& k : c) gfx_vsync_bind_counter(&k);
        },
        "gfx: more than 4 vsync counters");
}

// The events signalled, in order: the vsync thread alone writes, then publishes the count. No
// destructor, as the thread goes on while the process ends.
uint64_t g_signalled[1 << 16];
// Entries below this count are complete: the release store in note_signal pairs with the acquire
// load in the test.
std::atomic<size_t> g_nsignalled;

void note_signal(uint64_t event) {
    // Relaxed is enough, as only the thread running this function changes the count.
    size_t n = g_nsignalled.load(std::memory_order_relaxed);
    // When the array is full further events are dropped, not written past the end. It holds 65,536
    // entries, or 4,096 rounds of sixteen, over a minute at 60 ticks a second.
    if (n == std::size(g_signalled)) return;
    g_signalled[n] = event;
    g_nsignalled.store(n + 1, std::memory_order_release);
}

TEST(pacing_vsync, sixteen_distinct_events_are_signalled_in_order_and_a_seventeenth_is_fatal) {
    in_child([] {
        // Installed before the first registration, so that the thread has no event to signal
        // before the recorder is there.
        gfx_vsync_test_signal(note_signal);
        // Twenty calls with one event would already pass the limit of 16 if duplicates took an
        // entry each.
        for (int i = 0; i < 20; i++) gfx_vsync_bind(0x1000);   // one entry
        for (uint64_t e = 1; e < 16; e++) gfx_vsync_bind(0x1000 + e * 0x10);
        // Taken once all sixteen are registered. Waiting three ticks further leaves room for two
        // whole rounds, even if the first was under way during registration.
        const uint64_t after = gfx_vsync_ticks();
        while (gfx_vsync_ticks() < after + 3) plat_sleep_ms(1);
        std::vector<uint64_t> got(g_signalled, g_signalled + g_nsignalled.load(std::memory_order_acquire));
        // The last two rounds that ended, each the sixteen events once in registration order.
        size_t end = got.size();
        while (end > 0 && got[end - 1] != 0x1000 + 15 * 0x10) end--;
        // Also guards the unsigned subtraction below, as end - 32 would wrap round with fewer
        // entries.
        ASSERT_GE(end, 32u);
        // The offset from the start picks the event: offset 0 expects 0x1000, offset 15 expects
        // 0x10F0, and offset 17 is 1 after the remainder and expects 0x1010.
        for (size_t i = end - 32; i < end; i++) EXPECT_EQ(got[i], 0x1000 + (i - (end - 32)) % 16 * 0x10) << i;
    });
    EXPECT_FATAL(
        {
            gfx_vsync_test_signal(note_signal);
            for (uint64_t e = 0; e < 17; e++) gfx_vsync_bind(0x1000 + e * 0x10);
        },
        "gfx: more than 16 vsync events");
}

}  // namespace

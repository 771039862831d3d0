// Faults found in play of Engine B, each on the code path that showed it: a script that runs on
// without yielding, started again and again by a context that spawns it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"
#include "game/util/task_slots.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/bscr_program.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The stop lines of the log, by context.
std::vector<int> stops_by_context(const std::string& log) {
    std::vector<int> n(kScriptContexts, 0);
    const std::string line = "the script runs on without yielding";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        const size_t ctx = log.rfind("script context ", at);
        n.at(std::stoi(log.substr(ctx + 15)))++;
    }
    return n;
}

// A script that runs on without yielding stops once, with one line: the interpreter stops its
// context, the contexts it spread to go with it, and neither the script's reset nor a spawn or a
// jump runs its entry again, while the spawning context goes on. Entry 1 spawns entry 2 on the
// first idle context every frame (once after resetting every other context); entry 2 runs on.
TEST(play_faults, engb_self_jumping_script_costs_one_stop) {
    struct Case {
        const char* spawner;
        const char* runaway;
    } cases[] = {
        {"spawn 2 0 0 0 0\nwait 1\ngoto 1", "goto 2"},
        {"stop_others\nspawn 2 0 0 0 0\nwait 1\ngoto 1", "goto 2"},
        {"spawn 2 0 0 0 0\nwait 1\ngoto 1", "spawn 2 0 0 0 0\ngoto 2"},   // spread to every idle context
        {"spawn 2 0 0 0 0\nwait 1\ngoto 1", "goto 3\nend\nentry 3\ngoto 2"},   // through two entries
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.spawner) + " / " + k.runaway);
        gutil_task_clear_all();
        bscr_system_setup();
        bscr_system_clear_tables();
        bscr_test_program(std::string(k.spawner) + "\nend\nentry 2\n" + k.runaway);
        bscr_context_start(0, 1, 0);
        std::vector<std::string> frames;
        for (int f = 0; f < 60; f++) {
            testing::internal::CaptureStderr();
            engb_script_run_all();
            frames.push_back(testing::internal::GetCapturedStderr());
        }
        std::string all;
        for (const std::string& f : frames) all += f;
        const std::vector<int> stops = stops_by_context(all);
        EXPECT_EQ(stops, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0})) << all.substr(0, 2000);
        EXPECT_EQ(count_of(all, "engb:"), 1) << all.substr(0, 2000);
        for (int f = 1; f < 60; f++) EXPECT_EQ(frames[f], "") << "frame " << f;
        EXPECT_EQ(bscr_system.ctx[0].mode, 2) << "the spawning context waits out its frame as before";
        for (int i = 1; i < kScriptContexts; i++) EXPECT_EQ(bscr_system.ctx[i].mode, 0) << i;
        EXPECT_EQ(bscr_context_find_idle(), 2) << "the stopped context is not taken for idle";
    }

    // Started again by the engine, a stopped context and the stopped entry run again.
    bscr_context_start(1, 1, 0);
    EXPECT_EQ(bscr_system.ctx[1].mode, 1);
    bscr_context_start(5, 2, 0);
    EXPECT_EQ(bscr_system.ctx[5].mode, 1);
    bscr_system_init();
    EXPECT_EQ(bscr_context_find_idle(), 0) << "the system's reset frees every context";
    bscr_programs_release();
}

}  // namespace

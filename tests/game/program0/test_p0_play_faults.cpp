// Faults found in play of program 0, each on the code path that showed it: a script that jumps to
// itself without yielding, started again and again by a context that starts it. And the save
// header's title from the scenario list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/program0/program0.h"
#include "game/program0/scenario.h"
#include "game/program0/script.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/p0_screens_env.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

using p0_layers_test::install_script;

// The stop lines of the log, by the entry they name.
int stops(const std::string& log, uint32_t entry) {
    const std::string line = "p0: script entry " + std::to_string(entry) + " stopped";
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
}

class play_faults : public p0_screens_test::ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        mscr_system_boot_reset();
    }
    void TearDown() override {
        mscr_system_boot_reset();
        ScreensTest::TearDown();
    }
    // Frames of the contexts, each frame's log.
    static std::vector<std::string> frames(int n) {
        std::vector<std::string> logs;
        for (int f = 0; f < n; f++) {
            testing::internal::CaptureStderr();
            mscr_step_all();
            logs.push_back(testing::internal::GetCapturedStderr());
        }
        return logs;
    }
};

// Entry 1 starts entry 2 in the first idle context every frame; entry 2 jumps to itself without
// ever yielding. The context running it is stopped once, no script's start takes a stopped
// context again, and no script's start runs the stopped entry again: one stop, then no frame
// costs a step.
TEST_F(play_faults, p0_self_jumping_script_costs_one_stop) {
    install_script("entry 1\n start 2 0 0 0 0\n wait 1\n jump 1\nentry 2\n jump 2\n");
    mscr_start(0, 1, 0);
    const std::vector<std::string> logs = frames(2 * kMscrContexts + 20);
    std::string all;
    for (const std::string& l : logs) all += l;
    EXPECT_EQ(stops(all, 2), 1) << all.substr(0, 2000);
    EXPECT_EQ(stops(all, 1), 0) << all.substr(0, 2000);
    for (size_t f = 1; f < logs.size(); f++) EXPECT_EQ(logs[f], "") << "frame " << f;
    EXPECT_NE(mscr_context(0)->state, 0) << "the starting context goes on";
    for (int i = 1; i < kMscrContexts; i++) EXPECT_EQ(mscr_context(i)->state, 0) << i;
    EXPECT_EQ(mscr_first_idle(), 2) << "the stopped context is not taken for idle";

    // The program starts a stopped context again: it runs, and into the bound once more.
    mscr_start(1, 2, 0);
    EXPECT_NE(mscr_context(1)->state, 0);
    const std::vector<std::string> again = frames(3);
    EXPECT_EQ(stops(again[0] + again[1] + again[2], 2), 1);
    mscr_system_boot_reset();
    EXPECT_EQ(mscr_first_idle(), 0) << "the system's reset frees every context";
}

}  // namespace

// The save header's title: the name of the scenario list's entry whose key the game bank holds,
// the file's entries first, then the extra one; nothing for a key no entry has.
#include "game/program0/scenario.h"

namespace {

TEST(p0_save_header, the_title_is_the_name_of_the_entry_with_the_key) {
    ScenarioSelectState& s = mode_scenario_state;
    const int32_t saved_count = s.count;
    P0ScenarioEntry saved[3];
    memcpy(saved, s.entries, sizeof saved);
    s.count = 2;
    memset(s.entries, 0, sizeof saved);
    strcpy(s.entries[0].name, "The Mill");
    s.entries[0].key = 4;
    strcpy(s.entries[1].name, "A name of thirty-two characters!");
    s.entries[1].key = 7;
    strcpy(s.entries[2].name, "Extra");
    s.entries[2].key = 9;
    const struct {
        int32_t id;
        const char* title;
    } cases[] = {{4, "The Mill"}, {7, "A name of thirty-two characters"}, {9, "Extra"}, {5, ""}};
    for (const auto& c : cases) {
        char title[32];
        memset(title, 'x', sizeof title);
        mode_save_header_title(c.id, title);
        EXPECT_STREQ(title, c.title) << c.id;
    }
    memcpy(s.entries, saved, sizeof saved);
    s.count = saved_count;
}

}  // namespace

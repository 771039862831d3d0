// Program 0 end to end: quil's default run in this process on the null back end, a fresh profile
// and the input script tests/fixtures/input/p0_story.txt, which takes the start-up menu to the
// first game, through its title, and plays its story. After every present the run notes the mode
// word when it changed and every message the text log gained; once the story has ended and the
// scenario select screen is back, it leaves program 0 for the start-up menu. The modes match
// tests/fixtures/p0_e2e_modes.txt, worked out from the screens' flow and the fixture's scripts:
// the boot (9000), the save data screen reading the system file (10, 11), the title with its
// opening clip (100, 101, 1150, 1151, 101), the scenario select screen launching the first
// scenario (800), the play screen running the story (200, 201) and the scenario select again. The text log holds the story's
// numbered messages in the order the script and the choice take them, and the program is left
// through its finish hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/menu/menu_program.h"
#include "game/mode/program0.h"
#include "game/mode/script.h"
#include "runtime/core/cfg.h"
#include "runtime/loader/build_config.h"
#include "platform_modules/embedded_set.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

const AppOps* g_game;
AppOps g_ops;
int32_t g_last_mode = -1;
int32_t g_logged;
bool g_story_ran, g_leaving;

void present(RendererContext* ctx) {
    g_game->display_present(ctx);
    if (app_game_selector.running != 0 || g_leaving) return;
    if (mode_word != g_last_mode) {
        note("mode " + std::to_string(mode_word) + "\n");
        g_last_mode = mode_word;
    }
    for (; g_logged < mscr_log_count(); g_logged++) {
        const int32_t i = (mscr_log.log_head + g_logged) % kMscrLogSlots;
        note("log " + std::to_string(mscr_log.log_entries[i]) + " " + std::to_string(mscr_log.log_lines[i]) + "\n");
    }
    if (mode_word == 201) g_story_ran = true;
    if (g_story_ran && mode_word == 801) {
        g_leaving = true;
        app_game_selector.requested = 3;
    }
}

// Leaving program 0 ends the run at the next present.
void p0_fini() {
    flow_fini_hook();
    note("left\n");
    rt_config()->seconds = 1e-6;
}

const AppProgram kPrograms[kAppPrograms] = {
    {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, p0_fini, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};

[[noreturn]] void story_run(const TempDir& t) {
    app_run::notes_file() = fopen(t.at("notes.txt").c_str(), "w");
    if (!freopen(t.at("log.txt").c_str(), "w", stderr)) _exit(3);
    setvbuf(stderr, nullptr, _IONBF, 0);
    g_game = app_default_ops();
    g_ops = *g_game;
    g_ops.display_present = present;
    app_ops_set(&g_ops);
    app_programs_set(kPrograms);
    setenv("QUIL_INPUT_SCRIPT", (std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/p0_story.txt").c_str(), 1);
    app_run::boot(t, app_run::beside_quil("romfs-index.bin"), app_run::beside_quil("romfs"), "null", 60, nullptr);
}

}  // namespace

TEST(p0_e2e, the_story_runs_from_the_start_up_menu_through_its_modes_and_its_messages) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(story_run(t), ::testing::ExitedWithCode(0), "");
    const std::string notes = read_file(t.at("notes.txt"));
    const std::string log = read_file(t.at("log.txt"));
    EXPECT_NE(log.find("p0: the story's entry has ended (3 messages"), std::string::npos) << log;
    // A new game runs the boot script to its end inside one frame.
    EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;

    const std::vector<std::string> golden =
        app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/p0_e2e_modes.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(lines_with(notes, "mode "), golden) << notes;

    // The boot script's message is not logged; the story's first two messages, then the first
    // choice's entry.
    const std::vector<std::string> messages = {"1 1", "1 2", "2 1"};
    EXPECT_EQ(lines_with(notes, "log "), messages) << notes;

    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "program 0 was left for the start-up menu";
}

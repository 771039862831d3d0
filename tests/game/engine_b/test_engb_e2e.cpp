// Engine B end to end: quil's default run in this process on the null back end, a fresh profile
// and the input script tests/fixtures/input/engb_story.txt, which takes the start-up menu to the
// second game, through Engine B's title and its new-game menu, and plays the story. After every
// present the run notes the screen word when it changed; once the story has ended and the scene
// has left for the extras, it leaves Engine B for the start-up menu and the history's pages are
// noted. The screens match tests/fixtures/engb_e2e_screens.txt, worked out from the screens' flow:
// the start-up load (9000), the save data screen writing a fresh save file (10, 11), the title with
// its intro through the movie scene (100, 101, 1150, 1151, 101), the new-game menu's leave for the
// extras (800), which starts the story (200, 201), and the extras again when the story's script has
// ended. The history holds the story's pages in the order the script and the choice take them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"
#include "game/menu/menu_program.h"
#include "game/mode/program0.h"
#include "runtime/core/cfg.h"
#include "tests/game/app/app_run_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

const AppOps* g_game;
AppOps g_ops;

int32_t g_last_screen = -1;
bool g_story_ran, g_leaving;
std::vector<std::string> g_pages;   // the history's pages, scene and page number

void present(RendererContext* ctx) {
    g_game->display_present(ctx);
    if (app_game_selector.running != 1 || g_leaving) return;
    if (engb_screen != g_last_screen) {
        note("screen " + std::to_string(engb_screen) + "\n");
        g_last_screen = engb_screen;
    }
    if (engb_screen == 201) {
        // The scene's full reset on leaving clears the history, so it is read while the story runs.
        g_story_ran = true;
        g_pages.clear();
        const BScriptHistory& h = bscr_system.history;
        for (int32_t k = h.tail; k != h.head; k = (k + 1) % kHistoryRecords)
            g_pages.push_back(std::to_string(h.ids[k]) + " " + std::to_string(h.pages[k]));
    }
    if (g_story_ran && engb_screen == 801) {
        for (const std::string& p : g_pages) note("page " + p + "\n");
        g_leaving = true;
        app_game_selector.requested = 3;
    }
}

// Leaving Engine B ends the run at the next present.
void engb_leave() {
    b_fini();
    note("left\n");
    rt_config()->seconds = 1e-6;
}

const AppProgram kPrograms[kAppPrograms] = {
    {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, flow_fini_hook, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, engb_leave, b_fx_paused},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};

[[noreturn]] void story_run(const TempDir& t) {
    app_run::notes_file() = fopen(t.at("notes.txt").c_str(), "w");
    g_game = app_default_ops();
    g_ops = *g_game;
    g_ops.display_present = present;
    app_ops_set(&g_ops);
    app_programs_set(kPrograms);
    setenv("QUIL_INPUT_SCRIPT", (std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/engb_story.txt").c_str(), 1);
    app_run::boot(t, app_run::beside_quil("romfs-index.bin"), app_run::beside_quil("romfs"), "null", 90, nullptr);
}

}  // namespace

TEST(engb_e2e, the_story_runs_from_the_start_up_menu_through_the_title_and_its_pages) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(story_run(t), ::testing::ExitedWithCode(0), "");
    const std::string notes = read_file(t.at("notes.txt"));

    const std::vector<std::string> modes =
        app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/engb_e2e_screens.txt");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(lines_with(notes, "screen "), modes) << notes;

    // The first scene's two pages, the answer's page (the choice's first item goes left), and the
    // second scene's page.
    const std::vector<std::string> pages = {"101 1", "101 2", "101 3", "102 1"};
    EXPECT_EQ(lines_with(notes, "page "), pages) << notes;
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "Engine B was left for the start-up menu";
}

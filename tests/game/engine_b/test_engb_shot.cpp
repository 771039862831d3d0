// Engine B's game scene on the screen: a run of quil on the build's fixture game data with the
// Vulkan back end and the validation layer, whose input script, in game ticks, passes the
// start-up menu, takes Engine B's title and its new-game menu and then stops, so that the story's
// first page stands at its first line's key wait when the script's end takes the shot. Confirm comes every 15
// ticks until well after the new-game menu's confirm (near tick 770 here): the first that finds
// the title's menu up shows it, the next opens the new-game menu, the next that finds it ready
// starts the story and the rest fall into the title's 134-frame fade out or the story's first
// 120 frames, which wait before its first page. The shot is read where
// the page puts its text (from (16, 8) on the 480 x 272 screen, 4 and 3.97 pixels a unit on the
// 1920 x 1080 shot) against the white ink of the fixture font's first style, over the black the
// title's fade leaves behind. Draws wait for their pipelines, so no draw is skipped on a loaded
// machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/story_shot.h"
#include "tests/game/app/app_run_env.h"

namespace {

using namespace story_shot;

// Well after the story's first line has been written out (by tick 1100 here).
constexpr int kEnd = 1250;

std::string presses() {
    std::string s = "90 A 60\n240 DOWN 8\n270 A 8\n";
    for (int t = 400; t <= 940; t += 15) s += std::to_string(t) + " A\n";
    return s + std::to_string(kEnd) + " END\n";
}

}  // namespace

TEST(engb_shot, the_story_s_first_page_stands_in_the_game_scene) {
    const TempDir t;
    const std::string shot = t.at("engb.png");
    const ProgramRun r = app_run::shot_run(t, presses(), shot);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("tick 940: A"), std::string::npos) << r.out;
    expect_the_script_s_end(r, kEnd);
    expect_a_whole_shot(r, shot);

    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    // The first line, "THE FIXTURE STORY BEGINS.", from (16, 8): white glyphs on black.
    const Box line = on_shot(16, 8, 300, 28);
    // Glyph strokes, not cells (2,401 such pixels seen; glyph_shot.engb reads the letters).
    EXPECT_GT(count_near(px, line, {255, 255, 255}, 40), 1500) << "the first line's glyphs";
    EXPECT_GT(count_near(px, line, {0, 0, 0}, 8), line.w * line.h / 2) << "the black between the glyphs";
    // The wait holds the second line back: below the key wait's marker (which pulses where the
    // next line would start, y 60 to 90) the screen stays black; the scene's label and number
    // stand right of x 380.
    const Box below = on_shot(16, 96, 360, 170);
    EXPECT_EQ(count_near(px, below, {0, 0, 0}, 8), below.w * below.h) << "nothing past the first line";
}

// Program 0's play screen on the screen: a run of quil on the build's fixture game data whose input
// script, in game ticks, passes the start-up menu, takes the title's new game and then stops, so
// that the story's first message stands waiting for the player when the script's end takes the
// shot. The
// title's right and confirm come in one frame, repeated every 15 ticks over 120 ticks: the first
// that finds the title's menu up takes it, and the rest fall into its 134-frame fade out. The shot
// is read where the layout puts the message window (frame box 0 at (8, 12), 464 x 96 on the
// 480 x 272 screen, 4 and 3.97 pixels a unit on the 1920 x 1080 shot, with its skin's 32-unit ring
// around it) and its first text line, in the fixture box skin's and fill's own colours. Draws wait
// for their pipelines, so that no draw is skipped on a loaded machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

using namespace story_shot;

// Well after the first message has been written out (by tick 1100 here).
constexpr int kEnd = 1250;

// Any button on the start-up menu's title, confirm on its selection (the first game), confirms
// that skip the title's clip (near tick 470), then the title's new game, pressed until well after
// its menu is up (near tick 900 here).
std::string presses() {
    std::string s = "90 A 60\n240 A 8\n";
    for (int t = 400; t <= 640; t += 15) s += std::to_string(t) + " A\n";
    for (int t = 900; t <= 1020; t += 15) s += std::to_string(t) + " RIGHT\n" + std::to_string(t) + " A\n";
    return s + std::to_string(kEnd) + " END\n";
}

}  // namespace

TEST(p0_shot, the_story_s_first_message_stands_in_its_window) {
    const TempDir t;
    const std::string shot = t.at("p0.png");
    const ProgramRun r = app_run::shot_run(t, presses(), shot);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("tick 1020: A"), std::string::npos) << r.out;
    expect_the_script_s_end(r, kEnd);
    EXPECT_EQ(r.out.find("p0: the story's entry has ended"), std::string::npos) << "the first message waits";
    expect_a_whole_shot(r, shot);

    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    // Inside the window: the style-0 fill (20, 30, 70) at alpha 200 over the black screen, away
    // from the text; the skin's edge colour (90, 100, 150) in its 32-unit ring below the window,
    // and its light border (230, 230, 240) at the ring's outer edge, 29 to 32 units below it.
    const Rgb fill = {20 * 200 / 255.0, 30 * 200 / 255.0, 70 * 200 / 255.0};
    const Box inside = on_shot(300, 60, 150, 40), ring = on_shot(40, 112, 400, 20), border = on_shot(40, 136, 400, 5);
    EXPECT_EQ(count_near(px, inside, fill, 3), inside.w * inside.h) << "the window's fill";
    EXPECT_EQ(count_near(px, ring, {90, 100, 150}, 3), ring.w * ring.h) << "the window's edge";
    EXPECT_GT(count_near(px, border, {230, 230, 240}, 3), border.w) << "the window's border";
    // The first line's glyphs on the fill below (16, 24), above the sprite; right of them plain fill.
    const Box line = on_shot(16, 24, 300, 32), past = on_shot(320, 24, 140, 32);
    EXPECT_GT(line.w * line.h - count_near(px, line, fill, 12), 5000) << "the first text line's glyphs";
    EXPECT_EQ(count_near(px, past, fill, 3), past.w * past.h) << "no text past the line's end";
    // The wait has not been passed: no second line below it, right of the sprite.
    const Box below = on_shot(60, 54, 200, 46);
    EXPECT_EQ(count_near(px, below, fill, 3), below.w * below.h) << "a second line";
}

// Program 0's play screen on the screen: a run of quil on the build's fixture game data whose input
// script, in game ticks, passes the start-up menu, takes the title's new game and then stops, so
// that the story's first message stands waiting for the player when the script's end takes the
// shot. The
// title's right and confirm come in one frame, repeated every 15 ticks over 120 ticks: the first
// that finds the title's menu up takes it, and the rest fall into its 134-frame fade out. The shot
// is read where the layout puts the message window (frame box 0 at (8, 12), 464 x 96 on the
// 480 x 272 screen, 4 and 3.97 pixels a unit on the 1920 x 1080 shot, with its skin's 32-unit ring
// around it) and its first text line, in the fixture box skin's and fill's own colours over the
// story's backdrop. Draws wait for their pipelines, so that no draw is skipped on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

using namespace story_shot;

// Well after the first message has been written out (by tick 1100 here).
constexpr int kEnd = 1250;

// The story's backdrop, numbered picture 1 over the screen: a gradient of its 272 texel rows from
// (60, 90, 150) to (20, 20, 30), sampled at the middle of a shot row; under the window's style-0
// fill (20, 30, 70) at alpha 200.
Rgb window_fill(int shot_y) {
    const double texel = std::clamp((shot_y + 0.5) / kScaleY - 0.5, 0.0, 271.0), t = texel / 271;
    const Rgb backdrop = {60 - 40 * t, 90 - 70 * t, 150 - 120 * t};
    const double a = 200 / 255.0;
    return {20 * a + backdrop.r * (1 - a), 30 * a + backdrop.g * (1 - a), 70 * a + backdrop.b * (1 - a)};
}

// The pixels of b within tol of the window's fill of their row.
int count_fill(const std::vector<uint8_t>& px, const Box& b, int tol) {
    int n = 0;
    for (int y = b.y; y < b.y + b.h; y++) n += count_near(px, {b.x, y, b.w, 1}, window_fill(y), tol);
    return n;
}

// Any button on the start-up menu's title, confirm on its selection (the first game), then the
// title's new game, pressed until well after its menu is up (near tick 890 here).
std::string presses() {
    std::string s = "90 A 60\n240 A 8\n";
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
    // Inside the window: the style-0 fill over the backdrop, away from the text; the skin's edge
    // colour (90, 100, 150) in its 32-unit ring below the window, and its light border (230, 230,
    // 240) at the ring's outer edge, 29 to 32 units below it.
    const Box inside = on_shot(300, 60, 150, 40), ring = on_shot(40, 112, 400, 20), border = on_shot(40, 136, 400, 5);
    EXPECT_EQ(count_fill(px, inside, 3), inside.w * inside.h) << "the window's fill";
    EXPECT_EQ(count_near(px, ring, {90, 100, 150}, 3), ring.w * ring.h) << "the window's edge";
    EXPECT_GT(count_near(px, border, {230, 230, 240}, 3), border.w) << "the window's border";
    // The first line's glyphs on the fill below (16, 24); right of them plain fill.
    const Box line = on_shot(16, 24, 300, 32), past = on_shot(320, 24, 140, 32);
    EXPECT_GT(line.w * line.h - count_fill(px, line, 12), 5000) << "the first text line's glyphs";
    EXPECT_EQ(count_fill(px, past, 3), past.w * past.h) << "no text past the line's end";
    // The wait has not been passed: no second line below it.
    const Box below = on_shot(60, 54, 200, 46);
    EXPECT_EQ(count_fill(px, below, 3), below.w * below.h) << "a second line";
}

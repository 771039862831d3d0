// Text that a player can read, in a story run of each program on the Vulkan back end with the
// validation layer: the run stops on a frame with a known string on the screen (or, for the board
// game, shoots a series of frames around it), and every glyph of that string is compared with the
// same glyph rasterised from the fixture's source font (tests/common/glyph_shot.h). The presses are
// those of the programs' story shots (test_p0_shot, test_engb_shot, test_engc_shot, and
// tests/fixtures/input/board_story.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_shot.h"
#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

using glyph_shot::Line;
using story_shot::Box;

std::string every(int from, int to, int step, const std::string& what) {
    std::string s;
    for (int t = from; t <= to; t += step) s += std::to_string(t) + " " + what + "\n";
    return s;
}

// Runs the presses to their END at tick `end` and reads the line off the last frame.
void read_the_line(const std::string& presses, int end, const Line& line) {
    const TempDir t;
    const std::string shot = t.at("glyphs.png");
    const ProgramRun r = app_run::shot_run(t, presses + std::to_string(end) + " END\n", shot);
    ASSERT_EQ(r.code, 0) << r.out;
    story_shot::expect_the_script_s_end(r, end);
    story_shot::expect_a_whole_shot(r, shot);
    EXPECT_EQ(r.out.find("font: "), std::string::npos) << "a font or its page was refused\n" << r.out;
    const std::vector<uint8_t> px = story_shot::shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    glyph_shot::expect_the_line_reads(px, 1920, 1080, line);
}

}  // namespace

// The first message of the story in its window, over the window's fill (20, 30, 70) at alpha 200.
TEST(glyph_shot, p0) {
    std::string s = "90 A 60\n240 A 8\n";
    for (int t = 400; t <= 640; t += 15) s += std::to_string(t) + " A\n";   // the title's clip skipped
    for (int t = 900; t <= 1020; t += 15) s += std::to_string(t) + " RIGHT\n" + std::to_string(t) + " A\n";
    read_the_line(s, 1250,
                  {"The harbour is quiet tonight.",
                   {100, 110, 1300, 120},
                   {20 * 200 / 255.0, 30 * 200 / 255.0, 70 * 200 / 255.0},
                   false,
                   60,
                   84});
}

// The story's first page on black.
TEST(glyph_shot, engb) {
    read_the_line("90 A 60\n240 DOWN 8\n270 A 8\n" + every(400, 940, 15, "A"), 1250,
                  {"THE FIXTURE STORY BEGINS.", {100, 40, 1500, 150}, {0, 0, 0}, false, 80, 110});
}

// The story's first message on black (it runs on past the screen's edge).
TEST(glyph_shot, engc) {
    read_the_line("90 A 60\n240 UP 8\n300 A 8\n" + every(660, 900, 15, "B") + "960 A\n990 A\n", 1150,
                  {"THE STORY OF THE THIRD", {100, 380, 1800, 130}, {0, 0, 0}, false, 60, 84});
}

// The match's first notice over its dark fill: its second line, the same whichever way the token
// walks (the first line says which). On an idle machine the notice stands from about tick 1680 to
// 1780; a busy one starts the match a cycle or more of the story's presses (30 ticks each) later,
// since the board game's title waits for its files. So the run shoots every 30th frame from 1650 to
// 2250 and the line must read on one of them.
TEST(glyph_shot, board) {
    const std::string script = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/board_story.txt");
    ASSERT_FALSE(script.empty());
    const Line line = {"Good luck!", {268, 520, 900, 110}, {20, 30, 40}, false, 50, 90};
    constexpr int kEnd = 2260;
    const TempDir t;
    const std::string shot = t.at("end.png");
    const std::vector<std::string> series = {"QUIL_SHOTS=1650-2250:30", "QUIL_SHOTS_FULL=1",
                                             "QUIL_SHOTS_DIR=" + t.at("shots")};
    const ProgramRun r = app_run::shot_run(t, script + std::to_string(kEnd) + " END\n", shot, series);
    ASSERT_EQ(r.code, 0) << r.out;
    story_shot::expect_the_script_s_end(r, kEnd);
    story_shot::expect_a_whole_shot(r, shot);
    EXPECT_EQ(r.out.find("font: "), std::string::npos) << "a font or its page was refused\n" << r.out;
    const std::vector<std::string> shots = shot_files(t.at("shots"));
    ASSERT_EQ(shots.size(), 21u);
    std::string seen;
    bool read = false;
    for (const std::string& s : shots) {
        const std::vector<uint8_t> px = story_shot::shot_pixels(s);
        ASSERT_FALSE(px.empty());
        const glyph_shot::Reading g = glyph_shot::reading(px, 1920, 1080, line);
        seen += s.substr(s.rfind('/') + 1) + ": " + std::to_string(g.read) + " of " + std::to_string(g.glyphs) +
                (g.faults.empty() ? "" : " (" + g.faults.front() + ")") + "\n";
        read = read || g.ok();
    }
    printf("glyphs read per shot:\n%s", seen.c_str());
    EXPECT_TRUE(read) << "no shot reads \"" << line.text << "\":\n" << seen;
}

// Engine C's play scene on the screen: a run of quil on the build's fixture game data with the
// Vulkan back end and the validation layer, whose input script, in game ticks, picks the third
// game on the start-up menu, skips the title's logo and reveal with B (which does nothing on its
// main menu), takes the main menu's first item and the start menu's new game, and then stops, so
// that the story's first message stands waiting for the player when the script's end takes the
// shot. The story
// shows its text window and its messages whole; its first message is one line of white glyphs,
// the only white on the screen: the title's menus are gone and the wait has not been passed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/common/story_shot.h"
#include "tests/game/app/app_run_env.h"

namespace {

using namespace story_shot;

// Pure white pixels in rows [y0, y1).
int white_in_rows(const std::vector<uint8_t>& px, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < 1920; x++) {
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            n += p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    return n;
}

// Well after the first message has been written out (by tick 1025 here).
constexpr int kEnd = 1150;

// Any button on the start-up menu's title, up to the third game and confirm; B every 15 ticks
// over the title's logo and reveal; then A twice: the main menu's first item, the new game.
std::string presses() {
    std::string s = "90 A 60\n240 UP 8\n300 A 8\n";
    for (int t = 660; t <= 900; t += 15) s += std::to_string(t) + " B\n";
    return s + "960 A\n990 A\n" + std::to_string(kEnd) + " END\n";
}

}  // namespace

TEST(engc_shot, the_story_s_first_message_stands_in_the_play_scene) {
    const TempDir t;
    const std::string shot = t.at("engc.png");
    const ProgramRun r = app_run::shot_run(t, presses(), shot);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("tick 990: A"), std::string::npos) << r.out;
    expect_the_script_s_end(r, kEnd);
    EXPECT_NE(r.out.find("engc: scenario 1 loaded"), std::string::npos) << "the new game's story" << r.out;
    expect_a_whole_shot(r, shot);

    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    // The first line's glyphs lie in one band of rows; nothing white above or below it.
    int first = -1, last = -1;
    for (int y = 0; y < 1080; y++)
        if (white_in_rows(px, y, y + 1) > 0) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "no text on the screen";
    EXPECT_LT(last - first, 100) << "one line of text, rows " << first << " to " << last;
    // The strokes' full-coverage cores (605 pixels seen; glyph_shot.engc reads the letters).
    EXPECT_GT(white_in_rows(px, first, last + 1), 300) << "the 28 characters of the first message";
}

// The title's gallery (the main menu's third item, two rights and A) over the title's effect: the
// name band's effect plays on at layout depth 6500, behind the gallery's picture at 4790, so the
// picture stands whole. The fixture's picture (tools/fixture_data/engc_title_build.h) is a
// vertical gradient from (40, 80, 140) at its top row to (140, 60, 40) at its 1600th, with white
// bands 8 rows high every 200 and "gallery" in its middle, drawn 1596 pixels high from the top
// at the first scroll step. Every pixel left of the scroll bar and away from the bands and the
// word shows its row's colour; the band (1024 x 176 pixels from (448, 242)) drew over it before.
TEST(engc_shot, the_title_s_gallery_shows_its_picture_whole_over_the_title_s_effect) {
    constexpr int kGalleryEnd = 1101;
    std::string s = "90 A 60\n240 UP 8\n300 A 8\n";
    for (int t = 660; t <= 900; t += 15) s += std::to_string(t) + " B\n";
    s += "960 RIGHT\n975 RIGHT\n990 A\n" + std::to_string(kGalleryEnd) + " END\n";
    const TempDir t;
    const std::string shot = t.at("gallery.png");
    const ProgramRun r = app_run::shot_run(t, s, shot);
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, kGalleryEnd);
    expect_a_whole_shot(r, shot);
    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    int checked = 0, alike = 0, in_band = 0, band_alike = 0;
    for (int y = 0; y < 1080; y++) {
        const double row = y * 1600.0 / 1596.0;
        if (std::fmod(row, 200.0) < 16 || std::fmod(row, 200.0) > 184) continue;
        const double f = row / 1599.0;
        const Rgb want = {40 + 100 * f, 80 - 20 * f, 140 - 100 * f};
        for (int x = 0; x < 1800; x++) {
            if (row > 680 && row < 920 && x > 560 && x < 1360) continue;   // the word
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            const bool same =
                std::abs(p[0] - want.r) <= 10 && std::abs(p[1] - want.g) <= 10 && std::abs(p[2] - want.b) <= 10;
            checked++;
            alike += same;
            if (x >= 448 && x < 1472 && y >= 242 && y < 418) in_band++, band_alike += same;
        }
    }
    EXPECT_GE(alike, checked * 99 / 100) << "the gallery's picture: " << alike << " of " << checked << " pixels";
    EXPECT_GE(band_alike, in_band * 99 / 100) << "where the title's band is: " << band_alike << " of " << in_band;
}

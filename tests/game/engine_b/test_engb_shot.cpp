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

#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/game/app/app_run_env.h"
#include "tools/fixture_data/engb_title_build.h"

namespace {

using namespace story_shot;

// Well after the story's first line has been written out (by tick 1100 here).
constexpr int kEnd = 1250;

// How much of a picture of the fixture a shot shows where it was put: of the picture's texels in
// the ink of its letters (with a texel of the ink either side across, so a glyph's strokes), and of
// its texels of the ground away from any letter, how many the shot shows in the same colour.
struct Shown {
    int ink = 0, ink_seen = 0, ground = 0, ground_seen = 0;
    bool whole() const {
        return ink > 0 && ground > 0 && ink_seen >= ink * 98 / 100 && ground_seen >= ground * 98 / 100;
    }
};

Shown shown(const std::vector<uint8_t>& px, const fixture_draw::Canvas& c, int x0, int y0, int w,
            fixture_draw::Rgba ink, fixture_draw::Rgba ground) {
    auto near = [](const uint8_t* p, fixture_draw::Rgba q, int tol) {
        return std::abs(p[0] - q.r) <= tol && std::abs(p[1] - q.g) <= tol && std::abs(p[2] - q.b) <= tol;
    };
    auto texel = [&](int x, int y) { return (const uint8_t*)&c.px[(size_t)y * c.w + x]; };
    Shown s;
    for (int y = 2; y < c.h - 2; y++)
        for (int x = 2; x < w - 2; x++) {
            const uint8_t* shot = &px[((size_t)(y0 + y) * 1920 + x0 + x) * 4];
            if (near(texel(x - 1, y), ink, 8) && near(texel(x, y), ink, 8) && near(texel(x + 1, y), ink, 8)) {
                s.ink++;
                s.ink_seen += near(shot, ink, 24);
                continue;
            }
            bool clear = true;
            for (int dy = -2; dy <= 2 && clear; dy++)
                for (int dx = -2; dx <= 2 && clear; dx++) clear = near(texel(x + dx, y + dy), ground, 8);
            if (!clear) continue;
            s.ground++;
            s.ground_seen += near(shot, ground, 12);
        }
    return s;
}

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

// The title after the movie, with no key pressed: its two effect panels (effect 500, depths 25000
// and 24990) slide the game's name in on its band and raise the menu's names within a second of
// the movie's end, and they stay through the timer's 1,120 frames and after it, in the main menu.
// The movie plays 300 to 700 frames into the run (later on an idle machine, whose world clock
// takes it in more frames); of the frames shot every 25 from 400 to 1900 the last that shows the
// movie (its picture covers most of the screen; the title's black with its panels does not) marks
// its end. The pictures are the fixture's (tools/fixture_data/engb_title_build.h), drawn again
// here from the same font: the band, 1024 x 200, with its top left at (448, 200), and the menu's
// strip at (0, 680), whose first name, "New game", stands left of x 540. Behind Engine B's opaque
// backdrop (depth 1) the panels were never seen.
TEST(engb_shot, the_title_shows_its_name_and_its_menu_through_its_timer) {
    using namespace fixture_content::engb_title;
    constexpr int kFirst = 400, kStep = 25, kShots = 61, kEnd = kFirst + kStep * (kShots - 1) + 1;
    const TempDir t;
    const std::string shot = t.at("end.png");
    const std::string presses = "90 A 60\n240 DOWN 8\n270 A 8\n" + std::to_string(kEnd) + " END\n";
    const std::string series = std::to_string(kFirst) + "-" + std::to_string(kEnd - 1) + ":" + std::to_string(kStep);
    const ProgramRun r = app_run::series_shot_run(t, presses, shot, series);
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, kEnd);
    expect_a_whole_shot(r, shot);
    const std::vector<std::string> shots = shot_files(t.at("shots"));
    ASSERT_EQ(shots.size(), (size_t)kShots);
    const fixture_draw::Canvas band = name_band(QUIL_FIXTURE_BOLD_FONT);
    const fixture_draw::Canvas menu = menu_names(QUIL_FIXTURE_BOLD_FONT, false);
    auto frame = [](int i) { return kFirst + kStep * i; };
    int last_movie = -1, first_name = -1, first_menu = -1;
    for (int i = 0; i < kShots; i++) {
        const std::vector<uint8_t> px = shot_pixels(shots[i]);
        ASSERT_FALSE(px.empty());
        const Shown name = shown(px, band, 448, 200, band.w, kInk, kNight);
        if (first_name < 0 && name.whole()) first_name = i;
        if (first_name >= 0) {
            EXPECT_TRUE(name.whole()) << shots[i] << ": \"Two Scenes\": ink " << name.ink_seen << " of " << name.ink
                                      << ", ground " << name.ground_seen << " of " << name.ground;
        } else if (count_near(px, {0, 0, 1920, 1080}, {0, 0, 0}, 48) < 1920 * 1080 / 2) {
            last_movie = i;
        }
        const Shown first = shown(px, menu, 0, 680, 540, kInk, kNight);
        if (first_menu < 0 && first.whole()) first_menu = i;
        if (first_menu >= 0) {
            EXPECT_TRUE(first.whole()) << shots[i] << ": \"New game\": ink " << first.ink_seen << " of " << first.ink
                                       << ", ground " << first.ground_seen << " of " << first.ground;
        }
    }
    ASSERT_GE(last_movie, 0) << "no shot shows the movie";
    ASSERT_GE(first_name, 0) << "no shot shows the name";
    ASSERT_GE(first_menu, 0) << "no shot shows the menu";
    printf("the movie last seen at frame %d, the name first at %d, the menu at %d\n", frame(last_movie),
           frame(first_name), frame(first_menu));
    // The movie ends after its last shot; a second later the next shot shows the name and the menu.
    EXPECT_LE(frame(first_name), frame(last_movie) + 60 + kStep) << "the name comes within a second of the movie";
    EXPECT_LE(frame(first_menu), frame(last_movie) + 60 + kStep) << "the menu comes within a second of the movie";
    EXPECT_GE(first_menu, first_name) << "the menu comes with the name or after it";
    EXPECT_GE(frame(kShots - 1), frame(last_movie) + 1120 + 50) << "the shots run past the timer's end";
}

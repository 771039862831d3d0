// Engine C's title on the screen: a timed run of quil takes the start-up menu to the third game
// and shoots a frame a second. While the logo stage plays, its effect shows the fixture's logo (the
// gold ring and its word in the middle of the screen); a press of A ends the logo, and the title
// effect shows the game's name over the upper middle while the menu fades in. Without pictures in
// those effects both stages are black.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/shot_series.h"
#include "tests/common/test_util.h"
// png_pixels: the shots decoded with zlib. Its Vulkan helpers fill records {sType, pNext}.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace {

struct Shot {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    // Pixels within tol of (r, g, b) in every channel, in rows y0..y1.
    int near(int r, int g, int b, int tol, uint32_t y0, uint32_t y1) const {
        int n = 0;
        for (uint32_t y = y0; y < y1 && y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint8_t* p = &px[((size_t)y * w + x) * 4];
                n += std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
            }
        return n;
    }
};

}  // namespace

TEST(engc_title_shot, the_logo_and_the_title_effects_show_their_pictures) {
    const TempDir t;
    // The title, the selection, up to the third game, confirm; A again from 26 s ends the logo.
    const ShotSeries run = run_shot_series(t, "@4000 A 2000\n@9000 UP 150\n@11000 A 300\n@26000 A 300\n", "w14-36:1", "36");
    const ProgramRun& r = run.run;
    skip_if_not_run(r.code, "the run into Engine C");
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("engc: Engine C starts\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: game draws dropped 0\n"), std::string::npos) << r.out;

    const std::vector<std::string>& names = run.shots;
    std::vector<Shot> shots;
    for (const std::string& name : names) {
        Shot s;
        s.px = png_pixels(read_file(name), &s.w, &s.h);
        ASSERT_EQ(s.w, 480u) << name;
        shots.push_back(std::move(s));
    }
    ASSERT_GE(shots.size(), 10u);
    // The logo: its ring in the fixture's gold (240, 200, 90) at full strength, in the middle
    // rows. The title: the name's cream ink (255, 240, 200) at the effect's half strength over
    // black, in the upper rows.
    int logo = -1, title = -1;
    for (size_t i = 0; i < shots.size(); i++) {
        if (logo < 0 && shots[i].near(240, 200, 90, 30, 100, 220) > 150) logo = (int)i;
        if (logo >= 0 && title < 0 && shots[i].near(128, 120, 100, 20, 40, 130) > 150) title = (int)i;
    }
    EXPECT_GE(logo, 0) << "no shot shows the logo";
    EXPECT_GT(title, logo) << "no shot after the logo shows the title's name";
}

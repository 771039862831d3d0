// An effect of the fixture drawn in a real run, on the screen: a timed run of quil on the Vulkan
// back end takes the start-up menu to the third game, whose intro plays its logo effect (fx1005 of
// the fixture's effect file), and shoots a frame a second. The effect's nodes, read off its
// definition: the logo picture (640 x 160 texels, anchored at its centre, on the node at (960, 540)
// of the instance) whose gold ring (radius 64, its centre 80 texels from the picture's left edge)
// lies at (720, 540); the emitter's node at (960, 300), whose gold sparks leave a box of 48 x 16
// at up to 120 pixels a second for 0.8 s; the text node at (875, 700), which shows text 2 ("quil
// fx") from its top left, its font's cells (24 x 28 texels) drawn 3.5 times across and 3 times down
// with 2 texels between letters.
// The instance moves as the intro goes on, so the ring places it: the sparks lie around 240 to the
// right of the ring's centre and 240 above it, the text's top left 155 to the right and 160 below
// it (display pixels; the picture checks read the shots at a quarter of the size), and nothing gold
// lies below the ring. Without the effect's nodes the screen stays black and the ring is not found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// glyph_shot: the text's glyphs rasterised again from the fixture's source font; with it
// png_pixels, the shots decoded with zlib.
#include "tests/common/glyph_shot.h"
#include "tests/common/shot_series.h"
#include "tests/common/test_util.h"

namespace {

// A whole shot at a quarter of its size, each pixel the average of its 4 x 4 (as quil writes its
// small shots).
struct Shot {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    Shot(const std::vector<uint8_t>& full, uint32_t fw, uint32_t fh) : w(fw / 4), h(fh / 4), px((size_t)w * h * 4) {
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++)
                for (int c = 0; c < 4; c++) {
                    int sum = 0;
                    for (uint32_t dy = 0; dy < 4; dy++)
                        for (uint32_t dx = 0; dx < 4; dx++) sum += full[(((size_t)y * 4 + dy) * fw + x * 4 + dx) * 4 + c];
                    px[((size_t)y * w + x) * 4 + c] = (uint8_t)(sum / 16);
                }
    }
    // The fixture's golds: the ring (240, 200, 90) and the sparks (255, 217, 102), also blended
    // down by the quarter-size shot.
    bool gold(uint32_t x, uint32_t y) const {
        const uint8_t* p = &px[((size_t)y * w + x) * 4];
        return p[0] > 120 && p[1] > 90 && p[2] < 0.75 * p[1] && p[0] > p[2] + 50;
    }
    int golds(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, (int)h); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, (int)w); x++) n += gold((uint32_t)x, (uint32_t)y);
        return n;
    }
};

// The ring's box: the gold pixels left of x = 205 (the sparks keep right of 208 while the ring
// stays left of 200).
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int n = 0;
};

Box ring_of(const Shot& s) {
    Box b;
    for (uint32_t y = 0; y < s.h; y++)
        for (uint32_t x = 0; x < 205 && x < s.w; x++)
            if (s.gold(x, y)) {
                b.x0 = std::min(b.x0, (int)x), b.x1 = std::max(b.x1, (int)x);
                b.y0 = std::min(b.y0, (int)y), b.y1 = std::max(b.y1, (int)y);
                b.n++;
            }
    return b;
}

// The text node's line on a whole shot whose ring has its centre at (cx, cy): "quil fx" in white on
// black, from 155 right of the ring's centre and 160 below it, in cells 28 x 3 = 84 pixels high (and
// 24 x 3.5 = 84 wide, square as the glyph reader takes them).
glyph_shot::Line text_line(double cx, double cy) {
    constexpr double kCell = fixture_font::kCellH * 3.0;
    static_assert(fixture_font::kCellW * 3.5 == kCell);
    const int x = (int)std::lround(cx + 155), y = (int)std::lround(cy + 160);
    return {"quil fx", {x - 6, y - 6, 40, 40}, {x - 6, y - 6, 600, (int)kCell + 12}, {0, 0, 0}, {255, 255, 255}, kCell - 2,
            kCell + 2};
}

}  // namespace

TEST(fx_shot, the_logo_effect_draws_its_picture_its_sparks_and_its_text_where_its_nodes_put_them) {
    const TempDir t;
    // The title, the selection, up to the third game, confirm; a shot every 2 s from 14 s to 36 s
    // and the end at 37 s. The logo plays from about 15 s to 28 s (up to some 10 s later on a busy
    // machine: the intro waits for its pictures and sounds to load); then the title's own effect
    // begins, which the shots without the logo's ring show.
    const ShotSeries run = run_shot_series(t, "@4000 A 2000\n@9000 UP 150\n@11000 A 300\n@37000 END\n", "w14-36:2", "55",
                                           {"QUIL_SHOTS_FULL=1"});
    const ProgramRun& r = run.run;
    skip_if_not_run(r.code, "the run into Engine C");
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("engc: Engine C starts\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("validation errors 0, shader failures 0, draws skipped 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fx: program 2 drew effects in 60 frames"), std::string::npos) << r.out;
    const std::vector<std::string>& names = run.shots;
    ASSERT_GE(names.size(), 5u);
    int checked = 0, faded = 0, with_sparks = 0;
    for (const std::string& name : names) {
        uint32_t fw = 0, fh = 0;
        const std::vector<uint8_t> full = png_pixels(read_file(name), &fw, &fh);
        ASSERT_EQ(fw, 1920u) << name;
        ASSERT_EQ(fh, 1080u) << name;
        const Shot s(full, fw, fh);
        const Box ring = ring_of(s);
        // No logo in this shot; after the logo the title's banner stands, whose gold rules run far wider.
        if (ring.n < 40 || ring.x1 - ring.x0 > 48) continue;
        // The logo fades in and out through black: a shot taken under the fade shows it dimmed, its
        // ring's brightest red under the 240 it stands at, and is not read.
        int ring_red = 0;
        for (int y = ring.y0 * 4; y < ring.y1 * 4 + 4; y++)
            for (int x = ring.x0 * 4; x < ring.x1 * 4 + 4; x++) ring_red = std::max<int>(ring_red, full[((size_t)y * fw + x) * 4]);
        if (ring_red < 216) {
            faded++;
            printf("%s: the logo under a fade (its ring's red at %d), not read\n", name.c_str(), ring_red);
            continue;
        }
        checked++;
        // The text, glyph by glyph, placed by the ring's centre on the whole shot.
        {
            SCOPED_TRACE(name);
            glyph_shot::expect_the_line_reads(full, (int)fw, (int)fh,
                                              text_line((ring.x0 + ring.x1 + 1) * 2.0, (ring.y0 + ring.y1 + 1) * 2.0));
        }
        // The caption under the logo: its ink's middle under the middle of the logo's (the ring and
        // the name), as a reader takes a caption of it.
        {
            const int ry0 = ring.y0 * 4, ry1 = ring.y1 * 4 + 3, ty = (ring.y0 + ring.y1 + 1) * 2 + 160;
            // (the key row's prompt at the bottom right lies far outside the logo's span)
            const auto lit_span = [&](int y0, int y1, int from, int to, int* x0, int* x1) {
                *x0 = 1 << 30, *x1 = -1;
                for (int y = std::max(y0, 0); y < std::min(y1, (int)fh); y++)
                    for (int x = std::max(from, 0); x < std::min(to, (int)fw); x++) {
                        const uint8_t* p = &full[((size_t)y * fw + x) * 4];
                        if (std::max({p[0], p[1], p[2]}) > 128) *x0 = std::min(*x0, x), *x1 = std::max(*x1, x);
                    }
            };
            int lx0, lx1, cx0, cx1;
            lit_span(ry0, ry1, 0, (int)fw, &lx0, &lx1);
            lit_span(ty, ty + 84, lx0 - 200, lx1 + 200, &cx0, &cx1);
            if (lx1 >= 0 && cx1 >= 0)
                EXPECT_NEAR((cx0 + cx1) / 2.0, (lx0 + lx1) / 2.0, 12.0)
                    << name << ": the caption's ink from " << cx0 << " to " << cx1 << ", the logo's from " << lx0 << " to " << lx1;
            else
                ADD_FAILURE() << name << ": no logo or no caption lit";
        }
        // The ring: 128 display pixels across, 32 in the shot.
        const int cx = (ring.x0 + ring.x1) / 2, cy = (ring.y0 + ring.y1) / 2;
        EXPECT_NEAR(ring.x1 - ring.x0 + 1, 32, 3) << name;
        EXPECT_NEAR(ring.y1 - ring.y0 + 1, 32, 3) << name;
        // The sparks: around (cx + 60, cy - 60), within their reach of 0.8 s at 120 a second
        // plus the box (about 30 shot pixels).
        const int sx = cx + 60, sy = cy - 60;
        if (s.golds(sx - 32, sy - 32, sx + 33, sy + 33) >= 4)
            with_sparks++;
        else
            printf("%s: no sparks around %d, %d\n", name.c_str(), sx, sy);
        // Nothing gold below the ring, nor right of the sparks.
        EXPECT_EQ(s.golds(0, cy + 24, (int)s.w, (int)s.h), 0) << name;
        EXPECT_EQ(s.golds(sx + 48, 0, (int)s.w, cy - 20), 0) << name;
    }
    printf("the logo read in %d shots, %d under a fade left out\n", checked, faded);
    EXPECT_GE(checked, 3) << "the logo shows in too few shots";
    // Sparks come and go with the emitter's spawns: every shot of the logo but one shows them.
    EXPECT_GE(with_sparks, checked - 1) << "sparks in " << with_sparks << " of " << checked << " shots of the logo";
}

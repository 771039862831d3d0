// Program 0's fixture pictures as a player sees them on the 1920 x 1080 screen: the Scenes page's
// scroll knob rides on its track, its arrows stand on its middle, whose length holds the knob's path, the title's sky and harbour keep their pictures off the game's name, and
// the title menu writes the items of a row in one size, and the skip indicator shows its sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/program0/p0_screens_data.h"
#include "tests/tools/fixture_files.h"
#include "tools/fixture_data/fixture_names.h"

namespace fc = fixture_content;
using namespace fixture_files;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new FixtureEnv);

using Picture = PackagePicture;

// The inked columns of a rectangle of texels: [first, last + 1), or {0, 0} for none.
std::pair<int, int> ink_columns(const Picture& p, int x0, int y0, int x1, int y1) {
    int lo = x1, hi = x0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (p.d->at(x, y).a >= 128) lo = std::min(lo, x), hi = std::max(hi, x + 1);
    return lo < hi ? std::make_pair(lo, hi) : std::make_pair(0, 0);
}

}  // namespace

// The page draws its track (cell 9) at x 1664, its knob (cell 10) at x 1676 and its up and down
// arrows (cells 5, 6 and 7, 8) at x 1644 of the screen, one cell's width as drawn being its width
// in the atlas: the knob's and the arrows' ink stand centred on the track's.
TEST(p0_fixture_pictures, the_scenes_knob_and_arrows_stand_centred_on_its_track) {
    const P0ScreensData& s = p0_screens();
    const Picture atlas(3, 0, s.replay_files[1]);
    ASSERT_TRUE(atlas.ok()) << atlas.name;
    const struct {
        int cell, screen_x;
    } kDrawn[6] = {{9, 1664}, {10, 1676}, {5, 1644}, {6, 1644}, {7, 1644}, {8, 1644}};
    double centre[6];
    for (int k = 0; k < 6; k++) {
        const int32_t* c = s.replay_cells[kDrawn[k].cell];
        ASSERT_TRUE(c[0] >= 0 && c[1] >= 0 && c[2] <= atlas.w() && c[3] <= atlas.h()) << kDrawn[k].cell;
        const auto ink = ink_columns(atlas, c[0], c[1], c[2], c[3]);
        ASSERT_LT(ink.first, ink.second) << "cell " << kDrawn[k].cell << " holds no ink";
        centre[k] = kDrawn[k].screen_x + (ink.first + ink.second) / 2.0 - c[0];
    }
    for (int k = 1; k < 6; k++)
        EXPECT_NEAR(centre[k], centre[0], 1.0) << "cell " << kDrawn[k].cell << "'s ink is centred on x " << centre[k]
                                               << ", its track's on x " << centre[0];
}

// The page draws its track (cell 9) from y 207 and its knob (cell 10) from y 215 + k, k the bar's
// position times 1.59 units of 1080 / 272 pixels: 0 at the first scene, 505 at the last (13
// scrolls: position 80); its arrows up (cells 5, 6) from y 91 and down (cells 7, 8) from y 843. The
// track's ink holds the knob's ink wherever it stands, and each arrow's ink stands by the track's
// inked end, within 2 units (8 pixels) of it.
TEST(p0_fixture_pictures, the_scenes_track_holds_its_knob_s_path_and_meets_its_arrows) {
    const P0ScreensData& s = p0_screens();
    const Picture atlas(3, 0, s.replay_files[1]);
    ASSERT_TRUE(atlas.ok()) << atlas.name;
    // The inked rows of a cell drawn from screen row y: [first, last + 1) on the screen.
    const auto rows = [&](int cell, int y) {
        const int32_t* c = s.replay_cells[cell];
        EXPECT_TRUE(c[0] >= 0 && c[1] >= 0 && c[2] <= atlas.w() && c[3] <= atlas.h()) << cell;
        int lo = c[3], hi = c[1];
        for (int v = c[1]; v < c[3] && c[3] <= atlas.h(); v++)
            for (int u = c[0]; u < c[2] && c[2] <= atlas.w(); u++)
                if (atlas.d->at(u, v).a >= 128) lo = std::min(lo, v), hi = std::max(hi, v + 1);
        return std::make_pair(y + lo - c[1], y + hi - c[1]);
    };
    const auto track = rows(9, 207);
    for (const int k : {0, 505}) {
        const auto knob = rows(10, 215 + k);
        EXPECT_TRUE(knob.first >= track.first && knob.second <= track.second)
            << "the knob at " << k << " stands on rows " << knob.first << ".." << knob.second
            << ", its track on rows " << track.first << ".." << track.second;
    }
    for (const int cell : {5, 6}) {
        const auto up = rows(cell, 91);
        EXPECT_LE(track.first - up.second, 8) << "up arrow " << cell << " ends on row " << up.second
                                                       << ", its track starts on row " << track.first;
    }
    for (const int cell : {7, 8}) {
        const auto down = rows(cell, 843);
        EXPECT_LE(down.first - track.second, 8) << "down arrow " << cell << " starts on row " << down.first
                                                         << ", its track ends on row " << track.second;
    }
}

// The title draws the sky (picture 5555) and the harbour (5565) over the whole screen and the
// name (5567) from (320, 0) over them. A word over a picture reads clear of it: no texel of the
// name's letters lies under an opaque texel of the harbour, and no star of the sky (a texel of
// red 100 or more: its night runs from red 8 to 40) lies within 8 pixels of a line of the name
// (the rows and columns of each run of inked rows).
TEST(p0_fixture_pictures, the_title_s_pictures_keep_off_the_name) {
    const Picture name(4, 0, fc::game_picture_name(5567));
    ASSERT_TRUE(name.ok());
    // The name's lines: runs of rows with ink, each with the columns its ink spans.
    struct Line {
        int x0, y0, x1, y1;
    };
    std::vector<Line> lines;
    for (int y = 0; y < name.h(); y++) {
        const auto ink = ink_columns(name, 0, y, name.w(), y + 1);
        if (ink.first >= ink.second) continue;
        if (!lines.empty() && lines.back().y1 == y) {
            Line& l = lines.back();
            l.x0 = std::min(l.x0, ink.first), l.x1 = std::max(l.x1, ink.second), l.y1 = y + 1;
        } else {
            lines.push_back({ink.first, y, ink.second, y + 1});
        }
    }
    ASSERT_EQ(lines.size(), 2u) << "the name and the line under it";
    const struct {
        int picture;
        const char* what;
        bool (*covers)(const Rgba&);
        bool near_lines;   // judged within 8 pixels of a line, else under a letter
    } kPictures[] = {
        {5565, "opaque harbour texels under the name's letters", [](const Rgba& p) { return p.a >= 128; }, false},
        {5555, "stars by the name's lines", [](const Rgba& p) { return p.r >= 100; }, true},
    };
    for (const auto& k : kPictures) {
        const Picture under(4, 0, fc::game_picture_name(k.picture));
        ASSERT_TRUE(under.ok()) << k.picture;
        ASSERT_EQ(under.w(), 1920);
        int shared = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < under.h(); y++)
            for (int x = 320; x < under.w(); x++) {
                const int u = x - 320;
                bool by = false;
                if (k.near_lines) {
                    for (const Line& l : lines)
                        by = by || (u >= l.x0 - 8 && u < l.x1 + 8 && y >= l.y0 - 8 && y < l.y1 + 8);
                } else {
                    by = u < name.w() && y < name.h() && name.d->at(u, y).a >= 128;
                }
                if (by && k.covers(under.d->at(x, y)) && !shared++) first_x = x, first_y = y;
            }
        EXPECT_EQ(shared, 0) << shared << " " << k.what << ", the first at (" << first_x << ", " << first_y << ")";
    }
}

// The menu sheet (picture 5569): nine rows of a dark and a bright 384 x 320 cell, row r menu item
// r; items 0..4 stand side by side in the top row, 5..8 in the sub-menus. In the dark cell the
// name's capital is the topmost ink below the cell's top rule: the items of a row start their
// capitals at one height (within the overshoot of a round letter).
TEST(p0_fixture_pictures, the_title_menu_writes_a_row_s_items_in_one_size) {
    const Picture sheet(4, 0, fc::game_picture_name(fc::kP0TitleSheet));
    ASSERT_TRUE(sheet.ok());
    ASSERT_EQ(sheet.w(), 768);
    ASSERT_EQ(sheet.h(), 2880);
    const auto cap_top = [&](int r) {
        for (int y = 12; y < 300; y++)
            for (int x = 0; x < 384; x++)
                if (sheet.d->at(x, 320 * r + y).r >= 150) return y;
        return -1;
    };
    const struct {
        const char* row;
        int first, last;
    } kRows[] = {{"the top row", 0, 4}, {"the sub-menus", 5, 8}};
    for (const auto& row : kRows) {
        int lo = 1000, hi = -1, lo_item = 0, hi_item = 0;
        for (int r = row.first; r <= row.last; r++) {
            const int t = cap_top(r);
            ASSERT_GE(t, 0) << "item " << r << " shows no name";
            if (t < lo) lo = t, lo_item = r;
            if (t > hi) hi = t, hi_item = r;
        }
        EXPECT_LE(hi - lo, 3) << row.row << ": item " << lo_item << "'s capital starts at y " << lo << ", item "
                              << hi_item << "'s at y " << hi;
    }
}

// The skip indicator, cut from units (0, 96)-(192, 128) of the first interface atlas, says what it
// is: on its band stand two marks of another shade side by side, each pointing right (taller at
// its left than at its right), about the band's middle.
TEST(p0_fixture_pictures, the_skip_indicator_shows_two_marks_pointing_right) {
    const Picture atlas(3, 0, "p0/ui_atlas1.tex");
    ASSERT_TRUE(atlas.ok()) << atlas.name;
    const int s = atlas.w() / 256, x0 = 0, y0 = 96 * s, x1 = 192 * s, y1 = 128 * s;
    const Rgba ground = atlas.d->at(x0 + s, y0 + s);
    const auto apart = [&](Rgba p) {
        const int luma = (p.r + p.g + p.b) / 3 - (ground.r + ground.g + ground.b) / 3;
        return std::abs(luma) >= 96 || std::abs(p.a - ground.a) >= 96;
    };
    std::vector<int> height(x1 - x0, 0);
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++) height[x - x0] += apart(atlas.d->at(x, y));
    struct Run {
        int l, r;
    };
    std::vector<Run> runs;
    for (int x = 0; x < x1 - x0; x++)
        if (height[x] && (x == 0 || !height[x - 1])) runs.push_back({x, x + 1});
        else if (height[x]) runs.back().r = x + 1;
    ASSERT_EQ(runs.size(), 2u) << "the band shows " << runs.size() << " marks on it, not the skip's two";
    for (const Run& run : runs) {
        const int quarter = (run.r - run.l) / 4;
        EXPECT_GT(height[run.l + quarter], 2 * height[run.r - 1 - quarter])
            << "the mark at texels " << run.l << ".." << run.r << " does not point right";
    }
    const double middle = (runs.front().l + runs.back().r) / 2.0, band_middle = (x1 - x0) / 2.0;
    EXPECT_NEAR(middle, band_middle, 8.0 * s) << "the marks stand about x " << middle << ", the band's middle "
                                              << band_middle << " texels";
}

// The music room lights its foot marks (cell 12: 16 x 16 units, the check's ink 2 to 15 across and
// 3 to 11 down) at (51, 251) and (132, 251) of the 480 x 272 screen. Its backdrop (picture 9700,
// 4 x 1080 / 272 texels a unit) draws a box round each place, so that a mark not lit reads as an
// empty box beside its word, not as a bare word: between the check's ink and its cell's edge, on
// each of the four sides, a line of texels brighter than the room's dark ground along most of it.
TEST(p0_fixture_pictures, the_music_room_s_foot_marks_stand_in_boxes) {
    const P0ScreensData& s = p0_screens();
    const int8_t* cell = s.music_cells[12];
    ASSERT_EQ(cell[2] - cell[0], 16);
    ASSERT_EQ(cell[3] - cell[1], 16);
    const Picture room(4, 0, fc::game_picture_name(9700));
    ASSERT_TRUE(room.ok()) << room.name;
    const double sx = room.w() / 480.0, sy = room.h() / 272.0;
    const auto drawn = [&](int x, int y) {
        const Rgba p = room.d->at(x, y);
        return p.r + p.g + p.b > 240;
    };
    for (const int mark_x : {51, 132}) {
        // The check's ink and the cell, in texels.
        const int ix0 = (int)((mark_x + 2) * sx), ix1 = (int)((mark_x + 15) * sx), iy0 = (int)(254 * sy),
                  iy1 = (int)(262 * sy);
        const int cx0 = (int)(mark_x * sx), cx1 = (int)((mark_x + 16) * sx), cy0 = (int)(251 * sy),
                  cy1 = std::min(room.h(), (int)(267 * sy));
        // Of each side's band of texels, the longest line (a row or a column) of drawn texels, as
        // a share of the side.
        const auto row_share = [&](int y0, int y1) {
            double best = 0;
            for (int y = y0; y < y1; y++) {
                int n = 0;
                for (int x = ix0; x < ix1; x++) n += drawn(x, y);
                best = std::max(best, (double)n / (ix1 - ix0));
            }
            return best;
        };
        const auto column_share = [&](int x0, int x1) {
            double best = 0;
            for (int x = x0; x < x1; x++) {
                int n = 0;
                for (int y = iy0; y < iy1; y++) n += drawn(x, y);
                best = std::max(best, (double)n / (iy1 - iy0));
            }
            return best;
        };
        const struct {
            const char* side;
            double share;
        } sides[] = {{"above", row_share(cy0, iy0)},
                     {"below", row_share(iy1, cy1)},
                     {"left of", column_share(cx0, ix0)},
                     {"right of", column_share(ix1, cx1)}};
        for (const auto& k : sides)
            EXPECT_GE(k.share, 0.8) << "the mark at (" << mark_x << ", 251): " << k.side
                                    << " its check, the backdrop draws a line along only " << k.share * 100
                                    << "% of it";
    }
}

// The title's viewer shows its tall picture from its top row at the first step to its foot on the
// keys' band at the last: a page that ends far above the foot leaves a strip of bare background over
// the band there. Its background is a vertical blend, a row of one colour; the rows of the pages
// are not. The bare rows under the last page are no more than those over the first.
TEST(p0_fixture_pictures, the_viewer_s_pages_reach_its_foot_as_its_top) {
    const Picture tall(4, 0, fc::kP0TitleTextures[0]);
    ASSERT_TRUE(tall.ok()) << tall.name;
    const auto bare = [&](int y) {
        for (int x = 1; x < tall.w(); x++)
            if (!same(tall.d->at(x, y), tall.d->at(0, y))) return false;
        return true;
    };
    int top = 0, foot = 0;
    while (top < tall.h() && bare(top)) top++;
    while (foot < tall.h() && bare(tall.h() - 1 - foot)) foot++;
    ASSERT_LT(top, tall.h()) << "the viewer's picture shows no page";
    EXPECT_LE(foot, top) << "the last page ends " << foot << " rows above the picture's foot, the first starts "
                         << top << " rows below its top";
}

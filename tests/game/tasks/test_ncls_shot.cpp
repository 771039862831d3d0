// The board game on the screen: a run of quil on the build's fixture game data with the Vulkan
// back end and the validation layer, on the input script tests/fixtures/input/board_story.txt
// (the third game of the start-up menu, Engine C's title side menu into the board game, its title
// menu's first item, a second seat and the quick start), so that the match's board view stands when
// the script's end, a while into the match, takes the shot, and a series of frames before it shows
// the board's pulsing marker through its pulse. The board sheet is drawn whole at four pixels a unit
// both ways (the uniform scale of the 1920-wide screen); the pieces and the marker at 4 across and
// 1080 / 272 down a unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

using namespace story_shot;

// The match has been going for a while (its first notice comes some 50 ticks later).
constexpr int kEnd = 1610;

// A rectangle of the board sheet's units on the shot.
Box on_board(int x, int y, int w, int h) { return {4 * x, 4 * y, 4 * w, 4 * h}; }

// The fixture's board sheet: the board's green, the border of its frame and of the side strips,
// and the side strips' inside (tools/fixture_data/engc_content.h).
constexpr Rgb kBoardGreen{46, 110, 70}, kBorder{200, 190, 150}, kStrip{70, 130, 90};

// The fixture's piece colours, one per piece picture 0 to 6: 60 + 24p, 200 - 18p, 90 + 20 (p mod 4).
Rgb piece_colour(int p) { return {60.0 + 24 * p, 200.0 - 18 * p, 90.0 + 20 * (p % 4)}; }

// Pixels of b in any piece colour.
int piece_pixels(const std::vector<uint8_t>& px, const Box& b) {
    int n = 0;
    for (int p = 0; p < 7; p++) n += count_near(px, b, piece_colour(p), 10);
    return n;
}

}  // namespace

TEST(ncls_shot, the_board_view_shows_its_frame_cells_and_the_seats_pieces) {
    const TempDir t;
    const std::string shot = t.at("board.png");
    // The story's presses up to the end (its later ones fall in the match, which reads none of them).
    std::string script;
    for (const std::string& l : app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/board_story.txt"))
        if (std::stoi(l) <= kEnd) script += l + "\n";
    ASSERT_FALSE(script.empty());
    const ProgramRun r = app_run::series_shot_run(t, script + std::to_string(kEnd) + " END\n", shot, "1400-1610:15");
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, kEnd);
    EXPECT_NE(r.out.find("task: Task1703 started"), std::string::npos) << "the board view's pieces" << r.out;
    expect_a_whole_shot(r, shot);

    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    // The frame's top band, units 54 to 60 down, and the green inside it (the match's windows,
    // plates and guides stand lower, to the right and at the bottom).
    const Box band = on_board(100, 55, 200, 4);
    EXPECT_EQ(count_near(px, band, kBorder, 6), band.w * band.h);
    // A piece or the token moving on the track may stand over a little of it (seen: 598 of 11,520).
    const Box inside = on_board(150, 66, 60, 12);
    EXPECT_GE(count_near(px, inside, kBoardGreen, 6), inside.w * inside.h * 9 / 10);
    // The side cells 1 and 2 (units (148, 31) and (255, 31)) on the top strip, and its border's top
    // line (unit 4 down, above the heads of the pieces on its cells).
    for (int x : {148, 255}) {
        const Box cell = on_board(x - 3, 28, 6, 6);
        EXPECT_EQ(count_near(px, cell, kStrip, 6), cell.w * cell.h) << x;
    }
    const Box strip_edge = on_board(100, 4, 200, 1);
    EXPECT_EQ(count_near(px, strip_edge, kBorder, 6), strip_edge.w * strip_edge.h);

    // Each seat stands on one of the start cells, the side cells 0, 5 and 10 at units (75, 31),
    // (32, 104) and (148, 249); its piece is drawn 20 x 40 from (x - 10, y - 33), its body units
    // 7.5 to 12.5 across and 23.1 to 39.4 down of that (under the move's up arrow, which stands to
    // 17 over the cell). Two seats: one or two cells hold a piece's body.
    int cells_with_a_piece = 0;
    for (auto [x, y] : {std::pair{75, 31}, std::pair{32, 104}, std::pair{148, 249}}) {
        const Box body = on_shot(x - 2, y - 6, 4, 10);
        const int n = piece_pixels(px, body);
        cells_with_a_piece += n == body.w * body.h;
        EXPECT_TRUE(n == 0 || n == body.w * body.h) << x << " " << y << ": " << n << " of " << body.w * body.h;
    }
    EXPECT_GE(cells_with_a_piece, 1);
    EXPECT_LE(cells_with_a_piece, 2);

    // The pulsing marker by the lower seat cell: the board sheet's disc drawn 40 units square from
    // (146, 216 +/- 6), its source scaled 4 texels a unit across and 1080 / 272 down as the screen,
    // so that it lands texel for pixel and its centre column is x 664. Where it shines (a frame whose
    // centre column holds 100 rows or more of the disc's pale yellow, (250, 230, 120) over the board
    // at a high alpha) its bottom is round: 30 pixels to either side of the centre its lowest row
    // stands at least 3 pixels higher (6.4 on a disc of radius 74), as it would not on a disc cut
    // flat along the bottom of its drawn square.
    const auto marker = [](const uint8_t* p) { return p[0] >= 195 && p[1] >= 190 && p[2] <= 145; };
    int shining = 0;
    for (const std::string& f : shot_files(t.at("shots"))) {
        const std::vector<uint8_t> frame = shot_pixels(f);
        if (frame.empty()) continue;
        int rows[3] = {}, lowest[3] = {-1, -1, -1};
        for (int k = 0; k < 3; k++)
            for (int y = 800; y < 1080; y++)
                if (marker(&frame[((size_t)y * 1920 + 634 + 30 * k) * 4])) rows[k]++, lowest[k] = y;
        if (rows[1] < 100) continue;
        shining++;
        EXPECT_GE(lowest[1] - std::max(lowest[0], lowest[2]), 3)
            << f << ": the marker's bottom rows at x 634, 664 and 694: " << lowest[0] << ", " << lowest[1] << ", "
            << lowest[2];
    }
    EXPECT_GT(shining, 0) << "no frame shows the marker shining";
}

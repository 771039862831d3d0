// Pictures and cursors as a player sees them: story runs of quil on the Vulkan back end with the
// validation layer, each shooting a series of frames (480 x 270 pixels, about a layout unit a
// pixel) through the screens it visits, on which the pieces a screen cuts from its pictures are
// read: program 0's music room cursor bar under the row the cursor went down to, its settings
// gauge's band at two levels and the option mark's brackets round the chosen word, its Chapters
// screen's icon row, Engine C's collection page and the board game's die panel with its border
// whole while the seat picture stands above it. Ticks follow the frames, so frame-counted fades end
// at the same tick on any machine; the presses leave each screen a few hundred ticks more to load
// its pictures on a busy one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/frame_series.h"

namespace {

using namespace frame_series;

bool bluish(const uint8_t* p) { return p[2] >= 150 && p[2] > p[0] + 50; }
bool band(const uint8_t* p) { return p[1] >= 170 && p[2] <= 150 && p[1] + 40 >= p[0]; }
bool gold(const uint8_t* p) { return p[0] >= 170 && p[1] >= 130 && p[2] <= 120; }

// To the start-up menu's title, then program 0 (the first game, highlighted first), and to its
// title's menu with the cursor on its first item, whenever the menu comes up: X every 10 ticks
// opens the picture viewer once the menu stands (the fades before take no button, the viewer no
// X), and B, 50 ticks after the last X (the viewer's pages have faded in by then), leaves the
// viewer for the menu, which stands again some 34 ticks later.
std::string program_0_s_menu() {
    std::string s = "90 A 60\n240 A 8\n";
    for (int t = 850; t <= 1250; t += 10) s += std::to_string(t) + " X 1\n";
    return s + "1300 B 1\n";
}

}  // namespace

// The music room (title, Music, Music room): after one Down the cursor bar (a light band of its
// own colour) lies under the second row, across the row, and not under the first; the locked
// rows below it lie under their dark lock bars.
TEST(picture_shot, the_music_room_s_cursor_bar_stands_under_the_chosen_row) {
    const std::vector<Frame> frames =
        series_run(program_0_s_menu() + "1350 A 1\n1380 RIGHT 1\n1395 A 1\n1810 DOWN 1\n", 1930, "1840-1930:30");
    std::string why;
    EXPECT_TRUE(any_frame(
        between(frames, 1840, 1930),
        [](const Frame& f) -> std::string {
            // Row r's bar stands at (26, 63 + 22 r), 279 x 20; the texts over it cover a part.
            const double chosen = f.share(30, 87, 300, 103, bluish), first = f.share(30, 65, 300, 81, bluish);
            const double locked = f.share(30, 131, 300, 147, [](const uint8_t* p) { return luminance(p) <= 60; });
            if (chosen < 0.5)
                return "the cursor bar covers " + percent(chosen) + " of the second row (" + percent(first) +
                       " of the first)";
            if (first > 0.05) return "the first row has " + percent(first) + " of the cursor bar's colour";
            if (locked < 0.6) return "the fourth row's lock bar is dark over " + percent(locked);
            return "";
        },
        &why))
        << why;
}

// The settings screen (title, System, Settings): the music gauge's band fills its 169 units at
// level 10 and 119 at level 7 (three Lefts), and the option mark brackets the word chosen: on the
// option's row, after a Right, ON between a left and a right bracket in the highlight colour, and
// nothing round OFF.
TEST(picture_shot, the_settings_gauge_shows_its_level_and_the_option_mark_brackets_its_choice) {
    const std::vector<Frame> frames =
        series_run(program_0_s_menu() +
                       "1350 RIGHT 1\n1365 RIGHT 1\n1380 A 1\n1395 A 1\n"  // System, Settings
                       "1810 LEFT 1\n1825 LEFT 1\n1840 LEFT 1\n"           // music level 7
                       "1960 DOWN 1\n1975 DOWN 1\n1990 RIGHT 1\n",         // the option: ON
                   2100, "1710-2100:20");
    std::string why;
    EXPECT_TRUE(any_frame(
        between(frames, 1710, 1800),
        [](const Frame& f) -> std::string {
            const double full = f.share(182, 67, 347, 80, band);
            return full >= 0.8 ? "" : "at level 10 the band covers " + percent(full) + " of the gauge's 169 units";
        },
        &why))
        << why;
    EXPECT_TRUE(any_frame(
        between(frames, 1880, 1950),
        [](const Frame& f) -> std::string {
            const double level = f.share(182, 67, 297, 80, band), past = f.share(306, 67, 347, 80, band);
            if (level < 0.8) return "at level 7 the band covers " + percent(level) + " of its 119 units";
            if (past > 0.1) return "at level 7 the band reaches past 119 units: " + percent(past) + " of the rest";
            return "";
        },
        &why))
        << why;
    EXPECT_TRUE(any_frame(
        between(frames, 2020, 2100),
        [](const Frame& f) -> std::string {
            // The brackets round ON: the left end at (64, 172), its stroke 6 units in; the right end at
            // (192, 172), its stroke 11 units in; each 16 x 16, clear between its stroke and the word.
            const double left = f.share(70, 175, 73, 186, gold), left_inside = f.share(75, 177, 81, 184, gold);
            const double right = f.share(203, 175, 206, 186, gold), right_inside = f.share(195, 177, 201, 184, gold);
            const double off = f.share(340, 172, 356, 188, gold);
            if (left < 0.6 || right < 0.6) return "the brackets' strokes: " + percent(left) + " and " + percent(right);
            if (left_inside > 0.1 || right_inside > 0.1)
                return "the brackets are filled: " + percent(left_inside) + " and " + percent(right_inside);
            if (off > 0.05) return "OFF is marked too: " + percent(off);
            return "";
        },
        &why))
        << why;
}

// The Chapters screen (title, Chapters): its one scenario's icon whole at the top left (48 units
// square, the disc under the cursor with its page, the new tag over its corner), clear of the
// screen's heading.
TEST(picture_shot, the_chapters_screen_s_icon_row_stands_whole) {
    const std::vector<Frame> frames =
        series_run(program_0_s_menu() + "1350 RIGHT 1\n1365 RIGHT 1\n1380 RIGHT 1\n1395 A 1\n", 1760, "1610-1760:30");
    std::string why;
    EXPECT_TRUE(any_frame(
        between(frames, 1610, 1760),
        [](const Frame& f) -> std::string {
            // The disc (34 units across, centred on the icon) below its page.
            const double disc =
                f.share(8, 36, 40, 41, [](const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 140; });
            const double page = f.share(16, 26, 32, 34, light);
            const double tag =
                f.share(2, 2, 38, 20, [](const uint8_t* p) { return p[0] >= 180 && p[1] <= 120 && p[2] <= 120; });
            if (disc < 0.35) return "the icon's disc covers " + percent(disc) + " of its foot";
            if (page < 0.3) return "the icon's page covers " + percent(page) + " of its lower middle";
            if (tag < 0.3) return "the new tag covers " + percent(tag) + " of its place";
            return "";
        },
        &why))
        << why;
}

// The scene list's rows: each of its five panels (told down the column x 400, where no word
// stands, by their blue) with its label's letters (light, from x 80 to 320) standing in the
// panel's middle: the middle between the letters' top and their base line (the lowest row that
// holds a quarter of the busiest row's ink, below which only descenders reach) within 1.5 units
// of the panel's. Empty when the frame shows the list so; "" and counted false when it shows no
// list.
std::string scene_row_faults(const Frame& f, bool* list) {
    const auto panel = [](const uint8_t* p) { return p[2] >= 60 && p[2] >= p[0] + 25; };
    std::vector<std::pair<int, int>> rows;
    for (int y = 0, from = -1; y <= 272; y++) {
        const bool in = y < 272 && panel(f.at(400, y));
        if (in && from < 0) from = y;
        if (!in && from >= 0) {
            if (y - from >= 15) rows.push_back({from, y});
            from = -1;
        }
    }
    *list = rows.size() == 5;
    if (!*list) return "";
    std::string out;
    for (size_t r = 0; r < rows.size(); r++) {
        const auto [y0, y1] = rows[r];
        std::vector<int> ink;
        for (int y = y0; y < y1; y++) {
            int n = 0;
            for (int x = 80; x < 320; x++) n += luminance(f.at(x, y)) >= 150;
            ink.push_back(n);
        }
        const int most = *std::max_element(ink.begin(), ink.end());
        if (most == 0) {
            out += "row " + std::to_string(r) + " shows no label; ";
            continue;
        }
        int top = 0, base = 0;
        while (ink[top] == 0) top++;
        for (int i = 0; i < (int)ink.size(); i++)
            if (4 * ink[i] >= most) base = i + 1;
        const double letters = y0 + (top + base) / 2.0, middle = (y0 + y1) / 2.0;
        if (std::abs(letters - middle) > 1.5) {
            char b[160];
            snprintf(b, sizeof b, "row %zu (y %d to %d): its label's letters (y %d to %d) stand %.1f units %s its middle; ",
                     r, y0, y1, y0 + top, y0 + base, std::abs(letters - middle), letters < middle ? "above" : "below");
            out += b;
        }
    }
    return out;
}

// Program 0's scene list and scene replay (tests/fixtures/input/p0_story.txt to the scene list,
// then A on its first scene, which replays the story's first entry): in the list each label
// stands in its row's middle; in the replay the backdrop above and below the message window reads
// as evenly from the left half of the screen as from the right, as in a new game, and the
// lighthouse stands whole at the left below the window, where the new game shows it.
TEST(picture_shot, the_scene_list_s_labels_stand_mid_row_and_the_replayed_scene_shows_its_backdrop) {
    const std::vector<Frame> frames =
        series_run(story_presses("p0_story.txt", 3151) + "3391 A 4\n", 3531, "3331-3531:20");
    int lists = 0;
    for (const Frame* f : between(frames, 3331, 3371)) {
        bool list = false;
        const std::string why = scene_row_faults(*f, &list);
        lists += list;
        EXPECT_EQ(why, "") << "frame " << f->number;
    }
    EXPECT_GE(lists, 1) << "no frame of the series shows the scene list";
    printf("scene list frames judged: %d\n", lists);
    int shown = 0;
    for (const Frame& f : frames) {
        if (f.number < 3451) continue;
        // The message window's light top frame line tells the replayed story's page.
        if (f.share(100, 7, 400, 10, light) < 0.3) continue;
        shown++;
        const double tower = f.share(19, 160, 29, 195, light);   // x 18 to 30 of its 48 units
        EXPECT_GE(tower, 0.5) << "frame " << f.number << ": the lighthouse's tower covers " << percent(tower)
                              << " of its place";
        for (const double y : {2.0, 4.0, 118.0, 124.0}) {
            long left = 0, right = 0;
            for (int x = 60; x < 240; x++) left += luminance(f.at(x, y));
            for (int x = 300; x < 480; x++) right += luminance(f.at(x, y));
            EXPECT_LE(std::labs(left - right), 180 * 2)
                << "frame " << f.number << ": at y " << y << " the backdrop's left reads " << left / 180
                << ", its right " << right / 180;
        }
    }
    EXPECT_GE(shown, 1) << "no frame of the series shows the replayed story's message window";
    printf("replayed frames judged: %d of %zu\n", shown, frames.size());
}

// Engine C's collection (a new game, the in-game menu, Collection): a dark page with the places
// of the 200 finds' marks, brighter than the ground between them, and its percentage readable.
TEST(picture_shot, engine_c_s_collection_stands_on_its_page) {
    std::string s = "90 A 60\n240 UP 8\n300 A 8\n";
    for (int t = 660; t <= 900; t += 15) s += std::to_string(t) + " B\n";
    s += "960 A\n990 A\n1400 X\n1500 DOWN\n1515 DOWN\n1530 DOWN\n1545 DOWN\n1560 A\n";
    const std::vector<Frame> frames = series_run(s, 1900, "1700-1900:50");
    std::string why;
    EXPECT_TRUE(any_frame(
        between(frames, 1700, 1900),
        [](const Frame& f) -> std::string {
            long sum = 0, n = 0, places = 0, gaps = 0;
            for (int y = 20; y < 200; y++)
                for (int x = 10; x < 470; x++, n++) sum += luminance(f.at(x, y));
            // Column c's marks at x 50 + 20 c + 43 (c / 2), row r's at y 22 + 7 r (8 more from row 10), 6
            // units square; between two columns of a pair the ground.
            for (int c = 0; c < 10; c += 2)
                for (int r = 0; r < 20; r++) {
                    const double x = 50 + 20 * c + 43 * (c / 2), y = 22 + 7 * r + (r >= 10 ? 8 : 0);
                    places += luminance(f.at(x + 3, y + 3));
                    gaps += luminance(f.at(x + 12, y + 3));
                }
            if (sum / n > 70) return "the page's mean brightness is " + std::to_string(sum / n);
            if (places < gaps + 5 * 100)
                return "the marks' places (" + std::to_string(places / 100) + ") stand out from the ground (" +
                       std::to_string(gaps / 100) + ") by too little";
            const double digit = f.share(430, 250, 452, 270, light),
                         ground = f.share(430, 250, 452, 270, [](const uint8_t*p) { return luminance(p) <= 60; });
            if (digit < 0.03 || ground < 0.4)
                return "the percentage: " + percent(digit) + " ink on " + percent(ground) + " ground";
            return "";
        },
        &why))
        << why;
}

// The board game's match (tests/fixtures/input/board_story.txt): from the die's throw on, the seat
// picture stands at the top of the screen and the die panel (its box at (42, 112), 396 wide) below
// it: on every frame that shows the panel, its top border runs whole across the panel.
TEST(picture_shot, the_board_s_die_panel_border_stands_whole_under_the_seat_picture) {
    const std::string script = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/board_story.txt");
    ASSERT_FALSE(script.empty());
    const std::vector<Frame> frames = series_run(script, 2260, "1650-2250:30");
    int panels = 0;
    for (const Frame& f : frames) {
        // The panel is up when its die's face (white, at (48, 120), 64 units square) shows.
        if (f.share(58, 130, 102, 174, light) < 0.4) continue;
        panels++;
        std::vector<int> broken;
        for (int x = 46; x < 434; x++) {
            bool rim = false;
            for (int y = 104; y < 115 && !rim; y++) rim = light(f.at(x, y));
            if (!rim) broken.push_back(x);
        }
        EXPECT_TRUE(broken.empty()) << "frame " << f.number << ": the die panel's top border is missing over "
                                    << broken.size() << " columns from x " << (broken.empty() ? 0 : broken[0]);
    }
    EXPECT_GE(panels, 1) << "no frame of the series shows the die panel";
    printf("frames with the die panel: %d of %zu\n", panels, frames.size());
}

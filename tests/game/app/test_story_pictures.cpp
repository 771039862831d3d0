// Pictures and cursors of the stories as a player sees them: story runs of quil on the Vulkan back
// end with the validation layer, each shooting a series of frames (480 x 270 pixels, about a layout
// unit a pixel; tests/game/app/frame_series.h) through the screens it visits. Where a picture's
// texture is clear, what lies behind it shows; a cursor stands on or beside its own item, and the
// letter it stands on stays readable. Ticks follow the frames; the stories' presses leave each
// screen some time more to load its pictures on a busy machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/game/app/frame_series.h"

namespace {

using namespace frame_series;

// The gold of program 0's choice cursor.
bool golden(const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 110; }

// The fixture's test pieces, which no screen of a game shows: the showcase's colour grid (its
// points green, (p / 64, 1 - p / 64, 0.5)) and its spark's gold disc.
bool grid_green(const uint8_t* p) { return p[1] > 180 && p[0] < 80 && p[2] > 100 && p[2] < 160; }
bool spark_gold(const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 140; }

// The mean of one channel over the unit rectangle [x0, x1) x [y0, y1).
double mean(const Frame& f, int channel, double x0, double y0, double x1, double y1) {
    double sum = 0;
    int n = 0;
    for (double y = y0; y < y1; y++)
        for (double x = x0; x < x1; x++, n++) sum += f.at(x, y)[channel];
    return n ? sum / n : 0;
}

// The name entry's name row: position i's cell is its cursor's bar, 20 units wide from x 32i + 32
// (as the shot shows it), its middle at 32i + 42. Each position's ink above the bar (a letter, or
// the mark of an empty position), from its columns' first to its last, has its middle within 3 units
// of the cell's.
std::string name_row_fault(const Frame& f, int positions) {
    std::string out;
    for (int i = 0; i < positions; i++) {
        int first = -1, last = -1;
        for (int x = 32 * i + 30; x < 32 * i + 54; x++)
            for (int y = 28; y < 48; y++)
                if (luminance(f.at(x, y)) >= 150) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        const double middle = (first + last + 1) / 2.0, cell = 32 * i + 42;
        if (first < 0)
            out += "position " + std::to_string(i) + " shows nothing; ";
        else if (std::abs(middle - cell) > 3)
            out += "position " + std::to_string(i) + "'s ink stands from x " + std::to_string(first) + " to " +
                   std::to_string(last) + ", its middle " + std::to_string(middle - cell) + " units from its cell's; ";
    }
    return out;
}

// The first page's default-name key, the grid's last row (y 218) from x 276: one word, its letters'
// ink apart by no more than 4 units (a word's gap; a fixed pitch leaves 10 or more between them).
std::string default_key_fault(const Frame& f) {
    int first = -1, last = -1, widest = 0;
    for (int x = 272; x < 360; x++) {
        bool ink = false;
        for (int y = 218; y < 238 && !ink; y++) ink = luminance(f.at(x, y)) >= 150;
        if (ink) {
            if (first < 0) first = x;
            else widest = std::max(widest, x - last - 1);
            last = x;
        }
    }
    if (first < 0) return "the default-name key shows nothing";
    if (widest > 4)
        return "the default-name key's letters (x " + std::to_string(first) + " to " + std::to_string(last) +
               ") stand up to " + std::to_string(widest) + " units apart";
    return "";
}

}  // namespace

// Program 0's story (p0_story.txt, played whole: its choice's first item, North), in one series of
// frames:
// - the title's light, its screen effect: round the lighthouse's lamp (at (388, 56)) a halo, a
//   64-texel picture drawn 48 units square, warm where it meets the night above the lamp's disc
//   (from 10 to 16 units above its middle) and clear at its square's right corners, where the
//   night shows unlit (blue, red below 25); and nowhere on the title a piece of the fixture's effect
//   showcase: no colour grid, no caption under the harbour (white letters in the sea, from y 150,
//   left of the X hint's badge at x 410);
// - the message window (its inner area (8, 12, 464, 96)): its frame is a line close round the box,
//   light within 6 units under it, and from 8 to 22 units under the box the backdrop shows, not the
//   skin's edge colour (90, 100, 150);
// - the name entry: the grid cursor on the first cell, at (20, 60) 24 rows high, leaves its letter
//   "A" readable: inside the cursor's frame, over the letter's rows, light ink (a luminance of 170
//   or more) on a ground that stays dark (110 or less); the name's letters and the marks of its
//   empty positions each stand on the middle of their cells; its default-name key reads as one word;
// - the choice, which starts with no item chosen: before the first Down its question's line (from
//   y 30 to 58) ends in the keys that start choosing, the up and down button icons (the fixture's
//   discs of frame styles 11 and 12, (110, 80, 140) and (60, 90, 150)), up left of down;
// - the choice after Down: its cursor stands on the first item's row (North, at y 58), left of it
//   (the pointer's thick end, x 15 to 21 at its middle rows, 66 to 74), and points: the corners of
//   its 28 x 32 cell, right next to the item, stay clear; its screen
//   effect lights the chosen row behind the item (the window warmer there, from x 200 to 400, than
//   on the next row) and shows nothing outside the window (below y 150: no grid, no gold spark);
// - the Chapters screen, where the story ends, once its notice of new scenes is gone (the A of
//   tick 2971; its veil dims the screen under it): its scenario, the first icon, counts as played: the
//   icon (its disc left of its page, x 8 to 13 from y 18 to 30) carries no "new" tag (the tag, 40 x
//   24 at its top left, stands while the scenario's
//   completion is 0; the next icon, 36 units on, which the completed story opens, has its own),
//   and its grade badge (at (96, 188), 128 x 40) is a grade's, whose gradient starts at green 160,
//   not the ungraded "Not finished" one's at green 120.
TEST(story_pictures, program_0_s_pictures_stand_clear_its_cursors_on_their_items_and_its_end_counts) {
    const std::vector<Frame> frames = series_run(story_presses("p0_story.txt", 3005), 3005, "900-3000:25");
    std::string why;
    EXPECT_TRUE(any_frame(
        between(frames, 900, 1000),
        [](const Frame& f) -> std::string {
            const double lit = mean(f, 0, 380, 40, 397, 46), night = mean(f, 0, 380, 14, 397, 20);
            if (lit < night + 12)
                return "no halo round the lamp: red " + std::to_string((int)lit) + " above it, " +
                       std::to_string((int)night) + " in the night higher up";
            for (const double y : {32.0, 80.0}) {
                const uint8_t* p = f.at(412, y);
                if (p[2] < 20 || p[0] >= 25) {
                    char b[128];
                    snprintf(b, sizeof b, "the halo's corner (412, %.0f) is not the night: (%d, %d, %d)", y, p[0], p[1],
                             p[2]);
                    return b;
                }
            }
            if (const double g = f.share(0, 0, 480, 272, grid_green); g > 0)
                return "the showcase's grid covers " + percent(g);
            if (const double w = f.share(0, 150, 400, 172, light); w > 0) return "letters in the sea: " + percent(w);
            return "";
        },
        &why))
        << why;
    EXPECT_TRUE(any_frame(
        between(frames, 1340, 1420),
        [](const Frame& f) -> std::string {
            const auto edge = [](const uint8_t* p) {
                return std::abs(p[0] - 90) <= 12 && std::abs(p[1] - 100) <= 12 && std::abs(p[2] - 150) <= 12;
            };
            double line = 0;
            for (int y = 108; y < 114; y++) line = std::max(line, f.share(40, y, 440, y + 1, light));
            const double band = f.share(40, 116, 440, 130, edge);
            if (line < 0.6) return "no row under the box is light across it: at most " + percent(line);
            if (band > 0.05) return "the skin's edge colour covers " + percent(band) + " of the backdrop under the box";
            return "";
        },
        &why))
        << why;
    EXPECT_TRUE(any_frame(
        between(frames, 1640, 1660),
        [](const Frame& f) -> std::string {
            const double ink = f.share(23, 61, 29, 73, [](const uint8_t* p) { return luminance(p) >= 170; });
            const double ground = f.share(23, 61, 29, 73, [](const uint8_t* p) { return luminance(p) <= 110; });
            if (ink < 0.08 || ground < 0.4)
                return "under the cursor the letter has " + percent(ink) + " ink on " + percent(ground) + " dark ground";
            return "";
        },
        &why))
        << why;
    // The name "Aoi" and the marks of its two empty positions, each on its cell's middle.
    EXPECT_TRUE(any_frame(
        between(frames, 1640, 1660), [](const Frame& f) { return name_row_fault(f, 5); }, &why))
        << "the name entry's name row:\n"
        << why;
    EXPECT_TRUE(any_frame(between(frames, 1640, 1660), default_key_fault, &why)) << why;
    EXPECT_TRUE(any_frame(
        between(frames, 2320, 2385),
        [](const Frame& f) -> std::string {
            const auto near = [](int r, int g, int b) {
                return [r, g, b](const uint8_t* p) {
                    return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
                };
            };
            double up_x = 0, down_x = 0;
            int up = 0, down = 0;
            for (int y = 30; y < 58; y++)
                for (int x = 100; x < 470; x++) {
                    const uint8_t* p = f.at(x, y);
                    if (near(110, 80, 140)(p)) up++, up_x += x;
                    if (near(60, 90, 150)(p)) down++, down_x += x;
                }
            if (up < 20 || down < 20)
                return "the question's line shows " + std::to_string(up) + " pixels of the up key's icon and " +
                       std::to_string(down) + " of the down key's";
            if (up_x / up >= down_x / down) return "the down key's icon stands left of the up key's";
            return "";
        },
        &why))
        << "the choice's keys: " << why;
    EXPECT_TRUE(any_frame(
        between(frames, 2400, 2440),
        [](const Frame& f) -> std::string {
            const double row = f.share(15, 66, 21, 74, golden), other = f.share(4, 88, 32, 96, golden);
            const double corners = (f.share(24, 55, 31, 59, golden) + f.share(24, 81, 31, 85, golden)) / 2;
            if (row < 0.3) return "the cursor covers " + percent(row) + " of the first item's row before it";
            if (other > 0.05) return "the second item's row has " + percent(other) + " of the cursor's colour";
            if (corners > 0.1) return "the cursor's corners by the item are filled: " + percent(corners);
            const double chosen = mean(f, 0, 200, 62, 400, 74), next = mean(f, 0, 200, 88, 400, 100);
            if (chosen < next + 12)
                return "the chosen row does not glow: red " + std::to_string((int)chosen) + " behind it, " +
                       std::to_string((int)next) + " on the next row";
            const double g = f.share(0, 150, 480, 272, grid_green), s = f.share(0, 150, 480, 272, spark_gold);
            if (g > 0 || s > 0)
                return "outside the window the showcase's grid covers " + percent(g) + " and its spark " + percent(s);
            return "";
        },
        &why))
        << why;
    EXPECT_TRUE(any_frame(
        between(frames, 2975, 3000),
        [](const Frame& f) -> std::string {
            const double disc =
                f.share(8, 18, 13, 30, [](const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 140; });
            const double tag =
                f.share(2, 2, 34, 20, [](const uint8_t* p) { return p[0] >= 180 && p[1] <= 120 && p[2] <= 120; });
            const double graded = f.share(100, 187, 220, 191, [](const uint8_t* p) { return p[1] >= 140 && p[2] <= 100; });
            if (disc < 0.35) return "no scenario icon under the cursor: its disc covers " + percent(disc);
            if (tag > 0.05) return "the new tag covers " + percent(tag) + " of the icon's corner";
            if (graded < 0.5) return "the grade badge's top shows a grade's colour over " + percent(graded);
            return "";
        },
        &why))
        << why;
}

// Engine C's story (engc_story.txt up to its first message, then presses of its own 290 ticks on,
// as a busy machine starts the story later), in one series of frames 20 ticks apart:
// - the choice starts on no item, and while it waits the play scene's prompt on its question's line
//   names its keys: before the first Down the Up and Down keys (from x 301 and 325, y 100) with
//   "Choose"; once an item is chosen also the A key (from x 404) with "Take"; once the choice is
//   taken none of them stands;
// - the choice's pointer, a capital's height, stands beside the letters of the item chosen, North
//   after the first Down and South after the second, and on no other item's row;
// - the story passes the chart scene to node chart 0, whose four story nodes show in their colours
//   (the tints of sheet cells 1 to 4, the prologue's gold, the hill's blue, the river's red and the
//   mill's green discs, (240, 200, 80), (120, 200, 240), (230, 110, 110) and (130, 220, 130), drawn
//   in the node's colour of 256): the prologue, which the story passed, in the highlight (255, 236,
//   160); the river, the way it took and where it stands, pulsing from the highlight to (255, 140,
//   60) and back over 60 frames; the hill, not taken, and the mill, still ahead, only seen, at a
//   quarter (64);
// - back at the story's last message, Plus opens the quick menu and A there turns the automatic
//   advance on: its indicator, the 64-unit tile drawn at 60 % from (440, 232), pulsing, shows its
//   mark (a wedge, its tile's texels 100 to 156 across and 40 to 112 down) over its word (texels 136
//   to 224 down), grey to white on the tile's orange.
TEST(story_pictures, engine_c_s_choice_its_node_chart_and_its_indicator_show_what_they_mean) {
    const std::string presses = story_presses("engc_story.txt", 2010) +
                                "2300 A 6\n2370 DOWN 6\n2430 DOWN 6\n2490 A 6\n2550 A 6\n2730 B 6\n2810 PLUS 6\n2840 A 6\n";
    const std::vector<Frame> frames = series_run(presses, 2930, "2310-2930:20");
    std::string why;
    // The prompt's pieces: the key icons (the fixture's discs of frame styles 11, 12 and 0) and
    // the words beside them (grey to white ink), on the question's line.
    struct Piece {
        const char* what;
        double x0, y0, x1, y1;
        int disc[3];   // an icon's colour; a word: none (0, 0, 0)
    };
    const Piece kUp = {"the Up key", 301, 100, 321, 119, {110, 80, 140}},
                kDown = {"the Down key", 325, 100, 345, 119, {60, 90, 150}},
                kChoose = {"\"Choose\"", 350, 105, 388, 116, {0, 0, 0}},
                kA = {"the A key", 404, 100, 425, 119, {60, 90, 150}}, kTake = {"\"Take\"", 430, 105, 457, 116, {0, 0, 0}};
    const auto shows = [](const Frame& f, const Piece& p) {
        // A word's thin strokes, a pixel a unit, show grey to white on the dark band.
        if (p.disc[0] == 0)
            return f.share(p.x0, p.y0, p.x1, p.y1, [](const uint8_t* q) { return std::min({q[0], q[1], q[2]}) >= 120; }) >=
                   0.05;
        return f.share(p.x0, p.y0, p.x1, p.y1, [&p](const uint8_t* q) {
                   return std::abs(q[0] - p.disc[0]) <= 8 && std::abs(q[1] - p.disc[1]) <= 8 &&
                          std::abs(q[2] - p.disc[2]) <= 8;
               }) >= 0.3;
    };
    // Each frame of the window shows the pieces given and none of the others.
    const auto prompt_is = [&](std::vector<Piece> shown) {
        return [&, shown](const Frame& f) -> std::string {
            std::string out;
            // Round the keys nothing else: no gold (the D-pad icons' overlays stood as gold dots
            // beside their discs).
            const double gold = f.share(296, 92, 460, 126, [](const uint8_t* q) {
                return q[0] >= 200 && q[1] >= 160 && q[2] <= 140;
            });
            if (gold > 0) out += "gold stands round the keys on " + std::to_string(std::lround(gold * 164 * 34)) + " pixels; ";
            for (const Piece& p : {kUp, kDown, kChoose, kA, kTake}) {
                bool want = false;
                for (const Piece& s : shown) want = want || s.what == p.what;
                if (shows(f, p) != want) out += std::string(p.what) + (want ? " is missing; " : " stands; ");
            }
            return out;
        };
    };
    const auto every_frame = [](const std::vector<const Frame*>& window, const std::function<std::string(const Frame&)>& fault) {
        std::string out;
        for (const Frame* f : window)
            if (const std::string w = fault(*f); !w.empty()) out += "frame " + std::to_string(f->number) + ": " + w + "\n";
        return out;
    };
    const std::vector<const Frame*> before = between(frames, 2320, 2365), on_item = between(frames, 2380, 2485),
                                    after = between(frames, 2500, 2545);
    ASSERT_FALSE(before.empty() || on_item.empty() || after.empty()) << "the series shoots the choice";
    EXPECT_EQ(every_frame(before, prompt_is({kUp, kDown, kChoose})), "") << "before the first Down";
    EXPECT_EQ(every_frame(on_item, prompt_is({kUp, kDown, kChoose, kA, kTake})), "") << "on an item";
    EXPECT_EQ(every_frame(after, prompt_is({})), "") << "once the choice is taken";
    // The pointer beside the chosen item's letters (from x 93), a capital's height: its cell (28 x 32
    // units) ends at the item's text, 59 units past where the item starts (x 32), on the item's
    // line (North's from y 130, South's from 161); its wedge, 10 units long and 12 high on the
    // cell's rows 9 to 21 of 31, from x 77, its middle 15.5 units down. Its thick end, 4 units from
    // its base and 3 either side of its middle: North's from y 142.5, South's from 173.5.
    const auto on_row = [](double top, double other) {
        return [top, other](const Frame& f) -> std::string {
            const double row = f.share(77, top, 81, top + 6, light), off = f.share(77, other, 81, other + 6, light);
            if (row < 0.5) return "the cursor covers " + percent(row) + " of the chosen item's row";
            if (off > 0.02) return "the other item's row has " + percent(off) + " of the cursor";
            return "";
        };
    };
    EXPECT_TRUE(any_frame(between(frames, 2380, 2425), on_row(142.5, 173.5), &why)) << "North: " << why;
    EXPECT_TRUE(any_frame(between(frames, 2440, 2485), on_row(173.5, 142.5), &why)) << "South: " << why;
    // The pixels of a colour, within 8 on each channel.
    const auto count = [](const Frame& f, const int (&c)[3]) {
        int n = 0;
        for (int y = 0; y < 272; y++)
            for (int x = 0; x < 480; x++) {
                const uint8_t* p = f.at(x, y);
                n += std::abs(p[0] - c[0]) <= 8 && std::abs(p[1] - c[1]) <= 8 && std::abs(p[2] - c[2]) <= 8;
            }
        return n;
    };
    // The river's disc on the pulse: (229, 101 - 41 t, 69 - 43 t) for t from 0 to 1; t of a frame.
    const auto river_t = [](const Frame& f, double* t) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < 272; y++)
            for (int x = 0; x < 480; x++) {
                const uint8_t* p = f.at(x, y);
                const double k = (101.0 - p[1]) / 41;
                if (std::abs(p[0] - 229) <= 8 && k > -0.15 && k < 1.15 && std::abs(p[2] - (69 - 43 * k)) <= 8)
                    sum += k, n++;
            }
        *t = n ? sum / n : 0;
        return n;
    };
    EXPECT_TRUE(any_frame(
        between(frames, 2610, 2720),
        [&](const Frame& f) -> std::string {
            const struct {
                const char* node;
                int colour[3];
            } kShown[] = {{"the prologue, reached", {239, 184, 50}},
                          {"the hill, seen", {30, 50, 60}},
                          {"the mill, seen", {33, 55, 33}}};
            std::string out;
            for (const auto& k : kShown)
                if (const int n = count(f, k.colour); n < 60)
                    out += std::string(k.node) + " shows on " + std::to_string(n) + " pixels; ";
            if (const int n = count(f, {60, 50, 20}); n > 10)
                out += "the prologue shows at a quarter, as seen only, on " + std::to_string(n) + " pixels; ";
            double t;
            if (const int n = river_t(f, &t); n < 60)
                out += "the river, current, shows on " + std::to_string(n) + " pixels; ";
            return out;
        },
        &why))
        << why;
    double lo = 2, hi = -1;
    int river_frames = 0;
    for (const Frame* f : between(frames, 2610, 2720)) {
        double t;
        if (river_t(*f, &t) >= 60) lo = std::min(lo, t), hi = std::max(hi, t), river_frames++;
    }
    if (river_frames == 0) ADD_FAILURE() << "no frame of the chart shows the river as current";
    else
        EXPECT_GE(hi - lo, 0.3) << "the river's colour on the chart's " << river_frames << " frames keeps to t " << lo
                                << " to " << hi << ": it does not pulse";
    const auto grey = [](const uint8_t* p) {
        const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
        return lo >= 120 && hi - lo <= 40;
    };
    EXPECT_TRUE(any_frame(
        between(frames, 2850, 2930),
        [&](const Frame& f) -> std::string {
            const double mark = f.share(456, 239, 463, 248, grey), word = f.share(447, 253, 471, 265, grey);
            if (mark < 0.2 || word < 0.05)
                return "the indicator's mark covers " + percent(mark) + " of its place, its word " + percent(word);
            return "";
        },
        &why))
        << "the automatic advance's indicator: " << why;
}

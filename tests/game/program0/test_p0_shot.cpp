// Program 0's play screen on the screen: a run of quil on the build's fixture game data whose input
// script, in game ticks, passes the start-up menu and takes the title's new game, so that the
// story's first message stands waiting for the player. The title's right and confirm come in one
// frame, every 15 ticks from 900 to 1020 and once more at 1400: the first that finds the title's
// menu up takes it, the rest of the close ones fall into its 134-frame fade out, and the late one
// takes a menu that a loaded machine puts up after 1020 (or passes the first message's wait when
// the menu came earlier). The shots of a series between and after those presses are read where the
// layout puts the message window (frame box 0 at (8, 12), 464 x 96 on the 480 x 272 screen, 4 and
// 3.97 pixels a unit on the 1920 x 1080 shot, with its skin's thin frame close round it) and its
// first text line, in the fixture box skin's and fill's own colours over the story's backdrop. Draws wait
// for their pipelines, so that no draw is skipped on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/frame_series.h"
#include "tools/fixture_data/canvas.h"

namespace {

using namespace story_shot;

// The last press, and the run's end, well after the first message of a story that this press
// starts has been written out (some 300 ticks after the press on a loaded machine).
constexpr int kLatePair = 1400, kEnd = 1850;
// Shots every 50 ticks, none on a press's tick.
constexpr int kFirstShot = 1125, kShotStep = 50;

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

// Any button on the start-up menu's title, confirm on its selection (the first game), confirms
// that skip the title's clip (near tick 470), then the title's new game.
std::string presses() {
    std::string s = "90 A 60\n240 A 8\n";
    for (int t = 400; t <= 640; t += 15) s += std::to_string(t) + " A\n";
    for (int t = 900; t <= 1020; t += 15) s += std::to_string(t) + " RIGHT\n" + std::to_string(t) + " A\n";
    s += std::to_string(kLatePair) + " RIGHT\n" + std::to_string(kLatePair) + " A\n";
    return s + std::to_string(kEnd) + " END\n";
}

// What a shot lacks of the first message standing in its window, complete and waiting; empty when
// it shows just that.
std::vector<std::string> message_faults(const std::vector<uint8_t>& px) {
    std::vector<std::string> faults;
    auto want = [&](bool ok, const char* what) {
        if (!ok) faults.push_back(what);
    };
    // Inside the window: the style-0 fill over the backdrop, away from the text; the skin's frame
    // close round the window: its edge colour (90, 100, 150) up to 2 units below it and its light
    // border (230, 230, 240) from 2 to 5 units below; past the frame, from 8 to 28 units below the
    // window, the backdrop shows, with none of the skin's edge colour.
    const Box inside = on_shot(300, 60, 150, 40), edge = on_shot(40, 108.5, 400, 1),
              border = on_shot(40, 110.5, 400, 2), past_frame = on_shot(40, 116, 400, 20);
    want(count_fill(px, inside, 3) == inside.w * inside.h, "the window's fill");
    want(count_near(px, edge, {90, 100, 150}, 3) == edge.w * edge.h, "the window's edge");
    want(count_near(px, border, {230, 230, 240}, 3) > border.w, "the window's border");
    want(count_near(px, past_frame, {90, 100, 150}, 3) == 0, "the backdrop past the window's frame");
    // Above the frame (from 7 units down) the backdrop alone: no mark of the picture's own.
    const Box above = on_shot(0, 0, 480, 5.5);
    want(count_near(px, above, {255, 255, 255}, 40) == 0, "the plain backdrop above the window");
    // The first line's glyphs on the fill below (16, 24); right of them plain fill.
    const Box line = on_shot(16, 24, 300, 32), past = on_shot(320, 24, 140, 32);
    want(line.w * line.h - count_fill(px, line, 12) > 5000, "the first text line's glyphs");
    want(count_fill(px, past, 3) == past.w * past.h, "plain fill past the line's end");
    // The wait has not been passed: no second line below it.
    const Box below = on_shot(60, 54, 200, 46);
    want(count_fill(px, below, 3) == below.w * below.h, "plain fill where a second line would stand");
    return faults;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

}  // namespace

TEST(p0_shot, the_story_s_first_message_stands_in_its_window) {
    const TempDir t;
    const std::string shot = t.at("p0.png");
    const std::string series =
        std::to_string(kFirstShot) + "-" + std::to_string(kEnd - kShotStep / 2) + ":" + std::to_string(kShotStep);
    const ProgramRun r = app_run::series_shot_run(t, presses(), shot, series);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("tick " + std::to_string(kLatePair) + ": A"), std::string::npos) << r.out;
    expect_the_script_s_end(r, kEnd);
    EXPECT_EQ(r.out.find("p0: the story's entry has ended"), std::string::npos) << "the first message waits";
    expect_a_whole_shot(r, shot);

    const std::vector<std::string> shots = shot_files(t.at("shots"));
    const size_t n = (size_t)((kEnd - kShotStep / 2 - kFirstShot) / kShotStep + 1);
    ASSERT_EQ(shots.size(), n);
    const size_t before_late = (size_t)((kLatePair - kFirstShot) / kShotStep + 1);
    std::vector<std::vector<std::string>> faults;
    std::string seen;
    for (size_t i = 0; i < n; i++) {
        const std::vector<uint8_t> px = shot_pixels(shots[i]);
        ASSERT_FALSE(px.empty());
        faults.push_back(message_faults(px));
        seen += "\n" + shots[i] + ": " + (faults.back().empty() ? "the message stands" : "no " + joined(faults.back()));
    }
    // The first shot of the message standing; from there it stands in every shot up to the next press.
    size_t first = 0;
    while (first < n && !faults[first].empty()) first++;
    ASSERT_LT(first, n) << "no shot shows the first message standing:" << seen;
    const size_t stretch_end = first < before_late ? before_late : n;
    for (size_t i = first; i < stretch_end; i++)
        EXPECT_TRUE(faults[i].empty()) << shots[i] << ": no " << joined(faults[i]);
    EXPECT_GE(stretch_end - first, 2u) << "the message stood in one shot only before the next press";
    if (HasFailure()) ADD_FAILURE() << "the shots:" << seen;
}

// The title's screen effect and its hints: a run to the title's menu (up near tick 950, later on an
// idle machine, whose world clock takes the opening clip in more frames), whose A at tick 1300
// opens the first item's sub-menu; frames 1280 (the top row) and 1340 (the sub-menu) are shot.
// The title plays screen effect 12 (depth 2690 by its table, in front of the title's
// pictures, behind its menu at 25000): the lighthouse lamp's light, whose beam (the fixture's
// grid, 346 x 36 pixels from x 1574 on, its middle at y 222, warm light fading out to the right)
// stands over the night sky right of the lamp in both: warm (red above 100 and above blue) in its
// first half, and fading out toward the screen's edge, where its red is below half that of its
// first half; under the old order the sky covered it. Nothing of the fixture's effect showcase
// stands on the title: no pixel of its colour grid's green, no caption's letters in the sea
// (white, from y 600 to 690, left of the badge). The badge beside the top row (the fixture's
// 208 x 60 picture, drawn 208 x 59 at (1640, 607)) carries the X hint, "X: view", since only there
// X opens the viewer: its letters, rasterised here as the fixture centres them, in the top row's
// shot column by column; no badge beside the sub-menu.
TEST(p0_shot, the_title_s_effect_stands_over_its_pictures_and_the_x_hint_beside_the_top_row_only) {
    constexpr int kEnd = 1341;
    const TempDir t;
    const std::string shot = t.at("end.png");
    const std::string presses = "90 A 60\n240 A 8\n1300 A 8\n" + std::to_string(kEnd) + " END\n";
    const ProgramRun r = app_run::series_shot_run(t, presses, shot, "1280-1340:60");
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, kEnd);
    expect_a_whole_shot(r, shot);
    const std::vector<std::string> shots = shot_files(t.at("shots"));
    ASSERT_EQ(shots.size(), 2u);
    // The hint's letters as the fixture's badge centres them (36 pixels, bold), their coverage in
    // the texels' alpha. Over the badge's gold (blue 30 to 80) a texel covered 72 in 100 or more
    // shows above 200 in every channel, as the shot's white pixels are counted.
    fixture_draw::Canvas badge(208, 60);
    fixture_draw::Face(QUIL_FIXTURE_BOLD_FONT, 36).draw_centred(badge, "X: view", {255, 255, 255, 255});
    auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    auto covered = [&](int x, int y) { return badge.px[(size_t)y * badge.w + x].a > 184; };
    for (size_t i = 0; i < shots.size(); i++) {
        const std::vector<uint8_t> px = shot_pixels(shots[i]);
        ASSERT_FALSE(px.empty());
        auto at = [&](int x, int y) { return &px[((size_t)y * 1920 + x) * 4]; };
        // The beam: its first half, from x 1590 to 1740, over its middle rows, and its end.
        int warm = 0, n = 0;
        double red = 0, end_red = 0;
        for (int y = 214; y < 231; y++) {
            for (int x = 1590; x < 1740; x++, n++) {
                warm += at(x, y)[0] > 100 && at(x, y)[0] > at(x, y)[2];
                red += at(x, y)[0];
            }
            for (int x = 1890; x < 1920; x++) end_red += at(x, y)[0];
        }
        EXPECT_GE(warm, n * 95 / 100) << shots[i] << ": the lamp's beam over the night, " << warm << " of " << n;
        EXPECT_LT(end_red / (17 * 30), red / n / 2) << shots[i] << ": the beam fades out toward the screen's edge";
        int green = 0, letters = 0;
        for (int y = 0; y < 1080; y++)
            for (int x = 0; x < 1920; x++) {
                const uint8_t* p = at(x, y);
                green += p[1] > 180 && p[0] < 80 && p[2] > 100 && p[2] < 160;
                letters += y >= 600 && y < 690 && x < 1600 && std::min({p[0], p[1], p[2]}) > 200;
            }
        EXPECT_EQ(green, 0) << shots[i] << ": the showcase's colour grid";
        EXPECT_EQ(letters, 0) << shots[i] << ": a caption's letters in the sea";
        // The badge's letters, column by column: the white texels of each of its columns against the
        // shot's white pixels there (its 60 rows on 59 pixels).
        int columns = 0, alike = 0, ink = 0, gold = 0;
        for (int x = 0; x < badge.w; x++) {
            int want = 0, seen = 0;
            for (int y = 0; y < badge.h; y++) want += covered(x, y);
            for (int y = 607; y < 666; y++) {
                seen += white(at(1640 + x, y));
                const uint8_t* p = at(1640 + x, y);
                gold += p[0] > 140 && p[1] > 90 && p[2] < 100 && p[0] > p[2] + 80;
            }
            ink += want;
            columns += want > 0;
            alike += want > 0 && std::abs(want - seen) <= 2;
        }
        if (i == 0) {
            ASSERT_GT(ink, 100) << "the badge's picture has its letters";
            EXPECT_GE(alike, columns * 95 / 100) << shots[i] << ": \"X: view\" on the badge, " << alike << " of "
                                                 << columns << " lettered columns";
            EXPECT_GT(gold, 208 * 59 / 2) << shots[i] << ": the badge's gold";
        } else {
            EXPECT_LT(gold, 208 * 59 / 100) << shots[i] << ": no badge beside the sub-menu";
        }
    }
}

namespace {

// A row of a list screen, in layout units: [x0, x1) x [y0, y1).
struct Row {
    double x0, y0, x1, y1;
};

// The share of a row's pixels that pass.
double share(const frame_series::Frame& f, const Row& r, const std::function<bool(const uint8_t*)>& pass) {
    return f.share(r.x0, r.y0, r.x1, r.y1, pass);
}

// The cursor's colour on row `chosen` over at least `lo` of it, and on no other row over more than
// `hi`; empty when so.
std::string marked_row(const frame_series::Frame& f, const std::vector<Row>& rows, size_t chosen,
                       const std::function<bool(const uint8_t*)>& mark, double lo, double hi) {
    using frame_series::percent;
    std::string out;
    for (size_t i = 0; i < rows.size(); i++) {
        const double s = share(f, rows[i], mark);
        if (i == chosen && s < lo) out += "row " + std::to_string(i) + " (chosen) has the mark on " + percent(s) + "; ";
        if (i != chosen && s > hi) out += "row " + std::to_string(i) + " has the mark on " + percent(s) + "; ";
    }
    return out;
}

// A row's brightest pixel, by luminance.
int peak(const frame_series::Frame& f, const Row& r) {
    int top = 0;
    for (double y = r.y0; y < r.y1; y++)
        for (double x = r.x0; x < r.x1; x++) top = std::max(top, frame_series::luminance(f.at(x, y)));
    return top;
}

bool gold(const uint8_t* p) { return p[0] >= 180 && p[1] >= 130 && p[2] <= 130; }

// A colour's relative luminance and the contrast of two colours, by the usual sRGB formulas (the
// web's text contrast ratio: (lighter + 0.05) / (darker + 0.05), 4.5 for text to read well).
double relative_luminance(const uint8_t* p) {
    double l = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; c++) {
        const double v = p[c] / 255.0;
        l += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

}  // namespace

// Program 0's list screens from the title, in one series of small frames: the title's top row and
// its two sub-menus (the chosen item's cell is the bright gold one, the rest dark blue), the Tunes
// screen (the chosen tune's name white and set in, the rest grey), the music room (the blue bar
// over the chosen row; locked rows carry dark bars), the settings and the system menu (the gold
// pointer left of the chosen row's name). On each the chosen row stands apart from every other
// row, and it moves with the press that moves it: Right on the title's rows, Down on the lists.
// A fresh profile starts the title on its first item, Music; its sub-menu's Tunes leads to the
// Tunes screen, whose B leads back to the sub-menu; Right and A there open the music room, whose B
// asks and Right with A leaves it, back on the sub-menu; B closes that, two Rights reach System,
// whose first item, Settings, A opens; B leaves them, back on System's sub-menu, whose B returns
// to System; Right reaches Chapters, whose screen X leaves for the system menu. Each screen gets
// some 200 ticks to load before its first press.
TEST(p0_shot, each_list_screen_s_chosen_row_stands_apart_and_moves_with_its_press) {
    std::string presses = "90 A 60\n240 A 8\n";
    for (int t = 400; t <= 640; t += 15) presses += std::to_string(t) + " A\n";
    presses +=
        "1200 RIGHT\n1260 LEFT\n1320 A\n1380 RIGHT\n1440 LEFT\n1500 A\n"   // the title, into Tunes
        "1800 DOWN\n1900 B\n"                                                // Tunes
        "2120 RIGHT\n2180 A\n"                                               // the sub-menu, into the room
        "2500 DOWN\n2600 B\n2650 RIGHT\n2650 A\n"                            // the music room
        "2900 B\n2960 RIGHT\n3020 RIGHT\n3080 A\n3140 A\n"                   // the title, into the settings
        "3450 DOWN\n3560 B\n"                                                // the settings
        "3760 B\n3820 RIGHT\n3880 A\n4120 X\n"                             // into the chapters, their menu
        "4320 DOWN\n";                                                       // the system menu
    const std::vector<frame_series::Frame> frames = frame_series::series_run(presses, 4420, "1100-4410:20");
    using frame_series::between;
    // The title's cells: 96 x 80 units from y 175, inside their edges.
    const auto cell = [](double x) { return Row{x + 6, 182, x + 90, 250}; };
    const std::vector<Row> top = {cell(0), cell(96), cell(192), cell(288), cell(384)};
    const std::vector<Row> music = {cell(96), cell(288)}, system = {cell(96), cell(240)};
    // The Tunes screen's names, 32 units apart from y 32, set in to x 32 when chosen.
    std::vector<Row> tunes;
    for (int i = 0; i < 6; i++) tunes.push_back({14, 30.0 + 32 * i, 120, 47.0 + 32 * i});
    // White ink on the chosen name, grey (luminance near 140) on the rest.
    const auto tune = [&](size_t chosen) {
        return [&, chosen](const frame_series::Frame& f) -> std::string {
            std::string out = marked_row(f, tunes, chosen, frame_series::light, 0.003, 0.001);
            for (size_t i = 0; i < tunes.size(); i++)
                if (i != chosen && (peak(f, tunes[i]) < 110 || peak(f, tunes[i]) > 170))
                    out += "row " + std::to_string(i) + " peaks at " + std::to_string(peak(f, tunes[i])) + "; ";
            // Set in: nothing of the chosen name left of x 30.
            if (peak(f, {14, tunes[chosen].y0, 30, tunes[chosen].y1}) >= 110) out += "the chosen name is not set in; ";
            return out;
        };
    };
    // The music room's rows: 22 units apart from y 63, the bar from x 6, 299 wide.
    std::vector<Row> room;
    for (int i = 0; i < 7; i++) room.push_back({40, 66.0 + 22 * i, 300, 80.0 + 22 * i});
    const auto blue = [](const uint8_t* p) { return p[2] >= 150 && p[2] >= p[0] + 60; };
    // The chosen row's words on the cursor bar, each at 4.5:1 or better against the bar: the
    // track's number (right-aligned at x 52), its label (centred in 80 from 54) and its line (from
    // 134), each's ink the pixel of its place that stands furthest from the bar's colour, which is
    // read beside them (x 260 to 300, where the row has no words).
    const auto readable = [](size_t chosen) {
        return [chosen](const frame_series::Frame& f) -> std::string {
            const double top = 66.0 + 22 * chosen, bottom = top + 14;
            double bar[3] = {0, 0, 0};
            int n = 0;
            for (double y = top; y < bottom; y++)
                for (double x = 260; x < 300; x++, n++)
                    for (int c = 0; c < 3; c++) bar[c] += f.at(x, y)[c];
            const uint8_t ground[3] = {(uint8_t)(bar[0] / n), (uint8_t)(bar[1] / n), (uint8_t)(bar[2] / n)};
            const double g = relative_luminance(ground);
            struct Place {
                const char* what;
                double x0, x1;
            };
            std::string out;
            for (const Place& p : {Place{"number", 30, 53}, Place{"label", 54, 134}, Place{"line", 134, 250}}) {
                double best = 1;
                for (double y = top; y < bottom; y++)
                    for (double x = p.x0; x < p.x1; x++)
                        best = std::max(best, contrast(relative_luminance(f.at(x, y)), g));
                if (best < 4.5) {
                    char b[128];
                    snprintf(b, sizeof b, "the %s reads at %.1f:1 on the bar (%d, %d, %d); ", p.what, best, ground[0],
                             ground[1], ground[2]);
                    out += b;
                }
            }
            return out;
        };
    };
    // A pointer's lists: the gold pointer in its place left of the chosen row's name, in no other
    // row's place, and every row's name there in light ink.
    const auto pointed = [](const std::vector<Row>& places, const std::vector<Row>& names, size_t chosen) {
        return [&places, &names, chosen](const frame_series::Frame& f) -> std::string {
            std::string out = marked_row(f, places, chosen, gold, 0.3, 0.02);
            for (size_t i = 0; i < names.size(); i++)
                if (peak(f, names[i]) < 180) out += "row " + std::to_string(i) + " has no name; ";
            return out;
        };
    };
    // The settings' rows (from y 60, 100, 140 and 200): the pointer's place (its thick end, x 23 to
    // 29 in its middle rows, y + 8 to y + 16; the bar cell ends at the row's x 40, its triangle in
    // the cell's units 9 to 18 of 24 drawn 28 wide, rows 6 to 26 from 4 above the row) and the label
    // from x 44. The system menu's first three rows (entries it always offers), 20 units apart from
    // y 32, its bar ending at x 145: the pointer's place from x 128 to 134, y 20 i + 36 to 20 i + 44,
    // the entry's name from x 145.
    std::vector<Row> setting_places, setting_names, menu_places, menu_names;
    for (const double y : {60, 100, 140, 200}) {
        setting_places.push_back({23, y + 8, 29, y + 16});
        setting_names.push_back({44, y, 110, y + 20});
    }
    for (int i = 0; i < 3; i++) {
        menu_places.push_back({128, 36.0 + 20 * i, 134, 44.0 + 20 * i});
        menu_names.push_back({145, 32.0 + 20 * i, 200, 48.0 + 20 * i});
    }
    const auto rows = [](const std::vector<Row>& v, size_t chosen, const std::function<bool(const uint8_t*)>& mark,
                         double lo, double hi) {
        return [&v, chosen, mark, lo, hi](const frame_series::Frame& f) {
            return marked_row(f, v, chosen, mark, lo, hi);
        };
    };
    struct Case {
        const char* what;
        int from, to;
        std::function<std::string(const frame_series::Frame&)> fault;
    };
    const Case cases[] = {
        {"the title on Music", 1100, 1190, rows(top, 0, gold, 0.5, 0.05)},
        {"the title on New game after Right", 1220, 1250, rows(top, 1, gold, 0.5, 0.05)},
        {"the Music sub-menu on Tunes", 1340, 1370, rows(music, 0, gold, 0.5, 0.05)},
        {"the Music sub-menu on Music room after Right", 1400, 1430, rows(music, 1, gold, 0.5, 0.05)},
        {"Tunes on its first tune", 1600, 1790, tune(0)},
        {"Tunes on its second tune after Down", 1820, 1890, tune(1)},
        {"the music room on its first row", 2300, 2490, rows(room, 0, blue, 0.5, 0.05)},
        {"the music room on its second row after Down", 2520, 2590, rows(room, 1, blue, 0.5, 0.05)},
        {"the music room's first row readable on its bar", 2300, 2490, readable(0)},
        {"the music room's second row readable on its bar after Down", 2520, 2590, readable(1)},
        {"the System sub-menu on Settings", 3090, 3130, rows(system, 0, gold, 0.5, 0.05)},
        {"the settings on their first row", 3250, 3440, pointed(setting_places, setting_names, 0)},
        {"the settings on their second row after Down", 3470, 3550, pointed(setting_places, setting_names, 1)},
        {"the system menu on its first row", 4160, 4310, pointed(menu_places, menu_names, 0)},
        {"the system menu on its second row after Down", 4340, 4410, pointed(menu_places, menu_names, 1)},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(frame_series::any_frame(between(frames, c.from, c.to), c.fault, &why)) << c.what << ":\n" << why;
    }
}

// Program 0's entry list, as a save list and as a load list, in one series of small frames. The
// story (p0_story.txt up to its B that leaves the list) saves on the list's first row, a new save;
// the list then holds that save and a new save below it, the pointer on the save. Down moves it to
// the new save, where A asks, Right with A takes yes and A passes the written message: three rows,
// the pointer on the second save, and Down moves it to the new save below. B leaves the list, X
// opens the system menu and A takes its first entry, Load: the load list holds the two saves, the
// pointer on the second, the one saved last; Up moves it to the first and Down back. Each list
// gets 60 ticks or more to come up before its first press.
// The rows are 300 x 21 unit boxes from x 158, 36 units apart from y 12, up to five on the screen,
// with their number, title or the new save's label in the list's lavender (luminance near 130) from
// x 163. The pointer is the first atlas's bar cell (24 x 32 texel units, its gold (240, 200, 60)
// triangle from 9 to 18 across and 6 to 26 down) drawn 28 x 32 with its right edge at x 156 and its
// top at 36 units a row from y 4: from x 138.5 to its tip at x 149, and from y 36 r + 10 to
// 36 r + 30, left of its row's box and its frame (from x 153) and at its height. Its place on row r
// is the triangle's thick part, x 139 to 145 and y 36 r + 16 to 36 r + 24; on the other rows that
// place is the screen's dark ground.
TEST(p0_shot, the_save_and_load_lists_pointer_stands_on_the_chosen_row_only_and_follows_up_and_down) {
    const std::string presses = frame_series::story_presses("p0_story.txt", 2060) +
                                "2130 DOWN 4\n2200 A 4\n2260 RIGHT 1\n2260 A 1\n2320 A 4\n2420 DOWN 4\n"   // saving
                                "2500 B 4\n2700 X 4\n2840 A 4\n"                                        // to loading
                                "3100 UP 4\n3200 DOWN 4\n";                                              // loading
    const std::vector<frame_series::Frame> frames = frame_series::series_run(presses, 3300, "2045-3285:20");
    std::vector<Row> places, texts;
    for (int r = 0; r < 5; r++) {
        places.push_back({139, 16.0 + 36 * r, 145, 24.0 + 36 * r});
        texts.push_back({163, 13.0 + 36 * r, 300, 31.0 + 36 * r});
    }
    const auto dark = [](const uint8_t* p) { return frame_series::luminance(p) <= 80; };
    // The list of `count` rows with the pointer on row `chosen`: its gold on that row's place, none
    // on the others', which show the dark ground; the rows' texts, and nothing past the last row.
    const auto list = [&](size_t count, size_t chosen) {
        return [&, count, chosen](const frame_series::Frame& f) -> std::string {
            std::string out = marked_row(f, places, chosen, gold, 0.3, 0.02);
            for (size_t i = 0; i < places.size(); i++) {
                if (i != chosen && share(f, places[i], dark) < 0.9)
                    out += "row " + std::to_string(i) + "'s pointer place is not the dark ground; ";
                const int top = peak(f, texts[i]);
                const std::string row = "row " + std::to_string(i), at = " (peak " + std::to_string(top) + "); ";
                if (i < count && top < 100) out += row + " has no text" + at;
                if (i >= count && top > 60) out += "a row stands in " + row + "'s place" + at;
            }
            return out;
        };
    };
    struct Case {
        const char* what;
        int from, to;
        std::function<std::string(const frame_series::Frame&)> fault;
    };
    // The saved notice after the second save, centred over the list (its box from x 192, its top
    // at 96, its first line at 104), clear of the side panel's right frame line (x 136 to 139): the
    // notice's fill (20, 30, 70) plain between the box's top and its first line, from x 198 to 234,
    // and none of it on the frame line beside it.
    const auto notice = [](const frame_series::Frame& f) -> std::string {
        const auto fill = [](const uint8_t* p) {
            return std::abs(p[0] - 20) <= 10 && std::abs(p[1] - 30) <= 10 && std::abs(p[2] - 70) <= 10;
        };
        const double plain = share(f, {198, 97, 234, 103}, fill);
        if (plain < 0.98) return "the notice's fill is plain over " + frame_series::percent(plain) + " of its top";
        const double over = share(f, {136, 97, 140, 103}, fill);
        if (over > 0) return "the notice's fill lies over " + frame_series::percent(over) + " of the side panel's frame line";
        return "";
    };
    // Its key row, the A key's disc (60, 90, 150) and the B key's (50, 110, 70), each 28 units
    // across from y 119, with the words after them: each word as far from its own disc, within
    // 4 units (the row's blanks come 8 units at a time). A column of the row's band (y 121 to 145) is a disc's when 3 of its pixels are
    // near a disc's colour, else a word's when one of its pixels is light (luminance 100 or more).
    const auto keys = [](const frame_series::Frame& f) -> std::string {
        const auto near = [](const uint8_t* p, int r, int g, int b) {
            return std::abs(p[0] - r) <= 16 && std::abs(p[1] - g) <= 16 && std::abs(p[2] - b) <= 16;
        };
        std::vector<char> kind;
        for (int x = 100; x < 420; x++) {
            int disc = 0, word = 0;
            for (int y = 121; y < 145; y++) {
                const uint8_t* p = f.at(x, y);
                disc += near(p, 60, 90, 150) || near(p, 50, 110, 70);
                word += frame_series::luminance(p) >= 100;
            }
            kind.push_back(disc >= 3 ? 'd' : word ? 'w' : '.');
        }
        // The discs as runs of columns, and the first word column after each.
        std::vector<std::pair<int, int>> discs;
        for (int x = 0; x < (int)kind.size(); x++)
            if (kind[x] == 'd' && (x == 0 || kind[x - 1] != 'd')) discs.push_back({x, x});
            else if (kind[x] == 'd') discs.back().second = x;
        if (discs.size() != 2) return std::to_string(discs.size()) + " key discs on the notice's key row; ";
        int gap[2];
        for (int k = 0; k < 2; k++) {
            int x = discs[k].second + 1;
            while (x < (int)kind.size() && kind[x] == '.') x++;
            if (x == (int)kind.size() || kind[x] != 'w') return "no word after key disc " + std::to_string(k) + "; ";
            gap[k] = x - discs[k].second - 1;
        }
        if (std::abs(gap[0] - gap[1]) > 4)
            return "the A key's word stands " + std::to_string(gap[0]) + " units after its disc, the B key's " +
                   std::to_string(gap[1]) + " units after its own; ";
        return "";
    };
    const Case cases[] = {
        {"the save list after the first save, on the save", 2045, 2125, list(2, 0)},
        {"the saved notice stands over the list, clear of the side panel's frame", 2265, 2315, notice},
        {"the saved notice's words stand as far from their key discs", 2265, 2315, keys},
        {"the save list of two rows on the new save after Down", 2145, 2195, list(2, 1)},
        {"the save list after the second save, on that save", 2345, 2415, list(3, 1)},
        {"the save list of three rows on the new save after Down", 2445, 2495, list(3, 2)},
        {"the load list on the save made last", 2865, 3095, list(2, 1)},
        {"the load list on the first save after Up", 3105, 3195, list(2, 0)},
        {"the load list on the second save after Down", 3205, 3285, list(2, 1)},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(frame_series::any_frame(frame_series::between(frames, c.from, c.to), c.fault, &why))
            << c.what << ":\n" << why;
    }
}

// Text that a player can read, in story runs of each program on the Vulkan back end with the
// validation layer: each run shoots a series of frames, and on the frames where a screen stands
// every glyph of one of its strings is compared with the same glyph rasterised from the fixture's
// source font (tests/common/glyph_shot.h): ink of the colour the text asks for, letters close
// together, the whole line inside its panel. A case reads when one of the shots of its frames
// shows it (a busy machine brings a screen a little later). The presses are those of the stories
// in tests/fixtures/input, up to the screens read here, where a wait then holds each screen.
//
// A case's ink and background are worked out from the fixture's tables: a text colour of 128 is
// full intensity, so style 0 draws white; a panel's fill of alpha a over what lies behind it gives
// fill x a / 255 + behind x (1 - a / 255).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/glyph_shot.h"
#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/key_icons.h"

namespace {

using glyph_shot::Line;
using story_shot::Box;
using story_shot::on_shot;
using story_shot::Rgb;

constexpr Rgb kWhite = {255, 255, 255};

// One screen's line: the frames whose shots may show it.
struct Case {
    const char* what;
    int from, to;
    Line line;
};

// The full-width forms of ASCII in UTF-8 (a space becomes U+3000), as the screens draw the
// two-byte characters of the texts that hold them.
std::string full_width(const std::string& ascii) {
    std::string s;
    for (char c : ascii) {
        const uint32_t cp = c == ' ' ? 0x3000 : 0xFF01 + (uint32_t)(c - '!');
        s += (char)(0xE0 | cp >> 12), s += (char)(0x80 | (cp >> 6 & 0x3F)), s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

// The presses of an input story of tests/fixtures/input up to (and without) tick `until`.
std::string presses_of(const char* story, int until) {
    const std::string script = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + story);
    std::string out, line;
    for (size_t at = 0; at < script.size(); at = script.find('\n', at) + 1) {
        line = script.substr(at, script.find('\n', at) - at);
        if (!line.empty() && line[0] != '#' && atoi(line.c_str()) < until) out += line + "\n";
        if (script.find('\n', at) == std::string::npos) break;
    }
    return out;
}

int frame_of(const std::string& shot) { return atoi(shot.c_str() + shot.rfind('/') + 2); }

// A check of a run's shots that is not a line of text: what it reads, the frames whose shots may
// show it, and its fault on one shot's pixels ("" when the shot shows it right).
struct ShotCheck {
    std::string what;
    int from, to;
    std::function<std::string(const std::vector<uint8_t>&)> fault;
};

// Runs the presses to their END at tick `end`, shooting every `step` frames over the cases' frames,
// and reads each case off the shots of its frames; each check passes on one shot of its frames.
void read_the_cases(const std::string& presses, int end, int step, const std::vector<Case>& cases,
                    const std::vector<ShotCheck>& checks = {}) {
    int lo = end, hi = 0;
    for (const Case& c : cases) lo = std::min(lo, c.from), hi = std::max(hi, c.to);
    for (const ShotCheck& c : checks) lo = std::min(lo, c.from), hi = std::max(hi, c.to);
    const TempDir t;
    const std::string shot = t.at("end.png");
    const std::vector<std::string> series = {
        "QUIL_SHOTS=" + std::to_string(lo) + "-" + std::to_string(hi) + ":" + std::to_string(step), "QUIL_SHOTS_FULL=1",
        "QUIL_SHOTS_DIR=" + t.at("shots")};
    const ProgramRun r = app_run::shot_run(t, presses + std::to_string(end) + " END\n", shot, series);
    ASSERT_EQ(r.code, 0) << r.out;
    story_shot::expect_the_script_s_end(r, end);
    story_shot::expect_a_whole_shot(r, shot);
    EXPECT_EQ(r.out.find("font: "), std::string::npos) << "a font or its page was refused\n" << r.out;
    const std::vector<std::string> shots = shot_files(t.at("shots"));
    ASSERT_EQ((int)shots.size(), (hi - lo) / step + 1);
    // A line reads on a shot where its glyphs read; each case and check passes on one of its shots.
    std::vector<ShotCheck> all;
    for (const Case& c : cases)
        all.push_back({std::string(c.what) + ", \"" + c.line.text + "\"", c.from, c.to,
                       [line = c.line](const std::vector<uint8_t>& px) -> std::string {
                           const glyph_shot::Reading g = glyph_shot::reading(px, 1920, 1080, line);
                           if (g.ok()) return "";
                           return std::to_string(g.read) + " of " + std::to_string(g.glyphs) + " glyphs read" +
                                  (g.faults.empty() ? "" : "; " + g.faults.front());
                       }});
    all.insert(all.end(), checks.begin(), checks.end());
    for (const ShotCheck& c : all) {
        std::string seen;
        bool shown = false;
        int looked = 0;
        for (const std::string& s : shots) {
            const int frame = frame_of(s);
            if (frame < c.from || frame > c.to) continue;
            looked++;
            const std::vector<uint8_t> px = story_shot::shot_pixels(s);
            ASSERT_FALSE(px.empty());
            const std::string fault = c.fault(px);
            seen += "  frame " + std::to_string(frame) + ": " + (fault.empty() ? "shown" : fault) + "\n";
            shown = shown || fault.empty();
        }
        printf("%s:\n%s", c.what.c_str(), seen.c_str());
        EXPECT_GT(looked, 0) << c.what << ": no shot of frames " << c.from << " to " << c.to;
        EXPECT_TRUE(shown) << c.what << ": no shot shows it:\n" << seen;
    }
}

// The pixels of the unit rectangle [x, x + w) x [y, y + h) of a shot that pass.
int count_on_shot(const std::vector<uint8_t>& px, double x, double y, double w, double h,
                  const std::function<bool(const uint8_t*)>& pass) {
    const Box b = on_shot(x, y, w, h);
    int n = 0;
    for (int v = b.y; v < b.y + b.h; v++)
        for (int u = b.x; u < b.x + b.w; u++) n += pass(&px[((size_t)v * 1920 + u) * 4]);
    return n;
}

// The presses of an input story with those from tick `from` on moved `by` ticks later.
std::string delayed(const std::string& presses, int from, int by) {
    std::string out;
    for (size_t at = 0; at < presses.size();) {
        const size_t end = presses.find('\n', at);
        std::string line = presses.substr(at, end - at);
        if (const int tick = atoi(line.c_str()); tick >= from)
            line = std::to_string(tick + by) + line.substr(line.find(' '));
        out += line + "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace

// Program 0's story (p0_story.txt up to the name entry's minus): the first message in its window
// and the name entry's heading, the entry faded in after the map. The message window's fill (20, 30, 70) at alpha 200 lies over the story's
// backdrop, numbered picture 1 (a gradient from (60, 90, 150) down to (20, 20, 30)), there (55,
// 82, 136): (28, 41, 84). Both in style 0 at full intensity: white. The heading's line lies in the
// top 15 units (its glyphs stand on the baseline that centres the face's line in its 28-texel
// cell, 2.5 texels below the face's ascent: 1.4 units at its 61-pixel cells), clear of the name's
// row (its ink from 33 units down).
TEST(glyph_shot, program_0_story) {
    read_the_cases(presses_of("p0_story.txt", 1640), 1700, 30,
                   {{"the first message, in the message window (font 0)",
                     1330,
                     1420,
                     {"The harbour is quiet tonight.", {110, 120, 60, 40}, on_shot(8, 12, 464, 96), {28, 41, 84}, kWhite, 60, 84}},
                    {"the name entry's heading, above the name (font 0, on the gradient (30, 50, 90) to (10, 15, 30))",
                     1660,
                     1690,
                     {"Your name?", {60, 0, 50, 30}, on_shot(0, 0, 240, 15), {29, 49, 88}, kWhite, 60, 84}}});
}

// Program 0's tour (p0_tour.txt, its presses from the popup's answer on 110 ticks later, so that
// the popup waits up to tick 2951, and played to the Chapters screen it ends on): the tour's
// screen text, low on the story's backdrop (there (26, 31, 49)), and the popup's question in its
// box, whose fill hides the message window under it: (20, 30, 70). Style 0, full intensity: white.
// And what the tour's screens show besides:
// - the page whose text colour the script sets to (128, 60, 60) once its second line's start is
//   out: the text colour is the page's, so that once the page is written its letters are all red,
//   none left white, its first line's too (ink of red 170 or more, 70 above its green and blue);
// - the popup's fill hides the message window's frame line under it (the window, grown to 124
//   units for the story's choice, ends at y 136, its frame line 0 to 6 units below it, through
//   the popup's answers' row): plain fill there, left of the answers (x 74 to 112);
// - the Chapters screen after the tour, which played the scenario in part (its percent above
//   0) without finishing it: its grade badge (at (96, 188), 128 x 40 units, its picture 512 x 160
//   texels) reads "Not finished", its letters, rasterised here as the fixture centres them (bold,
//   at most 72 pixels, as large as keeps 12 units of the badge clear on either side), in the
//   shot's white pixels column by column.
TEST(glyph_shot, program_0_tour) {
    const auto near = [](const uint8_t* p, Rgb c, int tol) {
        return std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
    };
    const ShotCheck red_page = {
        "the red page, all of its text red", 2731, 2791, [](const std::vector<uint8_t>& px) -> std::string {
            const auto white = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 190; };
            const auto red = [](const uint8_t* p) { return p[0] >= 170 && p[0] >= p[1] + 70 && p[0] >= p[2] + 70; };
            const int first_white = count_on_shot(px, 20, 26, 440, 18, white);
            const int first_red = count_on_shot(px, 20, 26, 440, 18, red);
            const int second_white = count_on_shot(px, 20, 46, 440, 18, white);
            if (first_red < 400 || first_white > 20 || second_white > 20)
                return "the first line has " + std::to_string(first_red) + " red and " + std::to_string(first_white) +
                       " white pixels, the second " + std::to_string(second_white) + " white";
            return "";
        }};
    const ShotCheck popup_fill = {
        "the popup's fill over the message window's frame", 2831, 2941,
        [near](const std::vector<uint8_t>& px) -> std::string {
            const Box b = on_shot(74, 136, 38, 6);
            const int plain =
                count_on_shot(px, 74, 136, 38, 6, [&](const uint8_t* p) { return near(p, {20, 30, 70}, 10); });
            if (plain < b.w * b.h * 99 / 100)
                return std::to_string(plain) + " of " + std::to_string(b.w * b.h) + " pixels plain fill";
            return "";
        }};
    const ShotCheck badge = {
        "the Chapters screen's grade badge after the tour", 4031, 4141,
        [](const std::vector<uint8_t>& px) -> std::string {
            fixture_draw::Canvas c(512, 160);
            const int size = key_icons::fitting_size(QUIL_FIXTURE_BOLD_FONT, "Not finished", 72, 416, 80);
            fixture_draw::Face(QUIL_FIXTURE_BOLD_FONT, size).draw_centred(c, "Not finished", {255, 255, 255, 255});
            const Box b = on_shot(96, 188, 128, 40);
            int columns = 0, alike = 0;
            for (int x = 0; x < 512; x++) {
                int want = 0, seen = 0;
                for (int y = 0; y < 160; y++) want += c.px[(size_t)y * 512 + x].a > 184;
                for (int y = b.y; y < b.y + b.h; y++) {
                    const uint8_t* p = &px[((size_t)y * 1920 + b.x + x * b.w / 512) * 4];
                    seen += std::min({p[0], p[1], p[2]}) > 200;
                }
                columns += want > 0;
                alike += want > 0 && std::abs(want - seen) <= 3;
            }
            if (columns < 100) return "the rasterised label has " + std::to_string(columns) + " lettered columns";
            if (alike < columns * 95 / 100)
                return "\"Not finished\" in " + std::to_string(alike) + " of " + std::to_string(columns) +
                       " lettered columns";
            return "";
        }};
    read_the_cases(delayed(presses_of("p0_tour.txt", 100000), 2841, 110), 4151, 30,
                   {{"the tour's screen text, low on the backdrop (font 0)",
                     2611,
                     2821,
                     {"THE TOUR", {140, 885, 50, 40}, on_shot(0, 220, 480, 36), {26, 31, 49}, kWhite, 60, 84}},
                    {"the popup's question, in the popup's box (font 1)",
                     2791,
                     2941,
                     // The box's 131-unit text block centred on its middle: from x 95 units.
                     {"Go on with the tour?", {368, 340, 50, 40}, on_shot(71, 72, 179, 96), {20, 30, 70}, kWhite, 54,
                      74}}},
                   {red_page, popup_fill, badge});
}

// Engine C's story (engc_story.txt, its presses from tick 2010 on 290 ticks later, through the save
// and on to the node chart, which then stands): the first message on black, which stands until then
// (the story starts near tick 1985, later on a busy machine, whose title waits for its files); once
// the story has saved, the saved slot's title in its row: the two names in full-width letters; and
// the node chart's legend title, which names the key that leaves it. The row's fill, frame fill 0, is
// opaque: a gradient from (30, 34, 70) down to (10, 10, 20) over each 64 units of a box, there (the
// line's middle, 10 units into the row's box from y 12) (27, 30, 62). The chart's title in its
// highlight (255, 236, 160) on the chart's ground (16, 20, 40), at size step -1 as the name entry's
// tabs.
TEST(glyph_shot, engine_c) {
    std::string presses = presses_of("engc_story.txt", 2010);
    const std::pair<int, const char*> later[] = {{2010, "A"}, {2022, "DOWN"}, {2034, "DOWN"}, {2049, "A"},
                                                 {2100, "Y"},  {2190, "A"},    {2250, "RIGHT"}, {2280, "A"},
                                                 {2370, "A"},  {2460, "B"},    {2610, "A"}};
    for (const auto& [tick, button] : later) presses += std::to_string(tick + 290) + " " + button + " 6\n";
    read_the_cases(presses, 3040, 30,
                   {{"the first message on black", 2000, 2270,
                     {"THE STORY OF THE THIRD GAME.", {120, 400, 50, 40}, on_shot(0, 80, 480, 50), {0, 0, 0}, kWhite, 60, 84}},
                    {"the saved slot's title in its row", 2630, 2750,
                     {full_width("MIRA") + " & " + full_width("TAVI"), {645, 40, 45, 35}, {636, 48, 1200, 90}, {27, 30, 62}, kWhite,
                      60, 84, true}},
                    {"the node chart's legend title", 2970, 3040,
                     {"Chart", {10, 10, 60, 60}, {0, 0, 960, 120}, {16, 20, 40}, {255, 236, 160}, 54, 76}}});
}

// Engine C's settings page (the start-up menu's third game; B through the title's intro, Right three
// times on its main menu and A, then no press): the first row's label, "Music", which the page
// picture carries in the font page's own cells, in its ink (230, 230, 245) on the page's gradient
// from (26, 30, 58) down to (8, 8, 20), there (21, 24, 48); its cells start right of the row cursor.
TEST(glyph_shot, engine_c_settings) {
    std::string presses = "90 A 60\n240 UP 8\n300 A 8\n";
    for (int t = 660; t <= 900; t += 15) presses += std::to_string(t) + " B\n";
    presses += "960 RIGHT\n975 RIGHT\n990 RIGHT\n1005 A\n";
    read_the_cases(presses, 1300, 70,
                   {{"the settings page's first label", 1150, 1290,
                     {"Music", {166, 236, 30, 50}, {166, 236, 480, 90}, {21, 24, 48}, {230, 230, 245}, 60, 84}}});
}

// Engine C's in-game menu and name entry (engc_menu.txt up to the name entry's first page, which
// then stands): a menu label in the menu's panel, the To the title question's second line in its
// popup (about the menu's middle, 20 px right of the screen's), the name entry's preset label in the
// grid's frame and its last page tab in the tab bar.
// The panel's and the popup's fill, frame fill 0 (opaque, a gradient from (30, 34, 70) down to (10,
// 10, 20) over each 64 units of a box), there (the lines' middles 32 units into a tile: the label's
// at y 182 in the panel from y 22, the line's at 133 in the popup from 101) (20, 22, 45) both; the
// name entry's ground is black. The menu's and the popup's colour and the name entry's white, style
// 0 at full intensity: white.
TEST(glyph_shot, engine_c_menu_and_name_entry) {
    read_the_cases(presses_of("engc_menu.txt", 2700), 2700, 20,
                   {{"the in-game menu's label, in its panel (font 1)", 2160, 2225,
                     {"To the title", {650, 660, 50, 45}, {540, 87, 880, 874}, {20, 22, 45}, kWhite, 60, 84}},
                    {"the To the title question's second line, in its popup (font 1)", 2270, 2390,
                     {"Unsaved progress is lost.", {583, 480, 50, 45}, {572, 401, 816, 278}, {20, 22, 45}, kWhite, 60, 84}},
                    {"the name entry's preset label, in the grid's frame (font 0)", 2600, 2700,
                     {"Preset", {1490, 870, 50, 45}, {32, 222, 1840, 746}, {0, 0, 0}, kWhite, 60, 84}},
                    {"the name entry's last page tab, in the tab bar (font 0, size step -1)", 2600, 2700,
                     {"List", {1490, 105, 50, 45}, {767, 95, 1105, 126}, {0, 0, 0}, kWhite, 54, 76}}});
}

// Engine C's scenario select (engc_tour.txt up to the lantern road's start options, which then
// stand): the second start option in the options' panel, frame fill 0 (opaque) from y 212, there (the
// line's middle at y 247) (19, 21, 43). The select's colour, style 0: white.
TEST(glyph_shot, engine_c_start_options) {
    read_the_cases(presses_of("engc_tour.txt", 3480), 3560, 30,
                   {{"the second start option, in its panel (font 1)", 3470, 3560,
                     {"Start in the replay", {520, 940, 50, 45}, {400, 842, 760, 198}, {19, 21, 43}, kWhite, 60, 84}}});
}

// Engine B's story (engb_story.txt's presses up to tick 1110, then four more pairs of down and
// confirm, 100 ticks apart from 1190/1202): the story's choice comes near tick 1150, later on a busy
// machine whose title waits for its files (past tick 1300 on a loaded one). Whichever pair answers
// it, the answer's page then ends by the next confirm or by itself two seconds on, and the board
// opens after it (by tick 1510). A down on the board moves its cursor, the dot above the slot,
// some 12 units down: the three downs that can come after the board opens leave it above the
// slot's box. The board's slot that key 1's first entry fills names the text table's first term,
// "Lantern" in full-width letters, on the slot's box: box fill 1, (60, 20, 40), opaque.
TEST(glyph_shot, engine_b) {
    std::string presses = presses_of("engb_story.txt", 1110);
    for (int t = 1190; t <= 1490; t += 100) presses += std::to_string(t) + " DOWN\n" + std::to_string(t + 12) + " A\n";
    read_the_cases(presses + "1580 B 6\n", 1600, 20,
                   {{"the board's slot, named by the text table", 1320, 1560,
                     {full_width("Lantern"), {1015, 730, 50, 40}, {998, 746, 404, 90}, {60, 20, 40}, kWhite, 72, 100}}});
}

// The board game's title (board_story.txt's presses up to the side menu's board game, then X and
// A together every 30 ticks: the first pair that finds the board title's menu up, near tick 1120
// on an idle machine and past tick 2400 on a busy one, whose title waits for its files, opens the
// seat editor, which with one seat takes neither; a main menu that stood too late for the story's
// A opens its side menu on a pair and takes the board game on the next): the editor's add prompt
// (with one seat it names no remove key) in its panel, frame fill 0, opaque, there (27, 30, 60) (at
// alpha 220 over the black page it showed (23, 26, 52)), shot once the last pair has passed.
TEST(glyph_shot, board) {
    std::string presses = presses_of("board_story.txt", 1100);
    for (int t = 1100; t <= 3300; t += 30) presses += std::to_string(t) + " X\n" + std::to_string(t) + " A\n";
    read_the_cases(presses, 3420, 60,
                   {{"the seat editor's prompt", 3300, 3420,
                     {"Add", {1059, 820, 50, 40}, {296, 820, 1328, 156}, {27, 30, 60}, kWhite, 48, 80}}});
}

// The board game's records viewer (board_records.txt up to its start-up menu's presses, then B and X
// in turn 10 ticks apart, a menu taking no key until it stands, to 1690: a B skips the title's intro whenever it starts, which a busy
// machine, whose title waits for its files, may reach past tick 450, and otherwise the intro plays
// out its whole reveal, some 1,300 ticks; on the main menu B does nothing and X opens the side
// menu, which B closes and X leaves open, so the last X leaves it open and A at 1700 takes its
// board game; then the board title menu's second item and the viewer's second page, pressed near
// tick 3000, some 1,100 ticks after the menu stands on an idle machine, so that a busy one has it up
// too, and the page stands): the page's first line, in full-width characters with full-width
// spaces, in the page's window, frame fill 0, opaque, there (22, 24, 50) (at alpha 220 over black it
// showed (19, 21, 43)).
TEST(glyph_shot, records) {
    std::string presses = presses_of("board_records.txt", 260);
    for (int t = 260; t <= 1680; t += 20) presses += std::to_string(t) + " B\n" + std::to_string(t + 10) + " X\n";
    read_the_cases(presses + "1700 A\n3000 DOWN 8\n3030 A 8\n3100 DOWN 8\n3130 A 8\n", 3260, 30,
                   {{"the records page's first line", 3160, 3250,
                     {full_width("The title screen opens"), {230, 262, 50, 40}, {200, 200, 1520, 250}, {22, 24, 50}, kWhite, 60,
                      84}}});
}


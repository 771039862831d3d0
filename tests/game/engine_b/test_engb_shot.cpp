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

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/frame_series.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/engb_extras_content.h"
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
    // The wait holds the second line back: under the first line (the key wait's marker pulses at
    // its end) the screen stays black down to the page's key row (from y 233); the scene's label
    // and number stand right of x 380.
    const Box below = on_shot(16, 96, 360, 136);
    EXPECT_EQ(count_near(px, below, {0, 0, 0}, 8), below.w * below.h) << "nothing past the first line";
    // The key row names the key that goes on (A, its icon's disc (60, 90, 150) from x 8) and the
    // help key.
    EXPECT_GT(count_near(px, on_shot(8, 236, 16, 16), {60, 90, 150}, 20), 100) << "the key row's A";
}

// The title's main menu as its pictures show it (the fixture's, drawn from the bold font): the
// names of the entries on their plates, every two neighbours' plates apart, each name's middle
// over its own highlight icon's middle, within 2 pixels (icons 64, 58, 65, 80 and 64 units wide
// from x 55, 135, 205, 278 and 370, 4 pixels a unit; the short menu's four from 61, 156, 257 and
// 346), where the icon's pointer points up at it; and the words of the pictures the menu stands
// with are the game's name on its band and the entries' names, each once: no other label stands
// with them.
TEST(engb_shot, the_title_menu_s_names_stand_over_their_icons_with_no_stray_word) {
    using namespace fixture_content::engb_title;
    const int icons[2][5][2] = {{{220, 476}, {540, 772}, {820, 1080}, {1112, 1432}, {1480, 1736}},
                                {{244, 500}, {624, 856}, {1028, 1288}, {1384, 1704}, {0, 0}}};
    for (const bool short_menu : {false, true}) {
        SCOPED_TRACE(short_menu ? "the short menu" : "the menu");
        const fixture_draw::Canvas strip = menu_names(QUIL_FIXTURE_BOLD_FONT, short_menu);
        std::vector<fixture_draw::CanvasMark> plates;
        for (const auto& m : strip.marks)
            if (m.kind == "word") plates.push_back(m);
        std::sort(plates.begin(), plates.end(), [](const auto& a, const auto& b) { return a.l < b.l; });
        ASSERT_EQ(plates.size(), short_menu ? 4u : 5u);
        ASSERT_EQ(strip.words.size(), plates.size());
        for (size_t i = 0; i + 1 < plates.size(); i++)
            EXPECT_GT(plates[i + 1].l - plates[i].r, 0) << "the gap after plate " << i;
        for (const auto& w : strip.words) {
            size_t i = 0;
            while (i < plates.size() && !(w.l >= plates[i].l && w.r <= plates[i].r)) i++;
            ASSERT_LT(i, plates.size()) << w.text << " on no plate";
            const int middle = (w.l + w.r) / 2, icon_middle = (icons[short_menu][i][0] + icons[short_menu][i][1]) / 2;
            EXPECT_NEAR(middle, icon_middle, 2) << w.text << "'s middle at " << middle << ", its icon from "
                                                << icons[short_menu][i][0] << " to " << icons[short_menu][i][1];
        }
    }
    std::multiset<std::string> words;
    for (const fixture_draw::Canvas& c : {name_band(QUIL_FIXTURE_BOLD_FONT), menu_names(QUIL_FIXTURE_BOLD_FONT, false),
                                          element(QUIL_FIXTURE_BOLD_FONT)})
        for (const auto& w : c.words) words.insert(w.text);
    EXPECT_EQ(words, (std::multiset<std::string>{"Two Scenes", "New game", "Continue", "Options", "Music", "Exit",
                                                 "Version 1.0"}))
        << "the words the main menu's pictures show";
}

// The title after the movie, with no key pressed: its two effect panels (effect 500, depths 25000
// and 24990) slide the game's name in on its band within a second of the movie's end, and it stays
// through the timer's first 1,000 frames; in the two seconds before the main menu (the frames a
// button jumps to) it rises 100 pixels, moving in each of them, and it stands there in the main
// menu; the menu's names come with the main menu, at the timer's end, and with its highlight on
// its first entry: no shot shows the names without the highlight. The movie plays 300 to 700 frames into the run (later on an idle
// machine, whose world clock takes it in more frames); of the frames shot every 25 from 400 to
// 1900 the last that shows the movie (its picture covers most of the screen; the title's black
// with its panels does not) marks its end. The pictures are the fixture's
// (tools/fixture_data/engb_title_build.h), drawn again here from the same font: the band, 1024 x
// 200, with its top left at (448, 200), then at (448, 100), and the menu's strip at (0, 680), whose first name, "New
// game", stands left of x 540. The first entry's highlight is its tile, a light frame round a glowing
// translucent tint 64 units square from (55, 193) (pixels (220, 766) to (476, 1020)), a white
// pointer at its top up at the name and the entry's white emblem under it: its inside, 10 units in
// from its sides, shows light (a luminance of 60 or more) over nine tenths. Behind Engine B's
// opaque backdrop (depth 1) the panels were never seen. The panels blend their pictures by their
// alpha: the band's ground, (14, 18, 44) at alpha 220, lies over the title's black as (12, 16, 38)
// left of the name (drawn whole, it would stand as (14, 18, 44)).
TEST(engb_shot, the_title_shows_its_name_and_its_menu_through_its_timer) {
    using namespace fixture_content::engb_title;
    constexpr int kFirst = 400, kStep = 25, kShots = 61, kEnd = kFirst + kStep * (kShots - 1) + 1;
    const TempDir t;
    const std::string shot = t.at("end.png");
    const std::string presses = "90 A 60\n240 DOWN 8\n270 A 8\n" + std::to_string(kEnd) + " END\n";
    const std::string series = std::to_string(kFirst) + "-" + std::to_string(kEnd - 1) + ":" + std::to_string(kStep);
    const ProgramRun r = app_run::shot_run(t, presses, shot,
                                           {"QUIL_SHOTS=" + series, "QUIL_SHOTS_FULL=1",
                                            "QUIL_SHOTS_DIR=" + t.at("shots"), "QUIL_GLYPH_TRACE=" + t.at("glyphs.trace")});
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, kEnd);
    expect_a_whole_shot(r, shot);
    // Frame by frame (the glyph trace's quads): the menu's strip stands in its place (the effect's
    // picture "fx bmenu" at y 680) in exactly the frames that draw the highlight of the menu's
    // chosen entry (UI texture 1's highlight tiles, above its digits at texel row 520): the menu's
    // names come in the frame its keys are taken, not before or after.
    {
        std::istringstream in(read_file(t.at("glyphs.trace")));
        bool highlight = false, strip = false;
        int frames_with_menu = 0, apart = 0;
        std::string first_apart;
        // The band's top on each frame (NAN where it is not drawn), and the menu's first frame.
        std::vector<float> band_top;
        float top = NAN;
        int first_menu_frame = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Q ", 0) == 0) {
                std::istringstream q(line.substr(line.find('"')));
                std::string name;
                q >> std::quoted(name);
                float l, tp, rr, b, x0, y0;
                q >> l >> tp >> rr >> b >> x0 >> y0;
                if (name == "engb/ui1.tex" && b <= 520) highlight = true;
                if (name.rfind("fx bmenu ", 0) == 0 && y0 == 680) strip = true;
                if (name.rfind("fx bname ", 0) == 0) top = y0;
            } else if (line.rfind("F ", 0) == 0) {
                if (highlight && strip && first_menu_frame < 0) first_menu_frame = (int)band_top.size();
                band_top.push_back(top);
                top = NAN;
                frames_with_menu += highlight && strip;
                if (highlight != strip && apart++ == 0)
                    first_apart = line + (highlight ? ": the highlight without the names"
                                                    : ": the names without the highlight");
                highlight = strip = false;
            }
        }
        EXPECT_GT(frames_with_menu, 30) << "the main menu with its names and highlight";
        EXPECT_EQ(apart, 0) << "frames that show the menu's names or its highlight alone, the first " << first_apart;
        // A button leaves the title 120 frames without its prompt before the menu: the band moves
        // in each of them (a pixel a frame or less, so nearly every frame's top differs from the
        // last), from its first place to its last.
        ASSERT_GE(first_menu_frame, 121) << "the menu's first frame in the trace";
        int moved = 0;
        for (int f = first_menu_frame - 120; f < first_menu_frame; f++)
            moved += !std::isnan(band_top[f]) && !std::isnan(band_top[f - 1]) && band_top[f] != band_top[f - 1];
        EXPECT_GE(moved, 110) << "of the 120 frames before the menu, those in which the band moves";
        EXPECT_NEAR(band_top[first_menu_frame - 121], 200, 1) << "the band's top before it rises";
        EXPECT_NEAR(band_top[first_menu_frame], 100, 1) << "the band's top as the menu comes";
    }
    const std::vector<std::string> shots = shot_files(t.at("shots"));
    ASSERT_EQ(shots.size(), (size_t)kShots);
    const fixture_draw::Canvas band = name_band(QUIL_FIXTURE_BOLD_FONT);
    const fixture_draw::Canvas menu = menu_names(QUIL_FIXTURE_BOLD_FONT, false);
    auto frame = [](int i) { return kFirst + kStep * i; };
    const Box tile_inside{220 + 40, 766 + 40, 256 - 80, 254 - 80};
    int last_movie = -1, first_name = -1, first_menu = -1, rising = 0;
    for (int i = 0; i < kShots; i++) {
        const std::vector<uint8_t> px = shot_pixels(shots[i]);
        ASSERT_FALSE(px.empty());
        const Shown first = shown(px, menu, 0, 680, 540, kInk, kNight);
        if (first_menu < 0 && first.whole()) first_menu = i;
        // The band at its first place, and from the menu on at its last; the shots of its rise
        // (at most six) are not read.
        const int band_y = first_menu >= 0 ? 100 : 200;
        const Shown name = shown(px, band, 448, band_y, band.w, kInk, kNight);
        if (first_name < 0 && name.whole()) first_name = i;
        const bool read = !(first_name >= 0 && !name.whole() && first_menu < 0 && rising++ < 6);
        if (first_name >= 0) {
            EXPECT_TRUE(!read || name.whole()) << shots[i] << ": \"Two Scenes\" at y " << band_y << ": ink "
                                               << name.ink_seen << " of " << name.ink << ", ground " << name.ground_seen
                                               << " of " << name.ground;
        } else if (count_near(px, {0, 0, 1920, 1080}, {0, 0, 0}, 48) < 1920 * 1080 / 2) {
            last_movie = i;
        }
        if (first_name >= 0 && read) {
            const Box margin{468, band_y + 20, 130, 160};
            const int blended = count_near(px, margin, {12, 16, 38}, 2);
            EXPECT_GE(blended, margin.w * margin.h * 95 / 100)
                << shots[i] << ": of the band's ground left of the name " << blended << " of " << margin.w * margin.h
                << " pixels show it at its alpha over the black";
        }
        if (first_menu >= 0) {
            EXPECT_TRUE(first.whole()) << shots[i] << ": \"New game\": ink " << first.ink_seen << " of " << first.ink
                                       << ", ground " << first.ground_seen << " of " << first.ground;
        }
        if (first.ink_seen > 0) {
            int lit = 0;
            for (int y = tile_inside.y; y < tile_inside.y + tile_inside.h; y++)
                for (int x = tile_inside.x; x < tile_inside.x + tile_inside.w; x++) {
                    const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
                    lit += (p[0] * 3 + p[1] * 6 + p[2]) / 10 >= 60;
                }
            EXPECT_GE(lit, tile_inside.w * tile_inside.h * 9 / 10)
                << shots[i] << ": \"New game\" shows (" << first.ink_seen << " of its ink pixels) without its highlight: "
                << lit << " light pixels of " << tile_inside.w * tile_inside.h << " inside its tile";
        }
    }
    ASSERT_GE(last_movie, 0) << "no shot shows the movie";
    ASSERT_GE(first_name, 0) << "no shot shows the name";
    ASSERT_GE(first_menu, 0) << "no shot shows the menu";
    printf("the movie last seen at frame %d, the name first at %d, the menu at %d\n", frame(last_movie),
           frame(first_name), frame(first_menu));
    // The movie ends after its last shot: the opening clip fades to black over its last 12
    // pictures (0.4 s at 30 a second: 24 frames), which read as black before it ends. A second later the
    // next shot shows the name, and the menu comes with the main menu once the timer's 1,120
    // frames have passed.
    constexpr int kFade = 24;
    EXPECT_LE(frame(first_name), frame(last_movie) + kFade + 60 + kStep) << "the name comes within a second of the movie";
    EXPECT_GE(frame(first_menu), frame(last_movie) + 1120) << "the menu comes with the main menu, at the timer's end";
    EXPECT_LE(frame(first_menu), frame(last_movie) + kFade + 1120 + 60 + kStep) << "the menu comes at the timer's end";
    EXPECT_GE(first_menu, first_name) << "the menu comes with the name or after it";
    EXPECT_GE(frame(kShots - 1), frame(last_movie) + 1120 + 50) << "the shots run past the timer's end";
}

namespace {

// One frame of a series of small shots (480 x 270 pixels, about a layout unit a pixel).
struct Small : frame_series::Frame {
    int luminance(int ux, int uy) const {
        const uint8_t* p = at(ux, uy);
        return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
    }
    bool ink(int ux, int uy) const {
        const uint8_t* p = at(ux, uy);
        return std::min({p[0], p[1], p[2]}) >= 140;
    }
    // The ground of the rows [y0, y1) over [x0, x1): the luminance that a quarter of the pixels
    // stay under (the letters over it lie above).
    int ground(int x0, int y0, int x1, int y1) const {
        std::vector<int> v;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) v.push_back(luminance(x, y));
        if (v.empty()) return 0;
        std::nth_element(v.begin(), v.begin() + v.size() / 4, v.end());
        return v[v.size() / 4];
    }
};

std::vector<Small> small_series(const std::string& presses, int end, const std::string& series) {
    std::vector<Small> out;
    for (frame_series::Frame& f : frame_series::series_run(presses, end, series)) out.push_back({std::move(f)});
    return out;
}

// Passes when one frame from `from` on (to `to`) shows the screen right (fault() answers ""); else
// each frame's fault.
std::string first_right(const std::vector<Small>& frames, int from, const std::function<std::string(const Small&)>& fault,
                        int to = 1 << 30) {
    std::string why;
    for (const Small& f : frames) {
        if (f.number < from || f.number > to) continue;
        const std::string w = fault(f);
        if (w.empty()) return "";
        why += "frame " + std::to_string(f.number) + ": " + w + "\n";
    }
    return why.empty() ? "no frame from " + std::to_string(from) : why;
}

// A list screen's check of one frame with its item `chosen`, read on the frames from `from` to `to`.
struct Chosen {
    const char* screen;
    std::function<std::string(const Small&, int)> check;
    int from, to, chosen;
};
// Each case passes on one frame of its window; else the frames' faults.
void expect_chosen(const std::vector<Small>& frames, std::initializer_list<Chosen> cases) {
    for (const Chosen& c : cases) {
        const std::string why = first_right(frames, c.from, [&](const Small& f) { return c.check(f, c.chosen); }, c.to);
        EXPECT_TRUE(why.empty()) << c.screen << ", item " << c.chosen + 1 << " chosen:\n" << why;
    }
}

// The rows of letters (runs of rows with ink) between x0 and x1, from y0 to y1: {top, bottom}.
std::vector<std::pair<int, int>> ink_rows(const Small& f, int x0, int x1, int y0, int y1) {
    std::vector<std::pair<int, int>> rows;
    int top = -1;
    for (int y = y0; y <= y1; y++) {
        int n = 0;
        for (int x = x0; x < x1; x++) n += f.ink(x, y);
        if (n >= 2 && top < 0) top = y;
        if (n < 2 && top >= 0) {
            if (y - top >= 4) rows.push_back({top, y});
            top = -1;
        }
    }
    return rows;
}

// The light of a pointer (luminance 170 and up) in the unit rectangle [x0, x1) x [y0, y1): its
// pixels and their mean y.
struct Light {
    int n = 0;
    double middle = 0;
};
Light light_in(const Small& f, int x0, int y0, int x1, int y1) {
    Light l;
    double sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (f.luminance(x, y) >= 170) l.n++, sum += y;
    if (l.n) l.middle = sum / l.n;
    return l;
}

// The mean y of the letters' ink in [x0, x1) x [y0, y1); -1 without any.
double ink_middle(const Small& f, int x0, int y0, int x1, int y1) {
    int n = 0;
    double sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (f.ink(x, y)) n++, sum += y;
    return n ? sum / n : -1;
}

// A list whose pointer stands in the columns [x0, x1) left of its items, row r's pointer in the
// rows of bands[r]; the items' letters from x `letters` to 250 (none when 0): "" when the pointer
// lights the chosen row's band, its middle within 4 units of its item's letters (else inside the
// band), and no other band; else what is wrong.
std::string pointer_beside(const Small& f, int x0, int x1, int letters, const std::vector<std::pair<int, int>>& bands,
                           int chosen) {
    for (int r = 0; r < (int)bands.size(); r++) {
        const auto [top, bottom] = bands[r];
        const Light l = light_in(f, x0, top, x1, bottom);
        const std::string row = "row " + std::to_string(r + 1);
        if (r != chosen) {
            if (l.n > 2)
                return "a pointer beside " + row + " too (" + std::to_string(l.n) + " light pixels), the cursor on row " +
                       std::to_string(chosen + 1);
            continue;
        }
        if (l.n < 15) return "no pointer beside " + row + " (" + std::to_string(l.n) + " light pixels)";
        const double item = letters ? ink_middle(f, letters, top, 250, bottom) : -1;
        if (item >= 0 && std::abs(l.middle - item) > 4)
            return "the pointer's middle at y " + std::to_string(l.middle) + ", " + row + "'s letters' at " +
                   std::to_string(item);
        if (item < 0 && (l.middle < top || l.middle >= bottom))
            return "the pointer's middle at y " + std::to_string(l.middle) + ", outside " + row;
    }
    return "";
}

// "" when the rectangle holds no pointer's light; else what it holds.
std::string clear(const Small& f, int x0, int y0, int x1, int y1, const std::string& what) {
    const Light l = light_in(f, x0, y0, x1, y1);
    return l.n > 2 ? "the pointer over " + what + " (" + std::to_string(l.n) + " light pixels in x " + std::to_string(x0) +
                         " to " + std::to_string(x1) + ", y " + std::to_string(y0) + " to " + std::to_string(y1) + ")"
                   : "";
}

// Each fault of the frame, joined.
std::string faults(std::initializer_list<std::string> found) {
    std::string all;
    for (const std::string& w : found)
        if (!w.empty()) all += (all.empty() ? "" : "; ") + w;
    return all;
}

// The save or load list of two rows (36 apart from y 12, each framed from x 154): "" when both
// rows stand and the pointer lights the chosen row's place in the units between the side
// panel's frame (16 to 146) and the rows' (from 154), and no other row's, clear of the panel's
// inside; else what is wrong.
std::string slot_list(const Small& f, int chosen) {
    std::vector<std::pair<int, int>> slots;
    for (int r = 0; r < 2; r++) slots.push_back({4 + 36 * r, 40 + 36 * r});
    // Both rows stand: the left line of each row's frame, at x 154.
    std::string rows;
    for (int r = 0; r < 2; r++)
        if (f.share(154, 16 + 36 * r, 156, 42 + 36 * r, frame_series::light) < 0.9)
            rows = "no row " + std::to_string(r + 1) + " (its frame's left line at x 154)";
    // The panel's inside below its top line (y 12), right of its numbers (which end at x 132).
    return faults({rows, pointer_beside(f, 146, 154, 0, slots, chosen), clear(f, 133, 14, 140, 80, "the side panel")});
}

// The story's run to its choice (engb_story.txt's presses up to tick 1110, then two confirms that
// end the first page's wait and a down at 1260 that holds the choice, after the skipped opening's
// fade), shot every 10 frames from
// the title's new-game menu on; run once for the tests that read it.
const std::vector<Small>& story_to_the_choice() {
    static const std::vector<Small> frames =
        small_series(frame_series::story_presses("engb_story.txt", 1110) + "1150 A\n1180 A\n1260 DOWN\n", 1360, "600-1360:10");
    return frames;
}

}  // namespace

// Engine B's lists as a player reads them, on small shots: the story's choice after the down that
// takes its first item (engb_story.txt's presses up to tick 1110, then two confirms that end the
// first page's wait, which a choice without a chosen item takes no notice of, and a down at 1260
// with no confirm after it, which holds the choice), where the chosen item's row stands apart
// from the other items' rows (darker or lighter by 30 in luminance) behind their letters and the
// pointer stands left of the item, at its letters' height; the title's menu, whose chosen entry's
// tile stands under its name alone and moves with each right; and the music room (title, Music)
// after one down, where the cursor bar lights the second row and no other.
TEST(engb_shot, a_list_s_cursor_row_stands_apart_and_its_pointer_beside_its_item) {
    {
        const std::vector<Small>& frames = story_to_the_choice();
        const std::string why = first_right(frames, 1210, [](const Small& f) -> std::string {
            // The items' rows: letters from x 40 on below the question's row (y 8 to 40).
            const auto rows = ink_rows(f, 40, 200, 42, 200);
            if (rows.size() != 3) return std::to_string(rows.size()) + " item rows, not 3";
            int grounds[3];
            for (int k = 0; k < 3; k++) grounds[k] = f.ground(40, rows[k].first, 300, rows[k].second);
            if (std::abs(grounds[0] - grounds[1]) < 30 || std::abs(grounds[0] - grounds[2]) < 30)
                return "the chosen row's ground " + std::to_string(grounds[0]) + " against " +
                       std::to_string(grounds[1]) + " and " + std::to_string(grounds[2]);
            // The pointer (light, in its pale yellow): within 45 units left of the item's letters
            // (which start right of x 50; the choice indents them 30 units from the item's x, where
            // the pointer ends), its middle at theirs (3 units).
            int left = 480;
            for (int x = 51; x < 200 && left == 480; x++)
                for (int y = rows[0].first; y < rows[0].second; y++)
                    if (f.ink(x, y)) left = x;
            int n = 0, sum = 0;
            for (int y = rows[0].first - 14; y < rows[0].second + 14; y++)
                for (int x = std::max(0, left - 45); x < left - 2; x++)
                    if (f.luminance(x, y) >= 170) n++, sum += y;
            if (n < 20) return "no pointer left of the chosen item (" + std::to_string(n) + " pixels)";
            const double middle = (double)sum / n, item = (rows[0].first + rows[0].second) / 2.0;
            if (std::abs(middle - item) > 3)
                return "the pointer's middle at y " + std::to_string(middle) + ", the item's at " + std::to_string(item);
            return "";
        });
        EXPECT_TRUE(why.empty()) << "the choice:\n" << why;
    }
    {
        const std::vector<Small> frames = small_series(
            "90 A 60\n240 DOWN 8\n270 A 8\n800 A 1\n1000 RIGHT 1\n1030 RIGHT 1\n1060 RIGHT 1\n1100 A 1\n1400 DOWN 1\n",
            1500, "925-1500:15");
        // On the way, the title's menu (shown by 925, each right one entry on, near the ticks
        // 1000, 1030 and 1060): the chosen entry's tile, a tint in a light frame, 64 units square
        // from y 193 under the entry's name (the names from y 173 to 189), and on black under
        // every other name. Continue, with no game saved in this run, stands at half its light.
        static const int kTileX[5] = {55, 135, 205, 278, 370}, kTileW[5] = {64, 58, 65, 80, 64};
        static const int kWindows[4][2] = {{925, 995}, {1010, 1025}, {1040, 1055}, {1070, 1100}};
        for (int chosen = 0; chosen < 4; chosen++) {
            const std::string why = first_right(
                frames, kWindows[chosen][0],
                [chosen](const Small& f) -> std::string {
                    for (int i = 0; i < 5; i++) {
                        const int lit = i == 1 ? 25 : 60;
                        const double tinted = f.share(kTileX[i] + 10, 200, kTileX[i] + kTileW[i] - 10, 245,
                                                      [lit](const uint8_t* p) { return frame_series::luminance(p) >= lit; });
                        if (i == chosen && tinted < 0.9)
                            return "the chosen entry's tile shows on " + frame_series::percent(tinted) + " of its inside";
                        if (i != chosen && tinted > 0.05)
                            return "a tile under entry " + std::to_string(i + 1) + " too (" +
                                   frame_series::percent(tinted) + ")";
                    }
                    // The name's letters above the tile, its middle among them.
                    int left = 480, right = -1;
                    for (int y = 173; y < 190; y++)
                        for (int x = kTileX[chosen]; x < kTileX[chosen] + kTileW[chosen]; x++)
                            if (f.ink(x, y)) left = std::min(left, x), right = std::max(right, x);
                    const int middle = kTileX[chosen] + kTileW[chosen] / 2;
                    if (right - left < 20 || middle < left || middle > right)
                        return "the tile's middle at x " + std::to_string(middle) + ", its name's letters from " +
                               std::to_string(left) + " to " + std::to_string(right);
                    return "";
                },
                kWindows[chosen][1]);
            EXPECT_TRUE(why.empty()) << "the title's menu, entry " << chosen + 1 << ":\n" << why;
        }
        const std::string why = first_right(frames, 1420, [](const Small& f) -> std::string {
            // Row r's cursor bar stands at (26, 63 + 22 r), 279 x 20; its ground left of the numbers.
            int grounds[7];
            for (int r = 0; r < 7; r++) grounds[r] = f.ground(28, 65 + 22 * r, 300, 81 + 22 * r);
            for (int r = 0; r < 7; r++)
                if (r != 1 && grounds[1] < grounds[r] + 30)
                    return "the second row's ground " + std::to_string(grounds[1]) + " against row " +
                           std::to_string(r + 1) + "'s " + std::to_string(grounds[r]);
            // Each row's two texts (its label from x 54 to 131, its second text from 131 to 300,
            // both 20 units from y 61 + 22 r) read on its ground, the cursor's bar or not, by a
            // contrast ratio of 4.5 or more (ink the brightest 0.5 % of the pixels, ground the
            // darkest quarter, as the new-game menu's lines are read).
            for (int r = 0; r < 7; r++)
                for (const auto& [x0, x1] : {std::pair<int, int>{54, 131}, {131, 300}}) {
                    std::vector<int> v;
                    for (int y = 61 + 22 * r; y < 81 + 22 * r; y++)
                        for (int x = x0; x < x1; x++) v.push_back(f.luminance(x, y));
                    std::sort(v.begin(), v.end());
                    const auto rel = [](int l) { return std::pow(l / 255.0, 2.2) + 0.05; };
                    const double ratio = rel(v[v.size() * 995 / 1000]) / rel(v[v.size() / 4]);
                    if (ratio < 4.5)
                        return "row " + std::to_string(r + 1) + "'s text from x " + std::to_string(x0) +
                               " reads on its ground by a contrast of " + std::to_string(ratio);
                }
            return "";
        });
        EXPECT_TRUE(why.empty()) << "the music room:\n" << why;
    }
}

// Engine B's story run to its choice (story_to_the_choice), read as a player would:
// - the title's new-game menu: each of its two lines (units (150, 216) and (150, 239), 180 x 20)
//   stands out from its ground by a contrast ratio of 4.5 or more (relative luminance, the
//   luminance taken as an sRGB value: ink the brightest 0.5 % of the pixels, ground the darkest
//   quarter);
// - the choice's page: the sky layer shows right of the items (units (400, 115), 70 x 30, a blue
//   gradient from (40, 90, 200)) and the hills layer along the page's foot (units (0, 225), 480 x
//   40, green (40, 110, 50)), over nine tenths of each, not the black of a page without layers.
TEST(engb_shot, the_story_s_pages_show_their_layers_and_its_new_game_menu_reads) {
    const std::vector<Small>& frames = story_to_the_choice();
    const auto contrast = [](const Small& f, int y0) {
        std::vector<int> v;
        for (int y = y0; y < y0 + 20; y++)
            for (int x = 150; x < 330; x++) v.push_back(f.luminance(x, y));
        std::sort(v.begin(), v.end());
        const auto rel = [](int l) { return std::pow(l / 255.0, 2.2) + 0.05; };
        return rel(v[v.size() * 995 / 1000]) / rel(v[v.size() / 4]);
    };
    const std::string menu = first_right(frames, 600, [&](const Small& f) -> std::string {
        const double a = contrast(f, 216), b = contrast(f, 239);
        if (a < 4.5 || b < 4.5) return "the lines' contrast " + std::to_string(a) + " and " + std::to_string(b);
        return "";
    });
    EXPECT_TRUE(menu.empty()) << "the new-game menu:\n" << menu;
    const std::string page = first_right(frames, 1210, [](const Small& f) -> std::string {
        const double sky = f.share(400, 115, 470, 145, [](const uint8_t* p) { return p[2] >= 100 && p[2] >= p[0] + 20; });
        const double hills =
            f.share(0, 225, 480, 265, [](const uint8_t* p) { return p[1] >= p[0] + 30 && p[1] >= p[2] + 30; });
        if (sky < 0.9 || hills < 0.9) return "the sky over " + frame_series::percent(sky) + ", the hills over " + frame_series::percent(hills);
        return "";
    });
    EXPECT_TRUE(page.empty()) << "the choice's page:\n" << page;
}

namespace {

// A pixel within 20 of a colour in each channel.
std::function<bool(const uint8_t*)> near_colour(int r, int g, int b) {
    return [=](const uint8_t* p) { return std::abs(p[0] - r) <= 20 && std::abs(p[1] - g) <= 20 && std::abs(p[2] - b) <= 20; };
}

// The save list's saved notice, wider than the question, stands in a window just right of the side
// panel (its box from x 150): the panel's right frame line (x 144 to 146) shows whole beside it (light
// over x 144 to 146, y 121 to 144), and so does the play time that ends inside it; the window's
// fill (20, 30, 70) shows right of x 150 on those rows, round its texts. The question's window is
// narrower and stands clear of the panel too: the panel's right frame line shows whole beside it,
// and the window shows its two answers with their keys on a row of their own (y 121 to 144, right
// of x 150): the A key's disc (60, 90, 150) and the B key's (50, 110, 70), each over 20 pixels or more.
std::string window_over_the_panel(const Small& f) {
    const double line = f.share(144, 121, 146, 145, frame_series::light);
    if (line < 0.9) return "the panel's right frame line shows over " + frame_series::percent(line) + " only";
    const double fill = f.share(150, 121, 200, 145, near_colour(20, 30, 70));
    if (fill < 0.3) return "the window's fill shows over " + frame_series::percent(fill) + " only right of the panel";
    return "";
}
std::string question_window(const Small& f, int) {
    const double line = f.share(144, 121, 146, 145, frame_series::light);
    if (line < 0.9) return "the panel's right frame line shows over " + frame_series::percent(line) + " only";
    const double a = f.share(150, 121, 340, 145, near_colour(60, 90, 150)) * 190 * 24,
                 b = f.share(150, 121, 340, 145, near_colour(50, 110, 70)) * 190 * 24;
    if (a < 20 || b < 20)
        return "the answers' keys: " + std::to_string((int)a) + " pixels of the A key's disc, " + std::to_string((int)b) +
               " of the B key's";
    return "";
}

}  // namespace

// Engine B's save list, game menu and options as a player reads them, on small shots of one run:
// the story (engb_story.txt's presses before tick 2100) saves on its last page into the save
// list's free row: confirm at 2040 picks it (its question stands until the yes at 2064, its saved
// notice, once faded in, until the confirm at 2088), which leaves the saved row and a new free row under it,
// cursor on the first; a down at 2160 takes the second, and cancels close the list. X at 2400
// opens the game menu (Load, Save, Options, ...), two downs take its third entry, whose confirm at
// 2650 opens the options (Music, Sound effects, ...), where a down at 2850 takes the second row.
// The notice stands in a window that hides the side panel under it, the question in one clear of
// the panel (question_window). On each list the pointer lights the chosen row's place left of its item and
// no other row's, at its item's height: the save list's in the 6 units between the side panel's
// frame (to x 146) and the rows' (from 154), its rows 36 apart from y 12, clear of the panel's
// inside; the menu's inside its box (whose frame stands at x 156), left of the names at x 176, 21
// apart from y 32; the options' left of the names at x 44, the rows at y 78 and 99.
TEST(engb_shot, the_save_list_the_game_menu_and_the_options_point_at_their_chosen_rows) {
    const std::vector<Small> frames =
        small_series(frame_series::story_presses("engb_story.txt", 2100) +
                         "2160 DOWN 1\n2200 B\n2230 B\n2260 B\n2290 B\n2400 X\n2500 DOWN 1\n2600 DOWN 1\n2650 A\n"
                         "2850 DOWN 1\n",
                     2950, "2040-2940:15");
    std::vector<std::pair<int, int>> entries, options;
    for (int r = 0; r < 9; r++) entries.push_back({28 + 21 * r, 47 + 21 * r});
    for (int y : {78, 99, 131, 171, 203}) options.push_back({y - 4, y + 16});
    auto menu = [&](const Small& f, int chosen) {
        return faults({pointer_beside(f, 162, 176, 178, entries, chosen), clear(f, 140, 24, 156, 220, "the box's frame")});
    };
    auto options_list = [&](const Small& f, int chosen) { return pointer_beside(f, 12, 42, 44, options, chosen); };
    auto notice = [](const Small& f, int) { return window_over_the_panel(f); };
    expect_chosen(frames, {{"the save list's question", question_window, 2045, 2063, 0},
                           {"the save list's saved notice", notice, 2080, 2087, 0},
                           {"the save list", slot_list, 2115, 2155, 0}, {"the save list", slot_list, 2170, 2195, 1},
                           {"the game menu", menu, 2445, 2495, 0}, {"the game menu", menu, 2510, 2595, 1},
                           {"the game menu", menu, 2610, 2645, 2}, {"the options", options_list, 2730, 2845, 0},
                           {"the options", options_list, 2865, 2940, 1}});
}

namespace {

// The frames of a run of the presses to their END at tick `end`, shot as frame_series::series_run
// shoots them, on the profile that a run of the script `before` (the presses of a story before
// their END at tick `before_end`, without a GPU) leaves.
std::vector<Small> small_series_after(const std::string& before, int before_end, const std::string& presses, int end,
                                      const std::string& series) {
    const TempDir t;
    frame_series::null_run_in(t, before, before_end);
    std::vector<Small> out;
    for (frame_series::Frame& f : frame_series::series_run_in(t, presses, end, series)) out.push_back({std::move(f)});
    EXPECT_FALSE(out.empty()) << "no frames";
    return out;
}

// The title's new-game menu: its picture at (45, 214), 390 x 50, the heading "Start a new game" in
// gold (its letters from y 220 to 230, centred on x 240) above its line of `lines` entries (the
// letters from y 245 to 254): one, "From the start" centred on x 240 (before the extras have been
// seen), or two, "From the start" and "At the extras" centred on x 145 and 335. The chosen entry
// stands in white between its marks ("> From the start <"), the other in grey without them. ""
// when the chosen entry's white runs over more than its words alone would (95 units), its middle
// at the entry's (4 units), the other entry shows its grey words (narrower than 90 units) and no
// white, and the heading its gold but no white; else what is wrong.
std::string new_game_menu(const Small& f, int lines, int chosen) {
    const auto grey = [](const uint8_t* p) {
        const int l = frame_series::luminance(p);
        return l >= 110 && l <= 185 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 25;
    };
    for (int k = 0; k < lines; k++) {
        const int middle = lines == 1 ? 240 : k == 0 ? 145 : 335, x0 = lines == 1 || k == 0 ? 50 : 240,
                  x1 = lines == 1 || k == 1 ? 430 : 240;
        int white = 0, left = 480, right = -1, words = 0, words_left = 480, words_right = -1;
        for (int y = 242; y < 257; y++)
            for (int x = x0; x < x1; x++) {
                if (frame_series::light(f.at(x, y))) white++, left = std::min(left, x), right = std::max(right, x);
                if (grey(f.at(x, y))) words++, words_left = std::min(words_left, x), words_right = std::max(words_right, x);
            }
        const std::string entry = "entry " + std::to_string(k + 1);
        if (k == chosen) {
            if (white < 40) return entry + " shows " + std::to_string(white) + " white pixels, the cursor on it";
            if (right - left < 95 || std::abs((left + right) / 2.0 - middle) > 4)
                return entry + "'s white from x " + std::to_string(left) + " to " + std::to_string(right) +
                       ", its middle at " + std::to_string(middle);
            continue;
        }
        if (white > 2)
            return entry + " in white too (" + std::to_string(white) + " pixels), the cursor on entry " +
                   std::to_string(chosen + 1);
        if (words < 40 || words_right - words_left > 90)
            return entry + "'s grey words: " + std::to_string(words) + " pixels from x " + std::to_string(words_left) +
                   " to " + std::to_string(words_right);
    }
    const double white = f.share(50, 218, 430, 233, frame_series::light);
    const double gold =
        f.share(50, 218, 430, 233, [](const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 180; });
    if (white * 380 * 15 > 2 || gold * 380 * 15 < 20)
        return "the heading's white over " + frame_series::percent(white) + ", its gold over " +
               frame_series::percent(gold);
    return "";
}

}  // namespace

// The title's new-game menu and the load list as a player reads them, on small shots of a run on
// the profile that the story saved twice into (engb_story.txt's presses before tick 2100, which
// save on its last page, then a down onto the save list's free row, confirms that save there,
// answer yes and take the notice). The title's menu comes up on its continue entry (downs every 24
// ticks show it and do nothing else there); a left at 1100 takes "New game", whose confirm at
// 1150 opens the new-game menu (up by 1330) with its one line marked, which a right at 1400 leaves
// as it is; a cancel at 1450 goes back to the title's menu on "New game", a right at 1550 takes
// "Continue" and its confirm at 1600 opens the load list (up by 1780) on its last saved row, the
// second; an up at 1850 takes the first and a down at 1900 the second again. The load list's
// rows and pointer stand where the save list's do (slot_list).
TEST(engb_shot, the_new_game_menu_and_the_load_list_point_at_their_chosen_rows) {
    std::string presses = "90 A 60\n240 DOWN 8\n270 A 8\n";
    for (int t = 400; t <= 1000; t += 24) presses += std::to_string(t) + " DOWN\n";
    presses += "1100 LEFT 1\n1150 A\n1400 RIGHT 1\n1450 B\n1550 RIGHT 1\n1600 A\n1850 UP 1\n1900 DOWN 1\n";
    const std::vector<Small> frames =
        small_series_after(frame_series::story_presses("engb_story.txt", 2100) + "2160 DOWN 1\n2190 A\n2220 A\n2250 A\n",
                           2350, presses, 2000, "1300-1990:10");
    const auto new_game = [](const Small& f, int chosen) { return new_game_menu(f, 1, chosen); };
    expect_chosen(frames, {{"the new-game menu", new_game, 1330, 1395, 0},
                           {"the new-game menu after a right", new_game, 1410, 1445, 0},
                           {"the load list", slot_list, 1780, 1845, 1},
                           {"the load list", slot_list, 1860, 1895, 0},
                           {"the load list", slot_list, 1910, 1990, 1}});
}

// Marks that show what they mark, not a flat square (the fixture's pictures, drawn again here).
// - The extras sheet's two icons (tools/fixture_data/engb_extras_content.h), each in the middle
//   32 units of its 40-unit cell (128 texels square from texel 16 and 176 across, 16 down): a
//   picture of an entry: no colour covers more than four fifths of the square, and three colours
//   or more cover a fiftieth of it each.
// - The title menu's five highlight tiles (UI texture 1's cells, tools/fixture_data/engb_content.h):
//   inside their 8-texel frames, white (the pointer up at the chosen name and the entry's emblem)
//   covers a twenty-fifth of the inside or more.
TEST(engb_shot, the_extras_icons_and_the_title_s_tiles_show_what_they_mark) {
    const fixture_draw::Canvas sheet = fixture_content::engb_extras::sheet(QUIL_FIXTURE_BOLD_FONT);
    for (const int left : {16, 176}) {
        std::map<uint32_t, int> colours;
        for (int y = 16; y < 16 + 128; y++)
            for (int x = left; x < left + 128; x++) {
                const fixture_draw::Rgba& p = sheet.px[(size_t)y * sheet.w + x];
                colours[(uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16 | (uint32_t)p.a << 24]++;
            }
        int most = 0, seen = 0;
        for (const auto& [colour, n] : colours) most = std::max(most, n), seen += n >= 128 * 128 / 50;
        EXPECT_LE(most, 128 * 128 * 4 / 5) << "the icon from texel " << left << ": one colour over " << most << " of "
                                           << 128 * 128 << " texels";
        EXPECT_GE(seen, 3) << "the icon from texel " << left << ": colours that cover a fiftieth of it";
    }
    using fixture_content::engb::Cell;
    const fixture_draw::Canvas ui1 = fixture_content::engb::ui1(QUIL_FIXTURE_BOLD_FONT);
    const Cell tiles[5] = {{0, 0, 64, 64}, {64, 0, 122, 65}, {0, 65, 80, 126}, {80, 65, 145, 130}, {123, 0, 188, 65}};
    for (int i = 0; i < 5; i++) {
        const Cell& k = tiles[i];
        int white = 0, inside = 0;
        for (int y = k.y() + 8; y < k.y() + k.h() - 8; y++)
            for (int x = k.x() + 8; x < k.x() + k.w() - 8; x++) {
                const fixture_draw::Rgba& p = ui1.px[(size_t)y * ui1.w + x];
                inside++;
                white += p.r >= 230 && p.g >= 230 && p.b >= 230 && p.a >= 230;
            }
        EXPECT_GE(white * 25, inside) << "the title's tile " << i << ": white over " << white << " of " << inside
                                      << " texels inside its frame";
    }
}

// The extras menu that the story's end opens and the title's new-game menu after it, on small
// shots of one run: engb_story.txt's presses before tick 2401 (its last page ends near 2352, the
// menu stands from 2460), a right at 2500 and X at 2550, which opens the game menu (up by 2650, on
// its first entry, Load); six downs from 2700 take its seventh entry, Title, whose confirm at 2880
// asks and a confirm at 2930 answers yes. The title plays its movie again and comes up on
// "New game" (downs every 24 ticks from 3100 show its menu), whose confirm at 3900 opens the
// new-game menu (up by 4070) with its two entries now that the extras have been seen; a right at
// 4150 takes the second and one at 4250 the first again.
// - The extras menu lists the story's one entry: its icon, 40 units square at (16, 8), shows the
//   chosen icon's gold (its frame, 4 units wide, round the padlock that marks an entry not yet
//   played) and no icon stands beside it, neither the gold nor the blue of an icon not chosen,
//   before or after the right, which a one-entry list leaves as it is.
// - The new-game menu marks its chosen entry and not the other (new_game_menu).
TEST(engb_shot, the_extras_menu_and_the_new_game_menu_after_it_mark_their_chosen_entries) {
    std::string presses = frame_series::story_presses("engb_story.txt", 2401) + "2500 RIGHT 1\n2550 X\n";
    for (int t = 2700; t <= 2825; t += 25) presses += std::to_string(t) + " DOWN 1\n";
    presses += "2880 A\n2930 A\n";
    for (int t = 3100; t <= 3800; t += 24) presses += std::to_string(t) + " DOWN\n";
    presses += "3900 A\n4150 RIGHT 1\n4250 RIGHT 1\n";
    const std::vector<Small> frames = small_series(presses, 4400, "2450-4390:10");
    const auto gold = [](const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 130; };
    const auto extras = [&](const Small& f, int) -> std::string {
        // The chosen icon's gold in the middle 32 units of its 40-unit cell at (16, 8), its edges
        // read a unit in; the 4 units round it clear, where the next icon, 32 units on, begins.
        const double frame[4] = {f.share(21, 13, 51, 15, gold), f.share(21, 41, 51, 43, gold),
                                 f.share(21, 16, 23, 41, gold), f.share(49, 16, 51, 41, gold)};
        for (double v : frame)
            if (v < 0.9) return "the chosen icon's frame shows its gold over " + frame_series::percent(v);
        const double margin = f.share(16.5, 8.5, 19, 47.5, gold) + f.share(53, 8.5, 55.5, 47.5, gold);
        if (margin > 0.1)
            return "the chosen icon's gold reaches its cell's clear edge over " + frame_series::percent(margin / 2);
        const double beside = f.share(57, 4, 340, 52, [&](const uint8_t* p) {
            return gold(p) || (p[2] >= 120 && p[2] >= p[0] + 50);
        });
        if (beside * 283 * 48 > 2) return "an icon's colour beside the entry's over " + frame_series::percent(beside);
        return "";
    };
    const auto new_game = [](const Small& f, int chosen) { return new_game_menu(f, 2, chosen); };
    expect_chosen(frames, {{"the extras menu", extras, 2460, 2495, 0},
                           {"the extras menu after a right", extras, 2510, 2545, 0},
                           {"the new-game menu", new_game, 4070, 4145, 0},
                           {"the new-game menu", new_game, 4160, 4245, 1},
                           {"the new-game menu", new_game, 4260, 4390, 0}});
}

// The script's skip, auto and notice indicators (the fixture's tiles of UI texture 1 from (0,
// 600), tools/fixture_data/engb_content.h, drawn again here) as they stand at the pulse's
// brightest: white at alpha 128 of 255, over the story's lower right corner, where the hills' green
// (40, 110, 50) lies. Each tile's word reads against its inside by a contrast ratio of 4.5 or more
// (relative luminance of the sRGB colours the blend gives).
TEST(engb_shot, the_indicators_words_read_on_their_tiles_at_the_pulse_s_brightest) {
    fixture_draw::Canvas c(1024, 768);
    fixture_content::engb::indicators(c, QUIL_FIXTURE_BOLD_FONT);
    const auto over_hills = [](const fixture_draw::Rgba& t, int k) {
        const double texel = k == 0 ? t.r : k == 1 ? t.g : t.b, hills = k == 0 ? 40 : k == 1 ? 110 : 50;
        const double a = 128.0 / 255 * t.a / 255;
        return a * texel + (1 - a) * hills;
    };
    const auto luminance = [&](const fixture_draw::Rgba& t) {
        double l = 0;
        for (int k = 0; k < 3; k++) {
            const double v = over_hills(t, k) / 255;
            const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            l += (k == 0 ? 0.2126 : k == 1 ? 0.7152 : 0.0722) * linear;
        }
        return l;
    };
    int tiles = 0;
    for (const auto& w : c.words) {
        if (w.text != "SKIP" && w.text != "AUTO" && w.text != "NEW") continue;
        tiles++;
        // The word's ink: its brightest texels; its tile: the inside 10 texels in from the tile's
        // corner, clear of the word.
        double ink = 0;
        for (int y = w.t; y < w.b; y++)
            for (int x = w.l; x < w.r; x++) ink = std::max(ink, luminance(c.at(x, y)));
        const double ground = luminance(c.at(w.l / 100 * 100 + 10, 610));
        const double ratio = (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05);
        EXPECT_GE(ratio, 4.5) << w.text;
    }
    EXPECT_EQ(tiles, 3);
}

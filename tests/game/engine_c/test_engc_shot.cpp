// Engine C's play scene on the screen: a run of quil on the build's fixture game data with the
// Vulkan back end and the validation layer, whose input script, in game ticks, picks the third
// game on the start-up menu, skips the title's logo and reveal with B (which does nothing on its
// main menu), takes the main menu's first item and the start menu's new game, and then stops, so
// that the story's first message stands waiting for the player when the script's end takes the
// shot. The story
// shows its text window and its messages whole; its first message is one line of white glyphs,
// the only white on the screen: the title's menus are gone and the wait has not been passed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/common/story_shot.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/frame_series.h"

namespace {

using namespace story_shot;

// Pure white pixels in rows [y0, y1).
int white_in_rows(const std::vector<uint8_t>& px, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < 1920; x++) {
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            n += p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    return n;
}

// Well after the first message has been written out (by tick 1025 here).
constexpr int kEnd = 1150;

// Any button on the start-up menu's title, up to the third game and confirm; B every 15 ticks
// over the title's logo and reveal, to its main menu.
std::string to_the_title_menu() {
    std::string s = "90 A 60\n240 UP 8\n300 A 8\n";
    for (int t = 660; t <= 900; t += 15) s += std::to_string(t) + " B\n";
    return s;
}

// Then A twice: the main menu's first item, the new game.
std::string presses() { return to_the_title_menu() + "960 A\n990 A\n" + std::to_string(kEnd) + " END\n"; }

}  // namespace

TEST(engc_shot, the_story_s_first_message_stands_in_the_play_scene) {
    const TempDir t;
    const std::string shot = t.at("engc.png");
    const ProgramRun r = app_run::shot_run(t, presses(), shot);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("tick 990: A"), std::string::npos) << r.out;
    expect_the_script_s_end(r, kEnd);
    EXPECT_NE(r.out.find("engc: scenario 1 loaded"), std::string::npos) << "the new game's story" << r.out;
    expect_a_whole_shot(r, shot);

    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    // The first line's glyphs lie in one band of rows; nothing white above or below it.
    int first = -1, last = -1;
    for (int y = 0; y < 1080; y++)
        if (white_in_rows(px, y, y + 1) > 0) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "no text on the screen";
    EXPECT_LT(last - first, 100) << "one line of text, rows " << first << " to " << last;
    // The strokes' full-coverage cores (605 pixels seen; glyph_shot.engc reads the letters).
    EXPECT_GT(white_in_rows(px, first, last + 1), 300) << "the 28 characters of the first message";
}

// The title's gallery (the main menu's third item, two rights and A) over the title's effect: the
// name band's effect plays on at layout depth 6500, behind the gallery's picture at 4790, so the
// picture stands whole. The fixture's picture (tools/fixture_data/engc_title_build.h) is a
// vertical gradient from (40, 80, 140) at its top row to (140, 60, 40) at its 1600th, with white
// bands 8 rows high every 200 from row 100 and "gallery" in its middle between two of them, drawn
// 1596 pixels high from the top at the first scroll step. Every pixel left of the scroll bar and
// away from the bands, the word and the row of keys at the bottom left shows its row's colour; the band (1024 x 176 pixels from
// (448, 242)) drew over it before.
TEST(engc_shot, the_title_s_gallery_shows_its_picture_whole_over_the_title_s_effect) {
    constexpr int kGalleryEnd = 1101;
    std::string s = to_the_title_menu();
    s += "960 RIGHT\n975 RIGHT\n990 A\n" + std::to_string(kGalleryEnd) + " END\n";
    const TempDir t;
    const std::string shot = t.at("gallery.png");
    const ProgramRun r = app_run::shot_run(t, s, shot);
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, kGalleryEnd);
    expect_a_whole_shot(r, shot);
    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());
    int checked = 0, alike = 0, in_band = 0, band_alike = 0;
    for (int y = 0; y < 1080; y++) {
        const double row = y * 1600.0 / 1596.0;
        const double in_step = std::fmod(row + 100.0, 200.0);
        if (in_step < 16 || in_step > 184) continue;
        const double f = row / 1599.0;
        const Rgb want = {40 + 100 * f, 80 - 20 * f, 140 - 100 * f};
        for (int x = 0; x < 1800; x++) {
            if (row > 680 && row < 920 && x > 560 && x < 1360) continue;   // the word
            if (y >= 960 && x < 700) continue;                              // the row of its keys
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            const bool same =
                std::abs(p[0] - want.r) <= 10 && std::abs(p[1] - want.g) <= 10 && std::abs(p[2] - want.b) <= 10;
            checked++;
            alike += same;
            if (x >= 448 && x < 1472 && y >= 242 && y < 418) in_band++, band_alike += same;
        }
    }
    EXPECT_GE(alike, checked * 99 / 100) << "the gallery's picture: " << alike << " of " << checked << " pixels";
    EXPECT_GE(band_alike, in_band * 99 / 100) << "where the title's band is: " << band_alike << " of " << in_band;
}

namespace {

// A list on the screen: per row, the rectangle of layout units where its cursor shows when the row
// is chosen (a tile's face, or the place left of an item's label), and the pixels that are the
// cursor's. The chosen row shows the cursor over at least `on` of its rectangle, every other row
// over at most `off`.
struct ListRows {
    const char* name;
    int rows;
    double x0, y0, w, h, step_x, step_y;
    bool (*cursor)(const uint8_t*);
    double on, off;
};

// The gold face of a highlighted title tile (the normal tiles are a dark blue).
bool gold(const uint8_t* p) { return p[0] >= 200 && p[1] >= 160 && p[2] <= 120; }

std::string list_fault(const frame_series::Frame& f, const ListRows& l, int chosen) {
    std::string out;
    for (int r = 0; r < l.rows; r++) {
        const double x = l.x0 + r * l.step_x, y = l.y0 + r * l.step_y;
        const double v = f.share(x, y, x + l.w, y + l.h, l.cursor);
        if (r == chosen && v < l.on)
            out += std::string(l.name) + ": the cursor covers " + frame_series::percent(v) + " of its row " +
                   std::to_string(r) + "; ";
        if (r != chosen && v > l.off)
            out += std::string(l.name) + ": row " + std::to_string(r) + " (not chosen) has " +
                   frame_series::percent(v) + " of the cursor; ";
    }
    return out;
}

// A list with its row `chosen` on some frame from tick `from` to tick `to`.
struct Chosen {
    const ListRows* list;
    int chosen, from, to;
};

template <size_t N>
void expect_cursors(const std::vector<frame_series::Frame>& frames, const Chosen (&screens)[N]) {
    for (const Chosen& k : screens) {
        std::string why;
        EXPECT_TRUE(frame_series::any_frame(
            frame_series::between(frames, k.from, k.to),
            [&k](const frame_series::Frame& f) { return list_fault(f, *k.list, k.chosen); }, &why))
            << k.list->name << ", row " << k.chosen << " chosen:\n"
            << why;
    }
}

// The title's two-item menus: tiles at x 96 and 288, y 175, the chosen one gold.
constexpr ListRows kTwoItems{"the title's two-item menu", 2, 104, 182, 80, 66, 192, 0, gold, 0.5, 0.05};

// The save and load scene's slot list: rows at x 158 from y 12, 36 apart, the pointer's cell (28 x
// 32 units from y 8) ending at x 155, where the slot frame's left line begins; its wedge (10 units
// long and 12 high, on the cell's rows 9 to 21 of 31) from x 141, its middle at y 23.3. The wedge's
// thick end: 4 units from its base, 3 either side of its middle.
const ListRows kSlotRows{"the slot list", 4, 141, 20.3, 4, 6, 0, 36, frame_series::light, 0.5, 0.1};

// A popup's two choices about its centre (x 240, y): "Yes" (row 0) ends 8 units left of the centre
// and "No" (row 1) starts 8 right of it, both on the line from y + 12. In Engine C's font (one-byte
// advances Y 8, e 7, s 6, N 7, o 7 units at 100 %, and the half blank of 5 after a text's last
// one-byte glyph) "Yes" is 26 units wide, from x 206, and "No" 19, from 248. The chosen label's
// bracket ends stand 16 units wide on its left and its right, round the label's width less 2 (its
// letters are drawn 2 units right of it, and its width ends half a blank past its last letter), 24
// high from y + 11, each with an upright stroke 3 units wide over its rows 1.5 to 21, 8 units into
// a left end and 5 into a right one (each end's ink in the half next to its label): the outer
// uprights at x 198 (Yes's left end) and 270 (No's right end), the inner ones at 235 (Yes's right
// end) and 240 (No's left end), each apart from the other choice's.
// A popup about another centre x stands as far right of these.
ListRows popup_outer(double y, double x = 240) {
    return {"the popup's outer bracket ends", 2, x - 42, y + 15, 3, 14, 72, 0, frame_series::light, 0.5, 0.15};
}
ListRows popup_inner(double y, double x = 240) {
    return {"the popup's inner bracket ends", 2, x - 5, y + 15, 3, 14, 5, 0, frame_series::light, 0.5, 0.15};
}

// A popup's or notice's window: the inside of its frame in layout units (the frame's rim stands in
// the 3 units outside it). The window's fill is a gradient from top to bottom, one colour along each
// row, and hides what lies under it: along a row of the inside every pixel is either the row's fill
// (within 12 of the row's commonest colour on each channel) or the window's own ink (its texts, key
// icons and bracket ends: a pixel 60 or more off the fill, or a pixel within 2 of one, an edge of
// it). A faint pixel away from the window's own ink is something under the window showing through.
struct Window {
    const char* name;
    int x0, y0, x1, y1;
};

std::string fill_fault(const frame_series::Frame& f, const Window& w) {
    double rim = 0;
    for (double y = w.y0 - 3; y < w.y0; y += 1)
        rim = std::max(rim, f.share(w.x0 + 4, y, w.x1 - 4, y + 1, frame_series::light));
    if (rim < 0.9) return std::string(w.name) + ": no frame along its top (" + frame_series::percent(rim) + ")";
    const int x0 = w.x0 + 2, y0 = w.y0 + 2, cols = w.x1 - 2 - x0, rows = w.y1 - 2 - y0;
    std::vector<int> off((size_t)cols * rows);
    for (int r = 0; r < rows; r++) {
        std::map<uint32_t, int> seen;
        for (int c = 0; c < cols; c++) {
            const uint8_t* p = f.at(x0 + c, y0 + r);
            seen[(uint32_t)p[0] << 16 | p[1] << 8 | p[2]]++;
        }
        const auto commoner = [](const auto& a, const auto& b) { return a.second < b.second; };
        const uint32_t fill = std::max_element(seen.begin(), seen.end(), commoner)->first;
        const int fr = (int)(fill >> 16), fg = (int)(fill >> 8 & 255), fb = (int)(fill & 255);
        for (int c = 0; c < cols; c++) {
            const uint8_t* p = f.at(x0 + c, y0 + r);
            off[(size_t)r * cols + c] = std::max({std::abs(p[0] - fr), std::abs(p[1] - fg), std::abs(p[2] - fb)});
        }
    }
    int through = 0, first_x = 0, first_y = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            const int d = off[(size_t)r * cols + c];
            if (d <= 12 || d >= 60) continue;
            bool ink = false;
            for (int dr = -2; dr <= 2 && !ink; dr++)
                for (int dc = -2; dc <= 2 && !ink; dc++) {
                    const int rr = r + dr, cc = c + dc;
                    ink = rr >= 0 && rr < rows && cc >= 0 && cc < cols && off[(size_t)rr * cols + cc] >= 60;
                }
            if (ink) continue;
            if (!through++) first_x = x0 + c, first_y = y0 + r;
        }
    if (through <= 4) return "";
    return std::string(w.name) + ": " + std::to_string(through) +
           " pixels of what lies under it show through its fill, the first at (" + std::to_string(first_x) + ", " +
           std::to_string(first_y) + ")";
}

// The window on some frame from tick `from` to tick `to` hides what lies under it.
void expect_fills(const std::vector<frame_series::Frame>& frames, const Window& w, int from, int to) {
    std::string why;
    EXPECT_TRUE(frame_series::any_frame(
        frame_series::between(frames, from, to), [&w](const frame_series::Frame& f) { return fill_fault(f, w); }, &why))
        << why;
}

// The slot list's saved notice, laid out by its widest line plus 32 (101 units), centred on x 240,
// from y 96 and 60 high, over the rows' frames. The popups about (240, y), their inside from y - 35, 70 high
// (and the band of their row of keys, 27 high: 4 clear, discs of 24 at 80 %, 4 clear, over it in the
// tour's question, whose keys stand over its text; under it in the others), as wide as their widest text
// (at least the full-width "MMMMMMMM", 192 units): To the title's "Unsaved progress is lost." (168,
// about the menu's middle, x 245, instead), the
// name entry's "Is this name right?" (128), the load's "Load this?" (its least width) and the tour's
// "TAKE THE LANTERN?" (135).
constexpr Window kSavedNotice{"the saved notice", 190, 96, 291, 156},
    kToTheTitle{"the To the title question", 161, 101, 329, 171},
    kNameQuestion{"the name entry's question", 176, 101, 304, 171},
    kLoadQuestion{"the load question", 180, 86, 300, 156}, kTourQuestion{"the tour's question", 173, 74, 308, 171};

// The rows of layout units in [y0, y1) where the rectangle's columns [x0, x1) hold ink (a pixel
// whose every channel is 160 or more): {first, last + 1}, or {0, 0} when none does.
struct InkRows {
    double top = 0, bottom = 0;
    double middle() const { return (top + bottom) / 2; }
};
InkRows ink_rows(const frame_series::Frame& f, int x0, int x1, int y0, int y1) {
    InkRows r;
    bool any = false;
    for (int py = (int)std::ceil(y0 * 270.0 / 272.0); py < y1 * 270.0 / 272.0; py++)
        for (int x = x0; x < x1; x++) {
            const uint8_t* p = &f.px[((size_t)py * 480 + x) * 4];
            if (std::min({p[0], p[1], p[2]}) < 160) continue;
            if (!any) r.top = py * 272.0 / 270.0, any = true;
            r.bottom = (py + 1) * 272.0 / 270.0;
            break;
        }
    return r;
}

// A figure on its line: the ink of the figure's rectangle has its middle within 1.5 units of the
// middle of the ink of its line's words.
struct OnLine {
    const char* what;
    int words[2], figure[2], y0, y1;   // the columns of each, and the rows both lie in
};
std::string line_fault(const frame_series::Frame& f, const OnLine& l) {
    const InkRows w = ink_rows(f, l.words[0], l.words[1], l.y0, l.y1);
    const InkRows g = ink_rows(f, l.figure[0], l.figure[1], l.y0, l.y1);
    if (w.bottom == 0 || g.bottom == 0) return std::string(l.what) + ": no ink; ";
    if (std::abs(g.middle() - w.middle()) <= 1.5) return "";
    char b[200];
    snprintf(b, sizeof b, "%s: the figure's ink %.1f to %.1f, its line's %.1f to %.1f; ", l.what, g.top, g.bottom, w.top,
             w.bottom);
    return b;
}

// The wait mark at a message's end: a mark of a letter's size beside the line's last letter. In
// the rows [y0, y1), with ink where every channel is 120 or more (the mark's pulse at its brighter
// half): the last letter ends at the last column with ink before `after`, the mark is the ink from
// `after` to x1. The letters' ink in the columns [letters) gives the line's rows: the mark's ink
// lies within 2 units of them above and below, is no more than 1.5 times their height, and
// starts 1 to 8 units past the last letter.
struct WaitMark {
    const char* what;
    int letters[2], after, x1, y0, y1;
};
std::string mark_fault(const frame_series::Frame& f, const WaitMark& m) {
    auto inked = [&](int x) {
        for (int py = (int)std::ceil(m.y0 * 270.0 / 272.0); py < m.y1 * 270.0 / 272.0; py++) {
            const uint8_t* p = &f.px[((size_t)py * 480 + x) * 4];
            if (std::min({p[0], p[1], p[2]}) >= 120) return true;
        }
        return false;
    };
    int letter = -1, from = -1, to = -1;   // the last letter's end; the mark's columns [from, to)
    for (int x = m.letters[0]; x < m.after; x++)
        if (inked(x)) letter = x + 1;
    for (int x = m.after; x < m.x1; x++)
        if (inked(x)) to = x + 1, from = from < 0 ? x : from;
    const InkRows line = ink_rows(f, m.letters[0], m.letters[1], m.y0, m.y1);
    if (from < 0 || letter < 0 || line.bottom == 0) return std::string(m.what) + ": no mark beside letters; ";
    const InkRows mark = ink_rows(f, from, to, m.y0, m.y1);
    const double h = line.bottom - line.top;
    if (mark.top >= line.top - 2 && mark.bottom <= line.bottom + 2 && mark.bottom - mark.top <= 1.5 * h &&
        from - letter >= 1 && from - letter <= 8)
        return "";
    char b[240];
    snprintf(b, sizeof b,
             "%s: the mark's ink x %d to %d, y %.1f to %.1f; the last letter ends at x %d, the letters' rows %.1f "
             "to %.1f; ",
             m.what, from, to, mark.top, mark.bottom, letter, line.top, line.bottom);
    return b;
}

template <size_t N>
void expect_marks(const std::vector<frame_series::Frame>& frames, const WaitMark (&marks)[N], int from, int to) {
    std::string why;
    EXPECT_TRUE(frame_series::any_frame(
        frame_series::between(frames, from, to),
        [&marks](const frame_series::Frame& f) {
            std::string out;
            for (const WaitMark& m : marks) out += mark_fault(f, m);
            return out;
        },
        &why))
        << why;
}

// The save list's figures: the slot row's number (at its right end, from x 440) on its title's
// line (from x 163, the row's inside 12 to 33); the side panel's counters (digits from x 60, the
// percent sign from x 89) on their labels' lines ("A" and "B" at x 14, lines from y 60 and 98, 24
// high). The Note box (inside 206 to 252) holds the slot's line under its label "Note" (at x 12):
// the line stands in the middle of the box below the label's ink, within 2 units.
constexpr OnLine kSlotNumber{"the slot row's number", {163, 300}, {440, 456}, 13, 33},
    kCountA{"the A counter", {14, 30}, {60, 88}, 61, 84}, kPercentA{"the A percent sign", {14, 30}, {89, 118}, 61, 84},
    kCountB{"the B counter", {14, 30}, {60, 88}, 99, 122}, kPercentB{"the B percent sign", {14, 30}, {89, 118}, 99, 122};

std::string note_fault(const frame_series::Frame& f) {
    const InkRows label = ink_rows(f, 12, 40, 207, 226);
    const InkRows line = ink_rows(f, 12, 300, (int)std::ceil(label.bottom) + 1, 251);
    if (label.bottom == 0 || line.bottom == 0) return "the Note box: no ink";
    const double room = (label.bottom + 252) / 2;
    if (std::abs(line.middle() - room) <= 2) return "";
    char b[200];
    snprintf(b, sizeof b, "the Note box: its line's ink %.1f to %.1f, the room below its label %.1f to 252",
             line.top, line.bottom, label.bottom);
    return b;
}

template <size_t N>
void expect_on_lines(const std::vector<frame_series::Frame>& frames, const OnLine (&lines)[N], int from, int to) {
    std::string why;
    EXPECT_TRUE(frame_series::any_frame(
        frame_series::between(frames, from, to),
        [&lines](const frame_series::Frame& f) {
            std::string out;
            for (const OnLine& l : lines) out += line_fault(f, l);
            return out;
        },
        &why))
        << why;
}

// The name entry's name row: position i's cell is the slot mark's box, 28 units wide from x 28i + 31
// (y 26 to 54), its middle at 28i + 45. Each position's ink (a letter, or the mark of an empty
// position) inside the box's frame, from its columns' first to its last, has its middle within 4
// units of the cell's.
std::string name_row_fault(const frame_series::Frame& f, int positions) {
    std::string out;
    for (int i = 0; i < positions; i++) {
        int first = -1, last = -1;
        for (int x = 28 * i + 33; x < 28 * i + 57; x++)
            for (int y = 29; y < 51; y++)
                if (frame_series::luminance(f.at(x, y)) >= 96) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        const double middle = (first + last + 1) / 2.0, cell = 28 * i + 45;
        if (first < 0)
            out += "position " + std::to_string(i) + " shows nothing; ";
        else if (std::abs(middle - cell) > 4)
            out += "position " + std::to_string(i) + "'s ink stands from x " + std::to_string(first) + " to " +
                   std::to_string(last) + ", its middle " + std::to_string(middle - cell) + " units from its cell's; ";
    }
    return out;
}

// The name entry's letter grids: a page's letters (rows r at y 60 + 20r; columns at x 16 + 40c, 36
// more from the sixth, or 16 + 44c on the digits' page) stand on one place of their cells, the
// middle of the cell the cursor rings: each letter's ink, from its columns' first to its last, has
// its middle within a unit of the same place in its cell as the others' (their median), and that
// within 1.5 units of the middle of the cursor's brackets in theirs (their ink's span on the rows
// above the letters, from 2 units above the cell's y, the panel's line at 56 left out). The
// cursor's cell is left out.
struct LetterGrid {
    const char* name;
    int count;     // the page's letters, ten a row
    bool digits;   // 44 units a column
    int cursor_r, cursor_c;
    std::vector<int> empty = {};   // cells (10 r + c) that hold no letter: they open nothing
};
int cell_x(const LetterGrid& g, int c) { return g.digits ? 16 + 44 * c : 16 + 40 * c + (c >= 5 ? 36 : 0); }
bool ink_middle(const frame_series::Frame& f, const LetterGrid& g, int r, int c, double* m) {
    const int x0 = cell_x(g, c), y0 = 61 + 20 * r;
    int first = -1, last = -1;
    for (int x = x0 - 3; x < x0 + 22; x++)
        for (int y = y0; y < y0 + 16; y++)
            if (frame_series::luminance(f.at(x, y)) >= 96) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    *m = (first + last + 1) / 2.0 - x0;
    return first >= 0;
}
bool ring_middle(const frame_series::Frame& f, const LetterGrid& g, double* m) {
    const int x0 = cell_x(g, g.cursor_c), y0 = 58 + 20 * g.cursor_r;
    int first = -1, last = -1;
    for (int x = x0 - 10; x < x0 + 26; x++)
        for (int y = std::max(y0, 57); y < y0 + 3; y++)
            if (frame_series::luminance(f.at(x, y)) >= 96) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    *m = (first + last + 1) / 2.0 - x0;
    return first >= 0;
}
std::string grid_fault(const frame_series::Frame& f, const LetterGrid& g) {
    double ring = 0;
    if (!ring_middle(f, g, &ring)) return "no cursor on cell " + std::to_string(g.cursor_r) + "," + std::to_string(g.cursor_c);
    std::string out;
    std::vector<std::pair<std::string, double>> middles;
    for (int k = 0; k < g.count; k++) {
        const int r = k / 10, c = k % 10;
        double m = 0;
        if (r == g.cursor_r && c == g.cursor_c) continue;
        const std::string cell = std::string(g.name) + " cell " + std::to_string(r) + "," + std::to_string(c);
        if (std::find(g.empty.begin(), g.empty.end(), k) != g.empty.end()) {
            if (ink_middle(f, g, r, c, &m)) out += cell + " shows a letter but opens nothing; ";
            continue;
        }
        if (!ink_middle(f, g, r, c, &m)) out += cell + " shows nothing; ";
        else middles.push_back({cell, m});
    }
    // The letters' common middle in their cells, the median of theirs.
    std::vector<double> sorted;
    for (const auto& [cell, m] : middles) sorted.push_back(m);
    std::sort(sorted.begin(), sorted.end());
    const double common = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    if (std::abs(common - ring) > 1.5)
        out += "the letters' middle stands " + std::to_string(common - ring) + " units from the ring's; ";
    for (const auto& [cell, m] : middles)
        if (std::abs(m - common) > 1.0) out += cell + "'s ink has its middle " + std::to_string(m - common) + " units from the others'; ";
    return out;
}

}  // namespace

// The title's main menu's five tiles side by side from x 0, 96 units each: where a tile's frame is
// seen on the rows across their upper part, the gaps between the screen's sides and the frames,
// and between neighbours' frames.
std::string tile_frames_fault(const frame_series::Frame& f) {
    const auto edge = [](const uint8_t* p) {
        const auto near = [p](int r, int g, int b) {
            return std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24;
        };
        return near(120, 130, 170) || near(255, 240, 180);
    };
    int first[5], last[5];
    for (int i = 0; i < 5; i++) {
        first[i] = last[i] = -1;
        for (int x = 96 * i; x < 96 * i + 96; x++)
            if (f.share(x, 177, x + 1, 181, edge) >= 0.6) {
                if (first[i] < 0) first[i] = x;
                last[i] = x;
            }
        if (first[i] < 0) return "tile " + std::to_string(i) + " shows no frame on its upper rows";
    }
    std::string out;
    if (first[0] < 3) out += "tile 0's frame stands " + std::to_string(first[0]) + " units from the screen's left side; ";
    if (479 - last[4] < 3) out += "tile 4's frame stands " + std::to_string(479 - last[4]) + " units from the screen's right side; ";
    for (int i = 0; i < 4; i++)
        if (first[i + 1] - last[i] - 1 < 6)
            out += "tiles " + std::to_string(i) + " and " + std::to_string(i + 1) + ": their frames " +
                   std::to_string(first[i + 1] - last[i] - 1) + " units apart; ";
    return out;
}

// Engine C's list screens with a cursor, in one story run with a series of frames: the title's main menu (its five
// tiles from (0, 161), 96 x 80 units; the chosen one is drawn from the sheet's gold column), on its first item and
// after Right on its second; the start menu (tiles at x 96 and 288, y 175), on its new game (its second item stays
// shut on a new profile); the in-game menu (labels at x 165 from y 32, 20 units apart; the pointer's cell, 14 units
// wide and 16 high from y 34 on its row's 20, ends at the label's x, its wedge 5 units long from x 158 and 6 high
// about y 41.7), on Save and after Down on Load; its Settings (labels at x 44 from y 60, 36 apart, the pointer's
// cell, 28 x 32 units from y 58, ending at x 40, its wedge from x 26 about y 73.4), on Music and after Down on
// Effects; its Collection (the finds' cells 7 units apart down from (48, 21),
// none found yet), whose pointer ends 1 unit left of the chosen cell (moved 7 units left in its even column) on its
// bottom row, its wedge (8 units long, 4 high) left of the cell on the cell's rows, on the first and after Down
// on the second; and the save list on Y (rows at x 158 from
// y 12, 36 apart, the wedge's cell ending at x 155), on its one row before the save and, once a slot is written, on the row
// Down takes it to. On each the chosen row shows the cursor plainly, and no other row does. The slot's save notice,
// between the save and its A, hides what lies under it. On the main menu the last tile, Exit, shows its top
// edge (the sheet's normal edge, (120, 130, 170), 3 units deep from 5 units below the tile's top at y 161) along its
// whole length under the corner picture, which stands over it from y 153. Each tile's frame (its edge, the sheet's
// normal or gold one, (255, 240, 180)) stands 3 units (12 pixels of a 1920 wide screen) or more clear of the
// screen's sides and 6 units (24 pixels) or more clear of its neighbour's frame, on the rows across the tiles'
// upper part (y 177 to 181, above their words).
TEST(engc_shot, each_list_s_cursor_stands_on_its_own_row_and_moves_with_the_pad) {
    std::string s = to_the_title_menu();
    s += "1000 RIGHT\n1100 LEFT\n1130 A\n1360 A\n1550 X\n1570 X\n1590 X\n1750 DOWN\n1830 DOWN\n1842 DOWN\n1870 A\n"
         "2070 DOWN\n2150 B\n2300 DOWN\n2330 A\n2550 DOWN\n2660 B\n2800 B\n2900 Y\n3030 A\n3090 RIGHT\n3120 A\n"
         "3210 A\n3300 DOWN\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(s, 3400, "900-3400:30");
    const ListRows main_menu{"the title's main menu", 5, 8, 168, 80, 66, 96, 0, gold, 0.5, 0.05};
    const ListRows menu{"the in-game menu", 9, 158, 40.2, 2, 3, 0, 20, frame_series::light, 0.3, 0.15};
    const ListRows settings{"the settings", 5, 26, 70.3, 4, 6, 0, 36, frame_series::light, 0.3, 0.15};
    const ListRows finds{"the collection", 4, 35, 24, 5, 3, 0, 7, frame_series::light, 0.3, 0.05};
    const Chosen screens[] = {{&main_menu, 0, 900, 990},  {&main_menu, 1, 1020, 1090}, {&kTwoItems, 0, 1170, 1330},
                   {&menu, 0, 1680, 1740},     {&menu, 1, 1770, 1820},      {&settings, 0, 1950, 2060},
                   {&settings, 1, 2090, 2140}, {&finds, 0, 2420, 2540},     {&finds, 1, 2570, 2650},
                   {&kSlotRows, 0, 2960, 3020}, {&kSlotRows, 0, 3230, 3290}, {&kSlotRows, 1, 3320, 3400}};
    expect_cursors(frames, screens);
    expect_fills(frames, kSavedNotice, 3150, 3200);
    // The figures on their lines: the placeholders' percent signs before the save, the slot's
    // number and counters after it, and its Note.
    const OnLine before[] = {kPercentA, kPercentB}, after[] = {kSlotNumber, kCountA, kPercentA, kCountB, kPercentB};
    expect_on_lines(frames, before, 2960, 3020);
    expect_on_lines(frames, after, 3230, 3290);
    // The collection's percentage, its digits right-aligned at x 450, the sign from there.
    const OnLine percentage[] = {{"the collection's percent sign", {411, 448}, {450, 478}, 244, 272}};
    expect_on_lines(frames, percentage, 2420, 2650);
    // The story's first message, "THE STORY OF THE THIRD GAME.", waiting for A before the menu.
    const WaitMark first[] = {{"the first message's wait mark", {30, 110}, 254, 330, 95, 135}};
    expect_marks(frames, first, 1380, 1540);
    std::string note;
    EXPECT_TRUE(frame_series::any_frame(frame_series::between(frames, 3230, 3290), note_fault, &note)) << note;
    std::string why;
    EXPECT_TRUE(frame_series::any_frame(
        frame_series::between(frames, 900, 990),
        [](const frame_series::Frame& f) -> std::string {
            const double edge = f.share(390, 167, 470, 169, [](const uint8_t* p) {
                return std::abs(p[0] - 120) <= 12 && std::abs(p[1] - 130) <= 12 && std::abs(p[2] - 170) <= 12;
            });
            if (edge >= 0.95) return "";
            return "the Exit tile's top edge shows over " + frame_series::percent(edge) + " of its length";
        },
        &why))
        << why;
    EXPECT_TRUE(frame_series::any_frame(frame_series::between(frames, 900, 990), tile_frames_fault, &why)) << why;
}

// The side menu (X on the title's main menu) on its board game and after Right on its music room,
// whose A opens the music room: its seven rows of tracks from y 62, 22 units apart, the cursor a
// bar of blue under the chosen row from x 26 (bluer than every other row's ground, also on
// a row whose track is still shut and drawn under a dark veil); on its first track and after each
// of two Downs on the next.
TEST(engc_shot, the_side_menu_s_and_the_music_room_s_cursors_stand_on_their_rows) {
    std::string s = to_the_title_menu();
    s += "1000 X\n1100 RIGHT\n1200 A\n1500 DOWN\n1600 DOWN\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(s, 1680, "990-1680:30");
    const ListRows music{"the music room", 7, 30, 65, 20, 17, 0, 22,
                         [](const uint8_t* p) { return p[1] - p[0] >= 20 && p[2] - p[0] >= 50; }, 0.5, 0.05};
    const Chosen screens[] = {{&kTwoItems, 0, 1010, 1090}, {&kTwoItems, 1, 1110, 1190}, {&music, 0, 1260, 1500},
                              {&music, 1, 1520, 1600},     {&music, 2, 1620, 1680}};
    expect_cursors(frames, screens);
    // The room's two counts, open tracks of all (the "/" from x 418, the total's digits from 436,
    // at the top) and page of pages (the "/" from 148, the last page's digit from 166): each
    // slash on its numbers' line.
    const OnLine counts[] = {{"the open tracks' slash", {436, 462}, {418, 434}, 8, 40},
                             {"the pages' slash", {166, 184}, {148, 164}, 208, 240}};
    expect_on_lines(frames, counts, 1260, 1680);
}

// The tour (engc_tour.txt up to its question, then its answer and the lantern road's last message 50
// ticks later, so that the question stands a while; its end hands the game back to the scenario
// select): the title's effect, which the tour moves and half fades, shows its band whole on the
// screen (the band's picture, 1024 x 176 texels drawn texel for pixel, 256 x 44 units, between two
// gold lines): along one row its gold line runs 250 units or more, clear of both edges of the screen.
// The question's popup, as wide as "TAKE THE LANTERN?" (135 units) about x 240, hides what lies
// under it. Then Plus opens the lantern road's start options, two labels at x 130 from y 217,
// 20 units apart, the pointer's cell (14 units wide, 16 high from y 219, on its row's 20) ending at the
// labels' x, its wedge 5 units long from x 123 and 6 high about y 226.6; on the first and after Down
// on the second.
TEST(engc_shot, the_tour_s_band_and_question_and_the_start_options_cursor) {
    const std::string s =
        frame_series::story_presses("engc_tour.txt", 2850) + "2900 A 6\n3110 A 6\n3250 PLUS\n3360 DOWN\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(s, 3470, "2620-3470:30");
    std::string why;
    EXPECT_TRUE(frame_series::any_frame(
        frame_series::between(frames, 2620, 2790),
        [](const frame_series::Frame& f) -> std::string {
            int best = 0, from = 0;
            for (int y = 0; y < 272; y++)
                for (int x = 0, run = 0; x < 480; x++) {
                    const uint8_t* p = f.at(x, y);
                    run = p[0] > p[1] && p[1] > p[2] && p[0] - p[2] >= 60 ? run + 1 : 0;
                    if (run > best) best = run, from = x - run + 1;
                }
            if (best < 250 || from < 1 || from + best > 479)
                return "the band's longest gold run is " + std::to_string(best) + " units from x " +
                       std::to_string(from);
            return "";
        },
        &why))
        << why;
    expect_fills(frames, kTourQuestion, 2830, 2895);
    // "YOU CARRY A [Lantern].", under "THE ROAD", waiting before the question.
    const WaitMark lantern[] = {{"the lantern line's wait mark", {30, 125}, 211, 330, 95, 135}};
    expect_marks(frames, lantern, 2700, 2820);
    const ListRows options{"the start options", 2, 123, 225.1, 2, 3, 0, 20, frame_series::light, 0.3, 0.15};
    const Chosen screens[] = {{&options, 0, 3270, 3350}, {&options, 1, 3380, 3470}};
    expect_cursors(frames, screens);
}

// The menu's script (engc_menu.txt): the in-game menu's To the title asks its question in the popup
// about (245, 136), the middle of the menu it stands over, which opens on No; Right takes it to Yes, Left back to No, and the
// script's B answers no. Its Names opens the name entry: the first page's letter grid (cells at
// x 16 + 40 per column, 36 more from the sixth, y 60 + 20 per row, the reference letter "W" 11
// units wide) brackets the chosen cell with ends 16 units wide from 2 above it, 22 high, 4 units in
// from the cell's left edge and 2 from its right: the right one from 7 units right of the cell (its
// upright 12 to 15 units right of the cell's x), the left one's clear of the panel's line left of
// the first column; on the
// first cell, after Right on the second and after each of two Downs on the cell below. R turns the
// pages: their tabs at x 236 + 48 per page, y 29, 40 x 20 units, the chosen one bracketed (its left
// end's upright 8 to 5 units left of the tab). Minus asks whether to keep the name, in the popup
// about (240, 136), which opens on No; Right takes it to Yes and Left back to No. Both questions hide what lies
// under them: the menu's items and the name entry's page.
TEST(engc_shot, the_menu_s_and_the_name_entry_s_questions_its_letter_grid_and_tabs_show_their_cursor_on_the_chosen_item) {
    const std::string to_the_question = frame_series::story_presses("engc_menu.txt", 2300),
                      to_the_entry = frame_series::story_presses("engc_menu.txt", 2700);
    const std::string s = to_the_question + "2310 RIGHT\n2360 LEFT\n" + to_the_entry.substr(to_the_question.size()) +
                          "2720 RIGHT\n2780 DOWN\n2840 DOWN\n2900 R\n2960 R\n3020 R\n3080 MINUS\n3200 RIGHT\n3260 LEFT\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(s, 3320, "2240-3320:20");
    const ListRows top_row{"the letter grid's top row", 5, 28, 62, 3, 13, 40, 0, frame_series::light, 0.5, 0.15};
    const ListRows column{"the letter grid's second column", 9, 68, 62, 3, 13, 0, 20, frame_series::light, 0.5, 0.15};
    const ListRows tabs{"the name entry's page tabs", 4, 228, 33, 3, 11, 48, 0, frame_series::light, 0.5, 0.15};
    const ListRows outer = popup_outer(136), inner = popup_inner(136);
    const ListRows menu_outer = popup_outer(136, 245), menu_inner = popup_inner(136, 245);
    const Chosen screens[] = {{&menu_outer, 1, 2260, 2310}, {&menu_inner, 1, 2260, 2310}, {&menu_outer, 0, 2320, 2360},
                              {&menu_inner, 0, 2320, 2360}, {&menu_outer, 1, 2370, 2400}, {&menu_inner, 1, 2370, 2400},
                              {&top_row, 0, 2600, 2720}, {&column, -1, 2600, 2720}, {&tabs, 0, 2600, 2720},
                              {&top_row, 1, 2730, 2780}, {&column, 0, 2730, 2780},  {&top_row, -1, 2790, 2840},
                              {&column, 1, 2790, 2840},  {&column, 2, 2850, 2900},  {&tabs, 1, 2910, 2960},
                              {&tabs, 2, 2970, 3020},    {&tabs, 3, 3030, 3080},    {&outer, 1, 3110, 3200},
                              {&inner, 1, 3110, 3200},   {&outer, 0, 3210, 3260},   {&inner, 0, 3210, 3260},
                              {&outer, 1, 3270, 3320},   {&inner, 1, 3270, 3320}};
    expect_cursors(frames, screens);
    expect_fills(frames, kToTheTitle, 2260, 2400);
    expect_fills(frames, kNameQuestion, 3110, 3320);
    // The player's name "MIRA" and the mark of its fifth, empty position, each on its cell's middle.
    std::string why;
    EXPECT_TRUE(frame_series::any_frame(
        frame_series::between(frames, 2600, 3080), [](const frame_series::Frame& f) { return name_row_fault(f, 5); },
        &why))
        << "the name row:\n"
        << why;
    // The four letter grids: the first before Right, the others after R turns to each, the
    // cursor then on row 2, column 1.
    const LetterGrid page0{"page 0", 57, false, 0, 0};
    const struct {
        LetterGrid grid;
        int from, to;
    } grids[] = {{page0, 2600, 2720},
                 {{"page 1", 57, false, 2, 1}, 2910, 2960},
                 {{"page 2", 26, true, 2, 1}, 2970, 3020},
                 {{"the category grid", 50, false, 2, 1, {26, 28, 48, 49}}, 3030, 3080}};
    for (const auto& g : grids)
        EXPECT_TRUE(frame_series::any_frame(
            frame_series::between(frames, g.from, g.to),
            [&](const frame_series::Frame& f) { return grid_fault(f, g.grid); }, &why))
            << g.grid.name << "'s letters:\n"
            << why;
}

// The load list, on the profile that the story's run (engc_story.txt, without pictures) left with
// its one saved slot: the load's script (engc_load.txt) up to the title's load, whose slot list
// stands on that slot's row; A asks "Load this?" in the popup about (240, 121), which opens on No;
// Right takes it to Yes, Left back to No, and B answers no: the list stands again on its row. The question hides
// the list under it.
TEST(engc_shot, the_load_list_and_its_question_show_their_cursor_on_the_chosen_item) {
    const TempDir t;
    ASSERT_TRUE(frame_series::null_run_in(t, frame_series::story_presses("engc_story.txt", 100000), 3000));
    constexpr int kEnd = 2520;
    const std::vector<frame_series::Frame> frames = frame_series::series_run_in(
        t, frame_series::story_presses("engc_load.txt", 1990) + "2100 A\n2230 RIGHT\n2330 LEFT\n2430 B\n", kEnd,
        "1900-2520:20");
    const ListRows outer = popup_outer(121), inner = popup_inner(121);
    const Chosen screens[] = {{&kSlotRows, 0, 1990, 2100}, {&outer, 1, 2140, 2230}, {&inner, 1, 2140, 2230},
                              {&outer, 0, 2240, 2330},     {&inner, 0, 2240, 2330}, {&outer, 1, 2340, 2430},
                              {&inner, 1, 2340, 2430},     {&kSlotRows, 0, 2460, kEnd}};
    expect_cursors(frames, screens);
    expect_fills(frames, kLoadQuestion, 2140, 2430);
}

// The settings' second page, the inputs laid out as the pad (Inputs... on the settings' first page,
// reached by Up from Music, and A): slot s's name centred on (240 + dx, 136 + dy), slots 6 and 7 at
// dy -80 and dx -80 and 80, 0 and 1 at dy -40, 5, 2 and 3 at dy 10 and dx -110, 0 and 110, and 4 at
// (0, 60). The chosen slot lies under a half-clear red box centred 1 unit right of its name and 6
// below its y, at least 14 units high and 10 wider than the name; on slot 0 as the page opens, then
// Right takes it to 1, Down to 3, Left to 2 and Left again to 5.
TEST(engc_shot, the_settings_inputs_page_shows_its_cursor_on_the_chosen_slot) {
    std::string s = to_the_title_menu();
    s += "1130 A\n1360 A\n1550 X\n1570 X\n1590 X\n1750 DOWN\n1830 DOWN\n1842 DOWN\n1870 A\n2070 UP\n2130 A\n"
         "2330 RIGHT\n2430 DOWN\n2530 LEFT\n2630 LEFT\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(s, 2730, "2150-2730:25");
    const auto red = [](const uint8_t* p) { return p[0] - p[1] >= 50 && p[0] - p[2] >= 50; };
    const ListRows top{"the inputs page's top pair (slots 6, 7)", 2, 155, 57, 12, 10, 160, 0, red, 0.25, 0.05};
    const ListRows upper{"the inputs page's second pair (slots 0, 1)", 2, 155, 97, 12, 10, 160, 0, red, 0.25, 0.05};
    const ListRows middle{"the inputs page's middle row (slots 5, 2, 3)", 3, 125, 147, 12, 10, 110, 0, red, 0.25, 0.05};
    const ListRows bottom{"the inputs page's last slot (4)", 1, 235, 197, 12, 10, 0, 0, red, 0.25, 0.05};
    const Chosen screens[] = {
        {&top, -1, 2250, 2330},    {&upper, 0, 2250, 2330},   {&middle, -1, 2250, 2330}, {&bottom, -1, 2250, 2330},
        {&top, -1, 2345, 2430},    {&upper, 1, 2345, 2430},   {&middle, -1, 2345, 2430}, {&bottom, -1, 2345, 2430},
        {&top, -1, 2445, 2530},    {&upper, -1, 2445, 2530},  {&middle, 2, 2445, 2530},  {&bottom, -1, 2445, 2530},
        {&top, -1, 2545, 2630},    {&upper, -1, 2545, 2630},  {&middle, 1, 2545, 2630},  {&bottom, -1, 2545, 2630},
        {&top, -1, 2645, 2730},    {&upper, -1, 2645, 2730},  {&middle, 0, 2645, 2730},  {&bottom, -1, 2645, 2730}};
    expect_cursors(frames, screens);
}

// The main game's later screens in the fixture set: the collection list (200 entries, a few with
// their pictures), the scenario list of nine scenarios, the scene chart of each chapter, and the
// screens' pictures and atlases, drawn by code with their texts rendered from the fixture fonts.
// The cells match the embedded game data's. Header-only.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/fixture_data/p0_lists_build.h"

namespace p0_screens_content {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;
namespace lb = p0_lists_build;

constexpr Rgba kInk{255, 255, 255, 255};

// Layout units to display texels: 4 across, 1080 / 272 down.
constexpr double kUnitX = 4, kUnitY = 1080.0 / 272;
inline int ux(double x) { return (int)(x * kUnitX); }
inline int uy(double y) { return (int)(y * kUnitY); }

// Texts of the main game's encoding: each character followed by a space.
inline std::string text(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, ' '};
    return out;
}

inline Canvas labelled(int w, int h, Rgba top, Rgba bottom, const std::string& font, int px, const std::string& s) {
    Canvas c(w, h);
    c.vertical_gradient(top, bottom);
    if (!s.empty()) Face(font, px).draw_centred(c, s, kInk);
    c.whole("picture");
    return c;
}

// b drawn over c with its top-left corner at (x, y).
inline void paste(Canvas& c, const Canvas& b, int x, int y) {
    for (int k = 0; k < b.h; k++)
        for (int i = 0; i < b.w; i++) c.blend(x + i, y + k, b.px[(size_t)k * b.w + i], 1);
    c.shows(b, x, y);
}

// A line of key hints in UTF-8 (the arrows and the minus sign are not ASCII): a key and what it
// does each, parts standing two blanks or more apart, each part a word of its own for the text log
// and the picture's words. Returns the pen after the line.
inline int draw_hint(Canvas& c, const Face& f, int pen, int baseline, const std::string& h, Rgba ink) {
    size_t part = 0;
    int part_pen = pen;
    auto log_part = [&](size_t end) {
        const size_t last = h.find_last_not_of(' ', end ? end - 1 : 0);
        if (last == std::string::npos || last < part) return;
        if (fixture_draw::g_text_log)
            fixture_draw::g_text_log->push_back({c.px.data(), h.substr(part, last + 1 - part), part_pen,
                                                 baseline - f.ascent(), pen, baseline});
        c.words.push_back({h.substr(part, last + 1 - part), part_pen, baseline - f.ascent(), pen, baseline});
    };
    for (size_t i = 0; i < h.size();) {
        if (h.compare(i, 2, "  ") == 0) {
            log_part(i);
            while (i < h.size() && h[i] == ' ') pen += (int)(f.glyph(' ')->advance.x >> 6), i++;
            part = i;
            part_pen = pen;
            continue;
        }
        const size_t n = (uint8_t)h[i] < 0x80 ? 1 : (uint8_t)h[i] < 0xE0 ? 2 : (uint8_t)h[i] < 0xF0 ? 3 : 4;
        const FT_GlyphSlot g = f.glyph(key_icons::code_points(h.substr(i, n))[0]);
        for (unsigned r = 0; r < g->bitmap.rows; r++)
            for (unsigned k = 0; k < g->bitmap.width; k++)
                c.blend(pen + g->bitmap_left + (int)k, baseline - g->bitmap_top + (int)r, ink,
                        g->bitmap.buffer[r * g->bitmap.pitch + k] / 255.0);
        pen += (int)(g->advance.x >> 6);
        i += n;
    }
    log_part(h.size());
    return pen;
}
inline int hint_width(const Face& f, const std::string& h) {
    int w = 0;
    for (uint32_t cp : key_icons::code_points(h)) w += (int)(f.glyph(cp)->advance.x >> 6);
    return w;
}
// A hint line centred across the picture at the baseline.
inline void centred_hint(Canvas& c, const Face& f, int baseline, const std::string& h, Rgba ink) {
    draw_hint(c, f, (c.w - hint_width(f, h)) / 2, baseline, h, ink);
}

// Entries 1..200 carry flags 1..200 and belong to scenarios 1..3; every tenth has a picture of
// two strips and a text of eight lines.
inline std::string collection() {
    std::vector<lb::CollectionEntry> e;
    for (int i = 0; i < 200; i++) {
        lb::CollectionEntry x{i + 1, (uint16_t)(1 + i % 3), 0, {}, text("Find " + std::to_string(i + 1)), {}};
        if (i % 10 == 0) {
            x.picture = (int16_t)(1 + i / 10);
            // The first strip, the picture's name, ends above the first line (its ink from y 74);
            // the second under it, of which its last 30 units show: a band round the first line
            // (the lines' middles stand 30 apart from y 82.5), from y 67 to 97.
            x.strips = {{0, -9, 1, 0, 0}, {0, 21, 0, 0, 76}};
            for (int k = 0; k < 8; k++) x.lines.push_back(text("Line " + std::to_string(k + 1) + " of find " + std::to_string(i + 1)));
        } else {
            x.lines = {text("A find of the harbour."), text("Kept in the album.")};
        }
        e.push_back(x);
    }
    return lb::collection(e);
}
inline int album_pictures() { return 20; }

// Nine scenarios with keys 1..9, each with its picture but the last (the boot loads nine pictures,
// and the ninth is the built-in extra scenario's, which Chapters shows once a scene of the replay
// is unlocked; scenario 9 opens only after scenario 8, which no story of the fixture plays);
// scenario 1 is open from the start, the others once the one before
// is completed (flag 2301 + the key of the one before, its grade flag; scenario k + 1 is graded by
// variable 11 + k % 4). Scenario 1 is the story (scripts/p0_story.txt): its completion counts the
// lines of entries 1 to 6 that the bank table lists, which its messages mark as read, and its
// ends raise flag 2302 with a grade; the others count the completion groups 202..209 (of no table
// entry: no story of the fixture plays them).
inline std::string scenarios() {
    std::vector<lb::ScenarioEntry> e;
    static const char* const kNames[9] = {"Harbour", "Market", "Lighthouse", "Storm", "Calm", "Night", "Road", "Hill", "Home"};
    for (int k = 0; k < 9; k++) {
        const int32_t first = k ? 201 + k : 1, last = k ? 201 + k : 6;
        lb::ScenarioEntry x{text(kNames[k]), text("Part " + std::to_string(k + 1)), (uint32_t)(1 + k), first, last,
                            0, (uint16_t)(2302 + k), (int8_t)(k < 8 ? k : -1), (uint8_t)(11 + k % 4), (uint8_t)(k + 1),
                            0, {}, {}};
        if (k > 0) x.required = {(uint16_t)(2301 + k)};
        e.push_back(x);
    }
    return lb::scenarios(e);
}

// Chapter n's chart: a column of n + 2 scene nodes (scene ids 1000 n + k) joined to the one above.
inline std::string chart(int chapter) {
    std::vector<lb::ChartNode> nodes;
    for (int k = 0; k < chapter + 2; k++) {
        lb::ChartNode n{(uint16_t)(100 * chapter + k), (int16_t)(40 + 60 * (k % 3)), (int16_t)(30 + 50 * k), 30000, 48,
                        24, {0, (int16_t)(16 * (k % 8)), 32, (int16_t)(16 * (k % 8) + 12)}, 0, 0, {}, {}};
        n.a = {1000 * chapter + k};
        if (k > 0) n.b = {1000 * chapter + k - 1};
        nodes.push_back(n);
    }
    return lb::chart("CHRT", 240, nodes);
}

// The screens draw their pages over the whole 480 x 272 screen with the source rectangle
// stretched as the screen is (4 texels a unit across, 1080 / 272 down): a page is 1920 x 1080.
// Their cut pictures keep their proportions (4 texels a unit both ways).
constexpr int kKeep = 4;

// The collection's page: the twenty columns of ten rows of its finds' marks, in two blocks of five
// rows, each mark's place a faint square where the screen puts it (cells 16 units from
// (40 + 18 c + 14 (c / 5), 33 + 18 r, 12 more from row 5)), and its keys at the top.
inline Canvas collection_background(const std::string& font) {
    Canvas c(1920, 1080);
    c.vertical_gradient({30, 40, 70, 255}, {10, 12, 24, 255});
    for (int r = 0; r < 2; r++) c.box(ux(34), uy(28 + 102 * r), ux(410), uy(96), {255, 255, 255, 24});
    for (int row = 0; row < 10; row++)
        for (int col = 0; col < 20; col++) {
            const int x = 40 + 18 * col + 14 * (col / 5), y = 33 + 18 * row + (row >= 5 && row <= 9 ? 12 : 0);
            c.box(ux(x), uy(y), ux(16), uy(16), {255, 255, 255, 36});
        }
    // Its name in the bottom corner: the cursor's mark on the first cell reaches the top one.
    const Face name(font, 48);
    name.draw(c, 1920 - 32 - name.measure("Album"), uy(268), "Album", {220, 220, 240, 200});
    const Face f(font, 36);
    draw_hint(c, f, ux(120), uy(6) + f.ascent(), "\u2191\u2193\u2190\u2192: choose    A: open    B: back",
              {220, 220, 240, 230});
    c.whole("picture");
    return c;
}
// A find's picture: two strips of 480 x 76 units, one above the other, which the page draws the
// second under the first, its last 30 units showing: each strip carries its own words (the
// picture's name in the first, the find's number in the second's last 30 units), none across the
// line between them. The page writes the find's lines under the first strip and over the
// second's left part, its scroll marks at x 211 and its scroll bar from x 448: the words stand
// right of the marks, centred on x 350.
inline Canvas album(const std::string& font, int n) {
    Canvas c(kKeep * 480, kKeep * 152);
    c.vertical_gradient({(uint8_t)(40 + 9 * n), 80, 120, 255}, {20, 30, 40, 255});
    const std::string words[2] = {"Album " + std::to_string(n), "Find " + std::to_string(10 * (n - 1) + 1)};
    const int px[2] = {120, 72};
    for (int k = 0; k < 2; k++) {
        Canvas strip(kKeep * 220, kKeep * (k ? 30 : 76));
        Face(font, px[k]).draw_centred(strip, words[k], kInk);
        paste(c, strip, kKeep * 240, kKeep * (k ? 76 + 46 : 0));
    }
    c.box(0, kKeep * 76 - 4, c.w, 8, {255, 255, 255, 60});
    c.whole("picture");
    return c;
}
// A scenario's picture: 320 x 64 units. The boot loads nine, one for each of scenarios 1 to 8 and
// the last (picture 8) for the built-in extra scenario, the scene replay. Its name stands in its
// top 10 units: the Chapters notice of new scenes, its frame from some 11 units down, covers the rest.
inline Canvas scenario_picture(const std::string& font, int k) {
    Canvas c = labelled(kKeep * 320, kKeep * 64, {(uint8_t)(30 + 25 * k), 60, 110, 255}, {10, 20, 40, 255}, font, 0, "");
    // The name's ink keeps 2 units clear of the picture's top edge: at most 5 units high in the
    // strip's middle.
    const std::string name = k < 8 ? "Scenario " + std::to_string(k + 1) : "Scenes";
    Canvas strip(kKeep * 320, kKeep * 10);
    Face(font, key_icons::fitting_size(font, name, 36, kKeep * 300, kKeep * 5)).draw_centred(strip, name, kInk);
    paste(c, strip, 0, 0);
    return c;
}
// The Chapters screen's atlas (256 x 256 units): the scenario icon, and the same under the cursor
// (48 x 48 at (0, 0) and (48, 0)), the new tag (40 x 24 at (96, 0)) and the grade badges (128 x 40 in
// two columns from (0, 72)): the four grades, a finished scenario without a grade, and the badge of
// a scenario not finished yet, which stands whatever its percent.
inline Canvas scenario_atlas(const std::string& font) {
    constexpr int S = kKeep;
    Canvas c(S * 256, S * 256);
    for (int k = 0; k < 2; k++) {
        const int x = S * 48 * k;
        // The screen sets the icons 36 units apart: each disc 34 wide, clear of the next.
        c.disc(x + S * 24, S * 24, S * 17, k ? Rgba{250, 210, 90, 255} : Rgba{90, 110, 160, 255});
        c.box(x + S * 14, S * 12, S * 20, S * 24, {250, 250, 240, 255});   // a page
        for (int l = 0; l < 4; l++) c.box(x + S * 17, S * (16 + 5 * l), S * 14, S * 2, {80, 80, 100, 255});
        c.mark(k ? "cursor" : "picture", x, 0, S * 48, S * 48);
    }
    // The new tag over its icon's top, above the icon's page (from 12 units down) and clear of the
    // icon before (whose disc ends 5 units into the cell) and the next (from 43): its ink 32 units
    // of the 40 from 7, and 9 high from 3 units below the screen's top edge, where the screen
    // draws it, to the page's top. Its word is set 8 units high, so that its line too stands
    // inside the screen.
    Canvas tag(S * 32, S * 9, {230, 80, 80, 255});
    Face(font, S * 8).draw_centred(tag, "new", kInk);
    tag.whole("indicator");
    paste(c, tag, S * 103, S * 3);
    static const char* const kGrades[2][4] = {{"Grade S", "Grade A", "Grade B", "Grade C"},
                                              {"No grade", "Not finished", "", ""}};
    for (int col = 0; col < 2; col++)
        for (int r = 0; r < (col ? 2 : 4); r++) {
            Canvas g(S * 128, S * 40);
            g.vertical_gradient({(uint8_t)(200 - 40 * r), (uint8_t)(col ? 120 : 160), 60, 255}, {60, 40, 20, 255});
            // The words keep 12 units of the badge's 128 clear on either side.
            const int px = key_icons::fitting_size(font, kGrades[col][r], 72, S * 104, S * 20);
            Face(font, px).draw_centred(g, kGrades[col][r], kInk);
            g.whole("picture");
            paste(c, g, S * 128 * col, S * (72 + 48 * r));
        }
    return c;
}
// The music room's fifteen cells (128 x 128 units): the play button, and lit while the cursor's
// track plays (0, 1); the stop button, lit while the player is stopped (3, 2), each with its key;
// the play modes once, all, repeat and shuffle (4..7); the cursor track's lock, closed and open
// (8, 9); playing and paused (10, 11); the check mark (12); the lock bar over a locked row (13, a
// dark veil) and the cursor bar under the chosen row (14, a deep blue band of its own colour).
inline Canvas music_atlas(const std::string& font) {
    constexpr int S = kKeep;
    Canvas c(S * 128, S * 128);
    auto button = [&](int l, int t, int r, int b, Rgba face) {
        c.box(S * l, S * t, S * (r - l), S * (b - t), {255, 255, 255, 255});
        c.box(S * l + S, S * t + S, S * (r - l) - 2 * S, S * (b - t) - 2 * S, face);
    };
    // A triangle pointing right with its left side at x, centred on cy, h high.
    auto play_mark = [&](double x, double cy, double h, Rgba ink) {
        for (int k = 0; k < (int)h; k++) {
            const double half = h / 2 - std::abs(k - h / 2);
            c.box((int)x, (int)(cy - h / 2) + k, (int)std::max(1.0, half * 1.6), 1, ink);
        }
    };
    // Each button: its mark in its middle (the room's key row names the keys that press them). The
    // screen sets the buttons' cells on its last 24 units: their frames end 2 units above the
    // cells' foot, inside the screen.
    const Rgba dark{40, 50, 80, 255}, lit{230, 180, 60, 255};
    c.mark("picture", 0, 0, S * 96, S * 24);
    button(0, 0, 24, 22, dark);
    play_mark(S * 8, S * 11, S * 12, kInk);
    button(24, 0, 48, 22, lit);
    play_mark(S * 32, S * 11, S * 12, kInk);
    button(48, 0, 72, 22, lit);
    c.box(S * 55, S * 6, S * 10, S * 10, kInk);
    button(72, 0, 96, 22, dark);
    c.box(S * 79, S * 6, S * 10, S * 10, kInk);
    static const char* const kModes[4] = {"1", "all", "rep", "rnd"};
    for (int m = 0; m < 4; m++) {
        Canvas k(S * 16, S * 16);
        k.box(S, S, S * 14, S * 14, {60, 90, 150, 255});
        // The word keeps 2 units of the box's 14 clear on either side.
        const Face f(font, key_icons::fitting_size(font, kModes[m], 40, S * 10, S * 7));
        key_icons::draw_centred(k, f, k.w / 2.0, k.h / 2.0, kModes[m], kInk);
        k.whole("indicator");
        paste(c, k, S * 16 * m, S * 24);
    }
    // Cells 8..11 (56 x 32 units) stand at (352, 156), under the time (376, 148), whose ink is
    // centred 42 units right of their left edge: their marks are centred there too, below the
    // cells' top 9 units, so that they lie under the time, clear of its line. The room writes the
    // skip keys under them.
    // The lock: a body and its shackle, a bow on two legs. Closed, both legs stand in the body;
    // open, the shackle is lifted and its left leg stands free above the body, its right leg still
    // in it.
    const Rgba brass{220, 200, 120, 255};
    for (int open = 0; open < 2; open++) {
        const int x = S * 56 * open + S * 34, top = open ? 49 : 52;
        Canvas bow(S * 10, S * 5);
        bow.disc(S * 5, S * 5, S * 5, brass, S * 2);   // its upper half
        paste(c, bow, x + S * 3, S * top);
        c.box(x + S * 3, S * (top + 5), S * 2, S * ((open ? 58 : 61) - top - 5), brass);
        c.box(x + S * 11, S * (top + 5), S * 2, S * (61 - top - 5), brass);
        c.box(x + S * 1, S * 61, S * 14, S * 10, brass);
        c.mark("indicator", x + S * 1, S * 49, S * 14, S * 22);   // the lock's ink
    }
    // Playing and paused stand while a track is on, in the row under the check mark's (their
    // cells' edges are signed bytes: a cell ends at 127 at most).
    c.disc(S * 42, S * 112, S * 8, {60, 140, 90, 255});
    play_mark(S * 40, S * 112, S * 8, kInk);
    c.disc(S * 98, S * 112, S * 8, {150, 110, 50, 255});
    c.box(S * 94, S * 108, S * 3, S * 8, kInk);
    c.box(S * 99, S * 108, S * 3, S * 8, kInk);
    c.mark("indicator", S * 34, S * 104, S * 16, S * 16);
    c.mark("indicator", S * 90, S * 104, S * 16, S * 16);
    // The check mark: a short stroke down to the right and a long one up, its ink's middle a unit
    // above its cell's (the room draws it a unit below its row's top, 3 below its words').
    for (int k = 0; k < S * 5; k++) c.box(S * 2 + k, S * 76 + k, S * 2, S * 2, kInk);
    for (int k = 0; k < S * 6; k++) c.box(S * 7 + k, S * 81 - k, S * 2, S * 2, kInk);   // clear of cell 13
    c.mark("indicator", S * 2, S * 75 + 1, S * 13, S * 8 - 1);   // its ink
    c.box(S * 16, S * 72, S * 32, S * 20, {16, 18, 30, 210});
    c.mark("fill", S * 16, S * 72, S * 32, S * 20);
    // The cursor bar: a deep blue, dark enough that the row's white and grey words on it read as
    // clearly as on the other rows, between two thin light lines.
    for (int y = S * 72; y < S * 92; y++)
        c.box(S * 48, y, S * 32, 1,
              fixture_draw::mix({11, 16, 160, 255}, {9, 12, 152, 255}, (double)(y - S * 72) / (S * 20)));
    c.box(S * 48, S * 72, S * 32, S / 2, {150, 190, 255, 255});
    c.box(S * 48, S * 92 - S / 2, S * 32, S / 2, {150, 190, 255, 255});
    c.mark("highlight", S * 48, S * 72, S * 32, S * 20);
    return c;
}
// The scene replay's page: its name in the top corner, above the list's five rows (from y 190),
// and its keys at its foot.
inline Canvas replay_background(const std::string& font) {
    Canvas c(1920, 1080);
    c.vertical_gradient({50, 30, 60, 255}, {12, 8, 20, 255});
    Face(font, 48).draw(c, 32, 60, "Scenes", {220, 220, 240, 200});
    c.whole("picture");
    // The sign between the scenes unlocked and the scenes there are, which the screen draws as
    // two numbers at the top right (the first ending at x 1776, the second from 1800, 72 high).
    const Face sign(font, 72);
    sign.draw(c, 1788 - sign.measure("/") / 2, 11 + sign.ascent(), "/", kInk);
    // What the two numbers count, on their baseline clear of two digits: the scenes unlocked, not
    // the page in view.
    const Face caption(font, 40);
    caption.draw(c, 1640 - caption.measure("Unlocked"), 11 + sign.ascent(), "Unlocked", {220, 220, 240, 200});
    return c;   // the screen writes its keys
}
// The replay atlas: cells 0..10 in a row (0..4 48 texels wide, 5..8 56, the scroll knob at its
// end, the track beside it) and the two panels below it. Cell 0 marks a scene not yet played
// ("new"); the screen frames its list with four arrows, each drawn dim (cells 3, 4: left and
// right, under the page moves; 5, 7: up and down, at the scroll bar's ends) and lit over it where
// that move leads on (cells 1, 2, 6, 8). The up arrows' cells run from y 91 down to the track's
// top (y 207), their ink at the foot; the down arrows' ink at the top of theirs, from y 843. The
// up and down arrows' cells are drawn from x 1644, the track from 1664, 32 wide: their ink's
// middle stands 36 texels into the cell, on the track's middle (1680). The panels are 93 texels
// high, the row's height on the screen.
inline Canvas replay_atlas(const std::string& font) {
    Canvas c(512, 768);
    Canvas tag(44, 44, {230, 80, 80, 255});
    Face(font, 17).draw_centred(tag, "new", kInk);
    tag.whole("indicator");
    paste(c, tag, 2, 2);
    // An arrow in the cell from x0, toward dx, dy (one of them 0), 36 texels long, its ink from
    // `top` texels down: the left and right ones in a 48-texel cell, their tips 4 texels in from
    // its edge, marked by their cell; the up and down ones centred 36 texels into a 56-texel
    // cell, marked by their ink. The screen draws each dim arrow always and its lit one over it
    // where the move leads on: the lit left and right arrows stand 6 texels higher, so their ink
    // stands 6 lower in its cell, on the dim arrow's. A lit arrow highlights its dim one.
    const auto arrow = [&](int x0, int dx, int dy, Rgba ink, bool lit, int top) {
        const int mid = dy ? 36 : 24;
        for (int a = 0; a < 36; a++) {          // along the arrow, from its base to its tip
            const int half = (36 - a) * 18 / 36;   // half its width there
            for (int b = -half; b < half; b++) {
                const int along = dx + dy > 0 ? a : 35 - a;
                c.box(x0 + (dx ? 6 + along : mid + b), top + (dy ? along : 18 + b), 1, 1, ink);
            }
        }
        if (dy) c.mark(lit ? "highlight" : "indicator", x0 + mid - 18, top, 36, 36);
        else c.mark(lit ? "highlight" : "indicator", x0, 0, 48, 48);
    };
    const Rgba dim{90, 100, 130, 255}, lit{240, 200, 80, 255};
    arrow(48, -1, 0, lit, true, 12);
    arrow(96, 1, 0, lit, true, 12);
    arrow(144, -1, 0, dim, false, 6);
    arrow(192, 1, 0, dim, false, 6);
    // The up arrows' cells are 116 texels as drawn: their ink on the last 36 rows.
    arrow(240, 0, -1, dim, false, 80);
    arrow(296, 0, -1, lit, true, 80);
    arrow(352, 0, 1, dim, false, 0);
    arrow(408, 0, 1, lit, true, 0);
    // The track (cell 9, from x 480) runs from the knob's first place to its last (505 below it)
    // and 8 past each end, 632 texels as drawn, to the down arrows' top; the knob (cell 10) is
    // drawn 12 right of the track, centred on it, 112 high.
    c.box(480, 0, 32, 632, {60, 60, 80, 255});
    c.box(464, 0, 8, 112, {220, 220, 240, 255});
    c.box(0, 640, 240, 100, {70, 90, 150, 230});
    c.box(240, 640, 240, 100, {40, 50, 80, 230});
    c.mark("indicator", 480, 0, 32, 632);
    c.mark("indicator", 464, 0, 8, 112);
    c.mark("fill", 0, 640, 480, 100);
    return c;
}
// The scene chart's node boxes: eight 32 x 12 unit cells, 16 units apart.
inline Canvas chart_texture() {
    Canvas c(kKeep * 32, kKeep * 128);
    for (int k = 0; k < 8; k++) c.box(0, kKeep * 16 * k, kKeep * 32, kKeep * 12, {(uint8_t)(90 + 20 * k), 200, 220, 255});
    c.whole("picture");
    return c;
}
// The title's menu sheet: nine rows of two 96 x 80 unit cells (4 texels a unit), the item's
// name on a dark cell and on a bright one. Row r is menu item r: the top row's music (its
// sub-menu: the tune selection and the music room), new game, system (settings, quit), chapters
// (the scenario select) and continue. The bright cell is the cursor, which the title draws once
// its menu takes the keys: it names them under the name (B, in the sub-menus, goes back up).
inline const char* const kTitleItems[9] = {"Music", "New game", "System", "Chapters", "Continue",
                                           "Tunes", "Music room", "Settings", "Quit"};
inline const char* const kTitleChoose = "\u2190\u2192: choose";
inline const std::vector<std::string> title_cursor_keys(int r) {
    if (r >= 5) return {kTitleChoose, "A: confirm", "B: back"};
    return {kTitleChoose, r == 0 || r == 2 ? "A: open" : "A: confirm"};
}
inline Canvas title_sheet(const std::string& font) {
    Canvas c(768, 2880);
    const Face keys(font, 34);
    // One size for the items of a row (the top row, the sub-menus): 64 where all fit in 340.
    int row_px[2] = {64, 64};
    for (int r = 0; r < 9; r++)
        if (Face(font, 64).measure(kTitleItems[r]) > 340) row_px[r < 5 ? 0 : 1] = 48;
    for (int r = 0; r < 9; r++)
        for (int col = 0; col < 2; col++) {
            Canvas cell(384, 320);
            // Both cells hide the harbour under them: its lines never run through the words.
            if (col) cell.vertical_gradient({250, 215, 110, 255}, {200, 150, 50, 255});
            else cell.vertical_gradient({30, 40, 80, 255}, {10, 15, 35, 255});
            cell.box(0, 0, 384, 8, col ? kInk : Rgba{120, 140, 200, 255});
            const Face face(font, row_px[r < 5 ? 0 : 1]);
            const Rgba ink = col ? Rgba{20, 20, 40, 255} : Rgba{200, 210, 230, 255};
            face.draw(cell, (384 - face.measure(kTitleItems[r])) / 2, 124, kTitleItems[r], ink);
            cell.whole(col ? "highlight" : "picture");
            if (col) {
                const std::vector<std::string> lines = title_cursor_keys(r);
                int baseline = lines.size() > 2 ? 200 : 222;
                for (const std::string& l : lines) centred_hint(cell, keys, baseline, l, {60, 40, 10, 255}), baseline += 42;
            }
            for (int y = 0; y < 320; y++)
                for (int x = 0; x < 384; x++) c.blend(384 * col + x, 320 * r + y, cell.at(x, y), 1);
            c.shows(cell, 384 * col, 320 * r);
        }
    return c;
}
// The title's pictures, drawn in display pixels (a unit of the 480 x 272 screen is 4 wide and
// 1080 / 272 high): the night sky behind everything (slot 1), the harbour that slides up over it
// (slot 3, clear above the quay), the game's name at the top (slot 5, at x 80) and the line under
// the menu (slot 4, at (112, 256)).
inline Canvas title_name(const std::string& font);
// Its stars keep 12 pixels clear of the name's letters (the name drawn from (320, 0)), so that no
// star stands over a word.
inline Canvas title_sky(const std::string& font) {
    Canvas c(1920, 1080);
    c.vertical_gradient({8, 12, 40, 255}, {40, 50, 100, 255});
    Canvas name = title_name(font);
    int x0 = name.w, y0 = name.h, x1 = 0, y1 = 0;
    for (int y = 0; y < name.h; y++)
        for (int x = 0; x < name.w; x++)
            if (name.at(x, y).a) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    for (int k = 0; k < 90; k++) {
        const int x = (k * 7919) % 1920, y = (k * 104729) % 600, r = 2 + k % 3;
        if (x + r > 320 + x0 - 12 && x - r < 320 + x1 + 12 && y + r > y0 - 12 && y - r < y1 + 12) continue;
        c.disc(x, y, r, {255, 255, 230, (uint8_t)(120 + (k * 37) % 130)});
    }
    c.disc(ux(440), uy(28), 70, {250, 240, 200, 255});
    c.disc(ux(440) + 30, uy(28) - 16, 62, {8, 12, 40, 255});
    c.whole("picture");
    return c;
}
inline Canvas title_harbour() {
    Canvas c(1920, 1080);
    c.box(0, uy(150), 1920, 1080 - uy(150), {20, 40, 80, 255});
    for (int y = uy(154); y < 1080; y += 34) c.box((y * 37) % 480, y, 800 + (y * 13) % 640, 3, {90, 120, 180, 160});
    c.box(0, uy(140), ux(150), uy(14), {30, 26, 30, 255});   // the quay
    c.box(ux(380), uy(70), ux(16), uy(80), {220, 220, 210, 255});   // the lighthouse
    c.box(ux(376), uy(60), ux(24), uy(12), {200, 60, 40, 255});
    c.disc(ux(388), uy(56), 26, {255, 230, 140, 255});
    for (int k = 0; k < 3; k++) c.box(ux(60 + 120 * k), uy(118 - 6 * k), 36, uy(22 + 6 * k), {30, 26, 30, 255});   // masts
    c.whole("picture");
    return c;
}
inline Canvas title_name(const std::string& font) {
    Canvas c(ux(320), uy(150));
    const Face big(font, 128), small(font, 52);   // the name ends left of the lighthouse (x 376)
    big.draw(c, (c.w - big.measure("Harbour Night")) / 2, 300, "Harbour Night", {255, 220, 120, 255});
    small.draw(c, (c.w - small.measure("the first game of the fixture")) / 2, 420, "the first game of the fixture",
               {210, 220, 240, 255});
    return c;
}
// The line under the menu fades in before the menu takes a key: it names none (the cursor does).
inline Canvas title_line(const std::string&) {
    Canvas c(ux(256), uy(16));
    c.box(ux(16), c.h / 2 - 2, c.w - ux(32), 4, {240, 200, 90, 200});
    c.disc(ux(16), c.h / 2, 8, {240, 200, 90, 255});
    c.disc(c.w - ux(16), c.h / 2, 8, {240, 200, 90, 255});
    // A rule under the menu, a knob at each end: a line, whatever part of it is drawn.
    c.whole("line");
    return c;
}
// A screen's backdrop behind what it draws: a gradient with its name small in the top corner, or
// in the bottom corner where a screen's own pieces fill the top.
inline Canvas backdrop(const std::string& font, Rgba top, Rgba bottom, const std::string& name, bool below = false) {
    Canvas c(1920, 1080);
    c.vertical_gradient(top, bottom);
    Face(font, 48).draw(c, 32, below ? 1080 - 28 : 60, name, {220, 220, 240, 200});
    c.whole("picture");
    return c;
}
// The Tunes screen's backdrop (picture 5564) carries the keys of its buttons at the bottom, under
// its six rows; the music room writes its own under its name.
inline const char* const kTunesHint = "\u2191\u2193: tune    A: play    B: stop, back";
// The Chapters screen's backdrop (picture 5558): its name in the bottom corner, where the
// screen's pieces leave room; the screen writes its keys above it.
inline Canvas chapters_backdrop(const std::string& font) {
    return backdrop(font, {50, 40, 30, 255}, {20, 12, 8, 255}, "Chapters", true);
}
// The album's page of a find (picture 5556, behind its text and picture): the keys of the page, at
// its foot left of the arrow that says more lines follow.
inline const char* const kAlbumPageHint = "\u2191\u2193: scroll    B: back";
// The saved games' backdrop (picture 9559). Its side panel covers the top corner and its note box
// the bottom one down to some 15 units above the screen's foot: its name stands smaller there, and
// the screen writes the list's keys beside it while the list takes them.
inline Canvas saved_games(const std::string& font) {
    Canvas c(1920, 1080);
    c.vertical_gradient({30, 40, 70, 255}, {10, 12, 24, 255});
    Face(font, 36).draw(c, 32, 1080 - 14, "Saved games", {220, 220, 240, 200});
    c.whole("picture");
    return c;
}
// Text at (x, y) units, its top there.
inline void text_at(Canvas& c, const Face& f, double x, double y, const std::string& s, Rgba ink = kInk) {
    f.draw(c, ux(x), uy(y) + f.ascent(), s, ink);
}
// The music room's backdrop (picture 9700): the words of the values the room draws over it, each
// left of its value: the tunes found (from x 390 at the top), the chosen tune's number (378, 56),
// its note (378, 116), the time played (376, 148), the play mode (393, 200) and the list's page
// (129 and 165 at its foot), and right of the two check marks at its foot, each in its box, what
// each says: the chosen tune left out of the playing (51, 251), every found tune marked (132, 251),
// on the marks' middle. The room
// writes its keys under its name.
inline Canvas music_room_backdrop(const std::string& font) {
    Canvas c = backdrop(font, {70, 40, 60, 255}, {20, 10, 20, 255}, "Music room");
    const Face f(font, 28);
    const Rgba ink{200, 200, 220, 255};
    const struct {
        double x, y;
        const char* word;
    } kWords[] = {{332, 22, "Found"}, {332, 57, "No."}, {332, 117, "Note"}, {332, 149, "Time"},
                  {344, 202, "Mode"}, {92, 224, "Page"}, {146, 224, "of"}, {69, 254.5, "unmarked"},
                  {150, 254.5, "all marked"}, {423, 24, "of"}};
    for (const auto& w : kWords) text_at(c, f, w.x, w.y, w.word, ink);
    // An empty box where each foot mark lights (the check mark's ink stands 2 to 15 units across
    // and 3 to 11 down its 16-unit cell), so that a mark not lit reads as a box not ticked, not as
    // a bare word.
    const Rgba rim{120, 110, 140, 255};
    for (const double x : {51.0, 132.0}) {
        const int l = ux(x + 1), r = ux(x + 16), t = (int)uy(252), b = (int)uy(265), line = ux(1);
        c.box(l, t, r - l, line, rim);
        c.box(l, b - line, r - l, line, rim);
        c.box(l, t, line, b - t, rim);
        c.box(r - line, t, line, b - t, rim);
    }
    return c;
}
inline Canvas hinted_backdrop(const std::string& font, Rgba top, Rgba bottom, const std::string& name,
                              const char* hint, double x, double y, int px) {
    Canvas c = backdrop(font, top, bottom, name);
    const Face f(font, px);
    draw_hint(c, f, ux(x), uy(y) + f.ascent(), hint, {200, 200, 220, 255});
    return c;
}
// The settings screen's pages (pictures 5560 and 5557) carry their labels. The sound page's rows
// stand at (40, 60), (40, 100), (40, 140) and (40, 200), their gauges from x + 140 and 16 high
// from y + 4 on the screen, each label's letters centred on that (y + 12, as the row's pointer), the skip
// option's two choices bracketed at x + 40 (112 wide) and x + 172 (128 wide), 32 below the row. The
// button page's values are at x 80 and 280 on rows 76, 106, 136 and 166: the inputs' names left
// of them (A, B, X, Plus; L, R, Y, Minus).
inline Canvas settings_sound(const std::string& font) {
    Canvas c = backdrop(font, {40, 30, 70, 255}, {12, 10, 24, 255}, "Settings");
    const Face f(font, 56), hint(font, 40);
    static const char* const kRows[4] = {"Music", "Sound", "Skip unread text", "Buttons..."};
    static const int kY[4] = {60, 100, 140, 200};
    for (int r = 0; r < 4; r++) text_at(c, f, 44, kY[r] + 5, kRows[r]);
    // Each choice centred between its brackets' ink, which stands 2 units right of the span, and
    // as wide as the span less a few units, so that the brackets hold it close.
    static const char* const kChoices[2] = {"ON, skip it all", "OFF, stop there"};
    text_at(c, f, 82 + (112 - f.measure(kChoices[0]) / kUnitX) / 2, 172, kChoices[0]);
    text_at(c, f, 214 + (128 - f.measure(kChoices[1]) / kUnitX) / 2, 172, kChoices[1]);
    draw_hint(c, hint, ux(40), uy(252) + hint.ascent(),
              "\u2191\u2193: row    \u2190\u2192: change    X: defaults    \u2212: save    B: back",
              {200, 200, 220, 255});
    return c;
}
inline Canvas settings_buttons(const std::string& font) {
    Canvas c = backdrop(font, {30, 50, 60, 255}, {10, 16, 20, 255}, "Buttons");
    const Face f(font, 56), hint(font, 40);
    // The inputs whose actions the page steps, where the screen writes their values: Y, minus,
    // L and R in the left column, the stick's four directions (stepped by the pad's arrows) in the
    // right.
    static const char* const kNames[8] = {"Y", "\u2212", "L", "R", "Stick \u2191", "Stick \u2192", "Stick \u2193",
                                          "Stick \u2190"};
    for (int i = 0; i < 8; i++)
        draw_hint(c, f, ux(i < 4 ? 68 : 268) - hint_width(f, kNames[i]), uy(76 + 30 * (i % 4)) + f.ascent(), kNames[i],
                  kInk);
    draw_hint(c, hint, ux(40), uy(252) + hint.ascent(),
              "Y, \u2212, L, R, \u2191\u2193\u2190\u2192: next action    A: done    X: defaults    B: back",
              {200, 200, 220, 255});
    return c;
}
// The viewer's tall picture (480 x 400 units) and the badge (52 x 15). The viewer writes its keys
// on an opaque band over the screen's last 26 units and scrolls the picture until its foot meets
// the band, so that about 977 of its rows show at a time: two pages of the game's guide, one over
// the other, each a sheet with its heading, its lines and its number at its foot; the first stands
// whole at the top, the second at the end, as far above the foot as the first below the top, and
// every view holds lines of both or of one. The sheets keep left
// of the scroll bar (x 457); both space their lines alike, clear of their numbers, and keep as
// far from their right edges as from their left.
inline Canvas title_viewer(const std::string& font) {
    Canvas c(1920, 1600);
    c.vertical_gradient({40, 70, 110, 255}, {60, 50, 70, 255});
    const Rgba paper = {238, 230, 208, 255}, edge = {200, 170, 120, 255}, ink = {40, 36, 52, 255};
    struct Sheet {
        int top, height, pitch;
        const char* heading;
        std::vector<const char*> lines;
        const char* foot;
    };
    const Sheet sheets[2] = {
        {40,
         800,
         90,
         "How to play",
         {"Left and right choose an item of the title menu.", "A takes the item under the cursor.",
          "Music and System open two more items each;", "B goes back from those to the title menu.",
          "X opens these pages, and up and down scroll them.", "B closes the pages."},
         "Page 1 of 2"},
        {870,
         690,
         85,
         "The title menu",
         {"New game starts the story from its beginning.", "Continue loads a saved game; Chapters, a chapter.",
          "Music opens the tunes and the music room.", "System opens the settings or quits the game."},
         "Page 2 of 2"},
    };
    const Face heading(font, 72), body(font, 44), foot(font, 36);
    for (const Sheet& k : sheets) {
        constexpr int kLeft = 160, kWidth = 1560;
        c.box(kLeft - 4, k.top - 4, kWidth + 8, k.height + 8, edge);
        c.box(kLeft, k.top, kWidth, k.height, paper);
        heading.draw(c, kLeft + 80, k.top + 110, k.heading, ink);
        c.box(kLeft + 80, k.top + 140, kWidth - 160, 4, edge);
        for (size_t i = 0; i < k.lines.size(); i++) body.draw(c, kLeft + 80, k.top + 230 + k.pitch * (int)i, k.lines[i], ink);
        foot.draw(c, kLeft + (kWidth - foot.measure(k.foot)) / 2, k.top + k.height - 40, k.foot, ink);
    }
    c.whole("picture");
    return c;
}
// The badge stands beside the top row alone, where X opens the viewer: it carries that key's hint.
inline Canvas title_badge(const std::string& font) {
    return labelled(208, 60, {240, 200, 80, 255}, {160, 110, 30, 255}, font, 36, "X: view");
}
// The music selection's panel picture and its six entries' pictures stacked (272 x 64 units each).
// The panel picture is the whole screen, drawn over the list while a tune plays (the screen lays a
// see-through veil under it): clear where the list's names stand, a band on the right (from x 160
// units, 76 to 196 down) where the screen writes the tune's name at (176, 120), and a strip along
// the foot that covers the page's keys, with the one key that acts while the tune plays at its
// right end, clear of where the page's keys stood.
inline Canvas tunes_panel(const std::string& font) {
    Canvas c(1920, 1080);
    Canvas band = labelled(1216, 480, {90, 60, 120, 255}, {30, 20, 40, 255}, font, 0, "");
    Face(font, 56).draw(band, 64, 120, "Now playing", kInk);
    paste(c, band, 640, 304);
    paste(c, labelled(1920, 104, {50, 34, 70, 255}, {24, 16, 34, 255}, font, 0, ""), 0, 976);
    const Face f(font, 40);
    draw_hint(c, f, c.w - 64 - hint_width(f, "B: stop"), 976 + 32 + f.ascent(), "B: stop", {200, 200, 220, 255});
    return c;
}
inline Canvas tunes(const std::string& font) {
    Canvas c(1088, 1536);
    for (int k = 0; k < 6; k++) {
        Canvas e = labelled(1088, 256, {(uint8_t)(40 + 30 * k), 90, 140, 255}, {10, 20, 40, 255}, font, 64,
                            "Tune " + std::to_string(k + 1));
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 1088; x++) c.blend(x, 256 * k + y, e.at(x, y), 1);
        c.shows(e, 0, 256 * k);
    }
    return c;
}
inline Canvas slot_picture(const std::string& font, int n) {
    return labelled(480, 272, {(uint8_t)(n % 7 * 30), 60, 100, 255}, {10, 10, 20, 255}, font, 32, std::to_string(n));
}
// The numbered pictures the screens show in their picture slots, by number.
inline Canvas screen_picture(const std::string& font, int n) {
    switch (n) {
    case 5555: return title_sky(font);
    case 5565: return title_harbour();
    case 5567: return title_name(font);
    case 5568: return title_line(font);
    case 5557: return settings_buttons(font);
    case 5560: return settings_sound(font);
    case 5556: return hinted_backdrop(font, {40, 60, 50, 255}, {10, 20, 15, 255}, "Album", kAlbumPageHint, 8, 254, 36);
    case 5558: return chapters_backdrop(font);
    case 5564: return hinted_backdrop(font, {60, 40, 80, 255}, {15, 10, 25, 255}, "Tunes", kTunesHint, 16, 252, 40);
    case 9559: return saved_games(font);
    case 9700: return music_room_backdrop(font);
    default: return slot_picture(font, n);
    }
}

}  // namespace p0_screens_content

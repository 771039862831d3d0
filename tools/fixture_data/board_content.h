// The board game's fade layers' picture in the fixture game data: plain opaque white, which the
// layers tint and fade; its key guides; the records viewer's button prompts and its pages'
// pictures. Header-only; Engine C's content includes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {

// The board's key guides, 640 x 576 texels: cells 20 units high in two columns 80 units apart, a
// row every 24 units, read as the guides' draws read them (4 texels a unit across, 1080 / 272
// down); the game data's guide pieces name them. Each is a framed tile with its key's icon at its
// left end and its word after it. The move's keys (the fifth row, an icon each, 22 units wide) and
// their word join into one box where the row draws them side by side: their tiles are open where
// they meet, the word's at its left; the sixth row holds the keys again with the box's left end,
// for the first key the row shows.
struct BoardGuideCell {
    int sx, sy, sw;
    const char* key;
    const char* word;
    bool left = true, right = true;   // the frame's line at the tile's left and right end
};
inline const BoardGuideCell kBoardGuideCells[16] = {
    {0, 0, 76, "\u2195", "Choose"}, {0, 24, 46, "A", "OK"},      {0, 48, 62, "B", "Back"}, {0, 72, 60, "B", "Hide"},
    {80, 0, 66, "X", "Seats"},      {80, 24, 64, key_icons::kMinus, "Menu"}, {80, 48, 76, "\u2194", "Choose"},
    {80, 72, 38, "", "Move", false, true},
    {0, 96, 22, key_icons::kLeft, "", false, false},  {24, 96, 22, key_icons::kRight, "", false, false},
    {48, 96, 22, key_icons::kUp, "", false, false},   {72, 96, 22, key_icons::kDown, "", false, false},
    {0, 120, 22, key_icons::kLeft, "", true, false},  {24, 120, 22, key_icons::kRight, "", true, false},
    {48, 120, 22, key_icons::kUp, "", true, false},   {72, 120, 22, key_icons::kDown, "", true, false},
};
// The board game's key discs: A's green, B's red, the rest blue, on every sheet that shows a key.
inline fixture_draw::Rgba board_disc(const std::string& key) {
    if (key == "A") return {40, 120, 60, 255};
    if (key == "B") return {150, 50, 50, 255};
    return {60, 90, 150, 255};
}
// A texel row of a picture read 1080 / 272 texels a unit down (a draw that stretches to the screen).
inline int texel_y(int units) { return (int)((float)units * (1080.0f / 272.0f)); }
inline fixture_draw::Canvas board_guide(const std::string& font) {
    fixture_draw::Canvas c(640, 576);
    for (const BoardGuideCell& g : kBoardGuideCells) {
        const int x = 4 * g.sx, y = texel_y(g.sy), w = 4 * g.sw, h = texel_y(20);
        // A grey line round a dark fill: white is the labels' alone.
        const int fl = g.left ? 4 : 0, fr = g.right ? 4 : 0;
        c.box(x, y, w, h, {150, 150, 175, 255});
        c.box(x + fl, y + 4, w - fl - fr, h - 8, {40, 44, 70, 255});
        const int icon = h - 10;
        const bool has_key = *g.key != 0;
        if (has_key) {
            const int ix = *g.word ? x + 6 : x + (w - icon) / 2;
            key_icons::draw(c, font, ix, y + 5, icon, icon, g.key, board_disc(g.key), true);
        }
        if (!*g.word) {
            c.mark("picture", x, y, w, h);
            continue;
        }
        const int left = has_key ? x + 6 + icon + 6 : g.left ? x + 10 : x + 4, right = x + w - (g.right ? 14 : 4);
        const int px = key_icons::fitting_size(font, g.word, 46, right - left, h - 24);
        key_icons::draw_centred(c, fixture_draw::Face(font, px), (left + right) / 2.0, y + h / 2.0, g.word,
                                {255, 255, 255, 255});
        c.mark("picture", x, y, w, h);
    }
    return c;
}

// The move step's arrows in the board sheet (which Engine C's content draws): the cells its draw
// cuts for a step left (488, 1, 17, 30), right (487, 74, 17, 30), up (481, 33, 30, 17) and down
// (481, 55, 30, 17), read 4 texels a unit across and 1080 / 272 down; each a pale arrow pointing
// its way, 2 units inside its cell, with a dark rim a unit wide round it, so that it shows on the
// board's green and on its pale frame bars alike.
inline void board_move_arrows(fixture_draw::Canvas& c) {
    struct Arrow {
        int x, y, w, h, dx, dy;
    };
    const Arrow arrows[4] = {{488, 1, 17, 30, -1, 0}, {487, 74, 17, 30, 1, 0}, {481, 33, 30, 17, 0, -1},
                             {481, 55, 30, 17, 0, 1}};
    const fixture_draw::Rgba ink = {250, 245, 225, 255}, rim = {30, 35, 45, 255};
    for (const Arrow& a : arrows) {
        const int l = 4 * (a.x + 2), r = 4 * (a.x + a.w - 2), t = texel_y(a.y + 2), b = texel_y(a.y + a.h - 2);
        // Along the arrow's way from lo to hi: the head fills the half towards its way, the shaft
        // the rest, a third as thick; half its width across at each step.
        const bool level = a.dx != 0;
        const int lo = level ? l : t, hi = level ? r : b, half = level ? (b - t) / 2 : (r - l) / 2;
        const int mid = (lo + hi) / 2, way = level ? a.dx : a.dy;
        const auto across = [&](int u) {
            if (u < lo || u >= hi) return -1;
            const bool head = way < 0 ? u < mid : u >= mid;
            const double k = way < 0 ? (double)(u - lo) / (mid - lo) : (double)(hi - 1 - u) / (hi - 1 - mid);
            return head ? (int)(half * std::min(1.0, k)) : half / 3;
        };
        // A unit round it: 4 texels across a unit, 3 or 4 down.
        const int along_rim = level ? 4 : 3, across_rim = level ? 3 : 4;
        for (int pass = 0; pass < 2; pass++)
            for (int u = lo - (pass ? 0 : along_rim); u < hi + (pass ? 0 : along_rim); u++) {
                int w = across(u);
                if (!pass) {
                    for (int v = u - along_rim; v <= u + along_rim; v++) w = std::max(w, across(v));
                    if (w < 0) continue;
                    w += across_rim;
                }
                const fixture_draw::Rgba& colour = pass ? ink : rim;
                if (level)
                    c.box(u, (t + b) / 2 - w, 1, 2 * w + 1, colour);
                else
                    c.box((l + r) / 2 - w, u, 2 * w + 1, 1, colour);
            }
        c.mark("picture", 4 * a.x, texel_y(a.y), 4 * a.w, texel_y(a.y + a.h) - texel_y(a.y));
    }
}

// A prompt sheet at four texels a unit: round buttons in the 24 x 20 cells the records draw, each
// carrying its key's name: the confirm one (A, green) at (4, 7), up and down (the board's prompt of
// the records' list and of a page's middle entries) at (4, 31), the back one (B, red) at (4, 57),
// and up alone and down alone (a page's last and first entries) at (36, 7) and (36, 31). A prompt
// draws its cell 16 units high from 2 under its box's top and its word's letters from 6 over it,
// their capitals' middle a unit and a half under the cell's: each button leaves the top 4 units of
// its cell clear, so that its middle stands on its word's line.
inline fixture_draw::Canvas prompt_sheet(const std::string& font) {
    fixture_draw::Canvas c(256, 320);
    struct Key {
        int x, y;
        const char* name;
    };
    const Key keys[5] = {{4, 7, "A"}, {4, 31, "\u2195"}, {4, 57, "B"}, {36, 7, "\u2191"}, {36, 31, "\u2193"}};
    constexpr int kTop = 4;
    for (const Key& k : keys)
        key_icons::draw(c, font, 4 * k.x, 4 * (k.y + kTop), 4 * 24, 4 * (20 - kTop), k.name, board_disc(k.name), true);
    return c;
}

// The records pages' pictures, at four texels a unit as the viewer cuts them: each entry that shows
// a picture cuts one panel, which draws what its text names and says it in a caption. Texel
// rectangles {x, y, w, h} of the panels; the rest of a picture is plain ground that no entry reads.
struct PagePanel {
    int x, y, w, h;
};
// The controls: the stick and the direction buttons with a cursor, the confirm key, the back key.
inline constexpr PagePanel kControlsMove = {0, 1064, 640, 364}, kControlsConfirm = {640, 1072, 488, 288},
                           kControlsCancel = {640, 1360, 408, 280};
// The menus: a game's menu of chapters, a list with its side panel, the options.
inline constexpr PagePanel kMenusChapters = {0, 0, 440, 320}, kMenusSide = {0, 320, 440, 320},
                           kMenusOptions = {440, 0, 440, 320};
// The gallery: thirteen pictures of 256 x 280 texels, four to a row from y 1120.
inline PagePanel gallery_cell(int k) { return {256 * (k % 4), 1120 + 280 * (k / 4), 256, 280}; }

inline constexpr fixture_draw::Rgba kPageInk = {245, 245, 250, 255}, kPageLine = {200, 205, 220, 255};

// A panel's ground: a light frame round a dark fill of the page's colour.
inline void page_panel(fixture_draw::Canvas& c, const PagePanel& p, fixture_draw::Rgba fill) {
    c.box(p.x + 4, p.y + 4, p.w - 8, p.h - 8, kPageLine);
    c.box(p.x + 12, p.y + 12, p.w - 24, p.h - 24, fill);
}
// A caption whose ink is centred on (cx, cy), px pixels high at most.
inline void page_caption(fixture_draw::Canvas& c, const std::string& font, double cx, double cy,
                         const std::string& text, int px, fixture_draw::Rgba ink = kPageInk) {
    key_icons::draw_centred(c, fixture_draw::Face(font, px), cx, cy, text, ink);
}
// A right-pointing cursor whose tip is at (x, y).
inline void page_pointer(fixture_draw::Canvas& c, int x, int y, int size, fixture_draw::Rgba colour) {
    for (int k = 0; k < size; k++) c.box(x - size + k, y - (size - k) / 2, 1, size - k, colour);
}
// A list row: a bar, lit when chosen.
inline void page_row(fixture_draw::Canvas& c, int x, int y, int w, int h, bool lit) {
    c.box(x, y, w, h, lit ? fixture_draw::Rgba{235, 190, 80, 255} : fixture_draw::Rgba{110, 120, 150, 255});
}

inline fixture_draw::Canvas controls_picture(const std::string& font) {
    fixture_draw::Canvas c(1128, 1640, {40, 60, 100, 255});
    const fixture_draw::Rgba fill = {30, 45, 85, 255};
    // The stick, the direction buttons and the cursor they move down a column of rows. The entry
    // draws this cut with its left edge at x 253, just right of the page's down mark (centred on
    // x 240): its first 7 units are left clear, so that the panel and its frame stand off the mark.
    const PagePanel& m = kControlsMove;
    constexpr int kClear = 28;   // texels
    for (int y = m.y; y < m.y + m.h; y++)
        for (int x = m.x; x < m.x + kClear; x++) c.px[(size_t)y * c.w + x] = {0, 0, 0, 0};
    page_panel(c, {m.x + kClear, m.y, m.w - kClear, m.h}, fill);
    // The stick stands as far inside the panel's frame (its fill from x 40) as the cursor's rows
    // do from its right.
    c.disc(m.x + 138, m.y + 150, 70, {90, 95, 110, 255});
    c.disc(m.x + 138, m.y + 150, 40, {200, 205, 215, 255});
    page_caption(c, font, m.x + 138, m.y + 290, "Stick", 44);
    const int dx = m.x + 320, dy = m.y + 150;
    c.box(dx - 28, dy - 84, 56, 168, {200, 205, 215, 255});
    c.box(dx - 84, dy - 28, 168, 56, {200, 205, 215, 255});
    c.disc(dx, dy, 16, {90, 95, 110, 255});
    page_caption(c, font, dx, m.y + 290, "Buttons", 44);
    for (int r = 0; r < 3; r++) page_row(c, m.x + 490, m.y + 70 + 56 * r, 110, 36, r == 1);
    page_pointer(c, m.x + 480, m.y + 70 + 56 + 18, 30, kPageInk);
    page_caption(c, font, m.x + 530, m.y + 290, "Cursor", 44);
    // The confirm key beside the item it chooses.
    const PagePanel& a = kControlsConfirm;
    page_panel(c, a, fill);
    key_icons::draw(c, font, a.x + 40, a.y + 50, 140, 140, "A", board_disc("A"), true);
    page_row(c, a.x + 250, a.y + 80, 190, 36, false);
    page_row(c, a.x + 250, a.y + 136, 190, 36, true);
    page_pointer(c, a.x + 240, a.y + 154, 30, kPageInk);
    page_caption(c, font, a.x + a.w / 2, a.y + 240, "Confirm", 44);
    // The back key beside a screen stepping back to the one before.
    const PagePanel& b = kControlsCancel;
    page_panel(c, b, fill);
    key_icons::draw(c, font, b.x + 40, b.y + 44, 140, 140, "B", board_disc("B"), true);
    c.box(b.x + 250, b.y + 60, 110, 80, {110, 120, 150, 255});
    c.box(b.x + 220, b.y + 90, 110, 80, {235, 190, 80, 255});
    page_caption(c, font, b.x + b.w / 2, b.y + 230, "Cancel", 44);
    c.whole("picture");
    return c;
}

inline fixture_draw::Canvas menus_picture(const std::string& font) {
    fixture_draw::Canvas c(880, 640, {40, 90, 70, 255});
    const fixture_draw::Rgba fill = {30, 70, 55, 255};
    // A game's menu: its chapters, the cursor on the second.
    const PagePanel& m = kMenusChapters;
    page_panel(c, m, fill);
    page_caption(c, font, m.x + m.w / 2, m.y + 56, "Chapters", 40);
    for (int r = 0; r < 3; r++) {
        page_row(c, m.x + 70, m.y + 100 + 64 * r, 320, 48, r == 1);
        page_caption(c, font, m.x + 230, m.y + 124 + 64 * r, "Chapter " + std::to_string(r + 1), 30,
                     r == 1 ? fixture_draw::Rgba{30, 30, 40, 255} : kPageInk);
    }
    page_pointer(c, m.x + 62, m.y + 188, 28, kPageInk);
    // A list and the side panel that shows the chosen row's record.
    const PagePanel& s = kMenusSide;
    page_panel(c, s, fill);
    for (int r = 0; r < 4; r++) page_row(c, s.x + 40, s.y + 50 + 58 * r, 150, 40, r == 2);
    c.box(s.x + 220, s.y + 40, 180, 240, kPageLine);
    c.box(s.x + 226, s.y + 46, 168, 228, {20, 50, 40, 255});
    page_caption(c, font, s.x + 310, s.y + 90, "Record", 36);
    page_caption(c, font, s.x + 310, s.y + 150, "Day 3", 32);
    page_caption(c, font, s.x + 310, s.y + 210, "12:40", 32);
    // The options: how the games look and sound, each with its gauge.
    const PagePanel& o = kMenusOptions;
    page_panel(c, o, fill);
    page_caption(c, font, o.x + o.w / 2, o.y + 56, "Options", 40);
    const char* const rows[2] = {"Look", "Sound"};
    for (int r = 0; r < 2; r++) {
        const int y = o.y + 130 + 90 * r;
        page_caption(c, font, o.x + 110, y, rows[r], 34);
        c.box(o.x + 200, y - 10, 180, 20, {110, 120, 150, 255});
        c.box(o.x + 200, y - 10, 60 + 60 * r, 20, {235, 190, 80, 255});
    }
    c.whole("picture");
    return c;
}

inline fixture_draw::Canvas gallery_picture(const std::string& font) {
    fixture_draw::Canvas c(1024, 2240, {90, 70, 40, 255});
    for (int k = 0; k < 13; k++) {
        const PagePanel p = gallery_cell(k);
        c.box(p.x + 4, p.y + 4, p.w - 8, p.h - 8, kPageLine);
        // A small landscape of its own: a sky, a sun, a hill and the picture's number.
        const fixture_draw::Rgba sky = {(uint8_t)(40 + 10 * (k % 5)), (uint8_t)(70 + 9 * (k % 7)),
                                        (uint8_t)(130 + 7 * (k % 4)), 255};
        c.box(p.x + 12, p.y + 12, p.w - 24, p.h - 24, sky);
        c.disc(p.x + 50 + 6 * (k % 5), p.y + 70, 26, {250, 220, 120, 255});
        // The hill: a disc's cap that rises from the cell's floor, cut at the frame.
        const fixture_draw::Rgba hill = {(uint8_t)(50 + 10 * (k % 3)), (uint8_t)(120 + 8 * (k % 6)), 70, 255};
        const double cx = p.x + p.w / 2.0 + 12 * (k % 3 - 1), cy = p.y + p.h + 60.0, r = 170.0 + 6 * (k % 4);
        for (int y = p.y + 12; y < p.y + p.h - 12; y++) {
            const double dy = y + 0.5 - cy;
            if (dy * dy >= r * r) continue;
            const double half = std::sqrt(r * r - dy * dy);
            const int x0 = std::max(p.x + 12, (int)std::lround(cx - half)), x1 = std::min(p.x + p.w - 12, (int)std::lround(cx + half));
            if (x1 > x0) c.box(x0, y, x1 - x0, 1, hill);
        }
        page_caption(c, font, p.x + p.w - 64, p.y + 64, std::to_string(k + 1), 56);
    }
    c.whole("picture");
    return c;
}

// The thrown die's flash, 64 x 64 units, drawn whole over the die at half opacity: a pale gold
// band round its edge with a spark at each corner, clear inside, where the die shows its number.
inline fixture_draw::Canvas die_flash() {
    fixture_draw::Canvas c(256, 256);
    const fixture_draw::Rgba gold = {255, 236, 150, 255};
    constexpr int kBand = 20;   // texels
    c.box(0, 0, 256, kBand, gold);
    c.box(0, 256 - kBand, 256, kBand, gold);
    c.box(0, kBand, kBand, 256 - 2 * kBand, gold);
    c.box(256 - kBand, kBand, kBand, 256 - 2 * kBand, gold);
    for (int cx : {kBand, 256 - kBand})
        for (int cy : {kBand, 256 - kBand}) c.disc(cx, cy, 18, {255, 255, 235, 255});
    c.mark("highlight", 0, 0, 256, kBand);
    c.mark("highlight", 0, 256 - kBand, 256, kBand);
    c.mark("highlight", 0, kBand, kBand, 256 - 2 * kBand);
    c.mark("highlight", 256 - kBand, kBand, kBand, 256 - 2 * kBand);
    c.mark("fill", kBand, kBand, 256 - 2 * kBand, 256 - 2 * kBand);   // clear: the die shows through
    return c;
}

inline void board_game_files(std::vector<package_build::File>& f, const std::string& font,
                             std::string (*pack)(const std::string&)) {
    fixture_draw::Canvas fade(8, 8, {255, 255, 255, 255});
    fade.whole("fill");
    fade.repeats = true;   // one colour, stretched over the screen
    f.push_back({kTaskFade, fixture_draw::dds(fade)});
    f.push_back({kTaskGuide, fixture_draw::qwpl(board_guide(font), pack)});
    f.push_back({kTaskDieFlash, fixture_draw::qwpl(die_flash(), pack)});
    for (const char* name : kTaskPrompts) f.push_back({name, fixture_draw::dds(prompt_sheet(font))});
    f.push_back({kTaskPagePictures[0], fixture_draw::dds(controls_picture(font))});
    f.push_back({kTaskPagePictures[1], fixture_draw::dds(gallery_picture(font))});
    f.push_back({kTaskPagePictures[2], fixture_draw::dds(menus_picture(font))});
}

}  // namespace fixture_content

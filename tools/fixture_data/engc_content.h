// Engine C's part of the fixture game data set: the pictures its post-load set-up hands to its
// parts and scenes (the interface textures, frame textures and glyph tables drawn and measured
// here by code), its script program, group 1's key table, its text table, and the pictures its
// layers, planes and objects load by number. Header-only; the fixture builder includes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/fixture_data/board_content.h"
#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_font.h"
#include "tools/fixture_data/chart_build.h"
#include "tools/fixture_data/entry_content.h"
#include "tools/fixture_data/engc_title_build.h"
#include "tools/fixture_data/node_chart_build.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {

// Engine C's font: its own page, laid on the units of its layout.
inline const char* const kEngcFontFile = "font/engc.fnt";

namespace engc {

inline void put(std::string& s, size_t at, uint64_t v, int n) {
    if (s.size() < at + n) s.resize(at + n, '\0');
    fixture_draw::put(s, at, v, n);
}

// A command: 0xFF, its length, its code, four unread bytes, the operands.
inline std::string command(uint16_t code, const std::string& operands = "") {
    std::string c(8, '\0');
    c[0] = '\xff';
    c[1] = (char)(8 + operands.size());
    put(c, 2, code, 2);
    return c + operands;
}

// Script 1: message 1 (the label its start seeks), then its end.
inline std::string script_program() {
    const std::string script = command(3, std::string(4, '\0') + '\x01') + command(2);
    std::string p(16, '\0');
    put(p, 4, 1, 4);
    put(p, 8, 1, 4);
    put(p, 12, p.size(), 4);
    return p + script;
}

inline std::string key_table() {
    const size_t n = sizeof kEngcKeys / sizeof kEngcKeys[0];
    std::string t(4 + 8 * n, '\0');
    put(t, 0, n, 4);
    for (size_t k = 0; k < n; k++) {
        put(t, 4 + 8 * k, kEngcKeys[k].key, 4);
        t[4 + 8 * k + 6] = (char)kEngcKeys[k].kind;
        t[4 + 8 * k + 7] = (char)kEngcKeys[k].sub;
    }
    return t;
}

// {i32 count; 28-byte entries {u16 id, 2, i32 text A, 8, i32 text B, i32 text C, u8 value A, u8
// value B (1), 2}; the texts}. Text A, a term printed into messages and drawn in lists, in
// full-width characters; B and C, its readings, in two-byte units. Value A, how many of the term's
// characters reading B stands over (reading C over the rest): their share by the readings' lengths,
// so that each reading fits over its characters.
inline std::string text_table() {
    const size_t n = sizeof kEngcTexts / sizeof kEngcTexts[0];
    std::string t(4 + 28 * n, '\0');
    put(t, 0, n, 4);
    for (size_t i = 0; i < n; i++) {
        const size_t e = 4 + 28 * i;
        put(t, e, kEngcTexts[i].id, 2);
        const char* texts[3] = {kEngcTexts[i].a, kEngcTexts[i].b, kEngcTexts[i].c};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            put(t, e + at[k], t.size(), 4);
            t += (k == 0 ? full_width(texts[k]) : p0_text(texts[k])) + '\0';
        }
        const size_t n_a = strlen(kEngcTexts[i].a), n_b = strlen(kEngcTexts[i].b), n_c = strlen(kEngcTexts[i].c);
        t[e + 24] = (char)std::clamp<size_t>((n_a * n_b + (n_b + n_c) / 2) / (n_b + n_c), 1, n_a - 1);
        t[e + 25] = 1;
    }
    return t;
}

// Picture k: a small gradient of its own colour with a light frame.
inline fixture_draw::Canvas picture(size_t k) {
    fixture_draw::Canvas c(64, 32);
    const uint8_t r = (uint8_t)(40 + 8 * k), g = (uint8_t)(200 - 6 * k);
    c.vertical_gradient({r, g, 120, 255}, {20, 20, 40, 255});
    c.box(0, 0, 64, 1, {255, 255, 255, 255});
    c.box(0, 31, 64, 1, {255, 255, 255, 255});
    c.whole("picture");
    return c;
}

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

constexpr Rgba kInk{255, 255, 255, 255}, kShade{40, 44, 70, 255};

// The interface textures are drawn with their size and source rectangles on one factor (4 texels
// to a unit across and down): a cell {left, top, width, height} in units.
struct UCell {
    int l, t, w, h;
};
inline void fill(Canvas& c, const UCell& k, Rgba colour) { c.box(4 * k.l, 4 * k.t, 4 * k.w, 4 * k.h, colour); }
// Names the cell a piece of the kind.
inline void name_cell(Canvas& c, const char* kind, const UCell& k) { c.mark(kind, 4 * k.l, 4 * k.t, 4 * k.w, 4 * k.h); }
inline void frame(Canvas& c, const UCell& k, Rgba border, Rgba inside, int line = 4) {
    fill(c, k, border);
    c.box(4 * k.l + line, 4 * k.t + line, 4 * k.w - 2 * line, 4 * k.h - 2 * line, inside);
}
// The texels a text's ink fills, from its pen at (0, baseline 0).
inline fixture_draw::CanvasWord ink_of(const Face& face, const std::string& text) {
    fixture_draw::CanvasWord k{text, 1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    int pen = 0;
    for (unsigned char ch : text) {
        const FT_GlyphSlot g = face.glyph(ch);
        if (g->bitmap.width && g->bitmap.rows) {
            k.l = std::min(k.l, pen + g->bitmap_left), k.r = std::max(k.r, pen + g->bitmap_left + (int)g->bitmap.width);
            k.t = std::min(k.t, -g->bitmap_top), k.b = std::max(k.b, -g->bitmap_top + (int)g->bitmap.rows);
        }
        pen += (int)(g->advance.x >> 6);
    }
    return k;
}
// A word drawn at (x, baseline), listed by the texels its ink fills: where a reader sees it.
inline void draw_listed_by_ink(Canvas& c, const Face& face, int x, int baseline, const std::string& text, Rgba colour) {
    face.draw(c, x, baseline, text, colour);
    const fixture_draw::CanvasWord k = ink_of(face, text);
    c.words.back() = {text, x + k.l, baseline + k.t, x + k.r, baseline + k.b};
}
inline void label(Canvas& c, const Face& face, const UCell& k, const std::string& text, Rgba colour) {
    const int x = 4 * k.l + (4 * k.w - face.measure(text)) / 2;
    const int baseline = 4 * k.t + (4 * k.h + face.ascent()) / 2 - 2;
    draw_listed_by_ink(c, face, x, baseline, text, colour);
}
// A word with its ink in the middle of the texels (l, t, w, h), both ways.
inline void label_by_ink(Canvas& c, const Face& face, int l, int t, int w, int h, const std::string& text, Rgba colour) {
    const fixture_draw::CanvasWord k = ink_of(face, text);
    draw_listed_by_ink(c, face, l + (w - (k.r - k.l)) / 2 - k.l, t + (h - (k.b - k.t)) / 2 - k.t, text, colour);
}
// The face whose digits fill a digit cell of the number drawers: a digit's advance within the
// cell's width less a unit, its ascent within the cell's height. The drawers place a number's
// digits 3 units (small) or 2 units (large) further apart than their cells are wide, so that with
// the digits filling their cells a number reads as one word.
inline int digit_size(const std::string& font, const UCell& k) {
    int px = 4 * k.h;
    while (px > 8) {
        const Face f(font, px);
        if (f.measure("0") <= 4 * k.w - 4 && f.ascent() <= 4 * k.h) break;
        px--;
    }
    return px;
}
// The last word drawn, a single glyph drawn from x, listed by the columns its ink fills: where a
// reader sees a sign beside a number.
inline void list_by_ink(Canvas& c, const Face& face, int x, const std::string& text) {
    const FT_GlyphSlot g = face.glyph((unsigned char)text[0]);
    fixture_draw::CanvasWord& w = c.words.back();
    w.l = x + g->bitmap_left, w.r = w.l + (int)g->bitmap.width;
}
inline void disc(Canvas& c, const UCell& k, Rgba colour, double ring = 0) {
    c.disc(4 * (k.l + k.w / 2.0), 4 * (k.t + k.h / 2.0), 4 * std::min(k.w, k.h) / 2.0 - 2, colour, ring);
}
// A triangle pointing up or down in the cell.
inline void arrow(Canvas& c, const UCell& k, bool up, Rgba colour) {
    const int h = 4 * k.h - 8;
    for (int r = 0; r < h; r++) {
        const int row = up ? r : h - 1 - r, half = r * 4 * k.w / (2 * h);
        c.box(4 * k.l + 2 * k.w - half, 4 * k.t + 4 + row, 2 * half + 1, 1, colour);
    }
}

// A page drawn over the whole screen stretches its source as the screen is: layout units to its
// 1920 x 1080 texels.
inline int page_x(double u) { return (int)(u * 4); }
inline int page_y(double u) { return (int)(u * 1080.0 / 272.0); }
// Text on a page, its ink's top at (x, y) units.
inline void page_text(Canvas& c, const Face& f, double x, double y, const std::string& t, Rgba ink) {
    f.draw(c, page_x(x), page_y(y) + f.ascent(), t, ink);
}
// One-byte text in the font page's own glyph cells (half cells of kCellW x kCellH texels), each
// sampled bilinearly at `height` pixels a cell, as the game's text draws them: the labels a page
// picture carries read like the game's texts. Its ink starts at page unit x, the cells' top at y;
// neighbours' ink kGap texels apart, a space half a cell. Returns the width of its ink in pixels; with
// `dry` it only measures.
inline double cell_text(Canvas& c, const std::string& font, double x, double y, const std::string& t, double height,
                        Rgba ink, bool dry = false) {
    const fixture_font::Faces& faces = fixture_font::faces_of(font);
    const double sx = height / fixture_font::kCellW, sy = height / fixture_font::kCellH;
    const double left_edge = page_x(x), top = page_y(y);
    double pen = left_edge, ink_end = left_edge;
    for (const char ch : t) {
        if (ch == ' ') {
            pen += fixture_font::kCellW / 2 * sx;
            continue;
        }
        const fixture_draw::GlyphCell g =
            fixture_draw::glyph_cell(faces.face, faces.narrow, {(uint64_t)(uint8_t)ch, (uint32_t)(uint8_t)ch},
                                     fixture_font::kCellW, fixture_font::kCellH);
        const auto [lo, hi] = fixture_font::ink_columns(g);
        if (hi < 0) continue;
        const double cell_x = pen - lo * sx;
        auto at = [&](int xx, int yy) { return xx < 0 || yy < 0 || xx >= g.w || yy >= g.h ? 0.0 : g.at(xx, yy) / 255.0; };
        if (!dry)
            for (int py = (int)top; py < (int)std::ceil(top + g.h * sy); py++)
                for (int px = (int)cell_x; px < (int)std::ceil(cell_x + g.w * sx); px++) {
                    const double u = (px + 0.5 - cell_x) / sx - 0.5, v = (py + 0.5 - top) / sy - 0.5;
                    const int ux = (int)std::floor(u), vy = (int)std::floor(v);
                    const double fx = u - ux, fy = v - vy;
                    const double k = (at(ux, vy) * (1 - fx) + at(ux + 1, vy) * fx) * (1 - fy) +
                                     (at(ux, vy + 1) * (1 - fx) + at(ux + 1, vy + 1) * fx) * fy;
                    c.blend(px, py, ink, k);
                }
        ink_end = cell_x + (hi + 1) * sx;
        pen = ink_end + fixture_font::kGap * sx;
    }
    // What the page shows a reader: the words, from the first ink to the last over the cells' rows.
    if (!dry && ink_end > left_edge) {
        c.words.push_back({t, (int)left_edge, (int)top, (int)std::ceil(ink_end), (int)std::ceil(top + height)});
        if (fixture_draw::g_text_log)
            fixture_draw::g_text_log->push_back(
                {c.px.data(), t, (int)left_edge, (int)top, (int)std::ceil(ink_end), (int)std::ceil(top + height)});
    }
    return ink_end - left_edge;
}
// A page: a gradient from top to bottom, with the line of its keys along the bottom when given.
inline Canvas page(const std::string& font, Rgba top, Rgba bottom, const std::string& keys = "") {
    Canvas c(1920, 1080);
    c.vertical_gradient(top, bottom);
    c.whole("picture");
    if (!keys.empty()) page_text(c, Face(font, 40), 24, 246, keys, {200, 200, 220, 230});
    return c;
}
// A dark panel on a page, with a light edge along its top. Its edges are named lines: where the
// panel meets the page round it, a mark must stand on one side.
inline void page_panel(Canvas& c, double x, double y, double w, double h) {
    c.box(page_x(x), page_y(y), page_x(w), page_y(h), {0, 0, 0, 110});
    c.box(page_x(x), page_y(y), page_x(w), 4, {200, 210, 240, 160});
    c.mark("line", page_x(x), page_y(y), page_x(w), 4);
    c.mark("line", page_x(x), page_y(y), 2, page_y(h));
    c.mark("line", page_x(x + w) - 2, page_y(y), 2, page_y(h));
    c.mark("line", page_x(x), page_y(y + h) - 2, page_x(w), 2);
}

// The collection's two pages. The grid (collection_a): the 200 finds' places, 10 columns of 20 where
// the scene puts each find's mark (its cell 6 units from (50 + 20 c + 43 (c / 2), 22 + 7 r, 8 more
// from row 10)), on a dark ground, the info panel's box along the bottom and the page's name in
// the bottom corner the percent leaves. The detail (collection_b): a panel under the find's text.
// The rows of their keys are the scene's own.
inline Canvas collection_grid(const std::string& font) {
    Canvas c = page(font, {24, 30, 60, 255}, {8, 10, 24, 255});
    for (int col = 0; col < 10; col++) {
        const int x = 48 + 20 * col + 43 * (col / 2);
        // A pair of columns' panel from 2 units above its first cell (the key row above it ends by
        // 19), its top edge (a rim that row must clear) marked.
        if (col % 2 == 0) {
            c.box(page_x(x - 2), page_y(20), page_x(32), page_y(153), {255, 255, 255, 14});
            c.mark("line", page_x(x - 2), page_y(20), page_x(32), 2);
        }
        for (int r = 0; r < 20; r++) {
            const int y = 21 + 7 * r + (r >= 10 ? 8 : 0);
            c.box(page_x(x + 2), page_y(y + 1), page_x(6), page_y(6), {255, 255, 255, 40});
        }
    }
    page_panel(c, 120, 202, 350, 44);
    page_text(c, Face(font, 44), 6, 250, "Collection", {220, 220, 240, 220});
    return c;
}
inline Canvas collection_detail(const std::string& font) {
    Canvas c = page(font, {20, 26, 50, 255}, {6, 8, 20, 255});
    page_panel(c, 20, 60, 440, 180);
    return c;
}

// The settings scene's two pages. The first (settings_a) labels its five rows (anchors at x 40, y 60,
// 96, 132, 170 and 204, the row cursor ending at each anchor): music and effects with their
// gauges' tracks at x + 177 (169 x 16, 7 and 9 below the row), the on/off flag's two places (its
// bracket marker 25 wide at x + 280 or x + 342), the option's number (ending at x 344 of row 3) and
// the row that opens the second page. The second (settings_b) is the pad the inputs are laid on:
// the heading and labels are the scene's own texts, and so are both pages' rows of keys.
inline Canvas settings_main(const std::string& font) {
    Canvas c = page(font, {26, 30, 58, 255}, {8, 8, 20, 255});
    const Rgba ink{230, 230, 245, 255};
    page_text(c, Face(font, 48), 6, 2, "Settings", {220, 220, 240, 220});
    static const char* const kRows[5] = {"Music", "Effects", "Read text only", "Text speed", "Inputs..."};
    static const int kY[5] = {60, 96, 132, 170, 204};
    // Each label's capitals (from 3.9 to 13.6 units below its cell's top, the font's 'H' rows 6 to
    // 21 of 28: their middle 8.75 down) level with what its row shows: the row cursor's ink (13.5
    // units below its anchor, its icon drawn from 2 units over the anchor) and music's and
    // effects' gauges (16 units high from 7 and 9 below their anchors: their middle 15 and 17
    // below). Music's stands on its gauge's middle, 1.5 units under the cursor's; effects' gauge
    // stands 3.5 units under the cursor, and its label between the two, 1.5 units above the
    // gauge's middle. The option's digit stands level with its row's (row 3's anchor is 170 for it).
    constexpr double kCapsMiddle = 8.75;
    constexpr double kMiddle[5] = {15, 15.55, 13.1, 13.1, 13.1};
    constexpr double kLabel = 72;   // a cell's height in pixels
    for (int r = 0; r < 5; r++) cell_text(c, font, 44, kY[r] + kMiddle[r] - kCapsMiddle, kRows[r], kLabel, ink);
    for (int r = 0; r < 2; r++) {
        const int y = kY[r] + (r ? 9 : 7);
        c.box(page_x(215), page_y(y - 2), page_x(173), page_y(20), {200, 200, 220, 255});
        c.box(page_x(216), page_y(y - 1), page_x(171), page_y(18), {12, 14, 30, 255});
    }
    for (const auto& [dx, word] : {std::pair<int, const char*>{280, "On"}, {342, "Off"}}) {
        const double w = cell_text(c, font, 0, 0, word, kLabel, ink, true);
        cell_text(c, font, 40 + dx + (25 - w / 4.0) / 2, kY[2] + kMiddle[2] - kCapsMiddle, word, kLabel, ink);
    }
    return c;
}
inline Canvas settings_slots(const std::string& font) {
    Canvas c = page(font, {22, 36, 50, 255}, {6, 10, 16, 255});
    // The pad's face only: its slots' labels and highlights stand anywhere on it, clear of any
    // outline inside it.
    c.box(page_x(100), page_y(40), page_x(280), page_y(180), {255, 255, 255, 16});
    c.mark("fill", page_x(100), page_y(40), page_x(280), page_y(180));
    // The heading's tab on the face's top edge, under the heading the scene centres on x 292 (its
    // ink from about 2 units right of that, its capitals' middle 130 texels down): 72 units wide
    // about the ink's middle, from 102 texels down to the face.
    c.box(1031, 102, 289, page_y(40) - 102, {255, 255, 255, 16});
    c.mark("word", 1031, 102, 289, page_y(40) - 102);
    return c;
}

// The save and load scene's page, in display texels: the slot list's column and the side panel.
// The keys are the scene's to draw, for what the list takes at the time (browsing, a question, a
// notice), below the slot note's box. The column's panel holds the list's cursor too, which stands
// in the 14 units left of the rows' frames (its wedge from 141 to 151).
inline Canvas save_background(const std::string& font) {
    Canvas c = page(font, {30, 44, 66, 255}, {8, 12, 20, 255});
    page_panel(c, 137, 6, 333, 196);
    page_panel(c, 8, 6, 126, 196);
    return c;
}

// Texture 0: the wait markers, the digits and minus sign (12 x 18 units from (0, 40)), styles 0..3,
// the bracket ends, the collection's two marks, the tile, the two marks, the cursor icon, the
// pointer, the banner that pulses (also the loading banner), the gauge, the default-colour banner
// (a plain plate, the hub the stick menu draws its four actions round) and the toast's panel.
inline Canvas ui0(const std::string& font) {
    Canvas c(1024, 1024);
    // The wait markers, a letter's size in their 32-unit cells: the script draws a cell 30 units
    // square from 5 units above the text line's y, 2 units past the pen where the page's text
    // ends, and the line's letters stand 12 to 21 units down the cell. Each mark lies in a 9-unit
    // square from 2 units in and 13 down, beside the last letter and on its rows.
    disc(c, {34, 13, 9, 9}, kInk);
    arrow(c, {66, 13, 9, 9}, false, kInk);
    // Named by the ink of their shapes: the disc's inscribed square, the arrow's wide half.
    c.mark("marker", 4 * 34 + 7, 4 * 13 + 7, 22, 22);
    c.mark("marker", 4 * 66, 4 * 13 + 4, 36, 14);
    const Face digits(font, digit_size(font, {0, 40, 12, 18})), banner(font, 80);
    for (int d = 0; d <= 10; d++) label(c, digits, {12 * d, 40, 12, 18}, d < 10 ? std::to_string(d) : "-", kInk);
    // Glyph styles 0..3: the button icons of the prompts (key_icons.h).
    for (int k = 0; k < 4; k++)
        key_icons::draw(c, font, 4 * 24 * k, 4 * 64, 4 * 24, 4 * 24, key_icons::engc_key_of_style(k),
                        key_icons::disc_colour(k), true);
    // The name entry's slot mark, drawn over the letter at the edit position: a frame whose inside
    // is clear, so that the letter shows through it, as wide as the slots' 28-unit pitch (the rest of
    // its 32-unit cell clear), so that it stays clear of the next slot's letter. The scene sets the
    // cell one unit above the name panel's top line (at 24; its bottom line at 56) and the letters
    // 4 units below the cell's top: the frame runs from 4 units down to 30, round the letter and
    // 3 units clear of either line.
    for (const UCell& side : {UCell{160, 36, 28, 1}, UCell{160, 61, 28, 1}, UCell{160, 36, 1, 26}, UCell{187, 36, 1, 26}})
        fill(c, side, kInk);
    name_cell(c, "cursor", {160, 36, 28, 26});
    // The bracket ends round the chosen item: a left and a right bracket, strokes 3 units thick,
    // clear of the cells' last rows (the box below a popup's choice keeps its frame). Each is drawn
    // 16 units wide beside its item's box, the left one ending at the box's left edge, the right
    // one from its right edge: the ink lies in the half of its cell next to the box, from 3 to 8
    // units out, so that items 8 units apart (the name entry's page tabs) keep their neighbours'
    // letters clear of it.
    for (const int l : {192, 224}) {
        const bool left = l == 192;
        const int ink = left ? l + 8 : l + 3;
        fill(c, {left ? ink : ink + 2, 34, 3, 26}, kInk);
        fill(c, {ink, 34, 5, 3}, kInk);
        fill(c, {ink, 57, 5, 3}, kInk);
        c.mark(left ? "bracket_left" : "bracket_right", 4 * ink, 4 * 34, 4 * 5, 4 * 26);
    }
    // The collection grid's marks of a new find and of a viewed one.
    disc(c, {132, 40, 6, 6}, {255, 220, 90, 255});
    disc(c, {138, 40, 6, 6}, {150, 170, 210, 255});
    name_cell(c, "indicator", {132, 40, 6, 6});
    name_cell(c, "indicator", {138, 40, 6, 6});
    // The scroll marks, drawn centred on a list's or a panel's top and bottom line: the up mark's
    // wedge in the upper 12 units of its 30-unit cell, the down mark's in the lower 12, so that each
    // stands outside the line it is centred on and clear of it.
    arrow(c, {193, 66, 30, 12}, true, kInk);
    arrow(c, {225, 82, 30, 12}, false, kInk);
    name_cell(c, "indicator", {193, 66, 30, 12});
    name_cell(c, "indicator", {225, 82, 30, 12});
    // The cursor: a wedge pointing right, a capital's height (12 units) on the middle rows of its
    // 28 x 31 cell (9 to 21), 10 units long, its tip 4 units short of the cell's right edge, which
    // a draw sets beside its entry (a mirrored draw reads the cell only up to that tip); the rest
    // of the cell is clear.
    for (int r = 0; r < 4 * 12; r++) {
        const int w = std::max(1, 4 * 10 * (r < 24 ? r + 1 : 48 - r) / 24);
        c.box(4 * 242, 4 + 4 * 9 + r, w, 1, kInk);
    }
    c.mark("pointer", 4 * 242, 4 + 4 * 9, 4 * 10, 4 * 12);
    // The pointer drawn to end at its x, y (the collection's chosen cell, whose grid rows lie 7
    // units apart): a wedge pointing right along the cell's bottom rows, 10 units long and 5 high,
    // its tip on the right edge, so that it stands on its own row and not over the row above.
    for (int y = 106; y < 4 * 32; y++) {
        const int w = (int)std::lround(40 * (1 - std::abs(y - 116.5) / 10.5));
        if (w > 0) c.box(4 * 192 + 88, 4 * 96 + y, w, 1, kInk);
    }
    c.mark("pointer", 4 * 192 + 88, 4 * 96 + 106, 40, 22);
    c.box(0, 381, 768, 131, {20, 20, 40, 220});
    // Its word in the middle of the rows the loading banner shows (96 to 128 units of the 272-row
    // screen: texels 381 to 508), by its ink: centred by the face's ascent, the descender of its
    // "p" ran to the banner's foot.
    label_by_ink(c, banner, 0, 381, 768, 127, "please wait", kInk);
    c.mark("indicator", 0, 381, 768, 131);
    fill(c, {0, 208, 169, 16}, {90, 200, 120, 255});
    name_cell(c, "indicator", {0, 208, 169, 16});
    frame(c, {0, 232, 160, 24}, kInk, kShade);   // the default-colour banner: the stick menu's hub
    frame(c, {0, 136, 208, 28}, kInk, kShade);   // the toast's panel
    name_cell(c, "fill", {0, 232, 160, 24});
    name_cell(c, "fill", {0, 136, 208, 28});
    // The hub's rim: the words in it keep clear of its lines.
    c.mark("line", 0, 928, 640, 4);
    c.mark("line", 0, 1020, 640, 4);
    c.mark("line", 0, 928, 4, 96);
    c.mark("line", 636, 928, 4, 96);
    return c;
}

// The message window's indicators, 64-unit tiles of texture 1 that it draws at 60 % in the
// screen's lower right corner, pulsing: skipping (two wedges), the automatic advance (one) and a
// wait for the game's files (three dots), each over its word.
struct Indicator {
    UCell tile;
    Rgba inside;
    int wedges;   // 0: the three dots
    const char* word;
};
inline const Indicator kIndicators[3] = {{{0, 128, 64, 64}, {70, 110, 180, 255}, 2, "SKIP"},
                                         {{0, 192, 64, 64}, {180, 110, 70, 255}, 1, "AUTO"},
                                         {{64, 192, 64, 64}, {90, 170, 90, 255}, 0, "WAIT"}};
inline void indicator(Canvas& c, const std::string& font, const Indicator& k) {
    frame(c, k.tile, kInk, k.inside, 8);
    const int l = 4 * k.tile.l, t = 4 * k.tile.t;
    if (k.wedges == 0)
        for (int d = 0; d < 3; d++) c.disc(l + 68 + 60 * d, t + 76, 18, kInk);
    for (int w = 0; w < k.wedges; w++) {   // wedges 56 texels long and 72 high, pointing right
        const int x = l + 128 - 28 * k.wedges + 56 * w;
        for (int r = 0; r < 72; r++) c.box(x, t + 40 + r, std::max(1, 56 * (r < 36 ? r : 71 - r) / 36), 1, kInk);
    }
    name_cell(c, "indicator", k.tile);
    const UCell words{k.tile.l, k.tile.t + 34, k.tile.w, 22};
    label(c, Face(font, key_icons::fitting_size(font, k.word, 64, 4 * words.w - 96, 4 * words.h - 16)), words, k.word, kInk);
}

// The large digits in their 16 x 24-unit cells from (0, 68): as tall as digit_size makes them and
// widened until the widest one's ink fills its cell less a texel either side, each one's ink
// centred in its cell. A number draws its cells 18 units apart: its digits then stand 2 units
// apart, as a word's letters. Each digit's word is its cell's columns over the rows its ink fills.
// The large digits' face: its size and its em's width, widened as above.
inline std::pair<int, int> large_digit_face(const std::string& font) {
    const int px = digit_size(font, {0, 68, 16, 24});
    const auto widest = [](const Face& f) {
        int w = 0;
        for (char d = '0'; d <= '9'; d++) w = std::max(w, (int)f.glyph((unsigned char)d)->bitmap.width);
        return w;
    };
    int em = px;
    while (em < 3 * px && widest(Face(font, px, em + 1)) <= 4 * 16 - 2) em++;
    return {px, em};
}

inline void large_digits(Canvas& c, const std::string& font) {
    const auto [px, em] = large_digit_face(font);
    const Face digits(font, px, em);
    const int baseline = 4 * 68 + (4 * 24 + digits.ascent()) / 2 - 2;
    for (int d = 0; d < 10; d++) {
        const std::string s = std::to_string(d);
        const FT_GlyphSlot g = digits.glyph((unsigned char)s[0]);
        digits.draw(c, 4 * 16 * d + (4 * 16 - (int)g->bitmap.width) / 2 - g->bitmap_left, baseline, s, kInk);
        fixture_draw::CanvasWord& w = c.words.back();
        w.l = 4 * 16 * d, w.r = 4 * 16 * (d + 1);
        w.t = baseline - g->bitmap_top, w.b = w.t + (int)g->bitmap.rows;
    }
}

// Texture 1: styles 4..16 in 16-unit cells, the tile, the large digits (16 x 24 units from
// (0, 68)), the small piece, the three indicators, the style overlays and the scroll bar.
inline Canvas ui1(const std::string& font) {
    Canvas c(1024, 1024);
    // Styles 9 and 10 (Y and Minus) are drawn from their cells less one unit on every side: their
    // discs keep that margin.
    for (int s = 4; s <= 16; s++) {
        const UCell k = s <= 10 ? UCell{16 * (s - 4), 0, 16, 16} : UCell{16 * (s - 11), 16, 16, 16};
        const int m = s == 9 || s == 10 ? 4 : 0;
        key_icons::draw(c, font, 4 * k.l + m, 4 * k.t + m, 4 * k.w - 2 * m, 4 * k.h - 2 * m,
                        key_icons::engc_key_of_style(s), key_icons::disc_colour(s), true);
    }
    frame(c, {128, 0, 35, 35}, kInk, kShade);
    name_cell(c, "picture", {128, 0, 35, 35});
    large_digits(c, font);
    // The percent sign beside a number, in the large digits' face (the figures' sign): its ink
    // from its cell's left edge, where the number's last digit's cell ends 2 units before it, as
    // far as the number's digits stand apart.
    const auto [px, em] = large_digit_face(font);
    const Face percent(font, px, em);
    const int sign_x = 4 * 160 - percent.glyph('%')->bitmap_left;
    percent.draw(c, sign_x, 4 * 68 + (4 * 24 + percent.ascent()) / 2 - 2, "%", kInk);
    list_by_ink(c, percent, sign_x, "%");
    for (const Indicator& k : kIndicators) indicator(c, font, k);
    // The D-pad styles' overlays, drawn at half size past a corner of the icon: clear, as the
    // icons' own arrows name their directions (a mark there stood beside the disc, on nothing).
    for (const UCell& o : {UCell{96, 128, 24, 24}, UCell{120, 128, 24, 24}, UCell{96, 152, 24, 24}, UCell{120, 152, 24, 24}})
        name_cell(c, "blank", o);
    frame(c, {224, 48, 24, 208}, {200, 200, 200, 255}, {40, 40, 40, 220}, 8);
    fill(c, {192, 48, 16, 48}, kInk);
    name_cell(c, "indicator", {224, 48, 24, 208});
    name_cell(c, "indicator", {192, 48, 16, 48});
    return c;
}

// Texture 2: the two strips; texture 3: the message box backdrop (a rim row, then the band that
// stretches); texture 4: a whole picture.
inline Canvas ui2() {
    Canvas c(128, 128);
    fill(c, {0, 1, 32, 15}, {70, 130, 200, 255});
    fill(c, {0, 16, 32, 16}, {200, 130, 70, 255});
    c.whole("picture");
    return c;
}
inline Canvas ui3() {
    Canvas c(128, 128);
    fill(c, {0, 1, 31, 28}, {220, 220, 240, 230});
    c.box(0, 4 * 1 + 8, 124, 4 * 28 - 8, {20, 24, 48, 210});
    fill(c, {0, 29, 31, 1}, {20, 24, 48, 210});
    c.whole("fill");
    return c;
}
inline Canvas ui4() {
    Canvas c(256, 128);
    c.vertical_gradient({60, 90, 160, 255}, {10, 10, 30, 255});
    c.disc(128, 64, 40, kInk, 6);
    c.whole("picture");
    return c;
}

// Frame style k: a border texture of 3 x 3 cells of 32 units (corners, edges, an unused centre)
// and a 64-unit fill tile. The rim runs along the centre cell's sides and stops where they meet:
// a corner cell holds only the joint in its inner corner, so no line reaches past a box's corner.
inline Canvas frame_border(int k) {
    Canvas c(384, 384);
    const Rgba rim[3] = {{230, 230, 240, 255}, {120, 200, 255, 255}, {255, 190, 90, 255}};
    c.box(0, 0, 384, 384, {0, 0, 0, 0});
    for (int i = 116; i < 268; i++)
        for (int t = 0; t < 12; t++) {
            c.blend(i, 116 + t, rim[k], 1), c.blend(i, 256 + t, rim[k], 1);   // the rims along the edges
            c.blend(116 + t, i, rim[k], 1), c.blend(256 + t, i, rim[k], 1);
        }
    c.mark("line", 116, 116, 152, 12);
    c.mark("line", 116, 256, 152, 12);
    c.mark("line", 116, 116, 12, 152);
    c.mark("line", 256, 116, 12, 152);
    return c;
}
// Every style fills opaque: a window (style 0: panels, lists, popups and notices) drawn over
// another hides what lies under it, and a chart's label (styles 1 and 2) the map's lines under its
// word. The boxes tile the fill over their inside, so it is seamless: its shade rises and falls
// once over the tile, the same at its top and bottom rows.
inline Canvas frame_fill(int k) {
    Canvas c(256, 256);
    const uint8_t alpha = 255;
    const Rgba top[3] = {{30, 34, 70, alpha}, {20, 60, 70, alpha}, {70, 40, 30, alpha}};
    for (int y = 0; y < 256; y++)
        c.box(0, y, 256, 1, fixture_draw::mix(top[k], {10, 10, 20, alpha}, (1.0 - std::cos(2.0 * M_PI * y / 256.0)) / 2.0));
    c.whole("fill");
    return c;
}

// Glyph tables. Bearings: the glyphs of ASCII and of the Shift-JIS rows 0x81 to 0x92, from each
// glyph's cell on Engine C's font page (fixture_font::unit_file) as the engine draws it (the whole
// cell 18 units wide at 100 %, its pen moving by 24 units less both bearings), none for a character
// the font does not draw. Colour ramps: 16 palettes, each level j of palette k a tint of 17 j.
inline std::string glyph_bearings(const std::string& font) {
    std::string t(2, '\0');
    put(t, 0, fixture_font::kUnitIndexed, 2);
    return t + fixture_font::indexed_unit_bearings(font, 18, 24, 24);
}
inline std::string glyph_ramps() {
    static const double kTints[16][3] = {{1, 1, 1},      {1, 1, 0.4},     {0.5, 1, 1},     {1, 0.45, 0.45},
                                         {0.5, 1, 0.5},  {0.6, 0.6, 0.6}, {1, 0.7, 0.3},   {0.7, 0.6, 1},
                                         {1, 0.6, 0.9},  {0.4, 0.7, 1},   {0.9, 0.9, 0.7}, {0.3, 0.3, 0.3},
                                         {1, 0.85, 0.2}, {0.6, 1, 0.8},   {0.8, 0.5, 0.3}, {0.85, 0.85, 1}};
    std::string t(16 + 64 * 16, '\0');
    memcpy(&t[0], "engc ramps", 10);
    for (int k = 0; k < 16; k++)
        for (int j = 0; j < 16; j++)
            for (int c = 0; c < 3; c++) t[16 + 64 * (size_t)k + 4 * (size_t)j + (size_t)c] = (char)std::lround(17 * j * kTints[k][c]);
    return t;
}

// A picture of a layer, plane or object: a framed gradient of its own colour.
inline Canvas part_picture(size_t k) {
    Canvas c(128, 96);
    c.vertical_gradient({(uint8_t)(60 + 25 * k), (uint8_t)(180 - 20 * k), 110, 255}, {20, 20, 40, 255});
    c.box(0, 0, 128, 4, kInk);
    c.box(0, 92, 128, 4, kInk);
    c.whole("picture");
    return c;
}

// The task tree's pictures, at four texels a unit: the title's full-screen picture and its
// 320 x 100 banner; the interface sheet with the value icons 1..8 in 64 x 70 cells from (0, 283),
// the Minus key at (48, 130), the status plate at (148, 362) and the mark at (152, 390); per kind
// a 64 x 128 row icon and portrait.
inline Rgba kind_colour(int k) { return {(uint8_t)(60 + 24 * k), (uint8_t)(200 - 18 * k), (uint8_t)(90 + 20 * (k % 4)), 255}; }
inline Canvas title_a(const std::string& font) {
    Canvas c(1920, 1088);
    c.vertical_gradient({30, 60, 120, 255}, {8, 10, 30, 255});
    // A ring each side of the menu, clear of the banner (to texel row 432), which fades with it.
    for (int cx : {300, 1620}) {
        c.disc(cx, 760, 150, {240, 200, 90, 255}, 20);
        c.mark("picture", cx - 150, 610, 300, 300);
    }
    Face(font, 160).draw_centred(c, "quil", kInk);
    c.whole("picture");
    return c;
}
inline Canvas title_b(const std::string& font) {
    Canvas c(1280, 400);
    frame(c, {0, 0, 320, 100}, kInk, {120, 40, 60, 255}, 12);
    label(c, Face(font, 120), {0, 0, 320, 100}, "slots", kInk);
    name_cell(c, "picture", {0, 0, 320, 100});
    return c;
}
// The value icons 1 to 8 in a row of cells 64 units wide and h high from (0, 283).
inline void value_icons(Canvas& c, const std::string& font, int h) {
    const Face digits(font, 120);
    for (int v = 1; v <= 8; v++) {
        const UCell k{64 * (v - 1), 283, 64, h};
        disc(c, k, kind_colour(v - 1));
        label(c, digits, k, std::to_string(v), kInk);
        name_cell(c, "picture", k);
    }
}
inline Canvas ui_sheet(const std::string& font) {
    Canvas c(2048, 1664);
    value_icons(c, font, 70);
    // The Minus button beside the guides' "Menu": its key icon, drawn 40 units wide from its 48.
    key_icons::draw(c, font, 4 * 48 + 24, 4 * 130, 4 * 24 + 48, 4 * 24, key_icons::kMinus, key_icons::disc_colour(0), true);
    // The seats' list draws its status box (148, 362, 115, 24) and its marks (152, 390, 40, 16)
    // stretched as the screen is, their source read 1080 / 272 texels a unit down: drawn in those
    // rows, the box shows its four edges and the marks whole. The row stands its three marks as a
    // chain, the outer two 2 units under the box's top and the middle one 8: each mark's ink is a
    // disc 10 units across in its cell's top 12 rows, so that the lower one too ends 4 units inside
    // the box's bottom edge.
    const int box_t = page_y(362), box_h = page_y(362 + 24) - box_t;
    c.box(4 * 148, box_t, 4 * 115, box_h, kInk);
    c.box(4 * 148 + 4, box_t + 4, 4 * 115 - 8, box_h - 8, kShade);
    c.mark("fill", 4 * 148, box_t, 4 * 115, box_h);
    const int mark_t = page_y(390 + 1), mark_b = page_y(390 + 11);
    c.disc(4 * (152 + 20), (mark_t + mark_b) / 2.0, (mark_b - mark_t) / 2.0, {250, 220, 80, 255});
    c.mark("indicator", 4 * (152 + 15), mark_t, 4 * 10, mark_b - mark_t);
    // The turn's time gauge (0, 208, 169, 16), stretched as the screen is: a lit bar in a light
    // line. The gauge's dark cover lies over the time left, from its right end: the bar lit from
    // the left shows the time gone.
    const int bar_t = page_y(208), bar_h = page_y(208 + 16) - bar_t;
    c.box(0, bar_t, 4 * 169, bar_h, kInk);
    c.box(8, bar_t + 8, 4 * 169 - 16, bar_h - 16, {250, 200, 70, 255});
    c.mark("indicator", 0, bar_t, 4 * 169, bar_h);
    return c;
}
// A kind's row icon, 64 x 128 units, drawn 32 x 64 at a row's top left: the token in its upper
// half, above the status box the row draws from 38 units down.
inline Canvas kind_icon(int k) {
    Canvas c(256, 512);
    disc(c, {0, 8, 64, 64}, kind_colour(k));
    name_cell(c, "picture", {0, 8, 64, 64});
    return c;
}
// A kind's portrait, 64 x 104 units: the seat picture draws it a quarter of its texels from the top
// of the screen (4 units taller), so it ends at 108, above the die panel's box at 112. The name
// plate and its gauge stand over the picture's top (to y 42 at the screen's top right, where the
// picture slides in), and the board's top band ends in an ornament at (316, 39)-(325, 53) beside
// where it stands: the picture is clear down to 52 units (54 drawn), its panel and ring under.
inline Canvas portrait(int k) {
    Canvas c(256, 416);
    c.vertical_gradient(kind_colour(k), {20, 20, 40, 255});
    for (int y = 0; y < 4 * 52; y++)
        for (int x = 0; x < 256; x++) c.px[(size_t)y * c.w + x] = {0, 0, 0, 0};
    disc(c, {10, 56, 44, 44}, kInk, 12);
    c.mark("picture", 0, 4 * 52, 256, 416 - 4 * 52);
    return c;
}

// The chart scene's backdrop, drawn over the screen keeping its proportions (480 x 272 units at
// 4 texels each: a dusk gradient with a grid every 40 units), and its marks sheet (272 x 76 units):
// the choice marks in the rows the chart reads, (0, 0, 85, 64) a cross, (85, 0, 95, 74) a disc and
// (181, 0, 80, 64) a ring.
inline Canvas chart_backdrop() {
    Canvas c(1920, 1088);
    c.vertical_gradient({30, 40, 90, 255}, {90, 60, 50, 255});
    for (int x = 0; x < 1920; x += 160) c.box(x, 0, 4, 1088, {120, 130, 170, 255});
    for (int y = 0; y < 1088; y += 160) c.box(0, y, 1920, 4, {120, 130, 170, 255});
    c.whole("picture");
    return c;
}
inline Canvas chart_marks() {
    Canvas c(4 * 272, 4 * 76);
    for (int k = 0; k < 4 * 64; k++) {   // the cross: two strokes corner to corner
        const int x = 4 * 10 + k * 4 * 65 / (4 * 64);
        c.box(x, 4 * 2 + k * 4 * 60 / (4 * 64), 24, 24, {230, 80, 80, 255});
        c.box(x, 4 * 62 - k * 4 * 60 / (4 * 64) - 24, 24, 24, {230, 80, 80, 255});
    }
    disc(c, {85, 0, 95, 74}, {240, 200, 80, 255});
    disc(c, {181, 0, 80, 64}, kInk, 4 * 6);
    name_cell(c, "indicator", {0, 0, 85, 64});
    name_cell(c, "indicator", {85, 0, 95, 74});
    name_cell(c, "indicator", {181, 0, 80, 64});
    return c;
}

// Scenario 0's chart: page 0 (960 x 544) with three labels (the second needs flag 20, the third
// is fixed to the screen), two objects (the second hidden until flag 21) and their captions, the
// general list and two label menus; page 1 (640 x 400) with one label and one object. Scenario
// 2's chart numbers its second page 2, the page its stored view (the scenario's number) names. Its
// texts and menu items are two-byte units, its pages and records aligned.
inline std::string chart_data(int32_t second_page = 1) {
    using namespace chart_build;
    Page a;
    a.id = 0, a.w = 960, a.h = 544, a.flag_first = 20, a.flag_last = 22;
    // Labels and objects lie on the picture, behind the screen's bars (10055) and their keys.
    a.labels = {{.x = 240, .y = 180, .depth = 12000, .key = 1, .menu = 1},
                {.x = 700, .y = 380, .depth = 12000, .key = 2, .menu = 2, .require = {20}},
                {.x = 60, .y = 240, .depth = 12000, .key = 3, .menu = 0, .on_map = 0}};
    a.objects = {{.part = 300, .image = 1, .x = 400, .y = 100, .depth = 12010, .w = 64, .h = 32, .caption = 1},
                 {.part = 301, .image = 2, .x = 820, .y = 420, .depth = 12010, .w = 64, .h = 32, .caption = 2,
                  .require = {21}}};
    a.texts = {{1, {p0_text("A hill above the river.")}}, {2, {p0_text("An old mill."), p0_text("Its wheel has stopped.")}}};
    a.menus = {{0, {{0, p0_text("Hill")}, {0, p0_text("Mill")}}},
               {1, {{0, p0_text("Look around")}, {20, p0_text("Climb")}}},
               {2, {{22, p0_text("Enter")}}}};
    a.captions = {{1, {{0, 1}}}, {2, {{21, 2}}}};
    // The second page's range is flag 800, the shore found, which the lantern road raises and its
    // stored view keeps: its label takes the item of flag 800 and shows text 800 ("Bay"), and the
    // page's list shows that text.
    Page b;
    b.id = second_page, b.w = 640, b.h = 400, b.flag_first = 800, b.flag_last = 800;
    b.labels = {{.x = 200, .y = 160, .depth = 12000, .key = 1, .menu = 1}};
    b.objects = {{.part = 302, .image = 1, .x = 340, .y = 120, .depth = 12010, .w = 64, .h = 32, .caption = 1}};
    b.texts = {{1, {p0_text("The far shore.")}}};
    b.menus = {{0, {{800, p0_text("Bay")}}}, {1, {{800, p0_text("Bay")}}}};
    b.captions = {{1, {{0, 1}}}};
    const Bytes bytes = chart({a, b}, true);
    return std::string(bytes.begin(), bytes.end());
}


// The node-chart screen's sheet (256 x 256 units at four texels a unit, as its draws scale the
// cells they cut): seven 32 x 32 node boxes in the top row (framed discs in seven colours), and
// the two link strips of rows 224 and 240 (a plain and a dotted one, 67 units long, the first 10
// an arrow tail).
inline Canvas node_chart_sheet() {
    constexpr int S = 4;
    Canvas c(256 * S, 256 * S);
    const Rgba tints[7] = {{220, 220, 220, 255}, {240, 200, 80, 255}, {120, 200, 240, 255}, {230, 110, 110, 255},
                           {130, 220, 130, 255}, {200, 140, 230, 255}, {250, 160, 90, 255}};
    for (int k = 0; k < 7; k++) {
        c.box(S * (32 * k + 1), S, S * 30, S * 30, {40, 40, 60, 255});
        c.disc(S * (32 * k + 16), S * 16, S * 11, tints[k]);
        c.mark("picture", S * 32 * k, 0, S * 32, S * 32);
    }
    c.mark("picture", 0, S * 224, S * 67, S * 32);
    for (int x = 0; x < 67; x++) {
        c.box(S * x, S * 230, S, S * 4, {255, 255, 255, 255});
        if (x % 8 < 5) c.box(S * x, S * 246, S, S * 4, {255, 255, 255, 255});
    }
    c.box(0, S * 226, S * 10, S * 12, {255, 255, 255, 160});
    c.box(0, S * 242, S * 10, S * 12, {255, 255, 255, 160});
    return c;
}

// Node chart 0: four story nodes in slots 1..4, the prologue linked to two branches that meet
// again; each node is shown once its flag (600..603) is raised. A node's event is a script's
// first checkpoint (its message 0): the prologue's is the story's (script 10001, whose first
// message is message 0), so that the chart can jump back to it once the story has shown it; the
// other three name scripts the story never runs. A node the story has passed is reached
// once its second flag (604..607) is raised, and the node the story stands at is current while
// its third (608..610) is: the story's script raises them as it goes (scenario 1: the prologue at
// its start, the way it takes at the choice, which is current until the mill's message). The
// chart opens with its view 320 units to the left (at full zoom a cell is 32 units): the nodes
// stand in cells 12 to 22, across the screen, the river's under the cursor's first place (240, 136).
inline std::string node_chart_data() {
    using namespace node_chart_build;
    std::vector<Node> n(5);
    n[1] = {.id = 1, .sprite = 1, .cell_x = 12, .cell_y = 4, .width = 28, .height = 28, .seen_flag = 600,
            .state2_flag = 604, .event_id = 10001, .title = "P r o l o g u e ",
            .lines = {"T h e   s t o r y   b e g i n s . ", "", ""}, .footer = "S c e n e   1 "};
    n[1].links[0] = {2, 0, 0};
    n[1].links[1] = {3, 0, 1};
    n[2] = {.id = 2, .sprite = 2, .cell_x = 17, .cell_y = 2, .seen_flag = 601, .state3_flag = 608, .state2_flag = 605,
            .event_id = 2, .title = "T h e   h i l l "};
    n[2].links[0] = {4, 0, 0};
    n[3] = {.id = 3, .sprite = 3, .cell_x = 17, .cell_y = 4, .seen_flag = 602, .state3_flag = 609, .state2_flag = 606,
            .event_id = 3, .title = "T h e   r i v e r "};
    n[3].links[0] = {4, 0, 1};
    n[4] = {.id = 4, .sprite = 4, .cell_x = 22, .cell_y = 3, .seen_flag = 603, .state3_flag = 610, .state2_flag = 607,
            .event_id = 4, .title = "T h e   m i l l "};
    const Bytes b = file(n);
    return std::string(b.begin(), b.end());
}

// The lantern road's node chart: three nodes in slots 1..3 along the road, linked in turn, each
// shown once its flag of the system bank is raised, which the road's script raises as it goes
// (the road started, 6422; the lantern taken, 6600; the road ended, 6601) and a new game or a load
// keeps: its replay from the scenario select shows the road as far as it was played. Each node's
// event is the road's script. The view opens on the first node in the screen's middle: the nodes
// stand two cells apart from it (cells 12, 14 and 16 of row 3), all on the screen.
inline std::string lantern_node_chart() {
    using namespace node_chart_build;
    std::vector<Node> n(4);
    n[1] = {.id = 1, .sprite = 1, .cell_x = 12, .cell_y = 3, .seen_flag = 6422, .event_id = 20001,
            .title = "T h e   r o a d ", .lines = {"T h e   r o a d   b e g i n s . ", "", ""}};
    n[1].links[0] = {2, 0, 0};
    n[2] = {.id = 2, .sprite = 2, .cell_x = 14, .cell_y = 3, .seen_flag = 6600, .event_id = 20001,
            .title = "T h e   l a n t e r n "};
    n[2].links[0] = {3, 0, 0};
    n[3] = {.id = 3, .sprite = 4, .cell_x = 16, .cell_y = 3, .seen_flag = 6601, .event_id = 20001,
            .title = "T h e   r o a d   e n d s "};
    const Bytes b = file(n);
    return std::string(b.begin(), b.end());
}

// The scenario select's background (480 x 272, drawn unscaled) and its icon sheet at four texels
// a unit: the icon and the icon under the cursor (48 x 48 at (0, 0) and (48, 0)), the unplayed
// badge (40 x 24 at (96, 0)) and the status badges (128 x 40 at (0, 72), (0, 120), (0, 168),
// (0, 216), (128, 72) and (128, 120)): by the scenario's progress variable 100 and more, 96 to 99,
// 86 to 95 and 1 to 85, once its status flag is raised 0 or less, and before that (a scenario
// the list offers is one the player may start: it is not played yet).
inline Canvas select_background() {
    Canvas c = page("", {20, 50, 90, 255}, {60, 30, 50, 255});
    c.box(0, page_y(86), 1920, page_y(170) - page_y(86), {10, 10, 20, 160});
    return c;
}
inline Canvas select_icons(const std::string& font) {
    Canvas c(1024, 1024);
    const Face small(font, 56);
    // The icon under the cursor is drawn in the icon's place: the icon itself, ringed. The icon
    // is a lantern's disc in the cell's lower part, below the band the unplayed badge is drawn
    // over at the cell's top left, and clear of the cell's left and bottom edges (the first
    // entry's cell stands at the screen's corner); the badge stands 2 units in from its own cell.
    for (const int l : {0, 48}) {
        const double cx = 4 * (l + 26.0), cy = 4 * 36.0, r = 4 * 10.0;
        c.disc(cx, cy, r, {90, 140, 220, 255});
        c.box((int)cx - 10, (int)cy - 22, 20, 36, {255, 230, 140, 255});   // the lantern's flame
        c.box((int)cx - 18, (int)cy + 16, 36, 6, {40, 50, 90, 255});       // its foot
        c.solid_named.push_back({"solid", (int)(cx - 0.7 * r), (int)(cy - 0.7 * r), (int)(cx + 0.7 * r), (int)(cy + 0.7 * r)});
    }
    c.disc(4 * (48 + 26.0), 4 * 36.0, 4 * 10.0 + 4, {250, 210, 90, 255}, 6);
    frame(c, {98, 2, 36, 20}, kInk, {200, 60, 60, 255});
    label_by_ink(c, small, 4 * 98, 4 * 2, 4 * 36, 4 * 20, "new", kInk);   // a word of small letters: by its ink
    name_cell(c, "picture", {0, 0, 48, 48});
    name_cell(c, "cursor", {48, 0, 48, 48});
    name_cell(c, "indicator", {96, 0, 40, 24});
    const struct {
        UCell k;
        const char* text;
        Rgba fill;
    } badges[] = {{{0, 72, 128, 40}, "done", {60, 160, 90, 255}},     {{0, 120, 128, 40}, "nearly", {90, 140, 60, 255}},
                  {{0, 168, 128, 40}, "far on", {140, 120, 50, 255}}, {{0, 216, 128, 40}, "under way", {150, 90, 50, 255}},
                  {{128, 72, 128, 40}, "started", {80, 80, 100, 255}}, {{128, 120, 128, 40}, "not played", {50, 50, 60, 255}}};
    for (const auto& b : badges) {
        frame(c, b.k, kInk, b.fill);
        label(c, small, b.k, b.text, kInk);
        name_cell(c, "picture", b.k);
    }
    return c;
}
// A scenario's picture: 256 x 76 units.
// Scenario n's name, as its entry gives it and its picture shows it.
inline std::string scenario_name(int n) {
    if (n == 2) return "Lantern road";
    if (n == 3) return "The harbour";
    return "Chapter " + std::to_string(n);
}
inline Canvas scenario_picture(const std::string& font, int n = 2) {
    Canvas c(1024, 304);
    c.vertical_gradient({(uint8_t)(200 - 12 * (n - 2)), 120, (uint8_t)(60 + 16 * (n - 2)), 255}, {40, 20, 60, 255});
    Face(font, 120).draw_centred(c, scenario_name(n), kInk);
    c.whole("picture");
    return c;
}

// The game's stored text: every byte complemented up to the terminator, which stays 0.
inline std::string inverted(const std::string& text) {
    std::string out = text;
    for (char& ch : out) ch = (char)~ch;
    return out;
}

// The collection table: {u32 count; per record u32 number, i32 body offset}; a body {u16
// scenario, u16, i16 records 0, i16 lines, 64-byte title}, its lines after it, the texts in
// two-byte units.
inline std::string collection_table() {
    const size_t n = sizeof kEngcCollection / sizeof kEngcCollection[0];
    std::string t(4 + 8 * n, '\0');
    put(t, 0, n, 4);
    for (size_t k = 0; k < n; k++) {
        const EngcCollectionEntry& e = kEngcCollection[k];
        put(t, 4 + 8 * k, e.number, 4);
        put(t, 8 + 8 * k, t.size(), 4);
        std::string body(72, '\0');
        put(body, 0, e.scenario, 2);
        int lines = 0;
        while (lines < 3 && e.lines[lines]) lines++;
        put(body, 6, lines, 2);
        const std::string title = inverted(p0_text(e.title));
        memcpy(&body[8], title.data(), title.size());
        for (int l = 0; l < lines; l++) body += inverted(p0_text(e.lines[l])) + '\0';
        t += body;
    }
    return t;
}

// The music room's tracks: "QTRK", 20 entries of 56 bytes from offset 16; an entry holds its
// bit-inverted name (16 bytes) and note (32) in two-byte units, its length in frames, its unlocked
// and rotation bytes and its music number. Tracks 3 and 4 start out of the rotation.
inline std::string music_table() {
    std::string t = "QTRK";
    put(t, 4, 20, 4);
    put(t, 8, 56, 4);
    put(t, 12, 16, 4);
    for (int k = 0; k < 20; k++) {
        std::string e(56, '\0');
        const std::string name = inverted(p0_text("Song " + std::to_string(k + 1)));
        const std::string note = inverted(p0_text(k % 2 ? "Strings" : "Piano and bells"));
        memcpy(&e[0], name.data(), name.size());
        memcpy(&e[16], note.data(), note.size());
        put(e, 48, 1200 + 600 * k, 4);
        e[53] = k == 3 || k == 4 ? 0 : 1;
        put(e, 54, k + 1, 2);
        t += e;
    }
    return t;
}

// The music room's page and its parts sheet (128 x 128 units): the play and stop buttons' hints
// (36 x 20 from (0, 0), the pause hint 69 wide beside it; the stop hint at (0, 20), the back hint at
// (0, 40)), the play modes once, all, repeat and shuffle (32 x 22 at (36, 42), (68, 20), (36, 20),
// (68, 42)), the stopped, paused and playing marks and the check mark (14 x 14 from (0, 64)), the
// cursor bar (8 x 21 at (17, 80), a deep blue band that the room stretches under the chosen row,
// dark enough that the row's grey note reads on it, 4.5 to 1 at least, and blue enough to show
// under the lock bar) and the lock bar (8 x 19 at (31, 81), a dark
// veil that it stretches over a locked row, drawn after the cursor bar).
inline Canvas music_backdrop(const std::string& font) {
    Canvas c = page(font, {30, 40, 90, 255}, {10, 10, 30, 255});
    c.box(page_x(4), page_y(58), page_x(304), page_y(158), {255, 255, 255, 18});    // the track list
    c.box(page_x(326), page_y(50), page_x(148), page_y(140), {255, 255, 255, 18});  // the track's panel
    Face(font, 56).draw(c, page_x(8), page_y(4) + 52, "Music room", {220, 220, 240, 230});
    // The separators of the two counts the room draws over the page: open tracks of all (its digits
    // at 404 and 436 across, their cells' tops at 17) and page of pages (133 and 167, at 218), each
    // "/" between its two numbers, its ink's middle on theirs (the digits' ink stands 5 to 14 units
    // below their cells' top, the slash's 3 to 16 below the y it is laid at).
    const Face slash(font, 64);
    page_text(c, slash, 424, 17, "/", {220, 220, 240, 230});
    page_text(c, slash, 154, 218, "/", {220, 220, 240, 230});
    return c;
}
inline Canvas music_parts(const std::string& font) {
    Canvas c(4 * 128, 4 * 128);
    const Face f(font, 44);
    // Each hint as the room's key row draws a key at its size step (-4, 60 %, at which the words
    // fit their cells): the button's disc (24 units at 60 %, at the cell's left, on its middle) and
    // its word in the game's own letters at the row's size (a glyph cell 18 units at 100 %), the
    // word's ink where the row's stands: 20 units from the disc's left (the row's pen 4 units past
    // the disc's 14, the letters' ink 2 units on), its capitals' middle 3 texels below the disc's
    // (its cells 8 texels below a cell centred on the disc).
    const struct {
        UCell k;
        int style;   // the button's glyph style: 0 A, 2 B
        const char* word;
    } hints[] = {{{0, 0, 36, 20}, 0, "Play"}, {{36, 0, 69, 20}, 0, "Pause"}, {{0, 20, 36, 20}, 2, "Stop"},
                 {{0, 40, 36, 20}, 2, "Back"}};
    constexpr int kRowPercent = 60;
    const int d = 4 * (24 * kRowPercent / 100);
    const double cell = 4 * 18.0 * kRowPercent / 100;
    for (const auto& h : hints) {
        const int l = 4 * h.k.l, t = 4 * h.k.t, top = t + (4 * h.k.h - d) / 2;
        key_icons::draw(c, font, l, top, d, d, key_icons::engc_key_of_style(h.style), key_icons::disc_colour(h.style), true);
        const double word_l = l + 4 * 20, word_t = top + d / 2.0 - cell / 2 + 8;
        if (word_l + cell_text(c, font, 0, 0, h.word, cell, kInk, true) > l + 4 * h.k.w)
            throw std::runtime_error(std::string("the music room's hint ") + h.word + " does not fit its cell");
        // cell_text lays a page: its units' texels across are 4, down 1080 / 272.
        cell_text(c, font, word_l / 4, word_t * 272 / 1080, h.word, cell, kInk);
        name_cell(c, "picture", h.k);
    }
    const struct {
        UCell k;
        const char* text;
    } modes[] = {{{36, 42, 32, 22}, "once"}, {{68, 20, 32, 22}, "all"}, {{36, 20, 32, 22}, "one"}, {{68, 42, 32, 22}, "rnd"}};
    for (const auto& m : modes) {
        frame(c, m.k, {150, 170, 220, 255}, {40, 60, 110, 255}, 4);
        label_by_ink(c, f, 4 * m.k.l, 4 * m.k.t, 4 * m.k.w, 4 * m.k.h, m.text, kInk);   // small letters: by their ink
        name_cell(c, "indicator", m.k);
    }
    fill(c, {3, 67, 8, 8}, kInk);                                       // stopped: a square
    fill(c, {17, 67, 3, 8}, kInk), fill(c, {22, 67, 3, 8}, kInk);       // paused: two bars
    for (int r = 0; r < 4 * 8; r++) c.box(4 * 32, 4 * 67 + r, std::max(1, 4 * 7 * (r < 16 ? r : 31 - r) / 16), 1, kInk);
    for (int k = 0; k < 4 * 4; k++) c.box(4 * 44 + k, 4 * 71 + k, 8, 8, kInk);           // the check mark
    for (int k = 0; k < 4 * 7; k++) c.box(4 * 48 + k, 4 * 75 - k, 8, 8, kInk);
    for (int y = 4 * 80; y < 4 * 101; y++)
        c.box(4 * 17, y, 4 * 8, 1, fixture_draw::mix({16, 84, 205, 200}, {10, 70, 168, 200}, (y - 4 * 80) / 84.0));
    fill(c, {31, 81, 8, 19}, {16, 18, 30, 128});   // light enough that the cursor bar shows under it
    for (int k = 0; k < 4; k++) name_cell(c, "indicator", {14 * k, 64, 14, 14});
    name_cell(c, "highlight", {17, 80, 8, 21});
    name_cell(c, "fill", {31, 81, 8, 19});
    return c;
}

// Scenario 2's entry file: {i32 count; i32 record offsets; 88-byte records, whose name (32 bytes)
// and title (16) are two-byte units with their end inside the field}. Scenario 2 runs script 20001;
// scenario 3 needs flag 70. Each scenario keeps what its script sets of its status (flag 6400 + its
// id) and progress (variable 16 + its id) in the system bank, which outlasts a new game and a load.
inline std::string scenario_record(const std::string& name, const std::string& title, int32_t script, uint8_t id,
                                   const std::vector<uint16_t>& require) {
    std::string r(88, '\0');
    const std::string n = inverted(p0_text(name)), t = inverted(p0_text(title));
    memcpy(&r[0], n.data(), std::min<size_t>(n.size(), 32));
    memcpy(&r[32], t.data(), std::min<size_t>(t.size(), 16));
    put(r, 48, (uint32_t)script, 4);
    put(r, 62, kEngcScenarioStatusFlag + id, 2);
    r[67] = (char)(kEngcScenarioProgressVar + id);
    r[68] = (char)id;
    r[70] = (char)require.size();
    for (size_t k = 0; k < require.size(); k++) put(r, 72 + 2 * k, require[k], 2);
    return r;
}
inline std::string entry_file(const std::vector<std::string>& records) {
    std::string f(4 + 4 * records.size(), '\0');
    put(f, 0, records.size(), 4);
    for (size_t k = 0; k < records.size(); k++) {
        put(f, 4 + 4 * k, f.size(), 4);
        f += records[k];
    }
    return f;
}
inline std::string harbour_record() { return scenario_record(scenario_name(3), "Harbour", 30001, 3, {70}); }
inline std::string scenario_entries() {
    return entry_file({scenario_record(scenario_name(2), "Lantern", kEngcScenarioScript, 2, {}), harbour_record()});
}
// The entry files of scenarios 3 to 11, one record each: the harbour, then the later chapters,
// which like the harbour wait for flag 70 (which nothing in the fixture raises).
inline std::string later_entries(int n) {
    if (n == 3) return entry_file({harbour_record()});
    return entry_file(
        {scenario_record(scenario_name(n), "Part " + std::to_string(n), 10000 * n + 1, (uint8_t)n, {70})});
}
// Scenario n's message table, group n's keys: its script's message 1, counted for the read
// percentage (kind 1).
inline std::string scenario_keys(int n = 2) {
    std::string t(4 + 8, '\0');
    put(t, 0, 1, 4);
    put(t, 4, 10000 * n + 1, 4);
    t[10] = 1;
    t[11] = 1;
    return t;
}

// The board's pictures, at four texels a unit. The board sheet, 520 x 484 units: the 480 x 272
// board with the ring and its side squares, and to its right and below it the pieces the board
// view cuts out (exits, bridges, ornaments, the pulsing marker, the moving pieces' row at y 283,
// the label box at (4, 363), the spinner at (405, 421) and the die's six faces in 64 x 64 cells
// from (0, 418)).
inline Canvas board_sheet(const std::string& font) {
    Canvas c(2080, 1936);
    fill(c, {0, 0, 480, 272}, {46, 110, 70, 255});
    name_cell(c, "picture", {0, 0, 480, 272});
    frame(c, {60, 54, 354, 173}, {200, 190, 150, 255}, {46, 110, 70, 255}, 24);
    // The top band starts right of the spinner, which stands at (4, 4) 52 units square, and reaches
    // as high: a piece standing on a square of the top row (its head 15 units from the top) stands
    // inside its frame.
    constexpr UCell kTopBand{60, 4, 400, 42};
    for (const UCell& k : {kTopBand, UCell{20, 234, 440, 30}, UCell{16, 90, 32, 100}, UCell{426, 54, 32, 136}})
        frame(c, k, {200, 190, 150, 255}, {70, 130, 90, 255}, 8);
    name_cell(c, "band", kTopBand);
    const Rgba detail{220, 210, 170, 255};
    for (const UCell& k : {UCell{481, 123, 30, 9}, UCell{482, 213, 22, 25}, UCell{486, 103, 22, 13},
                           UCell{483, 137, 3, 17}, UCell{488, 137, 22, 12}, UCell{492, 188, 19, 18},
                           UCell{493, 159, 9, 14}, UCell{482, 157, 9, 12}, UCell{482, 175, 11, 11},
                           UCell{499, 175, 11, 11}}) {
        fill(c, k, detail);
        name_cell(c, "picture", k);
    }
    board_move_arrows(c);
    // The pulsing marker's cell (473, 282, 40, 40) is drawn scaled apart, its source taken 1080 / 272
    // texels a unit down: its disc lies inside the rows that scale reaches (from 1119.7 to 1278.5).
    c.disc(4 * 493, (282 + 20) * 1080.0 / 272, 4 * 20 - 6, {250, 230, 120, 255});
    c.mark("indicator", 4 * 473, (int)(282 * 1080.0 / 272), 4 * 40, (int)(40 * 1080.0 / 272) + 1);
    for (int p = 1; p <= 6; p++) disc(c, {64 * (p - 1) + 8, 291, 48, 48}, kind_colour(p));
    name_cell(c, "picture", {0, 283, 384, 64});
    frame(c, {4, 363, 136, 38}, kInk, kShade);
    name_cell(c, "fill", {4, 363, 136, 38});
    disc(c, {405, 421, 52, 52}, {250, 250, 250, 255}, 16);
    fill(c, {429, 421, 4, 26}, {200, 40, 40, 255});
    name_cell(c, "indicator", {405, 421, 52, 52});
    const Face pips(font, 120);
    for (int f = 0; f < 6; f++) {
        const UCell k{64 * f + 4, 422, 56, 56};
        frame(c, k, kShade, {245, 245, 240, 255}, 8);
        label(c, pips, k, std::to_string(f + 1), kShade);
        name_cell(c, "picture", {64 * f, 418, 64, 64});
    }
    return c;
}
// The notices' label atlas, 512 x 416 units: the value icons 1 to 8 in 64 x 64 cells from (0, 283)
// and the labels of a counter gained at (430, 358), lost at (430, 385) and a value used at (349, 358).
inline Canvas label_atlas(const std::string& font) {
    Canvas c(2048, 1664);
    value_icons(c, font, 64);
    const Face small(font, 64);
    const struct {
        UCell k;
        const char* text;
        Rgba inside;
    } labels[] = {{{430, 358, 72, 25}, "+1", {60, 140, 70, 255}},
                  {{430, 385, 72, 25}, "-1", {150, 50, 50, 255}},
                  {{349, 358, 72, 26}, "used", kShade}};
    for (const auto& l : labels) {
        frame(c, l.k, kInk, l.inside);
        label(c, small, l.k, l.text, kInk);
        name_cell(c, "picture", l.k);
    }
    return c;
}
// The counter-loss banner: a band across the screen, 480 x 128 of its 512 x 128.
inline Canvas banner(const std::string& font) {
    Canvas c(2048, 512);
    frame(c, {0, 0, 480, 128}, {240, 200, 90, 255}, {120, 30, 40, 230}, 8);
    label(c, Face(font, 200), {0, 0, 480, 128}, "Counter lost", kInk);
    name_cell(c, "picture", {0, 0, 480, 128});
    return c;
}
// The roll screens' pictures a, b and c, drawn at a quarter of their texels, centred on the
// screen. The rolls' lines scroll up from 32 units in from the screen's left: b and c, which stand
// under lines, keep their art right of the longest line, their left part clear, so that a line
// passes beside the art and not across its edge (b's from 192 units in, c's from 208). a stands
// under a caption alone and is drawn whole.
inline Canvas roll_picture(const std::string& font, int k) {
    static constexpr uint32_t kSize[3][2] = {{512, 512}, {768, 384}, {1024, 512}};
    static constexpr int kClearLeft[3] = {0, 48, 96};   // units
    static const char* const kText[3] = {"fin", "result", "quil"};
    Canvas c(kSize[k][0], kSize[k][1]);
    const UCell art{kClearLeft[k], 0, (int)kSize[k][0] / 4 - kClearLeft[k], (int)kSize[k][1] / 4};
    frame(c, art, {240, 200, 90, 255}, kind_colour(k + 2), 6);
    label(c, Face(font, 96), art, kText[k], kInk);
    name_cell(c, "picture", art);
    return c;
}
// The second board picture, the time gauge's cover: one colour, which the label box tints dark and
// draws whole with its size in texels taken as units, so that the draw reads four times across and
// down past its edge, the same colour wherever it reads.
inline Canvas board_second() {
    Canvas c(128, 32);
    fill(c, {0, 0, 32, 8}, {240, 240, 240, 255});
    c.whole("picture");
    c.repeats = true;
    return c;
}
// A piece: a head over a body in the piece's colour, in the lower 76 of its 128 units: a piece
// stands from 33 units over its cell to 7 under it, and the move's up arrow over its cell to 17
// over it, so the figure stands under the arrow. It is 16 of its 64 units wide (5 of the 20 the
// board draws it): a piece on the track's cell at (148, 247) keeps off the ornament that ends at
// x 145 beside it. The marker a gold pin.
inline Canvas piece(int p) {
    Canvas c(256, 512);
    disc(c, {24, 58, 16, 16}, kind_colour(p));
    fill(c, {24, 74, 16, 52}, kind_colour(p));
    c.mark("picture", 0, 4 * 54, 256, 512 - 4 * 54);
    return c;
}
inline Canvas marker() {
    Canvas c(256, 512);
    disc(c, {8, 8, 48, 48}, {240, 200, 40, 255}, 12);
    fill(c, {28, 56, 8, 64}, {240, 200, 40, 255});
    c.whole("indicator");
    return c;
}
// The token, 64 x 128 units: a pale stone on a dark stand.
inline Canvas token() {
    Canvas c(256, 512);
    fill(c, {20, 96, 24, 24}, {60, 60, 80, 255});
    disc(c, {8, 24, 48, 72}, {225, 225, 240, 255});
    disc(c, {8, 24, 48, 72}, {60, 60, 80, 255}, 8);
    c.whole("picture");
    return c;
}
// A preload no task draws (the frame, a card, the dialog): a small framed tile of its own colour.
inline Canvas undrawn(int k) {
    Canvas c(64, 64);
    frame(c, {0, 0, 16, 16}, kInk, kind_colour(k % 8), 4);
    c.whole("picture");
    return c;
}
}  // namespace engc

inline std::vector<package_build::File> engc_files(const std::string& font, std::string (*pack)(const std::string&),
                                                  const std::string& script, const std::string& script_b,
                                                  const std::string& scenario, const std::string& story = "") {
    std::vector<package_build::File> f;
    for (size_t k = 0; k < sizeof kEngcPictures / sizeof kEngcPictures[0]; k++) {
        const std::string name = kEngcPictures[k];
        if (name == kEngcSelectPictures[1]) {
            f.push_back({name, fixture_draw::qwpl(engc::select_icons(font), pack)});
            continue;
        }
        if (name == kEngcTitlePictures[0] || name == kEngcTitlePictures[2] || name == kEngcTitlePictures[3]) {
            const fixture_draw::Canvas c = name == kEngcTitlePictures[0]   ? engc_title::viewer(font)
                             : name == kEngcTitlePictures[2] ? engc_title::main_sheet(font)
                                                             : engc_title::menus_sheet(font);
            f.push_back({name, fixture_draw::qwpl(c, pack)});
            continue;
        }
        if (name == kEngcTitlePictures[1] || name == kEngcTitlePictures[4]) {
            f.push_back({name, fixture_draw::tga(name == kEngcTitlePictures[1] ? engc_title::corner(font)
                                                                               : engc_title::strip(font))});
            continue;
        }
        const fixture_draw::Canvas c = name == kEngcChartPictures[0]      ? engc::chart_backdrop()
                                       : name == kEngcChartPictures[1]    ? engc::chart_marks()
                                       : name == kEngcSelectPictures[0]   ? engc::select_background()
                                       : name == kEngcCollectionPages[0]  ? engc::collection_grid(font)
                                       : name == kEngcCollectionPages[1]  ? engc::collection_detail(font)
                                       : name == kEngcSettingsPages[0]    ? engc::settings_main(font)
                                       : name == kEngcSettingsPages[1]    ? engc::settings_slots(font)
                                                                          : engc::picture(k);
        if (c.w * c.h * 4 > 256 * 1024) {   // the pages: a compressed container
            f.push_back({name, fixture_draw::qwpl(c, pack)});
            continue;
        }
        f.push_back({kEngcPictures[k], fixture_draw::tga(c)});
    }
    f.push_back({kEngcCollectionTable, engc::collection_table()});
    f.push_back({kEngcSaveBackground, fixture_draw::qwpl(engc::save_background(font), pack)});
    for (const EngcCollectionEntry& e : kEngcCollection) {
        char name[64];
        snprintf(name, sizeof name, kEngcCollectionPicture, (unsigned)e.number);
        f.push_back({name, fixture_draw::tga(engc::picture(e.number))});
    }
    f.push_back({kEngcMusicFiles[0], engc::music_table()});
    f.push_back({kEngcMusicFiles[1], fixture_draw::qwpl(engc::music_backdrop(font), pack)});
    f.push_back({kEngcMusicFiles[2], fixture_draw::tga(engc::music_parts(font))});
    f.push_back({kEngcScenarioEntry, engc::scenario_entries()});
    f.push_back({kEngcScenarioPicture, fixture_draw::qwpl(engc::scenario_picture(font), pack)});
    f.push_back({kEngcScenarioKeys, engc::scenario_keys()});
    for (int n = 3; n <= kEngcLastScenario; n++) {
        char name[3][64];
        snprintf(name[0], sizeof name[0], kEngcScenarioEntryPattern, n);
        snprintf(name[1], sizeof name[1], kEngcScenarioPicturePattern, n);
        snprintf(name[2], sizeof name[2], kEngcScenarioKeysPattern, n);
        f.push_back({name[0], engc::later_entries(n)});
        f.push_back({name[1], fixture_draw::qwpl(engc::scenario_picture(font, n), pack)});
        f.push_back({name[2], engc::scenario_keys(n)});
    }
    if (!scenario.empty()) {
        const std::string files[5] = {scenario, engc::text_table(), engc::lantern_node_chart(), std::string(64, '\x03'),
                                      engc::chart_data(2)};
        for (int k = 0; k < 5; k++) f.push_back({kEngcScenarioFiles[k], files[k]});
    }
    if (!story.empty()) {
        // The story's node chart, which scenarios 0 and 1 share: the one its script opens too.
        const std::string files[5] = {story, engc::text_table(), engc::node_chart_data(), std::string(64, '\x03'),
                                      engc::chart_data()};
        for (int k = 0; k < 5; k++) f.push_back({kEngcStoryFiles[k], files[k]});
        f.push_back({kEngcStoryCommonAnim, engc::node_chart_data()});
    }
    f.push_back({kEngcChartFile, engc::chart_data()});
    f.push_back({kEngcNodeChartFile, engc::node_chart_data()});
    f.push_back({kEngcNodeChartSheet, fixture_draw::qwpl(engc::node_chart_sheet(), pack)});
    f.push_back({kEngcUiTextures[0], fixture_draw::qwpl(engc::ui0(font), pack)});
    f.push_back({kEngcUiTextures[1], fixture_draw::qwpl(engc::ui1(font), pack)});
    f.push_back({kEngcUiTextures[2], fixture_draw::tga(engc::ui2())});
    f.push_back({kEngcUiTextures[3], fixture_draw::tga(engc::ui3())});
    f.push_back({kEngcUiTextures[4], fixture_draw::tga(engc::ui4())});
    for (int k = 0; k < 3; k++) {
        f.push_back({kEngcFrameTextures[k], fixture_draw::qwpl(engc::frame_border(k), pack)});
        f.push_back({kEngcFrameTextures[k + 3], fixture_draw::tga(engc::frame_fill(k))});
    }
    f.push_back({kEngcFontFile, fixture_font::unit_file(font)});
    f.push_back({kEngcGlyphTables[0], engc::glyph_ramps()});
    f.push_back({kEngcGlyphTables[1], engc::glyph_bearings(font)});
    f.push_back({kEngcGlyphTables[2], engc::glyph_ramps()});
    f.push_back({kEngcGlyphTables[3], engc::glyph_bearings(font)});
    for (size_t k = 0; k < sizeof kEngcPartPictures / sizeof kEngcPartPictures[0]; k++)
        f.push_back({kEngcPartPictures[k], fixture_draw::tga(engc::part_picture(k))});
    f.push_back({kTaskTitlePictures[0], fixture_draw::qwpl(engc::title_a(font), pack)});
    f.push_back({kTaskTitlePictures[1], fixture_draw::qwpl(engc::title_b(font), pack)});
    f.push_back({kTaskUiSheet, fixture_draw::qwpl(engc::ui_sheet(font), pack)});
    for (int k = 0; k < 8; k++) {
        f.push_back({kTaskKindIcons[k], fixture_draw::qwpl(engc::kind_icon(k), pack)});
        f.push_back({kTaskPortraits[k], fixture_draw::qwpl(engc::portrait(k), pack)});
    }
    f.push_back({kTaskBoardSheet, fixture_draw::qwpl(engc::board_sheet(font), pack)});
    f.push_back({kTaskBanner, fixture_draw::qwpl(engc::banner(font), pack)});
    for (int k = 0; k < 3; k++)
        f.push_back({kTaskRollPictures[k], fixture_draw::qwpl(engc::roll_picture(font, k), pack)});
    f.push_back({kTaskBoardSecond, fixture_draw::qwpl(engc::board_second(), pack)});
    for (int p = 0; p < 7; p++) f.push_back({kTaskPieces[p], fixture_draw::qwpl(engc::piece(p), pack)});
    f.push_back({kTaskMarker, fixture_draw::qwpl(engc::marker(), pack)});
    f.push_back({kTaskToken, fixture_draw::qwpl(engc::token(), pack)});
    f.push_back({kTaskLabelAtlas, fixture_draw::qwpl(engc::label_atlas(font), pack)});
    f.push_back({kTaskFrame, fixture_draw::qwpl(engc::undrawn(0), pack)});
    for (int k = 0; k < 7; k++) f.push_back({kTaskCards[k], fixture_draw::qwpl(engc::undrawn(k + 1), pack)});
    f.push_back({kTaskDialog, fixture_draw::qwpl(engc::undrawn(0), pack)});
    entry_stage_files(f, font, pack);
    board_game_files(f, font, pack);
    f.push_back({kEngcScript, script.empty() ? engc::script_program() : script});
    if (!script_b.empty()) f.push_back({kEngcScriptB, script_b});
    f.push_back({kEngcKeyTable, engc::key_table()});
    f.push_back({kEngcTextTable, engc::text_table()});
    return f;
}

}  // namespace fixture_content

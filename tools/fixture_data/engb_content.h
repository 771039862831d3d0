// Engine B's start-up files of the fixture game data: its UI pictures and box pictures drawn by
// code at the output scale of its 480 x 272 virtual screen (4 texels a unit across, 1080 / 272
// down), its two fonts (glyph blocks, spacing tables measured on the programs' font page, and font
// 0's sixteen text styles as colour ramps) and its pair table. The pictures' cells lie where the
// embedded data record's source rectangles name them. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_font.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"

namespace fixture_content::engb {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

constexpr Rgba kInk{255, 255, 255, 255};

// Virtual units to texels: truncated like the engine's pixel rule.
inline int tx(double v) { return (int)(v * 4.0); }
inline int ty(double v) { return (int)(v * (double)(1080.0f / 272.0f)); }

// A cell {left, top, right, bottom} in virtual units.
struct Cell {
    int l, t, r, b;
    int x() const { return tx(l); }
    int y() const { return ty(t); }
    int w() const { return tx(r) - tx(l); }
    int h() const { return ty(b) - ty(t); }
};

inline void fill(Canvas& c, const Cell& k, Rgba colour) { c.box(k.x(), k.y(), k.w(), k.h(), colour); }

// The four sides of a frame line wide round {x, y, w, h} (texels), named as a frame's lines.
inline void rims(Canvas& c, int x, int y, int w, int h, int line) {
    c.mark("line", x, y, w, line);
    c.mark("line", x, y + h - line, w, line);
    c.mark("line", x, y, line, h);
    c.mark("line", x + w - line, y, line, h);
}

inline void frame(Canvas& c, const Cell& k, Rgba border, Rgba inside, int line) {
    fill(c, k, border);
    c.box(k.x() + line, k.y() + line, k.w() - 2 * line, k.h() - 2 * line, inside);
}

// A frame whose middle keeps its own alpha (drawn on clear texels, not over the border's colour),
// so that what it is drawn over shows through it.
inline void ring(Canvas& c, const Cell& k, Rgba border, Rgba inside, int line) {
    c.box(k.x(), k.y(), k.w(), line, border);
    c.box(k.x(), k.y() + k.h() - line, k.w(), line, border);
    c.box(k.x(), k.y() + line, line, k.h() - 2 * line, border);
    c.box(k.x() + k.w() - line, k.y() + line, line, k.h() - 2 * line, border);
    c.box(k.x() + line, k.y() + line, k.w() - 2 * line, k.h() - 2 * line, inside);
}

// Text centred in a cell.
inline void label(Canvas& c, const Face& face, const Cell& k, const std::string& text, Rgba colour) {
    const int x = k.x() + (k.w() - face.measure(text)) / 2;
    const int baseline = k.y() + (k.h() + face.ascent()) / 2 - 2;
    face.draw(c, x, baseline, text, colour);
}

// The digits stand in the text's own face, as tall as their cell lets them (a texel clear above
// and below) and no wider than it; each digit's word is the rows its ink fills across its cell.
inline void ui0_digits(Canvas& c, const std::string& font) {
    const Cell first{0, 0, 9, 11};
    const int tall = first.h() - 2;
    const auto fits = [&](int px, int wide) {
        const Face f(font, px, wide);
        for (char d = '0'; d <= '9'; d++)
            if ((int)f.glyph((unsigned char)d)->bitmap.rows > tall || f.measure(std::string(1, d)) > first.w())
                return false;
        return true;
    };
    int px = tall;
    while (fits(px + 1, px + 1)) px++;
    int wide = px;   // the face's own width, narrowed only where the cell is too narrow for it
    while (!fits(px, wide) && wide > 4) wide--;
    const Face digits(font, px, wide);
    // One baseline for all: the digits' ink, from the highest to the lowest, centred in the cell.
    int above = 0, below = 0;
    for (char d = '0'; d <= '9'; d++) {
        const FT_GlyphSlot g = digits.glyph((unsigned char)d);
        above = std::max(above, (int)g->bitmap_top), below = std::max(below, (int)g->bitmap.rows - g->bitmap_top);
    }
    for (int d = 0; d <= 10; d++) {
        const Cell k{9 * d, 0, 9 * d + 9, 11};
        const std::string t = d < 10 ? std::to_string(d) : "-";
        const int baseline = k.y() + (k.h() - above - below) / 2 + above;
        digits.draw(c, k.x() + (k.w() - digits.measure(t)) / 2, baseline, t, kInk);
        const FT_GlyphSlot g = digits.glyph((unsigned char)t[0]);
        fixture_draw::CanvasWord& w = c.words.back();
        w.l = k.x(), w.r = k.x() + k.w();   // its place, the advance centred in it
        w.t = baseline - g->bitmap_top, w.b = w.t + (int)g->bitmap.rows;
    }
}

// Texture 0: digits and minus in 9 x 11 cells along the top, each as tall as its cell (the numbers
// stand them 11 units apart), bracket caps, two pieces, three frames, three markers (the last two
// also the scroll marks), pointers B and A beside them, the pulse strip at (0, 96)-(192, 128) and
// the options gauge's band at (0, 208)-(168, 224), which the gauge cuts to its level keeping its
// proportions (4 texels a unit down as well).
inline Canvas ui0(const std::string& font) {
    Canvas c(1024, 1024);
    ui0_digits(c, font);
    // The bracket caps: a bar and arms half the cell long, a quarter of the cell clear on either
    // side and a twelfth of it above and below, so that the closing cap, drawn from where a key's
    // width ends, stays clear of a wide letter, and a cap stands clear of a frame's line beside
    // or above its box.
    for (int k = 0; k < 3; k++) {
        const Cell cap{12 * k, 16, 12 * k + 12, 40};
        const int clear = k == 1 ? 0 : cap.w() / 4, arm = k == 1 ? cap.w() : cap.w() / 2, from = clear;
        const int top = k == 1 ? 0 : cap.h() / 12, h = cap.h() - 2 * top;
        c.box(cap.x() + (k == 2 ? cap.w() - clear - 8 : clear), cap.y() + top, 8, h, kInk);
        c.box(cap.x() + from, cap.y() + top, arm, 6, kInk);
        c.box(cap.x() + from, cap.y() + top + h - 6, arm, 6, kInk);
        if (k != 1) c.mark(k == 0 ? "bracket_left" : "bracket_right", cap.x() + from, cap.y() + top, arm, h);
    }
    const Cell piece_a{40, 16, 64, 35}, piece_b{64, 16, 85, 35};
    // Piece A, the name entry's text cursor, drawn over the cell it stands on: a bar along the
    // cell's foot, under the letter's baseline, so that the letter shows over it.
    const int bar = ty(2);
    c.box(piece_a.x() + 8, piece_a.y() + piece_a.h() - bar, piece_a.w() - 16, bar, kInk);
    c.mark("cursor", piece_a.x() + 8, piece_a.y() + piece_a.h() - bar, piece_a.w() - 16, bar);
    c.disc(piece_b.x() + piece_b.w() / 2.0, piece_b.y() + piece_b.h() / 2.0, piece_b.h() / 2.0 - 4, kInk, 10);
    // The three frames (the backdrops, the mini-map's view rectangle, a spare), their middles
    // tinted, not opaque: the mini-map shows through its view rectangle.
    // The first, drawn over the whole screen (the command ring's dimming), has a line of 2 texels:
    // 8 units across and 5 down there, clear of the indicators in the screen's lower right corner.
    const Rgba frames[3] = {{40, 40, 90, 200}, {30, 80, 60, 70}, {90, 40, 40, 200}};
    for (int k = 0; k < 3; k++) {
        const Cell f{96 + 32 * k, 16, 128 + 32 * k, 48};
        ring(c, f, kInk, frames[k], k == 0 ? 2 : 6);
        c.mark("frame", f.x(), f.y(), f.w(), f.h());
    }
    // The mini-map's panel (0, 136)-(32, 168): its ground opaque, so that the board under it does
    // not show through, and its frame line three rows below the cell's top: drawn at y 24, 48
    // units high, its line stands from y 28, clear of the top bar that ends at y 26.
    {
        const Cell map{0, 139, 32, 168};
        ring(c, map, kInk, {40, 40, 90, 255}, 6);
        c.mark("fill", map.x(), map.y(), map.w(), map.h());
    }
    // The collection cursor's frame (40, 136)-(50, 167), drawn at its own size round a cell's bar
    // (10 x 23 units, the frame 4 units taller at either end): a line of a unit along its top and
    // its foot, with arms a unit wide 3 units down from the top and up from the foot, so that all
    // its ink lies above and below the bar, inside the bar's own column, and the bar shows whole.
    // Drawn at one scale both ways, its source is read 4 texels a unit down as well.
    {
        const int x = tx(40), y = tx(136), w = tx(10), h = tx(31), line = tx(1), arm = tx(3);
        c.box(x, y, w, line, kInk);
        c.box(x, y + h - line, w, line, kInk);
        for (const int side : {x, x + w - line}) {
            c.box(side, y, line, arm, kInk);
            c.box(side, y + h - arm, line, arm, kInk);
        }
        c.mark("frame", x, y, w, h);
    }
    for (int k = 0; k < 3; k++) {
        const Cell m{24 * k, 48, 24 * k + 24, 72};
        const double cx = m.x() + m.w() / 2.0, cy = m.y() + m.h() / 2.0;
        // Each marker's ink stands 16 texels in from the cell's sides (5 units where a key-wait
        // marker is drawn 30 units wide): drawn at the pen, it stays a letter's gap clear of the
        // letter before it.
        if (k == 2) {
            const double r = m.h() / 2.0 - 16;
            c.disc(cx, cy, r, kInk);
            c.mark("marker", (int)(cx - r), (int)(cy - r), (int)(2 * r), (int)(2 * r));
            continue;
        }
        // A triangle pointing up (B) or down (C).
        const int wide = m.w() - 32;
        c.mark("marker", m.x() + 16, m.y() + 6, wide, m.h() - 12);
        for (int r = 0; r < m.h() - 12; r++) {
            const int row = k == 0 ? r : m.h() - 13 - r, half = r * wide / (2 * (m.h() - 12));
            c.box((int)cx - half, m.y() + 6 + row, 2 * half + 1, 1, kInk);
        }
    }
    // The key-wait markers A (a triangle pointing down) and B (a disc) in cells 24 units square
    // from (0, 176) and (24, 176), read 4 texels a unit both ways. Drawn 30 units square from 4
    // units under the top of the line's cells, their ink, 8 units square from 1 unit into the
    // cell's top and 4 into its left, stands level with the line's capitals (its middle 6 units
    // into the drawn square) and 5 units past the pen.
    for (int k = 0; k < 2; k++) {
        const int l = tx(24 * k) + 16, t = tx(176) + 4, side = 32;
        if (k == 1) c.disc(l + side / 2.0, t + side / 2.0, side / 2.0, kInk);
        else
            for (int r = 0; r < side; r++) {
                const int half = (side - r) * side / (2 * side);
                c.box(l + side / 2 - half, t + r, 2 * half, 1, kInk);
            }
        c.mark("marker", l, t, side, side);
    }
    // Pointers A and B: a triangle pointing right (A) or left (B, A mirrored, the extras' left
    // pointer) in the cell's rows 3 to 14 (of 19), 7 texels lower, level with the capitals of
    // an item drawn at the cell's top (the application draws letters 2 units below their pen). A,
    // the cursor of the choices, the options, the script's list window, the game menu and the
    // save list (and the extras' right pointer), is drawn ending where its item's
    // text begins: its ink lies in the cell's units 14 to 19.5 of 21, so that it stands in a list
    // window's margin (the text 8 units in) clear of the window's rim, and, drawn half as large
    // again, between the save list's side panel and its row's title, its tip over the row's rim.
    // B stands in units 1.5 to 7, as far from the extras' panel as A, and as low in its cell: the
    // extras draw the two either side of their panel on one row.
    const int top = ty(3), tip_h = ty(14) - ty(3);
    const auto pointer = [&](const Cell& cell, int from, int to, bool right, int down) {
        const int w = to - from, y = cell.y() + top + down;
        for (int col = 0; col < w; col++) {
            const int half = (right ? w - col : col + 1) * (tip_h / 2) / w;
            c.box(cell.x() + from + col, y + tip_h / 2 - half, 1, 2 * half + 1, kInk);
        }
        c.mark(right ? "pointer" : "pointer_left", cell.x() + from, y, w, tip_h + 1);
    };
    pointer({72, 48, 93, 67}, tx(1.5), tx(7), false, 7);
    pointer({96, 48, 117, 67}, tx(14), tx(19.5), true, 7);
    const Cell strip{0, 96, 192, 128};
    frame(c, strip, kInk, {20, 20, 40, 160}, 4);
    label(c, Face(font, 60), strip, "please wait", kInk);
    for (int y = 4 * 208; y < 4 * 224; y++)
        for (int x = 0; x < 4 * 168; x++)
            c.at(x, y) = fixture_draw::mix({70, 200, 120, 255}, {250, 220, 90, 255}, (double)x / (4 * 168));
    c.box(0, 4 * 208, 4 * 168, 12, {255, 255, 230, 255});
    c.mark("indicator", 0, 4 * 208, 4 * 168, 4 * 16);
    return c;
}

// The script's skip, auto and notice indicators: 100-texel tiles from (0, 600), 25 source units
// each, which the script draws 43 units square in the screen's lower right corner, pulsing up to
// half opacity; each a framed tile round its word. The insides are nearly black, so that drawn half
// over the scene the white word still stands out from its tile.
inline void indicators(Canvas& c, const std::string& font) {
    const char* const words[3] = {"SKIP", "AUTO", "NEW"};
    const Rgba inside[3] = {{10, 18, 40, 255}, {40, 18, 10, 255}, {10, 32, 14, 255}};
    for (int i = 0; i < 3; i++) {
        const int x = 100 * i, y = 600;
        c.box(x, y, 100, 100, kInk);
        c.box(x + 6, y + 6, 88, 88, inside[i]);
        const Face face(font, key_icons::fitting_size(font, words[i], 48, 76, 60));
        key_icons::draw_centred(c, face, x + 50.0, y + 50.0, words[i], kInk);
        c.mark("indicator", x, y, 100, 100);
    }
}

// What a title menu's highlight tile shows of its entry, in white inside its frame: a pointer at
// its top, up at the entry's name over it, and the entry's emblem under it (cells 0 to 4: new
// game a cross, continue a play triangle, the music room a note, the options a knob, exit an
// arrow out to the left).
inline void title_tile(Canvas& c, const Cell& k, int cell) {
    const int x = k.x(), y = k.y(), w = k.w(), h = k.h(), mx = x + w / 2;
    for (int r = 0; r < 28; r++) c.box(mx - r, y + 16 + r, 2 * r + 1, 1, kInk);
    const int s = std::min(w, h) * 2 / 5, cx = mx, cy = y + 44 + (h - 44) / 2, l = cx - s / 2, t = cy - s / 2;
    switch (cell) {
    case 0:
        c.box(l, cy - 6, s, 12, kInk);
        c.box(cx - 6, t, 12, s, kInk);
        break;
    case 1:
        for (int col = 0; col < s; col++) c.box(l + col, cy - (s - col) / 2, 1, s - col, kInk);
        break;
    case 2:
        c.disc(l + s / 3.0, t + s * 0.8, s / 4.0, kInk);
        c.box(l + s / 3 + s / 4 - 6, t, 8, (int)(s * 0.8), kInk);
        c.box(l + s / 3 + s / 4 - 6, t, s / 2, 10, kInk);
        break;
    case 3:
        c.disc(cx, cy, s / 2.0, kInk, 8);
        c.disc(cx, cy, 8, kInk);
        break;
    default:
        for (int col = 0; col < s / 2; col++) c.box(l + col, cy - col, 1, 2 * col + 1, kInk);
        c.box(l + s / 2, cy - 6, s / 2, 12, kInk);
        break;
    }
}

// Texture 1: five icons (the title menu's highlights: framed glows, translucent inside, with a
// pointer up at the chosen name and its entry's emblem in white, so that what lies under one shows), the digits B in 12 x 15 cells, each filling its cell
// (the numbers stand them 14 units apart), the per-cent frame (its sign's ink from the frame's left
// edge, beside a number's last digit), the scroll bar's track and knob,
// the collection's two cell bars (unseen and seen, 10 x 26 at (81, 148) and (97, 148)), the
// sixteen 16 x 16 icon styles in two rows from (128, 150), the button icons of the prompts
// (key_icons.h), cut keeping their proportions, and the script's three indicators.
inline Canvas ui1(const std::string& font) {
    Canvas c(1024, 768);
    const Face digits(font, 50, 72);
    const Cell icons[5] = {{0, 0, 64, 64}, {64, 0, 122, 65}, {0, 65, 80, 126}, {80, 65, 145, 130}, {123, 0, 188, 65}};
    const Rgba tints[5] = {{200, 80, 80, 180}, {80, 160, 200, 180}, {90, 180, 90, 180}, {200, 170, 60, 180},
                           {160, 90, 200, 180}};
    for (int i = 0; i < 5; i++) {
        ring(c, icons[i], kInk, tints[i], 8);
        title_tile(c, icons[i], i);
        c.mark("highlight", icons[i].x(), icons[i].y(), icons[i].w(), icons[i].h());
    }
    const Cell digit{0, 130, 12, 145}, percent{120, 130, 144, 146};
    for (int d = 0; d < 10; d++) label(c, digits, {12 * d, digit.t, 12 * d + 12, digit.b}, std::to_string(d), kInk);
    // The sign's ink from the frame's left edge, where the number's last digit stands nearest it,
    // on the digits' baseline (the frame, a unit taller than their cells, hangs from the same top);
    // its word is its ink.
    const int sign_left = digits.glyph('%')->bitmap_left, baseline = percent.y() + (digit.h() + digits.ascent()) / 2 - 2;
    digits.draw(c, percent.x() - sign_left, baseline, "%", kInk);
    const FT_GlyphSlot sign = digits.glyph('%');
    c.words.back().l = percent.x(), c.words.back().r = percent.x() + (int)sign->bitmap.width;
    // The track, in the texels its piece reads (4 a unit both ways): its frame's line 6 texels
    // wide at its sides and 3 tall at its ends, named as its lines. The pages draw it twice as tall
    // as it is, its line then as thick all round, and their knob as clear of it at the ends as at
    // the sides.
    const int track_x = tx(192), track_w = tx(210) - track_x, track_h = 4 * 128;
    constexpr int kSide = 6, kEnd = 3;
    c.box(track_x, 0, track_w, track_h, {200, 200, 200, 255});
    c.box(track_x + kSide, kEnd, track_w - 2 * kSide, track_h - 2 * kEnd, {40, 40, 40, 220});
    c.mark("frame", track_x, 0, track_w, track_h);
    c.mark("line", track_x, 0, track_w, kEnd);
    c.mark("line", track_x, track_h - kEnd, track_w, kEnd);
    c.mark("line", track_x, 0, kSide, track_h);
    c.mark("line", track_x + track_w - kSide, 0, kSide, track_h);
    // The knob: a light bar the track holds, a piece that marks nothing of its own.
    const Cell knob{210, 0, 222, 24};
    fill(c, knob, kInk);
    c.mark("fill", knob.x(), knob.y(), knob.w(), knob.h());
    // The cells' bars are their items' pictures, which the grid's cursor frames: each a card with a
    // darker edge a unit wide round its body and a mark in its middle, a bright diamond on the
    // unseen item's light blue, a pale disc on the seen one's grey. Their sources are read 4
    // texels a unit both ways.
    const auto card = [&](int left, Rgba body, Rgba edge, Rgba mark, bool diamond) {
        const int x = 4 * left, y = 4 * 148, w = 4 * 10, h = 4 * 26;
        c.box(x, y, w, h, edge);
        c.box(x + 4, y + 4, w - 8, h - 8, body);
        const double cx = x + w / 2.0, cy = y + h / 2.0;
        if (!diamond) {
            c.disc(cx, cy, 10, mark);
            return;
        }
        for (int r = -16; r < 16; r++) {
            const int half = 12 - std::abs(2 * r + 1) * 12 / 32;
            c.box((int)cx - half, (int)cy + r, 2 * half, 1, mark);
        }
    };
    card(81, {120, 200, 255, 255}, {40, 80, 140, 255}, {255, 250, 210, 255}, true);
    card(97, {150, 150, 170, 255}, {70, 70, 90, 255}, {225, 225, 240, 255}, false);
    c.mark("picture", 4 * 81, 4 * 148, 4 * 10, 4 * 26);
    c.mark("picture", 4 * 97, 4 * 148, 4 * 10, 4 * 26);
    // Engine B's rows of keys stand on its pictures and on its dark bars, the discs' own tones:
    // each disc gets a light edge (clear of its label's white) to read on any of them.
    // Style 15's disc (the stick's) stands in a cell of its own, after 8 clear units.
    for (int s = 0; s < 16; s++) {
        const int x = s == 15 ? 4 * 8 : 4 * (128 + 16 * (s % 8)), y = s == 15 ? 4 * 176 : 4 * (150 + 16 * (s / 8));
        key_icons::draw(c, font, x, y, 64, 64, key_icons::key_of_style(s), key_icons::disc_colour(s));
        c.disc(x + 32, y + 32, 32 - 2, {190, 195, 185, 255}, 3);
    }
    indicators(c, font);
    return c;
}

// Texture 2: the message band, an edge fading in over the body's colour; texture 3: the item
// popup's frame round its opaque inside.
inline Canvas ui2() {
    // Drawn at one scale, the band reads its sources (0, 1)-(31, 29) and (0, 29)-(31, 30) at 4
    // texels a unit both ways; its colour runs on to the texture's right edge and its body to the
    // foot, so that a linear filter reading past a source's side finds the band, not a clear texel.
    Canvas c(128, 128);
    const Rgba body{10, 10, 30, 190};
    const int top = tx(1), foot = tx(29);
    for (int y = top; y < foot; y++)
        c.box(0, y, c.w, 1, fixture_draw::mix({10, 10, 30, 0}, body, (double)(y - top) / (foot - top)));
    c.box(0, foot, c.w, c.h - foot, body);
    c.whole("fill");
    return c;
}
// The item pop-up's frame, which the pop-up draws whole into its 225 x 40 units: the picture has
// that shape (4 texels a unit), so that its line stands as wide at the sides as at the top and foot.
inline Canvas ui3() {
    constexpr int kW = 900, kH = 160, kLine = 10;
    Canvas c(kW, kH);
    c.box(0, 0, kW, kH, {230, 210, 150, 255});
    c.box(kLine, kLine, kW - 2 * kLine, kH - 2 * kLine, {30, 25, 20, 255});
    rims(c, 0, 0, kW, kH, kLine);
    c.mark("fill", 0, 0, kW, kH);
    return c;
}

// The framed boxes: an opaque fill of its own tint per image index (a window, popup or notice
// hides what lies under it), and a frame of 32 x 32 cells on a
// 96 x 96 grid (corners, edges; the centre cell unused), drawn keeping their proportions (4 texels
// a unit). The edge cells hold their line along the side that faces the box; a corner cell only the
// piece where its two lines meet, so that no line runs past a box's corner.
inline Canvas box_fill(int i) {
    static const Rgba kFills[3] = {{20, 30, 70, 255}, {60, 20, 40, 255}, {20, 50, 30, 255}};
    Canvas c(64, 64, kFills[i]);
    c.whole("fill");
    c.repeats = true;   // one colour, which the boxes draw a texel a pixel
    return c;
}
inline Canvas box_frame(int i) {
    Canvas c(384, 384);
    const Rgba line = i == 0 ? kInk : i == 1 ? Rgba{240, 200, 120, 255} : Rgba{150, 230, 160, 255};
    constexpr int kCell = 128, kLine = 8;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) {
            if (r == 1 && k == 1) continue;
            const int x = kCell * k, y = kCell * r;
            // The sides that face the box: the bottom of the top row, the right of the left column...
            // The side lines stand a line's width out from the box's sides, on the fill's edge (the
            // fill reaches 4 units past a box's sides and 2 past its top and bottom).
            const int lx = k == 0 ? x + kCell - 2 * kLine : x + kLine, ly = r == 0 ? y + kCell - kLine : y;
            // The top and bottom edges, the left and right edges, a corner: where they meet, the
            // corner's line reaching on to the edge beside it.
            const int px = k == 1 ? x : r == 1 ? lx : k == 0 ? lx : x;
            const int py = r == 1 ? y : ly, w = k == 1 ? kCell : r == 1 ? kLine : 2 * kLine, h = r == 1 ? kCell : kLine;
            c.box(px, py, w, h, line);
            c.mark("line", px, py, w, h);
        }
    return c;
}

inline void put32(std::string& s, size_t at, uint32_t v) { fixture_draw::put(s, at, v, 4); }

// One font's five files. Glyph blocks: the cell advance at 100 % in virtual units; font 0's first
// block carries a 16 x 32 table holding the text palette (a row per style, sixteen shades of
// red, green and blue). The spacing table gives the glyphs of ASCII and of the Shift-JIS rows 0x81
// and 0x82 their trims in virtual units at 100 % (the engine scales them by the size in per cent),
// from each glyph's cell on the programs' font page as the engine draws it (the whole cell 24
// units wide at 100 %, for both fonts, three quarters of the 32 the engine asks for), none for a
// character that font does not draw; the space a quarter of that cell.
inline std::vector<std::pair<std::string, std::string>> font_files(const std::string& font_path, int f) {
    const int cell = kEngbFontAdvance[f];
    std::string info(16, '\0');
    memcpy(&info[0], "engb font", 9);
    put32(info, 12, (uint32_t)cell);
    auto block = [&](bool palette) {
        std::string b(palette ? 8 + 1024 + 4 : 18, '\0');
        put32(b, 0, (uint32_t)cell);
        if (!palette) return b;
        fixture_draw::put(b, 10, 16, 2);
        fixture_draw::put(b, 12, 32, 2);
        static const double kTints[16][3] = {{1, 1, 1},      {1, 1, 0.4},     {0.5, 1, 1},    {1, 0.45, 0.45},
                                             {0.5, 1, 0.5},  {0.6, 0.6, 0.6}, {1, 0.7, 0.3},  {0.7, 0.6, 1},
                                             {1, 0.6, 0.9},  {0.4, 0.7, 1},   {0.9, 0.9, 0.7}, {0.3, 0.3, 0.3},
                                             {1, 0.85, 0.2}, {0.6, 1, 0.8},   {0.8, 0.5, 0.3}, {0.85, 0.85, 1}};
        // The palette is the table from byte 8; bytes 10..13 (the table's own size) stay, in
        // style 0's two darkest shades.
        for (int st = 0; st < 16; st++)
            for (int l = 0; l < 16; l++)
                for (int k = 0; k < 3; k++) {
                    const size_t at = 8 + 64 * (size_t)st + 4 * (size_t)l + (size_t)k;
                    if (at >= 10 && at < 14) continue;
                    b[at] = (char)std::lround(l * 255.0 / 15.0 * kTints[st][k]);
                }
        return b;
    };
    std::string spacing(2, '\0');
    fixture_draw::put(spacing, 0, fixture_font::kIndexed, 2);
    spacing += fixture_font::indexed_bearings(font_path, 24, cell, 100);
    // The space (the table's first row) a quarter of the drawn cell, as wide as a face's own: the
    // page's half cell it fills would leave a gap of two letters between two words.
    spacing[2] = 0;
    spacing[3] = (char)(int8_t)(cell - 24 / 4);
    const auto& n = kEngbFontFiles[f];
    return {{n[0], info}, {n[1], block(f == 0)}, {n[2], block(false)}, {n[3], block(false)}, {n[4], spacing}};
}

// The pair table: groups 1..3 of items with bits right after it, each counted but the notes of
// group 2; sorted by group and item.
inline std::string pair_table() {
    const struct {
        uint32_t group;
        uint8_t counted, item;
    } kEntries[] = {{1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {2, 0, 0}, {2, 0, 5}, {3, 1, 0}, {3, 1, 9}};
    std::string t(4 + 8 * std::size(kEntries), '\0');
    put32(t, 0, (uint32_t)std::size(kEntries));
    for (size_t i = 0; i < std::size(kEntries); i++) {
        put32(t, 4 + 8 * i, kEntries[i].group);
        t[4 + 8 * i + 6] = (char)kEntries[i].counted;
        t[4 + 8 * i + 7] = (char)kEntries[i].item;
    }
    return t;
}

// The text table: {i32 count; 28-byte entries {u16 id, 2, i32 text A, 8, i32 text B, i32 text C,
// u8 value A, u8 value B, 2}; the texts}. Glossary terms carry their readings and the number of
// characters the first covers. A term is printed into messages and drawn in lists, so it is stored
// in full-width characters, and so are its readings, laid out as rubies a character over each of
// the base's. A name is one word: the full-width space, a whole cell wide whatever the font, would
// stand two letters wide between letters set by their bearings.
struct TextRow {
    uint16_t id;
    const char *a, *b, *c;
    uint8_t value_a, value_b;
};
inline const TextRow kTexts[] = {
    {1, "Lantern", "lan", "tern", 3, 0},
    {2, "Harbour", "har", "bour", 3, 0},
    {10, "Tea", "", "", 0, 1},
    {11, "Map", "", "", 0, 2},
};
inline std::string text_table() {
    std::string t(4 + 28 * std::size(kTexts), '\0');
    put32(t, 0, (uint32_t)std::size(kTexts));
    for (size_t i = 0; i < std::size(kTexts); i++) {
        const size_t e = 4 + 28 * i;
        fixture_draw::put(t, e, kTexts[i].id, 2);
        const char* texts[3] = {kTexts[i].a, kTexts[i].b, kTexts[i].c};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            put32(t, e + at[k], (uint32_t)t.size());
            t += full_width(texts[k]) + '\0';
        }
        t[e + 24] = (char)kTexts[i].value_a;
        t[e + 25] = (char)kTexts[i].value_b;
    }
    return t;
}

// The part pictures, in the order of kEngbPartPictures: a widget's panel, two layer backgrounds
// (sky and hills) and an object's lamp, each with a one-texel frame so that a crop shows.
inline Canvas part_picture(int i) {
    switch (i) {
    case 0: {
        Canvas c(256, 64, {40, 40, 80, 220});
        c.box(0, 0, 256, 2, kInk);
        c.mark("line", 0, 0, 256, 2);
        c.whole("fill");
        return c;
    }
    case 1: {
        Canvas c(480, 272);
        c.vertical_gradient({40, 90, 200, 255}, {200, 160, 120, 255});
        c.whole("picture");
        return c;
    }
    case 2: {
        Canvas c(480, 128);
        for (int x = 0; x < 480; x++) {
            const int top = 40 + (int)(30 * std::sin(x / 60.0));
            c.box(x, top, 1, 128 - top, {40, 110, 50, 255});
        }
        c.whole("picture");
        return c;
    }
    default: {
        Canvas c(64, 96);
        c.box(24, 0, 16, 60, {120, 120, 130, 255});
        c.box(8, 60, 48, 36, {255, 210, 90, 255});
        c.whole("picture");
        return c;
    }
    }
}

// Charts 1 and 2 (the story's two scene groups): three nodes over the chart picture's three cells
// (160 x 96 texels each, side by side), one image record and the trailer. The first node shows
// from the start (its first list holds 0, the main script's register 0) and is the current
// scene's; the second once pair flags (1, 0) and (2, 0) are both set; the third once flag 1500
// is. Chart 2's nodes are numbered 4..6 and stand in a column.
inline std::string chart_file(int chart = 1) {
    struct Node {
        int16_t id, x, y, z, w, h, src[4], flag;
        std::vector<uint32_t> first, second;
        int16_t rule;
    };
    const bool second = chart == 2;
    const Node kNodes[] = {
        {(int16_t)(second ? 4 : 1), 40, 40, 15010, 160, 96, {0, 0, 160, 96}, -1, {0}, {}, 0},
        {(int16_t)(second ? 5 : 2), (int16_t)(second ? 40 : 240), (int16_t)(second ? 176 : 40), 15010, 160, 96,
         {160, 0, 320, 96}, -1, {}, {1, 2}, 1},
        {(int16_t)(second ? 6 : 3), (int16_t)(second ? 240 : 440), (int16_t)(second ? 176 : 200), 15010, 160, 96,
         {320, 0, 480, 96}, 1500, {}, {}, 0},
    };
    std::string t = "CHRT";
    t.resize(28, '\0');
    put32(t, 4, (uint32_t)std::size(kNodes));
    put32(t, 12, 1);
    put32(t, 20, 320);
    for (const Node& n : kNodes) {
        const int16_t words[16] = {n.id, n.x, n.y, n.z, n.w, n.h, n.src[0], n.src[1], n.src[2], n.src[3], n.flag,
                                   (int16_t)n.first.size(), (int16_t)n.second.size(), n.rule, 1, 0};
        for (int16_t w : words) t += std::string{(char)(w & 0xFF), (char)((w >> 8) & 0xFF)};
        for (const auto* list : {&n.first, &n.second})
            for (uint32_t v : *list) t += std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
    }
    const size_t image = t.size();
    t.resize(image + 6, '\0');
    fixture_draw::put(t, image, 1, 2);
    put32(t, image + 2, 16);
    t.resize(((t.size() + 15) & ~(size_t)15) + 16, '\x5A');
    return t + "CEND";
}

// Engine B's numbered effects ("bfx" and four digits), each with the clips its callers select:
// the choice highlight (1, by the item's style 3, 4 or 6, a band of its own), the tour's panel (2), the new-term
// notice (6, clip 1), the choice costs (7: 10 and 20 plus the money, 0..9), the text's waiting
// marks (9, clip 3); the title's (500) is engb_title_build.h's. A looping clip starts at frame 0
// and jumps back at its end.
// Engine B's numbered effects, each drawing the node tree nodes.
inline std::string effect_entries(const std::string& nodes) {
    auto looping = [](int id, int frames) {
        return "clip " + std::to_string(id) + "\nkey 0 1\nkey " + std::to_string(frames) + " 2\n";
    };
    // The choice highlight: a band behind the chosen item's row, from just left of the pointer
    // across the screen (the panel stands at the item's top, x 0), the row's letters inside it (the
    // panel draws the effect at 0.75 x 0.607 of its size).
    std::string t = "image bbar file bbar 1280 108\neffect bfx0001 bbar\n" + looping(3, 60) + looping(4, 60) +
                    looping(6, 60) +
                    "node - -1 -1\nnkey 0 bbar 0 40 60 1 1.25\nnrect 0 0 1280 108 0 54\nnflags 10\nnblend 1\n";
    t += "effect bfx0002 sparks,ring\n" + looping(1, 90) + nodes;
    // The new-term notice: a glint that sweeps under the term from its left to its right, below
    // the line's letters (the notice stands at the term's middle, half a letter under its top, and
    // draws at half size), fading as it goes; it ends with its sweep, in 30 frames, which the
    // term's page stands for before its key is taken.
    t += "effect bfx0006 sparks,ring\nclip 1\nkey 0 0\nkey 30 8\n"
         "node - -1 -1\nnkey 0 spark 0 -240 100 2 0.3\nnrect 0 0 64 64 32 32\nnflags 10\nnease 2\nnblend 1\n"
         "nkey 30 spark 0 240 100 2 0.3\nnrect 0 0 64 64 32 32\nnflags 10\nnblend 1\nncolour 1 1 1 0.25\n";
    t += "effect bfx0007 sparks\n";
    for (int base : {10, 20})
        for (int money = 0; money < 10; money++) t += looping(base + money, 40);
    t += nodes + "effect bfx0009 ring\n" + looping(3, 30) + nodes;
    return t;
}

// The choice highlight's band: a dark fill, under which the page's pictures stay faint and its
// white letters clear, between two light lines.
inline Canvas choice_bar() {
    Canvas c(1280, 108, {10, 10, 40, 190});
    c.box(0, 0, 1280, 5, {255, 240, 190, 150});
    c.box(0, 103, 1280, 5, {255, 240, 190, 150});
    c.mark("highlight", 0, 0, 1280, 108);
    return c;
}

inline Canvas chart_picture() {
    Canvas c(480, 96);
    const Rgba kCells[3] = {{200, 80, 60, 255}, {60, 160, 90, 255}, {70, 90, 200, 255}};
    for (int k = 0; k < 3; k++) {
        c.box(160 * k, 0, 160, 96, kCells[k]);
        c.box(160 * k, 0, 160, 2, kInk);
    }
    c.whole("picture");
    return c;
}

// The board data file: one map (id 1) of 960 x 544 whose list flags are 20..21. Pictures 300
// (shown from the start, category 1), 301 (mirrored, once flag 30 is set, category 2) and the fixed
// 302 (no category); slots at board points (300, 200) (key 1, list 0), (700, 400) (key 2, list 1,
// once flag 31 is set) and (200, 150) (key 1 again, list 1, until flag 32 is set); two pages, two
// lists whose entries are unlocked by flags that are also their text ids, and two selectors:
// category 1 shows page 1 until flag 40 is set, then page 2 until flag 41 is; category 2 page 2.
struct BoardFlags {
    std::vector<uint16_t> required, forbidden;
};
inline std::string board_inverted(const std::string& text) {
    std::string s;
    for (char ch : text) s += (char)~ch;
    return s + '\0';
}
inline std::string board_le(uint32_t v, int bytes) {
    std::string s;
    for (int k = 0; k < bytes; k++) s += (char)(v >> (8 * k));
    return s;
}
inline std::string board_flags(const BoardFlags& f) {
    std::string s;
    for (uint16_t v : f.required) s += board_le(v, 2);
    for (uint16_t v : f.forbidden) s += board_le(v, 2);
    return s;
}
inline std::string board_object(int16_t id, int16_t x, int16_t y, int16_t w, int16_t h, uint8_t mirror_x,
                                uint8_t anchored, uint8_t category, const BoardFlags& f) {
    std::string s;
    // The source rectangle is the lamp picture's whole 64 x 96 texels in layout units (4 texels a
    // unit across, 1080 / 272 down).
    for (int16_t v : {id, (int16_t)1, x, y, (int16_t)15000, w, h, (int16_t)0, (int16_t)0, (int16_t)16, (int16_t)24})
        s += board_le((uint16_t)v, 2);
    s += std::string{(char)mirror_x, 0, 0, 0, (char)anchored, (char)category, (char)f.required.size(),
                     (char)f.forbidden.size()};
    return s + board_flags(f);
}
// A slot's label stands at depth 15025: in front of the board's cursor (15020), which passes behind
// its word, and behind the mini-map (15030).
inline std::string board_slot(int16_t x, int16_t y, uint8_t key, uint8_t style, uint8_t list, const BoardFlags& f) {
    std::string s = board_le(0, 2) + board_le((uint16_t)x, 2) + board_le((uint16_t)y, 2) + board_le(15025, 2);
    s += std::string{(char)key, (char)style, (char)f.required.size(), (char)f.forbidden.size(), (char)list, 1};
    return s + board_flags(f);
}
inline std::string board_page(uint16_t key, const std::vector<std::string>& lines) {
    std::string s = board_le(key, 2) + board_le((uint32_t)lines.size(), 2);
    for (const std::string& l : lines) s += board_inverted(l);
    return s;
}
inline std::string board_list(uint8_t id, const std::vector<std::pair<uint16_t, std::string>>& entries) {
    std::string s = std::string{(char)id, (char)entries.size(), 0, 0};
    for (const auto& [entry, note] : entries) {
        std::string e = board_le(entry, 2) + board_inverted(note);
        e.resize(48, '\0');
        s += e;
    }
    return s;
}
inline std::string board_selector(uint16_t key, const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
    std::string s = board_le(key, 2) + board_le((uint32_t)entries.size(), 2);
    for (const auto& [flag, page] : entries) s += board_le(flag, 2) + board_le(page, 2);
    return s;
}
// One map of the given records (objects, slots, pages, lists, selectors), laid out after its
// header and offset table.
using BoardRecords = std::vector<std::string>[5];
inline std::string board_map_file(const BoardRecords& records, uint16_t width, uint16_t height, uint16_t first_flag,
                                  uint16_t last_flag, int32_t map_id = 1) {
    const uint32_t header = 12;
    size_t total = 0;
    for (const auto& kind : records) total += kind.size();
    std::string t = board_le(1, 4) + board_le((uint32_t)map_id, 4) + board_le(header, 4);
    t += board_le(width, 2) + board_le(height, 2) + board_le(first_flag, 2) + board_le(last_flag, 2);
    for (const auto& kind : records) t += (char)kind.size();
    t += std::string(3, '\0');
    uint32_t at = header + 16 + 4 * (uint32_t)total;
    for (const auto& kind : records)
        for (const std::string& r : kind) {
            t += board_le(at, 4);
            at += (uint32_t)r.size();
        }
    for (const auto& kind : records)
        for (const std::string& r : kind) t += r;
    return t;
}

// The board's data file: its objects, slots, pages, lists and selectors, the pages' lines and the
// lists' notes in two-byte units.
inline std::string board_file() {
    const BoardRecords records = {
        {board_object(300, 100, 80, 64, 96, 0, 1, 1, {}), board_object(301, 600, 300, 64, 96, 1, 1, 2, {{30}, {}}),
         // Fixed on the screen, below the top key bar and clear of the mini-map; no selection key, as
         // the mini-map would mark it at a board point that scrolls while it stays.
         board_object(302, 360, 30, 32, 48, 0, 0, 0, {})},
        {board_slot(300, 200, 1, 0, 0, {}), board_slot(700, 400, 2, 1, 1, {{31}, {}}),
         board_slot(200, 150, 1, 0, 1, {{}, {32}})},
        {board_page(1, {p0_text("A lamp by the door"), p0_text("It is lit at dusk")}),
         board_page(2, {p0_text("A second lamp")})},
        {board_list(0, {{10, p0_text("A cup of tea")}, {11, p0_text("The town map")}}),
         board_list(1, {{1, p0_text("An old lantern")}, {2, p0_text("The harbour")}})},
        {board_selector(1, {{40, 1}, {41, 2}}), board_selector(2, {{0, 2}})},
    };
    return board_map_file(records, 960, 544, 20, 21);
}

// The board's tile (a checker with a border) and its full-screen overlay (a clear middle between
// darker sides). The background draws a tile from source units 0 to 127 and the overlay from 1 to 127,
// read at 4 texels a unit (the overlay's rows at 1080 / 272 texels): both pictures are 512 texels
// square, so each draw shows its picture once, without its last row and column of units. The
// overlay's sides, 16 texels wide, run between the key bars (rows 26 to 247 of the screen: texel
// rows 51 to 458), so that they darken no bar a second time and leave no lighter notch beside one.
inline Canvas board_tile() {
    Canvas c(512, 512, {60, 110, 70, 255});
    c.box(0, 0, 256, 256, {70, 125, 80, 255});
    c.box(256, 256, 256, 256, {70, 125, 80, 255});
    c.box(0, 0, 512, 8, {40, 80, 50, 255});
    c.whole("picture");
    return c;
}
inline Canvas board_overlay() {
    Canvas c(512, 512, {0, 0, 0, 0});
    c.box(0, 51, 16, 407, {0, 0, 0, 120});
    c.box(496, 51, 16, 407, {0, 0, 0, 120});
    for (int x : {0, 496}) {
        c.clear_named.push_back({"clear", x, 0, x + 16, 51});
        c.clear_named.push_back({"clear", x, 458, x + 16, 512});
    }
    c.whole("fill");
    return c;
}

}  // namespace fixture_content::engb

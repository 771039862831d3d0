// Engine C's title pictures of the fixture data, drawn at four texels a unit where the title draws
// them on that factor: the main menu's sheet (five rows of 96 x 80 unit tiles, a normal column and
// a highlighted one), the two-item menus' sheet (rows 1..3 used), the 256 x 16 unit strip, the
// 1920 x 1600 viewer picture and the 208 x 60 corner picture, both in display pixels.
// Header-only; the fixture builder includes it.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"

namespace fixture_content {
namespace engc_title {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

inline const char* const kMainItems[5] = {"New game", "Continue", "Gallery", "Settings", "Exit"};
inline const char* const kSheetItems[4] = {"", "Chapters", "Board game", "Music"};

// A tile sheet: per row, a normal tile (dark, light text) and a highlighted one (bright, dark text).
inline Canvas sheet(const std::string& font, const char* const* items, int rows) {
    constexpr int kW = 96 * 4, kH = 80 * 4;
    Canvas c(2 * kW, rows * kH);
    for (int r = 0; r < rows; r++)
        for (int col = 0; col < 2; col++) {
            const int x = col * kW, y = r * kH;
            const Rgba edge = col ? Rgba{255, 240, 180, 255} : Rgba{120, 130, 170, 255};
            const Rgba inside = col ? Rgba{230, 190, 80, 255} : Rgba{30, 36, 70, 255};
            // The frame 24 texels (6 units) in, so that tiles laid side by side, and the first
            // against the screen's edge, stand apart.
            c.box(x + 24, y + 24, kW - 48, kH - 48, edge);
            c.box(x + 36, y + 36, kW - 72, kH - 72, inside);
            c.mark(col ? "highlight" : "picture", x, y, kW, kH);
            if (!*items[r]) continue;
            const std::string t = items[r];
            const Rgba ink = col ? Rgba{20, 20, 40, 255} : Rgba{240, 240, 255, 255};
            // A long item a size smaller, so that it stands clear of its tile's frame.
            int px = 56;
            while (px > 24 && Face(font, px).measure(t) > kW - 112) px -= 4;
            const Face fits(font, px);
            fits.draw(c, x + (kW - fits.measure(t)) / 2, y + kH / 2 + fits.ascent() / 2 - 4, t, ink);
        }
    return c;
}

inline Canvas main_sheet(const std::string& font) { return sheet(font, kMainItems, 5); }
inline Canvas menus_sheet(const std::string& font) { return sheet(font, kSheetItems, 4); }

inline Canvas strip(const std::string&) {
    Canvas c(256 * 4, 16 * 4, {10, 12, 30, 200});
    c.box(0, 0, c.w, 4, {200, 200, 230, 255});
    // The main menu's row of keys stands on it.
    c.whole("picture");
    return c;
}

// The viewer's tall picture: bands down its height every 200 texels from 100, so that a scroll
// shows; the word in its middle stands between two of them.
inline Canvas viewer(const std::string& font) {
    Canvas c(1920, 1600);
    c.vertical_gradient({40, 80, 140, 255}, {140, 60, 40, 255});
    for (int y = 100; y < c.h; y += 200) c.box(0, y, c.w, 8, {230, 230, 230, 255});
    Face(font, 140).draw_centred(c, "gallery", {255, 255, 255, 255});
    c.whole("picture");
    return c;
}

// The corner picture is drawn over the main menu's last tile from 8 units above the tiles' row: its
// rows from 36 down, which lie over the tile, are clear, so that the tile shows whole under it, and
// the rows above them hold the game's version, right-aligned.
inline Canvas corner(const std::string& font) {
    Canvas c(208, 60, {0, 0, 0, 0});
    const Face f(font, 24);
    const std::string version = "ver. 1.0";
    f.draw(c, 200 - f.measure(version), 4 + f.ascent(), version, {200, 200, 220, 255});
    return c;
}

}  // namespace engc_title
}  // namespace fixture_content

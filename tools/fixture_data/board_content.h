// The board game's preloaded pictures that no task draws from a sheet of its own: the frame, the
// token, the seven cards, the spinner, the label, the dialog, the icons and the fade layers' plain
// white picture (the layers tint it), small uncompressed DDS files. Header-only; Engine C's
// content includes it.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {
namespace board {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

constexpr Rgba kWhite{255, 255, 255, 255}, kEdge{200, 190, 150, 255}, kInside{40, 44, 70, 255};
constexpr Rgba kGold{240, 200, 40, 255};

// A box with a border of `line` texels.
inline Canvas framed(int w, int h, int line, Rgba edge, Rgba inside) {
    Canvas c(w, h);
    c.box(0, 0, w, h, edge);
    c.box(line, line, w - 2 * line, h - 2 * line, inside);
    return c;
}

inline Canvas card(const std::string& font, int k) {
    const Rgba colour{(uint8_t)(60 + 24 * k), (uint8_t)(200 - 18 * k), (uint8_t)(90 + 20 * (k % 4)), 255};
    Canvas c = framed(32, 48, 2, kWhite, colour);
    const Face face(font, 28);
    const std::string digit(1, (char)('1' + k));
    face.draw(c, (32 - face.measure(digit)) / 2, (48 + face.ascent()) / 2 - 2, digit, kWhite);
    return c;
}

inline Canvas token() {
    Canvas c(32, 32);
    c.disc(16, 16, 15, kGold);
    c.disc(16, 16, 15, kWhite, 2);
    return c;
}

// A ring with a red pointer from its centre up.
inline Canvas spinner() {
    Canvas c(64, 64);
    c.disc(32, 32, 30, kWhite, 6);
    c.box(30, 6, 4, 26, {200, 40, 40, 255});
    return c;
}

// Four icons in a row: a disc, a square, a ring and a bar.
inline Canvas icons() {
    Canvas c(128, 32);
    c.disc(16, 16, 12, kWhite);
    c.box(36, 4, 24, 24, kWhite);
    c.disc(80, 16, 12, kWhite, 4);
    c.box(100, 12, 24, 8, kWhite);
    return c;
}

}  // namespace board

inline void board_game_files(std::vector<package_build::File>& f, const std::string& font) {
    using fixture_draw::dds;
    f.push_back({kTaskFrame, dds(board::framed(64, 64, 4, board::kEdge, {0, 0, 0, 0}))});
    f.push_back({kTaskToken, dds(board::token())});
    for (int k = 0; k < 7; k++) f.push_back({kTaskCards[k], dds(board::card(font, k))});
    f.push_back({kTaskSpinner, dds(board::spinner())});
    f.push_back({kTaskLabel, dds(board::framed(64, 16, 2, board::kWhite, board::kInside))});
    f.push_back({kTaskDialog, dds(board::framed(64, 32, 2, board::kWhite, board::kInside))});
    f.push_back({kTaskIcons, dds(board::icons())});
    f.push_back({kTaskFade, dds(fixture_draw::Canvas(8, 8, board::kWhite))});
}

}  // namespace fixture_content

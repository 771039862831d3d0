// The board game's entry stage in the fixture game data set: the button-icon sheets its seat list
// editor and back prompt draw from (sheet A under both keys the query chooses between, and sheet
// B), at four texels a unit like the other task-tree pictures.
// Header-only; Engine C's content includes it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {
namespace entry {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

constexpr Rgba kKey{230, 230, 240, 255}, kKeyInk{30, 34, 60, 255};

struct Cell {
    int l, t, w, h;
    const char* text;
    int cap_l = 0, cap_r = 0;   // units of the cell left clear of the cap at its left and right
};
// Sheet A's three keys (confirm, quick start, back) and sheet B's two (remove, add), in units.
// The seat editor draws each cell 19 x 16 with its label 5 units after it, but the add key's
// label only 1 unit after its cell: B's caps keep the right part of the add key's cell clear, and
// the remove key's cap is as wide, at its cell's right, so that both stand 5 units off their labels.
// Its labels' letters stand 8 units over the cells' tops, their capitals' middle about a unit and
// a half under the cells' middle: each cap leaves the top fifth of its cell clear (4 units of A's),
// so that its middle stands on its label's line. Every cell is drawn 16 units tall, so a cap and
// its letter are as large a part of their cell's height on each sheet: they read one size.
constexpr int kCellH = 20;   // sheet A's cells' height, for which the letter's face is 56 texels
inline const Cell kSheetA[3] = {{4, 7, 24, 20, "A"}, {4, 31, 24, 20, "X"}, {4, 57, 24, 20, "B"}};
inline const Cell kSheetB[2] = {{10, 68, 27, 24, "L", 6, 0}, {108, 68, 27, 24, "R", 0, 6}};

// Rounded keys: a light disc-cornered box with its letter, its ink in the cap's middle.
inline Canvas sheet(const std::string& font, int w, int h, const Cell* cells, int n) {
    Canvas c(w, h);
    for (int i = 0; i < n; i++) {
        const Cell& k = cells[i];
        const Face face(font, (56 * k.h + kCellH / 2) / kCellH);
        const int r = (8 * k.h + kCellH / 2) / kCellH;   // the corners' reach
        const int l = 4 * (k.l + k.cap_l), cw = 4 * (k.w - k.cap_l - k.cap_r);
        const int ch = (16 * k.h + 2) / 5, t = 4 * (k.t + k.h) - ch;
        c.box(l + r, t, cw - 2 * r, ch, kKey);
        c.box(l, t + r, cw, ch - 2 * r, kKey);
        key_icons::draw_centred(c, face, l + cw / 2.0, t + ch / 2.0, k.text, kKeyInk);
        c.mark("icon", l, t, cw, ch);
    }
    return c;
}

}  // namespace entry

inline void entry_stage_files(std::vector<package_build::File>& f, const std::string& font,
                              std::string (*pack)(const std::string&)) {
    for (const char* name : {kTaskEntryIconsAlt, kTaskEntryIcons})
        f.push_back({name, fixture_draw::qwpl(entry::sheet(font, 128, 320, entry::kSheetA, 3), pack)});
    f.push_back({kTaskEntryButtons, fixture_draw::qwpl(entry::sheet(font, 576, 384, entry::kSheetB, 2), pack)});
}

}  // namespace fixture_content

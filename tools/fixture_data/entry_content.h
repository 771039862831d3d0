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
};
// Sheet A's three keys (confirm, quick start, back) and sheet B's two (remove, add), in units.
inline const Cell kSheetA[3] = {{4, 7, 24, 20, "A"}, {4, 31, 24, 20, "X"}, {4, 57, 24, 20, "B"}};
inline const Cell kSheetB[2] = {{10, 68, 27, 24, "L"}, {108, 68, 27, 24, "R"}};

// Rounded keys: a light disc-cornered box with its letter.
inline Canvas sheet(const std::string& font, int w, int h, const Cell* cells, int n) {
    Canvas c(w, h);
    const Face face(font, 56);
    for (int i = 0; i < n; i++) {
        const Cell& k = cells[i];
        c.box(4 * k.l + 8, 4 * k.t, 4 * k.w - 16, 4 * k.h, kKey);
        c.box(4 * k.l, 4 * k.t + 8, 4 * k.w, 4 * k.h - 16, kKey);
        const int x = 4 * k.l + (4 * k.w - face.measure(k.text)) / 2;
        const int baseline = 4 * k.t + (4 * k.h + face.ascent()) / 2 - 2;
        face.draw(c, x, baseline, k.text, kKeyInk);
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

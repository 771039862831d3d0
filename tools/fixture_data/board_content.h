// The board game's fade layers' picture in the fixture game data: plain opaque white, which the
// layers tint and fade; and the records viewer's button prompts. Header-only; Engine C's content
// includes it.
#pragma once

#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {

// A prompt sheet at four texels a unit: two round buttons, the confirm one green and the back one
// red, each with a light ring.
inline fixture_draw::Canvas prompt_sheet() {
    fixture_draw::Canvas c(128, 320);
    const fixture_draw::Rgba fills[2] = {{70, 170, 90, 255}, {190, 70, 70, 255}};
    const int tops[2] = {7, 57};
    for (int k = 0; k < 2; k++) {
        c.disc(4 * (4 + 12), 4 * (tops[k] + 10), 38, fills[k]);
        c.disc(4 * (4 + 12), 4 * (tops[k] + 10), 38, {240, 240, 240, 255}, 6);
    }
    return c;
}

inline void board_game_files(std::vector<package_build::File>& f) {
    f.push_back({kTaskFade, fixture_draw::dds(fixture_draw::Canvas(8, 8, {255, 255, 255, 255}))});
    for (const char* name : kTaskPrompts) f.push_back({name, fixture_draw::dds(prompt_sheet())});
}

}  // namespace fixture_content

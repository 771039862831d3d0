// The board game's fade layers' picture in the fixture game data: plain opaque white, which the
// layers tint and fade; and the records viewer's button prompts. Header-only; Engine C's content
// includes it.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {

// A prompt sheet at four texels a unit: two round buttons, the confirm one green and the back one
// red, each carrying its key's name (A and B) in the 24 x 20 cells the records viewer draws.
inline fixture_draw::Canvas prompt_sheet(const std::string& font) {
    fixture_draw::Canvas c(128, 320);
    const fixture_draw::Rgba fills[2] = {{40, 120, 60, 255}, {150, 50, 50, 255}};
    const int tops[2] = {7, 57};
    const char* const keys[2] = {"A", "B"};
    for (int k = 0; k < 2; k++) key_icons::draw(c, font, 4 * 4, 4 * tops[k], 4 * 24, 4 * 20, keys[k], fills[k]);
    return c;
}

inline void board_game_files(std::vector<package_build::File>& f, const std::string& font) {
    f.push_back({kTaskFade, fixture_draw::dds(fixture_draw::Canvas(8, 8, {255, 255, 255, 255}))});
    for (const char* name : kTaskPrompts) f.push_back({name, fixture_draw::dds(prompt_sheet(font))});
}

}  // namespace fixture_content

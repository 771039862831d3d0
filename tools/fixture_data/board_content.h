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

// A records page's picture: panels in a grid of cells (the cells the pages cut out), each a
// colour of its own in a light frame with a disc in its middle.
inline fixture_draw::Canvas page_picture(int w, int h, int cell_w, int cell_h, fixture_draw::Rgba colour) {
    fixture_draw::Canvas c(w, h);
    for (int y = 0; y + cell_h <= h; y += cell_h)
        for (int x = 0; x + cell_w <= w; x += cell_w) {
            const int k = x / cell_w + y / cell_h;
            const fixture_draw::Rgba ground{(uint8_t)(colour.r / 2 + 20 * (k % 4)), (uint8_t)(colour.g / 2),
                                            (uint8_t)(colour.b / 2), 255};
            c.box(x, y, cell_w, cell_h, {230, 230, 240, 255});
            c.box(x + 2, y + 2, cell_w - 4, cell_h - 4, ground);
            c.disc(x + cell_w / 2.0, y + cell_h / 2.0, std::min(cell_w, cell_h) / 4.0, colour);
            c.mark("picture", x, y, cell_w, cell_h);
        }
    return c;
}

inline void board_game_files(std::vector<package_build::File>& f, const std::string& font) {
    fixture_draw::Canvas fade(8, 8, {255, 255, 255, 255});
    fade.whole("fill");
    fade.repeats = true;   // one colour, stretched over the screen
    f.push_back({kTaskFade, fixture_draw::dds(fade)});
    for (const char* name : kTaskPrompts) f.push_back({name, fixture_draw::dds(prompt_sheet(font))});
    f.push_back({kTaskPagePictures[0], fixture_draw::dds(page_picture(288, 360, 32, 30, {90, 140, 220, 255}))});
    f.push_back({kTaskPagePictures[1], fixture_draw::dds(page_picture(256, 560, 64, 70, {220, 160, 80, 255}))});
    f.push_back({kTaskPagePictures[2], fixture_draw::dds(page_picture(220, 160, 110, 80, {100, 200, 130, 255}))});
}

}  // namespace fixture_content

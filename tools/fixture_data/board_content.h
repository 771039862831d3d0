// The board game's fade layers' picture in the fixture game data: plain opaque white, which the
// layers tint and fade. Header-only; Engine C's content includes it.
#pragma once

#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {

inline void board_game_files(std::vector<package_build::File>& f) {
    f.push_back({kTaskFade, fixture_draw::dds(fixture_draw::Canvas(8, 8, {255, 255, 255, 255}))});
}

}  // namespace fixture_content

// Pad 0 for one frame, as the suites of Engine C's scenes and menus set it: buttons pressed (and
// held), buttons only held, and both sticks, by logical button.
#pragma once

#include <cstdint>
#include <vector>

#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"

namespace engc_pad_test {

// Pad 0 for one frame: buttons pressed (and held), buttons only held, and both sticks.
struct Pad {
    std::vector<int> pressed{}, held{};
    int16_t sx = 0, sy = 0, s1x = 0, s1y = 0;
};
inline void set_pad(const Pad& p) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.held = r.repeat = 0;
    for (int b : p.pressed) {
        r.pressed |= gutil_pad_data().logical_masks[b];
        r.repeat |= gutil_pad_data().logical_masks[b];
    }
    r.held = r.pressed;
    for (int b : p.held) r.held |= gutil_pad_data().logical_masks[b];
    r.sticks[0].x = p.sx, r.sticks[0].y = p.sy, r.sticks[1].x = p.s1x, r.sticks[1].y = p.s1y;
}

}  // namespace engc_pad_test

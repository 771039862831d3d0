// The chart label rule (every word on a label's panel centred on it) on hand-made frames; the
// glyph trace runs of Engine C apply it to every frame they play.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/label_centre.h"

namespace {

using label_centre::first_off_middle;

// Hand-made frames: a panel from 200 to 352 px, a word of two letters, centred or not.
struct Case {
    const char* name;
    double ink0, ink1;
    bool centred;
};
TEST(engc_label_centre, the_rule_on_hand_made_frames) {
    const std::vector<Case> cases = {
        {"centred", 256, 296, true},
        {"three pixels right", 259, 299, true},
        {"fifteen pixels right (the page-2 label as it was)", 271, 311, false},
        {"eight pixels left", 248, 288, false},
    };
    for (const Case& c : cases) {
        char g[400];
        snprintf(g, sizeof g,
                 "S 1920 1080\nT 5 string \"Ab\"\nQ 0 0 \"engc/fill1.tga\" 0 0 148 92 200.00 555.00 352.00 647.00 255\n"
                 "G 1 5 5 0 %.2f 567.00 %.2f 638.00 %.2f %.2f %.2f 567.00 36.00 71.00 65 255\n"
                 "G 2 5 5 0 %.2f 567.00 %.2f 638.00 %.2f %.2f %.2f 567.00 36.00 71.00 98 255\nF 0 0\n",
                 c.ink0 - 4, c.ink0 + 32, c.ink0, c.ink0 + 16, c.ink0 - 4, c.ink1 - 20, c.ink1 + 4, c.ink1 - 16, c.ink1,
                 c.ink1 - 20);
        int frames = 0;
        std::string why;
        const std::string off = first_off_middle(g, &frames, &why);
        EXPECT_EQ(frames, 1) << c.name;
        EXPECT_EQ(off.empty(), c.centred) << c.name << ": " << off;
    }
}

}   // namespace

// The chart label rules (every word on a label's panel centred on it; every panel hides the map
// under it) on hand-made frames; the glyph trace runs of Engine C apply them to every frame they
// play.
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

// Hand-made frames: a label's panel drawn from a picture the list names opaque or not, whole or
// faded; only an opaque one drawn whole hides the map's lines under it.
TEST(engc_label_centre, a_label_s_panel_hides_the_map_under_it) {
    struct Case {
        const char* name;
        const char* list;
        int alpha;
        bool hides;
    };
    const std::vector<Case> cases = {
        {"an opaque picture", "I engc/fill1.tga 256 256 opaque\n", 255, true},
        {"a picture that lets the map through (the labels' as they were)", "I engc/fill1.tga 256 256\n", 255, false},
        {"an opaque picture drawn faded", "I engc/fill1.tga 256 256 opaque\n", 200, false},
        {"a picture the list lacks", "I other.tga 16 16\n", 255, false},
    };
    for (const Case& c : cases) {
        glyph_trace::Cells cells;
        std::string why;
        ASSERT_TRUE(cells.read(c.list, &why)) << why;
        char t[200];
        snprintf(t, sizeof t, "S 1920 1080\nQ 0 0 \"engc/fill1.tga\" 0 0 148 92 200.00 555.00 352.00 647.00 %d\nF 0 0\n",
                 c.alpha);
        int panels = 0;
        const std::string through = label_centre::first_see_through(t, cells, &panels, &why);
        EXPECT_EQ(panels, 1) << c.name;
        EXPECT_EQ(through.empty(), c.hides) << c.name << ": " << through;
    }
    // The bars along the screen's top and bottom on a frame with a label, the map under them;
    // a translucent fill elsewhere (the minimap's frame) is left alone.
    struct Bar {
        const char* name;
        const char* fill;
        bool hides;
    };
    const std::vector<Bar> bars = {
        {"the top bar, solid", "R 17 0 0.00 0.00 1920.00 87.00 0xFF200000", true},
        {"the bottom bar, solid", "R 18 0 0.00 992.00 1920.00 1079.00 0xFF200000", true},
        {"the top bar at alpha 160 (as it was)", "R 17 0 0.00 0.00 1920.00 87.00 0xA0200000", false},
        {"the bottom bar at alpha 160", "R 18 0 0.00 992.00 1920.00 1079.00 0xA0200000", false},
        {"the minimap's frame", "R 25 0 1600.00 119.00 1792.00 226.00 0xA0FFFFFF", true},
    };
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I engc/fill1.tga 256 256 opaque\n", &why)) << why;
    for (const Bar& b : bars) {
        const std::string t = std::string("S 1920 1080\nQ 0 0 \"engc/fill1.tga\" 0 0 148 92 200.00 555.00 352.00 647.00 255\n") +
                              b.fill + "\nF 0 0\n";
        int panels = 0;
        const std::string through = label_centre::first_see_through(t, cells, &panels, &why);
        EXPECT_EQ(through.empty(), b.hides) << b.name << ": " << through;
    }
}

// Hand-made frames: a label's panel (layer 0) with a letter on it (layer 1, its ink from x 256 to
// 272), and a pointer (its mark 10 x 12 texels at (18, 9) of a 28 x 31 cell, drawn 4 px a texel)
// drawn after the letter or before it, over the letter or beside it.
TEST(engc_label_centre, no_pointer_is_drawn_over_a_label_s_word) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I engc/fill1.tga 256 256 opaque\nI sheet 32 32\nM pointer 18 9 28 21\n", &why)) << why;
    struct Case {
        const char* name;
        int layer;
        double x0;   // the pointer's cell from x0 to x0 + 112, its ink the last 40 px less 16
        bool clear;
    };
    const std::vector<Case> cases = {
        {"over the letter, drawn after it (the glide as it was)", 2, 160, false},
        {"over the letter, drawn under the panel", 0, 160, true},
        {"beside the label's box", 2, 80, true},
    };
    for (const Case& c : cases) {
        char t[600];
        snprintf(t, sizeof t,
                 "S 1920 1080\nT 5 string \"B\"\nQ 0 0 \"engc/fill1.tga\" 0 0 148 92 200.00 555.00 352.00 647.00 255\n"
                 "G 1 5 5 0 252.00 567.00 288.00 638.00 256.00 272.00 252.00 567.00 36.00 71.00 66 255\n"
                 "Q %d 0 \"sheet\" 0 0 28 31 %.2f 560.00 %.2f 684.00 255\nF 0 0\n",
                 c.layer, c.x0, c.x0 + 112);
        const std::string over = label_centre::first_pointer_over_word(t, cells, &why);
        EXPECT_EQ(over.empty(), c.clear) << c.name << ": " << over;
    }
}

}   // namespace

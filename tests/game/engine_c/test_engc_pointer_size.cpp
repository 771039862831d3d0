// The pointer size rule (every pointer about a letter's size beside the text it points at, and
// level with it) on hand-made frames; the glyph trace runs of Engine C apply it to every frame they play.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/common/glyph_trace/pointer_size.h"

namespace {

// A picture whose pointer mark is 10 x 12 texels at (18, 9) of its 28 x 31 cell, drawn at a scale
// given, its middle on y 200 and its cell ending at x 290 (its tip 10 px short of the letter at
// 300), beside a letter of a page whose capital fills rows 4 to 16 of its 20-row cell: 48 px at
// 4 px a row. The pointer's height is 12 texels times the scale.
TEST(engc_pointer_size, the_rule_on_hand_made_frames) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I sheet 32 32\nM pointer 18 9 28 21\nN page 20 20\nJ 72 2 8 2 4 8 16\n", &why)) << why;
    struct Case {
        const char* name;
        double scale;   // pixels a texel
        bool mirrored;  // drawn facing left, on the letter's right
        bool fits;
    };
    const Case cases[] = {
        {"a capital's height (48 px)", 4, false, true},
        {"half again (66 px)", 5.5, false, true},
        {"a capital drawn facing left", 4, true, true},
        {"three capitals (the choice's pointer as it was)", 12, false, false},
        {"a third of a capital", 1.5, false, false},
    };
    for (const Case& c : cases) {
        const double s = c.scale, top = 200 - 15 * s;
        // Facing right the cell ends at 290, left of the letter (300 to 340); mirrored it starts at
        // 350, right of it.
        const double x0 = c.mirrored ? 350 + 28 * s : 290 - 28 * s, x1 = c.mirrored ? 350 : 290;
        char t[600];
        snprintf(t, sizeof t,
                 "S 1920 1080\nT 3 string \"H\"\nQ 0 0 \"sheet\" 0 0 28 31 %.2f %.2f %.2f %.2f 255\n"
                 "G 1 3 3 0 300.00 160.00 340.00 240.00 308.00 332.00 300.00 160.00 40.00 80.00 72 255\nF 0 0\n",
                 x0, top, x1, top + 31 * s);
        int counted = 0;
        const std::vector<std::string> off = pointer_size::misfits(t, cells, &counted, &why);
        EXPECT_EQ(counted, 1) << c.name;
        EXPECT_EQ(off.empty(), c.fits) << c.name << ": " << (off.empty() ? "" : off[0]);
    }
}

// A pointer that stands (where it was the frame before) stands level with the letters it points
// at: its middle within 8 px (at 1080 rows) of their capitals' middle (y 200: rows 4 to 16 of the
// 20-row cell from 160, 4 px a row), for a text drawn and for a picture's word laid in the font's
// cells (its box those cells' rows, 160 to 240). A pointer on its way is not judged so.
TEST(engc_pointer_size, a_pointer_stands_level_with_its_letters) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I sheet 32 32\nM pointer 18 9 28 21\nI page_pic 400 400\nW 300 160 340 240 Hi\n"
                           "N page 20 20\nJ 72 2 8 2 4 8 16\n",
                           &why))
        << why;
    struct Case {
        const char* name;
        double before, dy;   // the pointer's middle below 200 on the first frame and the second
        bool pictured;       // the letters a picture's word
        bool fits;
    };
    const Case cases[] = {
        {"level with a text", 0, 0, false, true},
        {"7 px over a text", -7, -7, false, true},
        {"10 px over a text", -10, -10, false, false},
        {"10 px under a text", 10, 10, false, false},
        {"20 px over a text", -20, -20, false, false},
        {"20 px over a text on its way down", -30, -20, false, true},
        {"level with a picture's word", 0, 0, true, true},
        {"7 px under a picture's word", 7, 7, true, true},
        {"20 px over a picture's word", -20, -20, true, false},
    };
    for (const Case& c : cases) {
        // The pointer 48 px high (4 px a texel), its cell ending at 290.
        const auto pointer = [](double dy) {
            char q[200];
            snprintf(q, sizeof q, "Q 0 0 \"sheet\" 0 0 28 31 178.00 %.2f 290.00 %.2f 255\n", 140 + dy, 264 + dy);
            return std::string(q);
        };
        const std::string letters =
            c.pictured ? "Q 1 0 \"page_pic\" 0 0 400 400 0.00 0.00 400.00 400.00 255\n"
                       : "G 1 3 3 0 300.00 160.00 340.00 240.00 308.00 332.00 300.00 160.00 40.00 80.00 72 255\n";
        const std::string t = "S 1920 1080\nT 3 string \"H\"\n" + letters + pointer(c.before) + "F 0 0\n" + letters +
                              pointer(c.dy) + "F 1 1\n";
        int counted = 0;
        const std::vector<std::string> off = pointer_size::misfits(t, cells, &counted, &why);
        EXPECT_EQ(counted, 2) << c.name;
        EXPECT_EQ(off.empty(), c.fits) << c.name << ": " << (off.empty() ? "" : off[0]);
    }
}

// A pointer 10 px under its letters (as off as the rule tells) under opaque tiles drawn over it
// (a popup's fill in pieces side by side) is not seen: it is not judged level; one whose tiles
// leave a column of it bare is.
TEST(engc_pointer_size, a_pointer_under_tiles_drawn_over_it_is_not_judged_level) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I sheet 32 32\nM pointer 18 9 28 21\nI tile 32 32 opaque\nN page 20 20\nJ 72 2 8 2 4 8 16\n", &why))
        << why;
    // The pointer's ink spans x 250 to 290 (texels 18 to 28 at 4 px).
    const struct {
        const char* name;
        const char* tiles;
        bool fits;
    } cases[] = {
        {"no tile over it", "", false},
        {"one tile over it", "Q 5 0 \"tile\" 0 0 32 32 100.00 100.00 400.00 300.00 255\n", true},
        {"two tiles side by side, meeting at x 270",
         "Q 5 0 \"tile\" 0 0 32 32 100.00 100.00 270.00 300.00 255\nQ 6 0 \"tile\" 0 0 32 32 270.00 100.00 400.00 300.00 255\n",
         true},
        {"two tiles with a gap from 268 to 272",
         "Q 5 0 \"tile\" 0 0 32 32 100.00 100.00 268.00 300.00 255\nQ 6 0 \"tile\" 0 0 32 32 272.00 100.00 400.00 300.00 255\n",
         false},
        {"two tiles side by side, the second at half alpha",
         "Q 5 0 \"tile\" 0 0 32 32 100.00 100.00 270.00 300.00 255\nQ 6 0 \"tile\" 0 0 32 32 270.00 100.00 400.00 300.00 128\n",
         false},
    };
    for (const auto& c : cases) {
        const std::string frame = std::string("Q 0 0 \"sheet\" 0 0 28 31 178.00 150.00 290.00 274.00 255\n") + c.tiles +
                                  "G 1 3 3 0 300.00 160.00 340.00 240.00 308.00 332.00 300.00 160.00 40.00 80.00 72 255\n";
        const std::string t = "S 1920 1080\nT 3 string \"H\"\n" + frame + "F 0 0\n" + frame + "F 1 1\n";
        int counted = 0;
        const std::vector<std::string> off = pointer_size::misfits(t, cells, &counted, &why);
        EXPECT_EQ(counted, 2) << c.name;
        EXPECT_EQ(off.empty(), c.fits) << c.name << ": " << (off.empty() ? "" : off[0]);
    }
}

// A pointer with no letter on its rows, or only behind it, is not judged here.
TEST(engc_pointer_size, a_pointer_with_no_text_ahead_is_not_judged) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I sheet 32 32\nM pointer 18 9 28 21\nN page 20 20\nJ 72 2 8 2 4 8 16\n", &why)) << why;
    const char* frames[] = {
        // The letter far below the pointer's rows.
        "S 1920 1080\nT 3 string \"H\"\nQ 0 0 \"sheet\" 0 0 28 31 178.00 140.00 290.00 264.00 255\n"
        "G 1 3 3 0 300.00 700.00 340.00 780.00 308.00 332.00 300.00 700.00 40.00 80.00 72 255\nF 0 0\n",
        // The letter left of a pointer facing right.
        "S 1920 1080\nT 3 string \"H\"\nQ 0 0 \"sheet\" 0 0 28 31 578.00 140.00 690.00 264.00 255\n"
        "G 1 3 3 0 300.00 160.00 340.00 240.00 308.00 332.00 300.00 160.00 40.00 80.00 72 255\nF 0 0\n",
    };
    for (const char* f : frames) {
        int counted = 0;
        EXPECT_TRUE(pointer_size::misfits(f, cells, &counted, &why).empty());
        EXPECT_EQ(counted, 0);
    }
}

}   // namespace

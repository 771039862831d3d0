// The judge's readings of Engine B's pages on hand-made traces: a page's row names (pictured, or
// drawn as text when asked) on their gauges' middles and its pictured names on their values', what
// a page draws under its centred lines centred under them, and a pointer in no box level with the
// pictured name beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/pointer_size.h"
#include "tests/common/glyph_trace/row_middle.h"

namespace {

std::string quad(int layer, const char* name, double tw, double th, double x0, double y0, double x1, double y1) {
    char b[200];
    snprintf(b, sizeof b, "Q %d 0 \"%s\" 0 0 %.0f %.0f %.1f %.1f %.1f %.1f 255\n", layer, name, tw, th, x0, y0, x1, y1);
    return b;
}
// A letter 'A' in a 40-high cell from (x, y), its ink from x + 2 to x + 18: unmeasured, its
// letters' middle is y + 18.67.
std::string letter(int layer, double x, double y) {
    char b[200];
    snprintf(b, sizeof b, "G %d 2 2 0 %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f 20.00 40.00 65 255\n", layer, x, y, x + 20,
             y + 40, x + 2, x + 18, x, y);
    return b;
}
const std::string kHead = "S 1920 1080\nT 2 literal \"A\"\n";

// Each page's words boxed from their face's ascent to their baseline, 45 px: their letters' middle
// 18 px over the baseline. The row names' middle: "Music" 343, "Skip" 553; "Off" beside it 545
// (low.tex) or 553 (level.tex); the key's cell "A" 12 px over "Next".
TEST(engb_row_rules, a_page_s_row_names_stand_on_their_gauges_and_values) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I gauge.tex 100 10\nM indicator 0 0 100 10\n"
                           "I music.tex 1920 1080 opaque\nW 176 316 311 361 Music\n"
                           "I low.tex 1920 1080 opaque\nW 176 526 627 571 Skip\nW 1092 518 1164 563 Off\n"
                           "I level.tex 1920 1080 opaque\nW 176 526 627 571 Skip\nW 1092 526 1164 571 Off\n"
                           "I key.tex 1920 1080 opaque\nW 176 526 627 571 Next\nW 700 514 740 559 A\n",
                           &why))
        << why;
    const auto page = [](const char* name) { return quad(0, name, 1920, 1080, 0, 0, 1920, 1080); };
    struct Case {
        const char* what;
        std::string body;
        const char* found;   // a piece of the finding, "" for none
        bool pictured_only = true;
    };
    const std::vector<Case> cases = {
        {"a name on its gauge's middle", page("music.tex") + quad(1, "gauge.tex", 100, 10, 1092, 309, 1768, 377), ""},
        {"a name 12 px low beside its gauge", page("music.tex") + quad(1, "gauge.tex", 100, 10, 1092, 297, 1768, 365),
         "\"Music\" stands with its letters' middle at y 343.0, 12.0 px off the middle of the bar beside it"},
        {"a drawn line 12 px low beside a gauge (not a page's name)",
         quad(1, "gauge.tex", 100, 10, 1092, 297, 1768, 365) + letter(2, 700, 324.33), ""},
        {"a drawn line 12 px low beside a gauge, drawn names read",
         quad(1, "gauge.tex", 100, 10, 1092, 297, 1768, 365) + letter(2, 700, 324.33),
         "\"A\" stands with its letters' middle at y 343.0, 12.0 px off the middle of the bar beside it", false},
        {"a drawn line on a gauge's middle, drawn names read",
         quad(1, "gauge.tex", 100, 10, 1092, 297, 1768, 365) + letter(2, 700, 312.33), "", false},
        {"a name 8 px low of its value", page("low.tex"), "\"Skip\" stands with its letters' middle at y 553.0, 8.0 px off the middle of \"Off\""},
        {"a name level with its value", page("level.tex"), ""},
        {"a word beside a key's one-letter cell", page("key.tex"), ""},
    };
    for (const Case& c : cases) {
        int frames = 0;
        const std::vector<std::string> found = row_middle::off_row(
            kHead + c.body + "F 1 1\n", cells, &frames, &why,
            row_middle::Reads{false, true, false, true, false, 0.5, false, row_middle::kOff, c.pictured_only, true});
        if (!*c.found) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_NE(found[0].find(c.found), std::string::npos) << c.what << ": " << found[0];
    }
}

// A dialog's picture with one line centred across the screen (x 580 to 1340, middle 960, its foot
// at 365); what is drawn under it in no box: letters and a key icon, their ink's middle within 96
// px (a twentieth of 1920) of 960.
TEST(engb_row_rules, what_a_page_draws_under_its_centred_lines_stands_under_their_middle) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I dialog.tex 1920 1080 opaque\nW 580 327 1340 365 The command of each button\n"
                           "I icons.tex 64 64\nM icon 0 0 64 64\n",
                           &why))
        << why;
    const std::string dialog = quad(0, "dialog.tex", 1920, 1080, 0, 0, 1920, 1080);
    struct Case {
        const char* what;
        std::string body;
        const char* found;
    };
    const std::vector<Case> cases = {
        // Ink 952 to 968.
        {"letters under the line's middle", letter(1, 950, 500), ""},
        // An icon 888 to 952 and letters to 1598: middle 1243.
        {"a grid 283 px right of the line's middle", quad(1, "icons.tex", 64, 64, 888, 500, 952, 564) + letter(1, 1580, 500),
         "stands 283 px right of their middle (x 888 to 1598)"},
        {"a grid 80 px right, within a twentieth of the screen", letter(1, 1030, 500), ""},
        {"a grid off the middle under a fade at its darkest",
         letter(1, 1233, 500) + "R 2 0 0.00 0.00 1920.00 1080.00 0xFF000000\n", ""},
        {"letters beside the line, not under it", letter(1, 1400, 330), ""},
    };
    for (const Case& c : cases) {
        int pages = 0;
        const std::vector<std::string> found = row_middle::off_centre_content(kHead + dialog + c.body + "F 1 1\n", cells, &pages, &why);
        if (!*c.found) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
            continue;
        }
        EXPECT_EQ(pages, 1) << c.what;
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_NE(found[0].find(c.found), std::string::npos) << c.what << ": " << found[0];
    }
}

// A pointer in no box (its mark 12 texels tall at rows 9 to 21 of its 31-texel cell, drawn 3 px a
// texel: its ink's middle 45 px under its cell's top) beside a page's name boxed to its baseline
// ("Auto speed", 689 to 734: capitals 698 to 734, middle 716), standing two frames: level within
// 1080 / 272 px when read among the pointers in no box; with a veil drawn between them the name is
// passed over.
TEST(engb_row_rules, a_pointer_in_no_box_stands_level_with_the_pictured_name_beside_it) {
    glyph_trace::Cells cells;
    std::string why;
    ASSERT_TRUE(cells.read("I sheet 32 32\nM pointer 18 9 28 21\nI page.tex 1920 1080 opaque\nW 176 689 447 734 Auto speed\n"
                           "N font 20 20\nJ 72 2 8 2 4 8 16\n",
                           &why))
        << why;
    struct Case {
        const char* what;
        double top;   // the pointer's cell's top
        std::set<std::string> kinds;
        int counted;
        const char* found;
        const char* between = "";   // drawn between the page and the pointer
    };
    const std::string veil = "R 1 0 0.00 0.00 1920.00 1080.00 0xC0101020\n";
    const std::vector<Case> cases = {
        {"level with the name", 671, {"choice", ""}, 2, ""},
        {"7 px high of the name", 664, {"choice", ""}, 2, "is 7 px over the middle of \"Auto speed\""},
        {"7 px high, read only in boxes", 664, {"choice"}, 0, ""},
        // The page dimmed under a menu's veil is another screen: its name is none of the pointer's.
        {"7 px high of a name under a veil", 664, {"choice", ""}, 0, "", veil.c_str()},
    };
    for (const Case& c : cases) {
        const std::string frame = quad(0, "page.tex", 1920, 1080, 0, 0, 1920, 1080) + c.between +
                                  quad(2, "sheet", 28, 31, 60, c.top, 144, c.top + 93);
        int counted = 0;
        const std::vector<std::string> found = pointer_size::misfits(kHead + frame + "F 1 1\n" + frame + "F 2 2\n", cells,
                                                                     &counted, &why, c.kinds, 1080.0 / 272, true);
        EXPECT_EQ(counted, c.counted) << c.what;
        if (!*c.found) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_NE(found[0].find(c.found), std::string::npos) << c.what << ": " << found[0];
    }
}

}  // namespace

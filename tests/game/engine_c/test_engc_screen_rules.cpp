// The rules the glyph trace runs apply to Engine C's screens, on hand-made frames, one case each:
// a message line across the edge of a picture under it (edges.h), a heading off the middle of its
// plate or of the panel it heads (plates.h), and the labels of a gauge far to their left and the
// word of a panel drawn on its own, as Engine C's runs read them (row_middle.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/edges.h"
#include "tests/common/glyph_trace/plates.h"
#include "tests/common/glyph_trace/row_middle.h"

namespace {

// Pictures: an opaque plane, a see-through glow, a page with a panel and a heading's plate in it,
// a window's tile, a panel piece and a gauge, a word in a whole cell of the font (28 rows, its
// 'H' on rows 6 to 21).
glyph_trace::Cells cells() {
    glyph_trace::Cells c;
    const auto add = [&](const char* name, int w, int h, bool opaque, std::vector<glyph_trace::CellMark> marks) {
        glyph_trace::Picture p;
        p.w = w, p.h = h, p.opaque = opaque, p.marks = std::move(marks);
        c.add(name, p);
    };
    add("plane.tex", 100, 100, true, {{"picture", 0, 0, 100, 100}});
    add("glow.tex", 100, 100, false, {{"picture", 0, 0, 100, 100}});
    add("page.tex", 1920, 1080, true, {{"picture", 0, 0, 1920, 1080}, {"fill", 400, 200, 1520, 900}, {"word", 1000, 100, 1300, 200}});
    add("tile.tex", 256, 256, false, {{"fill", 0, 0, 256, 256}});
    add("ui.tex", 256, 64, false, {{"fill", 0, 0, 200, 28}, {"indicator", 0, 40, 170, 56}});
    add("words.tex", 400, 80, false, {});
    glyph_trace::Picture words = *c.find("words.tex");
    words.words.push_back({"Music", 10, 10, 110, 66});
    c.add("words.tex", words);
    glyph_trace::FontPage font;
    font.name = "font", font.w = 24, font.h = 28;
    font.glyphs['H'] = {1, 9, 1, 6, 9, 21};
    c.add(font);
    return c;
}

std::string quad(int layer, const char* name, double tx0, double ty0, double tx1, double ty1, double x0, double y0,
                 double x1, double y1, uint32_t box = 0) {
    char b[240];
    snprintf(b, sizeof b, "Q %d %u \"%s\" %.0f %.0f %.0f %.0f %.1f %.1f %.1f %.1f 255\n", layer, box, name, tx0, ty0, tx1,
             ty1, x0, y0, x1, y1);
    return b;
}
// A line of n letters 'A' of text 2, 20 px apart, in 40-high cells from (x, y): unmeasured, each
// one's ink from x + 2 to x + 18 and from y + 4 to y + 33.33 (its middle y + 18.67).
std::string letters(int layer, double x, double y, int n, uint32_t box = 0) {
    std::string out;
    for (int i = 0; i < n; i++) {
        const double l = x + 20 * i;
        char b[200];
        snprintf(b, sizeof b, "G %d 2 2 %u %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f 20.00 40.00 65 255\n", layer, box, l, y,
                 l + 20, y + 40, l + 2, l + 18, l, y);
        out += b;
    }
    return out;
}
// The frame's records shown twice (a crossing is judged once it stands), of a message text.
std::string trace(const std::string& body, const char* source = "script") {
    const std::string head = std::string("S 1920 1080\nB 7 message_window 0 0 1920 1080\nT 2 ") + source + " \"AAAA\"\n";
    return head + body + "F 1 1\n" + body + "F 2 2\n";
}

struct Case {
    const char* what;
    std::string trace;
    const char* found;   // a piece of the first finding, "" for none
};
void expect(const Case& c, const std::vector<std::string>& found) {
    if (!*c.found) {
        EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
        return;
    }
    ASSERT_FALSE(found.empty()) << c.what;
    EXPECT_NE(found[0].find(c.found), std::string::npos) << c.what << ": " << found[0];
}

// The plane at (400, 200)-(800, 600); a line of four letters has its ink 78 px wide and 29 high.
TEST(engc_screen_rules, a_message_line_across_a_picture_s_edge) {
    const std::string plane = quad(0, "plane.tex", 0, 0, 100, 100, 400, 200, 800, 600);
    const std::vector<Case> cases = {
        {"wholly on the plane", trace(plane + letters(1, 500, 300, 4)), ""},
        {"wholly beside the plane, on its rows", trace(plane + letters(1, 200, 300, 4)), ""},
        {"across its left edge", trace(plane + letters(1, 360, 300, 4)), "runs across the left edge of plane.tex"},
        {"across its lower edge", trace(plane + letters(1, 500, 580, 4)), "runs across the lower edge of plane.tex"},
        {"across the right edge of a glow, which shows none", trace(quad(0, "glow.tex", 0, 0, 100, 100, 400, 200, 800, 600) +
                                                                    letters(1, 760, 300, 4)),
         ""},
        {"a label's text across the edge, no message", trace(plane + letters(1, 360, 300, 4), "string"), ""},
    };
    for (const Case& c : cases) {
        int frames = 0;
        std::string why;
        expect(c, edges::crossings(c.trace, cells(), &frames, &why));
    }
    // Across the edge for one frame only, on its way: not judged.
    int frames = 0;
    std::string why;
    const std::string moving = "S 1920 1080\nT 2 script \"AAAA\"\n" + plane + letters(1, 360, 300, 4) + "F 1 1\n" + plane +
                               letters(1, 500, 300, 4) + "F 2 2\n";
    EXPECT_TRUE(edges::crossings(moving, cells(), &frames, &why).empty());
}

// The page's panel (400, 200)-(1520, 900), middle x 960; its heading's plate (1000, 100)-(1300,
// 200), middle (1150, 150).
TEST(engc_screen_rules, a_heading_on_its_plate_or_over_its_panel) {
    const std::string page = quad(0, "page.tex", 0, 0, 1920, 1080, 0, 0, 1920, 1080);
    const std::vector<Case> cases = {
        {"on its plate's middle", trace(page + letters(1, 1110, 131.33, 4), "string"), ""},
        {"on its plate, 20 px right", trace(page + letters(1, 1130, 131.33, 4), "string"),
         "stands 20.0 px right of and 0.0 px below the middle of the plate it stands on"},
        {"on its plate, 10 px low", trace(page + letters(1, 1110, 141.33, 4), "string"), "stands 0.0 px right of and 10.0 px below"},
        {"over the panel, beside the plate, 430 px right of its middle", trace(page + letters(1, 1350, 150, 4), "string"),
         "stands 430.0 px right of and 0.0 px below the middle of the plate it heads"},
        {"over the panel's middle", trace(page + letters(1, 920, 150, 4), "string"), ""},
    };
    for (const Case& c : cases) {
        int frames = 0;
        std::string why;
        expect(c, plates::off_plate(c.trace, cells(), &frames, &why));
    }
}

// As Engine C's runs read rows: the gauge (1000, 100)-(1400, 140), middle 120, its word as far
// as 0.5 of the screen to its left (a picture's word in a cell 56 rows high, 10 rows down its
// picture, has its capitals from 12 to 42 rows down the cell: their middle 37 down the picture); the panel (1000, 500)-(1400, 556), middle 528, drawn whole in
// no box; on window tiles no word is judged.
TEST(engc_screen_rules, engine_c_s_gauges_and_panels) {
    const row_middle::Reads engc{true, true, false, true, true, 0.5, true};
    const std::string gauge = quad(1, "ui.tex", 0, 40, 170, 56, 1000, 100, 1400, 140);
    const std::string panel = quad(1, "ui.tex", 0, 0, 200, 28, 1000, 500, 1400, 556);
    const std::string tile = quad(1, "tile.tex", 0, 0, 256, 256, 1000, 500, 1400, 600, 7);
    const std::vector<Case> cases = {
        {"a word 700 px left of its gauge, on its middle", trace(gauge + letters(3, 220, 101.33, 4), "string"), ""},
        {"a word 700 px left of its gauge, 8 px low", trace(gauge + letters(3, 220, 109.33, 4), "string"),
         "8.0 px off the middle of the bar beside it"},
        {"a picture's word beside its gauge, its capitals on its middle",
         trace(gauge + quad(1, "words.tex", 0, 0, 400, 80, 200, 83, 600, 163), "string"), ""},
        {"a picture's word beside its gauge, its capitals 6 px low",
         trace(gauge + quad(1, "words.tex", 0, 0, 400, 80, 200, 89, 600, 169), "string"),
         "\"Music\" stands with its letters' middle at y 126.0, 6.0 px off the middle of the bar beside it"},
        {"a word on its panel, 10 px low", trace(panel + letters(3, 1100, 519.33, 4), "string"), "10.0 px off the middle of its band"},
        {"a word on its panel's middle", trace(panel + letters(3, 1100, 509.33, 4), "string"), ""},
        {"a word on a window's tile, 30 px high", trace(tile + letters(3, 1100, 501.33, 4, 7), "string"), ""},
    };
    for (const Case& c : cases) {
        int frames = 0;
        std::string why;
        const std::vector<std::string> found = row_middle::off_row(c.trace, cells(), &frames, &why, engc);
        expect(c, found);
    }
}

}  // namespace

// The judge of labels on their rows' middle (tests/common/glyph_trace/row_middle.h) on hand-made
// traces, one case each: a line of letters on a band, a word beside a gauge, a line in the strip
// between two parts of a picture, a check mark before its words, a line on a popup over a band, a
// number's digit by its ink; panels of words that show what lies under them; and scroll bars'
// knobs and arrows by their tracks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/row_middle.h"

namespace {

// Pictures: a band piece, a gauge, a popup's square, an opaque strip picture and a check mark's cell.
glyph_trace::Cells cells() {
    glyph_trace::Cells c;
    const auto add = [&](const char* name, int w, int h, const char* kind, bool opaque) {
        glyph_trace::Picture p;
        p.w = w, p.h = h, p.opaque = opaque;
        p.marks.push_back({kind, 0, 0, (double)w, (double)h});
        c.add(name, p);
    };
    add("band.tex", 100, 20, "fill", false);
    add("gauge.tex", 100, 10, "indicator", false);
    add("popup.tex", 50, 50, "picture", false);
    add("strip.tex", 480, 76, "picture", true);
    add("check.tex", 16, 16, "indicator", false);
    // A number's digit cells 48 x 72, each word across its cell over the rows its ink fills: in
    // the middle (rows 8 to 64), or low (16 to 72).
    for (const auto& [name, t, b] : {std::tuple{"digit.tex", 8, 64}, std::tuple{"digit_low.tex", 16, 72}}) {
        glyph_trace::Picture d;
        d.w = 48, d.h = 72;
        d.words.push_back({"1", 0, (double)t, 48, (double)b});
        c.add(name, d);
    }
    // A scroll bar's sheet: its track, its knob and an arrow, each an indicator; a frame's line.
    glyph_trace::Picture bar;
    bar.w = 128, bar.h = 400;
    bar.marks.push_back({"indicator", 0, 0, 32, 400});
    bar.marks.push_back({"indicator", 32, 0, 40, 64});
    bar.marks.push_back({"indicator", 48, 0, 96, 48});
    bar.marks.push_back({"line", 96, 0, 128, 400});
    c.add("bar.tex", bar);
    // A sheet whose cells hold more than their paint: a track painted on its cell's first 360 of
    // 400 rows, an arrow up painted at the foot of its 48 x 96 cell, an arrow down at the top of
    // its 32 x 48 cell.
    glyph_trace::Picture tall;
    tall.w = 128, tall.h = 400;
    tall.marks.push_back({"indicator", 0, 0, 32, 400});
    tall.solid.push_back({"solid", 0, 0, 32, 360});
    tall.marks.push_back({"indicator", 54, 60, 90, 96});
    tall.marks.push_back({"indicator", 100, 0, 124, 24});
    c.add("tall.tex", tall);
    return c;
}

std::string quad(int layer, const char* name, double tw, double th, double x0, double y0, double x1, double y1) {
    char b[200];
    snprintf(b, sizeof b, "Q %d 0 \"%s\" 0 0 %.0f %.0f %.1f %.1f %.1f %.1f 255\n", layer, name, tw, th, x0, y0, x1, y1);
    return b;
}
// A letter 'A' in a 40-high cell from (x, y): unmeasured, its letters' middle is y + 18.67 (a
// tenth of the cell above its ink, a sixth below).
std::string letter(int layer, double x, double y) {
    char b[200];
    snprintf(b, sizeof b, "G %d 2 2 0 %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f 20.00 40.00 65 255\n", layer, x, y, x + 20,
             y + 40, x + 2, x + 18, x, y);
    return b;
}

TEST(row_middle, judges_each_label_by_its_row) {
    struct Case {
        const char* what;
        std::string body;
        const char* found;   // a piece of the finding, "" for none
    };
    // The band (100, 100)-(900, 180) has its middle at 140; the gauge (600, 100)-(1000, 140) at
    // 120; the strips leave 300..400 (middle 350) between them, or show it of the lower one; the
    // check mark (100, 300)-(132, 332) has its middle at 316.
    const std::string band = quad(1, "band.tex", 100, 20, 100, 100, 900, 180);
    const std::string gauge = quad(1, "gauge.tex", 100, 10, 600, 100, 1000, 140);
    const std::string strips = quad(1, "strip.tex", 480, 76, 0, 0, 1920, 300) + quad(2, "strip.tex", 480, 76, 0, 400, 1920, 700);
    const std::string check = quad(1, "check.tex", 16, 16, 100, 300, 132, 332);
    const std::vector<Case> cases = {
        {"a line on its band's middle", band + letter(3, 200, 121.33), ""},
        {"a line 8 px low on its band", band + letter(3, 200, 129.33), "8.0 px off the middle of its band"},
        {"a word 10 px low beside its gauge", gauge + letter(3, 200, 111.33), "10.0 px off the middle of the bar beside it"},
        {"a word on its gauge's middle", gauge + letter(3, 200, 101.33), ""},
        {"a line 20 px low between two strips", strips + letter(3, 200, 351.33), "20.0 px off the middle of its band"},
        {"a line 20 px low on the part of a strip below the other",
         quad(2, "strip.tex", 480, 76, 0, 0, 1920, 300) + quad(1, "strip.tex", 480, 76, 0, 200, 1920, 400) + letter(3, 200, 351.33),
         "20.0 px off the middle of its band (the part of"},
        {"a check mark 14 px high before its word", check + letter(3, 150, 311.33), "-14.0 px off the letters' middle"},
        // A digit's cell drawn from y 104 to 176, its middle on the band's.
        {"a digit whose ink stands in its cell's middle", band + quad(3, "digit.tex", 48, 72, 200, 104, 248, 176), ""},
        {"a digit whose ink stands low in its cell", band + quad(3, "digit_low.tex", 48, 72, 200, 104, 248, 176),
         "8.0 px off the middle of its band"},
        {"a line 8 px low on a popup over a band", band + quad(2, "popup.tex", 50, 50, 150, 60, 400, 220) + letter(3, 200, 129.33),
         ""},
    };
    for (const Case& c : cases) {
        const std::string trace = "S 1920 1080\nT 2 literal \"A\"\n" + c.body + "F 1 1\n";
        int frames = 0;
        std::string why;
        const std::vector<std::string> found = row_middle::off_row(trace, cells(), &frames, &why);
        if (!*c.found) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
            continue;
        }
        EXPECT_EQ(frames, 1) << c.what;
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_NE(found[0].find(c.found), std::string::npos) << c.what << ": " << found[0];
    }
}

// A panel of words painted all over, drawn over a picture: hiding it when its picture is solid
// there, showing it through when not; a word on a clear picture (a name over the sky) is no panel.
TEST(row_middle, finds_a_panel_of_words_that_shows_what_lies_under_it) {
    const auto picture = [](bool solid, bool clear) {
        glyph_trace::Picture p;
        p.w = 400, p.h = 200;
        p.words.push_back({"Tunes", 100, 60, 300, 120});
        if (solid) p.solid.push_back({"solid", 0, 0, 400, 200});
        if (clear) p.clear.push_back({"clear", 0, 0, 400, 40});
        return p;
    };
    struct Case {
        const char* what;
        bool solid, clear;
        size_t found;
    };
    const Case cases[] = {{"a solid panel", true, false, 0}, {"a panel that lets through", false, false, 1},
                          {"words on a clear picture", false, true, 0}};
    for (const Case& c : cases) {
        glyph_trace::Cells cells;
        glyph_trace::Picture sky;
        sky.w = 1920, sky.h = 1080, sky.opaque = true;
        cells.add("sky.tex", sky);
        cells.add("panel.tex", picture(c.solid, c.clear));
        const std::string trace = "S 1920 1080\n" + quad(1, "sky.tex", 1920, 1080, 0, 0, 1920, 1080) +
                                  quad(2, "panel.tex", 400, 200, 400, 600, 800, 800) + "F 1 1\n";
        int panels = 0;
        std::string why;
        const std::vector<std::string> found = row_middle::see_through_panels(trace, cells, &panels, &why);
        EXPECT_EQ(found.size(), c.found) << c.what << ": " << (found.empty() ? "" : found[0]);
        EXPECT_EQ(panels, c.clear ? 0 : 1) << c.what;
    }
}

}  // namespace

// A scroll bar on a 1920 x 1080 screen: a track 32 wide from y 200 to 800 (its middle at x 1680),
// a knob 8 x 64 over it, arrows 48 square above and below it, all of one picture; each arrow's
// paint within 2 units (8 pixels) of the track's painted end, its middle within a unit (4 pixels)
// of the track's.
static std::string part_of(const char* sheet, int layer, double tx0, double ty0, double tx1, double ty1, double x0,
                           double y0, double x1, double y1) {
    char b[200];
    snprintf(b, sizeof b, "Q %d 0 \"%s\" %.0f %.0f %.0f %.0f %.1f %.1f %.1f %.1f 255\n", layer, sheet, tx0, ty0, tx1, ty1,
             x0, y0, x1, y1);
    return b;
}
static std::string part(int layer, double tx0, double ty0, double tx1, double ty1, double x0, double y0, double x1, double y1) {
    return part_of("bar.tex", layer, tx0, ty0, tx1, ty1, x0, y0, x1, y1);
}
static std::string tall(int layer, double tx0, double ty0, double tx1, double ty1, double x0, double y0, double x1, double y1) {
    return part_of("tall.tex", layer, tx0, ty0, tx1, ty1, x0, y0, x1, y1);
}

TEST(row_middle, judges_each_scroll_knob_and_arrow_by_its_track) {
    const std::string track = part(1, 0, 0, 32, 400, 1664, 200, 1696, 800);
    const auto knob = [](double y) { return part(2, 32, 0, 40, 64, 1676, y, 1684, y + 64); };
    const auto arrow = [](double y, double x = 1656) { return part(2, 48, 0, 96, 48, x, y, x + 48, y + 48); };
    const struct {
        const char* what;
        std::string body;
        const char* found;   // a piece of the finding, "" for none
        int bars = 1;        // the frames with a track
    } cases[] = {
        {"a knob at the track's top", track + knob(208), ""},
        {"a knob at the track's foot", track + knob(736), ""},
        {"a knob past the track's foot", track + knob(760), "its knob"},
        {"a knob over the track's top", track + knob(190), "its knob"},
        {"arrows by the track's ends", track + arrow(148) + arrow(806), ""},
        {"an upper arrow half again its height above the track", track + arrow(80) + arrow(806), "its upper arrow"},
        {"a lower arrow by the track's cell, far below its paint",
         tall(1, 0, 0, 32, 400, 1664, 200, 1696, 800) + tall(2, 96, 0, 128, 48, 1664, 804, 1696, 852), "its lower arrow"},
        {"arrows painted at their cells' ends, by the track's painted ends",
         tall(1, 0, 0, 32, 400, 1664, 200, 1696, 800) + tall(2, 48, 0, 96, 96, 1656, 100, 1704, 196) +
             tall(2, 96, 0, 128, 48, 1664, 744, 1696, 792),
         ""},
        // The cell 1644..1692 paints 1650..1686 (its middle 1668), the track 1664..1696 (1680).
        {"an upper arrow painted 12 px left of the track's middle",
         tall(1, 0, 0, 32, 400, 1664, 200, 1696, 800) + tall(2, 48, 0, 96, 96, 1644, 100, 1692, 196) +
             tall(2, 96, 0, 128, 48, 1664, 744, 1696, 792),
         "its middle 12 px left"},
        {"a lower arrow 12 px left of the track's middle", track + arrow(148) + arrow(806, 1644), "its middle 12 px left"},
        {"a lower arrow 6 px right of the track's middle", track + arrow(148) + arrow(806, 1662), "its middle 6 px right"},
        {"an upper arrow 3 px right of the track's middle", track + arrow(148, 1659) + arrow(806), ""},
        {"a knob as long as a track, on it, by its arrows",
         track + part(2, 32, 0, 40, 64, 1676, 300, 1684, 412) + arrow(148) + arrow(806), ""},
        {"an arrow painted at its tall cell's foot, far above the track",
         tall(1, 0, 0, 32, 400, 1664, 200, 1696, 800) + tall(2, 48, 0, 96, 96, 1644, 40, 1692, 136) +
             tall(2, 96, 0, 128, 48, 1664, 744, 1696, 792),
         "its upper arrow"},
        {"a lower arrow far below the track", track + arrow(148) + arrow(1000), "its lower arrow"},
        {"an upper arrow far above the track", track + arrow(20) + arrow(806), "its upper arrow"},
        {"a piece of another picture below the track", track + quad(2, "band.tex", 48, 48, 1644, 1000, 1692, 1048), ""},
        {"a frame's line drawn tall, a knob past it", part(1, 96, 0, 128, 400, 1664, 200, 1696, 800) + knob(900), "", 0},
    };
    const glyph_trace::Cells c = cells();
    for (const auto& k : cases) {
        int bars = 0;
        std::string why;
        const std::vector<std::string> found = row_middle::off_track("S 1920 1080\n" + k.body + "F 1 1\n", c, &bars, &why);
        EXPECT_EQ(bars, k.bars) << k.what;
        if (!*k.found) {
            EXPECT_TRUE(found.empty()) << k.what << ": " << (found.empty() ? "" : found[0]);
        } else {
            ASSERT_EQ(found.size(), 1u) << k.what;
            EXPECT_NE(found[0].find(k.found), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

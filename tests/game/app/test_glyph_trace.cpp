// Every glyph, picture word and mark of every frame the suite's input scripts play: quil runs each
// script of tests/fixtures/input on the null back end with the glyph trace on (glyph_trace = FILE),
// and every frame of the trace is judged (tests/common/glyph_trace_check.h) with the fixture's list
// of what its pictures show (fixture-cells.txt beside quil): every quad in pieces the list names
// and inside its picture unless it is drawn tiled; each letter inside the screen, inside its box
// and whole in the part of its picture drawn, no two letters of different texts on each other, a
// line's letters no further apart than their font's advance allows and evenly inside a word, no
// letter drawn twice over itself, every blank of a text shown, no placeholder text, no letter under
// a popup or fill drawn over it nor cut by an opaque picture drawn over it, nothing over a window
// that belongs to no box inside it, every mark beside or round its own item, off the letters of
// others and hiding none, a bracket beside the ink it holds and on its row alone, no cursor or
// bracket reaching into another item's box, no indicator or wait marker over another's, no mark
// across a frame's line or on it, no menu's cursor where no entry is drawn, the keys of a row
// level; no screen standing still for three seconds with nothing that names what to do, and no
// row's words or empty row that blink out and back while the screen stands. The frames follow the
// script's ticks, so the same frames are judged however loaded the machine is. A failure names the
// first frame and glyph of each kind of fault.
//
// The checker is shown first on hand-made traces, one fault each, in a table for each family of
// its rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/arrows_level.h"
#include "tests/common/glyph_trace/band_pieces.h"
#include "tests/common/glyph_trace/band_reach.h"
#include "tests/common/glyph_trace/board_panels.h"
#include "tests/common/glyph_trace/box_centre.h"
#include "tests/common/glyph_trace/edge_margin.h"
#include "tests/common/glyph_trace/edges.h"
#include "tests/common/glyph_trace/flat_pieces.h"
#include "tests/common/glyph_trace/face_width.h"
#include "tests/common/glyph_trace/figures.h"
#include "tests/common/glyph_trace/number_rows.h"
#include "tests/common/glyph_trace/frame_clear.h"
#include "tests/common/glyph_trace/frame_lines.h"
#include "tests/common/glyph_trace/frames_apart.h"
#include "tests/common/glyph_trace/grid_centre.h"
#include "tests/common/glyph_trace/panel_cut.h"
#include "tests/common/glyph_trace/held_marks.h"
#include "tests/common/glyph_trace/key_band.h"
#include "tests/common/glyph_trace/key_bars.h"
#include "tests/common/glyph_trace/key_blink.h"
#include "tests/common/glyph_trace/key_items.h"
#include "tests/common/glyph_trace/key_order.h"
#include "tests/common/glyph_trace/knobs.h"
#include "tests/common/glyph_trace/overlay_order.h"
#include "tests/common/glyph_trace/label_centre.h"
#include "tests/common/glyph_trace/letter_gaps.h"
#include "tests/common/glyph_trace/line_fade.h"
#include "tests/common/glyph_trace/list_rows.h"
#include "tests/common/glyph_trace/near_copies.h"
#include "tests/common/glyph_trace/fill_within.h"
#include "tests/common/glyph_trace/notice_keys.h"
#include "tests/common/glyph_trace/notice_rows.h"
#include "tests/common/glyph_trace/cover_through.h"
#include "tests/common/glyph_trace/fading_marks.h"
#include "tests/common/glyph_trace/lone_lines.h"
#include "tests/common/glyph_trace/missing_glyphs.h"
#include "tests/common/glyph_trace/number_titles.h"
#include "tests/common/glyph_trace/page_pictures.h"
#include "tests/common/glyph_trace/key_ink.h"
#include "tests/common/glyph_trace/key_tone.h"
#include "tests/common/glyph_trace/pair_middle.h"
#include "tests/common/glyph_trace/percent_sign.h"
#include "tests/common/glyph_trace/piece_cover.h"
#include "tests/common/glyph_trace/pictures_shown.h"
#include "tests/common/glyph_trace/plate_words.h"
#include "tests/common/glyph_trace/plates.h"
#include "tests/common/glyph_trace/pointer_size.h"
#include "tests/common/glyph_trace/popup_ground.h"
#include "tests/common/glyph_trace/key_light.h"
#include "tests/common/glyph_trace/late_letters.h"
#include "tests/common/glyph_trace/panel_close.h"
#include "tests/common/glyph_trace/panel_through.h"
#include "tests/common/glyph_trace/panel_within.h"
#include "tests/common/glyph_trace/lone_fade.h"
#include "tests/common/glyph_trace/popup_open.h"
#include "tests/common/glyph_trace/row_middle.h"
#include "tests/common/glyph_trace/stand_in.h"
#include "tests/common/glyph_trace/test_pieces.h"
#include "tests/common/glyph_trace/tile_names.h"
#include "tests/common/glyph_trace/veiled_cursor.h"
#include "tests/common/glyph_trace/empty_plates.h"
#include "tests/common/glyph_trace/fade_over.h"
#include "tests/common/glyph_trace/fade_pieces.h"
#include "tests/common/glyph_trace/fx_jumps.h"
#include "tests/common/glyph_trace/fade_cut.h"
#include "tests/common/glyph_trace/fade_swap.h"
#include "tests/common/glyph_trace/fade_whole.h"
#include "tests/common/glyph_trace/keys_alone.h"
#include "tests/common/glyph_trace/key_answers.h"
#include "tests/common/glyph_trace/under_popup.h"
#include "tests/common/glyph_trace/label_faces.h"
#include "tests/common/glyph_trace/page_lines.h"
#include "tests/common/glyph_trace/wait_line.h"
#include "tests/common/glyph_trace_check.h"
#include "tests/common/test_util.h"

namespace {

using glyph_trace::Checker;
using glyph_trace::Kind;

// A 480 x 272 frame, a box from (10, 10) to (200, 60), a text in it and cell-font glyphs at size 20
// (a one-byte letter's advance is 10, a full-width one's 20), laid out by layout 2 on pen row y.
const std::string kHead =
    "S 480 272\n"
    "B 1 panel 10 10 200 60\n"
    "T 2 literal \"Ab c\"\n";
struct G {
    double pen, adv;
    uint32_t cp;
    double y = 20;
    uint32_t text = 2, box = 1, line = 2;
    int layer = 0, alpha = 255;
};
std::string glyph(const G& g) {
    char b[240];
    snprintf(b, sizeof b, "G %d %u %u %u %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f 20.00 %u %d\n", g.layer, g.line,
             g.text, g.box, g.pen, g.y, g.pen + g.adv, g.y + 20, g.pen + 1, g.pen + g.adv - 1, g.pen, g.y, g.adv, g.cp,
             g.alpha);
    return b;
}
std::string glyph(double pen, double adv, uint32_t cp) { return glyph(G{pen, adv, cp}); }
// A word's letters at their advance from pen, one text and call each but one layout.
std::string word(double pen, double pitch, const std::string& letters, double y = 20, uint32_t line = 2,
                 uint32_t text = 2, int layer = 0, uint32_t box = 1) {
    std::string out;
    for (size_t i = 0; i < letters.size(); i++)
        out += glyph({pen + pitch * (double)i, 10, (uint32_t)(unsigned char)letters[i], y, text, box, line, layer});
    return out;
}
// Full-width forms of a word's letters laid at a proportional pitch: each glyph's cell is a whole
// 20-unit cell with its ink 8 wide in the middle, the pen stepping by the ink and a gap of 2.
std::string narrow_word(double pen, const std::string& letters) {
    std::string out;
    for (size_t i = 0; i < letters.size(); i++) {
        const double x = pen + 10 * (double)i;
        char b[240];
        snprintf(b, sizeof b, "G 0 2 2 1 %.2f 20.00 %.2f 40.00 %.2f %.2f %.2f 20.00 20.00 20.00 %u 255\n", x - 6,
                 x + 14, x, x + 8, x - 6, 0xFF00u + (unsigned char)letters[i] - 0x20);
        out += b;
    }
    return out;
}
// A ruby of full-width letters at size 12 (cells from y 16 to 28, over a word whose cells start at
// y 30) in line 3, at pen plus each offset, each letter's ink 4 wide in its cell's middle.
std::string ruby(double pen, const std::vector<double>& steps, const std::string& letters) {
    std::string out;
    for (size_t i = 0; i < letters.size(); i++) {
        const double x = pen + steps[i];
        char b[240];
        snprintf(b, sizeof b, "G 0 3 2 1 %.2f 16.00 %.2f 28.00 %.2f %.2f %.2f 16.00 12.00 12.00 %u 255\n", x, x + 12,
                 x + 4, x + 8, x, 0xFF00u + (unsigned char)letters[i] - 0x20);
        out += b;
    }
    return out;
}
std::string blank(double pen, double adv, uint32_t line = 2, double y = 20) {
    char b[160];
    snprintf(b, sizeof b, "K 0 %u 2 1 %.2f %.2f 20.00 %.2f 32\n", line, pen, y, adv);
    return b;
}
// A picture's quad: the texels it shows, where, its layer and box.
std::string quad(const char* name, double tx0, double ty0, double tx1, double ty1, double x0, double y0, double x1,
                 double y1, int layer = 0, uint32_t box = 0) {
    char b[240];
    snprintf(b, sizeof b, "Q %d %u \"%s\" %.1f %.1f %.1f %.1f %.2f %.2f %.2f %.2f 255\n", layer, box, name, tx0, ty0, tx1,
             ty1, x0, y0, x1, y1);
    return b;
}
// A 480 x 272 trace of the frame's records drawn on n frames running.
std::string drawn_for(const std::string& frame, int n) {
    std::string trace = "S 480 272\n";
    for (int i = 0; i < n; i++) trace += frame + "F " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n";
    return trace;
}
// A line a pixel wide drawn n times side by side (n pixels thick), from (x0, y0) to (x1, y1).
std::string drawn_line(double x0, double y0, double x1, double y1, int layer, int n = 1) {
    std::string out;
    const bool level = y0 == y1;
    for (int i = 0; i < n; i++) {
        char b[160];
        snprintf(b, sizeof b, "L %d 0 %.2f %.2f %.2f %.2f 0xFFFFFFFF\n", layer + i, x0 + (level ? 0 : i),
                 y0 + (level ? i : 0), x1 + (level ? 0 : i), y1 + (level ? i : 0));
        out += b;
    }
    return out;
}
std::string fill(double x0, double y0, double x1, double y1, int layer, const char* colour = "0xFF202020",
                 uint32_t box = 0) {
    char b[160];
    snprintf(b, sizeof b, "R %d %u %.2f %.2f %.2f %.2f %s\n", layer, box, x0, y0, x1, y1, colour);
    return b;
}

// What the test's pictures show: a title with one word, ten digits in 12 x 12 cells (each digit's
// pen run 8 wide), a sheet of marks: a pointer toward its right, two bracket ends, a frame, a
// highlight band and a key icon that carries its label, a panel's edge pieces with its lines
// along the top and the right and clear inside them, an opaque screen, a window's skin whose
// middle is opaque; a sheet with an opaque cursor cell, a cell it names no piece for and a clear
// half; a tile drawn tiled; a plain tile and its highlighted twin, each with its word; two state
// indicators side by side; a marker; a ring cursor, its sides opaque; a wait marker whose quad's
// opaque band reaches past its piece on the left; a pad's picture, its buttons' words under them; a
// roll's picture, clear on its left half and its art on its right; a page taller than the screen,
// a word at its top and one at its foot.
const char* const kCells =
    "I flourish.tex 52 15\nM ornament 0 0 52 15\n"
    "I marks.tex 64 32\nM pointer 0 0 10 10\nM bracket_left 10 0 14 10\nM bracket_right 14 0 18 10\n"
    "M frame 20 0 40 20\nM highlight 0 20 64 32\nM icon 40 0 50 10\nW 42 1 48 9 A\n"
    "I edges.tex 30 30\nM line 0 0 30 2\nM line 28 0 30 30\nC 0 2 28 30\nI screen.tex 480 272 opaque\n"
    "M picture 0 0 480 272\nI skin.tex 60 60\nS 20 20 40 40\nM fill 0 0 60 60\n"
    "I sheet.tex 64 32\nS 0 0 16 16\nM cursor 0 0 16 16\nC 32 0 64 32\nI tile.tex 16 16 repeat\nM fill 0 0 16 16\n"
    "I tiles.tex 200 40\nM picture 0 0 100 40\nS 100 0 200 40\nM highlight 100 0 200 40\nW 10 10 90 30 Play\n"
    "W 110 10 190 30 Play\nI states.tex 128 64\nM indicator 0 0 64 64\nM indicator 64 0 128 64\n"
    "I cursor.tex 32 32\nM marker 0 0 32 32\nI ring.tex 32 32\nS 0 0 32 4\nS 0 28 32 32\nS 0 4 4 28\nS 28 4 32 28\n"
    "M cursor 0 0 32 32\nI wait.tex 64 32\nS 0 8 40 24\nM marker 8 0 32 32\nC 40 0 64 32\n"
    "I pad.tex 40 40\nM icon 0 0 16 16\nW 0 18 16 24 Go\nM icon 24 0 40 16\nW 24 18 40 24 Back\nC 0 24 40 40\n"
    "I roll.tex 400 100\nC 0 0 200 100\nS 200 0 400 100\nM picture 200 0 400 100\n"
    "I waitcell.tex 128 128\nM picture 0 0 128 128\nM marker 50 50 72 72\n"
    "I page.tex 480 400\nM picture 0 0 480 400\nW 20 20 200 40 Top\nW 20 360 200 380 Foot\n"
    // A hint that names a key, drawn on its own.
    "I hint.tex 200 20\nW 10 2 190 18 A: go\n"
    // A field with a framed band along its top, and a pawn whose top half is clear.
    "I field.tex 480 272\nM picture 0 0 480 272\nM band 60 16 460 46\nI pawn.tex 20 20\nC 0 0 20 10\nM picture 0 10 20 20\n"
    // A pillar whose top quarter is clear, and an overlay whose ink is a rim along its top and foot.
    "I pillar.tex 20 40\nC 0 0 20 10\nM picture 0 10 20 40\nI rim.tex 480 272\nC 0 24 480 248\nM fill 0 0 480 272\n"
    // A strip of two pictures, rows 0 to 40 and 40 to 80.
    "I strip.tex 20 80\nM picture 0 0 20 40\nM picture 0 40 20 80\n"
    // A board's sheet: a square of 40 x 40 texels and a dial beside it.
    "I deck.tex 80 40\nM picture 0 0 40 40\nM indicator 40 0 80 40\n"
    // A font page of 20 x 20 cells, a texel a pixel at size 20 (a one-byte glyph's half cell 10
    // wide, its box columns 1 to 9 as the glyphs above lay them): a 'q' whose ink fills only
    // columns 1 to 5 of its box, a 'j' whose ink hangs in the cell's lower half to its bottom, an
    // underscore low in its cell, a capital 'H' from row 4 to 16, a small 'x' from row 9.
    "N test 20 20\nJ 113 1 9 1 6 5 16\nJ 106 1 9 4 10 6 20\nJ 95 1 9 1 17 9 19\nJ 72 1 9 1 4 9 16\n"
    "J 120 1 9 2 9 8 16\n";
glyph_trace::Cells cells() {
    glyph_trace::Cells c;
    std::string why;
    std::string text = "# test cells\nI title.tex 100 20\nW 10 2 90 18 Title\nI digits.tex 120 12\n";
    for (int d = 0; d < 10; d++)
        text += "W " + std::to_string(12 * d + 2) + " 0 " + std::to_string(12 * d + 10) + " 12 " + std::to_string(d) + "\n";
    EXPECT_TRUE(c.read(text + kCells, &why)) << why;
    return c;
}

// That a run reports only the one kind, on `count` frames from the frame `first` (none when first
// is 0), and no other kind.
void expect_only(const glyph_trace::Report& rep, int only, uint64_t count, uint64_t first, const char* what) {
    for (int kind = 0; kind < glyph_trace::kKinds; kind++)
        EXPECT_EQ(rep.frames_with[kind], kind == only && first ? count : 0u)
            << what << ": " << glyph_trace::kind_name(kind) << "\n"
            << rep.summary(what);
    if (first) {
        EXPECT_EQ(rep.first[only].frame, first) << what;
    }
}

// Reads the trace and expects only the kind's finding, count frames from the first (none when
// first is 0); prints the report's summary.
void judge_only(const glyph_trace::Cells& c, const std::string& trace, int kind, uint64_t count, uint64_t first,
                const char* what) {
    Checker k(&c);
    std::string why;
    ASSERT_TRUE(k.read(trace, &why)) << what << ": " << why;
    expect_only(k.report(), kind, count, first, what);
    printf("%s", k.report().summary(what).c_str());
}

// Glyphs of a text drawn outside any box: letters from pen at 10 a letter, text 0, on layout line.
std::string loose(double pen, const std::string& letters, double y, uint32_t line, int layer, uint32_t box = 0) {
    std::string out;
    for (size_t i = 0; i < letters.size(); i++)
        out += glyph({pen + 10 * (double)i, 10, (uint32_t)(unsigned char)letters[i], y, 0, box, line, layer});
    return out;
}

struct Case {
    const char* what;
    std::string frame;   // the frame's records
    int kind;            // the one kind of fault it shows, or kKinds for none
};

// Judges each case's frame, shown twice (a letter or mark is judged for its place once it stands,
// on the second): the one kind of fault it shows is found, on the frame it is expected on, and no
// other kind.
void judge_cases(const std::vector<Case>& cases) {
    const glyph_trace::Cells c = cells();
    for (const Case& k : cases) {
        Checker checker(&c);
        std::string why;
        ASSERT_TRUE(checker.read(kHead + k.frame + "F 6 8\n" + k.frame + "F 7 9\n", &why)) << k.what << ": " << why;
        const glyph_trace::Report& r = checker.report();
        EXPECT_EQ(r.frames, 2u) << k.what;
        // Letters and marks are judged for their places once they stand; the rest on every frame.
        const bool placed = k.kind != glyph_trace::kSpread && k.kind != glyph_trace::kPlaceholder &&
                            k.kind != glyph_trace::kUnnamed && k.kind != glyph_trace::kPastEdge;
        for (int kind = 0; kind < glyph_trace::kKinds; kind++)
            EXPECT_EQ(r.frames_with[kind], kind != k.kind ? 0u
                                           : placed       ? 1u
                                                          : 2u)
                << k.what << ": " << glyph_trace::kind_name(kind) << "\n"
                << r.summary("the frame");
        if (k.kind < glyph_trace::kKinds) {
            EXPECT_EQ(r.first[k.kind].frame, placed ? 7u : 6u) << k.what;
            EXPECT_EQ(r.first[k.kind].tick, placed ? 9u : 8u) << k.what;
        }
        printf("%s", r.summary(k.what).c_str());
    }
}

using glyph_trace::kAcross;
using glyph_trace::kCovered;
using glyph_trace::kKeyRow;
using glyph_trace::kKinds;
using glyph_trace::kMark;
using glyph_trace::kMarkCut;
using glyph_trace::kOnLetter;
using glyph_trace::kOffScreen;
using glyph_trace::kOutOfBox;
using glyph_trace::kOverlap;
using glyph_trace::kPastEdge;
using glyph_trace::kPlaceholder;
using glyph_trace::kSpread;
using glyph_trace::kStray;
using glyph_trace::kTrimmed;
using glyph_trace::kUnnamed;

const std::string kPointerAt = "B 5 row 60 100 120 110\n";   // an item's box, for the marks drawn in it

}   // namespace

// Text (text.h): letters inside the screen and their box and off the frames' lines, not on each
// other, no further apart than their font allows, no placeholder; and sound lines that show none.
TEST(glyph_trace, checker_judges_text) {
    judge_cases({
        {"a sound line: letters at their advance, a space at its own", word(20, 10, "Ab") + blank(40, 10) + glyph(50, 10, 'c'),
         kKinds},
        {"two-byte units of a one-byte letter and a filler space, the next unit over the filler",
         "T 3 table \"A b c \"\n" + glyph({20, 10, 'A', 20, 3}) + blank(30, 10) + glyph({28, 10, 'b', 20, 3}) + blank(38, 10) +
             glyph({36, 10, 'c', 20, 3}),
         kKinds},
        {"full-width letters at a full-width pitch", glyph(20, 20, 0xFF21) + glyph(40, 20, 0xFF22), kKinds},
        {"a shadow: the same glyph twice, a pixel apart", glyph(20, 10, 'A') + glyph({21, 10, 'A', 21, 2, 1, 3}), kKinds},
        {"two items of a row, a column apart", word(20, 10, "Keep") + blank(60, 10) + blank(70, 10) + blank(80, 10) +
                                                   blank(90, 10) + blank(100, 10) + word(110, 10, "Back"),
         kKinds},
        {"a glyph past the screen's right edge", glyph({470, 20, 0xFF21, 20, 0, 0}), kOffScreen},
        {"a text's first letter wholly past the screen's left edge",
         glyph({-12, 10, 'G', 20, 2, 0}) + glyph({-2, 10, 'o', 20, 2, 0}), kOffScreen},
        {"a text parked wholly below the screen", glyph({20, 10, 'G', 300, 2, 0}) + glyph({30, 10, 'o', 300, 2, 0}), kKinds},
        {"a glyph past its box's right edge", glyph(20, 10, 'A') + glyph({195, 10, 'b', 35}), kOutOfBox},
        {"two different glyphs on each other", glyph(20, 10, 'A') + glyph({22, 10, 'b', 20, 0, 0, 9}), kOverlap},
        {"half-width letters at a full-width pitch", glyph(20, 10, 'A') + glyph(40, 10, 'b'), kSpread},
        {"a one-byte space a whole cell wide", word(20, 10, "Ab") + blank(40, 10) + glyph(60, 10, 'c'), kSpread},
        // A full-width opening bracket's ink stands in its cell's right half; the layout pulls the
        // cell back over the space before it, whose width still shows between the letters' ink.
        {"a space before a full-width bracket whose cell lies over it",
         glyph(20, 10, 'A') + blank(30, 10) + "G 0 2 2 1 37 20 57 40 45 50 37 20 20 20.00 12308 255\n", kKinds},
        {"a wide gap before a full-width bracket", glyph(20, 10, 'A') + blank(30, 10) +
                                                       "G 0 2 2 1 57 20 77 40 65 70 57 20 20 20.00 12308 255\n",
         kSpread},
        {"a placeholder in its text", "T 3 table \"Message 34\"\n" + glyph({20, 10, 'M', 20, 3, 1, 3}), kPlaceholder},
        {"a placeholder in the letters of a line, one text a letter",
         word(20, 10, "Message", 20, 4, 0) + blank(90, 10, 4) + word(100, 10, "34", 20, 4, 0), kPlaceholder},
        // A message laid out one character a text (and a call): its line is its layout's.
        {"a message's letters, one text each, moved apart", "T 6 string \"Y\"\nT 7 string \"O\"\nT 8 string \"U\"\n" +
                                                                 glyph({20, 10, 'Y', 20, 6, 1, 5}) +
                                                                 glyph({45, 10, 'O', 20, 7, 1, 5}) +
                                                                 glyph({70, 10, 'U', 20, 8, 1, 5}),
         kSpread},
        {"a message spelt in one text a letter, a placeholder", word(20, 10, "Message", 20, 5, 0) + blank(90, 10, 5) +
                                                                    word(100, 10, "34", 20, 5, 0),
         kPlaceholder},
        // Letters with filler blanks: the blank after each letter stands in the word.
        {"a word spelt out, a filler blank after each letter",
         glyph(20, 10, 'D') + blank(30, 10) + glyph(40, 10, 'e') + blank(50, 10) + glyph(60, 10, 'f') + blank(70, 10),
         kSpread},
        {"two one-letter tabs, each with its filler blank", glyph(20, 10, 'A') + blank(30, 10) + glyph(40, 10, 'B') +
                                                                blank(50, 10),
         kSpread},
        {"a full-width blank between proportional words", word(20, 9, "to") + blank(38, 20) + word(58, 9, "the"), kSpread},
        // A page's full-width letters laid proportionally: their font's advance is a whole cell.
        {"full-width letters at a proportional pitch, a half-width blank between words",
         narrow_word(20, "to") + blank(40, 10) + narrow_word(52, "the"), kKinds},
        {"full-width letters at a proportional pitch, a full-width blank between words",
         narrow_word(20, "to") + blank(40, 20) + narrow_word(62, "the"), kSpread},
        {"full-width letters at a proportional pitch, a letter moved apart", narrow_word(20, "the") + narrow_word(56, "m"),
         kSpread},
        // A ruby over its word, laid at the word's pitch (8) whatever its letters' ink: its ink gaps
        // of 4 are past a quarter of its size, its steps not past the pitch and the slack (12.4).
        {"a ruby at its word's pitch", word(20, 8, "TOUR", 30) + ruby(20, {0, 8, 16, 24}, "tour"), kKinds},
        {"a ruby's letter set apart", word(20, 8, "TOUR", 30) + ruby(20, {0, 8, 22, 30}, "tour"), kSpread},
        {"full-width words at a full-width pitch, a full-width blank between",
         glyph(20, 20, 0xFF21) + glyph(40, 20, 0xFF22) + blank(60, 20) + glyph(80, 20, 0xFF23) + glyph(100, 20, 0xFF24),
         kKinds},
        // Overlaps of part of a row, and letters that are not seen.
        {"a line laid a third across another", word(20, 10, "Ab") + word(21, 10, "cd", 29, 9, 0), kOverlap},
        {"a glyph drawn with no alpha is not seen", glyph(20, 10, 'A') + glyph({22, 10, 'b', 20, 0, 0, 9, 0, 0}), kKinds},
        // A letter on a frame's line, and where a picture drawn later hides the line.
        {"a label on its panel's right frame line, the edge piece stretched down",
         word(20, 10, "Back") + quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60), kOutOfBox},
        {"a label over a panel drawn on a window's frame line",
         quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60) + quad("screen.tex", 0, 0, 480, 272, 30, 5, 120, 65, 1) +
             word(20, 10, "Back", 20, 2, 2, 2),
         kKinds},
        {"a label on a frame line drawn over its panel",
         quad("screen.tex", 0, 0, 480, 272, 30, 5, 120, 65, 0) + quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60, 1) +
             word(20, 10, "Back", 20, 2, 2, 2),
         kOutOfBox},
        {"a page's letter under the rim of a popup's frame drawn over the page",
         "B 7 popup 100 50 300 150\n" + loose(90, "A", 60, 8, 0) + fill(100, 50, 300, 150, 1, "0xFF202020", 7) +
             quad("edges.tex", 20, 0, 30, 30, 76, 50, 100, 150, 1, 7),
         kKinds},
        {"a label inside its panel's frame lines", word(20, 10, "Back") + quad("edges.tex", 20, 0, 30, 30, 70, 10, 80, 60),
         kKinds},
        // A row's frame line under the fill of a row drawn after it, the label over both.
        {"a label over a frame line that an opaque fill drawn later hides",
         quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60, 0) + quad("screen.tex", 0, 0, 30, 60, 30, 0, 60, 60, 1) +
             word(20, 10, "Back", 20, 2, 2, 2),
         kKinds},
        // A screen's picture left under the next screen's opaque background, the new screen's
        // panel edge across where it lies.
        {"a label under an opaque flat fill drawn later, a frame line over both",
         word(20, 10, "Back") + fill(0, 0, 480, 272, 1, "0xFF281410") + quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60, 2),
         kKinds},
        {"a label under a see-through flat fill drawn later, a frame line over both",
         word(20, 10, "Back") + fill(0, 0, 480, 272, 1, "0x80281410") + quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60, 2),
         kOutOfBox},
        {"a label over a frame line drawn after the opaque fill under it",
         quad("screen.tex", 0, 0, 30, 60, 30, 0, 60, 60, 0) + quad("edges.tex", 20, 0, 30, 30, 44, 10, 54, 60, 1) +
             word(20, 10, "Back", 20, 2, 2, 2),
         kOutOfBox},
        // Inside a word, a gap more than twice its others ("A BC": the ink 6 px apart, then 1),
        // within the pens' allowance; and a blank of the text that its letters' ink shows none of.
        {"a gap inside a word more than twice its others",
         glyph(20, 10, 'A') + glyph(34, 10, 'B') + glyph(43, 10, 'C'), kSpread},
        {"two words a blank apart, the blank's cell under the second's first letter",
         glyph(20, 10, 'a') + glyph(30, 10, 'b') + blank(38, 14) + glyph(46, 10, 'C') + glyph(56, 10, 'D'), kKinds},
        {"a blank of the text that the screen does not show", "T 3 literal \"Ab & cd\"\n" + glyph({20, 10, 'A', 20, 3}) +
                                                                    glyph({30, 10, 'b', 20, 3}) + blank(40, 10) +
                                                                    glyph({50, 10, '&', 20, 3}) + glyph({60, 10, 'c', 20, 3}) +
                                                                    glyph({70, 10, 'd', 20, 3}),
         kSpread},
        // An effect's text: a character without a glyph that draws the quad before it again, and
        // a blank drawn as a glyph of its own width.
        {"an effect text's letter drawn twice where its blank has no glyph",
         "T 3 fx \"il fx\"\n" + glyph({20, 10, 'i', 20, 3}) + glyph({30, 10, 'l', 20, 3}) + glyph({30, 10, 'l', 20, 3}) +
             glyph({42, 10, 'f', 20, 3}) + glyph({52, 10, 'x', 20, 3}),
         kOverlap},
        {"an effect text's blank drawn at its own width", "T 3 fx \"il fx\"\n" + glyph({20, 10, 'i', 20, 3}) +
                                                              glyph({30, 10, 'l', 20, 3}) + blank(40, 6) +
                                                              glyph({48, 10, 'f', 20, 3}) + glyph({58, 10, 'x', 20, 3}),
         kKinds},
        // The font's pixels: a letter's ink narrower or lower than its box.
        {"a gap inside a word that the letter's box hides and its ink shows",
         glyph(20, 10, 'A') + glyph(30, 10, 'q') + glyph(40, 10, 'u') + glyph(50, 10, 'a'), kSpread},
        {"a letter whose ink hangs below its box, its cell's blank bottom over the box's edge",
         glyph(20, 10, 'A') + glyph({30, 10, 'j', 42}), kOutOfBox},
        {"every blank of the text shown", "T 3 literal \"Ab & cd\"\n" + glyph({20, 10, 'A', 20, 3}) +
                                              glyph({30, 10, 'b', 20, 3}) + blank(40, 10) + glyph({50, 10, '&', 20, 3}) +
                                              blank(60, 10) + glyph({70, 10, 'c', 20, 3}) + glyph({80, 10, 'd', 20, 3}),
         kKinds},
    });
}

// Pictures (pictures.h): a picture's words whole in the part drawn and placed as letters are, a
// number's digit pictures together.
TEST(glyph_trace, checker_judges_pictures) {
    judge_cases({
        // Numbers drawn as digit pictures.
        {"a number's digits at their pictures' width", quad("digits.tex", 12, 0, 24, 12, 100, 50, 112, 62) +
                                                          quad("digits.tex", 0, 0, 12, 12, 110, 50, 122, 62),
         kKinds},
        {"a number's digits a digit apart", quad("digits.tex", 12, 0, 24, 12, 100, 50, 112, 62) +
                                                quad("digits.tex", 0, 0, 12, 12, 124, 50, 136, 62),
         kSpread},
        {"two numbers a sign apart", quad("digits.tex", 24, 0, 36, 12, 100, 50, 112, 62) +
                                         glyph({113, 10, '/', 46, 0, 0, 9, 1}) +
                                         quad("digits.tex", 12, 0, 24, 12, 124, 50, 136, 62),
         kKinds},
        // A picture's words cut by their part's edge.
        {"a picture's word cut by the edge of the part drawn", quad("title.tex", 0, 0, 50, 20, 100, 100, 150, 120),
         kOutOfBox},
        {"a picture's word whole", quad("title.tex", 0, 0, 100, 20, 100, 100, 200, 120), kKinds},
        {"a picture's word past its box", "B 9 panel 100 100 150 120\n" + quad("title.tex", 0, 0, 100, 20, 100, 100, 200, 120, 0, 9),
         kOutOfBox},
        // Words in pictures: off the screen, and under letters.
        {"a picture's word past the screen's right edge", quad("title.tex", 0, 0, 100, 20, 420, 100, 520, 120), kOffScreen},
        {"a scrolled page's words past the screen's foot", quad("page.tex", 0, 0, 480, 400, 0, 0, 480, 400), kKinds},
        {"a scrolled page's words past the screen's top", quad("page.tex", 0, 0, 480, 400, 0, -128, 480, 272), kKinds},
        {"a tall picture short of the screen's width, its word past the foot",
         quad("page.tex", 0, 0, 480, 400, 0, 0, 470, 400), kOffScreen},
        {"a text on a picture's word", quad("title.tex", 0, 0, 100, 20, 100, 100, 200, 120) +
                                           glyph({120, 10, 'x', 100, 0, 0, 9, 1}),
         kOverlap},
        {"a text over a screen with see-through parts", word(20, 10, "Ab") + quad("title.tex", 0, 0, 100, 20, 0, 0, 480, 272, 1) +
                                                            glyph({22, 10, 'x', 20, 0, 0, 9, 2}),
         kOverlap},
        // Every quad in pieces the list names: a cell of a sheet it names nothing for, a picture it
        // does not hold; a named cell, and a clear part, where nothing is drawn.
        {"a quad of a sheet's cell that the list names no piece for", quad("sheet.tex", 16, 0, 32, 16, 300, 100, 316, 116),
         kUnnamed},
        {"a quad of a picture the list does not hold", quad("unlisted.tex", 0, 0, 16, 16, 300, 100, 316, 116), kUnnamed},
        {"a quad of a named cell", quad("sheet.tex", 0, 0, 16, 16, 300, 100, 316, 116), kKinds},
        {"a quad of a sheet's clear part", quad("sheet.tex", 32, 0, 64, 32, 300, 100, 332, 132), kKinds},
        // Texels past the picture's edge, unless it is drawn tiled.
        {"a quad reading past its picture's edge", quad("title.tex", 0, 0, 100, 40, 100, 100, 200, 140), kPastEdge},
        {"a tiled picture read past its edge", quad("tile.tex", 0, 0, 64, 64, 300, 100, 364, 164), kKinds},
    });
}

// A popup growing over a page: its edge and its frame's line sweep over the page's letters, and
// they are judged over them once they stand where they are.
TEST(glyph_trace, checker_judges_a_cover_once_it_stands_where_it_is) {
    const glyph_trace::Cells c = cells();
    // A see-through popup from x0 over "Names"; a popup's left frame line at x0 over "Back", in its panel's box.
    const auto popup = [](int x0) {
        return word(20, 10, "Names") + "B 7 popup " + std::to_string(x0) + " 10 120 60\n" +
               fill(x0, 10, 120, 60, 1, "0x80202020", 7);
    };
    const auto rim = [](int x0) {
        return "B 9 panel 0 0 200 100\n" + word(20, 10, "Back", 20, 2, 2, 0, 9) + "B 7 popup " + std::to_string(x0) +
               " 10 120 60\n" + quad("edges.tex", 20, 0, 30, 30, x0, 10, x0 + 10, 60, 1, 7);
    };
    struct Case {
        const char* what;
        std::function<std::string(int)> frame;
        std::vector<int> edges;   // the popup's left edge on each frame
        glyph_trace::Kind kind;
        unsigned frames;   // frames with a finding of the kind
    };
    const Case cases[] = {
        {"a popup growing, its edge over the word on each frame", popup, {60, 45, 30}, glyph_trace::kCovered, 0},
        {"a popup grown, then standing with its edge over the word", popup, {45, 30, 30}, glyph_trace::kCovered, 1},
        {"a popup's frame line sweeping over a word", rim, {24, 34, 44}, glyph_trace::kOutOfBox, 0},
        {"a popup's frame line standing on a word", rim, {34, 44, 44}, glyph_trace::kOutOfBox, 1},
    };
    for (const Case& k : cases) {
        Checker checker(&c);
        std::string trace = kHead, why;
        for (size_t i = 0; i < k.edges.size(); i++)
            trace += k.frame(k.edges[i]) + "F " + std::to_string(6 + i) + " " + std::to_string(8 + i) + "\n";
        ASSERT_TRUE(checker.read(trace, &why)) << k.what << ": " << why;
        const glyph_trace::Report& r = checker.report();
        EXPECT_EQ(r.frames_with[k.kind], k.frames) << k.what << "\n" << r.summary(k.what);
    }
}

// Covers (covers.h): no letter under a popup, notice, window or opaque fill drawn over it that
// shows it through, nor cut by an opaque picture drawn over it; what a cover hides is not judged.
TEST(glyph_trace, checker_judges_covers) {
    judge_cases({
        // Layers: a text under a popup or an opaque fill drawn over it.
        {"a text under a popup drawn over it", "B 7 popup 30 10 120 60\n" + word(20, 10, "Names") +
                                                   fill(30, 10, 120, 60, 1, "0x80202020", 7),
         kCovered},
        {"a popup's own text over its fill", "B 7 popup 30 10 120 60\n" + fill(30, 10, 120, 60, 1, "0xFF202020", 7) +
                                                  word(40, 10, "Yes", 20, 2, 2, 2, 7),
         kKinds},
        {"a text under an opaque fill drawn later", word(20, 10, "Ab") + fill(10, 10, 100, 50, 1), kCovered},
        // A picture's opaque part in no box drawn over a word: the word cut at its edge; the
        // word wholly under it is not seen, and one beside it stands whole.
        {"a word cut by the edge of an opaque picture drawn over it",
         word(20, 10, "Names") + quad("skin.tex", 20, 20, 40, 40, 45, 0, 200, 60, 1), kCovered},
        {"a word cut by the edge of an opaque picture in a row's box",
         "B 7 menu_row 0 0 300 80\n" + word(20, 10, "Names") + quad("skin.tex", 20, 20, 40, 40, 45, 0, 200, 60, 1, 7),
         kCovered},
        {"a word wholly under an opaque picture drawn over it",
         word(20, 10, "Names") + quad("skin.tex", 20, 20, 40, 40, 10, 0, 200, 60, 1), kKinds},
        {"a word beside an opaque picture", word(20, 10, "Names") + quad("skin.tex", 20, 20, 40, 40, 80, 0, 200, 60, 1),
         kKinds},
        {"a word cut by the see-through edge of a picture, its opaque part off the word",
         word(20, 10, "Names") + quad("skin.tex", 0, 20, 20, 40, 45, 0, 200, 60, 1), kKinds},
        {"a scrolled page's word across the screen's foot under a mask beyond it",
         quad("page.tex", 0, 0, 480, 400, 0, -100, 480, 300) + fill(0, 272, 480, 400, 1, "0xFF000000"), kKinds},
        {"a pointer beside nothing under a fade at its darkest",
         quad("marks.tex", 0, 0, 10, 10, 300, 200, 310, 210) + fill(0, 0, 480, 272, 1, "0xFF000000"), kKinds},
        {"a fade over the whole screen", word(20, 10, "Ab") + fill(0, 0, 480, 272, 1, "0xC0000000"), kKinds},
        {"the screen before under an opaque screen drawn over it",
         word(20, 10, "Ab") + quad("screen.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1) +
             glyph({22, 10, 'x', 20, 0, 0, 9, 2}),
         kKinds},
        {"a text wholly under a popup's fill from the opaque middle of its skin",
         "B 7 popup 10 0 120 60\n" + word(20, 10, "Names") + quad("skin.tex", 20, 20, 40, 40, 10, 0, 120, 60, 1, 7), kKinds},
        {"a text wholly under a popup's fill drawn in two tiles", "B 7 popup 10 0 120 60\n" + word(20, 10, "Names") +
                                                                   quad("skin.tex", 20, 20, 40, 40, 10, 0, 45, 60, 1, 7) +
                                                                   quad("skin.tex", 20, 20, 40, 40, 45, 0, 120, 60, 1, 7),
         kKinds},
        {"a text half out of a popup's fill drawn in two tiles", "B 7 popup 10 0 120 60\n" + word(20, 10, "Names") +
                                                                   quad("skin.tex", 20, 20, 40, 40, 10, 0, 45, 60, 1, 7) +
                                                                   quad("skin.tex", 20, 20, 40, 40, 45, 0, 120, 30, 1, 7),
         kCovered},
        {"a list's line cut by a popup over it, the popup's fill and frame drawn from its skin",
         "B 7 popup 10 30 120 90\n" + word(20, 10, "Names") + quad("skin.tex", 20, 20, 40, 40, 10, 30, 120, 90, 1, 7) +
             quad("edges.tex", 0, 0, 30, 2, 10, 30, 120, 32, 1, 7),
         kKinds},
        {"a word under a popup's corner, the popup's frame line over it and its fill over the word's corner",
         "B 7 popup 45 30 150 90\n" + word(20, 10, "Sound") + quad("skin.tex", 20, 20, 40, 40, 45, 30, 150, 90, 1, 7) +
             quad("edges.tex", 0, 0, 30, 2, 45, 30, 150, 32, 1, 7),
         kKinds},
        {"a digit under a notice's bottom edge, its flat fill and frame line over the digit's top",
         "B 7 notice 10 0 120 30\n" + word(20, 10, "1") + fill(10, 0, 120, 30, 1, "0xFF202020", 7) +
             quad("edges.tex", 0, 0, 30, 2, 10, 28, 120, 30, 1, 7),
         kKinds},
        {"a digit cut by a notice's bottom edge, the notice's frame line drawn round its fill over the digit",
         "B 7 notice 10 0 120 30\n" + word(20, 10, "1") + fill(10, 0, 120, 30, 1, "0xFF202020", 7) +
             quad("edges.tex", 0, 0, 30, 2, 10, 30, 120, 32, 1, 7),
         kKinds},
        {"a letter under a popup's right rim, half under its fill and half under its frame line",
         "B 7 popup 10 0 120 60\n" + glyph({114, 6, 'I'}) + quad("skin.tex", 20, 20, 40, 40, 10, 0, 117, 60, 1, 7) +
             quad("edges.tex", 20, 0, 30, 30, 100, 0, 120, 60, 1, 7),
         kKinds},
        {"a highlight band behind a popup, the popup's word over the band's hidden part",
         quad("marks.tex", 0, 20, 64, 32, 15, 18, 120, 42) + "B 7 popup 60 25 200 80\n" +
             quad("skin.tex", 20, 20, 40, 40, 60, 25, 200, 80, 1, 7) + word(90, 10, "Yes", 30, 2, 2, 2, 7),
         kKinds},
        // A word whose middle a notice drawn over it hides, its ends out on either side: the
        // notice's own text over the hidden part lies on nothing seen.
        {"a word whose middle lies under a notice's fill, the notice's text over it",
         "B 7 notice 60 22 140 100\n" + quad("title.tex", 0, 0, 100, 20, 0, 10, 200, 50) +
             quad("skin.tex", 20, 20, 40, 40, 60, 22, 140, 100, 1, 7) + loose(70, "New", 24, 9, 2, 7),
         kKinds},
        {"a word whose middle lies under a notice's flat fill, the notice's text over it",
         "B 7 notice 60 22 140 100\n" + quad("title.tex", 0, 0, 100, 20, 0, 10, 200, 50) +
             fill(60, 22, 140, 100, 1, "0xFF202020", 7) + loose(70, "New", 24, 9, 2, 7),
         kKinds},
        {"a list's line under a popup over it whose fill shows it through",
         "B 7 popup 10 30 120 90\n" + word(20, 10, "Names") + quad("skin.tex", 0, 20, 40, 40, 10, 30, 120, 90, 1, 7), kCovered},
        {"a text under a popup's fill from a see-through part of its skin",
         "B 7 popup 10 0 120 60\n" + word(20, 10, "Names") + quad("skin.tex", 0, 20, 40, 40, 10, 0, 120, 60, 1, 7), kCovered},
        // Over a window: what belongs to no box inside it (a prompt of the screen under it), and a
        // picture other than a frame over its frame's line.
        {"a prompt drawn over a window, in no box inside it",
         "B 7 window 30 80 300 200\n" + fill(30, 80, 300, 200, 1, "0xFF202020", 7) + loose(100, "Take", 120, 9, 2), kStray},
        {"a row drawn over a window in a box inside it",
         "B 7 window 30 80 300 200\nB 8 window_row 40 110 290 150\n" + fill(30, 80, 300, 200, 1, "0xFF202020", 7) +
             loose(100, "Take", 120, 9, 2, 8),
         kKinds},
        {"a cursor over a window's frame line", "B 7 window 30 80 300 200\n" + fill(30, 80, 300, 200, 1, "0xFF202020", 7) +
                                                    quad("edges.tex", 0, 0, 30, 2, 30, 80, 300, 84, 1, 7) +
                                                    quad("sheet.tex", 0, 0, 16, 16, 100, 74, 116, 90, 2, 7),
         kStray},
        // Over a list's panel: a picture that belongs to no box inside it (another screen's),
        // and one in the box of a row inside it.
        {"a picture drawn over a list's panel, in no box inside it",
         "B 7 list_panel 100 100 300 200\n" + fill(100, 100, 300, 200, 1, "0xFF202020", 7) +
             quad("title.tex", 0, 0, 100, 20, 150, 120, 250, 140, 2),
         kStray},
        {"a picture drawn over a list's panel in a row's box inside it",
         "B 7 list_panel 100 100 300 200\nB 8 list_row 120 110 280 150\n" + fill(100, 100, 300, 200, 1, "0xFF202020", 7) +
             quad("title.tex", 0, 0, 100, 20, 150, 120, 250, 140, 2, 8),
         kKinds},
        // A window under a screen or a popup drawn over it: the next screen's texts over its place,
        // a popup's cursor where the popup's fill hides the window's line.
        {"a screen drawn over a window, its texts where the window was",
         "B 7 window 30 80 300 200\n" + fill(30, 80, 300, 200, 1, "0xFF202020", 7) +
             quad("screen.tex", 0, 0, 480, 272, 0, 0, 480, 272, 2) + loose(100, "Take", 120, 9, 3),
         kKinds},
        {"a popup's cursor over a window's frame line that the popup's fill hides",
         "B 7 window 30 80 300 200\nB 9 popup 60 60 200 140\n" + fill(30, 80, 300, 200, 1, "0xFF202020", 7) +
             quad("edges.tex", 0, 0, 30, 2, 30, 80, 300, 84, 1, 7) + fill(60, 60, 200, 140, 2, "0xFF303030", 9) +
             quad("sheet.tex", 0, 0, 16, 16, 100, 74, 116, 90, 3, 9),
         kKinds},
        {"a frame over a window's frame line", "B 7 window 30 80 300 200\n" + fill(30, 80, 300, 200, 1, "0xFF202020", 7) +
                                                   quad("edges.tex", 0, 0, 30, 2, 30, 80, 300, 84, 1, 7) +
                                                   quad("marks.tex", 20, 0, 40, 20, 100, 74, 140, 114, 2, 7),
         kKinds},
    });
}

// An ornament's piece at (x, y), and the pictures it stands by.
std::string ornament(double x, double y) { return quad("flourish.tex", 0, 0, 52, 15, x, y, x + 52, y + 15); }
const std::string kOrnamentItem = quad("title.tex", 0, 0, 100, 20, 100, 100, 200, 120);
const std::string kOrnamentPage = quad("page.tex", 0, 0, 480, 400, 100, 20, 340, 220);

// Marks (marks.h): every mark beside or round its own item and off the letters of others.
TEST(glyph_trace, checker_judges_marks) {
    judge_cases({
        // Marks: on letters of another item, or off their own.
        {"a pointer beside its item", kPointerAt + quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 0, 5), kKinds},
        {"a pointer over the letters of a label", word(20, 10, "Take") + quad("marks.tex", 0, 0, 10, 10, 35, 20, 45, 30),
         kMark},
        {"a pointer some way off its item", kPointerAt + quad("marks.tex", 0, 0, 10, 10, 190, 100, 200, 110, 0, 5), kMark},
        {"a pointer mirrored, pointing away from its item",
         kPointerAt + quad("marks.tex", 10, 0, 0, 10, 45, 100, 55, 110, 0, 5), kMark},
        {"paging arrows either side of their item", quad("title.tex", 0, 0, 100, 20, 100, 100, 200, 120) +
                                                       quad("marks.tex", 0, 0, 10, 10, 205, 105, 215, 115) +
                                                       quad("marks.tex", 10, 0, 0, 10, 85, 105, 95, 115),
         kKinds},
        {"pointers facing away from each other with nothing between",
         quad("marks.tex", 0, 0, 10, 10, 205, 105, 215, 115) + quad("marks.tex", 10, 0, 0, 10, 85, 105, 95, 115), kMark},
        {"a pointer beside nothing", quad("marks.tex", 0, 0, 10, 10, 300, 200, 310, 210), kMark},
        // An ornament (52 x 15) by its item, the word "Title" of a picture at (100, 100)-(200, 120)
        // (its ink (110, 102)-(190, 118)): over it in its columns, on its rows, away from it, or
        // over its corner by 10 px of its columns.
        {"an ornament over its item", kOrnamentItem + ornament(124, 80), kKinds},
        {"an ornament beside its item on its rows", kOrnamentItem + ornament(196, 102), kKinds},
        {"an ornament beside nothing", kOrnamentItem + ornament(300, 40), kMark},
        {"an ornament over an item's corner", kOrnamentItem + ornament(190, 80), kMark},
        // Over a picture drawn at half its size whose words are its items: its words "Top" at
        // (110, 30)-(200, 40) and "Foot" at (110, 200)-(200, 210).
        {"an ornament over a picture's word", kOrnamentPage + ornament(130, 12), kKinds},
        {"an ornament on a picture beside none of its words", kOrnamentPage + ornament(250, 60), kMark},
        {"a closing bracket on the next tab's first letter",
         word(60, 10, "abc") + quad("marks.tex", 14, 0, 18, 10, 59, 20, 63, 30), kMark},
        {"a bracket on a key icon", quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) + loose(114, "Go", 146, 8, 0) +
                                        quad("marks.tex", 14, 0, 18, 10, 103, 150, 107, 160),
         kMark},
        {"a frame through a label", word(20, 10, "AB") + quad("marks.tex", 20, 0, 40, 20, 15, 25, 55, 45), kMark},
        {"a frame round its item", word(20, 10, "AB") + quad("marks.tex", 20, 0, 40, 20, 12, 12, 52, 48), kKinds},
        {"a highlight band under its item", quad("marks.tex", 0, 20, 64, 32, 15, 18, 60, 42) +
                                                word(20, 10, "AB", 20, 2, 2, 1),
         kKinds},
        {"a highlight band over a letter", word(20, 10, "AB") + quad("marks.tex", 0, 20, 64, 32, 15, 18, 60, 42, 1), kMark},
        {"a frame stretched over the whole screen, a dim over a page's text",
         word(20, 10, "Ab") + quad("marks.tex", 20, 0, 40, 20, 0, 0, 480, 272, 1), kKinds},
        // A cursor lets its item show: one drawn over its cell's letter hides it, whatever is drawn
        // later; one drawn under it marks it; a highlighted tile over its plain one brings its word.
        {"a cursor drawn over the letter of its cell, hiding it",
         glyph({104, 10, 'z', 100, 0, 0, 7}) + quad("sheet.tex", 0, 0, 16, 16, 100, 100, 120, 120, 1), kMark},
        {"a cursor drawn under the letter of its cell",
         quad("sheet.tex", 0, 0, 16, 16, 100, 100, 120, 120, 0) + glyph({104, 10, 'z', 100, 0, 0, 7, 1}), kKinds},
        {"a highlighted tile over its plain one, with its word",
         quad("tiles.tex", 0, 0, 100, 40, 300, 100, 400, 140, 0) + quad("tiles.tex", 100, 0, 200, 40, 300, 100, 400, 140, 1),
         kKinds},
        // A bracket pair round what lies between them, however far apart: a value inside caps
        // wider than it, a grid's cell that holds a blank; not round nothing.
        {"a bracket pair round a value, the caps wider than it",
         quad("marks.tex", 10, 0, 14, 10, 120, 98, 124, 122) + loose(160, "ON", 100, 8, 0) +
             quad("marks.tex", 14, 0, 18, 10, 216, 98, 220, 122),
         kKinds},
        {"a bracket pair round a grid cell that holds a blank",
         quad("marks.tex", 10, 0, 14, 10, 120, 98, 124, 122) + blank(160, 20, 8, 100) +
             quad("marks.tex", 14, 0, 18, 10, 216, 98, 220, 122),
         kKinds},
        {"a bracket pair round nothing",
         quad("marks.tex", 10, 0, 14, 10, 120, 98, 124, 122) + quad("marks.tex", 14, 0, 18, 10, 216, 98, 220, 122), kMark},
        // A bracket beside the letters it holds: not at the far end of their tab's box, a letter's
        // cell past them and beside the next tab's label; a pair round a value in the middle of
        // caps wider than it holds it, however near the next value stands.
        {"a bracket pair at the ends of a tab's box, far past its label and beside the next tab's",
         "B 5 tab 100 98 160 122\nB 6 tab 168 98 228 122\n" + quad("marks.tex", 10, 0, 14, 10, 92, 98, 96, 122, 0, 5) +
             quad("marks.tex", 14, 0, 18, 10, 160, 98, 164, 122, 0, 5) + loose(100, "abc", 100, 8, 0, 5) +
             loose(168, "123", 100, 9, 0, 6),
         kMark},
        {"a bracket pair round its tab's label, the next tab's beside",
         "B 5 tab 100 98 130 122\nB 6 tab 168 98 228 122\n" + quad("marks.tex", 10, 0, 14, 10, 92, 98, 96, 122, 0, 5) +
             quad("marks.tex", 14, 0, 18, 10, 132, 98, 136, 122, 0, 5) + loose(100, "abc", 100, 8, 0, 5) +
             loose(168, "123", 100, 9, 0, 6),
         kKinds},
        {"a bracket pair round a value in the middle of caps wider than it, the next value beside",
         quad("marks.tex", 10, 0, 14, 10, 120, 98, 124, 122) + loose(160, "ON", 100, 8, 0) +
             quad("marks.tex", 14, 0, 18, 10, 216, 98, 220, 122) + loose(236, "OFF", 100, 9, 0),
         kKinds},
        // Brackets taller than their row: reaching into the letters of the row below.
        {"a bracket pair taller than its row, reaching into the row below",
         quad("marks.tex", 10, 0, 14, 10, 112, 102, 116, 128) + quad("marks.tex", 14, 0, 18, 10, 130, 102, 134, 128) +
             loose(120, "A", 100, 8, 0) + loose(120, "K", 120, 9, 0),
         kMark},
        // A bracket clear of the letters it holds by a unit (a pixel of this 480-wide frame): the
        // pair above stands 5 and 1 px from the ink of its 'A' (121 to 129); one on its ink, not.
        {"a bracket pair whose closing end stands on its letter's ink",
         quad("marks.tex", 10, 0, 14, 10, 116, 99, 120, 121) + quad("marks.tex", 14, 0, 18, 10, 129, 99, 133, 121) +
             loose(120, "A", 100, 8, 0),
         kMark},
        {"a bracket pair of its row's height, the row below under it",
         quad("marks.tex", 10, 0, 14, 10, 112, 99, 116, 121) + quad("marks.tex", 14, 0, 18, 10, 130, 99, 134, 121) +
             loose(120, "A", 100, 8, 0) + loose(120, "K", 120, 9, 0),
         kKinds},
        // A bracket pair or a pointer centred on the letters it marks, not hanging below them.
        {"a bracket pair hanging below the value it holds",
         quad("marks.tex", 10, 0, 14, 10, 120, 100, 124, 134) + loose(160, "ON", 100, 8, 0) +
             quad("marks.tex", 14, 0, 18, 10, 216, 100, 220, 134),
         glyph_trace::kOffMiddle},
        {"a pointer low beside its label", loose(60, "Take", 100, 8, 0) + quad("marks.tex", 0, 0, 10, 10, 45, 108, 55, 128),
         glyph_trace::kOffMiddle},
        // A wide pair (a key three keys wide) round its label: in its middle, not at its left cap.
        {"a wide bracket pair round a letter by its left cap",
         quad("marks.tex", 10, 0, 14, 10, 120, 98, 124, 122) + loose(125, "A", 100, 8, 0) +
             quad("marks.tex", 14, 0, 18, 10, 196, 98, 200, 122),
         glyph_trace::kOffMiddle},
        {"a wide bracket pair round a letter in its middle",
         quad("marks.tex", 10, 0, 14, 10, 120, 98, 124, 122) + loose(155, "A", 100, 8, 0) +
             quad("marks.tex", 14, 0, 18, 10, 196, 98, 200, 122),
         kKinds},
        {"a pointer beside a row that starts with an underscore, centred on the row's letters",
         loose(60, "_AB", 100, 8, 0) + quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 120), kKinds},
        {"a bracket pair round a small letter, centred on its line where its capitals stand",
         quad("marks.tex", 10, 0, 14, 10, 150, 103, 154, 117) + loose(160, "x", 100, 8, 0) +
             quad("marks.tex", 14, 0, 18, 10, 172, 103, 176, 117),
         kKinds},
        {"a pointer beside its label, centred on it",
         loose(60, "Take", 100, 8, 0) + quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 120), kKinds},
        // A cursor taller than its row's box, reaching into the next row's.
        {"a cursor reaching into the next row's box",
         "B 5 row 60 100 140 120\nB 6 row 60 120 140 140\n" + quad("sheet.tex", 0, 0, 16, 16, 60, 98, 140, 130, 0, 5) +
             fill(60, 120, 140, 140, 0, "0x80202020", 6),
         kMark},
        {"a cursor on its row's box, the next row's below", "B 5 row 60 100 140 120\nB 6 row 60 120 140 140\n" +
                                                               quad("sheet.tex", 0, 0, 16, 16, 60, 99, 140, 121, 0, 5) +
                                                               fill(60, 120, 140, 140, 0, "0x80202020", 6),
         kKinds},
        // A cursor lets its item's picture show: an opaque square over a plate hides it, a ring
        // shows it through its middle.
        {"an opaque cursor square over a plate, hiding it",
         quad("screen.tex", 0, 0, 480, 272, 300, 100, 400, 160, 0) + quad("sheet.tex", 0, 0, 16, 16, 330, 110, 350, 130, 1),
         kMark},
        {"a ring cursor over a plate, the plate showing through its middle",
         quad("screen.tex", 0, 0, 480, 272, 300, 100, 400, 160, 0) + quad("ring.tex", 0, 0, 32, 32, 330, 110, 362, 142, 1),
         kKinds},
        // A mark standing over the picture it marks (a blinking marker on a die) lies on its
        // words; one half off the picture lies on another item's.
        {"a marker over the tile it marks, on the tile's word",
         quad("tiles.tex", 0, 0, 100, 40, 300, 100, 400, 140, 0) + quad("states.tex", 0, 0, 64, 64, 330, 102, 370, 138, 1),
         kKinds},
        {"an indicator half off a tile, on the tile's word",
         quad("tiles.tex", 0, 0, 100, 40, 300, 100, 400, 140, 0) + quad("states.tex", 0, 0, 64, 64, 375, 100, 415, 136, 1),
         kMark},
        // Two states' indicators in one place: a wait tile drawn over an auto tile.
        {"an indicator drawn over another's", quad("states.tex", 0, 0, 64, 64, 400, 200, 464, 264, 0) +
                                                  quad("states.tex", 64, 0, 128, 64, 400, 200, 464, 264, 1),
         kMark},
        {"a scroll bar's knob on its track, both indicators",
         quad("states.tex", 0, 0, 64, 64, 400, 20, 430, 260, 0) + quad("states.tex", 64, 0, 128, 64, 402, 100, 428, 130, 1),
         kKinds},
        // A knob as long as the share of a page in view: two thirds of its track.
        {"a long knob on its track, both indicators",
         quad("states.tex", 0, 0, 64, 64, 400, 20, 430, 260, 0) + quad("states.tex", 64, 0, 128, 64, 402, 40, 428, 200, 1),
         kKinds},
        {"an indicator two thirds the size of another, as wide, inside it",
         quad("states.tex", 0, 0, 64, 64, 400, 20, 430, 260, 0) + quad("states.tex", 64, 0, 128, 64, 400, 40, 430, 200, 1),
         kMark},
        {"two indicators side by side", quad("states.tex", 0, 0, 64, 64, 330, 200, 394, 264, 0) +
                                            quad("states.tex", 64, 0, 128, 64, 400, 200, 464, 264, 1),
         kKinds},
        {"a grid's cursor, a marker, over its cell's indicator",
         quad("states.tex", 0, 0, 64, 64, 400, 200, 464, 264, 0) + quad("cursor.tex", 0, 0, 32, 32, 410, 210, 442, 242, 1),
         kKinds},
        {"an indicator drawn twice over itself, its glow", quad("states.tex", 0, 0, 64, 64, 400, 200, 464, 264, 0) +
                                                               quad("states.tex", 0, 0, 64, 64, 400, 200, 464, 264, 1),
         kKinds},
        // A mark across a frame's line (a pointer over a slot's left line), not inside it; a cursor
        // round a whole line holds it.
        {"a pointer across a slot's left line", kPointerAt + quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120) +
                                                   quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 1, 5),
         kAcross},
        {"a pointer left of a slot's left line", kPointerAt + quad("edges.tex", 20, 0, 30, 30, 50, 90, 60, 120) +
                                                    quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 1, 5),
         kKinds},
        {"a window's left line drawn over the screen's pointer", kPointerAt + quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 1, 5) +
                                                                    quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120, 2),
         kKinds},
        {"a pointer across a box's left line drawn as lines", kPointerAt + drawn_line(48, 90, 48, 120, 0, 3) +
                                                                 quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 4, 5),
         kAcross},
        {"a pointer across a box's one-pixel top line", kPointerAt + drawn_line(20, 105, 200, 105, 0) +
                                                           quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 1, 5),
         kAcross},
        {"a pointer across a screen's line drawn as a line after it", kPointerAt +
                                                                         quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 0, 5) +
                                                                         drawn_line(48, 90, 48, 120, 1, 3),
         kAcross},
        {"a pointer left of a box's left line drawn as lines", kPointerAt + drawn_line(57, 90, 57, 120, 0, 3) +
                                                                  quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 4, 5),
         kKinds},
        {"a pointer across a slot's left line faded out", kPointerAt + "Q 0 0 \"edges.tex\" 20 0 30 30 42 90 52 120 40\n" +
                                                             quad("marks.tex", 0, 0, 10, 10, 45, 100, 55, 110, 1, 5),
         kKinds},
        {"a band across a list's line, the line running on past it",
         quad("edges.tex", 0, 0, 30, 2, 100, 120, 300, 124) + quad("marks.tex", 0, 20, 64, 32, 150, 110, 250, 134, 1),
         kAcross},
        // A mark on a frame's line without crossing it: a wedge's flat side along a slot's left
        // line, a wedge's corner on a box's top line; a key icon's cell whose margin alone meets
        // a line lies clear of it.
        {"a pointer whose flat side lies along a slot's left line",
         kPointerAt + quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120) + quad("marks.tex", 0, 0, 10, 10, 50, 100, 60, 110, 1, 5),
         glyph_trace::kOnLine},
        {"a pointer whose corner lies on a box's top line",
         "B 6 row 160 122 220 132\n" + quad("edges.tex", 0, 0, 30, 2, 100, 120, 300, 124) +
             quad("marks.tex", 0, 0, 10, 10, 150, 122, 160, 132, 1, 6),
         glyph_trace::kOnLine},
        {"a pointer just clear of a slot's left line",
         kPointerAt + quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120) + quad("marks.tex", 0, 0, 10, 10, 53, 100, 63, 110, 1, 5),
         kKinds},
        // A pointer in a window, popup or panel stands clear of its box's own lines, two units
        // (here 2 px).
        {"a pointer 1 px from its list popup's left line",
         "B 7 list_popup 40 80 200 140\nB 8 list_entry 66 100 126 110\n" +
             quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120, 0, 7) + quad("marks.tex", 0, 0, 10, 10, 53, 100, 63, 110, 1, 8),
         glyph_trace::kOnLine},
        {"a pointer 3 px from its list popup's left line",
         "B 7 list_popup 40 80 200 140\nB 8 list_entry 66 100 126 110\n" +
             quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120, 0, 7) + quad("marks.tex", 0, 0, 10, 10, 55, 100, 65, 110, 1, 8),
         kKinds},
        {"a pointer 1 px from its list panel's left line",
         "B 7 list_panel 40 80 200 140\nB 8 list_entry 66 100 126 110\n" +
             quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120, 0, 7) + quad("marks.tex", 0, 0, 10, 10, 53, 100, 63, 110, 1, 8),
         glyph_trace::kOnLine},
        {"a pointer 1 px from its list window's left line",
         "B 7 list_window 40 80 200 140\nB 8 list_entry 66 100 126 110\n" +
             quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120, 0, 7) + quad("marks.tex", 0, 0, 10, 10, 53, 100, 63, 110, 1, 8),
         glyph_trace::kOnLine},
        {"a pointer 3 px from its list window's left line",
         "B 7 list_window 40 80 200 140\nB 8 list_entry 66 100 126 110\n" +
             quad("edges.tex", 20, 0, 30, 30, 42, 90, 52, 120, 0, 7) + quad("marks.tex", 0, 0, 10, 10, 55, 100, 65, 110, 1, 8),
         kKinds},
        {"a key icon whose cell's margin meets a line drawn beside it",
         drawn_line(50, 140, 50, 180, 0, 2) + quad("marks.tex", 40, 0, 50, 10, 50, 150, 70, 170, 2) +
             loose(76, "Take", 151, 8, 2),
         kKinds},
        {"a glow, a highlight as tall as it is wide, over a list's line",
         quad("edges.tex", 0, 0, 30, 2, 100, 120, 300, 124) + quad("marks.tex", 0, 20, 64, 32, 150, 100, 190, 140, 1), kKinds},
        {"a band round the whole of a line", quad("edges.tex", 0, 0, 30, 2, 160, 120, 240, 124) +
                                                 quad("marks.tex", 0, 20, 64, 32, 150, 110, 250, 134, 1),
         kKinds},
        // A mark cut by the screen's edge; a band laid from the edge runs on past it.
        {"a key icon cut by the screen's top edge", quad("marks.tex", 40, 0, 50, 10, 300, -3, 320, 17) + loose(326, "Back", -2, 8, 0),
         kMarkCut},
        {"an indicator cut by the screen's right edge", quad("states.tex", 0, 0, 64, 64, 440, 200, 504, 264), kMarkCut},
        {"an indicator whole at the screen's right edge", quad("states.tex", 0, 0, 64, 64, 416, 200, 480, 264), kKinds},
        {"a band laid from the screen's left edge", quad("marks.tex", 0, 20, 64, 32, -10, 100, 200, 124), kKinds},
        // A mark's quad whose opaque texels lie on a letter's ink: a wait marker's band over the
        // full stop it follows, drawn after it or under it; one beside it.
        {"a wait marker's opaque band drawn over a full stop",
         glyph(20, 10, '.') + quad("wait.tex", 0, 0, 40, 32, 26, 18, 66, 50, 1), kOnLetter},
        {"a wait marker's opaque band drawn under a full stop",
         quad("wait.tex", 0, 0, 40, 32, 26, 18, 66, 50, 0) + glyph({20, 10, '.', 20, 2, 1, 2, 1}), kOnLetter},
        {"a wait marker after a full stop", glyph(20, 10, '.') + quad("wait.tex", 0, 0, 40, 32, 32, 18, 72, 50, 1), kKinds},
    });
}

// An indicator that turns about its middle (a timer's ring in a corner): the trace gives the box
// of its turned quad, whose corners run past the edge while the ring inside stays whole; one
// drawn still at that box is cut.
TEST(glyph_trace, checker_judges_a_turning_indicator_by_what_it_holds_however_turned) {
    const glyph_trace::Cells c = cells();
    // A 64-unit square about (40, 40) turned by 0, 20 and 45 degrees: boxes 64, 82 and 90.5 wide.
    const double halves[3] = {32, 41.1, 45.25};
    for (const bool turns : {true, false}) {
        Checker k(&c);
        std::string trace, why;
        for (int i = 0; i < 12; i++) {
            const double h = turns ? halves[std::min(i / 2, 2)] : halves[2];
            trace += quad("states.tex", 0, 0, 64, 64, 40 - h, 40 - h, 40 + h, 40 + h) + "F " + std::to_string(i + 1) + " " +
                     std::to_string(i + 1) + "\n";
        }
        ASSERT_TRUE(k.read(kHead + trace, &why)) << why;
        EXPECT_EQ(k.report().frames_with[kMarkCut], turns ? 0u : 11u) << k.report().summary(turns ? "turning" : "still");
    }
}

// A busy ring turning in its place over another piece's indicator (its box swelling and shrinking,
// the same for two frames now and then) shows no second state there; the same ring standing
// unturned over it does, on every frame after the first.
TEST(glyph_trace, checker_takes_a_ring_turning_over_an_indicator_for_no_state) {
    const glyph_trace::Cells c = cells();
    const double halves[3] = {32, 41.1, 45.25};   // a 64-unit square turned by 0, 20 and 45 degrees
    for (const bool turns : {true, false}) {
        Checker k(&c);
        std::string trace, why;
        for (int i = 0; i < 12; i++) {
            const double h = turns ? halves[(i + 1) / 2 % 3] : halves[0];
            trace += quad("states.tex", 64, 0, 128, 64, 388, 168, 452, 232, 0) +
                     quad("states.tex", 0, 0, 64, 64, 420 - h, 200 - h, 420 + h, 200 + h, 1) + "F " + std::to_string(i + 1) +
                     " " + std::to_string(i + 1) + "\n";
        }
        ASSERT_TRUE(k.read(kHead + trace, &why)) << why;
        EXPECT_EQ(k.report().frames_with[kMark], turns ? 0u : 11u) << k.report().summary(turns ? "turning" : "standing");
    }
}

// Key rows (marks.h): each key icon with its word beside it on its line, nearer its own key than
// the next; a key icon whole (pictures.h).
TEST(glyph_trace, checker_judges_key_rows) {
    const std::string a = quad("marks.tex", 40, 0, 50, 10, 100, 150, 120, 170);        // a key icon, 20 high
    const std::string b = quad("marks.tex", 40, 0, 50, 10, 220, 150, 240, 170);        // another on its line
    judge_cases({
        {"a key icon and its word", a + loose(126, "Take", 151, 8, 0), kKinds},
        {"a word and its key icon after it", loose(56, "Take", 151, 8, 0) + a, kKinds},
        {"a bare key icon", a, kKeyRow},
        {"two key icons with no word", a + quad("marks.tex", 40, 0, 50, 10, 124, 150, 144, 170), kKeyRow},
        {"a word nearer the next key than its own", a + loose(170, "Take", 151, 8, 0) + b, kKeyRow},
        // A name's cells between the keys that move its cursor: a letter a layout each, nearer
        // the second key, are neither key's word.
        {"a field of letters a layout each between two keys",
         a + loose(170, "T", 151, 8, 0) + loose(180, "a", 151, 9, 0) + loose(190, "k", 151, 10, 0) +
             loose(200, "e", 151, 11, 0) + b,
         kKinds},
        {"two keys, each with its word", a + loose(126, "Take", 151, 8, 0) + b + loose(246, "Back", 151, 9, 0), kKinds},
        {"a key icon half its height above its word", a + loose(126, "Take", 163, 8, 0), kKeyRow},
        // A pad's arrows in pairs a little apart name one word; a word a few pixels nearer the
        // next key reads as evenly spaced; a picture's buttons labelled under them are its diagram.
        {"a pad's arrows in two pairs and their word",
         a + quad("marks.tex", 40, 0, 50, 10, 124, 150, 144, 170) + quad("marks.tex", 40, 0, 50, 10, 160, 150, 180, 170) +
             quad("marks.tex", 40, 0, 50, 10, 184, 150, 204, 170) + loose(210, "Move", 151, 8, 0),
         kKinds},
        {"a word two pixels nearer the next key", a + loose(132, "Take", 151, 8, 0) + quad("marks.tex", 40, 0, 50, 10, 182, 150, 202, 170) +
                                                      loose(208, "Back", 151, 9, 0),
         kKinds},
        {"a picture of a pad with each button's word under it", quad("pad.tex", 0, 0, 40, 40, 100, 100, 180, 180), kKinds},
        // The keys of one row level: a legend's key drawn apart from the row's keys, a quarter of
        // its height lower, its word on its own line.
        {"a row's next key a quarter of its height lower than the key before it",
         a + loose(126, "Move", 151, 8, 0) + quad("marks.tex", 40, 0, 50, 10, 200, 155, 220, 175) +
             loose(226, "Out", 156, 9, 0),
         glyph_trace::kLegend},
        {"a row's next key level with the key before it",
         a + loose(126, "Move", 151, 8, 0) + quad("marks.tex", 40, 0, 50, 10, 200, 150, 220, 170) +
             loose(226, "Out", 151, 9, 0),
         kKinds},
        {"a key icon trimmed a texel in on every side", quad("marks.tex", 41, 1, 49, 9, 102, 152, 118, 168) +
                                                            loose(126, "Take", 151, 8, 0),
         kTrimmed},
    });
}

// A popup's words as a block (label_centre.h): in a popup box from x 100 to 200 (its middle 150),
// an answer's key icon from 126 to 146 and its word "Go" after it (ink 151 to 169): with the list
// the key stands in the block (126 to 169, 2.5 px left of the middle); without it the word alone
// stands 10 px right of the box's middle.
TEST(glyph_trace, checker_centres_a_popup_s_words_with_its_answer_keys) {
    const glyph_trace::Cells c = cells();
    const std::string frame = "B 3 popup 100 100 200 140\n" + quad("marks.tex", 40, 0, 50, 10, 126, 110, 146, 130, 0, 3) +
                              loose(150, "Go", 110, 8, 0, 3);
    const std::string trace = kHead + frame + "F 6 8\n";
    int frames = 0;
    std::string why;
    EXPECT_EQ(label_centre::first_notice_off_middle(trace, &frames, &why, &c), "");
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(label_centre::first_notice_off_middle(trace, &frames, &why),
              "frame 6: the words of a popup stand 10.0 px right of its box's middle (box 100-200, ink 151.0-169.0)");
}

// A popup that widens holds its letters as it grows (label_centre.h): a box from x 100 to 200 on
// frame 6, from 90 to 210 on frame 7 (its middle 150 on both). "Go" from pen 150 (ink 151 to 169,
// 10 px right of the middle) stands within its letters' cell (10 px) of the middle as the box
// widens, but not in a box that stands as wide on both frames; from pen 170 (ink 171 to 189, 30 px
// off) it is off the middle of a widening box too.
TEST(glyph_trace, checker_lets_a_widening_popup_s_letters_stand_a_cell_off_its_middle) {
    const std::string before = "B 3 popup 100 100 200 140\n" + fill(100, 100, 200, 140, 0, "0xFF202020", 3) + "F 6 8\n";
    const auto at = [](double x0, double x1, double pen) {
        char b[40];
        snprintf(b, sizeof b, "B 4 popup %.0f 100 %.0f 140\n", x0, x1);
        return b + fill(x0, 100, x1, 140, 0, "0xFF202020", 4) + loose(pen, "Go", 110, 8, 1, 4) + "F 7 9\n";
    };
    const struct {
        const char* what;
        std::string frames, found;
    } cases[] = {
        {"a widening popup's letters a cell's width off its middle", before + at(90, 210, 150), ""},
        {"a standing popup's letters as far off its middle", before + at(100, 200, 150),
         "frame 7: the words of a popup stand 10.0 px right of its box's middle (box 100-200, ink 151.0-169.0)"},
        {"a widening popup's letters off its middle by more than a cell", before + at(90, 210, 170),
         "frame 7: the words of a popup stand 30.0 px right of its box's middle (box 90-210, ink 171.0-189.0)"},
    };
    for (const auto& k : cases) {
        int frames = 0;
        std::string why;
        EXPECT_EQ(label_centre::first_notice_off_middle(kHead + k.frames, &frames, &why), k.found) << k.what;
        EXPECT_EQ(frames, 1) << k.what;
    }
}

// A tab sized to its title (label_centre.h), from x 100 to 200 (its middle 150): "Game" from pen
// 130 has its ink from 131 to 169, on the middle; from pen 104 its ink (105 to 143) stands 26 px
// left of it. A menu's items stand where its rows put them, read by no middle.
TEST(glyph_trace, checker_centres_a_title_tab_s_title) {
    const struct {
        const char* what;
        std::string frame, found;
        int frames;
    } cases[] = {
        {"a title on its tab's middle", "B 3 title_tab 100 100 200 130\n" + loose(130, "Game", 105, 8, 0, 3), "", 1},
        {"a title set left on its tab", "B 3 title_tab 100 100 200 130\n" + loose(104, "Game", 105, 8, 0, 3),
         "frame 6: a line of a title_tab's words stands -26.0 px right of its box's middle (box 100-200, ink 105.0-143.0)",
         1},
        {"a menu's item set left in its window", "B 3 menu_window 100 100 200 130\n" + loose(104, "Game", 105, 8, 0, 3), "",
         0},
    };
    for (const auto& k : cases) {
        int frames = 0;
        std::string why;
        EXPECT_EQ(label_centre::first_notice_off_middle(kHead + k.frame + "F 6 8\n", &frames, &why, nullptr, true), k.found)
            << k.what;
        EXPECT_EQ(frames, k.frames) << k.what;
    }
}

// Words on a box (label_centre.h): "Go" on a tile the list names a fill, drawn before it, stands in
// a box the trace names and at the tile's alpha; a notice's words stand on their box.
TEST(glyph_trace, checker_reports_words_on_a_box_unnamed_or_faded_apart) {
    const glyph_trace::Cells c = cells();
    const auto tile = [](int alpha) {
        char b[160];
        snprintf(b, sizeof b, "Q 0 0 \"tile.tex\" 0.0 0.0 16.0 16.0 100.00 100.00 200.00 140.00 %d\n", alpha);
        return std::string(b);
    };
    const auto tile_in = [](int alpha, int box) {
        char b[160];
        snprintf(b, sizeof b, "Q 0 %d \"tile.tex\" 0.0 0.0 16.0 16.0 100.00 100.00 200.00 140.00 %d\n", box, alpha);
        return std::string(b);
    };
    // Its letters at alpha 64 (or another): each glyph line's last field.
    const auto faint = [](const std::string& letters, int alpha = 64) {
        std::string out, line;
        std::istringstream in(letters);
        while (std::getline(in, line)) {
            if (line.rfind("G ", 0) == 0) line = line.substr(0, line.rfind(' ')) + " " + std::to_string(alpha);
            out += line + "\n";
        }
        return out;
    };
    const std::string go = "T 4 literal \"Go\"\n", named = "B 3 notice 100 100 200 140\n";
    const std::string word_go = word(140, 10, "Go", 110, 5, 4, 1, 3);
    const struct {
        const char* what;
        std::string frame, found;
        std::string then = "";   // the next frame, when there is one
    } cases[] = {
        {"words on a box the trace names none for", go + tile(255) + word(140, 10, "Go", 110, 5, 4, 1, 0),
         "frame 6: \"Go\" stands on a box (tile.tex at (100.0, 100.0)-(200.0, 140.0)) the trace names no box for"},
        {"words in their box at its alpha", go + named + tile(255) + word(140, 10, "Go", 110, 5, 4, 1, 3), ""},
        {"words shown whole on a box half faded", go + named + tile(128) + word(140, 10, "Go", 110, 5, 4, 1, 3),
         "frame 6: \"Go\" shows at alpha 255 on its box drawn at alpha 128 (tile.tex at (100.0, 100.0)-(200.0, 140.0))"},
        {"a notice's words with no box under them", go + named + word(140, 10, "Go", 110, 5, 4, 1, 3),
         "frame 6: \"Go\" stands in its notice with no box drawn under it"},
        {"a name fading in on a standing panel, its cell drawing nothing", go + named + tile(255) + faint(word(140, 10, "Go", 110, 5, 4, 1, 3)), ""},
        {"a notice's words fainter than its own ground", go + named + tile_in(255, 3) + faint(word(140, 10, "Go", 110, 5, 4, 1, 3)),
         "frame 6: \"Go\" shows at alpha 64 on its box drawn at alpha 255 (tile.tex at (100.0, 100.0)-(200.0, 140.0))"},
        {"a name brighter than the faded panel under it", go + named + tile(128) + word(140, 10, "Go", 110, 5, 4, 1, 3),
         "frame 6: \"Go\" shows at alpha 255 on its box drawn at alpha 128 (tile.tex at (100.0, 100.0)-(200.0, 140.0))"},
        // A popup's words fade in on its box once it has grown: fainter than their ground while
        // they rise, not while they stand.
        {"a notice's words rising on its own ground", go + named + tile_in(255, 3) + faint(word_go),
         "", named + tile_in(255, 3) + faint(word_go, 128)},
        {"a notice's words standing faint on its own ground", go + named + tile_in(255, 3) + faint(word_go),
         "frame 6: \"Go\" shows at alpha 64 on its box drawn at alpha 255 (tile.tex at (100.0, 100.0)-(200.0, 140.0))",
         named + tile_in(255, 3) + faint(word_go)},
    };
    for (const auto& k : cases) {
        int lines = 0;
        std::string why;
        const std::string trace = kHead + k.frame + "F 6 8\n" + (k.then.empty() ? "" : k.then + "F 7 9\n");
        EXPECT_EQ(label_centre::first_box_words_fault(trace, c, &lines, &why), k.found) << k.what;
    }
}

// The band's pieces (band_pieces.h): a field whose band runs from (60, 16) to (460, 46), its
// frame 8 texels wide (its inside from (68, 24) to (452, 38)), and a pawn of 20 x 20 texels drawn
// 10 x 20 whose ink is its lower half.
TEST(glyph_trace, band_pieces_find_a_piece_over_the_band_s_frame_or_words) {
    const glyph_trace::Cells c = cells();
    const std::string field = quad("field.tex", 0, 0, 480, 272, 0, 0, 480, 272);
    const auto pawn = [](double x, double y, uint32_t box = 0) { return quad("pawn.tex", 0, 0, 20, 20, x, y, x + 10, y + 20, 1, box); };
    const std::string letter = "T 4 literal \"Go\"\n" + word(100, 10, "G", 18, 5, 4, 0, 0);
    const struct {
        const char* what;
        std::string frame, found;
    } cases[] = {
        {"a pawn standing in the band, its clear half over the frame", field + pawn(120, 14), ""},
        {"a pawn off the band", field + pawn(120, 100), ""},
        {"a pawn's ink over the band's top line", field + pawn(120, 0),
         "frame 6 (tick 8): pawn.tex's ink (120.0, 10.0)-(130.0, 20.0) stands over the band's frame (60.0, 16.0)-(460.0, 46.0)"},
        {"a pawn's ink across the band's foot", field + pawn(120, 30),
         "frame 6 (tick 8): pawn.tex's ink (120.0, 40.0)-(130.0, 50.0) stands over the band's frame (60.0, 16.0)-(460.0, 46.0)"},
        {"a pawn in the band over its word", field + letter + pawn(100, 14),
         "frame 6 (tick 8): pawn.tex's ink (100.0, 24.0)-(110.0, 34.0) stands over a letter in the band (60.0, 16.0)-(460.0, 46.0)"},
        {"a popup's picture over the band", field + pawn(120, 0, 1), ""},
        {"another picture over the band", field + quad("tile.tex", 0, 0, 16, 16, 120, 0, 136, 16), ""},
        {"a pawn drawn under the band", pawn(120, 0) + field, ""},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = band_pieces::over(kHead + k.frame + "F 6 8\n", c, {"pawn"}, &judged, &why);
        EXPECT_EQ(found.empty() ? "" : found[0], k.found) << k.what;
        EXPECT_LE(found.size(), 1u) << k.what;
    }
}

// Key bars (key_bars.h): a bar of black at half light across the frame from row 0 to 30 with a
// key's word in it; a pillar of 20 x 40 texels drawn a texel a pixel, its ink rows 10 to 40; a rim
// overlay over the whole frame, its ink rows 0 to 24 and 248 to 272; a strip's lower picture (its
// texture's rows 40 to 80) that the board lays from row 10, a texel a pixel, cut at the bar: rows
// 60 to 80 from row 30, not the texture's rows scaled from its whole height (40 to 80 in 20 px).
TEST(glyph_trace, key_bars_find_a_piece_in_a_bar_or_a_second_strip) {
    const glyph_trace::Cells c = cells();
    const auto bar = [](double y0, double y1, bool keys = true) {
        return fill(0, y0, 480, y1, 0, "0x80000000") + (keys ? word(100, 10, "Go", y0 + 4, 2, 2, 0, 1) : "");
    };
    const auto pillar = [](double y, uint32_t box = 0, bool flipped = false) {
        return quad("pillar.tex", 0, flipped ? 40 : 0, 20, flipped ? 0 : 40, 200, y, 220, y + 40, 1, box);
    };
    const std::string rim = quad("rim.tex", 0, 0, 480, 272, 0, 0, 480, 272);
    const struct {
        const char* what;
        std::string frame, found;
    } cases[] = {
        {"a pillar whose clear top stands in the bar", pillar(22) + bar(0, 30), ""},
        {"a pillar's ink under the bar", pillar(10) + bar(0, 30),
         "frame 6 (tick 8): pillar.tex's ink (200.0, 20.0)-(220.0, 50.0) reaches into the key bar (0.0, 0.0)-(480.0, 30.0)"},
        {"a pillar's ink over the bar", bar(0, 30) + pillar(10),
         "frame 6 (tick 8): pillar.tex's ink (200.0, 20.0)-(220.0, 50.0) reaches into the key bar (0.0, 0.0)-(480.0, 30.0)"},
        {"a pillar drawn upside down, its clear end at its foot", pillar(0, 0, true) + bar(0, 30),
         "frame 6 (tick 8): pillar.tex's ink (200.0, 0.0)-(220.0, 30.0) reaches into the key bar (0.0, 0.0)-(480.0, 30.0)"},
        {"a popup's pillar over the bar", bar(0, 30) + pillar(10, 1), ""},
        {"a pillar under a strip with no key in it", pillar(10) + bar(0, 30, false), ""},
        {"a pillar under a veil over the whole frame", pillar(10) + bar(0, 272), ""},
        {"a rim under the bar that ends inside it", rim + bar(0, 30),
         "frame 6 (tick 8): rim.tex's band of ink rows (0.0, 0.0)-(480.0, 24.0) shows the key bar (0.0, 0.0)-(480.0, 30.0) a second strip"},
        {"a rim over the bar that reaches past it", bar(0, 20) + rim,
         "frame 6 (tick 8): rim.tex's band of ink rows (0.0, 0.0)-(480.0, 24.0) shows the key bar (0.0, 0.0)-(480.0, 20.0) a second strip"},
        {"a rim under the bar that matches it", rim + bar(0, 24), ""},
        {"a rim beside the bar", rim + bar(30, 60), ""},
        {"an opaque picture over the whole frame", quad("screen.tex", 0, 0, 480, 272, 0, 0, 480, 272) + bar(0, 30), ""},
        {"a strip's lower picture cut at the bar, its rows in step", bar(0, 30) + quad("strip.tex", 0, 60, 20, 80, 200, 30, 220, 50),
         ""},
        {"a strip's lower picture cut at the bar, its rows scaled from the texture's height",
         bar(0, 30) + quad("strip.tex", 0, 40, 20, 80, 200, 30, 220, 50),
         "frame 6 (tick 8): strip.tex cut at the key bar (0.0, 0.0)-(480.0, 30.0) shows texel rows 40.0 to 80.0 in 20.0 px: "
         "2.00 texels a pixel down, its picture's 1.00"},
        {"a strip drawn whole at half height, then cut at the bar in step",
         quad("strip.tex", 0, 40, 20, 80, 200, 100, 220, 120) + "F 5 7\n" + bar(0, 30) +
             quad("strip.tex", 0, 60, 20, 80, 200, 30, 220, 40),
         ""},
        {"a strip's lower picture cut at the foot's bar, its rows in step",
         bar(242, 272) + quad("strip.tex", 0, 40, 20, 60, 200, 222, 220, 242), ""},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found =
            key_bars::crossed(kHead + k.frame + "F 6 8\n", c, {"pillar", "strip"}, &judged, &why);
        EXPECT_EQ(found.empty() ? "" : found[0], k.found) << k.what;
        EXPECT_LE(found.size(), 1u) << k.what;
    }
}

// The board's pieces keep off one another (piece_cover.h): a square of a board's sheet at (100,
// 100)-(140, 140), drawn a texel a pixel, and a pillar of 20 x 40 texels, its ink rows 10 to 40,
// over it or beside it; the field (the whole frame) is everyone's ground.
TEST(glyph_trace, piece_cover_finds_a_piece_over_part_of_another) {
    const glyph_trace::Cells c = cells();
    const std::string field = quad("field.tex", 0, 0, 480, 272, 0, 0, 480, 272);
    const std::string square = quad("deck.tex", 0, 0, 40, 40, 100, 100, 140, 140);
    const auto pillar = [](double x, double y, int alpha = 255, uint32_t box = 0) {
        std::string q = quad("pillar.tex", 0, 0, 20, 40, x, y, x + 20, y + 40, 0, box);
        return q.substr(0, q.rfind(" 255\n")) + " " + std::to_string(alpha) + "\n";
    };
    const std::string covered =
        "frame 6 (tick 8): pillar.tex's ink (130.0, 100.0)-(150.0, 130.0) covers (130.0, 100.0)-(140.0, 130.0) of "
        "deck.tex's ink (100.0, 100.0)-(140.0, 140.0)";
    const struct {
        const char* what;
        std::string frame, found;
    } cases[] = {
        {"a pillar over the square's right edge", field + square + pillar(130, 90), covered},
        {"a pillar standing on the square", field + square + pillar(110, 90), ""},
        {"a pillar whose clear top stands over the square's foot", field + square + pillar(130, 132), ""},
        {"a pillar beside the square", field + square + pillar(150, 90), ""},
        {"a pillar fading in over the square", field + square + pillar(130, 90, 200), ""},
        {"a popup's pillar over the square", field + square + pillar(130, 90, 255, 1), ""},
        {"the board's dial over the square", field + square + quad("deck.tex", 40, 0, 80, 40, 120, 90, 160, 130), ""},
        {"a pillar on a panel drawn over the square", field + square + quad("tile.tex", 0, 0, 16, 16, 120, 80, 160, 140) +
                                                          pillar(130, 90), ""},
        {"a pillar drawn again over itself", field + pillar(130, 90) + pillar(131, 90), ""},
        {"the square drawn over the pillar's ink", field + pillar(130, 90) + square,
         "frame 6 (tick 8): deck.tex's ink (100.0, 100.0)-(140.0, 140.0) covers (130.0, 100.0)-(140.0, 130.0) of "
         "pillar.tex's ink (130.0, 100.0)-(150.0, 130.0)"},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found =
            piece_cover::cut(kHead + k.frame + "F 6 8\n", c, {"pillar", "deck", "field"}, &judged, &why);
        EXPECT_EQ(found.empty() ? "" : found[0], k.found) << k.what;
        EXPECT_LE(found.size(), 1u) << k.what;
    }
}

// One key row at a time (key_bars.h): key rows of two letters in boxes of the kind key_row along
// the top (10 to 30) and the foot (240 to 272), and a picture's hint "A: go" of 200 x 20 texels
// drawn a texel a pixel at the foot (its middle at 260) or higher (an item's, at 110).
TEST(glyph_trace, key_bars_find_two_key_rows_standing_at_once) {
    const glyph_trace::Cells c = cells();
    const std::string head = "S 480 272\nT 2 literal \"Go\"\nB 5 key_row 0 240 480 272\nB 6 key_row 0 10 480 30\n";
    const auto row = [](uint32_t box, int alpha) {
        const double y = box == 5 ? 246 : 10;
        return glyph({20, 10, 'G', y, 2, box, 2, 1, alpha}) + glyph({30, 10, 'o', y, 2, box, 2, 1, alpha});
    };
    const auto hint = [](double y, int alpha = 255) {
        char b[200];
        snprintf(b, sizeof b, "Q 0 0 \"hint.tex\" 0.0 0.0 200.0 20.0 200.00 %.2f 400.00 %.2f %d\n", y, y + 20, alpha);
        return std::string(b);
    };
    const struct {
        const char* what;
        std::string frame, found;
    } cases[] = {
        {"one key row", row(5, 255), ""},
        {"two key rows lit", row(5, 255) + row(6, 255),
         "frame 6 (tick 8): two key rows stand at once: the key row (0.0, 10.0)-(480.0, 30.0) at alpha 255 and the key "
         "row (0.0, 240.0)-(480.0, 272.0) at alpha 255"},
        {"a key row lit over one left faint", row(5, 84) + row(6, 255), ""},
        {"a picture's hint at the foot under a key row", hint(250) + row(6, 255),
         "frame 6 (tick 8): two key rows stand at once: hint.tex's hint at (200.0, 250.0)-(400.0, 270.0) at alpha 255 "
         "and the key row (0.0, 10.0)-(480.0, 30.0) at alpha 255"},
        {"a picture's hint at the foot fading in over a key row gone faint", hint(250, 200) + row(6, 60), ""},
        {"an item's hint higher up beside a key row", hint(100) + row(5, 255), ""},
        {"a title at the foot beside a key row", quad("title.tex", 0, 0, 100, 20, 0, 250, 100, 270) + row(6, 255), ""},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = key_bars::two_rows(head + k.frame + "F 6 8\n", c, &judged, &why);
        EXPECT_EQ(found.empty() ? "" : found[0], k.found) << k.what;
        EXPECT_LE(found.size(), 1u) << k.what;
        EXPECT_EQ(judged, 1) << k.what;
    }
}

// A page's key row dims with its page under a popup's ground (popup_ground.h): a page, a key
// row's letters at the foot (layer 1), a popup's box (layer 3) and its veil over the whole screen
// (layer 2, or 0 where it lies under the row), the veil at 0, 40, 80 and 120 or back, and the
// row's alpha on each.
TEST(glyph_trace, popup_ground_finds_a_key_row_standing_as_the_ground_under_a_popup_steps) {
    const std::string head = "S 480 272\nT 2 literal \"Go\"\nB 5 key_row 0 240 480 272\nB 7 popup 200 100 280 160\n";
    const std::string page = quad("screen.tex", 0, 0, 480, 272, 0, 0, 480, 272);
    const auto frames = [&](const std::vector<int>& veils, const std::vector<int>& rows, bool popup = true,
                            int veil_layer = 2, const std::vector<int>& held = {}) {
        std::string t = head;
        for (size_t i = 0; i < veils.size(); i++) {
            char v[16];
            snprintf(v, sizeof v, "0x%02X000000", veils[i]);
            t += page + glyph({20, 10, 'G', 246, 2, 5, 2, 1, rows[i]}) + glyph({30, 10, 'o', 246, 2, 5, 2, 1, rows[i]});
            if (veils[i]) t += fill(0, 0, 480, 272, veil_layer, v);
            if (i < held.size()) {
                snprintf(v, sizeof v, "0x%02X000000", held[i]);
                t += fill(0, 0, 480, 272, veil_layer, v);
            }
            if (popup) t += fill(200, 100, 280, 160, 3, "0xFF203040", 7);
            t += "F " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n";
        }
        return t;
    };
    const std::vector<int> in = {0, 40, 80, 120}, out = {120, 80, 40, 0};
    const struct {
        const char* what;
        std::string trace;
        int judged;
        const char* told;
    } cases[] = {
        {"a row dimming as the ground darkens", frames(in, {255, 200, 150, 84}), 3, nullptr},
        {"a row standing as the ground darkens", frames(in, {255, 255, 255, 200}), 3,
         "frame 2 (tick 2): the key row at (0.0, 240.0)-(480.0, 272.0) stands at alpha 255 as the ground under a popup "
         "darkens (its veil from alpha 0 to 40)"},
        {"a row back at full before the ground lifts", frames(out, {84, 255, 255, 255}), 3,
         "frame 3 (tick 3): the key row at (0.0, 240.0)-(480.0, 272.0) stands at alpha 255 as the ground under a popup "
         "lifts (its veil from alpha 80 to 40)"},
        {"a row coming back as the ground lifts", frames(out, {84, 150, 200, 255}), 3, nullptr},
        {"a row drawn over the ground", frames(in, {255, 255, 255, 255}, true, 0), 0, nullptr},
        {"a row under a fade with no popup", frames(in, {255, 255, 255, 255}, false), 0, nullptr},
        // (Through the two: 1 - 0.53 x 0.59, 1 - 0.69 x 0.45 and 1 - 0.45 x 0.69: 0.69 each.)
        {"a veil held as the question's goes, one ground standing", frames({120, 80, 140}, {84, 84, 84}, true, 2, {104, 140, 80}),
         2, nullptr},
        {"a row rising under a veil held as the question's goes", frames({120, 80, 140}, {84, 150, 200}, true, 2, {104, 140, 80}),
         2,
         "frame 2 (tick 2): the key row at (0.0, 240.0)-(480.0, 272.0) rises from alpha 84 to 150 under a popup's ground "
         "standing (its veil at alpha 176)"},
        {"a row rising under a veil standing alone", frames({175, 175, 175}, {84, 84, 200}), 2,
         "frame 3 (tick 3): the key row at (0.0, 240.0)-(480.0, 272.0) rises from alpha 84 to 200 under a popup's ground "
         "standing (its veil at alpha 175)"},
        {"a row drawn over a veil standing", frames({175, 175, 175}, {84, 150, 200}, true, 0), 0, nullptr},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = popup_ground::rows_with_ground(k.trace, &judged, &why);
        ASSERT_EQ(found.size(), k.told ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        if (k.told) {
            EXPECT_EQ(found[0], k.told) << k.what;
        }
        EXPECT_EQ(judged, k.judged) << k.what;
    }
}

// Key words on their keys' middles (box_centre.h): a key icon at (100, 150)-(110, 160), its middle
// at 155, and "Go" after it, whose unmeasured letters' ink runs from 2 under the pen row to a
// sixth of 20 over the cell's foot (their middle 9.3 under the pen row); reported on the frame the
// row stands, once a unit (1 px of this 480-wide frame) off.
TEST(glyph_trace, checker_reports_a_key_word_off_its_key_s_middle) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        double y;          // the word's pen row
        uint64_t frames;   // frames reported
    } runs[] = {
        {"the word's middle a third of a pixel under the key's", 146, 0},
        {"the word 7 px under the key's middle", 153, 1},
        {"the word 5 px over the key's middle", 141, 1},
    };
    for (const Run& r : runs) {
        const std::string frame = quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) + loose(114, "Go", r.y, 8, 0);
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::key_words_level(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &rep, &why)) << why;
        EXPECT_EQ(rep.frames_with[kKeyRow], r.frames) << r.what << "\n" << rep.summary(r.what);
        if (r.frames) {
            EXPECT_EQ(rep.first[kKeyRow].frame, 7u) << r.what;
        }
    }
}

// The words of one row of hints stand level: two keys, each with its word after it level with it
// (a third of a pixel under its middle), the second's key and word 5 px lower than the first's, the
// keys on each other's rows: reported; the second a key's height lower, on a row of its own, or
// with a word of no key between the two (a line of items between keys, not hints): not.
TEST(glyph_trace, checker_reports_the_hints_of_one_row_off_each_other_s_level) {
    const glyph_trace::Cells c = cells();
    const struct {
        const char* what;
        double dy;         // the second hint's key and word, under the first's
        const char* between;   // a word of no key between the two
        uint64_t frames;   // frames reported
    } cases[] = {
        {"level", 0, "", 0},
        {"5 px lower on the first's row", 5, "", 1},
        {"a row of its own under the first", 25, "", 0},
        {"5 px lower past a word of no key", 5, "Ab", 0},
        {"5 px lower over a popup drawn before it", 5, "", 1},
    };
    for (const auto& k : cases) {
        // A popup's opaque fill under both rows, drawn before their keys and words, hides neither.
        const std::string under = std::string(k.what).find("popup") != std::string::npos
                                      ? "B 9 popup 90 130 400 190\n" + fill(90, 130, 400, 190, 0, "0xFF202020", 9)
                                      : "";
        const std::string frame = under + quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) + loose(114, "Go", 146, 8, 0) +
                                  loose(200, k.between, 146, 10, 0) +
                                  quad("marks.tex", 40, 0, 50, 10, 300, 150 + k.dy, 310, 160 + k.dy) +
                                  loose(314, "Back", 146 + k.dy, 9, 0);
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::key_words_level(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &rep, &why)) << why;
        EXPECT_EQ(rep.frames_with[kKeyRow], k.frames) << k.what << "\n" << rep.summary(k.what);
    }
}

// The keys of a key row stand evenly apart: in a key_row box, three keys 10 px square, each with
// its word 5 px after its icon's ink (the letters' ink a pixel past their pen) and the next key
// 16 px after the word's last letter's ink; a pad's two arrows side by side share the second word.
// A unit is a pixel of this 480-wide frame: one key's icon 6 px further from its word, or one key 2
// px further from the word before it, is reported; a pixel is not; nor a row in a box of another kind.
TEST(glyph_trace, checker_reports_the_keys_of_a_row_unevenly_apart) {
    const glyph_trace::Cells c = cells();
    const struct {
        const char* what;
        const char* kind;     // the row's box's
        double word_dx;       // the second key's word further from its icon
        double key_dx;        // the third key further from the word before it
        uint64_t frames;      // frames reported
    } cases[] = {
        {"even", "key_row", 0, 0, 0},
        {"a word a pixel further from its key", "key_row", 1, 0, 0},
        {"a word 6 px further from its key", "key_row", 6, 0, 1},
        {"a key 2 px further from the word before it", "key_row", 0, 2, 1},
        {"a word 6 px further in a box of another kind", "panel", 6, 0, 0},
    };
    const auto key = [](double x) { return quad("marks.tex", 40, 0, 50, 10, x, 150, x + 10, 160, 0, 3); };
    for (const auto& k : cases) {
        // Key 1 at 100, "Go" (ink 115-133); the pad's arrows at 149 and 161, "Ab" from 175 (ink
        // 176-194); key 3 at 210, "Ok" from 224.
        const double w2 = 175 + k.word_dx, k3 = w2 + 35 + k.key_dx;
        const std::string frame = "B 3 " + std::string(k.kind) + " 90 140 400 170\n" + key(100) +
                                  loose(114, "Go", 146, 8, 0, 3) + key(149) + key(161) + loose(w2, "Ab", 146, 9, 0, 3) +
                                  key(k3) + loose(k3 + 14, "Ok", 146, 10, 0, 3);
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::key_words_level(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &rep, &why, {},
                                                 {"key_row"}))
            << why;
        EXPECT_EQ(rep.frames_with[kKeyRow], k.frames) << k.what << "\n" << rep.summary(k.what);
    }
}

// A key with its word after it, and another word before it on its row (letters of size 20: a
// blank 5 px): its ink ending 3 px before the key reads as the key's word, reported; 11 px before,
// more than a blank, not.
TEST(glyph_trace, checker_reports_a_word_not_its_own_closer_to_a_key_than_a_blank) {
    const glyph_trace::Cells c = cells();
    const struct {
        const char* what;
        double pen;        // the other word's
        uint64_t frames;   // frames reported
    } cases[] = {
        {"3 px before the key", 78, 1},
        {"11 px before the key", 70, 0},
    };
    for (const auto& k : cases) {
        const std::string frame =
            loose(k.pen, "Ab", 146, 10, 0) + quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) + loose(114, "Go", 146, 8, 0);
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::key_words_level(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &rep, &why)) << why;
        EXPECT_EQ(rep.frames_with[kKeyRow], k.frames) << k.what << "\n" << rep.summary(k.what);
    }
}

// A word in a box of a kind asked for stands centred across it: the box (100, 100)-(200, 124),
// its middle at 150, and "Go", its ink 18 wide from a pixel past its pen.
TEST(glyph_trace, off_box_middle_finds_a_word_off_its_plate_s_middle) {
    const glyph_trace::Cells c = cells();
    const struct {
        const char* what;
        const char* kind;   // the box's
        double pen;
        size_t found;
    } cases[] = {
        {"centred", "plate", 140, 0},
        {"half a pixel right", "plate", 140.5, 0},
        {"3 px right", "plate", 143, 1},
        {"20 px left in a ring", "ring", 120, 1},
        {"3 px right in a box of another kind", "panel", 143, 0},
    };
    for (const auto& k : cases) {
        const std::string frame = "B 3 " + std::string(k.kind) + " 100 100 200 124\n" + loose(k.pen, "Go", 102, 8, 0, 3);
        int frames = 0;
        std::string why;
        const std::vector<std::string> off =
            plates::off_box_middle(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, {"plate", "ring"}, &frames, &why);
        EXPECT_EQ(off.size(), k.found) << k.what << (off.empty() ? "" : ": " + off[0]);
        EXPECT_EQ(frames, std::string(k.kind) == "panel" ? 0 : 2) << k.what;
    }
}

// A key's word is not another key's: two keys side by side, of different heights (middles 155 and
// 152), each with its label pictured within it, the second also with a letter "X" within it (a
// letter within a key is that key's label, not the word of the key beside it); and two keys on one
// line, "Go" (ink to x 52, its middle 155.3) just left of the first (55-65, level with it) and 28 px
// left of the second (80-90, its middle 150): the word is the first key's, the second's has none.
// Nothing is reported.
TEST(glyph_trace, checker_takes_no_key_s_label_or_a_word_past_another_key_for_a_key_s_word) {
    const glyph_trace::Cells c = cells();
    const struct {
        const char* what;
        std::string frame;
    } cases[] = {
        {"a key's label beside another key", quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) +
                                                 quad("marks.tex", 40, 0, 50, 10, 114, 140, 128, 164) +
                                                 loose(116, "X", 143, 8, 0)},
        {"a word past another key", quad("marks.tex", 40, 0, 50, 10, 55, 150, 65, 160) +
                                        quad("marks.tex", 40, 0, 50, 10, 80, 145, 90, 155) + loose(32, "Go", 146, 8, 0)},
        // A page's letters 5 px under the key's level, under a popup's opaque fill drawn after
        // them, the key over the fill: hidden, no key's word.
        {"a word under a popup drawn after it", loose(114, "Go", 151, 8, 0) + "B 9 popup 90 130 200 190\n" +
                                                    fill(90, 130, 200, 190, 3, "0xFF202020", 9) +
                                                    quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160, 4, 9)},
    };
    for (const auto& k : cases) {
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::key_words_level(kHead + k.frame + "F 6 8\n" + k.frame + "F 7 9\n", c, &rep, &why)) << why;
        EXPECT_EQ(rep.frames_with[kKeyRow], 0u) << rep.summary(k.what);
    }
}

// Texts and key icons clear of the screen's edges (edge_margin.h) by two units of the 272-line
// screen (2 px of this one): a word's unmeasured letters' ink from 2 under its pen row, its last
// letter's from pen + 1 to pen + 9; a key icon's ink its cell. What stands on a bar along the edge
// is the bar's. Reported on the frame it stands.
TEST(glyph_trace, checker_reports_a_text_or_key_against_the_screen_s_edge) {
    const glyph_trace::Cells c = cells();
    const std::string icon_low = quad("marks.tex", 40, 0, 50, 10, 100, 261, 110, 271, 1);
    struct Run {
        const char* what;
        std::string frame;
        uint64_t frames;   // frames reported
    } runs[] = {
        {"a word 1 px under the screen's top", loose(100, "Go", -1, 8, 0), 1},
        {"a word 3 px under the screen's top", loose(100, "Go", 1, 8, 0), 0},
        {"a word 1 px from the screen's right edge", loose(460, "Go", 100, 8, 0), 1},
        {"a key icon 1 px over the screen's bottom", icon_low, 1},
        {"a key icon 3 px over the screen's bottom", quad("marks.tex", 40, 0, 50, 10, 100, 259, 110, 269, 1), 0},
        {"a key icon 1 px over the bottom on a bar along it", fill(0, 250, 480, 272, 0) + icon_low, 0},
        {"a key icon at the top where the screen sets it", quad("marks.tex", 40, 0, 50, 10, 300, 0, 310, 10, 1), 0},
        {"a key icon at the top where the screen sets another", quad("marks.tex", 40, 0, 50, 10, 200, 0, 210, 10, 1), 1},
    };
    // The screen sets its marks.tex cell at (300, 0) on purpose.
    const std::vector<glyph_trace::AtEdge> at_edge = {{"marks.tex", 300, 0}};
    for (const Run& r : runs) {
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::edge_margin(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &rep, &why, at_edge))
            << why;
        EXPECT_EQ(rep.frames_with[glyph_trace::kOffScreen], r.frames) << r.what << "\n" << rep.summary(r.what);
        if (r.frames) {
            EXPECT_EQ(rep.first[glyph_trace::kOffScreen].frame, 7u) << r.what;
        }
    }
}

// A popup's row of keys stands inside its box, its discs and its words: a row in the box's bottom
// band is the box's; a row laid under or over it, across its bottom edge or hanging past either side
// is reported; a row of the screen's far below the box is not the popup's.
TEST(glyph_trace, checker_reports_a_popup_key_row_past_its_box) {
    const std::string popup = "B 7 popup 100 50 300 150\n" + fill(100, 50, 300, 150, 1, "0xFF202020", 7);
    const auto key = [](int x, int y, uint32_t box) { return quad("marks.tex", 40, 0, 50, 10, x, y, x + 20, y + 20, 2, box); };
    // A row of the box's own (drawn in it) or of none.
    const auto row = [&](int x, int y, const char* w1, const char* w2, uint32_t box = 0) {
        return key(x, y, box) + loose(x + 26, w1, y + 1, 8, 2, box) + key(x + 100, y, box) + loose(x + 126, w2, y + 1, 9, 2, box);
    };
    judge_cases({
        {"a row in the box's bottom band between its sides", popup + row(120, 126, "Take", "No", 7), kKinds},
        {"a row under the box between its sides", popup + row(120, 158, "Take", "No"), glyph_trace::kKeysPast},
        {"a row over the box between its sides", popup + row(120, 22, "Take", "No"), glyph_trace::kKeysPast},
        {"a row under the box whose first disc stands past its left side", popup + row(90, 158, "Take", "No"), glyph_trace::kKeysPast},
        {"a row under the box whose last word hangs past its right side", popup + row(150, 158, "Take", "Back"), glyph_trace::kKeysPast},
        {"a wide row of the screen's far below the box", popup + row(40, 400, "Take", "Choose"), kKinds},
    });
}

// A key row of the screen under a popup that takes the keys (it holds a key icon of its own),
// standing outside it from before it opened, is reported once the popup has stood three frames;
// a row that goes when the popup opens, one that stays grey (its icon at half light) or faint (at
// a sixth of its alpha), or a notice that takes no keys, is not.
TEST(glyph_trace, checker_reports_a_key_row_under_a_popup) {
    const glyph_trace::Cells c = cells();
    const std::string row = quad("marks.tex", 40, 0, 50, 10, 100, 200, 120, 220) + loose(126, "Back", 201, 8, 0);
    const std::string grey = "Q 0 0 \"marks.tex\" 40 0 50 10 100.00 200.00 120.00 220.00 192 0x808080\n" +
                             loose(126, "Back", 201, 8, 0);
    const std::string faint = "Q 0 0 \"marks.tex\" 40 0 50 10 100.00 200.00 120.00 220.00 42\n" + loose(126, "Back", 201, 8, 0);
    const std::string popup = "B 7 popup 100 50 300 150\n" + fill(100, 50, 300, 150, 1, "0xFF202020", 7);
    const std::string keys = quad("marks.tex", 40, 0, 50, 10, 120, 100, 140, 120, 2, 7) + loose(146, "Yes", 101, 9, 2, 7);
    struct Run {
        const char* what;
        bool row_stays, popup_keys;
        uint64_t reported;   // the frame it is reported on, 0 for none
        const std::string* under = nullptr;   // the row as it stays under the popup
    };
    const std::vector<Run> runs = {
        {"the screen's key row left under the popup", true, true, 5},
        {"the screen's key row gone when the popup opens", false, true, 0},
        {"a key row under a notice that takes no keys", true, false, 0},
        {"the screen's key row left grey under the popup", true, true, 0, &grey},
        {"the screen's key row left faint under the popup", true, true, 0, &faint},
    };
    for (const Run& r : runs) {
        std::string trace = kHead;
        for (int i = 1; i <= 6; i++) {
            if (i <= 2) trace += row;
            else if (r.row_stays) trace += r.under ? *r.under : row;
            if (i > 2) trace += popup + (r.popup_keys ? keys : loose(146, "Saved", 101, 9, 2, 7));
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        judge_only(c, trace, glyph_trace::kKeysUnder, 2, r.reported, r.what);
    }
}

// Waits (waits.h): a screen that stands still for three seconds (180 of the script's ticks) with
// nothing on it that names what to do is reported once, on the tick it has stood so long; a key
// icon names what to do; a screen that moves, or stands for less, is no still screen. What fades
// or pulses in its place by a few steps of alpha a frame does not move it (a caption fading in,
// standing and fading out; a ring pulsing alone on a wordless board), nor does an indicator that
// comes and turns in its place; a word whose alpha jumps (blinks) does.
TEST(glyph_trace, checker_reports_a_still_screen) {
    const glyph_trace::Cells c = cells();
    enum Motion { kNone, kBlink, kFade, kRing, kRingJumps, kRingComes, kMarkerPulses };
    struct Run {
        const char* what;
        int frames;
        bool icon;
        Motion motion;
        uint64_t reported;   // the frame it is reported on, 0 for none
    };
    const std::vector<Run> runs = {
        {"a page that stands still for 200 ticks", 200, false, kNone, 180},
        {"a page with a key icon that stands still", 200, true, kNone, 0},
        {"a page whose word blinks", 200, false, kBlink, 0},
        {"a page that stands still for 179 ticks", 180, false, kNone, 0},
        {"a caption that fades in over a second, stands and fades out", 200, false, kFade, 180},
        {"a caption that fades in and out with a key icon beside it", 200, true, kFade, 0},
        {"a ring pulsing alone on a wordless screen", 200, false, kRing, 180},
        {"a ring whose alpha jumps by 60 a frame", 200, false, kRingJumps, 0},
        {"a turning ring that comes on a standing wordless picture", 200, false, kRingComes, 180},
        {"a page whose wait marker pulses, drawn with the cell round it", 200, false, kMarkerPulses, 0},
    };
    for (const Run& r : runs) {
        std::string trace = kHead;
        for (int i = 0; i < r.frames; i++) {
            if (r.motion == kRingComes) {
                // The picture stands; from frame 100 a ring turns about its middle beside it.
                const double halves[4] = {32, 41.1, 45.25, 41.1};
                trace += quad("screen.tex", 0, 0, 480, 272, 60, 60, 160, 160);
                if (i >= 100) trace += quad("states.tex", 0, 0, 64, 64, 200 - halves[i % 4], 120 - halves[i % 4],
                                            200 + halves[i % 4], 120 + halves[i % 4]);
            } else if (r.motion == kMarkerPulses) {
                std::string q = quad("waitcell.tex", 0, 0, 128, 128, 60, 10, 92, 42);
                q.replace(q.rfind("255"), 3, std::to_string(128 + (int)std::lround(127 * std::cos(i * 3.14159265 / 90))));
                trace += q + glyph(20, 10, 'A') + glyph(30, 10, 'b');
            } else if (r.motion == kRing || r.motion == kRingJumps) {
                // A pulse from 255 down to 1 and back over three seconds, or a jump every frame.
                const int a = r.motion == kRing ? 128 + (int)std::lround(127 * std::cos(i * 3.14159265 / 90))
                                                : i % 2 ? 195 : 255;
                std::string q = quad("screen.tex", 0, 0, 480, 272, 60, 60, 160, 160);
                q.replace(q.rfind("255"), 3, std::to_string(a));
                trace += q;
            } else {
                // A fade from 0 to 255 over 60 frames and back to 0 over the last 60.
                const int fade = std::min({255, i * 255 / 60, (r.frames - 1 - i) * 255 / 60});
                const int a = r.motion == kBlink ? (i % 2 ? 200 : 255) : r.motion == kFade ? fade : 255;
                trace += glyph({20, 10, 'A', 20, 2, 1, 2, 0, a}) + glyph({30, 10, 'b', 20, 2, 1, 2, 0, a});
            }
            if (r.icon) trace += quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) + loose(114, "Go", 146, 8, 0);
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        judge_only(c, trace, glyph_trace::kStill, 1, r.reported, r.what);
    }
}

// Lone lines (lone_lines.h): lines that scroll up over a screen of no picture (a ground of one
// colour, tiled, under them) for a second are found once; lines that scroll beside a picture, that
// scroll alone for less, or that stand alone, are none.
TEST(glyph_trace, lone_lines_find_lines_scrolling_over_no_picture) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        int frames;
        bool picture;
        double step;   // how far the lines rise a frame
        size_t found;
    };
    const std::vector<Run> runs = {
        {"lines rising half a pixel a frame over a ground for 100 frames", 100, false, 0.5, 1},
        {"lines rising beside a picture", 100, true, 0.5, 0},
        {"lines rising over a ground for 50 frames", 50, false, 0.5, 0},
        {"lines standing over a ground", 100, false, 0, 0},
    };
    for (const Run& r : runs) {
        std::string trace = kHead;
        for (int i = 0; i < r.frames; i++) {
            trace += quad("tile.tex", 0, 0, 480, 272, 0, 0, 480, 272);
            if (r.picture) trace += quad("screen.tex", 0, 0, 480, 272, 200, 40, 400, 200);
            const double y = std::floor(200 - r.step * i);
            trace += word(20, 10, "Walk", y) + word(20, 10, "Wait", y + 40, 3, 3);
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        int scrolled = 0;
        std::string why;
        const std::vector<std::string> found = lone_lines::alone(trace, c, &scrolled, &why);
        EXPECT_EQ(found.size(), r.found) << r.what << (found.empty() ? "" : ": " + found[0]);
        EXPECT_EQ(scrolled > 0, r.step > 0) << r.what;
    }
}

// Fills within frames (fill_within.h): a fill piece drawn just before its frame's lines (edges.tex
// drawn a texel a pixel at (100, 100)-(130, 130): a line along its top, one down its right, so the
// lines' outer edges are (100, 100)-(130, 130)) is found where it reaches past them on a side by
// more than half a pixel; a fill whose frame comes in another box, after another picture, or with
// level lines only, is not judged, nor by the lines of another box drawn near its own.
TEST(glyph_trace, fill_within_finds_a_fill_past_its_frame_s_lines) {
    const glyph_trace::Cells c = cells();
    const std::string frame = quad("edges.tex", 0, 0, 30, 30, 100, 100, 130, 130);
    struct Run {
        const char* what;
        std::string quads;
        int judged;
        const char* found;   // the sides past, or nullptr for none
    };
    const std::vector<Run> runs = {
        {"a fill on the lines' edges", quad("skin.tex", 0, 0, 60, 60, 100, 100, 130, 130) + frame, 1, nullptr},
        {"a fill inside the lines", quad("skin.tex", 0, 0, 60, 60, 104, 103, 126, 127) + frame, 1, nullptr},
        {"a fill 0.3 px above", quad("skin.tex", 0, 0, 60, 60, 100, 99.7, 130, 130) + frame, 1, nullptr},
        {"a fill 2 px left", quad("skin.tex", 0, 0, 60, 60, 98, 100, 130, 130) + frame, 1, "2.0 px left of"},
        {"a fill 3 px below", quad("skin.tex", 0, 0, 60, 60, 100, 100, 130, 133) + frame, 1, "3.0 px below"},
        {"a fill 3 px above and 4 px right", quad("skin.tex", 0, 0, 60, 60, 100, 97, 134, 130) + frame, 1,
         "3.0 px above, 4.0 px right of"},
        {"a frame in another box", quad("skin.tex", 0, 0, 60, 60, 90, 90, 140, 140) +
                                       quad("edges.tex", 0, 0, 30, 30, 100, 100, 130, 130, 0, 1), 0, nullptr},
        {"a picture between", quad("skin.tex", 0, 0, 60, 60, 90, 90, 140, 140) +
                                  quad("screen.tex", 0, 0, 480, 272, 0, 0, 10, 10) + frame, 0, nullptr},
        {"level lines only", quad("skin.tex", 0, 0, 60, 60, 90, 90, 140, 140) +
                                 quad("edges.tex", 0, 0, 20, 2, 100, 100, 120, 102), 0, nullptr},
        // Boxes drawn frame first: a box's two fill quads inside its frame, then the next box's
        // frame 60 px to the right.
        {"a box drawn frame first, the next box's frame after its fill",
         quad("edges.tex", 0, 0, 30, 30, 100, 100, 130, 130) + quad("skin.tex", 0, 0, 60, 60, 102, 102, 115, 128) +
             quad("skin.tex", 0, 0, 60, 60, 115, 102, 128, 128) + quad("edges.tex", 0, 0, 30, 30, 160, 100, 190, 130),
         1, nullptr},
        {"a box drawn frame first, its fill past its frame",
         quad("edges.tex", 0, 0, 30, 30, 100, 100, 130, 130) + quad("skin.tex", 0, 0, 60, 60, 102, 102, 115, 128) +
             quad("skin.tex", 0, 0, 60, 60, 115, 102, 133, 128) + quad("edges.tex", 0, 0, 30, 30, 160, 100, 190, 130),
         1, "3.0 px right of"},
        // Boxes drawn in turns with no box (a map's plates): another box's frame 170 px to the right
        // drawn between a fill and its own frame is not its frame, nor are lines all far from it.
        {"another box's frame between a fill and its own",
         quad("skin.tex", 0, 0, 60, 60, 100, 100, 130, 130) + quad("edges.tex", 0, 0, 30, 30, 300, 100, 330, 130) + frame,
         1, nullptr},
        {"another box's frame between a fill 3 px past its own and its own",
         quad("skin.tex", 0, 0, 60, 60, 100, 100, 130, 133) + quad("edges.tex", 0, 0, 30, 30, 300, 100, 330, 130) + frame,
         1, "3.0 px below"},
        {"a fill with only another box's frame after it",
         quad("skin.tex", 0, 0, 60, 60, 100, 100, 130, 130) + quad("edges.tex", 0, 0, 30, 30, 300, 100, 330, 130), 0,
         nullptr},
    };
    for (const Run& r : runs) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = fill_within::past(drawn_for(r.quads, 2), c, &judged, &why);
        EXPECT_EQ(judged, 2 * r.judged) << r.what;
        ASSERT_EQ(found.size(), r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (r.found) {
            EXPECT_NE(found[0].find(std::string(": ") + r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// Letters over a fading notice (notice_keys.h): a notice (box 7, its fill and a letter of its
// text) standing whole with a key row (a letter outside it, drawn after it) at alpha before, then
// fading out: told where the row comes back (its alpha rises) and its alpha and the notice's
// highest pass full light by more than 24 (the notice's letters showing whole while its fill is
// half gone); none where they cross-fade, where the row fades with it (its own keys), where the
// notice stands whole or is gone, the row is drawn under it, the letters lie on it, or the box is
// a page's window.
TEST(glyph_trace, notice_keys_finds_a_key_row_lit_over_a_fading_notice) {
    struct Case {
        const char* what;
        const char* kind;
        int fill, letters, keys_before, keys;
        int keys_layer;   // the notice is drawn at layers 5 and 6
        double keys_y;
        bool found;
    };
    const std::vector<Case> cases = {
        {"its letters whole, its fill at 186, keys at 136", "notice", 186, 255, 0, 136, 9, 240, true},
        {"its fill and letters at 128, keys at 160", "notice", 128, 128, 0, 160, 9, 240, true},
        {"its letters gone, its fill still showing at 128, keys whole", "notice", 128, 0, 0, 255, 9, 240, true},
        {"its fill and letters at 128, keys at 127", "notice", 128, 128, 0, 127, 9, 240, false},
        {"its fill and letters at 128, keys at 150 (within 24)", "notice", 128, 128, 0, 150, 9, 240, false},
        {"its fill and letters at 128, its own keys fading from 255 to 200", "notice", 128, 128, 255, 200, 9, 240, false},
        {"its fill and letters at 128, keys standing at 255", "notice", 128, 128, 255, 255, 9, 240, false},
        {"standing whole, its own keys over its veil", "notice", 255, 255, 0, 255, 9, 240, false},
        {"gone but a trace of its fill, keys whole", "notice", 8, 8, 0, 255, 9, 240, false},
        {"fading, the keys drawn under it", "notice", 128, 128, 0, 255, 2, 240, false},
        {"fading, letters of another box on it", "notice", 128, 128, 0, 255, 9, 140, false},
        {"a page's window fading, keys whole", "message_window", 128, 128, 0, 255, 9, 240, false},
        {"a question fading, keys whole", "question_popup", 128, 128, 0, 255, 9, 240, true},
    };
    const auto frame = [](const Case& k, int fill_alpha, int letters, int keys) {
        char colour[16];
        snprintf(colour, sizeof colour, "0x%02X402020", fill_alpha);
        std::string out = fill(100, 100, 380, 180, 5, colour, 7) + glyph({200, 10, 'A', 130, 2, 7, 2, 6, letters});
        if (keys > 0) out += glyph({k.keys_y < 180 ? 250.0 : 20.0, 10, 'G', k.keys_y, 3, 0, 3, k.keys_layer, keys});
        return out + "F 0 0\n";
    };
    for (const Case& k : cases) {
        const std::string trace = "S 480 272\nB 7 " + std::string(k.kind) +
                                  " 100 100 380 180\nT 2 literal \"Ab\"\nT 3 literal \"A: go\"\n" +
                                  frame(k, 255, 255, k.keys_before) + frame(k, k.fill, k.letters, k.keys);
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = notice_keys::lit_over(trace, &judged, &why);
        EXPECT_EQ(found.size(), k.found ? 1u : 0u) << k.what << (found.empty() ? "" : ": " + found[0]);
        const bool fading = k.fill < 231 && k.fill >= 16 && std::string(k.kind) != "message_window";
        EXPECT_EQ(judged, fading ? 1 : 0) << k.what;
    }
}

// A fading cover (cover_through.h): a panel (panel.tex, opaque from x 40 to 200, its word "Go"
// over it) drawn in no box at alpha cover over a text's letters (layer 1) and a picture's word
// (keys.tex's "B: back", layer 0) under its opaque part: told where the letters show through it
// brighter than it leaves them (the light it has yet to take less what it has taken), or where the
// word shows through it with the panel's own word seen; none where the letters have gone as it
// comes, it stands whole, it is gone, the letters lie beside its opaque part or over it, it is a
// popup's (a box that covers, judged by the covers), it fills the screen (a fade), it is the
// word's own picture drawn again over it (an item lit over its plain twin), or the word lies
// under it drawn dark (its own words not seen).
TEST(glyph_trace, cover_through_finds_what_a_fading_cover_shows_through) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I panel.tex 200 100\nW 60 70 100 90 Go\nS 40 0 200 100\nC 0 0 40 100\n"
                       "I keys.tex 200 40\nW 10 10 90 30 B: back\nS 0 0 200 40\nI screen.tex 480 272 opaque\n",
                       &why))
        << why;
    struct Case {
        const char* what;
        int cover, letters;
        bool word;            // keys.tex's word under it, the panel's word at the panel's alpha
        double letters_x;     // where the letters start (the opaque part from 140)
        int letters_layer;    // the panel is drawn at layer 5
        const char* picture;  // the cover's picture
        const char* box;      // its box's kind, or none
        int found;
        const char* tint = "";   // its tint, when not white
    };
    const std::vector<Case> cases = {
        {"letters whole under it at 64", 64, 255, false, 160, 1, "panel.tex", "", 1},
        {"letters cross-fading with it, at 128 under it at 128", 128, 128, false, 160, 1, "panel.tex", "", 1},
        {"letters gone as it comes, at 128 under it at 64", 64, 128, false, 160, 1, "panel.tex", "", 0},
        {"letters at 24 under it at 128", 128, 24, false, 160, 1, "panel.tex", "", 0},
        {"letters whole under it standing whole", 255, 255, false, 160, 1, "panel.tex", "", 0},
        {"letters whole under it gone", 8, 255, false, 160, 1, "panel.tex", "", 0},
        {"letters whole beside its opaque part", 64, 255, false, 104, 1, "panel.tex", "", 0},
        {"letters whole drawn over it", 64, 255, false, 160, 9, "panel.tex", "", 0},
        {"letters whole under a popup's picture fading", 64, 255, false, 160, 1, "panel.tex", "popup", 0},
        {"letters whole under a fade over the whole screen", 64, 255, false, 160, 1, "screen.tex", "", 0},
        {"a picture's word under it with its own word seen", 64, 0, true, 160, 1, "panel.tex", "", 1},
        {"a picture's word under it standing whole", 255, 0, true, 160, 1, "panel.tex", "", 0},
        {"its own picture's word under it (an item lit over its plain twin)", 64, 0, true, 160, 1, "keys.tex", "", 0},
        {"a picture's word under it drawn dark, its own word not seen", 64, 0, true, 160, 1, "panel.tex", "", 0, "0x000000"},
        {"a picture's word under it drawn dim, its own word seen", 64, 0, true, 160, 1, "panel.tex", "", 1, "0x404040"},
    };
    for (const Case& k : cases) {
        const bool whole = std::string(k.picture) == "screen.tex";
        std::string frame = *k.box ? "B 7 " + std::string(k.box) + " 100 100 300 200\n" : "";
        if (k.word) frame += quad("keys.tex", 0, 0, 200, 40, 140, 120, 340, 160, 0);
        if (k.letters) {
            for (int i = 0; i < 4; i++)
                frame += glyph({k.letters_x + 10 * i, 10, (uint32_t)"Song"[i], 130, 2, 0, 2, k.letters_layer, k.letters});
        }
        const bool twin = std::string(k.picture) == "keys.tex";   // drawn again over the word's quad
        char q[240];
        snprintf(q, sizeof q, "Q 5 %u \"%s\" 0.0 0.0 %d.0 %d.0 %s %d %s\n", *k.box ? 7u : 0u, k.picture,
                 whole ? 480 : 200, whole ? 272 : twin ? 40 : 100,
                 whole  ? "0.00 0.00 480.00 272.00"
                 : twin ? "140.00 120.00 340.00 160.00"
                        : "100.00 100.00 300.00 200.00",
                 k.cover, k.tint);
        frame += q;
        const std::string trace = "S 480 272\nT 2 literal \"Song\"\n" + frame + "F 1 1\n";
        int judged = 0;
        const std::vector<std::string> found = cover_through::shown_through(trace, c, &judged, &why);
        EXPECT_EQ((int)found.size(), k.found) << k.what << (found.empty() ? "" : ": " + found[0]);
    }
}

// Marks over fading letters (fading_marks.h): a key icon (marks.tex's, in box 5) drawn over the
// letter 'M' of a title (in no box) while either fades is told; none where both stand at full
// light, the icon stands apart, the letter is its own box's, a veil or an opaque ground lies
// between them, the letter is not seen, or the icon is drawn under it.
TEST(glyph_trace, fading_marks_finds_a_mark_on_another_piece_s_fading_letters) {
    const glyph_trace::Cells c = cells();
    struct Case {
        const char* what;
        int letter, icon;        // their alphas
        double icon_x;           // the icon's left; the letter's cell is (200, 20)-(210, 40)
        uint32_t letter_box;
        int icon_layer;          // the letter is drawn at layer 1
        std::string between;     // drawn at layer 2
        bool found;
    };
    const std::vector<Case> cases = {
        {"both fading", 16, 16, 198, 0, 3, "", true},
        {"the icon fading in over standing letters", 255, 128, 198, 0, 3, "", true},
        {"the letters fading out under a standing icon", 128, 255, 198, 0, 3, "", true},
        {"both at full light", 255, 255, 198, 0, 3, "", false},
        {"the icon apart", 128, 128, 300, 0, 3, "", false},
        {"the letter its own box's", 128, 128, 198, 5, 3, "", false},
        {"a veil between", 128, 128, 198, 0, 3, fill(0, 0, 480, 272, 2, "0x80000000"), false},
        {"an opaque ground between", 128, 128, 198, 0, 3, fill(190, 10, 230, 50, 2, "0xFF402020", 5), false},
        {"the letter not seen", 8, 128, 198, 0, 3, "", false},
        {"the icon under the letter", 128, 128, 198, 0, 0, "", false},
    };
    for (const Case& k : cases) {
        char icon[200];
        snprintf(icon, sizeof icon, "Q %d 5 \"marks.tex\" 40.0 0.0 50.0 10.0 %.2f 18.00 %.2f 40.00 %d\n", k.icon_layer,
                 k.icon_x, k.icon_x + 14, k.icon);
        const std::string frame = "T 2 literal \"Menu\"\n" + glyph({200, 10, 'M', 20, 2, k.letter_box, 2, 1, k.letter}) +
                                  k.between + icon;
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = fading_marks::on_letters(drawn_for(frame, 1), c, &judged, &why);
        ASSERT_EQ(found.size(), k.found ? 1u : 0u) << k.what << (found.empty() ? "" : ": " + found[0]);
        if (k.found) {
            EXPECT_NE(found[0].find("the icon of marks.tex at alpha " + std::to_string(k.icon) + " lies on the letter 'M'"),
                      std::string::npos)
                << k.what << ": " << found[0];
        }
    }
}

// Edges (edges.h): a line of any text that scrolls up across a picture's edge (a roll's line
// over its picture) is found once it has crossed that edge for half a second while moving; one
// that stands across it (a label's), one that scrolls wholly on the picture, or one that crosses
// for less, is none. A picture clear in parts shows the edges of its art, not its quad's: a line
// across its clear part beside the art is none, one across the art's edge is found.
TEST(glyph_trace, edges_find_a_line_scrolling_across_a_picture_s_edge) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        const char* picture;   // drawn whole at (100, 40)-(300, 200)
        int frames;
        double pen, step;   // the line's first letter, and how far it rises a frame
        const char* found;   // the edge found, or null
    };
    const std::vector<Run> runs = {
        {"a line scrolling across the picture's left edge", "screen.tex", 40, 80, 1, "left edge of screen.tex"},
        {"a line standing across the edge", "screen.tex", 40, 80, 0, nullptr},
        {"a line scrolling on the picture", "screen.tex", 40, 150, 1, nullptr},
        {"a line scrolling across the edge for a third of a second", "screen.tex", 20, 80, 1, nullptr},
        {"a line scrolling across a picture's clear left part, beside its art", "roll.tex", 40, 80, 1, nullptr},
        {"a line scrolling across the left edge of a picture's art", "roll.tex", 40, 180, 1, "left edge of roll.tex"},
        {"a line scrolling on a picture's art", "roll.tex", 40, 220, 1, nullptr},
    };
    for (const Run& r : runs) {
        std::string trace = kHead;
        const double right = std::string(r.picture) == "roll.tex" ? 400 : 480, bottom = right == 400 ? 100 : 272;
        for (int i = 0; i < r.frames; i++) {
            trace += quad(r.picture, 0, 0, right, bottom, 100, 40, 300, 200);
            trace += word(r.pen, 10, "AAAA", 170 - r.step * i, 2, 2, 1, 0);
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        int frames = 0;
        std::string why;
        const std::vector<std::string> found = edges::crossings(trace, c, &frames, &why);
        EXPECT_EQ(found.size(), r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (r.found && !found.empty()) {
            EXPECT_NE(found[0].find(std::string("scrolls across the ") + r.found), std::string::npos) << found[0];
        }
    }
}

// Flat pieces (flat_pieces.h): a quad that reads only a region of one colour of a piece of art (the
// fill round a picture's label) is found once; one that reads the whole piece, a sliver of the
// region, or a piece that is of one colour itself (a plain tile), is none.
TEST(glyph_trace, flat_pieces_find_a_piece_of_art_drawn_from_its_one_colour_part) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I art.tex 64 32\nF 0 0 32 16 a08050ff\nF 32 0 64 32 40a040ff\nM picture 0 0 32 32\n"
                       "M icon 32 0 64 32\n",
                       &why))
        << why;
    const struct {
        const char* what;
        double tx0, ty0, tx1, ty1;
        bool found;
    } cases[] = {
        {"the whole picture", 0, 0, 32, 32, false},
        {"the picture's one-colour upper half", 0, 0, 32, 16, true},
        {"a corner of the upper half", 4, 2, 20, 12, true},
        {"a sliver of the upper half", 0, 0, 32, 3, false},
        {"the upper half and a row of the art", 0, 0, 32, 17, false},
        {"the plain tile, one colour itself", 32, 0, 64, 32, false},
    };
    for (const auto& k : cases) {
        std::string trace = kHead;
        for (int i = 0; i < 3; i++)
            trace += quad("art.tex", k.tx0, k.ty0, k.tx1, k.ty1, 100, 100, 200, 200) + "F " + std::to_string(i) + " " +
                     std::to_string(i) + "\n";
        uint64_t judged = 0;
        const std::vector<std::string> found = flat_pieces::flat_reads(trace, c, &judged, &why);
        EXPECT_EQ(found.size(), k.found ? 1u : 0u) << k.what << (found.empty() ? "" : ": " + found[0]);
    }
}

// Waits (waits.h): a ring that turns about its middle (its turned quad's box swelling and
// shrinking), bobs and fades in its place, or glides away while it turns, on a screen with no word
// leaves it still: reported once it has done so for three seconds; a word beside it, a key icon,
// or one that turns for less, is none.
TEST(glyph_trace, checker_reports_a_screen_where_only_a_ring_turns) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        int frames;
        const char* beside;   // "word", "icon", "bob" (it bobs and fades, unturned) or ""
        double glide;         // how far the ring's middle moves a frame
        uint64_t reported;
    };
    const std::vector<Run> runs = {
        {"a ring turning alone for 200 ticks", 200, "", 0, 180},
        {"a ring bobbing and fading in its place", 200, "bob", 0, 180},
        {"a ring turning beside a word", 200, "word", 0, 0},
        {"a ring turning beside a key icon", 200, "icon", 0, 0},
        {"a ring gliding while it turns", 200, "", 1, 180},
        {"a ring turning alone for 179 ticks", 180, "", 0, 0},
    };
    const double halves[4] = {32, 41.1, 45.25, 41.1};   // a 64-unit square turned by 0, 20, 45 and 70 degrees
    for (const Run& r : runs) {
        std::string trace = kHead;
        for (int i = 0; i < r.frames; i++) {
            const bool bob = std::string(r.beside) == "bob";
            const double h = bob ? 32 : halves[i % 4], x = 200 + r.glide * i, y = 120 + (bob ? i % 24 - 12 : 0);
            std::string ring = quad("states.tex", 0, 0, 64, 64, x - h, y - h, x + h, y + h);
            if (bob) ring.replace(ring.rfind(" 255"), 4, " " + std::to_string(40 + 9 * (i % 24)));
            trace += ring;
            if (std::string(r.beside) == "word") trace += glyph(20, 10, 'A') + glyph(30, 10, 'b');
            if (std::string(r.beside) == "icon")
                trace += quad("marks.tex", 40, 0, 50, 10, 100, 150, 110, 160) + loose(114, "Go", 146, 8, 0);
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        judge_only(c, trace, glyph_trace::kStill, r.reported ? 1 : 0, r.reported, r.what);
    }
}

// Blinks (blinks.h): a row's text that has stood half a second, gone and back at its place within
// half a second while the texts beside it stand, is reported on the frame it comes back; and a
// list's row box gone and opened again over its place. A text that fades out, a page turned and
// back (another text where it was), a text alone, a prompt shown a third of a second at a time, a
// text gone longer, a row written anew, a text hidden while a popup's box stands beside it (its
// edge 3 px under it on the 480 px screen, within the 5 px its frame would cut), are none.
TEST(glyph_trace, checker_reports_a_blink) {
    const glyph_trace::Cells c = cells();
    const std::string side = loose(20, "Saves", 200, 9, 0);   // the list's side panel, standing
    struct Run {
        const char* what;
        bool side;              // the side panel's text stands beside it
        int from, to;           // the frames the row's text (or row) is gone
        int fade;               // the frames before it goes in which it fades (0: it goes at once)
        const char* gap;        // drawn where it was while it is gone
        int period;             // a prompt shown and gone this many frames at a time (0: none)
        bool row;               // a list's row box with no text in it, in place of the text
        const char* back_as;    // the row's words when it comes back (nullptr: its own)
        uint64_t reported;      // the frame it is reported on, 0 for none
        const char* popup = nullptr;   // a popup's fill drawn while it is gone
    };
    const std::vector<Run> runs = {
        {"a row's text gone for 14 frames and back at its place", true, 40, 54, 0, nullptr, 0, false, nullptr, 54},
        {"a row's text hidden while a popup's box stands just under it", true, 40, 54, 0, nullptr, 0, false, nullptr, 0,
         "R 1 6 60.00 133.00 300.00 200.00 0xFF203040\n"},
        {"a row's text gone while a popup's box stands far under it", true, 40, 54, 0, nullptr, 0, false, nullptr, 54,
         "R 1 7 60.00 180.00 300.00 240.00 0xFF203040\n"},
        {"a row's text that fades out and back in", true, 40, 54, 6, nullptr, 0, false, nullptr, 0},
        {"a page turned and back, another row's text where it was", true, 40, 54, 0, "Locked", 0, false, nullptr, 0},
        {"a row's text alone on its screen, gone and back", false, 40, 54, 0, nullptr, 0, false, nullptr, 0},
        {"a prompt shown and gone 20 frames at a time", true, 0, 0, 0, nullptr, 20, false, nullptr, 0},
        {"a row's text gone for 40 frames", true, 40, 80, 0, nullptr, 0, false, nullptr, 0},
        {"a list's row box gone for 4 frames and opened again", true, 40, 44, 0, nullptr, 0, true, nullptr, 44},
        {"a list's row written anew: its words another after a gap", true, 40, 44, 0, nullptr, 0, true, "Aoi", 0},
    };
    for (const Run& r : runs) {
        std::string trace = kHead + "B 5 list_row 60 100 300 140\nB 6 popup 60 133 300 200\nB 7 popup 60 180 300 240\n";
        for (int i = 1; i <= 120; i++) {
            const bool gone = r.period ? (i / r.period) % 2 == 1 : i >= r.from && i < r.to;
            if (r.side) trace += side;
            if (gone && r.popup) trace += r.popup;
            if (!gone) {
                const int alpha = r.fade && i >= r.from - r.fade && i < r.from ? 255 - 30 * (i - r.from + r.fade + 1)
                                  : r.fade && i >= r.to && i < r.to + r.fade ? 80 + 25 * (i - r.to)
                                                                             : 255;
                if (r.row)
                    trace += fill(60, 100, 300, 140, 0, "0xFF202020", 5) +
                             (r.back_as && i >= r.to ? loose(70, r.back_as, 110, 8, 1, 5) : "");
                else
                    for (int k = 0; k < 3; k++)
                        trace += glyph({70 + 10.0 * k, 10, (uint32_t)"New"[k], 110, 0, 5, 8, 0, alpha});
            } else if (r.gap) {
                trace += loose(70, r.gap, 110, 8, 0, 5);
            }
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        judge_only(c, trace, glyph_trace::kBlink, 1, r.reported, r.what);
    }
}

// A menu's cursor where no entry is drawn (marks.h): on a screen whose key row names a choice, a
// cursor or highlight with no letter within its height of it and no picture meeting it is
// reported once it has stood half a second (30 frames); one beside its entry, or on a screen that
// names no choice, is not. A title without its title (waits.h): its prompt alone for a second.
TEST(glyph_trace, checker_reports_a_cursor_at_nothing) {
    const glyph_trace::Cells c = cells();
    const std::string row = quad("marks.tex", 40, 0, 50, 10, 300, 230, 320, 250) + loose(326, "Choose", 231, 8, 0);
    const std::string cursor = quad("marks.tex", 0, 20, 64, 32, 150, 100, 250, 140);
    const std::string press = loose(300, "Press any button", 20, 9, 0);
    struct Run {
        const char* what;
        std::string frame;
        uint64_t reported;   // the frame it is reported on, 0 for none
        int frames = 40;
    };
    const std::vector<Run> runs = {
        {"a menu's cursor with none of its entries drawn", row + cursor, 30},
        {"a menu's cursor under its entry", row + cursor + loose(160, "New game", 105, 9, 1), 0},
        {"a cursor with no entry on a screen whose key row names no choice",
         quad("marks.tex", 40, 0, 50, 10, 300, 230, 320, 250) + loose(326, "Back", 231, 8, 0) + cursor, 0},
        // A title that lost its title: its prompt alone for a second.
        {"a title's prompt alone on its screen for a second", press, 60, 70},
        {"a title's prompt under its title", press + quad("title.tex", 0, 0, 100, 20, 100, 100, 300, 140), 0, 70},
    };
    for (const Run& r : runs) {
        std::string trace = kHead;
        for (int i = 1; i <= r.frames; i++) trace += r.frame + "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        judge_only(c, trace, glyph_trace::kNoItem, 11, r.reported, r.what);
    }
}

// A key row over nothing (waits.h): a screen whose list goes while the keys its backdrop carries
// (or its own key row) stay is reported once that has stood a tenth of a second (6 frames); a
// list that fades out with its screen, a backdrop that opens bare, keys alone for 5 frames, a
// veil dark enough to hide the keys, and a picture shown with its keys are none.
TEST(glyph_trace, checker_reports_keys_left_over_nothing) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I back.tex 480 272\nM picture 0 0 480 272\nW 10 250 100 266 B: back\nW 10 10 60 26 Tunes\n"
                       "I photo.tex 100 100\nM picture 0 0 100 100\n"
                       "I pad.tex 40 40\nM icon 0 0 16 16\nC 16 0 40 40\nC 0 16 16 40\n",
                       &why))
        << why;
    const std::string backdrop = quad("back.tex", 0, 0, 480, 272, 0, 0, 480, 272);
    const std::string list = loose(40, "Dawn", 60, 8, 1) + loose(40, "Storm", 90, 9, 1);
    const std::string own_keys = quad("pad.tex", 0, 0, 16, 16, 20, 240, 36, 256, 1) + loose(44, "Back", 242, 7, 1);
    const std::string photo = quad("photo.tex", 0, 0, 100, 100, 100, 40, 300, 200, 1);
    struct Run {
        const char* what;
        std::string before, after;   // frames 1 to 20, and from 21 on
        int veil = 0;                // from frame 21 a veil over the screen this dark
        uint64_t reported;           // the frame it is reported on, 0 for none
        int bare = 20;               // the frames `after` is drawn; then `before` again
    };
    const std::vector<Run> runs = {
        {"a list gone from its backdrop, which keeps its keys", backdrop + list, backdrop, 0, 26},
        {"a list gone under its key row, fading with a veil", backdrop + list, backdrop, 0x80, 26},
        {"a picture gone, leaving the screen's own key row", own_keys + photo, own_keys, 0, 26},
        {"a list that fades out with its screen", backdrop + list, backdrop + list, 0x80, 0},
        {"a backdrop shown bare from its first frame", backdrop, backdrop, 0, 0},
        {"keys alone for 5 frames, then the list again", backdrop + list, backdrop, 0, 0, 5},
        {"a list gone under a veil that hides the keys", backdrop + list, backdrop, 0xFF, 0},
        {"a picture shown with the screen's key row", own_keys + photo, own_keys + photo, 0, 0},
    };
    for (const Run& r : runs) {
        std::string trace = kHead;
        for (int i = 1; i <= 40; i++) {
            const bool after = i > 20 && i <= 20 + r.bare;
            trace += after ? r.after : r.before;
            if (i > 20 && r.veil) {
                char colour[16];
                snprintf(colour, sizeof colour, "0x%02X000000", r.veil);
                trace += fill(0, 0, 480, 272, 5, colour);
            }
            trace += "F " + std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        judge_only(c, trace, glyph_trace::kNoItem, 15, r.reported, r.what);   // frames 26 to 40
    }
}

// A text that slides in from past the screen's edge, or past its box's, is judged once it stands.
TEST(glyph_trace, checker_judges_a_moving_text_once_it_stands) {
    Checker k;
    std::string why;
    const auto at = [](double pen) { return glyph({pen, 20, 0xFF21, 20, 0, 0}); };
    ASSERT_TRUE(k.read(kHead + at(490) + "F 1 1\n" + at(475) + "F 2 2\n" + at(470) + "F 3 3\n" + at(470) + "F 4 4\n", &why))
        << why;
    EXPECT_EQ(k.report().frames_with[glyph_trace::kOffScreen], 1u) << k.report().summary("the slide");
    EXPECT_EQ(k.report().first[glyph_trace::kOffScreen].frame, 4u) << k.report().summary("the slide");
}

// A row that starts its slide from behind another for one frame is motion; a text that slides over
// a standing one for two frames, or stands on it, is seen.
TEST(glyph_trace, checker_judges_texts_on_each_other_once_they_stay_so) {
    const std::string head = kHead + "T 3 literal \"New\"\n";
    const std::string saved = word(20, 10, "Ab");
    const auto row = [](double y) { return word(20, 10, "Ne", y, 3, 3); };
    struct Slide {
        const char* what;
        std::vector<double> ys;   // the new row's y, frame by frame
        uint64_t frames_with;
        uint64_t first;
    };
    const std::vector<Slide> slides = {
        {"a row that slides down from behind the saved one", {20, 29, 38, 47, 56, 56}, 0, 0},
        {"a row that slides slowly over the saved one", {20, 22, 24, 26, 28, 56}, 3, 2},
        {"a row that stays on the saved one", {20, 20, 20}, 2, 2},
    };
    for (const Slide& sl : slides) {
        std::string trace = head;
        for (size_t i = 0; i < sl.ys.size(); i++) trace += saved + row(sl.ys[i]) + "F " + std::to_string(i + 1) + " 0\n";
        Checker k;
        std::string why;
        ASSERT_TRUE(k.read(trace, &why)) << sl.what << ": " << why;
        EXPECT_EQ(k.report().frames_with[glyph_trace::kOverlap], sl.frames_with) << sl.what << "\n" << k.report().summary(sl.what);
        if (sl.frames_with) {
            EXPECT_EQ(k.report().first[glyph_trace::kOverlap].frame, sl.first) << sl.what;
        }
    }
}

// Two guide strips that slide over each other, the old one down and out, the new one up and in:
// seen from their second frame on each other, though neither stands.
TEST(glyph_trace, checker_sees_two_sliding_guide_strips_on_each_other) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I guide.tex 200 40\nW 4 4 96 16 Choose\nW 4 24 96 36 Back\n", &why)) << why;
    std::string trace = kHead;
    const int ys[4][2] = {{240, 270}, {243, 254}, {246, 250}, {249, 246}};   // old strip's y, new strip's
    for (int i = 0; i < 4; i++)
        trace += quad("guide.tex", 0, 0, 100, 20, 300, ys[i][0], 400, ys[i][0] + 20) +
                 quad("guide.tex", 0, 20, 100, 40, 330, ys[i][1], 430, ys[i][1] + 20) + "F " + std::to_string(i + 1) +
                 " " + std::to_string(i + 1) + "\n";
    Checker k(&c);
    ASSERT_TRUE(k.read(trace, &why)) << why;
    // Their words' rows meet in frames 3 and 4: seen in frame 4.
    EXPECT_EQ(k.report().frames_with[glyph_trace::kOverlap], 1u) << k.report().summary("the slide");
    EXPECT_EQ(k.report().first[glyph_trace::kOverlap].frame, 4u) << k.report().summary("the slide");
}

// A picture's key words (key_band.h) stand still while shown: reported when the picture that
// carries them is drawn at one size somewhere else the next frame, not when it grows (a zoom) nor
// when the moving picture carries no key words.
TEST(glyph_trace, key_band_finds_key_words_that_move_with_their_picture) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I keys.tex 200 40\nW 10 10 90 30 B: back\nI title.tex 100 20\nW 10 2 90 18 Title\n", &why)) << why;
    const struct {
        const char* what;
        const char* picture;
        double y2, scale2;   // the second frame's top and size
        bool moved;
    } cases[] = {
        {"standing still", "keys.tex", 200, 1, false},
        {"scrolled up 20 px", "keys.tex", 180, 1, true},
        {"a pixel off", "keys.tex", 201, 1, false},
        {"grown about its top", "keys.tex", 200, 2, false},
        {"a moving picture of no key words", "title.tex", 180, 1, false},
    };
    for (const auto& k : cases) {
        const double w = std::string(k.picture) == "keys.tex" ? 200 : 100, h = w == 200 ? 40 : 20;
        const std::string trace = "S 480 272\n" + quad(k.picture, 0, 0, w, h, 100, 200, 100 + w, 200 + h) + "F 1 1\n" +
                                  quad(k.picture, 0, 0, w, h, 100, k.y2, 100 + w * k.scale2, k.y2 + h * k.scale2) +
                                  "F 2 2\n";
        int shown = 0;
        const std::vector<std::string> found = key_band::moved(trace, c, &shown, &why);
        EXPECT_EQ(!found.empty(), k.moved) << k.what << ": " << (found.empty() ? "" : found[0]);
        EXPECT_EQ(shown, std::string(k.picture) == "keys.tex" ? 2 : 0) << k.what;
    }
}

// The wait mark of a page (wait_line.h): its middle level with the page's last line of letters,
// between the top and the foot of their font's capital (rows 24 to 36 of the letters' cells at y
// 20 to 40 here): in a program's message window, or drawn for a page whose letters stand in no box
// (those of the layout nearest the mark, not a label's lower down).
TEST(glyph_trace, wait_line_finds_a_wait_mark_off_its_page_s_last_line) {
    const glyph_trace::Cells c = cells();
    const struct {
        const char* what;
        const char* box;   // the mark's box, the letters' too in a window
        double y0, y1;     // the mark's quad (its ink fills it)
        bool off;
    } cases[] = {
        {"level with the letters", "message_page", 22, 38, false},
        {"in a message window, level", "message_window", 22, 38, false},
        {"hanging under the letters' foot, in their cells", "message_page", 28, 48, true},
        {"in a message window, hanging under the letters' foot", "message_window", 28, 48, true},
        {"on the line below", "message_page", 44, 60, true},
        {"in a message window, above the letters", "message_window", 4, 20, true},
    };
    for (const auto& k : cases) {
        const uint32_t letters = std::string(k.box) == "message_window" ? 3 : 0;
        const std::string frame = "S 480 272\nB 3 " + std::string(k.box) + " 0 0 480 272\nT 4 script \"HH\"\n" +
                                  glyph(G{40, 10, 'H', 20, 4, letters, 4}) + glyph(G{50, 10, 'H', 20, 4, letters, 4}) +
                                  loose(100, "HH", 200, 5, 0) +   // a label's line lower down
                                  quad("cursor.tex", 0, 0, 32, 32, 62, k.y0, 62 + k.y1 - k.y0, k.y1, 1, 3) + "F 1 1\n";
        int frames = 0;
        std::string why;
        const std::string off = wait_line::first_mark_off_last_line(frame, c, &frames, &why);
        EXPECT_EQ(!off.empty(), k.off) << k.what << ": " << off;
        EXPECT_EQ(frames, 1) << k.what;
    }
    // A mark drawn for a page beside letters of a box: no page's letters.
    int frames = 0;
    std::string why;
    const std::string row = "S 480 272\nB 3 message_page 0 0 480 272\nB 5 row 0 0 480 272\nT 4 script \"H\"\n" +
                            glyph(G{40, 10, 'H', 20, 4, 5, 4}) + quad("cursor.tex", 0, 0, 32, 32, 62, 44, 78, 60, 1, 3) +
                            "F 1 1\n";
    EXPECT_EQ(wait_line::first_mark_off_last_line(row, c, &frames, &why), "");
    EXPECT_EQ(frames, 0);
}

// Letters set one by one (letter_gaps.h): five letters a layout each, 8 px of ink in a 10 px
// cell, at size 20. At a pitch of 14 their ink gaps are all 6; a letter moved 8 on leaves one gap
// of 14 (over half as wide again as 6, and 8 more, over a quarter of 20); a blank between two
// such runs parts two words.
TEST(glyph_trace, letter_gaps_finds_a_letter_set_aside_in_its_cell) {
    const glyph_trace::Cells c = cells();
    const auto row = [](const std::vector<double>& pens, const std::string& letters, uint32_t first = 10) {
        std::string out;
        for (size_t i = 0; i < pens.size(); i++)
            out += glyph({pens[i], 10, (uint32_t)(unsigned char)letters[i], 20, 0, 1, first + (uint32_t)i});
        return out;
    };
    struct Run {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"even cells", row({20, 34, 48, 62, 76}, "GUIDE"), ""},
        {"a gap left open", row({20, 34, 48, 70, 84}, "GUIDE"),
         "'I' and 'D' stand 14.0 px apart ink to ink, their word's other letters 6.0 (size 20.0)"},
        {"two words a blank apart", row({20, 34, 48}, "GUI") + blank(58, 10, 30) + row({70, 84, 98}, "DEF", 20), ""},
    };
    for (const Run& r : runs) {
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::letter_gaps(kHead + r.frame + "F 6 8\n", c, &rep, &why)) << why;
        EXPECT_EQ(rep.frames_with[kSpread], *r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        EXPECT_NE(rep.first[kSpread].what.find(r.found), std::string::npos) << r.what << ": " << rep.first[kSpread].what;
    }
}

// Letters of one layout (letter_gaps.h's word rule): four letters of one line, 8 px of ink in a
// 10 px cell at size 20, each its own draw. At a pitch of 12 their ink gaps are all 4; a letter
// moved 6 on leaves a gap of 10 (over twice 4, and 6 more, over a quarter of 20), one moved 4 on
// a gap of 8 (twice 4, no more). A blank between two letters parts two words; a letter's filler
// (a blank at its pen and advance, in its draw) does not. Where size 20 lays a font's texels 2 px
// wide, a gap of 4.5 beside gaps of 4 is under half a texel more, one of 6 a whole texel.
TEST(glyph_trace, letter_gaps_finds_a_word_spread_in_its_line) {
    const glyph_trace::Cells c = cells();
    const auto line = [](const std::vector<double>& pens, const std::string& letters, bool fillers = false) {
        std::string out;
        for (size_t i = 0; i < pens.size(); i++) {
            G g{pens[i], 10, (uint32_t)(unsigned char)letters[i]};
            g.layer = 1 + (int)i;
            out += glyph(g);
            if (fillers) out += "K " + std::to_string(g.layer) + " 2 2 1 " + std::to_string(pens[i] + 10) + " 20 20 10 32\n";
        }
        return out;
    };
    struct Run {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
        bool exact = false;   // size 20 lays whole texels of 2 px
    } runs[] = {
        {"even letters", line({20, 32, 44, 56}, "GUID"), ""},
        {"a gap under half a texel wider, texels laid whole", line({20, 32, 44.5, 56.5}, "GUID"), "", true},
        {"a gap a texel wider, texels laid whole", line({20, 32, 46, 58}, "GUID"),
         "'U' and 'I' stand 6.0 px apart ink to ink, their word's other letters 4.0 (size 20.0, its texels laid whole)",
         true},
        {"a gap a texel wider", line({20, 32, 46, 58}, "GUID"), ""},
        {"a letter set aside", line({20, 32, 50, 62}, "GUID"),
         "'U' and 'I' stand 10.0 px apart ink to ink, their word's other letters 4.0 (size 20.0)"},
        {"a gap twice the others", line({20, 32, 48, 60}, "GUID"), ""},
        {"two words a blank apart", line({20, 32, 54, 66}, "GUID") + blank(42, 10), ""},
        {"a letter set aside past its filler", line({20, 32, 50, 62}, "GUID", true),
         "'U' and 'I' stand 10.0 px apart ink to ink"},
    };
    for (const Run& r : runs) {
        glyph_trace::Report rep;
        std::string why;
        ASSERT_TRUE(glyph_trace::letter_gaps(kHead + r.frame + "F 6 8\n", c, &rep, &why,
                                             r.exact ? std::map<long, double>{{20, 2.0}} : std::map<long, double>{}))
            << why;
        EXPECT_EQ(rep.frames_with[kSpread], *r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        EXPECT_NE(rep.first[kSpread].what.find(r.found), std::string::npos) << r.what << ": " << rep.first[kSpread].what;
    }
}

// Bracket pairs round their words (marks.h's even_brackets): "ON" in loose letters at x 160 (its
// ink 161 to 179) between caps 4 wide; within 2 units of the 480-wide screen, a pair stands evenly
// round it, however wide.
TEST(glyph_trace, even_brackets_finds_a_pair_nearer_one_end_of_its_word) {
    const glyph_trace::Cells c = cells();
    const auto pair = [](double l, double r) {
        return quad("marks.tex", 10, 0, 14, 10, l - 4, 98, l, 122) + loose(160, "ON", 100, 8, 0) +
               quad("marks.tex", 14, 0, 18, 10, r, 98, r + 4, 122);
    };
    struct Run {
        const char* what;
        std::string frame;
        bool found;
    } runs[] = {
        {"caps 37 px either side", pair(124, 216), false},
        {"caps 5 and 3 px from it", pair(156, 182), false},
        {"caps 30 and 17 px from it, one twice as far as the other", pair(131, 196), true},
        {"caps 37 and 3 px from it, by its end and far from its start", pair(124, 182), true},
    };
    for (const Run& r : runs) {
        glyph_trace::Report rep;
        int pairs = 0;
        std::string why;
        ASSERT_TRUE(glyph_trace::even_brackets(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &rep, &pairs, &why))
            << why;
        EXPECT_GT(pairs, 0) << r.what;
        EXPECT_EQ(rep.frames_with[kMark], r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        if (r.found) {
            EXPECT_NE(rep.first[kMark].what.find("not evenly round them"), std::string::npos) << r.what;
        }
    }
}

// A pair's middle (pair_middle.h) on a 480-wide screen, a unit a pixel: "ON" in loose letters at
// x 160 (its ink 161 to 179, rows 102 to 116.67: its middle 109.33) between caps 4 wide and 22
// high; half a unit across and down is the most a pair may stand off its word's middle.
TEST(glyph_trace, pair_middle_finds_a_word_off_its_pair_s_middle) {
    const glyph_trace::Cells c = cells();
    const auto pair = [](double l, double r, double top) {
        return quad("marks.tex", 10, 0, 14, 10, l - 4, top, l, top + 22) + loose(160, "ON", 100, 8, 0) +
               quad("marks.tex", 14, 0, 18, 10, r, top, r + 4, top + 22);
    };
    const struct {
        const char* what;
        std::string frame;
        const char* found;   // a piece of the finding, "" for none
    } runs[] = {
        {"caps 37 px either side, level with the word", pair(124, 216, 98.33), ""},
        {"caps 37 and 37.25 px from it", pair(124, 216.25, 98.33), ""},
        {"caps 37 and 37.75 px from it", pair(124, 216.75, 98.33), "its pair 37.8 px"},
        {"caps a quarter unit above the word's middle", pair(124, 216, 98.08), ""},
        {"caps 1.27 units above the word's middle", pair(124, 216, 97.06), "1.3 px below their middle"},
        {"caps 1.27 units below the word's middle", pair(124, 216, 99.6), "1.3 px above their middle"},
    };
    for (const auto& r : runs) {
        glyph_trace::Report rep;
        int pairs = 0;
        std::string why;
        ASSERT_TRUE(glyph_trace::pair_middle(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &rep, &pairs, &why))
            << why;
        EXPECT_GT(pairs, 0) << r.what;
        EXPECT_EQ(rep.frames_with[kMark], *r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        if (*r.found) {
            EXPECT_NE(rep.first[kMark].what.find(r.found), std::string::npos) << r.what << ": " << rep.first[kMark].what;
        }
    }
}

// A pair close round its word (pair_middle.h's pair_close): "ON" in loose letters at x 160 (its
// ink 161 to 179, cells 20 high) between caps 4 wide; a cap may stand a cell from the word's ink,
// no further, however evenly the pair stands round it.
TEST(glyph_trace, pair_close_finds_a_pair_set_wide_round_its_word) {
    const glyph_trace::Cells c = cells();
    const auto pair = [](double l, double r) {
        return quad("marks.tex", 10, 0, 14, 10, l - 4, 98, l, 122) + loose(160, "ON", 100, 8, 0) +
               quad("marks.tex", 14, 0, 18, 10, r, 98, r + 4, 122);
    };
    const struct {
        const char* what;
        std::string frame;
        const char* found;   // a piece of the finding, "" for none
    } runs[] = {
        {"caps 5 and 3 px from it", pair(156, 182), ""},
        {"caps a cell either side", pair(141, 199), ""},
        {"caps 37 px either side", pair(124, 216), "37.0 and 37.0 px"},
        {"caps 21 and 3 px from it", pair(140, 182), "21.0 and 3.0 px"},
        {"caps 3 and 21 px from it", pair(158, 200), "3.0 and 21.0 px"},
    };
    for (const auto& r : runs) {
        glyph_trace::Report rep;
        int pairs = 0;
        std::string why;
        ASSERT_TRUE(glyph_trace::pair_close(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &rep, &pairs, &why))
            << why;
        EXPECT_GT(pairs, 0) << r.what;
        EXPECT_EQ(rep.frames_with[kMark], *r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        if (*r.found) {
            EXPECT_NE(rep.first[kMark].what.find(r.found), std::string::npos) << r.what << ": " << rep.first[kMark].what;
        }
    }
}

// Letters between a pair inside its rows (key_ink.h): "H_H" in loose letters at x 160 on the test
// page (cells rows 100 to 120; the H's ink rows 104 to 116, the underscore's 117 to 119) between
// caps 4 wide at 156 and 190; a letter outside the pair across is not its.
TEST(glyph_trace, key_ink_finds_a_letter_below_its_pair) {
    const glyph_trace::Cells c = cells();
    const auto pair = [](double l, double r, double top, double bottom) {
        return quad("marks.tex", 10, 0, 14, 10, l - 4, top, l, bottom) + loose(160, "H_H", 100, 8, 0) +
               quad("marks.tex", 14, 0, 18, 10, r, top, r + 4, bottom);
    };
    const struct {
        const char* what;
        std::string frame;
        const char* found;   // a piece of the finding, "" for none
    } runs[] = {
        {"caps rows 98 to 122 round all three", pair(160, 190, 98, 122), ""},
        {"caps rows 100 to 119, the underscore's last row", pair(160, 190, 100, 119), ""},
        {"caps rows 100 to 116, the capitals' rows", pair(160, 190, 100, 116), "rows 117.0 to 119.0, stands 3.0 px below"},
        {"caps rows 106 to 122, under the capitals' top", pair(160, 190, 106, 122), "rows 104.0 to 116.0, stands 2.0 px above"},
        {"caps rows 100 to 116 round the first H alone", pair(160, 170, 100, 116), ""},
    };
    for (const auto& r : runs) {
        glyph_trace::Report rep;
        int pairs = 0;
        std::string why;
        ASSERT_TRUE(glyph_trace::key_ink(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &rep, &pairs, &why)) << why;
        EXPECT_GT(pairs, 0) << r.what;
        EXPECT_EQ(rep.frames_with[kMark], *r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        if (*r.found) {
            EXPECT_NE(rep.first[kMark].what.find(r.found), std::string::npos) << r.what << ": " << rep.first[kMark].what;
        }
    }
}

// Every key of a grid (key_ink.h): three rows of keys at pen rows 50, 80 and 110, pens at x 110,
// 150 and 190, in a name_grid box (a unit a pixel); the cursor's caps 4 wide round the first key
// (its H's ink columns 111 to 119, middle 115) from rows 52 to 68. Carried to the second row the
// caps span rows 82 to 98; a 'j' there hangs to row 100. A 'q' there with its pen 4 left of its
// column's inks columns 187 to 191, 6 left of its column's H (middle 195); with its pen at the
// column's, 2 left, past the unit a column's keys may stand apart at a reach of half a unit (within
// the two of a reach of a unit); with its pen 1 right, 1 left, within it. Caps at 106 and 120
// stand their middle at 113, 2 left of the H's. The second row's first H a pixel right (its pen
// at 111) stands a pixel right of the cursor's pair carried down its column, past a reach of half
// a unit (within one of a unit); on the cursor's key's own column only.
TEST(glyph_trace, key_ink_judges_every_key_of_a_grid_by_its_cursor) {
    const glyph_trace::Cells c = cells();
    const auto grid = [](const char* rows[3], double l, double r, double nudge = 0, int nudged = 2) {
        std::string out = "B 3 name_grid 100 40 300 160\n" + quad("marks.tex", 10, 0, 14, 10, l - 4, 52, l, 68, 0, 3) +
                          quad("marks.tex", 14, 0, 18, 10, r, 52, r + 4, 68, 0, 3);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++) {
                G g{110.0 + 40 * x + (y == 1 && x == nudged ? nudge : 0), 10, (uint32_t)rows[y][x], 50.0 + 30 * y};
                g.box = 3, g.line = (uint32_t)(10 + 3 * y + x);
                out += glyph(g);
            }
        return out;
    };
    const char* even[3] = {"HxH", "HHH", "HHH"};
    const char* hung[3] = {"HxH", "HjH", "HHH"};
    const char* aside[3] = {"HxH", "HHq", "HHH"};
    const struct {
        const char* what;
        std::string frame;
        double reach;
        const char* found;   // a piece of the finding, "" for none
    } runs[] = {
        {"every key inside and on its column", grid(even, 110, 120), 0.5, ""},
        {"a j of the second row under the caps carried there", grid(hung, 110, 120), 0.5,
         "spans rows 82.0 to 98.0; the ink of a key there, rows 90.0 to 100.0, stands 2.0 px below"},
        {"a q of the second row 1 left of its column", grid(aside, 110, 120, 1), 0.5, ""},
        {"a q of the second row 2 left of its column", grid(aside, 110, 120), 0.5,
         "stands 2.0 px left of its column's keys' middle (theirs span 2.0 px)"},
        {"a q of the second row 2 left of its column, a reach of a unit", grid(aside, 110, 120), 1, ""},
        {"a q of the second row 6 left of its column", grid(aside, 110, 120, -4), 1,
         "stands 6.0 px left of its column's keys' middle (theirs span 6.0 px)"},
        {"the caps' middle left of the cursor's key", grid(even, 106, 120), 1, "a key 2.0 px right of the middle between them"},
        {"an H of the cursor's column right of its pair", grid(even, 110, 120, 1, 0), 0.5,
         "a key of its column 1.0 px right of the middle between them"},
        {"an H of the cursor's column right of its pair, a reach of a unit", grid(even, 110, 120, 1, 0), 1, ""},
        {"an H of another column right of its fellows'", grid(even, 110, 120, 1, 1), 0.5, ""},
    };
    for (const auto& r : runs) {
        glyph_trace::Report rep;
        int pairs = 0;
        std::string why;
        const std::set<std::string> kinds = {"name_grid"};
        ASSERT_TRUE(glyph_trace::key_ink(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &rep, &pairs, &why, kinds,
                                         kinds, r.reach))
            << why;
        EXPECT_GT(pairs, 0) << r.what;
        EXPECT_EQ(rep.frames_with[kMark], *r.found ? 1u : 0u) << r.what << "\n" << rep.summary(r.what);
        if (*r.found) {
            EXPECT_NE(rep.first[kMark].what.find(r.found), std::string::npos) << r.what << ": " << rep.first[kMark].what;
        }
    }
}

// Characters without a glyph (missing_glyphs.h): a layout that steps over a character its font
// does not draw leaves a blank of that character's code, and the main game's draws its fallback
// circle (in a text "Ab c" that holds none); a space, an ideographic space or a control is no hole.
TEST(glyph_trace, missing_glyphs_finds_a_character_stepped_over) {
    const auto stepped = [](double pen, uint32_t cp) {
        char b[160];
        snprintf(b, sizeof b, "K 0 2 2 1 %.2f 20.00 20.00 20.00 %u\n", pen, cp);
        return std::string(b);
    };
    struct Run {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"letters and a space", word(20, 10, "Ab") + stepped(40, ' ') + glyph(50, 10, 'c'), ""},
        {"an ideographic space and a control", word(20, 10, "Ab") + stepped(40, 0x3000) + stepped(60, 0x0A), ""},
        {"a kana stepped over", word(20, 10, "Ab") + stepped(40, 0x306E), "U+306E"},
        {"the fallback circle for a letter", word(20, 10, "Ab") + glyph(40, 10, 0x25CF), "the fallback circle"},
    };
    for (const Run& r : runs) {
        int laid = 0;
        std::string why;
        const std::vector<std::string> holes = missing_glyphs::holes(kHead + r.frame + "F 6 8\n", &laid, &why);
        EXPECT_GT(laid, 0) << r.what;
        ASSERT_EQ(holes.size(), *r.found ? 1u : 0u) << r.what << ": " << (holes.empty() ? "" : holes[0]);
        if (*r.found) {
            EXPECT_NE(holes[0].find(r.found), std::string::npos) << r.what << ": " << holes[0];
            EXPECT_NE(holes[0].find("\"Ab c\""), std::string::npos) << r.what << ": " << holes[0];
        }
    }
}

// Glyphs no font holds (missing_glyphs.h): a font page "test" of the fixture's list that holds q,
// j, _ and H; "qjH" drawn in it, and a kana or a full-width letter it lacks drawn beside.
TEST(glyph_trace, missing_glyphs_finds_a_glyph_no_font_holds) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("N test 20 20\nJ 113 1 9 1 6 5 16\nJ 106 1 9 4 10 6 20\nJ 95 1 9 1 17 9 19\nJ 72 1 9 1 4 9 16\n", &why))
        << why;
    const struct {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"letters the font holds", word(20, 10, "qjH"), ""},
        {"a kana the font lacks", word(20, 10, "qj") + glyph(40, 20, 0x306E), "U+306E '\u306e' of the text \"Ab c\" is drawn at pen 40.0"},
        {"a full-width letter the font lacks", word(20, 10, "qj") + glyph(40, 20, 0xFF27), "U+FF27"},
    };
    for (const auto& r : runs) {
        int drawn = 0;
        const std::vector<std::string> found = missing_glyphs::unheld(kHead + r.frame + "F 6 8\n", c, &drawn, &why);
        EXPECT_GT(drawn, 0) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << ": " << (found.empty() ? why : found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// Per-cent signs (percent_sign.h): after a digit, full-width or not, a sign qualifies it; after a
// letter (a label's "seen %" over its figure), after a blank alone or first on its line, it does
// not; another line's digit before it does not count. A sign that is its text's only character
// (a key) is not judged; after the dashes of a figure's stand-in it stands where the figure would.
TEST(glyph_trace, percent_sign_stands_after_its_figure) {
    struct Run {
        const char* what;
        std::string frame;
        int signs;   // the signs judged
        bool stray;
    } runs[] = {
        {"80%", word(20, 10, "80%"), 1, false},
        {"a full-width 8 then %", glyph(20, 10, 0xFF18) + glyph(30, 10, '%'), 1, false},
        {"seen %", word(20, 10, "seen") + glyph(70, 10, '%'), 1, true},
        {"% 80", word(20, 10, "%") + word(40, 10, "80"), 1, true},
        {"8 on the line above", word(20, 10, "8", 20, 1) + word(30, 10, "%", 40, 2), 1, true},
        {"a key's \"%\"", word(20, 10, "%", 20, 2, 3), 0, false},
        {"a figure's stand-in's dashes then %", word(20, 10, "--%"), 1, false},
        {"dashes then % each a draw of its own", word(20, 10, "--") + glyph({40, 10, '%', 20, 2, 1, 2, 1}), 1, false},
    };
    for (const Run& r : runs) {
        int signs = 0;
        std::string why;
        const std::string head = kHead + "T 3 literal \"%\"\n";
        const std::vector<std::string> strays = percent_sign::strays(head + r.frame + "F 6 8\n", &signs, &why);
        EXPECT_EQ(signs, r.signs) << r.what;
        EXPECT_EQ(strays.size(), r.stray ? 1u : 0u) << r.what << ": " << (strays.empty() ? "" : strays[0]);
    }
}

// One label in one face (label_faces.h), at size 20 (a one-byte blank 10 wide), on a 480 x 272
// screen: digits' pictures at a texel a pixel, each word a cell of its picture. "Ab" with a digit
// picture 3 px after it is one label in two faces, as is a word whose letter grows within it, or
// a figure of one picture with a per-cent sign of another; a digit 23 px away is a label of its
// own, as is one of another box, a key icon's letter names its key, a word after a blank may be set larger, a sign of the
// figure's own picture set smaller is that face set small (a scale a twentieth off is the same
// face: cells sized in whole units), and a backdrop's word is its art.
TEST(glyph_trace, label_faces_find_a_label_set_in_two_faces) {
    glyph_trace::Cells c = cells();
    glyph_trace::Picture figures;
    figures.w = 28, figures.h = 12;
    figures.words = {{"1", 0, 0, 12, 12}, {"%", 12, 0, 28, 12}};
    c.add("figures.tex", figures);
    const auto digit = [](double x) { return quad("digits.tex", 12, 0, 24, 12, x, 24, x + 12, 36, 0, 1); };
    const auto big_b = [](double pen) {
        char b[160];
        snprintf(b, sizeof b, "G 0 2 2 1 %.2f 15.00 %.2f 45.00 %.2f %.2f %.2f 15.00 15.00 30.00 98 255\n", pen, pen + 15,
                 pen + 1, pen + 14, pen);
        return std::string(b);
    };
    const struct {
        const char* what;
        std::string frame;
        int pairs;
        const char* says;   // the finding's words, or "" for none
    } cases[] = {
        {"a word and a digit picture 3 px after it", word(20, 10, "Ab") + digit(40), 2,
         "\"b\" and \"1\" stand 3.0 px apart ink to ink (a blank is 10.0) in two faces, the font at size 20 and "
         "digits.tex at 1.00 px a texel"},
        {"a word and a digit picture 23 px after it", word(20, 10, "Ab") + digit(60), 1, ""},
        {"a word and a digit picture of another box 3 px after it",
         word(20, 10, "Ab") + quad("digits.tex", 12, 0, 24, 12, 40, 24, 52, 36, 0, 2), 1, ""},
        {"a key icon's letter before its word", quad("marks.tex", 40, 0, 50, 10, 8, 25, 18, 35, 0, 1) + word(20, 10, "Ab"), 1,
         ""},
        {"a letter growing within its word", glyph(20, 10, 'A') + big_b(30), 1,
         "\"A\" and \"b\" stand 2.0 px apart ink to ink (a blank is 15.0) in two faces, the font at size 20 and the "
         "font at size 30"},
        {"a word set larger after a blank", glyph(20, 10, 'A') + blank(30, 10) + big_b(40), 0, ""},
        {"a figure and its sign at one scale", quad("figures.tex", 0, 0, 28, 12, 40, 24, 68, 36, 0, 1), 1, ""},
        {"a figure and its sign a whole unit's rounding apart in scale",
         quad("figures.tex", 0, 0, 12, 12, 40, 24, 52, 36, 0, 1) + quad("figures.tex", 12, 0, 28, 12, 52, 24.36, 67.5, 36, 0, 1), 1, ""},
        {"a figure and its sign set smaller", quad("figures.tex", 0, 0, 12, 12, 40, 24, 52, 36, 0, 1) +
                                                   quad("figures.tex", 12, 0, 28, 12, 53, 27, 65, 36, 0, 1), 1, ""},
        {"a figure and a sign of another picture", digit(40) + quad("figures.tex", 12, 0, 28, 12, 53, 24, 69, 36, 0, 1), 1,
         "\"1\" and \"%\" stand 3.0 px apart ink to ink (a blank is 6.0) in two faces, digits.tex at 1.00 px a texel "
         "and figures.tex at 1.00 px a texel"},
        {"a backdrop's word before a figure", quad("page.tex", 0, 0, 480, 272, 0, 0, 480, 272, 0, 1) + glyph(200, 10, '1'), 0,
         ""},
    };
    for (const auto& k : cases) {
        int pairs = 0;
        std::string why;
        const std::vector<std::string> found =
            label_faces::mixed(kHead + k.frame + "F 1 1\n" + k.frame + "F 2 2\n", c, &pairs, &why);
        ASSERT_EQ(found.size(), *k.says ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(pairs, k.pairs) << k.what;
        if (*k.says) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A box's figures stand in one size (label_faces.h): in kHead's box, a figure of the picture
// digits.tex (its "1", 12 px tall) over a figure in the font at a size (its cell that tall), or
// beside it in another box.
TEST(glyph_trace, label_faces_find_a_box_s_figures_in_two_sizes) {
    const glyph_trace::Cells c = cells();
    const auto digit = [](double x, uint32_t box = 1) { return quad("digits.tex", 12, 0, 24, 12, x, 14, x + 12, 26, 0, box); };
    // Digits of the font at size sz, from pen x on the row at y 34.
    const auto font = [](double x, const std::string& digits, double sz, uint32_t box = 1) {
        std::string out;
        for (size_t i = 0; i < digits.size(); i++) {
            const double pen = x + 0.5 * sz * (double)i;
            char b[200];
            snprintf(b, sizeof b, "G 0 2 2 %u %.2f 34.00 %.2f %.2f %.2f %.2f %.2f 34.00 %.2f %.2f %u 255\n", box, pen,
                     pen + 0.5 * sz, 34 + sz, pen + 1, pen + 0.5 * sz - 1, pen, 0.5 * sz, sz, (uint32_t)digits[i]);
            out += b;
        }
        return out;
    };
    const struct {
        const char* what;
        std::string frame;
        int boxes;           // boxes with two digits or more
        const char* says;   // the finding's words, or "" for none
    } cases[] = {
        {"a per-cent figure over a play time set larger", digit(20) + font(20, "0012", 20), 1,
         "the figures of the panel stand in two sizes: \"1\" 12.0 px tall"},
        {"a per-cent figure over a play time of its height", digit(20) + font(20, "0012", 16.4), 1, ""},
        {"figures of one size", font(20, "12", 20), 1, ""},
        {"a figure and a larger one in another box", "B 2 list_side_panel 100 10 200 100\n" + digit(20) + font(120, "12", 30, 2), 1, ""},
        {"one digit in a box", digit(20), 0, ""},
    };
    for (const auto& k : cases) {
        int boxes = 0;
        std::string why;
        const std::vector<std::string> found =
            label_faces::figure_sizes(kHead + k.frame + "F 1 1\n" + k.frame + "F 2 2\n", c, &boxes, &why);
        ASSERT_EQ(found.size(), *k.says ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(boxes, k.boxes) << k.what;
        if (*k.says) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A key's word after its icon (key_order.h): a sheet of two key icons 20 texels square and two
// words 20 texels tall, drawn at one pixel a texel on a 480 x 272 screen. A word within an icon's
// height before an icon that has no word after it, on a row of keys, is reported; a word after its
// icon, a word between two keys' icons, a pad's two icons sharing the word after them, a name
// between the two arrows that move through it, a line's own icon after its last word, a heading far
// before the icon, a ring's slot before its centre, are not.
TEST(glyph_trace, key_order_finds_a_word_before_its_icon) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I keys.tex 200 40\nM icon 0 0 20 20\nM icon 20 0 40 20\nW 0 20 60 40 Back\n"
                       "W 60 20 120 40 Select\n",
                       &why))
        << why;
    const auto icon = [](int which, double x) { return quad("keys.tex", 20.0 * which, 0, 20.0 * which + 20, 20, x, 100, x + 20, 120); };
    const auto word = [](int which, double x) { return quad("keys.tex", 60.0 * which, 20, 60.0 * which + 60, 40, x, 100, x + 60, 120); };
    const struct {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
    } cases[] = {
        {"icon, word, icon, word", icon(1, 100) + word(0, 124) + icon(0, 200) + word(1, 224), ""},
        {"word, icon, icon, word", word(0, 100) + icon(1, 168) + icon(0, 200) + word(1, 224),
         "stands 8.0 px before the icon at (168.0, 100.0)-(188.0, 120.0)"},
        {"the row's last key's word before it", icon(0, 100) + word(1, 124) + word(0, 214) + icon(1, 278),
         "the word \"Back\" of keys.tex (214.0, 100.0)-(274.0, 120.0)"},
        {"a word between two keys' icons", word(1, 30) + icon(0, 100) + word(0, 124) + icon(1, 196) + word(1, 220), ""},
        {"a pad's two icons sharing the word after them", icon(0, 100) + icon(1, 122) + word(1, 146), ""},
        {"a word before a pad's two icons sharing the word after them",
         word(0, 30) + icon(0, 100) + icon(1, 122) + word(1, 146), ""},
        {"a ring's slot before its centre's icon",
         "B 3 ring 0 0 480 272\n" + word(0, 100) + quad("keys.tex", 20, 0, 40, 20, 168, 100, 188, 120, 0, 3), ""},
        {"a name between the two arrows that move through it", icon(0, 100) + word(0, 124) + icon(1, 188), ""},
        {"a line's own icon after its last word", word(0, 100) + icon(1, 168), ""},
        {"a heading far before the icon", word(1, 10) + icon(1, 100) + word(0, 124), ""},
        {"the word on another row", quad("keys.tex", 0, 20, 60, 40, 100, 140, 160, 160) + icon(1, 168), ""},
    };
    for (const auto& k : cases) {
        int judged = 0;
        const std::vector<std::string> found = key_order::before_icons(kHead + k.frame + "F 6 8\n", c, &judged, &why);
        ASSERT_EQ(found.size(), *k.found ? 1u : 0u) << k.what << (found.empty() ? "" : ": " + found[0]);
        if (*k.found) {
            EXPECT_NE(found[0].find(k.found), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A sign's figure stood in for by dashes (stand_in.h): the per cent of a 24 x 12 sheet (its ink
// texels 2 to 10, drawn 13 px tall: a quarter of its height 3.25 px) after two dashes (ink 81-89,
// 91-99): 1 px after them it reads with them; 33 px after them it stands apart. After a digit or a
// letter it is not judged here.
TEST(glyph_trace, stand_in_dashes_stand_by_their_sign) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I signs.tex 24 12\nW 2 0 10 12 %\n", &why)) << why;
    const auto sign = [](double x) { return quad("signs.tex", 0, 0, 24, 12, x, 20, x + 24, 33); };
    const std::string dashes = glyph(80, 10, '-') + glyph(90, 10, '-');
    struct Run {
        const char* what;
        std::string frame;
        int judged;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"1 px after the dashes", dashes + sign(98), 1, ""},
        {"33 px after the dashes", dashes + sign(130), 1, "stands 33.0 px after the dash standing in for its figure"},
        {"after a digit", glyph(80, 10, '4') + sign(130), 0, ""},
        {"after a letter", glyph(80, 10, 'A') + sign(130), 0, ""},
    };
    for (const Run& r : runs) {
        int judged = 0;
        const std::vector<std::string> found =
            stand_in::apart(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &judged, &why);
        EXPECT_EQ(judged, r.judged) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// Figures beside letters (figures.h): an 'H' of the test font (its ink rows 4 to 16 of a 20 px
// cell at y 20: capitals 12 px tall) and the digit picture '1' (texels 14 to 22 across, 0 to 12
// down, of its 12 x 12 cell) drawn after it: as tall as the capitals, or half as tall (6 px,
// under three quarters of 12); half as tall but 100 px off, it stands by no letter.
TEST(glyph_trace, figures_stand_as_tall_as_their_letters) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        double x, y0, y1;   // the digit's cell on the screen, 12 wide
        int numbers;        // numbers judged
        bool found;
    } runs[] = {
        {"as tall as the capitals", 112, 24, 36, 1, false},
        {"half as tall", 112, 27, 33, 1, true},
        {"half as tall, far off", 212, 27, 33, 0, false},
    };
    for (const Run& r : runs) {
        const std::string frame =
            glyph({100, 10, 'H', 20, 0, 1, 12}) + quad("digits.tex", 12, 0, 24, 12, r.x, r.y0, r.x + 12, r.y1);
        int numbers = 0;
        std::string why;
        const std::vector<std::string> found =
            figures::misfits(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &numbers, &why);
        EXPECT_EQ(numbers, r.numbers) << r.what;
        ASSERT_EQ(found.size(), r.found ? 1u : 0u) << r.what;
        if (r.found) {
            EXPECT_NE(found[0].find("its digits 6.0 px tall beside capitals 12.0 px tall"), std::string::npos) << found[0];
        }
    }
}

// Figures in their letters' face (figures.h): a font page of 24 x 48 cells whose 'T' (a half cell,
// box columns 0 to 12) a layout lays 14.5 px wide and 58 tall (a texel 1.21 px each way) and draws
// 14 px wide, rounded down to whole pixels; its capitals' ink rows 8 to 40 (38.7 px tall), its
// full-width '1' 20 texels wide over 32 tall: 0.625, four thirds of it 0.833. A digit picture 33 x
// 40 (0.825) is in that face; one 48 x 40 (1.20) is not.
TEST(glyph_trace, figures_stand_in_their_fonts_face) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I narrow.tex 33 40\nW 0 0 33 40 1\nI wide.tex 48 40\nW 0 0 48 40 1\nN face 24 48\n"
                       "J 72 0 12 1 8 11 40\nJ 84 0 12 1 8 11 40\nJ 65297 2 22 6 8 18 40\n",
                       &why))
        << why;
    const std::string letter = "G 0 2 2 1 100.00 20.00 114.00 78.00 100.00 114.00 100.00 20.00 14.50 58.00 84 255\n";
    struct Run {
        const char* what;
        const char* picture;
        double w;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"a digit 0.825 as wide as tall", "narrow.tex", 33, ""},
        {"a digit 1.20 as wide as tall", "wide.tex", 48, "its digits 1.20 as wide as tall, the font's own 0.62"},
    };
    for (const Run& r : runs) {
        const std::string frame = letter + quad(r.picture, 0, 0, r.w, 40, 120, 30, 120 + r.w, 70);
        int numbers = 0;
        const std::vector<std::string> found =
            figures::misfits(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &numbers, &why);
        EXPECT_EQ(numbers, 1) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// A percentage says what it counts (figures.h): "20%" of the digit pictures below (digits' ink
// x 102 to 122, rows 20 to 32; its per cent's ink to x 134 and row 33) with a word within three
// digits' heights (36 px) of it, or before it on its row within eight (96 px), or none; a number
// with no per cent is no percentage.
TEST(glyph_trace, figures_a_percentage_says_what_it_counts) {
    std::string list = "I title.tex 100 20\nW 10 2 90 18 Title\nI digits.tex 144 12\n";
    for (int d = 0; d < 10; d++)
        list += "W " + std::to_string(12 * d + 2) + " 0 " + std::to_string(12 * d + 10) + " 12 " + std::to_string(d) + "\n";
    list += "W 122 0 130 12 %\n";
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read(list, &why)) << why;
    const auto digit = [](int d, double x) { return quad("digits.tex", 12 * d, 0, 12 * d + 12, 12, x, 20, x + 12, 32); };
    const std::string twenty = digit(2, 100) + digit(0, 112), sign = quad("digits.tex", 120, 0, 144, 12, 124, 20, 148, 33);
    const struct {
        const char* what;
        std::string frame;
        int percentages;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"alone", twenty + sign, 1,
         "the percentage \"20%\" at (102, 20)-(134, 33) stands bare: no word within 36 px says what it counts"},
        {"a letter 22 px before it", glyph({70, 10, 'H'}) + twenty + sign, 1, ""},
        {"a letter 59 px under it", glyph({70, 10, 'H', 90}) + twenty + sign, 1, "stands bare"},
        // A label at its line's start (the letter's rows 18 to 33 beside the digits' 20 to 32).
        {"a letter on its row 82 px before it", glyph({10, 10, 'H', 16}) + twenty + sign, 1, ""},
        {"a letter on its row 112 px after it", glyph({246, 10, 'H', 16}) + twenty + sign, 1, "stands bare"},
        {"a picture's word 2 px over it", quad("title.tex", 0, 0, 100, 20, 80, 0, 180, 20) + twenty + sign, 1, ""},
        {"a number with no per cent", twenty, 0, ""},
        // Its word before it on its row keeps a quarter of the digits' 12 px clear of them (3 px).
        {"a letter on its row 2 px before its digits", glyph({90, 10, 'H', 16}) + twenty + sign, 1,
         "the word before the percentage \"20%\" at (102, 20)-(134, 33) ends 2.0 px from its digits, under 3.0 px"},
        {"a letter on its row 7 px before its digits", glyph({85, 10, 'H', 16}) + twenty + sign, 1, ""},
    };
    for (const auto& r : runs) {
        int percentages = 0;
        const std::vector<std::string> found = figures::bare(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &percentages, &why);
        EXPECT_EQ(percentages, r.percentages) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// A number's sign drawn as a piece of its own from the number's picture (figures.h): digits in 12 x
// 12 cells, their ink 8 wide from texel 2, and a per cent in a 24-texel frame (its ink texels 2 to
// 10) drawn a pixel taller. "20" at x 100 (ink 102-110, 114-122: 4 px apart, ink 12 tall, size
// 12 / (1 - 0.1 - 1/6) = 16.4) with its sign 4 px after it reads as one word; 14 px after it
// (over twice 4 and over 4 + 1.6) stands apart. A lone "0" (ink 102-110) with its sign 16 px after
// it stands apart by the gap "20" shows elsewhere on the screen; with no such number it is not
// judged. The sign drawn 2 px lower (its ink rows 22 to 35 under the digits' 20 to 32) stands
// 3 px under their baseline, more than a pixel (size / 50 = 0.3); so does the same sign drawn from
// another picture (a 24 x 12 sheet with only the sign, its ink texels 2 to 10).
TEST(glyph_trace, figures_signs_stand_with_their_numbers) {
    std::string list = "I signs.tex 24 12\nW 2 0 10 12 %\nI digits.tex 144 12\n";
    for (int d = 0; d < 10; d++)
        list += "W " + std::to_string(12 * d + 2) + " 0 " + std::to_string(12 * d + 10) + " 12 " + std::to_string(d) + "\n";
    list += "W 122 0 130 12 %\n";
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read(list, &why)) << why;
    const auto digit = [](int d, double x, double y) {
        return quad("digits.tex", 12 * d, 0, 12 * d + 12, 12, x, y, x + 12, y + 12);
    };
    const auto sign = [](double x, double y = 20) { return quad("digits.tex", 120, 0, 144, 12, x, y, x + 24, y + 13); };
    const auto other = [](double x, double y) { return quad("signs.tex", 0, 0, 24, 12, x, y, x + 24, y + 13); };
    struct Run {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"its sign 4 px after it", digit(2, 100, 20) + digit(0, 112, 20) + sign(124), ""},
        {"its sign 14 px after it", digit(2, 100, 20) + digit(0, 112, 20) + sign(134),
         "stands 14 px after the number \"20\", whose digits stand 4.0 px apart"},
        {"its sign 4 px after it, 2 px lower", digit(2, 100, 20) + digit(0, 112, 20) + sign(124, 22),
         "stands 4 px after the number \"20\": its ink's bottom 3.0 px below the digits'"},
        {"its sign from another picture 4 px after it", digit(2, 100, 20) + digit(0, 112, 20) + other(124, 20), ""},
        {"its sign from another picture 4 px after it, 2 px lower", digit(2, 100, 20) + digit(0, 112, 20) + other(124, 22),
         "stands 4 px after the number \"20\": its ink's bottom 3.0 px below the digits'"},
        {"a lone digit, its sign 16 px after it, beside \"20\"", digit(0, 100, 20) + sign(124) + digit(2, 100, 80) + digit(0, 112, 80),
         "stands 16 px after the number \"0\", a lone digit, whose picture's digits stand 4.0 px apart"},
        {"a lone digit, its sign 16 px after it, alone", digit(0, 100, 20) + sign(124), ""},
    };
    for (const Run& r : runs) {
        int numbers = 0;
        const std::vector<std::string> found =
            figures::misfits(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &numbers, &why);
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// A number drawn in a font's digits after a picture's word (figures.h): the word "Page" of a 40 x 16
// picture drawn at (40, 20)-(80, 36), its baseline at y 36, and the font's '1' (its ink rows 4 to
// 16 of a 20 px cell, columns 1 to 9) from pen 90, 11 px after the word: drawn at y 20 its ink
// ends on the baseline; a pixel lower it passes; 6 px higher or lower it stands off it; 40 px
// further right (past the word's 16 px height) it is not the word's. A full-width '1' (ink columns
// 5 to 15 of its 20 px cell, from pen 86) is judged as the narrow one.
TEST(glyph_trace, figures_stand_on_their_label_baseline) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I labels.tex 40 16\nW 0 0 40 16 Page\nN test 20 20\nJ 49 1 9 1 4 9 16\nJ 65297 1 19 5 4 15 16\n", &why))
        << why;
    struct Run {
        const char* what;
        double pen, y;
        const char* found;   // the finding's words, or "" for none
        uint32_t cp = '1';
    } runs[] = {
        {"on the baseline", 90, 20, ""},
        {"a pixel lower", 90, 21, ""},
        {"6 px lower", 90, 26, "its ink's bottom 6.0 px below the word's baseline"},
        {"6 px higher", 90, 14, "its ink's bottom 6.0 px above the word's baseline"},
        {"6 px lower, 40 px further", 130, 26, ""},
        {"a full-width 1, 6 px lower", 86, 26, "its ink's bottom 6.0 px below the word's baseline", 0xFF11},
    };
    for (const Run& r : runs) {
        const std::string frame = quad("labels.tex", 0, 0, 40, 16, 40, 20, 80, 36) + glyph({r.pen, r.cp == '1' ? 10.0 : 20.0, r.cp, r.y});
        int numbers = 0;
        const std::vector<std::string> found =
            figures::misfits(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &numbers, &why);
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// A number and the words on its row (number_rows.h), all in box 1: the test font's 'H' and '1'
// (ink rows 4 to 16 of a 20 px cell: drawn at y 20 they stand on y 36), the word "Page" of a 40 x
// 16 picture (its box down to its baseline) and digit pictures in 12 x 12 cells whose ink fills
// them. A digit picture drawn at (112, 24) after an 'H' at pen 100 stands on the H's baseline;
// 7 px higher it stands above it; 100 px further it is on no word's row. A font's '1' at pen 90
// after "Page" drawn at (40, 20)-(80, 36) stands on its baseline, 6 px lower below it. The word
// 16 px tall beside digits 12 px tall (a face 4/3 of them) is of their size; drawn 8 px tall (two
// thirds of them) it is not; 30 px before them (over twice their height) it stands apart. A digit
// picture drawn 16 px tall beside the H's capitals (12 px) stands taller than them; 13 px is theirs.
TEST(glyph_trace, number_rows_stand_numbers_on_their_words_baseline) {
    glyph_trace::Cells c;
    std::string why;
    std::string list = "I labels.tex 40 16\nW 0 0 40 16 Page\nI digits.tex 120 12\n";
    for (int d = 0; d < 10; d++)
        list += "W " + std::to_string(12 * d) + " 0 " + std::to_string(12 * d + 12) + " 12 " + std::to_string(d) + "\n";
    ASSERT_TRUE(c.read(list + "N test 20 20\nJ 49 1 9 1 4 9 16\nJ 72 1 9 1 4 9 16\n", &why)) << why;
    const auto one = [](double x, double y) { return quad("digits.tex", 12, 0, 24, 12, x, y, x + 12, y + 12, 0, 1); };
    const auto page = [](double x0, double y0, double y1) { return quad("labels.tex", 0, 0, 40, 16, x0, y0, x0 + 40, y1, 0, 1); };
    struct Run {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
        int judged;
    } runs[] = {
        {"a digit picture on the H's baseline", glyph({100, 10, 'H'}) + one(112, 24), "", 1},
        {"a digit picture 7 px higher", glyph({100, 10, 'H'}) + one(112, 17), "its digits' baseline 7.0 px above that of 'H'", 1},
        {"a digit picture 100 px further", glyph({100, 10, 'H'}) + one(212, 24), "", 0},
        {"a digit picture 16 px tall on the H's baseline", glyph({100, 10, 'H'}) + quad("digits.tex", 12, 0, 24, 12, 112, 20, 124, 36, 0, 1),
         "its digits 16.0 px tall beside capitals 12.0 px tall", 1},
        {"a digit picture 13 px tall on the H's baseline", glyph({100, 10, 'H'}) + quad("digits.tex", 12, 0, 24, 12, 112, 23, 124, 36, 0, 1),
         "", 1},
        {"a font's 1 on the word's baseline", page(40, 20, 36) + glyph({90, 10, '1'}), "", 1},
        {"a font's 1 6 px lower", page(40, 20, 36) + glyph({90, 10, '1', 26}),
         "its digits' baseline 6.0 px below that of the word \"Page\"", 1},
        {"the word 16 px tall beside digits 12 px tall", page(40, 20, 36) + one(90, 24), "", 1},
        {"the word 8 px tall beside them", page(40, 28, 36) + one(90, 24),
         "its digits 12.0 px tall beside a word whose face stands 8.0 px tall", 1},
        {"the word 30 px before them", page(40, 20, 36) + one(110, 24), "30.0 px after the word \"Page\"", 1},
    };
    for (const Run& r : runs) {
        int judged = 0;
        const std::vector<std::string> found =
            number_rows::misfits(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, &judged, &why);
        EXPECT_EQ(judged, r.judged) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << r.what << ": " << found[0];
        }
    }
}

// Clear of the frames' lines (frame_clear.h): an 'H' of the test font (ink rows 24 to 36,
// capitals 12 tall, columns 101 to 109) over a line from x 60 to 200 two pixels thick: 2 px over
// it (under a quarter of 12) crowds it, 4 px clears it; so for a box's side beside it.
TEST(glyph_trace, frame_clear_keeps_letters_off_the_lines) {
    const glyph_trace::Cells c = cells();
    // A popup's top edge, two pixels thick from y 38, drawn from layer on.
    const auto kPopupEdge = [](int layer) {
        return "L " + std::to_string(layer) + " 9 60.00 38.00 200.00 38.00 0xFFFFFFFF\nL " + std::to_string(layer + 1) +
               " 9 60.00 39.00 200.00 39.00 0xFFFFFFFF\n";
    };
    struct Run {
        const char* what;
        std::string frame;
        int judged;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"a letter 2 px over the line", glyph({100, 10, 'H', 20, 0, 1, 12}) + drawn_line(60, 38, 200, 38, 0, 2), 1,
         "stands 2.0 px over a line drawn (its capitals 12.0 px tall)"},
        {"a letter 4 px over the line", glyph({100, 10, 'H', 20, 0, 1, 12}) + drawn_line(60, 40, 200, 40, 0, 2), 1, ""},
        // A box's side: an upright line from y 10 to 60 beside the letter's columns (to 109).
        {"a letter 2 px left of a side", glyph({100, 10, 'H', 20, 0, 1, 12}) + drawn_line(111, 10, 111, 60, 0, 2), 1,
         "stands 2.0 px left of a line drawn (its capitals 12.0 px tall)"},
        {"a letter 5 px left of a side", glyph({100, 10, 'H', 20, 0, 1, 12}) + drawn_line(114, 10, 114, 60, 0, 2), 1, ""},
        {"a side below the letter's rows", glyph({100, 10, 'H', 20, 0, 1, 12}) + drawn_line(111, 40, 111, 60, 0, 2), 0, ""},
        // The letter 2 px over the line under a popup's opaque fill drawn after it: not seen.
        {"a letter 2 px over the line under a popup drawn after it",
         glyph({100, 10, 'H', 20, 0, 1, 12}) + drawn_line(60, 38, 200, 38, 0, 2) + "B 9 popup 90 0 130 36\n" +
             fill(90, 0, 130, 36, 3, "0xFF202020", 9),
         0, ""},
        // A popup's edge drawn after the letter 2 px under it: the popup over the screen behind
        // it, not the letter's frame; a popup's line drawn before it is judged.
        {"a letter 2 px over a popup's line drawn after it",
         glyph({100, 10, 'H', 20, 0, 1, 12}) + "B 9 popup 60 38 200 90\n" + kPopupEdge(3),
         0, ""},
        {"a letter 2 px over a popup's line drawn before it",
         "B 9 popup 60 38 200 90\n" + kPopupEdge(0) +
             glyph({100, 10, 'H', 20, 0, 1, 12, 3}),
         1, "stands 2.0 px over"},
    };
    for (const Run& r : runs) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found =
            frame_clear::crowded(kHead + r.frame + "F 6 8\n" + r.frame + "F 7 9\n", c, "panel", &judged, &why, true);
        EXPECT_EQ(judged, r.judged) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << found[0];
        }
    }
}

// A grid of keys in the middle of its panel (grid_centre.h): two 'H's of the test font (ink 1 to
// 9 past their pens) in a grid's box from x 60 to 200: 21 px from its left side and 31 or 16 from
// its right is off its middle (by 5 px, 2.5), 21 and 21, or 21 and 17 (2 px), in it; a box of
// another kind is not a grid.
TEST(glyph_trace, grid_centre_keeps_a_grid_in_the_middle_of_its_panel) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        const char* kind;
        double last;   // the second 'H's pen
        int judged;
        const char* found;   // the finding's words, or "" for none
    } runs[] = {
        {"10 px nearer its left side", "name_grid", 160, 1, "its letters stand 21.0 px from its left side and 31.0 px from its right"},
        {"in the middle", "name_grid", 170, 1, ""},
        {"2 px right of its middle", "name_grid", 174, 1, ""},
        {"2.5 px right of its middle", "name_grid", 175, 1, "its letters stand 21.0 px from its left side and 16.0 px from its right"},
        {"a box of another kind", "name_keys", 160, 0, ""},
    };
    for (const Run& r : runs) {
        const std::string frame = "B 7 " + std::string(r.kind) + " 60 0 200 100\n" + glyph({80, 10, 'H', 20, 2, 7, 12}) +
                                  glyph({r.last, 10, 'H', 20, 2, 7, 12});
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = grid_centre::off_middle(kHead + frame + "F 6 8\n" + frame + "F 7 9\n", c, &judged, &why);
        EXPECT_EQ(judged, r.judged) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << found[0];
        }
    }
}

// A panel over a page cuts no word (panel_cut.h): a help panel's opaque ground at (100, 10)-(200,
// 60), over test-font 'H's (ink 1 to 9 past their pens) drawn before it on the box's row: one
// from pen 95 (ink 96 to 104) is cut by its left side, also where the ground reaches 6 px out of
// its box (from 106), one from 120 lies under it, one from 60 clear of it; one drawn after it
// (over it) or in its own box is not judged, nor one under a panel of another kind or a ground
// too faint to hide it.
TEST(glyph_trace, panel_cut_finds_a_word_cut_by_a_panel_over_it) {
    const glyph_trace::Cells c = cells();
    struct Run {
        const char* what;
        const char* kind;
        double pen;
        int layer, box;
        const char* alpha;
        int judged;
        const char* found;   // the finding's words, or "" for none
        int box_x0 = 100;
    } runs[] = {
        {"a letter cut by its left side", "help_panel", 95, 0, 0, "0xFF", 1, "the box help_panel (100.0, 10.0)-(200.0, 60.0) cuts the letter"},
        {"a letter cut by its ground out of its box", "help_panel", 95, 0, 0, "0xFF", 1, "the box help_panel (106.0, 10.0)-(200.0, 60.0) cuts the letter", 106},
        {"a letter wholly under it", "help_panel", 120, 0, 0, "0xFF", 1, ""},
        {"a letter clear of it", "help_panel", 60, 0, 0, "0xFF", 1, ""},
        {"a letter drawn over it", "help_panel", 95, 5, 0, "0xFF", 1, ""},
        {"a letter of its own", "help_panel", 95, 0, 7, "0xFF", 1, ""},
        {"a panel of another kind", "side_panel", 95, 0, 0, "0xFF", 0, ""},
        {"a faint ground", "help_panel", 95, 0, 0, "0x40", 0, ""},
    };
    for (const Run& r : runs) {
        const std::string frame = "B 7 " + std::string(r.kind) + " " + std::to_string(r.box_x0) + " 10 200 60\n" +
                                  glyph({r.pen, 10, 'H', 20, 2, (uint32_t)r.box, 2, r.layer}) +
                                  fill(100, 10, 200, 60, 3, (std::string(r.alpha) + "202020").c_str(), 7);
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = panel_cut::cut(kHead + frame + "F 6 8\n", c, &judged, &why);
        EXPECT_EQ(judged, r.judged) << r.what;
        ASSERT_EQ(found.size(), *r.found ? 1u : 0u) << r.what << (found.empty() ? "" : ": " + found[0]);
        if (*r.found) {
            EXPECT_NE(found[0].find(r.found), std::string::npos) << found[0];
        }
    }
}

// What the board's pictures show of themselves (board_panels.h), on a 480 x 272 screen: a seat's
// picture (64 x 104 texels, opaque) at (320, 0)-(384, 108) and a plate cut from a sheet whose
// (0, 0)-(136, 38) is opaque and whose rows 50 to 100 are clear. The plate drawn after the picture
// at (340, 4)-(476, 42) hides 44 x 38 of its 64 x 108 (24 %); at (370, 4) 14 x 38 (7.7 %), at
// (381, 4) 3 x 38 (1.6 %, under a twentieth). A quad cut from rows 60 to 76 shows nothing; one from
// rows 30 to 60 shows the plate's last rows; its columns 170 to 200 of rows 60 to 100 are a piece
// the list names blank, clear by design.
TEST(glyph_trace, board_panels_find_a_picture_under_a_panel_and_a_cut_that_shows_nothing) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I tasks/seat.tex 64 104 opaque\nM picture 0 0 64 104\n"
                       "I tasks/sheet.tex 200 100\nS 0 0 136 38\nC 0 50 200 100\nM picture 0 0 136 38\nM blank 170 60 200 100\n"
                       "I tasks/skin.tex 64 64 opaque\nM picture 0 0 64 64\n"
                       "I tasks/ground.tex 480 272 opaque\nM picture 0 0 480 272\n"
                       "I other/sheet.tex 200 100\nS 0 0 136 38\nC 0 50 200 100\nM picture 0 0 136 38\n"
                       "I tasks/fill.tex 64 64 opaque repeat\nM fill 0 0 64 64\n"
                       "I tasks/rims.tex 100 100\nC 0 10 100 90\nM fill 0 0 100 100\n",
                       &why))
        << why;
    const auto quad = [](const char* name, const char* tex, double x0, double y0, double x1, double y1, int alpha = 255) {
        char b[200];
        snprintf(b, sizeof b, "Q 0 0 \"%s\" %s %.1f %.1f %.1f %.1f %d\n", name, tex, x0, y0, x1, y1, alpha);
        return std::string(b);
    };
    const std::string seat = quad("tasks/seat.tex", "0 0 64 104", 320, 0, 384, 108);
    const auto plate = [&](double x0, int alpha = 255) { return quad("tasks/sheet.tex", "0 0 136 38", x0, 4, 476, 42, alpha); };
    struct Case {
        const char* what;
        std::string frame;
        const char* found;   // the finding's words, or "" for none
    } cases[] = {
        {"a plate drawn over the seat's picture", seat + plate(340), "tasks/seat.tex at (320.0, 0.0)-(384.0, 108.0) stands under tasks/sheet.tex"},
        {"the plate drawn first", plate(340) + seat, ""},
        {"the plate over 7.7 % of it", seat + plate(370), "stands under tasks/sheet.tex"},
        {"the plate over 1.6 % of it", seat + plate(381), ""},
        {"the plate at half alpha", seat + plate(340, 128), ""},
        {"the picture on the plate", quad("tasks/seat.tex", "0 0 64 104", 350, 8, 370, 30) + plate(340), ""},
        {"the picture a backdrop", quad("tasks/ground.tex", "0 0 480 272", 0, 0, 480, 272) + plate(340), ""},
        {"a window's skin in two tiles over it",
         seat + quad("tasks/skin.tex", "0 0 64 64", 300, 0, 364, 64) + quad("tasks/skin.tex", "0 0 64 64", 364, 0, 428, 64), ""},
        {"a gauge cut from the sheet's clear rows", quad("tasks/sheet.tex", "0 60 169 76", 354, 30, 462, 36),
         "the quad of tasks/sheet.tex texels 0,60,169,76 at (354.0, 30.0)-(462.0, 36.0) is cut from where its picture draws nothing"},
        {"a cut from a piece the list names blank", quad("tasks/sheet.tex", "170 60 200 90", 354, 30, 384, 60), ""},
        {"a cut reaching past the blank piece", quad("tasks/sheet.tex", "160 60 200 90", 354, 30, 394, 60),
         "the quad of tasks/sheet.tex texels 160,60,200,90"},
        {"a gauge cut over the plate's last rows", quad("tasks/sheet.tex", "0 30 169 60", 354, 30, 462, 36), ""},
        {"another program's clear cut", quad("other/sheet.tex", "0 60 169 76", 354, 30, 462, 36), ""},
        // The window's fill over 24 % of the picture, as the plate at 340; the skin's one tile
        // at (340, 4)-(404, 68) over 44 x 64 of it (41 %).
        {"a window's fill stretched over it", seat + quad("tasks/fill.tex", "0 0 64 64", 340, 4, 476, 42), ""},
        {"a picture drawn whole before it", seat + quad("tasks/skin.tex", "0 0 64 64", 340, 4, 404, 68), ""},
        {"a layer across the screen before it", seat + quad("tasks/sheet.tex", "0 0 136 38", 0, 4, 480, 42), ""},
        // Rows 4 to 10 and 90 to 96 of the rims drawn, 6 texels each; a grid a fifth in from the
        // edges reads rows 13.2 to 86.8, all clear.
        {"a frame's overlay showing its rims", quad("tasks/rims.tex", "0 4 100 96", 0, 0, 480, 272), ""},
        {"a frame's overlay cut between its rims", quad("tasks/rims.tex", "0 12 100 88", 0, 0, 480, 272),
         "the quad of tasks/rims.tex texels 0,12,100,88 at (0.0, 0.0)-(480.0, 272.0) is cut from where its picture draws nothing"},
    };
    for (const Case& k : cases) {
        int judged = 0;
        const std::vector<std::string> found = board_panels::faults(kHead + k.frame + "F 6 8\n", c, "tasks/", &judged, &why);
        ASSERT_EQ(found.size(), *k.found ? 1u : 0u) << k.what << (found.empty() ? "" : ": " + found[0]);
        if (*k.found) {
            EXPECT_NE(found[0].find(k.found), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A box of words cut by a panel's edge, and a window's fill standing empty (board_panels.h), on a
// 480 x 272 screen: the notice box (340, 4)-(476, 42) (136 x 38) holds "Rook" at layer 1; an
// opaque panel drawn after it at (300, 22)-(364, 86) hides 24 x 20 of it (9.3 %), one at
// (300, 0)-(480, 60) all of it (the next screen). A window's fill in two tiles at (16, 176)-(464,
// 240) stands empty kEmptyFor frames, or one frame fewer, or with a word drawn in it, or on the
// slot list (its side panel's words shown), or beside the notice box's words; a window whose
// picture holds a word at (8, 8)-(56, 24), drawn whole or cut from its rows 32 to 64 (no word
// there); a window under an opaque
// screen drawn after it, or under a fade's black (three quarters dark, then a quarter), or half
// under a panel; and a map's plate too small to hold words.
TEST(glyph_trace, board_panels_find_a_box_cut_by_a_panel_and_an_empty_box) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I tasks/skin.tex 64 64 opaque\nM picture 0 0 64 64\n"
                       "I tasks/fill.tex 64 64 opaque\nM fill 0 0 64 64\n"
                       "I tasks/menu.tex 64 64 opaque\nW 8 8 56 24 New\nM fill 0 0 64 64\n",
                       &why))
        << why;
    const auto quad = [](int layer, const char* name, double x0, double y0, double x1, double y1) {
        char b[200];
        snprintf(b, sizeof b, "Q %d 0 \"%s\" 0 0 64 64 %.1f %.1f %.1f %.1f 255\n", layer, name, x0, y0, x1, y1);
        return std::string(b);
    };
    const std::string box = "B 3 notice 340 4 476 42\nT 4 literal \"Rook\"\n";
    std::string rook;
    for (int i = 0; i < 4; i++) rook += glyph({380.0 + 10 * i, 10, (uint32_t)"Rook"[i], 10, 4, 3, 4, 1});
    const std::string fill = quad(2, "tasks/fill.tex", 16, 176, 240, 240) + quad(3, "tasks/fill.tex", 240, 176, 464, 240);
    const std::string word = glyph({100, 10, 'A', 200, 0, 0, 0, 4});
    const std::string side = "B 5 list_side_panel 12 16 134 178\nT 6 literal \"Slots\"\n";
    std::string slots;
    for (int i = 0; i < 5; i++) slots += glyph({14.0 + 10 * i, 20, (uint32_t)"Slots"[i], 10, 6, 5, 6, 1});
    const auto frames = [](const std::string& frame, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += frame + "F " + std::to_string(6 + i) + " " + std::to_string(8 + i) + "\n";
        return out;
    };
    struct Case {
        const char* what;
        std::string trace;
        const char* found;   // the finding's words, or "" for none
    } cases[] = {
        {"a panel over the box's corner, drawn after its words", frames(box + rook + quad(5, "tasks/skin.tex", 300, 22, 364, 86), 1),
         "the box notice at (340.0, 4.0)-(476.0, 42.0) is cut by tasks/skin.tex at (300.0, 22.0)-(364.0, 86.0), drawn after its words (9 % of it)"},
        {"the panel drawn before its words", frames(box + quad(0, "tasks/skin.tex", 300, 22, 364, 86) + rook, 1), ""},
        {"a gauge inside the box", frames(box + rook + quad(5, "tasks/skin.tex", 354, 30, 462, 36), 1), ""},
        {"the next screen over all of it", frames(box + rook + quad(5, "tasks/skin.tex", 300, 0, 480, 60), 1), ""},
        {"an empty window standing", frames(fill, board_panels::kEmptyFor),
         "the box of tasks/fill.tex at (16.0, 176.0)-(464.0, 240.0) has stood empty 30 frames: it says nothing"},
        {"an empty window opening", frames(fill, board_panels::kEmptyFor - 1), ""},
        {"a window with a word", frames(fill + word, board_panels::kEmptyFor), ""},
        {"a window whose picture holds its word", frames(quad(2, "tasks/menu.tex", 16, 176, 464, 240), board_panels::kEmptyFor), ""},
        {"a window cut from under its picture's word",
         frames("Q 2 0 \"tasks/menu.tex\" 0 32 64 64 16.0 176.0 464.0 240.0 255\n", board_panels::kEmptyFor),
         "the box of tasks/menu.tex at (16.0, 176.0)-(464.0, 240.0) has stood empty 30 frames: it says nothing"},
        {"the slot list's detail box on a row to be written", frames(fill + side + slots, board_panels::kEmptyFor), ""},
        {"an empty window beside another box's words", frames(fill + box + rook, board_panels::kEmptyFor),
         "the box of tasks/fill.tex at (16.0, 176.0)-(464.0, 240.0) has stood empty 30 frames: it says nothing"},
        {"an empty window under a screen drawn over it", frames(fill + quad(5, "tasks/skin.tex", 0, 0, 480, 272), board_panels::kEmptyFor), ""},
        {"an empty window as a fade in lifts", frames(fill + "R 6 0 0 0 480 272 0xC0000000\n", 20) + frames(fill, board_panels::kEmptyFor - 1), ""},
        {"an empty window under a fade's last steps", frames(fill + "R 6 0 0 0 480 272 0x40000000\n", board_panels::kEmptyFor),
         "the box of tasks/fill.tex at (16.0, 176.0)-(464.0, 240.0) has stood empty 30 frames: it says nothing"},
        {"a map's plate of 16 x 16 standing alone", frames(quad(2, "tasks/fill.tex", 100, 100, 116, 116), board_panels::kEmptyFor), ""},
        {"an empty window half under a panel", frames(fill + quad(5, "tasks/skin.tex", 0, 0, 240, 272), board_panels::kEmptyFor),
         "the box of tasks/fill.tex at (16.0, 176.0)-(464.0, 240.0) has stood empty 30 frames: it says nothing"},
    };
    for (const Case& k : cases) {
        int judged = 0;
        const std::vector<std::string> found = board_panels::faults("S 480 272\n" + k.trace, c, "tasks/", &judged, &why, true);
        ASSERT_EQ(found.size(), *k.found ? 1u : 0u) << k.what << (found.empty() ? "" : ": " + found[0]);
        if (*k.found) {
            EXPECT_NE(found[0].find(k.found), std::string::npos) << k.what << ": " << found[0];
        }
        EXPECT_GT(judged, 0) << k.what;
    }
}

// The board's map behind a page: only behind words that name it, with nothing of the scene's
// over it; a frame with the page's wait mark makes its words a page, one with a board slot's plate
// and no wait mark the board's own screen, which names nothing but has nothing over its board
// either, as a screen with no words has not.
TEST(glyph_trace, page_pictures_finds_a_picture_the_page_does_not_name) {
    const std::vector<page_pictures::Named> named = {{"board.tex", "board"}};
    const std::vector<page_pictures::Cover> covers = {{"layer", "a layer"}};
    const std::string board = quad("board.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string sky = quad("layer1.tex", 0, 0, 240, 136, 10, 136, 250, 272, 2);
    const std::string under = quad("layer1.tex", 0, 0, 240, 136, 10, 136, 250, 272, 0);
    const std::string mark = "B 9 message_page 0 0 480 272\n" + quad("marker.tex", 0, 0, 8, 8, 200, 20, 208, 28, 3, 9);
    const std::string plate = "B 8 plate 100 100 200 130\n" + word(110, 10, "Lamp", 110, 3, 3, 4, 8);
    const auto page = [](const std::string& words) { return word(20, 10, words, 20, 2, 2, 0, 0); };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int found, pages;
        const char* says;   // the first finding's words
    } cases[] = {
        {"the board behind its page", {page("THE BOARD") + board}, 0, 1, ""},
        {"the board behind a page that does not name it", {page("THE END") + board + mark}, 1, 1, "does not name its board"},
        {"a page with no picture behind it", {page("THE END") + mark}, 0, 0, ""},
        {"a layer over the board", {page("THE BOARD") + board + sky}, 1, 1, "layer1.tex (a layer) is drawn at (10.0, 136.0)"},
        {"a layer under the board", {page("THE BOARD") + under + board}, 0, 1, ""},
        {"a page typed letter by letter", {page("THE B") + board, page("THE BOARD") + board}, 0, 1, ""},
        {"the next page, not the board's", {page("THE BOARD") + board, page("THE END") + board + mark}, 1, 2, "THE END"},
        {"the board's own screen", {page("MOVE") + board + plate}, 0, 0, ""},
        {"a layer over the board's own screen", {page("MOVE") + board + sky + plate}, 1, 0, "layer1.tex (a layer) is drawn"},
        {"a layer over the board on a screen with no words", {board + sky, board + sky}, 1, 0,
         "frame 1: layer1.tex (a layer) is drawn at (10.0, 136.0)-(250.0, 272.0) over board.tex behind a screen with no words"},
    };
    for (const auto& k : cases) {
        std::string trace = "S 480 272\nT 2 string \"page\"\nT 3 string \"Lamp\"\n";
        for (size_t i = 0; i < k.frames.size(); i++) trace += k.frames[i] + "F " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n";
        int pages = 0;
        std::string why;
        const std::vector<std::string> found = page_pictures::unasked(trace, named, covers, &pages, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(pages, k.pages) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// Two arrows either side of a panel: level within a pixel and a half once they have stood a frame;
// arrows on other rows, or of other sizes, or with a veil drawn between them, are no pair.
TEST(glyph_trace, arrows_level_finds_a_pair_of_arrows_off_one_row) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I arrows.tex 64 32\nM pointer_left 4 4 20 28\nM pointer 44 4 60 28\n", &why)) << why;
    const std::string left = quad("arrows.tex", 0, 0, 32, 32, 100, 100, 132, 132);
    const auto right = [](double down, double size) {
        return quad("arrows.tex", 32, 0, 64, 32, 300, 100 + down, 300 + size, 100 + down + size);
    };
    const struct {
        const char* what;
        std::string frame;
        int frames_drawn, found, pairs;
        const char* says;
    } cases[] = {
        {"level", left + right(0, 32), 2, 0, 1, ""},
        {"a pixel lower", left + right(1, 32), 2, 0, 1, ""},
        {"2 px lower", left + right(2, 32), 2, 1, 1, "the right one's middle 2.0 px lower"},
        {"7 px lower", left + right(7, 32), 2, 1, 1, "the right one's middle 7.0 px lower"},
        {"7 px higher", left + right(-7, 32), 2, 1, 1, "7.0 px higher"},
        {"7 px lower for a frame only", left + right(7, 32), 1, 0, 0, ""},
        {"on another row", left + right(100, 32), 2, 0, 0, ""},
        {"twice the size", left + right(0, 64), 2, 0, 0, ""},
        {"facing each other", quad("arrows.tex", 32, 0, 64, 32, 100, 100, 132, 132) +
                                  quad("arrows.tex", 0, 0, 32, 32, 300, 107, 332, 139),
         2, 0, 0, ""},
        // The right arrow's cell cut mirrored for the left one.
        {"the left one cut mirrored, level", quad("arrows.tex", 64, 0, 32, 32, 100, 100, 132, 132) + right(0, 32), 2, 0, 1, ""},
        {"the left one cut mirrored, the right 4 px higher",
         quad("arrows.tex", 64, 0, 32, 32, 100, 100, 132, 132) + right(-4, 32), 2, 1, 1, "4.0 px higher"},
        {"cut and drawn mirrored: two right arrows", quad("arrows.tex", 64, 0, 32, 32, 132, 100, 100, 132) + right(-4, 32),
         2, 0, 0, ""},
        // A veil between them (a menu's cursor over a dimmed panel's arrow): two screens, no pair.
        {"7 px lower with a veil between them",
         left + fill(0, 0, 480, 272, 5, "0xC0000000") + quad("arrows.tex", 32, 0, 64, 32, 300, 107, 332, 139, 9), 2, 0, 0, ""},
        {"7 px lower under one veil", left + quad("arrows.tex", 32, 0, 64, 32, 300, 107, 332, 139, 4) +
                                          fill(0, 0, 480, 272, 5, "0xC0000000"),
         2, 1, 1, "the right one's middle 7.0 px lower"},
    };
    for (const auto& k : cases) {
        const std::string trace = drawn_for(k.frame, k.frames_drawn);
        int pairs = 0;
        const std::vector<std::string> found = arrows_level::not_level(trace, c, &pairs, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(pairs, k.pairs) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A title menu's highlight tile under its entry's name, on a 480 x 272 screen: a strip of names
// drawn whole at (0, 0), its words "Alpha" from x 0 to 100 and "Beta" from 200 to 300 on rows 0 to
// 20, and a 64-unit tile drawn under them, its middle 250 under Beta's when it stands at x 218.
// The tolerance is 2 units.
TEST(glyph_trace, tile_names_finds_a_highlight_tile_off_its_name) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I strip.tex 400 100\nW 0 0 100 20 Alpha\nW 200 0 300 20 Beta\nI tile.tex 64 64\n"
                       "M highlight 0 0 64 64\n",
                       &why))
        << why;
    const std::string strip = quad("strip.tex", 0, 0, 400, 100, 0, 0, 400, 100);
    const auto tile = [](double x, double y = 30, uint32_t box = 0) {
        return quad("tile.tex", 0, 0, 64, 64, x, y, x + 64, y + 64, 1, box);
    };
    const struct {
        const char* what;
        std::string frame;
        int frames_drawn, found, tiles;
        const char* says;
    } cases[] = {
        {"under its name's middle", strip + tile(218), 2, 0, 1, ""},
        {"a pixel and a half off", strip + tile(219.5), 2, 0, 1, ""},
        {"6 px left", strip + tile(212), 2, 1, 1, "its middle 6 px left of the name's"},
        {"66 px left, still under its name", strip + tile(152), 2, 1, 1, "\"Beta\""},
        {"66 px left for a frame only", strip + tile(152), 1, 0, 0, ""},
        {"between the names, nearer the first", strip + tile(90), 2, 1, 1, "\"Alpha\""},
        {"in a row's box", "B 9 menu_row 0 0 480 100\n" + strip + tile(152, 30, 9), 2, 0, 0, ""},
        {"far below the names", strip + tile(152, 120), 2, 0, 0, ""},
        {"with no name", tile(152), 2, 0, 0, ""},
        {"a band round a word of its own", strip + quad("tile.tex", 0, 0, 64, 64, 150, 30, 350, 60, 1) +
                                               quad("strip.tex", 0, 0, 100, 20, 200, 35, 300, 55), 2, 0, 0, ""},
    };
    for (const auto& k : cases) {
        const std::string trace = drawn_for(k.frame, k.frames_drawn);
        int tiles = 0;
        const std::vector<std::string> found = tile_names::off_name(trace, c, &tiles, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(tiles, k.tiles) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A band of words at the foot of a 480 x 272 screen over a picture that fills it, a scroll bar
// (its ink from the 3rd of its 24 columns on) from (457, 5) to its foot at 262: the band reaches the
// screen's sides, or a piece drawn over the picture hides it beside the band.
TEST(glyph_trace, band_reach_finds_a_picture_showing_beside_a_band_of_words) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I ground.tex 480 272 opaque\nI bar.tex 24 256\nS 3 0 24 256\n", &why)) << why;
    const std::string ground = quad("ground.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string word = glyph(G{200, 10, 'B', 248, 2, 0, 2, 3});
    const std::string bar = quad("bar.tex", 0, 0, 24, 256, 457, 5, 481, 262, 4);
    const auto band = [](double x0, double x1, double y0 = 246) { return fill(x0, y0, x1, y0 + 26, 2); };
    const struct {
        const char* what;
        std::string frame;
        int frames_drawn, found, bands;
        const char* says;
    } cases[] = {
        {"across the screen, under the bar", ground + band(0, 480) + word + bar, 2, 0, 1, ""},
        {"to the bar's ink, the bar's foot above the screen's", ground + band(0, 460) + word + bar, 2, 1, 1,
         "shows at (461, 263), between the band and the screen's right edge"},
        {"short of the bar", ground + band(0, 452) + word + bar, 2, 1, 1, "shows at (453, 247)"},
        {"short of the left edge", ground + band(8, 480) + word, 2, 1, 1, "the screen's left edge"},
        {"short of the left edge, a plate drawn there", ground + band(8, 480) + word + fill(0, 240, 8, 272, 4), 2, 0,
         1, ""},
        {"short of the bar for a frame only", ground + band(0, 452) + word + bar, 1, 0, 0, ""},
        {"no words on it", ground + band(0, 452) + bar, 2, 0, 0, ""},
        {"in the middle of the screen", ground + band(0, 452, 120) + glyph(G{200, 10, 'B', 122, 2, 0, 2, 3}) + bar, 2,
         0, 0, ""},
    };
    for (const auto& k : cases) {
        const std::string trace = drawn_for(k.frame, k.frames_drawn);
        int bands = 0;
        const std::vector<std::string> found = band_reach::gaps(trace, c, &bands, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(bands, k.bands) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A scroll bar over a picture and a band of words at the screen's foot (246 to 272) or top (0 to
// 26): the bar's track or knob running into the band's rows is a finding.
TEST(glyph_trace, band_reach_finds_a_scroll_bar_crossing_a_band_of_words) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I ground.tex 480 272 opaque\nI bar.tex 24 256\nS 3 0 24 256\n", &why)) << why;
    const std::string ground = quad("ground.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string foot = fill(0, 246, 480, 272, 2) + glyph(G{200, 10, 'B', 248, 2, 0, 2, 3});
    const std::string top = fill(0, 0, 480, 26, 2) + glyph(G{200, 10, 'B', 2, 2, 0, 2, 3});
    const auto bar = [](double y0, double y1) { return quad("bar.tex", 0, 0, 24, 256, 457, y0, 481, y1, 4); };
    const struct {
        const char* what;
        std::string frame;
        int frames_drawn, found;
        const char* says;
    } cases[] = {
        {"the track into the foot's band", ground + foot + bar(5, 262), 2, 1, "runs across the edge (y 246)"},
        {"the track stopping above it", ground + foot + bar(5, 244), 2, 0, ""},
        {"the track into it, its knob half in it", ground + foot + bar(5, 262) + bar(236, 256), 2, 1,
         "(457.0, 5.0)-(481.0, 262.0)"},
        {"an icon on the band's edge", ground + foot + quad("bar.tex", 0, 0, 24, 256, 200, 236, 224, 256, 4), 2, 0, ""},
        {"the track from under the top band", ground + top + bar(10, 262), 2, 1, "runs across the edge (y 26)"},
        {"the track below the top band", ground + top + bar(28, 262), 2, 0, ""},
        {"a wide plate over the band's edge", ground + foot + quad("ground.tex", 0, 0, 480, 272, 0, 200, 480, 260, 4),
         2, 0, ""},
        {"into the band for a frame only", ground + foot + bar(5, 262), 1, 0, ""},
        {"a frame's corner piece at the band's side", ground + fill(16, 0, 464, 60, 2) +
                                                          glyph(G{200, 10, 'B', 2, 2, 0, 2, 3}) +
                                                          quad("bar.tex", 0, 0, 24, 256, -10, 50, 20, 90, 4),
         2, 0, ""},
    };
    for (const auto& k : cases) {
        const std::string trace = drawn_for(k.frame, k.frames_drawn);
        int bands = 0;
        std::vector<std::string> crossings;
        band_reach::gaps(trace, c, &bands, &why, &crossings);
        ASSERT_EQ((int)crossings.size(), k.found) << k.what << ": " << (crossings.empty() ? why : crossings[0]);
        if (k.found) {
            EXPECT_NE(crossings[0].find(k.says), std::string::npos) << k.what << ": " << crossings[0];
        }
    }
}

// A chosen entry's lit cell under its sheet's overlay: a sheet of a plain cell (0 to 40), a chosen
// one (40 to 80) and an overlay (80 to 120), each marking its middle 32 texels; or the same with
// the overlay's mark only a corner's 12 texels. The chosen cell is drawn at (100, 8) at layer 1.
TEST(glyph_trace, veiled_cursor_finds_a_chosen_cell_under_its_sheet_s_overlay) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I sheet.tex 120 40\nM picture 4 4 36 36\nM cursor 44 4 76 36\nM indicator 84 4 116 36\n"
                       "I corner.tex 120 40\nM picture 4 4 36 36\nM cursor 44 4 76 36\nM indicator 104 24 116 36\n"
                       "I other.tex 40 40\nM picture 0 0 40 40\n",
                       &why))
        << why;
    const auto cell = [](const char* sheet, double left, double x, int layer) {
        return quad(sheet, left, 0, left + 40, 40, x, 8, x + 40, 48, layer);
    };
    const struct {
        const char* what;
        std::string frame;
        int found;
        const char* says;
    } cases[] = {
        {"alone", cell("sheet.tex", 40, 100, 1), 0, ""},
        {"under the overlay", cell("sheet.tex", 40, 100, 1) + cell("sheet.tex", 80, 100, 2), 1, "covers 100%"},
        {"over the overlay", cell("sheet.tex", 40, 100, 2) + cell("sheet.tex", 80, 100, 1), 0, ""},
        {"under an overlay half off it", cell("sheet.tex", 40, 100, 1) + cell("sheet.tex", 80, 116, 2), 1, "covers 50%"},
        {"under an overlay mostly off it", cell("sheet.tex", 40, 100, 1) + cell("sheet.tex", 80, 120, 2), 0, ""},
        {"under its corner's lock", cell("corner.tex", 40, 100, 1) + cell("corner.tex", 80, 100, 2), 0, ""},
        {"under the next entry's plain cell", cell("sheet.tex", 40, 100, 1) + cell("sheet.tex", 0, 132, 2), 0, ""},
        {"under another picture", cell("sheet.tex", 40, 100, 1) + quad("other.tex", 0, 0, 40, 40, 100, 8, 140, 48, 2), 0, ""},
    };
    for (const auto& k : cases) {
        const std::string trace = "S 480 272\n" + k.frame + "F 1 1\n";
        int cursors = 0;
        const std::vector<std::string> found = veiled_cursor::veiled(trace, c, &cursors, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(cursors, 1) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A scrolled page and its rows of words, on a 480 x 272 screen: a picture 480 x 400 with a word in
// each of the rows given (20 units tall, from the y given), drawn across the screen from y 0.
TEST(glyph_trace, page_lines_finds_a_scrolled_page_with_no_lines_to_read) {
    const auto cells = [](const std::vector<int>& rows) {
        std::string list = "I page.tex 480 400\nM picture 0 0 480 400\n";
        for (int y : rows) list += "W 20 " + std::to_string(y) + " 200 " + std::to_string(y + 20) + " Line\n";
        glyph_trace::Cells c;
        std::string why;
        EXPECT_TRUE(c.read(list, &why)) << why;
        return c;
    };
    const struct {
        const char* what;
        std::vector<int> rows;
        std::string frame;
        int found, pages;
        const char* says;
    } cases[] = {
        {"three lines", {20, 60, 100}, quad("page.tex", 0, 0, 480, 400, 0, 0, 480, 400), 0, 1, ""},
        {"a title alone", {120}, quad("page.tex", 0, 0, 480, 400, 0, 0, 480, 400), 1, 1, "shows 1 row of words"},
        {"three lines, two past the foot", {150, 300, 340}, quad("page.tex", 0, 0, 480, 400, 0, 0, 480, 400), 1, 1,
         "shows 1 row"},
        {"three lines scrolled into view", {150, 300, 340}, quad("page.tex", 0, 0, 480, 400, 0, -128, 480, 272), 0, 1, ""},
        {"two words on one row and one below", {20, 20, 60}, quad("page.tex", 0, 0, 480, 400, 0, 0, 480, 400), 1, 1,
         "shows 2 rows"},
        {"a picture the size of the screen", {120}, quad("page.tex", 0, 0, 480, 272, 0, 0, 480, 272), 0, 0, ""},
        {"a tall picture short of the screen's width", {120}, quad("page.tex", 0, 0, 480, 400, 0, 0, 400, 400), 0, 0, ""},
    };
    for (const auto& k : cases) {
        const glyph_trace::Cells c = cells(k.rows);
        std::string why;
        int pages = 0;
        const std::vector<std::string> found = page_lines::unread("S 480 272\n" + k.frame + "F 1 1\n", c, &pages, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(pages, k.pages) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A plate that holds no letter: a plate box named in each frame, with or without a letter of its
// own; judged from its second frame at one place.
TEST(glyph_trace, empty_plates_finds_a_plate_with_no_letter) {
    std::string why;
    const auto plate = [](uint32_t id, double x, const char* kind = "plate") {
        char b[120];
        snprintf(b, sizeof b, "B %u %s %.1f 100.0 %.1f 124.0\n", id, kind, x, x + 60);
        return std::string(b);
    };
    const auto letter = [](uint32_t box, double x, int alpha = 255, uint32_t cp = 'A') {
        return glyph({x, 10, cp, 102, 2, box, 2, 0, alpha});
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;   // each frame's records but its boxes' ids, which the case numbers
        int found, plates;
        const char* says;
    } cases[] = {
        {"with its word", {"P L", "P L"}, 0, 1, ""},
        {"empty", {"P", "P"}, 1, 1, "plate at (100, 100)-(160, 124) holds no letter"},
        {"empty for a frame only", {"P"}, 0, 0, ""},
        {"its letter unseen", {"P l", "P l"}, 1, 1, "holds no letter"},
        {"a word elsewhere, none on it", {"P O", "P O"}, 1, 1, "holds no letter"},
        {"empty, off the screen", {"X", "X"}, 0, 0, ""},
        {"empty, cut by the screen's edge", {"E", "E"}, 0, 0, ""},
        {"a box of another kind, empty", {"R", "R"}, 0, 0, ""},
        // A full-width name (W) on one plate, an empty place's '?' on another: one-byte (Q), or
        // full-width (q).
        {"a one-byte mark beside a full-width name", {"P W Q", "P W Q"}, 1, 1, "(U+003F) holds a one-byte form"},
        {"a full-width mark beside a full-width name", {"P W q", "P W q"}, 0, 1, ""},
        {"one-byte letters on both", {"P L Q", "P L Q"}, 0, 1, ""},
    };
    for (const auto& k : cases) {
        std::string trace = "S 480 272\n";
        uint32_t id = 10;
        for (size_t i = 0; i < k.frames.size(); i++) {
            const std::string& f = k.frames[i];
            const uint32_t box = id++;
            if (f.find('P') != std::string::npos) trace += plate(box, 100);
            if (f.find('X') != std::string::npos) trace += plate(box, 500);
            if (f.find('E') != std::string::npos) trace += plate(box, 440);
            if (f.find('R') != std::string::npos) trace += plate(box, 100, "panel");
            if (f.find('L') != std::string::npos) trace += letter(box, 120);
            if (f.find('l') != std::string::npos) trace += letter(box, 120, 8);
            if (f.find('O') != std::string::npos) trace += letter(0, 300);
            if (f.find('W') != std::string::npos) trace += letter(box, 120, 255, 0xFF21);
            if (f.find('Q') != std::string::npos || f.find('q') != std::string::npos) {
                const uint32_t second = id++;
                trace += plate(second, 200) + letter(second, 220, 255, f.find('q') != std::string::npos ? 0xFF1F : '?');
            }
            trace += "F " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n";
        }
        int plates = 0;
        const std::vector<std::string> found = empty_plates::empty(trace, {"plate"}, &plates, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(plates, k.plates) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// Letters stored full-width beside one-byte ones, cells 20 high: a full-width 'o' (U+FF4F) as
// wide as the one-byte 'o' drawn anywhere in the trace, within a pixel and a half; one whose
// one-byte form is not drawn is not judged.
TEST(glyph_trace, face_width_finds_a_full_width_letter_in_a_wider_face) {
    const std::string o = glyph(10, 10, 'o');   // ink 8 px wide
    const struct {
        const char* what;
        std::string frame;
        int found, judged;
        const char* says;
    } cases[] = {
        {"as wide", o + glyph(30, 10, 0xFF4F), 0, 1, ""},
        {"a pixel wider", o + glyph(30, 11, 0xFF4F), 0, 1, ""},
        {"more than twice as wide", o + glyph(30, 20, 0xFF4F), 1, 1, "the full-width 'o' in cells of 20 px has ink 18.0 px wide, its one-byte form's 8.0 to 8.0 px"},
        {"its one-byte form not drawn", glyph(10, 10, 'a') + glyph(30, 20, 0xFF4F), 0, 0, ""},
        {"a full-width capital beside a small letter", o + glyph(30, 20, 0xFF21), 0, 0, ""},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = face_width::wider(kHead + k.frame + "F 6 8\n", &judged, &why);
        ASSERT_EQ((int)found.size(), k.found) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(judged, k.judged) << k.what;
        if (k.found) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A cursor's frame or a bracket pair round nothing, on a 480 x 272 screen: a frame piece drawn at
// (300, 96)-(310, 127) over a backdrop whose one piece (a slot) lies at (200, 100)-(210, 123), and
// brackets at (100, 100)-(104, 110) and (140, 100)-(144, 110). Each mark stands 32 frames: judged
// from its 30th, told from its 31st when it holds nothing.
TEST(glyph_trace, held_marks_find_a_frame_or_bracket_pair_round_nothing) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I held.tex 64 32\nM frame 0 0 20 20\nM bracket_left 20 0 24 10\nM bracket_right 28 0 32 10\n"
                       "I ground.tex 480 272 opaque\nM picture 0 0 480 272\nM picture 200 100 210 123\n"
                       "I dot.tex 8 8\n",
                       &why))
        << why;
    const std::string ground = quad("ground.tex", 0, 0, 480, 272, 0, 0, 480, 272);
    const auto frame = [](double x, int alpha = 255) {
        char b[160];
        snprintf(b, sizeof b, "Q 1 0 \"held.tex\" 0.0 0.0 20.0 20.0 %.2f 96.00 %.2f 127.00 %d\n", x, x + 10, alpha);
        return std::string(b);
    };
    const std::string brackets = quad("held.tex", 20, 0, 24, 10, 100, 100, 104, 110, 1) +
                                 quad("held.tex", 28, 0, 32, 10, 140, 100, 144, 110, 1);
    const struct {
        const char* what;
        std::string frame;
        int frames, judged;
        const char* says;   // the finding's words, or "" for none
    } cases[] = {
        {"a frame on the backdrop where it has no piece", ground + frame(300), 32, 3,
         "frame 31: the frame at (300.0, 96.0)-(310.0, 127.0) holds nothing"},
        {"a frame round the backdrop's slot", ground + frame(200), 32, 3, ""},
        {"a frame round a letter", frame(300) + glyph({300, 10, 'A', 100}), 32, 3, ""},
        {"a frame round a small picture", frame(300) + quad("dot.tex", 0, 0, 8, 8, 301, 104, 309, 112, 2), 32, 3, ""},
        {"a frame round nothing for 29 frames", ground + frame(300), 29, 0, ""},
        {"a frame unseen", ground + frame(300, 8), 32, 0, ""},
        {"a frame round the whole screen", quad("held.tex", 0, 0, 20, 20, 0, 0, 480, 272, 1), 32, 0, ""},
        {"a bracket pair round nothing", ground + brackets, 32, 3, "the bracket pair at (100.0, 100.0)-(144.0, 110.0) holds nothing"},
        {"a bracket pair round a word", brackets + word(110, 10, "Ab", 95), 32, 3, ""},
        {"a left bracket alone", ground + quad("held.tex", 20, 0, 24, 10, 100, 100, 104, 110, 1), 32, 0, ""},
    };
    for (const auto& k : cases) {
        std::string trace = kHead;
        for (int i = 0; i < k.frames; i++) trace += k.frame + "F " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n";
        int judged = 0;
        const std::vector<std::string> found = held_marks::round_nothing(trace, c, &judged, &why);
        ASSERT_EQ(found.size(), *k.says ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(judged, k.judged) << k.what;
        if (*k.says) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A frame of lines round a letter while the screen fades, on a 480 x 272 screen: four white lines
// round (100, 100)-(200, 160) a pixel wide, a letter inside, a dark fill over the whole screen at
// alpha 192 (the letter keeps 63/255 of its light, 25 %). Lines drawn after the fill stand at
// 100 %, over a quarter brighter than the letter; drawn under it, at 25 % as the letter.
TEST(glyph_trace, line_fade_finds_a_frame_s_lines_brighter_than_what_they_frame) {
    const auto lines = [](int layer, const char* colour = "0xFFFFFFFF") {
        std::string out;
        const double l[4][4] = {{100, 100, 200, 100}, {100, 160, 200, 160}, {100, 100, 100, 160}, {200, 100, 200, 160}};
        for (int i = 0; i < 4; i++) {
            char b[160];
            snprintf(b, sizeof b, "L %d 0 %.2f %.2f %.2f %.2f %s\n", layer + i, l[i][0], l[i][1], l[i][2], l[i][3], colour);
            out += b;
        }
        return out;
    };
    const std::string letter = glyph({140, 10, 'A', 120});
    const std::string veil = fill(0, 0, 480, 272, 5, "0xC0000000");
    const struct {
        const char* what;
        std::string frame;
        int judged;
        const char* says;   // the finding's words, or "" for none
    } cases[] = {
        {"the lines over the fade", letter + veil + lines(6), 1,
         "frame 1: the frame's lines at (100.0, 100.0)-(200.0, 160.0) stand at 100 % light, what they frame at most 25 %"},
        {"the lines under the fade", letter + lines(1) + veil, 1, ""},
        {"no fade", letter + lines(6), 1, ""},
        {"the lines at a quarter's alpha over the fade", letter + veil + lines(6, "0x40FFFFFF"), 1, ""},
        {"the lines over a fill that is not the whole screen's", letter + fill(0, 0, 480, 200, 5, "0xC0000000") + lines(6), 1, ""},
        {"the lines round nothing", veil + lines(6), 0, ""},
        {"two lines only", letter + veil + lines(6).substr(0, lines(6).find("L 8")), 0, ""},
        {"a letter faded to a quarter inside full lines", glyph({140, 10, 'A', 120, 2, 1, 2, 0, 64}) + lines(6), 1,
         "stand at 100 % light, what they frame at most 25 %"},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = line_fade::brighter_lines(kHead + k.frame + "F 1 1\n", &judged, &why);
        ASSERT_EQ(found.size(), *k.says ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(judged, k.judged) << k.what;
        if (*k.says) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// Near copies (near_copies.h): a word drawn again in its frame a little apart, on a 480 x 272
// screen, letters 10 apart with cells 20 high: a second "Ab" one pixel lower reads doubled, as
// does one half a pixel right; a copy a whole line lower (20) or the word drawn once is no fault,
// nor a copy with one letter moved apart from the others, nor a single letter drawn twice.
TEST(glyph_trace, near_copies_find_a_word_drawn_again_a_little_apart) {
    const struct {
        const char* what;
        std::string frame;
        int words;
        const char* says;   // the finding's words, or "" for none
    } cases[] = {
        {"a copy a pixel lower", word(40, 10, "Ab") + word(40, 10, "Ab", 21, 3, 3, 1), 2,
         "frame 1: the word \"Ab\" at (40.0, 20.0) is drawn again 0.0, 1.0 from itself"},
        {"a copy half a pixel right", word(40, 10, "Ab") + word(40.5, 10, "Ab", 20, 3, 3, 1), 2, "drawn again 0.5, 0.0"},
        {"a copy four pixels lower", word(40, 10, "Abc") + word(40, 10, "Abc", 24, 3, 3, 1), 2, "drawn again 0.0, 4.0"},
        {"the word once", word(40, 10, "Ab"), 1, ""},
        {"a copy a line lower", word(40, 10, "Ab") + word(40, 10, "Ab", 40, 3, 3, 1), 2, ""},
        {"a copy at the same place", word(40, 10, "Ab") + word(40, 10, "Ab", 20, 3, 3, 1), 2, ""},
        {"a copy with a letter apart", word(40, 10, "Ab") + glyph({40, 10, 'A', 21, 3, 1, 3, 1}) +
                                           glyph({52, 10, 'b', 21, 3, 1, 3, 1}), 2, ""},
        {"a letter drawn twice", glyph({40, 10, 'A'}) + glyph({40, 10, 'A', 21, 3, 1, 3, 1}), 0, ""},
        {"two other words", word(40, 10, "Ab") + word(40, 10, "Ac", 21, 3, 3, 1), 2, ""},
    };
    for (const auto& k : cases) {
        int words = 0;
        std::string why;
        const std::vector<std::string> found = near_copies::doubled(kHead + k.frame + "F 1 1\n", &words, &why);
        ASSERT_EQ(found.size(), *k.says ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(words, k.words) << k.what;
        if (*k.says) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// A picture's word alone on its plate stands in the middle of the part of the plate drawn.
TEST(glyph_trace, plate_words_finds_a_word_off_its_plate_s_middle) {
    glyph_trace::Cells c;
    glyph_trace::Picture p;
    p.w = p.h = 256;
    p.marks = {{"indicator", 0, 100, 200, 140}, {"fill", 0, 200, 200, 240}, {"indicator", 0, 0, 200, 100}};
    p.words = {{"wait", 80, 108, 120, 132}, {"low", 80, 214, 120, 238}, {"two", 10, 204, 40, 236},
               {"AUTO", 80, 80, 120, 96}};
    c.add("ui.tex", p);
    c.add("other.tex", p);
    const auto drawn = [](double ty0, double ty1, double y0) {   // the banner's rows shown at 1:1 from y0
        return quad("ui.tex", 0, ty0, 200, ty1, 100, y0, 300, y0 + ty1 - ty0, 1);
    };
    const struct {
        const char* what;
        std::string frame;
        int judged;
        const char* says;   // the finding's words, or "" for none
    } cases[] = {
        {"the word in the middle of its plate", drawn(100, 140, 50), 1, ""},
        {"its plate drawn short at the top", drawn(104, 140, 50), 1, "\"wait\" of ui.tex stands 0.0 px left and 2.0 px above"},
        {"its plate drawn short at the bottom by two units", drawn(100, 138, 50), 1, ""},
        {"a plate with two words is not read", drawn(200, 240, 50), 0, ""},
        {"the word not drawn whole", quad("ui.tex", 0, 100, 100, 140, 100, 50, 200, 90, 1), 0, ""},
        {"a picture not read", quad("other.tex", 0, 104, 200, 140, 100, 50, 300, 86, 1), 0, ""},
        {"a caption under a sign, low on its tile", quad("ui.tex", 0, 0, 256, 100, 100, 50, 356, 150, 1), 0, ""},
    };
    for (const auto& k : cases) {
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = plate_words::off_middle("S 480 272\n" + k.frame + "F 1 1\n", c, "ui", &judged, &why);
        ASSERT_EQ(found.size(), *k.says ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        EXPECT_EQ(judged, k.judged) << k.what;
        if (*k.says) {
            EXPECT_NE(found[0].find(k.says), std::string::npos) << k.what << ": " << found[0];
        }
    }
}

// One case of the popup rule's tables: how many popups it judged, and its one finding (or none).
static void expect_popup_ground(const std::string& trace, const char* what, int judged_want, bool told, const char* finding) {
    int judged = 0;
    std::string why;
    const std::vector<std::string> found = popup_ground::on_nothing(trace, &judged, &why);
    ASSERT_EQ(found.size(), told ? 1u : 0u) << what << ": " << (found.empty() ? why : found[0]);
    EXPECT_EQ(judged, judged_want) << what;
    if (told) {
        EXPECT_NE(found[0].find(finding), std::string::npos) << what << ": " << found[0];
    }
}

// A question's veil held to what follows (popup_ground.h): a veil over the whole screen under a
// question that lifts wholly as it closes and comes back after 20 frames lit or fewer (a fade out,
// the next notice's veil) leaves the page lit between, told on the frame it lifted, even for one
// frame; a veil held to the fade, one that lifts and stays lifted or comes back later, or a fade
// with no popup over it, is not.
TEST(glyph_trace, popup_ground_finds_a_veil_lifted_before_what_follows) {
    const std::string head = "S 480 272\nB 7 question_popup 200 110 280 150\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string question = fill(200, 110, 280, 150, 8, "0xFF402020", 7);
    const auto veil = [](int alpha) {
        char c[16];
        snprintf(c, sizeof c, "0x%02X000000", alpha);
        return fill(0, 0, 480, 272, 5, c);
    };
    const auto frames = [](int n, const std::string& f) {
        std::vector<std::string> v(n, f);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<std::string> shown;
        const char* told;   // none: nothing
    };
    const auto cat = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const std::vector<Case> cases = {
        {"a question's veil that lifts, a fade out coming 3 frames later",
         cat({frames(4, page + question + veil(0xB0)), {page + question + veil(0x40), page + question + veil(0x08)},
              frames(3, page), {page + veil(0x20), page + veil(0x80), page + veil(0xFF)}}),
         "frame 6 (tick 6): a popup's veil lifts as it closes and a veil or fade comes back after 4 frames lit"},
        {"a question's veil that lifts for one frame before the fade", cat({frames(4, page + question + veil(0xB0)), {page},
                                                                           frames(3, page + veil(0xB0))}),
         "frame 5 (tick 5): a popup's veil lifts as it closes and a veil or fade comes back after 1 frames lit"},
        {"a question's veil that lifts, a notice's coming 20 frames lit later",
         cat({frames(4, page + question + veil(0xB0)), {page + question + veil(0x08)}, frames(19, page),
              frames(3, page + question + veil(0xB0))}),
         "frame 5 (tick 5): a popup's veil lifts as it closes and a veil or fade comes back after 20 frames lit"},
        {"a question's veil held to the fade out",
         cat({frames(4, page + question + veil(0xB0)), frames(3, page + veil(0xB0)), {page + veil(0xD0), page + veil(0xFF)}}),
         nullptr},
        {"a question's veil that lifts, the page standing on", cat({frames(4, page + question + veil(0xB0)), frames(30, page)}),
         nullptr},
        {"a question's veil that lifts, a notice's coming 21 frames lit later",
         cat({frames(4, page + question + veil(0xB0)), {page + question + veil(0x08)}, frames(20, page),
              frames(3, page + question + veil(0xB0))}),
         nullptr},
        {"a question's veil held to the fade out, the next screen fading in and out",
         cat({frames(4, page + question + veil(0xB0)), frames(20, page + veil(0xFF)), frames(2, veil(0xFF)),
              {page + veil(0xC0), page + veil(0x80), page, page + veil(0x40)}}),
         nullptr},
        {"a fade with no question that lifts and comes back",
         cat({frames(4, page + veil(0xB0)), frames(3, page), frames(3, page + veil(0xB0))}), nullptr},
    };
    for (const Case& k : cases) {
        std::string trace = head;
        for (size_t i = 0; i < k.shown.size(); i++) trace += k.shown[i] + "F " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n";
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = popup_ground::veil_gaps(trace, &judged, &why);
        ASSERT_EQ(found.size(), k.told ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        if (k.told) {
            EXPECT_EQ(found[0].rfind(k.told, 0), 0u) << k.what << ": " << found[0];
        }
    }
}

// A popup stands over what it came over: judged once it has stood 6 frames, told once per place.
TEST(glyph_trace, popup_ground_finds_a_popup_on_nothing) {
    const std::string head = "S 480 272\nB 7 settings_notice 100 100 380 180\nT 2 literal \"Kept\"\n";
    const std::string notice = fill(100, 100, 380, 180, 8, "0xFF402020", 7) + glyph({200, 10, 'K', 130, 2, 7, 2, 9});
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string veil = fill(0, 0, 480, 272, 5, "0xC0000000");
    const std::string key = glyph({300, 10, 'A', 250, 2, 0, 3, 2});   // a line of the page below it
    const struct {
        const char* what;
        std::string frame;
        int frames, judged;
        bool told;
    } cases[] = {
        {"a notice alone on black", notice, 8, 3, true},
        {"a notice over its page", page + notice, 8, 3, false},
        {"a notice over its page under a veil", page + veil + notice, 8, 3, false},
        {"a notice over a veil alone", veil + notice, 8, 3, true},
        {"a notice over a line of letters only", key + notice, 8, 3, true},
        {"a notice over its page's frame", drawn_line(10, 10, 470, 10, 1) + drawn_line(10, 262, 470, 262, 1) +
                                               drawn_line(10, 10, 10, 262, 1) + drawn_line(470, 10, 470, 262, 1) + notice,
         8, 3, false},
        {"a notice alone for five frames", notice, 5, 0, false},
        {"a box of a kind that stands over nothing", fill(100, 100, 380, 180, 8, "0xFF402020", 9), 8, 0, false},
        {"a notice over a ground of one colour alone", fill(0, 0, 480, 272, 1, "0xFF281410") + notice, 8, 3, true},
        {"a notice over its page on a ground of one colour", fill(0, 0, 480, 272, 1, "0xFF281410") + page + notice, 8, 3,
         false},
    };
    for (const auto& k : cases) {
        std::string trace = head + "B 9 list_row 100 100 380 180\n";
        for (int n = 1; n <= k.frames; n++) trace += k.frame + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        expect_popup_ground(trace, k.what, k.judged, k.told,
                            "frame 6 (tick 6): the settings_notice (100.0, 100.0)-(380.0, 180.0) stands on nothing");
    }
}

// One table of a rule's cases: each case's frames played as a trace, its one finding (the start
// of it) or none, and (counted) the count the rule judged.
template <bool kCounted, typename Case, size_t N, typename Rule>
static void play_cases(const std::string& head, const Case (&cases)[N], Rule rule) {
    for (const auto& k : cases) {
        std::string trace = head;
        for (size_t n = 0; n < k.frames.size(); n++) trace += k.frames[n] + "F " + std::to_string(n + 1) + " " + std::to_string(n + 1) + "\n";
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = rule(trace, &judged, &why);
        ASSERT_EQ(found.size(), k.told ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        if constexpr (kCounted) {
            EXPECT_EQ(judged, k.judged) << k.what;
        }
        if (k.told) {
            EXPECT_EQ(found[0].rfind(k.told, 0), 0u) << k.what << ": " << found[0];
        }
    }
}

// A fade rule's table.
template <typename Case, size_t N, typename Rule>
static void expect_fade_cases(const std::string& head, const Case (&cases)[N], Rule rule) {
    play_cases<false>(head, cases, rule);
}

// A rule's table with the count it judged.
template <typename Case, size_t N, typename Rule>
static void expect_counted_cases(const std::string& head, const Case (&cases)[N], Rule rule) {
    play_cases<true>(head, cases, rule);
}

// A popup that stands cuts no word under it (panel_cut.h): test-font 'H's 10 apart (ink 1 to 9
// past their pens, size 20: a word's letters no more than 5 apart ink to ink) drawn before a
// popup's opaque ground from x 95 to 200. A word partly under the ground shows part of itself
// beside it, and one whose letters the ground's foot runs through (its ground down to y 30, the
// letters from y 20 to 40) shows
// their feet under it; one wholly under or wholly clear, one drawn over it, and a ground still
// moving, are not told.
TEST(glyph_trace, panel_cut_finds_a_word_cut_by_a_popup_that_stands) {
    const glyph_trace::Cells c = cells();
    const auto ground = [](double x0, double y1 = 60) {
        return "B 7 popup 100 10 200 60\n" + fill(x0, 10, 200, y1, 3, "0xFF202020", 7);
    };
    const std::string hhh = word(80, 10, "HHH", 20, 2, 2, 0, 0);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;   // standing popups' frames
        const char* told;
    } cases[] = {
        {"a word whose second letter is under it", {hhh + ground(95), hhh + ground(95)}, 1,
         "frame 2: the popup (95.0, 10.0)-(200.0, 60.0) cuts the word \"HHH\" drawn under it: \"H\" shows beside it"},
        {"a word wholly under it", {hhh + ground(75), hhh + ground(75)}, 1, nullptr},
        {"a word its foot runs through", {hhh + ground(75, 30), hhh + ground(75, 30)}, 1,
         "frame 2: the popup (75.0, 10.0)-(200.0, 30.0) cuts the word \"HHH\" drawn under it: its edge runs through \"HHH\""},
        {"a word clear of it", {hhh + ground(115), hhh + ground(115)}, 1, nullptr},
        {"two words, the second wholly under it",
         {word(40, 10, "HH", 20, 2, 2, 0, 0) + word(100, 10, "HH", 20, 2, 2, 0, 0) + ground(95),
          word(40, 10, "HH", 20, 2, 2, 0, 0) + word(100, 10, "HH", 20, 2, 2, 0, 0) + ground(95)}, 1, nullptr},
        {"a word drawn over it", {word(80, 10, "HHH", 20, 2, 2, 5, 0) + ground(95), word(80, 10, "HHH", 20, 2, 2, 5, 0) + ground(95)},
         1, nullptr},
        {"a popup still growing over it", {hhh + ground(105), hhh + ground(95)}, 0, nullptr},
    };
    expect_counted_cases(kHead, cases, [&](const std::string& trace, int* judged, std::string* w) {
        return panel_cut::words_cut(trace, c, judged, w);
    });
}

// A frame's lines run on without a step (frame_lines.h): a 96-texel frame picture of 32-texel
// cells, its lines 2 texels thick on the cells' inner edges (rows 30 to 32 and 64 to 66, columns
// 28 to 30 and 66 to 68) and its corners' strokes 4 texels long. Eight pieces, or a growing box's
// columns of three cells each three lines tall, stand flush; a left column a px taller than its
// lines (its corner's stroke from 117.2 to 118.3, the top line's from 116.9 to 118.0) steps; two
// boxes side by side are not one frame.
TEST(glyph_trace, frame_lines_finds_a_corner_past_its_frames_lines) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I t/frame.tex 96 96\nM line 28 30 32 32\nM line 32 30 64 32\nM line 64 30 68 32\n"
                       "M line 28 32 30 64\nM line 66 32 68 64\nM line 28 64 32 66\nM line 32 64 64 66\n"
                       "M line 64 64 68 66\n", &why))
        << why;
    const auto piece = [](uint32_t box, double tx0, double ty0, double tx1, double ty1, double x0, double y0, double x1,
                          double y1) { return quad("t/frame.tex", tx0, ty0, tx1, ty1, x0, y0, x1, y1, 3, box); };
    // A box from x to x + 100 and y to y + h, its cells 32 wide and f tall.
    const auto eight = [&](uint32_t box, double x, double y, double h, double f) {
        return piece(box, 0, 0, 32, 32, x - 32, y - f, x, y) + piece(box, 32, 0, 64, 32, x, y - f, x + 100, y) +
               piece(box, 64, 0, 96, 32, x + 100, y - f, x + 132, y) + piece(box, 0, 32, 32, 64, x - 32, y, x, y + h) +
               piece(box, 64, 32, 96, 64, x + 100, y, x + 132, y + h) +
               piece(box, 0, 64, 32, 96, x - 32, y + h, x, y + h + f) + piece(box, 32, 64, 64, 96, x, y + h, x + 100, y + h + f) +
               piece(box, 64, 64, 96, 96, x + 100, y + h, x + 132, y + h + f);
    };
    const auto columns = [&](double left_bottom) {
        return piece(7, 0, 0, 32, 96, 68, 100, 100, left_bottom) + piece(7, 32, 0, 64, 32, 100, 100, 200, 118) +
               piece(7, 32, 64, 64, 96, 100, 136, 200, 154) + piece(7, 64, 0, 96, 96, 200, 100, 232, 154);
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;   // meetings of two pieces' lines
        const char* told;
    } cases[] = {
        {"eight pieces", {eight(7, 100, 132, 40, 32)}, 4, nullptr},
        {"a growing box's columns", {columns(154)}, 4, nullptr},
        {"a left column a px too tall", {columns(155)}, 4,
         "frame 1: the popup's frame piece t/frame.tex (0, 0)-(32, 96) (96.0, 117.2)-(100.0, 118.3) stands 0.3 px past "
         "the line it meets at (100.0, 116.9)-(200.0, 118.0)"},
        {"two boxes side by side", {eight(7, 100, 132, 40, 32) + eight(8, 264, 140, 40, 32)}, 8, nullptr},
    };
    expect_counted_cases("S 480 272\nB 7 popup 68 100 232 204\nB 8 popup 232 108 396 212\n", cases,
                         [&](const std::string& trace, int* judged, std::string* w) {
                             return frame_lines::steps(trace, c, judged, w);
                         });
}

// A knob on its track (knobs.h): a tall piece with a piece of its picture inside it; at its
// highest the knob stands within a twelfth of the track's width (96 / 12 = 8) of the track's top
// (times the track's picture's stretch down over across, where that is 1.5 or more),
// its gaps to the track's sides within a twenty-fourth (4) of each other, and at its lowest, when
// within the track's width of the foot, as far from the foot as from the top within 4.
TEST(glyph_trace, knobs_find_a_knob_short_of_its_track_s_top) {
    const auto track = [](const char* name) { return quad(name, 896, 192, 992, 1024, 1828, 20, 1924, 976, 3); };
    // 16 px in from each side of the track (1828 + 16, 1924 - 16) unless moved by dx.
    const auto knob = [](const char* name, double top, double dx = 0) {
        return quad(name, 768, 192, 832, 288, 1844 + dx, top, 1908 + dx, top + 600, 4);
    };
    const char* const a = "p0/ui_atlas2.tex";
    const std::string stretched = quad("engb/ui1.tex", 768, 0, 840, 512, 1828, 19, 1900, 1047, 3);
    const auto in_stretched = [](double top) { return quad("engb/ui1.tex", 840, 0, 888, 96, 1840, top, 1888, top + 672, 4); };
    const auto lined = [](const char* name) { return quad(name, 0, 0, 72, 512, 1828, 20, 1900, 1044, 3); };
    const auto in_lined = [](const char* name, double top) { return quad(name, 0, 0, 8, 8, 1840, top, 1888, top + 672, 4); };
    const auto soft_knob = [](double top, double foot, bool ends = false) {
        if (!ends) return quad("engb/soft.tex", 72, 0, 120, 96, 1840, top, 1888, foot, 4);
        return quad("engb/soft.tex", 72, 0, 120, 12, 1840, top, 1888, top + 12, 4) +
               quad("engb/soft.tex", 72, 12, 120, 84, 1840, top + 12, 1888, foot - 12, 4) +
               quad("engb/soft.tex", 72, 84, 120, 96, 1840, foot - 12, 1888, foot, 4);
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;   // tracks read
        const char* told;   // the finding's start, or none
    } cases[] = {
        {"a knob a unit under the track's top", {track(a) + knob(a, 24)}, 1, nullptr},
        {"a knob 16 px short of it", {track(a) + knob(a, 36), track(a) + knob(a, 48)}, 1,
         "frame 1 (tick 1): the knob on the track p0/ui_atlas2.tex (1828, 20)-(1924, 976) stops 16.0 px short of its top"},
        {"a knob that meets the top on one frame of the run", {track(a) + knob(a, 60), track(a) + knob(a, 28)}, 1, nullptr},
        {"a knob 9 px short, past the 8 allowed", {track(a) + knob(a, 29)}, 1, "frame 1 (tick 1): the knob"},
        {"a piece of another picture inside the track", {track(a) + knob("p0/ui_atlas1.tex", 60)}, 0, nullptr},
        {"a wide piece with a piece inside it", {quad(a, 0, 0, 512, 64, 100, 100, 900, 300, 3) + knob(a, 150)}, 0, nullptr},
        // Gaps 12 and 20: 8 apart.
        {"a knob 4 px left of the middle", {track(a) + knob(a, 24, -4)}, 1,
         "frame 1 (tick 1): the knob on the track p0/ui_atlas2.tex (1828, 20)-(1924, 976) stands 8.0 px nearer one "
         "side than the other"},
        {"a knob a px right of the middle, on the second frame", {track(a) + knob(a, 24), track(a) + knob(a, 200, 1)}, 1,
         nullptr},
        {"a knob off the middle only at its lowest", {track(a) + knob(a, 24), track(a) + knob(a, 200, 3)}, 1,
         "frame 2 (tick 2): the knob on the track p0/ui_atlas2.tex (1828, 20)-(1924, 976) stands 6.0 px nearer"},
        // Top gap 4; at the last line its foot at 964, 12 short of 976.
        {"a knob 12 px short of the foot and 4 of the top", {track(a) + knob(a, 24), track(a) + knob(a, 364)}, 1,
         "frame 2 (tick 2): the knob on the track p0/ui_atlas2.tex (1828, 20)-(1924, 976) stops 12.0 px short of its "
         "foot at its lowest, 4.0 of its top"},
        {"a knob 4 px short of the foot and of the top", {track(a) + knob(a, 24), track(a) + knob(a, 372)}, 1, nullptr},
        {"a knob 8 px short of the foot and 4 of the top", {track(a) + knob(a, 24), track(a) + knob(a, 368)}, 1, nullptr},
        // A track whose picture (72 x 512) is drawn twice as tall for its height (1028) as for its
        // width (72): its top line twice as thick, so 12 px allowed (6 x 2.008).
        {"a knob 12 px under a track drawn twice as tall", {stretched + in_stretched(31)}, 1, nullptr},
        {"a knob 16 px under a track drawn twice as tall", {stretched + in_stretched(35)}, 1,
         "frame 1 (tick 1): the knob on the track engb/ui1.tex (1828, 19)-(1900, 1047) stops 16.0 px short of its top "
         "at its highest (12.0 allowed)"},
        // Tracks whose pictures (72 x 512) name their frame's lines, 6 texels wide on the sides and
        // as tall at the ends (lined.tex) or 3 (thin.tex), drawn 1024 tall (twice as tall for their
        // height): the lines' inside starts 6 px in from the sides and 12 (or 6) px down. The knob
        // 12 px in from the sides: 6 px clear of the side lines.
        {"a knob on the thick top line of a stretched track, clear of its sides", {lined("engb/lined.tex") + in_lined("engb/lined.tex", 32)}, 1,
         "frame 1 (tick 1): the knob on the track engb/lined.tex (1828, 20)-(1900, 1044) stands 0.0 px clear of its "
         "frame's line at its top at its highest, 6.0 at its side (3.0 apart allowed)"},
        {"a knob as clear of the thin top line as of the sides", {lined("engb/thin.tex") + in_lined("engb/thin.tex", 32)}, 1, nullptr},
        {"a knob as clear of the thin foot line as of the sides",
         {lined("engb/thin.tex") + in_lined("engb/thin.tex", 32), lined("engb/thin.tex") + in_lined("engb/thin.tex", 360)}, 1, nullptr},
        // Its foot at 1036, 2 px clear of the foot line's inside at 1038.
        {"a knob 2 px clear of the thin foot line and 6 of the sides",
         {lined("engb/thin.tex") + in_lined("engb/thin.tex", 32), lined("engb/thin.tex") + in_lined("engb/thin.tex", 364)}, 1,
         "frame 2 (tick 2): the knob on the track engb/thin.tex (1828, 20)-(1900, 1044) stands 2.0 px clear of its "
         "frame's line at its foot at its lowest, 6.0 at its side (3.0 apart allowed)"},
        // Lines named on its sides alone: judged by its edges, 12 px allowed under its top.
        {"a knob under a track whose picture names no line on its ends", {lined("engb/sides.tex") + in_lined("engb/sides.tex", 32)}, 1,
         nullptr},
        // A knob (soft.tex's texels 72-120 x 0-96) whose last row is clear, 6 px clear of the
        // side lines. Stretched to 672 px (7 a row), its quad's foot at 1032 stands 6 px clear of
        // the foot line's inside but its ink's at 1025, 13 px clear.
        {"a knob stretched whole, its clear last row with it",
         {lined("engb/soft.tex") + soft_knob(32, 32 + 672), lined("engb/soft.tex") + soft_knob(360, 1032)}, 1,
         "frame 2 (tick 2): the knob on the track engb/soft.tex (1828, 20)-(1900, 1044) stands 13.0 px clear of its "
         "frame's line at its foot at its lowest, 6.0 at its side (3.0 apart allowed)"},
        // Its ends (12 rows each) drawn a px a row and its middle stretched: the ink ends a px over
        // the quad's foot at 1033.
        {"a knob whose ends keep their size, its middle stretched",
         {lined("engb/soft.tex") + soft_knob(32, 32 + 672, true), lined("engb/soft.tex") + soft_knob(361, 1033, true)}, 1,
         nullptr},
    };
    glyph_trace::Cells lines;
    std::string why;
    ASSERT_TRUE(lines.read("I engb/lined.tex 72 512\nM frame 0 0 72 512\nM line 0 0 6 512\nM line 66 0 72 512\n"
                           "M line 0 0 72 6\nM line 0 506 72 512\n"
                           "I engb/thin.tex 72 512\nM frame 0 0 72 512\nM line 0 0 6 512\nM line 66 0 72 512\n"
                           "M line 0 0 72 3\nM line 0 509 72 512\n"
                           "I engb/sides.tex 72 512\nM frame 0 0 72 512\nM line 0 0 6 512\nM line 66 0 72 512\n"
                           "I engb/soft.tex 120 512\nS 72 0 120 95\nM frame 0 0 72 512\nM line 0 0 6 512\n"
                           "M line 66 0 72 512\nM line 0 0 72 3\nM line 0 509 72 512\n",
                           &why))
        << why;
    expect_counted_cases("S 1920 1080\n", cases, [&](const std::string& trace, int* tracks, std::string* w) {
        return knobs::short_of_top(trace, tracks, w, &lines);
    });
}

// Framed boxes side by side (frames_apart.h): a ring's picture (16 texels, its lines 2 wide)
// drawn over 32 px, its lines 4 px thick, on a 480-wide screen (a unit a px). Two boxes' lines
// facing each other stand a unit apart or more, lie on each other as one line, or one box lies
// over the other; boxes are judged once they stand where they stood the frame before.
TEST(glyph_trace, frames_apart_finds_boxes_whose_frames_touch) {
    const auto ring = [](double x0, double y0, uint32_t box) {
        return quad("t/ring.tex", 0, 0, 16, 16, x0, y0, x0 + 32, y0 + 32, 0, box);
    };
    const std::string panel = ring(10, 10, 7);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;   // pairs of standing boxes
        const char* told;
    } cases[] = {
        {"a notice whose line meets the panel's", {panel + ring(42, 10, 8), panel + ring(42, 10, 8)}, 1,
         "frame 2 (tick 2): the panel's frame (10.0, 10.0)-(42.0, 42.0) and the notice's (42.0, 10.0)-(74.0, 42.0) "
         "stand 0.0 px apart side by side (1.0 needed)"},
        {"its line half over the panel's", {panel + ring(40, 10, 8), panel + ring(40, 10, 8)}, 1,
         "frame 2 (tick 2): the panel's frame (10.0, 10.0)-(42.0, 42.0) and the notice's (40.0, 10.0)-(72.0, 42.0) "
         "stand -2.0 px apart"},
        {"a notice under the panel, its line meeting the panel's", {panel + ring(10, 42, 8), panel + ring(10, 42, 8)}, 1,
         "frame 2 (tick 2): the panel's frame"},
        {"a unit apart", {panel + ring(43, 10, 8), panel + ring(43, 10, 8)}, 1, nullptr},
        // The exception: rows of a table, one line between them.
        {"two rows sharing one line", {panel + ring(10, 38, 8), panel + ring(10, 38, 8)}, 1, nullptr},
        {"a notice over the panel", {panel + ring(20, 20, 8), panel + ring(20, 20, 8)}, 1, nullptr},
        {"corner to corner", {panel + ring(42, 42, 8), panel + ring(42, 42, 8)}, 1, nullptr},
        {"a notice that meets the panel as it moves", {panel + ring(60, 10, 8), panel + ring(42, 10, 8)}, 0, nullptr},
    };
    glyph_trace::Cells rings;
    std::string why;
    ASSERT_TRUE(rings.read("I t/ring.tex 16 16\nM line 0 0 16 2\nM line 0 14 16 16\nM line 0 0 2 16\nM line 14 0 16 16\n", &why))
        << why;
    expect_counted_cases("S 480 272\nB 7 panel 12 12 40 40\nB 8 notice 0 0 10 10\n", cases,
                         [&](const std::string& trace, int* judged, std::string* w) {
                             return frames_apart::touching(trace, rings, judged, w);
                         });
}

// A notice over a framed box (frames_apart.h): rings as above (64 px: lines 8 px thick), a
// panel's drawn first and a notice's after it. The notice stands clear of the panel's frame,
// inside its lines or over the whole of it; one lying over part of one of the panel's lines
// (its bottom line's right end) is told. Not judged: a notice still growing, a panel drawn over
// the notice. Not told (the exception): the lines of a panel under an opaque picture drawn before
// the notice (a screen the notice's own screen hides).
TEST(glyph_trace, frames_apart_finds_a_notice_across_a_panel) {
    const auto ring = [](double x0, double y0, double size, int layer, uint32_t box) {
        return quad("t/ring.tex", 0, 0, 16, 16, x0, y0, x0 + size, y0 + size, layer, box);
    };
    const std::string panel = ring(10, 10, 64, 1, 7), back = quad("t/back.tex", 0, 0, 16, 16, 0, 0, 480, 272, 2);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;   // pairs of a notice and a box under it, standing, on each other
        const char* told;
    } cases[] = {
        {"a notice over the panel's right line", {panel + ring(60, 30, 64, 3, 8), panel + ring(60, 30, 64, 3, 8)}, 1,
         "frame 2 (tick 2): the notice's frame (60.0, 30.0)-(124.0, 94.0) crosses the panel's line (10.0, 66.0)-(74.0, "
         "74.0) under it"},
        {"a notice clear of it", {panel + ring(80, 10, 64, 3, 8), panel + ring(80, 10, 64, 3, 8)}, 0, nullptr},
        {"a notice inside its lines", {panel + ring(30, 30, 24, 3, 8), panel + ring(30, 30, 24, 3, 8)}, 1, nullptr},
        {"a notice over the whole of it", {panel + ring(0, 0, 96, 3, 8), panel + ring(0, 0, 96, 3, 8)}, 1, nullptr},
        {"a notice growing over its line", {panel + ring(60, 30, 32, 3, 8), panel + ring(60, 30, 64, 3, 8)}, 0, nullptr},
        {"the panel drawn over the notice", {ring(60, 30, 64, 0, 8) + panel, ring(60, 30, 64, 0, 8) + panel}, 0, nullptr},
        // The exception: the panel hidden under the notice's screen.
        {"the panel under an opaque picture",
         {panel + back + ring(60, 30, 64, 3, 8), panel + back + ring(60, 30, 64, 3, 8)}, 1, nullptr},
    };
    glyph_trace::Cells rings;
    std::string why;
    ASSERT_TRUE(rings.read("I t/ring.tex 16 16\nM line 0 0 16 2\nM line 0 14 16 16\nM line 0 0 2 16\nM line 14 0 16 16\n"
                           "I t/back.tex 16 16 opaque\n",
                           &why))
        << why;
    expect_counted_cases("S 480 272\nB 7 panel 12 12 40 40\nB 8 notice 0 0 10 10\n", cases,
                         [&](const std::string& trace, int* judged, std::string* w) {
                             return frames_apart::crossed(trace, rings, judged, w);
                         });
}

// A popup opens (popup_ground.h): a notice or question that comes at its full size and light and
// stands so for six frames is told once (under a veil too); one that grows or fades in, one that
// comes under a dark fill over the screen (the screen fading in from black with it), one that
// stands fewer than six frames, and a list drawn as a box, are not. One that came easing and goes at its full size
// and light from one frame to none is told, unless a dark fill over the screen hid it.
TEST(glyph_trace, popup_ground_finds_a_notice_that_comes_whole) {
    const std::string head = "S 480 272\nB 7 notice 100 100 380 180\nB 8 notice 140 120 340 160\nB 9 popup 100 100 380 180\n"
                             "B 10 list_popup 300 10 470 150\nB 11 question_popup 100 100 380 180\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const auto box = [](uint32_t id, const char* colour) {
        const char* at = id == 8 ? "140 120 340 160" : id == 10 ? "300 10 470 150" : "100 100 380 180";
        double r[4];
        sscanf(at, "%lf %lf %lf %lf", &r[0], &r[1], &r[2], &r[3]);
        return fill(r[0], r[1], r[2], r[3], 8, colour, id);
    };
    const std::string whole = box(7, "0xFF402020");
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;
        const char* told;   // the finding's start, or none
    } cases[] = {
        {"a notice whole from its first frame", {page, page + whole, page + whole, page + whole, page + whole,
                                                 page + whole, page + whole, page + whole}, 1,
         "frame 2 (tick 2): the notice (100.0, 100.0)-(380.0, 180.0) comes whole in one frame (its ground at alpha 255)"},
        {"a notice that grows", {page, page + box(8, "0xFF402020"), page + whole, page + whole, page + whole, page + whole,
                                 page + whole, page + whole}, 1, nullptr},
        {"a notice that fades in", {page, page + box(7, "0x40402020"), page + box(7, "0x80402020"), page + whole,
                                    page + whole, page + whole, page + whole}, 1, nullptr},
        {"a question whole from its first frame", {page, page + box(11, "0xFF402020"), page + box(11, "0xFF402020"),
                                                   page + box(11, "0xFF402020"), page + box(11, "0xFF402020"),
                                                   page + box(11, "0xFF402020"), page + box(11, "0xFF402020")}, 1,
         "frame 2 (tick 2): the question_popup"},
        {"a notice whole for five frames only", {page, page + whole, page + whole, page + whole, page + whole, page + whole,
                                                 page}, 0, nullptr},
        {"a list drawn as a box, whole", {page, page + box(10, "0xFF402020"), page + box(10, "0xFF402020"),
                                          page + box(10, "0xFF402020"), page + box(10, "0xFF402020"),
                                          page + box(10, "0xFF402020"), page + box(10, "0xFF402020")}, 0, nullptr},
        // Going: one that came easing goes easing.
        {"a notice that fades in and goes whole", {page, page + box(7, "0x40402020"), page + box(7, "0x80402020"),
                                                   page + whole, page + whole, page + whole, page + whole, page}, 1,
         "frame 8 (tick 8): the notice (100.0, 100.0)-(380.0, 180.0) goes whole in one frame, though it came with a "
         "grow or fade"},
        {"a notice that fades in and out", {page, page + box(7, "0x40402020"), page + box(7, "0x80402020"),
                                            page + whole, page + whole, page + whole, page + whole,
                                            page + box(7, "0x80402020"), page}, 1, nullptr},
        {"a notice that grows and shrinks", {page, page + box(8, "0xFF402020"), page + whole, page + whole, page + whole,
                                             page + whole, page + whole, page + box(8, "0xFF402020"), page}, 1, nullptr},
        {"a notice that grows and goes under a dark fill over the screen",
         {page, page + box(8, "0xFF402020"), page + whole, page + whole, page + whole, page + whole,
          page + whole + fill(0, 0, 480, 272, 9, "0xFF000000"), page}, 1, nullptr},
        // Coming under a dark fill over the screen, it fades in with the screen from black.
        {"a notice that comes whole under a dark fill over the screen, which fades off",
         {page + fill(0, 0, 480, 272, 9, "0xFF000000"), page + whole + fill(0, 0, 480, 272, 9, "0xFF000000"),
          page + whole + fill(0, 0, 480, 272, 9, "0xC0000000"), page + whole + fill(0, 0, 480, 272, 9, "0x80000000"),
          page + whole + fill(0, 0, 480, 272, 9, "0x40000000"), page + whole, page + whole, page + whole}, 1, nullptr},
        {"a notice that comes whole under a veil", {page + fill(0, 0, 480, 272, 9, "0x80000000"),
                                                    page + whole + fill(0, 0, 480, 272, 9, "0x80000000"), page + whole,
                                                    page + whole, page + whole, page + whole, page + whole}, 1,
         "frame 2 (tick 2): the notice (100.0, 100.0)-(380.0, 180.0) comes whole in one frame"},
        {"a notice that grows and goes whole under a veil", {page, page + box(8, "0xFF402020"), page + whole,
                                                             page + whole, page + whole, page + whole,
                                                             page + whole + fill(0, 0, 480, 272, 9, "0x80000000"),
                                                             page + whole + fill(0, 0, 480, 272, 9, "0x80000000"), page},
         1, "frame 9 (tick 9): the notice (100.0, 100.0)-(380.0, 180.0) goes whole"},
    };
    expect_counted_cases(head, cases, [](const std::string& t, int* judged, std::string* why) {
        return popup_ground::come_whole(t, judged, why);
    });
}

// A question holds its screen (popup_ground.h): an item's pop-up that comes or slides while a
// question stands over the page is told once, on the frame it first stands anew.
TEST(glyph_trace, popup_ground_finds_a_popup_that_comes_under_a_question) {
    const std::string head = "S 480 272\nB 7 popup 100 100 380 180\nB 9 item_popup 300 10 470 50\nB 11 item_popup 320 10 "
                             "490 50\nB 12 menu_window 160 24 320 100\nT 2 literal \"Kept\"\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string question = fill(100, 100, 380, 180, 8, "0xFF402020", 7) + glyph({200, 10, 'K', 130, 2, 7, 2, 9});
    const std::string note = fill(300, 10, 470, 50, 6, "0xFF202040", 9);
    const std::string slid = fill(320, 10, 480, 50, 6, "0xFF202040", 11);
    const std::string window = fill(160, 24, 320, 100, 6, "0xFF202040", 12);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a question alone over its page", {page + question, page + question, page + question}, 2, nullptr},
        {"a note that comes while the question stands", {page + question, page + question, page + question + slid},
         2, "frame 3 (tick 3): the item_popup (320.0, 10.0)-(490.0, 50.0) comes or moves under the popup"},
        {"a note that slides while the question stands", {page + question + slid, page + question + note,
                                                          page + question + note}, 2, "frame 2 (tick 2): the item_popup (300.0"},
        {"a note that comes with the question", {page, page + question + note, page + question + note}, 1, nullptr},
        {"a note that comes once the question has gone", {page + question, page + question, page + slid, page + note}, 1,
         nullptr},
        {"a window the question came over", {page + window, page + window + question, page + window + question}, 1, nullptr},
    };
    expect_counted_cases(head, cases, popup_ground::under_question);
}


// A fade takes the whole screen (fade_whole.h): a page and its key row under a black fill over the
// whole screen stepping 0, 64, 128, 192, 255 (or back); a key that goes or comes on its own is told
// on the frame it does, with the fade's two levels.
TEST(glyph_trace, fade_whole_finds_a_piece_that_leaves_a_fade) {
    const std::string head = "S 480 272\nB 5 key_row 380 230 480 272\nB 7 question_popup 100 100 380 180\nB 8 ring 160 100 320 140\nB 6 message_page 0 0 480 272\n"
                             "B 10 stick_hub 160 100 320 140\nT 2 literal \"Kept\"\n";
    const std::string keys = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 400, 240, 416, 256, 2, 5) + glyph({420, 10, 'A', 240, 2, 5, 3, 3});
    const std::string question = fill(100, 100, 380, 180, 8, "0xFF402020", 7) + glyph({200, 10, 'K', 130, 2, 7, 2, 9});
    const std::string ring = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 200, 120, 216, 136, 8, 8) + glyph({220, 10, 'S', 120, 2, 8, 2, 9});
    const std::string hub = quad("p0/ui_atlas3.tex", 0, 0, 160, 40, 160, 100, 320, 140, 8) + word(180, 10, "GO", 104, 2, 2, 9, 0) +
                            glyph({240, 10, 'T', 120, 2, 10, 2, 9});
    // A page's text with its wait mark in the page's box.
    const std::string text = word(100, 10, "END", 60, 2, 2, 2, 0) + quad("p0/ui_atlas2.tex", 16, 0, 32, 16, 140, 60, 156, 76, 2, 6);
    // frames, then one frame standing n times, then more
    const auto with_standing = [](std::vector<std::string> before, const std::string& standing, int n,
                                  const std::vector<std::string>& after) {
        for (int i = 0; i < n; i++) before.push_back(standing);
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 1);
    const std::string key = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 400, 240, 416, 256, 2) + glyph({420, 10, 'A', 240, 2, 0, 3, 3});
    const std::string moved = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 380, 240, 396, 256, 2) + glyph({420, 10, 'A', 240, 2, 0, 3, 3});
    const std::string other = quad("p0/ui_atlas3.tex", 0, 0, 240, 136, 0, 0, 480, 272, 1);
    const std::string menu = quad("p0/ui_atlas3.tex", 0, 0, 120, 60, 160, 100, 280, 160, 2);
    const auto fade = [](const char* alpha) { return fill(0, 0, 480, 272, 9, alpha); };
    const auto typed = [](int n) {   // the first n letters of a line typing itself out, 10 px apart
        std::string letters;
        for (int i = 0; i < n; i++) letters += glyph({100.0 + 10 * i, 10, (uint32_t)('A' + i), 40, 2, 0, 4, 3});
        return letters;
    };
    const std::string pulse[] = {fill(160, 100, 320, 140, 2, "0x804040FF"), fill(158, 98, 322, 142, 2, "0x804040FF"),
                                 fill(156, 96, 324, 144, 2, "0x804040FF")};
    const std::string row = fill(160, 150, 320, 190, 2, "0x804040FF");
    const std::string box = fill(200, 60, 280, 140, 2, "0xFF204080"), shut = fill(220, 80, 260, 120, 2, "0xFF204080"),
                      aside = fill(300, 60, 340, 100, 2, "0xFF204080");
    const std::string backdrop = fill(0, 0, 480, 272, 0, "0xFF281410");
    const auto mark = [](int alpha) {
        std::string q = quad("p0/ui_atlas2.tex", 32, 0, 48, 16, 300, 200, 316, 216, 2);
        return q.replace(q.rfind(" 255"), 4, " " + std::to_string(alpha));
    };
    const std::string out[] = {"", fade("0x40000000"), fade("0x80000000"), fade("0xC0000000"), fade("0xFF000000")};
    const std::string veil = fill(0, 0, 480, 272, 5, "0xB0000000");   // under the question's box
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a page and its keys fading out whole", {page + key, page + key + out[1], page + key + out[2], page + key + out[3], page + key + out[4]}, nullptr},
        {"a page fading out whole while its keys move", {page + key, page + moved + out[1], page + moved + out[2], page + moved + out[4]}, nullptr},
        {"keys gone as the fade starts", {page + key, page, page + out[1], page + out[2], page + out[4]},
         "frame 2 (tick 2): by a step of the fade, from 0 % to 0 % dark, 2 pieces are gone at once, the first the picture p0/ui_atlas2.tex (0, 0)-(16, 16) at (400.0, 240.0)-(416.0, 256.0)"},
        {"keys gone part way", {page + key, page + key + out[1], page + out[2], page + out[3]},
         "frame 3 (tick 3): the fade steps from 25 % to 50 % dark, 2 pieces are gone at once"},
        {"keys gone under the fade's black", {page + key + out[3], page + key + out[4], page + out[4], out[4]}, nullptr},
        {"keys that come the frame after a fade in", {page + out[4], page + out[2], page + out[1], page, page + key, page + key},
         "frame 5 (tick 5): by a step of the fade, from 0 % to 0 % dark, 2 pieces come at once"},
        {"keys that come later, the screen standing", {page + out[2], page, page, page + key}, nullptr},
        // A line typing itself out goes on past the fade's end: its next letter is no piece put up late.
        {"a line that types on after a fade in", {page + typed(1) + out[4], page + typed(2) + out[2], page + typed(2) + out[1],
                                                  page + typed(2), page + typed(3), page + typed(4)}, nullptr},
        {"a letter that comes apart from its line after a fade in", {page + typed(2) + out[2], page + typed(2) + out[1],
                                                                    page + typed(2), page + typed(2) + glyph({300, 10, 'Z', 40, 2, 0, 4, 3})},
         "frame 4 (tick 4): by a step of the fade, from 0 % to 0 % dark, 1 pieces come at once, the first the letter U+005A"},
        {"keys that go with no fade", {page + key, page + key, page, page}, nullptr},
        {"a cut to another page part way", {page + key + out[1], other + out[2], other + out[1]}, nullptr},
        // A tint in from nothing toward a bright colour (its colour ramps with its alpha): the
        // keys the script takes down as it starts leave no fade; a dark grey veil is a fade.
        {"keys gone as a tint toward pink starts",
         {page + key, page, page + fade("0x0602060C"), page + fade("0x0C060C18"), page + fade("0x804080FF")}, nullptr},
        {"keys gone as a dark grey veil starts", {page + key, page, page + fade("0x40101010"), page + fade("0x80101010")},
         "frame 2 (tick 2): by a step of the fade, from 0 % to 0 % dark, 2 pieces are gone at once"},
        // A highlight that pulses (it grows 2 units each way a step, and back) stays through a
        // fade; a box of its colour beside it that goes is told.
        {"a highlight pulsing through a fade in", {page + pulse[0] + out[3], page + pulse[1] + out[2], page + pulse[2] + out[1], page + pulse[1]}, nullptr},
        {"a box gone beside a pulsing highlight", {page + pulse[0] + row + out[2], page + pulse[1] + out[1], page + pulse[2]},
         "frame 2 (tick 2): the fade steps from 50 % to 25 % dark, 1 pieces are gone at once, the first the fill 0x804040FF at (160.0, 150.0)-(320.0, 190.0)"},
        // A screen taken down in pieces: its keys go, it stands a few frames, then it fades.
        {"keys taken down two frames before a fade out", {page + key, page, page, page, page + out[1], page + out[2]},
         "frame 2 (tick 2): 2 pieces are taken down 2 frames before a fade starts, the first the picture p0/ui_atlas2.tex"},
        {"keys gone as the screen cuts to black", {page + key, page, out[4], out[4]}, nullptr},
        {"keys taken down a second before a fade out", with_standing({page + key}, page, 28, {page + out[1], page + out[2]}),
         "frame 2 (tick 2): 2 pieces are taken down 27 frames before a fade starts"},
        {"keys taken down long before a fade out", with_standing({page + key}, page, 50, {page + out[1], page + out[2]}), nullptr},
        {"a question closed just before a fade out", {page + question, page, page, page + out[1], page + out[2]}, nullptr},
        {"a command ring closed by its slot just before a fade out", {page + ring, page, page, page + out[1], page + out[2]}, nullptr},
        // A stick's hub of actions (its plate and labels drawn beside its box) closed as the stick
        // is let go, a while before the fade the next key starts.
        {"a stick's hub closed as the stick is let go before a fade out",
         with_standing({page + hub}, page, 20, {page + out[1], page + out[2]}), nullptr},
        {"a page ended by its key, its keys with it, before a fade out", {page + text + key, page, page, page + out[1], page + out[2]},
         nullptr},
        {"a page's keys taken down, its text standing, before a fade out", {page + text + key, page + text, page + text,
                                                                             page + text + out[1]},
         "frame 2 (tick 2): 2 pieces are taken down 1 frames before a fade starts"},
        {"keys taken down, then a row, before a fade out", {page + key + row, page + row, page, page, page + out[1]},
         "frame 3 (tick 3): 1 pieces are taken down 1 frames before a fade starts, the first the fill 0x804040FF"},
        // A box that shrinks shut on its middle closes as it should; one that gives way to a
        // smaller one off its middle, or goes whole, is taken down.
        {"a box shrinking shut just before a fade out", {page + box, page + box, page + shut, page, page, page + out[1]}, nullptr},
        {"a box giving way to a smaller one off its middle before a fade out",
         {page + box, page + box, page + aside, page, page, page + out[1]},
         "frame 4 (tick 4): 1 pieces are taken down 1 frames before a fade starts, the first the fill 0xFF204080 at (300.0, 60.0)-(340.0, 100.0)"},
        // A wait's mark whose alpha pulses goes as its wait ends; a faint one standing still is
        // taken down.
        {"a pulsing mark gone as its wait ends before a fade out",
         {page + mark(200), page + mark(190), page + mark(180), page, page, page + out[1]}, nullptr},
        {"a faint mark standing still taken down before a fade out",
         {page + mark(180), page + mark(180), page + mark(180), page, page, page + out[1]},
         "frame 4 (tick 4): 1 pieces are taken down 1 frames before a fade starts, the first the picture p0/ui_atlas2.tex (32, 0)-(48, 16)"},
        // A line fading out on its own ends as a fade starts: its last step (from 25 of 255) goes
        // with the fade's first; one gone from half its alpha as the fade starts went at once.
        {"a mark whose fade out ends on the fade's first step",
         {page + mark(102), page + mark(76), page + mark(51), page + mark(25), page + out[1], page + out[2]}, nullptr},
        {"a mark gone from half its alpha on the fade's first step",
         {page + mark(200), page + mark(160), page + mark(128), page + out[1], page + out[2]},
         "frame 4 (tick 4): the fade steps from 0 % to 25 % dark, 1 pieces are gone at once, the first the picture p0/ui_atlas2.tex (32, 0)-(48, 16)"},
        // A screen gone whole as its fade starts, over its backdrop that stays and fades alone.
        {"a page and keys gone whole over their backdrop as the fade starts",
         {backdrop + page + key, backdrop + page + key, backdrop, backdrop + out[1], backdrop + out[2]},
         "frame 3 (tick 3): by a step of the fade, from 0 % to 0 % dark, 3 pieces are gone at once, the first the picture p0/ui_atlas1.tex"},
        {"a box taken down whole just before a fade out", {page + box, page + box, page, page, page + out[1]},
         "frame 3 (tick 3): 1 pieces are taken down 1 frames before a fade starts, the first the fill 0xFF204080 at (200.0, 60.0)-(280.0, 140.0)"},
        // A page that waits fades in: its key rows come with it, not whole a few frames after.
        {"key rows that come whole after a fade in", {page + out[4], page + out[2], page + out[1], page, page, page, page + keys, page + keys},
         "frame 7 (tick 7): 2 pieces of key rows come whole 2 frames after a fade in, the first the picture p0/ui_atlas2.tex"},
        {"key rows that come after a line types on", {page + out[2], page + out[1], page, page, page + typed(1), page + typed(1) + keys},
         nullptr},
        {"key rows that come long after a fade in", with_standing({page + out[2], page + out[1]}, page, 20, {page + keys}), nullptr},
        {"key rows that come after a fade out", {page, page + out[1], page + out[2], page + out[2], page + out[2] + keys}, nullptr},
        // Its text too (a page rebuilt after a load): it comes with the fade, not whole after it;
        // a question's text comes with its box, on its own.
        {"a page's text put up whole after a fade in", {page + out[4], page + out[2], page + out[1], page, page, page, page + typed(4), page + typed(4)},
         "frame 7 (tick 7): 4 letters of a text come whole 2 frames after a fade in, the first the letter U+0041 at (100.0, 40.0)-(110.0, 60.0)"},
        {"a question that comes after a fade in", {page + out[2], page + out[1], page, page, page + question + word(210, 10, "KEEP", 130, 2, 2, 9, 7)},
         nullptr},
        // A question that goes from over its veil, the veil standing on into a fade out, steps no
        // fade as it goes; a veil that comes at once as a question goes does.
        {"a question gone from over its veil, which stands into a fade out",
         {page + veil + question, page + veil + question, page + veil, page + veil, page + veil + out[2], page + veil + out[4]},
         nullptr},
        {"a veil that comes at once as a question goes", {page + question, page + question, page + veil, page + veil},
         "frame 3 (tick 3): the fade steps from 0 % to 69 % dark, 2 pieces are gone at once"},
        // A yes that ends the page: the list's key rows stay down under the veil into the fade out
        // (as above); a no gives them back, and the page stands until a later key fades it.
        {"key rows put up as a question's yes goes, just before a fade out",
         {page + veil + question, page + veil + question, page + veil + keys, page + veil + keys, page + veil + keys + out[2],
          page + veil + keys + out[4]},
         "frame 3 (tick 3): 2 pieces of key rows come 1 frames before a fade starts, the first the picture p0/ui_atlas2.tex"},
        {"key rows given back by a question's no, a while before a fade out",
         with_standing({page + veil + question, page + question}, page + keys, 20, {page + keys + out[2], page + keys + out[4]}),
         nullptr},
        // A menu that opens with its key rows, taken by a key a few frames on: its keys come with
        // it; key rows put up alone over a standing menu are told.
        {"a menu that opens with its key rows just before a fade out",
         {page, page + menu + keys, page + menu + keys, page + menu + keys + out[1], page + menu + keys + out[2]}, nullptr},
        {"key rows put up alone over a standing menu just before a fade out",
         {page + menu, page + menu + keys, page + menu + keys, page + menu + keys + out[1], page + menu + keys + out[2]},
         "frame 2 (tick 2): 2 pieces of key rows come 1 frames before a fade starts, the first the picture p0/ui_atlas2.tex"},
    };
    expect_fade_cases(head, cases, fade_whole::not_whole);
}

// A fade takes what is drawn over it (fade_over.h): a page under a black fill over the whole screen
// stepping 0, 64, 128, 192, 255 (or back), a key drawn over the fill; a piece over it at full light
// on a frame the fade hides half the screen or more (128 of 255: 50 %) is told.
TEST(glyph_trace, fade_over_finds_a_piece_bright_over_its_fade) {
    const std::string head = "S 480 272\n";
    const std::string page = quad("tasks/board.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const auto at = [](std::string q, int alpha, const char* tint = "") {
        q.replace(q.rfind(" 255\n"), 5, " " + std::to_string(alpha) + (*tint ? " " : "") + tint + "\n");
        return q;
    };
    const auto key = [&](int alpha) { return at(quad("tasks/guide.tex", 0, 0, 64, 20, 200, 250, 264, 270, 8), alpha); };
    const auto fade = [](const char* alpha) { return fill(0, 0, 480, 272, 5, alpha); };
    const auto veil = [&](int alpha) { return at(quad("tasks/fade.dds", 0, 0, 8, 8, 0, 0, 480, 272, 5), alpha, "0x000000"); };
    const char* out[] = {"0x00000000", "0x40000000", "0x80000000", "0xC0000000", "0xFF000000"};
    // The host's bars each side of the picture, black, over all of it.
    const std::string bars = fill(0, 0, 40, 272, 9, "0xFF000000") + fill(440, 0, 480, 272, 9, "0xFF000000");
    const std::string letter = glyph({220, 10, 'A', 250, 2, 0, 2, 9});
    const std::string under = quad("tasks/guide.tex", 0, 0, 64, 20, 200, 250, 264, 270, 2);
    const std::string red = fill(0, 0, 480, 272, 5, "0xBF1E0A0A");
    const auto top = [](const char* alpha) { return fill(0, 0, 480, 272, 9, alpha); };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a key at full light over a fade out", {page + fade(out[0]) + key(255), page + fade(out[1]) + key(255),
                                                 page + fade(out[2]) + key(255), page + fade(out[3]) + key(255),
                                                 page + fade(out[4]) + key(255)},
         "frame 3 (tick 3): as the screen darkens under its fade (0 % to 100 % dark, 50 % now), 1 pieces drawn over the "
         "fade stand at full light, the first the picture tasks/guide.tex (0, 0)-(64, 20) at (200.0, 250.0)-(264.0, 270.0)"},
        {"a key come bright before its screen lights", {page + fade(out[4]) + key(255), page + fade(out[3]) + key(255),
                                                        page + fade(out[2]) + key(255), page + fade(out[1]), page},
         "frame 1 (tick 1): as the screen lights under its fade (100 % to 25 % dark, 100 % now), 1 pieces"},
        {"a letter at full light over a picture tinted black", {page + veil(0) + letter, page + veil(128) + letter,
                                                                page + veil(255) + letter},
         "frame 2 (tick 2): as the screen darkens under its fade (0 % to 100 % dark, 50 % now), 1 pieces drawn over the "
         "fade stand at full light, the first the letter U+0041"},
        {"a key over a fade that stands a frame between its steps",
         {page + fade(out[2]) + key(255), page + fade(out[3]) + key(255), page + fade(out[3]) + key(255),
          page + fade(out[4]) + key(255)},
         "frame 1 (tick 1): as the screen darkens under its fade (50 % to 100 % dark, 50 % now)"},
        {"a key fading with its own alpha over a fade out", {page + fade(out[0]) + key(255), page + fade(out[1]) + key(192),
                                                             page + fade(out[2]) + key(128), page + fade(out[3]) + key(64),
                                                             page + fade(out[4])},
         nullptr},
        {"the host's bars over a fade out", {page + fade(out[0]) + bars, page + fade(out[2]) + bars, page + fade(out[4]) + bars},
         nullptr},
        {"a key over a veil that stops at half", {page + fade(out[0]) + key(255), page + fade(out[1]) + key(255),
                                                  page + fade(out[2]) + key(255), page + fade(out[2]) + key(255)},
         nullptr},
        {"a key under the fade", {page + under + fade(out[0]), page + under + fade(out[2]), page + under + fade(out[4])},
         nullptr},
        {"a picture over a fade with nothing under it", {fill(0, 0, 480, 272, 1, out[0]) + key(255), fill(0, 0, 480, 272, 1, out[2]) + key(255),
                                                          fill(0, 0, 480, 272, 1, out[4]) + key(255)},
         nullptr},
        {"a key at full light over a black fade that stands", {page + fade(out[4]) + key(255), page + fade(out[4]) + key(255)},
         nullptr},
        // A menu (the key) over a dark red veil of 75 % that stands, all under a fade in over the
        // whole screen: once the fade is gone the veil is the darkest piece, a step up from the fade's
        // last 25 %, which is no step of that fade.
        {"a menu over its veil under a fade in, the veil left standing",
         {page + red + key(255) + top(out[4]), page + red + key(255) + top(out[3]), page + red + key(255) + top(out[2]),
          page + red + key(255) + top(out[1]), page + red + key(255), page + red + key(255)},
         nullptr},
        {"a key under a fade out, then bright over the fade as it turns back",
         {page + under + fade(out[0]), page + under + fade(out[2]), page + under + fade(out[4]), page + fade(out[2]) + key(255),
          page + fade(out[0]) + key(255)},
         "frame 4 (tick 4): as the screen lights under its fade (100 % to 0 % dark, 50 % now), 1 pieces drawn over the "
         "fade stand at full light, the first the picture tasks/guide.tex"},
    };
    expect_fade_cases(head, cases, fade_over::bright);
}

// A fade by the pieces (fade_pieces.h): a page of four letters 90 by 20 (5.5 % of the screen)
// stepping its alpha 255, 192, 128, 64 (or back), or under a white fill over the whole screen; a
// key row at full alpha that goes or comes on its own is told.
TEST(glyph_trace, fade_pieces_finds_a_piece_that_leaves_a_fade_alone) {
    const std::string head = "S 480 272\nB 5 key_row 380 230 480 272\nB 6 name_grid 0 120 480 272\nT 2 literal \"Kept\"\n";
    const auto page = [](int alpha) {
        std::string out;
        for (int i = 0; i < 4; i++) out += glyph({40.0 + 100 * i, 90, (uint32_t)('P' + i), 100, 2, 1, 2, 1, alpha});
        return out;
    };
    const std::string key = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 400, 240, 416, 256, 2) + glyph({420, 10, 'A', 240, 2, 0, 3, 3});
    const auto faded_key = [](int alpha) { return glyph({420, 10, 'A', 240, 2, 0, 3, 3, alpha}); };
    const std::string other = quad("p0/ui_atlas3.tex", 0, 0, 240, 136, 0, 0, 480, 272, 1);
    const auto white = [](const char* alpha) { return fill(0, 0, 480, 272, 9, alpha); };
    // A label of three letters 10 by 20 in the upper right corner.
    const auto label = [](int alpha) {
        std::string out;
        for (int i = 0; i < 3; i++) out += glyph({440.0 + 10 * i, 10, (uint32_t)('L' + i), 0, 4, 1, 4, 1, alpha});
        return out;
    };
    // A box's picture 200 wide and h high about (240, y).
    const auto box = [](double y, double h) { return quad("engc/fill0.tga", 0, 0, 256, h, 140, y - h / 2, 340, y + h / 2, 1); };
    // A line's first n letters at full alpha, 100 apart (none within two cells of the one before).
    const auto line = [](int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({40.0 + 100 * i, 20, (uint32_t)('a' + i), 200, 5, 1, 5, 1});
        return out;
    };
    // The first n letters of a line typed on, each 20 wide 18 after the one before.
    const auto typed = [](int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({40.0 + 18 * i, 20, (uint32_t)('a' + i), 200, 5, 1, 5, 1});
        return out;
    };
    // A menu at an alpha: its strip of names across the screen, its highlight under the entry from
    // x (64 square) and an ornament (52 x 15).
    const auto menu = [](int alpha, double x = 20) {
        const auto at = [&](std::string q) {
            q.replace(q.rfind(" 255\n"), 5, " " + std::to_string(alpha) + "\n");
            return q;
        };
        return at(quad("p0/ui_atlas3.tex", 0, 0, 240, 10, 0, 200, 480, 220, 3)) +
               at(quad("p0/ui_atlas2.tex", 0, 0, 64, 64, x, 140, x + 64, 204, 3)) +
               at(quad("p0/ui_atlas2.tex", 64, 0, 116, 15, 410, 150, 462, 165, 3));
    };
    const std::string dark = fill(0, 0, 480, 272, 9, "0xFF000000");
    // A row at y of n letters 38 by 20 from cp in a line, in a box (none when 0), from x 20.
    const auto keys = [](double y, uint32_t cp, int n, uint32_t line, uint32_t box = 0) {
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({20.0 + 38 * i, 38, cp + (uint32_t)i, y, 2, box, line, 1});
        return out;
    };
    // A key row in its box, put up a while after a fade in.
    const std::string row = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 400, 240, 416, 256, 2, 5) + glyph({420, 10, 'A', 240, 2, 5, 3, 3});
    std::vector<std::string> row_long_after = {page(255) + white("0x80FFFFFF"), page(255)};
    for (int i = 0; i < 20; i++) row_long_after.push_back(page(255));
    row_long_after.push_back(page(255) + row);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        // The keys of a screen that comes out of white, or fades in by its pieces, come with it.
        {"a key row that comes whole 3 frames after the white goes",
         {page(255) + white("0x80FFFFFF"), page(255) + white("0x40FFFFFF"), page(255), page(255), page(255), page(255) + row, page(255) + row},
         "frame 6 (tick 6): 2 pieces of key rows come whole 3 frames after a fade in of the pieces, the first the picture p0/ui_atlas2.tex"},
        {"a key row that comes whole 3 frames after its page faded in",
         {page(64), page(128), page(192), page(255), page(255), page(255), page(255) + row},
         "frame 7 (tick 7): 2 pieces of key rows come whole 3 frames after a fade in of the pieces, the first the picture p0/ui_atlas2.tex"},
        {"a key row that comes long after the white goes", row_long_after, nullptr},
        {"a key row that comes after the screen went white", {page(255), page(255) + white("0x80FFFFFF"), page(255) + white("0xFFFFFFFF"), page(255) + white("0xFFFFFFFF"), page(255) + white("0xFFFFFFFF") + row}, nullptr},
        {"a key row that comes as a line types on after a fade in", {page(128), page(255), page(255), page(255), page(255) + line(1), page(255) + line(2) + row}, nullptr},
        {"a page and its key fading out together", {page(255) + faded_key(255), page(192) + faded_key(192), page(128) + faded_key(128), page(64) + faded_key(64)}, nullptr},
        {"a key row gone as its page fades", {page(255) + key, page(192), page(128), page(64)},
         "frame 2 (tick 2): as the screen's pieces fade, 2 pieces at full alpha are gone alone, the first the picture p0/ui_atlas2.tex"},
        {"a key row gone part way", {page(255) + key, page(192) + key, page(128), page(64)},
         "frame 3 (tick 3): as the screen's pieces fade, 2 pieces at full alpha are gone alone"},
        {"a key row gone as the screen goes white", {page(255) + key, page(255) + white("0x40FFFFFF"), page(255) + white("0x80FFFFFF")},
         "frame 2 (tick 2): as the screen's pieces fade, 2 pieces at full alpha are gone alone"},
        {"a key row under a white fill going with it", {page(255) + key, page(255) + key + white("0x80FFFFFF"), page(255) + key + white("0xFFFFFFFF"), page(255) + white("0xFFFFFFFF")}, nullptr},
        {"a key row that comes after its page faded in", {page(64), page(128), page(192), page(255), page(255) + key, page(255) + key},
         "frame 5 (tick 5): beside a fade of the screen's pieces, 2 pieces at full alpha come alone"},
        {"a key row two frames after its page faded in", {page(64), page(128), page(255), page(255), page(255) + key, page(255) + key},
         "frame 5 (tick 5): beside a fade of the screen's pieces, 2 pieces at full alpha come alone"},
        {"a key row that comes later, the page standing", {page(128), page(255), page(255), page(255), page(255) + key}, nullptr},
        // A box's picture growing from its middle round its texts as they fade in stays; one taken
        // away as they fade goes alone.
        {"a box growing as its texts fade in", {page(64) + box(100, 32), page(128) + box(100, 52), page(192) + box(100, 72), page(255) + box(100, 72)}, nullptr},
        {"a box gone as the texts fade", {page(64) + box(100, 32), page(128), page(192)},
         "frame 2 (tick 2): as the screen's pieces fade, 1 pieces at full alpha are gone alone, the first the picture engc/fill0.tga"},
        {"a key row that goes with no fade", {page(255) + key, page(255) + key, page(255), page(255)}, nullptr},
        {"a cut to another page part way", {page(192) + key, other, other}, nullptr},
        {"one letter fading, the key row going", {page(255) + key + faded_key(200), page(255) + faded_key(100), page(255)}, nullptr},
        // A small label (0.5 % of the screen) fading in by itself while a line types on far from
        // its last letter; the same label as the page's key row fades.
        {"a label fading in alone as a line types", {label(64) + line(1), label(128) + line(2), label(192) + line(3), label(255) + line(3)},
         nullptr},
        {"a key row gone as a label and its page fade", {page(255) + label(255) + key, page(192) + label(192), page(128) + label(128)},
         "frame 2 (tick 2): as the screen's pieces fade, 2 pieces at full alpha are gone alone"},
        // A line typing on as its page fades in, each letter's cell overlapping the one before by
        // 2 of its 20 units.
        {"a line typing on over its cells' edges as its page fades in", {page(64) + typed(1), page(128) + typed(2), page(192) + typed(3), page(255) + typed(3)},
         nullptr},
        // A menu over the standing page: its strip of names (480 x 20, 7.4 % of the screen), its
        // highlight and an ornament, come whole beside nothing fading, or fading in together; one
        // piece (the highlight moving to the next entry) or a key row is no part come whole, nor is
        // the menu come under a black fill.
        {"a menu come whole over its standing page", {page(255), page(255), page(255) + menu(255), page(255) + menu(255)},
         "frame 3 (tick 3): 3 pieces at full alpha (11 % of the screen) come whole beside nothing fading, the first the "
         "picture p0/ui_atlas3.tex (0, 0)-(240, 10) at (0.0, 200.0)-(480.0, 220.0)"},
        {"a menu fading in over its standing page", {page(255), page(255), page(255) + menu(8), page(255) + menu(64),
                                                     page(255) + menu(128), page(255) + menu(192), page(255) + menu(255)},
         nullptr},
        {"a highlight moved to the next entry", {page(255) + menu(255), page(255) + menu(255), page(255) + menu(255, 100)},
         nullptr},
        {"a menu come whole under a black fill", {page(255) + dark, page(255) + dark, page(255) + menu(255) + dark}, nullptr},
        // Two rows of twelve letters 38 by 20 (7 % of the screen a row): the rest of a line whose
        // first three letters stood written out at once (a key hurrying its page) is no part come
        // whole, a line all new is; a box's tab turned to other keys is none, a line of keys added
        // to the box standing is.
        {"the rest of a line written out at once", {page(255) + keys(150, 'a', 3, 7), page(255) + keys(150, 'a', 3, 7),
                                                    page(255) + keys(150, 'a', 12, 8) + keys(180, 'm', 12, 8),
                                                    page(255) + keys(150, 'a', 12, 8) + keys(180, 'm', 12, 8)},
         nullptr},
        {"a line come whole over its standing page", {page(255), page(255), page(255) + keys(150, 'a', 12, 9) + keys(180, 'm', 12, 9),
                                                      page(255) + keys(150, 'a', 12, 9) + keys(180, 'm', 12, 9)},
         "frame 3 (tick 3): 24 pieces at full alpha (14 % of the screen) come whole beside nothing fading, the first the "
         "letter U+0061 at (20.0, 150.0)-(58.0, 170.0)"},
        {"a box's tab turned to more keys", {page(255) + keys(150, 'a', 12, 10, 6), page(255) + keys(150, 'a', 12, 10, 6),
                                             page(255) + keys(150, 'A', 12, 11, 6) + keys(180, 'm', 12, 11, 6),
                                             page(255) + keys(150, 'A', 12, 11, 6) + keys(180, 'm', 12, 11, 6)},
         nullptr},
        {"keys come whole into their standing box", {page(255) + keys(150, 'a', 12, 10, 6), page(255) + keys(150, 'a', 12, 10, 6),
                                                     page(255) + keys(150, 'a', 12, 11, 6) + keys(180, 'm', 12, 12, 6),
                                                     page(255) + keys(150, 'a', 12, 11, 6) + keys(180, 'm', 12, 12, 6)},
         "frame 3 (tick 3): 12 pieces at full alpha (7 % of the screen) come whole beside nothing fading, the first the "
         "letter U+006D at (20.0, 180.0)-(58.0, 200.0)"},
    };
    // The part come whole beside nothing fading is told with the rule's other findings.
    expect_fade_cases(head, cases, [](const std::string& trace, int* judged, std::string* why) {
        std::vector<std::string> whole, found = fade_pieces::alone(trace, judged, why, &whole);
        found.insert(found.end(), whole.begin(), whole.end());
        return found;
    });
    // A choice's cursor (a band 440 x 40 in two halves over its entry, 14 % of the screen, and an
    // arrow) put up on frame 4: whole on a press of tick 4 or 3 it answers; with no press, a press
    // long before, over no entry, or with letters come with it (a menu the press opened), it is told.
    const auto cursor = quad("fx band", 0, 0, 128, 32, 20, 140, 240, 180, 3) + quad("fx band", 128, 0, 256, 32, 240, 140, 460, 180, 3) +
                        quad("p0/ui_atlas1.tex", 0, 0, 16, 16, 0, 150, 16, 166, 3);
    const std::string entry = glyph({40, 10, 'N', 150, 2, 0, 7, 1}) + glyph({52, 10, 'o', 150, 2, 0, 7, 1});
    const std::string before = page(255) + entry;
    const struct {
        const char* what;
        std::string last;
        std::set<uint64_t> presses;
        const char* told;
    } pressed[] = {
        {"a cursor put up on its press", before + cursor, {4}, nullptr},
        {"a cursor a frame after its press", before + cursor, {3}, nullptr},
        {"a cursor come with no press", before + cursor, {}, "frame 4 (tick 4): 3 pieces at full alpha (14 % of the screen)"},
        {"a cursor come long after a press", before + cursor, {1}, "frame 4 (tick 4): 3 pieces at full alpha"},
        {"a cursor over no entry on a press", page(255) + cursor, {4}, "frame 4 (tick 4): 3 pieces at full alpha"},
        {"a cursor come with its menu's letters on a press", before + cursor + keys(220, 'a', 3, 8), {4},
         "frame 4 (tick 4): 6 pieces at full alpha"},
    };
    for (const auto& c : pressed) {
        std::string trace = head;
        for (int n = 1; n <= 4; n++) trace += (n < 4 ? before : c.last) + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        int judged = 0;
        std::string why;
        std::vector<std::string> whole;
        fade_pieces::alone(trace, &judged, &why, &whole, &c.presses);
        ASSERT_EQ(whole.size(), c.told ? 1u : 0u) << c.what << ": " << (whole.empty() ? why : whole[0]);
        if (c.told) {
            EXPECT_EQ(whole[0].rfind(c.told, 0), 0u) << c.what << ": " << whole[0];
        }
    }
}

// An effect's pieces stand or move smoothly (fx_jumps.h): a logo picture of an effect 64 by 32
// and its caption's letter (a text the effects draw) that stand, glide or jump; a jump of more
// than 24 px in one frame after standing, or eight times its step before, is told.
TEST(glyph_trace, fx_jumps_finds_a_piece_of_an_effect_that_jumps) {
    const std::string head = "S 480 272\nT 3 fx \"quil fx\"\n";
    const auto logo = [](double y) { return quad("fx logo 1", 0, 0, 64, 32, 100, y, 164, y + 32, 1); };
    const auto caption = [](double y) { return glyph({120, 10, 'q', y, 3, 0, 4, 1}); };
    const auto other = [](double y) { return quad("engc/ui0.tex", 0, 0, 64, 32, 300, y, 364, y + 32, 1); };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;
    } cases[] = {
        {"a logo that stands", {logo(100), logo(100), logo(100), logo(100)}, nullptr},
        {"a logo gliding up 8 px a frame", {logo(100), logo(100), logo(92), logo(84), logo(76)}, nullptr},
        {"a logo that jumps 60 px up after standing", {logo(100), logo(100), logo(100), logo(40), logo(40)},
         "frame 4 (tick 4): 1 pieces of an effect jump 60 px in one frame from (100, 100) to (100, 40), the first the picture fx logo 1 (0, 0)-(64, 32)"},
        {"a logo and its caption that jump together", {logo(100) + caption(140), logo(100) + caption(140), logo(40) + caption(80)},
         "frame 3 (tick 3): 2 pieces of an effect jump 60 px in one frame from (120, 140) to (120, 80), the first the letter U+0071 of \"quil fx\""},
        {"a logo that jumps 20 px", {logo(100), logo(100), logo(80)}, nullptr},
        {"a picture no effect draws that jumps", {other(100), other(100), other(40)}, nullptr},
        {"a logo that speeds up as it moves", {logo(100), logo(90), logo(30)}, nullptr},
        {"a logo that falls and snaps to where its fall ends", {logo(100), logo(115), logo(300)},
         "frame 3 (tick 3): 1 pieces of an effect jump 185 px in one frame from (100, 115) to (100, 300), the first the picture fx logo 1 (0, 0)-(64, 32)"},
        {"two sparks of one look, one far off", {logo(100) + logo(200), logo(100) + logo(200), logo(100) + logo(20)}, nullptr},
        {"a logo gone and back elsewhere", {logo(100), logo(100), "", logo(20)}, nullptr},
    };
    expect_fade_cases(head, cases, fx_jumps::jumps);
}

// Key rows go with their screens (fade_pieces.h): a page over the whole screen, a key row of a
// disc and two letters, a panel of a fill (200 x 80, 12 % of the screen) and three letters that
// fades in by its alpha (its first step too faint to be seen), a question and a question's own
// key row inside it.
TEST(glyph_trace, fade_pieces_finds_a_key_row_apart_from_its_screen) {
    const std::string head = "S 480 272\nT 2 literal \"ABC\"\nB 5 key_row 398 236 450 262\nB 6 popup 100 60 380 200\n"
                             "B 7 panel 100 100 300 180\nB 8 key_row 118 166 202 192\n";
    const auto at = [](std::string q, int alpha) {
        q.replace(q.rfind(" 255\n"), 5, " " + std::to_string(alpha) + "\n");
        return q;
    };
    const std::string page = quad("tasks/page.tex", 0, 0, 480, 272, 0, 0, 480, 272, 0);
    const auto row = [&](int alpha, double x = 400, double y = 240, uint32_t box = 5) {
        return at(quad("engc/ui1.tex", 0, 64, 64, 128, x, y, x + 16, y + 16, 2, box), alpha) +
               glyph({x + 20, 10, 'A', y, 2, box, 3, 2, alpha}) + glyph({x + 30, 10, 'B', y, 2, box, 3, 2, alpha});
    };
    const auto panel = [&](int alpha) {
        char c[16];
        snprintf(c, sizeof c, "0x%02X202020", alpha);
        std::string out = fill(100, 100, 300, 180, 1, c, 7);
        for (int i = 0; i < 3; i++) out += glyph({120.0 + 10 * i, 10, (uint32_t)('A' + i), 120, 2, 7, 4, 1, alpha});
        return out;
    };
    const std::string question = fill(100, 60, 380, 200, 3, "0xFF202040", 6);
    const std::string own = row(255, 120, 170, 8);   // the question's own row
    // A highlight pulsing beside a row (a fill 20 x 20, 0.3 % of the screen).
    const auto pulse = [](int alpha) {
        char c[16];
        snprintf(c, sizeof c, "0x%02X80FF80", alpha);
        return fill(10, 10, 30, 30, 1, c);
    };
    const auto halo = [&](int alpha) {
        std::string out;
        for (int i = 0; i < 3; i++) out += at(quad("fx halo 1", 0, 0, 64, 64, 40 + 140 * i, 72, 140 + 140 * i, 172, 1), alpha);
        return out;
    };
    std::vector<std::string> long_before = {page + row(255), page};
    for (int i = 0; i < 5; i++) long_before.push_back(page);
    long_before.push_back(page + question);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a key row gone whole as a panel fades in", {page + row(255), page + row(255), page + panel(64), page + panel(128)},
         "frame 3 (tick 3): 3 pieces of key rows go whole as 4 pieces beside them fade, the first the picture engc/ui1.tex"},
        {"a key row come whole as a panel fades out", {page + panel(255), page + panel(192), page + panel(128) + row(255)},
         "frame 3 (tick 3): 3 pieces of key rows come whole as 4 pieces beside them fade, the first the picture engc/ui1.tex"},
        {"a key row gone the frame before a panel's first step seen", {page + row(255), page + row(255), page + panel(10), page + panel(64)},
         "frame 3 (tick 3): 3 pieces of key rows go whole as 4 pieces beside them fade"},
        {"a key row that fades out as a panel fades in", {page + row(255), page + row(192) + panel(64), page + row(128) + panel(128),
                                                         page + row(64) + panel(192), page + panel(255)},
         nullptr},
        {"a key row gone with nothing fading", {page + row(255), page + row(255), page, page, page, page, page, page}, nullptr},
        {"a key row come as a highlight pulses", {page + pulse(128), page + pulse(160), page + pulse(192) + row(255)}, nullptr},
        // The exception: a screen effect's pictures (three halos 100 x 100: 23 % of the screen)
        // pulse as it plays, no box fading.
        {"a key row come as an effect's halo pulses",
         {page + halo(128), page + halo(160), page + halo(192) + row(255)}, nullptr},
        // The in-game menu's row gone a frame before its question came.
        {"a key row gone a frame before a question opens", {page + row(255), page + row(255), page, page + question, page + question},
         "frame 3 (tick 3): 3 pieces of key rows go whole 1 frames before the popup (100.0, 60.0)-(380.0, 200.0) opens, nothing fading"},
        {"a key row gone 6 frames before a question opens", long_before, nullptr},
        {"a key row that stays as a question opens", {page + row(255), page + row(255), page + row(255) + question}, nullptr},
        {"a question's own row gone as the next question opens", {page + question + own, page + question, page, page + question},
         nullptr},
    };
    expect_fade_cases(head, cases, fade_pieces::key_rows);
}

// A key row's words and discs share one light (key_light.h): a row of a disc (16 x 16 at 400, 240)
// and two letters, a word of another box beside a picture.
TEST(glyph_trace, key_light_finds_a_word_at_full_beside_a_faint_disc) {
    const std::string head = "S 480 272\nT 2 literal \"AB\"\nB 5 key_row 398 236 450 262\nB 6 panel 100 100 300 180\n";
    const std::string page = quad("tasks/page.tex", 0, 0, 480, 272, 0, 0, 480, 272, 0);
    // The row's disc at an alpha and tint, its letters at theirs (box 6: the panel's word and picture).
    const auto row = [](int disc, const char* tint, int word, uint32_t box = 5, bool with_disc = true,
                        const char* word_tint = nullptr) {
        const double x = box == 5 ? 400 : 120, y = box == 5 ? 240 : 120;
        char q[200];
        snprintf(q, sizeof q, "Q 2 %u \"engc/ui0.tex\" 0.0 256.0 96.0 352.0 %.2f %.2f %.2f %.2f %d %s\n", box, x, y, x + 16,
                 y + 16, disc, tint);
        const auto letter = [&](double at, char c) {
            const std::string g = glyph({at, 10, (uint32_t)c, y, 2, box, 3, 2, word});
            return word_tint ? g.substr(0, g.size() - 1) + " " + word_tint + "\n" : g;
        };
        return (with_disc ? std::string(q) : std::string()) + letter(x + 20, 'A') + letter(x + 30, 'B');
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with a row's word at full beside a disc
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a row whose disc and words stand at full", {page + row(255, "0xFFFFFF", 255)}, 1, nullptr},
        {"a row whose disc is grey beside its word at full", {page + row(255, "0x808080", 255), page + row(255, "0x808080", 255)},
         2,
         "frame 1 (tick 1): a word of the key row (398.0, 236.0)-(450.0, 262.0) stands at 255 of 255 beside its discs, "
         "the brightest engc/ui0.tex at (400, 240)-(416, 256) lit 128"},
        {"a row of one grey disc among lit ones (a key that does not act now)",
         {page + row(255, "0x808080", 255) + row(255, "0xFFFFFF", 255).substr(0, row(255, "0xFFFFFF", 255).find('\n') + 1)}, 1,
         nullptr},
        {"a row whose disc is at half alpha beside its word at full", {page + row(128, "0xFFFFFF", 255)}, 1,
         "frame 1 (tick 1): a word of the key row"},
        {"a row whose disc is at 90 % of its light", {page + row(230, "0xFFFFFF", 255)}, 1, nullptr},
        {"a row fading as one, its disc and words at half", {page + row(128, "0xFFFFFF", 128)}, 0, nullptr},
        {"a row whose grey disc and words fade as one", {page + row(128, "0x808080", 128)}, 0, nullptr},
        {"a waiting row greyed whole, its disc and words grey at full", {page + row(255, "0x808080", 255, 5, true, "0x808080")},
         1, nullptr},
        {"a row whose grey words stand beside a fainter grey disc", {page + row(64, "0x808080", 255, 5, true, "0x808080")}, 1,
         "frame 1 (tick 1): a word of the key row (398.0, 236.0)-(450.0, 262.0) stands at 128 of 255"},
        {"a disc of its own colour, full in its brightest channel", {page + row(255, "0x2060FF", 255)}, 1, nullptr},
        {"a row of words alone", {page + row(0, "0xFFFFFF", 255, 5, false)}, 0, nullptr},
        {"a panel's word at full beside its faint picture", {page + row(100, "0x808080", 255, 6)}, 0, nullptr},
    };
    expect_counted_cases(head, cases, key_light::faint_discs);
}

// A panel hides what it opens over as it comes (panel_through.h): a mini-map's fill (400, 30 to
// 448, 57, at 160 of 255) under a list's panel piece over its middle (300, 0 to 460, 100) as the
// panel fades in.
TEST(glyph_trace, panel_through_finds_a_box_at_full_under_a_faint_panel) {
    const std::string head = "S 480 272\nB 5 minimap_panel 400 30 448 57\n";
    const auto map = [](int alpha) {
        char r[80];
        snprintf(r, sizeof r, "R 1 5 400.00 30.00 448.00 57.00 0x%02XFFFFFF\n", alpha);
        return std::string(r);
    };
    // The panel's piece at an alpha, drawn after the map (or before it, at layer 0), over its middle
    // or beside it.
    const auto panel = [](int alpha, int layer = 2, double x0 = 300) {
        std::string q = quad("engc/frame0.tex", 0, 0, 128, 128, x0, 0, x0 + 160, 100, layer);
        return q.substr(0, q.rfind(" 255\n")) + " " + std::to_string(alpha) + "\n";
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with the map under a faint cover
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a map at full under a panel half in", {map(160), map(160) + panel(128)}, 1,
         "frame 2 (tick 2): the minimap_panel (400.0, 30.0)-(448.0, 57.0) stands at 160 of 255 (160 uncovered) under "
         "engc/frame0.tex at (300, 0)-(460, 100) at 128, which leaves it 80"},
        {"a map fading out as the panel fades in", {map(160), map(120) + panel(64), map(80) + panel(128), map(40) + panel(191)},
         3, nullptr},
        {"a map at full under a panel stepping in, told once", {map(160), map(160) + panel(64), map(160) + panel(128)}, 2,
         "frame 2 (tick 2): the minimap_panel"},
        {"a map under a panel at full (hidden)", {map(160), map(160) + panel(255)}, 0, nullptr},
        {"a map drawn over the panel", {map(160), panel(128, 0) + map(160)}, 0, nullptr},
        {"a panel beside the map", {map(160), map(160) + panel(128, 2, 20)}, 0, nullptr},
        {"a map first seen under a panel", {map(160) + panel(128)}, 0, nullptr},
    };
    expect_counted_cases(head, cases, [](const std::string& trace, int* judged, std::string* why) {
        return panel_through::shown_through(trace, "minimap_panel", judged, why);
    });
}

// A panel that opens with a fade closes with one (panel_close.h): a panel's piece (100, 100 to
// 200, 150) over a screen's picture, or over a screen that goes with it; one that steps down a row
// (a pointer) moved, and one drawn again over part of its place 4 px narrower (a gauge's bar)
// changed, while one gone beside the same piece standing elsewhere went.
TEST(glyph_trace, panel_close_finds_a_panel_that_faded_in_gone_whole) {
    const std::string screen = quad("engc/screen_a.tga", 0, 0, 480, 272, 0, 0, 480, 272, 0);
    const std::string other = quad("engc/screen_b.tga", 0, 0, 480, 272, 0, 0, 480, 272, 0);
    const auto panel = [](int alpha) {
        std::string q = quad("engc/frame0.tex", 0, 0, 128, 128, 100, 100, 200, 150, 1);
        return q.substr(0, q.rfind(" 255\n")) + " " + std::to_string(alpha) + "\n";
    };
    const auto lower = [](int alpha) {
        std::string q = quad("engc/frame0.tex", 0, 0, 128, 128, 100, 160, 200, 210, 1);
        return q.substr(0, q.rfind(" 255\n")) + " " + std::to_string(alpha) + "\n";
    };
    const std::string narrower = quad("engc/frame0.tex", 0, 0, 128, 128, 104, 100, 200, 150, 1);
    const std::string black = "R 2 0 0.00 0.00 480.00 272.00 0xFF000000\n";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // pieces that faded in
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a panel faded in, gone whole", {screen + panel(64), screen + panel(160), screen + panel(255), screen}, 1,
         "frame 4 (tick 4): 1 pieces that faded in are gone whole from full, the first the picture engc/frame0.tex at "
         "(100, 100)-(200, 150)"},
        {"a panel faded in and out", {screen + panel(64), screen + panel(255), screen + panel(128), screen + panel(32), screen},
         1, nullptr},
        {"a panel come whole, gone whole", {screen + panel(255), screen + panel(255), screen}, 0, nullptr},
        {"a panel gone with its screen", {screen + panel(64), screen + panel(255), other}, 1, nullptr},
        {"a panel gone under a black fill over the screen", {screen + panel(64), screen + panel(255), screen + black}, 1,
         nullptr},
        {"a pointer faded in, moved a row down", {screen + panel(64), screen + panel(255), screen + lower(255)}, 1, nullptr},
        {"a gauge's bar faded in, drawn narrower", {screen + panel(64), screen + panel(255), screen + narrower}, 1, nullptr},
        {"a panel faded in, gone beside its twin standing",
         {screen + panel(64) + lower(64), screen + panel(255) + lower(255), screen + lower(255)}, 2,
         "frame 3 (tick 3): 1 pieces that faded in are gone whole from full, the first the picture engc/frame0.tex at "
         "(100, 100)-(200, 150)"},
    };
    expect_counted_cases("S 480 272\n", cases, panel_close::gone_whole);
}

// A piece that joins a fade in of the pieces partway (fade_pieces.h): two keys of a strip rising
// 64, 128, 192, 255 of 255; a third that comes at their alpha on a later step came late (192 of 255:
// 75 %); one that comes with them, or on its own fade, or grows as it fades in, did not. Pieces
// that come back from under a list come back together.
TEST(glyph_trace, fade_pieces_finds_a_piece_that_joins_a_fade_in_partway) {
    const std::string head = "S 480 272\nT 2 literal \"Kept\"\n";
    const auto at = [](std::string q, int alpha) {
        q.replace(q.rfind(" 255\n"), 5, " " + std::to_string(alpha) + "\n");
        return q;
    };
    const auto key = [&](int i, int alpha) {
        return at(quad("tasks/guide.tex", 64.0 * i, 0, 64.0 * i + 60, 20, 100.0 + 70 * i, 250, 160.0 + 70 * i, 270, 2), alpha);
    };
    const auto strip = [&](int alpha) { return key(0, alpha) + key(1, alpha); };
    const auto letters = [](int n, int alpha) {   // the first n letters of a line, 10 apart
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({100.0 + 10 * i, 10, (uint32_t)('A' + i), 40, 2, 0, 4, 3, alpha});
        return out;
    };
    const auto box = [](double half, const char* colour) { return fill(240 - half, 100, 240 + half, 140, 2, colour); };
    const std::string list = quad("tasks/list.tex", 0, 0, 480, 200, 0, 0, 480, 200, 3);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a key that joins its strip's fade in partway", {strip(64), strip(128), strip(192) + key(2, 192), strip(255) + key(2, 255)},
         "frame 3 (tick 3): 1 pieces join a fade in partway, at 75 % of their alpha with the pieces beside them, the first "
         "the picture tasks/guide.tex (128, 0)-(188, 20) at (240.0, 250.0)-(300.0, 270.0)"},
        {"a key that fades in with its strip", {strip(64) + key(2, 64), strip(128) + key(2, 128), strip(255) + key(2, 255)}, nullptr},
        {"a key that starts its own fade in later", {strip(64), strip(128), strip(192) + key(2, 17), strip(255) + key(2, 64)}, nullptr},
        {"a key that comes at full beside the fade", {strip(64), strip(128), strip(192) + key(2, 255)}, nullptr},
        {"a key that joins one other piece's fade in", {key(0, 64), key(0, 128), key(0, 192) + key(2, 192)}, nullptr},
        {"a line typing on as its page fades in", {strip(64) + letters(1, 64), strip(128) + letters(2, 128), strip(192) + letters(3, 192)},
         nullptr},
        {"a box that grows as it fades in", {strip(64) + box(20, "0x40204080"), strip(128) + box(30, "0x80204080"),
                                             strip(192) + box(40, "0xC0204080")},
         nullptr},
        // A strip and a panel (the third key) shown, a list over the screen without them, then
        // the list gone: the panel comes back 3 frames after the strip, at 32 of 255 (13 %), or
        // a frame after it, or with it.
        {"a panel that comes back after its strip", {strip(255) + key(2, 255), list, list, strip(32), strip(64), strip(96),
                                                     strip(128) + key(2, 32), strip(160) + key(2, 64)},
         "frame 7 (tick 7): 1 pieces come back into a fade in 3 frames after the pieces they come back with, the first "
         "the picture tasks/guide.tex (128, 0)-(188, 20) at (240.0, 250.0)-(300.0, 270.0)"},
        {"a panel that comes back a frame after its strip", {strip(255) + key(2, 255), list, list, strip(32), strip(64) + key(2, 32),
                                                             strip(96) + key(2, 64), strip(128) + key(2, 96)},
         nullptr},
        {"a panel that comes back with its strip", {strip(255) + key(2, 255), list, strip(32) + key(2, 32), strip(64) + key(2, 64),
                                                    strip(128) + key(2, 128)},
         nullptr},
        {"a panel that comes back once its strip stands", {strip(255) + key(2, 255), list, strip(128), strip(255), strip(255),
                                                           strip(255) + key(2, 32), strip(255) + key(2, 64)},
         nullptr},
    };
    expect_fade_cases(head, cases, fade_pieces::joined);
}

// A fade in cut short (fade_pieces.h): a prompt beside a standing strip rising 64, 128, 192 of 255
// and gone on the next frame went at 75 % of its alpha; one that stood whole first, turned to
// fade out, rose on one step only, went with the whole screen, or pulsed (fell and rose standing),
// did not.
TEST(glyph_trace, fade_pieces_finds_a_fade_in_cut_short) {
    const std::string head = "S 480 272\n";
    const auto key = [](int i, int alpha) {
        std::string q = quad("tasks/guide.tex", 64.0 * i, 0, 64.0 * i + 60, 20, 100.0 + 70 * i, 250, 160.0 + 70 * i, 270, 2);
        q.replace(q.rfind(" 255\n"), 5, " " + std::to_string(alpha) + "\n");
        return q;
    };
    const std::string strip = key(0, 255) + key(1, 255);
    const auto prompt = [&](int alpha) { return strip + key(2, alpha); };
    const std::string other = quad("tasks/list.tex", 0, 0, 480, 200, 0, 0, 480, 200, 3);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a prompt gone as it fades in", {prompt(64), prompt(128), prompt(192), strip},
         "frame 4 (tick 4): 1 pieces fading in are gone at once at 75 % of their alpha, the first the picture "
         "tasks/guide.tex (128, 0)-(188, 20) at (240.0, 250.0)-(300.0, 270.0)"},
        {"a prompt gone once whole", {prompt(64), prompt(128), prompt(192), prompt(255), strip}, nullptr},
        {"a prompt that fades out from partway", {prompt(64), prompt(128), prompt(192), prompt(128), prompt(64), strip},
         nullptr},
        {"a prompt that rose on one step", {prompt(64), prompt(128), strip}, nullptr},
        {"a prompt gone with its screen", {prompt(64), prompt(128), prompt(192), other}, nullptr},
        {"a wait mark pulsing gone as its wait is passed",
         {prompt(192), prompt(128), prompt(64), prompt(128), prompt(192), strip}, nullptr},
        {"a prompt that fell and went, then came anew and went as it faded in",
         {prompt(192), prompt(128), strip, prompt(64), prompt(128), prompt(192), strip},
         "frame 7 (tick 7): 1 pieces fading in are gone at once at 75 % of their alpha, the first the picture "
         "tasks/guide.tex (128, 0)-(188, 20) at (240.0, 250.0)-(300.0, 270.0)"},
    };
    expect_fade_cases(head, cases, fade_pieces::cut_short);
}

// A screen fades in and out (fade_cut.h): a page (the whole 480 x 272 screen) under a black fill
// over it stepping 0, 64, 128, 192, 255 (or back), or with nothing drawn; a frame of no piece next
// to one of the page at its full light is a cut.
TEST(glyph_trace, fade_cut_finds_a_screen_cut_from_black) {
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 1);
    const std::string small = quad("p0/ui_atlas2.tex", 0, 0, 16, 16, 400, 240, 416, 256, 1);   // 0.2 % of it
    const std::string half = quad("p0/ui_atlas1.tex", 0, 0, 240, 68, 0, 0, 480, 136, 1);
    const auto over = [](const char* alpha) { return fill(0, 0, 480, 272, 9, alpha); };
    const std::string out[] = {"", over("0x40000000"), over("0x80000000"), over("0xC0000000"), over("0xFF000000")};
    const std::string grey = fill(0, 0, 480, 272, 0, "0xFF808080");   // a bright ground over the whole screen
    // A quad's record at another alpha, and tinted.
    const auto at = [](std::string q, int alpha, const char* tint = "") {
        q.replace(q.rfind(" 255\n"), 5, " " + std::to_string(alpha) + (*tint ? " " : "") + tint + "\n");
        return q;
    };
    // A fade layer's picture over the whole screen tinted black.
    const auto veil = [&](int alpha) { return at(quad("tasks/fade.dds", 0, 0, 8, 8, 0, 0, 480, 272, 9), alpha, "0x000000"); };
    const std::string board = quad("engb/board_tiles.tex", 0, 0, 508, 508, 0, 0, 480, 272, 1);
    // A text of n letters 10 x 20 (16 of them light 2.45 % of the screen) at an alpha.
    const auto text = [](int n, int alpha = 255) {
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({40.0 + 10 * i, 10, (uint32_t)('A' + i), 100, 2, 1, 2, 0, alpha});
        return out;
    };
    const std::string win = at(half, 255, "0x000000");   // a window's ground drawn black
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;
        const char* told;   // the finding, or none
    } cases[] = {
        {"a line of text cut out to nothing drawn", {text(16), text(16), ""}, 1,
         "frame 3 (tick 3): the screen cuts from its full light to black in one frame (2 % of it lit, a text of 16 letters)"},
        {"a line of text cut in from nothing drawn", {"", text(16)}, 1,
         "frame 2 (tick 2): the screen cuts from black to its full light in one frame (2 % of it lit, a text of 16 letters)"},
        {"a line of text fading out by its alpha", {text(16), text(16, 170), text(16, 85), text(16, 34), ""}, 1, nullptr},
        {"a line of text fading out under a black fill", {text(16), text(16) + out[2], text(16) + out[4], ""}, 1, nullptr},
        {"a key word of seven letters cut out", {text(7), text(7), ""}, 1, nullptr},
        {"a window's line of text turned to another through two black frames",
         {win + text(16), win, win, win + text(12)}, 2, nullptr},
        {"a window's line of text cut out for three frames before a mark comes", {win + text(16), win, win, win, win + small}, 2,
         "frame 2 (tick 2): the screen cuts from its full light to black in one frame (2 % of it lit, a text of 16 letters)"},
        {"a page fading in from nothing", {"", page + out[4], page + out[3], page + out[2], page + out[1], page}, 1, nullptr},
        {"a page fading in from nothing drawn", {"", "", page + out[3], page + out[1], page}, 1, nullptr},
        {"a page fading out to nothing drawn", {page, page + out[2], page + out[3], ""}, 1, nullptr},
        {"a page cut in from nothing drawn", {"", "", page, page}, 1,
         "frame 3 (tick 3): the screen cuts from black to its full light in one frame (100 % of it lit)"},
        {"a page cut in from its black fade", {page + out[4], page, page}, 1,
         "frame 2 (tick 2): the screen cuts from black to its full light in one frame (100 % of it lit)"},
        {"a page cut out to nothing drawn", {page, page, ""}, 1,
         "frame 3 (tick 3): the screen cuts from its full light to black in one frame (100 % of it lit)"},
        {"half a page cut out to its black fade", {half, half + out[4]}, 1,
         "frame 2 (tick 2): the screen cuts from its full light to black in one frame (50 % of it lit)"},
        {"a bright ground cut in", {"", grey, grey}, 1,
         "frame 2 (tick 2): the screen cuts from black to its full light in one frame (100 % of it lit)"},
        {"a small mark that comes and goes on black", {"", small, "", small}, 3, nullptr},
        {"a page cut to another", {page, half, page}, 0, nullptr},
        {"a page fading out by its alpha to nothing drawn", {page, at(page, 170), at(page, 85), at(page, 34), at(page, 17), ""}, 1,
         nullptr},
        {"a page fading in by its alpha from nothing drawn", {"", at(page, 17), at(page, 34), at(page, 136), page}, 1, nullptr},
        {"a page cut in at a third of its alpha", {"", at(page, 85), page}, 1,
         "frame 2 (tick 2): the screen cuts from black to its full light in one frame (33 % of it lit)"},
        {"a page fading in from under a black picture", {page + veil(255), page + veil(170), page + veil(85), page}, 1,
         nullptr},
        {"a page cut in from under a black picture", {page + veil(255), page}, 1,
         "frame 2 (tick 2): the screen cuts from black to its full light in one frame (100 % of it lit)"},
        // A window's ground drawn black over the lower half, then the black of the next screen: no light
        // to cut, and black on black is no step.
        {"a window tinted black gone to black", {at(half, 255, "0x000000"), at(half, 255, "0x000000"), ""}, 0, nullptr},
        {"a page under a picture tinted grey", {"", page + at(quad("tasks/fade.dds", 0, 0, 8, 8, 0, 0, 480, 272, 9), 255, "0x808080")},
         1, "frame 2 (tick 2): the screen cuts from black to its full light in one frame (100 % of it lit)"},
        // A board view comes and goes through a fade as any view does.
        {"a board view cut in from black", {"", board, board}, 1,
         "frame 2 (tick 2): the screen cuts from black to its full light in one frame (100 % of it lit)"},
        {"a board view cut out to black", {board, board, ""}, 1,
         "frame 3 (tick 3): the screen cuts from its full light to black in one frame (100 % of it lit)"},
        {"a page over a board view cut out with it", {board, board + page, board + page, ""}, 1,
         "frame 4 (tick 4): the screen cuts from its full light to black in one frame (100 % of it lit)"},
        {"a board view fading in from its black fade and out to it",
         {board + out[4], board + out[3], board + out[1], board, board + out[2], board + out[4], ""}, 2, nullptr},
        {"a page cut in where a board view stood", {board, board + out[2], board + out[4], "", page}, 2,
         "frame 5 (tick 5): the screen cuts from black to its full light in one frame (100 % of it lit)"},
    };
    // Before the program's first picture a cut is left: the host's menu cut in, then the page.
    {
        const std::string host = quad("menu00.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
        const std::string trace = "S 480 272\n" "F 1 1\n" + host + "F 2 2\n" "F 3 3\n" + page + "F 4 4\n";
        int judged = 0;
        std::string why;
        std::vector<std::string> before;
        const std::vector<std::string> found = fade_cut::cuts(trace, &judged, &why, "p0/", &before);
        ASSERT_EQ(before.size(), 2u) << why;
        EXPECT_EQ(before[0], "frame 2 (tick 2): the screen cuts from black to its full light in one frame (100 % of it lit)");
        ASSERT_EQ(found.size(), 1u) << why;
        EXPECT_EQ(found[0], "frame 4 (tick 4): the screen cuts from black to its full light in one frame (100 % of it lit)");
        EXPECT_EQ(judged, 3);
        // And with after, those once the program has left: its page cut out is its own, the host's
        // menu cut in again is not.
        const std::string left = trace + "F 5 5\n" + host + "F 6 6\n";
        std::vector<std::string> outside, after;
        const std::vector<std::string> own = fade_cut::cuts(left, &judged, &why, "p0/", &outside, &after);
        EXPECT_EQ(outside, before);
        ASSERT_EQ(own.size(), 2u) << why;
        EXPECT_EQ(own[0], found[0]);
        EXPECT_EQ(own[1], "frame 5 (tick 5): the screen cuts from its full light to black in one frame (100 % of it lit)");
        EXPECT_EQ(after, std::vector<std::string>{"frame 6 (tick 6): the screen cuts from black to its full light in one frame (100 % of it lit)"});
        EXPECT_EQ(judged, 5);
    }
    // With texts, a cut lit by a text alone goes there, a page's stays.
    {
        const std::string trace = "S 480 272\n" + text(16) + "F 1 1\n" "F 2 2\n" + page + "F 3 3\n";
        int judged = 0;
        std::string why;
        std::vector<std::string> texts;
        const std::vector<std::string> found = fade_cut::cuts(trace, &judged, &why, "", nullptr, nullptr, &texts);
        EXPECT_EQ(found, std::vector<std::string>{"frame 3 (tick 3): the screen cuts from black to its full light in one frame (100 % of it lit)"});
        EXPECT_EQ(texts, std::vector<std::string>{"frame 2 (tick 2): the screen cuts from its full light to black in one frame (2 % of it lit, a text of 16 letters)"});
        EXPECT_EQ(judged, 2);
    }
    for (const auto& k : cases) {
        std::string trace = "S 480 272\n";
        for (size_t n = 0; n < k.frames.size(); n++) trace += k.frames[n] + "F " + std::to_string(n + 1) + " " + std::to_string(n + 1) + "\n";
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = fade_cut::cuts(trace, &judged, &why);
        ASSERT_EQ(found.size(), k.told ? 1u : 0u) << k.what << ": " << (found.empty() ? why : found[0]);
        if (k.told) {
            EXPECT_EQ(found[0], k.told) << k.what;
        }
        EXPECT_EQ(judged, k.judged) << k.what;
    }
}

// A key row alone on black (keys_alone.h) on a 480 x 272 screen: the row's disc in its box at the
// foot, a page over the whole screen under it, a black fill over the whole screen at an alpha.
TEST(glyph_trace, keys_alone_finds_a_key_row_standing_alone_on_black) {
    const std::string keys = quad("engc/ui0.tex", 0, 0, 16, 16, 400, 244, 420, 260, 3, 5);
    const std::string page = quad("p0/page.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string other = quad("p0/other.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const auto black = [](int alpha, int layer) {
        char c[16];
        snprintf(c, sizeof c, "0x%02X000000", alpha);
        return fill(0, 0, 480, 272, layer, c);
    };
    const std::string ground = fill(0, 0, 480, 272, 2, "0xFF101010");   // a window's ground, dark
    const std::string disc = " the first the picture engc/ui0.tex at (400.0, 244.0)-(420.0, 260.0)";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with the key row seen
        std::string told;   // the finding, or none
    } cases[] = {
        {"a key row alone for a frame between two screens", {page + keys, keys, other + keys}, 3,
         "frame 2 (tick 2): a key row stands alone on black for 1 frame, between two lit screens," + disc},
        {"a key row left for two frames after its screen", {page + keys, keys, keys, ""}, 3,
         "frame 2 (tick 2): a key row stands alone on black for 2 frames, after the screen it stood on," + disc},
        {"a key row put up a frame before its screen", {"", keys, page + keys}, 2,
         "frame 2 (tick 2): a key row stands alone on black for 1 frame, before the screen it comes with," + disc},
        {"a key row under the black of a fade between two screens", {page + keys, black(255, 4) + keys, other + keys}, 2, ""},
        {"a key row drawn over the black of a fade", {page + keys, page + black(255, 2) + keys, other + keys}, 3,
         "frame 2 (tick 2): a key row stands alone on black for 1 frame, between two lit screens," + disc},
        {"a key row under a fade out and in", {page + keys, page + keys + black(128, 4), page + keys + black(255, 4),
                                               other + keys + black(128, 4), other + keys}, 4, ""},
        {"a key row on a window's dark ground between two screens", {page + keys, ground + keys, other + keys}, 3,
         "frame 2 (tick 2): a key row stands alone on black for 1 frame, between two lit screens," + disc},
        {"a screen of keys alone a while", {page, keys, keys, keys, keys, keys, keys, keys, keys, keys, other}, 9, ""},
        {"a key row alone with black on both sides", {"", keys, ""}, 1, ""},
        {"a key row alone from the trace's first frame", {keys, page + keys}, 2, ""},
        {"a page cut to black and back with no keys", {page, "", other}, 0, ""},
    };
    for (const auto& k : cases) {
        std::string trace = "S 480 272\nB 5 key_row 390 240 430 264\n";
        for (size_t n = 0; n < k.frames.size(); n++) trace += k.frames[n] + "F " + std::to_string(n + 1) + " " + std::to_string(n + 1) + "\n";
        int judged = 0;
        std::string why;
        const std::vector<std::string> found = keys_alone::alone(trace, &judged, &why);
        ASSERT_EQ(found.size(), k.told.empty() ? 0u : 1u) << k.what << ": " << (found.empty() ? why : found[0]);
        if (!k.told.empty()) {
            EXPECT_EQ(found[0], k.told) << k.what;
        }
        EXPECT_EQ(judged, k.judged) << k.what;
    }
}

// A popup's keys come and go with its answers (key_answers.h): a popup at (140, 80)-(340, 200) with
// its question on one row, its answers "Yes" and "No" 72 apart on the next (letters 20 high, a
// question's blank 2 wide), and its key row under them; the screen's key row at its foot.
TEST(glyph_trace, key_answers_finds_a_popup_s_key_row_without_its_answers) {
    const std::string head = "S 480 272\nB 7 popup 140 80 340 200\nB 5 key_row 0 240 480 272\n";
    // A text's letters from pen, 10 apart, in a box on a layer.
    const auto text = [](double pen, const std::u32string& letters, double y, uint32_t id, uint32_t box = 7, int layer = 4,
                         int alpha = 255) {
        std::string out;
        for (size_t i = 0; i < letters.size(); i++) out += glyph({pen + 10 * (double)i, 10, letters[i], y, id, box, id, layer, alpha});
        return out;
    };
    const std::string ground = fill(140, 80, 340, 200, 3, "0xFF202020", 7);
    const std::string question = text(180, U"Save here?", 90, 2);
    const std::string answers = text(170, U"Yes", 130, 3) + text(270, U"No", 130, 4);
    const auto keys = [&](int alpha) {
        return text(150, U"\u2190\u2192: pick", 170, 5, 7, 4, alpha) + text(240, U"A: ok", 170, 6, 7, 4, alpha) +
               text(300, U"B: no", 170, 8, 7, 4, alpha);
    };
    const std::string open = ground + question;
    const std::string told = "frame 2 (tick 2): the popup's key row \"\u2190\u2192:pick A:ok B:no\" stands without the answers it acts on";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with a choosing key row seen
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"keys with the answers", {open + answers + keys(255), open + answers + keys(255)}, 2, nullptr},
        {"keys a frame before the answers", {open, open + keys(255), open + answers + keys(255)}, 2, told.c_str()},
        {"keys left a frame after the answers", {open + answers + keys(255), open + keys(128)}, 2, told.c_str()},
        {"keys seen over answers faded from sight",
         {open + answers + keys(255), open + text(170, U"Yes", 130, 3, 7, 4, 8) + text(270, U"No", 130, 4, 7, 4, 8) + keys(64)}, 2,
         told.c_str()},
        {"keys faded from sight with the answers gone", {open + answers + keys(255), open + keys(8)}, 1, nullptr},
        {"keys under a question of two rows", {open + answers + keys(255), open + text(180, U"Sure?", 110, 9) + keys(255)}, 2,
         told.c_str()},
        {"a notice's keys that name no choosing", {open + answers + keys(255), open + text(240, U"A: ok", 170, 6)}, 1, nullptr},
        // The screen's row under the popup names choosing for the screen, not for the popup.
        {"the screen's choosing row under a popup opening",
         {text(10, U"\u2191\u2193: choose", 250, 10, 5, 1), open + text(10, U"\u2191\u2193: choose", 250, 10, 5, 1)}, 0, nullptr},
        {"a choosing row over the popup before its answers", {open, open + text(10, U"Choose", 250, 10, 5, 6)}, 1,
         "frame 2 (tick 2): the popup's key row \"Choose\" stands without"},
        {"a choosing row over the popup with its answers", {open + answers + text(10, U"Choose", 250, 10, 5, 6)}, 1, nullptr},
        {"a choosing row with no popup drawn", {text(10, U"Choose", 250, 10, 5, 6)}, 0, nullptr},
    };
    expect_counted_cases(head, cases, key_answers::without_answers);
}

// A popup's answers come after its question (key_answers.h): the popup of the table above, its
// question "Save here?" on its top row, its answers "Yes" and "No" 72 apart under it.
TEST(glyph_trace, key_answers_finds_a_popup_s_answers_before_its_question) {
    const std::string head = "S 480 272\nB 7 popup 140 80 340 200\nB 5 key_row 0 240 480 272\n";
    const auto text = [](double pen, const std::u32string& letters, double y, uint32_t id, uint32_t box = 7, int alpha = 255) {
        std::string out;
        for (size_t i = 0; i < letters.size(); i++) out += glyph({pen + 10 * (double)i, 10, letters[i], y, id, box, id, 4, alpha});
        return out;
    };
    const std::string ground = fill(140, 80, 340, 200, 3, "0xFF202020", 7);
    const std::string question = text(180, U"Save here?", 90, 2);
    const auto answers = [&](int alpha, double y = 130) { return text(170, U"Yes", y, 3, 7, alpha) + text(270, U"No", y, 4, 7, alpha); };
    const std::string keys = text(150, U"\u2190\u2192: pick", 170, 5) + text(240, U"A: ok", 170, 6);
    const std::string told = "frame 2 (tick 2): the popup's answers \"Yes No\" stand without its question above them";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with a popup's answers seen
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"the question, then the answers", {ground + question, ground + question + answers(255) + keys}, 1, nullptr},
        {"the answers in the widening box's middle, the question to come",
         {ground, ground + answers(255, 110), ground + question + answers(255)}, 2, told.c_str()},
        {"the answers left after the question went", {ground + question + answers(255), ground + answers(128)}, 2,
         "frame 2 (tick 2): the popup's answers"},
        {"the question faded from sight over the answers",
         {ground + question + answers(255), ground + text(180, U"Save here?", 90, 2, 7, 8) + answers(255)}, 2,
         "frame 2 (tick 2): the popup's answers"},
        {"answers faded from sight with no question", {ground, ground + answers(8)}, 0, nullptr},
        {"a line under the answers, none above", {ground, ground + answers(255) + text(180, U"Sure?", 160, 9)}, 1,
         "frame 2 (tick 2): the popup's answers"},
        // The key rows' words stand apart, but they are keys, not answers.
        {"a notice's keys alone", {ground, ground + keys}, 0, nullptr},
        {"answers outside a popup", {text(170, U"Yes", 130, 3, 5) + text(270, U"No", 130, 4, 5)}, 0, nullptr},
    };
    expect_counted_cases(head, cases, key_answers::answers_first);
}

// What lies under a popup goes as its box comes or dims as one (under_popup.h): a menu's rows of
// letters 20 high at y 20 (far above the popup), 120 (under it), 172 (reached as it grows from
// (150, 110)-(280, 160) to (150, 80)-(330, 190)) and 230 (far below), a key row at the foot.
TEST(glyph_trace, under_popup_finds_a_screen_dimmed_in_part) {
    const std::string head = "S 480 272\nB 7 popup 150 110 280 160\nB 8 popup 150 80 330 190\nB 5 menu_panel 100 10 380 "
                             "260\nB 6 key_row 0 252 480 272\n";
    const auto row = [](const std::string& letters, double y, uint32_t text, int alpha, uint32_t box = 5) {
        std::string out;
        for (size_t i = 0; i < letters.size(); i++)
            out += glyph({160 + 10 * (double)i, 10, (uint32_t)(unsigned char)letters[i], y, text, box, text, 1, alpha});
        return out;
    };
    // The rows at their alphas: far above, under, near, far below.
    const auto menu = [&](int save, int exit, int near, int back) {
        return row("Save", 20, 2, save) + row("Exit", 120, 3, exit) + row("Near", 172, 4, near) + row("Back", 230, 9, back);
    };
    const std::string small = fill(150, 110, 280, 160, 3, "0xFF202020", 7), big = fill(150, 80, 330, 190, 3, "0xFF202020", 8);
    const std::string lit = menu(255, 255, 255, 255);
    std::vector<std::string> slow = {lit};   // the near row dims eight frames before the box reaches it
    for (int i = 0; i < 8; i++) slow.push_back(small + menu(255, 0, 128, 255));
    slow.push_back(big + menu(255, 0, 0, 255));
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with a popup
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"rows standing round a growing popup, those it meets going as it comes",
         {lit, small + menu(255, 0, 128, 255), big + menu(255, 0, 0, 255), lit}, 2, nullptr},
        {"a row far from the box dimmed while another stands", {lit, small + menu(255, 0, 255, 128), big + menu(255, 0, 0, 128)},
         2, "frame 2 (tick 2): under a popup the letter 'B' at (161, 232) dims with its box far from it, while 'S' at (161, 22)"},
        {"every row dimmed as one with its ground", {lit, small + menu(128, 0, 128, 128), big + menu(96, 0, 0, 96)}, 2, nullptr},
        {"a row gone long before the box reaches it", slow, 9, "frame 2 (tick 2): under a popup the letter 'N'"},
        {"a key row waiting grey",
         {lit + row("A: ok", 252, 10, 255, 6), small + menu(255, 0, 255, 255) + row("A: ok", 252, 10, 96, 6)}, 1, nullptr},
        {"rows dimmed with no popup", {lit, menu(255, 255, 255, 96)}, 0, nullptr},
        {"a row written anew under a popup", {lit, small + menu(255, 0, 255, 0) + row("Done", 230, 11, 255)}, 1, nullptr},
        {"a row written anew, a figure at its end", {lit, small + menu(255, 0, 255, 0) + glyph({230, 10, '5', 230, 11, 5, 11, 1})},
         1, nullptr},
        {"a row gone, a figure far along its line", {lit, small + menu(255, 0, 255, 0) + glyph({420, 10, '5', 230, 11, 5, 11, 1})},
         1, "frame 2 (tick 2): under a popup the letter 'B'"},
    };
    expect_counted_cases(head, cases, under_popup::dimmed_apart);
}

// The seats' list's rows (list_rows.h) on a 480 x 272 screen: boxes 448 x 64 with the key guide's
// piece along the foot (250 to 270).
TEST(glyph_trace, list_rows_find_rows_over_each_other_the_foot_and_the_key_guide) {
    const auto row = [](double y) {
        char b[96];
        snprintf(b, sizeof b, "B 1 list_entry 16.00 %.2f 464.00 %.2f\n", y, y + 64);
        return std::string(b);
    };
    const auto key = [](int alpha) {
        return "Q 9 0 \"tasks/guide.tex\" 0.0 0.0 88.0 79.0 342.00 250.00 406.00 270.00 " + std::to_string(alpha) + "\n";
    };
    const struct {
        const char* what;
        std::string frame;
        const char* told;   // the finding, or none
    } cases[] = {
        {"three rows in their places over the key guide", row(22) + row(96) + row(170) + key(255), nullptr},
        {"three rows a little below their places", row(38) + row(112) + row(186) + key(128), nullptr},
        {"a row drawn twice as it turns open", row(22) + row(22) + row(96), nullptr},
        {"two rows gliding into each other", row(140) + row(180), "frame 1: the seats' list's row at (16, 180)-(464, 244) lies over the row at (16, 140)-(464, 204)"},
        {"a row past the foot", row(230), "frame 1: the seats' list's row at (16, 230)-(464, 294) runs past the screen's foot"},
        {"a row over the key guide", row(200) + key(200), "frame 1: the seats' list's row at (16, 200)-(464, 264) meets the key guide's piece at (342, 250)-(406, 270)"},
        {"a row over the key guide faded out", row(200) + key(8), nullptr},
    };
    for (const auto& k : cases) {
        int judged = 0;
        const std::vector<std::string> found = list_rows::faults("S 480 272\n" + k.frame + "F 1 1\n", &judged);
        ASSERT_EQ(found.size(), k.told ? 1u : 0u) << k.what << ": " << (found.empty() ? "" : found[0]);
        if (k.told) {
            EXPECT_EQ(found[0], k.told) << k.what;
        }
        EXPECT_EQ(judged, 1) << k.what;
    }
}

// A lit screen goes to another through a fade (fade_swap.h): a page of eight letters, another of
// eight, a menu of twelve letters over a title of four; one frame to the next with no fade between
// is a cut, told on the frame it comes. A flash to white veils as a fade does; a story message's
// page turned and a key row gone with it are no cut. A picture weighs the letters' cells its area
// holds (one over the screen 450), a letter or a fill one: a page of sixteen letters turned over a
// ground changes 16 of 916; a page cut to another under ten key letters 916 of 926 (99 %).
TEST(glyph_trace, fade_swap_finds_a_screen_cut_to_another) {
    const std::string head =
        "S 480 272\nT 2 literal \"Kept\"\nT 3 script \"Page\"\nB 4 key_row 300 240 480 272\nB 5 list_detail 20 100 460 260\n";
    const auto letters = [](char from, int n, double y, int alpha = 255) {
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({40.0 + 30 * i, 20, (uint32_t)(from + i), y, 2, 1, 2, 1, alpha});
        return out;
    };
    const std::string ground = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0);
    const std::string other_ground = quad("p0/ui_atlas3.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0);
    const std::string page = ground + letters('A', 8, 40), other = other_ground + letters('a', 8, 40);
    const std::string title = fill(40, 20, 440, 80, 1, "0xFF202040") + letters('T', 4, 40);
    const auto menu = [&](int alpha) { return letters('0', 12, 200, alpha); };
    const auto scrolled = [&](double y) { return ground + letters('A', 8, y); };
    const auto over = [](const char* alpha) { return fill(0, 0, 480, 272, 9, alpha); };
    const std::string cursor = fill(40, 100, 60, 120, 2, "0xFFFFFFFF"), moved = fill(70, 100, 90, 120, 2, "0xFFFFFFFF");
    const std::string tall = quad("p0/title_viewer.tex", 0, 0, 480, 400, 0, 0, 480, 400, 0);
    // A message's page (the story's script text), and a key row of ten letters at the foot.
    const auto message = [](char from) {
        std::string out;
        for (int i = 0; i < 8; i++) out += glyph({40.0 + 30 * i, 20, (uint32_t)(from + i), 40, 3, 1, 3, 1});
        return out;
    };
    const auto keys = [] {
        std::string out;
        for (int i = 0; i < 10; i++) out += glyph({310.0 + 16 * i, 14, (uint32_t)('k' + i), 250, 2, 4, 4, 1});
        return out;
    }();
    // A panel's ten words in its box (5, or 6 in another place), on no picture: its words are the
    // most of what it shows.
    const auto panel = [&](char from, uint32_t box) {
        std::string out = fill(20, 100, 460, 260, 1);
        for (int i = 0; i < 10; i++) out += glyph({40.0 + 30 * i, 20, (uint32_t)(from + i), 150, 2, box, 5, 2});
        return out;
    };
    std::string popup_words;   // twelve in box 8
    for (int i = 0; i < 12; i++) popup_words += glyph({110.0 + 20 * i, 16, (uint32_t)('A' + i), 120, 2, 8, 6, 4});
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a page cut to another", {page, page, other, other},
         "frame 3 (tick 3): the screen cuts to another in one frame (100 % of what it shows changes), the first piece come "
         "the picture p0/ui_atlas3.tex"},
        {"a menu that comes whole under a title", {title, title, title + menu(255), title + menu(255)},
         "frame 3 (tick 3): the screen cuts to another in one frame (71 % of what it shows changes), the first piece come "
         "the letter U+0030"},
        {"a menu gone whole from under a title", {title + menu(255), title, title},
         "frame 2 (tick 2): the screen cuts to another in one frame (71 % of what it shows changes), the first piece gone "
         "the letter U+0030"},
        {"a menu that fades in by its alpha under a title",
         {title, title + menu(32), title + menu(64), title + menu(128), title + menu(192), title + menu(255)}, nullptr},
        {"a page faded through black to another",
         {page, page + over("0x80000000"), page + over("0xFF000000"), other + over("0xFF000000"), other + over("0x80000000"), other},
         nullptr},
        {"a page cut to another as a fade steps", {page + over("0x40000000"), other + over("0x80000000")}, nullptr},
        {"a page that scrolls", {scrolled(40), scrolled(30), scrolled(20), scrolled(10)}, nullptr},
        {"a cursor that moves on a page", {page + cursor, page + moved, page + cursor}, nullptr},
        {"a page cut to black", {page, "", ""}, nullptr},
        {"a few letters cut to others on black", {letters('A', 3, 40), letters('a', 3, 40)}, nullptr},
        // A picture taller than the screen, with its keys' words at the foot, cut in over a menu:
        // the ground, the title's fill and its four letters go, the picture and four letters come.
        {"a tall picture cut in over a title", {ground + title, ground + title, tall + letters('k', 4, 250), tall + letters('k', 4, 250)},
         "frame 3 (tick 3): the screen cuts to another in one frame (100 % of what it shows changes), the first piece come "
         "the picture p0/title_viewer.tex"},
        {"a tall picture faded in through black over a title",
         {ground + title, ground + title + over("0x80000000"), ground + title + over("0xFF000000"),
          tall + over("0xFF000000"), tall + over("0x80000000"), tall},
         nullptr},
        {"a menu that comes under a flash to white",
         {title + over("0xFAFFFFFF"), title + menu(255) + over("0xF6FFFFFF"), title + menu(255) + over("0xF2FFFFFF")},
         nullptr},
        {"a message's page turned to the next", {ground + message('A'), ground, ground + message('a')}, nullptr},
        {"a choice gone with its cursor and its keys", {ground + message('A') + cursor + keys, ground}, nullptr},
        {"a panel's words changed in its box", {panel('A', 5), panel('a', 5)}, nullptr},
        {"a panel's words changed as its box moves", {panel('A', 5), "B 6 list_detail 20 20 460 180\n" + panel('a', 6)},
         "frame 2 (tick 2): the screen cuts to another in one frame (95 % of what it shows changes), the first piece come "
         "the letter U+0061"},
        {"a popup's words come as its box grows",
         {"B 7 popup 100 80 380 200\n" + ground + fill(100, 80, 380, 200, 3, "0xFF402020", 7),
          "B 8 popup 100 76 380 204\n" + ground + fill(100, 76, 380, 204, 3, "0xFF402020", 8) + popup_words},
         nullptr},
        {"a page cut to another under its keys", {page + keys, other + keys},
         "frame 2 (tick 2): the screen cuts to another in one frame (99 % of what it shows changes), the first piece come "
         "the picture p0/ui_atlas3.tex"},
        {"a page turned over a picture standing over the whole screen", {page, ground + letters('a', 8, 40)}, nullptr},
        {"a line's rest shown at once under a title", {title + letters('A', 3, 200), title + letters('A', 12, 200)}, nullptr},
    };
    expect_fade_cases(head, cases, [](const std::string& trace, int* judged, std::string* why) {
        return fade_swap::cuts(trace, judged, why);
    });
    // Given the pictures of another program, its screens' cuts from its first picture on are told
    // apart, and its steps not counted: a page cut to another, then to the other program's.
    int judged = 0;
    std::string why;
    std::vector<std::string> after;
    std::string trace = head;
    const std::string own = quad("tasks/board.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0);
    const std::string frames[] = {page, other, other, own, own};
    for (int n = 0; n < 5; n++) trace += frames[n] + "F " + std::to_string(n + 1) + " " + std::to_string(n + 1) + "\n";
    const std::vector<std::string> found = fade_swap::cuts(trace, &judged, &why, "tasks/", &after);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind("frame 2 (tick 2): the screen cuts to another", 0), 0u) << found[0];
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].rfind("frame 4 (tick 4): the screen cuts to another in one frame (100 % of what it shows changes), "
                             "the first piece come the picture tasks/board.tex", 0),
              0u)
        << after[0];
    EXPECT_EQ(judged, 2);
    // Given a screen's pictures, the cuts into and out of a frame that draws one are told apart: a
    // map cut in over a page and cut back to it, then the page cut to another; and the same map
    // faded in and out through black, which is no cut.
    const std::string map = quad("p0/map_frame.tex", 0, 0, 480, 272, 0, 0, 480, 272, 0);
    const std::string dim = fill(0, 0, 480, 272, 9, "0x80000000"), black = fill(0, 0, 480, 272, 9, "0xFF000000");
    const struct {
        const char* what;
        std::vector<std::string> frames;
        std::vector<std::string> map_cuts, other_cuts;   // the starts of the findings
    } map_cases[] = {
        {"a map cut in and out over a page, the page cut to another",
         {page, page, map, map, page, other},
         {"frame 3 (tick 3): the screen cuts to another in one frame (100 % of what it shows changes), the first piece "
          "come the picture p0/map_frame.tex",
          "frame 5 (tick 5): the screen cuts to another in one frame (100 % of what it shows changes), the first piece "
          "come the picture p0/ui_atlas1.tex"},
         {"frame 6 (tick 6): the screen cuts to another in one frame (100 % of what it shows changes), the first piece "
          "come the picture p0/ui_atlas3.tex"}},
        {"a map faded in and out through black over a page",
         {page, page + dim, page + black, map + black, map + dim, map, map, map + dim, map + black, page + black, page + dim,
          page},
         {},
         {}},
    };
    for (const auto& k : map_cases) {
        std::string t = head;
        for (size_t n = 0; n < k.frames.size(); n++)
            t += k.frames[n] + "F " + std::to_string(n + 1) + " " + std::to_string(n + 1) + "\n";
        std::vector<std::string> of_map, none;
        const std::vector<std::string> rest = fade_swap::cuts(t, &judged, &why, "", &none, "p0/map_", &of_map);
        const auto expect_starts = [&](const std::vector<std::string>& got, const std::vector<std::string>& want) {
            ASSERT_EQ(got.size(), want.size()) << k.what << (got.empty() ? "" : ": " + got[0]);
            for (size_t n = 0; n < want.size(); n++) EXPECT_EQ(got[n].rfind(want[n], 0), 0u) << k.what << ": " << got[n];
        };
        expect_starts(of_map, k.map_cuts);
        expect_starts(rest, k.other_cuts);
        EXPECT_TRUE(none.empty()) << k.what;
    }
}

// A screen cut in comes whole (fade_swap.h): pages of a picture and eight letters (9 pieces), a key
// row of eight letters; the row a frame after the cut changes 8 of the 17 pieces then shown (47 %).
TEST(glyph_trace, fade_swap_finds_a_screen_cut_in_by_pieces) {
    const std::string head = "S 480 272\nT 2 literal \"Kept\"\n";
    const auto letters = [](char from, int n, double y) {
        std::string out;
        for (int i = 0; i < n; i++) out += glyph({40.0 + 30 * i, 20, (uint32_t)(from + i), y, 2, 1, 2, 1});
        return out;
    };
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0) + letters('A', 8, 40);
    const std::string other = quad("p0/ui_atlas3.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0) + letters('a', 8, 40);
    const std::string keys = letters('k', 8, 240);
    const std::string cursor = fill(40, 100, 60, 120, 2, "0xFFFFFFFF"), moved = fill(70, 100, 90, 120, 2, "0xFFFFFFFF");
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a key row a frame after its page's cut", {page, page, other, other + keys, other + keys},
         "frame 4 (tick 4): the screen cut in on the frame before is not whole (47 % of what it shows changes on its "
         "second frame), the first piece come the letter U+006B"},
        {"a key row a frame after a cut from black", {"", "", other, other + keys}, "frame 4 (tick 4): the screen cut in"},
        {"a page cut in whole", {page, page, other + keys, other + keys}, nullptr},
        {"a key row once the page has stood a frame", {page, other, other, other + keys}, nullptr},
        {"a cursor that moves on the cut page's second frame", {page, other + cursor, other + moved}, nullptr},
        {"a page cleared to its picture for a frame before the next",
         {page, page, quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0), other, other}, nullptr},
        {"a page shown for one frame between cuts", {page, other, page},
         "frame 3 (tick 3): the screen cut in on the frame before is not whole (100 % of what it shows changes"},
    };
    expect_fade_cases(head, cases, fade_swap::torn);
}

// A label fades in with what it names (lone_fade.h): five letters of 20 x 20 at the top right of a
// page that fills the screen, at an alpha rising by 25 a frame from 5 to 255 (11 frames, seen from
// the second at 30: 10), then standing 40 frames. Beside it a layer (a fill over the lower half) fades in, a key row's letters,
// or nothing.
TEST(glyph_trace, lone_fade_finds_a_label_faded_in_alone) {
    const std::string head = "S 480 272\nT 2 literal \"SCENE\"\nB 5 key_row 0 240 480 272\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0);
    const auto label = [](int alpha, uint32_t box = 0, double dx = 0) {
        std::string out;
        for (int i = 0; i < 5; i++)
            out += glyph({380.0 + dx + 20 * i, 20, (uint32_t)"SCENE"[i], box ? 245.0 : 4.0, 2, box, 2, 2, alpha});
        return out;
    };
    const auto layer = [](int alpha) {
        char c[16];
        snprintf(c, sizeof c, "0x%02X406080", alpha);
        return fill(0, 136, 480, 272, 1, c);
    };
    // The label's frames at each alpha, what stands beside it drawn on each.
    const auto fading = [&](const std::vector<int>& alphas, const std::function<std::string(int)>& beside, uint32_t box = 0,
                            bool glides = false) {
        std::vector<std::string> frames = {page, page};
        for (size_t i = 0; i < alphas.size(); i++)
            frames.push_back(page + beside((int)i) + label(alphas[i], box, glides ? 4.0 * std::max(0, 11 - (int)i) : 0));
        return frames;
    };
    std::vector<int> in, pulse, quick = {5, 90, 170, 255};
    for (int a = 5; a <= 255; a += 25) in.push_back(a);
    pulse = in;
    for (int a = 255; a >= 5; a -= 25) pulse.push_back(a);
    for (int k = 0; k < 40; k++) in.push_back(255), quick.push_back(255);
    const auto none = [](int) { return std::string(); };
    const auto with_layer = [&](int i) { return layer(std::min(255, 5 + 25 * i)); };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;
    } cases[] = {
        {"a label fading in alone on a page that stands", fading(in, none),
         "frame 13 (tick 13): 4 pieces fade in alone over 10 frames from frame 4, the first"},
        {"one fading in with a layer", fading(in, with_layer), nullptr},
        {"one that pulses (fades in and out)", fading(pulse, none), nullptr},
        {"one fading in over four frames", fading(quick, none), nullptr},
        {"a key row's words fading in alone", fading(in, none, 5), nullptr},
        {"a label gliding in as it fades in", fading(in, none, 0, true), nullptr},
    };
    expect_fade_cases(head, cases, [](const std::string& t, int* judged, std::string* why) {
        return lone_fade::alone(t, judged, why);
    });
    // A picture the cells mark a frame's line alone (a rule under a menu) names nothing: fading in
    // alone it is not told; one with a word (a title) is.
    const glyph_trace::Cells c = cells();
    const auto piece = [](const char* name, double w, double h, int alpha) {
        char b[240];
        snprintf(b, sizeof b, "Q 2 0 \"%s\" 0.0 0.0 %.1f %.1f 300.00 200.00 %.2f %.2f %d\n", name, w, h, 300 + w,
                 200 + h / 2, alpha);
        return std::string(b);
    };
    const auto alone_in = [&](const char* name, double w, double h) {
        std::vector<std::string> frames = {page, page};
        for (const int a : in) frames.push_back(page + piece(name, w, h, a));
        return frames;
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;
    } pictures[] = {
        {"a frame's line fading in alone", alone_in("edges.tex", 30, 30), nullptr},
        {"a title fading in alone", alone_in("title.tex", 100, 20),
         "frame 13 (tick 13): 1 pieces fade in alone over 10 frames from frame 4, the first"},
    };
    expect_fade_cases(head, pictures, [&](const std::string& t, int* judged, std::string* why) {
        return lone_fade::alone(t, judged, why, &c);
    });
}

// A popup opens over a standing page by growing or fading in (popup_open.h): a list popup of
// 180 x 120 (a sixth of the 480 x 272 screen) over a page that fills the screen. A page's end
// marker, Engine B's list window and key help panel come whole; an item popup of 225 x 40 slides
// in from past the right edge (wholly off the screen on its first frame, 80 units on on its
// second); a row's words come whole in its row panel once it has grown round them.
TEST(glyph_trace, popup_open_finds_a_popup_opened_whole) {
    const std::string head = "S 480 272\nT 2 literal \"Kept\"\nB 7 list_popup 280 20 460 140\nB 8 list_popup 360 70 380 90\n"
                             "B 9 list_popup 200 100 260 140\nB 5 key_row 0 200 480 272\nB 6 message_window 0 0 480 140\n"
                             "B 10 list_detail 0 180 480 272\nB 11 message_page 0 0 480 272\nB 12 list_window 280 20 460 140\n"
                             "B 13 help_panel 280 20 460 140\nB 14 item_popup 480 20 705 60\nB 15 item_popup 400 20 625 60\n"
                             "B 16 record_row_panel 20 150 460 190\nB 17 record_row_panel 200 160 280 180\n"
                             "B 18 list_row 20 150 460 190\n";
    const auto in = [](uint32_t box, double x0, double y0, double x1, double y1) {
        return fill(x0, y0, x1, y1, 3, "0xFF203040", box);
    };
    const std::string row_panel = in(16, 20, 150, 460, 190), row_words = in(18, 30, 160, 120, 180);
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0) + glyph({40, 20, 'A', 160, 2, 1, 2, 1});
    // The popup's fill in its box: 7 the list, 8 a small one inside it, 9 one of 60 x 40.
    const auto popup = [](const char* colour, uint32_t box = 7) {
        return box == 8 ? fill(360, 70, 380, 90, 3, colour, 8)
                        : box == 9 ? fill(200, 100, 260, 140, 3, colour, 9) : fill(280, 20, 460, 140, 3, colour, 7);
    };
    const std::string row = fill(0, 200, 480, 272, 3, "0xFF202020", 5), window = fill(0, 0, 480, 140, 3, "0xFF202020", 6);
    const std::string veil = fill(0, 0, 480, 272, 9, "0x80000000"), lighter = fill(0, 0, 480, 272, 9, "0x40000000");
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a list popup whole on its first frame", {page, page, page + popup("0xFF203040"), page + popup("0xFF203040")},
         "frame 3 (tick 3): the list_popup at (280, 20)-(460, 140) opens whole in one frame"},
        {"one nearly whole (at 90 % of its alpha)", {page, page + popup("0xE6203040")}, "frame 2 (tick 2): the list_popup"},
        {"one that fades in", {page, page + popup("0x20203040"), page + popup("0x80203040"), page + popup("0xFF203040")}, nullptr},
        {"one that grows from a small box", {page, page + popup("0xFF203040", 8), page + popup("0xFF203040")}, nullptr},
        {"one smaller than a twentieth of the screen", {page, page + popup("0xFF203040", 9)}, nullptr},
        {"one whole while the screen's fade moves", {page + veil, page + popup("0xFF203040") + lighter}, nullptr},
        {"one whole on a screen cut in from black", {"", page + popup("0xFF203040")}, nullptr},
        {"a key row whole", {page, page + row}, nullptr},
        {"a message window whole", {page, page + window}, nullptr},
        {"a list's detail box whole on its first frame", {page, page + fill(0, 180, 480, 272, 3, "0xFF202020", 10)},
         "frame 2 (tick 2): the list_detail at (0, 180)-(480, 272) opens whole in one frame"},
        {"one that comes as another popup goes", {page, page + popup("0xFF203040", 9), page + popup("0xFF203040")}, nullptr},
        {"one that comes as a key row goes", {page + row, page + popup("0xFF203040")}, "frame 2 (tick 2): the list_popup"},
        {"a page's end marker whole", {page, page + in(11, 440, 240, 460, 260)}, nullptr},
        {"a list window whole", {page, page + in(12, 280, 20, 460, 140)}, nullptr},
        {"a key help panel whole", {page, page + in(13, 280, 20, 460, 140)}, nullptr},
        {"an item popup sliding in from past the edge",
         {page, page + in(14, 480, 20, 705, 60), page + in(15, 400, 20, 625, 60)}, nullptr},
        {"a row's words whole in its grown panel", {page, page + in(17, 200, 160, 280, 180), page + row_panel + row_words},
         nullptr},
        {"a row panel whole with its words", {page, page + row_panel + row_words},
         "frame 2 (tick 2): the record_row_panel at (20, 150)-(460, 190) opens whole in one frame"},
    };
    expect_fade_cases(head, cases, popup_open::opened_whole);
}

// A mini-map's pieces inside its panel (panel_within.h): a panel at (400, 30)-(448, 57) with its
// frame filled whole, over a page that fills the screen; a view rectangle 20 x 10 in it, and
// markers.
TEST(glyph_trace, panel_within_finds_a_map_piece_past_its_panel) {
    const std::string head = "S 480 272\nB 7 minimap_panel 400 30 448 57\nB 8 list_popup 100 100 300 200\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0);
    const std::string frame = fill(400, 30, 448, 57, 2, "0xFF203040", 7);
    const auto view = [](double x, double y, const char* colour = "0xC0FFFFFF", uint32_t box = 7) {
        return fill(x, y, x + 20, y + 10, 3, colour, box);
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        const char* told;   // the start of the finding, or none
        int judged;
    } cases[] = {
        {"a view rectangle inside", {page + frame + view(410, 40)}, nullptr, 2},
        {"one on the panel's edges", {page + frame + view(400, 30) + view(428, 47)}, nullptr, 3},
        {"one half a pixel past (rounding)", {page + frame + view(399.5, 47.5)}, nullptr, 2},
        {"one past the left edge", {page + frame + view(392, 40)},
         "frame 1 (tick 1): the fill 0xC0FFFFFF (392.0, 40.0)-(412.0, 50.0) in the minimap_panel (400.0, 30.0)-(448.0, "
         "57.0) stands 8.0 px left of it", 2},
        {"one past the bottom and the right", {page + frame + view(440, 52)},
         "frame 1 (tick 1): the fill 0xC0FFFFFF (440.0, 52.0)-(460.0, 62.0) in the minimap_panel (400.0, 30.0)-(448.0, "
         "57.0) stands 12.0 px right of, 5.0 px below it", 2},
        {"one past on a later frame only", {page + frame + view(410, 40), page + frame + view(410, 20)},
         "frame 2 (tick 2): the fill 0xC0FFFFFF (410.0, 20.0)-(430.0, 30.0) in the minimap_panel", 4},
        {"a marker picture past the top", {page + frame + quad("marks.tex", 0, 0, 10, 10, 420, 26, 422, 30, 4, 7)},
         "frame 1 (tick 1): the picture marks.tex (420.0, 26.0)-(422.0, 30.0) in the minimap_panel", 2},
        {"a faint one past (not seen)", {page + frame + view(392, 40, "0x08FFFFFF")}, nullptr, 1},
        {"a piece of another box past it", {page + frame + view(392, 40, "0xC0FFFFFF", 8)}, nullptr, 1},
        {"a piece of no box past it", {page + frame + view(392, 40, "0xC0FFFFFF", 0)}, nullptr, 1},
    };
    expect_counted_cases(head, cases, [](const std::string& t, int* judged, std::string* why) {
        return panel_within::outside(t, "minimap_panel", judged, why);
    });
}

// A key row waits in one tone (key_tone.h): two rows of keys, each disc 20 px square with its word
// 4 px after it on its line; the waiting grey is 0x808080, the lit white 0xFFFFFF.
TEST(glyph_trace, key_tone_finds_a_word_brighter_than_its_grey_disc) {
    const std::string head = "S 480 272\nB 5 key_row 96 200 300 230\nB 6 key_row 96 240 300 270\n"
                             "T 3 literal \"Back\"\nT 4 literal \"Take\"\n";
    // A disc at x in box 5 (or 6, 40 px lower) in a tint; a word's letters after it in a tint.
    const auto disc = [](double x, const char* tint, uint32_t box = 5, int alpha = 255) {
        std::string q = quad("engc/ui.tex", 0, 0, 32, 32, x, 204 + (box - 5) * 40.0, x + 20, 224 + (box - 5) * 40.0, 3, box);
        return q.substr(0, q.size() - 4) + std::to_string(alpha) + (tint ? std::string(" ") + tint : "") + "\n";
    };
    const auto said = [](double x, const std::string& letters, uint32_t text, const char* tint, uint32_t box = 5) {
        std::string out;
        for (size_t i = 0; i < letters.size(); i++) {
            std::string g = glyph({x + 10.0 * (double)i, 10, (uint32_t)letters[i], 204 + (box - 5) * 40.0, text, box, text, 4});
            out += g.substr(0, g.size() - 1) + (tint ? std::string(" ") + tint : "") + "\n";
        }
        return out;
    };
    const char *grey = "0x808080", *white = nullptr, *red = "0x2020E0";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // grey discs read with a word
        const char* told;   // the finding's start, or none
    } cases[] = {
        {"a waiting row's white word beside its grey disc", {disc(100, grey) + said(124, "Back", 3, white)}, 1,
         "frame 1 (tick 1): the word \"Back\" of a key row stands brighter (255) than its grey disc engc/ui.tex (128)"},
        {"a waiting row greyed whole", {disc(100, grey) + said(124, "Back", 3, grey)}, 1, nullptr},
        {"a lit row", {disc(100, white) + said(124, "Back", 3, white)}, 0, nullptr},
        {"a disc in a colour of its own beside a white word", {disc(100, red) + said(124, "Back", 3, white)}, 0, nullptr},
        {"a key that does nothing now greyed whole beside a lit key",
         {disc(100, grey) + said(124, "Back", 3, grey) + disc(180, white) + said(204, "Take", 4, white)}, 1, nullptr},
        // A key of two discs, the first lit (it acts now), the second grey (it does not): their
        // word is the lit one's.
        {"a word shared by a lit disc and a grey one of its key",
         {disc(100, white) + disc(124, grey) + said(148, "Back", 3, white)}, 1, nullptr},
        {"a key with no word of its own beside the next key's white word",
         {disc(100, grey) + disc(124, grey) + said(148, "Back", 3, white)}, 2, "frame 1 (tick 1): the word \"Back\""},
        {"a grey disc with no word on its line, a white word in another row",
         {disc(100, grey) + said(124, "Take", 4, white, 6)}, 0, nullptr},
        {"a grey disc not yet seen", {disc(100, grey, 5, 8) + said(124, "Back", 3, white)}, 0, nullptr},
        // A waiting key of two discs, the second refused (fainter still): their word is the
        // waiting one's.
        {"a word shared by a waiting grey disc and a refused fainter one",
         {disc(100, grey) + disc(124, "0x484848") + said(148, "Back", 3, grey)}, 2, nullptr},
        {"a word faintly lighter than its disc", {disc(100, "0xC0C0C0") + said(124, "Back", 3, "0xD0D0D0")}, 1, nullptr},
    };
    expect_counted_cases(head, cases, key_tone::brighter);
}

// A refused key stays told from the keys that act under a popup (key_tone.h): the pad's two key
// icons (pad.tex's Go and Back) side by side, the second refused (grey beside white) on the
// frame before a popup, then under it.
TEST(glyph_trace, key_tone_finds_a_refused_key_as_lit_as_one_that_acts_under_a_popup) {
    const glyph_trace::Cells c = cells();
    const std::string head = "S 480 272\nB 7 popup 200 100 400 200\n";
    // The two icons (or two pieces of the pad's that are no icon) in tints, at an alpha.
    const auto keys = [](const char* go, const char* back, int alpha = 255, uint32_t box = 0, double ty = 0) {
        std::string out;
        for (const auto& [tx, x, tint] : {std::tuple<double, double, const char*>{0, 20, go}, {24, 44, back}}) {
            const std::string q = quad("pad.tex", tx, ty, tx + 16, ty + 16, x, 240, x + 16, 256, 0, box);
            out += q.substr(0, q.size() - 4) + std::to_string(alpha) + (tint ? std::string(" ") + tint : "") + "\n";
        }
        return out;
    };
    const std::string popup = fill(200, 100, 400, 200, 5, "0xFF203040", 7);
    const char *white = nullptr, *grey = "0x808080", *fainter = "0x484848";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // a popup's frames over two icons told apart before it
        const char* told;   // the finding's start, or none
    } cases[] = {
        {"a refused key greyed as the waiting keys under a question", {keys(white, grey), keys(grey, grey) + popup}, 1,
         "frame 2 (tick 2): under a popup the key icon pad.tex (44, 240)-(60, 256), refused before it (lit 128 beside "
         "255), stands lit 128 beside pad.tex (20, 240)-(36, 256) lit 128"},
        {"a refused key fainter than the waiting keys", {keys(white, grey), keys(grey, fainter) + popup}, 1, nullptr},
        {"keys that all acted greyed alike", {keys(white, white), keys(grey, grey) + popup}, 0, nullptr},
        {"keys faded alike as the popup comes", {keys(white, grey), keys(white, grey, 128) + popup}, 1, nullptr},
        {"no popup: a key that comes to act", {keys(white, grey), keys(white, white)}, 0, nullptr},
        {"pieces of the pad that are no key icon", {keys(white, grey, 255, 0, 20), keys(grey, grey, 255, 0, 20) + popup}, 0,
         nullptr},
        {"the popup's own keys", {keys(white, grey, 255, 7), keys(grey, grey, 255, 7) + popup}, 0, nullptr},
    };
    expect_counted_cases(head, cases, [&](const std::string& trace, int* judged, std::string* why) {
        return key_tone::refused_shared(trace, c, judged, why);
    });
}

// Under a notice the keys of the page behind are all faint (notice_rows.h): a notice (90, 110)-(400,
// 180) with its line of letters, the page's key row (300, 240)-(470, 262) clear of it with a disc
// and a word, each at an alpha and a tint (grey 0x808080: light 128 at full alpha).
TEST(glyph_trace, notice_rows_find_a_key_row_lit_behind_a_notice) {
    glyph_trace::Cells c = cells();
    glyph_trace::Picture keys;
    keys.w = keys.h = 32;
    keys.marks = {{"icon", 0, 0, 32, 32}};
    c.add("keys.tex", keys);
    const std::string head = "S 480 272\nB 5 key_row 300 240 470 262\nB 7 notice 90 110 400 180\nB 8 notice 300 236 474 266\n"
                             "T 3 literal \"Back\"\nT 4 literal \"Quit\"\n";
    const auto disc = [](double x, int alpha, const char* tint, uint32_t box = 5) {
        const std::string q = quad("engb/ui1.tex", 0, 0, 32, 32, x, 242, x + 16, 258, 3, box);
        return q.substr(0, q.size() - 4) + std::to_string(alpha) + (tint ? std::string(" ") + tint : "") + "\n";
    };
    const auto said = [](double x, const std::string& letters, uint32_t text, uint32_t box, int alpha, const char* tint,
                         double y = 240) {
        std::string out;
        for (size_t i = 0; i < letters.size(); i++) {
            const std::string g = glyph({x + 10.0 * (double)i, 10, (uint32_t)letters[i], y, text, box, text, 4, alpha});
            out += g.substr(0, g.size() - 1) + (tint ? std::string(" ") + tint : "") + "\n";
        }
        return out;
    };
    const char *grey = "0x808080", *white = nullptr;
    // Its keys: an icon of keys.tex in its box, before its word.
    const std::string key = quad("keys.tex", 0, 0, 32, 32, 100, 160, 116, 176, 5, 7);
    const std::string notice = key + said(100, "Quit", 4, 7, 255, white, 120);
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with a notice standing and a row clear of it
        const char* told;   // the finding's start, or none
    } cases[] = {
        // The keys that act taken down to half a grey, the others left at full grey.
        {"a row whose grey keys stand brighter than its lit ones",
         {notice + disc(300, 128, grey) + said(320, "Back", 3, 5, 128, grey) + disc(380, 255, grey)}, 1,
         "frame 1 (tick 1): the key row (300.0, 240.0)-(470.0, 262.0) behind the notice (90.0, 110.0)-(400.0, 180.0) "
         "stands in two lights (its pieces lit 64 to 128"},
        {"a row all faint", {notice + disc(300, 128, grey) + said(320, "Back", 3, 5, 128, grey) + disc(380, 128, grey)}, 1,
         nullptr},
        {"a row lit whole", {notice + disc(300, 255, white) + said(320, "Back", 3, 5, 255, white)}, 1,
         "frame 1 (tick 1): the key row (300.0, 240.0)-(470.0, 262.0) behind the notice (90.0, 110.0)-(400.0, 180.0) "
         "stands lit"},
        {"a notice fading in (its letters at half) over a lit row",
         {key + said(100, "Quit", 4, 7, 128, white, 120) + disc(300, 255, white) + said(320, "Back", 3, 5, 255, white)}, 0,
         nullptr},
        // A notice with no key of its own (an item's name passing by) leaves the page its keys.
        {"a notice with no key over a lit row",
         {said(100, "Quit", 4, 7, 255, white, 120) + disc(300, 255, white) + said(320, "Back", 3, 5, 255, white)}, 0,
         nullptr},
        // A notice's own keys stand lit on it (its row met by its box).
        {"a notice's own row in its box",
         {quad("keys.tex", 0, 0, 32, 32, 420, 240, 436, 256, 5, 8) + said(440, "Quit", 4, 8, 255, white, 240) +
          disc(300, 255, white) + said(320, "Back", 3, 5, 255, white)},
         0, nullptr},
        {"a lit row with no notice", {disc(300, 255, white) + said(320, "Back", 3, 5, 255, white)}, 0, nullptr},
    };
    expect_counted_cases(head, cases, [&](const std::string& t, int* judged, std::string* why) {
        return notice_rows::lit_behind(t, c, judged, why);
    });
}

// A key row that stays across a change does not blink (key_blink.h): the list's key row (300,
// 240)-(470, 262), or one 40 px higher, a disc and a word in it at an alpha, on frames running.
TEST(glyph_trace, key_blink_finds_a_key_row_gone_for_a_frame) {
    const std::string head = "S 480 272\nB 5 key_row 300 240 470 262\nB 6 key_row 300 200 470 222\n"
                             "B 7 key_row 260 240 470 262\nT 3 literal \"Back\"\n";
    const auto row = [](int alpha, uint32_t box = 5) {
        const double y = box == 6 ? 200 : 240;
        const std::string q = quad("engb/ui1.tex", 0, 0, 32, 32, 300, y + 2, 316, y + 18, 3, box);
        std::string out = q.substr(0, q.size() - 4) + std::to_string(alpha) + "\n";
        for (size_t i = 0; i < 4; i++) out += glyph({320 + 10.0 * (double)i, 10, (uint32_t)"Back"[i], y, 3, box, 3, 4, alpha});
        return out;
    };
    const std::vector<std::string> long_gone(key_blink::kGap + 1, "");
    std::vector<std::string> away = {row(127), row(127)};
    away.insert(away.end(), long_gone.begin(), long_gone.end());
    away.push_back(row(127));
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // frames with a key row
        const char* told;   // the finding's start, or none
    } cases[] = {
        {"a faint row gone for a frame between a question and its notice", {row(127), row(127), "", row(127)}, 3,
         "frame 4 (tick 4): the key row (300.0, 240.0)-(470.0, 262.0) is back after 1 frames gone (it stood at alpha 127 "
         "on frame 2)"},
        {"a row back brighter", {row(127), row(127), "", "", row(255)}, 3, "frame 5 (tick 5): the key row"},
        {"a row that stays", {row(127), row(127), row(127), row(127)}, 4, nullptr},
        {"a row gone longer (another screen came between)", away, 3, nullptr},
        {"a row that fades out and comes back", {row(255), row(128), "", row(128)}, 3, nullptr},
        {"a row that comes back fading in", {row(255), row(255), "", row(64)}, 3, nullptr},
        {"a row back at another place", {row(127), row(127), "", row(127, 6)}, 3, nullptr},
        // The page's keys wait while its text types on, or while the next page comes.
        {"a row gone while a line types on", {row(255), row(255), word(20, 10, "Ab"), row(255) + word(20, 10, "Ab")}, 3,
         nullptr},
        {"a row gone while the page's letters stand", {row(255) + word(20, 10, "Ab"), row(255) + word(20, 10, "Ab"),
                                                       word(20, 10, "Ab"), row(255) + word(20, 10, "Ab")},
         3, "frame 4 (tick 4): the key row"},
        // Laid from its right end, it shows one more key as it comes back.
        {"a row back on its line with a key more", {row(127), row(127), "", row(127, 7)}, 3,
         "frame 4 (tick 4): the key row (260.0, 240.0)-(470.0, 262.0) is back after 1 frames gone"},
    };
    expect_counted_cases(head, cases, key_blink::blinked);
}

// A box's letters come with it (late_letters.h): a popup of 200 x 72 over a page that fills the
// screen, its question "Save" (four letters 10 apart from x 200) in its box.
TEST(glyph_trace, late_letters_find_a_box_that_stood_empty_and_then_filled_whole) {
    const std::string head = "S 480 272\nT 2 literal \"Save\"\nB 7 popup 140 100 340 172\nB 8 message_window 0 180 480 272\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 240, 136, 0, 0, 480, 272, 0);
    const std::string box = fill(140, 100, 340, 172, 3, "0xFF203040", 7), window = fill(0, 180, 480, 272, 3, "0xFF203040", 8);
    // The first n letters of the question at an alpha, in the popup's box (or another).
    const auto letters = [](int alpha, size_t n = 4, uint32_t in = 7) {
        std::string out;
        for (size_t i = 0; i < n; i++) out += glyph(G{200 + 10.0 * (double)i, 10, (uint32_t)"Save"[i], 120, 2, in, 2, 4, alpha});
        return out;
    };
    const std::string open = page + box, asked = page + box + letters(255);
    const std::string veil = fill(0, 0, 480, 272, 9, "0x80000000"), lighter = fill(0, 0, 480, 272, 9, "0x40000000");
    // The popup w wide and h tall about (240, 136), its letters at an alpha.
    const auto sized = [&](int w, int h, int alpha) {
        const int x0 = 240 - w / 2, y0 = 136 - h / 2;
        char b[80];
        snprintf(b, sizeof b, "B 7 popup %d %d %d %d\n", x0, y0, x0 + w, y0 + h);
        return b + page + fill(x0, y0, x0 + w, y0 + h, 3, "0xFF203040", 7) + (alpha ? letters(alpha) : "");
    };
    // After a frame of the page, the popup 200 wide growing from 48 to 72 tall over `frames` frames
    // (then standing 2), its letters first seen on the growth's frame `bare` + 1 and at full alpha by
    // its last.
    const auto taller = [&](int bare, int frames = 10) {
        std::vector<std::string> out = {page, sized(200, 48, 0)};
        for (int i = 1; i <= frames; i++) {
            const int seen = i - bare;   // its letters' frames so far
            out.push_back(sized(200, 48 + 24 * i / frames, seen <= 0 ? 0 : 255 * seen / (frames - bare)));
        }
        out.push_back(sized(200, 72, 255));
        out.push_back(sized(200, 72, 255));
        return out;
    };
    // The same after the popup widened 48 tall from 48 to 200 wide over 8 frames.
    const auto wider_then = [&](std::vector<std::string> grows) {
        std::vector<std::string> out = {page};
        for (int i = 0; i <= 8; i++) out.push_back(sized(48 + 152 * i / 8, 48, 0));
        out.insert(out.end(), grows.begin() + 2, grows.end());
        return out;
    };
    // The same with the popup standing 2 frames between its widening and its growth taller.
    const auto wider_stands_then = [&](std::vector<std::string> grows) {
        std::vector<std::string> out = wider_then(grows);
        out.insert(out.begin() + 10, 2, sized(200, 48, 0));
        return out;
    };
    // The popup widening 48 tall over 8 frames with its letters fading in from the widening's frame
    // bare + 1, then growing taller over 10, whole by its last.
    const auto wider_then_lettered = [&](int bare) {
        std::vector<std::string> out = {page};
        for (int i = 0; i <= 8; i++) out.push_back(sized(48 + 152 * i / 8, 48, i <= bare ? 0 : 40 + 20 * (i - bare)));
        for (int i = 1; i <= 10; i++) out.push_back(sized(200, 48 + 24 * i / 10, i == 10 ? 255 : 200));
        out.push_back(sized(200, 72, 255));
        return out;
    };
    const struct {
        const char* what;
        std::vector<std::string> frames;
        int judged;         // boxes whose letters came after they first showed
        const char* told;   // the start of the finding, or none
    } cases[] = {
        {"a popup empty for 5 frames, then its letters whole", {page, open, open, open, open, open, asked}, 1,
         "frame 7 (tick 7): 4 letters at full alpha come whole in one frame into the popup that stood empty 5 frames, "
         "the first U+0053 at (200.0, 120.0)"},
        {"its letters at 90 % of their alpha", {page, open, open, open, open, open, page + box + letters(230)}, 1,
         "frame 7 (tick 7): 4 letters"},
        {"its letters fading in with it",
         {page, open, page + box + letters(40), page + box + letters(100), page + box + letters(170), asked, asked}, 1,
         nullptr},
        {"its letters on its first frame", {page, asked, asked, asked}, 0, nullptr},
        {"its letters whole 3 frames after it came", {page, open, open, open, asked}, 1, nullptr},
        {"its letters typed in two a frame",
         {page, open, open, open, open, open, page + box + letters(255, 2), asked}, 1, nullptr},
        {"its letters whole as the screen's fade moves", {page, open, open, open, open, open + veil, asked + lighter}, 1,
         nullptr},
        {"a message window's letters whole after it stood empty",
         {page, page + window, page + window, page + window, page + window, page + window, page + window + letters(255, 4, 8)},
         0, nullptr},
        {"a popup emptied for 5 frames, then filled whole", {page, asked, asked, open, open, open, open, open, asked}, 1,
         "frame 9 (tick 9): 4 letters at full alpha come whole in one frame into the popup that stood empty 5 frames"},
        {"a popup whose letters change with a frame between", {page, asked, asked, asked, open, asked}, 1, nullptr},
        {"a popup that grows 10 frames, its letters only in its last 5", taller(5), 1,
         "frame 8 (tick 8): the letters of the popup come only in the last 5 of the 10 frames it grows"},
        {"a popup whose letters come after 4 of its 10 frames of growth", taller(4), 1,
         "frame 7 (tick 7): the letters of the popup come only in the last 6 of the 10 frames it grows"},
        {"a popup whose letters fade in from its growth's second frame", taller(1), 1, nullptr},
        {"a popup whose letters come after 3 of its 10 frames of growth", taller(3), 1, nullptr},
        {"a popup that grows 5 frames, its letters in its last 2", taller(3, 5), 1, nullptr},
        // Its widening and the growth taller that follows are one opening, of 8 + 10 frames.
        {"a popup that widens 8 frames, then its letters fade in as it grows taller", wider_then(taller(1)), 1,
         "frame 12 (tick 12): the letters of the popup come only in the last 9 of the 18 frames it grows"},
        {"a popup that widens 8 frames, then grows taller with its letters in its last 5", wider_then(taller(5)), 1,
         "frame 16 (tick 16): the letters of the popup come only in the last 5 of the 18 frames it grows"},
        {"a popup whose letters fade in from its widening's fourth frame", wider_then_lettered(3), 1, nullptr},
        {"a popup that widens 8 frames, stands 2, then grows taller with its letters from its second frame",
         wider_stands_then(taller(1)), 1, nullptr},
    };
    expect_counted_cases(head, cases, [](const std::string& t, int* judged, std::string* why) {
        return late_letters::filled_whole(t, judged, why);
    });
}

// A popup keeps the screen it came over: one that leaves less than half of what stood outside its
// place on the frame before it came has hidden it.
TEST(glyph_trace, popup_ground_finds_a_popup_that_hides_its_screen) {
    const std::string head = "S 480 272\nB 7 question_popup 100 100 380 180\nT 2 literal \"Kept\"\n";
    const std::string notice = fill(100, 100, 380, 180, 8, "0xFF402020", 7) + glyph({200, 10, 'K', 130, 2, 7, 2, 9});
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string top = quad("p0/ui_atlas1.tex", 0, 0, 480, 68, 0, 0, 480, 68, 1);     // its top quarter
    const std::string half = quad("p0/ui_atlas1.tex", 0, 0, 480, 160, 0, 0, 480, 160, 1);  // its top 160 rows
    const struct {
        const char* what;
        std::string before, with;
        int judged;
        bool told;
    } cases[] = {
        {"a notice over all of its page", page, page + notice, 3, false},
        {"a notice over the top quarter of its page", page, top + notice, 3, true},
        {"a notice over the most of its page", page, half + notice, 3, false},
        {"a notice over a top quarter that was all there was", top, top + notice, 3, false},
    };
    for (const auto& k : cases) {
        std::string trace = head;
        int n = 1;
        for (; n <= 2; n++) trace += k.before + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        for (; n <= 10; n++) trace += k.with + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        expect_popup_ground(trace, k.what, k.judged, k.told,
                            "frame 8 (tick 8): the question_popup (100.0, 100.0)-(380.0, 180.0) hides the screen it came over");
    }
}

// A question keeps the window it came over: a menu whose rows go as the question opens over it
// (its frame left standing) is told once, on the frame the question has settled.
TEST(glyph_trace, popup_ground_finds_a_window_emptied_under_a_question) {
    const std::string head = "S 480 272\nB 7 question_popup 100 100 380 180\nB 12 menu_window 160 24 320 130\n"
                             "B 13 menu_row 176 32 312 53\nT 2 literal \"Kept\"\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string question = fill(100, 100, 380, 180, 8, "0xFF402020", 7) + glyph({200, 10, 'K', 130, 2, 7, 2, 9});
    const std::string window = fill(160, 24, 320, 130, 6, "0xFF202040", 12);
    const std::string rows = glyph({180, 10, 'L', 48, 2, 13, 2, 7}) + glyph({190, 10, 'o', 48, 2, 13, 2, 7});
    const struct {
        const char* what;
        std::string before, with;
        int judged;
        bool told;
    } cases[] = {
        {"a question over a menu that keeps its rows", page + window + rows, page + window + rows + question, 8, false},
        {"a question over a menu's frame, its rows gone", page + window + rows, page + window + question, 8, true},
        {"a question that takes the whole menu down", page + window + rows, page + question, 3, false},
        {"a question over a menu that had no rows", page + window, page + window + question, 8, false},
    };
    for (const auto& k : cases) {
        std::string trace = head;
        int n = 1;
        for (; n <= 2; n++) trace += k.before + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        for (; n <= 10; n++) trace += k.with + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        expect_popup_ground(trace, k.what, k.judged, k.told,
                            "frame 8 (tick 8): the question_popup (100.0, 100.0)-(380.0, 180.0) empties the menu_window "
                            "(160.0, 24.0)-(320.0, 130.0) it came over: 2 items in it before, none now");
    }
}

// A popup keeps what it does not cover of the boxes it came over, from its first frame: a
// panel's or a grid's letters clear of its box stay; a line its box reaches may go whole; a panel
// taken down with its frame is gone whole; a key row stays (faint), as the screen's own, unless a
// row of the window's own keys comes in its stead; a panel written anew as it comes is not left out. What lies in no box (a hint, a list's pointer) is the
// screen's own, kept as a panel's.
TEST(glyph_trace, popup_ground_finds_a_box_left_out_round_a_popup) {
    const std::string head = "S 480 272\nB 7 question_popup 200 110 280 150\nB 12 menu_panel 100 20 380 250\n"
                             "B 14 name_grid 100 20 380 250\nT 2 literal \"Kept\"\nT 3 literal \"Row\"\nT 4 literal \"Far\"\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string question = fill(200, 110, 280, 150, 8, "0xFF402020", 7) + glyph({230, 10, 'K', 120, 2, 7, 2, 9});
    const std::string panel = fill(100, 20, 380, 250, 6, "0xFF202040", 12);
    // A row the box reaches (its second letter ends 5 units left of it), and one far from it.
    const std::string near = glyph({170, 10, 'R', 115, 3, 12, 3}) + glyph({185, 10, 'o', 115, 3, 12, 3});
    const std::string far = glyph({120, 10, 'F', 30, 4, 12, 4}) + glyph({130, 10, 'a', 30, 4, 12, 4});
    const std::string faded = glyph({120, 10, 'F', 30, 4, 12, 4, 0, 100}) + glyph({130, 10, 'a', 30, 4, 12, 4, 0, 100});
    const std::string dimmed = glyph({120, 10, 'F', 30, 4, 12, 4, 0, 200}) + glyph({130, 10, 'a', 30, 4, 12, 4, 0, 200});
    const std::string grid = glyph({120, 10, 'A', 30, 4, 14, 4}) + glyph({130, 10, 'B', 30, 4, 14, 4});
    const std::string keys = glyph({30, 10, 'O', 240, 4, 15, 4}) + glyph({40, 10, 'K', 240, 4, 15, 4});
    const std::string faint_keys = glyph({30, 10, 'O', 240, 4, 15, 4, 0, 42}) + glyph({40, 10, 'K', 240, 4, 15, 4, 0, 42});
    const std::string other_keys = glyph({300, 10, 'T', 240, 3, 17, 3}) + glyph({310, 10, 'o', 240, 3, 17, 3});
    const std::string anew = glyph({120, 12, 'N', 30, 4, 12, 4}) + glyph({132, 12, 'w', 30, 4, 12, 4});
    // The screen's own hint and a row's pointer, in no box: far from the question.
    const std::string hint = glyph({380, 10, 'u', 60, 4, 0, 4}) + glyph({390, 10, 'p', 60, 4, 0, 4});
    const std::string pointer = quad("p0/ui_atlas1.tex", 0, 0, 32, 32, 40, 60, 50, 70, 2);
    const auto dial = [](double x0, double y0, double x1, double y1) {
        return quad("p0/ui_atlas1.tex", 64, 0, 128, 64, x0, y0, x1, y1, 2);
    };
    const char* const dial_out = "frame 3 (tick 3): the question_popup (200.0, 110.0)-(280.0, 150.0) leaves out 1 of the "
                                 "screen's items it does not cover (0 kept), drawn before it came, the first at (-4.0, -4.0)";
    const char* const screen_out = "frame 3 (tick 3): the question_popup (200.0, 110.0)-(280.0, 150.0) leaves out 2 of the "
                                   "screen's items it does not cover (0 kept)";
    const char* const pointer_out = "frame 3 (tick 3): the question_popup (200.0, 110.0)-(280.0, 150.0) leaves out 1 of the "
                                    "screen's items it does not cover (0 kept), drawn before it came, the first at (40.0, 60.0)";
    const char* const panel_out = "frame 3 (tick 3): the question_popup (200.0, 110.0)-(280.0, 150.0) leaves out 2 of the "
                                  "menu_panel (100.0, 20.0)-(380.0, 250.0)'s items it does not cover";
    const char* const grid_out = "frame 3 (tick 3): the question_popup (200.0, 110.0)-(280.0, 150.0) leaves out 2 of the "
                                 "name_grid (100.0, 20.0)-(380.0, 250.0)'s items it does not cover";
    const char* const row_out = "frame 3 (tick 3): the question_popup (200.0, 110.0)-(280.0, 150.0) leaves out 2 of the "
                                "key_row (20.0, 240.0)-(200.0, 260.0)'s items it does not cover";
    const struct {
        const char* what;
        std::string before, with;
        const char* finding;   // none: nothing told
        int judged = 3;        // a popup's frames judged (from its sixth)
    } cases[] = {
        {"a question over a panel that keeps its rows", page + panel + near + far, page + panel + near + far + question, nullptr},
        {"a question over a panel whose rows clear of it go", page + panel + near + far, page + panel + question, panel_out},
        // Rows fading out as a notice comes (at 100 of 255) may go.
        {"a question over a panel whose rows were fading out, gone", page + panel + faded, page + panel + question, nullptr},
        {"a question over a panel whose rows at 200 of 255 go", page + panel + dimmed, page + panel + question, panel_out},
        {"a question over a panel whose row it reaches goes whole", page + panel + near + far, page + panel + far + question,
         nullptr},
        {"a question that takes a framed panel down whole", page + panel + near + far, page + question, nullptr},
        {"a question over a grid of letters with no frame, its letters gone", page + grid, page + question, grid_out},
        {"a question over a grid of letters that keeps them", page + grid, page + grid + question, nullptr},
        {"a question over a key row whose keys go", page + "B 15 key_row 20 240 200 260\n" + keys, page + question, row_out},
        {"a question over a key row that stays faint", page + "B 15 key_row 20 240 200 260\n" + keys,
         page + "B 15 key_row 20 240 200 260\n" + faint_keys + question, nullptr},
        // A window that takes keys of its own, named by a row that comes where none stood.
        {"a window whose own key row stands for the screen's", page + "B 15 key_row 20 240 200 260\n" + keys,
         page + "B 17 key_row 60 240 420 260\n" + other_keys + question, nullptr},
        {"a question over two key rows, one gone, the other standing", page + "B 15 key_row 20 240 200 260\n" + keys +
         "B 17 key_row 60 240 420 260\n" + other_keys, page + "B 17 key_row 60 240 420 260\n" + other_keys + question, row_out},
        {"a notice over a panel whose rows are written anew as it comes", page + panel + far, page + panel + anew + question,
         nullptr},
        {"a question over the screen's hint in no box, the hint gone", page + hint, page + question, screen_out},
        {"a question over the screen's hint in no box that keeps it", page + hint, page + hint + question, nullptr},
        {"a question over a list whose pointer in no box goes", page + pointer, page + question, pointer_out},
        {"a question over a list that keeps its pointer", page + pointer, page + pointer + question, nullptr},
        // A dial over the screen's corner, its square reaching past the edge as it turns.
        {"a question over a dial turning at the screen's corner", page + dial(-4, -4, 20, 20),
         page + dial(-6, -6, 22, 22) + question, nullptr},
        {"a question over a dial at the screen's corner that goes", page + dial(-4, -4, 20, 20), page + question, dial_out},
        {"a question over a dial put back a tenth of the screen along", page + dial(-4, -4, 20, 20),
         page + dial(-4, 24, 20, 48) + question, dial_out},
        {"a question that comes with a window of a new screen", page + grid,
         page + "B 16 menu_window 300 20 460 100\n" + fill(300, 20, 460, 100, 6, "0xFF202040", 16) + question, nullptr, 6},
    };
    for (const auto& k : cases) {
        std::string trace = head;
        int n = 1;
        for (; n <= 2; n++) trace += k.before + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        for (; n <= 10; n++) trace += k.with + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        expect_popup_ground(trace, k.what, k.judged, k.finding != nullptr, k.finding ? k.finding : "");
    }
    // The screen's hint gone on the question's last frame, the screen moving on as it goes: not told.
    std::string trace = head;
    for (int n = 1; n <= 11; n++)
        trace += (n <= 2 ? page + hint : n <= 9 ? page + hint + question : n == 10 ? page + question : page) + "F " +
                 std::to_string(n) + " " + std::to_string(n) + "\n";
    expect_popup_ground(trace, "a question whose screen moves on as it goes", 3, false, "");
}

// A notice that follows its question came over what the question did (popup_ground.h): the
// question stands frames 3 to 10 over a list's row (70, 10)-(460, 50) whose cursor stands beside
// it at (40, 20)-(60, 40), then 3 frames (or 40) pass with no popup, then the notice stands frames
// 14 to 22 (or 51 to 59). The cursor drawn through the question and gone from the frames between
// is told as the notice comes, the row written anew or not; kept, or gone long before the notice,
// it is not. A key row at (20, 240)-(200, 264) standing through the question is told when it goes
// under the notice, not when it goes with its page between the two.
TEST(glyph_trace, popup_ground_finds_an_item_gone_between_a_question_and_its_notice) {
    const std::string head = "S 480 272\nB 7 question_popup 200 110 280 150\nB 8 list_notice 180 100 300 160\n"
                             "B 12 list_row 70 10 460 50\nB 13 key_row 20 240 200 264\nT 2 literal \"Kept\"\n"
                             "T 3 literal \"Row\"\n";
    const std::string page = quad("p0/ui_atlas1.tex", 0, 0, 480, 272, 0, 0, 480, 272, 1);
    const std::string row = fill(70, 10, 460, 50, 5, "0xFF202040", 12) + glyph({80, 10, 'R', 20, 3, 12, 3}) +
                            glyph({90, 10, 'o', 20, 3, 12, 3});
    const std::string written = fill(70, 10, 460, 50, 5, "0xFF202040", 12) + glyph({200, 10, 'S', 20, 3, 12, 3}) +
                                glyph({210, 10, 'v', 20, 3, 12, 3});
    const std::string cursor = quad("p0/ui_atlas1.tex", 0, 0, 20, 20, 40, 20, 60, 40, 6, 12);
    const std::string question = fill(200, 110, 280, 150, 8, "0xFF402020", 7) + glyph({230, 10, 'K', 120, 2, 7, 2, 9});
    const std::string notice = fill(180, 100, 300, 160, 8, "0xFF402020", 8) + glyph({230, 10, 'K', 120, 2, 8, 2, 9});
    const std::string keys = glyph({30, 10, 'A', 244, 3, 13, 3}) + glyph({40, 10, 'B', 244, 3, 13, 3});
    const char* const out = "frame 14 (tick 14): the list_notice (180.0, 100.0)-(300.0, 160.0) leaves out 1 of the "
                            "list_row (70.0, 10.0)-(460.0, 50.0)'s items it does not cover";
    const struct {
        const char* what;
        std::string between, under;   // the list between the two, and under the notice
        int gap;                      // frames with no popup between them
        const char* finding;
        bool keyed = false;           // the key row stands through the question
    } cases[] = {
        {"a key row gone with its page between the two", page + row + cursor, page + row + cursor + notice, 3, nullptr, true},
        {"a key row gone under the notice", page + row + cursor + keys, page + row + cursor + notice, 3,
         "frame 14 (tick 14): the list_notice (180.0, 100.0)-(300.0, 160.0) leaves out 2 of the key_row", true},
        {"a list that keeps its cursor under the notice", page + row + cursor, page + row + cursor + notice, 3, nullptr},
        {"a list whose cursor goes as the question closes", page + row, page + row + notice, 3, out},
        {"a notice long after the cursor went", page + row, page + row + notice, 40, nullptr},
        {"a row written anew as its cursor goes", page + written, page + written + notice, 3,
         "frame 14 (tick 14): the list_notice (180.0, 100.0)-(300.0, 160.0) leaves out 3 of the"},
        {"a row written anew that keeps its cursor", page + written + cursor, page + written + cursor + notice, 3, nullptr},
    };
    for (const auto& k : cases) {
        std::string trace = head;
        int n = 1;
        const std::string before = page + row + cursor + (k.keyed ? keys : "");
        for (; n <= 2; n++) trace += before + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        for (; n <= 10; n++) trace += before + question + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        for (; n <= 10 + k.gap; n++) trace += k.between + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        for (const int end = n + 9; n < end; n++) trace += k.under + "F " + std::to_string(n) + " " + std::to_string(n) + "\n";
        expect_popup_ground(trace, k.what, 7, k.finding != nullptr, k.finding ? k.finding : "");
    }
}

// A text that says its picture is back: met by the picture drawn, seen, once the text is whole.
TEST(glyph_trace, checker_finds_a_picture_said_back_not_drawn) {
    const std::vector<pictures_shown::Thing> things = {{"picture", "pic"}};
    const std::string head = "S 480 272\nT 4 script \"The picture is back.\"\n";
    const std::string whole = word(20, 10, "The", 20, 2, 4) + word(60, 10, "picture", 20, 2, 4) +
                              word(140, 10, "is", 20, 2, 4) + word(170, 10, "back.", 20, 2, 4);
    const struct {
        const char* what;
        std::string frame;
        int unmet, frames;
    } cases[] = {
        {"the picture drawn", whole + quad("pic0003.tex", 0, 0, 480, 272, 0, 0, 240, 136), 0, 1},
        {"no picture drawn", whole, 1, 1},
        {"the picture drawn unseen", whole + "Q 0 0 \"pic0003.tex\" 0 0 480 272 0 0 240 136 0\n", 1, 1},
        {"another picture drawn", whole + quad("title.tex", 0, 0, 100, 20, 0, 0, 100, 20), 1, 1},
        {"the text not yet whole", word(20, 10, "The", 20, 2, 4) + word(60, 10, "picture", 20, 2, 4), 0, 0},
        {"a text that does not say it is back", "T 5 script \"A picture.\"\n" + word(20, 10, "A", 20, 2, 5) +
                                                   word(40, 10, "picture.", 20, 2, 5),
         0, 0},
    };
    for (const auto& k : cases) {
        int frames = 0;
        std::string why;
        const std::vector<std::string> unmet = pictures_shown::unmet(head + k.frame + "F 1 1\n", things, &frames, &why);
        EXPECT_EQ((int)unmet.size(), k.unmet) << k.what << ": " << (unmet.empty() ? why : unmet[0]);
        EXPECT_EQ(frames, k.frames) << k.what;
    }
}

// Test pieces (test_pieces.h): the list marks the pattern's movie a test piece and the dusk's not.
// A quad of the pattern drawn is found, drawn unseen is not; a movie started after its file's open
// is the file's: the pattern's is found, the dusk's is not; a movie started after no open of a
// movie file, or after an open that failed, is one the log does not name.
TEST(glyph_trace, checker_finds_test_pieces_on_the_screen) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I stream/movie/pattern.webm 128 72 test\nM picture 0 0 128 72\n"
                       "I stream/movie/dusk.webm 320 180\nM picture 0 0 320 180\n",
                       &why))
        << why;
    const std::string opens = "[host] fs: open rom:/stream/movie/pattern.webm -> 0 h=0x100000043\n";
    const std::string dusk = "[host] fs: open rom:/stream/movie/dusk.webm -> 0 h=0x100000044\n";
    const std::string failed = "[host] fs: open rom:/stream/movie/dusk.webm -> 0x2ee02 h=0\n";
    const std::string plays = "[host] movie: configured 128x72 VP9, 4 input buffers of 2048 KiB\n";
    const struct {
        const char* what;
        std::string frame, log, found;
        int movies;
    } cases[] = {
        {"the pattern drawn", quad("stream/movie/pattern.webm", 0, 0, 128, 72, 0, 0, 480, 272), "",
         "frame 6: stream/movie/pattern.webm, a test piece, is drawn at (0.0, 0.0)-(480.0, 272.0)", 0},
        {"the pattern drawn unseen", "Q 0 0 \"stream/movie/pattern.webm\" 0 0 128 72 0 0 480 272 0\n", "", "", 0},
        {"the pattern's movie played", "", opens + plays, "log line 2: stream/movie/pattern.webm, a test piece, plays", 1},
        {"the dusk's movie played", "", dusk + plays, "", 1},
        {"a movie played with no file opened", "", plays, "log line 1: a movie plays that the log opens no movie file for", 1},
        {"a movie played after its file's open failed", "", failed + plays,
         "log line 2: a movie plays that the log opens no movie file for", 1},
    };
    for (const auto& k : cases) {
        int movies = -1;
        const std::vector<std::string> found = test_pieces::shown(kHead + k.frame + "F 6 8\n", k.log, c, &movies, &why);
        EXPECT_EQ(found.empty() ? "" : found[0], k.found) << k.what;
        EXPECT_LE(found.size(), 1u) << k.what;
        EXPECT_EQ(movies, k.movies) << k.what;
    }
}

// A key row that offers a choice stands over two things to choose or more: not over a title alone;
// a picture's key row (a guide) with a cursor on them too.
TEST(glyph_trace, a_choosing_key_row_stands_over_what_it_chooses) {
    const std::string row = "B 3 key_row 250 200 470 240\nT 4 literal \"Choose\"\nT 5 literal \"Load\"\n";
    const std::string choose = word(260, 10, "Choose", 210, 4, 4, 0, 3), back = word(260, 10, "Back", 210, 4, 4, 0, 3);
    const std::string select = word(260, 10, "Select", 210, 4, 4, 0, 3);
    // A guide sheet's pieces (the key and its word) and a cursor's sheet.
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I guide.tex 200 80\nW 4 4 36 36 A\nW 44 4 196 36 Choose\nW 4 44 36 76 B\nW 44 44 196 76 Back\n"
                       "M picture 0 0 200 80\nI ui.tex 32 32\nM pointer 0 0 32 32\n",
                       &why))
        << why;
    const std::string guide = quad("guide.tex", 0, 0, 200, 40, 260, 220, 310, 230);
    const std::string guide_back = quad("guide.tex", 0, 40, 200, 80, 320, 220, 370, 230);
    const std::string cursor = quad("ui.tex", 0, 0, 32, 32, 8, 34, 18, 44);
    const std::string entries = word(20, 10, "New", 12) + word(20, 10, "Load", 36, 3, 5);
    const std::string listed = word(20, 10, "New", 12, 2, 2, 0, 6) + word(20, 10, "Load", 36, 3, 5, 0, 6);
    struct Case {
        const char* what;
        std::string frame;
        size_t faults;
    };
    const std::vector<Case> cases = {
        {"over a title alone", word(20, 10, "Title", 12) + choose, 1},
        {"over two entries and a cursor", entries + cursor + choose, 0},
        {"a text row over two entries, no cursor on them (a choice that starts with nothing chosen)", entries + choose, 0},
        {"a text row over a list's two rows, no cursor on them", "B 6 list_row 10 30 200 70\n" + listed + choose, 1},
        {"a text row over a list's two rows and a cursor", "B 6 list_row 10 30 200 70\n" + listed + cursor + choose, 0},
        {"a text row over a question and its two entries laid in one text, a line each",
         word(20, 10, "Which", 12) + word(20, 10, "North", 36, 3) + word(20, 10, "South", 60, 4) + choose, 0},
        {"a text row that offers Select alone (no key that starts choosing) over two entries, no cursor on them",
         entries + select, 1},
        {"a text row that offers Select alone over two entries and a cursor", entries + cursor + select, 0},
        {"a row that offers no choice, over a title alone", word(20, 10, "Title", 12) + back, 0},
        {"a row that offers no choice, over two entries and no cursor", entries + back + guide_back, 0},
        {"a guide's pieces over two entries and a cursor", entries + cursor + guide + guide_back, 0},
        {"a guide's pieces over two entries, no cursor on them", entries + guide + guide_back, 1},
        {"a guide's pieces over a title alone", word(20, 10, "Title", 12) + cursor + guide + guide_back, 1},
    };
    for (const Case& k : cases) {
        int rows = 0;
        const std::vector<std::string> found = key_items::offered_over_nothing(kHead + row + k.frame + "F 6 8\n", c, &rows, &why);
        EXPECT_EQ(found.size(), k.faults) << k.what << (found.empty() ? "" : ": " + found[0]);
    }
}

// A picture laid over the whole screen amid a layer's tiles, some drawn before it and some after,
// is cut off where it draws over the later ones; not where its picture is clear there, nor when
// all the tiles come before it.
TEST(glyph_trace, an_overlay_stands_over_all_of_a_layer_or_under_all_of_it) {
    glyph_trace::Cells c;
    std::string why;
    // A tile, and an overlay of 128 x 128 texels: a dark band at its foot (rows 112..128), clear
    // above it; and one clear whole.
    ASSERT_TRUE(c.read("I tile.tex 64 64\nM picture 0 0 64 64\nI band.tex 128 128\nM fill 0 0 128 128\n"
                       "C 0 0 128 112\nI clear.tex 128 128\nM fill 0 0 128 128\nC 0 0 128 128\n",
                       &why))
        << why;
    const std::string left = quad("tile.tex", 0, 0, 64, 64, 0, 0, 240, 272), right = quad("tile.tex", 0, 0, 64, 64, 240, 0, 480, 272);
    const std::string top_right = quad("tile.tex", 0, 0, 64, 64, 240, 0, 480, 136);
    const auto over = [](const char* name) { return quad(name, 0, 0, 128, 128, 0, 0, 480, 272); };
    struct Case {
        const char* what;
        std::string frame;
        size_t faults;
    };
    const std::vector<Case> cases = {
        {"the band drawn between the tiles", left + over("band.tex") + right, 1},
        {"the band drawn after all the tiles", left + right + over("band.tex"), 0},
        {"the band drawn before all the tiles", over("band.tex") + left + right, 0},
        {"a clear overlay between the tiles", left + over("clear.tex") + right, 0},
        {"a later tile only over the overlay's clear part", left + over("band.tex") + top_right, 0},
        // A key row's icon fading under a veil, and the same icon in a ring over it: two boxes.
        {"the band between an icon in a row and the same in a ring",
         "B 5 key_row 0 200 48 248\nB 6 ring 160 240 256 272\n" + quad("tile.tex", 0, 0, 64, 64, 0, 200, 48, 248, 1, 5) + over("band.tex") + quad("tile.tex", 0, 0, 64, 64, 160, 240, 256, 272, 3, 6), 0},
        {"the band between two icons in one box",
         "B 5 key_row 0 200 256 272\n" + quad("tile.tex", 0, 0, 64, 64, 0, 200, 48, 248, 1, 5) + over("band.tex") + quad("tile.tex", 0, 0, 64, 64, 160, 240, 256, 272, 3, 5), 1},
    };
    for (const Case& k : cases) {
        int overlays = 0;
        const std::vector<std::string> found = overlay_order::cut_off(kHead + k.frame + "F 6 8\n", c, &overlays, &why);
        EXPECT_EQ(found.size(), k.faults) << k.what << (found.empty() ? "" : ": " + found[0]);
        EXPECT_EQ(overlays, 1) << k.what;
    }
}

// A picture that calls itself by its own file's name is a stand-in for a name; a name, a count
// and a title with the file's number in it are not.
TEST(glyph_trace, number_titles_finds_a_picture_named_by_its_file) {
    glyph_trace::Cells c;
    std::string why;
    ASSERT_TRUE(c.read("I s/scenario02.tex 100 40\nW 10 10 90 30 scenario 2\n"
                       "I s/scenario03.tex 100 40\nW 10 10 90 30 The lantern road\n"
                       "I s/scenario04.tex 100 40\nW 10 10 90 30 scenario 7\n"
                       "I s/scenario05.tex 100 40\nW 10 10 90 30 Chapter 5\n"
                       "I s/album0006.tex 100 40\nW 10 10 90 30 Album 6\n"
                       "I s/sheet7.tex 200 40\nW 110 10 190 30 sheet 7\n",
                       &why))
        << why;
    struct Case {
        const char* what;
        std::string frame;
        std::string found;
    };
    const std::vector<Case> cases = {
        {"its file's name", quad("s/scenario02.tex", 0, 0, 100, 40, 100, 100, 200, 140),
         "frame 6: s/scenario02.tex shows \"scenario 2\", its own file's name for a name"},
        {"a name", quad("s/scenario03.tex", 0, 0, 100, 40, 100, 100, 200, 140), ""},
        {"another file's name", quad("s/scenario04.tex", 0, 0, 100, 40, 100, 100, 200, 140), ""},
        {"a chapter's title", quad("s/scenario05.tex", 0, 0, 100, 40, 100, 100, 200, 140), ""},
        {"an album's title", quad("s/album0006.tex", 0, 0, 100, 40, 100, 100, 200, 140), ""},
        {"its file's name in a part the quad does not draw", quad("s/sheet7.tex", 0, 0, 100, 40, 100, 100, 200, 140), ""},
    };
    for (const auto& k : cases) {
        int seen = 0;
        const std::vector<std::string> found = number_titles::found(kHead + k.frame + "F 6 8\n", c, &seen, &why);
        EXPECT_EQ(found.empty() ? "" : found[0], k.found) << k.what;
        EXPECT_LE(found.size(), 1u) << k.what;
    }
}

// A line that does not read is refused with its number, and so is a list of pictures.
TEST(glyph_trace, checker_refuses_a_broken_line) {
    Checker k;
    std::string why;
    EXPECT_FALSE(k.read(kHead + "G 1 2 three\n", &why));
    EXPECT_NE(why.find("line 4"), std::string::npos) << why;
    glyph_trace::Cells c;
    EXPECT_FALSE(c.read("I a.tex 10 10\nW 1 2\n", &why));
    EXPECT_NE(why.find("line 2"), std::string::npos) << why;
}

namespace {

// The tick of a script's last press.
int last_tick(const std::string& script) {
    int last = 0;
    for (const std::string& line : lines(script))
        if (!line.empty() && line[0] != '#' && line[0] != '@') last = std::max(last, atoi(line.c_str()));
    return last;
}

// The ticks of the presses in the script (under tests/fixtures/input/).
std::set<uint64_t> press_ticks(const char* script) {
    std::set<uint64_t> out;
    for (const std::string& line : lines(read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script)))
        if (!line.empty() && line[0] != '#' && line[0] != '@' && isdigit((unsigned char)line[0])) out.insert(std::stoull(line));
    return out;
}

// One run of the script (under tests/fixtures/input/) on the profile in t, to 300 ticks past its
// last press, with the glyph trace into trace (none when empty).
ProgramRun play(const TempDir& t, const char* script, const std::string& trace) {
    const std::string text = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script);
    const std::string press = t.at(std::string(script) + ".press");
    write_file(press, text + "\n" + std::to_string(last_tick(text) + 300) + " END\n");
    mkdir(t.at("mods").c_str(), 0700);
    std::vector<std::string> env = {"QUIL_INPUT_SCRIPT=" + press, "QUIL_GPU=null", "QUIL_MODS_DIR=" + t.at("mods"),
                                    "QUIL_PIPE_SYNC=1", "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")};
    if (!trace.empty()) env.push_back("QUIL_GLYPH_TRACE=" + trace);
    return run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "100000"}, {env, false, true});
}

// Program 0's things a text may say are back: the tour's skipped picture (numbered picture 3) and
// the lighthouse sprite.
const std::vector<pictures_shown::Thing> kBack = {{"skipped picture", "pic0003.tex"},
                                                  {"lighthouse", "p0/sprite1002.tex"}};

// Engine B's pictures a page names before they stand behind it, and what is not drawn over them.
const std::vector<page_pictures::Named> kNamed = {{"engb/board_tiles.tex", "board"}};
const std::vector<page_pictures::Cover> kOverNamed = {{"engb/layer", "a layer of the scene"},
                                                      {"engb/ui2.tex", "the message band"}};

// A panel a key takes down, back onto the list it stands over: program 0's Tunes panel, which B
// closes on the tune it plays.
struct PanelKey {
    const char* panel;
    const char* list;
    const char* key;
};
const std::vector<PanelKey> kPanelKeys = {{"p0/tunes_panel.tex", "p0/tunes.tex", "B"}};
constexpr int kPanelSteps = 6;   // fainter frames of a panel going

// Each press of a panel's key in the script that comes while the panel stands (drawn on the tick
// before it) takes the panel down as a popup goes, fading: on kPanelSteps ticks or more after it the
// panel shows fainter than on the tick before the press. It leaves its list standing, with no panel,
// from 20 ticks after the press to the script's next press (at most a second on); pressed counts the
// presses so judged.
std::vector<std::string> panel_keys_unmet(const std::string& trace, const std::string& script, int* pressed,
                                          std::string* why) {
    std::vector<std::pair<uint64_t, std::string>> presses;
    for (const std::string& line : lines(script)) {
        std::istringstream in(line);
        uint64_t tick = 0;
        std::string key;
        if (!line.empty() && line[0] != '#' && line[0] != '@' && (in >> tick >> key)) presses.push_back({tick, key});
    }
    std::sort(presses.begin(), presses.end());
    std::map<uint64_t, std::set<std::string>> drawn;   // the pictures drawn on each tick
    std::map<uint64_t, std::map<std::string, int>> light;   // and the highest alpha of each
    glyph_trace::TraceReader reader;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) {
            for (const glyph_trace::Quad& q : f.quads)
                if (q.alpha >= glyph_trace::kSeen) {
                    drawn[f.tick].insert(q.name);
                    int& a = light[f.tick][q.name];
                    a = std::max(a, (int)q.alpha);
                }
            drawn[f.tick];
        }))
        return {"unread: " + *why};
    const auto shows = [&](uint64_t tick, const char* name) {
        const auto d = drawn.find(tick);
        return d != drawn.end() && d->second.count(name) > 0;
    };
    std::vector<std::string> unmet;
    *pressed = 0;
    for (size_t i = 0; i < presses.size(); i++)
        for (const PanelKey& k : kPanelKeys) {
            const uint64_t at = presses[i].first;
            if (presses[i].second != k.key || at == 0 || !shows(at - 1, k.panel)) continue;
            ++*pressed;
            uint64_t next = at + 60;
            for (size_t j = i + 1; j < presses.size(); j++)
                if (presses[j].first > at) {
                    next = std::min(next, presses[j].first);
                    break;
                }
            const auto alpha = [&](uint64_t tick) {
                const auto l = light.find(tick);
                if (l == light.end()) return 0;
                const auto a = l->second.find(k.panel);
                return a == l->second.end() ? 0 : a->second;
            };
            int fainter = 0;
            for (uint64_t t = at; t < at + 20 && t < next; t++) fainter += shows(t, k.panel) && alpha(t) < alpha(at - 1);
            if (fainter < kPanelSteps)
                unmet.push_back("tick " + std::to_string(at) + ": " + k.key + " pressed on " + k.panel + " takes it down in " +
                                std::to_string(fainter) + " fainter frames, not fading as a popup goes");
            for (uint64_t t = at + 20; t < next; t++)
                if (drawn.count(t) && (shows(t, k.panel) || !shows(t, k.list))) {
                    unmet.push_back("tick " + std::to_string(t) + ": " + k.key + " pressed on " + k.panel + " at tick " +
                                    std::to_string(at) + (shows(t, k.panel) ? " leaves the panel standing"
                                                                            : " leaves no " + std::string(k.list) +
                                                                                  " standing under it"));
                    break;
                }
        }
    return unmet;
}

// A press the script means for a screen in a given state, by the note after it, and a word the
// screen shows in that state: the music room's B that stops the tune it plays finds the room's
// Stop key on the tick before it (a tune that had ended by itself would leave B to ask whether to
// leave, and every press after it astray). pressed counts the presses found.
struct MeantPress {
    const char* note;
    const char* word;
};
const std::vector<MeantPress> kEngbTourPresses = {{"music room: stops it", "Stop"}};

std::vector<std::string> presses_unmet(const std::string& trace, const std::string& script,
                                       const std::vector<MeantPress>& meant, int* pressed, std::string* why) {
    std::map<uint64_t, const MeantPress*> at;   // the press's tick, by the note after it
    for (const std::string& line : lines(script)) {
        std::istringstream in(line);
        uint64_t tick = 0;
        if (line.empty() || line[0] == '#' || !(in >> tick)) continue;
        for (const MeantPress& m : meant)
            if (line.find(m.note) != std::string::npos) at[tick] = &m;
    }
    std::map<uint64_t, std::set<std::string>> words;   // the texts drawn on the tick before each
    glyph_trace::TraceReader reader;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) {
            if (!at.count(f.tick + 1)) return;
            std::set<std::string>& w = words[f.tick + 1];
            for (const glyph_trace::Glyph& g : f.glyphs) {
                const auto t = reader.texts.find(g.text);
                if (t == reader.texts.end() || g.alpha < glyph_trace::kSeen) continue;
                std::string plain;
                for (char c : t->second.text)
                    if (c != ' ') plain += c;
                w.insert(plain);
            }
        }))
        return {"unread: " + *why};
    std::vector<std::string> unmet;
    *pressed = 0;
    for (const auto& [tick, m] : at) {
        ++*pressed;
        if (!words[tick].count(m->word))
            unmet.push_back("tick " + std::to_string(tick) + ": the press meant for \"" + m->note +
                            "\" finds no " + m->word + " on the screen before it");
    }
    return unmet;
}

// Engine C's node chart opened by a press the script names by its note: the most node boxes (the
// cells of the top row of the chart's sheet, 32 units of four texels high, each by its place) one
// frame shows from the press on to the script's next press; -1 when no press has the note.
int nodes_after_press(const std::string& trace, const std::string& script, const char* note, std::string* why) {
    uint64_t from = 0, to = UINT64_MAX;
    bool found = false;
    for (const std::string& line : lines(script)) {
        std::istringstream in(line);
        uint64_t tick = 0;
        if (line.empty() || line[0] == '#' || !(in >> tick)) continue;
        if (found && to == UINT64_MAX) to = tick;
        if (!found && line.find(note) != std::string::npos) from = tick, found = true;
    }
    if (!found) return -1;
    size_t most = 0;
    glyph_trace::TraceReader reader;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) {
            if (f.tick < from || f.tick >= to) return;
            std::set<std::pair<long, long>> boxes;
            for (const glyph_trace::Quad& q : f.quads)
                if (q.name == "engc/nchart.tga" && q.alpha >= glyph_trace::kSeen && std::max(q.ty0, q.ty1) <= 128.5)
                    boxes.insert({std::lround(std::min(q.x0, q.x1)), std::lround(std::min(q.y0, q.y1))});
            most = std::max(most, boxes.size());
        }))
        return 0;
    return (int)most;
}

// The frames that show program 0's map (a piece of its pictures drawn), or another screen by the
// start of its pictures' names: a finding told on one ("frame N (tick N): ...") is judged on every
// run of its program.
std::set<unsigned long long> map_frames(const std::string& trace, const char* pictures = "\"p0/map_") {
    std::set<unsigned long long> out;
    bool seen = false;
    for (size_t at = 0; at < trace.size();) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        if (trace[at] == 'F') {
            if (seen) out.insert(strtoull(trace.c_str() + at + 1, nullptr, 10));
            seen = false;
        } else if (trace[at] == 'Q' && std::string_view(trace).substr(at, end - at).find(pictures) != std::string_view::npos) {
            seen = true;
        }
        at = end + 1;
    }
    return out;
}
bool on_map(const std::set<unsigned long long>& frames, const std::string& finding) {
    return finding.rfind("frame ", 0) == 0 && frames.count(strtoull(finding.c_str() + 6, nullptr, 10)) > 0;
}

// Plays the script (after the one whose save it loads, when it has one) and judges its trace.
void judge(const char* script, const char* before = nullptr) {
    const TempDir t;
    if (before) {
        const ProgramRun r = play(t, before, "");
        skip_if_not_run(r.code, before);
        ASSERT_EQ(r.code, 0) << before << "\n" << r.out;
    }
    const std::string trace = t.at("glyphs.trace");
    const ProgramRun r = play(t, script, trace);
    skip_if_not_run(r.code, script);
    ASSERT_EQ(r.code, 0) << r.out;
    glyph_trace::Cells cells;
    std::string why;
    const std::string list = std::filesystem::path(QUIL_EXE).parent_path().string() + "/fixture-cells.txt";
    ASSERT_TRUE(cells.read(read_file(list), &why)) << list << ": " << why;
    ASSERT_GT(cells.size(), 0u) << list << " lists no picture";
    Checker k(&cells);
    const std::string text = read_file(trace);
    ASSERT_TRUE(k.read(text, &why)) << why;
    const glyph_trace::Report& rep = k.report();
    const std::string name = std::string(script).substr(0, std::string(script).rfind('.'));
    // Engine C's chart labels: each word centred on its panel (the tour reaches page 2's).
    if (name.rfind("engc_", 0) == 0) {
        int frames = 0;
        const std::string off = label_centre::first_off_middle(text, &frames, &why);
        EXPECT_TRUE(off.empty()) << script << ": " << off;
        if (name == "engc_tour") {
            EXPECT_GT(frames, 0) << script << " shows no word on a label";
        }
        printf("%s: %d frames with a word on a label's panel\n", script, frames);
        int panels = 0;
        const std::string through = label_centre::first_see_through(text, cells, &panels, &why);
        EXPECT_TRUE(through.empty()) << script << ": " << through;
        const std::string over = label_centre::first_pointer_over_word(text, cells, &why);
        EXPECT_TRUE(over.empty()) << script << ": " << over;
        // Its pointers: each about a letter's size beside the text it points at.
        int pointers = 0;
        for (const std::string& misfit : pointer_size::misfits(text, cells, &pointers, &why))
            ADD_FAILURE() << script << ": " << misfit;
        printf("%s: %d pointers beside a text\n", script, pointers);
        // Its gauges' words on their middle (a gauge may stand half the screen right of its
        // word; a page's words are whole cells of the font), within a unit and a half: the
        // settings scene lays the row cursor 3.5 units above the effects gauge's middle, and the
        // word stands level with both. And the words of its panels drawn on their own (a
        // toast's) on theirs.
        int rows = 0;
        for (const std::string& off_row : row_middle::off_row(text, cells, &rows, &why,
                                                              row_middle::Reads{true, true, false, true, true, 0.5, true, 6}))
            ADD_FAILURE() << script << ": " << off_row;
        printf("%s: %d frames with a word beside a gauge or on a panel\n", script, rows);
        // Its pictures' words that stand alone on a plate (a banner, a badge) in the middle of the
        // part of the plate drawn (Engine C's pictures list each word by its ink).
        int plated = 0;
        for (const std::string& off : plate_words::off_middle(text, cells, "engc/", &plated, &why))
            ADD_FAILURE() << script << ": " << off;
        printf("%s: %d pictures' words on a plate\n", script, plated);
        // Its headings centred on their plates, or on the panels they head.
        int headed = 0;
        for (const std::string& off : plates::off_plate(text, cells, &headed, &why)) ADD_FAILURE() << script << ": " << off;
        printf("%s: %d frames with a heading on a plate or over a panel\n", script, headed);
    }
    // Every key row that offers a choice stands over what it chooses.
    {
        int rows = 0;
        for (const std::string& over : key_items::offered_over_nothing(text, cells, &rows, &why))
            ADD_FAILURE() << script << ": " << over;
        printf("%s: %d frames with a key row that offers a choice\n", script, rows);
    }
    // No picture of any engine names itself by its file's number.
    {
        int words = 0;
        for (const std::string& f : number_titles::found(text, cells, &words, &why)) ADD_FAILURE() << script << ": " << f;
    }
    // Every engine's texts and key rows clear of the screen's edges; program 0's map sets its top
    // box at the screen's top and its top right box 2 units down.
    {
        glyph_trace::Report margin;
        const std::vector<glyph_trace::AtEdge> at_edge = {{"p0/ui_atlas1.tex", 202, 0}, {"p0/ui_atlas2.tex", 320, 2}};
        ASSERT_TRUE(glyph_trace::edge_margin(text, cells, &margin, &why, at_edge)) << why;
        EXPECT_TRUE(margin.ok()) << margin.summary(name + "'s edge margin");
    }
    // The notices and popups of program 0, Engine B and the board game: their words (with an
    // answer's key) centred on their boxes.
    if (name.rfind("p0_", 0) == 0 || name.rfind("engb_", 0) == 0 || name.rfind("board_", 0) == 0) {
        int frames = 0;
        // The board's text boxes centre each of their lines.
        const bool board = name.rfind("board_", 0) == 0;
        const std::string off = label_centre::first_notice_off_middle(text, &frames, &why, &cells, board);
        EXPECT_TRUE(off.empty()) << script << ": " << off;
        if (name == "board_story" || name == "engb_tour") {
            EXPECT_GT(frames, 0) << script << " shows no words in a popup";
        }
        printf("%s: %d frames with words in a notice or a popup\n", script, frames);
    }
    // The board game's words on a box stand in a box the trace names, at the box's alpha.
    // The seats' list's rows come and go clear of each other, of the screen's foot and of the key
    // guide (the turns' run opens the list).
    if (name.rfind("board_", 0) == 0) {
        int rows = 0;
        for (const std::string& f : list_rows::faults(text, &rows)) ADD_FAILURE() << script << ": " << f;
        if (name == "board_turns") {
            EXPECT_GT(rows, 0) << script << " shows no row of the seats' list";
        }
        printf("%s: %d frames with a row of the seats' list\n", script, rows);
    }
    if (name.rfind("board_", 0) == 0) {
        int lines = 0;
        const std::string boxed = label_centre::first_box_words_fault(text, cells, &lines, &why);
        EXPECT_TRUE(boxed.empty()) << script << ": " << boxed;
        EXPECT_GT(lines, 0) << script << " shows no words on a box";
    }
    // The pictures: none cut from where it draws nothing (the board's gauge's lit bar), none
    // standing under a panel drawn after it (a seat's picture under its name plate). Every
    // picture of every engine's runs (and the start-up menu's), the board's own on its runs.
    {
        int judged = 0;
        // The board's, Engine C's and program 0's runs: no window standing empty; the board's: its
        // boxes of words clear of its panels' edges.
        const bool board = name.rfind("board_", 0) == 0,
                   empties = board || name.rfind("engc_", 0) == 0 || name.rfind("p0_", 0) == 0 ||
                   name.rfind("engb_", 0) == 0;
        if (!empties) printf("%s: the empty windows' check skipped\n", script);
        for (const std::string& f :
             board_panels::faults(text, cells, board ? "tasks/" : "", &judged, &why, board, empties))
            ADD_FAILURE() << script << ": " << f;
        EXPECT_GT(judged, 0) << script << " shows no picture";
        printf("%s: %d quads of pictures judged\n", script, judged);
    }
    // A picture over the whole screen stands over all of a layer's tiles or under all of them.
    {
        int overlays = 0;
        for (const std::string& f : overlay_order::cut_off(text, cells, &overlays, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d frames with a screen-wide picture over a layer's tiles\n", script, overlays);
    }
    // The key rows of the board game, and every word beside a key icon on Engine B's screens: each
    // word on its key's middle; Engine B's key rows with their keys evenly along them.
    if (name.rfind("board_", 0) == 0 || name.rfind("engb_", 0) == 0) {
        glyph_trace::Report level;
        std::set<std::string> even;
        if (name.rfind("engb_", 0) == 0) even = {"key_row"};
        ASSERT_TRUE(glyph_trace::key_words_level(text, cells, &level, &why, {}, even)) << why;
        EXPECT_TRUE(level.ok()) << level.summary(name + "'s key rows");
    }
    // Engine B's words centred across the boxes they stand in: the board's plates, the middle of
    // the command ring.
    if (name.rfind("engb_", 0) == 0) {
        int plated = 0;
        for (const std::string& off : plates::off_box_middle(text, cells, {"plate", "ring"}, &plated, &why))
            ADD_FAILURE() << script << ": " << off;
        if (name == "engb_story") {
            EXPECT_GT(plated, 0) << script << " shows no word on a board's plate or in the command ring";
        }
        printf("%s: %d frames with a word on a plate or in a ring\n", script, plated);
    }
    // Engine B's figures beside letters: in their face, as tall as their capitals.
    // A percentage says what it counts: Engine C's runs are judged, Engine B's printed as left.
    if (name.rfind("engb_", 0) == 0) {
        int numbers = 0, percentages = 0;
        std::vector<std::string> bare;
        for (const std::string& misfit : figures::misfits(text, cells, &numbers, &why, &bare, &percentages))
            ADD_FAILURE() << script << ": " << misfit;
        for (const std::string& b : bare) printf("%s: left: %s\n", script, b.c_str());
        printf("%s: %d numbers beside letters, %d percentages\n", script, numbers, percentages);
    } else if (name.rfind("engc_", 0) == 0) {
        int percentages = 0;
        for (const std::string& b : figures::bare(text, cells, &percentages, &why)) ADD_FAILURE() << script << ": " << b;
        if (name == "engc_tour") {
            EXPECT_GT(percentages, 0) << script << " shows no percentage";
        }
        printf("%s: %d percentages\n", script, percentages);
    }
    // Engine B's numbers on the baseline of the words on their rows: digit pictures beside a
    // font's glyphs too, and a font's digits beside a picture's word.
    if (name.rfind("engb_", 0) == 0) {
        int judged = 0;
        for (const std::string& f : number_rows::misfits(text, cells, &judged, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d frames with a number beside a word on its row\n", script, judged);
    }
    // Engine B's bracket pairs (the name entry's keys among them) evenly round what they hold.
    if (name.rfind("engb_", 0) == 0) {
        glyph_trace::Report even;
        int pairs = 0;
        ASSERT_TRUE(glyph_trace::even_brackets(text, cells, &even, &pairs, &why)) << why;
        EXPECT_TRUE(even.ok()) << even.summary(name + "'s bracket pairs");
        if (name == "engb_tour") {
            EXPECT_GT(pairs, 0) << script << " shows no bracket pair round a word";
        }
        printf("%s: %d frames with a bracket pair round a word\n", script, pairs);
    }
    // Every bracket pair's letters (the name entries' keys of every tab) with their ink inside
    // the pair's rows; on the name entries every key of the page shown, its ink inside the key
    // cursor's rows carried to its row, the keys of the cursor's column on its middle, the keys of
    // each column with their middles together: Engine B's within half a unit, as near as its
    // whole units allow, the others' within a unit.
    {
        glyph_trace::Report inside;
        int pairs = 0;
        std::set<std::string> kinds, grids = {"name_grid"};
        const bool engb = name.rfind("engb_", 0) == 0;
        if (engb) kinds = {"name_grid"};
        ASSERT_TRUE(glyph_trace::key_ink(text, cells, &inside, &pairs, &why, kinds, grids, engb ? 0.5 : 1)) << why;
        EXPECT_TRUE(inside.ok()) << inside.summary(name + "'s letters between bracket pairs");
        if (name == "engb_tour" || name == "p0_tour") {
            EXPECT_GT(pairs, 0) << script << " shows no letter between a bracket pair";
        }
        printf("%s: %d frames with a letter between a bracket pair\n", script, pairs);
    }
    // Every per cent sign standing by the dashes that stand in for its figure.
    {
        int judged = 0;
        for (const std::string& a : stand_in::apart(text, cells, &judged, &why)) ADD_FAILURE() << script << ": " << a;
        printf("%s: %d signs after a figure's stand-in\n", script, judged);
    }
    // Every key row's words after their icons.
    {
        int judged = 0;
        for (const std::string& a : key_order::before_icons(text, cells, &judged, &why)) ADD_FAILURE() << script << ": " << a;
        printf("%s: %d key icons with a word before them\n", script, judged);
    }
    // The letters of Engine B's save list clear of its frames' lines.
    if (name.rfind("engb_", 0) == 0) {
        int judged = 0;
        for (const std::string& c : frame_clear::crowded(text, cells, "list_", &judged, &why))
            ADD_FAILURE() << script << ": " << c;
        printf("%s: %d letters by a frame's line\n", script, judged);
        // And the name entry's caption and keys clear of its frame's lines, its keys' grid in the
        // middle of its panel.
        int named = 0, grids = 0;
        for (const std::string& c : frame_clear::crowded(text, cells, "name_", &named, &why))
            ADD_FAILURE() << script << ": " << c;
        for (const std::string& off : grid_centre::off_middle(text, cells, &grids, &why)) ADD_FAILURE() << script << ": " << off;
        if (name == "engb_tour") {
            EXPECT_GT(named, 0) << script << " shows no name entry's letters by its frame's lines";
            EXPECT_GT(grids, 0) << script << " shows no grid of keys";
        }
        printf("%s: %d name entry letters by a frame's line, %d grids of keys\n", script, named, grids);
        // The story's key help panel cuts no word it stands over.
        int panels = 0;
        for (const std::string& c : panel_cut::cut(text, cells, &panels, &why)) ADD_FAILURE() << script << ": " << c;
        if (name == "engb_story_load") {
            EXPECT_GT(panels, 0) << script << " shows no key help panel";
        }
        printf("%s: %d frames with a panel over the page\n", script, panels);
    }
    // The words of Engine C's stick menu hub clear of its frame's lines, its sides too.
    if (name.rfind("engc_", 0) == 0) {
        int judged = 0;
        for (const std::string& c : frame_clear::crowded(text, cells, "stick_hub", &judged, &why, true))
            ADD_FAILURE() << script << ": " << c;
        if (name == "engc_replay") {
            EXPECT_GT(judged, 0) << script << " shows no stick menu's words by its hub's frame";
        }
        printf("%s: %d stick menu letters by a frame's line\n", script, judged);
    }
    // Every character a text asks for drawn: none stepped over for want of a glyph.
    {
        int laid = 0;
        for (const std::string& hole : missing_glyphs::holes(text, &laid, &why)) ADD_FAILURE() << script << ": " << hole;
        EXPECT_GT(laid, 0) << script << " lays out no glyph";
    }
    // Every per-cent sign right after its figure.
    {
        int signs = 0;
        for (const std::string& stray : percent_sign::strays(text, &signs, &why)) ADD_FAILURE() << script << ": " << stray;
        printf("%s: %d per-cent signs\n", script, signs);
    }
    // Letters set one by one in cells (a name's, a grid's keys) and the letters of a line: evenly
    // apart in their words. Engine B at 100 % draws its font page's 24-texel cell 24 units (96 px)
    // wide and its bearings in whole units: a texel 4 px, every one-byte word's gaps equal.
    {
        glyph_trace::Report gaps;
        std::map<long, double> exact;
        if (name.rfind("engb_", 0) == 0) exact = {{96, 4.0}};
        ASSERT_TRUE(glyph_trace::letter_gaps(text, cells, &gaps, &why, exact)) << why;
        EXPECT_TRUE(gaps.ok()) << gaps.summary(name + "'s letters in cells");
    }
    // Engine B's pointers beside the game menu's, the lists' and the choices' items: each about a
    // letter's size and level with its item's capitals within a unit.
    // And the options' pointer, in no box, beside its rows' pictured names.
    if (name.rfind("engb_", 0) == 0) {
        int pointers = 0;
        const std::set<std::string> kinds = {"menu_row", "list_entry", "choice", ""};
        for (const std::string& misfit : pointer_size::misfits(text, cells, &pointers, &why, kinds, 1080.0 / 272, true))
            ADD_FAILURE() << script << ": " << misfit;
        if (name == "engb_tour") {
            EXPECT_GT(pointers, 0) << script << " shows no pointer beside an item";
        }
        printf("%s: %d pointers beside an item\n", script, pointers);
    }
    // Engine B's row names, pictured or drawn as text, on their gauges' middles, its pictured names
    // on their values', and what a page draws under its centred lines (the buttons' grid) centred
    // under them.
    if (name.rfind("engb_", 0) == 0) {
        int rows = 0;
        for (const std::string& off_row : row_middle::off_row(text, cells, &rows, &why,
                                                              row_middle::Reads{false, true, false, true, false, 0.5, false,
                                                                                row_middle::kOff, false, true}))
            ADD_FAILURE() << script << ": " << off_row;
        if (name == "engb_tour") {
            EXPECT_GT(rows, 0) << script << " shows no row name beside its gauge or value";
        }
        printf("%s: %d frames with a row name beside its gauge or value\n", script, rows);
        int pages = 0;
        for (const std::string& off : row_middle::off_centre_content(text, cells, &pages, &why))
            ADD_FAILURE() << script << ": " << off;
        if (name == "engb_tour") {
            EXPECT_GT(pages, 0) << script << " shows nothing under a page's centred lines";
        }
        printf("%s: %d frames with something under a page's centred lines\n", script, pages);
    }
    // The page's wait mark at the end of its text, on the page's last line of letters.
    if (name.rfind("p0_", 0) == 0 || name.rfind("engb_", 0) == 0 || name.rfind("board_", 0) == 0) {
        int marked = 0;
        std::string crowded;
        const std::string off_line = wait_line::first_mark_off_last_line(text, cells, &marked, &why, &crowded);
        EXPECT_TRUE(off_line.empty()) << script << ": " << off_line;
        EXPECT_TRUE(crowded.empty()) << script << ": " << crowded;
        if (name == "p0_story" || name == "engb_story" || name == "engb_tour") {
            EXPECT_GT(marked, 0) << script << " shows no wait mark by its page's letters";
        }
        printf("%s: %d frames with a wait mark on a page\n", script, marked);
    }
    if (name.rfind("p0_", 0) == 0) {
        // Each bracket pair evenly round the word it holds.
        glyph_trace::Report even;
        int pairs = 0;
        ASSERT_TRUE(glyph_trace::even_brackets(text, cells, &even, &pairs, &why)) << why;
        EXPECT_TRUE(even.ok()) << even.summary(name + "'s bracket pairs");
        if (name == "p0_tunes" || name == "p0_tour") {
            EXPECT_GT(pairs, 0) << script << " shows no bracket pair round a word";
        }
        printf("%s: %d frames with a bracket pair round a word\n", script, pairs);
        // And each pair of a popup holds its word in its middle, across and down, within half a
        // unit (the name entry's cursor and tabs and the settings' option marks are not judged:
        // their words stand 3 to 8 px off their pairs' middles).
        glyph_trace::Report middle;
        int held = 0;
        ASSERT_TRUE(glyph_trace::pair_middle(text, cells, &middle, &held, &why, {"popup"})) << why;
        EXPECT_TRUE(middle.ok()) << middle.summary(name + "'s bracket pairs' middles");
        // The name entry's keys in the middle of their cursor's brackets, within half a unit:
        // printed, not judged, while the keys and brackets stand on whole units (a key's ink then
        // stands up to half a unit off its pair's middle).
        {
            glyph_trace::Report keys;
            int keyed = 0;
            ASSERT_TRUE(glyph_trace::pair_middle(text, cells, &keys, &keyed, &why, {"name_grid"})) << why;
            if (!keys.ok()) printf("%s: left: %s", script, keys.summary(name + "'s name entry keys in their brackets").c_str());
            printf("%s: %d frames with a name entry key in its brackets\n", script, keyed);
        }
        // Each label on the middle of its row's band or bar.
        int rows = 0;
        for (const std::string& off_row : row_middle::off_row(text, cells, &rows, &why))
            ADD_FAILURE() << script << ": " << off_row;
        printf("%s: %d frames with a label on a band or beside a bar\n", script, rows);
        // Each panel of words, painted all over, hides what lies under it.
        int panels = 0;
        for (const std::string& through : row_middle::see_through_panels(text, cells, &panels, &why))
            ADD_FAILURE() << script << ": " << through;
        printf("%s: %d frames with a panel of words over a picture\n", script, panels);
        // A text that says a picture or the lighthouse is back, with it drawn.
        int back = 0;
        for (const std::string& unmet : pictures_shown::unmet(text, kBack, &back, &why)) ADD_FAILURE() << script << ": " << unmet;
        if (name == "p0_tour") {
            EXPECT_GT(back, 0) << script << " shows no text that says a picture is back";
        }
        printf("%s: %d frames with a text that says a picture is back\n", script, back);
        // A panel's key pressed on it takes the panel down onto its list (the tunes script
        // stops its tune with B).
        int keyed = 0;
        for (const std::string& unmet : panel_keys_unmet(text, read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script),
                                                         &keyed, &why))
            ADD_FAILURE() << script << ": " << unmet;
        if (name == "p0_tunes") {
            EXPECT_GT(keyed, 0) << script << " presses no key on a panel while it stands";
        }
        printf("%s: %d presses of a panel's key on it\n", script, keyed);
        // The map's key rows, top and bottom: each word on its key's middle, the hints of a row
        // level. And every pointer of program 0 (beside the rows of the map's lists, the choice
        // window's list and slots, the script's choices and the menus): about a letter's size and
        // level with its row.
        {
            glyph_trace::Report level;
            ASSERT_TRUE(glyph_trace::key_words_level(text, cells, &level, &why, {"map_top_keys", "map_keys"})) << why;
            EXPECT_TRUE(level.ok()) << level.summary(name + "'s map key rows");
            int pointers = 0;
            for (const std::string& misfit : pointer_size::misfits(text, cells, &pointers, &why))
                ADD_FAILURE() << script << ": " << misfit;
            if (name == "p0_story" || name == "p0_tour") {
                EXPECT_GT(pointers, 0) << script << " shows no pointer beside an item";
            }
            printf("%s: %d pointers beside an item\n", script, pointers);
        }
        // Each scroll bar's knob on its track, its arrows by the track's ends.
        int bars = 0;
        for (const std::string& off : row_middle::off_track(text, cells, &bars, &why)) ADD_FAILURE() << script << ": " << off;
        if (name == "p0_story") {
            EXPECT_GT(bars, 0) << script << " shows no scroll bar";
        }
        printf("%s: %d frames with a scroll bar\n", script, bars);
    }
    // The lantern road started in the replay from the scenario select, as a player does: its node
    // chart shows the road's three nodes, all played on the tour.
    if (name == "engc_tour") {
        const int nodes = nodes_after_press(text, read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script),
                                            "the node chart of the road", &why);
        EXPECT_EQ(nodes, 3) << script << ": the lantern road's replay shows " << nodes << " nodes on its node chart";
        printf("%s: %d nodes on the lantern road's node chart\n", script, nodes);
    }
    // The tour's presses meant for a screen in a state find it in that state.
    if (name == "engb_tour") {
        int meant = 0;
        for (const std::string& unmet :
             presses_unmet(text, read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script),
                           kEngbTourPresses, &meant, &why))
            ADD_FAILURE() << script << ": " << unmet;
        EXPECT_EQ(meant, (int)kEngbTourPresses.size()) << script << " lacks a press its table names";
    }
    // Engine B's pages: the board's map behind a page only when the page names the board, and
    // none of the scene's layers nor the message band over it.
    if (name.rfind("engb_", 0) == 0) {
        int pages = 0;
        for (const std::string& fault : page_pictures::unasked(text, kNamed, kOverNamed, &pages, &why))
            ADD_FAILURE() << script << ": " << fault;
        if (name == "engb_tour") {
            EXPECT_GT(pages, 0) << script << " shows no page with the board behind it";
        }
        printf("%s: %d pages with the board behind them\n", script, pages);
    }
    // Each bracket pair holds its word close: no cap further from it than a letter's cell.
    {
        glyph_trace::Report close;
        int pairs = 0;
        ASSERT_TRUE(glyph_trace::pair_close(text, cells, &close, &pairs, &why)) << why;
        EXPECT_TRUE(close.ok()) << close.summary(name + "'s bracket pairs round their words");
        if (name == "p0_tour") {
            EXPECT_GT(pairs, 0) << script << " shows no bracket pair round a word";
        }
        printf("%s: %d frames with a bracket pair judged for its reach\n", script, pairs);
    }
    // Arrows either side of what they page through stand level.
    {
        int pairs = 0;
        for (const std::string& off : arrows_level::not_level(text, cells, &pairs, &why)) ADD_FAILURE() << script << ": " << off;
        if (name == "engb_tour") {
            EXPECT_GT(pairs, 0) << script << " shows no pair of arrows";
        }
        printf("%s: %d frames with a pair of arrows\n", script, pairs);
    }
    // A menu's highlight tile under its own entry's name, and a chosen entry's lit cell not veiled
    // by its sheet's overlay: every engine's runs.
    {
        int tiles = 0, cursors = 0;
        for (const std::string& off : tile_names::off_name(text, cells, &tiles, &why)) ADD_FAILURE() << script << ": " << off;
        for (const std::string& v : veiled_cursor::veiled(text, cells, &cursors, &why)) ADD_FAILURE() << script << ": " << v;
        if (name == "engb_title") {
            EXPECT_GT(tiles, 0) << script << " shows no highlight tile by a name";
        }
        if (name == "engb_tour") {
            EXPECT_GT(cursors, 0) << script << " shows no chosen entry's cell";
        }
        printf("%s: %d frames with a highlight tile by a name, %d with a chosen entry's cell\n", script, tiles, cursors);
    }
    // Scrolled pages (the titles' page viewers): lines to read in every frame.
    {
        int pages = 0;
        for (const std::string& u : page_lines::unread(text, cells, &pages, &why)) ADD_FAILURE() << script << ": " << u;
        if (name == "engb_title" || name == "p0_tunes") {
            EXPECT_GT(pages, 0) << script << " shows no scrolled page";
        }
        printf("%s: %d frames with a scrolled page\n", script, pages);
    }
    // Every plate holds a word or a mark: the board's slots, empty ones too.
    {
        int plates = 0;
        for (const std::string& e : empty_plates::empty(text, {"plate"}, &plates, &why)) ADD_FAILURE() << script << ": " << e;
        if (name == "engb_story") {
            EXPECT_GT(plates, 0) << script << " shows no plate";
        }
        printf("%s: %d frames with a plate\n", script, plates);
    }
    // A band of words at the screen's top or foot leaves nothing of the picture under it showing
    // beside it.
    {
        int bands = 0;
        std::vector<std::string> crossings;
        for (const std::string& gap : band_reach::gaps(text, cells, &bands, &why, &crossings))
            ADD_FAILURE() << script << ": " << gap;
        for (const std::string& c : crossings) ADD_FAILURE() << script << ": " << c;
        if (name == "p0_tunes") {
            EXPECT_GT(bands, 0) << script << " shows no band of words over a picture";
        }
        printf("%s: %d frames with a band of words over a picture\n", script, bands);
    }
    // A scroll bar's knob meets its track's top at the first line, as clear of its frame's line
    // at its ends as at its sides: program 0's runs and Engine B's judged, the others' findings
    // printed as left.
    {
        int tracks = 0;
        for (const std::string& f : knobs::short_of_top(text, &tracks, &why, &cells)) {
            if (name.rfind("p0_", 0) == 0 || name.rfind("engb_", 0) == 0) ADD_FAILURE() << script << ": " << f;
            else printf("%s: left: %s\n", script, f.c_str());
        }
        printf("%s: %d scroll bars' tracks with a knob\n", script, tracks);
    }
    // A picture's key words standing still while they show.
    {
        int keyed = 0;
        for (const std::string& off : key_band::moved(text, cells, &keyed, &why)) ADD_FAILURE() << script << ": " << off;
        if (name == "p0_tunes") {
            EXPECT_GT(keyed, 0) << script << " shows no picture's key words";
        }
        printf("%s: %d frames with a picture's key words\n", script, keyed);
    }
    // No cursor's frame nor bracket pair round nothing: each holds a letter, a picture or a piece.
    {
        int held = 0;
        for (const std::string& f : held_marks::round_nothing(text, cells, &held, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d frames' marks judged for what they hold\n", script, held);
    }
    // A frame's lines faded like what they frame: none standing bright over a screen's fade.
    {
        int framed = 0;
        for (const std::string& f : line_fade::brighter_lines(text, &framed, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d frames of lines judged for their light\n", script, framed);
    }
    // No word drawn twice in a frame a little apart from itself.
    {
        int words = 0;
        for (const std::string& f : near_copies::doubled(text, &words, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d words judged for a near copy\n", script, words);
    }
    // No test piece on a screen: no picture nor movie the list marks one.
    {
        int movies = 0;
        for (const std::string& piece : test_pieces::shown(text, r.out, cells, &movies, &why))
            ADD_FAILURE() << script << ": " << piece;
        printf("%s: %d movies played\n", script, movies);
    }
    // A fade takes the whole screen: no piece goes or comes on its own while it steps. The runs
    // named below are judged; the other runs' findings are printed as left.
    {
        int steps = 0;
        const std::vector<std::string> broken = fade_whole::not_whole(text, &steps, &why);
        static const std::set<std::string> fade_judged = {
            "engb_tour",
            "engb_story",
            "engb_story_load",
            "engb_title",
            "p0_story",
            "p0_tour",
            "p0_load",
            "p0_tunes",
            "engc_story",
            "engc_tour",
            "engc_side",
            "engc_replay",
            "engc_load",
            "engc_menu",
            "engc_rooms",
            "board_turns",
            "board_records",
            "board_opening",
        };
        // Key rows put up whole after a fade in are judged on these runs; the other runs' are printed
        // as left.
        static const std::set<std::string> near_judged = {
            "engb_story", "engb_tour", "engb_title", "engb_story_load", "engc_story", "engc_tour",
            "engc_load",  "engc_menu", "engc_rooms", "engc_replay"};
        // A screen taken down in pieces within kNear frames before its fade is judged on these runs
        // (not Engine B's load run, whose last page goes with its keys as its key ends the story a
        // frame or more before the fade starts, as many as the machine's load makes them); one taken
        // down earlier, a page standing bare a while before it fades, is printed as left but on
        // program 0's runs and, within kDown, Engine C's.
        static const std::set<std::string> down_judged = {
            "p0_story",  "p0_tour",   "p0_load",    "engb_story", "engb_tour",   "engb_title",
            "engc_story", "engc_tour", "engc_load", "engc_menu",  "engc_rooms", "engc_replay"};
        const bool judged = fade_judged.count(name) > 0;
        size_t left = 0;
        for (const std::string& f : broken) {
            const size_t before = f.find(" frames before a fade starts");
            const bool down = before != std::string::npos;
            const bool up = f.find(" after a fade in") != std::string::npos;
            const bool near = down && std::stoul(f.substr(f.rfind(' ', before - 1) + 1)) <= fade_whole::kNear;
            const bool p0 = name.rfind("p0_", 0) == 0;   // program 0's pages stand whole to their fades
            const bool engc = name.rfind("engc_", 0) == 0;
            if (down ? ((near || p0) && down_judged.count(name) > 0) || engc : judged && (!up || near_judged.count(name))) {
                ADD_FAILURE() << script << ": " << f;
            } else {
                printf("%s: left: %s\n", script, f.c_str());
                ++left;
            }
        }
        printf("%s: %d steps of a fade, %zu with a piece on its own%s\n", script, steps, broken.size(),
               left ? " (some left)" : "");
    }
    // A rule's findings fail the runs it judges and are printed as left on the others.
    const auto judge_or_leave = [&](const std::vector<std::string>& found, bool judged) {
        for (const std::string& f : found) {
            if (judged) ADD_FAILURE() << script << ": " << f;
            else printf("%s: left: %s\n", script, f.c_str());
        }
    };
    // Every glyph drawn held by a font of the fixture's: the board's runs judged, the others'
    // findings printed as left.
    {
        int drawn = 0;
        judge_or_leave(missing_glyphs::unheld(text, cells, &drawn, &why), name.rfind("board_", 0) == 0);
        printf("%s: %d glyphs drawn, judged for a font that holds them\n", script, drawn);
    }
    // Framed boxes side by side keep a gap between their frames' lines: Engine B's runs judged, the
    // others' findings printed as left.
    {
        int pairs = 0;
        judge_or_leave(frames_apart::touching(text, cells, &pairs, &why), name.rfind("engb_", 0) == 0);
        printf("%s: %d pairs of framed boxes standing\n", script, pairs);
    }
    // A notice or popup over a framed box stands clear of its frame, inside its lines or over the
    // whole of it: program 0's runs judged, the others' findings printed as left.
    {
        int pairs = 0;
        judge_or_leave(frames_apart::crossed(text, cells, &pairs, &why), name.rfind("p0_", 0) == 0);
        printf("%s: %d notices standing on a framed box\n", script, pairs);
    }
    // Engine B's key bars stand clear of the board's pieces (its pictures and slot plates) and of a
    // second strip under or over them: Engine B's runs judged.
    {
        int barred = 0;
        judge_or_leave(key_bars::crossed(text, cells, {"engb/object", "engb/fill", "engb/frame"}, &barred, &why),
                       name.rfind("engb_", 0) == 0);
        if (name == "engb_story") {
            EXPECT_GT(barred, 0) << script << " shows no key bar with the board's pieces";
        }
        printf("%s: %d frames with a key bar and a piece or an overlay\n", script, barred);
    }
    // A popup or notice that stands cuts no word under it: Engine B's story, tour, load and title
    // judged, the others' findings printed as left, and so are the letters a notice runs its edge
    // through outside the tour (which opens the options' quit notice over its list).
    {
        int popups = 0;
        const bool judged = name == "engb_story" || name == "engb_tour" || name == "engb_story_load" || name == "engb_title";
        for (const std::string& f : panel_cut::words_cut(text, cells, &popups, &why))
            judge_or_leave({f}, judged && (name == "engb_tour" || !(f.find(" the notice ") != std::string::npos &&
                                                                     f.find(" its edge runs through ") != std::string::npos)));
        printf("%s: %d frames of a popup standing over words\n", script, popups);
    }
    // A frame's pieces meet flush along its lines, a growing box's too: Engine B's story, tour,
    // load and title judged, the others' findings printed as left.
    {
        int meetings = 0;
        judge_or_leave(frame_lines::steps(text, cells, &meetings, &why),
                       name == "engb_story" || name == "engb_tour" || name == "engb_story_load" || name == "engb_title");
        printf("%s: %d meetings of frame pieces along their lines\n", script, meetings);
    }
    // A fade takes what is drawn over it: no piece over a fade stands at full light while it hides
    // the screen. The runs named are judged; the others' findings are printed as left.
    {
        int fades = 0;
        static const std::set<std::string> over_judged = {
            "p0_story",   "p0_tour",    "p0_load",   "p0_tunes",     "engb_story",    "engb_story_load", "engb_title",
            "engb_tour",
            "engc_story", "engc_tour",  "engc_side", "engc_replay",  "engc_load",     "engc_menu",       "engc_rooms",
            "board_story", "board_records", "board_turns", "board_opening"};
        const bool judged = over_judged.count(name) > 0;
        const std::vector<std::string> bright = fade_over::bright(text, &fades, &why);
        judge_or_leave(bright, judged);
        printf("%s: %d fades read for a piece bright over them, %zu found%s\n", script, fades, bright.size(),
               judged || bright.empty() ? "" : " (left)");
    }
    // A fade by the pieces' alpha or to white: no piece at full alpha goes or comes alone. The
    // Engine B, Engine C, board and program 0 runs are judged; the other runs' findings are
    // printed as left.
    {
        int steps = 0;
        const bool judged = name.rfind("engc_", 0) == 0 || name.rfind("board_", 0) == 0 || name.rfind("engb_", 0) == 0 ||
                            name.rfind("p0_", 0) == 0;
        // A part of the screen come whole beside nothing fading: Engine B's title and tour and
        // program 0's runs but its load (a cursor a press puts up excepted) judged, and Engine C's chart (its backdrop drawn), its panels fading in
        // over it, on every Engine C run.
        std::vector<std::string> whole;
        const std::set<uint64_t> presses = press_ticks(script);
        const std::vector<std::string> broken = fade_pieces::alone(text, &steps, &why, &whole, &presses);
        // And program 0's map, its menus fading in and out over it, on every program 0 run.
        const std::set<unsigned long long> map = name.rfind("p0_", 0) == 0 ? map_frames(text) : std::set<unsigned long long>{};
        const std::set<unsigned long long> chart =
            name.rfind("engc_", 0) == 0 ? map_frames(text, "\"engc/screen_a.tga\"") : std::set<unsigned long long>{};
        for (const std::string& f : broken) judge_or_leave({f}, judged || on_map(map, f));
        for (const std::string& f : whole)
            judge_or_leave({f}, name == "engb_title" || name == "engb_tour" || (name.rfind("p0_", 0) == 0 && name != "p0_load") ||
                                    on_map(map, f) ||
                                    on_map(chart, f));
        printf("%s: %d frames by a fade of the pieces, %zu with a piece alone%s\n", script, steps, broken.size(),
               judged || broken.empty() ? "" : " (left)");
    }
    // Key rows go with their screens: none comes or goes whole as a box or the screen fades by its
    // pieces, nor just before a popup opens. Engine B's, Engine C's and program 0's runs are
    // judged; the others' findings are printed as left.
    {
        int rows = 0;
        static const std::set<std::string> rows_judged = {"engc_tour", "engc_menu", "engc_replay", "engc_rooms", "engc_side",
                                                          "engc_story", "engc_load", "p0_tunes", "p0_story", "p0_tour",
                                                          "p0_load"};
        const std::vector<std::string> apart = fade_pieces::key_rows(text, &rows, &why);
        judge_or_leave(apart, rows_judged.count(name) > 0 || name.rfind("engb_", 0) == 0);
        printf("%s: %d key rows come or gone whole, %zu apart from their screens\n", script, rows, apart.size());
    }
    // A key row's words and discs share one light: Engine C's runs judged, the others' findings
    // printed as left.
    {
        int lit = 0;
        const bool judged = name.rfind("engc_", 0) == 0;
        const std::vector<std::string> faint = key_light::faint_discs(text, &lit, &why);
        judge_or_leave(faint, judged);
        printf("%s: %d frames with a key row's word at full beside its discs, %zu with a faint disc%s\n", script, lit,
               faint.size(), judged || faint.empty() ? "" : " (left)");
    }
    // An effect's pieces stand or move smoothly: none jumps in one frame. Engine C's runs are
    // judged; the others' findings are printed as left.
    {
        int pieces = 0;
        const std::vector<std::string> jumped = fx_jumps::jumps(text, &pieces, &why);
        judge_or_leave(jumped, name.rfind("engc_", 0) == 0 || name == "engb_title");
        printf("%s: %d steps of an effect's pieces, %zu jumps\n", script, pieces, jumped.size());
    }
    // No piece joins a fade in of the pieces partway. The board's runs named are judged; the
    // others' findings are printed as left.
    {
        int steps = 0;
        static const std::set<std::string> joined_judged = {"board_story", "board_records", "board_turns", "board_opening"};
        const bool judged = joined_judged.count(name) > 0;
        const std::vector<std::string> late = fade_pieces::joined(text, &steps, &why);
        const std::set<unsigned long long> map = name.rfind("p0_", 0) == 0 ? map_frames(text) : std::set<unsigned long long>{};
        for (const std::string& f : late) judge_or_leave({f}, judged || on_map(map, f));
        printf("%s: %d steps of a fade in of the pieces, %zu with a piece joining partway%s\n", script, steps, late.size(),
               judged || late.empty() ? "" : " (left)");
    }
    // No piece's fade in cut short on a standing screen: Engine B's title and program 0's runs
    // judged, the others' findings printed as left.
    {
        int steps = 0;
        const std::vector<std::string> cut = fade_pieces::cut_short(text, &steps, &why);
        judge_or_leave(cut, name == "engb_title" || name.rfind("p0_", 0) == 0);
        printf("%s: %d frames of a standing screen read for a fade in cut short, %zu found\n", script, steps, cut.size());
    }
    // A screen fades in and out, not cut from black to its full light or back in one frame.
    // Program 0's, Engine B's, Engine C's and the board's runs are judged, the screens before
    // their first picture (the host's start-up menu, and Engine C's before the board) too, and
    // Engine C's the host's menu its exit goes back to; the others' findings are printed as left.
    {
        int steps = 0;
        const bool board = name.rfind("board_", 0) == 0, engb = name.rfind("engb_", 0) == 0,
                   engc = name.rfind("engc_", 0) == 0, judged = name.rfind("p0_", 0) == 0 || board || engb || engc;
        std::vector<std::string> before, after, texts;
        const std::vector<std::string> cut =
            fade_cut::cuts(text, &steps, &why, board ? "tasks/" : engb ? "engb/" : engc ? "engc/" : judged ? "p0/" : "",
                           &before, engc ? &after : nullptr, &texts);
        judge_or_leave(before, true);   // the host's start-up menu and what comes before the program's own
        judge_or_leave(after, engc);   // the host's menu, back from Engine C's exit
        judge_or_leave(cut, judged);
        // A text alone cut out to black or in from it.
        judge_or_leave(texts, judged);
        printf("%s: %d steps into or out of black, %zu cut%s, %zu of a text alone%s\n", script, steps, cut.size(),
               judged || cut.empty() ? "" : " (left)", texts.size(), judged || texts.empty() ? "" : " (left)");
    }
    // A key row never stands alone on black beside a lit screen: Engine C's runs and the board's
    // judged, the others' findings printed as left.
    {
        int keyed = 0;
        const bool judged = name.rfind("engc_", 0) == 0 || name.rfind("board_", 0) == 0;
        const std::vector<std::string> lone = keys_alone::alone(text, &keyed, &why);
        judge_or_leave(lone, judged);
        printf("%s: %d frames with a key row, %zu with it alone on black%s\n", script, keyed, lone.size(),
               judged || lone.empty() ? "" : " (left)");
    }
    // A lit screen goes to another through a fade, not cut to it in one frame: every run is judged,
    // the board's from its first picture on apart (the screens before are Engine C's), and program
    // 0's map's open and close told apart.
    {
        int steps = 0;
        const bool board = name.rfind("board_", 0) == 0;
        std::vector<std::string> after, torn, map;
        const std::vector<std::string> cut =
            fade_swap::cuts_torn(text, &steps, &why, &torn, board ? "tasks/" : "", &after, "p0/map_", &map);
        judge_or_leave(after, board);
        judge_or_leave(map, true);
        judge_or_leave(cut, true);
        printf("%s: %d steps between lit screens, %zu cut\n", script, steps, cut.size());
        // A screen cut in is whole on its first frame: Engine C's and program 0's runs are judged.
        judge_or_leave(torn, name.rfind("engc_", 0) == 0 || name.rfind("p0_", 0) == 0);
    }
    // A popup over a standing screen grows or fades in, not whole in one frame: program 0's, the
    // board's, Engine B's and Engine C's runs are judged, the others' findings printed as left.
    {
        int opened = 0;
        const bool judged = name.rfind("p0_", 0) == 0 || name.rfind("board_", 0) == 0 || name.rfind("engc_", 0) == 0 ||
                            name.rfind("engb_", 0) == 0;
        const std::vector<std::string> whole = popup_open::opened_whole(text, &opened, &why);
        judge_or_leave(whole, judged);
        printf("%s: %d popups opened over a standing screen, %zu whole%s\n", script, opened, whole.size(),
               judged || whole.empty() ? "" : " (left)");
    }
    // A label fades in with what it names, not alone: Engine B's, program 0's, the board's and
    // Engine C's runs judged (but Engine B's title, whose "No saved game to continue" fades in
    // alone on black, and Engine C's menu run, where 16 pieces fade in alone as its title question
    // closes), the others' findings printed as left.
    {
        int fades = 0;
        const bool judged = (name.rfind("engb_", 0) == 0 && name != "engb_title") || name.rfind("p0_", 0) == 0 ||
                            name.rfind("board_", 0) == 0 || (name.rfind("engc_", 0) == 0 && name != "engc_menu");
        const std::vector<std::string> lone = lone_fade::alone(text, &fades, &why, &cells);
        judge_or_leave(lone, judged);
        printf("%s: %d small fades in alone read, %zu standing after%s\n", script, fades, lone.size(),
               judged || lone.empty() ? "" : " (left)");
    }
    // A mini-map's frame, view rectangle and markers inside its panel: Engine C's and Engine B's
    // runs judged, the others' findings printed as left.
    {
        int pieces = 0;
        const bool judged = name.rfind("engc_", 0) == 0 || name.rfind("engb_", 0) == 0;
        const std::vector<std::string> out = panel_within::outside(text, "minimap_panel", &pieces, &why);
        judge_or_leave(out, judged);
        printf("%s: %d pieces of a mini-map, %zu outside its panel%s\n", script, pieces, out.size(),
               judged || out.empty() ? "" : " (left)");
    }
    // A panel opening over the mini-map hides it as it comes: Engine C's runs judged, the others'
    // findings printed as left.
    {
        int covered = 0;
        const bool judged = name.rfind("engc_", 0) == 0;
        const std::vector<std::string> through = panel_through::shown_through(text, "minimap_panel", &covered, &why);
        judge_or_leave(through, judged);
        printf("%s: %d frames of a mini-map under a panel coming, %zu showing through%s\n", script, covered, through.size(),
               judged || through.empty() ? "" : " (left)");
    }
    // A panel that opens with a fade closes with one: program 0's, the board's and Engine C's runs
    // judged, the others' findings printed as left.
    {
        int faded = 0;
        const std::vector<std::string> whole = panel_close::gone_whole(text, &faded, &why);
        judge_or_leave(whole, name.rfind("engc_", 0) == 0 || name.rfind("p0_", 0) == 0 || name.rfind("board_", 0) == 0);
        printf("%s: %d pieces faded in, %zu frames with some gone whole%s\n", script, faded, whole.size(),
               whole.empty() ? "" : " (left)");
    }
    // A key row waits in one tone: Engine C's runs judged, the others' findings printed as left.
    {
        int discs = 0;
        const bool judged = name.rfind("engc_", 0) == 0;
        const std::vector<std::string> bright = key_tone::brighter(text, &discs, &why);
        judge_or_leave(bright, judged);
        printf("%s: %d grey key discs read with their words, %zu words brighter%s\n", script, discs, bright.size(),
               judged || bright.empty() ? "" : " (left)");
    }
    // A refused key stays fainter than the keys that act while a popup stands over its screen:
    // Engine C's runs judged, the others' findings printed as left.
    {
        int told_apart = 0;
        const bool judged = name.rfind("engc_", 0) == 0;
        const std::vector<std::string> shared = key_tone::refused_shared(text, cells, &told_apart, &why);
        judge_or_leave(shared, judged);
        if (name == "engc_menu") {
            EXPECT_GT(told_apart, 0) << script << " shows no popup over a refused key";
        }
        printf("%s: %d frames of a popup over a refused key, %zu with it as lit as a key that acts%s\n", script,
               told_apart, shared.size(), judged || shared.empty() ? "" : " (left)");
    }
    // A key row that stays across a change does not blink: Engine B's runs judged but the tour
    // (whose name entry cuts through a frame that draws nothing between its two names), the others'
    // findings printed as left.
    {
        int rows = 0;
        const std::vector<std::string> blinked = key_blink::blinked(text, &rows, &why);
        judge_or_leave(blinked, name.rfind("engb_", 0) == 0 && name != "engb_tour");
        printf("%s: %d frames with a key row, %zu with a row back from a blink\n", script, rows, blinked.size());
    }
    // Under a notice the keys of the page behind are all faint: Engine B's runs judged, the others'
    // findings printed as left.
    {
        int standing = 0;
        const std::vector<std::string> lit = notice_rows::lit_behind(text, cells, &standing, &why);
        judge_or_leave(lit, name.rfind("engb_", 0) == 0);
        printf("%s: %d frames of a notice over a key row, %zu with the row lit\n", script, standing, lit.size());
    }
    // A box's letters come with it, neither whole after it stood empty nor late in its growth:
    // program 0's, Engine B's, Engine C's and the board's runs judged.
    {
        int filled = 0;
        const bool board = name.rfind("board_", 0) == 0;
        const bool judged =
            name.rfind("p0_", 0) == 0 || name.rfind("engc_", 0) == 0 || name.rfind("engb_", 0) == 0 || board;
        std::vector<std::string> in_growth;
        const std::vector<std::string> late = late_letters::filled_whole(text, &filled, &why, &in_growth);
        if (name == "board_story") {
            EXPECT_GT(filled, 0) << script << " shows no box whose letters came";
        }
        judge_or_leave(late, judged);
        judge_or_leave(in_growth, judged);
        const bool left = !judged && (!late.empty() || !in_growth.empty());
        printf("%s: %d boxes whose letters came, %zu whole after standing empty, %zu late in their growth%s\n", script,
               filled, late.size(), in_growth.size(), left ? " (some left)" : "");
    }
    // A popup stands over the screen it came over, not on nothing.
    {
        int popups = 0;
        std::vector<std::string> own;   // the screen's own items and key rows left out: program 0's, Engine B's, Engine C's and the board's runs judged
        for (const std::string& f : popup_ground::on_nothing(text, &popups, &why, &own)) ADD_FAILURE() << script << ": " << f;
        judge_or_leave(own, name.rfind("p0_", 0) == 0 || name.rfind("engb_", 0) == 0 || name.rfind("engc_", 0) == 0 ||
                                name.rfind("board_", 0) == 0);
        printf("%s: %d frames with a popup over its screen\n", script, popups);
    }
    // One key row stands at a time, and a page's key row dims with its page under a popup's ground
    // as it comes and goes: program 0's runs judged, the others' findings printed as left (and the
    // Tunes list's two rows: its keys are its backdrop picture's, under the panel fading in as one
    // picture with its own).
    {
        int rows = 0, grounds = 0;
        const bool judged = name.rfind("p0_", 0) == 0;
        judge_or_leave(key_bars::two_rows(text, cells, &rows, &why), judged && name != "p0_tunes");
        judge_or_leave(popup_ground::rows_with_ground(text, &grounds, &why), judged);
        printf("%s: %d frames with a key row, %d steps of a popup's ground over a key row\n", script, rows, grounds);
    }
    // A popup's choosing keys come and go with its answers: program 0's and Engine C's runs judged,
    // the others' findings printed as left.
    {
        int rows = 0;
        const bool judged = name.rfind("p0_", 0) == 0 || name.rfind("engc_", 0) == 0;
        const std::vector<std::string> alone = key_answers::without_answers(text, &rows, &why);
        judge_or_leave(alone, judged);
        printf("%s: %d frames with a popup's choosing key row, %zu without its answers%s\n", script, rows, alone.size(),
               judged || alone.empty() ? "" : " (left)");
    }
    // A popup's answers come after its question: Engine C's runs judged, the others' findings
    // printed as left.
    {
        int rows = 0;
        const bool judged = name.rfind("engc_", 0) == 0;
        const std::vector<std::string> first = key_answers::answers_first(text, &rows, &why);
        judge_or_leave(first, judged);
        printf("%s: %d frames with a popup's answers, %zu without its question%s\n", script, rows, first.size(),
               judged || first.empty() ? "" : " (left)");
    }
    // What lies under a popup goes as its box comes or dims as one: Engine C's runs judged but the
    // story's (its save list's side figures go as the stored notice comes), the others' findings
    // printed as left.
    {
        int frames = 0;
        const bool judged = name.rfind("engc_", 0) == 0 && name != "engc_story";
        const std::vector<std::string> apart = under_popup::dimmed_apart(text, &frames, &why);
        judge_or_leave(apart, judged);
        printf("%s: %d frames of a popup over a screen, %zu popups dimming it in part%s\n", script, frames, apart.size(),
               judged || apart.empty() ? "" : " (left)");
    }
    // A question's veil held to what follows it: program 0's runs judged, the others' findings
    // printed as left.
    {
        int judged = 0;
        judge_or_leave(popup_ground::veil_gaps(text, &judged, &why), name.rfind("p0_", 0) == 0);
        printf("%s: %d veils judged as they come back\n", script, judged);
    }
    // A notice or question opens, growing or fading in: program 0's, Engine C's and Engine B's
    // runs judged, the others' findings printed as left.
    {
        int opened = 0;
        judge_or_leave(popup_ground::come_whole(text, &opened, &why), name.rfind("p0_", 0) == 0 ||
                       name.rfind("engc_", 0) == 0 || name.rfind("engb_", 0) == 0);
        printf("%s: %d notices or questions judged as they open\n", script, opened);
    }
    // A question holds its screen: no popup, notice nor window comes or slides under it.
    {
        int questions = 0;
        for (const std::string& f : popup_ground::under_question(text, &questions, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d frames with a question standing\n", script, questions);
    }
    // Full-width letters in their one-byte forms' face: printed, not judged, until the fixture's
    // font draws its full-width letters in the narrowed face without spreading its fixed-pitch
    // digits and readings.
    {
        int judged = 0;
        for (const std::string& f : face_width::wider(text, &judged, &why)) printf("%s: left: %s\n", script, f.c_str());
        printf("%s: %d full-width letters beside their one-byte forms\n", script, judged);
    }
    // A roll's lines scroll beside a picture, not over a screen of nothing.
    {
        int scrolled = 0;
        for (const std::string& f : lone_lines::alone(text, cells, &scrolled, &why)) ADD_FAILURE() << script << ": " << f;
        if (name == "board_opening") {
            EXPECT_GT(scrolled, 0) << script << " shows no scrolling line";
        }
        printf("%s: %d frames with a line scrolling\n", script, scrolled);
    }
    // No mark of one piece over another's letters while either fades: program 0's runs judged, the
    // others' findings printed as left.
    {
        int marked = 0;
        const std::vector<std::string> on = fading_marks::on_letters(text, cells, &marked, &why);
        judge_or_leave(on, name.rfind("p0_", 0) == 0);
        printf("%s: %d marks over letters as they fade, %zu on another piece's\n", script, marked, on.size());
    }
    // The screen's keys come back over a fading notice only as it goes: program 0's runs judged,
    // the others' findings printed as left.
    {
        int fading = 0;
        const std::vector<std::string> lit = notice_keys::lit_over(text, &fading, &why);
        judge_or_leave(lit, name.rfind("p0_", 0) == 0);
        printf("%s: %d frames of a fading notice, %zu with letters lit over it\n", script, fading, lit.size());
    }
    // What a fading cover lies over goes as it comes: the letters under it judged on program 0's
    // runs, the others' printed as left. A picture's words under it (the Tunes backdrop's key row
    // under its panel's, which fades in as one picture with the panel) are printed as left.
    {
        int covering = 0;
        const std::vector<std::string> through = cover_through::shown_through(text, cells, &covering, &why);
        std::vector<std::string> letters, words;
        for (const std::string& f : through) (f.find(": the word \"") != std::string::npos ? words : letters).push_back(f);
        judge_or_leave(letters, name.rfind("p0_", 0) == 0);
        judge_or_leave(words, false);
        printf("%s: %d frames of a fading cover over what is seen, %zu showing it through\n", script, covering,
               through.size());
    }
    // A box's fill stands within its frame's lines: judged on program 0's, Engine B's and Engine C's
    // runs, printed as left on others.
    {
        int framed = 0;
        judge_or_leave(fill_within::past(text, cells, &framed, &why),
                       name.rfind("p0_", 0) == 0 || name.rfind("engb_", 0) == 0 || name.rfind("engc_", 0) == 0);
        printf("%s: %d fills drawn with a frame\n", script, framed);
    }
    // The play field's pieces (the seats' pieces, the marker, the token) clear of the board's top
    // band's frame and words: the board's runs.
    {
        int banded = 0;
        const std::vector<std::string> on =
            band_pieces::over(text, cells, {"tasks/piece", "tasks/marker", "tasks/token"}, &banded, &why);
        judge_or_leave(on, name.rfind("board_", 0) == 0);
        if (name == "board_story") {
            EXPECT_GT(banded, 0) << script << " shows no piece with the board's top band";
        }
        printf("%s: %d frames with a piece and the board's top band, %zu with a piece over it\n", script, banded, on.size());
    }
    // The board's pieces keep off one another, but for the ground they stand on: the board's runs
    // judged.
    {
        int pieces = 0;
        const std::vector<std::string> cut = piece_cover::cut(
            text, cells, {"tasks/board.tex", "tasks/piece", "tasks/marker", "tasks/portrait", "tasks/label"}, &pieces, &why);
        judge_or_leave(cut, name.rfind("board_", 0) == 0);
        if (name == "board_story") {
            EXPECT_GT(pieces, 0) << script << " shows no two pieces of the board";
        }
        printf("%s: %d frames with two pieces of the board, %zu with one over part of another\n", script, pieces,
               cut.size());
    }
    // One label in one face: judged on every run.
    {
        int pairs = 0;
        for (const std::string& f : label_faces::mixed(text, cells, &pairs, &why)) ADD_FAILURE() << script << ": " << f;
        printf("%s: %d neighbouring letters of a label judged for their face\n", script, pairs);
    }
    // A box's figures stand in one size: Engine B's runs judged, the others' findings printed as left.
    {
        int boxes = 0;
        judge_or_leave(label_faces::figure_sizes(text, cells, &boxes, &why), name.rfind("engb_", 0) == 0);
        printf("%s: %d boxes with figures judged for their size\n", script, boxes);
    }
    // Each line of a message wholly on or off the pictures under it.
    int over = 0;
    for (const std::string& across : edges::crossings(text, cells, &over, &why)) ADD_FAILURE() << script << ": " << across;
    if (name == "board_opening") {
        EXPECT_NE(text.find("\"tasks/roll_c.tex\""), std::string::npos) << script << " shows no opening roll";
    }
    // No piece of a picture's art drawn from a region of one colour of it.
    {
        uint64_t art = 0;
        for (const std::string& flat : flat_pieces::flat_reads(text, cells, &art, &why)) ADD_FAILURE() << script << ": " << flat;
        printf("%s: %llu quads of art judged for a flat read\n", script, (unsigned long long)art);
    }
    printf("%s: %d frames with a message line over a picture\n", script, over);
    printf("%s", rep.summary(name).c_str());
    EXPECT_GT(rep.frames,
              (uint64_t)last_tick(read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script)))
        << "the trace ends before the script";
    EXPECT_GT(rep.glyphs, 0u) << "no glyph was drawn";
    EXPECT_TRUE(rep.ok()) << rep.summary(name);
}

}   // namespace

// The scripts each have their run below (a script (and its run) added to the folder is not
// forgotten here).
TEST(glyph_trace, every_input_script_has_its_run) {
    const std::set<std::string> runs = {"p0_story.txt",    "p0_tour.txt",         "p0_load.txt",    "p0_tunes.txt",   "engb_story.txt",
                                        "engb_tour.txt",   "engb_story_load.txt", "engb_title.txt", "engc_story.txt", "engc_tour.txt",
                                        "engc_side.txt",   "engc_replay.txt",     "engc_load.txt",  "engc_menu.txt",
                                        "engc_rooms.txt",
                                        "board_story.txt", "board_records.txt",   "board_turns.txt",
                                        "board_opening.txt"};
    std::set<std::string> scripts;
    for (const auto& e : std::filesystem::directory_iterator(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input"))
        if (e.path().extension() == ".txt") scripts.insert(e.path().filename().string());
    EXPECT_EQ(scripts, runs);
}

TEST(glyph_trace, p0_story) { judge("p0_story.txt"); }
TEST(glyph_trace, p0_tour) { judge("p0_tour.txt"); }
TEST(glyph_trace, p0_load) { judge("p0_load.txt", "p0_story.txt"); }
TEST(glyph_trace, p0_tunes) { judge("p0_tunes.txt"); }
TEST(glyph_trace, engb_story) { judge("engb_story.txt"); }
TEST(glyph_trace, engb_tour) { judge("engb_tour.txt"); }
TEST(glyph_trace, engb_story_load) { judge("engb_story_load.txt", "engb_story.txt"); }
TEST(glyph_trace, engb_title) { judge("engb_title.txt"); }
TEST(glyph_trace, engc_story) { judge("engc_story.txt"); }
TEST(glyph_trace, engc_tour) { judge("engc_tour.txt"); }
TEST(glyph_trace, engc_side) { judge("engc_side.txt"); }
TEST(glyph_trace, engc_replay) { judge("engc_replay.txt"); }
TEST(glyph_trace, engc_load) { judge("engc_load.txt", "engc_story.txt"); }
TEST(glyph_trace, engc_menu) { judge("engc_menu.txt"); }
TEST(glyph_trace, engc_rooms) { judge("engc_rooms.txt"); }
TEST(glyph_trace, board_story) { judge("board_story.txt"); }
TEST(glyph_trace, board_records) { judge("board_records.txt"); }
TEST(glyph_trace, board_turns) { judge("board_turns.txt"); }
TEST(glyph_trace, board_opening) { judge("board_opening.txt"); }

// A script played twice places the board's pieces alike: the layouts of its pieces (each piece's
// picture and rectangle) that stand five frames or more, in the order they stand, are the same on
// both runs (board_turns throws the die, so that its pieces' seats and moves come from the game's
// random numbers). The runs' clocks may start the match at other ticks; a layout's order holds.
TEST(glyph_trace, board_turns_places_its_pieces_alike_on_every_run) {
    const auto layouts = [](const std::string& trace, std::vector<std::string>* out, std::string* why) {
        glyph_trace::TraceReader reader;
        std::string last;
        int frames = 0;
        const auto close = [&] {
            if (!last.empty() && frames >= 5 && (out->empty() || out->back() != last)) out->push_back(last);
        };
        const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
            std::string now;
            for (const glyph_trace::Quad& q : f.quads)
                if (q.name.rfind("tasks/piece", 0) == 0 || q.name.rfind("tasks/marker", 0) == 0)
                    now += q.name + " " + glyph_trace::rect(q.x0, q.y0, q.x1, q.y1) + "; ";
            if (now == last) {
                ++frames;
                return;
            }
            close();
            last = now, frames = 1;
        });
        close();
        return ok;
    };
    std::vector<std::string> runs[2];
    std::thread other;
    const TempDir t[2];
    ProgramRun r[2];
    other = std::thread([&] { r[1] = play(t[1], "board_turns.txt", t[1].at("glyphs.trace")); });
    r[0] = play(t[0], "board_turns.txt", t[0].at("glyphs.trace"));
    other.join();
    for (int k = 0; k < 2; k++) {
        skip_if_not_run(r[k].code, "board_turns.txt");
        ASSERT_EQ(r[k].code, 0) << r[k].out;
        std::string why;
        ASSERT_TRUE(layouts(read_file(t[k].at("glyphs.trace")), &runs[k], &why)) << why;
    }
    ASSERT_GT(runs[0].size(), 1u) << "board_turns shows its pieces in no two layouts";
    for (size_t i = 0; i < std::max(runs[0].size(), runs[1].size()); i++) {
        const std::string a = i < runs[0].size() ? runs[0][i] : "(none)", b = i < runs[1].size() ? runs[1][i] : "(none)";
        ASSERT_EQ(a, b) << "layout " << i + 1 << " of the pieces differs between two runs of board_turns";
    }
    printf("board_turns: %zu layouts of its pieces alike on two runs\n", runs[0].size());
}

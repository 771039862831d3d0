// The marks a player reads in the fixture game data's pictures, drawn again by the fixture's own
// drawing code with its text log on (tools/fixture_data/canvas.h): every cell that a prompt or a
// guide draws as a button's icon carries that button's label, and no cursor, pointer or highlight
// cell carries a text (a letter under a cursor reads as a key); a screen that names its keys in a
// hint on its pictures carries each key there. The cells are the game data's
// (the embedded records) and the fixed cells of the screens' drawing, in texels of the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/engine_b/p1_data.h"
#include "game/program0/p0_screens_data.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/engb_extras_content.h"
#include "tools/fixture_data/board_content.h"
#include "tools/fixture_data/engc_content.h"
#include "tools/fixture_data/fixture_content.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/fixture_data/p0_screens_content.h"

namespace {

using fixture_draw::Canvas;
using fixture_draw::DrawnText;

// A cell of one picture in texels {x, y, w, h}, and the label it must carry: a button's name, "*"
// for any button's name (where the screen leaves the choice of button open), "" for a cursor cell,
// which carries none. A label counts drawn on its own or leading a text ("B Back", "A: play").
struct Mark {
    std::string what;
    int x, y, w, h;
    std::string label;
};

// Every button's name of the prompts.
bool names_a_button(const std::string& t) {
    for (int s = 0; s < 17; s++)
        for (const std::string& k : {key_icons::key_of_style(s), key_icons::engc_key_of_style(s)})
            if (!k.empty() && (t == k || t.rfind(k + " ", 0) == 0)) return true;
    return false;
}
bool carries(const std::vector<std::string>& texts, const std::string& label) {
    for (const std::string& t : texts)
        if (label == "*" ? names_a_button(t) : t == label || t.rfind(label + " ", 0) == 0 || t.rfind(label + ":", 0) == 0)
            return true;
    return false;
}

// A picture drawn with the log on, and its marks.
struct Picture {
    std::string name;
    std::vector<Mark> marks;
};

// The texts drawn on the canvas whose box overlaps the cell.
std::vector<std::string> texts_in(const std::vector<DrawnText>& log, const Canvas& c, const Mark& m) {
    std::vector<std::string> out;
    for (const DrawnText& d : log) {
        if (d.canvas != c.px.data()) continue;
        if (d.r > m.x && d.l < m.x + m.w && d.b > m.y && d.t < m.y + m.h) out.push_back(d.text);
    }
    return out;
}

// The faults of one picture's marks, a line each.
std::vector<std::string> faults(const Picture& p, const Canvas& c, const std::vector<DrawnText>& log) {
    std::vector<std::string> out;
    for (const Mark& m : p.marks) {
        const std::vector<std::string> texts = texts_in(log, c, m);
        std::string seen;
        for (const std::string& t : texts) seen += " \"" + t + "\"";
        if (m.label.empty() ? texts.empty() : carries(texts, m.label)) continue;
        out.push_back(p.name + ": " + m.what + (m.label.empty()  ? " is a cursor cell but carries"
                       : m.label == "*" ? " should carry a button's name; it carries"
                                        : " should carry \"" + m.label + "\"; it carries") +
                      (seen.empty() ? " nothing" : seen));
    }
    return out;
}

// Draws a picture with the log on and checks its marks.
template <class Draw>
void check(std::vector<std::string>& all, const Picture& p, Draw draw) {
    std::vector<DrawnText> log;
    fixture_draw::g_text_log = &log;
    const Canvas c = draw();
    fixture_draw::g_text_log = nullptr;
    for (const std::string& f : faults(p, c, log)) all.push_back(f);
}

// An Engine B cell {left, top, right, bottom} in units of texture 0 or 1 (4 texels across, 1080 /
// 272 down, as the fixture draws them).
Mark engb(const std::string& what, const EngbRect& r, const std::string& label = "") {
    const fixture_content::engb::Cell k{r.left, r.top, r.right, r.bottom};
    return {what, k.x(), k.y(), k.w(), k.h(), label};
}

std::string report(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += "  " + l + "\n";
    return s;
}

}  // namespace

// Engine B: the prompts' sixteen icon styles (texture 1, 64-texel cells in two rows from (512, 600),
// the sixteenth in a cell of its own); the title menu's five highlight tiles, pointers A and B, the
// scroll marks, the music room's play and stop indicators (its key row names their keys) and its
// cursor bar carry no text.
TEST(fixture_marks, engine_b_s_prompts_name_their_buttons_and_its_cursors_carry_no_text) {
    namespace eb = fixture_content::engb;
    const P1Data& d = p1_embedded_data;
    std::vector<std::string> all;
    Picture ui1{"engb ui1", {}};
    for (int s = 0; s < 16; s++) {
        // Style 15 (the stick's disc) stands after 8 clear units of its own cell at (0, 176).
        const int x = s == 15 ? 4 * 8 : 512 + 64 * (s % 8), y = s == 15 ? 4 * 176 : 4 * (150 + 16 * (s / 8));
        ui1.marks.push_back({"icon style " + std::to_string(s), x, y, 64, 64, key_icons::key_of_style(s)});
    }
    for (int i = 0; i < 5; i++) ui1.marks.push_back(engb("title highlight tile " + std::to_string(i), d.icons[i]));
    check(all, ui1, [] { return eb::ui1(QUIL_FIXTURE_FONT); });
    Picture ui0{"engb ui0",
                {engb("pointer A", d.pointer_source), engb("pointer B", d.pointer_b_source),
                 engb("the up scroll mark", d.scroll_mark_sources[0]),
                 engb("the down scroll mark", d.scroll_mark_sources[1])}};
    check(all, ui0, [] { return eb::ui0(QUIL_FIXTURE_FONT); });
    // The music sheet's cells in units (4 texels across, 1080 / 272 down).
    namespace ex = fixture_content::engb_extras;
    auto music = [](const std::string& what, int l, int t, int r, int b, const std::string& label) {
        return Mark{what, ex::tx(l), ex::ty(t), ex::tx(r) - ex::tx(l), ex::ty(b) - ex::ty(t), label};
    };
    Picture sheet{"engb music sheet",
                  {music("the play indicator", 0, 0, 16, 16, ""), music("the play indicator, lit", 16, 0, 32, 16, ""),
                   music("the stop indicator", 32, 0, 48, 16, ""), music("the stop indicator, lit", 48, 0, 64, 16, ""),
                   music("the cursor bar", 0, 104, 127, 124, "")}};
    check(all, sheet, [] { return ex::music_sheet(QUIL_FIXTURE_BOLD_FONT); });
    EXPECT_TRUE(all.empty()) << report(all);
}

// Engine C: the glyph styles 0..16 of the prompts (0..3 in texture 0, 24-unit cells from (0, 64);
// 4..16 in texture 1's 16-unit cells) name their buttons; the cursor wedge and the pointer carry
// no text.
TEST(fixture_marks, engine_c_s_prompts_name_their_buttons_and_its_cursors_carry_no_text) {
    namespace ec = fixture_content::engc;
    std::vector<std::string> all;
    Picture ui0{"engc ui0",
                {{"the cursor wedge", 4 * 228, 4, 4 * 28, 4 * 31, ""}, {"the pointer", 4 * 192, 4 * 96, 128, 128, ""}}};
    for (int k = 0; k < 4; k++)
        ui0.marks.push_back({"glyph style " + std::to_string(k), 96 * k, 4 * 64, 96, 96, key_icons::engc_key_of_style(k)});
    check(all, ui0, [] { return ec::ui0(QUIL_FIXTURE_FONT); });
    Picture ui1{"engc ui1", {}};
    for (int s = 4; s <= 16; s++) {
        const int l = s <= 10 ? 16 * (s - 4) : 16 * (s - 11), t = s <= 10 ? 0 : 16;
        ui1.marks.push_back({"glyph style " + std::to_string(s), 4 * l, 4 * t, 64, 64, key_icons::engc_key_of_style(s)});
    }
    check(all, ui1, [] { return ec::ui1(QUIL_FIXTURE_FONT); });
    EXPECT_TRUE(all.empty()) << report(all);
}

// Engine C's music room draws its A and B hints (36 x 20 units from (0, 0), (0, 20) and (0, 40),
// the pause hint 69 wide from (36, 0)) beside its key row, whose keys are discs with their words
// after them: each hint is the same, the button's name drawn alone as its disc's letter, its word
// apart.
TEST(fixture_marks, engine_c_s_music_room_hints_name_their_keys_as_its_key_row_does) {
    std::vector<DrawnText> log;
    fixture_draw::g_text_log = &log;
    const Canvas c = fixture_content::engc::music_parts(QUIL_FIXTURE_FONT);
    fixture_draw::g_text_log = nullptr;
    const struct {
        Mark cell;
        std::vector<std::string> texts;
    } hints[] = {{{"the play hint", 0, 0, 144, 80, ""}, {"A", "Play"}},
                 {{"the pause hint", 144, 0, 276, 80, ""}, {"A", "Pause"}},
                 {{"the stop hint", 0, 80, 144, 80, ""}, {"B", "Stop"}},
                 {{"the back hint", 0, 160, 144, 80, ""}, {"B", "Back"}}};
    for (const auto& h : hints) {
        std::vector<std::string> seen = texts_in(log, c, h.cell);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, h.texts) << h.cell.what;
    }
}

// Engine C's scenario select draws the entry under its cursor from the sheet's cursor cell (48 x
// 48 units at (48, 0)) in place of the entry's icon (at (0, 0)): the cell shows the icon, its mark
// round it. The icon is a disc of 10 units about (26, 36) of its cell; inside the middle three
// quarters of it every texel is the icon's.
TEST(fixture_marks, engine_c_s_scenario_select_cursor_cell_shows_its_icon) {
    const Canvas c = fixture_content::engc::select_icons(QUIL_FIXTURE_FONT);
    constexpr double kX = 4 * 26.0, kY = 4 * 36.0, kR = 4 * 10.0;
    int differ = 0, inside = 0;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 192; x++) {
            if (std::hypot(x + 0.5 - kX, y + 0.5 - kY) > 0.75 * kR) continue;
            const fixture_draw::Rgba a = c.px[(size_t)y * c.w + x], b = c.px[(size_t)y * c.w + x + 192];
            inside++;
            differ += std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8 || std::abs(a.a - b.a) > 8;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(differ, 0) << differ << " of the " << inside << " texels inside the icon differ in the cursor's cell";
}

// Program 0: the frame styles 0..15 of its prompts (the two UI atlases' 32-unit cells) name their
// buttons; the map pointer, the 24-unit cursor, the name entry's highlight and the list cursor
// carry no text. The music room's play and stop buttons carry no key (the room's key row names A
// and B while they act, and stands down under its question); the Tunes screen names the keys it reads (up and down, A, B) in its backdrop's hint, and
// its "now playing" panel, which covers that hint while a tune plays, names B, which stops it.
TEST(fixture_marks, program_0_s_prompts_name_their_buttons_and_its_cursors_carry_no_text) {
    namespace fc = fixture_content;
    fc::Inputs in;
    in.font = QUIL_FIXTURE_FONT;
    in.font_bold = QUIL_FIXTURE_BOLD_FONT;
    constexpr int S = fc::kP0AtlasTexels / 256;
    // Style 1's icon stands on the last 32 rows of its 35-unit cell from (0, 0).
    static const int kStyles[2][8][2] = {
        {{0, 128}, {0, 3}, {64, 128}, {96, 128}, {128, 128}, {160, 128}, {96, 160}, {128, 160}},
        {{0, 96}, {32, 96}, {64, 96}, {96, 96}, {128, 96}, {160, 96}, {192, 96}, {0, 128}}};
    std::vector<std::string> all;
    for (int which = 0; which < 2; which++) {
        Picture atlas{"p0 atlas " + std::to_string(which), {}};
        for (int s = 0; s < 8; s++)
            atlas.marks.push_back({"frame style " + std::to_string(8 * which + s), S * kStyles[which][s][0],
                                   S * kStyles[which][s][1], S * 32, S * 32, key_icons::key_of_style(8 * which + s)});
        if (which == 0) atlas.marks.push_back({"the 24-unit cursor", S * 160, S * 40, S * 24, S * 24, ""});
        if (which == 1) {
            atlas.marks.push_back({"the map pointer", 0, 0, S * 32, S * 32, ""});
            atlas.marks.push_back({"the name entry's highlight", S * 140, 0, S * 16, S * 16, ""});
            atlas.marks.push_back({"the cursor", S * 160, 0, S * 24, S * 24, ""});
        }
        check(all, atlas, [&] { return fc::p0_atlas(in, which); });
    }
    // The music room's buttons (128 x 128 units, 4 texels a unit): play (0, 1) and stop (3, 2);
    // its cursor bar (14).
    const Picture music{"p0 music atlas",
                        {{"the play button", 0, 0, 96, 96, ""},
                         {"the play button, lit", 96, 0, 96, 96, ""},
                         {"the stop button, lit", 192, 0, 96, 96, ""},
                         {"the stop button", 288, 0, 96, 96, ""},
                         {"the cursor bar", 192, 288, 128, 80, ""}}};
    check(all, music, [&] { return p0_screens_content::music_atlas(in.font_bold); });
    // The Tunes backdrop's hint line: (16, 252) units, 300 x 14 (4 texels a unit across, 1080 /
    // 272 down); the panel is the whole screen, its stop key in the strip along its foot (the last
    // 104 rows).
    const int hint_y = 252 * 1080 / 272, hint_h = 14 * 1080 / 272;
    const Picture tunes{"p0 tunes backdrop",
                        {{"the Tunes hint's up and down keys", 64, hint_y, 1200, hint_h, std::string(key_icons::kUp) + key_icons::kDown},
                         {"the Tunes hint's play key", 64, hint_y, 1200, hint_h, "A"},
                         {"the Tunes hint's stop and back key", 64, hint_y, 1200, hint_h, "B"}}};
    check(all, tunes, [&] { return p0_screens_content::screen_picture(in.font, 5564); });
    const Picture panel{"p0 tunes panel", {{"the now playing panel's stop key", 0, 976, 1920, 104, "B"}}};
    check(all, panel, [&] { return p0_screens_content::tunes_panel(in.font); });
    EXPECT_TRUE(all.empty()) << report(all);
}

// The board game: its key guides' seven pieces (cells 20 units high, 4 texels a unit across and
// 1080 / 272 down, in two columns 80 units apart, a row every 24 units) and the records' key icons.
TEST(fixture_marks, the_board_s_guides_and_key_icons_name_their_buttons) {
    namespace fc = fixture_content;
    std::vector<std::string> all;
    auto unit = [](const std::string& what, int l, int t, int w, int h, const std::string& label) {
        return Mark{what, 4 * l, 4 * t, 4 * w, 4 * h, label};
    };
    auto piece = [](const std::string& what, int l, int t, int w, const std::string& label) {
        return Mark{what, 4 * l, t * 1080 / 272, 4 * w, 79, label};
    };
    const Picture guide{"board guide",
                        {piece("the guide's up-and-down Choose piece", 0, 0, 76, "\u2195"),
                         piece("the guide's OK piece", 0, 24, 46, "A"), piece("the guide's Back piece", 0, 48, 62, "B"),
                         piece("the guide's Hide piece", 0, 72, 60, "B"), piece("the guide's Seats piece", 80, 0, 66, "X"),
                         piece("the guide's Menu piece", 80, 24, 64, key_icons::kMinus),
                         piece("the guide's left-and-right Choose piece", 80, 48, 76, "\u2194")}};
    check(all, guide, [] { return fc::board_guide(QUIL_FIXTURE_FONT); });
    // The interface sheet's Minus key cell.
    const Picture minus{"interface sheet",
                        {{"the Minus key", 4 * 48 + 24, 4 * 130, 4 * 24 + 48, 4 * 24, key_icons::kMinus}}};
    check(all, minus, [] { return fc::engc::ui_sheet(QUIL_FIXTURE_FONT); });
    const Picture prompts{"records prompts",
                          {unit("the confirm key icon", 4, 7, 24, 20, "A"),
                           unit("the list's up-and-down key icon", 4, 31, 24, 20, "\u2195"),
                           unit("the back key icon", 4, 57, 24, 20, "B")}};
    check(all, prompts, [] { return fc::prompt_sheet(QUIL_FIXTURE_FONT); });
    EXPECT_TRUE(all.empty()) << report(all);
}

// The board's title fades its two pictures each by its own alpha, the banner (320 x 100 units,
// drawn at x 80, y 8 of the 480 x 272 screen) over the full-screen backdrop (1920 x 1088 texels,
// 4 a unit): what the backdrop draws under the banner shows through it as they fade. Under the
// banner, texels 320 to 1600 across and 32 to 432 down, the backdrop is its gradient alone: each
// row one colour.
TEST(fixture_marks, the_board_s_title_backdrop_draws_nothing_under_its_banner) {
    const Canvas c = fixture_content::engc::title_a(QUIL_FIXTURE_FONT);
    ASSERT_EQ(c.w, 1920);
    ASSERT_EQ(c.h, 1088);
    int rows = 0;
    for (int y = 32; y < 432; y++) {
        const fixture_draw::Rgba first = c.px[(size_t)y * c.w + 320];
        for (int x = 320; x < 1600; x++) {
            const fixture_draw::Rgba p = c.px[(size_t)y * c.w + x];
            if (p.r != first.r || p.g != first.g || p.b != first.b || p.a != first.a) {
                if (rows++ < 3) ADD_FAILURE() << "the backdrop draws at (" << x << ", " << y << ") under the banner";
                break;
            }
        }
    }
    EXPECT_EQ(rows, 0) << "rows of the backdrop under the banner that draw more than its gradient";
}

// The board's seat editor draws each key cap 19 x 16 units from its cell and its label after it
// (positions of the editor's prompt bar: icon x, label x, in units): every cap's letter stands in
// the cap's middle (on its label's line), and every label stands as far from its cap. Drawn, the
// caps stand as tall and their capitals as tall as A's: a cap 16 units of its 20-unit cell, 12.8
// of the 16 drawn, its capital (10 units of a 56-texel face) 8.
TEST(fixture_marks, the_board_s_seat_editor_caps_hold_their_letters_and_stand_alike_off_their_labels) {
    namespace en = fixture_content::entry;
    const Canvas a = en::sheet(QUIL_FIXTURE_FONT, 128, 320, en::kSheetA, 3);
    const Canvas b = en::sheet(QUIL_FIXTURE_FONT, 576, 384, en::kSheetB, 2);
    struct Key {
        const Canvas* sheet;
        int l, t, w, h;   // the cell the editor cuts, in units
        int icon_x, label_x;
        const char* name;
    };
    const Key keys[5] = {{&b, 10, 68, 27, 24, 78, 102, "L"},  {&b, 108, 68, 27, 24, 248, 268, "R"},
                         {&a, 4, 7, 24, 20, 78, 102, "A"},    {&a, 4, 31, 24, 20, 206, 230, "X"},
                         {&a, 4, 57, 24, 20, 350, 374, "B"}};
    std::vector<double> gaps;
    for (const Key& k : keys) {
        // The cap: the light texels of the cell; the letter: the dark ones inside the cap.
        int cl = 1 << 20, cr = -1, ct = 1 << 20, cb = -1, il = 1 << 20, ir = -1, it = 1 << 20, ib = -1;
        for (int y = 4 * k.t; y < 4 * (k.t + k.h); y++)
            for (int x = 4 * k.l; x < 4 * (k.l + k.w); x++) {
                const fixture_draw::Rgba p = k.sheet->px[(size_t)y * k.sheet->w + x];
                if (p.a < 128) continue;
                if (p.r > 200) cl = std::min(cl, x), cr = std::max(cr, x + 1), ct = std::min(ct, y), cb = std::max(cb, y + 1);
                else if (p.r < 120) il = std::min(il, x), ir = std::max(ir, x + 1), it = std::min(it, y), ib = std::max(ib, y + 1);
            }
        ASSERT_GE(cr, 0) << k.name << ": no cap";
        ASSERT_GE(ir, 0) << k.name << ": no letter";
        EXPECT_NEAR((it + ib) / 2.0, (ct + cb) / 2.0, 2.0) << k.name << ": the letter stands off its cap's middle line";
        EXPECT_NEAR((il + ir) / 2.0, (cl + cr) / 2.0, 2.0) << k.name << ": the letter stands off its cap's middle";
        gaps.push_back(k.label_x - (k.icon_x + 19.0 * (cr - 4 * k.l) / (4 * k.w)));
        const double drawn = 16.0 / (4 * k.h);   // drawn units a texel, down
        EXPECT_NEAR((cb - ct) * drawn, 12.8, 0.3) << k.name << ": its cap is drawn " << (cb - ct) * drawn << " units tall";
        EXPECT_NEAR((ib - it) * drawn, 8.0, 0.5) << k.name << ": its letter is drawn " << (ib - it) * drawn << " units tall";
    }
    for (size_t i = 1; i < gaps.size(); i++)
        EXPECT_NEAR(gaps[i], gaps[0], 1.0) << keys[i].name << "'s label stands " << gaps[i] << " units off its cap, "
                                           << keys[0].name << "'s " << gaps[0];
}

// Program 0's music room draws the tune's state (the lock, or playing and paused) from cells 8..11
// of its atlas at (352, 156), each as wide as its cell, under the time, written from x 376; the
// time's ink ("0:00") runs from x 378.5 to 409.25 on the 1920-wide screen: each state mark's ink
// stands centred under it.
TEST(fixture_marks, program_0_s_music_room_state_marks_stand_under_the_time) {
    const Canvas c = p0_screens_content::music_atlas(QUIL_FIXTURE_BOLD_FONT);
    const int S = c.w / 128;
    const P0ScreensData& d = p0_screens_embedded;
    for (int k = 8; k <= 11; k++) {
        const int8_t* cell = d.music_cells[k];
        int l = 1 << 20, r = -1;
        for (int y = S * cell[1]; y < S * cell[3]; y++)
            for (int x = S * cell[0]; x < S * cell[2]; x++)
                if (c.px[(size_t)y * c.w + x].a > 0) l = std::min(l, x), r = std::max(r, x + 1);
        ASSERT_GE(r, 0) << "cell " << k << " is empty";
        const double centre = 352 + ((l + r) / 2.0 / S - cell[0]);
        EXPECT_NEAR(centre, (378.5 + 409.25) / 2, 3.0) << "cell " << k << "'s mark stands centred at x " << centre;
    }
}

// Program 0's, Engine C's and the start-up menu's key icons stand on dark ground (the screens' dark
// panels, the board's dark guides, the menu's selection screen): every icon of their pictures has a
// light edge. Along 48 rays from the icon's middle, the outermost texels that differ from the ground
// at its box's corner are its disc's edge: 1.5 texels inside that, the disc is opaque, light (a
// luminance of 150 or more) and kept clear of its label's white (a channel under 200).
TEST(fixture_marks, program_0_s_and_engine_c_s_key_icons_have_a_light_edge) {
    namespace fc = fixture_content;
    fc::Inputs in;
    in.font = QUIL_FIXTURE_FONT;
    in.font_bold = QUIL_FIXTURE_BOLD_FONT;
    const std::string font = QUIL_FIXTURE_FONT;
    const std::vector<std::pair<std::string, std::function<Canvas()>>> pictures = {
        {"p0 atlas 0", [&] { return fc::p0_atlas(in, 0); }},
        {"p0 atlas 1", [&] { return fc::p0_atlas(in, 1); }},
        {"engc ui0", [&] { return fc::engc::ui0(font); }},
        {"engc ui1", [&] { return fc::engc::ui1(font); }},
        {"engc interface sheet", [&] { return fc::engc::ui_sheet(font); }},
        {"engc music parts", [&] { return fc::engc::music_parts(font); }},
        {"board guide", [&] { return fc::board_guide(font); }},
        {"records prompts", [&] { return fc::prompt_sheet(font); }},
        {"board controls page", [&] { return fc::controls_picture(font); }},
        {"start-up menu B", [&] { return fc::menu_canvases(in)[7]; }},
        {"start-up menu A", [&] { return fc::menu_canvases(in)[8]; }},
    };
    std::vector<std::string> all;
    int icons = 0;
    for (const auto& [name, draw] : pictures) {
        const Canvas c = draw();
        for (const fixture_draw::CanvasMark& m : c.marks) {
            if (m.kind != "icon") continue;
            icons++;
            const double cx = (m.l + m.r) / 2.0, cy = (m.t + m.b) / 2.0, reach = std::min(m.r - m.l, m.b - m.t) / 2.0;
            const fixture_draw::Rgba ground = c.px[(size_t)m.t * c.w + m.l];
            auto at = [&](double t, double a) {
                const int x = std::clamp((int)std::floor(cx + t * std::cos(a)), 0, c.w - 1);
                const int y = std::clamp((int)std::floor(cy + t * std::sin(a)), 0, c.h - 1);
                return c.px[(size_t)y * c.w + x];
            };
            int dark = 0;
            std::string first;
            for (int k = 0; k < 48; k++) {
                const double a = k * 2 * M_PI / 48;
                double edge = -1;
                for (double t = 0; t < reach - 0.5; t += 0.25) {
                    const fixture_draw::Rgba p = at(t, a);
                    if (std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) +
                            std::abs(p.a - ground.a) > 60)
                        edge = t;
                }
                const fixture_draw::Rgba p = at(edge - 1.5, a);
                const bool light = edge > 2 && p.a >= 200 && (p.r * 3 + p.g * 6 + p.b) / 10 >= 150 &&
                                   std::min({p.r, p.g, p.b}) < 200;
                if (!light && dark++ == 0)
                    first = "ray " + std::to_string(k) + " edge " + std::to_string(edge) + " (" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
                            std::to_string(p.a) + ")";
            }
            if (dark > 0)
                all.push_back(name + ": the icon at (" + std::to_string(m.l) + ", " + std::to_string(m.t) + ") " +
                              std::to_string(m.r - m.l) + " x " + std::to_string(m.b - m.t) + ": " +
                              std::to_string(dark) + " of 48 rays end on an edge not light, the first " + first);
        }
    }
    EXPECT_GE(icons, 40) << "the icons of the pictures";
    EXPECT_TRUE(all.empty()) << report(all);
}

// The board game's key discs (its guides, the records' prompts, the controls page): each key shows
// one disc colour wherever it stands, A's green and B's red as on the start-up menu's guide. A disc's
// colour is read straight under its label, three quarters of the way to its rim; its key is the word
// its label drew.
TEST(fixture_marks, the_board_game_s_key_discs_keep_one_colour_a_key) {
    namespace fc = fixture_content;
    const std::string font = QUIL_FIXTURE_FONT;
    const std::vector<std::pair<std::string, std::function<Canvas()>>> pictures = {
        {"board guide", [&] { return fc::board_guide(font); }},
        {"records prompts", [&] { return fc::prompt_sheet(font); }},
        {"board controls page", [&] { return fc::controls_picture(font); }},
    };
    struct Seen {
        fixture_draw::Rgba colour;
        std::string where;
    };
    std::map<std::string, std::vector<Seen>> by_key;
    for (const auto& [name, draw] : pictures) {
        const Canvas c = draw();
        for (const fixture_draw::CanvasMark& m : c.marks) {
            if (m.kind != "icon") continue;
            std::string key;
            for (const auto& w : c.words)
                if (w.l >= m.l && w.r <= m.r && w.t >= m.t && w.b <= m.b) key = w.text;
            if (key.empty()) continue;
            const double r = std::min(m.r - m.l, m.b - m.t) / 2.0;
            const int x = (m.l + m.r) / 2, y = (int)((m.t + m.b) / 2.0 + 0.75 * r);
            by_key[key].push_back({c.px[(size_t)y * c.w + x], name + " at (" + std::to_string(m.l) + ", " +
                                                                  std::to_string(m.t) + ")"});
        }
    }
    auto show = [](fixture_draw::Rgba p) {
        return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
    };
    std::vector<std::string> all;
    for (const auto& [key, seen] : by_key)
        for (const Seen& s : seen) {
            const fixture_draw::Rgba& p = s.colour, &q = seen[0].colour;
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 12)
                all.push_back(key + "'s disc is " + show(p) + " in the " + s.where + ", " + show(q) + " in the " +
                              seen[0].where);
            if (key == "A" && !(p.g > p.r + 30 && p.g > p.b + 30))
                all.push_back("A's disc is not green in the " + s.where + ": " + show(p));
            if (key == "B" && !(p.r > p.g + 40 && p.r > p.b + 40))
                all.push_back("B's disc is not red in the " + s.where + ": " + show(p));
        }
    EXPECT_GE(by_key["A"].size(), 3u) << "the A discs";
    EXPECT_GE(by_key["B"].size(), 4u) << "the B discs";
    EXPECT_TRUE(all.empty()) << report(all);
}

// The board records' pages cut panels from their pictures, each a light frame round a dark fill:
// what a panel draws stands clear of its frame, the fill showing alone for 2 units (8 texels)
// inside the frame's inner edge all round. The panels' fills, in texels {x, y, w, h}.
TEST(fixture_marks, the_board_records_pages_pictures_stand_clear_of_their_panels_frames) {
    namespace fc = fixture_content;
    struct Panel {
        const char* what;
        int x, y, w, h;
    };
    const struct {
        const char* picture;
        std::function<Canvas()> draw;
        std::vector<Panel> panels;
    } pictures[] = {
        {"board controls page",
         [] { return fc::controls_picture(QUIL_FIXTURE_FONT); },
         {{"the stick, buttons and cursor", 40, 1076, 588, 340},
          {"the confirm key", 652, 1084, 464, 264},
          {"the back key", 652, 1372, 384, 256}}},
        {"board menus page",
         [] { return fc::menus_picture(QUIL_FIXTURE_FONT); },
         {{"the chapters", 12, 12, 416, 296}, {"the list and its side panel", 12, 332, 416, 296},
          {"the options", 452, 12, 416, 296}}},
    };
    constexpr int kBand = 8;
    for (const auto& p : pictures) {
        const Canvas c = p.draw();
        for (const Panel& k : p.panels) {
            const fixture_draw::Rgba fill = c.px[(size_t)k.y * c.w + k.x];
            int touched = 0, at_x = 0, at_y = 0;
            for (int y = k.y; y < k.y + k.h; y++)
                for (int x = k.x; x < k.x + k.w; x++) {
                    const bool band = x < k.x + kBand || x >= k.x + k.w - kBand || y < k.y + kBand || y >= k.y + k.h - kBand;
                    const fixture_draw::Rgba t = c.px[(size_t)y * c.w + x];
                    if (!band || (t.r == fill.r && t.g == fill.g && t.b == fill.b && t.a == fill.a)) continue;
                    if (!touched++) at_x = x, at_y = y;
                }
            EXPECT_EQ(touched, 0) << p.picture << ": " << k.what << " reaches within " << kBand
                                  << " texels of its panel's frame (first at texel " << at_x << ", " << at_y << ")";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The ground under the words of Engine C's pictures: no band, stripe or edge of the art runs
// through a word. A band through a word is an edge between two rows of the ground (a step of
// colour far over a gradient's) that both sides of the word show at the same row, inside the
// word's rows.

namespace {



// How far two texels part: the sum of their channels' differences, alpha weighed in.
int step(const fixture_draw::Rgba& a, const fixture_draw::Rgba& b) {
    return (std::abs(a.r * a.a - b.r * b.a) + std::abs(a.g * a.a - b.g * b.a) + std::abs(a.b * a.a - b.b * b.a)) / 255;
}

// The rows inside a word's box where the ground beside it steps on both sides, a line each.
std::vector<std::string> bands_through_words(const std::string& name, const Canvas& c) {
    constexpr int kStep = 60, kBeside = 3;
    std::vector<std::string> out;
    for (const fixture_draw::CanvasWord& w : c.words) {
        const int left = w.l - kBeside, right = w.r + kBeside;
        if (left < 0 || right >= c.w) continue;
        for (int y = std::max(w.t + 1, 0); y + 1 < std::min(w.b - 1, c.h); y++) {
            const Canvas& k = c;
            auto at = [&](int x, int yy) { return k.px[(size_t)yy * k.w + x]; };
            if (step(at(left, y), at(left, y + 1)) < kStep || step(at(right, y), at(right, y + 1)) < kStep) continue;
            out.push_back(name + ": a band's edge between rows " + std::to_string(y) + " and " + std::to_string(y + 1) +
                          " runs through \"" + w.text + "\" (" + std::to_string(w.l) + ", " + std::to_string(w.t) + ")-(" +
                          std::to_string(w.r) + ", " + std::to_string(w.b) + ")");
            break;
        }
    }
    return out;
}

TEST(fixture_grounds, no_band_of_engine_c_s_pictures_runs_through_their_words) {
    namespace ec = fixture_content::engc;
    namespace et = fixture_content::engc_title;
    const std::string font = QUIL_FIXTURE_FONT;
    const struct {
        const char* name;
        std::function<Canvas()> draw;
    } pictures[] = {
        {"the title's viewer picture", [&] { return et::viewer(font); }},
        {"the title's main menu sheet", [&] { return et::main_sheet(font); }},
        {"the title's menus sheet", [&] { return et::menus_sheet(font); }},
        {"the title's strip", [&] { return et::strip(font); }},
        {"the title's corner", [&] { return et::corner(font); }},
        {"the collection grid", [&] { return ec::collection_grid(font); }},
        {"the collection detail", [&] { return ec::collection_detail(font); }},
        {"the settings page", [&] { return ec::settings_main(font); }},
        {"the settings' inputs page", [&] { return ec::settings_slots(font); }},
        {"the save scene's page", [&] { return ec::save_background(font); }},
        {"the music room's page", [&] { return ec::music_backdrop(font); }},
        {"the music room's parts", [&] { return ec::music_parts(font); }},
        {"the scenario select's icons", [&] { return ec::select_icons(font); }},
        {"the lantern road's picture", [&] { return ec::scenario_picture(font, 2); }},
        {"the harbour's picture", [&] { return ec::scenario_picture(font, 3); }},
    };
    size_t words = 0;
    for (const auto& p : pictures) {
        const Canvas c = p.draw();
        words += c.words.size();
        for (const std::string& f : bands_through_words(p.name, c)) ADD_FAILURE() << f;
    }
    EXPECT_GT(words, 20u) << "the pictures' words";
}

}  // namespace

// Where the fixture's Engine B pictures and scripts put what the story screen draws: the command
// ring's dimming clear of the skip and auto indicators, the ring's hint naming how it closes, the
// new-term notice under its term's letters, and the scene label gone before the board shows
// behind the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/engine_b/collection.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/options.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/text.h"
#include "game/foundation/heaps.h"
#include "tests/game/app/app_env.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/fixture_font.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace fx = fixture_content::engb;

// A text of two-byte units as its ASCII letters.
std::string ascii(const char* units) {
    std::string s;
    for (size_t i = 0; units && units[i]; i += 2) s += units[i];
    return s;
}

// The ring dims the whole screen with frame E of UI texture 0 drawn 480 x 272; the indicators
// stand 43 units square with their lower right corner at (472, 264). Over that square the
// dimming's picture holds its plain middle only, no frame line.
TEST(engb_fixture_places, the_ring_s_dimming_draws_no_line_over_the_indicators) {
    const fixture_draw::Canvas sheet = fx::ui0(QUIL_FIXTURE_FONT);
    const EngbRect& f = p1_data().frames_efg[0];
    const auto sx = [&](double x) { return fx::tx(f.left + x * (f.right - f.left) / 480); };
    const auto sy = [&](double y) { return fx::ty(f.top + y * (f.bottom - f.top) / 272); };
    const fixture_draw::Rgba middle = sheet.px[(size_t)sy(136) * sheet.w + sx(240)];
    int lined = 0, all = 0;
    for (int y = sy(221); y < sy(264); y++)
        for (int x = sx(429); x < sx(472); x++) {
            const fixture_draw::Rgba p = sheet.px[(size_t)y * sheet.w + x];
            all++;
            lined += p.r != middle.r || p.g != middle.g || p.b != middle.b || p.a != middle.a;
        }
    EXPECT_EQ(lined, 0) << "of the " << all << " texels of the dimming under the indicators, not its middle's";
}

// The ring stands while the stick is pushed and closes when it is let go: its hint says so beside
// confirm's word.
TEST(engb_fixture_places, the_ring_s_hint_names_how_it_closes) {
    const std::string hint = ascii(engb_scenes_data().game_ring_hint);
    EXPECT_NE(hint.find("Close"), std::string::npos) << "the ring's hint \"" << hint << "\"";
}

// The new-term notice (effect 6) stands at the term's middle, half a letter under its top, and
// draws at half size; the term's letters end some 8 units (32 pixels) below that point, so each
// of its picture's keys stands lower, by more than twice that, less half its picture's height.
TEST(engb_fixture_places, the_new_term_notice_stands_under_its_term) {
    const std::string all = fx::effect_entries("");
    const size_t from = all.find("effect bfx0006");
    ASSERT_NE(from, std::string::npos);
    const size_t to = all.find("effect ", from + 1);
    std::istringstream in(all.substr(from, to - from));
    int keys = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string kind, asset;
        int start = 0, layer = 0;
        double x = 0, y = 0, w = 0, h = 0;
        if (!(s >> kind) || kind != "nkey") continue;
        s >> start >> asset >> layer >> x >> y >> w >> h;
        keys++;
        // The picture is 64 texels high, centred on the key's point, drawn h times that.
        EXPECT_GE((y - 32 * h) / 2, 32) << line;
    }
    EXPECT_GT(keys, 0) << "effect 6 draws nothing";
}

// The tour's scene label and number (the label set at the scene's start and shown again by the
// labels' page) are hidden before the board shows behind the text ("stage 1") and stay hidden
// while it does.
TEST(engb_fixture_places, the_tour_s_scene_label_is_gone_while_the_board_shows) {
    std::ifstream file(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/engb_story.txt");
    ASSERT_TRUE(file.good());
    bool label = false, number = false, staged = false;
    int checked = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream s(line);
        std::string cmd;
        s >> cmd;
        std::vector<int> v;
        for (int n; s >> n;) v.push_back(n);
        if (cmd == "entry") label = number = staged = false;
        if (cmd == "label_colour" && v.size() >= 4) label = v[3] > 0;
        if (cmd == "number_colour" && v.size() >= 4) number = v[3] > 0;
        if (cmd == "stage" && v.size() == 1) staged = v[0] != 0;
        if (staged && (cmd == "stage" || cmd == "page")) {
            checked++;
            EXPECT_FALSE(label) << "the scene label shows at \"" << line << "\" with the board behind the text";
            EXPECT_FALSE(number) << "the scene number shows at \"" << line << "\" with the board behind the text";
        }
    }
    EXPECT_GT(checked, 0) << "no page with the board behind it";
}

}  // namespace

namespace {

// The message band: UI texture 2 drawn at one scale (4 texels a unit both ways) from (0, 1)-(31, 29)
// for its edge and (0, 29)-(31, 30) for its body, both stretched 480 units wide. A linear filter
// reads half a texel past a source's sides, so the texels just past them (the texture's own, up to
// its edge) hold the band's colour as the source's own last texels do: the band does not fade out
// at the screen's right edge, nor the body at its foot.
TEST(engb_fixture_places, the_message_band_holds_its_colour_to_its_sources_edges) {
    const fixture_draw::Canvas sheet = fx::ui2();
    struct Source {
        int l, t, r, b;
    } sources[] = {{0, 1, 31, 29}, {0, 29, 31, 30}};
    for (const Source& s : sources) {
        SCOPED_TRACE(std::to_string(s.t) + " to " + std::to_string(s.b));
        const int l = 4 * s.l, t = 4 * s.t, r = 4 * s.r, b = 4 * s.b;
        const auto at = [&](int x, int y) { return sheet.px[(size_t)std::min(y, sheet.h - 1) * sheet.w + std::min(x, sheet.w - 1)]; };
        int faded = 0, first_x = -1, first_y = -1;
        for (int y = t; y <= b; y++)
            for (int x = l; x <= r; x++) {
                const int inner_x = std::min(x, r - 1), inner_y = std::min(y, b - 1);
                if (std::abs(at(x, y).a - at(inner_x, inner_y).a) > 8 && !faded++) first_x = x, first_y = y;
            }
        EXPECT_EQ(faded, 0) << "texels just past the source, its clear ones, the first at (" << first_x << ", "
                            << first_y << ")";
        int clear = 0;
        for (int y = t; y < b; y++)
            for (int x = l; x < r; x++) clear += at(x, y).a == 0;
        EXPECT_LE(clear, r - l) << "clear texels inside the source (the edge's first row may be clear)";
    }
}

// Engine B's texts at 100 %, a text laid out whole and a collection item's row drawn a character
// at a time: in each word, every two neighbouring letters' ink stands the font's gap apart (the
// fixture's kGap texels, drawn a texel a unit), whatever the letters. The ink is read off each
// glyph's cell of the programs' font page.
// Engine B's two fonts from the fixture's files.
void install_fixture_fonts() {
    engb_font_release_all();
    for (int f = 0; f < 2; f++) {
        const auto files = fixture_content::engb::font_files(QUIL_FIXTURE_FONT, f);
        ASSERT_EQ(files.size(), 5u);
        EngbBlock blocks[5];
        for (int i = 0; i < 5; i++) {
            void* p = gmem_alloc_aligned(16, files[i].second.size());
            memcpy(p, files[i].second.data(), files[i].second.size());
            blocks[i] = {p, (uint32_t)files[i].second.size()};
        }
        engb_font_install(f, blocks);
    }
}

// Engine B's key rows stand on the story's pictures (the green hill under the backlog's row), the
// board's dark bars and dark panels, and the discs' tones are dark: each of the sixteen icon
// styles of UI texture 1 (16 x 16 units from (128, 150), style 15's after 8 clear units at (0, 176),
// 64 texels square, its disc of radius 30 texels about the middle of its cell's last 16 units) has
// a light edge, so that it reads on a ground of its own tone.
// Round each disc, the texels just inside its edge (a radius of 28.5 to 29.5 texels) are light
// (a luminance of 150 or more) and kept clear of the label's white (a channel under 200).
TEST(engb_fixture_places, every_key_icon_has_a_light_edge) {
    const fixture_draw::Canvas sheet = fx::ui1(QUIL_FIXTURE_FONT);
    for (int style = 0; style < 16; style++) {
        // The disc fills its cell's lower right 16 x 16 units.
        const EngbRect& cell = p1_data().icon_styles[style].source;
        const double cx = 4 * cell.right - 32, cy = 4 * cell.bottom - 32;
        int edge = 0, light = 0, white = 0;
        for (int y = (int)cy - 32; y < (int)cy + 32; y++)
            for (int x = (int)cx - 32; x < (int)cx + 32; x++) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d < 28.5 || d > 29.5) continue;
                const fixture_draw::Rgba p = sheet.px[(size_t)y * sheet.w + x];
                edge++;
                light += p.a == 255 && (p.r * 3 + p.g * 6 + p.b) / 10 >= 150;
                white += std::min({p.r, p.g, p.b}) >= 200;
            }
        ASSERT_GT(edge, 100) << "style " << style;
        EXPECT_GE(light, edge * 9 / 10) << "style " << style << ": of its disc's " << edge << " edge texels, light";
        EXPECT_EQ(white, 0) << "style " << style << ": edge texels as white as its label";
    }
}

// The key-wait markers are drawn 30 x 30 units from the pen where a page's text ends (after the
// last letter's right bearing, half the letters' gap): their ink starts at least 4 units (16 pixels
// on the 1920 x 1080 screen) past the pen, a letter's gap of a page's large text, so that the
// marker does not stand against the letter before it.
TEST(engb_fixture_places, the_key_wait_markers_stand_clear_of_the_letter_before_them) {
    const fixture_draw::Canvas sheet = fx::ui0(QUIL_FIXTURE_FONT);
    for (int k = 0; k < 2; k++) {
        const EngbRect& m = p1_data().end_marker_sources[k];
        const int x0 = fx::tx(m.left), x1 = fx::tx(m.right), y0 = fx::tx(m.top), y1 = fx::tx(m.bottom);
        int first = x1;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (sheet.px[(size_t)y * sheet.w + x].a > 0) first = std::min(first, x);
        ASSERT_LT(first, x1) << "marker " << k << " has ink";
        EXPECT_GE((first - x0) * 30.0 / (x1 - x0), 4.0) << "marker " << k << " (" << m.left << ", " << m.top << ")-(" << m.right << ", " << m.bottom << "): units from the pen to its ink";
    }
}

// The item pop-up draws UI texture 3 whole into a box of 225 x 40 units (900 x 159 pixels on the
// 1920 x 1080 screen): drawn so, the picture's frame line is as wide on the right and left as at
// the top and foot (within 2 pixels), so that the box reads as one frame round its name.
TEST(engb_fixture_places, the_item_pop_up_s_frame_is_even_on_all_four_sides) {
    const fixture_draw::Canvas c = fx::ui3();
    const fixture_draw::Rgba edge = c.px[(size_t)(c.h / 2) * c.w];
    const auto same = [&](int x, int y) {
        const fixture_draw::Rgba p = c.px[(size_t)y * c.w + x];
        return p.r == edge.r && p.g == edge.g && p.b == edge.b && p.a == edge.a;
    };
    int left = 0, right = 0, top = 0, foot = 0;
    while (left < c.w && same(left, c.h / 2)) left++;
    while (right < c.w && same(c.w - 1 - right, c.h / 2)) right++;
    while (top < c.h && same(c.w / 2, top)) top++;
    while (foot < c.h && same(c.w / 2, c.h - 1 - foot)) foot++;
    const double across = 900.0 / c.w, down = 40 * (1080.0 / 272.0) / c.h;
    const double lines[4] = {left * across, right * across, top * down, foot * down};
    for (const double a : lines)
        for (const double b : lines)
            EXPECT_LE(std::abs(a - b), 2.0) << "frame lines, in pixels: left " << lines[0] << ", right " << lines[1]
                                             << ", top " << lines[2] << ", foot " << lines[3];
    EXPECT_GT(lines[0], 2.0) << "a frame line";
}

// The options' quit notice, its lines in a field from x 90 to 400 (the middle of its box) that
// start 10 units in (x 100), in the fixture font: the longer line reaches across the field, its
// right end 5 to 40 units short of the field's right edge, so that the text does not stand in its
// left half; the keys' row under them (from x 100) ends as far in from the field's right edge (10
// units, within a unit).
TEST(engb_fixture_places, the_quit_notice_s_lines_reach_across_its_box) {
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    install_fixture_fonts();
    engb_text_frame_begin();
    engb_options.notice_shown = kEngbNoticeEase;   // grown, its words in
    engb_part_options_quit_draw();
    int32_t widest = 0, lines = 0, row_end = 0;
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
        const BTextCommand& t = engb_draw_state.texts[i];
        if (t.z != 29000 || !t.text[0]) continue;
        const int32_t end = t.x + engb_part_text_width(t.text, 0, 0);
        if (t.y < 160) {
            EXPECT_EQ(t.x, 100) << "\"" << ascii(t.text) << "\"";
            widest = std::max(widest, end);
            lines++;
        } else {
            row_end = std::max(row_end, end);
        }
    }
    EXPECT_EQ(lines, 2);
    EXPECT_GE(widest, 400 - 40) << "the lines stand in the box's left part, the longer ending at x " << widest;
    EXPECT_LE(widest, 400 - 5) << "the longer line reaches the box's right edge, ending at x " << widest;
    EXPECT_GT(row_end, 100) << "the keys' word";
    EXPECT_LE(row_end, 400 - 5) << "the keys' row ends at x " << row_end;
    EXPECT_GE(row_end, 400 - 11) << "the keys' row stands in the box's left part, ending at x " << row_end;
    engb_font_release_all();
}

TEST(engb_fixture_places, engine_b_s_texts_set_every_two_letters_of_a_word_one_gap_apart) {
    const fixture_font::Faces& faces = fixture_font::faces_of(QUIL_FIXTURE_FONT);
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    install_fixture_fonts();
    // The gaps between the ink that shows of the glyphs the frame queued, in units.
    const auto gaps = [&] {
        std::vector<int> out;
        int end = 0;
        for (int i = 0; i < engb_draw_state.glyph_count; i++) {
            const BGlyph& g = engb_draw_state.glyphs[i];
            const fixture_draw::FontGlyph* fg = fixture_font::glyph_of((uint64_t)(g.code & 0xFF));
            if (!fg) return std::vector<int>{-1000};
            const auto ink = fixture_font::shown_columns(
                fixture_draw::glyph_cell(faces.face, faces.narrow, *fg, fixture_font::kCellW, fixture_font::kCellH));
            if (i > 0) out.push_back(g.x + ink.first - end);
            end = g.x + ink.last + 1;
        }
        return out;
    };
    static const int32_t kColour[4] = {255, 255, 255, 255};
    for (const char* word : {"holds", "Found", "Aoi", "Rin", "attic", "still", "Lamp", "Wave", "jump", "Text"}) {
        std::string units;
        for (const char* c = word; *c; c++) units += std::string(1, *c) + " ";
        const size_t n = strlen(word);
        for (int f = 0; f < 2; f++) {
            engb_glyph_queue_clear();
            const BTextLayout l = {0, 100, 0, units.c_str(), 100, 100, (uint8_t)f, 0, 0, 0xFFFFFFFFu};
            engb_text_layout(&engb_draw_state, &l);
            ASSERT_EQ(engb_draw_state.glyph_count, (int32_t)n) << word;
            EXPECT_EQ(gaps(), std::vector<int>(n - 1, fixture_font::kGap))
                << word << " laid out in font " << f << ": the ink gaps between its letters, in units";
        }
        engb_text_frame_begin();
        engb_glyph_queue_clear();
        engb_part_collection_draw_row(12, 100, 28000, units.c_str(), 0, 0, kColour);
        engb_text_flush_layer(1);
        ASSERT_EQ(engb_draw_state.glyph_count, (int32_t)n) << word;
        EXPECT_EQ(gaps(), std::vector<int>(n - 1, fixture_font::kGap))
            << word << " in a collection item's row: the ink gaps between its letters, in units";
    }
    // Between two words the blank stands about a letter wide: the ink gap at a space is over twice
    // the letters' gap, and no wider than the mean letter's advance of its text and a gap, as a
    // face's own space (not the two letters' gap the half cell of the page gave it). So too in the
    // names of the text table, which the board's lists draw as they are stored (in full-width
    // characters).
    std::vector<std::pair<std::string, std::string>> texts;
    for (const char* text : {"Zoom out", "Step through the slots", "Put an entry into the slot", "A SECOND LINE"})
        texts.push_back({text, fixture_content::p0_text(text)});
    const std::string table = fx::text_table();
    const auto u32 = [&](size_t at) { return (uint32_t)(uint8_t)table[at] | (uint32_t)(uint8_t)table[at + 1] << 8 |
                                             (uint32_t)(uint8_t)table[at + 2] << 16 | (uint32_t)(uint8_t)table[at + 3] << 24; };
    for (size_t i = 0; i < std::size(fx::kTexts); i++) texts.push_back({fx::kTexts[i].a, table.c_str() + u32(4 + 28 * i + 4)});
    for (const auto& [text, units] : texts) {
        for (int f = 0; f < 2; f++) {
            SCOPED_TRACE(text + " in font " + std::to_string(f));
            engb_glyph_queue_clear();
            const BTextLayout l = {0, 100, 0, units.c_str(), 100, 100, (uint8_t)f, 0, 0, 0xFFFFFFFFu};
            engb_text_layout(&engb_draw_state, &l);
            int end = 0, widest_gap = 0, advances = 0, letters = 0;
            bool after_space = false;
            for (int i = 0; i < engb_draw_state.glyph_count; i++) {
                const BGlyph& g = engb_draw_state.glyphs[i];
                const fixture_draw::FontGlyph* fg =
                    fixture_font::glyph_of(fixture_font::code_of((uint8_t)g.code, (uint8_t)(g.code >> 8)));
                ASSERT_NE(fg, nullptr);
                const auto ink = fixture_font::ink_columns(
                    fixture_draw::glyph_cell(faces.face, faces.narrow, *fg, fixture_font::kCellW, fixture_font::kCellH));
                if (ink.last < 0) {
                    after_space = true;
                    continue;
                }
                if (after_space) {
                    EXPECT_GT(g.x + ink.first - end, 2 * fixture_font::kGap) << "the blank before glyph " << i;
                    widest_gap = std::max(widest_gap, g.x + ink.first - end);
                }
                advances += ink.last + 1 - ink.first + fixture_font::kGap, letters++;
                end = g.x + ink.last + 1;
                after_space = false;
            }
            ASSERT_GT(letters, 0);
            EXPECT_LE(widest_gap, advances / letters + fixture_font::kGap)
                << "the widest blank between two words against a letter's advance, in units";
        }
    }
    engb_glyph_queue_clear();
    engb_text_frame_begin();
    engb_draw_text_set(nullptr);
}

// The name entry's tab labels, on each tab: the two letters of every label stand the font's gap
// apart at the labels' size (90 per cent: 3 units of ink gap at 100 drawn as 2.7, within the 1.5
// units the pens' rounding at that size takes), as a word's letters do, whatever the letters
// ("AB", "ab", "Gr", "12"), so that no label spreads.
TEST(engb_fixture_places, the_name_entry_tab_labels_set_their_letters_one_gap_apart) {
    const fixture_font::Faces& faces = fixture_font::faces_of(QUIL_FIXTURE_FONT);
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    install_fixture_fonts();
    engb_draw_ops_set(&engb_draw_ops_none);
    for (int32_t tab = 0; tab < 4; tab++) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        engb_name_entry = {};
        engb_name_entry_init();
        engb_name_entry.tab = (int8_t)tab;
        engb_text_frame_begin();
        engb_glyph_queue_clear();
        engb_name_entry_draw();
        for (int32_t layer = 0; layer < 4; layer++) engb_text_flush_layer(layer);
        // The tabs' glyphs: their row, at 90 per cent, right of the name's box.
        std::vector<BGlyph> row;
        for (int32_t i = 0; i < engb_draw_state.glyph_count; i++) {
            const BGlyph& g = engb_draw_state.glyphs[i];
            if (g.y == 28 && g.size_w == 90 && g.x >= 200) row.push_back(g);
        }
        std::sort(row.begin(), row.end(), [](const BGlyph& a, const BGlyph& b) { return a.x < b.x; });
        std::vector<double> gaps;
        double end = -1000;
        for (const BGlyph& g : row) {
            const fixture_draw::FontGlyph* fg =
                fixture_font::glyph_of(fixture_font::code_of((uint8_t)g.code, (uint8_t)(g.code >> 8)));
            ASSERT_NE(fg, nullptr) << "glyph " << g.code;
            const auto ink = fixture_font::shown_columns(
                fixture_draw::glyph_cell(faces.face, faces.narrow, *fg, fixture_font::kCellW, fixture_font::kCellH));
            if (ink.last < 0) continue;
            const double from = g.x + ink.first * 0.9;
            // A gap of more than 12 units parts two labels.
            if (from - end <= 12) gaps.push_back(from - end);
            end = g.x + (ink.last + 1) * 0.9;
        }
        ASSERT_EQ(gaps.size(), 4u) << "a gap inside each of the four labels";
        for (const double gap : gaps)
            EXPECT_NEAR(gap, fixture_font::kGap * 0.9, 1.5) << "the ink gap between a label's two letters, in units";
    }
    engb_name_entry = {};
    engb_glyph_queue_clear();
    engb_text_frame_begin();
    engb_draw_ops_set(nullptr);
    engb_draw_text_set(nullptr);
    engb_font_release_all();
}

// The name entry's keys, on every page of every tab (the two grids, the wide page, the group
// list, a group's rows and a long group's scrolled rows), each with the key cursor on it: the
// middle of its letter's ink (the texels that show, a texel a unit, the application drawing a
// glyph 2 units right of its pen) stands on the middle between the cursor's two bracket caps
// (12 units wide each, their marks alike in them) within half a unit, the nearest whole units
// allow. A label with no ink (a blank key) is no key to centre.
struct NamePage {
    const char* what;
    int8_t tab;
    uint8_t kind, group_mode, group, first_row;
    int32_t rows, columns;
};

// Group 0 holds 16 characters (two rows, the second with one), group 45 a hundred (seven).
const NamePage kNamePages[] = {
    {"the first grid", 0, 0, 0, 0, 0, 9, 10},       {"the second grid", 1, 1, 0, 0, 0, 9, 10},
    {"the wide page", 3, 2, 0, 0, 0, 8, 10},        {"the group list", 2, 3, 0, 0, 0, kNameGroupListRows, 10},
    {"a group's two rows", 2, 3, 1, 0, 0, 2, 15},   {"a long group's rows", 2, 3, 1, 45, 0, 6, 15},
    {"a long group scrolled", 2, 3, 1, 45, 1, 6, 15},
};

// The fixture's fonts in, the drawing ops off: the name entry's pages drawn into lists alone.
void name_pages_begin() {
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    install_fixture_fonts();
    engb_draw_ops_set(&engb_draw_ops_none);
}
void name_pages_end() {
    engb_name_entry = {};
    engb_sprite_list_clear();
    engb_glyph_queue_clear();
    engb_text_frame_begin();
    engb_draw_ops_set(nullptr);
    engb_draw_text_set(nullptr);
    engb_font_release_all();
}
// The page of p drawn afresh, its lists cleared first.
void draw_name_page(const NamePage& p) {
    engb_sprite_list_clear();
    engb_text_frame_begin();
    engb_glyph_queue_clear();
    if (p.kind == 2) engb_name_entry_draw_wide();
    else if (p.kind == 3) engb_name_entry_draw_groups();
    else engb_name_entry_draw_grid();
}
// The name entry on the page of p, its key cursor on row r, column c.
void place_key_cursor(const NamePage& p, int32_t r, int32_t c) {
    BNameEntry& e = engb_name_entry;
    e.tab = p.tab, e.page_kind = p.kind, e.group_mode = p.group_mode, e.group = p.group;
    e.group_rows = (uint8_t)(p.group == 45 ? 7 : 2), e.first_row = p.first_row;
    e.key_x = c, e.key_y = r;
}
// The key cursor's two bracket caps among the sprites drawn, or nulls.
std::pair<const BSpriteCommand*, const BSpriteCommand*> key_caps() {
    const EngbRect l = p1_data().frame_d[0], r = p1_data().frame_d[2];
    const auto is = [](const BSpriteCommand& c, const EngbRect& k) {
        return c.src[0] == k.left && c.src[1] == k.top && c.src[2] == k.right && c.src[3] == k.bottom;
    };
    const BSpriteCommand *lc = nullptr, *rc = nullptr;
    for (int32_t i = 0; i < engb_sprite_list.count; i++) {
        const BSpriteCommand& s = engb_sprite_list.entries[i];
        if (is(s, l)) lc = &s;
        if (is(s, r)) rc = &s;
    }
    return {lc, rc};
}

TEST(engb_fixture_places, every_name_entry_key_stands_in_the_middle_of_its_brackets) {
    const fixture_font::Faces& faces = fixture_font::faces_of(QUIL_FIXTURE_FONT);
    name_pages_begin();
    std::vector<std::string> off;
    int judged = 0;
    for (const NamePage& p : kNamePages)
        for (int32_t r = 0; r < p.rows; r++)
            for (int32_t c = 0; c < p.columns; c++) {
                if (p.tab == 0 && r == 8 && c == 9) continue;   // under the default-name key
                engb_name_entry = {};
                engb_name_entry_init();
                place_key_cursor(p, r, c);
                draw_name_page(p);
                for (int32_t layer = 0; layer < 4; layer++) engb_text_flush_layer(layer);
                const auto [lc, rc] = key_caps();
                const std::string key = std::string(p.what) + ", row " + std::to_string(r) + ", column " + std::to_string(c);
                ASSERT_TRUE(lc && rc) << key << ": the key cursor's two caps";
                const double middle = (lc->x + rc->x + rc->w) / 2.0;
                // The key's glyph: on the caps' rows, between them.
                const BGlyph* at = nullptr;
                for (int32_t i = 0; i < engb_draw_state.glyph_count; i++) {
                    const BGlyph& g = engb_draw_state.glyphs[i];
                    if (g.x >= lc->x && g.x <= rc->x + rc->w && g.y >= lc->y && g.y <= lc->y + 6) at = &g;
                }
                if (!at) continue;
                const fixture_draw::FontGlyph* fg =
                    fixture_font::glyph_of(fixture_font::code_of((uint8_t)at->code, (uint8_t)(at->code >> 8)));
                ASSERT_NE(fg, nullptr) << key << ": glyph " << at->code;
                const auto ink = fixture_font::shown_columns(fixture_font::shared_cell(faces, *fg));
                if (ink.last < 0) continue;
                judged++;
                const double mid = at->x + kEngbTextDrawnRight + (ink.first + ink.last + 1) / 2.0;
                if (std::abs(mid - middle) > 0.5) {
                    char b[160];
                    snprintf(b, sizeof b, ": '%s' stands %.1f units %s of its brackets' middle", fg->drawn < 0x80 ?
                             std::string(1, (char)fg->drawn).c_str() : "?", std::abs(mid - middle), mid > middle ? "right" : "left");
                    off.push_back(key + b);
                }
            }
    EXPECT_GT(judged, 400) << "keys with ink on the pages";
    std::string all;
    for (const std::string& o : off) all += "\n  " + o;
    EXPECT_TRUE(off.empty()) << off.size() << " keys off their brackets' middle:" << all;
    name_pages_end();
}

// The name entry's key places, on every page of every tab: a place that shows a key (a label with
// ink between the key cursor's caps when the cursor stands on it) is one that the confirm key
// takes there (it types a character, copies the default name or opens a group), and a place the
// confirm key takes shows its key: no label over a place that does nothing, no empty place that
// does something. Confirm's hint is lit (its word in style 0, not the grey style 8) where confirm
// takes the key, grey where it takes none.
std::set<int32_t> g_pressed;

TEST(engb_fixture_places, every_name_entry_key_place_shows_a_key_where_confirm_takes_one) {
    const fixture_font::Faces& faces = fixture_font::faces_of(QUIL_FIXTURE_FONT);
    name_pages_begin();
    static const EngbNameInput kInput = {[](int32_t b) { return (int32_t)g_pressed.count(b); }, [](int32_t) {}};
    engb_name_entry_input_set(&kInput);
    std::vector<std::string> faults;
    int shown = 0;
    for (const NamePage& p : kNamePages)
        for (int32_t r = 0; r < p.rows; r++)
            for (int32_t c = 0; c < p.columns; c++) {
                if (p.tab == 0 && r == 8 && c == 9) continue;   // under the default-name key
                engb_name_entry = {};
                engb_name_entry_init();
                engb_name_entry_allow_default(1);
                engb_name_entry_set_default_name("A o i ");
                BNameEntry& e = engb_name_entry;
                place_key_cursor(p, r, c);
                draw_name_page(p);
                // The key cursor's caps (the page's; the chosen tab's brackets come after).
                const auto [lc, rc] = key_caps();
                engb_name_entry_draw();
                for (int32_t layer = 0; layer < 4; layer++) engb_text_flush_layer(layer);
                const std::string key = std::string(p.what) + ", row " + std::to_string(r) + ", column " + std::to_string(c);
                ASSERT_TRUE(lc && rc) << key << ": the key cursor's two caps";
                // Confirm's hint: the bottom row's word from x 420.
                int hint_style = -1;
                for (int32_t i = 0; i < engb_draw_state.glyph_count; i++) {
                    const BGlyph& g = engb_draw_state.glyphs[i];
                    if (g.y == 246 && g.x >= 420 && hint_style < 0) hint_style = g.style;
                }
                ASSERT_GE(hint_style, 0) << key << ": confirm's hint";
                bool inked = false;
                for (int32_t i = 0; i < engb_draw_state.glyph_count; i++) {
                    const BGlyph& g = engb_draw_state.glyphs[i];
                    if (g.x < lc->x || g.x > rc->x + rc->w || g.y < lc->y || g.y > lc->y + 6) continue;
                    const fixture_draw::FontGlyph* fg =
                        fixture_font::glyph_of(fixture_font::code_of((uint8_t)g.code, (uint8_t)(g.code >> 8)));
                    inked = inked || (fg && fixture_font::shown_columns(fixture_font::shared_cell(faces, *fg)).last >= 0);
                }
                // The confirm key there, on the key the drawing left highlighted.
                const uint8_t mode = e.group_mode;
                g_pressed = {5};
                if (p.kind == 2) engb_name_entry_wide_keys(1);
                else if (p.kind == 3) engb_name_entry_group_keys(1);
                else engb_name_entry_grid_keys(1);
                g_pressed.clear();
                const bool took = e.group_mode != mode || e.cells[0] != 0;
                shown += inked;
                if (inked != took)
                    faults.push_back(key + (inked ? ": shows a key, and confirm there does nothing"
                                                  : ": shows no key, and confirm there takes one"));
                if ((hint_style != 8) != took)
                    faults.push_back(key + (took ? ": confirm takes the key, its hint grey" : ": confirm takes nothing, its hint lit"));
            }
    EXPECT_GT(shown, 400) << "places that show a key";
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " key places:" << all;
    engb_name_entry_input_set(nullptr);
    name_pages_end();
}

// A message line of letters at three sizes ("A SECOND LINE, LARGER AGAIN." and the tour's "A TOUR
// OF SIZES"): the drawer draws a scene engine's glyph at three quarters of the size it is handed,
// 8 pixels lower and right, hung from its top with the font's baseline on the baseline row of the
// cell; on the 1920 x 1080 screen every letter's baseline stands where the line's others' does.
struct DrawnGlyph {
    int32_t y;
    float size;
};
std::vector<DrawnGlyph> g_drawn;

TEST(engb_fixture_places, letters_of_two_sizes_on_a_message_line_share_its_baseline) {
    install_fixture_fonts();
    const float ascent =
        (float)fixture_draw::cell_baseline(fixture_font::faces_of(QUIL_FIXTURE_FONT).face, fixture_font::kCellH);
    const float saved[2] = {engb_screen_scale_x, engb_screen_scale_y};
    engb_screen_scale_x = 4.0f, engb_screen_scale_y = 1080.0f / 272.0f;
    engb_draw_text_set([](int32_t, int32_t y, int32_t, uint32_t, const char*, int32_t, float size) {
        g_drawn.push_back({y, size});
    });
    static float s_ascent;
    s_ascent = ascent;
    engb_text_baseline_set([](const char*, int32_t, float size, float* baseline) {
        *baseline = 8.0f + 0.75f * size * s_ascent / (float)fixture_font::kCellH;
        return true;
    });
    for (int step : {2, 1, -2}) {
        SCOPED_TRACE("the word at size step " + std::to_string(step));
        bscr_msg_reset();
        engb_text_window.pen_y = 24;
        const auto put = [](const char* t) {
            for (const char* c = t; *c; c++) engb_part_msg_add_char((uint8_t)*c, 0, 0);
        };
        put("A OF ");
        engb_text_window.size_step = (int8_t)step;
        put("SIZES");
        engb_text_window.size_step = 0;
        put(" AGAIN");
        g_drawn.clear();
        engb_text_frame_begin();
        engb_glyph_queue_clear();
        static const uint32_t kWhite = 0xFFFFFFFFu;
        uint8_t shown = 0;
        engb_part_msg_draw_cells(&engb_text_window, nullptr, 15000, 0, &kWhite, 0, 0, &shown);
        engb_text_flush_layer(1);
        ASSERT_EQ(g_drawn.size(), 13u) << "the line's letters (its blanks draw nothing)";
        const float line = (float)g_drawn[0].y + 8.0f + 0.75f * g_drawn[0].size * ascent / (float)fixture_font::kCellH;
        for (size_t i = 0; i < g_drawn.size(); i++) {
            const float base = (float)g_drawn[i].y + 8.0f + 0.75f * g_drawn[i].size * ascent / fixture_font::kCellH;
            EXPECT_NEAR(base, line, 2.5f) << "letter " << i << " at " << g_drawn[i].size
                                          << " px: its baseline against the line's, in pixels";
        }
    }
    engb_glyph_queue_clear();
    engb_text_frame_begin();
    engb_draw_text_set(nullptr);
    engb_text_baseline_set(nullptr);
    engb_screen_scale_x = saved[0], engb_screen_scale_y = saved[1];
}

}  // namespace

// The notices and popups that place pieces at fixed offsets from their text, drawn with the game
// data in use (the embedded texts and the fixture's glyph metrics, from the build's game data):
// every piece lies inside its box, and the text leaves the pieces' places clear. The draws are
// recorded on the scale pair (1, 1), so that they read in layout units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "game/engine_c/p2_data.h"
#include "game/pad/gsys_input.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/entry_list.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/program0/screens/text_queue.h"
#include "game/program0/screens/text_table.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/tools/fixture_files.h"
#include "tools/fixture_data/fixture_names.h"

namespace fc = fixture_content;
using namespace fixture_files;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new FixtureEnv);

using engc_parts_test::g_sprites;
using engc_parts_test::Sprite;

struct Rect {
    int32_t x, y, w, h;
    bool inside(const Rect& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
    bool meets(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << "(" << r.x << ", " << r.y << ") " << r.w << " x " << r.h;
}

void* heap_copy(const std::string& b) {
    void* p = gmem_alloc(b.size());
    memcpy(p, b.data(), b.size());
    return p;
}

// The rectangles of the recorded sprites of one texture; the bounding one of several.
std::vector<Rect> drawn_from(const void* texture) {
    std::vector<Rect> out;
    for (const Sprite& s : g_sprites)
        if (s.texture == texture) out.push_back({(int32_t)s.x, (int32_t)s.y, (int32_t)s.w, (int32_t)s.h});
    return out;
}
Rect bounds(const std::vector<Rect>& v) {
    if (v.empty()) return {0, 0, 0, 0};
    int32_t l = v[0].x, t = v[0].y, r = v[0].x + v[0].w, b = v[0].y + v[0].h;
    for (const Rect& k : v)
        l = std::min(l, k.x), t = std::min(t, k.y), r = std::max(r, k.x + k.w), b = std::max(b, k.y + k.h);
    return {l, t, r - l, b - t};
}

// The two-byte units of a text from unit `from` up to unit `to` (exclusive).
std::string units(const char* text, size_t from, size_t to) { return std::string(text + 2 * from, 2 * (to - from)); }

// A line of two-byte units drawn from (x, y), its letters as wide as `width` measures a text, and
// the two pieces placed over it: no letter lies under a piece, and a word follows each piece (the
// first one's before the second piece).
void expect_the_line_leaves_the_pieces_clear(const char* line, int32_t x, int32_t y, int32_t height,
                                             const std::function<int32_t(const std::string&)>& width,
                                             const std::vector<Rect>& pieces) {
    ASSERT_EQ(pieces.size(), 2u);
    const size_t n = strlen(line) / 2;
    int words_after[2] = {0, 0};
    for (size_t i = 0; i < n; i++) {
        if (line[2 * i] == ' ' || line[2 * i] == 0) continue;
        const Rect letter{x + width(units(line, 0, i)), y, width(units(line, i, i + 1)), height};
        for (size_t k = 0; k < 2; k++) {
            EXPECT_FALSE(letter.meets(pieces[k]))
                << "letter " << i << " at " << letter << " under the piece " << pieces[k];
            if (letter.x >= pieces[k].x + pieces[k].w && (k == 1 || letter.x + letter.w <= pieces[1].x))
                words_after[k]++;
        }
    }
    EXPECT_GT(words_after[0], 0) << "a word after the first piece, before the second";
    EXPECT_GT(words_after[1], 0) << "a word after the second piece";
}

// Engine C's parts on the build's glyph metrics, drawing into the recorders, with pictures that
// tell the frame's fill and interface textures 0 and 1 apart.
class EngcNotices : public engc_parts_test::PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        Package pkg(2, 2);
        for (int k : {1, 3}) {
            const std::string t = pkg.load(fc::kEngcGlyphTables[k]);
            ASSERT_FALSE(t.empty()) << fc::kEngcGlyphTables[k];
            (k == 1 ? engc_set_glyph_bearings0 : engc_set_glyph_bearings1)(heap_copy(t), t.size());
        }
        engc_part_frame_textures_construct();
        for (int k = 0; k < 6; k++) engc_part_frame_texture_load("frame", k, engc_parts_test::heap_copy({1}), 1);
        for (int k = 0; k < 2; k++) {
            handle_release(&engc_ui.tex[k]);
            handle_init_from_ptr(&engc_ui.tex[k], engc_parts_test::picture(1024, 1024), 1, 0);
        }
        gutil_task_free_group(-1);
        engc_ui.popup_task = nullptr;
        memset(gsys_pad_records, 0, sizeof(PadRecord));
    }
    void TearDown() override {
        gutil_task_free_group(-1);
        engc_ui.popup_task = nullptr;
        for (int k = 0; k < 2; k++) engc_slot_drop(&engc_ui.tex[k]);
        engc_part_frame_textures_release();
        engc_glyph_tables_free();
        PartsTest::TearDown();
    }
    static Rect fill() { return bounds(drawn_from(engc_frame_textures[3].obj)); }
};

// The saved notice (message set 24): "Saved." over a row of its two keys, the confirm and back
// tiles side by side (both close it), and their one word "OK" after them; the box widens to hold
// the row. Both tiles lie inside the box's fill, the word's letters right of both and inside it.
TEST_F(EngcNotices, the_saved_notice_holds_its_two_tiles) {
    CList l;
    memset(&l, 0, sizeof l);
    l.message_set = -1;
    l.message_timer = 10;   // grown whole: its lines and keys stand
    engc_part_list_draw_message(&l, 24, 0);
    const Rect box = fill();
    const std::vector<Rect> tiles = drawn_from(engc_ui.tex[0].obj);
    ASSERT_EQ(tiles.size(), 2u);
    for (const Rect& t : tiles) EXPECT_TRUE(t.inside(box)) << "the tile " << t << " in the box " << box;
    EXPECT_LE(tiles[0].x + tiles[0].w, tiles[1].x) << tiles[0] << " then " << tiles[1];
    EXPECT_EQ(tiles[0].y, tiles[1].y) << "the two tiles on one line";
    // The letters on the tiles' line (below "Saved."): all after both tiles, inside the box.
    int on_row = 0;
    for (const engc_parts_test::Glyph& g : engc_parts_test::g_glyphs) {
        if (g.y < tiles[1].y - 8) continue;
        on_row++;
        EXPECT_GE(g.x, tiles[1].x + tiles[1].w) << "the letter \"" << g.text << "\" at x " << g.x << " after both tiles";
        EXPECT_LT(g.x, box.x + box.w) << "the letter \"" << g.text << "\" at x " << g.x << " in " << box;
    }
    EXPECT_GT(on_row, 0) << "a word on the tiles' line";
    std::cout << "the saved notice: box " << box << ", tiles " << tiles[0] << " and " << tiles[1] << "\n";
}

// The yes / no popup brackets the chosen label with the two bracket ends (glyph cells of texture 0,
// 16 units wide, one line high): on either choice they lie inside the popup's box.
TEST_F(EngcNotices, the_popup_brackets_its_choice_inside_its_box) {
    ASSERT_TRUE(engc_part_popup_open(240, 136, 500, "S a v e   h e r e ? ", nullptr, 0));
    for (int choice = 0; choice < 2; choice++) {
        engc_part_popup_set_result(choice);
        for (int f = 0; f < 26; f++) {
            g_sprites.clear();
            gutil_task_run(0, 80);
        }
        const Rect box = fill();
        // The popup's row of keys stands in the band under its 70 units of texts and labels; the
        // ends are what texture 0 draws above that band.
        std::vector<Rect> ends;
        for (const Rect& r : drawn_from(engc_ui.tex[0].obj))
            if (r.y + r.h <= box.y + 70) ends.push_back(r);
        ASSERT_EQ(ends.size(), 2u) << "choice " << choice;
        for (const Rect& e : ends)
            EXPECT_TRUE(e.inside(box)) << "choice " << choice << ": the end " << e << " in " << box;
    }
    engc_part_popup_close();
}

// Registers program 0's three fonts of the build's game data.
void register_p0_fonts() {
    Package data(3, 0);
    const P0Data& d = p0_data();
    for (int font = 0; font < 3; font++) {
        std::string f[3];
        for (int k = 0; k < 3; k++) f[k] = data.load(d.font_files[font][k]);
        ASSERT_TRUE(scr_font_register(font, heap_copy(f[0]), (uint32_t)f[0].size(), heap_copy(f[1]),
                                      (uint32_t)f[1].size(), heap_copy(f[2]), (uint32_t)f[2].size()));
    }
}

// Program 0's saved notice (list message 24): two lines in a box as wide as the widest and 32 more,
// the confirm and back icons (frame styles 0 and 2 at size step 1) at the second line's start and
// 138 units into it, on the build's fonts.
TEST(p0_notices, the_saved_notice_holds_its_two_icons) {
    register_p0_fonts();
    if (HasFatalFailure()) return;
    mode_frame_list_clear();
    mode_sprite_queue_clear();
    scr_text_queue.count = 0;
    static ScrEntryList list;
    memset(&list, 0, sizeof list);
    list.message.number = -1;
    scr_list_message_draw(&list, 24);
    ASSERT_EQ(mode_queued_rects.count, 1);
    const QueuedRect& q = mode_queued_rects.rects[0];
    const Rect box{q.x, q.y, q.w, q.h};
    ASSERT_EQ(mode_sprite_queue.count, 2);
    std::vector<Rect> icons;
    for (int k = 0; k < 2; k++) {
        const SpriteDrawRequest& r = mode_sprite_queue.requests[k];
        icons.push_back({r.x, r.y, r.w, r.h});
        EXPECT_TRUE(icons.back().inside(box)) << "the icon " << icons.back() << " in the box " << box;
    }
    ASSERT_EQ(list.message.line_count, 2);
    ScrListLayout l;
    scr_list_message_layout(2, list.message.lines, &l);
    const char* line = list.message.lines[1];
    // The line is queued whole: a text command holds 64 bytes.
    bool queued = false;
    for (int k = 0; k < scr_text_queue.count; k++) {
        const TextDrawCommand& c = scr_text_queue.commands[k];
        if (c.x == l.line_x[1] && c.y == l.line_y[1])
            queued = std::string(c.text, strnlen(c.text, sizeof c.text)) == line;
    }
    EXPECT_TRUE(queued) << "the second line is queued whole: \"" << line << "\"";
    expect_the_line_leaves_the_pieces_clear(
        line, l.line_x[1], l.line_y[1], 18, [](const std::string& t) { return mode_text_width_font1(t.c_str(), 0); },
        icons);
    std::cout << "the saved notice: box " << box << ", icons " << icons[0] << " and " << icons[1] << ", line 1 "
              << mode_text_width_font1(line, 0) << " wide from x " << l.line_x[1] << "\n";
    mode_sprite_queue_clear();
    mode_frame_list_clear();
    scr_text_queue.count = 0;
    scr_font_table_release();
}

// The entry list's own messages (the questions it asks on a row: 49 erase, 16 and 15 store, 26
// load; the notice after a store, 24; the empty list's, 33) read as the game's texts: every line
// and prompt is there and none is a numbered placeholder of the list text table.
TEST(p0_notices, the_entry_list_s_messages_hold_no_placeholder) {
    static ScrEntryList list;
    for (int32_t number : {15, 16, 24, 26, 33, 49}) {
        memset(&list, 0, sizeof list);
        scr_list_message_build(&list, number);
        std::vector<const char*> texts(list.message.lines, list.message.lines + list.message.line_count);
        if (list.message.prompt || list.message.line_count == 0) texts.push_back(list.message.prompt);
        for (const char* t : texts) {
            ASSERT_NE(t, nullptr) << "message " << number;
            EXPECT_NE(t[0], 0) << "message " << number << " has an empty text";
            EXPECT_NE(std::string(t).rfind("M e s s a g e ", 0), 0u) << "message " << number << ": \"" << t << "\"";
        }
    }
}

// The name entry's page 0: the default name's label, drawn at (276, 218) in font 0 over the last
// row of cells (x 20 + 30 c, 20 more from column 5 on; y 58 + 20 r), lies on no cell that draws a
// letter.
TEST(p0_notices, the_name_entry_s_default_label_covers_no_cell) {
    register_p0_fonts();
    if (HasFatalFailure()) return;
    const P0Data& d = p0_data();
    const Rect label{276, 218, mode_text_width(d.name_default_label, 0, 0), 20};
    ASSERT_GT(label.w, 0);
    for (int r = 0; r < 9; r++)
        for (int c = 0; c < 10; c++) {
            const char* cell = d.name_pages[0] + 3 * (r * 10 + c);
            if (cell[0] == ' ' || cell[0] == 0) continue;
            const char text[3] = {cell[0], cell[1], 0};
            const Rect at{20 + 30 * c + (c >= 5 ? 20 : 0), 58 + 20 * r, mode_text_width(text, 0, 0), 20};
            EXPECT_FALSE(at.meets(label)) << "the cell '" << text << "' of row " << r << ", column " << c << " at " << at
                                          << " lies under the label " << label;
        }
    scr_font_table_release();
}

}  // namespace

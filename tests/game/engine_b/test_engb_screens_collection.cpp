// Engine B's collection screen on the fixture collection file and a scripted pad 0: its states as a
// table of (pad script, frames) to (screen word, state, draws, sounds), entered from the menu
// scene's screen and left back to it with 30-frame fades; the grid's cursor, cells and percent;
// the item view's scrolling, row fades and page keys; and a table of broken collection files,
// each refused with its log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/collection.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/heaps.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/engb_screens_pad.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/engb_lists_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace fx = fixture_content::engb_lists;

constexpr int32_t kCaller = 1120;

using namespace engb_screens_pad;

class engb_screens_collection : public ScreenTest {
  protected:
    BCollection& C = engb_collection;
    void SetUp() override {
        ScreenTest::SetUp();
        *engb_game_bank = {};
        engb_system_bank_reset();
        engb_part_collection_release();
        C.column = C.row = 0;
        const std::string file = fx::collection_file();
        engb_part_collection_set_data(heap_copy(file), (uint32_t)file.size());
        ASSERT_NE(C.data, nullptr);
        engb_part_collection_set_return(kCaller);
        engb_screen = 500;
    }
    void TearDown() override {
        engb_part_collection_release();
        ScreenTest::TearDown();
    }
    void unlock(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) engb_part_collection_set_unlocked(id, 1);
    }
    // Item 3 (the map, nine rows) opened from the grid and past its view's opening.
    void open_map_view() {
        unlock({3});
        C.column = 2;
        run({{{}, 33}, {{5}, 1}, {{}, 65}});
    }
};

// The grid's draws with u unlocked cells and a one-digit percent: its background, one bar a cell,
// the digit, the per-cent sign and the cursor, and seven texts (two labels, three digits, the
// title and the name).
constexpr int32_t grid_draws(int32_t unlocked) { return 1 + unlocked + 1 + 1 + 1 + 7; }
// While the grid takes input its key row too: the four moves sharing a word and back, and confirm
// on an unlocked cell, with their words (seven draws, nine on an unlocked cell).
constexpr int32_t grid_keys(bool unlocked) { return unlocked ? 9 : 7; }
// The view of item 1: its three rows a character at a time (18, 19 and 19) and its one overlay.
constexpr int32_t kLampView = 18 + 19 + 19 + 1;
// Its key row while it fades out after a cancel: back alone (its text does not scroll), an icon
// and a word, grey.
constexpr int32_t kLampLeaving = 2;

TEST_F(engb_screens_collection, states_from_entry_to_the_return_by_pad_script) {
    struct Case {
        const char* what;
        std::vector<PadStep> script;
        int32_t screen;
        int32_t state, sub_state;
        int32_t draws;
        std::vector<std::string> sounds;
    };
    // Frame 1 starts the music and the grid; frame 2 starts the fade in, which runs 30 frames;
    // frame 33 takes input.
    const std::vector<PadStep> open = {{{}, 33}};
    auto then = [&](const std::vector<PadStep>& more) { return joined(open, more); };
    const Case cases[] = {
        {"the first frame starts the music and the grid", {{{}, 1}}, 501, 1, 0, 0, {"bgm_play 37"}},
        // Its keys fade in and out with it.
        {"the grid opens for 31 frames", {{{}, 32}}, 501, 1, 0, grid_draws(2) + grid_keys(true), {"bgm_play 37"}},
        {"then takes input", open, 501, 1, 1, grid_draws(2) + grid_keys(true), {"bgm_play 37"}},
        {"a move sounds", then({{{13}, 1}}), 501, 1, 1, grid_draws(2) + grid_keys(true), {"bgm_play 37", "se30"}},
        {"a locked cell refuses", then({{{13}, 1}, {{}, 1}, {{13}, 1}, {{}, 1}, {{5}, 1}}), 501, 1, 1,
         grid_draws(2) + grid_keys(false), {"bgm_play 37", "se30", "se30", "se05"}},
        {"cancel closes over 31 frames", then({{{6}, 1}, {{}, 31}}), 501, 1, 2, grid_draws(2) + grid_keys(true),
         {"bgm_play 37", "se04", "bgm_volume 0"}},
        {"and then leaves to the caller", then({{{6}, 1}, {{}, 32}}), kCaller, 1, 2, 0,
         {"bgm_play 37", "se04", "bgm_volume 0"}},
        {"an unlocked cell fades out over 31 frames", then({{{5}, 1}, {{}, 30}}), 501, 1, 1, grid_draws(2) + grid_keys(true),
         {"bgm_play 37"}},
        {"then loads its picture", then({{{5}, 1}, {{}, 31}}), 501, 4, 0, grid_draws(2), {"bgm_play 37"}},
        {"and opens the view", then({{{5}, 1}, {{}, 33}}), 501, 2, 0, 0, {"bgm_play 37"}},
        {"whose cancel", then({{{5}, 1}, {{}, 66}, {{6}, 1}}), 501, 2, 2, kLampView + kLampLeaving, {"bgm_play 37", "se04"}},
        {"goes back to the grid after its fade", then({{{5}, 1}, {{}, 66}, {{6}, 1}, {{}, 32}}), 501, 1, 0,
         kLampView, {"bgm_play 37", "se04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        unlock({1, 2});
        run(c.script);
        EXPECT_EQ(engb_screen, c.screen);
        EXPECT_EQ(C.state, c.state);
        EXPECT_EQ(C.sub_state, c.sub_state);
        if (engb_screen == 501) {
            EXPECT_EQ(draws(), c.draws);
        }
        EXPECT_EQ(g_sounds, c.sounds);
        TearDown();
    }
}

TEST_F(engb_screens_collection, the_grid_wraps_its_cursor_places_cells_and_counts_the_percent) {
    unlock({1, 3});
    engb_set_flag(3 + 2199, 1);   // item 3 seen
    run({{{}, 33}});
    EXPECT_EQ(C.percent, 1) << "2 of 200 is 1 percent";
    EXPECT_EQ(C.cells[0].unlocked, 1);
    EXPECT_EQ(C.cells[1].unlocked, 0);
    EXPECT_EQ(C.cells[2].seen, 1);
    EXPECT_EQ(C.cells[2].x, 45);
    EXPECT_EQ(C.cells[2].y, 43);
    int32_t x, y;
    engb_part_collection_cell_pos(9, 4, &x, &y);
    EXPECT_EQ(x, 115);
    EXPECT_EQ(y, 191);
    engb_part_collection_cell_pos(10, 0, &x, &y);
    EXPECT_EQ(x, 135) << "a 10-unit gap after each group of ten";

    frame({15});
    EXPECT_EQ(C.column, 39) << "left from column 0 wraps in the row";
    frame();
    frame({12});
    EXPECT_EQ(C.row, 4);
    frame();
    frame({14, 13});
    EXPECT_EQ(C.column, 0);
    EXPECT_EQ(C.row, 0) << "both moves act in one frame";

    for (int32_t id = 1; id <= 199; id++) engb_part_collection_set_unlocked(id, 1);
    EXPECT_EQ(engb_part_collection_percent(), 99);
    engb_part_collection_set_unlocked(0, 1);
    engb_part_collection_set_unlocked(201, 1);
    EXPECT_EQ(engb_test_flag(1999), 0) << "ids outside 1..200 set nothing";
    EXPECT_EQ(engb_test_flag(2200), 0);
    EXPECT_EQ(engb_part_collection_unlocked(200), 0);
}

// The information line under the grid as the player reads it: its texts on row 220, left to
// right, each without its filler spaces. The number stands once, after one label that says so, for
// a locked cell and an unlocked one alike.
TEST_F(engb_screens_collection, the_information_line_names_the_number_once) {
    unlock({1});
    run({{{}, 33}});
    for (int32_t column : {0, 1}) {
        SCOPED_TRACE(column);
        C.column = column;
        frame();
        std::vector<std::pair<int32_t, std::string>> words;
        for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
            const BTextCommand& t = engb_draw_state.texts[i];
            std::string w;
            for (const char* p = t.text; *p; p++)
                if (*p != ' ') w += *p;
            if (t.y == 220 && !w.empty()) words.push_back({t.x, w});
        }
        std::sort(words.begin(), words.end());
        std::string line;
        for (const auto& [x, w] : words) line += (line.empty() ? "" : "|") + w;
        const std::string n = column == 0 ? "No.|0|0|1" : "No.|0|0|2";
        EXPECT_EQ(line.substr(0, n.size()), n) << line;
    }
}

TEST_F(engb_screens_collection, opening_marks_the_item_seen_and_the_view_shows_its_rows_and_overlays) {
    unlock({3});
    C.column = 2;
    run({{{}, 33}, {{5}, 1}, {{}, 33}});
    ASSERT_EQ(C.state, 2);
    EXPECT_EQ(engb_part_collection_seen(2), 1);
    EXPECT_STREQ(C.rows[0], fx::units("Map line 1").c_str());
    EXPECT_STREQ(C.rows[8], fx::units("Map line 9").c_str());
    EXPECT_EQ(C.scroll_limit, 25 * 9 - 150);
    frame();
    int32_t overlays = 0;
    for (int i = 0; i < engb_sprite_list.count; i++)
        if (engb_sprite_list.entries[i].w == 480 && engb_sprite_list.entries[i].h == 96) overlays++;
    EXPECT_EQ(overlays, 2);
    EXPECT_EQ(engb_sprite_list.entries[1].z, 25000 + 1) << "the second overlay's depth offset";
}

TEST_F(engb_screens_collection, the_view_scrolls_with_a_speed_that_builds_up_and_settles) {
    open_map_view();
    ASSERT_EQ(C.state, 2);
    ASSERT_EQ(C.sub_state, 1);
    for (int f = 0; f < 8; f++) frame({14});
    EXPECT_EQ(C.speed, 8) << "eight frames of the key reach the top speed";
    EXPECT_EQ(C.scroll, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8);
    for (int f = 0; f < 5; f++) frame();
    EXPECT_EQ(C.speed, 8) << "kept while the history holds a reading";
    frame();
    EXPECT_EQ(C.speed, 7);
    C.scroll = 40;
    C.speed = 0;
    memset(C.history, 0, sizeof C.history);
    frame({3});
    EXPECT_EQ(C.scroll, 65) << "button 3 pages down a row";
    frame({2});
    EXPECT_EQ(C.scroll, 40) << "button 2 pages up a row";
    frame({3});
    frame();
    frame({3});
    EXPECT_EQ(C.scroll, 75) << "held at the limit";
}

// The view of item 3 (nine rows: 225 units of text in a 150-unit window, so the scroll runs 0..75)
// shows the up mark at y 100 while it is scrolled down and the down mark at y 257 while text lies
// below. The marks are the fixture's UI texture 0 cells (0, 48)-(24, 72) and (24, 48)-(48, 72):
// 24 units square at size 100, so centred on x 240 they start at 228.
TEST_F(engb_screens_collection, the_view_shows_its_scroll_marks_by_the_text_above_and_below) {
    open_map_view();
    ASSERT_EQ(C.state, 2);
    ASSERT_EQ(C.sub_state, 1);
    const struct {
        int32_t scroll;
        bool up, down;
    } cases[] = {{0, false, true}, {40, true, true}, {75, true, false}};
    for (const auto& k : cases) {
        C.scroll = (int16_t)k.scroll;
        C.speed = 0;
        memset(C.history, 0, sizeof C.history);
        engb_sprite_list_clear();
        engb_part_collection_view_draw();
        std::vector<const BSpriteCommand*> marks;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& e = engb_sprite_list.entries[i];
            if (e.z == 28100 && e.x < 400) marks.push_back(&e);
        }
        ASSERT_EQ(marks.size(), (size_t)(k.up + k.down)) << k.scroll;
        for (const BSpriteCommand* m : marks) {
            const bool up = m->y == 100;
            EXPECT_TRUE(up ? k.up : k.down && m->y == 257) << k.scroll << " y " << m->y;
            EXPECT_EQ(m->x, 228) << k.scroll;
            EXPECT_EQ(m->w, 24) << k.scroll;
            EXPECT_EQ(m->h, 24) << k.scroll;
            EXPECT_EQ(m->src[0], up ? 0 : 24) << k.scroll;
            EXPECT_EQ(m->src[1], 48) << k.scroll;
            EXPECT_EQ(m->src[2], up ? 24 : 48) << k.scroll;
            EXPECT_EQ(m->src[3], 72) << k.scroll;
            EXPECT_EQ(m->texture.obj, engb_ui_textures[0].obj) << k.scroll;
        }
    }
}

// Leaving Engine B gives the data block back and leaves the three textures empty.
TEST_F(engb_screens_collection, leaving_engine_b_gives_the_data_block_back) {
    auto in_use = [] { return gmem_heaps.large->in_use + gmem_heaps.small->in_use; };
    const uint64_t held = in_use(), size = fx::collection_file().size();
    b_fini();
    EXPECT_EQ(C.data, nullptr);
    EXPECT_EQ(C.entries, nullptr);
    EXPECT_EQ(C.picture.obj, nullptr);
    EXPECT_EQ(C.grid_texture.obj, nullptr);
    EXPECT_EQ(C.bar_texture.obj, nullptr);
    EXPECT_LE(in_use() + size, held) << "the file's block is freed";
}

TEST(engb_screens_collection_rows, a_row_fades_in_at_the_top_and_out_at_the_bottom) {
    const struct {
        int32_t y, alpha;
    } cases[] = {{103, 0}, {113, 102}, {127, 244}, {128, 255}, {203, 255}, {204, 244}, {218, 102}};
    for (const auto& c : cases) EXPECT_EQ(engb_part_collection_row_alpha(c.y), c.alpha) << c.y;
}

// ---------------------------------------------------------------------------------------------
// Broken files

std::string le32(int32_t v) {
    std::string s;
    fx::put(s, (uint32_t)v, 4);
    return s;
}

TEST_F(engb_screens_collection, broken_files_are_refused_with_a_log_line_and_leave_every_cell_locked) {
    const std::string good = fx::collection_file();
    const int32_t first = 4 + 8 * 12;   // item 1's record
    auto with = [&](size_t at, const std::string& bytes) {
        std::string f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    std::string long_row = good.substr(0, first);
    long_row += std::string("\x01\x00\x00\x00\x00\x00\x01\x00", 8) + std::string(64, '\0') + std::string(64, 'x') + '\0';
    long_row.replace(0, 4, le32(1));
    std::string many_rows = long_row.substr(0, first + 6) + std::string("\x81\x00", 2) + long_row.substr(first + 8);
    const struct {
        const char* what;
        std::string file;
        const char* line;
    } cases[] = {
        {"too short", "\x01\x00", "the file is shorter than its entry count"},
        {"negative count", le32(-1), "the entry count is negative"},
        {"table past the end", le32(1000) + good.substr(4, 80), "the entry table leaves the file"},
        {"record past the end", with(8, le32((int32_t)good.size() - 10)), "an item record lies outside the file"},
        {"negative offset", with(8, le32(-4)), "an item record lies outside the file"},
        {"negative rows", with(first + 6, "\xff\xff"), "an item has a negative overlay or row count"},
        {"overlays past the end", with(first + 4, "\xff\x7f"), "an item's overlays leave the file"},
        {"unended name", with(first + 8, std::string(64, 'n')), "an item name does not end in its field"},
        {"unended row", good.substr(0, good.size() - 1), "a text row does not end inside the file"},
        {"row of 64 bytes", long_row, "a text row is longer than 63 bytes"},
        {"129 rows", many_rows, "an item has more than 128 text rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engb_part_collection_release();
        testing::internal::CaptureStderr();
        engb_part_collection_set_data(heap_copy(c.file), (uint32_t)c.file.size());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string("engb: the collection data is refused: ") + c.line), std::string::npos) << log;
        EXPECT_EQ(C.data, nullptr);
        unlock({1});
        EXPECT_EQ(engb_part_collection_unlocked(0), 0);
        EXPECT_EQ(engb_part_collection_item_text(1), nullptr);
    }
    EXPECT_EQ(engb_part_collection_problem(good.data(), (uint32_t)good.size()), nullptr);
}

// The grid's cursor frames its own cell: at each place of a table (the first cells, both sides of
// a group's gap, rows 0 to 4) the cursor (the depth-25000 sprite below the percent that is not a
// bar: bars come from source x 81 or 97) holds its cell's bar whole and lies over no neighbouring
// cell's place (10 x 23 units at the cell's corner, left, right, above and below; the fixture's
// items, the first twelve cells, unlocked so that their bars are drawn); of the part of its
// picture (UI texture 0 of the fixture, drawn at one scale: 4 texels a unit both ways) that lies over
// the bar nearly none holds ink, while it has ink above and below the bar.
TEST_F(engb_screens_collection, the_grid_cursor_frames_its_own_cell_and_lets_it_show) {
    namespace ui = fixture_content::engb;
    const fixture_draw::Canvas sheet = ui::ui0(QUIL_FIXTURE_FONT);
    struct Rect {
        int32_t l, t, r, b;
    };
    const auto rect = [](const BSpriteCommand& c) { return Rect{c.x, c.y, c.x + c.w, c.y + c.h}; };
    const auto inside = [](const Rect& a, const Rect& in) { return a.l <= in.l && a.t <= in.t && a.r >= in.r && a.b >= in.b; };
    const auto meet = [](const Rect& a, const Rect& o) { return a.l < o.r && o.l < a.r && a.t < o.b && o.t < a.b; };
    const auto place = [](int32_t column, int32_t row) {
        int32_t x = 0, y = 0;
        engb_part_collection_cell_pos(column, row, &x, &y);
        return Rect{x, y, x + 10, y + 23};
    };
    const std::pair<int16_t, int16_t> places[] = {{0, 0}, {1, 0}, {9, 0}, {10, 0}, {11, 0}, {5, 2}, {39, 4}};
    for (const auto& [column, row] : places) {
        SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
        SetUp();
        for (int32_t id = 1; id <= 12; id++) unlock({id});
        C.column = column, C.row = row;
        run({{{}, 33}});
        const BSpriteCommand* cursor = nullptr;
        int cursors = 0;
        std::vector<const BSpriteCommand*> bars;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            if (c.z != 25000 || c.y < 30) continue;
            if (c.src[0] == 81 || c.src[0] == 97) bars.push_back(&c);
            else cursor = &c, cursors++;
        }
        ASSERT_EQ(cursors, 1) << "one cursor at depth 25000";
        EXPECT_EQ(bars.size(), 12u);
        for (const auto& [dc, dr] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
            if (column + dc < 0 || column + dc >= kCollectionColumns || row + dr < 0 || row + dr >= kCollectionRows) continue;
            const Rect o = place(column + dc, row + dr);
            EXPECT_FALSE(meet(rect(*cursor), o))
                << "the cursor (" << cursor->x << ", " << cursor->y << ") " << cursor->w << " x " << cursor->h
                << " lies over the place of cell (" << column + dc << ", " << row + dr << ") at (" << o.l << ", " << o.t << ")";
        }
        const Rect own = place(column, row);
        EXPECT_TRUE(inside(rect(*cursor), own))
            << "the cursor (" << cursor->x << ", " << cursor->y << ") " << cursor->w << " x " << cursor->h
            << " does not hold its cell's place (" << own.l << ", " << own.t << ") 10 x 23";
        if (engb_part_collection_cell_index(column, row) >= 12) {
            TearDown();
            continue;
        }
        int32_t cx = 0, cy = 0;
        engb_part_collection_cell_pos(column, row, &cx, &cy);
        const BSpriteCommand* bar = nullptr;
        for (const BSpriteCommand* b : bars)
            if (b->x == cx && b->y >= cy && b->y < cy + 23) bar = b;
        ASSERT_NE(bar, nullptr) << "no bar of the cell at (" << cx << ", " << cy << ")";
        // The cursor's picture in texels: a screen point inside the cursor to its source texel.
        const auto sx = [&](double x) { return ui::tx(cursor->src[0] + (x - cursor->x) * (cursor->src[2] - cursor->src[0]) / cursor->w); };
        const auto sy = [&](double y) { return ui::tx(cursor->src[1] + (y - cursor->y) * (cursor->src[3] - cursor->src[1]) / cursor->h); };
        const auto ink = [&](double l, double t, double r, double b, int* all) {
            int n = 0;
            *all = 0;
            for (int y = sy(t); y < sy(b); y++)
                for (int x = sx(l); x < sx(r); x++) {
                    ++*all;
                    n += sheet.px[(size_t)y * sheet.w + x].a > 0;
                }
            return n;
        };
        const double l = std::max(cursor->x, bar->x), r = std::min(cursor->x + cursor->w, bar->x + bar->w);
        const double t = std::max(cursor->y, bar->y), b = std::min(cursor->y + cursor->h, bar->y + bar->h);
        ASSERT_GT(r - l, 0);
        ASSERT_GT(b - t, 0);
        int all = 0;
        const int over = ink(l, t, r, b, &all);
        ASSERT_GT(all, 0);
        EXPECT_LE(over, all / 20) << over << " of the " << all << " texels of the cursor's picture over the bar hold ink (source ("
                                  << cursor->src[0] << ", " << cursor->src[1] << ")-(" << cursor->src[2] << ", "
                                  << cursor->src[3] << "))";
        int above_all = 0, below_all = 0;
        EXPECT_GT(ink(cursor->x, cursor->y, cursor->x + cursor->w, cy, &above_all), 0) << "no line above the bar";
        EXPECT_GT(ink(cursor->x, cy + 23, cursor->x + cursor->w, cursor->y + cursor->h, &below_all), 0)
            << "no line below the bar";
        TearDown();
    }
}

// A cell's bar shows its item's picture, no flat slab: in its source (UI texture 1 of the fixture,
// 4 texels a unit both ways, 10 x 26 units from x 81 for an unseen item, 97 for a seen one) the
// colour a unit in from its edge differs from its middle's, and the two bars' middles differ.
TEST(engb_screens_collection_bars, each_bar_is_a_picture_and_the_seen_one_tells_itself_apart) {
    const fixture_draw::Canvas sheet = fixture_content::engb::ui1(QUIL_FIXTURE_FONT);
    const auto at = [&](int x, int y) {
        const fixture_draw::Rgba& p = sheet.px[(size_t)y * sheet.w + x];
        return std::array<int, 4>{p.r, p.g, p.b, p.a};
    };
    const struct {
        const char* what;
        int left;
    } bars[] = {{"the unseen item's bar", 81}, {"the seen item's bar", 97}};
    std::vector<std::array<int, 4>> middles;
    for (const auto& b : bars) {
        const int x = 4 * b.left, y = 4 * 148, w = 40, h = 104;
        const std::array<int, 4> middle = at(x + w / 2, y + h / 2);
        EXPECT_EQ(middle[3], 255) << b.what << ": its middle is not opaque";
        EXPECT_NE(at(x + 2, y + h / 2), middle) << b.what << ": its left edge is the colour of its middle";
        EXPECT_NE(at(x + w / 2, y + 2), middle) << b.what << ": its top edge is the colour of its middle";
        middles.push_back(middle);
    }
    EXPECT_NE(middles[0], middles[1]) << "the unseen and the seen bars show the same middle";
}

// The item view names its back key from the first frame it shows its item, grey while the view
// fades in and the key does not act yet, in the key row's own colour once it does.
TEST_F(engb_screens_collection, the_item_view_names_its_back_key_from_its_first_frame) {
    unlock({1});
    run({{{}, 33}, {{5}, 1}});
    const std::string back = "B a c k ";
    int shown = 0;
    for (int frame = 0; frame < 120 && !(C.state == 2 && C.sub_state == 1 && shown); frame++) {
        run({{{}, 1}});
        if (C.state != 2) continue;
        bool rows = false, named = false;
        for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
            const std::string t = engb_draw_state.texts[i].text;
            (t == back ? named : rows) = true;
        }
        if (!rows) continue;
        shown++;
        EXPECT_TRUE(named) << "frame " << frame << " of the view (sub-state " << (int)C.sub_state
                           << ") shows the item without its back key";
    }
    EXPECT_GT(shown, 0) << "the view never showed its item";
    EXPECT_EQ(C.sub_state, 1);
}

}  // namespace

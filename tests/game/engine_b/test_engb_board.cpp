// Engine B's board screen on the fixture board file and a scripted pad: the file's checks, the
// flag-gated pictures, slots, pages and lists an evaluation derives, the map view's cursor, edge
// push, zoom and focus, the camera tweens, browsing and filling slots, opening and closing with
// and without the fade, the screen record through the save image, and the part reset's order and
// the task pointers it must not leave behind.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/save.h"
#include "game/engine_b/script/script.h"
#include "game/engine_b/text.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tools/fixture_data/engb_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace fx = fixture_content::engb;

std::set<int32_t> g_pressed, g_held;
int32_t g_sticks[4];
std::vector<int32_t> g_sounds;
const EngbBoardInput kInput = {
    [](int32_t b) { return g_pressed.count(b) ? 2 : g_held.count(b) ? 1 : 0; },
    [](int32_t b) { return g_held.count(b) > 0 || g_pressed.count(b) > 0; },
    [](int32_t axis) { return g_sticks[axis]; },
    [](int32_t id) { g_sounds.push_back(id); },
};

// A copy of a file in a block of the game heaps, as the part manager's loader hands it over.
void* heap_copy(const std::string& file) {
    void* b = gmem_alloc((uint32_t)file.size());
    memcpy(b, file.data(), file.size());
    return b;
}

const BObjectRecord& object(int32_t id) { return engb_object_store.objects[engb_part_object_index(id)]; }

class engb_board : public ::testing::Test {
  protected:
    BBoardScreen& S = engb_board_screen;
    BBoardMap& M = engb_board_map;
    BBoardDerived& L = engb_board_lists;
    void SetUp() override {
        engb_board_input_set(&kInput);
        engb_draw_ops_set(&engb_draw_ops_none);
        g_pressed.clear(), g_held.clear(), g_sounds.clear();
        memset(g_sticks, 0, sizeof g_sticks);
        *engb_game_bank = {};
        engb_screen_scale_x = engb_screen_scale_y = 4.0f;
        engb_board_release();
        engb_board_set_data(heap_copy(fx::board_file()), (uint32_t)fx::board_file().size());
        ASSERT_NE(M.data, nullptr);
    }
    void TearDown() override {
        engb_board_release();
        engb_board_input_set(nullptr);
        engb_draw_ops_set(nullptr);
    }
    void open() {
        engb_board_open_map(1);
        engb_board_evaluate();
    }
    // The board entered without a fade and running in the map view.
    void run_board() {
        engb_board_open_map(1);
        engb_board_set_return_screen(201);
        engb_screen = 700;
        engb_board_enter();
        engb_board_update();
        ASSERT_EQ(S.state, 1);
    }
    void frame(std::initializer_list<int32_t> pressed = {}, std::initializer_list<int32_t> held = {}) {
        g_pressed = pressed, g_held = held;
        engb_board_update();
        g_pressed.clear(), g_held.clear();
    }
    // The cursor's ball among the frame's sprites (the last one drawn), or null.
    static const BSpriteCommand* ball_drawn() {
        const EngbRect disc = p1_data().markers[2];
        const BSpriteCommand* ball = nullptr;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            if (c.src[0] == disc.left && c.src[1] == disc.top && c.src[2] == disc.right && c.src[3] == disc.bottom)
                ball = &c;
        }
        return ball;
    }
    std::vector<int32_t> slots() const { return {L.slots, L.slots + L.slot_count}; }
    std::vector<int32_t> objects() const { return {L.objects, L.objects + L.object_count}; }
    std::vector<int32_t> list(int32_t d) const { return {L.ids[d], L.ids[d] + L.counts[d]}; }
};

// ---------------------------------------------------------------------------------------------
// The data file

// Every entry a list of the fixture can show has a name in the fixture's text table: a row
// without one is drawn as a blank with the cursor beside nothing.
TEST_F(engb_board, every_list_entry_of_the_fixture_has_a_name) {
    ASSERT_TRUE(engb_part_text_table_set(heap_copy(fx::text_table()), (uint32_t)fx::text_table().size()));
    for (int32_t f : {1, 2, 10, 11}) engb_set_flag(f, 1);
    open();
    int32_t checked = 0;
    for (int32_t d : {0, 1})
        for (int32_t id : list(d)) {
            char text[128] = {};
            engb_part_copy_text_by_id(id, text, sizeof text);
            EXPECT_NE(text[0], 0) << "list " << d << ": entry " << id << " has no text";
            checked++;
        }
    engb_part_text_table_free();
    EXPECT_EQ(checked, 4) << "list 0 holds entries 10 and 11, list 1 entries 1 and 2";
}

TEST_F(engb_board, the_fixture_file_opens_with_flag_gated_pictures_slots_and_lists) {
    engb_board_open_map(1);
    EXPECT_EQ(engb_board_width(), 960);
    EXPECT_EQ(engb_board_height(), 544);
    EXPECT_EQ(object(300).colour[3], 0) << "opening a map hides its pictures until an evaluation";
    engb_board_evaluate();
    EXPECT_EQ(slots(), (std::vector<int32_t>{0, 2})) << "slot 1 needs flag 31; slot 2 is barred by flag 32";
    EXPECT_EQ(objects(), (std::vector<int32_t>{0})) << "picture 301 needs flag 30; 302 has no selection key";
    EXPECT_EQ(object(300).colour[3], 255);
    EXPECT_EQ(object(301).colour[3], 0);
    EXPECT_TRUE(list(0).empty()) << "10 and 11 wait for their flags";
    EXPECT_TRUE(list(1).empty());
    EXPECT_EQ(L.list0_width, 120);

    for (int32_t f : {30, 31, 32, 11, 2}) engb_set_flag(f, 1);
    engb_object_store.objects[engb_part_object_index(300)].colour[3] = 77;
    engb_board_evaluate();
    EXPECT_EQ(slots(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(objects(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(object(301).colour[3], 255);
    EXPECT_EQ(object(300).colour[3], 77) << "a picture that stays shown gets its shown block only once";
    EXPECT_EQ(list(0), (std::vector<int32_t>{11}));
    EXPECT_EQ(L.positions[0][0], 1) << "entry 11 is the list's second";
    EXPECT_EQ(list(1), (std::vector<int32_t>{2}));

    engb_board_open_map(1);
    EXPECT_EQ(object(301).colour[3], 0) << "reopening the map hides the pictures again";
}

// The overlay is drawn over the whole screen from its source units 1 to 127 on each axis's factor:
// texel rows 3 (1 x 1080 / 272) to 504 over the 1080 pixel rows. The key bars cover pixel rows
// 19 to 101 (5 x 1080 / 272 = 19.9, 21 units 83 rows) and 980 (247 x 1080 / 272 = 980.7) to 1062,
// so the board between them runs from texel row 3 + 102 x 501 / 1080 = 50.3 to 3 + 980 x 501 / 1080
// = 457.6. The dark side strips fill every texel row wholly between those edges and leave every
// row wholly under a bar clear: no light notch beside a bar and no bar darkened twice.
TEST_F(engb_board, the_overlay_s_side_strips_run_from_bar_to_bar) {
    const fixture_draw::Canvas o = fx::board_overlay();
    ASSERT_EQ(o.w, 512);
    ASSERT_EQ(o.h, 512);
    int light_in_field = 0, dark_under_bars = 0, first_light = -1, first_dark = -1;
    for (int y = 0; y < o.h; y++)
        for (int x : {0, 15, 496, 511}) {
            const bool dark = o.px[(size_t)y * o.w + x].a > 0;
            if (y >= 51 && y <= 457 && !dark && !light_in_field++) first_light = y;
            if ((y <= 49 || y >= 459) && dark && !dark_under_bars++) first_dark = y;
        }
    EXPECT_EQ(light_in_field, 0) << "side texels left clear between the bars, the first in row " << first_light;
    EXPECT_EQ(dark_under_bars, 0) << "side texels dark under a bar, the first in row " << first_dark;
}

// The mini-map marks every shown picture with a selection key at its board point, where the map
// scrolls it; a picture fixed on the screen stays put, so it carries no key.
TEST_F(engb_board, no_picture_fixed_on_the_screen_carries_a_selection_key) {
    engb_board_open_map(1);
    const int32_t n = engb_board_counts(M.header).objects;
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* o = engb_board_object(i);
        if (o[26] == 1) continue;
        EXPECT_EQ(o[27], 0) << "picture " << engb_board_i16(o) << " is fixed on the screen";
    }
}

TEST_F(engb_board, pages_follow_their_selectors_flags) {
    open();
    auto page_key = [](int32_t category) {
        const uint8_t* p = engb_board_selector_page(engb_board_find_selector(category));
        return p ? (int32_t)engb_board_u16(p) : -1;
    };
    EXPECT_EQ(page_key(1), 1);
    EXPECT_EQ(page_key(2), 2);
    EXPECT_EQ(page_key(3), 1) << "a missing key falls back on the first selector";
    engb_set_flag(40, 1);
    EXPECT_EQ(page_key(1), 2);
    engb_set_flag(41, 1);
    EXPECT_EQ(page_key(1), -1) << "with every flag set there is no page";
    const uint8_t* list = engb_board_find_list(9);
    EXPECT_EQ(list, engb_board_find_list(0)) << "a missing list id gives list 0";
}

TEST_F(engb_board, a_broken_board_file_is_refused_and_the_taken_one_kept) {
    const std::string good = fx::board_file();
    auto with = [](std::string s, size_t at, uint8_t v) { return s[at] = (char)v, s; };
    auto records = [](const fx::BoardRecords& r) { return fx::board_map_file(r, 960, 544, 20, 21); };
    const std::string unended_page = records({{}, {}, {fx::board_page(1, {"one"}).substr(0, 6)}, {}, {}});
    std::vector<std::string> many(65, fx::board_object(300, 0, 0, 8, 8, 0, 1, 1, {}));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"shorter than its count", good.substr(0, 3)},
        {"a map table past the end", with(good, 3, 0x10)},
        {"a header past the end", with(good, 11, 0x7F)},
        {"more pictures than the board holds", records({many, {}, {}, {}, {}})},
        {"a record offset past the end", with(good, 28 + 3, 0x40)},
        {"an object's flag count past the end", with(good, 76 + 28, 255)},
        {"a page line that runs off the end", unended_page},
        {"list entries past the end", records({{}, {}, {}, {fx::board_list(0, {{0, "x"}}).substr(0, 30)}, {}})},
        {"selector entries past the end", records({{}, {}, {}, {}, {fx::board_selector(1, {{0, 1}}).substr(0, 6)}})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_NE(engb_board_problem(k.file.data(), (uint32_t)k.file.size()), nullptr);
        uint8_t* before = M.data;
        engb_board_set_data(heap_copy(k.file), (uint32_t)k.file.size());
        EXPECT_EQ(M.data, before) << "the board keeps the file it had";
    }
    EXPECT_EQ(engb_board_problem(good.data(), (uint32_t)good.size()), nullptr);
    const std::string long_line(300, 'a');
    const std::string two_lines = records({{}, {}, {fx::board_page(1, {long_line})}, {}, {}});
    EXPECT_EQ(engb_board_problem(two_lines.data(), (uint32_t)two_lines.size()), nullptr)
        << "a line past 254 bytes goes on as the next line";
    open();
    EXPECT_EQ(slots(), (std::vector<int32_t>{0, 2}));
}

// ---------------------------------------------------------------------------------------------
// Map view and camera

TEST_F(engb_board, stick_values_have_a_dead_zone_of_25) {
    const int32_t cases[][2] = {{0, 0}, {25, 0}, {-25, 0}, {26, 0}, {45, 1}, {-45, -1}, {65, 2}, {127, 5}};
    for (const auto& c : cases) EXPECT_EQ(engb_board_stick_value(c[0]), c[1]) << c[0];
}

TEST_F(engb_board, the_cursor_pushes_the_view_at_the_edges_and_the_clamp_holds_it_on_the_board) {
    run_board();
    for (int i = 0; i < 80; i++) frame({}, {15, 12});   // left and up, 4 units a frame
    EXPECT_EQ(S.cursor_x, 24);
    EXPECT_EQ(S.cursor_y, 18);
    EXPECT_EQ(S.scroll_x, 0);
    EXPECT_EQ(S.scroll_y, 0);
    for (int i = 0; i < 400; i++) frame({}, {13, 14});
    EXPECT_EQ(S.cursor_x, 456);
    EXPECT_EQ(S.cursor_y, 254);
    EXPECT_EQ(S.scroll_x, 960 - 480);
    EXPECT_EQ(S.scroll_y, 544 - 272);
    g_sticks[0] = 45;   // one step, times the scale factor of 4
    S.cursor_x = 200;
    frame();
    EXPECT_EQ(S.cursor_x, 204);
    g_sticks[0] = 0;
}

TEST_F(engb_board, the_zoom_buttons_keep_it_within_1_to_36_and_zoom_out_wins) {
    run_board();
    for (int i = 0; i < 50; i++) frame({}, {2, 3});
    EXPECT_EQ(S.zoom, 36);
    for (int i = 0; i < 50; i++) frame({}, {3});
    EXPECT_EQ(S.zoom, 1);
}

TEST_F(engb_board, a_cursor_tween_of_n_frames_ends_on_its_target_after_n_plus_1_updates) {
    run_board();
    engb_board_cursor_move(100, 50, 4);
    const int16_t xs[5] = {240, 205, 170, 135, 100};   // (240 (4 - k) + 100 k) / 4
    for (int k = 0; k < 5; k++) {
        frame();
        EXPECT_EQ(S.cursor_x, xs[k]) << k;
    }
    EXPECT_EQ(S.cursor_y, 50);
    EXPECT_EQ(S.cursor_frames, 0);
    frame();
    EXPECT_EQ(S.cursor_x, 100);
}

TEST_F(engb_board, focus_brings_a_point_to_240_112_unless_the_board_edge_stops_it) {
    open();
    S.zoom = 0;
    engb_board_focus(500, 300, 500, 300);
    EXPECT_EQ(S.scroll_to_x, 260);
    EXPECT_EQ(S.scroll_to_y, 188);
    EXPECT_EQ(S.cursor_to_x, 240);
    EXPECT_EQ(S.cursor_to_y, 112) << "(300 - 188 - 136) + 136";
    S.zoom = 1;
    engb_board_focus(100, 80, 100, 80);
    EXPECT_EQ(S.scroll_to_x, 0);
    EXPECT_EQ(S.scroll_to_y, 0);
    EXPECT_EQ(S.cursor_to_x, 102) << "99 (100 - 240) / 100 + 240";
    EXPECT_EQ(S.cursor_to_y, 81);
    EXPECT_EQ(S.scroll_frames, 20);
}

TEST_F(engb_board, a_zoom_tween_moves_the_scroll_so_the_centre_point_follows) {
    open();
    S.zoom = 0;
    S.scroll_x = S.scroll_y = 0;
    engb_board_zoom_to(50, 4);
    engb_board_scroll_to(100, 40, 4);
    // Centre points: from zoom 0 at (0, 0) A = (240, 136); to zoom 50 at (100, 40):
    // ((240 - 120) + 50) 100 / 50 = 340, ((136 - 68) + 20) 100 / 50 = 176; D = (100, 40).
    // Easing in: scroll = D s^2 / 16 for the step s of each frame.
    const int16_t xs[4] = {0, 6, 25, 56}, ys[4] = {0, 2, 10, 22};
    for (int s = 0; s < 4; s++) {
        engb_board_camera_step(0);
        EXPECT_EQ(S.scroll_x, xs[s]) << s;
        EXPECT_EQ(S.scroll_y, ys[s]) << s;
    }
    engb_board_camera_step(0);
    EXPECT_EQ(S.zoom, 50);
    EXPECT_EQ(S.scroll_x, 100) << "the last frame lerps onto the target";
    EXPECT_EQ(S.scroll_frames, 0);
}

TEST_F(engb_board, picking_a_slot_under_the_cursor_opens_its_list_and_fills_it) {
    engb_set_flag(20, 1);
    engb_set_flag(10, 1);
    engb_set_flag(11, 1);
    run_board();
    S.scroll_x = S.scroll_y = 0;
    S.zoom = 0;
    frame();   // the drawing marks slot 0 at (300, 200) on screen
    ASSERT_TRUE(L.slot_on_screen[0]);
    S.cursor_x = 300, S.cursor_y = 200;
    frame({5});
    EXPECT_EQ(S.sub, 2);
    EXPECT_EQ(g_sounds.back(), 1);
    frame({}, {14});   // down: the index moves, then two frames ignore movement
    EXPECT_EQ(S.list_index, 1);
    EXPECT_EQ(g_sounds.back(), 10);
    frame({}, {14});
    frame({}, {14});
    EXPECT_EQ(S.list_index, 1) << "the list step swallows two frames";
    frame({}, {14});
    EXPECT_EQ(S.list_index, 1) << "two entries: the index stops at the end";
    frame({6});
    EXPECT_EQ(S.sub, 1);
    EXPECT_EQ(S.choices[0], 0) << "cancel keeps the slot as it was";
    frame({5});
    ASSERT_EQ(S.sub, 2);
    frame({}, {14});
    frame({}, {5});
    EXPECT_EQ(S.choices[0], 11) << "the second entry, the one down from the first";
    EXPECT_EQ(S.sub, 1);
}

TEST_F(engb_board, browsing_steps_wraps_and_needs_a_list_flag_to_open_a_list) {
    engb_set_flag(30, 1);   // two pictures to browse: 300 and 301
    run_board();
    frame({7});
    ASSERT_EQ(S.sub, 1) << "active slots: switch browses them";
    EXPECT_EQ(g_sounds.back(), 30);
    frame({}, {0});
    EXPECT_EQ(S.slot_cursor, 1);
    frame({}, {0});
    EXPECT_EQ(S.slot_cursor, 0) << "wraps past the last active slot";
    frame({}, {5});
    EXPECT_EQ(S.sub, 1);
    EXPECT_EQ(g_sounds.back(), 5) << "no flag of 20..21 is set";
    S.slot_cursor = 1;   // slot 2: list 1 has nothing unlocked
    engb_set_flag(21, 1);
    frame({}, {5});
    EXPECT_EQ(S.sub, 2);
    frame();
    EXPECT_EQ(S.sub, 1) << "an empty list returns at once";
    EXPECT_EQ(g_sounds.back(), 5);
    frame({7});
    EXPECT_EQ(S.sub, 3) << "then the pictures";
    EXPECT_EQ(M.reveal_lines, 0);
    frame();
    frame();
    EXPECT_EQ(M.reveal_lines, 2) << "the page types out one line a frame";
    frame({}, {0});
    EXPECT_EQ(S.object_cursor, 1);
    EXPECT_EQ(M.reveal_lines, 1) << "a new picture restarts its page";
    frame({7});
    EXPECT_EQ(S.sub, 5) << "then list 0";
    frame({7});
    EXPECT_EQ(S.sub, 0);
    frame({7});
    frame({}, {12});
    EXPECT_EQ(S.sub, 0) << "a direction leaves browsing";
}

// In the slot view the cursor's ball (24 units across) stands just left of the slot the view
// brings it to, level with it, clear of its box: a box is drawn with its fill 4 units past its
// left edge, so the ball's right edge stands 1 to 8 units left of that. Each slot of the view in
// turn (right steps to the next), with its label empty and with a word.
TEST_F(engb_board, the_slot_view_s_ball_stands_beside_its_slot_not_over_it) {
    ASSERT_TRUE(engb_part_text_table_set(heap_copy(fx::text_table()), (uint32_t)fx::text_table().size()));
    for (const bool word : {false, true}) {
        SCOPED_TRACE(word ? "a word in the labels" : "empty labels");
        run_board();
        ASSERT_GE(L.slot_count, 2);
        for (int32_t k = 0; k < L.slot_count; k++) S.choices[L.slots[k]] = word ? 10 : 0;
        frame({7});
        ASSERT_EQ(S.sub, 1);
        for (int32_t k = 0; k < L.slot_count; k++) {
            SCOPED_TRACE(testing::Message() << "slot " << k);
            if (k > 0) frame({}, {0});
            ASSERT_EQ(S.slot_cursor, k);
            for (int f = 0; f < 30; f++) frame();
            engb_sprite_list_clear();
            engb_part_box_list_clear();
            frame();
            const BSpriteCommand* ball = ball_drawn();
            ASSERT_NE(ball, nullptr) << "no ball drawn";
            // The slot's box: of the boxes at the slot's depth, the one nearest the ball.
            const int16_t depth = (int16_t)engb_board_i16(engb_board_slot(L.slots[k]) + 6);
            const BBoxListEntry* box = nullptr;
            auto away = [&](const BBoxListEntry& b) {
                return std::abs(b.x - (ball->x + ball->w)) + std::abs(b.y + b.h / 2.0 - (ball->y + ball->h / 2.0));
            };
            for (int32_t i = 0; i < engb_box_set.count; i++) {
                const BBoxListEntry& b = engb_box_set.list[i];
                if (b.z == depth && (!box || away(b) < away(*box))) box = &b;
            }
            ASSERT_NE(box, nullptr) << "no box drawn for the slot";
            const int32_t fill_left = box->x - 4;
            EXPECT_LE(ball->x + ball->w, fill_left - 1) << "the ball reaches the slot's box, whose fill starts at " << fill_left;
            EXPECT_GE(ball->x + ball->w, fill_left - 8) << "the ball stands far from its slot";
            EXPECT_NEAR(ball->y + ball->h / 2.0, box->y + box->h / 2.0, 2) << "the ball is not level with its slot";
        }
        engb_board_release();
        engb_board_set_data(heap_copy(fx::board_file()), (uint32_t)fx::board_file().size());
    }
    engb_part_text_table_free();
}

// In the map view the cursor's ball goes where the player moves it, over the slots too: there
// the slot's label (its box and its word) stands in front of the ball, so that the word stays
// whole. The cursor on the middle of each slot of the view, with its label empty and with a word.
TEST_F(engb_board, the_map_view_s_ball_passes_behind_a_slot_s_label) {
    ASSERT_TRUE(engb_part_text_table_set(heap_copy(fx::text_table()), (uint32_t)fx::text_table().size()));
    for (const bool word : {false, true}) {
        SCOPED_TRACE(word ? "a word in the labels" : "empty labels");
        run_board();
        ASSERT_GE(L.slot_count, 2);
        for (int32_t k = 0; k < L.slot_count; k++) S.choices[L.slots[k]] = word ? 1 : 0;
        S.scroll_x = S.scroll_y = 0, S.zoom = 0;
        for (int32_t k = 0; k < L.slot_count; k++) {
            SCOPED_TRACE(testing::Message() << "slot " << L.slots[k]);
            const uint8_t* slot = engb_board_slot(L.slots[k]);
            S.cursor_x = engb_board_i16(slot + 2), S.cursor_y = engb_board_i16(slot + 4);
            engb_text_frame_begin();
            engb_sprite_list_clear();
            engb_part_box_list_clear();
            frame();
            ASSERT_EQ(S.sub, 0);
            const BSpriteCommand* ball = ball_drawn();
            ASSERT_NE(ball, nullptr) << "no ball drawn";
            int boxes = 0;
            for (int32_t i = 0; i < engb_box_set.count; i++) {
                const BBoxListEntry& b = engb_box_set.list[i];
                const bool over = b.x < ball->x + ball->w && ball->x < b.x + b.w && b.y < ball->y + ball->h &&
                                  ball->y < b.y + b.h;
                if (!over || b.z >= 27990) continue;   // the bars and windows stand over everything
                boxes++;
                EXPECT_GT(b.z, ball->z) << "the ball over the label's box at " << b.x << ", " << b.y;
            }
            EXPECT_GE(boxes, 1) << "the slot's label under the cursor";
            for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
                const BTextCommand& t = engb_draw_state.texts[i];
                if (t.z < 27990 && t.y < 240) {
                    EXPECT_GT(t.z, ball->z) << "the ball over the word \"" << t.text << "\"";
                }
            }
        }
        engb_board_release();
        engb_board_set_data(heap_copy(fx::board_file()), (uint32_t)fx::board_file().size());
    }
    engb_part_text_table_free();
}

TEST_F(engb_board, list0_with_six_or_more_entries_wraps_and_pages_by_five) {
    std::vector<std::pair<uint16_t, std::string>> entries(7, {0, "x"});
    const fx::BoardRecords r = {{}, {}, {}, {fx::board_list(0, entries)}, {}};
    const std::string file = fx::board_map_file(r, 480, 272, 20, 21);
    ASSERT_EQ(engb_board_problem(file.data(), (uint32_t)file.size()), nullptr);
    engb_board_release();
    engb_board_set_data(heap_copy(file), (uint32_t)file.size());
    run_board();
    frame({7});
    ASSERT_EQ(S.sub, 5) << "no slots and no pictures: list 0";
    auto step = [&](int32_t b) {
        frame({}, {b});
        frame();
        frame();
    };
    step(12);
    EXPECT_EQ(S.list_index, 6) << "up from the first wraps to the last";
    EXPECT_EQ(S.list_row, 0);
    step(0);
    EXPECT_EQ(S.list_index, 4) << "6 + 5 - 7";
    step(1);
    EXPECT_EQ(S.list_index, 6);
    for (int i = 0; i < 6; i++) step(14);
    EXPECT_EQ(S.list_row, 4) << "the highlight stays within 0..4";
}

// The list windows (the entries of list 0 and a slot's list) on either side of the screen, the
// cursor left or right of the middle: the window's box stands clear of the mini-map (x 422 to 474,
// y 24 to 72), and the pointer marks an entry one can take.
TEST_F(engb_board, list_windows_stand_clear_of_the_mini_map_and_point_only_at_entries) {
    ASSERT_TRUE(engb_part_text_table_set(heap_copy(fx::text_table()), (uint32_t)fx::text_table().size()));
    const struct {
        const char* name;
        int16_t sub;
        std::vector<int32_t> flags;
        int16_t index;
        bool pointer;
    } cases[] = {{"the entries with two found, at the second", 5, {10, 11}, 1, true},
                 {"a slot's list", 2, {1, 2}, 0, true}};
    for (const auto& k : cases)
        for (const int16_t cx : {100, 400}) {
            SCOPED_TRACE(testing::Message() << k.name << ", cursor at x " << cx);
            *engb_game_bank = {};
            for (int32_t f : k.flags) engb_set_flag(f, 1);
            run_board();
            S.sub = k.sub, S.cursor_x = cx, S.list_index = S.list_row = k.index;
            if (k.sub == 2) {
                S.slot_cursor = -1;
                for (int32_t i = 0; i < L.slot_count; i++)
                    if (L.counts[engb_board_slot(L.slots[i])[12]] > 0) S.slot_cursor = (int16_t)i;
                ASSERT_GE(S.slot_cursor, 0) << "a slot whose list holds entries";
            }
            engb_sprite_list_clear();
            engb_part_box_list_clear();
            frame();
            ASSERT_EQ(S.sub, k.sub);
            int windows = 0, pointers = 0;
            for (int32_t i = 0; i < engb_box_set.count; i++) {
                const BBoxListEntry& b = engb_box_set.list[i];
                if (b.z != 27990) continue;
                windows++;
                EXPECT_TRUE(b.x + b.w <= 422 || b.x >= 474 || b.y >= 72 || b.y + b.h <= 24)
                    << "the window " << b.x << ".." << b.x + b.w << " x " << b.y << ".." << b.y + b.h
                    << " overlaps the mini-map";
            }
            const EngbRect& p = p1_data().pointer_source;
            for (int32_t i = 0; i < engb_sprite_list.count; i++) {
                const BSpriteCommand& c = engb_sprite_list.entries[i];
                pointers += c.src[0] == p.left && c.src[1] == p.top && c.src[2] == p.right && c.src[3] == p.bottom;
            }
            EXPECT_EQ(windows, 1);
            EXPECT_EQ(pointers, k.pointer ? 1 : 0) << "pointers drawn";
            engb_board_release();
            engb_board_set_data(heap_copy(fx::board_file()), (uint32_t)fx::board_file().size());
        }
    engb_part_text_table_free();
}

// What the player reads in the board's list windows, list 0 (switched to from the map view) and
// the slot list (slot 2, list 1), as the player finds its entries: a row for each entry found,
// named, in the list's order, and nothing else; no window while none is found. The names are the
// fixture's, worked out by hand from its board lists and text table.
TEST_F(engb_board, list_windows_show_the_entries_found_and_nothing_else) {
    ASSERT_TRUE(engb_part_text_table_set(heap_copy(fx::text_table()), (uint32_t)fx::text_table().size()));
    const struct {
        const char* name;
        int16_t sub;
        std::vector<int32_t> flags;
        std::vector<const char*> rows;
    } cases[] = {
        {"list 0, none found", 5, {}, {}},
        {"list 0, the tea found", 5, {10}, {"Tea"}},
        {"list 0, the map found", 5, {11}, {"Map"}},
        {"list 0, both found", 5, {10, 11}, {"Tea", "Map"}},
        {"the slot's list, the lantern found", 2, {1}, {"Lantern"}},
        {"the slot's list, both found", 2, {1, 2}, {"Lantern", "Harbour"}},
        {"the slot's list, the harbour found", 2, {2}, {"Harbour"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        *engb_game_bank = {};
        for (int32_t f : k.flags) engb_set_flag(f, 1);
        run_board();
        S.sub = k.sub, S.list_index = S.list_row = 0, S.list_step = 0;
        if (k.sub == 2) {
            S.slot_cursor = -1;
            for (int32_t i = 0; i < L.slot_count; i++)
                if (L.slots[i] == 2) S.slot_cursor = (int16_t)i;
            ASSERT_GE(S.slot_cursor, 0) << "slot 2 is active";
        }
        engb_text_frame_begin();
        engb_part_box_list_clear();
        frame();
        int windows = 0;
        for (int32_t i = 0; i < engb_box_set.count; i++) windows += engb_box_set.list[i].z == 27990;
        std::vector<std::string> rows;
        for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
            const BTextCommand& t = engb_draw_state.texts[i];
            if (t.z == 28000 && t.y >= 37 && t.y < 216 && (t.y - 37) % 30 == 0) rows.push_back(t.text);
        }
        std::vector<std::string> want;
        for (const char* r : k.rows) want.push_back(fixture_content::full_width(r));
        EXPECT_EQ(rows, want) << "the rows of the list window";
        EXPECT_EQ(windows, k.rows.empty() ? 0 : 1) << "list windows drawn";
        engb_board_release();
        engb_board_set_data(heap_copy(fx::board_file()), (uint32_t)fx::board_file().size());
    }
    engb_part_text_table_free();
}

// ---------------------------------------------------------------------------------------------
// Opening, closing and the script operations

TEST_F(engb_board, without_a_fade_the_board_runs_at_once_and_closes_in_the_close_frame) {
    run_board();
    frame({6});
    EXPECT_EQ(engb_screen, 201);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{4});
}

// The script's label and number display (the story's "SCENE 1" at the top right, where the board
// puts its hints) are not drawn while the board stands, and after it as they were before: shown for
// a board the story opened, still hidden for one a screen opened with them hidden. What the late
// hook's two draws hand on is read: the label's text queued and the number's digit sprite.
TEST_F(engb_board, the_scene_s_label_and_number_are_not_drawn_while_the_board_stands) {
    BLabelSlot& label = engb_label_table.slots[0];
    BNumberSlot& number = engb_number_table.slots[0];
    memset(&label, 0, sizeof label);
    memset(&number, 0, sizeof number);
    strcpy(label.text, "S C E N E ");
    label.x = 400, label.y = 4, label.z = 20000;
    memset(label.colour, 128, sizeof label.colour);
    number.value = 1;
    number.x = 456, number.y = 4, number.z = 20000;
    memset(number.colour, 255, sizeof number.colour);
    number.w_percent = number.h_percent = 100;
    // {label's texts, number's sprites with some alpha} the late hook hands on (the other slots,
    // all clear, are handed on too and show nothing).
    auto drawn = [] {
        engb_text_frame_begin();
        engb_sprite_list_clear();
        engb_part_labels_draw();
        const int32_t texts = engb_draw_state.text_count;
        engb_part_numbers_draw();
        int32_t sprites = 0;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) sprites += engb_sprite_list.entries[i].colour[3] > 0;
        return std::vector<int32_t>{texts, sprites};
    };
    for (const int32_t before : {0, 1}) {
        SCOPED_TRACE("hidden before: " + std::to_string(before));
        engb_part_set_flag_d(before);
        engb_part_numbers_set_hidden(before);
        const std::vector<int32_t> shown = {before ? 0 : 1, before ? 0 : 1};
        EXPECT_EQ(drawn(), shown) << "before the board";
        run_board();
        EXPECT_EQ(drawn(), (std::vector<int32_t>{0, 0})) << "while the board stands";
        frame();
        EXPECT_EQ(drawn(), (std::vector<int32_t>{0, 0})) << "in the board's next frame";
        frame({6});
        ASSERT_EQ(engb_screen, 201);
        EXPECT_EQ(drawn(), shown) << "after the board";
    }
    engb_part_set_flag_d(0);
    engb_part_numbers_set_hidden(0);
    memset(&label, 0, sizeof label);
    memset(&number, 0, sizeof number);
    engb_text_frame_begin();
    engb_sprite_list_clear();
}

TEST_F(engb_board, with_the_fade_opening_and_closing_take_31_updates_after_the_fade_starts) {
    engb_board_open_map(1);
    engb_board_set_return_screen(1120);
    engb_board_set_fade(1);
    engb_board_set_close_mode(1);
    engb_board_enter();
    frame();   // the fade starts
    int n = 0;
    while (S.state == 0 && n < 100) frame(), n++;
    EXPECT_EQ(n, 31);
    frame({6});
    EXPECT_EQ(S.state, 1) << "close mode 1 closes with button 4 only";
    frame({4});
    EXPECT_EQ(S.state, 2);
    EXPECT_EQ(g_sounds.back(), 1);
    EXPECT_EQ(S.timer, 0) << "the closing fade starts in the close frame";
    n = 0;
    while (engb_screen != 1120 && n < 100) frame(), n++;
    EXPECT_EQ(n, 31);
}

// The frame the board starts running in, with or without the fade, shows it whole: the cursor's
// ball and the key hints of the map view, as many sprites and texts as the next frame draws. A
// press in that frame is not taken (nothing moves, closes or sounds).
TEST_F(engb_board, the_first_running_frame_shows_the_cursor_and_the_hints) {
    const EngbRect disc = p1_data().markers[2];
    const auto drawn = [&](std::initializer_list<int32_t> pressed) {
        engb_sprite_list_clear();
        engb_part_box_list_clear();
        engb_text_frame_begin();
        frame(pressed);
        int balls = 0;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            balls += c.src[0] == disc.left && c.src[1] == disc.top && c.src[2] == disc.right && c.src[3] == disc.bottom;
        }
        return std::array<int32_t, 3>{balls, engb_sprite_list.count, engb_draw_state.text_count};
    };
    for (const int16_t fade : {0, 1}) {
        SCOPED_TRACE(fade ? "with the fade" : "without a fade");
        engb_board_open_map(1);
        engb_board_set_return_screen(201);
        engb_board_set_fade(fade);
        engb_board_set_close_mode(0);
        engb_screen = 700;
        engb_board_enter();
        std::array<int32_t, 3> first{};
        int n = 0;
        while (S.state == 0 && n++ < 100) first = drawn({6, 0, 7});
        ASSERT_EQ(S.state, 1);
        EXPECT_EQ(S.sub, 0) << "the press of the opening frame is taken";
        EXPECT_EQ(S.cursor_x, 240);
        EXPECT_TRUE(g_sounds.empty());
        const std::array<int32_t, 3> next = drawn({});
        EXPECT_EQ(first[0], 1) << "balls drawn in the first running frame";
        EXPECT_EQ(first[1], next[1]) << "sprites: the first running frame against the next";
        EXPECT_EQ(first[2], next[2]) << "texts: the first running frame against the next";
        engb_board_release();
        engb_board_set_data(heap_copy(fx::board_file()), (uint32_t)fx::board_file().size());
    }
}

TEST_F(engb_board, without_a_map_the_board_returns_to_its_return_screen) {
    engb_board_release();
    engb_board_set_return_screen(201);
    engb_screen = 700;
    engb_board_enter();
    engb_board_update();
    EXPECT_EQ(engb_screen, 201);
}

TEST_F(engb_board, scripts_address_slots_by_key_and_the_first_of_a_key_wins) {
    open();
    EXPECT_EQ(engb_board_set_choice_by_key(1, 11), 0);
    EXPECT_EQ(S.choices[0], 11);
    EXPECT_EQ(S.choices[2], 0) << "slot 2 shares key 1";
    EXPECT_EQ(engb_board_get_choice_by_key(1), 11);
    EXPECT_EQ(engb_board_set_choice_by_key(9, 5), -1);
    EXPECT_EQ(engb_board_get_choice_by_key(9), 0);
    engb_board_clear_choices();
    EXPECT_EQ(engb_board_get_choice(0), 0);
}

TEST_F(engb_board, the_screen_record_goes_through_the_save_image_byte_for_byte) {
    open();
    uint8_t pattern[320];
    for (int i = 0; i < 320; i++) pattern[i] = (uint8_t)(i * 7 + 3);
    pattern[0] = 1, pattern[1] = 3;   // running, picture browsing
    pattern[8] = 12, pattern[9] = pattern[10] = pattern[11] = 0;
    pattern[16] = 1, pattern[17] = 0;   // map 1
    memcpy(&S, pattern, 320);
    engb_part_save_build(0);   // the board record closes the slot area, after bank A
    const uint8_t* saved = engb_part_save_slots(0) + kEngbSlotAreaSize - 320;
    EXPECT_EQ(memcmp(saved, pattern, 320), 0);
    memset(&S, 0, sizeof S);
    engb_part_save_call_a(0);
    uint8_t back[320];
    memcpy(back, &S, 320);
    for (int at : {18, 19, 36, 37, 38, 39, 40, 41}) back[at] = pattern[at];   // the cursors the reopened map resets
    EXPECT_EQ(memcmp(back, pattern, 320), 0);
    EXPECT_EQ(S.slot_cursor, 0);
    EXPECT_EQ(S.object_cursor, 0);
    EXPECT_EQ(object(300).colour[3], 0) << "the reopened map hides the pictures";

    pattern[16] = 9;   // a map the file does not have
    const uint8_t* header = M.header;
    engb_board_load(pattern);
    EXPECT_EQ(S.map_id, 9);
    EXPECT_EQ(M.header, header) << "the map open before stays open";

    pattern[0] = 7;   // a state the update has no step for
    pattern[16] = 1;
    engb_board_load(pattern);
    EXPECT_EQ(S.state, 1);
    EXPECT_EQ(S.sub, 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(engb_board, drawing_marks_what_is_on_screen_for_the_hit_tests) {
    engb_set_flag(30, 1);
    open();
    S.zoom = 0;
    S.scroll_x = S.scroll_y = 0;
    engb_board_draw(0);
    EXPECT_TRUE(L.object_on_screen[0]);
    EXPECT_FALSE(L.object_on_screen[1]) << "picture 301 at x 600 is off the screen";
    EXPECT_FALSE(L.object_on_screen[2]) << "a fixed picture is never hit-testable";
    EXPECT_EQ(object(300).x, 100);
    EXPECT_TRUE(L.slot_on_screen[0]);
    EXPECT_EQ(engb_board_hit_object(110, 100), 0);
    EXPECT_EQ(engb_board_hit_object(410, 30), -1);
    S.scroll_x = 480;
    engb_board_draw(0);
    EXPECT_EQ(object(301).x, 600 - 480 + 64) << "mirrored: moved right by its width";
    // Slot 1 at (700, 400) needs flag 31; slot 0 at (300, 200) now lies at x -180.
    EXPECT_FALSE(L.slot_on_screen[0]);
    // An empty label counts as on screen while its centre lies within its width and 16 units of
    // the left edge: x 300 - 376 = -76 = -(60 + 16).
    S.scroll_x = 376;
    engb_board_draw(0);
    EXPECT_TRUE(L.slot_on_screen[0]);
    S.scroll_x = 377;
    engb_board_draw(0);
    EXPECT_FALSE(L.slot_on_screen[0]);
}

// The background's tiles lie side by side on the board (x = ox + T c, y = oy + T r, T x T), so
// on the 1920 x 1080 output (4 pixels a unit across, 1080 / 272 down) each row and column of them
// meets the next edge to edge: an overlap of equal-depth tiles shows the seam of whichever the
// sort leaves on top, thick on some columns and thin on others. The rows and columns together
// cover the whole screen.
struct SpriteDrawn {
    float x, y, z, w, h;
};
std::vector<SpriteDrawn> g_sprites;
const EngbDrawOps kSpriteOps = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float x, float y, float z, float w, float h, float, float, float,
       float) { g_sprites.push_back({x, y, z, w, h}); },
    engb_draw_ops_none.rect,
    engb_draw_ops_none.rotated,
    engb_draw_ops_none.line,
};

TEST_F(engb_board, the_background_s_tiles_meet_edge_to_edge_and_cover_the_screen) {
    open();
    engb_screen_scale_x = 4.0f;
    engb_screen_scale_y = 1080.0f / 272.0f;
    engb_draw_ops_set(&kSpriteOps);
    const struct {
        int16_t zoom, x, y;
    } cases[] = {{0, 0, 0}, {0, 500, 300}, {0, 137, 61}, {20, 480, 272}, {36, 13, 500}, {50, 960, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.zoom) + " " + std::to_string(k.x) + " " + std::to_string(k.y));
        S.zoom = k.zoom, S.scroll_x = k.x, S.scroll_y = k.y;
        engb_sprite_list_clear();
        g_sprites.clear();
        engb_board_draw_background();
        engb_sprite_list_draw(0);
        std::set<std::pair<float, float>> rows, cols;
        for (const SpriteDrawn& d : g_sprites)
            if (d.z == 9900) rows.insert({d.y, d.h}), cols.insert({d.x, d.w});
        ASSERT_GE(rows.size(), 2u);
        ASSERT_GE(cols.size(), 2u);
        for (const auto* lines : {&rows, &cols}) {
            const char* kind = lines == &rows ? "row" : "column";
            for (auto a = lines->begin(), b = std::next(a); b != lines->end(); ++a, ++b)
                EXPECT_EQ(a->first + a->second, b->first)
                    << "the " << kind << " at " << a->first << " (" << a->second << " pixels) and the next at "
                    << b->first;
            EXPECT_LE(lines->begin()->first, 0.0f) << kind << "s start inside the screen";
            EXPECT_GE(lines->rbegin()->first + lines->rbegin()->second, lines == &rows ? 1080.0f : 1920.0f)
                << kind << "s stop inside the screen";
        }
    }
    engb_draw_ops_set(&engb_draw_ops_none);
}

// ---------------------------------------------------------------------------------------------
// Part reset

std::vector<std::string> g_steps;

TEST_F(engb_board, the_part_reset_runs_its_steps_in_order_and_leaves_no_task_pointer) {
    engb_part_reset_trace_set([](const char* s) { g_steps.push_back(s); });
    ASSERT_TRUE(bscr_popup_open(240, 136, 28100, "a", "b"));
    bscr_item_popups[0].task = gutil_task_create(1, 1, 8, [](TaskSlot*) {});
    engb_loading_indicator_start();
    engb_shake_start(0, 2, 10, 1);
    ASSERT_NE(engb_loading_task, nullptr);
    engb_part_layout_flag = 1;
    engb_part_reset_100();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"tasks", "boxes", "objects", "scripts", "widgets", "layers",
                                                 "panels", "task record", "labels", "sound", "part c"}));
    EXPECT_EQ(engb_screen, kEngbScreenTitle);
    EXPECT_EQ(bscr_popup, nullptr);
    EXPECT_EQ(bscr_item_popups[0].task, nullptr);
    EXPECT_EQ(engb_loading_task, nullptr);
    EXPECT_EQ(engb_screen_fx.shake_task, nullptr);
    EXPECT_EQ(engb_part_is_set_a(), 0);
    for (const TaskSlot& t : gutil_task_slots) EXPECT_EQ(t.function, 0u);
    // A task made now takes a freed slot; the owners must not reach it through an old pointer.
    TaskSlot* fresh = gutil_task_create(1, 1, 8, [](TaskSlot*) {});
    bscr_popup_close();
    for (BItemPopupSlot& p : bscr_item_popups) gutil_task_free(p.task);
    engb_loading_indicator_stop();
    EXPECT_NE(fresh->function, 0u) << "closing the owners leaves the new task alone";
    gutil_task_free(fresh);
    g_steps.clear();
    engb_part_reset_all();
    engb_part_reset_all();
    EXPECT_EQ(g_steps.size(), 22u);
    engb_part_reset_trace_set(nullptr);
}

// The mini-map, drawn 52 x 48 at (422, 24) from its source in UI texture 0 (the fixture's, 4
// texels a unit across and 1080 / 272 down): opaque over its whole inside, so that no board
// picture under it shows through, and no ink in the rows the top bar (y 5 to 26) lies over.
TEST_F(engb_board, the_mini_map_hides_the_board_under_it_and_stands_below_the_top_bar) {
    const fixture_draw::Canvas sheet = fx::ui0(QUIL_FIXTURE_FONT);
    const EngbRect& f = p1_data().board_map_frame;
    const auto sx = [&](double x) { return fx::tx(f.left + (x - 422) * (f.right - f.left) / 52); };
    const auto sy = [&](double y) { return fx::ty(f.top + (y - 24) * (f.bottom - f.top) / 48); };
    int inked_under_bar = 0, clear_inside = 0, inside = 0;
    for (int y = sy(24); y < sy(26); y++)
        for (int x = sx(422); x < sx(474); x++) inked_under_bar += sheet.px[(size_t)y * sheet.w + x].a > 0;
    for (int y = sy(32); y < sy(68); y++)
        for (int x = sx(428); x < sx(468); x++) {
            inside++;
            clear_inside += sheet.px[(size_t)y * sheet.w + x].a < 255;
        }
    EXPECT_EQ(inked_under_bar, 0) << "texels with ink in the rows under the top bar";
    EXPECT_EQ(clear_inside, 0) << "of the " << inside << " texels inside the mini-map, not opaque";
}

// The mini-map's view rectangle stays inside the mini-map's inside, cut there where the view
// reaches past the board: the story's stage scrolls the view past the clamp that holds the board
// screen's own view (the tour scrolls it to x 500 on this 960-wide board). The inside is read off
// the fixture's panel picture as the 1920 x 1080 output draws it (both sprites at one scale:
// positions 4 pixels a unit across and 1080 / 272 down, sizes and sources 4 a unit both ways):
// every pixel the view rectangle covers lies over the panel's opaque ground, not over its frame
// line and not outside it.
TEST_F(engb_board, the_mini_map_s_view_rectangle_stays_inside_the_mini_map) {
    open();
    const fixture_draw::Canvas sheet = fx::ui0(QUIL_FIXTURE_FONT);
    const EngbRect& f = p1_data().board_map_frame;
    constexpr double kDown = 1080.0 / 272.0;
    const double px0 = 422 * 4, py0 = 24 * kDown;
    const struct {
        int16_t zoom, x, y;
    } cases[] = {{0, 0, 0}, {0, 480, 272}, {0, 500, -60}, {36, 500, 300}, {20, -60, -60}, {60, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.zoom) + " " + std::to_string(k.x) + " " + std::to_string(k.y));
        S.zoom = k.zoom, S.scroll_x = k.x, S.scroll_y = k.y;
        engb_sprite_list_clear();
        const uint8_t visible[kBoardSlots] = {};
        engb_board_draw_minimap(visible, 0);
        int views = 0;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            if (c.z != 15040) continue;
            views++;
            int off = 0, first_x = -1, first_y = -1;
            for (int y = (int)(c.y * kDown); y < (int)(c.y * kDown) + 4 * c.h; y++)
                for (int x = 4 * c.x; x < 4 * (c.x + c.w); x++) {
                    const int sx = (int)(4 * f.left + (x + 0.5 - px0) * (f.right - f.left) / 52);
                    const int sy = (int)(4 * f.top + (y + 0.5 - py0) * (f.bottom - f.top) / 48);
                    bool ground = sx >= 4 * f.left && sx < 4 * f.right && sy >= 4 * f.top && sy < 4 * f.bottom;
                    if (ground) {
                        const fixture_draw::Rgba p = sheet.px[(size_t)sy * sheet.w + sx];
                        ground = p.a == 255 && !(p.r == 255 && p.g == 255 && p.b == 255);
                    }
                    if (!ground && !off++) first_x = x, first_y = y;
                }
            EXPECT_EQ(off, 0) << "pixels of the view rectangle (" << c.x << ", " << c.y << ") " << c.w << " x " << c.h
                              << " off the mini-map's inside, the first at pixel (" << first_x << ", " << first_y << ")";
        }
        EXPECT_EQ(views, 1) << "the view meets the mini-map";
    }
}

}  // namespace

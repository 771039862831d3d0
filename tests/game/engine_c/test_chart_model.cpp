// The chart scene's model: look-ups in built chart files, broken files refused with their log
// line, flags and label choices, the view's bounds and movements, hit tests as a table, snapshots
// in the system and game banks, the view switch, the setters, and the handler's modes driven by
// pad scripts with their recorded drawing calls. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "tests/game/engine_c/chart_env.h"

namespace {

using namespace chart_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

int32_t rd32(const uint8_t* p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }
// The chart's records are packed and lie in the block wherever the file puts them, on odd
// addresses too: a field is read as a value, since EXPECT_EQ binds references to its arguments.
template <class T>
T value(T field) {
    return field;
}

// ---------------------------------------------------------------------------------------------
// Data and look-ups

using chart_model = ChartTest;

TEST_F(chart_model, look_ups_of_pages_and_records) {
    Page a, b, c;
    a.id = 5, a.w = 600;
    b.id = 7, b.w = 650;
    c.id = 5, c.w = 700;
    a.objects = {{.part = 301, .x = -5, .w = 33}};
    a.texts = {{10, {"ab", "c"}}, {20, {}}};
    a.menus = {{7, {{1, "one"}}}, {44, {{2, "two"}, {3, "three"}}}};
    a.captions = {{3, {{0, 10}}}, {9, {{4, 20}}}};
    load({a, b, c}, 5);
    const CChartPage* p = S.d.page;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(value(p->width), 600) << "the first of two entries with one id";
    EXPECT_EQ(value(cscene_chart_find_page(7)->width), 650);
    EXPECT_EQ(cscene_chart_find_page(8), nullptr);
    EXPECT_EQ(value(cscene_chart_page_at(2)->width), 700);
    EXPECT_EQ(cscene_chart_page_at(3), nullptr);
    EXPECT_EQ(value(cscene_chart_object_at(p, 0)->part_id), 301);
    EXPECT_EQ(value(cscene_chart_object_at(p, 0)->x), -5);
    EXPECT_EQ(value(cscene_chart_object_at(p, 0)->width), 33);
    EXPECT_EQ(cscene_chart_object_at(p, 1), nullptr);
    EXPECT_EQ(value(cscene_chart_text_at(p, -1)->key), 10);
    EXPECT_EQ(value(cscene_chart_text_at(p, 2)->key), 10);
    EXPECT_EQ(value(cscene_chart_text_at(p, 1)->key), 20);
    EXPECT_EQ(value(cscene_chart_text_at(p, 0)->lines), 2);
    EXPECT_EQ(((const uint8_t*)cscene_chart_text_at(p, 0))[4], (uint8_t)~'a');
    EXPECT_EQ(cscene_find_entry_by_key(p, 44)->items[0].header[0], 44);
    EXPECT_EQ(cscene_chart_menu_count(cscene_find_entry_by_key(p, 44)), 2);
    EXPECT_EQ(value(cscene_find_entry_by_key(p, 44)->items[1].flag), 3);
    EXPECT_EQ(cscene_find_entry_by_key(p, 300)->items[0].header[0], 7) << "300 does not fit a key byte";
    EXPECT_EQ(cscene_chart_menu_at(p, 5)->items[0].header[0], 7);
    EXPECT_EQ(value(cscene_chart_find_text(p, 20)->key), 20);
    EXPECT_EQ(value(cscene_chart_find_text(p, 99)->key), 10);
    EXPECT_EQ(value(cscene_chart_find_caption(p, 9)->key), 9);
    EXPECT_EQ(value(cscene_chart_caption_at(p, -3)->key), 3);
    // A page with no records of a kind has nothing to fall back to.
    EXPECT_EQ(cscene_chart_find_caption(cscene_chart_find_page(7), 1), nullptr);
    const uint8_t bytes[3] = {0x00, 0x34, 0x12};
    EXPECT_EQ(cscene_read_u16le(bytes + 1), 0x1234);
}

// A page of one record of each kind: object at 48 (32 bytes), label at 80, text at 94 ("x"),
// menu at 100 (one item), caption at 150 (one pair); 158 bytes.
Bytes small_file() {
    Page p;
    p.objects = {{.require = {1}}};
    p.labels = {{}};
    p.texts = {{1, {"x"}}};
    p.menus = {{0, {{0, "a"}}}};
    p.captions = {{1, {{0, 1}}}};
    return chart({p});
}

TEST_F(chart_model, broken_chart_files_are_refused_with_their_log_line) {
    ASSERT_EQ(small_file().size(), 158u);
    EXPECT_EQ(cscene_chart_data_problem(small_file().data(), 158), nullptr);
    struct Case {
        const char* why;
        std::function<void(Bytes&)> edit;
    };
    const Case cases[] = {
        {"shorter than its page count", [](Bytes& b) { b.resize(2); }},
        {"a negative page count", [](Bytes& b) { put(b, 0, 0xFFFFFFFF, 4); }},
        {"its page directory runs past", [](Bytes& b) { put(b, 0, 1000, 4); }},
        {"a page offset lies outside", [](Bytes& b) { put(b, 8, 150, 4); }},
        {"more than 128 objects", [](Bytes& b) { b[20] = 129; }},
        {"more than 64 labels", [](Bytes& b) { b[21] = 65; }},
        {"offset table runs past", [](Bytes& b) { b[22] = 200; }},
        {"a record offset lies outside", [](Bytes& b) { put(b, 28, 5000, 4); }},
        {"an object's flag list runs past", [](Bytes& b) { b[48 + 28] = 200; }},
        {"a label runs past", [](Bytes& b) { put(b, 32, 150, 4); }},
        {"a text line is not terminated", [](Bytes& b) { b.resize(99); }},
        {"more than 64 items", [](Bytes& b) { b[101] = 65; }},
        {"a menu's items run past", [](Bytes& b) { b[101] = 2; }},
        {"not terminated inside its 42 bytes", [](Bytes& b) { memset(&b[108], 0x41, 42); }},
        {"a caption's pairs run past", [](Bytes& b) { put(b, 152, 50, 2); }},
    };
    for (const Case& c : cases) {
        Bytes b = small_file();
        c.edit(b);
        const std::string log = logged([&] { cscene_chart_load_data(0, heap_copy(b), b.size()); });
        EXPECT_NE(log.find("is refused: "), std::string::npos) << c.why << ": " << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << c.why << ": " << log;
        EXPECT_EQ(S.d.data, nullptr) << c.why;
        // The scene goes back to its caller.
        cscene_chart_use_directory();
        cscene_chart_load_page(0);
        cscene_chart_set_return_scene(3);
        engc_handlers.pending_id = -1;
        cscene_chart_step(0);
        EXPECT_EQ(engc_handlers.pending_id, 3) << c.why;
    }
    // A negative number leaves the block to its caller.
    Bytes b = small_file();
    void* block = heap_copy(b);
    cscene_chart_load_data(-1, block, b.size());
    EXPECT_EQ(S.d.data, nullptr);
    gmem_free(block);
}

TEST_F(chart_model, loading_keeps_the_choices_and_the_reset_clears_them) {
    load({Page{}});
    S.v.label_choice[0] = 11, S.v.label_choice[63] = 12;
    S.v.major_step = 2, S.v.zoom = 40.0f, S.ticker = 5;
    const Bytes b = chart({Page{}});
    cscene_chart_load_data(4, heap_copy(b), b.size());
    EXPECT_EQ(S.v.label_choice[0], 11);
    EXPECT_EQ(S.v.label_choice[63], 12);
    EXPECT_EQ(S.v.entry_arg, 4);
    EXPECT_EQ(S.v.major_step, 0);
    EXPECT_EQ(S.v.zoom, 1.0f);
    EXPECT_EQ(S.d.page, nullptr);
    EXPECT_EQ(S.d.directory, nullptr) << "until the directory is taken";
    cscene_chart_reset();
    EXPECT_EQ(S.v.label_choice[0], 0);
    EXPECT_EQ(S.v.zoom, 1.0f);
    EXPECT_EQ(S.v.fade_enabled, 1);
    const uint8_t white[4] = {255, 255, 255, 0};
    EXPECT_EQ(memcmp(S.d.highlight_colour, white, 4), 0);
    EXPECT_EQ(S.ticker, 5);
    // Unloaded, the handler leaves at once.
    load({Page{}});
    S.v.label_choice[2] = 7;
    cscene_chart_set_return_scene(12);
    cscene_chart_unload();
    EXPECT_EQ(S.d.page, nullptr);
    EXPECT_EQ(S.v.label_choice[2], 7);
    engc_handlers.pending_id = -1;
    g_calls.clear();
    cscene_chart_step(1);
    EXPECT_EQ(engc_handlers.pending_id, 12);
    EXPECT_TRUE(g_calls.empty()) << "nothing is drawn";
}

// ---------------------------------------------------------------------------------------------
// Flags and choices

TEST_F(chart_model, flags_read_the_live_banks_or_the_own_bank) {
    engc_raise_flag(6000);
    EXPECT_EQ(cscene_test_flag(6000), 0);
    engc_raise_flag(100);
    EXPECT_EQ(cscene_test_flag(100), 1);
    S.v.view_mode = 1;
    EXPECT_EQ(cscene_test_flag(6000), 0);
    EXPECT_EQ(cscene_test_flag(100), 0) << "the own bank has it clear";
    cscene_chart_own_flag_set(100, 1);
    EXPECT_EQ(cscene_test_flag(100), 1);
    EXPECT_EQ(engc_system_record->chart_flags[12], 1 << 4);
    cscene_chart_own_flag_set(6000, 1);
    EXPECT_EQ(engc_system_record->chart_flags[750], 0) << "ids above 5999 are not written";
    uint8_t bank[4] = {0, 1, 0, 0};
    cscene_chart_bank_set(bank, 9, 5);
    EXPECT_EQ(bank[1], 3);
    cscene_chart_bank_set(bank, 9, 0);
    EXPECT_EQ(bank[1], 1);
    bank[0] = 1;
    EXPECT_EQ(cscene_chart_bank_test(bank, -3), 1) << "a negative id reads flag 0";
}

TEST_F(chart_model, label_choices_by_key_clear_and_prune) {
    Page p;
    p.labels = {{.key = 4}, {.key = 4}, {.key = 9}};
    load({p});
    cscene_chart_set_choice_by_key(4, 77);
    EXPECT_EQ(S.v.label_choice[0], 77);
    EXPECT_EQ(S.v.label_choice[1], 0);
    EXPECT_EQ(cscene_chart_get_choice_by_key(4), 77);
    EXPECT_EQ(cscene_chart_get_choice_by_key(5), 0);
    cscene_chart_set_choice_by_key(5, 1);
    EXPECT_EQ(cscene_chart_get_choice(2), 0);
    // Pruning asks the live banks, whatever the view.
    S.v.label_choice[0] = 120, S.v.label_choice[1] = 121, S.v.label_choice[3] = 55;
    engc_raise_flag(121);
    S.v.view_mode = 1;
    cscene_chart_own_flag_set(120, 1);
    cscene_chart_prune_choices();
    EXPECT_EQ(S.v.label_choice[0], 0);
    EXPECT_EQ(S.v.label_choice[1], 121);
    EXPECT_EQ(S.v.label_choice[3], 55) << "beyond the page's labels";
    cscene_chart_clear_choices();
    for (int32_t c : S.v.label_choice) EXPECT_EQ(c, 0);
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST_F(chart_model, view_bounds_clamps_and_movements) {
    Page big;
    big.w = 640, big.h = 480;
    Page narrow;
    narrow.id = 1, narrow.w = 400, narrow.h = 272;
    load({big, narrow});
    cscene_chart_zoom_to(50, 0);
    cscene_chart_load_page(0);
    EXPECT_EQ(S.v.scaled_w, 320.0f);
    EXPECT_EQ(S.v.view_min_x, -80.0f);
    EXPECT_EQ(S.v.view_max_x_edge, 720.0f);
    EXPECT_EQ(S.v.scaled_h, 240.0f);
    EXPECT_EQ(S.v.view_min_y, -16.0f);
    EXPECT_EQ(S.v.view_max_y_edge, 496.0f);

    S.v.zoom = 0.0f;
    S.v.view_x = 300.0f, S.v.view_y = 10.0f, S.v.cursor_x = 5.0f;
    cscene_chart_load_page(1);
    EXPECT_EQ(S.v.view_min_x, -240.0f);
    EXPECT_EQ(S.v.view_max_x_edge, 640.0f);
    EXPECT_EQ(S.v.view_x, 160.0f);
    EXPECT_EQ(S.v.view_y, 10.0f);
    EXPECT_EQ(S.v.cursor_x, 240.0f);
    EXPECT_EQ(S.v.cursor_y, 136.0f);
    const int32_t clamps[][2] = {{100, 100}, {-500, -240}, {1000, 160}, {160, 160}};
    for (auto [in, out] : clamps) EXPECT_EQ(cscene_chart_clamp_view_x(in), out) << in;
    EXPECT_EQ(cscene_chart_clamp_view_y(-200), -136);

    S.v.page_no = 9;
    cscene_chart_load_page(33);
    EXPECT_EQ(S.v.page_no, 33);
    EXPECT_EQ(S.d.page_id_loaded, 1) << "a missing page leaves the page as it was";

    struct Zoom {
        int32_t z, frames, result;
        float zoom, to;
        uint8_t total;
    };
    const Zoom zooms[] = {
        {0, 0, 0, 1.0f, 0.0f, 0}, {61, 10, 10, 1.0f, 60.0f, 10}, {5, 300, 300, 1.0f, 5.0f, 44}, {30, -2, 0, 30.0f, 0.0f, 0}};
    for (const Zoom& z : zooms) {
        S.v.zoom = 1.0f, S.v.zoom_to = 0.0f, S.v.zoom_total = 0;
        EXPECT_EQ(cscene_chart_zoom_to(z.z, z.frames), z.result) << z.z;
        EXPECT_EQ(S.v.zoom, z.zoom) << z.z;
        EXPECT_EQ(S.v.zoom_to, z.to) << z.z;
        EXPECT_EQ(S.v.zoom_total, z.total) << z.z;
    }
    // During a zoom change from 10 to 40 a point's target takes zoom 40 (page 640 x 480).
    cscene_chart_load_page(0);
    cscene_chart_zoom_to(10, 0);
    cscene_chart_zoom_to(40, 20);
    EXPECT_EQ(cscene_chart_scroll_to_point(520, 340, 15), 15);
    EXPECT_EQ(S.v.scroll_to_x, 440.0f);
    EXPECT_EQ(S.v.scroll_to_y, 300.0f);
    EXPECT_EQ(S.v.scroll_total, 15);
    EXPECT_EQ(cscene_chart_scroll_to(7, 8, 0), 0);
    EXPECT_EQ(S.v.view_x, 7.0f);
    EXPECT_EQ(S.v.scroll_total, 0);
    EXPECT_EQ(cscene_chart_glide_to(1, 2, 3), 3);
    EXPECT_EQ(S.v.glide_from_x, 240.0f);
    EXPECT_EQ(S.v.glide_to_y, 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Hit tests

TEST_F(chart_model, hit_tests_as_a_table) {
    Page p;
    p.w = 480, p.h = 272;   // the picture's centre is the view's
    p.labels = {{.x = 100, .y = 100}, {.x = 120, .y = 100}, {.x = 300, .y = 200, .require = {10}, .forbid = {11}},
                {.x = 400, .y = 50, .on_map = 0}};
    p.objects = {{.x = 200, .y = 150, .w = 40, .h = 30, .on_map = 1, .caption = 1},
                 {.x = 200, .y = 150, .w = 40, .h = 30, .on_map = 2, .caption = 1},
                 {.x = 0, .y = 200, .w = 50, .h = 50, .caption = 1},
                 {.x = 300, .y = 20, .w = 30, .h = 30, .caption = 0}};
    load({p});
    engc_raise_flag(10), engc_raise_flag(11);
    const uint8_t shown[4] = {1, 1, 0, 1};
    memcpy(S.d.object_shown, shown, 4);
    // Slot 0 records a choice for label 0: its box shrinks to the (empty) text, 0 x 24.
    engc_system_record->chart_snapshots[0][80] = 7;
    struct Row {
        float zoom, view_x;
        uint8_t view_mode;
        int32_t x, y, label, object;
    };
    const Row rows[] = {
        {0, 0, 0, 100, 100, 0, -1},  {0, 0, 0, 144, 100, 0, -1},  {0, 0, 0, 145, 100, 1, -1},
        {0, 0, 0, 160, 100, 1, -1},  {0, 0, 0, 100, 117, -1, -1}, {0, 0, 0, 100, 83, -1, -1},
        {0, 0, 0, 300, 200, -1, -1}, {0, 0, 0, 400, 50, 3, -1},   {0, 0, 0, 210, 160, -1, 0},
        {0, 0, 0, 200, 150, -1, -1}, {0, 0, 0, 25, 225, -1, -1},  {0, 0, 0, 310, 30, -1, -1},
        {50, 0, 0, 230, 150, -1, 0}, {50, 0, 0, 205, 170, -1, 1}, {50, 0, 0, 170, 118, 0, -1},
        {50, 0, 0, 200, 118, 1, -1}, {0, 50, 0, 50, 100, 0, -1},  {0, 0, 1, 120, 100, 1, -1},
        {0, 0, 1, 104, 100, 0, -1},
    };
    for (const Row& r : rows) {
        S.v.zoom = r.zoom, S.v.view_x = r.view_x, S.v.view_y = 0, S.v.view_mode = r.view_mode;
        EXPECT_EQ(cscene_chart_hit_label(r.x, r.y), r.label) << r.x << "," << r.y << " zoom " << r.zoom;
        EXPECT_EQ(cscene_chart_hit_object(r.x, r.y), r.object) << r.x << "," << r.y << " zoom " << r.zoom;
    }
    S.d.page = nullptr;
    EXPECT_EQ(cscene_chart_hit_label(100, 100), -1);
}

// ---------------------------------------------------------------------------------------------
// Snapshots and the view switch

TEST_F(chart_model, the_state_stored_in_the_game_bank_and_restored) {
    load({Page{}});
    S.v.cursor_x = 12.75f, S.v.view_x = -3.5f, S.v.list_index = -2, S.v.zoom = 30.9f;
    S.v.major_step = 1, S.v.minor_step = 3, S.v.return_scene = 3, S.v.exit_variant = -1;
    S.v.label_choice[5] = 9, S.v.view_min_x = -80.7f;
    cscene_chart_state_store();
    const uint8_t* r = engc_state_bank->chart_state;
    EXPECT_EQ(r[1], 3);
    EXPECT_EQ(rd32(r + 4), 3);
    EXPECT_EQ(rd32(r + 24), 12);
    EXPECT_EQ(rd32(r + 32), -2);
    EXPECT_EQ(rd32(r + 44), -3);
    EXPECT_EQ(rd32(r + 52), 30);
    EXPECT_EQ(rd32(r + 60), -80);
    EXPECT_EQ(rd32(r + 80 + 20), 9);
    S.v = {};
    S.v.view_mode = 1;
    cscene_chart_state_restore();
    EXPECT_EQ(S.v.cursor_x, 12.0f);
    EXPECT_EQ(S.v.view_x, -3.0f);
    EXPECT_EQ(S.v.list_index, -2);
    EXPECT_EQ(S.v.zoom, 30.0f);
    EXPECT_EQ(S.v.exit_variant, -1);
    EXPECT_EQ(S.v.minor_step, 3);
    EXPECT_EQ(S.v.label_choice[5], 9);
    EXPECT_EQ(S.v.view_mode, 1) << "the view mode is not kept";
}

TEST_F(chart_model, a_snapshot_slot_takes_the_state_two_flag_ranges_and_variable_10) {
    load({Page{}});
    for (int32_t f : {899, 900, 999, 1000, 2999, 3000, 3199, 3200}) engc_raise_flag(f);
    cscene_chart_own_flag_set(950, 1);
    engc_set_var(10, 0x1234);
    S.v.entry_arg = 6, S.v.label_choice[0] = 4;
    cscene_chart_snapshot_save(3);
    const uint8_t* r = engc_system_record->chart_snapshots[3];
    EXPECT_EQ(rd32(r + 12), 6);
    EXPECT_EQ(rd32(r + 80), 4);
    for (int32_t f : {900, 999, 3000, 3199}) EXPECT_EQ(cscene_chart_own_flag_get(f), 1) << f;
    for (int32_t f : {899, 1000, 2999, 3200, 950}) EXPECT_EQ(cscene_chart_own_flag_get(f), 0) << f;
    EXPECT_EQ(engc_system_record->snapshot_vars[3], 0x34);
    EXPECT_NE(logged([] { cscene_chart_snapshot_save(16); }).find("16 slots"), std::string::npos);
    EXPECT_EQ(cscene_chart_enter_snapshot_view(300), 300);
    EXPECT_EQ(S.v.snapshot_slot, 44);
    EXPECT_EQ(S.v.view_mode, 1);
    EXPECT_EQ(S.v.mode_lock, 1);
}

TEST_F(chart_model, the_view_switch_exchanges_and_a_second_one_exchanges_back) {
    load({Page{}});
    uint8_t* r = engc_system_record->chart_snapshots[2];
    {
        const int32_t words[][2] = {{12, 2}, {32, 65537}, {80, 0}};
        for (auto [at, v] : words) memcpy(r + at, &v, 4);
    }
    S.v.entry_arg = 2, S.v.list_index = 3, S.v.view_min_x = -80.7f, S.v.label_choice[0] = 5, S.v.page_no = 1;
    engc_raise_flag(800), engc_raise_flag(700);
    cscene_chart_own_flag_set(899, 1), cscene_chart_own_flag_set(2999, 1);
    cscene_chart_switch_view(2);
    EXPECT_EQ(S.v.list_index, 1);
    EXPECT_EQ(S.v.label_choice[0], 0);
    EXPECT_EQ(rd32(r + 60), -80);
    EXPECT_EQ(rd32(r + 80), 5);
    EXPECT_EQ(rd32(r + 32), 3);
    EXPECT_FALSE(engc_test_flag(800));
    EXPECT_EQ(cscene_chart_own_flag_get(800), 1);
    EXPECT_TRUE(engc_test_flag(899));
    EXPECT_TRUE(engc_test_flag(2999));
    EXPECT_TRUE(engc_test_flag(700)) << "slot 1's range is not touched";
    cscene_chart_switch_view(2);
    EXPECT_EQ(S.v.list_index, 3);
    EXPECT_EQ(S.v.view_min_x, -80.0f);
    EXPECT_EQ(S.v.label_choice[0], 5);
    EXPECT_EQ(S.v.page_no, 1);
    EXPECT_TRUE(engc_test_flag(800));
    EXPECT_FALSE(engc_test_flag(899));
    EXPECT_EQ(cscene_chart_own_flag_get(899), 1);
}

TEST_F(chart_model, the_setters_scripts_use) {
    EXPECT_EQ(cscene_chart_set_exit_variant(65537), 1);
    EXPECT_EQ(cscene_chart_get_exit_variant(), 1);
    cscene_chart_set_exit_variant(-2);
    EXPECT_EQ(cscene_chart_get_exit_variant(), -2);
    cscene_chart_set_fade(0);
    EXPECT_EQ(S.v.fade_enabled, 0);
    cscene_chart_set_return_scene(99);
    EXPECT_EQ(S.v.return_scene, 99);
}

// ---------------------------------------------------------------------------------------------
// The handler and its modes, from pad scripts

// Page 0 (960 x 544, flag range 50..52): labels at (300, 200) with menu 1 and (600, 300) with menu 2,
// an object at (700, 100), 40 x 40, with caption key 5; menu 1 offers items without flag, with flag
// 20 (raised) and 21 (not). Page 1: no labels, the object on the map and one fixed to the screen at
// (50, 50). The view is at zoom 0 (scale 100), so picture and view coordinates agree at origin 0.
class chart_model_modes : public ChartTest {
protected:
    void SetUp() override {
        ChartTest::SetUp();
        Page a;
        a.w = 960, a.h = 544, a.flag_first = 50, a.flag_last = 52;
        a.labels = {{.x = 300, .y = 200, .menu = 1}, {.x = 600, .y = 300, .menu = 2}};
        a.objects = {{.x = 700, .y = 100, .w = 40, .h = 40, .caption = 5}};
        a.menus = {{1, {{0, "none"}, {20, "a"}, {21, "b"}}}, {2, {{22, "c"}}}};
        a.captions = {{5, {{0, 1}}}};
        Page b = a;
        b.id = 1, b.labels.clear();
        b.objects.push_back({.part = 301, .x = 50, .y = 50, .w = 20, .h = 20, .on_map = 0, .caption = 5});
        b.menus.clear();
        load({a, b});
        engc_raise_flag(20), engc_raise_flag(22);
        S.v.zoom = 0.0f;
        S.v.fade_enabled = 0;
        S.v.return_scene = 3;
        run({}, 1, true);   // enters at once
        ASSERT_EQ(S.v.major_step, 1);
        g_calls.clear();
    }
    Pad press(std::vector<int> b) { return Pad{.pressed = std::move(b)}; }
    Pad hold(std::vector<int> b) { return Pad{.held = std::move(b)}; }
};

TEST_F(chart_model_modes, the_free_cursor_moves_pushes_the_view_and_zooms) {
    struct Case {
        const char* what;
        Pad pad;
        int frames;
        float x, y, view_x;
    };
    const Case cases[] = {
        {"right held", {.held = {13}}, 10, 290, 136, 0},
        {"left and right", {.held = {13, 15}}, 10, 240, 136, 0},
        {"stick 45", {.sx = 45}, 10, 250, 136, 0},
        {"stick 44", {.sx = 44}, 10, 240, 136, 0},
        {"stick -65 and stick 1 down 65", {.sx = -65, .s1y = 65}, 10, 220, 156, 0},
        {"stick 25", {.sy = 25, .s1x = -25}, 10, 240, 136, 0},
        {"left into the edge", {.held = {15}}, 50, 16, 136, -26},
    };
    for (const Case& c : cases) {
        S.v.cursor_x = 240, S.v.cursor_y = 136, S.v.view_x = S.v.view_y = 0;
        run(std::vector<Pad>(c.frames, c.pad), c.frames);
        EXPECT_EQ(S.v.cursor_x, c.x) << c.what;
        EXPECT_EQ(S.v.cursor_y, c.y) << c.what;
        EXPECT_EQ(S.v.view_x, c.view_x) << c.what;
        EXPECT_EQ(S.v.minor_step, 0) << c.what;
    }
    // At the view's limit the cursor stays at its margin.
    S.v.cursor_x = 20, S.v.view_x = -240;
    run({hold({15}), hold({15})}, 2);
    EXPECT_EQ(S.v.cursor_x, 16.0f);
    EXPECT_EQ(S.v.view_x, -240.0f);
    // Zoom out by one from 10 keeps the picture point under the view's centre.
    S.v.zoom = 10, S.v.view_x = S.v.view_y = 0, S.v.cursor_x = 240, S.v.cursor_y = 136;
    run({hold({2})}, 1);
    EXPECT_EQ(S.v.zoom, 11.0f);
    EXPECT_NEAR(S.v.view_x, (((240.0 - 480) * 100 / 90) * 89 / 100 + 480) - 240, 1e-3);
    EXPECT_NEAR(S.v.view_y, (((136.0 - 272) * 100 / 90) * 89 / 100 + 272) - 136, 1e-3);
    S.v.zoom = 60, S.v.view_x = 100;
    run({hold({2})}, 1);
    EXPECT_EQ(S.v.zoom, 60.0f);
    EXPECT_EQ(S.v.view_x, 100.0f);
    S.v.zoom = 1;
    run({hold({3})}, 1);
    EXPECT_EQ(S.v.zoom, 1.0f);
    // Each frame draws the title and then the screen.
    g_calls.clear();
    run({}, 1);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0], "window 2 395,250 10050");
    EXPECT_EQ(g_calls[1], "text 420,252 " + std::string(p2_data().chart.title_text));
    EXPECT_EQ(g_calls[2], "screen 0");
}

// The cursor's arrow is the last 10 x 6 units up-left of its point. Held any way from anywhere, it
// stays whole on the screen, clear of the top and bottom bars (0..22, 250..272, the top one holding
// the row of keys) and of the mini-map (400..448 x 30..57); at an edge the view scrolls instead.
TEST_F(chart_model_modes, the_free_cursor_stays_clear_of_the_bars_and_the_mini_map) {
    struct Box {
        float x0, y0, x1, y1;
        bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
    };
    const Box kCovers[] = {{0, 0, 480, 22}, {0, 250, 480, 272}, {400, 30, 448, 57}};
    struct Case {
        const char* what;
        std::vector<int> held;
        float x, y;
    };
    const Case cases[] = {
        {"up", {12}, 240, 136},           {"up under the mini-map", {12}, 424, 136},
        {"up at the right", {12}, 460, 136}, {"down", {14}, 240, 136},
        {"left", {15}, 240, 40},          {"right into the mini-map", {13}, 300, 40},
        {"right", {13}, 240, 136},        {"up and right", {12, 13}, 240, 136},
        {"up and left", {12, 15}, 240, 136}, {"down and right", {14, 13}, 240, 136},
    };
    for (const Case& c : cases) {
        S.v.cursor_x = c.x, S.v.cursor_y = c.y, S.v.view_x = S.v.view_y = 200;
        for (int f = 0; f < 120; f++) {
            run({hold(c.held)}, 1);
            const Box arrow{S.v.cursor_x - 10, S.v.cursor_y - 6, S.v.cursor_x, S.v.cursor_y};
            ASSERT_TRUE(arrow.x0 >= 0 && arrow.y0 >= 0 && arrow.x1 <= 480 && arrow.y1 <= 272)
                << c.what << " frame " << f << ": cursor at " << S.v.cursor_x << "," << S.v.cursor_y;
            for (const Box& b : kCovers)
                ASSERT_FALSE(arrow.overlaps(b)) << c.what << " frame " << f << ": cursor at " << S.v.cursor_x << ","
                                                << S.v.cursor_y << " under " << b.x0 << "," << b.y0 << "-" << b.x1
                                                << "," << b.y1;
        }
        EXPECT_TRUE(S.v.view_x != 200 || S.v.view_y != 200) << c.what << ": the view scrolled at the edge";
    }
}

TEST_F(chart_model_modes, keys_leave_toggle_the_view_and_light_the_hover) {
    run({press({17})}, 1);
    EXPECT_EQ(S.v.major_step, 3);
    EXPECT_TRUE(called("sound 4"));
    engc_handlers.pending_id = -1;
    run({}, 1);
    EXPECT_EQ(engc_handlers.pending_id, 3) << "no fade: the return scene the frame after the key";
    EXPECT_EQ(S.v.major_step, 0);
    EXPECT_EQ(S.v.fade_enabled, 1);
    // With the exit variant the cancel key does nothing and key 4 leaves.
    run({}, 33);
    ASSERT_EQ(S.v.major_step, 1);
    S.v.exit_variant = 1;
    g_calls.clear();
    run({press({17})}, 1);
    EXPECT_EQ(S.v.major_step, 1);
    EXPECT_EQ(g_calls[0], "window 3 395,250 10050") << "the exit title";
    run({press({4})}, 1);
    EXPECT_EQ(S.v.major_step, 3);
    engc_handlers.pending_id = -1;
    run({}, 31);
    EXPECT_EQ(engc_handlers.pending_id, -1);
    run({}, 1);
    EXPECT_EQ(engc_handlers.pending_id, 3) << "31 frames after the fade starts";
    EXPECT_EQ(S.v.exit_variant, 0);
    // Entering with the fade: 32 frames before input counts.
    run({}, 31);
    EXPECT_EQ(S.v.major_step, 0);
    run({}, 1);
    EXPECT_EQ(S.v.major_step, 1);
    // Key 11 flips the view once per press and the cursor stays.
    S.v.cursor_x = 240;
    run({Pad{.pressed = {11}, .held = {13}}}, 1);
    EXPECT_EQ(S.v.view_mode, 1);
    EXPECT_EQ(S.v.cursor_x, 240.0f);
    S.v.mode_lock = 1;
    run({press({11})}, 1);
    EXPECT_EQ(S.v.view_mode, 1);
    S.v.view_mode = 0, S.v.mode_lock = 0;
    // The hover climbs by 8 a frame over a label and falls off it.
    S.v.cursor_x = 300, S.v.cursor_y = 200;
    run({}, 3);
    EXPECT_EQ(S.d.highlight_colour[3], 24);
    S.v.cursor_x = 40, S.v.cursor_y = 40;
    run({}, 1);
    EXPECT_EQ(S.d.highlight_colour[3], 16);
}

TEST_F(chart_model_modes, a_label_is_chosen_from_its_list) {
    S.v.cursor_x = 300, S.v.cursor_y = 200;
    run({press({16})}, 1);
    EXPECT_EQ(S.v.minor_step, 2);
    EXPECT_EQ(S.v.label_sel, 0);
    EXPECT_TRUE(called("sound 1"));
    // Focused: the view scrolls to (60, 64) and the cursor glides beside the label's place in it
    // (240, 136): its tip 3 short of the frame's line (3 outside the empty slot, 80 wide), so that
    // it hides none of the label, its wedge (3 above its point) on the label's middle.
    EXPECT_EQ(S.v.scroll_to_x, 60.0f);
    EXPECT_EQ(S.v.scroll_to_y, 64.0f);
    EXPECT_EQ(S.v.scroll_total, 20);
    EXPECT_EQ(S.v.glide_to_x, 240.0f - 40 - 3 - 3);
    EXPECT_EQ(S.v.glide_to_y, 136.0f + 3);
    g_calls.clear();
    run({press({14})}, 1);
    EXPECT_EQ(S.v.list_index, 1);
    EXPECT_TRUE(called("sound 10"));
    EXPECT_TRUE(called("list 0 20 @1,1")) << "items 0 and 1; flag 21 is clear";
    EXPECT_TRUE(called("item 1:1"));
    g_calls.clear();
    run({press({16})}, 1);
    EXPECT_EQ(S.v.label_choice[0], 20);
    EXPECT_EQ(S.v.minor_step, 1);
    for (const std::string& c : g_calls)
        EXPECT_FALSE(c.rfind("list", 0) == 0 && c.find(" fading") == std::string::npos)
            << "the confirming frame draws the list only as it fades out: " << c;
    // In the snapshot view a confirm records nothing.
    S.v.view_mode = 1, S.v.minor_step = 2, S.v.list_index = 0, S.v.list_delay = 0;
    cscene_chart_own_flag_set(20, 1);
    run({press({16})}, 1);
    EXPECT_EQ(S.v.label_choice[0], 20);
    EXPECT_EQ(S.v.minor_step, 1);
    // An empty list refuses (label 1's only item needs flag 22, clear in the own bank).
    S.v.label_sel = 1, S.v.minor_step = 2;
    g_calls.clear();
    run({}, 1);
    EXPECT_EQ(S.v.minor_step, 1);
    EXPECT_TRUE(called("sound 5"));
}

TEST_F(chart_model_modes, browsing_labels_wraps_focuses_and_confirms_by_the_page_flags) {
    run({press({7})}, 1);
    EXPECT_EQ(S.v.minor_step, 1);
    EXPECT_TRUE(called("sound 30"));
    g_calls.clear();
    run({press({3})}, 1);
    EXPECT_EQ(S.v.label_sel, 1);
    EXPECT_EQ(S.v.scroll_to_x, 360.0f);
    EXPECT_EQ(S.v.scroll_to_y, 164.0f);
    EXPECT_TRUE(called("window 6 10,")) << "the hint strip of two labels: L's disc at the screen's left";
    EXPECT_TRUE(called("window 4 ")) << "the hint strip of two labels: R's disc";
    EXPECT_FALSE(called("sound")) << "no sound for a new selection";
    run({press({3})}, 1);
    EXPECT_EQ(S.v.label_sel, 0);
    run({press({2})}, 1);
    EXPECT_EQ(S.v.label_sel, 1);
    g_calls.clear();
    run({press({16})}, 1);
    EXPECT_EQ(S.v.minor_step, 1);
    EXPECT_TRUE(called("sound 5")) << "no flag of 50..52 is set";
    engc_raise_flag(52);
    run({press({16})}, 1);
    EXPECT_EQ(S.v.minor_step, 2);
    S.v.minor_step = 1;
    // A stick at 44 keeps browsing; at 45 the scroll and glide stop and the free cursor is back.
    run({Pad{.sx = 44}}, 1);
    EXPECT_EQ(S.v.minor_step, 1);
    cscene_chart_scroll_to(10, 10, 20);
    run({Pad{.sx = 45}}, 1);
    EXPECT_EQ(S.v.minor_step, 0);
    EXPECT_EQ(S.v.scroll_total, 0);
    EXPECT_EQ(S.v.glide_total, 0);
    // The arrow that ends the browse only ends it: held on, it leaves the cursor beside the label
    // it pointed at; a new press moves it.
    for (const int arrow : {13, 15, 14}) {
        S.v.minor_step = 1, S.v.cursor_x = 200, S.v.cursor_y = 136, S.v.view_x = S.v.view_y = 0;
        std::vector<Pad> held(6, hold({arrow}));
        held[0].pressed = {arrow};
        run(held, 8);
        EXPECT_EQ(S.v.minor_step, 0) << arrow;
        EXPECT_EQ((std::array<float, 2>{S.v.cursor_x, S.v.cursor_y}), (std::array<float, 2>{200, 136})) << "arrow " << arrow;
        run({hold({13}), hold({13})}, 2);
        EXPECT_EQ(S.v.cursor_x, 210.0f) << "a new press moves the cursor, after arrow " << arrow;
    }
}

TEST_F(chart_model_modes, browsing_objects_focuses_and_shows_their_caption) {
    cscene_chart_load_page(1);
    run({press({7})}, 1);
    EXPECT_EQ(S.v.minor_step, 3);
    const int32_t hx = p2_data().chart.hotspot_x, hy = p2_data().chart.hotspot_y;
    // On the map: view to (720 - 240, 130 - 136), cursor to the hot spot in it.
    EXPECT_EQ(S.v.scroll_to_x, 480.0f);
    EXPECT_EQ(S.v.scroll_to_y, -6.0f);
    EXPECT_EQ(S.v.glide_to_x, (float)(220 + hx));
    EXPECT_EQ(S.v.glide_to_y, (float)(106 + hy));
    g_calls.clear();
    run({press({3})}, 1);
    EXPECT_EQ(S.v.object_sel, 1);
    EXPECT_EQ(S.v.glide_to_x, (float)(50 + hx)) << "fixed to the screen: the cursor alone moves";
    EXPECT_EQ(S.v.glide_to_y, (float)(50 + hy));
    EXPECT_TRUE(called("caption 5"));
    run({press({7})}, 1);
    EXPECT_EQ(S.v.minor_step, 5);
    g_calls.clear();
    run({}, 1);
    EXPECT_EQ(S.v.minor_step, 0) << "page 1 has no menu for the general list";
    EXPECT_TRUE(called("sound 5"));
}

TEST_F(chart_model_modes, list_cursor_paging_wrapping_and_its_input_pause) {
    Page p;
    p.menus = {{0, std::vector<Item>(10)}};
    Page eight;
    eight.id = 1, eight.menus = {{0, std::vector<Item>(8)}};
    Page three;
    three.id = 2, three.menus = {{0, std::vector<Item>(3)}};
    Page seven;
    seven.id = 3, seven.menus = {{0, std::vector<Item>(7)}};
    load({p, eight, three, seven});
    struct Case {
        int32_t page, index, row;
        Pad pad;
        int32_t index_after, row_after;
    };
    const Case cases[] = {
        {0, 5, 2, {.pressed = {3}}, 2, 2},  {0, 2, 2, {.pressed = {2}}, 5, 2},  {1, 0, 0, {.pressed = {2}}, 1, 0},
        {1, 7, 6, {.pressed = {14}}, 0, 6}, {1, 0, 0, {.pressed = {12}}, 7, 0}, {3, 3, 3, {.pressed = {3}}, 3, 3},
        {3, 6, 6, {.pressed = {14}}, 6, 6}, {2, 9, 9, {}, 2, 2},
    };
    for (const Case& c : cases) {
        cscene_chart_load_page(c.page);
        S.v.major_step = 1, S.v.minor_step = 5, S.v.list_delay = 0;
        S.v.list_index = (int16_t)c.index, S.v.list_row = (int16_t)c.row;
        g_calls.clear();
        run({c.pad}, 1);
        EXPECT_EQ(S.v.list_index, c.index_after) << c.page << " " << c.index;
        EXPECT_EQ(S.v.list_row, c.row_after) << c.page << " " << c.index;
        EXPECT_EQ(called("sound 10"), c.index != c.index_after) << c.page << " " << c.index;
    }
    // Held with key repeat, the cursor moves at most every third frame.
    cscene_chart_load_page(0);
    S.v.minor_step = 5, S.v.list_index = S.v.list_row = 0, S.v.list_delay = 0;
    run(std::vector<Pad>(6, Pad{.pressed = {14}}), 6);
    EXPECT_EQ(S.v.list_index, 2);
    run({press({7})}, 1);
    EXPECT_EQ(S.v.minor_step, 0);
}

TEST_F(chart_model_modes, timed_wait_glide_and_flags_each_frame) {
    S.v.minor_step = 4, S.v.timer = 3, S.d.wait_return_minor = 5;
    g_calls.clear();
    run({press({17})}, 3);
    EXPECT_EQ(S.v.minor_step, 4);
    EXPECT_FALSE(called("window")) << "no title while waiting";
    run({}, 1);
    EXPECT_EQ(S.v.minor_step, 0);
    S.v.minor_step = 4, S.v.timer = 0, S.d.wait_return_minor = 3;
    run({}, 1);
    EXPECT_EQ(S.v.minor_step, 3);
    S.v.minor_step = 0;
    // A glide of 2 frames: the start, half way, the target.
    S.v.cursor_x = 240, S.v.cursor_y = 136;
    cscene_chart_glide_to(100, 100, 2);
    const float xs[3] = {240, 170, 100};
    for (float x : xs) {
        run({}, 1);
        EXPECT_EQ(S.v.cursor_x, x);
    }
    EXPECT_EQ(S.v.glide_total, 0);
    // An object shows and hides with its flag in the same frame.
    Page p;
    p.objects = {{.caption = 1, .require = {30}}};
    load({p});
    S.v.major_step = 1, S.v.return_scene = 3;
    run({}, 1);
    EXPECT_EQ(S.d.object_shown[0], 0);
    engc_raise_flag(30);
    run({}, 1);
    EXPECT_EQ(S.d.object_shown[0], 1);
    engc_lower_flag(30);
    run({}, 1);
    EXPECT_EQ(S.d.object_shown[0], 0);
    // A stale label choice is dropped on a scene's first frame only.
    Page q;
    q.labels = {{}};
    load({q});
    S.v.major_step = 1;
    S.v.label_choice[0] = 40;
    run({}, 1);
    EXPECT_EQ(S.v.label_choice[0], 40);
    run({}, 1, true);
    EXPECT_EQ(S.v.label_choice[0], 0);
}

// The title names B with the picture: lit while the interactive step takes it, grey (128) while
// the chart fades in, switches its view or fades out, when it takes nothing; and the free cursor's
// row of keys comes with it, unlit, as the chart fades in and out.
TEST_F(chart_model_modes, the_keys_come_with_the_picture_unlit_until_they_act) {
    static std::vector<std::string> title;
    CChartOps ops = kRecordOps;
    ops.window_draw = [](int32_t kind, int32_t x, int32_t y, int32_t, int32_t, const uint8_t* c, int32_t) {
        title.push_back(std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(c[0]));
    };
    cscene_chart_ops_set(&ops);
    static std::vector<std::string> row;
    CSceneOps scene = cscene_ops();
    scene.window = [](int32_t kind, int32_t, int32_t y, int32_t, int32_t, const uint8_t* c) {
        if (y < 20) row.push_back(std::to_string(kind) + " " + std::to_string(c[0]));   // the top bar's
    };
    cscene_ops_set(&scene);
    struct Case {
        const char* what;
        uint8_t major, minor;
        int32_t timer;
        Pad pad;
        int shade;                      // of the title's colour
        std::vector<std::string> top;   // the top bar's key icons
    };
    // The free cursor's row: up, down, left, right, the left and right sticks (Move), Plus (Labels).
    const std::vector<std::string> lit = {"11 255", "12 255", "15 255", "16 255", "14 255", "8 255", "1 255"};
    const std::vector<std::string> unlit = {"11 128", "12 128", "15 128", "16 128", "14 128", "8 128", "1 128"};
    // Each frame shows the row once: the frame the fade in ends lit, the frame B leaves unlit.
    const Case cases[] = {{"fading in", 0, 1, 0, {}, 128, unlit},
                          {"the fade in's last frame", 0, 1, 30, {}, 128, lit},
                          {"interactive", 1, 0, 0, {}, 255, lit},
                          {"B pressed", 1, 0, 0, press({17}), 255, unlit},
                          {"view switch", 2, 1, 0, {}, 128, {}},
                          {"fading out", 3, 1, 0, {}, 128, unlit}};
    for (const Case& c : cases) {
        S.v.major_step = c.major, S.v.minor_step = c.minor, S.v.timer = c.timer, S.v.fade_enabled = 1;
        title.clear(), row.clear();
        run({c.pad}, 1);
        EXPECT_EQ(title, (std::vector<std::string>{"2 395,250 " + std::to_string(c.shade)})) << c.what;
        EXPECT_EQ(row, c.top) << c.what;
    }
    cscene_ops_set(nullptr);
}

TEST_F(chart_model_modes, the_view_switch_step_fades_exchanges_and_returns) {
    S.v.major_step = 2, S.v.minor_step = 0, S.v.entry_arg = 1;
    engc_raise_flag(700);
    run({}, 6);
    EXPECT_EQ(S.v.view_mode, 0);
    run({}, 1);
    EXPECT_EQ(S.v.view_mode, 1);
    EXPECT_FALSE(engc_test_flag(700)) << "slot 1's flags were exchanged";
    EXPECT_EQ(cscene_chart_own_flag_get(700), 1);
    run({}, 15);
    EXPECT_EQ(S.v.major_step, 2);
    run({}, 1);
    EXPECT_EQ(S.v.major_step, 1);
    EXPECT_EQ(S.v.minor_step, 0);
}

}  // namespace

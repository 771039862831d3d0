// The menu's arithmetic apart from drawing: slider and choice steps, the text a slider stores,
// the window sizes offered, the left stick as a direction, the menu scale, the test mode's
// settings and the binding lines an edit writes. Expected values are worked out by hand from the
// rules of each row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/input/input.h"
#include "runtime/input/input_map.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(menu_rows, slider_steps_round_to_the_step_then_move_clamp_and_wrap) {
    struct Case {
        const char* what;
        double v, lo, hi, step;
        int k;
        bool held;
        double want;
    } cases[] = {
        {"volume at the top, right", 100, 0, 100, 5, 1, false, 100},
        {"volume at the top, activate wraps", 100, 0, 100, 5, 2, false, 0},
        {"37 rounds to 35, right", 37, 0, 100, 5, 1, false, 40},
        {"37 rounds to 35, left", 37, 0, 100, 5, -1, false, 30},
        {"volume at the bottom, left", 0, 0, 100, 5, -1, false, 0},
        {"rumble held: 30 steps move by one", 100, 0, 300, 10, 1, true, 110},
        {"mouse held: 100 steps move by ten", 2.0, 0, 10, 0.1, 1, true, 3.0},
        {"early submission held from 64", 64, 0, 1000, 8, 1, true, 144},
        {"walk scale right", 0.51, 0.2, 0.9, 0.01, 1, false, 0.52},
        {"activate below the top adds a step", 95, 0, 100, 5, 2, false, 100},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(opt_slider_step(c.v, c.lo, c.hi, c.step, c.k, c.held), c.want, 1e-9) << c.what;
}

TEST(menu_rows, a_slider_stores_whole_numbers_or_the_step_rounded_value) {
    struct Case {
        double v, step;
        const char* want;
    } cases[] = {{40.0, 5, "40"}, {0.52, 0.01, "0.52"}, {1.0000001, 0.1, "1"}, {0.25, 0.05, "0.25"}, {144, 8, "144"}};
    for (const Case& c : cases) {
        char out[48];
        opt_slider_text(c.v, c.step, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.v;
    }
}

TEST(menu_rows, choice_steps_stop_at_the_ends_and_activate_wraps) {
    struct Case {
        int cur, n, step, want;
    } cases[] = {{-1, 4, 1, 0}, {-1, 4, -1, 0}, {0, 4, -1, 0}, {3, 4, 1, 3}, {3, 4, 2, 0}, {1, 4, 2, 2}, {1, 4, 1, 2}};
    for (const Case& c : cases) EXPECT_EQ(opt_choice_step(c.cur, c.n, c.step), c.want) << c.cur << " " << c.step;
    const char* values[] = {"", "30", "60", "30"};
    EXPECT_EQ(opt_find_value(values, 4, "30"), 3) << "the last equal value";
    EXPECT_EQ(opt_find_value(values, 4, ""), 0);
    EXPECT_EQ(opt_find_value(values, 4, "45"), -1);
}

std::vector<std::string> sizes(int mw, int mh, const char* current) {
    char values[16][24];
    int n = window_sizes(mw, mh, current, values);
    return std::vector<std::string>(values, values + n);
}

TEST(menu_rows, window_sizes_fit_the_monitor_and_keep_a_hand_edited_size) {
    std::vector<std::string> want = {"1280x720", "1360x768", "1366x768",  "1440x900", "1536x864",
                                     "1600x900", "1680x1050", "2000x1000", "1920x1080"};
    EXPECT_EQ(sizes(1920, 1080, "2000x1000"), want);
    EXPECT_EQ(sizes(0, 0, "").size(), 14u);
    std::vector<std::string> small = {"1280x720", "1920x1080"};
    EXPECT_EQ(sizes(1280, 720, "1280x720"), small) << "1920 x 1080 is always offered";
    std::vector<std::string> big = {"1280x720", "1920x1080", "3840x2160"};
    EXPECT_EQ(sizes(1280, 720, "3840x2160"), big) << "the current size is kept though it does not fit";
}

TEST(menu_rows, the_left_stick_turns_into_one_direction_with_hysteresis) {
    struct Case {
        int prev;
        float x, y;
        int want;
    } cases[] = {
        {-1, 0.0f, 0.0f, -1},  {-1, 0.6f, 0.1f, 14},  {-1, -0.6f, 0.1f, 12}, {-1, 0.1f, 0.6f, 13},
        {-1, 0.1f, -0.6f, 15}, {14, 0.4f, 0.0f, 14},  {14, 0.3f, 0.0f, -1},  {14, 0.36f, 0.6f, 14},
        {13, 0.7f, 0.3f, 14},  {-1, 0.45f, 0.45f, -1}, {-1, 0.6f, 0.6f, 13}, {12, -0.2f, -0.6f, 15},
    };
    for (const Case& c : cases) EXPECT_EQ(stick_to_dpad(c.prev, c.x, c.y), c.want) << c.prev << " " << c.x << "," << c.y;
}

TEST(menu_rows, the_menu_scale_follows_the_height_above_720_lines) {
    EXPECT_FLOAT_EQ(menu_scale(1080), 1.0f);
    EXPECT_FLOAT_EQ(menu_scale(720), 720.0f / 1080);
    EXPECT_FLOAT_EQ(menu_scale(600), 720.0f / 1080);
    EXPECT_FLOAT_EQ(menu_scale(2160), 2.0f);
}

TEST(menu_rows, the_test_mode_reads_its_frame_its_pages_and_its_settings) {
    MenuTest t;
    menu_test_parse("120:10", "100:FPS_LIMIT=30,VOLUME=50;150:QUIL_SAVE=1", &t);
    EXPECT_EQ(t.at, 120u);
    EXPECT_EQ(t.per_page, 10u);
    ASSERT_EQ(t.n_sets, 3);
    struct Want {
        uint64_t frame;
        const char *key, *value;
    } want[] = {{100, "TR9_FPS_LIMIT", "30"}, {100, "TR9_VOLUME", "50"}, {150, "QUIL_SAVE", "1"}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t.sets[i].frame, want[i].frame);
        EXPECT_STREQ(t.sets[i].key, want[i].key);
        EXPECT_STREQ(t.sets[i].value, want[i].value);
    }
    menu_test_parse("-5", "7:TR9_A=1,B,C=x=y;oops;9:D=2", &t);
    EXPECT_EQ(t.at, 0u);
    EXPECT_EQ(t.per_page, 30u);
    ASSERT_EQ(t.n_sets, 2) << "a pair without = is skipped, parsing stops at a group without a colon";
    EXPECT_STREQ(t.sets[0].key, "TR9_A");
    EXPECT_STREQ(t.sets[1].key, "TR9_C");
    EXPECT_STREQ(t.sets[1].value, "x=y");
    menu_test_parse("", "3:=4,TR9_=5,K=6", &t);
    ASSERT_EQ(t.n_sets, 1) << "a pair without a key is skipped";
    EXPECT_STREQ(t.sets[0].key, "TR9_K");
    menu_test_parse("5:0", "", &t);
    EXPECT_EQ(t.per_page, 30u);
    std::string many;
    for (int i = 0; i < 20; i++) many += "K" + std::to_string(i) + "=1,";
    menu_test_parse("", ("1:" + many + ";2:LAST=1").c_str(), &t);
    EXPECT_EQ(t.n_sets, 16) << "at most 16 pairs";
}

// The Controls tab's binding page shows a key in the first cell of every button's row: X, Y and
// Plus on V, Y and P.
TEST(menu_rows, every_button_row_of_the_binding_page_shows_a_key) {
    InputMap m = *input_map_defaults();
    for (int a = 0; a < ACTION_BUTTONS; a++) {
        char cells[3][48];
        binds_cells(&m, a, PAD_LAYOUT_XBOX, cells);
        EXPECT_NE(cells[0][0], 0) << input_action_name(a);
    }
    const struct {
        int action;
        const char* key;
    } added[] = {{B_X, "V"}, {B_Y, "Y"}, {B_PLUS, "P"}};
    for (const auto& c : added) {
        char cells[3][48];
        binds_cells(&m, c.action, PAD_LAYOUT_XBOX, cells);
        EXPECT_STREQ(cells[0], c.key) << input_action_name(c.action);
        EXPECT_STREQ(cells[1], "") << input_action_name(c.action);
    }
}

// An edit on the binding page writes back only the lines it changed, each whole.
TEST(menu_rows, a_binding_edit_keeps_the_other_actions_long_lines) {
    for (int a = 0; a < ACTION_COUNT; a++)
        plat_setenv(("QUIL_BIND_" + std::string(input_action_name(a))).c_str(), nullptr);
    plat_setenv("QUIL_DEVICE_PROFILE", "desktop");
    cfg_test_reset_profile();
    cfg_load(nullptr);
    std::string y;
    for (const char* k : {"num0", "num1", "num2", "num3", "num4", "num5", "num6", "num7", "num8", "num9", "num_add",
                          "num_sub", "num_mul", "num_div", "num_decimal", "minus", "equals", "lbracket", "rbracket",
                          "semicolon", "apostrophe", "comma", "period", "slash", "backslash", "grave"})
        y += std::string(y.empty() ? "" : ", ") + "key:" + k;
    y += ", pad:default";
    ASSERT_GT(y.size(), 255u);
    cfg_set("QUIL_BIND_Y", y.c_str());
    binds_refresh();
    change(B_A, 0, KEY_F);   // F leaves ZR
    const char* now = cfg_get("QUIL_BIND_Y");
    EXPECT_EQ(std::string(now ? now : "(unset)"), y);
    now = cfg_get("QUIL_BIND_A");
    EXPECT_EQ(std::string(now ? now : "(unset)"), "key:f, key:enter, key:e, key:mouse_l, pad:default");
    now = cfg_get("QUIL_BIND_ZR");
    EXPECT_EQ(std::string(now ? now : "(unset)"), "key:x, pad:default");
    cfg_load(nullptr);
    input_map_reset();
}

// No binding variable set, the desktop profile, and quil.ini in dir holding text, read as the
// settings file; returns its path.
std::string bind_settings(const TempDir& dir, const std::string& text) {
    for (int a = 0; a < ACTION_COUNT; a++)
        plat_setenv(("QUIL_BIND_" + std::string(input_action_name(a))).c_str(), nullptr);
    plat_setenv("QUIL_DEVICE_PROFILE", "desktop");
    cfg_test_reset_profile();
    const std::string ini = dir.path + "/quil.ini";
    EXPECT_TRUE(plat_file_write_atomic(ini.c_str(), text.data(), text.size()));
    EXPECT_EQ(cfg_load(ini.c_str()), 1);
    return ini;
}

// The settings file as a save writes it.
std::string saved_settings(const std::string& ini) {
    EXPECT_EQ(cfg_save_to(ini.c_str()), 1);
    size_t n = 0;
    char* t = (char*)plat_file_read(ini.c_str(), &n);
    std::string s(t ? t : "", n);
    free(t);
    return s;
}

// A binding the environment sets keeps the settings file's own line through every edit in the tab.
TEST(menu_rows, a_binding_edit_keeps_the_files_line_of_an_action_the_environment_sets) {
    TempDir dir;
    const std::string ini = bind_settings(dir, "[input]\nbind_a = key:k\n");
    plat_setenv("QUIL_BIND_A", "Space,E");
    binds_refresh();
    auto file_line = [](const char* name) {
        int line;
        const char* v = cfg_file_value(name, &line);
        return std::string(v ? v : "(unset)");
    };
    auto saved = [&] { return saved_settings(ini); };
    change(B_Y, 0, KEY_J);
    EXPECT_EQ(file_line("QUIL_BIND_A"), "key:k");
    EXPECT_EQ(file_line("QUIL_BIND_Y"), "key:j, pad:default");
    EXPECT_EQ(saved(), "[input]\nbind_a = key:k\nbind_y = key:j, pad:default\n");
    change(B_A, 1, KEY_L);   // A's own cell: the environment's binding is not the file's to rewrite
    EXPECT_EQ(file_line("QUIL_BIND_A"), "key:k");
    EXPECT_EQ(saved(), "[input]\nbind_a = key:k\nbind_y = key:j, pad:default\n");
    plat_setenv("QUIL_BIND_A", nullptr);
    cfg_load(nullptr);
    input_map_reset();
}

// With QUIL_BIND_A=Space,E set and quil.ini binding A to K: an edit of A's own cells, or one that
// would take a key or button from A (in effect, or on its quil.ini line for a start without the
// variable), leaves A as it is, its file line (K) too, and writes nothing; the rows show the
// bindings in effect. An action whose environment value names nothing has the file's binding in
// effect, which an edit changes as any other.
TEST(menu_rows, a_key_the_environment_binds_stays_and_the_files_line_with_it) {
    plat_setenv("QUIL_PAD_LAYOUT", "xbox");
    TempDir dir;
    const std::string text = "[input]\nbind_a = key:k, pad:south\nbind_b = key:q\n";
    const std::string ini = bind_settings(dir, text);
    plat_setenv("QUIL_BIND_A", "Space,E,pad:south");
    plat_setenv("QUIL_BIND_B", "nosuchkey");   // names nothing: quil.ini's Q is in effect
    binds_refresh();
    auto saved = [&] { return saved_settings(ini); };
    auto row = [](int action) {
        InputMap m;
        input_map_snapshot(&m);
        char cells[3][48];
        binds_cells(&m, action, PAD_LAYOUT_XBOX, cells);
        return std::string(cells[0]) + " | " + cells[1] + " | " + cells[2];
    };
    const std::string a_row = row(B_A), x_row = row(B_X);
    EXPECT_EQ(a_row, "Space | E | Bottom button") << "the environment's binding, in effect";
    EXPECT_EQ(x_row, "V |  | Left button");
    struct Case {
        const char* what;
        int action, cell, id;
        const char* line;   // the menu's line
    } cases[] = {
        {"E moved to X", B_X, 0, KEY_E, "menu: E stays with A: QUIL_BIND_A in the environment sets its binding"},
        {"A's button given to X", B_X, 2, PAD_SOUTH, "stays with A: QUIL_BIND_A in the environment sets its binding"},
        {"A's own Key 2, E, made G", B_A, 1, KEY_G,
         "menu: the binding of A is not changed: QUIL_BIND_A in the environment sets it"},
        {"A's own first key cleared", B_A, 0, 0,
         "menu: the binding of A is not changed: QUIL_BIND_A in the environment sets it"},
        {"K, A's key in quil.ini, given to X", B_X, 0, KEY_K,
         "menu: K stays with A: quil.ini binds it there, and QUIL_BIND_A in the environment sets that binding for "
         "this run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        change(c.action, c.cell, c.id);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("menu: bind_"), std::string::npos) << log;
        EXPECT_EQ(row(B_A), a_row);
        EXPECT_EQ(row(B_X), x_row);
        EXPECT_EQ(saved(), text);
    }
    // B's environment value names nothing: the file's Q is in effect and moves to X as any key.
    change(B_X, 0, KEY_Q);
    EXPECT_EQ(row(B_X).substr(0, 1), "Q");
    EXPECT_EQ(row(B_B).substr(0, 3), " | ");
    EXPECT_EQ(saved(), "[input]\nbind_a = key:k, pad:south\nbind_b = none\nbind_x = key:q, pad:default\n");
    for (const char* v : {"QUIL_BIND_A", "QUIL_BIND_B", "QUIL_PAD_LAYOUT"}) plat_setenv(v, nullptr);
    cfg_load(nullptr);
    input_map_reset();
}

}  // namespace

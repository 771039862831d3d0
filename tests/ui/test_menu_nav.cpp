// The open menu driven headless on the lavapipe device: frames of the menu's hook with a virtual
// pad and the keyboard, without a window. The pad switches tabs, steps rows whose settings reach
// the store, closes the menu; the binding page captures a key; the button that opened the menu
// does nothing while it is still held.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/core/patch.h"
#include "runtime/fs/cheats.h"
#include "runtime/fs/mods.h"
#include "runtime/input/input.h"
#include "runtime/input/input_map.h"
#include "runtime/present/perfmon.h"
#include "runtime/present/present.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/input/input_test_util.h"
#include "tests/ui/menu_test_util.h"

namespace {

// The settings saves the menu asks for, counted in place of writing the file; `fail` makes them
// fail.
int g_saves;
bool g_save_fails;
int count_save() {
    g_saves++;
    return !g_save_fails;
}

class menu_nav : public MenuFrames {
  protected:
    void SetUp() override {
        MenuFrames::SetUp();
        if (HasFatalFailure()) return;
        opt_test_save(count_save);
        g_saves = 0;
        g_save_fails = false;
    }
    void TearDown() override {
        MenuFrames::TearDown();
        opt_save_tick(1);
        opt_test_save(nullptr);
    }
    // A capture that ended in a test before keeps its window up for a moment, and the page ignores
    // its reset row and page keys until it is down.
    void settle_capture() {
        for (int i = 0; i < 200 && binds_modal(); i++) {
            plat_sleep_ms(5);
            frame();
        }
        ASSERT_FALSE(binds_modal());
    }
    // One tap of a menu key: down for a frame, then up for a frame.
    void tap(int key) {
        menu_event_key(key, 1);
        frame();
        menu_event_key(key, 0);
        frame();
    }
    // One press: down for a frame, then up for a frame.
    void press(VirtualPad& pad, SDL_GameControllerButton b) {
        pad.button(b, true);
        frame();
        pad.button(b, false);
        frame();
    }
};

TEST_F(menu_nav, the_pad_switches_tabs_steps_a_row_and_closes_the_menu) {
    InputFresh fresh;
    VirtualPad pad;
    poll();
    EXPECT_EQ(frame(), 0) << "closed with the overlay off: nothing to draw";
    menu_toggle();
    EXPECT_EQ(frame(), 1) << "the open menu draws";
    frame();
    const int start = g_tab;
    press(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(g_tab, (start + 1) % TAB_COUNT);
    press(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    press(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(g_tab, (start + TAB_COUNT - 1) % TAB_COUNT) << "L wraps";
    while (g_tab != TAB_SOUND) press(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    frame();
    // The volume row has the focus (the first row of a page reached by a key): left takes a step
    // of 5 from 100.
    EXPECT_STREQ(cfg_value("QUIL_VOLUME"), "100");
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_STREQ(cfg_value("QUIL_VOLUME"), "95");
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_STREQ(cfg_value("QUIL_VOLUME"), "100") << "stops at the top";
    std::string log = capture_stderr([&] { press(pad, SDL_CONTROLLER_BUTTON_B); });
    EXPECT_FALSE(menu_is_open());
    EXPECT_NE(log.find("menu: closed"), std::string::npos) << log;
    EXPECT_EQ(g_saves, 1) << "closing the menu writes a due save at once";
}

// A click on another tab shows that page's description: the first row's while the pointer is over
// no row and no row has the cursor, never the previous page's.
TEST_F(menu_nav, the_description_pane_follows_a_tab_switch_by_the_mouse) {
    InputFresh fresh;
    g_tab_request = TAB_SCREEN;
    menu_toggle();
    frame();
    frame();
    ASSERT_EQ(g_tab, TAB_SCREEN);
    EXPECT_EQ(std::string(opt_shown_desc()).rfind(menu_text(UI_MENU_FULLSCREEN_DESC), 0), 0u) << opt_shown_desc();
    menu_click(menu_tab_centre(TAB_CONTROLS));
    for (int i = 0; i < 3; i++) frame();
    ASSERT_EQ(g_tab, TAB_CONTROLS);
    EXPECT_EQ(std::string(opt_shown_desc()).rfind(menu_text(UI_MENU_PAD_LAYOUT_DESC), 0), 0u) << opt_shown_desc();
}

// Three changes 100 ms apart are written once, no sooner than 400 ms after the third; a failed
// save is logged the first time only.
TEST_F(menu_nav, the_delayed_save_writes_a_burst_of_changes_once) {
    const uint64_t t0 = plat_now_ns();
    for (int i = 0; i < 3; i++) {
        opt_save_soon();
        EXPECT_EQ(opt_save_tick(0), 1);
        if (i < 2) usleep(100000);
    }
    const uint64_t last = plat_now_ns();
    while (opt_save_tick(0)) usleep(5000);
    EXPECT_GE(plat_now_ns() - last, 400000000ull);
    EXPECT_GE(plat_now_ns() - t0, 600000000ull);
    EXPECT_EQ(g_saves, 1);
    EXPECT_EQ(opt_save_tick(0), 0) << "nothing is due any more";
    g_save_fails = true;
    std::string log = capture_stderr([] {
        for (int i = 0; i < 2; i++) {
            opt_save_soon();
            opt_save_tick(1);
        }
    });
    EXPECT_EQ(count_of(log, "menu: could not write quil.ini; the changed settings hold for this session"), 1) << log;
    EXPECT_EQ(g_saves, 3);
}

TEST_F(menu_nav, the_button_that_opened_the_menu_does_not_act_while_held) {
    InputFresh fresh;
    VirtualPad pad;
    poll();
    pad.button(SDL_CONTROLLER_BUTTON_B, true);   // held from before the menu opened
    menu_toggle();
    frame();
    frame();
    EXPECT_TRUE(menu_is_open()) << "a held B is no press";
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    frame();
    EXPECT_TRUE(menu_is_open()) << "nor is its release";
    press(pad, SDL_CONTROLLER_BUTTON_B);
    EXPECT_FALSE(menu_is_open());
}

TEST_F(menu_nav, a_captured_key_moves_from_the_action_that_had_it) {
    InputFresh fresh;
    InputMap m;
    input_map_snapshot(&m);
    uint8_t keys[96];
    ASSERT_GT(input_map_keys_of(&m, 0, keys, 96), 0) << "A has a key by default";
    const int key = keys[0];
    menu_toggle();
    g_tab_request = TAB_CONTROLS;
    frame();
    frame();   // the tab bar shows a requested tab from the next frame on
    opt_focus_key("BIND_B#0");
    frame();
    std::string log = capture_stderr([&] {
        menu_event_key(MK_ENTER, 1);
        frame();
        menu_event_key(MK_ENTER, 0);
        frame();
        EXPECT_TRUE(binds_modal()) << "Enter on the cell starts a capture";
        EXPECT_EQ(g_tab, TAB_CONTROLS);
        TestKeys::hold({key});
        frame();
        TestKeys::clear();
        for (int i = 0; i < 3; i++) frame();
    });
    input_map_snapshot(&m);
    uint8_t b_keys[96], a_keys[96];
    ASSERT_GT(input_map_keys_of(&m, 1, b_keys, 96), 0);
    EXPECT_EQ(b_keys[0], key);
    const int na = input_map_keys_of(&m, 0, a_keys, 96);
    for (int i = 0; i < na; i++) EXPECT_NE(a_keys[i], key) << "A lost the key";
    EXPECT_NE(log.find("menu: bind_A = "), std::string::npos) << log;
    EXPECT_NE(log.find("menu: bind_B = "), std::string::npos) << log;
}

// A key cell's capture takes a tap that goes down and up between two of the menu's frames (a quick
// tap at a low frame rate): the window's key messages, with the held state never showing it.
TEST_F(menu_nav, a_capture_takes_a_tap_shorter_than_a_frame) {
    InputFresh fresh;
    menu_toggle();
    g_tab_request = TAB_CONTROLS;
    frame();
    frame();
    // A capture that ended before keeps its window up for a moment.
    for (int i = 0; i < 200 && binds_modal(); i++) {
        plat_sleep_ms(5);
        frame();
    }
    ASSERT_FALSE(binds_modal());
    opt_focus_key("BIND_B#0");
    frame();
    capture_stderr([&] {
        menu_event_key(MK_ENTER, 1);
        frame();
        menu_event_key(MK_ENTER, 0);
        frame();
        ASSERT_TRUE(binds_modal());
        window_message(WMSG_KEY_DOWN, SDL_SCANCODE_K);
        window_message(WMSG_KEY_UP, SDL_SCANCODE_K);
        for (int i = 0; i < 3; i++) frame();
    });
    InputMap m;
    input_map_snapshot(&m);
    uint8_t b_keys[96];
    ASSERT_GT(input_map_keys_of(&m, 1, b_keys, 96), 0);
    EXPECT_EQ(b_keys[0], KEY_K) << "B's first key is the tapped one";
}

// A row whose setting the environment gives names the variable that is set, under the prefix it
// is set with: the Controls tab's binding rows and the other tabs' rows alike.
TEST_F(menu_nav, the_environment_note_names_the_variable_that_is_set) {
    InputFresh fresh;
    const struct {
        const char* var;
        const char* value;
        int tab;
        const char* focus;
    } cases[] = {
        {"QUIL_BIND_A", "k", TAB_CONTROLS, "BIND_A#0"},
        {"TR9_BIND_A", "k", TAB_CONTROLS, "BIND_A#1"},
        {"QVZ_BIND_X", "key:j", TAB_CONTROLS, "BIND_X#0"},
        {"TR9_VOLUME", "50", TAB_SOUND, "QUIL_VOLUME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.var);
        plat_setenv(c.var, c.value);
        cfg_load(nullptr);
        capture_stderr([&] {
            menu_toggle();
            g_tab_request = c.tab;
            frame();
            frame();
            opt_focus_key(c.focus);
            frame();
            frame();
        });
        const std::string desc = opt_shown_desc();
        const std::string tail = std::string("set by environment variable ") + c.var;
        ASSERT_GE(desc.size(), tail.size()) << desc;
        EXPECT_EQ(desc.substr(desc.size() - tail.size()), tail) << desc;
        plat_setenv(c.var, nullptr);
        cfg_load(nullptr);
        menu_toggle();
        frame();
    }
}

// Resetting the buttons leaves an action the environment binds as it is, and its row and the pane
// say so: the reset's own words promise every binding back to its default.
TEST_F(menu_nav, the_buttons_reset_says_which_binding_the_environment_keeps) {
    InputFresh fresh;
    plat_setenv("QUIL_BIND_A", "k");
    cfg_load(nullptr);
    const std::string log = capture_stderr([&] {
        menu_toggle();
        g_tab_request = TAB_CONTROLS;
        frame();
        frame();
        settle_capture();
        opt_focus_key("##binds_reset");
        frame();
        menu_event_key(MK_ENTER, 1);
        frame();
        menu_event_key(MK_ENTER, 0);
        for (int i = 0; i < 3; i++) frame();
    });
    EXPECT_NE(log.find("menu: the binding of A is not reset: QUIL_BIND_A in the environment sets it"),
              std::string::npos)
        << log;
    EXPECT_NE(std::string(opt_shown_desc()).find("QUIL_BIND_A sets the binding of A: it is not reset"),
              std::string::npos)
        << opt_shown_desc();
    plat_setenv("QUIL_BIND_A", nullptr);
    cfg_load(nullptr);
    menu_toggle();
    frame();
}

// Two mods in a temporary mods folder: moving the first down and switching one off reach the
// stored order and the list of mods switched off.
TEST_F(menu_nav, mods_move_and_switch_into_their_settings) {
    InputFresh fresh;
    TempDir tmp;
    namespace fs = std::filesystem;
    for (const char* m : {"Alpha", "Beta"}) {
        fs::create_directories(tmp.path + "/mods/" + m + "/romfs");
        write_file(tmp.path + "/mods/" + m + "/romfs/file.bin", "x");
    }
    cfg_set("QUIL_MODS_DIR", (tmp.path + "/mods").c_str());
    mods_test_status_file((tmp.path + "/exefs.status").c_str());
    mods_test_reset();
    capture_stderr([] { mods_scan(); });
    ASSERT_EQ(mods_count(), 2);
    ASSERT_STREQ(mods_at(0)->name, "Alpha");
    menu_toggle();
    g_tab_request = TAB_MODS;
    frame();
    frame();
    opt_focus_key("##mod0");
    frame();
    menu_event_key(MK_LCTRL, 1);
    menu_event_key(MK_DOWN, 1);
    frame();
    menu_event_key(MK_DOWN, 0);
    menu_event_key(MK_LCTRL, 0);
    frame();
    EXPECT_STREQ(mods_at(0)->name, "Beta");
    EXPECT_STREQ(cfg_value("QUIL_MODS_ORDER"), "Beta|Alpha");
    opt_focus_key("##mod1");
    frame();
    menu_event_key(MK_SPACE, 1);
    frame();
    menu_event_key(MK_SPACE, 0);
    frame();
    EXPECT_FALSE(mods_at(1)->enabled);
    EXPECT_STREQ(cfg_value("QUIL_MODS_DISABLED"), "Alpha");
    mods_test_reset();
    mods_test_status_file(nullptr);
    const char* keys[] = {"MODS_DIR", "MODS_ORDER", "MODS_DISABLED"};
    cfg_reset(keys, 3);
}

// The built-in cheats on the Cheats tab: activating a row switches the cheat at once and stores it.
TEST_F(menu_nav, a_built_in_cheat_switches_from_its_row) {
    InputFresh fresh;
    static const char* sets[] = {"tr9god", "tr9kill"};
    rt_patch_test_sets(sets, 2);
    cheats_test_reset();
    capture_stderr([] { cheats_init(); });
    ASSERT_EQ(cheats_builtin_count(), 2);
    ASSERT_EQ(cheats_builtin_on(0), 0);
    menu_toggle();
    g_tab_request = TAB_CHEATS;
    frame();
    frame();
    opt_focus_key("QUIL_CHEAT_GOD_MODE");
    frame();
    std::string log = capture_stderr([&] {
        menu_event_key(MK_SPACE, 1);
        frame();
        menu_event_key(MK_SPACE, 0);
        frame();
    });
    EXPECT_EQ(cheats_builtin_on(0), 1);
    EXPECT_EQ(cheats_builtin_on(1), 0);
    EXPECT_STREQ(cfg_get("QUIL_CHEAT_GOD_MODE"), "1");
    EXPECT_NE(log.find("cheats: built-in QUIL_CHEAT_GOD_MODE on"), std::string::npos) << log;
    cheats_test_reset();
    rt_patch_test_sets(nullptr, 0);
}

// Where the navigation cursor stands after a frame: on a tab of the tab bar (its index), in the
// open page's row pane, or elsewhere (the bottom line's buttons).
struct Cursor {
    ImGuiID id = 0;
    int tab = -1;
    bool in_rows = false;
};

Cursor cursor_now() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    Cursor c;
    c.id = g.NavId;
    ImGuiTabBar* bar = g.TabBars.GetSize() > 0 ? g.TabBars.GetByIndex(0) : nullptr;
    for (int i = 0; bar && i < bar->Tabs.Size; i++)
        if (bar->Tabs[i].ID == g.NavId) c.tab = i;
    if (!g.NavWindow || !g.NavId) return c;
    const ImRect at = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[ImGuiNavLayer_Main]);
    for (ImGuiWindow* w : g.Windows)
        if (w->Active && strstr(w->Name, "##rows") && w->InnerClipRect.Contains(ImVec2(at.GetCenter().x, at.GetCenter().y)))
            c.in_rows = true;
    return c;
}

// The page keys on every tab, at two window sizes, from a row near the top, from one far down (the
// pane scrolled on a long page), from the bottom line's buttons and from the tab bar: Home puts the cursor on the page's first row (the one a tab
// opened by a key starts on), End on its last (a Down from there leaves the pane for the bottom
// line), Page Up and Page Down on one of its rows; none of them on a tab.
TEST_F(menu_nav, the_page_keys_keep_the_cursor_on_the_open_page_s_rows) {
    InputFresh fresh;
    const struct {
        int key;
        const char* name;
    } keys[] = {{MK_HOME, "Home"}, {MK_END, "End"}, {MK_PAGE_UP, "Page Up"}, {MK_PAGE_DOWN, "Page Down"}};
    const struct {
        uint32_t w, h;
    } sizes[] = {{1280, 720}, {1920, 1080}};
    // From `down` rows below the first (the last on a short page), from the bottom line's buttons
    // (99, Down past the last row) or from the tab bar (-1, Up from the first row).
    const auto judge = [&](int tab, int down, int key, const char* name) {
        g_tab_request = tab;
        for (int i = 0; i < 3; i++) frame();   // the tab shows from the next frame, its pane's scroll the one after
        ASSERT_EQ(g_tab, tab);
        const Cursor first = cursor_now();
        ASSERT_TRUE(first.in_rows) << "a tab opened by a key starts on its first row";
        if (down < 0) {
            tap(MK_UP);
            ASSERT_GE(cursor_now().tab, 0) << "Up from the first row reaches the tab bar";
        }
        for (int i = 0; i < down; i++) {
            tap(MK_DOWN);
            if (!cursor_now().in_rows) {
                if (down < 99) tap(MK_UP);
                break;
            }
        }
        tap(key);
        frame();   // a scroll asked for in a frame is made in the next
        frame();
        const Cursor now = cursor_now();
        EXPECT_EQ(now.tab, -1) << name << " put the cursor on tab " << now.tab << " with tab " << tab << " open";
        EXPECT_TRUE(now.in_rows) << name << " took the cursor off the page's rows";
        EXPECT_EQ(g_tab, tab) << name << " switched the tab";
        if (key == MK_HOME) {
            EXPECT_EQ(now.id, first.id) << "Home: not on the page's first row";
        }
        if (key == MK_END && now.in_rows) {
            tap(MK_DOWN);
            EXPECT_FALSE(cursor_now().in_rows) << "End: a row below the one it chose";
        }
    };
    menu_toggle();
    settle_capture();
    int judged = 0;
    for (const auto& sz : sizes) {
        t.width = sz.w, t.height = sz.h, t.image_w = sz.w, t.image_h = sz.h;
        for (int down : {2, 14, 99, -1})
            for (int tab = 0; tab < TAB_COUNT; tab++)
                for (const auto& k : keys) {
                    SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h) + " tab " + std::to_string(tab) +
                                 ", " + std::to_string(down) + " rows down, " + k.name);
                    judge(tab, down, k.key, k.name);
                    judged++;
                }
    }
    EXPECT_EQ(judged, 2 * 4 * TAB_COUNT * 4);
}

// Paging the Controls tab's binding grid keeps the cursor's column: from each cell of the first
// action's row (its two keys and its controller button), Page Down lands on a cell whose middle
// stands over the one it left, Page Up on that first cell again.
TEST_F(menu_nav, paging_the_binding_grid_keeps_the_cursor_s_column) {
    InputFresh fresh;
    const auto middle_x = [] {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (!g.NavWindow) return -1.0f;
        return ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[ImGuiNavLayer_Main]).GetCenter().x;
    };
    menu_toggle();
    settle_capture();
    for (const char* cell : {"BIND_A#0", "BIND_A#1", "BIND_A#2"}) {
        SCOPED_TRACE(cell);
        g_tab_request = TAB_CONTROLS;
        frame();
        frame();
        opt_focus_key(cell);
        frame();
        frame();
        const ImGuiID first = ImGui::GetCurrentContext()->NavId;
        const float x = middle_x();
        ASSERT_GT(x, 0);
        tap(MK_PAGE_DOWN);
        frame();   // a scroll asked for in a frame is made in the next
        EXPECT_NE(ImGui::GetCurrentContext()->NavId, first) << "Page Down did not move";
        EXPECT_NEAR(middle_x(), x, 1.0) << "Page Down changed the column";
        tap(MK_PAGE_UP);
        frame();
        EXPECT_EQ(ImGui::GetCurrentContext()->NavId, first) << "Page Up did not come back to the cell";
        EXPECT_NEAR(middle_x(), x, 1.0) << "Page Up changed the column";
    }
}

// A setting from the environment: its row ignores steps and its description says where the value
// comes from.
TEST_F(menu_nav, a_row_set_by_the_environment_is_dimmed_and_says_so) {
    InputFresh fresh;
    VirtualPad pad;
    poll();
    plat_setenv("QUIL_VOLUME", "50");
    cfg_load(nullptr);
    menu_toggle();
    g_tab_request = TAB_SOUND;
    frame();
    frame();
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_STREQ(cfg_value("QUIL_VOLUME"), "50");
    const std::string desc = opt_shown_desc();
    const std::string tail = "set by environment variable QUIL_VOLUME";
    EXPECT_EQ(desc.find(menu_text(UI_MENU_VOLUME_DESC)), 0u) << desc;
    EXPECT_EQ(desc.substr(desc.size() - tail.size()), tail) << desc;
    plat_setenv("QUIL_VOLUME", nullptr);
    cfg_load(nullptr);
}

}  // namespace

// The Advanced tab: a choice row steps its setting (0|1|2, default 1) and stops at the end; the
// reset asks first, keeps everything when refused and puts the default back when confirmed.
TEST_F(menu_nav, an_advanced_row_steps_and_the_reset_asks_before_it_clears) {
    InputFresh fresh;
    VirtualPad pad;
    poll();
    menu_toggle();
    g_tab_request = TAB_ADVANCED;
    frame();
    frame();
    ASSERT_EQ(g_tab, TAB_ADVANCED);
    EXPECT_STREQ(cfg_value("QUIL_ASYNC_PREEMPT"), "1");
    opt_focus_key("QUIL_ASYNC_PREEMPT");
    frame();
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_STREQ(cfg_value("QUIL_ASYNC_PREEMPT"), "2");
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_STREQ(cfg_value("QUIL_ASYNC_PREEMPT"), "2") << "stops at the last choice";

    opt_focus_key("##reset");
    frame();
    press(pad, SDL_CONTROLLER_BUTTON_A);
    frame();
    EXPECT_TRUE(g_modal) << "the reset asks first";
    press(pad, SDL_CONTROLLER_BUTTON_B);
    frame();
    EXPECT_FALSE(g_modal);
    EXPECT_TRUE(menu_is_open()) << "B closes the question, not the menu";
    EXPECT_STREQ(cfg_value("QUIL_ASYNC_PREEMPT"), "2") << "refused: nothing is reset";

    press(pad, SDL_CONTROLLER_BUTTON_A);
    frame();
    ASSERT_TRUE(g_modal);
    std::string log = capture_stderr([&] {
        press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);   // from No to Yes
        press(pad, SDL_CONTROLLER_BUTTON_A);
        frame();
    });
    EXPECT_FALSE(g_modal);
    EXPECT_STREQ(cfg_value("QUIL_ASYNC_PREEMPT"), "1") << "confirmed: back to the default";
    EXPECT_NE(log.find("menu: reset "), std::string::npos) << log;
    opt_save_tick(1);
    EXPECT_GE(g_saves, 1) << "the reset is saved";
}

// The full overlay draws its window with the menu closed, and starts the machine monitor's
// sampling; switched off again, nothing is drawn.
TEST_F(menu_nav, the_full_overlay_draws_with_the_menu_closed_and_starts_the_monitor) {
    cfg_set("QUIL_PERF_OVERLAY", "full");
    frame();   // a window sized to its contents stays hidden on its first frame
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(perfmon_sampling(), 1);
    cfg_set("QUIL_PERF_OVERLAY", "off");
    EXPECT_EQ(frame(), 0);
    const char* key = "QUIL_PERF_OVERLAY";
    cfg_reset(&key, 1);
}

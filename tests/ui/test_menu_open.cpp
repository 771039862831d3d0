// The menu's open state: toggles from two threads serialise and each logs once, the renderer's
// failure closes the menu for good, and the performance overlay's mode cycles through its three
// values.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "tests/common/test_util.h"

namespace {

TEST(menu_open, two_toggles_at_once_open_and_close_once_each) {
    ASSERT_EQ(menu_is_open(), 0);
    for (int round = 0; round < 20; round++) {
        std::string log = capture_stderr([] {
            std::thread a(menu_toggle), b(menu_toggle);
            a.join();
            b.join();
        });
        EXPECT_EQ(menu_is_open(), 0);
        EXPECT_EQ(count_of(log, "menu: open"), 1) << log;
        EXPECT_EQ(count_of(log, "menu: closed"), 1) << log;
        EXPECT_EQ(menu_take_reset(), 1);
    }
}

TEST(menu_open, after_a_renderer_failure_the_menu_stays_closed) {
    in_child([] {
        menu_toggle();
        ASSERT_EQ(menu_is_open(), 1);
        menu_fail();
        EXPECT_EQ(menu_is_open(), 0);
        menu_toggle();
        EXPECT_EQ(menu_is_open(), 0);
        EXPECT_EQ(menu_failed(), 1);
    });
}

TEST(menu_open, the_overlay_mode_cycles_off_fps_full) {
    const char* key = "QUIL_PERF_OVERLAY";
    cfg_reset(&key, 1);
    menu_take_perf_save();
    const char* want[] = {"fps", "full", "off", "fps"};
    for (const char* w : want) {
        menu_perf_cycle();
        EXPECT_STREQ(cfg_value(key), w);
        EXPECT_EQ(menu_take_perf_save(), 1) << "the next frame saves the settings";
    }
    cfg_set(key, "bogus");
    menu_perf_cycle();
    EXPECT_STREQ(cfg_value(key), "fps");
    cfg_reset(&key, 1);
}

}  // namespace

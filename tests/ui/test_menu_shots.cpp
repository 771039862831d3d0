// The screenshot test mode on the real present path under Xvfb on lavapipe: QUIL_MENU_TEST opens
// the menu at a frame and photographs each of the eight tabs, one page every few frames; each
// shot is a PNG of the presented image in which the menu's pixels differ from the game's
// picture. The test mode is read once per process, so this program holds one test.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/ui/menu.h"
#include "runtime/nvn/gfx.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/present_test_util.h"

namespace {

class menu_shots : public VkValidated {};

TEST_F(menu_shots, the_test_mode_photographs_the_eight_tabs) {
    TempDir dir;
    StoredSetting open("QUIL_MENU_TEST", "120:10");
    StoredSetting where("QUIL_MENU_TEST_DIR", dir.path.c_str());
    gfx_window_start();
    gfx_window_resize(320, 240);
    TestImage img(320, 240, uniform(320, 240, 0xff204080u));
    ASSERT_TRUE(img.ok);
    // The back end counts every presented frame; the menu's hook sees the count.
    std::string log = capture_stderr([&] {
        for (int i = 0; i < 205; i++) {
            img.present();
            __atomic_add_fetch(&gfx_counters.frames, 1, __ATOMIC_RELAXED);
        }
    });
    EXPECT_NE(log.find("menu: test hook: open at frame 120, 10 frames per page, 0 settings changes"), std::string::npos)
        << log;
    EXPECT_EQ(count_of(log, "menu: open"), 1) << log;
    EXPECT_EQ(count_of(log, "menu: closed"), 1) << log;
    EXPECT_FALSE(menu_is_open());
    for (int page = 0; page < 8; page++) {
        const std::string name = dir.at("menu-test-" + std::to_string(130 + 10 * page) + "-" + std::to_string(page) + ".png");
        uint32_t w, h;
        std::vector<uint8_t> px = png_pixels(read_file(name), &w, &h);
        ASSERT_EQ(px.size(), 320u * 240 * 4) << name;
        // The game's picture is one colour; the backdrop darkens it and the window covers its middle.
        int drawn = 0;
        for (size_t i = 0; i < px.size(); i += 4) drawn += px[i] != 0x80 || px[i + 1] != 0x40 || px[i + 2] != 0x20;
        EXPECT_GT(drawn, 320 * 240 / 2) << name;
        uint32_t centre;
        memcpy(&centre, &px[(120 * 320 + 160) * 4], 4);
        EXPECT_NE(centre, 0xff204080u) << name;
    }
    int files = 0;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (dirent* e = readdir(d)) files += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(files, 8) << "one shot per page and no more";
}

}  // namespace

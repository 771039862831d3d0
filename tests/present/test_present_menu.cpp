// The present path with an overlay menu that draws: its pass lands on top of the picture, and a
// test shot of the frame is written as a PNG of what was presented (checked with zlib).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/present/present.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/present_test_util.h"

namespace {

struct MenuState {
    int frames = 0;
    MenuTarget last = {};
    std::string shot;   // asked for at the next frame when not empty
} g_menu;

// The menu of this program: draws a 20 x 10 rectangle of opaque red at (8, 4) every frame.
int fake_menu_frame(uint64_t, const MenuTarget* target, const char** shot) {
    g_menu.frames++;
    g_menu.last = *target;
    *shot = g_menu.shot.empty() ? nullptr : g_menu.shot.c_str();
    return 1;
}

void fake_menu_draw(VkCommandBuffer cb) {
    VkClearAttachment a = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    a.clearValue.color = {{1.0f, 0.0f, 0.0f, 1.0f}};
    VkClearRect r = {{{8, 4}, {20, 10}}, 0, 1};
    vkCmdClearAttachments(cb, 1, &a, 1, &r);
}

bool in_menu(uint32_t x, uint32_t y) { return x >= 8 && x < 28 && y >= 4 && y < 14; }

class present_menu : public VkValidated {
  protected:
    void SetUp() override {
        VkValidated::SetUp();
        if (HasFatalFailure()) return;
        gfx_present_test_menu(fake_menu_frame, fake_menu_draw);
        gfx_window_start();
        gfx_window_resize(320, 240);
    }
    void TearDown() override {
        gfx_present_test_menu(nullptr, nullptr);
        VkValidated::TearDown();
    }
};

TEST_F(present_menu, the_menu_draws_over_the_picture_and_gets_its_target) {
    vk_present_capture(1);
    TestImage img(320, 180, pattern(320, 180));
    ASSERT_TRUE(img.ok);
    img.present();
    Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, 320u);
    EXPECT_EQ(g_menu.last.width, 320u);
    EXPECT_EQ(g_menu.last.height, 240u);
    EXPECT_EQ(g_menu.last.image_w, 320);
    EXPECT_EQ(g_menu.last.image_h, 180);
    EXPECT_EQ((int32_t)g_menu.last.format, c.fmt);
    EXPECT_EQ(g_menu.last.device, vk_ctx()->device);
    int bad = 0;
    for (uint32_t y = 0; y < c.h; y++)
        for (uint32_t x = 0; x < c.w; x++) {
            uint32_t want = in_menu(x, y)            ? as_stored(0xff0000ffu, c.fmt)
                            : y >= 30 && y < 210     ? as_stored(pattern_rgba(x, y - 30), c.fmt)
                                                     : 0xff000000u;
            bad += c.at(x, y) != want;
        }
    EXPECT_EQ(bad, 0);
    img.present();
    EXPECT_EQ(g_menu.last.scaler, 0) << "the previous frame was shown 1:1";
}

// What the menu is told of the previous frame's scaling, which the performance overlay shows: a
// picture made smaller with FSR chosen is scaled bilinearly, and says it was a downscale.
TEST_F(present_menu, the_target_says_how_and_why_the_picture_was_scaled) {
    const struct {
        uint32_t w, h;
        const char* upscaler;
        int scaler;
    } cases[] = {
        {320, 180, "fsr", 0},        // 1:1 in the 320 x 240 window
        {640, 360, "fsr", 3},        // made smaller: FSR only enlarges
        {640, 360, "bilinear", 1},   // the chosen bilinear scaling
        {480, 180, "fsr", 3},        // narrower, as high
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.upscaler);
        StoredSetting up("QUIL_UPSCALER", c.upscaler);
        TestImage img(c.w, c.h, pattern(c.w, c.h));
        ASSERT_TRUE(img.ok);
        img.present();
        img.present();
        EXPECT_EQ(g_menu.last.scaler, c.scaler);
    }
}

TEST_F(present_menu, a_test_shot_writes_the_presented_frame_as_a_png) {
    TempDir dir;
    g_menu.shot = dir.at("shot.png");
    TestImage img(320, 180, pattern(320, 180));
    ASSERT_TRUE(img.ok);
    std::string log = capture_stderr([&] { img.present(); });
    g_menu.shot.clear();
    EXPECT_NE(log.find("gfx: menu test shot " + dir.at("shot.png") + " (320x240)"), std::string::npos) << log;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = png_pixels(read_file(dir.at("shot.png")), &w, &h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    ASSERT_EQ(px.size(), 320u * 240 * 4);
    int bad = 0;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t want = in_menu(x, y) ? 0xff0000ffu : y >= 30 && y < 210 ? pattern_rgba(x, y - 30) : 0xff000000u;
            uint32_t got;
            memcpy(&got, &px[((size_t)y * w + x) * 4], 4);
            bad += got != want;
        }
    EXPECT_EQ(bad, 0) << "the shot holds R, G, B, A with alpha 255";
}

}  // namespace

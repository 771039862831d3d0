// The present path: picture fit and crop, the swapchain's format, present mode and image count
// from given lists, and on the real window and device presents compared pixel by pixel with
// their black bars, the swapchain after a resize, the present-mode setting while running,
// flips, captures and the flight recorder's thumbnails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Decisions

struct FitCase {
    // Picture size `cw` x `ch`, target size `dw` x `dh`, and the expected rectangle as x, y,
    // width, height within the target.
    int cw, ch, dw, dh, stretch;
    int32_t want[4];
};

TEST(present_fit, rectangles_keep_the_aspect_with_even_sizes_centred) {
    // The free space is halved towards zero: 1000 x 1000 in 1919 x 1080 leaves 839 columns, so x
    // is 419 and the right bar is one column wider. The evening of a size comes before the
    // centring: 3 x 1 in 100 x 100 gets height 34, then y = (100 - 34) / 2 = 33.
    const FitCase cases[] = {
        {1280, 720, 1920, 1200, 0, {0, 60, 1920, 1080}},     // wider target: bars above and below
        {1000, 1000, 1919, 1080, 0, {419, 0, 1080, 1080}},   // taller picture: bars left and right
        {640, 360, 1920, 1080, 0, {0, 0, 1920, 1080}},       // same aspect: the whole target
        {640, 360, 800, 600, 0, {0, 75, 800, 450}},          // 360 * 800 / 640 = 450
        {3, 1, 100, 100, 0, {0, 33, 100, 34}},               // 33.3 rounds to 33, made even
        {1, 1, 101, 99, 0, {0, 0, 100, 99}},                 // 99 made even is 100, the height is cut to 99
        {1280, 720, 1920, 1200, 1, {0, 0, 1920, 1200}},      // stretched
        {0, 720, 1920, 1080, 0, {0, 0, 1920, 1080}},         // no picture: the whole target
        {1280, -1, 1920, 1080, 0, {0, 0, 1920, 1080}},
    };
    for (const FitCase& c : cases) {
        int32_t r[4];
        gfx_fit_rect_mode(c.cw, c.ch, c.dw, c.dh, c.stretch, r);
        // The arrays are copied into vectors because == on arrays would compare addresses; a
        // failure also prints all four values.
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.want, c.want + 4))
            << c.cw << "x" << c.ch << " in " << c.dw << "x" << c.dh << (c.stretch ? " stretched" : "");
    }
}

TEST(present_fit, the_setting_stretches_only_for_stretch) {
    int32_t r[4];
    // An unknown word and an empty text act like "keep": 1280 x 720 becomes 1920 x 1080 in the
    // 1920 x 1200 target, so y is (1200 - 1080) / 2 = 60.
    for (const char* keep : {"keep", "letterbox", ""}) {
        StoredSetting s("QUIL_PICTURE_FIT", keep);
        gfx_fit_rect(1280, 720, 1920, 1200, r);
        EXPECT_EQ(r[1], 60) << keep;
    }
    StoredSetting s("QUIL_PICTURE_FIT", "stretch");
    gfx_fit_rect(1280, 720, 1920, 1200, r);
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{0, 0, 1920, 1200}));
}

struct CropCase {
    const char* what;
    // False passes a null crop, which is a different input from a crop whose numbers are all zero.
    bool has;
    int32_t crop[4];
    int32_t want[4];
};

TEST(present_fit, crops_are_used_when_they_have_a_size_and_cut_at_the_edge) {
    // A negative corner moves to 0 and the size stays: -5, -7 with 100 x 50 still gives 100 x 50,
    // not 95 x 43. At the far edge the size is cut: 640 - 600 = 40 and 360 - 300 = 60. A corner at
    // 700 leaves no width in a 640 wide image, so the whole image is used, as for a crop without a
    // size.
    const CropCase cases[] = {
        {"none", false, {}, {0, 0, 640, 360}},
        {"zero width", true, {10, 10, 0, 100}, {0, 0, 640, 360}},
        {"zero height", true, {10, 10, 100, 0}, {0, 0, 640, 360}},
        {"negative width", true, {10, 10, -5, 100}, {0, 0, 640, 360}},
        {"inside", true, {16, 8, 320, 180}, {16, 8, 320, 180}},
        {"negative corner", true, {-5, -7, 100, 50}, {0, 0, 100, 50}},
        {"past the edge", true, {600, 300, 100, 100}, {600, 300, 40, 60}},
        {"beyond the image", true, {700, 0, 10, 10}, {0, 0, 640, 360}},
    };
    for (const CropCase& c : cases) {
        int32_t r[4];
        gfx_source_rect(c.has ? c.crop : nullptr, 640, 360, r);
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.want, c.want + 4)) << c.what;
    }
}

TEST(present_choice, formats_prefer_bgra_then_rgba_unorm_with_srgb_nonlinear_space) {
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, ext = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    struct Case {
        std::vector<VkSurfaceFormatKHR> list;
        // The pick is an index into the list, not a format. The colour space counts before the
        // channel order: BGRA in the extended space loses to RGBA in the nonlinear one. When no
        // entry has both a wanted format and the space, the answer is 0, the first entry.
        uint32_t want;
    } cases[] = {
        {{{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}, 1},   // lavapipe's order
        {{{VK_FORMAT_R8G8B8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}, 1},
        {{{VK_FORMAT_B8G8R8A8_UNORM, ext}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}}, 1},
        {{{VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}, {VK_FORMAT_R16G16B16A16_SFLOAT, ext}}, 0},
        {{{VK_FORMAT_B8G8R8A8_UNORM, ext}}, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(gfx_pick_format(cases[i].list.data(), (uint32_t)cases[i].list.size()), cases[i].want) << "case " << i;
}

TEST(present_choice, present_modes_follow_the_setting_when_the_surface_has_them) {
    const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                               VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    // FIFO is the one mode Vulkan requires of a surface that can present, which makes it usable as
    // the fallback.
    const std::vector<VkPresentModeKHR> fifo_only = {VK_PRESENT_MODE_FIFO_KHR};
    struct Case {
        const char* setting;
        const std::vector<VkPresentModeKHR>* modes;
        VkPresentModeKHR want;
        const char* name;
    } cases[] = {
        {"mailbox", &all, VK_PRESENT_MODE_MAILBOX_KHR, "mailbox"},
        {"immediate", &all, VK_PRESENT_MODE_IMMEDIATE_KHR, "immediate"},
        {"fifo", &all, VK_PRESENT_MODE_FIFO_KHR, "fifo"},
        {"fifo_relaxed", &all, VK_PRESENT_MODE_FIFO_KHR, "fifo"},   // any other text
        {"Mailbox", &all, VK_PRESENT_MODE_FIFO_KHR, "fifo"},
        {"mailbox", &fifo_only, VK_PRESENT_MODE_FIFO_KHR, "fifo"},   // the surface lacks it
        {"immediate", &fifo_only, VK_PRESENT_MODE_FIFO_KHR, "fifo"},
        {nullptr, &all, VK_PRESENT_MODE_FIFO_KHR, "fifo"},
    };
    for (const Case& c : cases) {
        VkPresentModeKHR m = gfx_pick_present_mode(c.setting, c.modes->data(), (uint32_t)c.modes->size());
        EXPECT_EQ(m, c.want) << (c.setting ? c.setting : "(unset)");
        // The name belongs to the mode that was picked, not to the text of the setting, so
        // "mailbox" on a surface without it reads "fifo".
        EXPECT_STREQ(gfx_present_mode_name(m), c.name);
    }
    // With a count of 0 the list pointer is null and must not be read.
    EXPECT_EQ(gfx_pick_present_mode("mailbox", nullptr, 0), VK_PRESENT_MODE_FIFO_KHR) << "no modes reported";
}

TEST(present_choice, image_counts_and_extents) {
    struct Case {
        // The usual count is one above the minimum, cut to the maximum: 2..3 gives 3, while 3..3
        // stays at 3. A maximum of 0 is Vulkan's way of saying there is no limit, so 2..0 gives 3.
        uint32_t min, max, want;
    } cases[] = {{2, 0, 3}, {3, 4, 4}, {2, 3, 3}, {1, 2, 2}, {3, 3, 3}, {9, 0, 8}, {7, 16, 8}};
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR caps = {};
        caps.minImageCount = c.min;
        caps.maxImageCount = c.max;
        EXPECT_EQ(gfx_image_count(&caps), c.want) << c.min << ".." << c.max;
    }
    VkSurfaceCapabilitiesKHR caps = {};
    // A size reported by the surface wins over the 1920 x 1080 passed in.
    caps.currentExtent = {800, 600};
    VkExtent2D e = gfx_swap_extent(&caps, 1920, 1080);
    EXPECT_EQ(e.width, 800u);
    EXPECT_EQ(e.height, 600u);
    // All bits set in both fields is Vulkan's mark for a surface that takes its size from the
    // swapchain; the size passed in is then used.
    caps.currentExtent = {0xffffffffu, 0xffffffffu};
    e = gfx_swap_extent(&caps, 1280, 720);
    EXPECT_EQ(e.width, 1280u);
    EXPECT_EQ(e.height, 720u);
    // The mark from above still stands in `caps`, so the zero size passes through and is not
    // raised to 1.
    e = gfx_swap_extent(&caps, 0, 0);
    EXPECT_EQ(e.width, 0u) << "a minimised window has no extent";
}

TEST(present_choice, thumbnails_are_capped_to_half_the_heap) {
    const uint64_t two_gib = 2ull << 30;
    EXPECT_EQ(gfx_thumbs_fit(100000, two_gib, GFX_THUMB_BYTES), 4660u);   // 2^30 / 230,400 = 4,660.3
    EXPECT_EQ(gfx_thumbs_fit(600, two_gib, GFX_THUMB_BYTES), 600u);
    // Half of 100,000 bytes is less than one thumbnail of 230,400, so the count falls to 0 and not
    // to a minimum of one.
    EXPECT_EQ(gfx_thumbs_fit(600, 100000, GFX_THUMB_BYTES), 0u);
    EXPECT_EQ(gfx_thumbs_fit(600, 0, GFX_THUMB_BYTES), 600u) << "an unknown heap caps nothing";
}

// ---------------------------------------------------------------------------------------------
// On the window and the device

class present_gpu : public VkValidated {
  protected:
    void SetUp() override {
        VkValidated::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone; without this test
        // the window would be started without a working device.
        if (HasFatalFailure()) return;
        gfx_window_start();
        // Capture has to be on before a present for `captured()` to have its pixels.
        vk_present_capture(1);
    }
    void TearDown() override {
        vk_present_capture(0);
        VkValidated::TearDown();
    }
};

// Every pixel: inside the rectangle `pixel_at(x - rx, y - ry)`, outside opaque black.
template <class F>
void expect_picture(const Captured& c, const int32_t rect[4], F pixel_at) {
    int bad = 0;
    for (uint32_t y = 0; y < c.h; y++)
        for (uint32_t x = 0; x < c.w; x++) {
            // Outside the rectangle `pixel_at` is not called: there the unsigned subtraction x -
            // rect[0] could wrap round to a huge coordinate.
            bool in = (int)x >= rect[0] && (int)x < rect[0] + rect[2] && (int)y >= rect[1] && (int)y < rect[1] + rect[3];
            // The expected colour is converted to the swapchain's channel order. Opaque black
            // needs no conversion, since swapping red and blue leaves it the same.
            uint32_t want = in ? as_stored(pixel_at(x - rect[0], y - rect[1]), c.fmt) : 0xff000000u;
            // `bad` rises for each wrong pixel because the increment runs whenever the first test
            // holds, but just the first five are printed. A wholly wrong picture would otherwise
            // flood the log.
            if (c.at(x, y) != want && bad++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << c.at(x, y) << ", expected " << want;
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(present_gpu, a_picture_lands_pixel_exact_between_black_bars) {
    // At 320 wide the picture is shown 1:1, so no filter mixes neighbouring pixels and the pattern
    // can be compared exactly.
    gfx_window_resize(320, 240);
    TestImage img(320, 180, pattern(320, 180));
    ASSERT_TRUE(img.ok);
    img.present();
    Captured c = captured();
    ASSERT_EQ(c.w, 320u);
    ASSERT_EQ(c.h, 240u);
    const int32_t rect[4] = {0, 30, 320, 180};   // (240 - 180) / 2 above and below
    expect_picture(c, rect, pattern_rgba);
}

TEST_F(present_gpu, a_crop_shows_its_rectangle_only) {
    gfx_window_resize(160, 120);
    TestImage img(320, 180, pattern(320, 180));
    ASSERT_TRUE(img.ok);
    // The crop is as wide as the window, so it too is shown 1:1, with bars of (120 - 90) / 2 = 15
    // rows.
    const int32_t crop[4] = {16, 8, 160, 90};
    img.present(crop);
    Captured c = captured();
    ASSERT_EQ(c.w, 160u);
    const int32_t rect[4] = {0, 15, 160, 90};
    // The first pixel shown is the crop's corner, source pixel (16, 8), hence the offsets.
    expect_picture(c, rect, [](uint32_t x, uint32_t y) { return pattern_rgba(x + 16, y + 8); });
}

TEST_F(present_gpu, a_resize_rebuilds_the_swapchain_at_the_client_size) {
    // One colour stays the same under scaling, so the edges of the bars alone show whether the
    // rectangle is right, whatever filter is used.
    TestImage img(64, 36, uniform(64, 36, 0xff204080u));
    ASSERT_TRUE(img.ok);
    // The 64x36 picture at each size: full width, height 36 * w / 64 to the nearest pixel, made even.
    const struct {
        int w, h;
        int32_t rect[4];
    } sizes[] = {
        {200, 150, {0, 18, 200, 114}},   // 112.5 rounds to 113, made even 114; (150 - 114) / 2 = 18
        {96, 200, {0, 73, 96, 54}},      // 54; (200 - 54) / 2 = 73
        {1280, 720, {0, 0, 1280, 720}},  // the same aspect: the whole image
    };
    for (const auto& [w, h, rect] : sizes) {
        gfx_window_resize(w, h);
        int cw = 0, ch = 0;
        wsys_client_size(&cw, &ch);
        EXPECT_EQ(cw, w);
        EXPECT_EQ(ch, h);
        // One present after the resize must be enough: its own capture already has the new size.
        img.present();
        Captured c = captured();
        ASSERT_EQ((int)c.w, w);
        ASSERT_EQ((int)c.h, h);
        expect_picture(c, rect, [](uint32_t, uint32_t) { return 0xff204080u; });
    }
}

TEST_F(present_gpu, stretch_covers_the_whole_image) {
    gfx_window_resize(200, 200);
    // Keeping the aspect would give 200 x 114 with 43 black rows above and below, which the
    // comparison with the full rectangle would report.
    StoredSetting fit("QUIL_PICTURE_FIT", "stretch");
    TestImage img(64, 36, uniform(64, 36, 0xff3050a0u));
    ASSERT_TRUE(img.ok);
    img.present();
    Captured c = captured();
    ASSERT_EQ(c.w, 200u);
    const int32_t rect[4] = {0, 0, 200, 200};
    expect_picture(c, rect, [](uint32_t, uint32_t) { return 0xff3050a0u; });
}

TEST_F(present_gpu, turning_capture_off_drops_the_capture) {
    TestImage img(64, 36, uniform(64, 36, 0xff000000u));
    ASSERT_TRUE(img.ok);
    img.present();
    // Shows that capture worked in the first place; otherwise the empty results below would prove
    // nothing.
    EXPECT_FALSE(captured().px.empty());
    vk_present_capture(0);
    EXPECT_TRUE(captured().px.empty());
    img.present();
    EXPECT_TRUE(captured().px.empty()) << "captured while capture is off";
}

TEST_F(present_gpu, a_blit_waits_for_its_flip_and_a_second_flip_presents_nothing) {
    TestImage img(64, 36, uniform(64, 36, 0xff00ff00u));
    ASSERT_TRUE(img.ok);
    // Blit and flip are called apart here, where the other tests use `img.present()`, so that a
    // flip without a new blit can follow.
    vk_present_blit(img.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_FORMAT_R8G8B8A8_UNORM, 64, 36, nullptr);
    vk_present_flip();
    vk_present_flip();   // presenting the image again would be an error of the validation layer
    // A normal present must still work after the flip that had nothing to show.
    img.present();
    EXPECT_FALSE(captured().px.empty());
}

TEST_F(present_gpu, the_present_mode_setting_rebuilds_the_swapchain_while_running) {
    TestImage img(64, 36, uniform(64, 36, 0xff000000u));
    ASSERT_TRUE(img.ok);
    img.present();
    std::string log = capture_stderr([&] {
        // The setting lives as long as the lambda's scope, so the presents after it run without
        // it. The surface must offer immediate mode, as the choice would otherwise fall back to
        // fifo.
        StoredSetting mode("QUIL_VK_PRESENT", "immediate");
        img.present();   // sees the change
        img.present();   // rebuilds
        EXPECT_STREQ(gfx_window_present_mode(), "immediate");
    });
    // The change is logged once, although two presents ran under the setting.
    EXPECT_EQ(count_of(log, "gfx: present mode immediate (QUIL_VK_PRESENT=immediate)"), 1) << log;
    // The way back takes two presents as well: one to see the change and one to rebuild.
    img.present();
    img.present();
    EXPECT_STRNE(gfx_window_present_mode(), "immediate") << "the setting is gone";
}

TEST_F(present_gpu, thumbnails_are_read_once_finished_and_until_overwritten) {
    // The window has the picture's 16:9 shape, so no black bars get into the thumbnail and all its
    // pixels can be compared with one colour.
    gfx_window_resize(320, 180);
    vk_thumbs_enable(4);
    TestImage img(64, 36, uniform(64, 36, 0xff7f3f1fu));
    ASSERT_TRUE(img.ok);
    std::vector<uint8_t> th(GFX_THUMB_BYTES);
    // The slot is the frame number modulo the ring size: 1001 % 4 = 1.
    const uint64_t first = 1001;   // slot 1 of 4
    // The number is given before the present whose picture is to be kept under it.
    vk_thumbs_frame(first);
    img.present();
    EXPECT_FALSE(vk_thumbs_read(first, th.data())) << "its copy may still run";
    img.present();
    img.present();   // the slot's fence was waited: the copy is known finished
    ASSERT_TRUE(vk_thumbs_read(first, th.data()));
    int bad = 0;
    // The image's colour 0xff7f3f1f has red in its lowest byte, so R, G, B are 1f, 3f, 7f. Each
    // pixel adds at most 1 to the count, and alpha is not compared.
    for (size_t i = 0; i < th.size(); i += 4) bad += th[i] != 0x1f || th[i + 1] != 0x3f || th[i + 2] != 0x7f;
    EXPECT_EQ(bad, 0) << "thumbnail pixels in R, G, B order";
    EXPECT_FALSE(vk_thumbs_read(first + 1, th.data())) << "never taken";
    EXPECT_FALSE(vk_thumbs_read(0, th.data()));
    // 1005 % 4 = 1 again. From here the old number must be refused even if the new copy has not
    // finished, or a reader could get a half-written picture or that of another frame.
    vk_thumbs_frame(first + 4);   // the same ring slot
    img.present();
    EXPECT_FALSE(vk_thumbs_read(first, th.data())) << "its slot is being rewritten";
}

TEST_F(present_gpu, start_up_logs_the_window_and_the_swapchain) {
    // The window exists already in this program; a release and a new start make a new swapchain.
    std::string log = capture_stderr([] {
        // SetUp has already started the window outside the log capture, so its lines would be
        // missed without this release and new start.
        gfx_window_release_vk();
        gfx_window_start();
    });
    EXPECT_NE(log.find("gfx: swapchain ready, "), std::string::npos) << log;
    EXPECT_NE(log.find("gfx: window "), std::string::npos) << log;
    TestImage img(64, 36, uniform(64, 36, 0xff000000u));
    ASSERT_TRUE(img.ok);
    // SetUp's request for captures came before the release, so it is made again for the new
    // swapchain.
    vk_present_capture(1);
    img.present();
    EXPECT_FALSE(captured().px.empty()) << "presents work after a release and a new start";
}

}  // namespace

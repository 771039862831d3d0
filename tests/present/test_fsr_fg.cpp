// FSR 3 frame generation: when it is wanted and why not, the surface formats it passes, the device's
// queue count on this machine, and, with the stand-in's swapchain on the real window (its four
// queues all the device's one queue), presents that configure generation and record the prepare
// dispatch with the frame record's inputs, the shown rate, and the way back to an ordinary
// swapchain.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "runtime/present/ffx_api.h"
#include "runtime/present/present.h"
#include "runtime/present/upscale.h"
#include "runtime/present/vk_fg.h"
#include "runtime/present/vk_fsr3.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/fake_ffx.h"
#include "tests/present/present_test_util.h"
#include "tests/present/upscale_test_util.h"

namespace {

FakeFfx* fake() {
    void* lib = dlopen((fake_dir("ffx_loader") + "/" FFX_LOADER_LIB).c_str(), RTLD_NOW);
    auto get = lib ? (FakeFfx * (*)()) dlsym(lib, "fake_ffx") : nullptr;
    return get ? get() : nullptr;
}

class fsr_fg : public VkValidated {
  protected:
    FakeFfx* ffx = nullptr;
    void SetUp() override {
        VkValidated::SetUp();
        // The release comes before the folder is chosen: an earlier test's failure or loaded
        // library would otherwise decide this test's answer. The record is cleared last, so
        // nothing the release did shows up in the counts.
        vk_fg_release(nullptr);
        up_test_lib_dir(fake_dir("ffx_loader").c_str());
        ffx = fake();
        ASSERT_NE(ffx, nullptr);
        *ffx = {};
    }
    void TearDown() override {
        // Released first, while the lister and the library folder of the test are still in place.
        vk_fg_release(nullptr);
        vk_fg_test_queue_lister(nullptr);
        up_test_lib_dir(nullptr);
        VkValidated::TearDown();
    }
};

TEST_F(fsr_fg, when_it_is_wanted) {
    EXPECT_EQ(vk_fg_wanted(), 0) << "off by default";
    StoredSetting on("QUIL_FRAME_GEN", "1");
    // Two calls and one line expected: the reason is logged once, while the answer stays 0 on each
    // call.
    std::string err = capture_stderr([&] {
        EXPECT_EQ(vk_fg_wanted(), 0);
        EXPECT_EQ(vk_fg_wanted(), 0);
    });
    EXPECT_EQ(count_of(err, "vk: frame generation off: it needs fsr3 = 1 for its depth, motion vectors and HUD-less picture"),
              1);
    StoredSetting fsr3("QUIL_FSR3", "1");
    // No release was needed in between: a missing fsr3 setting is not a final failure, unlike the
    // library failure below.
    EXPECT_EQ(vk_fg_wanted(), 1);

    // Forgets the library found so far, so that the next call looks in the new folder.
    vk_fg_release(nullptr);
    up_test_lib_dir(fake_dir("ffx_single").c_str());
    err = capture_stderr([&] { EXPECT_EQ(vk_fg_wanted(), 0); });
    EXPECT_EQ(count_of(err, "vk: frame generation off: " + fake_dir("ffx_single") + "/" FFX_LOADER_LIB " is not next"), 0)
        << "the folder holds the single library only";
    // The message gives the bare file name, which is why the count with the folder in front of it
    // must be 0.
    EXPECT_EQ(count_of(err, "vk: frame generation off: " FFX_LOADER_LIB " is not next to the executable"), 1) << err;
    up_test_lib_dir(fake_dir("ffx_loader").c_str());
    // The good folder is back, yet the answer is still 0, as the earlier failure is kept and the
    // folder is not searched again.
    EXPECT_EQ(vk_fg_wanted(), 0) << "a failure is final until the release";
}

TEST_F(fsr_fg, a_library_without_query_or_configure_is_refused) {
    TempDir dir;
    // Puts the single library under the loader's file name: the file is found and opens, and the
    // refusal must come from its entry points, not from its name.
    ASSERT_EQ(symlink((fake_dir("ffx_single") + "/" FFX_SINGLE_LIB).c_str(), dir.at(FFX_LOADER_LIB).c_str()), 0);
    up_test_lib_dir(dir.path.c_str());
    StoredSetting on("QUIL_FRAME_GEN", "1"), fsr3("QUIL_FSR3", "1");
    std::string err = capture_stderr([&] { EXPECT_EQ(vk_fg_wanted(), 0); });
    EXPECT_EQ(count_of(err, "lacks an ffx entry point"), 1) << err;
}

// A pure table lookup, so it needs neither the fixture nor a device. Formats without a counterpart
// give 0, here the 16-bit float format and the undefined one.
TEST(fsr_fg_formats, swapchain_formats_to_surface_formats) {
    const std::pair<VkFormat, uint32_t> table[] = {
        {VK_FORMAT_R8G8B8A8_UNORM, 10},         {VK_FORMAT_R8G8B8A8_SRGB, 12}, {VK_FORMAT_B8G8R8A8_UNORM, 14},
        {VK_FORMAT_B8G8R8A8_SRGB, 15},          {VK_FORMAT_A2B10G10R10_UNORM_PACK32, 17},
        {VK_FORMAT_R16G16B16A16_SFLOAT, 0},     {VK_FORMAT_UNDEFINED, 0},
    };
    for (const auto& t : table) EXPECT_EQ(vk_fg_ffx_format(t.first), t.second) << t.first;
}

// Expects a refusal with both settings on and a loadable library, leaving the queue count as the
// only obstacle.
TEST_F(fsr_fg, this_device_has_too_few_queues) {
    StoredSetting on("QUIL_FRAME_GEN", "1"), fsr3("QUIL_FSR3", "1");
    VkSwapchainCreateInfoKHR ci = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    ci.imageExtent = {64, 64};
    VkSwapchainKHR sc = VK_NULL_HANDLE;
    // Graphics queues, plus compute queues if there is a compute family (~0u means none), plus one
    // for a transfer queue that is not shared. One graphics queue, no compute family and a shared
    // transfer queue make 1 + 0 + 0 = 1.
    const uint32_t queues = vk->gfx_queue_count + (vk->comp_family != ~0u ? vk->comp_queue_count : 0) + !vk->xfer_shared;
    // With four or more queues the refusal cannot be provoked, so the test is skipped rather than
    // failed.
    if (queues >= 4) GTEST_SKIP() << "this device has " << queues << " queues";
    std::string err = capture_stderr([&] { EXPECT_EQ(vk_fg_swapchain(vk, &ci, &sc), 0); });
    EXPECT_EQ(count_of(err, "vk: frame generation off: this device offers " + std::to_string(queues) +
                                " distinct queues, its swapchain needs 4"),
              1)
        << err;
    EXPECT_EQ(sc, VK_NULL_HANDLE);
    // The refused swapchain also turns the wish off, although both settings are still 1.
    EXPECT_EQ(vk_fg_wanted(), 0);
    // -1 stands for generation not running; a running one that has no rate yet gives 0.
    EXPECT_FLOAT_EQ(vk_fg_shown_fps(1000), -1.0f);
}

// Fills all four slots with the graphics queue, so a device with a single queue gets past the
// check for four. The last parameter is ignored; the caller must have room for four entries.
int four_of_the_one_queue(VkCtx* c, VkQueueInfoFFXAPI* out, int) {
    for (int i = 0; i < 4; i++) out[i] = {c->gfx_queue, c->gfx_family, nullptr};
    return 4;
}

TEST_F(fsr_fg, the_replacement_swapchain_on_the_window) {
    // Set before the window restarts, because the queues are listed when the swapchain is created.
    vk_fg_test_queue_lister(four_of_the_one_queue);
    StoredSetting on("QUIL_FRAME_GEN", "1"), fsr3("QUIL_FSR3", "1");
    // The window is torn down and started again so that its swapchain is created with the settings
    // on; the resize then gives the 320 x 240 expected below.
    std::string err = capture_stderr([&] {
        gfx_window_release_vk();
        gfx_window_start();
        gfx_window_resize(320, 240);
    });
    ASSERT_EQ(vk_fg_active(), 1) << err;
    EXPECT_EQ(count_of(err, "vk: frame generation on: "), 1) << err;
    EXPECT_EQ(ffx->swapchain_creates, 1);
    EXPECT_GE(ffx->swapchain_recreates, 1) << "the resize recreates it through the library";
    EXPECT_EQ(ffx->queues[2], vk->gfx_queue);
    EXPECT_NE(ffx->fg_back_buffer_format, 0u);

    // Without a frame record: generation is off for the frame, the library presents it alone.
    TestImage img(160, 120, uniform(160, 120, 0xff204080u));
    ASSERT_TRUE(img.ok);
    err = capture_stderr([&] { img.present(); });
    EXPECT_EQ(count_of(err, "vk: frame generation will present about twice per frame"), 1);
    EXPECT_EQ(ffx->configures, 1);
    EXPECT_FALSE(ffx->last_configure.frameGenerationEnabled);
    EXPECT_EQ(ffx->last_configure.HUDLessColor.resource, nullptr);
    // The rectangle is that of the window, not of the 160 x 120 image presented into it.
    EXPECT_EQ(ffx->last_configure.generationRect.width, 320);
    EXPECT_EQ(ffx->last_configure.generationRect.height, 240);
    EXPECT_EQ(ffx->prepares, 0);
    EXPECT_GE(ffx->presents, 1);
    EXPECT_GE(ffx->acquires, 1);

    // With a fresh record: the HUD-less copy, and the prepare with the record's inputs; the frame
    // after a gap is a reset.
    GpuImage hudless(VK_FORMAT_R16G16B16A16_SFLOAT, 160, 120, VK_IMAGE_USAGE_SAMPLED_BIT);
    GpuImage depth(VK_FORMAT_R32_SFLOAT, 80, 60, VK_IMAGE_USAGE_SAMPLED_BIT);
    GpuImage motion(VK_FORMAT_R16G16B16A16_SFLOAT, 80, 60, VK_IMAGE_USAGE_SAMPLED_BIT);
    const uint64_t zero = 0;
    // The fill size is one pixel: 8 bytes for four 16-bit floats, 4 bytes for the single 32-bit
    // float of the depth.
    ASSERT_TRUE(hudless.fill(&zero, 8, VK_IMAGE_LAYOUT_GENERAL));
    ASSERT_TRUE(depth.fill(&zero, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    ASSERT_TRUE(motion.fill(&zero, 8, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    VkFsr3Debug d;
    vk_fsr3_debug(&d);
    VkFsrFrame fr = {1, 1, d.images_gen, depth.image, motion.image, hudless.image, 80, 60, 160, 120, {0.25f, -0.5f},
                     0.1f, 900.0f, 0.9f, 0};
    vk_fsr3_frame_show(&fr);
    img.present();
    EXPECT_TRUE(ffx->last_configure.frameGenerationEnabled);
    EXPECT_NE(ffx->last_configure.HUDLessColor.resource, nullptr);
    // The present without a record took number 1. Configure and prepare must carry the same number
    // for one frame.
    EXPECT_EQ(ffx->last_configure.frameID, 2u);
    ASSERT_EQ(ffx->prepares, 1);
    EXPECT_EQ(ffx->last_prepare.frameID, 2u);
    EXPECT_TRUE(ffx->last_prepare.reset);
    EXPECT_EQ(ffx->last_prepare.renderSize.width, 80u);
    EXPECT_FLOAT_EQ(ffx->last_prepare.jitterOffset.y, -0.5f);
    EXPECT_FLOAT_EQ(ffx->last_prepare.frameTimeDelta, 16.7f) << "no frame time: 16.7 ms";
    EXPECT_FLOAT_EQ(ffx->last_prepare.cameraFar, 900.0f);
    EXPECT_EQ(ffx->last_prepare.depth.resource, (void*)depth.image);
    EXPECT_EQ(ffx->last_prepare.depth.description.format, (uint32_t)FFX_API_SURFACE_FORMAT_R32_FLOAT);
    fr.frame_ms = 20;
    vk_fsr3_frame_show(&fr);
    img.present();
    // The present just before had a fresh record, so there is no gap and the history is kept.
    EXPECT_FALSE(ffx->last_prepare.reset);
    EXPECT_FLOAT_EQ(ffx->last_prepare.frameTimeDelta, 20.0f);
    fr.fresh = 0;   // the same game frame presented again
    vk_fsr3_frame_show(&fr);
    img.present();
    EXPECT_FALSE(ffx->last_configure.frameGenerationEnabled);
    // Still the two prepares of the fresh frames: a repeated frame records none.
    EXPECT_EQ(ffx->prepares, 2);

    // The shown rate: sampled no more than every 500 ms, two frames per present of the stand-in.
    const uint64_t t = 5000000000ull;
    // The first call only sets the starting point of the measurement, so there is no rate yet.
    EXPECT_FLOAT_EQ(vk_fg_shown_fps(t), 0.0f);
    img.present();
    EXPECT_FLOAT_EQ(vk_fg_shown_fps(t + 400000000ull), 0.0f) << "within 500 ms the last rate stands";
    // One present gave two frames in the 1 s since t: 2 / 1 = 2.0. The call at 400 ms did not move
    // the starting point, or the span would be 0.6 s.
    EXPECT_FLOAT_EQ(vk_fg_shown_fps(t + 1000000000ull), 2.0f);

    // Turned off while running: the present that notices rebuilds nothing yet; the next one goes
    // back to an ordinary swapchain.
    {
        // Must stay in scope for both presents, since the second one does the switch back.
        StoredSetting off("QUIL_FRAME_GEN", "0");
        err = capture_stderr([&] {
            img.present();
            img.present();
        });
    }
    EXPECT_EQ(vk_fg_active(), 0);
    // Two frames shown per present of the stand-in; the last configure is the one that turns it off.
    EXPECT_EQ(count_of(err, "vk: frame generation presented " + std::to_string(ffx->presents * 2) + " frames for " +
                                std::to_string(ffx->configures - 1) + " drawn"),
              1)
        << err;
    // The library is waited for exactly once on the way out, and no context is left alive.
    EXPECT_EQ(ffx->waits, 1);
    EXPECT_EQ(ffx->live_contexts, 0);
    EXPECT_FLOAT_EQ(vk_fg_shown_fps(t + 2000000000ull), -1.0f);
    // The lister is removed between release and start, so the new window is set up from the
    // device's own queue list. Leaving it to TearDown would be too late for this start.
    gfx_window_release_vk();
    vk_fg_test_queue_lister(nullptr);
    gfx_window_start();
}

}  // namespace

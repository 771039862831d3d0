// One frame of program 0's screen layer on the Vulkan back end with the validation layer: three
// sprites, a skinned box and overlay B at half drawn by the late hook, submitted and presented at
// 1920 x 1080; the presented picture is read back where the virtual screen's factors (4 and
// 1080 / 272) put each of them.
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"
#include "tests/game/program0/screens/p0_layers_frame.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;
using namespace p0_frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

// A colour under overlay B at 64 of 128: the byte 128 of black blended over it.
Rgb under_half_fade(Rgb c) {
    const double k = 1.0 - 128.0 / 255.0;
    return {(double)(int)(c.r * k), (double)(int)(c.g * k), (double)(int)(c.b * k)};
}

}  // namespace

class p0_layers_vulkan : public VkValidatedErrors {};

TEST_F(p0_layers_vulkan, SpriteBoxAndHalfFadeLandWhereTheFactorsPutThem) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    on_guest([&] {
        const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};   // the application's
        app_default_ops()->resources_startup(&resources);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kW, kH);
        build_scene();
        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        begin_frame(ctx, kW, kH, kClear);
        mode_sprite_frame_update();
        flow_late_hook();
        end_frame(ctx);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;
        drop_scene();
    });
    vk_present_drain();
    expect_clean_frames(before, 1);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // Display pixels: x times 4, y times 1080 / 272 (truncated); sprites 64 x 64 texels are 16 x
    // 16 units; the box's pieces keep their proportions (heights times 4 as well).
    Probe probes[] = {
        {"sprite 5 (40, 30) at (160, 119), 64 x 63", 192, 150, kGreen},
        {"sprite 5's last column and row", 223, 181, kGreen},
        {"sprite 6 at the origin, 32 x 31", 16, 15, kYellow},
        {"sprite 140 (400, 200) at (1600, 794)", 1616, 809, kYellow},
        {"the box's fill (199, 99) at (796, 393), 168 x 88", 880, 440, kBlue},
        {"the box's top edge (200, 68) at (800, 270), 160 x 128", 880, 320, kRed},
        {"the box's left edge (168, 100) at (672, 397), 128 x 80", 700, 430, kRed},
        {"the box's bottom right corner (240, 120) at (960, 476), 128 x 128", 1050, 560, kRed},
        {"right of sprite 5", 230, 150, kClear},
        {"below sprite 6", 16, 40, kClear},
        {"left of the box", 660, 430, kClear},
        {"far from everything", 1200, 900, kClear},
    };
    for (Probe& p : probes) p.colour = under_half_fade(p.colour);
    expect_probes(c, probes);
}

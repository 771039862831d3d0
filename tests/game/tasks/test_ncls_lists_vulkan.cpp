// The title inside the running task tree scene on the Vulkan back end with the validation layer:
// Engine C's handler registry runs scene 13 every frame, the texture registry makes the title's two
// pictures from TGA files of one colour each, and every frame is drawn and presented at
// 1920 x 1080. Thirty frames after the title sequence starts, the presented picture is read back
// where the scale pair (4 and 1080 / 272) puts the pictures, at the fades worked out by hand.
#include "game/app/app.h"
#include "game/app/sprite_draw.h"
#include "game/engine_c/engine_c.h"
#include "game/foundation/handle_table.h"
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "game/tasks/ncls_task.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"
#include "tests/game/tasks/ncls_vulkan_files.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

constexpr Rgb kClear{32, 64, 128}, kGreen{40, 200, 60}, kRed{200, 30, 40};

// A colour at alpha a over another.
Rgb over(Rgb c, double a, Rgb under) {
    const double k = a / 255.0;
    return {c.r * k + under.r * (1 - k), c.g * k + under.g * (1 - k), c.b * k + under.b * (1 - k)};
}

NclsTask* find_type(NclsTask* t, int32_t type) {
    if (!t) return nullptr;
    if (t->type_id == type) return t;
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++)
        if (NclsTask* f = find_type(ncls_task_child_at(t, i), type)) return f;
    return nullptr;
}

}  // namespace

class ncls_lists_vulkan : public VkValidatedErrors {};

TEST_F(ncls_lists_vulkan, title_pictures_at_their_places_and_fades) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    // The first picture 480 x 272 texels (drawn 120 x 68 units at (0, 0)), the second 320 x 100
    // (80 x 25 units, centred at ((480 - 80) / 2, 8) = (200, 8)).
    const NclsData& d = ncls_data();
    ncls_test::vulkan_files()[d.holder_resources[0]->name] = solid_tga(480, 272, kGreen);
    ncls_test::vulkan_files()[d.holder_resources[1]->name] = solid_tga(320, 100, kRed);
    gutil_texreg_files_set(&ncls_test::kVulkanFiles);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    int frames = 0, started = -1;
    on_guest([&] {
        const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};
        app_default_ops()->resources_startup(&resources);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kW, kH);
        const float pair[2] = {screen_scale_x, screen_scale_y};
        screen_scale_x = 4.0f;
        screen_scale_y = 1080.0f / 272.0f;
        engc_handlers_init();
        engc_register_handler(1, [](int32_t) {});
        engc_register_handler(13, ncls_scene_frame);
        ASSERT_EQ(engc_set_initial_handler(13), 0);
        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        // Until the 30th frame after the one in which the title sequence starts its pictures,
        // which draw their first opening frame at once.
        while (frames < 120 && (started < 0 || frames <= started + 30)) {
            if (started >= 0 && frames == started + 30) vk_present_capture(1);
            begin_frame(ctx, kW, kH, kClear);
            engc_handlers_frame();
            end_frame(ctx);
            if (started < 0 && ncls_scene_root && find_type(ncls_scene_root, kNclsType1313)) started = frames;
            frames++;
        }
        // The second picture's opening, 180 frames long, has drawn 31 of them.
        NclsTask* second = ncls_scene_root ? find_type(ncls_scene_root, kNclsType1313) : nullptr;
        EXPECT_TRUE(second && ((NclsTask1100*)second)->counter == 149);
        if (ncls_scene_root) {
            ncls_scene_root->ops->terminate(ncls_scene_root);
            ncls_scene_frame(0);
        }
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;
        screen_scale_x = pair[0], screen_scale_y = pair[1];
    });
    vk_present_drain();
    gutil_texreg_files_set(nullptr);
    ASSERT_GE(started, 0) << "the title sequence never started";
    expect_clean_frames(before, (uint64_t)frames);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // On the frame read back the first picture is open (alpha 255) and the second at
    // trunc(30 / 180 x 255) = 42. Render pixels: x times 4, y times 1080 / 272, truncated: the
    // first picture covers (0, 0) to (480, 270), the second (800, 31) to (1120, 130).
    const Probe probes[] = {
        {"the first picture", 240, 135, kGreen},
        {"the first picture's bottom right", 470, 262, kGreen},
        {"right of the first picture", 520, 135, kClear},
        {"below the first picture", 240, 290, kClear},
        {"the second picture", 960, 80, over(kRed, 42, kClear)},
        {"the second picture's left edge", 806, 40, over(kRed, 42, kClear)},
        {"left of the second picture", 780, 80, kClear},
        {"below the second picture", 960, 150, kClear},
        {"far from both", 1700, 950, kClear},
    };
    expect_probes(c, probes);
}

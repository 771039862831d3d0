// One frame of Engine C's slot list on the Vulkan back end with the validation layer, with an
// effect playing in a main effect slot: two stored slots open their row boxes, drawn with the
// side panel and detail box from frame textures the texture system made from TGA files, submitted
// and presented at 1920 x 1080; the presented picture is read back where the scale pair (4 and
// 1080 / 272) puts the row boxes.
#include <memory>

#include "game/app/app.h"
#include "game/foundation/app_flags.h"
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/engine_c/engc_fx_fixture.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;
constexpr Rgb kClear{32, 64, 128}, kRed{200, 30, 40}, kBlue{30, 60, 220}, kYellow{255, 255, 0};

}  // namespace

class engc_slotlist_vulkan : public VkValidatedErrors {};

TEST_F(engc_slotlist_vulkan, row_boxes_land_where_the_scale_pair_puts_them) {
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
        const float pair[2] = {screen_scale_x, screen_scale_y};
        screen_scale_x = 4.0f;
        screen_scale_y = 1080.0f / 272.0f;
        engc_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});

        // Frame style 0: a 384 x 384 red border and a 256 x 256 blue fill; interface texture 0
        // yellow (the numbers, marks and the cursor).
        engc_part_frame_textures_construct();
        const std::string border = solid_tga(384, 384, kRed), fill = solid_tga(256, 256, kBlue),
                          ui = solid_tga(256, 256, kYellow);
        engc_part_frame_texture_load("border", 0, heap_copy(border), border.size());
        engc_part_frame_texture_load("fill", 3, heap_copy(fill), fill.size());
        engc_ui_tex_load_once("ui", heap_copy(ui), ui.size());

        // An effect in main slot 0 (the effect system draws no effect yet).
        EffectManager* published = fx_manager;
        if (!fx_manager) fx_test::manager();
        auto effects = std::make_unique<engc_fx_test::Effects>(fx_manager);
        engc_part_fx_slots_init();
        engc_part_fx_create_all();
        engc_part_fx_main_play(0, 7, 2);
        engc_part_fx_update();
        EXPECT_EQ(engc_fx_slots.main_slots[0].instance.obj->definition, effects->def("fx0007"));

        // Slots 0 and 1 stored, shown in rows 0 and 1; titles and captions empty.
        static CSlotDirectory dir;
        memset(&dir, 0, sizeof dir);
        dir.used[0] = dir.used[1] = 1;
        dir.position[1] = 1;
        static CList list;
        engc_part_list_construct(&list);
        CListResult result = {};
        const uint8_t info[8] = {};

        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        begin_frame(ctx, kW, kH, kClear);
        engc_part_list_step(&list, 0, &dir, &result);
        engc_part_list_draw(&list, &dir, info);
        end_frame(ctx);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;
        EXPECT_EQ(list.state, 1);
        EXPECT_EQ(list.rows[1].arrived, 1);

        engc_part_fx_slots_init();
        effects.reset();
        fx_manager = published;
        engc_ui_release();
        engc_part_frame_textures_release();
        engc_draw_text_set(nullptr);
        screen_scale_x = pair[0], screen_scale_y = pair[1];
    });
    vk_present_drain();
    expect_clean_frames(before, 1);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // Rows at (158, 12) and (158, 48), 300 x 21 units: (632, 47) and (632, 190) in render pixels,
    // 1200 x 83; their borders 32 units (128 x 127 pixels) outside, so that row 1's top border
    // covers row 0's fill from pixel 63 on and the side panel's border their left edges (the later
    // box is drawn over the earlier one).
    const Probe probes[] = {
        {"row 0's fill", 1232, 55, kBlue},
        {"row 0's fill at its top edge", 1232, 49, kBlue},
        {"row 0's top border", 1232, 45, kRed},
        {"row 0's fill at its right edge", 1830, 55, kBlue},
        {"row 0's right border", 1835, 55, kRed},
        {"row 1's fill", 1232, 230, kBlue},
        {"between the rows' fills", 1232, 158, kRed},
        {"row 1's fill at its bottom edge", 1232, 271, kBlue},
        {"row 1's bottom border", 1232, 276, kRed},
        {"right of the rows: their corners", 1860, 140, kRed},
        {"below the rows", 1232, 555, kClear},
        {"the side panel's fill", 160, 476, kBlue},
        {"the detail box's fill", 1232, 900, kBlue},
    };
    expect_probes(c, probes);
}

// The script play scene on the Vulkan back end with the validation layer: a scenario whose script
// loads a chart page, asks for the chart under its text and opens the text window over it runs,
// every frame presented at 1920 x 1080, until its message waits; the last frame is read back where
// the scale pair (4 and 1080 / 272) puts the text window and the chart's backdrop behind it, both
// from pictures the texture system made from TGA files.
#include <map>

#include "game/app/app.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/foundation/app_flags.h"
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/game/engine_c/pad_env.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"
#include "tools/fixture_data/chart_build.h"
#include "tools/script_asm/script_asm.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;
constexpr Rgb kClear{32, 64, 128}, kGreen{40, 200, 60}, kMagenta{200, 40, 200};

std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> f;
    return f;
}

// Page 0 of the chart; then the chart under the text (the scene bit), the text window shown at
// once, and a message that waits for the player.
const char* const kScript =
    "entry 1\n"
    "cmd 1601 00 00\n"
    "cmd 1600 01\n"
    "cmd 211 00 00\n"
    "message 16 142 1\n\"AA\"\nwait_key 0 1\nmessage_end\n"
    "end\n";

void scenario_files(int n) {
    std::string image, error;
    ASSERT_TRUE(script_assemble(script_dialect_p2(), kScript, &image, &error)) << error;
    const chart_build::Bytes chart = chart_build::chart({chart_build::Page{}});
    const std::string parts[5] = {image, std::string(16, '\1'), std::string(16, '\2'), std::string(64, '\3'),
                                  std::string(chart.begin(), chart.end())};
    char name[64];
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof name, cscene_play_data().file_formats[i], n);
        files()[name] = parts[i];
    }
}

}  // namespace

class engc_play_vulkan : public VkValidatedErrors {};

TEST_F(engc_play_vulkan, a_text_page_over_the_chart_shows_the_window_and_the_backdrop) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    scenario_files(2);
    EngcLoadOps ops = *engc_load_default_ops();
    ops.file_size = [](const char* name) {
        auto it = files().find(name);
        return it == files().end() ? 0 : (int32_t)it->second.size();
    };
    ops.file_load = [](const char* name, uint32_t) -> void* {
        auto it = files().find(name);
        return it == files().end() ? nullptr : heap_copy(it->second);
    };
    Context ctx(false);
    const GfxStats before = gfx_stats();
    uint64_t frames = 0;
    on_guest([&] {
        const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};   // the application's
        app_default_ops()->resources_startup(&resources);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kW, kH);
        const float pair[2] = {screen_scale_x, screen_scale_y};
        screen_scale_x = 4.0f;
        screen_scale_y = 1080.0f / 272.0f;
        engc_load_ops_set(&ops);
        engc_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
        engc_pad_test::set_pad({});
        // The window and the backdrop in the pictures' own colours.
        P2Data data = p2_data();
        const uint8_t white[4] = {255, 255, 255, 255};
        memcpy(data.chart.look.panel_colour, white, 4);
        memcpy(data.text.overlay_colour, white, 4);
        GameData game = game_data();
        const GameData saved = game;
        game.p2 = &data;
        game_data_install(&game);

        // The text window's picture (interface texture 3) green, the chart's backdrop magenta.
        engc_ui_construct();
        const std::string box = solid_tga(32, 32, kGreen), backdrop = solid_tga(480, 272, kMagenta);
        engc_ui_tex_load(3, "box", heap_copy(box), box.size());
        cscene_chart_reset();
        cscene_chart_set_texture_a("backdrop", heap_copy(backdrop), backdrop.size());

        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        engc_handlers_init();
        engc_register_handler(3, cscene_play_step);
        cscene_reset_common();
        cscene_play_set_scenario(2);
        cscene_play_set_script(1);
        engc_handlers.current = nullptr;
        ASSERT_EQ(engc_set_initial_handler(3), 0);
        // Every frame is a presented one: the load, then until the message waits, then one more.
        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        auto frame = [&] {
            begin_frame(ctx, kW, kH, kClear);
            // Program 2's draws sort by depth, the larger further back, as the application has them.
            app_default_ops()->render_mode(ctx, 2);
            engc_handlers_frame();
            end_frame(ctx);
            frames++;
        };
        for (int f = 0; f < 4; f++) frame();
        EXPECT_EQ(cscene_play.state, kPlay);
        for (int k = 0; k < 100 && cscr_context_busy(0); k++) frame();
        EXPECT_EQ(cscr_context_busy(0), 0);
        EXPECT_NE(cscene_chart.d.page, nullptr);
        frame();
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;

        cscr_program_set(nullptr, 0);
        cscene_chart_reset();
        engc_ui_release();
        game_data_install(&saved);
        engc_draw_text_set(nullptr);
        engc_load_ops_set(nullptr);
        screen_scale_x = pair[0], screen_scale_y = pair[1];
    });
    vk_present_drain();
    expect_clean_frames(before, frames);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // The window's two strips from y 134 to the bottom, 480 units wide: from render row
    // trunc(134 x 1080 / 272) = 532 down, 1920 pixels across. The backdrop, 480 x 272 units at
    // (0, 0) and depth 20000, lies behind it and shows everywhere above it.
    const Probe probes[] = {
        {"the window's top strip", 960, 560, kGreen},
        {"the window's body", 960, 900, kGreen},
        {"the window's left edge", 1, 700, kGreen},
        {"the window's right edge", 1918, 1070, kGreen},
        {"the window's top row", 960, 533, kGreen},
        {"the backdrop just above the window", 960, 530, kMagenta},
        {"the backdrop at the top left", 1, 1, kMagenta},
        {"the backdrop at the top right", 1918, 300, kMagenta},
    };
    expect_probes(c, probes);
}

// One frame of Engine C's parts on the Vulkan back end with the validation layer: a text line in
// font 0, a framed box, a layer and an object, with pictures the texture system made from TGA
// files and a font whose glyph cells are solid, submitted and presented at 1920 x 1080; the
// presented picture is read back where the scale pair (4 and 1080 / 272) puts each of them.
#include "game/app/app.h"
#include "game/foundation/app_flags.h"
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "game/textures/gtex_font.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"
#include "tests/game/textures/font_fixture.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

constexpr Rgb kClear{32, 64, 128}, kRed{200, 30, 40}, kBlue{30, 60, 220}, kGreen{40, 200, 60},
    kMagenta{200, 40, 200}, kYellow{255, 255, 0};

// A font of one 32 x 32 cell page whose texels are all 255: 'A' covers its whole cell (the first
// entry is the font's own glyph 1).
std::string solid_font() {
    using namespace font_fixture;
    return font_file(32, 32, 32, 32, {{1, 0, 32}, {'A', 0, 32}}, -1, 0, indexed_tga(32, 32, std::string(32 * 32, '\xff')));
}

std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> f;
    return f;
}

}  // namespace

class engc_layers_vulkan : public VkValidatedErrors {};

TEST_F(engc_layers_vulkan, text_box_layer_and_object_land_where_the_scale_pair_puts_them) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    files()["engc/layer0001.tga"] = solid_tga(64, 64, kGreen);
    files()["engc/object0001.tga"] = solid_tga(64, 64, kMagenta);
    EngcLoadOps ops = *engc_load_default_ops();
    ops.file_size = [](const char* name) {
        auto it = files().find(name);
        return it == files().end() ? 0 : (int32_t)it->second.size();
    };
    ops.file_load = [](const char* name, uint32_t) { return heap_copy(files().at(name)); };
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
        engc_load_ops_set(&ops);
        // The texts of the two scene engines are smaller and moved by the application's text
        // drawing; this frame is drawn as the parts place it.
        const auto selector = app_game_selector;
        app_game_selector.running = 0;

        // Font 0 is the application's font slot 1; its glyph tables give 'A' no bearings and map
        // each level j of palette 0 to 17 j.
        FontSlot& slot = app_instance()->fonts[1];
        gtex_font_construct(&slot.font);
        const std::string font = solid_font();
        gtex_font_load_memory(&slot.font, font.data(), font.size());
        ASSERT_EQ(slot.font.loaded, 1);
        static GlyphRenderer renderer;
        gtex_glyph_renderer_init(&renderer, &slot.font);
        slot.font.renderer = &renderer;
        std::vector<uint8_t> bearings(2 + 2 * 200, 0), ramps(16 + 64, 0);
        for (int j = 0; j < 16; j++)
            for (int c = 0; c < 3; c++) ramps[16 + 4 * j + c] = (uint8_t)(17 * j);
        engc_set_glyph_bearings0(engc_parts_test::heap_copy(bearings), bearings.size());
        engc_set_glyph_colours0(engc_parts_test::heap_copy(ramps), ramps.size());

        // Frame style 0: a 384 x 384 red border (cells of 32 units) and a 256 x 256 blue fill.
        engc_part_frame_textures_construct();
        const std::string border = solid_tga(384, 384, kRed), fill = solid_tga(256, 256, kBlue);
        engc_part_frame_texture_load("border", 0, heap_copy(border), border.size());
        engc_part_frame_texture_load("fill", 3, heap_copy(fill), fill.size());

        // Layer 0 shows image 1 (64 x 64 texels: 16 x 16 units); object 300 (index 128) image 1.
        engc_part_layer_set_init();
        engc_part_layers_reset();
        engc_part_layer_set_image(0, 1);
        engc_part_layers_step();
        engc_part_layers_step();
        ASSERT_FALSE(engc_part_layer_is_busy(0));
        const int32_t white[16] = {128, 128, 128, 128};
        engc_part_layer_set_params(0, white, 0);
        engc_part_layer_move(0, 20, 150, 300, 0);
        engc_part_objects_init();
        engc_part_objects_set_bank(1);
        engc_part_object_load(300, 1, false);
        engc_part_object_move(300, 350, 150, 15000, 0);
        const int32_t on[16] = {0, 0, 0, 255};
        engc_part_object_set_params(300, on, 0);

        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        renderer.context = ctx;
        ctx->background_release = 0;
        begin_frame(ctx, kW, kH, kClear);

        const uint8_t box_colour[4] = {255, 255, 255, 255}, yellow[4] = {255, 255, 0, 255};
        const char text[] = "A A ";   // two units, each 'A' with a space as its trail
        engc_part_draw_frame_box(0, 200, 100, 200, 60, 40, box_colour, 0);
        engc_part_text_draw_mode4(300, 30, 100, text, 0, 0, 0, yellow);
        engc_part_layers_draw(0);
        engc_part_objects_draw_layer(0);

        end_frame(ctx);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;

        engc_part_layer_set_init();
        for (int k = 0; k < kEngcObjects; k++) engc_part_object_image_release(k);
        engc_part_objects_init();
        engc_part_frame_textures_release();
        engc_glyph_tables_free();
        slot.font.renderer = nullptr;
        for (uint32_t k = 0; k < slot.font.pages.count; k++) slot.font.pages.items[k]->destroy_now = 1;
        gtex_font_destruct(&slot.font);
        app_game_selector = selector;
        engc_load_ops_set(nullptr);
        screen_scale_x = pair[0], screen_scale_y = pair[1];
    });
    vk_present_drain();
    expect_clean_frames(before, 1);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // Render pixels: x times 4, y times 1080 / 272, truncated.
    const Probe probes[] = {
        // 'A' at (300, 30), 24 units at 100 %: at x 1200, y (30 + 27 - 24) x 3.97 = 131, 96 pixels
        // high (the renderer draws a one-byte character in half its 96-pixel cell); the second 'A'
        // 24 units on, at 1296.
        {"the first glyph", 1224, 179, kYellow},
        {"between the glyphs", 1272, 179, kClear},
        {"the second glyph", 1320, 179, kYellow},
        {"right of the text", 1360, 179, kClear},
        {"above the text", 1224, 125, kClear},
        // The box's content (200, 100, 60 x 40) is (800, 397) to (1040, 555); its border 32 units
        // (128 pixels across, uniform) outside.
        {"the box's fill", 920, 476, kBlue},
        {"the box's top edge", 920, 333, kRed},
        {"the box's left edge", 736, 476, kRed},
        {"the box's bottom right corner", 1100, 600, kRed},
        {"left of the box", 660, 476, kClear},
        // The layer at (20, 150): (80, 595), 64 x 63.
        {"the layer", 112, 626, kGreen},
        {"right of the layer", 150, 626, kClear},
        // The object at (350, 150): (1400, 595), 64 x 63, in the default colour.
        {"the object", 1432, 626, kMagenta},
        {"below the object", 1432, 670, kClear},
        {"far from everything", 1700, 950, kClear},
    };
    expect_probes(c, probes);
}

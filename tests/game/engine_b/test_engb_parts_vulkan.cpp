// One frame of Engine B's parts on the Vulkan back end with the validation layer: two overlapping
// layers, an object and a framed box from a script box record, with pictures the texture system
// made from TGA files, drawn in the late hook's pass-0 order through the game's sprite routines,
// submitted and presented at 1920 x 1080; the presented picture is read back where Engine B's
// scale pair (4 and 1080 / 272) puts each of them.
#include <map>
#include <string>

#include "game/app/app.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "game/util/resource.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

constexpr Rgb kClear{32, 64, 128}, kRed{200, 30, 40}, kBlue{30, 60, 220}, kGreen{40, 200, 60},
    kMagenta{200, 40, 200}, kYellow{230, 210, 40};

std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> f = {
        {"engb/layer0001.tex", solid_tga(64, 64, kRed)},
        {"engb/layer0002.tex", solid_tga(64, 64, kBlue)},
        {"engb/object0001.tex", solid_tga(64, 64, kGreen)},
    };
    return f;
}

const EngbPartFileOps kFiles = {
    [](const char* name) -> uint32_t {
        auto it = files().find(name);
        return it == files().end() ? 0 : (uint32_t)it->second.size();
    },
    [](const char* name, uint32_t) { return heap_copy(files().at(name)); },
    [](RefHandle* out, uint32_t kind, const char* name, const void* data, uint32_t size) {
        handle_texture_from_memory(out, handle_table_instance(), kind, name, data, size, 1);
    },
};

}  // namespace

class engb_parts_vulkan : public VkValidatedErrors {};

TEST_F(engb_parts_vulkan, two_layers_an_object_and_a_framed_box_land_by_depth_where_the_scale_pair_puts_them) {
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
        engb_part_display_setup(1);
        engb_part_file_ops_set(&kFiles);
        engb_draw_ops_set(nullptr);
        const int32_t opaque[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

        // Layers 0 and 1, 16 x 16 units each, the second 8 units right and down and deeper: drawn
        // later, it covers the first where they overlap.
        engb_part_layers_reset();
        engb_layers_enabled = 1;
        const struct {
            int32_t slot, image, x, y, z;
        } layers[] = {{1, 2, 28, 158, 200}, {0, 1, 20, 150, 100}};
        for (const auto& l : layers) {
            engb_part_layer_set_image(l.slot, l.image);
            engb_layers_step();
            engb_layers_step();
            ASSERT_FALSE(engb_part_layer_is_pending(l.slot));
            engb_part_layer_set_params(l.slot, opaque, 0);
            engb_part_layer_move(l.slot, l.x, l.y, l.z, 0);
        }
        // Object 300 (index 128, the bank the part manager selects) at (100, 150).
        engb_object_table_reset();
        engb_part_objects_set_bank(1);
        engb_part_object_set_attr(300, 1, 0);
        engb_part_object_move(300, 100, 150, -1, 0);
        const int32_t white[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
        bscr_object_set_params(300, white, 0);
        // Box record 0 of image 0: a 384 x 384 yellow frame of 32-unit cells around a magenta fill,
        // content (250, 100) 60 x 40.
        engb_part_box_init();
        const std::string frame = solid_tga(384, 384, kYellow), fill = solid_tga(256, 256, kMagenta);
        engb_picture_texture_load_a(0, "fill", heap_copy(fill), (uint32_t)fill.size());
        engb_picture_texture_load_b(0, "frame", heap_copy(frame), (uint32_t)frame.size());
        engb_part_clear_b();
        const int32_t box_colour[4] = {255, 255, 255, 255};
        bscr_box_show(0, 0, 0);
        bscr_box_move(0, 250, 100, 500, 0);
        bscr_box_set_size(0, 60, 40, 0);
        bscr_box_set_colour(0, box_colour, 0);

        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        begin_frame(ctx, kW, kH, kClear);

        engb_layers_draw_pass(0);
        engb_part_objects_draw(0);
        engb_part_box_draw(0);

        end_frame(ctx);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;

        engb_part_layers_reset();
        engb_part_object_release(128);
        engb_object_table_reset();
        engb_part_box_init();
        engb_part_file_ops_set(nullptr);
    });
    vk_present_drain();
    expect_clean_frames(before, 1);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // Pixels: x times 4, y times 1080 / 272, truncated; the box's sizes times 4 in both directions.
    const Probe probes[] = {
        // Layer 0 (20, 150) is (80, 595) 64 x 63; layer 1 (28, 158) is (112, 627) 64 x 63.
        {"layer 0 alone", 96, 610, kRed},
        {"where the layers overlap: the deeper one", 128, 640, kBlue},
        {"layer 1 alone", 168, 680, kBlue},
        {"beside layer 0, below it", 96, 675, kClear},
        {"beside layer 1, above it", 168, 605, kClear},
        // The object (100, 150) is (400, 595) 64 x 63.
        {"the object", 432, 626, kGreen},
        {"right of the object", 480, 626, kClear},
        // The fill (246, 98) 68 x 44 is (984, 389) 272 x 176; the frame's cells are 128 pixels:
        // the top edge from y 270, the bottom edge from 555, the left edge from x 872, the
        // bottom-right corner at (1240, 555).
        {"the box's fill", 1120, 476, kMagenta},
        {"the box's top edge", 1120, 330, kYellow},
        {"the box's left edge", 930, 476, kYellow},
        {"the box's bottom right corner", 1300, 620, kYellow},
        {"left of the box", 850, 476, kClear},
        {"far from everything", 1700, 950, kClear},
    };
    expect_probes(c, probes);
}

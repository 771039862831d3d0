// The board view on the Vulkan back end with the validation layer: a board view task steps every
// frame under a parent of its own, its pictures come from TGA files of one colour each through the
// texture registry, and every frame is drawn and presented at 1920 x 1080. Once the pieces are
// fully shown, the presented picture is read back where the scale pair (4 and 1080 / 272) puts two
// pieces on their cells, and where no piece stands.
#include "game/app/app.h"
#include "game/app/sprite_draw.h"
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
#include "tests/game/tasks/ncls_regions.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

constexpr Rgb kClear{32, 64, 128}, kBoard{40, 120, 60}, kRed{200, 30, 40}, kBlue{30, 60, 210}, kGold{230, 200, 40};

}  // namespace

class ncls_board_vulkan : public VkValidatedErrors {};

TEST_F(ncls_board_vulkan, pieces_on_their_cells) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    const NclsData& d = ncls_data();
    // One colour per picture; a solid picture samples the same colour from any source rectangle.
    ncls_test::vulkan_files()[d.board_sheet->name] = solid_tga(64, 64, kBoard);
    ncls_test::vulkan_files()[d.board_second->name] = solid_tga(16, 4, kBoard);
    ncls_test::vulkan_files()[d.piece_pictures[1]->name] = solid_tga(64, 128, kRed);
    ncls_test::vulkan_files()[d.piece_pictures[2]->name] = solid_tga(64, 128, kBlue);
    ncls_test::vulkan_files()[d.marker->name] = solid_tga(64, 128, kGold);
    gutil_texreg_files_set(&ncls_test::kVulkanFiles);
    ncls_test::TaskHeapRegion task_heap;
    ncls_test::Region objects(4096), book(1 << 16), data(1 << 20);
    NclsHeap* saved_objects = ncls_object_heap;
    ncls_object_heap = &objects.heap;
    ncls_trace_set([](const NclsNode*, bool) {});

    // Record 0 (picture 1) on T5 (255, 69), record 1 (picture 2) on T20 (148, 212), the marker
    // hidden; the others not on the board.
    NclsSlotRecord records[2][7] = {};
    NclsSlotTable table = {};
    for (int b = 0; b < 2; b++)
        for (int r = 0; r < 7; r++) table.banks[b][r] = &records[b][r];
    records[1][0] = {1, 1, 5, 0, {}, 1};
    records[1][1] = {2, 2, 20, 0, {}, 1};
    for (int r = 2; r < 6; r++) records[1][r].ident = 1;
    NclsCursorMap map = {};
    ncls_cursor_map_init(&map);
    ASSERT_TRUE(ncls_cursor_map_get_ready(&map));

    Context ctx(false);
    const GfxStats before = gfx_stats();
    int frames = 0, shown = -1;
    NclsTask1703* pieces = nullptr;
    on_guest([&] {
        const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};
        app_default_ops()->resources_startup(&resources);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kW, kH);
        const float pair[2] = {screen_scale_x, screen_scale_y};
        screen_scale_x = 4.0f;
        screen_scale_y = 1080.0f / 272.0f;
        TexRegistry reg = {};
        gutil_texreg_construct(&reg, &book.heap, &data.heap);
        gutil_registry = &reg;
        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;

        NclsTask parent;
        ncls_task_base_ctor(&parent, "parent", true, false);
        NclsTask1700 view;
        ncls_task1700_ctor(&view, &table, &map);
        ncls_spawn_task1700_at(&parent, 0, &view);
        ncls_task17_dtor(&view);
        // Until two frames after the pieces are open.
        while (frames < 120 && (shown < 0 || frames <= shown + 2)) {
            if (shown >= 0 && frames == shown + 2) vk_present_capture(1);
            begin_frame(ctx, kW, kH, kClear);
            ncls_task_step(&parent);
            end_frame(ctx);
            NclsTask* v = ncls_task_child_at(&parent, 0);
            NclsTask* board = v ? ncls_task_find_child(v, kNclsTypeTask, 0) : nullptr;
            pieces = board ? (NclsTask1703*)ncls_task_find_child(board, kNclsType1703, 0) : nullptr;
            if (shown < 0 && pieces && pieces->state == kNclsOpen) shown = frames;
            frames++;
        }
        ncls_task_terminate(&parent);
        ncls_task_dtor(&parent);
        gutil_registry = nullptr;
        gutil_texreg_destruct(&reg);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;
        screen_scale_x = pair[0], screen_scale_y = pair[1];
    });
    vk_present_drain();
    gutil_texreg_files_set(nullptr);
    ncls_cursor_map_free(&map);
    ncls_object_heap = saved_objects;
    ncls_trace_set(nullptr);
    ASSERT_GE(shown, 0) << "the pieces never opened";
    expect_clean_frames(before, (uint64_t)frames);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // A piece is 20 x 40 units from (x - 10, y - 33) of its cell, render pixels x times 4 and y
    // times 1080 / 272: record 0 covers (245, 36) to (265, 76), pixels (980, 142) to (1060, 301);
    // record 1 (138, 179) to (158, 219), pixels (552, 710) to (632, 869). The board sheet covers
    // the whole board around them.
    const Probe probes[] = {
        {"record 0's piece on T5", 1020, 220, kRed},
        {"record 0's piece, top left", 986, 147, kRed},
        {"left of record 0's piece", 968, 220, kBoard},
        {"below record 0's piece", 1020, 320, kBoard},
        {"record 1's piece on T20", 592, 730, kBlue},
        {"record 1's piece, left side", 560, 800, kBlue},
        {"right of record 1's piece", 644, 730, kBoard},
        {"T10, where no piece stands", 1596, 413, kBoard},
    };
    expect_probes(c, probes);
}

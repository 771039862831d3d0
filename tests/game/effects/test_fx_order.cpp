// Effects among the programs' 2D draws: one frame on the null back end in which a program's own
// effect code places and plays an effect (a plain quad of a small effect file registered where the
// programs bind theirs) and the program's own 2D calls draw rectangles at known depths. The
// frame's draws are then sorted the way the program's pass sorts its range (program 0 and Engine B
// by ascending key, Engine C by descending key), and the effect's quad must stand where the depth
// the program gave it puts it among the rectangles: in the sprites' key units, a tenth of the
// layout depth (Engine C's a tenth of the depth plus one).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/effects/fx.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/gfx/gfx_2d.h"
#include "game/program0/program0.h"
#include "game/program0/screens/effects.h"
#include "game/render/gfx_draw.h"
#include "game/util/scaled_draw.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/render/recording_env.h"

GFX_TEST_ENV();

using namespace recording_test;

namespace {

// One quad node without an image at (300, 200), under each program's name for what it plays below:
// Engine B's effect 1 (entry 1), Engine C's group 1 (id 1), program 0's kind 3 (its name 3, variant
// 2); and the names the programs make their instances with.
const char* const kEffects = R"(
effect fxnone
effect p0fx
effect bfx0001
clip 1 0 8
node - -1 -1
nkey 0 - 0 300 200 4 4 1
effect fx0001
clip 1 0 8
node - -1 -1
nkey 0 - 0 300 200 4 4 1
effect p0fx03
clip 2 0 8
node - -1 -1
nkey 0 - 0 300 200 4 4 1
)";

// The quad's key draws without an image over a 64 x 32 texel rectangle.
void draw_without_image(FxInstance* i) {
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->definition, nullptr);
    uint8_t* key = (uint8_t*)i->definition->tables[3];
    key[12] |= 0x08;
    const float rect[6] = {0, 0, 64, 32, 0, 0};
    memcpy(key + 16, rect, sizeof rect);
}

struct Step {
    const char* what;
    std::function<void()> draw;
};

// Runs one frame of the steps on the application's renderer context (the effect passes after the
// last) and returns the names of the steps' draws in the order the pass tag sorts them.
std::vector<std::string> sorted_draws(uint32_t pass_tag, const std::function<void()>& place,
                                      const std::vector<Step>& steps) {
    Context ctx(false);
    std::vector<std::string> order;
    on_guest([&] {
        static const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};   // the application's
        static const bool started = (app_default_ops()->resources_startup(&resources), gtex_2d_setup(), true);
        (void)started;
        EffectManager* m = fx_manager;
        ASSERT_NE(m, nullptr);
        static effect_build::Built built = effect_build::build(kEffects, {});
        fx_test::register_built(m, 0, built);
        screen_scale_x = engb_screen_scale_x = scr_scale_x = 4.0f;
        screen_scale_y = engb_screen_scale_y = scr_scale_y = 1080.0f / 272.0f;

        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        fx_resource_frame_step();
        RenderTargetSet* fb = (RenderTargetSet*)gdev_device->objects[kGfxFramebuffer0];
        rdr_context_set_render_target(ctx, &fb);
        gdev_commit_bindings(ctx);
        ctx->pass_tag = pass_tag;
        place();

        // Each step's draws by their place in the list.
        std::vector<std::pair<uint64_t, std::string>> drawn;
        auto take = [&](uint64_t from, const char* what) {
            for (uint64_t k = from; k < ctx->list->items.count; k++) {
                const uint32_t kind = ctx->list->items.items[k].kind;
                if (kind == kItemQuad || kind == kItemDraw) drawn.push_back({k, what});
            }
        };
        for (const Step& s : steps) {
            const uint64_t from = ctx->list->items.count;
            s.draw();
            take(from, s.what);
        }
        const uint64_t from = ctx->list->items.count;
        m->renderer = ctx;
        fx_update_pass(m, ~0u, 0, 1.0f / 60.0f);
        fx_system_frame(m, ~0u);
        m->renderer = nullptr;
        take(from, "effect");

        std::vector<DrawItem*> items;
        for (const auto& d : drawn) items.push_back(&ctx->list->items.items[d.first]);
        gdev_range_apply(pass_tag, items.data(), items.data() + items.size());
        for (DrawItem* p : items)
            for (const auto& d : drawn)
                if (&ctx->list->items.items[d.first] == p) order.push_back(d.second);

        gdev_end_pass(ctx);
        gdev_frame_submit(ctx);
        rdr_frame_end(gdev_device);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;
        fx_resource_unload(m, 0);
    });
    return order;
}

const int32_t kBlack[4] = {0, 0, 0, 255}, kGrey[4] = {128, 128, 128, 255};

}  // namespace

// Engine B: the backdrop every frame draws at depth 1, a type-A panel's effect at 25000 (the title's)
// and a rectangle in front of it at 25500; ascending keys 0.1, 2500 and 2550.
TEST(fx_order, engine_b_s_panel_effect_stands_over_the_backdrop_by_its_depth) {
    FxInstance* e = nullptr;
    const auto place = [&] {
        engb_part_panels_init();
        engb_part_panel_a_set4(0, 0, 0, 25000, 0);
        const int32_t white[4] = {255, 255, 255, 255};
        engb_part_panel_a_colour(0, white, 0);
        engb_part_panel_a_set2(0, 1, 1);
        e = engb_panel_table.a[0].fx.obj;
        draw_without_image(e);
    };
    const std::vector<std::string> order =
        sorted_draws(1, place,
                     {{"front", [] { engb_fill_rect(0, 0, 25500, 480, 272, kGrey); }},
                      {"backdrop", [] { engb_fill_rect(0, 0, 1, 480, 272, kBlack); }}});
    EXPECT_EQ(order, (std::vector<std::string>{"backdrop", "effect", "front"}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->draw_depth_offset, 2500.0f);
    engb_part_panels_reset();
}

// Engine C: a layer at the layers' default depth 20000, a main slot's effect at 6500 (the title's),
// a picture at 4790 (the title's gallery) and the screen colour at 0 (its fade); descending keys
// 2000, 650.1, 479 and 0.
TEST(fx_order, engine_c_s_slot_effect_stands_between_the_layer_and_the_picture_by_its_depth) {
    FxInstance* e = nullptr;
    const auto place = [&] {
        engc_part_fx_slots_init();
        engc_part_fx_create_all();
        const uint8_t white[4] = {255, 255, 255, 128};
        engc_part_fx_main_set_colour(1, white, 0);
        engc_part_fx_main_move(1, 0, 55, 6500, 0);
        engc_part_fx_main_play(1, 1, 1);
        e = engc_fx_slots.main_slots[1].instance.obj;
        draw_without_image(e);
    };
    const std::vector<std::string> order = sorted_draws(
        2, place,
        {{"screen colour",
          [] {
              cscr_set_draw_colour(0, 0, 0, 255, 0);
              engc_fade_draw_task(nullptr);
          }},
         {"picture", [] { engb_fill_rect(0, 0, 4790, 480, 272, kGrey); }},
         {"layer", [] { engb_fill_rect(0, 0, 20000, 480, 272, kBlack); }}});
    EXPECT_EQ(order, (std::vector<std::string>{"layer", "effect", "picture", "screen colour"}));
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->draw_depth_offset, 650.1f);
    engc_part_fx_slots_init();
}

// Program 0: a backdrop at 2000, a screen effect of kind 3 (depth 2620 by its table) and a window
// at 15000; ascending keys 200, 262 and 1500.
TEST(fx_order, program_0_s_screen_effect_stands_between_the_backdrop_and_the_window_by_its_depth) {
    FxInstance* e = nullptr;
    const auto place = [&] {
        scr_effects_reset();
        scr_effects_create();
        ScreenEffectRequest q{};
        q.kind = 3;
        q.x = 240.0f;
        q.y = 136.0f;
        q.rate = 100.0f;
        scr_effect_update(&q);
        e = scr_effect_table.records[3].instance.obj;
        draw_without_image(e);
    };
    const std::vector<std::string> order =
        sorted_draws(1, place,
                     {{"window", [] { gutil_draw_scaled_rect(0, 0, 15000, 480, 272, kGrey); }},
                      {"backdrop", [] { gutil_draw_scaled_rect(0, 0, 2000, 480, 272, kBlack); }}});
    EXPECT_EQ(order, (std::vector<std::string>{"backdrop", "effect", "window"}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->draw_depth_offset, 262.0f);
    scr_effects_reset();
}

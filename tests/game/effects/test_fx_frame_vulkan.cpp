// One frame of an effect on the Vulkan back end with the validation layer: a fixture effect is
// stepped by the update pass on the shared workers, drawn by the draw pass into the frame,
// submitted and presented at 1280 x 720, and read back: a plain quad node is white inside the quad
// the vertex build placed and the clear colour around it; an emitter node's particles, drawn with
// the particle program its file's program set made, are white squares at their records' places.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/effects/fx.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_fx_step.h"
#include "game/render/gfx_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"
#include "tests/game/render/vulkan_frame.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

constexpr uint32_t kW = 1280, kH = 720;
constexpr int32_t kBank = 31;

constexpr Rgb kClear{32, 64, 128}, kWhite{255, 255, 255};

// A quad node at (300, 200) scaled 4 x 4; its key is patched after the load to draw without an
// image over a 64 x 32 texel rectangle.
const char* const kBox = R"(
effect box
clip 1 0 8
node - -1 -1
nkey 0 - 0 300 200 4 4 1
)";

// A program set for row 0, variant 0, and a node running a one-layer emitter at (300, 200) whose
// layer (patched after the build) spawns at a point, without speed or spreads, in white.
const char* const kSparks = R"(
programset pp 0 0 1
itemset puff 1
effect sparks
clip 1 0 8
node - -1 -1
nkey 0 puff 0 300 200 1 1 0 0 -1 1
)";

// Loads b under kBank on the application's start-up and runs one frame of an instance of the
// effect name on clip 1: frame begin, the update pass, seen (with the manager and the instance),
// the draw pass and the frame's end. ready runs on the instance before its clip is selected.
void one_frame(Context& ctx, effect_build::Built& b, const char* name, const std::function<void(FxInstance*)>& ready,
               const std::function<void(EffectManager*, FxInstance*)>& seen) {
    on_guest([&] {
        const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};   // the application's
        app_default_ops()->resources_startup(&resources);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kW, kH);
        EffectManager* m = fx_manager;
        ASSERT_NE(m, nullptr);
        fx_test::register_built(m, kBank, b);
        FxHandle h = fx_instance_create(m, kBank, fx_name_key(name));
        ASSERT_NE(h.obj, nullptr);
        ASSERT_NE(h.obj->definition, nullptr);
        ready(h.obj);
        fx_instance_select(h.obj, 1, false, false);

        rdr_context_instance = ctx;
        app_instance()->renderer = ctx;
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        fx_resource_frame_step();
        set_up_frame(ctx, kW, kH, kClear);

        m->renderer = ctx;
        fx_update_pass(m, ~0u, 0, 1.0f / 60.0f);
        seen(m, h.obj);
        fx_system_frame(m, ~0u);
        m->renderer = nullptr;

        end_frame(ctx);
        rdr_context_instance = nullptr;
        app_instance()->renderer = nullptr;
        fx_instance_release(h.obj);
        fx_resource_unload(m, kBank);
    });
}

}  // namespace

class fx_frame_vulkan : public VkValidatedErrors {};

TEST_F(fx_frame_vulkan, AQuadOfTheVertexBuildIsDrawnWhereItsVerticesLie) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    effect_build::Built b = effect_build::build(kBox, {});
    float lo[2] = {0, 0}, hi[2] = {0, 0};
    size_t entries = 0;
    auto patch = [](FxInstance* i) {
        uint8_t* key = (uint8_t*)i->definition->tables[3];
        key[12] |= 0x08;
        const float rect[6] = {0, 0, 64, 32, 0, 0};
        memcpy(key + 16, rect, sizeof rect);
    };
    one_frame(ctx, b, "box", patch, [&](EffectManager*, FxInstance* i) {
        entries = fx_vector_size(&i->draw_items);
        if (entries != 1) return;
        const FxDrawItem& e = i->draw_items.begin[0];
        const FxVertex* v = (const FxVertex*)(uintptr_t)e.vertices;
        lo[0] = lo[1] = 1e9f;
        hi[0] = hi[1] = -1e9f;
        for (uint32_t k = 0; v && k < e.vertex_count; k++) {
            lo[0] = std::min(lo[0], v[k].x), hi[0] = std::max(hi[0], v[k].x);
            lo[1] = std::min(lo[1], v[k].y), hi[1] = std::max(hi[1], v[k].y);
        }
    });
    vk_present_drain();
    expect_clean_frames(before, 1);
    ASSERT_EQ(entries, 1u);
    // The quad the build placed: 64 x 32 texels times 4 lie on the screen.
    ASSERT_NEAR(hi[0] - lo[0], 256.0f, 0.01f);
    ASSERT_NEAR(hi[1] - lo[1], 128.0f, 0.01f);
    ASSERT_TRUE(lo[0] >= 8 && lo[1] >= 8 && hi[0] + 8 <= kW && hi[1] + 8 <= kH);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    const uint32_t x0 = (uint32_t)lo[0], y0 = (uint32_t)lo[1], x1 = (uint32_t)hi[0], y1 = (uint32_t)hi[1];
    const Probe probes[] = {
        {"the quad's centre", (x0 + x1) / 2, (y0 + y1) / 2, kWhite},
        {"inside its top left corner", x0 + 2, y0 + 2, kWhite},
        {"inside its bottom right corner", x1 - 3, y1 - 3, kWhite},
        {"left of it", x0 - 4, (y0 + y1) / 2, kClear},
        {"right of it", x1 + 4, (y0 + y1) / 2, kClear},
        {"above it", (x0 + x1) / 2, y0 - 4, kClear},
        {"below it", (x0 + x1) / 2, y1 + 4, kClear},
    };
    expect_probes(c, probes);
}

TEST_F(fx_frame_vulkan, AnEmittersParticlesAreDrawnWhereTheirRecordsPutThem) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    effect_build::Built b = effect_build::build(kSparks, {});
    fx_test::point_layer(b.bytes, b, 1, 600.0f);
    std::vector<FxParticle> particles;
    bool programmed = false;
    one_frame(
        ctx, b, "sparks", [&](FxInstance*) { programmed = fx_program_table[0] && fx_program_table[64]; },
        [&](EffectManager* m, FxInstance*) {
            for (FxEmitter* e = m->emitter_active_anchor.prev; e; e = e->prev)
                for (FxEmitterLayer* l = e->layers.begin; l != e->layers.end; ++l)
                    for (FxParticle** p = l->particles.begin; p != l->particles.end; ++p) particles.push_back(**p);
        });
    vk_present_drain();
    expect_clean_frames(before, 1);
    ASSERT_TRUE(programmed) << "the program set filled row 0's slots 0 and 64";
    // 600 a second for a 60th: ten particles, all at the emitter's point, without speed.
    ASSERT_EQ(particles.size(), 10u);
    const FxParticle& p = particles[0];
    for (const FxParticle& q : particles) {
        ASSERT_EQ(q.velocity[0], 0.0f);
        ASSERT_EQ(q.velocity[1], 0.0f);
        ASSERT_EQ(q.spawn_x + q.offset[0], p.spawn_x + p.offset[0]);
        ASSERT_EQ(q.spawn_y + q.offset[1], p.spawn_y + p.offset[1]);
    }
    const float cx = p.spawn_x + p.offset[0], cy = p.spawn_y + p.offset[1];
    ASSERT_TRUE(cx >= 16 && cy >= 16 && cx + 16 <= kW && cy + 16 <= kH) << cx << ", " << cy;

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // An 8-pixel square around the point.
    const uint32_t x = (uint32_t)cx, y = (uint32_t)cy;
    const Probe probes[] = {
        {"the particle's centre", x, y, kWhite},
        {"inside its top left", x - 3, y - 3, kWhite},
        {"inside its bottom right", x + 2, y + 2, kWhite},
        {"left of it", x - 8, y, kClear},
        {"right of it", x + 8, y, kClear},
        {"above it", x, y - 8, kClear},
        {"below it", x, y + 8, kClear},
    };
    expect_probes(c, probes);
}

// The same quad twice: first as an off-screen entry, drawn into the manager's own target between
// its pass ends, then as a plain one, which the frame's pass, back after it, puts on the screen.
TEST_F(fx_frame_vulkan, AfterAnOffscreenEntryTheFramesPassGoesOn) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    effect_build::Built b = effect_build::build(kBox, {});
    auto patch = [](FxInstance* i) {
        uint8_t* key = (uint8_t*)i->definition->tables[3];
        key[12] |= 0x08;
        const float rect[6] = {0, 0, 64, 32, 0, 0};
        memcpy(key + 16, rect, sizeof rect);
    };
    size_t entries = 0;
    one_frame(ctx, b, "box", patch, [&](EffectManager* m, FxInstance* i) {
        entries = fx_vector_size(&i->draw_items);
        ASSERT_NE(m->set_a, nullptr);
        if (entries != 1) return;
        FxDrawItem plain = i->draw_items.begin[0];
        i->draw_items.begin[0].pass_bits |= 0x11;
        fx_draw_list_append(&i->draw_items, &plain);
    });
    vk_present_drain();
    expect_clean_frames(before, 1);
    ASSERT_EQ(entries, 1u);
    const Captured c = captured();
    vk_present_capture(0);
    // The quad lies at (300, 200) to (556, 328).
    const Probe probes[] = {
        {"the quad's centre", 428, 264, kWhite},
        {"inside its top left corner", 302, 202, kWhite},
        {"left of it", 296, 264, kClear},
        {"below it", 428, 332, kClear},
    };
    expect_probes(c, probes);
}

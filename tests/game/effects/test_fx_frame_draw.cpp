// The instance drawing on the brought-up device: an entry's off-screen pass, result marker and
// scene capture recorded around its draw, its own stencil, the program of its texture number,
// the per-draw parameters its submission sets, and the scene's depth for instances that ask.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/effects/fx.h"
#include "game/gfx/gfx_effects.h"
#include "game/render/gfx_draw.h"
#include "tests/game/render/recording_env.h"

// Feeds hand-built effect entries to the drawing code and checks the recorded list items, not
// pixels. A test calls start to bring the effect system up and open a frame, then frame_targets,
// because the checks compare against the targets bound before the draw. Drawn::add then fills
// entries and Drawn::draw returns the new list items, whose pre and post links kinds and chain
// follow. The last test goes through fx_system_frame instead of drawing the instance itself. The
// manager, the static objects and globals such as fx_draw_first_clear outlive a test, so a test
// that depends on such a global sets it first.
GFX_TEST_ENV();

using namespace recording_test;

namespace {

// One instance with a list of entries, drawn into ctx the way the draw pass does.
struct Drawn {
    // Zeroed raw memory with no create function run, so a field a test does not set, such as the
    // scene depth flags, reads as 0. It pairs with the free in the destructor.
    FxInstance* instance = (FxInstance*)calloc(1, sizeof(FxInstance));
    std::vector<FxDrawItem> entries;
    Drawn() = default;
    // A copy would free the same instance twice, and its entries would still point at the quad of
    // the object they were copied from.
    Drawn(const Drawn&) = delete;
    Drawn& operator=(const Drawn&) = delete;
    ~Drawn() { free(instance); }
    // A 10 x 10 square from (10, 10) to (20, 20). Entries hold the address of this array, so the
    // Drawn must stay alive while they can still be drawn.
    FxVertex quad[4] = {{10, 10, 0, 1, 1, 1, 1, 0, 0},
                        {20, 10, 0, 1, 1, 1, 1, 1, 0},
                        {10, 20, 0, 1, 1, 1, 1, 0, 1},
                        {20, 20, 0, 1, 1, 1, 1, 1, 1}};

    // The returned reference points into the vector and may dangle after the next add, so finish
    // changing an entry before adding another. The keys default to 3 and 4, different values, so a
    // mix-up of the two shows.
    FxDrawItem& add(uint32_t pass_bits, uint32_t number = 0, uint8_t group = 0, uint8_t reference = 0) {
        FxDrawItem e = {};
        e.vertices = (uint64_t)(uintptr_t)quad;
        e.vertex_count = 4;
        e.state_flags = 0x20;
        e.pass_bits = pass_bits;
        e.variant_key = number;
        e.group = group;
        e.group_index = reference;
        e.sort_y = 3.0f;
        e.depth = 4.0f;
        entries.push_back(e);
        return entries.back();
    }
    // The list items the draw added, from first.
    std::vector<DrawItem*> draw(RendererContext* ctx) {
        // The count before the draw marks where its items begin, so a second draw into the same
        // context does not return the items of the first.
        const uint64_t before = ctx->list->items.count;
        instance->draw_context = ctx;
        // Indices 0, 5, 10 and 15 get 1, which makes the world matrix the identity.
        for (int k = 0; k < 16; k++) instance->world[k] = k % 5 == 0 ? 1.0f : 0.0f;
        // Borrows the vector's storage without copying it, so the list is valid only as long as
        // entries is not changed.
        FxVector<FxDrawItem> list = {entries.data(), entries.data() + entries.size(), entries.data() + entries.size()};
        fx_instance_draw(instance, &list);
        std::vector<DrawItem*> out;
        for (uint64_t k = before; k < ctx->list->items.count; k++) out.push_back(&ctx->list->items.items[k]);
        return out;
    }
};

// The link is a pointer to member, so one loop walks either the pre or the post chain. A null
// first item gives an empty vector.
std::vector<uint32_t> kinds(const DrawItem* first, DrawItem* DrawItem::*link) {
    std::vector<uint32_t> v;
    for (const DrawItem* p = first; p; p = p->*link) v.push_back(p->kind);
    return v;
}

std::vector<const DrawItem*> chain(const DrawItem* first, DrawItem* DrawItem::*link) {
    std::vector<const DrawItem*> v;
    for (const DrawItem* p = first; p; p = p->*link) v.push_back(p);
    return v;
}

// The frame's own targets, bound and committed.
RenderTargetSet* frame_targets(RendererContext* ctx) {
    // Made on the first call and reused by the later tests in the process, so the pointer stays
    // valid for comparisons after a context is gone.
    static RenderTargetSet* s = gdev_target_set_new("test frame");
    rdr_context_set_render_target(ctx, &s);
    gdev_commit_bindings(ctx);
    return s;
}

void start(RendererContext* ctx) {
    // The static initialiser runs the startup once per process; later calls reuse its layout and
    // go straight on to the checks and the new frame.
    static const VertexLayout* layout = fx_system_startup(nullptr);
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(fx_manager->set_a, nullptr);
    ASSERT_NE(fx_manager->set_b, nullptr);
    ctx->background_release = 0;
    gdev_frame_begin(ctx);
}

}  // namespace

TEST(fx_frame_draw, AnOffscreenEntryDrawsIntoTheManagersTargetsBetweenItsPassEnds) {
    Context ctx;
    on_guest([&] {
        start(ctx);
        RenderTargetSet* frame = frame_targets(ctx);
        Drawn d;
        d.add(0x10 | 0x1 | 0x100);
        // With the first-entry clear switched off, the colour clear expected below can only come
        // from the entry's own bits.
        fx_draw_first_clear = 0;
        const std::vector<DrawItem*> items = d.draw(ctx);
        ASSERT_EQ(items.size(), 1u);
        const DrawItem* q = items[0];
        EXPECT_EQ(q->kind, kItemQuad);
        // Before it: the frame's pass ends, the off-screen set is bound and begun with a colour
        // clear to 0, and the result marker carries the off-screen set.
        EXPECT_EQ(kinds(q->pre, &DrawItem::pre),
                  (std::vector<uint32_t>{kItemPassEnd, kItemBindTargets, kItemPassBegin, kItemEffect}));
        const std::vector<const DrawItem*> pre = chain(q->pre, &DrawItem::pre);
        EXPECT_EQ(pre[1]->targets, fx_manager->set_a);
        EXPECT_EQ(pre[2]->params.pass.clear_color_flag, 1);
        EXPECT_EQ(pre[2]->params.pass.clear_color, 0u);
        EXPECT_EQ(pre[2]->params.pass.clear_depth_flag, 0);
        EXPECT_EQ(pre[3]->targets, fx_manager->set_a);
        // Behind it: the off-screen pass ends and the frame's targets come back without a clear.
        EXPECT_EQ(kinds(q->post, &DrawItem::post), (std::vector<uint32_t>{kItemPassEnd, kItemBindTargets, kItemPassBegin}));
        const std::vector<const DrawItem*> post = chain(q->post, &DrawItem::post);
        EXPECT_EQ(post[1]->targets, frame);
        EXPECT_EQ(post[2]->params.pass.clear_color_flag, 0);
        EXPECT_EQ(ctx->bindings.set, frame);
        EXPECT_EQ(ctx->recording_state, 0u);

        // The frame's first off-screen entry clears even without its own clear bit, once.
        Drawn again;
        again.add(0x10);
        again.add(0x10);
        // The flag is used up by the first entry: it reads 1 and clears, the second reads 0 and
        // keeps what the first drew.
        fx_draw_first_clear = 1;
        const std::vector<DrawItem*> two = again.draw(ctx);
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(chain(two[0]->pre, &DrawItem::pre)[2]->params.pass.clear_color_flag, 1);
        EXPECT_EQ(chain(two[1]->pre, &DrawItem::pre)[2]->params.pass.clear_color_flag, 0);
        EXPECT_EQ(fx_draw_first_clear, 0);
    });
}

// The ten items ahead of the entry fall into two halves: the first five switch to set_b and draw
// the copy, the other five end that pass and bring the frame's viewport and targets back.
TEST(fx_frame_draw, ACaptureCopiesTheSceneAheadOfTheEntryAndRestoresTheFrame) {
    Context ctx;
    on_guest([&] {
        start(ctx);
        RenderTargetSet* frame = frame_targets(ctx);
        const Rectangle viewport = {0, 0, 100, 50};
        ctx->list->viewport = viewport;
        float view[16];
        // Sixteen different values, so a view left at the copy's default matrix, or restored only
        // in part, fails the comparison after the draw.
        for (int k = 0; k < 16; k++) ctx->view[k] = view[k] = (float)k;
        Drawn d;
        FxDrawItem& e = d.add(0x10000);
        e.sort_y = 7.0f;
        e.depth = 8.0f;
        const std::vector<DrawItem*> items = d.draw(ctx);
        ASSERT_EQ(items.size(), 1u);
        const std::vector<const DrawItem*> pre = chain(items[0]->pre, &DrawItem::pre);
        // This one must be an ASSERT: the checks below index the chain up to element 9, which
        // exists only if all ten items were recorded.
        ASSERT_EQ(kinds(items[0]->pre, &DrawItem::pre),
                  (std::vector<uint32_t>{kItemPassEnd, kItemBindTargets, kItemPassBegin, kItemEffect, kItemDraw,
                                         kItemPassEnd, kItemViewportInPass, kItemBindTargets, kItemPassBegin,
                                         kItemEffect}));
        EXPECT_EQ(pre[1]->targets, fx_manager->set_b);
        EXPECT_EQ(pre[3]->targets, frame) << "the marker carries the scene's targets";
        const Material* copy = fx_manager->quad_material;
        EXPECT_EQ(pre[4]->program, copy->program);
        EXPECT_EQ(pre[4]->params_object, copy->params);
        EXPECT_EQ(pre[4]->params.draw.sort_key2, 7.0f) << "the entry's stored keys";
        EXPECT_EQ(pre[4]->params.draw.sort_key, 8.0f);
        EXPECT_EQ(memcmp(pre[4]->matrices->view, fx_default_matrix, sizeof view), 0);
        EXPECT_EQ(memcmp(&pre[6]->params.viewport, &viewport, sizeof viewport), 0);
        EXPECT_EQ(pre[7]->targets, frame);
        EXPECT_EQ(pre[9]->targets, fx_manager->set_b);
        EXPECT_EQ(memcmp(ctx->view, view, sizeof view), 0);
        // The view stack is empty again, so whatever the copy pushed was also popped.
        EXPECT_EQ(ctx->views.end, ctx->views.begin);
        EXPECT_EQ(ctx->bindings.set, frame);
        EXPECT_EQ(memcmp(&ctx->list->viewport, &viewport, sizeof viewport), 0);
    });
}

TEST(fx_frame_draw, StencilAndProgramFollowTheMaskStateAndTheEntrysOwnStencil) {
    Context ctx;
    on_guest([&] {
        start(ctx);
        frame_targets(ctx);
        static ShaderProgram* own = [] {
            ShaderProgram* p = (ShaderProgram*)calloc(1, sizeof(ShaderProgram));
            p->base.ops = &gdev_program_class;
            // A count this high is not brought to zero by the references the draws drop, so the
            // static program is never destroyed through its class.
            p->base.refs = 1u << 20;
            return p;
        }();
        Drawn d;
        // Its own stencil: bits 4-19 of the state word into the control word, bits 24-31 the
        // reference; its own program object.
        FxDrawItem& s = d.add(0x1000, 0x41);
        // Shifted right by 4 this is 0x432, the low half of the expected control word 0xFFFF0432.
        s.state_bits = 0x4321;
        s.state_extra = 0x9A;
        // Takes precedence over the texture number: 0x41 alone would select fx_programs[0x41], as
        // it does for the masked passes below.
        s.variant.obj = (CountedObject*)own;
        // A masked group of one entry with reference 200, texture number 1.
        d.add(0, 1, 1, 200);
        const std::vector<DrawItem*> items = d.draw(ctx);
        ASSERT_EQ(items.size(), 6u) << "the own entry, then passes 1 to 3 with two cover quads";
        struct Want {
            const char* what;
            uint32_t control;
            uint32_t reference;
            ShaderProgram* program;
            bool callable;
        };
        // The group's reference 200 is stored plus one. The second pass uses 201 (0xC9) and the
        // first the same value without its top bit, 0x49 or 73. Texture number 1 selects program
        // 0x41 in the first two passes, which is 1 with bit 6 added, and program 1 in the third.
        // The covers use program 0 and carry no callable.
        const Want want[6] = {
            {"own stencil", 0xFFFF0432u, 0x9A, own, true},
            {"first pass", 0xFF802005u, 73, fx_programs[0x41], true},
            {"second cover", 0xFFFF5002u, 0, fx_programs[0], false},
            {"second pass", 0x7F7F0001u, 201, fx_programs[0x41], true},
            {"third cover", 0xFFFF2007u, 0, fx_programs[0], false},
            {"third pass", 0xFFFF2007u, 0, fx_programs[1], true},
        };
        for (int k = 0; k < 6; k++) {
            const DrawItem* q = items[k];
            EXPECT_EQ(q->kind, kItemQuad) << want[k].what;
            EXPECT_EQ(q->state.c, want[k].control) << want[k].what;
            EXPECT_EQ(q->state.b & 0xFF, want[k].reference) << want[k].what;
            EXPECT_NE(q->state.a & 1u << 24, 0u) << want[k].what;
            ASSERT_NE(q->record, nullptr) << want[k].what;
            EXPECT_EQ(q->record->program, want[k].program) << want[k].what;
            EXPECT_EQ(q->record->callable.active != nullptr, want[k].callable) << want[k].what;
            EXPECT_EQ(q->params.quad.primitive, k == 2 || k == 4 ? 3 : 2) << want[k].what;
        }
        // The context keeps the third pass's control word after a list that ends in a masked
        // group.
        EXPECT_EQ(ctx->state.c, 0xFFFF2007u);
        // After an own-stencil entry alone, the stencil is off again.
        Drawn alone;
        alone.add(0x1000);
        alone.draw(ctx);
        EXPECT_EQ(ctx->state.c, 0xFFFF0007u);
        EXPECT_EQ(ctx->state.a & 1u << 24, 0u);
        EXPECT_EQ(ctx->callable.active, nullptr) << "the callable slot is emptied after the draw";
    });
}

// Each case draws one entry and reads the parameter object from the recorded item's callable slot.
// The cases separate three outcomes: no callable, a plain one, and the extended set.
TEST(fx_frame_draw, TheExtendedParametersCarryTheSceneDepthTheViewportAndTheTextureSize) {
    Context ctx;
    on_guest([&] {
        start(ctx);
        frame_targets(ctx);
        static EngineTexture depth = {}, scene = {};
        // High counts keep these static textures from being released by the draws that bind them.
        depth.refs = scene.refs = 1 << 20;
        depth.width = 64;
        depth.height = 32;
        fx_scene_depth_texture.obj = (EngineResource*)&scene;
        // Two corners, not a size: 110 - 10 and 70 - 20 give the 100 x 50 expected in p1.
        ctx->list->viewport = {10, 20, 110, 70};
        for (int k = 0; k < 16; k++) ctx->projection[k] = 0.0f;
        // The only nonzero projection terms, each different, so p3 must read {0, 2, 3, 4} when
        // scene depth is on, and a term taken from another element shows.
        ctx->projection[10] = 2, ctx->projection[11] = 3, ctx->projection[14] = 4;

        struct Case {
            const char* what;
            uint8_t flag_a, flag_b;
            uint32_t pass_bits, number;
            bool extended, plain;
            uint32_t value_a;
        };
        // Either flag binds the scene texture and passes value B, 9, but value A, 7, goes along
        // only with flag A. The last case has flag B alone and so expects 0 for it.
        const Case cases[] = {
            {"plain entry", 0, 0, 0, 0, false, false, 0},
            {"texture number bit 6", 0, 0, 0, 0x40, false, true, 0},
            {"extended bit", 0, 0, 0x4000, 0, true, false, 0},
            {"scene depth A", 1, 0, 0, 0, true, false, 7},
            {"scene depth B only", 0, 1, 0, 0, true, false, 0},
        };
        for (const Case& c : cases) {
            Drawn d;
            d.instance->scene_depth_flag_a = c.flag_a;
            d.instance->scene_depth_flag_b = c.flag_b;
            d.instance->scene_depth_value_a = 7;
            d.instance->scene_depth_value_b = 9;
            FxDrawItem& e = d.add(c.pass_bits, c.number);
            e.depth_texture.obj = (EngineResource*)&depth;
            e.item_word_a = fx_float_bits(5.0f);
            e.item_word_b = fx_float_bits(6.0f);
            // Emptied before each draw, so a texture bound by the previous case cannot pass for
            // one bound by this case.
            ctx->textures[3] = nullptr;
            const std::vector<DrawItem*> items = d.draw(ctx);
            ASSERT_EQ(items.size(), 1u) << c.what;
            AppCallableObj* o = items[0]->record->callable.active;
            EXPECT_EQ(o != nullptr, c.extended || c.plain) << c.what;
            EXPECT_EQ(ctx->textures[3] == (EngineTexture*)&scene, c.flag_a || c.flag_b) << c.what;
            // The cast below holds only for the extended set; a plain callable is another type and
            // must not be read through it.
            if (!c.extended) continue;
            const FxParamSetEmitter* p = (const FxParamSetEmitter*)o;
            EXPECT_EQ(p->p7, 0u) << c.what;
            EXPECT_EQ(p->p5, c.value_a) << c.what;
            EXPECT_EQ(p->p4, c.flag_a || c.flag_b ? 9u : 0u) << c.what;
            const float viewport[2] = {100, 50}, size[4] = {64, 32, 5, 6};
            const float terms[4] = {0, c.flag_a || c.flag_b ? 2.0f : 0.0f, c.flag_a || c.flag_b ? 3.0f : 0.0f,
                                    c.flag_a || c.flag_b ? 4.0f : 0.0f};
            // The parameters are stored as raw words, so floats are compared by their bit
            // patterns.
            for (int k = 0; k < 2; k++) EXPECT_EQ(p->p1[k], fx_float_bits(viewport[k])) << c.what;
            for (int k = 0; k < 4; k++) EXPECT_EQ(p->p2[k], fx_float_bits(size[k])) << c.what;
            for (int k = 0; k < 4; k++) EXPECT_EQ(p->p3[k], fx_float_bits(terms[k])) << c.what;
        }
        if (ctx->textures[3]) ctx->textures[3] = nullptr;
        // The global would otherwise still point at this test's texture when a later test draws.
        fx_scene_depth_texture.obj = nullptr;
    });
}

TEST(fx_frame_draw, TheDrawPassDrawsAnInstancesSecondListAfterItsFirst) {
    Context ctx;
    on_guest([&] {
        start(ctx);
        frame_targets(ctx);
        EffectManager* m = fx_manager;
        FxHandle h = fx_instance_create(m, 0, 0);
        ASSERT_NE(h.obj, nullptr);
        // Serves only as a source of entries. Their vertices point into its quad, so it has to
        // outlive the frame pass below.
        Drawn d;
        d.add(0);
        d.add(0);
        FxDrawItem first = d.entries[0], second = d.entries[1];
        // Depth comes out as the quad's sort key, so 4 marks the entry of the first list and 9
        // that of the second.
        second.depth = 9.0f;
        fx_draw_list_append(&h.obj->draw_items, &first);
        fx_draw_list_append(&h.obj->draw_items_b, &second);
        const uint64_t before = ctx->list->items.count;
        // The pass draws into the manager's renderer, so it is set just for this call and cleared
        // before the context goes away.
        m->renderer = ctx;
        fx_system_frame(m, ~0u);
        m->renderer = nullptr;
        ASSERT_EQ(ctx->list->items.count, before + 2);
        EXPECT_EQ(ctx->list->items.items[before].params.quad.sort_key, 4.0f);
        EXPECT_EQ(ctx->list->items.items[before + 1].params.quad.sort_key, 9.0f);
        fx_instance_release(h.obj);
    });
}

// The particle draws of emitters on the brought-up device: the draw objects the preparation makes
// for each layer (instance buffer, program of the layer's row and variant, texture, uniforms,
// parameters, the constant block bound as "EmitterData") and the emitter drawing that records and
// drops them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/effects/fx.h"
#include "game/gfx/gfx_buffer_classes.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_pooled.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/render/recording_env.h"

GFX_TEST_ENV();

using namespace recording_test;

namespace {

constexpr int kRow = 3;
constexpr uint32_t kVariant = 5;

// A program of our own making: its first stage has three named uniforms and three uniform blocks
// whose names are a prefix of, equal to and an extension of "EmitterData"; its last stage has two
// samplers and two uniforms. It is never destroyed.
struct FakeProgram {
    ShaderProgram* p = nullptr;
    // DepthParams at 32, EmitterPosition at 0, EmitterScale at 16 (the table in name order).
    UniformMember first[3] = {{0, 0, 32, 16}, {0, 0, 0, 16}, {0, 0, 16, 16}};
    UniformMember last[2] = {{0, 0, 0, 16}, {0, 0, 16, 4}};
    BindingTableEntry first_members[3], last_members[2], blocks[3];

    static OwnedString name(const char* s) { return {(char*)s, strlen(s), kTextBorrowed}; }
    static BindingTable table(BindingTableEntry* e, int64_t n) { return {n, n, e, 1}; }

    FakeProgram() {
        p = (ShaderProgram*)calloc(1, sizeof(ShaderProgram));
        p->base.ops = &gdev_program_class;
        p->base.refs = 1u << 20;
        const char* const names[3] = {"DepthParams", "EmitterPosition", "EmitterScale"};
        for (int k = 0; k < 3; k++) first_members[k] = {name(names[k]), (uint64_t)(uintptr_t)&first[k]};
        last_members[0] = {name("DepthParams"), (uint64_t)(uintptr_t)&last[0]};
        last_members[1] = {name("SoftFade"), (uint64_t)(uintptr_t)&last[1]};
        blocks[0] = {name("EmitterDat"), 5};
        blocks[1] = {name("EmitterData"), 2};
        blocks[2] = {name("EmitterDataX"), 4};
        ShaderStageReflection& s0 = p->base.stages[0];
        s0.members = table(first_members, 3);
        s0.uniforms = table(blocks, 3);
        s0.uniform_count = 6;
        s0.matrix_size = 48;
        ShaderStageReflection& s2 = p->base.stages[2];
        s2.members = table(last_members, 2);
        s2.texture_count = 2;
        s2.matrix_size = 32;
    }
};

// A counted object that tells when it is destroyed.
int g_destroyed;
const CountedObjectOps kCountedOps = {[](CountedObject*) {}, [](CountedObject*) { g_destroyed++; }};

// Three layers: 0 and 1 on the fake program's row with texture numbers 1 and -1, layer 2 on a row
// past the table.
void layers(std::string& bytes, const fx_test::eb::Built& b) {
    const size_t record = b.records[0];
    const size_t items = record + 32 + fx_rd32((const uint8_t*)bytes.data() + record + 48);
    const int32_t rows[3] = {kRow, kRow, 300};
    const int8_t textures[3] = {1, -1, 0};
    for (int k = 0; k < 3; k++) {
        const size_t item = items + (size_t)kFxItemBytes * k;
        fx_test::eb::put(bytes, item + 76, kVariant, 4);
        fx_test::eb::put(bytes, item + 80, (uint32_t)rows[k], 4);
        bytes[item + 74] = (char)textures[k];
        bytes[item + 256] = (char)(0x10 + k);   // the first byte of the layer's constant block
    }
}

std::vector<float> floats(const uint8_t* p, int n) {
    std::vector<float> v(n);
    memcpy(v.data(), p, 4ull * n);
    return v;
}

}  // namespace

TEST(fx_frame_particles, TheDrawObjectsOfAPreparationAreRecordedOnceAndDropped) {
    Context ctx;
    static FakeProgram fake;
    on_guest([&] {
        static const VertexLayout* layout = fx_system_startup(nullptr);
        ASSERT_NE(layout, nullptr);
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        fx_test::Loaded f("itemset sparks 3\n", layers);
        const FxItemSet* set = fx_resource_item_set(fx_resource_find(f.m, fx_test::kBank), fx_name_key("sparks"));
        ASSERT_NE(set, nullptr);

        FxEmitter* e = nullptr;
        fx_emitter_create(&e, f.m, fx_test::kBank, fx_name_key("sparks"));
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(fx_vector_size(&e->layers), 3u);
        // The depth terms add 0x20 to the variant's column.
        fx_program_table[kRow * kFxProgramColumns + (kVariant | 0x20)] = fake.p;
        GfxCounted texture = {(const GfxCountedOps*)&kCountedOps, 1};
        KeyedStateObject* saved = fx_shared_textures[1];
        fx_shared_textures[1] = (KeyedStateObject*)&texture;
        e->depth_params = 1;
        e->depth_value = 0.25f;
        e->target.x = 10, e->target.y = 20, e->target.rotation = 0.5f;
        e->target.scale[0] = 2, e->target.scale[1] = 3;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) e->draw_params[r][c] = (float)(r * 4 + c);

        // Layers 0 and 2 have particles; layer 1 only last frame's draw object.
        std::vector<uint8_t> expected0;
        for (int k = 0; k < 2; k++) {
            FxParticle* q = fx_particle_alloc();
            for (size_t b = 0; b < sizeof *q; b++) ((uint8_t*)q)[b] = (uint8_t)(b + 7 * k);
            expected0.insert(expected0.end(), (uint8_t*)q, (uint8_t*)q + sizeof *q);
            fx_vector_push(&e->layers.begin[0].particles, q);
        }
        FxParticle* q2 = fx_particle_alloc();
        memset(q2, 0x5A, sizeof *q2);
        fx_vector_push(&e->layers.begin[2].particles, q2);
        CountedObject old = {&kCountedOps, 1};
        e->layers.begin[1].draw_object.obj = &old;
        g_destroyed = 0;

        fx_emitter_prepare_draw(e, ~0u, 0);
        EXPECT_EQ(e->has_draw_objects, 1);
        EXPECT_EQ(e->layers.begin[1].draw_object.obj, nullptr);
        EXPECT_EQ(g_destroyed, 1) << "the empty layer's old object";

        auto* o = (PooledDrawBinding*)e->layers.begin[0].draw_object.obj;
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->ops, &gtex_pooled_draw_binding_class);
        EXPECT_EQ(o->refs, 1u);
        EXPECT_EQ(o->program, fake.p);
        EXPECT_EQ(o->fourth, &texture);
        EXPECT_EQ(texture.refs, 2u);
        EXPECT_EQ(memcmp(o->parameters, e->draw_params, sizeof o->parameters), 0);
        auto* B = (GpuMultiBuffer*)o->third;
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->elements, 2u);
        EXPECT_EQ(B->layout, layout);
        EXPECT_EQ(memcmp(gdev_target_vertices(B), expected0.data(), expected0.size()), 0);
        ResourceSet* s = o->set;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->program, fake.p);
        const uint8_t* u = s->stages[0].matrix_data;
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(floats(u, 8), (std::vector<float>{10, 20, 0.5f, 0, 2, 3, 0.25f, 0}));
        // Only the block named exactly "EmitterData" takes the layer's constant block.
        EXPECT_EQ((void*)s->stages[0].uniforms[2], (void*)set->blocks[0]);
        EXPECT_EQ(s->stages[0].uniforms[4], nullptr);
        EXPECT_EQ(s->stages[0].uniforms[5], nullptr);
        EXPECT_EQ(set->blocks[0]->refs, 2);

        // A row past the table gives no program, so no resource set; the particles still go in.
        auto* o2 = (PooledDrawBinding*)e->layers.begin[2].draw_object.obj;
        ASSERT_NE(o2, nullptr);
        EXPECT_EQ(o2->program, nullptr);
        EXPECT_EQ(o2->set, nullptr);
        EXPECT_EQ(o2->fourth, nullptr) << "texture number 0 has no shared texture here";
        ASSERT_NE(o2->third, nullptr);
        EXPECT_EQ(((const uint8_t*)gdev_target_vertices((GpuMultiBuffer*)o2->third))[111], 0x5A);

        // The drawing records the layers from the last to the first with the keys it was given,
        // with the depth terms of the context's projection, and leaves the depth byte as one bit.
        for (int k = 0; k < 16; k++) ctx->projection[k] = (float)(100 + k);
        ctx->state.a = (ctx->state.a & ~0x00FF0000u) | 0x00050000u;
        const uint64_t before = ctx->list->items.count;
        fx_emitter_draw(e, ctx, 7.0f, 9.0f);
        ASSERT_EQ(ctx->list->items.count, before + 2);
        const DrawItem& d2 = ctx->list->items.items[before];
        const DrawItem& d0 = ctx->list->items.items[before + 1];
        EXPECT_EQ(d2.kind, kItemDraw);
        EXPECT_EQ((void*)d2.program, (void*)o2);
        EXPECT_EQ((void*)d0.program, (void*)o);
        EXPECT_EQ(d0.params_object, s);
        EXPECT_EQ(d0.params.draw.sort_key, 9.0f);
        EXPECT_EQ(d0.params.draw.sort_key2, 7.0f);
        EXPECT_EQ(d0.state.a & 0x00FF0000u, 0u);
        EXPECT_EQ(ctx->state.a & 0x00FF0000u, 0x00010000u);
        EXPECT_EQ(floats(u + 32, 4), (std::vector<float>{0, 110, 111, 114}));
        for (int k = 0; k < 3; k++) EXPECT_EQ(e->layers.begin[k].draw_object.obj, nullptr) << k;
        EXPECT_EQ(e->has_draw_objects, 0);

        // Drawn again (an emitter an item drew is also in the manager's list): nothing more.
        fx_emitter_draw(e, ctx, 7.0f, 9.0f);
        EXPECT_EQ(ctx->list->items.count, before + 2);

        fx_emitter_reset(e);
        fx_emitter_release(e);
        fx_shared_textures[1] = saved;
        fx_program_table[kRow * kFxProgramColumns + (kVariant | 0x20)] = nullptr;
    });
}

TEST(fx_frame_particles, ProgramSetsFillTheirRowsBothHalvesAndLeaveFilledSlots) {
    Context ctx;
    on_guest([&] {
        static const VertexLayout* layout = fx_system_startup(nullptr);
        ASSERT_NE(layout, nullptr);
        auto slot = [](int row, int column) { return fx_program_table[row * kFxProgramColumns + column]; };
        // Row 5 asks for variants 0 and 2; a second set on that row for 0 and 1; a set of another
        // level for row 6.
        std::vector<int> filled;
        ShaderProgram* first = nullptr;
        {
            fx_test::Loaded f("programset a 0 5 5\nprogramset b 0 5 3\nprogramset c 1 6 1\n");
            first = slot(5, 0);
            for (int c = 0; c < kFxProgramColumns; c++)
                if (slot(5, c)) filled.push_back(c);
            EXPECT_EQ(filled, (std::vector<int>{0, 1, 2, 64, 65, 66}));
            for (int c = 0; c < kFxProgramColumns; c++) EXPECT_EQ(slot(6, c), nullptr) << c;
        }
        // A second load finds the slots filled and leaves them.
        fx_test::Loaded again("programset a 0 5 1\n");
        EXPECT_EQ(slot(5, 0), first);
        for (int c : filled) gdev_clear(&fx_program_table[5 * kFxProgramColumns + c]);
    });
}

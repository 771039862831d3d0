// The effect system's graphics start-up and the 2D drawing set-up on the brought-up device.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <set>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_effects.h"
#include "tests/game/gfx/gfx_objects_env.h"

// Runs the effect system's start-up and the 2D set-up, then inspects the global state they leave:
// the manager, program table, index buffers, targets, layouts, worker pools and FreeType library.
// start() installs the graphics data, empties the program table, runs the start-up and restores
// the normal data. Layout names can be registered once per registry, so tests that run a set-up
// make a FreshRegistry first. The program table and the manager stay in place after a start, and
// the checks read them from there.
GFX_TEST_ENV();

using namespace gfx_test;
using namespace gfx_objects;

namespace {

// The start-up on a registry of its own and an empty program table, with the given graphics data
// (the embedded set's when null).
const VertexLayout* start(const EffectSystemConfig* c, const GfxGameData* data = nullptr) {
    static GameData installed;
    // The copy keeps all other game data as it is and changes only the graphics pointer. kData is
    // installed again after the start-up, so later tests do not run on altered data.
    installed = kData;
    installed.gfx = data;
    game_data_install(&installed);
    // Programs of an earlier start would otherwise still be in the table, and built() would count
    // them as made by this one.
    for (ShaderProgram*& p : fx_programs) gdev_clear(&p);
    const VertexLayout* out = nullptr;
    on_guest([&] { out = fx_system_startup(c); });
    game_data_install(&kData);
    return out;
}

// second_count is not a parameter and keeps its default of 256, whatever the instance count is.
EffectSystemConfig config(int32_t instances, uint32_t mask, uint8_t flag) {
    EffectSystemConfig c;
    fx_system_config_defaults(&c);
    c.instance_count = instances;
    c.program_mask = mask;
    c.target_flag = flag;
    return c;
}

// The caller gives the number of indices, because the buffers are plain addresses with no length
// stored beside them here.
std::vector<uint16_t> indices(uint64_t address, size_t n) {
    const uint16_t* p = (const uint16_t*)(uintptr_t)address;
    return std::vector<uint16_t>(p, p + n);
}

std::set<int> built() {
    std::set<int> s;
    for (int i = 0; i < kFxPrograms; i++)
        if (fx_programs[i]) s.insert(i);
    return s;
}

// The stage code a program holds, compared with a stage binary's.
bool code_of(const ShaderProgram* p, int slot, const GfxStageBlob& b) {
    // The words at bytes 24 and 36 of a binary are the offset and size of its code. The sizes are
    // compared first, so memcmp runs only when the program's code is as long as the blob's.
    const ShaderStage& s = p->stages[slot];
    uint32_t code, size;
    memcpy(&code, b.data + 24, 4);
    memcpy(&size, b.data + 36, 4);
    return s.header.code_size == size && memcmp((const void*)s.code, b.data + code, size) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The effect system

TEST(gfx_objects_effects, DefaultsOfTheConfiguration) {
    EffectSystemConfig c;
    // Filling the structure with a pattern first makes a field that the defaults leave unwritten
    // show up as 0x5A bytes.
    memset(&c, 0x5A, sizeof c);
    fx_system_config_defaults(&c);
    EXPECT_EQ(c.instance_count, 256);
    EXPECT_EQ(c.second_count, 256u);
    EXPECT_EQ(c.program_mask, 255u);
    EXPECT_EQ(c.target_flag, 1);
}

TEST(gfx_objects_effects, StartUpWithTheDefaults) {
    brought_up();
    FreshRegistry fresh(16);
    const VertexLayout* particle = start(nullptr);
    const EffectManager* m = fx_manager;
    ASSERT_NE(m, nullptr);

    // The free instances in index order, the newest (the last record) at the tail.
    const FxInstance* pool = m->instance_pool;
    ASSERT_NE(pool, nullptr);
    // The number of records is stored in the 8 bytes just before the first one.
    EXPECT_EQ(((const uint64_t*)pool)[-1], 256u);
    int n = 0;
    // The list is walked backwards from its anchor: the first step gives pool[255], the last
    // pool[0], whose prev is null. Each next pointer must lead back to the record just visited,
    // and that of pool[255] to the anchor itself, so both directions of the links are checked.
    for (const FxInstance* i = m->free_anchor.prev; i; i = i->prev, n++) {
        ASSERT_EQ(i, &pool[255 - n]);
        EXPECT_EQ(i->next, n == 0 ? &m->free_anchor : &pool[256 - n]);
        EXPECT_EQ(i->enabled, 1);
        EXPECT_EQ(i->group_mask, -1);
        EXPECT_EQ(i->colour[3], 1.0f);
    }
    EXPECT_EQ(n, 256);
    EXPECT_EQ(m->active_anchor.prev, nullptr);
    EXPECT_EQ(m->active_count, 0);
    n = 0;
    for (const FxEmitter* e = m->emitter_free_anchor.prev; e; e = e->prev) n++;
    EXPECT_EQ(n, 256);
    EXPECT_EQ(m->factors[0], 1.0f);
    EXPECT_EQ(m->factors[1], 1.0f);
    EXPECT_EQ(m->second_count, 256u);
    EXPECT_EQ(m->instance_lock, 0u);

    // The quad layout: three attributes of 32-bit floats, 36 bytes.
    const VertexLayout* quad = gdev_vertex_layout_find(fresh.get(), gfx_embedded_data.fx_quad_layout_name);
    ASSERT_NE(quad, nullptr);
    // The layout is remembered by its index in the registry, not by a pointer.
    EXPECT_EQ(fx_quad_layout_index, (uint32_t)(quad - fresh.get()->begin));
    EXPECT_EQ(quad->stride, 36u);
    EXPECT_EQ(quad->flags, 0);

    // Every program, named, with its reflection filled in.
    EXPECT_EQ(built().size(), 192u);
    const ShaderProgram* p5 = fx_programs[5];
    ASSERT_NE(p5, nullptr);
    // The last text slot of a resource holds its own name; the slots from 0 on hold the attribute
    // names. The number in the name is padded to three digits.
    EXPECT_STREQ(p5->base.texts[kResourceTexts - 1].text, "fx program 005");
    EXPECT_EQ(p5->base.attribute_count, 3u);
    EXPECT_STREQ(p5->base.texts[2].text, "TexCoord");
    EXPECT_EQ(p5->base.stages[0].matrix_binding, 0);
    // Bit 5 of the index picks one of two first stages; the other bits pick one of 96 last stages.
    // For 100 that is first stage 1 and last stage 1 x 32 + 4 = 36; for 191 it is first stage 1
    // and last stage 2 x 32 + 31 = 95.
    for (int i : {0, 33, 100, 191}) {
        EXPECT_TRUE(code_of(fx_programs[i], 0, gfx_embedded_data.fx_first_stages[(i >> 5) & 1])) << i;
        EXPECT_TRUE(code_of(fx_programs[i], 2, gfx_embedded_data.fx_last_stages[(i >> 6) * 32 + (i & 31)])) << i;
    }

    // The quad and grid index buffers, in pool B at 128-byte boundaries.
    const GridIndexSet& b = fx_index_buffers;
    // Buffer 0 is the quad. The grid buffers follow at 1 + 4 x (n - 1) + r. A grid with n cells
    // per side has n x n cells of 12 indices, so n = 1 has 12: four corners numbered 0 to 3, with
    // the centre as vertex 4.
    EXPECT_EQ(indices(b.buffers[0], 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(indices(b.buffers[1], 12), (std::vector<uint16_t>{0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4}));
    // n = 2, r = 1: edges x * 3 + y, centres 9 + x * 2 + y; cells by column.
    EXPECT_EQ(indices(b.buffers[1 + 4 * 1 + 1], 48),
              (std::vector<uint16_t>{0, 1, 9,  1, 4, 9,  4, 3, 9,  3, 0, 9,  1, 2, 10, 2, 5, 10, 5, 4, 10, 4, 1, 10,
                                     3, 4, 11, 4, 7, 11, 7, 6, 11, 6, 3, 11, 4, 5, 12, 5, 8, 12, 8, 7, 12, 7, 4, 12}));
    for (int e = 0; e < kFxGridBuffers; e++) {
        EXPECT_EQ(b.buffers[e] % 128, 0u) << e;
        EXPECT_TRUE(in_pool(gdev_memory->pool_b, b.buffers[e], 128)) << e;
    }
    // n = 4, r = 3: 192 indices over 25 edge and 16 centre vertices, four triangles per cell
    // around its centre.
    const std::vector<uint16_t> big = indices(b.buffers[1 + 4 * 3 + 3], 192);
    EXPECT_GE(allocation_size(b.buffers[1 + 4 * 3 + 3]), 384u);
    std::set<uint16_t> used(big.begin(), big.end());
    // All 25 + 16 = 41 vertices must be used and the highest is 40. Together these show that no
    // index is skipped and none points past the vertices.
    EXPECT_EQ(used.size(), 41u);
    EXPECT_EQ(*used.rbegin(), 40);
    for (int cell = 0; cell < 16; cell++)
        for (int t = 0; t < 4; t++) EXPECT_EQ(big[12 * cell + 3 * t + 2], 25 + cell) << cell;

    // Both full-screen targets, of the device's output size, in sets that fit them.
    const uint32_t w = gdev_device->output_width, h = gdev_device->output_height;
    // The two targets differ in format and name only; the size, kind and reference rules are the
    // same, so one loop checks both.
    const struct {
        RenderTargetSet* set;
        RenderTarget* target;
        uint32_t format;
        const char* name;
    } targets[2] = {{m->set_a, m->target_a, 2, gfx_embedded_data.fx_target_names[0]},
                    {m->set_b, m->target_b, 7, gfx_embedded_data.fx_target_names[1]}};
    for (const auto& t : targets) {
        ASSERT_NE(t.target, nullptr);
        ASSERT_NE(t.set, nullptr);
        EXPECT_EQ(t.target->format, t.format);
        EXPECT_EQ(t.target->kind, kTargetColor);
        EXPECT_EQ(t.target->width, w);
        EXPECT_EQ(t.target->height, h);
        EXPECT_STREQ(t.target->name.text, t.name);
        EXPECT_EQ(t.target->refs, 2u);   // the manager's and the set's
        EXPECT_EQ(t.set->color[0], t.target);
        EXPECT_EQ(t.set->viewport_tag, 0);
        EXPECT_EQ(t.set->scissor_tag, 0);
        EXPECT_EQ(t.set->viewport.right, w);
        EXPECT_EQ(t.set->scissor.bottom, h);
        EXPECT_EQ(t.set->refs, 1u);
    }
    EXPECT_EQ(m->texture_a, *m->target_a->ops->texture(m->target_a));

    // The full-screen quad and its material.
    const Material* q = m->quad_material;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->refs, 1u);
    EXPECT_EQ(q->program, fx_programs[0]);
    EXPECT_EQ(q->params->program, fx_programs[0]);
    EXPECT_EQ(memcmp(q->state, gfx_embedded_data.fx_material_state, sizeof q->state), 0);
    ASSERT_NE(q->mesh, nullptr);
    EXPECT_EQ(q->mesh->refs, 1u);
    EXPECT_EQ(q->mesh->topology, 3);
    EXPECT_EQ(q->mesh->vertex_count[0], 4u);
    EXPECT_EQ(q->mesh->data->layout, quad);
    // One vertex per row: a position of three floats, a white colour of four and a texture
    // coordinate of two, which makes the layout's 36 bytes. The order is top left, top right,
    // bottom left, bottom right, and the texture's v runs downwards.
    const float want[4][9] = {{-1, 1, 0.5f, 1, 1, 1, 1, 0, 0},
                              {1, 1, 0.5f, 1, 1, 1, 1, 1, 0},
                              {-1, -1, 0.5f, 1, 1, 1, 1, 0, 1},
                              {1, -1, 0.5f, 1, 1, 1, 1, 1, 1}};
    EXPECT_EQ(memcmp((const void*)gdev_mesh_vertices(q->mesh), want, sizeof want), 0);

    // The worker pools: the shared one with one worker before the system start-up, the effect
    // system's with two; a counter per shared worker.
    ASSERT_EQ(m->shared_pool, gdev_shared_worker_pool);
    EXPECT_EQ(app_worker_pool_workers(m->shared_pool), 1u);
    // Only a lower bound: the pool is shared by the whole process, and earlier start-ups may have
    // added users of their own.
    EXPECT_GE(gdev_shared_worker_users, 1u);
    EXPECT_EQ(m->worker_counters.end - m->worker_counters.begin, 1);
    EXPECT_EQ(m->worker_counters.begin[0], 0u);
    ASSERT_NE(m->pool, nullptr);
    EXPECT_EQ(app_worker_pool_workers(m->pool), 2u);

    // The node pool: every node in address order, its lock free.
    n = 0;
    // The same backwards walk as for the instances, over 2048 nodes. It must meet fx_nodes[2047]
    // first and fx_nodes[0] last.
    for (const FxNode* node = fx_node_anchor.prev; node; node = node->prev, n++) ASSERT_EQ(node, &fx_nodes[2047 - n]);
    EXPECT_EQ(n, kFxNodes);
    ASSERT_NE(fx_node_lock, nullptr);
    EXPECT_EQ(*fx_node_lock, 0u);

    // The particle layout: seven four-float attributes, flag 1.
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle, fx_particle_layout);
    EXPECT_EQ(particle, gdev_vertex_layout_find(fresh.get(), gfx_embedded_data.fx_particle_layout_name));
    EXPECT_EQ(particle->attribute_count, 7u);
    // Seven attributes of four 4-byte floats: 7 x 16 = 112.
    EXPECT_EQ(particle->stride, 112u);
    EXPECT_EQ(particle->flags, 1);
}

TEST(gfx_objects_effects, TheMaskChoosesThePrograms) {
    brought_up();
    std::set<int> low;
    for (int i = 0; i < 32; i++) low.insert(i);
    std::set<int> all;
    for (int i = 0; i < 192; i++) all.insert(i);
    const struct {
        uint32_t mask;
        std::set<int> want;
    } cases[] = {{0xFF, all}, {0x1F, low}, {0, {0}}, {0x20, {0, 32}}};
    // A program is built when its index has no bit outside the mask. Index 0 has no bits at all
    // and is built even for mask 0, and 0x20 adds only 32. Each round needs a new registry, since
    // the start-up registers the same layout names again.
    for (const auto& c : cases) {
        FreshRegistry fresh(16);
        const EffectSystemConfig cfg = config(4, c.mask, 0);
        start(&cfg);
        EXPECT_EQ(built(), c.want) << c.mask;
    }
    // 0 and 32 share last-stage entry 0 and differ in their first stage.
    const GfxGameData& g = gfx_embedded_data;
    // The table still holds the result of the last case, mask 0x20, so moving that case would
    // leave these checks without program 32.
    ASSERT_NE(fx_programs[0], nullptr);
    ASSERT_NE(fx_programs[32], nullptr);
    EXPECT_TRUE(code_of(fx_programs[0], 0, g.fx_first_stages[0]));
    EXPECT_TRUE(code_of(fx_programs[32], 0, g.fx_first_stages[1]));
    EXPECT_FALSE(code_of(fx_programs[32], 0, g.fx_first_stages[0]));
    EXPECT_TRUE(code_of(fx_programs[0], 2, g.fx_last_stages[0]));
    EXPECT_TRUE(code_of(fx_programs[32], 2, g.fx_last_stages[0]));
}

TEST(gfx_objects_effects, MissingAndBadStagesBuildNoProgram) {
    brought_up();
    static GfxGameData data = gfx_embedded_data;
    static GfxStageBlob last[kFxLastStages];
    memcpy(last, gfx_embedded_data.fx_last_stages, sizeof last);
    // Last stage 3 is absent altogether, with a null pointer and no size, while stage 4 is present
    // but one byte short. Both must lead to the same result, an empty place in the table, and the
    // rest of the start-up goes on.
    last[3] = {};
    // A stage cut short: it does not load.
    static std::vector<uint8_t> cut(last[4].data, last[4].data + last[4].size - 1);
    last[4] = {cut.data(), cut.size()};
    data.fx_last_stages = last;
    FreshRegistry fresh(16);
    const EffectSystemConfig cfg = config(1, 0xFF, 1);
    start(&cfg, &data);
    std::set<int> want;
    // Each last stage serves two programs, one per first stage, so stage 3 takes out programs 3
    // and 35, and stage 4 takes out 4 and 36. Program 67 uses stage 35 and is still built, which
    // leaves 188 of the 192.
    for (int i = 0; i < 192; i++)
        if ((i >> 6) * 32 + (i & 31) != 3 && (i >> 6) * 32 + (i & 31) != 4) want.insert(i);
    EXPECT_EQ(built(), want);
    EXPECT_EQ(fx_programs[35], nullptr);
    EXPECT_EQ(fx_programs[36], nullptr);
    EXPECT_NE(fx_programs[67], nullptr);
}

TEST(gfx_objects_effects, NoTargetsNoInstances) {
    brought_up();
    FreshRegistry fresh(16);
    const EffectSystemConfig cfg = config(0, 0xFB, 0);
    start(&cfg);
    const EffectManager* m = fx_manager;
    // With target_flag 0 neither target is made, and the set and texture fields that go with them
    // stay null too.
    for (const void* f : {(const void*)m->set_a, (const void*)m->target_a, (const void*)m->texture_a,
                          (const void*)m->set_b, (const void*)m->target_b, (const void*)m->texture_b})
        EXPECT_EQ(f, nullptr);
    EXPECT_EQ(m->free_anchor.prev, nullptr);
    // The emitter list is empty although second_count is still 256, so the number of emitters does
    // not come from that field.
    EXPECT_EQ(m->emitter_free_anchor.prev, nullptr);
    // Even with no instances there is a pool block, whose stored count is 0. The quad material
    // does not depend on instances or targets and is made all the same.
    EXPECT_EQ(((const uint64_t*)m->instance_pool)[-1], 0u);
    EXPECT_NE(m->quad_material, nullptr);
}

TEST(gfx_objects_effects, ARegisteredNameGivesTheErrorValues) {
    brought_up();
    FreshRegistry fresh(16);
    const EffectSystemConfig cfg = config(1, 0, 0);
    start(&cfg);
    EXPECT_NE(fx_particle_layout, nullptr);
    // Again on the same registry: both names are taken.
    testing::internal::CaptureStderr();
    // The two layouts report a taken name in different ways: the quad layout's index becomes
    // kLayoutNameTaken, while the particle layout comes back as null and is mentioned on stderr.
    const VertexLayout* again = start(&cfg);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fx_quad_layout_index, kLayoutNameTaken);
    EXPECT_EQ(again, nullptr);
    EXPECT_NE(log.find("particle layout"), std::string::npos) << log;
    // The quad is still made on the layout registered under its name.
    EXPECT_EQ(fx_manager->quad_material->mesh->data->layout,
              gdev_vertex_layout_find(fresh.get(), gfx_embedded_data.fx_quad_layout_name));
}

TEST(gfx_objects_effects, TheSharedPoolIsMadeOnceAndCountsItsUsers) {
    brought_up();
    on_guest([] {
        // The count is read after the first call because the pool may already have users from
        // earlier start-ups; only the increase of one is certain.
        AppWorkerPool* a = gdev_shared_worker_pool_acquire();
        const uint32_t users = gdev_shared_worker_users;
        AppWorkerPool* b = gdev_shared_worker_pool_acquire();
        EXPECT_EQ(a, b);
        EXPECT_EQ(gdev_shared_worker_users, users + 1);
    });
}

// ---------------------------------------------------------------------------------------------
// The 2D set-up

TEST(gfx_objects_2d, ProgramsLayoutsSlotAndFreeType) {
    brought_up();
    FreshRegistry fresh(16);
    on_guest([] {
        KeyedStateObject* slot = gtex_keyed_object_get(gdev_device, 7);
        // The object for key 7 has to be the device's first keyed object, since that is the one
        // the set-up is expected to pick as its default slot. The set-up takes a reference of its
        // own, so the count rises by one.
        ASSERT_EQ(gdev_device->keyed.objects[0], slot);
        const uint32_t refs = slot->refs;
        gtex_2d_setup();
        EXPECT_EQ(gtex_default_slot, slot);
        EXPECT_EQ(slot->refs, refs + 1);
    });
    const SpriteProgramTable* t = gtex_sprite_programs;
    ASSERT_NE(t, nullptr);
    const GfxGameData& g = gfx_embedded_data;
    const VertexLayout* colour = gdev_vertex_layout_find(fresh.get(), g.sprite_layout_names[0]);
    const VertexLayout* texture = gdev_vertex_layout_find(fresh.get(), g.sprite_layout_names[1]);
    const VertexLayout* both = gdev_vertex_layout_find(fresh.get(), g.sprite_layout_names[2]);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->stride, 16u);
    EXPECT_EQ(texture->stride, 20u);
    EXPECT_EQ(both->stride, 24u);
    // A layout has the same index as the program it feeds, and several programs share one layout.
    // Program 1 takes the layout with both colour and texture coordinates, which is why it reports
    // three attributes further down.
    EXPECT_EQ(t->layouts[1], both);
    EXPECT_EQ(t->layouts[2], texture);
    EXPECT_EQ(t->layouts[9], colour);
    EXPECT_EQ(t->layouts[13], texture);
    EXPECT_EQ(t->layouts[0], t->layouts[3]);
    EXPECT_EQ(t->layouts[0], t->layouts[6]);
    EXPECT_EQ(t->layouts[0], colour);
    for (int k = 0; k < kSpritePrograms; k++) {
        const ShaderProgram* p = t->programs[k];
        ASSERT_NE(p, nullptr) << k;
        EXPECT_EQ(p->base.refs, 2u) << k;   // the table's and the shader-code heap's
        EXPECT_EQ(p->base.texts[kResourceTexts - 1].text, "sprite program " + std::to_string(k)) << k;
        // These programs have two stages, so the mask is 3 and not the 7 of a program with the
        // middle stage.
        EXPECT_EQ(p->stage_mask, 3u) << k;
    }
    // The vertex stages name the attributes of their layouts.
    EXPECT_EQ(t->programs[1]->base.attribute_count, 3u);
    EXPECT_STREQ(t->programs[2]->base.texts[1].text, "TexCoord");
    EXPECT_STREQ(t->programs[9]->base.texts[1].text, "Color");

    // FreeType's library lives on the game heaps and answers.
    ASSERT_NE(gtex_freetype, nullptr);
    // gmem_owner gives the heap that a pointer belongs to; a result other than null shows that
    // FreeType's allocations went through the game's memory functions.
    EXPECT_NE(gmem_owner(gtex_freetype), nullptr);
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version((FT_Library)gtex_freetype, &major, &minor, &patch);
    EXPECT_EQ(major, 2);
}

TEST(gfx_objects_2d, FreeTypeMemoryOnTheGameHeaps) {
    brought_up();
    on_guest([] {
        uint8_t* c = (uint8_t*)gtex_ft_calloc(4, 8);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(gmem_owner(c), nullptr);
        for (int i = 0; i < 32; i++) EXPECT_EQ(c[i], 0) << i;
        // The product does not fit in 64 bits: (2^63 - 1) x 4 wraps round to 2^64 - 4. The request
        // must give null and not a block of some wrapped size.
        EXPECT_EQ(gtex_ft_calloc(UINT64_MAX / 2, 4), nullptr);
        memcpy(c, "freetype", 8);
        // The block grows from 32 to 4096 bytes and may move, so c is not used again after this
        // call; only r is valid and freed.
        uint8_t* r = (uint8_t*)gtex_ft_realloc(c, 4096);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(memcmp(r, "freetype", 8), 0);
        gtex_ft_free(r);
        gtex_ft_free(nullptr);
        // A block outside both heaps is left alone.
        char* host = (char*)malloc(16);
        strcpy(host, "kept");
        // The pointer belongs to neither game heap, so the call must return without touching the
        // block. The block then still belongs to the C library and is released with free() below.
        gtex_ft_free(host);
        EXPECT_STREQ(host, "kept");
        free(host);
        void* m = gtex_ft_malloc(100);
        EXPECT_NE(gmem_owner(m), nullptr);
        gtex_ft_free(m);
    });
}

/*
 * Brings up the effect system: its shader programs, index buffers, worker pools, full-screen
 * targets and quad material, gathered in one manager. fx_system_startup drives the steps in a
 * fixed order, since later ones read what earlier ones leave in the globals: the quad mesh looks
 * up the layout registered at the start, and the quad material takes program 0. The manager is
 * published through fx_manager near the end. The particle layout comes last and is also the return
 * value, null when it cannot be registered.
 */
#include "game/gfx/gfx_effects.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_data.h"
#include "game/services/gsys_string.h"
#include "game/services/startup.h"
#include "platform_modules/plt.h"

// Indexed by a number whose bits select the variant. An entry stays null when the program mask
// excludes it or its last stage has no data, so users must test it.
ShaderProgram* fx_programs[kFxPrograms];
namespace {
const FxRefTable kPrograms = {(void**)fx_programs, kFxPrograms};
[[maybe_unused]] const bool g_programs_exit = fx_ref_table_register(&kPrograms);
}  // namespace
uint32_t fx_quad_layout_index;
GridIndexSet fx_index_buffers;
const VertexLayout* fx_particle_layout;

AppWorkerPool* gdev_shared_worker_pool;
uint32_t gdev_shared_worker_users;

namespace {

constexpr uint32_t kIndexAlignment = 128;
constexpr uint32_t kQuadVertexBytes = 36;

// CPU writes into pool A are flushed; pool B is visible to the GPU without one.
void index_flush(uint64_t address, uint64_t bytes) {
    GfxMemoryManager* m = gdev_memory;
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // below the pool. The flush takes an offset into the pool, not a CPU address.
    if (address >= m->cpu_a && address - m->cpu_a < m->size_a)
        gdev_nvn(NvnSlot::MemoryPoolFlushMappedRange, &m->pool_a->pool, address - m->cpu_a, bytes);
}

uint64_t index_memory(uint64_t bytes) {
    const uint64_t n = gdev_round_up(bytes > kIndexAlignment ? bytes : kIndexAlignment, kIndexAlignment);
    return gdev_range_take(&gdev_memory->range_b, n, kIndexAlignment, "the effect index buffers");
}

void index_buffers() {
    const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
    const uint64_t q = index_memory(128);
    plt_memcpy((void*)(uintptr_t)q, quad, sizeof quad);
    index_flush(q, sizeof quad);
    fx_index_buffers.buffers[0] = q;
    for (uint32_t n = 1; n <= 4; n++)
        for (uint32_t r = 0; r <= 3; r++) {
            // The grid has n * (r + 1) cells of 12 indices, two bytes each. For n = 2 and r = 1
            // that is 4 cells, 48 indices and 96 bytes, which index_memory rounds up to 128.
            const uint64_t bytes = 24ull * n * (r + 1);
            const uint64_t a = index_memory(bytes);
            fx_grid_indices((uint16_t*)(uintptr_t)a, n, r);
            index_flush(a, bytes);
            // Slot 0 is the plain quad and the grids fill 1 to 16, with n varying fastest: n = 3,
            // r = 2 lands in 1 + 8 + 2 = 11. Drawing code must use the same formula.
            fx_index_buffers.buffers[1 + 4 * r + (n - 1)] = a;
        }
}

}  // namespace

// The last two parameters are ignored: the stages come from the game data. The result stays null
// without a device or when either stage has no data.
void gdev_program_create_from_desc(ShaderProgram** out, GfxDevice* device, const uint8_t*, uint32_t) {
    *out = nullptr;
    const GfxStageBlob* s = gfx_data().fx_particle_stages;
    if (device && s[0].data && s[1].data) gdev_program_create(out, gdev_shader_memory, &s[0], &s[1]);
}

namespace {

void effect_programs(uint32_t mask) {
    const GfxGameData& g = gfx_data();
    for (int i = 0; i < kFxPrograms; i++) {
        // Skips a number that has a bit the mask lacks. With mask 251 (bit 2 clear), 4 to 7 are
        // skipped and 8 is kept; number 0 passes every mask.
        if ((uint32_t)i & (mask ^ 255)) continue;
        // Bit 5 is left out of this index because it picks the first stage instead. For i = 100
        // the last stage is 1 * 32 + 4 = 36 and the first stage is 1, so i = 68 shares that last
        // stage.
        const GfxStageBlob& last = g.fx_last_stages[(i >> 6) * 32 + (i & 31)];
        if (!last.data) continue;
        const GfxStageBlob& first = g.fx_first_stages[(i >> 5) & 1];
        OwnedString name = {(char*)gdev_empty_text, 0, kTextShared};
        gsys_string_printf(&name, g.fx_program_name_format, i);
        ShaderProgram* p = nullptr;
        gdev_program_create(&p, gdev_shader_memory, &first, &last);
        gdev_assign(&fx_programs[i], p);
        gdev_release(p);
        if (ShaderProgram* q = fx_programs[i]) {
            gdev_program_ops(q)->complete(q);
            gdev_program_ops(q)->set_name(q, name.text);
        }
        owned_string_free(&name);
    }
}

// A full-screen colour target of the device's output size, its texture resource and a set over it.
void full_screen_target(uint32_t format, const char* name, RenderTargetSet** set, RenderTarget** target,
                        EngineResource** texture) {
    RenderTarget* t = gdev_target_new(name);
    t->ops->init_color(t, format, gdev_device->output_width, gdev_device->output_height, 1, nullptr);
    *target = t;
    EngineResource* r = *t->ops->texture(t);
    // The caller keeps the texture pointer beside the target, so it needs a reference of its own.
    if (r) gtex_resource_add_ref(r);
    *texture = r;
    RenderTargetSet* s = gdev_target_set_new(nullptr);
    gdev_assign(&s->color[0], t);
    gdev_first_attachment_size(s, 0);
    gdev_assign(set, s);
}

Mesh* quad_mesh() {
    const GfxGameData& g = gfx_data();
    const VertexLayout* layout = gdev_vertex_layout_find(gdev_layout_registry, g.fx_quad_layout_name);
    if (!layout) plt_fatal("fx_system_startup: the effect quad layout \"%s\" is not registered", g.fx_quad_layout_name);
    Mesh* mesh = nullptr;
    gdev_mesh_create(&mesh, layout, 4, 3, kVertexPoolA);
    struct Vertex {
        float position[3];
        float colour[4];
        float uv[2];
    };
    static_assert(sizeof(Vertex) == kQuadVertexBytes);
    // Corners run top left, top right, bottom left, bottom right, with v growing downwards. The
    // index order 0 1 2, 1 3 2 relies on this sequence.
    const Vertex quad[4] = {
        {{-1, 1, 0.5f}, {1, 1, 1, 1}, {0, 0}},
        {{1, 1, 0.5f}, {1, 1, 1, 1}, {1, 0}},
        {{-1, -1, 0.5f}, {1, 1, 1, 1}, {0, 1}},
        {{1, -1, 0.5f}, {1, 1, 1, 1}, {1, 1}},
    };
    void* v = (void*)(uintptr_t)gdev_mesh_vertices(mesh);
    if (!v) plt_fatal("fx_system_startup: the effect quad has no vertex memory");
    plt_memcpy(v, quad, sizeof quad);
    return mesh;
}

}  // namespace

void fx_system_config_defaults(EffectSystemConfig* c) { *c = {256, 256, 255, 1}; }

// Splits each cell into four triangles around a centre vertex. Corner vertices come first, r + 2
// per step of x, then the centres. For n = 1, r = 0 the corners are 0 to 3 and the centre 4,
// giving 0 1 4, 1 3 4, 3 2 4, 2 0 4. The caller provides room for 12 * n * (r + 1) indices, the
// count returned.
uint32_t fx_grid_indices(uint16_t* out, uint32_t n, uint32_t r) {
    uint32_t k = 0;
    const uint32_t column = r + 2, centres = (n + 1) * (r + 2);
    auto edge = [&](uint32_t x, uint32_t y) { return (uint16_t)(x * column + y); };
    for (uint32_t x = 0; x < n; x++)
        for (uint32_t y = 0; y <= r; y++) {
            const uint16_t m = (uint16_t)(centres + x * (r + 1) + y);
            const uint16_t tris[12] = {edge(x, y),         edge(x, y + 1),     m, edge(x, y + 1), edge(x + 1, y + 1), m,
                                       edge(x + 1, y + 1), edge(x + 1, y), m, edge(x + 1, y), edge(x, y),         m};
            plt_memcpy(out + k, tris, sizeof tris);
            k += 12;
        }
    return k;
}

AppWorkerPool* gdev_shared_worker_pool_acquire() {
    if (!gdev_shared_worker_pool) {
        AppWorkerPool* p = gdev_new<AppWorkerPool>();
        AppCallable none;
        app_callable_clear(&none);
        // The worker count is settled by the first call alone; later calls share that pool and
        // only raise the user count.
        app_worker_pool_create(p, gsys_started_flag ? 3 : 1, gfx_data().shared_pool_name, &none, &none);
        gdev_shared_worker_pool = p;
        gdev_shared_worker_users = 0;
    }
    __atomic_add_fetch(&gdev_shared_worker_users, 1, __ATOMIC_SEQ_CST);
    return gdev_shared_worker_pool;
}

const VertexLayout* fx_system_startup(const EffectSystemConfig* config) {
    EffectSystemConfig c;
    fx_system_config_defaults(&c);
    // A given configuration replaces the defaults whole, so a field left at zero stays zero.
    if (config) c = *config;
    const GfxGameData& g = gfx_data();

    EffectManager* m = fx_manager_new(c.instance_count);
    m->instance_lock = 0;
    m->factors[0] = m->factors[1] = 1.0f;

    // The second numbers match the float counts of the quad's vertex: 3 + 4 + 2 = 9 floats, or 36
    // bytes. Change both together.
    const DataFormat quad[3] = {{2, 3}, {2, 4}, {2, 2}};
    fx_quad_layout_index = gdev_find_or_create_named(gdev_layout_registry, quad, 3, g.fx_quad_layout_name, 0);
    effect_programs(c.program_mask);
    m->second_count = c.second_count;
    index_buffers();

    m->shared_pool = gdev_shared_worker_pool_acquire();
    const uint32_t workers = app_worker_pool_workers(m->shared_pool);
    // Room for at least one counter keeps the request above zero bytes; with no workers, begin and
    // end still coincide.
    m->worker_counters.begin = (uint32_t*)gmem_alloc(4ull * (workers ? workers : 1));
    if (!m->worker_counters.begin) plt_fatal("fx_system_startup: the game heaps have no room for %u counters", workers);
    plt_memset(m->worker_counters.begin, 0, 4ull * workers);
    m->worker_counters.end = m->worker_counters.cap = m->worker_counters.begin + workers;

    if (c.target_flag) full_screen_target(2, g.fx_target_names[0], &m->set_a, &m->target_a, &m->texture_a);
    // Tied to the same mask bit that admits programs with bit 2 set in their number.
    if (c.program_mask & 4) full_screen_target(7, g.fx_target_names[1], &m->set_b, &m->target_b, &m->texture_b);

    Mesh* mesh = quad_mesh();
    Material* material = gtex_material_take();
    // Starts at zero so that the assignment to the manager below supplies the one lasting
    // reference.
    material->refs = 0;
    gdev_assign(&material->program, fx_programs[0]);
    gdev_mesh_assign(&material->mesh, mesh);
    gdev_assign(&material->keyed, gdev_default_keyed_state);
    plt_memcpy(material->state, g.fx_material_state, sizeof material->state);
    gdev_material_set_program(material, &fx_programs[0]);
    gdev_assign(&m->quad_material, material);

    m->pool = gdev_new<AppWorkerPool>();
    AppCallable none;
    app_callable_clear(&none);
    app_worker_pool_create(m->pool, 2, g.fx_pool_name, &none, &none);
    gdev_mesh_release(mesh);
    fx_manager = m;

    fx_node_pool_init();

    const DataFormat particle[7] = {{2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 4}, {2, 4}};
    const uint32_t index = gdev_find_or_create_named(gdev_layout_registry, particle, 7, g.fx_particle_layout_name, 1);
    // Values from kLayoutNameTaken upwards are error codes, not indices. Failure here is only
    // logged, and the manager stays published.
    if (index >= kLayoutNameTaken) {
        plt_log("fx_system_startup: the particle layout \"%s\" cannot be registered (%#x)",
                g.fx_particle_layout_name ? g.fx_particle_layout_name : "", index);
        fx_particle_layout = nullptr;
    } else {
        // Points into the registry's own array, so it holds only while that array stays in place.
        fx_particle_layout = gdev_layout_registry->begin + index;
    }
    return fx_particle_layout;
}

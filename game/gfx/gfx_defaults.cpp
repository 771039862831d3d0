// Weak default bodies of the graphics operations the bring-up calls whose own code comes with the
// programs, layouts, meshes, materials and the renderer: each does what the bring-up needs of it;
// a strong definition anywhere replaces it.
#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

#define WEAK __attribute__((weak))

WEAK KeyedStateObject* gdev_default_keyed_state;

namespace {

constexpr uint32_t kCodeUnit = 1024, kCodeAlignment = 4096;
constexpr uint32_t kVertexAlignment = 32;

[[noreturn]] void not_built(const char* what) { plt_fatal("gdev: %s is not built yet", what); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The renderer's side of the device

WEAK void rdr_set_render_size(GfxDevice* device, uint32_t width, uint32_t height) {
    device->output_width = width;
    device->output_height = height;
}

WEAK void rdr_display_watch_thread(GfxDevice*) {}

// ---------------------------------------------------------------------------------------------
// Shader programs: the stages placed, the NVN program set up, the scratch need reserved

namespace {

void program_dtor(ShaderProgram*) { not_built("destroying a shader program"); }
void program_complete(ShaderProgram*) {}
uint64_t program_kind(ShaderProgram*) { return 0; }
const char* program_name(ShaderProgram* p, const char* text) { return gdev_resource_set_name(&p->base, text); }

const ShaderProgramOps kProgramClass = {program_dtor, program_dtor, program_complete, program_kind,
                                        program_name, nullptr,      nullptr};

// One stage from its binary; every section must lie inside it.
void stage_setup(ShaderStage* s, const GfxStageBlob* blob) {
    if (!blob->data || blob->size < sizeof(ShaderBinaryHeader))
        plt_fatal("gdev_program_create: a stage binary of %llu bytes has no header", (unsigned long long)blob->size);
    plt_memcpy(&s->header, blob->data, sizeof s->header);
    const ShaderBinaryHeader& h = s->header;
    auto inside = [&](uint64_t off, uint64_t n) { return off <= blob->size && n <= blob->size - off; };
    if (!inside(h.reflection_offset, h.reflection_size) || !inside(h.code_offset, h.code_size) ||
        !inside(h.control_offset, 0))
        plt_fatal("gdev_program_create: a stage's sections lie outside its %llu bytes", (unsigned long long)blob->size);
    s->reflection = gmem_alloc(h.reflection_size ? h.reflection_size : 1);
    if (!s->reflection) plt_fatal("gdev_program_create: the game heaps have no room for a stage's reflection");
    plt_memcpy(s->reflection, blob->data + h.reflection_offset, h.reflection_size);
    ShaderCodeHeap* heap = gdev_shader_memory;
    s->code = gdev_range_take(&heap->range, gdev_round_up(h.code_size ? h.code_size : 1, kCodeUnit), kCodeAlignment,
                              "shader code");
    PltFrame frame;
    NvnBufferBuilder* b = frame.make<NvnBufferBuilder>();
    gdev_nvn(NvnSlot::BufferBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::BufferBuilderSetDevice, b, gdev_nvn_device);
    gdev_nvn(NvnSlot::BufferBuilderSetStorage, b, &heap->pool->pool, s->code - heap->pool->storage, h.code_size);
    s->buffer = gdev_new<NvnBuffer>();
    gdev_nvn(NvnSlot::BufferInitialize, s->buffer, b);
    uint8_t* mapped = (uint8_t*)(uintptr_t)gdev_nvn(NvnSlot::BufferMap, s->buffer);
    if (!mapped) plt_fatal("gdev_program_create: a stage's code buffer has no CPU mapping");
    plt_memcpy(mapped, blob->data + h.code_offset, h.code_size);
    gdev_nvn(NvnSlot::BufferFlushMappedRange, s->buffer, 0, h.code_size);
    s->control = (uint64_t)(uintptr_t)(blob->data + h.control_offset);
    s->gpu = gdev_nvn(NvnSlot::BufferGetAddress, s->buffer);
}

}  // namespace

WEAK void gdev_program_create(ShaderProgram** out, ShaderCodeHeap* owner, const GfxStageBlob* first,
                              const GfxStageBlob* last) {
    ShaderProgram* p = gdev_new<ShaderProgram>();
    gdev_resource_base_init(&p->base);
    stage_setup(&p->stages[0], first);
    if (last) stage_setup(&p->stages[2], last);
    PltFrame frame;
    struct ShaderData {
        uint64_t gpu, control;
    };
    ShaderData* data = (ShaderData*)frame.alloc(2 * sizeof(ShaderData));
    int n = 0;
    for (const ShaderStage& s : p->stages)
        if (s.buffer) data[n++] = {s.gpu, s.control};
    gdev_nvn(NvnSlot::ProgramInitialize, &p->program, gdev_nvn_device);
    gdev_nvn(NvnSlot::ProgramSetShaders, &p->program, n, data);
    gdev_program_reserve_scratch(p);
    p->base.ops = &kProgramClass;
    p->stage_mask = last ? 3 : 1;
    p->base.kind = 1;
    *out = p;
    gdev_ref(p);
    gdev_owner_register(&owner->owner, (void* const*)out);
}

WEAK void gdev_program_reserve_scratch(ShaderProgram* p) {
    const uint64_t granule = (uint32_t)gdev_device_property(25), step = (uint32_t)gdev_device_property(26);
    uint64_t need = 0;
    for (const ShaderStage& s : p->stages) need += s.header.scratch;
    if (step) need = gdev_round_up(need, step);
    ShaderScratch& sc = gdev_shader_scratch;
    AppSpinGuard g(&sc.lock);
    if (sc.size >= need) return;
    if (!granule) plt_fatal("gdev_program_reserve_scratch: the device gives no scratch granule");
    if (sc.block) gdev_deferred_free(sc.block, kGfxFreeRangeA);
    sc.block = gdev_range_take(&gdev_memory->range_a, gdev_round_up(need > granule ? need : granule, granule),
                               (uint32_t)granule, "shader scratch memory");
    sc.size = (uint32_t)need;
}

// ---------------------------------------------------------------------------------------------
// Vertex layouts

namespace {

// Lower bound of name in the table, and whether the entry there is the name.
int64_t name_lower_bound(const BindingTable* t, const char* name, bool* found) {
    int64_t lo = 0, hi = t->count;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (plt_strcmp(t->entries[mid].name.text, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint64_t n = plt_strlen(name);
    *found = lo < t->count && t->entries[lo].name.length == n && plt_strcmp(t->entries[lo].name.text, name) == 0;
    return lo;
}

}  // namespace

WEAK uint64_t* rdr_name_table_find_or_add(BindingTable* t, const char* name) {
    bool found;
    int64_t at = name_lower_bound(t, name, &found);
    if (found) return &t->entries[at].value;
    if (t->count == t->capacity) {
        int64_t cap = t->capacity ? 2 * t->capacity : 16;
        BindingTableEntry* a = (BindingTableEntry*)gmem_alloc((uint64_t)cap * sizeof(BindingTableEntry));
        if (!a) plt_fatal("rdr_name_table_find_or_add: the game heaps have no room for %lld names", (long long)cap);
        if (t->count) plt_memcpy(a, t->entries, (uint64_t)t->count * sizeof(BindingTableEntry));
        if (!t->external) gmem_free(t->entries);
        t->entries = a;
        t->capacity = cap;
        t->external = 0;
    }
    BindingTableEntry* e = &t->entries[at];
    if (at < t->count) __builtin_memmove(e + 1, e, (uint64_t)(t->count - at) * sizeof *e);
    t->count++;
    const uint64_t n = plt_strlen(name);
    char* copy = (char*)gmem_alloc(n + 1);
    if (!copy) plt_fatal("rdr_name_table_find_or_add: the game heaps have no room for a name");
    plt_memcpy(copy, name, n + 1);
    *e = {{copy, n, kTextOwned}, 0};
    return &e->value;
}

WEAK void rdr_vertex_layout_from_formats(VertexLayout* l, const DataFormat* formats, uint32_t count) {
    if (!formats) {
        l->index = -1;
        plt_memset(l->name, 0, sizeof l->name);
        const char* name = gfx_data().empty_layout_name;
        uint64_t n = plt_strlen(name);
        plt_memcpy(l->name, name, n < sizeof l->name ? n : sizeof l->name);
        return;
    }
    if (count > kLayoutAttributes)
        plt_fatal("rdr_vertex_layout_from_formats: %u attributes; a layout has at most %d", count, kLayoutAttributes);
    l->attribute_count = count;
    l->stride = 0;
    l->gap_count = 0;
    const GfxGameData& g = gfx_data();
    for (uint32_t i = 0; i < count; i++) {
        l->attributes[i] = formats[i];
        if (formats[i].kind >= g.vertex_format_count)
            plt_fatal("rdr_vertex_layout_from_formats: vertex format %u is not in the format table (%u entries)",
                      formats[i].kind, g.vertex_format_count);
        l->offsets[i] = (uint8_t)l->stride;
        l->sizes[i] = (uint8_t)(g.vertex_format_sizes[formats[i].kind] * formats[i].count);
        l->stride += l->sizes[i];
        if (formats[i].kind == 0) l->gap_count++;
    }
}

WEAK const VertexLayout* gdev_empty_layout() {
    static VertexLayout* layout = [] {
        VertexLayout* l = gdev_new<VertexLayout>();
        rdr_vertex_layout_from_formats(l, nullptr, 0);
        return l;
    }();
    return layout;
}

WEAK uint32_t gdev_find_or_create_named(VertexLayoutRegistry* r, const DataFormat* formats, uint32_t count,
                                        const char* name, uint32_t flag) {
    if (!name || !*name) return kLayoutNoName;
    bool found;
    name_lower_bound(&r->names, name, &found);
    if (found) return kLayoutNameTaken;
    VertexLayout scratch = {};
    rdr_vertex_layout_from_formats(&scratch, formats, count);
    for (VertexLayout* e = r->begin; e != r->end; e++)
        if (e->attribute_count == scratch.attribute_count && e->stride == scratch.stride &&
            __builtin_memcmp(e->attributes, scratch.attributes, 4ull * count) == 0) {
            *rdr_name_table_find_or_add(&r->names, name) = (uint64_t)(uint32_t)e->index;
            e->flags |= flag & 1;
            return (uint32_t)e->index;
        }
    const uint32_t index = (uint32_t)(r->end - r->begin);
    uint64_t n = plt_strlen(name);
    plt_memcpy(scratch.name, name, n < sizeof scratch.name ? n : sizeof scratch.name);
    scratch.index = (int32_t)index;
    scratch.flags = flag & 1;
    if (r->end == r->cap) {
        uint64_t cap = 2 * (uint64_t)(r->cap - r->begin);
        if (cap < index + 1ull) cap = index + 1ull;
        VertexLayout* a = (VertexLayout*)plt_operator_new(cap * sizeof(VertexLayout));
        plt_memcpy(a, r->begin, index * sizeof(VertexLayout));
        plt_operator_delete(r->begin);
        r->begin = a;
        r->end = a + index;
        r->cap = a + cap;
    }
    *r->end++ = scratch;
    *rdr_name_table_find_or_add(&r->names, name) = index;
    return index;
}

WEAK VertexLayout* gdev_vertex_layout_find(VertexLayoutRegistry* r, const char* name) {
    bool found;
    int64_t at = name_lower_bound(&r->names, name, &found);
    return found ? r->begin + (uint32_t)r->names.entries[at].value : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Meshes

namespace {

void mesh_dtor(void*) { not_built("destroying a mesh"); }
void vertex_data_dtor(void*) { not_built("destroying vertex data"); }
const GfxCountedOps kMeshClass = {mesh_dtor, mesh_dtor};
const GfxCountedOps kVertexDataClass = {vertex_data_dtor, vertex_data_dtor};

GpuRangeAddress* bindings_new(uint64_t n) {
    uint64_t* block = (uint64_t*)plt_operator_new(16 + n * sizeof(GpuRangeAddress));
    block[0] = n;
    block[1] = 0;
    GpuRangeAddress* a = (GpuRangeAddress*)(block + 2);
    plt_memset(a, 0, n * sizeof(GpuRangeAddress));
    return a;
}

uint64_t vertex_memory(uint32_t kind, uint64_t size) {
    GfxMemoryManager* m = gdev_memory;
    const uint64_t n = gdev_round_up(size > kVertexAlignment ? size : kVertexAlignment, kVertexAlignment);
    switch (kind) {
    case kVertexPoolA: return gdev_range_take(&m->range_a, n, kVertexAlignment, "vertex memory");
    case kVertexPoolB: return gdev_range_take(&m->range_b, n, kVertexAlignment, "vertex memory");
    case kVertexScratch: return gdev_scratch_gpu(size, kVertexAlignment);
    default: return 0;
    }
}

}  // namespace

uint64_t gdev_stream_bindings_count(const GpuRangeAddress* b) { return b ? ((const uint64_t*)b)[-2] : 0; }

void gdev_stream_bindings_free(GpuRangeAddress* b) {
    if (!b) return;
    for (uint64_t i = gdev_stream_bindings_count(b); i-- > 0;) gdev_release(b[i].pool);
    plt_operator_delete((uint64_t*)b - 2);
}

WEAK GpuRangeAddress* gtex_build_vertex_stream_bindings(VertexData* d, const VertexLayout* layout,
                                                        const StreamOverride* overrides, uint64_t override_count) {
    if (!layout) layout = d->layout;
    if (overrides && override_count) not_built("overriding a vertex stream's binding");
    GpuRangeAddress* a = bindings_new(layout->attribute_count - layout->gap_count);
    uint64_t base = d->buffers[d->current], separate = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < layout->attribute_count; i++) {
        const uint64_t array = gdev_round_up((uint64_t)layout->sizes[i] * d->vertex_count, 4);
        if (layout->attributes[i].kind != 0) {
            const uint64_t address = d->interleaved ? base + layout->offsets[i] : base + separate;
            const uint64_t size = d->interleaved ? (uint64_t)layout->stride * d->vertex_count
                                                 : (uint64_t)layout->sizes[i] * d->vertex_count;
            rdr_gpu_address_of(&a[k++], address, size);
        }
        separate += array;
    }
    return a;
}

WEAK void gdev_mesh_create(Mesh** out, const VertexLayout* layout, uint32_t vertex_count, uint8_t topology,
                           uint32_t kind) {
    Mesh* m = gdev_new<Mesh>();
    m->ops = &kMeshClass;
    m->vertex_count[0] = m->vertex_count[1] = vertex_count;
    m->topology = topology;
    VertexData* d = gdev_new<VertexData>();
    d->ops = &kVertexDataClass;
    d->buffer_count = 1;
    d->vertex_count = vertex_count;
    d->layout = layout;
    d->interleaved = 1;
    d->memory_kind = kind;
    gdev_assign(&m->data, d);
    const uint64_t size = (uint64_t)layout->stride * vertex_count;
    if (size > UINT32_MAX) plt_fatal("gdev_mesh_create: %u vertices of %u bytes", vertex_count, layout->stride);
    d->buffers[0] = vertex_memory(kind, size);
    d->bindings[0] = gtex_build_vertex_stream_bindings(d, nullptr, nullptr, 0);
    d->buffer_size = (uint32_t)size;
    d->current = 0;
    if (vertex_count < 65536) gdev_assign(&m->index, gdev_index_buffer);
    *out = m;
    gdev_ref(m);
}

uint64_t gdev_mesh_vertices(const Mesh* mesh) { return mesh->data->buffers[mesh->data->current]; }

// ---------------------------------------------------------------------------------------------
// Materials

namespace {

void material_dtor(void*) { not_built("destroying a material"); }
const GfxCountedOps kMaterialClass = {material_dtor, material_dtor};

void params_dtor(void* p) { gdev_clear(&((ResourceSet*)p)->program); }
void params_delete(void* p) {
    params_dtor(p);
    plt_operator_delete(p);
}
const GfxCountedOps kParamsClass = {params_dtor, params_delete};

}  // namespace

WEAK Material* gtex_material_take() {
    Material* m = gdev_new<Material>();
    m->ops = &kMaterialClass;
    return m;
}

WEAK void gdev_material_set_program(Material* m, ShaderProgram* const* program) {
    gdev_assign(&m->program, *program);
    if (m->program && (((const ShaderProgramOps*)m->program->base.ops)->parameter_kind(m->program) & 1))
        not_built("the three-stage parameter object");
    ResourceSet* s = gdev_new<ResourceSet>();
    s->ops = &kParamsClass;
    gdev_assign(&s->program, m->program);
    gdev_set_assign(&m->params, s);
}

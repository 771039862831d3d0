// Meshes and their vertex data: records from two page pools, vertex memory from pool A, pool B or
// the frame's GPU scratch region, and the stream bindings that say where each attribute lies.
#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_geometry.h"
#include "platform_modules/plt.h"

// Both pools start without a page; the first record_take allocates one.
GfxRecordPool gdev_mesh_pool = {0, 0, nullptr, nullptr, sizeof(Mesh), 256};
GfxRecordPool gdev_vertex_data_pool = {0, 0, nullptr, nullptr, sizeof(VertexData), 128};

namespace {

constexpr uint32_t kVertexAlignment = 32;

// A page: its records, then the page's link pair.
struct PageLinks {
    void* free;
    void* next;
};

// A free record keeps the pointer to the next free one in its first word. The caller gets that
// word and any old contents back, so it must clear the record. Pages are kept once allocated, and
// record_give only returns records to the list.
void* record_take(GfxRecordPool* p) {
    AppSpinGuard g(&p->lock);
    if (!p->free) {
        const uint64_t bytes = (uint64_t)p->record_size * p->per_page;
        uint8_t* page = (uint8_t*)gmem_alloc(bytes + sizeof(PageLinks));
        if (!page) plt_fatal("gdev: the game heaps have no room for a page of %u graphics records", p->per_page);
        // Runs from the last record to the first, so that record 0 ends up at the head and is
        // taken first.
        for (uint32_t i = p->per_page; i-- > 0;) {
            void* r = page + (uint64_t)i * p->record_size;
            *(void**)r = p->free;
            p->free = r;
        }
        PageLinks* links = (PageLinks*)(page + bytes);
        links->free = nullptr;
        links->next = p->first;
        p->first = page;
        p->pages++;
    }
    void* r = p->free;
    p->free = *(void**)r;
    return r;
}

// Overwrites the record's first word, where a mesh or vertex data holds its class pointer, so
// destruction has to be finished before this call.
void record_give(GfxRecordPool* p, void* r) {
    AppSpinGuard g(&p->lock);
    *(void**)r = p->free;
    p->free = r;
}

// Slot 4 of a buffer object's class: the record of the range it binds.
const GpuRangeAddress* buffer_record(GfxCounted* o) {
    using Fn = const GpuRangeAddress* (*)(GfxCounted*);
    // Reads the class as a plain table of function pointers, beyond the two that GfxCountedOps
    // names. The object's class must therefore have at least five slots.
    return ((const Fn*)o->ops)[4](o);
}


// The bytes one attribute takes when each has its own array, padded to 4: three vertices of 6
// bytes are 18, giving 20.
uint64_t attribute_array(const VertexLayout* l, uint32_t i, uint32_t vertices) {
    return gdev_round_up((uint64_t)l->sizes[i] * vertices, 4);
}

uint64_t buffer_bytes(const VertexData* d) {
    const VertexLayout* l = d->layout;
    if (d->interleaved) return (uint64_t)l->stride * d->vertex_count;
    uint64_t n = 0;
    // Gap attributes count too, because the binding builder also steps over their arrays. Both
    // must use attribute_array or the addresses would drift from the size.
    for (uint32_t i = 0; i < l->attribute_count; i++) n += attribute_array(l, i, d->vertex_count);
    return n;
}

uint64_t vertex_memory(uint32_t kind, uint64_t size) {
    GfxMemoryManager* m = gdev_memory;
    // Sizes go up to a multiple of 32 with 32 as the least: 0 becomes 32 and 40 becomes 64.
    const uint64_t n = gdev_round_up(size > kVertexAlignment ? size : kVertexAlignment, kVertexAlignment);
    switch (kind) {
    case kVertexPoolA: return gdev_range_take(&m->range_a, n, kVertexAlignment, "vertex memory");
    case kVertexPoolB: return gdev_range_take(&m->range_b, n, kVertexAlignment, "vertex memory");
    // A full scratch region gives 0, whereas the two pools stop the program when they run out.
    case kVertexScratch: return gdev_scratch_gpu(size, kVertexAlignment);
    default: return 0;
    }
}

// Memory of kinds 0 and 1 goes back to its allocator once the GPU is done with it.
void vertex_memory_return(uint32_t kind, uint64_t address, bool deferred) {
    // Scratch memory needs no return, as the ring reclaims it when it turns.
    if (!address || (kind != kVertexPoolA && kind != kVertexPoolB)) return;
    GfxRangeAllocator* r = kind == kVertexPoolA ? &gdev_memory->range_a : &gdev_memory->range_b;
    if (deferred)
        gdev_deferred_free(address, kind == kVertexPoolA ? kGfxFreeRangeA : kGfxFreeRangeB);
    else
        gmem_range_free(&r->heap, (void*)(uintptr_t)address);
}

void vertex_data_dtor(void* p) {
    VertexData* d = (VertexData*)p;
    for (uint32_t i = 0; i < d->buffer_count && i < kVertexBuffers; i++) {
        // Deferred because frames already submitted may still read these vertices.
        vertex_memory_return(d->memory_kind, d->buffers[i], true);
        d->buffers[i] = 0;
        gdev_stream_bindings_free(d->bindings[i]);
        d->bindings[i] = nullptr;
    }
}

void vertex_data_delete(void* p) {
    vertex_data_dtor(p);
    record_give(&gdev_vertex_data_pool, p);
}

// The per-draw overrides belong to the draw recording, which frees them.
void mesh_dtor(void* p) {
    Mesh* m = (Mesh*)p;
    for (GpuRangeAddress*& b : m->per_draw) {
        gdev_stream_bindings_free(b);
        b = nullptr;
    }
    gdev_clear(&m->index);
    gdev_clear(&m->data);
}

void mesh_delete(void* p) {
    // The references have to go first, since giving the record back overwrites its start.
    mesh_dtor(p);
    record_give(&gdev_mesh_pool, p);
}

const GfxCountedOps kMeshClass = {mesh_dtor, mesh_delete};
const GfxCountedOps kVertexDataClass = {vertex_data_dtor, vertex_data_delete};

}  // namespace

void gdev_mesh_ref(Mesh* m) {
    if (m) __atomic_add_fetch(&m->refs, 1, __ATOMIC_SEQ_CST);
}

void gdev_mesh_release(Mesh* m) {
    if (m && gdev_count_drop(&m->refs)) m->ops->destroy(m);
}

void gdev_mesh_assign(Mesh** slot, Mesh* m) {
    // Referencing the new mesh first lets a slot be assigned the mesh it already holds.
    gdev_mesh_ref(m);
    Mesh* old = *slot;
    *slot = m;
    gdev_mesh_release(old);
}

// Puts a 16-byte header holding the count in front of the array and returns the address after it.
// Three bindings take 16 + 3 * 40 = 136 bytes. Such an array must be freed with
// gdev_stream_bindings_free, which steps back over the header.
GpuRangeAddress* gdev_stream_bindings_new(uint64_t n) {
    uint64_t* block = (uint64_t*)plt_operator_new(16 + n * sizeof(GpuRangeAddress));
    block[0] = n;
    block[1] = 0;
    GpuRangeAddress* a = (GpuRangeAddress*)(block + 2);
    plt_memset(a, 0, n * sizeof(GpuRangeAddress));
    return a;
}

uint64_t gdev_stream_bindings_count(const GpuRangeAddress* b) { return b ? ((const uint64_t*)b)[-2] : 0; }

void gdev_stream_bindings_free(GpuRangeAddress* b) {
    if (!b) return;
    // Each binding owns a reference to its pool, and unbound entries hold null, which the release
    // ignores.
    for (uint64_t i = gdev_stream_bindings_count(b); i-- > 0;) gdev_release(b[i].pool);
    plt_operator_delete((uint64_t*)b - 2);
}

GpuRangeAddress* gtex_build_vertex_stream_bindings(VertexData* d, const VertexLayout* layout,
                                                   const StreamOverride* overrides, uint64_t override_count) {
    return gtex_build_vertex_stream_bindings_at(d, d->current, layout, overrides, override_count);
}

GpuRangeAddress* gtex_build_vertex_stream_bindings_at(const VertexData* d, uint32_t buffer,
                                                      const VertexLayout* layout, const StreamOverride* overrides,
                                                      uint64_t override_count) {
    if (!layout) layout = d->layout;
    // One entry per attribute that is not a gap. gap_count has to equal the number of attributes
    // of kind 0, or k would not match the array's length.
    GpuRangeAddress* a = gdev_stream_bindings_new(layout->attribute_count - layout->gap_count);
    const uint64_t base = d->buffers[buffer];
    uint64_t separate = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < layout->attribute_count; i++) {
        const uint64_t array = attribute_array(layout, i, d->vertex_count);
        if (layout->attributes[i].kind == 0) {
            // A gap gets no binding but still takes room. For 10 vertices of sizes 12, 4 (a gap)
            // and 8, the separate arrays start at 0, 120 and 160, and the bindings are entries 0
            // and 1.
            separate += array;
            continue;
        }
        const StreamOverride* o = nullptr;
        // The search stops at the first match, so the earliest of several overrides for one
        // attribute wins.
        for (uint64_t j = 0; overrides && j < override_count && !o; j++)
            if (overrides[j].attribute == i) o = &overrides[j];
        GpuRangeAddress& b = a[k++];
        if (o) {
            // An object without a range leaves the attribute unbound.
            if (const GpuRangeAddress* r = o->object ? buffer_record(o->object) : nullptr) {
                b.gpu = r->gpu;
                b.size = r->size;
                b.cpu = r->cpu;
                GfxPoolObject* old = b.pool;
                gdev_ref(r->pool);
                b.pool = r->pool;
                gdev_release(old);
            }
        } else {
            const uint64_t address = d->interleaved ? base + layout->offsets[i] : base + separate;
            const uint64_t size = d->interleaved ? (uint64_t)layout->stride * d->vertex_count
                                                 : (uint64_t)layout->sizes[i] * d->vertex_count;
            rdr_gpu_address_of(&b, address, size);
        }
        // Advances for overridden attributes as well, because their own arrays still lie in the
        // buffer.
        separate += array;
    }
    return a;
}

void gdev_mesh_create(Mesh** out, const VertexLayout* layout, uint32_t vertex_count, uint8_t topology,
                      uint32_t kind) {
    if (!layout) plt_fatal("gdev_mesh_create: a mesh without a vertex layout");
    Mesh* m = (Mesh*)record_take(&gdev_mesh_pool);
    // The record may be a recycled one, so nothing in it can be relied on before this.
    plt_memset(m, 0, sizeof *m);
    m->vertex_count[0] = m->vertex_count[1] = vertex_count;
    m->topology = topology;
    m->ops = &kMeshClass;

    VertexData* d = (VertexData*)record_take(&gdev_vertex_data_pool);
    plt_memset(d, 0, sizeof *d);
    d->ops = &kVertexDataClass;
    d->buffer_count = 1;
    d->vertex_count = vertex_count;
    d->layout = layout;
    d->interleaved = 1;
    d->memory_kind = kind;
    // Takes the count from 0 to 1, making the mesh the owner of its vertex data.
    gdev_assign(&m->data, d);

    const uint64_t size = buffer_bytes(d);
    // buffer_size has 32 bits: at a stride of 32, 134217728 vertices make exactly 2^32 bytes and
    // are refused.
    if (size > UINT32_MAX)
        plt_fatal("gdev_mesh_create: %u vertices of %u bytes do not fit a buffer", vertex_count, layout->stride);
    for (uint32_t i = 0; i < d->buffer_count; i++) {
        // The binding builder reads the buffer that current names, so it has to be set before the
        // call below. The memory must also exist by then, since the bindings record its address.
        d->current = i;
        vertex_memory_return(d->memory_kind, d->buffers[i], false);
        gdev_stream_bindings_free(d->bindings[i]);
        d->buffers[i] = vertex_memory(kind, size);
        d->bindings[i] = gtex_build_vertex_stream_bindings(d, nullptr, nullptr, 0);
    }
    d->buffer_size = (uint32_t)size;
    d->memory_kind = kind;
    d->current = 0;
    // A mesh of 65535 vertices still gets the shared index buffer, while one of 65536 has a null
    // index.
    if (vertex_count < 65536) gdev_assign(&m->index, gdev_index_buffer);
    *out = m;
    // The caller receives the mesh with a count of 1. Whatever *out held before is overwritten
    // without a release.
    gdev_mesh_ref(m);
}

// Gives the CPU-side address of the current buffer, or 0 when the scratch region was full at
// creation.
uint64_t gdev_mesh_vertices(const Mesh* mesh) { return mesh->data->buffers[mesh->data->current]; }

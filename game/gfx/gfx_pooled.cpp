// Pooled draw bindings, mesh stream bindings and graphics memory blocks: their destruction and the
// way their memory goes back to the pools.
#include "game/gfx/gfx_pooled.h"

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

// Tears down three kinds of counted object and hands their memory back. Each kind has a destroy
// form, which gives up what the object holds, and a deleting form, which runs the destroy form
// first and then returns the object's own slot to its pool. The class tables pair the two forms,
// and the two slab pools are set up on first use.
uint32_t* count128(void* o) { return (uint32_t*)((uint8_t*)o + kObject128Count); }

using Slot2 = void (*)(void*);

// A pool without a cache that lives for the whole run.
SlabPool* uncached_pool(SlabPool* p, uint32_t slot_size, uint32_t slots, const char* name) {
    p->slot_size = slot_size;
    p->slots = slots;
    p->name = name;
    return p;
}

}  // namespace

void gtex_object128_add_ref(void* o) {
    if (o) __atomic_add_fetch(count128(o), 1, __ATOMIC_SEQ_CST);
}

void gtex_object128_release(void* o) {
    // The object's first word points to its function table, and entry 2 lies at byte 16. The
    // object may be gone after this call, so nothing reads it afterwards.
    if (o && gdev_count_drop(count128(o))) ((Slot2 const*)*(void* const*)o)[2](o);
}

void gtex_ref_release(void* const* slot) { gdev_release(*slot); }

void gtex_vector_length_error() { plt_fatal("gtex: a vector would grow past its largest size"); }

// ---------------------------------------------------------------------------------------------
// Pooled draw bindings

void gtex_pooled_draw_binding_destroy(void* p) {
    PooledDrawBinding* b = (PooledDrawBinding*)p;
    // The pointers keep their old values after the releases, so the binding must not be used or
    // destroyed again.
    gdev_release(b->fourth);
    gtex_object128_release(b->third);
    gdev_set_release(b->set);
    gdev_release(b->program);
}

void gtex_pooled_draw_binding_delete(void* p) {
    gtex_pooled_draw_binding_destroy(p);
    gtex_node_release(p);
}

const GfxCountedOps gtex_pooled_draw_binding_class = {gtex_pooled_draw_binding_destroy,
                                                      gtex_pooled_draw_binding_delete};

void gdev_create_buffer(PooledDrawBinding* b, ShaderProgram* const* program) {
    ResourceSet* s = nullptr;
    if (*program) rdr_resource_set_alloc(&s, program);
    ResourceSet* old = b->set;
    // The new set is stored before the old one is released, so the binding never points at a set
    // it has given up. With a null program the binding ends without a set.
    b->set = s;
    gdev_set_release(old);
}

// ---------------------------------------------------------------------------------------------
// Mesh stream bindings

void gtex_mesh_bindings_destroy(void* p) {
    MeshStreamBindings* b = (MeshStreamBindings*)p;
    // The count lives in the source, so the source is released last. A count of 3 leaves streams 3
    // and 4 unread, and a count of 7 stops after stream 4.
    for (uint32_t i = 0; b->source && i < b->source->stream_count && i < kMeshStreams; i++)
        if (b->streams[i]) gdev_stream_bindings_free(b->streams[i]);
    MeshBindingEntries& e = b->entries;
    for (int64_t i = 0; i < e.count; i++) gdev_release(e.data[i].ref);
    e.count = 0;
    // Capacity 0 means there is no storage to free. Storage marked not_owned is left alone, but
    // the entries' references are dropped either way.
    if (e.capacity) {
        if (!e.not_owned) {
            gmem_free(e.data);
            e.data = nullptr;
        }
        e.capacity = 0;
    }
    gdev_release(b->second);
    gdev_release(b->source);
}

void gtex_mesh_bindings_delete(void* p) {
    gtex_mesh_bindings_destroy(p);
    rdr_slab_free(gtex_mesh_bindings_pool(), p);
}

const GfxCountedOps gtex_mesh_bindings_class = {gtex_mesh_bindings_destroy, gtex_mesh_bindings_delete};

void gtex_mesh_bindings_set_indices(MeshStreamBindings* b, uint32_t value) { b->index_a = b->index_b = value; }
// Leaves index_a alone, so it must follow gtex_mesh_bindings_set_indices when the two are to
// differ.
void gtex_mesh_bindings_set_index_b(MeshStreamBindings* b, uint32_t value) { b->index_b = value; }

SlabPool* gtex_mesh_bindings_pool() {
    static SlabPool pool;
    // The initialiser runs once, on the first call, even when threads race. The pool is static and
    // starts zeroed, so only three fields need filling.
    static SlabPool* p = uncached_pool(&pool, sizeof(MeshStreamBindings), 53248 / sizeof(MeshStreamBindings),
                                       "the mesh stream bindings pool");
    return p;
}

// ---------------------------------------------------------------------------------------------
// Graphics memory blocks

void gtex_gpu_block_destroy(void* p) {
    GpuMemoryBlock* b = (GpuMemoryBlock*)p;
    GfxMemoryManager* m = gdev_memory;
    // This test must come first, because the next line treats every kind other than A as B.
    if (!m || (b->memory_kind != kGpuBlockRangeA && b->memory_kind != kGpuBlockRangeB)) return;
    GfxRangeAllocator* r = b->memory_kind == kGpuBlockRangeA ? &m->range_a : &m->range_b;
    gmem_range_free(&r->heap, (void*)(uintptr_t)b->address);
}

void gtex_gpu_block_delete(void* p) {
    gtex_gpu_block_destroy(p);
    rdr_slab_free(gtex_gpu_block_pool(), p);
}

const GfxCountedOps gtex_gpu_block_class = {gtex_gpu_block_destroy, gtex_gpu_block_delete};

SlabPool* gtex_gpu_block_pool() {
    static SlabPool pool;
    static SlabPool* p = uncached_pool(&pool, kGpuBlockSlot, 12288 / kGpuBlockSlot, "the graphics memory block pool");
    return p;
}

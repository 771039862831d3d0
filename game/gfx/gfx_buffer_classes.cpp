/*
 * Builds the multi-buffer, sets up two static objects and tears down four kinds of graphics
 * object. Each teardown comes as a destroy, which gives back what the object holds, and a delete,
 * which runs that destroy and then frees the object itself. The multi-buffer draws on range
 * allocator A and the GPU buffer pool, so gdev_memory must be up before one is created.
 */
#include "game/gfx/gfx_buffer_classes.h"

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_slab.h"
#include "platform_modules/plt.h"

void rdr_gpu_multibuffer_destroy(GpuMultiBuffer* b) {
    // The cap keeps a larger buffer_count from indexing past the two arrays.
    const uint32_t n = b->buffer_count < kMultiBuffers ? b->buffer_count : kMultiBuffers;
    for (uint32_t i = 0; i < n; i++) {
        if (GpuRangeAddress* r = b->ranges[i]) {
            // The allocation starts at the count, eight bytes before the records, as
            // gdev_create_target lays it out, so the free must take head and not r.
            uint64_t* head = (uint64_t*)r - 1;
            for (uint64_t k = *head; k-- > 0;) gdev_release(r[k].pool);
            plt_operator_delete_array(head);
            b->ranges[i] = nullptr;
        }
        GfxMemoryManager* m = gdev_memory;
        if (!b->blocks[i] || !m || (b->memory_kind != 0 && b->memory_kind != 1)) continue;
        gmem_range_free(b->memory_kind == 0 ? &m->range_a.heap : &m->range_b.heap, (void*)(uintptr_t)b->blocks[i]);
        b->blocks[i] = 0;
    }
}

void rdr_gpu_multibuffer_delete(GpuMultiBuffer* b) {
    rdr_gpu_multibuffer_destroy(b);
    rdr_slab_free(rdr_gpu_buffer_pool(sizeof(GpuMultiBuffer)), b);
}

const GpuMultiBufferOps rdr_gpu_multibuffer_class = {rdr_gpu_multibuffer_destroy, nullptr, rdr_gpu_multibuffer_delete};

void gdev_create_target(GpuMultiBuffer** out, const VertexLayout* layout, uint32_t elements, uint32_t buffers) {
    if (buffers < 1 || buffers > kMultiBuffers) plt_fatal("gdev_create_target: %u buffers (1 to 5)", buffers);
    GpuMultiBuffer* b = (GpuMultiBuffer*)rdr_slab_take(rdr_gpu_buffer_pool(sizeof(GpuMultiBuffer)));
    plt_memset(b, 0, sizeof *b);
    b->ops = &rdr_gpu_multibuffer_class;
    b->layout = layout;
    b->elements = elements;
    b->block_size = (uint64_t)elements * layout->stride;
    // An empty buffer still asks for one byte while block_size stays 0; 1000 elements of stride 20
    // ask for 20000.
    const uint64_t size = b->block_size ? b->block_size : 1;
    for (uint32_t i = 0; i < buffers; i++) {
        // The memset left memory_kind at 0, which is what sends these blocks back to range_a on
        // destroy; another allocator here would need the matching kind.
        b->blocks[i] = gdev_range_take(&gdev_memory->range_a, size, 256, "a vertex buffer");
        uint64_t* array = (uint64_t*)plt_operator_new(8 + sizeof(GpuRangeAddress));
        array[0] = 1;
        b->ranges[i] = (GpuRangeAddress*)(array + 1);
        plt_memset(b->ranges[i], 0, sizeof(GpuRangeAddress));
        rdr_gpu_address_of(b->ranges[i], b->blocks[i], b->block_size);
        // Raised only once block and records are in place, so the count covers finished buffers
        // alone.
        b->buffer_count = i + 1;
    }
    b->refs = 1;
    *out = b;
}

void rdr_banked_buffer3_destroy(BankedBuffer3* b) {
    for (BufferBank& k : b->banks) {
        if (k.block) gmem_free(k.block);
        k.block = nullptr;
        if (k.range && gdev_shader_memory) gmem_range_free(&gdev_shader_memory->range.heap, (void*)(uintptr_t)k.range);
        k.range = 0;
    }
    gdev_release_tree(&b->base);
}

void rdr_banked_buffer3_delete(BankedBuffer3* b) {
    rdr_banked_buffer3_destroy(b);
    plt_operator_delete(b);
}

namespace {

void no_members(void*) {}
void free_only(void* p) { plt_operator_delete(p); }

const GfxCountedOps kStaticClassA = {no_members, free_only};
const GfxCountedOps kStaticClassB = {no_members, free_only};

bool static_init(StaticInstance* s, const GfxCountedOps* ops) {
    s->ops = ops;
    s->fields[0] = s->fields[1] = 0;
    return true;
}

}  // namespace

StaticInstance rdr_static_instance_a;
StaticInstance rdr_static_instance_b;

void rdr_static_instance_a_init() {
    // The function-local static runs static_init on the first call only; later calls leave the
    // fields as they are.
    [[maybe_unused]] static const bool done = static_init(&rdr_static_instance_a, &kStaticClassA);
}

void rdr_static_instance_b_init() {
    [[maybe_unused]] static const bool done = static_init(&rdr_static_instance_b, &kStaticClassB);
}

void rdr_ref_list_owner_destroy(RefListOwner* o) {
    gdev_clear(&o->object);
    o->data.end = o->data.begin;
    if (o->data.begin) gmem_free(o->data.begin);
    // With begin null, a second destroy skips the free; the list below is reset for the same
    // reason.
    o->data = {};
    for (void** p = o->list.end; p != o->list.begin;) gdev_release(*--p);
    o->list.end = o->list.begin;
    if (o->list.begin) gmem_free(o->list.begin);
    o->list = {};
}

void rdr_ref_list_owner_delete(RefListOwner* o) {
    rdr_ref_list_owner_destroy(o);
    plt_operator_delete(o);
}

// Both subtrees go before the node because its links lie in the memory freed last. The recursion
// is as deep as the tree, and the caller must drop its own pointer to n.
void rdr_resource_map_destroy_nodes(ResourceMapNode* n) {
    if (!n) return;
    rdr_resource_map_destroy_nodes(n->left);
    rdr_resource_map_destroy_nodes(n->right);
    if (n->value) rdr_resource_release(n->value);
    plt_operator_delete(n);
}

void rdr_resource_map_owner_destroy(ResourceMapOwner* o) {
    gdev_clear(&o->object);
    rdr_resource_map_destroy_nodes(o->root);
    // first points at a node of the tree just freed, so it is cleared along with root and not
    // freed by itself.
    o->first = o->root = nullptr;
    o->size = 0;
}

void rdr_resource_map_owner_delete(ResourceMapOwner* o) {
    rdr_resource_map_owner_destroy(o);
    plt_operator_delete(o);
}

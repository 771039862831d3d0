#include "game/gfx/gfx_buffer_classes.h"

#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

void rdr_gpu_multibuffer_destroy(GpuMultiBuffer* b) {
    const uint32_t n = b->buffer_count < kMultiBuffers ? b->buffer_count : kMultiBuffers;
    for (uint32_t i = 0; i < n; i++) {
        if (GpuRangeAddress* r = b->ranges[i]) {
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

void rdr_ref_list_owner_destroy(RefListOwner* o) {
    gdev_clear(&o->object);
    o->data.end = o->data.begin;
    if (o->data.begin) gmem_free(o->data.begin);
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
    o->first = o->root = nullptr;
    o->size = 0;
}

void rdr_resource_map_owner_delete(ResourceMapOwner* o) {
    rdr_resource_map_owner_destroy(o);
    plt_operator_delete(o);
}

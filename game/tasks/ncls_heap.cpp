/*
 * Carves blocks out of a region supplied by the caller and keeps them on a singly linked chain
 * between two sentinels inside NclsHeap. There is no separate free list: allocation walks the
 * chain and measures the space behind each header, and freeing unlinks a header so that its space
 * joins the gap behind its predecessor. The constructor must run before the other calls, and a
 * region must be set before a request can succeed. ncls_alloc and ncls_free work on the one global
 * task heap.
 */
#include "game/tasks/ncls_heap.h"

namespace {

constexpr uint64_t kHeader = sizeof(NclsBlockHeader);
constexpr uint32_t kFull = 1u << 24;

void set_full(NclsBlockHeader* h, bool full) { h->size_full = (h->size_full & 0xffffffu) | (full ? kFull : 0); }

}  // namespace

NclsHeap ncls_task_heap;
// Built in place: the chain's sentinels point into the heap object itself.
[[maybe_unused]] static const bool g_task_heap_built = (ncls_heap_ctor(&ncls_task_heap), true);

void ncls_heap_ctor(NclsHeap* heap) {
    heap->base = heap->size = heap->used = 0;
    heap->head = {&heap->tail, 0, 0};
    heap->tail = {nullptr, kFull, 0};
}

void ncls_heap_set_region(NclsHeap* heap, void* base, uint64_t size) {
    heap->base = (uint64_t)base;
    heap->size = size;
}

void ncls_heap_reset(NclsHeap* heap) {
    heap->used = 0;
    heap->head.next = &heap->tail;
    set_full(&heap->head, false);
    heap->tail.next = nullptr;
}

void ncls_heap_dtor(NclsHeap* heap) { ncls_heap_reset(heap); }

void* ncls_heap_alloc(NclsHeap* heap, uint64_t size, uint64_t alignment) {
    if (size == 0 || size >= kNclsBlockLimit || alignment == 0) return nullptr;
    for (NclsBlockHeader* e = &heap->head; e != &heap->tail; e = e->next) {
        if (ncls_block_full(e)) continue;
        const uint64_t start = e == &heap->head ? heap->base : (uint64_t)e + kHeader + ncls_block_size(e);
        const uint64_t end = e->next == &heap->tail ? heap->base + heap->size : (uint64_t)e->next;
        uint64_t data = start + kHeader;
        // With alignment 64 and start 0x1000, data begins as 0x1010 and moves up to 0x1040, which
        // puts the header at 0x1030.
        if (data % alignment) data = data - data % alignment + alignment;
        // When the block would run past the end, the unsigned difference wraps and reads as
        // negative; a heap without a region (base and size 0) refuses requests this way.
        const int64_t rest = (int64_t)(end - (data + size));
        if (rest < 0) continue;
        auto* h = (NclsBlockHeader*)(data - kHeader);
        h->size_full = (uint32_t)size;
        h->pad = 0;
        h->next = e->next;
        e->next = h;
        set_full(e, true);
        // Only steers the search: a gap of 16 to 32 bytes behind the block is passed over.
        set_full(h, (uint64_t)rest - size - 16 <= 16);
        heap->used += size;
        return (void*)data;
    }
    return nullptr;
}

int32_t ncls_heap_free(NclsHeap* heap, void* pointer) {
    if (!pointer) return 0;
    auto* h = (NclsBlockHeader*)((uint64_t)pointer - kHeader);
    for (NclsBlockHeader* p = &heap->head; p != &heap->tail; p = p->next) {
        // h is only compared until a match is found, so a pointer foreign to the chain gives -1
        // without its header being read.
        if (p->next != h) continue;
        heap->used -= ncls_block_size(h);
        p->next = h->next;
        set_full(p, false);
        return 0;
    }
    return -1;
}

bool ncls_heap_contains(const NclsHeap* heap, const void* pointer) {
    if (!pointer) return false;
    const auto* h = (const NclsBlockHeader*)((uint64_t)pointer - kHeader);
    for (const NclsBlockHeader* e = heap->head.next; e && e != &heap->tail; e = e->next)
        if (e == h) return true;
    return false;
}

void* ncls_alloc(const void*, uint64_t size) { return ncls_heap_alloc(&ncls_task_heap, size, 8); }
int32_t ncls_free(const void*, void* pointer) { return ncls_heap_free(&ncls_task_heap, pointer); }
void ncls_task_heap_set_region(void* base, uint64_t size) { ncls_heap_set_region(&ncls_task_heap, base, size); }
void ncls_task_heap_shutdown() {
    ncls_heap_reset(&ncls_task_heap);
    ncls_heap_set_region(&ncls_task_heap, nullptr, 0);
}

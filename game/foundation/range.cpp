/*
 * Keeps the free parts of an address range as a list in address order, starting at a head embedded
 * in the heap record. An allocation cuts the high end off the smallest range that fits and stores
 * its node's address in the 8 bytes below the result; the release reads that word to find the node
 * and puts the space back in order. A heap's lock guards its list and totals, while one node pool
 * with its own lock serves the heaps together, so the heap lock is taken first and the pool lock
 * inside it.
 */
#include "game/foundation/range.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "platform_modules/plt.h"

RangeNodePool gmem_range_pool;
RangeNodePoolObject gmem_range_pool_object;

namespace {

constexpr int kPageNodes = 256;

void pool_noop(void*) {}
void pool_free(void* self) { plt_operator_delete(self); }
const RangeNodePoolOps kPoolOps = {pool_noop, pool_free, pool_free};

// Node pool (its lock held).
RangeNode* node_take() {
    RangeNodePool& pool = gmem_range_pool;
    RangeNodePage* page = pool.first;
    RangeNodePage* last = nullptr;
    // last ends up as the final page when none has a free node, so that a new page is linked in at
    // the end and the first page stays first.
    while (page && !page->free) {
        last = page;
        page = page->next;
    }
    if (!page) {
        Mspace* space = gmem_space_for(sizeof(RangeNodePage));
        page = space ? (RangeNodePage*)gmem_mspace_malloc(space, sizeof(RangeNodePage)) : nullptr;
        if (!page)
            plt_fatal("gmem_range_alloc: the game heaps have no %zu bytes for a page of range nodes (%d pages, %d nodes out)",
                      sizeof(RangeNodePage), pool.pages, pool.handed_out);
        page->free = nullptr;
        page->next = nullptr;
        for (int i = 0; i < kPageNodes; i++) {
            // A free node's base serves as its link, so base is meaningless until the taker sets
            // it. The page hands out nodes[255] first.
            page->nodes[i].base = (uint64_t)(uintptr_t)page->free;
            page->free = &page->nodes[i];
        }
        if (last)
            last->next = page;
        else
            pool.first = page;
        pool.pages++;
    }
    RangeNode* n = page->free;
    page->free = (RangeNode*)(uintptr_t)n->base;
    pool.handed_out++;
    return n;
}

void node_give(RangeNode* n) {
    RangeNodePool& pool = gmem_range_pool;
    // The node goes to the first page's list whichever page it came from. Lists therefore mix
    // nodes of several pages, and a page cannot be freed on the strength of its own list.
    n->base = (uint64_t)(uintptr_t)pool.first->free;
    pool.first->free = n;
    pool.handed_out--;
}

RangeNode* node_new() {
    AppSpinGuard g(&gmem_range_pool_object.lock);
    return node_take();
}

void node_delete(RangeNode* n) {
    AppSpinGuard g(&gmem_range_pool_object.lock);
    node_give(n);
}

uint64_t end_of(const RangeNode* r) { return r->base + r->size; }

// Merges n, the successor of r, into r when r ends where n begins.
void merge_next(RangeNode* r) {
    RangeNode* n = r->next;
    if (!n || end_of(r) != n->base) return;
    r->size += n->size;
    r->next = n->next;
    node_delete(n);
}

}  // namespace

void gmem_range_nodes_init() {
    RangeNodePoolObject& o = gmem_range_pool_object;
    // A repeated call must not reset a lock that may be held.
    if (o.constructed & 1) return;
    o.ops = &kPoolOps;
    o.field12 = 0;
    o.lock = 0;
    o.constructed = 1;
}

void* gmem_range_alloc(RangeHeap* heap, uint64_t size, uint32_t alignment) {
    uint64_t align = alignment < 8 ? 8 : alignment;
    AppSpinGuard g(&heap->lock);
    RangeNode* best = nullptr;
    RangeNode* best_prev = nullptr;
    uint64_t best_start = 0;
    RangeNode* prev = nullptr;
    for (RangeNode* r = &heap->head; r; prev = r, r = r->next) {
        // Tested first so that end minus size below cannot fall under the range's base.
        if (r->size < size) continue;
        // The header word goes just below the aligned address; both must lie in the range.
        uint64_t cut = (end_of(r) - size) & ~(align - 1);
        // Rounding down may leave no room for the header, hence the second look at the base. For a
        // range 0x1000 to 0x2000, size 100 and alignment 64, cut is 0x1f80, the piece starts at
        // 0x1f78 and takes 136 bytes. Of equal ranges the lowest wins.
        if (cut < r->base + 8 || (best && r->size >= best->size)) continue;
        best = r;
        best_prev = prev;
        best_start = cut - 8;
    }
    if (!best) return nullptr;
    uint64_t take = end_of(best) - best_start;
    RangeNode* a = node_new();
    a->base = best_start;
    a->size = take;
    a->tag = kRangeAllocated;
    *(RangeNode**)(uintptr_t)best_start = a;
    // Cutting from the high end leaves the base alone, so the list stays in order. An emptied head
    // remains, with size 0, because it is part of the heap record and not a pool node.
    best->size -= take;
    if (best->size == 0 && best != &heap->head) {
        best_prev->next = best->next;
        node_delete(best);
    }
    heap->count++;
    heap->total += take;
    return (void*)(uintptr_t)(best_start + 8);
}

void gmem_range_free(RangeHeap* heap, void* address) {
    if (!address) return;
    AppSpinGuard g(&heap->lock);
    RangeNode* head = &heap->head;
    RangeNode* r = *(RangeNode**)((uintptr_t)address - 8);
    if (r->base < head->base) {
        r->tag = kRangeReleased;
        heap->total -= r->size;
        heap->count--;
        if (end_of(r) == head->base) {
            head->base = r->base;
            head->size += r->size;
            node_delete(r);
        } else {
            // The head must hold the lowest free range but cannot move, so the two nodes swap
            // contents: the head takes the released range and r carries the old head's range as
            // its successor.
            uint64_t b = r->base, s = r->size;
            r->base = head->base;
            r->size = head->size;
            head->base = b;
            head->size = s;
            r->next = head->next;
            head->next = r;
        }
        return;
    }
    RangeNode* p = nullptr;
    for (RangeNode* n = head; n && n->base < r->base; n = n->next) p = n;
    RangeNode* n = p ? p->next : head;
    if (n && n->base == r->base) {
        // An emptied range at the same place takes the space back.
        n->size = r->size;
        heap->total -= r->size;
        heap->count--;
        node_delete(r);
        merge_next(n);
        return;
    }
    if (!p) plt_fatal("gmem_range_free: %p is no allocation of range heap %p", address, (void*)heap);
    r->tag = kRangeReleased;
    heap->total -= r->size;
    heap->count--;
    RangeNode* holder;
    // The lower neighbour is joined first, then merge_next tries the upper one. Releasing 0x1100
    // to 0x1200 between free ranges 0x1000 to 0x1100 and 0x1200 to 0x1300 leaves one range of
    // 0x300 bytes and returns two nodes.
    if (end_of(p) == r->base) {
        p->size += r->size;
        node_delete(r);
        holder = p;
    } else {
        r->next = n;
        p->next = r;
        holder = r;
    }
    merge_next(holder);
}

// The range allocator: aligned pieces of one address range it does not own, by best fit carved
// from the high end of a free range, with neighbours merged on release. Each allocation keeps a
// header word just below the address it returns; list nodes come from one shared node pool whose
// pages are taken from the game heaps.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kRangeAllocated = 204;
constexpr uint32_t kRangeReleased = 238;

struct RangeNode {
    uint64_t base;     // in the node pool: link to the next free node
    uint64_t size;
    uint32_t tag;
    RangeNode* next;   // next free range in address order
};
static_assert(sizeof(RangeNode) == 32 && offsetof(RangeNode, next) == 24);

// Embedded in its owner's record; the owner sets the head to the managed range (next 0) and
// count, total and lock to 0. The owner's own fields are never touched.
struct RangeHeap {
    RangeNode head;   // the lowest free range; may have size 0
    uint8_t owner_a[16];
    uint32_t count;   // allocations outstanding
    uint8_t owner_b[28];
    uint64_t total;   // bytes outstanding
    uint8_t owner_c[4];
    uint32_t lock;
};
static_assert(offsetof(RangeHeap, count) == 48 && offsetof(RangeHeap, total) == 80 && offsetof(RangeHeap, lock) == 92);

struct RangeNodePage {
    RangeNode nodes[256];
    RangeNode* free;
    RangeNodePage* next;
};
static_assert(sizeof(RangeNodePage) == 8208);

struct RangeNodePool {
    RangeNodePage* first;
    int32_t handed_out;
    int32_t pages;
};

struct RangeNodePoolOps {
    void (*noop)(void* self);
    void (*free_a)(void* self);
    void (*free_b)(void* self);
};

// The pool's static object: its lock guards the node pool.
struct RangeNodePoolObject {
    const RangeNodePoolOps* ops;
    uint32_t pad0;
    uint32_t field12;
    uint64_t pad1;
    uint32_t lock;
    uint32_t pad2;
    uint8_t constructed;
};
static_assert(offsetof(RangeNodePoolObject, lock) == 24 && offsetof(RangeNodePoolObject, constructed) == 32);

extern RangeNodePool gmem_range_pool;
extern RangeNodePoolObject gmem_range_pool_object;

// alignment: a power of two; below 8 counts as 8. Null when no free range can hold the request.
void* gmem_range_alloc(RangeHeap* heap, uint64_t size, uint32_t alignment);
// address: null, or a value gmem_range_alloc returned on this heap.
void gmem_range_free(RangeHeap* heap, void* address);
void gmem_range_nodes_init();

// The task tree's block heap: blocks handed out first fit from one fixed region, each behind a
// 16-byte header, the live blocks chained in address order so that the gaps between them are the
// free space. No lock and no log; a request that does not fit answers null. Frame thread only.
#pragma once

#include <cstdint>

// Packed: a block of any alignment keeps its header right before its data, wherever that falls.
struct __attribute__((packed)) NclsBlockHeader {
    NclsBlockHeader* next;
    uint32_t size_full;   // requested size in the low 24 bits, the full flag in the high byte
    uint32_t pad;
};
static_assert(sizeof(NclsBlockHeader) == 16);

struct NclsHeap {
    uint64_t base;   // 0 while the heap has no region
    uint64_t size;
    uint64_t used;   // sum of the live blocks' requested sizes
    NclsBlockHeader head;
    NclsBlockHeader tail;
};

// Blocks keep their size in 24 bits: larger requests are refused.
constexpr uint64_t kNclsBlockLimit = 1u << 24;

inline uint32_t ncls_block_size(const NclsBlockHeader* h) { return h->size_full & 0xffffffu; }
inline bool ncls_block_full(const NclsBlockHeader* h) { return (h->size_full >> 24) != 0; }

void ncls_heap_ctor(NclsHeap* heap);
void ncls_heap_set_region(NclsHeap* heap, void* base, uint64_t size);
void ncls_heap_reset(NclsHeap* heap);
void ncls_heap_dtor(NclsHeap* heap);
// Null for size 0, a size of 16 MiB or more, alignment 0, or no gap that fits.
void* ncls_heap_alloc(NclsHeap* heap, uint64_t size, uint64_t alignment);
// 0 when released or null, -1 when the pointer is not the data of a live block of this heap.
int32_t ncls_heap_free(NclsHeap* heap, void* pointer);
bool ncls_heap_contains(const NclsHeap* heap, const void* pointer);

// The task heap: tasks, message copies and the nodes of every child list and message queue.
constexpr uint64_t kNclsTaskHeapSize = 0xffff;
extern NclsHeap ncls_task_heap;
void* ncls_alloc(const void* caller, uint64_t size);   // 8-byte aligned
int32_t ncls_free(const void* caller, void* pointer);
void ncls_task_heap_set_region(void* base, uint64_t size);
void ncls_task_heap_shutdown();

// Block heaps on small regions of their own for the task-tree tests, and the task heap given a
// region for the length of a test.
#pragma once

#include <cstdint>
#include <memory>

#include "game/tasks/ncls_heap.h"

namespace ncls_test {

// Live blocks of a heap, counted along its chain.
inline uint32_t block_count(const NclsHeap& h) {
    uint32_t n = 0;
    for (const NclsBlockHeader* e = h.head.next; e && e != &h.tail; e = e->next) n++;
    return n;
}

// A heap over a region of `size` bytes starting at a multiple of 16 plus `offset`.
struct Region {
    explicit Region(uint64_t size, uint64_t offset = 0) : bytes(new uint8_t[size + offset + 16]) {
        ncls_heap_ctor(&heap);
        ncls_heap_set_region(&heap, base() + offset, size);
    }
    ~Region() { ncls_heap_dtor(&heap); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    uint8_t* base() { return (uint8_t*)(((uintptr_t)bytes.get() + 15) & ~(uintptr_t)15); }
    std::unique_ptr<uint8_t[]> bytes;   // left unwritten: a large region costs no memory
    NclsHeap heap;
};

// The task heap on a region of its own while this lives, starting 0xffff bytes past a multiple of
// 16 as in the game.
struct TaskHeapRegion {
    explicit TaskHeapRegion(uint64_t size = kNclsTaskHeapSize) : bytes(new uint8_t[size + 32]) {
        ncls_task_heap_shutdown();
        ncls_task_heap_set_region(base(), size);
    }
    ~TaskHeapRegion() { ncls_task_heap_shutdown(); }
    TaskHeapRegion(const TaskHeapRegion&) = delete;
    TaskHeapRegion& operator=(const TaskHeapRegion&) = delete;
    uint8_t* base() { return (uint8_t*)((((uintptr_t)bytes.get() + 15) & ~(uintptr_t)15) + 15); }
    std::unique_ptr<uint8_t[]> bytes;
};

}  // namespace ncls_test

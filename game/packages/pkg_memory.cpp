/*
 * Routes allocation through a replaceable pair of function pointers, so a block has to go back
 * through the free that matches the allocator it came from.
 */
#include "game/packages/pkg_memory.h"

#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

namespace {

void* heap_alloc(uint64_t size, uint64_t alignment) {
    return alignment <= 32 ? gmem_alloc(size) : gmem_alloc_aligned(alignment, size);
}

PkgAllocFn g_alloc = heap_alloc;
PkgFreeFn g_free = gmem_free;

}  // namespace

// A request for zero bytes asks for one instead.
void* pkg_alloc(uint64_t size, uint64_t alignment) { return g_alloc(size ? size : 1, alignment); }

void* pkg_alloc_zeroed(uint64_t size, uint64_t alignment) {
    void* p = pkg_alloc(size, alignment);
    if (p) plt_memset(p, 0, size);
    return p;
}

void pkg_free(void* p) {
    if (p) g_free(p);
}

void pkg_memory_set(PkgAllocFn alloc, PkgFreeFn free) {
    g_alloc = alloc ? alloc : heap_alloc;
    g_free = free ? free : gmem_free;
}

bool pkg_memory_is_game_heaps() { return g_alloc == heap_alloc; }

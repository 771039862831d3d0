// Blocks of the file layer, the compressed container and the chunked reads: the game heaps by
// default. Programs that run these readers without the guest address space (the fuzz targets)
// point the pair at memory of their own before the first call.
#pragma once

#include <cstdint>

typedef void* (*PkgAllocFn)(uint64_t size, uint64_t alignment);
typedef void (*PkgFreeFn)(void* p);

// alignment: a power of two; up to 32 gives the heaps' 32-byte alignment. Null when exhausted.
void* pkg_alloc(uint64_t size, uint64_t alignment);
void* pkg_alloc_zeroed(uint64_t size, uint64_t alignment);
// Null is ignored.
void pkg_free(void* p);
// Null for both restores the game heaps.
void pkg_memory_set(PkgAllocFn alloc, PkgFreeFn free);
// True while the game heaps serve the pair.
bool pkg_memory_is_game_heaps();

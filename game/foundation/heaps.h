// The game heaps: two mspaces over blocks of the platform's memory heap. A request goes to the
// small-request space when it is at most the threshold (and force_large is clear), else to the
// large-request space; a freed pointer goes back to the space whose block holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/mspace.h"

struct GameHeaps {
    Mspace* large;
    Mspace* small;
    uint64_t threshold;
    uint64_t large_lo, large_hi;
    uint64_t small_lo, small_hi;
    uint8_t force_large;   // bit 0: every request goes to the large-request space
};
static_assert(offsetof(GameHeaps, threshold) == 0x10 && offsetof(GameHeaps, force_large) == 0x38);

// One block taken from the memory heap (nothing reads the table).
struct HeapBlockRecord {
    uint64_t reserved;
    uint64_t addr;
    uint64_t size;
};
static_assert(sizeof(HeapBlockRecord) == 24);

struct HeapBlockTable {
    HeapBlockRecord records[8];
    int32_t count;
};
static_assert(offsetof(HeapBlockTable, count) == 192);

// The 64-byte value kept next to the heap globals.
struct GmemValue64 {
    uint8_t bytes[64];
};

extern GameHeaps gmem_heaps;
extern HeapBlockTable gmem_block_table;

// Space choice by request size, and owner lookup by address (null: neither block).
Mspace* gmem_space_for(uint64_t size);
Mspace* gmem_owner(const void* p);

void* gmem_alloc(uint64_t size);
void* gmem_alloc_aligned(uint64_t alignment, uint64_t size);
void gmem_free(void* p);
void* gmem_realloc(void* p, uint64_t size);
// count x size zeroed bytes; null (errno 12) when the product does not fit in 64 bits.
void* gmem_calloc(uint64_t count, uint64_t size);
void* gmem_sdk_alloc_aligned(uint64_t size, uint64_t alignment);
void gmem_sdk_free(void* p);

// Copies of the above that other code reaches through stored function pointers.
void* gmem_alloc_cb(uint64_t size);
void gmem_free_cb(void* p);
void* gmem_c_malloc(uint64_t size);
void gmem_c_free(void* p);
void* gmem_c_realloc(void* p, uint64_t size);
void* gmem_c_aligned_alloc(uint64_t alignment, uint64_t size);
void gmem_c_free_b(void* p);
void gmem_free_fn(void* p);

// Reads a whole file into a new 4 KiB-aligned block stored in *out; returns the file size. Every
// failure returns 0: *out untouched when the file cannot be opened or sized, null when the
// block cannot be had or the read fails or comes up short.
uint64_t app_file_load_whole(void** out, const char* path);

// The game module's start-up hook: sizes the memory heap, creates both spaces and hands the
// allocator to the platform.
void app_heap_startup();
void app_heaps_create();
uint64_t app_heap_block_take(const uint64_t* size);
void gmem_heaps_init(uint64_t large_block, uint64_t small_block, uint64_t threshold);
void gmem_block_records_clear();

GmemValue64 gmem_const64_get();
GmemValue64 gmem_const64_get_b();

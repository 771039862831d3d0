// Slab pools: chunks of equal slots taken once from the game heaps and never given back, free
// slots linked through their first word. A pool with a per-thread cache moves slots between the
// chunks and the calling thread's cache in batches under its spin lock, and takes a thread's cache
// back when the thread ends. Freed slots always go onto the first chunk's list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/thread_exit.h"

struct SlabCache {
    void* head;   // linked through each slot's first word
    uint64_t count;
};

// What follows the slots of a chunk.
struct SlabChunkTrailer {
    void* free;       // the chunk's first free slot
    uint8_t* next;    // the next chunk
};

struct SlabPool {
    const void* ops;
    uint32_t word;
    uint32_t lock;
    AppThreadExitListener listener;   // registered by pools with a per-thread cache
    // Shared state (under the lock).
    uint8_t* first;   // the chunk list
    uint32_t chunks;
    int32_t in_use;   // slots out of the chunks: in thread caches or in use
    // Parameters.
    uint32_t slot_size;
    uint32_t slots;                 // per chunk
    SlabCache* (*cache)();          // the calling thread's cache; null for pools without one
    uint8_t chunks_from_game_alloc;  // 1: chunks from gmem_alloc, 0: from the space the heaps pick
    const char* name;
};

constexpr uint32_t kSlabRefill = 32;
constexpr uint64_t kSlabCacheLimit = 128;   // a release that brings the cache here drains it
constexpr uint32_t kSlabDrain = 64;

inline SlabChunkTrailer* rdr_slab_trailer(const SlabPool* p, uint8_t* chunk) {
    return (SlabChunkTrailer*)(chunk + (uint64_t)p->slot_size * p->slots);
}
inline uint64_t rdr_slab_chunk_bytes(const SlabPool* p) {
    return (uint64_t)p->slot_size * p->slots + sizeof(SlabChunkTrailer);
}

// Slots on a chunk's free list; for tests and probes (takes the lock).
uint32_t rdr_slab_chunk_free(SlabPool* pool, uint32_t chunk_index);

// Pools without a cache: a slot from the chunks (a new chunk appended when none has one), and
// the free, onto the first chunk's list.
void* rdr_slab_take(SlabPool* pool);
void rdr_slab_free(SlabPool* pool, void* slot);

// Pools with a cache: 32 slots into the calling thread's cache; a slot from it (refilled when
// empty); a slot back into it (straight to the chunks once the thread's exit routine ran; the
// newest 64 back to the chunks when the cache reaches 128); the whole cache back to the chunks.
void rdr_slab_cache_refill_of(SlabPool* pool);
void* rdr_slab_cache_take(SlabPool* pool);
void rdr_slab_cache_give(SlabPool* pool, void* slot);
void rdr_slab_cache_flush_of(SlabPool* pool);

// The resource-set pool: 4,832-byte slots, 256 a chunk, with a per-thread cache; built on first
// use, its listener registered for thread ends.
SlabPool* rdr_slab_pool_instance();
// The resource-set pool's refill and flush for the calling thread.
void rdr_slab_cache_refill();
void rdr_slab_cache_flush();

// The small-node pool: 112-byte nodes, 256 a chunk from gmem_alloc, with a per-thread cache.
constexpr uint32_t kGtexNodeSize = 112;
SlabPool* gtex_node_pool();
// Refills the calling thread's node cache with 32 nodes.
void gtex_pool_take();
void* gtex_node_take();
void gtex_node_release(void* node);
// The calling thread's node cache back to the pool.
void gtex_pool_cache_flush();

// The GPU buffer pool: slots of the size its first user gives, as many as fill 32,768 bytes; no
// cache. A later user with another size stops the program.
SlabPool* rdr_gpu_buffer_pool(uint32_t slot_size);

// Shared objects (counted, count in the second word) that the registry holds one reference to.
struct SharedObjectRegistry {
    uint32_t lock;
    uint32_t pad;
    void** begin;
    void** end;
};
// Every 122nd call: drops the entries only the registry still holds, keeping the others' order.
void rdr_shared_cache_purge(SharedObjectRegistry* registry);

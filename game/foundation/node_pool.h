// The engine's node pools: 96-byte job nodes in slabs of 256 from the game heaps, one pool per
// job kind, each with a lock-free cache per thread. A thread refills its cache 32 nodes at a
// time, sends 64 back when it reaches 128, and hands its whole cache back when it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/thread_exit.h"

enum AppNodeKind : int {
    kNodePollDetached = 0,
    kNodeDetached = 1,
    kNodePoll = 2,
    kNodeCall = 3,
    kNodeKinds = 4,
};

constexpr size_t kAppNodeSize = 96;
constexpr int kAppSlabNodes = 256;
constexpr int kAppRefillNodes = 32;
constexpr uint64_t kAppCacheFlushAt = 128;
constexpr int kAppCacheFlushNodes = 64;

struct AppNodeSlab {
    uint8_t nodes[kAppSlabNodes][kAppNodeSize];
    void* free;          // head of this slab's free-node list
    AppNodeSlab* next;   // next slab of the pool
};
static_assert(sizeof(AppNodeSlab) == 24592 && offsetof(AppNodeSlab, free) == 0x6000);

// The shared part of a pool.
struct AppNodePoolShared {
    int32_t handed_out;   // nodes outside the slabs: in thread caches or in use
    int32_t slabs;
    AppNodeSlab* first;
};

struct AppNodePoolOps;

// One static object per pool: its lock guards the shared part; its listener flushes a thread's
// cache when the thread ends.
struct AppNodePool {
    const AppNodePoolOps* ops;
    uint32_t pad0;
    uint32_t field12;
    uint64_t pad1;
    uint32_t lock;
    uint32_t pad2;
    AppThreadExitListener listener;
};
static_assert(sizeof(AppNodePool) == 48 && offsetof(AppNodePool, lock) == 24 && offsetof(AppNodePool, listener) == 32);

struct AppNodePoolOps {
    void (*dtor)(AppNodePool* self);
    void (*destroy)(AppNodePool* self);
    void (*nothing)(AppNodePool* self);
    void (*free_a)(AppNodePool* self);
    void (*free_b)(AppNodePool* self);
};

extern AppNodePoolShared gmem_node_shared[kNodeKinds];
extern AppNodePool gmem_node_pools[kNodeKinds];

// Refill: 32 nodes from the shared part into the calling thread's cache.
void gmem_node_pool_alloc_poll_detached();
void gmem_node_pool_alloc();
void gmem_node_pool_alloc_poll();
void gmem_node_pool_alloc_call();
// Flush: the calling thread's whole cache back into the shared part.
void gmem_node_pool_flush_poll_detached();
void gmem_node_pool_flush();
void gmem_node_pool_flush_poll();
void gmem_node_pool_flush_call();
void gmem_node_pool_release_poll(void* node);

// What the creators and deleters of each kind do inline: take a node from the thread cache
// (refilling it when empty), give one back.
void* gmem_node_take(AppNodeKind kind);
void gmem_node_release(AppNodeKind kind, void* node);
void gmem_node_refill(AppNodeKind kind);
void gmem_node_flush(AppNodeKind kind);

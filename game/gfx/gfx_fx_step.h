// The effect resources' per-frame step: the calling thread's two scratch windows of the frame,
// then every effect resource of the effect manager's id map advances its live entries by a frame
// and drops the lookup-cache entries whose objects no longer exist. And the hash maps of the id
// map and the caches, with the weak references the caches hold.
#pragma once

#include <cstdint>

#include "platform_modules/plt.h"

// Hash maps as the C++ library lays them out: the buckets (each pointing at the link before its
// first node, the list head for the bucket of the first node), their count, the list head, the
// size. A bucket is the hash masked with count - 1 for a power-of-two count, else the hash modulo
// the count; the hash of a key is the key.
struct FxMapLink {
    FxMapLink* next;
};

template <class K, class V>
struct FxMapNode : FxMapLink {
    uint64_t hash;
    K key;
    V value;
};

template <class K, class V>
struct FxMap {
    FxMapLink** buckets;
    uint64_t bucket_count;
    FxMapLink head;
    uint64_t size;
};

inline uint64_t fx_map_bucket(uint64_t hash, uint64_t count) {
    return (count & (count - 1)) == 0 ? hash & (count - 1) : hash % count;
}

// A weak reference: expired without a control block or once no owner is left.
struct FxWeakRef {
    void* object;
    PltSharedCount* control;
};
bool fx_weak_expired(const FxWeakRef* r);

// The objects of a resource that live from frame to frame: slot 4 of their class is the update.
struct FxFrameObject;
struct FxFrameObjectOps {
    void (*slots[4])(FxFrameObject* self);
    void (*frame)(FxFrameObject* self);
};
struct FxFrameObject {
    const FxFrameObjectOps* ops;
};

using FxIdMap = FxMap<int32_t, struct FxResource*>;
using FxCacheMap = FxMap<uint64_t, FxWeakRef>;

struct FxResource {
    FxFrameObject** entries;   // null: the resource has none
    uint32_t entry_count;
    uint32_t pad;
    FxCacheMap cache;
    PltMutex cache_lock;
};

// An empty map with count buckets on the game heaps (fatal when they have no room).
template <class K, class V>
void fx_map_init(FxMap<K, V>* m, uint64_t count);
// Inserts a node made on the game heaps for key (the map keeps keys unique: an existing one gets
// the new value). The effect loading code registers its resources in the id map this way, under
// the manager's id-map lock.
template <class K, class V>
void fx_map_put(FxMap<K, V>* m, K key, V value);

// The resource registered under id, under the id-map lock (the effect loading code's registration).
void fx_resource_register(int32_t id, FxResource* resource);

// The calling thread's scratch windows: 64 KiB of the frame's GPU stream (the first window) or
// of its CPU stream (the second), at a multiple of 128; no window (start 0) when the stream is full.
void fx_alloc_frame_scratch();
void fx_alloc_frame_scratch_b();

// Once per frame, after the engines have advanced it.
void fx_resource_frame_step();

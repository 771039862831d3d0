#include "game/gfx/gfx_fx_step.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"

namespace {

constexpr uint64_t kScratchWindow = 64 * 1024, kScratchAlignment = 128;

// Unlinks n, whose predecessor in the list is prev, from its bucket and the list.
template <class K, class V>
void erase(FxMap<K, V>* m, FxMapLink* prev, FxMapNode<K, V>* n) {
    const uint64_t b = fx_map_bucket(n->hash, m->bucket_count);
    FxMapLink* next = n->next;
    const uint64_t nb = next ? fx_map_bucket(((FxMapNode<K, V>*)next)->hash, m->bucket_count) : b;
    if (m->buckets[b] == prev) {
        // n starts its bucket: the bucket empties unless its next node shares it.
        if (!next || nb != b) {
            if (next) m->buckets[nb] = prev;
            m->buckets[b] = nullptr;
        }
    } else if (next && nb != b) {
        m->buckets[nb] = prev;
    }
    prev->next = next;
    m->size--;
}

void frame_window(int which, uint64_t start) {
    uint64_t* w = gdev_thread_draw_state()->fx_scratch[which];
    w[0] = start;
    w[1] = start ? start + kScratchWindow : 0;
}

}  // namespace

template <class K, class V>
void fx_map_init(FxMap<K, V>* m, uint64_t count) {
    m->buckets = (FxMapLink**)gmem_calloc(count, sizeof(FxMapLink*));
    if (!m->buckets) plt_fatal("fx_map_init: the game heaps have no room for %llu buckets", (unsigned long long)count);
    m->bucket_count = count;
    m->head.next = nullptr;
    m->size = 0;
}

template <class K, class V>
void fx_map_put(FxMap<K, V>* m, K key, V value) {
    if (!m->bucket_count) fx_map_init(m, 16);
    const uint64_t hash = (uint64_t)key, b = fx_map_bucket(hash, m->bucket_count);
    if (FxMapLink* before = m->buckets[b]) {
        for (FxMapLink* l = before->next; l; l = l->next) {
            FxMapNode<K, V>* n = (FxMapNode<K, V>*)l;
            if (fx_map_bucket(n->hash, m->bucket_count) != b) break;
            if (n->key == key) {
                n->value = value;
                return;
            }
        }
    }
    FxMapNode<K, V>* n = (FxMapNode<K, V>*)plt_operator_new(sizeof(FxMapNode<K, V>));
    n->hash = hash;
    n->key = key;
    n->value = value;
    if (FxMapLink* before = m->buckets[b]) {
        n->next = before->next;
        before->next = n;
    } else {
        n->next = m->head.next;
        m->head.next = n;
        if (n->next) m->buckets[fx_map_bucket(((FxMapNode<K, V>*)n->next)->hash, m->bucket_count)] = n;
        m->buckets[b] = &m->head;
    }
    m->size++;
}

template void fx_map_init(FxIdMap*, uint64_t);
template void fx_map_init(FxCacheMap*, uint64_t);
template void fx_map_put(FxIdMap*, int32_t, FxResource*);
template void fx_map_put(FxCacheMap*, uint64_t, FxWeakRef);

bool fx_weak_expired(const FxWeakRef* r) {
    return !r->control || __atomic_load_n(&r->control->owners, __ATOMIC_ACQUIRE) == -1;
}

void fx_resource_register(int32_t id, FxResource* resource) {
    EffectManager* m = fx_manager;
    AppSpinGuard g(&m->id_lock);
    fx_map_put(&m->ids, id, resource);
}

void fx_alloc_frame_scratch() { frame_window(0, gdev_scratch_gpu(kScratchWindow, kScratchAlignment)); }
void fx_alloc_frame_scratch_b() { frame_window(1, gdev_scratch_cpu(kScratchWindow, kScratchAlignment)); }

void fx_resource_frame_step() {
    fx_alloc_frame_scratch_b();
    fx_alloc_frame_scratch();
    EffectManager* m = fx_manager;
    AppSpinGuard g(&m->id_lock);
    for (FxMapLink* l = m->ids.head.next; l; l = l->next) {
        FxResource* r = ((FxMapNode<int32_t, FxResource*>*)l)->value;
        if (!r || !r->entries) continue;
        for (uint32_t i = 0; i < r->entry_count; i++)   // the count is read again after every update
            if (FxFrameObject* o = r->entries[i]) o->ops->frame(o);
        plt_mutex_lock(&r->cache_lock);
        FxMapLink* prev = &r->cache.head;
        while (FxMapLink* c = prev->next) {
            FxMapNode<uint64_t, FxWeakRef>* n = (FxMapNode<uint64_t, FxWeakRef>*)c;
            if (!fx_weak_expired(&n->value)) {
                prev = c;
                continue;
            }
            erase(&r->cache, prev, n);
            if (n->value.control) plt_shared_release_weak(n->value.control);
            plt_operator_delete(n);
        }
        plt_mutex_unlock(&r->cache_lock);
    }
}

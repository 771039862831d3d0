// Slab pools with and without per-thread caches, the pooled resource sets, the small-node pool and
// the registry of shared objects.
#include "game/gfx/gfx_slab.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

// Hands out fixed-size slots from chunks and keeps the free ones on linked lists threaded through
// the slots themselves. A cached pool's take and give work on the calling thread's own list
// without the lock, and go to the chunks under the pool's spin lock when that list runs empty or
// reaches its limit. Resource sets and small nodes use cached pools, GPU buffers an uncached one.
// The purge at the end works separately, on a registry with its own lock.
void* next_of(void* slot) { return *(void**)slot; }
void set_next(void* slot, void* next) { *(void**)slot = next; }

// Returns a chunk with its slots linked but not yet on the pool's chain; take_locked attaches it.
// It does not return null, because a failed allocation stops the program.
uint8_t* new_chunk(SlabPool* p) {
    const uint64_t bytes = rdr_slab_chunk_bytes(p);
    uint8_t* c;
    if (p->chunks_from_game_alloc) {
        c = (uint8_t*)gmem_alloc(bytes);
    } else {
        Mspace* space = gmem_space_for(bytes);
        c = space ? (uint8_t*)gmem_mspace_malloc(space, bytes) : nullptr;
    }
    if (!c)
        plt_fatal("%s: the game heaps have no %llu bytes for a chunk (%u chunks, %d slots out)", p->name,
                  (unsigned long long)bytes, p->chunks, p->in_use);
    SlabChunkTrailer* t = rdr_slab_trailer(p, c);
    t->free = nullptr;
    t->next = nullptr;
    // Each slot is pushed on the front, so the highest address is handed out first: with 256
    // slots, slot 255 goes out first and slot 0 last.
    for (uint32_t i = 0; i < p->slots; i++) {
        uint8_t* slot = c + (uint64_t)i * p->slot_size;
        set_next(slot, t->free);
        t->free = slot;
    }
    return c;
}

// A slot from the first chunk that has one, else from a new chunk at the end (lock held).
void* take_locked(SlabPool* p) {
    uint8_t* c = p->first;
    uint8_t* last = nullptr;
    // Since freed slots go to the first chunk, a later chunk that has run empty stays empty and is
    // walked past on each search that gets this far.
    while (c && !rdr_slab_trailer(p, c)->free) {
        last = c;
        c = rdr_slab_trailer(p, c)->next;
    }
    if (!c) {
        c = new_chunk(p);
        if (last)
            rdr_slab_trailer(p, last)->next = c;
        else
            p->first = c;
        p->chunks++;
    }
    SlabChunkTrailer* t = rdr_slab_trailer(p, c);
    void* slot = t->free;
    t->free = next_of(slot);
    p->in_use++;
    return slot;
}

// The slot may come from a different chunk than the one whose list it joins, so the first list can
// grow beyond p->slots entries. The lock must be held, and a chunk must exist, which holds for a
// slot that came from this pool.
void give_locked(SlabPool* p, void* slot) {
    SlabChunkTrailer* t = rdr_slab_trailer(p, p->first);
    set_next(slot, t->free);
    t->free = slot;
    p->in_use--;
}

SlabCache& cache_of(SlabPool* p) {
    app_thread_caches_use();
    return *p->cache();
}

// Steps back from the embedded listener to its pool, so it is valid just for a listener that is
// the member of a SlabPool.
SlabPool* pool_of(AppThreadExitListener* l) { return (SlabPool*)((uint8_t*)l - offsetof(SlabPool, listener)); }
void listener_flush(AppThreadExitListener* l) { rdr_slab_cache_flush_of(pool_of(l)); }
// Both event entries flush. A second flush finds an empty list and changes nothing.
const AppExitListenerOps kListenerOps = {app_exit_listener_dtor, app_exit_listener_delete, listener_flush,
                                         listener_flush};

// A pool instance that lives for the whole run; a cached pool's listener is unregistered when it goes.
struct PoolInstance {
    // The registered listener lies inside this object, so a cached pool must keep its address; the
    // instances below are function statics for that reason.
    SlabPool pool = {};
    PoolInstance(uint32_t slot_size, uint32_t slots, SlabCache* (*cache)(), uint8_t game_alloc, const char* name) {
        pool.slot_size = slot_size;
        pool.slots = slots;
        pool.cache = cache;
        pool.chunks_from_game_alloc = game_alloc;
        pool.name = name;
        // The pool's fields are filled before the listener is registered, because a flush calls
        // pool.cache.
        if (cache) {
            pool.listener.ops = &app_exit_listener_base_ops;
            app_exit_listener_register(&pool.listener);
            pool.listener.ops = &kListenerOps;
        }
    }
    ~PoolInstance() {
        if (pool.cache) app_exit_listener_dtor(&pool.listener);
    }
};

// Each cached pool needs a thread-local list of its own: the slot sizes differ, and a flush gives
// everything on the list to one pool.
thread_local SlabCache t_set_cache;
thread_local SlabCache t_node_cache;
SlabCache* set_cache() { return &t_set_cache; }
SlabCache* node_cache() { return &t_node_cache; }

}  // namespace

uint32_t rdr_slab_chunk_free(SlabPool* p, uint32_t index) {
    AppSpinGuard g(&p->lock);
    uint8_t* c = p->first;
    for (uint32_t i = 0; c && i < index; i++) c = rdr_slab_trailer(p, c)->next;
    uint32_t n = 0;
    if (c)
        for (void* s = rdr_slab_trailer(p, c)->free; s; s = next_of(s)) n++;
    return n;
}

void* rdr_slab_take(SlabPool* p) {
    AppSpinGuard g(&p->lock);
    return take_locked(p);
}

void rdr_slab_free(SlabPool* p, void* slot) {
    if (!slot) return;
    AppSpinGuard g(&p->lock);
    give_locked(p, slot);
}

// The batch is collected under one lock hold and linked after the lock is dropped, since the cache
// belongs to the calling thread. The last slot taken ends up at the head.
void rdr_slab_cache_refill_of(SlabPool* p) {
    void* taken[kSlabRefill];
    {
        AppSpinGuard g(&p->lock);
        for (void*& s : taken) s = take_locked(p);
    }
    SlabCache& c = cache_of(p);
    for (void* s : taken) {
        set_next(s, c.head);
        c.head = s;
    }
    c.count += kSlabRefill;
}

void* rdr_slab_cache_take(SlabPool* p) {
    SlabCache& c = cache_of(p);
    while (!c.head) rdr_slab_cache_refill_of(p);
    void* s = c.head;
    c.head = next_of(s);
    c.count--;
    return s;
}

// The slot must not be null; unlike rdr_slab_free, there is no test for it here.
void rdr_slab_cache_give(SlabPool* p, void* slot) {
    // A slot cached by an exiting thread could miss the flush that returns its cache, so it goes
    // to the chunks directly.
    if (app_thread_locals().exiting == 1) {
        rdr_slab_free(p, slot);
        return;
    }
    SlabCache& c = cache_of(p);
    set_next(slot, c.head);
    c.head = slot;
    // The old count is compared: the give that finds 127 makes it 128 and goes on to drain 64,
    // leaving 64. The gap spares the next gives and takes the lock.
    if (c.count++ != kSlabCacheLimit - 1) return;
    AppSpinGuard g(&p->lock);
    for (uint32_t i = 0; i < kSlabDrain; i++) {
        void* s = c.head;
        c.head = next_of(s);
        give_locked(p, s);
    }
    c.count -= kSlabDrain;
}

void rdr_slab_cache_flush_of(SlabPool* p) {
    AppSpinGuard g(&p->lock);
    SlabCache& c = *p->cache();
    while (c.head) {
        void* s = c.head;
        c.head = next_of(s);
        c.count--;
        give_locked(p, s);
    }
}

// ---------------------------------------------------------------------------------------------
// The resource-set pool and its sets

SlabPool* rdr_slab_pool_instance() {
    static PoolInstance instance(kResourceSetSlot, 256, set_cache, 0, "the resource-set pool");
    return &instance.pool;
}

void rdr_slab_cache_refill() { rdr_slab_cache_refill_of(rdr_slab_pool_instance()); }
void rdr_slab_cache_flush() { rdr_slab_cache_flush_of(rdr_slab_pool_instance()); }

namespace {

void pooled_dtor(void* p) { gtex_pool_release((ResourceSet*)p); }
void pooled_nothing(void*) {}

// The first entry releases the set's contents and keeps the slot; the second also gives the slot
// back to the pool.
const ResourceSetOps kPooledSetClass = {pooled_dtor, rdr_resource_set_free, pooled_nothing, rdr_resource_set_bind,
                                        rdr_resource_set_not_variant};

}  // namespace

void rdr_resource_set_alloc(ResourceSet** out, ShaderProgram* const* program) {
    ResourceSet* s = (ResourceSet*)rdr_slab_cache_take(rdr_slab_pool_instance());
    // A recycled slot still holds the free-list link and old contents, so it is cleared before the
    // init.
    plt_memset(s, 0, sizeof *s);
    ShaderProgram* temporary = *program;
    if (temporary) gdev_ref(temporary);
    rdr_resource_set_init(s, &temporary, true);
    gdev_release(temporary);
    // Set after the init so that the pooled class is the one that stands, and deleting the set
    // returns its slot to the pool.
    s->ops = (const GfxCountedOps*)&kPooledSetClass;
    *out = s;
    gdev_set_ref(s);
}

void rdr_resource_set_free(void* object) {
    // The contents go first: giving the slot back overwrites its first word with the list link.
    gtex_pool_release((ResourceSet*)object);
    rdr_slab_cache_give(rdr_slab_pool_instance(), object);
}

// ---------------------------------------------------------------------------------------------
// The small-node pool

SlabPool* gtex_node_pool() {
    static PoolInstance instance(kGtexNodeSize, 256, node_cache, 1, "the small-node pool");
    return &instance.pool;
}

void gtex_pool_take() { rdr_slab_cache_refill_of(gtex_node_pool()); }
void* gtex_node_take() { return rdr_slab_cache_take(gtex_node_pool()); }
void gtex_node_release(void* node) { rdr_slab_cache_give(gtex_node_pool(), node); }
void gtex_pool_cache_flush() { rdr_slab_cache_flush_of(gtex_node_pool()); }

// ---------------------------------------------------------------------------------------------
// The GPU buffer pool

SlabPool* rdr_gpu_buffer_pool(uint32_t slot_size) {
    // A free slot has to hold a pointer, and a chunk at least one slot. A size of 48 gives 682
    // slots and leaves 32 bytes of the 32,768 unused.
    if (slot_size < sizeof(void*) || slot_size > 32768)
        plt_fatal("rdr_gpu_buffer_pool: a slot of %u bytes does not fit a chunk of 32,768", slot_size);
    static PoolInstance instance(slot_size, 32768 / slot_size, nullptr, 0, "the GPU buffer pool");
    if (instance.pool.slot_size != slot_size)
        plt_fatal("rdr_gpu_buffer_pool: asked for %u-byte slots of a pool of %u-byte slots", slot_size,
                  instance.pool.slot_size);
    return &instance.pool;
}

// ---------------------------------------------------------------------------------------------
// Shared objects

void rdr_shared_cache_purge(SharedObjectRegistry* r) {
    // One counter serves whichever registry is passed. Calls that read 0 to 120 just count; the
    // one that reads 121 resets it and purges.
    static uint32_t calls;
    const uint32_t n = __atomic_load_n(&calls, __ATOMIC_RELAXED);
    if (n < 121) {
        __atomic_store_n(&calls, n + 1, __ATOMIC_RELAXED);
        return;
    }
    __atomic_store_n(&calls, 0, __ATOMIC_RELAXED);
    AppSpinGuard g(&r->lock);
    void** out = r->begin;
    // Survivors are moved down in place, with out at or behind p: entries with counts 1, 3, 1, 2
    // become the second and fourth, and end moves back by two.
    for (void** p = r->begin; p != r->end; p++) {
        GfxCounted* o = (GfxCounted*)*p;
        if (__atomic_load_n(&o->refs, __ATOMIC_ACQUIRE) == 1)
            gdev_release(o);
        else
            *out++ = o;
    }
    r->end = out;
}

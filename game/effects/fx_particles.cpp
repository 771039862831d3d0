// The particle block pool: chunks of 256 records from the game heaps, never given back, and a
// cache of free records per thread.
#include "game/effects/fx.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/foundation/mspace.h"
#include "game/foundation/spin_lock.h"
#include "game/foundation/thread_exit.h"

namespace {

constexpr int kChunkBlocks = 256, kRefill = 32, kCacheHigh = 128, kDrain = 64;

struct Chunk {
    FxParticle blocks[kChunkBlocks];
    FxParticle* free;
    Chunk* next;
};
static_assert(sizeof(Chunk) == 28688);

struct Pool {
    uint32_t lock;
    int32_t blocks_out;
    int32_t chunks;
    Chunk* first;
};
Pool g_pool;

struct Cache {
    FxParticle* head;
    uint64_t count;
    uint8_t torn_down;   // the thread's exit flush ran: frees go to the chunks
};
thread_local Cache t_cache;

FxParticle* next_of(FxParticle* b) { return *(FxParticle**)b; }
void set_next(FxParticle* b, FxParticle* next) { *(FxParticle**)b = next; }

// Onto the first chunk's free list (lock held).
void put_back(FxParticle* b) {
    set_next(b, g_pool.first->free);
    g_pool.first->free = b;
    g_pool.blocks_out--;
}

// A block of the first chunk that has one, else of a new chunk at the end (lock held).
FxParticle* take() {
    Chunk* last = nullptr;
    for (Chunk* c = g_pool.first; c; last = c, c = c->next)
        if (FxParticle* b = c->free) {
            c->free = next_of(b);
            g_pool.blocks_out++;
            return b;
        }
    Mspace* space = gmem_space_for(sizeof(Chunk));
    Chunk* c = space ? (Chunk*)gmem_mspace_malloc(space, sizeof(Chunk)) : nullptr;
    if (!c)
        plt_fatal("fx_particle_pool_refill: the game heaps have no %zu bytes for a chunk (%d chunks, %d particles out)",
                  sizeof(Chunk), g_pool.chunks, g_pool.blocks_out);
    c->free = nullptr;
    c->next = nullptr;
    for (int i = 0; i < kChunkBlocks; i++) {   // the highest block is taken first
        set_next(&c->blocks[i], c->free);
        c->free = &c->blocks[i];
    }
    if (last) last->next = c;
    else g_pool.first = c;
    g_pool.chunks++;
    FxParticle* b = c->free;
    c->free = next_of(b);
    g_pool.blocks_out++;
    return b;
}

void listener_flush(AppThreadExitListener*) {
    fx_particle_pool_flush_thread();
    t_cache.torn_down = 1;
}
const AppExitListenerOps kListenerOps = {app_exit_listener_dtor, app_exit_listener_delete, listener_flush,
                                         listener_flush};

// The pool's thread-exit listener, registered by the file's initialiser; the module's exit takes it
// down again (its base class back, its slot cleared).
struct Registration {
    AppThreadExitListener listener;
    Registration() {
        listener.ops = &app_exit_listener_base_ops;
        app_exit_listener_register(&listener);
        listener.ops = &kListenerOps;
        guest_atexit([](void* p) { app_exit_listener_dtor(&((Registration*)p)->listener); }, this, nullptr);
    }
};
Registration g_registration;

}  // namespace

FxParticle* fx_particle_alloc() {
    app_thread_caches_use();
    Cache& c = t_cache;
    if (!c.head) fx_particle_pool_refill();
    FxParticle* b = c.head;
    c.head = next_of(b);
    c.count--;
    return b;
}

void fx_particle_pool_refill() {
    FxParticle* taken[kRefill];
    {
        AppSpinGuard g(&g_pool.lock);
        for (FxParticle*& b : taken) b = take();
    }
    Cache& c = t_cache;
    for (FxParticle* b : taken) {
        set_next(b, c.head);
        c.head = b;
    }
    c.count += kRefill;
}

void fx_particle_free(FxParticle* b) {
    Cache& c = t_cache;
    if (c.torn_down) {
        AppSpinGuard g(&g_pool.lock);
        put_back(b);
        return;
    }
    set_next(b, c.head);
    c.head = b;
    if (++c.count < kCacheHigh) return;
    AppSpinGuard g(&g_pool.lock);
    for (int i = 0; i < kDrain; i++) {
        FxParticle* d = c.head;
        c.head = next_of(d);
        put_back(d);
    }
    c.count -= kDrain;
}

void fx_particle_pool_flush_thread() {
    Cache& c = t_cache;
    AppSpinGuard g(&g_pool.lock);
    while (FxParticle* b = c.head) {
        c.head = next_of(b);
        c.count--;
        put_back(b);
    }
}

FxParticlePoolCounts fx_particle_pool_counts() {
    AppSpinGuard g(&g_pool.lock);
    return {g_pool.blocks_out, g_pool.chunks, t_cache.count};
}

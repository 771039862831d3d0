/*
 * Hands out fixed-size nodes through a cache per thread, backed by a shared set of slabs for each
 * kind. Taking and releasing normally touch just the thread's own list; the pool lock is needed
 * when nodes move between a cache and the slabs. Slabs come from the game heaps and are not
 * returned here. Each pool also carries a registered listener whose operations flush the calling
 * thread's cache of that kind.
 */
#include "game/foundation/node_pool.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "platform_modules/plt.h"

AppNodePoolShared gmem_node_shared[kNodeKinds];
AppNodePool gmem_node_pools[kNodeKinds];

namespace {

// A free node stores the link to the next one in its own first bytes, so lists need no extra
// memory, but a node's contents are overwritten as soon as it is released.
void* next_of(void* node) { return *(void**)node; }
void set_next(void* node, void* next) { *(void**)node = next; }

AppNodeKind kind_of(const AppThreadExitListener* l) {
    // The listener does not know its kind, so the kind is found by comparing addresses with the
    // pools.
    for (int k = 0; k < kNodeKinds; k++)
        if (&gmem_node_pools[k].listener == l) return (AppNodeKind)k;
    plt_fatal("node pool: listener %p belongs to no pool", (const void*)l);
}

void listener_flush(AppThreadExitListener* l) { gmem_node_flush(kind_of(l)); }
const AppExitListenerOps kListenerOps = {app_exit_listener_dtor, app_exit_listener_delete, listener_flush,
                                         listener_flush};

void pool_dtor(AppNodePool* p) { app_exit_listener_dtor(&p->listener); }
void pool_delete(AppNodePool* p) {
    pool_dtor(p);
    plt_operator_delete(p);
}
void pool_nothing(AppNodePool*) {}
void pool_free(AppNodePool* p) { plt_operator_delete(p); }
const AppNodePoolOps kPoolOps = {pool_dtor, pool_delete, pool_nothing, pool_free, pool_free};

// Builds the four pool objects at start-up and takes them down at exit.
struct PoolObjects {
    PoolObjects() {
        for (AppNodePool& p : gmem_node_pools) {
            p.field12 = 0;
            p.lock = 0;
            p.listener.ops = &app_exit_listener_base_ops;
            app_exit_listener_register(&p.listener);
            p.listener.ops = &kListenerOps;
            p.ops = &kPoolOps;
        }
    }
    ~PoolObjects() {
        // Runs in reverse order of construction. The pools are static objects, so the slot that
        // destroys without freeing is used.
        for (int k = kNodeKinds - 1; k >= 0; k--) gmem_node_pools[k].ops->dtor(&gmem_node_pools[k]);
    }
};
PoolObjects g_pool_objects;

// The thread cache, with the exit hook registered on the thread's first use.
AppNodeCache& cache(AppNodeKind kind) { return app_thread_caches_use().caches[kind]; }

// A free node of the shared part (pool lock held): from the first slab that has one, else from
// a new slab appended at the end.
void* shared_take(AppNodeKind kind) {
    AppNodePoolShared& s = gmem_node_shared[kind];
    AppNodeSlab* slab = s.first;
    AppNodeSlab* last = nullptr;
    while (slab && !slab->free) {
        // Remembers the last slab visited, to which a new one is linked if all are full.
        last = slab;
        slab = slab->next;
    }
    if (!slab) {
        Mspace* space = gmem_space_for(sizeof(AppNodeSlab));
        slab = space ? (AppNodeSlab*)gmem_mspace_malloc(space, sizeof(AppNodeSlab)) : nullptr;
        if (!slab)
            plt_fatal("node pool %d: the game heaps have no %zu bytes for a slab (%d slabs, %d nodes out)", (int)kind,
                      sizeof(AppNodeSlab), s.slabs, s.handed_out);
        slab->free = nullptr;
        slab->next = nullptr;
        // Each node is pushed in front, so the new slab gives out its last node first.
        for (int i = 0; i < kAppSlabNodes; i++) {
            set_next(slab->nodes[i], slab->free);
            slab->free = slab->nodes[i];
        }
        if (last)
            last->next = slab;
        else
            s.first = slab;
        s.slabs++;
    }
    void* n = slab->free;
    slab->free = next_of(n);
    // Counts nodes that have left the slabs, including those lying unused in thread caches.
    s.handed_out++;
    return n;
}

// Back onto the first slab's list, whichever slab the node came from (pool lock held).
void shared_give(AppNodeKind kind, void* node) {
    AppNodePoolShared& s = gmem_node_shared[kind];
    // A slab must exist already, which holds for any node that came from shared_take. A slab's
    // list may thus contain nodes of other slabs, so it says nothing about whether that slab is
    // unused.
    set_next(node, s.first->free);
    s.first->free = node;
    s.handed_out--;
}

}  // namespace

void gmem_node_refill(AppNodeKind kind) {
    void* taken[kAppRefillNodes];
    {
        AppSpinGuard g(&gmem_node_pools[kind].lock);
        // Every entry gets a node, because shared_take stops the program rather than return null.
        for (void*& n : taken) n = shared_take(kind);
    }
    AppNodeCache& c = cache(kind);
    for (void* n : taken) {
        set_next(n, c.head);
        c.head = n;
    }
    c.count += kAppRefillNodes;
}

void gmem_node_flush(AppNodeKind kind) {
    // The lock is held for the whole transfer, and the cache ends up empty with its count back at
    // 0 if the two agreed before.
    AppSpinGuard g(&gmem_node_pools[kind].lock);
    AppNodeCache& c = cache(kind);
    while (c.head) {
        void* n = c.head;
        c.head = next_of(n);
        c.count--;
        shared_give(kind, n);
    }
}

void* gmem_node_take(AppNodeKind kind) {
    AppNodeCache& c = cache(kind);
    while (!c.head) gmem_node_refill(kind);
    // The refill above guarantees a head. The node is not cleared: its first bytes still hold the
    // old link.
    void* n = c.head;
    c.head = next_of(n);
    c.count--;
    return n;
}

void gmem_node_release(AppNodeKind kind, void* node) {
    // In this state the node goes straight to the shared part, so nothing more is added to the
    // thread's cache.
    if (app_thread_locals().exiting == 1) {
        AppSpinGuard g(&gmem_node_pools[kind].lock);
        shared_give(kind, node);
        return;
    }
    AppNodeCache& c = cache(kind);
    set_next(node, c.head);
    c.head = node;
    // The old count is compared, so the flush starts when this release brings the cache to exactly
    // kAppCacheFlushAt nodes. Until then no lock is taken.
    if (c.count++ != kAppCacheFlushAt - 1) return;
    AppSpinGuard g(&gmem_node_pools[kind].lock);
    // Returns a batch and keeps the rest for the next takes. The loop does not test for an empty
    // list, so kAppCacheFlushNodes must not exceed kAppCacheFlushAt.
    for (int i = 0; i < kAppCacheFlushNodes; i++) {
        void* n = c.head;
        c.head = next_of(n);
        shared_give(kind, n);
    }
    c.count -= kAppCacheFlushNodes;
}

// The alloc functions return no node; they just add a batch to the calling thread's cache, even if
// it is not empty.
void gmem_node_pool_alloc_poll_detached() { gmem_node_refill(kNodePollDetached); }
void gmem_node_pool_alloc() { gmem_node_refill(kNodeDetached); }
void gmem_node_pool_alloc_poll() { gmem_node_refill(kNodePoll); }
void gmem_node_pool_alloc_call() { gmem_node_refill(kNodeCall); }
void gmem_node_pool_flush_poll_detached() { gmem_node_flush(kNodePollDetached); }
void gmem_node_pool_flush() { gmem_node_flush(kNodeDetached); }
void gmem_node_pool_flush_poll() { gmem_node_flush(kNodePoll); }
void gmem_node_pool_flush_call() { gmem_node_flush(kNodeCall); }
void gmem_node_pool_release_poll(void* node) { gmem_node_release(kNodePoll, node); }

// Memory pools and buffers: GPU addresses, the sorted pool index, the GPU address window of pools
// without a CPU view, virtual-pool mappings, and flushes and invalidations as coherence calls.
#include <cstdlib>
#include <cstring>

#include "runtime/kernel/kernel.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Half-open address range [lo, hi) inside the GPU window.
struct Span {
    uint64_t lo, hi;
};

// Held shared for lookups and exclusively for changes. It is not held across the back-end calls in
// this file, and window_release takes it itself, so callers must have let go of it first.
PlatMutex pool_lock;   // pool_index and the window spans
pidx pool_index;
// The first ngva entries are sorted by lo and do not overlap; the gap search in window_place
// depends on both.
Span gva[1024];
int ngva;

// Indexed by kind (0 pool flush, 1 buffer flush), then by flush_class, then 0 for calls and 1 for
// bytes. Flattened, the bytes of buffer flushes of class 0 are slot 1 * 6 + 0 * 2 + 1 = 7.
uint64_t flush_stat[2][3][2];

pool_t* pool_of(uint64_t a) { return (pool_t*)a; }
// The magic is set by Initialize and cleared by Finalize and by a failed Initialize, so a pointer
// to a finalized pool reads as not live as long as its memory stays readable.
bool live(const pool_t* p) { return p && p->magic == MAGIC_POOL; }

int flush_class(const pool_t* p) {
    // No-access is tested first and wins over the cached and uncached bits; a null pool also lands
    // in class 2.
    if (!p || (p->flags & NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS)) return 2;
    if (p->flags & NVN_MEMORY_POOL_FLAGS_CPU_CACHED) return 0;
    if (p->flags & NVN_MEMORY_POOL_FLAGS_CPU_UNCACHED) return 1;
    return 2;
}

void count_flush(int kind, const pool_t* p, uint64_t bytes) {
    // Counting costs two atomic adds per flush, so it is done only under the performance trace.
    // The adds are separate: a reader may see a call before its bytes.
    if (!(rt_trace & RT_TRACE_PERF)) return;
    uint64_t* s = flush_stat[kind][flush_class(p)];
    __atomic_add_fetch(&s[0], 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&s[1], bytes, __ATOMIC_RELAXED);
}

// maxhi[i] is the largest hi among entries 0 to i. Entries below `from` are unaffected by a change
// at `from`, so the running maximum resumes there: ends 0x3000, 0x2000, 0x5000 give 0x3000,
// 0x3000, 0x5000.
void recompute_maxhi(pidx* x, int from) {
    for (int i = from; i < x->n; i++) {
        uintptr_t prev = i ? x->maxhi[i - 1] : 0;
        x->maxhi[i] = x->e[i].hi > prev ? x->e[i].hi : prev;
    }
}

// Number of entries with lo <= addr.
int upper_bound(const pidx* x, uintptr_t addr) {
    int lo = 0, hi = x->n;
    // Entries before lo start at or below addr and those from hi on start above it. With starts
    // 0x1000, 0x2000, 0x2000, 0x4000 and addr 0x2000 the result is 3, past both equal entries.
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (x->e[mid].lo <= addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// First fit in the GPU address window; 0 when full. Under pool_lock.
uint64_t window_place(uint64_t size) {
    // cand is the lowest address not yet ruled out. With spans at base+0 to 0x10000 and from
    // base+0x30000, a request for 0x20000 bytes finds no gap before the first, moves cand to
    // base+0x10000, and stops at the second, where the gap is exactly 0x20000.
    uint64_t cand = GFX_GPU_WINDOW;
    int i = 0;
    for (; i < ngva; i++) {
        if (gva[i].lo - cand >= size) break;
        cand = gva[i].hi;
    }
    // When the loop ran off the end, this is the test of the space behind the last span. A full
    // span table refuses the pool even if addresses remain.
    if (ngva >= 1024 || GFX_GPU_WINDOW_END - cand < size) return 0;
    // Inserting at i keeps the table sorted; at the end of the table this moves zero bytes.
    memmove(&gva[i + 1], &gva[i], sizeof gva[0] * (ngva - i));
    gva[i] = {cand, cand + size};
    ngva++;
    return cand;
}

void window_release(uint64_t lo) {
    plat_mutex_lock(&pool_lock);
    // The start address identifies the span because spans do not overlap; an address that starts
    // no span changes nothing.
    for (int i = 0; i < ngva; i++)
        if (gva[i].lo == lo) {
            memmove(&gva[i], &gva[i + 1], sizeof gva[0] * (ngva - i - 1));
            ngva--;
            break;
        }
    plat_mutex_unlock(&pool_lock);
}

void trace_pool(const pool_t* p, uint64_t obj, const char* suffix) {
    if (rt_trace & RT_TRACE_GFX)
        rt_log("nvn: MemoryPool %p mem %p size %#llx flags %#x storage %p%s", (void*)obj, (void*)p->mem,
               (unsigned long long)p->size, p->flags, (void*)p->game_mem, suffix);
}

// Steps 1 to 3 of the initialisation; 0 with the failure logged. *placed tells whether the pool
// holds a window span.
int pool_setup(pool_t* p, const pool_builder_t* b, bool* placed) {
    const uint32_t phys = NVN_MEMORY_POOL_FLAGS_PHYSICAL, virt = NVN_MEMORY_POOL_FLAGS_VIRTUAL;
    bool window = false;
    const char* kind = (p->flags & virt) ? "virtual" : "physical";
    // A pool with neither flag needs only storage: the 64 KiB size rule sits in a later branch of
    // this chain and does not apply to it.
    if (!(p->flags & (phys | virt))) {
        if (!b->mem) {
            rt_log("nvn: MemoryPoolInitialize: pool without storage, flags %#x size %#llx", p->flags,
                   (unsigned long long)p->size);
            return 0;
        }
    } else if ((p->flags & phys) && (p->flags & virt)) {
        rt_log("nvn: pool flags %#x are both PHYSICAL and VIRTUAL", p->flags);
        return 0;
    } else if (!p->size || (p->size & 0xffff)) {
        // The test is on the low 16 bits: 0x20000 passes, while 0x1800 and 0 are refused.
        rt_log("nvn: %s pool size %#llx is not a multiple of 64 KiB", kind, (unsigned long long)p->size);
        return 0;
    } else if (p->flags & virt) {
        // A virtual pool is a range of addresses that gets its memory later through MapVirtual, so
        // storage given here is refused.
        if (b->mem) {
            rt_log("nvn: virtual pool given storage %p", (void*)b->mem);
            return 0;
        }
        if (!(p->flags & NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS)) {
            rt_log("nvn: CPU-visible virtual pool (flags %#x, size %#llx) refused", p->flags, (unsigned long long)p->size);
            return 0;
        }
        window = true;
    } else {
        if (!b->mem) {
            rt_log("nvn: physical pool without storage");
            return 0;
        }
        // A physical pool without CPU access moves to a window address; its storage stays
        // reachable through game_mem. A CPU-visible one stays at the game's address.
        if (p->flags & NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS)
            window = true;
        else
            rt_log("nvn: CPU-visible physical pool %p (flags %#x, size %#llx) keeps the game's storage", (void*)b->mem,
                   p->flags, (unsigned long long)p->size);
    }
    // The host reads and writes CPU-visible storage: it must be guest memory.
    if (!window && !nvn_guest_range(b->mem, p->size)) {
        rt_log("nvn: MemoryPoolInitialize: storage %p+%#llx is not guest memory", (void*)b->mem,
               (unsigned long long)p->size);
        return 0;
    }
    if (window) {
        // The lock covers just the table search and insert, not the logging or the back-end call
        // below.
        plat_mutex_lock(&pool_lock);
        uint64_t a = window_place(p->size);
        plat_mutex_unlock(&pool_lock);
        if (!a) {
            rt_log("nvn: GPU address window full, %s pool of %#llx bytes refused", kind, (unsigned long long)p->size);
            return 0;
        }
        // mem must hold the window address before pool_init runs, because the back end is handed
        // the pool as it stands here.
        p->mem = (uint8_t*)a;
        p->span = p->size;
        *placed = true;
    }
    const GfxBackend* be = gfx_backend();
    // A refusal here returns with the window span still taken; *placed tells the caller to release
    // it.
    if (!be->pool_init(p)) {
        rt_log("nvn: MemoryPoolInitialize: the %s back end refused pool %p (flags %#x, size %#llx)", be->name,
               (void*)p->mem, p->flags, (unsigned long long)p->size);
        return 0;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The address-range index

void pidx_insert(pidx* x, const pidx_ent& e) {
    if (x->n == x->cap) {
        int cap = x->cap ? x->cap * 2 : 64;
        pidx_ent* ne = (pidx_ent*)realloc(x->e, sizeof(pidx_ent) * cap);
        // realloc has already freed the old block, so the new pointer is stored at once, while cap
        // changes only when both arrays have grown. Capacity runs 64, 128, 256 and so on.
        if (ne) x->e = ne;
        uintptr_t* nm = ne ? (uintptr_t*)realloc(x->maxhi, sizeof(uintptr_t) * cap) : nullptr;
        if (!ne || !nm) rt_fatal("nvn: out of memory for the pool index");
        x->maxhi = nm;
        x->cap = cap;
    }
    // upper_bound puts a new entry behind those with the same start, so the backward scan in
    // pidx_find meets the newest first. Only maxhi from `at` on has to be redone.
    int at = upper_bound(x, e.lo);
    memmove(&x->e[at + 1], &x->e[at], sizeof(pidx_ent) * (x->n - at));
    x->e[at] = e;
    x->n++;
    recompute_maxhi(x, at);
}

int pidx_remove(pidx* x, const void* key) {
    // The array is ordered by address, not by key, so removal scans it. An absent key returns 0,
    // which lets callers remove before they insert.
    for (int i = 0; i < x->n; i++)
        if (x->e[i].key == key) {
            memmove(&x->e[i], &x->e[i + 1], sizeof(pidx_ent) * (x->n - i - 1));
            x->n--;
            recompute_maxhi(x, i);
            return 1;
        }
    return 0;
}

const pidx_ent* pidx_find(const pidx* x, uintptr_t addr, uintptr_t len) {
    // The whole range must lie inside one entry; a range that wraps past the top of the address
    // space finds nothing.
    uintptr_t end = addr + len;
    if (end < addr) return nullptr;
    // Goes from the nearest start at or below addr downwards, so an inner range beats the one
    // around it. With [0x1000, 0x9000) and [0x2000, 0x3000), address 0x4000 skips the second,
    // which ends too early, and finds the first.
    for (int i = upper_bound(x, addr) - 1; i >= 0; i--) {
        // If no entry up to i reaches `end`, none further down can either, so the scan stops
        // early.
        if (x->maxhi[i] < end) return nullptr;
        if (x->e[i].hi >= end) return &x->e[i];
    }
    return nullptr;
}

const pool_t* nvn_pool_find(uint64_t addr, uint64_t len) {
    // The lock protects the search, not the pool: the returned pointer is good only until the pool
    // is finalized. Pools without GPU access are not in the index and are not found.
    plat_mutex_lock_shared(&pool_lock);
    const pidx_ent* e = pidx_find(&pool_index, addr, len);
    const pool_t* p = e ? (const pool_t*)e->key : nullptr;
    plat_mutex_unlock_shared(&pool_lock);
    return p;
}

void nvn_flush_stats(uint64_t out[12]) {
    uint64_t* s = &flush_stat[0][0][0];
    // Each slot is read and zeroed in one step, so no count is lost between two calls, but the
    // twelve slots are not one consistent snapshot.
    for (int i = 0; i < 12; i++) out[i] = __atomic_exchange_n(&s[i], 0, __ATOMIC_RELAXED);
}

void nvn_pool_invalidate(const pool_t* p, uint64_t offset, uint64_t size) {
    // Pools in the GPU window have no CPU view to refresh.
    if (!p || !p->mem || gfx_in_gpu_window((uint64_t)p->mem)) return;
    if (offset < p->size && size) {
        // The length is clamped by subtraction so offset + size cannot overflow: offset 0xF00 and
        // size 0xC00 in a pool of 0x1000 bytes give 0x100.
        uint64_t n = p->size - offset < size ? p->size - offset : size;
        gfx_backend()->guest_read((uint64_t)p->mem + offset, n);
    }
}

// ---------------------------------------------------------------------------------------------
// Memory pool procedures

void nvnp_nvnMemoryPoolBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    *(pool_builder_t*)c->x[0] = {};
}

void nvnp_nvnMemoryPoolBuilderSetDevice(Cpu* c) {
    NVN_CALLED();
    ((pool_builder_t*)c->x[0])->dev = c->x[1];
}

void nvnp_nvnMemoryPoolBuilderSetStorage(Cpu* c) {
    NVN_CALLED();
    pool_builder_t* b = (pool_builder_t*)c->x[0];
    b->mem = c->x[1];
    b->size = c->x[2];
}

void nvnp_nvnMemoryPoolBuilderSetFlags(Cpu* c) {
    NVN_CALLED();
    ((pool_builder_t*)c->x[0])->flags = (uint32_t)c->x[1];
}

void nvnp_nvnMemoryPoolInitialize(Cpu* c) {
    NVN_CALLED();
    pool_t* p = pool_of(c->x[0]);
    const pool_builder_t* b = (const pool_builder_t*)c->x[1];
    int away = kern_core_away();
    // A live pool initialised again gives its index entry, its back-end state and its window
    // range back first.
    if (live(p)) {
        // The index entry goes first, so that no new lookup finds the pool while its back-end
        // state is torn down.
        plat_mutex_lock(&pool_lock);
        pidx_remove(&pool_index, p);
        plat_mutex_unlock(&pool_lock);
        gfx_backend()->pool_fini(p);
        if (gfx_in_gpu_window((uint64_t)p->mem) && p->span) window_release((uint64_t)p->mem);
    }
    *p = {};
    // The magic is already set when pool_setup hands the pool to the back end, and is taken back
    // below if setup fails.
    p->magic = MAGIC_POOL;
    p->flags = b->flags;
    p->mem = p->game_mem = (uint8_t*)b->mem;
    p->size = b->size;
    bool placed = false;
    int ok = pool_setup(p, b, &placed);
    // Only pools the GPU can reach are indexed, and only after the back end has accepted them, so
    // a lookup does not return a half-built pool.
    if (ok && !(p->flags & NVN_MEMORY_POOL_FLAGS_GPU_NO_ACCESS)) {
        pidx_ent e = {(uintptr_t)p->mem, (uintptr_t)p->mem + p->size, (uintptr_t)p->mem, nullptr, (uint64_t)p->mem, p, 0};
        plat_mutex_lock(&pool_lock);
        pidx_remove(&pool_index, p);
        pidx_insert(&pool_index, e);
        plat_mutex_unlock(&pool_lock);
    }
    if (!ok) {
        // pool_setup can fail after it has taken a window span; without this the addresses would
        // stay reserved.
        if (placed) window_release((uint64_t)p->mem);
        p->magic = 0;
    }
    trace_pool(p, c->x[0], ok ? "" : " failed");
    kern_core_back(&away);
    c->x[0] = (uint64_t)ok;
}

void nvnp_nvnMemoryPoolFinalize(Cpu* c) {
    NVN_CALLED();
    pool_t* p = pool_of(c->x[0]);
    if (!live(p)) return;
    int away = kern_core_away();
    // The same condition as in Initialize, which indexed the pool only if the GPU may reach it.
    if (!(p->flags & NVN_MEMORY_POOL_FLAGS_GPU_NO_ACCESS)) {
        plat_mutex_lock(&pool_lock);
        pidx_remove(&pool_index, p);
        plat_mutex_unlock(&pool_lock);
    }
    // The back end lets go before the window range is freed; otherwise another thread's pool could
    // be placed at the same addresses while the old state still existed.
    gfx_backend()->pool_fini(p);
    if (gfx_in_gpu_window((uint64_t)p->mem)) window_release((uint64_t)p->mem);
    // Falls back to the game's storage, which is null for a virtual pool, so no stale window
    // address is left behind.
    p->mem = p->game_mem;
    p->span = 0;
    p->magic = 0;
    kern_core_back(&away);
}

void nvnp_nvnMemoryPoolGetFlags(Cpu* c) {
    NVN_CALLED();
    c->x[0] = pool_of(c->x[0])->flags;
}

void nvnp_nvnMemoryPoolMap(Cpu* c) {
    NVN_CALLED();
    const pool_t* p = pool_of(c->x[0]);
    // The result is 0 for a pool that is not live or has no CPU access; GetBufferAddress still
    // gives the window address of the latter.
    c->x[0] = live(p) && !(p->flags & NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS) ? (uint64_t)p->mem : 0;
}

void nvnp_nvnMemoryPoolGetBufferAddress(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)pool_of(c->x[0])->mem;
}

void nvnp_nvnMemoryPoolGetSize(Cpu* c) {
    NVN_CALLED();
    c->x[0] = pool_of(c->x[0])->size;
}

void nvnp_nvnMemoryPoolFlushMappedRange(Cpu* c) {
    NVN_CALLED();
    const pool_t* p = pool_of(c->x[0]);
    int64_t off = (int64_t)c->x[1];
    uint64_t size = c->x[2];
    // Counts the size the game asked for, before the clamp below.
    count_flush(0, p, size);
    // The offset is signed, so a negative one is dropped instead of becoming a huge unsigned
    // value. A range that runs past the end is cut to the pool.
    if (p && off >= 0 && (uint64_t)off < p->size) {
        uint64_t rest = p->size - (uint64_t)off;
        nvn_pool_flushed(p, (uint64_t)off, size < rest ? size : rest);
    }
}

void nvnp_nvnMemoryPoolInvalidateMappedRange(Cpu* c) {
    NVN_CALLED();
    int64_t off = (int64_t)c->x[1];
    if (off >= 0) nvn_pool_invalidate(pool_of(c->x[0]), (uint64_t)off, c->x[2]);
}

namespace {

// One mapping request against the virtual pool; 0 with the reason logged.
int request_ok(const pool_t* vp, const nvn_mapping_t& r, int i) {
    uint64_t size = r.size, vo = (uint64_t)r.virtual_offset, po = (uint64_t)r.physical_offset;
    // The sign is tested on the original fields, as vo and po are already unsigned.
    if (r.virtual_offset < 0 || r.physical_offset < 0 || !size) {
        rt_log("nvn: MapVirtual request %d has a negative or empty range", i);
        return 0;
    }
    // OR-ing the three values tests them together: a bit below 64 KiB in any of them survives into
    // the result.
    if ((vo | po | size) & 0xffff) {
        rt_log("nvn: MapVirtual request %d not 64 KiB aligned (v %#llx p %#llx n %#llx)", i, (unsigned long long)vo,
               (unsigned long long)po, (unsigned long long)size);
        return 0;
    }
    // The first comparison catches a sum that wraps past 2^64, which would otherwise look small
    // enough.
    if (vo + size < vo || vo + size > vp->size) {
        rt_log("nvn: MapVirtual request %d exceeds the virtual pool (%#llx > %#llx)", i, (unsigned long long)(vo + size),
               (unsigned long long)vp->size);
        return 0;
    }
    // Without a source pool there is no physical range to check.
    if (!r.physical_pool) return 1;   // an unmap request
    const pool_t* pp = pool_of(r.physical_pool);
    if (!live(pp) || !(pp->flags & NVN_MEMORY_POOL_FLAGS_PHYSICAL)) {
        rt_log("nvn: MapVirtual request %d source %p is not a physical pool", i, (const void*)pp);
        return 0;
    }
    if (po + size < po || po + size > pp->size) {
        rt_log("nvn: MapVirtual request %d exceeds the physical pool (%#llx > %#llx)", i, (unsigned long long)(po + size),
               (unsigned long long)pp->size);
        return 0;
    }
    return 1;
}

int map_virtual(pool_t* vp, int n, const nvn_mapping_t* rq) {
    if (!live(vp) || !(vp->flags & NVN_MEMORY_POOL_FLAGS_VIRTUAL) || !vp->mem) {
        rt_log("nvn: MapVirtual target %p is not a virtual pool", (void*)vp);
        return 0;
    }
    if (n < 0 || (n > 0 && !rq)) {
        rt_log("nvn: MapVirtual with %d requests at %p", n, (const void*)rq);
        return 0;
    }
    // Every request is checked before the back end sees one, so a bad entry at the end of the list
    // leaves the mappings unchanged.
    for (int i = 0; i < n; i++)
        if (!request_ok(vp, rq[i], i)) return 0;
    if (!gfx_backend()->pool_map_virtual(vp, n, rq))
        rt_fatal("nvn: MapVirtual of %d requests failed after validation; virtual pool %p is inconsistent", n, (void*)vp);
    if (rt_trace & RT_TRACE_GFX) rt_log("nvn: MapVirtual pool %p, %d requests", (void*)vp->mem, n);
    return 1;
}

}  // namespace

void nvnp_nvnMemoryPoolMapVirtual(Cpu* c) {
    NVN_CALLED();
    int away = kern_core_away();
    int ok = map_virtual(pool_of(c->x[0]), (int)(int32_t)c->x[1], (const nvn_mapping_t*)c->x[2]);
    kern_core_back(&away);
    c->x[0] = (uint64_t)ok;
}

// ---------------------------------------------------------------------------------------------
// Buffers

namespace {
buf_t* buf_of(uint64_t a) { return (buf_t*)a; }
// Computed from the pool on each call rather than stored, so it follows the pool's current mem; it
// is 0 for a finalized buffer, whose pool pointer is cleared.
uint64_t buf_addr(const buf_t* b) { return b->pool && b->pool->mem ? (uint64_t)b->pool->mem + (uint64_t)b->off : 0; }
}  // namespace

void nvnp_nvnBufferBuilderSetDevice(Cpu* c) {
    NVN_CALLED();
    ((buf_builder_t*)c->x[0])->dev = c->x[1];
}

void nvnp_nvnBufferBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    buf_builder_t* b = (buf_builder_t*)c->x[0];
    // The device is left alone, so SetDevice may come before this call; the memory pool builder's
    // defaults wipe its device too.
    b->pool = 0;
    b->off = 0;
    b->size = 0;
}

void nvnp_nvnBufferBuilderSetStorage(Cpu* c) {
    NVN_CALLED();
    buf_builder_t* b = (buf_builder_t*)c->x[0];
    b->pool = c->x[1];
    b->off = (int64_t)c->x[2];
    b->size = c->x[3];
}

void nvnp_nvnBufferInitialize(Cpu* c) {
    NVN_CALLED();
    const buf_builder_t* b = (const buf_builder_t*)c->x[1];
    pool_t* p = pool_of(b->pool);
    // The offset is bounded before it is subtracted, which keeps the subtraction from wrapping. In
    // a pool of 0x40000 bytes, offset 0x3FF00 leaves 0x100, so size 0x200 is refused. A refusal
    // does not touch the buffer object.
    if (!live(p) || b->off < 0 || (uint64_t)b->off > p->size || b->size > p->size - (uint64_t)b->off) {
        c->x[0] = 0;
        return;
    }
    buf_t* o = buf_of(c->x[0]);
    *o = {MAGIC_BUF, 0, p, b->off, b->size};
    c->x[0] = 1;
}

void nvnp_nvnBufferFinalize(Cpu* c) {
    NVN_CALLED();
    *buf_of(c->x[0]) = {};
}

void nvnp_nvnBufferMap(Cpu* c) {
    NVN_CALLED();
    uint64_t a = buf_addr(buf_of(c->x[0]));
    // A window address means nothing to the CPU, so such a buffer reports no mapping.
    c->x[0] = gfx_in_gpu_window(a) ? 0 : a;
}

void nvnp_nvnBufferGetAddress(Cpu* c) {
    NVN_CALLED();
    c->x[0] = buf_addr(buf_of(c->x[0]));
}

void nvnp_nvnBufferGetMemoryPool(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)buf_of(c->x[0])->pool;
}

void nvnp_nvnBufferGetMemoryOffset(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)buf_of(c->x[0])->off;
}

void nvnp_nvnBufferGetSize(Cpu* c) {
    NVN_CALLED();
    c->x[0] = buf_of(c->x[0])->size;
}

void nvnp_nvnBufferFlushMappedRange(Cpu* c) {
    NVN_CALLED();
    const buf_t* b = buf_of(c->x[0]);
    int64_t off = (int64_t)c->x[1];
    uint64_t size = c->x[2];
    // Stricter than the pool flush, which clamps: a range outside the buffer ends the program.
    if (off < 0 || (uint64_t)off > b->size || size > b->size - (uint64_t)off)
        rt_fatal("nvn: BufferFlushMappedRange %#llx+%#llx outside the buffer (%#llx bytes)", (unsigned long long)off,
                 (unsigned long long)size, (unsigned long long)b->size);
    count_flush(1, b->pool, size);
    uint64_t a = buf_addr(b);
    // Buffers in the GPU window have no guest copy to announce, and an empty flush is dropped.
    if (a && !gfx_in_gpu_window(a) && size) gfx_backend()->guest_written(a + (uint64_t)off, size);
}

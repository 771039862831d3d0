// Per-submission uniform snapshots: at submission, on the submitting thread, every uniform range
// the submitted streams bind in imported host memory is copied into a device buffer (an arena);
// while that submission is replayed, uniform bindings are served from the copy unless the GPU
// writes the range in the submission or earlier GPU work still in flight may change it. The
// capture also lists the programs the submission binds.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_internal.h"

namespace {

// Copies the uniform data that command streams name and answers lookups from that copy.
// vk_usnap_capture walks the streams, merges their ranges into sorted regions and fills an arena;
// its UCap then goes either to vk_usnap_begin, which takes it over, or to vk_usnap_capture_drop.
// Between vk_usnap_begin and vk_usnap_end, lookups search the regions held in U, and vk_usnap_drop
// takes written regions out. Capture works on C under cap_lock, replay on U, and arenas pass
// between them through a free list with its own lock.
struct Rng {
    uint64_t lo, hi;
};
struct Reg {
    uint64_t lo, hi, off;
    int dropped;
};
struct Arena {
    Arena* next;
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map;
    uint64_t size;
};
struct Wrote {
    uint64_t lo, hi, fence;
};

}  // namespace

// Owns the arena, the region table and the program list until vk_usnap_begin or
// vk_usnap_capture_drop. arena is null when no range qualified or no buffer could be made; the
// program list holds either way.
struct UCap {
    Arena* arena;
    Reg* reg;
    int nreg;
    uint64_t done;
    const prog_t** progs;
    int nprogs;
    int progs_known;
};

namespace {

// Capture state, under cap_lock.
struct {
    VkList<Rng> col;
    VkList<const prog_t*> bp;
    int bp_over;
    uint64_t subs, regions, bytes, copy_ns, refused, off_subs;
} C;
PlatMutex cap_lock;
// The program bound last by earlier submissions. A stream may go on using it without binding it
// again, so it joins the next list; carry_lost is set while it is unknown.
const prog_t* carry;
int carry_lost;

// Replay state (the replaying thread).
struct {
    int on;
    uint64_t fence, gen;
    Arena* arena;
    Reg* reg;
    int nreg;
    VkList<Wrote> wr;
    uint64_t subs, hits, drops, inflight;
} U;

std::atomic<int> umode;   // 0 unread, else the knob + 1: 1 off, 2 on, 3 on in the B blocks

Arena* free_arenas;
int free_count, stopping;
PlatMutex free_lock;

constexpr uint64_t kMaxRange = 65536;

void destroy_arena(Arena* a) {
    if (vk_ctx()) vmaDestroyBuffer(g_vk.vma, a->buf, a->alloc);
    free(a);
}

// Runs directly for an unused capture and as the completion callback after replay. At most 16
// arenas wait for reuse; a turns null once the list has taken it, otherwise the buffer is
// destroyed outside the lock.
void arena_done(void* p) {
    Arena* a = (Arena*)p;
    plat_mutex_lock(&free_lock);
    if (free_count < 16 && !stopping) {
        a->next = free_arenas;
        free_arenas = a;
        free_count++;
        a = nullptr;
    }
    plat_mutex_unlock(&free_lock);
    if (a) destroy_arena(a);
}

// The smallest free arena of at least need bytes, else a new one.
Arena* arena_for(uint64_t need) {
    plat_mutex_lock(&free_lock);
    Arena **best = nullptr;
    // best points at the link leading to the arena, so unlinking needs no second walk and works
    // for the head too.
    for (Arena** at = &free_arenas; *at; at = &(*at)->next)
        if ((*at)->size >= need && (!best || (*at)->size < (*best)->size)) best = at;
    Arena* a = nullptr;
    if (best) {
        a = *best;
        *best = a->next;
        free_count--;
    }
    plat_mutex_unlock(&free_lock);
    if (a) return a;
    a = (Arena*)calloc(1, sizeof *a);
    if (!a) rt_fatal("vk_usnap: out of memory");
    // At least 256 KiB, else rounded up in steps of 64 KiB: 300000 bytes give 327680.
    a->size = std::max<uint64_t>(256 << 10, (need + 0xffff) & ~0xffffull);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = a->size;
    bi.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    VmaAllocationInfo info = {};
    VkResult r = vmaCreateBuffer(g_vk.vma, &bi, &ai, &a->buf, &a->alloc, &info);
    if (r != VK_SUCCESS || !info.pMappedData) {
        if (r == VK_SUCCESS) vmaDestroyBuffer(g_vk.vma, a->buf, a->alloc);
        rt_log("vk_usnap: arena of %llu bytes failed (%d): this submission binds live memory", (unsigned long long)a->size,
               r);
        free(a);
        return nullptr;
    }
    a->map = (uint8_t*)info.pMappedData;
    rt_log("vk_usnap: new arena of %.1f MiB", a->size / 1048576.0);
    return a;
}

// Follows the stream in execution order: a jump replaces the position, a call recurses and then
// goes on behind its record. The last entry of C.bp is therefore the program bound last.
void collect(const uint8_t* p, int depth) {
    for (;;) {
        const op_hdr* h = (const op_hdr*)p;
        // Checked before size is used to step on, since a size of 0 would keep the loop on the
        // same record for ever.
        if (h->size < 8 || h->size % 8 || h->op >= OP_COUNT_ || h->size < vk_exec_rec_need(h) ||
            ((h->op == OP_JUMP || h->op == OP_CALL) && !rec_payload<p_jump>(h)->target))
            rt_fatal("vk: corrupt command record at %p: op %u size %u", (const void*)h, h->op, h->size);
        switch (h->op) {
        case OP_END: return;
        case OP_JUMP: p = (const uint8_t*)rec_payload<p_jump>(h)->target; continue;
        case OP_CALL:
            // A call met at depth 15 is not entered, so the program list may be incomplete.
            if (depth >= 15)
                C.bp_over = 1;
            else
                collect((const uint8_t*)rec_payload<p_jump>(h)->target, depth + 1);
            break;
        case OP_BIND_PROGRAM: C.bp.push((const prog_t*)rec_payload<p_bind_program>(h)->prog, "usnap programs"); break;
        case OP_BIND_UBO: {
            const p_bind_buf* b = rec_payload<p_bind_buf>(h);
            // lo goes down to a multiple of 256 and hi stays exact: address 0x1110 with size 0x40
            // gives [0x1100, 0x1150).
            if (b->addr && b->size) C.col.push({b->addr & ~255ull, b->addr + std::min(b->size, kMaxRange)}, "usnap ranges");
            break;
        }
        default: break;
        }
        p += h->size;
    }
}

bool mode_on() {
    int m = umode.load(std::memory_order_acquire);
    if (!m) {
        m = rt_knob("UBO_SNAPSHOT", "1") + 1;
        umode.store(m, std::memory_order_release);
    }
    return m == 2 || (m == 3 && rt_ab());
}

bool host_span(uint64_t lo, uint64_t n) {
    VkMemSpan s;
    return vk_mem_resolve(lo, n, &s) && s.avail >= n && !s.alloc && s.pool &&
           (s.cls == VK_MCLS_HOST_UNC || s.cls == VK_MCLS_HOST_CACHED);
}

// The first region whose end lies above addr.
int first_above(const Reg* r, int n, uint64_t addr) {
    // Regions are sorted and disjoint, so their ends ascend too and can be searched. With [0, 256)
    // and [512, 768), address 256 gives index 1, because hi is exclusive.
    return (int)(std::upper_bound(r, r + n, addr, [](uint64_t a, const Reg& g) { return a < g.hi; }) - r);
}

const Reg* region_of(uint64_t addr, uint64_t n) {
    if (!n || !U.on) return nullptr;
    int i = first_above(U.reg, U.nreg, addr);
    if (i >= U.nreg) return nullptr;
    const Reg& g = U.reg[i];
    if (g.dropped || addr < g.lo || addr + n > g.hi) return nullptr;
    return &g;
}

// Call with cap_lock held and on the replaying thread, as it reads and clears both C and U.
void log_stats() {
    uint64_t d = C.subs ? C.subs : 1, du = U.subs ? U.subs : 1;
    rt_log("vk_usnap: %llu submissions with a snapshot, %llu without; per submission %.0f ranges, %.1f KiB copied in "
           "%.3f ms, %.0f uniform bindings from the copy, %.1f dropped by GPU writes, %.1f left out (GPU writes in "
           "flight), %.1f refused (not an imported pool)",
           (unsigned long long)C.subs, (unsigned long long)C.off_subs, (double)C.regions / d, C.bytes / 1024.0 / d,
           C.copy_ns / 1e6 / d, (double)U.hits / du, (double)U.drops / du, (double)U.inflight / du,
           (double)C.refused / d);
    C.subs = C.regions = C.bytes = C.copy_ns = C.refused = C.off_subs = 0;
    U.subs = U.hits = U.drops = U.inflight = 0;
}

}  // namespace

UCap* vk_usnap_capture(const uint64_t* handles, int n) {
    if (!mode_on()) {
        plat_mutex_lock(&cap_lock);
        C.off_subs++;
        // The programs of this submission go unseen, so the carried one is unknown until a capture
        // sees a bind again.
        carry_lost = 1;
        plat_mutex_unlock(&cap_lock);
        return nullptr;
    }
    UCap* cap = (UCap*)calloc(1, sizeof *cap);
    if (!cap) rt_fatal("vk_usnap: out of memory");
    uint64_t t0 = plat_now_ns();
    plat_mutex_lock(&cap_lock);
    C.col.n = 0;
    C.bp.n = 0;
    C.bp_over = 0;
    for (int i = 0; i < n; i++)
        if (handles[i]) collect((const uint8_t*)handles[i], 0);
    cap->progs_known = !carry_lost && !C.bp_over;
    if (cap->progs_known) {
        int np = C.bp.n + (carry ? 1 : 0);
        // malloc(0) may return null, which would pass for lack of memory.
        cap->progs = (const prog_t**)malloc(sizeof(const prog_t*) * (np ? np : 1));
        if (!cap->progs) rt_fatal("vk_usnap: out of memory");
        int k = 0;
        if (carry) cap->progs[k++] = carry;
        for (int i = 0; i < C.bp.n; i++) cap->progs[k++] = C.bp.v[i];
        std::sort(cap->progs, cap->progs + k);
        cap->nprogs = (int)(std::unique(cap->progs, cap->progs + k) - cap->progs);
    }
    // An overflow loses the carried program even if binds were seen, since the last one may sit in
    // the skipped call. With no bind at all, both values stay.
    if (C.bp_over) {
        carry_lost = 1;
    } else if (C.bp.n) {
        carry = C.bp.v[C.bp.n - 1];
        carry_lost = 0;
    }
    std::sort(C.col.v, C.col.v + C.col.n, [](const Rng& a, const Rng& b) { return a.lo < b.lo; });
    VkList<Reg> regs;
    uint64_t total = 0;
    for (int i = 0; i < C.col.n;) {
        uint64_t lo = C.col.v[i].lo, hi = C.col.v[i].hi;
        // Overlapping or touching ranges become one region, which is then accepted or refused as a
        // whole.
        for (i++; i < C.col.n && C.col.v[i].lo <= hi; i++) hi = std::max(hi, C.col.v[i].hi);
        if (!host_span(lo, hi - lo)) {
            C.refused++;
            continue;
        }
        regs.push({lo, hi, total, 0}, "usnap regions");
        // Regions start at multiples of 256 in the arena, as lo does, so an offset equals its
        // address modulo 256. A region of 0x150 bytes takes 512.
        total += (hi - lo + 255) & ~255ull;
    }
    cap->reg = regs.v;
    cap->nreg = regs.n;
    // Read before the copy starts: if read afterwards, a GPU write that landed during the copy
    // would count as finished.
    cap->done = vk_sync_fence_done();
    if (regs.n) {
        if ((cap->arena = arena_for(total))) {
            for (int i = 0; i < regs.n; i++)
                memcpy(cap->arena->map + regs.v[i].off, (const void*)regs.v[i].lo, regs.v[i].hi - regs.v[i].lo);
            vmaFlushAllocation(g_vk.vma, cap->arena->alloc, 0, total);
            C.subs++;
            C.regions += regs.n;
            C.bytes += total;
            C.copy_ns += plat_now_ns() - t0;
        }
    }
    plat_mutex_unlock(&cap_lock);
    return cap;
}

// -1 tells an unknown list from an empty one. The list belongs to the capture and dies with it.
int vk_usnap_programs(const UCap* cap, const prog_t* const** list) {
    if (!cap || !cap->progs_known) return -1;
    *list = cap->progs;
    return cap->nprogs;
}

// For a capture that is never begun. No lookup has handed out its buffer, so the arena can be
// reused without waiting for a fence.
void vk_usnap_capture_drop(UCap* cap) {
    if (!cap) return;
    if (cap->arena) arena_done(cap->arena);
    free(cap->reg);
    free(cap->progs);
    free(cap);
}

// Moves the arena and the region table to U and frees the rest of the capture. The previous
// submission must have gone through vk_usnap_end, as U.arena is overwritten here.
void vk_usnap_begin(UCap* cap, uint64_t fence) {
    U.on = 0;
    U.fence = fence;
    U.gen++;
    plat_mutex_lock(&cap_lock);
    if (C.subs + C.off_subs >= 3600) log_stats();
    plat_mutex_unlock(&cap_lock);
    free(U.reg);
    U.reg = nullptr;
    U.nreg = 0;
    uint64_t done = cap ? cap->done : vk_sync_fence_done();
    int k = 0;
    // Compares with the fence done at capture, not now: a write finished since then may have
    // changed the bytes after they were copied.
    for (int i = 0; i < U.wr.n; i++)
        if (U.wr.v[i].fence > done) U.wr.v[k++] = U.wr.v[i];
    U.wr.n = k;
    std::sort(U.wr.v, U.wr.v + U.wr.n, [](const Wrote& a, const Wrote& b) { return a.lo < b.lo; });
    k = 0;
    for (int i = 0; i < U.wr.n; i++) {
        if (k && U.wr.v[i].lo <= U.wr.v[k - 1].hi) {
            U.wr.v[k - 1].hi = std::max(U.wr.v[k - 1].hi, U.wr.v[i].hi);
            // The merged span takes the later fence, so it is kept until its last write is done:
            // fences 5 and 7 become 7.
            U.wr.v[k - 1].fence = std::max(U.wr.v[k - 1].fence, U.wr.v[i].fence);
        } else {
            U.wr.v[k++] = U.wr.v[i];
        }
    }
    U.wr.n = k;
    if (!cap) return;
    U.arena = cap->arena;
    U.reg = cap->reg;
    U.nreg = cap->nreg;
    free(cap->progs);
    free(cap);
    if (!U.arena) return;
    for (int i = 0; i < U.nreg; i++) {
        Reg& g = U.reg[i];
        // The spans are sorted and disjoint by now, so the first one ending above g.lo decides: if
        // it starts at or behind g.hi, no later one overlaps either.
        const Wrote* w = std::upper_bound(U.wr.v, U.wr.v + U.wr.n, g.lo, [](uint64_t a, const Wrote& x) { return a < x.hi; });
        if (w < U.wr.v + U.wr.n && w->lo < g.hi) {
            g.dropped = 1;
            U.inflight++;
        }
    }
    U.on = 1;
    U.subs++;
}

void vk_usnap_end(uint64_t fence) {
    // The GPU may read the arena until the fence completes, so it can't return to the free list
    // here.
    if (U.arena) vk_completion_add(fence, arena_done, U.arena);
    U.arena = nullptr;
    U.on = 0;
    U.gen++;
}

int vk_usnap_find(uint64_t addr, uint64_t n, uint64_t align, VkDescriptorBufferInfo* out) {
    const Reg* g = region_of(addr, n);
    if (!g) return 0;
    uint64_t off = addr - g->lo + g->off;
    // With lo 0x1000 and off 512, address 0x1110 gives offset 784, which passes an alignment of 16
    // and fails 256.
    if (align && off % align) return 0;
    *out = {U.arena->buf, off, n};
    U.hits++;
    return 1;
}

const void* vk_usnap_host(uint64_t addr, uint64_t n) {
    const Reg* g = region_of(addr, n);
    return g ? U.arena->map + g->off + (addr - g->lo) : nullptr;
}

void vk_usnap_drop(uint64_t addr, uint64_t n) {
    if (!n || !umode.load(std::memory_order_acquire)) return;
    // Recorded even with no snapshot active, because the copy of a later submission may be made
    // before this fence is done.
    U.wr.push({addr, addr + n, U.fence}, "usnap writes");
    if (!U.on) return;
    for (int i = first_above(U.reg, U.nreg, addr); i < U.nreg && U.reg[i].lo < addr + n; i++)
        if (!U.reg[i].dropped) {
            U.reg[i].dropped = 1;
            U.drops++;
            U.gen++;
        }
}

// Moves at begin, at end and when a region is dropped, so an unchanged value means that earlier
// lookup results still hold.
uint64_t vk_usnap_gen() { return U.gen; }

void vk_usnap_shutdown() {
    plat_mutex_lock(&free_lock);
    // Arenas whose fences complete later are destroyed by arena_done instead of joining the
    // emptied list.
    stopping = 1;
    Arena* a = free_arenas;
    free_arenas = nullptr;
    free_count = 0;
    plat_mutex_unlock(&free_lock);
    while (a) {
        Arena* next = a->next;
        destroy_arena(a);
        a = next;
    }
}

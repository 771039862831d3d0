// Device-local mirrors of imported guest memory pools: the decision on a pool's first use as a
// buffer, the submit-time capture of what the game changed (staged in host-visible arenas), the
// prologue that copies first uploads and captured ranges into the mirrors ahead of a submission,
// and the write-back of what the GPU wrote into a mirror at the submission's end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/runtime/platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture.h"

int vk_mirror_on;

struct StageArena {
    StageArena* next;
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map;
    uint64_t size;
};

struct CRange {
    PoolRec* r;
    uint64_t off, size, src;   // src: offset in the arena, or kNotStaged
};

struct MCap {
    uint32_t gen;
    uint64_t done;
    StageArena* st;
    CRange* c;
    int n;
};

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kNotStaged = ~0ull;
constexpr uint64_t kArenaMax = 64ull << 20;
constexpr uint64_t kStagedMax = 8ull << 20;
constexpr int kLogged = 4;

enum { R_BUDGET, R_UNTRACKED, R_OVERLAP, R_ALLOC, R_N };

struct MRange {
    PoolRec* r;
    uint64_t off, size;
};

struct WbFlight {
    PoolRec* r;
    uint64_t lo, hi, fence;
};

// The mirror list (sorted by import_lo), the pending first uploads and the records' mgen.
PlatMutex list_lock;
VkList<PoolRec*> mirrors;
VkList<MRange> pending;
// Serialises captures; flush_lock guards the records' flushed ranges.
PlatMutex cap_lock, flush_lock;
// Free arenas.
PlatMutex stage_lock;
StageArena* free_arenas;
bool stage_failed;

// The replaying thread's own state.
VkList<MRange> wb;
VkList<WbFlight> flights;
MCap* cur;
uint32_t msub;

std::atomic<uint64_t> live_fence;
std::atomic<int> ever_refused;
std::atomic<uint64_t> st[VK_MIRROR_STAT_N];
int logged[R_N], host_logged;

uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

bool staging() {
    static const bool on = [] {
        const char* v = cfg_get("QUIL_MIRROR_STAGE");
        return !v || !*v || strcmp(v, "1") == 0;
    }();
    return on;
}

void raise_live(uint64_t fence) {
    uint64_t v = live_fence.load();
    while (v < fence && !live_fence.compare_exchange_weak(v, fence)) {
    }
}

// Appends a range, extending the last one when it continues it.
void add_range(VkList<MRange>& l, PoolRec* r, uint64_t off, uint64_t size, const char* what) {
    if (l.n && l.v[l.n - 1].r == r && l.v[l.n - 1].off + l.v[l.n - 1].size == off) {
        l.v[l.n - 1].size += size;
        return;
    }
    l.push({r, off, size}, what);
}

void refuse(PoolRec* r, int why, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void refuse(PoolRec* r, int why, const char* fmt, ...) {
    ever_refused.store(1);
    st[VK_MIRROR_REFUSED_BUDGET + why].fetch_add(1);
    if (logged[why]++ >= kLogged) return;
    char text[256], flags[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    vk_pool_flag_names(r->flags, flags, sizeof flags);
    rt_log("mem: pool %#llx+%#llx (%s) stays imported: %s", (unsigned long long)r->lo, (unsigned long long)r->size,
           flags, text);
}

// The memory types without DEVICE_LOCAL, or 0 when every type is device-local.
uint32_t host_types() {
    uint32_t bits = 0;
    for (uint32_t t = 0; t < g_vk.mem_props.memoryTypeCount; t++)
        if (!(g_vk.mem_props.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) bits |= 1u << t;
    return bits;
}

// The decision on a record's first use; the overlap was checked by the caller (alone).
void decide(PoolRec* r, bool alone) {
    plat_mutex_lock(&list_lock);
    if (r->mstate != 0) {
        plat_mutex_unlock(&list_lock);
        return;
    }
    __atomic_store_n(&r->mstate, 2, __ATOMIC_RELEASE);
    const uint64_t size = r->import_hi - r->import_lo;
    if (r->kind != POOL_IMPORT || !r->buf || !size) {
        plat_mutex_unlock(&list_lock);
        return;
    }
    const double mib = size / 1048576.0;
    uint64_t used = 0, budget = 0;
    int exact = 0;
    bool host = false;
    if (!alone) {
        refuse(r, R_OVERLAP, "it overlaps another pool");
    } else if (r->import_hi > MEM_GUEST_TOP) {
        refuse(r, R_UNTRACKED, "outside the write-watched address space");
    } else if (vk_mem_vram(&used, &budget, &exact) && budget && used + budget / 8 + size > budget &&
               !(host = host_types() != 0)) {
        refuse(r, R_BUDGET, "its %.1f MiB mirror does not fit the VRAM budget (%.0f of %.0f MiB in use)", mib,
               used / 1048576.0, budget / 1048576.0);
    } else {
        const uint32_t g = vk_mem_stamp_begin();
        const int tracked = query_stamp(r->import_lo, r->import_hi, g);
        if (tracked) r->mgen = g;
        vk_mem_stamp_end();
        if (!tracked) {
            refuse(r, R_UNTRACKED, "its range is not write-watched");
        } else {
            VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
            bi.size = size;
            bi.usage = vk_pool_usage();
            VmaAllocationCreateInfo ai = {};
            if (host) {
                ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
                ai.memoryTypeBits = host_types();
            } else {
                ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
                ai.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            }
            VkResult res = vmaCreateBuffer(g_vk.vma, &bi, &ai, &r->mbuf, &r->malloc_, nullptr);
            if (res != VK_SUCCESS) {
                r->mbuf = VK_NULL_HANDLE;
                r->malloc_ = nullptr;
                refuse(r, R_ALLOC, "%s allocation of %.1f MiB failed (%d)", host ? "host" : "device-local", mib, res);
            } else {
                r->mhost = host;
                if (host && host_logged++ < kLogged)
                    rt_log("mem: pool %#llx+%#llx gets its mirror in host memory: its %.1f MiB do not fit the VRAM "
                           "budget (%.0f of %.0f MiB in use)",
                           (unsigned long long)r->lo, (unsigned long long)r->size, mib, used / 1048576.0,
                           budget / 1048576.0);
                int at = mirrors.n;
                mirrors.push(r, "mirror list");
                while (at > 0 && mirrors.v[at - 1]->import_lo > r->import_lo) {
                    mirrors.v[at] = mirrors.v[at - 1];
                    at--;
                }
                mirrors.v[at] = r;
                __atomic_store_n(&r->mstate, 1, __ATOMIC_RELEASE);
                add_range(pending, r, 0, size, "mirror uploads");
                st[host ? VK_MIRROR_HOST : VK_MIRROR_DEVICE].fetch_add(1);
                st[VK_MIRROR_BYTES].fetch_add(size);
            }
        }
    }
    plat_mutex_unlock(&list_lock);
}

// ---------------------------------------------------------------------------------------------
// Staging arenas

StageArena* stage_get(uint64_t need) {
    plat_mutex_lock(&stage_lock);
    for (StageArena** p = &free_arenas; *p; p = &(*p)->next)
        if ((*p)->size >= need) {
            StageArena* a = *p;
            *p = a->next;
            plat_mutex_unlock(&stage_lock);
            return a;
        }
    plat_mutex_unlock(&stage_lock);
    StageArena* a = (StageArena*)calloc(1, sizeof *a);
    if (!a) vk_out_of_memory("mirror staging");
    a->size = round_up(need ? need : 1, 1ull << 20);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = a->size;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    VmaAllocationInfo info = {};
    VkResult res = vmaCreateBuffer(g_vk.vma, &bi, &ai, &a->buf, &a->alloc, &info);
    if (res != VK_SUCCESS || !info.pMappedData) {
        if (res == VK_SUCCESS) vmaDestroyBuffer(g_vk.vma, a->buf, a->alloc);
        plat_mutex_lock(&stage_lock);
        bool first = !stage_failed;
        stage_failed = true;
        plat_mutex_unlock(&stage_lock);
        if (first)
            rt_log("mem: staging arena of %.1f MiB failed: mirror copies read guest memory on the GPU",
                   a->size / 1048576.0);
        free(a);
        return nullptr;
    }
    a->map = (uint8_t*)info.pMappedData;
    return a;
}

void stage_put(StageArena* a) {
    if (!a) return;
    plat_mutex_lock(&stage_lock);
    a->next = free_arenas;
    free_arenas = a;
    plat_mutex_unlock(&stage_lock);
}

void stage_done(void* a) { stage_put((StageArena*)a); }

void cap_free(MCap* c) {
    if (!c) return;
    free(c->c);
    free(c);
}

// ---------------------------------------------------------------------------------------------
// Copies

void barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 sa, VkPipelineStageFlags2 dst,
             VkAccessFlags2 da) {
    rc_memory_barrier(cb, src, sa, dst, da);
}

bool by_rec(const MRange& a, const MRange& b) { return a.r != b.r ? a.r < b.r : a.off < b.off; }

// Sorts, merges overlapping or touching ranges of a record and clips them to its size.
void merge(VkList<MRange>& l) {
    std::sort(l.v, l.v + l.n, by_rec);
    int k = 0;
    for (int i = 0; i < l.n; i++) {
        MRange m = l.v[i];
        const uint64_t size = m.r->import_hi - m.r->import_lo;
        if (m.off >= size) continue;
        if (m.off + m.size > size) m.size = size - m.off;
        if (k && l.v[k - 1].r == m.r && l.v[k - 1].off + l.v[k - 1].size >= m.off) {
            MRange& p = l.v[k - 1];
            p.size = std::max(p.off + p.size, m.off + m.size) - p.off;
        } else {
            l.v[k++] = m;
        }
    }
    l.n = k;
}

bool in_flight(PoolRec* r, uint64_t lo, uint64_t hi) {
    for (int i = 0; i < flights.n; i++)
        if (flights.v[i].r == r && flights.v[i].lo < hi && lo < flights.v[i].hi) return true;
    return false;
}

// Copies the ranges of one record with one command per source buffer.
struct CopyBatch {
    VkList<VkBufferCopy> staged, direct;
    void flush(VkCommandBuffer cb, PoolRec* r, VkBuffer arena, bool to_mirror, int* commands) {
        if (staged.n) {
            rc_vkCmdCopyBuffer(cb, arena, r->mbuf, (uint32_t)staged.n, staged.v);
            ++*commands;
        }
        if (direct.n) {
            rc_vkCmdCopyBuffer(cb, to_mirror ? r->buf : r->mbuf, to_mirror ? r->mbuf : r->buf, (uint32_t)direct.n,
                               direct.v);
            ++*commands;
        }
        staged.n = direct.n = 0;
    }
    ~CopyBatch() {
        staged.release();
        direct.release();
    }
};

// Copies merged ranges; with an arena, the ones that fit are staged from guest memory now. The
// number of commands recorded; *gpu is set when a range was copied from the imported buffer.
int copy_ranges(VkCommandBuffer cb, VkList<MRange>& l, bool to_mirror, StageArena* a, uint64_t* used, bool* gpu) {
    merge(l);
    CopyBatch b;
    int commands = 0;
    for (int i = 0; i < l.n; i++) {
        const MRange& m = l.v[i];
        const uint64_t need = round_up(m.size, 16);
        if (a && to_mirror && m.size <= kStagedMax && *used + need <= a->size &&
            !in_flight(m.r, m.off, m.off + m.size)) {
            memcpy(a->map + *used, (const void*)(m.r->import_lo + m.off), m.size);
            b.staged.push({*used, m.off, m.size}, "mirror copies");
            *used += need;
        } else {
            b.direct.push({m.off, m.off, m.size}, "mirror copies");
            *gpu = true;
        }
        st[to_mirror ? VK_MIRROR_UPLOAD_BYTES : VK_MIRROR_WB_BYTES].fetch_add(m.size);
        if (i + 1 == l.n || l.v[i + 1].r != m.r) b.flush(cb, m.r, a ? a->buf : VK_NULL_HANDLE, to_mirror, &commands);
    }
    return commands;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Use of a span

int vk_mem_use(VkMemSpan* s) {
    PoolRec* r = s->pool;
    if (!vk_mirror_on || !r) return 2;
    if (__atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) == 0) decide(r, vk_mem_rec_alone(r));
    if (__atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) != 1) return 2;
    s->buffer = r->mbuf;
    return 1;
}

void vk_mem_pick(VkMemSpan* s) {
    PoolRec* r = s->pool;
    if (r && __atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) == 1) s->buffer = r->mbuf;
}

void vk_mem_gpu_wrote(const VkMemSpan* s, uint64_t size) {
    PoolRec* r = s->pool;
    if (!r || !size || !r->mbuf || s->buffer != r->mbuf) return;
    add_range(wb, r, s->offset, size, "mirror write-backs");
}

int vk_mem_mirror_probe(uint64_t address) {
    VkMemSpan s;
    if (!vk_mem_resolve(address, 1, &s)) return 0;
    return vk_mem_use(&s) == 1;
}

void vk_mem_mirror_flushed(PoolRec* r, uint64_t lo, uint64_t hi) {
    if (!vk_mirror_on || lo >= hi) return;
    plat_mutex_lock(&flush_lock);
    if (!r->fl_hi) {
        r->fl_lo = lo;
        r->fl_hi = hi;
    } else {
        r->fl_lo = std::min(r->fl_lo, lo);
        r->fl_hi = std::max(r->fl_hi, hi);
    }
    plat_mutex_unlock(&flush_lock);
}

// ---------------------------------------------------------------------------------------------
// Capture

namespace {

struct CapCtx {
    VkList<MRange>* out;
    PoolRec* r;
};

void cap_add(uint64_t lo, uint64_t hi, void* p) {
    CapCtx* c = (CapCtx*)p;
    add_range(*c->out, c->r, lo - c->r->import_lo, hi - lo, "mirror capture");
}

}  // namespace

MCap* vk_mem_capture() {
    if (!vk_mirror_on) return nullptr;
    vk_mem_epoch_advance();
    VkList<MRange> got;
    plat_mutex_lock(&cap_lock);
    plat_mutex_lock(&list_lock);
    const uint32_t g = vk_mem_stamp_begin();
    for (int i = 0; i < mirrors.n; i++) {
        PoolRec* r = mirrors.v[i];
        CapCtx c = {&got, r};
        vk_mem_newer_runs(r->import_lo, r->import_hi, r->mgen, g, cap_add, &c);
        r->mgen = g;
        plat_mutex_lock(&flush_lock);
        if (r->fl_hi) {
            uint64_t lo = std::max(r->fl_lo & ~(kPage - 1), r->import_lo);
            uint64_t hi = std::min(round_up(r->fl_hi, kPage), r->import_hi);
            if (lo < hi) add_range(got, r, lo - r->import_lo, hi - lo, "mirror capture");
            r->fl_lo = r->fl_hi = 0;
        }
        plat_mutex_unlock(&flush_lock);
    }
    vk_mem_stamp_end();
    plat_mutex_unlock(&list_lock);
    vk_mem_freeze_pass();
    plat_mutex_unlock(&cap_lock);

    MCap* cap = (MCap*)calloc(1, sizeof *cap);
    if (!cap) rt_fatal("vk: out of memory (mirror capture)");
    cap->gen = g;
    cap->done = vk_sync_fence_done();
    merge(got);
    if (got.n) {
        cap->c = (CRange*)malloc(sizeof(CRange) * got.n);
        if (!cap->c) rt_fatal("vk: out of memory (mirror capture)");
    }
    uint64_t total = 0;
    for (int i = 0; i < got.n; i++) total += round_up(got.v[i].size, 16);
    StageArena* a = got.n && staging() ? stage_get(std::min(total, kArenaMax)) : nullptr;
    uint64_t at = 0;
    for (int i = 0; i < got.n; i++) {
        const MRange& m = got.v[i];
        CRange& c = cap->c[i];
        c = {m.r, m.off, m.size, kNotStaged};
        if (a && at + m.size <= a->size) {
            memcpy(a->map + at, (const void*)(m.r->import_lo + m.off), m.size);
            c.src = at;
            at += round_up(m.size, 16);
        }
    }
    if (a) vmaFlushAllocation(g_vk.vma, a->alloc, 0, at ? at : VK_WHOLE_SIZE);
    cap->st = a;
    cap->n = got.n;
    got.release();
    st[VK_MIRROR_CAPTURES].fetch_add(1);
    return cap;
}

void vk_mem_capture_drop(MCap* cap) {
    if (!cap) return;
    stage_put(cap->st);
    cap_free(cap);
}

// ---------------------------------------------------------------------------------------------
// One submission

void vk_mem_mirror_begin(MCap* cap) {
    if (cur) vk_mem_capture_drop(cur);
    cur = cap;
    const uint64_t done = cap ? cap->done : vk_sync_fence_done();
    int k = 0;
    for (int i = 0; i < flights.n; i++)
        if (flights.v[i].fence > done) flights.v[k++] = flights.v[i];
    flights.n = k;
    if (cur && cur->n == 0) {
        vk_mem_capture_drop(cur);
        cur = nullptr;
    }
    if (vk_mirror_on && ++msub == 0) msub = 1;
}

int vk_mem_mirror_pending() {
    plat_mutex_lock(&list_lock);
    const int n = pending.n;
    plat_mutex_unlock(&list_lock);
    return n > 0 || cur != nullptr;
}

void vk_mem_mirror_prologue(VkCommandBuffer cb, uint64_t fence) {
    VkList<MRange> first;
    plat_mutex_lock(&list_lock);
    std::swap(first, pending);
    plat_mutex_unlock(&list_lock);
    if (!first.n && !cur) return;
    barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    if (first.n) {
        uint64_t need = 0;
        for (int i = 0; i < first.n && need < kArenaMax; i++)
            if (first.v[i].size <= kStagedMax) need += round_up(first.v[i].size, 16);
        StageArena* a = staging() && need ? stage_get(std::min(need, kArenaMax)) : nullptr;
        uint64_t used = 0;
        bool gpu = false;
        copy_ranges(cb, first, true, a, &used, &gpu);
        bool changed = true;
        if (!gpu && cur) {
            vk_mem_stamp_begin();
            changed = false;
            for (int i = 0; i < first.n && !changed; i++) {
                const uint64_t lo = first.v[i].r->import_lo + first.v[i].off;
                changed = vk_mem_newer_bytes(lo, lo + first.v[i].size, cur->gen) > 0;
            }
            vk_mem_stamp_end();
        }
        if (changed) raise_live(fence);
        if (a) {
            vmaFlushAllocation(g_vk.vma, a->alloc, 0, used ? used : VK_WHOLE_SIZE);
            vk_completion_add(fence, stage_done, a);
        }
        st[VK_MIRROR_FIRST_UPLOADS].fetch_add((uint64_t)first.n);
        if (cur)
            barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    }
    first.release();
    if (cur) {
        CopyBatch b;
        int commands = 0;
        bool live = false;
        for (int i = 0; i < cur->n; i++) {
            const CRange& c = cur->c[i];
            if (c.size) {
                if (c.src == kNotStaged) {
                    b.direct.push({c.off, c.off, c.size}, "mirror copies");
                    live = true;
                } else {
                    // Parts that a write-back still in flight covers keep the GPU's newer data.
                    uint64_t lo = c.off;
                    const uint64_t hi = c.off + c.size;
                    while (lo < hi) {
                        uint64_t skip_to = lo, cut = hi;
                        for (int k = 0; k < flights.n; k++) {
                            const WbFlight& f = flights.v[k];
                            if (f.r != c.r) continue;
                            if (f.lo <= lo && f.hi > lo) skip_to = std::max(skip_to, std::min(f.hi, hi));
                            if (f.lo > lo && f.lo < cut) cut = f.lo;
                        }
                        if (skip_to > lo) {
                            st[VK_MIRROR_LEFT_OUT].fetch_add(skip_to - lo);
                            lo = skip_to;
                            continue;
                        }
                        b.staged.push({c.src + (lo - c.off), lo, cut - lo}, "mirror copies");
                        lo = cut;
                    }
                }
                st[VK_MIRROR_UPLOAD_BYTES].fetch_add(c.size);
            }
            if (i + 1 == cur->n || cur->c[i + 1].r != c.r)
                b.flush(cb, c.r, cur->st ? cur->st->buf : VK_NULL_HANDLE, true, &commands);
        }
        if (live) raise_live(fence);
        if (cur->st) vk_completion_add(fence, stage_done, cur->st);
        cap_free(cur);
        cur = nullptr;
    }
    barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
            VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    st[VK_MIRROR_PROLOGUES].fetch_add(1);
}

int vk_mem_mirror_end(VkCommandBuffer cb, uint64_t fence) {
    if (!vk_mirror_on || !wb.n) return 0;
    barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_READ_BIT);
    merge(wb);
    for (int i = 0; i < wb.n; i++) {
        wb.v[i].r->wb_sub = msub;
        if (staging()) flights.push({wb.v[i].r, wb.v[i].off, wb.v[i].off + wb.v[i].size, fence}, "mirror write-backs");
    }
    uint64_t unused = 0;
    bool gpu = false;
    const int commands = copy_ranges(cb, wb, false, nullptr, &unused, &gpu);
    barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_2_HOST_BIT | VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
            VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    wb.n = 0;
    return commands + 2;
}

// ---------------------------------------------------------------------------------------------
// Records, modes and figures

void vk_mem_mirror_drop(PoolRec* r) {
    plat_mutex_lock(&list_lock);
    int k = 0;
    for (int i = 0; i < mirrors.n; i++)
        if (mirrors.v[i] != r) mirrors.v[k++] = mirrors.v[i];
    mirrors.n = k;
    k = 0;
    for (int i = 0; i < pending.n; i++)
        if (pending.v[i].r != r) pending.v[k++] = pending.v[i];
    pending.n = k;
    plat_mutex_unlock(&list_lock);
    k = 0;
    for (int i = 0; i < wb.n; i++)
        if (wb.v[i].r != r) wb.v[k++] = wb.v[i];
    wb.n = k;
    k = 0;
    for (int i = 0; i < flights.n; i++)
        if (flights.v[i].r != r) flights.v[k++] = flights.v[i];
    flights.n = k;
    if (cur)
        for (int i = 0; i < cur->n; i++)
            if (cur->c[i].r == r) cur->c[i].size = 0;
}

void vk_mem_mirror_shutdown() {
    if (cur) vk_mem_capture_drop(cur);
    cur = nullptr;
    plat_mutex_lock(&list_lock);
    mirrors.release();
    pending.release();
    plat_mutex_unlock(&list_lock);
    wb.release();
    flights.release();
    plat_mutex_lock(&stage_lock);
    while (StageArena* a = free_arenas) {
        free_arenas = a->next;
        vmaDestroyBuffer(g_vk.vma, a->buf, a->alloc);
        free(a);
    }
    stage_failed = false;
    plat_mutex_unlock(&stage_lock);
    live_fence.store(0);
    ever_refused.store(0);
}

void vk_mem_mirror_mode(int mode) { vk_mirror_on = mode != VK_MEM_IMPORT; }

int vk_mem_snapshots() { return vk_mirror_on && staging() && !vk_mem_shadow(); }

void vk_mem_mirror_stats(uint64_t out[VK_MIRROR_STAT_N]) {
    for (int i = 0; i < VK_MIRROR_STAT_N; i++) out[i] = st[i].load();
}

int nvn_reads_snapshot() {
    if (!vk_mem_snapshots() || ever_refused.load()) return 0;
    const uint64_t f = live_fence.load();
    return f == 0 || f <= vk_sync_fence_done();
}

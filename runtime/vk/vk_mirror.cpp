// Device-local mirrors of imported guest memory pools: the decision on a pool's first use as a
// buffer, the submit-time capture of what the game changed (staged in host-visible arenas), the
// prologue that copies first uploads and captured ranges into the mirrors ahead of a submission,
// the write-back of what the GPU wrote into a mirror at the submission's end, the sampled
// comparison of mirrors with guest memory in verify mode, the mirror buffers of large pools made
// ahead on a background thread, and the mirror figures of the census.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture.h"

// Drives each pool through one cycle. vk_mem_use settles once whether a record gets a mirror; from
// then on vk_mem_capture collects guest changes per submission, vk_mem_mirror_begin adopts that
// capture on the replaying thread, vk_mem_mirror_prologue records the uploads, vk_mem_gpu_wrote
// notes GPU writes and vk_mem_mirror_end copies them back. The mirror list and pending uploads are
// shared under list_lock, while the write-back list, the flights and the current capture belong to
// the replaying thread and have no lock. Arenas pass from a capture to a fence completion and back
// to a free list.
int vk_mirror_on;

// An arena sits on the free list through next only while nobody uses it; otherwise it belongs to a
// capture or to a pending fence completion. map stays valid for the arena's whole life.
struct StageArena {
    StageArena* next;
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map;
    uint64_t size;
};

// off is relative to the record's import_lo. A size of 0 marks a range whose pool was dropped
// after the capture; the prologue passes over it.
struct CRange {
    PoolRec* r;
    uint64_t off, size, src;   // src: offset in the arena, or kNotStaged
};

// gen is the stamp of the capture and done the last fence finished before guest memory was copied.
// st is null when nothing was staged, and c is null when n is 0. Whoever holds the capture owns
// both until the prologue hands the arena to a completion.
struct MCap {
    uint32_t gen;
    uint64_t done;
    StageArena* st;
    CRange* c;
    int n;
};

namespace {

constexpr uint64_t kPage = 4096;
// All ones cannot collide with a real arena offset, because arenas are requested with at most
// kArenaMax bytes.
constexpr uint64_t kNotStaged = ~0ull;
constexpr uint64_t kArenaMax = 64ull << 20;
constexpr uint64_t kStagedMax = 8ull << 20;
constexpr int kLogged = 4;

// refuse() adds these values to VK_MIRROR_REFUSED_BUDGET to find its counter, so their order has
// to match the order of those statistics.
enum { R_BUDGET, R_UNTRACKED, R_OVERLAP, R_ALLOC, R_N };

struct MRange {
    PoolRec* r;
    uint64_t off, size;
};

// lo and hi are a half-open range of offsets in the record, and fence is the submission whose end
// copies that range back to guest memory.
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
// Held by a capture while it copies guest memory and by the host's stand-ins for GPU writes.
PlatMutex host_write_lock;
// Free arenas.
PlatMutex stage_lock;
StageArena* free_arenas;
bool stage_failed;

// The replaying thread's own state.
VkList<MRange> wb;
// Write-backs that may not have reached guest memory when the current capture was taken. Bytes the
// CPU copied from such a range can be older than what the mirror holds.
VkList<WbFlight> flights;
MCap* cur;
uint32_t msub;

// The highest fence of a submission whose uploads may have seen guest memory later than its
// capture. It only rises until shutdown resets it; nvn_reads_snapshot compares it with the
// finished fence.
std::atomic<uint64_t> live_fence;
std::atomic<int> ever_refused;
std::atomic<uint64_t> st[VK_MIRROR_STAT_N];
int logged[R_N], host_logged;

// Per-submission figures (the replaying thread's), summed into the census totals under
// stat_lock; captures add theirs to the totals directly.
struct MirrorAcc {
    // acc_flush adds this struct up as a plain array of 64-bit words, so every field has to stay a
    // uint64_t; a field of another type would corrupt the totals.
    uint64_t subs, upload_bytes, upload_copies, staged_bytes, first_n, first_bytes, wb_bytes, wb_copies, wb_ranges,
        prologues, create_queries, live_subs, left_out, live_ranges, captures, cap_pools, cap_queries, cap_qbytes,
        cap_t, flush_calls, flush_bytes;
};
MirrorAcc acc;
PlatMutex stat_lock;
MirrorAcc tot;
// Mirrors now, in device and in host memory, with their bytes; pools refused by reason with
// their bytes; staging arenas and their bytes.
std::atomic<int64_t> live_n[2], live_bytes[2], refused_n[R_N], refused_bytes[R_N], arenas_n, arenas_bytes;

// Verify mode: the round-robin cursor over the mirror list (replaying thread) and the page counts.
bool verify_on;
uint64_t vcur_lo, vcur_off;   // the pool (by import_lo) and offset the next round starts at
std::atomic<int64_t> v_compared, v_skipped, v_mismatched;
int mismatch_logged;
uint32_t cur_gen;   // generation of the capture of the submission being replayed (0: none)

// Works for any non-zero a, not just powers of two: 5000 with 4096 gives 2 * 4096 = 8192, and 0
// stays 0.
uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// The replaying thread's figures into the census totals (after the replay, and after the prologue
// that is recorded behind it).
void acc_flush() {
    plat_mutex_lock(&stat_lock);
    uint64_t* t = (uint64_t*)&tot;
    const uint64_t* f = (const uint64_t*)&acc;
    for (size_t i = 0; i < sizeof(MirrorAcc) / 8; i++) t[i] += f[i];
    plat_mutex_unlock(&stat_lock);
    acc = {};
}

bool staging() {
    // Read once on the first call, so a later change of the setting has no effect. Unset, empty or
    // "1" means on; any other text turns staging off, and ranges are then copied from the imported
    // buffer on the GPU.
    static const bool on = [] {
        const char* v = cfg_get("QUIL_MIRROR_STAGE");
        return !v || !*v || strcmp(v, "1") == 0;
    }();
    return on;
}

// An atomic maximum: a failed exchange reloads v, and the loop ends as soon as the stored fence is
// at least the new one, so a lower fence cannot overwrite a higher one.
void raise_live(uint64_t fence) {
    uint64_t v = live_fence.load();
    while (v < fence && !live_fence.compare_exchange_weak(v, fence)) {
    }
}

// Appends a range, extending the last one when it continues it.
void add_range(VkList<MRange>& l, PoolRec* r, uint64_t off, uint64_t size, const char* what) {
    // Only the last entry is looked at: 0+4096 followed by offset 4096, size 4096 becomes 0+8192.
    // Overlaps and ranges out of order stay separate until merge() handles them.
    if (l.n && l.v[l.n - 1].r == r && l.v[l.n - 1].off + l.v[l.n - 1].size == off) {
        l.v[l.n - 1].size += size;
        return;
    }
    l.push({r, off, size}, what);
}

// Counts every refusal but logs only the first kLogged per reason. Called with list_lock held,
// which is what protects the plain logged counters.
void refuse(PoolRec* r, int why, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void refuse(PoolRec* r, int why, const char* fmt, ...) {
    // From here until shutdown nvn_reads_snapshot answers 0, since a pool that stays imported is
    // read by the GPU straight from guest memory.
    ever_refused.store(1);
    st[VK_MIRROR_REFUSED_BUDGET + why].fetch_add(1);
    refused_n[why].fetch_add(1);
    refused_bytes[why].fetch_add((int64_t)(r->import_hi - r->import_lo));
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
    // One bit per memory type index, the form VMA expects in memoryTypeBits. A result of 0 tells
    // decide() that there is no host fallback.
    uint32_t bits = 0;
    for (uint32_t t = 0; t < g_vk.mem_props.memoryTypeCount; t++)
        if (!(g_vk.mem_props.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) bits |= 1u << t;
    return bits;
}

// The mirror buffer of a record: its size, the pool usage, device-local or in the host types.
void mirror_info(uint64_t size, bool host, VkBufferCreateInfo* bi, VmaAllocationCreateInfo* ai) {
    *bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi->size = size;
    bi->usage = vk_pool_usage();
    *ai = {};
    if (host) {
        ai->usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
        // The usage above is only a preference; the type mask is what keeps a host mirror out of
        // device-local memory. It must not be 0, which VMA takes as no restriction, so decide()
        // asks for host only when host_types() found a type.
        ai->memoryTypeBits = host_types();
    } else {
        ai->usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
        ai->requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    }
}

// ---------------------------------------------------------------------------------------------
// Mirror buffers made ahead: a large pool that may get a mirror has its device-local buffer
// allocated, and its pages faulted in when the memory is host-visible, on the "mirror ahead"
// thread while the game starts; the decision takes it instead of allocating on the replay thread.

constexpr uint64_t kAheadMax = 256ull << 20;   // per pool and for all buffers not yet taken

// While an entry is A_MAKING the worker uses it without the lock, so nobody else may remove or
// free it. A queued or made entry can be removed under ahead_lock.
enum { A_QUEUED, A_MAKING, A_MADE };

// A made entry can still have a null buf, when its allocation failed; the decision then allocates
// for itself as if nothing had been prepared.
struct Ahead {
    PoolRec* r;
    uint64_t size;
    VkBuffer buf;
    VmaAllocation alloc;
    int state;
};

PlatMutex ahead_lock;
PlatCond ahead_cv;
VkList<Ahead*> aheads;   // in the order registered
PlatThread* ahead_thread;
bool ahead_stop;
uint64_t ahead_bytes;                  // of every entry, under ahead_lock
std::atomic<int> ahead_n;              // entries, read without the lock
std::atomic<uint64_t> ahead_waiting;   // bytes of buffers made and not yet taken

// Under ahead_lock.
int ahead_find(const PoolRec* r) {
    for (int i = 0; i < aheads.n; i++)
        if (aheads.v[i]->r == r) return i;
    return -1;
}

// Under ahead_lock: the entry leaves the list; its buffer (if any) is the caller's.
Ahead* ahead_remove(int i) {
    Ahead* a = aheads.v[i];
    memmove(aheads.v + i, aheads.v + i + 1, sizeof(Ahead*) * (aheads.n - i - 1));
    aheads.n--;
    ahead_n.fetch_sub(1);
    ahead_bytes -= a->size;
    // Balanced with ahead_main, which adds the size under the same lock that marks the entry made.
    // A queued entry has no buffer and was not added.
    if (a->buf) ahead_waiting.fetch_sub(a->size);
    return a;
}

// Accepts null. decide() clears buf once the record has taken the buffer over, so in that case
// only the entry itself is freed.
void ahead_free(Ahead* a) {
    if (!a) return;
    if (a->buf) {
        vmaDestroyBuffer(g_vk.vma, a->buf, a->alloc);
        st[VK_MIRROR_AHEAD_FREED].fetch_add(1);
    }
    free(a);
}

// Runs on the worker without ahead_lock. Both the entry and its record stay alive because
// ahead_settle waits for an entry that is being made.
void ahead_make(Ahead* a) {
    VkBufferCreateInfo bi;
    VmaAllocationCreateInfo ai;
    mirror_info(a->size, false, &bi, &ai);
    // Host-visible memory is mapped (in the type the decision would get) so that its pages can be
    // faulted in here rather than by the first upload.
    uint32_t type = 0;
    if (vmaFindMemoryTypeIndexForBufferInfo(g_vk.vma, &bi, &ai, &type) == VK_SUCCESS &&
        (g_vk.mem_props.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        // The type is looked up before the mapping flag is added and then fixed by the mask, so
        // that asking for a mapping cannot move the buffer into another type.
        ai.flags |= VMA_ALLOCATION_CREATE_MAPPED_BIT;
        ai.memoryTypeBits = 1u << type;
    }
    VmaAllocationInfo info = {};
    if (vmaCreateBuffer(g_vk.vma, &bi, &ai, &a->buf, &a->alloc, &info) != VK_SUCCESS) {
        a->buf = VK_NULL_HANDLE;
        a->alloc = nullptr;
        return;
    }
    if (info.pMappedData) {
        // One volatile store per page is enough to fault it in, and the compiler may not drop it;
        // 64 MiB takes 16384 stores. The zeros do not matter, as the decision queues an upload of
        // the entire pool.
        volatile uint8_t* p = (volatile uint8_t*)info.pMappedData;
        for (uint64_t at = 0; at < a->size; at += kPage) p[at] = 0;
        vmaFlushAllocation(g_vk.vma, a->alloc, 0, VK_WHOLE_SIZE);
    }
    // The first upload reads every page of the pool, and guest pages never written fault on that
    // read too: the system faults them in here, reading nothing of what the game's threads may be
    // writing meanwhile.
    plat_mem_prefault(a->r->import_lo, a->size);
    st[VK_MIRROR_AHEAD_MADE].fetch_add(1);
}

void ahead_main(void*) {
    plat_thread_priority(PLAT_PRIO_BELOW_NORMAL);
    plat_mutex_lock(&ahead_lock);
    for (;;) {
        // The lock is held here, so the scan and the change to A_MAKING are one step for other
        // threads. The scan takes the oldest queued entry first.
        Ahead* a = nullptr;
        for (int i = 0; i < aheads.n && !a; i++)
            if (aheads.v[i]->state == A_QUEUED) a = aheads.v[i];
        // Tested before an entry is started, so at shutdown the queued ones are left on the list
        // for vk_mem_mirror_shutdown to free.
        if (ahead_stop) break;
        if (!a) {
            plat_cond_wait(&ahead_cv, &ahead_lock);
            continue;
        }
        a->state = A_MAKING;
        plat_mutex_unlock(&ahead_lock);
        ahead_make(a);
        plat_mutex_lock(&ahead_lock);
        a->state = A_MADE;
        if (a->buf) ahead_waiting.fetch_add(a->size);
        // The condition variable is shared: this wakes a thread in ahead_settle that waits for
        // this entry, while the same variable wakes the worker for new work. Hence a broadcast
        // rather than a single signal.
        plat_cond_broadcast(&ahead_cv);
    }
    plat_mutex_unlock(&ahead_lock);
}

// Leaves the record's entry made or gone: a queued one is dropped (the decision allocates as
// before), one being made is waited for.
void ahead_settle(const PoolRec* r) {
    // Avoids the lock on the common path where nothing was made ahead.
    if (!ahead_n.load()) return;
    plat_mutex_lock(&ahead_lock);
    for (int i; (i = ahead_find(r)) >= 0;) {
        if (aheads.v[i]->state == A_MADE) break;
        if (aheads.v[i]->state == A_QUEUED) {
            // A plain free is enough because a queued entry has no buffer yet.
            free(ahead_remove(i));
            break;
        }
        // The wait releases the lock, so the list may shift meanwhile; the loop looks the index up
        // again instead of keeping it.
        plat_cond_wait(&ahead_cv, &ahead_lock);
    }
    plat_mutex_unlock(&ahead_lock);
}

// The record's settled entry, out of the list (null without one).
Ahead* ahead_take(const PoolRec* r) {
    if (!ahead_n.load()) return nullptr;
    plat_mutex_lock(&ahead_lock);
    const int i = ahead_find(r);
    // Only a made entry is handed over, so callers run ahead_settle first. The result belongs to
    // the caller, who has to pass it to ahead_free.
    Ahead* a = i >= 0 && aheads.v[i]->state == A_MADE ? ahead_remove(i) : nullptr;
    plat_mutex_unlock(&ahead_lock);
    return a;
}

// A mirror of size bytes beside used would leave less than an eighth of the budget free.
bool over_budget(uint64_t used, uint64_t budget, uint64_t size) { return budget && used + budget / 8 + size > budget; }

// VRAM in use and the budget as the decision weighs them: the buffers made ahead and not yet
// taken (and own, the record's that was just taken) are not counted as used.
bool vram_for_decision(uint64_t* used, uint64_t* budget, uint64_t own) {
    int exact = 0;
    // Without figures the caller skips the budget test altogether and goes on with a device-local
    // mirror. over_budget likewise treats a budget of 0 as no limit.
    if (!vk_mem_vram(used, budget, &exact)) return false;
    *used -= std::min(*used, ahead_waiting.load() + own);
    return true;
}

// The decision on a record's first use; the overlap was checked by the caller (alone).
void decide(PoolRec* r, bool alone) {
    // Done before list_lock is taken, because it can wait for a whole buffer to be made and
    // faulted in, and captures and completions need list_lock in the meantime.
    ahead_settle(r);
    plat_mutex_lock(&list_lock);
    // Checked again under the lock, since another thread may have decided between the caller's
    // unlocked read and this point.
    if (r->mstate != 0) {
        plat_mutex_unlock(&list_lock);
        return;
    }
    // Values of mstate: 0 undecided, 1 mirrored, 2 stays imported. Writing 2 first makes every
    // early exit below a refusal, and threads reading without the lock keep using the imported
    // buffer until 1 is published.
    __atomic_store_n(&r->mstate, 2, __ATOMIC_RELEASE);
    Ahead* made = ahead_take(r);
    const uint64_t size = r->import_hi - r->import_lo;
    if (r->kind != POOL_IMPORT || !r->buf || !size) {
        plat_mutex_unlock(&list_lock);
        ahead_free(made);
        return;
    }
    const double mib = size / 1048576.0;
    uint64_t used = 0, budget = 0;
    // Set inside the budget test: when the mirror does not fit but a type outside device memory
    // exists, host becomes true, the refusal is skipped and the last branch allocates in host
    // memory.
    bool host = false;
    if (!alone) {
        refuse(r, R_OVERLAP, "it overlaps another pool");
    } else if (r->import_hi > MEM_GUEST_TOP) {
        refuse(r, R_UNTRACKED, "outside the write-watched address space");
    } else if (vram_for_decision(&used, &budget, made && made->buf ? made->size : 0) &&
               over_budget(used, budget, size) && !(host = host_types() != 0)) {
        // Example with a budget of 8192 MiB, an eighth being 1024: a 1024 MiB mirror fits with
        // 6000 in use (8048), but not with 6200 (8248). This refusal is reached only when there is
        // no host type either.
        refuse(r, R_BUDGET, "its %.1f MiB mirror does not fit the VRAM budget (%.0f of %.0f MiB in use)", mib,
               used / 1048576.0, budget / 1048576.0);
    } else {
        const uint32_t g = vk_mem_stamp_begin();
        const int tracked = query_stamp(r->import_lo, r->import_hi, g);
        acc.create_queries++;
        // The next capture asks for pages newer than this stamp. Everything older is covered by
        // the full upload queued below, so the two leave no gap between them.
        if (tracked) r->mgen = g;
        vk_mem_stamp_end();
        if (!tracked) {
            refuse(r, R_UNTRACKED, "its range is not write-watched");
        } else {
            VkResult res = VK_SUCCESS;
            // A buffer made ahead is device-local, so it is of no use when the budget test chose
            // host memory; ahead_free destroys it at the end.
            if (made && made->buf && !host) {
                r->mbuf = made->buf;
                r->malloc_ = made->alloc;
                // Ownership has moved to the record; without this ahead_free would destroy the
                // buffer now in use.
                made->buf = VK_NULL_HANDLE;
                st[VK_MIRROR_AHEAD_TAKEN].fetch_add(1);
            } else {
                VkBufferCreateInfo bi;
                VmaAllocationCreateInfo ai;
                mirror_info(size, host, &bi, &ai);
                res = vmaCreateBuffer(g_vk.vma, &bi, &ai, &r->mbuf, &r->malloc_, nullptr);
            }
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
                // Insertion by import_lo: the new record goes to the end and larger ones shift up
                // by one until its place is found. verify_round relies on this order to find its
                // cursor again.
                int at = mirrors.n;
                mirrors.push(r, "mirror list");
                while (at > 0 && mirrors.v[at - 1]->import_lo > r->import_lo) {
                    mirrors.v[at] = mirrors.v[at - 1];
                    at--;
                }
                mirrors.v[at] = r;
                // Published only after mbuf is set. The release pairs with the acquire loads in
                // vk_mem_use and vk_mem_pick, so a thread that sees 1 without the lock also sees
                // the buffer.
                __atomic_store_n(&r->mstate, 1, __ATOMIC_RELEASE);
                // The buffer's contents are undefined until this whole-pool upload has been
                // recorded by the next prologue. list_lock is still held, so the list entry and
                // the pending range appear together.
                add_range(pending, r, 0, size, "mirror uploads");
                st[host ? VK_MIRROR_HOST : VK_MIRROR_DEVICE].fetch_add(1);
                st[VK_MIRROR_BYTES].fetch_add(size);
                live_n[host].fetch_add(1);
                live_bytes[host].fetch_add((int64_t)size);
            }
        }
    }
    plat_mutex_unlock(&list_lock);
    ahead_free(made);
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
    // Whole MiB make arenas easier to reuse for slightly different needs: 0 or 1 byte gives 1 MiB,
    // 1.5 MiB gives 2 MiB.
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
        // Only the first failure is logged, though later calls still try to allocate.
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
    arenas_n.fetch_add(1);
    arenas_bytes.fetch_add((int64_t)a->size);
    return a;
}

// The arena can be handed out and overwritten at once, so no GPU copy may still be reading from
// it. Arenas in use by a submission come back through stage_done when its fence completes.
void stage_put(StageArena* a) {
    if (!a) return;
    plat_mutex_lock(&stage_lock);
    a->next = free_arenas;
    free_arenas = a;
    plat_mutex_unlock(&stage_lock);
}

void stage_done(void* a) { stage_put((StageArena*)a); }

// Leaves the arena alone: by now it has either gone back to the free list or been handed to a
// completion.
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

// The pointer comparison only brings the ranges of one record together; the order of the records
// has no meaning.
bool by_rec(const MRange& a, const MRange& b) { return a.r != b.r ? a.r < b.r : a.off < b.off; }

// Sorts, merges overlapping or touching ranges of a record and clips them to its size.
void merge(VkList<MRange>& l) {
    std::sort(l.v, l.v + l.n, by_rec);
    int k = 0;
    for (int i = 0; i < l.n; i++) {
        MRange m = l.v[i];
        const uint64_t size = m.r->import_hi - m.r->import_lo;
        if (m.off >= size) continue;
        // For a pool of 10000 bytes, a range 8192+4096 is cut to 1808 bytes. A range that starts
        // at or past the end was dropped above.
        if (m.off + m.size > size) m.size = size - m.off;
        if (k && l.v[k - 1].r == m.r && l.v[k - 1].off + l.v[k - 1].size >= m.off) {
            MRange& p = l.v[k - 1];
            // 0+4096 and 2048+8192 give max(4096, 10240) - 0 = 10240. The maximum matters when the
            // second range lies wholly inside the first and must not shrink it.
            p.size = std::max(p.off + p.size, m.off + m.size) - p.off;
        } else {
            l.v[k++] = m;
        }
    }
    l.n = k;
}

bool in_flight(PoolRec* r, uint64_t lo, uint64_t hi) {
    // Ranges are half-open, so ones that only touch do not count as overlapping.
    for (int i = 0; i < flights.n; i++)
        if (flights.v[i].r == r && flights.v[i].lo < hi && lo < flights.v[i].hi) return true;
    return false;
}

// Copies the ranges of one record with one command per source buffer.
struct CopyBatch {
    VkList<VkBufferCopy> staged, direct;
    // Has to run before the ranges of another record are added, because every queued range is
    // copied to or from this one record's buffers. It empties both lists for the next record and
    // adds the number of copies recorded to commands.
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
        // Arena space is handed out in steps of 16 bytes, the same rounding the callers use when
        // they size the arena.
        const uint64_t need = round_up(m.size, 16);
        if (a && to_mirror && m.size <= kStagedMax && *used + need <= a->size &&
            !in_flight(m.r, m.off, m.off + m.size)) {
            // Not done for a range with a write-back in flight: guest memory may lack the GPU's
            // result yet, whereas the direct copy below runs on the GPU behind that write-back.
            memcpy(a->map + *used, (const void*)(m.r->import_lo + m.off), m.size);
            b.staged.push({*used, m.off, m.size}, "mirror copies");
            *used += need;
            acc.staged_bytes += m.size;
        } else {
            // Both offsets are the same because the imported buffer and the mirror both start at
            // import_lo.
            b.direct.push({m.off, m.off, m.size}, "mirror copies");
            *gpu = true;
            if (to_mirror) acc.live_ranges++;
        }
        st[to_mirror ? VK_MIRROR_UPLOAD_BYTES : VK_MIRROR_WB_BYTES].fetch_add(m.size);
        if (to_mirror) {
            acc.upload_bytes += m.size;
            acc.upload_copies++;
        } else {
            acc.wb_bytes += m.size;
            acc.wb_ranges++;
        }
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

// Unlike vk_mem_use this makes no decision: an undecided or refused record simply leaves the span
// as it is.
void vk_mem_pick(VkMemSpan* s) {
    PoolRec* r = s->pool;
    if (r && __atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) == 1) s->buffer = r->mbuf;
}

void vk_mem_gpu_wrote(const VkMemSpan* s, uint64_t size) {
    PoolRec* r = s->pool;
    // A span still on the imported buffer needs no write-back, because there the GPU wrote guest
    // memory directly.
    if (!r || !size || !r->mbuf || s->buffer != r->mbuf) return;
    add_range(wb, r, s->offset, size, "mirror write-backs");
}

// Not a pure query: the underlying vk_mem_use may take the decision for the pool and allocate its
// mirror.
int vk_mem_mirror_probe(uint64_t address) {
    VkMemSpan s;
    if (!vk_mem_resolve(address, 1, &s)) return 0;
    return vk_mem_use(&s) == 1;
}

void vk_mem_mirror_flushed(PoolRec* r, uint64_t lo, uint64_t hi) {
    if (!vk_mirror_on || lo >= hi) return;
    plat_mutex_lock(&stat_lock);
    tot.flush_calls++;
    tot.flush_bytes += hi - lo;
    plat_mutex_unlock(&stat_lock);
    plat_mutex_lock(&flush_lock);
    // fl_hi of 0 means no flush is noted. Several flushes are kept as one enclosing range, so
    // 0x1000..0x2000 and 0x8000..0x9000 become 0x1000..0x9000 with the gap included: more is
    // uploaded, but nothing is lost.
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

// The callback gets absolute guest addresses, while ranges are kept as offsets from import_lo.
void cap_add(uint64_t lo, uint64_t hi, void* p) {
    CapCtx* c = (CapCtx*)p;
    add_range(*c->out, c->r, lo - c->r->import_lo, hi - lo, "mirror capture");
}

// QUIL_MIRROR_GAP: how many unused 2 MiB regions a capture query runs across to the next pool.
uint32_t mirror_gap() {
    static const uint32_t gap = [] {
        const char* v = cfg_get("QUIL_MIRROR_GAP");
        const long n = v && *v ? strtol(v, nullptr, 10) : 2;
        // Clamped to 0..262144: -5 gives 0, text without a number also gives 0, and an unset or
        // empty setting gives 2.
        return (uint32_t)(n < 0 ? 0 : n > 1 << 18 ? 1 << 18 : n);
    }();
    return gap;
}

}  // namespace

MCap* vk_mem_capture() {
    if (!vk_mirror_on) return nullptr;
    const uint64_t t0 = plat_now_ns();
    vk_mem_epoch_advance();
    VkList<MRange> got;
    plat_mutex_lock(&cap_lock);
    uint64_t queries = 0, qbytes = 0;
    vk_mem_capture_query(mirror_gap(), &queries, &qbytes);
    plat_mutex_lock(&list_lock);
    const uint32_t g = vk_mem_stamp_begin();
    uint64_t pools = 0;
    for (int i = 0; i < mirrors.n; i++) {
        PoolRec* r = mirrors.v[i];
        CapCtx c = {&got, r};
        const int before = got.n;
        // Collects what is newer than the previous stamp before mgen moves on to the new one. With
        // the order reversed the query would find none of these changes.
        vk_mem_snap_newer_runs(r->import_lo, r->import_hi, r->mgen, cap_add, &c);
        r->mgen = g;
        plat_mutex_lock(&flush_lock);
        if (r->fl_hi) {
            // The noted flush is widened to whole pages and clipped to the pool: 0x1234..0x2100
            // becomes 0x1000..0x3000. Flushed ranges are captured whether or not the write watch
            // reported them.
            uint64_t lo = std::max(r->fl_lo & ~(kPage - 1), r->import_lo);
            uint64_t hi = std::min(round_up(r->fl_hi, kPage), r->import_hi);
            if (lo < hi) add_range(got, r, lo - r->import_lo, hi - lo, "mirror capture");
            r->fl_lo = r->fl_hi = 0;
        }
        plat_mutex_unlock(&flush_lock);
        // Adds one per pool with changes, however many ranges it has: the first range of another
        // record cannot extend the last one, so the count grows.
        pools += got.n > before;
    }
    vk_mem_stamp_end();
    plat_mutex_unlock(&list_lock);
    vk_mem_freeze_pass();
    plat_mutex_unlock(&cap_lock);
    MCap* cap = (MCap*)calloc(1, sizeof *cap);
    if (!cap) rt_fatal("vk: out of memory (mirror capture)");
    cap->gen = g;
    // Read before guest memory is copied below. A write-back finished by this fence is therefore
    // contained in the staged bytes, while one that finishes during the copy still counts as in
    // flight.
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
    plat_mutex_lock(&host_write_lock);
    for (int i = 0; i < got.n; i++) {
        const MRange& m = got.v[i];
        CRange& c = cap->c[i];
        c = {m.r, m.off, m.size, kNotStaged};
        // A range that does not fit stays kNotStaged and is read by the GPU later; the loop goes
        // on, as a smaller range behind it may still fit.
        if (a && at + m.size <= a->size) {
            memcpy(a->map + at, (const void*)(m.r->import_lo + m.off), m.size);
            c.src = at;
            at += round_up(m.size, 16);
        }
    }
    plat_mutex_unlock(&host_write_lock);
    if (a) vmaFlushAllocation(g_vk.vma, a->alloc, 0, at ? at : VK_WHOLE_SIZE);
    cap->st = a;
    cap->n = got.n;
    got.release();
    st[VK_MIRROR_CAPTURES].fetch_add(1);
    plat_mutex_lock(&stat_lock);
    tot.captures++;
    tot.cap_pools += pools;
    tot.cap_queries += queries;
    tot.cap_qbytes += qbytes;
    tot.cap_t += plat_now_ns() - t0;
    plat_mutex_unlock(&stat_lock);
    return cap;
}

// For callers that write guest memory in several steps; it must be paired with
// vk_mem_host_write_unlock, and a capture's copy waits for as long as it is held.
void vk_mem_host_write_lock() { plat_mutex_lock(&host_write_lock); }

void vk_mem_host_write_unlock() { plat_mutex_unlock(&host_write_lock); }

// Takes host_write_lock itself, so it is not meant to be called between the lock and unlock
// functions above.
void vk_mem_host_write(uint64_t address, const void* src, uint64_t size) {
    plat_mutex_lock(&host_write_lock);
    mem_thaw(address, size);
    memcpy((void*)address, src, size);
    plat_mutex_unlock(&host_write_lock);
}

// For a capture no recorded command refers to: its arena returns to the free list at once, without
// waiting for a fence.
void vk_mem_capture_drop(MCap* cap) {
    if (!cap) return;
    stage_put(cap->st);
    cap_free(cap);
}

// ---------------------------------------------------------------------------------------------
// One submission

void vk_mem_mirror_begin(MCap* cap) {
    // A capture is still here only if no prologue consumed it, as the prologue clears cur. The new
    // capture now belongs to this thread.
    if (cur) vk_mem_capture_drop(cur);
    cur = cap;
    // The fence as seen by the capture, not as it is now: with 10 done at the capture, a
    // write-back of fence 12 stays listed even if it has finished since, because the staged bytes
    // were copied before it was known to have landed.
    const uint64_t done = cap ? cap->done : vk_sync_fence_done();
    int k = 0;
    for (int i = 0; i < flights.n; i++)
        if (flights.v[i].fence > done) flights.v[k++] = flights.v[i];
    flights.n = k;
    cur_gen = cap ? cap->gen : 0;
    // An empty capture is freed here so that vk_mem_mirror_pending does not ask for a prologue on
    // its account. Its generation was saved above for verify mode.
    if (cur && cur->n == 0) {
        vk_mem_capture_drop(cur);
        cur = nullptr;
    }
    if (vk_mirror_on) {
        if (++msub == 0) msub = 1;
        acc.subs++;
    }
}

// Non-zero when a prologue has something to record. Ask after the replay, since its first uses are
// what add pending uploads.
int vk_mem_mirror_pending() {
    plat_mutex_lock(&list_lock);
    const int n = pending.n;
    plat_mutex_unlock(&list_lock);
    return n > 0 || cur != nullptr;
}

void vk_mem_mirror_prologue(VkCommandBuffer cb, uint64_t fence) {
    VkList<MRange> first;
    plat_mutex_lock(&list_lock);
    // Takes the whole list in one step, so the recording below runs without the lock and a
    // decision made meanwhile queues for the next prologue.
    std::swap(first, pending);
    plat_mutex_unlock(&list_lock);
    if (!first.n && !cur) return;
    // The copies must wait for earlier GPU work, both writes to the mirrors and write-backs to the
    // imported buffers that a direct copy may read.
    barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    if (first.n) {
        uint64_t need = 0;
        // Ranges above kStagedMax are not counted, because copy_ranges reads them from the
        // imported buffer anyway. The sum stops once it reaches the arena limit.
        for (int i = 0; i < first.n && need < kArenaMax; i++)
            if (first.v[i].size <= kStagedMax) need += round_up(first.v[i].size, 16);
        StageArena* a = staging() && need ? stage_get(std::min(need, kArenaMax)) : nullptr;
        uint64_t used = 0;
        bool gpu = false;
        copy_ranges(cb, first, true, a, &used, &gpu);
        // First uploads are staged now, later than the capture. They match its moment only if no
        // page of theirs has a newer generation; without a capture to compare with, or after a GPU
        // read, they count as live.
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
        if (changed) {
            raise_live(fence);
            acc.live_subs++;
        }
        if (a) {
            vmaFlushAllocation(g_vk.vma, a->alloc, 0, used ? used : VK_WHOLE_SIZE);
            // The GPU reads the arena when the submission runs, so it becomes free again only with
            // this fence.
            vk_completion_add(fence, stage_done, a);
        }
        st[VK_MIRROR_FIRST_UPLOADS].fetch_add((uint64_t)first.n);
        acc.first_n += (uint64_t)first.n;
        for (int i = 0; i < first.n; i++) acc.first_bytes += first.v[i].size;
        // A first upload and a captured range can cover the same bytes of a mirror. The barrier
        // fixes their order, so the captured data lands last.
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
            // Zeroed by vk_mem_mirror_drop. The record pointer of such a range may be stale and is
            // then only compared: with nothing queued, flush does not touch the record.
            if (c.size) {
                if (c.src == kNotStaged) {
                    // The GPU reads these bytes when the submission runs rather than at the
                    // capture, which is what makes the submission a live one.
                    b.direct.push({c.off, c.off, c.size}, "mirror copies");
                    live = true;
                    acc.live_ranges++;
                } else {
                    acc.staged_bytes += c.size;
                    // Parts that a write-back still in flight covers keep the GPU's newer data.
                    uint64_t lo = c.off;
                    const uint64_t hi = c.off + c.size;
                    // Cuts the flights out piece by piece. For a range 0..100 with a flight
                    // 20..40: the first pass copies 0..20 (cut is 20), the second skips to 40, the
                    // third copies 40..100 from c.src + 40. Overlapping flights are handled by
                    // taking the furthest skip and the nearest cut.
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
                            acc.left_out += skip_to - lo;
                            lo = skip_to;
                            continue;
                        }
                        b.staged.push({c.src + (lo - c.off), lo, cut - lo}, "mirror copies");
                        lo = cut;
                    }
                }
                st[VK_MIRROR_UPLOAD_BYTES].fetch_add(c.size);
                acc.upload_bytes += c.size;
                acc.upload_copies++;
            }
            if (i + 1 == cur->n || cur->c[i + 1].r != c.r)
                b.flush(cb, c.r, cur->st ? cur->st->buf : VK_NULL_HANDLE, true, &commands);
        }
        if (live) {
            raise_live(fence);
            acc.live_subs++;
        }
        // The arena now belongs to the completion, and cap_free releases just the bookkeeping.
        if (cur->st) vk_completion_add(fence, stage_done, cur->st);
        cap_free(cur);
        cur = nullptr;
    }
    // Makes the uploads visible to every stage of the submission that runs behind this prologue.
    barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
            VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    st[VK_MIRROR_PROLOGUES].fetch_add(1);
    acc.prologues++;
    acc_flush();
}

namespace {

// One sampled range of a mirror: its record, offset and length, its place in the read-back buffer
// and the generation guest memory must match.
struct VSample {
    PoolRec* r;
    uint64_t off, len, dst;
    uint32_t mgen;
};

// Allocated by verify_round and owned by the completion, whose callback verify_cb destroys the
// buffer and frees the job.
struct VJob {
    uint32_t sub;
    int n;
    VkBuffer buf;
    VmaAllocation alloc;
    const uint8_t* map;
    VSample s[64];
};

// Must not exceed the length of VJob::s. 64 samples of 64 KiB are exactly the 4 MiB of
// kVerifyBytes; the sample limit is met first when small pools give shorter samples.
constexpr int kSamples = 64;
constexpr uint64_t kVerifyBytes = 4ull << 20, kSampleBytes = 64ull << 10;

bool in_mirrors(const PoolRec* r) {
    for (int i = 0; i < mirrors.n; i++)
        if (mirrors.v[i] == r) return true;
    return false;
}

// Compares each page of the samples with guest memory once the read-back has landed.
void verify_cb(void* p) {
    VJob* j = (VJob*)p;
    int64_t compared = 0, skipped = 0, mismatched = 0;
    // Held for the whole comparison: vk_mem_mirror_drop needs the same lock to take a record off
    // the list, so a record found by in_mirrors stays listed while it is read.
    plat_mutex_lock(&list_lock);
    for (int i = 0; i < j->n; i++) {
        const VSample& v = j->s[i];
        // A pool gone since, or written back by a later submission, holds newer data than the sample.
        if (!in_mirrors(v.r) || (int32_t)(v.r->wb_sub - j->sub) > 0) {
            // The signed difference above survives the wrap of the submission number: wb_sub 5
            // against sub 4294967295 gives 6, which is later. A partial page counts as one, so
            // 10000 bytes are 3 pages.
            skipped += (int64_t)((v.len + kPage - 1) / kPage);
            continue;
        }
        for (uint64_t at = 0; at < v.len; at += kPage) {
            const uint64_t n = std::min(kPage, v.len - at);
            const uint8_t* mirror = j->map + v.dst + at;
            const uint8_t* guest = (const uint8_t*)(uintptr_t)(v.r->import_lo + v.off + at);
            if (!memcmp(mirror, guest, n)) {
                compared++;
                continue;
            }
            const uint64_t page = v.r->import_lo + v.off + at;
            uint64_t written = 0;
            // A difference counts as a mismatch only if the page was not written after the
            // sample's generation, judged both by its recorded stamp and by writes not yet
            // collected.
            if (vk_mem_page_gen(page) > v.mgen || (page < MEM_GUEST_TOP && mem_written_peek(page, n, &written, 1) != 0)) {
                skipped++;
                continue;
            }
            compared++;
            mismatched++;
            // Limits the log to 16 lines; the counters go on.
            if (mismatch_logged++ >= 16) continue;
            uint64_t first = 0, last = 0;
            while (mirror[first] == guest[first]) first++;
            for (last = n - 1; mirror[last] == guest[last]; last--) {
            }
            char flags[256];
            vk_pool_flag_names(v.r->flags, flags, sizeof flags);
            rt_log("mem: verify mismatch: pool %#llx+%#llx (%s) offset %#llx: bytes %#x..%#x of the page differ, mirror "
                   "%02x guest %02x at the first (submission %u)",
                   (unsigned long long)v.r->lo, (unsigned long long)v.r->size, flags, (unsigned long long)(v.off + at),
                   (unsigned)first, (unsigned)last, mirror[first], guest[first], j->sub);
        }
    }
    plat_mutex_unlock(&list_lock);
    v_compared.fetch_add(compared);
    v_skipped.fetch_add(skipped);
    v_mismatched.fetch_add(mismatched);
    vmaDestroyBuffer(g_vk.vma, j->buf, j->alloc);
    free(j);
}

// The next round's samples, from where the last one stopped; 0 commands when there is nothing.
int verify_round(VkCommandBuffer cb, uint64_t fence) {
    VJob* j = (VJob*)calloc(1, sizeof(VJob));
    if (!j) rt_fatal("vk: out of memory (upload bookkeeping)");
    j->sub = msub;
    uint64_t total = 0;
    plat_mutex_lock(&list_lock);
    // The cursor is an address rather than an index, so pools that come and go between rounds do
    // not throw it off. Past the last pool it wraps to the first, and if its pool is gone the next
    // one starts at offset 0.
    int start = 0;
    while (start < mirrors.n && mirrors.v[start]->import_lo < vcur_lo) start++;
    if (start == mirrors.n) start = 0, vcur_off = 0;
    if (start < mirrors.n && mirrors.v[start]->import_lo != vcur_lo) vcur_off = 0;
    for (int k = 0; k < mirrors.n && j->n < kSamples && total < kVerifyBytes;) {
        PoolRec* r = mirrors.v[(start + k) % mirrors.n];
        const uint64_t size = r->import_hi - r->import_lo;
        if (vcur_off >= size) {
            vcur_off = 0;
            if (++k == mirrors.n) break;   // every mirror sampled once this round
            continue;
        }
        // A pool of 100 KiB gives a sample of 64 KiB and one of 36 KiB, after which the loop moves
        // to the next pool. dst is the running total, so the samples lie back to back in the
        // read-back buffer.
        const uint64_t len = std::min({kSampleBytes, size - vcur_off, kVerifyBytes - total});
        j->s[j->n++] = {r, vcur_off, len, total, cur_gen ? cur_gen : r->mgen};
        total += len;
        vcur_off += len;
        vcur_lo = r->import_lo;
    }
    plat_mutex_unlock(&list_lock);
    if (!j->n) {
        free(j);
        return 0;
    }
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = total;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    VmaAllocationInfo info = {};
    // Without a buffer the round is skipped and rendering goes on; the cursor has already moved
    // past these samples.
    if (vmaCreateBuffer(g_vk.vma, &bi, &ai, &j->buf, &j->alloc, &info) != VK_SUCCESS || !info.pMappedData) {
        if (j->buf) vmaDestroyBuffer(g_vk.vma, j->buf, j->alloc);
        free(j);
        return 0;
    }
    j->map = (const uint8_t*)info.pMappedData;
    barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_READ_BIT);
    for (int i = 0; i < j->n; i++) {
        const VkBufferCopy c = {j->s[i].off, j->s[i].dst, j->s[i].len};
        rc_vkCmdCopyBuffer(cb, j->s[i].r->mbuf, j->buf, 1, &c);
    }
    // Waiting for the fence alone does not make the copied bytes visible to the CPU; this host
    // barrier does.
    barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
            VK_ACCESS_2_HOST_READ_BIT);
    vk_completion_add(fence, verify_cb, j);
    // One copy per sample and the two barriers.
    return j->n + 2;
}

}  // namespace

// Returns the number of commands recorded, so 0 tells the caller that nothing was added to cb. It
// has to run after the submission's last vk_mem_gpu_wrote.
int vk_mem_mirror_end(VkCommandBuffer cb, uint64_t fence) {
    if (!vk_mirror_on) return 0;
    int commands = 0;
    if (wb.n) {
        barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_TRANSFER_READ_BIT);
        merge(wb);
        for (int i = 0; i < wb.n; i++) {
            // Lets verify_cb tell that a sample from an earlier submission may be outdated.
            wb.v[i].r->wb_sub = msub;
            if (staging())
                flights.push({wb.v[i].r, wb.v[i].off, wb.v[i].off + wb.v[i].size, fence}, "mirror write-backs");
        }
        uint64_t unused = 0;
        bool gpu = false;
        // Without an arena every range is copied from the mirror to the imported buffer. The
        // ranges are already merged, so merging them again inside changes nothing.
        const int copies = copy_ranges(cb, wb, false, nullptr, &unused, &gpu);
        acc.wb_copies += (uint64_t)copies;
        // Guest memory is read by the CPU as well as by later GPU work, so the write-back has to
        // be made visible to both.
        barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_2_HOST_BIT | VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
        wb.n = 0;
        commands = copies + 2;
    }
    if (verify_on) commands += verify_round(cb, fence);
    acc_flush();
    return commands;
}

// ---------------------------------------------------------------------------------------------
// Records, modes and figures

void vk_mem_mirror_drop(PoolRec* r) {
    plat_mutex_lock(&list_lock);
    live_n[r->mhost].fetch_sub(1);
    live_bytes[r->mhost].fetch_sub((int64_t)(r->import_hi - r->import_lo));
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
    // The ranges are emptied rather than removed, which leaves the arena offsets of the others as
    // they are.
    if (cur)
        for (int i = 0; i < cur->n; i++)
            if (cur->c[i].r == r) cur->c[i].size = 0;
}

// Smaller pools are left to allocate at their decision.
uint64_t vk_mirror_ahead_min = 64ull << 20;

void vk_mem_mirror_ahead(PoolRec* r) {
    if (!vk_mirror_on || r->kind != POOL_IMPORT || !r->buf) return;
    const uint64_t size = r->import_hi - r->import_lo;
    if (size < vk_mirror_ahead_min || size > kAheadMax || r->import_hi > MEM_GUEST_TOP || !vk_mem_rec_alone(r)) return;
    uint64_t used = 0, budget = 0;
    int exact = 0;
    plat_mutex_lock(&ahead_lock);
    // Only what fits the budget the decision would find: a buffer it would not take is not made.
    const bool fits = ahead_bytes + size <= kAheadMax &&
                      !(vk_mem_vram(&used, &budget, &exact) && over_budget(used + ahead_bytes, budget, size));
    // Entries share one limit: with a 200 MiB pool on the list, a 64 MiB one is turned down (264
    // over 256) until the first is taken or dropped. A refusal here only means that the decision
    // allocates later.
    Ahead* a = fits ? (Ahead*)calloc(1, sizeof(Ahead)) : nullptr;
    // The thread starts with the first accepted pool. If it cannot be created the entry is given
    // up, and the next call tries again.
    if (a && !ahead_thread && !(ahead_thread = plat_thread_new(ahead_main, nullptr, "mirror ahead"))) {
        free(a);
        a = nullptr;
    }
    if (a) {
        *a = {r, size, VK_NULL_HANDLE, nullptr, A_QUEUED};
        aheads.push(a, "mirror buffers made ahead");
        ahead_n.fetch_add(1);
        ahead_bytes += size;
        plat_cond_broadcast(&ahead_cv);
    }
    plat_mutex_unlock(&ahead_lock);
}

// Call before the record goes away, since an entry points to it. Settling first waits until the
// worker has stopped reading the pool's address range.
void vk_mem_mirror_forget(PoolRec* r) {
    ahead_settle(r);
    ahead_free(ahead_take(r));
}

void vk_mem_mirror_shutdown() {
    plat_mutex_lock(&ahead_lock);
    PlatThread* t = ahead_thread;
    ahead_stop = true;
    plat_cond_broadcast(&ahead_cv);
    plat_mutex_unlock(&ahead_lock);
    // Joined without the lock, which the worker needs in order to see ahead_stop. A buffer being
    // made is finished first, so no entry is A_MAKING in the loop below.
    if (t) plat_thread_join(t);
    plat_mutex_lock(&ahead_lock);
    while (aheads.n) ahead_free(ahead_remove(aheads.n - 1));
    aheads.release();
    ahead_thread = nullptr;
    // Reset together with the thread pointer so that a later vk_mem_mirror_ahead can start a new
    // thread.
    ahead_stop = false;
    plat_mutex_unlock(&ahead_lock);
    // Done before the arenas are destroyed, so that this capture's arena is back on the free list
    // in time.
    if (cur) vk_mem_capture_drop(cur);
    cur = nullptr;
    plat_mutex_lock(&list_lock);
    mirrors.release();
    pending.release();
    plat_mutex_unlock(&list_lock);
    wb.release();
    flights.release();
    plat_mutex_lock(&stage_lock);
    // Only free arenas are found here; those held by fence completions have to be returned before
    // shutdown.
    while (StageArena* a = free_arenas) {
        free_arenas = a->next;
        arenas_n.fetch_sub(1);
        arenas_bytes.fetch_sub((int64_t)a->size);
        vmaDestroyBuffer(g_vk.vma, a->buf, a->alloc);
        free(a);
    }
    stage_failed = false;
    plat_mutex_unlock(&stage_lock);
    live_fence.store(0);
    ever_refused.store(0);
    for (int h = 0; h < 2; h++) live_n[h].store(0), live_bytes[h].store(0);
    vcur_lo = vcur_off = 0;
    acc = {};
}

// Import mode turns mirrors off; any other mode turns them on, and verify mode adds the sampled
// comparison.
void vk_mem_mirror_mode(int mode) {
    vk_mirror_on = mode != VK_MEM_IMPORT;
    verify_on = mode == VK_MEM_VERIFY;
}

void vk_mem_verify_stats(int64_t out[3]) {
    out[0] = v_compared.load();
    out[1] = v_skipped.load();
    out[2] = v_mismatched.load();
}

void vk_mem_mirror_line(uint64_t frame, double frames) {
    plat_mutex_lock(&stat_lock);
    // Takes the totals and clears them in one step, so each line covers the time since the last
    // one. The pool, arena and verify figures below are read from their own counters and are not
    // cleared here.
    const MirrorAcc a = tot;
    tot = {};
    plat_mutex_unlock(&stat_lock);
    // A frame count of 0 or less is treated as 1 to avoid dividing by zero.
    const double f = frames > 0 ? frames : 1, mib = 1048576.0;
    char verify[160] = "";
    if (verify_on)
        snprintf(verify, sizeof verify, "; verify: pages compared %lld, skipped %lld (written since), mismatches %lld",
                 (long long)v_compared.load(), (long long)v_skipped.load(), (long long)v_mismatched.load());
    rt_log("mem: mirror frame %llu: pools %lld, %.1f MiB device-local; in host memory %lld (%.1f MiB); stay imported: "
           "budget %lld (%.1f MiB), untracked %lld, overlapping %lld, failed %lld; per frame: submits %.2f, captures "
           "%.2f of %.1f pools, upload %.3f MiB in %.1f ranges (staged %.3f MiB, %.1f ranges read on the GPU, %.3f MiB "
           "left out for write-backs in flight; staging arenas %lld, %.1f MiB), first use %.2f pools %.3f MiB, "
           "prologues with a live read %.2f, write-back %.3f MiB in %.1f ranges, flush calls %.1f (%.3f MiB), queries "
           "%.1f at capture (%.1f MiB) + %.1f at first use, prologues %.2f, capture cpu %.3f ms%s",
           (unsigned long long)frame, (long long)live_n[0].load(), live_bytes[0].load() / mib, (long long)live_n[1].load(),
           live_bytes[1].load() / mib, (long long)refused_n[R_BUDGET].load(), refused_bytes[R_BUDGET].load() / mib,
           (long long)refused_n[R_UNTRACKED].load(), (long long)refused_n[R_OVERLAP].load(),
           (long long)refused_n[R_ALLOC].load(), a.subs / f, a.captures / f, a.cap_pools / f, a.upload_bytes / mib / f,
           a.upload_copies / f, a.staged_bytes / mib / f, a.live_ranges / f, a.left_out / mib / f,
           (long long)arenas_n.load(), arenas_bytes.load() / mib, a.first_n / f, a.first_bytes / mib / f,
           a.live_subs / f, a.wb_bytes / mib / f, a.wb_ranges / f, a.flush_calls / f, a.flush_bytes / mib / f,
           a.cap_queries / f, a.cap_qbytes / mib / f, a.create_queries / f, a.prologues / f, a.cap_t / 1e6 / f, verify);
}

// True when captures copy guest memory on the CPU at submit, which needs mirrors on, staging on
// and shadow mode off.
int vk_mem_snapshots() { return vk_mirror_on && staging() && !vk_mem_shadow(); }

void vk_mem_mirror_stats(uint64_t out[VK_MIRROR_STAT_N]) {
    for (int i = 0; i < VK_MIRROR_STAT_N; i++) out[i] = st[i].load();
}

int nvn_reads_snapshot() {
    if (!vk_mem_snapshots() || ever_refused.load()) return 0;
    const uint64_t f = live_fence.load();
    // With live_fence at 42 the answer is 0 while only 41 is done and 1 once 42 is. A value of 0
    // means no submission has read guest memory live.
    return f == 0 || f <= vk_sync_fence_done();
}

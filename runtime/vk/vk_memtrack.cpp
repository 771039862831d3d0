// Page generations of guest memory, fed by the guest memory services' write watch and by the
// host's own writes; change checks against a generation, with per-epoch snapshots of whole 2 MiB
// regions and the freezing of idle regions; and shadow storage: host-visible copies of
// CPU-visible pools, brought up to date before each submission and written back after GPU writes.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kRegion = 2ull << 20;
// 2048 chunks of 65536 pages cover 512 GiB, the same span as kRegions regions of 2 MiB. Both
// tables are indexed straight from an address below MEM_GUEST_TOP, so raising that limit past 512
// GiB means enlarging both.
constexpr int kChunks = 2048;              // 256 MiB each
constexpr uint64_t kChunkPages = 65536;
constexpr uint32_t kRegions = 1u << 18;
constexpr uint64_t kWindow = 64ull << 30;   // the GPU address window above the guest
constexpr int kQueryPages = 1024;
constexpr int kFreezesPerPass = 32;

// Guards the generations, the region tables, gen_pages and cand. Where both locks are needed,
// shadow_lock is taken first, as in vk_mem_shadow_sync; the reverse order could deadlock.
PlatMutex gen_lock;
uint32_t gen_now;
uint32_t* gen_chunk[kChunks];
// Per region: the newest generation stamped, the epoch of that stamp, the epoch it was last queued
// for freezing, and the epoch of its last snapshot.
uint32_t reg_max[kRegions], reg_last[kRegions], reg_tried[kRegions], snap_at[kRegions];
uint8_t snap_untracked[kRegions];
uint32_t ww_ep;
// One shared buffer for query results, so query_stamp may only run with gen_lock held exclusively.
uint64_t gen_pages[kQueryPages];
VkList<uint32_t> cand;
int freeze_idle = 60;

// Write-watch query counters: calls, bytes, calls that found pages, pages, nanoseconds,
// nanoseconds of the calls that found pages; freezes refused.
std::atomic<uint64_t> q_stats[6], freeze_refused;
// Snapshot counters: checks, query runs, untracked answers.
std::atomic<uint64_t> snap_checks, snap_calls, snap_untracked_n;

// Half-open guest range [lo, hi) that the GPU has yet to write back.
struct SRange {
    uint64_t lo, hi;
};

PlatMutex shadow_lock;
VkList<PoolRec*> touched;
VkList<SRange> pending;

// Under gen_lock exclusive.
void stamp(uint64_t page_addr, uint32_t g) {
    if (page_addr >= MEM_GUEST_TOP) return;
    uint32_t*& c = gen_chunk[page_addr >> 28];
    // Chunks appear on the first stamp and start zeroed, so a page never stamped has generation 0.
    if (!c && !(c = (uint32_t*)calloc(kChunkPages, sizeof *c))) rt_fatal("vk: out of memory for page generations");
    c[(page_addr >> 12) & (kChunkPages - 1)] = g;
    uint32_t r = (uint32_t)(page_addr / kRegion);
    // A plain store keeps this the maximum, because g comes from a counter that only grows under
    // the same lock.
    reg_max[r] = g;
    reg_last[r] = ww_ep;
}

uint32_t page_gen(uint64_t page_addr) {
    if (page_addr >= MEM_GUEST_TOP) return 0;
    const uint32_t* c = gen_chunk[page_addr >> 28];
    return c ? c[(page_addr >> 12) & (kChunkPages - 1)] : 0;
}

uint64_t page_lo(uint64_t a) { return a & ~(kPage - 1); }
uint64_t page_hi(uint64_t a) { return (a + kPage - 1) & ~(kPage - 1); }

// Regions of [lo, hi), which lies below the guest top.
uint32_t first_region(uint64_t lo) { return (uint32_t)(lo / kRegion); }
// Needs hi above 0. Taking hi - 1 keeps an end on a boundary out of the next region: 0x400000
// gives region 1, not 2.
uint32_t last_region(uint64_t hi) { return (uint32_t)((hi - 1) / kRegion); }

// Whether a page of [lo, hi) has a generation above since; regions not stamped since are passed
// over whole.
bool newer(uint64_t lo, uint64_t hi, uint32_t since) {
    if (lo >= MEM_GUEST_TOP) return false;
    if (hi > MEM_GUEST_TOP) hi = MEM_GUEST_TOP;
    for (uint32_t r = first_region(lo); r <= last_region(hi); r++) {
        if (reg_max[r] <= since) continue;
        uint64_t a = (uint64_t)r * kRegion, e = a + kRegion;
        if (a < lo) a = page_lo(lo);
        if (e > hi) e = hi;
        for (; a < e; a += kPage)
            if (page_gen(a) > since) return true;
    }
    return false;
}

// A range reaching past the guest top counts as not frozen, so callers go on to query it.
bool all_frozen(uint64_t lo, uint64_t hi) {
    if (hi > MEM_GUEST_TOP) return false;
    for (uint32_t r = first_region(lo); r <= last_region(hi); r++)
        if (!mem_frozen((uint64_t)r * kRegion)) return false;
    return true;
}

// Copies guest [lo, hi) into the shadow, leaving out the ranges the GPU will write (pending
// entries from i on). Under shadow_lock.
uint64_t shadow_copy(PoolRec* r, uint64_t lo, uint64_t hi, int i) {
    if (lo >= hi) return 0;
    for (; i < pending.n; i++) {
        const SRange& p = pending.v[i];
        if (p.hi <= lo || p.lo >= hi) continue;
        return shadow_copy(r, lo, p.lo > lo ? p.lo : lo, i + 1) + shadow_copy(r, p.hi < hi ? p.hi : hi, hi, i + 1);
    }
    memcpy(r->smap + (lo - r->import_lo), (const void*)lo, hi - lo);
    return hi - lo;
}

// Shadow statistics since the last census line.
uint64_t sh_pools, sh_bytes, sh_syncs, sh_queries, sh_untracked, sh_in, sh_back, sh_ns;

}  // namespace

// Unset or empty gives 60 epochs. Negative or non-numeric text ends up as 0, which stops
// snap_regions from queuing any freeze candidates.
void vk_memtrack_settings() {
    const char* v = cfg_get("QUIL_FREEZE_IDLE");
    int n = v && *v ? atoi(v) : 60;
    freeze_idle = n < 0 ? 0 : n;
}

// Asks the write watch for written pages in [lo, hi) and stamps each with g. Returns 0 when the
// range cannot be queried, and the caller must then treat it as possibly changed. Needs gen_lock
// exclusive and a g newly taken from gen_now.
int query_stamp(uint64_t lo, uint64_t hi, uint32_t g) {
    uint64_t t0 = plat_now_ns(), n;
    uint64_t found = 0;
    q_stats[1].fetch_add(hi > lo ? hi - lo : 0);
    do {
        q_stats[0].fetch_add(1);
        n = mem_written_pages(lo, hi - lo, gen_pages, kQueryPages);
        if (n == ~0ull) {
            q_stats[4].fetch_add(plat_now_ns() - t0);
            return 0;
        }
        for (uint64_t i = 0; i < n; i++) stamp(gen_pages[i], g);
        // A full buffer may mean more pages are waiting, so the range is asked again until a call
        // returns fewer than kQueryPages.
        found += n;
    } while (n == (uint64_t)kQueryPages);
    uint64_t ns = plat_now_ns() - t0;
    if (found) {
        // Counted once per query_stamp, while q_stats[0] counts every round of the loop.
        q_stats[2].fetch_add(1);
        q_stats[3].fetch_add(found);
        q_stats[5].fetch_add(ns);
    }
    q_stats[4].fetch_add(ns);
    return 1;
}

// Records writes made by the host itself. All pages touched, even partly, share one new
// generation; ranges starting in the GPU window are ignored.
void vk_guest_written(uint64_t a, uint64_t n) {
    if (!n || (a >= MEM_GUEST_TOP && a < MEM_GUEST_TOP + kWindow)) return;
    plat_mutex_lock(&gen_lock);
    uint32_t g = ++gen_now;
    // A range that wraps past the end of the address space is cut off at its top, and the loop
    // stops at the guest top anyway.
    uint64_t end = a + n < a ? ~0ull : a + n;
    for (uint64_t p = page_lo(a); p < end && p < MEM_GUEST_TOP; p += kPage) stamp(p, g);
    plat_mutex_unlock(&gen_lock);
}

// Returns 1 for changed, 0 for unchanged and -1 when the range cannot be tracked. The caller
// passes *now back as since next time. With gen_now at 10, a written page is stamped 11: since 10
// reports a change and sets *now to 11. The next check takes 12, finds no new writes, and 11 > 11
// fails, giving 0.
int vk_mem_changed(uint64_t a, uint64_t n, uint32_t since, uint32_t* now) {
    if (!n) {
        *now = since;
        return 0;
    }
    uint64_t lo = page_lo(a), hi = a + n < a ? ~0ull & ~(kPage - 1) : page_hi(a + n);
    plat_mutex_lock(&gen_lock);
    uint32_t g = ++gen_now;
    int r;
    // A fully frozen range skips the query and is judged by the stamps it already has.
    if (!all_frozen(lo, hi) && !query_stamp(lo, hi, g))
        r = -1;
    else
        r = newer(lo, hi, since);
    *now = g;
    plat_mutex_unlock(&gen_lock);
    return r;
}

// Brings regions first to last up to date for the epoch and returns how many queries that took.
// Neighbouring regions needing one are joined: for 5 to 9 with 7 frozen, it queries 5-6 and 8-9
// and returns 2. Epoch 0 never matches an earlier snapshot. Needs gen_lock exclusive.
int snap_regions(uint32_t first, uint32_t last, uint32_t epoch) {
    int runs = 0;
    uint32_t g = 0;
    for (uint32_t r = first; r <= last;) {
        if ((epoch && snap_at[r] == epoch) || mem_frozen((uint64_t)r * kRegion)) {
            // Frozen regions need no query; they are marked as snapshotted and tracked so that
            // later checks in this epoch stay on the shared lock.
            if (!(epoch && snap_at[r] == epoch)) {
                snap_at[r] = epoch;
                snap_untracked[r] = 0;
            }
            r++;
            continue;
        }
        uint32_t e = r;
        while (e + 1 <= last && !(epoch && snap_at[e + 1] == epoch) && !mem_frozen((uint64_t)(e + 1) * kRegion)) e++;
        // One generation serves all runs, and none is used up when nothing has to be queried.
        if (!runs) g = ++gen_now;
        int ok = query_stamp((uint64_t)r * kRegion, (uint64_t)(e + 1) * kRegion, g);
        runs++;
        for (uint32_t k = r; k <= e; k++) {
            snap_at[k] = epoch;
            snap_untracked[k] = !ok;
            // Unsigned subtraction keeps the idle time right when ww_ep wraps. With 60 idle
            // epochs, a region last stamped at epoch 40 qualifies from epoch 100. The reg_tried
            // test keeps a refused region from being queued again at every snapshot.
            if (ok && freeze_idle && ww_ep - reg_last[k] >= (uint32_t)freeze_idle &&
                ww_ep - reg_tried[k] >= (uint32_t)freeze_idle) {
                reg_tried[k] = ww_ep;
                cand.push(k, "freeze candidates");
            }
        }
        r = e + 1;
    }
    return runs;
}

// Same answers as vk_mem_changed, but each region is queried at most once per epoch. Guest writes
// after the snapshot therefore show up in a later epoch, while vk_guest_written stamps count at
// once. Epoch 0 and ranges outside guest memory take the unsnapshotted path.
int vk_mem_changed_snap(uint64_t a, uint64_t n, uint32_t since, uint32_t epoch, uint32_t* now) {
    if (!epoch || a >= MEM_GUEST_TOP || a + n > MEM_GUEST_TOP || a + n < a) return vk_mem_changed(a, n, since, now);
    if (!n) {
        *now = since;
        return 0;
    }
    snap_checks.fetch_add(1);
    uint64_t lo = page_lo(a), hi = page_hi(a + n);
    uint32_t r0 = first_region(lo), r1 = last_region(hi);
    plat_mutex_lock_shared(&gen_lock);
    bool stale = false;
    for (uint32_t r = r0; r <= r1 && !stale; r++) stale = snap_at[r] != epoch;
    bool exclusive = false;
    if (stale) {
        plat_mutex_unlock_shared(&gen_lock);
        // The shared lock is dropped before the exclusive one is taken, so another thread may
        // snapshot in between; snap_regions tests snap_at again and skips what is done.
        plat_mutex_lock(&gen_lock);
        exclusive = true;
        snap_calls.fetch_add((uint64_t)snap_regions(r0, r1, epoch));
    }
    int res = 0;
    for (uint32_t r = r0; r <= r1; r++)
        if (snap_untracked[r]) res = -1;
    // One untracked region makes the whole answer -1, even if the others show no change.
    if (res < 0)
        snap_untracked_n.fetch_add(1);
    else
        res = newer(lo, hi, since);
    *now = gen_now;
    if (exclusive)
        plat_mutex_unlock(&gen_lock);
    else
        plat_mutex_unlock_shared(&gen_lock);
    return res;
}

void vk_mem_snap_stats(uint64_t* checks, uint64_t* calls, uint64_t* untracked) {
    *checks = snap_checks.exchange(0);
    *calls = snap_calls.exchange(0);
    *untracked = snap_untracked_n.exchange(0);
}

uint32_t vk_mem_gen_now() {
    plat_mutex_lock_shared(&gen_lock);
    uint32_t g = gen_now;
    plat_mutex_unlock_shared(&gen_lock);
    return g;
}

uint32_t vk_mem_page_gen(uint64_t a) {
    plat_mutex_lock_shared(&gen_lock);
    uint32_t g = page_gen(page_lo(a));
    plat_mutex_unlock_shared(&gen_lock);
    return g;
}

void vk_mem_epoch_advance() {
    plat_mutex_lock(&gen_lock);
    ww_ep++;
    plat_mutex_unlock(&gen_lock);
}

// Freezes queued idle regions, newest entry first, and returns how many were frozen. Entries
// skipped below do not use up the limit of 32 attempts.
int vk_mem_freeze_pass() {
    plat_mutex_lock(&gen_lock);
    int tried = 0, frozen = 0;
    while (cand.n && tried < kFreezesPerPass) {
        uint32_t r = cand.v[--cand.n];
        uint64_t a = (uint64_t)r * kRegion;
        // A region may have been written or frozen since it was queued, so both conditions are
        // checked again.
        if (ww_ep - reg_last[r] < (uint32_t)freeze_idle || mem_frozen(a)) continue;
        tried++;
        if (mem_freeze(a)) {
            frozen++;
            // Collects writes that landed before the freeze took hold. Later checks skip the query
            // for frozen regions, so these would otherwise go unnoticed.
            query_stamp(a, a + kRegion, ++gen_now);
        } else {
            freeze_refused.fetch_add(1);
        }
    }
    plat_mutex_unlock(&gen_lock);
    return frozen;
}

void vk_mem_query_stats(uint64_t out[6]) {
    for (int i = 0; i < 6; i++) out[i] = q_stats[i].exchange(0);
}

uint64_t vk_mem_freeze_refused() { return freeze_refused.exchange(0); }

// Returns a fresh generation with gen_lock still held exclusively. The caller must finish with
// vk_mem_stamp_end; until then all other generation users wait.
uint32_t vk_mem_stamp_begin() {
    plat_mutex_lock(&gen_lock);
    return ++gen_now;
}

void vk_mem_stamp_end() { plat_mutex_unlock(&gen_lock); }

// Counts whole pages, even at the edges: a newer page overlapped by only 0x100 bytes adds 4096.
// Takes no lock, so the generations hold still only if the caller has gen_lock.
uint64_t vk_mem_newer_bytes(uint64_t lo, uint64_t hi, uint32_t since) {
    uint64_t n = 0;
    if (hi > MEM_GUEST_TOP) hi = MEM_GUEST_TOP;
    for (uint64_t a = page_lo(lo); a < hi;) {
        uint32_t r = (uint32_t)(a / kRegion);
        uint64_t reg_end = (uint64_t)(r + 1) * kRegion;
        if (reg_max[r] <= since) {
            a = reg_end;
            continue;
        }
        for (; a < reg_end && a < hi; a += kPage) n += page_gen(a) > since ? kPage : 0;
    }
    return n;
}

// Calls add for each run of bytes newer than since, clipped to [lo, hi). Untracked regions are
// reported whole, going by the last snapshot, as is any range passing the guest top.
void vk_mem_snap_newer_runs(uint64_t lo, uint64_t hi, uint32_t since, void (*add)(uint64_t lo, uint64_t hi, void* ctx),
                            void* ctx) {
    if (lo >= hi) return;
    if (hi > MEM_GUEST_TOP) {
        add(lo, hi, ctx);
        return;
    }
    uint64_t run_lo = 0, run_hi = 0;
    // Joins pieces that touch and emits a run only when a gap follows. For [0x1800, 0x3800) with
    // pages 0x1000 and 0x2000 newer, the pieces merge into one call for [0x1800, 0x3000).
    auto put = [&](uint64_t p, uint64_t q) {
        if (run_hi == p) {
            run_hi = q;
            return;
        }
        if (run_hi > run_lo) add(run_lo, run_hi, ctx);
        run_lo = p;
        run_hi = q;
    };
    for (uint32_t r = first_region(lo); r <= last_region(hi); r++) {
        uint64_t a = (uint64_t)r * kRegion, e = a + kRegion;
        if (e > hi) e = hi;
        if (snap_untracked[r]) {
            put(a < lo ? lo : a, e);
            continue;
        }
        if (reg_max[r] <= since) continue;
        if (a < lo) a = page_lo(lo);
        for (; a < e; a += kPage)
            if (page_gen(a) > since) put(a < lo ? lo : a, a + kPage > hi ? hi : a + kPage);
    }
    // The last run has no gap after it to trigger put, so it is emitted here.
    if (run_hi > run_lo) add(run_lo, run_hi, ctx);
}

// ---------------------------------------------------------------------------------------------
// Shadow storage

void vk_shadow_add(PoolRec* r) {
    plat_mutex_lock(&shadow_lock);
    sh_pools++;
    sh_bytes += r->import_hi - r->import_lo;
    plat_mutex_unlock(&shadow_lock);
}

void vk_shadow_remove(PoolRec* r) {
    plat_mutex_lock(&shadow_lock);
    for (int i = 0; i < touched.n; i++)
        if (touched.v[i] == r) touched.v[i--] = touched.v[--touched.n];
    sh_pools--;
    sh_bytes -= r->import_hi - r->import_lo;
    plat_mutex_unlock(&shadow_lock);
}

void shadow_touch(PoolRec* r) {
    plat_mutex_lock(&shadow_lock);
    // The flag lets a pool enter the list once between syncs, however often it is touched.
    if (!r->stouched.exchange(1)) touched.push(r, "shadow lists");
    plat_mutex_unlock(&shadow_lock);
}

// Updates only touched pools. One left out keeps its old sgen, so its next sync still picks up
// everything written since.
void vk_mem_shadow_sync() {
    if (!vk_mem_shadow()) return;
    uint64_t t0 = plat_now_ns();
    plat_mutex_lock(&shadow_lock);
    plat_mutex_lock(&gen_lock);
    for (int i = 0; i < touched.n; i++) {
        PoolRec* r = touched.v[i];
        uint32_t g = ++gen_now;
        bool untracked = false;
        uint64_t lo = r->import_lo, hi = r->import_hi;
        // Each maximal run of regions that are not frozen is queried once.
        for (uint64_t a = lo; a < hi;) {
            uint64_t reg_end = (a / kRegion + 1) * kRegion;
            if (a < MEM_GUEST_TOP && mem_frozen(a)) {
                a = reg_end;
                continue;
            }
            uint64_t e = reg_end;
            while (e < hi && !(e < MEM_GUEST_TOP && mem_frozen(e))) e += kRegion;
            if (e > hi) e = hi;
            sh_queries++;
            untracked |= !query_stamp(a, e, g);
            a = e;
        }
        // The previous generation must be read before it is replaced, as it decides which pages
        // are copied below.
        uint32_t old = r->sgen;
        r->sgen = gen_now;
        // Without usable generations for the range, the whole pool is copied.
        if (untracked || lo >= MEM_GUEST_TOP) {
            sh_untracked++;
            sh_in += shadow_copy(r, lo, hi, 0);
        } else {
            for (uint64_t a = lo; a < hi;) {
                uint32_t reg = (uint32_t)(a / kRegion);
                uint64_t reg_end = (uint64_t)(reg + 1) * kRegion;
                if (reg_max[reg] <= old) {
                    a = reg_end;
                    continue;
                }
                uint64_t stop = reg_end < hi ? reg_end : hi;
                for (; a < stop; a += kPage) {
                    if (page_gen(a) <= old) continue;
                    uint64_t e = a + kPage;
                    while (e < stop && page_gen(e) > old) e += kPage;
                    sh_in += shadow_copy(r, a, e, 0);
                    a = e;
                }
                a = stop;
            }
        }
        // Cleared under shadow_lock, so the next shadow_touch queues the pool again.
        r->stouched.store(0);
    }
    touched.n = 0;
    sh_syncs++;
    plat_mutex_unlock(&gen_lock);
    plat_mutex_unlock(&shadow_lock);
    sh_ns += plat_now_ns() - t0;
}

void vk_mem_gpu_pending(uint64_t a, uint64_t n) {
    if (!vk_mem_shadow() || !n) return;
    plat_mutex_lock(&shadow_lock);
    pending.push(SRange{a, a + n}, "shadow lists");
    plat_mutex_unlock(&shadow_lock);
}

int vk_mem_gpu_pending_count() {
    plat_mutex_lock(&shadow_lock);
    int n = pending.n;
    plat_mutex_unlock(&shadow_lock);
    return n;
}

void vk_shadow_write_back(PoolRec* r, uint64_t a, uint64_t n) {
    plat_mutex_lock(&shadow_lock);
    if (r && r->smap && a >= r->import_lo && a + n <= r->import_hi) {
        // The range is thawed before the copy because the memcpy writes straight into guest
        // memory.
        mem_thaw(a, n);
        memcpy((void*)a, r->smap + (a - r->import_lo), n);
        sh_back += n;
    }
    // Removes one exact match even when nothing was copied. If the same range was announced twice,
    // the second entry stays until its own write back.
    for (int i = 0; i < pending.n; i++)
        if (pending.v[i].lo == a && pending.v[i].hi == a + n) {
            pending.v[i] = pending.v[--pending.n];
            break;
        }
    plat_mutex_unlock(&shadow_lock);
}

void vk_memtrack_shutdown() {
    plat_mutex_lock(&shadow_lock);
    touched.n = pending.n = 0;
    plat_mutex_unlock(&shadow_lock);
    plat_mutex_lock(&gen_lock);
    for (auto& c : gen_chunk) {
        free(c);
        // stamp and page_gen test this pointer, so it must not be left pointing at freed memory.
        c = nullptr;
    }
    cand.n = 0;
    plat_mutex_unlock(&gen_lock);
}

void vk_mem_shadow_stats(uint64_t out[8]) {
    plat_mutex_lock(&shadow_lock);
    uint64_t v[8] = {sh_pools, sh_bytes, sh_syncs, sh_queries, sh_untracked, sh_in, sh_back, sh_ns};
    // Pool count and bytes describe the present state and are kept; the other figures restart with
    // each call.
    sh_syncs = sh_queries = sh_untracked = sh_in = sh_back = sh_ns = 0;
    plat_mutex_unlock(&shadow_lock);
    memcpy(out, v, sizeof v);
}

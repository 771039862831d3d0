// Guest memory: the reserved address space and the memory services behind the supervisor calls.
#include "runtime/core/memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/dispatch.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kModuleBase = 0x7000000000ull;
constexpr uint64_t kKernelBase = 0x7010000000ull;
// These 256 MiB end exactly at kHostfnBase, so a larger kernel region needs a higher kHostfnBase
// as well.
constexpr uint64_t kKernelSize = 0x10000000ull;
constexpr uint64_t kHostfnBase = 0x7020000000ull;
constexpr uint64_t kHostfnSize = 0x100000ull;
constexpr uint64_t kBlockSize = 0x180000000ull;   // 6 GiB stack-and-heap block
constexpr uint64_t kAliasSize = 0x1000000000ull;  // 64 GiB
// The heap starts 0x30000000 into the block, so at this cap it ends at 0x170000000, still inside
// the 0x180000000 bytes of kBlockSize.
constexpr uint64_t kHeapCap = 0x140000000ull;
constexpr int kMaxModules = 12;
constexpr int kMaxStackMaps = 4096;

// One moved stack: its contents live at dst while the pages at src have no access. stack_move
// keeps the dst ranges disjoint from one another, and the src ranges too.
struct StackMap {
    uint64_t dst, src, size;
};

// mem_init fills pool last and never with 0, so a nonzero pool also serves as the sign that the
// whole layout is ready.
RtGuestLayout L;
uint64_t g_block;        // base of the 6 GiB block
// Current heap length from L.heap.base up; L.heap.size stays at the cap whatever this holds.
uint64_t heap_size;
// Sum of the run sizes in alias_mapped. Both change together under the lock, so the pool check
// needs no walk over the runs.
uint64_t alias_bytes;
// The mapped runs of the alias region, by address: disjoint, and runs that touch are merged.
std::vector<RtRange> alias_mapped;
StackMap stack_maps[kMaxStackMaps];
int nstack_maps;
// One byte per page of a module's data part: the permission in the low three bits, with
// ATTR_PERMISSION_LOCKED beside it. A null table stands for pages that are all read-write and
// unlocked.
uint8_t* module_perm[kMaxModules];
// Guards the heap size, the alias runs, the stack maps and the permission tables. It is taken
// before frz_lock, because mem_commit, mem_decommit and mem_protect take that one inside; code
// that holds frz_lock must not ask for this lock, or two threads could wait for each other.
PlatMutex lock;

const RtLoaded* test_mods;
int ntest_mods;

// The loaded modules (at most kMaxModules are known here).
int nmods() {
    int n = test_mods ? ntest_mods : ldr_count();
    return n < kMaxModules ? n : kMaxModules;
}
const RtLoaded* mod(int i) { return test_mods ? &test_mods[i] : ldr_module(i); }

bool aligned(uint64_t v) { return (v & (kPage - 1)) == 0; }
// Written with subtractions so that a huge a or n cannot wrap: for a range of 0x3000 bytes and n =
// 0x1000, a may lie at most 0x2000 past the base.
bool inside(uint64_t a, uint64_t n, const RtRange& r) { return a >= r.base && n <= r.size && a - r.base <= r.size - n; }
// Half-open ranges, so two that merely touch do not overlap. Neither sum may wrap.
bool overlap(uint64_t a, uint64_t an, uint64_t b, uint64_t bn) { return a < b + bn && b < a + an; }

// Module bytes charged to the pool, each module rounded up to whole pages: a size of 0x1234 counts
// as 0x2000.
uint64_t module_total() {
    uint64_t t = 0;
    for (int i = 0; i < nmods(); i++) t += (mod(i)->size + kPage - 1) & ~(kPage - 1);
    return t;
}

// A new process image can get a different address layout, so a range that is taken now may be free
// after a restart. The attempt count travels in the environment: unset reads as 0 and the next run
// sees 1; a run that sees 20 gives up instead of looping forever.
[[noreturn]] void reexec_or_fail(const char* what) {
    char v[32];
    int n = 0;
    if (plat_getenv("QUIL_REEXEC", v, sizeof v)) n = atoi(v);
    if (n >= 20) rt_fatal("memory: %s is not free after %d attempts", what, n);
    char next[16];
    snprintf(next, sizeof next, "%d", n + 1);
    plat_setenv("QUIL_REEXEC", next);
    plat_reexec();
}

// The loaded module holding addr, or -1.
int module_index(uint64_t addr) {
    for (int i = 0; i < nmods(); i++) {
        const RtLoaded* m = mod(i);
        if (addr >= m->base && addr - m->base < m->size) return i;
    }
    return -1;
}

// Lock held exclusively.
uint8_t* perm_table(int mi) {
    // The table is made on the first permission or attribute call for the module and starts as
    // read-write throughout, which is what mem_query reports while there is none. A partial last
    // page gets a byte too.
    if (!module_perm[mi]) {
        const RtLoaded* m = mod(mi);
        uint64_t pages = (m->size - m->data_off + kPage - 1) / kPage;
        module_perm[mi] = (uint8_t*)malloc(pages ? pages : 1);
        if (!module_perm[mi]) rt_fatal("memory: module permission table");
        memset(module_perm[mi], PERM_RW, pages);
    }
    return module_perm[mi];
}

int host_prot(uint32_t perm) { return perm == PERM_RW ? PLAT_PROT_RW : perm == PERM_R ? PLAT_PROT_READ : PLAT_PROT_NONE; }

PlatMutex frz_lock;
void thaw_range_locked(uint64_t addr, uint64_t size, int why);
uint64_t kernel_committed();

}  // namespace

const RtGuestLayout* mem_layout() { return &L; }

// Replaces the loader's modules by the given ones; a null mods returns to the loader's list. The
// permission tables are dropped because they are indexed by module number and sized for the
// modules known before.
void mem_test_modules(const RtLoaded* mods, int n) {
    plat_mutex_lock(&lock);
    for (uint8_t*& t : module_perm) {
        free(t);
        t = nullptr;
    }
    test_mods = mods;
    ntest_mods = mods ? n : 0;
    plat_mutex_unlock(&lock);
}

void mem_init() {
    if (L.pool) return;
    const RtLayoutEntry& last = rt_layout[rt_layout_count - 1];
    // Takes the last layout entry as the highest one and rounds its end up to 64 KiB.
    uint64_t mod_end = (last.base + last.size + 0xffff) & ~0xffffull;
    if (mod_end > kKernelBase) rt_fatal("memory: modules end at %#llx, inside the kernel region", (unsigned long long)mod_end);
    if (!plat_mem_reserve(kModuleBase, mod_end - kModuleBase, 0)) {
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer's shadow gap covers the guest's fixed addresses; the platform
        // layer asks for it unprotected, and ASAN_OPTIONS=protect_shadow_gap=1 takes that back.
        // Exit with the code the test harness counts as "skipped".
        fputs("memory: the guest address space lies in the address sanitizer's protected shadow gap; nothing to run\n",
              stderr);
        _exit(QUIL_SKIP_EXIT);
#endif
        reexec_or_fail("the module window");
    }
    if (!plat_mem_reserve(kKernelBase, kKernelSize, 0)) reexec_or_fail("the kernel region");
    if (!plat_mem_reserve(kHostfnBase, kHostfnSize, 0)) reexec_or_fail("the host-function window");

    uint64_t block = 0;
    // Tries each GiB from 4 GiB up. The test at the bottom lets 0x6e80000000 be the last
    // candidate, whose 6 GiB end exactly at kModuleBase.
    for (uint64_t b = 0x100000000ull;; b += 0x40000000ull) {
        if (plat_mem_reserve(b, kBlockSize, 1)) {
            block = b;
            break;
        }
        if (b > 0x6e40000000ull) break;
    }
    if (!block) reexec_or_fail("a 6 GiB stack and heap block below 2^39");
    uint64_t alias = 0;
    // The alias search begins at the first 4 GiB boundary at or after the block's end: a block at
    // 0x100000000 ends at 0x280000000, so the first try is 0x300000000. The upper limit
    // 0x6000000000 plus 64 GiB is again kModuleBase.
    uint64_t start = (block + kBlockSize + 0xffffffffull) & ~0xffffffffull;
    if (start > 0x6000000000ull) reexec_or_fail("a 64 GiB alias region below 2^39");
    for (uint64_t a = start; a <= 0x6000000000ull; a += 0x100000000ull)
        if (plat_mem_reserve(a, kAliasSize, 1)) {
            alias = a;
            break;
        }
    if (!alias) reexec_or_fail("a 64 GiB alias region below 2^39");

    // The hook may be set this early because thaw_fault answers 0 while L.pool is still 0.
    plat_mem_fault_hook(thaw_fault);

    cfg_init();
    uint64_t pool;
    const char* p = cfg_get("QUIL_APP_POOL");
    if (p && *p)
        pool = strtoull(p, nullptr, 0);
    else
        pool = res_heap_extra_bytes() + 0xcd500000ull;

    g_block = block;
    L.aslr = {block, MEM_GUEST_TOP - block};
    // The stack range covers 0x10000000 to 0x20000000 of the block and the heap begins at
    // 0x30000000, so a stack destination can never lie in the heap.
    L.stack = {block + 0x10000000ull, 0x10000000ull};
    L.heap = {block + 0x30000000ull, kHeapCap};
    L.alias = {alias, kAliasSize};
    L.kernel = {kKernelBase, kKernelSize};
    L.hostfn = {kHostfnBase, kHostfnSize};
    // Also reached when the variable holds text without a number, since strtoull then gives 0.
    if (!pool) rt_fatal("memory: QUIL_APP_POOL is 0");
    L.pool = pool;
}

// Host page changes of guest memory, each thawing what it touches first. The freeze lock stays
// held over the change so that no freeze slips in between the thaw and the new pages.
static void change_pages(const char* op, uint64_t addr, uint64_t size, const char* what,
                         int change(uint64_t, uint64_t, int), int prot) {
    plat_mutex_lock(&frz_lock);
    // Reason 3 also clears the region's solid mark, because the page states that mark vouches for
    // are about to change.
    thaw_range_locked(addr, size, 3);
    int ok = change(addr, size, prot);
    plat_mutex_unlock(&frz_lock);
    if (!ok) rt_fatal("memory: %s %s %#llx+%#llx failed", op, what, (unsigned long long)addr, (unsigned long long)size);
}

void mem_commit(uint64_t addr, uint64_t size, const char* what) {
    change_pages("commit", addr, size, what, [](uint64_t a, uint64_t n, int) { return plat_mem_commit(a, n); }, 0);
}

void mem_decommit(uint64_t addr, uint64_t size, const char* what) {
    change_pages("decommit", addr, size, what, [](uint64_t a, uint64_t n, int) { return plat_mem_decommit(a, n); }, 0);
}

void mem_protect(uint64_t addr, uint64_t size, int prot, const char* what) {
    change_pages("protect", addr, size, what, plat_mem_protect, prot);
}

uint32_t mem_set_heap_size(uint64_t size, uint64_t* addr_out) {
    plat_mutex_lock(&lock);
    uint64_t image = module_total();
    // The cap is tested first, which keeps size + image from wrapping. Sizes must be multiples of
    // 2 MiB; 0 is allowed and gives the whole heap back.
    if (size > kHeapCap || (size & 0x1fffff) || size + image > L.pool) {
        rt_logf("memory: SetHeapSize %#llx refused (cap %#llx, image %#llx, pool %#llx)\n", (unsigned long long)size,
                (unsigned long long)kHeapCap, (unsigned long long)image, (unsigned long long)L.pool);
        plat_mutex_unlock(&lock);
        return MEM_BAD_STATE;
    }
    uint64_t base = L.heap.base;
    // Shrinking under a moved stack would take its source away: UnmapMemory could not restore it.
    for (int i = 0; i < nstack_maps && size < heap_size; i++)
        if (overlap(stack_maps[i].src, stack_maps[i].size, base + size, heap_size - size)) {
            rt_logf("memory: SetHeapSize %#llx refused (moved stack from %#llx)\n", (unsigned long long)size,
                    (unsigned long long)stack_maps[i].src);
            plat_mutex_unlock(&lock);
            return MEM_BAD_STATE;
        }
    // Just the difference is touched, so contents below the smaller size survive. Going from
    // 0x600000 to 0x200000 decommits 0x400000 bytes from base + 0x200000.
    if (size > heap_size)
        mem_commit(base + heap_size, size - heap_size, "heap");
    else if (size < heap_size)
        mem_decommit(base + size, heap_size - size, "heap");
    heap_size = size;
    plat_mutex_unlock(&lock);
    rt_logf("memory: SetHeapSize %#llx at %#llx\n", (unsigned long long)size, (unsigned long long)base);
    if (addr_out) *addr_out = base;
    return MEM_OK;
}

// Checks shared by the module-data calls: alignment, then the range in one module's data part.
static uint32_t check_aligned(uint64_t addr, uint64_t size) {
    if (!aligned(addr)) return MEM_BAD_ADDRESS;
    if (size == 0 || !aligned(size)) return MEM_BAD_SIZE;
    return MEM_OK;
}

// Finds the module and requires the whole range to lie in its data part; text and read-only pages
// are refused. hi - addr cannot wrap, because module_index has already placed addr below the
// module's end.
static uint32_t module_data_of(uint64_t addr, uint64_t size, int* mi) {
    *mi = module_index(addr);
    if (*mi < 0) return MEM_BAD_STATE;
    const RtLoaded* m = mod(*mi);
    uint64_t lo = m->base + m->data_off, hi = m->base + m->size;
    if (addr < lo || size > hi - addr) return MEM_BAD_STATE;
    return MEM_OK;
}

uint32_t mem_set_permission(uint64_t addr, uint64_t size, uint32_t perm) {
    int mi;
    uint32_t r = check_aligned(addr, size);
    if (r) return r;
    if (perm != PERM_NONE && perm != PERM_R && perm != PERM_RW) return MEM_BAD_PERM;
    if ((r = module_data_of(addr, size, &mi))) return r;
    const RtLoaded* m = mod(mi);
    plat_mutex_lock(&lock);
    uint8_t* t = perm_table(mi);
    // Table indices count from the start of the data part, not from the module base: with data_off
    // 0x5000, the address base + 0x7000 is page 2.
    uint64_t first = (addr - m->base - m->data_off) / kPage, n = size / kPage;
    // A full pass before the first write, so that one locked page refuses the call with nothing
    // changed.
    for (uint64_t i = 0; i < n; i++)
        if (t[first + i] & ATTR_PERMISSION_LOCKED) {
            plat_mutex_unlock(&lock);
            return MEM_BAD_STATE;
        }
    // Overwriting the whole byte loses no lock bit, as the pass above found none set.
    for (uint64_t i = 0; i < n; i++) t[first + i] = (uint8_t)perm;
    mem_protect(addr, size, host_prot(perm), "module data");
    plat_mutex_unlock(&lock);
    rt_log("%s data permission +%#llx size %#llx perm %u", m->name, (unsigned long long)(addr - m->base),
           (unsigned long long)size, perm);
    return MEM_OK;
}

uint32_t mem_set_attribute(uint64_t addr, uint64_t size, uint32_t mask, uint32_t attr) {
    int mi;
    uint32_t r = check_aligned(addr, size);
    if (r) return r;
    // The one accepted request is to set the lock bit. It cannot be cleared through this call, and
    // mem_set_permission refuses the page from then on.
    if (mask != ATTR_PERMISSION_LOCKED || attr != ATTR_PERMISSION_LOCKED) return MEM_BAD_PERM;
    if ((r = module_data_of(addr, size, &mi))) return r;
    const RtLoaded* m = mod(mi);
    plat_mutex_lock(&lock);
    uint8_t* t = perm_table(mi);
    uint64_t first = (addr - m->base - m->data_off) / kPage, n = size / kPage;
    for (uint64_t i = 0; i < n; i++) t[first + i] |= ATTR_PERMISSION_LOCKED;
    plat_mutex_unlock(&lock);
    return MEM_OK;
}

// The first mapped alias run that ends after addr (alias_mapped.size() when none); lock held.
static size_t alias_run_after(uint64_t addr) {
    // Binary search on the run ends. With runs [0x0000, 0x2000) and [0x5000, 0x6000), address
    // 0x1000 gives 0, 0x2000 gives 1 because ends are exclusive, and 0x6000 gives 2, the size of
    // the list.
    size_t lo = 0, hi = alias_mapped.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (alias_mapped[mid].base + alias_mapped[mid].size <= addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Looking at one run is enough: touching runs are merged, so a range spread over two runs has a
// hole in it. Lock held.
static bool alias_all_mapped(uint64_t addr, uint64_t size) {
    size_t i = alias_run_after(addr);
    return i < alias_mapped.size() && alias_mapped[i].base <= addr &&
           addr + size <= alias_mapped[i].base + alias_mapped[i].size;
}

// A move copies the pages and takes away access to the source; the two ranges do not share memory.
// What is written at dst reaches src again when the unmap copies it back. The unmap must name the
// same dst, src and size as the map, since parts of a moved stack cannot be returned.
static uint32_t stack_move(int unmap, uint64_t dst, uint64_t src, uint64_t size) {
    if (size == 0 || !aligned(dst) || !aligned(src) || !aligned(size)) return MEM_BAD_ADDRESS;
    if (!inside(dst, size, L.stack)) return MEM_OUT_OF_RANGE;
    plat_mutex_lock(&lock);   // heap_size is read under it
    uint32_t r = MEM_OK;
    int hit = -1;
    // The source may be live heap, module data or alias memory. For the alias region lying inside
    // it is not enough, as the copy would touch pages that are not committed, hence the
    // alias_all_mapped test below.
    bool in_alias = inside(src, size, L.alias);
    bool ok = inside(src, size, RtRange{L.heap.base, heap_size}) || in_alias;
    if (!ok) {
        int mi = module_index(src);
        if (mi >= 0) {
            const RtLoaded* m = mod(mi);
            ok = inside(src, size, RtRange{m->base + m->data_off, m->size - m->data_off});
        }
    }
    if (!ok || (in_alias && !alias_all_mapped(src, size))) {
        r = MEM_OUT_OF_RANGE;
        goto out;
    }
    for (int i = nstack_maps - 1; i >= 0; i--)
        if (stack_maps[i].dst == dst && stack_maps[i].src == src && stack_maps[i].size == size) {
            hit = i;
            break;
        }
    if (unmap) {
        if (hit < 0) {
            r = MEM_BAD_STATE;
            goto out;
        }
        // The source has no access until this call, so it has to become writable before the copy,
        // and dst may go only after its contents are back.
        mem_protect(src, size, PLAT_PROT_RW, "moved stack source");
        memcpy((void*)src, (const void*)dst, size);
        mem_decommit(dst, size, "moved stack");
        // The last entry fills the gap. Order in the array carries no meaning, as the ranges are
        // disjoint.
        stack_maps[hit] = stack_maps[--nstack_maps];
    } else {
        if (nstack_maps >= kMaxStackMaps) {
            r = MEM_BAD_STATE;
            goto out;
        }
        // This also catches mapping the same pair twice. An overlapping source would already be
        // without access and could not be read for the copy.
        for (int i = 0; i < nstack_maps; i++)
            if (overlap(stack_maps[i].dst, stack_maps[i].size, dst, size) ||
                overlap(stack_maps[i].src, stack_maps[i].size, src, size)) {
                r = MEM_OUT_OF_RANGE;
                goto out;
            }
        // Commit, copy, then close the source: with the last two swapped, memcpy would read pages
        // that have no access.
        mem_commit(dst, size, "moved stack");
        memcpy((void*)dst, (const void*)src, size);
        mem_protect(src, size, PLAT_PROT_NONE, "moved stack source");
        stack_maps[nstack_maps++] = {dst, src, size};
    }
out:
    plat_mutex_unlock(&lock);
    return r;
}

uint32_t mem_map(uint64_t dst, uint64_t src, uint64_t size) { return stack_move(0, dst, src, size); }
uint32_t mem_unmap(uint64_t dst, uint64_t src, uint64_t size) { return stack_move(1, dst, src, size); }

// Calls f(a, e) for the runs of [addr, addr + size) that are mapped (want 1) or not (want 0).
template <class F>
static void alias_runs(uint64_t addr, uint64_t size, int want, F f) {
    // Walks the runs once and treats the gaps between them as the unmapped parts. With [0x2000,
    // 0x4000) mapped and a query for [0x1000, 0x6000), want 0 yields [0x1000, 0x2000) and [0x4000,
    // 0x6000), and want 1 yields [0x2000, 0x4000). f must leave alias_mapped alone, since the loop
    // holds an index into it.
    const uint64_t end = addr + size;
    uint64_t a = addr;
    for (size_t i = alias_run_after(addr); a < end; i++) {
        const bool more = i < alias_mapped.size() && alias_mapped[i].base < end;
        // Without a further run before end, rb is end itself, so the tail is reported as unmapped
        // and the loop stops.
        const uint64_t rb = more ? std::max(alias_mapped[i].base, a) : end;
        if (!want && rb > a) f(a, rb);
        if (!more) break;
        const uint64_t re = std::min(alias_mapped[i].base + alias_mapped[i].size, end);
        if (want) f(rb, re);
        a = re;
    }
}

// Marks [addr, addr + size) mapped (on) or unmapped in the run list.
static void alias_mark(uint64_t addr, uint64_t size, bool on) {
    const uint64_t end = addr + size;
    std::vector<RtRange>& v = alias_mapped;
    // Runs that overlap the range, or for a mapping also touch it, are replaced.
    size_t i = alias_run_after(on && addr ? addr - 1 : addr), j = i;
    while (j < v.size() && (v[j].base < end || (on && v[j].base == end))) j++;
    // At most two pieces remain. Mapping [0x4000, 0x6000) between [0x2000, 0x4000) and [0x6000,
    // 0x8000) leaves the single run [0x2000, 0x8000); unmapping [0x3000, 0x5000) from that leaves
    // [0x2000, 0x3000) and [0x5000, 0x8000).
    RtRange keep[2];
    int n = 0;
    if (on) {
        uint64_t lo = i < j ? std::min(v[i].base, addr) : addr;
        uint64_t hi = i < j ? std::max(v[j - 1].base + v[j - 1].size, end) : end;
        keep[n++] = {lo, hi - lo};
    } else if (i < j) {
        if (v[i].base < addr) keep[n++] = {v[i].base, addr - v[i].base};
        uint64_t last = v[j - 1].base + v[j - 1].size;
        if (last > end) keep[n++] = {end, last - end};
    }
    // Runs i to j - 1 give way to the kept pieces at the same place, which keeps the list sorted
    // for the binary search.
    v.erase(v.begin() + (ptrdiff_t)i, v.begin() + (ptrdiff_t)j);
    v.insert(v.begin() + (ptrdiff_t)i, keep, keep + n);
}

static uint32_t alias_map(int unmap, uint64_t addr, uint64_t size) {
    if (size == 0 || !aligned(addr) || !aligned(size)) return MEM_BAD_ADDRESS;
    if (!inside(addr, size, L.alias)) return MEM_OUT_OF_RANGE;
    plat_mutex_lock(&lock);
    uint32_t r = MEM_OK;
    if (!unmap) {
        // Pages already mapped are neither charged nor committed again, so mapping a range twice
        // succeeds and keeps its contents.
        uint64_t fresh = 0;
        alias_runs(addr, size, 0, [&](uint64_t a, uint64_t e) { fresh += e - a; });
        if (fresh + alias_bytes + heap_size + module_total() > L.pool) {
            rt_log("%sMapPhysicalMemory %#llx+%#llx failed %#x (alias %#llx used, heap %#llx)", "",
                   (unsigned long long)addr, (unsigned long long)size, MEM_LIMIT, (unsigned long long)alias_bytes,
                   (unsigned long long)heap_size);
            r = MEM_LIMIT;
        } else {
            alias_runs(addr, size, 0, [&](uint64_t a, uint64_t e) { mem_commit(a, e - a, "physical memory"); });
            // Marking comes after the commits, because both alias_runs calls must still see the
            // old list.
            alias_mark(addr, size, true);
            alias_bytes += fresh;
        }
    } else {
        bool busy = false;
        // Part of the range may be the source of a moved stack, which a later unmap has to copy
        // back into; releasing it now would leave that copy without a target.
        for (int i = 0; i < nstack_maps; i++) busy |= overlap(stack_maps[i].src, stack_maps[i].size, addr, size);
        if (busy) {
            rt_log("%sMapPhysicalMemory %#llx+%#llx failed %#x (alias %#llx used, heap %#llx)", "Un",
                   (unsigned long long)addr, (unsigned long long)size, MEM_OUT_OF_RANGE,
                   (unsigned long long)alias_bytes, (unsigned long long)heap_size);
            r = MEM_OUT_OF_RANGE;
        } else {
            // Holes in the range are skipped, so unmapping something that is not mapped succeeds
            // without effect.
            alias_runs(addr, size, 1, [&](uint64_t a, uint64_t e) {
                mem_decommit(a, e - a, "physical memory");
                alias_bytes -= e - a;
            });
            alias_mark(addr, size, false);
        }
    }
    plat_mutex_unlock(&lock);
    return r;
}

uint32_t mem_map_physical(uint64_t addr, uint64_t size) { return alias_map(0, addr, size); }
uint32_t mem_unmap_physical(uint64_t addr, uint64_t size) { return alias_map(1, addr, size); }

// Clips [base, base + size) around addr so that it does not reach into [rb, rb + rn).
static void clip(uint64_t addr, uint64_t* base, uint64_t* size, uint64_t rb, uint64_t rn) {
    // For free space [0x0000, 0x10000) around address 0x5000, a neighbour at [0x2000, 0x3000)
    // raises the start to 0x3000 and one at [0x8000, 0x9000) lowers the end to 0x8000. A neighbour
    // that holds addr itself changes nothing; mem_query deals with that case first.
    uint64_t lo = *base, hi = *base + *size;
    if (rb + rn <= addr) {
        if (rb + rn > lo) lo = rb + rn;
    } else if (rb > addr) {
        if (rb < hi) hi = rb;
    }
    *base = lo;
    *size = hi - lo;
}

// Works in two steps: the address range picks a basic run, then the moved stacks replace or trim
// it. Every address gets an answer, so the result is always 0, and out may be null.
int mem_query(uint64_t addr, RtMemoryInfo* out) {
    RtMemoryInfo r = {};
    plat_mutex_lock_shared(&lock);
    uint64_t block_end = g_block + kBlockSize;
    int mi = -1;
    if (addr >= MEM_GUEST_TOP) {
        // The unsigned 0 - MEM_GUEST_TOP is the distance to 2^64, so this run reaches the end of
        // the address space.
        r.base = MEM_GUEST_TOP, r.size = 0 - MEM_GUEST_TOP, r.state = ST_INACCESSIBLE;
    } else if (addr < g_block) {
        r.base = 0, r.size = g_block, r.state = ST_FREE;
    } else if (addr < block_end) {
        uint64_t hb = L.heap.base;
        if (addr < hb)
            r.base = g_block, r.size = hb - g_block, r.state = ST_FREE;
        else if (addr < hb + heap_size)
            r.base = hb, r.size = heap_size, r.state = ST_NORMAL, r.perm = PERM_RW;
        else
            r.base = hb + heap_size, r.size = block_end - (hb + heap_size), r.state = ST_FREE;
    } else if (addr >= L.alias.base && addr - L.alias.base < L.alias.size) {
        size_t i = alias_run_after(addr);
        if (i < alias_mapped.size() && alias_mapped[i].base <= addr) {
            r.base = alias_mapped[i].base, r.size = alias_mapped[i].size, r.state = ST_NORMAL, r.perm = PERM_RW;
        } else {
            // In a hole, the neighbours on both sides bound the free run, or the region's own
            // edges where there is no neighbour.
            uint64_t lo = i ? alias_mapped[i - 1].base + alias_mapped[i - 1].size : L.alias.base;
            uint64_t hi = i < alias_mapped.size() ? alias_mapped[i].base : L.alias.base + L.alias.size;
            r.base = lo, r.size = hi - lo, r.state = ST_FREE;
        }
    } else if ((mi = module_index(addr)) >= 0) {
        const RtLoaded* m = mod(mi);
        uint64_t off = (addr - m->base) & ~(kPage - 1);
        if (off < m->data_off) {
            uint64_t text_pages_end = (m->text_end + kPage - 1) & ~(kPage - 1);
            // Text is rounded up to whole pages, but never into the data part. The pages between
            // it and data_off are reported as read-only code.
            if (text_pages_end > m->data_off) text_pages_end = m->data_off;
            bool code = off < text_pages_end;
            r.base = m->base + (code ? 0 : text_pages_end);
            r.size = (code ? text_pages_end : m->data_off - text_pages_end);
            r.state = ST_CODE, r.perm = code ? (uint32_t)PERM_RX : (uint32_t)PERM_R;
        } else {
            const uint8_t* t = module_perm[mi];
            // The run grows both ways from page p while the bytes are equal, so a difference in
            // the lock bit splits it as much as one in permission. Bytes 3, 3, 1, 3 asked at page
            // 0 give pages 0 and 1.
            uint64_t n = (m->size - m->data_off + kPage - 1) / kPage, p = (off - m->data_off) / kPage, lo = p, hi = p + 1;
            uint8_t b = t ? t[p] : (uint8_t)PERM_RW;
            if (t) {
                while (lo > 0 && t[lo - 1] == b) lo--;
                while (hi < n && t[hi] == b) hi++;
            } else {
                lo = 0, hi = n;
            }
            r.base = m->base + m->data_off + lo * kPage;
            r.size = (hi - lo) * kPage;
            // A module that ends inside a page has a table entry for that page, so the run is cut
            // at the true end.
            if (r.base + r.size > m->base + m->size) r.size = m->base + m->size - r.base;
            r.state = ST_CODEDATA, r.attr = b & ATTR_PERMISSION_LOCKED, r.perm = b & 7;
        }
    } else if (addr >= kKernelBase && addr - kKernelBase < kKernelSize) {
        // The committed start of the region; the rest is no memory yet.
        uint64_t top = kernel_committed();
        if (addr < top)
            r.base = kKernelBase, r.size = top - kKernelBase, r.state = ST_THREADLOCAL, r.perm = PERM_RW;
        else
            r.base = top, r.size = kKernelBase + kKernelSize - top, r.state = ST_INACCESSIBLE;
    } else if (addr >= kHostfnBase && addr - kHostfnBase < kHostfnSize) {
        r.base = kHostfnBase, r.size = kHostfnSize, r.state = ST_INACCESSIBLE;
    } else {
        RtRange known[4 + kMaxModules] = {{g_block, kBlockSize}, L.alias, {kKernelBase, kKernelSize},
                                          {kHostfnBase, kHostfnSize}};
        int nk = 4;
        for (int i = 0; i < nmods(); i++) known[nk++] = {mod(i)->base, mod(i)->size};
        // Narrows the gap to the nearest known end at or below addr and the nearest known base
        // above it. The ranges need no sorting for this.
        uint64_t lo = 0, hi = MEM_GUEST_TOP;
        for (int i = 0; i < nk; i++) {
            uint64_t e = known[i].base + known[i].size;
            if (e <= addr && e > lo) lo = e;
            if (known[i].base > addr && known[i].base < hi) hi = known[i].base;
        }
        r.base = lo, r.size = hi - lo, r.state = ST_CODE, r.perm = PERM_RX;
    }
    // An address inside a moved stack or its source gets exactly that range as its answer.
    bool hit = false;
    for (int i = 0; i < nstack_maps && !hit; i++) {
        const StackMap& s = stack_maps[i];
        if (addr >= s.dst && addr - s.dst < s.size) {
            r = {s.dst, s.size, ST_STACK, 0, PERM_RW, 0, 0, 0};
            hit = true;
        } else if (addr >= s.src && addr - s.src < s.size) {
            r = {s.src, s.size, ST_NORMAL, 4, 0, 0, 0, 0};
            hit = true;
        }
    }
    if (!hit)
        for (int i = 0; i < nstack_maps; i++) {
            // Destinations cut holes into free space and sources cut them into normal memory, so
            // the reported run stops where the answer for a neighbouring address would change.
            if (r.state == ST_FREE) clip(addr, &r.base, &r.size, stack_maps[i].dst, stack_maps[i].size);
            if (r.state == ST_NORMAL) clip(addr, &r.base, &r.size, stack_maps[i].src, stack_maps[i].size);
        }
    plat_mutex_unlock_shared(&lock);
    if (out) *out = r;
    return 0;
}

// Returns 1 with *out filled, or 0 for an unknown id with *out untouched.
int mem_info(uint32_t id, uint64_t* out) {
    switch (id) {
    case 2: *out = L.alias.base; return 1;
    case 3: *out = L.alias.size; return 1;
    case 4: *out = L.heap.base; return 1;
    case 5: *out = L.heap.size; return 1;
    case 6:
    case 21: *out = L.pool; return 1;
    case 7:
    case 22:
        // The shared lock keeps heap_size and alias_bytes from changing between the reads. The
        // kernel region is not part of this sum.
        plat_mutex_lock_shared(&lock);
        *out = module_total() + heap_size + alias_bytes;
        plat_mutex_unlock_shared(&lock);
        return 1;
    case 12: *out = L.aslr.base; return 1;
    case 13: *out = L.aslr.size; return 1;
    case 14: *out = L.stack.base; return 1;
    case 15: *out = L.stack.size; return 1;
    case 16: *out = 0x2000000; return 1;
    case 17: *out = 0x1018000; return 1;
    case 28: *out = 0; return 1;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Kernel region

namespace {

// Lies in the first bytes of a freed block, so the free lists need no memory of their own.
struct KFree {
    KFree* next;
};

// One list per power of two from 2^6 to 2^34, which makes 29; class k is at index k - 6.
KFree* kfree_list[29];
uint64_t kbump, kcommitted;   // kcommitted: end of the committed start of the region (0: none)
PlatMutex klock;

// Smallest k with 2^k >= n, but at least 6: both 0 and 64 give 6, and 100 gives 7. Callers limit n
// to 2^34 first, which keeps the list index in range.
int size_class(uint64_t n) {
    int k = 6;
    while ((1ull << k) < n) k++;
    return k;
}

}  // namespace

namespace {
uint64_t kernel_committed() {
    // Read without klock, as mem_query calls this while it holds the other lock. The acquire pairs
    // with the release in mem_kernel_alloc, so pages below the value seen are already committed.
    uint64_t c = __atomic_load_n(&kcommitted, __ATOMIC_ACQUIRE);
    return c ? c : kKernelBase;
}
}  // namespace

// Takes a block from the free list of its class, or cuts a new one at the bump pointer. Running
// out of space is fatal, so the result is never 0, and the first size bytes are cleared.
uint64_t mem_kernel_alloc(uint64_t size, uint64_t align) {
    if (!L.pool) rt_fatal("mem_kernel_alloc before mem_init");
    if (align > 0x10000 || (align & (align - 1))) rt_fatal("mem_kernel_alloc: alignment %#llx", (unsigned long long)align);
    // The class covers the alignment too. For size 100 and align 256 it is 2^8, and new blocks
    // start on a multiple of their class size, up to 64 KiB, so a reused block is aligned just as
    // well.
    uint64_t want = size > align ? size : align;
    if (want > (1ull << 34)) rt_fatal("mem_kernel_alloc: %#llx bytes", (unsigned long long)want);
    int k = size_class(want);
    uint64_t cls = 1ull << k, p;
    plat_mutex_lock(&klock);
    if (kfree_list[k - 6]) {
        p = (uint64_t)kfree_list[k - 6];
        kfree_list[k - 6] = kfree_list[k - 6]->next;
    } else {
        uint64_t a = cls < 0x10000 ? cls : 0x10000;
        uint64_t start = ((kbump ? kbump : kKernelBase) + a - 1) & ~(a - 1);
        uint64_t end = start + cls;
        if (end > kKernelBase + kKernelSize) rt_fatal("kernel region exhausted (%#llx bytes)", (unsigned long long)cls);
        // Commits in steps of 64 KiB: a first block of 64 bytes commits 0x10000, and later ones
        // need no commit until the bump pointer passes that mark.
        uint64_t from = kcommitted ? kcommitted : kKernelBase, to = (end + 0xffff) & ~0xffffull;
        if (to > from) {
            mem_commit(from, to - from, "kernel region");
            __atomic_store_n(&kcommitted, to, __ATOMIC_RELEASE);
        }
        kbump = end;
        p = start;
    }
    plat_mutex_unlock(&klock);
    // A reused block still holds its old contents and the list link. Clearing can happen outside
    // the lock, since the block belongs to this caller by now.
    memset((void*)p, 0, size ? size : 1);
    return p;
}

// The size selects the list, so it must not name a larger class than the block was allocated with;
// otherwise the next taker would run past its end. A null p is ignored.
void mem_kernel_free(uint64_t p, uint64_t size) {
    if (!p) return;
    if (p < kKernelBase || p >= kKernelBase + kKernelSize)
        rt_fatal("mem_kernel_free(%p): not in the kernel region", (void*)p);
    if (size > (1ull << 34)) rt_fatal("mem_kernel_free(%p): %#llx bytes", (void*)p, (unsigned long long)size);
    int k = size_class(size);
    plat_mutex_lock(&klock);
    KFree* f = (KFree*)p;
    f->next = kfree_list[k - 6];
    kfree_list[k - 6] = f;
    plat_mutex_unlock(&klock);
}

// ---------------------------------------------------------------------------------------------
// Freeze and thaw of 2 MiB regions

namespace {

constexpr uint64_t kRegion = 0x200000;
// 2^18 regions of 2 MiB cover 2^39 bytes of address space, so the tables are indexed by addr /
// kRegion directly.
constexpr int kRegions = 1 << 18;

uint8_t frz[kRegions];
// Set when the last page walk found the region to be one read-write run. It outlives thaws for
// reasons 1 and 2, so the next freeze can protect the 2 MiB in one call.
uint8_t frz_solid[kRegions];
// Time of the last mem_thaw on the region; 0 means there was none.
uint32_t thaw_ms[kRegions];
uint32_t nfrz;
// Index 0 counts freezes, the others thaws by reason: 1 a write fault, 2 mem_thaw, 3 a page
// change.
uint64_t frz_count[4];

uint32_t now_ms() { return (uint32_t)(plat_now_ns() / 1000000); }

bool freezable(uint64_t addr) {
    return L.pool && (inside(addr, kRegion, RtRange{g_block, kBlockSize}) || inside(addr, kRegion, L.alias));
}

// Calls f(run_base, run_end, state) for the platform page-state runs of one region.
template <class F>
bool region_runs(uint64_t base, F f) {
    // Returns false when f stops the walk or the platform reports no progress, which would
    // otherwise loop forever.
    uint64_t a = base, end = base + kRegion;
    while (a < end) {
        uint64_t e;
        int st = plat_mem_state(a, end, &e);
        if (e <= a) return false;
        if (!f(a, e, st)) return false;
        a = e;
    }
    return true;
}

void thaw_locked(uint64_t r, int why) {
    // Stamped even if the region is not frozen, so mem_thaw holds off the next freeze either way.
    // The | 1 keeps a clock value of 0 from looking like no stamp.
    if (why == 2) thaw_ms[r] = now_ms() | 1;
    // Read before reason 3 clears it: the region is still frozen as one run at this point and can
    // be thawed as one.
    bool solid = frz_solid[r];
    if (why == 3) frz_solid[r] = 0;
    if (!frz[r]) return;
    uint64_t base = r * kRegion;
    if (solid) {
        if (!plat_mem_protect(base, kRegion, PLAT_PROT_RW)) rt_fatal("memory: thawing %#llx failed", (unsigned long long)base);
    } else {
        // Freezing accepts just read-write and reserved runs, so the read-only runs found here are
        // the ones it made. Reserved runs stay as they are.
        region_runs(base, [](uint64_t a, uint64_t e, int st) {
            if (st == PLAT_PROT_READ && !plat_mem_protect(a, e - a, PLAT_PROT_RW))
                rt_fatal("memory: thawing %#llx+%#llx failed", (unsigned long long)a, (unsigned long long)(e - a));
            return true;
        });
    }
    // Writers hold frz_lock, but mem_frozen reads the flag without it, hence the atomic store.
    __atomic_store_n(&frz[r], 0, __ATOMIC_RELAXED);
    __atomic_sub_fetch(&nfrz, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&frz_count[why], 1, __ATOMIC_RELAXED);
}

// frz_lock held.
void thaw_range_locked(uint64_t addr, uint64_t size, int why) {
    if (addr >= MEM_GUEST_TOP || size == 0) return;
    // The inclusive end keeps a range that stops on a region boundary out of the next region:
    // 0x200000 bytes at 0x200000 end at 0x3fffff and touch region 1 alone. A sum that wraps is cut
    // at the guest top.
    uint64_t last = addr + size - 1;
    if (last >= MEM_GUEST_TOP || last < addr) last = MEM_GUEST_TOP - 1;
    for (uint64_t r = addr / kRegion; r <= last / kRegion; r++) thaw_locked(r, why);
}

}  // namespace

// Makes the region's committed pages read-only, so that the next write to them faults and comes to
// thaw_fault. Returns 1 if the region is frozen afterwards, also when it already was, and 0 for an
// unaligned or unsuitable address, within five seconds of a mem_thaw, or when its pages do not
// allow it.
int mem_freeze(uint64_t addr) {
    if (addr & (kRegion - 1)) return 0;
    if (!freezable(addr)) return 0;
    uint64_t r = addr / kRegion;
    plat_mutex_lock(&frz_lock);
    int ok = 0;
    if (frz[r]) {
        ok = 1;
    } else if (thaw_ms[r] && (int32_t)(now_ms() - thaw_ms[r]) < 5000) {
        // Signed: the stamp, or'ed with 1, can lie a millisecond ahead of the clock.
        ok = 0;
    } else {
        if (frz_solid[r]) {
            if (plat_mem_protect(addr, kRegion, PLAT_PROT_READ))
                ok = 1;
            else
                frz_solid[r] = 0;
        }
        if (!ok) {
            RtRange runs[16];
            int n = 0;
            // A region with other protections is refused, because thawing turns read-only runs
            // into read-write ones and could not restore them. More than 16 separate runs are
            // refused as well.
            bool good = region_runs(addr, [&](uint64_t a, uint64_t e, int st) {
                if (st == PLAT_MEM_RESERVED) return true;
                if (st != PLAT_PROT_RW || n == 16) return false;
                runs[n++] = {a, e - a};
                return true;
            });
            if (!good || n == 0) {
                if (good) frz_solid[r] = 0;
            } else {
                int done = 0;
                while (done < n && plat_mem_protect(runs[done].base, runs[done].size, PLAT_PROT_READ)) done++;
                // Half a freeze is undone: if the third of three runs fails, done is 2 and runs 1
                // and 0 become writable again.
                if (done < n) {
                    while (done-- > 0) plat_mem_protect(runs[done].base, runs[done].size, PLAT_PROT_RW);
                } else {
                    frz_solid[r] = n == 1 && runs[0].base == addr && runs[0].size == kRegion;
                    ok = 1;
                }
            }
        }
        if (ok) {
            __atomic_store_n(&frz[r], 1, __ATOMIC_RELAXED);
            __atomic_add_fetch(&nfrz, 1, __ATOMIC_RELAXED);
            __atomic_add_fetch(&frz_count[0], 1, __ATOMIC_RELAXED);
        }
    }
    plat_mutex_unlock(&frz_lock);
    return ok;
}

void mem_thaw(uint64_t addr, uint64_t size) {
    plat_mutex_lock(&frz_lock);
    thaw_range_locked(addr, size, 2);
    plat_mutex_unlock(&frz_lock);
}

int mem_frozen(uint64_t addr) { return addr < MEM_GUEST_TOP && __atomic_load_n(&frz[addr / kRegion], __ATOMIC_RELAXED); }

// The frozen count is the current state, while the other three restart from 0 with each call and
// so tell what happened since the last one.
void mem_freeze_stats(uint64_t* frozen, uint64_t* freezes, uint64_t* fault_thaws, uint64_t* other_thaws) {
    *frozen = __atomic_load_n(&nfrz, __ATOMIC_RELAXED);
    *freezes = __atomic_exchange_n(&frz_count[0], 0, __ATOMIC_RELAXED);
    *fault_thaws = __atomic_exchange_n(&frz_count[1], 0, __ATOMIC_RELAXED);
    *other_thaws = __atomic_exchange_n(&frz_count[2], 0, __ATOMIC_RELAXED) +
                   __atomic_exchange_n(&frz_count[3], 0, __ATOMIC_RELAXED);
}

// Returns 1 when the faulting access can be tried again and 0 when the fault has some other cause.
int thaw_fault(uint64_t addr) {
    if (addr >= MEM_GUEST_TOP) return 0;
    uint64_t base = addr & ~(kRegion - 1);
    if (!freezable(base)) return 0;
    uint64_t r = addr / kRegion;
    plat_mutex_lock(&frz_lock);
    int was = frz[r];
    thaw_locked(r, 1);
    plat_mutex_unlock(&frz_lock);
    // If the region was not frozen, another thread may have thawed it between the fault and the
    // lock. A page that is read-write by now shows that.
    if (was) return 1;
    uint64_t e;
    return plat_mem_state(addr & ~(kPage - 1), (addr & ~(kPage - 1)) + kPage, &e) == PLAT_PROT_RW;
}

// Shared body of the two calls below, which differ in the reset flag alone. A range outside the
// block and the alias region gives ~0, which callers must tell apart from a count; a max or size
// of 0 gives 0 before that check.
static uint64_t written(uint64_t addr, uint64_t size, uint64_t* pages, uint64_t max, int reset) {
    if (max == 0 || size == 0) return 0;
    if (!L.pool || (!inside(addr, size, RtRange{g_block, kBlockSize}) && !inside(addr, size, L.alias))) return ~0ull;
    return plat_mem_written(addr, size, pages, max, reset);
}

uint64_t mem_written_pages(uint64_t addr, uint64_t size, uint64_t* pages, uint64_t max) {
    return written(addr, size, pages, max, 1);
}

uint64_t mem_written_peek(uint64_t addr, uint64_t size, uint64_t* pages, uint64_t max) {
    return written(addr, size, pages, max, 0);
}

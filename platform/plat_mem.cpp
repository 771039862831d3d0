// Virtual memory: reservations at fixed addresses, commit, protection, page-state queries, write
// watching, the write-fault path shared by the signal dispatcher and EFAULT retries, and reads
// that never fault.
//
// Every reservation and plat_mem_alloc block is a region of a fixed table with one state byte per
// page. The table only grows; the signal handler reads it without locks. API calls change pages
// under g_lock; whoever changes a page's protection holds its ST_BUSY bit, so the handler and the
// API never undo each other's mprotect.
#include "platform/plat_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// The guest's fixed addresses lie in the address sanitizer's shadow gap. With protect_shadow_gap=0
// the sanitizer maps the gap's own shadow instead of protecting the whole gap, so that the guest
// layout can be reserved there and every instrumented access to guest memory finds a shadow
// (guest memory carries no redzones).
extern "C" const char* __asan_default_options() { return "protect_shadow_gap=0"; }
#endif

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kMaxRegions = 4096;

// The state byte of a page.
constexpr uint8_t ST_PROT = 0x03;        // PLAT_PROT_ code of a committed page
constexpr uint8_t ST_COMMITTED = 0x04;
constexpr uint8_t ST_DIRTY = 0x08;       // written since the last reset (watched regions)
constexpr uint8_t ST_BUSY = 0x10;        // the page's protection is being changed

struct Region {
    uint64_t base;
    uint64_t size;
    uint8_t* st;   // one state byte per page
    int watch;
};

Region g_regions[kMaxRegions];
std::atomic<uint32_t> g_count{0};
std::atomic<int (*)(uint64_t)> g_hook{nullptr};

uint8_t ld(const uint8_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void put(uint8_t* p, uint8_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
bool cas(uint8_t* p, uint8_t expect, uint8_t v) {
    return __atomic_compare_exchange_n(p, &expect, v, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Recursive futex lock: a fault hook may call back into the memory API on a thread that is
// already inside it.
struct Lock {
    std::atomic<uint32_t> owner{0};
    std::atomic<uint32_t> waiters{0};
    uint32_t depth = 0;
};
Lock g_lock;

struct Guard {
    Guard() {
        uint32_t me = (uint32_t)syscall(SYS_gettid);
        if (g_lock.owner.load(std::memory_order_relaxed) == me) {
            g_lock.depth++;
            return;
        }
        for (;;) {
            uint32_t cur = 0;
            if (g_lock.owner.compare_exchange_strong(cur, me)) break;
            g_lock.waiters.fetch_add(1);
            syscall(SYS_futex, (uint32_t*)&g_lock.owner, FUTEX_WAIT_PRIVATE, cur, nullptr, nullptr, 0);
            g_lock.waiters.fetch_sub(1);
        }
        g_lock.depth = 1;
    }
    ~Guard() {
        if (--g_lock.depth) return;
        g_lock.owner.exchange(0);
        if (g_lock.waiters.load())
            syscall(SYS_futex, (uint32_t*)&g_lock.owner, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

Region* find(uint64_t addr) {
    uint32_t n = g_count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < n; i++)
        if (addr - g_regions[i].base < g_regions[i].size) return &g_regions[i];
    return nullptr;
}

// The lowest region base above addr, or ~0 when there is none.
uint64_t next_region(uint64_t addr) {
    uint64_t best = ~0ull;
    uint32_t n = g_count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < n; i++)
        if (g_regions[i].base > addr && g_regions[i].base < best) best = g_regions[i].base;
    return best;
}

// The region holding all of [addr, addr + n) and the page indices [*p0, *p1) that cover it.
Region* span(uint64_t addr, uint64_t n, uint64_t* p0, uint64_t* p1) {
    Region* r = n ? find(addr) : nullptr;
    if (!r || n > r->base + r->size - addr) return nullptr;
    *p0 = (addr - r->base) / kPage;
    *p1 = (addr - r->base + n + kPage - 1) / kPage;
    return r;
}

// Maps [want, want + size) inaccessible, or when want is 0 read/write anywhere, and adds it to
// the table; g_lock held. The address, or 0 with nothing left behind.
uint64_t add_region(uint64_t want, uint64_t size, int watch) {
    uint32_t i = g_count.load(std::memory_order_relaxed);
    if (i >= kMaxRegions) return 0;
    uint64_t pages = size / kPage;
    auto* st = (uint8_t*)mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (st == MAP_FAILED) return 0;
    void* p = want ? mmap((void*)(uintptr_t)want, size, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0)
                   : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || (want && p != (void*)(uintptr_t)want)) {
        // Taken, or a kernel that read the flag as a hint and put the mapping elsewhere.
        if (p != MAP_FAILED) munmap(p, size);
        munmap(st, pages);
        return 0;
    }
    if (!want) memset(st, ST_COMMITTED | PLAT_PROT_RW, pages);
#if defined(__SANITIZE_ADDRESS__)
    // Guest memory holds pointers to host allocations (a command buffer's recording, say): the
    // leak checker scans the region's readable pages for them.
    __lsan_register_root_region(p, size);
#endif
    g_regions[i] = {(uint64_t)(uintptr_t)p, size, st, watch};
    g_count.store(i + 1, std::memory_order_release);
    return (uint64_t)(uintptr_t)p;
}

void* page_addr(const Region* r, uint64_t p) { return (void*)(uintptr_t)(r->base + p * kPage); }

// The host protection a page state stands for: clean pages of a watched region stay read-only
// until their first write.
int phys(uint8_t s, int watch) {
    if (!(s & ST_COMMITTED)) return PROT_NONE;
    switch (s & ST_PROT) {
    case PLAT_PROT_RW: return watch && !(s & ST_DIRTY) ? PROT_READ : PROT_READ | PROT_WRITE;
    case PLAT_PROT_READ: return PROT_READ;
    default: return PROT_NONE;
    }
}

int kind(uint8_t s) { return s & ST_COMMITTED ? s & ST_PROT : PLAT_MEM_RESERVED; }

uint8_t take(uint8_t* p) {
    for (;;) {
        uint8_t s = ld(p);
        if (s & ST_BUSY)
            sched_yield();
        else if (cas(p, s, s | ST_BUSY))
            return s;
    }
}

// Brings pages [p0, p1) of r to the states next(old) and their protection with them, in runs of
// equal protection; pages whose protection could not be changed keep their old state, so the map
// always matches the host. discard then drops the contents. 1 when all of it worked. g_lock held.
template <class F>
int change(Region* r, uint64_t p0, uint64_t p1, F next, bool discard) {
    uint8_t* st = r->st;
    for (uint64_t p = p0; p < p1; p++) take(&st[p]);
    int ok = 1;
    for (uint64_t p = p0; p < p1;) {
        int prot = phys(next((uint8_t)(ld(&st[p]) & ~ST_BUSY)), r->watch);
        uint64_t q = p + 1;
        while (q < p1 && phys(next((uint8_t)(ld(&st[q]) & ~ST_BUSY)), r->watch) == prot) q++;
        if (ok && mprotect(page_addr(r, p), (q - p) * kPage, prot) != 0) ok = 0;
        for (; p < q; p++) {
            uint8_t old = (uint8_t)(ld(&st[p]) & ~ST_BUSY);
            put(&st[p], ok ? next(old) : old);
        }
    }
    return ok && (!discard || madvise(page_addr(r, p0), (p1 - p0) * kPage, MADV_DONTNEED) == 0);
}

bool clean_watched(uint8_t s) {
    return (s & (ST_COMMITTED | ST_PROT | ST_DIRTY | ST_BUSY)) == (ST_COMMITTED | PLAT_PROT_RW);
}

// Making one page writable fails once the process has run out of mappings: make the whole run of
// clean watched pages around it writable at once (no split), reporting all of them as written.
int widen(Region* r, uint64_t p) {
    uint8_t* st = r->st;
    uint64_t np = r->size / kPage, lo = p, hi = p + 1;
    if (!clean_watched(ld(&st[p]))) return (ld(&st[p]) & ST_DIRTY) != 0;
    while (lo > 0 && clean_watched(ld(&st[lo - 1]))) lo--;
    while (hi < np && clean_watched(ld(&st[hi]))) hi++;
    uint64_t q = lo;
    for (; q < hi; q++) {
        uint8_t s = ld(&st[q]);
        if (!clean_watched(s) || !cas(&st[q], s, s | ST_BUSY | ST_DIRTY)) break;
    }
    int ok = q > p && mprotect(page_addr(r, lo), (q - lo) * kPage, PROT_READ | PROT_WRITE) == 0;
    for (uint64_t i = lo; i < q; i++) put(&st[i], (uint8_t)(ld(&st[i]) & ~(ok ? ST_BUSY : ST_BUSY | ST_DIRTY)));
    return ok;
}

// Write-watch tracking of a write at addr: a committed read/write page of a watched region is
// marked written and made writable. Async-signal-safe.
int track(uint64_t addr) {
    Region* r = find(addr);
    if (!r || !r->watch) return 0;
    uint64_t p = (addr - r->base) / kPage;
    uint8_t* sp = &r->st[p];
    uint8_t s;
    for (;;) {
        s = ld(sp);
        if (!(s & ST_COMMITTED) || (s & ST_PROT) != PLAT_PROT_RW) return 0;
        if (s & ST_BUSY)
            sched_yield();
        else if (cas(sp, s, s | ST_BUSY))
            break;
    }
    // Marked before it becomes writable: a query that comes between must not miss a write that
    // another thread makes through the page already.
    put(sp, s | ST_BUSY | ST_DIRTY);
    if (mprotect(page_addr(r, p), kPage, PROT_READ | PROT_WRITE) == 0) {
        put(sp, s | ST_DIRTY);
        return 1;
    }
    put(sp, s);
    return widen(r, p);
}

// /proc/self/maps: 1 with the bounds and protection of the mapping that holds addr; 0 when addr
// lies between mappings, with *hi the start of the next one (~0 when none); -1 when unreadable.
// Allocation-free.
int maps_find(uint64_t addr, uint64_t* lo, uint64_t* hi, int* prot) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[4096];
    int field = 0, res = 0, perm = 0, pos = 0;
    uint64_t a = 0, b = 0;
    *hi = ~0ull;
    for (;;) {
        ssize_t k = read(fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        for (ssize_t i = 0; i < k; i++) {
            char c = buf[i];
            if (c == '\n') {
                field = perm = pos = 0;
                a = b = 0;
                continue;
            }
            int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
            if (field == 0) {
                if (c == '-') field = 1;
                else a = a * 16 + (uint64_t)digit;
            } else if (field == 1) {
                if (c == ' ') field = 2;
                else b = b * 16 + (uint64_t)digit;
            } else if (field == 2) {
                if (c != ' ') {
                    if (pos++ < 3 && c != '-') perm |= c == 'r' ? PROT_READ : c == 'w' ? PROT_WRITE : PROT_EXEC;
                    continue;
                }
                field = 3;
                if (addr < a) {
                    *hi = a;
                    goto done;
                }
                if (addr < b) {
                    *lo = a;
                    *hi = b;
                    *prot = perm;
                    res = 1;
                    goto done;
                }
            }
        }
    }
done:
    close(fd);
    return res;
}

// 1 when the page at addr takes writes now; *next is where the next page to look at starts.
int writable(uint64_t addr, uint64_t* next) {
    if (Region* r = find(addr)) {
        *next = (addr & ~(kPage - 1)) + kPage;
        uint8_t s = ld(&r->st[(addr - r->base) / kPage]);
        return !(s & ST_BUSY) && (phys(s, r->watch) & PROT_WRITE);
    }
    uint64_t lo = 0, hi = 0;
    int prot = 0;
    int found = maps_find(addr, &lo, &hi, &prot);
    uint64_t stop = next_region(addr);
    *next = found == 1 && hi < stop ? hi : found == 1 ? stop : (addr & ~(kPage - 1)) + kPage;
    return found == 1 && (prot & PROT_WRITE);
}

// A copy that failed with EFAULT may have failed on its destination: makes the pages of
// [addr, addr + n) that the map knows writable through the write-fault path. 1 when any changed.
int thaw_destination(uint64_t addr, uint64_t n) {
    int changed = 0;
    for (uint64_t a = addr & ~(kPage - 1); a < addr + n && a >= (addr & ~(kPage - 1)); a += kPage) {
        uint64_t next;
        if (find(a) && !writable(a, &next) && plat_mem_write_fault(a)) changed = 1;
    }
    return changed;
}

// Copy through a pipe for hosts that refuse process_vm_readv: write() reports EFAULT for an
// unreadable source instead of faulting.
int pipe_copy(uint64_t addr, char* out, size_t n) {
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0) return 0;
    int ok = 1;
    while (n && ok) {
        size_t k = n < 4096 ? n : 4096;
        ssize_t w = write(fd[1], (const void*)(uintptr_t)addr, k);
        ok = w > 0 && read(fd[0], out, (size_t)w) == w;
        if (ok) {
            addr += (uint64_t)w;
            out += w;
            n -= (size_t)w;
        }
    }
    close(fd[0]);
    close(fd[1]);
    return ok;
}

}  // namespace

int plat_mem_reserve(uint64_t addr, uint64_t n, int watch) {
    uint64_t base = addr & ~(kPage - 1);
    if (base == 0 || n == 0 || addr + n < addr || addr + n > ~0ull - kPage) return 0;
    plat_fault_install();
    Guard g;
    return add_region(base, ((addr + n + kPage - 1) & ~(kPage - 1)) - base, watch != 0) != 0;
}

void* plat_mem_alloc(size_t n) {
    if (n == 0 || n > ~(size_t)0 - kPage) return nullptr;
    Guard g;
    return (void*)(uintptr_t)add_region(0, (n + kPage - 1) & ~(kPage - 1), 0);
}

int plat_mem_commit(uint64_t addr, uint64_t n) {
    uint64_t p0, p1;
    Region* r = span(addr, n, &p0, &p1);
    if (!r) return 0;
    Guard g;
    return change(r, p0, p1, [](uint8_t s) { return (uint8_t)((s & ST_DIRTY) | ST_COMMITTED | PLAT_PROT_RW); }, false);
}

int plat_mem_decommit(uint64_t addr, uint64_t n) {
    uint64_t p0, p1;
    Region* r = span(addr, n, &p0, &p1);
    if (!r) return 0;
    Guard g;
    return change(r, p0, p1, [](uint8_t s) { return (uint8_t)(s & ST_DIRTY); }, true);
}

int plat_mem_protect(uint64_t addr, uint64_t n, int prot) {
    uint64_t p0, p1;
    Region* r = span(addr, n, &p0, &p1);
    if (!r) return 0;
    uint8_t want = prot == PLAT_PROT_RW || prot == PLAT_PROT_READ ? (uint8_t)prot : (uint8_t)PLAT_PROT_NONE;
    Guard g;
    for (uint64_t p = p0; p < p1; p++)
        if (!(ld(&r->st[p]) & ST_COMMITTED)) return 0;
    return change(r, p0, p1, [want](uint8_t s) { return (uint8_t)((s & ~ST_PROT) | want); }, false);
}

int plat_mem_state(uint64_t addr, uint64_t limit, uint64_t* end) {
    uint64_t e = limit;
    int k = PLAT_MEM_FREE;
    if (Region* r = find(addr)) {
        uint64_t p = (addr - r->base) / kPage, np = r->size / kPage;
        k = kind(ld(&r->st[p]));
        uint64_t q = p + 1;
        while (q < np && r->base + q * kPage < limit && kind(ld(&r->st[q])) == k) q++;
        e = r->base + q * kPage;
    } else {
        uint64_t lo = 0, hi = 0;
        int prot = 0;
        int found = maps_find(addr, &lo, &hi, &prot);
        if (found >= 0) {
            uint64_t stop = next_region(addr);
            e = hi < stop ? hi : stop;
            if (found == 1)
                k = prot == PROT_NONE ? PLAT_MEM_RESERVED
                    : prot == (PROT_READ | PROT_WRITE) ? PLAT_PROT_RW
                    : prot == PROT_READ ? PLAT_PROT_READ : PLAT_PROT_NONE;
        }
    }
    if (end) *end = e < limit ? e : limit;
    return k;
}

uint64_t plat_mem_written(uint64_t addr, uint64_t n, uint64_t* pages, uint64_t max, int reset) {
    if (!max || !n) return 0;
    uint64_t p0, p1;
    Region* r = span(addr, n, &p0, &p1);
    if (!r || !r->watch || !pages) return ~0ull;
    Guard g;
    uint64_t count = 0;
    for (uint64_t p = p0; p < p1 && count < max; p++)
        if (ld(&r->st[p]) & ST_DIRTY) pages[count++] = r->base + p * kPage;
    // Only the pages handed back are reset: writes beyond max stay recorded for the next call.
    // A page whose protection cannot be restored stays marked.
    for (uint64_t i = 0; reset && i < count;) {
        uint64_t j = i + 1;
        while (j < count && pages[j] == pages[j - 1] + kPage) j++;
        change(r, (pages[i] - r->base) / kPage, (pages[j - 1] - r->base) / kPage + 1,
               [](uint8_t s) { return (uint8_t)(s & ~ST_DIRTY); }, false);
        i = j;
    }
    return count;
}

void plat_mem_fault_hook(int (*fn)(uint64_t addr)) {
    g_hook.store(fn, std::memory_order_release);
    plat_fault_install();
}

int plat_mem_write_fault(uint64_t addr) {
    if (track(addr)) return 1;
    int (*fn)(uint64_t) = g_hook.load(std::memory_order_acquire);
    if (!fn || !fn(addr)) return 0;
    track(addr);   // a watched page the hook thawed takes this write as its first
    return 1;
}

int plat_mem_make_writable(uint64_t addr, uint64_t n) {
    if (n == 0) return 1;
    if (addr + n < addr) return 0;
    for (uint64_t a = addr & ~(kPage - 1); a < addr + n;) {
        uint64_t next;
        if (!writable(a, &next)) {
            plat_mem_write_fault(a < addr ? addr : a);
            if (!writable(a, &next)) return 0;
        }
        if (next <= a) return 1;   // the last mapping reaches the top of the address space
        a = next;
    }
    return 1;
}

int plat_mem_read(uint64_t addr, void* out, size_t n) {
    char* dst = (char*)out;
    int retried = 0;
    for (size_t done = 0; done < n;) {
        struct iovec local = {dst + done, n - done};
        struct iovec remote = {(void*)(uintptr_t)(addr + done), n - done};
        ssize_t k = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (k > 0) {
            done += (size_t)k;
        } else if (k < 0 && (errno == ENOSYS || errno == EPERM)) {
            return pipe_copy(addr + done, dst + done, n - done);
        } else if (k < 0 && errno == EFAULT && !retried && thaw_destination((uint64_t)(uintptr_t)(dst + done), n - done)) {
            retried = 1;
        } else {
            return 0;
        }
    }
    return 1;
}

int plat_mem_readable(uint64_t addr, size_t n) {
    uint64_t last = addr + (n ? n : 1) - 1;
    if (last < addr) return 0;
    char c;
    for (uint64_t a = addr;;) {
        if (!plat_mem_read(a, &c, 1)) return 0;
        uint64_t next = (a & ~(kPage - 1)) + kPage;
        if (next == 0 || next > last) return 1;
        a = next;
    }
}

int plat_mem_prefault(uint64_t addr, uint64_t n) {
    if (!n) return 1;
    const uint64_t lo = addr & ~(kPage - 1), hi = addr + n;
    if (hi < addr) return 0;
    return madvise((void*)(uintptr_t)lo, (size_t)(hi - lo), MADV_POPULATE_READ) == 0;
}

void* plat_aligned_alloc(size_t size, size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (alignment & (alignment - 1)) return nullptr;
    void* p = nullptr;
    return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

void plat_aligned_free(void* p) { free(p); }

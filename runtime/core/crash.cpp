// Crash, diagnostic and write-watch handlers. Everything reachable from a fault handler is
// async-signal-safe: reports are formatted with crash_format into stack buffers and written with
// write(2) to standard error and to the log file (opened once more with O_APPEND), never through
// stdio or the heap.
#include "runtime/core/crash.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

// The executable's image, from the linker.
extern "C" char __executable_start[];
extern "C" char _end[];

namespace {

// The rounding in build_rev and the page mask in watch_arm both compute ~(kPage - 1), so this has
// to stay a power of two.
constexpr uint64_t kPage = 4096;
constexpr int kExitCrash = 71;

uint64_t exe_base() { return (uint64_t)(uintptr_t)__executable_start; }

// Half-open range: _end is the first address past the image and doesn't count as inside.
bool in_exe(uint64_t a) { return a >= exe_base() && a < (uint64_t)(uintptr_t)_end; }

// The initial-exec model reads the variable at a fixed offset from the thread pointer. Other
// models may call into the dynamic loader, which can allocate on first use and so must not happen
// in a signal handler.
thread_local Cpu* t_cpu_override __attribute__((tls_model("initial-exec")));   // read in signal context

// A record set through crash_cpu_set on this thread wins over the kernel's. The result can be
// null, and callers test for that before reading registers.
Cpu* current_cpu() { return t_cpu_override ? t_cpu_override : kern_cpu(); }

// ---------------------------------------------------------------------------------------------
// Output

void write_all(int fd, const char* p, size_t n) {
    while (n) {
        // write may accept only part of the buffer, so the loop goes on from where it stopped.
        // EINTR is retried; another error or a zero return drops the rest, since a report has
        // nowhere to send its own failure.
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        p += k;
        n -= (size_t)k;
    }
}

// The log file's descriptor of our own, opened the first time a report finds the log open.
int log_fd() {
    // The atomic is constant-initialised, so this static needs no guard lock that a signal could
    // interrupt. A failed open leaves -1 in place, and the next report tries again.
    static std::atomic<int> fd{-1};
    int f = fd.load(std::memory_order_acquire);
    if (f >= 0) return f;
    const char* path = rt_log_path();
    if (!path) return -1;
    int nf = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (nf < 0) return -1;
    int expect = -1;
    // Two threads may both have opened the file. The loser closes its own descriptor and returns
    // the winner's, which the failed exchange has put in expect.
    if (fd.compare_exchange_strong(expect, nf)) return nf;
    close(nf);
    return expect;
}

// errno is restored because some handlers resume the interrupted code, which may be about to read
// it.
void sig_write(const char* p, size_t n) {
    int saved = errno;
    write_all(2, p, n);
    int f = log_fd();
    if (f >= 0) write_all(f, p, n);
    errno = saved;
}

// One report, written in as few writes as its size allows.
struct Report {
    // Nothing flushes on destruction: whoever fills a Report must call flush at the end, or the
    // text still in buf is lost.
    char buf[6144];
    size_t n = 0;

    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char line[768];
        va_list ap;
        va_start(ap, fmt);
        size_t k = crash_vformat(line, sizeof line, fmt, ap);
        va_end(ap);
        // A formatted piece has at most 767 characters, longer ones being cut, so it always fits
        // once flush has reset n to 0. Keep line smaller than buf if either size changes.
        if (n + k > sizeof buf) flush();
        memcpy(buf + n, line, k);
        n += k;
    }
    void flush() {
        sig_write(buf, n);
        n = 0;
    }
};

// Each call to of hands over the same buffer, so use one result before asking for the next and
// don't pass two from one Desc to a single add.
struct Desc {
    char b[192];
    const char* of(uint64_t a) { return ldr_describe(a, b, sizeof b); }
};

// The guest frame-pointer chain from x29: each frame is {next frame, return address}.
void guest_chain(Report& r, const Cpu* c, int max) {
    Desc d;
    uint64_t fp = c->x[29];
    for (int i = 0; i < max && fp && !(fp & 7); i++) {
        uint64_t fr[2];
        // The chain comes from guest memory that may be corrupt, so it is read through
        // plat_mem_read, and a failed read ends the walk instead of being dereferenced here.
        if (!plat_mem_read(fp, fr, sizeof fr)) break;
        r.add("  guest frame %2d: %s\n", i, d.of(fr[1]));
        // Callers' frames lie at higher addresses, so each link must go strictly up, which also
        // rules out cycles. A jump of more than 0x4000000 bytes (64 MiB) is taken as a broken
        // link.
        if (fr[0] <= fp || fr[0] - fp > 0x4000000) break;
        fp = fr[0];
    }
}

// ---------------------------------------------------------------------------------------------
// Host stack: the unwinder walks out of the handler, through the signal frame, and from the
// faulting instruction on. libgcc finds the frame tables through _dl_find_object, without locks.

struct HostWalk {
    uint64_t rip;
    uint64_t* out;
    int max, n, skipped;
    bool found;
};

// Called by the unwinder once per frame, innermost first. Frames are skipped until one has exactly
// the faulting rip, which leaves out the handler's own frames; after 64 skipped frames the search
// gives up with found still false.
_Unwind_Reason_Code host_step(struct _Unwind_Context* ctx, void* arg) {
    auto* w = (HostWalk*)arg;
    int before = 0;
    uint64_t ip = (uint64_t)_Unwind_GetIPInfo(ctx, &before);
    if (!w->found) {
        if (ip != w->rip) return ++w->skipped < 64 ? _URC_NO_REASON : _URC_END_OF_STACK;
        w->found = true;
    }
    if (ip == 0) return _URC_END_OF_STACK;
    // The store comes before the limit check, so max must be at least 1.
    w->out[w->n++] = ip;
    return w->n < w->max ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Frame 0 is the faulting instruction. Where the tables end at once, the return address at the
// top of the stack stands for the caller.
int host_frames(const PlatFault* f, uint64_t* out, int max) {
    HostWalk w{f->rip, out, max, 0, 0, false};
    _Unwind_Backtrace(host_step, &w);
    if (!w.found) {
        out[0] = f->rip;
        w.n = 1;
    }
    uint64_t ret = 0;
    // This also covers a walk that never met rip, since that case has just set n to 1. The word at
    // rsp is a return address only if the function hasn't moved the stack pointer yet, so the
    // entry is a best guess.
    if (w.n == 1 && max > 1 && plat_mem_read(f->rsp, &ret, sizeof ret) && ret) out[w.n++] = ret;
    return w.n;
}

// Module file name and load address of host addresses, from /proc/self/maps.
struct ModRef {
    char name[96];
    uint64_t base;
};

// Reads lowercase hex digits, as the maps file prints them, and leaves p on the first other
// character. With "1f-" it returns 0x1f and p is on the '-'.
uint64_t hex_field(const char*& p) {
    uint64_t v = 0;
    for (;; p++) {
        int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
        if (d < 0) return v;
        v = v << 4 | (uint64_t)d;
    }
}

// Moves past the current field and the blanks after it. If p is already on a blank, only the
// blanks are skipped, which is why the calls in MapsScan::line outnumber the fields they pass by
// one.
const char* skip_field(const char* p) {
    while (*p && *p != ' ') p++;
    while (*p == ' ') p++;
    return p;
}

// Takes the maps lines in file order and fills out[i] for each address inside the line's range. It
// keeps state between lines, because a module's code mapping usually comes after the mapping of
// its file's start.
struct MapsScan {
    const uint64_t* addr;
    ModRef* out;
    int n;
    bool* done;
    char first_path[1024];   // path of the latest mapping at file offset 0
    uint64_t first_lo;

    void line(const char* s) {
        const char* p = s;
        uint64_t lo = hex_field(p);
        if (*p++ != '-') return;
        uint64_t hi = hex_field(p);
        p = skip_field(skip_field(p));   // to the permissions, past them
        uint64_t off = hex_field(p);
        p = skip_field(skip_field(skip_field(p)));   // to the device, past it and the inode
        const char* path = p;
        if (off == 0) {
            size_t k = strnlen(path, sizeof first_path - 1);
            memcpy(first_path, path, k);
            first_path[k] = 0;
            first_lo = lo;
        }
        for (int i = 0; i < n; i++) {
            if (done[i] || addr[i] < lo || addr[i] >= hi) continue;
            done[i] = true;
            ModRef& m = out[i];
            // With a file mapped at 0x7f0000000000 for offset 0 and its code at 0x7f0000002000, an
            // address in the code gets the base 0x7f0000000000 from first_lo. Without a matching
            // earlier mapping, the base is the mapping's start minus its file offset.
            m.base = *path && strcmp(path, first_path) == 0 ? first_lo : lo - off;
            const char* slash = strrchr(path, '/');
            // Anonymous mappings have an empty path and are named "?"; otherwise the part after
            // the last slash is used, cut to fit name.
            const char* name = *path ? slash ? slash + 1 : path : "?";
            size_t k = strnlen(name, sizeof m.name - 1);
            memcpy(m.name, name, k);
            m.name[k] = 0;
        }
    }
};

void find_modules(const uint64_t* addr, int n, ModRef* out) {
    bool done[32] = {};
    // Defaults come first, so an address in no mapping, or a failed open, still gives a printable
    // entry: name "?" and base 0, which makes the printed offset the absolute address.
    for (int i = 0; i < n; i++) {
        memcpy(out[i].name, "?", 2);
        out[i].base = 0;
    }
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // done has 32 entries, so no more than 32 addresses are looked up; later ones keep their
    // defaults.
    MapsScan scan{addr, out, n < 32 ? n : 32, done, {}, 0};
    char chunk[2048], line[1024];
    size_t len = 0;
    for (;;) {
        ssize_t k = read(fd, chunk, sizeof chunk);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        for (ssize_t i = 0; i < k; i++) {
            if (chunk[i] != '\n') {
                // A line can span two reads, so it is collected across chunks. Characters beyond
                // the 1023rd are dropped up to the newline, which shortens a very long path but
                // keeps the address fields at the front.
                if (len < sizeof line - 1) line[len++] = chunk[i];
                continue;
            }
            line[len] = 0;
            scan.line(line);
            len = 0;
        }
    }
    close(fd);
}

// ---------------------------------------------------------------------------------------------
// Host functions by address: one row per translated function, sorted by host address.

struct FnRev {
    uint64_t host;
    uint64_t guest;
};

// g_rev, g_rev_n and g_rev_bytes may be read only after state 2 has been seen with acquire order;
// the release store in rev_ready publishes them.
std::atomic<int> g_rev_state{0};   // 0 not built, 1 being built, 2 ready
FnRev* g_rev;
size_t g_rev_n;
size_t g_rev_bytes;

// Builds the table with mmap: it may run first inside a fault handler.
bool build_rev() {
    RtModule mods[16];
    int m = rt_linked_modules(mods, 16);
    size_t total = 0;
    for (int i = 0; i < m; i++) total += mods[i].count;
    // Rounds up to whole pages: 300 rows of 16 bytes are 4800 bytes and become 8192. At least one
    // row is counted, because mmap rejects a length of zero.
    size_t bytes = ((total ? total : 1) * sizeof(FnRev) + kPage - 1) & ~(kPage - 1);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    auto* rows = (FnRev*)p;
    size_t k = 0;
    for (int i = 0; i < m; i++)
        for (uint64_t j = 0; j < mods[i].count; j++) rows[k++] = {(uint64_t)(uintptr_t)mods[i].fns[j], mods[i].addrs[j]};
    // lifted_function does a binary search on host, so the rows must be in ascending order.
    // std::sort works in place, without the heap.
    std::sort(rows, rows + k, [](const FnRev& a, const FnRev& b) { return a.host < b.host; });
    g_rev = rows;
    g_rev_n = k;
    g_rev_bytes = bytes;
    return true;
}

bool rev_ready() {
    if (g_rev_state.load(std::memory_order_acquire) == 2) return true;
    int expect = 0;
    if (g_rev_state.compare_exchange_strong(expect, 1, std::memory_order_acq_rel)) {
        bool ok = build_rev();
        // A failed build goes back to state 0, so a later call can try again.
        g_rev_state.store(ok ? 2 : 0, std::memory_order_release);
        return ok;
    }
    // The wait is bounded because the builder may be this very thread, interrupted by the fault
    // now being handled; it could then never finish while we wait. Giving up only costs the
    // function name in the report.
    for (int i = 0; i < 100000 && g_rev_state.load(std::memory_order_acquire) == 1; i++) sched_yield();
    return g_rev_state.load(std::memory_order_acquire) == 2;
}

// ---------------------------------------------------------------------------------------------
// Write watch

constexpr int kWatchReports = 16;

std::atomic<uint64_t> g_watch_page{0};
// The watch thread moves 0 to 1, and back when the arming no longer holds. watch_handler moves 1
// to 2 and then to 0, so state 2 belongs to the thread that is reporting.
std::atomic<int> g_watch_armed{0};   // 0 writable, 1 write-protected by the thread, 2 in a report
std::atomic<int> g_watch_hits{0};

// Committed and writable for the guest and on the host.
bool watch_page_open(uint64_t page) {
    RtMemoryInfo mi = {};
    mem_query(page, &mi);
    if (mi.state == ST_FREE || mi.state == ST_INACCESSIBLE || !(mi.perm & 2)) return false;
    uint64_t end;
    // Anything but plain read-write on the host means that the page is protected for some other
    // reason, and the watch leaves it alone.
    return plat_mem_state(page, page + kPage, &end) == PLAT_PROT_RW;
}

// Still read-only by our doing: a decommit, a thaw or a guest permission change undoes the arming.
bool watch_page_held(uint64_t page) {
    RtMemoryInfo mi = {};
    mem_query(page, &mi);
    uint64_t end;
    return (mi.perm & 2) && plat_mem_state(page, page + kPage, &end) == PLAT_PROT_READ;
}

// An exchange rather than a plain store: if a handler has meanwhile claimed the page with state 2,
// its claim must stand.
void disarm_if_armed() {
    int one = 1;
    g_watch_armed.compare_exchange_strong(one, 0);
}

// Polls to put the protection back after each report. Writes made while the page is open aren't
// seen, so the watch samples writers instead of catching every write.
void watch_thread(void*) {
    uint64_t page = g_watch_page.load(std::memory_order_acquire);
    while (g_watch_hits.load(std::memory_order_acquire) < kWatchReports) {
        int armed = g_watch_armed.load(std::memory_order_acquire);
        if (armed == 0 && watch_page_open(page)) {
            if (mem_frozen(page)) mem_thaw(page, kPage);
            // Armed before protected: a write that faults in between must find the watch.
            g_watch_armed.store(1, std::memory_order_release);
            if (!plat_mem_protect(page, kPage, PLAT_PROT_READ)) disarm_if_armed();
        } else if (armed == 1 && !watch_page_held(page)) {
            disarm_if_armed();
        }
        // Checks each millisecond while armed or in a report, and every 50 ms while the page is
        // open or can't be protected.
        plat_sleep_ms(g_watch_armed.load(std::memory_order_acquire) ? 1 : 50);
    }
    // A page still armed is released by its next write, which is then not reported.
}

void watch_report(const PlatFault* f) {
    Report r;
    Desc d;
    // 0 means that no translated function was found; the report then prints f_0 and "?".
    uint64_t g = lifted_function(f->rip);
    r.add("watch: write %#llx from host quil rip %p, lifted f_%llx = %s\n", (unsigned long long)f->addr,
          (void*)(uintptr_t)f->rip, (unsigned long long)g, g ? d.of(g) : "?");
    uint64_t frames[24];
    int n = host_frames(f, frames, 24);
    for (int i = 0; i < n; i++)
        if (frames[i] >= exe_base() && frames[i] - exe_base() <= 0x0FFFFFFF)
            r.add("  host quil+%#llx\n", (unsigned long long)(frames[i] - exe_base()));
    if (const Cpu* c = current_cpu()) {
        r.add("  lr %s\n", d.of(c->x[30]));
        guest_chain(r, c, 12);
    }
    r.flush();
}

// ---------------------------------------------------------------------------------------------
// Formatting

char* put_unsigned(char* end, unsigned long long v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        *--end = digits[v % base];
        v /= base;
    } while (v);
    return end;
}

}  // namespace

// Handles the flags '-', '0' and '#', a width, l, ll and z, and the conversions d i u x X p s c
// and %. There is no precision and no floating point. Unlike vsnprintf it returns the length
// actually stored after truncation, so callers can copy that many bytes.
size_t crash_vformat(char* out, size_t cap, const char* fmt, va_list ap) {
    if (cap == 0) return 0;
    size_t n = 0;
    auto put = [&](const char* s, size_t k) {
        // n + 1 < cap keeps one byte free for the terminator written at the end.
        for (size_t i = 0; i < k && n + 1 < cap; i++) out[n++] = s[i];
    };
    auto pad = [&](char c, int k) {
        for (; k > 0 && n + 1 < cap; k--) out[n++] = c;
    };
    for (const char* f = fmt; *f; f++) {
        if (*f != '%') {
            put(f, 1);
            continue;
        }
        bool left = false, zero = false, alt = false;
        for (f++;; f++) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else if (*f == '#')
                alt = true;
            else
                break;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        int lng = 0;
        for (; *f == 'l'; f++) lng++;
        if (*f == 'z') {
            // size_t has 64 bits here, so z is read like ll.
            lng = 2;
            f++;
        }
        char num[32];
        char* end = num + sizeof num;
        const char* body = end;
        const char* prefix = "";
        bool numeric = true;
        switch (*f) {
        case 'd':
        case 'i': {
            long long v = lng >= 2 ? va_arg(ap, long long) : lng == 1 ? va_arg(ap, long) : va_arg(ap, int);
            // Negating in unsigned arithmetic also works for the most negative value, whose
            // magnitude doesn't fit in a signed long long.
            unsigned long long mag = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            body = put_unsigned(end, mag, 10, false);
            if (v < 0) prefix = "-";
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = lng >= 2   ? va_arg(ap, unsigned long long)
                                   : lng == 1 ? va_arg(ap, unsigned long)
                                              : va_arg(ap, unsigned);
            body = put_unsigned(end, v, *f == 'u' ? 10 : 16, *f == 'X');
            if (alt && v && *f != 'u') prefix = *f == 'X' ? "0X" : "0x";
            break;
        }
        case 'p': {
            uintptr_t v = (uintptr_t)va_arg(ap, void*);
            if (v) {
                body = put_unsigned(end, v, 16, false);
                prefix = "0x";
            } else {
                body = "(nil)";
                end = (char*)body + 5;
                numeric = false;
            }
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            body = s ? s : "(null)";
            end = (char*)body + strlen(body);
            numeric = false;
            break;
        }
        case 'c':
            num[0] = (char)va_arg(ap, int);
            body = num;
            end = num + 1;
            numeric = false;
            break;
        case '%':
            put("%", 1);
            continue;
        case 0:
            // The loop's own f++ then lands on the terminator again and ends the loop; without the
            // step back it would run past the end of the string.
            f--;   // a lone '%' at the end
            continue;
        default:
            put(f, 1);
            continue;
        }
        int len = (int)(end - body), plen = (int)strlen(prefix);
        // Blanks go before the prefix and zeros after it. For "%#06x" with 0x2a, the body is "2a"
        // and the prefix "0x", so fill is 6 - 2 - 2 = 2 and the result is "0x002a". Text longer
        // than the width makes fill negative, and pad then adds nothing.
        int fill = width - len - plen;
        if (!left && !(zero && numeric)) pad(' ', fill);
        put(prefix, (size_t)plen);
        if (!left && zero && numeric) pad('0', fill);
        put(body, (size_t)len);
        if (left) pad(' ', fill);
    }
    out[n] = 0;
    return n;
}

size_t crash_format(char* out, size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    size_t n = crash_vformat(out, cap, fmt, ap);
    va_end(ap);
    return n;
}

// Applies to the calling thread only; null goes back to the kernel's record.
void crash_cpu_set(Cpu* c) { t_cpu_override = c; }

uint64_t lifted_function(uint64_t rip) {
    if (!in_exe(rip) || !rev_ready() || g_rev_n == 0) return 0;
    // upper_bound finds the first start above rip, so the row before it is the last start at or
    // below it. With starts at 0x100 and 0x200, 0x1ff gives the row of 0x100. If the first row is
    // already above rip, there is no row before it and the result is 0.
    const FnRev* hit = std::upper_bound(g_rev, g_rev + g_rev_n, rip, [](uint64_t a, const FnRev& r) { return a < r.host; });
    return hit == g_rev ? 0 : hit[-1].guest;
}

// Drops the table so that the next lookup builds it afresh from the linked modules. No other
// thread may be in a lookup meanwhile, because the rows are unmapped here.
void lifted_function_reset() {
    if (g_rev_state.load(std::memory_order_acquire) == 2) munmap(g_rev, g_rev_bytes);
    g_rev = nullptr;
    g_rev_n = 0;
    g_rev_state.store(0, std::memory_order_release);
}

void crash_handler(PlatCrash* c) {
    static std::atomic<int> busy{0};
    // Also reached when writing the report crashes itself; the handler then waits out the 300
    // steps of 10 ms, about 3 seconds, and exits instead of recursing.
    if (busy.exchange(1)) {
        // The first crash is writing its report and ends the process; give it time to finish.
        struct timespec ten_ms = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 300; i++) nanosleep(&ten_ms, nullptr);
        _exit(kExitCrash);
    }
    Report r;
    Desc d;
    r.add("FATAL: %s (%#x) at host %p (tr9+%#llx)", c->what ? c->what : "?", c->code, (void*)(uintptr_t)c->rip,
          (unsigned long long)c->offset);
    // A negative access means that there is no address to report.
    if (c->access >= 0)
        r.add(", %s address %#llx", c->access == 1 ? "writing" : c->access == 8 ? "executing" : "reading",
              (unsigned long long)c->addr);
    r.add("\n");
    if (uint64_t g = lifted_function(c->rip)) r.add("  in lifted function f_%llx = %s\n", (unsigned long long)g, d.of(g));
    if (const Cpu* cpu = current_cpu()) {
        // Four registers to a line. x28 to x30 get no line break, so sp follows them as the fourth
        // column.
        for (int i = 0; i < 31; i++)
            r.add("  x%-2d %016llx%s", i, (unsigned long long)cpu->x[i], i % 4 == 3 && i <= 27 ? "\n" : "");
        const char* slot = hostfn_name(cpu->pc);
        r.add("  sp  %016llx\n  pc  %016llx%s%s  lr %s\n", (unsigned long long)cpu->sp, (unsigned long long)cpu->pc,
              slot ? " host function " : "", slot ? slot : "", d.of(cpu->x[30]));
        guest_chain(r, cpu, 32);
    } else {
        r.add("  not on a guest thread\n");
    }
    r.flush();
    // Standard output and error are unbuffered and the report went out through write(2): nothing
    // is left to flush, and _exit is what a signal handler may call.
    _exit(kExitCrash);
}

// Only reports: every path returns CONTINUE_SEARCH, so the fault still goes on to the handlers
// after this one.
int diag_handler(PlatFault* f) {
    switch (f->code) {
    case PLAT_EXC_ACCESS_VIOLATION:
    case PLAT_EXC_IN_PAGE_ERROR:
    case PLAT_EXC_ILLEGAL_INSTRUCTION:
    case PLAT_EXC_INT_DIVIDE_BY_ZERO:
    case PLAT_EXC_PRIVILEGED_INSTRUCTION:
    case PLAT_EXC_STACK_OVERFLOW: break;
    default: return PLAT_FAULT_CONTINUE_SEARCH;
    }
    // Our own code: the crash handler or the code's own handling deals with it.
    if (in_exe(f->rip)) return PLAT_FAULT_CONTINUE_SEARCH;
    static std::atomic<int> foreign{0};
    // Libraries may raise and handle such faults routinely, so only the first 20 are reported per
    // process.
    if (foreign.fetch_add(1, std::memory_order_relaxed) >= 20) return PLAT_FAULT_CONTINUE_SEARCH;

    uint64_t frames[16];
    int n = host_frames(f, frames, 16);
    ModRef mods[16];
    find_modules(frames, n, mods);
    Report r;
    Desc d;
    const Cpu* c = current_cpu();
    // mods[0] belongs to frame 0, the faulting instruction, so rip minus its base is the offset
    // within that module.
    r.add("exception %#lx in %s+%#llx (thread %lu%s%s)", (unsigned long)f->code, mods[0].name,
          (unsigned long long)(f->rip - mods[0].base), (unsigned long)syscall(SYS_gettid), c ? ", guest lr " : "",
          c ? d.of(c->x[30]) : "");
    if (f->code == PLAT_EXC_ACCESS_VIOLATION && f->access >= 0) r.add(", address %#llx", (unsigned long long)f->addr);
    r.add("\n");
    for (int i = 0; i < n && frames[i]; i++)
        r.add("  host frame %2d: %s+%#llx\n", i, mods[i].name, (unsigned long long)(frames[i] - mods[i].base));
    r.flush();
    return PLAT_FAULT_CONTINUE_SEARCH;
}

int watch_handler(PlatFault* f) {
    uint64_t page = g_watch_page.load(std::memory_order_acquire);
    if (!page || f->code != PLAT_EXC_ACCESS_VIOLATION || f->access != 1 || (f->addr & ~(kPage - 1)) != page)
        return PLAT_FAULT_CONTINUE_SEARCH;
    int expect = 1;
    // Of several threads that fault on the page at once, one gets from 1 to 2 and reports. On
    // failure, expect holds the state that was found, and the next line decides on it.
    if (!g_watch_armed.compare_exchange_strong(expect, 2, std::memory_order_acq_rel)) {
        if (expect != 2) return PLAT_FAULT_CONTINUE_SEARCH;
        // Another thread's report is making the page writable: retry the write.
        sched_yield();
        return PLAT_FAULT_CONTINUE_EXECUTION;
    }
    // The page must be writable before the handler returns, as the same write is then executed
    // again and would fault once more.
    plat_mem_protect(page, kPage, PLAT_PROT_RW);
    if (g_watch_hits.load(std::memory_order_acquire) < kWatchReports) {
        watch_report(f);
        g_watch_hits.fetch_add(1, std::memory_order_acq_rel);
    }
    sched_yield();
    // Last on purpose: while the state is 2, late faulters retry their write and the watch thread
    // leaves the page alone. Only 0 lets it arm the page again.
    g_watch_armed.store(0, std::memory_order_release);
    return PLAT_FAULT_CONTINUE_EXECUTION;
}

void watch_arm(const char* value) {
    char* end = nullptr;
    errno = 0;
    // Testing the first character refuses the blanks and signs that strtoull would skip. For null,
    // empty or refused input, end stays null and the check below rejects it. A leading 0x is
    // accepted, and a value too large sets errno.
    unsigned long long v = value && isxdigit((unsigned char)value[0]) ? strtoull(value, &end, 16) : 0;
    if (!end || *end || errno) {
        rt_log("watch: QUIL_WATCH must be a hexadecimal guest address, not '%s'", value ? value : "");
        return;
    }
    // The whole page is watched: 0x12345678 gives 0x12345000. Page 0 stands for "no watch" and is
    // refused. Only the first call takes effect, so the page never changes once the handler and
    // the thread have read it.
    uint64_t page = v & ~(kPage - 1);
    uint64_t none = 0;
    if (!page || !g_watch_page.compare_exchange_strong(none, page)) return;
    rev_ready();   // build the function table here rather than in the first report
    // The page is stored before this point because both the handler and the thread read it.
    plat_fault_handler_add(watch_handler, 1);
    plat_thread_spawn(watch_thread, nullptr, nullptr, 0);
}

// Three separate loads, so the values may come from slightly different moments.
void watch_state(WatchState* out) {
    out->page = g_watch_page.load(std::memory_order_acquire);
    out->armed = g_watch_armed.load(std::memory_order_acquire);
    out->hits = g_watch_hits.load(std::memory_order_acquire);
}

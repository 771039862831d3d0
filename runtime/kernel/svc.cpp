// Supervisor-call entry: kernel calls go to the kernel, memory calls to guest memory, IPC calls
// to the IPC layer; process exit, break, debug output and system information are answered here.
#include "runtime/kernel/svc.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/services/ipc.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

// Routes each supervisor call a guest thread makes and leaves the answer in the guest's registers.
// rt_svc wraps svc_body with the bookkeeping that marks the thread as inside the host; svc_body
// offers the number to the kernel first and then switches on it. Calls that nothing answers end in
// svc_fatal, which logs registers and the guest call chain and does not return. The call count and
// the exception page are shared between threads and accessed atomically, while the tick factors
// are set once during static initialization and then only read.
void (*svc_test_exit_hook)(int code);
// Weak, so a strong definition elsewhere wins at link time and is then what get_info reports for
// id 18.
extern const uint64_t rt_title_id __attribute__((weak));
const uint64_t rt_title_id = 0x0100D2F6A8E71000ull;

// Services of later areas, until they exist.
__attribute__((weak)) void vk_pipeline_save() {}

namespace {

constexpr uint64_t kTickHz = 19200000;
constexpr uint64_t kDebugStringMax = 65536;
constexpr uint64_t kFrameSpan = 0x4000000;
constexpr int kFrames = 32;

uint64_t g_svcs;
uint64_t g_tick_q, g_tick_r;
uint64_t g_exc_page;

// Splits 19.2 MHz / f into a whole part and a 64-bit binary fraction, so rt_ticks needs no
// division. At f = 38.4 MHz the whole part is 0 and the fraction 2^63, one half.
void tick_scale_init() {
    uint64_t f = plat_counter_hz();
    // Equality belongs in this branch: the other formula would give exactly 2^64, which truncates
    // to 0 and would stop the clock.
    if (f <= kTickHz) {
        g_tick_q = kTickHz / f;
        g_tick_r = (uint64_t)(((unsigned __int128)(kTickHz % f) << 64) / f);
    } else {
        g_tick_q = 0;
        g_tick_r = (uint64_t)(((unsigned __int128)kTickHz << 64) / f);
    }
}

// Runs the scaling during static initialization; until then both factors are zero and rt_ticks
// returns 0.
struct TickInit {
    TickInit() { tick_scale_init(); }
} g_tick_init;

struct SvcName {
    uint32_t number;
    const char* name;
};

// Used for messages only; a number absent here can still be served, and prints as "unknown" if it
// ends in svc_fatal.
const SvcName kNames[] = {
    {0x13, "MapSharedMemory"}, {0x14, "UnmapSharedMemory"}, {0x23, "SendAsyncRequestWithUserBuffer"},
    {0x28, "ReturnFromException"}, {0x2a, "FlushEntireDataCache"}, {0x2f, "GetLastThreadInfo"},
    {0x32, "SetThreadActivity"}, {0x33, "GetThreadContext3"}, {0x36, "SynchronizePreemptionState"},
    {0x40, "CreateSession"}, {0x41, "AcceptSession"}, {0x43, "ReplyAndReceive"},
    {0x44, "ReplyAndReceiveWithUserBuffer"}, {0x48, "MapPhysicalMemoryUnsafe"}, {0x49, "UnmapPhysicalMemoryUnsafe"},
    {0x4b, "CreateCodeMemory"}, {0x50, "CreateSharedMemory"}, {0x51, "MapTransferMemory"},
    {0x52, "UnmapTransferMemory"}, {0x70, "CreatePort"}, {0x72, "ConnectToPort"},
};

const char* svc_name(uint32_t number) {
    for (const SvcName& n : kNames)
        if (n.number == number) return n.name;
    return "unknown";
}

const char* describe(uint64_t addr, char (&buf)[160]) { return ldr_describe(addr, buf, sizeof buf); }

// Half-open ranges: [0x1000, 0x2000) and [0x2000, 0x3000) do not overlap, and an empty range
// overlaps nothing.
bool overlaps(uint64_t a, uint64_t an, uint64_t b, uint64_t bn) { return an && bn && a < b + bn && b < a + an; }

void query_memory(Cpu* c) {
    // Both arguments are read before x0 and x1 are overwritten with the results. The guest buffer
    // is written only when the query succeeds.
    uint64_t out = c->x[0], addr = c->x[2];
    RtMemoryInfo m;
    int r = kern_query_memory(addr, &m);
    if (r == 0 && out) {
        mem_thaw(out, sizeof m);
        memcpy((void*)out, &m, sizeof m);
    }
    c->x[0] = (uint32_t)r;
    c->x[1] = 0;
}

void get_info(Cpu* c, uint32_t number, uint64_t pc) {
    uint32_t id = (uint32_t)c->x[1];
    uint64_t v;
    // mem_info gets the first say; the chain below sees only ids it declines.
    if (mem_info(id, &v)) {
    } else if (id == 0) {
        v = 7;
    } else if (id == 1) {
        v = 0x0FFFFFFFF0000000ull;
    } else if (id == 8 || id == 10) {
        v = 0;
    } else if (id == 11) {
        if (!plat_random(&v, sizeof v)) rt_fatal("GetInfo 11: no random bytes from the system");
    } else if (id == 18) {
        v = rt_title_id;
    } else if (id == 20) {
        // The page is allocated on the first query and then kept, so later callers get the same
        // address.
        v = __atomic_load_n(&g_exc_page, __ATOMIC_ACQUIRE);
        if (!v) {
            uint64_t page = mem_kernel_alloc(4096, 4096), none = 0;
            if (__atomic_compare_exchange_n(&g_exc_page, &none, page, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                v = page;
            } else {
                // Another thread published its page first. The failed exchange has stored that
                // address in none, so this thread frees its own page and returns the winner's.
                mem_kernel_free(page, 4096);
                v = none;
            }
        }
    } else if (id == 23) {
        v = 1;
    } else {
        char why[128];
        snprintf(why, sizeof why, "GetInfo id %u (handle %#x, sub id %#llx)", id, (uint32_t)c->x[2],
                 (unsigned long long)c->x[3]);
        svc_fatal(c, number, pc, why);
    }
    c->x[0] = 0;
    c->x[1] = v;
}

void svc_break(Cpu* c, uint32_t number, uint64_t pc) {
    uint64_t reason = c->x[0], info = c->x[1], size = c->x[2];
    uint32_t word = 0;
    // The word is for the log only and stays 0 when the guest gives no readable info of at least 4
    // bytes.
    if (info && size >= 4 && plat_mem_readable(info, 4)) memcpy(&word, (const void*)info, 4);
    char b[160];
    rt_log("guest Break reason %#llx result %#x at %s", (unsigned long long)reason, word, describe(pc, b));
    // Bit 31 marks a break the guest continues from: 0x80000001 is logged and returns 0, while 1
    // stops the run.
    if (!(reason & 0x80000000ull)) svc_fatal(c, number, pc, "Break (the SDK aborted)");
    c->x[0] = 0;
}

void svc_exit_process(uint64_t pc) {
    char b[160];
    rt_log("guest ExitProcess at %s; exiting", describe(pc, b));
    // Saves, pipelines, profile and buffered output are written before plat_exit; with the test
    // hook set they are still written, but control returns to the guest.
    fs_save_flush();
    vk_pipeline_save();
    prof_write();
    fflush(nullptr);
    if (svc_test_exit_hook) {
        svc_test_exit_hook(0);
        return;
    }
    plat_exit(0);
}

void svc_body(Cpu* c, uint32_t number, uint64_t pc) {
    __atomic_add_fetch(&g_svcs, 1, __ATOMIC_RELAXED);
    if (rt_trace & RT_TRACE_SVC) {
        char b[160];
        rt_log("svc %#x at %s x0=%#llx x1=%#llx x2=%#llx x3=%#llx", number, describe(pc, b),
               (unsigned long long)c->x[0], (unsigned long long)c->x[1], (unsigned long long)c->x[2],
               (unsigned long long)c->x[3]);
    }
    // A true result means the kernel has already set the registers, so nothing below may touch
    // them.
    if (kern_svc(c, number)) return;
    switch (number) {
    case 0x01: {
        uint64_t addr = 0;
        uint32_t r = mem_set_heap_size(c->x[1], &addr);
        c->x[0] = r;
        // x1 is replaced only on success; after an error the guest keeps its own value.
        if (r == 0) c->x[1] = addr;
        return;
    }
    case 0x02: c->x[0] = mem_set_permission(c->x[0], c->x[1], (uint32_t)c->x[2]); return;
    case 0x03: c->x[0] = mem_set_attribute(c->x[0], c->x[1], (uint32_t)c->x[2], (uint32_t)c->x[3]); return;
    case 0x04: {
        uint64_t sb, ss;
        kern_main_stack(&sb, &ss);
        // A mapping whose range at x0 touches the main thread's stack is refused before mem_map
        // sees it.
        c->x[0] = overlaps(c->x[0], c->x[2], sb, ss) ? MEM_BAD_STATE : mem_map(c->x[0], c->x[1], c->x[2]);
        return;
    }
    case 0x05: c->x[0] = mem_unmap(c->x[0], c->x[1], c->x[2]); return;
    case 0x06: query_memory(c); return;
    case 0x07: svc_exit_process(pc); return;
    case 0x15:
    case 0x1f:
    case 0x21:
    case 0x22:
        if (!ipc_svc(c, number)) svc_fatal(c, number, pc, "not handled by ipc.c");
        return;
    case 0x26: svc_break(c, number, pc); return;
    case 0x27: {
        uint64_t len = c->x[1];
        if (len > kDebugStringMax) svc_fatal(c, number, pc, "debug string longer than 64 KiB");
        // An empty string succeeds whatever its pointer; otherwise the whole range must be
        // readable before the host reads it.
        if (len) {
            if (!plat_mem_readable(c->x[0], len)) svc_fatal(c, number, pc, "debug string in unreadable memory");
            fflush(stdout);
            rt_log_raw((const char*)c->x[0], len);
        }
        c->x[0] = 0;
        return;
    }
    case 0x29: get_info(c, number, pc); return;
    case 0x2c: c->x[0] = mem_map_physical(c->x[0], c->x[1]); return;
    case 0x2d: c->x[0] = mem_unmap_physical(c->x[0], c->x[1]); return;
    default: svc_fatal(c, number, pc, "not implemented");
    }
}

}  // namespace

void rt_svc(Cpu* c, uint32_t number, uint64_t pc) {
    kern_checkpoint();
    RtThread* t = c->thread;
    // Decided once on entry, so the increment and decrement stay paired even if tracking is
    // switched during the call.
    if (!kern_host_track || !t) {
        svc_body(c, number, pc);
        return;
    }
    __atomic_add_fetch(&t->host_depth, 1, __ATOMIC_RELAXED);
    svc_body(c, number, pc);
    // Only the outermost exit acts on a pending preemption: going from 2 to 1 skips it, going from
    // 1 to 0 checks the flag.
    if (__atomic_sub_fetch(&t->host_depth, 1, __ATOMIC_RELAXED) == 0 && __atomic_load_n(&t->preempt, __ATOMIC_ACQUIRE))
        kern_host_left(t);
}

uint64_t rt_ticks() {
    uint64_t n = plat_counter();
    // The 128-bit product keeps the fraction step from overflowing; its upper half is the whole
    // ticks. With a fraction of 2^63, a count of 1001 gives 500.
    return n * g_tick_q + (uint64_t)(((unsigned __int128)n * g_tick_r) >> 64);
}

void rt_udf(Cpu* c, uint64_t pc) {
    char a[160], b[160];
    rt_fatal("undefined instruction at %s (lr %s)", describe(pc, a), describe(c->x[30], b));
}

void rt_brk(Cpu* c, uint32_t imm, uint64_t pc) {
    char a[160], b[160];
    rt_fatal("brk #%#x at %s (lr %s)", imm, describe(pc, a), describe(c->x[30], b));
}

void rt_stats(RtStats* out) {
    // The three figures are read one after another, so they are not a single snapshot while guest
    // threads run.
    out->svcs = __atomic_load_n(&g_svcs, __ATOMIC_RELAXED);
    out->threads = kern_threads_created();
    out->host_calls = hostfn_calls();
}

RtStats rt_stats() {
    RtStats s;
    rt_stats(&s);
    return s;
}

void svc_fatal(const Cpu* c, uint32_t number, uint64_t pc, const char* reason) {
    const char* name = svc_name(number);
    // Pending stdout text goes out first, so it precedes the fatal report.
    fflush(stdout);
    char b[160];
    rt_logf("FATAL: svc #%#x %s at %s: %s\n  x0 %#llx x1 %#llx x2 %#llx x3 %#llx\n", number, name, describe(pc, b),
            reason, (unsigned long long)c->x[0], (unsigned long long)c->x[1], (unsigned long long)c->x[2],
            (unsigned long long)c->x[3]);
    kern_backtrace(c);
    // This closing text is the same for every caller; the specific reason appears only in the line
    // logged above.
    rt_fatal("svc #%#x %s is not implemented", number, name);
}

void kern_backtrace(const Cpu* c) {
    char b[160];
    rt_logf("  lr %s\n", describe(c->x[30], b));
    uint64_t fp = c->x[29];
    // The chain comes from guest memory and may be damaged, so each record must be aligned and
    // readable before it is used. Its first word is the caller's frame pointer, its second the
    // return address.
    for (int i = 0; i < kFrames && fp && !(fp & 7) && plat_mem_readable(fp, 16); i++) {
        const uint64_t* frame = (const uint64_t*)fp;
        rt_logf("  guest frame %2d: %s\n", i, describe(frame[1], b));
        uint64_t next = frame[0];
        // Frames must climb, by at most 64 MiB a step, which rules out loops; a zero link also
        // ends the walk here.
        if (next <= fp || next - fp > kFrameSpan || (next & 7)) break;
        fp = next;
    }
}

// The sampling profiler: with QUIL_PROFILE naming a file, a sampler thread interrupts every other
// thread of the process once a millisecond (a SIGPROF sent with tgkill; the handler reads the
// interrupted instruction pointer from its ucontext and, with chains on, copies the top of the
// stack), counts instruction addresses and call chains in fixed tables, and at exit writes the
// profile: header, threads, modules (dl_iterate_phdr), addresses and stacks by count. With
// QUIL_PROFILE_SLOW a slow presented frame also gets a file of its own with the time line of the
// samples of that frame.
#include <dirent.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/present/prof.h"

namespace {

constexpr int kDepth = 24, kThreads = 512, kRing = 32768, kStalls = 1024, kSlowFiles = 64;
constexpr uint32_t kRips = 65536, kStacks = 32768, kProbe = 64;
constexpr size_t kStackCopy = 64 * 1024, kStackCopyOutside = 8 * 1024;
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;

struct RipCount {
    uint64_t rip, n;
};
struct StackCount {
    uint64_t hash, n;
    uint32_t depth;
    uint64_t rip[kDepth];
};
struct ThreadSlot {
    uint32_t tid;
    uint64_t n, in_exe, cycles;
    uint32_t depth;
    uint64_t last[kDepth];
};
struct Sample {
    uint64_t t;
    uint32_t tid, depth;
    uint64_t rip[kDepth];
};

// A mapped range of the process: stacks are copied only inside one, frames are code inside an
// executable one.
struct Range {
    uint64_t lo, hi;
    int exec;
};
constexpr int kRanges = 4096;

RipCount table[kRips];
StackCount stacks[kStacks];
ThreadSlot threads[kThreads], threads_next[kThreads];
int n_threads;
// The counts of threads that ended after they were sampled, so that the threads' counts still add
// up to the samples; past the table's end they add up in the last entry, of thread 0.
struct EndedThread {
    uint32_t tid;
    uint64_t n, in_exe;
};
EndedThread ended[kThreads];
int n_ended;
Sample ring[kRing], stalls[kStalls];
uint64_t ring_n, stall_n;
Range ranges[kRanges];
std::atomic<int> n_ranges;

char out_path[512];
int only_render, only_main, chains;
uint64_t slow_ns, frame_lo, frame_hi, world_lo, world_hi, exe_lo, exe_hi;
std::atomic<uint64_t> cur_frame;
std::atomic<uint64_t> total, rounds;   // samples taken; rounds of the sampler since its start
uint64_t dropped, stacks_dropped;
std::atomic<int> stop, written;
PlatThread* sampler;
uint64_t dump_lo, dump_frame;
std::atomic<uint64_t> dump_hi;
int slow_written;

// The hand-over between the sampler and the signal handler of the thread it interrupts.
enum { H_IDLE, H_ASKED, H_BUSY, H_DONE };
std::atomic<int> h_state;
int h_sig;
std::atomic<uint32_t> h_tid;
uint64_t h_rip, h_sp, h_rbp;
size_t h_copied;
size_t h_cap;
alignas(16) uint8_t stk_buf[kStackCopy];

const Range* range_of(uint64_t a) {
    const int n = n_ranges.load(std::memory_order_acquire);
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (ranges[mid].hi <= a) lo = mid + 1;
        else hi = mid;
    }
    return lo < n && ranges[lo].lo <= a ? &ranges[lo] : nullptr;
}

// The top of the interrupted stack, redzones of the address sanitizer included. Words that other
// threads change meanwhile (their atomics on this stack) serve as well as any: they are only
// candidate return addresses, so the thread checker does not watch these reads.
__attribute__((no_sanitize("address", "thread"))) void copy_stack(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        uint64_t w;
        __builtin_memcpy(&w, from + i, 8);
        __builtin_memcpy(to + i, &w, 8);
    }
}

void on_signal(int, siginfo_t*, void* ucv) {
    const int saved = errno;
    // A signal that arrives after its request was given up finds another thread asked for.
    int want = H_ASKED;
    if ((uint32_t)syscall(SYS_gettid) != h_tid || !h_state.compare_exchange_strong(want, H_BUSY)) {
        errno = saved;
        return;
    }
    const mcontext_t& m = ((ucontext_t*)ucv)->uc_mcontext;
    h_rip = (uint64_t)m.gregs[REG_RIP];
    h_sp = (uint64_t)m.gregs[REG_RSP];
    h_rbp = (uint64_t)m.gregs[REG_RBP];
    h_copied = 0;
    if (h_cap)
        if (const Range* r = range_of(h_sp)) {
            const size_t n = std::min<uint64_t>(h_cap, r->hi - h_sp) & ~(size_t)7;
            copy_stack(stk_buf, (const uint8_t*)h_sp, n);
            h_copied = n;
        }
    errno = saved;
    h_state.store(H_DONE, std::memory_order_release);
}

// The process's mappings, sorted (they are in /proc/self/maps).
void read_ranges() {
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return;
    static Range next[kRanges];
    int n = 0;
    char line[512];
    while (n < kRanges && fgets(line, sizeof line, f)) {
        unsigned long long lo, hi;
        char perms[5] = {};
        if (sscanf(line, "%llx-%llx %4s", &lo, &hi, perms) != 3 || perms[0] != 'r') continue;
        next[n++] = {lo, hi, perms[2] == 'x'};
    }
    fclose(f);
    // The handler reads the table while it changes only when no thread is being sampled.
    n_ranges.store(0, std::memory_order_release);
    memcpy(ranges, next, sizeof(Range) * n);
    n_ranges.store(n, std::memory_order_release);
}

void refresh_threads() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return;
    const uint32_t me = plat_thread_id();
    int n = 0;
    static bool kept[kThreads];
    memset(kept, 0, sizeof kept);
    while (dirent* e = readdir(d)) {
        const uint32_t tid = (uint32_t)strtoul(e->d_name, nullptr, 10);
        if (!tid || tid == me || n >= kThreads) continue;
        ThreadSlot s = {tid};
        for (int i = 0; i < n_threads; i++)
            if (threads[i].tid == tid) s = threads[i], kept[i] = true;
        threads_next[n++] = s;
    }
    closedir(d);
    for (int i = 0; i < n_threads; i++) {
        if (kept[i] || !threads[i].n) continue;
        EndedThread* x = &ended[kThreads - 1];
        if (n_ended < kThreads - 1)
            x = &ended[n_ended++], *x = {threads[i].tid, 0, 0};
        else if (n_ended == kThreads - 1)
            n_ended++, *x = {0, 0, 0};
        x->n += threads[i].n;
        x->in_exe += threads[i].in_exe;
    }
    memcpy(threads, threads_next, sizeof(ThreadSlot) * n);
    n_threads = n;
}

bool in_exe(uint64_t a) { return a >= exe_lo && a < exe_hi; }

void count_rip(uint64_t rip) {
    uint32_t at = (uint32_t)((rip * 0x9E3779B97F4A7C15ull) >> 48);
    for (uint32_t k = 0; k < kProbe; k++, at = (at + 1) & (kRips - 1)) {
        if (table[at].n && table[at].rip != rip) continue;
        table[at].rip = rip;
        table[at].n++;
        return;
    }
    dropped++;
}

// Frames from the copied stack: frame 0 is the instruction pointer; a frame-pointer chain while
// rbp leads through the copy, else the words of the stack that point into code.
uint32_t unwind(uint64_t* frames) {
    uint32_t depth = 0;
    frames[depth++] = h_rip;
    const uint64_t base = h_sp, end = h_sp + h_copied;
    auto word = [&](uint64_t a) {
        uint64_t v;
        memcpy(&v, stk_buf + (a - base), 8);
        return v;
    };
    uint64_t fp = h_rbp, sp = base;
    while (depth < kDepth && fp >= sp && fp + 16 <= end && (fp & 7) == 0) {
        const uint64_t ret = word(fp + 8);
        const Range* r = range_of(ret);
        if (!ret || !r || !r->exec) break;
        frames[depth++] = ret;
        sp = fp + 16;
        fp = word(fp);
    }
    for (; depth < kDepth && sp + 8 <= end; sp += 8) {
        const uint64_t v = word(sp);
        const Range* r = v ? range_of(v) : nullptr;
        if (r && r->exec) frames[depth++] = v;
    }
    return depth;
}

void count_stack(const uint64_t* frames, uint32_t depth) {
    uint64_t h = kFnvBasis;
    for (uint32_t i = 0; i < depth; i++) h = (h ^ frames[i]) * kFnvPrime;
    h |= 1;
    uint32_t at = (uint32_t)(h >> 49);
    for (uint32_t k = 0; k < kProbe; k++, at = (at + 1) & (kStacks - 1)) {
        StackCount& s = stacks[at];
        if (!s.hash) {
            s.hash = h;
            s.depth = depth;
            memcpy(s.rip, frames, depth * 8);
        } else if (s.hash != h || s.depth != depth || memcmp(s.rip, frames, depth * 8) != 0) {
            continue;
        }
        s.n++;
        return;
    }
    stacks_dropped++;
}

// Interrupts one thread and waits for its handler; false when it could not be sampled.
bool interrupt(uint32_t tid, size_t cap) {
    h_cap = chains ? cap : 0;
    h_tid.store(tid);
    h_state.store(H_ASKED);
    if (syscall(SYS_tgkill, (int)getpid(), (int)tid, h_sig) != 0) {
        h_state.store(H_IDLE);
        return false;
    }
    const uint64_t until = plat_now_ns() + 2000000ull;
    for (;;) {
        const int s = h_state.load(std::memory_order_acquire);
        if (s == H_DONE) break;
        if (s == H_ASKED && plat_now_ns() > until) {
            int want = H_ASKED;
            if (h_state.compare_exchange_strong(want, H_IDLE)) return false;
        }
        plat_yield();
    }
    h_state.store(H_IDLE);
    return true;
}

bool frame_in_range(uint64_t frame) {
    if (frame_hi && (frame < frame_lo || frame >= frame_hi)) return false;
    if (world_hi) {
        const int64_t w = frame_step_world_us();
        if (w < (int64_t)world_lo || w >= (int64_t)world_hi) return false;
    }
    return true;
}

void put_frames(FILE* f, const uint64_t* rip, uint32_t depth) {
    for (uint32_t i = 0; i < depth; i++) fprintf(f, " %llx", (unsigned long long)rip[i]);
    fputc('\n', f);
}

int modules_listed;

int module_line(dl_phdr_info* info, size_t, void* arg) {
    FILE* f = (FILE*)arg;
    uint64_t lo = ~0ull, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            lo = std::min<uint64_t>(lo, info->dlpi_phdr[i].p_vaddr);
            hi = std::max<uint64_t>(hi, info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
        }
    char path[512];
    const char* name = info->dlpi_name;
    if (!name || !*name) {
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return 0;
        path[n] = 0;
        name = path;
    }
    if (hi <= lo || modules_listed >= 1024) return 0;
    modules_listed++;
    fprintf(f, "module %llx %lx %s\n", (unsigned long long)(info->dlpi_addr + lo), (unsigned long)(hi - lo), name);
    return 0;
}

int exe_range(dl_phdr_info* info, size_t, void*) {
    // The first object is the executable.
    uint64_t lo = ~0ull, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            lo = std::min<uint64_t>(lo, info->dlpi_phdr[i].p_vaddr);
            hi = std::max<uint64_t>(hi, info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
        }
    exe_lo = info->dlpi_addr + lo;
    exe_hi = info->dlpi_addr + hi;
    return 1;
}

void write_slow_frame() {
    const uint64_t lo = dump_lo, hi = dump_hi.load();
    char path[600];
    snprintf(path, sizeof path, "%s.f%llu", out_path, (unsigned long long)dump_frame);
    FILE* f = slow_written < kSlowFiles ? fopen(path, "w") : nullptr;
    if (!f) return;
    slow_written++;
    const double interval = (double)(hi - lo) / 1e6 - 20;
    fprintf(f, "tr9-prof 1\nbase %llx\nperiod_us 1000\nframe %llu interval_ms %.1f\nmain %u render %u replay %u\n",
            (unsigned long long)exe_lo, (unsigned long long)dump_frame, interval, prof_main_tid.load(),
            prof_render_tid.load(), prof_replay_tid.load());
    prof_write_modules(f);
    const uint64_t first = ring_n > (uint64_t)kRing ? ring_n - kRing : 0;
    for (int pass = 0; pass < 2; pass++)
        for (uint64_t i = first; i < ring_n; i++) {
            const Sample& s = ring[i % kRing];
            if (s.t < lo || s.t > hi) continue;
            if (pass == 0) fputs("stack 1", f);
            else fprintf(f, "tstack %lu %.1f", (unsigned long)s.tid, (double)(s.t - lo) / 1e6);
            put_frames(f, s.rip, s.depth);
        }
    for (uint64_t i = stall_n > (uint64_t)kStalls ? stall_n - kStalls : 0; i < stall_n; i++) {
        const Sample& s = stalls[i % kStalls];
        if (s.t > hi || s.t + s.rip[kDepth - 1] < lo) continue;
        fprintf(f, "tstall %lu %.1f %.1f", (unsigned long)s.tid, ((double)s.t - (double)lo) / 1e6,
                (double)s.rip[kDepth - 1] / 1e6);
        put_frames(f, s.rip, s.depth);
    }
    fclose(f);
    rt_log("prof: slow frame %llu (%.1f ms) -> %s", (unsigned long long)dump_frame, interval, path);
}

void sample_thread(ThreadSlot& th, uint64_t t) {
    const bool slow = slow_ns != 0;
    if (slow && th.depth && plat_thread_cpu_ns(th.tid) == th.cycles) {
        Sample& s = ring[ring_n++ % kRing];
        s = {t, th.tid, th.depth, {}};
        memcpy(s.rip, th.last, th.depth * 8);
        return;
    }
    // Code outside the executable copies less of its stack in slow-frame mode; the handler learns
    // where the thread stopped only once it runs, so the smaller copy is asked for up front.
    const uint64_t t0 = slow ? kern_now_ns() : 0;
    if (!interrupt(th.tid, slow && th.depth && !in_exe(th.last[0]) ? kStackCopyOutside : kStackCopy)) return;
    const uint64_t took = slow ? kern_now_ns() - t0 : 0;
    count_rip(h_rip);
    uint64_t frames[kDepth] = {h_rip};
    uint32_t depth = 1;
    if (h_copied) {
        depth = unwind(frames);
        count_stack(frames, depth);
    }
    if (slow) {
        Sample& s = ring[ring_n++ % kRing];
        s = {t, th.tid, depth, {}};
        memcpy(s.rip, frames, depth * 8);
        if (took > 2000000) {
            Sample& st = stalls[stall_n++ % kStalls];
            st = s;
            st.t = t0;
            st.depth = std::min<uint32_t>(depth, kDepth - 1);
            st.rip[kDepth - 1] = took;
        }
        th.cycles = plat_thread_cpu_ns(th.tid);
        th.depth = depth;
        memcpy(th.last, frames, depth * 8);
    }
    total++;
    th.n++;
    if (in_exe(h_rip)) th.in_exe++;
}

void sampler_main(void*) {
    plat_thread_priority(PLAT_PRIO_TIME_CRITICAL);
    for (uint64_t tick = 0; !stop.load(); tick++, rounds++) {
        plat_sleep_ns(1000000);
        if (tick % 64 == 0) {
            refresh_threads();
            if (chains) read_ranges();
        }
        if (dump_hi.load()) {
            write_slow_frame();
            dump_hi.exchange(0);
        }
        if (!frame_in_range(cur_frame.load())) continue;
        const uint64_t t = slow_ns ? kern_now_ns() : 0;
        const uint32_t render = prof_render_tid.load(), main = prof_main_tid.load();
        for (int i = 0; i < n_threads && !stop.load(); i++) {
            if (only_render && threads[i].tid != render) continue;
            if (only_main && threads[i].tid != main) continue;
            sample_thread(threads[i], t);
        }
    }
}

bool set(const char* name) { return cfg_get(name) != nullptr; }

// A time from a setting's decimal value, held below the end of the 64-bit clocks.
uint64_t clock_count(double v) { return v < 9.2e18 ? (uint64_t)v : (uint64_t)INT64_MAX; }

template <class T>
void sort_desc(T* v, size_t n) {
    std::sort(v, v + n, [](const T& a, const T& b) { return a.n > b.n; });
}

}   // namespace

void prof_write_modules(FILE* f) {
    modules_listed = 0;
    dl_iterate_phdr(module_line, f);
}

int prof_sampler_start() {
    const char* p = cfg_get("QUIL_PROFILE");
    if (!p || !*p) return 0;
    snprintf(out_path, sizeof out_path, "%s", p);
    only_render = set("QUIL_PROFILE_RENDER");
    only_main = !only_render && set("QUIL_PROFILE_MAIN");
    const char* slow = cfg_get("QUIL_PROFILE_SLOW");
    const double slow_ms = slow ? atof(slow) : 0;
    slow_ns = slow_ms > 0 ? clock_count(slow_ms * 1e6) : 0;
    const char* ch = cfg_get("QUIL_PROFILE_CHAINS");
    chains = only_render || only_main || slow_ns || (ch && *ch && strcmp(ch, "0") != 0);
    frame_lo = frame_hi = world_lo = world_hi = 0;
    if (const char* r = cfg_get("QUIL_PROFILE_FRAMES")) {
        double lo, hi;
        unsigned long long flo, fhi;
        if (r[0] == 'w') {
            if (sscanf(r + 1, "%lf-%lf", &lo, &hi) == 2 && lo >= 0 && lo < hi) {
                world_lo = clock_count(lo * 1e6);
                world_hi = clock_count(hi * 1e6);
            }
        } else if (sscanf(r, "%llu-%llu", &flo, &fhi) == 2) {
            frame_lo = flo;
            frame_hi = fhi;
        }
    }
    dl_iterate_phdr(exe_range, nullptr);
    h_sig = SIGPROF;
    struct sigaction sa = {};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    stop = 0;
    written = 0;
    rounds = 0;
    sampler = sigaction(h_sig, &sa, nullptr) == 0 ? plat_thread_new(sampler_main, nullptr, nullptr) : nullptr;
    if (!sampler) {
        rt_log("prof: cannot start the sampler (error %lu)", (unsigned long)errno);
        return 0;
    }
    return 1;
}

void prof_sampler_frame(uint64_t frame, uint64_t now_ns, uint64_t interval_ns) {
    cur_frame.store(frame);
    if (!slow_ns || interval_ns < slow_ns || dump_hi.load() || !frame_in_range(frame)) return;
    dump_lo = now_ns - interval_ns - 20000000ull;
    dump_frame = frame;
    dump_hi.exchange(now_ns);
}

void prof_sampler_write() {
    if (!sampler || written.exchange(1)) return;
    stop = 1;
    if (!plat_thread_join_ns(sampler, 2000000000ull)) return;
    sampler = nullptr;
    FILE* f = fopen(out_path, "w");
    if (!f) {
        rt_log("prof: cannot write %s", out_path);
        return;
    }
    fprintf(f, "tr9-prof 1\nbase %llx\nperiod_us 1000\nsamples %llu\ndropped %llu\n", (unsigned long long)exe_lo,
            (unsigned long long)total.load(), (unsigned long long)dropped);
    for (int i = 0; i < n_threads; i++)
        fprintf(f, "thread %lu %llu %llu\n", (unsigned long)threads[i].tid, (unsigned long long)threads[i].n,
                (unsigned long long)threads[i].in_exe);
    for (int i = 0; i < n_ended; i++)
        fprintf(f, "thread %lu %llu %llu\n", (unsigned long)ended[i].tid, (unsigned long long)ended[i].n,
                (unsigned long long)ended[i].in_exe);
    prof_write_modules(f);
    static RipCount rips[kRips];
    size_t nr = 0;
    for (const RipCount& r : table)
        if (r.n) rips[nr++] = r;
    sort_desc(rips, nr);
    for (size_t i = 0; i < nr && i < 4000; i++)
        fprintf(f, "rip %llx %llu\n", (unsigned long long)rips[i].rip, (unsigned long long)rips[i].n);
    static StackCount st[kStacks];
    size_t ns = 0;
    for (const StackCount& s : stacks)
        if (s.hash) st[ns++] = s;
    sort_desc(st, ns);
    for (size_t i = 0; i < ns && i < 6000; i++) {
        fprintf(f, "stack %llu", (unsigned long long)st[i].n);
        put_frames(f, st[i].rip, st[i].depth);
    }
    if (stacks_dropped) fprintf(f, "stacks_dropped %llu\n", (unsigned long long)stacks_dropped);
    fclose(f);
    rt_log("prof: %llu samples, %d Rips -> %s", (unsigned long long)total.load(), (int)nr, out_path);
}

void prof_test_reset() {
    if (sampler) {
        stop = 1;
        plat_thread_join(sampler);
        sampler = nullptr;
    }
    memset(table, 0, sizeof table);
    memset(stacks, 0, sizeof stacks);
    n_threads = n_ended = 0;
    ring_n = stall_n = dropped = stacks_dropped = 0;
    total = rounds = 0;
    dump_hi = 0;
    slow_written = 0;
    cur_frame = 0;
    written = 0;
}

uint64_t prof_test_rounds() { return rounds.load(); }
uint64_t prof_test_samples() { return total.load(); }

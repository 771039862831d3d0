// Kernel diagnostics, all off by default: scheduler tracing with a report every 120 frames, the
// recording of scheduling events over a stretch of frames (crit.bin), core diagnostics that
// classify every wait for a virtual core, the hang dump of every guest thread with its host and
// guest stacks, and periodic sampling of every thread's guest program counter.
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel_internal.h"
#include "runtime/core/run_hooks.h"

// Tracing rests on acct, which closes a thread's state period at each change; kern_sched_report
// gathers the sums under G, restarts them and logs after unlocking. During a recording acct and
// kern_crit_wake also append to one buffer, which kern_sched_report writes out once the last frame
// has come. A wait for a core passes through kern_diag_wait_begin, kern_diag_sample and
// kern_diag_wait_end, and kern_core_diag_frame logs the totals by frame and by window. The hang
// dump stops a thread just long enough to copy its stack and unwinds the copy afterwards.
int64_t (*kern_world_clock)() = frame_step_world_us;

namespace {

constexpr uint64_t kMs = 1000000, kUs = 1000;
constexpr int kReportFrames = 120;
constexpr int kPicked = 8;
constexpr int kWaitRecs = 32;

const char* const kLongState[S_N] = {"off", "run", "core", "host", "sleep", "sync", "condvar", "lock", "address"};
const char* const kShortState[S_N] = {"off", "run", "core", "host", "sleep", "sync", "cv", "lock", "addr"};

const char* long_state(int s) { return s >= 0 && s < S_N ? kLongState[s] : "?"; }
const char* short_state(int s) { return s >= 0 && s < S_N ? kShortState[s] : "?"; }
const char* wait_kind(int k) {
    static const char* const n[] = {"none", "lock", "condvar", "address", "sync"};
    return k >= 0 && k <= 4 ? n[k] : "?";
}

// A log line built piece by piece; what does not fit is cut.
template <size_t N>
struct Line {
    char text[N] = {};
    size_t n = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int w = vsnprintf(text + n, N - n, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it wrote, hence the clamp. With N 160,
        // n 150 and a piece of 20 characters, n becomes 159, which keeps the terminator and leaves
        // later calls a valid size.
        if (w > 0) n = std::min(N - 1, n + (size_t)w);
    }
};

const char* describe(uint64_t a, char (&b)[160]) { return ldr_describe(a, b, sizeof b); }
// A register of a thread that may be running meanwhile: a snapshot for a diagnostic line.
__attribute__((no_sanitize("thread"), noinline)) uint64_t racy_load(const uint64_t* p) {
    // The owner may write the register at the same time; the volatile access makes this one load,
    // whose value may be out of date.
    return *(const volatile uint64_t*)p;
}
const char* entry_of(const RtThread* t, char (&b)[160]) { return t->is_main ? "main" : describe(t->entry, b); }
bool ended(const RtThread* t) { return t->exited; }
double ms_of(uint64_t ns) { return (double)ns / 1e6; }

// ---------------------------------------------------------------------------------------------
// Scheduler tracing

struct WaitRec {
    // One cause of waiting with its summed time. S_OFF in st marks an unused row.
    int st;
    uint32_t waker;
    uint64_t obj;
    uint64_t ns;
};

// The thread that last called kern_sched_report; null when that was not a guest thread.
RtThread* g_render;
WaitRec g_rw[kWaitRecs], g_mw[kWaitRecs];
uint64_t g_last_report;

void add_wait(WaitRec* tab, const RtThread* t, int st, uint64_t ns) {
    // From S_SYNC on, the waker is part of the key, so one object woken by two threads takes two
    // rows. Host and sleep states come earlier in the enum and are stored with waker 0.
    const bool by_waker = st >= S_SYNC;
    for (int i = 0; i < kWaitRecs; i++) {
        WaitRec& r = tab[i];
        // Rows fill from the front, so the first unused one ends the search. Once the 32 rows are
        // taken, a new cause is dropped.
        if (r.st == S_OFF) {
            r = {st, by_waker ? t->waker : 0, t->wobj, ns};
            return;
        }
        if (r.st == st && r.obj == t->wobj && (!by_waker || r.waker == t->waker)) {
            r.ns += ns;
            return;
        }
    }
}

// Closes the thread's current state period at now.
void close_period(RtThread* t, uint64_t now) {
    // The first call has no start time yet and merely sets one.
    if (!t->st_since) {
        t->st_since = now;
        return;
    }
    const uint64_t d = now - t->st_since;
    if (t->st >= 0 && t->st < S_N) t->st_ns[t->st] += d;
    // S_OFF, S_RUN and S_CORE come before S_HOST, so running and waiting for a core stay out of
    // the wait tables.
    if (t->st >= S_HOST) {
        if (t == g_render) add_wait(g_rw, t, t->st, d);
        if (t == g_main) add_wait(g_mw, t, t->st, d);
    }
    t->st_since = now;
}

// ---------------------------------------------------------------------------------------------
// The recording (crit.bin)

struct CritEv {
    // The kind decides what the fields mean. Kind 0 is a state change: a is the thread, b its
    // waker, st the new state. Kind 1 is a wake: a is the woken thread, b the waking one. Kind 2
    // is a frame mark: obj is the frame number and a the reporting thread.
    uint64_t ts;
    uint64_t obj;
    uint32_t a, b;
    uint16_t kind, st;
    uint32_t pad;
};
// crit_write stores the array as raw bytes, so this layout is the file format.
static_assert(sizeof(CritEv) == 32);
constexpr size_t kCritBytes = 0x8000000;
// 128 MiB at 32 bytes each gives 4194304 events.
constexpr uint32_t kCritMax = kCritBytes / sizeof(CritEv);

// The mode starts unparsed, becomes none, frames or world after one look at the setting, and ends
// at done, from which no recording starts again.
enum { CRIT_UNPARSED, CRIT_NONE, CRIT_FRAMES, CRIT_WORLD, CRIT_DONE };

CritEv* g_crit;
// A plain counter: whoever appends must hold G.
uint32_t g_crit_n;
int g_crit_on, g_crit_mode, g_crit_full, g_crit_started;
uint64_t g_crit_lo, g_crit_hi;
int64_t g_crit_wlo, g_crit_whi;   // microseconds

// When the buffer is full, further events are dropped and the flag adds a note to the final log
// line.
void crit_push(const CritEv& e) {
    if (g_crit_n < kCritMax)
        g_crit[g_crit_n++] = e;
    else
        g_crit_full = 1;
}

bool crit_alloc() {
    g_crit = (CritEv*)malloc(kCritBytes);
    return g_crit != nullptr;
}

void crit_parse() {
    // Set first, so that an absent or malformed setting is not parsed again on later frames.
    g_crit_mode = CRIT_NONE;
    const char* v = cfg_get("QUIL_CRIT");
    if (!v || !*v) return;
    if (v[0] == 'w') {
        double a, b;
        char tail;
        // The final %c catches leftover text: w10-20 converts two fields and is accepted, w10-20x
        // converts three and is refused. The allocation comes last in the condition, so a refused
        // range allocates nothing.
        if (sscanf(v + 1, "%lf-%lf%c", &a, &b, &tail) != 2 || !std::isfinite(a) || !std::isfinite(b) || a < 0 ||
            a >= b || b > 1e12 || !crit_alloc())
            return;
        // Seconds become microseconds, the unit of kern_world_clock: w1.5-3 gives 1500000 and
        // 3000000.
        g_crit_wlo = (int64_t)std::llround(a * 1e6);
        g_crit_whi = (int64_t)std::llround(b * 1e6);
        g_crit_mode = CRIT_WORLD;
        rt_log("crit: recording world seconds %g-%g", a, b);
        return;
    }
    unsigned long long a, b;
    char tail;
    // The digit test is needed because sscanf would also accept leading spaces or a sign.
    if (v[0] < '0' || v[0] > '9' || sscanf(v, "%llu-%llu%c", &a, &b, &tail) != 2 || a >= b || !crit_alloc()) return;
    g_crit_lo = a;
    g_crit_hi = b;
    g_crit_mode = CRIT_FRAMES;
    rt_log("crit: recording frames %llu-%llu", a, b);
}

struct CritRow {
    // Written to the file as raw bytes, 16 per thread. In flags, 1 marks the main thread and 2 the
    // render thread.
    uint32_t handle;
    int32_t prio;
    uint32_t flags;
    uint32_t tid;
};

// The frame's part of the recording (G held). Returns 1 when this frame ended it: the thread
// rows are then in *rows and the file is to be written.
int crit_frame(uint64_t frame, RtThread* self, std::vector<CritRow>* rows) {
    if (g_crit_mode == CRIT_UNPARSED) crit_parse();
    if (g_crit_mode != CRIT_FRAMES && g_crit_mode != CRIT_WORLD) return 0;
    bool last;
    if (g_crit_mode == CRIT_FRAMES) {
        if (frame < g_crit_lo) return 0;
        if (!g_crit_started) {
            // If the first frame seen lies past the range, nothing is recorded.
            if (frame > g_crit_hi) return 0;
            g_crit_started = 1;
        }
        // Testing with >= ends the recording even when the exact last frame number is skipped.
        last = frame >= g_crit_hi;
    } else {
        const int64_t w = kern_world_clock();
        if (!g_crit_started) {
            if (w < g_crit_wlo) return 0;
            g_crit_started = 1;
            // In world mode the frame range is not known beforehand; the first recorded frame is
            // kept for the final log line.
            g_crit_lo = frame;
        }
        last = w > g_crit_whi;
    }
    g_crit_on = 1;
    // The mark is pushed before the end is handled, so the last frame gets its mark too.
    crit_push({kern_now_ns(), frame, self ? self->handle : 0, 0, 2, 0, 0});
    if (!last) return 0;
    g_crit_hi = frame;
    g_crit_on = 0;
    // Later frames now return at the mode test, and with g_crit_on at 0 nothing appends; that is
    // what lets crit_write read the buffer without G.
    g_crit_mode = CRIT_DONE;
    for (RtThread* t = g_all; t; t = t->all)
        rows->push_back({t->handle, t->prio, (t == g_render ? 2u : 0u) | (t->is_main ? 1u : 0u), t->tid});
    return 1;
}

// Writes crit.bin outside the kernel lock: the recording has stopped, nothing appends any more.
void crit_write(const std::vector<CritRow>& rows) {
    const char* out = cfg_get("QUIL_CRIT_OUT");
    const char* path = out && *out ? out : "crit.bin";
    int err = 0;
    PlatFile* f = plat_fs_open(path, 1, &err);
    if (!f) f = plat_fs_create(path, &err);
    const uint32_t head[3] = {0x54495243u /* "CRIT" */, (uint32_t)rows.size(), g_crit_n};
    const uint64_t rows_bytes = rows.size() * sizeof(CritRow), ev_bytes = (uint64_t)g_crit_n * sizeof(CritEv);
    // Each step runs only if those before it succeeded. Setting the size to 0 removes the tail of
    // a longer older file. Header, rows and events follow each other directly: with 3 threads the
    // rows start at byte 12 and the events at byte 60.
    bool ok =
        f && plat_file_set_size(f, 0) == PLAT_FS_OK &&
        plat_file_pwrite(f, head, sizeof head, 0) == (int64_t)sizeof head &&
        (!rows_bytes || plat_file_pwrite(f, rows.data(), (uint32_t)rows_bytes, sizeof head) == (int64_t)rows_bytes) &&
        (!ev_bytes || plat_file_pwrite(f, g_crit, (uint32_t)ev_bytes, sizeof head + rows_bytes) == (int64_t)ev_bytes);
    plat_file_close(f);
    if (!ok) {
        rt_log("crit: cannot write %s", path);
    } else {
        rt_log("crit: %u events, %u threads, frames %llu-%llu%s", g_crit_n, (unsigned)rows.size(),
               (unsigned long long)g_crit_lo, (unsigned long long)g_crit_hi,
               g_crit_full ? " (buffer full: the last frames are incomplete)" : "");
    }
    free(g_crit);
    g_crit = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The scheduler report

struct Picked {
    // A copy of one thread's figures, so that report_log can print them after G is released and
    // the thread's own counters have started again.
    uint32_t h;
    int prio;
    uint64_t mask;
    int render;
    uint64_t entry;
    int is_main;
    uint64_t st_ns[S_N];
    uint64_t cpu, nblk, npre;
    uint64_t lw_ns, lw_n, lw_max, lg_ns, lg_n, lg_max;
    uint64_t sl_n, sl_req, sl_act, sp_n, sp_ho, sp_site;
};

struct Report {
    // Filled by report_collect under G and read by report_log outside it.
    uint64_t frame, interval, run_ns, core_ns;
    uint64_t pre_req, pre_n, pre_ns, pre_max, mig_n, sync_calls, sync_blocks, pre_stale;
    int host_caller;
    std::vector<Picked> picked;
    WaitRec rw[4], mw[4];
    int nrw, nmw;
};

// Waiting for a core counts as busy, so a thread that wants to run but is held back ranks with
// those that ran.
uint64_t busy_ns(const RtThread* t) { return t->st_ns[S_RUN] + t->st_ns[S_CORE] + t->st_ns[S_HOST]; }

Picked pick(RtThread* t, uint64_t cpu) {
    Picked p = {};
    p.h = t->handle;
    p.prio = t->prio;
    p.mask = t->mask;
    p.render = t == g_render;
    p.entry = t->entry;
    p.is_main = t->is_main;
    memcpy(p.st_ns, t->st_ns, sizeof p.st_ns);
    p.cpu = cpu;
    p.nblk = t->nblk;
    p.npre = t->npre;
    p.lw_ns = t->lw_ns, p.lw_n = t->lw_n, p.lw_max = t->lw_max;
    p.lg_ns = t->lg_ns, p.lg_n = t->lg_n, p.lg_max = t->lg_max;
    p.sl_n = t->sl_n, p.sl_req = t->sl_req, p.sl_act = t->sl_act;
    // rt_spin_gate updates these without G, hence the atomic loads.
    p.sp_n = __atomic_load_n(&t->sp_n, __ATOMIC_RELAXED);
    p.sp_ho = __atomic_load_n(&t->sp_ho, __ATOMIC_RELAXED);
    p.sp_site = __atomic_load_n(&t->sp_site, __ATOMIC_RELAXED);
    return p;
}

void reset_counts(RtThread* t) {
    memset(t->st_ns, 0, sizeof t->st_ns);
    t->nblk = t->npre = 0;
    t->lw_ns = t->lw_n = t->lw_max = 0;
    t->lg_ns = t->lg_n = t->lg_max = 0;
    t->sl_n = t->sl_req = t->sl_act = 0;
    // The counters restart while sp_site keeps the last site seen.
    __atomic_store_n(&t->sp_n, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&t->sp_ho, 0, __ATOMIC_RELAXED);
}

// Copies out the four longest waits, longest first, and empties the table for the next period.
int largest(WaitRec* tab, WaitRec (&out)[4]) {
    WaitRec all[kWaitRecs];
    int n = 0;
    for (int i = 0; i < kWaitRecs; i++)
        if (tab[i].st != S_OFF) all[n++] = tab[i];
    std::sort(all, all + n, [](const WaitRec& a, const WaitRec& b) { return a.ns > b.ns; });
    n = std::min(n, 4);
    std::copy(all, all + n, out);
    memset(tab, 0, sizeof(WaitRec) * kWaitRecs);
    return n;
}

// Step 3 of the report under G: the period's figures, then every count starts again.
void report_collect(Report* r, uint64_t now) {
    struct Live {
        RtThread* t;
        uint64_t cpu;
    };
    std::vector<Live> live, order;
    for (RtThread* t = g_all; t; t = t->all) {
        if (ended(t)) continue;
        // Books the open period up to now; a thread that stayed in one state throughout would
        // otherwise show no time.
        close_period(t, now);
        const uint64_t cpu_now = plat_thread_cpu_ns(t->tid);
        // A clock reading that did not rise gives 0 instead of a huge unsigned difference.
        live.push_back({t, cpu_now > t->cpu_last ? cpu_now - t->cpu_last : 0});
        t->cpu_last = cpu_now;
        r->run_ns += t->st_ns[S_RUN];
        r->core_ns += t->st_ns[S_CORE];
    }
    // The render thread, then the busiest others.
    for (const Live& l : live)
        if (l.t != g_render) order.push_back(l);
    // The stable sort keeps threads with equal busy time in list order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Live& a, const Live& b) { return busy_ns(a.t) > busy_ns(b.t); });
    // The cut comes before the render thread is put in front, so a report can name nine threads.
    if (order.size() > (size_t)kPicked) order.resize(kPicked);
    for (const Live& l : live)
        if (l.t == g_render) order.insert(order.begin(), l);
    for (const Live& l : order) r->picked.push_back(pick(l.t, l.cpu));
    // Threads that were not picked are reset as well, or their next figures would span two
    // periods. This must follow the picking, which copies the counters.
    for (const Live& l : live) reset_counts(l.t);
    r->nrw = largest(g_rw, r->rw);
    r->nmw = largest(g_mw, r->mw);
    r->pre_req = g_pre_req, r->pre_n = g_pre_n, r->pre_ns = g_pre_ns, r->pre_max = g_pre_max;
    r->mig_n = g_mig_n, r->sync_calls = g_sync_calls, r->sync_blocks = g_sync_blocks, r->pre_stale = g_pre_stale;
    g_pre_req = g_pre_n = g_pre_ns = g_pre_max = g_mig_n = g_sync_calls = g_sync_blocks = g_pre_stale = 0;
}

double share(uint64_t ns, uint64_t interval) { return interval ? 100.0 * (double)ns / (double)interval : 0; }
// Nanoseconds in, microseconds out: 3000 ns over 2 waits gives 1.5.
double avg_us(uint64_t sum, uint64_t n) { return n ? (double)sum / (double)n / 1e3 : 0; }

void report_waits(const char* who, const WaitRec* w, int n, uint64_t interval) {
    for (int i = 0; i < n; i++) {
        char waker[32] = "";
        if (w[i].waker) snprintf(waker, sizeof waker, ", woken by %#x", w[i].waker);
        // kern_core_away stores the return address less the executable's base as the object, hence
        // the exe+ prefix for host waits.
        rt_log("sched: %s wait %d: %s on %s%#llx%s: %.1f%%", who, i + 1, short_state(w[i].st),
               w[i].st == S_HOST ? "exe+" : "", (unsigned long long)w[i].obj, waker, share(w[i].ns, interval));
    }
}

void report_log(const Report& r) {
    const double s = (double)r.interval / 1e9;
    const uint64_t released = r.pre_n;
    // Cores busy is run time over elapsed time: 5 s of run time within a 2 s interval prints 2.50.
    rt_log(
        "sched: frame %llu: %.2f s, cores busy %.2f of %d, core wait %.2f thread-s, preempt req %llu released %llu avg "
        "%.2f ms max %.2f ms, cores moved %llu, WaitSynchronization %llu calls %llu blocks, stale preempt %llu%s",
        (unsigned long long)r.frame, s, s > 0 ? (double)r.run_ns / (double)r.interval : 0, 3, (double)r.core_ns / 1e9,
        (unsigned long long)r.pre_req, (unsigned long long)released, released ? ms_of(r.pre_ns) / (double)released : 0,
        ms_of(r.pre_max), (unsigned long long)r.mig_n, (unsigned long long)r.sync_calls,
        (unsigned long long)r.sync_blocks, (unsigned long long)r.pre_stale,
        r.host_caller ? " (render thread is not a guest thread)" : "");
    for (const Picked& p : r.picked) {
        Line<160> shares;
        for (int st = S_RUN; st < S_N; st++) shares.add(" %s %.0f%%", short_state(st), share(p.st_ns[st], r.interval));
        char b[160];
        const char* entry = p.is_main ? "main" : describe(p.entry, b);
        rt_log("sched: %s%#x p%d m%llx%s cpu %.0f%% blocks %llu preempted %llu (%s)", p.render ? "render " : "", p.h,
               p.prio, (unsigned long long)p.mask, shares.text, share(p.cpu, r.interval), (unsigned long long)p.nblk,
               (unsigned long long)p.npre, entry);
        rt_log(
            "sched:   %#x wake to run avg %.1f us max %.0f us (%llu), core grant to run avg %.1f us max %.0f us "
            "(%llu), sleep %llu asked avg %.1f us took avg %.1f us",
            p.h, avg_us(p.lw_ns, p.lw_n), (double)p.lw_max / 1e3, (unsigned long long)p.lw_n, avg_us(p.lg_ns, p.lg_n),
            (double)p.lg_max / 1e3, (unsigned long long)p.lg_n, (unsigned long long)p.sl_n, avg_us(p.sl_req, p.sl_n),
            avg_us(p.sl_act, p.sl_n));
        // describe may overwrite b here, because entry, which may point into it, has been logged
        // already.
        if (p.sp_n)
            rt_log("sched:   %#x spin wait passes %llu, core handoffs %llu, last at %s", p.h,
                   (unsigned long long)p.sp_n, (unsigned long long)p.sp_ho, describe(p.sp_site, b));
    }
    report_waits("render", r.rw, r.nrw, r.interval);
    report_waits("main", r.mw, r.nmw, r.interval);
}

}  // namespace

// Must be called before the thread's wobj is changed for the new state: close_period books the
// ending period under the wobj it finds. svc_sleep_thread and kern_core_away keep this order, so
// their recorded events pair the new state with the object of the state just left.
void acct(RtThread* t, int st) {
    if (!tracing()) return;
    const uint64_t now = kern_now_ns();
    close_period(t, now);
    if (g_crit_on) crit_push({now, t->wobj, t->handle, t->waker, 0, (uint16_t)st, 0});
    t->st = st;
}

void kern_crit_wake(RtThread* t) {
    if (!g_crit_on) return;
    RtThread* s = kern_self();
    // wake_at, when set, dates the event to the wake itself and not to this call. A waker that is
    // not a guest thread is recorded as 0.
    crit_push({t->wake_at ? t->wake_at : kern_now_ns(), 0, t->handle, s ? s->handle : 0, 1, 0, 0});
}

void kern_sched_report(uint64_t frame) {
    if (!tracing()) return;
    RtThread* self = kern_self();
    std::vector<CritRow> rows;
    Report r = {};
    bool report = false, first = false;
    plat_mutex_lock(&G);
    // Another caller becomes the render thread, and the waits gathered for the previous one no
    // longer apply.
    if (self != g_render) memset(g_rw, 0, sizeof g_rw);
    g_render = self;
    const int write = crit_frame(frame, self, &rows);
    if (frame % kReportFrames == 0) {
        const uint64_t now = kern_now_ns();
        report = true;
        // The first report has no earlier time to measure from. It still collects, which resets
        // the counters and sets the baseline, but logs nothing.
        first = g_last_report == 0;
        r.frame = frame;
        r.interval = now - g_last_report;
        r.host_caller = self == nullptr;
        g_last_report = now;
        report_collect(&r, now);
    }
    kern_unlock();
    // File output and logging happen after G is released, so that they do not hold up the
    // scheduler.
    if (write) crit_write(rows);
    if (report && !first) report_log(r);
}

// ---------------------------------------------------------------------------------------------
// Core diagnostics

namespace {

// What a wait for a core is put down to: game and host mean that a targeted holder was in
// translated code or in a host call. Without a target, nocore means that a less important holder
// sits on an allowed core but was not assigned to this waiter, and eq means that no such holder
// exists.
enum { DG_GAME, DG_HOST, DG_EQ, DG_NOCORE, DG_N };
const char* const kClass[DG_N] = {"game", "host", "eq", "nocore"};
// dg_cls holds the class in its low byte and the sampled mark above it; -1 means not yet decided.
constexpr int kDgUnset = -1, kDgSampled = 0x100;
constexpr int kOwners = 32, kBuckets = 8;
constexpr int kMaxSamples = 600, kMaxLines = 400;
constexpr uint64_t kLongWait = 2 * kMs, kLongFrame = 25 * kMs, kGameFrame = kMs;
// Exclusive upper bounds of the histogram buckets; the eighth bucket has no bound.
const uint64_t kBucketTop[kBuckets - 1] = {50 * kUs, 250 * kUs, kMs, 2 * kMs, 4 * kMs, 8 * kMs, 16 * kMs};

struct DgOwn {
    // Time waited behind one holder in one class. A zero ns marks an unused row.
    uint32_t h;
    int prio;
    uint32_t cls;
    uint64_t ns;
};

struct DgWindow {
    // Sums over 60 frames: time, number of waits and wait-length histogram by class, then the
    // holders waited for.
    uint64_t ns[DG_N];
    uint64_t n[DG_N];
    uint64_t hist[DG_N][kBuckets];
    DgOwn own[kOwners];
    uint64_t long_frames, long_game_frames;
};

// Class times since the last frame, for the waiting threads together and for the render thread
// alone.
uint64_t g_dgf[DG_N], g_dgfr[DG_N];
DgWindow g_dgw;
int g_dg_samples, g_dg_lines;
// Counter values at the end of the last window, subtracted to get the window's own counts.
uint64_t g_win_sync36, g_win_sync36_flag;

// A wait of 260 us passes the 50 us and 250 us bounds and lands in bucket 2.
int bucket(uint64_t ns) {
    int b = 0;
    while (b < kBuckets - 1 && ns >= kBucketTop[b]) b++;
    return b;
}

int classify(RtThread* t) {
    // The answer depends on what the holder is doing at this moment, which is why wait_class keeps
    // the first result.
    if (RtThread* h = t->target) return __atomic_load_n(&h->host_depth, __ATOMIC_RELAXED) > 0 ? DG_HOST : DG_GAME;
    const int p = prio_of(t);
    for (int c = 0; c < 3; c++)
        if ((t->mask >> c & 1) && g_core_owner[c] && prio_of(g_core_owner[c]) > p) return DG_NOCORE;
    return DG_EQ;
}

// The class is decided once the waiter knows the holder it asked to yield.
int wait_class(RtThread* t) {
    if (t->dg_cls == kDgUnset) t->dg_cls = classify(t);
    // Strips the sampled mark, leaving the class as an index.
    return t->dg_cls & 0xff;
}

void own_add(uint32_t h, int prio, int cls, uint64_t ns) {
    // The key is handle and class; the priority shown is that of the first entry. With the 32 rows
    // in use, further holders are dropped.
    for (DgOwn& o : g_dgw.own) {
        if (o.ns && o.h == h && o.cls == (uint32_t)cls) {
            o.ns += ns;
            return;
        }
        if (!o.ns) {
            o = {h, prio, (uint32_t)cls, ns};
            return;
        }
    }
}

// Host module and offset of a host address.
void host_place(uint64_t rip, char* name, size_t cap, uint64_t* off) {
    uint64_t base = 0;
    if (!plat_module_of(rip, name, cap, &base)) {
        // For an address in no known module the base is 0, so the offset is the whole address.
        snprintf(name, cap, "?");
        base = 0;
    }
    *off = rip - base;
}

}  // namespace

int kern_core_diag_on() {
    // Called for its side effect: it reads the settings if nobody has done so yet.
    cores_enabled();
    return g_diag > 0;
}

void kern_diag_wait_begin(RtThread* t) {
    // A nonzero start time marks a wait in progress; kern_diag_sample and kern_diag_wait_end
    // return at once without it.
    t->dg_since = kern_now_ns();
    t->dg_cls = kDgUnset;
}

void kern_diag_sample(RtThread* w) {
    if (!w->dg_since || g_dg_samples >= kMaxSamples) return;
    const int cls = wait_class(w);
    const uint64_t waited = kern_now_ns() - w->dg_since;
    RtThread* h = w->target;
    // One attempt per wait, and only after 2 ms behind a holder that was asked to yield.
    if ((w->dg_cls & kDgSampled) || (cls != DG_GAME && cls != DG_HOST) || waited < kLongWait || !h || !h->hthr) return;
    // Marked before the stop is tried, so that a failed stop is not repeated during this wait.
    w->dg_cls |= kDgSampled;
    uint64_t rip = 0;
    if (!plat_intr_stop(h->hthr, &rip, nullptr)) return;
    // Resumed before the symbol lookups and the log call, so the holder stands still only while
    // its rip is read. Its guest registers may change again from here on, hence racy_load below.
    plat_intr_resume(h->hthr, 0);
    g_dg_samples++;
    char mod[128], lr[160];
    uint64_t off;
    host_place(rip, mod, sizeof mod, &off);
    rt_log(
        "core-diag: sample owner %#x p%d depth %d rip %s+%#llx, last svc %#x, guest lr %s (waiter %#x p%d, %s, %.2f "
        "ms)",
        h->handle, h->prio, __atomic_load_n(&h->host_depth, __ATOMIC_RELAXED), mod, (unsigned long long)off,
        __atomic_load_n(&h->dg_svc, __ATOMIC_RELAXED), describe(racy_load(&h->cur->x[30]), lr), w->handle, w->prio,
        kClass[cls], ms_of(waited));
}

void kern_diag_wait_end(RtThread* t) {
    if (!t->dg_since) return;
    const uint64_t now = kern_now_ns(), since = t->dg_since;
    // Needs t->target, so core_take must call this before clearing the target.
    const int cls = wait_class(t);
    t->dg_since = 0;
    const DgRel r = t->dg_rel;
    // A release is attributed to one waiter only.
    if (g_dg_rel.h == r.h && g_dg_rel.kick == r.kick) g_dg_rel = {};
    t->dg_rel = {};
    uint64_t part[DG_N] = {};
    // Splits a wait that ended by preemption. Time before the kick keeps the wait's own class,
    // from the kick until the holder left its host call is host, and the rest is game. For a wait
    // from 0 to 10 ms with the kick at 2 and the host call ending at 7, that is 2, 5 and 3 ms.
    if (r.pre && r.kick) {
        // The holder may have been asked on behalf of an earlier waiter, so the kick can predate
        // this wait and is clamped into it.
        const uint64_t kick = std::clamp(r.kick, since, now);
        uint64_t host_end = kick;
        if (r.host && r.host_end > kick) host_end = std::min(r.host_end, now);
        part[cls] += kick - since;
        part[DG_HOST] += host_end - kick;
        part[DG_GAME] += now - host_end;
    } else {
        part[cls] = now - since;
    }
    int dom = 0;
    for (int c = 0; c < DG_N; c++) {
        if (!part[c]) continue;
        g_dgw.ns[c] += part[c];
        g_dgf[c] += part[c];
        if (t == g_render) g_dgfr[c] += part[c];
        // Without a release record, as when the core did not come from a holder that put it down,
        // nobody is charged.
        if (r.h) own_add(r.h, r.prio, c, part[c]);
        if (part[c] > part[dom]) dom = c;
    }
    // The times are split among the classes, but the wait is counted once, at its full length,
    // under the class with the largest part.
    g_dgw.n[dom]++;
    g_dgw.hist[dom][bucket(now - since)]++;
    if ((part[DG_GAME] >= kLongWait || part[DG_HOST] >= kLongWait) && g_dg_lines < kMaxLines) {
        g_dg_lines++;
        char pc[160], lr[160];
        rt_log("core-diag: wait %.2f ms (game %.2f host %.2f): %#x p%d mask %llx; released by %#x p%d%s at %s lr %s",
               ms_of(now - since), ms_of(part[DG_GAME]), ms_of(part[DG_HOST]), t->handle, t->prio,
               (unsigned long long)t->mask, r.h, r.prio, r.pre ? " (preempted)" : "", describe(r.pc, pc),
               describe(r.lr, lr));
    }
}

void kern_host_left(RtThread* t) {
    // dg_host_kick is set only when the holder was inside a host call at the moment it was asked
    // to yield.
    if (g_diag <= 0 || !__atomic_load_n(&t->dg_host_kick, __ATOMIC_RELAXED)) return;
    uint64_t none = 0;
    // Exchanging from 0 keeps the first exit after the kick; leaving later host calls does not
    // move the time.
    __atomic_compare_exchange_n(&t->dg_host_end, &none, kern_now_ns(), false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

void kern_core_diag_frame(uint64_t frame, uint64_t interval_ns) {
    if (frame && frame % 600 == 0 && g_ap > 0) {
        plat_mutex_lock(&G);
        // Copied under G so that the figures belong together, then logged outside it.
        const unsigned long long ap[7] = {g_ap_sent,     g_ap_taken, g_ap_host,   g_ap_pc,
                                          g_ap_deferred, g_ap_fail,  g_ap_spin_ok};
        kern_unlock();
        rt_log(
            "kernel: frame %llu: asynchronous preemption: %llu interrupted, %llu cores given up there; refused: "
            "%llu in a host call, %llu outside game code, %llu preemption disabled, %llu failed; %llu waits ended "
            "in the first spin; SVC 0x36 %llu",
            (unsigned long long)frame, ap[0], ap[1], ap[2], ap[3], ap[4], ap[5], ap[6],
            (unsigned long long)__atomic_load_n(&g_sync36, __ATOMIC_RELAXED));
    }
    if (g_diag <= 0) return;
    uint64_t f[DG_N], fr[DG_N];
    DgWindow w;
    const bool window = frame && frame % 60 == 0;
    uint64_t s36 = 0, s36f = 0;
    plat_mutex_lock(&G);
    // These sums add up the waits of several threads, so one frame's figure can exceed the length
    // of the frame.
    memcpy(f, g_dgf, sizeof f);
    memcpy(fr, g_dgfr, sizeof fr);
    memset(g_dgf, 0, sizeof g_dgf);
    memset(g_dgfr, 0, sizeof g_dgfr);
    const bool long_frame = interval_ns > kLongFrame;
    if (long_frame) {
        g_dgw.long_frames++;
        if (f[DG_GAME] > kGameFrame) g_dgw.long_game_frames++;
    }
    if (window) {
        // Copied and cleared in one hold of G, so no wait is lost or counted in two windows.
        w = g_dgw;
        g_dgw = {};
        const uint64_t a = __atomic_load_n(&g_sync36, __ATOMIC_RELAXED),
                       b = __atomic_load_n(&g_sync36_flag, __ATOMIC_RELAXED);
        s36 = a - g_win_sync36;
        s36f = b - g_win_sync36_flag;
        g_win_sync36 = a;
        g_win_sync36_flag = b;
    }
    kern_unlock();
    if (long_frame)
        rt_log(
            "core-diag: frame %llu: %.1f ms; core wait game %.2f host %.2f eq %.2f nocore %.2f ms; render thread game "
            "%.2f host %.2f eq %.2f nocore %.2f ms",
            (unsigned long long)frame, ms_of(interval_ns), ms_of(f[0]), ms_of(f[1]), ms_of(f[2]), ms_of(f[3]),
            ms_of(fr[0]), ms_of(fr[1]), ms_of(fr[2]), ms_of(fr[3]));
    if (!window) return;
    Line<640> classes;
    for (int c = 0; c < DG_N; c++) {
        // The window's sum is divided by its 60 frames and turned into milliseconds: 120000000 ns
        // prints as 2.000.
        classes.add("%s%s %.3f ms/frame %llu waits [", c ? "; " : "", kClass[c], (double)w.ns[c] / 60 / 1e6,
                    (unsigned long long)w.n[c]);
        for (int b = 0; b < kBuckets; b++) classes.add(b ? " %llu" : "%llu", (unsigned long long)w.hist[c][b]);
        classes.add("]");
    }
    rt_log(
        "core-diag: frames %llu-%llu: %s; long frames %llu (game wait > 1 ms in %llu); SVC 0x36 %llu (flag set %llu)",
        (unsigned long long)(frame >= 59 ? frame - 59 : 0), (unsigned long long)frame, classes.text,
        (unsigned long long)w.long_frames, (unsigned long long)w.long_game_frames, (unsigned long long)s36,
        (unsigned long long)s36f);
    // Unused rows have ns 0 and sort to the end, so the loop below can stop at the first zero.
    std::sort(std::begin(w.own), std::end(w.own), [](const DgOwn& a, const DgOwn& b) { return a.ns > b.ns; });
    Line<400> owners;
    for (int i = 0; i < 6 && w.own[i].ns; i++)
        owners.add(" %#x p%d %s %.3f;", w.own[i].h, w.own[i].prio, kClass[w.own[i].cls < DG_N ? w.own[i].cls : 0],
                   (double)w.own[i].ns / 60 / 1e6);
    rt_log("core-diag: owners (ms/frame):%s", owners.text);
}

// ---------------------------------------------------------------------------------------------
// Host stacks: a copy of the stack taken while the thread is stopped, unwound afterwards with the
// call-frame information of the loaded objects (.eh_frame_hdr).

namespace {

constexpr size_t kStackCopy = 256 * 1024;
constexpr int kHostFrames = 12;
constexpr uint64_t kPage = 4096;

struct StackCopy {
    // bytes[i] holds the byte at address lo + i, for i below n.
    uint64_t lo;
    size_t n;
    uint8_t bytes[kStackCopy];
};
StackCopy g_stack;   // used under G only

// Copies the stack from sp upward, page by page, as far as it is readable.
void copy_stack(uint64_t sp) {
    g_stack.lo = sp;
    g_stack.n = 0;
    for (uint64_t a = sp; g_stack.n < kStackCopy;) {
        // The first step runs to the next page boundary and later ones cover whole pages: from
        // 0x7f10 the copy ends at 0x8000, then at 0x9000. An unreadable page thus costs nothing of
        // what was read before it.
        const uint64_t next = std::min((a & ~(kPage - 1)) + kPage, sp + kStackCopy);
        if (!plat_mem_read(a, g_stack.bytes + g_stack.n, next - a)) break;
        g_stack.n += next - a;
        a = next;
    }
}

// The stopped thread's frame pointer, which the stop does not report: the signal that stopped it
// saved the whole register set on its stack below sp, as the kernel's ucontext, where rsp and rip
// are neighbours (greg 15 and 16) and rbp is greg 10. 0 when it is not found there.
constexpr size_t kBelow = 32 * 1024;
uint64_t g_below[kBelow / 8];   // used under G only

uint64_t find_frame_pointer(uint64_t rip, uint64_t rsp) {
    const uint64_t lo = (rsp & ~7ull) - kBelow;
    // lo above rsp means that the subtraction wrapped around for a very small stack pointer.
    if (lo > rsp || !plat_mem_read(lo, g_below, kBelow)) return 0;
    // Searches downward from rsp, so the match nearest to it wins. rbp lies five words below rsp
    // in the register array (15 - 10), which is why i stops at 5; starting at the last word but
    // one keeps i + 1 inside the buffer.
    for (size_t i = kBelow / 8 - 2; i >= 5; i--)
        if (g_below[i] == rsp && g_below[i + 1] == rip) return g_below[i - 5];
    return 0;
}

bool stack_word(uint64_t addr, uint64_t* v) {
    // Written with subtractions so that an address near the top of the range cannot wrap. All
    // eight bytes must lie in the copy.
    if (addr < g_stack.lo || addr - g_stack.lo > g_stack.n || g_stack.n - (addr - g_stack.lo) < 8) return false;
    memcpy(v, g_stack.bytes + (addr - g_stack.lo), 8);
    return true;
}

// Reading the call-frame information (little-endian, in mapped memory of loaded objects).
struct Reader {
    // Failure sticks: once a read would pass end, ok turns false and later reads give 0, so a
    // caller may do several reads and test ok once. The pointers must be real addresses, as
    // encoded uses them for relative values.
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    bool need(size_t n) {
        if (ok && (size_t)(end - p) >= n) return true;
        ok = false;
        return false;
    }
    template <class T>
    T get() {
        T v{};
        if (need(sizeof v)) {
            memcpy(&v, p, sizeof v);
            p += sizeof v;
        }
        return v;
    }
    // Seven bits per byte, lowest first, with the top bit set while more follow: 0x80 0x01 gives
    // 128. Bits beyond 64 are dropped, but their bytes are still consumed.
    uint64_t uleb() {
        uint64_t v = 0;
        for (int shift = 0; need(1); shift += 7) {
            uint8_t b = *p++;
            if (shift < 64) v |= (uint64_t)(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    }
    int64_t sleb() {
        uint64_t v = 0;
        int shift = 0;
        uint8_t b = 0;
        while (need(1)) {
            b = *p++;
            if (shift < 64) v |= (uint64_t)(b & 0x7f) << shift;
            shift += 7;
            if (!(b & 0x80)) break;
        }
        // Bit 0x40 of the last byte is the sign and is extended upward: the single byte 0x7f gives
        // -1.
        if (shift < 64 && (b & 0x40)) v |= ~0ull << shift;
        return (int64_t)v;
    }
    // A pointer in one of the usual encodings; data-relative ones are relative to data_base.
    uint64_t encoded(uint8_t enc, uint64_t data_base) {
        if (enc == 0xff) return 0;
        // Taken before the value is read, because a relative pointer counts from the start of its
        // own field.
        const uint64_t here = (uint64_t)(uintptr_t)p;
        uint64_t v;
        // The low four bits give the size and signedness of the stored value.
        switch (enc & 0x0f) {
            case 0x00: v = get<uint64_t>(); break;
            case 0x01: v = uleb(); break;
            case 0x02: v = get<uint16_t>(); break;
            case 0x03: v = get<uint32_t>(); break;
            case 0x04: v = get<uint64_t>(); break;
            case 0x09: v = (uint64_t)sleb(); break;
            case 0x0a: v = (uint64_t)(int64_t)get<int16_t>(); break;
            case 0x0b: v = (uint64_t)(int64_t)get<int32_t>(); break;
            case 0x0c: v = get<uint64_t>(); break;
            default: ok = false; return 0;
        }
        // The next three bits give the base it is added to: none, the field's own address or
        // data_base. Other bases are refused.
        switch (enc & 0x70) {
            case 0x00: break;
            case 0x10: v += here; break;
            case 0x30: v += data_base; break;
            default: ok = false; return 0;
        }
        // The top bit means that the result is the address of a slot holding the pointer; the slot
        // is checked before it is read.
        if ((enc & 0x80) && ok) {
            if (!plat_mem_readable(v, 8)) {
                ok = false;
                return 0;
            }
            memcpy(&v, (const void*)(uintptr_t)v, 8);
        }
        return v;
    }
};

// How a caller's register is found: not recoverable, unchanged, or saved in memory at the CFA plus
// off.
enum { R_UNDEF, R_SAME, R_OFFSET };
// The DWARF numbers on x86-64 for rbp, rsp and the return address column.
constexpr int kRegBp = 6, kRegSp = 7, kRegRa = 16;

struct Rule {
    int kind = R_SAME;
    int64_t off = 0;
};

struct Row {
    // The CFA, the caller's stack pointer before the call, is cfa_reg + cfa_off. cfa_ok turns
    // false when it is given by an expression, which is not evaluated here.
    int cfa_reg = kRegSp;
    int64_t cfa_off = 8;
    bool cfa_ok = true;
    Rule bp, ra;
};

struct EhHdr {
    uint64_t hdr, size;
};

// The .eh_frame_hdr of the loaded object that holds pc.
bool eh_hdr_of(uint64_t pc, EhHdr* out) {
    struct Find {
        uint64_t pc;
        EhHdr hdr;
        bool found;
    } f = {pc, {}, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            Find* f = (Find*)data;
            bool inside = false;
            const ElfW(Phdr)* eh = nullptr;
            // The segments may come in any order, so the containing segment and the header are
            // noted separately and combined after the loop.
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const uint64_t lo = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && f->pc >= lo && f->pc - lo < ph.p_memsz) inside = true;
                if (ph.p_type == PT_GNU_EH_FRAME) eh = &ph;
            }
            if (!inside) return 0;
            if (eh) {
                f->hdr = {info->dlpi_addr + eh->p_vaddr, eh->p_memsz};
                f->found = true;
            }
            // The object that holds pc was found; iteration ends whether or not it has the header.
            return 1;
        },
        &f);
    *out = f.hdr;
    return f.found;
}

// Runs call-frame instructions until the row for pc is reached.
bool run_cfa(Reader r, uint64_t loc, uint64_t pc, uint64_t code_align, int64_t data_align, uint8_t enc, Row* row,
             const Row& initial) {
    Row saved[8];
    int depth = 0;
    // Only the frame pointer and the return address are followed.
    auto set = [&](uint64_t reg, Rule v) {
        if (reg == kRegBp) row->bp = v;
        if (reg == kRegRa) row->ra = v;
    };
    // Returns a register to the rule the CIE gave it. For registers other than the two followed,
    // set ignores the value.
    auto restore = [&](uint64_t reg) { set(reg, reg == kRegBp ? initial.bp : initial.ra); };
    auto skip_block = [&] {
        const uint64_t n = r.uleb();
        // The length comes from the data, so the skip is cut at the end of the entry.
        r.p += std::min<uint64_t>(n, (uint64_t)(r.end - r.p));
    };
    auto advance = [&](uint64_t units) {
        // A row holds until the location moves past pc. With loc 100 and pc 104, an advance by 4
        // still belongs to the row sought; the next advance ends the run with the row as it
        // stands.
        loc += units * code_align;
        return loc > pc;
    };
    while (r.ok && r.p < r.end) {
        const uint8_t op = r.get<uint8_t>();
        // Three frequent instructions are packed into the top two bits, with a delta or register
        // number in the low six; the others use the whole byte as opcode.
        const uint8_t kind = op & 0xc0, low = op & 0x3f;
        uint64_t reg;
        if (kind == 0x40) {   // advance_loc
            if (advance(low)) return true;
            continue;
        }
        if (kind == 0x80) {   // offset
            set(low, {R_OFFSET, (int64_t)r.uleb() * data_align});
            continue;
        }
        if (kind == 0xc0) {   // restore
            restore(low);
            continue;
        }
        switch (op) {
            case 0x00: break;   // nop
            case 0x01:          // set_loc
                // Sets an absolute location, unlike the advance forms.
                loc = r.encoded(enc, 0);
                if (loc > pc) return true;
                break;
            case 0x02:
                if (advance(r.get<uint8_t>())) return true;
                break;
            case 0x03:
                if (advance(r.get<uint16_t>())) return true;
                break;
            case 0x04:
                if (advance(r.get<uint32_t>())) return true;
                break;
            case 0x05:   // offset_extended
                // Read in a statement of its own: the order in which C++ evaluates the arguments
                // of one call is not fixed, and the operands must be taken in sequence.
                reg = r.uleb();
                set(reg, {R_OFFSET, (int64_t)r.uleb() * data_align});
                break;
            case 0x06: restore(r.uleb()); break;
            case 0x07: set(r.uleb(), {R_UNDEF, 0}); break;
            case 0x08: set(r.uleb(), {R_SAME, 0}); break;
            case 0x09:   // register: the value moved to another register, not followed
                reg = r.uleb();
                r.uleb();
                set(reg, {R_UNDEF, 0});
                break;
            case 0x0a:   // remember_state
                // Eight nested states fit; deeper nesting gives up on this entry.
                if (depth == 8) return false;
                saved[depth++] = *row;
                break;
            case 0x0b:   // restore_state
                if (depth == 0) return false;
                *row = saved[--depth];
                break;
            case 0x0c:   // def_cfa
                row->cfa_reg = (int)r.uleb();
                row->cfa_off = (int64_t)r.uleb();
                row->cfa_ok = true;
                break;
            // Changes the register alone and keeps the offset; the next case does the reverse.
            case 0x0d: row->cfa_reg = (int)r.uleb(); break;
            case 0x0e: row->cfa_off = (int64_t)r.uleb(); break;
            case 0x0f:   // def_cfa_expression: not evaluated
                skip_block();
                row->cfa_ok = false;
                break;
            case 0x10:   // expression
            case 0x16:   // val_expression
                reg = r.uleb();
                skip_block();
                set(reg, {R_UNDEF, 0});
                break;
            case 0x11:   // offset_extended_sf
                reg = r.uleb();
                set(reg, {R_OFFSET, r.sleb() * data_align});
                break;
            case 0x12:   // def_cfa_sf
                row->cfa_reg = (int)r.uleb();
                row->cfa_off = r.sleb() * data_align;
                row->cfa_ok = true;
                break;
            case 0x13: row->cfa_off = r.sleb() * data_align; break;
            case 0x14:   // val_offset
                reg = r.uleb();
                r.uleb();
                set(reg, {R_UNDEF, 0});
                break;
            case 0x15:   // val_offset_sf
                reg = r.uleb();
                r.sleb();
                set(reg, {R_UNDEF, 0});
                break;
            case 0x2e: r.uleb(); break;   // GNU_args_size
            case 0x2f:                    // GNU_negative_offset_extended
                reg = r.uleb();
                set(reg, {R_OFFSET, -(int64_t)r.uleb() * data_align});
                break;
            // The operand length of an unknown opcode is unknown too, so the rest cannot be
            // parsed.
            default: return false;
        }
    }
    // Running out of instructions is the normal end for a pc after the last advance: the last row
    // holds to the end of the function.
    return r.ok;
}

// The unwind row at pc from the object's call-frame information; false when there is none.
bool cfi_row(uint64_t pc, Row* row) {
    EhHdr eh;
    if (!eh_hdr_of(pc, &eh) || eh.size < 4) return false;
    const uint8_t* h = (const uint8_t*)(uintptr_t)eh.hdr;
    Reader hr{h, h + eh.size};
    const uint8_t version = hr.get<uint8_t>(), ptr_enc = hr.get<uint8_t>(), count_enc = hr.get<uint8_t>(),
                  table_enc = hr.get<uint8_t>();
    // 0x3b means signed 32-bit values relative to the header, the one table form that the search
    // below can read.
    if (version != 1 || table_enc != 0x3b) return false;
    // The pointer to .eh_frame is not used; reading it moves on to the count.
    hr.encoded(ptr_enc, eh.hdr);
    const uint64_t count = hr.encoded(count_enc, eh.hdr);
    // Each table entry is a pair of 32-bit values, so more entries than the remaining bytes
    // divided by 8 cannot be right.
    if (!hr.ok || count == 0 || count > (uint64_t)(hr.end - hr.p) / 8) return false;
    const int32_t* table = (const int32_t*)hr.p;
    uint64_t lo = 0, hi = count;   // first entry above pc
    // Binary search over pairs of function start and FDE address. With starts 10, 20 and 30 and pc
    // 25, lo ends at 2 and the entry before it, the one starting at 20, is used.
    while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (eh.hdr + (int64_t)table[2 * mid] <= pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    // pc lies before the first function in the table.
    if (lo == 0) return false;
    const uint64_t fde = eh.hdr + (int64_t)table[2 * (lo - 1) + 1];

    // The FDE and its CIE.
    constexpr size_t kMaxEntry = 1 << 20;
    // Opened for eight bytes so that the length can be read; the real end is set from it.
    Reader fr{(const uint8_t*)(uintptr_t)fde, (const uint8_t*)(uintptr_t)fde + 8};
    const uint32_t flen = fr.get<uint32_t>();
    // Refuses the zero terminator and also 0xffffffff, which announces a 64-bit length.
    if (flen == 0 || flen >= kMaxEntry) return false;
    fr.end = fr.p + flen;
    const uint8_t* cie_field = fr.p;
    const uint32_t cie_off = fr.get<uint32_t>();
    // In .eh_frame a zero here marks a CIE, so this would not be an FDE.
    if (!fr.ok || cie_off == 0) return false;
    // The offset counts backward from the field that holds it.
    const uint8_t* cie = cie_field - cie_off;
    Reader cr{cie, cie + 4};
    const uint32_t clen = cr.get<uint32_t>();
    if (clen == 0 || clen >= kMaxEntry) return false;
    cr.end = cr.p + clen;
    if (cr.get<uint32_t>() != 0) return false;
    const uint8_t cver = cr.get<uint8_t>();
    const char* aug = (const char*)cr.p;
    const size_t aug_len = strnlen(aug, (size_t)(cr.end - cr.p));
    cr.p += aug_len + 1;
    // The old eh augmentation puts one pointer before the alignment factors; it is skipped.
    if (strstr(aug, "eh")) cr.get<uint64_t>();
    const uint64_t code_align = cr.uleb();
    const int64_t data_align = cr.sleb();
    // Version 1 stores the return address column as a single byte, later versions as a ULEB128.
    const uint64_t ra_reg = cver == 1 ? cr.get<uint8_t>() : cr.uleb();
    uint8_t fde_enc = 0;
    if (aug[0] == 'z') {
        const uint64_t n = cr.uleb();
        Reader ar{cr.p, cr.p + std::min<uint64_t>(n, (uint64_t)(cr.end - cr.p))};
        // The letters tell in which order the augmentation data lies. Only R, the pointer encoding
        // of the FDEs, is kept; L and P are read to step over their data, and S and B have none.
        // An unknown letter ends the attempt.
        for (const char* a = aug + 1; *a && ar.ok; a++) {
            if (*a == 'R')
                fde_enc = ar.get<uint8_t>();
            else if (*a == 'L')
                ar.get<uint8_t>();
            else if (*a == 'P')
                ar.encoded(ar.get<uint8_t>(), 0);
            else if (*a != 'S' && *a != 'B')
                return false;
        }
        // Goes to the end given by the length, where the CIE's instructions start.
        cr.p = ar.end;
    } else if (aug[0]) {
        return false;
    }
    if (!cr.ok || ra_reg != kRegRa) return false;
    // The range is a length and not an address, so only the size part of the encoding applies to
    // it.
    const uint64_t begin = fr.encoded(fde_enc, 0), range = fr.encoded(fde_enc & 0x0f, 0);
    // The table gives the nearest start at or below pc; pc may still lie in a gap behind that
    // function.
    if (!fr.ok || pc < begin || pc - begin >= range) return false;
    if (aug[0] == 'z') {
        const uint64_t n = fr.uleb();
        fr.p += std::min<uint64_t>(n, (uint64_t)(fr.end - fr.p));
    }
    Row init;
    // Until the CIE says where the return address is saved, it counts as unknown.
    init.ra = {R_UNDEF, 0};
    // The CIE's instructions set up the row every function of that CIE starts with. The highest
    // possible pc lets them run to their end. The FDE then starts from this row, and its restore
    // instructions return to it.
    if (!run_cfa(cr, 0, ~0ull, code_align, data_align, fde_enc, &init, init)) return false;
    *row = init;
    return run_cfa(fr, begin, pc, code_align, data_align, fde_enc, row, init) && row->cfa_ok;
}

// Return addresses of the stopped thread's host stack, from its instruction, stack and frame
// pointers (rbp 0: unknown).
int host_frames(uint64_t rip, uint64_t rsp, uint64_t rbp, uint64_t* out) {
    uint64_t pc = rip, sp = rsp, bp = rbp;
    bool have_bp = rbp != 0;
    int n = 0;
    while (n < kHostFrames && pc) {
        // The first entry is the interrupted instruction itself; those after it are return
        // addresses.
        out[n++] = pc;
        Row row;
        uint64_t cfa, ra = 0;
        // A return address lies after the call: its row is the one of the call instruction.
        if (!cfi_row(n == 1 ? pc : pc - 1, &row)) {
            // Without unwind data the return address is taken from the top of the stack, as it
            // lies at a function's entry.
            cfa = sp + 8;
            if (!stack_word(sp, &ra)) break;
        } else {
            if (row.cfa_reg == kRegSp)
                cfa = sp + (uint64_t)row.cfa_off;
            else if (row.cfa_reg == kRegBp && have_bp)
                cfa = bp + (uint64_t)row.cfa_off;
            else
                break;
            // The return address must be saved in memory and inside the copied part of the stack,
            // or the walk ends here.
            if (row.ra.kind != R_OFFSET || !stack_word(cfa + (uint64_t)row.ra.off, &ra)) break;
            // An unchanged rbp keeps its value for the caller. If it cannot be recovered, the walk
            // goes on as long as frames are based on rsp.
            if (row.bp.kind == R_OFFSET)
                have_bp = stack_word(cfa + (uint64_t)row.bp.off, &bp);
            else if (row.bp.kind == R_UNDEF)
                have_bp = false;
        }
        // The stack pointer must rise from frame to frame, which keeps damaged data from sending
        // the walk in circles.
        if (cfa <= sp) break;
        sp = cfa;
        pc = ra;
    }
    return n;
}

void log_host_stack(uint64_t rip, uint64_t rsp, uint64_t rbp) {
    uint64_t frames[kHostFrames];
    const int n = host_frames(rip, rsp, rbp, frames);
    char line[512] = "hang:   host";
    size_t k = strlen(line);
    uint64_t exe_base = 0;
    for (int i = 0; i < n; i++) {
        char item[40];
        uint64_t base = 0;
        if (!exe_base) exe_base = plat_exe_base();
        // Frames in the executable are printed relative to its base, so they stay comparable
        // between runs; others are printed as plain addresses.
        if (plat_module_of(frames[i], nullptr, 0, &base) && base == exe_base)
            snprintf(item, sizeof item, " exe+%#llx", (unsigned long long)(frames[i] - exe_base));
        else
            snprintf(item, sizeof item, " %p", (void*)(uintptr_t)frames[i]);
        const size_t len = strlen(item);
        // An address that does not fit is left out whole and ends the line; len + 1 below copies
        // the terminator along.
        if (k + len >= sizeof line) break;
        memcpy(line + k, item, len + 1);
        k += len;
    }
    rt_log("%s", line);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The hang dump

void kern_hang_dump() {
    RtThread* self = kern_self();
    plat_mutex_lock(&G);
    for (RtThread* t = g_all; t; t = t->all) {
        if (ended(t)) continue;
        char e[160];
        const bool pdis = g_ap > 0 && *tlr_pdis(t) != 0;
        rt_log(
            "hang: thread %#x p%d core %d mask %llx%s%s%s, state %s, wait %s addr %#llx key %#llx obj %#llx, entry %s",
            t->handle, t->prio, t->cur_core, (unsigned long long)t->mask, t->is_main ? " main" : "",
            t == g_render ? " render" : "", pdis ? " pdis" : "", long_state(t->st), wait_kind(t->wkind),
            (unsigned long long)t->waddr, (unsigned long long)t->wkey, (unsigned long long)t->wobj, entry_of(t, e));
        uint64_t rip = 0, rsp = 0;
        // The calling thread is left out: stopped, it could not resume itself and would keep G.
        if (t != self && t->hthr && plat_intr_stop(t->hthr, &rip, &rsp)) {
            // Only memory reads while the thread is stopped.
            copy_stack(rsp);
            // The saved registers lie below rsp, where the thread overwrites them once it runs
            // again, so they must be found before the resume.
            const uint64_t rbp = find_frame_pointer(rip, rsp);
            plat_intr_resume(t->hthr, 0);
            log_host_stack(rip, rsp, rbp);
        }
        // Reads eleven words: ten before the key and the one at it. Keys below 40 would wrap the
        // subtraction.
        if (t->wkind == KERN_WAIT_CONDVAR && t->wkey >= 40 && plat_mem_readable(t->wkey - 40, 44)) {
            uint32_t w[11];
            memcpy(w, (const void*)(uintptr_t)(t->wkey - 40), sizeof w);
            rt_log("hang:   words before key: %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x", w[0], w[1], w[2],
                   w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]);
        }
        const Cpu* c = t->cur;
        if (!c) continue;
        uint64_t x[6];
        // x19 to x24 are callee-saved in the AArch64 convention, so they often still hold values
        // from outer functions. The thread is running again, so each is a separate snapshot.
        for (int i = 0; i < 6; i++) x[i] = racy_load(&c->x[19 + i]);
        rt_log("hang:   x19 %#llx x20 %#llx x21 %#llx x22 %#llx x23 %#llx x24 %#llx", (unsigned long long)x[0],
               (unsigned long long)x[1], (unsigned long long)x[2], (unsigned long long)x[3], (unsigned long long)x[4],
               (unsigned long long)x[5]);
        rt_log("hang:   pc %s", describe(racy_load(&c->pc), e));
        rt_log("hang:   lr %s", describe(racy_load(&c->x[30]), e));
        uint64_t fp = racy_load(&c->x[29]);
        // An AArch64 frame record is two words, the caller's frame pointer and the return address.
        // At most 16 are followed.
        for (int i = 0; i < 16 && fp && !(fp & 7) && plat_mem_readable(fp, 16); i++) {
            uint64_t rec[2];
            memcpy(rec, (const void*)(uintptr_t)fp, sizeof rec);
            rt_log("hang:   frame %2d %s", i, describe(rec[1], e));
            // The chain must rise, stay aligned and move by at most 64 MiB per step; anything else
            // is taken as its end.
            if (rec[0] <= fp || rec[0] - fp > 0x4000000 || (rec[0] & 7)) break;
            fp = rec[0];
        }
    }
    // Formatted while G protects the owner table, and logged after the release.
    char cores[64];
    snprintf(cores, sizeof cores, " 0:%#x 1:%#x 2:%#x", g_core_owner[0] ? g_core_owner[0]->handle : 0,
             g_core_owner[1] ? g_core_owner[1]->handle : 0, g_core_owner[2] ? g_core_owner[2]->handle : 0);
    kern_unlock();
    rt_log("hang: cores%s", cores);
}

// ---------------------------------------------------------------------------------------------
// Program-counter sampling

namespace {

struct PcSample {
    uint32_t h;
    // regs tells whether the thread had a register record; without one, pc and lr are logged as a
    // dash.
    int prio, is_main, render, st, wkind, regs;
    uint64_t wobj, pc, lr;
};

void pc_sample_main(void* arg) {
    // The interval travels in the pointer argument itself, so there is nothing to allocate or
    // free.
    const uint32_t ms = (uint32_t)(uintptr_t)arg;
    std::vector<PcSample> s;
    for (;;) {
        plat_sleep_ms(ms);
        // Clearing keeps the vector's capacity, so later rounds seldom allocate while G is held.
        s.clear();
        // G is held just for the copying; symbol lookup and logging work on the copies and do not
        // delay the scheduler.
        plat_mutex_lock(&G);
        for (RtThread* t = g_all; t; t = t->all)
            if (!ended(t))
                s.push_back({t->handle, t->prio, t->is_main, t == g_render, t->st, t->wkind, t->cur != nullptr, t->wobj,
                             t->cur ? racy_load(&t->cur->pc) : 0, t->cur ? racy_load(&t->cur->x[30]) : 0});
        kern_unlock();
        for (const PcSample& p : s) {
            char pc[160] = "-", lr[160] = "-";
            if (p.regs) {
                describe(p.pc, pc);
                describe(p.lr, lr);
            }
            rt_log("pcs: %#x p%d%s%s st %s wait %d obj %#llx pc %s lr %s", p.h, p.prio, p.is_main ? " main" : "",
                   p.render ? " render" : "", short_state(p.st), p.wkind, (unsigned long long)p.wobj, pc, lr);
        }
        rt_log("pcs: --");
    }
}

int g_sampling;

}  // namespace

void kern_pc_sample_start(int ms) {
    // The exchange lets one caller through, so a second call does not start another sampler.
    // Intervals of zero or less are ignored.
    if (ms <= 0 || __atomic_exchange_n(&g_sampling, 1, __ATOMIC_ACQ_REL)) return;
    if (!plat_thread_spawn(pc_sample_main, (void*)(uintptr_t)ms, "pc_sample", 0)) {
        rt_log("kernel: cannot start the pc_sample thread");
        // The flag is cleared again so that a later call can try once more.
        __atomic_store_n(&g_sampling, 0, __ATOMIC_RELEASE);
    }
}

// Performance statistics. The runtime brackets what makes the rendering (or replay) thread wait
// with perf_begin / perf_end and counts its work with perf_count; perf_present closes every
// presented frame: the frame-time report (logged every 60 s and at exit), the flight recorder,
// the machine monitor, the sampling profiler, the kernel's per-frame diagnostics and, with
// performance tracing on, slow-frame lines and two summary lines every 60 frames. Also here: the
// tuning switches, the A/B switch, the one-per-core CPU placement and the diagnostics' start-up
// and exit hooks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "runtime/vk/vk.h"

// Collects where frame time goes and turns it into reports, one present at a time. Threads add
// waits and counts to shared atomics at any moment; the presenting thread alone closes a frame in
// perf_present_at, which reads the per-frame sums, passes them to the reports and monitors, and
// only then zeroes them. Longer sums live on in the plain structs W, ft and run, which that thread
// updates without a lock. prof_start should run before the first present, since it decides whether
// the gated counters run and registers the exit reports.
void (*perf_gpu_stats)(PerfGpu* out);

std::atomic<uint32_t> prof_render_tid, prof_replay_tid, prof_main_tid;

namespace {

// Together with kBucketNs this covers 256 ms in steps of 0.25 ms; the last bucket also takes every
// longer frame.
constexpr int kBuckets = 1024;
constexpr uint64_t kBucketNs = 250000;

std::atomic<int> overlay;
// Whether tracing or the flight recorder wants counting, whatever the overlay does; perf_on is
// this or overlay mode 2.
std::atomic<int> perf_base;
std::atomic<int> perf_on;
// Each wait is added twice: here until summary_lines closes its window, and to frame_ns until the
// next present.
std::atomic<uint64_t> wait_ns[PERF_N];
std::atomic<uint64_t> frame_ns[PERF_N];
std::atomic<uint64_t> render_wait_ns, other_wait_ns;
std::atomic<uint64_t> frame_replay_ns, replay_ns;
std::atomic<uint64_t> counts[PERF_CNT_N];
std::atomic<uint64_t> gpu_busy_total;
uint64_t summary_t0;
// The waits of the longest frame in the current window. It needs no clearing between windows,
// because W.max falls back to 0 and the next frame with a longer interval overwrites it.
uint64_t worst_ns[PERF_N];

// The per-window values of perf_present.
struct Window {
    uint64_t last, sum, max, n, win_start, ab_b;
    uint64_t win_prev[PERF_CNT_N];
    uint64_t slow_ns;
} W;

struct FtWorst {
    uint64_t frame, ns, wait[PERF_N], replay;
};

// A frame-time report: the period since the last per-minute line (ft), and the whole run (run),
// which the exit reports.
struct FrameTimes {
    uint64_t t0, frames, sum, over25, over50, over100;
    uint32_t hist[kBuckets];
    FtWorst worst[5];
    int nworst;
} ft, run;

// The one-per-core placement: mode (0 off, 1 on, 2 in the B blocks) and what is applied.
struct Placement {
    int decided, mode, applied;
    uint64_t all, first;
} cpu;

// -1 means QUIL_AB has not been read yet, 0 that the switch is off.
std::atomic<int64_t> ab_period_us{-1};

double ms(uint64_t ns) { return ns / 1e6; }

// Without atomic this is a separate load and store, which is cheaper but loses an addition if a
// second thread writes the same sum. Pass false only where one thread is the sole writer.
void add(std::atomic<uint64_t>& a, uint64_t v, bool atomic) {
    if (atomic)
        a.fetch_add(v, std::memory_order_relaxed);
    else
        a.store(a.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

// Returns 1 in a B block. Blocks run A B B A over world time, so a steady drift weighs on both
// sides alike. With QUIL_AB=2 the period is 2,000,000 us; at world time 5 s the block is 5 / 2 % 4
// = 2, which is B. A negative world time counts as A.
int ab_now() {
    int64_t period = ab_period_us.load();
    if (period < 0) {
        const char* v = cfg_get("QUIL_AB");
        double s = v && *v ? atof(v) : 0;
        period = s > 0 ? (int64_t)(s * 1e6) : 0;
        ab_period_us.store(period);
    }
    int64_t world = frame_step_world_us();
    if (period <= 0 || world < 0) return 0;
    int64_t block = world / period % 4;
    return block == 1 || block == 2;
}

// Keeps the five longest frames, longest first. With 90, 70, 60, 50 and 40 ms held, a 65 ms frame
// drops the 40 and gives 90, 70, 65, 60, 50. It reads frame_ns itself, so it must run before
// perf_present_at zeroes those sums.
void note_worst(FrameTimes& ft, uint64_t frame, uint64_t d, uint64_t rep) {
    if (ft.nworst == 5 && d <= ft.worst[4].ns) return;
    int at = ft.nworst < 5 ? ft.nworst++ : 4;
    // The strict comparison leaves the earlier of two equal frames in front.
    while (at > 0 && ft.worst[at - 1].ns < d) {
        ft.worst[at] = ft.worst[at - 1];
        at--;
    }
    FtWorst& w = ft.worst[at];
    w.frame = frame;
    w.ns = d;
    for (int k = 0; k < PERF_N; k++) w.wait[k] = frame_ns[k].load(std::memory_order_relaxed);
    w.replay = rep;
}

// Reads the setting and the core masks once, at the first present, then changes the affinity of
// the whole process only when the wanted state differs from the applied one. As applied starts at
// 0, a process that never switches on is left untouched.
void placement_step() {
    if (!cpu.decided) {
        cpu.decided = 1;
        cpu.mode = rt_knob("ONE_PER_CORE", "0");
        int cores = plat_cpu_cores(&cpu.all, &cpu.first);
        // With an empty mask, or one equal to all processors, there is nothing to narrow, so the
        // mode becomes 0 and later calls return early.
        if (cpu.mode && cpu.first && cpu.first != cpu.all)
            rt_log("cpu: %d cores, %d logical processors: one per core%s", cores, __builtin_popcountll(cpu.all),
                   cpu.mode == 2 ? " in the B blocks" : "");
        else
            cpu.mode = 0;
    }
    if (!cpu.mode) return;
    int on = cpu.mode == 2 ? rt_ab() : 1;
    if (on == cpu.applied) return;
    cpu.applied = on;
    plat_process_affinity(on ? cpu.first : cpu.all);
}

void summary_lines(uint64_t frame, uint64_t now) {
    uint64_t c[PERF_CNT_N], delta[PERF_CNT_N];
    for (int k = 0; k < PERF_CNT_N; k++) {
        c[k] = counts[k].load();
        // The counters run on from start-up, so a window's share is the difference from the value
        // at its start.
        delta[k] = c[k] - W.win_prev[k];
        W.win_prev[k] = c[k];
    }
    uint64_t keys = 0, translated = 0;
    gfx_shader_counts(&keys, &translated);
    uint64_t span = now - W.win_start;
    uint64_t wn[PERF_N];
    for (int k = 0; k < PERF_N; k++) wn[k] = wait_ns[k].load();
    uint64_t rep = replay_ns.exchange(0);
    // Both are divisors below. The span is 0 when the first traced frame also closes a window.
    if (W.n > 0 && span > 0) {
        auto pct = [span](uint64_t v) { return 100.0 * v / span; };
        // Only pacing is taken off, so fence, build and upload waits still count as busy. The
        // render and replay threads may both charge a bucket, so its sum can exceed the span; the
        // test stops the subtraction from wrapping.
        uint64_t busy = span > wn[PERF_PACE] ? span - wn[PERF_PACE] : 0;
        rt_log("perf: frame %llu: interval avg %.2f ms max %.2f ms (%.1f fps); render thread blocked: pacing %.0f%% fence "
               "%.0f%% drain %.0f%% pipeline build %.0f%% shader xlate %.0f%% texture %.0f%% (astc %.0f%%); pipelines built "
               "in background %lld, draws skipped pending %lld, waited %lld, waiting for a shader %lld, one-shot waited "
               "%lld; textures uploaded %lld re-uploaded %lld; slowest frame: xlate %.1f ms texture %.1f ms (astc %.1f) "
               "pipeline %.1f ms fence %.1f ms; shaders: %llu keys, %llu translated; render busy avg %.2f ms; replay avg "
               "%.2f ms; ab %llu/%llu; world %.1f s",
               (unsigned long long)frame, ms(W.sum) / W.n, ms(W.max), W.sum ? W.n * 1e9 / W.sum : 0.0, pct(wn[0]),
               pct(wn[1]), pct(wn[2]), pct(wn[3]), pct(wn[4]), pct(wn[5]), pct(wn[6]),
               (long long)delta[PERF_CNT_PIPE_ASYNC], (long long)delta[PERF_CNT_PIPE_SKIP],
               (long long)delta[PERF_CNT_PIPE_WAIT], (long long)delta[PERF_CNT_SHADER_SKIP],
               (long long)delta[PERF_CNT_ONESHOT_WAIT], (long long)delta[PERF_CNT_TEX_UP],
               (long long)delta[PERF_CNT_TEX_REUP], ms(worst_ns[PERF_XLATE]), ms(worst_ns[PERF_TEX]),
               ms(worst_ns[PERF_ASTC]), ms(worst_ns[PERF_PIPE]), ms(worst_ns[PERF_FENCE]), (unsigned long long)keys,
               (unsigned long long)translated, ms(busy) / W.n, ms(rep) / W.n, (unsigned long long)W.ab_b,
               (unsigned long long)W.n, frame_step_world_us() / 1e6);
        PerfGpu g = {};
        // The hook is optional: without one g stays zero and both texts say n/a.
        if (perf_gpu_stats) perf_gpu_stats(&g);
        double gms = ms(g.gpu_ns) / W.n, r = ms(render_wait_ns.exchange(0)) / W.n, o = ms(other_wait_ns.exchange(0)) / W.n;
        double avg = ms(W.sum) / W.n;
        char gpu[96], vram[96];
        if (g.have_gpu)
            snprintf(gpu, sizeof gpu, "gpu avg %.2f ms (%llu parts timed, %llu not)", gms,
                     (unsigned long long)g.gpu_parts, (unsigned long long)g.gpu_missed);
        else
            snprintf(gpu, sizeof gpu, "gpu avg n/a");
        if (g.have_vram)
            snprintf(vram, sizeof vram, "vram %.0f of %.0f MiB%s", g.vram_used / 1048576.0, g.vram_budget / 1048576.0,
                     g.vram_exact ? "" : " (own allocations of the heap size)");
        else
            snprintf(vram, sizeof vram, "vram n/a");
        uint64_t resident = 0, priv = 0;
        plat_process_memory(&resident, &priv);
        // Pacing wins from 15% of the window. Otherwise GPU time decides, from 80% of the mean
        // interval: at 16.7 ms the limit is 13.36 ms, so 14 ms of GPU work gives "gpu". Without
        // GPU times, fence waits of at least half the interval stand in for it.
        const char* bound = (double)wn[PERF_PACE] / span >= 0.15                          ? "pace"
                            : (g.have_gpu ? gms >= 0.8 * avg : r + o >= 0.5 * avg) ? "gpu"
                                                                                     : "cpu";
        rt_log("perf: frame %llu: %s; fence wait per frame: render thread %.2f ms, other threads %.2f ms; %s; ram working "
               "set %.0f MiB, private %.0f MiB; bound: %s",
               (unsigned long long)frame, gpu, r, o, vram, resident / 1048576.0, priv / 1048576.0, bound);
    }
    W.ab_b = W.n = W.max = W.sum = 0;
    for (int k = 0; k < PERF_N; k++) wait_ns[k].store(0);
    W.win_start = now;
}

}  // namespace

uint64_t perf_begin() { return kern_now_ns(); }

// Charges the time since t0 to one bucket, for the presenting and replay threads only; other
// threads return without a trace. A t0 of 0 means no section was opened. Until the first present
// has stored prof_render_tid, the presenting thread is not recognised either.
void perf_end(int kind, uint64_t t0) {
    if (!t0 || kind < 0 || kind >= PERF_N) return;
    uint32_t me = plat_thread_id(), render = prof_render_tid.load(), replay = prof_replay_tid.load();
    if (me != render && (me != replay || !replay)) return;
    uint64_t d = kern_now_ns() - t0;
    // While no replay thread is registered the render thread is the only writer, so the cheaper
    // add will do.
    bool atomic = !(me == render && !replay);
    add(wait_ns[kind], d, atomic);
    add(frame_ns[kind], d, atomic);
}

// Returns 0 when nothing was counted, otherwise the kind.
int perf_count(int kind) {
    if (!perf_on.load(std::memory_order_relaxed) || kind < 0 || kind >= PERF_CNT_N) return 0;
    counts[kind].fetch_add(1, std::memory_order_relaxed);
    return kind;
}

uint64_t perf_counter(int kind) { return kind >= 0 && kind < PERF_CNT_N ? counts[kind].load() : 0; }

// Unlike perf_end this takes waits from any thread and splits them into the presenting thread's
// and the rest.
void perf_gpu_wait(uint64_t t0) {
    if (!t0 || !perf_on.load(std::memory_order_relaxed)) return;
    uint64_t d = kern_now_ns() - t0;
    (plat_thread_id() == prof_render_tid.load() ? render_wait_ns : other_wait_ns).fetch_add(d);
}

void perf_replay(uint64_t t0) {
    if (!t0) return;
    uint64_t d = kern_now_ns() - t0;
    // Added even with counting off, because the frame-time report lists replay time for its worst
    // frames; replay_ns serves only the summary lines.
    frame_replay_ns.fetch_add(d);
    if (perf_on.load(std::memory_order_relaxed)) replay_ns.fetch_add(d);
}

int perf_gpu_timing() { return (rt_trace & RT_TRACE_PERF) || overlay.load() == 2; }

void perf_gpu_busy(uint64_t ns) { gpu_busy_total.fetch_add(ns); }

uint64_t perf_gpu_busy_total() { return gpu_busy_total.load(); }

// From this call on perf_end also charges the calling thread, and both threads use atomic
// additions.
void perf_replay_thread() { prof_replay_tid.store(plat_thread_id()); }

uint32_t perf_main_thread() {
    uint32_t id = plat_thread_id();
    prof_main_tid.store(id);
    return id;
}

// Leaving mode 2 stops the gated counters only if neither tracing nor the flight recorder set
// perf_base.
int perf_set_overlay(int mode) {
    overlay.store(mode);
    int on = perf_base.load() || mode == 2;
    perf_on.store(on);
    return on;
}

void perf_present(uint64_t frame) { perf_present_at(frame, kern_now_ns()); }

// The caller supplies the time, so a test can drive the clock. The calling thread becomes the
// render thread for perf_end. The first present has no predecessor: its interval is 0 and it only
// starts the report periods.
void perf_present_at(uint64_t frame, uint64_t now) {
    prof_render_tid.store(plat_thread_id());
    if (rt_trace & RT_TRACE_SCHED) kern_sched_report(frame);
    uint64_t d = W.last ? now - W.last : 0;
    prof_sampler_frame(frame, now, d);
    uint64_t rep = frame_replay_ns.exchange(0);

    if (!summary_t0) {
        summary_t0 = ft.t0 = run.t0 = now;
    } else {
        for (FrameTimes* t : {&ft, &run}) {
            t->frames++;
            t->sum += d;
            // A 16.7 ms frame lands in bucket 66 (16,700,000 / 250,000).
            t->hist[d / kBucketNs < kBuckets - 1 ? d / kBucketNs : kBuckets - 1]++;
            if (d > 25000000) t->over25++;
            if (d > 50000000) t->over50++;
            if (d > 100000000) t->over100++;
            if (d > 25000000) note_worst(*t, frame, d, rep);
        }
        if (now - summary_t0 >= 60000000000ull) {
            ft_report(now, "60 s");
            summary_t0 = now;
        }
    }
    W.ab_b += (uint64_t)ab_now();
    placement_step();

    uint64_t fns[PERF_N];
    // One copy is taken so that the monitor, the flight recorder and the slow-frame line all see
    // the same numbers, even if the replay thread adds more meanwhile.
    for (int k = 0; k < PERF_N; k++) fns[k] = frame_ns[k].load(std::memory_order_relaxed);
    uint64_t cnt[PERF_CNT_N];
    for (int k = 0; k < PERF_CNT_N; k++) cnt[k] = counts[k].load(std::memory_order_relaxed);
    if (overlay.load()) perfmon_frame(now, d, fns, rep, cnt[PERF_CNT_TEX_UP]);
    kern_core_diag_frame(frame, d);
    if (flight_on) flight_frame(frame, now, d, fns, cnt);

    if (!(rt_trace & RT_TRACE_PERF)) {
        // This early way out must do the same closing steps as the end of the function, or waits
        // would pile up into the next frame and its interval would be wrong.
        for (auto& f : frame_ns) f.store(0, std::memory_order_relaxed);
        W.last = now;
        return;
    }
    if (!W.slow_ns) {
        const char* v = cfg_get("QUIL_PERF_SLOW_MS");
        // Text that is not a number gives 0 and so falls back to 50 ms.
        int msv = v ? atoi(v) : 0;
        W.slow_ns = (uint64_t)(msv > 0 ? msv : 50) * 1000000;
    }
    if (W.last) {
        W.sum += d;
        W.n++;
        if (d > W.max) {
            W.max = d;
            for (int k = 0; k < PERF_N; k++) worst_ns[k] = fns[k];
        }
        if (d >= W.slow_ns)
            rt_log("perf: slow frame %llu: %.1f ms; blocked pipeline %.1f xlate %.1f texture %.1f astc %.1f fence %.1f "
                   "pacing %.1f",
                   (unsigned long long)frame, ms(d), ms(fns[PERF_PIPE]), ms(fns[PERF_XLATE]), ms(fns[PERF_TEX]),
                   ms(fns[PERF_ASTC]), ms(fns[PERF_FENCE]), ms(fns[PERF_PACE]));
    }
    for (auto& f : frame_ns) f.store(0, std::memory_order_relaxed);
    W.last = now;
    if (!W.win_start) W.win_start = now;
    // Windows end on frame numbers divisible by 60, so the first may hold fewer frames.
    if (frame % 60 == 0) summary_lines(frame, now);
}

// Walks down from the slowest bucket until 1% of the frames, rounded up, are covered, and returns
// that bucket's upper edge. For 600 frames the cut is 6; if the sixth slowest lies in bucket 66,
// the result is 67 * 0.25 = 16.75 ms. Results stop at 256 ms. With 0 frames the cut is 0 and the
// top edge comes back, so report() tests frames first.
uint64_t perf_low_ns(const uint32_t* hist, uint64_t frames) {
    uint64_t cut = (frames + 99) / 100, total = 0;
    for (int b = kBuckets - 1; b >= 0; b--) {
        total += hist[b];
        if (total >= cut) return (uint64_t)(b + 1) * kBucketNs;
    }
    return 0;
}

namespace {

// Logs and resets one report.
void report(FrameTimes& ft, uint64_t now, const char* tag) {
    if (ft.frames && ft.sum) {
        uint64_t low = perf_low_ns(ft.hist, ft.frames);
        rt_log("frametime: %s: %llu frames in %.1f s, mean %.1f fps, 1%% low %.1f fps, over 25 ms %llu, 50 ms %llu, "
               "100 ms %llu",
               tag, (unsigned long long)ft.frames, (now - ft.t0) / 1e9, ft.frames * 1e9 / ft.sum, low ? 1e9 / low : 0.0,
               (unsigned long long)ft.over25, (unsigned long long)ft.over50, (unsigned long long)ft.over100);
        for (int i = 0; i < ft.nworst; i++) {
            const FtWorst& w = ft.worst[i];
            rt_log("frametime:   worst frame %llu: %.1f ms; shader translation %.1f, pipeline build %.1f, texture upload "
                   "%.1f (astc %.1f), replay %.1f, fence/present wait %.1f, pacing %.1f",
                   (unsigned long long)w.frame, ms(w.ns), ms(w.wait[PERF_XLATE]), ms(w.wait[PERF_PIPE]),
                   ms(w.wait[PERF_TEX]), ms(w.wait[PERF_ASTC]), ms(w.replay), ms(w.wait[PERF_FENCE] + w.wait[PERF_DRAIN]),
                   ms(w.wait[PERF_PACE]));
        }
    }
    // The next period starts at now even when this one was empty and logged nothing.
    ft = {};
    ft.t0 = now;
}

}  // namespace

void ft_report(uint64_t now, const char* tag) { report(ft, now, tag); }

// Looks up QUIL_<name> and returns 0 for "0", 2 for "ab" and 1 for any other text, "00" included.
// An unset or empty value takes def; a null def gives 0.
int rt_knob(const char* name, const char* def) {
    char key[64];
    snprintf(key, sizeof key, "QUIL_%s", name);
    const char* v = cfg_get(key);
    if (!v || !*v) v = def;
    if (!v) return 0;
    if (v[0] == '0') return strcmp(v, "0") == 0 ? 0 : 1;
    return strcmp(v, "ab") == 0 ? 2 : 1;
}

int rt_ab() { return ab_now(); }

int prof_start() {
    flight_init();
    atexit(perf_summary_flush);
    perf_base.store((rt_trace & RT_TRACE_PERF) || flight_on);
    perf_on.store(perf_base.load() || overlay.load() == 2);
    int sampler = prof_sampler_start();
    // Exit handlers run in reverse order, so prof_write comes first and its flush clears
    // summary_t0; the flush registered earlier then finds nothing to do.
    if (sampler) atexit(prof_write);
    return sampler;
}

// Logs the whole run once. A zero summary_t0 means that no frame was presented or that the report
// is already out.
void perf_summary_flush() {
    if (!summary_t0) return;
    report(run, kern_now_ns(), "exit");
    ft = {};
    gfx_exit_log();
    summary_t0 = 0;
}

void prof_write() {
    perf_summary_flush();
    prof_sampler_write();
}

// gpu_busy_total, prof_main_tid and the perf_gpu_stats hook keep their values. The -1 and the
// cleared W make QUIL_AB and QUIL_PERF_SLOW_MS be read again.
void perf_test_reset() {
    overlay.store(0);
    perf_base.store(0);
    perf_on.store(0);
    prof_render_tid.store(0);
    prof_replay_tid.store(0);
    for (int k = 0; k < PERF_N; k++) wait_ns[k].store(0), frame_ns[k].store(0);
    render_wait_ns.store(0);
    other_wait_ns.store(0);
    frame_replay_ns.store(0);
    replay_ns.store(0);
    for (auto& c : counts) c.store(0);
    summary_t0 = 0;
    memset(worst_ns, 0, sizeof worst_ns);
    W = {};
    ft = run = {};
    cpu = {};
    ab_period_us.store(-1);
}

// Per-frame run hooks: what the runtime does once per presented frame, and the boot milestones.
#include "runtime/core/run_hooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "platform/plat.h"
#include "runtime/core/png.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"

namespace {

void default_end_of_run() {
    fs_save_flush();
    vk_pipeline_save();
    prof_write();
}

// The initialisers go by position and must follow the field order of RtHookOps. The cast picks the
// rt_stats that fills a struct.
const RtHookOps kDefaultOps = {frame_step_world_us,
                               rt_tex_shot_info,
                               rt_tex_shot_read,
                               rt_gfx_counts,
                               static_cast<void (*)(RtStats*)>(rt_stats),
                               default_end_of_run,
                               kern_hang_dump,
                               kern_pc_sample_start};
const RtHookOps* g_ops = &kDefaultOps;

// Written by the presenting thread and polled by hang_watch, hence atomic.
std::atomic<uint64_t> g_last_present_ms{0};
// 0 means that no frame has been presented yet.
std::atomic<uint64_t> g_first_present_ns{0};
int g_watchers_started;
int checkpoint_seen;
const RtBootBuild* g_boot_expect = &rt_boot_build;
std::atomic<int> g_end_requested{0};

// The QUIL_SHOTS series; hi 0 means none.
struct Series {
    uint8_t parsed;
    int full;
    uint8_t world;
    uint64_t lo, hi, step;   // frame numbers, or world microseconds in world-time mode
    uint64_t next;           // world-time mode: the next world time to shoot at
    const char* dir;
};
Series g_series;

uint64_t now_ms() { return plat_now_ns() / 1000000; }

// A setting read as a decimal integer above 0; 0 when unset or anything else.
int positive_setting(const char* name) {
    const char* v = cfg_get(name);
    if (!v || !*v) return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would reject a good
    // value. Trailing text also rejects: "5s" gives 0.
    errno = 0;
    long x = strtol(v, &end, 10);
    return *end == 0 && errno == 0 && x > 0 && x <= INT_MAX ? (int)x : 0;
}

// Sleeping second by second avoids the product seconds * 1000, which would overflow an int above
// 2147483.
void sleep_s(int seconds) {
    for (int i = 0; i < seconds; i++) plat_sleep_ms(1000);
}

// Polls once a second and dumps once per stall: `dumped` remembers the present time it reported,
// and a new frame changes `last` and arms the watch again. With a limit of 5 and the last frame at
// 10000 ms, the first poll at or after 15000 ms dumps.
void hang_watch(void* arg) {
    const uint64_t limit_ms = (uint64_t)(intptr_t)arg * 1000;
    uint64_t dumped = 0;   // present time of the stall dumped last
    for (;;) {
        plat_sleep_ms(1000);
        uint64_t last = g_last_present_ms.load(std::memory_order_acquire), now = now_ms();
        // Clamped to 0, as the unsigned difference would otherwise wrap to a huge age.
        uint64_t age = now > last ? now - last : 0;
        if (age < limit_ms || last == dumped) continue;
        rt_log("hang: no frame presented for %lld s", (long long)(age / 1000));
        g_ops->kernel_dump();
        dumped = last;
    }
}

// The delay runs from the first presented frame, which is when the watchers start.
void state_watch(void* arg) {
    sleep_s((int)(intptr_t)arg);
    for (int i = 0; i < 3; i++) {
        rt_log("state dump %d", i);
        g_ops->kernel_dump();
        plat_sleep_ms(300);
    }
}

// The number of seconds travels inside the thread's pointer argument, so there is nothing to
// allocate or free.
void start_watchers() {
    if (int s = positive_setting("QUIL_HANG_DUMP")) plat_thread_spawn(hang_watch, (void*)(intptr_t)s, "hang_watch", 0);
    if (int s = positive_setting("QUIL_STATE_DUMP")) plat_thread_spawn(state_watch, (void*)(intptr_t)s, "state_watch", 0);
    if (int ms = positive_setting("QUIL_PC_SAMPLE")) g_ops->pc_sample_start(ms);
}

// Seconds to whole microseconds; -1 for values that are negative, not finite or too large.
int64_t seconds_us(double s) {
    // The bound keeps the product at or below 1e18, within the range of int64_t.
    return std::isfinite(s) && s >= 0 && s < 1e12 ? (int64_t)std::llround(s * 1e6) : -1;
}

// Reads the settings once: `parsed` is set first, so a malformed value is not tried again and
// leaves hi 0, no series. "w1.5-10:0.5" gives lo 1500000, hi 10000000 and step 500000 in world
// time; "100-200:50" shoots frames 100, 150 and 200.
void parse_series() {
    Series& s = g_series;
    s.parsed = 1;
    s.full = cfg_get("QUIL_SHOTS_FULL") != nullptr;
    const char* v = cfg_get("QUIL_SHOTS");
    if (v && v[0] == 'w') {
        double a, b, c;
        if (sscanf(v + 1, "%lf-%lf:%lf", &a, &b, &c) == 3 && c > 0) {
            int64_t lo = seconds_us(a), hi = seconds_us(b), step = seconds_us(c);
            // A step below half a microsecond rounds to 0 and is refused, since series_due divides
            // by it. The assignment replaces the whole struct, so `full` is carried over and `dir`
            // is set afterwards.
            if (lo >= 0 && hi >= 0 && step > 0) s = {1, s.full, 1, (uint64_t)lo, (uint64_t)hi, (uint64_t)step, (uint64_t)lo, nullptr};
        }
    } else if (v) {
        unsigned long long a, b, c;
        if (sscanf(v, "%llu-%llu:%llu", &a, &b, &c) == 3 && c != 0) s = {1, s.full, 0, a, b, c, 0, nullptr};
    }
    s.dir = cfg_get("QUIL_SHOTS_DIR");
    if (!s.dir || !*s.dir) s.dir = ".";
    if (s.hi) plat_file_mkdir_p(s.dir);
}

// In world-time mode a true answer also moves `next` on, so ask once per frame.
bool series_due(uint64_t n, int64_t world_us) {
    Series& s = g_series;
    if (!s.hi) return false;
    if (!s.world) return n >= s.lo && n <= s.hi && (n - s.lo) % s.step == 0;
    uint64_t w = (uint64_t)world_us;
    // The end is tested on `next`, not on the frame's time: a frame later than hi still gets the
    // shot of a boundary at or before hi.
    if (world_us < 0 || w < s.next || s.next > s.hi) return false;
    // Boundaries that passed without a frame are skipped.
    s.next += ((w - s.next) / s.step + 1) * s.step;
    return true;
}

// The formats accepted have 4 bytes per pixel, which the buffer sizes and loops below rely on.
bool shot_format(uint32_t f) {
    return f == NVN_FORMAT_RGBA8 || f == NVN_FORMAT_RGBA8_SRGB || f == NVN_FORMAT_BGRA8 || f == NVN_FORMAT_BGRA8_SRGB;
}

bool bgra(uint32_t f) { return f == NVN_FORMAT_BGRA8 || f == NVN_FORMAT_BGRA8_SRGB; }

// Stops the run with the given message for an empty image, a size that does not fit size_t or a
// failed malloc, so callers need no null check. The caller frees the result.
uint8_t* pixels(uint32_t w, uint32_t h, const char* fatal) {
    uint64_t n = (uint64_t)w * h;
    void* p = n && n <= SIZE_MAX / 4 ? malloc((size_t)n * 4) : nullptr;
    if (!p) rt_fatal("%s", fatal);
    return (uint8_t*)p;
}

// Box average of the source onto ow x oh pixels, R and B exchanged for BGRA, alpha 255.
void downscale(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, uint32_t ow, uint32_t oh, bool swap) {
    for (uint32_t y = 0; y < oh; y++) {
        // Rows y0 up to but not including y1 feed one output row: from 1080 to 270, row 1 averages
        // rows 4 to 7. When enlarging, both quotients can be equal; the max then keeps one row,
        // without which `count` would be 0.
        uint64_t y0 = (uint64_t)y * h / oh, y1 = std::max<uint64_t>(y0 + 1, (uint64_t)(y + 1) * h / oh);
        for (uint32_t x = 0; x < ow; x++) {
            uint64_t x0 = (uint64_t)x * w / ow, x1 = std::max<uint64_t>(x0 + 1, (uint64_t)(x + 1) * w / ow);
            uint64_t sum[3] = {0, 0, 0};
            for (uint64_t sy = y0; sy < y1; sy++) {
                const uint8_t* p = src + (sy * w + x0) * 4;
                for (uint64_t sx = x0; sx < x1; sx++, p += 4) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            uint64_t count = (x1 - x0) * (y1 - y0);
            uint8_t* o = dst + ((uint64_t)y * ow + x) * 4;
            o[0] = (uint8_t)(sum[swap ? 2 : 0] / count);
            o[1] = (uint8_t)(sum[1] / count);
            o[2] = (uint8_t)(sum[swap ? 0 : 2] / count);
            o[3] = 255;
        }
    }
}

// A texture that cannot be described, converted or read back is passed over and the run goes on,
// whereas save_shot stops the program.
void series_shot(const tex_t* tex, uint64_t n) {
    uint32_t format = 0, w = 0, h = 0;
    if (!g_ops->tex_info(tex, &format, &w, &h) || !shot_format(format) || !w || !h) return;
    static const char kOom[] = "boot: out of memory for a QUIL_SHOTS frame";
    uint8_t* src = pixels(w, h, kOom);
    if (!g_ops->tex_read(tex, src, w, h)) {
        free(src);
        return;
    }
    // The small size is fixed whatever the source's shape. At full size each box is a single
    // pixel, so downscale just reorders the channels and sets alpha.
    uint32_t ow = g_series.full ? w : 480, oh = g_series.full ? h : 270;
    uint8_t* out = pixels(ow, oh, kOom);
    downscale(src, w, h, out, ow, oh, bgra(format));
    free(src);
    char path[4096];
    int len = snprintf(path, sizeof path, "%s/f%05llu.png", g_series.dir, (unsigned long long)n);
    // A cut-off path would name a different file, so it is fatal. Frame 42 becomes f00042.png.
    if (len < 0 || (size_t)len >= sizeof path) rt_fatal("boot: cannot write %s/f%05llu.png", g_series.dir, (unsigned long long)n);
    rt_write_png(path, out, ow, oh);
    free(out);
}

// Ends the run with exit code 0, even after the warning about incomplete frames. The shot comes
// first, while the presented texture is at hand.
void timed_end(const tex_t* tex) {
    const RtConfig* c = rt_config();
    if (c->shot) save_shot(tex, c->shot);
    RtGfxCounts g = {};
    g_ops->gfx_counts(&g);
    rt_logf("boot: frames %llu presented (nvn calls %llu, distinct %llu, unimplemented %llu, validation errors %llu, "
            "shader failures %llu, draws skipped %llu)\n",
            (unsigned long long)g.frames, (unsigned long long)g.nvn_calls, (unsigned long long)g.nvn_distinct,
            (unsigned long long)g.unimplemented, (unsigned long long)g.validation_errors,
            (unsigned long long)g.shader_failures, (unsigned long long)g.draws_skipped);
    rt_logf("boot: game draws dropped %llu\n", (unsigned long long)g.game_draws_dropped);
    if (g.shader_failures || g.draws_skipped || g.game_draws_dropped)
        rt_logf("boot: WARNING: frames were drawn incompletely: %llu shader failures, %llu draws skipped, %llu game "
                "draws dropped\n",
                (unsigned long long)g.shader_failures, (unsigned long long)g.draws_skipped,
                (unsigned long long)g.game_draws_dropped);
    stats_line();
    fflush(stdout);
    fflush(stderr);
    g_ops->end_of_run();
    // Flushes again for what the end-of-run work wrote to standard error.
    fflush(stderr);
    plat_exit(0);
}

}  // namespace

// The table is kept by pointer and must stay alive. Running watcher threads read the pointer
// without a lock, so change it before the first frame is presented.
void rt_hook_ops_set(const RtHookOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

void rt_boot_expect_set(const RtBootBuild* b) { g_boot_expect = b ? b : &rt_boot_build; }

// Sets a flag and nothing more; the run ends inside the next rt_frame_presented, on the presenting
// thread.
void rt_run_end_request() { g_end_requested.store(1, std::memory_order_release); }

int rt_run_end_requested() { return g_end_requested.load(std::memory_order_acquire); }

void rt_run_end_test_reset() { g_end_requested.store(0); }

uint64_t rt_first_present_ns() { return g_first_present_ns.load(std::memory_order_acquire); }

void stats_line() {
    RtStats s = {};
    g_ops->run_stats(&s);
    rt_logf("boot: passed (%llu SVCs, %llu threads, %llu host calls)\n", (unsigned long long)s.svcs,
            (unsigned long long)s.threads, (unsigned long long)s.host_calls);
}

// Uses plain, unlocked state for the watchers and the series, so calls must not overlap. The
// present time is stored before the watchers start, so that hang_watch has a time to measure from.
void rt_frame_presented(const tex_t* tex, uint64_t n) {
    uint64_t now = plat_now_ns();
    g_last_present_ms.store(now / 1000000, std::memory_order_release);
    if (!g_watchers_started) {
        g_watchers_started = 1;
        // A clock reading of 0 is stored as 1, because 0 stands for no frame yet.
        g_first_present_ns.store(now ? now : 1, std::memory_order_release);
        start_watchers();
    }
    if (!g_series.parsed) parse_series();
    int64_t w = g_ops->world_us();
    // Comes before the end test, so the final frame still gets its series shot.
    if (series_due(n, w)) series_shot(tex, n);
    double seconds = rt_config()->seconds;
    // Zero seconds means no time limit, and a negative world time does not count towards one. With
    // 2.5 seconds the run ends at the first frame whose world time is 2500000 or more.
    if (rt_run_end_requested() || (seconds != 0 && w >= 0 && (double)w >= seconds * 1e6))
        timed_end(tex);
}

void save_shot(const tex_t* tex, const char* path) {
    uint32_t format = 0, w = 0, h = 0;
    if (!g_ops->tex_info(tex, &format, &w, &h) || !shot_format(format))
        rt_fatal("boot: --shot supports 8-bit RGBA and BGRA targets, the presented texture has NVN format %#x", format);
    uint8_t* px = pixels(w, h, "boot: out of memory for the shot");
    if (!g_ops->tex_read(tex, px, w, h)) rt_fatal("boot: --shot cannot read the presented texture back");
    // Swaps R and B in place and leaves alpha as read, unlike the series shots, which force it to
    // 255.
    if (bgra(format))
        for (uint64_t i = 0; i < (uint64_t)w * h; i++) std::swap(px[i * 4], px[i * 4 + 2]);
    rt_write_png(path, px, w, h);
    free(px);
    rt_logf("boot: shot %s (%ux%u)\n", path, w, h);
}

void rt_boot_event(const char* what, Cpu* cpu, const char* detail) {
    const RtLoaded* main = ldr_module_named("main");
    if (!main) rt_fatal("boot: module %s is not loaded", "main");
    // x30 is the AArch64 link register. Below the module's base the unsigned offset wraps, so
    // `in_main` tests lr against the base before trusting `off`.
    const uint64_t lr = cpu ? cpu->x[30] : 0, off = lr - main->base;
    const bool in_main = lr >= main->base && off < main->size;
    // Where a call comes from is its return address, the value the configuration's boot line holds.
    char from[192], call[192];
    if (in_main)
        snprintf(from, sizeof from, "main+%#llx", (unsigned long long)off);
    else
        ldr_describe(lr, from, sizeof from);
    // AArch64 instructions are 4 bytes long, so the call itself sits just before the return
    // address.
    ldr_describe(lr - 4, call, sizeof call);
    const char* d = detail ? detail : "";
    what = what ? what : "";
    // Does not return. The hint is given for calls from main alone, since the configuration holds
    // offsets into that module.
    auto unexpected = [&](const char* event, const char* key, uint64_t want) {
        char hint[192] = "";
        if (in_main)
            snprintf(hint, sizeof hint,
                     "; put `%s %#llx` into the boot line of the configuration text (boot nvn N checkpoint N) and "
                     "build again",
                     key, (unsigned long long)off);
        rt_fatal("boot: %s from %s (the call at %s), expected main+%#llx: files of another version call from "
                 "elsewhere%s (see \"Your own game files\" in the README)",
                 event, from, call, (unsigned long long)want, hint);
    };

    if (strcmp(what, "checkpoint") == 0) {
        // The expected value is an offset, so the module's load address is added before the exact
        // comparison.
        if (lr != main->base + g_boot_expect->checkpoint) {
            char event[256];
            snprintf(event, sizeof event, "checkpoint %s reached", d);
            unexpected(event, "checkpoint", g_boot_expect->checkpoint);
        }
        // The static constructors must have run by now; the loop below then checks each module
        // that has a constructor word.
        if (!inits_done) rt_fatal("boot: checkpoint %s before DT_INIT", d);
        for (int i = 0; i < ldr_count(); i++) {
            const RtLoaded* m = ldr_module(i);
            if (!m || !m->ctor_flag) continue;   // no constructor word decoded for this module
            uint32_t flag = 0;
            plat_mem_read(m->ctor_flag, &flag, sizeof flag);
            if (flag != 2) rt_fatal("boot: checkpoint %s: %s constructor flag reads %u", d, m->name, flag);
        }
        checkpoint_seen = 1;
        rt_logf("boot: checkpoint %s from main+%#llx\n", d, (unsigned long long)off);
        return;
    }
    if (strcmp(what, "nvn") == 0) {
        if (lr != main->base + g_boot_expect->nvn) {
            char event[256];
            snprintf(event, sizeof event, "first NVN call %s(\"%s\")", "nvnBootstrapLoader", d);
            unexpected(event, "nvn", g_boot_expect->nvn);
        }
        rt_logf("boot: first NVN call nvnBootstrapLoader(\"%s\") from main+%#llx\n", d, (unsigned long long)off);
        // Without a time limit the first NVN call is the goal: the run prints its totals and exits
        // with 0.
        if (rt_config()->seconds != 0) return;   // a timed run goes on
        if (rt_trace & RT_TRACE_HOST) hostfn_report();
        stats_line();
        fflush(stdout);
        fflush(stderr);
        plat_exit(0);
    }
    rt_fatal("boot: unknown boot event %s (%s) from %s", what, d, call);
}

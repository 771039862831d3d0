// Frame pacing at 60 Hz on this machine: frames of a texture in guest memory handed to the Vulkan
// back end's present with target times on a 60 Hz cadence, which its "vk present" thread blits,
// waits for and flips. Printed: the median and 99th-percentile lateness of each flip behind its target
// as the present path reports it (its present trace line, taken after the flip), and the median
// interval between flips; beside them the same grid waited with the C++ library's sleep_until and
// no present.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/memory.h"
#include "runtime/core/run_hooks.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/nvn.h"
#include "runtime/nvn/tex_layout.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk.h"
#include "tests/common/test_util.h"

namespace {

constexpr int kFramesPerIteration = 60;
constexpr uint64_t kPeriodNs = 16666667;
constexpr uint64_t kPoolBytes = 4ull << 20;

void report(benchmark::State& state, std::vector<double>& late_ms, const char* prefix = "") {
    std::sort(late_ms.begin(), late_ms.end());
    if (late_ms.empty()) return;
    const std::string p = prefix;
    state.counters[p + "median_ms"] = late_ms[late_ms.size() / 2];
    state.counters[p + "p99_ms"] = late_ms[std::min(late_ms.size() - 1, late_ms.size() * 99 / 100)];
    state.counters[p + "frames"] = (double)late_ms.size();
}

// A 320x180 RGBA8 texture whose storage lies in a memory pool over guest heap memory.
struct GuestTexture {
    pool_t pool = {};
    tex_t t = {};
    bool ok = false;
    GuestTexture() {
        mem_init();
        uint64_t heap = 0;
        if (mem_set_heap_size(32ull << 20, &heap) != 0 || !heap) return;
        pool.magic = MAGIC_POOL;
        pool.flags = NVN_MEMORY_POOL_FLAGS_CPU_CACHED | NVN_MEMORY_POOL_FLAGS_GPU_CACHED;
        pool.mem = pool.game_mem = (uint8_t*)(uintptr_t)heap;
        pool.size = kPoolBytes;
        memset(pool.mem, 0x40, kPoolBytes);
        if (gfx_vulkan_backend.pool_init(&pool) != 1) return;
        t.magic = MAGIC_TEX;
        t.d.target = NVN_TEXTURE_TARGET_2D;
        t.d.format = NVN_FORMAT_RGBA8;
        t.d.width = 320;
        t.d.height = 180;
        t.d.depth = 1;
        t.d.levels = 1;
        nvn_tex_layout(&t.d, &t.L);
        t.mem = pool.mem;
        t.pool = &pool;
        t.serial = 1;
        ok = t.L.size <= kPoolBytes;
    }
};

// The present path's trace lines: "present: frame N interval I ms, game G ms, waited W ms, L ms past
// target", one per flip.
struct Flip {
    double interval_ms, late_ms;
};
std::vector<Flip> flips_of(const std::string& log) {
    std::vector<Flip> out;
    for (const std::string& l : lines(log)) {
        unsigned long long frame;
        double interval, game, waited, late;
        const size_t at = l.find("present: frame ");
        if (at != std::string::npos &&
            sscanf(l.c_str() + at, "present: frame %llu interval %lf ms, game %lf ms, waited %lf ms, %lf ms past target",
                   &frame, &interval, &game, &waited, &late) == 5)
            out.push_back({interval, late});
    }
    return out;
}

void BM_present_paced(benchmark::State& state) {
    plat_setenv("QUIL_VK_PRESENT", "mailbox");
    gfx_window_start();
    gfx_window_resize(320, 180);   // the texture's size: copied, not scaled
    static GuestTexture tex;
    if (!tex.ok) {
        state.SkipWithError("no texture in guest memory");
        return;
    }
    // The present times follow the NVN present's cadence: a period after the previous target, the
    // hand-over's own time when that is later, and the cadence restarted there when the hand-over
    // comes a period or more late.
    uint64_t target = 0;
    auto frames = [&](int n) {
        for (int i = 0; i < n; i++) {
            const uint64_t now = plat_now_ns();
            target = target && now < target + 2 * kPeriodNs ? target + kPeriodNs : now;
            gfx_vulkan_backend.present(&tex.t, nullptr, std::max(target, now));
        }
        gfx_vulkan_backend.finish();
    };
    // The window system's first presents set their copies up: not counted.
    frames(10);
    target = 0;
    rt_trace.fetch_or(RT_TRACE_PRESENT);
    const std::string log = capture_stderr([&] {
        for (auto _ : state) frames(kFramesPerIteration);
    });
    rt_trace.fetch_and(~(uint32_t)RT_TRACE_PRESENT);
    const std::vector<Flip> flips = flips_of(log);
    if (flips.size() != (size_t)state.iterations() * kFramesPerIteration) {
        state.SkipWithError("the present path did not report every flip");
        return;
    }
    std::vector<double> late_ms, interval_ms;
    for (size_t i = 0; i < flips.size(); i++) {
        late_ms.push_back(flips[i].late_ms);
        if (i) interval_ms.push_back(flips[i].interval_ms);
    }
    report(state, late_ms);
    std::sort(interval_ms.begin(), interval_ms.end());
    state.counters["interval_median_ms"] = interval_ms.empty() ? 0 : interval_ms[interval_ms.size() / 2];
}

void BM_sleep_until_reference(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    std::vector<double> late_ms;
    auto target = clock::now() + std::chrono::nanoseconds(kPeriodNs);
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerIteration; i++, target += std::chrono::nanoseconds(kPeriodNs)) {
            std::this_thread::sleep_until(target);
            late_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - target).count());
        }
    }
    report(state, late_ms);
}

BENCHMARK(BM_present_paced)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sleep_until_reference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Frame pacing at 60 Hz on this machine: frames blitted into the window's swapchain, then the
// present thread's wait until the frame's target time on a 60 Hz grid, then the flip. Printed:
// the median and 99th-percentile lateness of the flip's start behind its target (and how long the
// window system's present call took), beside the same grid waited with the C++ library's
// sleep_until and no present.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/runtime/platform/plat.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk.h"
#include "tests/present/present_test_util.h"

namespace {

constexpr int kFramesPerIteration = 60;
constexpr uint64_t kPeriodNs = 16666667;

void report(benchmark::State& state, std::vector<double>& late_ms) {
    std::sort(late_ms.begin(), late_ms.end());
    if (late_ms.empty()) return;
    state.counters["median_ms"] = late_ms[late_ms.size() / 2];
    state.counters["p99_ms"] = late_ms[std::min(late_ms.size() - 1, late_ms.size() * 99 / 100)];
    state.counters["frames"] = (double)late_ms.size();
}

void BM_present_paced(benchmark::State& state) {
    plat_setenv("QUIL_VK_PRESENT", "mailbox");
    gfx_window_start();
    gfx_window_resize(640, 360);
    TestImage img(320, 180, pattern(320, 180));
    if (!img.ok) {
        state.SkipWithError("no source image");
        return;
    }
    std::vector<double> late_ms, flip_ms;
    uint64_t target = plat_now_ns() + kPeriodNs;
    auto frame = [&](bool counted) {
        vk_present_blit(img.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_FORMAT_R8G8B8A8_UNORM, img.w, img.h,
                        nullptr);
        uint64_t now = plat_now_ns();
        if (target > now) plat_wait_ns(target - now);
        uint64_t issued = plat_now_ns();
        vk_present_flip();
        if (counted) {
            late_ms.push_back(((double)issued - (double)target) / 1e6);
            flip_ms.push_back((plat_now_ns() - issued) / 1e6);
        }
        target += kPeriodNs;
    };
    // The window system's first presents set their copies up: not counted.
    for (int i = 0; i < 10; i++) frame(false);
    for (auto _ : state)
        for (int i = 0; i < kFramesPerIteration; i++) frame(true);
    report(state, late_ms);
    std::sort(flip_ms.begin(), flip_ms.end());
    state.counters["flip_median_ms"] = flip_ms.empty() ? 0 : flip_ms[flip_ms.size() / 2];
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

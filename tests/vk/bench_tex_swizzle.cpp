// Block-linear to linear and back for one 2048x2048 RGBA8 level (16 MiB), beside memcpy of the same
// bytes: the bytes-per-second figures compare directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/vk/tex_deswizzle.h"

namespace {

// Measures both conversion directions and a plain copy on a single Level, built at the first call
// of level() and shared by the benchmarks. The constructor fills the descriptor first, since
// nvn_tex_layout derives from it the size that storage needs, and then writes both buffers in
// full, so their pages are touched before any timing starts. The benchmarks overwrite each other's
// buffers, but each moves the same number of bytes whatever they hold.
struct Level {
    nvn_texdesc d = {};
    nvn_texlayout L = {};
    std::vector<uint8_t> storage, lin;
    Level() {
        d.target = NVN_TEXTURE_TARGET_2D;
        d.format = 37;   // RGBA8
        d.samples = 1;
        d.width = d.height = 2048;
        d.depth = d.levels = 1;
        nvn_tex_layout(&d, &L);
        storage.assign(L.size, 0x3c);
        lin.assign(2048ull * 2048 * 4, 0xc3);
    }
};

Level& level() {
    static Level l;
    return l;
}

void BM_deswizzle(benchmark::State& state) {
    Level& l = level();
    for (auto _ : state) {
        // The last argument is the length of a linear row in bytes, 2048 * 4 = 8192, with no
        // padding between rows.
        nvn_deswizzle(&l.d, 0, 0, l.storage.data(), l.lin.data(), 2048 * 4);
        benchmark::DoNotOptimize(l.lin.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)l.lin.size());
}

void BM_swizzle(benchmark::State& state) {
    Level& l = level();
    for (auto _ : state) {
        nvn_swizzle(&l.d, 0, 0, l.lin.data(), 2048 * 4, l.storage.data());
        benchmark::DoNotOptimize(l.storage.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)l.lin.size());
}

void BM_memcpy_reference(benchmark::State& state) {
    Level& l = level();
    for (auto _ : state) {
        // The length is that of the linear buffer, so storage has to be at least as long; its own
        // size comes from the layout.
        memcpy(l.lin.data(), l.storage.data(), l.lin.size());
        benchmark::DoNotOptimize(l.lin.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)l.lin.size());
}

// The conversion and memcpy in turn on the same level, so that a load that comes and goes meets
// both alike: "ours_per_memcpy" is our bandwidth over memcpy's. Argument 1: block-linear to linear;
// 0: linear to block-linear.
void BM_side_by_side(benchmark::State& state) {
    Level& l = level();
    const bool to_linear = state.range(0) != 0;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = to_linear ? nvn_deswizzle(&l.d, 0, 0, l.storage.data(), l.lin.data(), 2048 * 4)
                                 : nvn_swizzle(&l.d, 0, 0, l.lin.data(), 2048 * 4, l.storage.data());
        if (rc != 0) state.SkipWithError("conversion refused");
        // Keeps the compiler from moving the buffer writes past the clock reading that follows,
        // which would charge them to the wrong side.
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        // The copy runs in the same direction as the conversion, so both read and write the same
        // buffers.
        if (to_linear)
            memcpy(l.lin.data(), l.storage.data(), l.lin.size());
        else
            memcpy(l.storage.data(), l.lin.data(), l.lin.size());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = (double)state.iterations() * (double)l.lin.size();
    state.counters["ours_GBps"] = ours > 0 ? bytes / ours / 1e9 : 0;
    state.counters["memcpy_GBps"] = theirs > 0 ? bytes / theirs / 1e9 : 0;
    // Both sides move the same bytes, so the bandwidth ratio is the inverse ratio of the times: 4
    // ms for the conversion against 2 ms for memcpy gives 0.5.
    state.counters["ours_per_memcpy"] = ours > 0 ? theirs / ours : 0;
}

}  // namespace

BENCHMARK(BM_deswizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_side_by_side)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

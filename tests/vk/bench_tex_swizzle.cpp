// Block-linear to linear and back for one 2048x2048 RGBA8 level (16 MiB), beside memcpy of the same
// bytes: the bytes-per-second figures compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/vk/tex_deswizzle.h"

namespace {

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
        memcpy(l.lin.data(), l.storage.data(), l.lin.size());
        benchmark::DoNotOptimize(l.lin.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)l.lin.size());
}

}  // namespace

BENCHMARK(BM_deswizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_reference)->Unit(benchmark::kMillisecond);

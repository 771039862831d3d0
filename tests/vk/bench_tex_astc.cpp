// CPU ASTC decoding of a 1024x1024 image in blocks per second, on one thread and on the worker
// pool, for the 4x4, 6x6 and 8x8 footprints, beside the reference decoder (libastcenc, one thread,
// 8-bit output) on the same blocks. The blocks are the reference encoder's output for a picture
// with gradients, edges and noise.
#include <astcenc.h>
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "runtime/vk/tex_astc.h"

namespace {

// Three benchmarks time the decoding of the same cached blocks, so their blocks_per_second figures
// compare directly. Each asks image() for its footprint before the timed loop; the first request
// draws the picture and encodes it, and later ones return the stored entry. The decoders all write
// into that entry's out buffer, which is overwritten on each pass, so the benchmarks must not run
// at the same time.
constexpr uint32_t kSize = 1024;

struct Image {
    int bw, bh;
    uint64_t blocks;
    std::vector<uint8_t> data, out;
};

const astcenc_swizzle kSwz = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

Image& image(int bw, int bh) {
    static std::map<int, Image> cache;
    // The key is unique while bh stays below 16: 4x4 gives 68, 6x6 gives 102 and 8x8 gives 136. A
    // std::map keeps its elements in place, so a reference handed out earlier survives later
    // insertions.
    Image& im = cache[bw * 16 + bh];
    if (!im.data.empty()) return im;
    im.bw = bw;
    im.bh = bh;
    // Partial blocks at the edges count as whole ones: a 6x6 footprint needs 171 blocks a side,
    // 29241 in all, where 4x4 needs 65536.
    im.blocks = (uint64_t)((kSize + bw - 1) / bw) * ((kSize + bh - 1) / bh);
    std::vector<uint8_t> px(kSize * kSize * 4);
    std::mt19937 rng(1);
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++)
            for (int c = 0; c < 4; c++)
                px[4 * (y * kSize + x) + c] =
                    (uint8_t)((x / 64 + y / 64) % 3 == 0 ? rng() : ((x ^ y) & 32) ? x * (c + 1) : 255 - y * c);
    astcenc_config cfg;
    astcenc_config_init(ASTCENC_PRF_LDR, bw, bh, 1, ASTCENC_PRE_FASTEST, 0, &cfg);
    astcenc_context* ctx = nullptr;
    astcenc_context_alloc(&cfg, 1, &ctx);
    void* slices[1] = {px.data()};
    astcenc_image in = {kSize, kSize, 1, ASTCENC_TYPE_U8, slices};
    im.data.resize(im.blocks * 16);
    astcenc_compress_image(ctx, &in, &kSwz, im.data.data(), im.data.size(), 0);
    astcenc_context_free(ctx);
    im.out.resize(kSize * kSize * 4);
    return im;
}

void BM_astc_one_thread(benchmark::State& state) {
    Image& im = image((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        astc_decode_ldr(im.data.data(), kSize, kSize, im.bw, im.bh, 0, im.out.data());
        benchmark::DoNotOptimize(im.out.data());
    }
    state.counters["blocks_per_second"] =
        benchmark::Counter((double)(state.iterations() * im.blocks), benchmark::Counter::kIsRate);
}

void BM_astc_worker_pool(benchmark::State& state) {
    Image& im = image((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        astc_decode_ldr_mt(im.data.data(), kSize, kSize, im.bw, im.bh, 0, im.out.data());
        benchmark::DoNotOptimize(im.out.data());
    }
    state.counters["blocks_per_second"] =
        benchmark::Counter((double)(state.iterations() * im.blocks), benchmark::Counter::kIsRate);
}

void BM_astc_reference_one_thread(benchmark::State& state) {
    Image& im = image((int)state.range(0), (int)state.range(1));
    astcenc_config cfg;
    astcenc_config_init(ASTCENC_PRF_LDR, im.bw, im.bh, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &cfg);
    astcenc_context* ctx = nullptr;
    astcenc_context_alloc(&cfg, 1, &ctx);
    void* slices[1] = {im.out.data()};
    astcenc_image out = {kSize, kSize, 1, ASTCENC_TYPE_U8, slices};
    for (auto _ : state) {
        astcenc_decompress_image(ctx, im.data.data(), im.data.size(), &out, &kSwz, 0);
        // Readies the one context for another pass over the same blocks; the call lies inside the
        // timed loop, so its cost is part of the figure.
        astcenc_decompress_reset(ctx);
        benchmark::DoNotOptimize(im.out.data());
    }
    astcenc_context_free(ctx);
    state.counters["blocks_per_second"] =
        benchmark::Counter((double)(state.iterations() * im.blocks), benchmark::Counter::kIsRate);
}

void footprints(benchmark::internal::Benchmark* b) {
    b->Args({4, 4})->Args({6, 6})->Args({8, 8})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_astc_one_thread)->Apply(footprints);
// Rates use the calling thread's CPU time by default, which would leave out work done on the
// pool's threads; wall-clock time covers it.
BENCHMARK(BM_astc_worker_pool)->Apply(footprints)->UseRealTime();
BENCHMARK(BM_astc_reference_one_thread)->Apply(footprints);

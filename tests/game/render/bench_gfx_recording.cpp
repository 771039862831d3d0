// The submission of one frame of draw items (ordering its ranges and recording every item into a
// recorder and command buffer), on the calling thread and with the shared pool's three workers, on
// the null back end. Each iteration records the same frame (a viewport, passes of up to 1,000
// draws with random sort keys) untimed, then times its submission. Every frame begin hands the
// previous frame's items to a release job on the system queue; it is waited for untimed, so that
// only the submission is measured. "With the workers" is the submission's own split, which
// decides whether the frame is long enough to record in chunks ("parallel": the share of those
// frames it split); "on the calling thread" is a split that never splits, so the two differ in the
// split alone. "cpus" counts the CPUs of the affinity mask: the workers need four to run beside
// the caller.
// The side-by-side run (10, 100, 1,000 and 10,000 draws) submits each frame once on the calling
// thread and once with the workers, one after the other and each first in turn, so both figures
// come from the same moments of a shared machine; "speedup" is the one thread's mean over the
// workers' mean, "median_speedup" the same of the medians.
// Beside them at 10,000 draws, the reference the frame's memory allows: each iteration also writes
// 10,000 records of a draw item's size on the calling thread and times reading every cache line
// of them, once on that thread and once split three ways over plain host threads that spin
// ("walk_speedup", of the medians), so that the reference holds no cost of the pool; and the same
// reading every word of them ("words_speedup").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "tests/game/foundation/bench_util.h"
#include "tests/game/render/recording_env.h"

namespace {

constexpr uint32_t kDraws = 10000, kPassLength = 1000;

void setup() {
    static bool done = [] {
        static gfx_test::Env env(false);
        env.SetUp();
        return true;
    }();
    (void)done;
}

void record(RendererContext* ctx, const std::vector<float>& keys) {
    gdev_frame_begin(ctx);
    gdev_set_viewport(ctx, 0, 0, 1280, 720);
    ctx->pass_tag = 1;
    ShaderProgram* none = nullptr;
    ResourceSet* params = nullptr;
    for (uint32_t i = 0; i < (uint32_t)keys.size(); i++) {
        if (i % kPassLength == 0) {
            if (i) gdev_end_pass(ctx);
            gdev_commit_bindings(ctx);
        }
        gdev_record_draw(ctx, &none, &params, 1, 0.0f, keys[i]);
    }
    gdev_end_pass(ctx);
}

// Records the frame untimed (waiting for the previous frame's release job), then times its
// submission: with the submission's own split (parallel), or with a split that keeps every frame
// on the calling thread. Both release in the background, so that the two differ in the split alone.
double submit_once(RendererContext* ctx, const std::vector<float>& keys, bool parallel) {
    recording_test::SplitAt split(parallel ? gdev_recording_split : RecordingSplit{~0u, ~0u});
    ctx->background_release = 1;
    rdr_command_buffers_cycle(gdev_device, kGfxRecordSingle);
    recording_test::recycle_command_buffers();
    record(ctx, keys);
    app_pool_wait_idle(gsys_main_pool);
    const auto start = std::chrono::steady_clock::now();
    gdev_frame_submit(ctx);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<float> frame_keys(uint32_t draws) {
    std::mt19937 rng(10000);
    std::vector<float> keys(draws);
    for (float& k : keys) k = (float)(rng() % 4096);
    return keys;
}

// Items of a draw item's size, written by the calling thread, and three host threads that each
// read every cache line of their third.
struct Walk {
    std::vector<uint8_t> items = std::vector<uint8_t>(kDraws * sizeof(DrawItem));
    uint8_t round = 0;
    bench::SpinThreads threads{3};
};

uint64_t read_lines(const uint8_t* first, uint64_t count) {
    const volatile uint8_t* p = first;
    uint64_t sum = 0;
    for (uint64_t o = 0; o < count * sizeof(DrawItem); o += 64) sum += p[o];
    return sum;
}

// Every 8-byte word of the items, as a reader that uses the whole record would.
uint64_t read_words(const uint8_t* first, uint64_t count) {
    const volatile uint64_t* p = (const volatile uint64_t*)first;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count * sizeof(DrawItem) / 8; i++) sum += p[i] * (i | 1);
    return sum;
}

// The seconds of one read of the freshly written items (every line, or every word): on this
// thread, or on the host threads.
double walk_once(Walk& w, bool threads, bool words = false) {
    auto read = [words](const uint8_t* first, uint64_t count) {
        return words ? read_words(first, count) : read_lines(first, count);
    };
    w.round++;
    memset(w.items.data(), w.round, w.items.size());
    uint64_t sums[3] = {};
    double t;
    if (!threads) {
        const auto start = std::chrono::steady_clock::now();
        sums[0] = read(w.items.data(), kDraws);
        t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
        w.threads.open();
        t = w.threads.fork_join([&](uint32_t i) {
            const uint64_t first = kDraws * i / 3, end = kDraws * (i + 1) / 3;
            sums[i] = read(w.items.data() + first * sizeof(DrawItem), end - first);
        });
        w.threads.close();
    }
    benchmark::DoNotOptimize(sums);
    return t;
}

void frames(benchmark::State& state, bool parallel) {
    setup();
    recording_test::Context ctx(true);
    const std::vector<float> keys = frame_keys(kDraws);
    recording_test::on_guest([&] {
        for (auto _ : state) state.SetIterationTime(submit_once(ctx, keys, parallel));
        state.counters["workers"] = parallel ? app_worker_pool_workers(gdev_shared_worker_pool) : 1;
        state.counters["cpus"] = plat_cpu_count();
    });
    state.SetItemsProcessed((int64_t)state.iterations() * kDraws);
}

void BM_frame_single_thread(benchmark::State& state) { frames(state, false); }
void BM_frame_three_workers(benchmark::State& state) { frames(state, true); }

// The manual time is the workers' submission.
void BM_frame_side_by_side(benchmark::State& state) {
    setup();
    recording_test::Context ctx(true);
    const uint32_t draws = (uint32_t)state.range(0);
    const std::vector<float> keys = frame_keys(draws);
    std::vector<double> single, workers, walk_single, walk_threads, words_single, words_threads;
    uint64_t split = 0;
    Walk walk;
    recording_test::on_guest([&] {
        auto with_workers = [&] {
            workers.push_back(submit_once(ctx, keys, true));
            split += gdev_device->recording_mode == kGfxRecordAfterThreads;
        };
        bool workers_first = false;
        for (auto _ : state) {
            // In turn first and second, so that neither gains from the order.
            if (workers_first) with_workers();
            single.push_back(submit_once(ctx, keys, false));
            if (!workers_first) with_workers();
            workers_first = !workers_first;
            state.SetIterationTime(workers.back());
            if (draws == kDraws) {
                app_pool_wait_idle(gdev_shared_worker_pool);
                walk_single.push_back(walk_once(walk, false));
                walk_threads.push_back(walk_once(walk, true));
                words_single.push_back(walk_once(walk, false, true));
                words_threads.push_back(walk_once(walk, true, true));
            }
        }
        state.counters["workers"] = app_worker_pool_workers(gdev_shared_worker_pool);
        state.counters["cpus"] = plat_cpu_count();
    });
    double sum_single = 0, sum_workers = 0;
    for (double t : single) sum_single += t;
    for (double t : workers) sum_workers += t;
    const double n = (double)single.size();
    state.counters["single_us"] = n > 0 ? sum_single / n * 1e6 : 0;
    state.counters["workers_us"] = n > 0 ? sum_workers / n * 1e6 : 0;
    state.counters["speedup"] = sum_workers > 0 ? sum_single / sum_workers : 0;
    const double m = bench::median(workers);
    state.counters["median_speedup"] = m > 0 ? bench::median(single) / m : 0;
    state.counters["parallel"] = n > 0 ? (double)split / n : 0;
    if (draws == kDraws) {
        const double ws = bench::median(walk_single), wt = bench::median(walk_threads);
        state.counters["walk_single_us"] = ws * 1e6;
        state.counters["walk_threads_us"] = wt * 1e6;
        const double vs = bench::median(words_single), vt = bench::median(words_threads);
        state.counters["words_single_us"] = vs * 1e6;
        state.counters["words_threads_us"] = vt * 1e6;
        state.counters["words_speedup"] = vt > 0 ? vs / vt : 0;
        state.counters["walk_speedup"] = wt > 0 ? ws / wt : 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations() * draws);
}

}  // namespace

BENCHMARK(BM_frame_single_thread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_three_workers)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_side_by_side)->Arg(10)->Arg(100)->Arg(1000)->Arg(kDraws)->UseManualTime()->Unit(benchmark::kMicrosecond);

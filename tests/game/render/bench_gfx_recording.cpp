// The submission of one frame of 10,000 draw items (ordering its ranges and recording every item
// into a recorder and command buffer), on the calling thread and in chunks on the shared pool's
// three workers, on the null back end. Each iteration records the same frame (a viewport, ten
// passes of 1,000 draws with random sort keys) untimed, then times its submission. With the
// workers, the frame begin hands the previous frame's items to a release job on the system
// queue; it is waited for untimed, so that only the submission is measured on both paths.
// "cpus" counts the CPUs of the affinity mask: the workers need four to run beside the caller.
// The side-by-side run submits each frame once on the calling thread and once on the workers,
// one after the other, so both figures come from the same moments of a shared machine; "speedup"
// is the one thread's mean over the workers' mean, "median_speedup" the same of the medians.
// Beside them, the reference the frame's memory allows: each iteration also writes 10,000 records
// of a draw item's size on the calling thread and times reading every cache line of them, once on
// that thread and once split into three jobs on the same workers ("walk_speedup", of the medians).
// Every recording reads its items, and that read is the part the workers cannot make faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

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
    for (uint32_t i = 0; i < kDraws; i++) {
        if (i % kPassLength == 0) {
            if (i) gdev_end_pass(ctx);
            gdev_commit_bindings(ctx);
        }
        gdev_record_draw(ctx, &none, &params, 1, 0.0f, keys[i]);
    }
    gdev_end_pass(ctx);
}

// Records the frame untimed (waiting for the previous frame's release job), then times its submission.
double submit_once(RendererContext* ctx, const std::vector<float>& keys, uint8_t parallel) {
    ctx->background_release = parallel;
    rdr_command_buffers_cycle(gdev_device, kGfxRecordSingle);
    recording_test::recycle_command_buffers();
    record(ctx, keys);
    app_pool_wait_idle(gsys_main_pool);
    const auto start = std::chrono::steady_clock::now();
    gdev_frame_submit(ctx);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<float> frame_keys() {
    std::mt19937 rng(10000);
    std::vector<float> keys(kDraws);
    for (float& k : keys) k = (float)(rng() % 4096);
    return keys;
}

// Items of a draw item's size, written by the calling thread, and three jobs that each read every
// cache line of their third.
struct Walk {
    std::vector<uint8_t> items = std::vector<uint8_t>(kDraws * sizeof(DrawItem));
    uint8_t round = 0;
};

struct WalkJob {
    const AppCallableOps* ops;
    const uint8_t* first;
    uint64_t count;   // items
    uint64_t* sum;
};

uint64_t read_lines(const uint8_t* first, uint64_t count) {
    const volatile uint8_t* p = first;
    uint64_t sum = 0;
    for (uint64_t o = 0; o < count * sizeof(DrawItem); o += 64) sum += p[o];
    return sum;
}

uint64_t run_walk(WalkJob* job, void*) {
    __atomic_store_n(job->sum, read_lines(job->first, job->count), __ATOMIC_RELAXED);
    return 0;
}
using WalkJobKind = AppCallableKind<WalkJob, run_walk>;

// The seconds of one read of the freshly written items: on this thread, or on the pool's workers
// (submitted together, joined by their status).
double walk_once(Walk& w, bool workers) {
    w.round++;
    memset(w.items.data(), w.round, w.items.size());
    uint64_t sums[3] = {};
    const auto start = std::chrono::steady_clock::now();
    if (!workers) {
        sums[0] = read_lines(w.items.data(), kDraws);
    } else {
        AppWorkerPool* pool = gdev_shared_worker_pool;
        AppFunctionJob* jobs[3];
        for (uint64_t i = 0; i < 3; i++) {
            const uint64_t first = kDraws * i / 3, end = kDraws * (i + 1) / 3;
            AppCallable c;
            app_callable_clear(&c);
            WalkJobKind::store(&c, {nullptr, w.items.data() + first * sizeof(DrawItem), end - first, &sums[i]});
            jobs[i] = app_function_job_new(kNodeCall, &c);
            app_callable_destroy(&c);
            app_job_submit(pool, &jobs[i]->job, kAppSubmitDefer);
        }
        app_job_queue_flush(pool);
        for (AppFunctionJob* j : jobs)
            while (app_job_status(&j->job) != kAppJobDone) plt_yield_thread();
        for (AppFunctionJob* j : jobs) j->job.ops->destroy(&j->job);
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sums);
    return t;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void frames(benchmark::State& state, uint8_t parallel) {
    setup();
    recording_test::Context ctx(true);
    const std::vector<float> keys = frame_keys();
    recording_test::on_guest([&] {
        for (auto _ : state) state.SetIterationTime(submit_once(ctx, keys, parallel));
        state.counters["workers"] = parallel ? app_worker_pool_workers(gdev_shared_worker_pool) : 1;
        state.counters["cpus"] = plat_cpu_count();
    });
    state.SetItemsProcessed((int64_t)state.iterations() * kDraws);
}

void BM_frame_single_thread(benchmark::State& state) { frames(state, 0); }
void BM_frame_three_workers(benchmark::State& state) { frames(state, 1); }

// The manual time is the workers' submission.
void BM_frame_side_by_side(benchmark::State& state) {
    setup();
    recording_test::Context ctx(true);
    const std::vector<float> keys = frame_keys();
    std::vector<double> single, workers, walk_single, walk_workers;
    Walk walk;
    recording_test::on_guest([&] {
        for (auto _ : state) {
            single.push_back(submit_once(ctx, keys, 0));
            workers.push_back(submit_once(ctx, keys, 1));
            state.SetIterationTime(workers.back());
            app_pool_wait_idle(gdev_shared_worker_pool);
            walk_single.push_back(walk_once(walk, false));
            walk_workers.push_back(walk_once(walk, true));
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
    const double m = median(workers);
    state.counters["median_speedup"] = m > 0 ? median(single) / m : 0;
    const double ws = median(walk_single), ww = median(walk_workers);
    state.counters["walk_single_us"] = ws * 1e6;
    state.counters["walk_workers_us"] = ww * 1e6;
    state.counters["walk_speedup"] = ww > 0 ? ws / ww : 0;
    state.SetItemsProcessed((int64_t)state.iterations() * kDraws);
}

}  // namespace

BENCHMARK(BM_frame_single_thread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_three_workers)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_side_by_side)->UseManualTime()->Unit(benchmark::kMicrosecond);

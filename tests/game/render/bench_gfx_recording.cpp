// The submission of one frame of 10,000 draw items (ordering its ranges and recording every item
// into a recorder and command buffer), on the calling thread and in chunks on the shared pool's
// three workers, on the null back end. Each iteration records the same frame (a viewport, ten
// passes of 1,000 draws with random sort keys) untimed, then times its submission. With the
// workers, the frame begin hands the previous frame's items to a release job on the system
// queue; it is waited for untimed, so that only the submission is measured on both paths.
// "cpus" counts the CPUs of the affinity mask: the workers need four to run beside the caller.
#include <benchmark/benchmark.h>

#include <chrono>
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

void frames(benchmark::State& state, uint8_t parallel) {
    setup();
    recording_test::Context ctx(true);
    std::mt19937 rng(10000);
    std::vector<float> keys(kDraws);
    for (float& k : keys) k = (float)(rng() % 4096);
    recording_test::on_guest([&] {
        ctx->background_release = parallel;
        for (auto _ : state) {
            rdr_command_buffers_cycle(gdev_device, kGfxRecordSingle);
            recording_test::recycle_command_buffers();
            record(ctx, keys);
            app_pool_wait_idle(gsys_main_pool);
            const auto start = std::chrono::steady_clock::now();
            gdev_frame_submit(ctx);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["workers"] = parallel ? app_worker_pool_workers(gdev_shared_worker_pool) : 1;
        state.counters["cpus"] = plat_cpu_count();
    });
    state.SetItemsProcessed((int64_t)state.iterations() * kDraws);
}

void BM_frame_single_thread(benchmark::State& state) { frames(state, 0); }
void BM_frame_three_workers(benchmark::State& state) { frames(state, 1); }

}  // namespace

BENCHMARK(BM_frame_single_thread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_three_workers)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The effect update pass with the pools full: 256 instances of the looping fixture effect, each
// running one emitter of the 256 (about 15 particles each), stepped on pools of 1 and 8 workers.
// Each iteration times one update pass and the draw pass after it; "budget_ms" is the 16.7 ms of a
// frame at 60 Hz beside it, and "cpus" counts the CPUs of the affinity mask.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/effects/fx.h"
#include "game/foundation/worker_pool.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

void setup() {
    static bool done = [] {
        static engine_test::EngineEnv env;
        env.SetUp();
        return true;
    }();
    (void)done;
}

void passes(benchmark::State& state, uint32_t workers) {
    setup();
    engine_test::on_guest([&] {
        fx_test::Windows w(16u << 20);
        fx_test::Loaded f(fx_test::kLoop, fx_test::loop_layer);
        EffectManager* m = f.m;
        AppWorkerPool pool = {};
        AppCallable none;
        app_callable_clear(&none);
        app_worker_pool_create(&pool, workers, "fx bench", &none, &none);
        AppWorkerPool* saved = m->shared_pool;
        m->shared_pool = &pool;
        std::vector<FxInstance*> all;
        for (int k = 0; k < kFxDefaultPool; k++) {
            FxInstance* i = fx_instance_create(m, fx_test::kBank, fx_name_key("spin")).obj;
            if (!i) break;
            fx_instance_select(i, 1, false, false);
            i->timeline.frame = (float)(k % 40);
            all.push_back(i);
        }
        for (int warm = 0; warm < 30; warm++) {   // every emitter reaches its steady particle count
            w.ring.cpu_fill = w.ring.gpu_fill = 0;
            fx_update_pass(m, ~0u, 0, 1.0f / 60.0f);
            fx_system_frame(m, ~0u);
        }
        for (auto _ : state) {
            w.ring.cpu_fill = w.ring.gpu_fill = 0;
            const auto start = std::chrono::steady_clock::now();
            fx_update_pass(m, ~0u, 0, 1.0f / 60.0f);
            fx_system_frame(m, ~0u);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["instances"] = (double)all.size();
        state.counters["emitters"] = m->emitter_count;
        state.counters["particles"] = m->particle_count;
        state.counters["workers"] = workers;
        state.counters["budget_ms"] = 1000.0 / 60.0;
        state.counters["cpus"] = plat_cpu_count();
        for (FxInstance* i : all) fx_instance_release(i);
        for (int frame = 0; frame < 60 && m->emitter_count; frame++) {
            w.ring.cpu_fill = w.ring.gpu_fill = 0;
            fx_update_pass(m, ~0u, 0, 1.0f / 60.0f);
            fx_system_frame(m, ~0u);
        }
        m->shared_pool = saved;
        app_worker_pool_destroy(&pool);
    });
}

void BM_fx_update_pass_one_worker(benchmark::State& state) { passes(state, 1); }
void BM_fx_update_pass_eight_workers(benchmark::State& state) { passes(state, 8); }

}  // namespace

BENCHMARK(BM_fx_update_pass_one_worker)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fx_update_pass_eight_workers)->UseManualTime()->Unit(benchmark::kMillisecond);

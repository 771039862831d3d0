// The effect update pass and the draw pass after it, on 4, 16, 64 and 256 instances of the looping
// fixture effect, each running one emitter (about 15 particles each once they are steady). Each
// iteration times one frame (update pass, then draw pass) three ways in turn, so that a load that
// comes and goes meets them alike: on the calling thread alone ("one_thread_us": the pass's split
// never splits), and with the pass's own split on a shared pool of one worker ("one_worker_us")
// and of eight ("eight_workers_us"); the figures are medians, "speedup" is one thread's over eight
// workers'; "draw_pass_us" is the one thread's draw pass, which runs on the calling thread in
// every case. "budget_ms" is the 16.7 ms of a frame at 60 Hz, and "cpus" counts the CPUs of the
// affinity mask.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "game/effects/fx.h"
#include "game/foundation/worker_pool.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/foundation/bench_util.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

struct Pool {
    AppWorkerPool pool = {};
    explicit Pool(uint32_t workers) {
        AppCallable none;
        app_callable_clear(&none);
        app_worker_pool_create(&pool, workers, "fx bench", &none, &none);
    }
    ~Pool() { app_worker_pool_destroy(&pool); }
};

// One frame of both passes on the pool with the split; its seconds (draw: the draw pass's).
double frame(fx_test::Windows& w, EffectManager* m, AppWorkerPool* pool, FxPassSplit split, double* draw = nullptr) {
    const FxPassSplit saved = fx_pass_split;
    fx_pass_split = split;
    m->shared_pool = pool;
    w.ring.cpu_fill = w.ring.gpu_fill = 0;
    const auto start = std::chrono::steady_clock::now();
    fx_update_pass(m, ~0u, 0, 1.0f / 60.0f);
    const auto updated = std::chrono::steady_clock::now();
    fx_system_frame(m, ~0u);
    const auto end = std::chrono::steady_clock::now();
    fx_pass_split = saved;
    if (draw) *draw = std::chrono::duration<double>(end - updated).count();
    return std::chrono::duration<double>(end - start).count();
}

// The manual time is the eight workers'.
void BM_fx_frame_side_by_side(benchmark::State& state) {
    engine_test::env_once();
    const int count = (int)state.range(0);
    engine_test::on_guest([&] {
        fx_test::Windows w(16u << 20);
        fx_test::Loaded f(fx_test::kLoop, fx_test::loop_layer);
        EffectManager* m = f.m;
        AppWorkerPool* saved = m->shared_pool;
        std::vector<FxInstance*> all;
        {
            Pool one(1), eight(8);
            const FxPassSplit split = fx_pass_split, never = {~0u, ~0u};
            for (int k = 0; k < count; k++) {
                FxInstance* i = fx_instance_create(m, fx_test::kBank, fx_name_key("spin")).obj;
                if (!i) break;
                fx_instance_select(i, 1, false, false);
                i->timeline.frame = (float)(k % 40);
                all.push_back(i);
            }
            for (int warm = 0; warm < 30; warm++) frame(w, m, &eight.pool, split);   // steady particle counts
            std::vector<double> alone, one_worker, eight_workers, draw;
            for (auto _ : state) {
                draw.push_back(0);
                alone.push_back(frame(w, m, &one.pool, never, &draw.back()));
                one_worker.push_back(frame(w, m, &one.pool, split));
                eight_workers.push_back(frame(w, m, &eight.pool, split));
                state.SetIterationTime(eight_workers.back());
            }
            state.counters["instances"] = (double)all.size();
            state.counters["emitters"] = m->emitter_count;
            state.counters["particles"] = m->particle_count;
            state.counters["one_thread_us"] = bench::median(alone) * 1e6;
            state.counters["draw_pass_us"] = bench::median(draw) * 1e6;
            state.counters["one_worker_us"] = bench::median(one_worker) * 1e6;
            state.counters["eight_workers_us"] = bench::median(eight_workers) * 1e6;
            const double e = bench::median(eight_workers);
            state.counters["speedup"] = e > 0 ? bench::median(alone) / e : 0;
            state.counters["budget_ms"] = 1000.0 / 60.0;
            state.counters["cpus"] = plat_cpu_count();
            for (FxInstance* i : all) fx_instance_release(i);
            for (int k = 0; k < 60 && m->emitter_count; k++) frame(w, m, &eight.pool, split);
            m->shared_pool = saved;
        }
    });
}

}  // namespace

BENCHMARK(BM_fx_frame_side_by_side)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

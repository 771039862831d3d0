// The fork-join of three jobs on a pool of three workers (app_pool_fork_join: one wake-up, the
// submitter runs each job no worker has taken yet, then joins), beside two plain references on
// the same machine: one std::thread per job, created and joined, and a fork-join of three host
// threads that spin on a shared word (the least a fork-join over threads costs). The jobs are
// empty, or each busy for 20 us (then "*_over_us" is the time beyond those 20 us: what the
// fork-join adds to work that splits three ways). The pool's jobs are made and destroyed inside
// the timed part, as the game's are. The pool runs back to back ("pool_us": its workers are still
// looking for work) and after a pause of 2 ms ("pool_cold_us": the workers wait on the work event
// and must be woken, as at a frame's first fork-join). Each iteration times all four once, so that
// a load that comes and goes meets them alike; the figures are medians. The pool's workers are
// engine threads under the virtual cores; the references are plain host threads. "cpus" counts
// the CPUs of the affinity mask.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "game/foundation/worker_pool.h"
#include "tests/game/foundation/bench_util.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

constexpr uint32_t kJobs = 3;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Busy for ns nanoseconds (0: returns at once).
void busy(uint64_t ns) {
    const Clock::time_point end = Clock::now() + std::chrono::nanoseconds(ns);
    while (ns && Clock::now() < end) {
    }
}

struct BusyCall {
    const AppCallableOps* ops;
    uint64_t ns;
};
uint64_t run_busy(BusyCall* c, void*) {
    busy(c->ns);
    return 0;
}
using BusyKind = AppCallableKind<BusyCall, run_busy>;

double pool_fork_join(AppWorkerPool* p, uint64_t ns) {
    const Clock::time_point t0 = Clock::now();
    AppCallable c;
    app_callable_clear(&c);
    BusyKind::store(&c, {nullptr, ns});
    AppJob* jobs[kJobs];
    for (AppJob*& j : jobs) j = &app_function_job_new(kNodeCall, &c)->job;
    app_callable_destroy(&c);
    app_pool_fork_join(p, jobs, kJobs);
    for (AppJob* j : jobs) j->ops->destroy(j);
    return seconds(t0, Clock::now());
}

double threads_fork_join(uint64_t ns) {
    const Clock::time_point t0 = Clock::now();
    std::thread t[kJobs];
    for (std::thread& x : t) x = std::thread([ns] { busy(ns); });
    for (std::thread& x : t) x.join();
    return seconds(t0, Clock::now());
}

void side_by_side(benchmark::State& state, uint64_t ns) {
    engine_test::env_once();
    std::vector<double> pool, cold, threads, spin;
    bench::SpinThreads spinners(kJobs);
    const std::function<void(uint32_t)> job = [ns](uint32_t) { busy(ns); };
    engine_test::on_guest([&] {
        AppWorkerPool p = {};
        AppCallable none;
        app_callable_clear(&none);
        app_worker_pool_create(&p, kJobs, "fork join", &none, &none);
        for (int i = 0; i < 20; i++) pool_fork_join(&p, ns);   // every worker has started
        for (auto _ : state) {
            plt_sleep_thread(2000000);
            cold.push_back(pool_fork_join(&p, ns));
            pool.push_back(pool_fork_join(&p, ns));
            threads.push_back(threads_fork_join(ns));
            spinners.open();
            spin.push_back(spinners.fork_join(job));
            spinners.close();
            state.SetIterationTime(pool.back());
        }
        app_worker_pool_destroy(&p);
    });
    const double work_us = (double)ns / 1000;
    const char* suffix = ns ? "_over_us" : "_us";
    auto put = [&](const char* name, const std::vector<double>& v) {
        state.counters[std::string(name) + suffix] = bench::median(v) * 1e6 - work_us;
    };
    put("pool", pool);
    put("pool_cold", cold);
    put("threads", threads);
    put("spin", spin);
    state.counters["jobs"] = kJobs;
    state.counters["cpus"] = plat_cpu_count();
}

void BM_fork_join_empty(benchmark::State& state) { side_by_side(state, 0); }
void BM_fork_join_20us(benchmark::State& state) { side_by_side(state, 20000); }

}  // namespace

// Fixed counts: each iteration sleeps 2 ms besides the timed parts.
BENCHMARK(BM_fork_join_empty)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fork_join_20us)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

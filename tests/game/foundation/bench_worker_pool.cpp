// The fork-join of three empty jobs on a pool of three workers (app_pool_fork_join: one wake-up,
// the submitter runs each job no worker has taken yet, then joins), beside two plain references
// on the same machine: one std::thread per job, created and joined, and a fork-join of three host
// threads that spin on a shared word (the least a fork-join over threads costs). The pool's jobs
// are made and destroyed inside the timed part, as the game's are. The pool runs back to back
// ("pool_us": the workers are still looking for work) and after a pause of 2 ms ("pool_cold_us":
// the workers wait on the work event and must be woken, as at a frame's first fork-join). Each
// iteration times all four once, so that a load that comes and goes meets them alike; the figures
// are medians. "cpus" counts the CPUs of the affinity mask.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "game/foundation/worker_pool.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

constexpr uint32_t kJobs = 3;
using Clock = std::chrono::steady_clock;

void setup() {
    static bool done = [] {
        static engine_test::EngineEnv env;
        env.SetUp();
        return true;
    }();
    (void)done;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Three empty call jobs through the pool's fork-join.
double pool_fork_join(AppWorkerPool* p) {
    const Clock::time_point t0 = Clock::now();
    AppCallable nothing;
    app_callable_clear(&nothing);
    app_callable_nothing(&nothing);
    AppJob* jobs[kJobs];
    for (AppJob*& j : jobs) j = &app_function_job_new(kNodeCall, &nothing)->job;
    app_callable_destroy(&nothing);
    app_pool_fork_join(p, jobs, kJobs);
    for (AppJob* j : jobs) j->ops->destroy(j);
    return seconds(t0, Clock::now());
}

double threads_fork_join() {
    const Clock::time_point t0 = Clock::now();
    std::thread t[kJobs];
    for (std::thread& x : t) x = std::thread([] {});
    for (std::thread& x : t) x.join();
    return seconds(t0, Clock::now());
}

// Three host threads that spin on a generation word while a round is open and sleep between
// rounds; each new generation is one fork (every thread counts itself done once), the join spins.
class Spinners {
  public:
    Spinners() {
        for (std::thread& t : threads_) t = std::thread([this] { run(); });
    }
    ~Spinners() {
        set_mode(kQuit);
        for (std::thread& t : threads_) t.join();
    }
    // Opens a round: returns once every thread spins.
    void open() {
        set_mode(kSpin);
        while (spinning_.load(std::memory_order_acquire) != kJobs) _mm_pause();
    }
    void close() {
        set_mode(kPark);
        while (spinning_.load(std::memory_order_acquire) != 0) _mm_pause();
    }
    double fork_join() {
        const Clock::time_point t0 = Clock::now();
        const uint64_t want = done_.load(std::memory_order_relaxed) + kJobs;
        gen_.fetch_add(1, std::memory_order_acq_rel);
        while (done_.load(std::memory_order_acquire) != want) _mm_pause();
        return seconds(t0, Clock::now());
    }

  private:
    enum Mode { kPark, kSpin, kQuit };
    void set_mode(Mode m) {
        {
            std::lock_guard<std::mutex> l(mutex_);
            mode_.store(m, std::memory_order_release);
        }
        cv_.notify_all();
    }
    void run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> l(mutex_);
                cv_.wait(l, [this] { return mode_.load(std::memory_order_acquire) != kPark; });
                if (mode_.load(std::memory_order_acquire) == kQuit) return;
            }
            uint64_t seen = gen_.load(std::memory_order_acquire);
            spinning_.fetch_add(1, std::memory_order_acq_rel);
            while (mode_.load(std::memory_order_acquire) == kSpin) {
                const uint64_t g = gen_.load(std::memory_order_acquire);
                if (g != seen) {
                    seen = g;
                    done_.fetch_add(1, std::memory_order_acq_rel);
                } else {
                    _mm_pause();
                }
            }
            spinning_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    std::thread threads_[kJobs];
    std::atomic<uint64_t> gen_{0}, done_{0};
    std::atomic<uint32_t> spinning_{0};
    std::atomic<int> mode_{kPark};
    std::mutex mutex_;
    std::condition_variable cv_;
};

void BM_fork_join_side_by_side(benchmark::State& state) {
    setup();
    std::vector<double> pool, cold, threads, spin;
    Spinners spinners;
    engine_test::on_guest([&] {
        AppWorkerPool p = {};
        AppCallable none;
        app_callable_clear(&none);
        app_worker_pool_create(&p, kJobs, "fork join", &none, &none);
        for (int i = 0; i < 20; i++) pool_fork_join(&p);   // every worker has started and run a job
        for (auto _ : state) {
            plt_sleep_thread(2000000);
            cold.push_back(pool_fork_join(&p));
            pool.push_back(pool_fork_join(&p));
            threads.push_back(threads_fork_join());
            spinners.open();
            spin.push_back(spinners.fork_join());
            spinners.close();
            state.SetIterationTime(pool.back());
        }
        app_worker_pool_destroy(&p);
    });
    state.counters["pool_us"] = median(pool) * 1e6;
    state.counters["pool_cold_us"] = median(cold) * 1e6;
    state.counters["threads_us"] = median(threads) * 1e6;
    state.counters["spin_us"] = median(spin) * 1e6;
    state.counters["jobs"] = kJobs;
    state.counters["cpus"] = plat_cpu_count();
}

}  // namespace

// A fixed count: each iteration sleeps 2 ms besides the timed parts.
BENCHMARK(BM_fork_join_side_by_side)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

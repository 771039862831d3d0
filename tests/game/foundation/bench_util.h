// Shared pieces of the benchmarks: the median of a run's figures, and host threads that spin on
// a shared word while a round is open and sleep between rounds (the least a fork-join over
// threads costs, as a reference for the worker pool's).
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

class SpinThreads {
  public:
    explicit SpinThreads(uint32_t n) : n_(n) {
        for (uint32_t i = 0; i < n; i++) threads_.emplace_back([this, i] { run(i); });
    }
    ~SpinThreads() {
        set_mode(kQuit);
        for (std::thread& t : threads_) t.join();
    }
    uint32_t size() const { return n_; }
    // Returns once every thread spins.
    void open() {
        set_mode(kSpin);
        while (spinning_.load(std::memory_order_acquire) != n_) _mm_pause();
    }
    void close() {
        set_mode(kPark);
        while (spinning_.load(std::memory_order_acquire) != 0) _mm_pause();
    }
    // In an open round: job(i) on thread i for every thread; the seconds until all are done.
    double fork_join(const std::function<void(uint32_t)>& job) {
        const auto t0 = std::chrono::steady_clock::now();
        job_ = &job;
        const uint64_t want = done_.load(std::memory_order_relaxed) + n_;
        gen_.fetch_add(1, std::memory_order_acq_rel);
        while (done_.load(std::memory_order_acquire) != want) _mm_pause();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    void run(uint32_t index) {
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
                if (g == seen) {
                    _mm_pause();
                    continue;
                }
                seen = g;
                (*job_)(index);
                done_.fetch_add(1, std::memory_order_acq_rel);
            }
            spinning_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    const uint32_t n_;
    std::vector<std::thread> threads_;
    const std::function<void(uint32_t)>* job_ = nullptr;
    std::atomic<uint64_t> gen_{0}, done_{0};
    std::atomic<uint32_t> spinning_{0};
    std::atomic<int> mode_{kPark};
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace bench

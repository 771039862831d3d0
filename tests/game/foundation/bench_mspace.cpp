// The game's mspace allocator against the host's malloc on one allocation trace: a working set
// of up to 4096 blocks, sizes mostly small with some large ones, allocations and frees in a fixed
// random order. One iteration replays the whole trace. The side-by-side runs compare the two in a
// process of one thread and in one with threads.
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "game/foundation/mspace.h"

namespace {

constexpr uint64_t kCapacity = 256ull << 20;
constexpr size_t kSlots = 4096, kSteps = 200000;

struct Step {
    uint32_t slot;
    uint32_t size;   // 0: free the slot
};

const std::vector<Step>& trace() {
    static const std::vector<Step> t = [] {
        std::mt19937 rng(20261219);
        std::vector<Step> s;
        std::vector<bool> live(kSlots);
        for (size_t i = 0; i < kSteps; i++) {
            const uint32_t slot = rng() % kSlots;
            if (live[slot]) {
                s.push_back({slot, 0});
                live[slot] = false;
                continue;
            }
            const uint32_t pick = rng() % 100;
            const uint32_t size = pick < 70 ? 16 + rng() % 240 : pick < 95 ? 256 + rng() % 3840 : 4096 + rng() % 258048;
            s.push_back({slot, size});
            live[slot] = true;
        }
        for (uint32_t slot = 0; slot < kSlots; slot++)
            if (live[slot]) s.push_back({slot, 0});
        return s;
    }();
    return t;
}

template <class Alloc, class Free>
void replay(benchmark::State& state, Alloc alloc, Free release) {
    const std::vector<Step>& t = trace();
    std::vector<void*> slots(kSlots);
    for (auto _ : state) {
        for (const Step& s : t) {
            if (s.size) {
                slots[s.slot] = alloc(s.size);
                benchmark::DoNotOptimize(slots[s.slot]);
            } else {
                release(slots[s.slot]);
            }
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)t.size());
}

void BM_mspace(benchmark::State& state) {
    void* block = mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        state.SkipWithError("no memory for the mspace");
        return;
    }
    Mspace* m = gmem_create_mspace(block, kCapacity);
    replay(state, [m](uint64_t n) { return gmem_mspace_malloc(m, n); }, [m](void* p) { gmem_mspace_free(m, p); });
    munmap(block, kCapacity);
}

void BM_host_malloc(benchmark::State& state) {
    replay(state, [](uint64_t n) { return malloc(n); }, [](void* p) { free(p); });
}

// The two allocators in turn on the same trace, so that a load that comes and goes meets both
// alike: "ours_per_malloc" is our total time over the host malloc's, "median_ours_per_malloc" the
// median of the iterations' ratios.
void side_by_side(benchmark::State& state) {
    void* block = mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        state.SkipWithError("no memory for the mspace");
        return;
    }
    Mspace* m = gmem_create_mspace(block, kCapacity);
    const std::vector<Step>& t = trace();
    std::vector<void*> slots(kSlots);
    double ours = 0, theirs = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const Step& s : t) {
            if (s.size) {
                slots[s.slot] = gmem_mspace_malloc(m, s.size);
                benchmark::DoNotOptimize(slots[s.slot]);
            } else {
                gmem_mspace_free(m, slots[s.slot]);
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (const Step& s : t) {
            if (s.size) {
                slots[s.slot] = malloc(s.size);
                benchmark::DoNotOptimize(slots[s.slot]);
            } else {
                free(slots[s.slot]);
            }
        }
        const auto t2 = std::chrono::steady_clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
        ours += a;
        theirs += b;
        if (b > 0) ratios.push_back(a / b);
    }
    munmap(block, kCapacity);
    const double steps = (double)state.iterations() * (double)t.size();
    state.counters["ours_ns_per_step"] = steps > 0 ? ours / steps * 1e9 : 0;
    state.counters["malloc_ns_per_step"] = steps > 0 ? theirs / steps * 1e9 : 0;
    state.counters["ours_per_malloc"] = theirs > 0 ? ours / theirs : 0;
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["median_ours_per_malloc"] = ratios[ratios.size() / 2];
    }
}

// While the process has one thread, the host malloc takes none of its locks; the mspace always
// takes its own.
void BM_side_by_side(benchmark::State& state) { side_by_side(state); }

// The same once a second thread has started (it sleeps until the program ends): the host malloc
// then locks as in any program with threads, the game among them. Registered last, as the host
// library does not go back to its one-thread paths.
void BM_side_by_side_with_threads(benchmark::State& state) {
    static const bool started = [] {
        std::thread([] {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        return true;
    }();
    (void)started;
    side_by_side(state);
}

}  // namespace

BENCHMARK(BM_mspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_host_malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_side_by_side)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_side_by_side_with_threads)->Unit(benchmark::kMillisecond);

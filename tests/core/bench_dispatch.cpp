// Dispatch lookups over a module-sized table: function starts in address order and in random
// order, and one dispatch of a trivial function. Each iteration is one lookup or one dispatch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "platform/plat.h"

namespace {

constexpr uint64_t kBase = 0x7000000000ull;
constexpr uint64_t kFunctions = 70000;

void trivial(Cpu* c) { c->x[0]++; }

struct Table {
    std::vector<uint64_t> addrs, shuffled;
    std::vector<GuestFn> fns;
    RtModule mod{};

    // Starts 4 to 1024 bytes apart, a tenth of them back to back: about 32 MiB of guest code.
    Table() {
        std::mt19937_64 rng(42);
        uint64_t a = kBase + 0x100;
        for (uint64_t i = 0; i < kFunctions; i++) {
            addrs.push_back(a);
            a += rng() % 10 == 0 ? 4 : 4 * (1 + rng() % 256);
        }
        fns.assign(kFunctions, trivial);
        shuffled = addrs;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        mod = {"main", kBase, (a - kBase + 0xffff) & ~0xffffull, addrs.data(), fns.data(), kFunctions};
        rt_linked_modules_set(&mod, 1);
        hostfn_seal();
    }
};

const Table& table() {
    static Table t;
    return t;
}

void lookups(benchmark::State& state, const std::vector<uint64_t>& order) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt_dispatch_lookup(order[i]));
        if (++i == order.size()) i = 0;
    }
}

void BM_lookup_address_order(benchmark::State& state) { lookups(state, table().addrs); }
void BM_lookup_random_order(benchmark::State& state) { lookups(state, table().shuffled); }

void BM_dispatch_trivial(benchmark::State& state) {
    const Table& t = table();
    Cpu* c = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    memset(c, 0, sizeof *c);
    c->pc = t.addrs[kFunctions / 2];
    for (auto _ : state) {
        rt_dispatch(c);
        benchmark::ClobberMemory();
    }
    if (c->x[0] != (uint64_t)state.iterations()) state.SkipWithError("the function did not run on every dispatch");
    plat_aligned_free(c);
}

BENCHMARK(BM_lookup_address_order);
BENCHMARK(BM_lookup_random_order);
BENCHMARK(BM_dispatch_trivial);

}  // namespace

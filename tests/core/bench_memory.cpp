// QueryMemory in the 64 GiB alias region, where a query's block can span the whole region: our
// mem_query beside a plain scan of a one-byte-per-page map in the same state (the reference).
// The region holds two mapped pages at its ends and a mapped 256 MiB run at 16 GiB; each iteration
// is one query.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/core/memory.h"

namespace {

constexpr uint64_t kPage = 0x1000;

struct Alias {
    uint64_t base = 0, size = 0;
    std::vector<uint8_t> pages;   // the reference's map: 1 mapped

    Alias() {
        mem_init();
        base = mem_layout()->alias.base;
        size = mem_layout()->alias.size;
        pages.assign(size / kPage, 0);
        map(0, kPage);
        map(size - kPage, kPage);
        map(16ull << 30, 256ull << 20);
    }
    void map(uint64_t off, uint64_t n) {
        if (mem_map_physical(base + off, n) != MEM_OK) abort();
        for (uint64_t p = off / kPage; p < (off + n) / kPage; p++) pages[p] = 1;
    }
    // The run of pages in the state of addr's page, found byte by byte.
    RtMemoryInfo scan(uint64_t addr) const {
        const uint64_t n = pages.size(), p = (addr - base) / kPage;
        uint64_t lo = p, hi = p + 1;
        const uint8_t m = pages[p];
        while (lo > 0 && pages[lo - 1] == m) lo--;
        while (hi < n && pages[hi] == m) hi++;
        RtMemoryInfo r = {};
        r.base = base + lo * kPage, r.size = (hi - lo) * kPage;
        r.state = m ? ST_NORMAL : ST_FREE, r.perm = m ? (uint32_t)PERM_RW : 0u;
        return r;
    }
};

Alias& alias() {
    static Alias a;
    return a;
}

// Query points: the middle of the large free run, inside the mapped run, next to a mapped end page.
uint64_t point(int which) {
    const Alias& a = alias();
    return which == 0 ? a.base + (40ull << 30) : which == 1 ? a.base + (16ull << 30) + (128ull << 20) : a.base + kPage;
}

void BM_mem_query(benchmark::State& state) {
    const uint64_t addr = point((int)state.range(0));
    RtMemoryInfo r;
    for (auto _ : state) {
        mem_query(addr, &r);
        benchmark::DoNotOptimize(r);
    }
    const RtMemoryInfo ref = alias().scan(addr);
    if (r.base != ref.base || r.size != ref.size || r.state != ref.state) state.SkipWithError("answers differ");
}

void BM_reference_page_scan(benchmark::State& state) {
    const uint64_t addr = point((int)state.range(0));
    RtMemoryInfo r;
    for (auto _ : state) {
        r = alias().scan(addr);
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

// 0: free middle, 1: mapped run, 2: free run after the first page.
BENCHMARK(BM_mem_query)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_reference_page_scan)->Arg(0)->Arg(1)->Arg(2);

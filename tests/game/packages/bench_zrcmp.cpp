// The compressed container's zlib and LZMA methods against calling zlib and the LZMA SDK directly on
// the same 1 MiB: the container's own cost is the difference. Blocks come from the C heap here
// (the readers run without the guest address space).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <lzma/LzmaDec.h>

#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "tools/pkg_build/zrcmp_build.h"

namespace {

// posix_memalign accepts only power-of-two alignments that are multiples of the pointer size, so
// smaller requests are raised to 16. A zero size becomes 1, so null means only that the allocation
// failed. Blocks are released with free.
void* heap_alloc(uint64_t size, uint64_t alignment) {
    void* p = nullptr;
    return posix_memalign(&p, alignment < 16 ? 16 : alignment, size ? size : 1) == 0 ? p : nullptr;
}
void* plain_alloc(uint64_t size) { return heap_alloc(size, 16); }

struct Data {
    std::string plain, zlib_c, lzma_c;
    // Both allocator hooks are installed before the container code is first used here.
    Data() {
        pkg_memory_set(heap_alloc, free);
        zrcmp_set_allocator(plain_alloc, free);
        // The fixed seed gives the same input on every run, so timings can be compared between
        // runs.
        std::mt19937 g(7);
        static const char* words[] = {"stream ", "package ", "chunk ", "entry ", "image ", "loader ", "cache "};
        // The last append may overshoot 1 MiB; the resize below trims it to exactly 1048576 bytes.
        while (plain.size() < (1u << 20)) {
            plain += words[g() % 7];
            if (g() % 16 == 0) plain += (char)g();
        }
        plain.resize(1u << 20);
        zlib_c = zrcmp_build::encode(zrcmp_build::kZlib, plain);
        lzma_c = zrcmp_build::encode(zrcmp_build::kLzma, plain);
    }
};
// Built on the first call, which each benchmark makes before its timed loop, so generating and
// encoding are not measured.
const Data& data() {
    static Data d;
    return d;
}

void decode_container(benchmark::State& st, const std::string& c) {
    std::string out(data().plain.size(), '\0');
    for (auto _ : st) {
        void* o = out.data();
        uint32_t n = 0;
        zrcmp_decode_memory(c.data(), (uint32_t)c.size(), &o, &n, (uint32_t)out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Compared after the loop, so the check adds nothing to the timing.
    if (out != data().plain) st.SkipWithError("the container did not decode to its bytes");
    // Counts decompressed bytes, as the direct benchmarks do, so the rates compare directly.
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)out.size());
}

void BM_zrcmp_zlib(benchmark::State& st) { decode_container(st, data().zlib_c); }
void BM_zrcmp_lzma(benchmark::State& st) { decode_container(st, data().lzma_c); }

void BM_zlib_direct(benchmark::State& st) {
    const std::string& c = data().zlib_c;
    std::string out(data().plain.size(), '\0');
    for (auto _ : st) {
        // uncompress reads n as the output capacity and overwrites it with the decoded length, so
        // it is set again on each pass.
        uLongf n = out.size();
        // The zlib stream starts at byte 20, so the pointer moves forward and the length shrinks
        // by the same 20.
        uncompress((Bytef*)out.data(), &n, (const Bytef*)c.data() + 20, (uLong)c.size() - 20);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data().plain) st.SkipWithError("zlib did not decode the payload");
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)out.size());
}

void BM_lzma_direct(benchmark::State& st) {
    const std::string& c = data().lzma_c;
    std::string out(data().plain.size(), '\0');
    ISzAlloc a = {zrcmp_build::lzma_alloc, zrcmp_build::lzma_free};
    for (auto _ : st) {
        // Both lengths are in/out arguments and need resetting on each pass. The 5 property bytes
        // occupy offsets 20 to 24, the next 4 are skipped, and the stream starts at 29.
        SizeT n = out.size(), src = c.size() - 29;
        ELzmaStatus status;
        LzmaDecode((Byte*)out.data(), &n, (const Byte*)c.data() + 29, &src, (const Byte*)c.data() + 20, 5,
                   LZMA_FINISH_END, &status, &a);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data().plain) st.SkipWithError("the LZMA SDK did not decode the payload");
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)out.size());
}

BENCHMARK(BM_zrcmp_zlib);
BENCHMARK(BM_zlib_direct);
BENCHMARK(BM_zrcmp_lzma);
BENCHMARK(BM_lzma_direct);

}  // namespace

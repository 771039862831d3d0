// SHA-256 of 64 MiB: ours beside OpenSSL's, both on the processor's SHA instructions when it has
// them (our variant is printed as a counter: 1 SHA extensions, 0 portable). One iteration hashes
// the whole buffer; the side-by-side benchmark runs both in turn and reports our time over
// OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/sha256.h"

namespace {

// Filled once, on the first call, and then shared by the benchmarks, so they hash the same bytes.
// The fixed seed repeats them from run to run.
const std::vector<uint8_t>& data() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(64u << 20);
        std::mt19937_64 r(3);
        // Eight bytes per step fit exactly, since 64 MiB is a multiple of 8; another size could
        // make the last copy run past the end.
        for (size_t i = 0; i < v.size(); i += 8) {
            const uint64_t x = r();
            memcpy(&v[i], &x, 8);
        }
        return v;
    }();
    return d;
}

// One-shot digest into out, which must hold 32 bytes. n receives the length written.
void openssl_sha256(const std::vector<uint8_t>& d, uint8_t out[32]) {
    unsigned int n = 32;
    EVP_Digest(d.data(), d.size(), out, &n, EVP_sha256(), nullptr);
}

void BM_sha256_ours(benchmark::State& state) {
    const auto& d = data();
    uint8_t out[32], ref[32];
    for (auto _ : state) {
        sha256(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    }
    // The reference digest is taken after the loop, so OpenSSL's work stays out of our time.
    openssl_sha256(d, ref);
    if (memcmp(out, ref, 32) != 0) state.SkipWithError("digest differs from OpenSSL's");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
    state.counters["variant"] = sha256_variant();
}

void BM_sha256_openssl(benchmark::State& state) {
    const auto& d = data();
    uint8_t out[32];
    for (auto _ : state) {
        openssl_sha256(d, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_sha256_side_by_side(benchmark::State& state) {
    const auto& d = data();
    uint8_t out[32];
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sha256(d.data(), d.size(), out);
        // Both hashes write to the same buffer, so this keeps the compiler from treating our
        // digest as dead once OpenSSL's overwrites it. The digests are not compared here;
        // BM_sha256_ours does that.
        benchmark::DoNotOptimize(out);
        const auto t1 = std::chrono::steady_clock::now();
        openssl_sha256(d, out);
        benchmark::DoNotOptimize(out);
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // Megabytes here are 10^6 bytes: one pass is 67.1 MB, so 0.05 s per pass gives about 1342
    // MB/s.
    const double bytes = (double)state.iterations() * (double)d.size();
    state.counters["ours_MBps"] = ours > 0 ? bytes / ours / 1e6 : 0;
    state.counters["openssl_MBps"] = theirs > 0 ? bytes / theirs / 1e6 : 0;
    state.counters["ours_per_openssl"] = theirs > 0 ? ours / theirs : 0;
}

}  // namespace

BENCHMARK(BM_sha256_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha256_openssl)->Unit(benchmark::kMillisecond);
// The reported time is the sum of both hashes, so read the counters for either one.
BENCHMARK(BM_sha256_side_by_side)->Unit(benchmark::kMillisecond);

// LZ4 block decoding: ours beside liblz4's LZ4_decompress_safe on the same blocks, made by
// liblz4's default and high-compression encoders from 16 MiB of game-like data (text, tables of
// records, runs and noise). One iteration decodes the whole block; both figures are in MB/s of
// decoded bytes.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/lz4.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the plain data from one generator with a fixed seed, so each call in a program yields the
// same bytes and blocks made by different encoders can be compared.
Bytes corpus() {
    std::mt19937 r(7);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; i++) {
        std::string w;
        for (int k = 0, n = 2 + (int)(r() % 9); k < n; k++) w += (char)('a' + r() % 26);
        words.push_back(w);
    }
    Bytes out;
    // The size is tested only between pieces, so the result may pass 16 MiB by part of the last
    // piece. The longest piece is a table of 71 records, 2272 bytes.
    while (out.size() < (16u << 20)) {
        switch (r() % 4) {
        case 0:   // a line of text
            for (int k = 0, n = 4 + (int)(r() % 12); k < n; k++) {
                // The product of two draws stays within the 3000 words, as its largest value is 59
                // * 49 = 2891. It also favours low indices: word 0 comes up whenever either draw
                // is 0, so some words repeat often and give the encoder matches.
                const std::string& w = words[(r() % 60) * (r() % 50)];
                out.insert(out.end(), w.begin(), w.end());
                out.push_back(k + 1 < n ? ' ' : '\n');
            }
            break;
        case 1:   // a table of 32-byte records that differ in a few fields
            for (int k = 0, n = 8 + (int)(r() % 64); k < n; k++) {
                uint32_t rec[8] = {0x1000u + (uint32_t)k, 7, 0, 0x3f800000u, (uint32_t)(r() % 16), 0, 0xffffffffu,
                                   (uint32_t)r()};
                const uint8_t* p = (const uint8_t*)rec;
                out.insert(out.end(), p, p + sizeof rec);
            }
            break;
        case 2:   // a run
            // Between 16 and 2015 equal bytes, zero three times in four. Such a run decodes as a
            // match that overlaps its own output.
            out.insert(out.end(), 16 + r() % 2000, (uint8_t)(r() % 4 ? 0 : r()));
            break;
        default:   // noise
            for (int k = 0, n = 16 + (int)(r() % 512); k < n; k++) out.push_back((uint8_t)r());
        }
    }
    return out;
}

struct Case {
    Bytes in, block;
};

// Fills the case for hc on first use and keeps it, with an empty block marking one not built yet.
// hc is also the array index, so it must be 0 or 1. The benchmarks call this before their loops,
// which keeps encoding out of the timing.
const Case& block(int hc) {
    static Case cases[2];
    Case& c = cases[hc];
    if (c.block.empty()) {
        c.in = corpus();
        // The worst-case size, so that the encoder cannot run out of room even on noise; the block
        // is cut to the bytes written afterwards.
        const int bound = LZ4_compressBound((int)c.in.size());
        c.block.resize((size_t)bound);
        const char* s = (const char*)c.in.data();
        char* d = (char*)c.block.data();
        const int n = hc ? LZ4_compress_HC(s, d, (int)c.in.size(), bound, 9)
                         : LZ4_compress_default(s, d, (int)c.in.size(), bound);
        c.block.resize((size_t)n);
    }
    return c;
}

void BM_lz4_decode_ours(benchmark::State& state) {
    const Case& c = block((int)state.range(0));
    // Allocated and zeroed before the loop, so neither the allocation nor the first touch of its
    // pages is timed.
    Bytes out(c.in.size());
    for (auto _ : state) {
        // Reset on each pass, so a count left by the previous pass cannot satisfy the check.
        size_t n = 0;
        if (!lz4_decode(c.block.data(), c.block.size(), out.data(), out.size(), &n) || n != c.in.size())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Compares the last pass's output once, after the loop, because a comparison inside it would
    // count as decoding time.
    if (memcmp(out.data(), c.in.data(), out.size()) != 0) state.SkipWithError("wrong output");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.in.size());
    state.counters["ratio"] = (double)c.in.size() / (double)c.block.size();
}

void BM_lz4_decode_liblz4(benchmark::State& state) {
    const Case& c = block((int)state.range(0));
    Bytes out(c.in.size());
    for (auto _ : state) {
        // The return value is the decoded size, or negative for a malformed block, so one
        // comparison catches both a failure and a short result.
        const int n = LZ4_decompress_safe((const char*)c.block.data(), (char*)out.data(), (int)c.block.size(),
                                          (int)out.size());
        if (n != (int)c.in.size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.in.size());
    state.counters["ratio"] = (double)c.in.size() / (double)c.block.size();
}

// Both decoders in turn on the same block, so that a load that comes and goes meets both alike:
// "ours_per_liblz4" is our total time over liblz4's.
void BM_lz4_decode_side_by_side(benchmark::State& state) {
    const Case& c = block((int)state.range(0));
    Bytes out(c.in.size());
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        size_t n = 0;
        if (!lz4_decode(c.block.data(), c.block.size(), out.data(), out.size(), &n)) state.SkipWithError("decode failed");
        // Makes the compiler finish the decoder's stores before the clock is read. The reading t1
        // then ends our span and starts liblz4's.
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        if (LZ4_decompress_safe((const char*)c.block.data(), (char*)out.data(), (int)c.block.size(),
                                (int)out.size()) != (int)c.in.size())
            state.SkipWithError("decode failed");
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // Each decoder produced this many bytes. With ours at 0.08 s and theirs at 0.10 s in total,
    // ours_per_liblz4 is 0.8; below 1 means ours was faster.
    const double bytes = (double)state.iterations() * (double)c.in.size();
    state.counters["ours_MBps"] = ours > 0 ? bytes / ours / 1e6 : 0;
    state.counters["liblz4_MBps"] = theirs > 0 ? bytes / theirs / 1e6 : 0;
    state.counters["ours_per_liblz4"] = theirs > 0 ? ours / theirs : 0;
}

}  // namespace

// Argument 0: liblz4's default encoder; 1: its high-compression encoder.
BENCHMARK(BM_lz4_decode_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lz4_decode_liblz4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The time shown for this one covers both decoders together; the separate figures are in its
// counters.
BENCHMARK(BM_lz4_decode_side_by_side)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

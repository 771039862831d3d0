// LZ4 blocks: the decoder on any block into an output of any size, and the encoder's block of the
// same bytes, which must decode back to them.
#include <cstdint>
#include <vector>

#include "runtime/core/lz4.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes give the output's capacity, the rest is the block.
    const size_t cap = (size_t)data[0] | (size_t)data[1] << 8;
    const size_t n = size - 2;
    unsigned char* in = fuzz_copy(data + 2, n);
    unsigned char* out = (unsigned char*)malloc(cap);
    size_t got = ~(size_t)0;
    if (lz4_decode(in, n, out, cap, &got)) FUZZ_CHECK(got <= cap);
    free(out);

    if (n) {
        std::vector<unsigned char> block(lz4_bound(n));
        const size_t m = lz4_encode(in, n, block.data(), block.size());
        FUZZ_CHECK(m > 0 && m <= block.size());
        unsigned char* back = (unsigned char*)malloc(n);
        FUZZ_CHECK(lz4_decode(block.data(), m, back, n, &got) && got == n && memcmp(back, in, n) == 0);
        free(back);
    }
    free(in);
    return 0;
}

// The compressed container: the nested decoder on a context copy of the input, and the in-memory
// decoder both into a block of its own and into a caller's block of 4 KiB.
#include <cstdlib>

#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    // A size of 0 hands the context the caller's memory as a container: that is trusted memory.
    if (size == 0 || size > 0xffffffffu) return 0;
    ZrcmpContext c;
    zrcmp_init(&c, data, (uint32_t)size);
    zrcmp_decode(&c, nullptr, 0);
    zrcmp_release(&c);
    uint8_t* in = fuzz_game::copy(data, size);
    void* out = nullptr;
    uint32_t n = 0;
    zrcmp_decode_memory(in, (uint32_t)size, &out, &n, kZrcmpUnbounded);
    pkg_free(out);
    uint8_t block[4096];
    void* b = block;
    zrcmp_decode_memory(in, (uint32_t)size, &b, &n, sizeof block);
    free(in);
    return 0;
}

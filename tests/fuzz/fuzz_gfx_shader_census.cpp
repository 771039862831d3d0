// The shader census text the self-tests read.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gfx_shader_impl;
    // The scan is given no length, so the terminator added here bounds it.
    char* text = (char*)malloc(size + 1);
    if (!text) return 0;
    memcpy(text, data, size);
    text[size] = 0;
    static CensusEntry e[64];
    int counts[3];
    const int n = census_scan(text, e, 64, counts);
    for (int i = 0; i < n; i++) {
        FUZZ_CHECK(strlen(e[i].key) == 64);
        // c1_len counts pairs of characters: a length of 5 must leave 10 before the end.
        FUZZ_CHECK(e[i].c1 >= text && e[i].c1 + 2 * e[i].c1_len <= text + size);
    }
    free(text);
    return 0;
}

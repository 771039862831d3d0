// The prepared-shader list that --warm-shaders and --prepare-shaders read.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/vk_pipeline_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk_pipeline_impl;
    unsigned char* file = fuzz_copy(data, size);
    GfxWarmEnt* e = nullptr;
    const long n = prepared_parse(file, size, &e);
    if (n >= 0) {
        // A partial record at the end is not counted: 90 bytes give (90 - 16) / 36 = 2 entries.
        FUZZ_CHECK(size >= 16 && (size_t)n == (size - 16) / 36);
        // The 32 compared bytes follow the record's first 4: for i = 1 they are file bytes 56 to
        // 87.
        for (long i = 0; i < n; i++) FUZZ_CHECK(memcmp(e[i].iid, file + 16 + 36 * i + 4, 32) == 0);
    } else {
        FUZZ_CHECK(e == nullptr);
    }
    free(e);
    free(file);
    return 0;
}

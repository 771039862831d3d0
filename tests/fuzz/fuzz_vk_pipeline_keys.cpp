// The pipeline key file: its header and records as a later run reads them, and each stored state
// checked before it may reach Vulkan.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/vk_pipeline_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk_pipeline_impl;
    unsigned char* file = fuzz_copy(data, size);
    KeyRec* recs = nullptr;
    int torn = 0;
    const long n = key_file_parse(file, size, &recs, &torn);
    if (n >= 0) {
        FUZZ_CHECK(size >= 16 && (size_t)n == (size - 16) / sizeof(KeyRec));
        FUZZ_CHECK(torn == ((size - 16) % sizeof(KeyRec) != 0));
    } else {
        FUZZ_CHECK(recs == nullptr);
    }
    KeyLimits lim;
    key_limits(&lim);
    for (long i = 0; i < n; i++) {
        if (!key_rec_check(&recs[i], &lim)) {
            FUZZ_CHECK(target_count(&recs[i].s) <= 8);
            FUZZ_CHECK(recs[i].s.prim <= 14);
        }
        FUZZ_CHECK(rec_hash(&recs[i]) != 0);
    }
    free(recs);
    free(file);
    return 0;
}

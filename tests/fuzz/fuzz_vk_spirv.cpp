// SPIR-V from the shader cache through every change pipelines make to it: added vertex outputs,
// dual-source output, moved sets and bindings, the removal of unused features, the binding scan
// and the subgroup check. The first 16 bytes choose the outputs to add; the rest is the module.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/vk_pipeline_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk_pipeline_impl;
    if (size < 16) return 0;
    uint32_t missing;
    memcpy(&missing, data, 4);
    GfxShaderIo io[32];
    for (int i = 0; i < 32; i++) io[i] = {(uint8_t)(data[4 + i % 12] & 3), (uint8_t)(data[4 + i % 12] >> 2 & 7), 0};
    const size_t n = (size - 16) / 4;
    uint32_t* w = (uint32_t*)fuzz_copy(data + 16, n * 4);
    uint64_t out = 0;
    if (uint32_t* r = spirv_add_outputs(w, n, missing, io, &out)) {
        FUZZ_CHECK(out > n);
        FUZZ_CHECK(r[3] >= w[3]);
        free(r);
    }
    if (uint32_t* r = spirv_dual_source(w, n, &out)) {
        FUZZ_CHECK(out == n + 4);
        free(r);
    }
    free(spirv_set(w, n, 1));
    free(spirv_rebind(w, n, 7));
    if (uint32_t* r = spirv_fixup(w, n, 8, &out)) {
        FUZZ_CHECK(out <= n && out >= 5);
        free(r);
    }
    uint32_t b[64];
    FUZZ_CHECK(spirv_bindings(w, n, b, 64) <= 64);
    uses_subgroup_ops(w, n);
    free(w);
    return 0;
}

// SPIR-V modules from the shader cache: the completeness check and the interface scan.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gfx_shader_impl;
    static const char refl[] = "{\"stage\": \"vs\"}";
    void* words = malloc(size ? size : 1);   // aligned for the word reads
    if (!words) return 0;
    memcpy(words, data, size);
    int bad = 0;
    if (GfxShader* s = shader_from_files(refl, sizeof refl - 1, words, size, &bad)) {
        for (int l = 0; l < 32; l++) {
            if (s->in_mask >> l & 1) FUZZ_CHECK(s->in[l].comps >= 1 && s->in[l].type <= GFX_TYPE_UINT);
        }
        shader_free(s);
    }
    free(words);
    return 0;
}

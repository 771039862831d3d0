// Reflection files from the shader cache: validity, resources and slots, the limits.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gfx_shader_impl;
    char* text = (char*)malloc(size + 1);
    if (!text) return 0;
    memcpy(text, data, size);
    text[size] = 0;
    // A bare SPIR-V header (magic number, version 1.0, generator 0, id bound 1, schema 0) with no
    // instructions after it, so that only the reflection text varies between inputs.
    const uint32_t header[5] = {0x07230203u, 0x00010000u, 0, 1, 0};
    int bad = 0;
    if (GfxShader* s = shader_from_files(text, size, header, sizeof header, &bad)) {
        for (int k = 0; k < 4; k++) {
            const GfxShaderRes* r = nullptr;
            // With a count of zero the loop below never touches r, which may then stay null.
            int n = gfx_shader_resources(s, k, &r);
            for (int i = 0; i < n; i++)
                FUZZ_CHECK(r[i].count >= 1);
        }
        (void)use_of(s);
        (void)gfx_shader_slot_mask(s);
        shader_free(s);
    }
    free(text);
    return 0;
}

// Input (.in) and use (.use) files from the shader cache.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gfx_shader_impl;
    uint8_t* buf = (uint8_t*)malloc(size ? size : 1);
    if (!buf) return 0;
    memcpy(buf, data, size);
    Inputs in;
    if (in_parse(buf, size, &in)) {
        // Every part the reader hands out lies inside the file.
        FUZZ_CHECK(in.code + in.length + in.c1_len == buf + size && in.c1 == in.code + in.length);
        // Read every byte of each part, so that the sanitizer sees any that lies outside.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < in.length; i++) sum += in.code[i];
        for (uint32_t i = 0; i < in.c1_len; i++) sum += in.c1[i];
        for (int i = 0; i < GFX_SHADER_CONTROL_SIZE; i++) sum += in.control[i];
        volatile uint32_t keep = sum;
        (void)keep;
    }
    UseMask m;
    use_parse(buf, size, &m);
    free(buf);
    return 0;
}

// Bodies of the shader list files: program records walked as the recorder and the preparation
// do, answer records unpacked.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

struct Walk {
    const uint8_t* end;
    size_t records;
};

void visit(const uint8_t* rec, void* ctx) {
    Walk* w = (Walk*)ctx;
    uint32_t length, c1_len;
    memcpy(&length, rec + 4, 4);
    memcpy(&c1_len, rec + 8, 4);
    FUZZ_CHECK(rec + 2220 + (size_t)length + c1_len <= w->end);
    w->records++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gfx_shader_impl;
    uint8_t* body = (uint8_t*)malloc(size ? size : 1);
    if (!body) return 0;
    memcpy(body, data, size);
    Walk w{body + size, 0};
    FUZZ_CHECK(prg_walk(body, size, visit, &w) <= size);
    for (size_t at = 0; at + 216 <= size; at += 216) {
        GfxShaderAnswers a;
        unpack_answers(body + at + 68, &a);
    }
    free(body);
    return 0;
}

// The shaders quil_xlate knows: SPIR-V and reflection of each, found by the SHA-256 of the guest
// code it stands for. The build writes the table (xlate_pack) from shaders/shaders.txt.
#pragma once

#include <cstdint>

struct XlateShader {
    const char* name;
    int stage;                // 0 vertex, 4 fragment, 5 compute
    uint8_t code_hash[32];    // SHA-256 of the code file the runtime sends
    const uint32_t* spirv;
    uint32_t words;
    const char* reflection;   // the reflection file's text
    uint32_t local[3];        // work-group size of a compute shader, else 1, 1, 1
};

extern const XlateShader xlate_shaders[];
extern const int xlate_shader_count;

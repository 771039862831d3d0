// The guest code of every shader quil_xlate knows, as the runtime sends it for translation (the
// embedded constants at its end). The build writes the table (tools/quil_xlate/xlate_pack) from
// tools/quil_xlate/shaders/shaders.txt.
#pragma once

#include <cstdint>
#include <cstring>

struct XlateCode {
    const char* name;
    const uint8_t* code;
    uint32_t size;      // bytes of code, c1 included
    uint32_t c1_size;   // bytes of embedded constants at its end
};

extern const XlateCode xlate_codes[];
extern const int xlate_code_count;

// The shader of that name; null when there is none.
inline const XlateCode* xlate_code(const char* name) {
    for (int i = 0; i < xlate_code_count; i++)
        if (strcmp(xlate_codes[i].name, name) == 0) return &xlate_codes[i];
    return nullptr;
}

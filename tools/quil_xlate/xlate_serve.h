// The translator's side of the protocol: one JSON request line in, one reply line out ("ok ..." or
// "fail <reason>"); the result files go into the request's "out" folder, named by its "key".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quil_xlate/xlate_table.h"

struct XlateRequest {
    std::string key;     // hexadecimal text, names the result files
    int stage = 0;       // 0 vertex, 4 fragment, 5 compute
    std::string code;    // path of the code file
    std::vector<uint8_t> c1;
    std::string out;     // folder of the result files
    bool has_local = false;
    uint32_t local[3] = {0, 0, 0};
};

// Checks and reads one request line; false with the reason of the "fail" reply.
bool xlate_parse_request(std::string_view line, XlateRequest* r, std::string* reason);

// The table entry for a code blob, or null.
const XlateShader* xlate_find(const void* code, size_t n);

// The module for a request: the shader's SPIR-V with the asked work-group size, when a compute
// request gives one with no zero in it.
std::vector<uint32_t> xlate_module(const XlateShader& s, const XlateRequest& r);

// Serves one request line (without its line end); the reply without its line end.
std::string xlate_serve_line(std::string_view line);

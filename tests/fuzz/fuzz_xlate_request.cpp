// Request lines as quil_xlate reads them from the runtime.
#include <cctype>
#include <string>

#include "tools/quil_xlate/xlate_json.h"
#include "tools/quil_xlate/xlate_serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line((const char*)data, size);
    XlateRequest r;
    std::string reason;
    if (xlate_parse_request(line, &r, &reason)) {
        for (char c : r.key)
            if (!isxdigit((unsigned char)c)) __builtin_trap();
    } else if (reason.empty()) {
        __builtin_trap();
    }
    JsonValue v;
    json_parse(line, &v, &reason);
    return 0;
}

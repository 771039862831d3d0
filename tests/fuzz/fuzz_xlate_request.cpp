// Request lines as quil_xlate reads them from the runtime.
#include <cctype>
#include <string>

#include "tools/quil_xlate/xlate_json.h"
#include "tools/quil_xlate/xlate_serve.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line((const char*)data, size);
    XlateRequest r;
    std::string reason;
    if (xlate_parse_request(line, &r, &reason)) {
        // An empty key passes this loop; the cast keeps bytes above 0x7f from reaching isxdigit as
        // negative values.
        for (char c : r.key)
            FUZZ_CHECK(isxdigit((unsigned char)c));
    } else {
        FUZZ_CHECK(!reason.empty());
    }
    // The same bytes go through the JSON parser even when the request was refused.
    JsonValue v;
    json_parse(line, &v, &reason);
    return 0;
}

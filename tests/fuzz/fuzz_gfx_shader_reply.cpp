// Bytes from a translator process, taken out of the read buffer one reply line at a time as the
// exchange does: reads of varying sizes into the 8 KiB buffer, dropped when it fills.
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gfx_shader_impl;
    static char buf[8192];
    size_t in_len = 0;
    char reply[4096];
    size_t at = 0;
    while (at < size) {
        const size_t chunk = 1 + (data[at] % 97) * 97;   // read sizes from the data itself
        at++;
        size_t n = size - at < chunk ? size - at : chunk;
        if (in_len == sizeof buf) in_len = 0;
        if (n > sizeof buf - in_len) n = sizeof buf - in_len;
        memcpy(buf + in_len, data + at, n);
        in_len += n;
        at += n;
        const size_t reply_size = 1 + (size % sizeof reply);
        while (reply_take(buf, &in_len, reply, reply_size)) {
            FUZZ_CHECK(strlen(reply) < reply_size);
        }
    }
    return 0;
}

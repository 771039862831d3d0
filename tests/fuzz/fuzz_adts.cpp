// ADTS frames as the AAC helper receives them: a header it accepts gives a frame that covers its
// header and lies within the bytes received.
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/fuzz_util.h"
#include "tools/aac_srv/adts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* in = fuzz_copy(data, size);
    AdtsHeader h;
    if (adts_parse(in, size, &h)) {
        FUZZ_CHECK(h.frame >= h.header && h.frame <= size);
        FUZZ_CHECK(h.freq_index >= 0 && h.freq_index <= 12 && h.channels >= 0 && h.channels <= 7);
    }
    free(in);
    return 0;
}

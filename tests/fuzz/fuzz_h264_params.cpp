// H.264 packets: the parameter-set collection over two packets (the first byte says where the
// first one ends). What it keeps is one SPS and one PPS at most, each behind a start code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/movie.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t cut = data[0] < size - 1 ? data[0] : size - 1;
    unsigned char* a = fuzz_copy(data + 1, cut);
    unsigned char* b = fuzz_copy(data + 1 + cut, size - 1 - cut);
    H264Params p = {};
    mf_collect_seq(&p, a, cut);
    mf_collect_seq(&p, b, size - 1 - cut);
    FUZZ_CHECK(p.len <= p.cap && p.len <= 2 * (4 + 256));
    FUZZ_CHECK((p.len == 0) == (!p.have_sps && !p.have_pps));
    if (p.len) FUZZ_CHECK(memcmp(p.seq, "\0\0\0\1", 4) == 0);
    h264_params_free(&p);
    free(a);
    free(b);
    return 0;
}

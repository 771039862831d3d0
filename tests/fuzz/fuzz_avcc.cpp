// MP4 bytes as the file system hands them to the movie decoder: the SPS/PPS sequence of the first
// avcC box, which stays within its bound and is made of start codes and parameter sets.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/movie.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* in = fuzz_copy(data, size);
    uint8_t out[HINT_MAX];
    const size_t n = mf_avcc_to_annexb(in, size, out);
    FUZZ_CHECK(n <= HINT_MAX);
    if (n) {
        FUZZ_CHECK(n >= 4 && memcmp(out, "\0\0\0\1", 4) == 0);
        FUZZ_CHECK(size >= 16);
    }
    free(in);
    return 0;
}

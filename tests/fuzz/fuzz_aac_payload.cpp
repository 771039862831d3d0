// AAC packets as the game's demuxer sends them: the payload reader (LOAS, mux configurations)
// and the ADTS header in front of what it gives. The payload lies inside the packet and the
// stream parameters it reads are ones the header can carry.
#include <cstdint>
#include <cstdlib>

#include "runtime/audio/movie.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    AacStream a = {48000, 2, 2, 3, data[0] & 1};
    unsigned char* in = fuzz_copy(data + 1, size - 1);
    size_t n = 0;
    int skip = 0;
    const uint8_t* p = aac_reframe(&a, in, size - 1, &n, &skip);
    FUZZ_CHECK(p >= in && p + n <= in + (size - 1));
    FUZZ_CHECK(!skip || n == 0);
    FUZZ_CHECK(a.freq_idx >= 0 && a.freq_idx <= 12 && a.ch >= 1 && a.ch <= 15);
    FUZZ_CHECK(a.rate == aac_freq_table[a.freq_idx]);
    uint8_t h[7];
    aac_adts_header(a, n & 8191, h);
    FUZZ_CHECK(h[0] == 0xFF && h[1] == 0xF1 && h[6] == 0xFC);
    free(in);
    return 0;
}

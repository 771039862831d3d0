// The IMY picture decoder: a header and its pixel data, decoded into a buffer of the rows the
// header declares (at most 16 MiB of them).
#include <algorithm>

#include "game/services/stream.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    if (size < kImyHeaderSize) return 0;
    uint8_t* pic = fuzz_game::copy(data, size);
    uint32_t row = gsys_imy_row_size(pic), rows = (uint32_t)pic[12] | (uint32_t)pic[13] << 8;
    // A header may declare gigabytes: decode into at most 16 MiB, which the decoder must respect.
    uint64_t room = std::min<uint64_t>((uint64_t)row * rows, 16u << 20);
    uint8_t* dest = (uint8_t*)malloc(room ? room : 1);
    gsys_imy_decode(dest, room, pic, size, row, rows);
    free(dest);
    free(pic);
    return 0;
}

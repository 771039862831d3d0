// The chunked stream reader: chunk tables with IMY pictures and containers as entries, single
// entries and bare containers. Input: u32 position, u32 length (at most 1 MiB), then the data.
#include <cstring>

#include "game/services/stream.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    if (size < 8) return 0;
    uint32_t position = fuzz_game::le32(data), length = fuzz_game::le32(data + 4) & 0xfffff;
    uint8_t* bytes = fuzz_game::copy(data + 8, size - 8);
    uint8_t* dest = (uint8_t*)malloc(length ? length : 1);
    StreamReadRequest r = {dest, bytes, position, length, nullptr, (uint32_t)(size - 8)};
    gsys_stream_read_copy(&r);
    free(dest);
    free(bytes);
    return 0;
}

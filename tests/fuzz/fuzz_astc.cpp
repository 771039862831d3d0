// ASTC blocks from texture storage: any bytes decode, at any footprint, to texels inside the
// output; an error block is all magenta; the pooled decode equals the single-threaded one.
#include <cstdint>
#include <vector>

#include "runtime/vk/tex_astc.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 + 16) return 0;
    // Bytes 0-1: the footprint (4 to 12 each); 2-3: the image size (1 to 64 each); then blocks.
    const int bw = 4 + data[0] % 9, bh = 4 + data[1] % 9;
    const uint32_t w = 1 + data[2] % 64, h = 1 + data[3] % 64;
    const size_t need = 16ull * ((w + bw - 1) / bw) * ((h + bh - 1) / bh);
    std::vector<uint8_t> blocks(need);
    for (size_t i = 0; i < need; i++) blocks[i] = data[4 + i % (size - 4)];
    unsigned char* blk = fuzz_copy(blocks.data(), need);
    std::vector<uint8_t> out(bw * bh * 4);
    if (!astc_decode_block(blk, bw, bh, data[0] & 0x80, out.data()))
        for (int t = 0; t < bw * bh; t++)
            FUZZ_CHECK(out[4 * t] == 255 && out[4 * t + 1] == 0 && out[4 * t + 2] == 255 && out[4 * t + 3] == 255);
    unsigned char* a = (unsigned char*)malloc(4ull * w * h);
    unsigned char* b = (unsigned char*)malloc(4ull * w * h);
    astc_decode_ldr(blk, w, h, bw, bh, data[1] & 0x80, a);
    astc_decode_ldr_mt(blk, w, h, bw, bh, data[1] & 0x80, b);
    FUZZ_CHECK(memcmp(a, b, 4ull * w * h) == 0);
    free(a);
    free(b);
    free(blk);
    return 0;
}

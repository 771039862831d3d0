// Texture descriptions and copy boxes from the guest: whole levels and boxes between storage of
// the layout's size and linear rows of the level's geometry stay inside both, whatever the
// description, level, layer and box say.
#include <cstdint>
#include <cstring>

#include "runtime/vk/tex_deswizzle.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 64) return 0;
    nvn_texdesc d = {};
    d.target = data[0] % 12;
    d.format = data[1];
    d.flags = (int32_t)u32(data + 2);
    d.samples = data[6] % 10;
    d.width = u32(data + 8) % 4096;
    d.height = u32(data + 12) % 4096;
    d.depth = u32(data + 16) % 64;
    d.levels = data[20] % 16;
    d.stride = u32(data + 24) % 65536;
    d.pkg_block_h = data[21];
    const uint32_t level = data[22] % 16, layer = data[23] % 8;
    const uint64_t x = u32(data + 28), y = u32(data + 32), z = data[36], w = u32(data + 40), h = u32(data + 44);
    const int to_linear = data[48] & 1;
    nvn_texlayout L;
    nvn_tex_layout(&d, &L);
    if (L.size == 0 || L.size > (4u << 20)) return 0;
    unsigned char* storage = fuzz_copy(data, size < L.size ? size : L.size);
    storage = (unsigned char*)realloc(storage, L.size);
    uint64_t row, pitch, rows, slices, base;
    uint32_t th, td, bpb;
    if (nvn_deswizzle_geom(&d, level, layer, &row, &pitch, &rows, &slices, &base, &th, &td, &bpb) == 0) {
        FUZZ_CHECK(base < L.size);
        if (row * rows * slices <= (16u << 20)) {
            unsigned char* lin = (unsigned char*)malloc(row * rows * slices);
            FUZZ_CHECK(nvn_deswizzle(&d, level, layer, storage, lin, row) == 0);
            FUZZ_CHECK(nvn_swizzle(&d, level, layer, lin, row, storage) == 0);
            free(lin);
        }
    }
    // A box: the linear side holds h rows of w bytes; refused boxes touch nothing.
    if (w <= 4096 && h <= 4096 && w * h <= (1u << 20)) {
        unsigned char* lin = (unsigned char*)malloc(w * h ? w * h : 1);
        nvn_texels_box(&d, level, layer, x, y, z, w, h, storage, lin, w, to_linear);
        free(lin);
    }
    free(storage);
    return 0;
}

// Texel regions from the guest (nvnTextureReadTexels and WriteTexels): whatever the description,
// view, region and pitches say, a read touches only the bytes the region's span gives in the
// caller's buffer, and the span of an invalid region is 0.
#include <cstdint>
#include <cstring>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk_texture.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

int32_t i32(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 64) return 0;
    static uint8_t storage[16];
    tex_t t = {};
    t.magic = MAGIC_TEX;
    t.d.target = data[0] % 11;
    t.d.format = data[1];
    t.d.width = (uint32_t)i32(data + 2) % 4096;
    t.d.height = (uint32_t)i32(data + 6) % 4096;
    t.d.depth = data[10] % 16;
    t.d.levels = data[11] % 13;
    nvn_tex_layout(&t.d, &t.L);
    t.mem = storage;   // never read: without a device there is no image and no entry
    view_t v = {};
    v.bits = data[12];
    v.base_level = data[13];
    v.min_layer = data[14];
    v.format = data[15];
    const NVNcopyRegion r = {i32(data + 16), i32(data + 20), i32(data + 24) % 64,
                             i32(data + 28) % 8192, i32(data + 32) % 8192, i32(data + 36) % 64};
    const uint64_t row = (uint32_t)i32(data + 40) % 65536, slice = (uint32_t)i32(data + 44) % (1u << 22);
    const view_t* view = data[48] & 1 ? &v : nullptr;
    const uint64_t span = vk_texture_texel_span(&t, view, &r, row, slice);
    if (!span || span > (8u << 20)) return 0;
    FUZZ_CHECK(r.width > 0 && r.height > 0 && r.xoffset >= 0 && r.yoffset >= 0 && r.zoffset >= 0);
    unsigned char* buf = fuzz_copy(data, size < span ? size : span);
    buf = (unsigned char*)realloc(buf, span);
    vk_read_texels(&t, view, &r, buf, row, slice);
    vk_write_texels(&t, view, &r, buf, row, slice);
    free(buf);
    return 0;
}

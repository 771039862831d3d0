// Texels read back from the GPU for the frame dump: any bits in any format of the table decode to
// four floats without NaN left (a NaN becomes 0), the others inside the statistics' extremes; the
// display images are opaque; the distinct count lies between 1 and the texels counted.
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/present/vk_dump.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Byte 0: the table row (formats 0..199, those not in the table are left); 1-3: w, h, d; then texels.
    const VkDumpFmt* f = vk_dump_fmt(data[0] % 200);
    if (!f) return 0;
    const uint32_t w = 1 + data[1] % 16, h = 1 + data[2] % 16, d = 1 + data[3] % 4;
    const uint64_t n = (uint64_t)w * h * d;
    std::vector<uint8_t> texels(n * f->bytes);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = size > 4 ? data[4 + i % (size - 4)] : 0;
    unsigned char* t = fuzz_copy(texels.data(), texels.size());
    std::vector<float> v(n * 4);
    VkDumpStats st;
    vk_dump_decode(f, t, n, v.data(), &st);
    for (uint64_t i = 0; i < n * 4; i++) {
        FUZZ_CHECK(!std::isnan(v[i]));
        // A NaN became 0, which may lie outside the other values.
        FUZZ_CHECK(v[i] == 0 || (v[i] >= st.min[i % 4] && v[i] <= st.max[i % 4]));
    }
    FUZZ_CHECK(st.nan <= n * 4);
    std::vector<uint8_t> rgba(n * 4), tm(n * 4);
    const int images = vk_dump_display(f, v.data(), n, &st, rgba.data(), tm.data());
    FUZZ_CHECK(images == 1 || images == 2);
    for (uint64_t i = 0; i < n; i++) FUZZ_CHECK(rgba[4 * i + 3] == 255 && (images == 1 || tm[4 * i + 3] == 255));
    const uint64_t all = vk_dump_distinct(t, f->bytes, w, h, d, h);
    FUZZ_CHECK(all >= 1 && all <= n);
    FUZZ_CHECK(vk_dump_distinct(t, f->bytes, w, h, d, 1) <= all);
    free(t);
    return 0;
}

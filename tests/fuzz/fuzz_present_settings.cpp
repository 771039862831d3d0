// The presentation settings a settings file can hold (window size, output resolution, render
// scale, frame-rate limit, capture frame list, picture fit): any text gives sizes, periods and
// frame lists in their documented ranges, and any picture, target and crop give rectangles inside
// the image and the target.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

const char* const kKeys[] = {"QUIL_WINDOW_SIZE", "QUIL_OUTPUT_RES", "QUIL_RENDER_SCALE", "QUIL_FPS_LIMIT",
                             "QUIL_FPS60", "QUIL_PICTURE_FIT"};

int32_t word(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    return 0;
}

// 32 bytes of picture, target and crop numbers, then the settings' values, one per line, and the
// capture frame list on the last line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 32) return 0;
    std::vector<std::string> fields(1);
    for (size_t i = 32; i < size; i++) {
        if (data[i] == '\n' && fields.size() < 7)
            fields.emplace_back();
        else
            fields.back() += data[i] ? (char)data[i] : ' ';
    }
    fields.resize(7);
    for (int k = 0; k < 6; k++) cfg_set(kKeys[k], fields[k].c_str());

    int w = 0, h = 0;
    gfx_cfg_window_size(&w, &h);
    FUZZ_CHECK(w >= 640 && w <= 7680 && h >= 360 && h <= 4320);

    res_test_reset();
    uint32_t out[2], scene[2];
    res_sizes(out, scene);
    FUZZ_CHECK(out[0] >= 640 && out[0] <= 7680 && out[1] >= 360 && out[1] <= 4320);
    FUZZ_CHECK(out[0] % 2 == 0 && out[1] % 2 == 0 && scene[0] == out[0] && scene[1] == out[1]);

    frame_rate_test_reset();
    const uint64_t cap = frame_step_cap_ns();
    FUZZ_CHECK(cap >= 1000000000ull / 360 && cap <= 1000000000ull / 30 + 1);
    const double hz = frame_step_limit_hz();
    FUZZ_CHECK(hz >= 30 && hz <= 60);

    uint64_t frames[64];
    const int n = rdoc_parse_frames(fields[6].c_str(), frames, 64);
    FUZZ_CHECK(n >= 0 && n <= 64);

    // A picture of up to 64K x 64K pixels in a target of up to 16K x 16K.
    const int cw = word(data) % 65536, ch = word(data + 4) % 65536;
    const int dw = 1 + (uint32_t)word(data + 8) % 16384, dh = 1 + (uint32_t)word(data + 12) % 16384;
    int32_t r[4];
    gfx_fit_rect(cw, ch, dw, dh, r);
    FUZZ_CHECK(r[0] >= 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 && r[0] + r[2] <= dw && r[1] + r[3] <= dh);
    const int32_t crop[4] = {word(data + 16), word(data + 20), word(data + 24), word(data + 28)};
    int32_t s[4];
    gfx_source_rect(crop, (uint32_t)dw, (uint32_t)dh, s);
    FUZZ_CHECK(s[0] >= 0 && s[1] >= 0 && s[2] > 0 && s[3] > 0 && (int64_t)s[0] + s[2] <= dw && (int64_t)s[1] + s[3] <= dh);
    return 0;
}

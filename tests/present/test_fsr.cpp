// FSR 1 on the present, offscreen on the test device: flat pictures come out flat at any scale and
// sharpness, a step edge stays a step (narrower than a bilinear stretch would make it), only the
// destination rectangle is written, and the gate (upscaler setting, enlargement, sharpness range)
// decides as it should.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/present/present.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/upscale_test_util.h"

namespace {

constexpr uint8_t kMarker[4] = {7, 9, 11, 255};

struct Scaled {
    int result;
    std::vector<uint8_t> px;   // the destination, RGBA8
};

// Runs vk_fsr_record on an RGBA8 source (general layout) into a destination of dw x dh that is
// cleared to the marker first.
Scaled scale(const std::vector<uint8_t>& src_px, uint32_t sw, uint32_t sh, const int32_t crop[4], uint32_t tw,
             uint32_t th, int32_t dx, int32_t dy, int32_t dw, int32_t dh, uint32_t slot = 0) {
    GpuImage src(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, VK_IMAGE_USAGE_SAMPLED_BIT);
    GpuImage dst(VK_FORMAT_R8G8B8A8_UNORM, tw, th, 0);
    EXPECT_TRUE(src.upload(src_px.data(), src_px.size(), VK_IMAGE_LAYOUT_GENERAL));
    EXPECT_TRUE(dst.fill(kMarker, 4, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    Scaled out = {};
    EXPECT_TRUE(one_shot([&](VkCommandBuffer cb) {
        out.result = vk_fsr_record(cb, slot, src.image, VK_FORMAT_R8G8B8A8_UNORM, sw, sh, crop, dst.image, dx, dy, dw, dh);
    }));
    out.px = dst.download(4, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    return out;
}

std::vector<uint8_t> flat(uint32_t w, uint32_t h, const uint8_t rgba[4]) {
    std::vector<uint8_t> v((size_t)w * h * 4);
    for (size_t i = 0; i < v.size(); i++) v[i] = rgba[i % 4];
    return v;
}

class fsr1 : public VkValidated {
  protected:
    void TearDown() override {
        vk_fsr_release();
        VkValidated::TearDown();
    }
};

struct FlatCase {
    uint32_t sw, sh;
    int32_t crop[4];
    uint32_t tw, th;
    int32_t dx, dy, dw, dh;
    const char* sharpness;
    uint8_t colour[4];
};

TEST_F(fsr1, flat_pictures_stay_within_one_step_and_only_the_rectangle_is_written) {
    StoredSetting up("QUIL_UPSCALER", "fsr");
    const FlatCase cases[] = {
        {64, 36, {0, 0, 64, 36}, 96, 54, 0, 0, 96, 54, "80", {64, 128, 191, 255}},
        {40, 30, {4, 2, 32, 24}, 120, 80, 10, 4, 100, 75, "0", {255, 0, 0, 255}},
        {40, 30, {4, 2, 32, 24}, 120, 80, 10, 4, 100, 75, "100", {5, 250, 128, 255}},
        {20, 20, {0, 0, 20, 20}, 24, 48, 2, 4, 20, 40, "50", {200, 100, 30, 255}},   // taller only
        {16, 16, {0, 0, 16, 16}, 40, 40, 3, 5, 33, 17, "100", {0, 0, 0, 255}},       // odd sizes, one direction
    };
    for (const FlatCase& k : cases) {
        StoredSetting sharp("QUIL_SHARPNESS", k.sharpness);
        Scaled s = scale(flat(k.sw, k.sh, k.colour), k.sw, k.sh, k.crop, k.tw, k.th, k.dx, k.dy, k.dw, k.dh);
        ASSERT_EQ(s.result, 1) << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh;
        ASSERT_EQ(s.px.size(), (size_t)k.tw * k.th * 4);
        int off = 0, outside = 0;
        for (uint32_t y = 0; y < k.th; y++)
            for (uint32_t x = 0; x < k.tw; x++) {
                const uint8_t* p = &s.px[((size_t)y * k.tw + x) * 4];
                const bool in = (int)x >= k.dx && (int)x < k.dx + k.dw && (int)y >= k.dy && (int)y < k.dy + k.dh;
                for (int c = 0; c < 3; c++) {
                    if (in && std::abs(p[c] - k.colour[c]) > 1) off++;
                    if (!in && p[c] != kMarker[c]) outside++;
                }
            }
        EXPECT_EQ(off, 0) << "channels off by more than 1/255, " << k.dw << "x" << k.dh << " sharpness " << k.sharpness;
        EXPECT_EQ(outside, 0) << "channels written outside the rectangle, " << k.dw << "x" << k.dh;
    }
}

// The transition of a black-to-white step between source columns 7 and 8, scaled 4x: a bilinear
// stretch puts four pixels per row strictly between 10 % and 90 % (0.125, 0.375, 0.625, 0.875 of
// the step); the edge-adaptive upscale keeps it at two or fewer, and never leaves the step's range
// or turns back.
TEST_F(fsr1, a_step_edge_stays_sharp) {
    StoredSetting up("QUIL_UPSCALER", "fsr");
    const uint32_t sw = 16, sh = 8, dw = 64, dh = 32;
    std::vector<uint8_t> src((size_t)sw * sh * 4);
    for (uint32_t y = 0; y < sh; y++)
        for (uint32_t x = 0; x < sw; x++) {
            uint8_t v = x < 8 ? 0 : 255;
            uint8_t* p = &src[(y * sw + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    int bilinear = 0;
    for (uint32_t x = 0; x < dw; x++) {
        double s = (x + 0.5) * sw / dw - 0.5, t = s - 7;
        double v = t <= 0 ? 0 : t >= 1 ? 1 : t;
        if (v > 0.1 && v < 0.9) bilinear++;
    }
    ASSERT_EQ(bilinear, 4);
    const int32_t crop[4] = {0, 0, (int32_t)sw, (int32_t)sh};
    for (const char* sharpness : {"0", "100"}) {
        StoredSetting sharp("QUIL_SHARPNESS", sharpness);
        Scaled s = scale(src, sw, sh, crop, dw, dh, 0, 0, dw, dh);
        ASSERT_EQ(s.result, 1);
        for (uint32_t y = 0; y < dh; y++) {
            int mid = 0, back = 0;
            for (uint32_t x = 0; x < dw; x++) {
                const uint8_t* p = &s.px[(y * dw + x) * 4];
                if (p[1] > 25 && p[1] < 230) mid++;
                if (x && p[1] < s.px[(y * dw + x - 1) * 4 + 1]) back++;
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grey stays grey at " << x << "," << y;
            }
            EXPECT_LE(mid, 2) << "row " << y << " sharpness " << sharpness;
            EXPECT_EQ(back, 0) << "row " << y << " is not monotonic, sharpness " << sharpness;
        }
        EXPECT_EQ(s.px[0], 0);
        EXPECT_EQ(s.px[(dw - 1) * 4], 255);
    }
}

// Sharpness is clamped to 0..100: below 0 gives what 0 gives (no sharpening pass), above 100 what
// 100 gives; and 0 differs from 100 on a textured picture.
TEST_F(fsr1, sharpness_is_clamped) {
    StoredSetting up("QUIL_UPSCALER", "fsr");
    const uint32_t sw = 24, sh = 16;
    std::vector<uint8_t> src((size_t)sw * sh * 4);
    for (size_t i = 0; i < src.size(); i++) src[i] = i % 4 == 3 ? 255 : (uint8_t)((i * 37 + i / 97 * 11) & 255);
    const int32_t crop[4] = {0, 0, (int32_t)sw, (int32_t)sh};
    auto run = [&](const char* v) {
        StoredSetting sharp("QUIL_SHARPNESS", v);
        return scale(src, sw, sh, crop, 40, 30, 0, 0, 40, 30).px;
    };
    const std::vector<uint8_t> zero = run("0"), full = run("100");
    EXPECT_EQ(run("-20"), zero);
    EXPECT_EQ(run("150"), full);
    EXPECT_NE(zero, full);
}

TEST_F(fsr1, the_gate_leaves_the_blit_to_the_caller) {
    const uint8_t grey[4] = {100, 100, 100, 255};
    const int32_t crop[4] = {0, 0, 32, 32};
    struct Gate {
        const char* upscaler;
        int32_t dw, dh;
        int want;
    } cases[] = {
        {"bilinear", 64, 64, 0},
        {"fsr", 32, 32, 0},   // not enlarged
        {"fsr", 16, 24, 0},   // smaller
        {"fsr", 48, 32, 1},   // wider only
        {"dlss", 64, 64, 0},  // DLSS not usable here; FSR does not stand in
    };
    for (const Gate& g : cases) {
        StoredSetting up("QUIL_UPSCALER", g.upscaler);
        Scaled s = scale(flat(32, 32, grey), 32, 32, crop, 64, 64, 0, 0, g.dw, g.dh);
        EXPECT_EQ(s.result, g.want) << g.upscaler << " " << g.dw << "x" << g.dh;
        if (!g.want) {
            EXPECT_EQ(s.px, flat(64, 64, kMarker)) << "nothing is written when it declines";
        }
    }
}

// The early-out line comes on the 1st, 601st, 1201st ... early-out: twice in any 1200.
TEST_F(fsr1, early_outs_are_logged_every_600th) {
    StoredSetting up("QUIL_UPSCALER", "bilinear");
    const int32_t crop[4] = {0, 0, 8, 8};
    std::string err = capture_stderr([&] {
        for (int i = 0; i < 1200; i++)
            vk_fsr_record(VK_NULL_HANDLE, 0, VK_NULL_HANDLE, VK_FORMAT_R8G8B8A8_UNORM, 8, 8, crop, VK_NULL_HANDLE, 0, 0,
                          16, 16);
    });
    EXPECT_EQ(count_of(err, "vk: DLSS probe: record early-out (is_fsr=0 is_dlss=0 fmt=37 upscaler=bilinear"), 2);
}

// A new destination size recreates the work images; every slot keeps its own source view; and
// after a release the next call sets everything up again.
TEST_F(fsr1, sizes_slots_and_release) {
    StoredSetting up("QUIL_UPSCALER", "fsr");
    const uint8_t colour[4] = {30, 60, 90, 255};
    const int32_t crop[4] = {0, 0, 16, 16};
    const uint32_t sizes[][2] = {{32, 32}, {48, 20}, {32, 32}};
    for (int i = 0; i < 3; i++) {
        uint32_t w = sizes[i][0], h = sizes[i][1];
        Scaled s = scale(flat(16, 16, colour), 16, 16, crop, w, h, 0, 0, (int32_t)w, (int32_t)h, (uint32_t)i * 5);
        ASSERT_EQ(s.result, 1);
        ASSERT_EQ(s.px.size(), (size_t)w * h * 4);
        int off = 0;
        for (size_t p = 0; p < s.px.size(); p++) off += p % 4 != 3 && std::abs(s.px[p] - colour[p % 4]) > 1;
        EXPECT_EQ(off, 0) << w << "x" << h;
    }
    std::string err = capture_stderr([&] {
        vk_fsr_release();
        Scaled s = scale(flat(16, 16, colour), 16, 16, crop, 32, 32, 0, 0, 32, 32);
        EXPECT_EQ(s.result, 1);
    });
    EXPECT_EQ(count_of(err, "vk: FSR 1 (EASU + RCAS) ready for the present"), 1);
}

}  // namespace

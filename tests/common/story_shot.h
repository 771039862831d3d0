// The story shots' pixels read by rectangles of the 480 x 272 screen (4 and 1080 / 272 pixels a
// unit).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
// png_pixels: the shot decoded with zlib. Its Vulkan helpers fill records {sType, pNext}.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace story_shot {

struct Box {
    int x, y, w, h;
};

constexpr double kScaleX = 1920.0 / 480.0, kScaleY = 1080.0 / 272.0;

// A rectangle of the 480 x 272 screen on the shot.
inline Box on_shot(double x, double y, double w, double h) {
    return {(int)std::lround(x * kScaleX), (int)std::lround(y * kScaleY), (int)std::lround(w * kScaleX),
            (int)std::lround(h * kScaleY)};
}

struct Rgb {
    double r, g, b;
};

// Pixels of the 1920-wide RGBA shot within tol of c in every channel, inside b.
inline int count_near(const std::vector<uint8_t>& px, const Box& b, Rgb c, int tol) {
    int n = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            n += std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
        }
    return n;
}

// The run reached its script's END and ended there, at tick `end` or later.
inline void expect_the_script_s_end(const ProgramRun& r, int end) {
    const size_t at = r.out.find(": END\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t tick = r.out.rfind(" tick ", at);
    ASSERT_NE(tick, std::string::npos) << r.out;
    EXPECT_GE(std::stoi(r.out.substr(tick + 6)), end) << r.out;
}

// The run wrote its shot and drew it whole: no unimplemented call, validation error, shader failure
// or skipped draw.
inline void expect_a_whole_shot(const ProgramRun& r, const std::string& shot) {
    EXPECT_NE(r.out.find("boot: shot " + shot + " (1920x1080)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << r.out;
}

// The 1920 x 1080 shot's RGBA pixels; none (with a failure) when it has another size.
inline std::vector<uint8_t> shot_pixels(const std::string& shot) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = png_pixels(read_file(shot), &w, &h);
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    if (w != 1920 || h != 1080) px.clear();
    return px;
}

}  // namespace story_shot

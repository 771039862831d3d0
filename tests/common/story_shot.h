// The story shots' pixels read by rectangles of the 480 x 272 screen (4 and 1080 / 272 pixels a
// unit).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

}  // namespace story_shot

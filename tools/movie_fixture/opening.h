// The opening clip's pictures, drawn by code: a dusk sky over a line of hills with the sun rising
// behind them, faded in from black over the first 12 pictures and out over the last 12; drawn in
// RGB and turned into 8-bit 4:2:0 with BT.601's limited-range formula.
#pragma once

#include <algorithm>
#include <cmath>

#include "tools/movie_fixture/pattern.h"

namespace opening_detail {

struct Rgb {
    double r, g, b;
};
inline Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
inline double smooth(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The colour at (x, y) of picture i of count; w and h the picture's size.
inline Rgb at(double x, double y, int w, int h, int i, int count) {
    const double t = count > 1 ? (double)i / (count - 1) : 0;
    const Rgb top = {18, 24, 64}, horizon = {232, 132, 84}, hills = {28, 22, 48}, sun = {255, 214, 150};
    Rgb c = mix(top, horizon, std::pow(y / h, 1.6));
    // The sun rises from behind the hills; its glow warms the sky around it.
    const double sx = 0.62 * w, sy = (0.80 - 0.26 * t) * h, radius = 0.10 * h;
    const double d = std::hypot(x - sx, y - sy);
    c = mix(c, sun, 0.45 * std::exp(-d / (2.5 * radius)));
    c = mix(c, sun, 1 - smooth(radius - 0.8, radius + 0.8, d));
    const double u = 2 * M_PI * x / w;
    const double ridge = h * (0.70 + 0.05 * std::sin(1.3 * u + 0.6) + 0.03 * std::sin(3.1 * u));
    c = mix(c, hills, smooth(ridge - 0.8, ridge + 0.8, y));
    const double fade = std::clamp(std::min((double)i / 12, (double)(count - 1 - i) / 12), 0.0, 1.0);
    return {c.r * fade, c.g * fade, c.b * fade};
}

inline uint8_t byte(double v) { return (uint8_t)std::lround(std::clamp(v, 0.0, 255.0)); }

}  // namespace opening_detail

// A w x h picture from the colour at each pixel centre, at(x, y), in BT.601 limited range.
template <typename At>
inline Picture rgb_picture(int w, int h, At at) {
    using namespace opening_detail;
    Picture p{w, h, std::vector<uint8_t>((size_t)w * h), std::vector<uint8_t>((size_t)(w / 2) * (h / 2)),
              std::vector<uint8_t>((size_t)(w / 2) * (h / 2))};
    std::vector<Rgb> px((size_t)w * h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const Rgb k = at(c + 0.5, r + 0.5);
            px[(size_t)r * w + c] = k;
            p.y[(size_t)r * w + c] = byte(16 + (65.481 * k.r + 128.553 * k.g + 24.966 * k.b) / 255);
        }
    for (int r = 0; r < h / 2; r++)
        for (int c = 0; c < w / 2; c++) {
            Rgb k = {0, 0, 0};
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++) {
                    const Rgb& q = px[(size_t)(2 * r + dy) * w + 2 * c + dx];
                    k = {k.r + q.r / 4, k.g + q.g / 4, k.b + q.b / 4};
                }
            p.u[(size_t)r * (w / 2) + c] = byte(128 + (-37.797 * k.r - 74.203 * k.g + 112.0 * k.b) / 255);
            p.v[(size_t)r * (w / 2) + c] = byte(128 + (112.0 * k.r - 93.786 * k.g - 18.214 * k.b) / 255);
        }
    return p;
}

inline Picture opening_picture(int w, int h, int i, int count) {
    return rgb_picture(w, h, [&](double x, double y) { return opening_detail::at(x, y, w, h, i, count); });
}

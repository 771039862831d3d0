// Program 0's opening clip, drawn by code: first light over a harbour. A pale sky over the sea,
// the sun coming up out of the water with its path glittering on the waves, a headland on the
// left with a lighthouse whose lamp turns; faded in from black over the first 15 pictures and out
// over the last 15. Its sound is a soft chord that swells and dies away, a different pair of its
// notes on each side.
#pragma once

#include <algorithm>
#include <cmath>

#include "tools/movie_fixture/opening.h"

namespace harbour_detail {

using opening_detail::mix;
using opening_detail::Rgb;
using opening_detail::smooth;

// The colour at (x, y) of picture i of count; w and h the picture's size.
inline Rgb at(double x, double y, int w, int h, int i, int count) {
    const double t = count > 1 ? (double)i / (count - 1) : 0, u = x / w, v = y / h;
    const double horizon = 0.58;
    const Rgb zenith = {70, 96, 150}, low = {246, 190, 168}, sea_far = {150, 128, 150}, sea_near = {24, 44, 72},
              sun = {255, 236, 196}, land = {22, 26, 34}, lamp = {255, 246, 200};
    const double sx = 0.66 * w, sy = (horizon + 0.04 - 0.14 * t) * h, radius = 0.075 * h;
    Rgb c;
    if (v < horizon) {
        c = mix(zenith, low, std::pow(v / horizon, 1.8));
        const double d = std::hypot(x - sx, y - sy);
        c = mix(c, sun, 0.5 * std::exp(-d / (3.0 * radius)));
        c = mix(c, sun, 1 - smooth(radius - 0.8, radius + 0.8, d));
    } else {
        const double depth = (v - horizon) / (1 - horizon);
        c = mix(sea_far, sea_near, std::pow(depth, 0.7));
        // Waves: bands that run towards the shore, closer together near the horizon.
        const double wave = std::sin(40 / (depth + 0.08) + 6 * u + 0.35 * i) * std::sin(17 * u - 0.21 * i + 3 * depth);
        c = mix(c, {12, 24, 44}, 0.18 * std::max(0.0, -wave));
        // The sun's path: the glitter under it, narrower far out.
        const double across = std::fabs(x - sx) / (w * (0.03 + 0.12 * depth));
        const double glitter = std::exp(-across * across) * std::max(0.0, wave) * (1 - 0.6 * depth);
        c = mix(c, sun, std::clamp(1.4 * glitter * (0.3 + 0.7 * t), 0.0, 1.0));
    }
    // The headland and the lighthouse on it.
    const double cliff = h * (horizon - 0.10 * smooth(0.30, 0.02, u) - 0.03 * std::sin(9 * u));
    double dark = u < 0.34 ? smooth(cliff - 0.8, cliff + 0.8, y) : 0;
    const double tx = 0.15 * w, top = (horizon - 0.34) * h, foot = (horizon - 0.12) * h;
    const double half = 0.012 * w + 0.006 * w * (y - top) / (foot - top);
    if (y > top && y < foot) dark = std::max(dark, 1 - smooth(half - 0.8, half + 0.8, std::fabs(x - tx)));
    c = mix(c, land, dark);
    // Its lamp turns: a bright spot, and a beam that sweeps the sky.
    const double lx = tx, ly = top - 0.02 * h, turn = 2 * M_PI * i / 45;
    const double dl = std::hypot(x - lx, y - ly);
    c = mix(c, lamp, (0.55 + 0.45 * std::cos(turn)) * std::exp(-dl / (0.015 * w)));
    const double angle = std::atan2(ly - y, x - lx), beam = 0.3 + 0.25 * std::sin(turn);
    if (y < ly && dark < 0.5)
        c = mix(c, lamp, 0.22 * std::exp(-std::pow((angle - beam) / 0.05, 2)) * std::exp(-dl / (0.6 * w)));
    const double fade = std::clamp(std::min((double)i / 15, (double)(count - 1 - i) / 15), 0.0, 1.0);
    return {c.r * fade, c.g * fade, c.b * fade};
}

}  // namespace harbour_detail

inline Picture harbour_picture(int w, int h, int i, int count) {
    return rgb_picture(w, h, [&](double x, double y) { return harbour_detail::at(x, y, w, h, i, count); });
}

// Sample n of channel ch: an A major chord, its root and fifth on the left and its third and
// octave on the right, swelling over the first second and dying away over the last of three.
inline float harbour_sound(int n, int ch, int rate) {
    const double s = (double)n / rate;
    const double swell = std::clamp(s / 1.0, 0.0, 1.0) * std::clamp((3.0 - s) / 1.0, 0.0, 1.0);
    const double a = ch == 0 ? 220.0 : 277.18, b = ch == 0 ? 329.63 : 440.0;
    return (float)(0.15 * swell * (std::sin(2 * M_PI * a * s) + 0.7 * std::sin(2 * M_PI * b * s)));
}

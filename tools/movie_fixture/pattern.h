// The pictures and the sound of the fixture movies, drawn by code: frame i of a w x h movie is a
// diagonal gradient with a bright square that moves across it, in 8-bit 4:2:0 (limited range);
// the sound is a tone per channel. Tests draw the same frames to compare decoded pictures with.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Luma, then the two chroma planes, each row without padding.
struct Picture {
    int w, h;
    std::vector<uint8_t> y, u, v;
};

inline Picture fixture_picture(int w, int h, int i) {
    Picture p{w, h, std::vector<uint8_t>((size_t)w * h), std::vector<uint8_t>((size_t)(w / 2) * (h / 2)),
              std::vector<uint8_t>((size_t)(w / 2) * (h / 2))};
    const int side = h / 3, sx = (i * 3) % (w - side), sy = h / 3;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const bool in = c >= sx && c < sx + side && r >= sy && r < sy + side;
            p.y[(size_t)r * w + c] = (uint8_t)(in ? 220 : 40 + (c + r + 2 * i) % 120);
        }
    for (int r = 0; r < h / 2; r++)
        for (int c = 0; c < w / 2; c++) {
            p.u[(size_t)r * (w / 2) + c] = (uint8_t)(96 + (c * 64) / (w / 2));
            p.v[(size_t)r * (w / 2) + c] = (uint8_t)(160 - (r * 64) / (h / 2));
        }
    return p;
}

// Sample n of channel ch at the given rate: 440 Hz on the left, 660 Hz on the right.
inline float fixture_tone(int n, int ch, int rate) {
    const double f = ch == 0 ? 440.0 : 660.0;
    return (float)(0.4 * std::sin(2 * M_PI * f * n / rate));
}

// Peak signal-to-noise ratio in dB of two planes of the same size.
inline double fixture_psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t k = 0; k < n; k++) se += (double)(a[k] - b[k]) * (a[k] - b[k]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * (double)n / se);
}

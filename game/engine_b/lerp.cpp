// Engine B's interpolation over a frame count, the little-endian read and the depth sort.
#include "game/engine_b/engine_b.h"

int32_t engb_int_lerp(int32_t a, int32_t b, int32_t t, int32_t total) {
    if (total == 0) return b;
    // Wrapping 32-bit products and sum; INT32_MIN / -1 stays INT32_MIN.
    const int32_t sum = (int32_t)(((uint32_t)total - (uint32_t)t) * (uint32_t)a + (uint32_t)t * (uint32_t)b);
    if (total == -1) return (int32_t)(0u - (uint32_t)sum);
    return sum / total;
}

void engb_colour_lerp(uint8_t dst[4], const uint8_t from[4], const uint8_t to[4], int32_t t, int32_t total) {
    for (int k = 0; k < 4; k++) dst[k] = (uint8_t)engb_int_lerp(from[k], to[k], t, total);
}

float engb_float_lerp(int32_t t, int32_t total, float from, float to) {
    if (total == 0) return to;
    const float a = to * (float)t, b = from * (float)(int32_t)((uint32_t)total - (uint32_t)t), sum = a + b;
    return sum / (float)total;
}

int32_t engb_band_tween_value() {
    return engb_int_lerp(engb_band_tween.from, engb_band_tween.to, engb_band_tween.step, engb_band_tween.frames);
}

uint16_t engb_read_u16le(const void* p) {
    const auto* b = (const uint8_t*)p;
    return (uint16_t)(b[0] | b[1] << 8);
}

void engb_sort_by_key(EngbSortPair* a, int32_t lo, int32_t hi) {
    // Recursing on the smaller side keeps the depth logarithmic; the order is the same.
    while (lo < hi) {
        const int32_t pivot = a[(int32_t)((uint32_t)lo + (uint32_t)hi) >> 1].key;
        int32_t i = lo - 1, j = hi + 1;
        for (;;) {
            do i++;
            while (a[i].key < pivot);
            do j--;
            while (pivot < a[j].key);
            if (j <= i) break;
            const EngbSortPair s = a[i];
            a[i] = a[j];
            a[j] = s;
        }
        if (i - 1 - lo < hi - (j + 1)) {
            engb_sort_by_key(a, lo, i - 1);
            lo = j + 1;
        } else {
            engb_sort_by_key(a, j + 1, hi);
            hi = i - 1;
        }
    }
}

#include "game/engine_c/lerp.h"

int32_t cscene_int_lerp(int32_t from, int32_t to, int32_t step, int32_t total) {
    if (total == 0) return to;
    const uint32_t weighted = ((uint32_t)total - (uint32_t)step) * (uint32_t)from + (uint32_t)step * (uint32_t)to;
    const int32_t w = (int32_t)weighted;
    if (total == -1) return (int32_t)(0u - weighted);   // INT_MIN / -1 wraps to INT_MIN
    return w / total;
}

void cscene_lerp_colour4(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t step, int32_t total) {
    for (int i = 0; i < 4; i++) dst[i] = (uint8_t)cscene_int_lerp(from[i], to[i], step, total);
}

float cscene_float_lerp(float from, float to, int32_t step, int32_t total) {
    if (total == 0) return to;
    const float p1 = to * (float)step;
    const float p2 = from * (float)(int32_t)((uint32_t)total - (uint32_t)step);
    const float sum = p1 + p2;
    return sum / (float)total;
}

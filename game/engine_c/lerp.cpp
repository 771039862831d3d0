/*
 * Blends numbers and colours between two ends, and places texts and rows inside a box while it
 * opens. The two box fades reduce their timing to a part of a span and hand it to one shared alpha
 * helper, as does the held row's colour. Nothing is stored between calls, so each result depends
 * on the arguments alone.
 */
#include "game/engine_c/lerp.h"

#include <algorithm>

int32_t cscene_int_lerp(int32_t from, int32_t to, int32_t step, int32_t total) {
    if (total == 0) return to;
    // Unsigned arithmetic, because signed overflow would be undefined.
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

namespace {

// colour with its alpha part/span of the way in (none before, whole from span on).
void faded_colour(uint8_t* dst, const uint8_t* colour, int32_t part, int32_t span) {
    for (int i = 0; i < 3; i++) dst[i] = colour[i];
    // A part at or past span never reaches the division, so a span of 0 or less is harmless.
    dst[3] = part <= 0 ? 0 : part >= span ? colour[3] : (uint8_t)(colour[3] * part / span);
}

}  // namespace

void cscene_grown_colour(uint8_t* dst, const uint8_t* colour, int32_t now, int32_t from, int32_t to) {
    const int32_t span = to - from;
    // Halfway is zero: from 0 to 100, now 75 gives 50 of 100, half the alpha. Without growth the
    // colour is whole.
    faded_colour(dst, colour, span > 0 ? 2 * (now - from) - span : 1, span);
}

void cscene_rising_colour(uint8_t* dst, const uint8_t* colour, int32_t now, int32_t from, int32_t to) {
    const int32_t span = to - from;
    faded_colour(dst, colour, span > 0 ? now - from : 1, span);
}

int32_t cscene_grown_y(int32_t y, int32_t h, int32_t top, int32_t full, int32_t top_now, int32_t now) {
    if (full <= 0 || now >= full) return y - top + top_now;
    const int32_t mid = 2 * top + full, piece = 2 * y + h;   // twice the middles
    // With y 20, h 10, top 10, full 100, top_now 40 and now 40: (120 - 28 - 10) / 2 = 41.
    int32_t at = (2 * top_now + now + (piece - mid) * now / full - h) / 2;
    if (at + h > top_now + now) at = top_now + now - h;
    if (at < top_now) at = top_now;
    return at;
}

void cscene_held_colour(uint8_t* dst, const uint8_t* colour, int32_t now, int32_t first, int32_t total) {
    // The added 1 makes step `first` already faintly visible: with 4 steps left, 1/5, then whole
    // at first + 4.
    const int32_t span = std::min(kHeldRise, total - first) + 1;
    faded_colour(dst, colour, now < first ? 0 : now - first + 1, span);
}

int32_t cscene_held_y(int32_t y, int32_t h, const int32_t* open, const int32_t* now) {
    // Twice the middles, so that an odd height keeps its half unit.
    const int32_t piece = 2 * y + h - (2 * open[1] + open[3]) + (2 * now[1] + now[3]);
    return (piece - h) / 2;
}

bool cscene_box_holds(const int32_t* box, int32_t x0, int32_t x1, int32_t y, int32_t h, bool letters) {
    return x0 >= box[0] && x1 <= box[0] + box[2] && y + (letters ? h / 6 : 0) >= box[1] && y + h <= box[1] + box[3];
}

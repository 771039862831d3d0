// Engine B's random source: a 64-bit congruential state and three terms, two of them redrawn on
// every call, so that a result mixes three draws; and two small numeric routines of the same file.
#include <cmath>
#include <cstdint>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"

BRandom engb_random;

uint32_t engb_part_random_lcg(uint32_t n) {
    engb_random.state = engb_random.state * 877 + 57377;
    return n ? (uint32_t)(engb_random.state % n) : 0;
}

uint32_t engb_part_random(uint32_t n) {
    BRandom& r = engb_random;
    r.phase = r.phase + 1 == 3 ? 0 : r.phase + 1;
    for (uint64_t k = 0; k < 3; k++)
        if (r.phase != k) r.term[k] = engb_part_random_lcg(0xFFFFFFFFu);
    if (!n) return 0;
    return (uint32_t)((r.term[0] + r.term[1] + r.term[2]) % n);
}

int32_t engb_part_text_cell_count(const char* s) {
    int32_t count = 0;
    for (const uint8_t* p = (const uint8_t*)s; *p; p++) {
        if (*p == 'C') {
            if (!p[1]) break;
            p++;
            continue;
        }
        count += (*p >= '0' && *p <= '9') || *p == '-' ? 2 : 1;
    }
    return count;
}

int32_t engb_part_nearest_int(float f) {
    int32_t i;
    if (std::isnan(f)) i = 0;
    else if (f >= 2147483648.0f) i = INT32_MAX;
    else if (f <= -2147483648.0f) i = INT32_MIN;
    else i = (int32_t)f;
    const float r = f - (float)i;
    if (r >= 0.5f && i < INT32_MAX) return i + 1;
    if (r <= -0.5f && i > INT32_MIN) return i - 1;
    return i;
}

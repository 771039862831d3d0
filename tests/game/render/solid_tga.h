// Pictures of one colour for the suites that draw through the texture system, and the copies of
// file bytes a loader hands over in guest heap blocks.
#pragma once

#include <cstring>
#include <string>

#include "game/foundation/heaps.h"

namespace frame_test {

struct Rgb {
    double r, g, b;
};

// An uncompressed 32-bit TGA of one opaque colour (B, G, R, A texels).
inline std::string solid_tga(int w, int h, Rgb c) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = (char)w, s[13] = (char)(w >> 8);
    s[14] = (char)h, s[15] = (char)(h >> 8);
    s[16] = 32;
    s[17] = 0x08;
    const std::string texel = {(char)c.b, (char)c.g, (char)c.r, (char)255};
    s.reserve(s.size() + (size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) s += texel;
    return s;
}

inline void* heap_copy(const std::string& bytes) {
    void* b = gmem_alloc(bytes.size());
    memcpy(b, bytes.data(), bytes.size());
    return b;
}

}  // namespace frame_test

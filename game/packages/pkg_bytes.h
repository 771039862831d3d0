// Little-endian fields of the game's file formats, read from unaligned bytes.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t pkg_rd16(const void* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline uint32_t pkg_rd32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint64_t pkg_rd64(const void* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

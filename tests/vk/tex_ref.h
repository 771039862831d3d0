// Reference block-linear placement for the texture tests, written from the GOB's memory order
// (the inverse of the address rule the code uses): each 512-byte GOB holds, in memory order, two
// halves of 32 bytes across, each four row pairs, each two 16-byte columns of two rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace texref {

// Position (x, y) inside a GOB of the byte at GOB offset off.
inline void gob_pos(uint32_t off, uint32_t* x, uint32_t* y) {
    *x = ((off >> 8) & 1) * 32 + ((off >> 5) & 1) * 16 + (off & 15);
    *y = ((off >> 6) & 3) * 2 + ((off >> 4) & 1);
}

inline uint64_t up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Bytes of a block-linear surface of row_bytes x rows x slices.
inline uint64_t bl_size(uint64_t row_bytes, uint64_t rows, uint64_t slices, uint32_t th, uint32_t td) {
    return up(row_bytes, 64) * up(rows, 8ull << th) * up(slices, 1ull << td) * (512ull << (th + td));
}

// Writes the linear surface lin (rows of row_bytes, slices of rows) into bl: GOBs nested, outermost
// first, as slice of blocks, row of blocks, GOB column, slice inside the block, GOB row inside the
// block. Bytes outside the surface are left as they are.
inline void ref_swizzle(const uint8_t* lin, uint8_t* bl, uint64_t row_bytes, uint64_t rows, uint64_t slices,
                        uint32_t th, uint32_t td) {
    const uint64_t gh = 1ull << th, gd = 1ull << td, cols = up(row_bytes, 64), brows = up(rows, 8 * gh);
    const uint64_t bslices = up(slices, gd);
    uint64_t gob = 0;
    for (uint64_t zb = 0; zb < bslices; zb++)
        for (uint64_t yb = 0; yb < brows; yb++)
            for (uint64_t c = 0; c < cols; c++)
                for (uint64_t zs = 0; zs < gd; zs++)
                    for (uint64_t gr = 0; gr < gh; gr++, gob++)
                        for (uint32_t off = 0; off < 512; off++) {
                            uint32_t gx, gy;
                            gob_pos(off, &gx, &gy);
                            uint64_t x = c * 64 + gx, y = (yb * gh + gr) * 8 + gy, z = zb * gd + zs;
                            if (x < row_bytes && y < rows && z < slices)
                                bl[gob * 512 + off] = lin[(z * rows + y) * row_bytes + x];
                        }
}

// Deterministic bytes from a seed (xorshift64).
inline std::vector<uint8_t> random_bytes(size_t n, uint64_t seed) {
    std::vector<uint8_t> v(n);
    uint64_t x = seed | 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = (uint8_t)(x >> 32);
    }
    return v;
}

}  // namespace texref

// Conversion of NVN texture storage between the console GPU's block-linear layout and tightly
// ordered linear rows: whole levels and boxes of texels, in either direction. Positions are bytes
// across and block rows down; z is a slice of a 3D level. Pure functions over caller-owned memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/nvn/tex_layout.h"

// Byte offset of (x, y, z) in a block-linear level of the given pitch, block rows and block
// height and depth (log2 GOBs).
uint64_t nvn_bl_offset(uint64_t x, uint64_t y, uint64_t z, uint64_t pitch, uint64_t rows, uint32_t th, uint32_t td);

// Geometry of one level of one layer; -1 when the texture has no block-linear CPU layout there
// (multisampled, buffer or linear textures, a format without a layout, a level or layer out of
// range, or a level that would not lie inside the storage). bpb is reported even then.
int nvn_deswizzle_geom(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint64_t* row_bytes, uint64_t* pitch,
                       uint64_t* rows, uint64_t* slices, uint64_t* base, uint32_t* th, uint32_t* td, uint32_t* bpb);

// Copies a whole level between block-linear and linear memory: to_linear 1 reads block-linear into
// linear rows of lin_pitch, 0 writes the linear rows into block-linear storage.
void tex_bl_copy(uint8_t* bl, uint8_t* lin, uint64_t lin_pitch, uint64_t row_bytes, uint64_t bl_pitch, uint64_t rows,
                 uint64_t slices, uint32_t th, uint32_t td, int to_linear);

// One level of one layer between storage and linear rows (slices of a 3D level follow each other).
// 0 on success, -1 when the request does not fit the texture.
int nvn_deswizzle(const nvn_texdesc* d, uint32_t level, uint32_t layer, const uint8_t* storage, uint8_t* lin,
                  uint64_t lin_pitch);
int nvn_swizzle(const nvn_texdesc* d, uint32_t level, uint32_t layer, const uint8_t* lin, uint64_t lin_pitch,
                uint8_t* storage);

// One box (x and width in bytes, y and height in block rows, slice z) between storage and linear
// rows of lin_pitch; to_linear as for tex_bl_copy. 0 on success, -1 when it does not fit.
int nvn_texels_box(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint64_t x, uint64_t y, uint64_t z,
                   uint64_t width, uint64_t height, uint8_t* storage, uint8_t* lin, uint64_t lin_pitch, int to_linear);

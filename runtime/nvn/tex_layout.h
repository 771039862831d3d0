// NVN texture storage layouts: block-linear storage of GOBs (64 bytes by 8 rows), pitch-linear
// storage of linear textures and plain arrays of buffer textures. Pure computations on a texture
// description, apart from the layout settings they read.
#pragma once

#include <cstdint>

enum : int32_t {
    NVN_TEXTURE_TARGET_1D = 0,
    NVN_TEXTURE_TARGET_2D = 1,
    NVN_TEXTURE_TARGET_3D = 2,
    NVN_TEXTURE_TARGET_1D_ARRAY = 3,
    NVN_TEXTURE_TARGET_2D_ARRAY = 4,
    NVN_TEXTURE_TARGET_2D_MULTISAMPLE = 5,
    NVN_TEXTURE_TARGET_2D_MULTISAMPLE_ARRAY = 6,
    NVN_TEXTURE_TARGET_RECTANGLE = 7,
    NVN_TEXTURE_TARGET_CUBEMAP = 8,
    NVN_TEXTURE_TARGET_CUBEMAP_ARRAY = 9,
    NVN_TEXTURE_TARGET_BUFFER = 10,
};

enum : int32_t {
    NVN_TEXTURE_FLAGS_LINEAR = 0x10,
    NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET = 0x40,
    NVN_TEXTURE_FLAGS_MINIMAL_LAYOUT = 0x200,
};

// A texture description (40 bytes). pkg_block_h: 0 without a packaged layout, else the layout's
// first byte plus 1 (log2 block height in GOBs in the low four bits, log2 depth in the high four).
struct nvn_texdesc {
    int32_t target;
    int32_t format;
    int32_t flags;
    int32_t samples;
    uint32_t width, height, depth, levels, stride;
    uint32_t pkg_block_h : 8;
    uint32_t swizzle_r : 3;
    uint32_t swizzle_g : 3;
    uint32_t swizzle_b : 3;
    uint32_t swizzle_a : 3;
    uint32_t dsmode : 2;
    uint32_t swizzle_pad : 10;
};
static_assert(sizeof(nvn_texdesc) == 40);

struct nvn_texlayout {
    uint64_t size;         // whole storage
    uint64_t layer_size;   // one layer with all its levels, aligned
    uint32_t align;
    uint32_t layers;
    uint32_t bpb;          // bytes per block; 0 for a format without a layout
    uint32_t tileH;        // log2 block height in GOBs at level 0
    uint32_t tileD;        // log2 block depth in GOBs at level 0
};
static_assert(sizeof(nvn_texlayout) == 40);

// Bytes per block of a format and its block size in texels (out pointers may be null); 0 and 1x1
// for formats without a layout.
uint32_t nvn_fmt_bpb(int32_t format, int* bw, int* bh);
void nvn_tex_layout(const nvn_texdesc* d, nvn_texlayout* out);
// Byte offset of a mip level from the start of a layer (0 for linear and buffer textures).
uint64_t nvn_tex_level_offset(const nvn_texdesc* d, uint32_t level);
// Block height and depth (log2, in GOBs) that a level uses.
void nvn_tex_level_tiles(const nvn_texdesc* d, uint32_t level, uint32_t* tileH, uint32_t* tileD);
// Row pitch of block-linear storage for rows of row_bytes.
uint64_t nvn_tex_bl_pitch(const nvn_texdesc* d, uint64_t row_bytes);

// Block-linear storage: GOBs of 64 bytes by 8 rows (512 bytes) stacked into blocks one GOB wide,
// 2^th GOBs high and 2^td GOBs deep; blocks run across, then down, then in depth.
#include "runtime/vk/tex_deswizzle.h"

#include <cstring>

namespace {

constexpr uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

bool is_linear(const nvn_texdesc* d) {
    return (d->flags & (NVN_TEXTURE_FLAGS_LINEAR | NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET)) != 0;
}

// Offset of byte (x, y) inside its GOB.
inline uint64_t gob_byte(uint64_t x, uint64_t y) {
    return ((x & 63) >> 5) * 256 + ((y & 7) >> 1) * 64 + ((x & 31) >> 4) * 32 + (y & 1) * 16 + (x & 15);
}

// Offset of byte (0, y, z): the GOB row inside its block and the block's row and slice of blocks.
inline uint64_t row_start(uint64_t y, uint64_t z, uint64_t gobs_across, uint64_t blocks_down, uint32_t th,
                          uint32_t td) {
    uint64_t in_block = ((z & ((1ull << td) - 1)) * (1ull << th) + ((y >> 3) & ((1ull << th) - 1))) * 512;
    uint64_t block = (512ull << (th + td)) * (gobs_across * (blocks_down * (z >> td) + (y >> (th + 3))));
    return gob_byte(0, y) + in_block + block;
}

inline void move16(uint8_t* bl, uint8_t* lin, size_t n, int to_linear) {
    if (to_linear)
        memcpy(lin, bl, n);
    else
        memcpy(bl, lin, n);
}

// A linear texture's row, row count and stride; false when it has no CPU layout for this request.
bool linear_geom(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint64_t* row, uint64_t* rows,
                 uint64_t* stride) {
    if (level || layer || d->samples > 1) return false;
    if (d->target != NVN_TEXTURE_TARGET_1D && d->target != NVN_TEXTURE_TARGET_2D &&
        d->target != NVN_TEXTURE_TARGET_RECTANGLE)
        return false;
    int bw, bh;
    uint32_t bpb = nvn_fmt_bpb(d->format, &bw, &bh);
    if (!bpb) return false;
    *row = ceil_div(d->width, (uint64_t)bw) * bpb;
    *rows = d->target == NVN_TEXTURE_TARGET_1D ? 1 : ceil_div(d->height, (uint64_t)bh);
    uint64_t a = (d->flags & NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET) ? 128 : 32;
    *stride = d->stride ? d->stride : (*row + a - 1) / a * a;
    return *stride >= *row;
}

int move(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint8_t* storage, uint8_t* lin, uint64_t pitch,
         int to_linear) {
    if (is_linear(d)) {
        uint64_t row, rows, stride;
        if (!linear_geom(d, level, layer, &row, &rows, &stride) || pitch < row) return -1;
        for (uint64_t y = 0; y < rows; y++) move16(storage + y * stride, lin + y * pitch, row, to_linear);
        return 0;
    }
    uint64_t row, bl_pitch, rows, slices, base;
    uint32_t th, td, bpb;
    if (nvn_deswizzle_geom(d, level, layer, &row, &bl_pitch, &rows, &slices, &base, &th, &td, &bpb) || pitch < row)
        return -1;
    tex_bl_copy(storage + base, lin, pitch, row, bl_pitch, rows, slices, th, td, to_linear);
    return 0;
}

}  // namespace

uint64_t nvn_bl_offset(uint64_t x, uint64_t y, uint64_t z, uint64_t pitch, uint64_t rows, uint32_t th, uint32_t td) {
    uint64_t gobs_across = ceil_div(pitch, 64), blocks_down = ceil_div(rows, 8ull << th);
    return row_start(y, z, gobs_across, blocks_down, th, td) + gob_byte(x, 0) +
           (512ull << (th + td)) * (x >> 6);
}

int nvn_deswizzle_geom(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint64_t* row_bytes, uint64_t* pitch,
                       uint64_t* rows, uint64_t* slices, uint64_t* base, uint32_t* th, uint32_t* td, uint32_t* bpb) {
    int bw, bh;
    *bpb = nvn_fmt_bpb(d->format, &bw, &bh);
    if (d->target == NVN_TEXTURE_TARGET_2D_MULTISAMPLE || d->target == NVN_TEXTURE_TARGET_2D_MULTISAMPLE_ARRAY ||
        d->target == NVN_TEXTURE_TARGET_BUFFER || is_linear(d) || d->samples > 1 || !*bpb)
        return -1;
    nvn_texlayout L;
    nvn_tex_layout(d, &L);
    if (level >= (d->levels ? d->levels : 1) || layer >= L.layers || level >= 32) return -1;
    uint64_t w = d->width >> level, h = d->height >> level;
    *row_bytes = ceil_div(w ? w : 1, (uint64_t)bw) * *bpb;
    *pitch = nvn_tex_bl_pitch(d, *row_bytes);
    bool one_row = d->target == NVN_TEXTURE_TARGET_1D || d->target == NVN_TEXTURE_TARGET_1D_ARRAY;
    *rows = one_row ? 1 : ceil_div(h ? h : 1, (uint64_t)bh);
    uint64_t z = d->depth ? d->depth : 1;
    *slices = d->target == NVN_TEXTURE_TARGET_3D && (z >> level) ? z >> level : 1;
    nvn_tex_level_tiles(d, level, th, td);
    // Every byte the level's copies can touch must lie inside the storage the layout describes;
    // guest sizes can overflow the layout's sums, so the level's own extent is checked here.
    uint64_t first, bytes, end;
    if (__builtin_mul_overflow((uint64_t)layer, L.layer_size, &first) ||
        __builtin_add_overflow(first, nvn_tex_level_offset(d, level), base) ||
        __builtin_mul_overflow(ceil_div(*pitch, 64), ceil_div(*rows, 8ull << *th), &bytes) ||
        __builtin_mul_overflow(bytes, ceil_div(*slices, 1ull << *td), &bytes) ||
        __builtin_mul_overflow(bytes, 512ull << (*th + *td), &bytes) || __builtin_add_overflow(*base, bytes, &end) ||
        end > L.size)
        return -1;
    return 0;
}

void tex_bl_copy(uint8_t* bl, uint8_t* lin, uint64_t lin_pitch, uint64_t row_bytes, uint64_t bl_pitch, uint64_t rows,
                 uint64_t slices, uint32_t th, uint32_t td, int to_linear) {
    const uint64_t gobs_across = ceil_div(bl_pitch, 64), blocks_down = ceil_div(rows, 8ull << th);
    const uint64_t block = 512ull << (th + td), full = row_bytes / 64, rest = row_bytes % 64;
    static constexpr uint32_t kChunk[4] = {0, 32, 256, 288};
    for (uint64_t z = 0; z < slices; z++) {
        for (uint64_t y = 0; y < rows; y++) {
            uint8_t* b = bl + row_start(y, z, gobs_across, blocks_down, th, td);
            uint8_t* l = lin + lin_pitch * (z * rows + y);
            if (to_linear) {
                for (uint64_t g = 0; g < full; g++, b += block, l += 64) {
                    memcpy(l, b, 16);
                    memcpy(l + 16, b + 32, 16);
                    memcpy(l + 32, b + 256, 16);
                    memcpy(l + 48, b + 288, 16);
                }
            } else {
                for (uint64_t g = 0; g < full; g++, b += block, l += 64) {
                    memcpy(b, l, 16);
                    memcpy(b + 32, l + 16, 16);
                    memcpy(b + 256, l + 32, 16);
                    memcpy(b + 288, l + 48, 16);
                }
            }
            for (uint64_t at = 0, c = 0; at < rest; at += 16, c++)
                move16(b + kChunk[c], l + at, rest - at < 16 ? rest - at : 16, to_linear);
        }
    }
}

int nvn_deswizzle(const nvn_texdesc* d, uint32_t level, uint32_t layer, const uint8_t* storage, uint8_t* lin,
                  uint64_t lin_pitch) {
    return move(d, level, layer, const_cast<uint8_t*>(storage), lin, lin_pitch, 1);
}

int nvn_swizzle(const nvn_texdesc* d, uint32_t level, uint32_t layer, const uint8_t* lin, uint64_t lin_pitch,
                uint8_t* storage) {
    return move(d, level, layer, storage, const_cast<uint8_t*>(lin), lin_pitch, 0);
}

int nvn_texels_box(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint64_t x, uint64_t y, uint64_t z,
                   uint64_t width, uint64_t height, uint8_t* storage, uint8_t* lin, uint64_t lin_pitch, int to_linear) {
    uint64_t xe, ye;
    if (__builtin_add_overflow(x, width, &xe) || __builtin_add_overflow(y, height, &ye)) return -1;
    if (is_linear(d)) {
        uint64_t row, rows, stride;
        if (!linear_geom(d, level, layer, &row, &rows, &stride) || z || xe > row || ye > rows) return -1;
        for (uint64_t i = 0; i < height; i++)
            move16(storage + x + (y + i) * stride, lin + i * lin_pitch, width, to_linear);
        return 0;
    }
    uint64_t row, bl_pitch, rows, slices, base;
    uint32_t th, td, bpb;
    if (nvn_deswizzle_geom(d, level, layer, &row, &bl_pitch, &rows, &slices, &base, &th, &td, &bpb) || xe > row ||
        ye > rows || z >= slices)
        return -1;
    uint8_t* level_start = storage + base;
    for (uint64_t i = 0; i < height; i++) {
        uint8_t* l = lin + i * lin_pitch;
        for (uint64_t at = x; at < xe;) {
            uint64_t n = 16 - (at & 15);
            if (n > xe - at) n = xe - at;
            move16(level_start + nvn_bl_offset(at, y + i, z, bl_pitch, rows, th, td), l + (at - x), n, to_linear);
            at += n;
        }
    }
    return 0;
}

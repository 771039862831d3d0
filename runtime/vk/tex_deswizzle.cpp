// Block-linear storage: GOBs of 64 bytes by 8 rows (512 bytes) stacked into blocks one GOB wide,
// 2^th GOBs high and 2^td GOBs deep; blocks run across, then down, then in depth.
#include "runtime/vk/tex_deswizzle.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Copies texels between block-linear storage and plain rows, in either direction. The geometry
// function turns a texture, level and layer into byte sizes and a checked base offset, and the
// copy routines rely on those values without testing them again. Whole levels go GOB by GOB with
// AVX2 where eight full rows exist, while boxes are moved in pieces of at most 16 bytes. Linear
// textures bypass this and are copied row by row with their stride.
constexpr uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

bool is_linear(const nvn_texdesc* d) {
    return (d->flags & (NVN_TEXTURE_FLAGS_LINEAR | NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET)) != 0;
}

// Offset of byte (x, y) inside its GOB.
inline uint64_t gob_byte(uint64_t x, uint64_t y) {
    // Sums independent contributions of x and y, which is why callers may add gob_byte(x, 0) to
    // gob_byte(0, y). x = 37, y = 3 gives 256 + 64 + 0 + 16 + 5 = 341.
    return ((x & 63) >> 5) * 256 + ((y & 7) >> 1) * 64 + ((x & 31) >> 4) * 32 + (y & 1) * 16 + (x & 15);
}

// Offset of byte (0, y, z): the GOB row inside its block and the block's row and slice of blocks.
inline uint64_t row_start(uint64_t y, uint64_t z, uint64_t gobs_across, uint64_t blocks_down, uint32_t th,
                          uint32_t td) {
    // Slices inside a block follow each other, each 2^th GOBs long. For th = 1, td = 0, z = 0, y =
    // 20 and four GOBs across, the in-block part is 0, the block part 4096 and the GOB part 128.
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

// One whole GOB and the eight 64-byte linear rows it holds. In memory a GOB is two 32-byte halves
// across, each four row pairs of two 16-byte columns; a 32-byte load at (half, pair, column) holds
// that column of both rows of the pair.
inline void gob_to_rows(const uint8_t* gob, uint8_t* lin, uint64_t pitch) {
    for (int pair = 0; pair < 4; pair++) {
        const uint8_t* s = gob + pair * 64;
        const __m256i a = _mm256_loadu_si256((const __m256i*)s), b = _mm256_loadu_si256((const __m256i*)(s + 32));
        const __m256i c = _mm256_loadu_si256((const __m256i*)(s + 256));
        const __m256i d = _mm256_loadu_si256((const __m256i*)(s + 288));
        uint8_t* even = lin + pitch * (2 * pair);
        uint8_t* odd = even + pitch;
        // Each load holds 16 bytes of the even row, then 16 of the odd one. Selector 0x20 joins
        // the low halves of two columns and 0x31 the high halves.
        _mm256_storeu_si256((__m256i*)even, _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256((__m256i*)(even + 32), _mm256_permute2x128_si256(c, d, 0x20));
        _mm256_storeu_si256((__m256i*)odd, _mm256_permute2x128_si256(a, b, 0x31));
        _mm256_storeu_si256((__m256i*)(odd + 32), _mm256_permute2x128_si256(c, d, 0x31));
    }
}

// The inverse of gob_to_rows. Exchanging the inner halves undoes itself, so the same two selectors
// serve here.
inline void rows_to_gob(const uint8_t* lin, uint64_t pitch, uint8_t* gob) {
    for (int pair = 0; pair < 4; pair++) {
        const uint8_t* even = lin + pitch * (2 * pair);
        const uint8_t* odd = even + pitch;
        const __m256i e0 = _mm256_loadu_si256((const __m256i*)even), e1 = _mm256_loadu_si256((const __m256i*)(even + 32));
        const __m256i o0 = _mm256_loadu_si256((const __m256i*)odd), o1 = _mm256_loadu_si256((const __m256i*)(odd + 32));
        uint8_t* d = gob + pair * 64;
        _mm256_storeu_si256((__m256i*)d, _mm256_permute2x128_si256(e0, o0, 0x20));
        _mm256_storeu_si256((__m256i*)(d + 32), _mm256_permute2x128_si256(e0, o0, 0x31));
        _mm256_storeu_si256((__m256i*)(d + 256), _mm256_permute2x128_si256(e1, o1, 0x20));
        _mm256_storeu_si256((__m256i*)(d + 288), _mm256_permute2x128_si256(e1, o1, 0x31));
    }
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
    // Without an explicit stride the row is rounded up: 130 bytes become 160, or 256 for a render
    // target.
    uint64_t a = (d->flags & NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET) ? 128 : 32;
    *stride = d->stride ? d->stride : (*row + a - 1) / a * a;
    return *stride >= *row;
}

// Shared body of both whole-level directions. A pitch shorter than the row is refused, as rows
// would overlap in lin.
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
    // Blocks are one GOB wide, so each 64 bytes of x advance by a whole block.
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
    // The limit of 32 also guards the size shifts below, which would be undefined for a 32-bit
    // value. A level count of 0 is treated as 1.
    if (level >= (d->levels ? d->levels : 1) || layer >= L.layers || level >= 32) return -1;
    uint64_t w = d->width >> level, h = d->height >> level;
    *row_bytes = ceil_div(w ? w : 1, (uint64_t)bw) * *bpb;
    *pitch = nvn_tex_bl_pitch(d, *row_bytes);
    bool one_row = d->target == NVN_TEXTURE_TARGET_1D || d->target == NVN_TEXTURE_TARGET_1D_ARRAY;
    *rows = one_row ? 1 : ceil_div(h ? h : 1, (uint64_t)bh);
    uint64_t z = d->depth ? d->depth : 1;
    *slices = d->target == NVN_TEXTURE_TARGET_3D && (z >> level) ? z >> level : 1;
    // Has to precede the extent check, which rounds rows and slices up to whole blocks using th
    // and td.
    nvn_tex_level_tiles(d, level, th, td);
    // Every byte the level's copies can touch must lie inside the storage the layout describes;
    // guest sizes can overflow the layout's sums, so the level's own extent is checked here.
    uint64_t first, bytes, end;
    // Every product and sum is tested, because a wrapped value could pass the comparison with
    // L.size.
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
    // block is the distance between GOBs that are neighbours across; full and rest split the row
    // into whole GOBs and a tail.
    const uint64_t block = 512ull << (th + td), full = row_bytes / 64, rest = row_bytes % 64;
    // Where the four 16-byte columns of a row start inside a GOB.
    static constexpr uint32_t kChunk[4] = {0, 32, 256, 288};
    for (uint64_t z = 0; z < slices; z++) {
        for (uint64_t y0 = 0; y0 < rows; y0 += 8) {
            uint8_t* const gob = bl + row_start(y0, z, gobs_across, blocks_down, th, td);
            // Slices are packed in lin without gaps, rows * lin_pitch apart.
            uint8_t* const l0 = lin + lin_pitch * (z * rows + y0);
            const uint64_t n = rows - y0 < 8 ? rows - y0 : 8;
            uint64_t done = 0;   // whole GOBs of this GOB row already moved
            // The GOB helpers touch eight linear rows, so a shorter last group must not use them.
            if (n == 8) {
                // Whole GOBs, each read or written in its own memory order.
                for (uint8_t *b = gob, *l = l0; done < full; done++, b += block, l += 64) {
                    if (to_linear)
                        gob_to_rows(b, l, lin_pitch);
                    else
                        rows_to_gob(l, lin_pitch, b);
                }
            }
            // After the fast path this handles just the tail; otherwise it starts from the first
            // GOB.
            for (uint64_t r = 0; r < n; r++) {
                uint8_t* b = gob + gob_byte(0, r) + done * block;
                uint8_t* l = l0 + lin_pitch * r + done * 64;
                for (uint64_t g = done; g < full; g++, b += block, l += 64)
                    for (uint32_t c = 0; c < 4; c++) move16(b + kChunk[c], l + 16 * c, 16, to_linear);
                // A tail of 20 bytes is moved as 16 at offset 0 and 4 at offset 32. Bytes of the
                // GOB beyond the row are not touched.
                for (uint64_t at = 0, c = 0; at < rest; at += 16, c++)
                    move16(b + kChunk[c], l + at, rest - at < 16 ? rest - at : 16, to_linear);
            }
        }
    }
}

int nvn_deswizzle(const nvn_texdesc* d, uint32_t level, uint32_t layer, const uint8_t* storage, uint8_t* lin,
                  uint64_t lin_pitch) {
    // The cast is needed for the shared signature; with to_linear set, storage is only read.
    return move(d, level, layer, const_cast<uint8_t*>(storage), lin, lin_pitch, 1);
}

int nvn_swizzle(const nvn_texdesc* d, uint32_t level, uint32_t layer, const uint8_t* lin, uint64_t lin_pitch,
                uint8_t* storage) {
    return move(d, level, layer, storage, const_cast<uint8_t*>(lin), lin_pitch, 0);
}

// x and width are in bytes, y and height in rows of format blocks. lin holds just the box, so its
// first byte corresponds to (x, y).
int nvn_texels_box(const nvn_texdesc* d, uint32_t level, uint32_t layer, uint64_t x, uint64_t y, uint64_t z,
                   uint64_t width, uint64_t height, uint8_t* storage, uint8_t* lin, uint64_t lin_pitch, int to_linear) {
    uint64_t xe, ye;
    // Checked first, since a wrapped end could pass the range tests below.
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
            // Bytes are contiguous only within a 16-byte column, so pieces stop at multiples of
            // 16: x = 10 with width 30 moves 6, 16 and 8 bytes.
            uint64_t n = 16 - (at & 15);
            if (n > xe - at) n = xe - at;
            move16(level_start + nvn_bl_offset(at, y + i, z, bl_pitch, rows, th, td), l + (at - x), n, to_linear);
            at += n;
        }
    }
    return 0;
}

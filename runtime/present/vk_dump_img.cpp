// The frame dump's image read-back: which images may be copied (format known, size, caps), the
// copy into a host buffer recorded in the replay's command buffer, and on the completion thread
// the decoding of every texel, its statistics, one or two PNG files and the images.txt line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <limits>

#include "platform/plat.h"
#include "runtime/core/png.h"
#include "runtime/core/rt.h"
#include "runtime/present/vk_dump.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

namespace {

// vk is the numeric VkFormat and bytes is the size of one texel in the read-back buffer, so both
// the copy size and the decoder's step depend on it. For the depth-stencil formats it covers depth
// alone, because only that aspect is copied: d32fs8 has 4. The sRGB formats are K_UNORM, so their
// stored values are shown and measured without conversion to linear.
const VkDumpFmt fmts[] = {
    {9, "r8", 1, 1, 8, K_UNORM, 0},           {10, "r8sn", 1, 1, 8, K_SNORM, 0},
    {13, "r8ui", 1, 1, 8, K_UINT, 0},         {14, "r8i", 1, 1, 8, K_SINT, 0},
    {15, "r8srgb", 1, 1, 8, K_UNORM, 0},      {16, "rg8", 2, 2, 8, K_UNORM, 0},
    {17, "rg8sn", 2, 2, 8, K_SNORM, 0},       {20, "rg8ui", 2, 2, 8, K_UINT, 0},
    {21, "rg8i", 2, 2, 8, K_SINT, 0},         {37, "rgba8", 4, 4, 8, K_UNORM, 0},
    {38, "rgba8sn", 4, 4, 8, K_SNORM, 0},     {41, "rgba8ui", 4, 4, 8, K_UINT, 0},
    {42, "rgba8i", 4, 4, 8, K_SINT, 0},       {43, "rgba8srgb", 4, 4, 8, K_UNORM, 0},
    {44, "bgra8", 4, 4, 8, K_UNORM, 1},       {50, "bgra8srgb", 4, 4, 8, K_UNORM, 1},
    {64, "rgb10a2", 4, 4, 10, K_RGB10A2, 0},  {58, "bgr10a2", 4, 4, 10, K_BGR10A2, 0},
    {4, "r5g6b5", 2, 3, 5, K_R5G6B5, 0},      {70, "r16", 2, 1, 16, K_UNORM, 0},
    {71, "r16sn", 2, 1, 16, K_SNORM, 0},      {74, "r16ui", 2, 1, 16, K_UINT, 0},
    {75, "r16i", 2, 1, 16, K_SINT, 0},        {76, "r16f", 2, 1, 16, K_FLOAT, 0},
    {77, "rg16", 4, 2, 16, K_UNORM, 0},       {78, "rg16sn", 4, 2, 16, K_SNORM, 0},
    {81, "rg16ui", 4, 2, 16, K_UINT, 0},      {82, "rg16i", 4, 2, 16, K_SINT, 0},
    {83, "rg16f", 4, 2, 16, K_FLOAT, 0},      {91, "rgba16", 8, 4, 16, K_UNORM, 0},
    {92, "rgba16sn", 8, 4, 16, K_SNORM, 0},   {95, "rgba16ui", 8, 4, 16, K_UINT, 0},
    {96, "rgba16i", 8, 4, 16, K_SINT, 0},     {97, "rgba16f", 8, 4, 16, K_FLOAT, 0},
    {98, "r32ui", 4, 1, 32, K_UINT, 0},       {99, "r32i", 4, 1, 32, K_SINT, 0},
    {100, "r32f", 4, 1, 32, K_FLOAT, 0},      {101, "rg32ui", 8, 2, 32, K_UINT, 0},
    {102, "rg32i", 8, 2, 32, K_SINT, 0},      {103, "rg32f", 8, 2, 32, K_FLOAT, 0},
    {107, "rgba32ui", 16, 4, 32, K_UINT, 0},  {108, "rgba32i", 16, 4, 32, K_SINT, 0},
    {109, "rgba32f", 16, 4, 32, K_FLOAT, 0},  {122, "r11g11b10f", 4, 3, 11, K_RG11B10, 0},
    {123, "rgb9e5", 4, 3, 9, K_E5, 0},        {124, "d16", 2, 1, 16, K_D16, 0},
    {128, "d16s8", 2, 1, 16, K_D16, 0},       {125, "d24", 4, 1, 24, K_D24, 0},
    {129, "d24s8", 4, 1, 24, K_D24, 0},       {126, "d32f", 4, 1, 32, K_D32F, 0},
    {130, "d32fs8", 4, 1, 32, K_D32F, 0},
};

// kPngCap bounds the sum of estimated PNG sizes since the last reset (2 GiB); kInflightCap bounds
// the host buffers that wait for the GPU or for decoding (3 GiB).
constexpr uint64_t kPngCap = 1ull << 31, kInflightCap = 3ull << 30;
// The first is 256 x 256 texels, the limit for unlisted images of a logged frame; the second is
// 4096 x 2048, the limit for 2D textures taken without being listed.
constexpr uint64_t kLoggedTexels = 65536, kAutoTexels = 8388608;
constexpr int kLuts = 256;

// Atomic because inflight is raised while recording and lowered on the completion thread.
// png_bytes only grows until the reset.
std::atomic<uint64_t> png_bytes, inflight;
// Set by vk_dump_flush_luts around the copy of a listed texture; it lifts the kLoggedTexels limit
// in vk_dump_copy_region.
int dump_wanted_now;

// One read-back between recording and decoding. vk_dump_copy_region allocates it, and from
// vk_completion_add on it belongs to job_done, which frees it with its buffer. w, h and d count
// texels of f, which are whole blocks for a compressed texture.
struct Job {
    VkBuffer buf;
    VmaAllocation alloc;
    const uint8_t* map;
    uint64_t bytes;
    const VkDumpFmt* f;
    uint32_t w, h, d;
    char name[160];
};

// A sampled texture waiting for the next vk_dump_flush_luts. The sizes are the image's own in
// texels, also for compressed formats.
struct Lut {
    VkImage image;
    VkFormat format;
    uint32_t w, h, d;
    int id, is2d, wanted;
};
Lut luts[kLuts];
int nluts;
// Parallel to luts_done_ups: an image counts as saved only for the upload count it had when
// offered, so a later upload makes it eligible again.
VkImage luts_done[kLuts];
uint32_t luts_done_ups[kLuts];
int nluts_done;

// Reads n bytes (at most 8) as a little-endian number without needing alignment: 34 12 gives
// 0x1234.
uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

// Rebuilds the value from sign, 5-bit exponent and 10-bit mantissa. For 0x3C00, e is 15 and m is
// 0, so the result is 1024 * 2^(15 - 25) = 1.
float half_to_float(uint32_t h) {
    const uint32_t e = h >> 10 & 31, m = h & 1023;
    const float s = h & 0x8000 ? -1.0f : 1.0f;
    // Zero and subnormals have no implicit leading one, and their exponent is fixed.
    if (e == 0) return s * std::ldexp((float)m, -24);
    if (e == 31) return m ? std::numeric_limits<float>::quiet_NaN() : s * std::numeric_limits<float>::infinity();
    return s * std::ldexp((float)(m | 1024), (int)e - 25);
}

float bits_to_float(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// An unsigned small float of `mb` mantissa bits and 5 exponent bits.
float ufloat(uint32_t v, int mb) {
    // There is no sign bit. With mb = 6 the value 960 has e = 15 and m = 0, giving 64 * 2^(15 - 15
    // - 6) = 1.
    const uint32_t m = v & ((1u << mb) - 1), e = v >> mb & 31;
    if (e == 0) return std::ldexp((float)m, -14 - mb);
    if (e == 31) return m ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    return std::ldexp((float)(m | 1u << mb), (int)e - 15 - mb);
}

// Turns one texel into four floats. Each kind must leave channels it lacks at the defaults set
// first, 0 for colour and 1 for alpha, since the statistics and the display read all the channels
// they need from here.
void decode_one(const VkDumpFmt* f, const uint8_t* p, float* o) {
    o[0] = o[1] = o[2] = 0;
    o[3] = 1;
    // The first four bytes at most, used by the packed and depth kinds; the plain kinds read
    // channel by channel instead.
    const uint32_t w = (uint32_t)le(p, f->bytes < 4 ? f->bytes : 4);
    switch (f->kind) {
    case K_UNORM:
    case K_SNORM:
    case K_UINT:
    case K_SINT:
    case K_FLOAT: {
        const int cb = f->bits / 8;
        for (int c = 0; c < f->nc; c++) {
            const uint32_t v = (uint32_t)le(p + c * cb, cb);
            // Sign extension by flipping the sign bit and subtracting its weight: for 8 bits 0xFF
            // becomes 0x7F, and 127 - 128 = -1.
            const int64_t sv = (int64_t)(v ^ 1ull << (f->bits - 1)) - (int64_t)(1ull << (f->bits - 1));
            switch (f->kind) {
            case K_UNORM: o[c] = (float)((double)v / (double)((1ull << f->bits) - 1)); break;
            // The lowest code lies just past the range (-128 / 127), so it is clamped to -1.
            case K_SNORM: o[c] = std::fmax(-1.0f, (float)((double)sv / (double)((1ull << (f->bits - 1)) - 1))); break;
            case K_UINT: o[c] = (float)v; break;
            case K_SINT: o[c] = (float)sv; break;
            default: o[c] = f->bits == 16 ? half_to_float(v) : bits_to_float(v); break;
            }
        }
        if (f->bgr) std::swap(o[0], o[2]);
        break;
    }
    case K_RGB10A2:
    case K_BGR10A2:
        for (int c = 0; c < 3; c++) o[c] = (float)(w >> (10 * c) & 1023) / 1023.0f;
        o[3] = (float)(w >> 30) / 3.0f;
        // In this layout the low ten bits are blue, so the loop has put blue in o[0].
        if (f->kind == K_BGR10A2) std::swap(o[0], o[2]);
        break;
    case K_RG11B10:
        o[0] = ufloat(w & 2047, 6);
        o[1] = ufloat(w >> 11 & 2047, 6);
        // The third channel has only ten bits, hence one mantissa bit fewer than the other two.
        o[2] = ufloat(w >> 22, 5);
        break;
    case K_E5:
        // The three 9-bit mantissas share the exponent in the top five bits and have no implicit
        // one; 24 is the bias 15 plus the 9 mantissa bits. Mantissa 256 with exponent 16 gives 256
        // * 2^-8 = 1.
        for (int c = 0; c < 3; c++) o[c] = std::ldexp((float)(w >> (9 * c) & 511), (int)(w >> 27) - 24);
        break;
    case K_R5G6B5:
        o[0] = (float)(w >> 11 & 31) / 31.0f;
        o[1] = (float)(w >> 5 & 63) / 63.0f;
        o[2] = (float)(w & 31) / 31.0f;
        break;
    case K_D16: o[0] = (float)w / 65535.0f; break;
    // Depth is in the low 24 bits; the top byte of the copied word carries no depth and must be
    // masked off.
    case K_D24: o[0] = (float)((double)(w & 0xFFFFFF) / 16777215.0); break;
    case K_D32F: o[0] = bits_to_float(w); break;
    }
}

// NaN (an infinity over an infinity) shows as 0.
uint8_t to8(float v) {
    // Written as !(v > 0) because every comparison with NaN is false. The result is rounded to
    // nearest: 0.5 becomes 128.
    v = !(v > 0) ? 0 : v > 1 ? 1 : v;
    return (uint8_t)(int)(v * 255.0f + 0.5f);
}

// Kinds whose colours may exceed 1 and so get a second, compressed picture. K_D32F is absent
// because depth is stretched to its own range instead.
bool two_images(const VkDumpFmt* f) { return f->kind == K_FLOAT || f->kind == K_RG11B10 || f->kind == K_E5; }

// Runs once the fence has signalled. The buffer must outlive vk_dump_finish, which reads the
// texels straight from the mapping.
void job_done(void* arg) {
    Job* j = (Job*)arg;
    VkCtx* ctx = vk_ctx();
    // The mapped memory need not be host-coherent; without this the CPU could read stale bytes.
    vmaInvalidateAllocation(ctx->vma, j->alloc, 0, VK_WHOLE_SIZE);
    vk_dump_finish(j->f, j->map, j->w, j->h, j->d, j->name);
    vmaDestroyBuffer(ctx->vma, j->buf, j->alloc);
    // Lowered only after the files are written, so vk_dump_img_reset, which waits for zero, also
    // waits for the output.
    inflight.fetch_sub(j->bytes);
    free(j);
}

// A PNG the dump could not write is logged and the dump goes on.
void write_png(const char* path, const uint8_t* rgba, uint32_t w, uint32_t h) {
    size_t n = 0;
    uint8_t* png = png_encode(rgba, w, h, &n);
    FILE* fp = png ? fopen(path, "wb") : nullptr;
    const bool ok = fp && fwrite(png, 1, n, fp) == n;
    // Buffered data may fail to reach the disk only at the close, so a failed close counts as a
    // failed write. The close also happens after a short fwrite.
    if (fp && fclose(fp) != 0) fp = nullptr;
    if (!ok || !fp) rt_log("vk_dump: cannot write %s", path);
    free(png);
}

}   // namespace

int vk_dump_host_buffer(uint64_t bytes, VkBuffer* buf, VmaAllocation* alloc, const uint8_t** map) {
    VkCtx* ctx = vk_ctx();
    if (!ctx) return 0;
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = bytes;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO;
    // Random host access asks VMA for memory that is fast to read, which the per-texel decoding
    // needs; the mapping lasts as long as the allocation.
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    VmaAllocationInfo info = {};
    *buf = VK_NULL_HANDLE;
    // A buffer that was created but came without a mapping is useless here and is destroyed again
    // before reporting failure.
    if (vmaCreateBuffer(ctx->vma, &bi, &ai, buf, alloc, &info) != VK_SUCCESS || !info.pMappedData) {
        if (*buf) vmaDestroyBuffer(ctx->vma, *buf, *alloc);
        return 0;
    }
    *map = (const uint8_t*)info.pMappedData;
    return 1;
}

// The result points into the static table, so a Job can keep it without owning it.
const VkDumpFmt* vk_dump_fmt(int vk_format) {
    for (const VkDumpFmt& f : fmts)
        if (f.vk == vk_format) return &f;
    return nullptr;
}

// buf is written only for an unknown format, and then it is also the return value, so it has to
// live as long as the name is used.
const char* vk_dump_fmt_name(int vk_format, char* buf, size_t cap) {
    if (const VkDumpFmt* f = vk_dump_fmt(vk_format)) return f->name;
    snprintf(buf, cap, "vk%d", vk_format);
    return buf;
}

// out needs room for 4 * n floats. NaNs are counted per channel, not per texel, and kept out of
// min and max; a channel with nothing but NaNs therefore ends with min +inf and max -inf.
void vk_dump_decode(const VkDumpFmt* f, const uint8_t* texels, uint64_t n, float* out, VkDumpStats* st) {
    for (int c = 0; c < 4; c++) {
        st->min[c] = std::numeric_limits<float>::infinity();
        st->max[c] = -std::numeric_limits<float>::infinity();
    }
    st->nan = 0;
    for (uint64_t i = 0; i < n; i++) {
        float* o = out + 4 * i;
        decode_one(f, texels + i * f->bytes, o);
        for (int c = 0; c < 4; c++) {
            if (std::isnan(o[c])) {
                st->nan++;
                // Replaced after counting, so the display mapping does not meet NaN in its input.
                o[c] = 0;
                continue;
            }
            st->min[c] = std::fmin(st->min[c], o[c]);
            st->max[c] = std::fmax(st->max[c], o[c]);
        }
    }
}

// rgba_tm is touched only for the kinds of two_images and may be null for the others.
// Single-channel unorm, integer and float images come out in red, since their other colour
// channels decode to 0.
int vk_dump_display(const VkDumpFmt* f, const float* v, uint64_t n, const VkDumpStats* st, uint8_t* rgba,
                    uint8_t* rgba_tm) {
    // The divisor for integer kinds: the largest colour magnitude, but at least 1, which avoids a
    // division by zero and keeps 0/1 masks black and full. With a maximum of 200, the value 50 is
    // shown as 64. Alpha is left out by mc.
    float m = 1;
    const int mc = f->nc >= 3 ? 3 : f->nc;
    for (int c = 0; c < mc; c++) m = std::fmax(m, std::fmax(std::fabs(st->min[c]), std::fabs(st->max[c])));
    const float lo = st->min[0], span = st->max[0] - st->min[0];
    const bool two = two_images(f);
    for (uint64_t i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) {
            float x = v[4 * i + c];
            switch (f->kind) {
            // Maps -1..1 to 0..1, so zero shows as 128.
            case K_SNORM: x = 0.5f * x + 0.5f; break;
            case K_UINT:
            case K_SINT: x /= m; break;
            case K_D16:
            case K_D24:
            // Depth is stretched between its own minimum and maximum, because it often fills a
            // narrow range: between 0.5 and 1, a depth of 0.75 lands in the middle. A constant
            // depth has no span and shows black.
            case K_D32F: x = span > 0 ? (x - lo) / span : 0; break;
            default: break;
            }
            rgba[4 * i + c] = to8(x);
            // x / (1 + x) brings any positive value below 1: 1 becomes 128 and 3 becomes 191.
            // Infinity is handled apart, as the quotient would be NaN; the plain image clips
            // everything above 1.
            if (two) rgba_tm[4 * i + c] = to8(x > 0 ? (std::isinf(x) ? 1 : x / (1 + x)) : 0);
        }
        // Always opaque, so a zero alpha cannot hide the colours; the real alpha shows up only in
        // the statistics.
        rgba[4 * i + 3] = 255;
        if (two) rgba_tm[4 * i + 3] = 255;
    }
    return two ? 2 : 1;
}

// Counts with an open-addressing hash set over raw bytes, so float rounding and NaN replacement do
// not affect it. Returns 0 when the table cannot be allocated.
uint64_t vk_dump_distinct(const uint8_t* texels, uint32_t bytes, uint32_t w, uint32_t h, uint32_t d, uint32_t rows) {
    if (rows > h) rows = h;
    const uint64_t count = (uint64_t)w * rows * d;
    // A power of two at least twice the texel count: 1000 texels give 2048 slots. At most half
    // fill up, so a probe always meets its key or an empty slot.
    uint64_t size = 1024;
    while (size < 2 * count) size <<= 1;
    uint64_t* set = (uint64_t*)calloc(size, sizeof(uint64_t));
    if (!set) return 0;
    const uint64_t mask = size - 1;
    uint64_t found = 0;
    for (uint32_t s = 0; s < d; s++)
        for (uint32_t y = 0; y < rows; y++)
            for (uint32_t x = 0; x < w; x++) {
                // Slices lie h rows apart even when only the first rows of each are counted.
                const uint8_t* p = texels + ((uint64_t)s * h * w + (uint64_t)y * w + x) * bytes;
                const uint64_t a = le(p, bytes < 8 ? (int)bytes : 8);
                const uint64_t b = bytes > 8 ? le(p + 8, (int)bytes - 8 < 8 ? (int)bytes - 8 : 8) : 0;
                // Zero marks an empty slot, hence the + 1, and the wrap to 0 is moved to 1. Up to
                // 8 bytes b is 0 and the key is the value plus 1; wider texels are folded into 64
                // bits, where different values may meet, so their count is a lower bound.
                uint64_t key = (b * 0x9E3779B97F4A7C15ull ^ a) + 1;
                if (key == 0) key = 1;
                for (uint64_t at = (key * 0xFF51AFD7ED558CCDull) >> 17 & mask;; at = (at + 1) & mask) {
                    if (set[at] == key) break;
                    if (set[at] == 0) {
                        set[at] = key;
                        found++;
                        break;
                    }
                }
            }
    free(set);
    return found;
}

void vk_dump_finish(const VkDumpFmt* f, const uint8_t* texels, uint32_t w, uint32_t h, uint32_t d, const char* name) {
    const VkDumpShared* sh = vk_dump_shared();
    const uint64_t n = (uint64_t)w * h * d;
    char path[640];
    // The suffix comes from vk_dump_flush_luts. The PNG of such a texture shows block words as
    // integers, not its colours, so the raw blocks are written as well.
    if (strstr(name, "_blocks")) {
        snprintf(path, sizeof path, "%s/%s.bin", sh->dir, name);
        if (FILE* fp = fopen(path, "wb")) {
            if (fwrite(texels, 1, n * f->bytes, fp) != n * f->bytes) rt_log("vk_dump: cannot write %s", path);
            fclose(fp);
        }
    }
    // Four floats of 4 bytes for each texel.
    float* v = (float*)malloc(n * 16);
    uint8_t* rgba = (uint8_t*)malloc(n * 4);
    uint8_t* rgba_tm = two_images(f) ? (uint8_t*)malloc(n * 4) : nullptr;
    if (!v || !rgba || (two_images(f) && !rgba_tm)) rt_fatal("vk_dump: out of memory for %s", name);
    VkDumpStats st;
    vk_dump_decode(f, texels, n, v, &st);
    const int images = vk_dump_display(f, v, n, &st, rgba, rgba_tm);
    // Slices side by side: texel x + w (s h + y) goes to row y, column s w + x.
    uint8_t* out = (uint8_t*)malloc(n * 4);
    if (!out) rt_fatal("vk_dump: out of memory for %s", name);
    for (int k = 0; k < images; k++) {
        const uint8_t* src = k ? rgba_tm : rgba;
        // With w = 4, h = 2 and d = 3, row 1 of slice 1 is read from texel 12 and written to texel
        // 16, which is column 4 of row 1 in a picture 12 wide.
        for (uint32_t s = 0; s < d; s++)
            for (uint32_t y = 0; y < h; y++)
                memcpy(out + ((uint64_t)y * w * d + (uint64_t)s * w) * 4, src + ((uint64_t)s * h + y) * w * 4,
                       (size_t)w * 4);
        snprintf(path, sizeof path, "%s/%s%s.png", sh->dir, name, k ? "_tm" : "");
        write_png(path, out, w * d, h);
    }
    free(out);
    free(v);
    free(rgba);
    free(rgba_tm);
    const uint64_t all = vk_dump_distinct(texels, f->bytes, w, h, d, h);
    // The first quarter of the rows of each slice, but at least one row, so images under 8 rows
    // high use just one.
    const uint64_t top = vk_dump_distinct(texels, f->bytes, w, h, d, h / 4 > 1 ? h / 4 : 1);
    char line[512];
    snprintf(line, sizeof line,
             "%s %ux%ux%u min %g %g %g %g max %g %g %g %g distinct %llu top-quarter %llu nan %llu\n", name, w, h, d,
             st.min[0], st.min[1], st.min[2], st.min[3], st.max[0], st.max[1], st.max[2], st.max[3],
             (unsigned long long)all, (unsigned long long)top, (unsigned long long)st.nan);
    vk_dump_images_line(line);
}

// All refusals come before anything is recorded or counted, so a refused copy costs no budget.
// extent is what the GPU copies, in image texels; w, h and d are what gets decoded, in units of
// format. The two must describe the same number of bytes, since the buffer is sized from the
// second.
const char* vk_dump_copy_region(VkDumpExec* ex, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                                uint32_t level, uint32_t layer, uint32_t z, VkExtent3D extent, uint32_t w, uint32_t h,
                                uint32_t d, const char* name) {
    const VkDumpShared* sh = vk_dump_shared();
    const VkDumpFmt* f = vk_dump_fmt(format);
    if (!f) return "format not decoded";
    const uint64_t texels = (uint64_t)w * h * d;
    if (!dump_wanted_now && sh->logged_frame_now && !sh->dump_frame_now && texels > kLoggedTexels)
        return "logged frame, large image";
    VkImageAspectFlags copy;
    // A copy may name only one of depth and stencil, so a combined image gives its depth.
    if (aspect & VK_IMAGE_ASPECT_DEPTH_BIT) copy = VK_IMAGE_ASPECT_DEPTH_BIT;
    else if (aspect == VK_IMAGE_ASPECT_COLOR_BIT) copy = VK_IMAGE_ASPECT_COLOR_BIT;
    else return "stencil only";
    if (sh->only_w && (w != sh->only_w || h != sh->only_h)) return "not the QUIL_DUMP_ONLY size";
    // The size of an uncompressed PNG: 4 bytes a pixel, one filter byte a row and some room for
    // headers. 1280 x 720 gives 720 * 5121 + 128 = 3687248, doubled when a tone-mapped image
    // follows.
    uint64_t est = (uint64_t)h * ((uint64_t)d * w * 4 + 1) + 128;
    if (two_images(f)) est *= 2;
    if (est + png_bytes.load() > kPngCap) return "PNG cap reached";
    const uint64_t bytes = texels * f->bytes;
    if (bytes + inflight.load() > kInflightCap) return "too many copies in flight";
    Job* j = (Job*)calloc(1, sizeof(Job));
    if (!j) rt_fatal("vk_dump: out of memory");
    if (!vk_dump_host_buffer(bytes, &j->buf, &j->alloc, &j->map)) {
        free(j);
        return "host buffer allocation failed";
    }
    j->bytes = bytes;
    j->f = f;
    j->w = w;
    j->h = h;
    j->d = d;
    snprintf(j->name, sizeof j->name, "%s", name);
    // Earlier writes of any stage must be finished and visible before the copy reads the image.
    rc_memory_barrier(ex->cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    // Row length and image height stay 0, which means tightly packed; the decoder relies on rows
    // and slices without padding.
    VkBufferImageCopy r = {};
    r.imageSubresource = {copy, level, layer, 1};
    r.imageOffset = {0, 0, (int32_t)z};
    r.imageExtent = extent;
    rc_copy_image_to_buffer_general(ex->cb, {image, aspect}, j->buf, 1, &r);
    // Makes the copied bytes available to the host; the fence alone does not do that.
    rc_memory_barrier(ex->cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                      VK_ACCESS_2_HOST_READ_BIT);
    // Two barriers and one copy.
    ex->recorded += 3;
    png_bytes.fetch_add(est);
    // Must precede vk_completion_add: job_done subtracts the same amount on another thread and
    // could otherwise run first and wrap the counter.
    inflight.fetch_add(bytes);
    vk_completion_add(ex->fence, job_done, j);
    return nullptr;
}

// The line is written while recording, before the PNG exists, and also for a target that is not
// copied, with the reason after the file name.
void vk_dump_target_line(VkDumpExec* ex, const VkDumpTarget* t, const char* tag, int pass, const char* skip) {
    char line[1024];
    if (!t->img) {
        snprintf(line, sizeof line, "  %s: nvn %#x target %d %ux%u: not renderable, left out\n", tag, t->nvn_format,
                 (int)t->nvn_target, t->width, t->height);
        vk_dump_passes_write(line);
        return;
    }
    const VkDumpImage* im = t->img;
    char fb[24], name[160];
    const char* fname = vk_dump_fmt_name(im->format, fb, sizeof fb);
    snprintf(name, sizeof name, "pass_%04d_%s_%ux%u_%d_%s", pass, tag, t->width, t->height, (int)im->format, fname);
    // A reason from the caller wins: with skip set, none of the branches below runs.
    const char* why = skip;
    if (!why && im->samples >= 2) why = "multisampled";
    else if (!why && im->type == 2 && !t->blocks) why = "3D slice (the volume is dumped as lut<id> where it is sampled)";
    else if (!why) {
        VkExtent3D ext = {t->width, t->height, 1};
        uint32_t layer = t->base_layer, z = 0;
        // Here the target's own size counts blocks, so the copy extent comes from nvn_w and nvn_h,
        // at least 1 each, while t->width and t->height stay the decoded size.
        if (t->blocks) {
            ext.width = t->nvn_w > 1 ? t->nvn_w : 1;
            ext.height = t->nvn_h > 1 ? t->nvn_h : 1;
            // A 3D image has a single array layer; the layer number selects a depth slice and
            // becomes the z offset.
            if (im->type == 2) {
                z = t->base_layer;
                layer = 0;
            }
        }
        why = vk_dump_copy_region(ex, im->image, im->format, im->aspect, t->level, layer, z, ext, t->width, t->height,
                                  1, name);
    }
    snprintf(line, sizeof line, "  %s: nvn %#x %s(%d) %ux%u level %u layers %u+%u samples %u addr %#llx -> %s.png%s%s\n",
             tag, t->nvn_format, fname, (int)im->format, t->width, t->height, t->level, t->base_layer, t->layer_count,
             im->samples, (unsigned long long)im->addr, name, why ? " skipped: " : "", why ? why : "");
    vk_dump_passes_write(line);
}

void vk_dump_offer_texture(const VkDumpImage* img, int id, int is_image_binding) {
    const VkDumpShared* sh = vk_dump_shared();
    Lut l = {img->image, img->format, img->width, img->height, img->depth, id, 1, 0};
    const uint64_t texels = (uint64_t)img->width * img->height;
    const VkFormat f = img->format;
    const bool eight_bit = f == 9 || f == 16 || f == 37 || f == 43 || f == 44 || f == 50;
    // The order decides the label. 3D images are taken only in the dump frame; a listed 2D texture
    // is taken whatever its format, size or binding; any other must pass every automatic
    // condition.
    if (img->type == 2 && sh->dump_frame_now) l.is2d = 0;
    else if (img->type == 1 && img->samples <= 1 && vk_dump_wanted_texture(id, img->width, img->height)) l.wanted = 1;
    else if (!(img->type == 1 && img->samples <= 1 && !is_image_binding && texels <= kAutoTexels && eight_bit &&
               sh->dump_frame_now))
        return;
    // Each list holds 256 entries. The pending one empties at every flush, the saved one only
    // through vk_dump_forget_texture or the reset; when either is full, new offers are ignored.
    if (nluts_done >= kLuts || nluts >= kLuts) return;
    for (int i = 0; i < nluts_done; i++)
        if (luts_done[i] == img->image && luts_done_ups[i] == img->uploads) return;
    // Noted at the offer, not at the flush, so a texture bound several times in one pass is queued
    // once.
    luts_done[nluts_done] = img->image;
    luts_done_ups[nluts_done++] = img->uploads;
    luts[nluts++] = l;
}

// Closes the gaps in place and keeps both arrays in step. The next offer of the image is then
// accepted even with an unchanged upload count.
void vk_dump_forget_texture(VkImage image) {
    int k = 0;
    for (int i = 0; i < nluts_done; i++)
        if (luts_done[i] != image) {
            luts_done[k] = luts_done[i];
            luts_done_ups[k++] = luts_done_ups[i];
        }
    nluts_done = k;
}

// With skip set the loop body never runs, so no lines are written, yet the pending list is still
// emptied.
void vk_dump_flush_luts(VkDumpExec* ex, int pass, int skip) {
    for (int i = 0; i < nluts && !skip; i++) {
        const Lut& l = luts[i];
        VkFormat as = l.format;
        uint32_t w = l.w, h = l.h;
        const bool blocks = l.format >= 131 && l.format <= 146;
        // Block-compressed formats are read as integer texels of the size of one block: 8 bytes
        // for BC1 and BC4 (format 101), 16 for the rest (107).
        if ((l.format >= 131 && l.format <= 134) || l.format == 139 || l.format == 140) as = (VkFormat)101;
        else if (blocks) as = (VkFormat)107;
        if (blocks) {
            // Partial blocks at the edge are stored whole, so the size rounds up: 10 texels make 3
            // blocks.
            w = (w + 3) / 4;
            h = (h + 3) / 4;
        }
        char fb[24], name[160], line[400];
        snprintf(name, sizeof name, "pass_%04d_%s%d_%ux%ux%u_%d_%s%s", pass, l.is2d ? "tex" : "lut", l.id, l.w, l.h, l.d,
                 (int)l.format, vk_dump_fmt_name(l.format, fb, sizeof fb), blocks ? "_blocks" : "");
        dump_wanted_now = l.wanted;
        // The copy's extent is in texels; a block-compressed image arrives as its blocks.
        const char* why = vk_dump_copy_region(ex, l.image, as, VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 0, {l.w, l.h, l.d}, w,
                                              h, l.d, name);
        // Cleared at once so that the exemption does not carry over to render targets copied
        // later.
        dump_wanted_now = 0;
        snprintf(line, sizeof line, "  %s tex %d -> %s.png%s%s\n", l.is2d ? "2D" : "3D", l.id, name,
                 why ? " skipped: " : "", why ? why : "");
        vk_dump_passes_write(line);
    }
    nluts = 0;
}

uint64_t vk_dump_png_bytes() { return png_bytes.load(); }

void vk_dump_img_reset() {
    // Waits about five seconds at most for the completion thread. inflight is not cleared, because
    // jobs still running will subtract their own share.
    for (int i = 0; i < 5000 && inflight.load(); i++) plat_sleep_ms(1);
    nluts = nluts_done = 0;
    png_bytes = 0;
}

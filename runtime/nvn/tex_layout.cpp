// NVN texture storage layouts as the console's GPU lays textures out.
#include "runtime/nvn/tex_layout.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"

namespace {

// Computes where the bytes of a texture lie. A description becomes a Chain of format block,
// geometry and sample-scaled size; level_bytes sizes one mip level from it, levels_bytes sums
// levels, and layer_bytes pads the sum for layered textures. nvn_tex_layout picks the level 0
// block size and fills the result. The offset and tile queries run nvn_tex_layout again, so they
// follow the same block choice as the sizes.
struct Fmt {
    uint32_t bpb, bw, bh;
};

struct Geo {
    int dim;         // 1, 2 or 3
    uint64_t z;      // slices of a 3D texture or layers of a layered one
    uint64_t hused;  // the height that takes part in the layout
    bool layered;
};

// Plain formats: {first, last, bytes per texel}.
const uint16_t kPlain[37][3] = {
    {1, 4, 1},      {5, 9, 2},     {10, 12, 4},   {13, 16, 2},   {17, 21, 4},    {22, 24, 8},    {25, 28, 3},
    {29, 33, 6},    {34, 36, 12},  {37, 40, 4},   {41, 45, 8},   {46, 48, 16},   {49, 49, 1},    {50, 50, 2},
    {51, 53, 4},    {54, 54, 8},   {55, 56, 4},   {57, 60, 2},   {61, 64, 4},    {81, 82, 1},    {83, 84, 2},
    {85, 86, 4},    {87, 88, 2},   {89, 90, 4},   {91, 92, 8},   {93, 94, 3},    {95, 96, 6},    {97, 98, 12},
    {99, 100, 4},   {101, 102, 8}, {103, 104, 16}, {105, 108, 4}, {109, 112, 4}, {113, 117, 8}, {118, 120, 16},
    {149, 152, 2},  {153, 156, 4},
};

// Block width and height in texels. Both ASTC format ranges in fmt_of index this table, so the
// order of the rows matters.
const uint8_t kAstc[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                              {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

Fmt fmt_of(int32_t f) {
    if (f >= 121 && f <= 148) {
        // Formats 121 to 134 and 135 to 148 share the table: 123 and 137 both give row 2, a 5x5
        // block of 16 bytes.
        const uint8_t* b = kAstc[f >= 135 ? f - 135 : f - 121];
        return {16, b[0], b[1]};
    }
    if (f >= 65 && f <= 80) {
        bool small = f == 65 || f == 66 || f == 69 || f == 70 || f == 73 || f == 74;
        return {small ? 8u : 16u, 4, 4};
    }
    for (int i = 36; i >= 0; i--)
        if (f >= kPlain[i][0] && f <= kPlain[i][1]) return {kPlain[i][2], 1, 1};
    // A size of 0 marks a format without a layout; the 1x1 block keeps later divisions by bw and
    // bh valid.
    return {0, 1, 1};
}

Geo geo_of(const nvn_texdesc* d) {
    uint64_t h = d->height, dz = d->depth ? d->depth : 1;
    switch (d->target) {
    case NVN_TEXTURE_TARGET_1D: return {1, 1, 1, false};
    case NVN_TEXTURE_TARGET_3D: return {3, dz, h, false};
    // A 1D array carries its layer count in height, so the layout height is 1.
    case NVN_TEXTURE_TARGET_1D_ARRAY: return {1, h ? h : 1, 1, true};
    case NVN_TEXTURE_TARGET_2D_ARRAY:
    case NVN_TEXTURE_TARGET_2D_MULTISAMPLE_ARRAY:
    case NVN_TEXTURE_TARGET_CUBEMAP_ARRAY: return {2, dz, h, true};
    case NVN_TEXTURE_TARGET_CUBEMAP: return {2, 6, h, true};
    default: return {2, 1, h, false};   // 2D, multisample, rectangle, buffer and unknown targets
    }
}

// Samples widen the stored image: 2 samples give 2x1, 4 give 2x2, 8 give 4x2. A 1920x1080 texture
// with 4 samples is laid out as 3840x2160.
void sample_factors(int32_t samples, uint64_t* wf, uint64_t* hf) {
    *wf = samples == 2 || samples == 4 ? 2 : samples == 8 ? 4 : 1;
    *hf = samples == 4 || samples == 8 ? 2 : 1;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }
// Shifting a 64-bit value by 64 or more is undefined in C++, and level numbers are not bounded by
// the callers.
uint64_t shr(uint64_t v, uint32_t n) { return n >= 64 ? 0 : v >> n; }
uint64_t at_least_1(uint64_t v) { return v ? v : 1; }

// Halves the block height while the half still covers the rows. With t = 4 and 30 rows, 64 and 32
// rows suffice but 16 do not, so the result is 2, a block of 32 rows.
uint32_t shrink_h(uint32_t t, uint64_t rows) {
    while (t > 0 && (8ull << (t - 1)) >= rows) t--;
    return t;
}

uint32_t shrink_d(uint32_t t, uint64_t slices) {
    while (t > 0 && (1ull << (t - 1)) >= slices) t--;
    return t;
}

// Settings are looked up at every computation that needs them; values parse as the C library does.
bool setting(const char* name, const char** v) {
    *v = cfg_get(name);
    return *v && **v;
}

// Read once and then cached, unlike the other settings here; -1 means not read yet. Threads that
// race on the first call may each read the setting, then store their result. Only the exact text
// "0" turns it off.
int minimal_layout_on() {
    static int on = -1;
    int v = __atomic_load_n(&on, __ATOMIC_ACQUIRE);
    if (v < 0) {
        const char* s = cfg_get("QUIL_MINIMAL_LAYOUT");
        v = !(s && strcmp(s, "0") == 0);
        __atomic_exchange_n(&on, v, __ATOMIC_ACQ_REL);
    }
    return v;
}

struct Chain {
    const nvn_texdesc* d;
    Fmt f;
    Geo g;
    uint64_t W, H;   // width and height after the sample factors
};

Chain chain_of(const nvn_texdesc* d) {
    Chain c{d, fmt_of(d->format), geo_of(d), 0, 0};
    uint64_t wf, hf;
    sample_factors(d->samples, &wf, &hf);
    // The cast comes before the multiplication so that a large width cannot wrap in 32 bits.
    c.W = (uint64_t)d->width * wf;
    c.H = c.g.hused * hf;
    return c;
}

uint64_t level_bytes(const Chain& c, uint32_t i, uint32_t tileH, uint32_t tileD) {
    uint64_t row = ceil_div(at_least_1(shr(c.W, i)), c.f.bw) * c.f.bpb;
    if (c.d->pkg_block_h) row = nvn_tex_bl_pitch(c.d, row);
    uint64_t lh = c.g.dim >= 2 ? ceil_div(at_least_1(shr(c.H, i)), c.f.bh) : 1;
    uint64_t ld = c.g.dim == 3 ? at_least_1(shr(c.g.z, i)) : 1;
    uint32_t th = shrink_h(tileH, lh), td = shrink_d(tileD, ld);
    // Width in GOBs times height and depth in whole blocks times the block size. A 256x256 level
    // of 4-byte texels with tileH 4 has 16 GOBs across and 2 blocks down of 8192 bytes per GOB
    // column: 262144 bytes.
    return ceil_div(row, 64) * ceil_div(ceil_div(lh, 8), 1ull << th) * ceil_div(ld, 1ull << td) * (512ull << (th + td));
}

// Sum of the sizes of levels [0, n). Once a level is 1x1x1 every later level has its size.
uint64_t levels_bytes(const Chain& c, uint64_t n, uint32_t tileH, uint32_t tileD) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < n; i++) {
        // Capped before narrowing, because from 64 on shr gives 0 anyway.
        uint32_t s = i < 64 ? (uint32_t)i : 64;
        uint64_t b = level_bytes(c, s, tileH, tileD);
        // This exit also keeps a huge level count from looping for long. For layered textures z is
        // the layer count, which may delay the exit but does not change the sum.
        if (shr(c.W, s) <= 1 && shr(c.H, s) <= 1 && shr(c.g.z, s) <= 1) return sum + b * (n - i);
        sum += b;
    }
    return sum;
}

uint64_t layer_bytes(const Chain& c, uint32_t tileH, uint32_t tileD) {
    uint64_t s = levels_bytes(c, at_least_1(c.d->levels), tileH, tileD);
    if (c.g.layered) {
        uint32_t th = shrink_h(tileH, ceil_div(c.g.hused, c.f.bh)), td = shrink_d(tileD, c.g.z);
        uint64_t a = 512ull << (th + td);
        // Rounds up so that the next layer starts on a block boundary. A 256x256 array of 4-byte
        // texels with 9 levels and tileH 4 sums to 351232 bytes and becomes 43 blocks of 8192,
        // 352256.
        s = (s + a - 1) / a * a;
    }
    return s;
}

bool is_linear(const nvn_texdesc* d) {
    return (d->flags & (NVN_TEXTURE_FLAGS_LINEAR | NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET)) != 0;
}

}  // namespace

uint32_t nvn_fmt_bpb(int32_t format, int* bw, int* bh) {
    Fmt f = fmt_of(format);
    if (bw) *bw = (int)f.bw;
    if (bh) *bh = (int)f.bh;
    return f.bpb;
}

uint64_t nvn_tex_bl_pitch(const nvn_texdesc* d, uint64_t row_bytes) {
    if (!d->pkg_block_h) return row_bytes;
    const char* v;
    if (setting("QUIL_PKG_STRIDE", &v)) {
        uint64_t s = strtoull(v, nullptr, 0);
        // A configured pitch shorter than the row is ignored, since rows would overlap.
        if (s >= row_bytes) return s;
    }
    uint64_t a = d->pkg_block_h == 4 ? 1024 : 2048;
    return (row_bytes + a - 1) / a * a;
}

void nvn_tex_layout(const nvn_texdesc* d, nvn_texlayout* out) {
    Chain c = chain_of(d);
    *out = {};
    out->bpb = c.f.bpb;
    out->layers = c.g.layered ? (uint32_t)c.g.z : 1;
    if (!c.f.bpb) {
        out->align = 512;
        return;
    }
    if (d->target == NVN_TEXTURE_TARGET_BUFFER) {
        out->size = out->layer_size = (uint64_t)d->width * c.f.bpb;
        out->align = c.f.bpb == 12 ? 4 : c.f.bpb;
        return;
    }
    if (is_linear(d)) {
        out->align = (d->flags & NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET) ? 128 : 32;
        uint64_t stride = d->stride;
        // Without a given stride the row is rounded up to the alignment: 100 texels of 4 bytes
        // make 400 bytes, stored as 416, or as 512 for a linear render target.
        if (!stride) stride = (ceil_div(d->width, c.f.bw) * c.f.bpb + out->align - 1) / out->align * out->align;
        out->size = out->layer_size = c.g.hused * stride;
        return;
    }

    uint32_t tileH = 0, tileD = 0;
    if (d->pkg_block_h) {
        uint32_t v = d->pkg_block_h - 1;
        tileH = c.g.dim >= 2 ? v & 15 : 0;
        tileD = c.g.dim == 3 ? (v >> 4) & 15 : 0;
        const char *t, *m;
        if (setting("QUIL_PKG_TILE", &t) && !(setting("QUIL_PKG_TILE_MIN", &m) && d->width < strtoul(m, nullptr, 10)))
            tileH = (uint32_t)(tileH + strtol(t, nullptr, 10)) & 15;
    } else if (c.g.dim == 3) {
        uint64_t f = c.g.z + c.g.z / 2;
        tileD = f >= 16 ? 4 : f >= 8 ? 3 : f >= 4 ? 2 : f >= 2 ? 1 : 0;
    } else if (c.g.dim == 2) {
        // Half the rows are added before comparing, so the 16-GOB block starts at 86 rows (86 + 43
        // = 129), while 85 rows (127) still get 8 GOBs.
        uint64_t r = ceil_div(c.H, c.f.bh), f = r + r / 2;
        tileH = f >= 128 ? 4 : f >= 64 ? 3 : f >= 32 ? 2 : f >= 16 ? 1 : 0;
    }

    uint64_t layer = layer_bytes(c, tileH, tileD);
    if ((d->flags & NVN_TEXTURE_FLAGS_MINIMAL_LAYOUT) && !d->pkg_block_h && minimal_layout_on()) {
        uint64_t minimal = layer_bytes(c, 0, 0);
        // The one-GOB block is taken only when it changes the size. A single 256x144 level of
        // 4-byte texels needs 262144 bytes with tileH 4 but 147456 with tileH 0; at equal size the
        // larger block stays.
        if (minimal != layer) tileH = tileD = 0;
        layer = minimal;
    }
    out->tileH = tileH;
    out->tileD = tileD;
    out->layer_size = layer;
    out->size = layer * out->layers;
    out->align = 512;
}

uint64_t nvn_tex_level_offset(const nvn_texdesc* d, uint32_t level) {
    nvn_texlayout L;
    nvn_tex_layout(d, &L);
    if (!L.bpb || d->target == NVN_TEXTURE_TARGET_BUFFER || is_linear(d)) return 0;
    // The offset is the sum of the levels before this one, so level 0 gives 0. The level is not
    // checked against the texture's level count.
    return levels_bytes(chain_of(d), level, L.tileH, L.tileD);
}

void nvn_tex_level_tiles(const nvn_texdesc* d, uint32_t level, uint32_t* tileH, uint32_t* tileD) {
    nvn_texlayout L;
    nvn_tex_layout(d, &L);
    Chain c = chain_of(d);
    uint64_t rows = ceil_div(at_least_1(shr(c.H, level)), c.f.bh);
    uint64_t slices = c.g.dim == 3 ? at_least_1(shr(c.g.z, level)) : 1;
    // Linear, buffer and unknown formats leave both values at 0 in the layout, and shrinking keeps
    // them there.
    if (tileH) *tileH = shrink_h(L.tileH, rows);
    if (tileD) *tileD = shrink_d(L.tileD, slices);
}

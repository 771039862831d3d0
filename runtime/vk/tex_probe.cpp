// --probe-vkmem: block-linear layouts against a reference placement written here, boxes in and out
// of texture storage, the CPU ASTC decoder on special and random blocks, and the Vulkan format of
// every NVN format. The GPU part (guest memory pools, write tracking, texture uploads) needs the
// memory layer and the texture cache, which are not built yet; the probe says so and fails.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/probe.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/tex_deswizzle.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_probe.h"

namespace {

uint64_t g_rng;
int g_corrupt;
uint32_t g_cases, g_astc_blocks, n_mapped, n_supported, n_unsupported, n_unmapped, n_fallback;

const int kDims[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                          {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

uint8_t rnd8() {
    uint64_t x = g_rng;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    g_rng = x;
    return (uint8_t)(x >> 32);
}

void fill_random(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) p[i] = rnd8();
}

uint64_t up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

uint64_t bl_size(uint64_t row_bytes, uint64_t rows, uint64_t slices, uint32_t th, uint32_t td) {
    return up(row_bytes, 64) * up(rows, 8ull << th) * up(slices, 1ull << td) * (512ull << (th + td));
}

// The reference layout: GOBs nested as slice of blocks, row of blocks, GOB column, slice in the
// block, GOB row in the block, each GOB the next 512 bytes.
void ref_swizzle(const uint8_t* lin, uint8_t* bl, uint64_t row_bytes, uint64_t rows, uint64_t slices, uint32_t th,
                 uint32_t td) {
    const uint64_t gh = 1ull << th, gd = 1ull << td, cols = up(row_bytes, 64);
    uint64_t gob = 0;
    for (uint64_t zb = 0; zb < up(slices, gd); zb++)
        for (uint64_t yb = 0; yb < up(rows, 8 * gh); yb++)
            for (uint64_t c = 0; c < cols; c++)
                for (uint64_t zs = 0; zs < gd; zs++)
                    for (uint64_t gr = 0; gr < gh; gr++, gob++)
                        for (uint64_t gy = 0; gy < 8; gy++)
                            for (uint64_t gx = 0; gx < 64; gx++) {
                                const uint64_t x = c * 64 + gx, y = (yb * gh + gr) * 8 + gy, z = zb * gd + zs;
                                if (x >= row_bytes || y >= rows || z >= slices) continue;
                                const uint64_t off = ((gx / 32) % 2) * 256 + ((gy / 2) % 4) * 64 +
                                                     ((gx / 16) % 2) * 32 + (gy % 2) * 16 + gx % 16;
                                bl[gob * 512 + off] = lin[(z * rows + y) * row_bytes + x];
                            }
    if (g_corrupt == 1 && row_bytes * rows * slices != 0) bl[0] ^= 1;   // a wrong reference byte
}

int check_swizzle(uint64_t row, uint64_t rows, uint64_t slices, uint32_t th, uint32_t td, uint32_t bpb) {
    std::vector<uint8_t> lin(row * rows * slices);
    fill_random(lin.data(), lin.size());
    const uint64_t n = bl_size(row, rows, slices, th, td);
    std::vector<uint8_t> ref(n, 0xee), got(n, 0xee);
    ref_swizzle(lin.data(), ref.data(), row, rows, slices, th, td);
    tex_bl_copy(got.data(), lin.data(), row, row, row, rows, slices, th, td, 0);
    if (ref != got) {
        printf("probe-vkmem: FAIL swizzle bpb=%u th=%u td=%u %llux%llux%llu differs from the reference\n", bpb, th, td,
               (unsigned long long)row, (unsigned long long)rows, (unsigned long long)slices);
        return 0;
    }
    std::vector<uint8_t> back(lin.size(), 0);
    tex_bl_copy(ref.data(), back.data(), row, row, row, rows, slices, th, td, 1);
    if (back != lin) {
        printf("probe-vkmem: FAIL deswizzle bpb=%u th=%u td=%u %llux%llux%llu differs from the source\n", bpb, th, td,
               (unsigned long long)row, (unsigned long long)rows, (unsigned long long)slices);
        return 0;
    }
    g_cases++;
    return 1;
}

struct Geom {
    uint64_t row, pitch, rows, slices, base;
    uint32_t th, td, bpb;
};

bool geom(const nvn_texdesc& d, uint32_t level, uint32_t layer, Geom* g) {
    return nvn_deswizzle_geom(&d, level, layer, &g->row, &g->pitch, &g->rows, &g->slices, &g->base, &g->th, &g->td,
                              &g->bpb) == 0;
}

nvn_texdesc desc(int32_t target, int32_t format, uint32_t w, uint32_t h, uint32_t depth, uint32_t levels) {
    nvn_texdesc d = {};
    d.target = target;
    d.format = format;
    d.samples = 1;
    d.width = w;
    d.height = h;
    d.depth = depth;
    d.levels = levels;
    return d;
}

int layout_test() {
    for (uint32_t bpb : {1u, 2u, 4u, 8u, 16u})
        for (uint32_t th = 0; th <= 5; th++)
            if (!check_swizzle(37 * bpb, 61, 1, th, 0, bpb) || !check_swizzle(bpb, 1, 1, th, 0, bpb) ||
                !check_swizzle(70 * bpb, 9, 1, th, 0, bpb))
                return 0;
    for (uint32_t td = 1; td <= 3; td++)
        for (uint32_t th = 0; th <= 2; th++)
            if (!check_swizzle(92, 19, 5, th, td, 4)) return 0;
    const nvn_texdesc d = desc(NVN_TEXTURE_TARGET_2D, 37, 200, 150, 1, 4);
    nvn_texlayout L;
    nvn_tex_layout(&d, &L);
    std::vector<uint8_t> storage(L.size);
    fill_random(storage.data(), storage.size());
    for (uint32_t level = 0; level < 4; level++) {
        Geom g;
        if (!geom(d, level, 0, &g)) {
            printf("probe-vkmem: FAIL geometry of level %u\n", level);
            return 0;
        }
        const uint64_t pitch = g.row + 16;
        std::vector<uint8_t> lin(pitch * g.rows);
        if (nvn_deswizzle(&d, level, 0, storage.data(), lin.data(), pitch)) {
            printf("probe-vkmem: FAIL nvn_deswizzle level %u\n", level);
            return 0;
        }
        std::vector<uint8_t> tight(g.row * g.rows);
        for (uint64_t r = 0; r < g.rows; r++) memcpy(&tight[r * g.row], &lin[r * pitch], g.row);
        const uint64_t n = bl_size(g.row, g.rows, 1, g.th, g.td);
        std::vector<uint8_t> a(n, 0), b(n, 0xff);
        ref_swizzle(tight.data(), a.data(), g.row, g.rows, 1, g.th, g.td);
        ref_swizzle(tight.data(), b.data(), g.row, g.rows, 1, g.th, g.td);
        for (uint64_t i = 0; i < n; i++)
            if (a[i] == b[i] && (g.base + i >= storage.size() || a[i] != storage[g.base + i])) {
                printf("probe-vkmem: FAIL level %u differs from the reference at byte %zu\n", level, (size_t)i);
                return 0;
            }
        std::vector<uint8_t> copy(storage.begin() + (long)g.base, storage.begin() + (long)(g.base + n));
        if (nvn_swizzle(&d, level, 0, lin.data(), pitch, storage.data())) {
            printf("probe-vkmem: FAIL nvn_swizzle level %u\n", level);
            return 0;
        }
        if (memcmp(copy.data(), storage.data() + g.base, n)) {
            printf("probe-vkmem: FAIL swizzle round trip level %u\n", level);
            return 0;
        }
        g_cases++;
    }
    return 1;
}

int check_box(const nvn_texdesc& d, uint32_t level, uint32_t layer) {
    Geom g;
    if (!geom(d, level, layer, &g)) {
        printf("probe-vkmem: FAIL box geometry\n");
        return 0;
    }
    nvn_texlayout L;
    nvn_tex_layout(&d, &L);
    std::vector<uint8_t> storage(L.size), lin(g.row * g.rows * g.slices);
    fill_random(storage.data(), storage.size());
    if (nvn_deswizzle(&d, level, layer, storage.data(), lin.data(), g.row)) {
        printf("probe-vkmem: FAIL box deswizzle\n");
        return 0;
    }
    const uint64_t bpr = g.row / g.bpb;
    for (int k = 0; k < 8; k++) {
        const uint64_t xb = rnd8() % bpr, wb = rnd8() % (bpr - xb) + 1, y = rnd8() % g.rows,
                       h = rnd8() % (g.rows - y) + 1;
        const uint64_t z = g.slices > 1 ? rnd8() % g.slices : 0, x = xb * g.bpb, w = wb * g.bpb, pitch = w + 8;
        std::vector<uint8_t> box(pitch * h, 0xab);
        bool ok = nvn_texels_box(&d, level, layer, x, y, z, w, h, storage.data(), box.data(), pitch, 1) == 0;
        for (uint64_t i = 0; ok && i < h; i++) {
            ok = !memcmp(&box[i * pitch], &lin[(z * g.rows + y + i) * g.row + x], w);
            if (g_corrupt == 2 && k == 0 && i == 0) ok = false;
            for (uint64_t e = w; ok && e < pitch; e++) ok = box[i * pitch + e] == 0xab;
        }
        if (!ok) {
            printf("probe-vkmem: FAIL box read format %#x level %u layer %u box %llu,%llu,%llu %llux%llu\n", d.format,
                   level, layer, (unsigned long long)x, (unsigned long long)y, (unsigned long long)z,
                   (unsigned long long)w, (unsigned long long)h);
            return 0;
        }
        fill_random(box.data(), box.size());
        for (uint64_t i = 0; i < h; i++) memcpy(&lin[(z * g.rows + y + i) * g.row + x], &box[i * pitch], w);
        std::vector<uint8_t> want = storage;
        if (nvn_swizzle(&d, level, layer, lin.data(), g.row, want.data())) {
            printf("probe-vkmem: FAIL box swizzle\n");
            return 0;
        }
        if (nvn_texels_box(&d, level, layer, x, y, z, w, h, storage.data(), box.data(), pitch, 0) || storage != want) {
            printf("probe-vkmem: FAIL box write format %#x level %u layer %u box %llu,%llu,%llu %llux%llu\n", d.format,
                   level, layer, (unsigned long long)x, (unsigned long long)y, (unsigned long long)z,
                   (unsigned long long)w, (unsigned long long)h);
            return 0;
        }
        g_cases++;
    }
    return 1;
}

int box_test() {
    // The first format of each kind: 1, 8 and 16 bytes per texel; 4x4 blocks of 8 and 16 bytes.
    int32_t kind[5] = {};
    for (int32_t f = 1; f < 512; f++) {
        int bw, bh;
        const uint32_t bpb = nvn_fmt_bpb(f, &bw, &bh);
        const int k = bw == 1 && bh == 1 ? (bpb == 1 ? 0 : bpb == 8 ? 1 : bpb == 16 ? 2 : -1)
                      : bw == 4 && bh == 4 ? (bpb == 8 ? 3 : bpb == 16 ? 4 : -1)
                                           : -1;
        if (k >= 0 && !kind[k]) kind[k] = f;
        if (kind[0] && kind[1] && kind[2] && kind[3] && kind[4]) break;
    }
    for (int32_t f : kind) {
        if (!f) continue;
        const nvn_texdesc d2 = desc(NVN_TEXTURE_TARGET_2D, f, 300, 170, 1, 3);
        const nvn_texdesc da = desc(NVN_TEXTURE_TARGET_2D_ARRAY, f, 96, 80, 3, 2);
        const nvn_texdesc d3 = desc(NVN_TEXTURE_TARGET_3D, f, 72, 40, 5, 2);
        for (uint32_t level = 0; level < 2; level++)
            if (!check_box(d2, level, 0) || !check_box(da, level, 2) || !check_box(d3, level, 0)) return 0;
    }
    return 1;
}

void void_extent(uint8_t* b, const uint8_t rgba[4], uint64_t first = 0xfffffffffffffdfcull) {
    memcpy(b, &first, 8);
    for (int c = 0; c < 4; c++) {
        const uint16_t v = (uint16_t)(rgba[c] * 257);
        memcpy(b + 8 + 2 * c, &v, 2);
    }
}

int astc_test() {
    for (const auto& dim : kDims) {
        const int bw = dim[0], bh = dim[1];
        uint8_t blocks[6 * 16], colours[6][4];
        for (int k = 0; k < 6; k++) {
            for (int c = 0; c < 4; c++) colours[k][c] = rnd8();
            void_extent(blocks + 16 * k, colours[k]);
        }
        const uint32_t w = 3 * bw - 1, h = 2 * bh - 1;
        std::vector<uint8_t> out(4ull * w * h);
        for (int srgb = 0; srgb < 2; srgb++) {
            astc_decode_ldr(blocks, w, h, bw, bh, srgb, out.data());
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < w; x++)
                    if (memcmp(&out[4 * (y * w + x)], colours[(y / bh) * 3 + x / bw], 4)) {
                        printf("probe-vkmem: FAIL astc %ux%u void extent at (%u,%u)\n", bw, bh, x, y);
                        return 0;
                    }
        }
        uint8_t hdr[16], texels[12 * 12 * 4];
        const uint64_t first = 0xfffffffffffffffcull, colour = 0xdef09abc56781234ull;
        memcpy(hdr, &first, 8);
        memcpy(hdr + 8, &colour, 8);
        uint32_t t0;
        const int ok = astc_decode_block(hdr, bw, bh, 0, texels);
        memcpy(&t0, texels, 4);
        if (ok || t0 != 0xffff00ffu) {
            printf("probe-vkmem: FAIL astc %ux%u HDR void extent is not an error block\n", bw, bh);
            return 0;
        }
        g_astc_blocks += 7;
    }
    const uint8_t high[4] = {0xff, 0x80, 0x01, 0xff};
    uint8_t b[16], texels[16 * 4];
    const uint64_t first = 0xfffffffffffffdfcull, colour = 0xffff01008000ff00ull;
    memcpy(b, &first, 8);
    memcpy(b + 8, &colour, 8);
    astc_decode_block(b, 4, 4, 1, texels);
    if (memcmp(texels, high, 4)) {
        printf("probe-vkmem: FAIL astc sRGB void extent\n");
        return 0;
    }
    g_astc_blocks += 1;
    for (const auto& dim : kDims) {
        const int bw = dim[0], bh = dim[1];
        const uint32_t n = (uint32_t)(up(1021, bw) * up(517, bh));
        std::vector<uint8_t> blocks(16ull * n);
        fill_random(blocks.data(), blocks.size());
        for (int srgb = 0; srgb < 2; srgb++) {
            std::vector<uint8_t> a(1021ull * 517 * 4, 0x11), m(1021ull * 517 * 4, 0x22);
            astc_decode_ldr(blocks.data(), 1021, 517, bw, bh, srgb, a.data());
            astc_decode_ldr_mt(blocks.data(), 1021, 517, bw, bh, srgb, m.data());
            if (a != m) {
                printf("probe-vkmem: FAIL astc %ux%u: the worker-pool decode differs from astc_decode_ldr\n", bw, bh);
                return 0;
            }
        }
        g_astc_blocks += n;
    }
    return 1;
}

int format_test() {
    if (!vk_init()) {
        printf("probe-vkmem: FAIL vk_init\n");
        return 0;
    }
    printf("probe-vkmem: GPU %s\n", vk_ctx()->props.deviceName);
    for (int32_t f = 0; f <= 156; f++) {
        TexVkFormat t;
        if (!tex_vk_format(f, &t)) {
            n_unmapped++;
            printf("probe-vkmem: unmapped %#x: %s\n", f, t.reason ? t.reason : "(no reason)");
            if (!t.reason) return 0;
            continue;
        }
        n_mapped++;
        if (t.vk != t.ideal) n_fallback++;
        if (t.astc_bw) {
            int bw, bh;
            const uint32_t bpb = nvn_fmt_bpb(f, &bw, &bh);
            if (bpb != 16 || bw != t.astc_bw || bh != t.astc_bh) {
                printf("probe-vkmem: FAIL ASTC format %#x: block %dx%d/%u bytes, table says %ux%u\n", f, bw, bh, bpb,
                       t.astc_bw, t.astc_bh);
                return 0;
            }
        }
        if (tex_vk_format_supported(&t)) {
            n_supported++;
        } else {
            n_unsupported++;
            printf("probe-vkmem: unsupported %#x: VkFormat %d lacks features %#x on this GPU\n", f, t.vk, t.need);
        }
    }
    TexVkFormat a, d;
    const int rgba8 = tex_vk_format(121, &a) && tex_vk_format_supported(&a);
    const int d32s8 = tex_vk_format(53, &d) && d.vk == VK_FORMAT_D32_SFLOAT_S8_UINT && tex_vk_format_supported(&d);
    if (!rgba8 || !d32s8) {
        printf("probe-vkmem: FAIL fallback formats (RGBA8 %d, D32S8 %d)\n", rgba8, d32s8);
        return 0;
    }
    return 1;
}

}  // namespace

int probe_vkmem_run(int corrupt) {
    g_rng = 0x9e3779b97f4a7c15ull;
    g_corrupt = corrupt;
    g_cases = g_astc_blocks = n_mapped = n_supported = n_unsupported = n_unmapped = n_fallback = 0;
    if (!layout_test() || !box_test() || !astc_test() || !format_test()) return 1;
    printf("probe-vkmem: cpu part passed (%u deswizzle cases, %u astc blocks, formats: %u mapped, %u supported by the "
           "GPU, %u unsupported by the GPU, %u unmapped, %u with a fallback)\n",
           g_cases, g_astc_blocks, n_mapped, n_supported, n_unsupported, n_unmapped, n_fallback);
    printf("probe-vkmem: GPU part not run: the texture cache is not built yet (0 GPU checks)\n");
    vk_mem_shutdown();
    vk_shutdown();
    printf("probe-vkmem: FAILED (the GPU part is not built, %d validation errors)\n", vk_validation_errors_total());
    return 1;
}

int probe_vkmem() { return probe_vkmem_run(0); }

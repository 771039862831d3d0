// --probe-vkmem: block-linear layouts against a reference placement written here, boxes in and out
// of texture storage, the CPU ASTC decoder on special and random blocks, and the Vulkan format of
// every NVN format; then on the GPU guest memory pools, the write watch, file reads into watched
// memory, virtual pools and textures.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/memory.h"
#include "runtime/core/probe.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/tex_deswizzle.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_probe.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture.h"

namespace {

// State of the xorshift generator behind all test data. It must never be zero, since xorshift
// would then return zero forever. probe_vkmem_run seeds it with a constant, so a run repeats the
// same sequence; adding or removing an rnd8 call changes the data of the checks after it.
uint64_t g_rng;
// Nonzero values plant one mismatch so that a run has to fail: 1 flips a bit in ref_swizzle's
// output, 2 rejects the first row of a box read, 3 flips a bit in the expected level 0 of a
// texture.
int g_corrupt;
// Tallies for the summary lines. They decide nothing; a check fails through its return value.
uint32_t g_cases, g_astc_blocks, n_mapped, n_supported, n_unsupported, n_unmapped, n_fallback;

// Width and height in texels of the 2D ASTC block footprints; astc_test runs its void-extent and
// random-block checks on each.
const int kDims[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                          {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// One xorshift step, returning bits 32 to 39 of the new state. The result stays within 0 to 255,
// so a remainder by a larger number reaches just the first 256 values.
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

// Division rounded up, for b above zero: up(92, 64) is 155 / 64 = 2.
uint64_t up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Bytes of a level with every block filled out. For 92 bytes by 19 rows by 5 slices with th 1 and
// td 1, that is 2 GOB columns, 2 block rows of 16 rows, 3 block slices and 2048 bytes per column
// of a block: 2 * 2 * 3 * 2048 = 24576.
uint64_t bl_size(uint64_t row_bytes, uint64_t rows, uint64_t slices, uint32_t th, uint32_t td) {
    return up(row_bytes, 64) * up(rows, 8ull << th) * up(slices, 1ull << td) * (512ull << (th + td));
}

// The reference layout: GOBs nested as slice of blocks, row of blocks, GOB column, slice in the
// block, GOB row in the block, each GOB the next 512 bytes.
void ref_swizzle(const uint8_t* lin, uint8_t* bl, uint64_t row_bytes, uint64_t rows, uint64_t slices, uint32_t th,
                 uint32_t td) {
    const uint64_t gh = 1ull << th, gd = 1ull << td, cols = up(row_bytes, 64);
    // Counts GOBs in storage order. It also advances over GOBs that lie wholly outside the image,
    // because the skip below drops single bytes, not GOBs; otherwise everything after a partly
    // filled block would land too early.
    uint64_t gob = 0;
    for (uint64_t zb = 0; zb < up(slices, gd); zb++)
        for (uint64_t yb = 0; yb < up(rows, 8 * gh); yb++)
            for (uint64_t c = 0; c < cols; c++)
                for (uint64_t zs = 0; zs < gd; zs++)
                    for (uint64_t gr = 0; gr < gh; gr++, gob++)
                        for (uint64_t gy = 0; gy < 8; gy++)
                            for (uint64_t gx = 0; gx < 64; gx++) {
                                const uint64_t x = c * 64 + gx, y = (yb * gh + gr) * 8 + gy, z = zb * gd + zs;
                                // Padding bytes are left as the caller filled them. check_swizzle
                                // and layout_test rely on this to tell padding from image bytes.
                                if (x >= row_bytes || y >= rows || z >= slices) continue;
                                // Byte position inside the 64 by 8 GOB, built from 16-byte runs.
                                // For gx 37 and gy 5: 256 for the right half, 2 * 64 for row pair
                                // 2, 0 for the left 16 bytes of that half, 16 for the odd row and
                                // 5 within the run, which gives 405.
                                const uint64_t off = ((gx / 32) % 2) * 256 + ((gy / 2) % 4) * 64 +
                                                     ((gx / 16) % 2) * 32 + (gy % 2) * 16 + gx % 16;
                                bl[gob * 512 + off] = lin[(z * rows + y) * row_bytes + x];
                            }
    if (g_corrupt == 1 && row_bytes * rows * slices != 0) bl[0] ^= 1;   // a wrong reference byte
}

// Checks tex_bl_copy in both directions against ref_swizzle on random data and returns 1 on a
// match. Row is in bytes and already includes the texel size; bpb serves just the messages.
int check_swizzle(uint64_t row, uint64_t rows, uint64_t slices, uint32_t th, uint32_t td, uint32_t bpb) {
    std::vector<uint8_t> lin(row * rows * slices);
    fill_random(lin.data(), lin.size());
    const uint64_t n = bl_size(row, rows, slices, th, td);
    // Both buffers start with the same filler, so a padding byte written by tex_bl_copy shows up
    // as a difference, as does an image byte it misses.
    std::vector<uint8_t> ref(n, 0xee), got(n, 0xee);
    ref_swizzle(lin.data(), ref.data(), row, rows, slices, th, td);
    // The block-linear pitch is passed as the plain row length, not rounded to 64. The result can
    // match only if tex_bl_copy lays out the same up(row, 64) GOB columns as the reference.
    tex_bl_copy(got.data(), lin.data(), row, row, row, rows, slices, th, td, 0);
    if (ref != got) {
        printf("probe-vkmem: FAIL swizzle bpb=%u th=%u td=%u %llux%llux%llu differs from the reference\n", bpb, th, td,
               (unsigned long long)row, (unsigned long long)rows, (unsigned long long)slices);
        return 0;
    }
    std::vector<uint8_t> back(lin.size(), 0);
    // Reads the reference buffer rather than the one tex_bl_copy wrote, so an error made the same
    // way in both directions cannot cancel out.
    tex_bl_copy(ref.data(), back.data(), row, row, row, rows, slices, th, td, 1);
    if (back != lin) {
        printf("probe-vkmem: FAIL deswizzle bpb=%u th=%u td=%u %llux%llux%llu differs from the source\n", bpb, th, td,
               (unsigned long long)row, (unsigned long long)rows, (unsigned long long)slices);
        return 0;
    }
    g_cases++;
    return 1;
}

// Results of nvn_deswizzle_geom for one level of one layer. Row and pitch are in bytes, rows in
// block rows, base is a byte offset into the texture storage, and th and td are log2 GOB counts.
struct Geom {
    uint64_t row, pitch, rows, slices, base;
    uint32_t th, td, bpb;
};

// Turns the 0 or -1 result into a bool; on false the contents of g must not be used.
bool geom(const nvn_texdesc& d, uint32_t level, uint32_t layer, Geom* g) {
    return nvn_deswizzle_geom(&d, level, layer, &g->row, &g->pitch, &g->rows, &g->slices, &g->base, &g->th, &g->td,
                              &g->bpb) == 0;
}

// Single-sampled descriptor with the remaining fields zero. Depth carries the layer count of an
// array and the slice count of a 3D texture, as box_test uses it.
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

// First compares the bare copy with the reference over many shapes, then the descriptor-driven
// nvn_deswizzle and nvn_swizzle on each level of one mipmapped texture. Stops at the first
// failure.
int layout_test() {
    // Three shapes for each texel size and block height: a mid-sized level, a single texel, and
    // one with 9 rows, which is one row more than a GOB holds. At 1 byte per texel the last is 70
    // bytes wide and spills 6 bytes into a second GOB column.
    for (uint32_t bpb : {1u, 2u, 4u, 8u, 16u})
        for (uint32_t th = 0; th <= 5; th++)
            if (!check_swizzle(37 * bpb, 61, 1, th, 0, bpb) || !check_swizzle(bpb, 1, 1, th, 0, bpb) ||
                !check_swizzle(70 * bpb, 9, 1, th, 0, bpb))
                return 0;
    // Five slices never fill the last block in depth: block depths of 2, 4 and 8 slices give 3, 2
    // and 1 blocks with 1, 3 and 3 slices of padding.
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
        // Linear rows are spaced 16 bytes wider than their data, so a copy that confuses pitch
        // with row length goes wrong here. The reference needs tight rows, hence the repacking
        // below.
        const uint64_t pitch = g.row + 16;
        std::vector<uint8_t> lin(pitch * g.rows);
        if (nvn_deswizzle(&d, level, 0, storage.data(), lin.data(), pitch)) {
            printf("probe-vkmem: FAIL nvn_deswizzle level %u\n", level);
            return 0;
        }
        std::vector<uint8_t> tight(g.row * g.rows);
        for (uint64_t r = 0; r < g.rows; r++) memcpy(&tight[r * g.row], &lin[r * pitch], g.row);
        const uint64_t n = bl_size(g.row, g.rows, 1, g.th, g.td);
        // The storage was random, so its padding has no predictable value. Swizzling the same rows
        // over a 0x00 and a 0xff background leaves the two equal exactly where the reference wrote
        // image bytes; only those are compared with the storage.
        std::vector<uint8_t> a(n, 0), b(n, 0xff);
        ref_swizzle(tight.data(), a.data(), g.row, g.rows, 1, g.th, g.td);
        ref_swizzle(tight.data(), b.data(), g.row, g.rows, 1, g.th, g.td);
        for (uint64_t i = 0; i < n; i++)
            if (a[i] == b[i] && (g.base + i >= storage.size() || a[i] != storage[g.base + i])) {
                printf("probe-vkmem: FAIL level %u differs from the reference at byte %zu\n", level, (size_t)i);
                return 0;
            }
        std::vector<uint8_t> copy(storage.begin() + (long)g.base, storage.begin() + (long)(g.base + n));
        // Writes back the rows just read. Every byte of the footprint must stay as it was,
        // including the random padding, so nvn_swizzle may not clear or touch padding.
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

// Reads and writes eight random boxes of one level. Two models run side by side: storage in
// block-linear form and lin as its linear image. Both take over each written box, so later rounds
// also check the results of earlier ones.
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
    // Texels or compressed blocks in a row. Boxes are picked in these units and then scaled to
    // bytes, so none cuts through a texel or block.
    const uint64_t bpr = g.row / g.bpb;
    for (int k = 0; k < 8; k++) {
        // Each box has at least one texel and ends inside the level. With 300 texels across and xb
        // 250, wb falls between 1 and 50.
        const uint64_t xb = rnd8() % bpr, wb = rnd8() % (bpr - xb) + 1, y = rnd8() % g.rows,
                       h = rnd8() % (g.rows - y) + 1;
        // The slice is drawn just for levels with several slices. The 8 spare bytes at the end of
        // each row keep the 0xab filler and reveal a read that runs past the box width.
        const uint64_t z = g.slices > 1 ? rnd8() % g.slices : 0, x = xb * g.bpb, w = wb * g.bpb, pitch = w + 8;
        std::vector<uint8_t> box(pitch * h, 0xab);
        bool ok = nvn_texels_box(&d, level, layer, x, y, z, w, h, storage.data(), box.data(), pitch, 1) == 0;
        for (uint64_t i = 0; ok && i < h; i++) {
            // The model holds the slices one after another, so the box row is found at slice z,
            // row y + i, byte x.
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
        // The spare bytes become random too. They are not copied into lin, so if the box write let
        // them reach storage, the comparison below would fail.
        fill_random(box.data(), box.size());
        for (uint64_t i = 0; i < h; i++) memcpy(&lin[(z * g.rows + y + i) * g.row + x], &box[i * pitch], w);
        // The expected storage comes from rewriting the whole level out of the updated model.
        // Comparing complete storages also catches a box write that strays into padding, another
        // level or another layer.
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
    // Format 0 is left out because a zero in kind means that no format has been found. The search
    // ends early once all five slots are filled; a slot still empty at the end is skipped in the
    // loop below.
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
        // Three shapes that place a level differently: a 2D texture with a mip chain, the last
        // layer of an array, and a 3D texture whose 5 slices do not fill a block depth of 2, 4 or
        // 8. Levels 0 and 1 are tested; the third 2D level is there to show stray writes.
        const nvn_texdesc d2 = desc(NVN_TEXTURE_TARGET_2D, f, 300, 170, 1, 3);
        const nvn_texdesc da = desc(NVN_TEXTURE_TARGET_2D_ARRAY, f, 96, 80, 3, 2);
        const nvn_texdesc d3 = desc(NVN_TEXTURE_TARGET_3D, f, 72, 40, 5, 2);
        for (uint32_t level = 0; level < 2; level++)
            if (!check_box(d2, level, 0) || !check_box(da, level, 2) || !check_box(d3, level, 0)) return 0;
    }
    return 1;
}

// Builds an ASTC void-extent block, which gives one colour to the whole footprint: 8 header bytes,
// then R, G, B and A as 16-bit values. The default header has all extent coordinates set to ones
// and the HDR bit, bit 9, clear.
void void_extent(uint8_t* b, const uint8_t rgba[4], uint64_t first = 0xfffffffffffffdfcull) {
    memcpy(b, &first, 8);
    for (int c = 0; c < 4; c++) {
        // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080. Reducing it
        // to 8 bits gives the original byte whether the decoder rounds or takes the high half.
        const uint16_t v = (uint16_t)(rgba[c] * 257);
        memcpy(b + 8 + 2 * c, &v, 2);
    }
}

// Checks known colours and the error block for each footprint, then the sRGB reduction of 16-bit
// colours, and last that the single-threaded and worker-pool decoders agree on random blocks.
int astc_test() {
    for (const auto& dim : kDims) {
        const int bw = dim[0], bh = dim[1];
        uint8_t blocks[6 * 16], colours[6][4];
        for (int k = 0; k < 6; k++) {
            for (int c = 0; c < 4; c++) colours[k][c] = rnd8();
            void_extent(blocks + 16 * k, colours[k]);
        }
        // One texel short of 3 by 2 blocks, so the right and bottom blocks are clipped. With 4x4
        // blocks the image is 11x7, and texel (9, 5) belongs to block (5 / 4) * 3 + 9 / 4 = 5.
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
        // Same header as in void_extent but with bit 9 set, which marks an HDR colour. An LDR
        // decode must return 0 and fill the block with the error colour, opaque magenta: bytes ff
        // 00 ff ff, read as 0xffff00ff on a little-endian host.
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
    // Channels in memory order are 0xff00, 0x8000, 0x0100 and 0xffff. An sRGB decode keeps the
    // high byte of each. Red tells the two methods apart: the high byte is 255, while scaling
    // 0xff00 to 8 bits with rounding would give 254.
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
        // 1021 and 517 are not multiples of any footprint width or height, so the last column and
        // row of blocks are clipped each time. For 4x4 this makes 256 * 130 = 33280 blocks.
        const uint32_t n = (uint32_t)(up(1021, bw) * up(517, bh));
        std::vector<uint8_t> blocks(16ull * n);
        fill_random(blocks.data(), blocks.size());
        for (int srgb = 0; srgb < 2; srgb++) {
            // Different fillers make a texel that both decoders leave unwritten count as a
            // difference instead of a match.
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

// Starts Vulkan, which stays up for test_gpu and is shut down by probe_vkmem_run. An unmapped
// format passes if it comes with a reason, and one the GPU cannot use is merely reported; the
// device decides that, not the table.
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
        // The format chosen differs from the ideal one, which counts as a fallback.
        if (t.vk != t.ideal) n_fallback++;
        if (t.astc_bw) {
            int bw, bh;
            const uint32_t bpb = nvn_fmt_bpb(f, &bw, &bh);
            // The layout code and the Vulkan table each hold the ASTC footprint. They have to
            // agree, or storage would be split into blocks of one size and decoded as another.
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
    // These two formats must work on the GPU, unlike the rest. The mapping call comes first in
    // each chain, so d is read only after tex_vk_format has accepted the code.
    const int d32s8 = tex_vk_format(53, &d) && d.vk == VK_FORMAT_D32_SFLOAT_S8_UINT && tex_vk_format_supported(&d);
    if (!rgba8 || !d32s8) {
        printf("probe-vkmem: FAIL fallback formats (RGBA8 %d, D32S8 %d)\n", rgba8, d32s8);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The GPU part: guest memory pools on the device, the write watch, file reads into watched
// memory, virtual pools, and textures uploaded, rewritten, read back, slotted and sampled.

uint32_t g_gpu_checks;
// Pages the write watch reported after a GPU copy, and after a buffered and an unbuffered file
// read. They are printed but not tested, so any count passes.
uint64_t g_gpu_seen, g_rf_seen[2];

int gfail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints one failure line and returns 0, so a check can end with return gfail(...). The attribute
// on the declaration lets the compiler check the arguments against the format.
int gfail(const char* fmt, ...) {
    printf("probe-vkmem: FAIL ");
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    return 0;
}

// Fills in a pool by hand without registering it; vk_pool_init must follow before its addresses
// resolve.
pool_t make_pool(uint32_t flags, uint64_t mem, uint64_t size, uint64_t game_mem, uint64_t span) {
    pool_t p = {};
    p.magic = MAGIC_POOL;
    p.flags = flags;
    p.mem = (uint8_t*)mem;
    p.size = size;
    p.game_mem = (uint8_t*)game_mem;
    p.span = span;
    return p;
}

// Builds a 2D texture at a byte offset in a pool. It keeps a pointer to the pool, so the pool must
// stay in place as long as the texture is used. Each caller passes a serial of its own.
tex_t make_tex(pool_t* pool, uint64_t off, int32_t format, uint32_t w, uint32_t h, uint32_t levels, uint64_t serial) {
    tex_t t = {};
    t.magic = MAGIC_TEX;
    t.d.target = NVN_TEXTURE_TARGET_2D;
    t.d.format = format;
    t.d.width = w;
    t.d.height = h;
    t.d.depth = 1;
    t.d.levels = levels;
    nvn_tex_layout(&t.d, &t.L);
    t.mem = pool->mem + off;
    t.pool = pool;
    t.off = (int64_t)off;
    t.serial = serial;
    return t;
}

// One buffer copy on the upload batch, made visible to the host, and waited for.
void copy_wait(VkBuffer src, uint64_t src_off, VkBuffer dst, uint64_t dst_off, uint64_t n) {
    // The flush with 1 also submits and waits for work recorded earlier in the upload batch. The
    // callers still invalidate the destination allocation before reading it through its mapping.
    VkCommandBuffer cb = vk_upload_begin();
    const VkBufferCopy c = {src_off, dst_off, n};
    rc_vkCmdCopyBuffer(cb, src, dst, 1, &c);
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                      VK_ACCESS_2_HOST_READ_BIT);
    vk_upload_end();
    vk_upload_flush(1);
}

// Expected contents per level as tight linear rows, filled by fill_storage and compared by
// read_back.
struct Refs {
    std::vector<uint8_t> lvl[16];
};

// Writes random texels for all levels straight into the texture's memory with the reference
// layout, not the code under test, and keeps the linear form in refs. Calling it again simulates a
// game rewriting its texture.
int fill_storage(const tex_t& t, Refs* refs) {
    for (uint32_t l = 0; l < t.d.levels; l++) {
        uint64_t row, pitch, rows, slices, base;
        uint32_t th, td, bpb;
        if (nvn_deswizzle_geom(&t.d, l, 0, &row, &pitch, &rows, &slices, &base, &th, &td, &bpb) != 0)
            return gfail("geometry of level %u", l);
        std::vector<uint8_t>& lin = refs->lvl[l];
        lin.resize(row * rows);
        fill_random(lin.data(), lin.size());
        std::vector<uint8_t> bl(bl_size(row, rows, 1, th, td), 0);
        ref_swizzle(lin.data(), bl.data(), row, rows, 1, th, td);
        // The reference covers the level's whole block-linear footprint; storage past the texture's
        // end is not written.
        const uint64_t n = std::min<uint64_t>(bl.size(), t.L.size - base);
        memcpy(t.mem + base, bl.data(), n);
        if (g_corrupt == 3 && l == 0) lin[7] ^= 0x40;   // a wrong reference byte
    }
    return 1;
}

// Reads one whole level and compares it with refs: from_image 1 takes it from the Vulkan image, 0
// from the texture storage.
int read_back(const tex_t& t, uint32_t level, const Refs& refs, int from_image, const char* name) {
    uint64_t row, pitch, rows, slices, base;
    uint32_t th, td, bpb;
    nvn_deswizzle_geom(&t.d, level, 0, &row, &pitch, &rows, &slices, &base, &th, &td, &bpb);
    view_t v = {};
    v.bits = VIEW_SET_LEVELS;
    v.base_level = (uint8_t)level;
    v.nlevels = 1;
    // The region is given in texels, with each side at least 1, while the buffer is sized in bytes
    // and block rows. A 64x48 BC1 level, with 8 bytes per 4x4 block, is thus 128 bytes by 12 rows.
    const uint32_t w = std::max(t.d.width >> level, 1u), h = std::max(t.d.height >> level, 1u);
    const NVNcopyRegion r = {0, 0, 0, (int32_t)w, (int32_t)h, 1};
    std::vector<uint8_t> got(row * rows, 0xcd);
    int ok = 1;
    if (from_image) ok = vk_texture_read_image(&t, &v, &r, got.data(), row, row * rows);
    else vk_read_texels(&t, &v, &r, got.data(), row, row * rows);
    if (!ok || got != refs.lvl[level])
        return gfail("%s level %u (%ux%u, format %#x) read back %s the CPU reference", name, level, w, h, t.d.format,
                     ok ? "differs from" : "failed against");
    g_gpu_checks++;
    return 1;
}

// Checks a pool that shares heap memory with the GPU: address resolution, copies in both
// directions and the tracking of writes. The pool is 0x40000 bytes, or 64 pages of 4 KiB, which is
// why the page lists have 64 entries.
int test_import(pool_t* imp) {
    const uint64_t base = (uint64_t)imp->mem, size = imp->size;
    if (!vk_pool_init(imp)) return gfail("vk_pool_init of a CPU-visible pool at %#llx", (unsigned long long)base);
    VkMemSpan sp;
    // The offset counts from the start of the pool and avail runs to its end, here 0x40000 -
    // 0x1000 = 0x3f000, not just the requested length.
    if (!vk_mem_resolve(base + 0x1000, 0x20000, &sp) || sp.offset != 0x1000 || sp.avail != size - 0x1000)
        return gfail("resolve inside the imported pool (offset %#llx, avail %#llx)", (unsigned long long)sp.offset,
                     (unsigned long long)sp.avail);
    if (vk_mem_resolve(base + size - 16, 32, &sp)) return gfail("a range past the pool end resolved");
    g_gpu_checks += 2;

    const uint64_t n = 128 * 1024;
    VkBuffer stg;
    VmaAllocation sa;
    uint8_t* map = (uint8_t*)vk_staging(n, &stg, &sa);
    fill_random(map, n);
    vmaFlushAllocation(vk_ctx()->vma, sa, 0, VK_WHOLE_SIZE);
    vk_mem_resolve(base + 0x1000, n, &sp);
    uint64_t pages[64];
    // The result is dropped on purpose: the call takes earlier writes off the watch so that the
    // count after the copy starts afresh.
    mem_written_pages(base, size, pages, 64);
    // The range is announced as pending before the copy is recorded and reported as written after
    // the flush has waited for it. The CPU compares the memory only after both.
    vk_mem_gpu_pending(base + 0x1000, n);
    VkCommandBuffer cb = vk_upload_begin();
    const VkBufferCopy c = {0, sp.offset, n};
    rc_vkCmdCopyBuffer(cb, stg, sp.buffer, 1, &c);
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                      VK_ACCESS_2_TRANSFER_READ_BIT);
    vk_upload_end();
    vk_upload_flush(1);
    vk_gpu_written(base + 0x1000, n);
    if (memcmp((const void*)(base + 0x1000), map, n) != 0)
        return gfail("GPU copy into the imported heap range differs from the source");
    g_gpu_seen = mem_written_pages(base, size, pages, 64);
    printf("probe-vkmem: GPU copy of 128 KiB into the imported heap: equal; write watch reported %llu of 32 pages\n",
           (unsigned long long)g_gpu_seen);

    // These four pages start at 0x30000, past the copy's range, which ends at 0x21000. The watch
    // must therefore list exactly 0x30000 to 0x33000, in ascending order.
    uint8_t* cpu = (uint8_t*)(base + 0x30000);
    fill_random(cpu, 16384);
    const uint64_t seen = mem_written_peek(base, size, pages, 64);
    if (seen != 4 || pages[0] != base + 0x30000 || pages[3] != base + 0x33000)
        return gfail("CPU writes to 4 pages: %llu reported", (unsigned long long)seen);
    vk_mem_resolve(base + 0x30000, 16384, &sp);
    // Has to come after the CPU writes and before the GPU copy that reads them.
    vk_mem_shadow_sync();
    copy_wait(sp.buffer, sp.offset, stg, 0, 16384);
    vmaInvalidateAllocation(vk_ctx()->vma, sa, 0, VK_WHOLE_SIZE);
    if (memcmp(map, cpu, 16384) != 0) return gfail("GPU read of CPU-written heap differs");
    vk_defer_buffer(stg, sa);

    uint32_t g1, g2, g3, g4;
    // Each call hands back a new generation that the next one compares against. A store at 0x8000
    // must show after g1, nothing after g2, and an explicitly reported range after g3 although no
    // byte was stored. The results are 1 for written, 0 for unchanged and -1 for an address that
    // is not tracked.
    vk_mem_changed(base, size, 0, &g1);
    *(volatile uint8_t*)(base + 0x8000) = rnd8();
    if (vk_mem_changed(base + 0x8000, 4096, g1, &g2) != 1) return gfail("a CPU write after a generation is not seen");
    if (vk_mem_changed(base, size, g2, &g3) != 0)
        return gfail("no write since the last generation is reported as written");
    vk_guest_written(base + 0x9000, 4);
    if (vk_mem_changed(base + 0x9000, 4096, g3, &g4) != 1) return gfail("an explicit guest_written range is not seen");
    if (vk_mem_changed(0x7010000000ull, 4096, 0, &g4) != -1) return gfail("the kernel region is reported as tracked");
    printf("probe-vkmem: write watch: CPU writes reported page-exact; generations see CPU and explicit writes\n");
    g_gpu_checks += 7;
    return 1;
}

// Reads a file directly into watched pool memory, once buffered and once unbuffered, and checks
// that the bytes arrive. A write watch must not make such a read fail or come up short.
int test_read_file(pool_t* imp) {
    char dir[512], path[600];
    if (!plat_temp_dir(dir, sizeof dir)) return gfail("temp directory");
    // The process id in the name keeps probes running at the same time from using one file.
    snprintf(path, sizeof path, "%s/tvk-%u.tmp", dir, (unsigned)getpid());
    std::vector<uint8_t> data(8192);
    fill_random(data.data(), data.size());
    if (!plat_file_write(path, data.data(), data.size())) return gfail("temp file write");
    const char* names[2] = {"buffered", "unbuffered"};
    for (int k = 0; k < 2; k++) {
        PlatFile* f = k ? plat_file_open_unbuffered(path) : plat_file_open(path);
        if (!f) {
            plat_file_delete(path);
            return gfail("temp file open");
        }
        // Each mode gets its own two pages, aligned to 4 KiB as suits unbuffered reads, so the
        // bytes of the first read cannot pass for those of the second.
        const uint64_t at = (uint64_t)imp->mem + (k ? 0x3a000 : 0x38000);
        uint64_t pages[4];
        mem_written_pages(at, 8192, pages, 4);
        const uint64_t t0 = plat_now_ns();
        const int64_t got = plat_file_pread(f, (void*)at, 8192, 0);
        const uint64_t us = (plat_now_ns() - t0) / 1000;
        plat_file_close(f);
        if (got != 8192 || memcmp((const void*)at, data.data(), 8192) != 0) {
            plat_file_delete(path);
            return gfail("ReadFile (%s) result", names[k]);
        }
        g_rf_seen[k] = mem_written_pages(at, 8192, pages, 4);
        printf("probe-vkmem: ReadFile %s of 8 KiB into a watched page: %llu us, write watch saw %llu of 2 pages\n",
               names[k], (unsigned long long)us, (unsigned long long)g_rf_seen[k]);
    }
    plat_file_delete(path);
    g_gpu_checks += 2;
    return 1;
}

// Maps parts of a physical pool into a virtual one in 64 KiB pages and follows addresses through
// the mapping. It leaves phys initialised, which test_textures depends on.
int test_virtual(pool_t* phys, pool_t* virt) {
    if (!vk_pool_init(phys) || !vk_pool_init(virt)) return gfail("vk_pool_init of physical / virtual pools");
    // Virtual pages 0 and 1 map to physical offset 0x20000, and virtual page 5 maps to physical
    // offset 0. Virtual address 0x10010 thus resolves to 0x30010, while pages 2 to 4 stay empty.
    const nvn_mapping_t maps[2] = {{(uint64_t)phys, 0x20000, 0, 0x20000, 0}, {(uint64_t)phys, 0, 0x50000, 0x10000, 0}};
    if (!vk_pool_map_virtual(virt, 2, maps)) return gfail("MapVirtual of 2 requests");
    const uint64_t v = (uint64_t)virt->mem;
    VkMemSpan ps, sp;
    if (!vk_mem_resolve((uint64_t)phys->mem, 0x40000, &ps) || ps.offset != 0 || !ps.alloc)
        return gfail("resolve of the physical pool");
    if (!vk_mem_resolve(v + 8, 4, &sp) || sp.buffer != ps.buffer || sp.offset != 0x20008)
        return gfail("virtual page 0 -> %#llx", (unsigned long long)sp.offset);
    if (!vk_mem_resolve(v + 0x10010, 16, &sp) || sp.buffer != ps.buffer || sp.offset != 0x30010)
        return gfail("virtual page 1 -> %#llx", (unsigned long long)sp.offset);
    // Starts in the middle of page 0 and runs to the end of page 1. Both are neighbours in
    // physical memory too, so one span covers them; avail stops at 0x20000, where the unmapped
    // page 2 begins.
    if (!vk_mem_resolve(v + 0x8000, 0x18000, &sp) || sp.avail != 0x18000)
        return gfail("contiguous pages 0-1 (avail %#llx)", (unsigned long long)sp.avail);
    if (vk_mem_resolve(v + 0x18000, 0x10000, &sp)) return gfail("a range into unmapped page 2 resolved");
    if (vk_mem_resolve(v + 0x20000, 4, &sp)) return gfail("unmapped page 2 resolved");
    VkMemSpan p5;
    if (!vk_mem_resolve(v + 0x50000, 0x10000, &p5) || p5.offset != 0 || p5.alloc_offset != 0)
        return gfail("virtual page 5 -> %#llx", (unsigned long long)p5.offset);

    VkCommandBuffer cb = vk_upload_begin();
    // Fills bytes 256 to 511 through the virtual page and reads them back through the physical
    // pool at the same offset. The barrier is needed because fill and copy touch the same memory
    // under two addresses.
    vkCmdFillBuffer(cb, p5.buffer, p5.offset + 256, 256, 0xa5c3a5c3u);
    rc_memory_barrier(cb, VK_FILL_STAGES, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                      VK_ACCESS_2_TRANSFER_READ_BIT);
    vk_upload_end();
    VkBuffer stg;
    VmaAllocation sa;
    uint32_t* words = (uint32_t*)vk_staging(256, &stg, &sa);
    copy_wait(ps.buffer, 256, stg, 0, 256);
    vmaInvalidateAllocation(vk_ctx()->vma, sa, 0, VK_WHOLE_SIZE);
    int same = 1;
    for (int i = 0; i < 64; i++) same &= words[i] == 0xa5c3a5c3u;
    vk_defer_buffer(stg, sa);
    if (!same) return gfail("a GPU fill through virtual page 5 is not in physical page 0");

    // A mapping without a pool removes the pages it covers, here just virtual page 0. Page 1 came
    // from the same request and must survive.
    const nvn_mapping_t unmap = {0, 0, 0, 0x10000, 0};
    if (!vk_pool_map_virtual(virt, 1, &unmap)) return gfail("MapVirtual unmap");
    if (vk_mem_resolve(v + 8, 4, &sp)) return gfail("unmapped page 0 still resolves");
    if (!vk_mem_resolve(v + 0x10000, 4, &sp) || sp.offset != 0x30000) return gfail("page 1 lost by unmapping page 0");
    printf("probe-vkmem: virtual pool: 3 pages mapped, 1 unmapped, resolution and a GPU write through the alias "
           "correct\n");
    g_gpu_checks += 12;
    return 1;
}

// Follows textures from storage to image and back, including changed storage, a texture bound to
// physical pool memory, and slots. It needs phys from test_virtual.
int test_textures(pool_t* texp, pool_t* phys) {
    if (!vk_pool_init(texp)) return gfail("vk_pool_init of the texture pool");
    tex_t rgba = make_tex(texp, 0, 37, 200, 120, 3, 1);
    tex_t bc1 = make_tex(texp, 0x40000, 66, 64, 48, 1, 2);
    tex_t ph = make_tex(phys, 0, 37, 64, 64, 1, 3);
    // Lies at the same offset as bc1. The slot test below uses this to replace one texture with
    // another on the same storage.
    tex_t live = make_tex(texp, 0x40000, 37, 16, 12, 1, 4);
    Refs r_rgba, r_bc1;
    if (!fill_storage(rgba, &r_rgba)) return 0;
    VkTexImage* img = vk_texture_get(&rgba);
    if (!img || !img->mirrored || img->levels != 3 || img->format != VK_FORMAT_R8G8B8A8_UNORM)
        return gfail("RGBA8 texture image");
    for (uint32_t l = 0; l < 3; l++)
        if (!read_back(rgba, l, r_rgba, 1, "RGBA8")) return 0;

    uint64_t re0, re1;
    // The three levels are rewritten together and then read one by one. The counter may rise by 1
    // only: the first read uploads the whole texture again and the other two find it current.
    vk_texture_stats(nullptr, nullptr, &re0);
    if (!fill_storage(rgba, &r_rgba)) return 0;
    for (uint32_t l = 0; l < 3; l++)
        if (!read_back(rgba, l, r_rgba, 1, "RGBA8 rewritten")) return 0;
    vk_texture_stats(nullptr, nullptr, &re1);
    if (re1 - re0 != 1) return gfail("storage rewritten: %llu re-uploads (want 1)", (unsigned long long)(re1 - re0));
    if (!read_back(rgba, 1, r_rgba, 0, "RGBA8 ReadTexels from storage")) return 0;

    if (!fill_storage(bc1, &r_bc1)) return 0;
    img = vk_texture_get(&bc1);
    if (!img || img->format != VK_FORMAT_BC1_RGBA_UNORM_BLOCK) return gfail("BC1 texture image");
    if (!read_back(bc1, 0, r_bc1, 1, "BC1")) return 0;

    img = vk_texture_get(&ph);
    // In a physical pool the image is bound to the pool's memory instead of mirroring it, unlike
    // the texture in the CPU-visible pool above.
    if (!img || img->mirrored || !img->bound)
        return gfail("texture in a physical pool (mirrored %d, bound %d)", img ? img->mirrored : -1,
                     img ? img->bound : -1);
    Refs r_ph;
    r_ph.lvl[0].resize(16384);
    fill_random(r_ph.lvl[0].data(), 16384);
    const NVNcopyRegion whole = {0, 0, 0, 64, 64, 1};
    // 64 rows of 64 RGBA8 texels: 256 bytes per row and 0x4000 per slice. The texels go in through
    // vk_write_texels, not fill_storage, and read_back then takes them from storage.
    vk_write_texels(&ph, nullptr, &whole, r_ph.lvl[0].data(), 256, 0x4000);
    if (!read_back(ph, 0, r_ph, 0, "physical-pool RGBA8 WriteTexels")) return 0;

    // Slot 5 is registered for bc1, which is then released. Once live has an image on that
    // storage, looking up slot 5 must give live's image, not nothing and not the old one.
    vk_texture_register(5, &bc1, nullptr);
    vk_texture_release(&bc1);
    VkTexImage* live_img = vk_texture_get(&live);
    if (!live_img || vk_texture_by_id(5, nullptr, nullptr) != live_img)
        return gfail("slot 5 does not follow the live texture at its storage");

    samp_par sp = {};
    sp.minf = 5;
    sp.magf = 1;
    sp.ws = sp.wt = sp.wr = 1;
    sp.lod_max = 1000;
    sp.aniso = 16;
    vk_sampler_register(0, &sp);
    VkSampler s0 = vk_sampler_by_id(0);
    // The slot and a direct request with equal parameters must share one sampler, and slot 1,
    // never registered, must give none.
    if (!s0 || s0 != vk_sampler_for(&sp) || vk_sampler_by_id(1)) return gfail("sampler slots");
    g_gpu_checks += 7;
    vk_texture_release(&rgba);
    vk_texture_release(&live);
    vk_texture_release(&ph);
    uint64_t images, uploads, reuploads;
    vk_texture_stats(&images, &uploads, &reuploads);
    printf("probe-vkmem: textures: RGBA8 3 levels and BC1 equal to the CPU reference after upload, re-upload after CPU "
           "writes, physical-pool alias WriteTexels/ReadTexels, slot redirect, samplers (%llu images, %llu uploads, "
           "%llu re-uploads)\n",
           (unsigned long long)images, (unsigned long long)uploads, (unsigned long long)reuploads);
    return 1;
}

int test_gpu() {
    uint64_t heap = 0;
    if (mem_set_heap_size(16ull << 20, &heap) != 0 || !heap) return gfail("SetHeapSize 16 MiB");
    // Static storage keeps the pool addresses valid after this function returns. That matters when
    // a check fails early: the pools are then still registered while probe_vkmem_run calls
    // vk_mem_shutdown.
    static pool_t imp, texp, phys, virt;
    // The heap ranges of imp, texp and phys do not overlap and lie within the 16 MiB. virt has no
    // heap memory of its own and gets its contents from test_virtual's mappings.
    imp = make_pool(0x24, heap + 0x100000, 0x40000, heap + 0x100000, 0);
    texp = make_pool(0x22, heap + 0x400000, 0x100000, heap + 0x400000, 0);
    phys = make_pool(0x189, 0x8100000000ull, 0x40000, heap + 0x800000, 0x40000);
    virt = make_pool(0x2a1, 0x8200000000ull, 0x80000, 0, 0x80000);
    // The order matters: test_virtual initialises phys, which test_textures then uses.
    if (!test_import(&imp) || !test_read_file(&imp) || !test_virtual(&phys, &virt) || !test_textures(&texp, &phys))
        return 0;
    VkMemStats st;
    vk_mem_stats(&st);
    if (st.imported_pools != 2 || st.physical_pools != 1 || st.virtual_pools != 1 || st.import_failures != 0)
        return gfail("pool counts %llu/%llu/%llu, %llu import failures", (unsigned long long)st.imported_pools,
                     (unsigned long long)st.physical_pools, (unsigned long long)st.virtual_pools,
                     (unsigned long long)st.import_failures);
    // virt goes first because two of its pages still map memory of phys.
    for (pool_t* p : {&virt, &phys, &texp, &imp}) vk_pool_fini(p);
    vk_mem_stats(&st);
    if (st.imported_pools || st.physical_pools || st.virtual_pools) return gfail("pools left after fini");
    g_gpu_checks += 2;
    return 1;
}

}  // namespace

// Runs the CPU checks, then the GPU checks, and returns 0 for a pass and 1 for a failure. State is
// reset at the start, so repeated calls count from zero and draw the same random data.
int probe_vkmem_run(int corrupt) {
    g_rng = 0x9e3779b97f4a7c15ull;
    g_corrupt = corrupt;
    g_cases = g_astc_blocks = n_mapped = n_supported = n_unsupported = n_unmapped = n_fallback = 0;
    g_gpu_checks = 0;
    g_gpu_seen = g_rf_seen[0] = g_rf_seen[1] = 0;
    if (!layout_test() || !box_test() || !astc_test() || !format_test()) return 1;
    printf("probe-vkmem: cpu part passed (%u deswizzle cases, %u astc blocks, formats: %u mapped, %u supported by the "
           "GPU, %u unsupported by the GPU, %u unmapped, %u with a fallback)\n",
           g_cases, g_astc_blocks, n_mapped, n_supported, n_unsupported, n_unmapped, n_fallback);
    const int gpu_ok = test_gpu();
    // Memory goes before the device it was allocated from. The error total is read after both
    // shutdowns, so validation errors raised during teardown also fail the probe, even if each GPU
    // check passed.
    vk_mem_shutdown();
    vk_shutdown();
    const long errors = vk_validation_errors_total();
    char sv[96];
    printf("probe-vkmem: %s\n", vk_sync_validation_text(sv, sizeof sv));
    if (!gpu_ok || errors) {
        printf("probe-vkmem: FAILED (%s, %ld validation errors)\n", gpu_ok ? "GPU checks passed" : "a GPU check failed",
               errors);
        return 1;
    }
    printf("probe-vkmem: passed (%u deswizzle cases, %u astc blocks, %u formats mapped, %u GPU checks, GPU writes seen "
           "by write watch %llu/32 pages, ReadFile seen %llu/2 buffered and %llu/2 unbuffered, 0 validation errors)\n",
           g_cases, g_astc_blocks, n_mapped, g_gpu_checks, (unsigned long long)g_gpu_seen,
           (unsigned long long)g_rf_seen[0], (unsigned long long)g_rf_seen[1]);
    return 0;
}

int probe_vkmem() { return probe_vkmem_run(0); }

// --probe-astc: the GPU compute decoder against the CPU decoder, texel for texel, for all 14
// footprints in linear and sRGB colour on two mip levels at once, then both decoders timed on
// 2048x2048 images (smaller ones for quick runs).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_probe.h"
#include "runtime/vk/vk_rec.h"

namespace {

// Generates ASTC blocks from a seeded random stream, decodes them on the CPU and on the GPU, and
// compares the results byte for byte. For each footprint and colour space, compare_case fills two
// mip levels through make_blocks, decodes them with astc_decode_ldr as the reference and calls
// gpu_decode. That returns the decoder's raw buffer and a read-back of the image it filled. timing
// reuses gpu_decode on larger images once the comparisons have passed. The random state and the
// tallies are shared globals, so probe_astc_run resets them first and reads them only after the
// comparisons.
uint64_t g_rng;
// Tallies of the comparison cases only; timing() generates blocks too but leaves these alone.
uint64_t g_bucket[7], g_void, g_err, g_blocks, g_texels;

// Width, then height. The order matters: compare_case picks its width by index, and probe_astc_run
// times entries 0, 4, 7 and 13, which are 4x4, 6x6, 8x8 and 12x12.
const int kDims[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                          {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
// Indexed by bucket_of, so the order must follow parts + 4 * dual. There is no eighth name because
// make_blocks drops bucket 7.
const char* const kBucket[7] = {"1p", "2p", "3p", "4p", "dual 1p", "dual 2p", "dual 3p"};

// A xorshift generator. The state must never be zero, since zero maps to itself and every later
// value would be zero as well.
uint64_t rnd64() {
    uint64_t x = g_rng;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return g_rng = x;
}

// Expects the low half of a block that is not a void extent. Bits 11 and 12 hold the partition
// count minus one and bit 10 the dual-plane flag: with bits 10 and 11 set, parts is 1 and dual is
// 1, giving bucket 5, "dual 2p".
int bucket_of(uint64_t lo) {
    int parts = (int)((lo >> 11) & 3), dual = (int)((lo >> 10) & 1);
    if ((lo & 0x183) == 0x100) dual = 0;   // that block-mode layout has no dual-plane bit
    return parts + 4 * dual;
}

void put(uint8_t* at, uint64_t lo, uint64_t hi) {
    memcpy(at, &lo, 8);
    memcpy(at + 8, &hi, 8);
}

// n blocks: valid ones of every kind (at most 48 per kind), then void extents of five variants,
// then random bytes.
void make_blocks(uint8_t* blk, int n, int bw, int bh) {
    // k runs on through all three phases, so each one starts where the last stopped. For 4x4,
    // level 0 has 37 * 23 = 851 blocks: at most 7 * 48 = 336 valid ones, then 40 void extents,
    // then at least 475 random ones. Level 1 has only 228, which the first phase alone can fill.
    int have[7] = {}, k = 0;
    uint8_t tmp[12 * 12 * 4];
    for (int t = 0; t < 400000 && k < n; t++) {
        uint64_t lo = rnd64(), hi = rnd64();
        // These nine bits mark a void extent, whose other bits bucket_of would misread as
        // partition count and plane flag. The next loop builds them on purpose.
        if ((lo & 0x1ff) == 0x1fc) continue;
        uint8_t b[16];
        put(b, lo, hi);
        if (!astc_decode_block(b, bw, bh, t & 1, tmp)) continue;
        int bk = bucket_of(lo);
        // Bucket 7 would be dual plane with four partitions, which ASTC forbids; the test also
        // keeps have[] within its seven entries. The cap of 48 stops common kinds from crowding
        // out rare ones.
        if (bk == 7 || have[bk] >= 48) continue;
        have[bk]++;
        g_bucket[bk]++;
        memcpy(blk + 16 * k++, b, 16);
    }
    for (int j = 0; j < 40 && k < n; j++) {
        // Each upper bound lies above its lower one and is at most 4095 + 4095 + 1 = 8191, so it
        // still fits the 13-bit field.
        uint64_t s0 = rnd64() % 4096, s1 = s0 + rnd64() % 4096 + 1, t0 = rnd64() % 4096, t1 = t0 + rnd64() % 4096 + 1;
        uint64_t colour = rnd64(), sl = s0, sh = s1, lo;
        // Variant 1 sets all coordinates to ones, which means no extent is given; variant 2 swaps
        // the s bounds, making the extent illegal. Variants 3 and 4 change header bits further
        // down, and variant 0 stays well formed.
        switch (j % 5) {
        case 1: sl = sh = t0 = t1 = 0x1fff; break;
        case 2: sl = s1, sh = s0; break;
        default: break;
        }
        // The header takes bits 0 to 11, then four 13-bit coordinates start at bits 12, 25, 38 and
        // 51. Variant 3 sets bit 9, the HDR flag; variant 4 clears bit 11, one of the reserved
        // bits that must be ones.
        lo = 0xdfc | sl << 12 | sh << 25 | t0 << 38 | t1 << 51;
        if (j % 5 == 3) lo |= 0x200;
        if (j % 5 == 4) lo &= ~0x803ull;
        put(blk + 16 * k++, lo, colour);
        g_void++;
    }
    for (; k < n; k++) {
        uint64_t lo = rnd64(), hi = rnd64();
        put(blk + 16 * k, lo, hi);
        // Only blocks the CPU decoder refuses are counted here. One that happens to be valid stays
        // in the data but enters no tally.
        if (!astc_decode_block(blk + 16 * k, bw, bh, 0, tmp)) g_err++;
    }
}

struct Img {
    VkImage img;
    VmaAllocation alloc;
};

// Decodes level 0 (n0 blocks) and level 1 (n1 blocks behind them) on the GPU into a two-level
// image; out_rb gets the decoder's own output, out_img a copy of the image.
int gpu_decode(VkCtx* c, const uint8_t* blk, uint32_t n0, uint32_t n1, uint32_t w0, uint32_t h0, uint32_t w1,
               uint32_t h1, int bw, int bh, int srgb, uint8_t* out_rb, uint8_t* out_img, double* ms, int corrupt) {
    // Returns 0 when the image cannot be created or the decode was not recorded. In the second
    // case the submission and the copies to the output pointers still happen, so a caller must
    // check the result before using them.
    Img im;
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {w0, h0, 1};
    ii.mipLevels = 2;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateImage(c->vma, &ii, &ai, &im.img, &im.alloc, nullptr) != VK_SUCCESS) return 0;
    // A byte count despite its name: four bytes for each texel of both levels.
    const uint64_t texels = 4ull * ((uint64_t)w0 * h0 + (uint64_t)w1 * h1);
    ProbeBuffer src(c, 16ull * (n0 + n1)), rb(c, texels), cp(c, texels);
    memcpy(src.map, blk, 16ull * (n0 + n1));
    // Changing only bytes 8 to 15 keeps each block's mode, partition count and plane flag as
    // generated.
    if (corrupt)   // level 0's blocks differ from what the CPU decoded
        for (uint32_t k = 0; k < n0; k++)
            for (int i = 8; i < 16; i++) src.map[16 * k + i] ^= 0x5a;
    src.flush();
    ProbeSubmit sub(c);
    VkImageMemoryBarrier2 ib = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    ib.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    ib.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    // UNDEFINED lets the old contents go, which is fine because both levels are about to be
    // written. The image then stays in GENERAL for the decode and the read-back.
    ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    ib.image = im.img;
    ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 2, 0, 1};
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &ib;
    vkCmdPipelineBarrier2(sub.cb, &dep);
    rc_memory_barrier(sub.cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                      VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // Level 1's region starts at byte 16 * n0, right behind level 0's blocks: 851 blocks put it at
    // 13616.
    VkAstcRegion r[2] = {{0, w0, h0, 1, 0, 0, {0, 0, 0}}, {16ull * n0, w1, h1, 1, 1, 0, {0, 0, 0}}};
    int ok = vk_astc_record(sub.cb, src.buf, 16ull * (n0 + n1), r, 2, bw, bh, srgb, im.img, VK_IMAGE_ASPECT_COLOR_BIT,
                            rb.buf);
    rc_memory_barrier(sub.cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    VkBufferImageCopy bc[2] = {};
    bc[0].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    bc[0].imageExtent = {w0, h0, 1};
    // Level 1 lands directly behind level 0, the layout compare_case uses for its reference. A
    // 147x90 level 0 puts it at byte 52920.
    bc[1].bufferOffset = 4ull * w0 * h0;
    bc[1].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1};
    bc[1].imageExtent = {w1, h1, 1};
    rc_copy_image_to_buffer_general(sub.cb, {im.img, VK_IMAGE_ASPECT_COLOR_BIT}, cp.buf, 2, bc);
    // Makes the copied texels available to the host; the invalidate calls after the run cover
    // memory that is not coherent.
    rc_memory_barrier(sub.cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    const uint64_t t0 = plat_now_ns();
    sub.run();
    if (ms) *ms = (double)(plat_now_ns() - t0) / 1e6;
    rb.invalidate();
    cp.invalidate();
    if (out_rb) memcpy(out_rb, rb.map, texels);
    if (out_img) memcpy(out_img, cp.map, texels);
    vk_defer_image(im.img, im.alloc);
    vk_mem_collect();
    return ok;
}

// One comparison case; 0 when it failed (its line printed).
int compare_case(VkCtx* c, int i, int srgb, int corrupt) {
    const int bw = kDims[i][0], bh = kDims[i][1];
    // Sizes just short of whole blocks leave partly used blocks on the right and bottom edges. For
    // 12x12, level 0 is 442x274, which rounds up to 37 by 23 blocks, and level 1 is 221x137, or 19
    // by 12.
    const uint32_t w0 = 37 * bw - (i < 3 ? 1 : 2), h0 = 23 * bh - 2;
    const uint32_t w1 = w0 / 2 ? w0 / 2 : 1, h1 = h0 / 2 ? h0 / 2 : 1;
    const uint32_t n0 = ((w0 + bw - 1) / bw) * ((h0 + bh - 1) / bh), n1 = ((w1 + bw - 1) / bw) * ((h1 + bh - 1) / bh);
    std::vector<uint8_t> blk(16ull * (n0 + n1));
    make_blocks(blk.data(), (int)n0, bw, bh);
    make_blocks(blk.data() + 16ull * n0, (int)n1, bw, bh);
    const size_t bytes = 4ull * ((size_t)w0 * h0 + (size_t)w1 * h1);
    std::vector<uint8_t> want(bytes), rb(bytes, 0x5a), im(bytes, 0xa5);
    astc_decode_ldr(blk.data(), w0, h0, bw, bh, srgb, want.data());
    astc_decode_ldr(blk.data() + 16ull * n0, w1, h1, bw, bh, srgb, want.data() + 4ull * w0 * h0);
    g_blocks += n0 + n1;
    g_texels += (uint64_t)w0 * h0 + (uint64_t)w1 * h1;
    const char* space = srgb ? "sRGB" : "linear";
    if (!gpu_decode(c, blk.data(), n0, n1, w0, h0, w1, h1, bw, bh, srgb, rb.data(), im.data(), nullptr, corrupt)) {
        printf("probe-astc: FAIL %ux%u %s: the GPU decode was not recorded\n", bw, bh, space);
        return 0;
    }
    for (int level = 0; level < 2; level++) {
        const uint32_t w = level ? w1 : w0, h = level ? h1 : h0;
        const size_t base = level ? 4ull * w0 * h0 : 0;
        // The decoder's own output is checked before the image, so a failure reported for "image"
        // means the decoder output of that level already matched.
        for (int which = 0; which < 2; which++) {
            const uint8_t* got = (which ? im.data() : rb.data()) + base;
            for (size_t t = 0; t < (size_t)w * h; t++) {
                const uint8_t* e = want.data() + base + 4 * t;
                if (memcmp(e, got + 4 * t, 4)) {
                    printf("probe-astc: FAIL %ux%u %s level %d (%s): texel (%zu,%zu) cpu %02x%02x%02x%02x gpu "
                           "%02x%02x%02x%02x\n",
                           bw, bh, space, level, which ? "image" : "decoder output", t % w, t / w, e[0], e[1], e[2],
                           e[3], got[4 * t], got[4 * t + 1], got[4 * t + 2], got[4 * t + 3]);
                    return 0;
                }
            }
        }
    }
    return 1;
}

// Both decoders timed on one size x size image (2048 unless QUIL_PROBE_ASTC_SIZE shrinks it).
void timing(VkCtx* c, int bw, int bh, uint32_t size) {
    // The buffer has room for the 4096 generated blocks or for n + 1, whichever is more. The extra
    // block feeds the 1x1 level 1 that gpu_decode requires.
    const uint32_t n = ((size + bw - 1) / bw) * ((size + bh - 1) / bh);
    std::vector<uint8_t> blk(16ull * (n + 1 > 4096 ? n + 1 : 4096)), out((uint64_t)size * size * 4);
    uint8_t tmp[12 * 12 * 4];
    // k advances only when a block decodes, so refused candidates are overwritten by the next and
    // the pool holds valid blocks that are not void extents.
    for (uint32_t k = 0; k < 4096;) {
        uint64_t lo = rnd64(), hi = rnd64();
        if ((lo & 0x1ff) == 0x1fc) continue;
        put(blk.data() + 16 * k, lo, hi);
        if (astc_decode_block(blk.data() + 16 * k, bw, bh, 0, tmp)) k++;
    }
    // Repeats the pool up to and including block n, the one for level 1. Small images need no
    // repeats, as the pool already covers them.
    for (uint32_t j = 4096; j <= n; j++) memcpy(blk.data() + 16ull * j, blk.data() + 16ull * (j % 4096), 16);
    uint64_t t0 = plat_now_ns();
    astc_decode_ldr_mt(blk.data(), size, size, bw, bh, 0, out.data());
    const double cpu_ms = (double)(plat_now_ns() - t0) / 1e6;
    double wall = 0, us0 = 0, us1 = 0;
    uint64_t tex0 = 0, tex1 = 0, calls0 = 0, calls1 = 0;
    vk_astc_time_enable(1);
    vk_astc_time_get(bw, bh, &tex0, &calls0, &us0);
    // Run 0 passes no wall pointer and later runs overwrite the value, so the printed wall time is
    // the last run's. The dispatch figures come from the difference of two counter readings around
    // all four runs.
    for (int run = 0; run < 4; run++)
        gpu_decode(c, blk.data(), n, 1, size, size, 1, 1, bw, bh, 0, nullptr, nullptr, run ? &wall : nullptr, 0);
    vk_astc_time_get(bw, bh, &tex1, &calls1, &us1);
    vk_astc_time_enable(0);
    const double mt = (double)(tex1 - tex0) / 1e6;
    printf("probe-astc: %ux%u %ux%u: CPU (worker pool) %.1f ms; GPU dispatches %.0f us per M texel (%llu decodes "
           "timed, %.2f M texels), batch wall %.1f ms\n",
           size, size, bw, bh, cpu_ms, mt > 0 ? (us1 - us0) / mt : 0.0, (unsigned long long)(calls1 - calls0), mt,
           wall);
}

// The timing image's edge: QUIL_PROBE_ASTC_SIZE (16 to 2048) for quick runs, else 2048.
uint32_t timing_size() {
    const char* v = cfg_get("QUIL_PROBE_ASTC_SIZE");
    if (!v || !*v) return 2048;
    char* end;
    const long n = strtol(v, &end, 10);
    // *end rejects trailing text such as "512x", and an overflowing number is clamped by strtol to
    // a value outside the range.
    if (*end || n < 16 || n > 2048) {
        printf("probe-astc: QUIL_PROBE_ASTC_SIZE=%s is not 16 to 2048; timing at 2048x2048\n", v);
        return 2048;
    }
    return (uint32_t)n;
}

}  // namespace

int probe_astc_run(int corrupt) {
    // A fixed seed, set on each call, lets a failing texel be reproduced by running the probe
    // again.
    g_rng = 0x2545f4914f6cdd1dull;
    memset(g_bucket, 0, sizeof g_bucket);
    g_void = g_err = g_blocks = g_texels = 0;
    if (!vk_init()) {
        printf("probe-astc: FAIL vk_init\n");
        return 1;
    }
    VkCtx* c = vk_ctx();
    printf("probe-astc: GPU %s, textureCompressionASTC_LDR %d, mode %d\n", c->props.deviceName, c->has_astc_ldr,
           vk_astc_mode());
    int failed = 0;
    if (!vk_astc_gpu()) {
        printf("probe-astc: FAIL the compute decoder is not available (QUIL_ASTC=cpu or pipeline creation failed)\n");
        failed = 1;
    }
    for (int i = 0; i < 14 && !failed; i++)
        for (int srgb = 0; srgb < 2 && !failed; srgb++) failed = !compare_case(c, i, srgb, corrupt);
    // Summed over all footprints, so a kind may be absent from one of them but not from the whole
    // run.
    for (int b = 0; b < 7 && !failed; b++)
        if (!g_bucket[b]) {
            printf("probe-astc: FAIL no valid %s block was generated\n", kBucket[b]);
            failed = 1;
        }
    if (!failed) {
        const uint32_t size = timing_size();
        if (size != 2048) printf("probe-astc: timing runs shrunk to %ux%u (QUIL_PROBE_ASTC_SIZE)\n", size, size);
        for (int i : {0, 4, 7, 13}) timing(c, kDims[i][0], kDims[i][1], size);
    }
    vk_mem_shutdown();
    vk_shutdown();
    // Read after shutdown so that errors raised while tearing down count too; they fail the probe
    // even when every texel matched.
    const long errors = vk_validation_errors_total();
    char sv[96];
    printf("probe-astc: %s\n", vk_sync_validation_text(sv, sizeof sv));
    if (failed || errors) {
        printf("probe-astc: FAILED (%s, %ld validation errors)\n", failed ? "a check failed" : "checks passed", errors);
        return 1;
    }
    printf("probe-astc: passed (14 footprints x linear/sRGB, %llu blocks, %llu texels bit-exact with astc_decode_ldr; "
           "valid blocks by kind: 1p %llu, 2p %llu, 3p %llu, 4p %llu, dual 1p %llu, dual 2p %llu, dual 3p %llu; %llu "
           "void extents, %llu random error blocks; 0 validation errors)\n",
           (unsigned long long)g_blocks, (unsigned long long)g_texels, (unsigned long long)g_bucket[0],
           (unsigned long long)g_bucket[1], (unsigned long long)g_bucket[2], (unsigned long long)g_bucket[3],
           (unsigned long long)g_bucket[4], (unsigned long long)g_bucket[5], (unsigned long long)g_bucket[6],
           (unsigned long long)g_void, (unsigned long long)g_err);
    return 0;
}

int probe_astc() { return probe_astc_run(0); }

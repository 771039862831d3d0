// The texture cache on the validated device: images shared and kept per storage and description,
// uploads that follow CPU writes (and only those), three-component widening, texture-pool slots
// with their effective views and tokens, texel reads and writes with regions checked against the
// texture, and the write-back of GPU-written images into guest storage.
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/plat.h"

#include "runtime/core/memory.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/tex_deswizzle.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_texture.h"
#include "runtime/vk/vk_texture_internal.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t kHeap = 32 * MiB;
constexpr int32_t RGBA8 = 37, RGB8 = 25, DXT1 = 66, D24S8 = 53, ASTC4x4 = 121;

uint64_t g_heap, g_heap_next;

[[maybe_unused]] const auto* g_env = add_guest_env({}, [] {
    mem_set_heap_size(kHeap, &g_heap);
    g_heap_next = g_heap;
});

// A CPU-visible texture pool of fresh heap memory, finalised at the end of its scope.
struct Pool {
    pool_t p = {};
    explicit Pool(uint64_t size) {
        const uint64_t a = (g_heap_next + 2 * MiB - 1) & ~(2 * MiB - 1);
        g_heap_next = a + size;
        p.magic = MAGIC_POOL;
        p.flags = NVN_MEMORY_POOL_FLAGS_CPU_UNCACHED | NVN_MEMORY_POOL_FLAGS_GPU_CACHED;
        p.mem = p.game_mem = (uint8_t*)a;
        p.size = size;
        EXPECT_EQ(vk_pool_init(&p), 1);
    }
    ~Pool() { vk_pool_fini(&p); }
};

tex_t make_tex(Pool& pool, uint64_t off, int32_t format, uint32_t w, uint32_t h, uint32_t levels = 1,
               int32_t target = NVN_TEXTURE_TARGET_2D, uint32_t depth = 1) {
    tex_t t = {};
    t.magic = MAGIC_TEX;
    t.d.target = target;
    t.d.format = format;
    t.d.width = w;
    t.d.height = h;
    t.d.depth = depth;
    t.d.levels = levels;
    nvn_tex_layout(&t.d, &t.L);
    t.mem = pool.p.mem + off;
    t.pool = &pool.p;
    t.off = (int64_t)off;
    return t;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)rng();
    return v;
}

// Level 0 of a 2D texture written into its storage from tight linear rows.
void store(const tex_t& t, const std::vector<uint8_t>& lin, uint64_t row) {
    ASSERT_EQ(nvn_swizzle(&t.d, 0, 0, lin.data(), row, t.mem), 0);
}

std::vector<uint8_t> image_level0(const tex_t& t, uint64_t row, uint64_t rows, int* ok = nullptr) {
    std::vector<uint8_t> out(row * rows, 0xcd);
    const NVNcopyRegion r = {0, 0, 0, (int32_t)t.d.width, (int32_t)t.d.height, 1};
    const int got = vk_texture_read_image(&t, nullptr, &r, out.data(), row, 0);
    if (ok) *ok = got;
    return out;
}

// The RGBA8 texels of level 0 of the image itself, copied out on the GPU.
std::vector<uint8_t> image_rgba8(VkTexImage* img, uint32_t w, uint32_t h) {
    const uint64_t n = 4ull * w * h;
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map = (uint8_t*)vk_staging(n, &buf, &alloc);
    VkCommandBuffer cb = vk_upload_begin();
    VkBufferImageCopy c = {};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(cb, img->image, VK_IMAGE_LAYOUT_GENERAL, buf, 1, &c);
    VkMemoryBarrier mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
    vk_upload_end();
    vk_upload_flush(1);
    vmaInvalidateAllocation(vk_ctx()->vma, alloc, 0, VK_WHOLE_SIZE);
    std::vector<uint8_t> out(map, map + n);
    vk_defer_buffer(buf, alloc);
    return out;
}

class vk_tex : public VkValidatedErrors {};

TEST_F(vk_tex, cache_reuploads_after_cpu_writes_only) {
    Pool pool(MiB);
    tex_t t = make_tex(pool, 0, RGBA8, 32, 16);
    std::vector<uint8_t> a = random_bytes(32 * 16 * 4, 1);
    store(t, a, 128);
    uint64_t up0, re0, up1, re1;
    vk_texture_stats(nullptr, &up0, &re0);
    VkTexImage* img = vk_texture_get(&t);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->mirrored);
    EXPECT_EQ(image_level0(t, 128, 16), a);
    EXPECT_EQ(vk_texture_get(&t), img);   // unchanged storage: same image, nothing uploaded
    vk_texture_stats(nullptr, &up1, &re1);
    EXPECT_EQ(up1 - up0, 1u);
    EXPECT_EQ(re1 - re0, 0u);

    std::vector<uint8_t> b = a;
    b[5 * 128 + 17] ^= 0xff;   // one byte of one texel
    store(t, b, 128);
    EXPECT_EQ(image_level0(t, 128, 16), b);
    vk_texture_stats(nullptr, nullptr, &re1);
    EXPECT_EQ(re1 - re0, 1u);
    vk_texture_release(&t);
}

TEST_F(vk_tex, cache_keys_shapes_and_release) {
    Pool pool(MiB);
    tex_t ds = make_tex(pool, 0, D24S8, 64, 64);
    tex_t stencil = ds;
    stencil.d.dsmode = 1;
    VkTexImage* d = vk_texture_get(&ds);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(vk_texture_get(&stencil), d);   // depth-stencil mode is not part of the key
    EXPECT_EQ(d->aspect, (VkImageAspectFlags)(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));

    tex_t plain = make_tex(pool, 0x40000, RGBA8, 256, 64, 12);
    tex_t bgra = plain;
    bgra.d.swizzle_r = 4, bgra.d.swizzle_g = 3, bgra.d.swizzle_b = 2, bgra.d.swizzle_a = 5;
    VkTexImage* p = vk_texture_get(&plain);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->levels, 9u);   // 1 + log2(256)
    const uint8_t rgba[4] = {2, 3, 4, 5};
    EXPECT_EQ(memcmp(p->swz, rgba, 4), 0);
    VkTexImage* q = vk_texture_get(&bgra);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);   // another swizzle: another image
    vk_texture_release(&plain);
    EXPECT_EQ(vk_texture_get(&plain), p);   // released images come back for the same key

    tex_t cube = make_tex(pool, 0x80000, RGBA8, 32, 16, 1, NVN_TEXTURE_TARGET_CUBEMAP, 6);
    VkTexImage* c = vk_texture_get(&cube);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->view_type, VK_IMAGE_VIEW_TYPE_2D_ARRAY);   // faces not square: not cube compatible
    for (tex_t* x : {&ds, &plain, &bgra, &cube}) vk_texture_release(x);
}

TEST(vk_tex_upload, three_component_texels_gain_a_fourth_that_reads_as_one) {
    const struct {
        int32_t format;
        uint32_t bpb;
        uint32_t one;
    } rows[] = {
        {NVN_FMT_RGB8, 3, 255},           {NVN_FMT_RGB8SN, 3, 127},       {NVN_FMT_RGB8UI, 3, 1},
        {NVN_FMT_RGB16F, 6, 0x3C00},      {NVN_FMT_RGB16, 6, 65535},      {NVN_FMT_RGB16SN, 6, 32767},
        {NVN_FMT_RGB16I, 6, 1},           {NVN_FMT_RGB32F, 12, 0x3F800000}, {NVN_FMT_RGB32UI, 12, 1},
    };
    for (const auto& r : rows) {
        const uint32_t cs = r.bpb / 3;
        std::vector<uint8_t> src = random_bytes(2 * r.bpb, (uint32_t)r.format), dst(2 * 4 * cs, 0xee);
        tex_expand_rgb(r.format, r.bpb, src.data(), 2, dst.data());
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(memcmp(dst.data() + i * 4 * cs, src.data() + i * 3 * cs, 3 * cs), 0) << r.format;
            uint32_t one = 0;
            memcpy(&one, dst.data() + i * 4 * cs + 3 * cs, cs);
            EXPECT_EQ(one, r.one) << r.format;
        }
    }
}

TEST_F(vk_tex, rgb8_reaches_the_image_widened) {
    Pool pool(MiB);
    tex_t t = make_tex(pool, 0, RGB8, 8, 8);
    std::vector<uint8_t> lin(8 * 8 * 3);
    for (size_t i = 0; i < lin.size(); i += 3) lin[i] = 10, lin[i + 1] = 20, lin[i + 2] = 30;
    store(t, lin, 24);
    VkTexImage* img = vk_texture_get(&t);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->format, VK_FORMAT_R8G8B8A8_UNORM);
    // The image itself, copied out: every texel (10, 20, 30, 255).
    const std::vector<uint8_t> texels = image_rgba8(img, 8, 8);
    for (int i = 0; i < 64; i++) {
        const uint8_t want[4] = {10, 20, 30, 255};
        ASSERT_EQ(memcmp(texels.data() + 4 * i, want, 4), 0) << i;
    }
    // ReadTexels hands back three components.
    EXPECT_EQ(image_level0(t, 24, 8), lin);
    vk_texture_release(&t);
}

// An 8x8 ASTC 4x4 texture of four void-extent blocks (2x2, row-major), block k of one constant
// colour c[k]: the block holds it as UNORM16 values c * 0x101, which read back as c exactly. The
// expected texels are those colours, laid out by hand.
struct AstcQuad {
    uint8_t c[4][4];
    std::vector<uint8_t> blocks() const {
        std::vector<uint8_t> v(4 * 16);
        for (int k = 0; k < 4; k++) {
            const uint64_t lo = 0xfffffffffffffdfcull;   // void extent, LDR, no extent coordinates
            uint64_t hi = 0;
            for (int i = 0; i < 4; i++) hi |= (uint64_t)(c[k][i] * 0x101u) << (16 * i);
            memcpy(&v[16 * k], &lo, 8);
            memcpy(&v[16 * k + 8], &hi, 8);
        }
        return v;
    }
    std::vector<uint8_t> texels() const {
        std::vector<uint8_t> v(8 * 8 * 4);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) memcpy(&v[(y * 8 + x) * 4], c[(y / 4) * 2 + x / 4], 4);
        return v;
    }
};

// While the compute decoder is still being built, an ASTC upload does not wait for it: it decodes
// on the CPU. Once the decoder is built, the next upload decodes on the GPU.
TEST_F(vk_tex, astc_uploads_during_the_decoder_build_decode_on_the_cpu) {
    ScopedEnv astc("QUIL_ASTC", "gpu");
    vk_astc_hold_build(1);
    vk_astc_settle();
    Pool pool(MiB);
    tex_t t = make_tex(pool, 0, ASTC4x4, 8, 8);
    const AstcQuad first = {{{0x10, 0x20, 0x30, 0xff}, {0x80, 0x00, 0x40, 0xff}, {0x00, 0xff, 0x00, 0x7f},
                             {0xc0, 0xa0, 0x01, 0x00}}};
    store(t, first.blocks(), 32);
    uint64_t gpu0, gpu1;
    vk_astc_stats(&gpu0, nullptr);
    std::atomic<bool> done{false};
    VkTexImage* img = nullptr;
    std::thread upload([&] {
        img = vk_texture_get(&t);
        done = true;
    });
    // The build stays held until the upload returns; the bound only turns a wait into a failure.
    for (int i = 0; i < 60000 && !done; i++) plat_sleep_ms(1);
    const bool waited = !done;
    vk_astc_hold_build(0);
    upload.join();
    ASSERT_FALSE(waited) << "the upload waited for the compute decoder's build";
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->format, VK_FORMAT_R8G8B8A8_UNORM);
    vk_astc_stats(&gpu1, nullptr);
    EXPECT_EQ(gpu1, gpu0) << "decoded on the GPU";
    EXPECT_EQ(image_rgba8(img, 8, 8), first.texels());

    ASSERT_EQ(vk_astc_mode(), VK_ASTC_GPU);   // waits for the build
    const AstcQuad second = {{{0x01, 0x02, 0x03, 0x04}, {0xff, 0xff, 0xff, 0xff}, {0x33, 0x66, 0x99, 0xcc},
                              {0x00, 0x00, 0x00, 0xff}}};
    store(t, second.blocks(), 32);
    ASSERT_EQ(vk_texture_get(&t), img);   // changed storage: uploaded again
    vk_astc_stats(&gpu1, nullptr);
    EXPECT_EQ(gpu1, gpu0 + 1) << "one region decoded on the GPU";
    EXPECT_EQ(image_rgba8(img, 8, 8), second.texels());
    vk_texture_release(&t);
}

TEST_F(vk_tex, slots_follow_the_storage_and_show_the_texture_swizzle) {
    Pool pool(MiB);
    tex_t plain = make_tex(pool, 0, RGBA8, 16, 16);
    tex_t bgra = plain;
    bgra.d.swizzle_r = 4, bgra.d.swizzle_g = 3, bgra.d.swizzle_b = 2, bgra.d.swizzle_a = 5;
    VkTexImage* img = vk_texture_get(&plain);
    ASSERT_NE(img, nullptr);
    vk_texture_register(1048575, &bgra, nullptr);
    const uint64_t token = vk_texture_slot_token(1048575);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(vk_texture_slot_token(7777), 0u);   // never registered
    view_t v;
    uint8_t has = 0;
    // The swizzle-only twin is taken, with the texture's swizzle in the effective view.
    EXPECT_EQ(vk_texture_by_id(1048575, &v, &has), img);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(v.bits, VIEW_SET_SWIZZLE);
    const uint8_t want[4] = {4, 3, 2, 5};
    EXPECT_EQ(memcmp(v.swz, want, 4), 0);
    uint8_t swz[4];
    EXPECT_EQ(vk_texture_slot_swz(1048575, swz), 1);
    EXPECT_EQ(memcmp(swz, want, 4), 0);
    EXPECT_EQ(vk_texture_slot_swz(7777, swz), 0);

    // A stencil-mode registration of a depth-stencil texture: flags 0x60.
    tex_t ds = make_tex(pool, 0x20000, D24S8, 16, 16);
    tex_t st = ds;
    st.d.dsmode = 1;
    VkTexImage* dimg = vk_texture_get(&ds);
    vk_texture_register(3, &st, nullptr);
    EXPECT_EQ(vk_texture_by_id(3, &v, &has), dimg);
    EXPECT_EQ(v.bits, 0x60);

    // Destroying the entry at the slot's storage changes its token; the slot then follows
    // whatever lives there.
    vk_texture_release(&plain);
    EXPECT_NE(vk_texture_slot_token(1048575), token);
    EXPECT_EQ(vk_texture_by_id(7777, nullptr, nullptr), nullptr);
    EXPECT_FATAL(vk_texture_register(1048576, &plain, nullptr), "vk: texture slot 1048576 out of range");
    for (tex_t* x : {&bgra, &ds}) vk_texture_release(x);
}

TEST(vk_tex_texels, regions_are_checked_against_the_format) {
    tex_t t = {};
    t.d.target = NVN_TEXTURE_TARGET_2D;
    const struct {
        int32_t format;
        NVNcopyRegion r;
        uint64_t row, slice, span;
    } rows[] = {
        {RGBA8, {0, 0, 0, 4, 4, 2}, 32, 256, 256 + 3 * 32 + 16},
        {RGBA8, {0, 0, 0, 4, 4, 1}, 0, 0, 64},
        {DXT1, {0, 0, 0, 5, 4, 1}, 0, 0, 16},   // 5 texels: 2 blocks of 8 bytes
        {DXT1, {2, 0, 0, 4, 4, 1}, 0, 0, 0},    // x not on a block edge
        {RGBA8, {0, 0, 0, 0, 4, 1}, 0, 0, 0},
        {RGBA8, {-1, 0, 0, 4, 4, 1}, 0, 0, 0},
        {RGBA8, {0, 0, 0, 4, 4, -1}, 0, 0, 0},
        {0, {0, 0, 0, 4, 4, 1}, 0, 0, 0},       // no layout
    };
    for (const auto& r : rows) {
        t.d.format = r.format;
        EXPECT_EQ(vk_texture_texel_span(&t, nullptr, &r.r, r.row, r.slice), r.span) << r.format << " " << r.r.xoffset;
    }
}

TEST_F(vk_tex, texels_in_and_out_and_oversized_copies_refused) {
    Pool pool(MiB);
    tex_t t = make_tex(pool, 0, RGBA8, 16, 8);
    std::vector<uint8_t> a = random_bytes(16 * 8 * 4, 2);
    store(t, a, 64);
    ASSERT_NE(vk_texture_get(&t), nullptr);

    // A box read from storage before the GPU wrote the texture.
    const NVNcopyRegion box = {4, 2, 0, 8, 3, 1};
    std::vector<uint8_t> got(32 * 3), want(32 * 3);
    vk_read_texels(&t, nullptr, &box, got.data(), 32, 0);
    for (int y = 0; y < 3; y++) memcpy(&want[y * 32], &a[(2 + y) * 64 + 16], 32);
    EXPECT_EQ(got, want);

    // WriteTexels reaches storage, and the next lookup re-uploads.
    std::vector<uint8_t> w = random_bytes(32 * 3, 3);
    vk_write_texels(&t, nullptr, &box, w.data(), 32, 0);
    for (int y = 0; y < 3; y++) memcpy(&a[(2 + y) * 64 + 16], &w[y * 32], 32);
    EXPECT_EQ(image_level0(t, 64, 8), a);

    // Boxes past the level, a layer the texture lacks, or a view of another format change
    // nothing and read as zeros.
    const std::vector<uint8_t> before(t.mem, t.mem + t.L.size);
    const NVNcopyRegion outside[] = {{12, 0, 0, 8, 1, 1}, {0, 6, 0, 16, 4, 1}, {0, 0, 1, 4, 4, 1}};
    std::vector<uint8_t> big(16 * 8 * 4, 0x77);
    for (const NVNcopyRegion& r : outside) {
        std::vector<uint8_t> out(64 * 8, 0x5a);
        vk_read_texels(&t, nullptr, &r, out.data(), 64, 0);
        const size_t rows_touched = (size_t)r.height;
        for (size_t y = 0; y < rows_touched; y++)
            for (int x = 0; x < r.width * 4; x++) ASSERT_EQ(out[y * 64 + x], 0) << r.xoffset << "," << r.yoffset;
        vk_write_texels(&t, nullptr, &r, big.data(), 64, 0);
    }
    view_t other = {};
    other.bits = VIEW_SET_FORMAT;
    other.format = 38;
    vk_write_texels(&t, &other, &box, big.data(), 32, 0);
    EXPECT_EQ(std::vector<uint8_t>(t.mem, t.mem + t.L.size), before);
    EXPECT_EQ(image_level0(t, 64, 8), a);
    vk_texture_release(&t);
}

// Fills a texture's whole image with one RGBA8 colour on the GPU.
void gpu_clear(VkTexImage* img, float r, float g, float b, float a) {
    VkCommandBuffer cb = vk_upload_begin();
    VkClearColorValue c = {{r, g, b, a}};
    VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, img->levels, 0, img->layers};
    vkCmdClearColorImage(cb, img->image, VK_IMAGE_LAYOUT_GENERAL, &c, 1, &range);
    VkMemoryBarrier mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0, nullptr,
                         0, nullptr);
    vk_upload_end();
    vk_upload_flush(1);
}

TEST_F(vk_tex, gpu_writes_are_written_back_unless_the_cpu_wrote_first) {
    Pool pool(MiB);
    tex_t a = make_tex(pool, 0, RGBA8, 16, 8);
    tex_t b = make_tex(pool, 0x10000, RGBA8, 16, 8);
    std::vector<uint8_t> zero(16 * 8 * 4, 0);
    store(a, zero, 64);
    store(b, zero, 64);
    for (tex_t* t : {&a, &b}) {
        VkTexImage* img = vk_texture_get(t);
        ASSERT_NE(img, nullptr);
        gpu_clear(img, 1.0f, 0.0f, 0.0f, 1.0f);   // the "render pass"
        vk_texture_gpu_written(t);
    }
    const uint64_t lo = (uint64_t)pool.p.mem;
    EXPECT_EQ(vk_texture_cpu_stale(lo, 0x20000), 1);
    EXPECT_EQ(vk_texture_cpu_stale(lo + 0x20000, 0x1000), 0);

    // The CPU overwrites b's storage before the write-back: its bytes stay.
    std::vector<uint8_t> cpu = random_bytes(16 * 8 * 4, 4);
    store(b, cpu, 64);
    vk_texture_write_back(lo, 0x20000);
    EXPECT_EQ(vk_texture_cpu_stale(lo, 0x20000), 0);
    std::vector<uint8_t> lin(16 * 8 * 4);
    ASSERT_EQ(nvn_deswizzle(&a.d, 0, 0, a.mem, lin.data(), 64), 0);
    for (size_t i = 0; i < lin.size(); i += 4) {
        const uint8_t red[4] = {255, 0, 0, 255};
        ASSERT_EQ(memcmp(&lin[i], red, 4), 0) << i;
    }
    ASSERT_EQ(nvn_deswizzle(&b.d, 0, 0, b.mem, lin.data(), 64), 0);
    EXPECT_EQ(lin, cpu);
    // GPU-owned: reads come from the image, which still holds the clear.
    std::vector<uint8_t> img_b = image_level0(b, 64, 8);
    EXPECT_EQ(img_b[0], 255);
    EXPECT_EQ(img_b[1], 0);
    for (tex_t* t : {&a, &b}) vk_texture_release(t);
}

}  // namespace

// ASTC decoding on the GPU: the mode is decided once per device; a decode copies the compressed
// blocks into a scratch buffer, runs the compute decoder into RGBA8 texels behind them and copies
// those into the image, in chunks of at most 32 MiB of texels.
#include "runtime/vk/vk_astc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/vk_rec.h"

extern const uint32_t astc_decode_spv[];
extern const size_t astc_decode_spv_bytes;

namespace {

struct Push {
    uint32_t in_base, out_base, width, height, bw, bh, bx, bslice, srgb;
};
static_assert(sizeof(Push) == 36);

struct State {
    VkDevice dev;
    int mode;     // -1 until decided
    int failed;   // the compute decoder could not be built
    VkDescriptorSetLayout dsl;
    VkPipelineLayout layout;
    VkPipeline pipe;
    VkBuffer tab;
    VmaAllocation tab_alloc;
    int tab_uploaded;
};

PlatMutex g_lock;   // shared: reading the mode and pipeline; exclusive: deciding and building
State G = {nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
std::atomic<uint64_t> n_regions, n_texels;
std::atomic<int> n_scratch_failed;

constexpr uint64_t kChunkTexelBytes = 0x2000000;   // 32 MiB of decoded texels per chunk
const char* const kModeNames[4] = {"cpu", "gpu", "native", "check"};

// What readers that must not wait for the build see, under g_pub_lock (never held while building):
// the device, the mode its setting asks for (-1: not read yet), whether a decision is under way,
// and the decided mode with whether the compute pipeline exists (mode -1: not decided yet).
struct Pub {
    VkDevice dev;
    int want;
    int deciding;
    int mode;
    int pipe;
};
PlatMutex g_pub_lock;
Pub P = {nullptr, -1, 0, -1, 0};

// The test seam that holds the compute decoder's build at its start.
PlatMutex g_hold_lock;
PlatCond g_hold_cond;
int g_hold;

// The mode the setting asks for on this device, read once per device; the caller holds g_pub_lock.
int wanted_locked(VkCtx* c) {
    if (P.dev == c->device && P.want >= 0) return P.want;
    const char* v = cfg_get("QUIL_ASTC");
    if (!v || !*v) v = "auto";
    int mode;
    if (!strcmp(v, "cpu")) {
        mode = VK_ASTC_CPU;
    } else if (!strcmp(v, "gpu")) {
        mode = VK_ASTC_GPU;
    } else if (!strcmp(v, "check")) {
        mode = VK_ASTC_CHECK;
    } else if (!strcmp(v, "native")) {
        mode = c->has_astc_ldr ? VK_ASTC_NATIVE : VK_ASTC_GPU;
        if (!c->has_astc_ldr) rt_log("vk: QUIL_ASTC=native: the device lacks textureCompressionASTC_LDR; gpu");
    } else {
        if (strcmp(v, "auto")) rt_log("vk: QUIL_ASTC=%s is not cpu, gpu, native, check or auto: auto", v);
        mode = c->has_astc_ldr ? VK_ASTC_NATIVE : VK_ASTC_GPU;
    }
    P = {c->device, mode, 0, -1, 0};
    return mode;
}

// The wanted mode, and with deciding set, a decision under way from here on.
int wanted(VkCtx* c, bool deciding) {
    plat_mutex_lock(&g_pub_lock);
    const int m = wanted_locked(c);
    if (deciding) P.deciding = 1;
    plat_mutex_unlock(&g_pub_lock);
    return m;
}

void destroy_decoder(VkCtx* c) {
    if (G.pipe) vkDestroyPipeline(c->device, G.pipe, nullptr);
    if (G.layout) vkDestroyPipelineLayout(c->device, G.layout, nullptr);
    if (G.dsl) vkDestroyDescriptorSetLayout(c->device, G.dsl, nullptr);
    if (G.tab) vmaDestroyBuffer(c->vma, G.tab, G.tab_alloc);
    G.pipe = nullptr;
    G.layout = nullptr;
    G.dsl = nullptr;
    G.tab = nullptr;
    G.tab_alloc = nullptr;
    G.tab_uploaded = 0;
}

// The push-descriptor layout of three storage buffers, the pipeline and the table buffer.
bool build_decoder(VkCtx* c) {
    plat_mutex_lock(&g_hold_lock);
    while (g_hold) plat_cond_wait(&g_hold_cond, &g_hold_lock);
    plat_mutex_unlock(&g_hold_lock);
    const uint64_t t0 = plat_now_ns();
    if (!vkGetDeviceProcAddr(c->device, "vkCmdPushDescriptorSetKHR")) return false;
    VkDescriptorSetLayoutBinding b[3] = {};
    for (uint32_t i = 0; i < 3; i++) {
        b[i].binding = i;
        b[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        b[i].descriptorCount = 1;
        b[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo dl = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dl.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    dl.bindingCount = 3;
    dl.pBindings = b;
    if (vkCreateDescriptorSetLayout(c->device, &dl, nullptr, &G.dsl) != VK_SUCCESS) return false;
    VkPushConstantRange pr = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Push)};
    VkPipelineLayoutCreateInfo pl = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &G.dsl;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &pr;
    if (vkCreatePipelineLayout(c->device, &pl, nullptr, &G.layout) != VK_SUCCESS) return false;
    VkShaderModuleCreateInfo sm = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    sm.codeSize = astc_decode_spv_bytes;
    sm.pCode = astc_decode_spv;
    VkShaderModule mod;
    if (vkCreateShaderModule(c->device, &sm, nullptr, &mod) != VK_SUCCESS) return false;
    VkComputePipelineCreateInfo cp = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    cp.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    cp.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cp.stage.module = mod;
    cp.stage.pName = "main";
    cp.layout = G.layout;
    VkResult r = vkCreateComputePipelines(c->device, VK_NULL_HANDLE, 1, &cp, nullptr, &G.pipe);
    vkDestroyShaderModule(c->device, mod, nullptr);
    if (r != VK_SUCCESS) return false;
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = ASTC_TABLE_BYTES;
    bi.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateBuffer(c->vma, &bi, &ai, &G.tab, &G.tab_alloc, nullptr) != VK_SUCCESS) return false;
    rt_log("vk: ASTC compute decoder ready (pipeline built in %.1f ms)", (double)(plat_now_ns() - t0) / 1e6);
    return true;
}

// Where a decided mode decodes: GPU or CHECK on the GPU, NATIVE there only with the compute
// decoder (for the formats it does not sample natively), else on the CPU.
int decoder_of(int mode, bool pipe) {
    if (mode == VK_ASTC_GPU || mode == VK_ASTC_CHECK) return mode;
    return mode == VK_ASTC_NATIVE && pipe ? VK_ASTC_GPU : VK_ASTC_CPU;
}

int decide(VkCtx* c) {
    G = {c->device, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    int mode = wanted(c, true);
    if (mode != VK_ASTC_CPU && !build_decoder(c)) {
        destroy_decoder(c);
        G.failed = 1;
        rt_log("vk: ASTC compute decoder unavailable on %s: ASTC decodes on the CPU", c->props.deviceName);
        if (mode == VK_ASTC_GPU || mode == VK_ASTC_CHECK) mode = VK_ASTC_CPU;
    }
    rt_log("vk: ASTC textures: %s (textureCompressionASTC_LDR %d)", kModeNames[mode], c->has_astc_ldr);
    plat_mutex_lock(&g_pub_lock);
    if (P.dev == c->device) {
        P.mode = mode;
        P.pipe = G.pipe != nullptr;
        P.deciding = 0;
    }
    plat_mutex_unlock(&g_pub_lock);
    return mode;
}

// The background settling of the mode (vk_astc_settle): building the compute decoder takes the
// CPU driver about a second, which the device's first submission does not wait for. The thread
// runs detached, so that a process ending by _exit leaves no finished thread unjoined; whoever
// must outlast it waits for g_settling to drop, and then for the ended thread to be reaped.
PlatMutex g_settle_lock;
PlatCond g_settle_done;
int g_settling;   // under g_settle_lock

void settle_main(void*) {
    vk_astc_mode();
    plat_thread_ending();
    plat_mutex_lock(&g_settle_lock);
    g_settling = 0;
    plat_cond_broadcast(&g_settle_done);
    plat_mutex_unlock(&g_settle_lock);
}

void settle_join() {
    plat_mutex_lock(&g_settle_lock);
    while (g_settling) plat_cond_wait(&g_settle_done, &g_settle_lock);
    plat_mutex_unlock(&g_settle_lock);
    plat_thread_reap_ended();
}

uint64_t up(uint64_t a, uint64_t b) { return (a + b - 1) / b * b; }

struct Sizes {
    uint64_t bx, by, in, out;   // blocks across and down, compressed and decoded bytes
};

Sizes sizes_of(const VkAstcRegion& r, int bw, int bh) {
    Sizes s;
    s.bx = (r.w + bw - 1) / bw;
    s.by = (r.h + bh - 1) / bh;
    s.in = 16 * s.bx * s.by * r.slices;
    s.out = 4ull * r.w * r.h * r.slices;
    return s;
}

}  // namespace

int vk_astc_mode() {
    VkCtx* c = vk_ctx();
    if (!c) return 0;
    plat_mutex_lock_shared(&g_lock);
    int m = G.dev == c->device ? G.mode : -1;
    plat_mutex_unlock_shared(&g_lock);
    if (m >= 0) return m;
    plat_mutex_lock(&g_lock);
    if (G.dev != c->device || G.mode < 0) G.mode = decide(c);
    m = G.mode;
    plat_mutex_unlock(&g_lock);
    return m;
}

void vk_astc_settle() {
    settle_join();
    // The setting is read here, so that uploads made while the decoder is built know at once that
    // they need not wait for it.
    if (VkCtx* c = vk_ctx()) wanted(c, true);
    plat_mutex_lock(&g_settle_lock);
    // A process that ends without taking the device down waits for a build still running, before
    // the driver's and the layers' own exit handlers run under it. Exit handlers run newest first,
    // and a new device may have loaded the driver and layers again (and so registered their
    // handlers again) since the last thread: the hook is registered anew for every thread.
    atexit(settle_join);
    g_settling = 1;
    const bool started = plat_thread_spawn(settle_main, nullptr, "astc setup", 0) != 0;
    if (!started) g_settling = 0;
    plat_mutex_unlock(&g_settle_lock);
    if (!started) vk_astc_mode();
}

int vk_astc_native(VkFormat format) {
    VkCtx* c = vk_ctx();
    // NATIVE stays NATIVE whatever the build of the decoder: the setting decides, without waiting.
    if (!c || wanted(c, false) != VK_ASTC_NATIVE) return 0;
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(c->phys, format, &p);
    const VkFormatFeatureFlags need =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    return (p.optimalTilingFeatures & need) == need;
}

int vk_astc_gpu() {
    const int m = vk_astc_mode();
    plat_mutex_lock_shared(&g_lock);
    const bool have = G.pipe != nullptr;
    plat_mutex_unlock_shared(&g_lock);
    return decoder_of(m, have) != VK_ASTC_CPU;
}

int vk_astc_upload_path() {
    VkCtx* c = vk_ctx();
    if (!c) return VK_ASTC_CPU;
    plat_mutex_lock(&g_pub_lock);
    Pub p = P;
    plat_mutex_unlock(&g_pub_lock);
    if (p.dev != c->device || p.mode < 0) {
        // While the decoder is built the upload decodes on the CPU; the check mode waits, so that
        // every texture is checked.
        if (p.dev == c->device && p.deciding && p.want != VK_ASTC_CHECK) return VK_ASTC_CPU;
        vk_astc_mode();
        plat_mutex_lock(&g_pub_lock);
        p = P;
        plat_mutex_unlock(&g_pub_lock);
        if (p.dev != c->device || p.mode < 0) return VK_ASTC_CPU;
    }
    return decoder_of(p.mode, p.pipe);
}

void vk_astc_hold_build(int hold) {
    plat_mutex_lock(&g_hold_lock);
    g_hold = hold;
    plat_cond_broadcast(&g_hold_cond);
    plat_mutex_unlock(&g_hold_lock);
}

int vk_astc_record(VkCommandBuffer cb, VkBuffer src, VkDeviceSize src_size, const VkAstcRegion* regions, int n,
                   int bw, int bh, int srgb, VkImage image, VkImageAspectFlags aspect, VkBuffer readback) {
    VkCtx* c = vk_ctx();
    if (!c || bw < 4 || bw > 12 || bh < 4 || bh > 12) return 0;
    const int mode = vk_astc_mode();
    plat_mutex_lock_shared(&g_lock);
    struct Unlock {
        ~Unlock() { plat_mutex_unlock_shared(&g_lock); }
    } unlock;
    if (mode == VK_ASTC_CPU || !G.pipe || G.dev != c->device) return 0;
    std::vector<Sizes> sz((size_t)(n > 0 ? n : 0));
    uint64_t texels = 0;
    for (int i = 0; i < n; i++) {
        sz[i] = sizes_of(regions[i], bw, bh);
        texels += (uint64_t)regions[i].w * regions[i].h * regions[i].slices;
        if (regions[i].src > src_size || sz[i].in > src_size - regions[i].src) {
            rt_log("vk: ASTC region %d (%ux%ux%u at %#llx) lies outside its %#llx-byte source: not decoded", i,
                   regions[i].w, regions[i].h, regions[i].slices, (unsigned long long)regions[i].src,
                   (unsigned long long)src_size);
            return 0;
        }
    }
    if (!texels) return 1;

    // Chunks of at most 32 MiB of texels (a larger region alone); the scratch buffer holds the
    // largest chunk's blocks, then its texels.
    std::vector<int> first;   // first region of each chunk
    uint64_t max_in = 0, max_out = 0, in = 0, out = 0;
    for (int i = 0; i < n; i++) {
        if (i == 0 || out + sz[i].out > kChunkTexelBytes) {
            first.push_back(i);
            in = out = 0;
        }
        in += sz[i].in;
        out += sz[i].out;
        if (in > max_in) max_in = in;
        if (out > max_out) max_out = out;
    }
    const uint64_t align =
        c->props.limits.minStorageBufferOffsetAlignment ? c->props.limits.minStorageBufferOffsetAlignment : 16;
    const uint64_t in_bytes = up(max_in, align);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = in_bytes + max_out;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    VkBuffer scratch;
    VmaAllocation scratch_alloc;
    if (vmaCreateBuffer(c->vma, &bi, &ai, &scratch, &scratch_alloc, nullptr) != VK_SUCCESS) {
        if (n_scratch_failed.fetch_add(1) < 16)
            rt_log("vk: ASTC scratch buffer of %llu bytes failed: texture left undecoded",
                   (unsigned long long)bi.size);
        return 0;
    }

    if (!__atomic_exchange_n(&G.tab_uploaded, 1, __ATOMIC_ACQ_REL)) {   // the tables, once per device
        VkBuffer stg;
        vk_upload_begin();
        astc_fill_tables((uint8_t*)vk_staging(ASTC_TABLE_BYTES, &stg, nullptr));
        vk_upload_end();
        const VkBufferCopy copy = {0, 0, ASTC_TABLE_BYTES};
        rc_vkCmdCopyBuffer(cb, stg, G.tab, 1, &copy);
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    }

    const int timed = astc_time_call_begin(cb, bw, bh, texels, (uint32_t)n, regions[0].w, regions[0].h,
                                           (uint32_t)first.size());
    uint64_t rb_at = 0;
    for (size_t k = 0; k < first.size(); k++) {
        const int lo = first[k], hi = k + 1 < first.size() ? first[k + 1] : n;
        vk_crumb(cb, VK_CRUMB_ASTC, (uint32_t)k);
        if (k)
            rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT |
                        VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                    VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
        std::vector<VkBufferCopy> copies;
        uint64_t at_in = 0, chunk_out = 0;
        for (int i = lo; i < hi; i++) {
            if (sz[i].in) copies.push_back({regions[i].src, at_in, sz[i].in});
            at_in += sz[i].in;
            chunk_out += sz[i].out;
        }
        if (!copies.empty()) rc_vkCmdCopyBuffer(cb, src, scratch, (uint32_t)copies.size(), copies.data());
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
        rc_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, G.pipe);
        VkDescriptorBufferInfo dbi[3] = {{scratch, 0, at_in ? at_in : 16},
                                         {scratch, in_bytes, chunk_out ? chunk_out : 4},
                                         {G.tab, 0, ASTC_TABLE_BYTES}};
        VkWriteDescriptorSet w[3] = {};
        for (int j = 0; j < 3; j++) {
            w[j].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            w[j].dstBinding = (uint32_t)j;
            w[j].descriptorCount = 1;
            w[j].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            w[j].pBufferInfo = &dbi[j];
        }
        rec_push(cb, VK_PIPELINE_BIND_POINT_COMPUTE, G.layout, 0, 3, w);
        const uint32_t fp = (uint32_t)(bw * bh), per = fp <= 64 ? 64 / fp : 1;
        const int pair = astc_time_chunk_begin(cb, timed, chunk_out / 4);
        std::vector<VkBufferImageCopy> to_image;
        uint64_t in_off = 0, out_off = 0;
        for (int i = lo; i < hi; i++) {
            const VkAstcRegion& r = regions[i];
            if (sz[i].out) {
                Push p = {(uint32_t)(in_off / 16), (uint32_t)(out_off / 4), r.w, r.h, (uint32_t)bw, (uint32_t)bh,
                          (uint32_t)sz[i].bx, (uint32_t)(sz[i].bx * sz[i].by), srgb ? 1u : 0u};
                rc_vkCmdPushConstants(cb, G.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof p, &p);
                rc_vkCmdDispatch(cb, (uint32_t)((sz[i].bx + per - 1) / per), (uint32_t)sz[i].by, r.slices);
                VkBufferImageCopy bc = {};
                bc.bufferOffset = in_bytes + out_off;
                bc.bufferRowLength = r.w;
                bc.bufferImageHeight = r.h;
                bc.imageSubresource = {aspect, r.level, r.layer, 1};
                bc.imageOffset = r.offset;
                bc.imageExtent = {r.w, r.h, r.slices};
                to_image.push_back(bc);
            }
            in_off += sz[i].in;
            out_off += sz[i].out;
        }
        astc_time_chunk_end(cb, pair);
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        rc_copy_buffer_to_image_general(cb, scratch, {image, aspect}, (uint32_t)to_image.size(), to_image.data());
        if (readback && chunk_out) {
            VkBufferCopy rb = {in_bytes, rb_at, chunk_out};
            rc_vkCmdCopyBuffer(cb, scratch, readback, 1, &rb);
            rb_at += chunk_out;
        }
    }
    if (readback)
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    astc_time_call_end(cb, timed);

    const uint64_t before = n_regions.fetch_add((uint64_t)n);
    const uint64_t total_texels = n_texels.fetch_add(texels) + texels;
    if (before == 0 || (before + (uint64_t)n) / 1024 != before / 1024) {
        rt_log("vk: ASTC: %llu regions, %.1f M texels decoded on the GPU so far",
               (unsigned long long)(before + (uint64_t)n), (double)total_texels / 1e6);
        vk_astc_time_summary();
    }
    vk_defer_buffer(scratch, scratch_alloc);
    return 1;
}

void vk_astc_stats(uint64_t* dispatches, uint64_t* texels) {
    if (dispatches) *dispatches = n_regions.load();
    if (texels) *texels = n_texels.load();
}

void vk_astc_release() {
    settle_join();
    VkCtx* c = &g_vk;   // also called while a failed device is taken down
    astc_time_release(c);
    plat_mutex_lock(&g_lock);
    if (c->device && G.dev == c->device) destroy_decoder(c);
    G = {nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    plat_mutex_unlock(&g_lock);
    plat_mutex_lock(&g_pub_lock);
    P = {nullptr, -1, 0, -1, 0};
    plat_mutex_unlock(&g_pub_lock);
}

// Weak least forms of the texture cache, texture slots and texel access, until they exist: one
// Vulkan image per storage address and description, with memory of its own, whose content lives
// on the GPU only. Nothing is uploaded from guest storage or written back to it, and texel reads
// and writes go to the image. Their strong definitions replace these.
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_texture.h"

// Keeps one Vulkan image for each texture key in the map by_key and serves lookups, write tracking
// and texel copies from it. entry_of finds or creates the entry, and create has init_image move
// the new image to the GENERAL layout, which the copies here rely on. Texel access turns the
// region into block geometry with region_of and then passes through a staging buffer in
// image_texels. The map and its entries are shared under vk_texture_lock, which the internal
// helpers expect to be held already. Entries live until their address range goes or the cache
// shuts down.
#define WEAK __attribute__((weak))

namespace {

// Hashed and compared as raw bytes, hence the explicit tail padding and the fixed size.
struct TexKey {
    uint64_t addr;
    nvn_texdesc d;
    uint8_t has_layout;
    uint8_t layout[8];
    uint8_t pad[7];
};
static_assert(sizeof(TexKey) == 64);

// Allocated zeroed. pub is the part handed out to callers, so the entry must stay at its address
// while they use it.
struct Ent {
    VkTexImage pub;
    TexKey key;
    TexVkFormat f;
    VmaAllocation alloc;
    // Set by vk_texture_release and cleared by the next entry_of; the image itself is kept
    // meanwhile.
    int released;
    // Highest submission value known to write the image, 0 for none.
    uint64_t wr_fence;
};

nvn_hmap by_key = {nullptr, nullptr, sizeof(TexKey), 0, 0};
std::atomic<uint32_t> log_format, log_features, log_create, log_region, log_read;

// Builds the lookup key from the storage address, description and layout bytes.
TexKey key_of(const tex_t* t) {
    TexKey k;
    // Clears padding bytes as well, which would otherwise make equal textures differ.
    memset(&k, 0, sizeof k);
    k.addr = (uint64_t)t->mem;
    k.d = t->d;
    // Textures that differ only in dsmode share one image.
    k.d.dsmode = 0;
    k.has_layout = t->has_layout;
    memcpy(k.layout, t->layout, sizeof k.layout);
    return k;
}

// The core enum runs without a gap from the BC formats over ETC2 and EAC to ASTC; the ASTC float
// formats have values of their own. Vulkan cannot clear such images as colour, so init_image
// leaves them out.
bool block_compressed(VkFormat f) {
    return (f >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && f <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK) ||
           (f >= VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK && f <= VK_FORMAT_ASTC_12x12_SFLOAT_BLOCK);
}

// Records the first layout change of a new image and, where wanted, a clear to zero. It goes into
// the upload command buffer.
void init_image(const Ent* e) {
    VkCommandBuffer cb = vk_upload_begin();
    VkImageMemoryBarrier2 b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    // An image starts undefined, so there is no content to keep and no earlier work to wait for.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = e->pub.image;
    b.subresourceRange = {e->pub.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    rc_vkCmdPipelineBarrier2(cb, &dep);
    bool colour = e->pub.aspect == VK_IMAGE_ASPECT_COLOR_BIT;
    // Depth and stencil are always cleared, colour only when vk_fix_zero asks for it and the
    // format can be cleared.
    if (!colour || (vk_fix_zero() && !block_compressed(e->pub.format))) {
        VkImageSubresourceRange range = b.subresourceRange;
        if (colour) {
            VkClearColorValue zero = {};
            rc_vkCmdClearColorImage(cb, e->pub.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        } else {
            VkClearDepthStencilValue zero = {0.0f, 0};
            rc_vkCmdClearDepthStencilImage(cb, e->pub.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
        // The first barrier covers only the layout change; later commands need this one to see the
        // cleared values.
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    }
    vk_upload_end();
}

// Returns null without a device, for buffer textures, and when the format is unsupported or image
// creation fails. Nothing is remembered about a failure, so the next lookup tries again.
Ent* create(const tex_t* t, const TexKey& k) {
    VkCtx* c = vk_ctx();
    if (!c || t->d.target == NVN_TEXTURE_TARGET_BUFFER) return nullptr;
    TexVkFormat f;
    if (!tex_vk_format(t->d.format, &f)) {
        log_limited(&log_format, "texture format %#x has no Vulkan format: %s", t->d.format, f.reason);
        return nullptr;
    }
    VkFormatFeatureFlags feat = 0;
    if (!tex_vk_format_supported(&f) || !vk_format_optimal_features(f.vk, &feat)) {
        log_limited(&log_features, "texture format %#x: VkFormat %d lacks features %#x", t->d.format, f.vk, f.need);
        return nullptr;
    }
    const nvn_texdesc& d = t->d;
    bool one_d = d.target == NVN_TEXTURE_TARGET_1D || d.target == NVN_TEXTURE_TARGET_1D_ARRAY;
    bool three_d = d.target == NVN_TEXTURE_TARGET_3D;
    bool arrayed = d.target == NVN_TEXTURE_TARGET_1D_ARRAY || d.target == NVN_TEXTURE_TARGET_2D_ARRAY ||
                   d.target == NVN_TEXTURE_TARGET_2D_MULTISAMPLE_ARRAY || d.target == NVN_TEXTURE_TARGET_CUBEMAP ||
                   d.target == NVN_TEXTURE_TARGET_CUBEMAP_ARRAY;
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = one_d ? VK_IMAGE_TYPE_1D : three_d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    ii.format = f.vk;
    // Vulkan allows no zero extent, and a 1D image needs height 1. Depth counts only for 3D; other
    // targets express it as layers.
    ii.extent = {d.width ? d.width : 1, one_d ? 1 : (d.height ? d.height : 1), three_d ? (d.depth ? d.depth : 1) : 1};
    ii.arrayLayers = arrayed && t->L.layers ? t->L.layers : 1;
    uint32_t big = ii.extent.width > ii.extent.height ? ii.extent.width : ii.extent.height;
    if (ii.extent.depth > big) big = ii.extent.depth;
    // Counts the levels of a full mip chain: a largest side of 256 gives 9, one of 100 gives 7. A
    // larger count in the description is cut to this.
    uint32_t most = 1;
    while (big >> most) most++;
    ii.mipLevels = d.levels ? d.levels : 1;
    if (ii.mipLevels > most) ii.mipLevels = most;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    if (d.samples > 1) {
        // The flag values equal the sample counts, so 4 samples is the flag 4. Vulkan permits a
        // multisampled image just one mip level.
        ii.samples = (VkSampleCountFlagBits)d.samples;
        ii.mipLevels = 1;
    }
    bool ds = f.depth || f.stencil;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (!ds && (feat & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) ii.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (ds && (feat & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        ii.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Requested only for single-sampled images whose format supports it, since an unsupported
    // usage would make creation fail.
    if ((d.flags & 0x4) && (feat & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) && d.samples <= 1)
        ii.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // Lets colour images be viewed in another compatible format.
    if (!ds) ii.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // These are Vulkan's conditions for cube views. A square 2D array with 6 or more layers meets
    // them too, not just the cubemap targets.
    bool cube = ii.imageType == VK_IMAGE_TYPE_2D && ii.arrayLayers >= 6 && ii.extent.width == ii.extent.height &&
                ii.samples == VK_SAMPLE_COUNT_1_BIT;
    if (cube) ii.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Lets slices of a 3D image be used as 2D layers, as rendering into them requires.
    if (three_d && (ii.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)) ii.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    Ent* e = (Ent*)calloc(1, sizeof(Ent));
    if (!e) rt_fatal("vk: out of memory for a texture");
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    VkResult r = vmaCreateImage(c->vma, &ii, &ai, &e->pub.image, &e->alloc, nullptr);
    if (r != VK_SUCCESS) {
        log_limited(&log_create, "image creation failed (%d): nvn fmt %#x %ux%ux%u target %d levels %u layers %u", r,
                    d.format, ii.extent.width, ii.extent.height, ii.extent.depth, d.target, ii.mipLevels, ii.arrayLayers);
        free(e);
        return nullptr;
    }
    VkTexImage& p = e->pub;
    p.format = f.vk;
    p.type = ii.imageType;
    p.aspect = f.depth || f.stencil ? (f.depth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | (f.stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0)
                                    : VK_IMAGE_ASPECT_COLOR_BIT;
    p.usage = ii.usage;
    p.width = ii.extent.width;
    p.height = ii.extent.height;
    p.depth = ii.extent.depth;
    p.levels = ii.mipLevels;
    p.layers = ii.arrayLayers;
    p.samples = ii.samples;
    p.addr = k.addr;
    p.alpha_one = f.alpha_one;
    memcpy(p.chan, f.chan, sizeof p.chan);
    uint8_t s[4] = {(uint8_t)d.swizzle_r, (uint8_t)d.swizzle_g, (uint8_t)d.swizzle_b, (uint8_t)d.swizzle_a};
    // Only a swizzle that is zero in all four places gets the default; a partly zero one is kept.
    if (!(s[0] | s[1] | s[2] | s[3])) s[0] = 2, s[1] = 3, s[2] = 4, s[3] = 5;
    memcpy(p.swz, s, sizeof s);
    // A cubemap that missed the cube conditions, say with unequal sides, falls through to a 2D
    // array view.
    p.view_type = d.target == NVN_TEXTURE_TARGET_1D_ARRAY ? VK_IMAGE_VIEW_TYPE_1D_ARRAY
                  : d.target == NVN_TEXTURE_TARGET_1D      ? VK_IMAGE_VIEW_TYPE_1D
                  : three_d                                ? VK_IMAGE_VIEW_TYPE_3D
                  : d.target == NVN_TEXTURE_TARGET_CUBEMAP && cube       ? VK_IMAGE_VIEW_TYPE_CUBE
                  : d.target == NVN_TEXTURE_TARGET_CUBEMAP_ARRAY && cube ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY
                  : arrayed || ii.arrayLayers >= 2                       ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                                         : VK_IMAGE_VIEW_TYPE_2D;
    e->key = k;
    e->f = f;
    init_image(e);
    // Entered last, so the map holds only images that exist and have their first layout change
    // recorded.
    nvn_hm_put(&by_key, &e->key, e);
    return e;
}

// Takes the entry out of the map before freeing it, as the key lies inside the entry. The image
// goes to vk_defer_image because commands already recorded or submitted may still use it.
void destroy(Ent* e) {
    nvn_hm_del(&by_key, &e->key);
    vk_exec_image_gone(e->pub.image);
    vk_defer_image(e->pub.image, e->alloc);
    free(e);
}

// Finds or creates the entry and marks it in use again. Null without storage or when create fails.
Ent* entry_of(const tex_t* t) {
    if (!t || !t->mem) return nullptr;
    TexKey k = key_of(t);
    Ent* e = (Ent*)nvn_hm_get(&by_key, &k);
    if (!e) e = create(t, k);
    if (e) e->released = 0;
    return e;
}

// The byte geometry of a texel copy; 0 for an invalid region.
struct Region {
    uint32_t level, layer0;
    // nz counts slices, bw and bh are the block size in texels, bpb the bytes per block.
    int nz, is3d, bw, bh, bpb;
    // wb is the bytes in one row of blocks and hb the number of such rows; row and img are the
    // caller's strides in bytes.
    size_t wb, hb, row, img, x0, y0;
};

// Offsets must lie on block boundaries, while width and height may end inside a block. A depth of
// 0 counts as one slice.
int region_of(const tex_t* t, const view_t* v, const NVNcopyRegion* r, uint64_t row, uint64_t slice, Region* o) {
    int bw = 1, bh = 1;
    uint32_t bpb = nvn_fmt_bpb(t->d.format, &bw, &bh);
    if (!bpb || r->width <= 0 || r->height <= 0 || r->depth < 0 || r->xoffset < 0 || r->yoffset < 0 || r->zoffset < 0 ||
        r->xoffset % bw || r->yoffset % bh)
        return 0;
    // Without a view that sets them, level and first layer are 0.
    o->level = v && (v->bits & VIEW_SET_LEVELS) ? v->base_level : 0;
    o->layer0 = v && (v->bits & VIEW_SET_LAYERS) ? v->min_layer : 0;
    o->nz = r->depth > 1 ? r->depth : 1;
    o->is3d = t->d.target == NVN_TEXTURE_TARGET_3D;
    o->bw = bw, o->bh = bh, o->bpb = (int)bpb;
    // Rounded up to whole blocks: 10 texels wide with 4x4 blocks of 16 bytes is 3 blocks, 48
    // bytes; 10 high is 3 rows.
    o->wb = (size_t)(r->width + bw - 1) / bw * bpb;
    o->hb = (size_t)(r->height + bh - 1) / bh;
    // A stride of 0 means tightly packed, so that region gets row 48 and img 144.
    o->row = row ? row : o->wb;
    o->img = slice ? slice : o->hb * o->row;
    o->x0 = (size_t)bpb * r->xoffset / bw;
    o->y0 = (size_t)r->yoffset / bh;
    return 1;
}

// Texels between the caller's rows and the image; 1 when done.
int image_texels(Ent* e, const Region& g, const NVNcopyRegion* r, uint8_t* mem, int write) {
    int fmt = e->key.d.format;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (fmt == 49) aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
    if (fmt == 50 || fmt == 52) aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    if (e->f.expand_rgb || e->f.astc_bw || fmt == 51 || fmt == 53 || fmt == 54) {
        log_limited(&log_read, "texels of format %#x are not copied to or from its image here", fmt);
        return 0;
    }
    if (g.level >= e->pub.levels) return 0;
    // Staging data is tightly packed, whatever the caller's strides are.
    uint64_t per = g.hb * g.wb, total = per * g.nz;
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map = (uint8_t*)vk_staging(total, &buf, &alloc);
    VkBufferImageCopy* cp = (VkBufferImageCopy*)calloc(g.nz, sizeof *cp);
    if (!cp) rt_fatal("vk: out of memory for a texel copy");
    for (int z = 0; z < g.nz; z++) {
        if (write)
            for (size_t y = 0; y < g.hb; y++) memcpy(map + z * per + y * g.wb, mem + z * g.img + y * g.row, g.wb);
        cp[z].bufferOffset = z * per;
        // Given in texels, not bytes: 48 bytes of 16-byte blocks 4 wide make 12, though the region
        // is 10 wide.
        cp[z].bufferRowLength = (uint32_t)(g.wb / g.bpb * g.bw);
        cp[z].bufferImageHeight = (uint32_t)(g.hb * g.bh);
        // Slices of a 3D image are picked by z offset within layer 0, those of other images by
        // array layer; hence one copy per slice.
        cp[z].imageSubresource = {aspect, g.level, g.is3d ? 0 : g.layer0 + r->zoffset + z, 1};
        cp[z].imageOffset = {r->xoffset, r->yoffset, g.is3d ? r->zoffset + z : 0};
        cp[z].imageExtent = {(uint32_t)r->width, (uint32_t)r->height, 1};
    }
    // The mapped memory may not be coherent, so the written bytes are flushed before the GPU reads
    // them.
    if (write) vmaFlushAllocation(g_vk.vma, alloc, 0, VK_WHOLE_SIZE);
    VkCommandBuffer cb = vk_upload_begin();
    VkAccessFlags2 rw = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    // Earlier work on the image must finish before the copy touches it.
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, rw, VK_PIPELINE_STAGE_2_COPY_BIT,
                      write ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_TRANSFER_READ_BIT);
    if (write) {
        rc_vkCmdCopyBufferToImage(cb, buf, e->pub.image, VK_IMAGE_LAYOUT_GENERAL, (uint32_t)g.nz, cp);
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, rw);
    } else {
        rc_vkCmdCopyImageToBuffer(cb, e->pub.image, VK_IMAGE_LAYOUT_GENERAL, buf, (uint32_t)g.nz, cp);
        // Makes the copied bytes available to the host, which reads them after the flush below.
        rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                          VK_ACCESS_2_HOST_READ_BIT);
    }
    vk_upload_end();
    // Must have waited for the GPU: next the staging memory is read and its buffer destroyed.
    vk_upload_flush(1);
    free(cp);
    if (!write) {
        // Drops stale cached bytes before the CPU reads what the GPU wrote.
        vmaInvalidateAllocation(g_vk.vma, alloc, 0, VK_WHOLE_SIZE);
        for (int z = 0; z < g.nz; z++)
            for (size_t y = 0; y < g.hb; y++) memcpy(mem + z * g.img + y * g.row, map + z * per + y * g.wb, g.wb);
    }
    vmaDestroyBuffer(g_vk.vma, buf, alloc);
    return 1;
}

}  // namespace

// The pointer leads into the map's entry and outlives the lock, but not the removal of the
// texture's address range or the cache shutdown.
WEAK VkTexImage* vk_texture_get(const tex_t* t) {
    vk_texture_lock();
    Ent* e = entry_of(t);
    vk_texture_unlock();
    return e ? &e->pub : nullptr;
}

// Marks an existing entry and never creates one; the image and its content remain for a later
// texture with the same key.
WEAK void vk_texture_release(const tex_t* t) {
    if (!t || !t->mem) return;
    TexKey k = key_of(t);
    vk_texture_lock();
    if (Ent* e = (Ent*)nvn_hm_get(&by_key, &k)) e->released = 1;
    vk_texture_unlock();
}

WEAK void vk_texture_register(int, const tex_t*, const view_t*) {}
WEAK void vk_texture_new_submit() {}

// Creates the image if there is none yet, then notes the submission being recorded as its writer.
WEAK void vk_texture_gpu_written(const tex_t* t) {
    if (!t || !t->mem) return;
    vk_exec_frame_written(t);
    vk_texture_lock();
    if (Ent* e = entry_of(t)) {
        e->pub.gpu_owned = 1;
        uint64_t f = vk_exec_recording_fence();
        // The fence only grows, so an older value cannot hide a later write.
        if (f > e->wr_fence) e->wr_fence = f;
    }
    vk_texture_unlock();
}

// Looks up without creating; 0 also stands for a texture that has no image.
WEAK uint64_t vk_texture_last_write(const tex_t* t) {
    if (!t || !t->mem) return 0;
    TexKey k = key_of(t);
    vk_texture_lock();
    Ent* e = (Ent*)nvn_hm_get(&by_key, &k);
    uint64_t f = e ? e->wr_fence : 0;
    vk_texture_unlock();
    return f;
}

// Nothing is mirrored from guest storage, so nothing there is ever stale.
WEAK int vk_texture_cpu_stale(uint64_t, uint64_t) { return 0; }
WEAK uint64_t vk_texture_dirty_fence(uint64_t, uint64_t) { return 0; }
WEAK void vk_texture_write_back(uint64_t, uint64_t) {}
WEAK int vk_texture_small_dirty() { return 0; }
WEAK void vk_texture_write_back_small(uint64_t) {}

// An invalid region leaves dst untouched. A valid one that cannot be copied is filled with zeros,
// row by row, so the bytes between rows stay as they were.
WEAK void vk_read_texels(const tex_t* t, const view_t* v, const NVNcopyRegion* r, uint8_t* dst, uint64_t row,
                         uint64_t slice) {
    Region g;
    if (!region_of(t, v, r, row, slice, &g)) {
        log_limited(&log_region, "ReadTexels: invalid region %d,%d,%d %dx%dx%d (format %#x)", r->xoffset, r->yoffset,
                    r->zoffset, r->width, r->height, r->depth, t->d.format);
        return;
    }
    vk_texture_lock();
    Ent* e = entry_of(t);
    int ok = e && image_texels(e, g, r, dst, 0);
    vk_texture_unlock();
    if (!ok)
        for (int z = 0; z < g.nz; z++)
            for (size_t y = 0; y < g.hb; y++) memset(dst + z * g.img + y * g.row, 0, g.wb);
}

// A view that changes the format is refused, as the geometry is worked out from the texture's own
// format.
WEAK void vk_write_texels(const tex_t* t, const view_t* v, const NVNcopyRegion* r, const uint8_t* src, uint64_t row,
                          uint64_t slice) {
    Region g;
    if (!region_of(t, v, r, row, slice, &g) || (v && (v->bits & VIEW_SET_FORMAT) && v->format != t->d.format)) {
        log_limited(&log_region, "WriteTexels: invalid region %d,%d,%d %dx%dx%d or view format (format %#x)", r->xoffset,
                    r->yoffset, r->zoffset, r->width, r->height, r->depth, t->d.format);
        return;
    }
    vk_texture_lock();
    // The cast only fits the shared signature: with write set, image_texels does not store through
    // mem.
    if (Ent* e = entry_of(t)) image_texels(e, g, r, (uint8_t*)src, 1);
    vk_texture_unlock();
}

WEAK uint64_t vk_texture_texel_span(const tex_t* t, const view_t* v, const NVNcopyRegion* r, uint64_t row,
                                    uint64_t slice) {
    Region g;
    if (!region_of(t, v, r, row, slice, &g)) return 0;
    // Bytes from the first to the last one touched, with no stride after the last row. Two slices
    // of 3 rows with img 192, row 64 and wb 48 span 192 + 128 + 48 = 368.
    return (g.nz - 1) * g.img + (g.hb - 1) * g.row + g.wb;
}

WEAK void vk_texture_range_gone(uint64_t lo, uint64_t hi, VmaAllocation) {
    vk_texture_lock();
    // The index moves on only when nothing was removed, so an entry shifted into slot i is
    // examined as well.
    for (uint32_t i = 0; i < by_key.cap;) {
        Ent* e = (Ent*)by_key.vals[i];
        // The range excludes hi, and a texture belongs to it by its start address alone.
        if (e && e->key.addr >= lo && e->key.addr < hi)
            destroy(e);   // the map shifts entries back into slot i
        else
            i++;
    }
    vk_texture_unlock();
}

// Takes no lock, so the caller must hold it. It destroys all entries before freeing the map's
// arrays.
WEAK void tex_cache_shutdown_locked() {
    for (uint32_t i = 0; i < by_key.cap;) {
        if (Ent* e = (Ent*)by_key.vals[i])
            destroy(e);
        else
            i++;
    }
    free(by_key.keys);
    free(by_key.vals);
    // Back to the empty state, so later lookups can fill the map anew.
    by_key = {nullptr, nullptr, sizeof(TexKey), 0, 0};
}

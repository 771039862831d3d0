// The texture cache: one Vulkan image per distinct storage address and description, with its
// format, shape, usage and creation flags; images of GPU-only pools bound to the pool's own memory
// where they fit; released textures kept for reuse; a new image at an address that holds a live
// GPU-written image takes that image's content; images dropped with their memory.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture_internal.h"

// The first map finds an entry by its whole TexKey, the second by the 8-byte storage address,
// where entries are chained through next_at. The two -1 values mark settings not read yet, which
// read_settings and read_block_views_knob test with < 0.
TexCache g_tc = {{nullptr, nullptr, sizeof(TexKey), 0, 0}, {nullptr, nullptr, 8, 0, 0}, nullptr, nullptr, 0, -1, -1};
// Global change count, raised by tex_bump when an entry is added, released, revived or destroyed.
std::atomic<uint32_t> slots_gen{1};
// The same count kept per address bucket. Addresses that share a bucket raise each other's count,
// so a changed number does not prove that one given address changed.
std::atomic<uint32_t> agen[kTexBuckets];

namespace {

// Guards g_tc, its maps and the released list. The helpers in this namespace take no lock and
// expect the caller to hold it.
PlatRMutex tex_lock;

// One counter per kind of failure, so that a flood of one message does not use up the log quota of
// the others.
std::atomic<uint32_t> lim_fmt, lim_feat, lim_alias, lim_create;

constexpr VkImageUsageFlags kFeedbackUsage = VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;

bool is_linear(const nvn_texdesc& d) { return (d.flags & (NVN_TEXTURE_FLAGS_LINEAR | NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET)) != 0; }

// Vulkan wants extents and counts of at least 1. This covers a zero in the description as well as
// a small mip level: 5 >> 3 is 0 and becomes 1.
uint32_t max1(uint32_t v) { return v ? v : 1; }

// Targets whose layer count turns into Vulkan array layers. 3D is left out because its depth goes
// into the extent instead.
bool is_layered(int32_t target) {
    return target == NVN_TEXTURE_TARGET_1D_ARRAY || target == NVN_TEXTURE_TARGET_2D_ARRAY ||
           target == NVN_TEXTURE_TARGET_2D_MULTISAMPLE_ARRAY || target == NVN_TEXTURE_TARGET_CUBEMAP ||
           target == NVN_TEXTURE_TARGET_CUBEMAP_ARRAY;
}

// The shape, usage and flags an entry's image is created with.
struct Plan {
    // Still open to change after plan_image: create may add block view flags or feedback usage
    // before it makes the image.
    VkImageCreateInfo ci;
    bool cube;   // created cube compatible
};

// Works from the description, the chosen format and its features alone, and does not check device
// limits; image_fits does that. Needs e->t.L, so nvn_tex_layout must have run first.
void plan_image(const Tex* e, VkFormatFeatureFlags feat, Plan* p) {
    const nvn_texdesc& d = e->t.d;
    VkImageCreateInfo& ci = p->ci;
    ci = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    const bool one_d = d.target == NVN_TEXTURE_TARGET_1D || d.target == NVN_TEXTURE_TARGET_1D_ARRAY;
    ci.imageType = one_d ? VK_IMAGE_TYPE_1D : d.target == NVN_TEXTURE_TARGET_3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    ci.format = e->f.vk;
    // A 1D image must have height 1 in Vulkan, whatever the description says.
    ci.extent = {max1(d.width), one_d ? 1 : max1(d.height), ci.imageType == VK_IMAGE_TYPE_3D ? max1(d.depth) : 1};
    ci.arrayLayers = is_layered(d.target) ? max1(e->t.L.layers) : 1;
    uint32_t big = ci.extent.width > ci.extent.height ? ci.extent.width : ci.extent.height;
    if (ci.extent.depth > big) big = ci.extent.depth;
    // Length of a full mip chain: 256 gives 9 levels (256 down to 1), 100 gives 7. __builtin_clz
    // is undefined for 0, which max1 has ruled out.
    const uint32_t chain = 32 - (uint32_t)__builtin_clz(big);
    // Vulkan rejects more levels than the full chain has, so a larger guest count is cut down.
    // pub.levels later holds the cut value.
    ci.mipLevels = max1(d.levels) < chain ? max1(d.levels) : chain;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    if (d.samples > 1) {
        // Vulkan allows just one mip level on a multisampled image. The sample flag bits equal the
        // count they stand for (4 samples is bit value 4), so the cast needs no table.
        ci.mipLevels = 1;
        ci.samples = (VkSampleCountFlagBits)d.samples;
    }
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    const bool colour = !e->f.depth && !e->f.stencil;
    // Transfer usage is needed in both directions: clears and copies write the image, and
    // alias_copy reads it back.
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Attachment usage is asked for only where the format offers it; otherwise a format that can
    // merely be sampled would get no image.
    if (colour && (feat & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) ci.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!colour && (feat & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        ci.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if ((d.flags & 0x4) && (feat & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) && ci.samples == VK_SAMPLE_COUNT_1_BIT)
        ci.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // Lets views use another compatible format. Block views depend on this flag as well.
    if (colour) ci.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // Goes by shape and not by target, so a square 2D array of 6 layers qualifies too. These are
    // the conditions Vulkan sets for the cube flag.
    p->cube = ci.imageType == VK_IMAGE_TYPE_2D && ci.arrayLayers >= 6 && ci.extent.width == ci.extent.height &&
              ci.samples == VK_SAMPLE_COUNT_1_BIT;
    if (p->cube) ci.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Slices of a 3D image are rendered to through 2D views, which Vulkan permits only with this
    // flag.
    if (ci.imageType == VK_IMAGE_TYPE_3D && (ci.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT))
        ci.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
}

// The device takes this usage and these flags for an image of this extent, levels, layers and
// samples (guest sizes can exceed what a device offers).
VkResult image_fits(VkCtx* c, const VkImageCreateInfo& ci) {
    // Creating an image with an unsupported combination is invalid use in Vulkan, not a dependable
    // error code, so the device is asked beforehand.
    VkPhysicalDeviceImageFormatInfo2 fi = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
    fi.format = ci.format;
    fi.type = ci.imageType;
    fi.tiling = ci.tiling;
    fi.usage = ci.usage;
    fi.flags = ci.flags;
    VkImageFormatProperties2 fp = {VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
    VkResult r = vkGetPhysicalDeviceImageFormatProperties2(c->phys, &fi, &fp);
    if (r != VK_SUCCESS) return r;
    const VkImageFormatProperties& p = fp.imageFormatProperties;
    // The query succeeds for the format and usage in general, and the actual sizes still have to
    // be held against the limits it returns.
    if (ci.extent.width > p.maxExtent.width || ci.extent.height > p.maxExtent.height ||
        ci.extent.depth > p.maxExtent.depth || ci.mipLevels > p.maxMipLevels || ci.arrayLayers > p.maxArrayLayers ||
        !(p.sampleCounts & ci.samples))
        return VK_ERROR_FORMAT_NOT_SUPPORTED;
    return VK_SUCCESS;
}

void read_settings() {
    // Read once, at the first lookup that misses; after that the value is 0 or 1 and the log line
    // is not repeated.
    if (g_tc.tex_alias < 0) {
        g_tc.tex_alias = cfg_bool("QUIL_TEX_ALIAS") ? 1 : 0;
        rt_log("vk: texture aliases: %s",
               g_tc.tex_alias ? "a new image takes the live image's content" : "a new image starts empty");
    }
}

void read_block_views_knob() {
    // The same read-once scheme; create calls this before try_block_views, which would take an
    // unread -1 as true.
    if (g_tc.bv3d < 0) {
        g_tc.bv3d = rt_knob("BLOCK_VIEWS_3D", "0");
        rt_log("vk: 3D BC textures %s (QUIL_BLOCK_VIEWS_3D=%d)",
               g_tc.bv3d ? "get block views (renderable)" : "have no block views", g_tc.bv3d);
    }
}

// Block views: the image created so that uncompressed views of its 4x4 blocks can be rendered to.
bool try_block_views(VkCtx* c, const Tex* e, VkImageCreateInfo* ci) {
    int bw = 0, bh = 0;
    // Called for the block size it stores in bw and bh; the byte count it returns is not needed
    // here.
    nvn_fmt_bpb(e->t.d.format, &bw, &bh);
    const bool colour = !e->f.depth && !e->f.stencil;
    // Requires the guest's own 4x4 block format on the device. With a substitute format the image
    // does not hold the guest's blocks, so a view of them would make no sense.
    if (!colour || ci->samples != VK_SAMPLE_COUNT_1_BIT || e->f.vk != e->f.ideal || bw != 4 || bh != 4) return false;
    const bool three_d = ci->imageType == VK_IMAGE_TYPE_3D;
    if (three_d && !g_tc.bv3d) return false;
    // The additions go into a copy, so a refusal leaves *ci as planned and the caller still gets
    // an ordinary image.
    VkImageCreateInfo b = *ci;
    b.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // A compressed format cannot be a colour attachment itself. The extended usage flag allows
    // usage that only the view's format supports, and the block view flag allows views with one
    // texel per block.
    b.flags |= VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
    if (three_d) b.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    if (image_fits(c, b) != VK_SUCCESS) return false;
    *ci = b;
    return true;
}

// Core Vulkan numbers its compressed formats in one run from BC1 to ASTC 12x12 sRGB; the float
// ASTC formats lie in a run of their own. init_image needs this because vkCmdClearColorImage does
// not accept compressed images.
bool is_block_compressed(VkFormat f) {
    return (f >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && f <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK) ||
           (f >= VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK && f <= VK_FORMAT_ASTC_12x12_SFLOAT_BLOCK);
}

// The new image's layout becomes GENERAL; depth and stencil images are cleared, colour images when
// unwritten memory must read as zero and nothing else gives them content.
// The barrier that moves a new image's whole range from UNDEFINED to GENERAL.
VkImageMemoryBarrier2 to_general(const Tex* e, VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access) {
    VkImageMemoryBarrier2 ib = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    ib.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
    ib.dstStageMask = dst;
    ib.dstAccessMask = dst_access;
    // Matches the initialLayout set in plan_image. Leaving UNDEFINED lets the driver discard the
    // old content, so this must run before anything is written to the image.
    ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.image = e->pub.image;
    ib.subresourceRange = tex_range(e);
    return ib;
}

// Used when no live image supplied the content. The layout change comes first because the clears
// name GENERAL as the image's layout.
void init_image(Tex* e, VkCommandBuffer cb) {
    const VkImageMemoryBarrier2 ib = to_general(e, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                                VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &ib;
    rc_vkCmdPipelineBarrier2(cb, &dep);
    const VkImageSubresourceRange range = tex_range(e);
    if (e->pub.aspect != VK_IMAGE_ASPECT_COLOR_BIT) {
        // Depth and stencil images are cleared whatever vk_fix_zero says, unlike colour images.
        const VkClearDepthStencilValue zero = {0.0f, 0};
        vkCmdClearDepthStencilImage(cb, e->pub.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    } else if (vk_fix_zero() && !e->pub.bound && !e->pub.mirrored && !is_block_compressed(e->pub.format)) {
        // Reached with vk_fix_zero on, for an uncompressed image that is neither bound to pool
        // memory nor mirrored. Clearing either of those kinds would put zeros over content that
        // comes from elsewhere.
        const VkClearColorValue zero = {};
        rc_vkCmdClearColorImage(cb, e->pub.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    } else {
        // Without a clear there is no write to wait for, and the layout barrier above already
        // covers later commands.
        return;
    }
    // Makes the clear visible to whatever command uses the image next.
    tex_barrier(cb, VK_FILL_STAGES, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
}

// Binds the image to the pool memory its storage resolves to; false when that does not work.
bool bind_to_pool(VkCtx* c, Tex* e, const VkMemoryRequirements& req) {
    // A depth or stencil image that needs more bytes than the guest layout gives it is turned
    // down, and create then allocates memory for it.
    if ((e->f.depth || e->f.stencil) && e->t.L.size < req.size) return false;
    VkMemSpan span;
    if (!vk_mem_resolve(e->key.addr, req.size, &span) || !span.alloc) return false;
    // The image must start on its own alignment: offset 0x11000 with alignment 0x10000 leaves
    // 0x1000 and is refused.
    if (req.alignment && span.alloc_offset % req.alignment) return false;
    VmaAllocationInfo info;
    vmaGetAllocationInfo(c->vma, span.alloc, &info);
    // Bit i of memoryTypeBits stands for memory type i, so an allocation of type 3 needs bit value
    // 8 set.
    if (!(req.memoryTypeBits & (1u << info.memoryType))) return false;
    if (vmaBindImageMemory2(c->vma, span.alloc, span.alloc_offset, e->pub.image, nullptr) != VK_SUCCESS) return false;
    // Marks the memory as the pool's. e->alloc stays null, so destroying the entry hands over no
    // allocation, and vk_texture_range_gone can find the entry by this field.
    e->bound_to = span.alloc;
    return true;
}

// Decides whether the image's content comes from guest memory. Addresses in the GPU window are
// ruled out first; a texture with an explicit layout then counts at once, while others need a pool
// with a CPU access flag and must pass the description tests.
bool mirrored_of(const tex_t& t) {
    const uint64_t a = (uint64_t)t.mem;
    if (!a || gfx_in_gpu_window(a)) return false;
    if (t.has_layout) return true;
    const nvn_texdesc& d = t.d;
    return t.pool && (t.pool->flags & (NVN_MEMORY_POOL_FLAGS_CPU_UNCACHED | NVN_MEMORY_POOL_FLAGS_CPU_CACHED)) &&
           !(d.flags & (0x1 | 0x8 | 0x80 | 0x100 | 0x400)) && d.samples <= 1 && d.target != NVN_TEXTURE_TARGET_BUFFER &&
           !(d.format >= 49 && d.format <= 54);
}

// The order of tests matters: a cubemap whose image is not cube compatible falls through to the
// layer test and becomes a 2D array view. Reads pub.type and pub.layers, so create must fill those
// first.
VkImageViewType view_type_of(const Tex* e, bool cube) {
    const int32_t target = e->t.d.target;
    if (target == NVN_TEXTURE_TARGET_1D_ARRAY) return VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    if (target == NVN_TEXTURE_TARGET_1D) return VK_IMAGE_VIEW_TYPE_1D;
    if (e->pub.type == VK_IMAGE_TYPE_3D) return VK_IMAGE_VIEW_TYPE_3D;
    if (target == NVN_TEXTURE_TARGET_CUBEMAP && cube) return VK_IMAGE_VIEW_TYPE_CUBE;
    if (target == NVN_TEXTURE_TARGET_CUBEMAP_ARRAY && cube) return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    if (target == NVN_TEXTURE_TARGET_2D_ARRAY || target == NVN_TEXTURE_TARGET_2D_MULTISAMPLE_ARRAY ||
        e->pub.layers >= 2)
        return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    return VK_IMAGE_VIEW_TYPE_2D;
}

// A new entry with its image, not yet in the maps; null (logged) when it cannot have one.
Tex* create(VkCtx* c, const tex_t* t, const TexKey& k) {
    TexVkFormat f;
    if (!tex_vk_format(t->d.format, &f)) {
        log_limited(&lim_fmt, "texture format %#x has no Vulkan format: %s", t->d.format, f.reason);
        return nullptr;
    }
    if (!tex_vk_format_supported(&f)) {
        log_limited(&lim_feat, "texture format %#x: VkFormat %d lacks features %#x", t->d.format, f.vk, f.need);
        return nullptr;
    }
    // Zeroed memory matters: later steps take a null image, alloc, bound_to and list links to mean
    // "not set".
    Tex* e = (Tex*)calloc(1, sizeof(Tex));
    if (!e) rt_fatal("vk: out of memory for a texture");
    e->key = k;
    e->t = *t;
    nvn_tex_layout(&e->t.d, &e->t.L);   // from the description, not from guest memory
    e->f = f;
    // Starts at zero, so if no features are reported the plan gets no attachment or storage usage.
    VkFormatFeatureFlags feat = 0;
    vk_format_optimal_features(f.vk, &feat);
    Plan p;
    plan_image(e, feat, &p);
    read_block_views_knob();
    VkImageCreateInfo& ci = p.ci;
    e->pub.block_views = try_block_views(c, e, &ci);
    // Comes after the block view attempt because images with block views are left out. The
    // image_fits call below then judges the final usage.
    if (c->feedback == 2 && !e->pub.block_views &&
        (ci.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT))) {
        ci.usage |= kFeedbackUsage;
        e->pub.fb_usage = 1;
    }
    const uint64_t addr = k.addr;
    VkResult r = image_fits(c, ci);
    if (r == VK_SUCCESS && gfx_in_gpu_window(addr)) {
        // The image has to exist before its memory needs can be asked for, so it is created
        // unbound and then fitted to the pool.
        if (vkCreateImage(c->device, &ci, nullptr, &e->pub.image) == VK_SUCCESS) {
            VkMemoryRequirements req;
            vkGetImageMemoryRequirements(c->device, e->pub.image, &req);
            if (!bind_to_pool(c, e, req)) {
                vkDestroyImage(c->device, e->pub.image, nullptr);
                // The null handle sends control to the next block, which makes the image again
                // with memory of its own.
                e->pub.image = VK_NULL_HANDLE;
                log_limited(&lim_alias, "texture %#llx (%ux%u fmt %#x) cannot alias its pool memory; own memory instead",
                            (unsigned long long)addr, t->d.width, t->d.height, t->d.format);
            }
        }
    }
    // Taken for addresses outside the GPU window and for images that could not be bound to their
    // pool.
    if (r == VK_SUCCESS && !e->pub.image) {
        VmaAllocationCreateInfo ai = {};
        ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
        r = vmaCreateImage(c->vma, &ci, &ai, &e->pub.image, &e->alloc, nullptr);
    }
    if (r != VK_SUCCESS) {
        log_limited(&lim_create, "image creation failed (%d): nvn fmt %#x %ux%ux%u target %d levels %u layers %u", r,
                    t->d.format, ci.extent.width, ci.extent.height, ci.extent.depth, t->d.target, ci.mipLevels,
                    ci.arrayLayers);
        // No image exists on this path: either the fit check failed before one was created or
        // VMA's creation failed. The struct is all there is to free.
        free(e);
        return nullptr;
    }
    VkTexImage& pub = e->pub;
    pub.format = f.vk;
    pub.type = ci.imageType;
    pub.aspect = f.depth && f.stencil ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                 : f.depth            ? VK_IMAGE_ASPECT_DEPTH_BIT
                 : f.stencil          ? VK_IMAGE_ASPECT_STENCIL_BIT
                                      : VK_IMAGE_ASPECT_COLOR_BIT;
    // The public fields come from ci and not from the description, so they show the clamped levels
    // and the usage really granted.
    pub.usage = ci.usage;
    pub.width = ci.extent.width;
    pub.height = ci.extent.height;
    pub.depth = ci.extent.depth;
    pub.levels = ci.mipLevels;
    pub.layers = ci.arrayLayers;
    pub.samples = (uint32_t)ci.samples;
    pub.addr = addr;
    pub.view_type = view_type_of(e, (ci.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0);
    pub.alpha_one = f.alpha_one;
    memcpy(pub.chan, f.chan, 4);
    const nvn_texdesc& d = t->d;
    const uint8_t sw[4] = {(uint8_t)d.swizzle_r, (uint8_t)d.swizzle_g, (uint8_t)d.swizzle_b, (uint8_t)d.swizzle_a};
    static const uint8_t rgba[4] = {2, 3, 4, 5};
    // A swizzle of four zeros counts as unset and becomes 2, 3, 4, 5; if one component is nonzero,
    // all four are taken as given.
    memcpy(pub.swz, sw[0] | sw[1] | sw[2] | sw[3] ? sw : rgba, 4);
    pub.bound = e->bound_to != nullptr;
    pub.mirrored = mirrored_of(e->t);
    return e;
}

// Bytes per block and block size of an entry's image as alias copies see it; 0 when its texels
// are not the storage's (a substitute format).
uint32_t img_block(const Tex* e, int* bw, int* bh) {
    *bw = *bh = 1;
    // Counts as single texels of 4 bytes, whatever block size the guest format has.
    if (e->f.astc_bw) return 4;
    const uint32_t bpb = nvn_fmt_bpb(e->t.d.format, bw, bh);
    if (e->f.expand_rgb) {
        *bw = *bh = 1;
        // Three components were widened to four: 12 bytes per texel become 16, and 6 become 8.
        return bpb / 3 * 4;
    }
    return e->f.vk == e->f.ideal ? bpb : 0;
}

// The older entry o holds GPU-written content that a new entry n of the same storage can take.
bool alias_source(const Tex* o, const Tex* n) {
    if (o->pub.aspect != VK_IMAGE_ASPECT_COLOR_BIT || n->pub.aspect != VK_IMAGE_ASPECT_COLOR_BIT) return false;
    // Levels and layers may differ, since alias_copy takes the smaller count of each. Extent, type
    // and storage size must agree, or the same bytes would mean other texels.
    if (o->pub.samples != 1 || n->pub.samples != 1 || o->pub.type != n->pub.type || o->pub.width != n->pub.width ||
        o->pub.height != n->pub.height || o->pub.depth != n->pub.depth || o->t.L.size != n->t.L.size ||
        is_linear(o->t.d) != is_linear(n->t.d))
        return false;
    int obw, obh, nbw, nbh;
    const uint32_t ob = img_block(o, &obw, &obh), nb = img_block(n, &nbw, &nbh);
    // The formats themselves may differ as long as block size and bytes per block match, because
    // the copy passes through a buffer as raw bytes.
    if (!ob || ob != nb || obw != nbw || obh != nbh) return false;
    if (!o->pub.gpu_owned) return false;
    // Without a guest memory side there is no newer content to weigh against the GPU's.
    if (!o->pub.mirrored) return true;
    if (!__atomic_load_n(&o->gpu_dirty, __ATOMIC_RELAXED)) return false;
    uint64_t lo, len;
    // Leaves out partly covered pages at both ends, where a write to neighbouring data would look
    // like a change to this texture.
    tex_inner_pages(o->key.addr, o->t.L.size, &lo, &len);
    uint32_t now;
    // If guest memory was written after the generation noted in gpu_gen, the GPU content is out of
    // date and the entry is no source.
    return vk_mem_changed(lo, len, o->gpu_gen, &now) == 0;
}

// Copies the levels and layers both images have from src into the new image, on the replay's
// command buffer; false when there is none or no buffer for the copy.
bool alias_copy(Tex* src, Tex* n) {
    // Filled in by the begin call and handed back to the end call, on the failure path as well.
    int reopen = 0;
    VkCommandBuffer cb = vk_exec_inline_begin(&reopen);
    if (!cb) return false;
    int bw, bh;
    const uint32_t bpb = img_block(n, &bw, &bh);
    const uint32_t levels = src->pub.levels < n->pub.levels ? src->pub.levels : n->pub.levels;
    const uint32_t layers = src->pub.layers < n->pub.layers ? src->pub.layers : n->pub.layers;
    std::vector<VkBufferImageCopy> regions;
    regions.reserve((size_t)levels * layers);
    uint64_t at = 0;
    for (uint32_t l = 0; l < levels; l++) {
        const uint32_t w = max1(n->pub.width >> l), h = n->pub.type == VK_IMAGE_TYPE_1D ? 1 : max1(n->pub.height >> l);
        const uint32_t d = n->pub.type == VK_IMAGE_TYPE_3D ? max1(n->pub.depth >> l) : 1;
        // Whole blocks are counted, rounding up: a 10x10 level with 4x4 blocks of 16 bytes takes 3
        // * 16 * 3 = 144 bytes.
        const uint64_t bytes = (uint64_t)(w + bw - 1) / bw * bpb * ((h + bh - 1) / bh) * d;
        for (uint32_t a = 0; a < layers; a++) {
            // Row length and image height stay 0, which means tightly packed. The same regions
            // serve both copies, so they read and write the buffer identically.
            VkBufferImageCopy r = {};
            r.bufferOffset = at;
            r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, l, a, 1};
            r.imageExtent = {w, h, d};
            regions.push_back(r);
            // Rounds up to 16, so that 36 bytes take 48. Vulkan wants each offset to be a multiple
            // of the block size, and 16 covers sizes 1, 2, 4, 8 and 16.
            at += (bytes + 15) & ~15ull;
        }
    }
    VkBuffer buf = vk_exec_inline_buffer(at);
    if (!buf) {
        vk_exec_inline_end(reopen);
        return false;
    }
    // Earlier commands may still be writing the source; the copy must wait for them and see their
    // results.
    tex_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    rc_copy_image_to_buffer_general(cb, {src->pub.image, src->pub.aspect}, buf, (uint32_t)regions.size(), regions.data());
    // The second copy reads the buffer that the first one wrote, so it needs this dependency
    // although both are copies.
    VkMemoryBarrier2 mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    mb.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    // Also gives the new image its GENERAL layout, which is why entry_of skips init_image after a
    // successful copy.
    const VkImageMemoryBarrier2 ib = to_general(n, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &mb;
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &ib;
    rc_vkCmdPipelineBarrier2(cb, &dep);
    rc_copy_buffer_to_image_general(cb, buf, {n->pub.image, n->pub.aspect}, (uint32_t)regions.size(), regions.data());
    tex_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    vk_exec_inline_end(reopen);
    g_tc.n_alias_copied++;
    if (n->pub.mirrored) {
        uint32_t now;
        // Called for the present generation in now; its result is ignored. With wgen and uploaded
        // set, guest memory counts as already taken in, and only later writes to it show up as
        // changes.
        vk_mem_changed(n->key.addr, n->t.L.size, 0, &now);
        n->wgen = now;
        n->uploaded = 1;
        n->pub.gpu_owned = 1;
    }
    return true;
}

void unlink_at(Tex* e) {
    // The map holds just the head of the chain of entries at this address, so removing the head
    // means changing the map.
    Tex* head = (Tex*)nvn_hm_get(&g_tc.by_addr, &e->key.addr);
    if (head == e) {
        if (e->next_at)
            nvn_hm_swap(&g_tc.by_addr, &e->key.addr, e->next_at);
        else
            nvn_hm_del(&g_tc.by_addr, &e->key.addr);
        return;
    }
    // The chain is singly linked, so the predecessor has to be searched for. An entry that is not
    // in the chain changes nothing.
    for (Tex* p = head; p; p = p->next_at)
        if (p->next_at == e) {
            p->next_at = e->next_at;
            return;
        }
}

// Only for an entry that is in the list. With null links on one that is not, both ends of the list
// would be overwritten with null and the released entries lost.
void unlink_released(Tex* e) {
    (e->rel_prev ? e->rel_prev->rel_next : g_tc.rel_head) = e->rel_next;
    (e->rel_next ? e->rel_next->rel_prev : g_tc.rel_tail) = e->rel_prev;
    e->rel_prev = e->rel_next = nullptr;
    e->released = 0;
    g_tc.nreleased--;
}

// Every entry, collected before any is destroyed (destruction moves entries in the map).
std::vector<Tex*> all_entries() {
    std::vector<Tex*> v;
    // Walks the map's slots up to its capacity, not its count, as used slots are scattered among
    // empty ones.
    for (uint32_t i = 0; i < g_tc.by_key.cap; i++)
        if (g_tc.by_key.vals[i]) v.push_back((Tex*)g_tc.by_key.vals[i]);
    return v;
}

}  // namespace

// For code that must hold the cache still over several steps; tex_find, entry_of and destroy_tex
// do no locking of their own.
void vk_texture_lock() { plat_rmutex_lock(&tex_lock); }
void vk_texture_unlock() { plat_rmutex_unlock(&tex_lock); }

void log_limited(std::atomic<uint32_t>* counter, const char* fmt, ...) {
    // fetch_add returns the old value, so calls that see 0 to 15 are logged and the later ones are
    // dropped.
    if (counter->fetch_add(1) >= 16) return;
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    rt_log("vk: %s", msg);
}

// Call this with every change to what an address resolves to; both the global count and the
// bucket's count go up.
void tex_bump(uint64_t a) {
    slots_gen.fetch_add(1);
    agen[tex_bucket(a)].fetch_add(1);
}

void tex_key_of(const tex_t* t, TexKey* k) {
    // Keys are compared as raw bytes, so unused bytes need a fixed value too.
    memset(k, 0, sizeof *k);
    k->addr = (uint64_t)t->mem;
    k->d = t->d;
    // Textures that differ only in dsmode share one image; entry_of stores the caller's current
    // value in the entry.
    k->d.dsmode = 0;
    k->has_layout = t->has_layout;
    memcpy(k->layout, t->layout, sizeof k->layout);
}

bool tex_key_same_but_swizzle(const TexKey& a, const TexKey& b) {
    TexKey x = a, y = b;
    x.d.swizzle_r = x.d.swizzle_g = x.d.swizzle_b = x.d.swizzle_a = 0;
    y.d.swizzle_r = y.d.swizzle_g = y.d.swizzle_b = y.d.swizzle_a = 0;
    return memcmp(&x, &y, sizeof x) == 0;
}

void tex_inner_pages(uint64_t addr, uint64_t size, uint64_t* lo, uint64_t* n) {
    // Start rounds up and end rounds down: 0x1800 with size 0x3000 gives 0x2000 to 0x4000. A range
    // such as 0x1100 with size 0x200 holds no whole page, and then the full range is returned.
    const uint64_t first = (addr + 4095) & ~4095ull, end = (addr + size) & ~4095ull;
    if (end > first) {
        *lo = first;
        *n = end - first;
    } else {
        *lo = addr;
        *n = size;
    }
}

void tex_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst,
                 VkAccessFlags2 dst_access) {
    // A plain memory barrier is enough because the cache keeps its images in GENERAL and no layout
    // changes.
    rc_memory_barrier(cb, src, src_access, dst, dst_access);
}

VkImageSubresourceRange tex_range(const Tex* e) { return {e->pub.aspect, 0, e->pub.levels, 0, e->pub.layers}; }

Tex* tex_find(const TexKey& k) { return (Tex*)nvn_hm_get(&g_tc.by_key, &k); }

// Finds or creates the entry, with the texture lock held. Null means no context, no storage, a
// buffer target or a failed creation.
Tex* entry_of(const tex_t* t) {
    TexKey k;
    tex_key_of(t, &k);
    Tex* e = tex_find(k);
    if (!e) {
        read_settings();
        VkCtx* c = vk_ctx();
        if (!c || !t->mem || t->d.target == NVN_TEXTURE_TARGET_BUFFER) return nullptr;
        e = create(c, t, k);
        if (!e) return nullptr;
        perf_count(PERF_CNT_TEX_NEW);
        bool live = false;
        Tex* src = nullptr;
        for (Tex* o = (Tex*)nvn_hm_get(&g_tc.by_addr, &k.addr); o;) {
            // Saved first, because destroy_tex frees o.
            Tex* next = o->next_at;
            if (o->released) {
                // Released textures of another description at this address are given up now that
                // the storage is used anew.
                destroy_tex(o);
            } else {
                live = true;
                // New entries go to the head of the chain, so the newest suitable image wins,
                // unless an older one differs from the new key in swizzle alone and the current
                // choice does not.
                if (g_tc.tex_alias && alias_source(o, e) &&
                    (!src || (tex_key_same_but_swizzle(o->key, k) && !tex_key_same_but_swizzle(src->key, k))))
                    src = o;
            }
            o = next;
        }
        if (live) perf_count(PERF_CNT_TEX_ALIAS);
        // A failed copy is no error; the image is then initialised like one without a source.
        if (!src || !alias_copy(src, e)) {
            VkCommandBuffer cb = vk_upload_begin();
            init_image(e, cb);
            vk_upload_end();
            if (g_tc.tex_alias && live) (e->pub.mirrored ? g_tc.n_alias_upload : g_tc.n_alias_uninit)++;
        }
        // Links to the old head before replacing it in the map; the other way round the older
        // entries would be lost.
        e->next_at = (Tex*)nvn_hm_get(&g_tc.by_addr, &k.addr);
        nvn_hm_swap(&g_tc.by_addr, &k.addr, e);
        nvn_hm_put(&g_tc.by_key, &e->key, e);
        tex_bump(k.addr);
    }
    // The key matched a released texture, so its image comes back into use without being created
    // again.
    if (e->released) {
        unlink_released(e);
        tex_bump(k.addr);
    }
    // The layout stays the one computed from the description: the owned list reads its size
    // without the texture lock.
    e->t.magic = t->magic;
    // The keys matched, so this can differ from the stored description in dsmode only.
    e->t.d = t->d;
    e->t.has_layout = t->has_layout;
    memcpy(e->t.layout, t->layout, sizeof e->t.layout);
    e->t.mem = t->mem;
    // Pool, offset and serial are not part of the key, so a texture set up again on the same
    // storage may bring new ones.
    e->t.pool = t->pool;
    e->t.off = t->off;
    e->t.serial = t->serial;
    return e;
}

// The maps and lists must let go of the entry before it is freed. Pointers handed out by
// vk_texture_get point into this struct and end here.
void destroy_tex(Tex* e) {
    if (e->listed) owned_remove(e);
    tex_bump(e->key.addr);
    nvn_hm_del(&g_tc.by_key, &e->key);
    unlink_at(e);
    if (e->released) unlink_released(e);
    vk_exec_image_gone(e->pub.image);
    // The image is handed over and not destroyed on the spot, while the entry itself is freed at
    // once. For a pool-bound image the allocation passed is null.
    vk_defer_image(e->pub.image, e->alloc);
    free(e);
}

// The result points into the entry, so it holds until the entry is destroyed, not just while the
// lock is held. make_fresh runs for new and found entries alike.
VkTexImage* vk_texture_get(const tex_t* t) {
    if (!t || !t->mem) return nullptr;
    vk_texture_lock();
    Tex* e = entry_of(t);
    if (e) make_fresh(e);
    vk_texture_unlock();
    return e ? &e->pub : nullptr;
}

void vk_texture_release(const tex_t* t) {
    if (!t) return;
    TexKey k;
    tex_key_of(t, &k);
    vk_texture_lock();
    Tex* e = tex_find(k);
    // Unknown textures and repeated releases are ignored; linking an entry twice would corrupt the
    // list.
    if (e && !e->released) {
        e->released = 1;
        // Appended at the tail, so the head is the oldest release and the first to go once the
        // list exceeds kMaxReleased.
        e->rel_prev = g_tc.rel_tail;
        (g_tc.rel_tail ? g_tc.rel_tail->rel_next : g_tc.rel_head) = e;
        g_tc.rel_tail = e;
        g_tc.nreleased++;
        tex_bump(k.addr);
        while (g_tc.nreleased > kMaxReleased) destroy_tex(g_tc.rel_head);
    }
    vk_texture_unlock();
}

void vk_texture_range_gone(uint64_t address, uint64_t size, VmaAllocation alloc) {
    vk_texture_lock();
    // An entry goes if its start lies in the range: for 0x1000 with size 0x1000, 0x1fff is hit and
    // 0x2000 is not. Subtracting avoids the overflow that address + size could have. Images bound
    // to the allocation go wherever they start.
    for (Tex* e : all_entries())
        if ((e->key.addr >= address && e->key.addr - address < size) || (alloc && e->bound_to == alloc)) destroy_tex(e);
    vk_texture_unlock();
}

void vk_texture_stats(uint64_t* images, uint64_t* uploads, uint64_t* reuploads) {
    vk_texture_lock();
    // Counts released entries too, since they stay in the map for reuse.
    if (images) *images = g_tc.by_key.n;
    if (uploads) *uploads = g_tc.n_uploads;
    if (reuploads) *reuploads = g_tc.n_reuploads;
    vk_texture_unlock();
}

void vk_texture_census(VkTexCensus* out) {
    *out = {};
    VkCtx* c = vk_ctx();
    vk_texture_lock();
    for (Tex* e : all_entries()) {
        const bool rel = e->released != 0;
        (rel ? out->released : out->live)++;
        // Images in pool memory have no allocation of their own; they count as live or released
        // but add no bytes.
        if (!e->alloc) continue;
        (rel ? out->own_released : out->own_live)++;
        // Without a context the counts are still filled in and the byte totals stay zero.
        if (c) {
            VmaAllocationInfo info;
            vmaGetAllocationInfo(c->vma, e->alloc, &info);
            (rel ? out->bytes_released : out->bytes_live) += info.size;
        }
    }
    vk_texture_unlock();
}

void vk_texture_debug(const VkTexImage* img, uint32_t* uploads, int* last_change, int* pages_written) {
    vk_texture_lock();
    // Relies on pub being the first member of Tex, and on img coming from an entry that still
    // exists.
    Tex* e = (Tex*)img;
    if (uploads) *uploads = e->n_up;
    if (last_change) *last_change = e->last_ch;
    if (pages_written) {
        *pages_written = 0;
        // Reports 0 or 1, not a number of pages: whether guest memory changed since the generation
        // in wgen. Images that are not mirrored or not yet uploaded give 0.
        if (e->pub.mirrored && e->uploaded) {
            uint32_t now;
            *pages_written = vk_mem_changed(e->key.addr, e->t.L.size, e->wgen, &now) != 0;
        }
    }
    vk_texture_unlock();
}

void vk_texture_shutdown() {
    vk_texture_lock();
    // Runs while the maps are still there, as destroy_tex removes each entry from both.
    for (Tex* e : all_entries()) destroy_tex(e);
    vk_sampler_shutdown_locked();
    free(g_tc.by_key.keys);
    free(g_tc.by_key.vals);
    free(g_tc.by_addr.keys);
    free(g_tc.by_addr.vals);
    // The key sizes must be set again with the empty arrays, or the maps could not be used after a
    // shutdown. The two settings keep their values.
    g_tc.by_key = {nullptr, nullptr, sizeof(TexKey), 0, 0};
    g_tc.by_addr = {nullptr, nullptr, 8, 0, 0};
    g_tc.rel_head = g_tc.rel_tail = nullptr;
    g_tc.nreleased = 0;
    slots_shutdown_locked();
    owned_shutdown();
    vk_texture_unlock();
}

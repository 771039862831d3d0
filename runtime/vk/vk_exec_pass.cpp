// Render passes, targets and barriers of the replay: the SET_RT state resolved into images and
// attachment views, dynamic-rendering passes around draws and attachment clears, one coarse
// global memory barrier between passes and around out-of-pass work, colour and depth/stencil
// clears, and the stand-ins through which 3D block-compressed textures are rendered. Every image
// stays in the GENERAL layout; the only transitions are into and out of the attachment
// feedback-loop layout.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_hooks.h"

namespace {

enum {
    W_UNRENDERABLE,
    W_LEVEL,
    W_LAYER,
    W_VIEW_FORMAT,
    W_BLOCK_VIEW,
    W_BLOCK_LAYERS,
    W_CLEAR_TARGET,
    W_CLEAR_MASK,
    W_STENCIL_MASK,
    W_N
};
// One flag per kind of warning, not per texture: a second texture with the same trouble is not
// logged.
std::atomic<int> warned[W_N];
#define WARN(key, ...) vk_warn_once(&warned[key], __VA_ARGS__)

// bc is the 3D compressed image and img a 2D array with one layer per depth slice and one texel
// per 4x4 block. w and h therefore count blocks.
struct BcStandIn {
    VkImage bc, img;
    VmaAllocation alloc;
    VkFormat fmt;
    uint32_t level, w, h, d;
};
constexpr int kMaxStandIns = 64;
BcStandIn bcs[kMaxStandIns];
int nbcs;
PlatMutex bcs_lock;
std::atomic<int> bc_refused;

// The last two frames in which a target was written, as the number of presented frames plus one.
// Zero thus means not written.
struct TargetFrames {
    VkImage image;
    uint32_t level, layer;
    uint64_t last, prev;
};
// A table with one place per hash value: a target that lands on a used place replaces the old one.
// Readers must compare image, level and layer, and treat a mismatch as not seen.
TargetFrames tfr[1024];

uint32_t tfr_slot(VkImage image, uint32_t level, uint32_t layer) {
    uint64_t k = (uint64_t)image ^ ((uint64_t)level << 56) ^ ((uint64_t)layer << 40);
    // Keeps the top 10 bits of the product, which gives an index from 0 to 1023 for the 1024
    // entries.
    return (uint32_t)((k * 0x9E3779B97F4A7C15ull) >> 54);
}

uint64_t frames_presented() { return __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED); }

constexpr VkAccessFlags2 kRW = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;

// Whether the view's format can be rendered into the texture's image, and its Vulkan format.
int view_format(const tex_t* tex, const view_t* view, int blocks, VkFormat* out) {
    TexVkFormat tf, vf;
    if (!tex_vk_format(tex->d.format, &tf) || tf.vk != tf.ideal) return 0;
    if (!tex_vk_format(view->format, &vf) || vf.vk != vf.ideal || vf.depth || vf.stencil) return 0;
    int tbw = 1, tbh = 1, vbw = 1, vbh = 1;
    uint32_t tb = nvn_fmt_bpb(tex->d.format, &tbw, &tbh), vb = nvn_fmt_bpb(view->format, &vbw, &vbh);
    // The same bytes are read through another format, so the sizes must agree, and the view itself
    // has to be uncompressed.
    if (!tb || tb != vb || vbw != 1 || vbh != 1) return 0;
    // A compressed texture is accepted only when the caller asks for a block view.
    if (!blocks && (tbw != 1 || tbh != 1)) return 0;
    VkFormatFeatureFlags have = 0;
    if (!vk_format_optimal_features(vf.vk, &have) || !(have & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) return 0;
    *out = vf.vk;
    return 1;
}

void refuse_standin(const char* msg) {
    if (bc_refused.fetch_add(1) == 0) rt_log("%s", msg);
}

// The stand-in of a level of a 3D block-compressed image, made on first use.
int bc_standin(const VkTexImage* img, uint32_t level, VkFormat fmt, BcStandIn* out) {
    plat_mutex_lock(&bcs_lock);
    for (int i = 0; i < nbcs; i++)
        if (bcs[i].bc == img->image && bcs[i].level == level && bcs[i].fmt == fmt) {
            *out = bcs[i];
            plat_mutex_unlock(&bcs_lock);
            return 1;
        }
    if (nbcs == kMaxStandIns) {
        plat_mutex_unlock(&bcs_lock);
        refuse_standin("vk: more than 64 3D BC render targets: the others are left out");
        return 0;
    }
    uint32_t lw = std::max(1u, img->width >> level), lh = std::max(1u, img->height >> level);
    uint32_t ld = std::max(1u, img->depth >> level);
    BcStandIn s = {img->image, VK_NULL_HANDLE, nullptr, fmt, level, (lw + 3) / 4, (lh + 3) / 4, ld};
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = fmt;
    ii.extent = {s.w, s.h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = s.d;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    // It is filled by a copy, drawn into, and copied back at the end of each pass, hence the three
    // usages.
    ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateImage(g_vk.vma, &ii, &ai, &s.img, &s.alloc, nullptr) != VK_SUCCESS) {
        plat_mutex_unlock(&bcs_lock);
        refuse_standin("vk: stand-in for a 3D BC render target could not be created: left out");
        return 0;
    }
    VkCommandBuffer cb = vk_upload_begin();
    rc_image_barrier(cb, s.img, VK_PIPELINE_STAGE_2_NONE, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, kRW, VK_IMAGE_LAYOUT_GENERAL);
    // Earlier writes to the compressed image have to be visible before the copy reads it.
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                      VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkImageCopy c = {};
    // Source slices are counted by the extent's depth and target slices by layerCount, which is
    // how Vulkan copies between a 3D image and a 2D array. The extent is in texels of the
    // compressed source, not in blocks.
    c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, s.d};
    c.extent = {lw, lh, ld};
    rc_copy_image_general(cb, {img->image, VK_IMAGE_ASPECT_COLOR_BIT}, {s.img, VK_IMAGE_ASPECT_COLOR_BIT}, 1, &c);
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, kRW);
    vk_upload_end();
    // Stored only after creation succeeded, so the table holds no entry without an image.
    bcs[nbcs++] = s;
    *out = s;
    plat_mutex_unlock(&bcs_lock);
    rt_log("vk: 3D BC render target %ux%ux%u level %u drawn through a %ux%u x %u stand-in (format %d)", img->width,
           img->height, img->depth, level, s.w, s.h, s.d, fmt);
    return 1;
}

bool sets(const view_t* v, int has_v, uint8_t bit) { return has_v && v && (v->bits & bit); }

// The stand-in path of a 3D block-compressed colour target.
void resolve_standin(const tex_t* t, const view_t* v, int has_v, const VkTexImage* img, VkExecTarget* o) {
    VkFormat vf;
    uint32_t level = sets(v, has_v, VIEW_SET_LEVELS) ? v->base_level : 0;
    uint32_t vfmt = sets(v, has_v, VIEW_SET_FORMAT) ? v->format : 0;
    if (level >= img->levels) {
        WARN(W_LEVEL, "render target level %u of a %u-level texture: left out", level, img->levels);
        return;
    }
    BcStandIn st;
    const BcStandIn* s = &st;
    // Without a view format there is nothing to render with, as the compressed format itself
    // cannot be an attachment.
    if (!vfmt || !view_format(t, v, 1, &vf) || !bc_standin(img, level, vf, &st)) {
        WARN(W_BLOCK_VIEW, "render target format %#x (%ux%u) through view format %#x: no block view, left out",
             t->d.format, img->width, img->height, vfmt);
        return;
    }
    uint32_t base = 0, count = s->d;
    if (sets(v, has_v, VIEW_SET_LAYERS)) {
        base = v->min_layer;
        // A layer count of 0 means all slices from base on.
        count = v->nlayers ? v->nlayers : (base > s->d ? 0 : s->d - base);
    }
    if (base >= s->d || !count) return;
    o->image = s->img;
    o->img = img;
    o->format = vf;
    o->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    o->level = 0;
    o->base_layer = base;
    // A view that reaches past the end is cut: base 5 with count 10 on 8 slices leaves 3.
    o->layers = std::min(count, s->d - base);
    o->view_type = o->layers >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    o->width = s->w;
    o->height = s->h;
    o->samples = 1;
    o->nvn_format = (int32_t)vfmt;
}

void resolve_target(const tex_t* t, const view_t* v, int has_v, int depth_slot, VkExecTarget* o) {
    // Every early return below leaves image null, and the rest of the file treats such a slot as
    // empty.
    memset(o, 0, sizeof *o);
    o->tex = t;
    if (!t) return;
    const VkTexImage* img = vk_texture_get(t);
    int bw = 1, bh = 1;
    nvn_fmt_bpb(t->d.format, &bw, &bh);
    // Only for compressed colour targets whose image does not allow block views; the others go on
    // through the normal path.
    if (img && !depth_slot && img->type == VK_IMAGE_TYPE_3D && !img->block_views && bw == 4 && bh == 4)
        return resolve_standin(t, v, has_v, img, o);
    VkImageUsageFlags need = depth_slot ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!img || !(img->usage & need) || !(img->type == VK_IMAGE_TYPE_2D || (!depth_slot && img->type == VK_IMAGE_TYPE_3D))) {
        WARN(W_UNRENDERABLE, "render target format %#x target %d (%ux%u) is not renderable here: left out", t->d.format,
             t->d.target, t->d.width, t->d.height);
        return;
    }
    uint32_t level = sets(v, has_v, VIEW_SET_LEVELS) ? v->base_level : 0;
    if (level >= img->levels) {
        WARN(W_LEVEL, "render target level %u of a %u-level texture: left out", level, img->levels);
        return;
    }
    bool is3d = img->type == VK_IMAGE_TYPE_3D;
    // The slices of a 3D texture take the place of layers and shrink with the level: depth 16 at
    // level 2 leaves 4.
    uint32_t total = is3d ? std::max(1u, img->depth >> level) : img->layers;
    uint32_t base = 0, count = total;
    if (sets(v, has_v, VIEW_SET_LAYERS)) {
        base = v->min_layer;
        count = v->nlayers ? v->nlayers : (base > total ? 0 : total - base);
    }
    if (base >= total || !count) {
        WARN(W_LAYER, "render target layer %u of a %u-layer texture: left out", base, total);
        return;
    }
    uint32_t layers = std::min(count, total - base);
    VkFormat format = img->format;
    int32_t nvn_format = t->d.format;
    bool blocks = false;
    if (!depth_slot && img->block_views) {
        VkFormat vf;
        uint32_t vfmt = sets(v, has_v, VIEW_SET_FORMAT) ? v->format : 0;
        if (!vfmt || !view_format(t, v, 1, &vf)) {
            WARN(W_BLOCK_VIEW, "render target format %#x (%ux%u) through view format %#x: no block view, left out",
                 t->d.format, img->width, img->height, vfmt);
            return;
        }
        // Vulkan does not in general allow an uncompressed view of a compressed image to span
        // several layers, so only the first is kept.
        if (layers > 1) {
            WARN(W_BLOCK_LAYERS, "render target format %#x: block view of %u layers, first layer only", t->d.format,
                 layers);
            layers = 1;
        }
        format = vf;
        nvn_format = (int32_t)vfmt;
        blocks = true;
    } else if (!depth_slot && sets(v, has_v, VIEW_SET_FORMAT) && v->format != (uint32_t)t->d.format) {
        VkFormat vf;
        if (view_format(t, v, 0, &vf)) {
            format = vf;
            nvn_format = v->format;
        } else {
            // Unlike the block view case, the target is still usable here: rendering goes on in
            // the texture's own format.
            WARN(W_VIEW_FORMAT, "render target view format %#x of a format %#x texture: texture format used", v->format,
                 t->d.format);
        }
    }
    VkImageAspectFlags aspect =
        depth_slot ? img->aspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) : (VkImageAspectFlags)VK_IMAGE_ASPECT_COLOR_BIT;
    // A depth slot whose image has neither a depth nor a stencil aspect counts as empty.
    if (!aspect) return;
    o->image = img->image;
    o->img = img;
    o->format = format;
    o->view_type = layers >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    o->aspect = aspect;
    o->level = level;
    o->base_layer = base;
    o->layers = layers;
    o->is3d = is3d;
    o->blocks = blocks;
    o->width = std::max(1u, img->width >> level);
    o->height = std::max(1u, img->height >> level);
    // In a block view one texel stands for 4x4 texels, rounded up: a level 10 texels wide is 3
    // blocks wide.
    if (blocks) {
        o->width = (o->width + 3) / 4;
        o->height = (o->height + 3) / 4;
    }
    o->samples = std::max(1u, img->samples);
    o->nvn_format = nvn_format;
}

// The attachment view of a target.
VkImageView view_of(VkExec* ex, const VkExecTarget& t) {
    if (t.img && t.image == t.img->image)
        return vk_exec_target_view(t.img, t.format, t.view_type, t.aspect, t.level, t.base_layer, t.layers, t.blocks);
    for (int i = 0; i < ex->nviews; i++) {
        const ViewEnt& v = ex->views[i];
        if (v.image == t.image && v.format == t.format && v.type == t.view_type && v.aspect == t.aspect &&
            v.level == t.level && v.base == t.base_layer && v.layers == t.layers)
            return v.view;
    }
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    VkImageViewUsageCreateInfo usage = {VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
    usage.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (t.blocks) vi.pNext = &usage;
    vi.image = t.image;
    vi.viewType = t.view_type;
    vi.format = t.format;
    vi.subresourceRange = {t.aspect, t.level, 1, t.base_layer, t.layers};
    VkImageView view;
    if (vkCreateImageView(g_vk.device, &vi, nullptr, &view) != VK_SUCCESS)
        rt_fatal("vk: render target view (format %d, %ux%u) could not be created", t.format, t.width, t.height);
    // The array grows by doubling from 16. It belongs to the context and is kept when
    // vk_exec_record resets the count.
    if (ex->nviews == ex->cap_views) {
        int cap = ex->cap_views ? ex->cap_views * 2 : 16;
        ViewEnt* nv = (ViewEnt*)realloc(ex->views, sizeof(ViewEnt) * cap);
        if (!nv) rt_fatal("vk: out of memory");
        ex->views = nv;
        ex->cap_views = cap;
    }
    ex->views[ex->nviews++] = {t.image, t.format, t.view_type, t.aspect, t.level, t.base_layer, t.layers, view};
    return view;
}

// Ends the pass and leaves exactly the wanted images in the feedback-loop layout; records the
// global barrier unless nothing was recorded since the last one and no layout changes.
void barrier_to(VkExec* ex, const VkImage* want, const VkImageAspectFlags* wasp, int nwant) {
    // Has to come first: the barrier must lie outside the pass, and ending a pass may itself
    // record commands that change ex->recorded.
    vk_exec_pass_end(ex);
    // Room for the worst case, nine images leaving the feedback-loop layout and nine others
    // entering it.
    VkImageMemoryBarrier2 ib[18];
    int nib = 0;
    auto transition = [&](VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
        VkImageMemoryBarrier2& b = ib[nib++];
        b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
        b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        b.dstAccessMask = kRW;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    };
    // Both loops compare the old list with the wanted one, so they must run before the list is
    // replaced below. An image in both lists keeps its layout and gets no transition.
    for (int i = 0; i < ex->nfbl; i++)
        if (std::find(want, want + nwant, ex->fbl_img[i]) == want + nwant)
            transition(ex->fbl_img[i], ex->fbl_aspect[i], VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT,
                       VK_IMAGE_LAYOUT_GENERAL);
    for (int i = 0; i < nwant; i++)
        if (std::find(ex->fbl_img, ex->fbl_img + ex->nfbl, want[i]) == ex->fbl_img + ex->nfbl)
            transition(want[i], wasp[i], VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT);
    ex->nfbl = nwant;
    for (int i = 0; i < nwant; i++) {
        ex->fbl_img[i] = want[i];
        ex->fbl_aspect[i] = wasp[i];
    }
    // Nothing was recorded since the last barrier and no layout changes, so another barrier would
    // add nothing.
    if (!nib && ex->barrier_at == ex->recorded) return;
    vk_exec_frame.fb_layouts += nib;
    VkMemoryBarrier2 mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.dstAccessMask = kRW;
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &mb;
    dep.imageMemoryBarrierCount = (uint32_t)nib;
    dep.pImageMemoryBarriers = ib;
    rc_vkCmdPipelineBarrier2(ex->cb, &dep);
    ex->recorded++;
    // Taken after the barrier was counted: with recorded at 7 both values become 8, and a second
    // call right away returns early.
    ex->barrier_at = ex->recorded;
}

// A clear inside the pass, of the render area cut to the scissor.
void clear_attachment(VkExec* ex, const VkClearAttachment& att) {
    // Also resolves the targets, which gives vk_exec_scissor the pass size it cuts to.
    vk_exec_pass_begin(ex);
    VkRect2D r = vk_exec_scissor(ex);
    // Vulkan does not accept an empty clear rectangle. The pass just begun stays open for what
    // follows.
    if (!r.extent.width || !r.extent.height) return;
    VkClearRect rect = {r, 0, ex->pass_layers};
    rc_vkCmdClearAttachments(ex->cb, 1, &att, 1, &rect);
    ex->recorded++;
    // Bits 0 to 7 stand for the colour slots and bit 8 for depth and stencil, the same numbering
    // as in fbl_mask.
    ex->fb_dirty |= (att.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT) ? 1u << att.colorAttachment : 0x100u;
}

// A target the whole of which a clear outside a pass may clear as an image.
bool whole_image(const VkExec* ex, const VkExecTarget& t) {
    // An image clear is not allowed inside a pass and cannot pick single slices of a 3D image. It
    // would also reach beyond the render area if the target were larger than the pass.
    if (ex->in_pass || t.is3d || t.blocks || t.width != ex->pass_w || t.height != ex->pass_h) return false;
    if (!ex->has_scissor) return true;
    const p_scissor& s = ex->scissor;
    // Added in 64 bits, because x plus w may not fit in 32.
    return s.x <= 0 && s.y <= 0 && (int64_t)s.x + s.w >= (int64_t)t.width && (int64_t)s.y + s.h >= (int64_t)t.height;
}

}  // namespace

void vk_exec_resolve_rt(VkExec* ex) {
    if (ex->rt_resolved) return;
    const p_set_rt& rt = ex->rt;
    // The sizes start at the maximum so that the first target sets them and the others can only
    // shrink them. A 1920x1080 colour target with a 1024x1024 depth target gives a pass of
    // 1024x1024. The sample count is that of the first target found.
    uint32_t w = ~0u, h = ~0u, layers = ~0u, samples = 0;
    bool any = false;
    auto join = [&](const VkExecTarget& t) {
        any = true;
        w = std::min(w, t.width);
        h = std::min(h, t.height);
        layers = std::min(layers, t.layers);
        if (!samples) samples = t.samples;
    };
    for (int i = 0; i < 8; i++) {
        VkExecTarget& t = ex->color[i];
        // Slots from rt.n on are resolved with a null texture, which clears what an earlier set of
        // targets left there.
        resolve_target(i < rt.n ? rt.color[i] : nullptr, &rt.cview[i], rt.has_cview[i], 0, &t);
        ex->pass_color[i] = t.image ? t.format : VK_FORMAT_UNDEFINED;
        ex->pipe.color_fmt[i] = t.image ? t.nvn_format : 0;
        if (t.image) join(t);
    }
    resolve_target(rt.depth, &rt.dview, rt.has_dview, 1, &ex->depth);
    const VkExecTarget& d = ex->depth;
    // The format is given separately for each aspect present, so a target with only depth gets no
    // stencil attachment in vk_exec_pass_begin.
    ex->pass_depth = d.image && (d.aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ? d.format : VK_FORMAT_UNDEFINED;
    ex->pass_stencil = d.image && (d.aspect & VK_IMAGE_ASPECT_STENCIL_BIT) ? d.format : VK_FORMAT_UNDEFINED;
    ex->pipe.depth_fmt = d.image ? d.nvn_format : 0;
    if (d.image) join(d);
    ex->pass_noatt = !any;
    if (!any) {
        // Rendering still needs an area when no target gives one; it is taken from the viewport or
        // the scissor.
        vk_exec_noatt_dims(ex, &w, &h);
        layers = 1;
        static std::atomic<int> logged;
        const float* v = ex->vp[0];
        if (ex->has_vp && !(v[0] == 0 && v[1] == 0 && v[2] == (float)w && v[3] == (float)h) && logged.fetch_add(1) < 8)
            rt_log("vk_exec: pass without attachments %ux%u for viewport %g,%g %gx%g", w, h, v[0], v[1], v[2], v[3]);
    }
    ex->pass_w = w;
    ex->pass_h = h;
    ex->pass_layers = layers;
    // Counts slots, not images. An empty slot between two used ones stays in the list with a null
    // view, so colour indices keep their meaning.
    ex->pass_ncolor = (uint32_t)std::clamp(rt.n, 0, 8);
    ex->pass_samples = samples ? samples : 1;
    ex->pipe.samples = (uint8_t)ex->pass_samples;
    ex->rt_resolved = 1;
}

void vk_exec_noatt_dims(const VkExec* ex, uint32_t* w, uint32_t* h) {
    double x1 = 0, y1 = 0;
    if (ex->has_vp) {
        const float* v = ex->vp[0];
        // The larger end of the viewport is used, so a flipped one works too: y 720 with height
        // -720 ends at 720.
        x1 = std::ceil(std::max((double)v[0], (double)v[0] + v[2]));
        y1 = std::ceil(std::max((double)v[1], (double)v[1] + v[3]));
    }
    // The scissor is used only when there is no viewport or it ends before 1 in either direction.
    if (!(ex->has_vp && x1 >= 1 && y1 >= 1) && ex->has_scissor) {
        x1 = (double)ex->scissor.x + ex->scissor.w;
        y1 = (double)ex->scissor.y + ex->scissor.h;
    }
    // Keeps each size from 1 to 16384, and turns a NaN into 1 before the cast, which would be
    // undefined for it.
    auto clamp = [](double v) { return v < 1 || std::isnan(v) ? 1u : v > 16384 ? 16384u : (uint32_t)v; };
    *w = clamp(x1);
    *h = clamp(y1);
}

VkRect2D vk_exec_scissor(const VkExec* ex) {
    if (!ex->has_scissor) return {{0, 0}, {ex->pass_w, ex->pass_h}};
    const p_scissor& s = ex->scissor;
    // Reads pass_w and pass_h, so the targets must be resolved first. A scissor with x -10 and
    // width 100 in a pass 64 wide becomes 0 to 64.
    int64_t x0 = std::max<int64_t>(s.x, 0), x1 = std::min<int64_t>((int64_t)s.x + s.w, ex->pass_w);
    int64_t y0 = std::max<int64_t>(s.y, 0), y1 = std::min<int64_t>((int64_t)s.y + s.h, ex->pass_h);
    if (x1 <= x0 || y1 <= y0) return {{0, 0}, {0, 0}};
    return {{(int32_t)x0, (int32_t)y0}, {(uint32_t)(x1 - x0), (uint32_t)(y1 - y0)}};
}

void vk_exec_pass_begin(VkExec* ex) {
    if (ex->in_pass) return;
    vk_exec_resolve_rt(ex);
    VkImage want[9];
    VkImageAspectFlags wasp[9];
    int nwant = 0;
    uint32_t mask = 0;
    auto learned = [&](const VkExecTarget& t, int bit) {
        if (!t.image || !t.img || !t.img->fb_learned) return;
        // The bit is set for every slot, even when its image is already listed: each attachment
        // needs the right layout, but an image must be moved only once.
        mask |= 1u << bit;
        if (std::find(want, want + nwant, t.image) != want + nwant) return;
        want[nwant] = t.image;
        // Depth passes the full aspect of the image, because its depth and stencil parts change
        // layout together.
        wasp[nwant++] = bit == 8 ? t.img->aspect : (VkImageAspectFlags)VK_IMAGE_ASPECT_COLOR_BIT;
    };
    for (uint32_t i = 0; i < ex->pass_ncolor; i++) learned(ex->color[i], (int)i);
    learned(ex->depth, 8);
    // Must precede the begin command, since the layouts named in the attachments have to be in
    // place by then.
    barrier_to(ex, want, wasp, nwant);
    ex->fbl_mask = mask;
    ex->fb_dirty = 0;
    ex->pass_serial++;
    VkRenderingAttachmentInfo ca[8], da = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    auto attach = [&](VkRenderingAttachmentInfo& a, const VkExecTarget& t, int bit) {
        a = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        a.imageView = t.image ? view_of(ex, t) : VK_NULL_HANDLE;
        a.imageLayout = (mask >> bit) & 1 ? VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT : VK_IMAGE_LAYOUT_GENERAL;
        // Barriers, copies and uploads may break a pass at any point, so the contents must survive
        // each end and begin.
        a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    };
    for (uint32_t i = 0; i < ex->pass_ncolor; i++) attach(ca[i], ex->color[i], (int)i);
    if (ex->depth.image) attach(da, ex->depth, 8);
    VkRenderingInfo ri = {VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {ex->pass_w, ex->pass_h}};
    ri.layerCount = ex->pass_layers;
    ri.colorAttachmentCount = ex->pass_ncolor;
    ri.pColorAttachments = ex->pass_ncolor ? ca : nullptr;
    ri.pDepthAttachment = ex->pass_depth ? &da : nullptr;
    ri.pStencilAttachment = ex->pass_stencil ? &da : nullptr;
    rc_vkCmdBeginRendering(ex->cb, &ri);
    vk_exec_frame.passes++;
    ex->recorded++;
    ex->in_pass = 1;
}

void vk_exec_pass_end(VkExec* ex) {
    if (!ex->in_pass) return;
    // Called while rendering is still open, because a query begun inside a pass has to end inside
    // it.
    vk_exec_oq_pass_end(ex);
    rc_vkCmdEndRendering(ex->cb);
    ex->recorded++;
    ex->in_pass = 0;
    for (uint32_t i = 0; i < ex->pass_ncolor && i < 8; i++) {
        const VkExecTarget& t = ex->color[i];
        if (!t.image || !t.img || t.image == t.img->image) continue;
        plat_mutex_lock(&bcs_lock);
        for (int k = 0; k < nbcs; k++) {
            const BcStandIn& s = bcs[k];
            if (s.img != t.image) continue;
            // The copy has to wait for the colour writes of the pass that just ended.
            rc_memory_barrier(ex->cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                              VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
            VkImageCopy c = {};
            c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, t.base_layer, t.layers};
            c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, s.level, 0, 1};
            c.dstOffset = {0, 0, (int32_t)t.base_layer};
            c.extent = {s.w, s.h, t.layers};
            rc_copy_image_general(ex->cb, {s.img, VK_IMAGE_ASPECT_COLOR_BIT}, {s.bc, VK_IMAGE_ASPECT_COLOR_BIT}, 1, &c);
            rc_memory_barrier(ex->cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, kRW);
            // The exact number does not matter here; the count must only move on so that the next
            // barrier is not left out.
            ex->recorded++;
            break;
        }
        plat_mutex_unlock(&bcs_lock);
    }
    if (vk_dump_armed) vk_exec_dump_pass_end(ex);
    // The frame being built has the number after the last presented one: with 9 presented, its
    // stamp is 10.
    uint64_t stamp = frames_presented() + 1;
    auto written = [&](const VkExecTarget& t) {
        if (!t.image) return;
        vk_texture_gpu_written(t.tex);
        TargetFrames& f = tfr[tfr_slot(t.image, t.level, t.base_layer)];
        if (f.image == t.image && f.level == t.level && f.layer == t.base_layer) {
            // Several passes in one frame count once, otherwise prev would be lost to the current
            // frame.
            if (f.last != stamp) f.prev = f.last, f.last = stamp;
        } else {
            f = {t.image, t.level, t.base_layer, stamp, 0};
        }
    };
    for (const VkExecTarget& t : ex->color) written(t);
    written(ex->depth);
    if (ex->fsr3_armed) {
        VkFsr3Pass p;
        vk_exec_fsr3_pass(ex, &p);
        vk_fsr3_resolve_pass(&p);
        // Disarmed so that the chain runs after this pass only. The bound-state cache is then
        // cleared, because the chain recorded its own commands into the same buffer.
        ex->fsr3_armed = 0;
        ex->recorded += (int32_t)p.recorded;
        vk_exec_draw_new_cb();
    }
}

// Wanting no image sends each one in the feedback-loop layout back to GENERAL, the layout that the
// clears below name.
void vk_exec_barrier(VkExec* ex) { barrier_to(ex, nullptr, nullptr, 0); }

void vk_exec_clear_color(VkExec* ex, const p_clear_color* p) {
    if (ex->render_disabled) return;
    vk_exec_resolve_rt(ex);
    if (p->index < 0 || (uint32_t)p->index >= ex->pass_ncolor || !ex->color[p->index].image) {
        WARN(W_CLEAR_TARGET, "colour clear of target %d, which is not bound or not renderable: skipped", p->index);
        return;
    }
    int mask = p->mask & 15;
    // A mask without channels clears nothing and needs no warning; a partial one is skipped,
    // because neither clear command can leave out single channels.
    if (!mask) return;
    if (mask != 15) {
        WARN(W_CLEAR_MASK, "colour clear with channel mask %#x is not replayed: skipped", mask);
        return;
    }
    VkClearColorValue v;
    // The 16 bytes are copied as they are; whether they mean floats or integers depends on the
    // format of the target.
    memcpy(&v, p->rgba, sizeof v);
    const VkExecTarget& t = ex->color[p->index];
    // Clearing the whole image needs no pass, so it is preferred when no pass is open and nothing
    // limits the area.
    if (whole_image(ex, t)) {
        vk_exec_barrier(ex);
        VkImageSubresourceRange r = {VK_IMAGE_ASPECT_COLOR_BIT, t.level, 1, t.base_layer, t.layers};
        rc_vkCmdClearColorImage(ex->cb, t.image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &r);
        ex->recorded++;
        // No pass end follows for this clear, so the write has to be reported here. The attachment
        // path leaves it to vk_exec_pass_end.
        vk_texture_gpu_written(t.tex);
        return;
    }
    VkClearAttachment a = {VK_IMAGE_ASPECT_COLOR_BIT, (uint32_t)p->index, {}};
    a.clearValue.color = v;
    clear_attachment(ex, a);
}

void vk_exec_clear_ds(VkExec* ex, const p_clear_ds* p) {
    if (ex->render_disabled) return;
    vk_exec_resolve_rt(ex);
    const VkExecTarget& t = ex->depth;
    if (!t.image) return;
    VkImageAspectFlags aspects = 0;
    if (p->depth_mask && (t.aspect & VK_IMAGE_ASPECT_DEPTH_BIT)) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if ((p->stencil_mask & 0xff) && (t.aspect & VK_IMAGE_ASPECT_STENCIL_BIT)) {
        // Only a full 8-bit mask is replayed. With a partial one the stencil part is left out,
        // while a depth clear in the same record still goes ahead.
        if ((p->stencil_mask & 0xff) == 0xff)
            aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
        else
            WARN(W_STENCIL_MASK, "stencil clear with mask %#x is not replayed: skipped", (unsigned)p->stencil_mask);
    }
    if (!aspects) return;
    // A NaN becomes 0 before the clamp, which would let it through.
    VkClearDepthStencilValue v = {std::clamp(std::isnan(p->depth) ? 0.0f : p->depth, 0.0f, 1.0f),
                                  (uint32_t)p->stencil & 0xff};
    if (whole_image(ex, t)) {
        vk_exec_barrier(ex);
        VkImageSubresourceRange r = {aspects, t.level, 1, t.base_layer, t.layers};
        rc_vkCmdClearDepthStencilImage(ex->cb, t.image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &r);
        ex->recorded++;
        vk_texture_gpu_written(t.tex);
        return;
    }
    VkClearAttachment a = {aspects, 0, {}};
    a.clearValue.depthStencil = v;
    clear_attachment(ex, a);
}

int vk_exec_targets_recent(VkExec* ex, int any) {
    vk_exec_resolve_rt(ex);
    uint64_t F = frames_presented();
    int with = 0, recent = 0;
    auto look = [&](const VkExecTarget& t) {
        if (!t.image) return;
        with++;
        const TargetFrames& f = tfr[tfr_slot(t.image, t.level, t.base_layer)];
        if (f.image != t.image || f.level != t.level || f.layer != t.base_layer) return;
        // A target already written in this frame has stamp F + 1, so the frame before it is in
        // prev. With F 9, last 10 and prev 9 count as recent, and so does last 9.
        if ((f.last == F + 1 ? f.prev : f.last) == F) recent++;
    };
    for (const VkExecTarget& t : ex->color) look(t);
    look(ex->depth);
    // With any set, one recent target is enough. Otherwise all bound targets must be recent, and
    // there must be at least one.
    return any ? recent > 0 : with > 0 && recent == with;
}

void vk_exec_targets_describe(VkExec* ex, char* buf, size_t cap) {
    vk_exec_resolve_rt(ex);
    size_t n = 0;
    auto add = [&](const VkExecTarget& t, char c, int slot) {
        if (!t.image || n + 1 >= cap) return;
        const TargetFrames& f = tfr[tfr_slot(t.image, t.level, t.base_layer)];
        bool have = f.image == t.image && f.level == t.level && f.layer == t.base_layer;
        int r = snprintf(buf + n, cap - n, "%s%c%d fmt %d %ux%u L%u seen %llu/%llu", n ? "; " : "", c, slot, t.format,
                         t.width, t.height, t.base_layer, have ? (unsigned long long)f.last : 0ull,
                         have ? (unsigned long long)f.prev : 0ull);
        // snprintf returns the length it would have needed, so the position is held within the
        // buffer.
        if (r > 0) n = std::min(n + (size_t)r, cap - 1);
    };
    for (int i = 0; i < 8; i++) add(ex->color[i], 'c', i);
    add(ex->depth, 'd', 0);
    if (!n && cap) snprintf(buf, cap, "no targets");
}

void vk_exec_bc_gone(VkImage image) {
    plat_mutex_lock(&bcs_lock);
    for (int i = 0; i < nbcs;) {
        if (bcs[i].bc == image) {
            vk_defer_image(bcs[i].img, bcs[i].alloc);
            bcs[i] = bcs[--nbcs];
        } else {
            i++;
        }
    }
    plat_mutex_unlock(&bcs_lock);
}

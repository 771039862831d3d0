// FSR 3 frame generation: the FidelityFX loader library replaces the presenter's swapchain with
// one of its own that owns four queues and inserts a generated frame between every two game
// frames. The presenter calls the wrappers here in place of the Vulkan swapchain functions; each
// present configures generation and records the "prepare" dispatch with the depth and motion that
// the FSR 3 chain captured, and a HUD-less copy of the picture at its place in the swapchain image.
#include "runtime/present/vk_fg.h"

#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/ffx_api.h"
#include "runtime/present/present.h"
#include "runtime/present/upscale.h"
#include "runtime/present/vk_dlss.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

namespace {

// The single state of frame generation. tried records that loading the loader library was
// attempted, ok that its five entry points were found, failed that it was given up, and on that
// the replacement swapchain is in use. fg is the context that generates frames and sc the one that
// owns the swapchain; the sc_ pointers are valid only after sc was created and queried. par picks
// the HUD-less copy in use, and gap is set when the last frame had no usable inputs.
struct State {
    int tried, ok, failed, on;
    void* lib;
    char path[1024];
    PfnFfxCreateContext create;
    PfnFfxDestroyContext destroy;
    PfnFfxDispatch dispatch;
    PfnFfxQuery query;
    PfnFfxConfigure configure;
    ffxContext fg, sc;
    PFN_vkCreateSwapchainFFXAPI sc_create;
    PFN_vkDestroySwapchainFFXAPI sc_destroy;
    PFN_vkGetSwapchainImagesKHR sc_images;
    PFN_vkAcquireNextImageKHR sc_acquire;
    PFN_vkQueuePresentKHR sc_present;
    PFN_getLastPresentCountFFXAPI sc_count;
    VkSwapchainKHR swapchain;
    uint32_t w, h;
    VkFormat fmt;
    uint64_t frame_id;
    UpImage hudless[2];
    int par, gap;
    int warned[4];
    int logged;
} G;

// The descriptors live as long as the contexts.
ffxCreateContextDescFrameGenerationSwapChainVK g_sc_desc;
ffxCreateContextDescFrameGenerationSwapChainVersionVK g_sc_version;
ffxCreateContextDescFrameGeneration g_fg_desc;
ffxCreateContextDescFrameGenerationVersion g_fg_version;
ffxCreateBackendVKDesc g_backend;
ffxConfigureDescFrameGeneration g_configure;

// The last sample of vk_fg_shown_fps: its time in nanoseconds, the present count at that time and
// the rate worked out then. A time of 0 means there is no sample yet.
uint64_t g_shown_t0, g_shown_count;
float g_shown_rate;

// Kept outside G so that a test's lister survives vk_fg_release, which clears G.
int (*g_queue_lister)(VkCtx* c, VkQueueInfoFFXAPI* out, int cap);

// The callers put an "in" and an "out" line around a library call, so a log that ends on an "in"
// line shows which call did not return.
void trace(const char* what) {
    if (rt_trace & RT_TRACE_PRESENT) rt_log("fg: %s", what);
}

// k selects the flag in G.warned, so each reason is logged once until vk_fg_release clears the
// flags.
void warn_once(int k, const char* what) {
    if (G.warned[k]) return;
    G.warned[k] = 1;
    rt_log("vk: frame generation off: %s", what);
}

// The count belongs to one swapchain, so a sample must not be carried over to the next: the
// difference of two unrelated counts would give a meaningless rate.
void reset_sampling() {
    g_shown_t0 = g_shown_count = 0;
    g_shown_rate = 0;
}

// The library calls this when it wants a generated frame. ctx is the &G.fg that vk_fg_frame
// registered, so the dispatch goes to the generation context and not to the swapchain's.
ffxReturnCode_t on_generate(ffxDispatchDescFrameGeneration* params, void* ctx) {
    return G.dispatch((ffxContext*)ctx, &params->header);
}

// The queues in the order the swapchain takes them: the presenter's graphics queue, the other
// graphics queues, the compute queues, the separate transfer queue.
int list_queues(VkCtx* c, VkQueueInfoFFXAPI* out, int cap) {
    // The first entry is written without a look at cap, so cap must be at least 1.
    int n = 0;
    out[n++] = {c->gfx_queue, c->gfx_family, nullptr};
    // Starts at 1 because index 0 of this family counts as the presenter's own queue, which is
    // already in the list. Listing it twice would let two roles share one queue.
    for (uint32_t i = 1; i < c->gfx_queue_count && n < cap; i++) {
        VkQueue q;
        vkGetDeviceQueue(c->device, c->gfx_family, i, &q);
        out[n++] = {q, c->gfx_family, nullptr};
    }
    // A compute family of ~0u means that the device has no separate one; the loop then adds
    // nothing.
    for (uint32_t i = 0; c->comp_family != ~0u && i < c->comp_queue_count && n < cap; i++) {
        VkQueue q;
        vkGetDeviceQueue(c->device, c->comp_family, i, &q);
        out[n++] = {q, c->comp_family, nullptr};
    }
    // A transfer queue marked as shared is left out, since the list must hold distinct queues.
    if (!c->xfer_shared && c->xfer_queue && n < cap) out[n++] = {c->xfer_queue, c->xfer_family, nullptr};
    return n;
}

// Makes both copies at the swapchain's size and format, or neither. Existing ones are kept as they
// are, so after a change of size the caller has to free them first, as vk_fg_swapchain does.
int make_hudless() {
    if (G.hudless[0].image && G.hudless[1].image) return 1;
    for (UpImage& im : G.hudless) up_image_free(&im);
    // Storage use only where the swapchain's format has it (the library reads the copy only).
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(vk_ctx()->phys, G.fmt, &fp);
    // The copy is filled by a clear and a blit, hence transfer destination, and read by the
    // library's shaders, hence sampled.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    for (UpImage& im : G.hudless)
        if (!up_image_make(&im, G.fmt, G.w, G.h, usage, 0)) {
            // One copy alone is of no use because vk_fg_frame alternates between the two, so a
            // failure on the second frees the first as well.
            for (UpImage& j : G.hudless) up_image_free(&j);
            return 0;
        }
    return 1;
}

// Gives up on a swapchain context that did not become usable; -1.
int abandon(VkCtx* c, VkSwapchainKHR* sc, PFN_vkDestroySwapchainFFXAPI destroy_sc) {
    // The destroy function comes in as an argument because G.sc_destroy is not yet set when the
    // query for the replacement functions fails; it may be null then. Setting failed keeps
    // vk_fg_wanted from trying again on the next swapchain.
    if (G.sc) G.destroy(&G.sc, nullptr);
    G.sc = nullptr;
    if (destroy_sc && *sc) destroy_sc(c->device, *sc, nullptr, (void*)*sc);
    *sc = VK_NULL_HANDLE;
    G.failed = 1;
    return -1;
}

// Describes a 2D image with one mip level to the library as a read-only compute input. The image
// must already be readable by shaders when the library uses it; vk_fg_frame leaves the HUD-less
// copy in the shader read layout for this.
FfxApiResource image_resource(VkImage image, uint32_t format, uint32_t w, uint32_t h) {
    FfxApiResource r = {};
    r.resource = (void*)image;
    r.description = {FFX_API_RESOURCE_TYPE_TEXTURE2D, format, w, h, 1, 1, 0, FFX_API_RESOURCE_USAGE_READ_ONLY};
    r.state = FFX_API_RESOURCE_STATE_COMPUTE_READ;
    return r;
}

}  // namespace

uint32_t vk_fg_ffx_format(VkFormat f) {
    switch (f) {
    case VK_FORMAT_R8G8B8A8_UNORM: return FFX_API_SURFACE_FORMAT_R8G8B8A8_UNORM;
    case VK_FORMAT_R8G8B8A8_SRGB: return FFX_API_SURFACE_FORMAT_R8G8B8A8_SRGB;
    case VK_FORMAT_B8G8R8A8_UNORM: return FFX_API_SURFACE_FORMAT_B8G8R8A8_UNORM;
    case VK_FORMAT_B8G8R8A8_SRGB: return FFX_API_SURFACE_FORMAT_B8G8R8A8_SRGB;
    // The same bits under two names: Vulkan names a packed format from the highest bits down, the
    // library from the lowest up, so red sits in the low ten bits in both.
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return FFX_API_SURFACE_FORMAT_R10G10B10A2_UNORM;
    default: return FFX_API_SURFACE_FORMAT_UNKNOWN;
    }
}

// Tells whether the next swapchain should be the library's. The first call with the setting on
// loads the library; a missing file or entry point sets failed, and later calls return 0 at once.
int vk_fg_wanted() {
    if (!cfg_bool("QUIL_FRAME_GEN") || G.failed) return 0;
    if (!G.tried) {
        // Set before the attempt so that the library is searched for once and not at every
        // swapchain creation.
        G.tried = 1;
        G.lib = up_lib_beside(FFX_LOADER_LIB, G.path, sizeof G.path);
        if (!G.lib) {
            rt_log("vk: frame generation off: %s is not next to the executable", FFX_LOADER_LIB);
            G.failed = 1;
            return 0;
        }
        G.create = (PfnFfxCreateContext)plat_lib_sym(G.lib, "ffxCreateContext");
        G.destroy = (PfnFfxDestroyContext)plat_lib_sym(G.lib, "ffxDestroyContext");
        G.dispatch = (PfnFfxDispatch)plat_lib_sym(G.lib, "ffxDispatch");
        G.query = (PfnFfxQuery)plat_lib_sym(G.lib, "ffxQuery");
        G.configure = (PfnFfxConfigure)plat_lib_sym(G.lib, "ffxConfigure");
        if (!G.create || !G.destroy || !G.dispatch || !G.query || !G.configure) {
            rt_log("vk: frame generation off: %s lacks an ffx entry point", G.path);
            G.failed = 1;
            return 0;
        }
        G.ok = 1;
    }
    if (!G.ok) return 0;
    // Checked on each call and not remembered as a failure, so turning fsr3 on later lets frame
    // generation start at the next swapchain.
    if (cfg_bool("QUIL_FSR3")) return 1;
    warn_once(0, "it needs fsr3 = 1 for its depth, motion vectors and HUD-less picture");
    return 0;
}

int vk_fg_active() { return G.on; }

// Creates the library's swapchain in place of the plain one. Returns 1 when *sc holds it, 0 when
// the caller should create its own because nothing was made here, and -1 when the library was
// asked and failed. Failures set G.failed, so the caller's next attempt gets 0 from the first
// line.
int vk_fg_swapchain(VkCtx* c, VkSwapchainCreateInfoKHR* ci, VkSwapchainKHR* sc) {
    if (!vk_fg_wanted()) return 0;
    G.fmt = ci->imageFormat;
    G.w = ci->imageExtent.width;
    G.h = ci->imageExtent.height;

    // A context from an earlier call means that the swapchain is being recreated, for instance
    // after a resize: both contexts stay and only the swapchain and the copies are replaced.
    if (G.sc) {
        VkSwapchainCreateInfoKHR copy = *ci;
        // Changed in a copy, so the caller's create info stays as it was.
        copy.oldSwapchain = VK_NULL_HANDLE;
        VkResult r = G.sc_create(c->device, &copy, nullptr, sc, (void*)G.swapchain);
        if (r != VK_SUCCESS) {
            rt_log("vk: frame generation off: recreating its swapchain failed (%d)", r);
            // Takes down both contexts, which still refer to the old swapchain, and destroys that
            // swapchain too.
            vk_fg_shutdown(c);
            *sc = VK_NULL_HANDLE;
            G.failed = 1;
            return -1;
        }
        G.swapchain = *sc;
        reset_sampling();
        // The old copies have the previous size. If making new ones fails the swapchain is still
        // good: vk_fg_frame finds null images and configures generation without a HUD-less
        // picture.
        for (UpImage& im : G.hudless) up_image_free(&im);
        make_hudless();
        return 1;
    }

    VkQueueInfoFFXAPI q[8];
    const int n = (g_queue_lister ? g_queue_lister : list_queues)(c, q, 8);
    // Each of the four roles below needs a queue of its own. A graphics family with one queue and
    // a compute family with two give only 3, which is refused before the library is involved.
    if (n < 4) {
        rt_log("vk: frame generation off: this device offers %d distinct queues, its swapchain needs 4", n);
        G.failed = 1;
        return 0;
    }
    // Finds the first queue other than the game's whose family can present to this surface. The
    // search starts at 1 because q[0] stays the game queue.
    int present = -1;
    for (int i = 1; i < n && present < 0; i++) {
        VkBool32 ok = VK_FALSE;
        if (vkGetPhysicalDeviceSurfaceSupportKHR(c->phys, q[i].familyIndex, ci->surface, &ok) == VK_SUCCESS && ok)
            present = i;
    }
    if (present < 0) {
        rt_log("vk: frame generation off: no spare queue of this device can present to the window");
        G.failed = 1;
        return 0;
    }
    // Moves the presenting queue into slot 1, where the present role is read from. If q[3] was the
    // first that can present, q[1] and q[3] trade places; if it was q[1], nothing changes.
    const VkQueueInfoFFXAPI t = q[1];
    q[1] = q[present];
    q[present] = t;

    g_sc_version = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_FGSWAPCHAIN_VERSION_VK, nullptr}, 0x1000000};
    // The version descriptor hangs off this one through its header, so it has to be filled in
    // first.
    g_sc_desc = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_FGSWAPCHAIN_VK, &g_sc_version.header}};
    g_sc_desc.physicalDevice = c->phys;
    g_sc_desc.device = c->device;
    // The library writes the new swapchain's handle through this pointer while the context is
    // created.
    g_sc_desc.swapchain = sc;
    g_sc_desc.allocator = nullptr;
    g_sc_desc.createInfo = *ci;
    g_sc_desc.gameQueue = q[0];
    g_sc_desc.presentQueue = q[1];
    g_sc_desc.asyncComputeQueue = q[2];
    g_sc_desc.imageAcquireQueue = q[3];
    if (ffxReturnCode_t r = G.create(&G.sc, &g_sc_desc.header, nullptr)) {
        rt_log("vk: frame generation off: the swapchain context could not be created (%u)", r);
        G.sc = nullptr;
        G.failed = 1;
        return -1;
    }

    ffxQueryDescSwapchainReplacementFunctionsVK fns = {{FFX_API_QUERY_DESC_TYPE_FGSWAPCHAIN_FUNCTIONS_VK, nullptr}};
    // A non-zero return code is a failure. The present counter is not among the required
    // functions; its users test G.sc_count for null instead.
    if (G.query(&G.sc, &fns.header) || !fns.pOutCreateSwapchainFFXAPI || !fns.pOutDestroySwapchainFFXAPI ||
        !fns.pOutGetSwapchainImagesKHR || !fns.pOutAcquireNextImageKHR || !fns.pOutQueuePresentKHR) {
        rt_log("vk: frame generation off: the swapchain context has no replacement functions");
        return abandon(c, sc, fns.pOutDestroySwapchainFFXAPI);
    }
    G.sc_create = fns.pOutCreateSwapchainFFXAPI;
    G.sc_destroy = fns.pOutDestroySwapchainFFXAPI;
    G.sc_images = fns.pOutGetSwapchainImagesKHR;
    G.sc_acquire = fns.pOutAcquireNextImageKHR;
    G.sc_present = fns.pOutQueuePresentKHR;
    G.sc_count = fns.pOutGetLastPresentCountFFXAPI;

    if (!G.fg) {
        // Built from the tail of the chain to its head: the backend, the version that points to
        // it, then the descriptor that points to the version. The create call gets the head.
        g_backend = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_BACKEND_VK, nullptr}, {c->device, c->phys, vkGetDeviceProcAddr}};
        g_fg_version = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_FRAMEGENERATION_VERSION, &g_backend.header}, 0x1000002};
        g_fg_desc = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_FRAMEGENERATION, &g_fg_version.header}};
        g_fg_desc.flags = 0;
        // The largest render size equals the display size, so the depth and motion may have any
        // size up to the full swapchain's.
        g_fg_desc.displaySize = g_fg_desc.maxRenderSize = {G.w, G.h};
        g_fg_desc.backBufferFormat = vk_fg_ffx_format(G.fmt);
        if (ffxReturnCode_t r = G.create(&G.fg, &g_fg_desc.header, nullptr)) {
            rt_log("vk: frame generation off: ffxCreateContext (frame generation) returned %u", r);
            G.fg = nullptr;
            return abandon(c, sc, G.sc_destroy);
        }
    }
    // The first time round the copies are required, unlike on a recreation. The generation context
    // goes first because abandon handles only the swapchain and its context.
    if (!make_hudless()) {
        G.destroy(&G.fg, nullptr);
        G.fg = nullptr;
        return abandon(c, sc, G.sc_destroy);
    }
    G.swapchain = *sc;
    G.on = 1;
    rt_log("vk: frame generation on: %ux%u, %s", G.w, G.h,
           "FSR Frame Generation (3.1.7 analytical on this hardware, 4.0.2 ML on Radeon RX 9000)");
    return 1;
}

// Turns frame generation off and releases the contexts, the swapchain and the copies; the loaded
// entry points stay, so vk_fg_swapchain can start afresh. Calling it again is harmless, as G.sc is
// null by then.
void vk_fg_shutdown(VkCtx* c) {
    if (!G.sc) {
        G.on = 0;
        return;
    }
    if (G.fg) {
        // The descriptor is zero apart from its header and the swapchain, so this disables
        // generation and removes the callback before the context behind it is destroyed.
        ffxConfigureDescFrameGeneration off = {{FFX_API_CONFIGURE_DESC_TYPE_FRAMEGENERATION, nullptr}};
        off.swapChain = (void*)G.swapchain;
        G.configure(&G.fg, &off.header);
    }
    ffxDispatchDescFrameGenerationSwapChainWaitForPresentsVK wait = {
        {FFX_API_DISPATCH_DESC_TYPE_FGSWAPCHAIN_WAIT_FOR_PRESENTS_VK, nullptr}};
    // Presents that the library has queued may still use the images, so they are waited for before
    // anything is destroyed.
    G.dispatch(&G.sc, &wait.header);
    if (G.sc_count && G.swapchain)
        rt_log("vk: frame generation presented %llu frames for %llu drawn", (unsigned long long)G.sc_count(G.swapchain),
               (unsigned long long)G.frame_id);
    if (G.fg) G.destroy(&G.fg, nullptr);
    G.fg = nullptr;
    G.destroy(&G.sc, nullptr);
    G.sc = nullptr;
    G.on = 0;
    reset_sampling();
    // With a null c there is no device to destroy the swapchain on, and its handle is only
    // dropped.
    if (G.swapchain && G.sc_destroy && c) G.sc_destroy(c->device, G.swapchain, nullptr, (void*)G.swapchain);
    G.swapchain = VK_NULL_HANDLE;
    for (UpImage& im : G.hudless) up_image_free(&im);
}

// While generation is on the images come from the library's swapchain; otherwise the call goes to
// the function vk_dlss_proc offers, or to the plain Vulkan one if it offers none. vk_fg_acquire
// and vk_fg_present choose in the same way, so one swapchain is handled by the same set of
// functions throughout.
VkResult vk_fg_images(VkDevice device, VkSwapchainKHR sc, uint32_t* count, VkImage* images) {
    if (G.on && G.sc_images) {
        trace("images in");
        VkResult r = G.sc_images(device, sc, count, images);
        trace("images out");
        return r;
    }
    auto f = (PFN_vkGetSwapchainImagesKHR)vk_dlss_proc("vkGetSwapchainImagesKHR");
    return (f ? f : vkGetSwapchainImagesKHR)(device, sc, count, images);
}

VkResult vk_fg_acquire(VkDevice device, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem, VkFence fence,
                       uint32_t* index) {
    if (G.on && G.sc_acquire) {
        trace("acquire in");
        VkResult r = G.sc_acquire(device, sc, timeout, sem, fence, index);
        trace("acquire out");
        return r;
    }
    auto f = (PFN_vkAcquireNextImageKHR)vk_dlss_proc("vkAcquireNextImageKHR");
    return (f ? f : vkAcquireNextImageKHR)(device, sc, timeout, sem, fence, index);
}

VkResult vk_fg_present(VkQueue queue, const VkPresentInfoKHR* info) {
    if (G.on && G.sc_present) {
        trace("present in");
        VkResult r = G.sc_present(queue, info);
        trace("present out");
        return r;
    }
    auto f = (PFN_vkQueuePresentKHR)vk_dlss_proc("vkQueuePresentKHR");
    return (f ? f : vkQueuePresentKHR)(queue, info);
}

// Records one frame's share of the work into cb, and has to run before that frame is presented.
// rect is the picture's x, y, width and height in the swapchain image. Returns 1 only when the
// prepare dispatch was recorded, 0 when this frame gets no generated one.
int vk_fg_frame(VkCtx*, VkCommandBuffer cb, const VkFsrFrame* fr, const int32_t rect[4]) {
    if (!G.on || !G.fg) return 0;
    const int have = fr && fr->valid && fr->fresh;
    // Takes the previous frame's gap before storing this frame's. For frames with inputs, without,
    // and with again, the third sees reset = 1, so the library does not interpolate across the
    // hole.
    const int reset = G.gap;
    G.gap = !have;
    if (!G.logged) {
        G.logged = 1;
        rt_log("vk: frame generation will present about twice per frame: set fps_limit to about half the display rate");
    }
    // Switches to the other copy, so that the one handed over with the previous frame is not
    // overwritten while the library may still read it.
    G.par ^= 1;
    const UpImage& hl = G.hudless[G.par];
    const int copied = have && hl.image;
    if (copied) {
        // Coming from the undefined layout drops the old contents, which is fine because the clear
        // and the blit below cover the whole image.
        rc_image_barrier(cb, hl.image, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                         VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        // A picture that does not fill the swapchain image leaves bars that the blit never
        // touches. With a rect of 0, 60, 1920, 960 in 1920x1080, rows 0 to 59 and 1020 to 1079
        // would hold undefined data without this clear.
        if (rect[0] != 0 || rect[1] != 0 || rect[2] != (int32_t)G.w || rect[3] != (int32_t)G.h) {
            const VkClearColorValue black = {};
            const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            rc_vkCmdClearColorImage(cb, hl.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &all);
            // The clear and the blit both write this image, and without a barrier between them the
            // clear could land on top of the picture.
            rc_memory_barrier(cb, VK_FILL_STAGES, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        }
        // The record's picture is read in the transfer layout and left in the general one.
        rc_image_barrier(cb, fr->hudless, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                         VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkImageBlit b = {};
        b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        b.srcOffsets[1] = {(int32_t)fr->ow, (int32_t)fr->oh, 1};
        // Puts the picture where it lies in the swapchain image, scaled from its own size if that
        // differs, so that the library can compare the two pixel by pixel.
        b.dstOffsets[0] = {rect[0], rect[1], 0};
        b.dstOffsets[1] = {rect[0] + rect[2], rect[1] + rect[3], 1};
        rc_vkCmdBlitImage(cb, fr->hudless, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, hl.image,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b, VK_FILTER_LINEAR);
        rc_image_barrier(cb, fr->hudless, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, VK_IMAGE_LAYOUT_GENERAL);
        rc_image_barrier(cb, hl.image, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                         VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }

    // Rebuilt from zero each frame, so a HUD-less image set for an earlier frame does not linger
    // when this one has no copy.
    g_configure = {{FFX_API_CONFIGURE_DESC_TYPE_FRAMEGENERATION, nullptr}};
    g_configure.swapChain = (void*)G.swapchain;
    g_configure.frameGenerationCallback = on_generate;
    g_configure.frameGenerationCallbackUserContext = &G.fg;
    // Configuring runs even without inputs, because this is what switches generation off for such
    // a frame; returning early would leave the previous setting in force.
    g_configure.frameGenerationEnabled = have != 0;
    g_configure.allowAsyncWorkloads = false;
    if (copied) g_configure.HUDLessColor = image_resource(hl.image, vk_fg_ffx_format(G.fmt), G.w, G.h);
    g_configure.flags = 0;
    g_configure.onlyPresentGenerated = false;
    g_configure.generationRect = {rect[0], rect[1], rect[2], rect[3]};
    // The prepare dispatch below must carry the same number, which is how the library matches the
    // two.
    g_configure.frameID = ++G.frame_id;
    trace("configure in");
    ffxReturnCode_t r = G.configure(&G.fg, &g_configure.header);
    trace("configure out");
    if (r) {
        if (!G.warned[1]) {
            G.warned[1] = 1;
            rt_log("vk: frame generation off: %s", "configuring it failed");
        }
        return 0;
    }
    if (!have) return 0;

    ffxDispatchDescFrameGenerationPrepareV2 p = {{FFX_API_DISPATCH_DESC_TYPE_FRAMEGENERATION_PREPARE_V2, nullptr}};
    p.frameID = G.frame_id;
    p.flags = 0;
    p.commandList = (void*)cb;
    // Depth and motion have the render size, while the HUD-less copy has the swapchain's.
    p.renderSize = {fr->rw, fr->rh};
    p.jitterOffset = {fr->jitter[0], fr->jitter[1]};
    p.motionVectorScale = {1.0f, 1.0f};
    // A frame without a measured time counts as one at about 60 per second, so the library never
    // gets a zero or negative interval.
    p.frameTimeDelta = fr->frame_ms > 0 ? fr->frame_ms : 16.7f;
    p.reset = reset != 0;
    p.cameraNear = fr->near_z;
    p.cameraFar = fr->far_z;
    p.cameraFovAngleVertical = fr->fov;
    p.viewSpaceToMetersFactor = 1.0f;
    p.depth = image_resource(fr->depth, FFX_API_SURFACE_FORMAT_R32_FLOAT, fr->rw, fr->rh);
    p.motionVectors = image_resource(fr->motion, FFX_API_SURFACE_FORMAT_R16G16B16A16_FLOAT, fr->rw, fr->rh);
    trace("prepare in");
    r = G.dispatch(&G.fg, &p.header);
    trace("prepare out");
    if (r) {
        if (!G.warned[2]) {
            G.warned[2] = 1;
            rt_log("vk: frame generation off: %s", "its prepare dispatch failed");
        }
        return 0;
    }
    return 1;
}

// Measures the rate from the library's own present count. The first call after a reset only stores
// a sample and returns 0; -1 is kept for generation not running.
float vk_fg_shown_fps(uint64_t now) {
    if (!G.on || !G.sc_count || !G.swapchain) {
        reset_sampling();
        return -1.0f;
    }
    // Inside the 500 ms window the last rate is returned, and the sample stays where it is so that
    // the window can grow.
    if (g_shown_t0 && now - g_shown_t0 < 500000000ull) return g_shown_rate;
    const uint64_t count = G.sc_count(G.swapchain);
    // 60 more presents over 500,000,000 ns give 60 * 1e9 / 5e8 = 120 frames per second. The test
    // for a later time keeps the unsigned difference from wrapping and the divisor from being
    // zero.
    if (g_shown_t0 && now > g_shown_t0)
        g_shown_rate = (float)((double)(count - g_shown_count) * 1e9 / (double)(now - g_shown_t0));
    g_shown_t0 = now;
    g_shown_count = count;
    return g_shown_rate;
}

// Clearing G also forgets a failure, so the next vk_fg_wanted loads the library and tries again.
void vk_fg_release(VkCtx* c) {
    if (c && G.tried) vk_fg_shutdown(c);
    G = {};
}

void vk_fg_test_queue_lister(int (*lister)(VkCtx* c, VkQueueInfoFFXAPI* out, int cap)) { g_queue_lister = lister; }

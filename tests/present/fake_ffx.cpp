// A stand-in for the FidelityFX library, written from the calls the runtime makes: upscaler
// contexts (the upscale is a linear blit of the render-size colour to the output, recorded through
// the device functions the backend descriptor hands over), provider versions, memory use, and
// frame generation with a swapchain of its own (the loader variant only). Built once as the loader
// (FAKE_FFX_LOADER, with ffxQuery and ffxConfigure) and once as the older single library.
//
// At load the environment may set FAKE_FFX_FAIL_CREATE (every upscaler context fails) and
// FAKE_FFX_SPOIL (the upscale leaves the output's first row wrong), for runs in a child process.
#include <cstdlib>
#include <cstring>

#include <vulkan/vulkan.h>

#include "tests/present/fake_ffx.h"

namespace {

// Keeps one process-wide record that tests write to steer results and read to see what the runtime
// did. A creation call walks the caller's descriptor chain, notes it in the record and makes a Ctx
// whose kind decides which later dispatches, queries and configure calls it accepts. Upscale
// dispatches record their commands through the device callback saved at creation, while the
// swapchain functions call Vulkan directly. Result 0 means success. Most counters go up before the
// arguments are checked, so failed attempts count too. Nothing here takes a lock.
enum Kind { kUpscale, kSwapchain, kFrameGen };

// Filled on the stack during creation and copied to the heap only once that has succeeded. It
// starts zeroed, so a chain without a backend descriptor leaves proc null, which the upscale and
// frame-generation branches refuse.
struct Ctx {
    Kind kind;
    VkDevice device;
    PFN_vkGetDeviceProcAddr proc;
    uint64_t provider;   // the provider the context was made with
    VkSwapchainKHR sc;
};

// Has to stay above g_defaults: globals in one source file are constructed in the order they are
// declared, and the Defaults constructor writes into this record.
FakeFfx g;
VkDevice g_sc_device;
// Shared by every swapchain and never reset, so the count carries on across a swapchain's
// re-creation.
uint64_t g_presented;

struct Defaults {
    Defaults() {
        g.nversions = 2;
        g.names[0] = "4.0.2";
        g.ids[0] = 0x4002;
        g.names[1] = "3.1.4";
        g.ids[1] = 0x3104;
        // Only the variable's presence counts, so a value of "0" turns it on as well. Each failure
        // takes one off the count, and 1 << 30 is 1073741824, more creations than a run will
        // reach.
        if (getenv("FAKE_FFX_FAIL_CREATE")) g.create_failures = 1 << 30;
        if (getenv("FAKE_FFX_SPOIL")) g.spoil_row0 = 1;
    }
} g_defaults;

// Used by ffxQuery alone, which the older single library leaves out; the attribute keeps that
// build free of an unused-function warning. The bound of 80 is the size of the id and name arrays.
[[maybe_unused]] const char* name_of(uint64_t id) {
    for (int i = 0; i < g.nversions && i < 80; i++)
        if (g.ids[i] == id) return g.names[i];
    return "?";
}

// Waits for all earlier commands and makes their writes visible to all later ones, which is broad
// but correct for any pair of uses. It covers the first mip level and first layer only, and
// transfers no queue ownership.
void image_barrier(PFN_vkCmdPipelineBarrier barrier, VkCommandBuffer cb, VkImage image, VkImageLayout from,
                   VkImageLayout to) {
    VkImageMemoryBarrier b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Nothing is cached: each upscale that reaches its lookups adds three to proc_lookups. The three
// probes at context creation call the callback directly and are not counted.
template <typename T>
T device_fn(Ctx* c, const char* name) {
    g.proc_lookups++;
    return (T)c->proc(c->device, name);
}

ffxReturnCode_t upscale(Ctx* c, const ffxDispatchDescUpscale* d) {
    // Stored before any early return, so a test can inspect the descriptor of a dispatch that was
    // told to fail. A non-zero dispatch_code leaves the command buffer untouched.
    g.last_upscale = *d;
    if (g.dispatch_code) return g.dispatch_code;
    VkCommandBuffer cb = (VkCommandBuffer)d->commandList;
    auto barrier = device_fn<PFN_vkCmdPipelineBarrier>(c, "vkCmdPipelineBarrier");
    auto blit = device_fn<PFN_vkCmdBlitImage>(c, "vkCmdBlitImage");
    auto clear = device_fn<PFN_vkCmdClearColorImage>(c, "vkCmdClearColorImage");
    // Checked before the first command is recorded, so a missing function cannot leave an image in
    // a half-changed layout.
    if (!barrier || !blit || !clear) return 7;
    VkImage colour = (VkImage)d->color.resource, out = (VkImage)d->output.resource;
    // The caller must hand over the colour image in the shader-read layout and the output in the
    // general layout. Both are put back at the end, so the caller's own layout tracking stays
    // right.
    image_barrier(barrier, cb, colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    image_barrier(barrier, cb, out, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    int32_t top = 0;
    if (g.spoil_row0) {
        const VkClearColorValue wrong = {{0.9f, 0.9f, 0.9f, 1.0f}};
        const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        clear(cb, out, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &wrong, 1, &all);
        // The layout does not change here; the barrier orders the clear before the blit, as both
        // write the same image and could otherwise land in either order.
        image_barrier(barrier, cb, out, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        top = 1;
    }
    VkImageBlit r = {};
    r.srcSubresource = r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    r.srcOffsets[1] = {(int32_t)d->renderSize.width, (int32_t)d->renderSize.height, 1};
    // With top at 1 the whole source is squeezed into one row less: for an output 1080 high it
    // fills rows 1 to 1079, and row 0 keeps the 0.9 of the clear. The first source offset stays
    // zero from the initialiser.
    r.dstOffsets[0] = {0, top, 0};
    r.dstOffsets[1] = {(int32_t)d->upscaleSize.width, (int32_t)d->upscaleSize.height, 1};
    blit(cb, colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r,
         VK_FILTER_LINEAR);
    image_barrier(barrier, cb, colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    image_barrier(barrier, cb, out, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    return 0;
}

// The replacement swapchain functions: the loader's, counting presents.
[[maybe_unused]] VkResult sc_create(VkDevice device, const VkSwapchainCreateInfoKHR* ci, const VkAllocationCallbacks*, VkSwapchainKHR* out,
                   void* old) {
    VkSwapchainCreateInfoKHR copy = *ci;
    // The caller's create info is const, so the old handle, which arrives as a separate argument,
    // is put into a copy. The old swapchain is destroyed only after the new one exists; when
    // creation fails it is left for the caller to destroy.
    copy.oldSwapchain = (VkSwapchainKHR)old;
    VkResult r = vkCreateSwapchainKHR(device, &copy, nullptr, out);
    if (r == VK_SUCCESS && old) vkDestroySwapchainKHR(device, (VkSwapchainKHR)old, nullptr);
    if (r == VK_SUCCESS) g.swapchain_recreates++;
    return r;
}
[[maybe_unused]] void sc_destroy(VkDevice device, VkSwapchainKHR sc, const VkAllocationCallbacks*, void*) {
    g.swapchain_destroys++;
    vkDestroySwapchainKHR(device, sc, nullptr);
}
[[maybe_unused]] VkResult VKAPI_CALL sc_images(VkDevice device, VkSwapchainKHR sc, uint32_t* n, VkImage* images) {
    return vkGetSwapchainImagesKHR(device, sc, n, images);
}
[[maybe_unused]] VkResult VKAPI_CALL sc_acquire(VkDevice device, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem, VkFence fence,
                               uint32_t* index) {
    g.acquires++;
    return vkAcquireNextImageKHR(device, sc, timeout, sem, fence, index);
}
[[maybe_unused]] VkResult VKAPI_CALL sc_present(VkQueue queue, const VkPresentInfoKHR* info) {
    g.presents++;
    // Two per call, so three presents report six, although only the game's image is really queued.
    // The count rises before the queue's result is known, so a failed present is included.
    g_presented += 2;   // the game's frame and one generated before it
    return vkQueuePresentKHR(queue, info);
}
[[maybe_unused]] uint64_t sc_count(VkSwapchainKHR) { return g_presented; }

}  // namespace

extern "C" FakeFfx* fake_ffx() { return &g; }

extern "C" ffxReturnCode_t ffxCreateContext(ffxContext* context, ffxApiHeader* desc, const void*) {
    g.creates++;
    // The chain and override are cleared on each call, so they describe the last creation alone,
    // while creates keeps adding up.
    g.chain_n = 0;
    g.override_id = 0;
    Ctx c = {};
    int have_version = 0;
    for (ffxApiHeader* h = desc; h; h = h->pNext) {
        // Only the first eight types are kept, but the walk goes on to the end, so a backend or
        // version descriptor further along still takes effect.
        if (g.chain_n < 8) g.chain[g.chain_n++] = h->type;
        if (h->type == FFX_API_CREATE_CONTEXT_DESC_TYPE_BACKEND_VK) {
            const auto* b = (const ffxCreateBackendVKDesc*)h;
            c.device = b->vkDeviceContext.vkDevice;
            c.proc = b->vkDeviceContext.vkDeviceProcAddr;
        } else if (h->type == FFX_API_DESC_TYPE_BACKEND_VK_DEPRECATED) {
            const auto* b = (const ffxCreateBackendVKDesc_DEPRECATED*)h;
            c.device = b->vkDevice;
            c.proc = b->vkDeviceProcAddr;
        } else if (h->type == FFX_API_DESC_TYPE_OVERRIDE_VERSION) {
            g.override_id = ((const ffxOverrideVersion*)h)->versionId;
        } else if (h->type == FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE_VERSION ||
                   h->type == FFX_API_CREATE_CONTEXT_DESC_TYPE_FRAMEGENERATION_VERSION) {
            have_version = 1;
        }
    }
    if (desc->type == FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE) {
        const auto* d = (const ffxCreateContextDescUpscale*)desc;
        g.max_render[0] = d->maxRenderSize.width;
        g.max_render[1] = d->maxRenderSize.height;
        g.max_upscale[0] = d->maxUpscaleSize.width;
        g.max_upscale[1] = d->maxUpscaleSize.height;
        g.create_flags = d->flags;
        // Sent ahead of the failure check, so a creation that is made to fail still delivers its
        // message.
        if (d->fpMessage && g.message) d->fpMessage(g.message_type, g.message);
        // Counts down: with create_failures at 2 the first two creations fail and the third
        // succeeds. A create_code left at zero becomes 1, since returning 0 would read as success.
        if (g.create_failures > 0) {
            g.create_failures--;
            return g.create_code ? g.create_code : 1;
        }
        if (!c.proc) return 2;
        // What the runtime's device-function callback answers for a promoted, a debug-utility
        // and an unknown name.
        g.proc_khr = c.proc(c.device, "vkCmdPipelineBarrier2KHR") != nullptr;
        g.proc_debug = c.proc(c.device, "vkSetDebugUtilsObjectNameEXT") != nullptr;
        g.proc_missing = c.proc(c.device, "vkNoSuchFunctionQUIL") != nullptr;
        c.kind = kUpscale;
        // An override id is taken without checking it against the list. By default the context
        // gets 0x4002, named "4.0.2"; an override of 0x3104 gives "3.1.4", and an id not listed is
        // later named "?".
        c.provider = g.override_id ? g.override_id : g.ids[0];
    } else if (desc->type == FFX_API_CREATE_CONTEXT_DESC_TYPE_FGSWAPCHAIN_VK) {
        const auto* d = (const ffxCreateContextDescFrameGenerationSwapChainVK*)desc;
        g.queues[0] = d->gameQueue.queue;
        g.queues[1] = d->asyncComputeQueue.queue;
        g.queues[2] = d->presentQueue.queue;
        g.queues[3] = d->imageAcquireQueue.queue;
        // The queues above are recorded even if this fails. On failure the old swapchain is not
        // destroyed and no context is made.
        if (vkCreateSwapchainKHR(d->device, &d->createInfo, nullptr, d->swapchain) != VK_SUCCESS) return 3;
        if (d->createInfo.oldSwapchain) vkDestroySwapchainKHR(d->device, d->createInfo.oldSwapchain, nullptr);
        g.swapchain_creates++;
        g_sc_device = d->device;
        c.kind = kSwapchain;
        c.sc = *d->swapchain;
    } else if (desc->type == FFX_API_CREATE_CONTEXT_DESC_TYPE_FRAMEGENERATION) {
        const auto* d = (const ffxCreateContextDescFrameGeneration*)desc;
        g.fg_back_buffer_format = d->backBufferFormat;
        if (g.fg_create_code) return g.fg_create_code;
        // Frame generation insists on both a version descriptor and a backend in the chain, where
        // the upscaler needs only the backend.
        if (!have_version || !c.proc) return 4;
        c.kind = kFrameGen;
    } else {
        return 5;
    }
    *context = new Ctx(c);
    // Reached by successful creations only, and matched by the decrement in ffxDestroyContext, so
    // zero means that every context made was destroyed.
    g.live_contexts++;
    return 0;
}

// Clears the caller's handle after freeing, so a second destroy through the same variable returns
// 1 instead of freeing twice; destroys still counts it. No Vulkan call is made, so a swapchain
// context's VkSwapchainKHR is not destroyed here.
extern "C" ffxReturnCode_t ffxDestroyContext(ffxContext* context, const void*) {
    g.destroys++;
    if (!context || !*context) return 1;
    delete (Ctx*)*context;
    *context = nullptr;
    g.live_contexts--;
    return 0;
}

extern "C" ffxReturnCode_t ffxDispatch(ffxContext* context, const ffxApiHeader* desc) {
    g.dispatches++;
    Ctx* c = context ? (Ctx*)*context : nullptr;
    if (!c) return 1;
    // The descriptor type and the context's kind must agree; a known type sent to the wrong kind
    // of context falls through to result 6.
    if (desc->type == FFX_API_DISPATCH_DESC_TYPE_UPSCALE && c->kind == kUpscale)
        return upscale(c, (const ffxDispatchDescUpscale*)desc);
    if (desc->type == FFX_API_DISPATCH_DESC_TYPE_FRAMEGENERATION_PREPARE_V2 && c->kind == kFrameGen) {
        g.prepares++;
        g.last_prepare = *(const ffxDispatchDescFrameGenerationPrepareV2*)desc;
        return g.prepare_code;
    }
    if (desc->type == FFX_API_DISPATCH_DESC_TYPE_FGSWAPCHAIN_WAIT_FOR_PRESENTS_VK && c->kind == kSwapchain) {
        g.waits++;
        return 0;
    }
    return 6;
}

#ifdef FAKE_FFX_LOADER

extern "C" ffxReturnCode_t ffxQuery(ffxContext* context, ffxApiHeader* desc) {
    g.queries++;
    Ctx* c = context ? (Ctx*)*context : nullptr;
    switch (desc->type) {
    case FFX_API_QUERY_DESC_TYPE_GET_VERSIONS: {
        auto* q = (ffxQueryDescGetVersions*)desc;
        if (q->createDescType != FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE || !q->outputCount) return 1;
        // The usual two-call pattern: without an id array only the total is reported. With one,
        // the incoming count is the capacity, so room for 64 with 70 providers set fills 64 and
        // reports 64. No context is needed.
        if (!q->versionIds) {
            *q->outputCount = (uint64_t)g.nversions;
            return 0;
        }
        uint64_t n = *q->outputCount < (uint64_t)g.nversions ? *q->outputCount : (uint64_t)g.nversions;
        for (uint64_t i = 0; i < n; i++) {
            q->versionIds[i] = g.ids[i];
            if (q->versionNames) q->versionNames[i] = g.names[i];
        }
        *q->outputCount = n;
        return 0;
    }
    case FFX_API_QUERY_DESC_TYPE_GET_PROVIDER_VERSION: {
        if (!c || c->kind != kUpscale) return 1;
        auto* q = (ffxQueryGetProviderVersion*)desc;
        q->versionId = c->provider;
        // The caller gets a pointer into the record or to a literal, not a copy of its own, and
        // must not free it.
        q->versionName = name_of(c->provider);
        return 0;
    }
    case FFX_API_QUERY_DESC_TYPE_UPSCALE_GPU_MEMORY_USAGE: {
        if (!c || c->kind != kUpscale) return 1;
        auto* q = (ffxQueryDescUpscaleGetGPUMemoryUsage*)desc;
        q->gpuMemoryUsageUpscaler->totalUsageInBytes = 3u << 20;
        q->gpuMemoryUsageUpscaler->aliasableUsageInBytes = 1u << 20;
        return 0;
    }
    case FFX_API_QUERY_DESC_TYPE_FGSWAPCHAIN_FUNCTIONS_VK: {
        if (!c || c->kind != kSwapchain) return 1;
        auto* q = (ffxQueryDescSwapchainReplacementFunctionsVK*)desc;
        // Leaves before any output pointer is written, so the caller's fields keep the values they
        // had.
        if (g.no_replacements) return 2;
        q->pOutCreateSwapchainFFXAPI = sc_create;
        q->pOutDestroySwapchainFFXAPI = sc_destroy;
        q->pOutGetSwapchainImagesKHR = sc_images;
        q->pOutAcquireNextImageKHR = sc_acquire;
        q->pOutQueuePresentKHR = sc_present;
        q->pOutGetLastPresentCountFFXAPI = sc_count;
        return 0;
    }
    default:
        return 3;
    }
}

extern "C" ffxReturnCode_t ffxConfigure(ffxContext* context, const ffxApiHeader* desc) {
    Ctx* c = context ? (Ctx*)*context : nullptr;
    // Unlike the other entry points, a refused call is not counted here: configures goes up only
    // for a frame-generation context with the expected descriptor.
    if (!c || c->kind != kFrameGen || desc->type != FFX_API_CONFIGURE_DESC_TYPE_FRAMEGENERATION) return 1;
    g.configures++;
    g.last_configure = *(const ffxConfigureDescFrameGeneration*)desc;
    return g.configure_code;
}

#endif

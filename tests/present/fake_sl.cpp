// A stand-in for the DLSS library's interposer, written from the calls the runtime makes: set-up,
// feature support and requirements, the Vulkan objects, frame tokens, constants, options and tags,
// and an evaluation that is a linear blit of the tagged colour input to the tagged output; Reflex
// and DLSS-G options and state; and vkGetInstanceProcAddr, whose device functions count the calls
// routed through them. Built once whole and once without slSetTagForFrame (FAKE_SL_NO_TAG).
#include <dlfcn.h>

#include <cstring>

#include <vulkan/vulkan.h>

#include "tests/present/fake_sl.h"

namespace {

// Records each call in one shared record and answers with result codes that a test can set there.
// State passes between calls through file globals: slSetVulkanInfo stores the instance that device
// lookups need, and slSetTagForFrame stores the images that slEvaluateFeature blits, so both must
// come first. Function lookups go to the real Vulkan loader, and three names come back as counting
// wrappers that forward to the real function. There is no locking.
FakeSl g;
// One box serves every frame. A new token overwrites it, so a pointer kept from an earlier frame
// shows the newest index.
struct FrameTokenBox {
    uint32_t index;
} g_token;

// This library exports a vkGetInstanceProcAddr too, so the real one is looked up on the loader's
// own handle. RTLD_NOLOAD finds the loader only if it is already in the process, and the first
// answer is kept for good, null included.
PFN_vkGetInstanceProcAddr real_iproc() {
    static PFN_vkGetInstanceProcAddr f = [] {
        void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NOLOAD);
        return lib ? (PFN_vkGetInstanceProcAddr)dlsym(lib, "vkGetInstanceProcAddr") : nullptr;
    }();
    return f;
}

VkInstance g_instance;
// Each holds the real function behind a wrapper, and is set just before that wrapper is handed
// out, so a wrapper obtained by lookup has a target. There is one slot per function: a lookup for
// a second device replaces the first one's pointer.
PFN_vkDeviceWaitIdle g_idle;
PFN_vkQueuePresentKHR g_present;
PFN_vkDestroySurfaceKHR g_destroy_surface;

VkResult VKAPI_CALL routed_idle(VkDevice d) {
    g.routed_idle++;
    return g_idle(d);
}
VkResult VKAPI_CALL routed_present(VkQueue q, const VkPresentInfoKHR* info) {
    g.routed_present++;
    return g_present(q, info);
}
void VKAPI_CALL routed_destroy_surface(VkInstance i, VkSurfaceKHR s, const VkAllocationCallbacks* a) {
    g.routed_surface++;
    g_destroy_surface(i, s, a);
}

// Needs g_instance, so slSetVulkanInfo has to run before the first device lookup. A name the
// device does not know gives null rather than a wrapper around nothing.
PFN_vkVoidFunction VKAPI_CALL dproc(VkDevice device, const char* name) {
    auto real = (PFN_vkGetDeviceProcAddr)real_iproc()(g_instance, "vkGetDeviceProcAddr");
    PFN_vkVoidFunction f = real(device, name);
    if (!f) return nullptr;
    if (strcmp(name, "vkDeviceWaitIdle") == 0) {
        g_idle = (PFN_vkDeviceWaitIdle)f;
        return (PFN_vkVoidFunction)routed_idle;
    }
    if (strcmp(name, "vkQueuePresentKHR") == 0) {
        g_present = (PFN_vkQueuePresentKHR)f;
        return (PFN_vkVoidFunction)routed_present;
    }
    return f;
}

// Gives the slot in FakeSl::support. Any feature other than the first three lands in slot 3.
int feature_index(sl::Feature f) {
    return f == sl::kFeatureDLSS ? 0 : f == sl::kFeatureReflex ? 1 : f == sl::kFeatureDLSS_G ? 2 : 3;
}

sl::Result dlss_options(const sl::ViewportHandle*, const sl::DLSSOptions* o) {
    g.options_set++;
    g.options = *o;
    return g.options_code;
}
sl::Result dlss_optimal(const sl::DLSSOptions*, sl::DLSSOptimalSettings* s) {
    g.optimal_asked++;
    s->optimalRenderWidth = g.optimal[0];
    s->optimalRenderHeight = g.optimal[1];
    return 0;
}
sl::Result reflex_options(const sl::ReflexOptions* o) {
    g.reflex_sets++;
    g.reflex_mode = o->mode;
    return g.reflex_code;
}
sl::Result reflex_sleep(const sl::FrameToken*) {
    g.sleeps++;
    return 0;
}
sl::Result dlssg_options(const sl::ViewportHandle*, const sl::DLSSGOptions* o) {
    g.dlssg_sets++;
    // Accepts exactly one generated frame with the mode on; turning it off or asking for two gives
    // 99, whatever dlssg_options_code holds. The call is counted either way.
    return o->mode == sl::eDLSSGOn && o->numFramesToGenerate == 1 ? g.dlssg_options_code : 99;
}
// The state is filled in even when dlssg_state_code reports a failure. The limits are fixed, and
// only the status and presented count come from the test.
sl::Result dlssg_state(const sl::ViewportHandle*, sl::DLSSGState* s, const sl::DLSSGOptions*) {
    g.dlssg_polls++;
    s->status = g.dlssg_status;
    s->numFramesActuallyPresented = g.dlssg_presented;
    s->minWidthOrHeight = 128;
    s->numFramesToGenerateMax = 1;
    s->bIsVsyncSupportAvailable = sl::eTrue;
    return g.dlssg_state_code;
}
sl::Result nr_options() { return 0; }

void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
}

}  // namespace

extern "C" FakeSl* fake_sl() { return &g; }

extern "C" sl::Result slInit(const sl::Preferences* pref, uint64_t sdk) {
    g.inits++;
    g.pref = *pref;
    // The record has room for four features, so a request for six keeps the first four.
    g.n_features = pref->numFeaturesToLoad < 4 ? pref->numFeaturesToLoad : 4;
    memcpy(g.features, pref->featuresToLoad, g.n_features * sizeof(sl::Feature));
    g.sdk_version = sdk;
    // Runs inside slInit, before its result is known, so the callback must be ready by then; it is
    // called even when init_code makes the set-up fail.
    if (pref->logMessageCallback) pref->logMessageCallback(sl::eInfo, "stand-in ready");
    return g.init_code;
}

extern "C" sl::Result slShutdown() {
    g.shutdowns++;
    return 0;
}

extern "C" sl::Result slIsFeatureSupported(sl::Feature f, const sl::AdapterInfo* a) {
    // Without a physical device the answer is 1, whatever the test put in the support table.
    return a && a->vkPhysicalDevice ? g.support[feature_index(f)] : 1;
}

extern "C" sl::Result slGetFeatureRequirements(sl::Feature, sl::FeatureRequirements* r) {
    r->numDeviceExtensions = g.n_device_ext;
    // Hands out the record's own array, not a copy, so a later change by the test shows through
    // this pointer. The feature asked for makes no difference.
    r->vkDeviceExtensions = g.device_ext;
    r->vkNumFeatures12 = g.features12;
    return 0;
}

extern "C" sl::Result slGetNewFrameToken(sl::FrameToken** token, const uint32_t* index) {
    // A forced failure leaves the caller's pointer and the last frame index as they were.
    if (g.token_code) return g.token_code;
    g.frame_index = index ? *index : 0;
    g_token.index = g.frame_index;
    *token = (sl::FrameToken*)&g_token;
    return 0;
}

extern "C" sl::Result slSetConstants(const sl::Constants* c, const sl::FrameToken*, const sl::ViewportHandle*) {
    g.constants_set++;
    g.constants = *c;
    return g.constants_code;
}

#ifndef FAKE_SL_NO_TAG
extern "C" sl::Result slSetTagForFrame(const sl::FrameToken*, const sl::ViewportHandle*, const sl::ResourceTag* tags,
                                       uint32_t n, VkCommandBuffer) {
    g.tags_set++;
    for (uint32_t i = 0; i < n && i < 4; i++) {
        g.tags[i] = tags[i];
        // The resource is copied by value because evaluation happens in a later call, when the
        // caller's struct may be gone. Slots go by position, not by tag type, and a call with
        // fewer tags leaves the higher slots from before.
        g.resources[i] = *tags[i].resource;
    }
    return g.tag_code;
}
#endif

extern "C" sl::Result slEvaluateFeature(sl::Feature, const sl::FrameToken*, const sl::Base**, uint32_t,
                                        VkCommandBuffer cb) {
    g.evaluates++;
    // Leaves before anything is recorded, so the images keep their layouts when a test forces a
    // failure.
    if (g.evaluate_code) return g.evaluate_code;
    // The first tag has to be the colour input and the second the output, since the tag type is
    // not looked at. Each resource's state field is read as its current Vulkan layout.
    const sl::Resource& in = g.resources[0];
    const sl::Resource& out = g.resources[1];
    VkImage src = (VkImage)in.native, dst = (VkImage)out.native;
    image_barrier(cb, src, (VkImageLayout)in.state, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    image_barrier(cb, dst, (VkImageLayout)out.state, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageBlit b = {};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Scales the full tagged extent: 960x540 to 1920x1080 doubles each side. The near corners stay
    // at zero from the initialiser.
    b.srcOffsets[1] = {(int32_t)in.width, (int32_t)in.height, 1};
    b.dstOffsets[1] = {(int32_t)out.width, (int32_t)out.height, 1};
    vkCmdBlitImage(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                   VK_FILTER_LINEAR);
    // Returns both images to the layouts they were tagged with, which is what the caller still
    // takes them to be in.
    image_barrier(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, (VkImageLayout)in.state);
    image_barrier(cb, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (VkImageLayout)out.state);
    return 0;
}

extern "C" sl::Result slSetVulkanInfo(const sl::VulkanInfo* info) {
    g.vulkan_infos++;
    g.vulkan = *info;
    // Kept even when vulkan_code reports a failure, so device lookups work afterwards.
    g_instance = info->instance;
    return g.vulkan_code;
}

extern "C" sl::Result slGetFeatureFunction(sl::Feature f, const char* name, void** fn) {
    struct {
        sl::Feature feature;
        const char* name;
        void* fn;
    } const table[] = {
        {sl::kFeatureDLSS, "slDLSSSetOptions", g.hide_options ? nullptr : (void*)dlss_options},
        {sl::kFeatureDLSS, "slDLSSGetOptimalSettings", (void*)dlss_optimal},
        {sl::kFeatureReflex, "slReflexSetOptions", (void*)reflex_options},
        {sl::kFeatureReflex, "slReflexSleep", (void*)reflex_sleep},
        {sl::kFeatureDLSS_G, "slDLSSGSetOptions", (void*)dlssg_options},
        {sl::kFeatureDLSS_G, "slDLSSGGetState", (void*)dlssg_state},
        {sl::kFeatureDLSS_NR, "slDLSSNRSetOptions", (void*)nr_options},
    };
    for (const auto& t : table)
        if (t.feature == f && strcmp(t.name, name) == 0) {
            // A hidden function gives 4 and an unknown feature and name pair gives 5; in both
            // cases the caller's pointer is not written.
            if (!t.fn) return 4;
            *fn = t.fn;
            return 0;
        }
    return 5;
}

extern "C" PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char* name) {
    // Device functions are counted only when fetched through this returned lookup. Asking here for
    // vkQueuePresentKHR directly gives the loader's own function, which bypasses the counter.
    if (strcmp(name, "vkGetDeviceProcAddr") == 0) return (PFN_vkVoidFunction)dproc;
    PFN_vkVoidFunction f = real_iproc()(instance, name);
    if (f && strcmp(name, "vkDestroySurfaceKHR") == 0) {
        g_destroy_surface = (PFN_vkDestroySurfaceKHR)f;
        return (PFN_vkVoidFunction)routed_destroy_surface;
    }
    return f;
}

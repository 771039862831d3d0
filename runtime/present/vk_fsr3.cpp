// FSR 3 upscaling of the game's frame, and the FidelityFX library binding it runs on.
//
// The chain: the game resolves its 3D picture with its own temporal pass (five colour targets of
// fixed formats, no depth), tone-maps the resolve's fifth target, and stretches the tone-mapped
// picture to the output size. At the resolve an own compute pass turns the game's depth and
// motion textures into upscaler inputs, and the raw scene colour is copied over the resolve's
// output; at the stretch the tone-mapped picture is upscaled and blitted over the stretched one,
// before the game draws its HUD. Depth, motion and output are double-buffered by a parity bit, so
// frame generation can still read the previous frame's set.
//
// The library is looked for next to the executable: the newer loader first, then the older single
// library. Without one, the chain still runs for DLSS when that is usable.
#include "runtime/present/vk_fsr3.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/ffx_api.h"
#include "runtime/present/upscale.h"
#include "runtime/present/vk_dlss.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

extern const uint32_t fsr3_prep_spv[];
extern const size_t fsr3_prep_spv_bytes;

namespace {

// Indexes into kImageFormat and State::img, so the order here must match the format table below.
enum { IMG_COLOUR = 0, IMG_DEPTH = 1, IMG_MOTION = 2, IMG_OUT = 3 };
// Progress of the chain within one game frame: RESOLVED once the temporal pass is recognised,
// TONED once a pass has sampled its output, and back to NONE at the stretch.
enum { STAGE_NONE = 0, STAGE_RESOLVED = 1, STAGE_TONED = 2 };

// Colour shares RGBA8 with the tone-mapped target because vkCmdCopyImage moves raw texels without
// conversion. The output is half float, so it reaches the game's RGBA8 target through a blit,
// which does convert.
constexpr VkFormat kImageFormat[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
                                      VK_FORMAT_R16G16B16A16_SFLOAT};
// One mask serves the whole set: the images are variously cleared, copied, blitted, sampled and
// written as storage images.
constexpr VkImageUsageFlags kUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
// The signature is_resolve compares in order. Entry 4 is the target that record_resolve
// overwrites, and the scene texture must have this same packed format for the raw copy to be
// valid.
constexpr VkFormat kResolveFormats[5] = {VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
                                         VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16_SFLOAT,
                                         VK_FORMAT_B10G11R11_UFLOAT_PACK32};

// The state of the whole chain, cleared as one by vk_fsr3_release. The note functions fill in the
// per-frame part, and the record functions read it later when the commands are written.
struct State {
    // The library (FidelityFX side).
    int api;   // 1 loader, 2 older single library
    // Null is legal while ok is 1: the chain then runs for DLSS alone, without a context.
    void* lib;
    char path[1024];
    PfnFfxCreateContext create;
    PfnFfxDestroyContext destroy;
    PfnFfxDispatch dispatch;
    PfnFfxQuery query;
    PfnFfxConfigure configure;
    ffxContext ctx;
    VkDeviceContext dev;
    char version[64];
    // The QUIL_FSR_VERSION text that the present outputs were built for. A different setting makes
    // ensure_output rebuild them and the context.
    char pinned[8];
    // The chain.
    int tried, ok;
    PFN_vkCmdPushDescriptorSetKHR push;
    VkDescriptorSetLayout dsl;
    VkPipelineLayout layout;
    VkPipeline prep;
    VkSampler sampler;
    // The second index is the parity. Colour uses index 0 only, since it is consumed in the same
    // stretch that fills it and is not handed on in VkFsrFrame.
    UpImage img[4][2];
    // Flipped once per accepted resolve. Depth, motion and output of one frame therefore share an
    // index, and the other index still holds the previous frame's set.
    int par;
    // Allocated input size and output size. The part of the input that is really drawn is rw by
    // rh, which may be smaller than w by h.
    uint32_t w, h, ow, oh;
    uint64_t last_frame, last_ns;
    uint32_t warned;
    int logged;
    // misses counts resolves that arrived while the previous chain had not yet reached its
    // stretch.
    int stage, misses;
    // Views of the game's depth and motion textures for the current resolve, replaced at the next
    // one.
    VkImageView in[2];
    VkImage scene;
    // Despite its name this is the address of the resolve's fifth target, not of the image in
    // scene. The tone map is recognised by sampling this address.
    uint64_t scene_addr;
    VkImage tone;
    uint64_t tone_addr;
    uint32_t rw, rh;
    // jitter is in render pixels. to_pixels is the pair of motion factors handed to the prep
    // shader.
    float jitter[2], to_pixels[2];
    float near_z, far_z, fov;
} F;

// The synthetic inputs of the present path's DLSS: a set of its own, so that the present thread
// and the replaying thread never recreate each other's images.
struct Synth {
    UpImage depth, motion, out;
    uint32_t w, h, ow, oh;
} S;

// FR describes the newest upscaled frame. FR_shown is the one that vk_fsr3_frame_show last
// published for vk_fsr3_frame_get.
VkFsrFrame FR, FR_shown;
// Goes up whenever images named in a VkFsrFrame may be destroyed. A description carrying an older
// number holds dead handles. It is not reset on release, so old descriptions stay recognisable
// afterwards.
std::atomic<uint32_t> images_gen;

// Logs a reason once and stays silent for that bit until release clears F. Bits 0x1 to 0x10 are
// taken, so a new reason needs a bit of its own, or it would be swallowed by the one it shares.
void warn(uint32_t bit, const char* why) {
    if (F.warned & bit) return;
    F.warned |= bit;
    rt_log("vk: FSR skipped, the game's own picture stays: %s", why);
}

// ---------------------------------------------------------------------------------------------
// The library's callbacks

VkResult VKAPI_CALL no_object_name(VkDevice, const VkDebugUtilsObjectNameInfoEXT*) { return VK_SUCCESS; }
void VKAPI_CALL no_label_begin(VkCommandBuffer, const VkDebugUtilsLabelEXT*) {}
void VKAPI_CALL no_label_end(VkCommandBuffer) {}

PFN_vkVoidFunction VKAPI_CALL device_proc(VkDevice device, const char* name) {
    if (PFN_vkVoidFunction f = vkGetDeviceProcAddr(device, name)) return f;
    size_t n = strlen(name);
    // The upper bound keeps the shortened name and its terminator inside the 128-byte buffer. The
    // lower one leaves at least one character after the suffix is cut.
    if (n >= 4 && n <= 127 && strcmp(name + n - 3, "KHR") == 0) {
        char core[128];
        memcpy(core, name, n - 3);
        core[n - 3] = 0;
        if (PFN_vkVoidFunction f = vkGetDeviceProcAddr(device, core)) return f;
    }
    if (strcmp(name, "vkSetDebugUtilsObjectNameEXT") == 0) return (PFN_vkVoidFunction)no_object_name;
    if (strcmp(name, "vkCmdBeginDebugUtilsLabelEXT") == 0) return (PFN_vkVoidFunction)no_label_begin;
    if (strcmp(name, "vkCmdEndDebugUtilsLabelEXT") == 0) return (PFN_vkVoidFunction)no_label_end;
    rt_log("vk: FSR: the device has no %s", name);
    return nullptr;
}

// Narrows the library's wide text for the log. Characters outside ASCII become a question mark,
// text beyond 255 characters is cut, and a null text gives an empty line.
void on_message(uint32_t type, const wchar_t* text) {
    char line[256];
    size_t n = 0;
    for (; text && text[n] && n < sizeof line - 1; n++) line[n] = (uint32_t)text[n] < 128 ? (char)text[n] : '?';
    line[n] = 0;
    rt_log("vk: FSR %s: %s", type == 0 ? "error" : "warning", line);
}

// ---------------------------------------------------------------------------------------------
// Library, versions, context

void* open_library(const char* dll) { return up_lib_beside(dll, F.path, sizeof F.path); }

int load_library() {
    F.lib = open_library(FFX_LOADER_LIB);
    F.api = 1;
    if (!F.lib) {
        // The second attempt reuses F.path, so the path in later log lines is that of the last
        // library tried.
        F.lib = open_library(FFX_SINGLE_LIB);
        F.api = 2;
    }
    if (!F.lib) {
        F.api = 0;
        if (vk_dlss_available()) {
            rt_log("vk: no FSR library; the resolve capture still runs for DLSS");
            return 1;
        }
        rt_log("vk: FSR off: neither %s nor %s is next to the executable", FFX_LOADER_LIB, FFX_SINGLE_LIB);
        return 0;
    }
    F.create = (PfnFfxCreateContext)plat_lib_sym(F.lib, "ffxCreateContext");
    F.destroy = (PfnFfxDestroyContext)plat_lib_sym(F.lib, "ffxDestroyContext");
    F.dispatch = (PfnFfxDispatch)plat_lib_sym(F.lib, "ffxDispatch");
    F.query = (PfnFfxQuery)plat_lib_sym(F.lib, "ffxQuery");
    F.configure = (PfnFfxConfigure)plat_lib_sym(F.lib, "ffxConfigure");
    // Creation, destruction and dispatch are required. The query and configure entry points may be
    // missing, which is why F.query is tested before it is called.
    if (!F.create || !F.destroy || !F.dispatch) {
        rt_log("vk: FSR off: %s has no ffxCreateContext, ffxDestroyContext or ffxDispatch", F.path);
        F.lib = nullptr;
        return 0;
    }
    return 1;
}

// Finds the first offered upscaler version whose name starts with the given digit and a dot: major
// 3 accepts 3.1.4 but not 31.0. Returns 0 when there is no match, when the query fails or when the
// older library is in use, and then leaves id untouched. Works for single-digit majors.
int pick_version(int major, uint64_t* id) {
    if (F.api != 1 || !F.query) return 0;
    uint64_t count = 0;
    // The first query has no output arrays and asks just for the count. The second one fills the
    // arrays, with count as their capacity.
    ffxQueryDescGetVersions q = {{FFX_API_QUERY_DESC_TYPE_GET_VERSIONS, nullptr}};
    q.createDescType = FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE;
    q.device = &F.dev;
    q.outputCount = &count;
    if (F.query(nullptr, &q.header) || count < 1 || count > 64) return 0;
    uint64_t ids[64] = {};
    const char* names[64] = {};
    q.versionIds = ids;
    q.versionNames = names;
    if (F.query(nullptr, &q.header)) return 0;
    // The library writes count again in the second query, so it is bounded once more before it
    // indexes the 64-entry arrays.
    if (count > 64) count = 64;
    for (uint64_t i = 0; i < count; i++)
        if (names[i] && names[i][0] == '0' + major && names[i][1] == '.') {
            *id = ids[i];
            rt_log("vk: FSR version %s (id %#llx) is offered", names[i], (unsigned long long)ids[i]);
            return 1;
        }
    return 0;
}

void free_kind(int kind) {
    for (UpImage& im : F.img[kind]) up_image_free(&im);
}

// Drops the context and all four kinds of image, then marks the published frame invalid. It does
// not wait for the GPU itself, so work that uses these objects must have finished: ensure_input
// idles the device first. Zeroing the sizes and pinned forces the ensure functions to build anew.
void free_all() {
    if (F.ctx) F.destroy(&F.ctx, nullptr);
    F.ctx = nullptr;
    for (int k = 0; k < 4; k++) free_kind(k);
    F.pinned[0] = 0;
    F.w = F.h = F.ow = F.oh = 0;
    FR.valid = FR.fresh = 0;
    images_gen.fetch_add(1);
}

// Stops at the first failure and leaves the copies already made in place, so the caller has to
// free them.
int make_kind(int kind, int copies, uint32_t w, uint32_t h) {
    for (int i = 0; i < copies; i++)
        if (!up_image_make(&F.img[kind][i], kImageFormat[kind], w, h, kUsage, 1)) return 0;
    return 1;
}

// Keeps the input images at the size of the resolve pass. A change of size also throws away the
// outputs and the context, because the context was created with the old input size as its maximum.
// ensure_output rebuilds those at the next stretch.
int ensure_input(uint32_t w, uint32_t h) {
    if (F.img[IMG_COLOUR][0].image && F.w == w && F.h == h) return 1;
    up_device_idle();
    free_all();
    // Colour gets one copy, while depth and motion get two for the parity scheme.
    if (!make_kind(IMG_COLOUR, 1, w, h) || !make_kind(IMG_DEPTH, 2, w, h) || !make_kind(IMG_MOTION, 2, w, h)) {
        free_all();
        warn(0x4, "its images could not be created");
        return 0;
    }
    F.w = w;
    F.h = h;
    return 1;
}

// Makes the two output images and the upscaler context for the given output size and the
// configured version. It needs the input size in F.w and F.h, so ensure_input must have succeeded
// before. Returns 0 when the images or the context cannot be made, and the latter also turns the
// chain off.
int ensure_output(uint32_t w, uint32_t h) {
    const char* want = cfg_value("QUIL_FSR_VERSION");
    if (F.img[IMG_OUT][0].image && F.img[IMG_OUT][1].image && F.ow == w && F.oh == h && strcmp(want, F.pinned) == 0)
        return 1;
    // The context and the outputs may still be used by submitted work, so the device is idled
    // before either goes. On the very first call there is neither, and the wait is skipped.
    if (F.ctx) {
        up_device_idle();
        F.destroy(&F.ctx, nullptr);
        F.ctx = nullptr;
    } else if (F.img[IMG_OUT][0].image || F.img[IMG_OUT][1].image) {
        up_device_idle();
    }
    // The published frame is invalidated and the generation raised before the images are freed, so
    // a description taken earlier is refused by vk_fsr3_frame_show.
    FR.valid = FR.fresh = 0;
    images_gen.fetch_add(1);
    free_kind(IMG_OUT);
    F.ow = F.oh = 0;
    F.pinned[0] = 0;
    if (!make_kind(IMG_OUT, 2, w, h)) {
        free_kind(IMG_OUT);
        return 0;
    }
    // Without a library there is no context to build. Size and version are still recorded, or the
    // early return above would not match and the images would be rebuilt at every stretch.
    if (!F.lib) {
        F.ow = w;
        F.oh = h;
        snprintf(F.pinned, sizeof F.pinned, "%s", want);
        F.logged = 0;
        return 1;
    }

    ffxCreateContextDescUpscale d = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE, nullptr}};
    // The colour input is taken after the tone map, so it is display-encoded and not linear. The
    // dispatch sets the matching sRGB flag.
    d.flags = FFX_UPSCALE_ENABLE_NON_LINEAR_COLORSPACE;
    // The maximum is the allocated input size. A smaller rw by rh in a given frame then still fits
    // without a new context.
    d.maxRenderSize = {F.w, F.h};
    d.maxUpscaleSize = {w, h};
    d.fpMessage = on_message;
    ffxCreateContextDescUpscaleVersion v = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE_VERSION, nullptr}, 0x1001002};
    ffxOverrideVersion ov = {{FFX_API_DESC_TYPE_OVERRIDE_VERSION, nullptr}, 0};
    ffxCreateBackendVKDesc be = {{FFX_API_CREATE_CONTEXT_DESC_TYPE_BACKEND_VK, nullptr}, F.dev};
    ffxCreateBackendVKDesc_DEPRECATED old = {{FFX_API_DESC_TYPE_BACKEND_VK_DEPRECATED, nullptr}, F.dev.vkDevice,
                                             F.dev.vkPhysicalDevice, F.dev.vkDeviceProcAddr};
    // The chain with or without the override of the provider.
    auto chain = [&](bool pin) {
        if (F.api == 1) {
            d.header.pNext = &v.header;
            v.header.pNext = pin ? &ov.header : &be.header;
            ov.header.pNext = &be.header;
        } else {
            d.header.pNext = &old.header;
        }
    };
    bool pin = false;
    // Any setting other than exactly 3 or 4 leaves the choice of version to the library.
    if (strcmp(want, "3") == 0 || strcmp(want, "4") == 0) {
        pin = pick_version(want[0] - '0', &ov.versionId);
        if (!pin) rt_log("vk: FSR version %d is not offered here; the newest one is used", want[0] - '0');
    }
    chain(pin);
    ffxReturnCode_t r = F.create(&F.ctx, &d.header, nullptr);
    if (r) {
        rt_log("vk: FSR: ffxCreateContext returned %u%s", r, ", trying FSR 3");
        F.ctx = nullptr;
        // A second attempt for when the default or requested version cannot start here: version 3
        // is pinned explicitly. It applies to the loader only, as pick_version returns 0 for the
        // single library.
        if (F.api == 1 && pick_version(3, &ov.versionId)) {
            chain(true);
            r = F.create(&F.ctx, &d.header, nullptr);
            if (r) {
                rt_log("vk: FSR: ffxCreateContext returned %u%s", r, "");
                F.ctx = nullptr;
                uint64_t again;
                pick_version(3, &again);
            }
        }
    }
    // Clearing F.ok makes note_resolve return early from the next frame on, so a failing creation
    // is not repeated every frame.
    if (!F.ctx) {
        rt_log("vk: FSR off: no upscaler context could be created");
        F.ok = 0;
        return 0;
    }
    snprintf(F.pinned, sizeof F.pinned, "%s", want);
    ffxQueryGetProviderVersion pv = {{FFX_API_QUERY_DESC_TYPE_GET_PROVIDER_VERSION, nullptr}};
    // The query returns 0 on success. The version text is for log lines and the debug view, so a
    // failed query falls back to a fixed word.
    if (F.api == 1 && F.query && !F.query(&F.ctx, &pv.header) && pv.versionName)
        snprintf(F.version, sizeof F.version, "%s", pv.versionName);
    else
        snprintf(F.version, sizeof F.version, "%s", F.api == 1 ? "auto" : "3.1.4");
    if (F.query) {
        FfxApiEffectMemoryUsage use = {};
        ffxQueryDescUpscaleGetGPUMemoryUsage mq = {{FFX_API_QUERY_DESC_TYPE_UPSCALE_GPU_MEMORY_USAGE, nullptr}, &use};
        if (!F.query(&F.ctx, &mq.header))
            rt_log("vk: FSR %s holds %.1f MiB of GPU memory", F.version, use.totalUsageInBytes / 1048576.0);
    }
    F.ow = w;
    F.oh = h;
    // The size line in record_upscale is to be printed again for the new configuration.
    F.logged = 0;
    return 1;
}

// Wraps an image for the library. The given state has to agree with the layout the image is in
// when the dispatch is recorded: compute read for the shader-read-only layout, unordered access
// for the general one.
FfxApiResource resource(const UpImage& im, uint32_t format, uint32_t w, uint32_t h, uint32_t usage, uint32_t state) {
    FfxApiResource r = {};
    r.resource = (void*)im.image;
    r.description = {FFX_API_RESOURCE_TYPE_TEXTURE2D, format, w, h, 1, 1, 0, usage};
    r.state = state;
    return r;
}

// Records one upscale of the current parity's inputs into its output. The caller has already put
// the inputs into the shader-read-only layout and the output into the general one. A nonzero
// return is an error.
ffxReturnCode_t dispatch_upscale(VkCommandBuffer cb, int reset, float ms) {
    // The library records into cb through the device functions from device_proc, not through the
    // rc_ wrappers. Draining first keeps the commands issued so far ahead of the library's.
    rec_drain();
    ffxDispatchDescUpscale d = {{FFX_API_DISPATCH_DESC_TYPE_UPSCALE, nullptr}};
    d.commandList = (void*)cb;
    d.color = resource(F.img[IMG_COLOUR][0], FFX_API_SURFACE_FORMAT_R8G8B8A8_UNORM, F.w, F.h,
                       FFX_API_RESOURCE_USAGE_READ_ONLY, FFX_API_RESOURCE_STATE_COMPUTE_READ);
    d.depth = resource(F.img[IMG_DEPTH][F.par], FFX_API_SURFACE_FORMAT_R32_FLOAT, F.w, F.h,
                       FFX_API_RESOURCE_USAGE_READ_ONLY, FFX_API_RESOURCE_STATE_COMPUTE_READ);
    d.motionVectors = resource(F.img[IMG_MOTION][F.par], FFX_API_SURFACE_FORMAT_R16G16B16A16_FLOAT, F.w, F.h,
                               FFX_API_RESOURCE_USAGE_READ_ONLY, FFX_API_RESOURCE_STATE_COMPUTE_READ);
    d.output = resource(F.img[IMG_OUT][F.par], FFX_API_SURFACE_FORMAT_R16G16B16A16_FLOAT, F.ow, F.oh,
                        FFX_API_RESOURCE_USAGE_UAV, FFX_API_RESOURCE_STATE_UNORDERED_ACCESS);
    // The jitter was already turned into pixels in note_resolve, and the motion scale of 1 means
    // the motion values are passed on unscaled.
    d.jitterOffset = {F.jitter[0], F.jitter[1]};
    d.motionVectorScale = {1.0f, 1.0f};
    // The drawn region, which may be smaller than the images' full size given in the resources
    // above.
    d.renderSize = {F.rw, F.rh};
    d.upscaleSize = {F.ow, F.oh};
    d.enableSharpening = false;
    d.sharpness = 0;
    d.frameTimeDelta = ms;
    d.preExposure = 1.0f;
    d.reset = reset != 0;
    d.cameraNear = F.near_z;
    d.cameraFar = F.far_z;
    d.cameraFovAngleVertical = F.fov;
    d.viewSpaceToMetersFactor = 1.0f;
    d.flags = FFX_UPSCALE_FLAG_NON_LINEAR_COLOR_SRGB;
    return F.dispatch(&F.ctx, &d.header);
}

// ---------------------------------------------------------------------------------------------
// Set-up

VkPipeline make_prep() {
    VkPipeline p = up_compute_pipeline(fsr3_prep_spv, fsr3_prep_spv_bytes, F.layout);
    if (!p) rt_log("vk: FSR off: its pipeline could not be created");
    return p;
}

// Runs once, whatever the outcome: tried is set first, so a failure is not retried until
// vk_fsr3_release clears F. Objects made before a failure stay in F, and release destroys them.
void init(VkCtx* c) {
    F.tried = 1;
    if (!load_library()) return;
    F.dev = {c->device, c->phys, device_proc};
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(c->phys, VK_FORMAT_R8G8B8A8_UNORM, &fp);
    F.push = (PFN_vkCmdPushDescriptorSetKHR)vkGetDeviceProcAddr(c->device, "vkCmdPushDescriptorSetKHR");
    // The blit support is needed for the last step of record_upscale, which converts the
    // half-float output into the game's RGBA8 target.
    if (!(fp.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT) || !F.push) {
        rt_log("vk: FSR off: this device cannot blit to the picture format or push descriptors");
        return;
    }
    VkDescriptorSetLayoutBinding b[4];
    for (uint32_t i = 0; i < 4; i++)
        b[i] = {i, i < 2 ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1,
                VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    // The 16 bytes of push constants are the struct in record_resolve: two 32-bit integers and two
    // floats. Bindings 0 and 1 are sampled inputs, 2 and 3 storage outputs, and push_prep must
    // write them in the same order.
    if (!up_push_layout(b, 4, 16, &F.dsl, &F.layout) || !(F.sampler = up_clamp_sampler(VK_FILTER_NEAREST))) {
        rt_log("vk: FSR off: its pipeline objects could not be created");
        return;
    }
    F.prep = make_prep();
    if (!F.prep) return;
    if (F.lib) rt_log("vk: FSR from %s (%s)", F.path, F.api == 1 ? "AMD FSR SDK 2.x" : "FidelityFX SDK 1.1.4");
    F.ok = 1;
}

// ---------------------------------------------------------------------------------------------
// Recognition and recording

bool is_resolve(const VkFsr3Pass* p) {
    if (p->ncolor != 5 || p->depth_fmt != VK_FORMAT_UNDEFINED) return false;
    for (int i = 0; i < 5; i++)
        if (p->color_fmt[i] != kResolveFormats[i]) return false;
    return true;
}

// Returns a view of a bound texture, or a null handle when the slot is empty, multisampled or
// lacks the wanted aspect. The caller treats null as a reason not to arm the pass.
VkImageView view_of(VkFsr3Pass* p, int slot, VkImageAspectFlags aspect) {
    const VkFsr3Tex& t = p->fs_tex[slot];
    if (!t.image || t.samples > 1 || !(t.aspects & aspect) || !p->view) return VK_NULL_HANDLE;
    return p->view(p->ctx, slot, aspect);
}

// Checks the resolve's inputs, reads the camera values from its uniform blocks and arms the pass.
// The stage is cleared first, so any early return leaves the chain idle and the passes that follow
// are ignored.
void note_resolve(VkFsr3Pass* p) {
    const int prev = F.stage;
    F.stage = STAGE_NONE;
    if (!cfg_bool("QUIL_FSR3") && !vk_dlss_available()) return;
    VkCtx* c = vk_ctx();
    if (!c) return;
    if (!F.tried) init(c);
    if (!F.ok) return;
    const VkFsr3Tex& scene = p->fs_tex[0];
    // Depth is expected in texture slot 7 and motion in slot 4. Slot 4 also has to have the packed
    // 10-bit format, otherwise the pass is left alone.
    VkImageView in0 = view_of(p, 7, VK_IMAGE_ASPECT_DEPTH_BIT);
    VkImageView in1 = p->fs_tex[4].format == VK_FORMAT_A2B10G10R10_UNORM_PACK32
                          ? view_of(p, 4, VK_IMAGE_ASPECT_COLOR_BIT)
                          : VK_NULL_HANDLE;
    if (!scene.image || scene.format != VK_FORMAT_B10G11R11_UFLOAT_PACK32 || !in0 || !in1 || !p->color[4].image) return;
    // A previous stage other than NONE means the last chain never reached its stretch. The test
    // uses the old count: seven misses in a row are tolerated, the eighth turns the chain off. A
    // completed stretch sets the count back to 0.
    if (prev != STAGE_NONE && F.misses++ >= 7) {
        rt_log("vk: FSR off: the tone map or the stretch to the output size was not found");
        F.ok = 0;
        return;
    }
    // The sizes match the local arrays: 96 bytes are 24 floats and 48 bytes are 12 floats. The
    // fragment block is required, while the vertex block only supplies the field of view.
    const void* fs_block = p->fs_ubo_bytes >= 96 ? p->fs_ubo : nullptr;
    const void* vs_block = p->vs_ubo_bytes >= 48 ? p->vs_ubo : nullptr;
    float fs[24], vs[12];
    if (fs_block) memcpy(fs, fs_block, sizeof fs);
    if (vs_block) memcpy(vs, vs_block, sizeof vs);
    // Written as negated comparisons so that a NaN fails as well. It also keeps fs[22], the
    // divisor below, above zero.
    if (!fs_block || !(fs[12] >= 1.0f) || !(fs[13] >= 1.0f) || !(fs[22] > 0)) {
        warn(0x1, "the resolve's uniform block is not readable");
        return;
    }
    if (!ensure_input(p->w, p->h)) return;
    // Flipped only after every check has passed, so a rejected resolve does not overwrite the set
    // that frame generation may still read.
    F.par ^= 1;
    // The drawn size comes from the block but is capped at the image size, as the copies and the
    // dispatch must not reach outside the images.
    F.rw = fs[12] < (float)F.w ? (uint32_t)fs[12] : F.w;
    F.rh = fs[13] < (float)F.h ? (uint32_t)fs[13] : F.h;
    // The block holds the jitter as a fraction of the picture, with x negated here. With fs[8] at
    // 0.00025 and a width of 1280 the result is -0.32 pixels.
    F.jitter[0] = -fs[8] * F.rw;
    F.jitter[1] = fs[9] * F.rh;
    F.to_pixels[0] = fs[16];
    F.to_pixels[1] = fs[17];
    F.far_z = fs[22];
    // fs[21] holds the product of near and far: 100 divided by a far plane of 1000 gives a near
    // plane of 0.1.
    F.near_z = fs[21] / fs[22];
    // vs[9] is the tangent of half the vertical angle: 0.41421 gives 0.7854 radians, or 45
    // degrees. The same 45 degrees serve when the vertex block is missing or the value is not
    // positive.
    F.fov = vs_block && vs[9] > 0 ? 2 * atanf(vs[9]) : 0.7853982f;
    F.in[0] = in0;
    F.in[1] = in1;
    F.scene = scene.image;
    F.scene_addr = p->color[4].addr;
    F.stage = STAGE_RESOLVED;
    p->armed = VK_FSR3_RESOLVE;
}

// Follows the picture by texture address. A pass that samples the resolve's output is the tone
// map, and a later one that samples the tone map's target is the stretch. A pass that matches
// neither leaves the stage as it is, so unrelated passes in between do no harm.
void note_tone_or_stretch(VkFsr3Pass* p) {
    const uint64_t t = p->fs_tex[0].addr;
    if (F.stage == STAGE_RESOLVED && t == F.scene_addr) {
        F.tone = p->color[0].image;
        F.tone_addr = p->color[0].addr;
        F.stage = STAGE_TONED;
    } else if (F.stage == STAGE_TONED && t == F.tone_addr) {
        // The chain is complete here, so the stage is cleared and later passes reading the same
        // texture, such as the HUD's, are not armed again.
        F.stage = STAGE_NONE;
        F.misses = 0;
        // The size of the stretch pass is the output size. The outputs are made now so that they
        // exist when record_upscale runs for this pass.
        if (ensure_output(p->w, p->h))
            p->armed = VK_FSR3_UPSCALE;
        else
            warn(0x2, "its output could not be created");
    }
}

// Binds the game's two textures and the current parity's two storage images. The order must match
// the layout made in init.
void push_prep(VkCommandBuffer cb) {
    VkDescriptorImageInfo ii[4] = {{F.sampler, F.in[0], VK_IMAGE_LAYOUT_GENERAL},
                                   {F.sampler, F.in[1], VK_IMAGE_LAYOUT_GENERAL},
                                   {VK_NULL_HANDLE, F.img[IMG_DEPTH][F.par].view, VK_IMAGE_LAYOUT_GENERAL},
                                   {VK_NULL_HANDLE, F.img[IMG_MOTION][F.par].view, VK_IMAGE_LAYOUT_GENERAL}};
    VkWriteDescriptorSet w[4];
    for (uint32_t i = 0; i < 4; i++) {
        w[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        w[i].pImageInfo = &ii[i];
    }
    rec_push(cb, VK_PIPELINE_BIND_POINT_COMPUTE, F.layout, 0, 4, w);
}

// Writes the upscaler's depth and motion, then replaces the resolve's output with the raw scene
// colour, so the tone map works on a picture without the game's temporal filtering.
void record_resolve(VkFsr3Pass* p) {
    const VkFsr3Tex& out = p->color[4];
    // When the fifth target cannot be written, the scene copy does not happen. Clearing the stage
    // keeps the following passes from being taken as part of the chain.
    if (!out.image || (p->fbl_mask & (1u << 4))) {
        F.stage = STAGE_NONE;
        return;
    }
    VkCommandBuffer cb = p->cb;
    VkImage depth = F.img[IMG_DEPTH][F.par].image, motion = F.img[IMG_MOTION][F.par].image;
    up_memory_barrier(cb);
    // The old contents are discarded through the undefined layout, since both images are written
    // anew at every resolve.
    up_barrier_full(cb, depth, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    up_barrier_full(cb, motion, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    rc_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, F.prep);
    push_prep(cb);
    struct {
        int32_t w, h;
        float scale[2];
    } pc = {(int32_t)F.rw, (int32_t)F.rh, {F.to_pixels[0], F.to_pixels[1]}};
    rc_vkCmdPushConstants(cb, F.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, &pc);
    // Rounded up so that a partial group at the edge still runs: a width of 1285 gives 161 groups
    // of 8, which cover 1288 columns.
    rc_vkCmdDispatch(cb, (F.rw + 7) / 8, (F.rh + 7) / 8, 1);
    // The game's images are copied in the transfer layouts and go back to the general one.
    VkImageCopy copy = {};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, out.level, out.layer, 1};
    copy.extent = {F.rw, F.rh, 1};
    up_barrier_full(cb, F.scene, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    up_barrier_full(cb, out.image, out.level, out.layer, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    rc_vkCmdCopyImage(cb, F.scene, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                      &copy);
    up_barrier_full(cb, F.scene, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    up_barrier_full(cb, out.image, out.level, out.layer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    // Depth and motion stay in this layout afterwards, as the dispatch in record_upscale expects
    // them there.
    up_barrier_full(cb, depth, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    up_barrier_full(cb, motion, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    up_memory_barrier(cb);
}

// Scales the full sw by sh region of the source's first level into dw by dh of the chosen
// destination level and layer. Both images must already be in the given layouts.
void blit(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, uint32_t sw, uint32_t sh, VkImage dst,
          VkImageLayout dst_layout, uint32_t dw, uint32_t dh, uint32_t level, uint32_t layer, VkFilter filter) {
    VkImageBlit b = {};
    b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[1] = {(int32_t)sw, (int32_t)sh, 1};
    b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
    b.dstOffsets[1] = {(int32_t)dw, (int32_t)dh, 1};
    rc_vkCmdBlitImage(cb, src, src_layout, dst, dst_layout, 1, &b, filter);
}

// Copies the tone-mapped picture, upscales it by DLSS or FSR and blits the result over the stretch
// pass's target. An early return leaves that target untouched, so the game's own stretched picture
// stays.
void record_upscale(VkFsr3Pass* p) {
    const VkFsr3Tex& target = p->color[0];
    if (!target.image || (p->fbl_mask & 1u)) return;
    VkCommandBuffer cb = p->cb;
    const uint64_t frame = __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED);
    const uint64_t now = kern_now_ns();
    // History is dropped on the first upscale and after a gap. If the last one was in frame 100,
    // frame 102 still continues and frame 103 resets.
    const int reset = F.last_frame == 0 || frame > F.last_frame + 2;
    // After a reset the measured time would span the whole gap, or have no start at all, so a
    // nominal 60 Hz frame is used.
    const float ms = reset ? 16.7f : (float)((now - F.last_ns) / 1e6);
    F.last_frame = frame;
    F.last_ns = now;
    if (!F.logged) {
        F.logged = 1;
        rt_log("vk: FSR %s upscales %ux%u to %ux%u: near %g far %g, fov %.1f degrees, jitter %.3f %.3f", F.version, F.rw,
               F.rh, F.ow, F.oh, F.near_z, F.far_z, F.fov * 57.29578f, F.jitter[0], F.jitter[1]);
    }
    const UpImage& colour = F.img[IMG_COLOUR][0];
    const UpImage& out = F.img[IMG_OUT][F.par];
    up_memory_barrier(cb);
    up_barrier_full(cb, colour.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy copy = {};
    copy.srcSubresource = copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.extent = {F.rw, F.rh, 1};
    up_barrier_full(cb, F.tone, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Valid as a raw copy because both images are RGBA8: passes are noted as the tone map only
    // with that target format.
    rc_vkCmdCopyImage(cb, F.tone, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, colour.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      1, &copy);
    up_barrier_full(cb, F.tone, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    up_barrier_full(cb, colour.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    up_barrier_full(cb, out.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    // DLSS takes precedence when chosen and usable, even if an FSR context exists.
    if (strcmp(cfg_value("QUIL_UPSCALER"), "dlss") == 0 && vk_dlss_available()) {
        const UpImage& depth = F.img[IMG_DEPTH][F.par];
        const UpImage& motion = F.img[IMG_MOTION][F.par];
        // Motion is in pixels, and this factor makes it a fraction of the picture: at a width of
        // 1280, 64 pixels become 0.05.
        const float scale[2] = {1.0f / F.rw, 1.0f / F.rh};
        if (!vk_dlss_dispatch(cb, colour.image, colour.view, VK_FORMAT_R8G8B8A8_UNORM, depth.image, depth.view,
                              VK_FORMAT_R32_SFLOAT, motion.image, motion.view, VK_FORMAT_R16G16B16A16_SFLOAT, F.rw, F.rh,
                              F.ow, F.oh, F.jitter, scale, F.near_z, F.far_z, F.fov, reset, out.image, out.view,
                              VK_FORMAT_R16G16B16A16_SFLOAT)) {
            // The tone map worked on the raw scene, so some picture still has to be produced. The
            // stretch goes into the same output image and restores both layouts, which lets the
            // common ending below run unchanged.
            warn(0x8, "DLSS failed, a bilinear stretch stands in for this session");
            up_barrier_full(cb, colour.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            up_barrier_full(cb, out.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            blit(cb, colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, F.rw, F.rh, out.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, F.ow, F.oh, 0, 0, VK_FILTER_LINEAR);
            up_barrier_full(cb, colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            up_barrier_full(cb, out.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
        }
    } else if (!F.ctx) {
        warn(0x10, "neither the FSR context nor DLSS is available");
        return;
    } else if (ffxReturnCode_t r = dispatch_upscale(cb, reset, ms)) {
        rt_log("vk: FSR off: ffxDispatch returned %u", r);
        // From the next resolve on note_resolve returns early. For this frame the game's own
        // stretch is what remains.
        F.ok = 0;
        return;
    }
    up_memory_barrier(cb);
    up_barrier_full(cb, out.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    up_barrier_full(cb, target.image, target.level, target.layer, VK_IMAGE_LAYOUT_GENERAL,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Source and destination have the same size, so nearest filtering is a one-to-one transfer. A
    // blit is used for the conversion from half float to RGBA8.
    blit(cb, out.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, F.ow, F.oh, target.image,
         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, F.ow, F.oh, target.level, target.layer, VK_FILTER_NEAREST);
    up_barrier_full(cb, out.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    up_barrier_full(cb, target.image, target.level, target.layer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_GENERAL);
    up_memory_barrier(cb);
    // Published last, after the output has been recorded. The generation number ties the handles
    // to the images that exist now.
    FR = {1, 1, images_gen.load(), F.img[IMG_DEPTH][F.par].image, F.img[IMG_MOTION][F.par].image, out.image,
          F.rw, F.rh, F.ow, F.oh, {F.jitter[0], F.jitter[1]}, F.near_z, F.far_z, F.fov, ms};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The replay's calls

const void* vk_fsr3_block(const p_bind_buf* b, uint64_t need) {
    if (!b->addr || (b->size && b->size < need)) return nullptr;
    if (const void* snap = vk_usnap_host(b->addr, need)) return snap;
    VkMemSpan span;
    if (vk_mem_resolve(b->addr, need, &span)) return (const void*)b->addr;
    return nullptr;
}

// A quick test on formats alone. Single-target RGBA8 passes are common, so they count only while a
// chain is under way.
bool vk_fsr3_wants(const VkFsr3Pass* p) {
    return is_resolve(p) || (p->ncolor == 1 && p->color_fmt[0] == VK_FORMAT_R8G8B8A8_UNORM && F.stage != STAGE_NONE);
}

// Inspects a pass and may set p->armed. It records nothing itself, as that is left to
// vk_fsr3_resolve_pass for the same pass.
void vk_fsr3_note_pass(VkFsr3Pass* p) {
    if (is_resolve(p)) {
        note_resolve(p);
        return;
    }
    if (p->ncolor == 1 && p->color_fmt[0] == VK_FORMAT_R8G8B8A8_UNORM && p->color[0].image && F.stage != STAGE_NONE &&
        p->fs_tex[0].image)
        note_tone_or_stretch(p);
}

void vk_fsr3_resolve_pass(VkFsr3Pass* p) {
    // The mark is taken and cleared before recording, so one arming leads to one recording.
    const int mark = p->armed;
    p->armed = 0;
    if (mark == VK_FSR3_RESOLVE)
        record_resolve(p);
    else if (mark == VK_FSR3_UPSCALE)
        record_upscale(p);
    p->recorded += 8;
}

// Hands out the newest description and clears its fresh flag. A second take without a new upscale
// in between returns the same frame marked as not fresh.
void vk_fsr3_frame_take(VkFsrFrame* out) {
    *out = FR;
    FR.fresh = 0;
}

// Publishes a taken frame. If the images were rebuilt since, say the frame carries generation 3
// and the counter is at 4, it is stored as invalid.
void vk_fsr3_frame_show(const VkFsrFrame* fr) {
    FR_shown = *fr;
    if (fr->gen != images_gen.load()) FR_shown.valid = 0;
}

int vk_fsr3_frame_get(VkFsrFrame* out) {
    if (!FR_shown.valid) return 0;
    *out = FR_shown;
    return 1;
}

// Supplies constant inputs for DLSS where no game depth or motion exists: depth 1.0 and zero
// motion. The images are kept between calls and rebuilt when any size changes. Returns 0 when they
// cannot be made.
int vk_fsr3_synth(VkCtx*, VkCommandBuffer cb, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh, VkImage* depth,
                  VkImageView* depth_view, VkImage* motion, VkImageView* motion_view, VkImage* out,
                  VkImageView* out_view) {
    if (!S.depth.image || S.w != w || S.h != h || S.ow != ow || S.oh != oh) {
        if (S.depth.image) up_device_idle();
        for (UpImage* im : {&S.depth, &S.motion, &S.out}) up_image_free(im);
        // The sizes stay zero until everything has been created, so a failed attempt is tried
        // again at the next call.
        S.w = S.h = S.ow = S.oh = 0;
        if (!up_image_make(&S.depth, VK_FORMAT_R32_SFLOAT, w, h, kUsage, 1) ||
            !up_image_make(&S.motion, VK_FORMAT_R16G16B16A16_SFLOAT, w, h, kUsage, 1) ||
            !up_image_make(&S.out, VK_FORMAT_R16G16B16A16_SFLOAT, ow, oh, kUsage, 1)) {
            for (UpImage* im : {&S.depth, &S.motion, &S.out}) up_image_free(im);
            return 0;
        }
        const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        const VkClearColorValue far_value = {{1.0f, 0, 0, 0}}, zero = {};
        // The clears and layout changes go into the caller's command buffer, and only when the
        // images are new. That buffer must be submitted, because later calls rely on the contents
        // and layouts set here.
        up_barrier_full(cb, S.depth.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        rc_vkCmdClearColorImage(cb, S.depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far_value, 1, &all);
        up_barrier_full(cb, S.depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        up_barrier_full(cb, S.motion.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        rc_vkCmdClearColorImage(cb, S.motion.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
        up_barrier_full(cb, S.motion.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        up_barrier_full(cb, S.out.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
        S.w = w, S.h = h, S.ow = ow, S.oh = oh;
        rt_log("vk: DLSS present path: synthetic static inputs %ux%u -> %ux%u", w, h, ow, oh);
    }
    *depth = S.depth.image;
    *depth_view = S.depth.view;
    *motion = S.motion.image;
    *motion_view = S.motion.view;
    *out = S.out.image;
    *out_view = S.out.view;
    return 1;
}

// Destroys everything and returns the state to its initial values, after which init may run again.
// The Vulkan objects can be destroyed only while the context exists, so this has to come before
// vk_shutdown.
void vk_fsr3_release() {
    VkCtx* c = vk_ctx();
    if (c && F.tried) {
        free_all();
        if (F.prep) vkDestroyPipeline(c->device, F.prep, nullptr);
        if (F.sampler) vkDestroySampler(c->device, F.sampler, nullptr);
        if (F.layout) vkDestroyPipelineLayout(c->device, F.layout, nullptr);
        if (F.dsl) vkDestroyDescriptorSetLayout(c->device, F.dsl, nullptr);
    }
    if (c)
        for (UpImage* im : {&S.depth, &S.motion, &S.out}) up_image_free(im);
    F = {};
    S = {};
    FR = {};
    FR_shown = {};
}

void vk_fsr3_debug(VkFsr3Debug* o) {
    *o = {F.tried, F.ok, F.api, F.stage, F.misses, F.par, F.ctx != nullptr, F.w, F.h, F.ow, F.oh, F.rw, F.rh,
          F.warned, images_gen.load(), {F.jitter[0], F.jitter[1]}, {F.to_pixels[0], F.to_pixels[1]}, F.near_z,
          F.far_z, F.fov, F.version};
}

// ---------------------------------------------------------------------------------------------
// --probe-fsr

namespace {

// Decodes a 16-bit float. For 0x3800 the exponent is 14 and the mantissa 0, so 1024 times 2 to the
// power of -11 gives 0.5. Infinity and NaN become 1.0, which keeps the probe's sums finite and
// still lies at least 0.25 from each expected colour.
float half_to_float(uint16_t h) {
    const uint32_t sign = h >> 15, exp = (h >> 10) & 31, man = h & 1023;
    float v;
    if (exp == 31)
        v = 1.0f;
    else if (exp == 0)
        v = ldexpf((float)man, -24);
    else
        v = ldexpf((float)(man | 1024), (int)exp - 25);
    return sign ? -v : v;
}

// Upscales a flat colour twice and reads the result back. A correct upscaler must return the same
// colour in every pixel, so no reference picture is needed. Returns 0 on success and 1 on failure.
int probe_body(VkCtx* c) {
    const uint32_t W = 1280, H = 720, OW = 1920, OH = 1080;
    if (!ensure_input(W, H) || !ensure_output(OW, OH)) {
        printf("probe-fsr: FAILED (no %ux%u -> %ux%u context)\n", W, H, OW, OH);
        return 1;
    }
    // These values normally come from note_resolve, which does not run here.
    F.rw = W, F.rh = H;
    F.jitter[0] = F.jitter[1] = 0;
    F.near_z = 0.1f, F.far_z = 1000.0f, F.fov = 0.7853982f;

    // Failure is the default, so any set-up step that breaks off ends in a nonzero result.
    int result = 1;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkBuffer buf = VK_NULL_HANDLE;
    VmaAllocation alloc = nullptr;
    VmaAllocationInfo info = {};
    // Eight bytes per pixel, four half floats: 1920 by 1080 needs 16588800 bytes.
    const uint64_t bytes = (uint64_t)OW * OH * 8;
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pi.queueFamilyIndex = c->gfx_family;
    VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = bytes;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo bai = {};
    bai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    bai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateCommandPool(c->device, &pi, nullptr, &pool) == VK_SUCCESS &&
        (ai.commandPool = pool, vkAllocateCommandBuffers(c->device, &ai, &cb) == VK_SUCCESS) &&
        vmaCreateBuffer(c->vma, &bi, &bai, &buf, &alloc, &info) == VK_SUCCESS && info.pMappedData &&
        vkCreateFence(c->device, &fi, nullptr, &fence) == VK_SUCCESS) {
        VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &begin);
        const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        const VkClearColorValue values[3] = {{{0.25f, 0.5f, 0.75f, 1.0f}}, {{1.0f, 0, 0, 0}}, {{0, 0, 0, 0}}};
        const VkImage cleared[3] = {F.img[IMG_COLOUR][0].image, F.img[IMG_DEPTH][F.par].image,
                                    F.img[IMG_MOTION][F.par].image};
        for (int i = 0; i < 3; i++) {
            up_barrier_full(cb, cleared[i], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            rc_vkCmdClearColorImage(cb, cleared[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &values[i], 1, &all);
            up_barrier_full(cb, cleared[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
        VkImage out = F.img[IMG_OUT][F.par].image;
        up_barrier_full(cb, out, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
        // The first dispatch resets the history and the second builds on it, so both paths of the
        // upscaler are exercised.
        if (dispatch_upscale(cb, 1, 16.7f) || dispatch_upscale(cb, 0, 16.7f)) {
            vkEndCommandBuffer(cb);
            printf("probe-fsr: FAILED (ffxDispatch returned an error)\n");
        } else {
            up_barrier_full(cb, out, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy copy = {};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {OW, OH, 1};
            rc_vkCmdCopyImageToBuffer(cb, out, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &copy);
            // Makes the copied bytes visible to the CPU. The invalidation after the fence is the
            // other half, needed where the mapped memory is not coherent.
            rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
            vkEndCommandBuffer(cb);
            VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
            si.commandBufferCount = 1;
            si.pCommandBuffers = &cb;
            vk_queue_lock();
            VkResult r = vkQueueSubmit(c->gfx_queue, 1, &si, fence);
            vk_queue_unlock();
            // The limit is 30 seconds in nanoseconds, so a hung dispatch ends the probe instead of
            // blocking it.
            if (r == VK_SUCCESS) r = vkWaitForFences(c->device, 1, &fence, VK_TRUE, 30000000000ull);
            if (r != VK_SUCCESS) {
                printf("probe-fsr: FAILED (the dispatch did not complete, %d)\n", (int)r);
            } else {
                vmaInvalidateAllocation(c->vma, alloc, 0, VK_WHOLE_SIZE);
                const uint16_t* px = (const uint16_t*)info.pMappedData;
                const float want[3] = {0.25f, 0.5f, 0.75f};
                double sum[3] = {};
                float worst = 0;
                int worst_at = 0;
                for (uint32_t i = 0; i < OW * OH; i++)
                    for (int k = 0; k < 3; k++) {
                        // Four halves per pixel: red, green and blue are checked and alpha is
                        // skipped.
                        const float v = half_to_float(px[i * 4 + k]);
                        sum[k] += v;
                        if (fabsf(v - want[k]) > worst) {
                            worst = fabsf(v - want[k]);
                            worst_at = (int)i;
                        }
                    }
                const double n = (double)OW * OH;
                printf("probe-fsr: %s, %ux%u -> %ux%u, two flat frames %.3f %.3f %.3f\n", F.version, W, H, OW, OH,
                       want[0], want[1], want[2]);
                printf("probe-fsr: mean %.4f %.4f %.4f, worst deviation %.4f at pixel %d\n", sum[0] / n, sum[1] / n,
                       sum[2] / n, worst, worst_at);
                const long errors = vk_validation_errors_total();
                char sv[96];
                printf("probe-fsr: %s\n", vk_sync_validation_text(sv, sizeof sv));
                if (worst > 0.05f)
                    printf("probe-fsr: FAILED (the upscaled flat colour differs)\n");
                else if (errors)
                    printf("probe-fsr: FAILED (%ld validation errors)\n", errors);
                else
                    printf("probe-fsr: passed\n");
                // Validation errors fail the probe even when the picture is right.
                result = worst > 0.05f || errors;
            }
        }
    }
    if (buf) vmaDestroyBuffer(c->vma, buf, alloc);
    if (fence) vkDestroyFence(c->device, fence, nullptr);
    if (pool) vkDestroyCommandPool(c->device, pool, nullptr);
    return result;
}

}  // namespace

// Entry point of the probe. A missing library counts as skipped and returns 0.
int probe_fsr() {
    // The probe runs with the validation layer unless the setting says otherwise.
    if (!cfg_is_set("QUIL_VK_VALIDATION")) plat_setenv("QUIL_VK_VALIDATION", "1");
    // The layer setting above has to be in the environment before Vulkan is initialised here.
    if (!vk_init()) return 1;
    VkCtx* c = vk_ctx();
    if (!F.tried) init(c);
    // F.ok alone is not enough: it is also 1 when the chain runs for DLSS without an FSR library.
    if (!F.ok || !F.lib) {
        printf("probe-fsr: skipped (no FSR library next to the executable)\n");
        vk_shutdown();
        return 0;
    }
    const int result = probe_body(c);
    vk_fsr3_release();
    vk_shutdown();
    return result;
}

// DLSS super resolution (DLAA included), DLSS frame generation and Reflex through the vendor's
// run-time library, found next to the executable. The library is loaded and initialised before
// the Vulkan instance exists (it asks for extensions), handed the device after it exists, and then
// evaluates DLSS per frame on the inputs the FSR 3 chain or the present path give it. With frame
// generation it also wants to see the swapchain functions, which are then routed through it.
// Everything degrades to "DLSS off" with one log line; the callers fall back to FSR or a
// bilinear stretch.
#include "runtime/present/vk_dlss.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/sl_api.h"
#include "runtime/present/upscale.h"
#include "runtime/vk/vk.h"

namespace {

// The two limits size the extension lists in State; add_unique drops names once a list is full.
constexpr int kMaxInstanceExt = 16;
constexpr int kMaxDeviceExt = 32;
constexpr char kProjectId[] = "5f0c6c62-3b1e-4d0a-9e57-71a2c8d4b913";

// The position of a name is also its slot in State::procs. The first six are looked up through the
// device in vk_dlss_proc, and the last two through the instance in vk_dlss_proc_inst; both
// functions have these indices written in, so a new name means changing them too.
const char* const kSlProcNames[8] = {"vkQueuePresentKHR",       "vkCreateSwapchainKHR", "vkDestroySwapchainKHR",
                                     "vkGetSwapchainImagesKHR", "vkAcquireNextImageKHR", "vkDeviceWaitIdle",
                                     "vkCreateXlibSurfaceKHR",  "vkDestroySurfaceKHR"};

// Everything the module knows, zero at start. vk_dlss_early fills the library part and the
// extension lists, vk_dlss_bind the device and the feature functions, the per-frame calls the
// counters and log flags, and vk_dlss_release takes most of it back.
struct State {
    void* lib;    // the interposer
    void* feat;   // the DLSS feature library
    sl::PFun_slInit init;
    sl::PFun_slShutdown shutdown;
    sl::PFun_slIsFeatureSupported supported;
    sl::PFun_slGetFeatureRequirements requirements;
    sl::PFun_slGetNewFrameToken token;
    sl::PFun_slSetConstants constants;
    sl::PFun_slSetTagForFrame tag;
    sl::PFun_slEvaluateFeature evaluate;
    sl::PFun_slSetVulkanInfo vulkan;
    sl::PFun_slGetFeatureFunction featurefn;
    PFN_vkGetInstanceProcAddr sl_iproc;
    // Atomic, like procs below, so that a lookup on another thread sees either null or a whole
    // pointer.
    std::atomic<PFN_vkGetDeviceProcAddr> sl_dproc;
    sl::PFun_slDLSSSetOptions options;
    sl::PFun_slDLSSGetOptimalSettings optimal;
    sl::PFun_slReflexSetOptions reflex_options;
    sl::PFun_slReflexSleep reflex_sleep;
    sl::PFun_slDLSSGSetOptions dlssg_options;
    sl::PFun_slDLSSGGetState dlssg_state;
    int early_done;
    int inited, nr_staged, want_fg;
    std::atomic<int> usable;   // DLSS-SR; cleared by a failed evaluation
    int reflex_ok, fg_ok, fg_applied;
    const char* req_instance[kMaxInstanceExt];
    int n_instance;
    const char* req_device[kMaxDeviceExt];
    int n_device;
    VkInstance sl_instance;
    VkDevice sl_device;
    sl::ViewportHandle viewport;
    // Counts the dispatches that got as far as asking for a token; it is also the index given to
    // slGetNewFrameToken.
    uint32_t frame;
    // The mode and output size last logged, as text; a different key makes vk_dlss_dispatch log
    // again.
    char opt_logged[32];
    // One bit for each failure already logged: 0x1, 0x2 and 0x4 through warn_once, 0x8 for
    // tagging.
    uint32_t warned;
    int sleep_logged;
    uint64_t ticks;
    int caps_logged;
    std::atomic<PFN_vkVoidFunction> procs[8];
} g;

// Makes a zeroed record with its header filled in. T must be a plain record that starts with a
// member called base, since memset runs over the whole of it. Fields whose neutral value is not
// zero have to be set afterwards.
template <typename T>
T make(uint32_t type, uint32_t version) {
    T v;
    memset(&v, 0, sizeof v);
    v.base.type = type;
    v.base.version = version;
    return v;
}

// An exact, case-sensitive match. strcmp reads the value at once, so key must be a setting for
// which cfg_value returns text.
bool is(const char* key, const char* text) { return strcmp(cfg_value(key), text) == 0; }

void* open_beside(const char* name) {
    char path[1024];
    return up_lib_beside(name, path, sizeof path);
}

// The interposer is asked first, so its version wins when both libraries export a name.
void* sym(const char* name) {
    void* f = plat_lib_sym(g.lib, name);
    return f ? f : plat_lib_sym(g.feat, name);
}

// With lib null and inited 0, vk_dlss_bind and both lookup functions return early, which is what
// "DLSS off" means for the rest of the program. The library is not shut down here; a caller that
// initialised it does that first.
void forget_library() {
    g.lib = g.feat = nullptr;
    g.init = nullptr;
    g.shutdown = nullptr;
    g.inited = 0;
}

void log_cb(sl::LogType, const char* message) { rt_log("vk: SL: %s", message ? message : ""); }

// Stores the pointer, not a copy, so the name must outlive the list. Duplicates are dropped
// because several features may ask for the same extension; a null name or a full list is ignored.
void add_unique(const char** list, int* n, int cap, const char* name) {
    if (!name || *n >= cap) return;
    for (int i = 0; i < *n; i++)
        if (strcmp(list[i], name) == 0) return;
    list[(*n)++] = name;
}

void warn_once(uint32_t bit, const char* what) {
    if (g.warned & bit) return;
    g.warned |= bit;
    rt_log("vk: DLSS: %s", what);
}

// Describes one image to the library. It changes no layout: state has to be the layout the image
// is in when the library uses it.
sl::Resource resource(VkImage image, VkImageView view, VkImageLayout state, uint32_t w, uint32_t h, VkFormat fmt,
                      VkImageUsageFlags usage) {
    sl::Resource r = make<sl::Resource>(sl::kResource, 1);
    r.type = 1;
    r.native = (void*)image;
    r.view = (void*)view;
    r.state = (uint32_t)state;
    r.width = w;
    r.height = h;
    r.nativeFormat = (uint32_t)fmt;
    r.mipLevels = 1;
    r.arrayLayers = 1;
    r.usage = usage;
    return r;
}

}  // namespace

// Any text not listed gives eMaxQuality, so "quality" and a misspelled mode end up the same. "off"
// does too, but vk_dlss_available has ruled it out before a dispatch asks.
int vk_dlss_mode_of(const char* m) {
    if (strcmp(m, "dlaa") == 0) return sl::eDLAA;
    if (strcmp(m, "balanced") == 0) return sl::eBalanced;
    if (strcmp(m, "performance") == 0) return sl::eMaxPerformance;
    if (strcmp(m, "ultraperformance") == 0) return sl::eUltraPerformance;
    return sl::eMaxQuality;
}

// Builds a perspective matrix for row vectors and its exact inverse; fov is the vertical angle in
// radians and a is width over height. Depth runs from 0 at n to 1 at f: with n = 1 and f = 101, C
// = 1.01 and D = -1.01, so z = 1 gives 0 / 1 = 0 and z = 101 gives 101 / 101 = 1. n and f must
// differ and n must not be 0, or a division by zero follows.
void vk_dlss_projection(float fov, float a, float n, float f, float out[4][4], float inv[4][4]) {
    const float t = tanf(fov / 2);
    memset(out, 0, sizeof(float) * 16);
    memset(inv, 0, sizeof(float) * 16);
    // B is negative, which flips y to match Vulkan's clip space, where y points down.
    const float A = 1 / (t * a), B = -1 / t, C = f / (f - n), D = -n * f / (f - n);
    out[0][0] = A;
    out[1][1] = B;
    out[2][2] = C;
    out[2][3] = 1;
    out[3][2] = D;
    inv[0][0] = 1 / A;
    inv[1][1] = 1 / B;
    // The lower block [C 1; D 0] has the determinant -D, so its inverse is [0 1/D; 1 -C/D]; these
    // three entries are that result.
    inv[2][3] = 1 / D;
    inv[3][2] = 1;
    inv[3][3] = -C / D;
}

// Loads the libraries, resolves the entry points, initialises the features that are wanted and
// gathers the extensions they ask for. It must run before the instance and device are created,
// because vk_dlss_instance_ext and vk_dlss_device_ext report only what was gathered here.
void vk_dlss_early() {
    if (g.early_done) return;
    // Set before any work, so a failed attempt is not repeated by a later call.
    g.early_done = 1;
    const int want_dlss = is("QUIL_UPSCALER", "dlss");
    const int want_fg = is("QUIL_DLSS_G", "on");
    int want_reflex = !is("QUIL_REFLEX", "off");
    const int want_nr = is("QUIL_DLSS_NR", "on");
    if (want_fg && !want_reflex) {
        rt_log("vk: DLSS-G needs Reflex, forcing it on (eLowLatency)");
        want_reflex = 1;
    }
    if (want_nr) {
        void* nr = open_beside(VK_DLSS_NR_LIB);
        // The second try passes the bare name and leaves the search to the system's loader; the
        // interposer below gets the same second chance.
        if (!nr) nr = plat_lib_open(VK_DLSS_NR_LIB);
        g.nr_staged = nr != nullptr;
        if (g.nr_staged)
            rt_log("vk: DLSS-NR staged (%s found) - evaluate path not wired yet, SR/FG active", VK_DLSS_NR_LIB);
        else
            rt_log("vk: DLSS-NR on but %s not staged next to the executable - staying on SR/FG", VK_DLSS_NR_LIB);
    } else if (!want_dlss && !want_fg && !want_reflex) {
        return;
    }

    g.lib = open_beside(VK_DLSS_INTERPOSER);
    g.feat = open_beside(VK_DLSS_FEATURE_LIB);
    if (!g.lib) g.lib = plat_lib_open(VK_DLSS_INTERPOSER);
    if (!g.lib) {
        rt_log("vk: DLSS off: %s not found next to the executable", VK_DLSS_INTERPOSER);
        return;
    }
    g.init = (sl::PFun_slInit)sym("slInit");
    g.shutdown = (sl::PFun_slShutdown)sym("slShutdown");
    g.supported = (sl::PFun_slIsFeatureSupported)sym("slIsFeatureSupported");
    g.requirements = (sl::PFun_slGetFeatureRequirements)sym("slGetFeatureRequirements");
    g.token = (sl::PFun_slGetNewFrameToken)sym("slGetNewFrameToken");
    g.constants = (sl::PFun_slSetConstants)sym("slSetConstants");
    g.tag = (sl::PFun_slSetTagForFrame)sym("slSetTagForFrame");
    g.evaluate = (sl::PFun_slEvaluateFeature)sym("slEvaluateFeature");
    g.vulkan = (sl::PFun_slSetVulkanInfo)sym("slSetVulkanInfo");
    g.featurefn = (sl::PFun_slGetFeatureFunction)sym("slGetFeatureFunction");
    // These ten are called later without a null test, so one missing entry point turns the whole
    // library off.
    if (!g.init || !g.shutdown || !g.supported || !g.requirements || !g.token || !g.constants || !g.tag ||
        !g.evaluate || !g.vulkan || !g.featurefn) {
        rt_log("vk: DLSS off: %s misses entry points", VK_DLSS_INTERPOSER);
        forget_library();
        return;
    }
    g.sl_iproc = (PFN_vkGetInstanceProcAddr)sym("vkGetInstanceProcAddr");
    if (want_fg && !g.sl_iproc)
        rt_log("vk: DLSS-G warn: interposer hides vkGetInstanceProcAddr, present stays native (FG will show 0 frames)");

    // Four places are enough, as each of the four features is added at most once.
    sl::Feature features[4];
    uint32_t nf = 0;
    if (want_dlss) features[nf++] = sl::kFeatureDLSS;
    if (want_reflex) features[nf++] = sl::kFeatureReflex;
    if (want_fg) features[nf++] = sl::kFeatureDLSS_G;
    if (g.nr_staged) features[nf++] = sl::kFeatureDLSS_NR;
    sl::Preferences pref = make<sl::Preferences>(sl::kPreferences, 1);
    pref.showConsole = false;
    pref.logLevel = sl::eDefault;
    pref.logMessageCallback = log_cb;
    // Plug-ins are only ever loaded from what ships beside the executable: no over-the-air
    // updates and no downloaded plug-ins.
    pref.flags = sl::eDisableCLStateTracking | sl::eUseFrameBasedResourceTagging | (want_fg ? (uint64_t)sl::eUseManualHooking : 0);
    // The array lives on this stack frame, so the pointer is good during slInit and not after this
    // function returns.
    pref.featuresToLoad = features;
    pref.numFeaturesToLoad = nf;
    pref.applicationId = 0;
    pref.engine = sl::eCustom;
    pref.engineVersion = "quillmere-recomp";
    pref.projectId = kProjectId;
    pref.renderAPI = sl::eVulkan;
    g.want_fg = want_fg;
    // Any result other than 0 is a failure. inited is still 0 here, so a later vk_dlss_release
    // does not call slShutdown.
    if (sl::Result r = g.init(&pref, sl::kSdkVersion)) {
        rt_log("vk: DLSS off: slInit failed (%d)", r);
        forget_library();
        return;
    }
    g.inited = 1;
    for (uint32_t i = 0; i < nf; i++) {
        sl::FeatureRequirements req = make<sl::FeatureRequirements>(sl::kFeatureRequirements, 1);
        // A feature whose requirements cannot be read adds no extensions, and the others go on.
        if (g.requirements(features[i], &req)) continue;
        for (uint32_t k = 0; k < req.numInstanceExtensions && req.vkInstanceExtensions; k++)
            add_unique(g.req_instance, &g.n_instance, kMaxInstanceExt, req.vkInstanceExtensions[k]);
        for (uint32_t k = 0; k < req.numDeviceExtensions && req.vkDeviceExtensions; k++)
            add_unique(g.req_device, &g.n_device, kMaxDeviceExt, req.vkDeviceExtensions[k]);
        // Nothing is enabled for these features; the counts are only logged.
        if (req.vkNumFeatures12 || req.vkNumFeatures13)
            rt_log("vk: DLSS wants extra device features (12:%u 13:%u), attempting anyway", req.vkNumFeatures12,
                   req.vkNumFeatures13);
    }
    rt_log("vk: DLSS: Streamline initialised (+%d instance, +%d device extensions)", g.n_instance, g.n_device);
    for (int i = 0; i < g.n_device; i++) rt_log("vk: DLSS device ext %d: %s", i, g.req_device[i]);
}

// Copies pointers, not text, and returns how many were written, at most cap. Before vk_dlss_early,
// after its failure and after vk_dlss_release the count is 0.
int vk_dlss_instance_ext(const char** out, int cap) {
    int n = 0;
    for (; n < g.n_instance && n < cap; n++) out[n] = g.req_instance[n];
    return n;
}

int vk_dlss_device_ext(const char** out, int cap) {
    int n = 0;
    for (; n < g.n_device && n < cap; n++) out[n] = g.req_device[n];
    return n;
}

// Hands over the created device and finds out which of the wanted features the adapter supports.
// Returns 1 when at least one of super resolution, frame generation and Reflex works, so a 1 does
// not by itself mean that vk_dlss_dispatch will run.
int vk_dlss_bind(VkDevice device, VkInstance instance, VkPhysicalDevice phys, uint32_t gfx, uint32_t comp) {
    if (!g.lib || !g.inited) return 0;
    // vk_dlss_proc needs both handles before it routes anything through the interposer.
    g.sl_instance = instance;
    g.sl_device = device;
    sl::VulkanInfo vi = make<sl::VulkanInfo>(sl::kVulkanInfo, 3);
    vi.device = device;
    vi.instance = instance;
    vi.physicalDevice = phys;
    vi.computeQueueFamily = comp;
    vi.graphicsQueueFamily = gfx;
    if (g.vulkan(&vi)) {
        rt_log("vk: DLSS off: slSetVulkanInfo failed");
        return 0;
    }
    const int want_dlss = is("QUIL_UPSCALER", "dlss");
    const int want_reflex = !is("QUIL_REFLEX", "off");
    const int want_fg = is("QUIL_DLSS_G", "on");
    sl::AdapterInfo ai = make<sl::AdapterInfo>(sl::kAdapterInfo, 1);
    ai.vkPhysicalDevice = phys;
    void* fn = nullptr;
    if (want_dlss) {
        sl::Result r = g.supported(sl::kFeatureDLSS, &ai);
        if (r) {
            rt_log("vk: DLSS %s (slIsFeatureSupported %d)", "not supported on this adapter", r);
        } else {
            g.options = g.featurefn(sl::kFeatureDLSS, "slDLSSSetOptions", &fn) ? nullptr : (sl::PFun_slDLSSSetOptions)fn;
            // Cleared between lookups so that a pointer from one function cannot be taken for the
            // next.
            fn = nullptr;
            g.optimal = g.featurefn(sl::kFeatureDLSS, "slDLSSGetOptimalSettings", &fn)
                            ? nullptr
                            : (sl::PFun_slDLSSGetOptimalSettings)fn;
            if (!g.options || !g.optimal) rt_log("vk: DLSS off: feature functions unresolved");
            // Both functions are required: dispatch calls them without a null test and relies on
            // usable alone.
            g.usable.store(g.options && g.optimal);
            rt_log("vk: DLSS %s (slIsFeatureSupported %d)", g.usable.load() ? "ready" : "not supported on this adapter", r);
        }
    }
    // Frame generation needs Reflex, so this runs for want_fg even when QUIL_REFLEX is "off";
    // vk_dlss_early has then already added the feature to the load list.
    if (want_fg || want_reflex) {
        sl::Result r = g.supported(sl::kFeatureReflex, &ai);
        if (!r) {
            fn = nullptr;
            g.reflex_options =
                g.featurefn(sl::kFeatureReflex, "slReflexSetOptions", &fn) ? nullptr : (sl::PFun_slReflexSetOptions)fn;
            fn = nullptr;
            // A failed lookup leaves the pointer null, and dispatch then skips the sleep without
            // giving up Reflex.
            if (!g.reflex_sleep && !g.featurefn(sl::kFeatureReflex, "slReflexSleep", &fn))
                g.reflex_sleep = (sl::PFun_slReflexSleep)fn;
        }
        if (!r && g.reflex_options) {
            const int boost = is("QUIL_REFLEX", "boost");
            sl::ReflexOptions ro = make<sl::ReflexOptions>(sl::kReflexOptions, 1);
            ro.mode = boost ? sl::eLowLatencyWithBoost : sl::eLowLatency;
            if (g.reflex_options(&ro)) {
                rt_log("vk: Reflex rejected by slReflexSetOptions");
            } else {
                g.reflex_ok = 1;
                rt_log("vk: Reflex on (%s)", boost ? "boost" : "low latency");
            }
        } else {
            rt_log("vk: Reflex not supported on this adapter (%d)", r);
        }
    }
    if (want_fg) {
        sl::Result r = g.supported(sl::kFeatureDLSS_G, &ai);
        if (r) {
            rt_log("vk: DLSS-G %s (slIsFeatureSupported %d)", "not supported", r);
        } else {
            fn = nullptr;
            g.dlssg_options =
                g.featurefn(sl::kFeatureDLSS_G, "slDLSSGSetOptions", &fn) ? nullptr : (sl::PFun_slDLSSGSetOptions)fn;
            fn = nullptr;
            g.dlssg_state =
                g.featurefn(sl::kFeatureDLSS_G, "slDLSSGGetState", &fn) ? nullptr : (sl::PFun_slDLSSGGetState)fn;
            if (!g.dlssg_options || !g.dlssg_state) rt_log("vk: DLSS-G: feature functions unresolved");
            g.fg_ok = g.dlssg_options && g.dlssg_state;
            rt_log("vk: DLSS-G %s (slIsFeatureSupported %d)", g.fg_ok ? "ready" : "not supported", r);
        }
    }
    // This part only tests and logs; its outcome does not enter the return value.
    if (g.nr_staged) {
        sl::Result r = g.supported(sl::kFeatureDLSS_NR, &ai);
        fn = nullptr;
        if (!r) r = g.featurefn(sl::kFeatureDLSS_NR, "slDLSSNRSetOptions", &fn);
        if (r || !fn)
            rt_log("vk: DLSS-NR staged but plugin reports not supported (%d)", r);
        else
            rt_log("vk: DLSS-NR plugin loaded (slDLSSNRSetOptions resolved) - evaluate needs sl_dlss_nr.h");
    }
    rt_log("vk: DLSS initialised");
    return g.usable.load() || g.fg_ok || g.reflex_ok;
}

// The settings are compared on every call, while usable keeps the outcome of vk_dlss_bind and of
// the evaluations since.
int vk_dlss_available() { return g.usable.load() && !is("QUIL_DLSS_MODE", "off") && is("QUIL_UPSCALER", "dlss"); }

int vk_dlss_dlaa() { return vk_dlss_available() && is("QUIL_DLSS_MODE", "dlaa"); }

int vk_dlss_fg_on() { return g.fg_ok && is("QUIL_DLSS_G", "on"); }

// Records one DLSS evaluation into cmd, from rw x rh inputs to an ow x oh output. The order is
// token, constants, options, tags, evaluation, all for the same token and viewport. It records no
// barriers: colour, depth and motion must be in SHADER_READ_ONLY_OPTIMAL and out in GENERAL.
// Returns 0 when DLSS did not run, so the caller must fill the output in another way.
int vk_dlss_dispatch(VkCommandBuffer cmd, VkImage color, VkImageView color_view, VkFormat color_fmt, VkImage depth,
                     VkImageView depth_view, VkFormat depth_fmt, VkImage motion, VkImageView motion_view,
                     VkFormat motion_fmt, uint32_t rw, uint32_t rh, uint32_t ow, uint32_t oh, const float jitter[2],
                     const float mv_scale[2], float near_z, float far_z, float fov, int reset, VkImage out,
                     VkImageView out_view, VkFormat out_fmt) {
    // Written as !(near_z < far_z) so that a NaN fails as well as equal or swapped planes. Equal
    // planes would divide by zero in the projection, and rh = 0 in the aspect ratio.
    if (!vk_dlss_available() || !rw || !rh || !ow || !oh || !(near_z < far_z)) return 0;
    g.viewport = make<sl::ViewportHandle>(sl::kViewportHandle, 1);
    g.frame++;
    sl::FrameToken* token = nullptr;
    if (g.token(&token, &g.frame) || !token) {
        warn_once(0x1, "slGetNewFrameToken failed");
        return 0;
    }

    sl::Constants k = make<sl::Constants>(sl::kConstants, 2);
    // make() leaves zeros, which the library would read as real values; fields with nothing to
    // report are marked invalid by hand.
    k.cameraPinholeOffset = {sl::kInvalidFloat, sl::kInvalidFloat};
    k.motionVectors3D = sl::eInvalid;
    const float a = (float)rw / (float)rh;
    vk_dlss_projection(fov, a, near_z, far_z, k.cameraViewToClip.row, k.clipToCameraView.row);
    // Identity matrices carry no camera movement between frames; cameraMotionIncluded below
    // declares that the motion vectors already contain it.
    for (sl::float4x4* m : {&k.clipToLensClip, &k.clipToPrevClip, &k.prevClipToClip}) {
        memset(m, 0, sizeof *m);
        for (int i = 0; i < 4; i++) m->row[i][i] = 1;
    }
    k.jitterOffset = {jitter[0], jitter[1]};
    k.mvecScale = {mv_scale[0], mv_scale[1]};
    k.cameraPos = {0, 0, 0};
    k.cameraUp = {0, 1, 0};
    k.cameraRight = {1, 0, 0};
    k.cameraFwd = {0, 0, -1};
    k.cameraNear = near_z;
    k.cameraFar = far_z;
    k.cameraFOV = fov;
    k.cameraAspectRatio = a;
    k.motionVectorsInvalidValue = sl::kInvalidFloat;
    // Agrees with vk_dlss_projection, whose depth is 0 at the near plane; an inverted depth buffer
    // would need both changed.
    k.depthInverted = sl::eFalse;
    k.cameraMotionIncluded = sl::eTrue;
    k.reset = reset ? sl::eTrue : sl::eFalse;
    k.orthographicProjection = sl::eFalse;
    k.motionVectorsDilated = sl::eFalse;
    k.motionVectorsJittered = sl::eTrue;
    k.minRelativeLinearDepthObjectSeparation = 40.0f;
    if (g.constants(&k, token, &g.viewport)) {
        warn_once(0x2, "slSetConstants failed");
        return 0;
    }

    // Mode and sizes are sent again with every dispatch, so a changed setting or output size takes
    // effect without a restart.
    const int mode = vk_dlss_mode_of(cfg_value("QUIL_DLSS_MODE"));
    sl::DLSSOptions o = make<sl::DLSSOptions>(sl::kDLSSOptions, 3);
    o.mode = (sl::DLSSMode)mode;
    o.outputWidth = ow;
    o.outputHeight = oh;
    o.sharpness = 0;
    o.preExposure = 1.0f;
    o.exposureScale = 1.0f;
    o.colorBuffersHDR = sl::eFalse;
    o.indicatorInvertAxisX = o.indicatorInvertAxisY = sl::eFalse;
    o.useAutoExposure = sl::eFalse;
    o.alphaUpscalingEnabled = sl::eFalse;
    if (g.options(&g.viewport, &o)) {
        warn_once(0x4, "slDLSSSetOptions failed");
        return 0;
    }
    char key[32];
    // For DLAA to 3840x2160 the key is "6@3840x2160". Even with the largest numbers it stays below
    // 32 bytes, the size of opt_logged, so the memcpy further down fits.
    snprintf(key, sizeof key, "%d@%ux%u", mode, ow, oh);
    if (strcmp(key, g.opt_logged) != 0) {
        memcpy(g.opt_logged, key, sizeof key);
        sl::DLSSOptimalSettings s = make<sl::DLSSOptimalSettings>(sl::kDLSSOptimalSettings, 1);
        if (!g.optimal(&o, &s))
            rt_log("vk: DLSS mode %d to %ux%u: optimal render %ux%u (game renders %ux%u)", mode, ow, oh,
                   s.optimalRenderWidth, s.optimalRenderHeight, rw, rh);
    }

    // The order here must match types below, and index 1 has to remain the output: the loop picks
    // its lifecycle and its extent by that number.
    sl::Resource res[4] = {
        resource(color, color_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, rw, rh, color_fmt, VK_IMAGE_USAGE_SAMPLED_BIT),
        resource(out, out_view, VK_IMAGE_LAYOUT_GENERAL, ow, oh, out_fmt, VK_IMAGE_USAGE_STORAGE_BIT),
        resource(depth, depth_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, rw, rh, depth_fmt, VK_IMAGE_USAGE_SAMPLED_BIT),
        resource(motion, motion_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, rw, rh, motion_fmt,
                 VK_IMAGE_USAGE_SAMPLED_BIT),
    };
    const sl::BufferType types[4] = {sl::kBufferTypeScalingInputColor, sl::kBufferTypeScalingOutputColor,
                                     sl::kBufferTypeDepth, sl::kBufferTypeMotionVectors};
    sl::ResourceTag tags[4];
    for (int i = 0; i < 4; i++) {
        tags[i] = make<sl::ResourceTag>(sl::kResourceTag, 1);
        tags[i].resource = &res[i];
        tags[i].type = types[i];
        // The inputs are declared valid until the present, so they must not be overwritten before
        // it; the output is promised for the moment of the call alone.
        tags[i].lifecycle = i == 1 ? sl::eOnlyValidNow : sl::eValidUntilPresent;
        tags[i].extent = {0, 0, i == 1 ? ow : rw, i == 1 ? oh : rh};
    }
    // A failure in this step or an earlier one gives up this frame only and leaves usable set, so
    // the next frame tries again.
    if (sl::Result r = g.tag(token, &g.viewport, tags, 4, cmd)) {
        if (!(g.warned & 0x8)) {
            g.warned |= 0x8;
            rt_log("vk: DLSS: slSetTagForFrame failed (%d); color %ux%u fmt %u, depth fmt %u, mvec fmt %u, out %ux%u fmt %u",
                   r, rw, rh, (unsigned)color_fmt, (unsigned)depth_fmt, (unsigned)motion_fmt, ow, oh, (unsigned)out_fmt);
        }
        return 0;
    }
    // Needs this frame's token, so it cannot come before slGetNewFrameToken. The result is logged
    // for the first call and does not stop the dispatch.
    if (g.reflex_sleep) {
        sl::Result r = g.reflex_sleep(token);
        if (!g.sleep_logged) {
            g.sleep_logged = 1;
            rt_log("vk: Reflex sleep first call (%d)", r);
        }
    }
    const sl::Base* inputs[1] = {&g.viewport.base};
    sl::Result r = g.evaluate(sl::kFeatureDLSS, token, inputs, 1, cmd);
    if (!r) return 1;
    // A failed evaluation turns DLSS off for good: nothing but vk_dlss_bind sets usable again, so
    // later calls return at the first test.
    g.usable.store(0);
    rt_log("vk: DLSS off: slEvaluateFeature failed (%d)", r);
    return 0;
}

// Turns frame generation on at the first call that succeeds and then checks its state now and
// then. fg_applied stays 0 after a rejected slDLSSGSetOptions, so each later tick tries, and logs,
// again.
void vk_dlss_fg_tick() {
    if (!g.fg_ok || !is("QUIL_DLSS_G", "on") || !g.dlssg_state) return;
    sl::ViewportHandle vp = make<sl::ViewportHandle>(sl::kViewportHandle, 1);
    if (!g.fg_applied && g.dlssg_options) {
        sl::DLSSGOptions o = make<sl::DLSSGOptions>(sl::kDLSSGOptions, 5);
        o.mode = sl::eDLSSGOn;
        o.numFramesToGenerate = 1;
        o.queueParallelismMode = sl::eBlockPresentingClientQueue;
        o.enableUserInterfaceRecomposition = sl::eFalse;
        o.dynamicTargetFrameRate = 120.0f;
        if (g.dlssg_options(&vp, &o)) {
            rt_log("vk: DLSS-G slDLSSGSetOptions failed");
        } else {
            g.fg_applied = 1;
            rt_log("vk: DLSS-G single FG applied");
        }
    }
    // Lets every 60th call through: ticks is 59 on the 60th call and 119 on the 120th.
    if (g.ticks++ % 60 != 59) return;
    sl::DLSSGState s = make<sl::DLSSGState>(sl::kDLSSGState, 4);
    if (g.dlssg_state(&vp, &s, nullptr)) {
        rt_log("vk: DLSS-G slDLSSGGetState failed");
        return;
    }
    if (s.status != 0 || s.numFramesActuallyPresented != 1)
        rt_log("vk: DLSS-G state %u, actually presented %u per 60 (dispatches %u)", s.status,
               s.numFramesActuallyPresented, g.frame);
    if (!g.caps_logged) {
        g.caps_logged = 1;
        rt_log("vk: DLSS-G caps: minWH %u, maxGen %u, vsyncOK %u", s.minWidthOrHeight, s.numFramesToGenerateMax,
               (unsigned)s.bIsVsyncSupportAvailable);
    }
}

// Returns the interposer's version of a device function, or null when the caller should use its
// own. Null covers a name outside the first six, frame generation not wanted, and a device not yet
// bound. A found function is kept in procs, so the lookup and its log line are normally done once;
// null results are not kept and are looked up again.
PFN_vkVoidFunction vk_dlss_proc(const char* name) {
    int i = 0;
    while (i < 6 && strcmp(kSlProcNames[i], name) != 0) i++;
    if (i == 6 || !g.lib || !g.want_fg || !g.sl_iproc || !g.sl_instance || !g.sl_device) return nullptr;
    if (PFN_vkVoidFunction f = g.procs[i].load()) return f;
    PFN_vkGetDeviceProcAddr dproc = g.sl_dproc.load();
    if (!dproc) {
        // The interposer's own vkGetDeviceProcAddr is fetched through its instance lookup, since
        // the one from the Vulkan loader would return functions that bypass it.
        dproc = (PFN_vkGetDeviceProcAddr)g.sl_iproc(g.sl_instance, "vkGetDeviceProcAddr");
        if (!dproc) return nullptr;
        g.sl_dproc.store(dproc);
    }
    PFN_vkVoidFunction f = dproc(g.sl_device, name);
    if (!f) return nullptr;
    g.procs[i].store(f);
    rt_log("vk: DLSS-G routing %s via the interposer", name);
    return f;
}

// The two surface functions belong to the instance and are needed before a device exists, so they
// use the instance passed in and not the handles kept by vk_dlss_bind. Other names go on to
// vk_dlss_proc.
PFN_vkVoidFunction vk_dlss_proc_inst(VkInstance instance, const char* name) {
    int i = strcmp(name, kSlProcNames[6]) == 0 ? 6 : strcmp(name, kSlProcNames[7]) == 0 ? 7 : -1;
    if (i < 0) return vk_dlss_proc(name);
    if (!instance || !g.lib || !g.want_fg || !g.sl_iproc) return nullptr;
    if (PFN_vkVoidFunction f = g.procs[i].load()) return f;
    PFN_vkVoidFunction f = g.sl_iproc(instance, name);
    if (!f) return nullptr;
    g.procs[i].store(f);
    rt_log("vk: DLSS-G routing %s via the interposer", name);
    return f;
}

// Switches the features off and drops the pointers obtained from the library before shutting it
// down. early_done stays set, so vk_dlss_early does not load the library again afterwards.
void vk_dlss_release() {
    g.usable.store(0);
    g.fg_applied = g.fg_ok = g.reflex_ok = 0;
    g.reflex_options = nullptr;
    g.dlssg_options = nullptr;
    g.dlssg_state = nullptr;
    g.n_instance = g.n_device = 0;
    g.frame = 0;
    g.opt_logged[0] = 0;
    g.sl_iproc = nullptr;
    g.sl_dproc.store(nullptr);
    // Cached functions belong to the old device and instance and must not survive into a later
    // lookup.
    for (auto& p : g.procs) p.store(nullptr);
    g.sl_instance = VK_NULL_HANDLE;
    g.sl_device = VK_NULL_HANDLE;
    // Runs before forget_library, which clears the three values tested here. Without a successful
    // slInit there is nothing to shut down.
    if (g.lib && g.shutdown && g.inited) g.shutdown();
    forget_library();
}

// Clears what vk_dlss_release leaves in place, above all early_done, so that a test can go through
// loading again with other settings. The release comes first because it still needs the library's
// pointers.
void vk_dlss_test_reset() {
    vk_dlss_release();
    g.early_done = 0;
    g.nr_staged = g.want_fg = 0;
    g.warned = 0;
    g.sleep_logged = g.caps_logged = 0;
    g.ticks = 0;
    g.options = nullptr;
    g.optimal = nullptr;
    g.reflex_sleep = nullptr;
}

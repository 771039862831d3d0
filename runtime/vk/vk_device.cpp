// The process's one Vulkan instance and device: validation, the choice of the physical device,
// queues, extensions and features, the allocator, the VRAM limit's ballast and the timeline
// semaphore; validation counting, the device-loss report, the device self-test and its probe.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"

// Brings Vulkan up under g_lock and takes it down again, with g_vk as the state the steps share.
// vk_init runs init_locked, whose order is fixed because each stage reads what earlier ones left
// in g_vk: instance, physical device, queue families, extension and feature chain, device,
// allocator, ballast, timeline. g_ready is set once these exist, and vk_ctx gives out no pointer
// before that. A failed start and vk_shutdown both end in destroy_all, which accepts a half-built
// state. Message counters, the ballast table and the fault flag live outside g_vk, so clearing it
// does not touch them.
VkCtx g_vk;

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's suppressions: what the Vulkan loader, the drivers, the validation layer and
// the window system's libraries keep until the process ends is theirs.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan\nleak:libVkLayer_khronos_validation\nleak:libLLVM\nleak:libdbus-1\nleak:libX11\n"
           "leak:libxcb\nleak:libSDL2\n";
}

namespace {
// The drivers and layers the loader opened stay loaded for the rest of the process, so that the
// leak checker can still name them in its report (an unloaded library's leaks have no module).
void pin_vulkan_modules() {
    // RTLD_NOLOAD opens nothing new: it only finds a library that is already mapped, and
    // RTLD_NODELETE then marks it to stay. The walk therefore has to run after the loader has
    // opened its drivers, which is why init_locked calls it after choose_device.
    dl_iterate_phdr(
        [](dl_phdr_info* i, size_t, void*) {
            // The name can be null or empty, as it is for the main program, so it is tested before
            // the search.
            if (i->dlpi_name && (strstr(i->dlpi_name, "libvulkan_") || strstr(i->dlpi_name, "libVkLayer")))
                dlopen(i->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on to the next module; another value would end the
            // walk at the first one.
            return 0;
        },
        nullptr);
}
}  // namespace
#else
namespace {
// An empty body lets init_locked call this in every build without a condition of its own.
void pin_vulkan_modules() {}
}  // namespace
#endif

#if defined(__SANITIZE_THREAD__)
// The thread checker's suppressions: the validation layer and the driver are not instrumented,
// so their own locking is invisible to it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libVkLayer_khronos_validation.so\nrace:libvulkan_lvp.so\ndeadlock:libVkLayer_khronos_validation.so\n"
           "deadlock:libvulkan_lvp.so\n";
}
#endif

namespace {

// The pair's second name and record are newer than the packaged headers.
#ifndef VK_KHR_dynamic_rendering_local_read
constexpr VkStructureType kLocalReadFeatures = (VkStructureType)1000232000;
// The driver writes through this record while walking the feature chain, so its fields must keep
// the order and types of the extension's own C structure, with sType and pNext first.
struct LocalReadFeatures {
    VkStructureType sType;
    void* pNext;
    VkBool32 dynamicRenderingLocalRead;
};
#else
constexpr VkStructureType kLocalReadFeatures = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_LOCAL_READ_FEATURES_KHR;
typedef VkPhysicalDeviceDynamicRenderingLocalReadFeaturesKHR LocalReadFeatures;
#endif

// choose_device reports the first name of this list that a device lacks, so the order decides
// which one the log shows. choose_extensions later enables the same names, apart from the
// swapchain when there is no surface.
const char* const k_required_ext[] = {"VK_KHR_swapchain", "VK_KHR_push_descriptor", "VK_EXT_depth_clip_control",
                                      "VK_EXT_external_memory_host"};
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
constexpr int kMaxBallast = 256;
// The size of one ballast block in bytes, 256 MiB. With kMaxBallast blocks at most, hold_vram can
// hold no more than 256 * 256 MiB = 64 GiB.
constexpr uint64_t kBallastBlock = 256ull << 20;
constexpr int kMaxLogged = 500;

// The instance has the window's surface extensions; without them (headless) the device gets no
// swapchain extension, which needs them.
bool g_surface_ext;

// Set with release order after g_vk is filled and read with acquire order, so a thread that sees 1
// also sees the finished g_vk. Changes to it are made under g_lock.
std::atomic<uint8_t> g_ready;
PlatMutex g_lock;
// Errors of instances already destroyed. destroy_all adds the count of the current instance here
// before it clears g_vk; vk_validation_errors_total adds the two.
std::atomic<uint32_t> g_errors_total;
// Messages counted apart by severity, each up to kMaxLogged logged: warnings (performance ones
// among them) never use up the errors' share.
std::atomic<int> g_error_messages, g_warning_messages, g_hazards;
// Whether the last instance ran the layer's synchronization validation.
std::atomic<int> g_sync_on;
// Memory taken by hold_vram, with the first n_ballast entries in use. It lies outside g_vk, so
// destroy_all has to free the blocks and reset the count itself before another start.
VkDeviceMemory ballast[kMaxBallast];
int n_ballast;
PlatMutex fault_lock;
// Set once and not cleared by vk_shutdown, so the process writes one device-loss report even if
// Vulkan is started again. Guarded by fault_lock.
bool fault_reported;

// The layer can call this from whichever thread made the Vulkan call, hence the atomic counters.
// An error raises two counts: the one in g_vk, which belongs to the instance, and
// g_error_messages, which runs for the whole process. A hazard raises g_hazards as well.
VKAPI_ATTR VkBool32 VKAPI_CALL debug_cb(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                        const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    bool error = severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    if (error) g_vk.validation_errors.fetch_add(1);
    // Synchronization hazards are error messages whose identifier names them.
    if (data && data->pMessageIdName && strncmp(data->pMessageIdName, "SYNC-", 5) == 0) g_hazards.fetch_add(1);
    std::atomic<int>& seen = error ? g_error_messages : g_warning_messages;
    // fetch_add returns the count before this message, so values 0 to 499 are logged, 500 messages
    // for each severity. Later ones are still counted but no longer written.
    if (seen.fetch_add(1) < kMaxLogged)
        rt_log("vk validation %s: %s", error ? "error" : "warning", data && data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the Vulkan call that raised the message continue; VK_TRUE would ask the layer
    // to abort it.
    return VK_FALSE;
}

bool has_ext(const VkExtensionProperties* list, uint32_t n, const char* name) {
    for (uint32_t i = 0; i < n; i++)
        if (strcmp(list[i].extensionName, name) == 0) return true;
    return false;
}

// The settings text of a key, or null when unset or empty.
const char* setting(const char* name) {
    const char* v = cfg_get(name);
    return v && *v ? v : nullptr;
}

// Points the driver's shader cache to a directory beside the executable, unless the environment
// already names one. It must run before the instance is created, since the driver takes the path
// from the environment. Where the executable's path can't be had or is too long, the driver keeps
// its default.
void set_shader_cache_dir() {
    char exe[4096];
    // Here the buffer only serves the test for an existing value; what is read into it is
    // overwritten by the executable's path.
    if (plat_getenv("MESA_SHADER_CACHE_DIR", exe, sizeof exe)) return;
    if (!plat_exe_path(exe, sizeof exe)) return;
    char* slash = strrchr(exe, '/');
    char* back = strrchr(exe, '\\');
    if (back > slash) slash = back;
    // The 12 covers the separator, the ten letters of the directory name and the final zero. A
    // separator at offset 4084 gives 4096 and just fits; at 4085 the function gives up.
    if (!slash || (size_t)(slash - exe) + 12 > sizeof exe) return;
    strcpy(slash + 1, "mesa-cache");
    plat_setenv("MESA_SHADER_CACHE_DIR", exe);
}

// Works on any stage of a start: handles not yet created are null in g_vk and are skipped.
// Children go before their parents, so the semaphore, allocator and ballast precede the device,
// and the messenger precedes the instance.
void destroy_all() {
    gfx_window_release_vk();
    if (g_vk.device) {
        // The wait comes before any device object is destroyed, since Vulkan forbids destroying
        // objects the GPU still uses. The entry point from vk_dlss_proc is preferred where there
        // is one, otherwise the linked function is called.
        auto idle = (PFN_vkDeviceWaitIdle)vk_dlss_proc("vkDeviceWaitIdle");
        (idle ? idle : vkDeviceWaitIdle)(g_vk.device);
        vk_astc_release();
        vk_crumbs_release();
    }
    if (g_vk.timeline) vkDestroySemaphore(g_vk.device, g_vk.timeline, nullptr);
    vk_headroom_stop();
    if (g_vk.vma) vmaDestroyAllocator(g_vk.vma);
    // These blocks did not come from the allocator, so destroying the allocator leaves them
    // allocated; they must be freed while the device still exists.
    for (int i = 0; i < n_ballast; i++) vkFreeMemory(g_vk.device, ballast[i], nullptr);
    n_ballast = 0;
    if (g_vk.device) vkDestroyDevice(g_vk.device, nullptr);
    if (g_vk.messenger) {
        auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)vkGetInstanceProcAddr(g_vk.instance,
                                                                                  "vkDestroyDebugUtilsMessengerEXT");
        if (destroy) destroy(g_vk.instance, g_vk.messenger, nullptr);
    }
    if (g_vk.instance) vkDestroyInstance(g_vk.instance, nullptr);
    // Comes after the device and instance are destroyed, so errors the layer reports during
    // teardown are in the count, and before the memset that would lose it.
    g_errors_total.fetch_add((uint32_t)g_vk.validation_errors.load());
    g_vk.validation_errors.store(0);
    memset((void*)&g_vk, 0, sizeof g_vk);
}

// Returns 0 so that init_locked can clean up and report failure in one statement. g_vk is all zero
// afterwards, and a later vk_init can start again.
int fail() {
    destroy_all();
    return 0;
}

// Validation: the layer when it is installed.
bool want_validation() {
    if (!cfg_bool("QUIL_VK_VALIDATION")) return false;
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    // At least one element is requested because calloc may return null for zero, which the next
    // line would take for lack of memory.
    VkLayerProperties* layers = (VkLayerProperties*)calloc(n ? n : 1, sizeof *layers);
    if (!layers) rt_fatal("vk: out of memory listing instance layers");
    vkEnumerateInstanceLayerProperties(&n, layers);
    bool found = false;
    for (uint32_t i = 0; i < n; i++) found |= strcmp(layers[i].layerName, kValidationLayer) == 0;
    free(layers);
    if (!found) rt_log("vk: QUIL_VK_VALIDATION set but %s is not installed; continuing without", kValidationLayer);
    return found;
}

int create_instance() {
    const char* ext[16];
    // The window's names come first, at most 7 of the 16 places. Any at all means there is a
    // surface, which choose_extensions uses to decide on the swapchain, so the count is read
    // before further names are added.
    int n = gfx_window_vk_extensions(ext, 7);
    g_surface_ext = n > 0;
    vk_dlss_early();
    n += vk_dlss_instance_ext(ext + n, 16 - n);
    g_vk.validation = want_validation();
    if (g_vk.validation && n < 16) ext[n++] = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    if (g_vk.validation && n < 16) ext[n++] = VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME;
    VkApplicationInfo app = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Quillmere Recomp";
    app.pEngineName = "Quillmere Recomp";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ci = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = (uint32_t)n;
    ci.ppEnabledExtensionNames = ext;
    const char* layer = kValidationLayer;
    // The layer checks synchronization too: a hazard is an error like any other.
    const VkValidationFeatureEnableEXT sync = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features = {VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &sync;
    if (g_vk.validation) {
        ci.enabledLayerCount = 1;
        ci.ppEnabledLayerNames = &layer;
        // The features record and the value it points to are locals, which suffices because
        // vkCreateInstance reads the chain only during the call.
        ci.pNext = &features;
    }
    g_sync_on.store(g_vk.validation ? 1 : 0);
    rdoc_init();
    VkResult r = vkCreateInstance(&ci, nullptr, &g_vk.instance);
    if (r != VK_SUCCESS) {
        // The handle is set to null so that destroy_all does not pass an undefined value to
        // vkDestroyInstance.
        g_vk.instance = VK_NULL_HANDLE;
        rt_log("vk: vkCreateInstance failed (%d); is a Vulkan 1.3 driver installed?", r);
        return 0;
    }
    if (g_vk.validation) {
        // Extension functions are not exported by the loader and have to be looked up on the
        // instance. If the lookup or the creation fails, the start goes on without a messenger,
        // and debug_cb is then not called.
        auto create = (PFN_vkCreateDebugUtilsMessengerEXT)vkGetInstanceProcAddr(g_vk.instance,
                                                                                "vkCreateDebugUtilsMessengerEXT");
        if (create) {
            VkDebugUtilsMessengerCreateInfoEXT mi = {VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
            mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
            mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                             VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
            mi.pfnUserCallback = debug_cb;
            if (create(g_vk.instance, &mi, nullptr, &g_vk.messenger) != VK_SUCCESS) g_vk.messenger = VK_NULL_HANDLE;
        }
    }
    return 1;
}

// The first family with graphics and compute that can present; ~0u when none.
uint32_t graphics_family(VkPhysicalDevice d, const VkQueueFamilyProperties* fam, uint32_t n) {
    for (uint32_t f = 0; f < n; f++) {
        VkQueueFlags want = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        if ((fam[f].queueFlags & want) == want && gfx_window_vk_presentable(g_vk.instance, d, f)) return f;
    }
    return ~0u;
}

// The usual two calls: the first gets the count, the second fills the list. The caller frees the
// result, which is not null even for a count of zero.
VkQueueFamilyProperties* families(VkPhysicalDevice d, uint32_t* n) {
    vkGetPhysicalDeviceQueueFamilyProperties(d, n, nullptr);
    VkQueueFamilyProperties* f = (VkQueueFamilyProperties*)calloc(*n ? *n : 1, sizeof *f);
    if (!f) rt_fatal("vk: out of memory listing queue families");
    vkGetPhysicalDeviceQueueFamilyProperties(d, n, f);
    return f;
}

// Same pattern as families, and the caller frees the list. The count is set to zero first so that
// it has a defined value if the query fails; such a device then looks as if it had no extensions
// and is passed over.
VkExtensionProperties* device_exts(VkPhysicalDevice d, uint32_t* n) {
    *n = 0;
    vkEnumerateDeviceExtensionProperties(d, nullptr, n, nullptr);
    VkExtensionProperties* e = (VkExtensionProperties*)calloc(*n ? *n : 1, sizeof *e);
    if (!e) rt_fatal("vk: out of memory listing device extensions");
    vkEnumerateDeviceExtensionProperties(d, nullptr, n, e);
    return e;
}

// Gathers the facts about each device into VkDevCand records and leaves the decision to
// vk_pick_device. The chosen handle and properties are copied into g_vk before the arrays are
// freed; the handles themselves belong to the instance and are not released.
int choose_device() {
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(g_vk.instance, &n, nullptr);
    if (!n) {
        rt_log("vk: no Vulkan device");
        return 0;
    }
    VkPhysicalDevice* devs = (VkPhysicalDevice*)calloc(n, sizeof *devs);
    // Zeroed memory matters here: a null missing_ext means that nothing is missing so far.
    VkDevCand* cand = (VkDevCand*)calloc(n, sizeof *cand);
    VkPhysicalDeviceProperties* props = (VkPhysicalDeviceProperties*)calloc(n, sizeof *props);
    if (!devs || !cand || !props) rt_fatal("vk: out of memory listing devices");
    vkEnumeratePhysicalDevices(g_vk.instance, &n, devs);
    for (uint32_t i = 0; i < n; i++) {
        vkGetPhysicalDeviceProperties(devs[i], &props[i]);
        // The candidate only points into props, so props must stay allocated until vk_pick_device
        // has returned.
        cand[i].name = props[i].deviceName;
        cand[i].type = props[i].deviceType;
        cand[i].api = props[i].apiVersion;
        uint32_t ne;
        VkExtensionProperties* e = device_exts(devs[i], &ne);
        for (const char* req : k_required_ext)
            if (!cand[i].missing_ext && !has_ext(e, ne, req)) cand[i].missing_ext = req;
        free(e);
        uint32_t nf;
        VkQueueFamilyProperties* f = families(devs[i], &nf);
        cand[i].has_family = graphics_family(devs[i], f, nf) != ~0u;
        free(f);
    }
    // Without an index setting the value is -1, which vk_pick_device takes as no wish. The name
    // setting is null when unset, and both can apply together.
    const char* idx_s = setting("QUIL_GPU_INDEX");
    int index = idx_s ? atoi(idx_s) : -1;
    int chosen = vk_pick_device(cand, (int)n, index, setting("QUIL_GPU_NAME"));
    if (chosen >= 0) {
        g_vk.phys = devs[chosen];
        g_vk.device_index = chosen;
        g_vk.props = props[chosen];
    }
    free(devs), free(cand), free(props);
    return chosen >= 0;
}

// Example: family 0 has graphics, compute and transfer and can present, family 1 only transfer,
// family 2 compute and transfer with 8 queues. The result is graphics 0, transfer 1 and compute 2
// with 3 queues.
void choose_families() {
    uint32_t n;
    VkQueueFamilyProperties* f = families(g_vk.phys, &n);
    // This can't come back as ~0u: the device was eligible only because graphics_family found one,
    // so the index into the list below is in range.
    g_vk.gfx_family = graphics_family(g_vk.phys, f, n);
    g_vk.gfx_queue_count = f[g_vk.gfx_family].queueCount;
    const VkQueueFlags gct = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    // The graphics family stands in when no family offers transfer without graphics and compute.
    // create_device recognizes this by the two being equal and then shares the queue.
    g_vk.xfer_family = g_vk.gfx_family;
    for (uint32_t i = 0; i < n; i++)
        if ((f[i].queueFlags & gct) == VK_QUEUE_TRANSFER_BIT) {
            g_vk.xfer_family = i;
            break;
        }
    // ~0u marks that there is no separate compute family. Transfer is left out of the mask below,
    // so a compute family may have it or not; the families already taken are excluded because a
    // device may list each family only once.
    g_vk.comp_family = ~0u;
    const VkQueueFlags gc = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    for (uint32_t i = 0; i < n; i++)
        if (i != g_vk.gfx_family && i != g_vk.xfer_family && f[i].queueCount && (f[i].queueFlags & gc) == VK_QUEUE_COMPUTE_BIT) {
            g_vk.comp_family = i;
            g_vk.comp_queue_count = f[i].queueCount < 3 ? f[i].queueCount : 3;
            break;
        }
    rt_log("vk: using gpu %d: %s, graphics family %u with %u queues", g_vk.device_index, g_vk.props.deviceName,
           g_vk.gfx_family, g_vk.gfx_queue_count);
    free(f);
    vkGetPhysicalDeviceMemoryProperties(g_vk.phys, &g_vk.mem_props);
    vk_mem_class_log(&g_vk.props, &g_vk.mem_props);
}

// The optional extensions in their order, with the flag each sets.
struct OptExt {
    const char* name;
    // A pointer to member, so that choose_extensions can set the right flag in g_vk from a plain
    // table loop.
    int VkCtx::*flag;
};
// A new entry needs three things: an int flag in VkCtx, a feature record in DeviceSetup, and a
// branch in optional_record that joins them. Without the branch, choose_extensions would chain a
// null record and crash.
const OptExt k_optional_ext[] = {
    {"VK_EXT_custom_border_color", &VkCtx::has_custom_border_color},
    {"VK_EXT_extended_dynamic_state", &VkCtx::has_eds},
    {"VK_EXT_extended_dynamic_state2", &VkCtx::has_eds2},
    {"VK_EXT_extended_dynamic_state3", &VkCtx::has_eds3},
    {"VK_EXT_vertex_input_dynamic_state", &VkCtx::has_vertex_input_dynamic_state},
    {"VK_EXT_conditional_rendering", &VkCtx::has_conditional_rendering},
    {"VK_EXT_transform_feedback", &VkCtx::has_transform_feedback},
    {"VK_EXT_provoking_vertex", &VkCtx::has_provoking_vertex},
    {"VK_EXT_robustness2", &VkCtx::has_robustness2},
    {"VK_EXT_device_fault", &VkCtx::has_device_fault},
    {"VK_EXT_fragment_shader_interlock", &VkCtx::has_fragment_shader_interlock},
};

// Everything step 7 to 11 needs alive until vkCreateDevice.
struct DeviceSetup {
    // At most 19 names come before the DLSS ones: 4 required, 11 optional, the feedback pair,
    // memory budget and buffer marker. DLSS is told to stop at 40 in total, and the pipeline
    // library pair then makes 42 of 48.
    const char* ext[48];
    int n = 0;
    bool feedback_pair = false, gpl_pair = false;
    VkPhysicalDeviceFeatures2 f2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features f11 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features f12 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features f13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceDepthClipControlFeaturesEXT clip = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT};
    VkPhysicalDeviceCustomBorderColorFeaturesEXT border = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT eds = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceExtendedDynamicState2FeaturesEXT eds2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_2_FEATURES_EXT};
    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT eds3 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT};
    VkPhysicalDeviceVertexInputDynamicStateFeaturesEXT vi = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_INPUT_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceConditionalRenderingFeaturesEXT cond = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT};
    VkPhysicalDeviceTransformFeedbackFeaturesEXT xfb = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT};
    VkPhysicalDeviceProvokingVertexFeaturesEXT prov = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT};
    VkPhysicalDeviceRobustness2FeaturesEXT rob2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceFaultFeaturesEXT fault = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT};
    VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT lock = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT};
    VkPhysicalDeviceAttachmentFeedbackLoopLayoutFeaturesEXT loop = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ATTACHMENT_FEEDBACK_LOOP_LAYOUT_FEATURES_EXT};
    LocalReadFeatures local = {kLocalReadFeatures};
    VkPhysicalDeviceGraphicsPipelineLibraryFeaturesEXT gpl = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_FEATURES_EXT};
    // The place where the next record's address goes: the pNext of the last record, or of f2 while
    // the chain is empty.
    void** tail = &f2.pNext;

    template <class T>
    void chain(T* rec) {
        *tail = rec;
        tail = &rec->pNext;
    }
};

// Finds the feature record by the flag's member pointer. Each entry of k_optional_ext has its
// branch here, so the null at the end is not reached through that table.
void* optional_record(DeviceSetup& s, int VkCtx::*flag) {
    if (flag == &VkCtx::has_custom_border_color) return &s.border;
    if (flag == &VkCtx::has_eds) return &s.eds;
    if (flag == &VkCtx::has_eds2) return &s.eds2;
    if (flag == &VkCtx::has_eds3) return &s.eds3;
    if (flag == &VkCtx::has_vertex_input_dynamic_state) return &s.vi;
    if (flag == &VkCtx::has_conditional_rendering) return &s.cond;
    if (flag == &VkCtx::has_transform_feedback) return &s.xfb;
    if (flag == &VkCtx::has_provoking_vertex) return &s.prov;
    if (flag == &VkCtx::has_robustness2) return &s.rob2;
    if (flag == &VkCtx::has_device_fault) return &s.fault;
    if (flag == &VkCtx::has_fragment_shader_interlock) return &s.lock;
    return nullptr;
}

// The common start of Vulkan's extensible structures. Casting to it lets chain and unchain follow
// pNext without knowing the record's real type.
struct AnyRecord {
    VkStructureType sType;
    void* pNext;
};

// Collects the extension names and chains the matching feature records. A record is linked only
// when its extension is also enabled, since Vulkan doesn't allow the feature structure of an
// extension that is not. Flags in g_vk are set here by presence alone; check_features later
// corrects those that depend on a feature bit.
void choose_extensions(DeviceSetup& s) {
    uint32_t ne;
    VkExtensionProperties* e = device_exts(g_vk.phys, &ne);
    for (const char* req : k_required_ext)
        if (g_surface_ext || strcmp(req, VK_KHR_SWAPCHAIN_EXTENSION_NAME) != 0) s.ext[s.n++] = req;
    s.chain(&s.f11);
    s.chain(&s.f12);
    s.chain(&s.f13);
    s.chain(&s.clip);
    for (const OptExt& o : k_optional_ext)
        if (has_ext(e, ne, o.name)) {
            s.ext[s.n++] = o.name;
            g_vk.*o.flag = 1;
            s.chain((AnyRecord*)optional_record(s, o.flag));
        }
    // Both extensions or neither: choose_feedback needs the two features together, so one alone is
    // not enabled.
    if (has_ext(e, ne, "VK_EXT_attachment_feedback_loop_layout") && has_ext(e, ne, "VK_KHR_dynamic_rendering_local_read")) {
        s.ext[s.n++] = "VK_EXT_attachment_feedback_loop_layout";
        s.ext[s.n++] = "VK_KHR_dynamic_rendering_local_read";
        s.feedback_pair = true;
        s.chain(&s.loop);
        s.chain(&s.local);
    }
    if (has_ext(e, ne, "VK_EXT_memory_budget")) {
        s.ext[s.n++] = "VK_EXT_memory_budget";
        g_vk.has_memory_budget = 1;
    }
    if (has_ext(e, ne, "VK_AMD_buffer_marker")) {
        s.ext[s.n++] = "VK_AMD_buffer_marker";
        g_vk.has_buffer_marker = 1;
    }
    // The limit is 40 rather than the array's 48, which keeps room for the two names that may
    // follow.
    s.n += vk_dlss_device_ext(s.ext + s.n, 40 - s.n);
    if (has_ext(e, ne, "VK_KHR_pipeline_library") && has_ext(e, ne, "VK_EXT_graphics_pipeline_library")) {
        s.ext[s.n++] = "VK_KHR_pipeline_library";
        s.ext[s.n++] = "VK_EXT_graphics_pipeline_library";
        s.gpl_pair = true;
        s.chain(&s.gpl);
    }
    free(e);
}

// Takes rec out of the chain that starts at head.
void unchain(void** head, void* rec) {
    for (void** at = head; *at; at = &((AnyRecord*)*at)->pNext)
        if (*at == rec) {
            *at = ((AnyRecord*)rec)->pNext;
            return;
        }
}

// Undoes the last part of choose_extensions, both record and names, because a record left behind
// without its extension would be invalid at device creation. The name list is packed in place: k
// never passes i, and the order is kept. tail still points into the removed record, so nothing may
// be chained after this call.
void drop_gpl(DeviceSetup& s) {
    unchain(&s.f2.pNext, &s.gpl);
    int k = 0;
    for (int i = 0; i < s.n; i++)
        if (strcmp(s.ext[i], "VK_KHR_pipeline_library") != 0 && strcmp(s.ext[i], "VK_EXT_graphics_pipeline_library") != 0)
            s.ext[k++] = s.ext[i];
    s.n = k;
}

// Must run after the feature query, as the table copies the values when it is built. The first
// missing feature is logged and ends the start; the optional ones only correct or set flags in
// g_vk.
int check_features(DeviceSetup& s) {
    struct Need {
        const char* name;
        VkBool32 on;
    } need[] = {
        {"timelineSemaphore", s.f12.timelineSemaphore},
        {"dynamicRendering", s.f13.dynamicRendering},
        {"synchronization2", s.f13.synchronization2},
        {"shaderStorageImageWriteWithoutFormat", s.f2.features.shaderStorageImageWriteWithoutFormat},
        {"depthClipControl", s.clip.depthClipControl},
        {"shaderInt64", s.f2.features.shaderInt64},
        {"samplerAnisotropy", s.f2.features.samplerAnisotropy},
        {"independentBlend", s.f2.features.independentBlend},
        {"geometryShader", s.f2.features.geometryShader},
        {"textureCompressionBC", s.f2.features.textureCompressionBC},
    };
    for (const Need& n : need)
        if (!n.on) {
            rt_log("vk: required feature missing on %s: %s", g_vk.props.deviceName, n.name);
            return 0;
        }
    // A driver can list the extension and still report the feature as off; the flag then has to
    // go, since fault_details relies on it before asking for a report.
    if (g_vk.has_device_fault && !s.fault.deviceFault) g_vk.has_device_fault = 0;
    g_vk.has_buffer_device_address = s.f12.bufferDeviceAddress != 0;
    g_vk.has_astc_ldr = s.f2.features.textureCompressionASTC_LDR != 0;
    return 1;
}

void choose_feedback(const DeviceSetup& s) {
    // The pair flag is tested first because without it the two records were never chained and hold
    // no answer from the driver.
    int supported = s.feedback_pair && s.loop.attachmentFeedbackLoopLayout && s.local.dynamicRenderingLocalRead;
    g_vk.feedback = vk_feedback_mode(cfg_get("QUIL_FEEDBACK"), supported);
    const char* what = g_vk.feedback == 2   ? "feedback layout + by-region barrier"
                       : g_vk.feedback == 1 ? "pass restart + full barrier"
                                            : "off (QUIL_FEEDBACK=0)";
    rt_log("vk: feedback loops: %s (attachmentFeedbackLoopLayout %d, dynamicRenderingLocalRead %d)", what,
           s.feedback_pair ? (int)s.loop.attachmentFeedbackLoopLayout : 0,
           s.feedback_pair ? (int)s.local.dynamicRenderingLocalRead : 0);
}

// Creates the device from the finished chain, fetches the queues and builds the allocator. On
// failure it returns 0 and leaves what exists in g_vk for fail to destroy.
int create_device(DeviceSetup& s) {
    // One priority for each queue of a family. Four are enough: graphics is capped at 4, compute
    // at 3, and transfer asks for 1.
    float prio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    VkDeviceQueueCreateInfo q[3] = {};
    uint32_t nq = 0;
    uint32_t gfx_count = g_vk.gfx_queue_count < 4 ? g_vk.gfx_queue_count : 4;
    // From here on the field means the number of queues created, no longer what the family offers;
    // with 16 offered it becomes 4.
    g_vk.gfx_queue_count = gfx_count;
    q[nq++] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, g_vk.gfx_family, gfx_count, prio};
    if (g_vk.xfer_family != g_vk.gfx_family)
        q[nq++] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, g_vk.xfer_family, 1, prio};
    if (g_vk.comp_family != ~0u)
        q[nq++] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, g_vk.comp_family, g_vk.comp_queue_count, prio};
    // The features travel in the pNext chain through f2, so pEnabledFeatures stays null; Vulkan
    // forbids giving both.
    VkDeviceCreateInfo ci = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &s.f2};
    ci.queueCreateInfoCount = nq;
    ci.pQueueCreateInfos = q;
    ci.enabledExtensionCount = (uint32_t)s.n;
    ci.ppEnabledExtensionNames = s.ext;
    VkResult r = vkCreateDevice(g_vk.phys, &ci, nullptr, &g_vk.device);
    if (r != VK_SUCCESS) {
        g_vk.device = VK_NULL_HANDLE;
        rt_log("vk: vkCreateDevice failed (%d)", r);
        return 0;
    }
    vkGetDeviceQueue(g_vk.device, g_vk.gfx_family, 0, &g_vk.gfx_queue);
    if (g_vk.xfer_family != g_vk.gfx_family) {
        vkGetDeviceQueue(g_vk.device, g_vk.xfer_family, 0, &g_vk.xfer_queue);
    } else {
        g_vk.xfer_queue = g_vk.gfx_queue;
        // Tells users that transfer and graphics are the same VkQueue, whose submissions Vulkan
        // requires to be serialized by the application.
        g_vk.xfer_shared = 1;
    }
    vk_dlss_bind(g_vk.device, g_vk.instance, g_vk.phys, g_vk.gfx_family,
                 g_vk.comp_family != ~0u ? g_vk.comp_family : g_vk.gfx_family);
    VkPhysicalDeviceExternalMemoryHostPropertiesEXT host = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 p2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &host};
    vkGetPhysicalDeviceProperties2(g_vk.phys, &p2);
    g_vk.min_imported_host_alignment = (uint32_t)host.minImportedHostPointerAlignment;
    vk_caps_init(&g_vk);
    VmaAllocatorCreateInfo ai = {};
    // Each flag may be given only if the device was created with the matching feature or
    // extension. Both are, since the chain and the name list came from the same checks that set
    // these fields.
    ai.flags = (g_vk.has_buffer_device_address ? VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT : 0u) |
               (g_vk.has_memory_budget ? VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT : 0u);
    ai.physicalDevice = g_vk.phys;
    ai.device = g_vk.device;
    ai.instance = g_vk.instance;
    ai.vulkanApiVersion = VK_API_VERSION_1_3;
    ai.pDeviceMemoryCallbacks = vk_headroom_callbacks();
    r = vmaCreateAllocator(&ai, &g_vk.vma);
    if (r != VK_SUCCESS) {
        rt_log("vk: vmaCreateAllocator failed (%d)", r);
        return 0;
    }
    return 1;
}

// Makes a card behave as if it had less memory by occupying the rest. The setting is in MiB: with
// a heap of 8192 and a limit of 2000, 6192 are wanted, which makes 24 blocks of 256 and a last one
// of 48. An unset limit, zero, or one not below the heap's size holds nothing.
void hold_vram() {
    const char* limit_s = setting("QUIL_VRAM_LIMIT");
    if (!limit_s) return;
    uint64_t limit = strtoull(limit_s, nullptr, 10) << 20;
    const VkPhysicalDeviceMemoryProperties& m = g_vk.mem_props;
    int heap = -1;
    // Takes the largest device-local heap; between equal ones the first stays.
    for (uint32_t h = 0; h < m.memoryHeapCount; h++)
        if ((m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) && (heap < 0 || m.memoryHeaps[h].size > m.memoryHeaps[heap].size))
            heap = (int)h;
    int type = -1;
    // The flags must equal device-local exactly, so types the CPU can also map are not used.
    // Without a heap the loop does not run and type stays -1.
    for (uint32_t t = 0; heap >= 0 && t < m.memoryTypeCount && type < 0; t++)
        if ((int)m.memoryTypes[t].heapIndex == heap && m.memoryTypes[t].propertyFlags == VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)
            type = (int)t;
    if (!limit || heap < 0 || type < 0 || m.memoryHeaps[heap].size <= limit) {
        rt_log("vk: QUIL_VRAM_LIMIT=%s: no device-local heap larger than that, nothing held", limit_s);
        return;
    }
    uint64_t want = m.memoryHeaps[heap].size - limit, held = 0;
    while (held < want && n_ballast < kMaxBallast) {
        VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        ai.allocationSize = want - held < kBallastBlock ? want - held : kBallastBlock;
        ai.memoryTypeIndex = (uint32_t)type;
        // Allocated straight from the device, so the allocator's own bookkeeping and memory
        // callbacks do not see it. A refusal ends the loop without failing the start; the blocks
        // already obtained are kept, and the log shows the real sum.
        if (vkAllocateMemory(g_vk.device, &ai, nullptr, &ballast[n_ballast]) != VK_SUCCESS) break;
        n_ballast++;
        held += ai.allocationSize;
    }
    g_vk.vram_held = held;
    rt_log("vk: QUIL_VRAM_LIMIT=%s: holding %.0f MiB of heap %d (%.0f MiB) in %d blocks, %.0f MiB left", limit_s,
           held / 1048576.0, heap, m.memoryHeaps[heap].size / 1048576.0, n_ballast,
           (m.memoryHeaps[heap].size - held) / 1048576.0);
}

// Runs with g_lock held and g_ready at 0. Each failure up to the semaphore goes through fail, so
// the caller finds either a complete g_vk or an empty one.
int init_locked() {
    memset((void*)&g_vk, 0, sizeof g_vk);
    // Zero is a valid family index, so "none" has to be written as ~0u after the memset.
    g_vk.gfx_family = g_vk.comp_family = g_vk.xfer_family = ~0u;
    set_shader_cache_dir();
    if (!create_instance()) return fail();
    if (!choose_device()) return fail();
    pin_vulkan_modules();
    choose_families();
    DeviceSetup* s = new (std::nothrow) DeviceSetup();
    if (!s) rt_fatal("vk: out of memory setting the device up");
    choose_extensions(*s);
    // The chain must be complete by now: only linked records are filled, and check_features,
    // choose_feedback and create_device read their values from them.
    vkGetPhysicalDeviceFeatures2(g_vk.phys, &s->f2);
    vk_caps_driver(g_vk.phys);
    vk_caps_features(&s->f2.features);
    if (s->gpl_pair) {
        VkPhysicalDeviceGraphicsPipelineLibraryPropertiesEXT gp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_PROPERTIES_EXT};
        VkPhysicalDeviceProperties2 p2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &gp};
        vkGetPhysicalDeviceProperties2(g_vk.phys, &p2);
        // The extension being present is not enough. If vk_caps_gpl turns it down after seeing
        // features and properties, names and record are taken out again before the device is
        // created.
        if (!vk_caps_gpl(&s->gpl, &gp)) drop_gpl(*s);
    } else {
        vk_caps_gpl(nullptr, nullptr);
    }
    int ok = check_features(*s);
    if (ok) choose_feedback(*s);
    ok = ok && create_device(*s);
    // The setup is needed only until vkCreateDevice has read it, so it is deleted before the
    // result is tested, on success and failure alike.
    delete s;
    if (!ok) return fail();
    hold_vram();
    // The timeline starts at 0, which vk_selftest relies on when it signals 1.
    VkSemaphoreTypeCreateInfo ti = {VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO, nullptr, VK_SEMAPHORE_TYPE_TIMELINE, 0};
    VkSemaphoreCreateInfo si = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &ti};
    VkResult r = vkCreateSemaphore(g_vk.device, &si, nullptr, &g_vk.timeline);
    if (r != VK_SUCCESS) {
        g_vk.timeline = VK_NULL_HANDLE;
        rt_log("vk: timeline semaphore creation failed (%d)", r);
        return fail();
    }
    vk_crumbs_init(&g_vk);
    // Release order publishes all the writes to g_vk above; a thread that loads 1 with acquire
    // order may read them without taking g_lock.
    g_ready.store(1, std::memory_order_release);
    vk_headroom_start();
    return 1;
}

// The names stand in the order of the enum's values 0 to 6. The cast to unsigned turns a negative
// value into a large one, so a single comparison covers both ends.
const char* fault_type_name(VkDeviceFaultAddressTypeEXT t) {
    static const char* const names[] = {"none",
                                        "read invalid",
                                        "write invalid",
                                        "execute invalid",
                                        "instruction pointer (unknown)",
                                        "instruction pointer (invalid)",
                                        "instruction pointer (fault)"};
    return (unsigned)t < 7 ? names[t] : "unknown type";
}

// Asks the driver twice: first for the counts, then for the data in arrays of that size. Every
// failure leaves its own line in the log, and the device-loss report goes on without the details.
void fault_details() {
    if (!g_ready.load(std::memory_order_acquire) || !g_vk.has_device_fault) {
        rt_log("vk: device lost; no fault report (VK_EXT_device_fault not enabled)");
        return;
    }
    auto get = (PFN_vkGetDeviceFaultInfoEXT)vkGetDeviceProcAddr(g_vk.device, "vkGetDeviceFaultInfoEXT");
    if (!get) {
        rt_log("vk: device lost; no fault report (VK_EXT_device_fault has no entry point)");
        return;
    }
    VkDeviceFaultCountsEXT counts = {VK_STRUCTURE_TYPE_DEVICE_FAULT_COUNTS_EXT};
    VkResult r = get(g_vk.device, &counts, nullptr);
    VkDeviceFaultAddressInfoEXT* addr = nullptr;
    VkDeviceFaultVendorInfoEXT* vendor = nullptr;
    VkDeviceFaultInfoEXT info = {VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_EXT};
    if (r == VK_SUCCESS || r == VK_INCOMPLETE) {
        // One extra element keeps calloc from being asked for zero, so null here really means lack
        // of memory.
        addr = (VkDeviceFaultAddressInfoEXT*)calloc(counts.addressInfoCount + 1, sizeof *addr);
        vendor = (VkDeviceFaultVendorInfoEXT*)calloc(counts.vendorInfoCount + 1, sizeof *vendor);
        // No buffer is supplied for the vendor's binary data, so the size is set to zero before
        // the second call.
        counts.vendorBinarySize = 0;
        info.pAddressInfos = addr;
        info.pVendorInfos = vendor;
        r = addr && vendor ? get(g_vk.device, &counts, &info) : VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    // VK_INCOMPLETE means that the arrays were filled but more was available; what arrived is
    // still worth logging.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
        rt_log("vk: device lost; vkGetDeviceFaultInfoEXT failed (%d)", r);
    } else {
        rt_log("vk: device fault: \"%s\" (%u address infos, %u vendor infos, vendor binary %llu bytes)", info.description,
               counts.addressInfoCount, counts.vendorInfoCount, (unsigned long long)counts.vendorBinarySize);
        for (uint32_t i = 0; i < counts.addressInfoCount; i++)
            rt_log("vk: device fault address %u: %s at %#llx, precision %#llx", i, fault_type_name(addr[i].addressType),
                   (unsigned long long)addr[i].reportedAddress, (unsigned long long)addr[i].addressPrecision);
        for (uint32_t i = 0; i < counts.vendorInfoCount; i++)
            rt_log("vk: device fault vendor info %u: \"%s\" code %#llx data %#llx", i, vendor[i].description,
                   (unsigned long long)vendor[i].vendorFaultCode, (unsigned long long)vendor[i].vendorFaultData);
    }
    free(addr);
    free(vendor);
}

}  // namespace

// Logs and scores every candidate, and returns the index of the best or -1. Index and name both
// filter when both are given; the name matches any part of the device name without regard to case.
// The checks for version, extensions and queue family hold even for a device asked for by index.
int vk_pick_device(const VkDevCand* c, int n, int index, const char* name) {
    int best = -1, best_score = 0;
    for (int i = 0; i < n; i++) {
        rt_log("vk: gpu %d: %s (type %d, api %u.%u.%u)", i, c[i].name, c[i].type, VK_API_VERSION_MAJOR(c[i].api),
               VK_API_VERSION_MINOR(c[i].api), VK_API_VERSION_PATCH(c[i].api));
        if (index >= 0 && i != index) continue;
        if (name && !strcasestr(c[i].name, name)) continue;
        if (c[i].api < VK_API_VERSION_1_3) {
            rt_log("vk: gpu %d skipped: Vulkan below 1.3", i);
            continue;
        }
        if (c[i].missing_ext) {
            rt_log("vk: gpu %d skipped: missing extension %s", i, c[i].missing_ext);
            continue;
        }
        if (!c[i].has_family) {
            rt_log("vk: gpu %d skipped: no graphics+compute+present queue family", i);
            continue;
        }
        // A negative index matches no device, so the type decides. The comparison below is strict,
        // so the first of equals wins: integrated, discrete, discrete score 2, 3, 3 and give
        // device 1.
        int score = i == index                                           ? 100
                    : c[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU   ? 3
                    : c[i].type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2
                                                                          : 1;
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    if (best < 0) {
        if (index >= 0)
            rt_log("vk: QUIL_GPU_INDEX=%d is not usable (see above)", index);
        else if (name)
            rt_log("vk: no usable gpu matches QUIL_GPU_NAME=%s (see above)", name);
        else
            rt_log("vk: no device with Vulkan 1.3 and the required extensions (see above)");
    }
    return best;
}

void vk_out_of_memory(const char* what) { rt_fatal("vk: out of memory (%s)", what); }

// Returns 0 for off, 1 for restarting the pass, 2 for the feedback layout. Unset and unknown
// values choose by support, and a request can lower the mode but not force 2 on a device without
// it.
int vk_feedback_mode(const char* value, int supported) {
    if (value && strcmp(value, "0") == 0) return 0;
    if (value && strcmp(value, "restart") == 0) return 1;
    return supported ? 2 : 1;
}

int vk_init() {
    plat_mutex_lock(&g_lock);
    // Threads that arrive together wait for the first and then find the device ready. After a
    // failure g_ready is still 0, so the next call tries the whole start again.
    int ok = g_ready.load(std::memory_order_acquire) ? 1 : init_locked();
    plat_mutex_unlock(&g_lock);
    return ok;
}

// Returns null before a successful vk_init and after vk_shutdown. The pointer is to the static
// g_vk, so one kept across a shutdown sees the cleared structure; its user must be finished by
// then.
VkCtx* vk_ctx() { return g_ready.load(std::memory_order_acquire) ? &g_vk : nullptr; }

void vk_shutdown() {
    plat_mutex_lock(&g_lock);
    if (g_ready.load(std::memory_order_acquire)) {
        // Cleared before the teardown, so that vk_ctx hands out nothing while objects are being
        // destroyed. When nothing was started, or a start failed, the call does nothing.
        g_ready.store(0, std::memory_order_release);
        destroy_all();
    }
    plat_mutex_unlock(&g_lock);
}

// Covers the whole process: after one instance with 2 errors and a running one with 1, the answer
// is 3, and it stays 3 when the second is shut down.
int vk_validation_errors_total() {
    int n = (int)g_errors_total.load();
    if (g_ready.load(std::memory_order_acquire)) n += g_vk.validation_errors.load();
    return n;
}

// Includes messages past the logging limit, and neither counter is reset by a shutdown.
int vk_validation_messages_total() { return g_error_messages.load() + g_warning_messages.load(); }

int vk_validation_hazards_total() { return g_hazards.load(); }

// Writes into the caller's buffer, cut to cap, and returns that buffer so it can be used directly
// as a printf argument. The hazard count is for the whole process, while on or off follows the
// last instance.
const char* vk_sync_validation_text(char* out, size_t cap) {
    if (!g_sync_on.load())
        snprintf(out, cap, "synchronization validation skipped (the validation layer is off)");
    else
        snprintf(out, cap, "synchronization validation on, %d hazards", g_hazards.load());
    return out;
}

// Can be called with any result; only a lost device does something. The lock is held during the
// whole report, so a second thread that sees the loss waits until the first has finished writing
// instead of mixing its lines in.
void vk_device_fault_report(VkResult r) {
    if (r != VK_ERROR_DEVICE_LOST) return;
    plat_mutex_lock(&fault_lock);
    if (!fault_reported) {
        fault_reported = true;
        vk_crumbs_report();
        fault_details();
    }
    plat_mutex_unlock(&fault_lock);
}

// Needs a created device, as it looks the name up in g_vk.device. A missing entry point is fatal
// here, so callers use the result without a null test.
PFN_vkVoidFunction vk_device_proc(const char* name) {
    PFN_vkVoidFunction f = vkGetDeviceProcAddr(g_vk.device, name);
    if (!f) rt_fatal("vk: the device has no entry point %s", name);
    return f;
}

// Each return value from 1 to 5 names the step that failed; 0 is success. It starts Vulkan if
// needed and leaves it running, so the caller has to shut it down.
int vk_selftest() {
    if (!vk_init()) return 1;
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = 64 << 10;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO;
    // With automatic usage this flag makes the allocator choose memory the CPU can map, so the
    // test covers a host-visible allocation.
    ai.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    VkBuffer buf;
    VmaAllocation alloc;
    VkResult r = vmaCreateBuffer(g_vk.vma, &bi, &ai, &buf, &alloc, nullptr);
    if (r != VK_SUCCESS) {
        rt_log("vk selftest: vmaCreateBuffer failed (%d)", r);
        return 2;
    }
    vmaDestroyBuffer(g_vk.vma, buf, alloc);
    // A timeline may only be signaled to a value above its current one, so this test needs a fresh
    // device whose timeline still stands at 0.
    VkSemaphoreSignalInfo sig = {VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO, nullptr, g_vk.timeline, 1};
    if ((r = vkSignalSemaphore(g_vk.device, &sig)) != VK_SUCCESS) {
        rt_log("vk selftest: vkSignalSemaphore failed (%d)", r);
        return 3;
    }
    uint64_t one = 1;
    VkSemaphoreWaitInfo wi = {VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, nullptr, 0, 1, &g_vk.timeline, &one};
    // The timeout is in nanoseconds, one second here. The value was signaled by the host just
    // above, so the wait should end at once; a timeout is not VK_SUCCESS and counts as a failure.
    if ((r = vkWaitSemaphores(g_vk.device, &wi, 1000000000ull)) != VK_SUCCESS) {
        rt_log("vk selftest: vkWaitSemaphores failed (%d)", r);
        return 4;
    }
    uint64_t v = 0;
    vkGetSemaphoreCounterValue(g_vk.device, g_vk.timeline, &v);
    if (v != 1) {
        rt_log("vk selftest: timeline value %llu, expected 1", (unsigned long long)v);
        return 5;
    }
    return 0;
}

int probe_vkdevice() {
    // The probe runs with the validation layer unless the setting says otherwise.
    if (!cfg_is_set("QUIL_VK_VALIDATION")) plat_setenv("QUIL_VK_VALIDATION", "1");
    int st = vk_selftest();
    if (st) {
        printf("probe-vkdevice: FAILED (selftest %d)\n", st);
        // Does nothing when vk_init itself failed, since that already cleaned up; for the later
        // steps it takes the device down.
        vk_shutdown();
        return 1;
    }
    // A reference and not a copy: everything printed from it must come before vk_shutdown, which
    // zeroes g_vk.
    const VkCtx& c = g_vk;
    printf("probe-vkdevice: device %d \"%s\" api %u.%u.%u, gfx queue family %u, transfer family %u%s, host import "
           "alignment %#x\n",
           c.device_index, c.props.deviceName, VK_API_VERSION_MAJOR(c.props.apiVersion),
           VK_API_VERSION_MINOR(c.props.apiVersion), VK_API_VERSION_PATCH(c.props.apiVersion), c.gfx_family,
           c.xfer_family, c.xfer_shared ? " (shared queue)" : "", c.min_imported_host_alignment);
    printf("probe-vkdevice: optional: custom_border=%d eds=%d eds2=%d eds3=%d vertex_input=%d cond_render=%d xfb=%d "
           "provoking=%d robustness2=%d fault=%d budget=%d bda=%d interlock=%d validation=%d\n",
           c.has_custom_border_color, c.has_eds, c.has_eds2, c.has_eds3, c.has_vertex_input_dynamic_state,
           c.has_conditional_rendering, c.has_transform_feedback, c.has_provoking_vertex, c.has_robustness2,
           c.has_device_fault, c.has_memory_budget, c.has_buffer_device_address, c.has_fragment_shader_interlock,
           c.validation);
    // Sends the lines out first, so they are not lost if the teardown ends the process.
    fflush(stdout);
    vk_shutdown();
    // Read after the shutdown on purpose: errors raised while objects are destroyed also fail the
    // probe.
    long errors = vk_validation_errors_total();
    char sv[96];
    printf("probe-vkdevice: %s\n", vk_sync_validation_text(sv, sizeof sv));
    printf("probe-vkdevice: %s (validation errors %ld)\n", errors ? "FAILED" : "passed", errors);
    return errors ? 1 : 0;
}

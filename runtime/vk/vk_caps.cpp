// Device capabilities the GPU side derives at device creation (64-bit floats, storage-buffer
// alignment, subgroup pinning, pipeline libraries, the AMD driver) with the translator's host
// parameters, and the GPU breadcrumbs written by command buffers for the device-loss report.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/gfx_shader.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"

// Settles at device creation what the GPU side may use: device properties and features are
// queried, combined with QUIL_ settings where one exists, and stored in vk_caps. Order matters:
// vk_caps_gpl reads the amd_sc flag that vk_caps_driver sets, and vk_caps_init passes on and logs
// what vk_caps_features and vk_caps_gpl left behind, so it has to run after them. The breadcrumb
// half stands apart: command buffers write codes into a small mapped buffer, and the report turns
// them back into text. Both halves keep their state in plain globals without a lock.
VkCaps vk_caps;

namespace {

// What the device reported before QUIL_VK_NO_FLOAT64 was applied; kept for the log line of
// vk_caps_init.
int f64_supported;
// Raw answers stored by vk_caps_gpl, so that vk_caps_init can log why pipeline libraries are off.
uint32_t gpl_lib, gpl_fast;

// Crumbs: the marker command, the 16-byte buffer and its mapping.
PFN_vkCmdWriteBufferMarkerAMD write_marker;
VkBuffer crumb_buf;
VmaAllocation crumb_alloc;
// Word 0 is the last code started, word 1 the last one finished. Volatile because the GPU writes
// them behind the compiler's back.
volatile uint32_t* words;

// An empty value counts as unset, so callers test for null alone.
const char* setting(const char* name) {
    const char* v = cfg_get(name);
    return v && *v ? v : nullptr;
}

// A number with a base prefix; def when unset or empty.
unsigned long long number(const char* name, unsigned long long def) {
    const char* v = setting(name);
    // Base 0 lets the prefix choose: "32" and "0x20" both give 32, but a leading zero means octal,
    // so "040" is 32 as well.
    return v ? strtoull(v, nullptr, 0) : def;
}

// With n at 0 the array is not touched, so e may then be null.
bool ext_offered(const VkExtensionProperties* e, uint32_t n, const char* name) {
    for (uint32_t i = 0; i < n; i++)
        if (strcmp(e[i].extensionName, name) == 0) return true;
    return false;
}

char depth_ok(VkPhysicalDevice phys, VkFormat f) {
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(phys, f, &fp);
    return fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT ? 'y' : 'n';
}

// Indexed by bits 28 to 30 of a crumb code, so the order must match the kinds passed to vk_crumb;
// eight entries cover the eight values of those bits.
const char* const crumb_names[] = {"nothing",
                                   "the start of a part of submission",
                                   "the end of submission",
                                   "the start of upload batch",
                                   "the end of upload batch",
                                   "ASTC decode chunk",
                                   "the start of present",
                                   "the end of present"};

}  // namespace

// Edits the caller's structure in place, so the feature is also off for whatever f is used for
// next. The device's own answer is saved first.
void vk_caps_features(VkPhysicalDeviceFeatures* f) {
    f64_supported = f->shaderFloat64;
    if (number("QUIL_VK_NO_FLOAT64", 0)) f->shaderFloat64 = VK_FALSE;
    vk_caps.float64 = f->shaderFloat64 != 0;
}

void vk_caps_driver(VkPhysicalDevice phys) {
    VkPhysicalDeviceDriverProperties dp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 p2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &dp};
    vkGetPhysicalDeviceProperties2(phys, &p2);
    vk_caps.amd = p2.properties.vendorID == 0x1002;
    // Both conditions are needed: the driver ID and the words in its info string. vk_caps_gpl
    // turns pipeline libraries off by default when this is set.
    vk_caps.amd_sc = dp.driverID == VK_DRIVER_ID_AMD_PROPRIETARY && strstr(dp.driverInfo, "shader compiler");
    vk_caps.indirect_index_offset = dp.driverID != VK_DRIVER_ID_MESA_LLVMPIPE;
}

// Needs library support, fast linking and permission; a null f or p counts as unsupported.
// QUIL_GPL=0 forbids, another non-empty value allows even where amd_sc would forbid, but no
// setting can supply support the device lacks.
int vk_caps_gpl(const VkPhysicalDeviceGraphicsPipelineLibraryFeaturesEXT* f,
                const VkPhysicalDeviceGraphicsPipelineLibraryPropertiesEXT* p) {
    gpl_lib = f ? f->graphicsPipelineLibrary : 0;
    gpl_fast = p ? p->graphicsPipelineLibraryFastLinking : 0;
    const char* v = setting("QUIL_GPL");
    bool allowed = v ? strcmp(v, "0") != 0 : !vk_caps.amd_sc;
    vk_caps.gpl = gpl_lib && gpl_fast && allowed;
    return vk_caps.gpl;
}

// The setting can raise the alignment but not lower it. With a device limit of 16, "64" gives 64,
// since 64 & 63 is 0; "48" is refused because 48 & 47 is 32, and "8" because it is below the
// limit. A larger power of two is a multiple of the device's own, so offsets that meet it stay
// valid.
uint32_t vk_caps_ssbo_limit(uint32_t device_limit, const char* value) {
    if (!value || !*value) return device_limit;
    unsigned long long v = strtoull(value, nullptr, 0);
    bool pow2 = v && !(v & (v - 1));
    return pow2 && v > device_limit && v <= 0xffffffffull ? (uint32_t)v : device_limit;
}

// Returns the stages whose subgroup size can be fixed to want, or 0 when want lies outside the
// device's range. For want 32, a range of 32 to 128 gives the required stages and 64 to 128 gives
// none.
VkShaderStageFlags vk_caps_sg_pin(int size_control, int pin_on, uint32_t min_size, uint32_t max_size, uint32_t want,
                                  VkShaderStageFlags required) {
    if (!size_control || !pin_on || min_size > want) return 0;
    return want <= max_size ? required : 0;
}

// Drivers pack the version differently by vendor. The last case is Vulkan's own layout with the
// variant bits masked off: 0x00801003 gives 2.1.3.
void vk_caps_driver_version(uint32_t vendor, uint32_t v, char* out, size_t cap) {
    if (vendor == 0x8086)
        snprintf(out, cap, "%u.%u", v >> 14, v & 0x3fff);
    else if (vendor == 0x10de)
        snprintf(out, cap, "%u.%u.%u.%u", v >> 22, (v >> 14) & 0xff, (v >> 6) & 0xff, v & 0x3f);
    else
        snprintf(out, cap, "%u.%u.%u", (v >> 22) & 0x7f, (v >> 12) & 0x3ff, v & 0xfff);
}

void vk_caps_init(VkCtx* ctx) {
    VkPhysicalDeviceSubgroupProperties sg = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES};
    VkPhysicalDevicePushDescriptorPropertiesKHR pd = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR, &sg};
    VkPhysicalDeviceVulkan13Properties p13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES, &pd};
    VkPhysicalDeviceDriverProperties dp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES, &p13};
    // The structures are chained back to front, so one query starting at p2 fills all five.
    VkPhysicalDeviceProperties2 p2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &dp};
    vkGetPhysicalDeviceProperties2(ctx->phys, &p2);
    VkPhysicalDeviceProvokingVertexFeaturesEXT pv = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT};
    // The provoking vertex structure joins the chain only when its extension is present; otherwise
    // pv stays zero.
    VkPhysicalDeviceVulkan13Features f13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
                                            ctx->has_provoking_vertex ? &pv : nullptr};
    VkPhysicalDeviceFeatures2 f2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f13};
    vkGetPhysicalDeviceFeatures2(ctx->phys, &f2);
    uint32_t ne = 0;
    vkEnumerateDeviceExtensionProperties(ctx->phys, nullptr, &ne, nullptr);
    // At least one element is requested, because calloc of zero may return null. If it fails, ne
    // becomes 0 and ext_offered answers no without reading the null array.
    VkExtensionProperties* ext = (VkExtensionProperties*)calloc(ne ? ne : 1, sizeof *ext);
    if (ext) vkEnumerateDeviceExtensionProperties(ctx->phys, nullptr, &ne, ext);
    else ne = 0;

    VkPhysicalDeviceLimits& lim = ctx->props.limits;
    uint32_t device_align = (uint32_t)lim.minStorageBufferOffsetAlignment;
    // Writes the raised alignment back into the context's limits, so later readers see it;
    // device_align keeps the original for the log.
    lim.minStorageBufferOffsetAlignment = vk_caps_ssbo_limit(device_align, setting("QUIL_VK_SSBO_ALIGN"));
    // An alignment of 4 or less becomes 0, which ssbo_desc takes as "bind at the exact address".
    // Larger values are kept, and addresses are rounded down to them.
    vk_caps.sbuf_align = lim.minStorageBufferOffsetAlignment < 5 ? 0 : (uint32_t)lim.minStorageBufferOffsetAlignment;

    vk_caps.sg_size = (uint32_t)number("QUIL_VK_SUBGROUP", 32);
    vk_caps.sg_pin_stages = vk_caps_sg_pin(f13.subgroupSizeControl, cfg_bool("QUIL_VK_SUBGROUP_PIN"), p13.minSubgroupSize,
                                           p13.maxSubgroupSize, vk_caps.sg_size, p13.requiredSubgroupSizeStages);
    uint32_t sg_stage[3];
    const VkShaderStageFlags stage_bits[3] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
                                              VK_SHADER_STAGE_COMPUTE_BIT};
    // A pinned stage runs at the pinned size, the others at the device default. With 32 pinned for
    // compute alone and a default of 64, the translator is told 64, 64 and 32.
    for (int i = 0; i < 3; i++) sg_stage[i] = vk_caps.sg_pin_stages & stage_bits[i] ? vk_caps.sg_size : sg.subgroupSize;

    uint32_t vendor = ctx->props.vendorID;
    uint32_t bias = vendor == 0x10de ? 0 : lim.subTexelPrecisionBits;
    // The setting replaces the derived value on every vendor; 0 turns the bias off.
    bias = (uint32_t)number("QUIL_GATHER_BIAS", bias);
    if (bias) rt_log("vk caps: gather coordinates biased for %u sub-texel bits (QUIL_GATHER_BIAS)", bias);
    // The alignment given here must be the one ssbo_desc rounds with, since the bound range then
    // starts before the guest address.
    gfx_shader_set_host(vk_caps.float64, vk_caps.sbuf_align, sg_stage, bias);

    char ver[48];
    vk_caps_driver_version(vendor, ctx->props.driverVersion, ver, sizeof ver);
    uint32_t api = ctx->props.apiVersion;
    rt_log("vk caps: %s, vendor %#06x device %#06x, driver %s \"%s\" (id %d, version %s, raw %#x), api %u.%u.%u",
           ctx->props.deviceName, vendor, ctx->props.deviceID, dp.driverName, dp.driverInfo, (int)dp.driverID, ver,
           ctx->props.driverVersion, VK_API_VERSION_MAJOR(api), VK_API_VERSION_MINOR(api), VK_API_VERSION_PATCH(api));
    rt_log("vk caps: subgroup size %u, stages %#x, ops %#x; size control %d (%u-%u, required stages %#x)", sg.subgroupSize,
           sg.supportedStages, sg.supportedOperations, (int)f13.subgroupSizeControl, p13.minSubgroupSize,
           p13.maxSubgroupSize, p13.requiredSubgroupSizeStages);
    rt_log("vk caps: shaderFloat64 %d (enabled %d), storage buffer offset alignment %u (device %u), uniform %llu, "
           "maxPushDescriptors %u, provoking vertex ext %d last %d",
           f64_supported, vk_caps.float64, (uint32_t)lim.minStorageBufferOffsetAlignment, device_align,
           (unsigned long long)lim.minUniformBufferOffsetAlignment, pd.maxPushDescriptors, ctx->has_provoking_vertex,
           ctx->has_provoking_vertex ? (int)pv.provokingVertexLast : 0);
    rt_log("vk caps: ext index_type_uint8 khr %d ext %d, attachment_feedback_loop_layout %d dynamic_state %d, "
           "graphics_pipeline_library %d; depth attachment D16 %c D24S8 %c X8D24 %c D32 %c D32S8 %c",
           ext_offered(ext, ne, "VK_KHR_index_type_uint8"), ext_offered(ext, ne, "VK_EXT_index_type_uint8"),
           ext_offered(ext, ne, "VK_EXT_attachment_feedback_loop_layout"),
           ext_offered(ext, ne, "VK_EXT_attachment_feedback_loop_dynamic_state"),
           ext_offered(ext, ne, "VK_EXT_graphics_pipeline_library"), depth_ok(ctx->phys, VK_FORMAT_D16_UNORM),
           depth_ok(ctx->phys, VK_FORMAT_D24_UNORM_S8_UINT), depth_ok(ctx->phys, VK_FORMAT_X8_D24_UNORM_PACK32),
           depth_ok(ctx->phys, VK_FORMAT_D32_SFLOAT), depth_ok(ctx->phys, VK_FORMAT_D32_SFLOAT_S8_UINT));
    free(ext);
    const char* off = "";
    // The device could do it, yet it is off, so permission was refused: by the setting if there is
    // one, else by amd_sc.
    if (gpl_lib && gpl_fast && !vk_caps.gpl) off = setting("QUIL_GPL") ? ", off by QUIL_GPL=0" : ", off on AMD's RDNA 1/2 driver";
    rt_log("vk caps: gpl %s fast-link %s (graphicsPipelineLibrary %u%s)", vk_caps.gpl ? "yes" : "no",
           gpl_fast ? "yes" : "no", gpl_lib, off);
    rt_log("vk caps: fallbacks: float64 %s, storage buffers %s %u, subgroup pin %u on stages %#x, translator subgroup "
           "vs/fs/cs %u/%u/%u",
           vk_caps.float64 ? "native" : "softfloat64", vk_caps.sbuf_align ? "rounded down to" : "exact, alignment",
           (uint32_t)lim.minStorageBufferOffsetAlignment, vk_caps.sg_size, vk_caps.sg_pin_stages, sg_stage[0],
           sg_stage[1], sg_stage[2]);
}

// ---------------------------------------------------------------------------------------------
// Breadcrumbs

void vk_crumbs_init(VkCtx* ctx) {
    // Without the extension write_marker stays null, which makes vk_crumb and the report do
    // nothing.
    if (!ctx->has_buffer_marker) return;
    write_marker = (PFN_vkCmdWriteBufferMarkerAMD)vkGetDeviceProcAddr(ctx->device, "vkCmdWriteBufferMarkerAMD");
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = 16;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    // Coherent memory lets the report read the words without an invalidate call.
    ai.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VmaAllocationInfo info = {};
    if (!write_marker || vmaCreateBuffer(ctx->vma, &bi, &ai, &crumb_buf, &crumb_alloc, &info) != VK_SUCCESS ||
        !info.pMappedData) {
        // A buffer exists here when creation worked but gave no mapping. Clearing write_marker
        // afterwards keeps vk_crumb away from the destroyed buffer.
        if (crumb_buf) vmaDestroyBuffer(ctx->vma, crumb_buf, crumb_alloc);
        crumb_buf = VK_NULL_HANDLE;
        crumb_alloc = nullptr;
        write_marker = nullptr;
        rt_log("vk: GPU breadcrumbs unavailable");
        return;
    }
    words = (volatile uint32_t*)info.pMappedData;
    // Zero is the code that vk_crumb_describe prints as "nothing yet".
    words[1] = 0;
    words[0] = 0;
    rt_log("vk: GPU breadcrumbs on (VK_AMD_buffer_marker)");
}

// The handles are cleared even without a context, and a second call finds nothing to destroy.
void vk_crumbs_release() {
    VkCtx* c = vk_ctx();
    if (crumb_buf && c) vmaDestroyBuffer(c->vma, crumb_buf, crumb_alloc);
    crumb_buf = VK_NULL_HANDLE;
    crumb_alloc = nullptr;
    words = nullptr;
    write_marker = nullptr;
}

void vk_crumb(VkCommandBuffer cb, int kind, uint32_t n) {
    if (!write_marker || !cb) return;
    // Kind goes in the top four bits, n in the low 28, where it wraps: kind 3 with n 5 is
    // 0x30000005.
    uint32_t code = ((uint32_t)kind << 28) | (n & 0x0fffffffu);
    // The same code is written twice: at the top of the pipe when the GPU reaches this point, at
    // the bottom once earlier commands have finished. Where the two words differ after a loss, the
    // trouble lies between them.
    write_marker(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, crumb_buf, 0, code);
    write_marker(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, crumb_buf, 4, code);
}

// Reverses vk_crumb: 0x30000005 prints "the start of upload batch 5". The top bit is tested before
// the lookup because crumb_names has entries for kinds 0 to 7 alone.
void vk_crumb_describe(uint32_t code, char* out, size_t cap) {
    if (!code)
        snprintf(out, cap, "nothing yet");
    else if (code & 0x80000000u)
        snprintf(out, cap, "unknown code %#x", code);
    else
        snprintf(out, cap, "%s %u", crumb_names[code >> 28], code & 0x0fffffffu);
}

void vk_crumbs_report() {
    if (!write_marker || !words) return;
    char last[96], done[96];
    vk_crumb_describe(words[0], last, sizeof last);
    vk_crumb_describe(words[1], done, sizeof done);
    rt_log("vk: GPU breadcrumbs: the GPU last reached %s; everything before %s had finished", last, done);
}

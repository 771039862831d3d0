// The pipeline module's one-time look at the device (libraries, dynamic state, push descriptors,
// update templates, the pipeline cache), and the descriptor layouts every pipeline uses: a
// shader's reflected resources become bindings, equal layouts are shared through a hash table,
// and each set gets an update template.
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

// Keeps the module state in P, fills it once from the device, and builds the descriptor layouts
// that depend on it. ensure_init runs setup_locked under P.lock and publishes the result through
// P.ready, which later calls test without locking. For a layout, add_stage collects a shader's
// resources into a Bindings; layout_get (one set) or layout_pair (a vertex and a fragment set)
// then sorts and hashes them, and returns an equal Layout from the table or creates one. The
// layout functions take no lock themselves, so callers must not run them concurrently.
Module P;
int32_t cache_sync;
PlatMutex cache_rw;

namespace {

// Buckets are chosen by the low 8 bits of the hash, with the newest layout first. The table owns
// its layouts until layouts_destroy.
Layout* layouts[256];
// exchange returns the old value, so each message is logged by the first thread to get there and
// by no other.
std::atomic<int> once_separate, once_tpl_fail;

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Feeds the value in low byte first, using shifts, so the hash does not depend on the byte order
// of the machine.
uint64_t fnv_u32(uint64_t h, uint32_t v) {
    for (int i = 0; i < 4; i++) h = (h ^ (v >> (8 * i) & 0xFF)) * kFnvPrime;
    return h;
}

const char* raw_setting(const char* name) { return cfg_get(name); }

// Compares position by position, so both lists must already be sorted. It is needed even when the
// hashes match, because different bindings can share a hash.
int same_bindings(const Layout* l, const Bindings* b) {
    if (l->n != b->n) return 0;
    for (uint32_t i = 0; i < b->n; i++) {
        const VkDescriptorSetLayoutBinding &x = l->b[i], &y = b->b[i];
        if (x.binding != y.binding || x.descriptorType != y.descriptorType || x.descriptorCount != y.descriptorCount ||
            x.stageFlags != y.stageFlags || x.pImmutableSamplers != y.pImmutableSamplers)
            return 0;
    }
    return 1;
}

// Counts descriptors, not bindings: a uniform buffer plus an array of 8 textures is 9. This is the
// number the push descriptor limit applies to.
int64_t total(const VkDescriptorSetLayoutBinding* b, uint32_t n) {
    int64_t t = 0;
    for (uint32_t i = 0; i < n; i++) t += b[i].descriptorCount;
    return t;
}

VkDescriptorSetLayout set_layout(const VkDescriptorSetLayoutBinding* b, uint32_t n, int push) {
    VkDescriptorSetLayoutCreateInfo ci = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.flags = push ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR : 0;
    ci.bindingCount = n;
    ci.pBindings = b;
    VkDescriptorSetLayout s = VK_NULL_HANDLE;
    return vkCreateDescriptorSetLayout(P.device, &ci, nullptr, &s) == VK_SUCCESS ? s : VK_NULL_HANDLE;
}

// One block holds the Layout, then n VkPipeBinding, then n Vulkan bindings, so a single free
// releases everything. calloc leaves the handles null, which layout_free relies on when creation
// stops halfway.
Layout* layout_new(const Bindings* b, uint64_t h) {
    Layout* l = (Layout*)calloc(1, sizeof(Layout) + b->n * (sizeof(VkPipeBinding) + sizeof(VkDescriptorSetLayoutBinding)));
    if (!l) return nullptr;
    l->hash = h;
    l->n = b->n;
    l->pb = (VkPipeBinding*)(l + 1);
    l->b = (VkDescriptorSetLayoutBinding*)(l->pb + b->n);
    memcpy(l->pb, b->pb, b->n * sizeof(VkPipeBinding));
    memcpy(l->b, b->b, b->n * sizeof(VkDescriptorSetLayoutBinding));
    return l;
}

// Each handle is tested first, so this also works on a partly built layout. It does not unlink the
// layout from the table; the caller has to see to that.
void layout_free(Layout* l) {
    for (int i = 0; i < 2; i++) {
        if (l->tpl[i] && P.tpl_destroy) P.tpl_destroy(P.device, l->tpl[i], nullptr);
        if (l->half[i]) vkDestroyPipelineLayout(P.device, l->half[i], nullptr);
    }
    if (l->layout) vkDestroyPipelineLayout(P.device, l->layout, nullptr);
    if (l->set) vkDestroyDescriptorSetLayout(P.device, l->set, nullptr);
    if (l->set1) vkDestroyDescriptorSetLayout(P.device, l->set1, nullptr);
    free(l);
}

void insert(Layout* l) {
    l->next = layouts[l->hash & 0xFF];
    layouts[l->hash & 0xFF] = l;
    P.stats.layouts++;
    P.stats.push_layouts += (l->push || l->push1) ? 1 : 0;
}

template <class T>
T device_fn(const char* name) {
    return (T)vkGetDeviceProcAddr(P.device, name);
}

// Step 1 to 15 of the set-up, with P.lock held.
void setup_locked() {
    VkCtx* c = vk_ctx();
    Module& m = P;
    // Has to come first: the reset clears the fields that the rest of this function fills in.
    module_reset();
    m.device = c->device;
    VkPhysicalDevicePushDescriptorPropertiesKHR pd = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 p2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &pd};
    vkGetPhysicalDeviceProperties2(c->phys, &p2);
    // The structure starts out zeroed, so if the driver does not fill it the limit stays 0 and no
    // set holding descriptors is pushed.
    m.max_push = pd.maxPushDescriptors;

    // Both start out equal, but vk_pipeline_set_indep can later change indep alone.
    m.indep = m.gpl = vk_caps.gpl;
    rt_log(m.gpl ? "vk_pipeline: graphics pipeline library on: a draw whose pipeline is building gets a fast-linked "
                   "one, the optimised build replaces it when done"
                 : "vk_pipeline: graphics pipeline library off: draws wait for or skip pipelines that are building");
    m.push_stage = push_stage_of(raw_setting("QUIL_PUSH_STAGE"));
    const char* outs = raw_setting("QUIL_VS_OUTS");
    m.vs_outs_all = outs && strcmp(outs, "all") == 0;
    if (m.indep)
        rt_log("vk_pipeline: stage-independent layouts: vertex set 0, fragment set 1, %s set pushed; vertex outputs: %s",
               m.push_stage == 4 ? "fragment" : "vertex",
               m.vs_outs_all ? "all 32 locations" : "union of paired fragment inputs");

    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT e3 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT};
    VkPhysicalDeviceProvokingVertexFeaturesEXT pv = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT};
    VkPhysicalDeviceVertexInputDynamicStateFeaturesEXT vi = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_INPUT_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceVulkan13Features f13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 f2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f13};
    // tail points at the last pNext of the chain, so any subset of the three structures links up
    // correctly. A structure whose extension is absent is not linked and stays zeroed, so its
    // features read as off.
    void** tail = &f13.pNext;
    if (c->has_provoking_vertex) *tail = &pv, tail = &pv.pNext;
    if (c->has_eds3) *tail = &e3, tail = &e3.pNext;
    if (c->has_vertex_input_dynamic_state) *tail = &vi, tail = &vi.pNext;
    vkGetPhysicalDeviceFeatures2(c->phys, &f2);
    m.pv_last = c->has_provoking_vertex && pv.provokingVertexLast;
    if (!m.pv_last) rt_log("vk_pipeline: provokingVertexLast unavailable: flat outputs come from the first vertex (NVN: last)");

    if (f13.subgroupSizeControl) {
        VkPhysicalDeviceVulkan13Properties p13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES};
        VkPhysicalDeviceProperties2 q2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &p13};
        vkGetPhysicalDeviceProperties2(c->phys, &q2);
        m.sg32_stages = vk_caps.sg_pin_stages;
        rt_log("vk_pipeline: subgroup size %u-%u, requiredSubgroupSizeStages %#x, pinning %u on %#x", p13.minSubgroupSize,
               p13.maxSubgroupSize, p13.requiredSubgroupSizeStages, vk_caps.sg_size, vk_caps.sg_pin_stages);
    }
    m.f_logic_op = f2.features.logicOp;
    m.f_depth_clamp = f2.features.depthClamp;
    m.f_fill_non_solid = f2.features.fillModeNonSolid;
    m.f_dual_src = f2.features.dualSrcBlend;
    m.push = device_fn<PFN_vkCmdPushDescriptorSetKHR>("vkCmdPushDescriptorSetKHR");

    if (!cfg_bool("QUIL_DESC_TEMPLATE")) {
        rt_log("vk_pipeline: descriptor update templates off (QUIL_DESC_TEMPLATE=0)");
    } else {
        m.tpl_create = device_fn<PFN_vkCreateDescriptorUpdateTemplate>("vkCreateDescriptorUpdateTemplate");
        m.tpl_destroy = device_fn<PFN_vkDestroyDescriptorUpdateTemplate>("vkDestroyDescriptorUpdateTemplate");
        m.tpl_update = device_fn<PFN_vkUpdateDescriptorSetWithTemplate>("vkUpdateDescriptorSetWithTemplate");
        // The three functions are kept or dropped together, so a nonzero tpl means that all of
        // them can be called. The push variant is looked up separately and may be null while tpl
        // is 1.
        if (c->props.apiVersion < VK_API_VERSION_1_1 || !m.tpl_create || !m.tpl_destroy || !m.tpl_update) {
            m.tpl_create = nullptr, m.tpl_destroy = nullptr, m.tpl_update = nullptr;
            rt_log("vk_pipeline: descriptor update templates unavailable: sets are written with write structs");
        } else {
            m.tpl = 1;
            m.tpl_push = device_fn<PFN_vkCmdPushDescriptorSetWithTemplateKHR>("vkCmdPushDescriptorSetWithTemplateKHR");
            if (!m.tpl_push)
                rt_log("vk_pipeline: vkCmdPushDescriptorSetWithTemplateKHR missing: push sets are written with write "
                       "structs");
        }
    }

    m.set_vi = device_fn<PFN_vkCmdSetVertexInputEXT>("vkCmdSetVertexInputEXT");
    const char* why = nullptr;
    // Usable takes three things: the extension, its feature bit and the entry point. The extension
    // is also passed by itself, because it decides whether a reason is worth reporting.
    m.dyn_vi = dyn_vertex_choice(raw_setting("QUIL_VK_DYN_VERTEX"), c->has_vertex_input_dynamic_state,
                                 c->has_vertex_input_dynamic_state && vi.vertexInputDynamicState && m.set_vi,
                                 c->props.vendorID, c->props.apiVersion, &why);
    if (why) rt_log("vk_pipeline: dynamic vertex input off (%s)", why);

    if (c->has_eds3) {
        m.set_clamp = device_fn<PFN_vkCmdSetDepthClampEnableEXT>("vkCmdSetDepthClampEnableEXT");
        m.set_poly = device_fn<PFN_vkCmdSetPolygonModeEXT>("vkCmdSetPolygonModeEXT");
        m.set_blend_en = device_fn<PFN_vkCmdSetColorBlendEnableEXT>("vkCmdSetColorBlendEnableEXT");
        m.set_blend_eq = device_fn<PFN_vkCmdSetColorBlendEquationEXT>("vkCmdSetColorBlendEquationEXT");
        m.set_wmask = device_fn<PFN_vkCmdSetColorWriteMaskEXT>("vkCmdSetColorWriteMaskEXT");
        m.set_a2c = device_fn<PFN_vkCmdSetAlphaToCoverageEnableEXT>("vkCmdSetAlphaToCoverageEnableEXT");
        // A state becomes dynamic only with both its feature bit and its function. Depth clamp
        // also needs the base depthClamp feature, since without that clamping may not be enabled
        // at all.
        m.dyn_clamp = e3.extendedDynamicState3DepthClampEnable && m.f_depth_clamp && m.set_clamp;
        m.dyn_poly = e3.extendedDynamicState3PolygonMode && m.set_poly;
        m.dyn_blend_en = e3.extendedDynamicState3ColorBlendEnable && m.set_blend_en;
        m.dyn_blend_eq = e3.extendedDynamicState3ColorBlendEquation && m.set_blend_eq;
        m.dyn_wmask = e3.extendedDynamicState3ColorWriteMask && m.set_wmask;
        m.dyn_a2c = e3.extendedDynamicState3AlphaToCoverageEnable && m.set_a2c;
    }
    // Runs outside the extension block, where dyn_a2c is still 0 from the reset if the extension
    // is absent. The call also clears why, so the reason from the vertex input choice is not
    // logged twice.
    m.dyn_a2c = dyn_a2c_choice(raw_setting("QUIL_VK_DYN_A2C"), m.dyn_a2c, vk_caps.amd_sc, &why);
    if (why) rt_log("vk_pipeline: dynamic alpha to coverage off (%s)", why);

    // The order must match e3_states in dynamic_list, which pairs the two arrays by index.
    const int32_t e3_on[6] = {m.dyn_clamp, m.dyn_poly, m.dyn_blend_en, m.dyn_blend_eq, m.dyn_wmask, m.dyn_a2c};
    m.n_dyn = dynamic_list(m.dyn_vi, e3_on, m.dyn);

    cache_sync = c->props.vendorID == 0x8086;
    cache_path_resolve();
    cache_load();
    rt_log("vk_pipeline: max push descriptors %u; dynamic vertex input %d, depth clamp %d, polygon mode %d, blend "
           "enable %d, blend equation %d, write mask %d, alpha to coverage %d; cache %s",
           m.max_push, m.dyn_vi, m.dyn_clamp, m.dyn_poly, m.dyn_blend_en, m.dyn_blend_eq, m.dyn_wmask, m.dyn_a2c,
           m.cache_path[0] ? m.cache_path : "<memory only>");
    if (A.on && m.cache_path[0]) key_file_open();
}

}  // namespace

// Clears ready first, then all bytes from device to the end of P. A member that has to survive a
// reset must therefore be declared before device, and one declared after it must tolerate being
// zeroed. No Vulkan object is destroyed here, so handles have to be released beforehand.
void module_reset() {
    P.ready.store(0, std::memory_order_release);
    char* from = (char*)&P.device;
    memset(from, 0, (size_t)((char*)(&P + 1) - from));
}

// Returns 4 to push the fragment set and 0 to push the vertex set. Null, an empty string and
// anything other than "fs" give 0.
int push_stage_of(const char* v) { return v && strcmp(v, "fs") == 0 ? 4 : 0; }

// "0" turns the feature off, and an unset or empty setting leaves the decision to the driver
// check. Any other value, such as "1", skips the driver check but still needs usable to be set.
int dyn_vertex_choice(const char* v, int has_ext, int usable, uint32_t vendor, uint32_t api, const char** why) {
    *why = nullptr;
    const char* reason = nullptr;
    if (v && strcmp(v, "0") == 0)
        reason = "QUIL_VK_DYN_VERTEX=0";
    else if ((!v || !*v) && vendor == 0x8086 && api < VK_MAKE_API_VERSION(0, 1, 3, 216))
        reason = "Intel's older Windows driver draws nothing with it";
    if (!reason) return usable ? 1 : 0;
    // Without the extension the feature would be off anyway, so no reason is given and nothing is
    // logged.
    if (has_ext) *why = reason;
    return 0;
}

// Same rules for the setting as dyn_vertex_choice, but here a reason is reported only when it
// turns off something that was supported.
int dyn_a2c_choice(const char* v, int supported, int amd_sc, const char** why) {
    *why = nullptr;
    const char* reason = nullptr;
    if (v && strcmp(v, "0") == 0)
        reason = "QUIL_VK_DYN_A2C=0";
    else if ((!v || !*v) && amd_sc)
        reason = "AMD's driver for RDNA 2 and older";
    if (!reason || !supported) return supported;
    *why = reason;
    return 0;
}

// Writes at most 18 + 1 + 6 = 25 entries, which fits the 32 of out, and returns how many it wrote.
uint32_t dynamic_list(int dyn_vi, const int32_t* e3, VkDynamicState out[32]) {
    static const VkDynamicState base[18] = {
        VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT,       VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
        VK_DYNAMIC_STATE_DEPTH_BIAS,                VK_DYNAMIC_STATE_BLEND_CONSTANTS,
        VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,      VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
        VK_DYNAMIC_STATE_STENCIL_REFERENCE,         VK_DYNAMIC_STATE_CULL_MODE,
        VK_DYNAMIC_STATE_FRONT_FACE,                VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY,
        VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,         VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,          VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,
        VK_DYNAMIC_STATE_STENCIL_OP,                VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,
        VK_DYNAMIC_STATE_RASTERIZER_DISCARD_ENABLE, VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE,
    };
    static const VkDynamicState e3_states[6] = {
        VK_DYNAMIC_STATE_DEPTH_CLAMP_ENABLE_EXT,    VK_DYNAMIC_STATE_POLYGON_MODE_EXT,
        VK_DYNAMIC_STATE_COLOR_BLEND_ENABLE_EXT,    VK_DYNAMIC_STATE_COLOR_BLEND_EQUATION_EXT,
        VK_DYNAMIC_STATE_COLOR_WRITE_MASK_EXT,      VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT,
    };
    uint32_t n = 0;
    for (VkDynamicState d : base) out[n++] = d;
    // Exactly one of the two is listed. Dynamic vertex input already covers the strides; without
    // it the attributes are baked into the pipeline and just the strides stay dynamic.
    out[n++] = dyn_vi ? VK_DYNAMIC_STATE_VERTEX_INPUT_EXT : VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE;
    for (int i = 0; i < 6; i++)
        if (e3[i]) out[n++] = e3_states[i];
    return n;
}

// The acquire load pairs with the release store below, so a thread that sees ready as 1 also sees
// the fields setup wrote. The second test under the lock keeps two threads that both saw 0 from
// running the setup twice. If vk_init fails, 0 is returned and a later call tries again.
int ensure_init() {
    if (P.ready.load(std::memory_order_acquire)) return 1;
    if (!vk_init()) return 0;
    plat_mutex_lock(&P.lock);
    if (!P.ready.load(std::memory_order_relaxed)) {
        setup_locked();
        P.ready.store(1, std::memory_order_release);
        plat_mutex_unlock(&P.lock);
        // The lock is dropped and taken again after ready is published, so another thread may
        // already be using the module before keys_unclaimed runs.
        plat_mutex_lock(&P.lock);
        keys_unclaimed();
    }
    plat_mutex_unlock(&P.lock);
    return 1;
}

// Appends one shader's resources to B, with off added to their binding numbers: with an offset of
// 32, binding 3 becomes 35. That keeps two stages apart when they share a set. Returns 0 if B is
// full or a resource claims binding 0, and B may then be partly filled.
int add_stage(Bindings* B, const GfxShader* s, uint32_t off) {
    const int st = gfx_shader_stage(s);
    const VkShaderStageFlags flag = st == GFX_STAGE_VS   ? VK_SHADER_STAGE_VERTEX_BIT
                                    : st == GFX_STAGE_FS ? VK_SHADER_STAGE_FRAGMENT_BIT
                                                         : VK_SHADER_STAGE_COMPUTE_BIT;
    // Binding 0 is a uniform buffer that the stages in B share. The first call creates it, and
    // each call adds its own stage flag; off does not apply to it.
    if (B->n == 0) {
        B->b[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, 0, nullptr};
        B->pb[0] = {0, (uint8_t)st, 4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, 0, nullptr, 0};
        B->n = 1;
    }
    B->b[0].stageFlags |= flag;
    B->pb[0].stages |= flag;
    for (int kind = GFX_RES_UBO; kind <= GFX_RES_IMG; kind++) {
        const GfxShaderRes* res = nullptr;
        const int n = gfx_shader_resources(s, kind, &res);
        for (int i = 0; i < n; i++) {
            const GfxShaderRes& r = res[i];
            if (B->n >= (uint32_t)kMaxBindings || r.binding == 0) return 0;
            VkDescriptorType type;
            if (kind == GFX_RES_UBO) {
                type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            } else if (kind == GFX_RES_SSBO) {
                type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            } else if (kind == GFX_RES_TEX) {
                if (r.type == 2) {
                    type = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
                } else if (r.separate) {
                    type = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
                    if (!once_separate.exchange(1)) rt_log("vk_pipeline: a separate texture handle: bound as SAMPLED_IMAGE");
                } else {
                    type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                }
            } else {
                type = r.type == 2 ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
            }
            // A count of 0 is taken as 1, because Vulkan treats a binding with no descriptors as
            // reserved and it could not be written.
            const uint16_t count = r.count ? r.count : 1;
            B->b[B->n] = {off + r.binding, type, count, flag, nullptr};
            // Stores a pointer into the shader's own resource array, and layout_new copies it
            // along. A shared layout therefore refers to the resources of the shader that first
            // created it.
            B->pb[B->n] = {(uint16_t)(off + r.binding), (uint8_t)st, (uint8_t)kind, type, count, flag, &r, 0};
            B->n++;
        }
    }
    return 1;
}

// Sorts by binding number and folds the result into *h. Returns the number of descriptors, 0 for
// an empty list, or -1 if two entries have the same number; in the last two cases *h is unchanged.
int64_t bindings_sort(Bindings* B, uint64_t* h) {
    for (uint32_t i = 1; i < B->n; i++) {
        const VkDescriptorSetLayoutBinding b = B->b[i];
        const VkPipeBinding pb = B->pb[i];
        uint32_t j = i;
        // Insertion sort that moves b and pb in step, so index i describes the same binding in
        // both arrays.
        for (; j > 0 && B->b[j - 1].binding > b.binding; j--) {
            B->b[j] = B->b[j - 1];
            B->pb[j] = B->pb[j - 1];
        }
        B->b[j] = b;
        B->pb[j] = pb;
    }
    if (B->n == 0) return 0;
    for (uint32_t i = 1; i < B->n; i++)
        if (B->b[i].binding == B->b[i - 1].binding) return -1;
    // Sorting before hashing makes the hash independent of the order in which the resources were
    // reflected. Only what goes into the Vulkan set layout is hashed, not the extra data in pb.
    uint64_t x = *h;
    for (uint32_t i = 0; i < B->n; i++) {
        x = fnv_u32(x, B->b[i].binding);
        x = fnv_u32(x, (uint32_t)B->b[i].descriptorType);
        x = fnv_u32(x, B->b[i].descriptorCount);
        x = fnv_u32(x, B->b[i].stageFlags);
    }
    *h = x;
    return total(B->b, B->n);
}

// Returns null when templates are unavailable, the set is empty or creation fails; that set is
// then written with write structs.
VkDescriptorUpdateTemplate make_tpl(const VkDescriptorSetLayoutBinding* b, uint32_t n, VkDescriptorSetLayout set,
                                    int push, VkPipelineLayout layout, uint32_t set_no) {
    if (!n || !P.tpl || (push && !P.tpl_push)) return VK_NULL_HANDLE;
    VkDescriptorUpdateTemplateEntry e[kMaxBindings];
    size_t at = 0;
    int compute = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Descriptors are read from one packed array with 24 bytes per slot, whatever their type.
        // Counts of 1, 4 and 1 start at offsets 0, 24 and 120, so the data has to be laid out in
        // sorted binding order.
        e[i] = {b[i].binding, 0, b[i].descriptorCount, b[i].descriptorType, at, 24};
        at += (size_t)b[i].descriptorCount * 24;
        compute |= (b[i].stageFlags & VK_SHADER_STAGE_COMPUTE_BIT) != 0;
    }
    VkDescriptorUpdateTemplateCreateInfo ci = {VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO};
    ci.descriptorUpdateEntryCount = n;
    ci.pDescriptorUpdateEntries = e;
    ci.templateType = push ? VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR
                           : VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
    // Vulkan reads the set layout only for ordinary set templates, and the bind point, pipeline
    // layout and set number only for push templates. Filling in all of them serves both kinds.
    ci.descriptorSetLayout = set;
    ci.pipelineBindPoint = compute ? VK_PIPELINE_BIND_POINT_COMPUTE : VK_PIPELINE_BIND_POINT_GRAPHICS;
    ci.pipelineLayout = layout;
    ci.set = set_no;
    VkDescriptorUpdateTemplate t = VK_NULL_HANDLE;
    if (P.tpl_create(P.device, &ci, nullptr, &t) != VK_SUCCESS) {
        if (!once_tpl_fail.exchange(1))
            rt_log("vk_pipeline: descriptor update template creation failed: that set is written with write structs");
        return VK_NULL_HANDLE;
    }
    return t;
}

// Returns a shared layout with everything in set 0, or null if two bindings have the same number
// or creation fails. B is sorted in place.
Layout* layout_get(Bindings* B) {
    uint64_t h = 0xCBF29CE484222325ull;
    const int64_t t = bindings_sort(B, &h);
    if (t < 0) return nullptr;
    // Layouts from layout_pair live in the same table; the test of set1 keeps them out of this
    // search.
    for (Layout* l = layouts[h & 0xFF]; l; l = l->next)
        if (l->hash == h && !l->set1 && same_bindings(l, B)) return l;
    Layout* l = layout_new(B, h);
    if (!l) return nullptr;
    // The set is pushed only if all its descriptors fit: with a limit of 32, a uniform buffer and
    // an array of 32 textures make 33, so it becomes an ordinary set.
    l->push = P.max_push >= (uint64_t)t;
    l->set = set_layout(B->b, B->n, l->push);
    if (l->set) {
        VkPipelineLayoutCreateInfo ci = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        ci.setLayoutCount = 1;
        ci.pSetLayouts = &l->set;
        if (vkCreatePipelineLayout(P.device, &ci, nullptr, &l->layout) != VK_SUCCESS) l->layout = VK_NULL_HANDLE;
    }
    if (!l->layout) {
        // The layout is not in the table yet, so it can be freed without unlinking. insert comes
        // last for the same reason.
        layout_free(l);
        return nullptr;
    }
    l->n0 = l->n;
    l->tpl[0] = make_tpl(l->b, l->n, l->set, l->push, l->layout, 0);
    insert(l);
    return l;
}

// Puts V in set 0 and F in set 1. Both are sorted and F is appended to V, so V holds the combined
// list afterwards. The same binding number may occur in both, since duplicates are looked for in
// each set separately.
Layout* layout_pair(Bindings* V, Bindings* F) {
    uint64_t h = 0x83CF868F908138F3ull;
    const int64_t tv = bindings_sort(V, &h);
    // Mixes a separator in between the sets, so that moving a binding from the end of V to the
    // start of F changes the hash.
    h = (h ^ 0x7C) * kFnvPrime;
    const int64_t tf = tv < 0 ? -1 : bindings_sort(F, &h);
    // Checked before appending, because V's arrays have room for kMaxBindings entries in total.
    if (tv < 0 || tf < 0 || V->n + F->n > (uint32_t)kMaxBindings) return nullptr;
    const uint32_t n0 = V->n;
    for (uint32_t i = 0; i < F->n; i++) {
        V->b[n0 + i] = F->b[i];
        V->pb[n0 + i] = F->pb[i];
        V->pb[n0 + i].set = 1;
    }
    V->n = n0 + F->n;
    // n0 has to match too: same_bindings sees just the joined list, and 1 + 2 bindings can look
    // the same there as 2 + 1.
    for (Layout* l = layouts[h & 0xFF]; l; l = l->next)
        if (l->hash == h && l->set1 && l->n0 == n0 && same_bindings(l, V)) return l;
    Layout* l = layout_new(V, h);
    if (!l) return nullptr;
    l->n0 = n0;
    // At most one of the two sets is pushed, as Vulkan allows a single push descriptor set per
    // pipeline layout. push_stage picks the candidate, and it still has to fit the limit.
    l->push = P.max_push >= (uint64_t)tv && P.push_stage == 0;
    l->push1 = P.push_stage == 4 && F->n && P.max_push >= (uint64_t)tf;
    l->set = set_layout(l->b, n0, l->push);
    // Created even when F has no bindings, so a non-null set1 marks a layout as a pair wherever
    // the code tests it.
    l->set1 = l->set ? set_layout(l->b + n0, F->n, l->push1) : VK_NULL_HANDLE;
    if (l->set1) {
        VkDescriptorSetLayout sets[2] = {l->set, l->set1};
        VkPipelineLayoutCreateInfo ci = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        // Lets the vertex and fragment parts be built against layouts that each know just their
        // own set. half_layout passes the same flag, as the layouts must agree on it to be linked.
        ci.flags = VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT;
        ci.setLayoutCount = 2;
        ci.pSetLayouts = sets;
        if (vkCreatePipelineLayout(P.device, &ci, nullptr, &l->layout) != VK_SUCCESS) l->layout = VK_NULL_HANDLE;
    }
    if (!l->layout) {
        layout_free(l);
        return nullptr;
    }
    l->tpl[0] = make_tpl(l->b, n0, l->set, l->push, l->layout, 0);
    l->tpl[1] = make_tpl(l->b + n0, F->n, l->set1, l->push1, l->layout, 1);
    insert(l);
    return l;
}

// Returns the pipeline layout for one part of a pair: stage 0 keeps set 0 and stage 1 keeps set 1,
// with null in the other place. It is created on first use and owned by the Layout. A failure
// leaves the slot null, so the next call tries again; a one-set layout has no halves and gives
// null.
VkPipelineLayout half_layout(Layout* l, int stage) {
    if (!l->set1) return VK_NULL_HANDLE;
    if (!l->half[stage]) {
        VkDescriptorSetLayout sets[2] = {stage == 0 ? l->set : VK_NULL_HANDLE, stage == 1 ? l->set1 : VK_NULL_HANDLE};
        VkPipelineLayoutCreateInfo ci = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        ci.flags = VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT;
        ci.setLayoutCount = 2;
        ci.pSetLayouts = sets;
        if (vkCreatePipelineLayout(P.device, &ci, nullptr, &l->half[stage]) != VK_SUCCESS)
            l->half[stage] = VK_NULL_HANDLE;
    }
    return l->half[stage];
}

// Needs P.device, so it must run before module_reset clears it. The heads end up null, which
// leaves the table ready for new layouts.
void layouts_destroy() {
    for (Layout*& head : layouts) {
        while (head) {
            Layout* next = head->next;
            layout_free(head);
            head = next;
        }
    }
}

int layouts_count() {
    int n = 0;
    for (Layout* head : layouts)
        for (Layout* l = head; l; l = l->next) n++;
    return n;
}

}  // namespace vk_pipeline_impl

using namespace vk_pipeline_impl;

// The first call may run the whole device setup. Null means that Vulkan did not start or the
// device lacks the function.
PFN_vkCmdPushDescriptorSetKHR vk_pipeline_push_fn() { return ensure_init() ? P.push : nullptr; }

// Null if setup failed, templates are off or the push variant is missing; the matching layouts
// then have no push template either.
PFN_vkCmdPushDescriptorSetWithTemplateKHR vk_pipeline_push_tpl_fn() {
    return ensure_init() && P.tpl ? P.tpl_push : nullptr;
}

PFN_vkUpdateDescriptorSetWithTemplate vk_pipeline_update_tpl_fn() {
    return ensure_init() && P.tpl ? P.tpl_update : nullptr;
}

// Returns the previous value so that a caller can restore it, or 0 if setup failed. Without the
// pipeline library it stays off whatever is asked for, and layouts that already exist are left
// alone.
int vk_pipeline_set_indep(int on) {
    if (!ensure_init()) return 0;
    plat_mutex_lock(&P.lock);
    const int before = P.indep;
    P.indep = vk_caps.gpl && on;
    plat_mutex_unlock(&P.lock);
    return before;
}

// Copies the counters under the shared lock, so they belong to one moment. Unlike the functions
// above, it does not start the setup.
void vk_pipeline_stats(VkPipeStats* out) {
    plat_mutex_lock_shared(&P.lock);
    *out = P.stats;
    plat_mutex_unlock_shared(&P.lock);
}

// The fixed-function state of a draw: its defaults, the graphics pipeline key and its hash, the
// vertex-input description, NVN enumerations on Vulkan, the state pipelines leave dynamic, and
// what the translator is told about vertex attributes and colour outputs.
#include <atomic>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_pipeline_internal.h"
#include "runtime/vk/vk_rec.h"

namespace vk_pipeline_impl {

namespace {

// A row whose vk is 0 (VK_FORMAT_UNDEFINED) stands for a number with no vertex format, and
// vk_vertex_format turns it away.
struct VtxFmt {
    VkFormat vk;
    uint8_t type;   // GFX_TYPE_
};

// One row per NVN format 0..154 (vtx_formats), built from the format families.
struct VtxTable {
    // Indexed directly by the NVN number, so it needs 155 slots for 0..154. Value initialisation
    // leaves the gaps between the families at zero.
    VtxFmt r[155];

    // Each family is filled by adding a member offset to its first Vulkan format, which works
    // because Vulkan numbers the members of a family consecutively. For c = 1, NVN 17 + 3 = 20
    // becomes VK_FORMAT_R16G16_UNORM + 4, which is R16G16_UINT with type 2.
    VtxTable() : r{} {
        // Vulkan formats of 1..4 components at their first (UNORM, or UINT for 32 bits) member.
        const int b8[4] = {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
        const int b16[4] = {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16_UNORM,
                            VK_FORMAT_R16G16B16A16_UNORM};
        const int b32[4] = {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT,
                            VK_FORMAT_R32G32B32A32_UINT};
        // NVN formats of the families, per component count.
        const int n8[4] = {1, 13, 25, 37}, n16[4] = {5, 17, 29, 41}, n32[4] = {10, 22, 34, 46};
        // The second group holds the integer-to-float formats. Vulkan has scaled formats for 8 and
        // 16 bits, so those rows keep type 0 (float). It has none for 32 bits, so the s32 rows
        // fall back to UINT and SINT with types 2 and 1.
        const int s8[4] = {81, 87, 93, 99}, s16[4] = {83, 89, 95, 101}, s32[4] = {85, 91, 97, 103};
        // Offsets inside a Vulkan family: UNORM 0, SNORM 1, USCALED 2, SSCALED 3, UINT 4, SINT 5,
        // SFLOAT 6 (8 and 16 bits); UINT 0, SINT 1, SFLOAT 2 (32 bits).
        for (int c = 0; c < 4; c++) {
            set(n8[c] + 0, b8[c] + 0, 0), set(n8[c] + 1, b8[c] + 1, 0);
            set(n8[c] + 2, b8[c] + 4, 2), set(n8[c] + 3, b8[c] + 5, 1);
            set(n16[c] + 0, b16[c] + 6, 0), set(n16[c] + 1, b16[c] + 0, 0), set(n16[c] + 2, b16[c] + 1, 0);
            set(n16[c] + 3, b16[c] + 4, 2), set(n16[c] + 4, b16[c] + 5, 1);
            set(n32[c] + 0, b32[c] + 2, 0), set(n32[c] + 1, b32[c] + 0, 2), set(n32[c] + 2, b32[c] + 1, 1);
            set(s8[c] + 0, b8[c] + 2, 0), set(s8[c] + 1, b8[c] + 3, 0);
            set(s16[c] + 0, b16[c] + 2, 0), set(s16[c] + 1, b16[c] + 3, 0);
            set(s32[c] + 0, b32[c] + 0, 2), set(s32[c] + 1, b32[c] + 1, 1);
        }
        set(61, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 0);
        set(62, VK_FORMAT_A2B10G10R10_UINT_PACK32, 2);
        set(63, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 0);
        set(105, VK_FORMAT_A2B10G10R10_SNORM_PACK32, 0);
        set(106, VK_FORMAT_A2B10G10R10_SINT_PACK32, 1);
        set(107, VK_FORMAT_A2B10G10R10_USCALED_PACK32, 0);
        set(108, VK_FORMAT_A2B10G10R10_SSCALED_PACK32, 0);
        set(154, VK_FORMAT_B8G8R8A8_UNORM, 0);
    }
    // There is no range check: the numbers passed by the constructor must stay within 0..154.
    void set(int nvn, int vk, uint8_t type) { r[nvn] = {(VkFormat)vk, type}; }
};

// Filled during static initialisation and const from then on, so threads read it without a lock.
const VtxTable vtx_formats;

// Format features per VkFormat below 256: [kind][format], kind 0 buffer, 1 optimal tiling.
std::atomic<uint32_t> ff_flags[2][256];
// Set after the matching ff_flags entry is stored. A zero flag word is a valid answer, so it
// cannot itself mean "not asked yet".
std::atomic<uint8_t> ff_have[2][256];

// One flag per warning. exchange(1) returns the old value, so just the first thread to get there
// logs, and the message does not repeat for every draw.
std::atomic<int> once_i2f, once_widen, once_unsupported, once_divisor, once_factor, once_dither;

// The four-component form of a three-component 8- or 16-bit format, 0 when none.
VkFormat widen(VkFormat f) {
    // Both families list their members in the same order, so the offset carries over: R8G8B8_UINT
    // is UNORM + 4 and becomes R8G8B8A8_UNORM + 4, R8G8B8A8_UINT. The upper bound SINT leaves the
    // SRGB member out.
    if (f >= VK_FORMAT_R8G8B8_UNORM && f <= VK_FORMAT_R8G8B8_SINT)
        return (VkFormat)(f - VK_FORMAT_R8G8B8_UNORM + VK_FORMAT_R8G8B8A8_UNORM);
    if (f >= VK_FORMAT_R16G16B16_UNORM && f <= VK_FORMAT_R16G16B16_SFLOAT)
        return (VkFormat)(f - VK_FORMAT_R16G16B16_UNORM + VK_FORMAT_R16G16B16A16_UNORM);
    return VK_FORMAT_UNDEFINED;
}

// Zero means an empty colour slot and is answered without a lookup. A format that tex_vk_format
// refuses gives the same VK_FORMAT_UNDEFINED.
VkFormat color_vk(int32_t nvn) {
    TexVkFormat tf;
    return nvn && tex_vk_format(nvn, &tf) ? tf.vk : VK_FORMAT_UNDEFINED;
}

// The VkFormat of colour target i, 0 when it has none.
VkFormat target_vk(const VkPipeState* s, int i) { return color_vk(s->color_fmt[i]); }

// The low 8 bits of the colour word are one blend enable per target. The bit alone is not enough:
// Vulkan forbids blending on a format without the blend feature, as integer formats are, so the
// guest's enable is dropped there.
int blends(const VkPipeState* s, int i, VkFormat f) {
    return (bits(s->color.v, 0, 8) >> i & 1) && f && vk_ctx() && blendable(f);
}

// The bytes of blend_values are already in the member order of VkColorBlendEquationEXT: source,
// destination and operation for colour, then the same for alpha.
VkColorBlendEquationEXT equation(uint64_t w) {
    uint8_t v[6];
    blend_values(w, v);
    return {(VkBlendFactor)v[0], (VkBlendFactor)v[1], (VkBlendOp)v[2],
            (VkBlendFactor)v[3], (VkBlendFactor)v[4], (VkBlendOp)v[5]};
}

}  // namespace

// This is the highest used slot plus one, not the number of used slots. With formats in slots 0
// and 2 it returns 3, and slot 1 is carried along as an undefined format so that later targets
// keep their index.
int target_count(const VkPipeState* s) {
    for (int i = 7; i >= 0; i--)
        if (s->color_fmt[i]) return i + 1;
    return 0;
}

// Without a device it returns 0 and caches nothing, so a question asked too early does not fix the
// answer for later. Two threads may ask the driver at the same time; they store the same value.
VkFormatFeatureFlags format_features(VkFormat f, int kind) {
    VkCtx* c = vk_ctx();
    if (!c) return 0;
    // The acquire load pairs with the release store below: a thread that sees ff_have set also
    // sees the flags written before it.
    if ((unsigned)f < 256 && ff_have[kind][f].load(std::memory_order_acquire))
        return ff_flags[kind][f].load(std::memory_order_relaxed);
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(c->phys, f, &p);
    const VkFormatFeatureFlags v = kind ? p.optimalTilingFeatures : p.bufferFeatures;
    // Formats numbered 256 and up, such as those added by extensions, have no slot and are asked
    // for on each call.
    if ((unsigned)f < 256) {
        ff_flags[kind][f].store(v, std::memory_order_relaxed);
        ff_have[kind][f].store(1, std::memory_order_release);
    }
    return v;
}

// Clearing the have marks is enough, since the old flags are not read until a new query has
// overwritten them.
void format_features_reset() {
    for (auto& k : ff_have)
        for (auto& h : k) h.store(0);
}

int blendable(VkFormat f) { return (format_features(f, 1) & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0; }

// Hashes the raw bytes, padding included, so a key must be zeroed before its fields are set or
// equal states would hash differently.
uint64_t key_hash(const void* p, size_t n) { return nvn_hm_hash(p, n); }

// NVN numbers the constant-colour factors from 97 and the second-source factors from 16. Anything
// unlisted, 0 included, becomes ONE. The core Vulkan values are small enough for the uint8_t that
// blend_values stores them in.
VkBlendFactor blend_factor(unsigned v) {
    switch (v) {
    case 1: return VK_BLEND_FACTOR_ZERO;
    case 2: return VK_BLEND_FACTOR_ONE;
    case 3: return VK_BLEND_FACTOR_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 5: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 7: return VK_BLEND_FACTOR_DST_ALPHA;
    case 8: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 9: return VK_BLEND_FACTOR_DST_COLOR;
    case 10: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 11: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case 16: return VK_BLEND_FACTOR_SRC1_COLOR;
    case 17: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case 18: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case 19: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    case 97: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 98: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case 99: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case 100: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    default:
        if (!once_factor.exchange(1)) rt_log("vk_pipeline: unknown NVN blend factor %#x, using ONE", v);
        return VK_BLEND_FACTOR_ONE;
    }
}

// NVN counts these enumerations from 1 and Vulkan from 0 in the same order, so subtracting one
// converts them: blend operation 5 becomes 4, VK_BLEND_OP_MAX. Out-of-range values fall back to a
// neutral choice.
VkBlendOp blend_op(unsigned e) { return e >= 1 && e <= 5 ? (VkBlendOp)(e - 1) : VK_BLEND_OP_ADD; }
VkCompareOp compare_op(unsigned f) { return f >= 1 && f <= 8 ? (VkCompareOp)(f - 1) : VK_COMPARE_OP_ALWAYS; }
VkStencilOp stencil_op(unsigned o) { return o >= 1 && o <= 8 ? (VkStencilOp)(o - 1) : VK_STENCIL_OP_KEEP; }
VkPolygonMode polygon_mode(unsigned m) { return m <= 2 ? (VkPolygonMode)(2 - m) : VK_POLYGON_MODE_FILL; }

// Unpacks one target's blend word: four 7-bit factors from bit 3 up, then two 3-bit operations at
// bits 31 and 34. Bits 0..2 are not read.
void blend_values(uint64_t w, uint8_t v[6]) {
    v[0] = (uint8_t)blend_factor(bits(w, 3, 7));
    v[1] = (uint8_t)blend_factor(bits(w, 10, 7));
    v[2] = (uint8_t)blend_op(bits(w, 31, 3));
    v[3] = (uint8_t)blend_factor(bits(w, 17, 7));
    v[4] = (uint8_t)blend_factor(bits(w, 24, 7));
    v[5] = (uint8_t)blend_op(bits(w, 34, 3));
}

// Classes are 0 point, 1 line, 2 triangle and 3 patch. A pipeline with dynamic topology is built
// for a class, and the topology set at draw time has to belong to it. This table must therefore
// agree, entry by entry, with the one in vk_pipeline_topology, and so must the fallback to
// triangles.
int topo_class(int prim) {
    static const uint8_t cls[15] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 3};
    return prim >= 0 && prim <= 14 ? cls[prim] : 2;
}

// Gives one topology to stand for the whole class when a pipeline is created; the mask keeps the
// index inside the table.
VkPrimitiveTopology class_base(int cls) {
    static const VkPrimitiveTopology base[4] = {VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
                                                VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST};
    return base[cls & 3];
}

int uses_src1(const VkPipeState* s) {
    const int n = target_count(s);
    for (int i = 0; i < n; i++) {
        if (!(bits(s->color.v, 0, 8) >> i & 1)) continue;
        const VkFormat f = target_vk(s, i);
        if (!f || !vk_ctx()) continue;
        const uint64_t w = s->blend[i].v;
        const uint32_t fac[4] = {bits(w, 3, 7), bits(w, 10, 7), bits(w, 17, 7), bits(w, 24, 7)};
        for (uint32_t x : fac)
            if (x >= 16 && x <= 19 && blendable(f)) return 1;
    }
    return 0;
}

// With a2c set, exactly one of this and a2c_in_shader is true. Dithered coverage on a single
// sample goes to the shader and the rest to Vulkan: with dither on, 1 sample gives 0 here and 4
// samples give 1. A sample count of 0 is read as 1.
int a2c_host(const VkPipeState* s) {
    const int samples = s->samples ? s->samples : 1;
    return s->ms.a2c && !(s->ms.a2c_dither && samples < 2);
}

int a2c_in_shader(const VkPipeState* s) {
    const int samples = s->samples ? s->samples : 1;
    return s->ms.a2c && s->ms.a2c_dither && samples < 2;
}

// Uses the numbering of the vertex table's type column: 2 unsigned, 1 signed, 0 for anything read
// as float. The shader's output type has to match the attachment's numeric class.
int format_int_kind(VkFormat f) {
    switch (f) {
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_R8G8_UINT:
    case VK_FORMAT_R8G8B8_UINT:
    case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_B8G8R8A8_UINT:
    case VK_FORMAT_A2B10G10R10_UINT_PACK32:
    case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R16G16_UINT:
    case VK_FORMAT_R16G16B16_UINT:
    case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32B32_UINT:
    case VK_FORMAT_R32G32B32A32_UINT: return 2;
    case VK_FORMAT_R8_SINT:
    case VK_FORMAT_R8G8_SINT:
    case VK_FORMAT_R8G8B8_SINT:
    case VK_FORMAT_R8G8B8A8_SINT:
    case VK_FORMAT_B8G8R8A8_SINT:
    case VK_FORMAT_A2B10G10R10_SINT_PACK32:
    case VK_FORMAT_R16_SINT:
    case VK_FORMAT_R16G16_SINT:
    case VK_FORMAT_R16G16B16_SINT:
    case VK_FORMAT_R16G16B16A16_SINT:
    case VK_FORMAT_R32_SINT:
    case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32G32B32_SINT:
    case VK_FORMAT_R32G32B32A32_SINT: return 1;
    default: return 0;
    }
}

void vertex_input(const VkPipeState* s, VtxInput* out) {
    memset(out, 0, sizeof *out);
    if (!s->vs) return;
    GfxShaderIo io[32];
    const uint32_t used = gfx_shader_inputs(s->vs, io);
    uint32_t streams = 0;
    int zero = 0;
    for (uint32_t l = 0; l < 32; l++) {
        if (!(used >> l & 1)) continue;
        VkVertexInputAttributeDescription2EXT& a = out->a[out->n_attr++];
        a.sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_ATTRIBUTE_DESCRIPTION_2_EXT;
        a.location = l;
        // The state holds 16 attribute words, so locations 16..31 get 0 here and end up on binding
        // 16.
        const uint32_t va = l < 16 ? s->vattr[l] : 0;
        const VkFormat f = bits(va, 0, 8) ? vk_vertex_format((int)bits(va, 0, 8), nullptr) : VK_FORMAT_UNDEFINED;
        // The stream field is 5 bits wide and can name 0..31, but there are 16 streams. A larger
        // number, an unset format or one the device cannot fetch takes the other branch.
        if (f && bits(va, 27, 5) < 16) {
            a.binding = bits(va, 27, 5);
            a.format = f;
            a.offset = bits(va, 8, 19);
            streams |= 1u << a.binding;
        } else {
            a.binding = 16;
            a.offset = 0;
            // The format follows the type the shader declares, because Vulkan requires the numeric
            // class of an attribute to match the shader input.
            a.format = io[l].type == GFX_TYPE_UINT   ? VK_FORMAT_R32_UINT
                       : io[l].type == GFX_TYPE_SINT ? VK_FORMAT_R32_SINT
                                                     : VK_FORMAT_R32_SFLOAT;
            zero = 1;
        }
    }
    // Emits a binding for each stream some attribute refers to, once per stream even when several
    // attributes share it.
    for (uint32_t i = 0; i < 16; i++) {
        if (!(streams >> i & 1)) continue;
        VkVertexInputBindingDescription2EXT& b = out->b[out->n_bind++];
        b.sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_BINDING_DESCRIPTION_2_EXT;
        b.binding = i;
        b.stride = s->vstream[i].stride;
        b.inputRate = s->vstream[i].divisor ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX;
        b.divisor = 1;
        if (s->vstream[i].divisor > 1 && !once_divisor.exchange(1))
            rt_log("vk_pipeline: instance divisor %u treated as 1 (no VK_EXT_vertex_attribute_divisor)",
                   s->vstream[i].divisor);
    }
    if (zero) {
        VkVertexInputBindingDescription2EXT& b = out->b[out->n_bind++];
        b.sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_BINDING_DESCRIPTION_2_EXT;
        b.binding = 16;
        // Stride 0 makes every vertex read the same bytes, so this binding needs no data per
        // vertex.
        b.stride = 0;
        b.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
        b.divisor = 1;
    }
}

// Builds the key that finds or creates a graphics pipeline. State the device can set dynamically
// is left at zero, so draws that differ just there share one pipeline; vk_pipeline_set_dynamic
// must then record it.
void gkey_fill(const VkPipeState* s, GKey* k) {
    // Keys are hashed and compared as bytes, so padding and skipped fields need a fixed value.
    memset(k, 0, sizeof *k);
    k->vs = s->vs;
    k->fs = s->fs;
    k->indep = (uint8_t)P.indep;
    k->n_color = (uint8_t)target_count(s);
    for (int i = 0; i < k->n_color; i++) k->color[i] = target_vk(s, i);
    TexVkFormat tf;
    if (s->depth_fmt && tex_vk_format(s->depth_fmt, &tf)) {
        // A combined depth-stencil format fills both fields, a depth-only one just the first.
        if (tf.depth) k->depth = tf.vk;
        if (tf.stencil) k->stencil = tf.vk;
    }
    k->samples = s->samples ? s->samples : 1;
    k->topo_class = (uint8_t)topo_class(s->prim);
    k->minus_w = s->depth_minus_w != 0;
    k->dsb = s->fs && P.f_dual_src && uses_src1(s);
    k->fbl = s->fs ? s->feedback : 0;
    if (!P.dyn_clamp) k->clamp = P.f_depth_clamp && s->depth_clamp;
    if (!P.dyn_poly) k->poly_mode = P.f_fill_non_solid ? (uint8_t)polygon_mode(bits(s->poly.v, 3, 2)) : 0;
    if (!P.dyn_a2c) k->a2c = (uint8_t)a2c_host(s);
    // Operation 3 is copy, the same as no logic operation, and stays 0 in the key. Others are
    // stored plus one, so operation 0 becomes 1 and can be told from none.
    if (P.f_logic_op && bits(s->color.v, 8, 4) != 3) k->logic_op = (uint8_t)(bits(s->color.v, 8, 4) + 1);
    for (int i = 0; i < k->n_color; i++) {
        // A target that does not blend leaves its enable bit and equation at zero, so leftover
        // blend words of the guest do not split the key.
        const int on = blends(s, i, (VkFormat)k->color[i]);
        if (!P.dyn_blend_en && on) k->blend_en |= (uint8_t)(1u << i);
        if (!P.dyn_wmask) k->wmask |= vk_pipeline_target_wmask(s, i) << (4 * i);
        if (!P.dyn_blend_eq && on) blend_values(s->blend[i].v, k->blend[i]);
    }
    if (!P.dyn_vi) {
        VtxInput vi;
        vertex_input(s, &vi);
        for (uint32_t i = 0; i < vi.n_attr; i++) {
            // Attributes are stored by location and not by list position. Strides are not copied,
            // so draws that differ in stride alone get the same key.
            const uint32_t l = vi.a[i].location;
            k->attr_fmt[l] = vi.a[i].format;
            k->attr_off[l] = vi.a[i].offset;
            k->attr_bind[l] = (uint8_t)vi.a[i].binding;
        }
        for (uint32_t i = 0; i < vi.n_bind; i++)
            k->rate[vi.b[i].binding] = vi.b[i].inputRate == VK_VERTEX_INPUT_RATE_INSTANCE ? 2 : 1;
    }
}

}  // namespace vk_pipeline_impl

using namespace vk_pipeline_impl;

// Every field not named below starts at zero, which leaves shaders, formats and streams unset.
void vk_pipe_state_defaults(VkPipeState* s) {
    memset(s, 0, sizeof *s);
    s->samples = 1;
    s->prim = 4;
    // Decoded by blend_values, the word gives factor 2 (ONE) for source, 1 (ZERO) for destination
    // and operation 1 (ADD), for colour and alpha alike. The target index goes into the low three
    // bits.
    for (int i = 0; i < 8; i++) s->blend[i].v = 0x481040410ull + (uint64_t)i;
    // Blending is off for all eight targets, and the logic operation is 3, copy.
    s->color.v = 3u << 8 | 8u << 12;
    s->chmask.mask = 0xFFFFFFFFu;
    s->ms.enable = 1;
    // 0x14 is binary 10100: no culling, bit 2 of the front-face choice set, polygon mode 2 (fill),
    // and the depth-bias enables clear.
    s->poly.v = 0x14;
    // Depth test and stencil test are off and depth writes are on. The depth comparison is 2,
    // less; both stencil comparisons are 8, always; and all six stencil operations are 1, keep.
    s->ds.v = 0x88888C40Aull;
}

// The type is taken from the table before the device is asked, so it is set even when the format
// turns out unsupported and VK_FORMAT_UNDEFINED is returned. An unknown number gives type 0.
VkFormat vk_vertex_format(int nvn, int* type) {
    if (type) *type = 0;
    if (nvn < 1 || nvn > 154) return VK_FORMAT_UNDEFINED;
    const VtxFmt& r = vtx_formats.r[nvn];
    if (!r.vk) return VK_FORMAT_UNDEFINED;
    if (type) *type = r.type;
    // Within 85..104 the 8- and 16-bit rows have type 0, so a nonzero type picks out the 32-bit
    // ones.
    if (nvn >= 85 && nvn <= 104 && r.type && !once_i2f.exchange(1))
        rt_log("vk_pipeline: 32-bit *_UI2F/*_I2F vertex formats are read as integers (first: %#x)", nvn);
    // Without a device there is nothing to check support against, so the table's format is
    // returned as it is.
    if (!vk_ctx()) return r.vk;
    if (format_features(r.vk, 0) & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT) return r.vk;
    // Many devices lack three-component 8- and 16-bit vertex formats. The wider one starts at the
    // same offset, so the first three components are unchanged and the fourth comes from the bytes
    // that follow.
    const VkFormat w = widen(r.vk);
    if (w && (format_features(w, 0) & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT)) {
        if (!once_widen.exchange(1))
            rt_log("vk_pipeline: vertex format %d unsupported, read as 4 components (first: NVN %#x)", (int)r.vk, nvn);
        return w;
    }
    if (!once_unsupported.exchange(1)) rt_log("vk_pipeline: vertex format %d (NVN %#x) unsupported", (int)r.vk, nvn);
    return VK_FORMAT_UNDEFINED;
}

VkPrimitiveTopology vk_pipeline_topology(int prim) {
    static const VkPrimitiveTopology t[15] = {
        VK_PRIMITIVE_TOPOLOGY_POINT_LIST,
        VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
        VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY,
        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY,
        VK_PRIMITIVE_TOPOLOGY_PATCH_LIST,
    };
    return prim >= 0 && prim <= 14 ? t[prim] : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

int vk_pipeline_tex_type(int target) {
    static const int t[11] = {GFX_TEX_1D,      GFX_TEX_2D,          GFX_TEX_3D,   GFX_TEX_1D_ARRAY,
                              GFX_TEX_2D_ARRAY, GFX_TEX_2D_MS,      GFX_TEX_2D_MS_ARRAY, GFX_TEX_2D,
                              GFX_TEX_CUBE,    GFX_TEX_CUBE_ARRAY, GFX_TEX_BUFFER};
    return target >= 0 && target <= 10 ? t[target] : GFX_TEX_2D;
}

// Each target has four bits of the channel mask: for target 2, a mask of 0x700 gives 7, red, green
// and blue. The mask drops to 0 for an output the fragment shader does not write, since Vulkan
// would store undefined values there.
uint32_t vk_pipeline_target_wmask(const VkPipeState* s, int i) {
    uint32_t m = s->chmask.mask >> (4 * i) & 0xF;
    if (s->fs && !(gfx_shader_outputs(s->fs, nullptr) >> i & 1)) m = 0;
    // With dual-source blending the second output is an input to the blender of target 0 and not a
    // colour for target 1.
    if (i == 1 && s->fs && P.f_dual_src && uses_src1(s)) m = 0;
    return m;
}

// Fills in what the translator must know about the state before it generates code. Either pointer
// may be null to skip that stage.
void vk_pipeline_answers(const VkPipeState* s, GfxShaderAnswers* vs, GfxShaderAnswers* fs) {
    if (vs)
        for (int i = 0; i < 16; i++) {
            // Reset for each attribute, so an unset one reports 0 and not the type of its
            // predecessor.
            int type = 0;
            const uint32_t fmt = bits(s->vattr[i], 0, 8);
            if (fmt) vk_vertex_format((int)fmt, &type);
            vs->attr_type[i] = (uint8_t)type;
        }
    if (fs) {
        const int n = target_count(s);
        for (int i = 0; i < 8; i++) fs->frag_out_type[i] = (uint8_t)(i < n ? format_int_kind(target_vk(s, i)) : 0);
        fs->a2c_dither = (uint8_t)a2c_in_shader(s);
        if (fs->a2c_dither && !once_dither.exchange(1)) rt_log("vk_pipeline: alpha to coverage dithered in the fragment shader");
    }
}

int vk_pipeline_vertex_input_dynamic() { return ensure_init() && P.dyn_vi; }

void vk_pipeline_set_dynamic(VkCommandBuffer cb, const VkPipeState* s) {
    if (!ensure_init()) return;
    const uint64_t ds = s->ds.v;
    const uint32_t poly = s->poly.v;
    rc_vkCmdSetCullMode(cb, bits(poly, 0, 2));
    // Bit 2 clear means clockwise, which is 1 in Vulkan. An upper-left origin mirrors the image
    // and so reverses the winding, hence the exclusive or: bit clear with upper-left gives 1 ^ 1 =
    // 0, counter-clockwise.
    rc_vkCmdSetFrontFace(cb, (VkFrontFace)((nvn_origin_upper_left() ? 1 : 0) ^ (bits(poly, 2, 1) == 0 ? 1 : 0)));
    rc_vkCmdSetPrimitiveTopology(cb, vk_pipeline_topology(s->prim));
    rc_vkCmdSetDepthTestEnable(cb, bits(ds, 0, 1));
    rc_vkCmdSetDepthWriteEnable(cb, bits(ds, 1, 1));
    rc_vkCmdSetDepthCompareOp(cb, compare_op(bits(ds, 2, 4)));
    rc_vkCmdSetStencilTestEnable(cb, bits(ds, 6, 1));
    // Vulkan takes fail, pass, depth fail, while the word stores fail at bit 15, depth fail at 19
    // and pass at 23. That is why the offsets are out of order; the back face repeats the pattern
    // from bit 27.
    rc_vkCmdSetStencilOp(cb, VK_STENCIL_FACE_FRONT_BIT, stencil_op(bits(ds, 15, 4)), stencil_op(bits(ds, 23, 4)),
                         stencil_op(bits(ds, 19, 4)), compare_op(bits(ds, 7, 4)));
    rc_vkCmdSetStencilOp(cb, VK_STENCIL_FACE_BACK_BIT, stencil_op(bits(ds, 27, 4)), stencil_op(bits(ds, 35, 4)),
                         stencil_op(bits(ds, 31, 4)), compare_op(bits(ds, 11, 4)));
    const uint32_t mode = bits(poly, 3, 2);
    // Bits 5..7 are separate bias enables for point, line and fill, and the polygon mode picks
    // one. With mode 2 and the three bits equal to 4, 4 >> 2 gives 1. Mode 3 is treated as fill,
    // as in polygon_mode.
    rc_vkCmdSetDepthBiasEnable(cb, bits(poly, 5, 3) >> (mode == 3 ? 2 : mode) & 1);
    rc_vkCmdSetRasterizerDiscardEnable(cb, s->raster_discard != 0);
    rc_vkCmdSetPrimitiveRestartEnable(cb, s->prim_restart != 0);
    if (P.dyn_vi && s->vs) {
        VtxInput vi;
        vertex_input(s, &vi);
        rec_vertex_input(P.set_vi, cb, vi.n_bind, vi.b, vi.n_attr, vi.a);
    }
    if (P.dyn_clamp) rec_bool(P.set_clamp, cb, s->depth_clamp != 0);
    if (P.dyn_poly) rec_polygon_mode(P.set_poly, cb, P.f_fill_non_solid ? polygon_mode(mode) : VK_POLYGON_MODE_FILL);
    if (P.dyn_a2c) rec_bool(P.set_a2c, cb, (VkBool32)a2c_host(s));
    const int n = target_count(s);
    // What follows is state per colour target, and Vulkan does not accept these calls with a count
    // of zero.
    if (!n) return;
    VkBool32 en[8];
    VkColorBlendEquationEXT eq[8];
    VkColorComponentFlags wm[8];
    for (int i = 0; i < n; i++) {
        // Uses the same blends() test as gkey_fill, so enables are equal whether they are dynamic
        // or part of the pipeline.
        en[i] = (VkBool32)blends(s, i, target_vk(s, i));
        eq[i] = equation(s->blend[i].v);
        wm[i] = vk_pipeline_target_wmask(s, i);
    }
    if (P.dyn_blend_en) rec_blend_enable(P.set_blend_en, cb, 0, (uint32_t)n, en);
    if (P.dyn_blend_eq) rec_blend_equation(P.set_blend_eq, cb, 0, (uint32_t)n, eq);
    if (P.dyn_wmask) rec_write_mask(P.set_wmask, cb, 0, (uint32_t)n, wm);
}

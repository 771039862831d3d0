// The NVN-to-Vulkan format table: one row per NVN format 0 to 156, and the ASTC footprints.
#include "runtime/vk/vk_formats.h"

#include <cstring>

#include "runtime/vk/vk.h"
#include "runtime/vk/vk_astc.h"

namespace {

// Turns an NVN format number into a Vulkan format plus the remap, aspects and upload conversion
// that go with it, and checks the result against the device. tex_vk_format looks ASTC numbers up
// in kAstc and other representable ones in kRows, then adapts the answer to the device through
// vk_astc_native and vk_format_optimal_features. The filled TexVkFormat can then go to
// tex_vk_format_supported, which compares its need bits with the features on offer. Both tables
// are constant and indexed by format number, so their row order carries meaning.
enum : uint8_t { EXPAND = 1, XALPHA = 2 };

struct Row {
    VkFormat vk;
    uint8_t flags;
    const char* note;
    // Entry i is the Vulkan component that holds NVN's component i. Format 59 has red in bits 0 to
    // 4, where A1R5G5B5 keeps blue, so {4, 3, 2, 5} reads red from B and blue from R.
    uint8_t chan[4];
    // Replaces vk when the device lacks a needed feature. Only rows 57 and 60 fill it, and
    // tex_vk_format tests only those two formats.
    VkFormat alt;
    // Replaces chan together with alt. Format 57 has red in bits 0 to 3, which B4G4R4A4 calls A,
    // hence the leading 5; green in bits 4 to 7 is its R, hence 2.
    uint8_t alt_chan[4];
};

const char* const k3 = "3-component format: each texel is expanded to 4 components on upload";
const char* const kX = "X format: alpha is sampled as 1 through the view swizzle";
const char* const k16 = "16-bit packed format, NVN names components from the least significant bit";

#define F(v) {VK_FORMAT_##v, 0, nullptr, {}, VK_FORMAT_UNDEFINED, {}}
#define F3(v) {VK_FORMAT_##v, EXPAND, k3, {}, VK_FORMAT_UNDEFINED, {}}
#define FX(v) {VK_FORMAT_##v, XALPHA, kX, {}, VK_FORMAT_UNDEFINED, {}}
#define NONE {VK_FORMAT_UNDEFINED, 0, nullptr, {}, VK_FORMAT_UNDEFINED, {}}

// The index is the NVN format number, so inserting or dropping a row would shift every format
// after it. NONE rows keep the places of numbers that tex_vk_format answers before it reads this
// table.
const Row kRows[157] = {
    NONE,
    // 1-24: one and two components
    F(R8_UNORM), F(R8_SNORM), F(R8_UINT), F(R8_SINT),
    F(R16_SFLOAT), F(R16_UNORM), F(R16_SNORM), F(R16_UINT), F(R16_SINT),
    F(R32_SFLOAT), F(R32_UINT), F(R32_SINT),
    F(R8G8_UNORM), F(R8G8_SNORM), F(R8G8_UINT), F(R8G8_SINT),
    F(R16G16_SFLOAT), F(R16G16_UNORM), F(R16G16_SNORM), F(R16G16_UINT), F(R16G16_SINT),
    F(R32G32_SFLOAT), F(R32G32_UINT), F(R32G32_SINT),
    // 25-36: three components, widened
    F3(R8G8B8A8_UNORM), F3(R8G8B8A8_SNORM), F3(R8G8B8A8_UINT), F3(R8G8B8A8_SINT),
    F3(R16G16B16A16_SFLOAT), F3(R16G16B16A16_UNORM), F3(R16G16B16A16_SNORM), F3(R16G16B16A16_UINT),
    F3(R16G16B16A16_SINT),
    F3(R32G32B32A32_SFLOAT), F3(R32G32B32A32_UINT), F3(R32G32B32A32_SINT),
    // 37-48: four components
    F(R8G8B8A8_UNORM), F(R8G8B8A8_SNORM), F(R8G8B8A8_UINT), F(R8G8B8A8_SINT),
    F(R16G16B16A16_SFLOAT), F(R16G16B16A16_UNORM), F(R16G16B16A16_SNORM), F(R16G16B16A16_UINT),
    F(R16G16B16A16_SINT),
    F(R32G32B32A32_SFLOAT), F(R32G32B32A32_UINT), F(R32G32B32A32_SINT),
    // 49-54: depth and stencil
    F(S8_UINT), F(D16_UNORM),
    {VK_FORMAT_D32_SFLOAT, 0, "DEPTH24 has no Vulkan format on this GPU; D32_SFLOAT", {}, VK_FORMAT_UNDEFINED, {}},
    F(D32_SFLOAT),
    {VK_FORMAT_D32_SFLOAT_S8_UINT, 0, "the RX 9070 has no D24S8 attachments; D32_SFLOAT_S8_UINT", {},
     VK_FORMAT_UNDEFINED, {}},
    F(D32_SFLOAT_S8_UINT),
    // 55-56
    FX(R8G8B8A8_SRGB), F(R8G8B8A8_SRGB),
    // 57-60: 16-bit packed
    {VK_FORMAT_A4B4G4R4_UNORM_PACK16, 0, k16, {}, VK_FORMAT_B4G4R4A4_UNORM_PACK16, {5, 2, 3, 4}},
    {VK_FORMAT_A1R5G5B5_UNORM_PACK16, XALPHA, k16, {4, 3, 2, 5}, VK_FORMAT_UNDEFINED, {}},
    {VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0, k16, {4, 3, 2, 5}, VK_FORMAT_UNDEFINED, {}},
    {VK_FORMAT_B5G6R5_UNORM_PACK16, 0, k16, {}, VK_FORMAT_R5G6B5_UNORM_PACK16, {4, 3, 2, 5}},
    // 61-64
    F(A2B10G10R10_UNORM_PACK32), F(A2B10G10R10_UINT_PACK32), F(B10G11R11_UFLOAT_PACK32),
    F(E5B9G9R9_UFLOAT_PACK32),
    // 65-80: BCn
    F(BC1_RGB_UNORM_BLOCK), F(BC1_RGBA_UNORM_BLOCK), F(BC2_UNORM_BLOCK), F(BC3_UNORM_BLOCK),
    F(BC1_RGB_SRGB_BLOCK), F(BC1_RGBA_SRGB_BLOCK), F(BC2_SRGB_BLOCK), F(BC3_SRGB_BLOCK),
    F(BC4_UNORM_BLOCK), F(BC4_SNORM_BLOCK), F(BC5_UNORM_BLOCK), F(BC5_SNORM_BLOCK),
    F(BC7_UNORM_BLOCK), F(BC7_SRGB_BLOCK), F(BC6H_SFLOAT_BLOCK), F(BC6H_UFLOAT_BLOCK),
    // 81-104: integer storage sampled as float
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    // 105-108
    F(A2B10G10R10_SNORM_PACK32), F(A2B10G10R10_SINT_PACK32), NONE, NONE,
    // 109-120: X formats
    FX(R8G8B8A8_UNORM), FX(R8G8B8A8_SNORM), FX(R8G8B8A8_UINT), FX(R8G8B8A8_SINT),
    FX(R16G16B16A16_SFLOAT), FX(R16G16B16A16_UNORM), FX(R16G16B16A16_SNORM), FX(R16G16B16A16_UINT),
    FX(R16G16B16A16_SINT),
    FX(R32G32B32A32_SFLOAT), FX(R32G32B32A32_UINT), FX(R32G32B32A32_SINT),
    // 121-148: ASTC, from its own table
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    // 149-152: 16-bit packed, BGR order
    {VK_FORMAT_R5G6B5_UNORM_PACK16, 0, k16, {}, VK_FORMAT_UNDEFINED, {}},
    {VK_FORMAT_A1R5G5B5_UNORM_PACK16, XALPHA, k16, {}, VK_FORMAT_UNDEFINED, {}},
    {VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0, k16, {}, VK_FORMAT_UNDEFINED, {}},
    {VK_FORMAT_R5G5B5A1_UNORM_PACK16, 0, k16, {}, VK_FORMAT_UNDEFINED, {}},
    // 153-156
    F(B8G8R8A8_UNORM), F(B8G8R8A8_UNORM), F(B8G8R8A8_SRGB), F(B8G8R8A8_SRGB),
};

#undef F
#undef F3
#undef FX
#undef NONE

// One footprint serves two NVN formats, the UNORM one and the sRGB one, which lie 14 numbers
// apart.
struct AstcRow {
    uint8_t bw, bh;
    VkFormat unorm, srgb;
};

#define A(w, h) {w, h, VK_FORMAT_ASTC_##w##x##h##_UNORM_BLOCK, VK_FORMAT_ASTC_##w##x##h##_SRGB_BLOCK}
// The order must follow NVN formats 121 to 134, and again 135 to 148 for sRGB.
const AstcRow kAstc[14] = {A(4, 4), A(5, 4), A(5, 5),  A(6, 5),  A(6, 6),   A(8, 5),   A(8, 6),
                           A(8, 8), A(10, 5), A(10, 6), A(10, 8), A(10, 10), A(12, 10), A(12, 12)};
#undef A

// Every representable format must be sampled and copied in both directions; depth and stencil
// formats get one more bit in tex_vk_format.
constexpr VkFormatFeatureFlags kNeed =
    VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;

// Only the formats that need handling beyond their table row are named here.
enum : int32_t {
    NVN_FORMAT_STENCIL8 = 49,
    NVN_FORMAT_DEPTH16 = 50,
    NVN_FORMAT_DEPTH24 = 51,
    NVN_FORMAT_DEPTH32F = 52,
    NVN_FORMAT_DEPTH24_STENCIL8 = 53,
    NVN_FORMAT_DEPTH32F_STENCIL8 = 54,
    NVN_FORMAT_RGBA4 = 57,
    NVN_FORMAT_RGB565 = 60,
};

}  // namespace

int tex_vk_format(int32_t format, TexVkFormat* out) {
    // Zeroing first leaves vk at VK_FORMAT_UNDEFINED on each failing return and reason null on
    // success, so callers can rely on either field.
    memset(out, 0, sizeof *out);
    if (format == 0) {
        out->reason = "NVN_FORMAT_NONE";
        return 0;
    }
    if (format < 0 || format > 156) {
        out->reason = "not an NVN format";
        return 0;
    }
    out->need = kNeed;
    if (format >= 121 && format <= 148) {
        const bool srgb = format >= 135;
        // Format 138 is sRGB and gives index 3, the 6x5 footprint; format 124 gives the same row
        // with its UNORM format.
        const AstcRow& a = kAstc[srgb ? format - 135 : format - 121];
        out->ideal = srgb ? a.srgb : a.unorm;
        if (vk_astc_native(out->ideal)) {
            out->vk = out->ideal;
            out->note = "native ASTC";
        } else {
            // Keeping the sRGB variant lets the sampler do the same transfer decoding that the
            // ASTC format would have had. The nonzero block size tells the uploader to decode
            // first, while ideal still names the ASTC format.
            out->vk = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
            out->astc_bw = a.bw;
            out->astc_bh = a.bh;
            out->astc_srgb = srgb;
            out->note = "no native ASTC: decoded to RGBA8 (vk_astc compute decoder, or tex_astc with QUIL_ASTC=cpu)";
        }
        return 1;
    }
    // Tested before the table lookup so that these formats report their specific reason instead of
    // the general one below.
    if ((format >= 81 && format <= 104) || format == 107 || format == 108) {
        out->reason = "integer storage sampled as float (UI2F/I2F): Vulkan has no such format, needs a shader-side "
                      "conversion";
        return 0;
    }
    const Row& r = kRows[format];
    if (r.vk == VK_FORMAT_UNDEFINED) {
        out->reason = "no table entry";
        return 0;
    }
    out->vk = out->ideal = r.vk;
    out->expand_rgb = (r.flags & EXPAND) != 0;
    out->alpha_one = (r.flags & XALPHA) != 0;
    out->note = r.note;
    memcpy(out->chan, r.chan, 4);
    switch (format) {
    case NVN_FORMAT_STENCIL8: out->stencil = 1; break;
    case NVN_FORMAT_DEPTH16:
    case NVN_FORMAT_DEPTH24:
    case NVN_FORMAT_DEPTH32F: out->depth = 1; break;
    // The row's D32_SFLOAT_S8_UINT stays in vk, while ideal records the exact D24 counterpart. The
    // fallthrough then sets both aspects.
    case NVN_FORMAT_DEPTH24_STENCIL8: out->ideal = VK_FORMAT_D24_UNORM_S8_UINT; [[fallthrough]];
    case NVN_FORMAT_DEPTH32F_STENCIL8: out->depth = out->stencil = 1; break;
    }
    VkFormatFeatureFlags have;
    // Without a device the query returns 0 and the exact format stays. The && order also matters
    // because have is written only when the query succeeds.
    if ((format == NVN_FORMAT_RGBA4 || format == NVN_FORMAT_RGB565) && vk_format_optimal_features(out->vk, &have) &&
        (have & out->need) != out->need) {
        out->vk = r.alt;
        memcpy(out->chan, r.alt_chan, 4);
        out->note =
            "16-bit packed format: the device lacks the exact Vulkan format, a mandatory one stands in with the "
            "components reordered by the view swizzle";
    }
    // An image with these aspects must also work as an attachment, so tex_vk_format_supported
    // rejects a format that can merely be sampled.
    if (out->depth || out->stencil) out->need |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    return 1;
}

// Takes the result of tex_vk_format. After a failed mapping vk is undefined and the answer is 0
// without asking the device.
int tex_vk_format_supported(const TexVkFormat* f) {
    VkFormatFeatureFlags have;
    if (f->vk == VK_FORMAT_UNDEFINED || !vk_format_optimal_features(f->vk, &have)) return 0;
    return (have & f->need) == f->need;
}

// Returns 0 and leaves *out unwritten when there is no device, so the result must be tested before
// *out is read.
int vk_format_optimal_features(VkFormat format, VkFormatFeatureFlags* out) {
    VkCtx* c = vk_ctx();
    if (!c) return 0;
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(c->phys, format, &p);
    *out = p.optimalTilingFeatures;
    return 1;
}

// NVN formats on Vulkan: the image format of every NVN format, what happens to texels on the way
// (three-component widening, ASTC decoding), the component remap and the aspects.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

struct TexVkFormat {
    VkFormat vk;      // the image's format; VK_FORMAT_UNDEFINED when not representable
    VkFormat ideal;   // the exact counterpart of the NVN format
    VkFormatFeatureFlags need;   // optimal-tiling features the image format must offer
    uint8_t expand_rgb;   // three-component texels widen to four on upload
    uint8_t alpha_one;    // no alpha: views read alpha as one
    uint8_t chan[4];      // Vulkan component (2 R .. 5 A) holding NVN's R, G, B, A; all 0: no remap
    uint8_t astc_bw, astc_bh;   // ASTC block size when decoded to RGBA8 before upload
    uint8_t astc_srgb;
    uint8_t depth, stencil;
    const char* note;     // a special mapping, for diagnostics
    const char* reason;   // why the format is not representable
};

// 1 when the NVN format is representable, else 0 with reason set.
int tex_vk_format(int32_t format, TexVkFormat* out);
// 1 when a device exists and its optimal-tiling features of f->vk include every bit of f->need.
int tex_vk_format_supported(const TexVkFormat* f);

// Optimal-tiling features of a format on the current device; 0 without a device.
int vk_format_optimal_features(VkFormat format, VkFormatFeatureFlags* out);

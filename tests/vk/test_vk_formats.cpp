// The NVN-to-Vulkan format table: rows of every kind by hand, the formats without a Vulkan
// format and their reasons, and the answers that depend on the device.
#include <gtest/gtest.h>

#include "tests/common/vk_test_util.h"
#include "runtime/nvn/tex_layout.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_formats.h"

namespace {

// Checks the lookup from NVN format numbers to TexVkFormat records, first without a Vulkan context
// and then on a device. The plain tests compare hand-written rows and failure reasons; the fixture
// tests compare the answers with what the device reports. Both go through map, which sets no field
// itself, so whatever a test reads after a failed lookup was written by the lookup.
TexVkFormat map(int32_t f, int* ok = nullptr) {
    TexVkFormat t;
    int r = tex_vk_format(f, &t);
    if (ok) *ok = r;
    return t;
}

// Colour rows must ask for exactly these bits. Depth and stencil rows ask for the attachment bit
// on top.
constexpr VkFormatFeatureFlags kNeed = 0xc001;

}  // namespace

TEST(vk_tex_formats, rows_without_a_device) {
    // The rows hold for a lookup without a context. With a device, the chosen format may differ by
    // its features, as the fixture tests below show.
    ASSERT_EQ(vk_ctx(), nullptr);
    const struct {
        int32_t nvn;
        // vk is the format to use and ideal the exact match. In these rows they differ for 53
        // alone, where D24S8 is stored as D32S8.
        VkFormat vk, ideal;
        uint8_t expand, alpha_one, depth, stencil;
        // An empty initialiser means four zero bytes, so those rows demand a zeroed chan. Rows 58
        // and 59 share a Vulkan format and order and differ in alpha_one.
        uint8_t chan[4];
    } rows[] = {
        {1, VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, 0, 0, 0, 0, {}},
        {9, VK_FORMAT_R16_SINT, VK_FORMAT_R16_SINT, 0, 0, 0, 0, {}},
        {24, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32_SINT, 0, 0, 0, 0, {}},
        {25, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 1, 0, 0, 0, {}},   // RGB8
        {29, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, 1, 0, 0, 0, {}},
        {36, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT, 1, 0, 0, 0, {}},
        {37, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 0, 0, 0, 0, {}},
        {48, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT, 0, 0, 0, 0, {}},
        {49, VK_FORMAT_S8_UINT, VK_FORMAT_S8_UINT, 0, 0, 0, 1, {}},
        {50, VK_FORMAT_D16_UNORM, VK_FORMAT_D16_UNORM, 0, 0, 1, 0, {}},
        {51, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT, 0, 0, 1, 0, {}},
        {53, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, 0, 0, 1, 1, {}},
        {54, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, 0, 0, 1, 1, {}},
        {55, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 0, 1, 0, 0, {}},   // RGBX8_SRGB
        {56, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 0, 0, 0, 0, {}},
        {57, VK_FORMAT_A4B4G4R4_UNORM_PACK16, VK_FORMAT_A4B4G4R4_UNORM_PACK16, 0, 0, 0, 0, {}},
        {58, VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0, 1, 0, 0, {4, 3, 2, 5}},
        {59, VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0, 0, 0, 0, {4, 3, 2, 5}},
        {60, VK_FORMAT_B5G6R5_UNORM_PACK16, VK_FORMAT_B5G6R5_UNORM_PACK16, 0, 0, 0, 0, {}},
        {62, VK_FORMAT_A2B10G10R10_UINT_PACK32, VK_FORMAT_A2B10G10R10_UINT_PACK32, 0, 0, 0, 0, {}},
        {64, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, 0, 0, 0, 0, {}},
        {65, VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 0, 0, 0, 0, {}},
        {72, VK_FORMAT_BC3_SRGB_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, 0, 0, 0, 0, {}},
        {76, VK_FORMAT_BC5_SNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK, 0, 0, 0, 0, {}},
        {80, VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK, 0, 0, 0, 0, {}},
        {105, VK_FORMAT_A2B10G10R10_SNORM_PACK32, VK_FORMAT_A2B10G10R10_SNORM_PACK32, 0, 0, 0, 0, {}},
        {109, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 0, 1, 0, 0, {}},   // RGBX8
        {120, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT, 0, 1, 0, 0, {}},
        {149, VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R5G6B5_UNORM_PACK16, 0, 0, 0, 0, {}},
        {150, VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0, 1, 0, 0, {}},
        {152, VK_FORMAT_R5G5B5A1_UNORM_PACK16, VK_FORMAT_R5G5B5A1_UNORM_PACK16, 0, 0, 0, 0, {}},
        {153, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 0, 0, 0, 0, {}},   // BGRX8: no alpha_one
        {156, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB, 0, 0, 0, 0, {}},
    };
    for (const auto& r : rows) {
        int ok;
        TexVkFormat t = map(r.nvn, &ok);
        // Adds the NVN number to the message of each failing check below.
        SCOPED_TRACE(r.nvn);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(t.vk, r.vk);
        EXPECT_EQ(t.ideal, r.ideal);
        EXPECT_EQ(t.expand_rgb, r.expand);
        EXPECT_EQ(t.alpha_one, r.alpha_one);
        EXPECT_EQ(t.depth, r.depth);
        EXPECT_EQ(t.stencil, r.stencil);
        EXPECT_EQ(0, memcmp(t.chan, r.chan, 4));
        // The condition covers depth or stencil, so format 49, which has stencil without depth,
        // also needs the attachment bit.
        EXPECT_EQ(t.need, r.depth || r.stencil ? kNeed | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT : kNeed);
        EXPECT_EQ(t.reason, nullptr);
        // Mapping and support are separate answers: a format can map and still be unsupported.
        EXPECT_EQ(tex_vk_format_supported(&t), 0);   // no device
    }
    EXPECT_STREQ(map(25).note, "3-component format: each texel is expanded to 4 components on upload");
    EXPECT_STREQ(map(109).note, "X format: alpha is sampled as 1 through the view swizzle");
}

TEST(vk_tex_formats, formats_without_a_vulkan_format_say_why) {
    const char* ui2f =
        "integer storage sampled as float (UI2F/I2F): Vulkan has no such format, needs a shader-side conversion";
    const struct {
        int32_t nvn;
        // 157 is the first number past the table and -1 lies below it; both get the same reason,
        // while 0 has its own.
        const char* reason;
    } rows[] = {{0, "NVN_FORMAT_NONE"}, {157, "not an NVN format"}, {-1, "not an NVN format"},
                {81, ui2f},              {83, ui2f},                 {104, ui2f},
                {107, ui2f},             {108, ui2f}};
    for (const auto& r : rows) {
        int ok;
        TexVkFormat t = map(r.nvn, &ok);
        EXPECT_EQ(ok, 0) << r.nvn;
        // A failed lookup must still fill the record, since the format and the reason are read
        // from it.
        EXPECT_EQ(t.vk, VK_FORMAT_UNDEFINED) << r.nvn;
        EXPECT_STREQ(t.reason, r.reason) << r.nvn;
    }
    // Every other format up to 156 maps, and decoded ASTC formats agree with the layout's blocks.
    for (int32_t f = 1; f <= 156; f++) {
        // Leaves out 24 numbers from 81 to 104 plus 107 and 108, so 156 - 26 = 130 formats must
        // map.
        if ((f >= 81 && f <= 104) || f == 107 || f == 108) continue;
        int ok;
        TexVkFormat t = map(f, &ok);
        ASSERT_EQ(ok, 1) << f;
        if (f >= 121 && f <= 148) {
            int bw, bh;
            // This call also fills bw and bh, so it has to run before the two comparisons that use
            // them. Each ASTC block takes 16 bytes whatever its dimensions.
            EXPECT_EQ(nvn_fmt_bpb(f, &bw, &bh), 16u) << f;
            EXPECT_EQ(t.astc_bw, bw) << f;
            EXPECT_EQ(t.astc_bh, bh) << f;
        }
    }
}

class vk_tex_formats_device : public VkValidated {};

// Without native ASTC, vk becomes RGBA8 in the same colour encoding while ideal keeps the ASTC
// format. Format 142 covers the sRGB side and 121 the UNORM side.
TEST_F(vk_tex_formats_device, astc_decodes_to_rgba8_without_native_sampling) {
    ASSERT_EQ(vk->has_astc_ldr, 0) << "the checks below expect a device without native ASTC";
    TexVkFormat t = map(142);   // RGBA_ASTC_8x8_SRGB
    EXPECT_EQ(t.vk, VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(t.ideal, VK_FORMAT_ASTC_8x8_SRGB_BLOCK);
    EXPECT_EQ(t.astc_bw, 8);
    EXPECT_EQ(t.astc_bh, 8);
    EXPECT_EQ(t.astc_srgb, 1);
    t = map(121);
    EXPECT_EQ(t.vk, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(t.ideal, VK_FORMAT_ASTC_4x4_UNORM_BLOCK);
    EXPECT_EQ(t.astc_srgb, 0);
    // The answer is about the RGBA8 format that stands in, not about the ASTC format in ideal.
    EXPECT_EQ(tex_vk_format_supported(&t), 1);
}

TEST_F(vk_tex_formats_device, support_follows_the_device_features) {
    for (int32_t f : {37, 53, 57, 60, 66}) {
        TexVkFormat t = map(f);
        VkFormatProperties p;
        vkGetPhysicalDeviceFormatProperties(vk->phys, t.vk, &p);
        // Every needed bit has to be present, so a device that lacks just one of them makes the
        // answer 0.
        EXPECT_EQ(tex_vk_format_supported(&t), (p.optimalTilingFeatures & t.need) == t.need) << f;
        // The 16-bit packed formats keep the exact format where the device has it.
        if (f == 57 || f == 60) {
            VkFormatProperties e;
            vkGetPhysicalDeviceFormatProperties(vk->phys, t.ideal, &e);
            // When the device lacks a needed bit for the exact format, the lookup must have chosen
            // another one. Either branch can run, depending on the device.
            if ((e.optimalTilingFeatures & kNeed) == kNeed)
                EXPECT_EQ(t.vk, t.ideal) << f;
            else
                EXPECT_NE(t.vk, t.ideal) << f;
        }
    }
}

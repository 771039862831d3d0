// Sampler slots on the validated device: shared samplers, the create info of each NVN mode, the
// point-filtered variant, re-registration and the slot range.
#include <gtest/gtest.h>

#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk_texture.h"

namespace {

class vk_tex_samplers : public VkValidated {
  protected:
    void TearDown() override {
        vk_texture_shutdown();   // the samplers go before the device
        VkValidated::TearDown();
    }
};

samp_par par(uint8_t minf, uint8_t magf, uint8_t wrap, float aniso = 1.0f) {
    samp_par p = {};
    p.minf = minf;
    p.magf = magf;
    p.ws = p.wt = p.wr = wrap;
    p.lod_max = 1000.0f;
    p.aniso = aniso;
    return p;
}

struct Info {
    VkSamplerCreateInfo ci;
    VkSamplerCustomBorderColorCreateInfoEXT border;
    VkSamplerReductionModeCreateInfo reduction;
};

// The create info of p; its pNext chain points into *i.
const Info& info(const samp_par& p, Info* i) {
    vk_sampler_info(&p, &i->ci, &i->border, &i->reduction);
    return *i;
}

Info info(const samp_par& p) {
    Info i;
    info(p, &i);
    i.ci.pNext = nullptr;   // the chain pointed into the copy
    return i;
}

}  // namespace

TEST_F(vk_tex_samplers, identical_parameters_share_one_sampler) {
    samp_par p = par(5, 1, 1, 16.0f);
    vk_sampler_register(0, &p);
    vk_sampler_register(7, &p);
    VkSampler a = vk_sampler_by_id(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vk_sampler_by_id(7), a);
    EXPECT_EQ(vk_sampler_for(&p), a);
    EXPECT_EQ(vk_sampler_by_id(1), nullptr);      // never registered
    EXPECT_EQ(vk_sampler_by_id(9999), nullptr);   // outside the slots
    samp_par q = p;
    q.lod_bias = 0.5f;
    EXPECT_NE(vk_sampler_for(&q), a);
    samp_par got;
    ASSERT_TRUE(vk_sampler_params(7, &got));
    EXPECT_EQ(0, memcmp(&got, &p, sizeof p));
    EXPECT_FALSE(vk_sampler_params(1, &got));
}

TEST_F(vk_tex_samplers, create_info_of_the_nvn_modes) {
    VkPhysicalDeviceVulkan12Features f12 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 f = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f12};
    vkGetPhysicalDeviceFeatures2(vk->phys, &f);

    Info i = info(par(1, 1, 0));   // linear, no mipmaps: a quarter level
    EXPECT_EQ(i.ci.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(i.ci.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(i.ci.maxLod, 0.25f);
    EXPECT_EQ(i.ci.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_FALSE(i.ci.anisotropyEnable);

    i = info(par(4, 0, 6));   // nearest-mipmap-linear
    EXPECT_EQ(i.ci.minFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(i.ci.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(i.ci.maxLod, 1000.0f);
    EXPECT_EQ(i.ci.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);

    i = info(par(5, 1, 3, 64.0f));   // mirror clamp to edge where the device has it; anisotropy capped
    EXPECT_EQ(i.ci.addressModeW, f12.samplerMirrorClampToEdge ? VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE
                                                                : VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_TRUE(i.ci.anisotropyEnable);
    EXPECT_EQ(i.ci.maxAnisotropy, std::min(64.0f, vk->props.limits.maxSamplerAnisotropy));

    samp_par p = par(0, 0, 1);
    p.cmp_mode = 1;
    p.cmp_func = 0;   // not a compare function: always
    EXPECT_EQ(info(p).ci.compareOp, VK_COMPARE_OP_ALWAYS);
    p.cmp_func = 4;   // less or equal
    EXPECT_EQ(info(p).ci.compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    p.lod_bias = 1e9f;
    EXPECT_EQ(info(p).ci.mipLodBias, vk->props.limits.maxSamplerLodBias);
    p = par(3, 0, 1);
    p.lod_min = 4.0f;
    p.lod_max = 2.0f;   // below the minimum: raised to it
    EXPECT_EQ(info(p).ci.maxLod, 4.0f);

    // Border colours: the three standard ones, else a custom one where format-free custom
    // colours are usable.
    const struct {
        float c[4];
        VkBorderColor want;
    } borders[] = {{{0, 0, 0, 0}, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
                   {{0, 0, 0, 1}, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
                   {{1, 1, 1, 1}, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE}};
    for (const auto& b : borders) {
        p = par(1, 1, 5);
        memcpy(p.border, b.c, sizeof p.border);
        EXPECT_EQ(info(p).ci.borderColor, b.want);
    }
    VkPhysicalDeviceCustomBorderColorFeaturesEXT cb = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
    VkPhysicalDeviceFeatures2 f2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &cb};
    vkGetPhysicalDeviceFeatures2(vk->phys, &f2);
    const bool custom = vk->has_custom_border_color && cb.customBorderColors && cb.customBorderColorWithoutFormat;
    p = par(1, 1, 4);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    memcpy(p.border, grey, sizeof grey);
    info(p, &i);
    EXPECT_EQ(i.ci.borderColor, custom ? VK_BORDER_COLOR_FLOAT_CUSTOM_EXT : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
    if (custom) {
        ASSERT_EQ(i.ci.pNext, &i.border);
        EXPECT_EQ(i.border.customBorderColor.float32[0], 0.5f);
        EXPECT_EQ(i.border.format, VK_FORMAT_UNDEFINED);
        EXPECT_NE(vk_sampler_for(&p), nullptr);   // the driver takes it
    }
    // Min/max reduction where the device filters so, only without compare.
    p = par(1, 1, 1);
    p.reduction = 2;
    info(p, &i);
    if (f12.samplerFilterMinmax) {
        ASSERT_EQ(i.ci.pNext, &i.reduction);
        EXPECT_EQ(i.reduction.reductionMode, VK_SAMPLER_REDUCTION_MODE_MAX);
    } else {
        EXPECT_EQ(i.ci.pNext, nullptr);
    }
    EXPECT_EQ(i.reduction.pNext, nullptr);
    p.cmp_mode = 1;
    EXPECT_EQ(info(p, &i).ci.pNext, nullptr);
}

TEST_F(vk_tex_samplers, point_variant_and_re_registration) {
    samp_par tri = par(5, 1, 3, 8.0f);
    vk_sampler_register(3, &tri);
    samp_par point = tri;   // nearest, nearest-mipmap-nearest, no anisotropy, the same wraps
    point.magf = 0;
    point.minf = 2;
    point.aniso = 1.0f;
    vk_texture_lock();
    VkSampler s = vk_sampler_by_id_locked(3), sp = vk_sampler_point_by_id_locked(3);
    vk_texture_unlock();
    EXPECT_EQ(s, vk_sampler_for(&tri));
    EXPECT_EQ(sp, vk_sampler_for(&point));
    EXPECT_NE(s, sp);

    const uint32_t gen = vk_sampler_gen();
    samp_par lin = par(1, 1, 0);   // linear without mipmaps: its point variant is plain nearest
    vk_sampler_register(3, &lin);
    EXPECT_EQ(vk_sampler_gen(), gen + 1);
    samp_par lin_point = lin;
    lin_point.minf = 0;
    lin_point.magf = 0;
    vk_texture_lock();
    s = vk_sampler_by_id_locked(3);
    sp = vk_sampler_point_by_id_locked(3);
    vk_texture_unlock();
    EXPECT_EQ(s, vk_sampler_for(&lin));
    EXPECT_EQ(sp, vk_sampler_for(&lin_point));
}

TEST(vk_tex_samplers_range, slots_past_4095_stop) {
    samp_par p = par(0, 0, 0);
    vk_sampler_register(4095, &p);
    EXPECT_FATAL(vk_sampler_register(4096, &p), "vk: sampler slot 4096 out of range");
    EXPECT_FATAL(vk_sampler_register(-1, &p), "vk: sampler slot -1 out of range");
    vk_texture_shutdown();
}

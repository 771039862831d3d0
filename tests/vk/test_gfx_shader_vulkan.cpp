// Translated shaders on the validated Vulkan device: the device hands its host options to the
// shader layer, and every census shader's SPIR-V becomes a shader module without a validation
// message.
#include "tests/common/vk_test_util.h"
#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

namespace {

// A fresh shader layer first, so that the device's host options reach it.
class gfx_shader_vulkan : public VkValidated {
  protected:
    TempDir dir;
    std::string cache = dir.at("cache");

    void SetUp() override {
        plat_setenv("QUIL_SHADER_CACHE", cache.c_str());
        plat_setenv("QUIL_XLATE", xlate_path().c_str());
        gsi::test_reset();
        VkValidated::SetUp();
    }
    void TearDown() override {
        VkValidated::TearDown();
        gsi::test_reset();
        plat_setenv("QUIL_SHADER_CACHE", nullptr);
        plat_setenv("QUIL_XLATE", nullptr);
    }
};

}  // namespace

TEST_F(gfx_shader_vulkan, CensusShadersBecomeShaderModules) {
    // The device of this program came up after the layer's reset: its options are the layer's.
    EXPECT_EQ(gsi::host_set, 1);
    EXPECT_EQ(gsi::host_f64, vk_caps.float64);
    EXPECT_EQ(gsi::host_sbuf, vk_caps.sbuf_align);
    int made = 0;
    for (const CensusShader& c : census()) {
        const GfxShader* s = program_of(c).get();
        ASSERT_NE(s, nullptr) << c.name;
        uint64_t words = 0;
        const uint32_t* code = gfx_shader_spirv(s, &words);
        VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        ci.codeSize = words * 4;
        ci.pCode = code;
        VkShaderModule m = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateShaderModule(vk->device, &ci, nullptr, &m), VK_SUCCESS) << c.name;
        if (m) vkDestroyShaderModule(vk->device, m, nullptr), made++;
    }
    EXPECT_EQ(made, (int)census().size());
    EXPECT_EQ(gfx_shader_failures(), 0u);
}

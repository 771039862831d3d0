// The Vulkan device for tests: brought up once per program (again after a test shut it down)
// with the validation layer on, and a fixture that fails its test when the layer reported
// anything while it ran. Memory pools are imported (QUIL_MEMORY=import) unless the environment
// says otherwise, since device-local mirrors are not built yet.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/vk/gfx_shader_internal.h"
#include "runtime/vk/vk.h"

// Death tests of a program that includes this re-execute the program: a forked child would share
// the display connection of the device's window with its parent.
class VkTestEnv : public ::testing::Environment {
  public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline const bool vk_test_env_added = (::testing::AddGlobalTestEnvironment(new VkTestEnv), true);

// The device, or null when none can be created (the log says why).
inline VkCtx* vk_test_device() {
    if (VkCtx* c = vk_ctx()) return c;
    plat_setenv("QUIL_VK_VALIDATION", "1");
    if (!cfg_is_set("QUIL_MEMORY")) plat_setenv("QUIL_MEMORY", "import");
    if (!vk_init()) return nullptr;
    // The shader cache reads its use masks on a thread of its own, which logs when it is done:
    // waited for here, so that its line falls into no test's captured output.
    gfx_shader_impl::use_preload_wait();
    return vk_ctx();
}

// A test on the validated device: `vk` is the device; any validation message while the test ran
// fails it.
class VkValidated : public ::testing::Test {
  protected:
    VkCtx* vk = nullptr;
    int messages_before = 0;

    void SetUp() override {
        vk = vk_test_device();
        ASSERT_NE(vk, nullptr) << "no usable Vulkan device (see the vk: lines of the log)";
        ASSERT_TRUE(vk->validation) << "the validation layer is not installed";
        messages_before = vk_validation_messages_total();
    }
    void TearDown() override {
        EXPECT_EQ(vk_validation_messages_total(), messages_before)
            << "the validation layer reported messages during the test (see the log)";
    }
};

// A test on the validated device that only validation errors fail: texture images stay in the
// GENERAL layout, which the layer's performance warnings point out.
class VkValidatedErrors : public ::testing::Test {
  protected:
    VkCtx* vk = nullptr;
    long errors_before = 0;

    void SetUp() override {
        vk = vk_test_device();
        ASSERT_NE(vk, nullptr) << "no usable Vulkan device (see the vk: lines of the log)";
        ASSERT_TRUE(vk->validation) << "the validation layer is not installed";
        errors_before = vk_validation_errors_total();
    }
    void TearDown() override {
        EXPECT_EQ(vk_validation_errors_total(), errors_before) << "validation errors (see the log)";
    }
};

// Sets one environment variable (clears it for null) until the end of its scope.
struct ScopedEnv {
    std::string name, old;
    bool had;
    ScopedEnv(const char* n, const char* v) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        if (o) old = o;
        if (v)
            setenv(n, v, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// Brings the whole GPU side down (submissions, memory layer, device), so that the next
// vk_test_device() makes a device under the settings then in force.
inline void vk_test_shutdown() {
    vk_sync_shutdown();
    vk_mem_shutdown();
    vk_shutdown();
}

// A two-dimensional RGBA8 image with optimal tiling, one level and one layer.
inline VkImageCreateInfo vk_test_image_info(uint32_t w, uint32_t h, VkImageUsageFlags usage) {
    VkImageCreateInfo ii = {};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {w, h, 1};
    ii.mipLevels = ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    return ii;
}

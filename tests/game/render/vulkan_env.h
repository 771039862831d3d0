// The game graphics suites that run on the Vulkan back end: the validation layer on, the built
// translator, and shader and pipeline caches of the program's own, removed at its end. A suite
// writes GAME_VULKAN_TEST_ENV() where it would write GFX_TEST_ENV().
#pragma once

#include <filesystem>
#include <string>

#include "runtime/core/rt.h"
#include "tests/game/gfx/gfx_test_env.h"
// Vulkan records there are written {sType, pNext} with the rest zeroed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/common/vk_test_util.h"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace vulkan_test {

inline TempDir* g_dir;

struct Caches : ::testing::Environment {
    void TearDown() override {
        delete g_dir;
        g_dir = nullptr;
    }
};

inline void on_vulkan() {
    rt_config()->gpu = "vulkan";
    g_dir = new TempDir;
    plat_setenv("QUIL_SHADER_CACHE", g_dir->at("shaders").c_str());
    plat_setenv("QUIL_PIPELINE_CACHE", g_dir->at("pipeline-cache.bin").c_str());
    const std::string xlate = (std::filesystem::path(QUIL_EXE).parent_path() / "quil_xlate").string();
    plat_setenv("QUIL_XLATE", xlate.c_str());
    vk_test_device();
}

}  // namespace vulkan_test

#define GAME_VULKAN_TEST_ENV()                \
    GFX_TEST_ENV(false, vulkan_test::on_vulkan); \
    [[maybe_unused]] const auto* const g_vulkan_caches = ::testing::AddGlobalTestEnvironment(new vulkan_test::Caches)

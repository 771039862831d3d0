// The task tree scene's suites: game heaps large enough for the scene's block, with a game data
// record of the suite's own, and a file layer under the texture registry in which every file is a
// 64 x 64 texture of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/tasks/ncls_task.h"
#include "platform_modules/plt.h"

namespace ncls_test {

class SceneHeapEnv : public ::testing::Environment {
  public:
    static constexpr uint64_t MiB = 1ull << 20;
    explicit SceneHeapEnv(const GameData* data) : data_(data) {}
    void SetUp() override {
        game_data_install(data_);
        void* b = mmap(nullptr, 72 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init((uint64_t)b, (uint64_t)b + 64 * MiB, data_->heap_threshold);
        plt_set_allocator_callbacks(gmem_sdk_alloc_aligned, gmem_sdk_free);
    }

  private:
    const GameData* data_;
};

inline std::map<std::string, EngineTexture> g_scene_textures;
inline std::set<std::string> g_registered;   // the names the registry took a slot for
inline const TexRegFiles kEveryFileATexture = {
    [](const char* name) {
        g_registered.insert(name);
        return (int32_t)16;
    },
    [](const char* name, void** block, int32_t size) {
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        EngineTexture* t = &g_scene_textures[name];
        t->refs = 1;
        t->width = t->height = 64;
        memcpy(*block, &t, sizeof t);
        return (int32_t)1;
    },
    [](int32_t) { return true; },
    [](RefHandle* out, const void* data, uint32_t) {
        EngineTexture* t;
        memcpy(&t, data, sizeof t);
        handle_init_from_ptr(out, (EngineResource*)t, 1, 0);
    },
};

}  // namespace ncls_test

// A texture registry whose files are picture objects of the test's own, so that the task tree's
// requests by key answer them from the second request on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/tasks/ncls_task.h"
#include "tests/game/tasks/ncls_regions.h"

namespace ncls_test {

inline std::map<std::string, EngineTexture> g_textures;

inline const TexRegFiles kRegistryFiles = {
    [](const char* name) { return g_textures.count(name) ? (int32_t)16 : 0; },
    [](const char* name, void** block, int32_t size) {
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        EngineTexture* t = &g_textures.at(name);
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

struct RegistryDouble {
    // The pictures given are ready; the registry becomes the game's one.
    RegistryDouble(std::initializer_list<std::pair<const NclsKeyRecord*, std::pair<uint32_t, uint32_t>>> pictures) {
        g_textures.clear();
        for (const auto& [k, size] : pictures) {
            EngineTexture& t = g_textures[k->name];
            t = {};
            t.refs = 1;
            t.width = size.first;
            t.height = size.second;
        }
        gutil_texreg_files_set(&kRegistryFiles);
        gutil_texreg_construct(&reg, &book.heap, &data.heap);
        gutil_registry = &reg;
        // The first request of a key registers it; later ones answer.
        for (const auto& p : pictures) {
            RefHandle h = ncls_request_by_key(gutil_registry, p.first, false);
            handle_release(&h);
        }
    }
    ~RegistryDouble() {
        gutil_registry = nullptr;
        gutil_texreg_destruct(&reg);
        gutil_texreg_files_set(nullptr);
        for (auto& [name, t] : g_textures) EXPECT_EQ(t.refs, 1) << name << ": every handle released";
    }
    RegistryDouble(const RegistryDouble&) = delete;
    RegistryDouble& operator=(const RegistryDouble&) = delete;
    Region book{1 << 16}, data{1 << 20};
    TexRegistry reg = {};
};

}  // namespace ncls_test

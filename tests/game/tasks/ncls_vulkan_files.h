// Files the texture registry reads on the Vulkan back end: the test's own bytes by name, made
// into real textures that go at once when their last reference drops (these processes keep no
// object registry).
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/util/resource.h"

namespace ncls_test {

inline std::map<std::string, std::string>& vulkan_files() {
    static std::map<std::string, std::string> f;
    return f;
}

inline const TexRegFiles kVulkanFiles = {
    [](const char* name) {
        auto it = vulkan_files().find(name);
        return it == vulkan_files().end() ? 0 : (int32_t)it->second.size();
    },
    [](const char* name, void** block, int32_t size) {
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        memcpy(*block, vulkan_files().at(name).data(), (size_t)size);
        return (int32_t)1;
    },
    [](int32_t) { return true; },
    [](RefHandle* out, const void* data, uint32_t size) {
        handle_texture_from_memory(out, handle_table_instance(), 2, "texreg", data, size, 1);
        if (EngineResource* r = (EngineResource*)ncls_ptr_get(out)) ((EngineTexture*)r)->destroy_now = 1;
    },
};

}  // namespace ncls_test

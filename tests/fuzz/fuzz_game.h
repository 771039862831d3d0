// What the game-side fuzz targets share: the readers run without the guest address space, so the
// file layer's blocks, the LZMA coder's memory and the platform's object memory come from the C
// heap (requests above 64 MiB fail, as an exhausted heap would), and the game data record holds
// the embedded defaults.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

namespace fuzz_game {

constexpr uint64_t kMaxBlock = 64ull << 20;

inline void* alloc(uint64_t size, uint64_t alignment) {
    if (size > kMaxBlock) return nullptr;
    void* p = nullptr;
    return posix_memalign(&p, alignment < 16 ? 16 : alignment, size ? size : 1) == 0 ? p : nullptr;
}
inline void* alloc_plain(uint64_t size) { return alloc(size, 16); }
inline void release(void* p) { free(p); }

inline bool setup() {
    static const GameData data = {};
    game_data_install(&data);
    pkg_memory_set(alloc, release);
    zrcmp_set_allocator(alloc_plain, release);
    plt_set_allocator_callbacks(alloc, release);
    return true;
}

// Game heaps of heap bytes each (the large- and the small-request heap) on the C heap, for readers
// that allocate through them; the game data record gives the heaps' sizes and a 1024-byte threshold.
inline bool game_heaps(uint64_t heap) {
    static GameData data = {};
    data = {heap, heap, 1024, {}, nullptr};
    game_data_install(&data);
    void* b = nullptr;
    if (posix_memalign(&b, 4096, 2 * heap)) abort();
    gmem_heaps_init((uint64_t)(uintptr_t)b, (uint64_t)(uintptr_t)b + heap, data.heap_threshold);
    return true;
}

// An exact-size heap copy of bytes, so that a read past them is caught.
inline uint8_t* copy(const uint8_t* data, size_t size) {
    uint8_t* p = (uint8_t*)malloc(size ? size : 1);
    for (size_t i = 0; i < size; i++) p[i] = data[i];
    return p;
}

inline uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Game-side sprite routines that draw nowhere.
inline const GutilSpriteOps kSpritesNowhere = {
    [](const RefHandle*, uint32_t, uint32_t, uint32_t, float, float, float, float, float, float, float, float, float) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, int32_t, int32_t, int32_t, int32_t,
       const uint32_t*, uint32_t) {},
    [](const EngineResource*) -> const char* { return "fuzz"; },
};

}  // namespace fuzz_game

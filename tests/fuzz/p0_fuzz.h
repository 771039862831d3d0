// What program 0's screen fuzz targets share: game heaps on the C heap, an empty character table,
// and sprite files that all load as one 64 x 64 texture drawn nowhere.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/program0/program0.h"
#include "game/program0/screens/sprites.h"
#include "platform_modules/plt.h"
#include "tests/fuzz/fuzz_game.h"

namespace p0_fuzz {

inline EngineTexture g_texture;
inline uint16_t g_sjis[kSjisRows * kSjisColumns];

inline const SpriteFileOps kFiles = {
    [](const char*) { return 16; },
    [](const char*, int32_t size) { return gmem_alloc((uint64_t)size); },
    [](RefHandle* out, const char*, const void*, uint64_t) { handle_init_from_ptr(out, (EngineResource*)&g_texture, 1, 0); },
};

// A copy of a fuzz input in the game heaps, as the loaders hand over the blocks they read.
inline void* heap_copy(const uint8_t* data, size_t size) {
    void* b = gmem_alloc(size ? size : 1);
    if (size) memcpy(b, data, size);
    return b;
}

// Game heaps of heap bytes each and the screens' sprite set-up.
inline void screens(uint64_t heap) {
    static GameData data = {};
    data = {heap, heap, 1024, {}, g_sjis};
    game_data_install(&data);
    void* b = nullptr;
    if (posix_memalign(&b, 4096, 2 * heap)) abort();
    gmem_heaps_init((uint64_t)(uintptr_t)b, (uint64_t)(uintptr_t)b + heap, data.heap_threshold);
    plt_set_allocator_callbacks(gmem_sdk_alloc_aligned, gmem_sdk_free);
    g_texture.width = g_texture.height = 64;
    g_texture.refs = 1 << 30;
    g_texture.destroy_now = 1;
    strcpy(g_texture.name, "fuzz");
    mode_sprite_file_ops_set(&kFiles);
    gutil_sprite_ops_set(&fuzz_game::kSpritesNowhere);
    scr_virtual_screen_set(1);
}

}  // namespace p0_fuzz

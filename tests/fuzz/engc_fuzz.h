// What Engine C's fuzz targets share: the game data with an empty character table, small game
// heaps on the C heap (the popup's task data), the script system started once, a chart drawing
// table and a scene drawing table that do nothing, and a little-endian word reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"

namespace engc_fuzz {

inline bool setup() {
    static uint16_t sjis[kSjisRows * kSjisColumns];
    constexpr uint64_t kHeap = 1 << 20;
    static const GameData data = {kHeap, kHeap, 1024, {}, sjis};
    game_data_install(&data);
    void* b = nullptr;
    if (posix_memalign(&b, 4096, 2 * kHeap)) abort();
    gmem_heaps_init((uint64_t)(uintptr_t)b, (uint64_t)(uintptr_t)b + kHeap, data.heap_threshold);
    cscr_system_start();
    return true;
}

// The chart's drawing and sounds doing nothing: the readers are what is tested.
inline const CChartOps kQuietChartOps = {
    [](int32_t) {},
    [](const int32_t*, int32_t, int32_t, int32_t) {},
    [](const CChartMenu*, int32_t) {},
    [](const CChartCaption*) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, const char*, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t) {},
};

// The scenes' drawing and sounds doing nothing; texts are measured to their end, 8 pixels a byte.
inline const CSceneOps kQuietSceneOps = {
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, const uint8_t*, int32_t, float, float, float,
       float) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
    [](int32_t, int32_t, int32_t, const char* t, int32_t, int32_t, const uint8_t*, int32_t) { (void)strlen(t); },
    [](int32_t, int32_t, int32_t, uint16_t, int32_t, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
    [](const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) {},
    [](int32_t, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
    [](const char* t, int32_t, int32_t) { return (int32_t)(8 * strlen(t)); },
};

inline uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace engc_fuzz

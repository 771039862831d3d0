// What Engine C's fuzz targets share: the game data with an empty character table, the script
// system started once, and a little-endian word reader.
#pragma once

#include <cstdint>

#include "game/engine_c/engine_c.h"
#include "game/foundation/game_data.h"

namespace engc_fuzz {

inline bool setup() {
    static uint16_t sjis[kSjisRows * kSjisColumns];
    static const GameData data = {0, 0, 0, {}, sjis};
    game_data_install(&data);
    cscr_system_start();
    return true;
}

inline uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace engc_fuzz

// Engine B's scaled sprite draw over the game-side sprite routines. Frame thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

// Nothing when the colour's alpha byte is 0 or the handle is empty; with the scale flag set the
// position, size and source rectangle are multiplied by the screen scale factors; depth in tenths.
void engb_draw_scaled_sprite(float x, float y, float z, float w, float h, const RefHandle* texture,
                             const uint32_t* colour, uint32_t scale, float sx, float sy, float sw, float sh,
                             uint32_t stage_param);

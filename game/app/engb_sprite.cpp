// Engine B's scaled sprite draw.
#include "game/app/engb_sprite.h"

#include "game/app/sprite_draw.h"
#include "game/util/scaled_draw.h"

void engb_draw_scaled_sprite(float x, float y, float z, float w, float h, const RefHandle* texture,
                             const uint32_t* colour, uint32_t scale, float sx, float sy, float sw, float sh,
                             uint32_t stage_param) {
    // The colour is read before the handle is looked at, so its pointer must never be null.
    if ((*colour >> 24) == 0 || !ncls_ptr_get_b(texture)) return;
    // The parameters are copies, so the caller's values stay unscaled. Depth is left out: z goes
    // to the sprite routine as it came.
    if (scale) {
        x *= screen_scale_x, w *= screen_scale_x, sx *= screen_scale_x, sw *= screen_scale_x;
        y *= screen_scale_y, h *= screen_scale_y, sy *= screen_scale_y, sh *= screen_scale_y;
    }
    rdr_sprite_draw(texture, *colour, stage_param, 1, x, y, z, w, h, sx, sy, sw, sh);
}

// The whole game's resolution-scaled sprite, rectangle, turned-sprite and line drawing: virtual
// screen units times the game-wide scale pair, truncated to whole pixels.
#include "game/engine_b/draw.h"
#include "game/foundation/handles.h"
#include "game/util/scaled_draw.h"

namespace {

// Multiplies first and drops the fraction afterwards: 5 units at a factor of 1.5 give 7.5, so 7
// pixels.
int32_t px(float v, float f) { return gutil_trunc_int(v * f); }
float pxf(float v, float f) { return (float)gutil_trunc_int(v * f); }

// x and widths on the horizontal factor; y on the vertical one; heights on the vertical one
// unless the draw keeps its proportions.
struct Factors {
    float x, y, h;
};
// With factors 4 across and 3 down, a 10 by 10 sprite becomes 40 by 40 when uniform and 40 by 30
// otherwise. Its y position uses 3 in both cases.
Factors factors(bool uniform) {
    return {screen_scale_x, screen_scale_y, uniform ? screen_scale_x : screen_scale_y};
}

}  // namespace

void engb_draw_scaled_sprite(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                             const uint8_t* colour, bool uniform, int32_t mode, float left, float top, float width,
                             float height) {
    const uint32_t word = engb_colour_word(colour);
    // A colour word with zero in its top byte draws nothing, so the scaling is skipped.
    if (!(word >> 24)) return;
    const Factors f = factors(uniform);
    int32_t sy = px((float)y, f.y);
    // One pixel row is corrected for seam textures. At a vertical factor of 1080/272, y 163 gives
    // 647.2, which truncates to 647 and is moved to 648.
    if (uniform && sy == 647 && engb_is_seam_texture(texture)) sy = 648;
    // Depth is passed unscaled. top and height use the sprite's height factor, not the one for its
    // y position.
    engb_draw_ops().sprite(texture, word, mode, 1, (float)px((float)x, f.x), (float)sy, (float)z,
                           (float)px((float)w, f.x), (float)px((float)h, f.h), pxf(left, f.x), pxf(top, f.h),
                           pxf(width, f.x), pxf(height, f.h));
}

void engb_draw_scaled_sprite_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour) {
    const uint32_t word = engb_colour_word(colour);
    if (!(word >> 24)) return;
    const Factors f = factors(false);
    engb_draw_ops().rect(px((float)x, f.x), px((float)y, f.y), z, px((float)w, f.x), px((float)h, f.h), word, 1);
}

// Takes fractions and scales them before truncating: x 10.5 at factor 2 gives 21, where a
// whole-number 10 gives 20. The seam correction is not applied here.
void engb_draw_scaled_sprite_c(const RefHandle* texture, const uint8_t* colour, bool uniform, int32_t mode, float x,
                               float y, float z, float w, float h, float left, float top, float width, float height) {
    const uint32_t word = engb_colour_word(colour);
    if (!(word >> 24)) return;
    const Factors f = factors(uniform);
    engb_draw_ops().sprite(texture, word, mode, 1, pxf(x, f.x), pxf(y, f.y), z, pxf(w, f.x), pxf(h, f.h),
                           pxf(left, f.x), pxf(top, f.h), pxf(width, f.x), pxf(height, f.h));
}

void engb_draw_scaled_sprite_d(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                               const uint8_t* colour, int32_t offset, int32_t extra, float left, float top,
                               float width, float height, float angle) {
    const uint32_t word = engb_colour_word(colour);
    if (!(word >> 24)) return;
    // One factor serves both width and height, since unequal factors would distort the shape as it
    // turns. Only the y position uses the vertical factor.
    const float sx = screen_scale_x;
    RefHandle copy;
    // The local handle must live through the draw call and be released after it. A return added in
    // between would leave it unreleased.
    handle_copy(&copy, texture);
    engb_draw_ops().rotated(px((float)x, sx), px((float)y, screen_scale_y), z, px((float)w, sx), px((float)h, sx), &copy,
                            px(left, sx), px(top, sx), px(width, sx), px(height, sx), word, px((float)offset, sx),
                            extra, 1, angle);
    handle_release(&copy);
}

void engb_draw_scaled_line(const uint8_t* colour, int32_t slot, float x0, float y0, float z, float x1, float y1) {
    // The end points go on unscaled together with both factors, and there is no early exit for a
    // zero top byte here.
    engb_thick_line(engb_colour_word(colour), slot, screen_scale_x, screen_scale_y, x0, y0, z, x1, y1);
}

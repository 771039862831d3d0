// Scaled drawing: the main game's rectangles and sprites in logical units of its 480 x 272 screen
// with colours on the 0..128 scale, turned into display pixels and packed colours for the
// game-side sprite routines, and the sprite record's handle calls. The game's integer
// interpolation, gutil_lerp_int, is in game/foundation/gfx_object.h.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"
#include "game/textures/glyph_trace.h"

// Logical units to display pixels (the game data's factors; ours map 480 x 272 to 1920 x 1080).
extern float screen_scale_x;
extern float screen_scale_y;

// A box of the glyph trace (game/textures/glyph_trace.h) in logical units.
struct ScaledTraceBox : GlyphTraceBox {
    ScaledTraceBox(const char* kind, float x, float y, float w, float h, bool when = true)
        : GlyphTraceBox(kind, x * screen_scale_x, y * screen_scale_y, w * screen_scale_x, h * screen_scale_y, when) {}
};

struct DrawRecord {
    RefHandle texture;
    const int32_t* colours;   // r, g, b, a on the 0..128 scale
    int32_t x, y, z, w, h;
    float src_left, src_top, src_right, src_bottom;
};

// The game-side sprite routines the drawing ends in: a textured sprite (float rectangle and
// source rectangle in texels), a flat rectangle, a textured rectangle with a colour at each corner
// (z in tenths), and the texture resource's name. Tests record them through their own table.
struct GutilSpriteOps {
    void (*sprite)(const RefHandle* texture, uint32_t colour, uint32_t stage_param, uint32_t slot, float x, float y,
                   float z, float w, float h, float sx, float sy, float sw, float sh);
    void (*rect)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, uint32_t slot);
    void (*grad)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture, int32_t sx,
                 int32_t sy, int32_t sw, int32_t sh, const uint32_t colours[4], uint32_t slot);
    const char* (*name)(const EngineResource* texture);   // null when it has none
};
const GutilSpriteOps& gutil_sprite_ops();
void gutil_sprite_ops_set(const GutilSpriteOps* ops);   // null: the default table

// A channel v becomes 2v below 128 and 255 from 128 up; r | g << 8 | b << 16 | a << 24.
uint32_t gutil_game_colour(const int32_t c[4]);
// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0.
int32_t gutil_trunc_int(float v);

void gutil_draw_scaled_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours);
void gutil_draw_scaled_sprite(DrawRecord* r, uint32_t flags);   // flags bit 0: uniform scaling

struct SpriteQuad {
    RefHandle texture;
    const int32_t* corner_colours;   // four corners of r, g, b, a on the 0..128 scale
    int32_t x, y, z;                 // z in tenths
    int32_t width, height;
    float src_left, src_top, src_right, src_bottom;
};

// One textured rectangle with its own colour at each corner; flags bit 0 keeps the proportions.
void gutil_draw_sprite_quad(SpriteQuad* q, uint32_t flags);
const char* gutil_sprite_name_ptr(const EngineResource* texture);

void gutil_handle_init_null(RefHandle* h);
void gutil_handle_holder_release(RefHandle* h);
EngineResource* gutil_handle_get(const RefHandle* h);

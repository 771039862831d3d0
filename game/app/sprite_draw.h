// The game's one-call sprite draws: textured rectangles (one colour or four corner colours) built
// as sprite objects and recorded under a screen-space projection set for the one draw, flat
// rectangles and turned textured quads. Coordinates are display pixels, depth is given in tenths.
// Frame thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"
#include "game/gfx/gfx_textures.h"
#include "game/textures/gtex_sprite.h"

struct RendererContext;

// The texture a handle holds (null for an empty handle; both are the same read) and its size in
// texels: plain reads, called for every drawn picture.
inline EngineResource* ncls_ptr_get(const RefHandle* h) { return h->obj; }
inline EngineResource* ncls_ptr_get_b(const RefHandle* h) { return h->obj; }
inline uint32_t ncls_tex_width(const EngineResource* t) { return ((const EngineTexture*)t)->width; }
inline uint32_t ncls_tex_height(const EngineResource* t) { return ((const EngineTexture*)t)->height; }
// The held texture's size; false for an empty handle.
bool ncls_tex_size(const RefHandle* h, uint32_t* w, uint32_t* h_out);

// The world matrix every sprite object gets.
const float* app_matrix_constant();

// handle must hold a texture (callers test it).
void rdr_sprite_draw(const RefHandle* texture, uint32_t colour, uint32_t stage_param, int32_t slot, float x, float y,
                     float z, float w, float h, float sx, float sy, float sw, float sh);
// colours: vertices 0..3 (top-left, top-right, bottom-left, bottom-right).
void rdr_sprite_draw_grad(int32_t x, int32_t y, uint32_t z, int32_t w, int32_t h, const RefHandle* texture, int32_t sx,
                          int32_t sy, int32_t sw, int32_t sh, const uint32_t* colours, int32_t slot);
void rdr_sprite_draw_int(int32_t x, int32_t y, uint32_t z, int32_t w, int32_t h, uint32_t colour, int32_t slot);
void rdr_slot_draw(uint32_t colour, int32_t slot, uint32_t mode, float x, float y, float z, float w, float h);
void rdr_quad_draw_int(int32_t x, int32_t y, uint32_t z, int32_t w, int32_t h, const RefHandle* texture, int32_t sx,
                       int32_t sy, float angle, int32_t sw, int32_t sh, uint32_t colour, int32_t e1, int32_t e2,
                       int32_t slot);

// A textured sprite object for the rectangle with its texture coordinates written and the texture
// bound as texture 0 of material stage 2.
void rdr_sprite_object_make(CountedRef* out, int32_t slot, uint32_t colour, const RefHandle* texture, float x, float y,
                            float depth, float w, float h, float sx, float sy, float sw, float sh);
// Entry index of the material stage's parameter table := value (its second word); an index past
// the table's count changes nothing.
void rdr_material_set_param(SpriteMaterial* material, uint32_t stage, uint32_t index, uint32_t value);
void rdr_record_sprite(RendererContext* ctx, GameSprite* sprite, float depth);
void rdr_quad_draw_slot(const RefHandle* texture, uint32_t colour, int32_t slot, float x, float y, float z, float w,
                        float h, float angle, float e1, float e2, float tu0, float tv0, float tu1, float tv1);
void rdr_quad_draw(const RefHandle* texture, uint32_t colour, KeyedStateObject* const* slot, float x, float y,
                   float z, float w, float h, float angle, float e1, float e2, float tu0, float tv0, float tu1,
                   float tv1);

// Where the draws end; tests set their own (null: the texture layer's quad recording, flat sprite
// and textured quad).
struct RdrSpriteSink {
    // The sprite's vertices are current when this is called; the sprite is released after it.
    void (*record)(RendererContext* ctx, GameSprite* sprite, uint32_t flag, float key2, float key1);
    void (*flat)(uint32_t colour, KeyedStateObject* const* slot, uint32_t mode, float x, float y, float z, float w,
                 float h);
    void (*quad_ex)(const RefHandle* texture, const uint32_t* colours, KeyedStateObject* const* slot, uint32_t mode,
                    float x, float y, float z, float w, float h, float angle, float e1, float e2, float tu0,
                    float tv0, float tu1, float tv1);
};
void rdr_sprite_sink_set(const RdrSpriteSink* sink);

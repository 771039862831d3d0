/*
 * Scales rectangles and sprites from logical units to display pixels, packs their colours and
 * hands them to a table of sprite routines. Each draw call first packs the colours and returns
 * early when nothing would be visible, then scales and truncates the coordinates. The table is the
 * game's own unless gutil_sprite_ops_set has put another in place. The sprite calls write the
 * scaled values back into the caller's record.
 */
#include "game/util/scaled_draw.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/gfx/gfx_textures.h"
#include "game/util/gutil_data.h"

// The two factors differ slightly, 4.0 across and about 3.97 down, which is why the sprite calls
// offer uniform scaling.
float screen_scale_x = 1920.0f / 480.0f;
float screen_scale_y = 1080.0f / 272.0f;

namespace {

// A texture's name field, not terminated when full.
constexpr size_t kTextureNameMax = sizeof(EngineTexture::name);

// The game-side sprite routines (game/app/sprite_draw.h).
const GutilSpriteOps kGameSprites = {
    [](const RefHandle* t, uint32_t colour, uint32_t stage_param, uint32_t slot, float x, float y, float z, float w,
       float h, float sx, float sy, float sw, float sh) {
        // An empty texture handle is dropped here, so such a sprite draws nothing.
        if (ncls_ptr_get_b(t)) rdr_sprite_draw(t, colour, stage_param, (int32_t)slot, x, y, z, w, h, sx, sy, sw, sh);
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, uint32_t slot) {
        rdr_sprite_draw_int(x, y, (uint32_t)z, w, h, colour, (int32_t)slot);
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, int32_t sx, int32_t sy, int32_t sw,
       int32_t sh, const uint32_t* colours, uint32_t slot) {
        if (ncls_ptr_get_b(t)) rdr_sprite_draw_grad(x, y, (uint32_t)z, w, h, t, sx, sy, sw, sh, colours, (int32_t)slot);
    },
    [](const EngineResource* t) -> const char* { return ((const EngineTexture*)t)->name; },
};
const GutilSpriteOps* g_sprites = &kGameSprites;

}  // namespace

const GutilSpriteOps& gutil_sprite_ops() { return *g_sprites; }
// Only the pointer is kept, so the table must live as long as it is in use.
void gutil_sprite_ops_set(const GutilSpriteOps* ops) { g_sprites = ops ? ops : &kGameSprites; }

// Channel values 64, 127 and 128 become 128, 254 and 255.
uint32_t gutil_game_colour(const int32_t c[4]) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++) out |= (uint32_t)(c[i] >= 128 ? 255 : (uint8_t)(2u * (uint32_t)c[i])) << (8 * i);
    return out;
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// answered before the cast. The limits are powers of two, which a float holds exactly.
int32_t gutil_trunc_int(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

void gutil_draw_scaled_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours) {
    const uint32_t colour = gutil_game_colour(colours);
    if ((colour >> 24) == 0) return;
    g_sprites->rect(gutil_trunc_int((float)x * screen_scale_x), gutil_trunc_int((float)y * screen_scale_y), z,
                    gutil_trunc_int((float)w * screen_scale_x), gutil_trunc_int((float)h * screen_scale_y), colour, 1);
}

// The record is scaled in place, so it has to be filled again before another draw; a second call
// would scale it twice.
void gutil_draw_scaled_sprite(DrawRecord* r, uint32_t flags) {
    const uint32_t colour = gutil_game_colour(r->colours);
    if ((colour >> 24) == 0) return;
    // Uniform scaling applies to the height and the source rows, while the y position keeps the
    // vertical factor. A height of 100 becomes 400 instead of 397.
    const float sx = screen_scale_x, sy = flags & 1 ? screen_scale_x : screen_scale_y;
    r->x = gutil_trunc_int((float)r->x * sx);
    r->y = gutil_trunc_int((float)r->y * screen_scale_y);
    r->w = gutil_trunc_int((float)r->w * sx);
    r->h = gutil_trunc_int((float)r->h * sy);
    r->src_left = (float)gutil_trunc_int(r->src_left * sx);
    r->src_top = (float)gutil_trunc_int(r->src_top * sy);
    r->src_right = (float)gutil_trunc_int(r->src_right * sx);
    r->src_bottom = (float)gutil_trunc_int(r->src_bottom * sy);
    // The record holds source edges, the routine takes a corner and a size.
    g_sprites->sprite(&r->texture, colour, 1, 1, (float)r->x, (float)r->y, (float)r->z, (float)r->w, (float)r->h,
                      r->src_left, r->src_top, r->src_right - r->src_left, r->src_bottom - r->src_top);
}

// Scales the quad in place, as gutil_draw_scaled_sprite does its record.
void gutil_draw_sprite_quad(SpriteQuad* q, uint32_t flags) {
    uint32_t colours[4];
    bool visible = false;
    for (int k = 0; k < 4; k++) {
        colours[k] = gutil_game_colour(q->corner_colours + 4 * k);
        // One corner with some alpha is enough to draw, because the colours blend across the
        // rectangle.
        visible |= (colours[k] >> 24) != 0;
    }
    if (!visible) return;
    const bool keep = flags & 1;
    const float sx = screen_scale_x, sy = keep ? screen_scale_x : screen_scale_y;
    auto scale_i = [](int32_t& v, float f) { v = gutil_trunc_int((float)v * f); };
    auto scale_f = [](float& v, float f) { v = (float)gutil_trunc_int(v * f); };
    scale_i(q->x, sx);
    scale_i(q->y, screen_scale_y);
    scale_i(q->width, sx);
    scale_i(q->height, sy);
    scale_f(q->src_left, sx);
    scale_f(q->src_right, sx);
    scale_f(q->src_top, sy);
    scale_f(q->src_bottom, sy);
    if (keep) {
        const char* name = gutil_sprite_name_ptr(q->texture.obj);
        const char* tall = gutil_data().quad_tall_texture;
        // Width and height are display pixels by now, so both the comparison with 158 and the
        // added row are in that unit. The bounded compare is needed because a full name field has
        // no terminator.
        if (name && tall && strncmp(name, tall, kTextureNameMax) == 0 && q->width != 158) q->height += 1;
    }
    // The routine works on a reference of its own, given back right after the call.
    RefHandle copy;
    handle_copy(&copy, &q->texture);
    g_sprites->grad(q->x, q->y, q->z, q->width, q->height, &copy, gutil_trunc_int(q->src_left),
                    gutil_trunc_int(q->src_top), gutil_trunc_int(q->src_right - q->src_left),
                    gutil_trunc_int(q->src_bottom - q->src_top), colours, 1);
    handle_release(&copy);
}

// An empty texture is answered here, so the table's name routine never gets a null from this call.
const char* gutil_sprite_name_ptr(const EngineResource* texture) { return texture ? g_sprites->name(texture) : nullptr; }

void gutil_handle_init_null(RefHandle* h) { handle_init_null(h); }
void gutil_handle_holder_release(RefHandle* h) { handle_release(h); }
EngineResource* gutil_handle_get(const RefHandle* h) { return h->obj; }

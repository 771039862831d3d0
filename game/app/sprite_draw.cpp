// The game's one-call sprite draws over the texture layer's sprite objects.
#include "game/app/sprite_draw.h"

#include "game/app/app.h"
#include "game/gfx/gfx_textures.h"
#include "game/render/gfx_recording.h"
#include "platform_modules/plt.h"

namespace {

// The texture layer's immediate textured quad from the sprite's current vertices and its stage-2
// texture; the quad holds its own reference to the texture.
void record_quad(RendererContext* ctx, GameSprite* s, uint32_t, float, float key1) {
    const TexturedVertex* v = s->vertices->copies[s->vertices->current];
    EngineTexture* t = (EngineTexture*)s->material.textures[2].slots[0].obj;
    const uint32_t colours[4] = {v[0].colour, v[1].colour, v[2].colour, v[3].colour};
    // The draw call below takes no context argument, so the global instance is pointed at ctx for
    // its duration and then put back.
    RendererContext* previous = rdr_context_instance;
    rdr_context_instance = ctx;
    // Vertices 0 and 3 are opposite corners, and the quad is rebuilt from them alone. Corners at
    // (10, 20) and (110, 70) give a position of (10, 20) and a size of 100 by 50.
    gtex_draw_sprite_textured(&t, colours, gtex_slot_ptr(s->slot), v[0].x, v[0].y, key1, v[3].x - v[0].x,
                              v[3].y - v[0].y, v[0].u, v[0].v, v[3].u, v[3].v, 0.0f, 0.0f, 0.0f);
    rdr_context_instance = previous;
}

void flat_sprite(uint32_t colour, KeyedStateObject* const* slot, uint32_t, float x, float y, float z, float w,
                 float h) {
    gtex_draw_sprite(colour, slot, x, y, z, w, h);
}

const RdrSpriteSink kDefaultSink = {record_quad, flat_sprite, gtex_draw_quad_ex};
// Never null, because rdr_sprite_sink_set falls back to the default; the draws call through it
// without a test.
const RdrSpriteSink* sink = &kDefaultSink;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Texture coordinates of a source rectangle: tu0, tv0, tu1, tv1.
void source_coords(const RefHandle* texture, float sx, float sy, float sw, float sh, float out[4]) {
    // The texture must be present with a size above zero, since both dimensions are divisors. For
    // a 256 by 128 texture, a source at (64, 32) of 128 by 64 gives 0.25, 0.25, 0.75, 0.75.
    const EngineResource* r = ncls_ptr_get_b(texture);
    const float W = (float)ncls_tex_width(r), H = (float)ncls_tex_height(r);
    out[0] = sx / W;
    out[1] = sy / H;
    out[2] = out[0] + sw / W;
    out[3] = out[1] + sh / H;
}

// Makes, textures and records one sprite under the screen projection; the colours (when given)
// replace the vertices' colour words.
void draw_textured(const RefHandle* texture, uint32_t colour, const uint32_t* colours, uint32_t stage_param,
                   int32_t slot, float x, float y, float depth, float w, float h, float sx, float sy, float sw,
                   float sh) {
    RefHandle copy;
    handle_copy(&copy, texture);
    CountedRef ref{};
    rdr_sprite_object_make(&ref, slot, colour, &copy, x, y, depth, w, h, sx, sy, sw, sh);
    handle_release(&copy);
    // Borrowed from ref, so s must not be used after the release at the end.
    GameSprite* s = (GameSprite*)ref.obj;
    if (colours) {
        TexturedVertex* v = s->vertices->copies[s->vertices->current];
        for (int i = 0; i < 4; i++) v[i].colour = colours[i];
    }
    plt_memcpy(s->world, app_matrix_constant(), sizeof s->world);
    rdr_material_set_param(&s->material, 2, 0, stage_param);

    RendererContext* ctx = app_instance()->renderer;
    float saved[16], ortho[16];
    // Saved by value so that the caller's projection can be restored once the sprite is recorded.
    plt_memcpy(saved, ctx->projection, sizeof saved);
    const AppOps* o = app_ops();
    // The volume spans the display's width and height, so x, y, w and h count in display pixels.
    app_ortho_matrix(ortho, 0.0f, (float)o->display_width(), 0.0f, (float)o->display_height(), -1000.0f, 50000.0f);
    gdev_set_projection(ctx, ortho);
    rdr_record_sprite(ctx, s, depth);
    gdev_set_projection(ctx, saved);
    // This function's hold on the sprite ends here, so a sink has to take what it needs before its
    // record call returns.
    counted_ref_release(&ref);
}

}  // namespace

// The sink is kept by pointer and must stay alive until another one is set; null brings back the
// default.
void rdr_sprite_sink_set(const RdrSpriteSink* s) { sink = s ? s : &kDefaultSink; }

bool ncls_tex_size(const RefHandle* h, uint32_t* w, uint32_t* h_out) {
    const EngineResource* t = ncls_ptr_get_b(h);
    // Both outputs keep their previous values when there is no texture.
    if (!t) return false;
    *w = ncls_tex_width(t);
    *h_out = ncls_tex_height(t);
    return true;
}

const float* app_matrix_constant() { return kIdentity; }

void rdr_sprite_object_make(CountedRef* out, int32_t slot, uint32_t colour, const RefHandle* texture, float x, float y,
                            float depth, float w, float h, float sx, float sy, float sw, float sh) {
    RefHandle copy;
    handle_copy(&copy, texture);
    gtex_sprite_create(out, gtex_sprite_manager, slot, colour, &copy, 2, 1, x, y, depth, w, h);
    handle_release(&copy);
    GameSprite* s = (GameSprite*)out->obj;
    SpriteVertexBuffer* b = s->vertices;
    // Holds the vertex buffer while its coordinates are rewritten; the release at the end of the
    // function balances it.
    gtex_object128_add_ref(b);
    TexturedVertex* v = b->copies[b->current];
    float c[4];
    source_coords(texture, sx, sy, sw, sh, c);
    // Indices into c, which holds tu0, tv0, tu1, tv1. The vertices become (tu0, tv0), (tu1, tv0),
    // (tu0, tv1) and (tu1, tv1), so 0 and 3 are the opposite corners that record_quad relies on.
    const int us[4] = {0, 2, 0, 2}, vs[4] = {1, 1, 3, 3};
    for (int i = 0; i < 4; i++) {
        v[i].u = c[us[i]];
        v[i].v = c[vs[i]];
    }
    // The default sink reads the texture back from stage 2, slot 0 of the material, so this
    // binding and record_quad have to change together.
    gtex_material_bind_texture(s, &s->material, 0, texture, 2);
    gtex_object128_release(b);
}

void rdr_material_set_param(SpriteMaterial* m, uint32_t stage, uint32_t index, uint32_t value) {
    SpriteParamTable& t = m->params[stage];
    // An index beyond the table's own count or beyond the array's capacity is ignored without
    // notice.
    if (index < t.count && index < (uint32_t)kSpriteStageSlots) t.entries[index][1] = value;
}

// The depth travels as the sink's last argument; record_quad uses it for the quad's depth and does
// not read one from the vertices.
void rdr_record_sprite(RendererContext* ctx, GameSprite* s, float depth) { sink->record(ctx, s, 0, 0.0f, depth); }

void rdr_sprite_draw(const RefHandle* texture, uint32_t colour, uint32_t stage_param, int32_t slot, float x, float y,
                     float z, float w, float h, float sx, float sy, float sw, float sh) {
    // Here z is in tenths: 25 becomes a depth of 2.5. The functions ending in _int and the
    // gradient draw do the same, while rdr_slot_draw, rdr_quad_draw_slot and rdr_quad_draw pass z
    // on undivided.
    draw_textured(texture, colour, nullptr, stage_param, slot, x, y, z / 10.0f, w, h, sx, sy, sw, sh);
}

void rdr_sprite_draw_grad(int32_t x, int32_t y, uint32_t z, int32_t w, int32_t h, const RefHandle* texture, int32_t sx,
                          int32_t sy, int32_t sw, int32_t sh, const uint32_t* colours, int32_t slot) {
    // The integer z is converted before the division, so 25 gives 2.5 and not 2. When given,
    // colours must hold four words in vertex order; null leaves the sprite with the 0xFFFFFFFF
    // passed here.
    draw_textured(texture, 0xFFFFFFFFu, colours, 1, slot, (float)x, (float)y, (float)z / 10.0f, (float)w, (float)h,
                  (float)sx, (float)sy, (float)sw, (float)sh);
}

void rdr_sprite_draw_int(int32_t x, int32_t y, uint32_t z, int32_t w, int32_t h, uint32_t colour, int32_t slot) {
    rdr_slot_draw(colour, slot, 0, (float)x, (float)y, (float)z / 10.0f, (float)w, (float)h);
}

void rdr_slot_draw(uint32_t colour, int32_t slot, uint32_t mode, float x, float y, float z, float w, float h) {
    // The default sink ignores mode; it matters only to a sink that reads it.
    sink->flat(colour, gtex_slot_ptr(slot), mode, x, y, z, w, h);
}

void rdr_quad_draw_int(int32_t x, int32_t y, uint32_t z, int32_t w, int32_t h, const RefHandle* texture, int32_t sx,
                       int32_t sy, float angle, int32_t sw, int32_t sh, uint32_t colour, int32_t e1, int32_t e2,
                       int32_t slot) {
    const EngineResource* r = ncls_ptr_get_b(texture);
    const float W = (float)ncls_tex_width(r), H = (float)ncls_tex_height(r);
    // Turns the source rectangle from texels into fractions of the texture. With a width of 128,
    // sx = 32 and sw = 64 give 0.25 and 0.75.
    rdr_quad_draw_slot(texture, colour, slot, (float)x, (float)y, (float)z / 10.0f, (float)w, (float)h, angle,
                       (float)e1, (float)e2, (float)sx / W, (float)sy / H, (float)(sx + sw) / W, (float)(sy + sh) / H);
}

void rdr_quad_draw_slot(const RefHandle* texture, uint32_t colour, int32_t slot, float x, float y, float z, float w,
                        float h, float angle, float e1, float e2, float tu0, float tv0, float tu1, float tv1) {
    rdr_quad_draw(texture, colour, gtex_slot_ptr(slot), x, y, z, w, h, angle, e1, e2, tu0, tv0, tu1, tv1);
}

void rdr_quad_draw(const RefHandle* texture, uint32_t colour, KeyedStateObject* const* slot, float x, float y,
                   float z, float w, float h, float angle, float e1, float e2, float tu0, float tv0, float tu1,
                   float tv1) {
    // The sink expects one colour per corner, so the single colour is repeated. The array is
    // local, and a sink that keeps the colours must copy them.
    const uint32_t c[4] = {colour, colour, colour, colour};
    sink->quad_ex(texture, c, slot, 0, x, y, z, w, h, angle, e1, e2, tu0, tv0, tu1, tv1);
}

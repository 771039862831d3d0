// Sprite objects and the textured quad with per-corner colours.
#include "game/textures/gtex_sprite.h"

#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

namespace {

// Builds a sprite as two zeroed heap blocks, the sprite and its vertex buffer, each with its own
// reference count, and fills in one textured rectangle. A sprite being destroyed gives up its
// texture references and its one reference to the vertex buffer, and lowers the manager's live
// total; the created total does not go down. Drawing a loose quad needs none of this and goes
// straight to the shared sprite draw.
SpriteManager manager_instance;

void buffer_destroy(CountedObject* self) { gmem_free(self); }
const CountedObjectOps kBufferOps = {[](CountedObject*) {}, buffer_destroy};

void sprite_destroy(CountedObject* self) {
    GameSprite* s = (GameSprite*)self;
    // Slots past a stage's count are visited too; creation zeroed the whole sprite, so they hold
    // null.
    for (SpriteTextureTable& t : s->material.textures)
        for (RefHandle& h : t.slots) handle_release(&h);
    gtex_object128_release(s->vertices);
    s->manager->live--;
    gmem_free(s);
}
const CountedObjectOps kSpriteOps = {[](CountedObject*) {}, sprite_destroy};

}  // namespace

SpriteManager* gtex_sprite_manager = &manager_instance;

void gtex_object128_add_ref(SpriteVertexBuffer* b) { counted_ref_add((CountedObject*)b); }

void gtex_object128_release(SpriteVertexBuffer* b) {
    CountedRef r{(CountedObject*)b};
    counted_ref_release(&r);
}

void gtex_sprite_create(CountedRef* out, SpriteManager* manager, int32_t slot, uint32_t colour,
                        const RefHandle* texture, uint32_t kind, int32_t program, float x, float y, float z, float w,
                        float h) {
    GameSprite* s = (GameSprite*)gmem_alloc(sizeof(GameSprite));
    SpriteVertexBuffer* b = (SpriteVertexBuffer*)gmem_alloc(sizeof(SpriteVertexBuffer));
    if (!s || !b) plt_fatal("gtex_sprite_create: the game heaps have no room for a sprite object");
    plt_memset(s, 0, sizeof *s);
    plt_memset(b, 0, sizeof *b);
    b->ops = &kBufferOps;
    b->refs = 1;
    // With x 10, y 20, w 4 and h 2 the corners are (10, 20), (14, 20), (10, 22) and (14, 22).
    const float px[4] = {x, x + w, x, x + w}, py[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; i++) b->copies[b->current][i] = {px[i], py[i], z, colour, 0.0f, 0.0f};
    s->ops = &kSpriteOps;
    s->refs = 1;
    s->manager = manager;
    s->slot = slot;
    s->kind = kind;
    s->program = program;
    s->vertices = b;
    s->material.textures[2].count = 1;
    s->material.params[2].count = 1;
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; i++) s->world[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Needs the count of stage 2 set above; with a count of 0 the bind returns without storing the
    // texture.
    gtex_material_bind_texture(s, &s->material, 0, texture, 2);
    manager->created++;
    manager->live++;
    out->obj = (CountedObject*)s;
}

void gtex_material_bind_texture(GameSprite*, SpriteMaterial* material, uint32_t index, const RefHandle* texture,
                                uint32_t stage) {
    SpriteTextureTable& t = material->textures[stage];
    if (index >= t.count || index >= (uint32_t)kSpriteStageSlots) return;
    handle_assign(&t.slots[index], texture);
}

void gtex_draw_quad_ex(const RefHandle* texture, const uint32_t* colours, KeyedStateObject* const* slot, uint32_t,
                       float x, float y, float z, float w, float h, float angle, float e1, float e2, float tu0,
                       float tv0, float tu1, float tv1) {
    EngineTexture* t = (EngineTexture*)texture->obj;
    gtex_draw_sprite_textured(&t, colours, slot, x, y, z, w, h, tu0, tv0, tu1, tv1, angle, e1, e2);
}

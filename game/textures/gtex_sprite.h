// Sprite objects: a counted object holding a material with per-stage texture and parameter
// tables, a counted vertex buffer of four textured vertices per frame copy and a world matrix,
// made by the sprite manager for one textured rectangle; and the textured quad with per-corner
// colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"
#include "game/render/gfx_draw.h"

constexpr int kSpriteStages = 3;
constexpr int kSpriteStageSlots = 4;
constexpr int kSpriteFrameCopies = 2;

// A parameter table: a 64-bit count, then 8-byte entries.
struct SpriteParamTable {
    uint64_t count;
    uint32_t entries[kSpriteStageSlots][2];
};
struct SpriteTextureTable {
    uint32_t count;
    uint32_t pad;
    RefHandle slots[kSpriteStageSlots];   // one reference each (or empty)
};
struct SpriteMaterial {
    SpriteTextureTable textures[kSpriteStages];
    SpriteParamTable params[kSpriteStages];
};

// The counted vertex buffer: copies[current] is the one the CPU writes this frame.
struct SpriteVertexBuffer {
    const CountedObjectOps* ops;
    int32_t refs;
    uint32_t current;
    TexturedVertex copies[kSpriteFrameCopies][4];
};

struct SpriteManager;
struct GameSprite {
    const CountedObjectOps* ops;   // slot 1 destroys and frees
    int32_t refs;
    SpriteManager* manager;
    int32_t slot;      // state slot index
    uint32_t kind;     // the value the callers give (2)
    int32_t program;   // program index
    SpriteMaterial material;
    SpriteVertexBuffer* vertices;   // one reference
    float world[16];
};
static_assert(offsetof(GameSprite, refs) == offsetof(CountedObject, refs));

struct SpriteManager {
    uint64_t created;     // sprite objects made
    int64_t live;         // not yet destroyed
};
extern SpriteManager* gtex_sprite_manager;

// out (empty) receives a new sprite with one reference: the material's stage 2 has one texture
// slot holding the handle's texture and one parameter entry; every vertex of the current copy gets
// its corner of the rectangle (0: x, y; 1: x + w, y; 2: x, y + h; 3: x + w, y + h), depth z and
// the colour; the world matrix is the identity.
void gtex_sprite_create(CountedRef* out, SpriteManager* manager, int32_t slot, uint32_t colour,
                        const RefHandle* texture, uint32_t kind, int32_t program, float x, float y, float z, float w,
                        float h);
// Texture slot index of the material's stage takes a reference to the handle's resource and drops
// the one it held; an index past the stage's count changes nothing.
void gtex_material_bind_texture(GameSprite* sprite, SpriteMaterial* material, uint32_t index,
                                const RefHandle* texture, uint32_t stage);

void gtex_object128_add_ref(SpriteVertexBuffer* buffer);
void gtex_object128_release(SpriteVertexBuffer* buffer);

// A textured quad with per-corner colours (0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right), turned by angle radians about its centre moved by (e1, e2) when the angle is not
// 0; an empty handle draws nothing.
void gtex_draw_quad_ex(const RefHandle* texture, const uint32_t* colours, KeyedStateObject* const* slot, uint32_t mode,
                       float x, float y, float z, float w, float h, float angle, float e1, float e2, float tu0,
                       float tv0, float tu1, float tv1);

// The 2D drawing set-up: the fourteen programs of the immediate 2D drawing with the vertex layout
// each one's vertices use, the default slot, and the game's FreeType library over the game heaps.
#pragma once

#include <cstdint>

#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"

struct FT_LibraryRec_;

struct SpriteProgramTable {
    ShaderProgram* programs[kSpritePrograms];    // one reference each; null for a program that did not load
    const VertexLayout* layouts[kSpritePrograms];   // records of the layout registry
};

extern SpriteProgramTable* gtex_sprite_programs;
// The slot a draw that names no other uses: entry 0 of the device's slot objects.
extern KeyedStateObject* gtex_default_slot;
extern FT_LibraryRec_* gtex_freetype;

struct PooledDrawBinding;
struct RefHandle;
// A retained textured rectangle: a pooled draw binding holding program `program` (0 to 13) of the
// table, a four-vertex buffer of its layout (corners (x, y), (x + w, y), (x, y + h), (x + w, y + h)
// at depth z, the colour at each, texture coordinates (0, 0) to (1, 1)), a resource set with the
// texture in stage 2's slot 0 when that stage has texture slots, and the slot object `slot`. *out
// gets the binding's one reference; what it held before is not released.
void gtex_quad_binding_create(PooledDrawBinding** out, const SpriteProgramTable* table, uint32_t slot,
                              uint32_t colour, const RefHandle* texture, uint32_t program, float x, float y,
                              float z, float w, float h);

// Once, after the device and every other layout registration of the start-up, before the first
// frame.
void gtex_2d_setup();

// FreeType's memory on the game heaps.
void* gtex_ft_malloc(uint64_t size);
void gtex_ft_free(void* p);
void* gtex_ft_realloc(void* p, uint64_t size);
// count x size zeroed bytes; null when the product does not fit in 64 bits.
void* gtex_ft_calloc(uint64_t count, uint64_t size);

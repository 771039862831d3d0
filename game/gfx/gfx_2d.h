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

// Once, after the device and every other layout registration of the start-up, before the first
// frame.
void gtex_2d_setup();

// FreeType's memory on the game heaps.
void* gtex_ft_malloc(uint64_t size);
void gtex_ft_free(void* p);
void* gtex_ft_realloc(void* p, uint64_t size);
// count x size zeroed bytes; null when the product does not fit in 64 bits.
void* gtex_ft_calloc(uint64_t count, uint64_t size);

// Texture creation: a texture object from the texture system's free list, initialised from a
// decoded description, and a texture decoded from an image file held in memory.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"
#include "game/gfx/gfx_textures.h"

// The texture code's one shared texture; dropped at the module's exit.
extern CountedRef gtex_shared_texture;

struct TextureDesc {
    void* pixels;
    void* palette;
    const char* name;
    uint32_t width, height;
    uint32_t palette_entries;
    uint32_t data_size;
    uint32_t mip_levels;   // at least 1
    uint32_t layers;       // at least 1
    int32_t format;        // engine format code; -1 none
    uint8_t header_flag;
    uint8_t image_flag;       // also register the texture as an image
    uint8_t pixels_in_file;   // the pixels were decoded in place inside the file
    uint32_t pitch;
    uint32_t data_offset;
    const void* parameter_block;
    uint64_t reserved[2];
};

// The texture class's initialisation from a description (slot 4 of a texture object's class).
typedef void (*TextureInitFn)(EngineTexture* self, const TextureDesc* desc, uint32_t kind, bool in_gpu_memory);
constexpr int kTextureInitSlot = 4;

// Frames a palette variant lives after its last selection.
constexpr int32_t kPaletteVariantFrames = 600;

// Gives back everything an initialisation took: the NVN texture, a render target's storage, the
// palette variants, and the storage and palette the texture owns.
void gtex_texture_release_storage(EngineTexture* t);
// Makes the palette index current; a paletted texture gets its full-colour variant for the index
// (made on first use from the 16 palette colours from 16 x index; kept 600 frames after its last
// selection). Palette indices past the palette's entries give transparent black.
void gtex_texture_select_palette(EngineTexture* t, int32_t index);
// Copies min(n, row pitch x height) bytes from src to the start of the texture's texels (nothing
// while it has none).
void gtex_texture_write_pixels(EngineTexture* t, const void* src, uint64_t n);
// What a draw binds for a texture: the variant of its current palette index (null while there is
// none), or the texture itself when it has no palette.
EngineTexture* gtex_texture_variant(const EngineTexture* t);

// *out: a texture with one reference, or null when the system is null or its free list is empty.
// The caller passes an empty handle.
void gtex_texture_create(RefHandle* out, TextureSystem* system, const TextureDesc* desc, uint32_t kind,
                         bool in_gpu_memory);
// A texture from an image file of size bytes (null when the file is no image, does not decode or
// no texture object is free; every buffer decoded for it is freed then).
void gtex_texture_from_memory(RefHandle* out, TextureSystem* system, const void* data, uint64_t size, const char* name,
                              bool in_place);

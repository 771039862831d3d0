/*
 * Registers three vertex layouts, creates the sprite programs and pairs each with one of those
 * layouts, then picks the default slot and starts FreeType on the game heaps. gtex_2d_setup does
 * all of it in one pass and leaves the results in three globals. The layout registry, the
 * shader-code heap and the device must exist before it runs. A layout that cannot be registered is
 * fatal, while a missing program, slot object or FreeType library leaves a null pointer and
 * start-up goes on.
 */
#include "game/gfx/gfx_2d.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_data.h"
#include "game/services/gsys_string.h"
#include "platform_modules/plt.h"

SpriteProgramTable* gtex_sprite_programs;
KeyedStateObject* gtex_default_slot;
FT_LibraryRec_* gtex_freetype;

namespace {

enum : int { kColourLayout = 0, kTextureLayout = 1, kColourTextureLayout = 2 };
// Indexed by program number, in step with the shader stage arrays read in gtex_2d_setup: program
// 2, for instance, takes the texture layout. Reordering one without the others gives a program
// vertices of the wrong shape.
const int kProgramLayouts[kSpritePrograms] = {
    kColourLayout, kColourTextureLayout, kTextureLayout,        kColourLayout,        kColourTextureLayout,
    kTextureLayout, kColourLayout,       kColourTextureLayout,  kColourTextureLayout, kColourLayout,
    kColourTextureLayout, kColourTextureLayout, kTextureLayout, kTextureLayout,
};

const VertexLayout* register_layout(const DataFormat* formats, uint32_t count, const char* name) {
    const uint32_t index = gdev_find_or_create_named(gdev_layout_registry, formats, count, name, 0);
    // Values from kLayoutNameTaken up are failures, not record numbers, so they must be caught
    // before the index is added to begin.
    if (index >= kLayoutNameTaken)
        plt_fatal("gtex_2d_setup: the 2D vertex layout \"%s\" cannot be registered (%#x)", name ? name : "", index);
    return gdev_layout_registry->begin + index;
}

void* ft_alloc(FT_Memory, long size) { return gtex_ft_malloc((uint64_t)size); }
void ft_free(FT_Memory, void* block) { gtex_ft_free(block); }
void* ft_realloc(FT_Memory, long, long size, void* block) { return gtex_ft_realloc(block, (uint64_t)size); }

void freetype() {
    FT_Memory memory = (FT_Memory)gtex_ft_malloc(sizeof *memory);
    if (!memory) {
        plt_log("gtex_2d_setup: no memory for FreeType's memory manager (error %d)", FT_Err_Unimplemented_Feature);
        return;
    }
    memory->user = nullptr;
    memory->alloc = ft_alloc;
    memory->free = ft_free;
    memory->realloc = ft_realloc;
    FT_Library library = nullptr;
    if (FT_Error e = FT_New_Library(memory, &library)) {
        plt_log("gtex_2d_setup: FreeType's library cannot be made (error %d)", e);
        // The library keeps using this record for its allocations, so it is freed only here, where
        // no library was made.
        gtex_ft_free(memory);
        return;
    }
    // FT_New_Library gives a library without modules; until the font drivers are added it can open
    // no face.
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    gtex_freetype = library;
}

}  // namespace

void* gtex_ft_malloc(uint64_t size) { return gmem_alloc(size); }
void gtex_ft_free(void* p) { gmem_free(p); }
void* gtex_ft_realloc(void* p, uint64_t size) { return gmem_realloc(p, size); }
void* gtex_ft_calloc(uint64_t count, uint64_t size) { return gmem_calloc(count, size); }

void gtex_2d_setup() {
    const GfxGameData& g = gfx_data();
    const DataFormat colour[2] = {{2, 3}, {12, 4}};
    const DataFormat texture[2] = {{2, 3}, {2, 2}};
    const DataFormat colour_texture[3] = {{2, 3}, {12, 4}, {2, 2}};
    const VertexLayout* layouts[3];
    layouts[kColourLayout] = register_layout(colour, 2, g.sprite_layout_names[0]);
    layouts[kTextureLayout] = register_layout(texture, 2, g.sprite_layout_names[1]);
    layouts[kColourTextureLayout] = register_layout(colour_texture, 3, g.sprite_layout_names[2]);

    SpriteProgramTable* t = gdev_new<SpriteProgramTable>();
    for (int k = 0; k < kSpritePrograms; k++) t->layouts[k] = layouts[kProgramLayouts[k]];
    for (int k = 0; k < kSpritePrograms; k++) {
        ShaderProgram* p = nullptr;
        gdev_program_create(&p, gdev_shader_memory, &g.sprite_first_stages[k], &g.sprite_second_stages[k]);
        // The table takes its own reference, then the creation reference is dropped, so the
        // table's is the one that remains.
        gdev_assign(&t->programs[k], p);
        gdev_release(p);
        // A program that did not load stays empty; the draws that need it leave it out.
        if (!p) continue;
        gdev_program_ops(p)->complete(p);
        OwnedString name = {(char*)gdev_empty_text, 0, kTextShared};
        gsys_string_printf(&name, g.sprite_program_name_format, k);
        gdev_program_ops(p)->set_name(p, name.text);
        owned_string_free(&name);
    }
    gtex_sprite_programs = t;

    const KeyedStateTable& slots = gdev_device->keyed;
    if (slots.object_count) {
        KeyedStateObject* first = slots.objects[0];
        gdev_assign(&gtex_default_slot, first);
    } else {
        plt_log("gtex_2d_setup: the device has no slot objects yet; the default slot stays empty");
    }
    freetype();
}

// The texture set-up's material and parameter records and keyed state class, and the weak default
// of the palette index that the texture code replaces.
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"
#include "game/gfx/gfx_variants.h"
#include "platform_modules/plt.h"

#define WEAK __attribute__((weak))

KeyedStateObject* gdev_default_keyed_state;

// ---------------------------------------------------------------------------------------------
// The texture set-up's records: materials, parameter objects, keyed state objects

namespace {

void keyed_nothing(KeyedStateObject*) {}
void keyed_delete(KeyedStateObject* o) { plt_operator_delete(o); }
void keyed_init(KeyedStateObject* o, uint32_t key) {
    o->key = key;
    o->a = o->b = 0;
}
void keyed_bind(KeyedStateObject*, GfxCommandBuffer*, RendererContext*) {}

}  // namespace

Material* gtex_material_take() {
    Material* m = gdev_new<Material>();
    m->ops = &gdev_material_class;
    return m;
}

void gtex_material_give(Material* m) { plt_operator_delete(m); }

ResourceSet* gtex_params_take() { return gdev_new<ResourceSet>(); }

// The set's lists sized from the program's reflections, its uniform data zeroed on the game heaps;
// a program with variants gets a variant set (the caller gives room for one).
void gtex_material_params_init(ResourceSet* s, ShaderProgram* const* program) {
    if (rdr_variant_directory(*program))
        rdr_variant_set_init((VariantResourceSet*)s, program);
    else
        rdr_resource_set_init(s, program, false);
}

WEAK uint32_t gtex_texture_palette_index(const EngineTexture*) { return 0; }

extern const KeyedStateObjectOps gtex_keyed_state_class = {keyed_nothing, keyed_delete, keyed_init, keyed_bind};

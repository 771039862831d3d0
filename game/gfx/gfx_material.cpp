// Materials: a program, its parameter object (a resource set of the kind the program asks for), a
// mesh, a keyed state object and four render-state words; and the texture slots of a parameter
// object.
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_variants.h"
#include "platform_modules/plt.h"

namespace {

// Drops what the material refers to but leaves the record itself, which material_delete then gives
// back.
void material_dtor(void* p) {
    Material* m = (Material*)p;
    gdev_clear(&m->keyed);
    gdev_mesh_assign(&m->mesh, nullptr);
    gdev_set_assign(&m->params, nullptr);
    gdev_clear(&m->program);
}

void material_delete(void* p) {
    material_dtor(p);
    gtex_material_give((Material*)p);
}

}  // namespace

const GfxCountedOps gdev_material_class = {material_dtor, material_delete};

// Gives the material a fresh parameter set whenever its program is set, so values and textures put
// in the previous set do not carry over.
void gdev_material_set_program(Material* m, ShaderProgram* const* program) {
    gdev_assign(&m->program, *program);
    ResourceSet* s;
    if (m->program && (gdev_program_ops(m->program)->parameter_kind(m->program) & 1)) {
        s = &gdev_new<VariantResourceSet>()->base;   // room for a set of either class
        // This local reference holds the set through its initialisation and is dropped at the end,
        // once m->params has taken the set.
        gdev_set_ref(s);
        gtex_material_params_init(s, &m->program);
        for (int i = 0; i < 3; i++) {
            ResourceSetStage& b = s->stages[i];
            // A stage that already has matrix data after the init keeps its block. Otherwise one
            // of the program's size is allocated, and a size of 0 leaves the pointer null.
            // Whatever block results is zeroed, so no uniform starts from leftover heap bytes.
            if (!b.matrix_data) {
                b.matrix_size = m->program->base.stages[i].matrix_size;
                if (b.matrix_size) {
                    b.matrix_data = (uint8_t*)gmem_alloc(b.matrix_size);
                    if (!b.matrix_data)
                        plt_fatal("gdev_material_set_program: the game heaps have no %u bytes of uniform data",
                                  b.matrix_size);
                }
            }
            if (b.matrix_data) plt_memset(b.matrix_data, 0, b.matrix_size);
        }
    } else {
        s = gtex_params_take();
        gdev_set_ref(s);
        ShaderProgram* none = nullptr;
        // A null program is passed as the address of a null pointer, never as a null address.
        gtex_material_params_init(s, m->program ? &m->program : &none);
    }
    gdev_set_assign(&m->params, s);
    gdev_set_release(s);
}

void gdev_params_set_resource(ResourceSet* const* params, uint32_t slot, EngineResource* const* resource,
                              uint32_t stage) {
    if (stage > 2) plt_fatal("gdev_params_set_resource: stage %u of a parameter object of three", stage);
    ResourceSetStage& b = (*params)->stages[stage];
    // A slot the stage does not have is ignored, while a bad stage number stops the program.
    if (slot >= b.texture_count) return;
    EngineResource* r = *resource;
    // The new reference comes before the old one is released, so setting the same resource again
    // cannot free it in between.
    if (r) gtex_resource_add_ref(r);
    EngineTexture* old = b.textures[slot].texture;
    b.textures[slot].texture = (EngineTexture*)r;
    if (old) rdr_resource_release((EngineResource*)old);
    b.textures[slot].word = r ? gtex_texture_palette_index((const EngineTexture*)r) : 0;
}

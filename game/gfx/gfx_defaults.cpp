// Weak default bodies of what the graphics code calls and other parts of the game build: the
// renderer's side of the device, and the texture set-up's material and parameter records and keyed
// state class. Each does what the graphics code needs
// of it; a strong definition anywhere replaces it.
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_recording.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

#define WEAK __attribute__((weak))

WEAK KeyedStateObject* gdev_default_keyed_state;

// ---------------------------------------------------------------------------------------------
// The draw submission: what an item leaves bound in the calling thread's recorder (its targets,
// rectangles and state) with the rectangles written into its command buffer; draws are counted.

WEAK void rdr_draw_submit(RendererContext* ctx, DrawItem* item) {
    Recorder* r = gdev_thread_recorder(ctx);
    switch (item->kind) {
    case kItemQuad:
    case kItemDraw:
    case kItemEffect:
        gdev_render_state_copy(&r->state, &item->state);
        if (item->kind == kItemDraw) __atomic_add_fetch(&ctx->draw_counter, 1, __ATOMIC_RELAXED);
        break;
    case kItemViewport:
    case kItemViewportInPass:
        r->viewport = item->params.viewport;
        ctx->ops->apply_viewport(ctx, &r->viewport, 1);
        break;
    case kItemBindTargets:
        gdev_assign(&r->targets, item->targets);
        r->word = item->params.bindings_flag;
        break;
    case kItemPassBegin:
        r->viewport = item->params.pass.viewport;
        r->scissor = item->params.pass.scissor;
        ctx->ops->apply_viewport(ctx, &r->viewport, 1);
        ctx->ops->apply_scissor(ctx, &r->scissor, 1);
        break;
    default: break;
    }
    if (item->done) item->done(ctx, item->done_arg);
}

// ---------------------------------------------------------------------------------------------
// The renderer's side of the device

WEAK void rdr_set_render_size(GfxDevice* device, uint32_t width, uint32_t height) {
    device->output_width = width;
    device->output_height = height;
}

WEAK void rdr_display_watch_thread(GfxDevice*) {}

// ---------------------------------------------------------------------------------------------
// The texture set-up's records: materials, parameter objects, keyed state objects

namespace {

uint64_t at_most(uint64_t v, uint64_t limit) { return v < limit ? v : limit; }

void params_dtor(void* p) {
    ResourceSet* s = (ResourceSet*)p;
    for (ResourceSetStage& b : s->stages) {
        for (uint64_t i = 0; i < b.texture_count; i++)
            if (EngineTexture* t = b.textures[i].texture) rdr_resource_release((EngineResource*)t);
        for (uint64_t i = 0; i < b.image_count; i++)
            if (EngineTexture* t = b.images[i]) rdr_resource_release((EngineResource*)t);
        for (uint64_t i = 0; i < b.storage_b_count; i++) gdev_release(b.storage_b[i]);
        for (uint64_t i = 0; i < b.storage_a_count; i++) gdev_release(b.storage_a[i]);
        for (uint64_t i = 0; i < b.uniform_count; i++) gdev_release(b.uniforms[i]);
        gmem_free(b.matrix_data);
        plt_memset(&b, 0, sizeof b);
    }
    gdev_clear(&s->program);
}

void params_delete(void* p) {
    params_dtor(p);
    plt_operator_delete(p);
}

const GfxCountedOps kParamsClass = {params_dtor, params_delete};

void keyed_nothing(KeyedStateObject*) {}
void keyed_delete(KeyedStateObject* o) { plt_operator_delete(o); }
void keyed_init(KeyedStateObject* o, uint32_t key) {
    o->key = key;
    o->a = o->b = 0;
}
void keyed_bind(KeyedStateObject*, GfxCommandBuffer*, RendererContext*) {}

}  // namespace

WEAK Material* gtex_material_take() {
    Material* m = gdev_new<Material>();
    m->ops = &gdev_material_class;
    return m;
}

WEAK void gtex_material_give(Material* m) { plt_operator_delete(m); }

WEAK ResourceSet* gtex_params_take() { return gdev_new<ResourceSet>(); }

// The set's lists sized from the program's reflections, its uniform data zeroed on the game heaps.
WEAK void gtex_material_params_init(ResourceSet* s, ShaderProgram* const* program) {
    s->ops = &kParamsClass;
    ShaderProgram* p = *program;
    gdev_ref(p);
    s->program = p;
    s->committed = s->reserved = s->in_frame_arena = 0;
    if (!p) return;
    for (int i = 0; i < 3; i++) {
        const ShaderStageReflection& r = p->base.stages[i];
        ResourceSetStage& b = s->stages[i];
        b.matrix_size = r.matrix_size;
        if (r.matrix_size && !b.matrix_data) {
            b.matrix_data = (uint8_t*)gmem_alloc(r.matrix_size);
            if (!b.matrix_data)
                plt_fatal("gtex_material_params_init: the game heaps have no %u bytes of uniform data", r.matrix_size);
            plt_memset(b.matrix_data, 0, r.matrix_size);
        }
        b.texture_count = at_most(r.texture_count, 32);
        b.image_count = at_most(r.image_count, 32);
        b.sampler_count = at_most(r.sampler_count, 16);
        for (uint64_t k = 0; k < b.sampler_count; k++) b.samplers[k] = {1, 0};
        b.storage_b_count = at_most(r.storage_b_count, 16);
        b.storage_a_count = at_most(r.storage_a_count, 16);
        b.uniform_count = at_most(r.uniform_count, 16);
    }
}

WEAK uint32_t gtex_texture_palette_index(const EngineTexture*) { return 0; }

WEAK extern const KeyedStateObjectOps gtex_keyed_state_class = {keyed_nothing, keyed_delete, keyed_init, keyed_bind};

// Callables the effect system hands to other code: the texture readers' allocation callback and
// the shader-parameter setters that draws carry to their submission.
#include "game/effects/fx.h"
#include "game/foundation/heaps.h"
#include "game/foundation/range.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_geometry.h"

const char* const fx_param_names[6] = {"ViewportSize", "TextureSize", "DepthParams", "DepthValueB", "DepthValueA",
                                       "DrawState"};

// ---------------------------------------------------------------------------------------------
// Texture memory

void* fx_texture_alloc(uint32_t& size) {
    const GameHeaps& h = gmem_heaps;
    Mspace* heap = size > h.threshold || (h.force_large & 1) ? h.large : h.small;
    if (heap)
        if (void* p = gmem_mspace_malloc(heap, size)) return p;
    const uint64_t n = size <= 512 ? 512 : ((uint64_t)size + 511) & ~511ull;
    GfxMemoryManager* m = gdev_memory;
    return m ? gmem_range_alloc(&m->range_a.heap, n, 512) : nullptr;
}

namespace {

uint64_t run_alloc(FxTextureAlloc*, void* size) { return (uint64_t)(uintptr_t)fx_texture_alloc(*(uint32_t*)size); }

}  // namespace

void fx_texture_alloc_make(AppCallable* c) { AppCallableKind<FxTextureAlloc, run_alloc>::store(c, {nullptr}); }

void fx_texture_reader_destroy(FxTextureReaderBase* r) {
    // In place when it lives in the wrapper's buffer, destroyed and freed when on the heap.
    if (r->alloc.active) app_callable_destroy(&r->alloc);
}

// ---------------------------------------------------------------------------------------------
// Shader parameters

namespace {

// One parameter of the set's program, with a reference on the program held for the call.
void set_one(ResourceSet* set, int name, uint32_t count, const uint32_t* values, uint32_t stage) {
    ShaderProgram* p = set ? set->program : nullptr;
    if (!p) return;
    gdev_ref(p);
    gtex_name_lookup(p, set, fx_param_names[name], count, values, stage);
    gdev_release(p);
}

uint64_t run_one(FxParamSetOne* self, void* arg) {
    set_one(*(ResourceSet**)arg, 5, 1, &self->value, 2);
    return 0;
}

uint64_t run_emitter(FxParamSetEmitter* self, void* arg) {
    ResourceSet* set = *(ResourceSet**)arg;
    set_one(set, 0, 2, self->p1, 2);
    set_one(set, 1, 4, self->p2, 2);
    set_one(set, 2, 4, self->p3, 2);
    set_one(set, 3, 1, &self->p4, 2);
    set_one(set, 4, 1, &self->p5, 0);
    set_one(set, 2, 4, self->p3, 0);
    set_one(set, 5, 1, &self->p7, 2);
    return 0;
}

}  // namespace

void fx_param_set_one_make(AppCallable* c, uint32_t value) {
    FxParamSetOne o = {};
    o.value = value;
    AppCallableKind<FxParamSetOne, run_one>::store(c, o);
}

void fx_param_set_emitter_make(AppCallable* c, const FxParamSetEmitter& values) {
    AppCallableKind<FxParamSetEmitter, run_emitter>::store(c, values);
}

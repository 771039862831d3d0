// The resource-set base class: committing a set's matrix data to graphics memory, dropping the
// references a stage holds, and the base destructor, which hands graphics memory back through the
// deferred-free queue because draws still in flight may read it.
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_draw.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

void release_buffers(GfxCounted** list, uint64_t* count) {
    for (uint64_t i = 0; i < *count; i++) gdev_release(list[i]);
    *count = 0;
}

// Whether a block lies in range allocator B's memory.
bool in_range_b(const void* block) {
    const GfxMemoryManager* m = gdev_memory;
    return m && gdev_range_holds(&m->range_b, (uint64_t)(uintptr_t)block);
}

}  // namespace

bool rdr_resource_set_commit(ResourceSet* s) {
    if (s->committed) return true;
    for (ResourceSetStage& st : s->stages) {
        if (!st.matrix_data) continue;
        const uint64_t n = gdev_round_up(st.matrix_size > 128 ? st.matrix_size : 128, 128);
        if (!gdev_memory) plt_fatal("rdr_resource_set_commit: graphics memory is not brought up");
        uint8_t* block = (uint8_t*)(uintptr_t)gdev_range_take(&gdev_memory->range_b, n, 128, "a resource set's matrix data");
        uint8_t* old = st.matrix_data;
        plt_memcpy(block, old, st.matrix_size);
        st.matrix_data = block;
        gmem_free(old);   // a block of the frame arena lies in neither heap and is left
    }
    s->committed = 1;
    return true;
}

void rdr_resource_set_stage_clear(ResourceSetStage* st) {
    release_buffers(st->uniforms, &st->uniform_count);
    release_buffers(st->storage_a, &st->storage_a_count);
    release_buffers(st->storage_b, &st->storage_b_count);
    st->sampler_count = 0;
    for (uint64_t i = 0; i < st->image_count; i++)
        if (EngineTexture* t = st->images[i]) rdr_resource_release((EngineResource*)t);
    st->image_count = 0;
    for (uint64_t i = 0; i < st->texture_count; i++)
        if (EngineTexture* t = st->textures[i].texture) rdr_resource_release((EngineResource*)t);
    st->texture_count = 0;
}

void gtex_pool_release(ResourceSet* s) {
    s->ops = (const GfxCountedOps*)&gdev_resource_set_class;
    if (!s->in_frame_arena)
        for (ResourceSetStage& st : s->stages) {
            if (!st.matrix_data) continue;
            if (in_range_b(st.matrix_data))
                gdev_deferred_free((uint64_t)(uintptr_t)st.matrix_data, kGfxFreeRangeB);
            else
                gmem_free(st.matrix_data);
            st.matrix_data = nullptr;
        }
    for (int i = 2; i >= 0; i--) rdr_resource_set_stage_clear(&s->stages[i]);
    gdev_clear(&s->program);   // a program whose count is already 0 is left alone
}

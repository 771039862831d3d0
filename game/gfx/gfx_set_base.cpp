// The resource-set base class: committing a set's matrix data to graphics memory, dropping the
// references a stage holds, and the base destructor, which hands graphics memory back through the
// deferred-free queue because draws still in flight may read it; and the set class with its
// construction and its bind of matrix blocks, buffers, textures and images.
#include "game/foundation/handles.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

// Carries a resource set from creation to release. rdr_resource_set_init takes a reference on the
// program and sizes each stage from its reflection, rdr_resource_set_commit can move the matrix
// data to range B, rdr_resource_set_bind records the set into a command buffer, and
// gtex_pool_release gives back what the set holds. Where the matrix data lies decides its
// treatment: committed and in_frame_arena tell the bind whether to copy it, while in_frame_arena
// and in_range_b tell the release how to free it.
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
        // At least 128 bytes, in multiples of 128: 40 becomes 128 and 200 becomes 256. Only
        // matrix_size bytes are copied below, so the tail is not written.
        const uint64_t n = gdev_round_up(st.matrix_size > 128 ? st.matrix_size : 128, 128);
        if (!gdev_memory) plt_fatal("rdr_resource_set_commit: graphics memory is not brought up");
        uint8_t* block = (uint8_t*)(uintptr_t)gdev_range_take(&gdev_memory->range_b, n, 128, "a resource set's matrix data");
        uint8_t* old = st.matrix_data;
        plt_memcpy(block, old, st.matrix_size);
        st.matrix_data = block;
        gmem_free(old);   // a block of the frame arena lies in neither heap and is left
    }
    // Later calls return at once, and the bind now uses the block directly instead of a scratch
    // copy.
    s->committed = 1;
    return true;
}

// Each count is set to 0 after its releases, so a second call releases nothing twice. Samplers are
// plain values and hold no references.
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
            // A committed block waits in the deferred queue. One never committed is heap memory
            // that the bind only copies from, so it goes back at once.
            if (in_range_b(st.matrix_data))
                gdev_deferred_free((uint64_t)(uintptr_t)st.matrix_data, kGfxFreeRangeB);
            else
                gmem_free(st.matrix_data);
            st.matrix_data = nullptr;
        }
    for (int i = 2; i >= 0; i--) rdr_resource_set_stage_clear(&s->stages[i]);
    gdev_clear(&s->program);   // a program whose count is already 0 is left alone
}

// ---------------------------------------------------------------------------------------------
// Resource sets

namespace {

// Buffer objects of a set's lists: slot 4 gives the range to bind, slot 6 prepares the object.
struct BoundBufferOps {
    void (*dtor)(void* self);
    void (*destroy)(void* self);
    void* slots23[2];
    const VertexBufferEntry* (*range)(GfxCounted* self);
    void* slot5;
    void (*prepare)(GfxCounted* self, NvnCommandBuffer* cmd);
};

const BoundBufferOps* buffer_ops(const GfxCounted* o) { return (const BoundBufferOps*)o->ops; }

uint64_t at_most(uint64_t v, uint64_t limit) { return v < limit ? v : limit; }

void set_dtor(void* p) { gtex_pool_release((ResourceSet*)p); }

void set_delete(void* p) {
    set_dtor(p);
    plt_operator_delete(p);
}

void set_nothing(void*) {}

}  // namespace

uint8_t rdr_resource_set_not_variant(ResourceSet*) { return 0; }

const ResourceSetOps gdev_resource_set_class = {set_dtor, set_delete, set_nothing, rdr_resource_set_bind,
                                                rdr_resource_set_not_variant};

// Stage memory must be cleared beforehand: matrix_data is tested before it is set, and the entries
// of the buffer, texture and image lists are not written here. A null program leaves the stages as
// they are.
void rdr_resource_set_init(ResourceSet* s, ShaderProgram* const* program, bool in_frame_arena) {
    s->ops = (const GfxCountedOps*)&gdev_resource_set_class;
    ShaderProgram* p = *program;
    if (p) gdev_ref(p);
    s->program = p;
    s->committed = s->reserved = 0;
    s->in_frame_arena = in_frame_arena ? 1 : 0;
    if (!p) return;
    for (int i = 0; i < 3; i++) {
        const ShaderStageReflection& r = p->base.stages[i];
        ResourceSetStage& b = s->stages[i];
        b.matrix_size = r.matrix_size;
        if (r.matrix_size && !b.matrix_data) {
            if (in_frame_arena) {
                b.matrix_data = (uint8_t*)(uintptr_t)gdev_scratch_gpu(r.matrix_size, 256);
            } else {
                b.matrix_data = (uint8_t*)gmem_alloc(r.matrix_size);
                if (!b.matrix_data)
                    plt_fatal("rdr_resource_set_init: the game heaps have no %u bytes of uniform data", r.matrix_size);
            }
            // Members nobody writes read as 0. The test matters for scratch memory, where getting
            // no block is not fatal here.
            if (b.matrix_data) plt_memset(b.matrix_data, 0, r.matrix_size);
        }
        // Counts are cut to fixed limits: a reflection count of 40 textures gives 32.
        b.texture_count = at_most(r.texture_count, 32);
        b.image_count = at_most(r.image_count, 32);
        b.sampler_count = at_most(r.sampler_count, 16);
        for (uint64_t k = 0; k < b.sampler_count; k++) b.samplers[k] = {1, 0};
        b.storage_b_count = at_most(r.storage_b_count, 16);
        b.storage_a_count = at_most(r.storage_a_count, 16);
        b.uniform_count = at_most(r.uniform_count, 16);
    }
}

void rdr_resource_set_bind(ResourceSet* set, NvnCommandBuffer* cb, ShaderProgram** override_program) {
    // An override replaces the set's program for this bind only. The reference taken next keeps P
    // alive until the release at the end.
    ShaderProgram* P = override_program && *override_program ? *override_program : set->program;
    if (!P) return;
    gdev_ref(P);
    // Maps the stage index to the number the NVN calls take: 0 to 0, 1 to 2, and 2 to 1, or to 5
    // when the program's kind is 3.
    const int numbers[3] = {0, 2, P->base.kind == 3 ? 5 : 1};
    const GfxMemoryManager* mem = gdev_memory;
    for (int s = 0; s < 3; s++) {
        const int g = numbers[s];
        ResourceSetStage& S = set->stages[s];
        const ShaderStageReflection& R = P->base.stages[s];
        const int32_t b = R.matrix_binding;
        if (b >= 0 && S.matrix_size) {
            if (b >= 14) plt_fatal("rdr_resource_set_bind: matrix block binding %d lies outside 0..13", b);
            uint64_t a = (uint64_t)(uintptr_t)S.matrix_data;
            // Uncommitted heap data is copied to scratch memory at each bind, so later writes to
            // the set do not reach binds already recorded. If no scratch block is had, a is 0 and
            // the matrix block is not bound.
            if (!set->committed && !set->in_frame_arena) {
                a = gdev_scratch_gpu(S.matrix_size, 256);
                if (a) plt_memcpy((void*)(uintptr_t)a, S.matrix_data, S.matrix_size);
            }
            if (a) {
                const uint64_t gpu = gdev_gpu_address(a);
                // Data in range A is flushed before the bind so that the GPU sees the CPU's
                // writes. a >= cpu_a comes first because the difference is unsigned; the flush
                // offset counts from cpu_a.
                if (mem && a >= mem->cpu_a && a - mem->cpu_a < mem->size_a)
                    gdev_nvn(NvnSlot::MemoryPoolFlushMappedRange, &mem->pool_a->pool, a - mem->cpu_a, R.block_sizes[b]);
                gdev_nvn(NvnSlot::CommandBufferBindUniformBuffer, cb, g, b, gpu, R.block_sizes[b]);
            }
        }
        for (uint32_t k = 0; k < R.uniform_count && k < S.uniform_count; k++) {
            GfxCounted* o = S.uniforms[k];
            // This binding belongs to the matrix data handled above; a list entry bound here would
            // replace it.
            if ((int32_t)k == b || !o) continue;
            const VertexBufferEntry* e = buffer_ops(o)->range(o);
            buffer_ops(o)->prepare(o, cb);
            gdev_nvn(NvnSlot::CommandBufferBindUniformBuffer, cb, g, k, e->gpu, e->size);
        }
        // A and B share slot numbers, and A wins where it has an object: with slots 0 and 1 filled
        // in A and 0 to 3 in B, 0 and 1 come from A, 2 and 3 from B.
        const uint32_t storage = R.storage_a_count > R.storage_b_count ? R.storage_a_count : R.storage_b_count;
        for (uint32_t i = 0; i < storage; i++) {
            GfxCounted* o = i < S.storage_a_count ? S.storage_a[i] : nullptr;
            if (!o && i < S.storage_b_count) o = S.storage_b[i];
            if (!o) continue;
            gdev_ref(o);
            buffer_ops(o)->prepare(o, cb);
            const VertexBufferEntry* e = buffer_ops(o)->range(o);
            gdev_nvn(NvnSlot::CommandBufferBindStorageBuffer, cb, g, i, e->gpu, e->size);
            gdev_release(o);
        }
        for (uint32_t i = 0; i < R.texture_count && i < S.texture_count; i++) {
            EngineTexture* T = S.textures[i].texture;
            if (!T) continue;
            // This temporary reference covers the handle lookup and the bind, and is dropped right
            // after.
            gtex_resource_add_ref((EngineResource*)T);
            const uint32_t sampler = gdev_sampler_for(&S, i, 1);
            const uint64_t handle = gdev_nvn(NvnSlot::DeviceGetTextureHandle, gdev_nvn_device, T->texture_id, sampler);
            gdev_nvn(NvnSlot::CommandBufferBindTexture, cb, g, i, handle);
            rdr_resource_release((EngineResource*)T);
        }
        for (uint32_t i = 0; i < R.image_count && i < S.image_count; i++) {
            EngineTexture* I = S.images[i];
            if (!I) continue;
            // An image has no sampler, so its handle depends on the image id alone.
            const uint64_t handle = gdev_nvn(NvnSlot::DeviceGetImageHandle, gdev_nvn_device, I->image_id);
            gdev_nvn(NvnSlot::CommandBufferBindImage, cb, g, i, handle);
        }
    }
    gdev_release(P);
}

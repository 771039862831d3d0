// Once per frame: the device's hook, the deferred frees whose bank comes round again, the
// countdowns of the objects texture objects retain, the scratch ring and the shader heap's hook.
#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

void carry_out(const DeferredFree& e) {
    switch (e.kind) {
    case kGfxFreeRangeA: gmem_range_free(&gdev_memory->range_a.heap, (void*)(uintptr_t)e.address); break;
    case kGfxFreeRangeB: gmem_range_free(&gdev_memory->range_b.heap, (void*)(uintptr_t)e.address); break;
    case kGfxFreeHeap:
        if (e.address) gmem_free((void*)(uintptr_t)e.address);
        break;
    default: break;
    }
}

// Advances current first and then drains the bank it lands on. An entry queued while bank 1 is
// current therefore waits while the turns go to 2 and 0, and is freed on the third call, when 1
// comes up again.
void deferred_frees() {
    DeferredFreeQueue* q = gdev_free_queue;
    DeferredFree* copy = nullptr;
    uint32_t n;
    {
        AppSpinGuard g(&q->lock);
        q->current = (uint16_t)((q->current + 1) % 3);
        n = q->counts[q->current];
        if (n) {
            // The entries are copied out so that the frees themselves run after the spin lock is
            // dropped.
            copy = (DeferredFree*)gmem_alloc(n * sizeof(DeferredFree));
            if (!copy) plt_fatal("gdev_frame_maintenance: the game heaps have no room for %u deferred frees", n);
            plt_memcpy(copy, q->banks[q->current], n * sizeof(DeferredFree));
        }
        // Must happen under the same lock as the turn, because producers append to this bank as
        // soon as the guard ends.
        q->counts[q->current] = 0;
    }
    for (uint32_t i = 0; i < n; i++) carry_out(copy[i]);
    gmem_free(copy);
}

void age_retained() {
    TextureSystem* t = gdev_textures;
    plt_mutex_lock(&t->lock);
    // The list is circular and in_use_head is its sentinel, so the walk ends when it meets that
    // address again.
    EngineTexture* head = (EngineTexture*)&t->in_use_head;
    for (EngineTexture* e = t->in_use_head.next; e != head; e = e->next) {
        for (RbNode* n = e->retained.first; n;) {
            RetainedEntry* r = (RetainedEntry*)n;
            // The successor is fetched before r can be erased and freed.
            n = rb_next(n);
            // Tests the value before the decrement: a countdown of 2 survives two passes and is
            // released on the third.
            if (r->countdown-- >= 1) continue;
            rb_erase(&e->retained, &r->node);
            if (r->resource) rdr_resource_release(r->resource);
            gmem_free(r);
        }
    }
    plt_mutex_unlock(&t->lock);
}

}  // namespace

void gdev_frame_maintenance() {
    gdev_device->ops->frame(gdev_device);
    deferred_frees();
    age_retained();
    FrameScratchRing* r = gdev_scratch;
    r->frame = (r->frame + 1) % 3;
    r->gpu_fill = 0;
    r->cpu_fill = 0;
    gdev_shader_memory->owner.ops->frame(&gdev_shader_memory->owner);
}

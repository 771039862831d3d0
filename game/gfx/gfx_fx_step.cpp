#include "game/gfx/gfx_fx_step.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/effects/fx.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"

namespace {

constexpr uint32_t kScratchWindow = 64 * 1024, kScratchReserve = kScratchWindow + 128;

// Reserves a window's bytes of a region of the frame under the refill's own lock; a region without
// room leaves its fill as it is and gives no window.
void refill(uint32_t* lock, uint32_t* fill, uint32_t capacity, uint64_t base, int which) {
    uint64_t start = 0;
    {
        AppSpinGuard g(lock);
        // Other users of the region take from it without this lock.
        uint32_t old = __atomic_load_n(fill, __ATOMIC_RELAXED);
        while ((uint64_t)capacity >= (uint64_t)old + kScratchReserve)
            if (__atomic_compare_exchange_n(fill, &old, old + kScratchReserve, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
                start = base + (((uint64_t)old + 127) & ~uint64_t{127});
                break;
            }
    }
    uint64_t* w = gdev_thread_draw_state()->fx_scratch[which];
    w[0] = start;
    w[1] = start ? start + kScratchWindow : 0;
}

}  // namespace

void fx_alloc_frame_scratch() {
    static uint32_t lock;
    static uint32_t none;
    FrameScratchRing* r = gdev_scratch;
    if (r) refill(&lock, &r->gpu_fill, r->gpu_size, r->gpu[r->frame], 0);
    else refill(&lock, &none, 0, 0, 0);
}

void fx_alloc_frame_scratch_cpu() {
    static uint32_t lock;
    static uint32_t none;
    FrameScratchRing* r = gdev_scratch;
    if (r) refill(&lock, &r->cpu_fill, r->cpu_size, r->cpu[r->frame], 1);
    else refill(&lock, &none, 0, 0, 1);
}

void fx_resource_frame_step() {
    fx_alloc_frame_scratch_cpu();
    fx_alloc_frame_scratch();
    EffectManager* m = fx_manager;
    if (!m) return;
    AppSpinGuard g(&m->resource_lock);
    for (FxMapLink* l = m->resources.head.next; l; l = l->next) {
        FxResource* r = ((FxMapNode<int32_t, FxResource*>*)l)->value;
        if (!r || !r->objects) continue;
        for (int32_t i = 0; i < r->object_count; i++)   // the count is read again after every call
            if (FxObject* o = r->objects[i]) o->ops->age(o);
        plt_mutex_lock(&r->instances_lock);
        for (FxMapLink* c = r->instances.head.next; c;) {
            auto* n = (FxMapNode<FxObject*, FxWeakRef>*)c;
            c = c->next;
            if (!fx_weak_expired(&n->value)) continue;
            PltSharedCount* control = n->value.control;
            fx_map_erase(&r->instances, n);
            if (control) plt_shared_release_weak(control);
        }
        plt_mutex_unlock(&r->instances_lock);
    }
}

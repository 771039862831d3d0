#include "game/gfx/gfx_fx_step.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/effects/fx.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"

namespace {

constexpr uint64_t kScratchWindow = 64 * 1024, kScratchAlignment = 128;

// Takes a window of the frame's GPU stream (which 0) or CPU stream (1) under the refill's own lock
// (other users of the streams take from them without it); a stream without room, or no ring, gives
// no window.
void refill(int which) {
    static uint32_t locks[2];
    uint64_t start = 0;
    if (gdev_scratch) {
        AppSpinGuard g(&locks[which]);
        start = which ? gdev_scratch_cpu(kScratchWindow, kScratchAlignment)
                      : gdev_scratch_gpu(kScratchWindow, kScratchAlignment);
    }
    uint64_t* w = gdev_thread_draw_state()->fx_scratch[which];
    w[0] = start;
    w[1] = start ? start + kScratchWindow : 0;
}

}  // namespace

void fx_alloc_frame_scratch() { refill(0); }
void fx_alloc_frame_scratch_cpu() { refill(1); }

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

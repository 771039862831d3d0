#include "game/gfx/gfx_fx_step.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/effects/fx.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"

namespace {

constexpr uint64_t kScratchWindow = 64 * 1024, kScratchAlignment = 128;

void frame_window(int which, uint64_t start) {
    uint64_t* w = gdev_thread_draw_state()->fx_scratch[which];
    w[0] = start;
    w[1] = start ? start + kScratchWindow : 0;
}

}  // namespace

void fx_alloc_frame_scratch() { frame_window(0, gdev_scratch_gpu(kScratchWindow, kScratchAlignment)); }
void fx_alloc_frame_scratch_b() { frame_window(1, gdev_scratch_cpu(kScratchWindow, kScratchAlignment)); }

void fx_resource_frame_step() {
    fx_alloc_frame_scratch_b();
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

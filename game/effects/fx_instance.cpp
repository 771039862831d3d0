/*
 * Takes effect instances from a pool's free list, or from the heap when the list is empty, and
 * puts them back at the last reference. The pool's lock covers the list and the live count.
 */
#include "game/effects/fx_instance.h"

#include <cstring>

#include "game/foundation/spin_lock.h"
#include "platform_modules/plt.h"

EffectInstancePool* fx_instance_pool;

FxHandle fx_instance_create(EffectInstancePool* m, int32_t group, EffectName name) {
    EffectInstance* e;
    {
        AppSpinGuard g(&m->lock);
        e = m->free;
        if (e) m->free = e->next_free;
        m->live++;
    }
    if (!e) e = (EffectInstance*)plt_operator_new(sizeof(EffectInstance));
    // A reused instance still carries its old fields and list link, so all is zeroed before the
    // non-zero defaults.
    memset(e, 0, sizeof *e);
    e->pool = m;
    e->refs = 1;
    e->selection = -1;
    e->scale[0] = e->scale[1] = 1.0f;
    fx_instance_bind(e, group, name);
    return {e};
}

void fx_instance_bind(EffectInstance* e, int32_t group, EffectName name) {
    e->group = group;
    e->name = name;
}

void fx_instance_select(EffectInstance* e, int32_t selection, int32_t, int32_t) { e->selection = selection; }

void fx_instance_set_active(EffectInstance* e, uint8_t value) { e->active = value; }

void fx_instance_set_frame(EffectInstance* e, int32_t frame) {
    e->frame = (float)frame;
    e->keyframe = frame;
}

void fx_instance_clear(EffectInstance*) {}

void fx_instance_add_ref(EffectInstance* e) { __atomic_add_fetch(&e->refs, 1, __ATOMIC_ACQ_REL); }

void fx_instance_release(EffectInstance* e) {
    // Only the caller that takes the count from 1 to 0 goes on, so the instance joins the free
    // list once.
    if (__atomic_sub_fetch(&e->refs, 1, __ATOMIC_ACQ_REL) != 0) return;
    fx_instance_clear(e);
    EffectInstancePool* m = e->pool;
    AppSpinGuard g(&m->lock);
    e->next_free = m->free;
    m->free = e;
    m->live--;
}

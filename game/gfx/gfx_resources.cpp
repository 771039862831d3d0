// Engine resources: the last release finishes a texture object at once (back to the texture
// system's free list) or ten frames later through a record of the object registry.
#include "game/foundation/handles.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "game/services/frame.h"
#include "platform_modules/plt.h"

namespace {

EngineTexture* texture(EngineResource* r) { return (EngineTexture*)r; }

// Runs the object's destroy operation and moves a texture-system object to the free list's head.
void finish(EngineResource* r) {
    EngineTexture* t = texture(r);
    ((void (*)(EngineResource*))t->ops[6])(r);
    TextureSystem* s = gdev_textures;
    if (!s) return;
    plt_mutex_lock(&s->lock);
    if (t >= s->textures && s->texture_count > 0 && t <= s->textures + (s->texture_count - 1)) {
        if (t->prev) t->prev->next = t->next;
        if (t->next) t->next->prev = t->prev;
        EngineTexture* head = (EngineTexture*)&s->free_head;
        EngineTexture* first = s->free_head.next;
        t->prev = head;
        t->next = first;
        s->free_head.next = t;
        if (first) first->prev = t;
    }
    plt_mutex_unlock(&s->lock);
}

struct DeferredRelease {
    RegisteredObject base;
    EngineResource* resource;   // no reference: its count was 0 when the record was made
    int32_t frames_left;
};

void release_delete(RegisteredObject* o) {
    gsys_registry_remove(gsys_registry, o);
    plt_operator_delete(o);
}

void release_nothing(RegisteredObject*) {}

// Once per registry tick; on the tenth the resource is finished, unless something took a
// reference again meanwhile: then it is kept (its next last release finishes it).
void release_step(RegisteredObject* o) {
    DeferredRelease* d = (DeferredRelease*)o;
    if (--d->frames_left) return;
    const int32_t refs = __atomic_load_n(&texture(d->resource)->refs, __ATOMIC_ACQUIRE);
    if (refs)
        plt_log("rdr_resource_release: a resource released ten frames ago holds %d references again; it is kept",
                refs);
    else
        finish(d->resource);
    release_delete(o);
}

const RegisteredObjectOps kDeferredReleaseClass = {release_nothing, release_delete, release_step};

}  // namespace

void rdr_resource_release(EngineResource* r) {
    if (!r) return;
    int32_t* count = &texture(r)->refs;
    int32_t before = __atomic_load_n(count, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(count, &before, before - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    }
    if (before != 1) return;
    if (texture(r)->destroy_now) {
        finish(r);
        return;
    }
    if (!gsys_registry) plt_fatal("rdr_resource_release: a deferred release needs the object registry, which is not made");
    DeferredRelease* d = (DeferredRelease*)plt_operator_new(sizeof(DeferredRelease));
    plt_memset(d, 0, sizeof *d);
    d->base.ops = &kDeferredReleaseClass;
    d->base.priority = kRegistryPriority;
    d->resource = r;
    d->frames_left = 10;
    gsys_registry_add(gsys_registry, &d->base, "rdr_resource_release");
}

/*
 * Tears down, resizes and renames render objects, calling through the operation table each object
 * carries, so a derived class can supply the rebuild itself. Names live in OwnedString buffers
 * from the game heaps, while the objects and owned blocks go back through the platform's operator
 * delete. Both destructors first point the object at its base table and then give up what it
 * holds.
 */
#include "game/foundation/gfx_object.h"

#include "game/foundation/app_callable.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

namespace {

void base_delete(GfxObject* o) {
    app_handle_triples_destroy(o);
    plt_operator_delete(o);
}
void base_pure(GfxObject*) { app_trap(); }
void base_rebuild(GfxObject*, int32_t, int32_t, int32_t, int32_t, CountedRef*) { app_trap(); }
uint64_t base_renamed(GfxObject*, OwnedString*) { app_trap(); }

}  // namespace

const GfxObjectOps gfx_object_base_ops = {app_handle_triples_destroy, base_delete, base_pure, base_rebuild,
                                          base_rebuild, base_pure, base_pure, base_renamed};

void app_handle_triples_clear(GfxObject* o) {
    for (CountedRef& r : o->first) counted_ref_reset(&r, nullptr);
    for (CountedRef& r : o->second) counted_ref_reset(&r, nullptr);
}

void app_handle_triples_destroy(GfxObject* o) {
    // From here on, a call made through the table during teardown lands on the base entries and
    // not on those of a derived class.
    o->ops = &gfx_object_base_ops;
    app_handle_triples_clear(o);
    o->field16 = 0;
    // The clear has already nulled these slots, so the loops find nothing left to drop; they run
    // last to first, as member destructors do.
    for (int i = 2; i >= 0; i--) counted_ref_release(&o->second[i]);
    for (int i = 2; i >= 0; i--) counted_ref_release(&o->first[i]);
    owned_string_free(&o->name);
}

void gfx_object_resize(GfxObject* o, int32_t width, int32_t height) {
    if (width == o->width && height == o->height) return;
    // Read before before_rebuild runs: the hook gets the object and may change its state, yet the
    // choice of rebuild depends on the state at entry.
    bool live = o->state == 1;
    CountedRef keep;
    // This extra reference keeps the object in second[0] alive if the hook clears the triples: a
    // count of 1 becomes 2 here and falls back to 1.
    counted_ref_copy(&keep, &o->second[0]);
    o->ops->before_rebuild(o);
    CountedRef arg;
    counted_ref_copy(&arg, &keep);
    (live ? o->ops->rebuild_live : o->ops->rebuild)(o, o->param12, width, height, o->param44, &arg);
    counted_ref_release(&arg);
    counted_ref_release(&keep);
}

void gfx_object_set_name(GfxObject* o, const char* text) {
    owned_string_assign(&o->name, text);
    // An object in state -1 still stores the new name, but its table is not told.
    if (o->state == 0 || o->state == 1) o->ops->renamed(o, &o->name);
}

void owned_string_assign(OwnedString* s, const char* text) {
    // The old buffer is freed before text is read, so text must not point into it. A buffer that
    // is not owned is simply forgotten.
    if (s->text && s->owned == 1) {
        gmem_free(s->text);
        s->text = nullptr;
    }
    s->owned = 1;
    uint64_t n = plt_strlen(text);
    s->length = n;
    char* b = (char*)gmem_alloc(n + 1);
    if (!b) plt_fatal("owned_string_assign: the game heaps have no %llu bytes for a name", (unsigned long long)n + 1);
    plt_memcpy(b, text, n);
    b[n] = 0;
    s->text = b;
}

void owned_string_free(OwnedString* s) {
    if (s->owned == 1 && s->text) gmem_free(s->text);
}

uint64_t app_usec_to_nsec(uint64_t us) { return us * 1000u; }
// Bit 0 alone decides: 2 gives false, 3 gives true.
bool app_bool_normalise(uint64_t value) { return value & 1; }

int32_t gutil_lerp_int(int32_t a, int32_t b, int32_t step, int32_t steps) {
    if (steps == 0) return 0;
    // Unsigned arithmetic wraps where signed overflow would be undefined. With a 10, b 20, step 1
    // and steps 4 the sum is 20 + 30 = 50, and the division truncates to 12.
    const int32_t s = (int32_t)((uint32_t)b * (uint32_t)step + (uint32_t)a * ((uint32_t)steps - (uint32_t)step));
    // INT32_MIN / -1 does not fit in an int32_t and is undefined, so the wrapped result is
    // returned directly.
    if (steps == -1 && s == INT32_MIN) return INT32_MIN;
    return s / steps;
}

void* app_self_a(void* o) { return o; }
void* app_self_b(void* o) { return o; }
AppZero16 app_zero16_a() { return {0, 0}; }
AppZero16 app_zero16_b() { return {0, 0}; }
void app_trap() { plt_fatal("game: an operation that must never run was called"); }

// ---------------------------------------------------------------------------------------------
// OwnedBlock

const OwnedBlockOps owned_block_ops = {owned_block_dtor, owned_block_delete};

void owned_block_dtor(OwnedBlock* b) {
    b->ops = &owned_block_ops;
    // The callable receives the address of a local copy of the pointer. Clearing armed afterwards
    // prevents a second release, and the callable is destroyed last because it is needed here.
    if (b->armed) {
        void* block = b->block;
        app_callable_invoke(&b->release, &block);
        b->armed = 0;
    }
    b->block = nullptr;
    b->size = 0;
    app_callable_destroy(&b->release);
}

void owned_block_delete(OwnedBlock* b) {
    owned_block_dtor(b);
    plt_operator_delete(b);
}

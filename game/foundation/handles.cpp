/*
 * Binds the shared handle operations to the counting routine of each object kind. RefHandle and
 * CountedRef get copy, assign and reset this way, while the system and stream handles only start
 * null and release. A release leaves the pointer in place, so each handle must be released once
 * and then overwritten or abandoned.
 */
#include "game/foundation/handles.h"

#include "platform_modules/plt.h"

// A strong definition of the same function elsewhere replaces a weak one at link time without a
// duplicate-symbol error.
#define WEAK __attribute__((weak))

int32_t app_count_add(void* obj, size_t offset, int32_t delta) {
    return __atomic_add_fetch((int32_t*)((uint8_t*)obj + offset), delta, __ATOMIC_SEQ_CST);
}

using handle_ops::copy_from;
using handle_ops::init_from;


// ---------------------------------------------------------------------------------------------
// RefHandle

void handle_init_null(RefHandle* h) { h->obj = nullptr; }

void handle_init_from_ptr(RefHandle* h, EngineResource* obj, uint32_t add, uint32_t extra) {
    init_from(h, obj, add, extra, gtex_resource_add_ref);
}

void handle_copy(RefHandle* target, const RefHandle* source) { copy_from(target, source, gtex_resource_add_ref); }

void handle_release(RefHandle* h) {
    if (h->obj) rdr_resource_release(h->obj);
}

// Assigning a handle to itself takes a count of 1 to 2 and back to 1, so it never touches 0 and
// the object survives.
RefHandle* handle_assign(RefHandle* target, const RefHandle* source) {
    return handle_ops::assign(target, source, gtex_resource_add_ref, handle_release);
}

// Adds a reference of its own, so one the caller already holds on obj remains the caller's to
// drop.
RefHandle* handle_assign_raw(RefHandle* target, EngineResource* obj) {
    return handle_ops::reset(target, obj, gtex_resource_add_ref, handle_release);
}

// ---------------------------------------------------------------------------------------------
// System-layer and stream handles

void handle_sys_a_init_null(SysHandleA* h) { h->obj = nullptr; }
void handle_sys_a_release(SysHandleA* h) {
    if (h->obj) gsys_sound_release(h->obj);
}
void handle_sys_b_init_null(SysHandleB* h) { h->obj = nullptr; }
void handle_sys_b_release(SysHandleB* h) {
    if (h->obj) gsys_sound_data_release(h->obj);
}
void handle_stream_init_null(StreamHandle* h) { h->obj = nullptr; }
void handle_stream_release(StreamHandle* h) {
    if (h->obj) gsys_stream_release(h->obj);
}

// ---------------------------------------------------------------------------------------------
// CountedRef

int32_t counted_ref_add(CountedObject* obj) { return __atomic_add_fetch(&obj->refs, 1, __ATOMIC_SEQ_CST); }

void counted_ref_init(CountedRef* r, CountedObject* obj, uint32_t add, uint32_t extra) {
    init_from(r, obj, add, extra, counted_ref_add);
}

void counted_ref_copy(CountedRef* target, const CountedRef* source) { copy_from(target, source, counted_ref_add); }

void counted_ref_release(CountedRef* r) {
    CountedObject* o = r->obj;
    if (!o || __atomic_load_n(&o->refs, __ATOMIC_SEQ_CST) == 0) return;
    // The decrement and its result are one atomic step, so when several threads drop references,
    // the one that brings the count to 0 calls destroy.
    if (__atomic_sub_fetch(&o->refs, 1, __ATOMIC_SEQ_CST) == 0) o->ops->destroy(o);
}

void counted_ref_reset(CountedRef* r, CountedObject* obj) { handle_ops::reset(r, obj, counted_ref_add, counted_ref_release); }

// ---------------------------------------------------------------------------------------------
// RefHandleVector

void ref_vector_clear(RefHandleVector* v) {
    // Walks back from end, so an empty vector, including one with null pointers, releases nothing.
    for (RefHandle* h = v->end; h != v->begin;) handle_release(--h);
    v->end = v->begin;
}

void ref_vector_destroy(RefHandleVector* v) {
    ref_vector_clear(v);
    // begin, end and cap keep their old values after this, so the vector must be set up again
    // before any further use.
    if (v->begin) plt_operator_delete(v->begin);
}

// ---------------------------------------------------------------------------------------------
// Weak default bodies of the owners' counting routines, until the owners are built: the counts
// as documented, and a stop where an object's end needs its owner.

namespace {

// The destroy slot is written as a byte offset over the pointer size: 48 / 8 is entry 6 of the
// table.
constexpr size_t kResourceRefs = 160, kResourceDestroyNow = 201, kResourceDestroySlot = 48 / 8;

// Gives the count from before the drop: a count of 1 becomes 0, and adding 1 returns 1, which
// marks the last reference.
int32_t count_drop(void* obj, size_t offset) { return app_count_add(obj, offset, -1) + 1; }

}  // namespace

int32_t gtex_resource_add_ref(EngineResource* obj) { return obj ? app_count_add(obj, kResourceRefs, 1) : 0; }

WEAK void rdr_resource_release(EngineResource* obj) {
    if (!obj || count_drop(obj, kResourceRefs) != 1) return;
    uint8_t* b = (uint8_t*)obj;
    if (!b[kResourceDestroyNow]) plt_fatal("rdr_resource_release: the deferred release of the render layer is not built yet");
    // The object's first eight bytes point to its operation table, read here as an array of
    // function pointers.
    void (*const* ops)(EngineResource*) = *(void (*const* const*)(EngineResource*))obj;
    ops[kResourceDestroySlot](obj);
}



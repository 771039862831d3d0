#include "game/foundation/handles.h"

#include "platform_modules/plt.h"

#define WEAK __attribute__((weak))

int32_t app_count_add(void* obj, size_t offset, int32_t delta) {
    return __atomic_add_fetch((int32_t*)((uint8_t*)obj + offset), delta, __ATOMIC_SEQ_CST);
}

namespace {

// Construction from a pointer: one reference for bit 0 of add, a second for bit 0 of extra too.
template <class H, class O, class AddRef>
void init_from(H* h, O* obj, uint32_t add, uint32_t extra, AddRef add_ref) {
    h->obj = obj;
    if (!obj || !(add & 1)) return;
    add_ref(obj);
    if (extra & 1) add_ref(obj);
}

// Copy construction: the target's old value is overwritten, not released.
template <class H, class AddRef>
void copy_from(H* target, const H* source, AddRef add_ref) {
    target->obj = source->obj;
    if (target->obj) add_ref(target->obj);
}

template <class H>
void swap_handles(H* a, H* b) {
    auto t = a->obj;
    a->obj = b->obj;
    b->obj = t;
}

}  // namespace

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

RefHandle* handle_assign(RefHandle* target, const RefHandle* source) {
    RefHandle tmp;
    handle_copy(&tmp, source);
    swap_handles(&tmp, target);
    handle_release(&tmp);
    return target;
}

RefHandle* handle_assign_raw(RefHandle* target, EngineResource* obj) {
    RefHandle tmp;
    handle_init_from_ptr(&tmp, obj, 1, 0);
    swap_handles(&tmp, target);
    handle_release(&tmp);
    return target;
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
    if (__atomic_sub_fetch(&o->refs, 1, __ATOMIC_SEQ_CST) == 0) o->ops->destroy(o);
}

void counted_ref_reset(CountedRef* r, CountedObject* obj) {
    CountedRef tmp;
    counted_ref_init(&tmp, obj, 1, 0);
    swap_handles(&tmp, r);
    counted_ref_release(&tmp);
}

// ---------------------------------------------------------------------------------------------
// RefHandleVector

void ref_vector_clear(RefHandleVector* v) {
    for (RefHandle* h = v->end; h != v->begin;) handle_release(--h);
    v->end = v->begin;
}

void ref_vector_destroy(RefHandleVector* v) {
    ref_vector_clear(v);
    if (v->begin) plt_operator_delete(v->begin);
}

// ---------------------------------------------------------------------------------------------
// Weak default bodies of the owners' counting routines, until the owners are built: the counts
// as documented, and a stop where an object's end needs its owner.

namespace {

constexpr size_t kResourceRefs = 160, kResourceDestroyNow = 201, kResourceDestroySlot = 48 / 8;
constexpr size_t kSoundRefs = 32, kStreamRefs = 52, kStreamState = 72, kStreamReleased = 16;

int32_t count_drop(void* obj, size_t offset) { return app_count_add(obj, offset, -1) + 1; }

}  // namespace

WEAK int32_t gtex_resource_add_ref(EngineResource* obj) { return obj ? app_count_add(obj, kResourceRefs, 1) : 0; }

WEAK void rdr_resource_release(EngineResource* obj) {
    if (!obj || count_drop(obj, kResourceRefs) != 1) return;
    uint8_t* b = (uint8_t*)obj;
    if (!b[kResourceDestroyNow]) plt_fatal("rdr_resource_release: the deferred release of the render layer is not built yet");
    void (*const* ops)(EngineResource*) = *(void (*const* const*)(EngineResource*))obj;
    ops[kResourceDestroySlot](obj);
}

WEAK void gsys_sound_add_ref(SoundObject* obj) {
    if (obj) app_count_add(obj, kSoundRefs, 1);
}

WEAK void gsys_sound_release(SoundObject* obj) {
    if (obj && count_drop(obj, kSoundRefs) == 1)
        plt_fatal("gsys_sound_release: the sound object's destroy routine is not built yet");
}

WEAK void gsys_sound_data_add_ref(SoundData* obj) {
    if (obj) app_count_add(obj, 0, 1);
}

WEAK void gsys_sound_data_release(SoundData* obj) {
    if (obj && count_drop(obj, 0) == 1) plt_fatal("gsys_sound_data_release: the sound data's destroy routine is not built yet");
}

WEAK void gsys_stream_release(StreamResource* obj) {
    if (!obj || count_drop(obj, kStreamRefs) != 1) return;
    uint8_t* b = (uint8_t*)obj;
    int32_t state;
    plt_memcpy(&state, b + kStreamState, 4);
    if (state == 0 || state == 10)
        b[kStreamReleased] = 1;
    else if (state != 3)
        plt_fatal("gsys_stream_release: cancelling a pending load is not built yet");
}

WEAK void gutil_file_handle_release(FileHandle h) {
    if (h.obj) plt_fatal("gutil_file_handle_release: the file layer is not built yet");
}

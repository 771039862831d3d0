// Reference-counted handles: one 8-byte pointer to an engine object, or 0. A handle owns at most
// one reference; copying adds one, releasing drops one and leaves the field as it was, and the
// object's own counting routine decides when it dies. Counts change only atomically.
#pragma once

#include <cstddef>
#include <cstdint>

// Objects owned by other parts of the engine, seen here only through their counting routines.
struct EngineResource;   // pooled render resource: count at +160, destroy-now byte at +201
struct SoundPlayer;      // count at +32
struct SoundData;        // count at +0
struct StreamObject;     // the package layer's open file: count at +52, state at +72
struct MemoryArchive;    // the package layer's archive held in memory

struct RefHandle {
    EngineResource* obj;
};
struct SysHandleA {
    SoundPlayer* obj;
};
struct SysHandleB {
    SoundData* obj;
};
struct StreamHandle {
    StreamObject* obj;
};
struct FileHandle {
    MemoryArchive* obj;
};
static_assert(sizeof(RefHandle) == 8 && sizeof(SysHandleA) == 8 && sizeof(StreamHandle) == 8);

// An engine object that begins with its operation table and keeps its count at +8.
struct CountedObject;
struct CountedObjectOps {
    void (*dtor)(CountedObject* self);
    void (*destroy)(CountedObject* self);   // destroy and free
};
struct CountedObject {
    const CountedObjectOps* ops;
    int32_t refs;
};
static_assert(offsetof(CountedObject, refs) == 8);

struct CountedRef {
    CountedObject* obj;
};

// A growable array of RefHandle: begin, end, capacity end.
struct RefHandleVector {
    RefHandle* begin;
    RefHandle* end;
    RefHandle* cap;
};
static_assert(sizeof(RefHandleVector) == 24);

void handle_init_null(RefHandle* h);
// Bit 0 of add: add a reference (when obj is non-null); bit 0 of extra as well: add a second.
void handle_init_from_ptr(RefHandle* h, EngineResource* obj, uint32_t add, uint32_t extra);
// Copy construction: target is treated as uninitialised.
void handle_copy(RefHandle* target, const RefHandle* source);
void handle_release(RefHandle* h);
// Assignment by copy and swap, and reset from a raw pointer; both safe on themselves.
RefHandle* handle_assign(RefHandle* target, const RefHandle* source);
RefHandle* handle_assign_raw(RefHandle* target, EngineResource* obj);

void handle_sys_a_init_null(SysHandleA* h);
void handle_sys_a_release(SysHandleA* h);
void handle_sys_b_init_null(SysHandleB* h);
void handle_sys_b_release(SysHandleB* h);
void handle_stream_init_null(StreamHandle* h);
void handle_stream_release(StreamHandle* h);

void counted_ref_init(CountedRef* r, CountedObject* obj, uint32_t add, uint32_t extra);
void counted_ref_copy(CountedRef* target, const CountedRef* source);
void counted_ref_reset(CountedRef* r, CountedObject* obj);
// Drops the reference; an object whose count is already 0 is neither decremented nor deleted.
void counted_ref_release(CountedRef* r);
// Atomic increment; the new count.
int32_t counted_ref_add(CountedObject* obj);

// Releases every element from the last to the first, then empties the vector (storage kept).
void ref_vector_clear(RefHandleVector* v);
// Clears, then frees the storage with the ordinary delete.
void ref_vector_destroy(RefHandleVector* v);

// The counting routines of the objects' owners.
int32_t gtex_resource_add_ref(EngineResource* obj);
void rdr_resource_release(EngineResource* obj);
int32_t gsys_sound_add_ref(SoundPlayer* obj);
void gsys_sound_release(SoundPlayer* obj);
void gsys_sound_data_add_ref(SoundData* obj);
void gsys_sound_data_release(SoundData* obj);
void gsys_stream_release(StreamObject* obj);

// Atomic add on an int32 count at a byte offset of an object; the new count.
int32_t app_count_add(void* obj, size_t offset, int32_t delta);

// The value operations every handle kind shares, over its owner's counting routine.
namespace handle_ops {

// From a pointer: one reference for bit 0 of add, a second for bit 0 of extra too.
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
void swap(H* a, H* b) {
    auto t = a->obj;
    a->obj = b->obj;
    b->obj = t;
}

// Copy and swap: the new object gains its reference before the old one loses its own.
template <class H, class AddRef, class Release>
H* assign(H* target, const H* source, AddRef add_ref, Release release) {
    H tmp;
    copy_from(&tmp, source, add_ref);
    swap(&tmp, target);
    release(&tmp);
    return target;
}

template <class H, class O, class AddRef, class Release>
H* reset(H* target, O* obj, AddRef add_ref, Release release) {
    H tmp;
    init_from(&tmp, obj, 1, 0, add_ref);
    swap(&tmp, target);
    release(&tmp);
    return target;
}

}  // namespace handle_ops

/*
 * Gives the shared handle_ops routines the matching add-reference and release functions for each
 * kind of handle. Assign and reset are handed both functions, since they replace what a handle
 * holds; the from-pointer and copy forms are handed only the add function and so cannot drop an
 * earlier reference. Their target must therefore not own one.
 */
#include "game/util/handle_ops.h"

#include "game/packages/pkg_fs.h"

namespace {

void stream_add(StreamObject* s) { pkg_stream_add_ref(s); }
void file_add(MemoryArchive* a) { pkg_file_add_ref(a); }

}  // namespace

void gutil_handle_a_from_ptr(SysHandleA* h, SoundPlayer* obj, uint32_t add, uint32_t add_again) {
    handle_ops::init_from(h, obj, add, add_again, gsys_sound_add_ref);
}
void gutil_handle_a_copy(SysHandleA* dst, const SysHandleA* src) { handle_ops::copy_from(dst, src, gsys_sound_add_ref); }
SysHandleA* gutil_handle_a_assign(SysHandleA* dst, const SysHandleA* src) {
    return handle_ops::assign(dst, src, gsys_sound_add_ref, handle_sys_a_release);
}
SysHandleA* gutil_handle_a_reset(SysHandleA* h, SoundPlayer* obj) {
    return handle_ops::reset(h, obj, gsys_sound_add_ref, handle_sys_a_release);
}

void gutil_handle_b_from_ptr(SysHandleB* h, SoundData* obj, uint32_t add, uint32_t add_again) {
    handle_ops::init_from(h, obj, add, add_again, gsys_sound_data_add_ref);
}
void gutil_handle_b_copy(SysHandleB* dst, const SysHandleB* src) {
    handle_ops::copy_from(dst, src, gsys_sound_data_add_ref);
}
SysHandleB* gutil_handle_b_assign(SysHandleB* dst, const SysHandleB* src) {
    return handle_ops::assign(dst, src, gsys_sound_data_add_ref, handle_sys_b_release);
}
SysHandleB* gutil_handle_b_reset(SysHandleB* h, SoundData* obj) {
    return handle_ops::reset(h, obj, gsys_sound_data_add_ref, handle_sys_b_release);
}
// Compares identity, not content: two empty handles do not differ, while two objects with equal
// data do.
bool gutil_handle_b_differs(const SysHandleB* a, const SysHandleB* b) { return a->obj != b->obj; }

void gutil_stream_handle_copy_init(StreamHandle* h, StreamObject* obj, uint32_t add, uint32_t add_again) {
    handle_ops::init_from(h, obj, add, add_again, stream_add);
}
void gutil_stream_handle_copy(StreamHandle* dst, const StreamHandle* src) { handle_ops::copy_from(dst, src, stream_add); }
StreamHandle* gutil_stream_handle_assign(StreamHandle* dst, const StreamHandle* src) {
    return handle_ops::assign(dst, src, stream_add, handle_stream_release);
}
StreamHandle* gutil_stream_handle_set(StreamHandle* h, StreamObject* obj) {
    return handle_ops::reset(h, obj, stream_add, handle_stream_release);
}
// The pointer is borrowed: no reference is added, so it must not outlive the handles that hold the
// object.
StreamObject* gutil_stream_handle_get(const StreamHandle* h) { return h->obj; }

// Ownership moves with the pointer, so the counts stay right. Both arguments must be exactly one
// 8-byte word.
void gutil_handle_swap(void* a, void* b) {
    uint64_t* x = (uint64_t*)a;
    uint64_t* y = (uint64_t*)b;
    uint64_t t = *x;
    *x = *y;
    *y = t;
}

void gutil_file_handle_copy_init(FileHandle* dst, const FileHandle* src) { handle_ops::copy_from(dst, src, file_add); }
// The result owns its own reference, which the caller must give up in turn.
FileHandle gutil_file_handle_copy(const FileHandle* src) {
    FileHandle h;
    handle_ops::copy_from(&h, src, file_add);
    return h;
}
// Because the pointer stays, a second call on the same handle would drop a reference it no longer
// owns.
void gutil_file_handle_release(FileHandle* h) {
    if (h->obj) pkg_file_release(h->obj);
}
// Adds a reference beyond the handle's own, to be balanced by one more release; an empty handle is
// left alone.
void gutil_file_handle_addref(FileHandle* h) {
    if (h->obj) pkg_file_add_ref(h->obj);
}
MemoryArchive* gutil_file_handle_get(const FileHandle* h) { return h->obj; }

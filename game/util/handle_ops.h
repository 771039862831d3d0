// Value operations of the system handles: sound players (SysHandleA), sound data (SysHandleB),
// streams (StreamHandle) and memory archives (FileHandle). A non-empty handle owns one reference;
// the objects' owners count. One handle is used by one thread at a time.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

void gutil_handle_a_from_ptr(SysHandleA* h, SoundPlayer* obj, uint32_t add, uint32_t add_again);
void gutil_handle_a_copy(SysHandleA* dst, const SysHandleA* src);
SysHandleA* gutil_handle_a_assign(SysHandleA* dst, const SysHandleA* src);
SysHandleA* gutil_handle_a_reset(SysHandleA* h, SoundPlayer* obj);

void gutil_handle_b_from_ptr(SysHandleB* h, SoundData* obj, uint32_t add, uint32_t add_again);
void gutil_handle_b_copy(SysHandleB* dst, const SysHandleB* src);
SysHandleB* gutil_handle_b_assign(SysHandleB* dst, const SysHandleB* src);
SysHandleB* gutil_handle_b_reset(SysHandleB* h, SoundData* obj);
bool gutil_handle_b_differs(const SysHandleB* a, const SysHandleB* b);

void gutil_stream_handle_copy_init(StreamHandle* h, StreamObject* obj, uint32_t add, uint32_t add_again);
void gutil_stream_handle_copy(StreamHandle* dst, const StreamHandle* src);
StreamHandle* gutil_stream_handle_assign(StreamHandle* dst, const StreamHandle* src);
StreamHandle* gutil_stream_handle_set(StreamHandle* h, StreamObject* obj);
StreamObject* gutil_stream_handle_get(const StreamHandle* h);

// Exchanges the pointers of two 8-byte handles of one kind; no count changes.
void gutil_handle_swap(void* a, void* b);

void gutil_file_handle_copy_init(FileHandle* dst, const FileHandle* src);
FileHandle gutil_file_handle_copy(const FileHandle* src);
// Drops the reference and leaves the pointer, as a destructor does.
void gutil_file_handle_release(FileHandle* h);
void gutil_file_handle_addref(FileHandle* h);
MemoryArchive* gutil_file_handle_get(const FileHandle* h);

// Stream objects: reads with completions, whole-file loads, the compressed read's record, and the
// small queries of loaders and the system layer.
#include <cstring>

#include "game/foundation/spin_lock.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/services/stream.h"

PackageFileSystem* pkg_file_system;
BlobCache* pkg_blob_cache;

namespace {

constexpr int64_t kResidentPoll = 1000000;

// The count is read by request makers on other threads.
void count_use(StreamObject* s) {
    // The counter skips 0: when the addition wraps to it, the swap writes 1, unless another thread
    // has counted past 0 in the meantime.
    uint64_t zero = 0;
    if (__atomic_add_fetch(&s->use_count, 1, __ATOMIC_RELAXED) == 0)
        __atomic_compare_exchange_n(&s->use_count, &zero, 1, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

void run(const AppCallable* done, uint64_t arg) {
    if (done && done->active) app_callable_invoke((AppCallable*)done, &arg);
}

void read_complete(void* r) { gsys_stream_read_complete((StreamReadRequest*)r); }

// The caller holds the stream's lock. The array grows to 16, 32, 64 and so on; a borrowed one is
// copied and left alone, and from then on the list owns its array.
void list_append(StreamReadList& l, StreamReadRequest* r) {
    if (l.count == l.capacity) {
        uint64_t cap = l.capacity ? 2 * l.capacity : 16;
        StreamReadRequest** items = (StreamReadRequest**)pkg_alloc(cap * sizeof *items, 32);
        if (!items) plt_fatal("pkg_read: the game heaps have no room for a decode list");
        if (l.count) memcpy(items, l.items, l.count * sizeof *items);
        if (!l.not_owned) pkg_free(l.items);
        l.items = items;
        l.capacity = cap;
        l.not_owned = 0;
    }
    l.items[l.count++] = r;
}

// The read of a compressed file's stored bytes, decoded for the range on completion; then the
// caller's completion after it.
void queue_compressed(PackageFileSystem* fs, StreamObject* s, void* dest, uint32_t offset, uint32_t count,
                      uint32_t mode, const AppCallable* done, uint64_t arg) {
    // Reads the stored file in full from offset 0 even for a small range, since offset and count
    // in r are positions in the decoded bytes. r goes on the stream's decode list, and recycle
    // frees it with its buffer.
    StreamReadRequest* r = (StreamReadRequest*)plt_operator_new(sizeof(StreamReadRequest));
    *r = {dest, pkg_alloc(s->stored_size, 32), offset, count, s, s->stored_size};
    if (!r->data) plt_fatal("pkg_read: the game heaps have no %u bytes for a compressed file", s->stored_size);
    pkg_stream_add_ref(s);
    {
        AppSpinGuard g(&s->lock);
        list_append(s->decodes, r);
    }
    AppCallable decode;
    app_callable_clear(&decode);
    app_callable_fn_ptr(&decode, read_complete);
    StreamHandle ref = {s};
    fs->ops->queue_read(fs, &ref, 0, s->stored_size, r->data, mode, &decode, (uint64_t)(uintptr_t)r, 1);
    app_callable_destroy(&decode);
    // done is queued as a call of its own after the read, because the read's completion is taken
    // by the decoder.
    fs->ops->queue_call(fs, &ref, mode, done, arg, 1);
}

}  // namespace

// Tries three sources in turn: bytes held by the stream, the blob cache, then a queued read. The
// first two fill dest and run done before returning. For the third, true means that no error is
// recorded so far, which is the final answer only if mode is kSubmitWait.
bool pkg_read(StreamObject* s, void* dest, int32_t offset, uint32_t count, uint32_t mode, const AppCallable* done,
              uint64_t arg, uint32_t flag) {
    count_use(s);
    if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) == kStreamNone) return false;
    if (s->data) {
        // data can be set before its bytes have arrived, because pkg_stream_load stores the
        // pointer first; the loop waits until no request is pending.
        if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) != kStreamReady)
            while (__atomic_load_n(&s->pending, __ATOMIC_ACQUIRE) != 0) {
                plt_yield_thread();
                plt_sleep_thread(kResidentPoll);
            }
        // A refused read does not run done. With size 100, offset 90 and count 20 end at 110 and
        // fail, while count 10 passes.
        if (offset < 0 || (uint64_t)offset + count > s->size) {
            plt_log("pkg_read: %u bytes at %d lie outside the %u bytes of %s", count, offset, s->size, s->name);
            return false;
        }
        memcpy(dest, (const uint8_t*)s->data + offset, count);
        run(done, arg);
        return true;
    }
    PackageFileSystem* fs = pkg_file_system;
    // Streams with an access above 1 skip the cache here and the notice below.
    if (pkg_blob_cache && s->access <= 1 && offset >= 0 &&
        pkg_cache_read(pkg_blob_cache, s->name, s->kind, s->entry_id, (uint32_t)offset, count, dest)) {
        run(done, arg);
        return true;
    }
    StreamHandle ref = {s};
    if (s->access <= 1) fs->ops->notice(fs, &ref, (uint64_t)(int64_t)offset, count, dest, mode, 1);
    if (s->compressed)
        queue_compressed(fs, s, dest, (uint32_t)offset, count, mode, done, arg);
    else
        fs->ops->queue_read(fs, &ref, (uint64_t)(int64_t)offset, count, dest, mode, done, arg, 1 - (flag & 1));
    if (mode == kSubmitWait) gsys_stream_wait(s);
    return __atomic_load_n(&s->result, __ATOMIC_ACQUIRE) >= 0;
}

// Loads the whole file into a buffer that the stream owns and recycle frees. A queued load gives
// its result the same meaning as in pkg_read.
bool pkg_stream_load(StreamObject* s, uint32_t mode, const AppCallable* done, uint64_t arg) {
    count_use(s);
    uint32_t state = __atomic_load_n(&s->state, __ATOMIC_ACQUIRE);
    if (state == kStreamNone) return false;
    if (state == kStreamReady) return true;
    // An owned buffer from an earlier load is freed here; a borrowed pointer is just replaced.
    if (s->owns_data && s->data) {
        pkg_free(s->data);
        s->data = nullptr;
    }
    s->owns_data = 1;
    void* data = pkg_alloc(s->size, 32);
    if (!data) plt_fatal("pkg_stream_load: the game heaps have no %u bytes for %s", s->size, s->name);
    s->data = data;
    PackageFileSystem* fs = pkg_file_system;
    if (pkg_blob_cache && s->access <= 1 && pkg_cache_read(pkg_blob_cache, s->name, s->kind, s->entry_id, 0, s->size, data)) {
        run(done, arg);
        return true;
    }
    StreamHandle ref = {s};
    if (s->access <= 1) fs->ops->notice(fs, &ref, 0, s->size, data, mode, 1);
    if (s->compressed)
        queue_compressed(fs, s, data, 0, s->size, mode, done, arg);
    else
        fs->ops->queue_read(fs, &ref, 0, s->size, data, mode, done, arg, 0);
    if (mode == kSubmitWait) gsys_stream_wait(s);
    return __atomic_load_n(&s->result, __ATOMIC_ACQUIRE) >= 0;
}

uint32_t pkg_stream_add_ref(StreamObject* s) { return s ? __atomic_add_fetch(&s->refs, 1u, __ATOMIC_ACQ_REL) : 0; }

bool pkg_stream_busy(StreamObject* s) {
    return __atomic_load_n(&s->state, __ATOMIC_ACQUIRE) != kStreamNone && pkg_file_system->ops->busy(pkg_file_system, s);
}

// A size and a pointer do not prove that the bytes have landed, so the stream must be idle as
// well.
bool pkg_loader_data_ready(const PkgLoaderFileRecord* r) {
    StreamObject* s = r->stream.obj;
    if (!s || !r->word) return false;
    if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) != kStreamNone && pkg_file_system->ops->busy(pkg_file_system, s))
        return false;
    return r->size != 0 && r->data != nullptr;
}

void pkg_stream_close(StreamHandle* ref) {
    if (ref->obj) pkg_file_system->ops->close(pkg_file_system, ref, 0);
}

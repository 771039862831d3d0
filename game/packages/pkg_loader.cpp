/*
 * Reads files through a PkgLoader and runs load requests on top of it. Image loaders read
 * asynchronously in a fixed set of stream slots, while memory archives copy the bytes at once. A
 * request reaches its loader through the holder, asks for the size, allocates a buffer, starts the
 * read and, once read_state reports it whole, runs on_loaded from its ops table. These steps run
 * either on the caller's thread, through start and poll, or on the worker thread, which takes
 * requests from the head of a linked queue. load_lock guards the queue links; the system start
 * creates it before the worker runs, and the shutdown joins the worker before removing it.
 */
#include "game/packages/pkg_loader.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/app_flags.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_data.h"
#include "game/services/stream.h"
#include "game/util/handle_ops.h"
#include "game/util/resource.h"

namespace {

constexpr size_t kImagePath = 64;

PackageFileSystem* fs() { return pkg_file_system; }

// Cuts the text at cap - 1 characters and zeroes the rest, so the copy is always terminated; cap
// must be at least 1.
void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    memset(dst + n, 0, cap - n);
}

// The memory archive's index is built (the file is read and checked).
bool archive_ready(const PkgLoader* l) {
    // The acquire load keeps later reads of the index from moving ahead of the test of the flag.
    return l->file.obj && __atomic_load_n(&l->file.obj->built, __ATOMIC_ACQUIRE);
}

void slot_put(PkgLoader* l) {
    if (l->slot_id >= 0) fs()->ops->memory_slot_set(fs(), &l->file, (uint32_t)l->slot_id);
}

StreamHandle open_whole(const char* path) {
    StreamHandle h = {nullptr};
    fs()->ops->open(fs(), &h, path, kPkgKindDefault, 1, 0, 2);
    return h;
}

void release_slot(StreamHandle* h) {
    handle_stream_release(h);
    // A null object is what marks a read slot as free for pkg_loader_read_start.
    h->obj = nullptr;
}

enum ReadState { kReadPending, kReadWhole, kReadFailed };

// A finished read gives its slot back; a slot without a read counts as whole.
ReadState read_state(PkgLoader* l, int32_t slot) {
    if (slot < 0 || slot >= kLoaderReads || l->mode != kLoaderImage) return kReadWhole;
    StreamHandle& h = l->reads[slot];
    if (!h.obj) return kReadWhole;
    // The result is looked at only after the stream has stopped being busy; a negative one means
    // the read failed.
    if (pkg_stream_busy(h.obj)) return kReadPending;
    const bool whole = __atomic_load_n(&h.obj->result, __ATOMIC_ACQUIRE) >= 0;
    release_slot(&h);
    return whole ? kReadWhole : kReadFailed;
}

}  // namespace

// The fields are filled before the open because pkg_loader_open closes first and so reads file,
// keep_open and slot_id. The result of the open is not returned; state tells it for a memory
// archive.
void pkg_loader_construct(PkgLoader* l, uint32_t mode, const char* name, int32_t slot_id) {
    l->file.obj = nullptr;
    l->state = kLoaderClosed;
    l->mode = mode;
    l->keep_open = 0;
    l->slot_id = slot_id;
    for (StreamHandle& h : l->reads) h.obj = nullptr;
    memset(l->name, 0, sizeof l->name);
    if (name) pkg_loader_open(l, name, slot_id);
}

void pkg_loader_destruct(PkgLoader* l) {
    pkg_loader_close(l);
    for (int i = kLoaderReads - 1; i >= 0; i--) handle_stream_release(&l->reads[i]);
    // Needed even after the close, which leaves the archive in place when keep_open is set.
    gutil_file_handle_release(&l->file);
}

bool pkg_loader_open(PkgLoader* l, const char* name, int32_t slot_id) {
    if (l->mode == kLoaderImage) {
        char path[kImagePath];
        snprintf(path, sizeof path, pkg_data().image_path_format, name);
        pkg_open_image(fs(), path);
        l->state = kLoaderReady;
        return true;
    }
    if (l->mode != kLoaderMemory) return true;
    // Opening again lets go of the archive held before, unless keep_open is set; then the swap
    // below replaces it.
    pkg_loader_close(l);
    FileHandle h;
    pkg_name_index_load(fs(), &h, name, 1, kPkgKindDefault, 1, 0);
    FileHandle tmp = h;
    // The new reference passes into the loader without being counted again, and tmp leaves with
    // the old one, which is then released.
    handle_ops::swap(&tmp, &l->file);
    gutil_file_handle_release(&tmp);
    if (!l->file.obj) {
        l->state = kLoaderFailed;
        return false;
    }
    if (archive_ready(l)) {
        l->state = kLoaderReady;
        // Takes the parameter because l->slot_id still has its earlier value here; it is updated
        // further down.
        if (slot_id >= 0) fs()->ops->memory_slot_set(fs(), &l->file, (uint32_t)slot_id);
    } else {
        // The index is not built yet. pkg_loader_poll_ready has to be called until it returns
        // true; it then also puts the archive into its slot.
        l->state = kLoaderOpening;
    }
    copy_text(l->name, sizeof l->name, name);
    l->slot_id = slot_id;
    return true;
}

// An image loader has nothing to close, and its image stays mounted. With keep_open a memory
// loader becomes closed but holds on to its archive.
bool pkg_loader_close(PkgLoader* l) {
    if (l->mode != kLoaderMemory) return true;
    if (!l->keep_open && l->file.obj) {
        // The slot is emptied first, so the archive is no longer registered there when its stream
        // closes.
        if (l->slot_id != -1) fs()->ops->memory_slot_clear(fs(), (uint32_t)l->slot_id);
        pkg_stream_close(&l->file.obj->stream);
        FileHandle none = {nullptr};
        handle_ops::swap(&none, &l->file);
        gutil_file_handle_release(&none);
    }
    l->state = kLoaderClosed;
    return true;
}

bool pkg_loader_poll_ready(PkgLoader* l) {
    if (l->mode == kLoaderImage) return true;
    if (l->mode != kLoaderMemory || !archive_ready(l)) return false;
    slot_put(l);
    l->state = kLoaderReady;
    return true;
}

// 0 means no such file, an empty one, or a memory loader without an archive.
uint32_t pkg_file_size(PkgLoader* l, const char* path) {
    if (l->mode == kLoaderImage) return (uint32_t)fs()->ops->path_file_size(fs(), path, kPkgKindDefault);
    if (l->mode == kLoaderMemory) return l->file.obj ? pkg_name_lookup(l->file.obj, path) : 0;
    return 0;
}

uint32_t pkg_file_size_of(PkgLoader* l, const char* path) { return pkg_file_size(l, path); }

// The caller owns the returned handle, which uses none of the loader's read slots. For a memory
// archive the file is found through the slot number, not l->file, so the archive must have been
// put into its slot.
StreamHandle pkg_file_read(PkgLoader* l, const char* path) {
    StreamHandle h = {nullptr};
    if (l->mode == kLoaderImage) return open_whole(path);
    if (l->mode == kLoaderMemory) pkg_memory_open(fs(), &h, path, 0, (uint32_t)l->slot_id);
    return h;
}

// For an image the read goes on after the return, so the buffer must stay valid until the slot is
// reported finished.
int32_t pkg_loader_read_start(PkgLoader* l, const char* path, uint32_t size, void* buffer) {
    if (l->mode == kLoaderMemory) {
        return l->file.obj && pkg_memory_read(l->file.obj, path, 0, size, buffer) ? -1 : kPkgReadNotStarted;
    }
    if (l->mode != kLoaderImage) return -1;
    int32_t slot = -1;
    // Takes the first slot that is empty or whose read has ended. In the second case an outcome
    // nobody asked for is dropped, so fetch results before starting more reads.
    for (int32_t i = 0; i < kLoaderReads && slot < 0; i++) {
        StreamHandle& h = l->reads[i];
        if (!h.obj) {
            slot = i;
        } else if (!pkg_stream_busy(h.obj)) {
            release_slot(&h);
            slot = i;
        }
    }
    if (slot < 0) {
        plt_log("pkg: %s is not read: all %d read slots of the loader are still loading", path, kLoaderReads);
        return kPkgReadNotStarted;
    }
    StreamHandle h = open_whole(path);
    if (!h.obj) {
        plt_log("pkg: %s is not read: no stream could be opened for it", path);
        return kPkgReadNotStarted;
    }
    gutil_stream_handle_assign(&l->reads[slot], &h);
    // The slot now holds the stream, so the local reference is given back.
    handle_stream_release(&h);
    if (StreamObject* s = l->reads[slot].obj) pkg_read(s, buffer, 0, size, 0, nullptr, 0, 1);
    return slot;
}

// False covers a whole, a failed and an unused slot. It also empties a finished slot, after which
// pkg_loader_read_wait can only answer true; call the wait instead when the outcome matters.
bool pkg_loader_read_pending(PkgLoader* l, int32_t slot) { return read_state(l, slot) == kReadPending; }

// Blocks until the stream is done, then frees the slot. A slot without a read returns true at
// once.
bool pkg_loader_read_wait(PkgLoader* l, int32_t slot) {
    if (l->mode != kLoaderImage || slot < 0 || slot >= kLoaderReads) return true;
    StreamHandle& h = l->reads[slot];
    if (!h.obj) return true;
    gsys_stream_wait(h.obj);
    const bool read = __atomic_load_n(&h.obj->result, __ATOMIC_ACQUIRE) >= 0;
    release_slot(&h);
    return read;
}

// 0xffffffff means there is no count to give, as opposed to an archive with 0 entries.
uint32_t pkg_loader_entry_count(PkgLoader* l) {
    return l->mode == kLoaderMemory && l->file.obj ? l->file.obj->count : 0xffffffffu;
}

// Closes the stream, despite the general name; it does nothing for a memory loader.
void pkg_loader_fs_call(PkgLoader* l, StreamHandle* stream) {
    if (l->mode == kLoaderImage) fs()->ops->close(fs(), stream, 1);
}

// ---------------------------------------------------------------------------------------------
// The loader system

PltMutex* load_lock;
bool load_stop_requested;
int32_t active_loads;
AppThread* load_worker_thread;
// Head, tail and the next and prev links of queued requests are changed under load_lock only.
LoadRequest* load_queue_head;
LoadRequest* load_queue_tail;

namespace {

constexpr uint64_t kWorkerStack = 0x8000;
constexpr uint64_t kWorkerPollUs = 100000, kQueuePollUs = 10000, kReadPollUs = 10000;

void pause_us(uint64_t us) {
    plt_yield_thread();
    plt_sleep_thread((int64_t)app_usec_to_nsec(us));
}

PltMutex* lock_object() { return __atomic_load_n(&load_lock, __ATOMIC_ACQUIRE); }

// Takes load_lock by trying, with 10 ms pauses; false once the lock object is gone.
bool take_lock() {
    // The pointer is loaded anew in each round, because the shutdown may clear it while this
    // thread waits.
    for (;;) {
        PltMutex* m = lock_object();
        if (!m) return false;
        if (plt_mutex_try_lock(m)) return true;
        pause_us(kQueuePollUs);
    }
}
void drop_lock() {
    if (PltMutex* m = lock_object()) plt_mutex_unlock(m);
}

// Goes through both pointers on each call, so a loader that its owner has replaced or cleared is
// noticed.
PkgLoader* loader_of(const LoadRequest* r) { return r->holder ? *r->holder : nullptr; }

void request_dtor(LoadRequest* r) {
    // Back to the plain table first, so nothing from a derived request can be called once its own
    // part is gone.
    r->ops = &pkg_load_request_ops;
    pkg_load_request_cancel(r);
}
void request_delete(LoadRequest* r) {
    r->ops->dtor(r);
    plt_operator_delete(r);
}
// A plain request hands nothing on; its bytes stay in the buffer for the owner.
void request_loaded(LoadRequest*) {}

void texture_dtor(LoadRequest* r) {
    ((TextureLoadRequest*)r)->dest = nullptr;
    request_dtor(r);
}
void texture_delete(LoadRequest* r) {
    texture_dtor(r);
    plt_operator_delete(r);
}

void worker_entry(void*) { pkg_loader_worker_main(nullptr); }

// A read that failed or came up short: the request keeps none of its bytes.
void read_failed(LoadRequest* r) {
    // Logged before the buffer is freed, since freeing also sets the size to 0.
    plt_log("pkg: %s was not read whole (%u bytes); its load hands on nothing", r->name, r->size);
    pkg_load_request_free_buffer(r);
    r->read_slot = -1;
    r->state = kLoadFailed;
}

// The worker's action for each request state: process 1; unlink 0, 4, 5 and 6; leave 2 and 3.
enum Action { kLeave, kProcess, kUnlink };
// Indexed by the request state, so a new state needs an entry here and the bound in
// pkg_loader_worker_main must follow.
constexpr Action kActions[7] = {kUnlink, kProcess, kLeave, kLeave, kUnlink, kUnlink, kUnlink};

}  // namespace

const LoadRequestOps pkg_load_request_ops = {request_dtor, request_delete, request_loaded};
const LoadRequestOps pkg_texture_request_ops = {texture_dtor, texture_delete, pkg_texture_request_on_loaded};

// May be called again: a lock or thread that exists is kept, while the stop flag and the load
// counter are reset.
void pkg_loader_system_start() {
    if (!lock_object()) {
        PltMutex* m = (PltMutex*)plt_operator_new(sizeof(PltMutex));
        plt_mutex_init(m, true, 0);
        // Published with release only after the mutex is initialised, so a thread that sees the
        // pointer also sees a usable mutex.
        __atomic_store_n(&load_lock, m, __ATOMIC_RELEASE);
    }
    // Must be cleared before the worker runs, or it would return in its first round.
    __atomic_store_n(&load_stop_requested, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&active_loads, 0, __ATOMIC_SEQ_CST);
    if (!load_worker_thread) {
        AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
        app_callable_clear(&t->callable);
        app_thread_start_fn(t, worker_entry, nullptr, kWorkerStack, 0, pkg_data().loader_worker_name);
        load_worker_thread = t;
    }
    app_thread_run(load_worker_thread);
}

// The order is flag, join, lock: the worker uses the lock until it ends. Requests still queued are
// not freed here.
void pkg_loader_system_shutdown() {
    __atomic_store_n(&load_stop_requested, true, __ATOMIC_SEQ_CST);
    if (AppThread* t = load_worker_thread) {
        app_thread_join(t);
        app_thread_destroy(t);
        plt_operator_delete(t);
        load_worker_thread = nullptr;
    }
    if (PltMutex* m = lock_object()) {
        // The pointer goes before the mutex does, so take_lock returns false from here on instead
        // of trying a finalized mutex.
        __atomic_store_n(&load_lock, (PltMutex*)nullptr, __ATOMIC_RELEASE);
        plt_mutex_finalize(m);
        plt_operator_delete(m);
    }
}

// Handles the head of the queue, one action per round. A request in state 1 is processed and ends
// in state 4, 5 or 6; if it is still the head in the next round, it is unlinked then.
int32_t pkg_loader_worker_main(void*) {
    for (;;) {
        PltMutex* m = lock_object();
        if (m)
            while (!plt_mutex_try_lock(m)) {
                pause_us(kWorkerPollUs);
                if (!(m = lock_object())) return 0;
            }
        if (app_global_flag_a() || __atomic_load_n(&load_stop_requested, __ATOMIC_SEQ_CST)) {
            if (m) plt_mutex_unlock(m);
            return 0;
        }
        LoadRequest* head = load_queue_head;
        if (!head) {
            if (m) plt_mutex_unlock(m);
            pause_us(kWorkerPollUs);
            continue;
        }
        pause_us(kWorkerPollUs);
        uint32_t state = head->state;
        // Released before the action, because unlinking takes the lock itself and processing lasts
        // as long as the whole read.
        if (m) plt_mutex_unlock(m);
        // Keeps the index into kActions within its seven entries.
        if (state > kLoadFailed) continue;
        if (kActions[state] == kProcess)
            pkg_load_request_process(head);
        else if (kActions[state] == kUnlink)
            pkg_load_request_unlink(head);
    }
}

// Has to run before any other call on a request: cancelling, for one, reads the links and the
// buffer pointer.
void pkg_load_request_init(LoadRequest* r) {
    r->ops = &pkg_load_request_ops;
    r->buffer = nullptr;
    r->size = 0;
    r->read_slot = -1;
    r->state = kLoadConstructed;
    r->holder = nullptr;
    memset(r->name, 0, sizeof r->name);
    r->reading = 0;
    r->next = r->prev = nullptr;
    r->keep_buffer = 0;
}

// Runs on the calling thread and does not queue the request. True means either that the bytes are
// there and on_loaded has already run, or that the state is kLoadReading and pkg_load_request_poll
// must finish the job. The holder itself must outlive the request, though the loader in it may
// change.
bool pkg_load_request_start(LoadRequest* r, PkgLoader** holder, const char* path) {
    if (!holder || !path) return false;
    r->holder = holder;
    copy_text(r->name, sizeof r->name, path);
    r->state = kLoadStarted;
    PkgLoader* l = loader_of(r);
    r->size = l ? pkg_file_size(l, r->name) : 0;
    // A missing file and an empty one both end here as failed.
    if (r->size == 0) {
        r->state = kLoadFailed;
        return false;
    }
    r->buffer = gmem_alloc_aligned(16, r->size);
    if (!r->buffer) {
        r->state = kLoadNoMemory;
        return false;
    }
    r->read_slot = pkg_loader_read_start(l, r->name, r->size, r->buffer);
    // Tested before read_state, which would take the negative number for a finished read.
    if (r->read_slot == kPkgReadNotStarted) {
        r->read_slot = -1;
        r->state = kLoadFailed;
        return false;
    }
    // A memory archive returns slot -1 and counts as whole at once, so its completion runs inside
    // this call.
    const ReadState read = read_state(l, r->read_slot);
    if (read == kReadPending) {
        r->state = kLoadReading;
        return true;
    }
    if (read == kReadFailed) {
        read_failed(r);
        return false;
    }
    r->read_slot = -1;
    r->state = kLoadLoaded;
    r->ops->on_loaded(r);
    return true;
}

// True means finished, not successful. The early return keeps on_loaded from running twice for a
// loaded request.
bool pkg_load_request_poll(LoadRequest* r) {
    if (r->state == kLoadLoaded) return true;
    PkgLoader* l = loader_of(r);
    if (!l) {
        r->state = kLoadFailed;
        return true;
    }
    const ReadState read = read_state(l, r->read_slot);
    if (read == kReadPending) {
        r->state = kLoadReading;
        return false;
    }
    // A failed read finishes as a failed start does: the completion runs without bytes.
    if (read == kReadFailed) read_failed(r);
    r->read_slot = -1;
    r->state = kLoadLoaded;
    r->ops->on_loaded(r);
    return true;
}

// Blocks until the load is over and returns 1 for a loaded request, otherwise -1. It first waits
// for active_loads to drop to 0 and then counts itself in.
int32_t pkg_load_request_process(LoadRequest* r) {
    if (!r || !r->holder) return -1;
    while (__atomic_load_n(&active_loads, __ATOMIC_SEQ_CST) != 0) pause_us(kReadPollUs);
    __atomic_add_fetch(&active_loads, 1, __ATOMIC_SEQ_CST);
    int32_t result = -1;
    r->state = kLoadReading;
    PkgLoader* l = loader_of(r);
    if (!l || (r->size = pkg_file_size(l, r->name)) == 0) {
        r->state = kLoadFailed;
    } else if (!(r->buffer = gmem_alloc_aligned(16, r->size))) {
        r->state = kLoadNoMemory;
    } else if (!(l = loader_of(r))) {
        // The loader is fetched again after the allocation, since its owner may have removed it
        // meanwhile.
        r->state = kLoadFailed;
    } else {
        r->reading = 1;
        r->read_slot = pkg_loader_read_start(l, r->name, r->size, r->buffer);
        r->state = kLoadReading;
        bool lost = r->read_slot == kPkgReadNotStarted;
        ReadState read = kReadPending;
        while (!lost) {
            // Pauses before the first check, so each started read takes at least 10 ms here, even
            // a memory copy.
            pause_us(kReadPollUs);
            if (!r->holder || !(l = loader_of(r)) || app_global_flag_a()) {
                lost = true;
                break;
            }
            if ((read = read_state(l, r->read_slot)) != kReadPending) break;
        }
        r->read_slot = -1;
        if (read == kReadFailed) {
            read_failed(r);
        } else if (lost || app_global_flag_a() || app_frame_skip_flag()) {
            // A read that never started arrives here too: lost is set while read still has its
            // first value, kReadPending.
            r->state = kLoadFailed;
        } else {
            // Bytes for a request that is no longer wanted are freed instead of handed on; the
            // state still becomes loaded.
            if (pkg_load_request_is_queued(r))
                r->ops->on_loaded(r);
            else
                pkg_load_request_free_buffer(r);
            r->state = kLoadLoaded;
            result = 1;
        }
    }
    // The test keeps the counter from going negative when pkg_loader_system_start has reset it to
    // 0 during the load.
    if (__atomic_load_n(&active_loads, __ATOMIC_SEQ_CST) > 0) __atomic_sub_fetch(&active_loads, 1, __ATOMIC_SEQ_CST);
    return result;
}

// Returns false when the lock is gone. With A, B and C queued, removing B sets A's next to C and
// C's prev to A. A request that was never queued has null links, so it reaches the last branch and
// changes nothing.
bool pkg_load_request_unlink(LoadRequest* r) {
    if (!take_lock()) return false;
    if (r == load_queue_head) {
        load_queue_head = r->next;
        if (load_queue_head)
            load_queue_head->prev = nullptr;
        else
            load_queue_tail = nullptr;
    } else if (r == load_queue_tail) {
        load_queue_tail = r->prev;
        if (load_queue_tail) load_queue_tail->next = nullptr;
    } else {
        if (r->prev) r->prev->next = r->next;
        if (r->next) r->next->prev = r->prev;
    }
    drop_lock();
    return true;
}

uint32_t pkg_load_queue_count() {
    if (!take_lock()) return 0;
    uint32_t n = 0;
    for (LoadRequest* r = load_queue_head; r; r = r->next) n++;
    drop_lock();
    return n;
}

bool pkg_load_request_is_queued(LoadRequest* r) {
    uint32_t n = pkg_load_queue_count();
    if (!take_lock()) return false;
    bool queued = r->next || r->prev || n != 0;
    drop_lock();
    return queued;
}

// Can be called repeatedly: on_loaded of a texture request frees the buffer, and the later cancel
// finds it null.
void pkg_load_request_free_buffer(LoadRequest* r) {
    if (r->buffer) {
        gmem_free(r->buffer);
        r->buffer = nullptr;
    }
    r->size = 0;
}

// Unlinked before the bytes are freed, so the queue no longer leads to the request by then. With
// keep_buffer set, whoever took the buffer has to free it.
void pkg_load_request_cancel(LoadRequest* r) {
    pkg_load_request_unlink(r);
    if (!r->keep_buffer) pkg_load_request_free_buffer(r);
}

bool pkg_texture_request_start(TextureLoadRequest* r, PkgLoader** holder, uint32_t kind, const char* path,
                               RefHandle* dest) {
    pkg_load_request_init(&r->base);
    // Comes after the init, which installs the plain table. The fields below must be set before
    // the start, because on_loaded can run inside it.
    r->base.ops = &pkg_texture_request_ops;
    r->dest = dest;
    r->texture_flags = 1;
    r->texture_kind = kind;
    r->ref_count = 0;
    return pkg_load_request_start(&r->base, holder, path);
}

// The cast relies on base being the first member. The buffer is null when a poll finishes a failed
// read, and then dest keeps what it had. The bytes are freed either way and do not outlive this
// call.
void pkg_texture_request_on_loaded(LoadRequest* base) {
    TextureLoadRequest* r = (TextureLoadRequest*)base;
    if (r->dest && base->buffer) {
        RefHandle made;
        handle_texture_from_memory(&made, handle_table_instance(), r->texture_kind, base->name, base->buffer,
                                   base->size, r->texture_flags);
        handle_assign(r->dest, &made);
        handle_release(&made);
    }
    pkg_load_request_free_buffer(base);
}

// The file system object: start-up, the request pool, submission and ordering, the request
// workers, carrying out one request, the queue operations and the destruction.
#include "game/packages/pkg_fs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/foundation/spin_lock.h"
#include "game/packages/pkg_data.h"
#include "game/packages/pkg_memory.h"
#include "game/services/gsys_data.h"
#include "game/services/stream.h"

namespace {

constexpr uint64_t kWorkerStack = 4096;
constexpr int32_t kWorkerPriority = 8;
constexpr uint32_t kRangeTag = 238;

// ---------------------------------------------------------------------------------------------
// The request pool: 128-byte nodes in blocks of 256.

constexpr int kBlockNodes = 256;
constexpr size_t kNodeSize = 128;

// A free node's first eight bytes point to the next free one, so the list needs no room of its
// own; a node in use has an IoRequest laid over it, which must fit its 128 bytes.
struct IoBlock {
    uint8_t nodes[kBlockNodes][kNodeSize];
    void* free;
    IoBlock* next;
};
static_assert(sizeof(IoBlock) == 32784);

struct IoPool {
    uint32_t lock;
    uint32_t in_use;
    IoBlock* first;
};
IoPool g_pool;

IoRequest* node_take() {
    AppSpinGuard g(&g_pool.lock);
    IoBlock* b = g_pool.first;
    IoBlock* last = nullptr;
    while (b && !b->free) {
        last = b;
        b = b->next;
    }
    if (!b) {
        b = (IoBlock*)pkg_alloc(sizeof(IoBlock), 32);
        if (!b) plt_fatal("pkg: the game heaps have no room for a block of file requests");
        b->free = nullptr;
        b->next = nullptr;
        for (int i = kBlockNodes - 1; i >= 0; i--) {
            *(void**)b->nodes[i] = b->free;
            b->free = b->nodes[i];
        }
        (last ? last->next : g_pool.first) = b;
    }
    void* n = b->free;
    b->free = *(void**)n;
    g_pool.in_use++;
    IoRequest* r = (IoRequest*)n;
    memset(r, 0, sizeof *r);
    return r;
}

// The node goes on the first block's list whichever block it came from, so the lists may cross
// blocks and a block cannot be freed on its own.
void node_give(IoRequest* r) {
    AppSpinGuard g(&g_pool.lock);
    *(void**)r = g_pool.first->free;
    g_pool.first->free = r;
    g_pool.in_use--;
}

// ---------------------------------------------------------------------------------------------
// Lists with two sentinels.

void link_after(IoRequest* at, IoRequest* r) {
    // With a sentinel at both ends every real node has two neighbours, so neither linking nor
    // unlinking tests for null. The caller holds the list's lock.
    r->prev = at;
    r->next = at->next;
    at->next->prev = r;
    at->next = r;
}
void unlink(IoRequest* r) {
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->prev = r->next = nullptr;
}
bool list_empty(const IoRequest* head, const IoRequest* tail) { return head->next == tail; }

bool queue_has_work(PackageFileSystem* fs) {
    AppSpinGuard g(&fs->queue_lock);
    return !list_empty(fs->queue_head, fs->queue_tail);
}

void wake_all(PackageFileSystem* fs) {
    for (uint64_t i = 0; i < fs->wake.count; i++) plt_event_signal(fs->wake.items[i]);
}

StreamObject* stream_of(const IoRequest* r) { return r->stream.obj; }

// A negative step works by unsigned wrap-around: 3 plus 0xffffffff is 2.
void count_add(uint32_t* c, int32_t d) { __atomic_add_fetch(c, (uint32_t)d, __ATOMIC_ACQ_REL); }

// The end of a request's life: its counts, its completion, its stream, its node.
void retire(IoRequest* r) {
    // The counts drop while the request still holds its stream reference; after the release the
    // object may be in use for something else. The node goes last because the other steps read
    // from it.
    if (StreamObject* s = stream_of(r)) {
        count_add(&s->pending, -1);
        count_add(&s->queued, -1);
    }
    app_callable_destroy(&r->done);
    handle_stream_release(&r->stream);
    node_give(r);
}

// ---------------------------------------------------------------------------------------------
// Handles for transfers

struct Transfer {
    uint64_t handle;
    uint64_t base;
    PackageArchive* image;
    int32_t slot;
};

Transfer acquire(PackageFileSystem* fs, StreamObject* s) {
    if (s->entry_id == kPkgNotFound) return {s->file, 0, nullptr, -1};
    // The top 8 bits of the id pick the archive and the low 24 the entry: 0x02000005 is entry 5 of
    // archive 2.
    PackageArchive* a = &fs->archives.items[s->entry_id >> 24];
    // Waits until one of the archive's handles is free. Waiting before the mutex is taken matters:
    // release needs that mutex to give a handle back.
    plt_semaphore_acquire(a->slot_sem);
    plt_mutex_lock(a->slot_lock);
    PkgSlotQueue& q = a->free_slots;
    // Takes the newest of the ring of three: head 0 and count 3 give place 2. release puts a slot
    // back at head + count, which is then place 2 again.
    int32_t slot = q.slots[(q.head + q.count - 1) % 3];
    q.count--;
    plt_mutex_unlock(a->slot_lock);
    return {a->files[slot], 0, a, slot};
}

void release(const Transfer& t) {
    if (!t.image) return;
    plt_mutex_lock(t.image->slot_lock);
    PkgSlotQueue& q = t.image->free_slots;
    q.slots[(q.head + q.count) % 3] = t.slot;
    q.count++;
    plt_mutex_unlock(t.image->slot_lock);
    plt_semaphore_release(t.image->slot_sem);
}

// The entry's data offset of a package stream (0 for a loose file).
uint64_t entry_base(PackageFileSystem* fs, const StreamObject* s) {
    if (s->entry_id == kPkgNotFound) return 0;
    uint64_t stored, unpacked, offset;
    pkg_image_entry(fs->archives.items[s->entry_id >> 24], s->entry_id & 0xffffff, &stored, &unpacked, &offset);
    return offset;
}

void set_result(StreamObject* s, int64_t r) { __atomic_store_n(&s->result, r, __ATOMIC_RELEASE); }

// ---------------------------------------------------------------------------------------------
// Queue operations

IoRequest* make_request(StreamHandle* ref, uint32_t type, const AppCallable* done, uint64_t arg, uint32_t at_once) {
    IoRequest* r = node_take();
    r->type = type;
    StreamObject* s = ref ? ref->obj : nullptr;
    if (s) pkg_stream_add_ref(s);
    r->stream.obj = s;
    if (done)
        app_callable_copy(&r->done, done);
    else
        app_callable_clear(&r->done);
    r->done_arg = arg;
    r->at_once = at_once;
    // The use count as it was when the request was made lets same_work tell this use of a stream
    // object from an earlier or later one.
    r->use = s ? __atomic_load_n(&s->use_count, __ATOMIC_RELAXED) : 0;
    return r;
}

struct WorkerBody {
    const AppCallableOps* ops;
    PackageFileSystem* fs;
    PltEvent* wake;
    uint64_t index;
};
uint64_t run_worker(WorkerBody* o, void*) {
    pkg_io_worker(o->fs, o->wake, (uint32_t)o->index);
    return 0;
}
using WorkerKind = AppCallableKind<WorkerBody, run_worker>;

// Two requests without a stream match as well, both having a null object and use 0, so the workers
// carry them out one after the other.
bool same_work(const IoRequest* a, const IoRequest* b) { return a->stream.obj == b->stream.obj && a->use == b->use; }

// The first request a worker may take (queue_lock held).
IoRequest* choose(PackageFileSystem* fs) {
    // Goes in queue order, passing over a request while an earlier one of the same stream and use
    // is queued or being served, so the workers carry such requests out one at a time. With A1 at
    // a worker and A2, B1 queued, B1 is chosen.
    for (IoRequest* r = fs->queue_head->next; r != fs->queue_tail; r = r->next) {
        StreamObject* s = stream_of(r);
        // A stream with a request under way, even one outside the queue, is passed over unless it
        // is open and its hold is not above 0; the same-use test below still applies then.
        if (s && __atomic_load_n(&s->pending, __ATOMIC_ACQUIRE) != 0 &&
            !(__atomic_load_n(&s->hold, __ATOMIC_ACQUIRE) <= 0 && __atomic_load_n(&s->state, __ATOMIC_ACQUIRE) == kStreamOpen))
            continue;
        bool blocked = false;
        for (IoRequest* e = fs->queue_head->next; e != r && !blocked; e = e->next) blocked = same_work(e, r);
        for (uint32_t i = 0; i < fs->worker_count && !blocked; i++) blocked = fs->serving[i] && same_work(fs->serving[i], r);
        if (!blocked) return r;
    }
    return nullptr;
}

const char* no_name(const char* s) { return s ? s : ""; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and destruction

const PackageFsOps pkg_fs_ops = {
    pkg_fs_notice,      pkg_fs_queue_read,   pkg_fs_queue_write, pkg_fs_queue_call,   pkg_fs_seek,
    pkg_fs_busy,        pkg_fs_update,       pkg_fs_has_work,    pkg_fs_prioritise,   pkg_path_file_size,
    pkg_fs_open,        pkg_fs_queue_close,  pkg_fs_close,       pkg_path_query,      pkg_fs_cancel,
    pkg_fs_cancel_calls, pkg_memory_slot_set, pkg_memory_slot_clear, pkg_fs_destroy,  pkg_fs_delete,
};

int32_t pkg_fs_startup(const PackageFsConfig* config) {
    const PackageFsConfig c = config ? *config : PackageFsConfig{256, 1, 4, 1, 0, 1};
    const PkgData& d = pkg_data();
    PackageFileSystem* fs = (PackageFileSystem*)plt_operator_new(sizeof(PackageFileSystem));
    memset(fs, 0, sizeof *fs);
    fs->ops = &pkg_fs_ops;
    plt_mutex_init(&fs->pool_lock, false, 0);
    if (!plt_tls_alloc(&fs->path_tls_slot)) plt_fatal("pkg_fs_startup: no thread-local slot is left for the path buffers");
    fs->archives.items = (PackageArchive*)pkg_alloc(32 * sizeof(PackageArchive), 32);
    fs->archives.capacity = 32;
    // Stands until the last step of start-up, when the ROM is mounted and the configured kind
    // takes its place.
    fs->archive_kind = 0xffffffffu;

    fs->stream_count = c.stream_count;
    fs->streams = (StreamObject*)pkg_alloc_zeroed((uint64_t)c.stream_count * sizeof(StreamObject), 32);
    if (!fs->streams) plt_fatal("pkg_fs_startup: the game heaps have no room for %u stream objects", c.stream_count);
    for (uint32_t i = 0; i < c.stream_count; i++) {
        StreamObject* s = &fs->streams[i];
        s->entry_id = kPkgNotFound;
        s->pool_index = i;
        plt_mutex_lock(&fs->pool_lock);
        s->next_free = fs->free_streams;
        fs->free_streams = s;
        plt_mutex_unlock(&fs->pool_lock);
    }

    IoRequest* sentinels[4];
    for (IoRequest*& r : sentinels) r = node_take();
    fs->queue_head = sentinels[0], fs->queue_tail = sentinels[1];
    fs->main_head = sentinels[2], fs->main_tail = sentinels[3];
    fs->queue_head->next = fs->queue_tail, fs->queue_tail->prev = fs->queue_head;
    fs->main_head->next = fs->main_tail, fs->main_tail->prev = fs->main_head;
    fs->default_kind = c.archive_kind;
    fs->stop = 0;
    // The lists, the worker count and the serving table are in place before the first thread
    // starts, since choose walks the queue and the table.
    fs->worker_count = c.worker_count;
    fs->serving = (IoRequest**)pkg_alloc_zeroed(sizeof(IoRequest*) * (c.worker_count ? c.worker_count : 1), 32);

    for (uint32_t i = 0; i < c.worker_count; i++) {
        char name[64];
        snprintf(name, sizeof name, d.worker_name_format, i);
        PltEvent* e = (PltEvent*)plt_operator_new(sizeof(PltEvent));
        plt_event_init(e, false, 0);
        plt_event_clear(e);
        pkg_array_push(fs->wake, e);
        AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
        app_callable_clear(&t->callable);
        AppCallable body;
        app_callable_clear(&body);
        WorkerKind::store(&body, {nullptr, fs, e, i});
        app_thread_start(t, &body, kWorkerStack, kAppThreadStartNow, name);
        app_callable_destroy(&body);
        pkg_array_push(fs->workers, t);
        for (uint64_t k = 0; k < fs->workers.count; k++) plt_thread_set_priority(fs->workers.items[k]->thread, kWorkerPriority);
    }
    __atomic_store_n(&pkg_file_system, fs, __ATOMIC_RELEASE);

    if (c.blob_cache) {
        BlobCache* b = (BlobCache*)plt_operator_new(sizeof(BlobCache));
        memset(b, 0, sizeof *b);
        snprintf(b->name, sizeof b->name, "%s", no_name(d.cache_name));
        b->flag = 1;
        b->allow_new = 1;
        b->arena_block = pkg_alloc(kPkgCacheArena, 32);
        if (!b->arena_block) plt_fatal("pkg_fs_startup: the game heaps have no room for the blob cache");
        b->arena.head = {(uint64_t)(uintptr_t)b->arena_block, kPkgCacheArena, kRangeTag, nullptr};
        fs->cache = b;
        __atomic_store_n(&pkg_blob_cache, b, __ATOMIC_RELEASE);
    }

    uint64_t cache_size = 0;
    plt_fs_query_mount_rom_cache_size(&cache_size);
    plt_fs_mount_rom(gsys_data().rom_mount, pkg_alloc(cache_size, 32), cache_size);
    fs->archive_kind = c.archive_kind;
    return 0;
}

void pkg_fs_destroy(PackageFileSystem* fs) {
    // stop is set before the wake, or a worker could wake, see no stop and sleep again with
    // nothing left to wake it. A worker does not drain the queue on its way out.
    fs->stop = 1;
    wake_all(fs);
    for (uint64_t i = 0; i < fs->workers.count; i++) {
        AppThread* t = fs->workers.items[i];
        app_thread_join(t);
        app_thread_destroy(t);
        plt_operator_delete(t);
    }
    // The events go after every thread has been joined, because a worker still signals its own
    // event as it leaves.
    for (uint64_t i = 0; i < fs->wake.count; i++) {
        plt_event_finalize(fs->wake.items[i]);
        plt_operator_delete(fs->wake.items[i]);
    }
    pkg_free(fs->workers.items);
    pkg_free(fs->wake.items);
    pkg_free(fs->serving);
    fs->workers = {};
    fs->wake = {};
    fs->serving = nullptr;

    for (uint32_t i = fs->stream_count; i-- > 0;) {
        StreamObject* s = &fs->streams[i];
        if (s->owns_data) pkg_free(s->data);
        pkg_free(s->stored_buffer);
        if (!s->decodes.not_owned) pkg_free(s->decodes.items);
    }
    pkg_free(fs->streams);
    fs->streams = nullptr;
    if (void* b = plt_tls_get(fs->path_tls_slot)) {
        pkg_free(b);
        plt_tls_set(fs->path_tls_slot, nullptr);
    }
    plt_tls_free(fs->path_tls_slot);
    for (uint64_t i = fs->archives.count; i-- > 0;) owned_string_free(&fs->archives.items[i].path);
    pkg_free(fs->archives.items);
    fs->archives = {};
    for (uint32_t i = kPkgMemorySlots; i-- > 0;) pkg_memory_slot_clear(fs, i);
    plt_mutex_finalize(&fs->pool_lock);
    for (IoRequest* r : {fs->queue_head, fs->queue_tail, fs->main_head, fs->main_tail}) node_give(r);
    if (BlobCache* b = fs->cache) {
        for (BlobCacheEntry* e = b->entries; e;) {
            BlobCacheEntry* next = e->next;
            handle_stream_release(&e->stream);
            plt_operator_delete(e);
            e = next;
        }
        pkg_free(b->arena_block);
        plt_operator_delete(b);
        fs->cache = nullptr;
        if (pkg_blob_cache == b) pkg_blob_cache = nullptr;
    }
    if (pkg_file_system == fs) pkg_file_system = nullptr;
}

void pkg_fs_delete(PackageFileSystem* fs) {
    pkg_fs_destroy(fs);
    plt_operator_delete(fs);
}

// ---------------------------------------------------------------------------------------------
// Submission, workers and steps

namespace {

// The event comes first, so that the PltEvent pointer handed out can be turned back into its
// WaitEvent.
struct WaitEvent {
    PltEvent event;
    uint32_t owners;
};

}  // namespace

PltEvent* pkg_wait_event_new() {
    WaitEvent* w = (WaitEvent*)plt_operator_new(sizeof(WaitEvent));
    plt_event_init(&w->event, false, 0);
    plt_event_clear(&w->event);
    // One owner is the waiter, the other the thread that signals. The waiter may wake while the
    // signal call is still returning, so whichever drops it last frees it.
    w->owners = 2;
    return &w->event;
}

void pkg_wait_event_drop(PltEvent* e) {
    WaitEvent* w = (WaitEvent*)e;
    if (__atomic_sub_fetch(&w->owners, 1u, __ATOMIC_ACQ_REL) != 0) return;
    plt_event_finalize(&w->event);
    plt_operator_delete(w);
}

void pkg_io_submit(PackageFileSystem* fs, IoRequest* r, uint32_t mode) {
    StreamObject* s = stream_of(r);
    // Counted before the request can be seen by a worker, so that retire does not lower a count
    // that was not yet raised.
    if (s) count_add(&s->queued, 1);
    if (mode == kSubmitNow) {
        // Carried out on the caller outside the queue's lock: its completion may submit again.
        if (s) count_add(&s->pending, 1);
        pkg_io_request_step(fs, r);
        retire(r);
        return;
    }
    if (mode == kSubmitWait) r->done_event = pkg_wait_event_new();
    // Kept in a local: once the request is linked, a worker may finish it and give its node back
    // before this thread reads r again.
    PltEvent* wait = r->done_event;
    bool work;
    {
        AppSpinGuard g(&fs->queue_lock);
        IoRequest* at = fs->queue_tail->prev;
        if (mode == kSubmitFront) {
            at = fs->queue_head;
        } else if (mode == kSubmitAfterStream) {
            // Goes behind the last queued request of the same stream and use, or to the front when
            // there is none: a new A3 in A1, B1, A2, C1 lands between A2 and C1.
            at = fs->queue_head;
            for (IoRequest* e = fs->queue_head->next; e != fs->queue_tail; e = e->next)
                if (same_work(e, r)) at = e;
        }
        link_after(at, r);
        work = !list_empty(fs->queue_head, fs->queue_tail);
    }
    if (work) wake_all(fs);
    if (mode == kSubmitWait) {
        // A completion run by a worker must not wait here for a request of the same stream and
        // use: that worker's serving slot would keep the request from being chosen.
        plt_event_wait(wait);
        pkg_wait_event_drop(wait);
    }
}

void pkg_io_worker(PackageFileSystem* fs, PltEvent* wake, uint32_t index) {
    plt_event_wait(wake);
    while (!__atomic_load_n(&fs->stop, __ATOMIC_ACQUIRE)) {
        IoRequest* r;
        {
            AppSpinGuard g(&fs->queue_lock);
            // Cleared under the queue lock and before the search: a request linked later signals
            // the event again, so the wait below returns and the request is not overlooked.
            plt_event_clear(wake);
            r = choose(fs);
            if (r) {
                unlink(r);
                if (StreamObject* s = stream_of(r)) count_add(&s->pending, 1);
                // The request leaves the queue and enters serving under one lock, so choose on
                // another worker finds it in one place or the other and holds back its followers.
                fs->serving[index] = r;
            }
        }
        if (r) {
            pkg_io_request_step(fs, r);
            {
                AppSpinGuard g(&fs->queue_lock);
                // Emptied before retire gives the node back, as other workers read through this
                // pointer in choose.
                fs->serving[index] = nullptr;
            }
            retire(r);
            // The request just finished may have held back others that workers passed over before
            // going to sleep.
            if (queue_has_work(fs)) wake_all(fs);
        }
        plt_event_wait(wake);
    }
    plt_event_signal(wake);
}

uint64_t pkg_fs_open_file(const char* path, uint32_t mode) {
    uint64_t h = 0;
    // The create bit is taken off before the mode goes to the file system. An existing file is
    // opened as it is; an empty one is made just when the first open fails, and 0 means that no
    // handle was got.
    int m = (int)(mode & ~kPkgOpenCreate);
    if (plt_fs_open_file(&h, path, m) == 0) return h;
    if (!(mode & kPkgOpenCreate)) return 0;
    plt_fs_create_file(path, 0);
    return plt_fs_open_file(&h, path, m) == 0 ? h : 0;
}

void pkg_stream_raise_size(StreamObject* s, uint32_t size) {
    // Keeps the largest size under concurrent writers: a failed exchange reloads now, and the loop
    // ends once it is no longer below size. From 100, raises to 300 and 200 leave 300 in either
    // order.
    uint32_t now = __atomic_load_n(&s->size, __ATOMIC_RELAXED);
    while (now < size && !__atomic_compare_exchange_n(&s->size, &now, size, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

void pkg_io_request_step(PackageFileSystem* fs, IoRequest* r) {
    StreamObject* s = stream_of(r);
    switch (r->type) {
    case kIoOpen: {
        const PkgData& d = pkg_data();
        uint32_t mode = s->access >= 1 && s->access <= kPkgAccesses ? d.open_modes[s->access - 1] : 0;
        s->file = pkg_fs_open_file(pkg_format_path(fs, s->kind, s->name), mode);
        __atomic_store_n(&s->state, kStreamOpen, __ATOMIC_RELEASE);
        break;
    }
    case kIoClose:
        if (s->file) plt_fs_close_file(s->file);
        s->file = 0;
        __atomic_store_n(&s->state, kStreamNone, __ATOMIC_RELEASE);
        break;
    case kIoRead: {
        // The cache serves plain files only: a compressed stream's reads fetch its stored bytes.
        BlobCache* c = pkg_blob_cache;
        uint64_t base = entry_base(fs, s);
        // Cache offsets count from the start of the file and request offsets from the start of the
        // image: with a base of 4096, offset 4196 is byte 100 of the entry.
        if (c && !s->compressed && r->offset >= base &&
            pkg_cache_read(c, s->name, s->kind, s->entry_id, (uint32_t)(r->offset - base), r->size, r->buffer))
            break;
        Transfer t = acquire(fs, s);
        uint64_t got = 0;
        uint32_t rc = plt_fs_read_file(&got, t.handle, (int64_t)(t.base + r->offset), r->buffer, r->size);
        release(t);
        // A short read is a failure too, even when the call itself succeeds; the result is kept in
        // the stream, where pkg_cache_fill_done, for one, looks at it.
        if (rc != 0 || got != r->size) {
            plt_log("pkg: reading %u bytes of %s at %llu failed (result %#x, %llu bytes)", r->size, s->name,
                    (unsigned long long)r->offset, rc, (unsigned long long)got);
            set_result(s, kPkgReadFailed);
        }
        break;
    }
    case kIoWrite: {
        Transfer t = acquire(fs, s);
        uint32_t rc = plt_fs_write_file(t.handle, (int64_t)(t.base + r->offset), r->buffer, r->size, 1);
        // Loose files alone are cut, as an image holds other entries: 200 bytes written at 300
        // into a file of 1000 leave it 500 long.
        int64_t size = 0;
        // A write that ends a file earlier than before makes the file end there.
        if (rc == 0 && !t.image && plt_fs_get_file_size(&size, t.handle) == 0 &&
            (uint64_t)size > r->offset + r->size)
            rc = plt_fs_set_file_size(t.handle, (int64_t)(r->offset + r->size));
        release(t);
        if (rc != 0) {
            plt_log("pkg: writing %u bytes of %s failed (result %#x)", r->size, s->name, rc);
            set_result(s, kPkgWriteFailed);
        } else {
            pkg_stream_raise_size(s, (uint32_t)(r->offset + r->size));
        }
        break;
    }
    default: break;   // calls and cancelled requests transfer nothing
    }
    if (r->done.active) {
        if (r->at_once == 1) {
            app_callable_invoke(&r->done, &r->done_arg);
        } else {
            // The completion runs later as a request of its own, with its own copy of the callable
            // and its own stream reference, as r may be gone by then. The wait event moves along,
            // so a waiter is let go only after the completion has run.
            IoRequest* call = make_request(&r->stream, kIoCall, &r->done, r->done_arg, 1);
            call->use = r->use;
            call->done_event = r->done_event;
            r->done_event = nullptr;
            pkg_io_submit(fs, call, kSubmitAppend);
        }
    }
    if (r->done_event) {
        plt_event_signal(r->done_event);
        pkg_wait_event_drop(r->done_event);
        r->done_event = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Operations

uint32_t pkg_fs_notice(PackageFileSystem*, StreamHandle*, uint64_t, uint32_t, void*, uint32_t, uint32_t) { return 0; }

void pkg_fs_queue_open(PackageFileSystem* fs, StreamObject* s) {
    StreamHandle ref = {s};
    pkg_io_submit(fs, make_request(&ref, kIoOpen, nullptr, 0, 1), kSubmitAppend);
}

void pkg_io_run_main_list(PackageFileSystem* fs) {
    app_spin_lock(&fs->main_lock);
    while (!list_empty(fs->main_head, fs->main_tail)) {
        IoRequest* r = fs->main_head->next;
        // Released while the request is carried out, so that its completion does not run under the
        // lock. The request stays linked meanwhile, so just one thread at a time may run this
        // list.
        app_spin_unlock(&fs->main_lock);
        if (StreamObject* s = stream_of(r)) count_add(&s->pending, 1);
        pkg_io_request_step(fs, r);
        app_spin_lock(&fs->main_lock);
        unlink(r);
        app_spin_unlock(&fs->main_lock);
        retire(r);
        app_spin_lock(&fs->main_lock);
    }
    app_spin_unlock(&fs->main_lock);
    if (queue_has_work(fs)) wake_all(fs);
}

void pkg_fs_queue_read(PackageFileSystem* fs, StreamHandle* ref, uint64_t offset, uint32_t size, void* dest,
                       uint32_t mode, const AppCallable* done, uint64_t arg, uint32_t at_once) {
    IoRequest* r = make_request(ref, kIoRead, done, arg, at_once);
    r->offset = pkg_fs_seek(fs, ref, offset);
    r->buffer = dest;
    r->size = size;
    pkg_io_submit(fs, r, mode);
}

void pkg_fs_queue_write(PackageFileSystem* fs, StreamHandle* ref, uint64_t, uint32_t size, const void* src,
                        uint32_t mode, const AppCallable* done, uint64_t arg, uint32_t at_once) {
    IoRequest* r = make_request(ref, kIoWrite, done, arg, at_once);
    StreamObject* s = ref->obj;
    // The offset argument is ignored: a write goes to the stream's current position. The atomic
    // add gives two writers separate ranges: from 0, writes of 100 and 50 bytes land at 0 and 100.
    r->offset = __atomic_fetch_add(&s->position, size, __ATOMIC_RELAXED);
    r->buffer = (void*)src;
    r->size = size;
    pkg_io_submit(fs, r, mode);
}

void pkg_fs_queue_call(PackageFileSystem* fs, StreamHandle* ref, uint32_t mode, const AppCallable* done, uint64_t arg,
                       uint32_t at_once) {
    pkg_io_submit(fs, make_request(ref, kIoCall, done, arg, at_once), mode);
}

void pkg_fs_queue_close(PackageFileSystem* fs, StreamHandle* ref, uint32_t mode, const AppCallable* done,
                        uint64_t arg, uint32_t at_once) {
    IoRequest* r = make_request(ref, kIoClose, done, arg, at_once);
    // Set before the request is queued: from here choose no longer lets this stream's requests
    // overlap ones under way, so the close waits for them.
    __atomic_store_n(&ref->obj->state, kStreamClosing, __ATOMIC_RELEASE);
    pkg_io_submit(fs, r, mode);
}

uint64_t pkg_fs_seek(PackageFileSystem* fs, StreamHandle* ref, uint64_t offset) {
    // Threads may read one stream at once (a sound's player and its stream thread): each request
    // takes the place it asked for, not the field another seek has just set.
    StreamObject* s = ref->obj;
    const uint64_t at = entry_base(fs, s) + offset;
    __atomic_store_n(&s->position, at, __ATOMIC_RELAXED);
    return at;
}

bool pkg_fs_busy(PackageFileSystem*, StreamObject* s) {
    return __atomic_load_n(&s->queued, __ATOMIC_ACQUIRE) != 0 || __atomic_load_n(&s->pending, __ATOMIC_ACQUIRE) != 0;
}

bool pkg_fs_has_work(PackageFileSystem* fs) {
    // The two locks are taken one after the other, so the answer is a momentary one. A request a
    // worker has taken up no longer counts, while one from the main list counts until it is done.
    bool work = queue_has_work(fs);
    AppSpinGuard g(&fs->main_lock);
    return work || !list_empty(fs->main_head, fs->main_tail);
}

void pkg_fs_prioritise(PackageFileSystem* fs, StreamHandle* ref, uint64_t use) {
    AppSpinGuard g(&fs->queue_lock);
    // at marks the last request already placed, so the matching ones reach the front in their old
    // order: B1, A1, C1, A2 becomes A1, A2, B1, C1.
    IoRequest* at = fs->queue_head;
    for (IoRequest* r = fs->queue_head->next; r != fs->queue_tail;) {
        IoRequest* next = r->next;
        if (r->stream.obj == ref->obj && r->use == use) {
            if (r != at->next) {
                unlink(r);
                link_after(at, r);
            }
            at = r;
        }
        r = next;
    }
}

void pkg_fs_close(PackageFileSystem* fs, StreamHandle* ref, uint32_t) {
    pkg_fs_cancel(fs, ref);
    pkg_fs_queue_close(fs, ref, kSubmitAppend, nullptr, 0, 1);
}

namespace {

void mark(PackageFileSystem* fs, StreamObject* s, bool calls_only) {
    auto pass = [&](IoRequest* head, IoRequest* tail) {
        // A cancelled request is retyped, not unlinked: it still passes through
        // pkg_io_request_step, which transfers nothing but runs its completion, and through
        // retire, which settles counts and references. One a worker has already taken up is off
        // the queue and finishes normally.
        for (IoRequest* r = head->next; r != tail; r = r->next)
            if (r->stream.obj == s && (!calls_only || r->type == kIoCall)) r->type = kIoCancelled;
    };
    {
        AppSpinGuard g(&fs->queue_lock);
        pass(fs->queue_head, fs->queue_tail);
    }
    AppSpinGuard g(&fs->main_lock);
    pass(fs->main_head, fs->main_tail);
}

}  // namespace

void pkg_fs_cancel(PackageFileSystem* fs, StreamHandle* ref) {
    if (__atomic_load_n(&ref->obj->queued, __ATOMIC_ACQUIRE)) mark(fs, ref->obj, false);
}

// Marks every queued call of the stream; the callable given is not compared.
void pkg_fs_cancel_calls(PackageFileSystem* fs, StreamHandle* ref, const AppCallable*) { mark(fs, ref->obj, true); }

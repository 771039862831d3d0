/*
 * Runs one save-data request at a time from the main thread's call to its committed result.
 * gsys_save_request_start copies the request, mounts the save data and hands one of six operations
 * to a worker thread. The worker reports through the result word and clears the running flag as
 * its last act; the per-frame service sees that, joins it, then commits, holds or unmounts. For
 * slot operations the worker parks on selection_requested while the main thread runs the selection
 * step on the shared slot table. The state goes idle, pending, done, and only a reset makes it
 * idle again.
 */
#include "game/services/save_job.h"

#include "game/foundation/heaps.h"
#include "game/packages/pkg_fs.h"
#include "game/render/gfx_recording.h"
#include "game/save/save_dialog.h"
#include "game/save/save_list.h"
#include "game/services/gsys_data.h"
#include "game/services/gsys_string.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/services/stream.h"

namespace {

constexpr int64_t kWaitStep = 1000000;   // 1 ms
constexpr uint32_t kFrameColour = 0xffffffffu, kFillColour = 0xff000000u;

// Writers take the mutex, but readers use load() without it. The release store pairs with that
// acquire load, so whoever sees the new word also sees what was written before it.
void lock_set(PltMutex* m, uint32_t* word, uint32_t value) {
    plt_mutex_lock(m);
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
    plt_mutex_unlock(m);
}

uint32_t load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
bool flag(const uint8_t* f) { return __atomic_load_n(f, __ATOMIC_ACQUIRE) != 0; }
void set_flag(uint8_t* f, bool v) { __atomic_store_n(f, (uint8_t)v, __ATOMIC_RELEASE); }

PltMutex* mutex_new() {
    PltMutex* m = (PltMutex*)plt_operator_new(sizeof(PltMutex));
    plt_mutex_init(m, true, 0);
    return m;
}

void mutex_delete(PltMutex* m) {
    plt_mutex_finalize(m);
    plt_operator_delete(m);
}

// Leaves a null buffer and size 0, so calling it again on an emptied job does nothing.
void free_result(SaveJob* job) {
    if (job->result_buffer) gmem_free(job->result_buffer);
    job->result_buffer = nullptr;
    job->result_size = 0;
}

// ---------------------------------------------------------------------------------------------
// Stored callables of the job

struct JobCall {
    const AppCallableOps* ops;
    SaveJob* job;
    void (*op)(SaveJob* job);
};
// Entry of the worker thread: the operation was chosen before the thread started, and the thread's
// argument is ignored.
uint64_t run_op(JobCall* c, void*) {
    c->op(c->job);
    return 0;
}
using OpKind = AppCallableKind<JobCall, run_op>;

struct StepCall {
    const AppCallableOps* ops;
    SaveJob* job;
};
// The argument is the address of a SaveSlotTable pointer, as service_step passes &t, hence the
// cast to a double pointer. A nonzero return means the choice is finished.
uint64_t run_select(StepCall* c, void* arg) { return gsys_slot_select_step(c->job, *(SaveSlotTable**)arg); }
using SelectKind = AppCallableKind<StepCall, run_select>;

uint64_t run_draw(StepCall* c, void* arg) {
    gsys_slot_select_draw(c->job, *(SaveSlotTable**)arg);
    return 0;
}
using DrawKind = AppCallableKind<StepCall, run_draw>;

void (*operation_of(uint32_t mode, uint32_t kind))(SaveJob*) {
    static void (*const ops[2][3])(SaveJob*) = {
        {gsys_save_op_write, gsys_save_op_read, gsys_save_op_remove},
        {gsys_save_op_slot_write, gsys_save_op_slot_read, gsys_save_op_slot_delete},
    };
    // Both indices are checked before the table is read: mode 1 with kind 2 gives the slot delete,
    // while mode 0 with kind 3 gives null, which the start refuses as kSaveBadRequest.
    return mode <= kSaveModeSlot && kind <= kSaveKindRemove ? ops[mode][kind] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Layers' destructors

// Steps 2 and 3 of the frame service: join a finished worker, or run a requested selection step.
void service_step(SaveJob* job) {
    // The worker clears running as the end of its operation, so destroying its thread here waits
    // at most for its return. The renderer context goes after the thread, when nothing on the
    // worker can still use it.
    if (!flag(&job->running)) {
        gsys_save_set_state(job, kSaveDone);
        if (job->worker) {
            app_thread_destroy(job->worker);
            plt_operator_delete(job->worker);
            job->worker = nullptr;
        }
        if (job->renderer) {
            job->renderer->ops->destroy_and_free(job->renderer);
            job->renderer = nullptr;
        }
    } else if (flag(&job->selection_requested) && job->selection_step.active) {
        SaveSlotTable* t = &job->slots;
        // While the flag is set the worker only sleeps in wait_for_choice, so the main thread has
        // the slot table to itself. Clearing the flag hands the table back and wakes the
        // operation; a zero return keeps the step running next frame.
        if (app_callable_invoke(&job->selection_step, &t)) set_flag(&job->selection_requested, false);
    }
}

void base_dtor(SaveJob* job) {
    mutex_delete(job->state_mutex);
    mutex_delete(job->result_mutex);
}

void store_dtor(SaveJob* job) {
    app_callable_destroy(&job->selection_step);
    app_callable_destroy(&job->drawing_step);
    gsys_slot_vector_free(&job->slots.entries);
    base_dtor(job);
}

void mounted_dtor(SaveJob* job) {
    // No frame service runs during destruction, so the loop does its part itself: it serves a
    // waiting selection and joins the worker. Without service_step in the loop the state would
    // never leave kSavePending.
    while (load(&job->state) == kSavePending) {
        service_step(job);
        plt_yield_thread();
    }
    // The callables, slots and mutexes may go only now: the worker uses the slots and the result
    // mutex, and service_step locks the state mutex.
    store_dtor(job);
}

void job_dtor(SaveJob* job) {
    if (load(&job->state) == kSaveDone) free_result(job);
    mounted_dtor(job);
}

void job_delete(SaveJob* job) {
    job_dtor(job);
    plt_operator_delete(job);
}

const SaveStoreOps kSaveJobOps = {
    job_dtor,
    job_delete,
    gsys_save_count_mounted,
    gsys_save_begin_write_guarded,
    gsys_save_end_write_guarded,
    gsys_save_remove_file,
    gsys_save_write_file,
    gsys_save_read_file,
};

const PltUserId* job_user(const SaveJob* job, PltUserId* out) {
    // An all-zero id in the request stands for the account service's user; if that service does
    // not exist yet, the id stays zero.
    plt_memcpy(out, job->request.user, sizeof *out);
    if ((out->lo | out->hi) == 0 && gsys_user_account) *out = gsys_user_account->id;
    return out;
}

// 0, or the result code of a failed ensure or mount.
uint32_t mount_user(const SaveJob* job) {
    PltUserId user;
    job_user(job, &user);
    // The save data must exist before it can be mounted, and each step has its own code so that
    // the caller can tell which one failed.
    if (plt_fs_ensure_save_data(&user) != 0) return kSaveEnsureFailed;
    if (plt_fs_mount_save_data(gsys_data().save_mount, &user) != 0) return kSaveMountFailed;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

SaveJob* gsys_save_job_create(uint32_t slot_capacity) {
    SaveJob* j = (SaveJob*)plt_operator_new(sizeof(SaveJob));
    // Zeroing also sets the starting state: kSaveIdle, no result, no worker, nothing held.
    plt_memset(j, 0, sizeof *j);
    j->ops = &kSaveJobOps;
    j->slot_capacity = slot_capacity;
    j->count = -1;
    j->state_mutex = mutex_new();
    j->result_mutex = mutex_new();
    j->frame_colour = kFrameColour;
    j->fill_colour = kFillColour;
    app_callable_clear(&j->selection_step);
    app_callable_clear(&j->drawing_step);
    // Both steps keep the job's address, so the job must stay where it is until store_dtor
    // destroys them.
    SelectKind::store(&j->selection_step, {nullptr, j});
    DrawKind::store(&j->drawing_step, {nullptr, j});
    j->storage_index = kSaveStorageIndex;
    return j;
}

void gsys_save_set_result(SaveJob* job, uint32_t result) { lock_set(job->result_mutex, &job->result, result); }
void gsys_save_set_state(SaveJob* job, uint32_t state) { lock_set(job->state_mutex, &job->state, state); }

// ---------------------------------------------------------------------------------------------
// Callers

bool gsys_save_request_start(SaveJob* job, const SaveRequest* request) {
    // A finished job is refused as well as a running one: the caller must reset it first, which
    // also frees the old result buffer.
    if (load(&job->state) != kSaveIdle) return false;
    job->count = -1;
    // The copy is shallow. The data to write is duplicated below, but record_write reads extra on
    // the worker, so the caller must keep that memory alive until the request is done.
    plt_memcpy(&job->request, request, sizeof *request);
    gsys_save_set_result(job, kSaveNoResult);
    if (request->kind == kSaveKindWrite) {
        bool data = request->data_size && request->data;
        // A write without data, or with size 0, becomes kSaveZeroWrite zero bytes, so a write
        // request never reaches the worker with an empty buffer.
        job->result_size = data ? request->data_size : kSaveZeroWrite;
        job->result_buffer = (uint8_t*)gmem_alloc_aligned(64, job->result_size);
        if (!job->result_buffer) plt_fatal("save job: the game heaps have no %u bytes for the data to write", job->result_size);
        if (data)
            plt_memcpy(job->result_buffer, request->data, job->result_size);
        else
            plt_memset(job->result_buffer, 0, job->result_size);
    }
    uint32_t code = 0;
    if (!operation_of(request->mode, request->kind)) {
        plt_log("save job: a request of mode %u and kind %u names no operation; refused", request->mode, request->kind);
        code = kSaveBadRequest;
    } else if (!job->held) {
        code = mount_user(job);   // a held change keeps the save data mounted
    }
    // A refused start still ends in kSaveDone, not idle: the caller gets false, can read the
    // reason with gsys_save_request_result and must reset before the next start. The write buffer
    // made above is freed here because no worker will use it.
    if (code) {
        gsys_save_set_state(job, kSaveDone);
        gsys_save_set_result(job, code);
        free_result(job);
        return false;
    }
    // The pending state may follow the worker's start because the operations signal their end
    // through running, not state, and the service that reads both runs on this same thread.
    gsys_save_job_run(job, request);
    gsys_save_set_state(job, kSavePending);
    return true;
}

bool gsys_save_request_is_done(const SaveJob* job) { return load(&job->state) == kSaveDone; }
// Before the end this gives 0, the same value as kSaveNoResult, so a caller can't mistake a
// half-finished outcome for a final one.
uint32_t gsys_save_request_result(const SaveJob* job) { return gsys_save_request_is_done(job) ? load(&job->result) : 0; }
void* gsys_save_request_data(const SaveJob* job) { return gsys_save_request_is_done(job) ? job->result_buffer : nullptr; }
uint32_t gsys_save_request_size(const SaveJob* job) { return gsys_save_request_is_done(job) ? job->result_size : 0; }
// Unlike the other getters this one does not wait for the end: it gives -1 after a start until a
// count is set.
int32_t gsys_save_request_count(const SaveJob* job) { return job->count; }

bool gsys_save_request_reset(SaveJob* job) {
    if (load(&job->state) != kSaveDone) return false;
    // The pointer handed out by gsys_save_request_data dies here; callers must copy what they need
    // before the reset.
    free_result(job);
    gsys_save_set_state(job, kSaveIdle);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The worker and the frame service

bool gsys_save_job_run(SaveJob* job, const SaveRequest* request) {
    plt_memcpy(&job->request, request, sizeof *request);
    // Set before the thread starts. Set afterwards, it could overwrite the clear of a worker that
    // had already finished, and the job would stay pending for ever.
    set_flag(&job->running, true);
    AppCallable op;
    app_callable_clear(&op);
    OpKind::store(&op, {nullptr, job, operation_of(request->mode, request->kind)});
    RendererContext* ctx = (RendererContext*)plt_operator_new(sizeof(RendererContext));
    plt_memset(ctx, 0, sizeof *ctx);
    rdr_context_create(ctx);
    // The job owns the context and the thread object; service_step frees both once the operation
    // has ended.
    job->renderer = ctx;
    AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
    plt_memset(t, 0, sizeof *t);
    app_callable_clear(&t->callable);
    app_thread_start(t, &op, kSaveWorkerStack, kAppThreadStartNow, gsys_data().save_thread);
    app_callable_destroy(&op);
    job->worker = t;
    return true;
}

void gsys_save_service_frame(SaveJob* job) {
    if (load(&job->state) != kSavePending) return;
    service_step(job);
    // Past this point the worker is gone, and the rest runs exactly once per request, in the frame
    // that saw the end. Callers poll on this same thread, so they see kSaveDone only with the
    // commit's outcome already in the result.
    if (load(&job->state) != kSaveDone) return;
    const char* mount = gsys_data().save_mount;
    const bool ok = load(&job->result) == kSaveOk, change = job->request.kind != kSaveKindRead;
    // For example, a slot file written with commit_with_next sets held and stays mounted. A read
    // after it takes the second branch and changes nothing. A summary written without the flag
    // then reaches the last branch, where one commit covers both changes, held is cleared and the
    // save data is unmounted.
    if (ok && change && job->request.commit_with_next) {
        // Mounted and uncommitted: a later write or removal commits it with its own change.
        job->held = 1;
        plt_snprintf(job->held_file, sizeof job->held_file, "%s", job->request.file_name);
    } else if (job->held && !(ok && change)) {
        // Committing now would publish the held change without the one it waits for.
        if (!ok)
            plt_log("save job: %s did not succeed (result %u); the change of %s stays uncommitted for the next "
                    "write",
                    job->request.file_name, load(&job->result), job->held_file);
    } else {
        if (ok) {
            // The commit has to come before the unmount. If it fails, the worker's kSaveOk is
            // replaced, so the caller learns that the written data was not committed.
            uint32_t r = plt_fs_commit_save_data(mount);
            if (r != 0) {
                plt_log("save job: the commit of %s failed (result %#x); the write is kept for the next commit",
                        job->request.file_name, r);
                gsys_save_set_result(job, kSaveCommitFailed);
            }
        }
        job->held = 0;
        plt_fs_unmount(mount);
    }
    // The guard opened by begin_write on the worker ends only here, after the commit and whatever
    // the outcome, so it covers the whole span from first byte to commit.
    if (job->guard_active) {
        plt_save_guard_end();
        job->guard_active = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// File operations

uint32_t gsys_save_count_slots(SaveJob* job, const char* name) {
    // Overwrites the request's own file name, from which running operations build their paths, so
    // this must not be called from outside while a request is pending.
    plt_snprintf(job->request.file_name, sizeof job->request.file_name, "%s", name);
    job->request.initial_selection = 0;
    gsys_save_list_load(job);
    return (uint32_t)job->count;
}

uint32_t gsys_save_count_mounted(SaveJob* job, const char* name) {
    // A held change keeps the save data mounted: the list is counted as it stands.
    if (job->held) return gsys_save_list_count(job, name);
    // Counts for the account service's user, whatever user the last request named.
    PltUserId user = gsys_user_account ? gsys_user_account->id : PltUserId{0, 0};
    uint32_t code = 0;
    if (plt_fs_ensure_save_data(&user) != 0)
        code = kSaveEnsureFailed;
    else if (plt_fs_mount_save_data(gsys_data().save_mount, &user) != 0)
        code = kSaveMountFailed;
    if (code) {
        // Failure returns 0, just like an empty list; the difference is the done state with its
        // result code, which must be reset before the next request can start.
        gsys_save_set_state(job, kSaveDone);
        gsys_save_set_result(job, code);
        return 0;
    }
    uint32_t n = gsys_save_list_count(job, name);
    plt_fs_unmount(gsys_data().save_mount);
    return n;
}

void gsys_save_begin_write(SaveJob* job) { job->writing = 1; }
void gsys_save_end_write(SaveJob* job) { job->writing = 0; }

void gsys_save_begin_write_guarded(SaveJob* job) {
    job->writing = 1;
    job->guard_active = 1;
    plt_save_guard_begin();
}

// Only the writing flag is cleared: the guard stays active for the commit on the main thread.
void gsys_save_end_write_guarded(SaveJob* job) { job->writing = 0; }

bool gsys_save_remove_file(SaveJob* job, const char* path) {
    PackageFileSystem* fs = pkg_file_system;
    // The outcome is in the result word alone; the return value is true even when the removal
    // failed, so callers must check for kSaveOk as the slot delete does.
    gsys_save_set_result(job, fs->ops->path_query(fs, path, job->storage_index) ? kSaveOk : kSaveRemoveFailed);
    return true;
}

bool gsys_save_write_file(SaveJob* job, const char* path, const GsysByteBuffer* buffer) {
    PackageFileSystem* fs = pkg_file_system;
    StreamHandle h = {nullptr};
    fs->ops->open(fs, &h, path, job->storage_index, 2, 0, 3);
    if (!h.obj) return false;
    StreamObject* s = h.obj;
    gsys_stream_wait(s);
    // A stream object can exist without a file behind it. Returning false with no result set lets
    // write_data turn this into kSaveNotCarriedOut.
    if (!s->file) {
        gsys_stream_release(s);
        return false;
    }
    uint32_t st = load(&s->state);
    if (st != kStreamNone && st != kStreamReady) {
        AppCallable none;
        app_callable_clear(&none);
        StreamHandle a = {s};
        // Each call through a by-address handle is given a reference of its own, released right
        // after it; the reference from open is kept until the end of the function.
        pkg_stream_add_ref(s);
        fs->ops->seek(fs, &a, 0);
        gsys_stream_release(s);
        StreamHandle b = {s};
        pkg_stream_add_ref(s);
        fs->ops->queue_write(fs, &b, 0, (uint32_t)buffer->size, buffer->data, kSubmitAppend, &none, 0, 0);
        pkg_stream_raise_size(s, (uint32_t)buffer->size);
        gsys_stream_release(s);
    }
    gsys_stream_wait(s);
    // The write is only queued, so its result is valid after the wait. A failure here still
    // returns true; write_data keeps kSaveWriteFailed because it only fills in a missing result.
    if (__atomic_load_n(&s->result, __ATOMIC_ACQUIRE) == kPkgWriteFailed) gsys_save_set_result(job, kSaveWriteFailed);
    AppCallable none;
    app_callable_clear(&none);
    fs->ops->queue_close(fs, &h, kSubmitAppend, &none, 0, 0);
    gsys_stream_wait(s);
    gsys_stream_release(s);
    return true;
}

bool gsys_byte_buffer_resize(GsysByteBuffer* b, uint64_t n) {
    if (b->size == n) return true;
    if (b->capacity < n) {
        // Doubling keeps repeated growth cheap: from capacity 100, a request for 150 gives 200,
        // while one for 300 gives exactly 300. If the allocation fails, the buffer is left as it
        // was.
        uint64_t cap = 2 * b->capacity > n ? 2 * b->capacity : n;
        uint8_t* d = (uint8_t*)gmem_alloc(cap);
        if (!d) return false;
        if (b->size) plt_memcpy(d, b->data, b->size);
        if (!b->borrowed && b->data) gmem_free(b->data);
        b->data = d;
        // The new block belongs to the buffer even if the old data was borrowed, so
        // gsys_byte_buffer_free will free it.
        b->borrowed = 0;
        b->capacity = cap;
    }
    if (n > b->size) plt_memset(b->data + b->size, 0, n - b->size);
    b->size = n;
    return true;
}

void gsys_byte_buffer_free(GsysByteBuffer* b) {
    if (b->capacity && !b->borrowed && b->data) gmem_free(b->data);
    *b = {};
}

bool gsys_save_read_file(SaveJob* job, const char* path, GsysByteBuffer* buffer) {
    PackageFileSystem* fs = pkg_file_system;
    // The lookup needs a concrete storage kind, so the default is resolved here first.
    uint32_t storage = job->storage_index == kPkgKindDefault ? fs->default_kind : job->storage_index;
    if (pkg_archive_lookup(fs, path, storage) == kPkgNotFound) {
        int type = -1;
        // A path outside the archives must be an existing plain file; a directory counts as
        // missing too.
        if (plt_fs_get_entry_type(&type, pkg_format_path(fs, storage, path)) != 0 || type != kPltEntryFile) {
            gsys_save_set_result(job, kSaveMissing);
            return false;
        }
    }
    StreamHandle h = {nullptr};
    fs->ops->open(fs, &h, path, job->storage_index, 1, 0, 3);
    if (!h.obj) {
        gsys_save_set_result(job, kSaveMissing);
        return false;
    }
    StreamObject* s = h.obj;
    gsys_stream_wait(s);
    if (!s->file && s->entry_id == kPkgNotFound) {
        gsys_stream_release(s);
        gsys_save_set_result(job, kSaveNotCarriedOut);
        return false;
    }
    uint32_t n = s->size;
    if (!gsys_byte_buffer_resize(buffer, n)) {
        plt_log("save job: the game heaps have no %u bytes to read %s", n, path);
        gsys_stream_release(s);
        gsys_save_set_result(job, kSaveNotCarriedOut);
        return false;
    }
    AppCallable none;
    app_callable_clear(&none);
    // An empty file queues no read and can still succeed, leaving the buffer with null data and
    // size 0.
    bool queued = n == 0 || pkg_read(s, buffer->data, 0, n, kSubmitAppend, &none, 0, 0);
    gsys_stream_wait(s);
    bool read = queued && __atomic_load_n(&s->result, __ATOMIC_ACQUIRE) >= 0;
    fs->ops->queue_close(fs, &h, kSubmitAppend, &none, 0, 0);
    gsys_stream_wait(s);
    gsys_stream_release(s);
    if (!read) {
        // A short or failed read hands nothing over: its bytes are not the file's.
        plt_log("save job: reading the %u bytes of %s failed", n, path);
        gsys_save_set_result(job, kSaveNotCarriedOut);
        return false;
    }
    return true;
}

void gsys_save_read_into_job(SaveJob* job, const char* path) {
    GsysByteBuffer b = {};
    // When the read fails, read_file has already set the result, and the job's earlier buffer is
    // left alone.
    if (job->ops->read_file(job, path, &b)) {
        free_result(job);
        job->result_buffer = b.data;
        job->result_size = (uint32_t)b.size;
        // Ownership has passed to the job; emptying b keeps the free at the end from releasing the
        // job's data.
        b = {};
        // data_size is the caller's limit on the way in and the real size on the way out: with a
        // limit of 100, a file of 80 bytes sets it to 80 and succeeds, while one of 150 gives
        // kSaveDamaged.
        if (job->request.data_size < job->result_size) {
            gsys_save_set_result(job, kSaveDamaged);
        } else {
            job->request.data_size = job->result_size;
            gsys_save_set_result(job, kSaveOk);
        }
    }
    gsys_byte_buffer_free(&b);
}

void gsys_save_slot_path(const SaveJob* job, OwnedString* out, uint32_t slot_id) {
    gsys_string_printf(out, gsys_data().save_slot_format, job->request.file_name, slot_id);
}

// ---------------------------------------------------------------------------------------------
// Operations

namespace {

// The write of the job's data to path; its outcome while no earlier step set one.
void write_data(SaveJob* job, const char* path) {
    // Capacity 0 and the borrowed mark leave the bytes in the job's ownership; free_result
    // releases them later.
    GsysByteBuffer b = {0, job->result_size, job->result_buffer, 1};
    bool ok = job->ops->write_file(job, path, &b);
    if (load(&job->result) == kSaveNoResult) gsys_save_set_result(job, ok ? kSaveOk : kSaveNotCarriedOut);
}

void record_write(SaveJob* job, SaveSlotEntry* e) {
    const DateTimeRecord* d = gsys_date_time;
    DateTimeRecord now = d ? *d : DateTimeRecord{};
    e->date = (uint32_t)(now.year * 10000 + now.month * 100 + now.day);
    // Packs the fields as decimal digits, so 14:07:09 becomes 140709 and later times compare
    // greater. Without a clock record both date and time are 0.
    e->time = (uint32_t)(now.hour * 10000 + now.minute * 100 + now.second);
    const SaveRequest& r = job->request;
    gsys_string_set(&e->title, r.title, plt_strlen(r.title));
    gsys_string_set(&e->description, r.description, plt_strlen(r.description));
    gsys_slot_entry_set_extra(e, r.extra, r.extra_size && r.extra ? r.extra_size : 0);
}

void fill_missing(SaveJob* job) {
    if (gsys_slot_count(&job->slots) < job->slot_capacity) gsys_slot_table_fill(&job->slots);
}

// Loads the list and waits for the player's choice; null when cancelled, else the chosen entry.
SaveSlotEntry* wait_for_choice(SaveJob* job, bool fill) {
    // The list must be complete before the flag is raised, because from then on the main thread
    // works on the same table.
    gsys_save_list_load(job);
    if (fill) fill_missing(job);
    set_flag(&job->selection_requested, true);
    while (flag(&job->selection_requested)) {
        plt_yield_thread();
        plt_sleep_thread(kWaitStep);
    }
    if (load(&job->result) == kSaveCancelled) return nullptr;
    SaveSlotTable* t = &job->slots;
    // The pointer leads into the slot vector and holds only until the vector changes. A selection
    // outside the list gives null, like a cancel.
    return t->selected < gsys_slot_count(t) ? &t->entries.begin[t->selected] : nullptr;
}

// Must be the last thing an operation does with the job: after it the main thread may commit,
// unmount and let the caller reset the job.
void end_op(SaveJob* job) { set_flag(&job->running, false); }

}  // namespace

void gsys_save_op_write(SaveJob* job) {
    job->ops->begin_write(job);
    OwnedString path = {};
    owned_string_assign(&path, job->request.file_name);
    bool listed = job->request.list_flag != 0;
    if (listed) {
        gsys_save_list_load(job);
        fill_missing(job);
        // Requests count slots from 0 but slot ids start at 1, so slot_number 4 writes the file of
        // slot 5 and looks for id 5 in the list below.
        gsys_save_slot_path(job, &path, job->request.slot_number + 1);
    }
    write_data(job, path.text);
    job->ops->end_write(job);
    if (listed) {
        SaveSlotTable* t = &job->slots;
        uint64_t at = gsys_slot_lower_bound(t, job->request.slot_number + 1);
        // The lower bound can land on a later slot or past the end, so the id is compared before
        // the entry is changed.
        if (at < gsys_slot_count(t) && t->entries.begin[at].slot_id == job->request.slot_number + 1) {
            record_write(job, &t->entries.begin[at]);
            gsys_save_list_store(job);
        } else {
            plt_log("save job: slot %u lies beyond the %u slots; the slot list is left as it was",
                    job->request.slot_number + 1, job->slot_capacity);
            gsys_save_set_result(job, kSaveNotCarriedOut);
        }
    }
    owned_string_free(&path);
    end_op(job);
}

void gsys_save_op_read(SaveJob* job) {
    gsys_save_read_into_job(job, job->request.file_name);
    end_op(job);
}

void gsys_save_op_remove(SaveJob* job) {
    job->ops->remove_file(job, job->request.file_name);
    end_op(job);
}

void gsys_save_op_slot_write(SaveJob* job) {
    SaveSlotEntry* e = wait_for_choice(job, true);
    // With no choice there is nothing to write, but the operation must still end or the job would
    // stay pending.
    if (!e) return end_op(job);
    job->ops->begin_write(job);
    OwnedString path = {};
    gsys_save_slot_path(job, &path, e->slot_id);
    write_data(job, path.text);
    record_write(job, e);
    gsys_save_list_store(job);
    job->ops->end_write(job);
    owned_string_free(&path);
    end_op(job);
}

void gsys_save_op_slot_read(SaveJob* job) {
    SaveSlotEntry* e = wait_for_choice(job, false);
    if (!e) return end_op(job);
    OwnedString path = {};
    gsys_save_slot_path(job, &path, e->slot_id);
    gsys_save_read_into_job(job, path.text);
    owned_string_free(&path);
    end_op(job);
}

void gsys_save_op_slot_delete(SaveJob* job) {
    SaveSlotEntry* e = wait_for_choice(job, false);
    if (!e) return end_op(job);
    OwnedString path = {};
    gsys_save_slot_path(job, &path, e->slot_id);
    job->ops->remove_file(job, path.text);
    // The entry leaves the list only once its file is gone. The path was built beforehand because
    // erasing invalidates e; its index is its distance from the first entry, so the third entry is
    // 2.
    if (load(&job->result) == kSaveOk) {
        gsys_slot_vector_erase(&job->slots.entries, (uint64_t)(e - job->slots.entries.begin));
        gsys_save_list_store(job);
    }
    owned_string_free(&path);
    end_op(job);
}

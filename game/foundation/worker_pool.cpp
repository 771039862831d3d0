/*
 * Runs jobs on a fixed set of threads. A submitted job goes to the ready list, either directly or
 * by way of the pending list that gathers a batch; workers take the oldest ready job, and its
 * result decides whether it is queued again, destroyed or reported finished through its event.
 * Each list has its own spin lock, and the two are not held together. work_event wakes workers and
 * idle_event wakes those who wait for the pool to drain, but both are hints: the decisions rest on
 * the ready list, busy_count and stop_count.
 */
#include "game/foundation/worker_pool.h"

#include <initializer_list>

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/foundation/thread_exit.h"

// Must be set before the first pool is created: registry_add stops the program on null, while
// registry_remove just returns.
AppPoolRegistry* app_pool_registry;

namespace {

constexpr int64_t kPause = 100000;            // after a job that runs again, and between idle checks
constexpr int64_t kPoll = 1000000;            // timed waits of the idle waiter and the stopper
constexpr int64_t kWakeSettle = 500000000;    // after each wake job of the shut-down
// Looks, in ticks of the 19.2 MHz system tick: short, as a looking thread keeps its processor
// from the others (on a loaded machine, from the threads it waits for).
constexpr uint64_t kWorkerLookTicks = 384;    // 20 us
constexpr uint64_t kJoinLookTicks = 960;      // 50 us
constexpr char kNoName[] = "";

// ---------------------------------------------------------------------------------------------
// Lists: head marker -> jobs -> tail marker. A head's next is read without the lock (the
// emptiness tests), so every write of a next link is atomic.

void set_next(AppJob* j, AppJob* next) { __atomic_store_n(&j->next, next, __ATOMIC_RELEASE); }

bool list_empty(const AppJob* head, const AppJob* tail) {
    return __atomic_load_n(&head->next, __ATOMIC_ACQUIRE) == tail;
}

void list_init(AppJob* head, AppJob* tail) {
    set_next(head, tail);
    tail->prev = head;
}

// Links first..last in before tail.
void list_append_chain(AppJob* tail, AppJob* first, AppJob* last) {
    // The caller holds the list's lock. In an empty list before is the head marker, and the store
    // to its next is what makes list_empty turn false, so the chain's far end is linked first.
    AppJob* before = tail->prev;
    first->prev = before;
    set_next(last, tail);
    set_next(before, first);
    tail->prev = last;
}

// The caller holds the list's lock. The markers guarantee a neighbour on both sides. The null next
// left behind is the sign that a job is on no list, which app_job_take_back and wake_for_stop
// test.
void list_unlink(AppJob* j) {
    j->next->prev = j->prev;
    set_next(j->prev, j->next);
    j->prev = nullptr;
    set_next(j, nullptr);
}

bool ready_empty(const AppWorkerPool* p) { return list_empty(&p->ready_head, &p->ready_tail); }

uint32_t load(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
// Returns the value before the change: a busy_count that was 0 marks the first worker to become
// busy, and one that was 1 on the way down marks the last.
uint32_t add(uint32_t* w, int32_t d) { return __atomic_fetch_add(w, (uint32_t)d, __ATOMIC_ACQ_REL); }

PltEvent* new_event() {
    PltEvent* e = (PltEvent*)plt_operator_new(sizeof(PltEvent));
    plt_event_init(e, false, 0);
    return e;
}

void delete_event(PltEvent* e) {
    plt_event_finalize(e);
    plt_operator_delete(e);
}

// Some worker is not busy: the work event reaches one.
void wake_if_idle_worker(AppWorkerPool* p, uint32_t busy) {
    if (app_worker_pool_workers(p) > busy) plt_event_signal(p->work_event);
}

// The status word first: whoever sees the event sees the status too.
void finish(AppJob* job, uint32_t status) {
    if (status == kAppJobDone) __atomic_store_n(&job->status, kAppJobDone, __ATOMIC_RELEASE);
    if (job->event) plt_event_signal(job->event);
}

// The list is read before the count. A worker counts itself busy before it unlinks a job, so a
// list emptied by a worker goes with a count above 0 until that job is over.
bool idle(const AppWorkerPool* p) { return ready_empty(p) && load(&p->busy_count) == 0; }

// ---------------------------------------------------------------------------------------------
// The worker body callable: {pool, index}.

struct WorkerBody {
    const AppCallableOps* ops;
    AppWorkerPool* pool;
    uint32_t index;
    uint32_t unused;
};
static_assert(sizeof(WorkerBody) == 24);

uint64_t run_worker(WorkerBody* o, void*) {
    app_worker_main(o->pool, o->index);
    return 0;
}
using WorkerKind = AppCallableKind<WorkerBody, run_worker>;

// Runs on the worker's own thread. The hook gets the address of a local int, which is valid only
// during the call.
void call_hook(AppCallable* hook, uint32_t index) {
    int i = (int)index;
    if (hook->active) app_callable_invoke(hook, &i);
}

// ---------------------------------------------------------------------------------------------
// Arrays through the game heaps.

template <class T>
T* heap_array(uint64_t n, const char* what) {
    // No workers means null arrays, whose begin and end are equal, so the loops over them do
    // nothing. The elements are not initialised; the caller fills them.
    if (n == 0) return nullptr;
    T* a = (T*)gmem_alloc(n * sizeof(T));
    if (!a) plt_fatal("app_worker_pool_create: the game heaps have no room for %llu %s", (unsigned long long)n, what);
    return a;
}

void registry_add(AppWorkerPool* p) {
    AppPoolRegistry* r = app_pool_registry;
    if (!r) plt_fatal("app_worker_pool_create: the pool registry does not exist");
    plt_mutex_lock(&r->mutex);
    if (r->count == r->capacity) {
        // Capacity goes 0, 16, 32, 64. An array marked not_owned is left alone when it is
        // outgrown, and its replacement belongs to the registry.
        uint64_t cap = r->capacity ? r->capacity * 2 : 16;
        AppWorkerPool** a = (AppWorkerPool**)gmem_alloc(cap * sizeof *a);
        if (!a)
            plt_fatal("app_worker_pool_create: the game heaps have no room for %llu registry entries",
                      (unsigned long long)cap);
        for (uint64_t i = 0; i < r->count; i++) a[i] = r->pools[i];
        if (!r->not_owned) gmem_free(r->pools);
        r->not_owned = 0;
        r->pools = a;
        r->capacity = cap;
    }
    r->pools[r->count++] = p;
    plt_mutex_unlock(&r->mutex);
}

void registry_remove(AppWorkerPool* p) {
    AppPoolRegistry* r = app_pool_registry;
    if (!r) return;
    plt_mutex_lock(&r->mutex);
    // Closes the gap in place and keeps the order of the rest; a pool that is not listed changes
    // nothing.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < r->count; i++)
        if (r->pools[i] != p) r->pools[kept++] = r->pools[i];
    r->count = kept;
    plt_mutex_unlock(&r->mutex);
}

// One wake job for the workers still to stop. When every worker is gone before one ran it, the
// job is taken back off the ready list.
void wake_for_stop(AppWorkerPool* p) {
    AppCallable nothing;
    app_callable_clear(&nothing);
    app_callable_nothing(&nothing);
    AppFunctionJob* wake = app_function_job_new(kNodeCall, &nothing);
    app_callable_destroy(&nothing);
    app_job_submit(p, &wake->job, 0);
    // With a batch_size of 2 or more the job may still be pending, where no worker would see it.
    app_job_queue_flush(p);
    bool ran;
    // Ends when the job has run or the last worker has left. The worker may have left because of
    // an earlier wake, without taking this job.
    while (!(ran = plt_timed_wait(wake->job.event, kPoll)) && load(&p->stop_count) != 0) {
        if (!ready_empty(p)) wake_if_idle_worker(p, load(&p->busy_count));
        plt_sleep_thread(kPause);
    }
    // The job may have finished since the timed wait, so its event is asked once more. A null next
    // under the lock means that a worker took it; otherwise it must come off the list before it is
    // destroyed below.
    if (!ran && !plt_event_try_wait(wake->job.event)) {
        AppSpinGuard g(p->ready_lock);
        if (wake->job.next) {
            list_unlink(&wake->job);
            add(&p->ready_count, -1);
        }
    }
    plt_yield_thread();
    plt_sleep_thread(kWakeSettle);
    app_job_call_dtor(&wake->job);
    app_job_call_recycle(wake);
}

}  // namespace

void app_pool_registry_init(AppPoolRegistry* r) {
    r->capacity = 0;
    r->count = 0;
    r->pools = nullptr;
    r->not_owned = 0;
    plt_mutex_init(&r->mutex, false, 0);
}

uint32_t app_worker_pool_workers(const AppWorkerPool* p) { return (uint32_t)(p->threads.end - p->threads.begin); }

uint32_t app_pool_fork_width(const AppWorkerPool* p) {
    const uint32_t cores = (uint32_t)__builtin_popcountll(plt_thread_available_core_mask());
    // The caller works too, hence the 1. With 3 workers the width is 4 on 4 or more cores and 3 on
    // 3 cores; an empty core mask gives 1.
    const uint32_t threads = app_worker_pool_workers(p) + 1;
    return threads < cores ? threads : cores ? cores : 1;
}

void app_worker_pool_create(AppWorkerPool* p, uint32_t workers, const char* base_name, const AppCallable* on_start,
                            const AppCallable* on_exit) {
    p->names = {};
    p->threads = {};
    for (AppJob* m : {&p->ready_head, &p->ready_tail, &p->pending_head, &p->pending_tail})
        app_job_construct(m, &app_job_base_ops);
    p->pending_count = 0;
    // Below 2, so a submission without kAppSubmitDefer goes straight to the ready list.
    p->batch_size = 0;
    p->stop_count = 0;
    p->ready_lock = (uint32_t*)plt_operator_new(4);
    *p->ready_lock = 0;
    p->pending_lock = (uint32_t*)plt_operator_new(4);
    *p->pending_lock = 0;
    p->idle_event = new_event();
    p->work_event = new_event();
    app_callable_clear(&p->on_start);
    app_callable_clear(&p->on_exit);
    if (on_start) app_callable_copy(&p->on_start, on_start);
    if (on_exit) app_callable_copy(&p->on_exit, on_exit);
    list_init(&p->ready_head, &p->ready_tail);
    list_init(&p->pending_head, &p->pending_tail);
    // A new pool has nothing to do, so it starts out idle.
    plt_event_signal(p->idle_event);

    p->names.begin = heap_array<OwnedString>(workers, "worker names");
    p->names.end = p->names.cap = p->names.begin + workers;
    for (OwnedString* s = p->names.begin; s != p->names.end; s++) *s = {(char*)kNoName, 0, 0};
    p->threads.begin = heap_array<AppThread*>(workers, "worker threads");
    // The array has its full length before the first thread starts, because running workers and
    // submitters take the number of workers from it.
    p->threads.end = p->threads.cap = p->threads.begin + workers;
    for (AppThread** t = p->threads.begin; t != p->threads.end; t++) *t = nullptr;

    // Threads start at once and use the lists, locks, events and hooks, so those are complete by
    // now. Names are the base followed by the index, cut at 63 characters.
    for (uint32_t i = 0; i < workers; i++) {
        char name[64];
        plt_snprintf(name, sizeof name, "%s%u", base_name ? base_name : "", i);
        owned_string_assign(&p->names.begin[i], name);
        AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
        app_callable_clear(&t->callable);
        AppCallable body;
        app_callable_clear(&body);
        WorkerKind::store(&body, {nullptr, p, i, 0});
        app_thread_start(t, &body, kAppWorkerStack, kAppThreadStartNow, p->names.begin[i].text);
        app_callable_destroy(&body);
        p->threads.begin[i] = t;
    }
    registry_add(p);
}

void app_job_submit(AppWorkerPool* p, AppJob* job, uint32_t flags) {
    job->pool = p;
    // Without workers the job runs to its end inside this call. It must not answer kAppJobAgain
    // while waiting for something the caller does later, since the loop would never end.
    if (app_worker_pool_workers(p) == 0) {
        uint32_t s;
        while ((s = job->ops->run(job)) == kAppJobAgain) {
        }
        if (s == kAppJobDestroy)
            job->ops->destroy(job);
        else if (job->event)
            plt_event_signal(job->event);
        return;
    }
    bool defer = flags & kAppSubmitDefer;
    if (p->batch_size < 2 && !defer) {
        uint32_t busy;
        {
            AppSpinGuard g(p->ready_lock);
            // Read under the lock in which a worker finds the list empty and lowers busy_count.
            // Either that worker still sees this job, or busy is already lower here and the event
            // is signalled, so no job is left with the workers asleep.
            busy = load(&p->busy_count);
            list_append_chain(&p->ready_tail, job, job);
        }
        // Outside the lock, so a worker may lower the count first and it can wrap below 0 for a
        // moment. Test the list for emptiness, not this count.
        add(&p->ready_count, 1);
        wake_if_idle_worker(p, busy);
        return;
    }
    uint32_t pending;
    {
        AppSpinGuard g(p->pending_lock);
        list_append_chain(&p->pending_tail, job, job);
        pending = load(&p->pending_count) + 1;
        __atomic_store_n(&p->pending_count, pending, __ATOMIC_RELEASE);
    }
    // With a batch_size of 4, three jobs wait here and the fourth sends them on together. Deferred
    // jobs wait for a flush or for a later submission that fills the batch.
    if (pending >= p->batch_size && !defer) app_job_queue_flush(p);
}

void app_job_queue_flush(AppWorkerPool* p) {
    AppJob *first, *last;
    {
        AppSpinGuard g(p->pending_lock);
        if (list_empty(&p->pending_head, &p->pending_tail)) return;
        first = p->pending_head.next;
        last = p->pending_tail.prev;
        // Resets the markers alone. The detached chain still points at them from both ends until
        // list_append_chain rewrites those two links.
        list_init(&p->pending_head, &p->pending_tail);
        add(&p->ready_count, (int32_t)load(&p->pending_count));
        __atomic_store_n(&p->pending_count, 0u, __ATOMIC_RELEASE);
    }
    uint32_t busy;
    {
        AppSpinGuard g(p->ready_lock);
        list_append_chain(&p->ready_tail, first, last);
        busy = load(&p->busy_count);
    }
    wake_if_idle_worker(p, busy);
}

// True hands the job to the caller, who must run or drop it. False means it is no longer queued: a
// worker has it or it is already over.
bool app_job_take_back(AppWorkerPool* p, AppJob* job) {
    app_job_queue_flush(p);   // a pending job is on the ready list now, or a worker has it
    AppSpinGuard g(p->ready_lock);
    // A worker unlinks the job under this lock before it runs it.
    if (!job->next) return false;
    list_unlink(job);
    add(&p->ready_count, -1);
    return true;
}

// Not to be called from a job of the same pool: the worker running it counts as busy, so the pool
// would never become idle.
void app_pool_wait_idle(AppWorkerPool* p) {
    app_job_queue_flush(p);
    if (app_look([p] { return idle(p); }, kJoinLookTicks)) return;
    for (;;) {
        plt_timed_wait(p->idle_event, kPoll);
        // Tested again because a worker signals idle_event after dropping the lock, when another
        // may already be busy.
        if (idle(p)) return;
        if (!ready_empty(p)) wake_if_idle_worker(p, load(&p->busy_count));
        plt_sleep_thread(kPause);
    }
}

void app_job_run_here(AppJob* job) {
    uint32_t s = app_job_status(job);
    while (s == kAppJobAgain) s = job->ops->run(job);
    if (s == kAppJobDestroy)
        job->ops->destroy(job);
    else
        finish(job, s);
}

// The job needs an event, and must not be one that destroys itself, since the event is read from
// the job here.
void app_job_join(AppJob* job) {
    PltEvent* e = job->event;
    if (app_look([e] { return plt_event_try_wait(e); }, kJoinLookTicks)) return;
    plt_event_wait(e);
}

void app_pool_fork_join(AppWorkerPool* p, AppJob* const* jobs, uint32_t n) {
    // Deferring puts the jobs on the ready list in one step instead of waking a worker for each.
    for (uint32_t i = 0; i < n; i++) app_job_submit(p, jobs[i], kAppSubmitDefer);
    app_job_queue_flush(p);
    // Workers take from the front, so the caller works from the back and stops at the first job it
    // cannot have. If two workers hold jobs 0 and 1 of 4, the caller runs 3 and 2, fails on 1, and
    // then joins them all.
    for (uint32_t i = n; i-- > 0 && app_job_take_back(p, jobs[i]);) app_job_run_here(jobs[i]);
    for (uint32_t i = 0; i < n; i++) app_job_join(jobs[i]);
}

void app_worker_main(AppWorkerPool* p, uint32_t index) {
    AppThreadLocals& tl = app_thread_locals();
    tl.worker_index = index;
    call_hook(&p->on_start, index);
    // A worker that has just finished a job looks for the next one a while before it waits for
    // the work event: the jobs of one fork-join, and the next ones a frame submits soon after,
    // reach it without a wake-up. A worker woken for a job another thread took waits again at
    // once, so that it takes no core from the threads at work.
    auto work_or_stop = [p] { return !ready_empty(p) || load(&p->stop_count) != 0; };
    bool ran = false;
    // Stopping does not drop work: a worker leaves once a stop is asked for and the ready list is
    // empty.
    while (!(ready_empty(p) && load(&p->stop_count) != 0)) {
        if (!(ran && app_look(work_or_stop, kWorkerLookTicks))) plt_event_wait(p->work_event);
        ran = false;
        // Counted before the lock is taken, so a submitter that sees this worker as busy can rely
        // on it to look at the list.
        if (add(&p->busy_count, 1) == 0) plt_event_clear(p->idle_event);
        for (;;) {
            app_spin_lock(p->ready_lock);
            if (ready_empty(p)) {
                // Cleared under the lock, so that it cannot wipe out the signal for a job appended
                // after this emptiness test.
                plt_event_clear(p->work_event);
                uint32_t was = add(&p->busy_count, -1);
                app_spin_unlock(p->ready_lock);
                if (was == 1) plt_event_signal(p->idle_event);
                break;
            }
            add(&p->ready_count, -1);
            AppJob* job = p->ready_head.next;
            list_unlink(job);
            // held covers the time in which the worker may touch the job. It is set under the
            // lock, so whoever fails to take the job back cannot find it unmarked before the
            // worker runs it.
            __atomic_store_n(&job->held, 1u, __ATOMIC_RELAXED);
            tl.last_job = job;
            app_spin_unlock(p->ready_lock);
            ran = true;
            uint32_t s = app_job_status(job);
            // A job whose status is already something else is not run; it goes straight to the
            // matching case.
            if (s == kAppJobAgain) s = job->ops->run(job);
            switch (s) {
            case kAppJobAgain:
                __atomic_store_n(&job->status, kAppJobAgain, __ATOMIC_RELAXED);
                // Cleared before the job is queued again, as another worker may take it at once
                // and set its own mark, which a later store would erase.
                __atomic_store_n(&job->held, 0u, __ATOMIC_RELEASE);
                app_job_submit(p, job, 0);
                // A job that waits for something else leaves its core to the others a while.
                plt_sleep_thread(kPause);
                break;
            case kAppJobDestroy:
                // Cleared first, because the job may no longer exist after destroy.
                __atomic_store_n(&job->held, 0u, __ATOMIC_RELEASE);
                job->ops->destroy(job);
                break;
            default:
                finish(job, s);
                // Cleared after the event is signalled, so a joined job can still be in the
                // worker's hands for a moment.
                __atomic_store_n(&job->held, 0u, __ATOMIC_RELEASE);
                break;
            }
        }
    }
    add(&p->stop_count, -1);
    // Passes the stop on: this worker may have cleared the event on its way out, and the next
    // sleeper needs it to wake and leave in turn.
    plt_event_signal(p->work_event);
    call_hook(&p->on_exit, index);
}

void app_worker_pool_destroy(AppWorkerPool* p) {
    // Workers must be idle before the stop is announced, and the caller must not be one of them.
    app_pool_wait_idle(p);
    registry_remove(p);
    uint32_t workers = app_worker_pool_workers(p);
    if (workers) {
        __atomic_store_n(&p->stop_count, workers, __ATOMIC_RELEASE);
        while (load(&p->stop_count) != 0) wake_for_stop(p);
    }
    // A worker lowers stop_count before its last signal and its on_exit hook, so a count of 0 does
    // not mean that it is done with the pool. The joins must precede the release of the events,
    // locks, hooks and names.
    for (AppThread** t = p->threads.begin; t != p->threads.end; t++) {
        app_thread_join(*t);
        app_thread_destroy(*t);
        plt_operator_delete(*t);
    }
    delete_event(p->work_event);
    delete_event(p->idle_event);
    plt_operator_delete(p->ready_lock);
    plt_operator_delete(p->pending_lock);
    app_callable_destroy(&p->on_exit);
    app_callable_destroy(&p->on_start);
    for (AppJob* m : {&p->pending_tail, &p->pending_head, &p->ready_tail, &p->ready_head}) app_job_dtor(m);
    gmem_free(p->threads.begin);
    p->threads = {};
    for (OwnedString* s = p->names.end; s != p->names.begin;) owned_string_free(--s);
    gmem_free(p->names.begin);
    p->names = {};
}

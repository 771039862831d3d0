// Worker pools: a fixed set of worker threads taking jobs from a ready list, with a pending list
// where submissions wait for a flush. A pool without workers runs each job on the submitter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_job.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/gfx_object.h"
#include "platform_modules/plt.h"

struct AppPoolNames {
    OwnedString* begin;
    OwnedString* end;
    OwnedString* cap;
};

struct AppPoolThreads {
    AppThread** begin;
    AppThread** end;
    AppThread** cap;
};

// Allocated by the creator in zero-filled memory.
struct AppWorkerPool {
    AppPoolNames names;
    AppPoolThreads threads;   // its length is the worker count
    AppJob ready_head, ready_tail;
    AppJob pending_head, pending_tail;
    uint32_t pending_count;
    uint32_t batch_size;       // below 2: submissions go straight to the ready list
    uint32_t* ready_lock;
    uint32_t* pending_lock;
    PltEvent* idle_event;      // signalled while no worker is busy
    PltEvent* work_event;      // signalled while the ready list may hold jobs
    uint32_t stop_count;       // workers still to stop
    uint32_t busy_count;       // workers between wake-up and idle
    uint32_t ready_count;      // jobs on the ready list
    uint8_t unused292[12];
    AppCallable on_start;      // takes the worker index (int)
    AppCallable on_exit;
};
static_assert(offsetof(AppWorkerPool, ready_head) == 48 && offsetof(AppWorkerPool, pending_tail) == 192);
static_assert(offsetof(AppWorkerPool, pending_count) == 240 && offsetof(AppWorkerPool, idle_event) == 264);
static_assert(offsetof(AppWorkerPool, stop_count) == 280 && offsetof(AppWorkerPool, ready_count) == 288);
static_assert(offsetof(AppWorkerPool, on_start) == 304 && offsetof(AppWorkerPool, on_exit) == 352);
static_assert(sizeof(AppWorkerPool) == 400);

// Every pool, from the end of its creation to the start of its destruction.
struct AppPoolRegistry {
    uint64_t capacity;
    uint64_t count;
    AppWorkerPool** pools;
    uint8_t not_owned;   // the array is not the registry's to free
    uint8_t unused25[7];
    PltMutex mutex;
};
static_assert(offsetof(AppPoolRegistry, mutex) == 32);

extern AppPoolRegistry* app_pool_registry;

constexpr uint64_t kAppWorkerStack = 0x40000;
constexpr uint32_t kAppSubmitDefer = 1;
constexpr int64_t kAppLookPause = 2000;   // ns between two looks

// Looks until found() holds or the system ticks (19.2 MHz) have passed: true when it held. Between
// two looks the thread sleeps a moment, which gives its virtual core to any thread waiting for
// one, so that a look never keeps the thread it waits for from running (a yield would hand the
// core over, or give the host's processor away when no thread waits for a core).
template <class F>
bool app_look(F found, uint64_t ticks) {
    const uint64_t until = plt_get_system_tick() + ticks;
    for (;;) {
        if (found()) return true;
        if (plt_get_system_tick() >= until) return false;
        plt_sleep_thread(kAppLookPause);
    }
}

void app_pool_registry_init(AppPoolRegistry* r);

uint32_t app_worker_pool_workers(const AppWorkerPool* p);
// The threads a fork-join on p keeps busy at once: its workers and the submitter, at most one per
// core the engine threads may run on.
uint32_t app_pool_fork_width(const AppWorkerPool* p);
// Hooks may be empty callables.
void app_worker_pool_create(AppWorkerPool* p, uint32_t workers, const char* base_name, const AppCallable* on_start,
                            const AppCallable* on_exit);
// Waits for idle, leaves the registry, stops and joins the workers, frees what the pool owns.
void app_worker_pool_destroy(AppWorkerPool* p);
// flags bit 0: keep the job pending, no flush.
void app_job_submit(AppWorkerPool* p, AppJob* job, uint32_t flags);
void app_job_queue_flush(AppWorkerPool* p);
// Flushes, then takes a job submitted to p back off the ready list when no worker has taken it
// yet: true when the caller now holds it (to run or destroy). The job must still be alive: a kind
// its submitter keeps.
bool app_job_take_back(AppWorkerPool* p, AppJob* job);
// Flushes, then returns once no job is ready and no worker is busy.
void app_pool_wait_idle(AppWorkerPool* p);
// Runs a job this thread holds (taken back, or never submitted) to its end, as a worker would:
// again at once while it asks to run again, then its status and event, or its destruction.
void app_job_run_here(AppJob* job);
// Returns once the job's event is signalled (a job kept by its submitter: a call or poll kind):
// looks a while, then waits.
void app_job_join(AppJob* job);
// Fork-join: the jobs (kept kinds) reach the ready list together with one wake-up; this thread
// then runs, from the last, each job no worker has taken yet, and joins the others.
void app_pool_fork_join(AppWorkerPool* p, AppJob* const* jobs, uint32_t n);
// The loop of worker index of pool p.
void app_worker_main(AppWorkerPool* p, uint32_t index);

// Engine jobs: a run step that reports a status, list links, a status word and a completion
// event. Function jobs carry a stored callable; their 96-byte nodes come from the node pools
// and go back there when the job is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/node_pool.h"
#include "platform_modules/plt.h"

struct AppWorkerPool;
struct AppJob;

struct AppJobOps {
    void (*dtor)(AppJob* self);      // destroy in place
    void (*destroy)(AppJob* self);   // destroy and free
    uint32_t (*run)(AppJob* self);   // a status
};

// What a run step reports.
enum : uint32_t {
    kAppJobAgain = 0,      // not finished: run again
    kAppJobDone = 1,       // finished: event signalled, status word 1
    kAppJobDoneKeep = 2,   // finished: event signalled, status word unchanged
    kAppJobDestroy = 3,    // finished: the job is destroyed by whoever ran it
};

struct AppJob {
    const AppJobOps* ops;
    AppJob* prev;          // on a pool list, else 0
    AppJob* next;
    uint32_t status;       // read and written atomically
    uint32_t held;         // set while a worker acts on the job: destruction waits until it clears
    PltEvent* event;       // owned by the job; 0 for none
    AppWorkerPool* pool;   // the pool it was last submitted to
};
static_assert(offsetof(AppJob, status) == 24 && offsetof(AppJob, event) == 32 && sizeof(AppJob) == 48);

struct AppFunctionJob {
    AppJob job;
    AppCallable fn;   // takes nothing; the poll kinds' callables return a truth value (bit 0)
};
static_assert(offsetof(AppFunctionJob, fn) == 48 && sizeof(AppFunctionJob) == kAppNodeSize);

// The plain kind: list-end markers (never run).
extern const AppJobOps app_job_base_ops;
extern const AppJobOps app_job_call_ops;
extern const AppJobOps app_job_poll_ops;
extern const AppJobOps app_job_detached_ops;
extern const AppJobOps app_job_poll_detached_ops;

// Links 0, status 0, a new event (not signalled, manual clearing), then the table.
void app_job_construct(AppJob* j, const AppJobOps* ops);
// The base part of destruction: waits until no worker holds the job, then frees the event.
void app_job_dtor(AppJob* j);
void app_job_delete(AppJob* j);
uint32_t app_job_marker_run(AppJob* j);

uint32_t app_job_call_run(AppJob* j);
uint32_t app_job_poll_run(AppJob* j);
uint32_t app_job_detached_run(AppJob* j);
uint32_t app_job_poll_detached_run(AppJob* j);
void app_job_call_dtor(AppJob* j);
void app_job_poll_dtor(AppJob* j);
void app_job_detached_dtor(AppJob* j);
void app_job_poll_detached_dtor(AppJob* j);
void app_job_call_delete(AppJob* j);
void app_job_poll_delete(AppJob* j);
void app_job_detached_delete(AppJob* j);
void app_job_poll_detached_delete(AppJob* j);
void app_job_call_recycle(void* node);

// A function job of the node kind's job kind in a node from this thread's cache, holding a copy
// of fn.
AppFunctionJob* app_function_job_new(AppNodeKind kind, const AppCallable* fn);

inline uint32_t app_job_status(const AppJob* j) { return __atomic_load_n(&j->status, __ATOMIC_ACQUIRE); }

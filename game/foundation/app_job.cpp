/*
 * Builds, runs and destroys jobs. The four function kinds share run_fn and dtor_fn and differ in
 * whether the callable's answer counts, which status ends them and where their node goes back.
 * app_function_job_new takes a node, constructs the base part and then copies the callable in;
 * destruction undoes this in reverse and ends with the node's release. The held word is shared
 * with the worker, and destruction spins until it is 0.
 */
#include "game/foundation/app_job.h"

namespace {

AppFunctionJob* fjob(AppJob* j) { return (AppFunctionJob*)j; }

// A worker still signalling or storing the status of a finished job holds it a moment longer.
void wait_released(AppJob* j) {
    while (__atomic_load_n(&j->held, __ATOMIC_ACQUIRE)) plt_yield_thread();
}

// Poll kinds look at bit 0 of the result alone: 3 gives the finished status, 2 gives kAppJobAgain.
// The other kinds finish after one call, whatever it returned.
uint32_t run_fn(AppJob* j, uint32_t finished, bool poll) {
    uint64_t r = app_callable_invoke(&fjob(j)->fn, nullptr);
    return !poll || (r & 1) ? finished : kAppJobAgain;
}

void dtor_fn(AppJob* j, const AppJobOps* ops) {
    // This wait has to come before the callable is destroyed; the one in app_job_dtor would be too
    // late to keep it alive for a worker still holding the job.
    wait_released(j);
    j->ops = ops;
    app_callable_destroy(&fjob(j)->fn);
    app_job_dtor(j);
}

}  // namespace

const AppJobOps app_job_base_ops = {app_job_dtor, app_job_delete, app_job_marker_run};
const AppJobOps app_job_call_ops = {app_job_call_dtor, app_job_call_delete, app_job_call_run};
const AppJobOps app_job_poll_ops = {app_job_poll_dtor, app_job_poll_delete, app_job_poll_run};
const AppJobOps app_job_detached_ops = {app_job_detached_dtor, app_job_detached_delete, app_job_detached_run};
const AppJobOps app_job_poll_detached_ops = {app_job_poll_detached_dtor, app_job_poll_detached_delete,
                                             app_job_poll_detached_run};

void app_job_construct(AppJob* j, const AppJobOps* ops) {
    j->prev = nullptr;
    j->next = nullptr;
    __atomic_store_n(&j->status, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&j->held, 0u, __ATOMIC_RELAXED);
    j->pool = nullptr;
    j->event = (PltEvent*)plt_operator_new(sizeof(PltEvent));
    plt_event_init(j->event, false, 0);
    j->ops = ops;
}

void app_job_dtor(AppJob* j) {
    wait_released(j);
    j->ops = &app_job_base_ops;
    if (j->event) {
        plt_event_finalize(j->event);
        plt_operator_delete(j->event);
    }
}

// Frees with plt_operator_delete, so it fits jobs allocated with plt_operator_new; function jobs
// return to their node pools instead.
void app_job_delete(AppJob* j) {
    app_job_dtor(j);
    plt_operator_delete(j);
}

uint32_t app_job_marker_run(AppJob*) { return kAppJobDone; }

uint32_t app_job_call_run(AppJob* j) { return run_fn(j, kAppJobDone, false); }
uint32_t app_job_poll_run(AppJob* j) { return run_fn(j, kAppJobDone, true); }
uint32_t app_job_detached_run(AppJob* j) { return run_fn(j, kAppJobDestroy, false); }
uint32_t app_job_poll_detached_run(AppJob* j) { return run_fn(j, kAppJobDestroy, true); }

void app_job_call_dtor(AppJob* j) { dtor_fn(j, &app_job_call_ops); }
void app_job_poll_dtor(AppJob* j) { dtor_fn(j, &app_job_poll_ops); }
void app_job_detached_dtor(AppJob* j) { dtor_fn(j, &app_job_detached_ops); }
void app_job_poll_detached_dtor(AppJob* j) { dtor_fn(j, &app_job_poll_detached_ops); }

void app_job_call_delete(AppJob* j) {
    app_job_call_dtor(j);
    app_job_call_recycle(j);
}

void app_job_poll_delete(AppJob* j) {
    app_job_poll_dtor(j);
    gmem_node_pool_release_poll(j);
}

void app_job_detached_delete(AppJob* j) {
    app_job_detached_dtor(j);
    gmem_node_release(kNodeDetached, j);
}

void app_job_poll_detached_delete(AppJob* j) {
    app_job_poll_detached_dtor(j);
    gmem_node_release(kNodePollDetached, j);
}

void app_job_call_recycle(void* node) { gmem_node_release(kNodeCall, node); }

AppFunctionJob* app_function_job_new(AppNodeKind kind, const AppCallable* fn) {
    // The kind is the index here, so the order has to follow the values of AppNodeKind.
    static const AppJobOps* const kOps[kNodeKinds] = {&app_job_poll_detached_ops, &app_job_detached_ops,
                                                      &app_job_poll_ops, &app_job_call_ops};
    if (kind < 0 || kind >= kNodeKinds) plt_fatal("app_function_job_new: no job kind %d", (int)kind);
    AppFunctionJob* j = (AppFunctionJob*)gmem_node_take(kind);
    app_job_construct(&j->job, kOps[kind]);
    // The node's callable is raw storage at this point, which suits copy construction; the caller
    // still owns fn.
    app_callable_copy(&j->fn, fn);
    return j;
}

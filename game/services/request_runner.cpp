/*
 * Runs one of two platform requests, A or B, on a thread made for it. A start marks the runner
 * active, prepares the request and launches the thread; the thread stores kRequestIdle when the
 * request returns, and gsys_request_poll then frees it. The runner must not be busy at a start,
 * because the thread pointer is overwritten.
 */
#include "game/services/request_runner.h"

#include "game/services/gsys_data.h"

namespace {

constexpr uint64_t kRequestStack = 65536;

struct RequestBody {
    const AppCallableOps* ops;
    GsysRequestRunner* runner;
    uint8_t buffer[kPltRequestBuffer];
};

template <bool B>
uint64_t run_request(RequestBody* o, void*) {
    if (B)
        plt_request_b_run(o->runner->args_b, o->buffer);
    else
        plt_request_a_run(o->runner->args_a, o->buffer);
    // This thread's last touch of the runner. The release order lets a reader that sees idle also
    // see what the request wrote.
    __atomic_store_n(&o->runner->state, (uint32_t)kRequestIdle, __ATOMIC_RELEASE);
    return 0;
}

template <bool B>
void start(GsysRequestRunner* r, uint32_t state, void (*prepare)(void*), const char* name) {
    // Set before the thread starts; stored later, it could overwrite the thread's kRequestIdle and
    // leave the runner active for good.
    __atomic_store_n(&r->state, state, __ATOMIC_RELEASE);
    static RequestBody body;   // filled on the main thread, one start at a time
    prepare(body.buffer);
    body.runner = r;
    AppCallable c;
    app_callable_clear(&c);
    AppCallableKind<RequestBody, run_request<B>>::store(&c, body);
    AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
    app_callable_clear(&t->callable);
    app_thread_start(t, &c, kRequestStack, kAppThreadStartNow, name);
    app_callable_destroy(&c);
    r->thread = t;
}

void runner_dtor(GsysRequestRunner* r) { r->ops = &gsys_request_runner_ops; }
void runner_delete(GsysRequestRunner* r) {
    runner_dtor(r);
    plt_operator_delete(r);
}
void nothing(GsysRequestRunner*) {}

}  // namespace

const GsysRequestRunnerOps gsys_request_runner_ops = {runner_dtor, runner_delete,     nothing,
                                                      nothing,     gsys_request_poll, nothing};

void gsys_request_runner_construct(GsysRequestRunner* r) {
    r->ops = &gsys_request_runner_ops;
    r->state = kRequestIdle;
    plt_service_object_init(r->args_a);
    plt_service_object_init_b(r->args_b);
    r->thread = nullptr;
}

void gsys_request_start_a(GsysRequestRunner* r) {
    start<false>(r, kRequestARunning, plt_request_a_prepare, gsys_data().request_a_thread);
}

void gsys_request_start_b(GsysRequestRunner* r) {
    start<true>(r, kRequestBRunning, plt_request_b_prepare, gsys_data().request_b_thread);
}

// Between the request's end and the next poll the state is idle but the thread pointer is still
// set, so the runner counts as busy.
bool gsys_request_busy(const GsysRequestRunner* r) { return gsys_request_active(r) || r->thread; }
bool gsys_request_active(const GsysRequestRunner* r) { return __atomic_load_n(&r->state, __ATOMIC_ACQUIRE) != 0; }

void gsys_request_poll(GsysRequestRunner* r) {
    if (!r->thread || gsys_request_active(r)) return;
    app_thread_destroy(r->thread);
    plt_operator_delete(r->thread);
    r->thread = nullptr;
}

int32_t gsys_request_module_init() { return 0; }

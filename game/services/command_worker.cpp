/*
 * Runs queued commands one at a time on a worker thread, first in, first out. The loop offers a
 * command to begin_command and, unless that completes it, repeats step_command until it returns
 * true. The mutex guards the queue and the semaphore counts its entries, so a command is queued
 * first and the semaphore released after. Construction must precede the start, and destroying ends
 * the thread with a quit command queued behind the waiting ones.
 */
#include "game/services/command_worker.h"

#include "game/services/gsys_data.h"

namespace {

constexpr uint64_t kWorkerStack = 2048;
constexpr int64_t kStepSleep = 1000000;
constexpr uint64_t kVectorMax = (1ull << 61) - 1;

// The low half as a signed number: kCommandQuit gives code -1, and its argument is 0.
int32_t code_of(uint64_t c) { return (int32_t)(uint32_t)c; }
uint32_t arg_of(uint64_t c) { return (uint32_t)(c >> 32); }
void set_state(GsysCommandWorker* w, uint32_t s) { __atomic_store_n(&w->state, s, __ATOMIC_RELEASE); }

void frame_nothing(GsysCommandWorker*) {}
bool begin_false(GsysCommandWorker*, int32_t) { return false; }
bool run_false(GsysCommandWorker*, int32_t, uint32_t) { return false; }
void terminate_nothing(GsysCommandWorker*) {}
// Only argument 100 reaches run_command, whose answer then decides whether the step is repeated;
// any other argument completes at once.
bool step_default(GsysCommandWorker* w, int32_t code, uint32_t arg) {
    return arg == kCommandStepArg ? w->ops->run_command(w, code, arg) : true;
}

void loop_entry(void* w) { gsys_command_worker_loop((GsysCommandWorker*)w); }

void push(GsysCommandVector* v, uint64_t c) {
    uint64_t size = (uint64_t)(v->end - v->begin), cap = (uint64_t)(v->cap - v->begin);
    if (size == cap) {
        if (size == kVectorMax) plt_fatal("gsys_command_worker: the command queue cannot grow past %llu", (unsigned long long)size);
        // Capacity doubles, 4 to 8 for example, but an empty vector gives 2 x 0 = 0, so the next
        // test raises it to 1. Comparing with half the limit keeps the doubling from passing it.
        uint64_t grown = cap > kVectorMax / 2 ? kVectorMax : 2 * cap;
        if (grown < size + 1) grown = size + 1;
        uint64_t* b = (uint64_t*)plt_operator_new(grown * sizeof *b);
        if (size) plt_memcpy(b, v->begin, size * sizeof *b);
        plt_operator_delete(v->begin);
        v->begin = b;
        v->end = b + size;
        v->cap = b + grown;
    }
    *v->end++ = c;
}

}  // namespace

const GsysCommandWorkerOps gsys_command_worker_ops = {gsys_command_worker_destroy, gsys_command_worker_delete,
                                                      frame_nothing,              begin_false,
                                                      run_false,                  terminate_nothing,
                                                      step_default};

void gsys_command_worker_construct(GsysCommandWorker* w, uint32_t capacity) {
    w->ops = &gsys_command_worker_ops;
    w->reserved = 0;
    w->state = kCommandCreated;
    w->commands = {};
    w->thread = nullptr;
    w->mutex = nullptr;
    w->semaphore = nullptr;
    w->capacity = capacity;
}

void gsys_command_worker_start(GsysCommandWorker* w) {
    // Set before the thread exists; stored later, it could overwrite the kCommandWaiting that the
    // thread itself sets. The semaphore and mutex are also made first, since the thread starts at
    // once and uses both.
    set_state(w, kCommandStarted);
    w->semaphore = (PltSemaphore*)plt_operator_new(sizeof(PltSemaphore));
    plt_semaphore_init(w->semaphore, 0, (int32_t)w->capacity);
    w->mutex = (PltMutex*)plt_operator_new(sizeof(PltMutex));
    plt_mutex_init(w->mutex, true, 0);
    AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
    app_thread_start_fn(t, loop_entry, w, kWorkerStack, kAppThreadStartNow, gsys_data().command_worker_thread);
    w->thread = t;
}

bool gsys_command_worker_is_running(const GsysCommandWorker* w) {
    uint32_t s = __atomic_load_n(&w->state, __ATOMIC_ACQUIRE);
    return s == kCommandWaiting || s == kCommandRunning;
}

void gsys_command_worker_loop(GsysCommandWorker* w) {
    for (;;) {
        set_state(w, kCommandWaiting);
        // One count stands for one queued command, so begin points at a real entry after this
        // wait.
        plt_semaphore_acquire(w->semaphore);
        plt_mutex_lock(w->mutex);
        uint64_t c = *w->commands.begin;
        plt_memmove(w->commands.begin, w->commands.begin + 1, (size_t)(w->commands.end - w->commands.begin - 1) * 8);
        w->commands.end--;
        plt_mutex_unlock(w->mutex);
        // Quit ends the loop before begin_command sees it; commands queued ahead of it have been
        // run by then.
        if (code_of(c) == -1) return;
        set_state(w, kCommandRunning);
        if (w->ops->begin_command(w, code_of(c))) continue;
        while (!w->ops->step_command(w, code_of(c), arg_of(c))) {
            plt_yield_thread();
            plt_sleep_thread(kStepSleep);
        }
    }
}

void gsys_command_worker_destroy(GsysCommandWorker* w) {
    if (w->thread) {
        plt_mutex_lock(w->mutex);
        bool quit_queued = false;
        for (uint64_t* c = w->commands.begin; c != w->commands.end; c++) quit_queued |= code_of(*c) == -1;
        if (!quit_queued) push(&w->commands, kCommandQuit);
        plt_mutex_unlock(w->mutex);
        if (!quit_queued) plt_semaphore_release(w->semaphore);
        // Must come before the frees below: the thread may still be working through earlier
        // commands, and it needs the mutex and semaphore for that.
        plt_thread_wait(w->thread->thread);
        app_thread_destroy(w->thread);
        plt_operator_delete(w->thread);
        plt_mutex_finalize(w->mutex);
        plt_operator_delete(w->mutex);
        plt_sync_member_finalize(w->semaphore);
        plt_operator_delete(w->semaphore);
        w->thread = nullptr;
        w->mutex = nullptr;
        w->semaphore = nullptr;
        w->ops->on_terminate(w);
    }
    // A worker that was never started has only this to free. Clearing the vector leaves no stale
    // pointers for a second call.
    plt_operator_delete(w->commands.begin);
    w->commands = {};
}

void gsys_command_worker_delete(GsysCommandWorker* w) {
    gsys_command_worker_destroy(w);
    plt_operator_delete(w);
}

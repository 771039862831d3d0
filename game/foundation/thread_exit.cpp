/*
 * Connects the end of a thread to the listeners that clean up after it. The first call of
 * app_thread_caches_use on a thread registers app_thread_exit_hook, which later walks the listener
 * table shared by the threads and calls the listeners on the ending thread. Listeners come and go
 * without a lock, through atomic slots.
 */
#include "game/foundation/thread_exit.h"

#include "platform_modules/plt.h"

extern "C" void* __dso_handle;

AppThreadExitListener* app_exit_listeners[kAppExitListenersMax];
uint32_t app_exit_listener_count;

namespace {

thread_local AppThreadLocals t_locals;

void listener_nothing(AppThreadExitListener*) {}

}  // namespace

const AppExitListenerOps app_exit_listener_base_ops = {app_exit_listener_dtor, app_exit_listener_delete,
                                                       listener_nothing, listener_nothing};

AppThreadLocals& app_thread_locals() { return t_locals; }

AppThreadLocals& app_thread_caches_use() {
    AppThreadLocals& t = t_locals;
    if (!t.exit_hook_registered) {
        t.exit_hook_registered = 1;
        t.caches_in_use = 0;
        plt_thread_atexit(app_thread_exit_hook, &t.caches_in_use, &__dso_handle);
    }
    t.caches_in_use = 1;
    return t;
}

void app_exit_listener_register(AppThreadExitListener* l) {
    uint32_t n = __atomic_load_n(&app_exit_listener_count, __ATOMIC_RELAXED);
    do {
        // A failed exchange reloads n, so the limit is tested again on each try; slots run from 0
        // to 63.
        if (n >= kAppExitListenersMax) plt_fatal("app_exit_listener_register: more than %u listeners", n);
    } while (!__atomic_compare_exchange_n(&app_exit_listener_count, &n, n + 1, true, __ATOMIC_SEQ_CST,
                                          __ATOMIC_RELAXED));
    l->slot = n;
    // The count has already risen, so an exit hook can meet this slot while it is still null and
    // skips it. The slot number is written first, ahead of the release store.
    __atomic_store_n(&app_exit_listeners[n], l, __ATOMIC_RELEASE);
}

void app_exit_listener_dtor(AppThreadExitListener* l) {
    // A hook that already holds this pointer then reaches a call that does nothing. The count
    // never falls, so a cleared slot is not used again.
    l->ops = &app_exit_listener_base_ops;
    if (l->slot < kAppExitListenersMax) __atomic_store_n(&app_exit_listeners[l->slot], nullptr, __ATOMIC_RELEASE);
}

void app_exit_listener_delete(AppThreadExitListener* l) {
    app_exit_listener_dtor(l);
    plt_operator_delete(l);
}

void app_thread_exit_hook(void* caches_in_use) {
    if (!*(const uint8_t*)caches_in_use) return;
    uint32_t n = __atomic_load_n(&app_exit_listener_count, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < n && i < kAppExitListenersMax; i++)
        if (AppThreadExitListener* l = __atomic_load_n(&app_exit_listeners[i], __ATOMIC_ACQUIRE))
            l->ops->thread_exit(l);
    // Set last, so that the listeners still find the thread's caches in normal use.
    t_locals.exiting = 1;
}

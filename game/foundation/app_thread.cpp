/*
 * Creates, runs and tears down threads whose body is a stored callable. A start call moves a copy
 * of the callable into the record, allocates the stack and hands the platform the callable's
 * address; join must come before destroy.
 */
#include "game/foundation/app_thread.h"

#include "game/foundation/heaps.h"

// Requests up to 16384 give 16384; above that, 16385 becomes 20480, the next multiple of 4096.
uint64_t app_thread_stack_size(uint64_t requested) {
    if (requested <= kAppStackMin) return kAppStackMin;
    return (requested + kAppStackUnit - 1) & ~(kAppStackUnit - 1);
}

void app_thread_start(AppThread* t, const AppCallable* fn, uint64_t stack_size, uint32_t flags, const char* name) {
    AppCallable local;
    app_callable_copy(&local, fn);
    // The swap leaves the record's former callable in local, which the next line destroys.
    app_callable_swap(&local, &t->callable);
    app_callable_destroy(&local);
    uint64_t size = app_thread_stack_size(stack_size);
    void* stack = gmem_alloc_aligned(kAppStackUnit, size);
    t->thread = &t->object;
    uint64_t mask = plt_thread_available_core_mask();
    // The thread keeps a pointer into the record, so the record must stay in place until the
    // thread has ended.
    plt_thread_create(t->thread, app_thread_entry, &t->callable, stack, size, kAppThreadPriority);
    plt_thread_set_core_mask(t->thread, -1, mask);
    plt_thread_set_name(t->thread, name);
    t->stack = stack;
    if (flags & kAppThreadStartNow) plt_thread_start(t->thread);
}

void app_thread_start_fn(AppThread* t, void (*fn)(void*), void* arg, uint64_t stack_size, uint32_t flags,
                         const char* name) {
    // Makes the record's callable empty without destroying it, so the record may be fresh memory.
    app_callable_clear(&t->callable);
    AppCallable local;
    app_callable_clear(&local);
    app_callable_fn_arg(&local, fn, arg);
    app_thread_start(t, &local, stack_size, flags & kAppThreadStartNow, name);
    app_callable_destroy(&local);
}

void app_thread_run(AppThread* t) { plt_thread_start(t->thread); }
void app_thread_join(AppThread* t) { plt_thread_wait(t->thread); }

void app_thread_destroy(AppThread* t) {
    plt_thread_destroy(t->thread);
    if (t->stack) gmem_free(t->stack);
    t->stack = nullptr;
    app_callable_destroy(&t->callable);
}

void app_thread_entry(void* arg) { app_callable_invoke((AppCallable*)arg, nullptr); }

uint64_t app_tick_now() { return plt_get_system_tick(); }
void app_event_finalize(PltEvent* e) { plt_event_finalize(e); }
void app_unreachable() { plt_fatal("app_unreachable: the engine reached code that must never run"); }
void app_noop(uint64_t) {}

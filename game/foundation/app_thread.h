// Engine threads: a record that owns a stored callable, the platform thread object and a stack
// from the game heaps. Every engine thread runs at priority 16 on all available cores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "platform_modules/plt.h"

struct alignas(16) AppThread {
    PltThread* thread;      // always &object
    uint64_t unused8;
    AppCallable callable;   // what the thread runs
    PltThread object;
    void* stack;            // from the game heaps
};
static_assert(offsetof(AppThread, callable) == 16 && offsetof(AppThread, object) == 64 &&
              offsetof(AppThread, stack) == 512 && sizeof(AppThread) == 528);

constexpr int32_t kAppThreadPriority = 16;
constexpr uint64_t kAppStackMin = 16384;
constexpr uint64_t kAppStackUnit = 4096;
constexpr uint32_t kAppThreadStartNow = 1;

// At least 16 KiB, rounded up to 4 KiB.
uint64_t app_thread_stack_size(uint64_t requested);

// Copies the callable into the record (whose callable must be empty or valid) and creates the
// thread; starts it when bit 0 of flags is set. Failures show in the log only.
void app_thread_start(AppThread* t, const AppCallable* fn, uint64_t stack_size, uint32_t flags, const char* name);
void app_thread_start_fn(AppThread* t, void (*fn)(void*), void* arg, uint64_t stack_size, uint32_t flags,
                         const char* name);
void app_thread_run(AppThread* t);
void app_thread_join(AppThread* t);
// Frees the platform thread, the stack and the callable; the record stays the caller's.
void app_thread_destroy(AppThread* t);
// The entry handed to the platform: invokes the callable at arg.
void app_thread_entry(void* arg);

uint64_t app_tick_now();
void app_event_finalize(PltEvent* e);
[[noreturn]] void app_unreachable();
void app_noop(uint64_t arg);
